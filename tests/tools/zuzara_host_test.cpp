// The zuzara program run as a user runs it: arguments, exit codes, files.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/stl.h"
#include "support/host-run.h"
#include "tools/sample-model.h"

namespace {

using namespace host_run;

// A closed cube with an edge of `side` inches as ASCII STL, outward facets.
std::string cube_stl(double side) {
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  auto corner = [&](int i) {
    std::ostringstream s;
    s << "vertex " << (i & 1 ? side : 0) << " " << (i & 2 ? side : 0) << " " << (i & 4 ? side : 0) << "\n";
    return s.str();
  };
  std::string text = "solid cube\n";
  for (const auto& q : quads)
    for (int t = 0; t < 2; t++) {
      int b = q[t + 1], c = q[t + 2];
      text += "facet normal 0 0 0\nouter loop\n" + corner(q[0]) + corner(b) + corner(c) + "endloop\nendfacet\n";
    }
  return text + "endsolid cube\n";
}

// A closed torus about the z axis as ASCII STL: tube radius r around a
// circle of radius R, nu steps around the axis by nv around the tube.
std::string torus_stl(double R, double r, int nu, int nv) {
  const double pi = 3.14159265358979323846;
  auto vertex = [&](int i, int j) {
    double u = 2 * pi * i / nu, v = 2 * pi * j / nv, w = R + r * std::cos(v);
    std::ostringstream s;
    s.precision(12);
    s << "vertex " << w * std::cos(u) << " " << w * std::sin(u) << " " << r * std::sin(v) << "\n";
    return s.str();
  };
  std::string text = "solid torus\n";
  auto facet = [&](const std::string& a, const std::string& b, const std::string& c) {
    text += "facet normal 0 0 0\nouter loop\n" + a + b + c + "endloop\nendfacet\n";
  };
  for (int i = 0; i < nu; i++)
    for (int j = 0; j < nv; j++) {
      facet(vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1));
      facet(vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1));
    }
  return text + "endsolid torus\n";
}

