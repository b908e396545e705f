/*
 * Pins the numbers and conventions of the polygon measurements and queries: area, centroid,
 * containment, crossing, distance, line clipping and collision. Loops close implicitly,
 * counter-clockwise ones have positive area and clockwise ones act as holes. Most shapes derive
 * from one shared constant square through helpers that take their loop by value, so no test can
 * alter another's input. Where no exact answer is at hand, a dense sampling of the boundary stands
 * in for it.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>

#include "fab/geom/errors.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

using namespace plyvex;

namespace {
const polygon_t unit_square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

polygon_t reversed(polygon_t p) {
  std::reverse(p.begin(), p.end());
  return p;
}
polygon_t moved(polygon_t p, Vec2 by) {
  for (Vec2& q : p) q += by;
  return p;
}
polygon_t turned(polygon_t p, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  // The new Vec2 is built in full from the old q before the assignment, so the y term still sees
  // the unturned x.
  for (Vec2& q : p) q = Vec2(c * q.x - s * q.y, s * q.x + c * q.y);
  return p;
}
}  // namespace

TEST(PolygonMeasures, AreasAndSigns) {
  polygon_t hole = {{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}};  // clockwise, 0.25
  polygon_t closed = unit_square;
  // Adds a closing edge of zero length, which must change neither area nor perimeter.
  closed.push_back(closed.front());
  struct Case {
    const char* name;
    polygon_set_t polys;
    // The plain area is the absolute value of the signed sum over the set, not a sum of absolute
    // values: a square and its clockwise copy give 0, not 2.
    double signed_area, area;
  };
  std::vector<Case> cases = {
      {"square", {unit_square}, 1, 1},
      {"clockwise square", {reversed(unit_square)}, -1, 1},
      {"repeated first point", {closed}, 1, 1},
      {"square with hole", {unit_square, hole}, 0.75, 0.75},
      {"square and its clockwise copy", {unit_square, reversed(unit_square)}, 0, 0},
      {"empty set", {}, 0, 0},
      {"one point", {{{3, 4}}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(signed_poly_area(c.polys), c.signed_area);
    EXPECT_DOUBLE_EQ(poly_area(c.polys), c.area);
  }
  EXPECT_DOUBLE_EQ(polygon_length(unit_square), 4);
  EXPECT_DOUBLE_EQ(polygon_length(closed), 4);
  // Perimeters add up whatever the orientation: 4 for the square plus 4 * 0.5 for the hole.
  EXPECT_DOUBLE_EQ(polygon_length(polygon_set_t{unit_square, hole}), 6);
}

TEST(PolygonMeasures, CentroidsAndCenter) {
  EXPECT_EQ(polygon_centroid(unit_square), Vec2(0.5, 0.5));
  polygon_t tri = {{0, 0}, {0, 0}, {2, 0}, {0, 2}};
  // Center averages the vertices, so the repeated origin counts twice: (0 + 0 + 2 + 0) / 4 = 0.5.
  // The centroid below is weighted by area and ignores the repeat, giving 2/3.
  EXPECT_EQ(Center(tri), Vec2(0.5, 0.5));
  Vec2 c = polygon_centroid(tri);
  EXPECT_NEAR(c.x, 2.0 / 3, 1e-15);
  EXPECT_NEAR(c.y, 2.0 / 3, 1e-15);
  // A hole on the right pulls the set's centroid to the left.
  polygon_t hole = reversed(polygon_t{{0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}});
  // The hole has area 0.5 centred at x = 0.75, so x = (1 * 0.5 - 0.5 * 0.75) / 0.5 = 0.25.
  Vec2 s = polygon_centroid(polygon_set_t{unit_square, hole});
  EXPECT_NEAR(s.x, 0.25, 1e-15);
  EXPECT_NEAR(s.y, 0.5, 1e-15);
  // Moving and turning a shape moves its centroid the same way.
  polygon_t l = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {0, 2}};
  Vec2 cl = polygon_centroid(l);
  Vec2 ct = polygon_centroid(turned(moved(l, Vec2(5, -2)), M_PI / 3));
  // turned takes a loop, so the single point is wrapped in one and taken out again. The move must
  // come before the turn, as it does for ct.
  Vec2 expect = turned({cl + Vec2(5, -2)}, M_PI / 3)[0];
  EXPECT_NEAR((ct - expect).magnitude(), 0, 1e-12);
}

TEST(PolygonTests, InsidePointAndBox) {
  EXPECT_TRUE(polygon_inside(unit_square, Vec2(0.5, 0.5)));
  EXPECT_FALSE(polygon_inside(unit_square, Vec2(2, 2)));
  EXPECT_FALSE(polygon_inside(polygon_t{}, Vec2(0, 0)));
  EXPECT_FALSE(polygon_inside(polygon_set_t{unit_square, unit_square}, Vec2(0.5, 0.5)));  // even-odd

  polygon_t big = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  polygon_t hole = reversed(polygon_t{{4, 4}, {6, 4}, {6, 6}, {4, 6}});
  polygon_set_t ring = {big, hole};
  struct Case {
    const char* name;
    box_t<2> box;
    // The cases need more than one kind of check. The box inside the hole touches no edge, and the
    // one crossing the hole's side contains no hole vertex, yet both must be refused.
    bool inside;
  };
  std::vector<Case> cases = {
      {"wholly inside", box_t<2>(Vec2(1, 1), Vec2(2, 2)), true},
      {"holds a hole vertex", box_t<2>(Vec2(3, 3), Vec2(4.5, 4.5)), false},
      {"crosses the hole's side", box_t<2>(Vec2(3, 4.5), Vec2(5, 5)), false},
      {"inside the hole", box_t<2>(Vec2(4.5, 4.5), Vec2(5, 5)), false},
      {"sticks out", box_t<2>(Vec2(9, 1), Vec2(11, 2)), false},
      {"a point", box_t<2>(Vec2(1, 1)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(polygon_inside(ring, c.box), c.inside);
  }
  polygon_t tri = {{0.5, 0.5}, {0.6, 0.5}, {0.5, 0.6}};
  // The inner polygon comes first, the containing one second.
  EXPECT_TRUE(poly_is_inside(vorn::RawArray<const Vec2>(tri.size(), tri.data()),
                             vorn::RawArray<const Vec2>(unit_square.size(), unit_square.data())));
}

TEST(PolygonTests, CrossingsAndSelfIntersection) {
  EXPECT_TRUE(poly_poly_int(unit_square, moved(unit_square, Vec2(0.5, 0.5))));
  EXPECT_FALSE(poly_poly_int(unit_square, moved(unit_square, Vec2(3, 0))));
  EXPECT_TRUE(poly_poly_int(unit_square, moved(unit_square, Vec2(1, 0))));  // shared edge counts
  EXPECT_FALSE(poly_poly_int(unit_square, {}));
  // Adjacent edges share a vertex, and that contact must not count as a self-intersection.
  EXPECT_FALSE(polygon_self_intersects({{0, 0}, {1, 0}, {0, 1}}));
  EXPECT_FALSE(polygon_self_intersects(unit_square));
  // A bow tie: the edges (0, 0)-(1, 1) and (1, 0)-(0, 1) cross at (0.5, 0.5).
  EXPECT_TRUE(polygon_self_intersects({{0, 0}, {1, 1}, {1, 0}, {0, 1}}));
}

TEST(PolygonDistances, SentinelsAndValues) {
  // Negative inside, positive outside; here the side x = 0 is the nearest.
  EXPECT_DOUBLE_EQ(polygon_signed_distance(unit_square, Vec2(0.25, 0.5)), -0.25);
  EXPECT_DOUBLE_EQ(polygon_signed_distance(unit_square, Vec2(2, 0.5)), 1);
  // With no edges to measure, the distance is the sentinel 1e10, which counts as outside because
  // it is positive.
  EXPECT_DOUBLE_EQ(polygon_signed_distance(polygon_t{}, Vec2(2, 0.5)), 1e10);
  EXPECT_DOUBLE_EQ(polygon_distance<2>(polygon_t{}, Vec2(0, 0)), 1e10);
  EXPECT_EQ(polygon_closest_point(unit_square, Vec2(2, 0.5)), Vec2(1, 0.5));
  EXPECT_EQ(polygon_closest_point(unit_square, Vec2(2e5, 0)), Vec2(0, 0));
  EXPECT_EQ(polygon_closest_point(polygon_set_t{}, Vec2(2, 0.5)), Vec2(0, 0));
  EXPECT_THROW(polygon_closest_point(polygon_t{{1, 1}}, Vec2()), vorn::assertion_error);

  segment_t<2> w;
  // w receives the closest pair, p0 on the first polygon and p1 on the second. Only x is checked
  // below, because the facing sides are parallel and many values of y are equally close.
  EXPECT_DOUBLE_EQ(polygon_distance(unit_square, moved(unit_square, Vec2(3, 0)), w), 2);
  EXPECT_DOUBLE_EQ(w.p0.x, 1);
  EXPECT_DOUBLE_EQ(w.p1.x, 3);
  EXPECT_THROW(polygon_distance(unit_square, polygon_t{}, w), vorn::assertion_error);

  std::vector<vorn::Vec3> loop3 = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The distance is to the outline, not to the filled face: 2 up and 0.5 across to the nearest
  // edge gives sqrt(4 + 0.25), where the face would give 2.
  EXPECT_DOUBLE_EQ(polygon_distance<3>(loop3, vorn::Vec3(0.5, 0.5, 2)), std::sqrt(4.25));
}

// The point distance against a brute force over a dense boundary sampling.
TEST(PolygonDistances, MatchSampledBoundary) {
  // The fixed seed makes a failing point reproducible.
  boost::random::mt19937 gen(7);
  boost::random::uniform_real_distribution<double> u(-2, 3);
  polygon_t l = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  for (int k = 0; k < 50; k++) {
    Vec2 p(u(gen), u(gen));
    double best = 1e300;
    for (size_t i = 0; i < l.size(); i++)
      for (int s = 0; s <= 2000; s++) {
        // The longest side is 2, so samples lie at most 0.001 apart and the nearest one is within
        // 0.0005 of the true closest point, well inside the 1.5e-3 allowed below.
        Vec2 q = l[i] + (l[(i + 1) % l.size()] - l[i]) * (s / 2000.0);
        best = std::min(best, (q - p).magnitude());
      }
    double d = polygon_signed_distance(l, p);
    EXPECT_NEAR(std::abs(d), best, 1.5e-3);
    EXPECT_EQ(d < 0, polygon_inside(l, p));
  }
}

TEST(PolygonLine, InsideIntervals) {
  auto iv = polygon_line_intersection(unit_square, Vec2(0.5, 0.5), Vec2(1, 0));
  ASSERT_EQ(iv.size(), 1u);
  // Interval ends are signed distances from the given point, so the part behind it is negative.
  EXPECT_DOUBLE_EQ(iv[0].min, -0.5);
  EXPECT_DOUBLE_EQ(iv[0].max, 0.5);
  iv = polygon_line_intersection(unit_square, Vec2(100.5, 0.5), Vec2(1, 0));
  ASSERT_EQ(iv.size(), 1u);
  EXPECT_DOUBLE_EQ(iv[0].min, -100.5);
  EXPECT_DOUBLE_EQ(iv[0].max, -99.5);
  // Through a vertex and along an edge: still an even number of crossings.
  EXPECT_EQ(polygon_line_intersection_helper(unit_square, Vec2(0, 0), Vec2(M_SQRT1_2, M_SQRT1_2)).size() % 2, 0u);
  // Only the parity is pinned, not the count: crossings are paired into inside stretches, and an
  // odd number would leave one without a partner.
  EXPECT_EQ(polygon_line_intersection_helper(unit_square, Vec2(0, 0), Vec2(1, 0)).size() % 2, 0u);
  // A ring gives two stretches.
  polygon_set_t ring = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, reversed({{4, 4}, {6, 4}, {6, 6}, {4, 6}})};
  iv = polygon_line_intersection(ring, Vec2(0, 5), Vec2(1, 0));
  ASSERT_EQ(iv.size(), 2u);
  // Two stretches of 4 on either side of the hole, 0..4 and 6..10.
  EXPECT_NEAR(iv[0].max - iv[0].min + iv[1].max - iv[1].min, 8, 1e-9);
  EXPECT_THROW(polygon_line_intersection(polygon_t{{0, 0}, {1, 1}}, Vec2(), Vec2(1, 0)), vorn::assertion_error);
}

// A polygon with no extent lies on every line through it: the probe cannot
// step off it, and the search must end with an error instead of looping.
TEST(PolygonLine, DegeneratePolygonEnds) {
  polygon_t dot = {{1, 1}, {1, 1}, {1, 1}};
  EXPECT_THROW(polygon_line_intersection_helper(dot, Vec2(0, 1), Vec2(1, 0)), degeneracy_error);
}

TEST(PolygonCollisionTest, SeparatedAndOverlapping) {
  collision_result_t apart = PolygonCollision(unit_square, moved(unit_square, Vec2(1.5, 0)), Vec2());
  EXPECT_FALSE(apart.intersecting);
  EXPECT_FALSE(apart.will_intersect);
  EXPECT_EQ(apart.translation, Vec2());
  collision_result_t overlap = PolygonCollision(unit_square, moved(unit_square, Vec2(0.75, 0)), Vec2());
  EXPECT_TRUE(overlap.intersecting);
  EXPECT_TRUE(overlap.will_intersect);
  // The overlap is 0.25 along x and 1 along y; the smaller one is chosen, and moving the first
  // square by it separates the two.
  EXPECT_NEAR(overlap.translation.x, -0.25, 1e-15);  // from the second square towards the first
  EXPECT_NEAR(overlap.translation.y, 0, 1e-15);
  // The last argument moves the first polygon: a step of 1 to the right closes the gap of 0.5, so
  // they will meet although they do not touch yet.
  collision_result_t moving = PolygonCollision(unit_square, moved(unit_square, Vec2(1.5, 0)), Vec2(1, 0));
  EXPECT_FALSE(moving.intersecting);
  EXPECT_TRUE(moving.will_intersect);
  EXPECT_DOUBLE_EQ(IntervalDistance(0, 1, 2, 3), 1);
  EXPECT_DOUBLE_EQ(IntervalDistance(2, 3, 0, 1), 1);
  // Overlapping intervals give a negative value, here 1 - 2 = -1; for separated ones the result is
  // the gap, whichever comes first.
  EXPECT_DOUBLE_EQ(IntervalDistance(0, 2, 1, 3), -1);
}
