/*
 * Checks polygon thinning and strip clipping against answers worked out by hand. The helpers build
 * counter-clockwise loops, and reversing one makes it a hole with negative signed area. Thinned
 * loops are compared as sorted point lists, which leaves the starting vertex open, so orientation
 * is checked separately through the sign of the area. Strip results are ordered intervals along a
 * line, compared end by end after the whole setup has been turned by several angles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fab/geom/polygon-simplify.h"
#include "fab/geom/polygon.h"

using namespace plyvex;

namespace {
// Counter-clockwise from the lower left as long as x0 < x1 and y0 < y1; swapped bounds on one axis
// would flip the sign of the area.
polygon_t square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

polygon_t reversed(polygon_t p) {
  std::reverse(p.begin(), p.end());
  return p;
}

// Sorting discards the cyclic order, so two loops that visit the same points in a different order
// compare equal here.
polygon_t sorted(polygon_t p) {
  std::sort(p.begin(), p.end());
  return p;
}

polygon_t simplify(const polygon_t& p, double tolerance) {
  return polygon_simplify(vorn::RawArray<const Vec2>(p), tolerance);
}

// Points 0..n-1 evenly around a circle.
polygon_t circle(Vec2 centre, double r, int n) {
  polygon_t p;
  // Stops at n - 1 because loops close implicitly: i = n would repeat the first point.
  for (int i = 0; i < n; i++) {
    double a = 2 * M_PI * i / n;
    p.push_back(centre + r * Vec2(std::cos(a), std::sin(a)));
  }
  return p;
}
}  // namespace

TEST(PolygonSimplify, DropsStraightAndCrowdedPoints) {
  polygon_t corners = square(0, 0, 16, 16);
  polygon_t runs;  // nine points along every side
  for (int side = 0; side < 4; side++) {
    Vec2 a = corners[side], b = corners[(side + 1) % 4];
    // k stops at 7, since k = 8 would push the next side's starting corner a second time. That
    // makes 32 points, 2 apart.
    for (int k = 0; k < 8; k++) runs.push_back(a + (b - a) * (k / 8.0));
  }
  // 3-4-5 triangle steps of 0.625 = 16 * 0.0390625 (all exact in binary).
  const double tol = 0.0390625;
  polygon_t at_limit = {{0, 0}, {16, 0}, {16, 16}, {15.625, 15.5}, {0, 16}};
  // The extra point is (0.3, 0.4) away from (16, 16), a distance of 0.5 and so under the 0.625
  // limit. In at_limit the offset is (0.375, 0.5), exactly 0.625, which pins that a point at the
  // limit is kept.
  polygon_t below_limit = {{0, 0}, {16, 0}, {16, 16}, {15.7, 15.6}, {0, 16}};
  struct Case {
    const char* name;
    polygon_t input;
    double tolerance;
    polygon_t expected;
  };
  std::vector<Case> cases = {
      {"midpoint of a side", {{0, 0}, {8, 0}, {16, 0}, {16, 16}, {0, 16}}, 0.01, corners},
      {"dent of 0.001 side lengths", {{0, 0}, {8, -0.016}, {16, 0}, {16, 16}, {0, 16}}, 0.01, corners},
      {"collinear runs on every side", runs, 0.01, corners},
      {"clockwise collinear runs", reversed(runs), 0.01, reversed(corners)},
      {"repeated points", {{0, 0}, {0, 0}, {16, 0}, {16, 16}, {16, 16}, {0, 16}}, 0.01, corners},
      {"corner exactly at the crowding limit stays", at_limit, tol, at_limit},
      {"corner closer than the limit goes", below_limit, tol, corners},
      {"empty", {}, 0.01, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    polygon_t got = simplify(c.input, c.tolerance);
    EXPECT_EQ(sorted(got), sorted(c.expected));
    // The survivors keep their cyclic order: same orientation as the input.
    if (got.size() > 2) {
      // The product is positive only if both areas have the same sign. Results of two points or
      // fewer have no area to compare, which also covers the empty case.
      EXPECT_GT(signed_poly_area(got) * signed_poly_area(c.input), 0);
    }
  }
}

// A finely sampled curve turns by less than the tolerance at every point; it
// must thin out, not vanish, and keep its area.
TEST(PolygonSimplify, FineCurveKeepsItsArea) {
  struct Case {
    const char* name;
    polygon_t input;
    double tolerance;
  };
  std::vector<Case> cases = {
      {"circle of 2000 points", circle({3, -2}, 1, 2000), 0.01},
      {"circle of 500 points", circle({0, 0}, 50, 500), 0.02},
      {"clockwise circle", reversed(circle({0, 0}, 5, 1000)), 0.005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    polygon_t got = simplify(c.input, c.tolerance);
    EXPECT_GE(got.size(), 8u);
    // Together with the lower bound of 8 this rules out both failures: a loop thinned to nothing
    // and one returned nearly untouched.
    EXPECT_LE(got.size(), c.input.size() / 2);
    double a0 = signed_poly_area(c.input), a1 = signed_poly_area(got);
    // The ratio works for the clockwise circle too, as both areas are negative there; it also
    // makes the tolerance a relative one.
    EXPECT_NEAR(a1 / a0, 1, c.tolerance);
    // Every kept point is an input point.
    for (const Vec2& p : got) EXPECT_NE(std::find(c.input.begin(), c.input.end(), p), c.input.end());
  }
}

TEST(PolygonSimplify, BadToleranceIsRefused) {
  // NaN compares false with everything, so a plain test for a negative tolerance would let it
  // through.
  EXPECT_THROW(simplify(square(0, 0, 1, 1), std::nan("")), std::invalid_argument);
}

TEST(PolygonSimplify, SetDropsNegligibleLoops) {
  polygon_t big = square(0, 0, 10, 10), tiny = square(20, 20, 20.05, 20.05);  // area 0.0025 <= 0.01
  polygon_t b = square(30, 0, 31, 1), c = square(40, 0, 42, 1);
  polygon_set_t got = polygon_simplify(polygon_set_t{big, tiny, b, c}, 0.01);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(sorted(got[0]), sorted(big));
  EXPECT_EQ(sorted(got[1]), sorted(c));  // the last loop moved into the freed slot
  EXPECT_EQ(sorted(got[2]), sorted(b));
  // A hole counts against the set's net area but is kept when large enough.
  polygon_set_t holed = polygon_simplify(polygon_set_t{big, reversed(square(2, 2, 8, 8))}, 0.01);
  EXPECT_EQ(holed.size(), 2u);
  // 100 for the square minus 36 for the hole. Had the hole lost its clockwise order, the sum would
  // be 136.
  EXPECT_DOUBLE_EQ(signed_poly_area(holed), 64);
}

Vec2 turned(Vec2 p, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return Vec2(c * p.x - s * p.y, s * p.x + c * p.y);
}

TEST(PolygonStrip, StretchesClearOfEdges) {
  polygon_t outer = square(0, 0, 10, 10);
  struct Case {
    const char* name;
    polygon_set_t polys;
    Vec2 origin, direction;
    double width;
    // Start and end of each clear stretch, measured from origin along direction. With the origin
    // at x = 2, the hole from 4 to 6 splits the square into -2..2 and 4..8. In the notch case the
    // slanted sides cross the strip's lower border y = 4 at 4 + 4 / 4.5 and 6 - 4 / 4.5, so the
    // stretches end there and not at the tip.
    std::vector<std::pair<double, double>> expected;
  };
  // The strip lies right of the line: below y = 5 for direction (1, 0).
  std::vector<Case> cases = {
      {"plain square", {outer}, {0, 5}, {1, 0}, 1, {{0, 10}}},
      {"hole cutting the lower border", {outer, reversed(square(4, 3, 6, 4.5))}, {0, 5}, {1, 0}, 1, {{0, 4}, {6, 10}}},
      {"hole wholly inside the strip", {outer, reversed(square(3, 4.2, 7, 4.8))}, {0, 5}, {1, 0}, 1, {{0, 3}, {7, 10}}},
      {"hole beside the strip", {outer, reversed(square(3, 6, 7, 8))}, {0, 5}, {1, 0}, 1, {{0, 10}}},
      {"origin moved along the line", {outer, reversed(square(4, 3, 6, 4.5))}, {2, 5}, {1, 0}, 1, {{-2, 2}, {4, 8}}},
      {"notch reaching into the strip from below",
       {{{0, 0}, {4, 0}, {5, 4.5}, {6, 0}, {10, 0}, {10, 10}, {0, 10}}},
       {0, 5},
       {1, 0},
       1,
       {{0, 4.0 + 4.0 / 4.5}, {6.0 - 4.0 / 4.5, 10}}},
      {"strip leaving the shape", {outer}, {0, 0.5}, {1, 0}, 1, {}},
  };
  for (const Case& c : cases) {
    // Turning shape, origin and direction together leaves distances along the line unchanged, so
    // one expected list serves all three angles.
    for (double angle : {0.0, 0.7, -2.0}) {
      SCOPED_TRACE(std::string(c.name) + " turned by " + std::to_string(angle));
      polygon_set_t polys = c.polys;
      for (auto& poly : polys) {
        for (Vec2& p : poly) p = turned(p, angle);
      }
      auto got = polygon_strip_intersection(polys, turned(c.origin, angle), turned(c.direction, angle), c.width);
      ASSERT_EQ(got.size(), c.expected.size());
      for (size_t k = 0; k < got.size(); k++) {
        EXPECT_NEAR(got[k].min, c.expected[k].first, 1e-9);
        EXPECT_NEAR(got[k].max, c.expected[k].second, 1e-9);
      }
    }
  }
}
