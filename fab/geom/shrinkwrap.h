// Shrinkwrapping: one closed surface in place of a model that local repair
// cannot mend (holes, loose shells, overlapping parts). Both operations
// change the given mesh in place and leave it as it was when they throw.
#pragma once

#include "vorn/trimesh.h"

namespace plyvex {

// Fills every hole, turns inside-out components right way out (printing the
// component count and each flip on standard output) and moves the surface
// along its normals by `offset` in five steps. Throws std::invalid_argument
// for an offset that is not finite.
void fake_shrinkwrap(vorn::TriMesh& mesh, double offset);

// Replaces the mesh by a closed wrap ending about 2.3 h outside it, h =
// max(min_spacing, min(distance / 2, max_spacing)) the grid spacing, that
// bridges holes and gaps narrower than about twice max(distance, 2.3 h).
// relax_result remeshes the wrap at edge length h. Throws
// std::invalid_argument for a mesh without faces, a distance that is not
// finite, a spacing h that is not a positive length, or an h so small
// against the model that the grid would exceed max_shrinkwrap_cells cells
// along an axis.
void shrinkwrap(vorn::TriMesh& mesh, double distance, double min_spacing, double max_spacing, bool relax_result);

// The finest grid shrinkwrap builds: cells along the longest side of the
// grown model's box.
constexpr double max_shrinkwrap_cells = 2000;

}  // namespace plyvex
