#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "fab/base/font.h"
#include "fab/geom/text.h"

using namespace plyvex;
using vorn::Vec2;

namespace {

using strokes_t = std::vector<std::vector<Vec2>>;

strokes_t placed(const std::string& text, Vec2 position, double height, Vec2 direction, Alignment alignment) {
  strokes_t out;
  place_text(text, position, height, direction, alignment, &out);
  return out;
}

void expect_same_shape(const strokes_t& a, const strokes_t& b, Vec2 shift) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    ASSERT_EQ(a[i].size(), b[i].size());
    for (size_t j = 0; j < a[i].size(); j++) {
      EXPECT_NEAR(a[i][j].x + shift.x, b[i][j].x, 1e-12);
      EXPECT_NEAR(a[i][j].y + shift.y, b[i][j].y, 1e-12);
    }
  }
}

double min_x(const strokes_t& s) {
  double m = DBL_MAX;
  for (auto& l : s)
    for (auto& p : l) m = std::min(m, p.x);
  return m;
}
double max_x(const strokes_t& s) {
  double m = -DBL_MAX;
  for (auto& l : s)
    for (auto& p : l) m = std::max(m, p.x);
  return m;
}

}  // namespace

// Height 1 at the origin along x: every glyph point lands 0.8 times its glyph
// coordinates from the origin, moved by half the glyph's width along x.
TEST(Text, OneGlyphAtUnitHeight) {
  const font_letter_t& a = f_letters.at('A');
  strokes_t out = placed("A", Vec2(0, 0), 1, Vec2(1, 0), align_left);
  ASSERT_EQ(out.size(), a.contours.size());
  const double d = (a.height - 0.8) * 0.5;  // baseline glyph (class 0)
  ASSERT_EQ(a.placement, 0);
  for (size_t i = 0; i < out.size(); i++) {
    ASSERT_EQ(out[i].size(), a.contours[i].size());
    for (size_t j = 0; j < out[i].size(); j++) {
      EXPECT_NEAR(out[i][j].x, 0.8 * (a.contours[i][j].x + a.width / 2), 1e-12);
      EXPECT_NEAR(out[i][j].y, 0.8 * (a.contours[i][j].y + d), 1e-12);
    }
  }
}

// Alignment moves the whole text back along its direction by its width (right)
// or half of it (centre); glyphs are centred on their origins, so a right
// aligned text ends at its position and a left aligned one starts there.
TEST(Text, AlignmentShiftsByTheTextWidth) {
  const std::string text = "AT-B";
  const double height = 2, g = 0.8 * height;
  const double w = get_width_of(text, 0.3) * g;
  const Vec2 at(5, 1);
  strokes_t left = placed(text, at, height, Vec2(1, 0), align_left);
  strokes_t centre = placed(text, at, height, Vec2(1, 0), align_center);
  strokes_t right = placed(text, at, height, Vec2(1, 0), align_right);
  expect_same_shape(left, centre, Vec2(-w / 2, 0));
  expect_same_shape(left, right, Vec2(-w, 0));
  EXPECT_NEAR(min_x(left), at.x, 1e-3);
  EXPECT_NEAR(max_x(right), at.x, 1e-3);
  EXPECT_NEAR(min_x(centre) + max_x(centre), 2 * at.x, 1e-3);
}

