/*
 * Checks what the PostScript and DXF plotters write, mostly by comparing exact text. In most
 * plotter tests a lambda passed to capture_file builds the plotter, draws with it and lets it go
 * out of scope, and the returned text is then compared or searched. The ASCII85 decoder here
 * undoes the encoder, both on its own and as the first step in unpacking a raster image. Sheet
 * marks are checked without output text, through a plotter that only records strokes. Random
 * inputs use fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "support/files.h"
#include "fab/geom/dxf-plotter.h"
#include "fab/geom/plotter.h"
#include "fab/geom/sheet-marks.h"

using namespace plyvex;
using plyvex_test::capture_file;

namespace {

// Independent ASCII85 decoder, as PostScript's filter reads the data.
std::vector<unsigned char> ascii85_decode(const std::string& text) {
  std::vector<unsigned char> out;
  uint32_t group[5];
  int n = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // Stopping at the end marker lets a caller pass text that runs on after the data, as the
    // raster test does.
    if (c == '~') break;
    if (c == '\n' || c == ' ') continue;
    // Only between groups does z stand for four zero bytes; n stays 0, so the next character
    // starts a new group.
    if (c == 'z' && n == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    group[n++] = uint32_t(c - '!');
    if (n == 5) {
      uint32_t v = 0;
      for (int j = 0; j < 5; j++) v = v * 85 + group[j];
      // The highest byte comes first: a value of 0x01020304 gives 1, 2, 3, 4.
      for (int j = 3; j >= 0; j--) out.push_back((v >> (8 * j)) & 0xff);
      n = 0;
    }
  }
  // A short group of n characters carries n - 1 bytes. The missing digits are filled with 84, the
  // largest, because the encoder cut them off and zeros would fall short. For the byte 0xff the
  // two digits are 81 and 81: padded with 84 they give 4278608874, whose top byte is 0xff, while
  // zeros would give 4277994750 and a top byte of 0xfe.
  if (n > 0) {
    for (int j = n; j < 5; j++) group[j] = 84;
    uint32_t v = 0;
    for (int j = 0; j < 5; j++) v = v * 85 + group[j];
    for (int j = 0; j < n - 1; j++) out.push_back((v >> (8 * (3 - j))) & 0xff);
  }
  return out;
}

}  // namespace

TEST(PsPlotter, OperatorsAndStrokes) {
  std::string out = capture_file([](FILE* f) {
    ps_plotter_t p(f);
    p.push_attrs();
    p.line_width(3);
    p.color(Vec3(1, 0, 0.5));
    p.rotate(90);
    p.translate(Vec2(1.5, -2));
    p.scale(Vec2(2, 3));
    // A stroke of one point still writes newpath, moveto and stroke, with no lineto.
    p.start_stroke({}, 0);
    p.stroke_point(Vec2(1, 2));
    p.end_stroke();
    p.start_stroke({}, 1);
    p.stroke_point(Vec2(3, 4));
    p.stroke_point(Vec2(5, 6));
    p.end_stroke();
    p.pop_attrs();
  });
  // The line width is printed as an integer, all other numbers with six decimals.
  EXPECT_EQ(out,
            "gsave\n3 setlinewidth\n1.000000 0.000000 0.500000 setrgbcolor\n90.000000 rotate\n"
            "1.500000 -2.000000 translate\n2.000000 3.000000 scale\n"
            "newpath\n1.000000 2.000000 moveto\nstroke\n"
            "newpath\n3.000000 4.000000 moveto\n5.000000 6.000000 lineto\nstroke\ngrestore\n");
}

// The quick number text is printf's "%f" to the byte: rounding of exact
// decimal ties to even (1/128 = 0.0078125), negative zero and values that
// round to it, huge values, infinities and NaN, and seeded random values of
// every scale a sheet meets.
TEST(PutFixed, WritesWhatPrintfWrites) {
  auto printf_text = [](double x) {
    // The longest text compared is the one for -1.797e308: a sign, 309 digits, the point and six
    // decimals, 317 characters before the terminator. In a smaller buffer snprintf would cut the
    // reference short.
    char text[fixed_text_room];
    std::snprintf(text, sizeof text, "%f", x);
    return std::string(text);
  };
  // put_fixed returns the length, which bounds the string, so no terminator is needed. It fills
  // the buffer before the string is built, since arguments are evaluated before the constructor
  // runs.
  auto quick_text = [](double x) {
    char text[fixed_text_room];
    return std::string(text, put_fixed(text, x));
  };
  // Ties go both ways: 1/128 = 0.0078125 goes down to 0.007812, but 3/128 = 0.0234375 goes up to
  // 0.023438, each to the even digit. 9007199254740993 has no double of its own and becomes
  // 9007199254740992.
  const double cases[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1.0 / 128, 3.0 / 128, -5.0 / 128, 0.0000005, 0.0000015,
                          2.5e-7, -2.5e-7, -1e-9, 1e-300, 123456.1234565, 999999.9999995, 0.9999995, 1e15, -1e15,
                          9007199254740993.0, 1e22, 1.7976931348623157e308, -1.7976931348623157e308, 4.9e-324,
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  // Comparing text instead of numbers tells -0.0 from 0.0 and lets NaN match, which never equals
  // itself.
  for (double x : cases) EXPECT_EQ(quick_text(x), printf_text(x)) << printf_text(x);
  boost::random::mt19937 gen(91);
  boost::random::uniform_real_distribution<double> unit(-1, 1);
  // The exponent spreads magnitudes up to 1e12 and down past 1e-12. Odd numerators over 128 give
  // the ties; even ones need at most six decimals and print exactly.
  boost::random::uniform_int_distribution<int> exponent(-12, 12), ties(-100000, 100000);
  for (int i = 0; i < 20000; i++) {
    const double x = unit(gen) * std::pow(10.0, exponent(gen));
    ASSERT_EQ(quick_text(x), printf_text(x)) << printf_text(x);
    const double tie = ties(gen) / 128.0;  // seven decimals ending in 5: a tie at six
    ASSERT_EQ(quick_text(tie), printf_text(tie)) << printf_text(tie);
  }
}

// Strokes, colours and moves through the plotter are the text the printf
// writer gave (kept here as the reference), on seeded random input.
TEST(PsPlotter, WritesThePrintfReferenceText) {
  boost::random::mt19937 gen(7);
  boost::random::uniform_real_distribution<double> coordinate(-2000, 2000), unit(0, 1);
  std::string expected;
  auto line = [&](const char* format, auto... values) {
    char text[1024];
    std::snprintf(text, sizeof text, format, values...);
    expected += text;
  };
  std::string out = capture_file([&](FILE* f) {
    ps_plotter_t p(f);
    for (int s = 0; s < 40; s++) {
      // The order in which the arguments draw from gen is unspecified, so plotter and reference
      // both read the stored values instead of drawing separately.
      const Vec3 c(unit(gen), unit(gen), unit(gen));
      p.color(c);
      line("%f %f %f setrgbcolor\n", c.x, c.y, c.z);
      const Vec2 t(coordinate(gen), coordinate(gen));
      p.translate(t);
      line("%f %f translate\n", t.x, t.y);
      const double angle = coordinate(gen) / 10;
      p.rotate(angle);
      line("%f rotate\n", angle);
      p.start_stroke({}, 0);
      expected += "newpath\n";
      for (int k = 0; k < 50; k++) {
        const Vec2 q(coordinate(gen), coordinate(gen) * 1e-3);
        p.stroke_point(q);
        line("%f %f %s\n", q.x, q.y, k == 0 ? "moveto" : "lineto");
      }
      p.end_stroke();
      expected += "stroke\n";
    }
  });
  EXPECT_EQ(out, expected);
}

// Every encoding must end in the marker and a newline, decode to the input bytes and keep its
// lines short. A case with an empty tail skips only the exact text comparison.
TEST(PsPlotter, Ascii85RoundTripAndLineLength) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::string tail;  // expected text before the end marker's line end
  };
  std::vector<unsigned char> random_bytes(1000);
  uint32_t s = 12345;
  // Unsigned arithmetic wraps modulo 2^32, and the top byte is used because the low bits of such a
  // generator repeat after short periods.
  for (auto& b : random_bytes) b = (s = s * 1103515245u + 12345u) >> 24;
  std::vector<Case> cases = {
      {"empty", {}, "~>"},
      {"four zeros", {0, 0, 0, 0}, "z~>"},
      {"one byte", {0xff}, ""},
      {"multiple of four", {1, 2, 3, 4, 5, 6, 7, 8}, ""},
      {"random", random_bytes, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> enc = ascii85_encode(c.bytes.data(), c.bytes.size());
    std::string text(enc.begin(), enc.end());
    // Without this stop, the subtraction below would wrap for a shorter text and substr would
    // throw.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "~>\n");
    if (!c.tail.empty()) {
      EXPECT_EQ(text.substr(0, text.size() - 1), c.tail);
    }
    EXPECT_EQ(ascii85_decode(text), c.bytes);
    size_t line = 0;
    for (char ch : text) {
      if (ch == '\n') line = 0;
      else {
        // The character is counted before the comparison, so a line may hold 81 characters, the
        // newline not included.
        EXPECT_LE(++line, 81u);
      }
    }
  }
  // A remainder of one byte adds two characters before the end marker.
  std::vector<char> enc = ascii85_encode((const unsigned char*)"abcde", 5);
  // "abcd" fills a group of five characters, "e" adds two, and the marker with its newline three:
  // 10 in all.
  EXPECT_EQ(std::string(enc.begin(), enc.end()).size(), 5u + 2u + 3u);
}

TEST(PsPlotter, RasterImageDecodesToPixels) {
  std::vector<rgb_byte_t> pixels = {rgb_byte_t(10, 20, 30), rgb_byte_t(200, 100, 0)};
  std::string out = capture_file([&](FILE* f) {
    ps_plotter_t p(f);
    p.add_raster_data(pixels, 2, 1);
  });
  EXPECT_NE(out.find("/Width 2\n/Height 1\n/ImageMatrix [2 0 0 -1 0 1]\n"), std::string::npos);
  // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(out.rfind("{\ngsave\n/DeviceRGB setcolorspace\n", 0), 0u);
  size_t data = out.find("} exec\n");
  ASSERT_NE(data, std::string::npos);
  // The 7 skips "} exec\n" itself, so decoding begins at the first data character.
  std::vector<unsigned char> packed = ascii85_decode(out.substr(data + 7));
  std::vector<unsigned char> raw(6);
  // uncompress reads the buffer's capacity from raw_size and writes back the length produced. Two
  // pixels of three bytes fill it exactly; longer data would not return Z_OK, and shorter data
  // fails the size check.
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, packed.data(), packed.size()), Z_OK);
  EXPECT_EQ(raw_size, 6u);
  EXPECT_EQ(raw, (std::vector<unsigned char>{10, 20, 30, 200, 100, 0}));
}

TEST(Matrix3x3, RotateTranslateCompose) {
  matrix_3x3 m;
  m.rotate(M_PI / 2);
  double x = 1, y = 0;
  m.transform(x, y);
  // A tolerance is needed because M_PI / 2 is rounded and its cosine is about 6e-17, not 0.
  EXPECT_NEAR(x, 0, 1e-15);
  EXPECT_NEAR(y, 1, 1e-15);
  matrix_3x3 n;
  // The call made last acts on the point first: (1, 0) turns to (0, 1), then moves by (2, 3) to
  // (2, 4). The opposite order would give (-3, 3).
  n.translate(2, 3);
  n.rotate(M_PI / 2);
  x = 1, y = 0;
  n.transform(x, y);
  EXPECT_NEAR(x, 2, 1e-15);
  EXPECT_NEAR(y, 4, 1e-15);
}

namespace {
// No page is started, so the text holds just the entities, without header or end of file, and can
// be compared whole.
std::string dxf_stroke(const Vec3& colour, int kind, std::vector<Vec2> points) {
  return capture_file([&](FILE* f) {
    dxf_plotter_t p(f);
    p.color(colour);
    p.start_stroke(points, kind);
    for (const Vec2& q : points) p.stroke_point(q);
    p.end_stroke();
  });
}
}  // namespace

TEST(DxfPlotter, LayersByColourAndKind) {
  struct Case {
    const char* name;
    Vec3 colour;
    int kind;
    std::string head;
  };
  // For blue the kind picks the layer: 1 is hole, 2 is frame, and 0 or an unknown kind is
  // boundary. Grey and red get their own layers with the same kind 0 that makes blue a boundary.
  std::vector<Case> cases = {
      {"blue hole", Vec3(0, 0, 1), 1, "0\nLINE\n8\nhole\n62\n5\n39\n2\n"},
      {"blue boundary", Vec3(0, 0, 1), 0, "0\nLINE\n8\nboundary\n62\n5\n39\n2\n"},
      {"blue frame", Vec3(0, 0, 1), 2, "0\nLINE\n8\nframe\n62\n5\n39\n2\n"},
      {"blue, unknown kind", Vec3(0, 0, 1), 7, "0\nLINE\n8\nboundary\n62\n5\n39\n2\n"},
      {"grey", Vec3(0.3, 0.3, 0.3), 0, "0\nLINE\n8\nfold-line\n62\n250\n39\n110\n"},
      {"red", Vec3(1, 0, 0), 0, "0\nLINE\n8\nannotation\n62\n1\n39\n211\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a page the scale is 72 units per inch, so (72, 0) and (144, 72) come out as (1, 0)
    // and (2, 1).
    std::string out = dxf_stroke(c.colour, c.kind, {Vec2(72, 0), Vec2(144, 72)});
    EXPECT_EQ(out, c.head + "10\n1.000000\n20\n0.000000\n11\n2.000000\n21\n1.000000\n");
  }
  EXPECT_EQ(dxf_stroke(Vec3(0, 0, 1), 0, {Vec2(5, 5)}), "");  // one point: no line
}

TEST(DxfPlotter, TransformStackAndUnknownKindReset) {
  std::string out = capture_file([](FILE* f) {
    dxf_plotter_t p(f);
    p.color(Vec3(1, 0, 0));
    p.push_attrs();
    p.translate(Vec2(72, 0));
    p.rotate(90);
    p.start_stroke({}, 0);
    p.stroke_point(Vec2(0, 0));
    // The rotation acts first, taking (72, 0) to (0, 72); the translation then gives (72, 72),
    // which is (1, 1) after division by 72.
    p.stroke_point(Vec2(72, 0));  // maps to page point (1, 1)
    p.end_stroke();
    p.pop_attrs();
    p.start_stroke({}, 0);
    p.stroke_point(Vec2(0, 0));
    p.stroke_point(Vec2(144, 0));  // the transform before the push
    p.end_stroke();
    p.pop_attrs();  // unmatched: ignored
    p.color(Vec3(0, 0, 1));
    p.start_stroke({}, 9);
    p.stroke_point(Vec2(0, 0));
    p.stroke_point(Vec2(72, 0));
    // The stored kind is read while the stroke is still open: 9 has been replaced by 0.
    EXPECT_EQ(p.kind, 0);
  });
  EXPECT_NE(out.find("10\n1.000000\n20\n0.000000\n11\n1.000000\n21\n1.000000\n"), std::string::npos);
  EXPECT_NE(out.find("10\n0.000000\n20\n0.000000\n11\n2.000000\n21\n0.000000\n"), std::string::npos);
}

TEST(DxfPlotter, MultiPageRunIsOneDocumentAtTheScaleInForce) {
  std::string out = capture_file([](FILE* f) {
    dxf_plotter_t p(f);
    for (int page = 0; page < 2; page++) {
      p.start_page(page, 2, Vec2(10, 5), Vec2(0.5, 0.5), 25.4, 0);
      p.color(Vec3(0, 0, 1));
      p.start_stroke({}, 0);
      p.stroke_point(Vec2(0, 0));
      p.stroke_point(Vec2(25.4, 0));  // one model unit at 25.4 units per inch
      p.end_stroke();
      p.end_page(Vec2(10, 5), 25.4);
    }
  });
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) n++;
    return n;
  };
  // The header comes once and the end of file once although two pages are drawn, so start_page and
  // end_page must act on the page number and page count.
  EXPECT_EQ(count("$ACADVER"), 1u);
  EXPECT_EQ(count("0\nEOF\n"), 1u);
  EXPECT_EQ(out.substr(out.size() - 15), "0\nENDSEC\n0\nEOF\n");
  EXPECT_EQ(count("\nLINE\n"), 2u);
  EXPECT_NE(out.find("11\n1.000000\n21\n0.000000\n"), std::string::npos);
  // The second sheet lies to the right of the first (10 + 2 * 0.5 + gap).
  EXPECT_NE(out.find("11\n13.000000\n21\n0.000000\n"), std::string::npos);
}

namespace {
// Records the strokes handed to a plotter.
struct recording_plotter : plotter_t {
  // The three vectors run in parallel: start_stroke adds one entry to each, so index i describes
  // one stroke. Transforms do nothing here, so points are recorded exactly as passed.
  std::vector<std::vector<Vec2>> strokes;
  std::vector<Vec3> colours;
  std::vector<int> kinds;
  Vec3 current;
  void start_page(int, int, const Vec2&, const Vec2&, double, double) override {}
  void end_page(const Vec2&, double) override {}
  void push_attrs() override {}
  void pop_attrs() override {}
  void line_width(int) override {}
  void color(const Vec3& c) override { current = c; }
  void rotate(double) override {}
  void translate(const Vec2&) override {}
  void scale(const Vec2&) override {}
  // The point list is ignored; points arrive through stroke_point, which needs a stroke started
  // first because it appends to the last one.
  void start_stroke(const std::vector<Vec2>&, int kind) override {
    strokes.emplace_back();
    colours.push_back(current);
    kinds.push_back(kind);
  }
  void stroke_point(const Vec2& p) override { strokes.back().push_back(p); }
  void end_stroke() override {}
  void add_raster_data(const std::vector<rgb_byte_t>&, int, int) override {}
};
}  // namespace

TEST(SheetMarks, FrameCornersAndNotches) {
  recording_plotter p;
  write_frame(p, Vec2(0, 0), Vec2(10, 20), Vec2(1, 1), 1);
  ASSERT_EQ(p.strokes.size(), 1u);
  // The outline lies half the (1, 1) margin outside the box, and the first corner is repeated to
  // close it.
  EXPECT_EQ(p.strokes[0], (std::vector<Vec2>{{-0.5, -0.5}, {10.5, -0.5}, {10.5, 20.5}, {-0.5, 20.5}, {-0.5, -0.5}}));
  EXPECT_EQ(p.colours[0], Vec3(1, 0, 1));
  EXPECT_EQ(p.kinds[0], 0);

  recording_plotter c;
  write_corners(c, Vec2(0, 0), Vec2(10, 20), Vec2(1, 1), 72);
  ASSERT_EQ(c.strokes.size(), 4u);
  for (const auto& s : c.strokes) {
    ASSERT_EQ(s.size(), 3u);
    EXPECT_DOUBLE_EQ(distance(s[0], s[1]), 36);  // the arm stays half an inch
    EXPECT_DOUBLE_EQ(distance(s[2], s[1]), 36);
  }
  // Half the margin times the scale of 72 is 36; the corner itself is the middle point of its
  // three.
  EXPECT_EQ(c.strokes[0][1], Vec2(-36, -36));

  recording_plotter k;
  write_kinematic_frame(k, Vec2(0, 0), Vec2(10, 20), Vec2(1, 2), 1);
  ASSERT_EQ(k.strokes[0].size(), 13u);
  // Half the vertical margin of 2 puts the top edge at 20 + 1 = 21, and the notch reaches inward
  // from there.
  EXPECT_EQ(k.strokes[0][4], Vec2(7.5, 21 - 0.5));  // top notch tip, r = 0.5
  EXPECT_EQ(k.strokes[0][8], Vec2(-0.5 + 0.5, 5.5));
  EXPECT_EQ(k.strokes[0].front(), k.strokes[0].back());

  recording_plotter w;
  write_poly(w, {Vec2(2, 3)}, 2, Vec2(1, 1), 1);
  EXPECT_EQ(w.strokes[0][0], Vec2(2, 4));
  // Kind 1 is the one the DXF plotter puts on the hole layer when the colour is blue.
  EXPECT_EQ(w.kinds[0], 1);
}

namespace {

// One sheet of n blue sides and one grey fold side.
void draw_sheet(plotter_t& p, int page, int pages) {
  // At 72 units per inch the sides are one unit long in the DXF text.
  p.start_page(page, pages, Vec2(10, 5), Vec2(0.5, 0.5), 72, 0);
  p.color(Vec3(0, 0, 1));
  p.start_stroke({}, 0);
  p.stroke_point(Vec2(0, 0));
  p.stroke_point(Vec2(72, 0));
  p.stroke_point(Vec2(72, 72));
  p.end_stroke();
  p.color(Vec3(0.3, 0.3, 0.3));
  p.start_stroke({}, 0);
  p.stroke_point(Vec2(0, 0));
  p.stroke_point(Vec2(72, 72));
  p.end_stroke();
  p.end_page(Vec2(10, 5), 72);
}

}  // namespace

TEST(DxfSheetsPlotter, EverySheetIsAWholeDocumentOfItsOwn) {
  // Locals are destroyed in reverse order, so the plotter goes before the directory object that
  // its paths came from.
  plyvex_test::scratch_dir dir;
  dxf_sheets_plotter_t p(dir.at("plan"));
  for (int page = 0; page < 2; page++) draw_sheet(p, page, 2);
  ASSERT_EQ(p.files().size(), 2u);
  for (int page = 0; page < 2; page++) {
    SCOPED_TRACE(page);
    EXPECT_EQ(p.files()[page], dir.at("plan-" + std::to_string(page) + ".dxf"));
    // The plotter is still alive here, so each file must already be complete once its end_page has
    // returned.
    const std::string text = plyvex_test::slurp(p.files()[page]);
    EXPECT_EQ(text.rfind("0\nSECTION\n2\nHEADER\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 15), "0\nENDSEC\n0\nEOF\n");
    EXPECT_NE(text.find("LINE\n8\nboundary\n"), std::string::npos);
    EXPECT_NE(text.find("LINE\n8\nfold-line\n"), std::string::npos);
    // Each sheet starts at the drawing's origin: the second is not shifted.
    EXPECT_NE(text.find("10\n0.000000\n20\n0.000000\n11\n1.000000\n21\n0.000000\n"), std::string::npos);
  }
}

TEST(DxfSheetsPlotter, ASheetNotFinishedIsRemovedAndAnUnwritableOneNamed) {
  plyvex_test::scratch_dir dir;
  {
    dxf_sheets_plotter_t p(dir.at("plan"));
    draw_sheet(p, 0, 2);
    // The page is opened and never ended, so the plotter's destructor has to remove its file while
    // leaving the finished sheet 0 in place.
    p.start_page(1, 2, Vec2(10, 5), Vec2(0.5, 0.5), 72, 0);
    p.color(Vec3(0, 0, 1));
  }  // the run stopped inside sheet 1
  EXPECT_TRUE(std::filesystem::exists(dir.at("plan-0.dxf")));
  EXPECT_FALSE(std::filesystem::exists(dir.at("plan-1.dxf")));
  dxf_sheets_plotter_t nowhere(dir.at("missing/plan"));
  try {
    draw_sheet(nowhere, 0, 1);
    // FAIL returns from the test, so the last check is reached only after the expected exception.
    FAIL() << "wrote into a folder that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing/plan-0.dxf"), std::string::npos) << e.what();
  }
  // The failed start must leave no sheet open, and drawing then is reported as a logic_error,
  // distinct from the runtime_error for the file.
  EXPECT_THROW(nowhere.stroke_point(Vec2(0, 0)), std::logic_error);  // no sheet open
}
