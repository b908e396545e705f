// The outline of a closed mesh seen along a plane's normal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fab/geom/polygon.h"
#include "fab/geom/projected-outline.h"
#include "support/meshes.h"

namespace {

using namespace plyvex;
using vorn::Vec2;
using vorn::Vec3;

// The corners of the loop from its lowest-then-leftmost one, in its order.
std::vector<Vec2> from_lowest(std::vector<Vec2> loop) {
  auto lowest = std::min_element(loop.begin(), loop.end(),
                                 [](const Vec2& p, const Vec2& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); });
  std::rotate(loop.begin(), lowest, loop.end());
  return loop;
}

void expect_loop(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
  ASSERT_EQ(got.size(), want.size());
  const std::vector<Vec2> a = from_lowest(got), b = from_lowest(want);
  for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR((a[i] - b[i]).magnitude(), 0, 1e-8) << i;  // Boolean grid
}

TEST(ProjectedOutline, UnitCubeSeenFromAboveIsOneCounterClockwiseSquare) {
  struct frame_case {
    const char* name;
    Vec3 move;  // of the cube and the plane's origin together
    Vec3 V;
    std::vector<Vec2> square;
  };
  const frame_case cases[] = {
      // (x, y, z) -> (y, -x)
      {"V = -x", Vec3(0, 0, 0), Vec3(-1, 0, 0), {Vec2(0, -1), Vec2(1, -1), Vec2(1, 0), Vec2(0, 0)}},
      {"V = -x, moved", Vec3(3, -2, 5), Vec3(-1, 0, 0), {Vec2(0, -1), Vec2(1, -1), Vec2(1, 0), Vec2(0, 0)}},
      // (x, y, z) -> (x, y)
      {"V = y, longer", Vec3(0, 0, 0), Vec3(0, 4, 0), {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)}},
  };
  for (const frame_case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::TriMesh cube = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    cube.translate(c.move);
    const auto outline = get_projected_outline(cube, c.move, Vec3(0, 0, 1), c.V);
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_NEAR(signed_poly_area(outline[0]), 1, 1e-8);
    expect_loop(outline[0], c.square);
  }
}

TEST(ProjectedOutline, AreasOfAPrismAndARing) {
  const int n = 24;
  const double r = 1.5, h = 4;
  const vorn::TriMesh prism = plyvex_test::prism_mesh(n, r, h);
  // Along the axis: the n-gon; from the side: 2r by h (corners at 90 degrees).
  auto along = get_projected_outline(prism, Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
  ASSERT_EQ(along.size(), 1u);
  EXPECT_NEAR(signed_poly_area(along), 0.5 * n * r * r * std::sin(2 * M_PI / n), 1e-6);  // Boolean grid
  auto side = get_projected_outline(prism, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1));
  ASSERT_EQ(side.size(), 1u);
  EXPECT_NEAR(signed_poly_area(side), 2 * r * h, 1e-6);
  // A ring seen along its axis: its hole is filled in.
  const double a = 3, b = 1;
  auto ring = get_projected_outline(plyvex_test::torus_mesh(a, b, 48, 16), Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
  ASSERT_EQ(ring.size(), 1u);
  const double outer = 0.5 * 48 * (a + b) * (a + b) * std::sin(2 * M_PI / 48);
  EXPECT_NEAR(signed_poly_area(ring), outer, 1e-6);
}

TEST(ProjectedOutline, OpenMeshThrowsNonclosedError) {
  // The missing face points away from the viewer, and still the mesh is refused.
  for (int missing : {0, 2}) {
    SCOPED_TRACE(missing);
    vorn::TriMesh cube = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    cube.request_face_status();
    cube.request_edge_status();
    cube.request_vertex_status();
    cube.delete_face(OpenMesh::FaceHandle(missing), false);
    cube.garbage_collection();
    try {
      get_projected_outline(cube, Vec3(0, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0));
      ADD_FAILURE() << "no error";
    } catch (const nonclosed_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot compute outline of non-closed mesh");
    }
  }
}

TEST(ProjectedOutline, FlatSheetSeenEdgeOnHasNoOutline) {
  const vorn::TriMesh sheet = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(0, 2, 1));
  EXPECT_TRUE(get_projected_outline(sheet, Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)).empty());
  EXPECT_TRUE(vorn::TriMesh().n_faces() == 0 &&
              get_projected_outline(vorn::TriMesh(), Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)).empty());
}

}  // namespace
