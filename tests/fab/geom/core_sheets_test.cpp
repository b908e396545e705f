// The grid, length and strip sheets of the cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "fab/base/console.h"
#include "fab/base/props.h"
#include "fab/geom/core-sheets.h"
#include "fab/geom/cores.h"
#include "fab/geom/technique.h"
#include "support/meshes.h"

namespace {

using namespace plyvex;
using vorn::Vec2;
using vorn::Vec3;
namespace fs = boost::filesystem;

// Returns the whole file as text. A file that cannot be opened gives an empty string, so a later
// count is zero instead of an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts occurrences by searching again one character after each hit, so overlapping matches count
// too.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Gives each test its own output directory, properties and closed 2 by 3 by 4 box. A test may
// therefore damage the mesh or change properties without affecting the others.
struct CoreSheets : ::testing::Test {
  fs::path dir;
  boost::shared_ptr<prop_manager> props = boost::make_shared<prop_manager>();
  vorn::Ref<vorn::TriMesh> model = vorn::new_<vorn::TriMesh>();

  void SetUp() override {
    // Each percent sign becomes a random hexadecimal digit, which keeps test runs at the same time
    // out of each other's directories.
    dir = fs::temp_directory_path() / fs::unique_path("core-sheets-%%%%-%%%%");
    fs::create_directories(dir);
    install_host_properties(*props);
    find_technique("cores")->install(*props);
    // These values are set after both installs, so that they are the ones in force when a test
    // starts.
    props->set_prop<std::string>("format", "eps");
    props->set_prop<int>("n_strings", 6);
    *model = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 3, 4));
  }
  void TearDown() override { fs::remove_all(dir); }

  // Computes the cores from the model's triangles and the properties as they are at the time of
  // the call; errors and layouts are dropped. A failure is reported with EXPECT because ASSERT
  // needs a function returning void, so the caller still gets whatever was filled in.
  std::vector<Core_t> cores() {
    auto tree = boost::make_shared<const abb_tree_t<3, 2>>(triangles(*model));
    std::vector<Core_t> out;
    std::vector<error_p> errors;
    std::vector<Layout_t> layouts;
    EXPECT_TRUE(compute_cores(tree, props, out, errors, layouts));
    return out;
  }
  // Directory iteration has no fixed order; a set lets a test compare the complete listing, so an
  // unexpected extra file fails as well.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(CoreSheets, GridAndLengthSheetsMarkEveryCore) {
  const std::vector<Core_t> list = cores();
  ASSERT_GT(list.size(), 4u);
  ASSERT_TRUE(write_core_sheets(props, model, list, {}, dir.string(), "m"));
  EXPECT_EQ(files(), (std::set<std::string>{"m-grid-0.eps", "m-lengths-0.eps"}));
  const std::string grid = read_file(dir / "m-grid-0.eps");
  // Two strokes of a cross per core, the outline once.
  EXPECT_EQ(count_of(grid, "255.000000 0.000000 255.000000 setrgbcolor"), 2 * list.size());
  EXPECT_EQ(count_of(grid, "0.000000 255.000000 0.000000 setrgbcolor"), 1u);
  // One bar per inside piece on the length sheet.
  size_t inside = 0;
  // The first member of a piece is added as a number, so pieces for which it is false contribute
  // nothing.
  for (const Core_t& c : list)
    for (const auto& piece : c.pieces) inside += piece.first;
  EXPECT_EQ(count_of(read_file(dir / "m-lengths-0.eps"), "255.000000 0.000000 255.000000 setrgbcolor"), inside);
}

TEST_F(CoreSheets, NoneWritesNothingAndCutFileWritesStripsInsteadOfLengths) {
  // "none", which a host may offer: the technique's own choices leave it out.
  props->props.erase("format");
  props->add_prop<std::string>("format", "none", true);
  props->set_prop<std::string>("output_type", "cutfile");
  std::vector<Core_t> list = cores();
  // Writing nothing is still a success here, so the empty directory has to be checked separately.
  ASSERT_TRUE(write_core_sheets(props, model, list, {}, dir.string(), "m"));
  EXPECT_TRUE(files().empty());
  // Cut file: strip sheets from the layout, no length sheet.
  props->set_prop<std::string>("format", "eps");
  auto tree = boost::make_shared<const abb_tree_t<3, 2>>(triangles(*model));
  std::vector<error_p> errors;
  std::vector<Layout_t> layouts;
  ASSERT_TRUE(compute_cores(tree, props, list, errors, layouts));
  ASSERT_EQ(layouts.size(), 1u);
  ASSERT_TRUE(write_core_sheets(props, model, list, layouts, dir.string(), "m"));
  std::set<std::string> want = {"m-grid-0.eps"};
  // Strip sheets use the same names as length sheets, so what distinguishes them here is their
  // number: one per entry of the single layout.
  for (size_t i = 0; i < layouts[0].size(); i++) want.insert("m-lengths-" + std::to_string(i) + ".eps");
  EXPECT_EQ(files(), want);
  // With no layout at all: only the grid.
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_TRUE(write_core_sheets(props, model, list, {}, dir.string(), "m"));
  EXPECT_EQ(files(), (std::set<std::string>{"m-grid-0.eps"}));
}

