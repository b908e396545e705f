/*
 * Checks the colour wheel and the RGB and HSV conversions against exact colours. The helpers turn
 * the three output pointers of each conversion into one returned vector, so a whole colour is
 * compared at once. The scales differ: rgb_to_hsv reads channels from 0 to 255, while the wheel
 * and hsv_to_rgb give them from 0 to 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/base/color.h"

using plyvex::hsv_to_rgb;
using plyvex::rgb_to_hsv;
using plyvex::wheel_color;
using vorn::Vec3;

namespace {

const Vec3 red(1, 0, 0), yellow(1, 1, 0), green(0, 1, 0), cyan(0, 1, 1), blue(0, 0, 1), magenta(1, 0, 1);

Vec3 hsv(double h, double s, double v) {
  // Start values outside the expected results, so that a component the conversion leaves unwritten
  // makes the comparison fail.
  Vec3 c(-7, -7, -7);
  hsv_to_rgb(h, s, v, &c.x, &c.y, &c.z);
  return c;
}

Vec3 to_hsv(double r, double g, double b) {
  Vec3 c(-7, -7, -7);
  rgb_to_hsv(r, g, b, &c.x, &c.y, &c.z);
  return c;
}

}  // namespace

TEST(Color, WheelPositions) {
  struct Case {
    const char* name;
    double t;
    Vec3 want;
  };
  // A position counts by its fraction of a turn: 2.5 gives 0.5, cyan. For -1e-17 the subtraction
  // of the floor, -1, rounds to exactly 1, which has to read as red too.
  Case cases[] = {
      {"0", 0, red},
      {"1 wraps to 0", 1, red},
      {"tiny negative rounds up to 1, read as 0", -1e-17, red},
      {"-1", -1, red},
      {"-0.25 wraps to 0.75", -0.25, Vec3(0.5, 0, 1)},
      {"0.75", 0.75, Vec3(0.5, 0, 1)},
      {"2.5", 2.5, cyan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wheel_color(c.t), c.want);
  }
}

TEST(Color, WheelItemsAreExact) {
  Vec3 six[] = {red, yellow, green, cyan, blue, magenta};
  for (int i = 0; i < 6; i++) EXPECT_EQ(wheel_color(i, 6), six[i]) << i;
  // Item i of n sits at i/n of the turn, so three items land on every second colour of the six.
  Vec3 three[] = {red, green, blue};
  for (int i = 0; i < 3; i++) EXPECT_EQ(wheel_color(i, 3), three[i]) << i;
}

// Every wheel colour is fully saturated at full value, and reading it back
// gives the hue of its position.
TEST(Color, WheelColoursAreSaturatedAndKeepTheirHue) {
  plyvex::rng_t gen(3);
  for (int i = 0; i < 500; i++) {
    double t = plyvex::random_real(gen, -5, 5);
    Vec3 c = wheel_color(t);
    EXPECT_EQ(c.max(), 1) << t;
    EXPECT_EQ(c.min(), 0) << t;
    Vec3 back = to_hsv(255 * c.x, 255 * c.y, 255 * c.z);
    double hue = 360 * (t - std::floor(t));
    double diff = std::abs(back.x - hue);
    // Hue is circular: 359.9 and 0.1 differ by 0.2, not 359.8, so the shorter way round is taken.
    EXPECT_LT(std::min(diff, 360 - diff), 1e-9) << t;
  }
}

TEST(Color, WheelRefusesBadInput) {
  EXPECT_THROW(wheel_color(0, 0), std::invalid_argument);
  EXPECT_THROW(wheel_color(1, -3), std::invalid_argument);
  EXPECT_THROW(wheel_color(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(wheel_color(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

// One draw takes one 32-bit output and keeps its upper 31 bits.
TEST(Color, RandomWheelColourUsesOneOutputPerCall) {
  plyvex::rng_t gen(2024), raw(2024);
  for (int i = 0; i < 200; i++) {
    // The divisor is the largest 31-bit value, so the position can reach 1 itself, which wraps to
    // red.
    double position = double(raw() >> 1) / 2147483647.0;
    ASSERT_EQ(plyvex::random_wheel_color(gen), wheel_color(position)) << i;
  }
  // Equal engine states show that no call drew more than the one output.
  EXPECT_EQ(gen, raw);
}

TEST(Color, HsvToRgb) {
  struct Case {
    const char* name;
    double h, s, v;
    Vec3 want;
  };
  // Orange traced: 30/60 is sector 0 with fraction 0.5, so green is 1 - 0.5 * (1 - 0.5) = 0.75.
  // Hue -30 keeps sector 0 with fraction -0.5, hence green 1 - 1.5 = -0.5.
  Case cases[] = {
      {"hue 360 reads as 0", 360, 1, 1, red},
      {"zero saturation is grey", 123, 0, 0.5, Vec3(0.5, 0.5, 0.5)},
      {"negative saturation is grey", 250, -1, 0.5, Vec3(0.5, 0.5, 0.5)},
      {"saturation cut to 1", 120, 2, 1, green},
      {"orange", 30, 0.5, 1, Vec3(1, 0.75, 0.5)},
      {"pale cyan", 180, 0.5, 0.8, Vec3(0.4, 0.8, 0.8)},
      {"hue -30 is not wrapped", -30, 1, 1, Vec3(1, -0.5, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hsv(c.h, c.s, c.v), c.want);
  }
  // Hue 400 has sector 6 and falls to the last row (v, p, q).
  Vec3 c = hsv(400, 1, 1);
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(c.y, 0);
  EXPECT_NEAR(c.z, 1.0 / 3, 1e-12);
}

TEST(Color, RgbToHsv) {
  struct Case {
    const char* name;
    double r, g, b;
    Vec3 want;
  };
  // In the last row blue is the maximum and the spread is 20, so the hue is 60 * (4 + (10 - 20) /
  // 20) = 210.
  Case cases[] = {
      {"red", 255, 0, 0, Vec3(0, 1, 1)},
      {"blue", 0, 0, 255, Vec3(240, 1, 1)},
      {"yellow through the red test", 255, 255, 0, Vec3(60, 1, 1)},
      {"magenta wraps from -60", 255, 0, 255, Vec3(300, 1, 1)},
      {"black", 0, 0, 0, Vec3(0, 0, 0)},
      {"grey", 128, 128, 128, Vec3(0, 0, 128.0 / 255)},
      {"dark blue-grey", 10, 20, 30, Vec3(210, 20.0 / 30, 30.0 / 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_hsv(c.r, c.g, c.b), c.want);
  }
}

// The two conversions use different scales: a round trip divides by 255.
TEST(Color, RoundTripDividesBy255) {
  Vec3 h = to_hsv(255, 0, 0);
  EXPECT_EQ(hsv(h.x, h.y, h.z), red);
  Vec3 g = to_hsv(0, 255, 0);
  EXPECT_EQ(hsv(g.x, g.y, g.z), green);
}
