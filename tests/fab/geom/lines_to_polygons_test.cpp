/*
 * Feeds small sets of unordered segments to three functions and compares the point lists they
 * return. lines_to_polygons may turn segments round to close loops, lines_to_open_polygons also
 * accepts chains with loose ends, and lines_to_polygons_parity keeps the given directions.
 * Expected lists are compared point by point, so the tests also fix where a loop starts and which
 * way it runs. Failing input is passed through runtime_error_text, which turns the exception into
 * text that can be compared.
 */
#include "fab/geom/lines-to-polygons.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plyvex {
namespace {

using vorn::Vec2;
using vorn::Vec3;
using S2 = segment_t<2>;
using S3 = segment_t<3>;
using rng_t = boost::random::mt19937;

// Compared for full equality below, so rewording the message in the library breaks these tests.
// The two texts differ in the function name, which tells a caller which of the two joins failed.
const std::string closed_failure =
    "lines_to_polygons: failed to pair up points; input mesh must be nonmanifold or have a boundary";
const std::string parity_failure =
    "lines_to_polygons_parity: failed to pair up points; input mesh must be nonmanifold or have a boundary";

// Shoelace sum: positive for counter-clockwise, negative for clockwise. The modulo adds the edge
// from the last point back to the first, so the list must not repeat its start. The unit square
// gives crosses 0 + 1 + 1 + 0 = 2, hence area 1; an empty list skips the loop and gives 0.
double signed_area(const std::vector<Vec2>& poly) {
  double a = 0;
  for (std::size_t i = 0; i < poly.size(); i++) a += vorn::cross(poly[i], poly[(i + 1) % poly.size()]);
  return a / 2;
}

// Copies the message into a string before the exception object goes away. Other exception types
// pass through and fail the test, and the fallback text differs from both expected messages, so a
// call that does not throw shows up as a readable mismatch.
template <class F>
std::string runtime_error_text(F f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// ---------------------------------------------------------------------------
// Closed loops

TEST(LinesToPolygons, ScrambledSquareRunsFromTheFirstSegment) {
  // The square (0,0) (1,0) (1,1) (0,1); the first segment runs (1,1) -> (0,1).
  const std::vector<S2> segs = {{Vec2(1, 1), Vec2(0, 1)}, {Vec2(1, 0), Vec2(0, 0)}, {Vec2(1, 0), Vec2(1, 1)},
                                {Vec2(0, 0), Vec2(0, 1)}};
  // The walk takes segment 0 to (0,1), segment 3 backwards to (0,0), segment 1 backwards to (1,0),
  // and segment 2 forwards to the start again. Two of the four segments are therefore used against
  // their stored direction.
  const auto loops = lines_to_polygons<2>(segs);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0], (std::vector<Vec2>{Vec2(1, 1), Vec2(0, 1), Vec2(0, 0), Vec2(1, 0)}));
}

TEST(LinesToPolygons, FailsWithItsTextWhenAnEndIsLeftOver) {
  struct fail_case {
    const char* name;
    std::vector<S2> segs;
  };
  // The last case holds a complete triangle as well, yet the whole call must throw: a stray
  // segment is not dropped, and the good loop is not returned without it.
  const fail_case cases[] = {
      {"one segment", {{Vec2(0, 0), Vec2(1, 0)}}},
      {"open chain", {{Vec2(0, 0), Vec2(0, 1)}, {Vec2(0, 1), Vec2(1, 1)}, {Vec2(1, 1), Vec2(1, 0)}}},
      {"a loop and a stray segment",
       {{Vec2(0, 0), Vec2(1, 0)}, {Vec2(1, 0), Vec2(0, 1)}, {Vec2(0, 1), Vec2(0, 0)}, {Vec2(5, 5), Vec2(6, 5)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime_error_text([&] { lines_to_polygons<2>(c.segs); }), closed_failure);
  }
  // No segments means no unmatched ends, so the result is an empty list and not an error, in both
  // dimensions.
  EXPECT_TRUE(lines_to_polygons<2>({}).empty());
  EXPECT_TRUE(lines_to_polygons<3>({}).empty());
}

TEST(LinesToPolygons, ShortSegmentsAreDroppedAndTheirGapsClosed) {
  struct short_case {
    const char* name;
    double stub;
    std::size_t points;
  };
  // Two lengths on either side of the cut-off. The bottom side is split into a long part and a
  // stub, so five segments go in; dropping the stub leaves four points and a gap of 0.5e-5 at the
  // corner that must still be joined.
  const short_case cases[] = {{"0.5e-5 is dropped", 0.5e-5, 4}, {"2e-5 is kept", 2e-5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double x = 1 - c.stub;
    const std::vector<S2> segs = {{Vec2(0, 0), Vec2(x, 0)}, {Vec2(x, 0), Vec2(1, 0)}, {Vec2(1, 0), Vec2(1, 1)},
                                  {Vec2(1, 1), Vec2(0, 1)}, {Vec2(0, 1), Vec2(0, 0)}};
    const auto loops = lines_to_polygons<2>(segs);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), c.points);
    // Losing the stub can shift one corner by 0.5e-5, which changes the area by about half of
    // that, well inside 1e-4. The positive sign also shows that the loop kept the direction of the
    // first segment.
    EXPECT_NEAR(signed_area(loops[0]), 1, 1e-4);
  }
}

TEST(LinesToPolygons, TriangleInSpace) {
  const Vec3 a(0, 0, 1), b(1, 2, 3), c(-1, 0.5, 2);
  // Starts with b to c as given, goes on through the third segment to a, and closes over the
  // second segment read backwards.
  const auto loops = lines_to_polygons<3>({{b, c}, {b, a}, {c, a}});
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0], (std::vector<Vec3>{b, c, a}));
}

