#include <gtest/gtest.h>

#include <cmath>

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
