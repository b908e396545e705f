// The plane of a model's mirror symmetry, found by aligning the mesh with its
// own mirror image (iterative closest points): a trial plane off by an angle
// a gives a mirror image turned by 2a, off by a distance d one shifted by 2d,
// so half of the alignment corrects the plane.
#pragma once

#include "fab/geom/plane.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

// Searches from twenty start rotations for the plane whose mirror image fits
// the mesh best; returns it with a unit normal. Prints the best and the
// final alignment error on standard output. Throws std::invalid_argument for
// a mesh without faces of some area.
plane_t find_global_symmetry_plane(const vorn::TriMesh& mesh);

// Refines the plane through the mesh's centroid with the given normal ((1, 0,
// 0) for a zero one); returns it with a unit normal. Throws
// std::invalid_argument for a mesh without faces of some area or a normal
// that is not finite.
plane_t snap_global_symmetry_plane(const vorn::TriMesh& mesh, const vorn::Vec3& normal);

}  // namespace plyvex
