/*
 * Tests a page that collects coloured polylines and prints them as PostScript, EPS or DXF. The
 * file tests fill a page, print it into a scratch directory and compare the text read back with
 * literal output or with a small printf reference. The remaining tests work in memory on the
 * bounding box, on resizing and fitting, and on text strokes. Throughout, polylines and colours
 * are parallel lists that must stay the same length.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fab/base/props.h"
#include "fab/geom/page.h"

using namespace plyvex;
namespace fs = std::filesystem;

namespace {

// Supplies the one property these pages need, the number of output units per inch. It has to be
// there before printing, since the coordinates are scaled by it.
boost::shared_ptr<prop_manager> manager(double unit_conversion) {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  props->add_prop<double>("unit_conversion", unit_conversion, false);
  return props;
}

// A file that cannot be opened reads as empty text, so a page that was not written shows up as a
// failed comparison.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own scratch directory. The process id and the test name are both in the
// path, so tests running at the same time in separate processes do not share files.
class PageFile : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("page-test-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // Runs after a failed assertion too, so files from a broken test are still removed.
  void TearDown() override { fs::remove_all(dir); }
  // Returns a path without an extension; print adds a dot and the format name, so base("p") with
  // "ps" becomes p.ps.
  std::string base(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

// The whole DXF text up to the first entity. It does not depend on page size, margins or scale, so
// tests with different sheets share it and append only their entities and the closing lines.
const char* const dxf_header =
    "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
    "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n70\n1\n"
    "0\nVPORT\n2\nACTIVE\n70\n0\n"
    "10\n0.0\n20\n0.0\n11\n0.0\n21\n0.0\n12\n0.0\n22\n0.0\n13\n0.0\n23\n0.0\n"
    "14\n0.0\n24\n0.0\n15\n0.0\n25\n0.0\n16\n0.0\n26\n0.0\n36\n0.0\n17\n0.0\n27\n0.0\n37\n0.0\n"
    "40\n0.0\n41\n0.0\n42\n0.0\n43\n0.0\n44\n0.0\n50\n0.0\n51\n0.0\n"
    "71\n0\n72\n1000\n73\n1\n74\n3\n75\n0\n76\n0\n77\n0\n78\n0\n"
    "0\nENDTAB\n0\nENDSEC\n"
    "0\nSECTION\n2\nENTITIES\n";

}  // namespace

// One blue segment and a one-point red polyline on a 2 x 1 sheet, margins
// 0.5, ten units per inch, offset (1, 2): every point moves by (-1, -2)
// before scaling.
TEST_F(PageFile, PrintsEachFormat) {
  page_t page(manager(10));
  page.size = Vec2(2, 1);
  page.margins = Vec2(0.5, 0.5);
  page.write_poly({Vec2(1, 2), Vec2(2.5, 3)}, Vec3(0, 0, 1));
  page.write_poly({Vec2(1, 2.25)}, Vec3(1, 0, 0));

  // The sheet is (2 + 2 * 0.5) * 10 = 30 by (1 + 2 * 0.5) * 10 = 20, and the margin moves the
  // origin by 5. The second point of the segment lands at ((2.5 - 1) * 10, (3 - 2) * 10) = (15,
  // 10).
  page.print(base("p"), "ps", Vec2(1, 2), false);
  EXPECT_EQ(slurp(dir / "p.ps"),
            "%!PS-Adobe-2.0\n%BoundingBox: 0 0 30 20\n%PageSize: 30 20\n%Creator: plyvex\n%%EndComments\n"
            "%BeginProlog\n%EndProlog\n0.000000 setlinewidth\ngsave\n5.000000 5.000000 translate\n"
            "0.000000 0.000000 1.000000 setrgbcolor\nnewpath\n0.000000 0.000000 moveto\n15.000000 10.000000 lineto\n"
            "stroke\n"
            "1.000000 0.000000 0.000000 setrgbcolor\nnewpath\n0.000000 2.500000 moveto\nstroke\n"
            "grestore\nshowpage\n");

  // The same page is printed again with clipping on. The coordinates match the first output, which
  // shows that print applies the offset without changing the stored points.
  page.print(base("p"), "eps", Vec2(1, 2), true);
  EXPECT_EQ(slurp(dir / "p.eps"),
            "%!PS-Adobe-2.0 EPSF-1.2\n%%Pages: 1\n%%BoundingBox: 0 0 30 20\n%%HiResBoundingBox: 0 0 30 20\n"
            "%%EndComments\n\n%%BeginProlog\n"
            "save countdictstack mark newpath /showpage {} def /setpagedevice /pop load def\n"
            "%%EndProlog\n%%Page 1 1\n%BoundingBox: 0 0 30 20\n%PageSize: 30 20\n"
            "%Creator: slicer by quarnhollow\n%BeginProlog\n%EndProlog\n"
            "0 0 30 20 setbbox\n0 0 30 20 rectclip\n"
            "0.000000 setlinewidth\ngsave\n5.000000 5.000000 translate\n"
            "0.000000 0.000000 1.000000 setrgbcolor\nnewpath\n0.000000 0.000000 moveto\n15.000000 10.000000 lineto\n"
            "stroke\n"
            "1.000000 0.000000 0.000000 setrgbcolor\nnewpath\n0.000000 2.500000 moveto\nstroke\n"
            "grestore\nshowpage\n");

  // DXF: one LINE per segment (a one-point polyline has none), cut lines on
  // their own layer.
  page.print(base("p"), "dxf", Vec2(1, 2), false);
  EXPECT_EQ(slurp(dir / "p.dxf"), std::string(dxf_header) +
                                      "0\nLINE\n8\nboundary\n62\n5\n10\n0.000000\n20\n0.000000\n11\n15.000000\n21\n"
                                      "10.000000\n0\nENDSEC\n0\nEOF\n");
}

// Seeded random polylines in every format are the text of the printf
// writer (kept here as the reference): colours, moveto/lineto lines and
// DXF LINE entities on their layers.
TEST_F(PageFile, WritesThePrintfReferenceText) {
  // The fixed seed makes a failure repeatable.
  boost::random::mt19937 gen(13);
  boost::random::uniform_real_distribution<double> coordinate(-50, 50), unit(0, 1);
  page_t page(manager(72));
  page.size = Vec2(40, 30);
  page.margins = Vec2(0.25, 0.25);
  const Vec2 offset(1.5, -2.25);
  std::string ps_body, dxf_body;
  // Formats one piece of the reference text. The buffer is far larger than the longest piece, so
  // nothing is cut off.
  auto add = [](std::string& to, const char* format, auto... values) {
    char text[1024];
    std::snprintf(text, sizeof text, format, values...);
    to += text;
  };
  for (int k = 0; k < 30; k++) {
    std::vector<Vec2> line;
    // Lengths run from 1 to 7 points. Together with the colour choice by k % 3, the first 21
    // rounds already pair each length with both blue and random colours. The order in which the
    // two coordinates are drawn does not matter, because the reference reads them back from the
    // stored line.
    for (int i = 0; i < 1 + k % 7; i++) line.emplace_back(coordinate(gen), coordinate(gen));
    const Vec3 color = k % 3 == 0 ? Vec3(0, 0, 1) : Vec3(unit(gen), unit(gen), unit(gen));
    page.write_poly(line, color);
    add(ps_body, "%f %f %f setrgbcolor\nnewpath\n", color.x, color.y, color.z);
    for (size_t i = 0; i < line.size(); i++)
      add(ps_body, "%f %f %s\n", (line[i].x - offset.x) * 72, (line[i].y - offset.y) * 72, i == 0 ? "moveto" : "lineto");
    ps_body += "stroke\n";
    // Pure blue is what marks a cut line. It selects the boundary layer with colour number 5;
    // other colours go to the annotation layer with number 1.
    const bool cut = color == Vec3(0, 0, 1);
    // Starting at 1 makes one LINE per neighbouring pair, so a line of 4 points gives 3 entities
    // and a single point gives none.
    for (size_t i = 1; i < line.size(); i++) {
      const Vec2 a = (line[i - 1] - offset) * 72, b = (line[i] - offset) * 72;
      add(dxf_body, "0\nLINE\n8\n%s\n62\n%d\n10\n%f\n20\n%f\n11\n%f\n21\n%f\n", cut ? "boundary" : "annotation",
          cut ? 5 : 1, a.x, a.y, b.x, b.y);
    }
  }
  page.print(base("r"), "ps", offset, false);
  const std::string ps = slurp(dir / "r.ps");
  const std::string ps_head = "0.000000 setlinewidth\ngsave\n18.000000 18.000000 translate\n";
  // Has to stop the test on failure: adding the length to npos would wrap round and the comparison
  // below would start at a meaningless place.
  ASSERT_NE(ps.find(ps_head), std::string::npos) << ps.substr(0, 400);
  EXPECT_EQ(ps.substr(ps.find(ps_head) + ps_head.size()), ps_body + "grestore\nshowpage\n");
  page.print(base("r"), "dxf", offset, false);
  EXPECT_EQ(slurp(dir / "r.dxf"), std::string(dxf_header) + dxf_body + "0\nENDSEC\n0\nEOF\n");
}

// A page without polylines still prints as a complete file, with the header followed directly by
// the footer.
TEST_F(PageFile, EmptyPage) {
  page_t page(manager(72));
  page.size = Vec2(8.5, 11);
  page.margins = Vec2(0.25, 0.25);
  page.print(base("e"), "dxf", Vec2(0, 0), false);
  EXPECT_EQ(slurp(dir / "e.dxf"), std::string(dxf_header) + "0\nENDSEC\n0\nEOF\n");
  page.print(base("e"), "eps", Vec2(0, 0), false);
  const std::string eps = slurp(dir / "e.eps");
  EXPECT_EQ(eps.rfind("%!PS-Adobe-2.0 EPSF-1.2\n%%Pages: 1\n%%BoundingBox: 0 0 648 828\n", 0), 0u);
  EXPECT_NE(eps.find("18.000000 18.000000 translate\ngrestore\nshowpage\n"), std::string::npos);
}

TEST_F(PageFile, PrintPagesNumbersFromZero) {
  std::vector<page_p> pages;
  for (int i = 0; i < 3; i++) {
    pages.emplace_back(new page_t(manager(1)));
    // The x coordinate equals the page number, so the text of each file shows which page it came
    // from.
    pages.back()->write_poly({Vec2(i, 0), Vec2(i, 1)}, Vec3(0, 0, 0));
  }
  print_pages(base("out"), pages, "ps");
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const std::string text = slurp(dir / ("out-" + std::to_string(i) + ".ps"));
    EXPECT_NE(text.find(std::to_string(i) + ".000000 0.000000 moveto\n"), std::string::npos);
  }
  // Three pages use the numbers 0 to 2, so a file numbered 3 would mean the count started at 1 or
  // ran too far.
  EXPECT_FALSE(fs::exists(dir / "out-3.ps"));
}

// Failures name what went wrong; nothing is written through a missing file.
TEST_F(PageFile, FailuresAreClearErrors) {
  page_t page(manager(72));
  page.write_poly({Vec2(0, 0), Vec2(1, 1)}, Vec3(0, 0, 1));
  try {
    page.print(base("x"), "pdf", Vec2(0, 0), false);
    FAIL() << "no error for an unknown format";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\"pdf\""), std::string::npos);
  }
  // An unknown format has to be rejected before a file is opened, or an empty one would be left
  // here.
  EXPECT_TRUE(fs::is_empty(dir));

  const std::string missing = base("no-such-dir/x");
  try {
    page.print(missing, "ps", Vec2(0, 0), false);
    FAIL() << "no error for a file that cannot be opened";
  } catch (const std::runtime_error& e) {
    // The message must hold the full name including the added extension, along with the system's
    // reason.
    EXPECT_NE(std::string(e.what()).find(missing + ".ps"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }

  // A full disk: the error says so and no partial page is left behind.
  fs::create_symlink("/dev/full", dir / "full.ps");
  // On Linux, writes to /dev/full fail with a no-space error although opening it succeeds.
  // Buffered output may meet that error only when it is flushed or closed, so a successful open
  // proves nothing.
  try {
    page.print(base("full"), "ps", Vec2(0, 0), false);
    FAIL() << "no error for a failed write";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  // symlink_status looks at the link itself and does not follow it to the device, so this checks
  // that the directory entry is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "full.ps")));

  // Braces keep this a variable; with parentheses it would be read as a function declaration. A
  // page may be built without properties, and the error comes only when it is printed.
  page_t orphan{boost::shared_ptr<prop_manager>()};
  EXPECT_THROW(orphan.print(base("o"), "ps", Vec2(0, 0), false), std::invalid_argument);
  EXPECT_THROW(print_pages(base("n"), {page_p()}, "ps"), std::invalid_argument);
}

TEST(Page, BoxAndResize) {
  page_t page(manager(1));
  auto empty = page.bbox();
  // The empty box is inside out, with its minimum above its maximum, so the first point added
  // replaces both corners.
  EXPECT_EQ(empty.first, Vec2(DBL_MAX, DBL_MAX));
  EXPECT_EQ(empty.second, Vec2(-DBL_MAX, -DBL_MAX));
  page.size = Vec2(7, 7);
  page.resize_page();
  // Subtracting those corners would give a huge negative size, so a page with no points has to be
  // handled apart and becomes 0 by 0.
  EXPECT_EQ(page.size, Vec2(0, 0));

  page.write_poly({Vec2(2, 0), Vec2(5, 3)}, Vec3(0, 0, 1));
  page.write_poly({Vec2(3, -1)}, Vec3(0, 0, 1));
  // The points span (2, -1) to (5, 3), giving a size of 3 by 4. Everything moves by (-2, 1) to put
  // the lower corner at the origin, which takes (3, -1) to (1, 0).
  page.resize_page();
  EXPECT_EQ(page.size, Vec2(3, 4));
  EXPECT_EQ(page.bbox().first, Vec2(0, 0));
  EXPECT_EQ(page.bbox().second, Vec2(3, 4));
  EXPECT_EQ(page.polylines[1][0], Vec2(1, 0));
}

TEST(Page, FitOnPage) {
  struct Case {
    const char* name;
    Vec2 size;
    std::vector<Vec2> points;
    Vec2 expected_max;
  } cases[] = {
      {"taller than wide", Vec2(10, 10), {Vec2(1, 1), Vec2(3, 5)}, Vec2(5, 10)},
      {"wider than tall", Vec2(10, 4), {Vec2(-1, 0), Vec2(1, 0.5)}, Vec2(10, 2.5)},
      {"vertical line", Vec2(10, 4), {Vec2(3, 1), Vec2(3, 3)}, Vec2(0, 4)},
      {"one point only moves", Vec2(10, 4), {Vec2(3, 1)}, Vec2(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_t page(manager(1));
    page.size = c.size;
    page.write_poly(c.points, Vec3(0, 0, 1));
    // One scale serves both axes, the smaller of the two ratios. In the first case the drawing is
    // 2 by 4 on a 10 by 10 sheet, so min(5, 2.5) = 2.5 gives 5 by 10. A direction without extent
    // sets no limit: the vertical line scales by 4 / 2 = 2, and a single point is only moved to
    // the origin.
    page.fit_on_page();
    EXPECT_EQ(page.size, c.size);
    EXPECT_EQ(page.bbox().first, Vec2(0, 0));
    // The far corner has been through a scaling, so it is allowed a rounding error that the corner
    // at the origin is not.
    EXPECT_NEAR(page.bbox().second.x, c.expected_max.x, 1e-12);
    EXPECT_NEAR(page.bbox().second.y, c.expected_max.y, 1e-12);
  }
}

// Each polyline keeps its colour: text strokes all get the text's colour, and
// the strokes returned are exactly the ones appended.
TEST(Page, WriteStringKeepsOneColourPerPolyline) {
  page_t page(manager(1));
  page.write_poly({Vec2(0, 0), Vec2(1, 0)}, Vec3(0, 0, 1));
  auto strokes = page.write_string("AB", Vec3(1, 0, 0), Vec2(1, 1), 0.5, Vec2(1, 0), align_left);
  ASSERT_TRUE(strokes);
  ASSERT_GT(strokes->size(), 2u);
  // Both size checks end the test on failure, since the loop below indexes the two lists and the
  // strokes with one counter.
  ASSERT_EQ(page.polylines.size(), 1 + strokes->size());
  ASSERT_EQ(page.colors.size(), page.polylines.size());
  EXPECT_EQ(page.colors[0], Vec3(0, 0, 1));
  for (size_t i = 1; i < page.colors.size(); i++) {
    EXPECT_EQ(page.colors[i], Vec3(1, 0, 0));
    // The blue line added earlier holds index 0, so stroke i - 1 sits at index i.
    EXPECT_EQ(page.polylines[i], (*strokes)[i - 1]);
  }
  EXPECT_THROW(page.write_string("", Vec3(1, 0, 0), Vec2(0, 0), 1, Vec2(1, 0), align_left), std::out_of_range);
  // The call that threw must leave both lists as they were, without a colour or a stroke half
  // added.
  EXPECT_EQ(page.colors.size(), page.polylines.size());
  EXPECT_EQ(page.polylines.size(), 1 + strokes->size());
}
