// Decimation: targets, closedness, the face-quality module and bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/geom/decimate.h"
#include "fab/geom/mesh-utilities.h"
#include "tests/support/meshes.h"
#include "vorn/trimesh.h"

using vorn::Vec3;

namespace {

const double inf = std::numeric_limits<double>::infinity();

double min_quality(const vorn::TriMesh& mesh) {
  double q = inf;
  for (auto f : mesh.faces()) {
    const auto v = mesh.vertex_handles(f);
    q = std::min(q, plyvex::triangle_quality(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2])));
  }
  return q;
}

vorn::TriMesh sphere(int levels) {
  vorn::TriMesh m;
  plyvex_test::add_sphere(m, levels, Vec3(1, 2, 3), 2.0);
  return m;
}

TEST(Decimate, ReachesTheFaceTargetAndKeepsTheSphereClosed) {
  vorn::TriMesh mesh = sphere(4);  // 2048 faces
  const double volume = plyvex::measure_volume(mesh);
  ASSERT_EQ(mesh.n_faces(), 2048u);
  const size_t reached = plyvex::decimate_to_faces(mesh, 400, 90.0, inf);
  EXPECT_EQ(reached, mesh.n_faces());
  EXPECT_LE(mesh.n_faces(), 400u);
  EXPECT_GE(mesh.n_faces(), 396u);
  EXPECT_EQ(plyvex_test::boundary_edge_count(mesh), 0);
  // Euler characteristic of a sphere: V - E + F = 2.
  EXPECT_EQ(int(mesh.n_vertices()) - int(mesh.n_edges()) + int(mesh.n_faces()), 2);
  EXPECT_NEAR(plyvex::measure_volume(mesh), volume, 0.03 * volume);
  EXPECT_GE(min_quality(mesh), 1e-5);
}

TEST(Decimate, EachCollapseOfAClosedMeshRemovesTwoFaces) {
  vorn::TriMesh mesh = sphere(3);  // 512 faces
  mesh.request_face_normals();
  plyvex::decimate(mesh, 100, 90.0, inf);
  EXPECT_EQ(mesh.n_faces(), 512u - 200u);
  EXPECT_EQ(plyvex_test::boundary_edge_count(mesh), 0);
  // The caller's normals stay; none are left on a mesh that had none.
  EXPECT_TRUE(mesh.has_face_normals());
  vorn::TriMesh bare = sphere(2);
  plyvex::decimate(bare, 10, 90.0, inf);
  EXPECT_FALSE(bare.has_face_normals());
}

TEST(Decimate, CollapsesUntilNoLegalOneRemainsOnAFlatGrid) {
  // A flat 10 x 10 grid of squares: every collapse inside has zero quadric
  // error, so only the flip and quality guards stop the run.
  vorn::TriMesh mesh;
  const int n = 10;
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) mesh.add_vertex(Vec3(i, j, 0));
  auto at = [&](int i, int j) { return OpenMesh::VertexHandle(j * (n + 1) + i); };
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      mesh.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      mesh.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  plyvex::decimate(mesh, 0, 60.0, inf);
  EXPECT_LT(mesh.n_faces(), 200u);
  EXPECT_GT(mesh.n_faces(), 0u);
  EXPECT_GE(min_quality(mesh), 1e-5);
  for (auto f : mesh.faces()) EXPECT_GT(mesh.normal_of(f).z, 0.99);
}

TEST(Decimate, AQuadricLimitOfZeroKeepsACurvedSurface) {
  vorn::TriMesh mesh = sphere(2);
  const size_t before = mesh.n_faces();
  plyvex::decimate(mesh, 0, 90.0, 0.0);
  EXPECT_EQ(mesh.n_faces(), before);
}

TEST(Decimate, FaceQualityOfAMovedCorner) {
  vorn::TriMesh mesh;
  const auto a = mesh.add_vertex(Vec3(0, 0, 0)), b = mesh.add_vertex(Vec3(1, 0, 0)),
             c = mesh.add_vertex(Vec3(0.5, std::sqrt(3.0) / 2, 0)), k = mesh.add_vertex(Vec3(0.5, 0, 0));
  const auto f = mesh.add_face(a, b, c);
  using module_t = plyvex::FaceQualityModule<plyvex::decimater_t>;
  EXPECT_NEAR(module_t::modified_face_quality(mesh, f, c, c), 1.0, 1e-12);
  EXPECT_EQ(module_t::modified_face_quality(mesh, f, c, k), 0.0);  // c onto the side ab
}

TEST(Decimate, BadArgumentsAreRefusedAndLeaveTheMesh) {
  struct Case {
    const char* name;
    int collapses;
    double deviation, quadric;
  };
  const Case cases[] = {{"negative collapses", -1, 90, inf},
                        {"deviation not a number", 10, std::nan(""), inf},
                        {"negative quadric limit", 10, 90, -1},
                        {"quadric limit not a number", 10, 90, std::nan("")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::TriMesh mesh = sphere(2);
    EXPECT_THROW(plyvex::decimate(mesh, c.collapses, c.deviation, c.quadric), std::invalid_argument);
    EXPECT_EQ(mesh.n_faces(), 128u);
  }
}

}  // namespace
