/*
 * Checks the built-in glyph table and the text measuring that rests on it. Expected sizes are kept
 * in design units, and the factor s converts between them and the stored text units, in which a
 * capital A is 0.8 high. Some tests sweep the whole table for its keys, totals, placement codes
 * and cached sizes, while others compare chosen glyphs point by point. The width tests then add up
 * cached glyph widths and spacings, so an error in a glyph's size shows up there as well.
 */
#include "fab/base/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

using plyvex::f_letters;
using plyvex::font_letter_t;
using plyvex::get_width_of;
using vorn::Vec2;

namespace {

// Design units to text units: capital A runs from -7.973 to 7.973.
const double s = 0.8 / (7.973 + 7.973);
// Glyph points are written to three decimals and scaled once.
constexpr double design_tol = 1e-9;

// Going through unsigned char matters for bytes above 127: "\xa7" has to become key 167, not a
// negative number where char is signed.
std::vector<unsigned char> keys_of(const std::string& chars) { return {chars.begin(), chars.end()}; }

// Every byte the font must hold.
std::set<unsigned char> expected_keys() {
  // The parts add up to the 100 keys tested below: 62 letters and digits, 26 punctuation marks and
  // 12 bytes given by number.
  std::set<unsigned char> keys;
  for (int c = 'A'; c <= 'Z'; c++) keys.insert(c);
  for (int c = 'a'; c <= 'z'; c++) keys.insert(c);
  for (int c = '0'; c <= '9'; c++) keys.insert(c);
  for (unsigned char c : keys_of(" !\"%&'()+,-./:;<=>?[\\]_{}~")) keys.insert(c);
  for (int c : {29, 158, 160, 161, 162, 163, 166, 167, 169, 173, 174, 175}) keys.insert(c);
  return keys;
}

// A missing key makes at() throw, so a test cannot go on with an empty glyph.
const font_letter_t& glyph(unsigned char c) { return f_letters.at(c); }

struct extent {
  double x0, x1, y0, y1;  // in design units
};

// The box starts at the origin and only grows, so it takes in the origin even for a glyph that
// lies to one side of it. The cached sizes follow the same rule, which lets the two be compared.
extent design_extent(const font_letter_t& g) {
  extent e{0, 0, 0, 0};
  for (const auto& contour : g.contours)
    for (const auto& p : contour) {
      e.x0 = std::min(e.x0, p.x / s);
      e.x1 = std::max(e.x1, p.x / s);
      e.y0 = std::min(e.y0, p.y / s);
      e.y1 = std::max(e.y1, p.y / s);
    }
  return e;
}

std::vector<Vec2> scaled(std::vector<Vec2> design) {
  for (auto& p : design) p = p * s;
  return design;
}

void expect_points(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
  // The size check leaves this helper before the loop could index past the shorter list. It does
  // not end the calling test, which goes on with its next check.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); i++) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << "point " << i;
  }
}

}  // namespace

TEST(FontTable, HoldsExactlyTheListedBytes) {
  std::set<unsigned char> keys;
  for (const auto& [key, letter] : f_letters) keys.insert(key);
  EXPECT_EQ(keys, expected_keys());
  EXPECT_EQ(f_letters.size(), 100u);
  // A sample of bytes without a glyph, many of them next to a listed one, so a key that is off by
  // one is caught.
  for (int c : {35, 36, 42, 64, 94, 96, 124, 0, 9, 127, 128, 159, 164, 165, 168, 170, 176, 255})
    EXPECT_EQ(f_letters.count(static_cast<unsigned char>(c)), 0u) << "byte " << c;
}

TEST(FontTable, CountsContoursAndPoints) {
  std::size_t contours = 0, points = 0;
  for (const auto& [key, letter] : f_letters) {
    contours += letter.contours.size();
    for (const auto& contour : letter.contours) {
      // A contour may be a single point, as in the space, but not empty.
      EXPECT_FALSE(contour.empty()) << "byte " << int(key);
      points += contour.size();
    }
  }
  EXPECT_EQ(contours, 150u);
  EXPECT_EQ(points, 1809u);
}

