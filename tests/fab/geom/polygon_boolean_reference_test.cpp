// The Boolean engine against the plain one it replaced (polygon_boolean_reference.h):
// on seeded random grids, stars, nested rings, spirals and sets full of
// coincident edges, both must return the very same loops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/run-state.h"
#include "polygon_boolean_reference.h"

using namespace plyvex;

namespace {

polygon_t regular(Vec2 c, double r, int m, double phase) {
  polygon_t p;
  for (int i = 0; i < m; ++i) {
    double t = phase + 2 * M_PI * i / m;
    p.push_back(Vec2(c.x + r * std::cos(t), c.y + r * std::sin(t)));
  }
  return p;
}

polygon_t reversed(polygon_t p) { return polygon_t(p.rbegin(), p.rend()); }

polygon_t rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Two overlapping grids of k x k regular polygons, each polygon meeting its
// neighbours.
polygon_set_t grids(rng_t& gen) {
  int k = random_int(gen, 2, 9), m = random_int(gen, 3, 16);
  double r = random_real(gen, 0.5, 0.8), phase = random_real(gen, 0, 1);
  polygon_set_t s;
  for (Vec2 shift : {Vec2(0, 0), Vec2(random_real(gen, 0, 1), random_real(gen, 0, 1))})
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) s.push_back(regular(Vec2(i + shift.x, j + shift.y), r, m, phase));
  return s;
}

// Stars with wandering radii around nearby centres.
polygon_set_t stars(rng_t& gen) {
  polygon_set_t s;
  for (int k = random_int(gen, 2, 6); k > 0; --k) {
    Vec2 c(random_real(gen, -0.6, 0.6), random_real(gen, -0.6, 0.6));
    int n = random_int(gen, 5, 120);
    polygon_t p;
    for (int i = 0; i < n; ++i) {
      double rho = random_real(gen, 0.3, 1.0), t = 2 * M_PI * i / n;
      p.push_back(Vec2(c.x + rho * std::cos(t), c.y + rho * std::sin(t)));
    }
    s.push_back(p);
  }
  return s;
}

// Squares nested around one centre, alternately turned over, and a bar
// across half of them.
polygon_set_t nested(rng_t& gen) {
  polygon_set_t s;
  int m = random_int(gen, 2, 40);
  for (int i = 1; i <= m; ++i) {
    polygon_t q = rect(-i, -i, i, i);
    s.push_back((m - i) % 2 == 1 ? reversed(q) : q);
  }
  double h = random_real(gen, 0.2, 2);
  s.push_back(rect(0.5, -h, m / 2.0 + 0.5, h));
  return s;
}

// A band along a spiral and a shifted copy.
polygon_set_t spirals(rng_t& gen) {
  int half = random_int(gen, 20, 300);
  double turns = random_real(gen, 2, 6);
  polygon_t outer, inner;
  for (int i = 0; i < half; ++i) {
    double t = 2 * M_PI * turns * i / half + 2 * M_PI;
    outer.push_back(Vec2((t + 1.2) * std::cos(t), (t + 1.2) * std::sin(t)));
    inner.push_back(Vec2((t - 1.2) * std::cos(t), (t - 1.2) * std::sin(t)));
  }
  polygon_t p(outer);
  p.insert(p.end(), inner.rbegin(), inner.rend());
  if (signed_poly_area(p) < 0) p = reversed(p);
  Vec2 d(random_real(gen, -1, 1), random_real(gen, -1, 1));
  polygon_t q;
  for (const Vec2& v : p) q.push_back(v + d);
  return {p, q};
}

// Rectangles on a small integer grid (shared edges, corners and collinear
// runs), some repeated exactly, some turned over.
polygon_set_t coincident(rng_t& gen) {
  polygon_set_t s;
  for (int k = random_int(gen, 3, 12); k > 0; --k) {
    int x0 = random_int(gen, 0, 5), y0 = random_int(gen, 0, 5);
    polygon_t q = rect(x0, y0, random_int(gen, x0 + 1, 6), random_int(gen, y0 + 1, 6));
    s.push_back(random_int(gen, 0, 3) == 0 ? reversed(q) : q);
    if (random_int(gen, 0, 3) == 0) s.push_back(s.back());
  }
  return s;
}

