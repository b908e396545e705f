/*
 * Checks vector arithmetic, boxes grown from points, printf-style formatting and assertion errors
 * against hand-worked results, with each test building its own values so that none depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "vorn/box.h"
#include "vorn/debug.h"
#include "vorn/format.h"
#include "vorn/vector.h"

using namespace vorn;

TEST(Vector, ArithmeticAndMeasures) {
  Vec3 a(1, 2, 3), b(4, -5, 6);
  EXPECT_EQ(a + b, Vec3(5, -3, 9));
  EXPECT_EQ(a - b, Vec3(-3, 7, -3));
  EXPECT_EQ(2.0 * a, Vec3(2, 4, 6));
  // Multiplies component by component: 1*4, 2*-5 and 3*6. The dot product sums the same products,
  // 4 - 10 + 18 = 12.
  EXPECT_EQ(a * b, Vec3(4, -10, 18));
  EXPECT_DOUBLE_EQ(dot(a, b), 12);
  EXPECT_EQ(cross(a, b), Vec3(27, 6, -13));
  EXPECT_DOUBLE_EQ(dot(cross(a, b), a), 0);
  EXPECT_DOUBLE_EQ(cross(Vec2(1, 0), Vec2(0, 1)), 1);
  EXPECT_DOUBLE_EQ(Vec2(3, 4).magnitude(), 5);
  EXPECT_EQ(Vec2(3, 4).normalized(), Vec2(0.6, 0.8));
  EXPECT_EQ(Vec2().normalized(), Vec2());  // zero stays zero
  EXPECT_EQ(Vec2(1, 2).rotate_left_90(), Vec2(-2, 1));
  EXPECT_EQ(a.argmax(), 2);
  EXPECT_EQ(b.argmin(), 1);
  // Conversion to integers drops the fraction toward zero: 1.7 gives 1, where rounding would give
  // 2, and -2.2 gives -2, where floor would give -3.
  EXPECT_EQ(Vec3i(Vec3(1.7, -2.2, 3)), Vec3i(1, -2, 3));
}

TEST(Vector, IndexMatchesNamesAndPrints) {
  Vec4 v(1, 2, 3, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], i + 1);
  v[3] = 9;
  EXPECT_EQ(v.w, 9);
  std::ostringstream s;
  s << Vec2(1.5, -2);
  EXPECT_EQ(s.str(), "[1.5,-2]");
  EXPECT_TRUE(Vec2(1, 5) < Vec2(2, 0));
  EXPECT_FALSE(Vec2(1, 5) < Vec2(1, 5));
}

TEST(Box, EmptyEnlargeContains) {
  Box<Vec2> b;
  EXPECT_TRUE(b.empty());
  b.enlarge(Vec2(1, 2));
  EXPECT_FALSE(b.empty());
  // The first point becomes both corners instead of stretching the box from the origin; adding
  // (-1, 5) then spans -1..1 by 2..5, hence sizes (2, 3).
  EXPECT_EQ(b.min, b.max);
  b.enlarge(Vec2(-1, 5));
  EXPECT_EQ(b.sizes(), Vec2(2, 3));
  EXPECT_TRUE(b.contains(Vec2(0, 3)));
  EXPECT_FALSE(b.contains(Vec2(0, 6)));
}

TEST(Format, PrintfIntoString) {
  EXPECT_EQ(format_helper("%s=%d %.17g", "a", 3, 0.1), "a=3 0.10000000000000001");
  EXPECT_EQ(format_helper("%s", ""), "");
  std::string big(5000, 'x');
  // 5000 characters plus the exclamation mark: a long result must come back uncut.
  EXPECT_EQ(format_helper("%s!", big.c_str()).size(), 5001u);
}

TEST(Debug, AssertionThrowsWithText) {
  try {
    debug::assertion_failed("void f()", "fab/base/mat", 12, "d", nullptr);
    FAIL() << "did not throw";
  } catch (const assertion_error& e) {
    std::string t = e.what();
    EXPECT_NE(t.find("void f()"), std::string::npos);
    EXPECT_NE(t.find("fab/base/mat"), std::string::npos);
    EXPECT_NE(t.find("12"), std::string::npos);
    EXPECT_NE(t.find("'d'"), std::string::npos);
  }
  EXPECT_THROW(VORN_ASSERT(1 + 1 == 3), std::logic_error);
}
