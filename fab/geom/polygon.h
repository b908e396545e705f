// Measures and tests of 2D polygons. A polygon is a vector of Vec2 closed
// implicitly (the edge from the last point back to the first is never
// stored); outer borders run counter-clockwise (positive area), holes
// clockwise. A polygon set is a vector of polygons, treated by the even-odd
// rule or summed per polygon as each function says. Empty input gives the
// sentinels noted (1e10 for distances, (0, 0) for closest points).
#pragma once

#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/segment.h"
#include "vorn/array.h"
#include "vorn/box.h"
#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;
using polygon_t = std::vector<Vec2>;
using polygon_set_t = std::vector<std::vector<Vec2>>;

// Shoelace area, positive counter-clockwise; a last point repeating the
// first is ignored. The set form sums the signed areas.
double signed_poly_area(const std::vector<Vec2>& poly);
double signed_poly_area(const std::vector<std::vector<Vec2>>& polys);
// |signed area|; for a set, the absolute value of the summed signed areas.
double poly_area(const std::vector<Vec2>& poly);
double poly_area(const std::vector<std::vector<Vec2>>& polys);

// Area centroid (holes subtract in the set form); non-finite for zero area.
Vec2 polygon_centroid(const std::vector<Vec2>& poly);
Vec2 polygon_centroid(const std::vector<std::vector<Vec2>>& polys);
// Mean of the points.
Vec2 Center(std::vector<Vec2> poly);

// Perimeter, closing edge included.
double polygon_length(const std::vector<Vec2>& poly);
double polygon_length(const std::vector<std::vector<Vec2>>& polys);

// Ray-parity point tests (probe from p to p + (1e10, 1e11)); the set form is
// even-odd over all polygons together.
bool polygon_inside(const std::vector<Vec2>& poly, Vec2 p);
bool polygon_inside(const std::vector<std::vector<Vec2>>& polys, Vec2 p);
// The whole box lies inside the set.
bool polygon_inside(const std::vector<std::vector<Vec2>>& polys, const box_t<2>& box);
// The first point of a lies inside b.
bool poly_is_inside(vorn::RawArray<const Vec2> a, vorn::RawArray<const Vec2> b);
// Some edge of a meets some edge of b (collinear overlaps included).
bool poly_poly_int(std::vector<Vec2> a, std::vector<Vec2> b);
// Two non-adjacent edges meet.
bool polygon_self_intersects(const std::vector<Vec2>& poly);

// Distance from p to the closed boundary (1e10 when empty); d = 2 or 3.
template <int d> double polygon_distance(const std::vector<vorn::Vector<double, d>>& poly, const vorn::Vector<double, d>& p);
template <int d>
double polygon_distance(const std::vector<std::vector<vorn::Vector<double, d>>>& polys, const vorn::Vector<double, d>& p);
// Smallest vertex-to-edge distance between two boundaries, with the witness
// segment from pa's boundary to pb's. Both must be non-empty.
double polygon_distance(const std::vector<Vec2>& pa, const std::vector<Vec2>& pb, segment_t<2>& closest);
// Boundary distance, negative inside.
double polygon_signed_distance(const std::vector<Vec2>& poly, Vec2 p);
double polygon_signed_distance(const std::vector<std::vector<Vec2>>& polys, Vec2 p);
// Nearest boundary point; (0, 0) when nothing lies within 1e5. Every
// polygon needs two points or more.
Vec2 polygon_closest_point(const std::vector<Vec2>& poly, Vec2 p);
Vec2 polygon_closest_point(const std::vector<std::vector<Vec2>>& polys, Vec2 p);

// Crossings of the line origin + t direction (unit) with the edges: an even
// number of points in edge order. The probe shifts sideways by tiny steps
// until it meets no collinear edge; a polygon that stays on the line
// (degenerate or of zero extent) raises degeneracy_error.
std::vector<Vec2> polygon_line_intersection_helper(const std::vector<Vec2>& poly, Vec2 origin, Vec2 direction);
// Inside intervals of the line parameter; the set form is even-odd.
std::vector<vorn::Box<double>> polygon_line_intersection(const std::vector<Vec2>& poly, Vec2 origin, Vec2 direction);
std::vector<vorn::Box<double>> polygon_line_intersection(const std::vector<std::vector<Vec2>>& polys, Vec2 origin,
                                                         Vec2 direction);

// Separating-axis collision of two convex polygons.
struct collision_result_t {
  bool will_intersect = false;  // overlap at some moment while a moves by the velocity
  bool intersecting = false;    // overlap now
  Vec2 translation;             // minimum push of a out of b
};
void ProjectPolygon(Vec2 axis, std::vector<Vec2> poly, double& min, double& max);
double IntervalDistance(double minA, double maxA, double minB, double maxB);
collision_result_t PolygonCollision(std::vector<Vec2> a, std::vector<Vec2> b, Vec2 velocity);

}  // namespace plyvex
