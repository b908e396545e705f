/*
 * Runs the panelling pass on spheres, boxes and hand-made triangles, then checks the tours, page
 * layouts, sheet files, console text and exit statuses it leaves behind. A typical test builds a
 * property table with host_props, overrides some entries, constructs a paneler on that table and
 * calls panel with a page budget and a mesh. Results are read back from m_tour_set, from the last
 * entry of m_layouts and from the scratch directory. The table is held by shared pointer, so a
 * test can also see what a paneler writes into it, as the avoid_edges check does.
 */
#include "fab/geom/paneler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "fab/base/props.h"
#include "fab/geom/polygon.h"
#include "support/files.h"
#include "support/layout_check.h"
#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

vorn::Ptr<vorn::TriMesh> sphere(int levels, double r) { return plyvex_test::sphere_mesh(levels, r); }

// A table as the console host makes it.
boost::shared_ptr<prop_manager> host_props(const std::string& dir, const char* skip = "") {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  panel_joinery::install_properties(*props);
  paneler::install_properties(*props);
  // Leaves out the one property whose name equals skip, which lets MissingHostPropertyIsNamed
  // build a table with a single hole in it. With the default empty skip nothing is left out.
  auto add = [&](const char* name, auto value) {
    if (std::string(name) != skip) props->add_prop(name, value, true);
  };
  // Sheet names come from this path without its directory and extension: "models/ball.stl" leads
  // to "ball-panels-0.eps".
  add("filename", std::string("models/ball.stl"));
  add("program_name", std::string("zuzara"));
  add("is_console", false);
  add("unit_conversion", 72.0);
  add("kerf", 0.01);
  add("stock_depth", 0.02);
  // These two entries already exist once the install calls above have run, so they are set and not
  // added. The fixed seed replaces the default of -1.
  props->set_prop<std::string>("output_dir", dir);
  props->set_prop<int>("seed", 1);
  return props;
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> out;
  // Iterating over a directory that does not exist would throw, so a run that never made its
  // output directory counts as having no files.
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

struct Paneler : plyvex_test::with_scratch_dir<::testing::Test> {};

// Follows one closed mesh through the whole pass: tours that do not overlap themselves, one placed
// part for each tour, a sound layout, and one file for each page.
TEST_F(Paneler, WritesThePanelSheetsOfAClosedMesh) {
  auto props = host_props(dir);
  paneler p(props);
  auto mesh = sphere(2, 2.0);
  p.panel(true, 0, mesh);
  ASSERT_TRUE(p.m_tour_set);
  ASSERT_FALSE(p.m_layouts.empty());
  EXPECT_TRUE(p.m_errors.empty());
  // Every tour lies flat without overlapping itself.
  for (const panel_p& t : p.m_tour_set->tours) EXPECT_FALSE(t->is_intersect_self());
  // Parts never overlap or leave the sheet.
  std::vector<part_p> parts;
  // A layout is a list of pages and a page is a list of placements. Flattening both gives the part
  // list that check_layout compares with the pages.
  for (const auto& page : p.m_layouts.back())
    for (const LayoutInfo& placed : page) parts.push_back(placed.part);
  EXPECT_EQ(parts.size(), p.m_tour_set->tours.size());
  auto report = plyvex_test::check_layout(p.m_layouts.back(), parts, {}, Vec2(48, 24), 1e-6, 1e-6);
  EXPECT_TRUE(report.sound()) << report.summary();
  // One EPS sheet per page, named after the input.
  auto files = files_in(dir);
  // Equal counts plus a distinct name found for each index prove that the directory holds exactly
  // these sheets. An extra or misnumbered file would break one of the two checks.
  ASSERT_EQ(files.size(), p.m_layouts.back().size());
  for (size_t i = 0; i < files.size(); i++) {
    std::string name = "ball-panels-" + std::to_string(i) + ".eps";
    ASSERT_TRUE(files.count(name)) << name;
    // Searching backwards from position 0 can match at position 0 alone, so this tests that the
    // file starts with the PostScript header.
    EXPECT_EQ(plyvex_test::slurp(path(name)).rfind("%!PS-Adobe", 0), 0u);
  }
  EXPECT_FALSE(props->is_changed);
}

// The layer of every LINE entity of a DXF text, counted.
std::map<std::string, size_t> dxf_line_layers(const std::string& text) {
  std::map<std::string, size_t> layers;
  // In DXF a group code stands on the line before its value: code 0 starts an entity and code 8
  // names its layer. For "0\nLINE\n8\nfold-line\n" the match ends just before "fold-line", and the
  // text up to the next newline becomes the key.
  const std::string entity = "0\nLINE\n8\n";
  for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
    const size_t from = at + entity.size();
    layers[text.substr(from, text.find('\n', from) - from)]++;
  }
  return layers;
}

