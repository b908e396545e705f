#include "fab/geom/zuzara-notches.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/props.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/union-find.h"
#include "fab/geom/zuzara-assembly.h"
#include "fab/geom/zuzara-finishing.h"
#include "fab/geom/zuzara-fitting.h"
#include "fab/geom/zuzara.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace slicer {
namespace {

const double pi = 3.14159265358979323846;
const Vec3 cut_color(0, 0, 1);

// Two slices whose normals' cross product is shorter than this (squared)
// are parallel: they never cross.
constexpr double parallel_tolerance = 1e-4;
// Slices of different families must be perpendicular up to this (cosine).
constexpr double perpendicular_tolerance = 1e-6;
// The crossing line must lie in the partner's plane up to this (inches) and
// its base must be its point nearest the slice origin up to this fraction
// of the base's length.
constexpr double on_plane_tolerance = 1e-8;
constexpr double nearest_point_tolerance = 1e-10;
// Dogbone directions within this of 0 or a quarter turn (radians) are
// those directions exactly.
constexpr double dogbone_angle_tolerance = 1e-6;
// Dogbone arcs: steps of a half circle.
constexpr int dogbone_steps = 8;
// A slot range starts at the middle of the crossing and reaches at least
// this fraction of the stock depth past the part's edge.
constexpr double edge_clearance = 0.1;
// Far beyond any model: no next stretch of material along a mouth line.
constexpr double no_next_stretch = 1e20;
// Slot labels: letter spacing (glyph units), smallest text width, half
// height of the label box and the slack around the text (fractions of the
// label size), the sideways move of a label that finds more room there
// (fraction of the stock depth) and its size limit there.
constexpr double label_spacing = 0.3;
constexpr double min_label_width = 0.8;
constexpr double label_half_height = 0.42;
constexpr double label_slack = 1.05;
constexpr double label_side_step = 0.4;
constexpr double label_side_scale = 0.6;
// Pieces smaller than this (square inches) left by cutting the slots are
// dropped from the part.
constexpr double min_piece_area = 1e-4;
// A slot label that does not lie on the material is tried this many steps
// of label_side_step stock depths to either side of the slot.
constexpr int label_side_tries = 8;
// Material both slots of a pair take along the crossing line, beyond the
// kerf at the slot bottoms, longer than this (inches) is reported.
constexpr double run_on_tolerance = 1e-6;
// Overlap along the crossing line that the assembly check tolerates beyond
// the kerf left at the slot bottoms (inches).
constexpr double assembly_slack = 1e-6;

const char* const source_path = "fab/geom/zuzara";

void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

long id_of(const part_p& part) { return long(reinterpret_cast<std::intptr_t>(part.get())); }

double half_width(const notch_options_t& o) { return (o.stock_depth - o.kerf) / 2; }
double mouth_half_width(const notch_options_t& o) { return ((o.smooth_factor + 1) * o.stock_depth - o.kerf) / 2; }
// How far along the slot the flared mouth runs; 0 for a straight mouth.
double mouth_run(const notch_options_t& o) {
  if (o.smooth_factor == 0) return 0;
  return half_width(o) * o.smooth_factor / std::tan(o.smooth_angle);
}

// The crossing line of s with its partner o, in s's 2D coordinates: the
// unit direction of a (which lies in both planes) and the line's point
// nearest to s's 2D origin.
void notch_base_and_axis(const slice_t& s, const slice_t& o, const Vec3& a, Vec2& base, Vec2& axis) {
  const Vec3 u = s.frame.col(0), v = s.frame.col(1), n = s.normal(), no = o.normal();
  axis = Vec2(dot(a, u), dot(a, v));
  const double t = (o.depth - s.depth * dot(n, no)) / (axis.y * dot(u, no) - axis.x * dot(v, no));
  base = t * Vec2(axis.y, -axis.x);
  check(std::abs(dot(base.x * u + base.y * v + s.depth * n, no) - o.depth) < on_plane_tolerance,
        __PRETTY_FUNCTION__, __LINE__,
        "abs(dot(slice1->frame.transpose().xy().transpose()*base + slice1->depth*slice1->normal(), "
        "slice2->normal()) - slice2->depth) < 1e-8");
  check(std::abs(dot(base, axis)) <= nearest_point_tolerance * base.magnitude(), __PRETTY_FUNCTION__, __LINE__,
        "abs(dot(base,axis)) <= 1e-10*len(base)");
}

// Where the band of half width h about the line base + t axis runs through
// the part: the union of the inside ranges of its centre line and its two
// edges.
interval_set crossing_intervals(const part_t& part, Vec2 base, Vec2 axis, double h) {
  const Vec2 r(axis.y, -axis.x);
  if (part.polygons.empty()) return {};
  // A part wholly to one side of the band meets none of the three lines.
  double lo = 0, hi = 0;
  bool first = true;
  for (const auto& polygon : part.polygons)
    for (const Vec2& p : polygon) {
      const double x = dot(p - base, r);
      lo = first ? x : std::min(lo, x);
      hi = first ? x : std::max(hi, x);
      first = false;
    }
  if (lo > h || hi < -h) return {};
  interval_set all;
  for (double side : {0.0, h, -h}) {
    interval_set some = polygon_line_intersection(part.polygons, base + side * r, axis);
    all.insert(all.end(), some.begin(), some.end());
  }
  return intervals_union(all);
}

// The largest end of a range of `mouth` that is at most hi, and at least lo.
double last_exit(const interval_set& mouth, double lo, double hi) {
  double e = lo;
  for (const auto& m : mouth)
    if (m.max <= hi) e = std::max(e, m.max);
  return e;
}

// Whether every stroke of the label drawn so lies on the material the tree
// bounds: its first point inside, no stroke crossing the outline.
bool label_on_material(const abb_tree_t<2>& tree, const std::string& label, Vec2 centre, double height,
                       Vec2 direction) {
  part_t scratch(0, 0);
  scratch.do_label_at(label, centre, height, direction);
  for (const auto& stroke : scratch.labels) {
    if (stroke.empty() || !tree.inside(stroke[0])) return false;
    for (size_t i = 1; i < stroke.size(); i++) {
      std::vector<ray_intersection_result_t<2>> hits;
      tree.ray_intersection(stroke[i - 1], stroke[i], hits);
      if (!hits.empty()) return false;
    }
  }
  return !scratch.labels.empty();
}

// The slot's label: the partner's index written below the slot bottom, as
// large as the part leaves room for. A label that would not lie on the
// material (the partner only grazes the part) is moved sideways until it
// does, or left out with a slot_label_error_t on the part.
void label_slot(part_t& part, const abb_tree_t<2>& tree, const std::string& label, Vec2 b, Vec2 a, double lo,
                bool flip_label, const notch_options_t& o) {
  const double text_width = get_width_of(label, label_spacing);
  const double w = std::max(min_label_width, text_width);
  const double size = o.max_label_size != 0 ? o.max_label_size : 2 * o.stock_depth / w;
  const double e = (0.5 * text_width + w) * label_slack;
  const Vec2 side(-a.y, a.x);
  const Vec2 at = b + lo * a;
  const Vec2 direction = flip_label ? -a : a;
  double u = half_box_scale(tree, at, -a, Vec2(e, label_half_height), size);
  double offset = 0;
  if (size > 2 * u) {
    const Vec2 beside = at + label_side_step * o.stock_depth * side;
    if (tree.inside(beside)) {
      const double u2 = half_box_scale(tree, beside, -a, Vec2(e, label_half_height), label_side_scale * size);
      if (u2 > u) {
        u = u2;
        offset = label_side_step * o.stock_depth;
      }
    }
  }
  auto centre = [&](double scale, double off) { return b + (lo - w * scale) * a + off * side; };
  if (u > 0 && label_on_material(tree, label, centre(u, offset), u, direction)) {
    part.do_label_at(label, centre(u, offset), u, direction);
    return;
  }
  for (int step = 1; step <= label_side_tries; step++)
    for (double sign : {1.0, -1.0}) {
      const double off = sign * step * label_side_step * o.stock_depth;
      const Vec2 beside = at + off * side;
      if (!tree.inside(beside)) continue;
      const double u2 = half_box_scale(tree, beside, -a, Vec2(e, label_half_height), label_side_scale * size);
      if (u2 > 0 && label_on_material(tree, label, centre(u2, off), u2, direction)) {
        part.do_label_at(label, centre(u2, off), u2, direction);
        return;
      }
    }
  part.errors.push_back(error_p(new slot_label_error_t(label, at)));
}

// Errors on every part of s whose holes the crossing line runs through.
void report_holes(const slice_p& s, const slice_p& partner, Vec2 base, Vec2 axis) {
  for (const part_p& part : s->parts)
    for (size_t k = 1; k < part->polygons.size(); k++) {
      const interval_set inside = polygon_line_intersection(part->polygons[k], base, axis);
      if (!inside.empty())
        part->errors.push_back(
            error_p(new notch_intersects_hole_error_t(partner, intervals_to_points(inside, base, axis))));
    }
}

double determinant(const mat_t<3>& m) { return dot(cross(m.col(0), m.col(1)), m.col(2)); }

using part_trees_t = std::unordered_map<const part_t*, boost::shared_ptr<abb_tree_t<2>>>;

struct notch_run_t {
  const notch_options_t& options;
  int radial_slices;
  const part_trees_t& trees;
  notches_t& notches;
  union_find_t& joined;
  std::vector<crossing_t>& crossings;  // every notched pair, for the assembly check
  std::vector<error_p>& errors;        // the run's list
};

// notch_part, returning the ranges of its slots along the line.
interval_set cut_slots(notches_t& notches, const part_p& part, const abb_tree_t<2>& tree, const std::string& label,
                       Vec2 b, Vec2 a, const interval_set& intervals, bool flip_label, const notch_options_t& o) {
  std::vector<std::vector<Vec2>>& slots = notches[part.get()];
  const Vec2 r(a.y, -a.x);
  const double W = mouth_half_width(o);
  // 1. Where the two mouth lines run through the part.
  const interval_set A = polygon_line_intersection(part->polygons, b + W * r, a);
  const interval_set B = polygon_line_intersection(part->polygons, b - W * r, a);
  // 2. Each stretch gives a slot range from its middle out past the edge,
  //    until both mouth lines have left the material, but never into the
  //    next stretch of material along a mouth line.
  interval_set ranges;
  for (const auto& stretch : intervals) {
    const double lo = stretch.min, hi = stretch.max;
    double limit = hi + o.stock_depth * edge_clearance, c = no_next_stretch;
    for (const interval_set* mouth : {&A, &B}) {
      auto next = std::find_if(mouth->begin(), mouth->end(), [&](const vorn::Box<double>& m) { return m.max > hi; });
      if (next == mouth->end()) continue;
      if (next->min > hi) c = std::min(c, next->min);
      else limit = std::max(limit, next->max);
    }
    ranges.emplace_back((lo + hi) / 2, std::min(c, limit));
  }
  // 3. Overlapping ranges make one slot.
  const interval_set J = intervals_union(ranges);
  // 4. The slot polygons and their labels.
  for (const auto& range : J) {
    std::vector<Vec2> slot = poly_notch(b, a, range.min, range.max, last_exit(A, range.min, range.max),
                                        last_exit(B, range.min, range.max), o);
    check(signed_poly_area(slot) > 0, __PRETTY_FUNCTION__, __LINE__, "signed_poly_area(notch) > 0");
    slots.push_back(std::move(slot));
    label_slot(*part, tree, label, b, a, range.min, flip_label, o);
  }
  return J;
}

// The part as its slots left it may hold several pieces: the largest stays
// the part, each other piece of at least filter_area becomes a part named
// "<name>.<k>" (appended to out, with the labels that lie on it), smaller
// ones are removed with their labels. The split record the cut made (past
// known_errors) gives way to a part_fragments_error_t listing the pieces.
void separate_fragments(const part_p& part, size_t known_errors, double filter_area, std::vector<part_p>& out) {
  std::vector<part_p> pieces = make_parts_like(part, part->polygons);
  if (pieces.size() < 2) return;
  std::vector<std::string> kept = {part->name};
  std::vector<double> kept_areas = {signed_poly_area(pieces[0]->polygons)}, removed_areas;
  std::vector<part_p> owner(pieces.size());  // the part each piece's labels go to; none for a removed piece
  owner[0] = part;
  for (size_t k = 1; k < pieces.size(); k++) {
    const double area = signed_poly_area(pieces[k]->polygons);
    if (area < filter_area) {
      removed_areas.push_back(area);
      continue;
    }
    part_p& fragment = owner[k] = pieces[k];
    fragment->name = vorn::format_helper("%s.%d", part->name.c_str(), int(kept.size() + 1));
    fragment->flipped = part->flipped;
    fragment->group = part->group;
    kept.push_back(fragment->name);
    kept_areas.push_back(area);
    out.push_back(fragment);
  }
  // Each label goes with the first piece holding one of its points.
  std::vector<std::vector<Vec2>> labels;
  std::vector<Vec3> colors;
  labels.swap(part->labels);
  colors.swap(part->label_colors);
  for (size_t i = 0; i < labels.size(); i++) {
    auto on = [&](const part_p& piece) {
      return std::any_of(labels[i].begin(), labels[i].end(),
                         [&](Vec2 x) { return polygon_inside(piece->polygons, x); });
    };
    const auto k = std::find_if(pieces.begin(), pieces.end(), on) - pieces.begin();
    const part_p& to = size_t(k) < pieces.size() ? owner[k] : part;
    if (to) to->add_raw_label(labels[i], colors[i]);
  }
  part->polygons = pieces[0]->polygons;
  part->colors = pieces[0]->colors;
  part->gaps = pieces[0]->gaps;
  part->bounding_box();
  part->errors.erase(std::remove_if(part->errors.begin() + known_errors, part->errors.end(),
                                    [](const error_p& e) { return dynamic_cast<split_part_error_t*>(e.get()); }),
                     part->errors.end());
  error_p error(new part_fragments_error_t(kept, kept_areas, removed_areas));
  post("warning: part %s: %s\n", part->name.c_str(), error->str().c_str());
  part->errors.push_back(error);
}

// One pair of slices, si before sj in the list.
void notch_slices(const slice_p& si, const slice_p& sj, notch_run_t& run) {
  // 1. The crossing direction; parallel slices never cross.
  const Vec3 ni = si->normal(), nj = sj->normal();
  Vec3 a = cross(nj, ni);
  if (a.sqr_magnitude() < parallel_tolerance) return;
  a = a / a.magnitude();
  // 2. Radial slices: the direction points away from the axis.
  if (run.radial_slices != 0 && dot(a, sj->frame.col(0)) < 0) a = -a;
  // 3. The crossing line in each slice's coordinates.
  Vec2 base_i, axis_i, base_j, axis_j;
  notch_base_and_axis(*si, *sj, a, base_i, axis_i);
  notch_base_and_axis(*sj, *si, a, base_j, axis_j);
  // 4. Slices of one family (one base name) are never notched together.
  const bool same_family = si->base_name == sj->base_name;
  // 5. Slices of two families cross at right angles; holes on the line are reported.
  if (!same_family) {
    check(std::abs(dot(ni, nj)) < perpendicular_tolerance, __PRETTY_FUNCTION__, __LINE__,
          "abs(dot(slice0->normal(), slice1->normal())) < 1e-6");
    report_holes(si, sj, base_i, axis_i);
    report_holes(sj, si, base_j, axis_j);
  }
  // 6. Where each part meets the band of the slot's width about the line.
  const double h = half_width(run.options);
  std::unordered_map<const part_t*, interval_set> crossing;
  struct side_t {
    const slice_p& slice;
    const slice_p& partner;
    Vec2 base, axis;
  };
  bool family_crosses = false;
  for (const side_t& s : {side_t{si, sj, base_i, axis_i}, side_t{sj, si, base_j, axis_j}})
    for (const part_p& part : s.slice->parts) {
      const interval_set& I = crossing[part.get()] = crossing_intervals(*part, s.base, s.axis, h);
      if (same_family && !I.empty()) {
        family_crosses = true;
        part->errors.push_back(
            error_p(new two_spline_parts_intersect_t(s.partner, intervals_to_points(I, s.base, s.axis))));
      }
      if (!same_family && I.size() >= 2)
        part->errors.push_back(error_p(new multiple_notches_error_t(s.partner, boost::weak_ptr<part_t>(),
                                                                    intervals_to_points(I, s.base, s.axis))));
    }
  // Slices of one family that cross cannot both be cut whole: say which.
  if (family_crosses)
    post("warning: slices %s and %s cross each other; their parts overlap and are not notched\n",
         si->name().c_str(), sj->name().c_str());
  if (same_family) return;
  // 7. Every two parts that overlap along the line get a slot each.
  const bool mirrored_frame = determinant(sj->frame) < 0 || run.radial_slices != 0;
  for (const part_p& P : si->parts)
    for (const part_p& Q : sj->parts) {
      const interval_set I = intervals_intersection(crossing[P.get()], crossing[Q.get()]);
      if (I.empty()) continue;
      run.joined.merge(id_of(P), id_of(Q));
      if (I.size() >= 2) {
        P->errors.push_back(error_p(new multiple_notches_error_t(sj, Q, intervals_to_points(I, base_i, axis_i))));
        Q->errors.push_back(error_p(new multiple_notches_error_t(si, P, intervals_to_points(I, base_j, axis_j))));
      }
      // A flipped pair opens its slots from the other edges; the stretches
      // are mirrored with the axis so that the slots stay at the crossing.
      const bool flip = P->flipped || Q->flipped;
      const double sgn = flip ? -1 : 1;
      const interval_set mirror = intervals_negate(I);
      const interval_set slots_P =
          cut_slots(run.notches, P, *run.trees.at(P.get()), vorn::format_helper("%d", sj->index), base_i, sgn * axis_i,
                    flip ? mirror : I, flip, run.options);
      const interval_set slots_Q =
          cut_slots(run.notches, Q, *run.trees.at(Q.get()), vorn::format_helper("%d", si->index), base_j, -sgn * axis_j,
                    flip ? I : mirror, flip != mirrored_frame, run.options);
      // Where both parts' slots take material both parts have on the line,
      // a slot ran on through a gap into the next stretch: nothing is left there.
      const interval_set both_cut = intervals_intersection(flip ? intervals_negate(slots_P) : slots_P,
                                                           flip ? slots_Q : intervals_negate(slots_Q));
      const interval_set lost = intervals_intersection(
          both_cut, intervals_intersection(polygon_line_intersection(P->polygons, base_i, axis_i),
                                           polygon_line_intersection(Q->polygons, base_j, axis_j)));
      const double lost_length = intervals_length(lost);
      if (lost_length > run.options.kerf + run_on_tolerance)
        run.errors.push_back(error_p(new slot_runs_on_error_t(P->name, Q->name, lost_length)));
      P->notch_partners.push_back(Q);
      Q->notch_partners.push_back(P);
      run.crossings.push_back(crossing_t{P, Q, base_i, axis_i, base_j, axis_j});
    }
}

}  // namespace

