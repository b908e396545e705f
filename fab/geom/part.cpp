/*
 * Builds, edits, checks and draws flat parts. A part keeps its polygons, colors and gaps as
 * parallel lists: make_parts and the boolean edits put an outer border with positive area first
 * and give holes negative area, green and gap 0. Changes to the polygons end by recomputing the
 * bounding box, which rotation and drawing rely on. A split, a thin spot or a missing glyph is
 * recorded in the part's errors, while a broken precondition is reported through PART_CHECK.
 */
#include "fab/geom/part.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/geom/colours.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon-simplify.h"
#include "fab/geom/polygon.h"
#include "fab/geom/sheet-marks.h"
#include "fab/geom/text.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

// Polygons whose |signed area| is at most this are slivers, not parts.
constexpr double min_part_area = 1e-8;
// A polygon is drawn as a hole when a polygon larger by more than this
// (area) contains its first point.
constexpr double hole_area_margin = 1e-6;
// Bound on the strokes one outline may break into (perimeter over
// spacing + gap): beyond it the lengths are taken as a unit mistake.
constexpr double max_split_strokes = 1e7;
// Outlines are simplified this much (relative turn / length, see
// polygon_simplify) before the thinness offset, so tiny wiggles do not count.
constexpr double thinness_simplify_tolerance = 1e-4;
// Inside-out loops of the shrunk outline smaller than min_width^2 times this
// are offset noise, not thin regions.
constexpr double thin_loop_area_fraction = 0.1;
// Trial orientations for the smallest upright box: 0, 10, ..., 180 degrees.
constexpr int best_rot_trials = 19;
constexpr double best_rot_step_degrees = 10;

// Blue marks the outlines make_parts builds, green the holes, and red the text labels;
// install_polygon refuses red for a polygon.
const Vec3 blue(0, 0, 1), green(0, 1, 0), red(1, 0, 0);

// Contract checks on the caller report the source as fab/geom/part with the
// condition text the callers know.
#define PART_CHECK(ok, text)                                                               \
  do {                                                                                     \
    if (!(ok)) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/part", __LINE__, text, nullptr); \
  } while (0)

// Rotates p about c by the angle with sine s and cosine k, counter-clockwise when positive: with s
// = 1, k = 0 and c at the origin, (1, 0) goes to (0, 1).
Vec2 turn(const Vec2& p, double s, double k, const Vec2& c) {
  return Vec2(k * (p.x - c.x) - s * (p.y - c.y) + c.x, s * (p.x - c.x) + k * (p.y - c.y) + c.y);
}

}  // namespace

std::string split_part_error_t::str() const { return "joinery split part into multiple components"; }

std::string missing_glyph_error_t::str() const {
  return "label \"" + printable_text(label) + "\" has characters the stroke font lacks (" +
         printable_text(missing_glyphs(label)) + "); they are left blank";
}

std::string thin_part_error_t::str() const {
  std::ostringstream out;
  out << "part is thin near [";
  for (size_t i = 0; i < polygons.size(); i++) {
    out << (i ? ", [" : "[");
    for (size_t j = 0; j < polygons[i].size(); j++)
      out << (j ? ", [" : "[") << polygons[i][j].x << "," << polygons[i][j].y << "]";
    out << "]";
  }
  out << "]";
  return out.str();
}

part_t::part_t(double gap_spacing, double min_point_spacing)
    : gap_spacing(gap_spacing), min_point_spacing(min_point_spacing) {}

void part_t::bounding_box() {
  // Every outer border counts: a part that a notch or a cut left in several
  // pieces keeps its further pieces inside the box the layouts place.
  bbox = box_t<2>();
  // Polygon 0 counts whatever its winding. Of the others those with positive area count; holes lie
  // inside an outer border and cannot widen the box. Labels are left out.
  for (size_t k = 0; k < polygons.size(); k++)
    if (k == 0 || signed_poly_area(polygons[k]) > 0)
      for (const Vec2& p : polygons[k]) bbox = bbox.add(p);
}

void part_t::rot(double angle, const Vec2& centre) {
  polygons = rot_vecz(polygons, angle, centre);
  labels = rot_vecz(labels, angle, centre);
  bounding_box();
}

// Turns about the centre of the current box. The box is measured afresh after each turn and its
// centre can move, so two turns in a row may end shifted against one turn by their sum.
void part_t::rot(double angle) { rot(angle, bbox.ctr()); }

// Fewer than 3 points are ignored without an error, so the part may stay empty. The three lists
// grow together, because drawing looks up color and gap by polygon index.
void part_t::install_polygon(const std::vector<Vec2>& polygon, Vec3 color, double gap) {
  PART_CHECK(color != red, "color != Vec3(1,0,0)");
  if (polygon.size() < 3) return;
  polygons.push_back(polygon);
  colors.push_back(color);
  gaps.push_back(gap);
  bounding_box();
}