TEST_F(Paneler, DxfSheetsKeepFoldLinesOnTheirOwnLayer) {
  auto props = host_props(dir);
  props->set_prop<std::string>("format", "dxf");
  paneler p(props);
  // A closed box guarantees tours with real folds, because a panel of several faces has to bend at
  // the cube's edges.
  p.panel(true, 0, vorn::new_<vorn::TriMesh>(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2))));
  ASSERT_FALSE(p.m_layouts.empty());
  auto files = files_in(dir);
  ASSERT_EQ(files.size(), p.m_layouts.back().size());
  size_t folds = 0, cuts = 0;
  for (size_t i = 0; i < files.size(); i++) {
    const std::string name = "ball-panels-" + std::to_string(i) + ".dxf";
    ASSERT_TRUE(files.count(name)) << name;
    const std::string text = plyvex_test::slurp(path(name));
    // The closing text is 15 characters long: 2 + 7 for the ENDSEC pair and 2 + 4 for the EOF
    // pair. A file cut off before its end fails here.
    EXPECT_EQ(text.substr(text.size() - 15), "0\nENDSEC\n0\nEOF\n");
    auto layers = dxf_line_layers(text);
    // Indexing the map yields 0 for a layer the sheet lacks, so a page without folds adds nothing.
    // The totals are judged over all the pages together.
    folds += layers["fold-line"];
    cuts += layers["boundary"];
  }
  // A cube's panels fold along cube edges: dashes on the fold layer; the
  // outlines on the cut layer.
  EXPECT_GT(folds, 0u);
  EXPECT_GT(cuts, 0u);
}

TEST_F(Paneler, SeparateLabelSheets) {
  auto props = host_props(dir);
  props->set_prop<bool>("is_separate_labels", true);
  paneler p(props);
  p.panel(true, 0, sphere(1, 1.0));
  auto files = files_in(dir);
  EXPECT_TRUE(files.count("ball-labels-0.eps"));
  EXPECT_TRUE(files.count("ball-panels-0.eps"));
  // Each page gives two files, one with labels and one with panels, hence twice the page count.
  EXPECT_EQ(files.size(), 2 * p.m_layouts.back().size());
}

TEST_F(Paneler, ConsoleStatusesComeBack) {
  struct status_case {
    const char* name;
    int status;
    std::function<void(prop_manager&, const std::string&)> setup;
  };
  // An ordinary file stands where a directory would be needed, so making "<blocker>/out" fails
  // whatever the user's permissions are.
  const std::string blocker = file("not-a-directory", "x");
  const status_case cases[] = {
      // Every choice of the installed kind list is built: a caller that
      // installs the name as plain text can still ask for one that is not.
      {"joinery kind not available", 2,
       [](prop_manager& props, const std::string&) {
         // Setting a value outside a property's choice list leaves the old value in place, as
         // PanelerTable shows with "svg". Erasing the entry and adding it as plain text lets
         // "woven" reach the code that builds the joinery.
         props.props.erase("joinery");
         props.add_prop<std::string>("joinery", std::string("woven"), true);
       }},
      {"output directory cannot be made", 3,
       [&](prop_manager& props, const std::string&) { props.set_prop<std::string>("output_dir", blocker + "/out"); }},
  };
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto props = host_props(dir);
    c.setup(*props, dir);
    props->set_prop<bool>("is_console", true);
    paneler p(props);
    try {
      p.panel(true, 0, sphere(1, 1.0));
      ADD_FAILURE() << "no status";
    } catch (const paneler_exit_t& e) {
      EXPECT_EQ(e.status, c.status) << e.what();
    }
    // Without the console flag the run reports and goes on (or refuses).
    props->set_prop<bool>("is_console", false);
    paneler quiet(props);
    // Without a joinery kind the run cannot go on, so status 2 turns into an exception. An output
    // directory that cannot be made costs only the files, so that run finishes normally.
    if (c.status == 2) {
      EXPECT_THROW(quiet.panel(true, 0, sphere(1, 1.0)), std::invalid_argument);
    } else {
      EXPECT_NO_THROW(quiet.panel(true, 0, sphere(1, 1.0)));
    }
  }
  EXPECT_EQ(plyvex_test::slurp(blocker), "x");  // the blocking file is left alone
}

