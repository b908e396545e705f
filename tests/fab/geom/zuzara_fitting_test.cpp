#include <gtest/gtest.h>

#include <cmath>

#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/zuzara-fitting.h"

using namespace plyvex;
using namespace plyvex::zuzara;

namespace {

std::vector<Vec2> turned(const std::vector<Vec2>& pts, double a) {
  std::vector<Vec2> r;
  for (const Vec2& p : pts) r.push_back(Vec2(p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)));
  return r;
}

Vec2 turned(Vec2 p, double a) { return turned(std::vector<Vec2>{p}, a)[0]; }

}  // namespace

TEST(PushBackArc, PointCountAndClosure) {
  std::vector<Vec2> out;
  push_back_arc(Vec2(1, 2), Vec2(3, 0), 0, 1.0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Vec2(4, 2));
  out.clear();
  push_back_arc(Vec2(1, 2), Vec2(3, 0), 4, 2 * M_PI, out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_NEAR((out[4] - out[0]).magnitude(), 0, 1e-12);
  EXPECT_NEAR((out[1] - Vec2(1, 5)).magnitude(), 0, 1e-12);  // counter-clockwise quarter turn
}

TEST(MakeRect, CornersCounterClockwiseFromLowerLeft) {
  const auto r = make_rect(Vec2(1, 1), Vec2(2, 0.5));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], Vec2(-1, 0.5));
  EXPECT_EQ(r[2], Vec2(3, 1.5));
  EXPECT_NEAR(signed_poly_area(r), 4, 1e-12);
  for (const Vec2& p : make_rect(Vec2(1, 1), Vec2(0, 0))) EXPECT_EQ(p, Vec2(1, 1));
}

// Every right turn becomes a half circle of radius size through the corner;
// left turns stay as they are.
TEST(Dogbones, GeometryAtRightTurns) {
  const std::vector<Vec2> ccw = make_rect(Vec2(0, 0), Vec2(1, 1));
  std::vector<Vec2> out;
  AddBonesToPath(ccw, out, 0.1);
  EXPECT_EQ(out, ccw);
  const std::vector<Vec2> cw(ccw.rbegin(), ccw.rend());
  out.clear();
  const double r = 0.1;
  AddBonesToPath(cw, out, r);
  ASSERT_EQ(out.size(), 36u);
  for (size_t k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    const Vec2 p = cw[k];
    const Vec2 in = (p - cw[(k + 3) % 4]) / 2, dir = (cw[(k + 1) % 4] - p) / 2;
    const Vec2 centre = p + std::sqrt(0.5) * r * (dir - in);
    for (size_t i = 0; i < 9; i++) EXPECT_NEAR((out[9 * k + i] - centre).magnitude(), r, 1e-12);
    EXPECT_NEAR((out[9 * k] - (p - std::sqrt(2.0) * r * in)).magnitude(), 0, 1e-12);
    EXPECT_NEAR((out[9 * k + 8] - (p + std::sqrt(2.0) * r * dir)).magnitude(), 0, 1e-12);
    EXPECT_NEAR((out[9 * k + 4] - p).magnitude(), 0, 1e-12);  // the arc reaches through the corner
  }
  out.clear();
  AddBonesToPath(cw, out, 0);
  AddBonesToPath({}, out, 1);
  EXPECT_TRUE(out.empty());
}

// A slot with dogbones is clockwise, holds the plain rectangle it relieves
// and only adds area at the corners.
TEST(Dogbones, SlotHoldsTheSquareTab) {
  std::vector<Vec2> plain, boned;
  push_back_slot(Vec2(2, 3), 1.0, 0.5, 0, plain);
  push_back_slot(Vec2(2, 3), 1.0, 0.5, 0.05, boned);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0], Vec2(2.5, 2.75));
  EXPECT_NEAR(signed_poly_area(plain), -0.5, 1e-12);
  ASSERT_EQ(boned.size(), 36u);
  EXPECT_LT(signed_poly_area(boned), -0.5);
  std::vector<Vec2> ccw(boned.rbegin(), boned.rend());
  const auto extra = polygon_difference({ccw}, {make_rect(Vec2(2, 3), Vec2(0.5, 0.25))});
  EXPECT_NEAR(poly_area(ccw) - 0.5, signed_poly_area(extra), 1e-9);  // the rectangle lies wholly inside
  // Each relief: the half 16-gon of radius r over the diameter AB, less the
  // triangle A-corner-B it replaces.
  const double r = 0.05;
  EXPECT_NEAR(poly_area(ccw) - 0.5, 4 * (4 * r * r * std::sin(M_PI / 8) - r * r), 1e-9);
}

