// The technique seam: cancel, threads, repeat runs, messages and the
// property table of every technique.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/technique.h"
#include "support/meshes.h"
#include "vorn/format.h"

namespace {

using namespace plyvex;
using vorn::Vec3;

// A sphere and a box beside it: parts of several shapes on more than one sheet.
vorn::TriMesh model() {
  vorn::TriMesh mesh = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(3, 2, 1.2));
  plyvex_test::add_sphere(mesh, 2, Vec3(6, 1, 1), 1.5);
  return mesh;
}

struct seam_fixture {
  prop_manager props;
  const technique& slicer = *find_technique("slice");
  seam_fixture() {
    install_host_properties(props);
    slicer.install(props);
    props.set_prop<double>("stock_width", 6.0);
    props.set_prop<double>("stock_height", 4.0);
    props.set_prop<double>("slice_depth", 0.4);
  }
};

// Every placement of every sheet as text: part, position, turn and outline.
std::string sheets_text(const technique_result& r) {
  std::string text;
  if (r.layouts.empty()) return text;
  for (size_t page = 0; page < r.layouts.back().size(); page++)
    for (const LayoutInfo& info : r.layouts.back()[page]) {
      text += vorn::format_helper("%zu %s %.9g %.9g %.9g |", page, info.part->name.c_str(), info.position.x,
                                  info.position.y, info.angle);
      for (const auto& poly : info.part->polygons)
        for (const auto& p : poly) text += vorn::format_helper(" %.9g,%.9g", p.x, p.y);
      text += "\n";
    }
  return text;
}

technique_result quiet_run(const technique& t, const vorn::TriMesh& mesh, const prop_manager& props) {
  collecting_sink sink;
  run_context context;
  context.sink = &sink;
  return t.run(mesh, props, context);
}

TEST(Seam, CancelFromProgressStopsBetweenStagesAndWritesNothing) {
  seam_fixture f;
  const boost::filesystem::path dir = boost::filesystem::temp_directory_path() /
                                      boost::filesystem::unique_path("seam-cancel-%%%%%%");
  f.props.set_prop<std::string>("output_dir", dir.string());
  const vorn::TriMesh mesh = model();
  for (const char* stop_at : {"slicing", "processing", "laying out"}) {
    SCOPED_TRACE(stop_at);
    collecting_sink sink;
    run_context context;
    context.sink = &sink;
    std::vector<std::string> seen;
    context.progress = [&](const std::string& stage, double) {
      if (seen.empty() || seen.back() != stage) seen.push_back(stage);
      if (stage == stop_at) context.cancel = true;
    };
    try {
      f.slicer.run(mesh, f.props, context);
      FAIL() << "the run was not cancelled";
    } catch (const cancelled_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("cancelled during ") + stop_at);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), stop_at);  // no later stage started
    EXPECT_FALSE(boost::filesystem::exists(dir));
  }
}

TEST(Seam, WorkerThreadAndRepeatedRunsGiveTheSameSheets) {
  for (const char* algorithm : {"simple", "advanced"}) {
    SCOPED_TRACE(algorithm);
    seam_fixture f;
    f.props.set_prop<std::string>("layout_algorithm", algorithm);
    const vorn::TriMesh mesh = model();
    const technique_result first = quiet_run(f.slicer, mesh, f.props);
    ASSERT_TRUE(first.ok);
    const std::string expected = sheets_text(first);
    ASSERT_FALSE(expected.empty());
    EXPECT_GT(first.parts.size(), 3u);
    EXPECT_EQ(sheets_text(quiet_run(f.slicer, mesh, f.props)), expected);
    technique_result threaded;
    std::thread worker([&] { threaded = quiet_run(f.slicer, mesh, f.props); });
    worker.join();
    EXPECT_EQ(sheets_text(threaded), expected);
  }
}

TEST(Seam, RunMessagesReachTheSinkAndNotTheStandardStreams) {
  seam_fixture f;
  const vorn::TriMesh mesh = model();
  collecting_sink sink;
  run_context context;
  context.sink = &sink;
  std::vector<std::pair<std::string, double>> progress;
  context.progress = [&](const std::string& stage, double fraction) { progress.emplace_back(stage, fraction); };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const technique_result r = f.slicer.run(mesh, f.props, context);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_NE(sink.text().find("slices = "), std::string::npos) << sink.text();
  EXPECT_NE(sink.text().find("FILTERED OUT"), std::string::npos) << sink.text();
  // Each stage starts at 0; the slicing planes move the slicing stage on.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), std::make_pair(std::string("slicing"), 0.0));
  bool advanced = false;
  for (const auto& [stage, fraction] : progress) {
    EXPECT_GE(fraction, 0.0);
    EXPECT_LE(fraction, 1.0);
    advanced = advanced || (stage == "slicing" && fraction > 0);
  }
  EXPECT_TRUE(advanced);
}

