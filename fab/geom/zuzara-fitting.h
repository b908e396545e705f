// Small shapes and fitting tests shared by the slicer's finishing steps:
// how far a label or connector may grow in front of a point, rectangles,
// circular arcs, and cut-outs with dogbone reliefs so that a round cutter
// can clear inner corners. All in 2D part coordinates (inches).
#pragma once

#include <vector>

#include "fab/geom/abb-tree.h"
#include "fab/geom/box.h"
#include "fab/geom/part.h"
#include "vorn/vector.h"

namespace plyvex {
namespace zuzara {

// Largest s <= max_scale such that the half box in front of origin, s *
// half_size.x long along the unit vector axis and s * half_size.y wide to
// each side, meets no edge of the tree (a polygon tree of a part). Edges
// wholly behind the origin do not count. max_scale when no edge is near.
double half_box_scale(const abb_tree_t<2>& tree, Vec2 origin, Vec2 axis, Vec2 half_size, double max_scale);
// The same, also keeping clear of the obstacle boxes; axis must be one of
// (+-1, 0), (0, +-1) (internal check).
double half_box_scale(const abb_tree_t<2>& tree, const std::vector<box_t<2>>& obstacles, Vec2 origin, Vec2 axis,
                      Vec2 half_size, double max_scale);

// The rectangle centre +- half_size, counter-clockwise from the lower left.
std::vector<Vec2> make_rect(Vec2 centre, Vec2 half_size);

// The first part whose polygons contain the point (even-odd over all its
// polygons). Throws std::runtime_error "part_containing: no part found".
part_p part_containing(const std::vector<part_p>& parts, Vec2 point);

// Appends centre + radius_offset and n more points, each turned by angle / n
// (radians, counter-clockwise positive) about the centre; n <= 0 appends the
// first point only.
void push_back_arc(const Vec2& centre, const Vec2& radius_offset, int n, double angle, std::vector<Vec2>& out);

// Appends the closed path with every right-turning corner replaced by a
// dogbone: a nine-point clockwise arc of radius `size` reaching through the
// corner. A size within 1e-6 of 0, or an empty path, appends nothing.
void AddBonesToPath(const std::vector<Vec2>& path, std::vector<Vec2>& out, double size);

// Appends a width x height clockwise rectangle about centre, its four
// corners with dogbones of radius size unless size is within 1e-6 of 0.
void push_back_slot(const Vec2& centre, double width, double height, double size, std::vector<Vec2>& out);

}  // namespace zuzara

// The slicer's steps name them from their own namespace too.
namespace slicer {
using zuzara::AddBonesToPath;
using zuzara::half_box_scale;
using zuzara::make_rect;
using zuzara::part_containing;
using zuzara::push_back_arc;
using zuzara::push_back_slot;
}  // namespace slicer
}  // namespace plyvex
