// Triangles in 2D and 3D: measures, barycentric coordinates, the closest
// point to a point, and intersection tests with segments, boxes and other
// triangles. Orientation p0 -> p1 -> p2; the 3D normal is (p1-p0) x (p2-p0).
#pragma once

#include <ostream>
#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/segment.h"
#include "vorn/vector.h"

namespace plyvex {

template <int d>
struct triangle_t {
  using Vector = vorn::Vector<double, d>;
  Vector p0, p1, p2;

  triangle_t() = default;
  triangle_t(const Vector& a, const Vector& b, const Vector& c) : p0(a), p1(b), p2(c) {}

  // Unsigned area.
  double area() const;
  // Inside or on the boundary (2D only); a collinear triangle holds every point.
  bool is_point_inside(const vorn::Vec2& q) const
    requires(d == 2);
  // 2 area / longest edge; 0 when all vertices coincide.
  double min_altitude() const;
  // Weights (w0, w1, w2) of p0, p1, p2 for q, unclamped. When |det| <= eps
  // the triangle counts as degenerate and q is projected onto the line of
  // its longest span.
  vorn::Vec3 barycentric_coordinates(const Vector& q, double eps) const;
  // Centre of the inscribed circle (edge-length weighted vertices).
  Vector incenter() const;
};

// Point of the filled triangle nearest to q, with its barycentric coordinates.
template <int d>
vorn::Vector<double, d> project_into_triangle(const vorn::Vector<double, d>& q, const triangle_t<d>& t,
                                              vorn::Vec3& bary);
template <int d>
vorn::Vector<double, d> project_into_triangle(const vorn::Vector<double, d>& q, const triangle_t<d>& t);

double dist_point_triangle(const vorn::Vec3& q, const triangle_t<3>& t);

// Hit of the ray from s.p0 through s.p1 (no upper bound on the parameter)
// with the triangle, edges included: 1 hit, 0 none, 2 when the line meets
// the triangle's plane in no finite point. On a hit, point, unit normal,
// parameter ts on s and the weights b1, b2 of p1, p2 are written.
int is_intersect_triangle(const segment_t<3>& s, const triangle_t<3>& t, vorn::Vec3& point, vorn::Vec3& normal,
                          double& ts, double& b1, double& b2);
int is_intersect_triangle(const segment_t<3>& s, const triangle_t<3>& t, vorn::Vec3* point);

// Overlap tests by separating axes; touching counts as overlapping.
bool box_triangle_intersection(const triangle_t<3>& t, const box_t<3>& box);
bool triangle_triangle_intersection(const triangle_t<3>& a, const triangle_t<3>& b);

// Box of all vertices; the empty box for no triangles.
template <int d>
box_t<d> bounding_box(const std::vector<triangle_t<d>>& tris);

// "tri<[x,y,z],[x,y,z],[x,y,z]>" in the stream's number format.
std::ostream& operator<<(std::ostream& out, const triangle_t<3>& t);

}  // namespace plyvex
