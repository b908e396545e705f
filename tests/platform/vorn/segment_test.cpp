/*
 * Checks nearest points between segments and on triangles, the interval box of plain numbers, and
 * Hasher as the hash of standard containers. The nearest-point calls return their result and write
 * weights through an output argument. The tests put those weights back into the segment or
 * triangle, so that result and weights must describe the same points.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <unordered_map>
#include <unordered_set>

#include "vorn/box.h"
#include "vorn/hash.h"
#include "vorn/segment.h"
#include "vorn/trimesh.h"

using namespace vorn;

TEST(Segment, ShortestVectorBetweenSegments) {
  struct Case {
    const char* name;
    Segment<Vec3> a, b;
    Vec3 expected;
    Vec2 weights;
  };
  const Case cases[] = {
      {"crossing above", {Vec3(0, 0, 0), Vec3(2, 0, 0)}, {Vec3(1, -1, 1), Vec3(1, 1, 1)}, Vec3(0, 0, 1), Vec2(0.5, 0.5)},
      {"end to interior", {Vec3(0, 0, 0), Vec3(1, 0, 0)}, {Vec3(2, -1, 0), Vec3(2, 1, 0)}, Vec3(1, 0, 0), Vec2(1, 0.5)},
      {"end to end", {Vec3(0, 0, 0), Vec3(1, 0, 0)}, {Vec3(2, 1, 0), Vec3(3, 1, 0)}, Vec3(1, 1, 0), Vec2(1, 0)},
      {"point to segment", {Vec3(1, 1, 0), Vec3(1, 1, 0)}, {Vec3(0, 0, 0), Vec3(2, 0, 0)}, Vec3(0, -1, 0), Vec2(0, 0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec2 w;
    // The vector runs from a to b; w.x and w.y are positions along a and b, 0 at the first end and
    // 1 at the second. In the "end to interior" row a.point(1) = (1, 0, 0) and b.point(0.5) = (2,
    // 0, 0), so d = (1, 0, 0). A segment of zero length gets weight 0.
    Vec3 d = c.a.shortest_vector_between_segments(c.b, w);
    EXPECT_NEAR((d - c.expected).magnitude(), 0, 1e-12);
    EXPECT_NEAR((w - c.weights).magnitude(), 0, 1e-12);
    // The vector joins the two points named by the weights.
    EXPECT_NEAR((c.b.point(w.y) - c.a.point(w.x) - d).magnitude(), 0, 1e-12);
  }
}

TEST(Segment, ShortestVectorIsNoLongerThanSampledPairs) {
  boost::random::mt19937 gen(5489);
  boost::random::uniform_real_distribution<double> u(-1, 1);
  auto rv = [&] { return Vec3(u(gen), u(gen), u(gen)); };
  for (int round = 0; round < 200; round++) {
    Segment<Vec3> a(rv(), rv()), b(rv(), rv());
    Vec2 w;
    double d = a.shortest_vector_between_segments(b, w).magnitude();
    ASSERT_GE(w.x, 0);
    ASSERT_LE(w.x, 1);
    ASSERT_GE(w.y, 0);
    ASSERT_LE(w.y, 1);
    // The 21 by 21 grid of point pairs bounds the minimum from above, so d may lie below these
    // distances but not over them; 1e-12 covers rounding.
    for (int i = 0; i <= 20; i++)
      for (int j = 0; j <= 20; j++) ASSERT_LE(d, (a.point(i / 20.0) - b.point(j / 20.0)).magnitude() + 1e-12);
  }
}

TEST(Triangle, ClosestPointRegions) {
  Triangle<Vec3> t(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 2, 0));
  struct Case {
    const char* name;
    Vec3 p, expected;
  };
  // One row for the inside and one for each corner and edge. For (2, 2, 0) the nearest point on
  // the line x + y = 2 is (1, 1, 0), halfway along edge 12.
  const Case cases[] = {
      {"inside, above", Vec3(0.5, 0.5, 3), Vec3(0.5, 0.5, 0)}, {"beyond corner 0", Vec3(-1, -1, 1), Vec3(0, 0, 0)},
      {"beyond corner 1", Vec3(3, -1, 0), Vec3(2, 0, 0)},     {"beyond corner 2", Vec3(-1, 3, 0), Vec3(0, 2, 0)},
      {"beyond edge 01", Vec3(1, -1, 0), Vec3(1, 0, 0)},      {"beyond edge 02", Vec3(-1, 1, -2), Vec3(0, 1, 0)},
      {"beyond edge 12", Vec3(2, 2, 0), Vec3(1, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 w;
    Vec3 q = t.closest_point(c.p, w);
    EXPECT_NEAR((q - c.expected).magnitude(), 0, 1e-12);
    // w holds the corner weights that rebuild q from x0, x1 and x2.
    EXPECT_NEAR((w.x * t.x0 + w.y * t.x1 + w.z * t.x2 - q).magnitude(), 0, 1e-12);
  }
  EXPECT_EQ(t.normal(), Vec3(0, 0, 1));
  EXPECT_DOUBLE_EQ(t.area(), 2);
  // A degenerate triangle has the x axis as normal and its edges as closest points.
  Triangle<Vec3> flat(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0));
  EXPECT_EQ(flat.normal(), Vec3(1, 0, 0));
  EXPECT_NEAR((flat.closest_point(Vec3(1.5, 1, 0)) - Vec3(1.5, 0, 0)).magnitude(), 0, 1e-12);
}

TEST(Box, IntervalOfNumbers) {
  Box<double> b;
  EXPECT_TRUE(b.empty());
  // The first number has to become both ends, [3, 3]; -1 then widens the box to [-1, 3], whose
  // size is 3 - (-1) = 4.
  b.enlarge(3);
  b.enlarge(-1);
  EXPECT_EQ(b, Box<double>(-1, 3));
  EXPECT_DOUBLE_EQ(b.size(), 4);
  EXPECT_TRUE(b.contains(3));
  EXPECT_FALSE(b.contains(3.5));
}

TEST(Hasher, KeysOfTheUnorderedContainers) {
  // A repeated key is sure to be dropped only if it hashes like the first one; unequal keys may
  // collide without changing the size.
  std::unordered_set<Vector<int, 3>, Hasher> cells = {Vector<int, 3>(1, 2, 3), Vector<int, 3>(1, 2, 3), Vector<int, 3>(3, 2, 1)};
  EXPECT_EQ(cells.size(), 2u);
  std::unordered_map<OpenMesh::VertexHandle, int, Hasher> vmap;
  vmap[OpenMesh::VertexHandle(4)] = 1;
  vmap[OpenMesh::VertexHandle(4)] += 1;
  EXPECT_EQ(vmap.at(OpenMesh::VertexHandle(4)), 2);
  std::unordered_set<std::pair<int, int>, Hasher> pairs = {{1, 2}, {2, 1}, {1, 2}};
  EXPECT_EQ(pairs.size(), 2u);
  int x = 0;
  std::unordered_set<const int*, Hasher> ptrs = {&x, &x};
  EXPECT_EQ(ptrs.size(), 1u);
  // Shared pointers hash by the object they share.
  boost::shared_ptr<int> p = boost::make_shared<int>(1), q = boost::make_shared<int>(1);
  // p and q both hold 1 but point to separate objects, so they are two keys, while the repeated p
  // is one.
  std::unordered_set<boost::shared_ptr<int>, Hasher> shared = {p, p, q};
  EXPECT_EQ(shared.size(), 2u);
}
