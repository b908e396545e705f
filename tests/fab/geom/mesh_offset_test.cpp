// Offsetting, thickening and hollowing of meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fab/geom/levelset-3d.h"
#include "fab/geom/mesh-offset.h"
#include "fab/geom/run-state.h"
#include "vorn/debug.h"
#include "vorn/trimesh.h"

using vorn::Vec3;

namespace {

// An axis-aligned box from lo to hi, 8 vertices (corner i at bit 0: x, bit
// 1: y, bit 2: z), two triangles per side, faces pointing outward.
vorn::TriMesh box_mesh(const Vec3& lo, const Vec3& hi) {
  vorn::TriMesh mesh;
  std::vector<OpenMesh::VertexHandle> v;
  for (int i = 0; i < 8; i++)
    v.push_back(mesh.add_vertex(Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z)));
  const int sides[6][4] = {{2, 0, 4, 6}, {3, 7, 5, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {1, 0, 2, 3}, {6, 4, 5, 7}};
  for (auto& q : sides) {
    mesh.add_face(v[q[0]], v[q[1]], v[q[2]]);
    mesh.add_face(v[q[0]], v[q[2]], v[q[3]]);
  }
  return mesh;
}

vorn::TriMesh unit_cube() { return box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)); }

int boundary_edges(const vorn::TriMesh& mesh) {
  int n = 0;
  for (auto e : mesh.edges())
    if (mesh.is_boundary(e)) n++;
  return n;
}

// Per edge-connected component, its signed volume, in the order of the
// components' lowest faces.
std::vector<double> shell_volumes(const vorn::TriMesh& mesh) {
  std::vector<int> label(mesh.n_faces(), -1);
  std::vector<double> volumes;
  for (auto f0 : mesh.faces()) {
    if (label[f0.idx()] >= 0) continue;
    double v = 0;
    std::vector<OpenMesh::FaceHandle> stack = {f0};
    while (!stack.empty()) {
      auto f = stack.back();
      stack.pop_back();
      if (label[f.idx()] >= 0) continue;
      label[f.idx()] = int(volumes.size());
      auto t = mesh.triangle(f);
      v += dot(t.x0, cross(t.x1, t.x2)) / 6;
      for (auto g : mesh.ff_range(f)) stack.push_back(g);
    }
    volumes.push_back(v);
  }
  return volumes;
}

// Distance from p to the surface of the unit cube (p inside it).
double depth_in_unit_cube(const Vec3& p) {
  return std::min({p.x, p.y, p.z, 1 - p.x, 1 - p.y, 1 - p.z});
}

}  // namespace

// A cube of side a grown by r is the box, six slabs, twelve quarter cylinders
// and eight eighths of a ball; shrunk by r it is a cube of side a - 2r. The
// extracted surface stays within a quarter of a cell of the exact one on
// average (it cuts the sharp edges of the shrunk cube by up to a cell).
TEST(MeshOffset, ImplicitOffsetOfACubeHasTheExpectedVolume) {
  const int resolution = 24;
  const double a = 1, h = std::sqrt(3.0) / resolution;
  struct Case {
    const char* name;
    double d;
    double volume, area;
  } cases[] = {
      {"outward", 0.2, a * a * a + 6 * a * a * 0.2 + 3 * M_PI * a * 0.04 + 4.0 / 3 * M_PI * 0.008,
       6 * a * a + 6 * M_PI * a * 0.2 + 4 * M_PI * 0.04},
      {"inward", -0.2, 0.6 * 0.6 * 0.6, 6 * 0.36},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    vorn::TriMesh mesh = unit_cube();
    plyvex::offset_mesh_implicit(mesh, k.d, resolution);
    ASSERT_GT(mesh.n_faces(), 100u);
    EXPECT_EQ(boundary_edges(mesh), 0);
    EXPECT_EQ(shell_volumes(mesh).size(), 1u);
    EXPECT_NEAR(mesh.volume(), k.volume, h / 4 * k.area);
  }
}

TEST(MeshOffset, ImplicitOffsetRefusesBadInput) {
  struct Case {
    const char* name;
    vorn::TriMesh mesh;
    double d;
    int resolution;
  } cases[] = {
      {"no faces", vorn::TriMesh(), 0.1, 20},
      {"no resolution", unit_cube(), 0.1, 0},
      {"infinite distance", unit_cube(), INFINITY, 20},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    size_t faces = k.mesh.n_faces();
    EXPECT_THROW(plyvex::offset_mesh_implicit(k.mesh, k.d, k.resolution), std::invalid_argument);
    EXPECT_EQ(k.mesh.n_faces(), faces);
  }
}

