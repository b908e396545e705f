// Suggested dowel positions: as few dowels as possible that tie every part
// of a stack of slices to its neighbours. Candidates are drawn at random
// inside each part from a fixed seed (1023), so the answer repeats.
#pragma once

#include <utility>
#include <vector>

#include "fab/base/mat.h"
#include "fab/base/random.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/errors.h"
#include "fab/geom/part.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace slicer {

// Dowel positions, in the slices' plane coordinates, for the stacked slices
// the properties describe (split to the sheet first with
// "split_large_parts"). A slicing or splitting failure appends one "slicing
// error" record and gives no points. Parts too small for a dowel ("part
// <name>too small; skipping") and parts no dowel can reach a neighbour from
// ("missed <name>") are reported on standard output only.
std::vector<Vec2> computeAutoDowelPoints(const abb_tree_t<3, 2>& tree, const prop_manager& props, mat_t<3> frame,
                                         std::vector<error_p>& errors);

// The same for 3D slices (slice3d); a slicing failure appends one "3D
// slicing error" record and gives no points.
std::vector<Vec2> computeAutoDowelPointsFor3DSlices(const abb_tree_t<3, 2>& tree, const vorn::TriMesh& mesh,
                                                    const prop_manager& props, mat_t<3> frame,
                                                    std::vector<error_p>& errors);

// Constrained Delaunay triangles of a polygon set (counter-clockwise outer
// borders, clockwise holes) after jittering every corner by up to 1e-6 of
// the set's larger extent (two draws of gen per corner): the points (the
// jittered corners, then any crossing points the triangulation added) and
// the triangles as index triples into them. Throws std::invalid_argument for
// a polygon of fewer than 3 corners or a set without extent.
std::pair<std::vector<Vec2>, std::vector<vorn::Vec3i>> triangulate(const std::vector<std::vector<Vec2>>& polygons,
                                                                   rng_t& gen);

}  // namespace slicer
}  // namespace plyvex
