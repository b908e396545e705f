// Mirroring a symmetric model: the half kept by the symmetry cut is copied
// into a whole mesh together with its reflection (the two halves share the
// vertices on the plane), and the panels of the half are carried onto both
// halves, each second-half panel the exact mirror image of its partner.
#pragma once

#include <unordered_map>

#include "fab/geom/plane.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

// Correspondence half mesh -> whole mesh: entry 0 of each pair is the copy in
// the first half, entry 1 the reflected copy (the copy again for a vertex on
// the plane). Holds both meshes alive.
class mirror_map_t {
 public:
  using vertex_pair_t = vorn::Vector<OpenMesh::VertexHandle, 2>;
  using face_pair_t = vorn::Vector<OpenMesh::FaceHandle, 2>;
  using edge_pair_t = vorn::Vector<OpenMesh::EdgeHandle, 2>;

  // Internal checks "it != vertex_map.end()" / "it != face_map.end()".
  vertex_pair_t operator()(OpenMesh::VertexHandle v) const;
  face_pair_t operator()(OpenMesh::FaceHandle f) const;
  // Entry k: the whole mesh's edge joining entry k of both ends (-1 when none).
  edge_pair_t operator()(OpenMesh::EdgeHandle e) const;

  std::unordered_map<OpenMesh::VertexHandle, vertex_pair_t> vertex_map;
  std::unordered_map<OpenMesh::FaceHandle, face_pair_t> face_map;
  vorn::Ptr<const vorn::TriMesh> source;
  vorn::Ptr<vorn::TriMesh> mirrored;
};

// The whole model from its half: each vertex copied, and reflected across
// the plane (unit normal) unless within tolerance x the half's largest
// extent of it; each face copied, then reflected with reversed orientation.
// Throws std::runtime_error "mesh_t mirror: a triangle lies entirely on the
// symmetry plane".
// The half is taken as a counted mesh because the map keeps it alive.
vorn::Ref<vorn::TriMesh> mirror(vorn::Ptr<const vorn::TriMesh> half, plane_t plane, mirror_map_t& map,
                                 double tolerance);

}  // namespace plyvex
