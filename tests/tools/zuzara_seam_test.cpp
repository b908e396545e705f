// The host through the technique seam alone: a build of it that lists two
// techniques defined in a test (tests/support/test-techniques.cpp) runs them,
// helps with them and writes their files by what they declare; the help
// pages; and the model and name checks made before any work.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/technique.h"
#include "support/host-run.h"

namespace {

using namespace host_run;

// The facets of a closed unit cube at (x, y, 0), outward.
std::string cube_facets(int x, int y) {
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  auto corner = [&](int i) {
    return "vertex " + std::to_string(x + (i & 1)) + " " + std::to_string(y + ((i >> 1) & 1)) + " " +
           std::to_string((i >> 2) & 1) + "\n";
  };
  std::string text;
  for (const auto& q : quads)
    for (int t = 0; t < 2; t++)
      text += "facet normal 0 0 0\nouter loop\n" + corner(q[0]) + corner(q[t + 1]) + corner(q[t + 2]) +
              "endloop\nendfacet\n";
  return text;
}

std::string cube_stl() { return "solid cube\n" + cube_facets(0, 0) + "endsolid cube\n"; }

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

size_t count_lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// The text with every run of blanks and line breaks as one blank: help
// lines are wrapped.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

// Techniques the library does not know run end to end through the host's
// dispatch: listed with their summaries, helped with their own text, files
// and table, their settings checked, their files written by the road they
// declare (the host's plan road, or their own driver).
TEST_F(HostTest, ATechniqueDefinedOutsideTheLibraryRunsThroughTheHost) {
  write("cube.stl", cube_stl());
  const Outcome all = zuzara(dir, {"--help"}, ZUZARA_TEST_HOST);
  ASSERT_EQ(all.code, 0);
  EXPECT_NE(all.out.find("\n  boxes     the three faces of the model's box, nested onto sheets\n"), std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("\n  tally     the model's triangles and vertices counted"), std::string::npos);

  const Outcome help = zuzara(dir, {"boxes", "--help"}, ZUZARA_TEST_HOST);
  ASSERT_EQ(help.code, 0);
  for (const char* words : {"zuzara boxes: the three faces", "Cuts one face of the model's bounding box",
                            "  <model>-boxes-<n>.<format>\n      the box faces X, Y and Z",
                            "  -box_margin <double>  default 0 in; at least 0", "Host properties (every technique):",
                            "  -output_dir <string>", "  7  the plans were written"})
    EXPECT_NE(help.out.find(words), std::string::npos) << words;

  const Outcome boxes = zuzara(dir, {"boxes", "cube.stl", "-box_margin", "0.5", "-format", "eps"}, ZUZARA_TEST_HOST);
  ASSERT_EQ(boxes.code, 0) << boxes.out << boxes.err;
  EXPECT_NE(boxes.out.find("parts: 3\nsheets: 1\nbox faces: 3\n"), std::string::npos) << boxes.out;
  EXPECT_NE(boxes.err.find("stage: measuring\n"), std::string::npos) << boxes.err;
  ASSERT_EQ(files_in(dir / "zuzara-plans"), std::vector<std::string>{"cube-boxes-0.eps"});
  EXPECT_NE(slurp(dir / "zuzara-plans" / "cube-boxes-0.eps").find("showpage"), std::string::npos);

  const Outcome bad = zuzara(dir, {"boxes", "cube.stl", "-box_margin", "-1"}, ZUZARA_TEST_HOST);
  EXPECT_EQ(bad.code, 2) << bad.out << bad.err;
  EXPECT_NE(bad.err.find("box_margin"), std::string::npos) << bad.err;

  const Outcome tally = zuzara(dir, {"tally", "cube.stl", "-output_dir", "counts"}, ZUZARA_TEST_HOST);
  ASSERT_EQ(tally.code, 0) << tally.out << tally.err;
  ASSERT_EQ(files_in(dir / "counts"), std::vector<std::string>{"cube-tally.txt"});
  EXPECT_EQ(slurp(dir / "counts" / "cube-tally.txt"), "triangles: 12\nvertices: 8\n");
  EXPECT_NE(tally.out.find("written: "), std::string::npos) << tally.out;

  // The host built without them does not know them.
  EXPECT_EQ(zuzara(dir, {"boxes", "cube.stl"}).code, 2);
}

// zuzara --help is one page: every technique with its line, the host's
// settings and every exit code; each technique's own help holds its text,
// its files and its table.
TEST_F(HostTest, HelpIsOnePageAndEachTechniqueHasItsOwn) {
  const Outcome all = zuzara(dir, {"--help"});
  ASSERT_EQ(all.code, 0);
  EXPECT_LE(count_lines(all.out), 70u) << all.out;
  for (const plyvex::technique* t : plyvex::techniques()) {
    SCOPED_TRACE(t->name());
    EXPECT_NE(all.out.find("\n  " + std::string(t->name()) + " "), std::string::npos);
    EXPECT_NE(squeezed(all.out).find(t->summary()), std::string::npos);
    const Outcome own = zuzara(dir, {t->name(), "--help"});
    ASSERT_EQ(own.code, 0);
    plyvex::prop_manager table;
    plyvex::install_host_properties(table);
    t->install(table);
    const std::string text = t->help(table);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(own.out.find(text), std::string::npos);
    for (const plyvex::output_file& f : t->files()) EXPECT_NE(own.out.find("  " + f.name + "\n"), std::string::npos);
    for (const auto& [name, p] : table.props) EXPECT_NE(own.out.find("  -" + name + " <"), std::string::npos) << name;
  }
  // The tables are not on the page.
  EXPECT_EQ(all.out.find("Mesh repair:"), std::string::npos);
  EXPECT_EQ(all.out.find("  -slice_depth <"), std::string::npos);
  for (int code = 0; code <= 7; code++)
    EXPECT_NE(all.out.find("\n  " + std::to_string(code) + "  "), std::string::npos) << code;
  EXPECT_NE(all.out.find("  -output_dir <string>"), std::string::npos);
}

// A model that is no regular file is named for what it is, and read from
// never: a pipe no one writes to would block, /dev/zero would feed the
// reader without end. An output name with a folder in it, or otherwise
// unusable, is refused before the model is read. Nothing is written.
TEST_F(HostTest, ModelsThatAreNoFilesAndUnusableNamesAreRefusedBeforeAnyWork) {
  write("cube.stl", cube_stl());
  ASSERT_EQ(::mkfifo((dir / "pipe.stl").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"named pipe", {"slice", "pipe.stl"}, 3, "pipe.stl is a named pipe (FIFO), not a model file"},
      {"device", {"slice", "/dev/zero"}, 3, "/dev/zero is a device, not a model file"},
      {"device, driver technique", {"plates", "/dev/null"}, 3, "/dev/null is a device, not a model file"},
      {"missing file", {"slice", "nowhere.stl"}, 3, "no such file: nowhere.stl"},
      {"filename with a folder", {"slice", "cube.stl", "-filename", "a/b"}, 2,
       "-filename \"a/b\" cannot name the plan files: it must be a name without folders ('/')"},
      {"filename with a folder, driver technique", {"lattice", "cube.stl", "-filename", "plans/cube"}, 2,
       "without folders"},
      {"filename with a control character", {"slice", "cube.stl", "-filename", "a\nb"}, 2,
       "a name without control characters"},
      {"filename too long", {"slice", "cube.stl", "-filename", std::string(300, 'x')}, 2, "at most 200 bytes long"},
      // A missing model is not looked for when the name is refused.
      {"filename checked before the model", {"slice", "nowhere.stl", "-filename", "a/b"}, 2, "without folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = zuzara(dir, c.args);
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir / "zuzara-plans"));
    EXPECT_FALSE(fs::exists(dir / "a"));
  }
}

// Two cubes that share one edge: not two-manifold. The edge frame refuses
// the model (its read splits the shared edge into coincident vertices) as a
// model fault, names the defects and the repair that mends it; the repaired
// model runs.
TEST_F(HostTest, AModelRefusedAsBrokenSuggestsTheRepair) {
  write("pair.stl", "solid pair\n" + cube_facets(0, 0) + cube_facets(1, 1) + "endsolid pair\n");
  const Outcome refused = zuzara(dir, {"edges", "pair.stl", "-format", "eps"});
  EXPECT_EQ(refused.code, 3) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("coincide"), std::string::npos) << refused.out;
  EXPECT_NE(refused.err.find("zuzara repair pair.stl -output FIXED.stl"), std::string::npos) << refused.err;
  EXPECT_TRUE(files_in(dir / "zuzara-plans").empty());
  const Outcome repaired = zuzara(dir, {"repair", "pair.stl", "-output", "fixed.stl"});
  ASSERT_EQ(repaired.code, 0) << repaired.out << repaired.err;
  const Outcome runs = zuzara(dir, {"edges", "fixed.stl", "-format", "eps"});
  EXPECT_EQ(runs.code, 0) << runs.out << runs.err;
}

}  // namespace
