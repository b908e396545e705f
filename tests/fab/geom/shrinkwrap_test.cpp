// Shrinkwrap and its cheap variant.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "fab/geom/mesh-utilities.h"
#include "fab/geom/shrinkwrap.h"
#include "tests/support/meshes.h"
#include "vorn/trimesh.h"

using vorn::Vec3;

namespace {

// Both spheres have radius 1 and centres 2 apart, so they touch at (1, 0, 0), yet they start as
// two components. The wrap has to bridge that contact.
TEST(Shrinkwrap, TwoTouchingSpheresBecomeOneClosedComponent) {
  vorn::TriMesh mesh;
  plyvex_test::add_sphere(mesh, 3, Vec3(0, 0, 0), 1.0);
  plyvex_test::add_sphere(mesh, 3, Vec3(2, 0, 0), 1.0);
  ASSERT_EQ(plyvex::get_connected_components(mesh).size(), 2u);
  // Taken before the call, because shrinkwrap replaces the contents of the mesh it is given.
  const double separate = plyvex::measure_volume(mesh);
  // distance 0.3, spacing clamped to 0.1: the wrap ends 0.23 outside.
  plyvex::shrinkwrap(mesh, 0.3, 0.1, 0.1, false);
  // Stops here on an empty result, which would also have no boundary edges and so pass the
  // closedness check below.
  ASSERT_GT(mesh.n_faces(), 0u);
  EXPECT_EQ(plyvex::get_connected_components(mesh).size(), 1u);
  EXPECT_EQ(plyvex_test::boundary_edge_count(mesh), 0);
  const double wrapped = plyvex::measure_volume(mesh);
  EXPECT_GT(wrapped, separate);
  // Not more than both spheres grown by 0.3.
  EXPECT_LT(wrapped, 2 * 4.0 / 3.0 * M_PI * std::pow(1.3, 3));
  // The spheres span x from -1 to 3. Moving each end out by 0.23 gives -1.23 and 3.23, and the
  // tolerance of 0.08 stays below one spacing of 0.1.
  const auto box = plyvex::bounding_box(mesh);
  EXPECT_NEAR(box.min.x, -1.23, 0.08);
  EXPECT_NEAR(box.max.x, 3.23, 0.08);
}

TEST(Shrinkwrap, ARelaxedWrapStaysClosedWithEdgesNearTheSpacing) {
  vorn::TriMesh mesh;
  plyvex_test::add_sphere(mesh, 3, Vec3(0, 0, 0), 1.0);
  plyvex_test::add_sphere(mesh, 3, Vec3(2, 0, 0), 1.0);
  const double h = 0.1;
  plyvex::shrinkwrap(mesh, 0.3, h, h, true);
  ASSERT_GT(mesh.n_faces(), 0u);
  EXPECT_TRUE(plyvex_test::closed_manifold(mesh));
  EXPECT_EQ(plyvex::get_connected_components(mesh).size(), 1u);
  // The remeshing keeps edges between 0.8 h and 4/3 h where it can; the mean
  // lands inside that band.
  double sum = 0;
  // Dividing by the edge count is sound because the face count was asserted above. With h = 0.1
  // the mean must fall between 0.08 and about 0.133.
  for (auto e : mesh.edges()) sum += mesh.calc_edge_length(e);
  const double mean = sum / mesh.n_edges();
  EXPECT_GT(mean, 0.8 * h);
  EXPECT_LT(mean, 4.0 / 3.0 * h);
  const auto box = plyvex::bounding_box(mesh);
  EXPECT_NEAR(box.min.x, -1.23, 0.08);
  EXPECT_NEAR(box.max.x, 3.23, 0.08);
}

TEST(Shrinkwrap, BadArgumentsAreRefusedAndLeaveTheMesh) {
  struct Case {
    const char* name;
    double distance, min_spacing, max_spacing;
  };
  // The last case asks for about 2 / 1e-5 = 200000 cells along each axis of the sphere alone.
  const Case cases[] = {{"distance not finite", INFINITY, 0.1, 0.1},
                        {"no spacing", 0.0, 0.0, 1.0},
                        {"spacing not a number", 0.2, NAN, NAN},
                        {"grid far too fine", 0.2, 1e-5, 1e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::TriMesh mesh;
    plyvex_test::add_sphere(mesh, 1, Vec3(0, 0, 0), 1.0);
    EXPECT_THROW(plyvex::shrinkwrap(mesh, c.distance, c.min_spacing, c.max_spacing, false), std::invalid_argument);
    // The small sphere starts with 32 faces, so the same count afterwards shows that the refusal
    // did not empty or replace the mesh.
    EXPECT_EQ(mesh.n_faces(), 32u);
  }
  // The numbers are acceptable here, so the refusal has to come from the mesh having no faces.
  vorn::TriMesh empty;
  EXPECT_THROW(plyvex::shrinkwrap(empty, 0.2, 0.1, 0.1, false), std::invalid_argument);
}

TEST(FakeShrinkwrap, FillsHolesAndTurnsAnInsideOutComponentOutward) {
  vorn::TriMesh mesh = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  vorn::TriMesh inverted = plyvex_test::box_mesh(Vec3(3, 0, 0), Vec3(4, 1, 1), true);
  mesh.add_mesh(inverted);
  // OpenMesh marks a deleted face in its status bits, so these must exist before delete_face. The
  // face leaves the arrays in garbage_collection, and the one missing triangle then shows as three
  // boundary edges.
  mesh.request_face_status();
  mesh.delete_face(OpenMesh::FaceHandle(0), false);  // a hole in the first box
  mesh.garbage_collection();
  ASSERT_EQ(plyvex_test::boundary_edge_count(mesh), 3);
  plyvex::fake_shrinkwrap(mesh, 0.0);
  EXPECT_EQ(plyvex_test::boundary_edge_count(mesh), 0);
  const auto components = plyvex::get_connected_components(mesh);
  ASSERT_EQ(components.size(), 2u);
  // Both are unit boxes, so each component must measure +1 by itself. No absolute value is taken,
  // so a negative volume would fail.
  for (const auto& c : components) EXPECT_NEAR(plyvex::measure_volume(mesh, c), 1.0, 1e-9);
}

}  // namespace