// A direction turns the text about its position; (0, 0) means along x and
// the length of the direction does not matter.
TEST(Text, DirectionTurnsAboutThePosition) {
  const Vec2 at(3, -2);
  strokes_t along_x = placed("Ag6", at, 1.5, Vec2(1, 0), align_center);
  struct Case {
    const char* name;
    Vec2 direction;
    double angle;
  } cases[] = {{"quarter turn left", Vec2(0, 1), M_PI / 2},
               {"half turn", Vec2(-3, 0), M_PI},
               {"diagonal, long vector", Vec2(7, 7), M_PI / 4},
               {"zero direction", Vec2(0, 0), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    strokes_t turned = placed("Ag6", at, 1.5, c.direction, align_center);
    ASSERT_EQ(turned.size(), along_x.size());
    const double s = std::sin(c.angle), k = std::cos(c.angle);
    for (size_t i = 0; i < turned.size(); i++)
      for (size_t j = 0; j < turned[i].size(); j++) {
        const Vec2 p = along_x[i][j] - at;
        EXPECT_NEAR(turned[i][j].x, at.x + k * p.x - s * p.y, 1e-12);
        EXPECT_NEAR(turned[i][j].y, at.y + s * p.x + k * p.y, 1e-12);
      }
  }
}

// "6" and "9" each get a two-point bar 0.4 glyph units long, centred under
// the digit and below every point of its glyph; other characters get none.
TEST(Text, SixAndNineCarryABar) {
  const font_letter_t& six = f_letters.at('6');
  const font_letter_t& nine = f_letters.at('9');
  strokes_t out = placed("69", Vec2(0, 0), 1, Vec2(1, 0), align_left);
  ASSERT_EQ(out.size(), six.contours.size() + nine.contours.size() + 2);
  const std::vector<Vec2>& bar6 = out[six.contours.size()];
  const std::vector<Vec2>& bar9 = out.back();
  for (const auto* bar : {&bar6, &bar9}) {
    ASSERT_EQ(bar->size(), 2u);
    EXPECT_NEAR((*bar)[1].x - (*bar)[0].x, 0.8 * 0.4, 1e-12);
    EXPECT_DOUBLE_EQ((*bar)[0].y, (*bar)[1].y);
  }
  double lowest = DBL_MAX;
  for (size_t i = 0; i < out.size(); i++)
    if (&out[i] != &bar6 && &out[i] != &bar9)
      for (const Vec2& p : out[i]) lowest = std::min(lowest, p.y);
  EXPECT_LT(bar6[0].y, lowest);
  // Each bar sits under the centre of its own digit.
  EXPECT_NEAR((bar6[0].x + bar6[1].x) / 2, 0.8 * six.width / 2, 1e-12);
  EXPECT_NEAR((bar9[0].x + bar9[1].x) / 2, 0.8 * (six.width + 0.3 + nine.width / 2), 1e-12);
  EXPECT_EQ(placed("8", Vec2(0, 0), 1, Vec2(1, 0), align_left).size(), f_letters.at('8').contours.size());
}

TEST(Text, EmptyTextThrowsAndAppendsNothing) {
  strokes_t out = {{Vec2(1, 1)}};
  EXPECT_THROW(place_text("", Vec2(0, 0), 1, Vec2(1, 0), align_right, &out), std::out_of_range);
  EXPECT_THROW(draw_string_into(Imath::Matrix33<double>(), "", &out), std::out_of_range);
  EXPECT_EQ(out.size(), 1u);
}

// A byte without a glyph is reported and drawn as nothing; the glyphs around
// it are still drawn.
TEST(Text, MissingGlyphIsReported) {
  testing::internal::CaptureStdout();
  strokes_t out;
  draw_string_into(Imath::Matrix33<double>(), std::string("A\x01T"), &out);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "\x01 is not in the font set;\n");
  EXPECT_EQ(out.size(), f_letters.at('A').contours.size() + f_letters.at('T').contours.size());
}

// The FILE* writer strokes each placed polyline scaled, with no colour.
TEST(Text, WriteStringToFile) {
  FILE* file = std::tmpfile();
  write_string(file, "T", Vec2(1, 0), 1, Vec2(1, 0), 10, align_left);
  std::rewind(file);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
  std::fclose(file);
  strokes_t out = placed("T", Vec2(1, 0), 1, Vec2(1, 0), align_left);
  std::string expected;
  for (const auto& line : out) {
    expected += "newpath\n";
    for (size_t i = 0; i < line.size(); i++) {
      char row[128];
      std::snprintf(row, sizeof row, "%f %f %s\n", line[i].x * 10, line[i].y * 10, i ? "lineto" : "moveto");
      expected += row;
    }
    expected += "stroke\n";
  }
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.find("setrgbcolor"), std::string::npos);
}

namespace {

// A byte the font lacks takes the room of the replacement glyph: the glyphs
// around it land where they land around that glyph, whatever the alignment
// (measured as one whole unit, a centred label would be shifted).
TEST(Text, MissingGlyphTakesTheRoomOfTheReplacement) {
  const std::string with_gap = "A\x01T", with_glyph = std::string("A") + replacement_glyph + "T";
  EXPECT_DOUBLE_EQ(label_width(with_gap, 0.3), label_width(with_glyph, 0.3));
  EXPECT_NE(label_width(with_gap, 0.3), 1.0);
  EXPECT_EQ(missing_glyphs("A\x01T\x01\x02"), "\x01\x02");
  EXPECT_EQ(missing_glyphs("AT 12"), "");
  EXPECT_EQ(printable_text("a\x01\\b"), "a\\x01\\x5cb");
  const size_t a = f_letters.at('A').contours.size(), t = f_letters.at('T').contours.size();
  for (Alignment align : {align_left, align_center, align_right}) {
    SCOPED_TRACE(int(align));
    testing::internal::CaptureStdout();
    const strokes_t gap = placed(with_gap, Vec2(3, 1), 2, Vec2(0, 1), align);
    testing::internal::GetCapturedStdout();
    const strokes_t full = placed(with_glyph, Vec2(3, 1), 2, Vec2(0, 1), align);
    ASSERT_EQ(gap.size(), a + t);
    expect_same_shape(strokes_t(gap.begin(), gap.begin() + a), strokes_t(full.begin(), full.begin() + a), Vec2(0, 0));
    expect_same_shape(strokes_t(gap.end() - t, gap.end()), strokes_t(full.end() - t, full.end()), Vec2(0, 0));
  }
}

}  // namespace
