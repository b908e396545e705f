// Line segments in 2D and 3D: measures, the 2D crossing test the polygon
// code rests on, infinite-line intersections and distances, and clipping of
// a line by a box. Parameters along a segment run from p0 (0) to p1 (1).
#pragma once

#include <ostream>
#include <utility>

#include "fab/geom/box.h"
#include "vorn/vector.h"

namespace plyvex {

template <int d>
struct segment_t {
  using Vector = vorn::Vector<double, d>;
  Vector p0, p1;

  segment_t() = default;
  segment_t(const Vector& a, const Vector& b) : p0(a), p1(b) {}

  // Parameter of p's projection on the line, unclamped; 0 for a zero-length segment.
  double t(const Vector& p) const;
  // Distance from p to the infinite line; not finite for a zero-length segment.
  double line_distance(const Vector& p) const;
  // Distance from p to the segment and the nearest point of it.
  double distance(const Vector& p) const;
  Vector closest_point(const Vector& p) const;
  // Smallest max-norm distance from p to a point of the segment (2D only).
  double Linf_distance(const vorn::Vec2& p) const
    requires(d == 2);
};

// p and q on the same side of the line ab; a point on the line is on both sides.
bool is_same_side(vorn::Vec2 p, vorn::Vec2 q, vorn::Vec2 a, vorn::Vec2 b);

// Crossing test of segments a0a1 and b0b1: 0 apart, 1 one common point
// (written to *out), 2 collinear and overlapping (*out untouched). Touching
// at an end point counts as meeting.
int is_intersect(const vorn::Vec2& a0, const vorn::Vec2& a1, const vorn::Vec2& b0, const vorn::Vec2& b1,
                 vorn::Vec2* out);

// Intersection of the infinite lines a0a1 and b0b1, computed in T (float or
// double). Throws degeneracy_error "lines are parallel" when they are exactly
// parallel.
template <class T>
vorn::Vector<T, 2> line_intersection(const vorn::Vector<T, 2>& a0, const vorn::Vector<T, 2>& a1,
                                     const vorn::Vector<T, 2>& b0, const vorn::Vector<T, 2>& b1);

// Distance between the infinite lines through a and b; `normal` receives the
// (unnormalised) direction across them.
double line_line_distance(const segment_t<3>& a, const segment_t<3>& b, vorn::Vec3& normal);
double line_line_distance(const segment_t<3>& a, const segment_t<3>& b);

// Closest points qa, qb of the infinite lines, with ta, tb their lengths
// along the unit directions from each p0. False (nothing written) when the
// lines are parallel.
bool line_line_closest_point(const segment_t<3>& a, const segment_t<3>& b, double& ta, double& tb, vorn::Vec3& qa,
                             vorn::Vec3& qb);

// Smallest distance between two segments, with a unit separating direction.
double segment_segment_distance(const segment_t<3>& a, const segment_t<3>& b, vorn::Vec3& dir);
double segment_segment_distance(const segment_t<3>& a, const segment_t<3>& b);

// Parameter range (t_in, t_out) of the infinite line p0 + t (p1 - p0) inside
// the box; t_in > t_out when it misses. A line lying in a face plane counts
// as touching that slab.
std::pair<double, double> line_box_intersection(const segment_t<3>& s, const box_t<3>& box);

// "[[x,y],[x,y]]" in the stream's number format.
std::ostream& operator<<(std::ostream& out, const segment_t<2>& s);

}  // namespace plyvex