// Hollowing keeps the outer surface and adds a closed inner shell facing into
// the cavity, the wall thickness away from the outside.
TEST(MeshOffset, HollowAddsAReversedInnerShell) {
  const int resolution = 24;
  const double t = 0.2, h = std::sqrt(3.0) / resolution;
  vorn::TriMesh mesh = unit_cube();
  plyvex::hollow(mesh, t, resolution);
  EXPECT_EQ(boundary_edges(mesh), 0);
  std::vector<double> shells = shell_volumes(mesh);
  ASSERT_EQ(shells.size(), 2u);
  EXPECT_NEAR(shells[0], 1, 1e-12);
  EXPECT_NEAR(shells[1], -0.216, h / 4 * 6 * 0.36);
  for (size_t i = 8; i < mesh.n_vertices(); i++)
    ASSERT_NEAR(depth_in_unit_cube(mesh.point(OpenMesh::VertexHandle(int(i)))), t, h);
}

// What hollowing cannot do is refused, and the mesh stays as it was.
TEST(MeshOffset, HollowRefusesWhatItCannotHollow) {
  vorn::TriMesh inward = unit_cube();
  // Reversed faces: a negative volume.
  vorn::TriMesh flipped;
  for (auto v : inward.vertices()) flipped.add_vertex(inward.point(v));
  for (auto f : inward.faces()) {
    auto c = inward.vertex_handles(f);
    flipped.add_face(c[0], c[2], c[1]);
  }
  ASSERT_LT(flipped.volume(), 0);
  struct Case {
    const char* name;
    vorn::TriMesh mesh;
    double t;
  } cases[] = {
      {"no faces", vorn::TriMesh(), 0.1},
      {"negative volume", flipped, 0.1},
      {"no thickness", unit_cube(), 0},
      {"no cavity left", unit_cube(), 0.6},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    vorn::TriMesh before = k.mesh;
    EXPECT_THROW(plyvex::hollow(k.mesh, k.t, 16), std::invalid_argument);
    ASSERT_EQ(k.mesh.n_vertices(), before.n_vertices());
    ASSERT_EQ(k.mesh.n_faces(), before.n_faces());
    for (auto v : k.mesh.vertices()) EXPECT_EQ(k.mesh.point(v), before.point(v));
  }
}

// A cube's edges fold by 90 degrees: nothing is split. The first corner moves
// exactly the distance along its angle-weighted normal, the diagonal; the
// later ones see their moved neighbours, so they only go about that way.
TEST(MeshOffset, NormalOffsetMovesCubeCornersAlongTheDiagonal) {
  vorn::TriMesh mesh = unit_cube();
  plyvex::offset_mesh(mesh, 0.1);
  EXPECT_EQ(mesh.n_faces(), 12u);
  for (int i = 0; i < 8; i++) {
    Vec3 corner(i & 1 ? 1 : 0, i & 2 ? 1 : 0, i & 4 ? 1 : 0);
    Vec3 dir = (corner - Vec3(0.5, 0.5, 0.5)).normalized();
    Vec3 moved = mesh.point(OpenMesh::VertexHandle(i)) - corner;
    if (i == 0) {
      EXPECT_NEAR((moved - 0.1 * dir).magnitude(), 0, 1e-15);
    }
    EXPECT_NEAR(moved.magnitude(), 0.1, 1e-12) << i;
    EXPECT_GT(dot(moved, dir), 0.099) << i;
  }
}

TEST(MeshOffset, NormalOffsetWithoutStepsMovesNothing) {
  vorn::TriMesh mesh = unit_cube();
  testing::internal::CaptureStdout();
  plyvex::offset_mesh_normal(mesh, 0.5, 0, 178);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "offset mesh in normal direction by 0.5 in 0 steps.\n");
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(mesh.point(OpenMesh::VertexHandle(i)), Vec3(i & 1 ? 1 : 0, i & 2 ? 1 : 0, i & 4 ? 1 : 0));
}

// A sheet folded back on itself: the faces beside the fold are split.
TEST(MeshOffset, NormalOffsetSplitsFacesBesideFoldedEdges) {
  vorn::TriMesh mesh;
  auto a = mesh.add_vertex(Vec3(0, 0, 0)), b = mesh.add_vertex(Vec3(0, 1, 0));
  auto c = mesh.add_vertex(Vec3(1, 0.5, 0)), d = mesh.add_vertex(Vec3(1, 0.5, 0.001));
  mesh.add_face(a, b, c);
  mesh.add_face(b, a, d);
  plyvex::offset_mesh_normal(mesh, 0.01, 1, 170);
  EXPECT_EQ(mesh.n_faces(), 6u);
}

// One face-plane step with factor 2 takes every cube corner to the meeting
// point of its three offset side planes: the cube grows by s on every side.
TEST(MeshOffset, FacePlaneOffsetGrowsTheCube) {
  const double s = 0.125;
  vorn::TriMesh mesh = unit_cube();
  testing::internal::CaptureStdout();
  plyvex::offset_mesh_approximate(mesh, s, 1, true, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "offset mesh using face offsets by 0.125 in 1 step.\n");
  for (int i = 0; i < 8; i++) {
    Vec3 expected(i & 1 ? 1 + s : -s, i & 2 ? 1 + s : -s, i & 4 ? 1 + s : -s);
    EXPECT_NEAR((mesh.point(OpenMesh::VertexHandle(i)) - expected).magnitude(), 0, 1e-9) << i;
  }
}

