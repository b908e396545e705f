// Boolean operations on polygon sets: union, intersection, difference and the
// even-odd clean-up of self-crossing outlines, all on one engine that cuts
// every loop at its crossings with the others and keeps the pieces bounding
// the region of a chosen winding number.
//
// Inputs follow the polygon conventions: outer borders counter-clockwise,
// holes clockwise, closing edge implicit. Results have the region on the left
// of every loop (outer borders counter-clockwise, holes clockwise), no
// repeated closing point, no empty loop, no zero-width spike or sliver loop,
// and loops in no particular geometric order. Every point is first moved by
// less than 1e-9 of the set's larger extent (a fixed-seed jitter, so equal
// input gives equal output) to pull apart exactly coincident points and edges.
//
// Large sets share the search for crossings among threads (run_state::threads
// of the run in force, all cores by default); the result is the same for any
// number of threads.
//
// Polygons of fewer than three points enclose nothing and are ignored.
// Coordinates that are not finite raise std::runtime_error; a set of zero
// extent gives the empty set; crossings that stay inconsistent after a few
// jitters raise degeneracy_error.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/abb-tree.h"
#include "vorn/vector.h"

namespace plyvex {

// Segment tree over the edges of a polygon set. Per polygon of two points or
// more, in order: its closing edge (last point to first) and then edge j from
// point j-1 to point j; primitive numbers run on across the polygons.
boost::shared_ptr<abb_tree_t<2, 1>> polygon_tree(const std::vector<std::vector<vorn::Vec2>>& polys);

// Outline of the region whose winding number exceeds depth.
std::vector<std::vector<vorn::Vec2>> split_polygons(std::vector<std::vector<vorn::Vec2>> polys, int depth);
// Outline of the even-odd region of the set; depth is not used. Where the
// outline crosses itself it is split into loops that touch at the crossing.
std::vector<std::vector<vorn::Vec2>> split_polygons_parity(std::vector<std::vector<vorn::Vec2>> polys, int depth);

// Points covered at least once.
std::vector<std::vector<vorn::Vec2>> polygon_union(const std::vector<std::vector<vorn::Vec2>>& polys);
std::vector<std::vector<vorn::Vec2>> polygon_union(const std::vector<std::vector<vorn::Vec2>>& a,
                                                   const std::vector<std::vector<vorn::Vec2>>& b);
// Points covered by both; empty at once when either operand is empty.
std::vector<std::vector<vorn::Vec2>> polygon_intersection(const std::vector<std::vector<vorn::Vec2>>& a,
                                                          const std::vector<std::vector<vorn::Vec2>>& b);
// Points of a not covered by b.
std::vector<std::vector<vorn::Vec2>> polygon_difference(const std::vector<std::vector<vorn::Vec2>>& a,
                                                        const std::vector<std::vector<vorn::Vec2>>& b);
// The even-odd region of the set as clean loops.
std::vector<std::vector<vorn::Vec2>> remove_self_intersections(const std::vector<std::vector<vorn::Vec2>>& polys);

}  // namespace plyvex
