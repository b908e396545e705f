// The mesh's own collapse-legality test against OpenMesh's compiled one:
// the same answer and the same tagged bits, for every halfedge, on meshes
// with boundaries, holes, tiny closed solids and deleted elements left by
// earlier collapses.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mesh_fixtures.h"
#include "vorn/trimesh.h"

using namespace vorn;

namespace {

// An n x n grid of quads split along a random diagonal, heights jittered.
TriMesh random_grid(int n, std::mt19937& rng) {
  TriMesh m;
  std::vector<TriMesh::VertexHandle> v;
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) v.push_back(m.add_vertex(Vec3(i, j, double(rng() % 1000) / 1000.0)));
  auto at = [&](int i, int j) { return v[size_t(j * (n + 1) + i)]; };
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      if (rng() & 1) {
        m.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
        m.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
      } else {
        m.add_face(at(i, j), at(i + 1, j), at(i, j + 1));
        m.add_face(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
      }
    }
  return m;
}

void request_status(TriMesh& m) {
  m.request_vertex_status();
  m.request_edge_status();
  m.request_face_status();
}

// Compares both tests on every halfedge, each starting from the same random
// tagged bits; counts the legal halfedges into *legal when given.
void compare_all(TriMesh& m, std::mt19937& rng, int* legal = nullptr) {
  for (int k = 0; k < int(m.n_halfedges()); k++) {
    const TriMesh::HalfedgeHandle h(k);
    std::vector<bool> start(m.n_vertices());
    for (size_t i = 0; i < start.size(); i++) start[i] = rng() & 1;
    auto set_tags = [&] {
      for (size_t i = 0; i < start.size(); i++) m.status(TriMesh::VertexHandle(int(i))).set_tagged(start[i]);
    };
    auto tags = [&] {
      std::vector<bool> t(m.n_vertices());
      for (size_t i = 0; i < t.size(); i++) t[i] = m.status(TriMesh::VertexHandle(int(i))).tagged();
      return t;
    };
    set_tags();
    const bool reference = m.TriMesh::Base::is_collapse_ok(h);
    const std::vector<bool> reference_tags = tags();
    set_tags();
    const bool ours = m.is_collapse_ok(h);
    ASSERT_EQ(ours, reference) << "halfedge " << k;
    ASSERT_EQ(tags(), reference_tags) << "halfedge " << k;
    if (legal) *legal += ours;
  }
}

// Collapses random legal halfedges (elements stay, marked deleted) and
// compares after each collapse.
void collapse_and_compare(TriMesh& m, int collapses, std::mt19937& rng, bool expect_both = false) {
  request_status(m);
  int legal = 0;
  compare_all(m, rng, &legal);
  if (expect_both) {  // the fixture offers both answers
    EXPECT_GT(legal, 0);
    EXPECT_LT(legal, int(m.n_halfedges()));
  }
  if (::testing::Test::HasFatalFailure()) return;
  for (int c = 0; c < collapses; c++) {
    bool done = false;
    for (int tries = 0; tries < 1000 && !done; tries++) {
      const TriMesh::HalfedgeHandle h(int(rng() % m.n_halfedges()));
      if (m.TriMesh::Base::is_collapse_ok(h)) {
        m.collapse(h);
        done = true;
      }
    }
    if (!done) break;
    compare_all(m, rng);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace

TEST(TriMeshCollapseCheck, MatchesOpenMeshOnRandomGridsWhileCollapsing) {
  for (uint32_t seed : {1u, 7u, 42u, 2024u}) {
    std::mt19937 rng(seed);
    TriMesh m = random_grid(3 + int(seed % 5), rng);
    collapse_and_compare(m, 40, rng, true);
    ASSERT_FALSE(HasFatalFailure()) << "seed " << seed;
  }
}

TEST(TriMeshCollapseCheck, MatchesOpenMeshWithHolesStripsAndSmallSolids) {
  std::mt19937 rng(99);
  // A grid with faces cut out: holes and pinched boundaries.
  TriMesh holed = random_grid(6, rng);
  request_status(holed);
  for (int k = 0; k < 12; k++) holed.delete_face(TriMesh::FaceHandle(int(rng() % holed.n_faces())), true);
  collapse_and_compare(holed, 30, rng, true);
  ASSERT_FALSE(HasFatalFailure());
  // One row of triangles: every edge touches the boundary.
  TriMesh strip = random_grid(1, rng);
  for (int i = 0; i < 4; i++) strip.add_mesh(random_grid(1, rng));
  collapse_and_compare(strip, 10, rng);
  ASSERT_FALSE(HasFatalFailure());
  // Small closed solids: a tetrahedron and a cube.
  TriMesh tet = test::tetrahedron();
  collapse_and_compare(tet, 2, rng);
  ASSERT_FALSE(HasFatalFailure());
  TriMesh cube = test::unit_cube();
  collapse_and_compare(cube, 8, rng);
  ASSERT_FALSE(HasFatalFailure());
  TriMesh open_cube = test::unit_cube(true);
  collapse_and_compare(open_cube, 8, rng);
}
