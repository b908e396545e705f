#include "fab/geom/zuzara-assembly.h"

#include <algorithm>
#include <cmath>

#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/zuzara.h"
#include "vorn/format.h"

namespace plyvex {
namespace slicer {
namespace {

// Lines sampling the band, as fractions of its half width; the outermost
// stay clear of the slot walls, which lie on the band's edges.
const double band_samples[] = {0, 0.5, -0.5, 0.95, -0.95};
// A shift beyond any model (inches).
constexpr double far_shift = 1e20;

// The shifts s for which `moving` moved by s along the line overlaps `still`
// by more than slack: one open range per pair of stretches, merged.
interval_set blocked_shifts(const interval_set& moving, const interval_set& still, double slack) {
  interval_set out;
  for (const auto& m : moving)
    for (const auto& s : still) {
      const double lo = s.min - m.max + slack, hi = s.max - m.min - slack;
      if (lo < hi) out.emplace_back(lo, hi);
    }
  return intervals_union(out);
}

// The free shifts around 0 (reached from the assembled position without
// meeting a blocked shift); false when the assembled position itself
// overlaps.
bool free_range(const interval_set& blocked, double& lo, double& hi) {
  lo = -far_shift;
  hi = far_shift;
  for (const auto& b : blocked) {
    if (b.min < 0 && 0 < b.max) return false;
    if (b.max <= 0) lo = std::max(lo, b.max);
    if (b.min >= 0) hi = std::min(hi, b.min);
  }
  return true;
}

// Whether the closed range [lo, hi] holds a shift outside every blocked range.
bool has_free_shift(double lo, double hi, const interval_set& blocked) {
  for (const auto& b : blocked)
    if (b.min < lo && hi < b.max) return false;
  return true;
}

// The ranges of t where the part has material on the side of the line that
// leads when the part moves across the partner's plane towards -side: every
// point with offset side * y <= h passes through the partner's band.
interval_set leading_material(const part_t& part, Vec2 base, Vec2 axis, double h, double side) {
  const Vec2 r(axis.y, -axis.x);
  double reach = 1;
  for (const auto& polygon : part.polygons)
    for (const Vec2& p : polygon) reach = std::max(reach, 2 * (p - base).magnitude());
  const Vec2 n = side * r;
  std::vector<Vec2> half = {base - reach * axis - reach * n, base + reach * axis - reach * n,
                            base + reach * axis + h * n, base - reach * axis + h * n};
  if (signed_poly_area(half) < 0) std::reverse(half.begin(), half.end());
  const std::vector<std::vector<Vec2>> cut = polygon_intersection(part.polygons, {half});
  interval_set out;
  for (const auto& polygon : cut) {
    if (polygon.empty()) continue;
    double lo = far_shift, hi = -far_shift;
    for (const Vec2& p : polygon) {
      lo = std::min(lo, dot(p - base, axis));
      hi = std::max(hi, dot(p - base, axis));
    }
    out.emplace_back(lo, hi);
  }
  return intervals_union(out);
}

}  // namespace

interval_set band_material(const part_t& part, Vec2 base, Vec2 axis, double h) {
  const Vec2 r(axis.y, -axis.x);
  interval_set all;
  for (double f : band_samples) {
    const interval_set some = polygon_line_intersection(part.polygons, base + f * h * r, axis);
    all.insert(all.end(), some.begin(), some.end());
  }
  return intervals_union(all);
}

bool can_assemble(const crossing_t& c, double h, double slack) {
  const interval_set first = band_material(*c.first, c.first_base, c.first_axis, h);
  const interval_set second = band_material(*c.second, c.second_base, c.second_axis, h);
  // 1. Along the line: the free shifts of the first part around the
  //    assembled position reach to infinity on one side.
  double lo, hi;
  if (!free_range(blocked_shifts(first, second, slack), lo, hi)) return false;
  if (lo <= -far_shift || hi >= far_shift) return true;
  // 2. Across the partner's plane to a shift s0 of the free range, then
  //    along the line: for either part moving, from either side.
  struct mover_t {
    const part_t& part;
    Vec2 base, axis;
    const interval_set& partner;
    double lo, hi;  // the free range as shifts of this part
  };
  const mover_t movers[] = {{*c.first, c.first_base, c.first_axis, second, lo, hi},
                            {*c.second, c.second_base, c.second_axis, first, -hi, -lo}};
  for (const mover_t& m : movers)
    for (double side : {1.0, -1.0}) {
      const interval_set leading = leading_material(m.part, m.base, m.axis, h, side);
      if (has_free_shift(m.lo, m.hi, blocked_shifts(leading, m.partner, slack))) return true;
    }
  return false;
}

// ---- Error records of the notching step --------------------------------------

std::string blocked_pair_error_t::str() const {
  return vorn::format_helper("parts %s and %s cannot be put together: no straight motion fits their slots (another "
                             "slice spacing may help)",
                             first_name.c_str(), second_name.c_str());
}

std::string part_fragments_error_t::str() const {
  std::string out = "slots cut the part into separate pieces:";
  for (size_t i = 0; i < kept.size(); i++)
    out += vorn::format_helper("%s %s (%g sq in)", i ? "," : "", kept[i].c_str(), kept_areas[i]);
  if (!removed_areas.empty()) {
    out += "; removed as smaller than the filter area:";
    for (size_t i = 0; i < removed_areas.size(); i++)
      out += vorn::format_helper("%s %g sq in", i ? "," : "", removed_areas[i]);
  }
  return out;
}

std::string slot_label_error_t::str() const {
  return vorn::format_helper("no room on the part for the label of the slot against slice %s at (%g, %g); label left "
                             "out",
                             label.c_str(), at.x, at.y);
}

std::string slot_runs_on_error_t::str() const {
  return vorn::format_helper(
      "slots of %s and %s run on through a gap into the next stretch: %g in of their crossing is cut from both",
      first_name.c_str(), second_name.c_str(), length);
}

std::string dowel_wall_error_t::str() const {
  return vorn::format_helper("dowel hole at (%g, %g) leaves a wall of %g in, thinner than the border tolerance %g in",
                             position.x, position.y, wall, tolerance);
}

}  // namespace slicer
}  // namespace plyvex