// Two merged grids of polygons, the second shifted so that each of its
// polygons holds a hole of the first one whole and the other way round:
// many loops crossed by no other, each with a start ray of its own. Some
// bars across the whole set add a few edges longer than the rest.
polygon_set_t holes(rng_t& gen) {
  int k = random_int(gen, 8, 14), m = random_int(gen, 8, 16);
  double r = random_real(gen, 0.58, 0.66), phase = random_real(gen, 0, 1);
  polygon_set_t s;
  for (Vec2 shift : {Vec2(0, 0), Vec2(0.5, 0.5)}) {
    polygon_set_t g;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) g.push_back(regular(Vec2(i + shift.x, j + shift.y), r, m, phase));
    for (auto& p : polygon_union(g)) s.push_back(std::move(p));
  }
  for (int bars = random_int(gen, 0, 3); bars > 0; --bars) {
    double y = random_real(gen, 0, k - 1);
    s.push_back(rect(-1, y, k + 1, y + random_real(gen, 0.01, 0.3)));
  }
  return s;
}

// Many nested squares (every edge long) and a bar across some of them:
// more loops without a crossing than in `nested`, all of long edges.
polygon_set_t rings(rng_t& gen) {
  polygon_set_t s;
  int m = random_int(gen, 100, 200);
  for (int i = 1; i <= m; ++i) {
    polygon_t q = rect(-i, -i, i, i);
    s.push_back((m - i) % 2 == 1 ? reversed(q) : q);
  }
  double h = random_real(gen, 0.2, 2);
  s.push_back(rect(0.5, -h, m / 4.0 + 0.5, h));
  return s;
}

// Loops equal coordinate for coordinate; reports the first difference only.
void expect_same(const polygon_set_t& got, const polygon_set_t& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "loop " << i;
    for (size_t j = 0; j < got[i].size(); ++j) {
      ASSERT_EQ(got[i][j].x, want[i][j].x) << "loop " << i << " point " << j;
      ASSERT_EQ(got[i][j].y, want[i][j].y) << "loop " << i << " point " << j;
    }
  }
}

}  // namespace

TEST(PolygonBooleanReference, SameLoopsAsThePlainEngine) {
  struct kind_t {
    const char* name;
    std::function<polygon_set_t(rng_t&)> make;
  };
  const std::vector<kind_t> kinds = {
      {"grids", grids},           {"stars", stars}, {"nested", nested}, {"spirals", spirals},
      {"coincident", coincident}, {"holes", holes}, {"rings", rings}};
  rng_t gen(2024);
  int nonempty = 0, compared = 0;
  for (const kind_t& kind : kinds) {
    for (int round = 0; round < 6; ++round) {
      polygon_set_t s = kind.make(gen);
      // The set split in two operands for the two-operand Booleans.
      polygon_set_t a(s.begin(), s.begin() + s.size() / 2), b(s.begin() + s.size() / 2, s.end());
      polygon_set_t a_minus_b(a);
      for (const auto& p : b) a_minus_b.push_back(reversed(p));
      polygon_set_t a_and_b(a);
      a_and_b.insert(a_and_b.end(), b.begin(), b.end());
      struct op_t {
        const char* name;
        std::function<polygon_set_t()> ours;
        std::function<polygon_set_t()> plain;
      };
      using plyvex_test::reference_boolean::split;
      const std::vector<op_t> ops = {
          {"winding > 0", [&] { return split_polygons(s, 0); }, [&] { return split(s, false, 0); }},
          {"winding > 1", [&] { return split_polygons(s, 1); }, [&] { return split(s, false, 1); }},
          {"even-odd", [&] { return split_polygons_parity(s, 0); }, [&] { return split(s, true, 0); }},
          {"union", [&] { return polygon_union(a, b); }, [&] { return split(a_and_b, false, 0); }},
          {"intersection", [&] { return polygon_intersection(a, b); }, [&] { return split(a_and_b, false, 1); }},
          {"difference", [&] { return polygon_difference(a, b); }, [&] { return split(a_minus_b, false, 0); }},
      };
      for (const op_t& op : ops) {
        SCOPED_TRACE(std::string(kind.name) + " round " + std::to_string(round) + " " + op.name);
        polygon_set_t want;
        try {
          want = op.plain();
        } catch (const std::exception&) {
          EXPECT_ANY_THROW(op.ours());
          continue;
        }
        expect_same(op.ours(), want);
        ++compared;
        nonempty += !want.empty();
      }
    }
  }
  EXPECT_GT(compared, 240);
  EXPECT_GT(nonempty, 200);
}