TEST_F(Paneler, SymmetryFailureStatus) {
  // A sliver on the kept side of the plane x = 0, all three corners within
  // the mirror's tolerance of it, beside an ordinary triangle.
  vorn::TriMesh m;
  // The corners lie at x = 0, 0 and -1e-6. That offset is larger than the epsilon of 0 set below,
  // yet the expected message shows that the mirroring still counts the whole triangle as lying on
  // the plane.
  m.add_face(m.add_vertex(Vec3(0, 0, 0)), m.add_vertex(Vec3(0, 1, 0)), m.add_vertex(Vec3(-1e-6, 0.5, 1)));
  m.add_face(m.add_vertex(Vec3(-1, 0, 0)), m.add_vertex(Vec3(-1, 1, 0)), m.add_vertex(Vec3(-1, 0, 1)));
  for (bool console : {true, false}) {
    SCOPED_TRACE(console);
    auto props = host_props(dir);
    props->set_prop<bool>("symmetric", true);
    props->set_prop<double>("symmetry_epsilon", 0.0);
    props->set_prop<bool>("is_console", console);
    props->set_prop<std::string>("format", "none");
    paneler p(props);
    testing::internal::CaptureStdout();
    // Stays 0 unless paneler_exit_t is caught, so 0 stands for a run that returned normally.
    int status = 0;
    try {
      p.panel(false, 0, plyvex_test::counted(m));
    } catch (const paneler_exit_t& e) {
      status = e.status;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("symmetry error: mesh_t mirror: a triangle lies entirely on the symmetry plane\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(status, console ? 1 : 0);
    // Without the console the run carries on with the half's panels.
    if (!console) {
      EXPECT_TRUE(p.m_tour_set && !p.m_layouts.empty());
    }
  }
}

// Both entry points, panel and the scale search, must refuse an empty filename, and neither may
// leave a file behind.
TEST_F(Paneler, EmptyFilenameIsRefused) {
  auto props = host_props(dir);
  props->set_prop<std::string>("filename", "");
  paneler p(props);
  EXPECT_THROW(p.panel(false, 0, sphere(1, 1.0)), std::invalid_argument);
  try {
    p.largest_scale_fitting_on_pages(sphere(1, 1.0), *props, 1);
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\"filename\" is empty"), std::string::npos);
  }
  EXPECT_TRUE(files_in(dir).empty());
}

TEST(PanelerTable, OwnDefaultsAndTheHostSizes) {
  prop_manager props;
  // The host's properties and the joinery's are not installed here, so the values below come from
  // the paneler's own table.
  paneler::install_properties(props);
  EXPECT_EQ(props.get_value_of<std::string>("joinery"), "seam");
  EXPECT_EQ(props.get_value_of<int>("seed"), -1);
  EXPECT_TRUE(props.get_value_of<bool>("limit_size"));
  EXPECT_FALSE(props.get_value_of<bool>("allow_touch_self"));
  EXPECT_FALSE(props.has_prop("collect_coplanar_tris"));
  EXPECT_EQ(props.get_value_of<double>("stock_width"), 48.0);
  EXPECT_EQ(props.get_value_of<double>("page_height"), -1.0);
  EXPECT_EQ(props.get_value_of<std::string>("format"), "eps");
  EXPECT_EQ(props.get_prop<double>("page_width")->help,
            "width of one \"page\", which may be smaller than stock-width to divide stock into multiple pages");
  props.set_prop<std::string>("format", "svg");  // not a choice
  EXPECT_EQ(props.get_value_of<std::string>("format"), "eps");
}

