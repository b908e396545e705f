// Derived polygon operations: thinning outlines, strips lying inside a shape,
// and the search for places where an axis-aligned rectangle fits. Polygons
// and sets follow the conventions of fab/geom/polygon.h.
#pragma once

#include <utility>
#include <vector>

#include "vorn/array.h"
#include "vorn/box.h"
#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;

// Drops nearly straight vertices (the turn chord |u_out - u_in| at most
// tolerance) and vertices closer to their predecessor than tolerance times
// the larger extent of the points' box; repeats until nothing more goes.
std::vector<Vec2> polygon_simplify(vorn::RawArray<const Vec2> poly, double tolerance);
// Every polygon simplified, then the loops whose area is at most
// tolerance^2 times the set's area removed (the last loop moves into the
// slot of each removed one).
std::vector<std::vector<Vec2>> polygon_simplify(const std::vector<std::vector<Vec2>>& polys, double tolerance);

// Parameter intervals along origin + t direction (direction of unit length)
// where the strip between the line and its parallel at distance width on the
// right-hand side lies wholly inside the set and no edge passes through it.
std::vector<vorn::Box<double>> polygon_strip_intersection(const std::vector<std::vector<Vec2>>& polys, Vec2 origin,
                                                          Vec2 direction, double width);

// The centres at which an axis-aligned rectangle of size (both components
// positive) lies inside the set: the set minus the hexagon each edge sweeps
// under the rectangle. Throws std::invalid_argument for an unusable size.
std::vector<std::vector<Vec2>> minkowski_minus_rectangle(const std::vector<std::vector<Vec2>>& polys, Vec2 size);

// Bisection for the largest scale s at which size * s fits, to the relative
// precision tolerance, and a centre for it. A shape that fits nothing gives
// (0, first point). The set and its first polygon must not be empty (failed
// assertion); size and tolerance must be positive (std::invalid_argument).
std::pair<double, Vec2> largest_rectangle_in_polygon(const std::vector<std::vector<Vec2>>& polys, Vec2 size,
                                                     double tolerance);

// A centre for a rectangle of size near target: target itself when the
// rectangle fits there, else the nearest fitting centre found within windows
// 4, 8 and 16 times the size around target (or the nearest boundary point
// when target is outside); each window writes "scale <s>" to standard output.
// (false, that anchor point) when no window holds one.
std::pair<bool, Vec2> rectangle_in_polygon_near(const std::vector<std::vector<Vec2>>& polys, Vec2 size, Vec2 target);

}  // namespace plyvex
