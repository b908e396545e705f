// `zuzara edges` with the board and tube kinds, run as a user runs it: the
// miter kind's incidence report and board sheets, the spider kind's two
// reports and connector sheets, the crimpa kind's reports and the octopus
// kind's reports and connector sheets, written for a small cube.
#include <gtest/gtest.h>

#include <map>
#include <set>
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
std::vector<std::string> lines_after(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

struct EdgesKindsHost : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    plyvex::write_stl((dir / "cube.stl").string(),
                      plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(10, 10, 10))), true);
  }
  Outcome run(const std::string& kind) {
    return zuzara(dir, {"edges", "cube.stl", "-joinery", kind, "-format", "eps", "-board_width", "1",
                        "-board_height", "0.5", "-spider_length", "2"});
  }
  fs::path plans() const { return dir / "zuzara-plans"; }
};

TEST_F(EdgesKindsHost, MiterWritesItsReportAndOneFigurePerBoard) {
  const Outcome o = run("miter");
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const std::string report = slurp(plans() / "cube-incidence.txt");
  ASSERT_FALSE(report.empty());
  // Every board once as a left end and once as a right end.
  std::multiset<std::string> ends;
  int vertices = 0;
  std::istringstream lines(report.substr(report.find("\n\n") + 2));
  for (std::string line; std::getline(lines, line); vertices++) {
    std::istringstream items(line.substr(line.find(':') + 1));
    for (std::string item; std::getline(items, item, ',');) ends.insert(item.substr(1));
  }
  EXPECT_EQ(vertices, 8);
  EXPECT_EQ(ends.size(), 36u);
  std::set<std::string> labels;
  for (int page = 0; fs::exists(plans() / ("cube-boards-" + std::to_string(page) + ".eps")); page++)
    for (const std::string& label : lines_after(slurp(plans() / ("cube-boards-" + std::to_string(page) + ".eps")),
                                                "% label "))
      labels.insert(label);
  ASSERT_EQ(labels.size(), 18u);
  for (const std::string& label : labels) {
    const std::string board = label.substr(0, label.find(':'));
    EXPECT_EQ(ends.count(board + "L"), 1u) << label;
    EXPECT_EQ(ends.count(board + "R"), 1u) << label;
  }
  EXPECT_NE(o.out.find("joinery: miter, members: 18, vertices: 8"), std::string::npos) << o.out;
}

TEST_F(EdgesKindsHost, SpiderWritesBothReportsAndTheConnectorSheet) {
  const Outcome o = run("spider");
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const std::string incidence = slurp(plans() / "cube-incidence.txt");
  const auto vertices = lines_after(incidence, "vertex ");
  ASSERT_EQ(vertices.size(), 8u);
  size_t arms = 0;
  for (const std::string& v : vertices) arms += size_t(std::stoi(v.substr(v.find("degree ") + 7)));
  EXPECT_EQ(arms, 36u);
  EXPECT_EQ(lines_after(incidence, "  edge ").size(), 36u);
  EXPECT_EQ(lines_after(slurp(plans() / "cube-boards.txt"), "board ").size(), 18u);
  EXPECT_TRUE(fs::exists(plans() / "cube-spiders-0.eps"));
  EXPECT_NE(o.out.find("joinery: spider, members: 18, vertices: 8"), std::string::npos) << o.out;
}

// The tube kind writes its two reports and no sheet: one stack line per
// vertex holding one flat per edge end, one cut-list line per tube.
TEST_F(EdgesKindsHost, CrimpaWritesItsStacksAndCutList) {
  const Outcome o = run("crimpa");
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const auto stacks = lines_after(slurp(plans() / "cube-incidence.txt"), "vertex ");
  ASSERT_EQ(stacks.size(), 8u);
  size_t flats = 0;
  for (const std::string& s : stacks)
    for (char c : s) flats += c == '(';
  EXPECT_EQ(flats, 36u);
  const auto tubes = lines_after(slurp(plans() / "cube-edges.txt"), "edge ");
  ASSERT_EQ(tubes.size(), 18u);
  for (const std::string& t : tubes) EXPECT_NE(t.find("twist angle"), std::string::npos) << t;
  EXPECT_FALSE(fs::exists(plans() / "cube-spiders-0.eps"));
  EXPECT_NE(o.out.find("joinery: crimpa, members: 18, vertices: 8"), std::string::npos) << o.out;
}

// The sheet-connector kind: one tube line per edge, every tube at both its
// vertices in the incidence report, one connector per vertex on the sheets
// (each carrying its vertex number and a label per tab), tab widths on the
// console.
TEST_F(EdgesKindsHost, OctopusWritesItsTubesBendsAndConnectorSheets) {
  const Outcome o = zuzara(dir, {"edges", "cube.stl", "-joinery", "octopus", "-format", "eps", "-edge_diameter", "0.5",
                                 "-inner_diameter", "0.4", "-spider_width", "1.5", "-stock_depth", "0.1"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const auto tubes = lines_after(slurp(plans() / "cube-edges.txt"), "edge ");
  ASSERT_EQ(tubes.size(), 18u);
  std::map<int, int> ends;
  const std::string incidence = slurp(plans() / "cube-incidence.txt");
  for (const std::string& arm : lines_after(incidence, "  edge ")) ends[std::stoi(arm)]++;
  ASSERT_EQ(ends.size(), 18u);
  for (const auto& [tube, count] : ends) EXPECT_EQ(count, 2) << tube;
  EXPECT_EQ(lines_after(incidence, "vertex ").size(), 8u);
  EXPECT_TRUE(fs::exists(plans() / "cube-spiders-0.eps"));
  EXPECT_FALSE(fs::exists(plans() / "cube-spiders-1.eps"));  // eight small connectors fill one sheet
  EXPECT_NE(o.out.find("spider width = 1.5\ntab width = 0.193649\nfree width = 0.653175\n"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("convergence errors = 0, intersection errors = 0"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("joinery: octopus, members: 18, vertices: 8"), std::string::npos) << o.out;
}

}  // namespace
