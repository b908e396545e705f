#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vorn-cgal/constrained-delaunay.h"

using plyvex::constrained_delaunay;
using plyvex::constrained_delaunay_nointersection;
using vorn::Vec2;
using vorn::Vec2i;
using vorn::Vec3i;

namespace {

using Points = std::vector<Vec2>;
using Pairs = std::vector<Vec2i>;
using Triples = std::vector<Vec3i>;

double cross2(const Vec2& o, const Vec2& a, const Vec2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double triangle_area(const Points& p, const Vec3i& t) { return 0.5 * cross2(p[t.x], p[t.y], p[t.z]); }

double total_area(const Points& p, const Triples& ts) {
  double a = 0;
  for (const Vec3i& t : ts) a += triangle_area(p, t);
  return a;
}

double loop_area(const Points& loop) {
  double a = 0;
  for (std::size_t i = 0; i < loop.size(); i++) a += cross2(Vec2(), loop[i], loop[(i + 1) % loop.size()]);
  return 0.5 * a;
}

// Convex hull area by the monotone chain, independent of the triangulation.
double hull_area(Points p) {
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return 0;
  Points h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); i++) {
    while (k >= 2 && cross2(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross2(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  return loop_area(h);
}

bool has_edge(const Triples& ts, int a, int b) {
  for (const Vec3i& t : ts)
    for (int i = 0; i < 3; i++)
      if ((t[i] == a && t[(i + 1) % 3] == b) || (t[i] == b && t[(i + 1) % 3] == a)) return true;
  return false;
}

// Points of the loops one after the other, each loop closed by constraints.
struct Loops {
  Points points;
  Pairs edges;
  void add(const Points& loop) {
    const int start = static_cast<int>(points.size());
    const int n = static_cast<int>(loop.size());
    for (int i = 0; i < n; i++) {
      points.push_back(loop[i]);
      edges.emplace_back(start + i, start + (i + 1) % n);
    }
  }
};

Points square(double x0, double y0, double side, bool counter_clockwise = true) {
  Points s{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
  if (!counter_clockwise) std::reverse(s.begin(), s.end());
  return s;
}

// Checks shared by every case: valid indices, each triple counter-clockwise
// with a positive area, each constraint an edge (unless the regions on both
// of its sides are left out).
void expect_well_formed(const Points& p, const Pairs& c, const Triples& ts, bool edges_kept = true) {
  for (const Vec3i& t : ts) {
    for (int i = 0; i < 3; i++) {
      ASSERT_GE(t[i], 0);
      ASSERT_LT(t[i], static_cast<int>(p.size()));
    }
    EXPECT_GT(triangle_area(p, t), 0) << t;
  }
  if (!edges_kept) return;
  for (const Vec2i& e : c) EXPECT_TRUE(has_edge(ts, e.x, e.y)) << "constraint " << e << " is no edge";
}

// Whether point q lies on the segment a-b, up to the rounding of a crossing.
bool on_segment(const Vec2& q, const Vec2& a, const Vec2& b) {
  const double len = (b - a).magnitude();
  if (std::abs(cross2(a, b, q)) > 1e-12 * len * len + 1e-300) return false;
  const double t = dot(q - a, b - a) / (len * len);
  return t > -1e-12 && t < 1 + 1e-12;
}

}  // namespace

TEST(ConstrainedDelaunay, CrossingDiagonalsAddThePointAndSplitBoth) {
  Loops in;
  in.add(square(0, 0, 4));
  in.edges.emplace_back(0, 2);
  in.edges.emplace_back(1, 3);
  Points p = in.points;
  Pairs c = in.edges;
  const Triples ts = constrained_delaunay(p, c, true, {});

  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[4], Vec2(2, 2));
  for (int i = 0; i < 4; i++) EXPECT_EQ(p[i], in.points[i]);
  const Pairs expected{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {4, 2}, {1, 4}, {4, 3}};
  EXPECT_EQ(c, expected);
  EXPECT_EQ(ts.size(), 4u);
  expect_well_formed(p, c, ts);
  EXPECT_DOUBLE_EQ(total_area(p, ts), 16);
}

// Two horizontal and two vertical bars across a square: four crossings,
// each bar cut in three. Every new point lies on two of the bars, every
// piece on the bar it came from, and the pieces chain end to end.
TEST(ConstrainedDelaunay, GridOfBarsSplitsEachBarIntoPieces) {
  Loops in;
  in.add(square(0, 0, 9));
  const Points bars{{-1, 3}, {10, 3}, {-1, 6.5}, {10, 6.5}, {2, -1}, {2, 10}, {7.25, -1}, {7.25, 10}};
  for (std::size_t i = 0; i < bars.size(); i += 2) {
    const int k = static_cast<int>(in.points.size());
    in.points.push_back(bars[i]);
    in.points.push_back(bars[i + 1]);
    in.edges.emplace_back(k, k + 1);
  }
  Points p = in.points;
  Pairs c = in.edges;
  const Triples ts = constrained_delaunay(p, c, false, {});

  const std::size_t n = in.points.size();
  ASSERT_EQ(p.size(), n + 4 + 8);  // 4 bar crossings, 8 crossings of bars with the square
  for (std::size_t i = n; i < p.size(); i++) {
    int on = 0;
    for (const Vec2i& e : in.edges) on += on_segment(p[i], in.points[e.x], in.points[e.y]);
    EXPECT_EQ(on, 2) << "new point " << p[i];
  }
  // Walk the rewritten list: the pieces of each original constraint follow
  // one another, in its direction, from its first end to its second.
  std::size_t k = 0;
  for (const Vec2i& e : in.edges) {
    SCOPED_TRACE(::testing::Message() << "constraint " << e);
    ASSERT_LT(k, c.size());
    EXPECT_EQ(c[k].x, e.x);
    double t_prev = 0;
    const Vec2 a = in.points[e.x], d = in.points[e.y] - a;
    while (true) {
      ASSERT_LT(k, c.size());
      EXPECT_TRUE(on_segment(p[c[k].y], a, in.points[e.y]));
      const double t = dot(p[c[k].y] - a, d) / dot(d, d);
      EXPECT_GT(t, t_prev);
      t_prev = t;
      if (c[k++].y == e.y) break;
      ASSERT_LT(k, c.size());
      EXPECT_EQ(c[k].x, c[k - 1].y);
    }
  }
  EXPECT_EQ(k, c.size());
  EXPECT_EQ(c.size(), 4u * 3 + 4u * 5);  // square sides in 3 pieces, bars in 5
  expect_well_formed(p, c, ts);
  EXPECT_NEAR(total_area(p, ts), hull_area(in.points), 1e-9);
}

// The regions left out, on a square with a square hole and on a notched
// outline; transformed copies must give the same area.
TEST(ConstrainedDelaunay, SeedsAndOutsideLeaveTheirRegionsOut) {
  struct Case {
    std::string name;
    std::vector<Points> loops;
    bool drop_outside;
    Points seeds;
    double area;
    bool edges_kept = true;  // false: some constraint has dropped regions on both sides
  };
  const Points notched{{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}};
  const std::vector<Case> cases{
      {"hole by seed, outside by flag", {square(0, 0, 10), square(3, 3, 4, false)}, true, {{5, 5}}, 100 - 16},
      {"hole and outside by seeds", {square(0, 0, 10), square(3, 3, 4, false)}, false, {{5, 5}, {-1, 5}}, 84},
      {"no seed keeps the hole", {square(0, 0, 10), square(3, 3, 4, false)}, true, {}, 100},
      {"seed inside the solid drops it, hole stays", {square(0, 0, 10), square(3, 3, 4, false)}, false,
       {{1, 1}}, 16, false},
      {"notch is outside", {notched}, true, {}, 36 - 8},
      {"notch by seed", {notched}, false, {{3, 5}}, 36 - 8},
      {"notch kept without flag or seed", {notched}, false, {}, 36},
  };
  const std::vector<std::pair<std::string, std::pair<double, Vec2>>> moves{
      {"as given", {0.0, Vec2(0, 0)}}, {"moved", {0.0, Vec2(1e3, -250.5)}}, {"turned", {0.7, Vec2(3, 4)}}};
  for (const Case& k : cases) {
    for (const auto& [move_name, move] : moves) {
      SCOPED_TRACE(k.name + ", " + move_name);
      const double cs = std::cos(move.first), sn = std::sin(move.first);
      auto place = [&](const Vec2& q) { return Vec2(cs * q.x - sn * q.y, sn * q.x + cs * q.y) + move.second; };
      Loops in;
      for (const Points& l : k.loops) {
        Points moved;
        for (const Vec2& q : l) moved.push_back(place(q));
        in.add(moved);
      }
      Points seeds;
      for (const Vec2& s : k.seeds) seeds.push_back(place(s));
      Points p = in.points;
      Pairs c = in.edges;
      const Triples ts = constrained_delaunay(p, c, k.drop_outside, seeds);
      EXPECT_EQ(p, in.points);
      EXPECT_EQ(c, in.edges);
      EXPECT_FALSE(ts.empty());
      expect_well_formed(p, c, ts, k.edges_kept);
      EXPECT_NEAR(total_area(p, ts), k.area, 1e-9 * 100);
      const Triples same = constrained_delaunay_nointersection(in.points, in.edges, k.drop_outside, seeds);
      EXPECT_EQ(same, ts);
    }
  }
}

// A cut face as the mesh code hands it over: corners, points on the border
// a hair inside the straight side, curve pieces crossing inside. The result
// covers exactly the region inside the border chain (the slivers between the
// straight sides and the chain are outside).
TEST(ConstrainedDelaunay, CutFaceWithSlightlyInwardBorderPoints) {
  const double e = 1e-9;
  Points p{{1, e}, {3, e}, {4 - e, 2}, {2, 2 - e}};  // border points, a hair inside
  const int c0 = static_cast<int>(p.size());
  p.push_back({0, 0});
  p.push_back({4, 0});
  p.push_back({4, 4});  // corners c0, c0+1, c0+2
  const Pairs border{{c0, 0}, {0, 1}, {1, c0 + 1}, {c0 + 1, 2}, {2, c0 + 2}, {c0 + 2, 3}, {3, c0}};
  Pairs c = border;
  c.emplace_back(0, 2);  // two curve pieces crossing once
  c.emplace_back(1, 3);
  const Points border_loop{p[c0], p[0], p[1], p[c0 + 1], p[2], p[c0 + 2], p[3]};
  Points q = p;
  const Triples ts = constrained_delaunay(q, c, true, {});
  ASSERT_EQ(q.size(), p.size() + 1);
  expect_well_formed(q, c, ts);
  EXPECT_NEAR(total_area(q, ts), loop_area(border_loop), 1e-12);
  EXPECT_LT(loop_area(border_loop), 8);  // the slivers really are missing
}

TEST(ConstrainedDelaunay, RandomCrossingsAreEdgesAndCoverTheHull) {
  boost::random::mt19937 rng(5489);
  boost::random::uniform_real_distribution<double> u(-10, 10);
  int crossings = 0;
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(round);
    Points in;
    for (int i = 0; i < 30; i++) in.emplace_back(u(rng), u(rng));
    Pairs edges;
    for (int i = 0; i + 1 < 30; i += 2) edges.emplace_back(i, i + 1);
    for (int i = 0; i + 7 < 30; i += 7) edges.emplace_back(i, i + 7);
    Points p = in;
    Pairs c = edges;
    const Triples ts = constrained_delaunay(p, c, false, {});
    crossings += static_cast<int>(p.size() - in.size());
    ASSERT_TRUE(std::equal(in.begin(), in.end(), p.begin()));
    expect_well_formed(p, c, ts);
    EXPECT_NEAR(total_area(p, ts), hull_area(in), 1e-9);
    // Every point of the list is a corner of some triangle (no duplicates here).
    std::set<int> used;
    for (const Vec3i& t : ts) used.insert({t.x, t.y, t.z});
    EXPECT_EQ(used.size(), p.size());

    // Equal input, equal output.
    Points p2 = in;
    Pairs c2 = edges;
    EXPECT_EQ(constrained_delaunay(p2, c2, false, {}), ts);
    EXPECT_EQ(p2, p);
    EXPECT_EQ(c2, c);
  }
  EXPECT_GT(crossings, 8);
}

TEST(ConstrainedDelaunay, RepeatedPointUsesItsFirstIndex) {
  Points p{{0, 0}, {2, 0}, {0, 2}, {2, 0}, {2, 2}};
  Pairs c{{0, 3}, {3, 4}};
  const Triples ts = constrained_delaunay(p, c, false, {});
  EXPECT_EQ(p.size(), 5u);
  EXPECT_EQ(c, (Pairs{{0, 3}, {3, 4}}));
  for (const Vec3i& t : ts)
    for (int i = 0; i < 3; i++) EXPECT_NE(t[i], 3) << t;
  EXPECT_TRUE(has_edge(ts, 0, 1));
  EXPECT_TRUE(has_edge(ts, 1, 4));
  EXPECT_DOUBLE_EQ(total_area(p, ts), 4);
}

TEST(ConstrainedDelaunay, ConstraintThroughAPointIsSplitThere) {
  Points p{{0, 0}, {4, 0}, {2, 0}, {2, 3}};
  Pairs c{{0, 1}};
  const Triples ts = constrained_delaunay(p, c, false, {});
  EXPECT_EQ(p.size(), 4u);
  EXPECT_EQ(c, (Pairs{{0, 2}, {2, 1}}));
  expect_well_formed(p, c, ts);
}

TEST(ConstrainedDelaunay, TooFewOrCollinearPointsGiveNoTriangle) {
  for (Points p : {Points{}, Points{{0, 0}, {1, 1}}, Points{{0, 0}, {1, 1}, {3, 3}, {2, 2}}}) {
    SCOPED_TRACE(p.size());
    Pairs c;
    if (p.size() >= 2) c.emplace_back(0, 1);
    EXPECT_TRUE(constrained_delaunay(p, c, true, {{0.5, 0.5}}).empty());
    EXPECT_TRUE(constrained_delaunay_nointersection(p, c, false, {}).empty());
  }
}

TEST(ConstrainedDelaunay, BadInputIsRefusedAndLeavesTheListsAlone) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Case {
    std::string name;
    Points points;
    Pairs constraints;
    Points seeds;
    std::string text;
  };
  const Points tri{{0, 0}, {1, 0}, {0, 1}};
  const std::vector<Case> cases{
      {"nan point", {{0, 0}, {nan, 0}, {0, 1}}, {}, {}, "point 1 is not finite"},
      {"infinite point", {{0, 0}, {1, 0}, {0, inf}}, {}, {}, "point 2 is not finite"},
      {"index past the end", tri, {{0, 1}, {2, 3}}, {}, "constraint 1 (2, 3) refers to a point out of range"},
      {"negative index", tri, {{-1, 0}}, {}, "constraint 0 (-1, 0) refers to a point out of range"},
      {"nan seed", tri, {}, {{0.1, 0.1}, {nan, 0}}, "seed 1 is not finite"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Points p = k.points;
    Pairs c = k.constraints;
    try {
      constrained_delaunay(p, c, true, k.seeds);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("constrained_delaunay: " + k.text), std::string::npos) << e.what();
    }
    EXPECT_EQ(c, k.constraints);
    EXPECT_EQ(p.size(), k.points.size());
    EXPECT_THROW(constrained_delaunay_nointersection(k.points, k.constraints, true, k.seeds),
                 std::invalid_argument);
  }
}

TEST(ConstrainedDelaunay, NoIntersectionVariantRefusesCrossings) {
  const Points p{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  try {
    constrained_delaunay_nointersection(p, {{0, 1}, {0, 2}, {1, 3}}, false, {});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "constrained_delaunay_nointersection: constraint 2 (1, 3) crosses an earlier constraint");
  }
  // Meeting at end points and running through a point are no crossings.
  const Points q{{0, 0}, {4, 0}, {4, 4}, {2, 2}};
  const Triples ts = constrained_delaunay_nointersection(q, {{0, 1}, {1, 2}, {0, 2}}, false, {});
  EXPECT_DOUBLE_EQ(total_area(q, ts), 8);
  EXPECT_TRUE(has_edge(ts, 0, 3));
  EXPECT_TRUE(has_edge(ts, 3, 2));
}

namespace {

// Orientation signs against the plain double formulas on well-separated
// points, then on inputs where the double formula rounds to the wrong sign.
TEST(Orientation, MatchesTheCrossProductAwayFromDegeneracy) {
  boost::random::mt19937 gen(7);
  boost::random::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 200; i++) {
    vorn::Vec3 a(u(gen), u(gen), u(gen)), b(u(gen), u(gen), u(gen)), c(u(gen), u(gen), u(gen)),
        d(u(gen), u(gen), u(gen));
    const double v = vorn::dot(vorn::cross(b - a, c - a), d - a);
    if (std::abs(v) > 1e-9) {
      EXPECT_EQ(plyvex::orient3d(a, b, c, d), v > 0 ? 1 : -1);
    }
    const double w = cross2(a.xy(), b.xy(), c.xy());
    if (std::abs(w) > 1e-9) {
      EXPECT_EQ(plyvex::orient2d(a.xy(), b.xy(), c.xy()), w > 0 ? 1 : -1);
    }
  }
  EXPECT_EQ(plyvex::orient3d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1);
  EXPECT_EQ(plyvex::orient3d({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}), -1);
}

TEST(Orientation, IsExactOnNearlyDegenerateInput) {
  // Points on the line y = x, the middle one nudged by one unit in the last
  // place: the sign follows the nudge exactly.
  const double x = 0.1 + 0.2;
  const double up = std::nextafter(x, 1.0), down = std::nextafter(x, 0.0);
  EXPECT_EQ(plyvex::orient2d({0, 0}, {x, x}, {1, 1}), 0);
  EXPECT_EQ(plyvex::orient2d({0, 0}, {1, 1}, {x, up}), 1);
  EXPECT_EQ(plyvex::orient2d({0, 0}, {1, 1}, {x, down}), -1);
  EXPECT_EQ(plyvex::orient3d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {x, x, 0}), 0);
  EXPECT_EQ(plyvex::orient3d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {x, x, 1e-300}), 1);
  EXPECT_EQ(plyvex::orient3d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {x, x, -1e-300}), -1);
}

}  // namespace
