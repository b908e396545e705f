#include <gtest/gtest.h>

#include <cmath>

#include "fab/base/random.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

using namespace plyvex;

namespace {
const polygon_t unit_square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

void expect_points(const polygon_t& got, const polygon_t& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i].x, want[i].x, 1e-12);
    EXPECT_NEAR(got[i].y, want[i].y, 1e-12);
  }
}

polygon_t spike(double opening_degrees) {
  double h = std::tan(opening_degrees * M_PI / 360);
  return {{0, -h}, {1, 0}, {0, h}, {-1, 0}};  // tip at (1, 0)
}
}  // namespace

TEST(PolygonOffset, MiterGrowsAndShrinksSquares) {
  expect_points(polygon_offset(unit_square, 0.1, false), {{-0.1, -0.1}, {1.1, -0.1}, {1.1, 1.1}, {-0.1, 1.1}});
  expect_points(polygon_offset(unit_square, -0.1, false), {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}});
  polygon_t hole = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  EXPECT_NEAR(poly_area(polygon_offset(hole, 0.1, false)), 0.64, 1e-12);  // a clockwise hole shrinks
}

TEST(PolygonOffset, LineModeCorners) {
  expect_points(polygon_offset(unit_square, 0.1, true), {{-0.1, 1.1}, {-0.1, -0.1}, {1.1, -0.1}, {1.1, 1.1}});
  polygon_t five = {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}};
  polygon_t miter5 = polygon_offset(five, 0.1, false);
  ASSERT_EQ(miter5.size(), 5u);
  EXPECT_NEAR(miter5[1].x, 0.5, 1e-12);
  EXPECT_NEAR(miter5[1].y, -0.1, 1e-12);
  EXPECT_EQ(polygon_offset(five, 0.1, true).size(), 4u);
  // A collapse is not detected: the square shrunk past its half width.
  expect_points(polygon_offset(unit_square, -0.6, true), {{0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}, {0.4, 0.4}});
  EXPECT_THROW(polygon_offset(polygon_t{{0, 0}, {1, 0}}, 0.1, true), vorn::assertion_error);
}

// Growing a convex shape by d adds perimeter*d plus the corner squares; the
// area of transformed copies agrees.
TEST(PolygonOffset, AreaOfGrownRectangleIsExact) {
  polygon_t rect = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
  for (bool line_mode : {false, true}) {
    SCOPED_TRACE(line_mode);
    double d = 0.25;
    EXPECT_NEAR(poly_area(polygon_offset(rect, d, line_mode)), 6 + 10 * d + 4 * d * d, 1e-12);
    polygon_t turned;
    for (const Vec2& p : rect) turned.push_back(Vec2(p.x * 0.6 - p.y * 0.8 + 7, p.x * 0.8 + p.y * 0.6 - 3));
    EXPECT_NEAR(poly_area(polygon_offset(turned, d, line_mode)), 6 + 10 * d + 4 * d * d, 1e-9);
  }
}

TEST(PolygonOffset, SpikesAndClamping) {
  polygon_t s = spike(10);
  double d = 0.01;
  Vec2 tip = polygon_offset(s, d, false)[1];
  EXPECT_NEAR((tip - Vec2(1, 0)).magnitude(), d / std::sin(5 * M_PI / 180), 1e-9);  // about 11.5 d
  EXPECT_NEAR((clamped_polygon_offset(s, d, 2)[1] - Vec2(1, 0)).magnitude(), 2 * d, 1e-12);
  EXPECT_NEAR((clamped_polygon_offset(s, d, 1)[1] - Vec2(1, 0)).magnitude(), std::sqrt(2) * d, 1e-12);
  // A right angle keeps its full miter whatever the clamp.
  expect_points(clamped_polygon_offset(unit_square, 0.1, 0), polygon_offset(unit_square, 0.1, false));
  // Turning straight back leaves the vertex where it is.
  polygon_t back = {{0, 0}, {2, 0}, {1, 0}, {1, 1}};
  EXPECT_EQ(polygon_offset(back, 0.1, false)[1], Vec2(2, 0));
}

