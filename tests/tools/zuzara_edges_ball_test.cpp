// `zuzara edges` with the kinds over the model's edge graph, run as a user
// runs it: the continuous path's two reports and the ball joinery's rod
// report and drilling templates, written for a small cube.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fab/geom/stl.h"
#include "support/host-run.h"
#include "support/meshes.h"

namespace {

using namespace host_run;
using vorn::Vec3;

// The rest of every line that begins with the prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

struct EdgesGraphKindsHost : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    plyvex::write_stl((dir / "cube.stl").string(),
                      plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(10, 10, 10))), true);
  }
  fs::path plans() const { return dir / "zuzara-plans"; }
};

TEST_F(EdgesGraphKindsHost, BalloonWritesAPathOverEveryEdge) {
  const Outcome o = zuzara(dir, {"edges", "cube.stl", "-joinery", "balloon", "-format", "eps"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(lines_starting(slurp(plans() / "cube-incidence.txt"), "vertex ").size(), 8u);
  // 18 edges (the cube's 12 and a diagonal per face), each run once or twice.
  std::map<std::pair<int, int>, int> runs;
  int previous = -1;
  for (const std::string& step : lines_starting(slurp(plans() / "cube-path.txt"), "edge ")) {
    int n = 0, a = 0, b = 0;
    double length = 0;
    ASSERT_EQ(std::sscanf(step.c_str(), "%d : from %d to %d, length %lf", &n, &a, &b, &length), 4) << step;
    if (previous >= 0) {
      EXPECT_EQ(a, previous);
    }
    previous = b;
    EXPECT_TRUE(std::fabs(length - 10) < 0.01 || std::fabs(length - 14.14) < 0.01) << step;
    runs[{std::min(a, b), std::max(a, b)}]++;
  }
  EXPECT_EQ(runs.size(), 18u);
  for (const auto& [edge, count] : runs) EXPECT_TRUE(count == 1 || count == 2);
  EXPECT_NE(o.out.find("joinery: balloon, members: "), std::string::npos) << o.out;
}

TEST_F(EdgesGraphKindsHost, BallWritesTheRodsAndTheirDrillingTemplates) {
  const Outcome o = zuzara(dir, {"edges", "cube.stl", "-joinery", "ball", "-format", "eps", "-ball_diameter", "2",
                                 "-edge_diameter", "0.2", "-hole_depth", "0.5"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const auto rods = lines_starting(slurp(plans() / "cube-edges.txt"), "edge ");
  ASSERT_EQ(rods.size(), 18u);
  int sides = 0, diagonals = 0;
  for (const std::string& rod : rods) {
    // Edge length - ball 2 + two holes 0.5 deep.
    sides += rod.find("length 9.00,") != std::string::npos;
    diagonals += rod.find("length 13.14,") != std::string::npos;
  }
  EXPECT_EQ(sides, 12);
  EXPECT_EQ(diagonals, 6);
  EXPECT_TRUE(fs::exists(plans() / "cube-helpers-0.eps"));
  EXPECT_NE(o.out.find("joinery: ball, members: 18, vertices: 8"), std::string::npos) << o.out;
}

}  // namespace
