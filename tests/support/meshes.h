// Small meshes shared by the tests.
#pragma once

#include <vector>

#include "fab/geom/mesh-utilities.h"
#include "fab/geom/triangle.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex_test {

// The box lo..hi as a closed mesh of twelve triangles, faces outward (or
// inward with inside_out). A box with a zero side encloses no volume.
inline vorn::TriMesh box_mesh(vorn::Vec3 lo, vorn::Vec3 hi, bool inside_out = false) {
  vorn::TriMesh mesh;
  std::vector<vorn::TriMesh::VertexHandle> v;
  for (int i = 0; i < 8; i++)
    v.push_back(mesh.add_vertex(vorn::Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z)));
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    if (inside_out) {
      mesh.add_face(v[q[0]], v[q[2]], v[q[1]]);
      mesh.add_face(v[q[0]], v[q[3]], v[q[2]]);
    } else {
      mesh.add_face(v[q[0]], v[q[1]], v[q[2]]);
      mesh.add_face(v[q[0]], v[q[2]], v[q[3]]);
    }
  }
  return mesh;
}

// The box of the given size about its centre, through the library's own
// cube maker (grey faces).
inline vorn::TriMesh cube(const vorn::Vec3& centre, const vorn::Vec3& size) {
  vorn::TriMesh m;
  plyvex::make_cube(m, centre, size, vorn::OVec<unsigned char, 4>(128, 128, 128, 255));
  return m;
}

inline std::vector<plyvex::triangle_t<3>> mesh_triangles(const vorn::TriMesh& mesh) {
  std::vector<plyvex::triangle_t<3>> out;
  for (auto f : mesh.faces()) {
    auto v = mesh.vertex_handles(f);
    out.emplace_back(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2]));
  }
  return out;
}

}  // namespace plyvex_test