TEST(FontTable, PlacementCodes) {
  // Indexed by byte, with 0 as the code of any glyph not named below. The three groups do not
  // overlap, so the order of the assignments does not matter.
  std::vector<int> expected(256, 0);
  for (unsigned char c : keys_of("gjpqy")) expected[c] = 3;
  for (unsigned char c : keys_of("'\"\xa7")) expected[c] = 2;
  for (unsigned char c : keys_of("+-<=>~%:")) expected[c] = 1;
  for (int c : {29, 158, 160, 161, 162, 163, 166, 173, 174, 175}) expected[c] = 1;
  for (const auto& [key, letter] : f_letters) EXPECT_EQ(letter.placement, expected[key]) << "byte " << int(key);
}

TEST(FontTable, CachedSizesMatchThePoints) {
  for (const auto& [key, letter] : f_letters) {
    // The points are measured afresh, so a glyph whose points were changed without a new
    // cache_width call fails here.
    const extent e = design_extent(letter);
    EXPECT_NEAR(letter.width, (e.x1 - e.x0) * s, 1e-12) << "byte " << int(key);
    EXPECT_NEAR(letter.height, (e.y1 - e.y0) * s, 1e-12) << "byte " << int(key);
  }
}

// Half extents on either side of the origin, in design units, per glyph group.
TEST(FontTable, GlyphsAreCentredWithinTheirStatedExtents) {
  // The bounds apply to the distance from the origin to each side, not to the full width or
  // height. For A the sides are 5.321 and 5.316, and both must lie within 5.316 to 5.321.
  struct group {
    const char* name;
    std::vector<unsigned char> keys;
    double across_lo, across_hi, up_lo, up_hi;
  };
  const auto k = [](const std::string& chars) { return keys_of(chars); };
  const std::vector<group> groups = {
      {"W", k("W"), 7.08, 7.084, 7.963, 7.974},
      {"wide capitals", k("AMVY"), 5.316, 5.321, 7.963, 7.974},
      {"Q X", k("QX"), 5.307, 5.311, 7.963, 7.974},
      {"round capitals", k("BDGHKNOPRSTUZ"), 4.423, 4.434, 7.963, 7.974},
      {"narrow capitals", k("CEFL"), 3.525, 3.548, 7.963, 7.974},
      {"J", k("J"), 2.652, 2.656, 7.963, 7.974},
      {"digits", k("02356789"), 3.525, 3.548, 7.959, 7.973},
      {"4", k("4"), 4.423, 4.434, 7.959, 7.973},
      {"1", k("1"), 1.771, 1.774, 7.959, 7.973},
      {"ascenders", k("bdhk"), 3.525, 3.548, 7.973, 7.983},
      {"f t", k("ft"), 2.657, 2.662, 7.973, 7.983},
      {"l", k("l"), 0.889, 0.894, 7.973, 7.983},
      {"descenders", k("gpqy"), 3.525, 3.548, 7.963, 7.973},
      {"j", k("j"), 1.771, 1.774, 10.627, 10.627},
      {"x-height", k("aenosuvxz"), 3.525, 3.548, 5.309, 5.329},
      {"c r", k("cr"), 2.657, 2.662, 5.309, 5.329},
      {"m", k("m"), 5.307, 5.311, 5.309, 5.329},
      {"w", k("w"), 5.316, 5.321, 5.309, 5.329},
      {"brackets", k("()[]"), 1.061, 1.094, 11.993, 11.993},
      {"braces", k("{}"), 2.185, 2.186, 12.002, 12.004},
      {"slashes and question mark", k("/\\?"), 4.363, 4.366, 9.807, 9.815},
      {"percent sign", k("%"), 8.728, 8.728, 9.807, 9.815},
      {"ampersand", k("&"), 6.533, 6.542, 9.807, 9.815},
      {"number sign", {29}, 6.548, 6.548, 9.807, 9.815},
      {"diameter sign", {173}, 6.546, 6.546, 9.807, 9.815},
      {"plus sign", k("+"), 4.359, 4.369, 4.363, 4.363},
      {"comparisons", k("<=>"), 4.359, 4.369, 3.279, 3.28},
      {"bars and division", {160, 166}, 4.359, 4.369, 5.454, 5.455},
      {"angle quotes", {174, 175}, 5.445, 5.455, 5.454, 5.455},
      {"plus-minus", {161}, 4.359, 4.369, 6.54, 6.54},
      {"greater and less or equal", {162, 163}, 4.359, 4.369, 6.002, 6.002},
      {"infinity", {158}, 7.622, 7.622, 3.811, 3.811},
      {"tilde", k("~"), 4.359, 4.369, 1.081, 1.082},
      {"comma", k(","), 0.542, 0.546, 2.179, 2.18},
      {"apostrophe", k("'"), 0.542, 0.546, 2.174, 2.174},
      {"double quote", k("\""), 3.274, 3.275, 2.179, 2.18},
      {"semicolon", k(";"), 0.551, 0.551, 6.539, 6.54},
      {"exclamation mark", k("!"), 0, 0, 9.807, 9.815},
      {"full stop", k("."), 0, 0, 0.542, 0.543},
      {"colon", k(":"), 0, 0, 4.91, 4.911},
      {"underscore", k("_"), 11.994, 11.994, 0, 0},
      {"hyphen-minus", k("-"), 4.359, 4.369, 0, 0},
      {"space", k(" "), 3.5, 3.5, 0, 0},
      {"square root", {169}, 10.356, 10.356, 14.173, 14.173},
  };
  // Seeded with the glyphs left out of the groups, so that the final comparison accounts for the
  // whole font.
  std::set<unsigned char> checked = {'I', 'i', 167};  // sized in their own tests
  for (const group& g : groups) {
    SCOPED_TRACE(g.name);
    for (unsigned char key : g.keys) {
      SCOPED_TRACE(key);
      const extent e = design_extent(glyph(key));
      // Testing the left and right halves against the same narrow bounds is what proves the glyph
      // centred: a shifted one would be too long on one side and too short on the other. The
      // tolerance absorbs rounding from scaling the points and dividing by s again.
      for (double half : {-e.x0, e.x1}) {
        EXPECT_GE(half, g.across_lo - design_tol);
        EXPECT_LE(half, g.across_hi + design_tol);
      }
      for (double half : {-e.y0, e.y1}) {
        EXPECT_GE(half, g.up_lo - design_tol);
        EXPECT_LE(half, g.up_hi + design_tol);
      }
      checked.insert(key);
    }
  }
  // Fails when a listed byte has no stated extents, so a glyph added to the font also needs a
  // place in a group.
  EXPECT_EQ(checked, expected_keys());
}

