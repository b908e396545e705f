/*
 * Checks slicing along a curve, from the spline through the control points up to the finished
 * planes. The first tests call spline_points and pt_from_s directly. The CurveSlices tests set
 * properties, build a tree over a box mesh, call zuzara::slice and keep the slices named Y, whose
 * positions, normals and outlines are then compared. The curve comes either from the spline_points
 * property or from a path object passed by the caller.
 */
#include "fab/geom/zuzara-curve.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>
#include <stdexcept>

#include "fab/base/props.h"
#include "fab/geom/polygon.h"
#include "support/meshes.h"

namespace plyvex {
namespace {

TEST(SplinePoints, EndSpansArePulledTowardsTheRepeatedEnds) {
  // One extra point per span. The values are those of a Catmull-Rom midpoint, (-a + 9b + 9c - d) /
  // 16, with the end point doubled: 0, 0, 1, 2 gives 7/16 = 0.4375, and 0, 1, 2, 2 gives 25/16 =
  // 1.5625.
  std::vector<Vec2> s = spline_points({Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)}, 1);
  const std::vector<Vec2> expected = {Vec2(0, 0), Vec2(0.4375, 0), Vec2(1, 0), Vec2(1.5625, 0), Vec2(2, 0)};
  ASSERT_EQ(s.size(), expected.size());
  for (size_t i = 0; i < s.size(); i++) {
    EXPECT_NEAR(s[i].x, expected[i].x, 1e-12) << i;
    EXPECT_NEAR(s[i].y, expected[i].y, 1e-12) << i;
  }
}

TEST(SplinePoints, PassesThroughEveryControlPoint) {
  boost::random::mt19937 gen(7);
  boost::random::uniform_real_distribution<double> u(-5, 5);
  for (int n : {0, 3, 8}) {
    SCOPED_TRACE(n);
    std::vector<Vec2> controls;
    for (int i = 0; i < 6; i++) controls.emplace_back(u(gen), u(gen));
    std::vector<Vec2> s = spline_points(controls, n);
    // Six controls make five spans of n + 1 steps, plus the starting point; n = 3 gives 21 points.
    // Control k therefore sits at index k * (n + 1), and n = 0 returns the controls alone.
    ASSERT_EQ(s.size(), 1 + 5 * size_t(n + 1));
    for (size_t k = 0; k < controls.size(); k++) EXPECT_LT((s[k * (n + 1)] - controls[k]).magnitude(), 1e-12);
  }
  EXPECT_THROW(spline_points({}, 3), std::invalid_argument);
}

TEST(PtFromS, PointAtAnArcLength) {
  struct Case {
    const char* name;
    std::vector<Vec2> controls;
    double s;
    Vec2 expected;
  };
  // An arc length beyond the curve does not clamp to the last point: 2.5 on a curve of length 2
  // gives (0, 0), not (2, 0).
  const Case cases[] = {
      {"two points", {Vec2(1, 1), Vec2(3, 1)}, 0.5, Vec2(1.5, 1)},
      {"three points", {Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)}, 1.5, Vec2(1.5, 0)},
      {"past the end", {Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)}, 2.5, Vec2(0, 0)},
      {"zero length", {Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)}, 0, Vec2(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec2 p = pt_from_s(c.s, 0.001, c.controls);
    EXPECT_LT((p - c.expected).magnitude(), 0.01) << p.x << "," << p.y;
  }
  EXPECT_THROW(pt_from_s(1, 0, {Vec2(0, 0), Vec2(1, 0)}), std::invalid_argument);
}

// Common starting point of the CurveSlices tests, which add their own spacing, offset and path on
// top.
struct Props {
  prop_manager props;
  Props() {
    slicer::install_properties(props);
    props.set_prop<bool>("is_waffle", true);
    props.set_prop<double>("slice_depth", 0.3);
  }
};

// Keeps the order in which slice returned them, so the tests can compare neighbours and use the
// index as the position along the path.
std::vector<slice_p> second_axis(const std::vector<slice_p>& slices) {
  std::vector<slice_p> out;
  for (const slice_p& s : slices)
    if (s->base_name == "Y") out.push_back(s);
  return out;
}

