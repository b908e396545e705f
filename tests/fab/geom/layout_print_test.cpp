/*
 * Checks how pages of a layout are tiled onto output sheets and written to EPS files. The tiling
 * tests print into a plotter that only counts calls, and collect through the per-tile callback
 * which sheet, origin and page each tile got. The remaining tests print to real files in a scratch
 * directory, then look at which files exist and search their PostScript text. Errors are covered
 * on both routes: bad sizes and formats, a file that cannot be opened and a converter that fails.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"
#include "fab/geom/colours.h"
#include "fab/geom/layout.h"
#include "fab/geom/print.h"

using namespace plyvex;
using plyvex_test::scratch_dir;
using plyvex_test::slurp;
namespace fs = std::filesystem;

namespace {

part_p square_part(double side, const std::string& name) {
  part_p part(new part_t(0, 0));
  part->name = name;
  part->install_polygon({Vec2(0, 0), Vec2(side, 0), Vec2(side, side), Vec2(0, side)}, Vec3(0, 0, 1), 0);
  return part;
}

// n pages holding one small part each.
Layout_t pages_of(int n) {
  // With n = 0 this is an empty layout, which the tests use for the case of no pages.
  Layout_t layout(n);
  for (int i = 0; i < n; i++) layout[i].emplace_back(Vec2(1, 1), 0.0, square_part(1, "p"), std::vector<std::vector<Vec2>>{});
  return layout;
}

// Records sheets and strokes; draws nothing.
struct recording_plotter_t : plotter_t {
  // Sheets are counted at both ends so that a test can tell a sheet left open from one that was
  // finished.
  int sheets_started = 0, sheets_ended = 0, strokes = 0;
  void start_page(int, int, const Vec2&, const Vec2&, double, double) override { sheets_started++; }
  void end_page(const Vec2&, double) override { sheets_ended++; }
  void push_attrs() override {}
  void pop_attrs() override {}
  void line_width(int) override {}
  void color(const Vec3&) override {}
  void rotate(double) override {}
  void translate(const Vec2&) override {}
  void scale(const Vec2&) override {}
  void start_stroke(const std::vector<Vec2>&, int) override { strokes++; }
  void stroke_point(const Vec2&) override {}
  void end_stroke() override {}
  void add_raster_data(const std::vector<rgb_byte_t>&, int, int) override {}
};

// One callback call: the sheet counted from 0, the tile's origin on that sheet, and the index of
// the page printed there.
struct tile_t {
  int sheet;
  Vec2 origin;
  int page;
};

// Runs print with a callback that records each tile in the order it is printed. It also checks
// that the callback gets the stock size, not the sheet size, and the gap as margin on both axes.
std::vector<tile_t> tiles_of(recording_plotter_t& plotter, const Layout_t& layout, Vec2 stock, Vec2 sheet,
                             double gap) {
  std::vector<tile_t> tiles;
  print(layout, stock, sheet, plotter, all_colors, true, false, false, gap, 0, true, 72,
        [&](plotter_t& p, Vec2 origin, Vec2 size, Vec2 margin, double, int page) {
          EXPECT_EQ(&p, &plotter);
          EXPECT_EQ(size, stock);
          EXPECT_EQ(margin, Vec2(gap, gap));
          // A sheet must be started before the callback runs for its tiles, so the count less one
          // is the current sheet's index; the first tile gives 1 - 1 = 0.
          tiles.push_back({plotter.sheets_started - 1, origin, page});
        });
  return tiles;
}

}  // namespace

// Two tiles across a 21 x 10 sheet: pages 0 and 1 share sheet 0, page 2
// gets sheet 1 alone.
TEST(PrintLayout, TilesFillColumnsThenSheets) {
  recording_plotter_t plotter;
  // Two columns take 20 of the 21 units of width and one row takes all 10 of height, so a sheet
  // holds two tiles.
  const auto tiles = tiles_of(plotter, pages_of(3), Vec2(10, 10), Vec2(21, 10), 0);
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(plotter.sheets_started, 2);
  EXPECT_EQ(plotter.sheets_ended, 2);
  EXPECT_EQ(tiles[0].sheet, 0);
  EXPECT_EQ(tiles[0].origin, Vec2(0, 0));
  EXPECT_EQ(tiles[1].sheet, 0);
  EXPECT_EQ(tiles[1].origin, Vec2(10, 0));
  EXPECT_EQ(tiles[2].sheet, 1);
  EXPECT_EQ(tiles[2].origin, Vec2(0, 0));
}

// A column is filled bottom up before the next begins; the gap spaces tiles.
TEST(PrintLayout, ColumnMajorOrderWithGap) {
  recording_plotter_t plotter;
  // Neighbouring tiles stand two gaps apart: the steps are 4 + 2 * 0.25 = 4.5 across and 2 + 2 *
  // 0.25 = 2.5 up. Two columns need 4 + 0.5 + 4 = 8.5 and two rows 2 + 0.5 + 2 = 4.5, exactly the
  // sheet, so no gap is needed at its outer edges.
  const auto tiles = tiles_of(plotter, pages_of(3), Vec2(4, 2), Vec2(8.5, 4.5), 0.25);
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(plotter.sheets_started, 1);
  EXPECT_EQ(tiles[0].origin, Vec2(0, 0));
  EXPECT_EQ(tiles[1].origin, Vec2(0, 2.5));
  EXPECT_EQ(tiles[2].origin, Vec2(4.5, 0));
}

// Every page of the plan is printed exactly once: the sheet count rounds up
// (four tiles per sheet and five pages need two sheets, not one).
TEST(PrintLayout, SheetCountRoundsUpAndEveryPageIsPrinted) {
  for (int n = 0; n <= 9; n++) {
    SCOPED_TRACE(n);
    recording_plotter_t plotter;
    const auto tiles = tiles_of(plotter, pages_of(n), Vec2(10, 10), Vec2(20, 20), 0);
    // Integer division rounds up here: 0 pages give 0 sheets, 4 give 7 / 4 = 1 and 5 give 8 / 4 =
    // 2.
    EXPECT_EQ(plotter.sheets_started, (n + 3) / 4);
    ASSERT_EQ(int(tiles.size()), n);
    for (int i = 0; i < n; i++) EXPECT_EQ(tiles[i].page, i);
  }
}

TEST(PrintLayout, SheetSmallerThanTheStockIsRefused) {
  recording_plotter_t plotter;
  // One short side is enough: the width of 9 is below 10 although the height of 30 has room to
  // spare.
  EXPECT_THROW(tiles_of(plotter, pages_of(1), Vec2(10, 10), Vec2(9, 30), 0), std::invalid_argument);
  // The refusal comes before any sheet is started.
  EXPECT_EQ(plotter.sheets_started, 0);
  // With no pages to print, the same small sheet is no error.
  EXPECT_TRUE(tiles_of(plotter, pages_of(0), Vec2(10, 10), Vec2(9, 30), 0).empty());
  // The sheet is large enough here, so only the negative gap can cause the refusal.
  EXPECT_THROW(tiles_of(plotter, pages_of(1), Vec2(10, 10), Vec2(20, 20), -1), std::invalid_argument);
}

TEST(PrintLayout, CornerMarksWinOverTheFrame) {
  const Layout_t layout = pages_of(1);
  recording_plotter_t frame, corners, none;
  // The three calls differ only in the first two flags after the colours: frame alone, frame with
  // corner marks, and neither.
  print(layout, Vec2(10, 10), Vec2(10, 10), frame, all_colors, true, false, false, 0.5, 0, true, 1, {});
  print(layout, Vec2(10, 10), Vec2(10, 10), corners, all_colors, true, true, false, 0.5, 0, true, 1, {});
  print(layout, Vec2(10, 10), Vec2(10, 10), none, all_colors, false, false, false, 0.5, 0, true, 1, {});
  // The part is one stroke; the frame adds one, the corner marks four.
  EXPECT_EQ(none.strokes, 1);
  EXPECT_EQ(frame.strokes, 2);
  // 1 + 4 with both flags set; a frame drawn as well would make it 6.
  EXPECT_EQ(corners.strokes, 5);
}

// A laid-out plan of three pages, one per sheet, gives base-0.eps .. base-2.eps.
TEST(PrintLayout, WritesOneEpsFilePerSheet) {
  scratch_dir d;
  std::vector<part_p> parts;
  // Two squares of side 11 need at least 22 units, more than either side of the 20 x 12 sheet, so
  // each part gets a page of its own.
  for (int i = 0; i < 3; i++) parts.push_back(square_part(11, "big" + std::to_string(i)));
  const Layout_t layout = layout_parts_kdtree(parts, Vec2(20, 12), 0.25, false);
  ASSERT_EQ(layout.size(), 3u);
  print(layout, Vec2(20, 12), Vec2(20, 12), d.path.string(), "model", "slices", all_colors, true, false, false, 0.25,
        "eps", 0, true, 72, {});
  for (int s = 0; s < 3; s++) {
    const fs::path file = d.path / ("model-slices-" + std::to_string(s) + ".eps");
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::string text = slurp(file);
    // Searching backwards from position 0 can only match at the start, so this tests that the file
    // begins with the header.
    EXPECT_EQ(text.rfind("%!PS-Adobe-2.0 EPSF-1.2", 0), 0u);
    // Blue is the colour square_part gives its outline, so finding it shows the part's colour
    // reached the file.
    EXPECT_NE(text.find("0.000000 0.000000 1.000000 setrgbcolor"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(d.path / "model-slices-3.eps"));
}

TEST(PrintLayout, FormatNoneWritesNothingAndUnknownFormatsAreRefused) {
  scratch_dir d;
  const std::string base = (d.path / "plan").string();
  print(pages_of(2), Vec2(10, 10), Vec2(10, 10), base, all_colors, true, false, false, 0, "none", 0, true, 72, {});
  print_trees({}, Vec2(10, 10), Vec2(10, 10), base, all_colors, true, false, false, 0, "none", 0, true, 72);
  EXPECT_THROW(
      print(pages_of(2), Vec2(10, 10), Vec2(10, 10), base, all_colors, true, false, false, 0, "svg", 0, true, 72, {}),
      std::invalid_argument);
  // Holds for all three calls above, so the refused format must not leave a file behind either.
  EXPECT_TRUE(fs::is_empty(d.path));
}

TEST(PrintLayout, UnopenableSheetFileIsReported) {
  scratch_dir d;
  // The directory is never created, so opening the sheet file inside it fails.
  const std::string base = (d.path / "missing-dir" / "plan").string();
  testing::internal::CaptureStdout();
  try {
    print(pages_of(1), Vec2(10, 10), Vec2(10, 10), base, all_colors, true, false, false, 0, "eps", 0, true, 72, {});
    // This does not return from the test as FAIL would, so the capture of stdout is still ended
    // below.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("plan-0.eps"), std::string::npos) << e.what();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: Failed to open \"" + base + "-0.eps\" for writing!\n"), std::string::npos) << out;
}

// Trees print the same number of sheets; without the colour set the red
// labels are never drawn.
TEST(PrintTrees, OneFilePerSheetWithoutRedLabels) {
  scratch_dir d;
  std::vector<part_p> parts;
  for (int i = 0; i < 3; i++) {
    parts.push_back(square_part(8, "P" + std::to_string(i)));
    parts.back()->do_label_at("P", Vec2(4, 4), 1, Vec2(1, 0));
  }
  const auto trees = layout_parts(parts, Vec2(10, 10), 0.1, false);
  ASSERT_EQ(trees.size(), 3u);
  const std::string base = (d.path / "t").string();
  // The sheet takes two 10-unit tiles across, so three trees need two files. The last flag but one
  // is false here and turns the red labels off.
  print_trees(trees, Vec2(10, 10), Vec2(21, 10), base, all_colors, true, false, false, 0, "eps", 0, false, 72);
  EXPECT_TRUE(fs::exists(base + "-0.eps"));
  EXPECT_TRUE(fs::exists(base + "-1.eps"));
  // Has to be checked before the second print below, which does write this file.
  EXPECT_FALSE(fs::exists(base + "-2.eps"));
  for (const char* f : {"-0.eps", "-1.eps"}) {
    const std::string text = slurp(base + f);
    EXPECT_EQ(text.find("1.000000 0.000000 0.000000 setrgbcolor"), std::string::npos);
    // The blue outlines are still there, so the missing red is not just an empty drawing.
    EXPECT_NE(text.find("0.000000 0.000000 1.000000 setrgbcolor"), std::string::npos);
  }
  // One tile per sheet now, with the labels on. The first two files are written again, but the
  // third is new, so the red found in it can only come from this call.
  print_trees(trees, Vec2(10, 10), Vec2(10, 10), base, all_colors, true, false, false, 0, "eps", 0, true, 72);
  EXPECT_NE(slurp(base + "-2.eps").find("1.000000 0.000000 0.000000 setrgbcolor"), std::string::npos);
}

// A converter that fails is reported by print; the EPS sheet stays.
TEST(PrintLayout, FailedConversionIsReported) {
  scratch_dir d;
  const fs::path bin = d.path / "bin";
  fs::create_directory(bin);
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is made executable and run.
  std::ofstream(bin / "gs") << "#!/bin/sh\nexit 1\n";
  fs::permissions(bin / "gs", fs::perms::owner_all);
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string old_path = std::getenv("PATH");
  // PATH is replaced, not extended, so a real gs installed on the machine cannot be found in place
  // of the stub.
  setenv("PATH", bin.c_str(), 1);
  const std::string base = (d.path / "plan").string();
  testing::internal::CaptureStdout();
  // A failed expectation here does not end the test, so the capture and PATH are still restored
  // afterwards.
  EXPECT_THROW(
      print(pages_of(1), Vec2(10, 10), Vec2(10, 10), base, all_colors, true, false, false, 0, "pdf", 0, true, 72, {}),
      conversion_error);
  testing::internal::GetCapturedStdout();
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(fs::exists(base + "-0.eps"));
  EXPECT_FALSE(fs::exists(base + "-0.pdf"));
}