// Random polygons, edges shuffled and flipped, with their points jittered
// below the matching radius: every loop comes back as one of the polygons,
// starting at p0 of its lowest-numbered segment, in the order of those segments.
TEST(LinesToPolygons, ShuffledFlippedPolygonsComeBackWhole) {
  // The fixed seed repeats the same polygons on each run, so the round number in the trace is
  // enough to find a failing one again.
  rng_t rng(13);
  boost::random::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    std::vector<std::vector<Vec2>> polys;
    const int count = 1 + round % 4;
    for (int k = 0; k < count; k++) {
      std::vector<Vec2> poly;
      const int n = 3 + int(unit(rng) * 10);
      for (int i = 0; i < n; i++) {
        // Corner i stays within the first 0.8 of its own slice of the circle, so the angles rise
        // and the polygon cannot cross itself. With the largest n, 12, neighbours are still at
        // least 6 degrees apart, about 0.1 in distance, far more than the jitter.
        const double a = 2 * M_PI * (i + 0.8 * unit(rng)) / n;
        // Unit circles with centres 4 apart leave a gap of 2 between polygons, so their points
        // cannot be matched with each other. It also lets the checks below recover k, because x /
        // 4 stays within 0.25 of it.
        poly.push_back(Vec2(4.0 * k + std::cos(a), std::sin(a)));
      }
      polys.push_back(poly);
    }
    struct tagged {
      S2 seg;
      int poly;
    };
    std::vector<tagged> edges;
    for (int k = 0; k < count; k++)
      for (std::size_t i = 0; i < polys[k].size(); i++) {
        Vec2 a = polys[k][i], b = polys[k][(i + 1) % polys[k].size()];
        if (unit(rng) < 0.5) std::swap(a, b);
        // The jitter is added after the swap and to p0 alone. Two copies of a shared corner thus
        // differ by less than 1.5e-9, which stays under the 1e-8 used in the checks.
        edges.push_back({S2(a + Vec2(unit(rng), unit(rng)) * 1e-9, b), k});
      }
    // Fisher-Yates shuffle: slot i - 1 swaps with a random slot from 0 to i - 1, itself included.
    // Each edge carries its polygon number along.
    for (std::size_t i = edges.size(); i > 1; i--)
      std::swap(edges[i - 1], edges[boost::random::uniform_int_distribution<std::size_t>(0, i - 1)(rng)]);
    std::vector<S2> segs;
    for (const auto& e : edges) segs.push_back(e.seg);

    const auto loops = lines_to_polygons<2>(segs);
    ASSERT_EQ(loops.size(), std::size_t(count));
    // Starting at -1 lets the first loop begin at segment 0 and still pass the strict comparison.
    int previous_first = -1;
    for (const auto& loop : loops) {
      // The polygon this loop belongs to, and its lowest-numbered segment.
      const int k = int(std::lround(loop[0].x / 4));
      // Must come before the search below: with k out of range no edge would match, and the index
      // would run past the end of edges.
      ASSERT_TRUE(k >= 0 && k < count);
      int first = 0;
      while (edges[std::size_t(first)].poly != k) first++;
      EXPECT_GT(first, previous_first);  // loops in the order of their first segments
      previous_first = first;
      const auto& poly = polys[std::size_t(k)];
      ASSERT_EQ(loop.size(), poly.size());
      // Exact equality: the loop holds the jittered p0 of that segment itself, not an average of
      // the two nearby copies.
      EXPECT_EQ(loop[0], segs[std::size_t(first)].p0);
      EXPECT_LT(vorn::distance(loop[1], segs[std::size_t(first)].p1), 1e-8);  // in that segment's direction
      // Absolute values, because a flipped first segment makes the whole loop run clockwise.
      EXPECT_NEAR(std::abs(signed_area(loop)), std::abs(signed_area(poly)), 1e-7);
      for (const Vec2& q : loop) {
        double nearest = 1;
        for (const Vec2& v : poly) nearest = std::min(nearest, vorn::distance(q, v));
        EXPECT_LT(nearest, 1e-8);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Open chains

TEST(LinesToOpenPolygons, ChainsAndLoops) {
  const Vec2 A(0, 0), B(1, 0), C(1, 1), D(2, 1);
  {
    SCOPED_TRACE("a chain comes out from its far end back to the start");
    const auto chains = lines_to_open_polygons<2>({{A, B}, {B, C}, {C, D}}, 1e-6);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0], (std::vector<Vec2>{D, C, B, A}));
  }
  {
    SCOPED_TRACE("a chain found from its middle");
    // Starting at B to C, the chain grows to D, is turned round, and then grows from B to A. The
    // result equals the one above although the segments come in another order and one is reversed.
    const auto chains = lines_to_open_polygons<2>({{B, C}, {A, B}, {D, C}}, 1e-6);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0], (std::vector<Vec2>{D, C, B, A}));
  }
  {
    SCOPED_TRACE("a closed square repeats its first point");
    const auto chains = lines_to_open_polygons<2>({{A, B}, {B, C}, {C, Vec2(0, 1)}, {Vec2(0, 1), A}}, 1e-6);
    ASSERT_EQ(chains.size(), 1u);
    // Four segments give five points here, whereas lines_to_polygons would list the four corners
    // once.
    ASSERT_EQ(chains[0].size(), 5u);
    EXPECT_EQ(chains[0].front(), chains[0].back());
  }
  {
    SCOPED_TRACE("separate chains and a lone segment");
    // Chains come out in the order of their first segments: C-B-A uses segments 0 and 2 but still
    // precedes the lone segment 1, which is itself returned from its far end.
    const auto chains = lines_to_open_polygons<2>({{A, B}, {Vec2(5, 5), Vec2(6, 6)}, {C, B}}, 1e-6);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0], (std::vector<Vec2>{C, B, A}));
    EXPECT_EQ(chains[1], (std::vector<Vec2>{Vec2(6, 6), Vec2(5, 5)}));
  }
  EXPECT_TRUE(lines_to_open_polygons<2>({}, 0.1).empty());
}