notch_options_t notch_options(const prop_manager& props) {
  notch_options_t o;
  o.smooth_factor = props.get_value_of<double>("notch_smooth_factor");
  o.smooth_angle = props.get_value_of<double>("notch_smooth_angle") * pi / 180;
  o.stock_depth = props.get_value_of<double>("stock_depth");
  o.kerf = std::min(props.get_value_of<double>("kerf"), 0.5 * o.stock_depth);
  o.tool_diameter = props.get_value_of<double>("tool_diameter");
  o.dogbone_angle = props.get_value_of<double>("dogbone_angle") * pi / 180;
  o.dogbone_length = props.get_value_of<double>("dogbone_length");
  o.max_label_size = props.get_value_of<double>("max_label_size");
  if (!(o.stock_depth > 0) || !std::isfinite(o.stock_depth))
    throw invalid_input_error(
        vorn::format_helper("stock_depth must be a finite length greater than 0 for notches (it is %g)", o.stock_depth));
  if (!(o.smooth_factor >= 0) || !std::isfinite(o.smooth_factor))
    throw invalid_input_error(
        vorn::format_helper("notch_smooth_factor must be a finite number of at least 0 (it is %g)", o.smooth_factor));
  if (o.smooth_factor != 0 && !(o.smooth_angle > 0 && o.smooth_angle < pi / 2))
    throw invalid_input_error(vorn::format_helper(
        "notch_smooth_angle must lie between 0 and 90 degrees for flared notch mouths (it is %g)",
        o.smooth_angle * 180 / pi));
  return o;
}

