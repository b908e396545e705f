/*
 * Cuts parts too big for a sheet into a grid of pieces joined by flared tabs. split does the work:
 * it sizes the grid, finds where each split line runs through material, places tabs there, cuts
 * the cells, then names, labels and groups the pieces. The tabs must be placed before the cells
 * are cut, since a tab adds to one cell and takes from its neighbour. The public functions wrap
 * split for one part or a whole slice, and those given an error list also record parts that fall
 * into unconnected groups.
 */
#include "fab/geom/zuzara-split.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/geom/box.h"
#include "fab/geom/intervals.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon.h"
#include "fab/geom/zuzara-fitting.h"
#include "fab/geom/zuzara.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace slicer {

namespace {

// More cells than this along one axis is a sheet far too small for the part.
constexpr double max_cells_per_axis = 100;
// Split-line stretches shorter than this many connector sizes get no tab.
constexpr double min_tab_stretch = 0.01;
// A cell's pieces smaller than this share of the part's net area are the
// slivers a split line leaves along an outline running beside it.
constexpr double sliver_share = 1e-4;
// Letter spacing of the tab labels.
constexpr double label_spacing = 0.3;

const char* const source_path = "fab/geom/zuzara";

void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

Vec2 axis_unit(int k) { return k == 0 ? Vec2(1, 0) : Vec2(0, 1); }
// The point whose coordinate on axis k is `along` and on the other `across`.
Vec2 on_axis(int k, double along, double across) { return k == 0 ? Vec2(along, across) : Vec2(across, along); }

// A dense nx x ny table, element (i, j) at i * ny + j.
template <class T>
struct grid_t {
  int nx = 0, ny = 0;
  std::vector<T> flat;
  // Refuses a table that already has elements, since a new ny would move them to other indices.
  // With ny = 3, element (2, 1) sits at 7.
  void resize(int x, int y) {
    check(flat.empty() && x >= 0 && y >= 0, __PRETTY_FUNCTION__, __LINE__, "!flat.size() && dims_.min() >= 0");
    nx = x;
    ny = y;
    flat.resize(size_t(x) * size_t(y));
  }
  bool valid(int i, int j) const { return i >= 0 && j >= 0 && i < nx && j < ny; }
  T& at(int i, int j) { return flat[size_t(i) * size_t(ny) + size_t(j)]; }
};

// A grid count as an int for messages; counts far out of range are clamped.
int count_text(double n) {
  // NaN and huge values are dealt with before the cast, because converting a double outside int's
  // range is undefined.
  if (std::isnan(n)) return 0;
  return int(std::max(-1e9, std::min(1e9, n)));
}

struct split_result_t {
  std::vector<part_p> pieces;
  std::vector<std::vector<part_p>> groups;  // pieces that tabs hold together
};

split_result_t split(part_p part, Vec2 sheet, double mc, double kerf) {
  // 1. Parts that fit stay whole.
  box_t<2> box = part->polygons.empty() ? box_t<2>() : bounding_box(std::vector<std::vector<Vec2>>{part->polygons[0]});
  Vec2 size = box.dims();
  // The part itself comes back, neither copied nor renamed. No turn is tried: a 300 x 500 part is
  // still split for a 500 x 300 sheet.
  if (size.x <= sheet.x && size.y <= sheet.y) return {{part}, {{part}}};
  if (!(sheet.x > 0 && sheet.y > 0 && std::isfinite(sheet.x) && std::isfinite(sheet.y)))
    throw invalid_input_error(
        vorn::format_helper("cannot split part '%s' for a %g x %g sheet", part->name.c_str(), sheet.x, sheet.y));
  // Keeps the divisors of the cell counts below positive; the negated test also stops NaN.
  if (!(mc >= 0) || 1.01 * mc >= std::min(sheet.x, sheet.y))
    throw invalid_input_error(vorn::format_helper(
        "max_connector_size %g leaves no room for pieces on the %g x %g sheet", mc, sheet.x, sheet.y));
  // 2. The box grown by its larger side: the reach of every cutting rectangle.
  const double m = std::max(size.x, size.y);
  const box_t<2> big = box.thicken(m);
  // 3. The grid.
  const double cx = std::ceil((size.x - mc) / (sheet.x - 1.01 * mc));
  // A cell needs room for its own width plus a tab of up to mc past its split line. A part 1000
  // wide on a 400 sheet with mc = 20 gives 980 / 379.8 = 2.58, so 3 cells of 326.67; the last is
  // 346.67 wide, as no tab leaves it. The extra 0.01 mc is slack for the check in step 4.
  const double cy = std::ceil((size.y - mc) / (sheet.y - 1.01 * mc));
  // Tested as doubles, before the casts to int. A part no larger than mc along one axis gives a
  // count below 1 and is refused here as well.
  if (!(std::min(cx, cy) >= 1) || !(std::max(cx, cy) <= max_cells_per_axis))
    throw run_error(vorn::format_helper("refusing to chop part '%s' into %d by %d grid", part->name.c_str(),
                                        count_text(cx), count_text(cy)));
  const int n[2] = {int(cx), int(cy)};
  // 4. Cell sizes; the last cell along each axis is mc wider.
  const Vec2 chunk((size.x - mc) / n[0], (size.y - mc) / n[1]);
  for (int a = 0; a < 2; a++)
    check(chunk[a] + mc <= sheet[a], __PRETTY_FUNCTION__, __LINE__, "chunk_size[a] + max_connector_size <= page_size[a]");
  auto line_at = [&](int k, int c) { return box.min[k] + (c + 1) * chunk[k]; };
  // 5. The outline tree.
  boost::shared_ptr<abb_tree_t<2, 1>> tree = polygon_tree(part->polygons);
  // 6. Where each split line runs inside the part.
  std::vector<interval_set> inside[2];
  for (int k = 0; k < 2; k++)
    for (int c = 0; c + 1 < n[k]; c++) {
      const double at = line_at(k, c);
      std::vector<ray_intersection_result_t<2>> hits;
      tree->ray_intersection(on_axis(k, at, big.min[1 - k]), on_axis(k, at, big.max[1 - k]), hits);
      // The ray starts and ends outside the part's box, so it must leave the material as often as
      // it enters; an odd count would pair the points wrongly.
      check(!(hits.size() & 1), __PRETTY_FUNCTION__, __LINE__, "!(ints.size() & 1)");
      std::vector<Vec2> points;
      for (const auto& h : hits) points.push_back(h.point);
      // Measured from the origin, the intervals hold plain coordinates, which step 7 compares with
      // the cell bounds and passes to on_axis.
      inside[k].push_back(points_to_intervals(points, Vec2(0, 0), axis_unit(1 - k)));
    }
  // 7. Tabs: per split line and cell along it, one per stretch inside the part.
  grid_t<std::vector<connector_t>> tabs[2];
  std::vector<box_t<2>> obstacles;
  for (int k = 0; k < 2; k++) {
    // The last cell along an axis has no split line after it, so a 3 x 2 grid gets a 2 x 2 table
    // for axis 0 and a 3 x 1 table for axis 1.
    tabs[k].resize(n[0] - (k == 0), n[1] - (k == 1));
    const Vec2 e = axis_unit(k);
    for (int i = 0; i < tabs[k].nx; i++)
      for (int j = 0; j < tabs[k].ny; j++) {
        const int idx[2] = {i, j};
        const int c = idx[k], g = idx[1 - k];
        const double lo = g == 0 ? big.min[1 - k] : line_at(1 - k, g - 1);
        const double hi = g == n[1 - k] - 1 ? big.max[1 - k] : line_at(1 - k, g);
        const double at = line_at(k, c);
        for (const vorn::Box<double>& s : intervals_intersection(inside[k][c], {vorn::Box<double>(lo, hi)})) {
          const Vec2 p0 = on_axis(k, at, s.min), p1 = on_axis(k, at, s.max);
          if (!((p1 - p0).magnitude() > min_tab_stretch * mc)) continue;
          double best_size = 0, best_centring = 0;
          Vec2 best_p;
          for (int l = 1; l <= 10; l++) {
            const double t = l / 11.0;
            const Vec2 p = p0 + t * (p1 - p0);
            // A tab reaches half its size to each side of p and is given 0.6 up to the nearer end
            // of the stretch. On a stretch of 66 with mc = 40, t = 5/11 is 30 from an end and
            // allows min(40, 50) = 40, while t = 1/11 allows only 10.
            const double limit = 1.1 * std::min(mc, std::min((p - p0).magnitude(), (p - p1).magnitude()) / 0.6);
            const double s1 = half_box_scale(*tree, obstacles, p, e, Vec2(1, 6.0 / 11), limit);
            // With a scale of 1.1 tab the extents come to 1.1 tab ahead, 0.1 tab behind and 0.6
            // tab to each side, a margin of about a tenth around the outline.
            const double s2 = half_box_scale(*tree, obstacles, p, -e, Vec2(1.0 / 11, 6.0 / 11), limit);
            const double tab = std::min(s1, s2) / 1.1, centring = std::abs(t - 0.5);
            // A tab over 10% larger wins outright; among near equals the one closer to the middle
            // wins, even if slightly smaller. Against 20 at t = 2/11, a 19 at t = 5/11 is taken
            // (20 < 20.9) but an 18 is not (20 > 19.8).
            if (tab > 1.1 * best_size || (best_size < 1.1 * tab && best_centring > centring)) {
              best_size = tab;
              best_centring = centring;
              best_p = p;
            }
          }
          // Nothing joins the two sides along this stretch; unless other tabs do, they end up in
          // separate groups.
          if (!(best_size > 0)) continue;
          connector_t tab{best_p, e, best_size};
          tabs[k].at(i, j).push_back(tab);
          // The list is shared by both axes, so later tabs keep clear of earlier ones, also where
          // split lines cross.
          obstacles.push_back(bounding_box(std::vector<std::vector<Vec2>>{tab.outline()}).thicken(0.1 * best_size));
        }
      }
  }
  // 8. The pieces of every cell: the part minus everything beyond the
  // cell's split lines, sockets cut in, tabs kept.
  grid_t<std::vector<part_p>> cells;
  cells.resize(n[0], n[1]);
  double part_area = -1;
  split_result_t out;
  for (int i = 0; i < n[0]; i++)
    for (int j = 0; j < n[1]; j++) {
      const int cell[2] = {i, j};
      std::vector<std::vector<Vec2>> removal, keep;
      for (int a = 0; a < 2; a++)
        for (int s = 0; s < 2; s++) {
          const int c = cell[a] - 1 + s;
          if (c < 0 || c + 1 >= n[a]) continue;
          // The rectangles grow by a different amount for each side, 0 to 3, so no two have an
          // outer edge in common.
          box_t<2> beyond = big.thicken(a * 2 + s);
          (s == 0 ? beyond.max : beyond.min)[a] = line_at(a, c);
          removal.push_back(make_rect(beyond.ctr(), (beyond.max - beyond.min) * 0.5));
          const int entry[2] = {a == 0 ? c : cell[0], a == 1 ? c : cell[1]};
          // Tabs point along +axis. Those on the lower line (s == 0) come in from the neighbour
          // and are cut out as sockets; those on the upper line belong to this cell and are
          // spared.
          for (const connector_t& tab : tabs[a].at(entry[0], entry[1]))
            (s == 0 ? removal : keep).push_back(tab.outline());
        }
      std::vector<std::vector<Vec2>> polygons = part->polygons;
      if (!removal.empty()) {
        std::vector<std::vector<Vec2>> region = split_polygons(removal, 0);
        if (!keep.empty()) region = polygon_difference(region, keep);
        // Shrinking the region widens the piece along split lines, tabs and sockets to make up for
        // the width of the cut: a kerf of 0.2 adds 0.1. It must follow the removal of keep so that
        // tab edges get it too; the part's own outline does not move.
        if (kerf != 0) region = polygon_offset(region, -kerf / 2, false);
        polygons = polygon_difference(part->polygons, region);
      }
      if (polygons.size() >= 2) {
        // Computed once, when first needed. With an area of 100000, polygons of 10 or less are
        // dropped; a cell's sole polygon is kept at any size.
        if (part_area < 0) part_area = std::abs(signed_poly_area(part->polygons));
        std::vector<std::vector<Vec2>> kept;
        for (auto& p : polygons)
          if (std::abs(signed_poly_area(p)) > sliver_share * part_area) kept.push_back(std::move(p));
        polygons = std::move(kept);
      }
      std::vector<part_p> pieces = polygons.empty() ? std::vector<part_p>() : make_parts_like(part, polygons);
      cells.at(i, j) = pieces;
      out.pieces.insert(out.pieces.end(), pieces.begin(), pieces.end());
    }
  // 9. Names and parent.
  std::map<const part_t*, size_t> number;
  for (size_t k = 0; k < out.pieces.size(); k++) {
    // Numbers start at 1 and follow the cell order, axis 1 running fastest. The names must be
    // final before step 10, which writes them on the partner pieces.
    out.pieces[k]->name = part->name + vorn::format_helper(":%d", int(k + 1));
    out.pieces[k]->parent = part;
    number[out.pieces[k].get()] = k;
  }
  // 10. Both sides of every tab name the piece across it; the tab joins them.
  std::vector<size_t> root(out.pieces.size());
  for (size_t k = 0; k < root.size(); k++) root[k] = k;
  auto find = [&](size_t x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  for (int i = 0; i < n[0]; i++)
    for (int j = 0; j < n[1]; j++)
      for (int a = 0; a < 2; a++) {
        if (!tabs[a].valid(i, j)) continue;
        for (const connector_t& tab : tabs[a].at(i, j)) {
          const Vec2 p = tab.position, e = tab.direction;
          // Half a tab along e lies inside the tab, hence in the carrier; 1.01 tabs lies just past
          // the tip, in the neighbouring cell's material around the socket.
          part_p carrier = zuzara::part_containing(cells.at(i, j), p + 0.5 * tab.size * e);
          part_p socket = zuzara::part_containing(cells.at(i + (a == 0), j + (a == 1)), p + 1.01 * tab.size * e);
          const double socket_width = get_width_of(socket->name, label_spacing);
          const double carrier_width = get_width_of(carrier->name, label_spacing);
          const double height = tab.size * std::min(0.9 * socket_width, 0.4);
          carrier->do_label_at(socket->name, p + 0.5 * tab.size * e, height, e);
          // The label is moved past the tip by half its text length. With tab size 20, height 8
          // and width 3 its point is 22 + 12 = 34 from the split line.
          socket->do_label_at(carrier->name, p + (1.1 * tab.size + 0.5 * height * carrier_width) * e, height, e);
          root[find(number[carrier.get()])] = find(number[socket.get()]);
        }
      }
  // 11. The part's own labels go to every piece they reach into.
  for (const part_p& piece : out.pieces)
    for (size_t l = 0; l < part->labels.size(); l++) {
      const std::vector<Vec2>& label = part->labels[l];
      // A label across a split line is copied whole, not clipped, to each piece that holds one of
      // its points.
      if (std::any_of(label.begin(), label.end(), [&](const Vec2& q) { return polygon_inside(piece->polygons, q); }))
        piece->add_raw_label(label, l < part->label_colors.size() ? part->label_colors[l] : Vec3(1, 0, 0));
    }
  // The groups of pieces the tabs hold together.
  std::map<size_t, size_t> group_of;
  for (size_t k = 0; k < out.pieces.size(); k++) {
    // Groups are numbered by their first piece: roots 1, 1, 2, 1 give the groups {0, 1, 3} and
    // {2}.
    auto [it, fresh] = group_of.emplace(find(k), out.groups.size());
    if (fresh) out.groups.emplace_back();
    out.groups[it->second].push_back(out.pieces[k]);
  }
  return out;
}

void report_falling_apart(const split_result_t& r, std::vector<error_p>& errors) {
  // One group means the tabs hold everything together. More than one is a warning and a record,
  // not a stop: the pieces are still returned.
  if (r.groups.size() <= 1) return;
  error_p error(new multiple_components_error_t(r.groups));
  post("warning: %s\n", error->str().c_str());
  errors.push_back(error);
}

}  // namespace

std::vector<Vec2> connector_t::outline() const {
  // The quarter turn of direction, to its left. For size 20 the neck is 8 wide and the tip 20, so
  // the tab cannot be pulled straight out. Starting 0.2 behind the split line makes it overlap the
  // piece it belongs to instead of merely touching it.
  const Vec2 c(-direction.y, direction.x);
  std::vector<Vec2> out;
  for (const Vec2& q : {Vec2(-0.01, -0.2), Vec2(0.4, -0.2), Vec2(1, -0.5), Vec2(1, 0.5), Vec2(0.4, 0.2),
                        Vec2(-0.01, 0.2)})
    out.push_back(position + size * (q.x * direction + q.y * c));
  return out;
}

// Without an error list, pieces that no tab connects go unreported.
std::vector<part_p> split_part(part_p part, Vec2 sheet_size, double max_connector_size, double kerf) {
  return split(part, sheet_size, max_connector_size, kerf).pieces;
}

std::vector<part_p> split_part(part_p part, Vec2 sheet_size, double max_connector_size, double kerf,
                               std::vector<error_p>& errors) {
  split_result_t r = split(part, sheet_size, max_connector_size, kerf);
  report_falling_apart(r, errors);
  return r.pieces;
}

void split_large_parts(slice_p slice, Vec2 sheet_size, double max_connector_size, double kerf) {
  std::vector<part_p> pieces;
  for (const part_p& part : slice->parts) {
    std::vector<part_p> more = split_part(part, sheet_size, max_connector_size, kerf);
    pieces.insert(pieces.end(), more.begin(), more.end());
  }
  // Replaced only after every split has succeeded, so an exception from one leaves the slice as it
  // was.
  slice->parts = pieces;
}

void split_large_parts(slice_p slice, Vec2 sheet_size, double max_connector_size, double kerf,
                       std::vector<error_p>& errors) {
  std::vector<part_p> pieces;
  std::vector<error_p> found;
  for (const part_p& part : slice->parts) {
    split_result_t r = split(part, sheet_size, max_connector_size, kerf);
    report_falling_apart(r, found);
    pieces.insert(pieces.end(), r.pieces.begin(), r.pieces.end());
  }
  slice->parts = pieces;
  // Records are gathered in found first, so a split that throws leaves errors as well as the slice
  // unchanged.
  errors.insert(errors.end(), found.begin(), found.end());
}

}  // namespace slicer
}  // namespace plyvex