// Slicing the cube with the given words.
std::vector<std::string> cube_args(std::vector<std::string> more) {
  std::vector<std::string> args = {"slice", "cube.stl"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const char* const slicer_properties[] = {
    "is_check_thinness", "is_waffle", "is_outline", "is_label_parts", "split_large_parts", "min_point_spacing",
    "biscuit_gap_size", "filter_area", "slice_depth", "waffle_depth", "slice_offset", "waffle_offset",
    "slice_normal", "slice_up", "radial_slices", "radial_offset", "radial_center", "biscuit", "biscuit_diameter",
    "kerf", "max_label_size", "stock_width", "stock_height", "stock_depth", "gap_size", "gap_spacing",
    "max_connector_size", "depths1", "depths2", "spline_points", "dowel_points", "auto_scale_spline",
    "auto_dowel_points", "notch_smooth_factor", "notch_smooth_angle", "dogbone_angle", "dogbone_length",
    "layout_algorithm", "symmetric", "scale_search_tolerance", "scale_search_iterations", "flipped_parts",
    "dowel_diameter", "dowel_area_tolerance", "dowel_border_tolerance", "do_dowels", "dowel_sides"};

TEST_F(HostTest, HelpListsEverySlicerPropertyAndTheExitCodes) {
  Outcome o = zuzara(dir, {"slice", "--help"});
  EXPECT_EQ(o.code, 0);
  for (const char* name : slicer_properties)
    EXPECT_NE(o.out.find(std::string("  -") + name + " <"), std::string::npos) << name;
  EXPECT_NE(o.out.find("full width of the cutting tool;"), std::string::npos);
  EXPECT_NE(o.out.find("[advanced]"), std::string::npos);
  for (const char* choice : {"  simple  ", "  holeFill  ", "  advanced  ", "  combination  "})
    EXPECT_NE(o.out.find(choice), std::string::npos) << choice;  // each nesting choice explained
  for (const char* code : {"  2  usage error", "  3  the model", "  4  the run failed", "  5  the parts",
                           "  6  a file could not be written", "  7  the plans were written"})
    EXPECT_NE(o.out.find(code), std::string::npos) << code;
}

TEST_F(HostTest, BadInputGivesTheDocumentedExitCodeAndWritesNothing) {
  write("cube.stl", cube_stl(1));
  write("broken.stl", "solid broken\nfacet normal banana\nouter loop\nvertex 1 2\n");
  write("empty.stl", "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"no arguments", {}, 2, "usage"},
      {"unknown command", {"cut", "cube.stl"}, 2, "unknown command"},
      {"no model", {"slice"}, 2, "model"},
      {"missing file", {"slice", "nowhere.stl"}, 3, "nowhere.stl"},
      {"directory as model", {"slice", "."}, 3, ". is a directory"},
      {"broken STL", {"slice", "broken.stl"}, 3, "cannot read the model"},
      {"empty STL", {"slice", "empty.stl"}, 3, "cannot read the model"},
      {"unknown property", {"slice", "cube.stl", "-no_such_thing", "1"}, 2, "no_such_thing"},
      {"value below its minimum", {"slice", "cube.stl", "-kerf", "-1"}, 2, "out of bounds"},
      {"not a choice", {"slice", "cube.stl", "-layout_algorithm", "bogus"}, 2, "bogus"},
      {"not a number", {"slice", "cube.stl", "-stock_depth", "thick"}, 2, "thick"},
      {"misspelt property", {"slice", "cube.stl", "-stock_dpeth", "0.2"}, 2, "unknown property 'stock_dpeth'"},
      {"not finite", {"slice", "cube.stl", "-kerf", "nan"}, 2, "kerf: the value must be finite"},
      {"int out of bounds", {"slice", "cube.stl", "-pages", "-2"}, 2, "pages: -2 is out of bounds (at least 0)"},
      {"stray word", {"slice", "cube.stl", "extra"}, 2, "extra"},
      {"missing value", {"slice", "cube.stl", "-kerf"}, 2, "kerf"},
      {"zero slice depth", {"slice", "cube.stl", "-slice_depth", "0"}, 4, "slice_depth must be"},
      {"part larger than the sheet", cube_args({"-stock_width", "0.5"}), 4, "larger than the 0.5 x 24 sheet"},
      {"part larger than the sheet, physics nesting",
       cube_args({"-stock_width", "0.5", "-layout_algorithm", "advanced"}), 4,
       "error: part is larger than the sheet: part 1"},
      {"no part left", cube_args({"-symmetric", "1"}), 4, "gave no part"},
      {"sheet budget", cube_args({"-stock_width", "2", "-stock_height", "2", "-pages", "1"}), 5, "do not fit on 1 sheet"},
      {"output folder under a file", cube_args({"-output_folder", "cube.stl/plans"}), 6, "could not be written"},
      {"zero points per inch", cube_args({"-unit_conversion", "0"}), 2, "-unit_conversion must be"},
      {"stock too large to print", cube_args({"-stock_width", "1e300"}), 2, "-stock_width must be"},
      {"infinite page", cube_args({"-page_width", "inf", "-page_height", "10"}), 2, "page_width: the value must be finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = zuzara(dir, c.args);
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
    EXPECT_FALSE(fs::exists(dir / "zuzara-plans"));
  }
}

// The cut paths of one colour ("r g b" as the EPS writes it) of an EPS
// sheet, each as its list of points.
std::vector<std::vector<std::pair<double, double>>> colour_paths(const std::string& eps, const std::string& rgb) {
  std::vector<std::vector<std::pair<double, double>>> paths;
  std::istringstream in(eps);
  std::string line;
  bool wanted = false, open = false;
  while (std::getline(in, line)) {
    if (line.find("setrgbcolor") != std::string::npos) wanted = line.rfind(rgb + " setrgbcolor", 0) == 0;
    if (line == "newpath" && wanted) {
      paths.emplace_back();
      open = true;
    } else if (line == "stroke") {
      open = false;
    } else if (open) {
      std::istringstream words(line);
      double x, y;
      std::string op;
      if (words >> x >> y >> op && (op == "moveto" || op == "lineto")) paths.back().emplace_back(x, y);
    }
  }
  return paths;
}

// Outer borders are cut in blue, holes in green.
std::vector<std::vector<std::pair<double, double>>> blue_paths(const std::string& eps) {
  return colour_paths(eps, "0.000000 0.000000 1.000000");
}
std::vector<std::vector<std::pair<double, double>>> green_paths(const std::string& eps) {
  return colour_paths(eps, "0.000000 1.000000 0.000000");
}

// The host names its techniques, reports each stage on standard error and
// reads the host properties under their names (the former ones still work).
TEST_F(HostTest, TechniqueCommandWithStagesAndHostProperties) {
  write("cube.stl", cube_stl(1));
  Outcome help = zuzara(dir, {"--help"});
  EXPECT_NE(help.out.find("Techniques:\n  slice "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  -output_dir <string>"), std::string::npos);
  Outcome o = zuzara(dir, cube_args({"-stock_width", "6", "-stock_height", "4", "-output_dir", "plans", "-format",
                                     "eps", "-filename", "box"}));
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(fs::exists(dir / "plans" / "box-sheet-0.eps"));
  const size_t slicing = o.err.find("stage: slicing\n"), processing = o.err.find("stage: processing\n"),
               laying_out = o.err.find("stage: laying out\n");
  ASSERT_NE(laying_out, std::string::npos) << o.err;
  EXPECT_LT(slicing, processing);
  EXPECT_LT(processing, laying_out);
  Outcome old = zuzara(dir, cube_args({"-output_folder", "old", "-output_format", "eps"}));
  ASSERT_EQ(old.code, 0) << old.out << old.err;
  EXPECT_TRUE(fs::exists(dir / "old" / "cube-sheet-0.eps"));
}

TEST_F(HostTest, SlicesACubeIntoSheetsOfClosedCutPaths) {
  write("cube.stl", cube_stl(1));
  Outcome o = zuzara(dir, cube_args({"-stock_width", "6", "-stock_height", "4", "-output_format", "eps"}));
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  // Stacked slices one stock_depth (0.155) apart through a 1 inch cube.
  EXPECT_NE(o.out.find("slices: 6, parts: 6"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("sheets: 1"), std::string::npos) << o.out;
  fs::path sheet = dir / "zuzara-plans" / "cube-sheet-0.eps";
  ASSERT_TRUE(fs::exists(sheet));
  std::string eps = slurp(sheet);
  auto paths = blue_paths(eps);
  ASSERT_EQ(paths.size(), 6u);
  EXPECT_NE(eps.find("1.000000 0.000000 0.000000 setrgbcolor"), std::string::npos);  // red part labels
  for (const auto& path : paths) {
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path.front(), path.back());  // one closed path, no bridge left open
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (auto [x, y] : path) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    EXPECT_NEAR(x1 - x0, 72, 1e-3);  // one inch at 72 points per inch
    EXPECT_NEAR(y1 - y0, 72, 1e-3);
  }
}

TEST_F(HostTest, SlicesATorusIntoRingsWithOneClosedOutlineEach) {
  const double R = 2, r = 0.75;
  write("torus.stl", torus_stl(R, r, 32, 16));
  Outcome o = zuzara(dir, {"slice", "torus.stl", "-output_format", "eps"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  int slices = 0, parts = 0;
  ASSERT_EQ(std::sscanf(o.out.c_str(), "slices: %d, parts: %d", &slices, &parts), 2) << o.out;
  // One ring per plane, one stock_depth (0.155) apart through the 1.5 inch tube.
  EXPECT_GE(slices, int(2 * r / 0.155));
  EXPECT_EQ(parts, slices);
  fs::path plans = dir / "zuzara-plans";
  ASSERT_TRUE(fs::exists(plans / "torus-sheet-0.eps"));
  EXPECT_TRUE(fs::exists(plans / "torus-biscuits-sheet-0.eps"));
  std::string eps = slurp(plans / "torus-sheet-0.eps");
  // Each ring: one closed outline spanning from the tube's centre circle to
  // its outer rim, one closed hole from the inner rim to the centre circle
  // (the other holes are the small biscuit marks).
  struct Kind {
    const char* name;
    std::vector<std::vector<std::pair<double, double>>> paths;
    double min_width, max_width;
  };
  const Kind kinds[] = {{"outlines", blue_paths(eps), 2 * R * 72, 2 * (R + r) * 72},
                        {"ring holes", green_paths(eps), 2 * (R - r) * 72, 2 * R * 72}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    int rings = 0;
    for (const auto& path : kind.paths) {
      ASSERT_GE(path.size(), 4u);
      EXPECT_EQ(path.front(), path.back());
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      for (auto [x, y] : path) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      if (x1 - x0 < 72) continue;  // a biscuit mark
      rings++;
      EXPECT_GE(x1 - x0, kind.min_width - 1e-3);
      EXPECT_LE(x1 - x0, kind.max_width + 1e-3);
      EXPECT_NEAR(y1 - y0, x1 - x0, 0.02 * (x1 - x0));
    }
    EXPECT_EQ(rings, parts);
  }
  EXPECT_EQ(blue_paths(eps).size(), size_t(parts));
}

TEST_F(HostTest, BiscuitPiecesGetSheetsOfTheirOwn) {
  write("cube.stl", cube_stl(1));
  struct Case {
    const char* name;
    const char* biscuit;
    int pieces;  // two marks (one each way) between each of the 5 adjoining slice pairs
  };
  const Case cases[] = {{"biscuits on", "true", 10}, {"biscuits off", "false", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path plans = dir / "zuzara-plans";
    fs::create_directories(plans);
    write("zuzara-plans/cube-biscuits-sheet-3.eps", "not written by this program");
    Outcome o = zuzara(dir, cube_args({"-stock_width", "6", "-stock_height", "4", "-output_format", "eps",
                                       "-biscuit", c.biscuit}));
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("biscuit pieces: " + std::to_string(c.pieces)), std::string::npos) << o.out;
    EXPECT_EQ(slurp(plans / "cube-biscuits-sheet-3.eps"), "not written by this program");
    // The slices alone on the main sheet, the pieces on a sheet of their own.
    EXPECT_EQ(blue_paths(slurp(plans / "cube-sheet-0.eps")).size(), 6u);
    fs::path biscuits = plans / "cube-biscuits-sheet-0.eps";
    EXPECT_EQ(o.out.find(biscuits.filename().string()) != std::string::npos, c.pieces > 0) << o.out;
    if (c.pieces == 0) {
      EXPECT_FALSE(fs::exists(biscuits));
      continue;
    }
    ASSERT_TRUE(fs::exists(biscuits));
    auto paths = blue_paths(slurp(biscuits));
    EXPECT_EQ(paths.size(), size_t(c.pieces));
    for (const auto& path : paths)
      for (auto [x, y] : path) {  // within the 6 x 4 inch stock at 72 points per inch
        EXPECT_GE(x, 0);
        EXPECT_LE(x, 6 * 72);
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 4 * 72);
      }
  }
}

TEST_F(HostTest, WritesPdfSheetsAndLeavesOtherFilesAlone) {
  write("cube.stl", cube_stl(1));
  fs::create_directories(dir / "plans");
  write("plans/notes.pdf", "mine");
  write("plans/cube-plan.pdf", "mine too");
  write("plans/cube-sheet-5.eps", "not recorded by an earlier run");
  write("plans/cube-sheet-1-annotated.pdf", "my notes");
  write("plans/cube-sheet-notes.txt", "more notes");
  Outcome o = zuzara(dir, cube_args({"-stock_width", "2", "-stock_height", "2", "-output_folder", "plans"}));
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("sheets: 6"), std::string::npos) << o.out;
  for (int i = 0; i < 6; i++) {
    fs::path pdf = dir / "plans" / ("cube-sheet-" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    std::string text = slurp(pdf);
    EXPECT_EQ(text.rfind("%PDF", 0), 0u);
    // One sheet per file: one page object and a page tree counting one.
    size_t pages = 0;
    for (size_t at = text.find("/Type/Page"); at != std::string::npos; at = text.find("/Type/Page", at + 1))
      if (text.compare(at, 11, "/Type/Pages") != 0) pages++;
    EXPECT_EQ(pages, 1u) << pdf;
    EXPECT_NE(text.find("/Count 1"), std::string::npos) << pdf;
    if (i != 5) {
      EXPECT_FALSE(fs::exists(dir / "plans" / ("cube-sheet-" + std::to_string(i) + ".eps")));
    }
  }
  EXPECT_FALSE(fs::exists(dir / "plans" / "cube-sheet-6.pdf"));
  EXPECT_EQ(slurp(dir / "plans" / "notes.pdf"), "mine");
  EXPECT_EQ(slurp(dir / "plans" / "cube-plan.pdf"), "mine too");
  EXPECT_EQ(slurp(dir / "plans" / "cube-sheet-5.eps"), "not recorded by an earlier run");
  EXPECT_EQ(slurp(dir / "plans" / "cube-sheet-1-annotated.pdf"), "my notes");
  EXPECT_EQ(slurp(dir / "plans" / "cube-sheet-notes.txt"), "more notes");
}

// The closed outlines of one colour of an EPS sheet where they lie on the
// page, in inches: each path's points taken through the gsave / grestore /
// translate / rotate state the writer leaves before it.
std::vector<std::vector<vorn::Vec2>> placed_outlines(const std::string& eps, const std::string& rgb) {
  struct state {
    double m[4] = {1, 0, 0, 1};  // column-major 2 x 2
    double t[2] = {0, 0};
  };
  std::vector<state> stack(1);
  std::vector<std::vector<vorn::Vec2>> out;
  std::istringstream in(eps);
  std::string line;
  bool wanted = false, open = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    double x = 0, y = 0;
    std::string op, word;
    state& s = stack.back();
    if (line == "gsave") {
      stack.push_back(s);
    } else if (line == "grestore") {
      if (stack.size() > 1) stack.pop_back();
    } else if (line.find("setrgbcolor") != std::string::npos) {
      wanted = line.rfind(rgb + " setrgbcolor", 0) == 0;
    } else if (line == "newpath") {
      open = wanted;
      if (open) out.emplace_back();
    } else if (line == "stroke") {
      open = false;
    } else if (words >> x >> y >> op && op == "translate") {
      s.t[0] += s.m[0] * x + s.m[2] * y;
      s.t[1] += s.m[1] * x + s.m[3] * y;
    } else if (double a = 0; std::istringstream(line) >> a >> word && word == "rotate") {
      const double c = std::cos(a * M_PI / 180), n = std::sin(a * M_PI / 180);
      const double m0 = s.m[0] * c + s.m[2] * n, m1 = s.m[1] * c + s.m[3] * n;
      const double m2 = -s.m[0] * n + s.m[2] * c, m3 = -s.m[1] * n + s.m[3] * c;
      s.m[0] = m0, s.m[1] = m1, s.m[2] = m2, s.m[3] = m3;
    } else if (open && (op == "moveto" || op == "lineto")) {
      out.back().emplace_back((s.t[0] + s.m[0] * x + s.m[2] * y) / 72, (s.t[1] + s.m[1] * x + s.m[3] * y) / 72);
    }
  }
  return out;
}

// Every nesting choice on the sample vase (no biscuits: one disc per
// slice): the same parts, each cut once inside the 48 x 24 stock, no two
// discs on a sheet sharing area. The physics layouts say so on standard
// output ("wrote layout"); the kd-tree ones do not run them.
TEST_F(HostTest, EveryLayoutAlgorithmNestsTheSampleVaseWithoutOverlaps) {
  plyvex::write_stl((dir / "vase.stl").string(), plyvex::sample::vase(), true);
  for (const char* algorithm : {"simple", "holeFill", "advanced", "combination"}) {
    SCOPED_TRACE(algorithm);
    fs::remove_all(dir / "zuzara-plans");
    Outcome o = zuzara(dir, {"slice", "vase.stl", "-layout_algorithm", algorithm, "-output_format", "eps",
                             "-biscuit", "false"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    // The physics nesting writes its progress first.
    int slices = 0, parts = 0, sheets = 0;
    const size_t summary = o.out.find("slices: ");
    ASSERT_NE(summary, std::string::npos) << o.out;
    ASSERT_EQ(std::sscanf(o.out.c_str() + summary, "slices: %d, parts: %d\nsheets: %d", &slices, &parts, &sheets), 3)
        << o.out;
    EXPECT_GE(parts, int(6 / 0.155));  // one disc per stock_depth up the 6 inch vase
    EXPECT_GE(sheets, 1);
    const bool physics = std::string(algorithm) == "advanced" || std::string(algorithm) == "combination";
    EXPECT_EQ(o.out.find("wrote layout") != std::string::npos, physics) << o.out;
    EXPECT_NE(o.err.find("layout coverage fractions = ["), std::string::npos) << o.err;
    int discs = 0;
    for (int i = 0; i < sheets; i++) {
      const fs::path sheet = dir / "zuzara-plans" / ("vase-sheet-" + std::to_string(i) + ".eps");
      ASSERT_TRUE(fs::exists(sheet)) << sheet;
      // Each tile is drawn sheet_gap (0.25 in) in from the file's corner.
      std::vector<std::vector<vorn::Vec2>> outlines;
      for (std::vector<vorn::Vec2> loop : placed_outlines(slurp(sheet), "0.000000 0.000000 1.000000")) {
        ASSERT_GE(loop.size(), 4u);
        EXPECT_EQ(loop.front(), loop.back());  // closed: no bridge left open
        loop.pop_back();
        for (const vorn::Vec2& q : loop) {
          EXPECT_GE(q.x, 0.25 - 1e-6);
          EXPECT_LE(q.x, 0.25 + 48 + 1e-6);
          EXPECT_GE(q.y, 0.25 - 1e-6);
          EXPECT_LE(q.y, 0.25 + 24 + 1e-6);
        }
        if (plyvex::signed_poly_area(loop) < 0) std::reverse(loop.begin(), loop.end());
        outlines.push_back(loop);
      }
      discs += int(outlines.size());
      for (size_t a = 0; a < outlines.size(); a++)
        for (size_t b = 0; b < a; b++)
          EXPECT_LT(plyvex::poly_area(plyvex::polygon_intersection({outlines[a]}, {outlines[b]})), 1e-6)
              << "sheet " << i << ", outlines " << a << " and " << b;
    }
    EXPECT_EQ(discs, parts);
    EXPECT_FALSE(fs::exists(dir / "zuzara-plans" / ("vase-sheet-" + std::to_string(sheets) + ".eps")));
  }
}

// Interlocked, radial and flat-dowel runs of the cube: the slices of each
// technique reach the sheets.
TEST_F(HostTest, EachTechniqueSlicesTheCubeOntoSheets) {
  write("cube.stl", cube_stl(1));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* counts;
  };
  const Case cases[] = {
      // Planes 0.3 apart at 0.125, 0.425 and 0.725 both ways.
      {"interlocked", {"-is_waffle", "-slice_depth", "0.3"}, "slices: 6, parts: 6"},
      // Three horizontal slices and four fins about the cube's vertical axis.
      {"radial", {"-is_waffle", "-slice_depth", "0.3", "-radial_slices", "4", "-radial_center", "0.5,0.5,0"},
       "slices: 7, parts: 7"},
      // Three horizontal slices and four across a straight curve along x, from x = 0.05 on.
      {"curve", {"-is_waffle", "-slice_depth", "0.3", "-spline_points", "0.05,0.5,1.1,0.5"}, "slices: 7, parts: 7"},
      // Six stacked slices, and one slice for the dowel: one strip, or a pair.
      {"slot dowel", {"-do_dowels", "-dowel_points", "0.5,0.5", "-dowel_sides", "13", "-dowel_diameter", "0.25"},
       "slices: 7, parts: 7"},
      {"cross dowel", {"-do_dowels", "-dowel_points", "0.5,0.5", "-dowel_sides", "12", "-dowel_diameter", "0.4"},
       "slices: 7, parts: 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-stock_width", "6", "-stock_height", "4", "-output_format", "eps"});
    Outcome o = zuzara(dir, cube_args(args));
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(c.counts), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Warnings"), std::string::npos) << o.out;
    EXPECT_TRUE(fs::exists(dir / "zuzara-plans" / "cube-sheet-0.eps"));
  }
  // The help names the switches of each technique.
  Outcome help = zuzara(dir, {"slice", "--help"});
  for (const char* words : {"interlocked slices  -is_waffle", "radial slices       -is_waffle -radial_slices N",
                            "curve slices        -is_waffle -spline_points", "split parts         -split_large_parts",
                            "page budget         -pages N -fit_pages",
                            "flat dowels         -do_dowels -dowel_points"})
    EXPECT_NE(help.out.find(words), std::string::npos) << words;
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (fs::is_regular_file(e.path())) out[e.path().filename().string()] = slurp(e.path());
  return out;
}

// The plans written with one thread and with several are the same files,
// byte for byte: sections, parts, outlines, labels, biscuits and the sheets'
// text do not depend on how the work is spread. Stacked and interlocked
// slices of a finer vase, as EPS (the text the converters read) and DXF.
TEST_F(HostTest, PlansAreTheSameFilesWhateverTheThreadCount) {
  plyvex::write_stl((dir / "vase.stl").string(), plyvex::sample::vase_of_size(20000), true);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"stacked", {"-longest_side", "8", "-stock_width", "24", "-stock_height", "12", "-format", "eps"}},
      {"interlocked", {"-is_waffle", "-longest_side", "6", "-slice_depth", "0.6", "-format", "eps"}},
      {"stacked dxf", {"-longest_side", "5", "-stock_width", "24", "-stock_height", "12", "-format", "dxf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> first;
    for (const char* threads : {"1", "4", "0"}) {
      SCOPED_TRACE(threads);
      const fs::path out = dir / (std::string("plans-") + threads);
      std::vector<std::string> args = {"slice", "vase.stl", "-threads", threads, "-output_dir", out.string()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Outcome o = zuzara(dir, args);
      ASSERT_EQ(o.code, 0) << o.out << o.err;
      std::map<std::string, std::string> files = folder_files(out);
      files.erase(".vase.plans");  // the manifest names the folder
      ASSERT_GE(files.size(), 1u);
      for (const auto& [name, bytes] : files) EXPECT_GT(bytes.size(), 100u) << name;
      if (first.empty()) first = files;
      else EXPECT_TRUE(files == first) << "the files differ from the one-thread run's";
    }
    EXPECT_GE(first.count("vase-sheet-0." + c.args.back()), 1u);
  }
}

// The sheets of the slices and those of the biscuit pieces are converted
// side by side: both groups arrive as whole PDF files and nothing staged is
// left behind.
TEST_F(HostTest, SlicesAndBiscuitsAreBothConvertedToPdf) {
  plyvex::write_stl((dir / "vase.stl").string(), plyvex::sample::vase(), true);
  Outcome o = zuzara(dir, {"slice", "vase.stl", "-longest_side", "8", "-stock_width", "24", "-stock_height", "12",
                           "-output_dir", "plans", "-threads", "3"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  int sheets = 0, biscuit_sheets = 0, pieces = 0;
  ASSERT_NE(o.out.find("sheets: "), std::string::npos) << o.out;
  sheets = std::atoi(o.out.c_str() + o.out.find("sheets: ") + 8);
  ASSERT_EQ(std::sscanf(o.out.c_str() + o.out.find("biscuit pieces: "), "biscuit pieces: %d, biscuit sheets: %d",
                        &pieces, &biscuit_sheets),
            2)
      << o.out;
  ASSERT_GE(sheets, 1);
  ASSERT_GE(biscuit_sheets, 1);
  std::map<std::string, std::string> files = folder_files(dir / "plans");
  for (int i = 0; i < sheets; i++) EXPECT_EQ(files["vase-sheet-" + std::to_string(i) + ".pdf"].rfind("%PDF", 0), 0u);
  for (int i = 0; i < biscuit_sheets; i++)
    EXPECT_EQ(files["vase-biscuits-sheet-" + std::to_string(i) + ".pdf"].rfind("%PDF", 0), 0u);
  files.erase(".vase.plans");
  EXPECT_EQ(files.size(), size_t(sheets + biscuit_sheets));  // no EPS page or staged file left
}

#ifdef SAMPLE_MODEL_BINARY
// Asking for help prints the usage and writes no file named after the word;
// an unknown option is refused.
TEST_F(HostTest, SampleModelMakerExplainsItself) {
  Outcome help = zuzara(dir, {"--help"}, SAMPLE_MODEL_BINARY);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: make-sample-model [-f] OUTPUT.stl"), std::string::npos) << help.out;
  Outcome odd = zuzara(dir, {"-x"}, SAMPLE_MODEL_BINARY);
  EXPECT_EQ(odd.code, 2);
  EXPECT_FALSE(fs::exists(dir / "--help"));
  EXPECT_FALSE(fs::exists(dir / "-x"));
  // A triangle count that is no positive number, or none at all, is refused
  // before anything is written.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-triangles", "0", "v.stl"}, {"-triangles", "many", "v.stl"}, {"-triangles", "-5", "v.stl"},
           {"-triangles", "1000000000", "v.stl"}, {"v.stl", "-triangles"}}) {
    SCOPED_TRACE(args[1]);
    EXPECT_EQ(zuzara(dir, args, SAMPLE_MODEL_BINARY).code, 2);
    EXPECT_FALSE(fs::exists(dir / "v.stl"));
  }
}

// -triangles N writes a finer vase of about N triangles, closed like the
// default one (every edge shared by two triangles).
TEST_F(HostTest, SampleModelMakerWritesAFinerVaseOnRequest) {
  Outcome made = zuzara(dir, {"-triangles", "50000", "fine.stl"}, SAMPLE_MODEL_BINARY);
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  const std::string bytes = slurp(dir / "fine.stl");
  ASSERT_GE(bytes.size(), 84u);
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(bytes.size(), 84u + 50u * count);
  EXPECT_NEAR(double(count), 50000.0, 50000.0 * 0.02);
  for (long asked : {1L, 100L, 20000L, 60000L}) {
    SCOPED_TRACE(asked);
    const auto tris = plyvex::sample::vase_of_size(asked);
    if (asked >= 1000) {
      EXPECT_NEAR(double(tris.size()), double(asked), double(asked) * 0.02);
    }
    std::map<std::pair<std::vector<double>, std::vector<double>>, int> edges;
    for (const auto& t : tris) {
      const vorn::Vec3 c[3] = {t.p0, t.p1, t.p2};
      for (int k = 0; k < 3; k++) {
        std::vector<double> a = {c[k].x, c[k].y, c[k].z}, b = {c[(k + 1) % 3].x, c[(k + 1) % 3].y, c[(k + 1) % 3].z};
        edges[{std::min(a, b), std::max(a, b)}]++;
      }
    }
    ASSERT_FALSE(edges.empty());
    for (const auto& [edge, uses] : edges) ASSERT_EQ(uses, 2);
  }
}

// The sample vase as an interlocked design, written as PDF sheets: every
// part crossing another is slotted, so the model holds together and no
// warning is given.
TEST_F(HostTest, InterlocksTheSampleModelIntoPdfSheets) {
  Outcome made = zuzara(dir, {"vase.stl"}, SAMPLE_MODEL_BINARY);
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  Outcome o = zuzara(dir, {"slice", "vase.stl", "-is_waffle", "-longest_side", "6", "-slice_depth", "0.6",
                           "-stock_width", "12", "-stock_height", "12"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.err.find("notching\n"), std::string::npos);
  EXPECT_EQ(o.out.find("Warnings"), std::string::npos) << o.out;
  int slices = 0, parts = 0, sheets = 0;
  ASSERT_EQ(std::sscanf(o.out.c_str(), "slices: %d, parts: %d", &slices, &parts), 2) << o.out;
  ASSERT_NE(o.out.find("sheets: "), std::string::npos);
  sheets = std::atoi(o.out.c_str() + o.out.find("sheets: ") + 8);
  EXPECT_GE(slices, 10);  // about 6 / 0.6 planes up the vase and 4 / 0.6 across
  EXPECT_GE(parts, slices);
  ASSERT_GE(sheets, 1);
  for (int i = 0; i < sheets; i++) {
    fs::path pdf = dir / "zuzara-plans" / ("vase-sheet-" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    EXPECT_EQ(slurp(pdf).rfind("%PDF", 0), 0u) << pdf;
  }
  EXPECT_FALSE(fs::exists(dir / "zuzara-plans" / ("vase-sheet-" + std::to_string(sheets) + ".pdf")));
}
#endif

}  // namespace

std::string exact_text(double x) {
  std::ostringstream s;
  s.precision(12);
  s << x;
  return s.str();
}

// The number printed after "label: " on standard output.
double number_after(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + label.size()));
}

TEST_F(HostTest, FitPagesSlicesAtTheLargestScaleThatFitsTheBudget) {
  write("cube.stl", cube_stl(1));
  const std::vector<std::string> sheet = {"-stock_width", "6", "-stock_height", "4", "-output_format", "eps"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), sheet.begin(), sheet.end());
    return cube_args(more);
  };
  Outcome fitted = zuzara(dir, with({"-pages", "2", "-fit_pages"}));
  ASSERT_EQ(fitted.code, 0) << fitted.out << fitted.err;
  const double scale = number_after(fitted.out, "fitted scale: ");
  ASSERT_GT(scale, 1) << fitted.out;
  EXPECT_NE(fitted.out.find("sheets: 2"), std::string::npos) << fitted.out;
  EXPECT_NE(fitted.err.find("searching for the largest scale fitting within 2 pages"), std::string::npos);
  // The final plan is finished as a run without a budget: labelled (red),
  // with the biscuits' registration holes (green) and their pieces.
  for (const std::vector<std::string>& budget :
       {std::vector<std::string>{"-pages", "2", "-fit_pages"}, std::vector<std::string>{"-pages", "2"}}) {
    SCOPED_TRACE(budget.size());
    Outcome o = zuzara(dir, with(budget));
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    std::string eps = slurp(dir / "zuzara-plans" / "cube-sheet-0.eps");
    EXPECT_NE(eps.find("1.000000 0.000000 0.000000 setrgbcolor"), std::string::npos) << "labels";
    EXPECT_FALSE(green_paths(eps).empty()) << "biscuit holes";
    EXPECT_TRUE(fs::exists(dir / "zuzara-plans" / "cube-biscuits-sheet-0.eps"));
  }
  // The scale found keeps to the budget; a little more does not.
  auto at = [&](double s) { return zuzara(dir, with({"-pages", "2", "-scale", exact_text(s)})); };
  Outcome same = at(scale);
  EXPECT_EQ(same.code, 0) << same.out << same.err;
  Outcome more = at(scale * 1.01);
  EXPECT_EQ(more.code, 5) << more.out << more.err;
  // The option is documented.
  Outcome help = zuzara(dir, {"slice", "--help"});
  EXPECT_NE(help.out.find("  -fit_pages <bool>"), std::string::npos);
  EXPECT_NE(help.out.find("-pages N -fit_pages"), std::string::npos);
  // A search starts from the model's volume: a flat model has none.
  write("flat.stl",
        "solid flat\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
        "endsolid flat\n");
  Outcome flat = zuzara(dir, {"slice", "flat.stl", "-pages", "2", "-fit_pages"});
  EXPECT_EQ(flat.code, 3) << flat.out << flat.err;
  EXPECT_NE(flat.err.find("encloses a volume of 0"), std::string::npos) << flat.err;
  // A search needs a budget.
  Outcome none = zuzara(dir, with({"-fit_pages"}));
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("-fit_pages needs a sheet budget"), std::string::npos) << none.err;
}

TEST_F(HostTest, SplitLargePartsCutsOversizedSlicesIntoPieces) {
  write("cube.stl", cube_stl(3));
  Outcome o = zuzara(dir, cube_args({"-stock_width", "2", "-stock_height", "2", "-stock_depth", "1", "-split_large_parts",
                                     "-output_format", "eps"}));
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  // Three 3 x 3 slices, each in a 2 x 2 grid of pieces.
  EXPECT_NE(o.out.find("slices: 3, parts: 12"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("fall apart"), std::string::npos) << o.out;
}

// Every file of the plan folder (hidden ones included) with its bytes.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> m;
  for (fs::directory_iterator e(folder), end; e != end; ++e) m[e->path().filename().string()] = slurp(e->path());
  return m;
}

// PATH set to one folder while it lives (the program inherits it).
struct path_override {
  std::string old = std::getenv("PATH");
  explicit path_override(const fs::path& bin) { setenv("PATH", bin.c_str(), 1); }
  ~path_override() { setenv("PATH", old.c_str(), 1); }
};

void script(const fs::path& p, const std::string& body) {
  std::ofstream(p.string()) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::owner_all);
}

// A failed, refused or interrupted run leaves the earlier plan set exactly as
// it was and no file of its own behind.
TEST_F(HostTest, PlansAreReplacedWholeOrNotAtAll) {
  write("cube.stl", cube_stl(1));
  const std::vector<std::string> small = {"-stock_width", "2", "-stock_height", "2", "-output_folder", "plans"};
  Outcome first = zuzara(dir, cube_args(small));
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  const auto before = folder_contents(dir / "plans");
  ASSERT_TRUE(before.count("cube-sheet-5.pdf") && before.count("cube-biscuits-sheet-0.pdf") && before.count(".cube.plans"))
      << first.out;
  std::string real_gs;
  {
    Outcome where = zuzara(dir, {"-c", "command -v gs"}, "/bin/sh");
    real_gs = where.out.substr(0, where.out.find('\n'));
    ASSERT_FALSE(real_gs.empty());
  }
  fs::path bin = dir / "bin";
  fs::create_directories(bin);

  // A full disk: Ghostscript says ioerror, leaves a cut file and exits 0.
  script(bin / "gs",
         "for a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
         "printf '%%PDF-1.4\\n1 0 obj' > \"$out\"\necho 'Error: /ioerror in --showpage--'\nexit 0\n");
  {
    path_override path(bin);
    Outcome o = zuzara(dir, cube_args(small));
    EXPECT_EQ(o.code, 6) << o.out << o.err;
    EXPECT_NE(o.out.find("could not be written"), std::string::npos) << o.out;
  }
  EXPECT_EQ(folder_contents(dir / "plans"), before);

  // No converter at all: said at once, before the model is even read.
  fs::remove(bin / "gs");
  {
    path_override path(bin);
    Outcome o = zuzara(dir, cube_args(small));
    EXPECT_EQ(o.code, 6);
    EXPECT_EQ(o.err, "zuzara: PDF output needs Ghostscript (gs); install it or choose -format eps\n");
    EXPECT_EQ(o.out.find("slices:"), std::string::npos) << o.out;
  }
  EXPECT_EQ(folder_contents(dir / "plans"), before);

  // Interrupted while converting: SIGTERM once the first conversion started.
  script(bin / "gs", "PATH='" + std::string(std::getenv("PATH")) + "'\ntouch '" + (dir / "converting").string() +
                        "'\nsleep 1\nexec '" + real_gs + "' \"$@\"\n");
  {
    path_override path(bin);
    std::vector<std::string> all = {ZUZARA_BINARY};
    for (const std::string& a : cube_args(small)) all.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    fs::path here = fs::current_path();
    fs::current_path(dir);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZUZARA_BINARY, &actions, nullptr, argv.data(), environ), 0);
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 12000 && !fs::exists(dir / "converting"); i++) usleep(10000);
    ASSERT_TRUE(fs::exists(dir / "converting"));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  }
  EXPECT_EQ(folder_contents(dir / "plans"), before);
}