TEST(LinesToOpenPolygons, ThreeDimensionalChainWithinTolerance) {
  const Vec3 a(0, 0, 0), b(1, 0, 1), c(1, 1, 2);
  const Vec3 nudge(0, 0, 1e-7);  // far below 1e-4 of the extent
  // The output keeps the copy of the joint that belongs to the first segment, b + nudge; the plain
  // b of the second segment disappears in the match.
  const auto chains = lines_to_open_polygons<3>({{b + nudge, c}, {a, b}}, 1e-4);
  ASSERT_EQ(chains.size(), 1u);
  // Walked forwards from the first end point (b + nudge) to c, turned round, then on to a.
  EXPECT_EQ(chains[0], (std::vector<Vec3>{c, b + nudge, a}));
  // With no tolerance the two chains stay apart.
  EXPECT_EQ(lines_to_open_polygons<3>({{b + nudge, c}, {a, b}}, 0).size(), 2u);
}

// ---------------------------------------------------------------------------
// Directed loops

TEST(LinesToPolygonsParity, ScrambledSquareKeepsItsDirection) {
  // Unlike the first square above, each segment's p1 is another one's p0, so the loop closes
  // without turning any of them round.
  const std::vector<S2> segs = {{Vec2(1, 1), Vec2(0, 1)}, {Vec2(0, 0), Vec2(1, 0)}, {Vec2(0, 1), Vec2(0, 0)},
                                {Vec2(1, 0), Vec2(1, 1)}};
  const auto loops = lines_to_polygons_parity(segs, 1e-6);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0], (std::vector<Vec2>{Vec2(1, 1), Vec2(0, 1), Vec2(0, 0), Vec2(1, 0)}));
  EXPECT_GT(signed_area(loops[0]), 0);
  EXPECT_TRUE(lines_to_polygons_parity({}, 1e-6).empty());
}