TEST(Seam, EveryTechniqueChecksItsPropertiesOnRun) {
  for (const technique* t : techniques()) {
    SCOPED_TRACE(t->name());
    prop_manager bare;
    t->install(bare);  // without the host properties
    const vorn::TriMesh mesh = model();
    run_context context;
    EXPECT_THROW(t->run(mesh, bare, context), property_error);
    prop_manager full;
    install_host_properties(full);
    t->install(full);
    EXPECT_NO_THROW(t->check(full));
  }
}

// Several techniques install sheet and stock sizes with defaults of their own
// (the puzzle's stock_depth is 1, the edge joinery's page_width 8.5): the
// host's defaults hold for every technique whichever is installed first, and
// a value set before the host installs is kept. Before, installing a
// technique first left its default in force.
TEST(Seam, HostDefaultsHoldWhateverTheInstallOrder) {
  const char* shared[] = {"page_width", "page_height", "stock_width", "stock_height", "stock_depth", "part_offset"};
  prop_manager host;
  install_host_properties(host);
  for (const technique* t : techniques()) {
    SCOPED_TRACE(t->name());
    collecting_sink notes;  // the installers' notes on names already there
    scoped_console_sink messages(notes);
    prop_manager host_first, technique_first, set_first;
    install_host_properties(host_first);
    t->install(host_first);
    t->install(technique_first);
    install_host_properties(technique_first);
    t->install(set_first);
    const bool installs_stock = set_first.has_prop("stock_width");
    if (installs_stock) set_first.set_prop<double>("stock_width", 7.25);
    install_host_properties(set_first);
    for (const char* name : shared) {
      SCOPED_TRACE(name);
      const double expected = host.get_value_of<double>(name);
      for (prop_manager* props : {&host_first, &technique_first}) {
        EXPECT_EQ(props->get_value_of<double>(name), expected);
        EXPECT_EQ(props->get_prop<double>(name)->default_value, expected);
      }
    }
    if (installs_stock) {
      EXPECT_EQ(set_first.get_value_of<double>("stock_width"), 7.25);
    }
  }
}

// Every property name the units behind the seam and the host read by name is
// installed, with the type it is read as, by the host installer and the
// techniques, and is in a technique's table. A technique brought behind the
// seam adds its units' names here.
TEST(Seam, EveryPropertyTheCodeReadsIsInstalled) {
  const boost::filesystem::path root = boost::filesystem::path(PLYVEX_TEST_DATA).parent_path().parent_path();
  std::set<std::pair<std::string, std::string>> reads;  // (name, type as written)
  const std::vector<std::string> units = {"fab/geom/zuzara", "fab/geom/layout", "fab/geom/box2d",
                                          "fab/geom/page",   "fab/geom/print",  "fab/geom/slice",
                                          "fab/geom/technique", "tools/zuzara", "fab/geom/repair-technique",
                                          "fab/geom/paneler", "fab/geom/panel-stages", "fab/geom/panel-joinery",
                                          "fab/geom/panels-technique", "fab/geom/driver-output", "fab/geom/tetris",
                                          "fab/geom/crystal", "fab/geom/lattice-technique",
                                          "fab/geom/strands",
                                          "fab/geom/edge-mesh", "fab/geom/edge-joinery", "fab/geom/board-solids",
                                          "fab/geom/edges-technique",
                                          "fab/geom/edge-joinery-miter", "fab/geom/edge-joinery-spider", "fab/geom/edge-joinery-ball",
                                          "fab/geom/edge-joinery-crimpa", "fab/geom/edge-joinery-reports",
                                          "fab/geom/edge-joinery-octopus",
                                          "fab/geom/cores", "fab/geom/core-sheets",
                                          "fab/geom/plate-joinery", "fab/geom/plates-technique",
                                          "fab/geom/panel-joinery-gender", "fab/geom/panel-joinery-tabs",
                                          "fab/geom/panel-joinery-tongue", "fab/geom/panel-joinery-kinds"};
  auto behind_the_seam = [&](const boost::filesystem::path& p) {
    const std::string relative = p.lexically_relative(root).string();  // no file system access: the working folder may be gone
    for (const std::string& u : units)
      if (relative.rfind(u, 0) == 0) return true;
    return false;
  };
  for (const char* area : {"fab/geom", "tools"})
    for (const auto& entry : boost::filesystem::directory_iterator(root / area)) {
      if (entry.path().extension() != ".cpp" || !behind_the_seam(entry.path())) continue;
      std::ifstream in(entry.path().string());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      // get_value_of<TYPE>("NAME")
      const std::string call = "get_value_of<";
      for (size_t at = s.find(call); at != std::string::npos; at = s.find(call, at + 1)) {
        const size_t type_at = at + call.size(), open = s.find(">(\"", type_at);
        if (open == std::string::npos) break;
        const size_t close = s.find('"', open + 3);
        const std::string type = s.substr(type_at, open - type_at), name = s.substr(open + 3, close - open - 3);
        const bool literal = type.find('(') == std::string::npos && !name.empty() &&
                             name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") == std::string::npos;
        if (literal) reads.insert({name, type});
      }
    }
  ASSERT_GT(reads.size(), 40u);
  prop_manager props;
  install_host_properties(props);
  for (const technique* t : techniques()) t->install(props);
  std::set<std::string> declared;
  for (const technique* t : techniques())
    for (const property_use& use : t->reads()) declared.insert(use.name);
  auto type_of = [](std::string written) {
    for (const std::string& prefix : std::vector<std::string>{"std::", "vorn::", " "})
      for (size_t at = written.find(prefix); at != std::string::npos; at = written.find(prefix))
        written.erase(at, prefix.size());
    return written;
  };
  for (const auto& [name, written] : reads) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(props.has_prop(name.c_str()));
    EXPECT_EQ(props.props.at(name)->type(), type_of(written));
    EXPECT_TRUE(declared.count(name)) << "read but missing from the technique's table";
  }
}

}  // namespace