TEST(FontTable, GivenGlyphsInFull) {
  const font_letter_t& a = glyph('A');
  ASSERT_EQ(a.contours.size(), 2u);
  // Points are compared in order, so the direction and the starting point of a stroke count as
  // well as its shape.
  expect_points(a.contours[0], scaled({{5.316, -7.973}, {-0.002, 7.973}, {-5.321, -7.973}}));
  expect_points(a.contours[1], scaled({{3.524, -3.546}, {-3.558, -3.546}}));
  EXPECT_DOUBLE_EQ(a.height, 0.8);

  const font_letter_t& one = glyph('1');
  ASSERT_EQ(one.contours.size(), 1u);
  expect_points(one.contours[0], scaled({{1.771, -7.973}, {1.771, 7.973}, {-1.774, 4.427}}));

  const font_letter_t& y = glyph('y');
  ASSERT_EQ(y.contours.size(), 2u);
  expect_points(y.contours[0], scaled({{-3.543, -7.973}, {-1.78, -7.973}, {3.539, 7.973}}));
  expect_points(y.contours[1], scaled({{-0.123, -2.655}, {-3.543, 7.973}}));

  const font_letter_t& space = glyph(' ');
  // Two single points 7 units apart give the space its width without any line between them.
  ASSERT_EQ(space.contours.size(), 2u);
  expect_points(space.contours[0], scaled({{3.5, 0}}));
  expect_points(space.contours[1], scaled({{-3.5, 0}}));

  const font_letter_t& minus = glyph('-');
  ASSERT_EQ(minus.contours.size(), 1u);
  expect_points(minus.contours[0], scaled({{4.359, 0}, {-4.36, 0}}));
}

