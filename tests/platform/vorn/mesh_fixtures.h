// Small meshes for the core-library tests.
#pragma once

#include <array>
#include <vector>

#include "vorn/trimesh.h"

namespace vorn::test {

// Axis-aligned box [lo, hi] as 8 vertices and 12 outward-facing triangles.
// With `open_top` the two triangles of the z = hi side are left out.
inline void add_box(TriMesh& m, const Vec3& lo, const Vec3& hi, bool open_top = false) {
  std::array<TriMesh::VertexHandle, 8> v;
  for (int i = 0; i < 8; i++)
    v[i] = m.add_vertex(Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
  const int faces[12][3] = {{0, 2, 1}, {1, 2, 3},   // z = lo
                            {4, 5, 6}, {5, 7, 6},   // z = hi
                            {0, 1, 4}, {1, 5, 4},   // y = lo
                            {2, 6, 3}, {3, 6, 7},   // y = hi
                            {0, 4, 2}, {2, 4, 6},   // x = lo
                            {1, 3, 5}, {3, 7, 5}};  // x = hi
  for (int f = 0; f < 12; f++) {
    if (open_top && (f == 2 || f == 3)) continue;
    m.add_face(v[faces[f][0]], v[faces[f][1]], v[faces[f][2]]);
  }
}

inline TriMesh unit_cube(bool open_top = false) {
  TriMesh m;
  add_box(m, Vec3(0, 0, 0), Vec3(1, 1, 1), open_top);
  return m;
}

// Regular tetrahedron-like closed mesh of 4 vertices, outward facing.
inline TriMesh tetrahedron(const Vec3& o = Vec3()) {
  TriMesh m;
  auto a = m.add_vertex(o + Vec3(0, 0, 0)), b = m.add_vertex(o + Vec3(1, 0, 0)), c = m.add_vertex(o + Vec3(0, 1, 0)),
       d = m.add_vertex(o + Vec3(0, 0, 1));
  m.add_face(a, c, b);
  m.add_face(a, b, d);
  m.add_face(b, c, d);
  m.add_face(c, a, d);
  return m;
}

inline int live_faces(const TriMesh& m) {
  int n = 0;
  for (auto f : m.faces()) (void)f, n++;
  return n;
}

// Number of boundary loops, each counted once.
inline int hole_count(const TriMesh& m) {
  std::vector<char> seen(m.n_halfedges(), 0);
  int n = 0;
  for (auto h : m.halfedges()) {
    if (m.has_edge_status() && m.status(m.edge_handle(h)).deleted()) continue;
    if (seen[size_t(h.idx())] || !m.is_boundary(h)) continue;
    for (auto g : m.boundary_loop(h)) seen[size_t(g.idx())] = 1;
    n++;
  }
  return n;
}

// The links agree with each other, and circulating around every vertex
// meets exactly the halfedges that leave it (a broken boundary link at a
// non-manifold vertex hides part of its fan from the circulators).
inline bool links_consistent(const TriMesh& m) {
  std::vector<int> leaving(m.n_vertices(), 0);
  for (auto h : m.halfedges()) {
    if (m.has_edge_status() && m.status(m.edge_handle(h)).deleted()) continue;
    if (m.next_halfedge_handle(m.prev_halfedge_handle(h)) != h) return false;
    if (m.to_vertex_handle(h) != m.from_vertex_handle(m.next_halfedge_handle(h))) return false;
    if (m.face_handle(h) != m.face_handle(m.next_halfedge_handle(h))) return false;
    leaving[size_t(m.from_vertex_handle(h).idx())]++;
  }
  for (auto v : m.vertices()) {
    int n = 0;
    for (auto it = m.cvoh_iter(v); it.is_valid() && n <= leaving[size_t(v.idx())]; ++it) n++;
    if (n != leaving[size_t(v.idx())]) return false;
  }
  return true;
}

// Every edge has two faces, every vertex one fan.
inline bool is_closed_manifold(const TriMesh& m) {
  if (m.has_boundary() || !links_consistent(m)) return false;
  for (auto v : m.vertices())
    if (!m.is_manifold(v)) return false;
  return true;
}

}  // namespace vorn::test