void part_t::do_label_at(const std::string& text, Vec2 centre, double height, Vec2 direction) {
  const size_t before = labels.size();
  place_text(text, centre, height, direction, align_center, &labels);
  // One text can add several polylines; label_colors grows by the same number, since print_at
  // checks that both lists have equal length.
  label_colors.resize(label_colors.size() + (labels.size() - before), red);
  if (!missing_glyphs(text).empty()) errors.push_back(error_p(new missing_glyph_error_t(text)));
}

void part_t::add_raw_label(const std::vector<Vec2>& polyline, Vec3 color) {
  labels.push_back(polyline);
  label_colors.push_back(color);
}

// Rebuilds colors and gaps after a boolean operation has replaced the polygons, going by the sign
// of each area, and moves the largest outer border to index 0. Areas -2, 9, 3 become 9, -2, 3; two
// of them are positive, so a split_part_error_t is recorded as well. The pieces themselves stay in
// the part.
void part_t::recolor(const Vec3& c0, double g0) {
  const size_t n = polygons.size();
  colors.resize(n);
  gaps.resize(n);
  std::vector<double> area(n);
  size_t positive = 0, largest = 0;
  for (size_t i = 0; i < n; i++) {
    area[i] = signed_poly_area(polygons[i]);
    const bool outer = area[i] > 0;
    colors[i] = outer ? c0 : green;
    gaps[i] = outer ? g0 : 0;
    positive += outer;
    if (area[i] > area[largest]) largest = i;
  }
  if (largest != 0) {
    std::swap(polygons[0], polygons[largest]);
    std::swap(colors[0], colors[largest]);
    std::swap(gaps[0], gaps[largest]);
  }
  if (positive > 1) errors.push_back(error_p(new split_part_error_t));
}

void part_t::union_polygons(const std::vector<std::vector<Vec2>>& more) {
  PART_CHECK(polygons.size(), "polygons.size()");
  // Color and gap of the outer border are copied first, because recolor overwrites both lists.
  const Vec3 c0 = colors.at(0);
  const double g0 = gaps.at(0);
  polygons = polygon_union(polygons, more);
  recolor(c0, g0);
  bounding_box();
}

// Expects one outer border at index 0 and nothing but green, gapless holes after it, so a part
// already in several pieces is refused. A min_area of 0 keeps every piece the cut leaves.
void part_t::subtract_polygons(const std::vector<std::vector<Vec2>>& cutters, double min_area) {
  PART_CHECK(polygons.size(), "polygons.size()");
  PART_CHECK(signed_poly_area(polygons[0]) > 0, "signed_poly_area(polygons[0]) > 0");
  for (size_t k = 1; k < polygons.size(); k++) {
    PART_CHECK(signed_poly_area(polygons[k]) <= 0, "signed_poly_area(polygons[k]) <= 0");
    PART_CHECK(colors.at(k) == green, "colors[k]==Vec3(0,1,0)");
    PART_CHECK(gaps.at(k) == 0, "gaps[k]==0");
  }
  const Vec3 c0 = colors.at(0);
  const double g0 = gaps.at(0);
  polygons = polygon_difference(polygons, cutters);
  if (min_area != 0) {
    // Groups the cut result into outlines with their own holes, so that a piece is kept or dropped
    // together with its holes. If every piece is too small the part ends up with no polygons, and
    // a further union or subtraction fails its first check.
    std::vector<part_p> pieces = make_parts(polygons, 0, 0, 0);
    polygons.clear();
    for (const part_p& piece : pieces)
      if (signed_poly_area(piece->polygons) >= min_area)
        polygons.insert(polygons.end(), piece->polygons.begin(), piece->polygons.end());
  }
  recolor(c0, g0);
  // The outer border may have changed or moved to another index.
  bounding_box();
}

// Moves the borders inward by min_width; where the part is too narrow for that, the shrunk outline
// turns inside out. Those loops are turned back to positive area and intersected with the part,
// and the overlap is reported as thin. With min_width 2, loops of area up to 2 * 2 * 0.1 = 0.4 are
// skipped. The polygons are not changed.
void part_t::check_thinness(double min_width) {
  const auto simplified = polygon_simplify(polygons, thinness_simplify_tolerance);
  const auto shrunk = polygon_offset(simplified, -min_width, true);
  std::vector<std::vector<Vec2>> loops;
  for (auto& loop : split_polygons(shrunk, -1)) {
    const double a = signed_poly_area(loop);
    if (std::abs(a) <= min_width * min_width * thin_loop_area_fraction) continue;
    if (a < 0) std::reverse(loop.begin(), loop.end());
    loops.push_back(std::move(loop));
  }
  const auto thin = polygon_intersection(loops, polygons);
  if (!thin.empty()) errors.push_back(error_p(new thin_part_error_t(thin)));
}

