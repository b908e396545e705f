// Small closed meshes for tests.
#pragma once

#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex_test {

// A closed, outward-oriented axis-parallel box from lo to hi.
inline vorn::TriMesh box_mesh(vorn::Vec3 lo, vorn::Vec3 hi) {
  vorn::TriMesh mesh;
  std::vector<vorn::TriMesh::VertexHandle> v;
  for (int i = 0; i < 8; i++)
    v.push_back(mesh.add_vertex(vorn::Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z)));
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    mesh.add_face(v[q[0]], v[q[1]], v[q[2]]);
    mesh.add_face(v[q[0]], v[q[2]], v[q[3]]);
  }
  return mesh;
}

}  // namespace plyvex_test