TEST_F(Paneler, MissingHostPropertyIsNamed) {
  for (const char* name : {"is_console", "unit_conversion", "filename", "stock_depth"}) {
    SCOPED_TRACE(name);
    try {
      paneler p(host_props(dir, name));
      ADD_FAILURE() << "built without " << name;
    } catch (const std::invalid_argument& e) {
      // The quotes are part of the search, so the message has to name the property itself and not
      // a longer name that contains it.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + name + "\""), std::string::npos) << e.what();
    }
  }
}

TEST_F(Paneler, PageBudgetAndScaleSearch) {
  auto props = host_props(dir);
  props->set_prop<double>("stock_width", 12.0);
  props->set_prop<double>("stock_height", 12.0);
  props->set_prop<double>("scale_search_tolerance", 0.02);
  props->set_prop<std::string>("format", "none");
  paneler p(props);
  vorn::Ptr<vorn::TriMesh> cube = vorn::new_<vorn::TriMesh>(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  // A model far too large for one page breaks the budget, caught as the
  // slicer's error too.
  vorn::Ref<vorn::TriMesh> big = cube->copy();
  // Scaling works in place, so a copy is scaled and the unit cube stays as it is for the search
  // below. At 20 units a side, one face is already wider than the 12 x 12 stock.
  big->scale(20.0);
  EXPECT_THROW(p.panel(false, 1, big), slicer::too_many_pages_t);

  const double s = p.largest_scale_fitting_on_pages(cube, *props, 1);
  ASSERT_GT(s, 0);
  // Tells whether the cube at a given scale stays within one page. Each call scales a fresh copy,
  // since scaling the same mesh twice would multiply the factors. Other exceptions are not caught
  // and fail the test.
  auto at = [&](double scale) {
    vorn::Ref<vorn::TriMesh> copy = cube->copy();
    copy->scale(scale);
    try {
      p.panel(false, 1, copy);
      return true;
    } catch (const too_many_pages_t&) {
      return false;
    }
  };
  EXPECT_TRUE(at(s));
  // The step of 5 percent is wider than the search tolerance of 0.02, so a correct result cannot
  // fail merely by stopping a little below the true limit.
  EXPECT_FALSE(at(s * 1.05));
}

TEST_F(Paneler, MergeMessage) {
  auto props = host_props(dir);
  props->set_prop<std::string>("format", "none");
  paneler p(props);
  testing::internal::CaptureStdout();
  p.panel(false, 0, vorn::new_<vorn::TriMesh>(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1))));
  std::string out = testing::internal::GetCapturedStdout();
  const int n = int(p.m_tour_set->tours.size());
  // The newline belongs to the searched text. Without it "1 panel" would also match inside a
  // wrongly plural "1 panels".
  EXPECT_NE(out.find("Merged down to " + std::to_string(n) + (n == 1 ? " panel\n" : " panels\n")), std::string::npos)
      << out;
  EXPECT_NE(out.find("layout coverage fractions = ["), std::string::npos) << out;
}

TEST_F(Paneler, MeshWarningUntilTheLoadedFileHasRun) {
  auto props = host_props(dir);
  props->set_prop<std::string>("format", "none");
  paneler p(props);
  auto mesh = sphere(1, 1.0);
  p.handle_mesh_load(mesh);
  // Both passes use the same paneler with a null mesh and fall back on the loaded one. The first
  // prints the error text yet still produces tours, and the second is silent.
  for (bool warned : {true, false}) {
    SCOPED_TRACE(warned);
    testing::internal::CaptureStdout();
    p.panel(false, 0, vorn::Ptr<vorn::TriMesh>());  // the loaded mesh
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("ERROR: Mesh required!\n") != std::string::npos, warned) << out;
    EXPECT_TRUE(p.m_tour_set);
  }
  // A new mesh drops the tour set and the edges to avoid.
  props->set_prop<std::vector<int>>("avoid_edges", {1, 2});
  // Loading the very same mesh again still counts as a new mesh: the tours are dropped and the
  // list {1, 2} in the shared table is emptied.
  p.handle_mesh_load(mesh);
  EXPECT_FALSE(p.m_tour_set);
  EXPECT_TRUE(props->get_value_of<std::vector<int>>("avoid_edges").empty());
  // No mesh at all: refused.
  paneler none(props);
  EXPECT_THROW(none.panel(false, 0, vorn::Ptr<vorn::TriMesh>()), std::invalid_argument);
}

}  // namespace
}  // namespace plyvex