namespace {

using namespace plyvex;

// What a technique says of itself is what the callers rely on: a help of
// whole lines within 100 columns, the files it writes, the properties its
// road and its page budget read, and a plan road that writes sheets.
TEST(Seam, EveryTechniqueDescribesItself) {
  for (const technique* t : techniques()) {
    SCOPED_TRACE(t->name());
    prop_manager table;
    install_host_properties(table);
    t->install(table);
    const std::string help = t->help(table);
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), '\n');
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
    EXPECT_FALSE(t->files().empty());
    auto installed = [&](const char* name, const std::type_info& type) {
      return table.has_prop(name) && table.get_type_of(name) == type;
    };
    if (t->fits_pages()) {
      EXPECT_TRUE(installed("pages", typeid(int)) && installed("fit_pages", typeid(bool)));
    }
    if (t->road() == output_road::model) {
      EXPECT_TRUE(installed("output", typeid(std::string)) && installed("overwrite", typeid(bool)));
    }
    if (t->road() == output_road::plans) {
      EXPECT_TRUE(t->writes_sheets());
    }
  }
}

// The biscuit pieces are nested by the technique, on sheets of their own
// beside the slices' (both callers used to lay them out themselves): every
// piece once, each set declared among the technique's files.
TEST(Seam, TheSlicerNestsItsBiscuitPiecesApart) {
  seam_fixture f;
  f.props.set_prop<bool>("biscuit", true);
  const technique_result r = quiet_run(f.slicer, model(), f.props);
  ASSERT_TRUE(r.ok);
  ASSERT_FALSE(r.pieces.empty());
  ASSERT_EQ(r.sheet_sets.size(), 2u);
  EXPECT_EQ(r.sheet_sets[0].suffix, "sheet");
  EXPECT_EQ(r.sheet_sets[0].sheets.size(), r.layouts.back().size());
  EXPECT_EQ(r.sheet_sets[1].suffix, "biscuits-sheet");
  std::multiset<const part_t*> placed;
  for (const auto& page : r.sheet_sets[1].sheets)
    for (const LayoutInfo& info : page) placed.insert(info.part.get());
  std::multiset<const part_t*> pieces;
  for (const part_p& p : r.pieces) pieces.insert(p.get());
  EXPECT_EQ(placed, pieces);
  for (const sheet_set& set : r.sheet_sets) {
    bool declared = false;
    for (const output_file& file : f.slicer.files()) declared |= file.name == "<model>-" + set.suffix + "-<n>.<format>";
    EXPECT_TRUE(declared) << set.suffix;
  }
}

}  // namespace
