// Linking of loose segments (plane sections, Boolean edges) into polygons by
// matching nearby end points. Loops are closed implicitly: the first point
// is not repeated at the end.
#pragma once

#include <vector>

#include "fab/geom/abb-tree.h"
#include "fab/geom/plane.h"
#include "fab/geom/segment.h"
#include "vorn/vector.h"

namespace plyvex {

// Closed loops from unordered segments of mixed direction (d = 2, 3).
// Segments of length 1e-5 or less are dropped. Each loop starts at p0 of its
// lowest-numbered segment and runs in that segment's direction; loops come
// in the order of their lowest-numbered segments. Throws std::runtime_error
// when an end point finds no partner within the extent of the input.
template <int d>
std::vector<std::vector<vorn::Vector<double, d>>> lines_to_polygons(const std::vector<segment_t<d>>& segments);

// The section of a triangle tree by each plane, linked into closed loops:
// out[i] is lines_to_polygons<3> of tree.intersect_plane(planes[i]). The
// planes are cut side by side on worker_threads() threads
// (fab/geom/run-state.h); the result is the same whatever their number.
// Throws what the first failing plane, in order, throws.
std::vector<std::vector<std::vector<vorn::Vec3>>> section_loops(const abb_tree_t<3, 2>& tree,
                                                                const std::vector<plane_t>& planes);

// Open chains (and closed loops) from unordered segments (d = 2, 3): end
// points within tolerance x the largest extent are matched; unmatched ones
// end chains. A closed loop repeats (a point near) its first point at the
// end. Never fails.
template <int d>
std::vector<std::vector<vorn::Vector<double, d>>> lines_to_open_polygons(const std::vector<segment_t<d>>& segments,
                                                                         double tolerance);

// Closed loops of directed 2D segments, each linked to a segment starting at
// its end; where several could follow, the sharpest right turn wins. Loops
// list the start points of their segments in their own direction. Writes a
// diagnostic to standard error and throws std::runtime_error when a segment
// finds no successor.
std::vector<std::vector<vorn::Vec2>> lines_to_polygons_parity(const std::vector<segment_t<2>>& segments,
                                                              double tolerance);

}  // namespace plyvex