std::vector<Vec2> rot_vecs(const std::vector<Vec2>& points, double angle, Vec2 centre) {
  const double s = std::sin(angle), k = std::cos(angle);
  std::vector<Vec2> out;
  out.reserve(points.size());
  for (const Vec2& p : points) out.push_back(turn(p, s, k, centre));
  return out;
}

std::vector<std::vector<Vec2>> rot_vecz(const std::vector<std::vector<Vec2>>& polylines, double angle, Vec2 centre) {
  std::vector<std::vector<Vec2>> out;
  out.reserve(polylines.size());
  for (const auto& line : polylines) out.push_back(rot_vecs(line, angle, centre));
  return out;
}

// Sorts loose polygons into parts by nesting, whatever their winding. Three nested squares of area
// 100, 25 and 4 get depths 0, 1 and 0: the first part is the 100 with the 25 as its hole, the
// second is the 4 alone.
std::vector<part_p> make_parts(std::vector<std::vector<Vec2>> polygons, double gap_spacing, double gap_size,
                               double min_point_spacing) {
  // 1. Drop slivers.
  std::vector<std::vector<Vec2>> polys;
  std::vector<double> area;
  for (auto& poly : polygons) {
    const double a = signed_poly_area(poly);
    if (std::abs(a) > min_part_area) {
      polys.push_back(std::move(poly));
      area.push_back(a);
    }
  }
  const size_t n = polys.size();
  // 2. Parent: the smallest larger polygon holding the first point.
  std::vector<long> parent(n, -1);
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < n; k++) {
      // A parent must be strictly larger, so two equal polygons cannot hold each other and the
      // parent links form no cycle; the depth passes below depend on that.
      if (!(std::abs(area[k]) > std::abs(area[i]))) continue;
      if (parent[i] >= 0 && !(std::abs(area[k]) < std::abs(area[parent[i]]))) continue;
      if (poly_is_inside(polys[i], polys[k])) parent[i] = long(k);
    }
  // 3. Depth parity, settled along every nesting chain.
  std::vector<int> depth(n, -1);
  // A parent may stand later in the list than its child, so one pass may not be enough. Each pass
  // settles at least one more nesting level, and n polygons have at most n levels.
  for (size_t pass = 0; pass < n; pass++)
    for (size_t i = 0; i < n; i++) {
      if (parent[i] < 0) depth[i] = 0;
      else if (depth[parent[i]] >= 0) depth[i] = 1 - depth[parent[i]];
    }
  // 4. A part per even-depth polygon, its children as holes.
  std::vector<part_p> parts;
  for (size_t i = 0; i < n; i++) {
    if (depth[i] != 0) continue;
    part_p part(new part_t(gap_spacing, min_point_spacing));
    if (area[i] < 0) std::reverse(polys[i].begin(), polys[i].end());
    part->install_polygon(polys[i], blue, gap_size);
    for (size_t m = 0; m < n; m++) {
      if (parent[m] != long(i)) continue;
      // A polygon has one parent, so it is reversed here at most once and the stored area still
      // tells its original winding.
      if (area[m] > 0) std::reverse(polys[m].begin(), polys[m].end());
      part->install_polygon(polys[m], green, 0);
    }
    if (!part->polygons.empty()) parts.push_back(part);
  }
  return parts;
}

// The model must have at least one polygon: its first gap is read with a bounds check that throws
// on an empty list.
std::vector<part_p> make_parts_like(part_p model, const std::vector<std::vector<Vec2>>& polygons) {
  if (!model) throw invalid_input_error("make_parts_like: no model part");
  return make_parts(polygons, model->gap_spacing, model->gaps.at(0), model->min_point_spacing);
}

// Tries each angle on a fresh copy and keeps the smallest box that is at least as wide as it is
// high. A 2 by 5 upright rectangle is refused at 0 degrees for being taller than wide and wins at
// 90 with 5 by 2, area 10. The answer is 0 when no trial qualifies.
double part_best_rot(std::vector<Vec2> outline) {
  double best_area = 1e8, result = 0;
  for (int i = 0; i < best_rot_trials; i++) {
    part_t scratch(0, 0);
    scratch.install_polygon(outline, Vec3(0, 0, 0), 0);
    const double angle = best_rot_step_degrees * i * M_PI / 180;
    scratch.rot(angle);
    const Vec2 extent = scratch.bbox.dims();
    if (extent.x * extent.y < best_area && extent.x >= extent.y) {
      best_area = extent.x * extent.y;
      result = angle;
    }
  }
  return result;
}