std::vector<Vec2> poly_notch(Vec2 b, Vec2 a, double lo, double hi, double eA, double eB, const notch_options_t& o) {
  const Vec2 r(a.y, -a.x);
  const double k = o.kerf, h = half_width(o), W = mouth_half_width(o), f = mouth_run(o);
  const double s0 = lo + k / 2;
  const double sA = std::max(eA - f + k / 2, s0), sB = std::max(eB - f + k / 2, s0);
  const double mA = sA + f - k / 2, mB = sB + f - k / 2;
  const double sT = std::max({s0 + 0.1 * k, hi, mA, mB});
  const Vec2 L0 = b + s0 * a - h * r, R0 = b + s0 * a + h * r;
  std::vector<Vec2> slot;
  // The bottom corners, or dogbones through them for a round cutter.
  if (o.dogbone_length > 0 && o.tool_diameter > 0) {
    const double rho = o.tool_diameter / 2;
    if (std::abs(o.dogbone_angle) < dogbone_angle_tolerance) {
      push_back_arc(L0 + rho * a, rho * a, dogbone_steps, pi, slot);
      push_back_arc(R0 + rho * a, -rho * a, dogbone_steps, pi, slot);
    } else if (std::abs(o.dogbone_angle - pi / 2) < dogbone_angle_tolerance) {
      push_back_arc(L0 + rho * r, -rho * r, dogbone_steps, pi, slot);
      push_back_arc(R0 - rho * r, -rho * r, dogbone_steps, pi, slot);
    } else {
      auto unit = [](Vec2 v) {
        const double n = v.magnitude();
        return n > 0 ? v / n : Vec2(1, 0);
      };
      const Vec2 u1 = unit(a + r), u2 = unit(a - r);
      push_back_arc(L0 + rho * u1, rho * u2, dogbone_steps, pi, slot);
      push_back_arc(R0 + rho * u2, -rho * u1, dogbone_steps, pi, slot);
    }
  } else {
    slot.push_back(L0);
    slot.push_back(R0);
  }
  // The side walls, the mouths flaring to W, and the far end past the edge.
  slot.push_back(b + sA * a + h * r);
  slot.push_back(b + mA * a + W * r);
  slot.push_back(b + sT * a + W * r);
  slot.push_back(b + sT * a - W * r);
  slot.push_back(b + mB * a - W * r);
  slot.push_back(b + sB * a - h * r);
  return slot;
}

