/*
 * Checks boxes of one, two and three dimensions, closed at their boundary and empty when a minimum
 * exceeds its maximum. Most tests compare results with values worked out by hand, often exactly,
 * since the inputs are chosen so that rounding plays no part. Two tests draw random points from
 * seeded generators and check identities instead, such as a distance against the distance to the
 * clamped point. Each test builds its own boxes, so they share no state and can run in any order.
 */
#include "fab/geom/box.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cfloat>
#include <limits>
#include <sstream>

namespace plyvex {
namespace {

using vorn::Vec2;
using vorn::Vec3;
using B1 = box_t<1>;
using B2 = box_t<2>;
using B3 = box_t<3>;

// Builds the interval a..b as a one-dimensional box. The ends are not sorted, so the caller passes
// the smaller one first.
B1 iv(double a, double b) { return B1(vorn::Vec1(a), vorn::Vec1(b)); }

TEST(Box, DefaultBoxIsEmptyWithExtremeCorners) {
  B3 e;
  EXPECT_TRUE(e.empty());
  // These corners are neutral for componentwise minimum and maximum: min(DBL_MAX, 1) and
  // max(-DBL_MAX, 1) are both 1, so the first point added becomes both corners.
  EXPECT_EQ(e.min, Vec3(DBL_MAX, DBL_MAX, DBL_MAX));
  EXPECT_EQ(e.max, Vec3(-DBL_MAX, -DBL_MAX, -DBL_MAX));
  // Plain subtraction would give -DBL_MAX - DBL_MAX, which overflows to minus infinity, so an
  // empty box has to report zero dimensions explicitly.
  EXPECT_EQ(e.dims(), Vec3());
  EXPECT_EQ(e.volume(), 0.0);
  EXPECT_FALSE(e.contains(Vec3(0, 0, 0)));
  EXPECT_FALSE(e.contains(Vec3(1e300, -1e300, 0)));
  B3 p = e.add(Vec3(1, 2, 3));
  EXPECT_FALSE(p.empty());
  EXPECT_EQ(p.min, Vec3(1, 2, 3));
  EXPECT_EQ(p.max, Vec3(1, 2, 3));
  EXPECT_EQ(p.volume(), 0.0);
  // Adding returns a new box and leaves e empty. Had the earlier add changed e, the maximum here
  // would be (1, 2, 3) instead of (1, 1, 1).
  EXPECT_TRUE(e.add(B3(Vec3(0, 0, 0), Vec3(1, 1, 1))) == B3(Vec3(0, 0, 0), Vec3(1, 1, 1)));
}

TEST(Box, CornersAreKeptInTheOrderGiven) {
  // One reversed axis is enough: x runs from 2 down to 1, so the box is empty and its dimensions
  // are zero on y too, although y alone spans 5.
  B2 b(Vec2(2, 0), Vec2(1, 5));
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.min, Vec2(2, 0));
  EXPECT_EQ(b.max, Vec2(1, 5));
  EXPECT_EQ(b.dims(), Vec2());
  EXPECT_EQ(b.volume(), 0.0);
}

TEST(Box, ExtentNamesTheCornersAndRefusesOtherIndices) {
  B2 b(Vec2(0, 1), Vec2(2, 3));
  EXPECT_EQ(b.extent(0), b.min);
  EXPECT_EQ(b.extent(1), b.max);
  // The corner comes back by reference, so assigning to it changes the box itself.
  b.extent(1) = Vec2(5, 5);
  EXPECT_EQ(b.max, Vec2(5, 5));
  EXPECT_THROW(b.extent(2), vorn::assertion_error);
}

TEST(Box, NotEqualSeesEveryComponentAndNaN) {
  B2 a(Vec2(0, 0), Vec2(1, 1));
  EXPECT_FALSE(a != a);
  EXPECT_TRUE(a != B2(Vec2(0, 0), Vec2(1, 1.5)));
  EXPECT_TRUE(a != B2(Vec2(0, -1), Vec2(1, 1)));
  double nan = std::numeric_limits<double>::quiet_NaN();
  B2 n(Vec2(0, nan), Vec2(1, 1));
  // NaN differs from itself, so a box holding one must compare unequal even to itself.
  EXPECT_TRUE(n != n);
}

TEST(Box, TouchingBoxesIntersectWithZeroExtent) {
  B3 a(Vec3(0, 0, 0), Vec3(1, 1, 1));
  struct Case {
    const char* name;
    B3 b;
  } cases[] = {
      {"face", B3(Vec3(1, 0, 0), Vec3(2, 1, 1))},
      {"edge", B3(Vec3(1, 1, 0), Vec3(2, 2, 1))},
      {"corner", B3(Vec3(1, 1, 1), Vec3(2, 2, 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(a.intersects(c.b));
    EXPECT_TRUE(c.b.intersects(a));
    B3 i = a.intersect(c.b);
    EXPECT_FALSE(i.empty());
    // Each neighbour starts at x = 1, where the first box ends, so the shared part has no width in
    // x. It is still not empty: the face case keeps 1 by 1 in y and z.
    EXPECT_EQ(i.dims().x, 0.0);
    EXPECT_EQ(distance(a, c.b), 0.0);
  }
}

TEST(Box, DisjointBoxesHaveEmptyIntersectionOfZeroVolume) {
  B2 a(Vec2(0, 0), Vec2(1, 1)), b(Vec2(2, 0), Vec2(3, 1));
  EXPECT_FALSE(a.intersects(b));
  EXPECT_TRUE(a.intersect(b).empty());
  // The raw corners of the intersection are x 2..1 and y 0..1, whose product would be -1;
  // emptiness has to be tested before multiplying.
  EXPECT_EQ(a.intersect(b).volume(), 0.0);
  EXPECT_DOUBLE_EQ(distance(a, b), 1.0);
  // The gaps are 4 - 1 = 3 in x and 5 - 1 = 4 in y, giving 5. The pair above overlaps in y, so
  // only its x gap of 1 counts.
  EXPECT_DOUBLE_EQ(distance(B2(Vec2(0, 0), Vec2(1, 1)), B2(Vec2(4, 5), Vec2(6, 6))), 5.0);
  EXPECT_DOUBLE_EQ(distance(iv(0, 1), iv(-3, -2)), 2.0);
}

TEST(Box, BoundaryCountsAsInside) {
  B3 a(Vec3(0, 0, 0), Vec3(1, 2, 3));
  EXPECT_TRUE(a.contains(Vec3(1, 1, 1)));
  EXPECT_TRUE(a.contains(Vec3(0, 2, 3)));
  EXPECT_EQ(a.distance_to_point(Vec3(1, 1, 3)), 0.0);
  // Containment has no tolerance, so a point just past the z = 3 face is outside.
  EXPECT_FALSE(a.contains(Vec3(1, 1, 3.0000001)));
  EXPECT_TRUE(a.contains(a));
  EXPECT_TRUE(a.contains(B3(Vec3(0, 1, 1), Vec3(1, 2, 2))));
  EXPECT_FALSE(a.contains(B3(Vec3(-0.1, 1, 1), Vec3(1, 2, 2))));
}

// A negative factor swaps the ends: 1..3 times -2 is -6..-2. A difference pairs opposite ends, so
// 0..1 minus 2..5 is 0 - 5 to 1 - 2, that is -5..-1.
TEST(Box, ScaleMirrorAndMinkowskiOnIntervals) {
  struct Case {
    const char* name;
    B1 got, want;
  } cases[] = {
      {"times -2", iv(1, 3) * -2.0, iv(-6, -2)},
      {"times 2", iv(1, 3) * 2.0, iv(2, 6)},
      {"times 0", iv(1, 3) * 0.0, iv(0, 0)},
      {"mirror", -iv(1, 3), iv(-3, -1)},
      {"difference", iv(0, 1) - iv(2, 5), iv(-5, -1)},
      {"sum", iv(0, 1) + iv(2, 5), iv(2, 6)},
      {"translate", iv(0, 1) + vorn::Vec1(2), iv(2, 3)},
      {"translate back", iv(0, 1) - vorn::Vec1(2), iv(-2, -1)},
      {"thicken", iv(0, 1).thicken(0.5), iv(-0.5, 1.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.got != c.want) << c.got.min << ' ' << c.got.max;
  }
  // Shrinking by more than half the width crosses the ends: 0.6..0.4 is empty.
  EXPECT_TRUE(iv(0, 1).thicken(-0.6).empty());
}

TEST(Box, MinkowskiDifferenceHoldsEveryDifference) {
  boost::random::mt19937 gen(7);
  boost::random::uniform_real_distribution<double> u(-5, 5);
  for (int round = 0; round < 50; round++) {
    // Growing an empty box by two random points sorts the corners, whereas passing the points to
    // the constructor could give a reversed, empty box.
    B2 a = B2().add(Vec2(u(gen), u(gen))).add(Vec2(u(gen), u(gen)));
    B2 b = B2().add(Vec2(u(gen), u(gen))).add(Vec2(u(gen), u(gen)));
    // Projecting clamps a random point into its box, which supplies a member of each box for the
    // containment checks.
    Vec2 pa = a.project_into(Vec2(u(gen), u(gen))), pb = b.project_into(Vec2(u(gen), u(gen)));
    EXPECT_TRUE((a - b).contains(pa - pb));
    EXPECT_TRUE((a + b).contains(pa + pb));
    // the gap between boxes is the distance of the difference box to the origin
    EXPECT_NEAR(distance(a, b), (a - b).distance_to_point(Vec2(0, 0)), 1e-12);
  }
}

TEST(Box, PointDistancesMatchTheClampedPoint) {
  boost::random::mt19937 gen(11);
  boost::random::uniform_real_distribution<double> u(-4, 4);
  B3 a(Vec3(-1, 0, 1), Vec3(1, 2, 2));
  for (int round = 0; round < 100; round++) {
    Vec3 p(u(gen), u(gen), u(gen));
    Vec3 q = a.project_into(p);
    EXPECT_TRUE(a.contains(q));
    // The clamped point is the nearest point of the box, so it serves as an independent reference
    // for both distances.
    EXPECT_NEAR(a.distance_to_point(p), vorn::distance(p, q), 1e-12);
    EXPECT_NEAR(a.Linf_distance(p), vorn::abs(p - q).max(), 1e-12);
  }
  EXPECT_EQ(a.Linf_distance(Vec3(0, 1, 1.5)), 0.0);
  // The point is 2 beyond the box in x, 1 in y and 0 in z. The largest of these counts, not the
  // Euclidean length.
  EXPECT_DOUBLE_EQ(a.Linf_distance(Vec3(3, 3, 1.5)), 2.0);
}

TEST(Box, CtrDimsVolume) {
  B3 a(Vec3(0, 0, 0), Vec3(2, 3, 4));
  EXPECT_EQ(a.ctr(), Vec3(1, 1.5, 2));
  EXPECT_EQ(a.dims(), Vec3(2, 3, 4));
  EXPECT_EQ(a.volume(), 24.0);
  EXPECT_EQ(B2(Vec2(0, 0), Vec2(2, 3)).volume(), 6.0);
  EXPECT_EQ(iv(1, 4).volume(), 3.0);
}

TEST(Box, CartesianProducts) {
  B2 c = cartesian(vorn::Box<double>(1, 2), vorn::Box<double>(3, 4));
  EXPECT_EQ(c.min, Vec2(1, 3));
  EXPECT_EQ(c.max, Vec2(2, 4));
  // The form with explicit dimensions must agree with the one for plain intervals: the first
  // argument supplies x, the second y.
  B2 d = cartesian<1, 1>(iv(1, 2), iv(3, 4));
  EXPECT_FALSE(c != d);
}

TEST(Box, BoundingBoxOfPolylines) {
  EXPECT_TRUE(bounding_box<2>({}).empty());
  EXPECT_TRUE(bounding_box<2>({{}, {}}).empty());
  // The empty polyline in the middle must add nothing. The other points give x from -1 to 1 and y
  // from 0 to 3.
  B2 b = bounding_box<2>({{Vec2(1, 1)}, {}, {Vec2(-1, 3), Vec2(0, 0)}});
  EXPECT_EQ(b.min, Vec2(-1, 0));
  EXPECT_EQ(b.max, Vec2(1, 3));
  B3 b3 = bounding_box<3>({{Vec3(1, 2, 3), Vec3(0, 5, -1)}});
  EXPECT_EQ(b3.min, Vec3(0, 2, -1));
  EXPECT_EQ(b3.max, Vec3(1, 5, 3));
}

TEST(Box, PrintsBoxWithCorners) {
  std::ostringstream s;
  s << B3(Vec3(0, 0, 0), Vec3(1, 1, 1));
  EXPECT_EQ(s.str(), "BOX [0,0,0] [1,1,1]");
  std::ostringstream t;
  t << B3(Vec3(-0.5, 2, 3), Vec3(1, 1e20, 4));
  EXPECT_EQ(t.str(), "BOX [-0.5,2,3] [1,1e+20,4]");
}

}  // namespace
}  // namespace plyvex
