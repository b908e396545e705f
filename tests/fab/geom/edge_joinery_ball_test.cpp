// The ball joinery: one rod per edge with its cut length, small angles
// between holes of one ball, the rod report and the drilling templates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "edge_joinery_fixtures.h"
#include "fab/geom/edge-joinery-ball.h"
#include "fab/geom/polygon.h"
#include "support/files.h"

namespace {

using namespace plyvex;
using namespace plyvex::edge_joinery;
using namespace edge_joinery_test;
using vorn::Vec2;

// The cube frame 0..s: its 12 edges only.
edge_mesh_p cube_frame(double s) {
  std::vector<Vec3> p;
  for (int i = 0; i < 8; i++) p.push_back(Vec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) * s);
  graph_t g(8);
  for (int i = 0; i < 8; i++)
    for (int bit : {1, 2, 4}) g[size_t(i)].push_back(i ^ bit);
  return edge_mesh_p(new edge_mesh_t(p, g));
}

// Vertex 0 at the origin joined to two vertices at distance 20, `degrees`
// apart.
edge_mesh_p fork(double degrees) {
  const double t = degrees * M_PI / 180;
  return edge_mesh_p(new edge_mesh_t({Vec3(0, 0, 0), Vec3(20, 0, 0), Vec3(20 * std::cos(t), 20 * std::sin(t), 0)},
                                     graph_t{{1, 2}, {0}, {0}}));
}

struct BallTest : plyvex_test::with_scratch_dir<::testing::Test> {
  collecting_sink messages;
  scoped_console_sink quiet{messages};
  boost::shared_ptr<prop_manager> props = joinery_props();
};

TEST_F(BallTest, CubeFrameHasARodPerEdgeMeetingItsBallsSquarely) {
  ball_joinery_t ball(cube_frame(20), props);
  ball.compute();
  EXPECT_EQ(ball.vertex_count(), 8);
  ASSERT_EQ(ball.edge_count(), 12);
  EXPECT_TRUE(ball.errors.empty());  // 90 degrees between holes, far above the 38.9 degree limit
  const edge_mesh_t& m = *ball.mesh;
  std::vector<int> holes(8, 0);
  for (size_t k = 0; k < ball.cylinders.size(); k++) {
    const cylinder_t& c = ball.cylinders[k];
    SCOPED_TRACE(k);
    EXPECT_LT(c.vertex0, c.vertex1);
    if (k) {
      EXPECT_LT(std::make_pair(ball.cylinders[k - 1].vertex0, ball.cylinders[k - 1].vertex1),
                std::make_pair(c.vertex0, c.vertex1));
    }
    const Vec3 a = m.vertices[size_t(c.vertex0)], b = m.vertices[size_t(c.vertex1)];
    EXPECT_NEAR((c.center + c.axis * 10 - b).magnitude(), 0, 1e-12);
    EXPECT_NEAR((c.center - c.axis * 10 - a).magnitude(), 0, 1e-12);
    EXPECT_NEAR(c.length, 20 - 8 + 2 * 1, 1e-12);  // edge - ball + two holes 1 deep
    holes[size_t(c.vertex0)]++;
    holes[size_t(c.vertex1)]++;
  }
  // Three holes per ball, pairwise square, as the cube's edges are.
  for (int v = 0; v < 8; v++) {
    EXPECT_EQ(holes[size_t(v)], 3);
    std::vector<Vec3> out;
    for (const cylinder_t& c : ball.cylinders)
      if (c.vertex0 == v || c.vertex1 == v) out.push_back(c.vertex0 == v ? c.axis : -c.axis);
    for (size_t i = 0; i < out.size(); i++)
      for (size_t j = i + 1; j < out.size(); j++) EXPECT_NEAR(dot(out[i], out[j]), 0, 1e-12);
  }
  EXPECT_NEAR(ball.total_length(), 12 * 14.0, 1e-9);
  // The plane swept up meets the four bottom balls first.
  const auto bottom = ball.swept(Vec3(0, 0, 1), 4);
  ASSERT_EQ(bottom.size(), 4u);
  for (int v : bottom) EXPECT_EQ(m.vertices[size_t(v)].z, 0);
  EXPECT_TRUE(ball.swept(Vec3(0, 0, 1), 0).empty());
  EXPECT_EQ(ball.swept(Vec3(0, 0, 1), 100).size(), 8u);
}

struct angle_case {
  const char* name;
  double degrees, hole_depth, edge_diameter;
  bool reported;
};

