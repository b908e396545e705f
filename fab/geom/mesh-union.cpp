// Whole-mesh operations built on the ray depth of faces: keeping the
// components of one depth, and the Boolean union of two closed meshes.
#include <unordered_map>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"

namespace plyvex {

vorn::Ref<vorn::TriMesh> extract_depth(const vorn::TriMesh& mesh, int depth) {
  vorn::Ref<vorn::TriMesh> copy = mesh.copy();
  const std::vector<face_list_t> components = get_connected_components(*copy);
  for (const auto& component : components)
    if (measure_volume(*copy, component) < 0) flip_mesh(*copy, component);

  depth_index_t index;
  index_for_depth(*copy, index);
  std::vector<ray_intersection_result_t<3>> hits;
  face_list_t kept;
  for (const auto& component : components) {
    const OpenMesh::FaceHandle f = component.front();
    auto vs = copy->vertex_handles(f);
    const triangle_t<3> tri(copy->point(vs[0]), copy->point(vs[1]), copy->point(vs[2]));
    if (face_depth(tri, *copy, f, index.tree, hits, index.face_to_index, index.index_to_face) == depth)
      kept.insert(kept.end(), component.begin(), component.end());
  }
  return extract_faces(*copy, kept);
}

vorn::Ref<vorn::TriMesh> csg_union(const vorn::TriMesh& a, const vorn::TriMesh& b, int depth) {
  vorn::Ref<vorn::TriMesh> copy = a.copy();
  std::unordered_map<OpenMesh::VertexHandle, OpenMesh::VertexHandle, vorn::Hasher> mapped;
  for (auto f : b.faces()) {
    std::vector<OpenMesh::VertexHandle> corners;
    for (auto h : b.fh_range(f)) {
      const OpenMesh::VertexHandle v = b.to_vertex_handle(h);
      auto it = mapped.find(v);
      if (it == mapped.end()) it = mapped.emplace(v, copy->add_vertex(b.point(v))).first;
      corners.push_back(it->second);
    }
    copy->add_face(corners);
  }
  // The patches are classified even when the two surfaces do not cross: a
  // closed shell lying inside the other solid has a depth other than the
  // kept one and must not survive in the result.
  fix_self_intersections(*copy, depth, true, false);
  return copy;
}

}  // namespace plyvex
