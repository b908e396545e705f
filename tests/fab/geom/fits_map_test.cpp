/*
 * Exercises the grid that covers a box with square cells and the fits map built on it, which holds
 * for each cell centre a signed free run along x and along y: positive inside the outlines,
 * negative outside, its size the way to the nearer crossing. Placement of labels reads those runs.
 * Small exact cases come first, then a jittered star checked against separate polygon measures,
 * then the size limits and the two placement calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>

#include "fab/geom/fits-map.h"
#include "fab/geom/grid-map.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

using namespace plyvex;
using vorn::Vec3;
using Vec2i = vorn::Vector<int, 2>;

namespace {
polygon_t square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Takes its polygon by value, so the caller's copy is untouched; the counter-clockwise square
// comes back clockwise, which is how a hole is given here.
polygon_t reversed(polygon_t p) {
  std::reverse(p.begin(), p.end());
  return p;
}

const box_t<2> ten(Vec2(0, 0), Vec2(10, 10));
// A square 0..10 with a square hole 3..7: a ring three cells wide.
const polygon_set_t ring = {square(0, 0, 10, 10), reversed(square(3, 3, 7, 7))};
}  // namespace

TEST(GridMap, CountsAndExtent) {
  struct Case {
    const char* name;
    double spacing;
    box_t<2> box;
    Vec2i counts;
    box_t<2> extent;
  };
  // A box that is not a whole number of cells is widened equally at both ends: 2.5 at spacing 1
  // needs 3 cells, so 0.25 is added on each side and x runs from -0.25 to 2.75.
  std::vector<Case> cases = {
      {"widened about the centre", 1, {Vec2(0, 0), Vec2(2.5, 1)}, {3, 1}, {Vec2(-0.25, 0), Vec2(2.75, 1)}},
      {"whole cells", 0.5, {Vec2(-1, 2), Vec2(1, 3)}, {4, 2}, {Vec2(-1, 2), Vec2(1, 3)}},
      {"empty box", 1, box_t<2>(), {0, 0}, {Vec2(0, 0), Vec2(0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid_map_t<2> g(c.spacing, c.box);
    EXPECT_EQ(g.counts, c.counts);
    EXPECT_EQ(g.box, c.extent);
    EXPECT_EQ(g.inv_spacing, 1 / c.spacing);
    // Refining keeps the box and splits every cell.
    grid_map_t<2> fine(g, 2);
    EXPECT_EQ(fine.spacing, c.spacing / 2);
    EXPECT_EQ(fine.inv_spacing, 2 / c.spacing);
    EXPECT_EQ(fine.counts, Vec2i(2 * c.counts.x, 2 * c.counts.y));
    EXPECT_EQ(fine.box, g.box);
  }
  grid_map_t<3> g3(2, box_t<3>(Vec3(0, 0, 0), Vec3(1, 4, 5)));
  EXPECT_EQ(g3.counts, (vorn::Vector<int, 3>(1, 2, 3)));
  EXPECT_EQ(g3.box, box_t<3>(Vec3(-0.5, 0, -0.5), Vec3(1.5, 4, 5.5)));
  EXPECT_EQ(grid_map_t<2>(1, ten).cell_centre({0, 9}), Vec2(0.5, 9.5));
}

TEST(GridMap, BadArgumentsAreRefused) {
  grid_map_t<2> g(1, ten);
  EXPECT_THROW(grid_map_t<2>(g, 0), vorn::assertion_error);
  for (double spacing : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(spacing);
    EXPECT_THROW(grid_map_t<2>(spacing, ten), std::invalid_argument);
  }
  EXPECT_THROW(grid_map_t<2>(1e-300, ten), std::invalid_argument);  // cells beyond the int range
}

TEST(FitsMap, SquareAndHole) {
  // Cell (5, 5) has its centre at 5.5, so the nearer side is the one at 10 and the run is 4.5;
  // cell (4, 4) gets the same 4.5 from the side at 0.
  fits_map_t plain(1, ten, {square(0, 0, 10, 10)});
  ASSERT_EQ(plain.fits.sizes(), Vec2i(10, 10));
  EXPECT_EQ(plain.fits(0, 0), Vec2(0.5, 0.5));
  EXPECT_EQ(plain.fits(4, 4), Vec2(4.5, 4.5));
  EXPECT_EQ(plain.fits(5, 5), Vec2(4.5, 4.5));
  EXPECT_EQ(plain.fits(9, 2), Vec2(0.5, 2.5));

  fits_map_t holed(1, ten, ring);
  EXPECT_EQ(holed.fits(4, 4), Vec2(-1.5, -1.5));  // 1.5 from the hole's sides
  EXPECT_EQ(holed.fits(5, 3), Vec2(-1.5, -0.5));
  EXPECT_EQ(holed.fits(1, 5), Vec2(1.5, 4.5));  // row blocked by the hole, column free
  EXPECT_EQ(holed.fits(5, 1), Vec2(4.5, 1.5));
}

TEST(FitsMap, LinesWithoutCrossings) {
  // The outline covers only the lower rows: the rows above meet no outline.
  fits_map_t m(1, ten, {square(0, 0, 10, 2)});
  EXPECT_EQ(m.fits(3, 0), Vec2(3.5, 0.5));
  // A row that meets no outline gets a run of about -1e8, far beyond any real one, with the
  // centre's 3.5 taken off as well; code that reads runs must allow for it.
  EXPECT_EQ(m.fits(3, 5).x, -1e8 - 3.5);
  EXPECT_EQ(m.fits(3, 5).y, -3.5);  // 3.5 above the outline's top
  fits_map_t none(1, ten, {});
  EXPECT_EQ(none.fits(2, 7), Vec2(-1e8 - 2.5, -1e8 - 7.5));
}

// Against independent measures: the sign says inside or out, the nearer end
// of the free run lies on the outline, and no outline is closer along the
// line than the run (checked against the true distance, which is no more).
TEST(FitsMap, RunsMatchTheOutlines) {
  boost::random::mt19937 rng(7);
  boost::random::uniform_real_distribution<double> jitter(-0.2, 0.2);
  polygon_t star, hole;
  for (int k = 0; k < 14; k++) {
    // Radii alternate near 9 and 4, giving seven spikes; a jitter of at most 0.2 keeps the inner
    // corners well outside the hole's radius of 1.7.
    double a = 2 * M_PI * k / 14, r = (k % 2 ? 4.0 : 9.0) + jitter(rng);
    star.push_back(Vec2(10.03 + r * std::cos(a), 9.97 + r * std::sin(a)));
  }
  for (int k = 0; k < 5; k++) {
    double a = -2 * M_PI * k / 5;  // clockwise
    hole.push_back(Vec2(10.01 + 1.7 * std::cos(a), 10.02 + 1.7 * std::sin(a)));
  }
  polygon_set_t shape = {star, hole};
  fits_map_t m(0.37, box_t<2>(Vec2(0, 0), Vec2(20, 20)), shape);
  int inside = 0;
  for (int i = 0; i < m.grid.counts.x; i++) {
    for (int j = 0; j < m.grid.counts.y; j++) {
      Vec2 c = m.grid.cell_centre({i, j}), f = m.fits(i, j);
      SCOPED_TRACE(::testing::Message() << "cell " << i << "," << j);
      bool in = polygon_inside(shape, c);
      inside += in;
      for (int a = 0; a < 2; a++) {
        double run = f[a];
        // Only the value for a line without crossings can be this large on a 20 by 20 box, and the
        // centre of such a cell must be outside.
        if (std::abs(run) > 1e7) {
          EXPECT_FALSE(in);
          continue;
        }
        EXPECT_EQ(run > 0, in);
        Vec2 step = Vec2::axis(a) * std::abs(run);
        // The run does not tell on which side its nearer crossing lies, so both ends are tried and
        // one of them has to touch the outline.
        double ends = std::min(polygon_distance<2>(shape, c + step), polygon_distance<2>(shape, c - step));
        EXPECT_LT(ends, 1e-9);
        EXPECT_LE(polygon_distance<2>(shape, c), std::abs(run) + 1e-12);
      }
    }
  }
  EXPECT_GT(inside, 100);
}

TEST(FitsMap, SizeLimits) {
  struct Case {
    const char* name;
    double spacing;
    box_t<2> box;
    const char* message;  // nullptr: accepted
  };
  // 10000 cells along either axis are refused, 9999 are accepted. The message shows the extent
  // over the spacing, so -1 gives -10 by -1, and a count too big for an int appears as 2147483647.
  std::vector<Case> cases = {
      {"9999 cells", 1, {Vec2(0, 0), Vec2(9999, 1)}, nullptr},
      {"10000 cells across", 1, {Vec2(0, 0), Vec2(10000, 1)}, "invalid fits map size 10000 by 1"},
      {"10000 cells up", 0.5, {Vec2(0, 0), Vec2(1, 5000)}, "invalid fits map size 2 by 10000"},
      {"negative spacing", -1, {Vec2(0, 0), Vec2(10, 1)}, "invalid fits map size -10 by -1"},
      {"far too many", 1e-300, ten, "invalid fits map size 2147483647 by 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.message) {
      fits_map_t m(c.spacing, c.box, {});
      EXPECT_EQ(m.fits.total_size(), m.grid.counts.x * m.grid.counts.y);
      continue;
    }
    // An invalid_argument is not a runtime_error, so the rows with spacing -1 and 1e-300 also show
    // that the size is checked before the grid can refuse the spacing.
    try {
      fits_map_t m(c.spacing, c.box, {});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_THROW(fits_map_t(0, ten, {}), std::invalid_argument);
}

TEST(FitsMap, PlaceInsideTheRing) {
  struct Case {
    const char* name;
    polygon_set_t shape;
    Vec2 size;
  };
  std::vector<Case> cases = {
      {"square label", ring, {1, 1}},
      {"wide label", ring, {3, 1}},
      {"tall label", ring, {1, 4}},
      {"L shape", {{{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 10}, {0, 10}}}, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fits_map_t m(0.5, ten, c.shape);
    Vec2 centre;
    double scale = -1;
    ASSERT_TRUE(m.place(c.size, centre, scale));
    EXPECT_GT(scale, 0);
    EXPECT_TRUE(polygon_inside(c.shape, centre));
    // The label's cross through its centre meets no outline.
    Vec2 half = c.size * (scale / 2);
    for (Vec2 arm : {Vec2(half.x, 0), Vec2(-half.x, 0), Vec2(0, half.y), Vec2(0, -half.y)})
      EXPECT_TRUE(polygon_inside(c.shape, centre + arm));
    EXPECT_GE(polygon_distance<2>(c.shape, centre), half.min() - 1e-12);

    // A copy moved by whole cells places the same label the same way.
    polygon_set_t moved = c.shape;
    // A shift of 1.5 and -2 is 3 and -4 cells of 0.5, so each cell keeps its place relative to the
    // outline and the scale must agree exactly.
    for (auto& poly : moved) {
      for (Vec2& p : poly) p += Vec2(1.5, -2);
    }
    fits_map_t m2(0.5, box_t<2>(Vec2(1.5, -2), Vec2(11.5, 8)), moved);
    Vec2 centre2;
    double scale2;
    ASSERT_TRUE(m2.place(c.size, centre2, scale2));
    EXPECT_EQ(scale2, scale);
    EXPECT_NEAR((centre2 - centre - Vec2(1.5, -2)).magnitude(), 0, 1e-9);
  }
}

TEST(FitsMap, PlaceFindsNothingInAnEmptyMap) {
  for (const polygon_set_t& shape : {polygon_set_t{}, polygon_set_t{{{1, 1}, {9, 9}}}}) {
    fits_map_t m(1, ten, shape);
    Vec2 centre;
    // Starts at -1 to show that a failed place still writes the scale, as 0.
    double scale = -1;
    EXPECT_FALSE(m.place({1, 1}, centre, scale));
    EXPECT_EQ(scale, 0);
    EXPECT_FALSE(m.place_near({1, 1}, {5, 5}, centre));
  }
  fits_map_t m(1, ten, ring);
  Vec2 centre;
  double scale;
  EXPECT_FALSE(m.place({0, 1}, centre, scale));  // no aspect to grow
  EXPECT_FALSE(m.place_near({-1, 1}, {5, 5}, centre));
  EXPECT_FALSE(m.place_near({1, 1}, {NAN, 5}, centre));
  EXPECT_FALSE(m.place_near({20, 20}, {5, 5}, centre));  // larger than the shape
}

// place_near against a linear scan of every cell with the same fit test.
TEST(FitsMap, PlaceNearTakesTheNearestFittingCell) {
  fits_map_t m(0.5, ten, ring);
  struct Case {
    const char* name;
    Vec2 size, near;
  };
  std::vector<Case> cases = {
      {"from the hole's centre", {1, 1}, {5, 5}},
      {"from inside the ring", {1, 0.5}, {1.2, 6.1}},
      {"from outside the grid", {1, 1}, {-40, 4}},
      {"from above the grid", {0.5, 1}, {6, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec2 centre;
    ASSERT_TRUE(m.place_near(c.size, c.near, centre));
    EXPECT_TRUE(polygon_inside(ring, centre));
    // Distances are counted in whole cells from the rounded query point: (1.2, 6.1) at spacing 0.5
    // becomes (2, 12). Both sides are then whole numbers and can be compared exactly.
    double ry = std::round(c.near.y * m.grid.inv_spacing), rx = std::round(c.near.x * m.grid.inv_spacing);
    auto dist = [&](int i, int j) { return (j - ry) * (j - ry) + (rx - i) * (rx - i); };
    double nearest = 1e300;
    for (int i = 0; i < m.grid.counts.x; i++) {
      for (int j = 0; j < m.grid.counts.y; j++) {
        Vec2 f = m.fits(i, j), ext;
        int best = 0;
        if (!(f.x > 0)) continue;
        // A cell counts when the extent found for the label's height over width covers the wanted
        // size on both axes; the positive x run has already shown that its centre is inside.
        m.find_scale_exact({i, j}, f, c.size.y / c.size.x, c.size, best, ext);
        if (ext.x >= c.size.x && ext.y >= c.size.y) nearest = std::min(nearest, dist(i, j));
      }
    }
    // Undoes cell_centre: a centre at 1.25 is 2.5 spacings from the edge, less the half cell, so
    // index 2. Only the distance is compared, since several cells may tie.
    Vec2 cell = (centre - m.grid.box.min) * m.grid.inv_spacing - Vec2(0.5, 0.5);
    EXPECT_EQ(dist(int(std::round(cell.x)), int(std::round(cell.y))), nearest);
  }
}
