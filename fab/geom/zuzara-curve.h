// Curve slices: a second axis of interlocked slicing whose planes stand
// across a curve drawn in the plane of the first-axis slices, at regular
// distances along it, so they fan out where the curve bends. The curve is a
// uniform Catmull-Rom spline through control points, or any curve behind
// slicer::path_tessellator_t.
#pragma once

#include <string>
#include <vector>

#include "fab/base/mat.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/slice.h"
#include "fab/geom/zuzara.h"
#include "vorn/vector.h"

namespace plyvex {

// The Catmull-Rom basis: [t^3 t^2 t 1] . cr_mx . [p0 p1 p2 p3] runs from p1
// (t = 0) to p2 (t = 1).
extern const double cr_mx[4][4];

// The spline through the control points sampled n times inside every span:
// P[0], then for each span the points at t = i / (n + 1), i = 1 .. n + 1
// (neighbour indices clamped, so the end points repeat). 1 + (m - 1)(n + 1)
// points. Throws std::invalid_argument for no control point or n < 0.
std::vector<Vec2> spline_points(const std::vector<Vec2>& controls, int n);

// The point at arc length s along the spline, walked in parameter steps of
// `step` and measured by chords; (0, 0) when s <= 0, when there are fewer
// than two control points or when the curve is shorter than s. Throws
// std::invalid_argument for a step that is not positive or so small that
// the walk would exceed max_curve_samples points.
Vec2 pt_from_s(double s, double step, const std::vector<Vec2>& controls);

// The finest sampling a curve gets (points of one tessellation or walk);
// beyond it a spacing is far too small for the curve and is refused.
constexpr long max_curve_samples = 10000000;

namespace slicer {

// The Catmull-Rom path through 2D control points in the plane of the slice
// frame's first two columns. Holds references: the control points and the
// frame must outlive it. Needs at least two control points (internal check).
class catmull_rom_tessellator_t : public path_tessellator_t {
 public:
  catmull_rom_tessellator_t(const std::vector<Vec2>& spline, const mat_t<3>& frame);
  bool valid() const override { return true; }
  // Doubles the samples per span (from 5) until no two consecutive samples
  // are farther apart than spacing; each sample (x, y) becomes x * column 0
  // + y * column 1. Throws std::invalid_argument for a spacing that is not
  // positive or needs more than max_curve_samples points.
  void tessellate(double spacing, std::vector<Vec3>& points) const override;

 private:
  const std::vector<Vec2>& m_spline;
  const mat_t<3>& m_frame;
};

}  // namespace slicer

namespace zuzara {

// Slices across the path: planes with the path's local direction as normal,
// `spacing` apart in arc length from `offset` (or at the listed arc lengths,
// sorted first), continuing straight beyond both ends of the path. A plane
// whose point lies closer than spacing / 10 to the last plane cut is
// skipped. Each slice's frame has columns (N, T x N, T), N the first-axis
// normal and T the path direction; its parameter is the arc length.
std::vector<slice_p> slice_spline(const abb_tree_t<3, 2>& tree, std::string base_name, mat_t<3> frame, double spacing,
                                  double offset, std::vector<double> depths, const slicer::path_tessellator_t& path,
                                  const prop_manager& props);

}  // namespace zuzara
}  // namespace plyvex
