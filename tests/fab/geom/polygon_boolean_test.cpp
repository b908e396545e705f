/*
 * Tests the polygon Booleans and the even-odd split against answers obtained without them: areas
 * worked out by hand, expected loop shapes, and counts over grid cells. Loops wind
 * counter-clockwise around material and clockwise around holes, so the signed areas of a set add
 * up to its net area, and most checks compare that sum. A table of operand pairs feeds two tests,
 * one on the pairs as given and one on moved, turned, mirrored and shrunken copies. Results are
 * compared within small tolerances because the engine shifts coordinates slightly; the random
 * scenes come from fixed seeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "fab/base/random.h"
#include "fab/geom/errors.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"

using namespace plyvex;

namespace {

// Counter-clockwise from (x0, y0) as long as x0 < x1 and y0 < y1, which gives a positive signed
// area. Swapping one pair of bounds would turn the rectangle into a hole.
polygon_t rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
// Same points in the opposite order, so the signed area changes sign: reversed(rect(1, 1, 3, 3))
// counts as -4 and serves as a hole.
polygon_t reversed(polygon_t p) { return polygon_t(p.rbegin(), p.rend()); }

// Area of a result: outer loops count positive, holes negative.
double area(const polygon_set_t& s) { return signed_poly_area(s); }

// Every loop of a result is closed implicitly, non-empty and not degenerate.
void expect_clean(const polygon_set_t& s) {
  // An empty set passes, so callers that expect material have to check for it themselves. A failed
  // ASSERT leaves this helper but not the test that called it.
  for (const auto& loop : s) {
    ASSERT_GE(loop.size(), 3u);
    EXPECT_NE(signed_poly_area(loop), 0.0);
    // The modulo brings the last point back to the first, so the implicit closing edge is measured
    // too.
    for (size_t i = 0; i < loop.size(); ++i) EXPECT_GT(vorn::magnitude(loop[i] - loop[(i + 1) % loop.size()]), 1e-9);
  }
}

// One row of the table. The loops within an operand must not cover the same ground twice, because
// check_identities takes the signed sum of an operand as its true area.
struct pair_case {
  const char* name;
  polygon_set_t a, b;
  double both;  // |a ∩ b| worked out by hand
};

// Operand pairs with touching, shared and nested boundaries.
std::vector<pair_case> pair_cases() {
  // Together these two loops enclose 16 - 4 = 12. In "ring and bar" the bar spans x from 2 to 5,
  // but x from 2 to 3 lies in the hole and x beyond 4 lies outside, which leaves a 1 by 1 piece in
  // common.
  polygon_t ring_outer = rect(0, 0, 4, 4), ring_hole = reversed(rect(1, 1, 3, 3));
  return {
      {"overlapping", {rect(0, 0, 2, 2)}, {rect(1, 1, 3, 3)}, 1},
      {"disjoint", {rect(0, 0, 1, 1)}, {rect(2, 0, 3, 1)}, 0},
      {"shared edge", {rect(0, 0, 1, 1)}, {rect(1, 0, 2, 1)}, 0},
      {"part of an edge shared", {rect(0, 0, 2, 1)}, {rect(1, 1, 3, 2)}, 0},
      {"touching corners", {rect(0, 0, 1, 1)}, {rect(1, 1, 2, 2)}, 0},
      {"nested", {rect(0, 0, 4, 4)}, {rect(1, 1, 2, 2)}, 1},
      {"nested on the border", {rect(0, 0, 4, 4)}, {rect(0, 1, 2, 2)}, 2},
      {"nested in a corner", {rect(0, 0, 4, 4)}, {rect(0, 0, 1, 1)}, 1},
      {"identical", {rect(0, 0, 1, 1)}, {rect(0, 0, 1, 1)}, 1},
      {"collinear runs", {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}}}, {{{1, 0}, {3, 0}, {3, 2}, {2, 2}, {1, 2}}}, 2},
      {"vertex on an edge", {rect(0, 0, 2, 2)}, {{{2, 1}, {3, 0}, {3, 2}}}, 0},
      {"ring and bar", {ring_outer, ring_hole}, {rect(2, 1.5, 5, 2.5)}, 1},
      {"hole filled exactly", {ring_outer, ring_hole}, {rect(1, 1, 3, 3)}, 0},
      {"hole touching the border", {ring_outer, reversed(rect(0, 1, 2, 3))}, {rect(1, 0, 2, 4)}, 2},
      {"keyhole (hole joined to the border by a slit)",
       {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2}, {1, 2}, {1, 3}, {3, 3}, {3, 1}, {1, 1}, {1, 2}, {0, 2}}},
       {rect(2, 1.5, 5, 2.5)},
       1},
      {"zero-area spike", {{{0, 0}, {1, 0}, {1, 0.5}, {2, 0.5}, {1, 0.5}, {1, 1}, {0, 1}}}, {rect(0.5, 0, 1.5, 1)}, 0.5},
  };
}

// Derives the other areas from the one known overlap. For "overlapping", a = b = 4 and both = 1,
// so the union must be 4 + 4 - 1 = 7 and each difference 4 - 1 = 3. Swapping the operands must
// leave the union's area as it was.
void check_identities(const pair_case& c) {
  double a = area(c.a), b = area(c.b);
  polygon_set_t u = polygon_union(c.a, c.b), i = polygon_intersection(c.a, c.b), d = polygon_difference(c.a, c.b);
  expect_clean(u);
  expect_clean(i);
  expect_clean(d);
  const double tol = 1e-7;
  EXPECT_NEAR(area(i), c.both, tol);
  EXPECT_NEAR(area(u), a + b - c.both, tol);
  EXPECT_NEAR(area(d) + area(i), a, tol);
  EXPECT_NEAR(area(polygon_union(c.b, c.a)), area(u), tol);
  EXPECT_NEAR(area(polygon_difference(c.b, c.a)), b - c.both, tol);
}

// Set mirror when f reverses orientation. Without turning the loops back, outer loops would count
// as negative and holes as positive, and the expected areas would no longer hold.
polygon_set_t transformed(const polygon_set_t& s, const std::function<Vec2(Vec2)>& f, bool mirror) {
  polygon_set_t r;
  for (const auto& p : s) {
    polygon_t q;
    for (const Vec2& v : p) q.push_back(f(v));
    r.push_back(mirror ? reversed(q) : q);  // a mirror turns loops over; turn them back
  }
  return r;
}

}  // namespace

TEST(PolygonBoolean, AreaIdentitiesOnDegenerateCases) {
  for (const auto& c : pair_cases()) {
    SCOPED_TRACE(c.name);
    check_identities(c);
  }
}

TEST(PolygonBoolean, TransformedCopiesGiveTheSameAreas) {
  double ca = std::cos(0.5), sa = std::sin(0.5);
  struct transform_case {
    const char* name;
    std::function<Vec2(Vec2)> f;
    bool mirror;
  };
  std::vector<transform_case> transforms = {
      {"moved far", [](Vec2 v) { return Vec2(v.x + 1000.25, v.y - 3e4); }, false},
      {"turned", [&](Vec2 v) { return Vec2(ca * v.x - sa * v.y, sa * v.x + ca * v.y); }, false},
      {"mirrored", [](Vec2 v) { return Vec2(-v.x, v.y); }, true},
      {"scaled down", [](Vec2 v) { return Vec2(v.x * 1e-3, v.y * 1e-3); }, false},
  };
  for (const auto& t : transforms) {
    // Taken by value because the operands and the expected overlap are overwritten below.
    for (auto c : pair_cases()) {
      SCOPED_TRACE(std::string(t.name) + " / " + c.name);
      // Lengths shrink by 1e-3, so areas shrink by its square: an overlap of 1 becomes 1e-6. The
      // tolerance shrinks along with it, to 1e-13 plus a floor of 1e-12; with the unscaled 1e-7,
      // an error of a tenth of the overlap would pass.
      double scale = std::string(t.name) == "scaled down" ? 1e-6 : 1;
      c.a = transformed(c.a, t.f, t.mirror);
      c.b = transformed(c.b, t.f, t.mirror);
      c.both *= scale;
      // Measured after the transform, so the expected union and difference are already at the
      // scale of the copies.
      double a = area(c.a), b = area(c.b);
      const double tol = 1e-7 * std::max(1.0, scale);
      EXPECT_NEAR(area(polygon_intersection(c.a, c.b)), c.both, tol * scale + 1e-12);
      EXPECT_NEAR(area(polygon_union(c.a, c.b)), a + b - c.both, tol * scale + 1e-12);
      EXPECT_NEAR(area(polygon_difference(c.a, c.b)), a - c.both, tol * scale + 1e-12);
    }
  }
}

TEST(PolygonBoolean, ResultShapes) {
  polygon_set_t sq = {rect(0, 0, 1, 1)};
  polygon_set_t u = polygon_union(sq);
  ASSERT_EQ(u.size(), 1u);
  ASSERT_EQ(u[0].size(), 4u);
  // The shift by 3 pairs output point 0 with input corner 3, (0, 1), and output point 1 with
  // corner 0.
  for (size_t i = 0; i < 4; ++i) {  // starts at the input's last corner, each coordinate barely moved
    EXPECT_NEAR(u[0][i].x, sq[0][(i + 3) % 4].x, 1e-9);
    EXPECT_NEAR(u[0][i].y, sq[0][(i + 3) % 4].y, 1e-9);
  }
  // Each square loses the one corner that lies inside the other, and the outlines cross twice: 3 +
  // 3 + 2 = 8 points. The difference keeps three corners of the first square, the two crossings
  // and the corner (1, 1) of the second, which makes 6.
  polygon_set_t two = polygon_union({rect(0, 0, 2, 2)}, {rect(1, 1, 3, 3)});
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].size(), 8u);
  EXPECT_GT(signed_poly_area(two[0]), 0);
  EXPECT_EQ(polygon_difference({rect(0, 0, 2, 2)}, {rect(1, 1, 3, 3)})[0].size(), 6u);  // the L
  polygon_set_t shared = polygon_union({rect(0, 0, 1, 1)}, {rect(1, 0, 2, 1)});
  EXPECT_EQ(shared.size(), 1u) << "no sliver left along the shared edge";
  EXPECT_TRUE(polygon_intersection({rect(0, 0, 1, 1)}, {rect(1, 0, 2, 1)}).empty());
}

TEST(PolygonBoolean, HolesStayClockwise) {
  polygon_set_t d = polygon_difference({rect(0, 0, 4, 4)}, {rect(1, 1, 2, 2)});
  ASSERT_EQ(d.size(), 2u);
  int holes = 0;
  for (const auto& loop : d) holes += signed_poly_area(loop) < 0;
  EXPECT_EQ(holes, 1);
  EXPECT_NEAR(area(d), 15, 1e-7);
  polygon_set_t ring = {rect(0, 0, 4, 4), reversed(rect(1, 1, 3, 3))};
  polygon_set_t u = polygon_union(ring, {rect(10, 0, 11, 1)});
  ASSERT_EQ(u.size(), 3u);
  // The order of the loops is left open, so each may match any of three areas: 16 for the ring's
  // outline, -4 for its hole, 1 for the distant square.
  for (const auto& loop : u) {
    double a = signed_poly_area(loop);
    EXPECT_TRUE(std::abs(a - 16) < 1e-7 || std::abs(a + 4) < 1e-7 || std::abs(a - 1) < 1e-7) << a;
  }
}

TEST(PolygonBoolean, EmptyAndDegenerateOperands) {
  polygon_set_t sq = {rect(0, 0, 1, 1)};
  EXPECT_TRUE(polygon_intersection(sq, {}).empty());
  EXPECT_TRUE(polygon_intersection({}, sq).empty());
  EXPECT_TRUE(polygon_difference({}, sq).empty());
  EXPECT_NEAR(area(polygon_difference(sq, {})), 1, 1e-8);
  EXPECT_TRUE(polygon_union(polygon_set_t{}).empty());
  // Every point the same: the jitter has no room; the set encloses nothing.
  EXPECT_TRUE(polygon_union({{{1, 1}, {1, 1}, {1, 1}}}).empty());
  EXPECT_TRUE(remove_self_intersections({{{1, 1}, {1, 1}, {1, 1}}}).empty());
  // Loops of one or two points enclose nothing and are ignored.
  EXPECT_NEAR(area(polygon_union({{{5, 5}}, {{0, 0}, {3, 3}}, rect(0, 0, 1, 1)})), 1, 1e-8);
  // A coordinate that is not finite has to be reported by an exception, not turned into some
  // result. EXPECT_THROW also accepts types derived from std::runtime_error.
  EXPECT_THROW(polygon_union({{{0, 0}, {1, NAN}, {0, 1}}}), std::runtime_error);
  EXPECT_THROW(polygon_union({{{0, 0}, {INFINITY, 0}, {0, 1}}}), std::runtime_error);
}

// Compares with exact equality on purpose: the small shift given to the coordinates must be the
// same on each call with the same input.
TEST(PolygonBoolean, RepeatableOutput) {
  polygon_set_t a = {rect(0, 0, 2, 2)}, b = {rect(1, 1, 3, 3)};
  polygon_set_t r1 = polygon_union(a, b), r2 = polygon_union(a, b);
  ASSERT_EQ(r1.size(), r2.size());
  for (size_t i = 0; i < r1.size(); ++i) {
    ASSERT_EQ(r1[i].size(), r2[i].size());
    for (size_t j = 0; j < r1[i].size(); ++j) {
      EXPECT_EQ(r1[i][j].x, r2[i][j].x);
      EXPECT_EQ(r1[i][j].y, r2[i][j].y);
    }
  }
}

TEST(PolygonBoolean, BowTieSplitsIntoTouchingLobes) {
  // The diagonals cross at (0.5, 0.5), and the input's signed area is 0 because its lobes wind in
  // opposite directions. The result is one loop through the four corners that passes the crossing
  // twice, hence 6 points, with two lobes of 0.25 each.
  polygon_set_t r = remove_self_intersections({{{0, 0}, {1, 1}, {1, 0}, {0, 1}}});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].size(), 6u);
  EXPECT_NEAR(signed_poly_area(r[0]), 0.5, 1e-8);  // both lobes counter-clockwise
  int at_crossing = 0;
  for (const Vec2& v : r[0]) at_crossing += vorn::magnitude(v - Vec2(0.5, 0.5)) < 1e-8;
  EXPECT_EQ(at_crossing, 2);
  // A clockwise square becomes counter-clockwise; two overlapping squares
  // keep only what one of them covers.
  EXPECT_NEAR(area(remove_self_intersections({reversed(rect(0, 0, 1, 1))})), 1, 1e-8);
  // Even-odd drops ground covered twice: 4 + 4 - 2 * 1 = 6, where a union would give 7.
  EXPECT_NEAR(area(remove_self_intersections({rect(0, 0, 2, 2), rect(1, 1, 3, 3)})), 6, 1e-7);
}

TEST(PolygonBoolean, TreeNumbersEdgesFromTheClosingEdge) {
  // The one-point loop in the middle contributes no edge and uses up no number, so ids 0 to 2
  // belong to the triangle and 3 to 6 to the rectangle.
  polygon_set_t s = {{{0, 0}, {1, 0}, {0, 1}}, {Vec2(9, 9)}, rect(2, 0, 3, 1)};
  auto tree = polygon_tree(s);
  ASSERT_EQ(tree->leaves.size(), 7u);
  for (size_t i = 0; i < tree->leaves.size(); ++i) {
    const auto& leaf = tree->leaves[i];
    // Looked up by id, since the position of a leaf in the tree need not follow the numbering. For
    // id 3, j is 0 and the edge runs from the rectangle's last corner (2, 1) to its first, (2, 0).
    int id = leaf.id;
    const polygon_t& p = id < 3 ? s[0] : s[2];
    int j = id < 3 ? id : id - 3, n = int(p.size());
    EXPECT_EQ(tree->simplex(leaf).p0, p[(j + n - 1) % n]) << id;
    EXPECT_EQ(tree->simplex(leaf).p1, p[j]) << id;
  }
}

// Random overlapping star polygons against areas counted on a fine grid.
TEST(PolygonBoolean, RandomStarsAgainstGridCount) {
  rng_t gen(7);
  // The angle grows steadily around the centre and the radius stays positive, so the outline never
  // crosses itself and winds counter-clockwise.
  auto star = [&](double cx, double cy) {
    polygon_t p;
    int n = random_int(gen, 5, 24);
    for (int i = 0; i < n; ++i) {
      double r = random_real(gen, 0.3, 1.0), t = 2 * M_PI * i / n;
      p.push_back(Vec2(cx + r * std::cos(t), cy + r * std::sin(t)));
    }
    return p;
  };
  const int grid = 400;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    polygon_set_t a = {star(0, 0)}, b = {star(random_real(gen, -0.5, 0.5), random_real(gen, -0.5, 0.5))};
    polygon_set_t u = polygon_union(a, b), i = polygon_intersection(a, b), d = polygon_difference(a, b);
    polygon_set_t x = remove_self_intersections({a[0], b[0]});
    // The grid covers -1.5 to 1.5 both ways, enough for radii up to 1 around a centre at most 0.5
    // off. A cell is 3 / 400 = 0.0075 wide.
    double cu = 0, ci = 0, cd = 0, cx = 0, cell = 3.0 / grid;
    for (int gx = 0; gx < grid; ++gx)
      for (int gy = 0; gy < grid; ++gy) {
        Vec2 p(-1.5 + (gx + 0.5) * cell, -1.5 + (gy + 0.5) * cell);
        bool ia = polygon_inside(a[0], p), ib = polygon_inside(b[0], p);
        cu += ia || ib;
        ci += ia && ib;
        cd += ia && !ib;
        cx += ia != ib;
      }
    // Counting cell centres only approximates an area, hence the tolerance of 1 percent. The
    // difference gets a fixed 1e-3 on top, because it can be small enough for a relative bound
    // alone to be too tight.
    double w = cell * cell, tol = 0.01;
    EXPECT_GT(ci, 0);
    EXPECT_NEAR(area(u), cu * w, tol * cu * w);
    EXPECT_NEAR(area(i), ci * w, tol * ci * w);
    EXPECT_NEAR(area(d), cd * w, tol * cd * w + 1e-3);
    EXPECT_NEAR(area(x), cx * w, tol * cx * w);
  }
}

// Rectangles on a coarse integer grid share edges, corners and collinear
// runs all the time. Each result must agree with the cell-by-cell truth at
// every cell centre, also after the whole scene is turned.
TEST(PolygonBoolean, RandomGridRectanglesAgreeCellByCell) {
  rng_t gen(11);
  const int size = 6;
  const double angle = 0.3;
  const double c = std::cos(angle), s = std::sin(angle);
  auto turn = [&](Vec2 v, bool turned) { return turned ? Vec2(c * v.x - s * v.y, s * v.x + c * v.y) : v; };
  int nonempty = 0;
  for (int round = 0; round < 12; ++round) {
    bool turned = round % 2 == 1;
    SCOPED_TRACE(round);
    // cover[k][x][y] tells whether operand k covers the unit cell with low corner (x, y). It is
    // kept in unturned coordinates, so the truth does not depend on the turn.
    bool cover[2][size][size] = {};
    polygon_set_t ops[2];
    for (int k = 0; k < 2; ++k) {
      polygon_set_t rects;
      for (int r = 0; r < 3; ++r) {
        // The low corner stops at size - 1, which leaves room for a high corner at least one unit
        // further and rules out empty rectangles.
        int x0 = random_int(gen, 0, size - 1), y0 = random_int(gen, 0, size - 1);
        int x1 = random_int(gen, x0 + 1, size), y1 = random_int(gen, y0 + 1, size);
        polygon_t q;
        for (Vec2 v : rect(x0, y0, x1, y1)) q.push_back(turn(v, turned));
        rects.push_back(q);
        for (int x = x0; x < x1; ++x)
          for (int y = y0; y < y1; ++y) cover[k][x][y] = true;
      }
      // The three rectangles may overlap one another. Merging them first makes an operand cover
      // its ground once; otherwise even-odd would cancel the doubly covered parts, and the cover
      // table, which records plain coverage, would disagree.
      ops[k] = polygon_union(rects);
    }
    struct op_case {
      const char* name;
      polygon_set_t result;
      std::function<bool(bool, bool)> truth;
    };
    std::vector<op_case> cases = {
        {"union", polygon_union(ops[0], ops[1]), [](bool a, bool b) { return a || b; }},
        {"intersection", polygon_intersection(ops[0], ops[1]), [](bool a, bool b) { return a && b; }},
        {"difference", polygon_difference(ops[0], ops[1]), [](bool a, bool b) { return a && !b; }},
        {"even-odd", remove_self_intersections({ops[0].begin(), ops[0].end()}), [](bool a, bool) { return a; }},
    };
    polygon_set_t both(ops[0]);
    both.insert(both.end(), ops[1].begin(), ops[1].end());
    cases.push_back({"even-odd of both", remove_self_intersections(both), [](bool a, bool b) { return a != b; }});
    for (const auto& oc : cases) {
      SCOPED_TRACE(oc.name);
      expect_clean(oc.result);
      int cells = 0;
      for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y) {
          bool want = oc.truth(cover[0][x][y], cover[1][x][y]);
          cells += want;
          // Cell centres lie half a unit from the nearest possible edge, so tiny shifts of the
          // outline cannot change the answer.
          EXPECT_EQ(polygon_inside(oc.result, turn(Vec2(x + 0.5, y + 0.5), turned)), want) << x << "," << y;
        }
      // Cells have area 1 and turning preserves area, so the count of wanted cells is the expected
      // area.
      EXPECT_NEAR(area(oc.result), cells, 1e-6);  // operands were jittered once already
      nonempty += cells > 0;
    }
  }
  // Of the 12 * 5 = 60 results, more than 20 must have something to cover, so that the test cannot
  // pass on empty scenes.
  EXPECT_GT(nonempty, 20);
}