TEST(FontTable, GivenGlyphSizes) {
  struct row {
    const char* name;
    unsigned char key;
    double width, height;  // design units
  };
  // The ring's corners lie at multiples of 36 degrees. Those at 0 and 180 degrees make it two
  // radii wide, but the highest is at 72 degrees, so the height is only 2 * ring * sin(72
  // degrees).
  const double ring = 11.0093 * 0.25;
  const row rows[] = {
      {"A", 'A', 5.316 + 5.321, 2 * 7.973},
      {"1", '1', 1.771 + 1.774, 2 * 7.973},
      {"y", 'y', 3.543 + 3.539, 2 * 7.973},
      {"degree sign", 167, 2 * ring, 2 * ring * std::sin(2 * std::numbers::pi / 5)},
      {"space", ' ', 7, 0},
      {"hyphen-minus", '-', 4.359 + 4.36, 0},
      {"I", 'I', 0.002, 2 * 7.973},
      {"i", 'i', 0.002, 2 * 7.978},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_NEAR(glyph(r.key).width, r.width * s, 1e-12);
    // Heights may be off by 0.0006 design units, a little more than half of the third decimal,
    // while widths must agree to rounding error.
    EXPECT_NEAR(glyph(r.key).height, r.height * s, 0.0006 * s);
  }
  // These reach beyond the capitals: a bracket is 2 * 11.993 design units high, about 1.2 after
  // scaling.
  for (unsigned char tall : keys_of("j()[]{}\xa9"))
    EXPECT_GT(glyph(tall).height, 0.8) << "byte " << int(tall);
}

TEST(FontTable, DegreeSignIsAClosedRingOfTenChords) {
  const font_letter_t& deg = glyph(167);
  EXPECT_EQ(deg.placement, 2);
  ASSERT_EQ(deg.contours.size(), 1u);
  const auto& ring = deg.contours[0];
  ASSERT_EQ(ring.size(), 11u);
  // Exact equality needs the last point to repeat the first. A point computed at a full turn would
  // miss it slightly, since the sine of the rounded 2 pi is not exactly 0.
  EXPECT_EQ(ring.front(), ring.back());
  const double r = 11.0093 * 0.25 * s;
  for (std::size_t i = 0; i < ring.size(); i++) {
    const double a = i * std::numbers::pi / 5;
    EXPECT_NEAR(ring[i].x, r * std::cos(a), 1e-12) << i;
    EXPECT_NEAR(ring[i].y, r * std::sin(a), 1e-12) << i;
  }
}

TEST(FontTable, LoadLettersBuildsAnIndependentEqualTable) {
  auto copy = plyvex::load_letters();
  ASSERT_EQ(copy.size(), f_letters.size());
  for (const auto& [key, letter] : f_letters) {
    const font_letter_t& other = copy.at(key);
    EXPECT_EQ(other.placement, letter.placement);
    EXPECT_EQ(other.width, letter.width);
    EXPECT_EQ(other.height, letter.height);
    EXPECT_EQ(other.contours, letter.contours) << "byte " << int(key);
  }
  // Emptying one glyph and erasing another in the copy must leave the shared table as it was,
  // which rules out shared contours.
  copy.at('A').contours.clear();
  copy.erase('B');
  EXPECT_EQ(f_letters.at('A').contours.size(), 2u);
  EXPECT_EQ(f_letters.count('B'), 1u);
}