// Despite its name, spacing is the length of each stroke and gap the blank after it, both measured
// along the outline. A square of side 4 with spacing 3 and gap 1 gives four strokes of length 3,
// each side ending in a blank of 1.
std::vector<std::vector<Vec2>> split_poly(std::vector<Vec2> polygon, double spacing, double gap) {
  if (!(spacing >= 0) || !(gap >= 0) || !std::isfinite(spacing) || !std::isfinite(gap))
    throw invalid_input_error("split_poly: gap spacing and gap size must be finite and not negative");
  std::vector<std::vector<Vec2>> strokes;
  const size_t n = polygon.size();
  if (n == 0) return strokes;
  // Handled before the division below, so that spacing + gap is positive there even when spacing
  // is 0; the outline comes back as one closed stroke.
  if (gap == 0) {
    polygon.push_back(polygon[0]);
    strokes.push_back(std::move(polygon));
    return strokes;
  }
  double perimeter = 0;
  for (size_t i = 0; i < n; i++) perimeter += distance(polygon[i], polygon[(i + 1) % n]);
  if (perimeter / (spacing + gap) > max_split_strokes)
    throw invalid_input_error("split_poly: gap spacing and gap size too small for the outline");

  // Starting at the last point makes the closing edge the first one walked, so the loop over the
  // points covers the whole outline.
  Vec2 current = polygon[n - 1];
  strokes.push_back({current});
  bool drawing = true;
  double d = spacing;
  for (size_t i = 0; i < n; i++) {
    const Vec2& target = polygon[i];
    for (;;) {
      const double length = distance(current, target);
      // d is what remains of the current stroke or blank. It stays at 0 or above, so d < length
      // implies a positive length: repeated points take the other branch and the division is never
      // by zero. What is left of d carries round the corner to the next edge.
      if (d < length) {
        const Vec2 q = current + (target - current) * (d / length);
        if (!drawing) strokes.emplace_back();
        strokes.back().push_back(q);
        current = q;
        d = drawing ? gap : spacing;
        drawing = !drawing;
      } else {
        if (drawing) strokes.back().push_back(target);
        current = target;
        d -= length;
        break;
      }
    }
  }
  return strokes;
}

// Drops points closer than spacing to the last kept one but keeps both ends. With spacing 1,
// points at 0, 0.4, 0.8, 1.2 and 1.5 on a line leave 0, 1.2 and 1.5.
std::vector<Vec2> thin_poly(const std::vector<Vec2>& poly, double spacing) {
  PART_CHECK(poly.size(), "poly.size()");
  std::vector<Vec2> out{poly[0]};
  const double limit = spacing * spacing;
  for (size_t i = 1; i + 1 < poly.size(); i++)
    if (sqr_distance(poly[i], out.back()) >= limit) out.push_back(poly[i]);
  out.push_back(poly.back());
  return out;
}

void part_t::print_at(plotter_t& plotter, const Vec2& offset, double angle, double scale,
                      const std::vector<Vec3>& color_set, bool print_labels) const {
  plotter.push_attrs();
  plotter.translate(offset * scale);
  if (angle != 0) plotter.rotate(angle);

  // Smaller outlines first.
  std::vector<std::pair<double, size_t>> order;
  for (size_t k = 0; k < polygons.size(); k++) order.emplace_back(poly_area(polygons[k]), k);
  std::sort(order.begin(), order.end());

  for (const auto& [area, k] : order) {
    if (polygons[k].empty()) continue;
    int kind = 0;
    // Goes from the largest outline down and stops once none is larger by more than the margin,
    // which also keeps a polygon from being tested against itself. One containing outline is
    // enough; nesting depth is not counted.
    for (auto larger = order.rbegin(); larger != order.rend() && larger->first > area + hole_area_margin; ++larger)
      if (polygon_inside(polygons[larger->second], polygons[k][0])) {
        kind = 1;
        break;
      }
    const Vec3& c = colors.at(k);
    if (!is_in_color_set(c, color_set) || c.x < 0) continue;
    plotter.line_width(0);
    plotter.color(c);
    // Split first and thinned after: thin_poly keeps the ends of each stroke, so the blanks
    // between strokes keep their length.
    for (const auto& stroke : split_poly(polygons[k], gap_spacing, gaps.at(k)))
      write_poly(plotter, thin_poly(stroke, min_point_spacing), scale, bbox.min, kind);
  }

  if (print_labels) {
    plotter.line_width(1);
    PART_CHECK(labels.size() == label_colors.size(), "labels.size() == label_colors.size()");
    for (size_t k = 0; k < labels.size(); k++) {
      if (!is_in_color_set(label_colors[k], color_set)) continue;
      plotter.color(label_colors[k]);
      write_poly(plotter, labels[k], scale, bbox.min, 0);
    }
  }
  plotter.pop_attrs();
}

}  // namespace plyvex
