// Oriented planes {point p, normal n}. n need not be of unit length: the
// functions divide by |n| where a length matters. Signed distances are
// positive on the side opposite to n.
#pragma once

#include <vector>

#include "fab/geom/segment.h"
#include "fab/geom/triangle.h"
#include "vorn/vector.h"

namespace plyvex {

struct plane_t {
  vorn::Vec3 p, n;

  plane_t() = default;
  plane_t(const vorn::Vec3& point, const vorn::Vec3& normal) : p(point), n(normal) {}
};

double dist_point_to_plane(const vorn::Vec3& x, const plane_t& pl);
// -(n . (x - p)) / |n|: negative on the side n points to.
double signed_dist_point_to_plane(const vorn::Vec3& x, const plane_t& pl);
vorn::Vec3 project_onto_plane(const plane_t& pl, const vorn::Vec3& x);

// Where the infinite line through s meets the plane. When the line is
// parallel to it: (+inf, +inf, +inf) if the line lies in the plane, else (0, 0, 0).
vorn::Vec3 line_plane_intersection(const plane_t& pl, const segment_t<3>& s);

// Section of a triangle by the plane, from the crossing on the edge Q-P to
// the one on Q-R (Q the vertex alone on its side). False when the triangle
// lies on one side or in the plane. Throws degeneracy_error when a vertex
// lies on or too near the plane or an edge crossing fails.
bool is_intersect_triangle_plane(triangle_t<3> t, plane_t pl, segment_t<3>& out);

// Least-squares common point of the planes, nearest to the mean of their
// points along directions the planes leave free. Singular values of the
// normal matrix below tol (absolute) count as zero; *det (when given)
// receives their product. Throws std::invalid_argument for no planes.
vorn::Vec3 intersect_planes(const std::vector<plane_t>& planes, double tol, double* det);

}  // namespace plyvex