TEST(FontLetter, AddContourKeepsThePolylineAndCacheWidthIncludesTheOrigin) {
  font_letter_t g;
  EXPECT_EQ(g.placement, 0);
  EXPECT_EQ(g.width, 0);
  EXPECT_EQ(g.height, 0);
  // Starts and ends at the same point, so a step that dropped the repeated point would be noticed.
  const std::vector<Vec2> open = {{1, 2}, {3, 5}, {1, 2}};
  g.add_contour(open);
  g.add_contour({{2, 3}});
  ASSERT_EQ(g.contours.size(), 2u);
  EXPECT_EQ(g.contours[0], open);  // nothing closed, scaled or merged
  EXPECT_EQ(g.width, 0);           // sizes change only on request
  g.cache_width();
  EXPECT_DOUBLE_EQ(g.width, 3);  // from the origin to x = 3
  EXPECT_DOUBLE_EQ(g.height, 5);
  // A point on the other side of the origin extends the box both ways: the width becomes 3 + 4 = 7
  // and the height 5 + 1 = 6.
  g.add_contour({{-4, -1}});
  g.cache_width();
  EXPECT_DOUBLE_EQ(g.width, 7);
  EXPECT_DOUBLE_EQ(g.height, 6);
}

TEST(FontWidth, SumsGlyphWidthsAndSpacings) {
  const double a = (5.316 + 5.321) * s;
  for (double spacing : {0.0, 0.3, 1.5, -0.2}) {
    SCOPED_TRACE(spacing);
    EXPECT_NEAR(get_width_of("A", spacing), a, 1e-12);
    // The width is the sum of the glyphs plus one spacing fewer than there are glyphs. With no
    // glyphs that leaves minus one spacing, so an empty text at 0.3 measures -0.3.
    EXPECT_NEAR(get_width_of("", spacing), -spacing, 1e-12);
  }
  EXPECT_NEAR(get_width_of("AV", 0.3), 2 * a + 0.3, 1e-12);
  // A full stop has no width of its own, so three of them measure just the two gaps, 2 * 0.3.
  EXPECT_NEAR(get_width_of("...", 0.3), 0.6, 1e-12);
  EXPECT_NEAR(get_width_of("!:", 0.3), 0.3, 1e-12);
  EXPECT_NEAR(get_width_of("I", 0.3), 0.002 * s, 1e-12);
  EXPECT_NEAR(get_width_of("Ii", 0), 0.004 * s, 1e-12);
  // Measuring a text equals measuring its pieces plus the gap between them.
  const std::string label = "M 12.5\xa7 <= 4x(y+1)";
  // The cut falls right after byte 167, the seventh character. The gap at the cut belongs to
  // neither piece and is added back by hand.
  const std::string head = label.substr(0, 7), tail = label.substr(7);
  EXPECT_NEAR(get_width_of(label, 0.3), get_width_of(head, 0.3) + 0.3 + get_width_of(tail, 0.3), 1e-9);
}

TEST(FontWidth, MissingByteIsReportedOnceAndGivesOne) {
  struct row {
    const char* name;
    std::string text;
    char missing;
  };
  const std::string many_w(20, 'W');
  // In the long text two bytes are missing and only the first may be reported. The zero byte needs
  // the explicit length 3, since the string would otherwise end after "a".
  const row rows[] = {
      {"number sign", "A#B", '#'},  {"dollar", "$", '$'},           {"asterisk", "2*3", '*'},
      {"at sign", "a@b", '@'},      {"circumflex", "x^2", '^'},     {"grave", "`", '`'},
      {"vertical bar", "|x|", '|'}, {"tab", "a\tb", '\t'},          {"byte 128", "A\x80", '\x80'},
      {"byte 255", "\xff", '\xff'}, {"long text", many_w + "$*", '$'}, {"zero byte", std::string("a\0b", 3), '\0'},
  };
  // Makes sure the text before the missing byte is already wider than 1, so a result of 1 cannot
  // be the sum reached so far.
  ASSERT_GT(get_width_of(many_w, 0.3), 1.0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    testing::internal::CaptureStdout();
    const double w = get_width_of(r.text, 0.3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(w, 1.0);
    // Comparing the whole output also proves a single report for "|x|", where the missing byte
    // occurs twice.
    EXPECT_EQ(out, std::string(1, r.missing) + " is not in the font set;\n");
  }
  // Looking up a missing byte must not add an entry for it, as operator[] on a map would.
  EXPECT_EQ(f_letters.size(), 100u);
}