TEST(PartContaining, FirstPartHoldingThePoint) {
  part_p a(new part_t(0, 0)), b(new part_t(0, 0));
  a->install_polygon(make_rect(Vec2(0, 0), Vec2(1, 1)), Vec3(0, 0, 1), 0);
  auto hole = make_rect(Vec2(0, 0), Vec2(0.5, 0.5));
  std::reverse(hole.begin(), hole.end());
  a->install_polygon(hole, Vec3(0, 1, 0), 0);
  b->install_polygon(make_rect(Vec2(0, 0), Vec2(3, 3)), Vec3(0, 0, 1), 0);
  EXPECT_EQ(part_containing({a, b}, Vec2(0.8, 0)), a);
  EXPECT_EQ(part_containing({a, b}, Vec2(0, 0)), b);  // in a's hole
  EXPECT_THROW(part_containing({a, b}, Vec2(5, 5)), std::runtime_error);
}

TEST(HalfBoxScale, WallsInFrontAndBehind) {
  // Square outline 20 x 10 about the origin point (0, 0).
  const std::vector<Vec2> outline = make_rect(Vec2(0, 0), Vec2(10, 5));
  struct Case {
    const char* name;
    Vec2 axis, half;
    double max_scale, expected;
  } cases[] = {
      {"nothing within reach", Vec2(1, 0), Vec2(1, 1), 2, 2},
      {"wall ahead along +x", Vec2(1, 0), Vec2(1, 0.1), 100, 10},
      {"side walls limit the width", Vec2(1, 0), Vec2(0.1, 1), 100, 5},
      {"wall ahead along -y", Vec2(0, -1), Vec2(1, 0.01), 100, 5},
      {"long half box along x", Vec2(1, 0), Vec2(2, 0.1), 100, 5},
  };
  const auto tree = polygon_tree({outline});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(half_box_scale(*tree, Vec2(0, 0), c.axis, c.half, c.max_scale), c.expected, 1e-12);
    // A turned copy gives the same scale.
    const double a = 0.7;
    const auto turned_tree = polygon_tree({turned(outline, a)});
    EXPECT_NEAR(half_box_scale(*turned_tree, Vec2(0, 0), turned(c.axis, a), c.half, c.max_scale), c.expected, 1e-9);
  }
}

// An edge wholly behind the origin does not limit the half box.
TEST(HalfBoxScale, EdgeBehindIsIgnored) {
  // The diagonal half box's query box reaches behind the origin, so the
  // triangle's edges are looked at and must be dropped.
  const auto tree = polygon_tree({{Vec2(-1, -0.5), Vec2(-0.5, -1), Vec2(-2, -2)}});
  const Vec2 diagonal = Vec2(1, 1) / std::sqrt(2.0);
  EXPECT_EQ(half_box_scale(*tree, Vec2(0, 0), diagonal, Vec2(1, 1), 50), 50);
  // The same triangle in front of the origin does limit it.
  EXPECT_LT(half_box_scale(*tree, Vec2(0, 0), -diagonal, Vec2(1, 1), 50), 2);
}

TEST(HalfBoxScale, ObstaclesKeptClear) {
  const auto tree = polygon_tree({make_rect(Vec2(0, 0), Vec2(100, 100))});
  const std::vector<box_t<2>> ahead = {box_t<2>(Vec2(4, -1), Vec2(6, 1))};
  EXPECT_NEAR(half_box_scale(*tree, ahead, Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), 50), 4, 1e-12);
  // Wholly behind: clipped to lower X 0 and upper X -2, it still limits at 2.
  const std::vector<box_t<2>> behind = {box_t<2>(Vec2(-3, -1), Vec2(-2, 1))};
  EXPECT_NEAR(half_box_scale(*tree, behind, Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), 50), 2, 1e-12);
  EXPECT_THROW(half_box_scale(*tree, ahead, Vec2(0, 0), Vec2(0.6, 0.8), Vec2(1, 1), 50), std::logic_error);
}
