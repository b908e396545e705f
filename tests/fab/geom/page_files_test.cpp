/*
 * Pins the text that the page writers send to a FILE*, captured into a string for comparison. The
 * PostScript headers turn sheet size, margins and units per inch into a bounding box and an origin
 * moved in by the margins, while paths are scaled after an offset is taken off. The footer's
 * grestore pairs with the header's gsave, so header, paths and footer have to be written in that
 * order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/files.h"
#include "fab/geom/page.h"

using namespace plyvex;
using plyvex_test::capture_file;

// A letter sheet with quarter-inch margins at 72 points per inch is 648 by 828.
TEST(PageFiles, PostScriptHeader) {
  std::string out = capture_file([](FILE* f) { write_ps_header(f, Vec2(8.5, 11), Vec2(0.25, 0.25), 72, 0, false); });
  EXPECT_EQ(out,
            "%!PS-Adobe-2.0\n%BoundingBox: 0 0 648 828\n%PageSize: 648 828\n%Creator: plyvex\n"
            "%%EndComments\n%BeginProlog\n%EndProlog\n0.000000 setlinewidth\ngsave\n18.000000 18.000000 translate\n");
  // With no margins, 1 by 2 at 10 units per inch gives a box of 10 by 20. The final true adds the
  // setbbox and rectclip lines ahead of the line width.
  std::string clipped = capture_file([](FILE* f) { write_ps_header(f, Vec2(1, 2), Vec2(0, 0), 10, 0.5, true); });
  EXPECT_NE(clipped.find("%EndProlog\n0 0 10 20 setbbox\n0 0 10 20 rectclip\n0.500000 setlinewidth\n"),
            std::string::npos);
}

TEST(PageFiles, EpsHeader) {
  std::string out = capture_file([](FILE* f) { write_eps_header(f, Vec2(8.5, 11), Vec2(0.25, 0.25), 72, 0, false); });
  EXPECT_EQ(out,
            "%!PS-Adobe-2.0 EPSF-1.2\n%%Pages: 1\n%%BoundingBox: 0 0 648 828\n%%HiResBoundingBox: 0 0 648 828\n"
            "%%EndComments\n\n%%BeginProlog\n"
            "save countdictstack mark newpath /showpage {} def /setpagedevice /pop load def\n"
            "%%EndProlog\n%%Page 1 1\n%BoundingBox: 0 0 648 828\n%PageSize: 648 828\n"
            "%Creator: slicer by quarnhollow\n%BeginProlog\n%EndProlog\n"
            "0.000000 setlinewidth\ngsave\n18.000000 18.000000 translate\n");
}

TEST(PageFiles, DxfHeaderFooterAndPaths) {
  std::string dxf = capture_file([](FILE* f) {
    write_dxf_header(f, Vec2(1, 1), Vec2(1, 1), 3, 4, true);
    write_dxf_footer(f);
  });
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(dxf.rfind("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n", 0), 0u);
  EXPECT_NE(dxf.find("0\nVPORT\n2\nACTIVE\n70\n0\n10\n0.0\n20\n0.0\n"), std::string::npos);
  EXPECT_NE(dxf.find("16\n0.0\n26\n0.0\n36\n0.0\n"), std::string::npos);
  EXPECT_NE(dxf.find("71\n0\n72\n1000\n73\n1\n74\n3\n75\n0\n76\n0\n77\n0\n78\n0\n0\nENDTAB\n"), std::string::npos);
  // The expected tail is 45 characters long; change both together.
  EXPECT_EQ(dxf.substr(dxf.size() - 45), "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
  // Every group code line is followed by a value line: an even line count.
  EXPECT_EQ(std::count(dxf.begin(), dxf.end(), '\n') % 2, 0);

  std::string ps = capture_file([](FILE* f) {
    write_color(f, Vec3(0, 0, 1));
    // The offset comes off before scaling: x = 3 becomes (3 - 1) * 2 = 4, and y = 2 becomes (2 -
    // 2) * 2 = 0.
    write_poly(f, {Vec2(1, 2), Vec2(3, 2)}, 2, Vec2(1, 2));
    write_ps_footer(f);
  });
  EXPECT_EQ(ps,
            "0.000000 0.000000 1.000000 setrgbcolor\nnewpath\n0.000000 0.000000 moveto\n4.000000 0.000000 lineto\n"
            "stroke\ngrestore\nshowpage\n");
  EXPECT_EQ(capture_file([](FILE* f) { write_eps_footer(f); }), "grestore\nshowpage\n");
}
