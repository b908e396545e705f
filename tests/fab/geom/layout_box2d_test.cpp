#include <gtest/gtest.h>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "fab/base/props.h"
#include "fab/geom/box2d.h"
#include "fab/geom/layout-box2d.h"
#include "fab/geom/layout.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/run-state.h"

using namespace plyvex;

namespace {

const Vec3 blue(0, 0, 1), green(0, 1, 0);

std::vector<Vec2> rect(double x0, double y0, double w, double h) {
  return {Vec2(x0, y0), Vec2(x0 + w, y0), Vec2(x0 + w, y0 + h), Vec2(x0, y0 + h)};
}

std::vector<Vec2> reversed(std::vector<Vec2> p) { return std::vector<Vec2>(p.rbegin(), p.rend()); }

std::vector<Vec2> regular(int n, double r, Vec2 c) {
  std::vector<Vec2> p;
  for (int i = 0; i < n; i++) p.push_back(c + r * Vec2(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n)));
  return p;
}

part_p make_part(const std::string& name, const std::vector<std::vector<Vec2>>& polygons) {
  part_p part(new part_t(0, 0));
  part->name = name;
  for (size_t i = 0; i < polygons.size(); i++) part->install_polygon(polygons[i], i == 0 ? blue : green, 0);
  return part;
}

double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

bool convex_ccw(const std::vector<Vec2>& p) {
  for (size_t i = 0; i < p.size(); i++) {
    const Vec2 a = p[i], b = p[(i + 1) % p.size()], c = p[(i + 2) % p.size()];
    if (cross(b - a, c - b) < -1e-6 * (b - a).magnitude() * (c - b).magnitude()) return false;
  }
  return signed_poly_area(p) > 0;
}

