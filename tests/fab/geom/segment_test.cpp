/*
 * Checks the segment and line geometry: distances, closest points, crossings, clipping against a
 * box and printing. Hand-made cases fix the results for degenerate input such as parallel,
 * collinear or zero-length segments, while random rounds compare the functions with slower,
 * independent calculations written here. Functions about a line let the parameter t leave [0, 1],
 * while those about a segment stop at its ends. Several functions return results through reference
 * or pointer arguments, and the tests also check when these stay untouched.
 */
#include "fab/geom/segment.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>
#include <sstream>

#include "fab/geom/errors.h"

namespace plyvex {
namespace {

using vorn::Vec2;
using vorn::Vec3;

TEST(Segment, ZeroLengthSegmentUsesItsStart) {
  segment_t<3> s(Vec3(1, 2, 3), Vec3(1, 2, 3));
  EXPECT_EQ(s.t(Vec3(5, 5, 5)), 0.0);
  EXPECT_DOUBLE_EQ(s.distance(Vec3(1, 2, 5)), 2.0);
  EXPECT_EQ(s.closest_point(Vec3(9, 9, 9)), Vec3(1, 2, 3));
  // Without a direction there is no line to measure from, and the result is then not finite. A
  // caller has to expect this, as no exception is thrown.
  EXPECT_FALSE(std::isfinite(s.line_distance(Vec3(0, 0, 0))));
}

TEST(Segment, MaxNormAndEuclideanDistances) {
  segment_t<2> s(Vec2(0, 0), Vec2(2, 0));
  EXPECT_DOUBLE_EQ(s.Linf_distance(Vec2(1, 1)), 1.0);
  // Beyond the end the nearest point is (2, 0), at offset (1, 1): the larger component is 1, the
  // Euclidean length sqrt(2).
  EXPECT_DOUBLE_EQ(s.Linf_distance(Vec2(3, 1)), 1.0);
  EXPECT_DOUBLE_EQ(s.distance(Vec2(3, 1)), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(s.line_distance(Vec2(7, -3)), 3.0);
  // t is not clamped: x = 3 on a segment of length 2 gives 1.5, and the offset of 5 across the
  // segment plays no part.
  EXPECT_DOUBLE_EQ(s.t(Vec2(3, 5)), 1.5);
}

// Minimum of a convex function of t over [0, 1] by ternary search.
template <class F>
double convex_min(F f) {
  double lo = 0, hi = 1;
  // Each round keeps two thirds of the interval, so 200 rounds shrink it far below the spacing of
  // doubles. If f(m1) < f(m2), convexity rules out a minimum to the right of m2, so that third can
  // go.
  for (int i = 0; i < 200; i++) {
    double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (f(m1) < f(m2)) hi = m2;
    else lo = m1;
  }
  return std::min({f(0.0), f(1.0), f(lo)});
}

TEST(Segment, DistancesAgreeWithSearchAlongTheSegment) {
  boost::random::mt19937 gen(3);
  boost::random::uniform_real_distribution<double> u(-3, 3);
  for (int round = 0; round < 100; round++) {
    segment_t<2> s(Vec2(u(gen), u(gen)), Vec2(u(gen), u(gen)));
    segment_t<3> s3(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    Vec2 p(u(gen), u(gen));
    Vec3 p3(u(gen), u(gen), u(gen));
    auto at = [&](double t) { return s.p0 + (s.p1 - s.p0) * t; };
    double best = convex_min([&](double t) { return vorn::distance(p, at(t)); });
    // The largest component of the offset is a norm, so it is convex in t as well and the same
    // search applies.
    double best_inf = convex_min([&](double t) { return vorn::abs(p - at(t)).max(); });
    double best3 = convex_min([&](double t) { return vorn::distance(p3, s3.p0 + (s3.p1 - s3.p0) * t); });
    EXPECT_NEAR(s.distance(p), best, 1e-9);
    // Checks the point and not just the number: the point returned has to lie at the minimum
    // distance from p.
    EXPECT_NEAR(vorn::distance(p, s.closest_point(p)), best, 1e-9);
    EXPECT_NEAR(s.Linf_distance(p), best_inf, 1e-9);
    EXPECT_NEAR(s3.distance(p3), best3, 1e-9);
    EXPECT_NEAR(vorn::distance(p3, s3.closest_point(p3)), best3, 1e-9);
  }
}

TEST(Segment, SameSideCountsTheLineAsBothSides) {
  Vec2 a(0, 0), b(1, 0);
  EXPECT_TRUE(is_same_side(Vec2(0, 1), Vec2(5, 2), a, b));
  EXPECT_FALSE(is_same_side(Vec2(0, 1), Vec2(5, -2), a, b));
  // (3, 0) lies on the line through a and b, so it agrees with a point on either side.
  EXPECT_TRUE(is_same_side(Vec2(3, 0), Vec2(5, -2), a, b));
}

TEST(Segment, CrossingTestTable) {
  // Marks the output as not written: is_intersect must leave the point alone unless it returns 1,
  // and no case has a crossing here.
  const Vec2 untouched(-99, -99);
  struct Case {
    const char* name;
    Vec2 a0, a1, b0, b1;
    // 1 means a single crossing point, shared ends and T contacts included. 2 means contact along
    // a common line, even if only the ends touch or one segment has no length. 0 means no contact.
    int result;
    Vec2 point;
  } cases[] = {
      {"X crossing", Vec2(0, 0), Vec2(2, 2), Vec2(0, 2), Vec2(2, 0), 1, Vec2(1, 1)},
      {"shared end point", Vec2(0, 0), Vec2(1, 0), Vec2(1, 0), Vec2(1, 1), 1, Vec2(1, 0)},
      {"end on interior (T)", Vec2(0, 0), Vec2(2, 0), Vec2(1, 0), Vec2(1, 5), 1, Vec2(1, 0)},
      {"collinear overlap", Vec2(0, 0), Vec2(2, 0), Vec2(1, 0), Vec2(3, 0), 2, untouched},
      {"collinear touching ends", Vec2(0, 0), Vec2(1, 1), Vec2(1, 1), Vec2(2, 2), 2, untouched},
      {"collinear disjoint", Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), Vec2(3, 3), 0, untouched},
      {"parallel apart", Vec2(0, 0), Vec2(2, 0), Vec2(0, 1e-9), Vec2(2, 1e-9), 0, untouched},
      {"lines cross outside b", Vec2(0, 0), Vec2(2, 2), Vec2(3, 0), Vec2(2, 0.5), 0, untouched},
      {"boxes overlap, no crossing", Vec2(0, 0), Vec2(2, 2), Vec2(0, 1.5), Vec2(0.5, 2), 0, untouched},
      {"reversed directions", Vec2(2, 2), Vec2(0, 0), Vec2(2, 0), Vec2(0, 2), 1, Vec2(1, 1)},
      {"zero-length on segment", Vec2(0, 0), Vec2(2, 0), Vec2(1, 0), Vec2(1, 0), 2, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec2 out = untouched;
    EXPECT_EQ(is_intersect(c.a0, c.a1, c.b0, c.b1, &out), c.result);
    EXPECT_NEAR(out.x, c.point.x, 1e-12);
    EXPECT_NEAR(out.y, c.point.y, 1e-12);
    // Swapping the segments gives the same answer.
    Vec2 out2 = untouched;
    EXPECT_EQ(is_intersect(c.b0, c.b1, c.a0, c.a1, &out2), c.result);
    // Only a result of 1 comes with a point, so for the others there is nothing to compare.
    if (c.result == 1) {
      EXPECT_NEAR(vorn::distance(out, out2), 0.0, 1e-12);
    }
  }
}

TEST(Segment, CrossingTestAgreesWithOrientationSigns) {
  boost::random::mt19937 gen(5);
  boost::random::uniform_real_distribution<double> u(0, 4);
  int hits = 0;
  for (int round = 0; round < 500; round++) {
    Vec2 a0(u(gen), u(gen)), a1(u(gen), u(gen)), b0(u(gen), u(gen)), b1(u(gen), u(gen));
    auto orient = [](Vec2 p, Vec2 q, Vec2 r) { return vorn::cross(q - p, r - p); };
    // Segments cross when the ends of each lie strictly on opposite sides of the other, which
    // makes both products negative. A mere touch gives zero here but 1 from is_intersect; random
    // coordinates practically avoid that case.
    bool cross = orient(a0, a1, b0) * orient(a0, a1, b1) < 0 && orient(b0, b1, a0) * orient(b0, b1, a1) < 0;
    Vec2 out;
    int r = is_intersect(a0, a1, b0, b1, &out);
    EXPECT_EQ(r == 1, cross);
    if (r == 1) {
      hits++;
      EXPECT_LT(segment_t<2>(a0, a1).distance(out), 1e-9);
      EXPECT_LT(segment_t<2>(b0, b1).distance(out), 1e-9);
    }
  }
  // Keeps the test from passing on rounds that hardly ever cross, in which case the point would go
  // unchecked.
  EXPECT_GT(hits, 50);
}

TEST(Segment, LineIntersection) {
  Vec2 p = line_intersection(Vec2(0, 0), Vec2(1, 0), Vec2(1, -1), Vec2(1, 1));
  EXPECT_EQ(p, Vec2(1, 0));
  vorn::Vec2f f = line_intersection(vorn::Vec2f(0, 0), vorn::Vec2f(2, 2), vorn::Vec2f(0, 2), vorn::Vec2f(2, 0));
  EXPECT_FLOAT_EQ(f.x, 1.0f);
  EXPECT_FLOAT_EQ(f.y, 1.0f);
  try {
    // Directions (1, 1) and (2, 2) are parallel although their lengths differ.
    line_intersection(Vec2(0, 0), Vec2(1, 1), Vec2(0, 1), Vec2(2, 3));
    FAIL() << "no exception";
  } catch (const degeneracy_error& e) {
    EXPECT_STREQ(e.what(), "lines are parallel");
  }
  EXPECT_THROW(line_intersection(vorn::Vec2f(0, 0), vorn::Vec2f(1, 0), vorn::Vec2f(0, 1), vorn::Vec2f(3, 1)),
               degeneracy_error);
}

TEST(Segment, LineLineDistanceAndClosestPoints) {
  segment_t<3> a(Vec3(0, 0, 0), Vec3(1, 0, 0)), b(Vec3(5, 3, 2), Vec3(5, 4, 2));
  Vec3 normal;
  EXPECT_DOUBLE_EQ(line_line_distance(a, b, normal), 2.0);
  // Only the direction of normal is relied on: its length is normalized away and either sign is
  // accepted.
  EXPECT_NEAR(std::abs(normal.normalized().z), 1.0, 1e-12);
  double ta, tb;
  Vec3 qa, qb;
  ASSERT_TRUE(line_line_closest_point(a, b, ta, tb, qa, qb));
  EXPECT_NEAR(vorn::distance(qa, Vec3(5, 0, 0)), 0, 1e-12);
  EXPECT_NEAR(vorn::distance(qb, Vec3(5, 0, 2)), 0, 1e-12);
  // Both parameters lie outside [0, 1], since whole lines are meant: b starts at y = 3 and rises
  // by 1, so it reaches y = 0 at tb = -3.
  EXPECT_NEAR(ta, 5, 1e-12);
  EXPECT_NEAR(tb, -3, 1e-12);
  // Parallel lines: the distance across them, the normal across them.
  segment_t<3> c(Vec3(0, 3, 4), Vec3(7, 3, 4));
  EXPECT_DOUBLE_EQ(line_line_distance(a, c, normal), 5.0);
  EXPECT_NEAR(std::abs(vorn::dot(normal.normalized(), Vec3(0, 0.6, 0.8))), 1.0, 1e-12);
  // For parallel lines no pair of closest points stands out, so the call returns false and the
  // outputs keep the values of the call before.
  EXPECT_FALSE(line_line_closest_point(a, c, ta, tb, qa, qb));
  EXPECT_NEAR(qa.x, 5, 1e-12);  // untouched
  EXPECT_NEAR(ta, 5, 1e-12);
}

// Exact segment distance: the four end-point distances and, when it lies
// inside both segments, the common perpendicular.
double brute_segment_distance(const segment_t<3>& a, const segment_t<3>& b) {
  double best = std::min({a.distance(b.p0), a.distance(b.p1), b.distance(a.p0), b.distance(a.p1)});
  Vec3 d1 = a.p1 - a.p0, d2 = b.p1 - b.p0, r = a.p0 - b.p0;
  double A = vorn::dot(d1, d1), B = vorn::dot(d1, d2), C = vorn::dot(d2, d2), D = vorn::dot(d1, r),
         E = vorn::dot(d2, r);
  // By Lagrange's identity den is the squared length of d1 x d2, which vanishes for parallel
  // segments. Their least distance is then reached at an end point, which best already covers.
  double den = A * C - B * B;
  if (den > 1e-12) {
    double s = (B * E - C * D) / den, t = (A * E - B * D) / den;
    // If s or t falls outside [0, 1], the minimum lies where one of them is 0 or 1, which is again
    // an end-point distance, so no clamping is needed.
    if (s >= 0 && s <= 1 && t >= 0 && t <= 1) best = std::min(best, vorn::distance(a.p0 + d1 * s, b.p0 + d2 * t));
  }
  return best;
}

TEST(Segment, SegmentDistanceCases) {
  Vec3 dir;
  segment_t<3> a(Vec3(-1, -1, 0), Vec3(1, 1, 0)), b(Vec3(-1, 1, 0), Vec3(1, -1, 0));
  EXPECT_NEAR(segment_segment_distance(a, b, dir), 0.0, 1e-12);
  // The segments cross at the origin, so there is no offset to normalize, yet dir must still be a
  // unit vector.
  EXPECT_NEAR(dir.magnitude(), 1.0, 1e-12);
  // Parallel side by side: the separation, along the midpoints' difference.
  segment_t<3> p(Vec3(0, 0, 0), Vec3(2, 0, 0)), q(Vec3(0, 3, 0), Vec3(2, 3, 0));
  EXPECT_NEAR(segment_segment_distance(p, q, dir), 3.0, 1e-12);
  // dir points from the second segment towards the first, here from y = 3 down to y = 0.
  EXPECT_NEAR(vorn::distance(dir, Vec3(0, -1, 0)), 0.0, 1e-12);
  // Skew, closest points inside both: along the common normal.
  segment_t<3> s(Vec3(-1, 0, 0), Vec3(1, 0, 0)), t(Vec3(0, -1, 2), Vec3(0, 1, 2));
  EXPECT_NEAR(segment_segment_distance(s, t, dir), 2.0, 1e-12);
  EXPECT_NEAR(std::abs(dir.z), 1.0, 1e-12);
  // Skew, closest at an end point of one.
  segment_t<3> v(Vec3(3, -1, 2), Vec3(3, 1, 2));
  // The end (1, 0, 0) is nearest to (3, 0, 2), an offset of (2, 0, 2) with length sqrt(8).
  EXPECT_NEAR(segment_segment_distance(s, v), std::sqrt(8.0), 1e-12);
}

TEST(Segment, SegmentDistanceAgreesWithBruteForce) {
  boost::random::mt19937 gen(9);
  boost::random::uniform_real_distribution<double> u(-2, 2);
  for (int round = 0; round < 500; round++) {
    segment_t<3> a(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    segment_t<3> b(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    EXPECT_NEAR(segment_segment_distance(a, b), brute_segment_distance(a, b), 1e-9) << round;
    EXPECT_NEAR(segment_segment_distance(b, a), brute_segment_distance(a, b), 1e-9) << round;
  }
}

TEST(Segment, SegmentDistanceNearlyParallelAgreesWithBruteForce) {
  boost::random::mt19937 gen(13);
  boost::random::uniform_real_distribution<double> u(-2, 2), small(-0.05, 0.05);
  for (int round = 0; round < 500; round++) {
    Vec3 d(u(gen), u(gen), u(gen));
    Vec3 a0(u(gen), u(gen), u(gen)), b0 = a0 + Vec3(small(gen), small(gen), small(gen)) * 10.0;
    // b follows d with a tilt of at most 0.05 per axis, and may run backwards or be much shorter.
    // Its line stays within 0.5 per axis of a at the start, so the common perpendicular is badly
    // conditioned here.
    segment_t<3> a(a0, a0 + d), b(b0 + d * u(gen), b0 + d * u(gen) + Vec3(small(gen), small(gen), small(gen)));
    EXPECT_NEAR(segment_segment_distance(a, b), brute_segment_distance(a, b), 1e-9) << round;
  }
}

TEST(Segment, LineBoxClipping) {
  box_t<3> box(Vec3(0, 0, 0), Vec3(1, 1, 1));
  struct Case {
    const char* name;
    segment_t<3> s;
    bool hit;
    double t_in, t_out;
  } cases[] = {
      {"through, beyond [0,1]", segment_t<3>(Vec3(-2, 0.5, 0.5), Vec3(-1, 0.5, 0.5)), true, 2, 3},
      {"backwards", segment_t<3>(Vec3(3, 0.5, 0.5), Vec3(2, 0.5, 0.5)), true, 2, 3},
      {"diagonal", segment_t<3>(Vec3(-1, -1, -1), Vec3(2, 2, 2)), true, 1.0 / 3, 2.0 / 3},
      {"parallel outside", segment_t<3>(Vec3(-1, 2, 0.5), Vec3(3, 2, 0.5)), false, 0, 0},
      {"misses diagonally", segment_t<3>(Vec3(-1, 0.5, 0.5), Vec3(0.5, 3, 0.5)), false, 0, 0},
      {"touches an edge", segment_t<3>(Vec3(-1, 3, 0.5), Vec3(2, 0, 0.5)), true, 2.0 / 3, 2.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [t_in, t_out] = line_box_intersection(c.s, box);
    // A miss is reported as t_in > t_out. For the diagonal miss, x allows t from 2/3 to 4/3 but y
    // only from -0.2 to 0.2, so the interval comes out reversed.
    EXPECT_EQ(t_in <= t_out, c.hit);
    if (c.hit) {
      // The parameters count in lengths of the segment, along the whole line: x = -2 + t enters
      // the box at t = 2 and leaves it at t = 3.
      EXPECT_NEAR(t_in, c.t_in, 1e-12);
      EXPECT_NEAR(t_out, c.t_out, 1e-12);
    }
  }
  // A line lying in a face plane touches the box.
  auto [t_in, t_out] = line_box_intersection(segment_t<3>(Vec3(-1, 0.5, 1), Vec3(0, 0.5, 1)), box);
  // The line runs in the plane z = 1 without crossing it, so a zero direction component on the
  // box's limit must count as inside.
  EXPECT_LE(t_in, t_out);
}

TEST(Segment, Prints) {
  std::ostringstream s;
  s << segment_t<2>(Vec2(0, 0), Vec2(1, 2));
  EXPECT_EQ(s.str(), "[[0,0],[1,2]]");
}

}  // namespace
}  // namespace plyvex