// A large model file starts the program again once with the allocator's
// huge pages asked for (where the system grants them on request); the run
// is the same and the converters it starts see the caller's environment,
// not the restart's. A cube padded with blank lines is large enough.
TEST_F(HostTest, ALargeModelRunsOnceAndItsConvertersSeeTheCallersEnvironment) {
  write("cube.stl", cube_stl(1));
  write("large.stl", cube_stl(1) + std::string(size_t(17) << 20, '\n'));
  std::string real_gs;
  {
    Outcome where = zuzara(dir, {"-c", "command -v gs"}, "/bin/sh");
    real_gs = where.out.substr(0, where.out.find('\n'));
    ASSERT_FALSE(real_gs.empty());
  }
  fs::path bin = dir / "bin";
  fs::create_directories(bin);
  script(bin / "gs", "PATH='" + std::string(std::getenv("PATH")) + "'\necho \"[${GLIBC_TUNABLES-unset}]" +
                         "[${ZUZARA_HUGE_PAGE_RESTART-unset}]\" >> '" + (dir / "gs-env").string() + "'\nexec '" +
                         real_gs + "' \"$@\"\n");
  std::ifstream modes("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode;
  std::getline(modes, mode);
  const bool on_request = mode.find("[madvise]") != std::string::npos;
  struct Case {
    const char* name;
    const char* model;
    const char* tunables;  // the caller's GLIBC_TUNABLES, null for none
    bool restarts;
  };
  const Case cases[] = {
      {"large model", "large.stl", nullptr, on_request},
      {"large model, the caller's tunables", "large.stl", "glibc.malloc.check=0", on_request},
      {"large model, huge pages already set", "large.stl", "glibc.malloc.hugetlb=0", false},
      {"small model", "cube.stl", nullptr, false},
  };
  std::string plans;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "gs-env");
    if (c.tunables) setenv("GLIBC_TUNABLES", c.tunables, 1);
    Outcome o;
    {
      path_override path(bin);
      o = zuzara(dir, {"slice", c.model, "-stock_width", "6", "-stock_height", "4", "-output_dir",
                       "plans-" + std::to_string(&c - cases)});
    }
    unsetenv("GLIBC_TUNABLES");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.err.find("huge pages") != std::string::npos, c.restarts) << o.err;
    size_t said = 0;
    for (size_t at = o.err.find("model: 12 triangles"); at != std::string::npos; at = o.err.find("model: 12", at + 1))
      said++;
    EXPECT_EQ(said, 1u) << o.err;  // one run
    const std::string seen = slurp(dir / "gs-env");
    const std::string expected = "[" + std::string(c.tunables ? c.tunables : "unset") + "][unset]\n";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.substr(0, seen.find('\n') + 1), expected) << seen;
    const std::string summary = o.out.substr(0, o.out.find("files written"));
    if (plans.empty()) plans = summary;
    else EXPECT_EQ(summary, plans);
  }
}

