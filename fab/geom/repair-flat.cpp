// Re-triangulation of a mesh's planar regions through the polygon mesh.
#include "fab/geom/polymesh.h"
#include "fab/geom/repair.h"

namespace plyvex {

namespace {

// Plane tolerance of the regions, relative to the mesh's largest box side.
constexpr double flat_tolerance = 1e-4;

}  // namespace

void simplify_flat_regions(vorn::TriMesh& mesh) {
  vorn::TriMesh rebuilt;
  {
    const polymesh_t regions(mesh, flat_tolerance, false);
    regions.add_to_trimesh(rebuilt, false);
  }
  mesh = rebuilt;
}

}  // namespace plyvex
