// Whole-mesh operations on triangle meshes: the plane cut (in
// fab/geom/mesh-cut.cpp) and the stages of the self-intersection pipeline.
#pragma once

#include "fab/geom/plane.h"
#include "vorn/ref.h"
#include "vorn/trimesh.h"

namespace plyvex {

// ---------------------------------------------------------------- plane cut

// Cuts `mesh` with `plane` and returns, as a new mesh, the part on the side
// opposite the plane's normal (positive signed distance), open along the
// plane. The normal need not be of unit length (a zero or non-finite one is
// taken as (1, 0, 0)). Vertices nearer the plane than `tolerance` times the
// mean edge length are moved onto it; crossing edges are split on the plane,
// so the open border lies exactly in the plane.
// With `symmetric` set, the kept part is completed by its mirror image across
// the plane, sharing the border vertices: a closed input gives a closed
// result whose vertex set is its own mirror image. A mirrored face that
// cannot share a vertex without breaking the mesh's manifold structure gets
// its own copy of that vertex (same position) instead of being left out.
// The input is not changed. OpenMesh's log streams are silenced during the
// mirror step and restored afterwards.
vorn::Ref<vorn::TriMesh> cut(const vorn::TriMesh& mesh, const plane_t& plane, bool symmetric, double tolerance);

// ------------------------------------------- near contacts and separation

// -------------------------- crossings, retriangulation, paths and gluing

// ------------------------- patches, depth, classification and the union

}  // namespace plyvex