void notch_part(notches_t& notches, part_p part, const abb_tree_t<2>& tree, std::string label, Vec2 b, Vec2 a,
                const interval_set& intervals, bool flip_label, const notch_options_t& o) {
  cut_slots(notches, part, tree, label, b, a, intervals, flip_label, o);
}

void notch(std::vector<slice_p>& slices, const prop_manager& props, std::vector<error_p>& errors) {
  // 1. Settings.
  const notch_options_t options = notch_options(props);
  const int radial_slices = props.get_value_of<int>("radial_slices");
  const std::vector<std::string>& flipped = props.get_value_of<std::vector<std::string>>("flipped_parts");
  // 2. Parts named in "flipped_parts" are flipped.
  for (const slice_p& s : slices)
    for (const part_p& part : s->parts)
      if (std::find(flipped.begin(), flipped.end(), part->name) != flipped.end()) part->flipped = true;
  // 3. Edge trees of the uncut outlines.
  part_trees_t trees;
  for (const slice_p& s : slices)
    for (const part_p& part : s->parts) trees[part.get()] = polygon_tree(part->polygons);
  // 4, 5. Every pair of slices.
  notches_t notches;
  union_find_t joined;
  std::vector<crossing_t> crossings;
  notch_run_t run{options, radial_slices, trees, notches, joined, crossings, errors};
  for (size_t i = 0; i < slices.size(); i++)
    for (size_t j = i + 1; j < slices.size(); j++) notch_slices(slices[i], slices[j], run);
  // 6. Does the assembly hold together?
  complain_about_multiple_components(slices, joined, errors);
  // 7. Cut the slots; pieces the slots cut off become parts of their own.
  const double filter_area = props.get_value_of<double>("filter_area");
  for (const slice_p& s : slices) {
    std::vector<part_p> parts;
    for (const part_p& part : s->parts) {
      check(!part->colors.empty() && part->colors[0] == cut_color, __PRETTY_FUNCTION__, __LINE__,
            "part->colors[0]==Vec3(0,0,1)");
      const size_t known_errors = part->errors.size();
      part->subtract_polygons(notches[part.get()], min_piece_area);
      parts.push_back(part);
      separate_fragments(part, known_errors, filter_area, parts);
    }
    s->parts = std::move(parts);
  }
  // 8. Can every notched pair be put together?
  for (const crossing_t& c : crossings)
    if (!can_assemble(c, half_width(options), options.kerf + assembly_slack)) {
      error_p error(new blocked_pair_error_t(c.first, c.second));
      post("warning: %s\n", error->str().c_str());
      errors.push_back(error);
    }
}

}  // namespace slicer
}  // namespace plyvex