// Each thread runs an engine of its own: calls on several threads at once
// give what one call alone gives, and a large call between two small ones
// leaves nothing behind that changes the second.
TEST(PolygonBooleanReference, ThreadsAndEarlierCallsDoNotMix) {
  rng_t gen(99);
  const polygon_set_t big = grids(gen), small = coincident(gen);
  const polygon_set_t want_small = polygon_difference(small, {rect(1, 1, 4, 4)});
  const polygon_set_t want_big = polygon_union(big);
  ASSERT_FALSE(want_big.empty());
  ASSERT_FALSE(want_small.empty());
  expect_same(polygon_difference(small, {rect(1, 1, 4, 4)}), want_small);
  expect_same(polygon_union(big), want_big);
  std::vector<polygon_set_t> got(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      for (int r = 0; r < 3; ++r)
        got[i] = i % 2 ? polygon_union(big) : polygon_difference(small, {rect(1, 1, 4, 4)});
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expect_same(got[i], i % 2 ? want_big : want_small);
  }
}

// After a call larger than the engine keeps its arrays for (some 260,000
// edges), the engine reuses the arrays whose pages it handed back: the small
// call after it and the large call again give what they gave before.
TEST(PolygonBooleanReference, ArraysHandedBackAfterALargeCallAreReused) {
  polygon_set_t big;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) {
      big.push_back(regular(Vec2(i, j), 0.62, 16, 0.1));
      big.push_back(regular(Vec2(i + 0.5, j + 0.3), 0.4, 12, 0.2));
    }
  ASSERT_GT(big.size() * 14, size_t(1) << 18);
  rng_t gen(7);
  const polygon_set_t small = coincident(gen);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    run_state state;
    state.threads = threads;
    scoped_run_state in_force(state);
    const polygon_set_t want_small = polygon_difference(small, {rect(1, 1, 4, 4)});
    const polygon_set_t want_big = split_polygons_parity(big, 0);
    ASSERT_FALSE(want_small.empty());
    ASSERT_GT(want_big.size(), big.size() / 2);
    expect_same(polygon_difference(small, {rect(1, 1, 4, 4)}), want_small);
    expect_same(split_polygons_parity(big, 0), want_big);
    expect_same(polygon_difference(small, {rect(1, 1, 4, 4)}), want_small);
  }
}

// Large sets share the crossing search among threads (run_state::threads);
// one thread, four threads and the plain engine give the same loops. The
// cases take each road of the search: polygons spread evenly (a grid of
// cells), the same with bars across the whole set (edges too long for the
// cells, searched on their own), and two stars whose edges crowd along
// their outlines (the tree).
TEST(PolygonBooleanReference, CrossingSearchSharedAmongThreads) {
  polygon_set_t spread;
  for (int i = 0; i < 70; ++i)
    for (int j = 0; j < 70; ++j) {
      spread.push_back(regular(Vec2(i, j), 0.62, 16, 0.1));
      spread.push_back(regular(Vec2(i + 0.5, j + 0.3), 0.4, 12, 0.2));
    }
  polygon_set_t barred(spread);
  for (double y : {3.3, 31.7, 52.1}) barred.push_back(rect(-1, y, 71, y + 0.2));
  barred.push_back({{-1, -1}, {70, 68}, {70, 70}});
  polygon_set_t crowded;
  rng_t gen(31);
  for (Vec2 c : {Vec2(0, 0), Vec2(0.3, 0.2)}) {
    polygon_t p;
    const int n = 70000;
    for (int i = 0; i < n; ++i) {
      const double rho = random_real(gen, 0.99, 1.0), t = 2 * M_PI * i / n;
      p.push_back(Vec2(c.x + rho * std::cos(t), c.y + rho * std::sin(t)));
    }
    crowded.push_back(p);
  }
  struct case_t {
    const char* name;
    const polygon_set_t& set;
  };
  for (const case_t& c : {case_t{"spread", spread}, case_t{"barred", barred}, case_t{"crowded", crowded}}) {
    SCOPED_TRACE(c.name);
    size_t edges = 0;
    for (const auto& p : c.set) edges += p.size();
    ASSERT_GT(edges, 2u * 65536);  // enough edges for two threads at least
    const polygon_set_t want = plyvex_test::reference_boolean::split(c.set, false, 0);
    const polygon_set_t want_parity = plyvex_test::reference_boolean::split(c.set, true, 0);
    ASSERT_FALSE(want.empty());
    ASSERT_FALSE(want_parity.empty());
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      run_state state;
      state.threads = threads;
      scoped_run_state in_force(state);
      expect_same(split_polygons(c.set, 0), want);
      expect_same(split_polygons_parity(c.set, 0), want_parity);
    }
  }
}
