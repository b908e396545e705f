// Element-by-element comparison of two meshes (links, points, status), and
// seeded closed meshes to compare on: for tests where a quick way of building
// or editing a mesh must leave exactly what the plain way leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fab/base/random.h"
#include "vorn/trimesh.h"

namespace plyvex_test {

// Both meshes hold the same elements with the same links, the same points
// (bit for bit) and the same status; the first difference is reported.
inline ::testing::AssertionResult same_kernel(const vorn::TriMesh& x, const vorn::TriMesh& y) {
  using VH = OpenMesh::VertexHandle;
  using HH = OpenMesh::HalfedgeHandle;
  using FH = OpenMesh::FaceHandle;
  using OpenMesh::EdgeHandle;
  auto fail = [](const std::string& what, size_t i) {
    return ::testing::AssertionFailure() << what << " differs at " << i;
  };
  if (x.n_vertices() != y.n_vertices() || x.n_edges() != y.n_edges() || x.n_faces() != y.n_faces())
    return ::testing::AssertionFailure() << "counts " << x.n_vertices() << "/" << x.n_edges() << "/" << x.n_faces()
                                         << " against " << y.n_vertices() << "/" << y.n_edges() << "/"
                                         << y.n_faces();
  if (x.has_vertex_status() != y.has_vertex_status() || x.has_halfedge_status() != y.has_halfedge_status() ||
      x.has_edge_status() != y.has_edge_status() || x.has_face_status() != y.has_face_status())
    return ::testing::AssertionFailure() << "status kinds differ";
  for (size_t i = 0; i < x.n_vertices(); i++) {
    const VH v{int(i)};
    if (std::memcmp(&x.point(v), &y.point(v), sizeof(vorn::Vec3)) != 0) return fail("point", i);
    if (x.halfedge_handle(v) != y.halfedge_handle(v)) return fail("outgoing halfedge", i);
    if (x.has_vertex_status() && x.status(v).bits() != y.status(v).bits()) return fail("vertex status", i);
  }
  for (size_t i = 0; i < x.n_halfedges(); i++) {
    const HH h{int(i)};
    if (x.to_vertex_handle(h) != y.to_vertex_handle(h)) return fail("halfedge end", i);
    if (x.next_halfedge_handle(h) != y.next_halfedge_handle(h)) return fail("next halfedge", i);
    if (x.prev_halfedge_handle(h) != y.prev_halfedge_handle(h)) return fail("previous halfedge", i);
    if (x.face_handle(h) != y.face_handle(h)) return fail("halfedge face", i);
    if (x.has_halfedge_status() && x.status(h).bits() != y.status(h).bits()) return fail("halfedge status", i);
  }
  for (size_t i = 0; i < x.n_edges(); i++)
    if (x.has_edge_status() && x.status(EdgeHandle(int(i))).bits() != y.status(EdgeHandle(int(i))).bits())
      return fail("edge status", i);
  for (size_t i = 0; i < x.n_faces(); i++) {
    const FH f{int(i)};
    if (x.halfedge_handle(f) != y.halfedge_handle(f)) return fail("face halfedge", i);
    if (x.has_face_status() && x.status(f).bits() != y.status(f).bits()) return fail("face status", i);
  }
  return ::testing::AssertionSuccess();
}

// Corner lists of closed, outward-facing surfaces.
struct Soup {
  std::vector<vorn::Vec3> points;
  std::vector<std::array<int, 3>> faces;
};

// The octahedron split `levels` times, each triangle into four, with the new
// points pushed onto the unit sphere about `centre`.
inline Soup sphere_soup(int levels, const vorn::Vec3& centre = vorn::Vec3(0, 0, 0)) {
  Soup s;
  s.points = {vorn::Vec3(1, 0, 0), vorn::Vec3(-1, 0, 0), vorn::Vec3(0, 1, 0),
              vorn::Vec3(0, -1, 0), vorn::Vec3(0, 0, 1), vorn::Vec3(0, 0, -1)};
  s.faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (int l = 0; l < levels; l++) {
    std::map<std::pair<int, int>, int> middle;
    auto mid = [&](int a, int b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = middle.find(key);
      if (it != middle.end()) return it->second;
      vorn::Vec3 m = s.points[a] + s.points[b];
      s.points.push_back(m / m.magnitude());
      return middle[key] = int(s.points.size()) - 1;
    };
    std::vector<std::array<int, 3>> next;
    for (const auto& f : s.faces) {
      const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
      next.push_back({f[0], ab, ca});
      next.push_back({ab, f[1], bc});
      next.push_back({ca, bc, f[2]});
      next.push_back({ab, bc, ca});
    }
    s.faces.swap(next);
  }
  for (auto& p : s.points) p = p + centre;
  return s;
}

// A torus of n by m quads, each split into two triangles.
inline Soup torus_soup(int n, int m) {
  Soup s;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      const double u = 2 * M_PI * i / n, v = 2 * M_PI * j / m;
      s.points.emplace_back((2 + std::cos(v)) * std::cos(u), (2 + std::cos(v)) * std::sin(u), std::sin(v));
    }
  auto at = [&](int i, int j) { return (i % n) * m + (j % m); };
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      s.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      s.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return s;
}

// The faces in a seeded random order, each starting at a random corner.
inline void shuffle_faces(Soup& s, unsigned seed) {
  plyvex::rng_t gen(seed);
  for (size_t i = s.faces.size(); i > 1; i--) {
    const size_t j = plyvex::random_int<size_t>(gen, 0, i - 1);
    std::swap(s.faces[i - 1], s.faces[j]);
  }
  for (auto& f : s.faces) std::rotate(f.begin(), f.begin() + plyvex::random_int(gen, 0, 2), f.end());
}

// The mesh the faces make, added in order (faces OpenMesh refuses are left
// out, as it leaves them).
inline vorn::TriMesh build(const Soup& s) {
  vorn::TriMesh m;
  std::vector<OpenMesh::VertexHandle> vs;
  for (const auto& p : s.points) vs.push_back(m.add_vertex(p));
  for (const auto& f : s.faces) m.add_face(vs[f[0]], vs[f[1]], vs[f[2]]);
  return m;
}

}  // namespace plyvex_test
