// The mesh's point type must serve OpenMesh's own algorithms unchanged.
#include <gtest/gtest.h>

#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModNormalFlippingT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>
#include <OpenMesh/Tools/Subdivider/Uniform/LoopT.hh>

#include "mesh_fixtures.h"
#include "vorn/trimesh.h"

using namespace vorn;

TEST(OpenMeshTools, NormalsComeOutUnitAndOutward) {
  TriMesh m = vorn::test::unit_cube();
  m.request_face_normals();
  m.request_vertex_normals();
  m.update_normals();
  const Vec3 centre(0.5, 0.5, 0.5);
  for (auto f : m.faces()) {
    // The stored normal must match both the mesh's own triangle normal and OpenMesh's formula,
    // which also fixes its sign.
    EXPECT_NEAR((m.normal(f) - m.triangle(f).normal()).magnitude(), 0, 1e-12);
    EXPECT_NEAR((m.normal(f) - m.calc_face_normal(f)).magnitude(), 0, 1e-12);
  }
  for (auto v : m.vertices()) {
    EXPECT_NEAR(m.normal(v).magnitude(), 1, 1e-12);
    // The cube is convex, so an outward vertex normal has a positive component along the ray from
    // the centre to that vertex.
    EXPECT_GT(dot(m.normal(v), m.point(v) - centre), 0);
  }
  // OpenMesh's own dihedral angle agrees with ours on convex edges.
  for (auto e : m.edges()) EXPECT_NEAR(m.calc_dihedral_angle(e), m.dihedral_angle(e), 1e-12);
}

TEST(OpenMeshTools, SubdivisionAndDecimationKeepTheSurfaceClosed) {
  TriMesh m = vorn::test::tetrahedron();
  OpenMesh::Subdivider::Uniform::LoopT<TriMesh> loop;
  loop.attach(m);
  loop(2);
  loop.detach();
  // Each Loop step splits a triangle into four: 4 faces become 16, then 64.
  ASSERT_EQ(m.n_faces(), 64u);
  const double before = m.volume();
  EXPECT_GT(before, 0);

  // The normal flipping module reads stored face normals, so they must exist and be current before
  // the decimater is initialized.
  m.request_face_normals();
  m.update_face_normals();
  OpenMesh::Decimater::DecimaterT<TriMesh> decimater(m);
  OpenMesh::Decimater::ModQuadricT<TriMesh>::Handle quadric;
  OpenMesh::Decimater::ModNormalFlippingT<TriMesh>::Handle flipping;
  // The quadric module ranks the collapses by error; the flipping module only vetoes those that
  // turn a face normal by more than the limit set below.
  decimater.add(quadric);
  decimater.add(flipping);
  decimater.module(flipping).set_max_normal_deviation(60.0f);
  ASSERT_TRUE(decimater.initialize());
  EXPECT_GT(decimater.decimate_to(10), 0u);
  m.release_face_normals();
  // Collapsed elements are only marked deleted and still count in n_faces() until they are
  // collected here.
  m.garbage_collection();
  EXPECT_LT(m.n_faces(), 64u);
  EXPECT_TRUE(vorn::test::is_closed_manifold(m));
  EXPECT_GT(m.volume(), 0);
  EXPECT_LT(m.volume(), before * 1.5);
}