// The outer border of a placed record on its page.
std::vector<Vec2> placed_border(const LayoutInfo& r) {
  const double a = r.angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
  std::vector<Vec2> out;
  for (const Vec2& q : r.part->polygons[0]) {
    const Vec2 v = q - r.part->bbox.min;
    out.push_back(r.position + Vec2(c * v.x - s * v.y, s * v.x + c * v.y));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Convex decomposition

struct decomp_case {
  const char* name;
  std::vector<Vec2> polygon;
};

TEST(ConvexDecomposition, PiecesAreConvexAndCoverThePolygonExactlyOnce) {
  const std::vector<decomp_case> cases = {
      {"triangle", {Vec2(0, 0), Vec2(3, 0), Vec2(1, 2)}},
      {"octagon", regular(8, 2, Vec2(1, 1))},
      {"convex 15-gon", regular(15, 2, Vec2(0, 0))},
      {"L shape", {Vec2(0, 0), Vec2(2, 0), Vec2(2, 1), Vec2(1, 1), Vec2(1, 2), Vec2(0, 2)}},
      {"L shape from its reflex corner", {Vec2(1, 1), Vec2(1, 2), Vec2(0, 2), Vec2(0, 0), Vec2(2, 0), Vec2(2, 1)}},
      {"comb", {Vec2(0, 0), Vec2(5, 0), Vec2(5, 3), Vec2(4, 3), Vec2(4, 1), Vec2(3, 1), Vec2(3, 3), Vec2(2, 3),
                Vec2(2, 1), Vec2(1, 1), Vec2(1, 3), Vec2(0, 3)}},
      // Straight vertices, where a fan could leave a pocket of no area.
      {"rectangle with straight vertices", {Vec2(0, 0), Vec2(1, 0), Vec2(2, 0), Vec2(3, 0), Vec2(3, 1), Vec2(3, 2),
                                            Vec2(1.5, 2), Vec2(0, 2), Vec2(0, 1)}},
      {"comb with straight vertices", {Vec2(0, 0), Vec2(2.5, 0), Vec2(5, 0), Vec2(5, 3), Vec2(4, 3), Vec2(4, 2),
                                       Vec2(4, 1), Vec2(3, 1), Vec2(3, 3), Vec2(2, 3), Vec2(2, 1), Vec2(1, 1),
                                       Vec2(1, 3), Vec2(0, 3), Vec2(0, 1.5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Vec2>> pieces;
    testing::internal::CaptureStdout();
    convex_decomp_experimental(c.polygon, pieces);
    // A simple counter-clockwise outline never puts a loop of no or
    // negative area on the work stack.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(pieces.empty());
    double sum = 0;
    for (const auto& piece : pieces) {
      EXPECT_GE(piece.size(), 3u);
      EXPECT_LE(piece.size(), 8u);
      EXPECT_TRUE(convex_ccw(piece));
      sum += signed_poly_area(piece);
    }
    const double area = signed_poly_area(c.polygon);
    // The pieces come from an outline widened by 1e-5: allow that much.
    const double slack = 1e-4 * polygon_length(c.polygon);
    EXPECT_NEAR(sum, area, slack);
    // Sample points off every edge: inside the polygon each lies in exactly
    // one piece, outside in none.
    const box_t<2> box = bounding_box<2>({c.polygon});
    int inside = 0;
    for (double x = box.min.x - 0.3141; x < box.max.x + 0.3; x += 0.0917)
      for (double y = box.min.y - 0.2718; y < box.max.y + 0.3; y += 0.0833) {
        int covering = 0;
        for (const auto& piece : pieces) covering += polygon_inside(piece, Vec2(x, y));
        const bool in = polygon_inside(c.polygon, Vec2(x, y));
        inside += in;
        EXPECT_EQ(covering, in ? 1 : 0) << "at " << x << ", " << y;
      }
    EXPECT_GT(inside, 0);
  }
}

// The clean-up orients the outline, so a clockwise one is cut like its
// reverse. An outline that crosses itself (as a miter widening does at a
// sharp notch) leaves a loop its even-odd clean-up counts as a hole: that
// loop, of negative area, is dropped with a line on standard output, and
// the outer loop's pieces still cover it, so the body loses nothing.
TEST(ConvexDecomposition, OnlyHolesOfACrossingOutlineAreDroppedAndReported) {
  const Vec2 X(0.5, 5);  // where the twisted outline below crosses itself
  const struct {
    const char* name;
    std::vector<Vec2> polygon;
    std::vector<Vec2> covered;  // the region the pieces cover exactly once
    int lines;
  } cases[] = {
      {"clockwise square", reversed(rect(0, 0, 4, 3)), rect(0, 0, 4, 3), 0},
      {"outline crossing itself",
       {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10), Vec2(0, 6), Vec2(1, 4), Vec2(1, 6), Vec2(0, 4)},
       {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10), Vec2(0, 6), X, Vec2(0, 4)},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Vec2>> pieces;
    testing::internal::CaptureStdout();
    convex_decomp_experimental(c.polygon, pieces);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string expected;
    for (int i = 0; i < c.lines; i++) expected += "poly area negative\n";
    EXPECT_EQ(out, expected);
    ASSERT_FALSE(pieces.empty());
    for (const auto& piece : pieces) EXPECT_TRUE(convex_ccw(piece));
    const box_t<2> box = bounding_box<2>({c.covered});
    for (double x = box.min.x - 0.3141; x < box.max.x + 0.3; x += 0.0917)
      for (double y = box.min.y - 0.2718; y < box.max.y + 0.3; y += 0.0833) {
        int covering = 0;
        for (const auto& piece : pieces) covering += polygon_inside(piece, Vec2(x, y));
        EXPECT_EQ(covering, polygon_inside(c.covered, Vec2(x, y)) ? 1 : 0) << "at " << x << ", " << y;
      }
  }
}

TEST(ConvexDecomposition, PieceCountsFollowTheVertexLimit) {
  struct count_case {
    const char* name;
    int corners;
    size_t pieces;
  } cases[] = {{"triangle", 3, 1}, {"octagon", 8, 1}, {"9-gon", 9, 2}, {"14-gon", 14, 2}, {"15-gon", 15, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Vec2>> pieces;
    convex_decomp_experimental(regular(c.corners, 3, Vec2(0, 0)), pieces);
    EXPECT_EQ(pieces.size(), c.pieces);
  }
}

TEST(ConvexDecomposition, SimplifyFillsASmallNotchAndKeepsAnL) {
  std::vector<Vec2> notched{Vec2(0, 0),   Vec2(10, 0), Vec2(10, 10), Vec2(5.5, 10),
                            Vec2(5, 9.8), Vec2(4.5, 10), Vec2(0, 10)};
  simplify_polygon(notched);
  EXPECT_EQ(notched, rect(0, 0, 10, 10));
  const std::vector<Vec2> L{Vec2(0, 0), Vec2(2, 0), Vec2(2, 1), Vec2(1, 1), Vec2(1, 2), Vec2(0, 2)};
  std::vector<Vec2> copy = L;
  simplify_polygon(copy);
  EXPECT_EQ(copy, L);
}

// The direct form of the simplification: every round scans the whole
// outline for the smallest notch, then for the smallest bevel (the first in
// outline order among equal ones). The reference for simplify_polygon.
void simplify_polygon_by_scanning(std::vector<Vec2>& polygon) {
  const double bevel_limit = std::hypot(1.0, 0.2);
  double budget = 0.1 * poly_area(polygon);
  bool removed = false;
  while (polygon.size() > 3) {
    const size_t n = polygon.size();
    int best = -1;
    double best_d = 0;
    for (size_t i = 0; i < n; i++) {
      const Vec2 p = polygon[(i + n - 1) % n], q = polygon[i], s = polygon[(i + 1) % n];
      const double d = cross(s - q, q - p);
      if (d >= 0 && d < budget && (best < 0 || d < best_d)) best = int(i), best_d = d;
    }
    if (best < 0) break;
    polygon.erase(polygon.begin() + best);
    budget -= best_d;
    removed = true;
  }
  if (!removed) return;
  while (polygon.size() >= 4) {
    const size_t n = polygon.size();
    int best = -1;
    double best_ratio = bevel_limit;
    Vec2 best_x;
    for (size_t i = 0; i < n; i++) {
      const Vec2 P0 = polygon[i], P1 = polygon[(i + 1) % n], P2 = polygon[(i + 2) % n], P3 = polygon[(i + 3) % n];
      if (cross(P1 - P0, P2 - P1) < 0 || cross(P2 - P1, P3 - P2) < 0) continue;
      Vec2 X;
      try {
        X = line_intersection<double>(P0, P1, P2, P3);
      } catch (const degeneracy_error&) {
        continue;
      }
      const double ratio = ((X - P1).magnitude() + (P2 - X).magnitude()) / (P2 - P1).magnitude();
      if (std::isfinite(ratio) && ratio < best_ratio) best = int(i), best_ratio = ratio, best_x = X;
    }
    if (best < 0) break;
    const size_t i1 = size_t(best + 1) % n, i2 = size_t(best + 2) % n;
    polygon[i1] = best_x;
    polygon.erase(polygon.begin() + std::ptrdiff_t(i2));
  }
}

// Outlines with many small notches, straight runs, bevels and equal
// measures (regular polygons, grid-snapped points): the fast simplification
// gives exactly what the scanning one gives.
TEST(ConvexDecomposition, SimplifyMatchesTheScanningReference) {
  boost::random::mt19937 gen(1217);
  boost::random::uniform_real_distribution<double> unit(0, 1);
  boost::random::uniform_int_distribution<int> corners(3, 400), kind(0, 3);
  int changed = 0;
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    const int n = corners(gen), k = kind(gen);
    std::vector<Vec2> poly;
    for (int i = 0; i < n; i++) {
      const double a = 2 * M_PI * i / n;
      double r = 10;
      if (k == 1) r += 0.3 * unit(gen);                       // rough circle
      if (k == 2) r += (i % 7 == 3) ? -0.4 : 0;               // regular notches
      if (k == 3) r += std::round(4 * unit(gen)) * 0.05;      // snapped, many ties
      Vec2 p(r * std::cos(a), r * std::sin(a));
      if (k == 3) p = Vec2(std::round(p.x * 20) / 20, std::round(p.y * 20) / 20);
      poly.push_back(p);
    }
    if (round % 5 == 0) poly = {Vec2(0, 0), Vec2(3, 0), Vec2(3, 1), Vec2(2.9, 1.05), Vec2(2.8, 1.1), Vec2(1, 1.1),
                                Vec2(0.5, 1.05), Vec2(0, 1)};
    std::vector<Vec2> want = poly, got = poly;
    simplify_polygon_by_scanning(want);
    simplify_polygon(got);
    ASSERT_EQ(got, want);
    changed += got.size() != poly.size();
  }
  EXPECT_GT(changed, 100);
}

// A part with a hole moves as one solid body: its pieces cover the outer
// border, hole included, and nothing beyond it.
TEST(ConvexDecomposition, BodyOfAPartWithAHoleIsItsSolidOuterBorder) {
  prop_manager props;
  add_layout_props(props);
  props.set_prop<double>("layout_offset", 0.0);
  universe_t universe(Vec2(20, 10), props);
  part_p ring = make_part("ring", {rect(3, 4, 6, 5), reversed(rect(4, 5, 4, 3))});
  make_body_pieces(universe, ring, {ring->polygons[0]}, ring->bbox);
  const auto& pieces = universe.convex_pieces.at(ring);
  double sum = 0;
  for (const auto& piece : pieces) {
    EXPECT_TRUE(convex_ccw(piece));
    sum += signed_poly_area(piece);
  }
  const double s2 = universe.scale * universe.scale;
  EXPECT_NEAR(sum, 30 * s2, 1e-3);
  EXPECT_NEAR(poly_area(polygon_union(pieces)), 30 * s2, 1e-3);
}

// A rough disc of n points within radius r with a tiny dent in one side,
// which simplification fills; it then sharpens the outline into a few
// corners that stick out.
std::vector<Vec2> rough_disc(boost::random::mt19937& gen, int n, double r, Vec2 c) {
  boost::random::uniform_real_distribution<double> unit(0, 1);
  std::vector<Vec2> out;
  for (int k = 0; k < n; k++) {
    const double a = 2 * M_PI * (k + 0.3 * unit(gen)) / n, rk = r * (1 - 0.003 * unit(gen));
    out.push_back(c + rk * Vec2(std::cos(a), std::sin(a)));
  }
  const Vec2 mid = 0.5 * (out[0] + out[1]);
  out.insert(out.begin() + 1, mid + 1e-3 * r * (c - mid) / (c - mid).magnitude());
  return out;
}

// Cutting a body in two steps gives the pieces of the one-step cut, and the
// body covers the box of its simplified outlines less body_shrink (0.005):
// hole filling relies on that box to pass over a candidate without cutting.
TEST(ConvexDecomposition, BodyCutInTwoStepsIsTheCutBodyAndCoversItsOutlines) {
  boost::random::mt19937 gen(4711);
  boost::random::uniform_real_distribution<double> unit(0, 1);
  int sharpened = 0;
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    const double r = 0.5 + 3 * unit(gen);
    std::vector<std::vector<Vec2>> polygons{rough_disc(gen, 24 + int(80 * unit(gen)), r, Vec2(5 * unit(gen), 2))};
    if (round % 4 == 1) polygons[0] = {Vec2(0, 0), Vec2(3, 0), Vec2(3, 1), Vec2(1, 1), Vec2(1, 2.5), Vec2(0, 2.5)};
    if (round % 4 == 2) polygons.push_back(regular(7, 0.3 * r, polygons[0][3] + Vec2(0, 3 * r)));  // an island
    prop_manager props;
    add_layout_props(props);
    universe_t universe(Vec2(2 * r + 0.4 + 3 * unit(gen), 2 * r + 1), props);
    const box_t<2> box = bounding_box<2>(polygons);
    const auto outlines = body_outlines(universe, polygons, box);
    ASSERT_EQ(outlines.size(), polygons.size());
    const auto pieces = body_pieces(universe, polygons, box);
    EXPECT_EQ(pieces_of_outlines(universe, outlines), pieces);
    part_p part = make_part("p", polygons);
    make_body_pieces(universe, part, polygons, box);
    const box_t<2> body = resting_box(universe, part);
    box_t<2> simplified;
    for (const auto& outline : outlines) simplified = simplified.add(bounding_box<2>({outline}));
    const box_t<2> plain((box.min - box.min) * universe.scale, (box.max - box.min) * universe.scale);
    for (int axis = 0; axis < 2; axis++) {
      EXPECT_LE(body.min[axis], simplified.min[axis] + 0.005);
      EXPECT_GE(body.max[axis], simplified.max[axis] - 0.005);
    }
    sharpened += simplified.dims().x > plain.dims().x + 1e-3 || simplified.dims().y > plain.dims().y + 1e-3;
  }
  EXPECT_GT(sharpened, 10);  // the simplified outlines do reach beyond the plain ones
}

// ---------------------------------------------------------------------------
// Drivers

// ~20 parts: rectangles, triangles, L shapes and rings, from a fixed seed.
std::vector<part_p> generated_parts(int count, unsigned seed) {
  boost::random::mt19937 rng(seed);
  boost::random::uniform_real_distribution<double> size(0.6, 2.5), where(-5, 5);
  boost::random::uniform_int_distribution<int> kind(0, 3);
  std::vector<part_p> parts;
  for (int i = 0; i < count; i++) {
    const double w = size(rng), h = size(rng);
    const Vec2 o(where(rng), where(rng));
    const std::string name = "p" + std::to_string(i);
    switch (kind(rng)) {
      case 0: parts.push_back(make_part(name, {rect(o.x, o.y, w, h)})); break;
      case 1: parts.push_back(make_part(name, {{o, o + Vec2(w, 0), o + Vec2(0.3 * w, h)}})); break;
      case 2:
        parts.push_back(make_part(name, {{o, o + Vec2(w, 0), o + Vec2(w, 0.4 * h), o + Vec2(0.4 * w, 0.4 * h),
                                          o + Vec2(0.4 * w, h), o + Vec2(0, h)}}));
        break;
      default:
        parts.push_back(make_part(name, {rect(o.x, o.y, w, h), reversed(rect(o.x + 0.2, o.y + 0.2, w - 0.4, h - 0.4))}));
    }
  }
  return parts;
}

struct run_result {
  std::vector<Layout_t> frames;
  std::vector<error_p> errors;
};

// Every part on the layout exactly once or reported once; every border on
// its sheet; no two borders on a page overlapping (measured with the
// polygon Booleans, not the physics).
void expect_sound(const run_result& run, const std::vector<part_p>& parts, Vec2 sheet,
                  const std::map<part_t*, std::string>& expected_errors = {}) {
  ASSERT_EQ(run.frames.size(), 1u);
  std::map<part_t*, int> seen;
  int records = 0;
  for (const auto& page : run.frames[0]) {
    for (size_t i = 0; i < page.size(); i++) {
      records++;
      seen[page[i].part.get()]++;
      const std::vector<Vec2> a = placed_border(page[i]);
      const box_t<2> box = bounding_box<2>({a});
      EXPECT_GE(box.min.x, -1e-4) << page[i].part->name;
      EXPECT_GE(box.min.y, -1e-4) << page[i].part->name;
      EXPECT_LE(box.max.x, sheet.x + 1e-4) << page[i].part->name;
      EXPECT_LE(box.max.y, sheet.y + 1e-4) << page[i].part->name;
      for (size_t j = 0; j < i; j++)
        EXPECT_LT(poly_area(polygon_intersection({a}, {placed_border(page[j])})), 1e-4)
            << page[i].part->name << " overlaps " << page[j].part->name;
    }
  }
  EXPECT_GT(records, 0);
  std::map<part_t*, std::string> reported;
  for (const error_p& e : run.errors) {
    auto* u = dynamic_cast<unplaced_part_error_t*>(e.get());
    ASSERT_NE(u, nullptr) << e->str();
    EXPECT_EQ(reported.count(u->part.get()), 0u) << "reported twice: " << u->part->name;
    reported[u->part.get()] = u->reason;
  }
  EXPECT_EQ(reported, expected_errors);
  for (const part_p& p : parts)
    EXPECT_EQ(seen[p.get()] + int(reported.count(p.get())), 1) << p->name;
}

std::vector<std::pair<std::string, Vec2>> positions(const run_result& run) {
  std::vector<std::pair<std::string, Vec2>> out;
  for (const auto& page : run.frames[0])
    for (const auto& r : page) out.emplace_back(r.part->name, r.position);
  return out;
}

enum driver_kind { plain, custom };

run_result run_driver(driver_kind kind, const std::vector<part_p>& parts, Vec2 sheet) {
  prop_manager props;
  add_layout_props(props);
  boost::shared_ptr<universe_t> universe(new universe_t(sheet, props));
  run_result run;
  if (kind == plain)
    run.frames = layout_parts_box2d(parts, universe, false, Vec2(0, -10), &run.errors);
  else
    run.frames = layout_parts_box2d_custom(parts, universe, 0.01, 0.05, false, Vec2(0, -10), &run.errors);
  return run;
}

TEST(PhysicsNesting, EveryPartPlacedOnceOnItsSheetWithoutOverlapAndRunsRepeat) {
  // About twice the sheet's area in parts: the runs need a second page.
  const Vec2 sheet(8, 5);
  for (driver_kind kind : {plain, custom}) {
    SCOPED_TRACE(kind == plain ? "layout_parts_box2d" : "layout_parts_box2d_custom");
    const std::vector<part_p> parts = generated_parts(20, 7);
    const run_result first = run_driver(kind, parts, sheet);
    expect_sound(first, parts, sheet);
    EXPECT_GE(first.frames[0].size(), 2u);
    const run_result second = run_driver(kind, generated_parts(20, 7), sheet);
    EXPECT_EQ(positions(first), positions(second));
  }
}

TEST(PhysicsNesting, PartLargerThanTheSheetIsReportedNotPlaced) {
  const Vec2 sheet(6, 4);
  for (driver_kind kind : {plain, custom}) {
    SCOPED_TRACE(kind == plain ? "layout_parts_box2d" : "layout_parts_box2d_custom");
    std::vector<part_p> parts = {make_part("wide", {rect(0, 0, 7, 1)}), make_part("small", {rect(0, 0, 1, 1)}),
                                 make_part("tall", {rect(0, 0, 1, 4.5)})};
    const run_result run = run_driver(kind, parts, sheet);
    expect_sound(run, parts, sheet,
                 {{parts[0].get(), "part is larger than the sheet"}, {parts[2].get(), "part is larger than the sheet"}});
  }
}

TEST(PhysicsNesting, UnplacedPartsWithoutAnErrorListRaise) {
  prop_manager props;
  add_layout_props(props);
  boost::shared_ptr<universe_t> universe(new universe_t(Vec2(6, 4), props));
  const std::vector<part_p> parts = {make_part("wide", {rect(0, 0, 7, 1)})};
  EXPECT_THROW(layout_parts_box2d(parts, universe, false, Vec2(0, -10)), layout_incomplete_error);
  EXPECT_EQ(dropPosition, 1);
}

TEST(PhysicsNesting, GroupMovesAsOneBodyListedUnderItsFirstMember) {
  prop_manager props;
  add_layout_props(props);
  boost::shared_ptr<universe_t> universe(new universe_t(Vec2(10, 10), props));
  part_p a = make_part("a", {rect(0, 0, 2, 1)}), b = make_part("b", {rect(3, 0, 1, 3)});
  part_p c = make_part("c", {rect(0, 0, 1, 1)});
  std::vector<error_p> errors;
  const auto frames = layout_multiparts_box2d({{a, b}, {c}}, universe, false, Vec2(0, -10), &errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(frames.size(), 1u);
  std::vector<std::string> names;
  for (const auto& page : frames[0])
    for (const auto& r : page) names.push_back(r.part->name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(a->bbox, box_t<2>(Vec2(0, 0), Vec2(4, 3)));  // the group's box
}

// Bodies frozen at once where they are dropped never come to rest inside
// the page: the run gives up and reports every part, placing none.
TEST(PhysicsNesting, PartsTheRunGivesUpOnAreReported) {
  prop_manager props;
  add_layout_props(props);
  props.set_prop<double>("layout_slow_threshold", 1e9);
  props.set_prop<double>("layout_slow_angular_threshold", 1e9);
  props.set_prop<int>("layout_slow_count", 1);
  boost::shared_ptr<universe_t> universe(new universe_t(Vec2(10, 10), props));
  const std::vector<part_p> parts = {make_part("a", {rect(0, 0, 2, 2)}), make_part("b", {rect(0, 0, 1, 3)})};
  run_result run;
  run.frames = layout_parts_box2d(parts, universe, false, Vec2(0, -10), &run.errors);
  ASSERT_EQ(run.frames.size(), 1u);
  size_t records = 0;
  for (const auto& page : run.frames[0]) records += page.size();
  EXPECT_EQ(records, 0u);
  ASSERT_EQ(run.errors.size(), 2u);
  for (const error_p& e : run.errors) {
    SCOPED_TRACE(e->str());
    auto* u = dynamic_cast<unplaced_part_error_t*>(e.get());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->reason, "failed to place part, giving up");
    EXPECT_EQ(e->str(), "failed to place part, giving up: part " + u->part->name);
  }
}

// Placed by hand on a 10 x 10 sheet (scale 1): A (4 x 4) at the corner, B
// (3 x 3) overlapping A, C (2 x 2) overlapping only B, D (1 x 1) sticking
// out of the page. The larger part of a pair wins, and a part is only
// compared with parts kept before it.
TEST(PhysicsNesting, OverlapRepairTakesOffLosersAndPartsOffThePage) {
  prop_manager props;
  add_layout_props(props);
  universe_t universe(Vec2(10, 10), props);
  const part_p a = make_part("A", {rect(0, 0, 4, 4)}), b = make_part("B", {rect(0, 0, 3, 3)});
  const part_p c = make_part("C", {rect(0, 0, 2, 2)}), d = make_part("D", {rect(0, 0, 1, 1)});
  const int page = universe.add_page(Vec2(0, -10));
  const std::vector<std::pair<part_p, Vec2>> placed = {
      {d, Vec2(9.5, 5)}, {c, Vec2(5.5, 0)}, {b, Vec2(3, 0)}, {a, Vec2(0, 0)}};
  for (const auto& [p, at] : placed) {
    make_body_pieces(universe, p, {p->polygons[0]}, p->bbox);
    universe.CreateBody(page, at, p, false);
  }
  universe.freeze_all();
  EXPECT_EQ(fix_overlaps(universe), (std::vector<part_p>{b, d}));
  EXPECT_EQ(universe.world_parts(page), (std::vector<part_p>{c, a}));
  EXPECT_TRUE(fix_overlaps(universe).empty());
}

// A host turned on the page carries the parts nested in its holes with it:
// each nested border stays inside the host's placed hole, at any angle.
TEST(PhysicsNesting, NestedPartsTurnWithTheirHost) {
  part_p host = make_part("host", {rect(1, 1, 10, 6), reversed(rect(2, 2, 5, 4))});
  part_p child = make_part("child", {rect(0, 0, 2, 1)});
  part_p grandchild = make_part("grandchild", {rect(0, 0, 0.5, 0.5)});
  host->boxes_of_holes[1] = bounding_box<2>({host->polygons[1]});
  size_t hole = 1;
  insert_hole_part(hole, host, child, Vec2(1, 2));
  child->polygons.push_back(reversed(rect(0.2, 0.2, 1, 0.6)));
  child->boxes_of_holes[1] = bounding_box<2>({child->polygons[1]});
  insert_hole_part(hole, child, grandchild, Vec2(0.1, 0.05));
  for (double angle : {0.0, 90.0, -37.0, 200.0}) {
    SCOPED_TRACE(angle);
    std::vector<LayoutInfo> page{LayoutInfo(Vec2(20, 30), angle, host, {})};
    layout_hole_part(page, page[0].position, host, {}, angle);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[1].part, child);
    EXPECT_EQ(page[2].part, grandchild);
    // The hole as a region (turned counter-clockwise), placed as its part is.
    const auto placed_hole = [](const LayoutInfo& r) {
      part_t hole_only(0, 0);
      hole_only.polygons = {reversed(r.part->polygons[1])};
      hole_only.bbox = r.part->bbox;
      return placed_border(LayoutInfo(r.position, r.angle, part_p(new part_t(hole_only)), {}));
    };
    for (const auto& [outer, inner] : {std::make_pair(page[0], page[1]), std::make_pair(page[1], page[2])}) {
      const std::vector<Vec2> border = placed_border(inner);
      // The Booleans jitter points by 1e-9 of the extent: areas agree to 1e-6.
      EXPECT_NEAR(poly_area(polygon_difference({border}, {placed_hole(outer)})), 0, 1e-6) << inner.part->name;
      EXPECT_NEAR(poly_area(polygon_intersection({border}, {placed_hole(outer)})),
                  signed_poly_area(inner.part->polygons[0]), 1e-6)
          << inner.part->name;
    }
  }
}

// ---------------------------------------------------------------------------
// Hole filling

// A ring whose 6 x 6 hole takes a 2 x 2 square; a 7 x 1 bar fits no hole.
struct ring_fixture {
  part_p ring = make_part("ring", {rect(0, 0, 10, 10), reversed(rect(2, 2, 6, 6))});
  part_p square = make_part("square", {rect(20, 20, 2, 2)});
  part_p bar = make_part("bar", {rect(0, 30, 7, 1)});
};

// The nested part's border, placed relative to the host's bbox corner, lies
// inside the hole and crosses none of the host's outlines.
void expect_nested_in_hole(const part_p& host, size_t hole, const part_p& child) {
  ASSERT_EQ(host->parts_in_holes.count(hole), 1u);
  const auto& entries = host->parts_in_holes.at(hole);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, child);
  const Vec2 corner = host->boxes_of_holes.at(hole).min + entries[0].second;
  std::vector<Vec2> moved;
  for (const Vec2& p : child->polygons[0]) moved.push_back(p - child->bbox.min + corner);
  const std::vector<std::vector<Vec2>> material{host->polygons[0], host->polygons[hole]};
  EXPECT_NEAR(poly_area(polygon_intersection(material, {moved})), 0, 1e-9);
  EXPECT_TRUE(polygon_inside(host->polygons[hole], moved[0]));
}

TEST(HoleFilling, SmallPartNestsInTheRingsHoleAndLeavesThePool) {
  ring_fixture f;
  const std::vector<part_p> top = nesting_of_parts({f.square, f.bar, f.ring}, Vec2(50, 50), 0.1, 0.05);
  EXPECT_EQ(top, (std::vector<part_p>{f.ring, f.bar}));
  expect_nested_in_hole(f.ring, 1, f.square);
  EXPECT_TRUE(f.bar->parts_in_holes.empty());
}

TEST(HoleFilling, PartWithoutHolesIsOnlyTakenOutOfThePool) {
  part_p solid = make_part("solid", {rect(0, 0, 5, 5)}), small = make_part("small", {rect(0, 0, 1, 1)});
  std::pair<const std::string, std::vector<part_p>> group("", {solid, small});
  fill_holes(1, solid, group, Vec2(0, 0), 0);
  EXPECT_EQ(group.second, std::vector<part_p>{small});
  EXPECT_TRUE(solid->parts_in_holes.empty());
}

TEST(HoleFilling, KdTreeLayoutWithFillPutsTheSquareInsideTheRingOnThePage) {
  ring_fixture f;
  const Layout_t layout = layout_parts_kdtree({f.square, f.ring}, Vec2(12, 12), 0.1, true);
  ASSERT_EQ(layout.size(), 1u);
  ASSERT_EQ(layout[0].size(), 2u);
  EXPECT_EQ(layout[0][0].part, f.ring);
  EXPECT_EQ(layout[0][1].part, f.square);
  const std::vector<Vec2> ring_border = placed_border(layout[0][0]);
  std::vector<Vec2> hole_on_page;
  for (const Vec2& p : f.ring->polygons[1]) hole_on_page.push_back(p - f.ring->bbox.min + layout[0][0].position);
  const std::vector<Vec2> square = placed_border(layout[0][1]);
  EXPECT_NEAR(poly_area(polygon_difference({square}, {reversed(hole_on_page)})), 0, 1e-9);
  EXPECT_NEAR(poly_area(polygon_intersection({square}, {ring_border})), 4, 1e-6);
}

// Seeded rings of many sizes (rough, notched outlines and holes), some
// twice, and small solids: enough candidates per hole that their bodies are cut on several
// threads.
std::vector<part_p> seeded_rings(unsigned seed) {
  boost::random::mt19937 gen(seed);
  boost::random::uniform_real_distribution<double> unit(0, 1);
  std::vector<part_p> parts;
  for (int i = 0; i < 60; i++) {
    const double r = 0.3 + 3.2 * unit(gen), inner = r * (0.45 + 0.4 * unit(gen));
    const int n = 12 + int(40 * unit(gen));
    const Vec2 c(20 * unit(gen), 20 * unit(gen));
    std::vector<Vec2> outer;
    for (int k = 0; k < n; k++) {
      const double bump = (k % 5 == 2 ? -0.06 : 0.0) + 0.03 * unit(gen);
      outer.push_back(c + r * (1 + bump) * Vec2(std::cos(2 * M_PI * k / n), std::sin(2 * M_PI * k / n)));
    }
    if (i % 4 == 3) {
      parts.push_back(make_part("solid-" + std::to_string(i), {outer}));
    } else {
      parts.push_back(make_part("ring-" + std::to_string(i), {outer, reversed(regular(n, inner, c))}));
      // Twins tie in every order by size: which one a hole takes shows the
      // order the candidates were handed on in.
      if (i % 3 == 0) parts.push_back(make_part("twin-" + std::to_string(i), parts.back()->polygons));
    }
  }
  return parts;
}

// Everything a hole-filling layout decides: every placed record (page,
// part, position, angle), every part's box and what each hole holds.
std::string hole_fill_outcome(const std::vector<part_p>& parts, int threads,
                              const hole_fill_options& options = hole_fill_options()) {
  run_state state;
  state.threads = threads;
  scoped_run_state in_force(state);
  const Layout_t layout = layout_parts_kdtree(parts, Vec2(16, 16), 0.05, true, options);
  std::ostringstream out;
  out << std::hexfloat;
  for (size_t page = 0; page < layout.size(); page++)
    for (const LayoutInfo& r : layout[page])
      out << page << ' ' << r.part->name << ' ' << r.position.x << ' ' << r.position.y << ' ' << r.angle << '\n';
  for (const part_p& p : parts) {
    out << p->name << " box " << p->bbox.min.x << ' ' << p->bbox.min.y << ' ' << p->bbox.max.x << ' '
        << p->bbox.max.y;
    for (const auto& [hole, children] : std::map<size_t, std::vector<std::pair<part_p, Vec2>>>(
             p->parts_in_holes.begin(), p->parts_in_holes.end()))
      for (const auto& [child, offset] : children)
        out << " hole " << hole << ' ' << child->name << ' ' << offset.x << ' ' << offset.y;
    out << '\n';
  }
  return out.str();
}

// The bodies of a hole's candidates are cut side by side; the layout is the
// one-thread run's, to the last bit, for several seeds and thread counts.
TEST(HoleFilling, LayoutOnSeveralThreadsIsTheOneThreadLayout) {
  for (unsigned seed : {3u, 1031u, 77777u}) {
    SCOPED_TRACE(seed);
    const std::string one = hole_fill_outcome(seeded_rings(seed), 1);
    size_t nested = 0;
    for (size_t at = one.find(" hole "); at != std::string::npos; at = one.find(" hole ", at + 1)) nested++;
    EXPECT_GE(nested, 3u);  // the comparison covers real hole filling
    for (int threads : {2, 5}) EXPECT_EQ(hole_fill_outcome(seeded_rings(seed), threads), one) << threads;
  }
}

size_t nested_count(const std::string& outcome) {
  size_t nested = 0;
  for (size_t at = outcome.find(" hole "); at != std::string::npos; at = outcome.find(" hole ", at + 1)) nested++;
  return nested;
}

// Passing over the candidates that cannot rest in a hole spares drops and
// bodies but never changes the layout: the exhaustive trial (every
// candidate cut and dropped) gives the same one, to the last bit, on one
// and several threads.
TEST(HoleFilling, PassingOverMisfitsGivesTheExhaustiveLayout) {
  for (unsigned seed : {3u, 1031u, 77777u, 4242u}) {
    SCOPED_TRACE(seed);
    hole_fill_stats every, spared;
    hole_fill_options exhaustive;
    exhaustive.pass_over_misfits = false;
    exhaustive.stats = &every;
    const std::string reference = hole_fill_outcome(seeded_rings(seed), 1, exhaustive);
    EXPECT_GE(nested_count(reference), 3u);
    hole_fill_options fast;
    fast.stats = &spared;
    EXPECT_EQ(hole_fill_outcome(seeded_rings(seed), 1, fast), reference);
    EXPECT_GT(spared.passed_over, 0u);
    EXPECT_LT(spared.bodies_cut, every.bodies_cut);
    EXPECT_EQ(hole_fill_outcome(seeded_rings(seed), 4), reference);
  }
}

// The tool allowance grows the boxes of a hole's candidates, and a thin
// part gains more area than a square one: the bar, smaller than the square
// before, is larger after. Once the large square settles in the ring's hole
// the pool is sorted again, so the bar comes out before the square.
TEST(HoleFilling, PoolIsSortedAgainWhenTheToolAllowanceReordersIt) {
  const part_p ring = make_part("ring", {rect(0, 0, 10, 10), reversed(rect(1, 1, 8, 8))});
  const part_p fill = make_part("fill", {rect(20, 0, 7.2, 7.2)});
  const part_p square = make_part("square", {rect(40, 0, 2, 2)});
  const part_p bar = make_part("bar", {rect(50, 0, 3.6, 1.05)});
  ASSERT_TRUE(compare_parts(square, bar));
  for (bool pass_over : {true, false}) {
    SCOPED_TRACE(pass_over);
    std::vector<part_p> parts;
    for (const part_p& p : {ring, fill, square, bar}) {
      parts.push_back(part_p(new part_t(*p)));
      parts.back()->parts_in_holes.clear();
      parts.back()->boxes_of_holes.clear();
      parts.back()->bounding_box();
    }
    hole_fill_options options;
    options.pass_over_misfits = pass_over;
    const std::vector<part_p> top = nesting_of_parts(parts, Vec2(16, 16), 0.05, 0.3, options);
    ASSERT_EQ(parts[0]->parts_in_holes[1].size(), 1u);  // the large square fills the hole
    EXPECT_EQ(parts[0]->parts_in_holes[1][0].first, parts[1]);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0]->name, "ring");
    EXPECT_EQ(top[1]->name, "bar");
    EXPECT_EQ(top[2]->name, "square");
    EXPECT_TRUE(compare_parts(top[1], top[2]));
  }
}

