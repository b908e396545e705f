/*
 * Checks Rotation3 as a unit quaternion, built from a matrix, from an angle and axis or from two
 * vectors, then read back as components, as a matrix or through the vectors it turns. Tables fix
 * the exact components where a branch or tie decides the result, and seeded random rounds test
 * identities that hold for general input.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>

#include "vorn/rotation.h"

using namespace vorn;

namespace {
// The sign counts as well: q and -q turn vectors alike, but just one of them passes, so the tables
// also fix which is returned.
void expect_quaternion(const Rotation3& r, double w, double x, double y, double z) {
  EXPECT_NEAR(r.w(), w, 1e-12);
  EXPECT_NEAR(r.x(), x, 1e-12);
  EXPECT_NEAR(r.y(), y, 1e-12);
  EXPECT_NEAR(r.z(), z, 1e-12);
}
}  // namespace

TEST(Rotation, FromMatrixBranches) {
  const double s = std::sqrt(0.5);
  struct Case {
    const char* name;
    Matrix3 m;
    double w, x, y, z;
  };
  // For the quarter turn the trace is 0 + 0 + 1 = 1, so w = sqrt(1 + 1)/2 = sqrt(0.5). The
  // all-zero matrix gives z = sqrt(1)/2 = 0.5, which must be normalised to reach the expected 1.
  const Case cases[] = {
      {"identity takes the trace branch", Matrix3::identity(), 1, 0, 0, 0},
      {"half turn about x: k = 0", Matrix3(1, 0, 0, 0, -1, 0, 0, 0, -1), 0, 1, 0, 0},
      {"half turn about y: k = 1", Matrix3(-1, 0, 0, 0, 1, 0, 0, 0, -1), 0, 0, 1, 0},
      {"half turn about z: k = 2", Matrix3(-1, 0, 0, 0, -1, 0, 0, 0, 1), 0, 0, 0, 1},
      {"quarter turn about z", Matrix3(0, -1, 0, 1, 0, 0, 0, 0, 1), s, 0, 0, s},
      // Diagonal ties go to the later index: k = 2.
      {"all-zero matrix: tie goes to k = 2", Matrix3(), 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_quaternion(Rotation3(c.m), c.w, c.x, c.y, c.z);
  }
}

TEST(Rotation, TiesPickTheLaterDiagonalElement) {
  // Trace -1 with m00 = m11 > m22: the k = 1 branch; its y comes from m11.
  Matrix3 m(0, 0, 0, 0, 0, 0, 0, 0, -1);
  Rotation3 r(m);
  // y = sqrt(1 - 0 + 0 + 1)/2 = sqrt(2)/2 before normalisation; x, z, w = 0.
  expect_quaternion(r, 0, 0, 1, 0);
}

TEST(Rotation, MatrixRoundTrip) {
  boost::random::mt19937 gen(5489);
  boost::random::uniform_real_distribution<double> u(-1, 1);
  for (int round = 0; round < 200; round++) {
    Rotation3 r = Rotation3::from_quaternion(u(gen), u(gen), u(gen), u(gen));
    Matrix3 m = r.matrix();
    // Columns are the images of the axes.
    EXPECT_NEAR((m.column(1) - r * Vec3(0, 1, 0)).magnitude(), 0, 1e-12);
    Rotation3 back(m);
    // back may come out as -r, which is the same rotation; the sign of the four-component dot
    // product brings it to r's side before the comparison.
    double sign = back.w() * r.w() + dot(back.v(), r.v()) < 0 ? -1 : 1;
    EXPECT_NEAR(std::abs(sign * back.w() - r.w()) + (sign * back.v() - r.v()).magnitude(), 0, 1e-9);
  }
}

TEST(Rotation, ShortestArcCases) {
  struct Case {
    const char* name;
    Vec3 from, to;
    double w, x, y, z;
  };
  const double s = std::sqrt(0.5);
  // Opposite vectors leave the axis open, so the rows pin the choice: from = (1, 0, 0) gives (y,
  // -x, 0) = (0, -1, 0). For from = (0, 0, 1) that vector would be zero, so (-z, 0, x) = (-1, 0,
  // 0) is used.
  const Case cases[] = {
      {"opposite x: half turn about -y", Vec3(1, 0, 0), Vec3(-1, 0, 0), 0, 0, -1, 0},
      {"onto itself", Vec3(1, 0, 0), Vec3(2, 0, 0), 1, 0, 0, 0},
      {"zero from counts as x", Vec3(), Vec3(0, 1, 0), s, 0, 0, s},
      {"opposite y: perpendicular (y, -x, 0) branch", Vec3(0, 1, 0), Vec3(0, -1, 0), 0, 1, 0, 0},
      {"opposite z: (-z, 0, x) branch", Vec3(0, 0, 1), Vec3(0, 0, -1), 0, -1, 0, 0},
      {"quarter turn x to y", Vec3(3, 0, 0), Vec3(0, 5, 0), s, 0, 0, s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_quaternion(Rotation3::from_rotated_vector(c.from, c.to), c.w, c.x, c.y, c.z);
  }
}

TEST(Rotation, ShortestArcTurnsFromOntoTo) {
  boost::random::mt19937 gen(5489);
  boost::random::uniform_real_distribution<double> u(-1, 1);
  for (int round = 0; round < 200; round++) {
    Vec3 from(u(gen), u(gen), u(gen)), to(u(gen), u(gen), u(gen));
    // Rounds 0, 10, ... 190 reach the half-turn case, which random draws would practically never
    // hit.
    if (round % 10 == 0) to = -2.0 * from;  // opposite directions now and then
    Rotation3 r = Rotation3::from_rotated_vector(from, to);
    EXPECT_NEAR(r.quaternion().magnitude(), 1, 1e-12);
    EXPECT_NEAR((r * from.normalized() - to.normalized()).magnitude(), 0, 1e-7);
    // Shortest arc: the axis is perpendicular to both directions.
    EXPECT_NEAR(dot(r.v(), from), 0, 1e-9);
  }
}

TEST(Rotation, CompositionAndInverse) {
  Rotation3 a = Rotation3::from_angle_axis(0.3, Vec3(1, 2, 3)), b = Rotation3::from_angle_axis(-1.1, Vec3(0, 1, -1));
  Vec3 p(0.5, -2, 4);
  EXPECT_NEAR(((a * b) * p - a * (b * p)).magnitude(), 0, 1e-12);
  EXPECT_NEAR((a.inverse() * (a * p) - p).magnitude(), 0, 1e-12);
  // 0.3 about an axis and -0.3 about its opposite are one rotation; these two checks fix the
  // positive angle and the given axis, normalised.
  EXPECT_NEAR(a.angle(), 0.3, 1e-12);
  EXPECT_NEAR((a.axis() - Vec3(1, 2, 3).normalized()).magnitude(), 0, 1e-12);
}