// Two counter-clockwise squares touching at (1, 1): each side arriving at the
// corner takes the sharpest right turn, into the other square.
TEST(LinesToPolygonsParity, TouchingSquaresBecomeOneLoopThroughTheCorner) {
  // Lists the sides counter-clockwise from the lower left corner: bottom, right, top, left. The
  // turn rule depends on this direction.
  auto square = [](const Vec2& lo) {
    const Vec2 p[4] = {lo, lo + Vec2(1, 0), lo + Vec2(1, 1), lo + Vec2(0, 1)};
    std::vector<S2> s;
    for (int i = 0; i < 4; i++) s.push_back(S2(p[i], p[(i + 1) % 4]));
    return s;
  };
  std::vector<S2> segs = square(Vec2(0, 0));
  for (const auto& s : square(Vec2(1, 1))) segs.push_back(s);
  const auto loops = lines_to_polygons_parity(segs, 1e-6);
  ASSERT_EQ(loops.size(), 1u);
  const auto& loop = loops[0];
  ASSERT_EQ(loop.size(), 8u);
  EXPECT_EQ(std::count(loop.begin(), loop.end(), Vec2(1, 1)), 2);
  // Each square adds 1 to the signed sum, as both parts of the joined loop still run
  // counter-clockwise.
  EXPECT_NEAR(signed_area(loop), 2, 1e-12);
  for (std::size_t i = 0; i < loop.size(); i++) {
    if (loop[i] != Vec2(1, 1)) continue;
    // Adding 7 modulo 8 steps back one point without the unsigned index going below zero. The
    // neighbours of the corner have x + y = 1 in the lower square and 3 in the upper one, so
    // comparing with 2 tells them apart.
    const Vec2 before = loop[(i + 7) % 8], after = loop[(i + 1) % 8];
    // Arriving from one square, leaving into the other one.
    EXPECT_NE(before.x + before.y > 2, after.x + after.y > 2) << before << " -> " << after;
  }
}

TEST(LinesToPolygonsParity, OpenChainReportsAndThrows) {
  const std::vector<S2> segs = {{Vec2(0, 0), Vec2(1, 0)}, {Vec2(1, 0), Vec2(2, 0)}};
  // The capture must surround the call. The helper swallows the expected exception, so control
  // returns here and the captured text can be collected.
  testing::internal::CaptureStderr();
  const std::string text = runtime_error_text([&] { lines_to_polygons_parity(segs, 1e-6); });
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, parity_failure);
  // The second segment is the one named, since nothing starts at (2,0). The numbers after eps and
  // max_dim are left open; the line count below fixes the shape of the rest.
  EXPECT_THAT(report, testing::StartsWith("failed to find match for segment [[1,0],[2,0]]\n"
                                          "problem in lines_to_polygons_parity, segments: [[[0,0],[1,0]], [[1,0],[2,0]]]\n"
                                          "eps "));
  EXPECT_THAT(report, testing::HasSubstr(" max_dim "));
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3);
}

// A segment leading straight back is preferred to every turn: a spike out of
// a square and back closes on itself instead of joining the square.
TEST(LinesToPolygonsParity, StraightBackBeatsEveryTurn) {
  // Segments 1 and 4 both leave (2,0), and 0 and 5 both arrive there. Segment 5 pairs with 4,
  // which retraces it, so 0 is left with 1 and the square closes, although the spike would be the
  // sharper right turn from 0.
  const std::vector<S2> segs = {{Vec2(0, 0), Vec2(2, 0)}, {Vec2(2, 0), Vec2(2, 2)}, {Vec2(2, 2), Vec2(0, 2)},
                                {Vec2(0, 2), Vec2(0, 0)}, {Vec2(2, 0), Vec2(3, -1)}, {Vec2(3, -1), Vec2(2, 0)}};
  const auto loops = lines_to_polygons_parity(segs, 1e-6);
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(loops[0], (std::vector<Vec2>{Vec2(0, 0), Vec2(2, 0), Vec2(2, 2), Vec2(0, 2)}));
  EXPECT_EQ(loops[1], (std::vector<Vec2>{Vec2(2, 0), Vec2(3, -1)}));
}

}  // namespace
}  // namespace plyvex
