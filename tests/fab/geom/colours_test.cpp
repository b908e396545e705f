/*
 * Checks the predefined colour lists and the helpers that treat a plain vector of colours as a
 * set. Membership and removal both rest on exact equality of all three components, so a nearly
 * equal colour is a different one and a colour with a NaN matches nothing. The tests only read the
 * global lists and work on copies, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fab/geom/colours.h"

using namespace plyvex;

TEST(ColourSets, AllColoursHoldsTheEightLineColoursInOrder) {
  // Comparing vectors checks sequence as well as content, so reordering the list fails here.
  const std::vector<Vec3> expected = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 1, 0),
                                      Vec3(1, 0, 1), Vec3(0, 1, 1), Vec3(1, 1, 1), Vec3(0.6, 0.2, 1)};
  EXPECT_EQ(all_colors, expected);
  EXPECT_TRUE(no_colors.empty());
}

TEST(ColourSets, MembershipIsExact) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    Vec3 c;
    std::vector<Vec3> set;
    bool in;
  };
  // The nextafter case uses the largest double below 1, the smallest possible departure from red,
  // which would expose any tolerance in the comparison.
  const Case cases[] = {
      {"violet is in", Vec3(0.6, 0.2, 1), all_colors, true},
      {"near violet is not", Vec3(0.6, 0.2, 0.999), all_colors, false},
      {"one ulp off is not", Vec3(std::nextafter(1.0, 0.0), 0, 0), all_colors, false},
      {"black is not", Vec3(0, 0, 0), all_colors, false},
      {"nothing in no_colors", Vec3(1, 0, 0), no_colors, false},
      {"NaN never matches", Vec3(nan, 0, 0), {Vec3(nan, 0, 0)}, false},
      {"single set", Vec3(0.25, 0.5, 0.75), color_set_vec(Vec3(0.25, 0.5, 0.75)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_in_color_set(c.c, c.set), c.in);
  }
}

TEST(ColourSets, SubtractionKeepsOrderAndDropsEveryCopy) {
  std::vector<Vec3> without_blue = color_set_sub(all_colors, Vec3(0, 0, 1));
  std::vector<Vec3> expected = all_colors;
  // Index 2 is blue, (0, 0, 1); the remaining colours must keep their order.
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(without_blue, expected);

  EXPECT_EQ(color_set_sub(all_colors, Vec3(0.5, 0.5, 0.5)), all_colors);

  const std::vector<Vec3> repeated = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(1, 0, 0)};
  // Copies of red sit at the start, in the middle and at the end, two of them side by side, so a
  // removal that stops early or skips a neighbour leaves one behind.
  EXPECT_EQ(color_set_sub(repeated, Vec3(1, 0, 0)), std::vector<Vec3>{Vec3(0, 1, 0)});
  EXPECT_TRUE(color_set_sub(no_colors, Vec3(1, 0, 0)).empty());

  // An entry with a NaN component equals nothing, so it is never removed.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Vec3> with_nan = color_set_sub({Vec3(nan, 0, 0), Vec3(0, 1, 0)}, Vec3(nan, 0, 0));
  ASSERT_EQ(with_nan.size(), 2u);
  // The entry cannot be checked with ==, which is false for NaN even against the same value.
  EXPECT_TRUE(std::isnan(with_nan[0].x));
}

TEST(ColourSets, EveryColourButOneLeavesOnlyThatOneOut) {
  // This also shows that the list has no duplicates: removing a repeated colour would shorten it
  // by more than one.
  for (std::size_t i = 0; i < all_colors.size(); i++) {
    SCOPED_TRACE(i);
    std::vector<Vec3> rest = color_set_sub(all_colors, all_colors[i]);
    EXPECT_EQ(rest.size(), all_colors.size() - 1);
    EXPECT_FALSE(is_in_color_set(all_colors[i], rest));
    for (std::size_t j = 0; j < all_colors.size(); j++)
      if (j != i) {
        EXPECT_TRUE(is_in_color_set(all_colors[j], rest));
      }
  }
}