// The same with a tool allowance, which widens the candidates (and their
// boxes, which they keep): the top-level parts, every box and every hole's
// content agree.
TEST(HoleFilling, PassingOverMisfitsKeepsTheNestingWithToolAllowance) {
  const auto outcome = [](const std::vector<part_p>& parts, bool pass_over) {
    hole_fill_options options;
    options.pass_over_misfits = pass_over;
    std::ostringstream out;
    out << std::hexfloat;
    for (const part_p& p : nesting_of_parts(parts, Vec2(16, 16), 0.05, 0.08, options)) out << p->name << '\n';
    for (const part_p& p : parts) {
      out << p->name << ' ' << p->bbox.min.x << ' ' << p->bbox.min.y << ' ' << p->bbox.max.x << ' ' << p->bbox.max.y;
      for (const auto& [hole, children] : std::map<size_t, std::vector<std::pair<part_p, Vec2>>>(
               p->parts_in_holes.begin(), p->parts_in_holes.end()))
        for (const auto& [child, offset] : children)
          out << " hole " << hole << ' ' << child->name << ' ' << offset.x << ' ' << offset.y;
      out << '\n';
    }
    return out.str();
  };
  for (unsigned seed : {5u, 909u}) {
    SCOPED_TRACE(seed);
    const std::string reference = outcome(seeded_rings(seed), false);
    EXPECT_GE(nested_count(reference), 3u);
    EXPECT_EQ(outcome(seeded_rings(seed), true), reference);
  }
}

