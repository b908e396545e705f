#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "fab/geom/board-solids.h"
#include "vorn/rotation.h"

using namespace plyvex;
using vorn::Vec3;

namespace {

using point_key = std::tuple<long, long, long>;

// A corner rounded to 1e-9, so that one point found several times is one key.
point_key key(const Vec3& p) {
  return {std::lround(p.x * 1e9), std::lround(p.y * 1e9), std::lround(p.z * 1e9)};
}

// Enclosed volume of an outward soup (divergence theorem).
double volume(const std::vector<triangle_t<3>>& soup) {
  double v = 0;
  for (const auto& t : soup) v += dot(t.p0, cross(t.p1, t.p2)) / 6;
  return v;
}

// Every directed side of a proper (non-zero-area) triangle has its reverse
// exactly once among them: the soup is a closed, consistently oriented surface.
bool closed(const std::vector<triangle_t<3>>& soup) {
  std::map<std::pair<point_key, point_key>, int> sides;
  for (const auto& t : soup) {
    if (t.area() < 1e-12) continue;
    const Vec3 c[3] = {t.p0, t.p1, t.p2};
    for (int i = 0; i < 3; i++) sides[{key(c[i]), key(c[(i + 1) % 3])}]++;
  }
  for (const auto& [side, n] : sides) {
    auto back = sides.find({side.second, side.first});
    if (n != 1 || back == sides.end() || back->second != 1) return false;
  }
  return !sides.empty();
}

std::set<point_key> corners(const std::vector<triangle_t<3>>& soup) {
  std::set<point_key> s;
  for (const auto& t : soup)
    for (const Vec3& p : {t.p0, t.p1, t.p2}) s.insert(key(p));
  return s;
}

// The six half-spaces of the box lo..hi, normals outward and scaled by `scale`
// (they need not be unit).
std::vector<plane_t> box_planes(Vec3 lo, Vec3 hi, double scale = 1) {
  std::vector<plane_t> planes;
  for (int axis = 0; axis < 3; axis++) {
    Vec3 n;
    n[axis] = scale;
    planes.push_back(plane_t(hi, n));
    planes.push_back(plane_t(lo, -n));
  }
  return planes;
}

TEST(BoardSolids, SixHalfSpacesOfACubeGiveTheClosedCube) {
  const auto turn = vorn::Rotation<Vec3>::from_angle_axis(0.7, Vec3(1, 2, 3));
  struct Case {
    const char* name;
    std::vector<plane_t> planes;
    Vec3 centre;
  };
  std::vector<Case> cases = {
      {"unit cube", box_planes(Vec3(0, 0, 0), Vec3(1, 1, 1)), Vec3(0.5, 0.5, 0.5)},
      {"unnormalised normals", box_planes(Vec3(0, 0, 0), Vec3(1, 1, 1), 3.5), Vec3(0.5, 0.5, 0.5)},
      {"translated", box_planes(Vec3(10, -4, 7), Vec3(11, -3, 8)), Vec3(10.5, -3.5, 7.5)},
  };
  Case turned{"rotated", {}, Vec3(0, 0, 0)};
  for (plane_t p : box_planes(Vec3(-0.5, -0.5, -0.5), Vec3(0.5, 0.5, 0.5)))
    turned.planes.push_back(plane_t(turn * p.p, turn * p.n));
  cases.push_back(turned);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<triangle_t<3>> soup = triangulate_halfspace_intersection(c.planes);
    EXPECT_EQ(soup.size(), 12u);
    EXPECT_EQ(corners(soup).size(), 8u);
    EXPECT_NEAR(volume(soup), 1.0, 1e-9);
    EXPECT_TRUE(closed(soup));
    // Every triangle faces away from the centre.
    for (const auto& t : soup) EXPECT_GT(dot(cross(t.p1 - t.p0, t.p2 - t.p0), t.p0 - c.centre), 0);
  }
}

TEST(BoardSolids, UnboundedAndTooFewPlanesKeepOnlyBoundedFaces) {
  EXPECT_TRUE(triangulate_halfspace_intersection({}).empty());
  std::vector<plane_t> three(box_planes(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  three = {three[0], three[2], three[4]};
  EXPECT_TRUE(triangulate_halfspace_intersection(three).empty());
  // Without its top (z = 1) the box keeps only its bottom face.
  std::vector<plane_t> open = box_planes(Vec3(0, 0, 0), Vec3(1, 1, 1));
  open.erase(open.begin() + 4);
  const std::vector<triangle_t<3>> soup = triangulate_halfspace_intersection(open);
  ASSERT_EQ(soup.size(), 2u);
  for (const auto& t : soup) {
    EXPECT_EQ(t.p0.z, 0);
    EXPECT_LT(cross(t.p1 - t.p0, t.p2 - t.p0).z, 0);  // facing down, out of the solid
  }
}

TEST(BoardSolids, PlaneTouchingOneCornerAddsOnlyZeroAreaTriangles) {
  std::vector<plane_t> planes = box_planes(Vec3(0, 0, 0), Vec3(1, 1, 1));
  planes.push_back(plane_t(Vec3(1, 1, 1), Vec3(1, 1, 1)));  // through the corner (1, 1, 1), box inside
  const std::vector<triangle_t<3>> soup = triangulate_halfspace_intersection(planes);
  // Three faces at the corner get two zero-area triangles each, the new plane one.
  EXPECT_EQ(soup.size(), 12u + 3 * 2 + 1);
  EXPECT_EQ(corners(soup).size(), 8u);
  EXPECT_NEAR(volume(soup), 1.0, 1e-9);
  EXPECT_TRUE(closed(soup));
}

TEST(BoardSolids, OuterOfTwoParallelPlanesBoundsNothing) {
  std::vector<plane_t> planes = box_planes(Vec3(0, 0, 0), Vec3(1, 1, 1));
  planes.push_back(plane_t(Vec3(0, 0, 2), Vec3(0, 0, 1)));  // above the top, facing the same way
  const std::vector<triangle_t<3>> soup = triangulate_halfspace_intersection(planes);
  EXPECT_EQ(soup.size(), 12u);
  for (const auto& t : soup) EXPECT_LE(std::max({t.p0.z, t.p1.z, t.p2.z}), 1.0 + 1e-12);
  EXPECT_NEAR(volume(soup), 1.0, 1e-9);
}

TEST(BoardSolids, FabToOmGivesOneIslandFacePerTriangle) {
  EXPECT_EQ(fab_to_om({})->n_vertices(), 0u);
  const std::vector<triangle_t<3>> two = {triangle_t<3>(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)),
                                          triangle_t<3>(Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0))};
  const vorn::Ref<vorn::TriMesh> m = fab_to_om(two);
  EXPECT_EQ(m->n_vertices(), 6u);
  EXPECT_EQ(m->n_faces(), 2u);
  EXPECT_EQ(m->point(OpenMesh::VertexHandle{4}), Vec3(1, 1, 0));
  EXPECT_NEAR(m->area(), 1.0, 1e-12);
}

}  // namespace
