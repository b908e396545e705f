// The outline (silhouette) of a closed triangle mesh seen along the normal of
// a plane, as polygons in a frame of that plane.
#pragma once

#include <vector>

#include "fab/geom/mesh-intersections.h"  // nonclosed_error
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

// The outline of the mesh seen from the side N points to, on the plane
// through o with normal N: a point p maps to (a.(p' - o), b.(p' - o)), p' its
// projection onto the plane, b = V/|V| and a = (V x N)/|V x N| ((1, 0, 0)
// for a zero vector). Outer loops come counter-clockwise; inner silhouette
// loops are filled in. Throws nonclosed_error "cannot compute outline of
// non-closed mesh" for an edge with a face on one side only, and
// std::runtime_error when the outline edges do not link into loops.
std::vector<std::vector<vorn::Vec2>> get_projected_outline(const vorn::TriMesh& mesh, const vorn::Vec3& o,
                                                           const vorn::Vec3& N, const vorn::Vec3& V);

}  // namespace plyvex
