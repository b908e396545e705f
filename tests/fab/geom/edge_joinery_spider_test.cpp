#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "edge_joinery_fixtures.h"
#include "fab/geom/edge-joinery-spider.h"
#include "fab/geom/polygon.h"
#include "support/files.h"
#include "vorn/format.h"

namespace {

using namespace plyvex;
using namespace plyvex::edge_joinery;
using namespace edge_joinery_test;

// The console stays quiet: the spider loop reports every round.
struct SpiderTest : plyvex_test::with_scratch_dir<::testing::Test> {
  collecting_sink messages;
  scoped_console_sink quiet{messages};
  boost::shared_ptr<prop_manager> props = joinery_props();
};

TEST_F(SpiderTest, CubeHasAConnectorPerVertexAndAnArmPerEdge) {
  const vorn::TriMesh input = cube();
  spider_joinery_t spider(input, props);
  spider.compute();
  EXPECT_EQ(spider.edge_count(), 18);
  EXPECT_EQ(spider.vertex_count(), 8);
  ASSERT_EQ(spider.spiders.size(), 8u);
  for (const auto& [v, s] : spider.spiders) {
    SCOPED_TRACE(v.idx());
    ASSERT_EQ(s.arms.size(), spider.mesh->valence(v));
    const double step = 2 * M_PI / double(s.arms.size());
    for (size_t j = 0; j < s.arms.size(); j++) {
      const auto& arm = s.arms[j];
      // Every arm follows one of the vertex's edges, lies in the spider's
      // plane, and the arms are evenly spaced counter-clockwise.
      EXPECT_EQ(spider.mesh->from_vertex_handle(arm.outgoing), v);
      EXPECT_NEAR(dot(arm.dir, s.normal), 0, 1e-12);
      const Vec3 next = s.arms[(j + 1) % s.arms.size()].dir;
      EXPECT_NEAR(dot(arm.dir, next), std::cos(step), 1e-9);
      EXPECT_GT(dot(cross(arm.dir, next), s.normal), 0);
      EXPECT_TRUE(spider.arm_tips.count(arm.outgoing));
    }
    EXPECT_FALSE(s.triangles.empty());
  }
  for (const auto& [e, b] : spider.boards) EXPECT_FALSE(b.triangles.empty());
}

// On a model large beside its arms the rounds settle: every arm end lies
// flat against its board, the tip on the middle line of the board's top
// face (spiders outside), the board ending flush with the end disk.
TEST_F(SpiderTest, ArmsSettleFlatOnTheirBoards) {
  vorn::TriMesh ball;
  plyvex_test::add_sphere(ball, 1, Vec3(0, 0, 0), 40);
  spider_joinery_t spider(ball, props);
  spider.compute();
  const auto rounds = lines_after(messages.text(), "  boards:  direction error ");
  ASSERT_FALSE(rounds.empty());
  EXPECT_LT(rounds.size(), 30u);
  EXPECT_LT(std::stod(rounds.back()), 1e-4);
  const double half_height = 0.5 / 2, half_disk = 2.0 * 1.0 / 2;  // board_height / 2, D W / 2
  int tips = 0;
  for (const auto& [v, s] : spider.spiders)
    for (const auto& arm : s.arms) {
      const board_t& b = spider.boards.at(spider.mesh->edge_handle(arm.outgoing));
      const auto frame = spider.arm_frame(s, arm);
      EXPECT_LT((frame.rotation * s.normal - b.up).magnitude(), 1e-4);
      const Vec3 top_middle = b.center + b.up * half_height, tip = frame.origin;
      EXPECT_LT(cross(tip - top_middle, b.dir).magnitude(), 1e-9);
      const double along = std::fabs(dot(tip - b.center, b.dir));
      EXPECT_NEAR(b.length / 2 - along, half_disk, 1e-9);
      tips++;
    }
  EXPECT_EQ(tips, 2 * int(ball.n_edges()));
  // Boards held at the same spider keep clear of each other.
  for (const auto& [v, s] : spider.spiders)
    for (size_t i = 0; i + 1 < s.arms.size(); i++) {
      const polymesh_p a = board_solid(spider.boards.at(spider.mesh->edge_handle(s.arms[i].outgoing)));
      const polymesh_p b = board_solid(spider.boards.at(spider.mesh->edge_handle(s.arms[i + 1].outgoing)));
      EXPECT_NEAR(mesh_difference_volume(a, {b}), a->volume(), 1e-3 * a->volume());
    }
}

TEST_F(SpiderTest, CubeReportsAndSheetsAgree) {
  const vorn::TriMesh input = cube();
  spider_joinery_t spider(input, props);
  spider.compute();
  const std::string base = path("cube");
  spider.print(base, "eps");
  const std::string incidence = plyvex_test::slurp(base + "-incidence.txt");
  ASSERT_EQ(incidence.rfind("Vertex Connectivity:\nFor each vertex, we give the list of incident edges in "
                            "counterclockwise order.\n",
                            0),
            0u);
  // One block per vertex, its degree the vertex's valence; every board at
  // both its ends.
  const auto vertices = lines_after(incidence, "vertex ");
  ASSERT_EQ(vertices.size(), 8u);
  for (size_t p = 0; p < vertices.size(); p++)
    EXPECT_EQ(vertices[p], std::to_string(p) + " : degree " +
                               std::to_string(spider.mesh->valence(OpenMesh::VertexHandle(spider.vertex_order[p]))));
  std::map<int, int> ends;
  for (const std::string& arm : lines_after(incidence, "  edge ")) ends[std::stoi(arm)]++;
  ASSERT_EQ(ends.size(), 18u);
  for (const auto& [board, count] : ends) EXPECT_EQ(count, 2) << board;
  // Board lengths: one line per board, numbers padded to two places.
  const auto boards = lines_after(plyvex_test::slurp(base + "-boards.txt"), "board ");
  ASSERT_EQ(boards.size(), 18u);
  EXPECT_EQ(boards[3].rfind(" 3 : length " + vorn::format_helper("%.2f", spider.ordered_boards[3]->length), 0), 0u)
      << boards[3];
  // Sheets: one connector per vertex, named by its vertex number.
  const auto parts = spider.connector_parts();
  ASSERT_EQ(parts.size(), 8u);
  for (size_t p = 0; p < parts.size(); p++) {
    EXPECT_EQ(parts[p]->name, std::to_string(p));
    EXPECT_FALSE(parts[p]->labels.empty());
  }
  EXPECT_TRUE(std::filesystem::exists(base + "-spiders-0.eps"));
}

// Holes at the arm ends and the two flexure slots per arm are cut out of the
// connector; without them it is one outline.
TEST_F(SpiderTest, ConnectorHolesAndSlots) {
  struct setting {
    const char* name;
    double hole, flexure_width;
    int holes_per_arm;
  };
  const setting cases[] = {{"defaults", 0.5, 1.0, 3}, {"solid disks", 0, 1.0, 2}, {"score lines only", 0.5, 0, 1},
                           {"plain", 0, 0, 0}};
  const vorn::TriMesh input = tetrahedron();
  for (const setting& c : cases) {
    SCOPED_TRACE(c.name);
    props->set_checked<double>("spider_hole_diameter_over_width", c.hole);
    props->set_checked<double>("flexure_width_over_depth", c.flexure_width);
    spider_joinery_t spider(input, props);
    spider.compute();
    const auto parts = spider.connector_parts();
    ASSERT_EQ(parts.size(), 4u);
    for (const part_p& part : parts) {
      EXPECT_EQ(int(part->polygons.size()), 1 + 3 * c.holes_per_arm);
      EXPECT_GT(signed_poly_area(part->polygons[0]), 0);
      int red = 0;
      for (const Vec3& colour : part->label_colors) red += colour == Vec3(1, 0, 0);
      EXPECT_GT(red, 4 * 3);  // four score lines per arm, and the label
    }
  }
}

// Arms without width leave nothing to cut: an error, not sheets that miss
// the connectors the report lists.
TEST_F(SpiderTest, ArmsWithoutWidthAreAnError) {
  props->set_checked<double>("spider_width", 0.0);
  spider_joinery_t spider(tetrahedron(), props);
  spider.compute();
  EXPECT_THROW(spider.connector_parts(), std::invalid_argument);
  EXPECT_THROW(spider.print(path("flat"), "eps"), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(path("flat-spiders-0.eps")));
}

// Degenerate input is named in error records, never asserted; the reports
// and sheets are still written, a connector for every vertex with an edge.
TEST_F(SpiderTest, DegenerateInputIsRecordedNotAsserted) {
  for (const degenerate_case& c : degenerate_cases()) {
    SCOPED_TRACE(c.name);
    spider_joinery_t spider(c.mesh, props);
    ASSERT_NO_THROW(spider.compute());
    std::string all;
    for (const error_p& e : spider.input_errors) all += e->str() + "\n";
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    ASSERT_NO_THROW(spider.print(path(c.name), "eps"));
    size_t connected = 0;
    for (const auto v : c.mesh.vertices()) connected += !c.mesh.is_isolated(v);
    EXPECT_EQ(spider.connector_parts().size(), connected);
    EXPECT_EQ(lines_after(plyvex_test::slurp(path(c.name) + "-incidence.txt"), "vertex ").size(), c.mesh.n_vertices());
  }
}

}  // namespace