TEST_F(BallTest, HolesThatMeetInsideTheBallAreSmallAngleErrors) {
  // Ball 8: the holes reach to radius 4 - depth; they meet when
  // 2 asin(e / (8 - 2 depth)) exceeds the angle (38.94 degrees at the defaults).
  const std::vector<angle_case> cases = {
      {"30 degrees at the defaults", 30, 1, 2, true},
      {"38 degrees", 38, 1, 2, true},
      {"40 degrees", 40, 1, 2, false},
      {"90 degrees", 90, 1, 2, false},
      // depth capped at 4: the core is 0, every hole meets every other
      {"hole deeper than the radius", 170, 9, 2, true},
      // a rod wider than the drilled core: every pair meets
      {"rod wider than the core", 170, 1, 7, true},
      // depth 3: 2 asin(2 / 2) = 180 degrees, every pair meets
      {"rod as wide as the core", 170, 3, 2, true},
  };
  for (const angle_case& c : cases) {
    SCOPED_TRACE(c.name);
    props->set_checked<double>("hole_depth", c.hole_depth);
    props->set_checked<double>("edge_diameter", c.edge_diameter);
    ball_joinery_t ball(fork(c.degrees), props);
    ball.compute();
    ASSERT_EQ(ball.errors.size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    const auto* e = dynamic_cast<const small_angle_error_t*>(ball.errors[0].get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->vertex, 0);
    EXPECT_NEAR(e->angle, c.degrees * M_PI / 180, 1e-9);
  }
  props->set_checked<double>("hole_depth", 1.0);
  props->set_checked<double>("edge_diameter", 2.0);
  ball_joinery_t ball(fork(30), props);
  ball.compute();
  ASSERT_EQ(ball.errors.size(), 1u);
  EXPECT_EQ(ball.errors[0]->str(), "small angle 0.523599 between edges 0-1 and 0-2");
}

TEST_F(BallTest, ReportAndHelpersOfTheCubeFrame) {
  ball_joinery_t ball(cube_frame(20), props);
  ball.compute();
  ball.print(path("frame"), "eps");
  const std::string report = plyvex_test::slurp(path("frame-edges.txt"));
  EXPECT_NE(report.find("to a depth of 1.00,\nand each ball has diameter 8.00.\n\n"), std::string::npos) << report;
  const auto edges = lines_after(report, "edge ");
  ASSERT_EQ(edges.size(), 12u);
  for (size_t k = 0; k < edges.size(); k++) {
    int number = -1, a = -1, b = -1;
    ASSERT_EQ(std::sscanf(edges[k].c_str(), "%d : length 14.00, vertices %d %d", &number, &a, &b), 3) << edges[k];
    EXPECT_EQ(number, int(k));
    EXPECT_EQ(a, ball.cylinders[k].vertex0);
    EXPECT_EQ(b, ball.cylinders[k].vertex1);
  }
  // One template per ball, one outline each; the same draws at every print.
  const std::vector<part_p> helpers = ball.helper_parts();
  ASSERT_EQ(helpers.size(), 8u);
  // Each: the outline and three tip holes, each hole at least an arc of 4R
  // (R = 8/2 * 0.2) from the centre and at most half the ball around.
  for (const part_p& h : helpers) {
    ASSERT_EQ(h->polygons.size(), 4u);
    EXPECT_GT(signed_poly_area(h->polygons[0]), 0);
    for (size_t k = 1; k < 4; k++) {
      Vec2 centre(0, 0);
      for (const Vec2& q : h->polygons[k]) centre += q / double(h->polygons[k].size());
      EXPECT_GT(centre.magnitude(), 4 * 0.8 - 1e-6);
      EXPECT_LT(centre.magnitude(), 4 * M_PI);
    }
  }
  const std::string sheet = plyvex_test::slurp(path("frame-helpers-0.eps"));
  ASSERT_FALSE(sheet.empty());
  ball.print(path("again"), "eps");
  EXPECT_EQ(plyvex_test::slurp(path("again-helpers-0.eps")).size(), sheet.size());
}

TEST_F(BallTest, HelperTooLargeForItsBallIsAClearError) {
  // Helper diameter equal to the ball's: every hole lies within an arc of
  // 4R of any centre point, so no centre point is acceptable.
  props->set_checked<double>("ball_helper_diameter_over_ball_diameter", 1.0);
  ball_joinery_t ball(cube_frame(20), props);
  ball.compute();
  try {
    ball.print(path("big"), "eps");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to find a decent center point, degree 3");
  }
  EXPECT_FALSE(plyvex_test::slurp(path("big-edges.txt")).empty());
}

}  // namespace
