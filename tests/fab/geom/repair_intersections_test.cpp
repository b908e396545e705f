#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;

const vorn::OVec<unsigned char, 4> grey(128, 128, 128, 255);

TriMesh cube(const Vec3& centre, const Vec3& size) {
  TriMesh m;
  make_cube(m, centre, size, grey);
  return m;
}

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
    const double push = 1e-6 * diagonal(both);
    double moved = 0;
    for (auto v : mesh.vertices()) {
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

}  // namespace
}  // namespace plyvex
