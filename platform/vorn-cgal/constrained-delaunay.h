// Constrained Delaunay triangulation of flat points with index-pair
// constraints. Triangles come back as index triples into the point list,
// each turning counter-clockwise, in a canonical order (each triple starts
// at its smallest index, the triples sorted), so equal input gives equal
// output. Every constraint is an edge of the triangulation, or a chain of
// edges where it runs through further points.
//
// Regions left out: a region is a set of triangles that meet across edges
// that are not constraints. With `drop_outside` the region reached from the
// unbounded side (what lies outside every closed constraint loop) is left
// out; every region that holds one of `seeds` is left out as well (a seed
// exactly on a constraint belongs to one side of it, either one).
//
// Fewer than three points, or points all on one line, give no triangle.
// A point given twice (equal coordinates) is one vertex: triangles use the
// first index that holds it.
//
// Bad input throws std::invalid_argument: a coordinate or seed that is not
// finite, a constraint index out of range.
#pragma once

#include <vector>

#include "vorn/vector.h"

namespace plyvex {

// Exact orientation tests on double coordinates (the triangulation's own
// predicates): the sign (+1, 0, -1) of cross(b - a, c - a) in 2D, positive
// when a, b, c turn counter-clockwise; and in 3D the sign of
// dot(cross(b - a, c - a), d - a), positive when d lies on the side of the
// triangle a, b, c that its normal points to, 0 when the four are coplanar.
int orient2d(const vorn::Vec2& a, const vorn::Vec2& b, const vorn::Vec2& c);
int orient3d(const vorn::Vec3& a, const vorn::Vec3& b, const vorn::Vec3& c, const vorn::Vec3& d);

// Constraints may cross. Where two of them cross, the crossing point is
// appended to `points` (earlier points keep their indices; new points are
// numbered in the order the constraint list meets them) and each constraint
// that passes through a vertex it does not end at (a crossing or an input
// point lying on it) is replaced in `constraints`, at its place, by its
// pieces from vertex to vertex, in its own direction, its two ends keeping
// the caller's indices. Other constraints stay as they were, so afterwards
// every constraint is one edge. Crossings are computed exactly, then
// rounded to doubles: a triangle at a crossing that is thinner than that
// rounding may turn the wrong way in double coordinates. Both lists are
// unchanged when the call throws.
std::vector<vorn::Vec3i> constrained_delaunay(std::vector<vorn::Vec2>& points,
                                              std::vector<vorn::Vec2i>& constraints,
                                              bool drop_outside,
                                              const std::vector<vorn::Vec2>& seeds);

// Constraints must not cross (they may meet at shared end points, overlap
// along a line or pass through an input point); a crossing throws
// std::runtime_error naming the constraint that made it. Neither list is
// changed.
std::vector<vorn::Vec3i> constrained_delaunay_nointersection(const std::vector<vorn::Vec2>& points,
                                                             const std::vector<vorn::Vec2i>& constraints,
                                                             bool drop_outside,
                                                             const std::vector<vorn::Vec2>& seeds);

}  // namespace plyvex