TEST_F(CoreSheets, LengthSheetsHoldSeventySixThenSeventyFiveCores) {
  // One core is built by hand along z and copied as often as needed, so the sheet count depends on
  // the number of cores alone and not on how the model is sliced.
  Core_t core(abb_tree_t<3, 2>(), segment_t<3>(Vec3(1, 1, -1), Vec3(1, 1, 5)), false);
  core.drilled = {segment_t<3>(Vec3(1, 1, 0), Vec3(1, 1, 4))};
  core.mount_hung(plane_t(Vec3(0, 0, -1), Vec3(0, 0, 1)), false);
  // The first sheet takes 76 cores and later ones 75, so 76 + 75 = 151 still fits on two sheets
  // and 152 needs a third. No cores at all still give one sheet.
  const std::pair<size_t, int> cases[] = {{0, 1}, {1, 1}, {76, 1}, {77, 2}, {150, 2}, {151, 2}, {152, 3}};
  for (const auto& [count, sheets] : cases) {
    SCOPED_TRACE(count);
    // Sheets from an earlier case would be counted again if the directory were not emptied.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(write_core_sheets(props, model, std::vector<Core_t>(count, core), {}, dir.string(), "m"));
    int found = 0;
    // The search is limited to position 0, which makes it a test for the prefix; the grid files
    // are passed over.
    for (const std::string& f : files()) found += f.rfind("m-lengths-", 0) == 0;
    EXPECT_EQ(found, sheets);
    for (int i = 0; i < sheets; i++) EXPECT_TRUE(fs::exists(dir / ("m-lengths-" + std::to_string(i) + ".eps"))) << i;
  }
}

TEST_F(CoreSheets, LargeGridIsTiledByTheStock) {
  const std::vector<Core_t> list = cores();
  // The untiled sheet is written first, because the stock size set below is derived from its
  // measurements.
  ASSERT_TRUE(write_core_sheets(props, model, list, {}, dir.string(), "whole"));
  // The grid's drawing size from the whole sheet's bounding box.
  const std::string whole = read_file(dir / "whole-grid-0.eps");
  double w = 0, h = 0;
  // In the format, four percent signs stand for the two that open the line in the file. Both sizes
  // must be read, hence the expected result of 2.
  ASSERT_EQ(std::sscanf(whole.c_str() + whole.find("%%BoundingBox:"), "%%%%BoundingBox: 0 0 %lf %lf", &w, &h), 2);
  const double uc = props->get_value_of<double>("unit_conversion");
  // The root of 29 is the diagonal of the box: 4 + 9 + 16 = 29. The mark size is capped by its
  // property.
  const double m = std::min(std::sqrt(29.0) / 6, props->get_value_of<double>("output_mark_dim"));
  const double margin = props->get_value_of<double>("page_margins") + m / 2;
  // Converts the page size back to model units and removes the margin on both sides, which leaves
  // the drawing itself.
  const double W = w / uc - 2 * margin, H = h / uc - 2 * margin;
  ASSERT_GT(W, 2.5);
  ASSERT_GT(H, 2.5);
  // The drawing is 2.5 stock widths by 1.7 stock heights, which round up to 3 and 2. Ratios well
  // away from whole numbers keep small rounding in the bounding box from changing the tile count.
  const double SW = W / 2.5, SH = H / 1.7;  // 3 columns, 2 rows
  props->set_prop<double>("stock_width", SW);
  props->set_prop<double>("stock_height", SH);
  ASSERT_TRUE(write_core_sheets(props, model, list, {}, dir.string(), "tiled"));
  std::set<std::string> tiles;
  // The untiled sheets and the length sheets are in the same directory, so only names with the
  // tiled grid's prefix are kept.
  for (const std::string& f : files())
    if (f.rfind("tiled-grid", 0) == 0) tiles.insert(f);
  std::set<std::string> want;
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 3; c++) want.insert("tiled-grid-r" + std::to_string(r) + "-c" + std::to_string(c) + ".eps");
  EXPECT_EQ(tiles, want);
  // Registration crosses on every tile.
  EXPECT_GT(count_of(read_file(dir / "tiled-grid-r0-c0.eps"), "0.000000 255.000000 255.000000 setrgbcolor"), 0u);
}

TEST_F(CoreSheets, OpenModelWritesNoSheetAndSaysWhy) {
  // The cores are computed while the mesh is still closed, so the failure below comes from writing
  // the sheets.
  const std::vector<Core_t> list = cores();
  // OpenMesh marks deleted elements in their status, so the status properties must exist before a
  // face is deleted. Garbage collection then removes the marked face, leaving a triangular hole.
  model->request_face_status();
  model->request_edge_status();
  model->request_vertex_status();
  model->delete_face(OpenMesh::FaceHandle(3), false);
  model->garbage_collection();
  collecting_sink sink;
  {
    // The block ends the redirection before the collected text is read.
    scoped_console_sink messages(sink);
    EXPECT_FALSE(write_core_sheets(props, model, list, {}, dir.string(), "m"));
  }
  EXPECT_TRUE(files().empty());
  const std::string said = sink.text();
  // Both lines are searched for as one string, so the cause must come directly before the
  // consequence; other output around them is allowed.
  EXPECT_NE(said.find("cannot compute outline of non-closed mesh\nprojected outline output failed.\n"),
            std::string::npos)
      << said;
}

TEST_F(CoreSheets, PlanePositionInTheDefaultFrame) {
  // Normal z, up y: a model point (x, y, z) lies at (y, -x).
  Core_t core(abb_tree_t<3, 2>(), segment_t<3>(Vec3(1, 2, -1), Vec3(1, 2, 5)), false);
  // The first coordinate runs along the up vector y, the second along cross(normal, up) = z × y =
  // -x. The core at x = 1, y = 2 therefore lies at (2, -1).
  const Vec2 at = core.plane_pos(plane_t(Vec3(0, 0, 3), Vec3(0, 0, 1)), Vec3(0, 1, 0));
  EXPECT_NEAR(at.x, 2, 1e-12);
  EXPECT_NEAR(at.y, -1, 1e-12);
}

}  // namespace