TEST(MeshOffset, StableNormalOfACubeCorner) {
  vorn::TriMesh mesh = unit_cube();
  for (double angle : {178.0, 45.0}) {
    SCOPED_TRACE(angle);
    Vec3 n = plyvex::stable_normal(mesh, OpenMesh::VertexHandle(7), angle);
    EXPECT_NEAR(n.magnitude(), 1, 1e-12);
    EXPECT_GT(dot(n, Vec3(1, 1, 1)), 0.9 * std::sqrt(3.0));
  }
  vorn::TriMesh lonely;
  lonely.add_vertex(Vec3(1, 2, 3));
  EXPECT_EQ(plyvex::stable_normal(lonely, OpenMesh::VertexHandle(0), 178), Vec3(0, 0, 0));
}

// By 0 every face copy, strip and fan sits on the input; by d > 0 the bevelled surface holds at
// least the cube with its slabs and edge wedges, and at most the cube grown
// by d on every side. Either way it is closed and the input keeps no
// temporary property.
TEST(MeshOffset, RemeshedOffsetIsClosedAndBevelled) {
  const double d = 0.1;
  vorn::TriMesh cube = unit_cube();
  auto zero = plyvex::remesh_offset_mesh(cube, 0, 0);
  EXPECT_EQ(zero->n_faces(), 12u + 18 * 4 + 2 * 36);
  EXPECT_EQ(boundary_edges(*zero), 0);
  EXPECT_NEAR(zero->volume(), 1, 1e-12);
  std::set<Vec3> corners;
  for (auto v : cube.vertices()) corners.insert(cube.point(v));
  for (auto v : zero->vertices()) EXPECT_TRUE(corners.count(zero->point(v))) << zero->point(v);
  OpenMesh::VPropHandleT<std::set<OpenMesh::VertexHandle>> leftover;
  EXPECT_FALSE(cube.get_property_handle(leftover, "<vprop>"));

  auto grown = plyvex::remesh_offset_mesh(cube, d, 0);
  EXPECT_EQ(boundary_edges(*grown), 0);
  EXPECT_GT(grown->volume(), 1 + 6 * d + 12 * d * d / std::sqrt(2.0) - 1e-9);
  EXPECT_LT(grown->volume(), std::pow(1 + 2 * d, 3));
}

TEST(MeshOffset, PreparedOffsetNeedsItsDirections) {
  vorn::TriMesh cube = unit_cube();
  EXPECT_THROW(plyvex::offset_prepared_mesh(cube, 0.1), vorn::assertion_error);
}

TEST(MeshOffset, SplittingRefusesOpenMeshes) {
  vorn::TriMesh open = unit_cube();
  open.request_face_status();
  open.request_edge_status();
  open.request_vertex_status();
  open.delete_face(OpenMesh::FaceHandle(0), false);
  open.garbage_collection();
  EXPECT_THROW(plyvex::split_for_offsetting(open), std::invalid_argument);
}

// The implicit offset and hollowing spread their level-set work over the
// run's threads; the mesh they leave is the same, vertex for vertex and face
// for face, on one thread and on several. The cube is turned so that its
// faces cross the grid at odd angles.
TEST(MeshOffset, ImplicitOperationsGiveTheSameMeshOnAnyThreads) {
  struct Case {
    const char* name;
    bool hollowing;
    double d;
  } cases[] = {{"grown", false, 0.15}, {"shrunk", false, -0.2}, {"hollowed", true, 0.25}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<vorn::TriMesh> results;
    for (int threads : {1, 4}) {
      plyvex::run_state run;  // the same grid origin for both
      run.threads = threads;
      plyvex::scoped_run_state in_force(run);
      vorn::TriMesh mesh = unit_cube();
      for (auto v : mesh.vertices()) {
        const Vec3 p = mesh.point(v);
        mesh.point(v) = Vec3(0.8 * p.x - 0.6 * p.y, 0.6 * p.x + 0.8 * p.y, p.z + 0.3 * p.x);
      }
      testing::internal::CaptureStdout();
      if (k.hollowing) plyvex::hollow(mesh, k.d, 30);
      else plyvex::offset_mesh_implicit(mesh, k.d, 30);
      testing::internal::GetCapturedStdout();
      results.push_back(mesh);
    }
    const vorn::TriMesh &one = results[0], &several = results[1];
    ASSERT_GT(one.n_faces(), 100u);
    EXPECT_EQ(boundary_edges(one), 0);
    ASSERT_EQ(several.n_vertices(), one.n_vertices());
    ASSERT_EQ(several.n_faces(), one.n_faces());
    for (auto v : one.vertices()) ASSERT_EQ(several.point(v), one.point(v)) << v.idx();
    for (auto f : one.faces()) ASSERT_TRUE(several.vertex_handles(f) == one.vertex_handles(f)) << f.idx();
  }
}
