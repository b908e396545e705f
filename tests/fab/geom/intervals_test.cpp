/*
 * Tests the interval-set operations in two ways. Fixed inputs are compared with expected output as
 * printed by text, and seeded random sets are compared point by point with the Boolean combination
 * of their memberships. The random sets are themselves built with intervals_union, so a fault
 * there can surface in the checks of the other operations too; the fixed cases help tell the two
 * apart.
 */
#include "fab/geom/intervals.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <sstream>

#include "vorn/debug.h"

namespace plyvex {
namespace {

using vorn::Vec2;
using iv = vorn::Box<double>;

// Intervals print back to back with no separator, and an empty set gives "". The stream's default
// six significant digits hide smaller differences.
std::string text(const interval_set& s) {
  std::ostringstream out;
  for (const auto& i : s) out << i;
  return out.str();
}

TEST(Intervals, PointsToIntervalsSortsAndPairs) {
  EXPECT_TRUE(points_to_intervals({}, Vec2(0, 0), Vec2(1, 0)).empty());
  // Parameters 5, 1, 3, 2 along v = (0, 2) from o = (1, 1).
  std::vector<Vec2> pts = {Vec2(7, 3.5), Vec2(0, 1.5), Vec2(-2, 2.5), Vec2(3, 2)};
  // The parameter is the dot product (p - o) . v, not divided by |v| squared: (7, 3.5) gives (6,
  // 2.5) . (0, 2) = 5.
  interval_set s = points_to_intervals(pts, Vec2(1, 1), Vec2(0, 2));
  EXPECT_EQ(text(s), "[1,2][3,5]");
  // An odd number of points leaves one without a partner.
  EXPECT_THROW(points_to_intervals({Vec2(0, 0)}, Vec2(0, 0), Vec2(1, 0)), vorn::assertion_error);
  // Points are o + t * v, so this undoes points_to_intervals only when v has unit length.
  std::vector<Vec2> back = intervals_to_points({iv(1, 2)}, Vec2(1, 1), Vec2(0.5, 0));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], Vec2(1.5, 1));
  EXPECT_EQ(back[1], Vec2(2, 1));
}

TEST(Intervals, OperationTable) {
  struct Case {
    const char* name;
    // Computed while the array is initialised, so an operation that throws ends the test before
    // any row's name is traced.
    interval_set got;
    const char* want;
  } cases[] = {
      {"union overlapping", intervals_union({iv(0, 1), iv(0.5, 2)}), "[0,2]"},
      {"union touching stays apart", intervals_union({iv(0, 1), iv(1, 2)}), "[0,1][1,2]"},
      {"union unsorted", intervals_union({iv(3, 4), iv(0, 1)}), "[0,1][3,4]"},
      {"zero length vanishes", intervals_union({iv(3, 3)}), ""},
      {"zero length splits", intervals_union({iv(0, 10)}, {iv(5, 5)}), "[0,5][5,10]"},
      {"union of two", intervals_union({iv(0, 1), iv(4, 6)}, {iv(0.5, 2), iv(5, 7)}), "[0,2][4,7]"},
      {"intersection", intervals_intersection({iv(0, 2)}, {iv(1, 3)}), "[1,2]"},
      {"intersection touching", intervals_intersection({iv(0, 1)}, {iv(1, 2)}), ""},
      {"intersection with empty", intervals_intersection({iv(0, 1)}, {}), ""},
      {"difference with empty", intervals_difference({iv(0, 10)}, {}), "[0,10]"},
      {"difference covering", intervals_difference({iv(0, 10)}, {iv(-5, 20)}), ""},
      {"difference hole", intervals_difference({iv(0, 10)}, {iv(3, 4)}), "[0,3][4,10]"},
      {"difference of empty", intervals_difference({}, {iv(3, 4)}), ""},
      {"difference far outside", intervals_difference({iv(0, 10)}, {iv(-100, -50), iv(50, 60)}), "[0,10]"},
      {"negate", intervals_negate({iv(1, 2), iv(3, 5)}), "[-5,-3][-2,-1]"},
      {"thicken merges", intervals_thicken({iv(0, 1), iv(1.5, 2)}, 0.5), "[-0.5,2.5]"},
      {"thicken negative", intervals_thicken({iv(0, 1), iv(2, 5)}, -1), "[3,4]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(c.got), c.want);
  }
  EXPECT_EQ(intervals_length({iv(0, 1), iv(2, 4)}), 3.0);
  EXPECT_EQ(intervals_length({}), 0.0);
}

// A random set in normal form with end points on a coarse lattice.
interval_set random_set(boost::random::mt19937& gen) {
  boost::random::uniform_int_distribution<int> count(0, 5), step(0, 3);
  interval_set raw;
  int n = count(gen), x = -8;
  for (int i = 0; i < n; i++) {
    // Each length is at least 1, and a step of 0 makes neighbours touch. Five intervals advance at
    // most 7 each from -8, so no end exceeds 27.
    int a = x + step(gen), b = a + 1 + step(gen);
    raw.emplace_back(a, b);
    x = b;
  }
  return intervals_union(raw);
}

// Both ends count as inside, so callers must sample away from end points.
bool member(const interval_set& s, double x) {
  for (const auto& i : s)
    if (i.min <= x && x <= i.max) return true;
  return false;
}

// Touching neighbours such as [0,1][1,2] pass; zero length and overlap do not.
bool normal_form(const interval_set& s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (!(s[i].min < s[i].max)) return false;
    if (i && s[i - 1].max > s[i].min) return false;
  }
  return true;
}

// Membership at points off the lattice against the Boolean of memberships,
// and the length identities.
TEST(Intervals, AlgebraAgreesWithMembership) {
  boost::random::mt19937 gen(31);
  int nonempty = 0;
  for (int round = 0; round < 300; round++) {
    interval_set a = random_set(gen), b = random_set(gen);
    interval_set u = intervals_union(a, b), n = intervals_intersection(a, b), d = intervals_difference(a, b);
    for (const interval_set* s : {&u, &n, &d}) EXPECT_TRUE(normal_form(*s)) << text(*s);
    // Samples end in .25 or .75, never on an integer end point, and run past both extremes of the
    // sets.
    for (double x = -10.25; x < 30; x += 0.5) {
      bool in_a = member(a, x), in_b = member(b, x);
      EXPECT_EQ(member(u, x), in_a || in_b) << x;
      EXPECT_EQ(member(n, x), in_a && in_b) << x;
      EXPECT_EQ(member(d, x), in_a && !in_b) << x;
    }
    // Overlap counts twice on the right: [0,2] and [1,3] give 3 + 1 = 2 + 2.
    EXPECT_NEAR(intervals_length(u) + intervals_length(n), intervals_length(a) + intervals_length(b), 1e-12);
    EXPECT_NEAR(intervals_length(d) + intervals_length(n), intervals_length(a), 1e-12);
    EXPECT_EQ(text(intervals_union(b, a)), text(u));
    EXPECT_EQ(text(intervals_intersection(b, a)), text(n));
    EXPECT_EQ(text(intervals_negate(intervals_negate(a))), text(a));
    EXPECT_TRUE(normal_form(intervals_negate(a)));
    EXPECT_EQ(text(intervals_negate(intervals_union(a, b))),
              text(intervals_union(intervals_negate(a), intervals_negate(b))));
    if (!n.empty()) nonempty++;
  }
  // Guards against the intersection checks passing mostly on empty results.
  EXPECT_GT(nonempty, 30);
}

}  // namespace
}  // namespace plyvex
