/*
 * Checks, on boxes whose answers can be worked out by hand, operations that act where surfaces
 * meet: pushing a mesh clear of an obstacle, resolving a mesh's crossings with itself, and
 * clipping or partitioning one mesh by another. The self-intersection repair edits its argument,
 * so its failure tests compare it with a copy taken before the call, while the other operations
 * hand back new meshes. The pair of boxes of side 2 and the constants worked out from it serve
 * several tests and must change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "support/meshes.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;

using plyvex_test::cube;

double diagonal(const TriMesh& m) {
  auto b = bounding_box(m);
  return (b.max - b.min).magnitude();
}

TEST(RemovePrimitiveIntersections, MovesTheMeshClearOfTheObstacleAndDropsIt) {
  struct named_case {
    std::string name;
    TriMesh obstacle;
    bool touches;
  };
  // The cubes are given by centre and size: the first obstacle spans x from 0.5 to 1.5 and shares
  // the plane x = 0.5 with the mesh, while the third starts at x = 2.5.
  const std::vector<named_case> cases = {
      {"face to face", cube(Vec3(1, 0, 0), Vec3(1, 1, 1)), true},
      {"edge on face", cube(Vec3(0.5 + std::sqrt(0.5), 0, 0), Vec3(1, 1, 1)), true},
      {"apart", cube(Vec3(3, 0, 0), Vec3(1, 1, 1)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh obstacle = c.obstacle;
    if (c.name == "edge on face") {
      // Turned 45 degrees about z: its edge touches the first cube's face.
      for (auto v : obstacle.vertices()) {
        // A turned unit cube reaches sqrt(0.5) from its axis, so with its centre at 0.5 +
        // sqrt(0.5) the nearest edge lands on x = 0.5: the corner (-0.5, 0.5) turns to x = -s,
        // about -0.707.
        Vec3 p = obstacle.point(v) - Vec3(0.5 + std::sqrt(0.5), 0, 0);
        const double s = std::sqrt(0.5);
        obstacle.set_point(v, Vec3(s * p.x - s * p.y, s * p.x + s * p.y, p.z) + Vec3(0.5 + std::sqrt(0.5), 0, 0));
      }
    }
    const TriMesh mesh = cube(Vec3(0, 0, 0), Vec3(1, 1, 1));
    auto result = remove_primitive_intersections(mesh, obstacle);
    OpenMesh::FPropHandleT<int> origin;
    ASSERT_TRUE(result->get_property_handle(origin, "origin"));
    for (auto f : result->faces()) EXPECT_EQ(result->property(origin, f), 1);
    EXPECT_FALSE(result->has_boundary());
    EXPECT_NEAR(result->volume(), 1.0, 1e-4);
    // The corners move by no more than the push distance (1e-6 of the
    // joined diagonal, a few pushes at most), and only where there was a
    // contact.
    TriMesh both(mesh);
    both.add_mesh(obstacle);
    // Face to face, the joined box measures 2 by 1 by 1 with diagonal sqrt(6), so push is about
    // 2.45e-6 and a corner may move by 2.45e-5.
    const double push = 1e-6 * diagonal(both);
    double moved = 0;
    for (auto v : mesh.vertices()) {
      // Vertices are paired by nearness, not by index, so the check holds even if the result
      // numbers them differently or has extra ones.
      double nearest = 1e10;
      for (auto w : result->vertices()) nearest = std::min(nearest, (result->point(w) - mesh.point(v)).magnitude());
      moved = std::max(moved, nearest);
    }
    EXPECT_LE(moved, 10 * push);
    if (c.touches) EXPECT_GT(moved, 0.0);
    else EXPECT_EQ(moved, 0.0);
    EXPECT_EQ(mesh.n_faces(), 12u);
  }
}


bool closed_manifold(const TriMesh& m) {
  // A mesh without faces has no boundary either, so it has to be turned away here or it would pass
  // as closed.
  if (m.n_faces() == 0 || m.has_boundary()) return false;
  // Having no boundary is not enough: two solids that share a single vertex have none, yet two
  // separate fans of faces meet at that vertex.
  for (auto v : m.vertices())
    if (!m.is_manifold(v)) return false;
  return true;
}

double surface_area(const TriMesh& m) {
  double a = 0;
  for (auto f : m.faces()) a += m.area(f);
  return a;
}

// A = [-1, 1]^3 and B = [0, 2] x [-0.3, 1.7] x [-0.6, 1.4]: they overlap in
// [0, 1] x [-0.3, 1] x [-0.6, 1] (volume 2.08); the surface of A inside B
// has area 1.3 * 1.6 + 1 * 1.6 + 1 * 1.3 = 4.98.
const Vec3 b_centre(1, 0.7, 0.4);
// No face plane of B coincides with one of A, so the surfaces cross instead of lying on each
// other. The union has volume 16 - 2.08 = 13.92.
constexpr double overlap_volume = 1.0 * 1.3 * 1.6;
constexpr double a_area_inside_b = 1.3 * 1.6 + 1.0 * 1.6 + 1.0 * 1.3;

TEST(FixSelfIntersections, TwoInterpenetratingBoxesBecomeTheirUnion) {
  TriMesh m = cube(Vec3(0, 0, 0), Vec3(2, 2, 2));
  m.add_mesh(cube(b_centre, Vec3(2, 2, 2)));
  ASSERT_TRUE(has_self_intersections(m));
  fix_self_intersections(m, 0, false, false);
  EXPECT_TRUE(closed_manifold(m));
  EXPECT_NEAR(m.volume(), 16 - overlap_volume, 1e-6);
  EXPECT_FALSE(has_self_intersections(m));
  EXPECT_EQ(get_connected_components(m).size(), 1u);
  OpenMesh::FPropHandleT<int> patch;
  EXPECT_FALSE(m.get_property_handle(patch, "patch"));
}

TEST(FixSelfIntersections, KeepsTheRequestedDepth) {
  // Depth 1: the overlap, the solid that lies inside one further shell.
  TriMesh m = cube(Vec3(0, 0, 0), Vec3(2, 2, 2));
  m.add_mesh(cube(b_centre, Vec3(2, 2, 2)));
  fix_self_intersections(m, 1, false, false);
  EXPECT_TRUE(closed_manifold(m));
  EXPECT_NEAR(m.volume(), overlap_volume, 1e-6);
}

TEST(FixSelfIntersections, OpenMeshIsRefusedAndLeftAsItWas) {
  TriMesh m = cube(Vec3(0, 0, 0), Vec3(2, 2, 2));
  m.add_mesh(cube(b_centre, Vec3(2, 2, 2)));
  // delete_face only marks elements as deleted, and the marks live in these status properties, so
  // they must be requested first.
  m.request_face_status();
  m.request_edge_status();
  m.request_vertex_status();
  m.delete_face(OpenMesh::FaceHandle(0), false);
  m.garbage_collection();
  // Copied after garbage_collection has renumbered the elements, so that equal handles in m and
  // before mean the same element.
  const TriMesh before(m);
  try {
    fix_self_intersections(m, 0, false, false);
    ADD_FAILURE() << "no exception";
  } catch (const nonclosed_error& e) {
    EXPECT_STREQ(e.what(), "Intersections will only work on closed meshes.");
  }
  ASSERT_EQ(m.n_faces(), before.n_faces());
  ASSERT_EQ(m.n_vertices(), before.n_vertices());
  for (auto v : m.vertices()) EXPECT_EQ(m.point(v), before.point(v));
}

TEST(FixSelfIntersections, StageFailingPartWayLeavesTheMeshAsItWas) {
  // The clean-up drops the isolated vertex, then the separation refuses the
  // overflowing distances of a cube this large: the caller still has both.
  TriMesh m = cube(Vec3(0, 0, 0), Vec3(2e300, 2e300, 2e300));
  // Gives the clean-up something to remove: if that removal reached the caller's mesh, the vertex
  // count below would differ.
  m.add_vertex(Vec3(0, 0, 0));
  const TriMesh before(m);
  EXPECT_THROW(fix_self_intersections(m, 0, false, false), std::exception);
  ASSERT_EQ(m.n_vertices(), before.n_vertices());
  ASSERT_EQ(m.n_faces(), before.n_faces());
  for (auto v : m.all_vertices()) EXPECT_EQ(m.point(v), before.point(v));
  for (auto f : m.all_faces()) EXPECT_EQ(m.vertex_handles(f), before.vertex_handles(f));
}

TEST(FixSelfIntersections, EmptyMeshIsCleared) {
  TriMesh m;
  m.add_vertex(Vec3(1, 2, 3));
  fix_self_intersections(m, 0, false, false);
  EXPECT_EQ(m.n_vertices(), 0u);
}

TEST(ClipMesh, KeepsTheSurfaceOnTheRequestedSideOfTheClipper) {
  struct named_case {
    std::string name;
    bool clipper_inward;
    double area;  // of what is kept
  };
  const std::vector<named_case> cases = {
      {"outside an outward clipper", false, 24 - a_area_inside_b},
      {"inside an inside-out clipper", true, a_area_inside_b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TriMesh a = cube(Vec3(0, 0, 0), Vec3(2, 2, 2));
    TriMesh b = cube(b_centre, Vec3(2, 2, 2));
    // Turning the faces over swaps the clipper's inside and outside, so the part of A within B is
    // kept: area 4.98 instead of 24 - 4.98 = 19.02.
    if (c.clipper_inward) flip_mesh(b);
    auto clipped = clip_mesh(a, b);
    EXPECT_NEAR(surface_area(*clipped), c.area, 1e-5);
    EXPECT_TRUE(clipped->has_boundary());
    OpenMesh::FPropHandleT<int> prop;
    EXPECT_FALSE(clipped->get_property_handle(prop, "origin"));
    EXPECT_FALSE(clipped->get_property_handle(prop, "patch"));
    // No face of the clipper comes back: every kept face lies on A's surface.
    for (auto f : clipped->faces()) {
      const Vec3 p = clipped->centroid(f);
      // The largest absolute coordinate is 1 exactly on the surface of [-1, 1]^3. On a piece of B
      // inside A it would be smaller.
      const double outer = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
      EXPECT_NEAR(outer, 1.0, 1e-5);
    }
  }
}

TEST(ClipMesh, OpenClipperIsRefused) {
  const TriMesh a = cube(Vec3(0, 0, 0), Vec3(2, 2, 2));
  TriMesh b = cube(b_centre, Vec3(2, 2, 2));
  b.request_face_status();
  b.request_edge_status();
  b.request_vertex_status();
  b.delete_face(OpenMesh::FaceHandle(3), false);
  b.garbage_collection();
  EXPECT_THROW(clip_mesh(a, b), nonclosed_error);
}

TEST(PartitionMesh, SplitsTheSurfaceIntoOutsideAndInside) {
  const TriMesh a = cube(Vec3(0, 0, 0), Vec3(2, 2, 2));
  const TriMesh b = cube(b_centre, Vec3(2, 2, 2));
  auto [outside, inside] = partition_mesh(a, b);
  // The expected areas, 19.02 and 4.98, add up to the cube's 24, so no surface may be lost or
  // counted twice.
  EXPECT_NEAR(surface_area(*outside), 24 - a_area_inside_b, 1e-5);
  EXPECT_NEAR(surface_area(*inside), a_area_inside_b, 1e-5);
  // Both keep the cube's orientation: together they enclose its volume.
  EXPECT_NEAR(outside->volume() + inside->volume(), 8.0, 1e-5);

  // A partitioner away from the mesh leaves it whole.
  auto [whole, none] = partition_mesh(a, cube(Vec3(5, 0, 0), Vec3(1, 1, 1)));
  EXPECT_EQ(none->n_faces(), 0u);
  EXPECT_TRUE(closed_manifold(*whole));
  EXPECT_NEAR(whole->volume(), 8.0, 1e-9);
}

}  // namespace
}  // namespace plyvex
