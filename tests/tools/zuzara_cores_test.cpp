// `zuzara cores` run as a user runs it: the grid, length and strip sheets of
// a small model, the list of cores, bad settings and its help.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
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

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.') names.push_back(name);  // not the plan set's manifest
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t lines_of(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

struct CoresHost : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    // Two blocks stacked with a gap: every core has two inside pieces.
    vorn::TriMesh mesh = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 1));
    mesh.add_mesh(plyvex_test::box_mesh(Vec3(0, 0, 2), Vec3(2, 2, 3)));
    plyvex::write_stl((dir / "blocks.stl").string(), plyvex_test::mesh_triangles(mesh), true);
    vorn::TriMesh open = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    open.request_face_status();
    open.request_edge_status();
    open.request_vertex_status();
    open.delete_face(OpenMesh::FaceHandle(5), false);
    open.garbage_collection();
    plyvex::write_stl((dir / "open.stl").string(), plyvex_test::mesh_triangles(open), true);
  }
};

TEST_F(CoresHost, WritesTheGridLengthSheetsAndTheListOfCores) {
  const Outcome o = zuzara(dir, {"cores", "blocks.stl", "-format", "eps", "-n_strings", "6", "-output_dir", "out"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(files_in(dir / "out"),
            (std::vector<std::string>{"blocks-cores.txt", "blocks-grid-0.eps", "blocks-lengths-0.eps"}));
  const std::string list = slurp(dir / "out" / "blocks-cores.txt");
  // Header, then one line per core: the mount at the model's foot (z = 0),
  // the lower block, the gap, the upper block.
  ASSERT_GT(lines_of(list), 5u);
  EXPECT_NE(list.find("\n0: mount; i: 1in; o: 1in; i: 1in; \n"), std::string::npos) << list;
  EXPECT_NE(o.out.find("cores: " + std::to_string(lines_of(list) - 1) + ", inside pieces: " +
                       std::to_string(2 * (lines_of(list) - 1))),
            std::string::npos)
      << o.out;
  // A second run replaces its own files.
  EXPECT_EQ(zuzara(dir, {"cores", "blocks.stl", "-format", "eps", "-n_strings", "6", "-output_dir", "out"}).code, 0);
}

TEST_F(CoresHost, CutFileNestsTheStripsOnCoreStock) {
  const Outcome o = zuzara(dir, {"cores", "blocks.stl", "-format", "eps", "-n_strings", "4", "-output_type",
                                 "cutfile", "-mount_type", "hung", "-output_dir", "out"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const std::vector<std::string> files = files_in(dir / "out");
  EXPECT_NE(std::find(files.begin(), files.end(), "blocks-grid-0.eps"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "blocks-lengths-0.eps"), files.end());
  // The strip sheet shows blue outlines (one per inside piece) and yellow hang holes.
  const std::string sheet = slurp(dir / "out" / "blocks-lengths-0.eps");
  EXPECT_NE(sheet.find("0.000000 0.000000 1.000000 setrgbcolor"), std::string::npos);
  EXPECT_NE(sheet.find("1.000000 1.000000 0.000000 setrgbcolor"), std::string::npos);
}

TEST_F(CoresHost, BadSettingsAndModelsAreRefusedClearly) {
  struct bad_case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const bad_case cases[] = {
      {{"-n_strings", "0"}, 2, "n_strings"},
      {{"-n_strings", "-3"}, 2, "n_strings"},
      {{"-mount_plane_up", "0,0,0"}, 2, "mount_plane_up"},
      {{"-mount_plane_up", "0,0,2"}, 2, "parallel to mount_plane_normal"},
      {{"-mount_plane_normal", "0,0,0"}, 2, "mount_plane_normal"},
      {{"-n_strings", "100000", "-max_lattice_points", "1000"}, 4, "max_lattice_points"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"cores", "blocks.stl", "-output_dir", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = zuzara(dir, args);
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << o.out << o.err;
    EXPECT_TRUE(files_in(dir / "out").empty());
  }
  // A model the technique refuses as broken is a model fault (exit 3), and
  // the repair that mends it is named.
  const Outcome o = zuzara(dir, {"cores", "open.stl", "-output_dir", "out"});
  EXPECT_EQ(o.code, 3) << o.out << o.err;
  EXPECT_NE(o.err.find("cores refuses the model: the model is open"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("zuzara repair open.stl -output FIXED.stl"), std::string::npos) << o.err;
  EXPECT_TRUE(files_in(dir / "out").empty());
}

TEST_F(CoresHost, HelpListsEveryPropertyOfTheTable) {
  plyvex::prop_manager table;
  plyvex::install_host_properties(table);
  plyvex::find_technique("cores")->install(table);
  const Outcome o = zuzara(dir, {"cores", "--help"});
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("zuzara cores: "), std::string::npos);
  for (const auto& [name, p] : table.props) EXPECT_NE(o.out.find("  -" + name + " <"), std::string::npos) << name;
  for (const plyvex::property_use& use : plyvex::find_technique("cores")->reads())
    EXPECT_TRUE(table.has_prop(use.name)) << use.name;
}

}  // namespace
