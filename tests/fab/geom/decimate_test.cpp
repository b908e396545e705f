// Decimation: targets, closedness, the face-quality module and bad arguments.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>

#include <OpenMesh/Core/System/omstream.hh>
#include <OpenMesh/Tools/Decimater/ModNormalFlippingT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>

#include "fab/geom/decimate.h"
#include "fab/geom/mesh-utilities.h"
#include "tests/support/meshes.h"
#include "vorn/trimesh.h"

using vorn::Vec3;

namespace {

// As a quadric limit, infinity lets every error through, leaving the collapse count or face target
// and the other guards to stop a run.
const double inf = std::numeric_limits<double>::infinity();

// Returns infinity for a mesh without faces, so a lower bound on it passes emptily; callers check
// the face count as well.
double min_quality(const vorn::TriMesh& mesh) {
  double q = inf;
  for (auto f : mesh.faces()) {
    const auto v = mesh.vertex_handles(f);
    q = std::min(q, plyvex::triangle_quality(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2])));
  }
  return q;
}

// Each level multiplies the faces by 4: levels 2, 3 and 4 give 128, 512 and 2048.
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
  // OpenMesh's n_faces includes deleted faces until garbage collection, so these counts also show
  // that the collection has run.
  EXPECT_EQ(reached, mesh.n_faces());
  EXPECT_LE(mesh.n_faces(), 400u);
  // A collapse inside a closed mesh removes two faces, so the run can end slightly under the
  // target; 396 leaves room for two collapses too many.
  EXPECT_GE(mesh.n_faces(), 396u);
  EXPECT_EQ(plyvex_test::boundary_edge_count(mesh), 0);
  // Euler characteristic of a sphere: V - E + F = 2.
  EXPECT_EQ(int(mesh.n_vertices()) - int(mesh.n_edges()) + int(mesh.n_faces()), 2);
  EXPECT_NEAR(plyvex::measure_volume(mesh), volume, 0.03 * volume);
  EXPECT_GE(min_quality(mesh), 1e-5);
}

TEST(Decimate, EachCollapseOfAClosedMeshRemovesTwoFaces) {
  vorn::TriMesh mesh = sphere(3);  // 512 faces
  // OpenMesh counts requests for an attribute, so decimate must balance its own requests and
  // releases for this one to survive the call.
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
  // Vertices are stored row by row with n + 1 per row, so at(1, 2) is 2 * 11 + 1 = 23.
  auto at = [&](int i, int j) { return OpenMesh::VertexHandle(j * (n + 1) + i); };
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      mesh.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      mesh.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  // Zero means no limit on collapses; were it a count, the 200 faces would all remain and the next
  // check would fail.
  plyvex::decimate(mesh, 0, 60.0, inf);
  EXPECT_LT(mesh.n_faces(), 200u);
  EXPECT_GT(mesh.n_faces(), 0u);
  EXPECT_GE(min_quality(mesh), 1e-5);
  for (auto f : mesh.faces()) EXPECT_GT(mesh.normal_of(f).z, 0.99);
}

TEST(Decimate, AQuadricLimitOfZeroKeepsACurvedSurface) {
  vorn::TriMesh mesh = sphere(2);
  const size_t before = mesh.n_faces();
  // The collapse count is unlimited again, so the zero quadric limit is what stops the run: a
  // collapse on this curved surface gives an error above zero.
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
  // k lies exactly on the line through a and b, so the area is exactly zero and no tolerance is
  // needed.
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
    // A fresh mesh for each case keeps one failure from affecting the next, and its 128 faces show
    // that nothing was collapsed before the throw.
    vorn::TriMesh mesh = sphere(2);
    EXPECT_THROW(plyvex::decimate(mesh, c.collapses, c.deviation, c.quadric), std::invalid_argument);
    EXPECT_EQ(mesh.n_faces(), 128u);
  }
}