// Two cubes apart: their slices fall into two groups (a warning) and no
// part fits the sheet (the failure). The failure is listed as such, the
// warning apart from it.
TEST_F(HostTest, AWarningIsNotListedAsTheFailure) {
  std::string two = cube_stl(1);
  std::string moved = cube_stl(1);
  for (size_t at = moved.find("vertex "); at != std::string::npos; at = moved.find("vertex ", at + 1)) {
    size_t x = at + 7, end = moved.find(' ', x);
    moved.replace(x, end - x, std::to_string(std::stod(moved.substr(x, end - x)) + 3));
  }
  write("two.stl", two.substr(0, two.rfind("endsolid")) + moved.substr(moved.find('\n') + 1));
  Outcome o = zuzara(dir, {"slice", "two.stl", "-output_format", "eps", "-slice_normal", "0,1,0", "-stock_width",
                           "1.05", "-stock_height", "1.05"});
  EXPECT_EQ(o.code, 4) << o.out << o.err;
  const size_t failed = o.out.find("The slice run failed:\n"), warnings = o.out.find("Warnings:\n");
  ASSERT_NE(failed, std::string::npos) << o.out;
  ASSERT_NE(warnings, std::string::npos) << o.out;
  const size_t larger = o.out.find("error: part layout: 12 parts are larger"), apart = o.out.rfind("  warning: parts fall");
  EXPECT_TRUE(failed < larger && larger < warnings) << o.out;
  EXPECT_GT(apart, warnings) << o.out;
}

// Dowels asked for without points: the run says none was made; the help
// tells both kinds of dowel_sides apart and the points' units.
TEST_F(HostTest, DowelsWithoutPointsAreReported) {
  write("cube.stl", cube_stl(1));
  Outcome o = zuzara(dir, cube_args({"-stock_width", "6", "-stock_height", "4", "-output_format", "eps",
                                     "-do_dowels"}));
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("dowel_points is empty: no dowel was made"), std::string::npos) << o.out;
  Outcome help = zuzara(dir, {"slice", "--help"});
  EXPECT_NE(help.out.find("dowel_sides 4, 6\n                      or 16"), std::string::npos);
  EXPECT_NE(help.out.find("-dowel_sides 12 (cross), 13 or 14"), std::string::npos);
  EXPECT_NE(help.out.find("The points are inches in the plane"), std::string::npos);
}
