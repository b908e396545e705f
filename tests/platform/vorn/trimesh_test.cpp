#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "mesh_fixtures.h"
#include "vorn/rotation.h"
#include "vorn/trimesh.h"

using namespace vorn;
using vorn::test::add_box;
using vorn::test::hole_count;
using vorn::test::is_closed_manifold;
using vorn::test::live_faces;
using vorn::test::unit_cube;

namespace {
constexpr double tol = 1e-12;
}

TEST(TriMesh, PointsAreVec3) {
  TriMesh m;
  auto v = m.add_vertex(Vec3(1, 2, 3));
  static_assert(std::is_same_v<TriMesh::Point, Vec3>);
  Vec3& p = m.point(v);
  p.z = 5;
  EXPECT_EQ(m.point(v), Vec3(1, 2, 5));
}

TEST(TriMesh, UnitCubeMeasures) {
  TriMesh m = unit_cube();
  EXPECT_NEAR(m.area(), 6, tol);
  EXPECT_NEAR(m.volume(), 1, tol);
  Vec3 c = m.centroid();
  EXPECT_NEAR(c.x, 0.5, tol);
  EXPECT_NEAR(c.y, 0.5, tol);
  EXPECT_NEAR(c.z, 0.5, tol);
  EXPECT_EQ(m.bounding_box(), Box<Vec3>(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  // 12 sides of length 1 and 6 diagonals of length sqrt 2.
  EXPECT_NEAR(m.mean_edge_length(), (12 + 6 * std::sqrt(2.0)) / 18, tol);
  for (auto f : m.faces()) EXPECT_NEAR(m.area(f), 0.5, tol);
  EXPECT_FALSE(m.has_boundary());
}

TEST(TriMesh, CopyIsIndependentAndCounted) {
  Ref<TriMesh> a = new_<TriMesh>();
  add_box(*a, Vec3(0, 0, 0), Vec3(1, 1, 1));
  a->request_vertex_colors();
  a->set_color(TriMesh::VertexHandle(0), OVec<unsigned char, 4>(1, 2, 3, 4));
  Ref<TriMesh> b = a->copy();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(b.use_count(), 1);
  b->point(TriMesh::VertexHandle(0)) = Vec3(-1, -1, -1);
  b->set_color(TriMesh::VertexHandle(0), OVec<unsigned char, 4>(9, 9, 9, 9));
  b->add_vertex(Vec3(5, 5, 5));
  EXPECT_EQ(a->point(TriMesh::VertexHandle(0)), Vec3(0, 0, 0));
  EXPECT_EQ(a->color(TriMesh::VertexHandle(0)), (OVec<unsigned char, 4>(1, 2, 3, 4)));
  EXPECT_EQ(a->n_vertices(), 8u);
  EXPECT_EQ(b->n_vertices(), 9u);
  EXPECT_NE(b->volume(), a->volume());
}