// A ring with a square hole (6 x 6) and, as candidates, a disc nearly as
// wide as the hole and smaller parts: which candidates still find room
// beside the disc decides what is nested; passing over the ones that cannot
// must leave exactly that.
TEST(HoleFilling, CandidatesBesideASettledDiscAreTriedOnlyWhereTheyMayFit) {
  struct case_t {
    const char* name;
    double disc;                 // diameter of the disc that settles first
    std::vector<double> others;  // sides of the further square candidates
    bool passes;                 // some candidate is certainly shut out
  };
  const case_t cases[] = {
      {"disc fills the hole: nothing else fits", 5.8, {2.0, 1.8, 1.6}, true},
      {"corners beside the disc take small squares", 5.0, {0.3, 0.25}, false},
      {"large and small: only the small are tried", 5.6, {2.5, 2.2, 0.3}, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make = [&]() {
      std::vector<part_p> parts{make_part("ring", {rect(0, 0, 8, 8), reversed(rect(1, 1, 6, 6))}),
                                make_part("disc", {regular(64, c.disc / 2, Vec2(20, 20))})};
      for (size_t i = 0; i < c.others.size(); i++)
        parts.push_back(make_part("square-" + std::to_string(i), {rect(30, 3 * double(i), c.others[i], c.others[i])}));
      return parts;
    };
    hole_fill_options exhaustive;
    exhaustive.pass_over_misfits = false;
    const std::string reference = hole_fill_outcome(make(), 1, exhaustive);
    EXPECT_GE(nested_count(reference), 1u);  // the disc
    hole_fill_stats stats;
    hole_fill_options fast;
    fast.stats = &stats;
    EXPECT_EQ(hole_fill_outcome(make(), 1, fast), reference);
    EXPECT_EQ(stats.passed_over > 0, c.passes);
  }
}

// Discs a shade narrower than a square hole: their outlines fit the hole's
// box, but simplification sharpens them into corners that stick out, so
// most bodies do not. Those are passed over once their simplified outline is
// measured, without a cut; the layout is the exhaustive trial's.
TEST(HoleFilling, CandidatesTooWideOnceSimplifiedAreNotCut) {
  for (unsigned seed : {8u, 515u}) {
    SCOPED_TRACE(seed);
    const auto make = [&]() {
      boost::random::mt19937 gen(seed);
      std::vector<part_p> parts{make_part("ring", {rect(0, 0, 8, 8), reversed(rect(1, 1, 6, 6))})};
      for (int i = 0; i < 8; i++) {
        const double d = 5.999 - 0.012 * i;
        parts.push_back(make_part("disc-" + std::to_string(i), {rough_disc(gen, 96, d / 2, Vec2(20, 10 * i))}));
        parts.back()->bounding_box();
      }
      parts.push_back(make_part("square", {rect(30, 0, 0.8, 0.8)}));
      return parts;
    };
    hole_fill_options exhaustive;
    exhaustive.pass_over_misfits = false;
    const std::string reference = hole_fill_outcome(make(), 1, exhaustive);
    EXPECT_GE(nested_count(reference), 1u);
    hole_fill_stats stats;
    hole_fill_options fast;
    fast.stats = &stats;
    EXPECT_EQ(hole_fill_outcome(make(), 1, fast), reference);
    EXPECT_GT(stats.outlines_measured, stats.bodies_cut);
    EXPECT_GE(stats.drops, 1u);
  }
}

// make_body_pieces stores what body_pieces cuts and gives the part its box.
TEST(ConvexDecomposition, StoredBodyIsTheCutBody) {
  prop_manager props;
  add_layout_props(props);
  universe_t universe(Vec2(12, 12), props);
  const part_p ring = make_part("ring", {rect(1, 1, 10, 10), reversed(rect(3, 3, 6, 6))});
  const std::vector<std::vector<Vec2>> outline{ring->polygons[0]};
  const box_t<2> box = bounding_box<2>(outline).thicken(0.5);
  const auto pieces = body_pieces(universe, outline, box);
  EXPECT_FALSE(pieces.empty());
  make_body_pieces(universe, ring, outline, box);
  EXPECT_EQ(universe.convex_pieces.at(ring), pieces);
  EXPECT_EQ(ring->bbox.min, box.min);
  EXPECT_EQ(ring->bbox.max, box.max);
}

}  // namespace

