#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fab/geom/polygon-simplify.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

using namespace plyvex;

namespace {
polygon_t square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

polygon_t reversed(polygon_t p) {
  std::reverse(p.begin(), p.end());
  return p;
}

const polygon_set_t ten = {square(0, 0, 10, 10)};
// 10 by 10 with a square hole 3..7.
const polygon_set_t ring = {square(0, 0, 10, 10), reversed(square(3, 3, 7, 7))};
const polygon_set_t ell = {{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}};
// 12 by 6 with a notch 2 wide and 3 deep cut down from the top.
const polygon_set_t notched = {{{0, 0}, {12, 0}, {12, 6}, {7, 6}, {7, 3}, {5, 3}, {5, 6}, {0, 6}}};

// A box of size around centre, shrunk a little so that a side lying on the
// outline (up to the Booleans' jitter) still counts as inside.
bool fits_at(const polygon_set_t& polys, Vec2 centre, Vec2 size) {
  Vec2 half = size * (0.5 * (1 - 1e-6));
  return polygon_inside(polys, box_t<2>(centre - half, centre + half));
}

// The largest scale that fits with its centre on a grid of the given step,
// each centre bisected to 1e-6: a lower bound of the true largest scale,
// below it by at most about step / min(size).
double brute_force_scale(const polygon_set_t& polys, Vec2 size, double step) {
  box_t<2> b = bounding_box<2>(polys);
  double best = 0;
  for (double x = b.min.x; x <= b.max.x; x += step) {
    for (double y = b.min.y; y <= b.max.y; y += step) {
      Vec2 c(x, y);
      if (!fits_at(polys, c, size * (best + 1e-6))) continue;
      double lo = best, hi = 100;
      while (hi - lo > 1e-6) {
        double mid = (lo + hi) / 2;
        (fits_at(polys, c, size * mid) ? lo : hi) = mid;
      }
      best = lo;
    }
  }
  return best;
}
}  // namespace

TEST(MinkowskiMinusRectangle, SquareShrinksByHalfTheRectangle) {
  polygon_set_t r = minkowski_minus_rectangle(ten, {2, 4});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(signed_poly_area(r), 48, 1e-6);
  box_t<2> b = bounding_box<2>(r);
  EXPECT_NEAR((b.min - Vec2(1, 2)).magnitude(), 0, 1e-6);
  EXPECT_NEAR((b.max - Vec2(9, 8)).magnitude(), 0, 1e-6);
  // The hole grows by the same half sizes: 8 x 9 outside minus a 6 x 5 hole.
  polygon_set_t holed = minkowski_minus_rectangle(ring, {2, 1});
  EXPECT_NEAR(signed_poly_area(holed), 8 * 9 - 6 * 5, 1e-6);
  EXPECT_TRUE(minkowski_minus_rectangle(ten, {11, 1}).empty());
  EXPECT_THROW(minkowski_minus_rectangle(ten, {0, 1}), std::invalid_argument);
}

TEST(LargestRectangle, AgainstBruteForce) {
  struct Case {
    const char* name;
    polygon_set_t polys;
    Vec2 size;
    double expected;  // from the shape's arms
  };
  std::vector<Case> cases = {
      {"square", ten, {1, 1}, 10},
      {"L, wide label in the foot", ell, {2, 1}, 4},
      {"L, tall label in the upright", ell, {1, 3}, 10.0 / 3},
      {"notched rectangle", notched, {1, 1}, 5},
      {"ring", ring, {1, 1}, 3},
  };
  const double tolerance = 0.01, step = 0.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [scale, centre] = largest_rectangle_in_polygon(c.polys, c.size, tolerance);
    double brute = brute_force_scale(c.polys, c.size, step);
    EXPECT_NEAR(brute, c.expected, step / c.size.min() + 1e-5);
    EXPECT_LE(scale, c.expected * (1 + 1e-6));
    EXPECT_GE(scale, brute / (1 + tolerance) - 1e-6);
    EXPECT_TRUE(fits_at(c.polys, centre, c.size * scale));
  }
  auto [scale, centre] = largest_rectangle_in_polygon(ten, {1, 1}, 0.01);
  EXPECT_NEAR((centre - Vec2(5, 5)).magnitude(), 0, 0.1);
}

TEST(LargestRectangle, BadInput) {
  EXPECT_THROW(largest_rectangle_in_polygon({}, {1, 1}, 0.01), vorn::assertion_error);
  EXPECT_THROW(largest_rectangle_in_polygon({{}}, {1, 1}, 0.01), vorn::assertion_error);
  for (Vec2 size : {Vec2(0, 1), Vec2(1, -1), Vec2(NAN, 1)}) {
    EXPECT_THROW(largest_rectangle_in_polygon(ten, size, 0.01), std::invalid_argument);
  }
  // A zero or negative tolerance would bisect forever.
  for (double tolerance : {0.0, -0.5, std::nan("")}) {
    EXPECT_THROW(largest_rectangle_in_polygon(ten, {1, 1}, tolerance), std::invalid_argument);
  }
  // A set whose loops cancel fits nothing: the search gives up after a
  // bounded number of halvings instead of halving down to zero.
  auto [none, where] = largest_rectangle_in_polygon({square(0, 0, 10, 10), reversed(square(0, 0, 10, 10))}, {1, 1}, 0.01);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(where, Vec2(0, 0));
  // A tolerance below the precision of doubles stops where the bounds meet.
  EXPECT_NEAR(largest_rectangle_in_polygon(ten, {1, 1}, 1e-300).first, 10, 1e-4);
  // A set with no extent fits nothing.
  auto [scale, centre] = largest_rectangle_in_polygon({{{2, 3}, {2, 3}, {2, 3}}}, {1, 1}, 0.01);
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(centre, Vec2(2, 3));
}

TEST(RectangleNear, WindowsAroundTheTarget) {
  struct Case {
    const char* name;
    polygon_set_t polys;
    Vec2 size, target;
    bool found;
    Vec2 expected;
    const char* printed;
  };
  std::vector<Case> cases = {
      {"fits at the target", ten, {2, 2}, {5, 5}, true, {5, 5}, ""},
      {"target by the wall", ten, {2, 2}, {0.5, 5}, true, {1, 5}, "scale 4\n"},
      {"target outside", ten, {2, 2}, {-3, 7}, true, {1, 7}, "scale 4\n"},
      {"larger than the shape", ten, {20, 20}, {-5, 5}, false, {0, 5}, "scale 4\nscale 8\nscale 16\n"},
      {"target in the hole, below its middle", ring, {1, 1}, {5, 4}, true, {5, 2.5}, "scale 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    auto [found, centre] = rectangle_in_polygon_near(c.polys, c.size, c.target);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(found, c.found);
    EXPECT_NEAR((centre - c.expected).magnitude(), 0, 1e-6);
    if (found) {
      EXPECT_TRUE(fits_at(c.polys, centre, c.size));
    }
  }
}
