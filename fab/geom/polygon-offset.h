// Offsets of polygons and open polylines. A positive distance moves every
// edge to its right-hand side: outward for counter-clockwise borders and
// clockwise holes, so a negative distance shrinks a region. Overlaps the
// offset creates are returned as they are (clean them with the Booleans).
#pragma once

#include <vector>

#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;

// line_mode false: every vertex moves along its miter vector (same vertex
// count). line_mode true: every edge line moves, lines that vanish or turn
// back are dropped and neighbours intersected (may return fewer points, or
// none). Two surviving neighbours that are parallel (a spike) fail an
// internal check (vorn::assertion_error).
std::vector<Vec2> polygon_offset(const std::vector<Vec2>& poly, double distance, bool line_mode);
// Each polygon in order; empty results dropped.
std::vector<std::vector<Vec2>> polygon_offset(const std::vector<std::vector<Vec2>>& polys, double distance,
                                              bool line_mode);

// Miter offset with every miter vector at most max(clamp, sqrt 2) |distance|
// long.
std::vector<Vec2> clamped_polygon_offset(const std::vector<Vec2>& poly, double distance, double clamp);
std::vector<std::vector<Vec2>> clamped_polygon_offset(const std::vector<std::vector<Vec2>>& polys, double distance,
                                                      double clamp);

// Offset of an open polyline (two points or more), same point count.
std::vector<Vec2> open_polygon_offset(const std::vector<Vec2>& polyline, double distance);

// The supporting line {x : normal . x = dot} of an offset edge.
struct line_t {
  Vec2 normal;
  double dot = 0;
};
// Crossing point of two lines; parallel lines fail an internal check.
Vec2 intersect(const line_t& a, const line_t& b);

}  // namespace plyvex