namespace {

// Holes filled first, then the top-level parts nested by physics with a
// tool widening: the square reaches the page inside the ring's placed hole.
TEST(HoleFilling, NestedPartFollowsItsHostThroughThePhysicsLayout) {
  ring_fixture f;
  const std::vector<part_p> top = nesting_of_parts({f.square, f.bar, f.ring}, Vec2(14, 14), 0.1, 0.05);
  prop_manager props;
  add_layout_props(props);
  boost::shared_ptr<universe_t> universe(new universe_t(Vec2(14, 14), props));
  run_result run;
  run.frames = layout_parts_box2d_custom(top, universe, 0.01, 0.05, false, Vec2(0, -10), &run.errors);
  EXPECT_TRUE(run.errors.empty());
  ASSERT_EQ(run.frames.size(), 1u);
  ASSERT_EQ(run.frames[0].size(), 1u);
  std::map<part_t*, LayoutInfo> placed;
  for (const LayoutInfo& r : run.frames[0][0]) EXPECT_TRUE(placed.emplace(r.part.get(), r).second) << r.part->name;
  ASSERT_EQ(placed.size(), 3u);
  const LayoutInfo& ring = placed.at(f.ring.get());
  std::vector<Vec2> hole;  // the ring's hole on the page, counter-clockwise
  for (const Vec2& p : reversed(f.ring->polygons[1])) hole.push_back(p - f.ring->bbox.min + ring.position);
  const std::vector<Vec2> square = placed_border(placed.at(f.square.get()));
  EXPECT_NEAR(poly_area(polygon_difference({square}, {hole})), 0, 1e-6);
  EXPECT_LT(poly_area(polygon_intersection({placed_border(ring)}, {placed_border(placed.at(f.bar.get()))})), 1e-4);
  for (const auto& entry : placed) {
    const box_t<2> box = bounding_box<2>({placed_border(entry.second)});
    EXPECT_TRUE(box_t<2>(Vec2(0, 0), Vec2(14, 14)).thicken(1e-4).contains(box)) << entry.first->name;
  }
}

}  // namespace
