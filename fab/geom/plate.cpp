// Plate records and the plate tests: corner order, continuation beyond a
// band, and overlap with a second plate's slab.
#include "fab/geom/plate.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fab/geom/polygon.h"
#include "vorn/debug.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// A plate normal counts as parallel to an axis below this squared cross product.
constexpr double parallel_limit_sqr = 1e-8;
// Probe distances and length limits, relative to the plate's thickness.
constexpr double thickness_fraction = 1e-4;

}  // namespace

vorn::Box<double> plate_corner_t::box(const Vec3& axis) const {
  for (const plate_p& p : plates) {
    if (!p || !(vorn::cross(axis, p->plane.n).sqr_magnitude() < parallel_limit_sqr)) continue;
    const double a = vorn::dot(axis, p->plane.p), b = vorn::dot(axis, p->plane.p + p->plane.n * p->height);
    return vorn::Box<double>(std::min(a, b), std::max(a, b));
  }
  throw std::runtime_error("plate_corner_t::box: got nonorthogonal axis");
}

bool corner_order::operator()(const plate_corner_p& a, const plate_corner_p& b) const {
  const vorn::Box<double> ia = a->box(axis), ib = b->box(axis);
  return (ia.min + ia.max) / 2 < (ib.min + ib.max) / 2;
}

interval_set plate_continuation_range(const plate_p& plate, Vec2 d, const box_t<2>& box, double side) {
  if (!(std::abs(side) == 1))
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/plate", __LINE__, "abs(side) == 1", nullptr);
  const double eps = thickness_fraction * plate->height;
  const double t = side > 0 ? box.min[1] - eps : box.max[1] + eps;
  const Vec2 p(-d[1], d[0]);
  const interval_set inside = polygon_line_intersection(plate->polygons, p * t, d);
  return intervals_intersection(inside, interval_set{vorn::Box<double>(box.min[0], box.max[0])});
}

bool plate_continues(const plate_p& plate, Vec2 d, const box_t<2>& box, double side) {
  return intervals_length(plate_continuation_range(plate, d, box, side)) > thickness_fraction * plate->height;
}

bool plate_outside_planes(const plate_p& plate, plane_t plane, double thickness) {
  const double eps = thickness_fraction * thickness;
  plane.p += plane.n * eps;
  if (plate->polygons.empty()) return true;
  const Vec3& n = plane.n;
  const double g0 = vorn::dot(plate->plane.p - plane.p, n);
  const double g1 = g0 + plate->height * vorn::dot(plate->plane.n, n);
  const double lo = std::min(g0, g1), hi = std::max(g0, g1);
  const double un = vorn::dot(plate->axes.col(0), n), vn = vorn::dot(plate->axes.col(1), n);
  bool below = false, above = false;
  for (const auto& loop : plate->polygons)
    for (const Vec2& q : loop) {
      const double c = q[0] * un + q[1] * vn;
      below = below || hi + c < thickness - 2 * eps;
      above = above || lo + c > 0;
    }
  return !(below && above);
}

}  // namespace plyvex
