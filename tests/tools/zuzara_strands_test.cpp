// `zuzara strands` run as a user runs it: the strand file of a small model,
// its refusals and its help.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/stl.h"
#include "fab/geom/technique.h"
#include "support/host-run.h"
#include "support/meshes.h"

namespace {

using namespace host_run;
using vorn::Vec3;

struct element_line {
  int index, cell[3], w, type, state;
  Vec3 position;
  double fixed[4], variable[4];
};

// The element lines of a strand file (the lines not starting with '#').
std::vector<element_line> elements_of(const std::string& text, std::string& header) {
  std::vector<element_line> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#", 0) == 0) {
      header += line + "\n";
      continue;
    }
    std::istringstream in(line);
    element_line e{};
    in >> e.index >> e.cell[0] >> e.cell[1] >> e.cell[2] >> e.w >> e.type >> e.state >> e.position.x >>
        e.position.y >> e.position.z;
    for (double& q : e.fixed) in >> q;
    for (double& q : e.variable) in >> q;
    EXPECT_FALSE(in.fail()) << line;
    std::string rest;
    EXPECT_FALSE(in >> rest) << "more fields than expected: " << line;
    out.push_back(e);
  }
  return out;
}

// A closed 2-inch cube "cube.stl" from (0, 0, 0).
struct StrandsHost : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    plyvex::write_stl((dir / "cube.stl").string(),
                      plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2))), true);
  }
};

// Cells of half an inch centred from (0.25, 0.25, 0.25) fill the cube
// exactly: 64 of them; every element lies in the cube, each one the kind's
// step from the next.
TEST_F(StrandsHost, StrandsWritesOneLinePerElementOfTheChain) {
  struct run_case {
    const char* type;
    double step;  // between consecutive element positions, in cells
    int per_cell;
  };
  const run_case cases[] = {{"cubic", 0.5, 8}, {"tetrahedral", std::sqrt(0.5), 6}};
  for (const run_case& c : cases)
    for (const char* normal : {"1,0,0", "0,0,2"}) {
      SCOPED_TRACE(std::string(c.type) + " normal " + normal);
      fs::remove_all(dir / "out");
      const Outcome o = zuzara(dir, {"strands", "cube.stl", "-strand_type", c.type, "-lattice_spacing", "0.5",
                                     "-lattice_origin", "0.25,0.25,0.25", "-lattice_normal", normal, "-output_dir",
                                     "out"});
      ASSERT_EQ(o.code, 0) << o.out << o.err;
      EXPECT_NE(o.out.find("base crystal has 64 nodes."), std::string::npos) << o.out;
      const fs::path file = dir / "out" / "cube-strand.txt";
      ASSERT_TRUE(fs::exists(file));
      EXPECT_NE(o.out.find("out/cube-strand.txt"), std::string::npos) << o.out;  // listed as written
      EXPECT_TRUE(fs::exists(dir / "out" / ".cube-strands.plans"));
      std::string header;
      const std::vector<element_line> elements = elements_of(slurp(file), header);
      ASSERT_GE(elements.size(), size_t(2 * c.per_cell));
      EXPECT_EQ(elements.size() % size_t(c.per_cell), 0u);
      EXPECT_NE(header.find("# " + std::to_string(elements.size()) + " elements;"), std::string::npos) << header;
      EXPECT_NE(o.out.find("strand: " + std::to_string(elements.size()) + " " + c.type + " elements"),
                std::string::npos)
          << o.out;
      for (size_t i = 0; i < elements.size(); i++) {
        const element_line &e = elements[i], &next = elements[(i + 1) % elements.size()];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.index, int(i));
        for (int a = 0; a < 3; a++) {
          EXPECT_GE(e.position[a], -1e-6);
          EXPECT_LE(e.position[a], 2 + 1e-6);
          // Lattice z is normal x up: -x of the model for the turned frame.
          EXPECT_TRUE(normal[0] == '1' || a != 2 ? e.cell[a] >= 0 && e.cell[a] <= 3 : e.cell[a] >= -4 && e.cell[a] <= -1)
              << e.cell[a];
        }
        EXPECT_NEAR((next.position - e.position).magnitude(), 0.5 * c.step, 1e-6);
        EXPECT_NEAR(std::hypot(std::hypot(e.fixed[0], e.fixed[1]), std::hypot(e.fixed[2], e.fixed[3])), 1, 1e-6);
      }
    }
}

// The strand file is text: no sheet converter is looked for, so a
// system without Ghostscript runs it with the default -format pdf (where
// a sheet-writing verb is refused).
TEST_F(StrandsHost, StrandsNeedsNoSheetConverter) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", dir.c_str(), 1);
  const Outcome strands = zuzara(dir, {"strands", "cube.stl", "-output_dir", "out"});
  const Outcome lattice = zuzara(dir, {"lattice", "cube.stl", "-output_dir", "out"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(strands.code, 0) << strands.out << strands.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "cube-strand.txt"));
  EXPECT_EQ(lattice.code, 6) << lattice.out << lattice.err;
  EXPECT_NE(lattice.err.find("Ghostscript"), std::string::npos) << lattice.err;
}

TEST_F(StrandsHost, BadSettingsAreRefusedClearlyAndWriteNothing) {
  // A value the lattice cannot take is a usage error (exit 2); a lattice
  // that finds no cell fails the run (exit 4).
  struct bad_case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const bad_case cases[] = {
      {{"-lattice_spacing", "0"}, 2, "the lattice spacing must be positive, got 0"},
      {{"-lattice_spacing", "-0.5"}, 2, "the lattice spacing must be positive, got -0.5"},
      {{"-lattice_spacing", "0.001", "-max_lattice_points", "1000"}, 4, "more than the limit of 1000"},
      {{"-lattice_normal", "0,1,0", "-lattice_up", "0,-3,0"}, 2, "not parallel"},
      {{"-lattice_spacing", "5"}, 4, "no lattice cell lies inside the model"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"strands", "cube.stl", "-output_dir", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = zuzara(dir, args);
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << o.out << o.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "cube-strand.txt"));
  }
}

TEST_F(StrandsHost, HelpListsEveryPropertyOfTheTable) {
  plyvex::prop_manager table;
  plyvex::install_host_properties(table);
  plyvex::find_technique("strands")->install(table);
  const Outcome o = zuzara(dir, {"strands", "--help"});
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("<model>-strand.txt"), std::string::npos);
  for (const auto& [name, p] : table.props) EXPECT_NE(o.out.find("  -" + name + " <"), std::string::npos) << name;
  for (const plyvex::property_use& use : plyvex::find_technique("strands")->reads())
    EXPECT_TRUE(table.has_prop(use.name)) << use.name;
}

}  // namespace
