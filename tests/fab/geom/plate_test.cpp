#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "fab/geom/plate.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using vorn::Vec2;
using vorn::Vec3;

// A plate with lower face z = z0, normal +z, frame x/y, outline a rectangle.
plate_p flat_plate(double z0, double height, Vec2 lo, Vec2 hi) {
  plate_p p(new plate_t);
  p->plane = plane_t(Vec3(0, 0, z0), Vec3(0, 0, 1));
  p->axes = mat_t<3, 2>{{1, 0}, {0, 1}, {0, 0}};
  p->height = height;
  p->polygons = {{lo, Vec2(hi[0], lo[1]), hi, Vec2(lo[0], hi[1])}};
  return p;
}

plate_corner_p corner_at(double z0, double height) {
  plate_corner_p c(new plate_corner_t);
  c->plates[1] = flat_plate(z0, height, Vec2(0, 0), Vec2(1, 1));
  return c;
}

TEST(PlateCorners, OrderByMiddleAlongTheAxis) {
  const Vec3 z(0, 0, 1);
  std::vector<plate_corner_p> corners = {corner_at(5, 1), corner_at(2, 1), corner_at(0, 1)};
  std::sort(corners.begin(), corners.end(), corner_order(z));
  EXPECT_EQ(corners[0]->box(z).min, 0);
  EXPECT_EQ(corners[1]->box(z).min, 2);
  EXPECT_EQ(corners[2]->box(z).min, 5);
  const corner_order order(z);
  EXPECT_FALSE(order(corner_at(0, 4), corner_at(1, 2)));  // both middles are 2
  EXPECT_FALSE(order(corner_at(1, 2), corner_at(0, 4)));
  // A reversed normal gives the same stretch, smaller end first.
  EXPECT_EQ(corner_at(1, 2)->box(-z).min, -3);
  try {
    corner_at(0, 1)->box(Vec3(1, 0, 0));
    FAIL() << "no error";
  } catch (const std::runtime_error& x) {
    EXPECT_STREQ(x.what(), "plate_corner_t::box: got nonorthogonal axis");
  }
}

TEST(PlateTests, ContinuesBeyondABand) {
  const plate_p p = flat_plate(0, 0.5, Vec2(0, 0), Vec2(10, 2));
  struct {
    const char* name;
    box_t<2> box;
    bool below, above;
  } cases[] = {{"band inside the outline", box_t<2>(Vec2(2, 0.5), Vec2(8, 1)), true, true},
               {"band across the whole outline", box_t<2>(Vec2(2, 0), Vec2(8, 2)), false, false},
               {"stretch of zero length", box_t<2>(Vec2(4, 0.5), Vec2(4, 1)), false, false},
               {"stretch just off the outline's end", box_t<2>(Vec2(10 - 1e-5, 0.5), Vec2(12, 1)), false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plate_continues(p, Vec2(1, 0), c.box, 1), c.below);
    EXPECT_EQ(plate_continues(p, Vec2(1, 0), c.box, -1), c.above);
  }
  EXPECT_NEAR(intervals_length(plate_continuation_range(p, Vec2(1, 0), cases[0].box, 1)), 6, 1e-12);
  EXPECT_THROW(plate_continues(p, Vec2(1, 0), cases[0].box, 0.5), vorn::assertion_error);
}

TEST(PlateTests, OutsideASlab) {
  const plane_t slab(Vec3(0, 0, 0), Vec3(0, 0, 1));
  struct {
    const char* name;
    double z0, height;
    bool outside;
  } cases[] = {{"inside", 0.2, 0.6, false}, {"past the top", 0.5, 1.0, true}, {"enclosing", -0.5, 2.5, true},
               {"below", -2, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plate_outside_planes(flat_plate(c.z0, c.height, Vec2(0, 0), Vec2(1, 1)), slab, 1), c.outside);
    // The same plate turned upside down (lower face on top, normal down).
    plate_p flipped = flat_plate(c.z0 + c.height, c.height, Vec2(0, 0), Vec2(1, 1));
    flipped->plane.n = Vec3(0, 0, -1);
    EXPECT_EQ(plate_outside_planes(flipped, slab, 1), c.outside);
  }
  plate_p empty(new plate_t);
  EXPECT_TRUE(plate_outside_planes(empty, slab, 1));
  // A plate standing across the slab (normal x) reaches both sides of it.
  plate_p standing(new plate_t);
  standing->plane = plane_t(Vec3(0, 0, 0), Vec3(1, 0, 0));
  standing->axes = mat_t<3, 2>{{0, 0}, {1, 0}, {0, 1}};
  standing->height = 0.1;
  standing->polygons = {{Vec2(0, 0.3), Vec2(1, 0.3), Vec2(1, 0.7), Vec2(0, 0.7)}};
  EXPECT_FALSE(plate_outside_planes(standing, slab, 1));
}

TEST(PlateTests, AxesText) {
  std::ostringstream out;
  out << mat_t<3, 2>{{1, 0}, {0, 1}, {0, 0}};
  EXPECT_EQ(out.str(), "[[1,0],[0,1],[0,0]]");
}

TEST(PlateTests, JoinCopiesShareTheirPlates) {
  plate_join_t join;
  join.axis = Vec3(0, 0, 1);
  join.plates[0] = flat_plate(0, 1, Vec2(0, 0), Vec2(1, 1));
  plate_corner_t corner;
  join.middles = {&corner};
  join.ends = {&corner, nullptr};
  const plate_join_t copy(join);
  EXPECT_EQ(copy.plates[0], join.plates[0]);
  EXPECT_EQ(join.plates[0].use_count(), 2);
  EXPECT_EQ(copy.middles, join.middles);
  EXPECT_EQ(copy.ends, join.ends);
}

}  // namespace
}  // namespace plyvex