// A straight path: parallel planes across the whole unit cube, beyond both
// ends of the path, at the even or listed arc lengths; planes closer than
// the old squared-distance test allowed are kept.
TEST(CurveSlices, StraightPathGivesParallelPlanesAtThePositions) {
  struct Case {
    const char* name;
    double spacing, offset;
    std::vector<double> depths;
    // Arc lengths from the start of the path, negative for planes before it.
    std::vector<double> positions;
  };
  std::vector<double> fine;
  // The path starts at x = 0.4, so these 20 planes run from x = 0.013 to 0.963. One more at either
  // end would miss the unit cube.
  for (int l = -8; l <= 11; l++) fine.push_back(0.013 + l * 0.05);
  const Case cases[] = {
      {"even", 0.15, 0.02, {}, {-0.28, -0.13, 0.02, 0.17, 0.32, 0.47}},
      {"even and close together", 0.05, 0.013, {}, fine},
      {"listed, unsorted, two close", 0.15, 0, {0.5, 0.1, 0.13}, {0.1, 0.13, 0.5}},
  };
  abb_tree_t<3, 2> tree(plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<double>("waffle_depth", c.spacing);
    p.props.set_prop<double>("waffle_offset", c.offset);
    p.props.set_prop<double>("stock_depth", 0.1);
    // An empty list leaves the even spacing in force. A filled one replaces it, and the slices
    // come back sorted whatever order it had.
    p.props.set_prop<std::vector<double>>("depths2", c.depths);
    p.props.set_prop<std::vector<Vec2>>("spline_points", {Vec2(0.4, 0.5), Vec2(0.6, 0.5)});
    std::vector<slice_p> ys = second_axis(zuzara::slice(tree, p.props, zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 1, 0))));
    ASSERT_EQ(ys.size(), c.positions.size());
    for (size_t i = 0; i < ys.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ys[i]->index, int(i) + 1);
      EXPECT_NEAR(ys[i]->parameter, c.positions[i], 1e-9);
      // The parameter counts from the path's start at x = 0.4, while the depth counts from the
      // origin along the plane's normal. The plane at 0.02 thus has depth 0.42.
      EXPECT_NEAR(ys[i]->depth, 0.4 + c.positions[i], 1e-9);
      EXPECT_LT((ys[i]->frame.col(2) - Vec3(1, 0, 0)).magnitude(), 1e-9);
      EXPECT_LT((ys[i]->frame.col(0) - Vec3(0, 0, 1)).magnitude(), 1e-9);
      ASSERT_EQ(ys[i]->parts.size(), 1u);
      // An area of 1 is the cube's full cross-section, so the cut is not limited to the
      // neighbourhood of the path.
      EXPECT_NEAR(poly_area(ys[i]->parts[0]->polygons), 1.0, 1e-6);
    }
  }
}

// A bent path: the planes fan out, turning from across the first control
// span to across the last, one spacing apart along the curve.
TEST(CurveSlices, BentPathFansThePlanesOut) {
  Props p;
  p.props.set_prop<double>("waffle_depth", 0.1);
  p.props.set_prop<double>("waffle_offset", 0.0);
  p.props.set_prop<std::vector<Vec2>>("spline_points", {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1)});
  // The odd 0.05 keeps planes off the box faces: the one at parameter -1.0 lies inside, while the
  // next at -1.1 is past x = -1.05.
  abb_tree_t<3, 2> tree(plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(-1.05, -1, 0), Vec3(2, 2.05, 1))));
  std::vector<slice_p> ys = second_axis(zuzara::slice(tree, p.props, zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 1, 0))));
  // Also guards the fixed index 5 used further down.
  ASSERT_GT(ys.size(), 20u);
  // Angle of the plane's normal in the xy plane: 0 along x, a quarter turn along y.
  auto heading = [](const slice_p& s) { return std::atan2(s->frame.col(2).y, s->frame.col(2).x); };
  for (size_t i = 0; i < ys.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(ys[i]->frame.col(2).z, 0, 1e-12);
    EXPECT_LT((ys[i]->frame.col(0) - Vec3(0, 0, 1)).magnitude(), 1e-12);
    if (i) {
      EXPECT_NEAR(ys[i]->parameter - ys[i - 1]->parameter, 0.1, 1e-9);
    }
  }
  EXPECT_NEAR(heading(ys.front()), 0, 0.05);
  EXPECT_NEAR(heading(ys.back()), M_PI / 2, 0.05);
  // Before the path's start the planes run on along its first direction.
  EXPECT_NEAR(ys.front()->parameter, -1.0, 1e-9);
  // Slices 0 and 5 lie at parameters -1.0 and -0.5, both before the curve begins, so they must be
  // parallel.
  EXPECT_NEAR(heading(ys[0]), heading(ys[5]), 1e-12);
}

// A caller's curve: a straight line along x through (0, 0.5), or none.
class line_path : public slicer::path_tessellator_t {
 public:
  explicit line_path(bool ok) : ok(ok) {}
  bool valid() const override { return ok; }
  // Replaces whatever points held with eleven points from x = 0 to 1. The first argument is
  // ignored, as a straight line gains nothing from finer sampling.
  void tessellate(double, std::vector<Vec3>& points) const override {
    points.clear();
    for (int i = 0; i <= 10; i++) points.emplace_back(0.1 * i, 0.5, 0);
  }
  bool ok;
};

TEST(CurveSlices, CallersPathTakesThePlaceOfTheSecondAxis) {
  Props p;
  p.props.set_prop<double>("waffle_depth", 0.25);
  p.props.set_prop<double>("waffle_offset", 0.1);
  abb_tree_t<3, 2> tree(plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1))));
  const mat_t<3> frame = zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 1, 0));
  std::vector<slice_p> along = second_axis(zuzara::slice(tree, p.props, frame, line_path(true)));
  ASSERT_EQ(along.size(), 4u);  // x = 0.1, 0.35, 0.6, 0.85
  for (size_t i = 0; i < along.size(); i++) {
    // This path starts at x = 0, so depth and arc length coincide.
    EXPECT_NEAR(along[i]->depth, 0.1 + 0.25 * double(i), 1e-9);
    EXPECT_LT((along[i]->frame.col(2) - Vec3(1, 0, 0)).magnitude(), 1e-12);
  }
  // An invalid path leaves the straight second axis, across slice_up.
  std::vector<slice_p> straight = second_axis(zuzara::slice(tree, p.props, frame, line_path(false)));
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(straight.empty());
  for (const slice_p& s : straight) EXPECT_LT((s->frame.col(2) - Vec3(0, 1, 0)).magnitude(), 1e-12);
}

}  // namespace
}  // namespace plyvex
