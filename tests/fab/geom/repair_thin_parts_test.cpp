/*
 * Checks that eat_thin_parts removes a fin far thinner than the bounds it is given and does not
 * touch a sphere that has no thin parts. The helpers are also tried directly, on an edge they have
 * to refuse and on an octahedron where a collapse is possible. The fin is built by hand as one
 * closed surface together with its cube.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "support/meshes.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;

using plyvex_test::closed_manifold;

// The unit cube about the origin with a fin of thickness 2w standing on its
// top face: 0.6 long in x, reaching from z = 0.5 up to z = 1.
TriMesh cube_with_fin(double w) {
  TriMesh m;
  std::vector<VH> c;
  // The bits of i choose the signs of x, y and z in turn: corner 5, binary 101, is (0.5, -0.5,
  // 0.5).
  for (int i = 0; i < 8; i++) c.push_back(m.add_vertex(Vec3(i & 1 ? 0.5 : -0.5, i & 2 ? 0.5 : -0.5, i & 4 ? 0.5 : -0.5)));
  auto quad = [&](VH a, VH b, VH d, VH e) {
    m.add_face(a, b, d);
    m.add_face(a, d, e);
  };
  // Five sides, each counterclockwise from outside; the top is missing because it needs an opening
  // for the fin's foot. With 4 quads around the foot and 5 for the fin that makes 14 quads, or 28
  // triangles.
  const int sides[5][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : sides) quad(c[q[0]], c[q[1]], c[q[2]], c[q[3]]);
  const VH b0 = m.add_vertex(Vec3(-0.3, -w, 0.5)), b1 = m.add_vertex(Vec3(0.3, -w, 0.5));
  const VH b2 = m.add_vertex(Vec3(0.3, w, 0.5)), b3 = m.add_vertex(Vec3(-0.3, w, 0.5));
  const VH t0 = m.add_vertex(Vec3(-0.3, -w, 1)), t1 = m.add_vertex(Vec3(0.3, -w, 1));
  const VH t2 = m.add_vertex(Vec3(0.3, w, 1)), t3 = m.add_vertex(Vec3(-0.3, w, 1));
  // The top face around the fin's foot, then the fin.
  quad(c[4], c[5], b1, b0);
  quad(c[5], c[7], b2, b1);
  quad(c[7], c[6], b3, b2);
  quad(c[6], c[4], b0, b3);
  quad(b0, b1, t1, t0);
  quad(b2, b3, t3, t2);
  quad(b1, b2, t2, t1);
  quad(b3, b0, t0, t3);
  quad(t0, t1, t2, t3);
  return m;
}

TEST(EatThinParts, RemovesAThinFin) {
  TriMesh mesh = cube_with_fin(1e-7);
  ASSERT_TRUE(closed_manifold(mesh));
  ASSERT_EQ(mesh.n_faces(), 28u);
  const int edits = eat_thin_parts(mesh, 1e-4, 1e-5, 1e-5);
  EXPECT_GT(edits, 0);
  EXPECT_TRUE(closed_manifold(mesh));
  // The fin holds only 0.6 * 2e-7 * 0.5 = 6e-8, less than the tolerance, so this shows that the
  // cube survived. The height check below shows that the fin is gone.
  EXPECT_NEAR(mesh.volume(), 1.0, 1e-6);
  double top = -1;
  for (auto v : mesh.vertices()) top = std::max(top, mesh.point(v).z);
  EXPECT_NEAR(top, 0.5, 1e-6);
}

TEST(EatThinParts, LeavesAMeshWithoutThinPartsAlone) {
  TriMesh mesh;
  plyvex_test::add_sphere(mesh, 2, Vec3(0, 0, 0), 1.0);
  const TriMesh before = mesh;
  EXPECT_EQ(eat_thin_parts(mesh, 1e-4, 1e-5, 1e-5), 0);
  ASSERT_EQ(mesh.n_vertices(), before.n_vertices());
  ASSERT_EQ(mesh.n_faces(), before.n_faces());
  for (auto v : mesh.vertices()) EXPECT_EQ(mesh.point(v), before.point(v));
}

TEST(EatThinParts, HelpersReportATopologyTheyCannotEdit) {
  TriMesh mesh = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  mesh.request_face_status();
  mesh.request_edge_status();
  mesh.request_vertex_status();
  mesh.delete_face(OpenMesh::FaceHandle(0), false);
  OpenMesh::EdgeHandle boundary;
  // Nothing has been collected yet, but this range skips deleted edges, so the edge found is a
  // live one on the rim of the removed face.
  for (auto e : mesh.edges())
    if (mesh.is_boundary(e)) boundary = e;
  ASSERT_TRUE(boundary.is_valid());
  EXPECT_EQ(is_flat(mesh, boundary, 1, 1), 0);
  EXPECT_THROW(remove_uncollapsible_edge(mesh, boundary), vorn::assertion_error);
}

TEST(EatThinParts, QuadCollapseTriesTheShortestFirstAndThenOnlyShortOnes) {
  // An octahedron: every collapse is allowed, so the shortest side goes even
  // when it is longer than the bound.
  TriMesh mesh;
  plyvex_test::add_sphere(mesh, 0, Vec3(0, 0, 0), 1.0);
  mesh.request_vertex_status();
  mesh.request_edge_status();
  mesh.request_face_status();
  // These sides now measure sqrt(1 + 0.04), about 1.02, against sqrt(2) for the others, and are
  // still far above the bound of 1e-3.
  mesh.set_point(VH(4), Vec3(0, 0, 0.2));  // shortens the sides to the top vertex
  const OpenMesh::EdgeHandle e = mesh.edge_handle(VH(0), VH(2));
  const VH kept = collapse_shortest_edge_in_quad(mesh, e, 1e-3);
  ASSERT_TRUE(kept.is_valid());
  EXPECT_TRUE(kept == VH(4) || mesh.status(VH(4)).deleted());
  // n_faces still counts deleted faces until garbage collection, so they are subtracted: a
  // collapse takes two of the octahedron's 8 and leaves 6.
  EXPECT_EQ(mesh.n_faces() - [&] {
    size_t n = 0;
    for (auto f : mesh.all_faces()) n += mesh.status(f).deleted();
    return n;
  }(), 6u);
}

}  // namespace
}  // namespace plyvex
