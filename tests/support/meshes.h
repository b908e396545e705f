// Small meshes shared by the tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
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

// Splits every triangle of a mesh on the unit sphere in four, `levels`
// times, the new vertices (shared between neighbouring faces) pushed out to
// the sphere.
inline void split_on_unit_sphere(std::vector<vorn::Vec3>& points, std::vector<std::array<int, 3>>& faces,
                                 int levels) {
  for (int l = 0; l < levels; l++) {
    std::map<std::pair<int, int>, int> middle;
    auto mid = [&](int a, int b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      const auto it = middle.find(key);
      if (it != middle.end()) return it->second;
      points.push_back((points[std::size_t(a)] + points[std::size_t(b)]).normalized());
      return middle[key] = int(points.size()) - 1;
    };
    std::vector<std::array<int, 3>> next;
    for (const auto& f : faces) {
      const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
      next.push_back({f[0], ab, ca});
      next.push_back({ab, f[1], bc});
      next.push_back({ca, bc, f[2]});
      next.push_back({ab, bc, ca});
    }
    faces.swap(next);
  }
}

// Adds a closed sphere of radius r about c: an octahedron whose faces are
// split in four `levels` times, the new vertices pushed out to the sphere.
// Returns the index of its first vertex.
inline int add_sphere(vorn::TriMesh& mesh, int levels, const vorn::Vec3& c, double r) {
  std::vector<vorn::Vec3> points = {vorn::Vec3(1, 0, 0),  vorn::Vec3(-1, 0, 0), vorn::Vec3(0, 1, 0),
                              vorn::Vec3(0, -1, 0), vorn::Vec3(0, 0, 1),  vorn::Vec3(0, 0, -1)};
  std::vector<std::array<int, 3>> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                           {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  split_on_unit_sphere(points, faces, levels);
  const int first = int(mesh.n_vertices());
  for (const vorn::Vec3& p : points) mesh.add_vertex(c + r * p);
  for (const auto& f : faces)
    mesh.add_face(OpenMesh::VertexHandle(first + f[0]), OpenMesh::VertexHandle(first + f[1]),
                  OpenMesh::VertexHandle(first + f[2]));
  return first;
}

// A closed prism of n sides about the z axis (corners at radius r, the first
// on the x axis), from z = 0 to z = h; its caps are fans about their
// centres; faces outward.
inline vorn::TriMesh prism_mesh(int n, double r, double h) {
  vorn::TriMesh mesh;
  std::vector<OpenMesh::VertexHandle> bottom, top;
  for (int i = 0; i < n; i++) {
    const double a = 2 * M_PI * i / n;
    bottom.push_back(mesh.add_vertex(vorn::Vec3(r * std::cos(a), r * std::sin(a), 0)));
    top.push_back(mesh.add_vertex(vorn::Vec3(r * std::cos(a), r * std::sin(a), h)));
  }
  const auto cb = mesh.add_vertex(vorn::Vec3(0, 0, 0)), ct = mesh.add_vertex(vorn::Vec3(0, 0, h));
  for (int i = 0; i < n; i++) {
    const int j = (i + 1) % n;
    mesh.add_face(bottom[i], bottom[j], top[j]);
    mesh.add_face(bottom[i], top[j], top[i]);
    mesh.add_face(ct, top[i], top[j]);
    mesh.add_face(cb, bottom[j], bottom[i]);
  }
  return mesh;
}

// A closed torus about the z axis, tube radius b at distance a from the
// axis, of n x m quads split in two; faces outward.
inline vorn::TriMesh torus_mesh(double a, double b, int n, int m) {
  vorn::TriMesh mesh;
  std::vector<OpenMesh::VertexHandle> v;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      const double u = 2 * M_PI * i / n, w = 2 * M_PI * j / m;
      v.push_back(mesh.add_vertex(vorn::Vec3((a + b * std::cos(w)) * std::cos(u),
                                             (a + b * std::cos(w)) * std::sin(u), b * std::sin(w))));
    }
  auto at = [&](int i, int j) { return v[size_t(((i + n) % n) * m + (j + m) % m)]; };
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      mesh.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      mesh.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return mesh;
}

// Independent inside test: crossings of a fixed skew ray with every
// triangle (Moller-Trumbore), by parity.
inline bool brute_inside(const std::vector<plyvex::triangle_t<3>>& tris, const vorn::Vec3& p) {
  const vorn::Vec3 d(0.3141, 0.2718, 0.9127);
  int crossings = 0;
  for (const plyvex::triangle_t<3>& t : tris) {
    const vorn::Vec3 e1 = t.p1 - t.p0, e2 = t.p2 - t.p0, q = vorn::cross(d, e2);
    const double det = vorn::dot(e1, q);
    if (std::abs(det) < 1e-15) continue;
    const vorn::Vec3 s = p - t.p0;
    const double u = vorn::dot(s, q) / det;
    const vorn::Vec3 w = vorn::cross(s, e1);
    const double v = vorn::dot(d, w) / det, tt = vorn::dot(e2, w) / det;
    if (u >= 0 && v >= 0 && u + v <= 1 && tt > 0) crossings++;
  }
  return crossings % 2 == 1;
}

// Edges with a face on one side only: 0 for a closed mesh.
inline int boundary_edge_count(const vorn::TriMesh& mesh) {
  int n = 0;
  for (auto e : mesh.edges())
    if (mesh.is_boundary(e)) n++;
  return n;
}

// Whether the mesh has faces, no boundary and no pinched vertex.
inline bool closed_manifold(const vorn::TriMesh& m) {
  if (m.n_faces() == 0 || m.has_boundary()) return false;
  for (auto v : m.vertices())
    if (!m.is_manifold(v)) return false;
  return true;
}

}  // namespace plyvex_test