// Two surviving neighbour lines that are parallel make the crossing
// singular: a catchable error, never the end of the process.
TEST(PolygonOffset, ParallelNeighbourLinesRaiseCatchableError) {
  EXPECT_THROW(intersect(line_t{Vec2(1, 0), 0}, line_t{Vec2(-1, 0), 1}), vorn::assertion_error);
  EXPECT_THROW(intersect(line_t{Vec2(0, 1), 0}, line_t{Vec2(0, 1), 1}), vorn::assertion_error);
}

TEST(PolygonOffset, OpenPolylineAndSets) {
  expect_points(open_polygon_offset({{0, 0}, {1, 0}, {2, 0}}, 0.5), {{0, -0.5}, {1, -0.5}, {2, -0.5}});
  expect_points(open_polygon_offset({{0, 0}, {1, 0}, {1, 1}}, 0.5), {{0, -0.5}, {1.5, -0.5}, {1.5, 1}});
  EXPECT_THROW(open_polygon_offset({{0, 0}}, 0.5), vorn::assertion_error);
  polygon_set_t set = {unit_square, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}};
  polygon_set_t shrunk = polygon_offset(set, -0.6, true);
  EXPECT_EQ(shrunk.size(), 2u);  // collapses are kept, not dropped
  polygon_set_t grown = clamped_polygon_offset(set, 0.1, 2);
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_NEAR(grown[1][0].x, 4.9, 1e-12);  // input order kept
  EXPECT_TRUE(polygon_offset(polygon_set_t{}, 1, false).empty());
}

// The miter offset against the plain per-vertex form it replaced (both edge
// directions worked out at every vertex), on seeded random loops with
// repeated points, straight runs and turns straight back: the very same
// points, clamped or not.
TEST(PolygonOffset, MiterMatchesThePlainPerVertexForm) {
  auto unit = [](Vec2 from, Vec2 to) {
    Vec2 e = to - from;
    double len = e.magnitude();
    return len == 0 ? Vec2(1, 0) : e / len;
  };
  auto plain = [&](const polygon_t& p, double d, double limit) {
    size_t n = p.size();
    polygon_t out(n);
    for (size_t i = 0; i < n; i++) {
      Vec2 u_in = unit(p[(i + n - 1) % n], p[i]), u_out = unit(p[i], p[(i + 1) % n]);
      double c = cross(u_in, u_out);
      Vec2 o = std::abs(c) > 1e-6 ? (d / c) * (u_in - u_out)
                                  : (d / 2) * (Vec2(u_in.y, -u_in.x) + Vec2(u_out.y, -u_out.x));
      double len = o.magnitude();
      if (limit >= 0 && len > limit) o = o * (limit / len);
      out[i] = p[i] + o;
    }
    return out;
  };
  rng_t gen(5);
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    polygon_t p;
    int n = random_int(gen, 1, 30);
    for (int i = 0; i < n; ++i) {
      double r = random_real(gen, 0.2, 1), t = 2 * M_PI * i / n;
      p.push_back(Vec2(r * std::cos(t), r * std::sin(t)));
      int kind = random_int(gen, 0, 5);
      if (kind == 0) p.push_back(p.back());                                  // repeated point
      if (kind == 1 && p.size() >= 2) p.push_back(p[p.size() - 2]);          // straight back
      if (kind == 2 && p.size() >= 2) p.push_back(2.0 * p.back() - p[p.size() - 2]);  // straight on
    }
    double d = random_real(gen, -0.2, 0.2), clamp = random_real(gen, 0, 4);
    const polygon_t got = polygon_offset(p, d, false), want = plain(p, d, -1);
    const polygon_t got_c = clamped_polygon_offset(p, d, clamp);
    const polygon_t want_c = plain(p, d, std::max(clamp, std::sqrt(2.0)) * std::abs(d));
    ASSERT_EQ(got.size(), p.size());
    ASSERT_EQ(got_c.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(got[i], want[i]) << i;
      EXPECT_EQ(got_c[i], want_c[i]) << i;
    }
    compared += int(p.size());
  }
  EXPECT_GT(compared, 200);
}