// The mesh as OpenMesh's own connectivity tests see it: a decimater on this
// type runs OpenMesh's compiled collapse checks instead of the mesh's.
struct ReferenceMesh : vorn::TriMesh {
  ReferenceMesh() = default;
  explicit ReferenceMesh(const vorn::TriMesh& m) : vorn::TriMesh(m) {}
  // The decimater calls this through its mesh template parameter, so hiding the name is enough to
  // switch the check and no virtual call is needed.
  bool is_collapse_ok(HalfedgeHandle h) { return vorn::TriMesh::Base::is_collapse_ok(h); }
};

// decimate_to_faces' steps, on the reference mesh type.
void reference_decimate_to_faces(ReferenceMesh& mesh, size_t target, double deviation) {
  using decimater = OpenMesh::Decimater::DecimaterT<ReferenceMesh>;
  mesh.request_face_normals();
  mesh.update_face_normals();
  {
    decimater d(mesh);
    OpenMesh::Decimater::ModQuadricT<ReferenceMesh>::Handle quadric;
    OpenMesh::Decimater::ModNormalFlippingT<ReferenceMesh>::Handle flipping;
    plyvex::FaceQualityModule<decimater>::Handle quality;
    d.add(quadric);
    // false makes this module non-binary: its error ranks the collapses instead of only vetoing
    // them.
    d.module(quadric).set_max_err(DBL_MAX, false);
    d.add(flipping);
    d.module(flipping).set_max_normal_deviation(static_cast<float>(deviation));
    d.add(quality);
    d.module(quality).min_quality = 1e-5;
    ASSERT_TRUE(d.initialize());
    d.decimate_to_faces(0, target);
    mesh.release_face_normals();
    // Collection renumbers the surviving elements, and the comparison goes index by index, so both
    // meshes must be compacted the same way.
    mesh.garbage_collection(true, true, true);
  }
}

// A sphere with seeded bumps, or an open grid with seeded heights (its
// boundary exercises the boundary rules).
vorn::TriMesh random_surface(uint32_t seed, bool open) {
  std::mt19937 rng(seed);
  // Values run from -1 to 1 in steps of 0.0001. The mt19937 sequence is fixed by the standard
  // while the library distributions are not, so a seed gives the same jitter everywhere.
  auto jitter = [&] { return double(rng() % 20001) / 10000.0 - 1.0; };
  vorn::TriMesh mesh;
  if (!open) {
    plyvex_test::add_sphere(mesh, 4, Vec3(0, 0, 0), 3.0);
    for (auto v : mesh.vertices()) mesh.point(v) *= 1.0 + 0.05 * jitter();
    return mesh;
  }
  const int n = 24;
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) mesh.add_vertex(Vec3(i, j, 0.3 * jitter()));
  auto at = [&](int i, int j) { return OpenMesh::VertexHandle(j * (n + 1) + i); };
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      mesh.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      mesh.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return mesh;
}

TEST(Decimate, SameMeshAsWithOpenMeshsCollapseChecks) {
  struct Case {
    uint32_t seed;
    bool open;
    size_t target;
    double deviation;
  };
  const Case cases[] = {{1, false, 600, 90}, {2, false, 100, 30}, {3, true, 300, 90}, {4, true, 60, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    vorn::TriMesh ours = random_surface(c.seed, c.open);
    ReferenceMesh reference(ours);
    plyvex::decimate_to_faces(ours, c.target, c.deviation, inf);
    reference_decimate_to_faces(reference, c.target, c.deviation);
    ASSERT_EQ(ours.n_vertices(), reference.n_vertices());
    ASSERT_EQ(ours.n_faces(), reference.n_faces());
    // Rebuilding from the seed gives the original face count, which proves that something was
    // collapsed and that equality is not trivial.
    EXPECT_LT(ours.n_faces(), random_surface(c.seed, c.open).n_faces());
    for (size_t i = 0; i < ours.n_vertices(); i++) {
      const OpenMesh::VertexHandle v{int(i)};
      ASSERT_EQ(ours.point(v), reference.point(v)) << "vertex " << i;
    }
    for (size_t i = 0; i < ours.n_faces(); i++) {
      const OpenMesh::FaceHandle f{int(i)};
      ASSERT_EQ(ours.vertex_handles(f), reference.vertex_handles(f)) << "face " << i;
    }
  }
}

}  // namespace
