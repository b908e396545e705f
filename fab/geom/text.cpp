#include "fab/geom/text.h"

#include <cmath>

#include "fab/base/console.h"
#include "fab/base/font.h"
#include "fab/geom/page.h"

namespace plyvex {
namespace {

// Letter spacing of every drawn text, in glyph units.
constexpr double letter_spacing = 0.3;
// Glyph units per unit of text height: capitals are 0.8 units high.
constexpr double glyph_scale = 0.8;
// The bar under "6" and "9": half its length and its drop below the glyph's
// baseline, glyph units.
constexpr double bar_half_length = 0.2;
constexpr double bar_drop = 0.5;

Vec2 map_point(const Imath::Matrix33<double>& m, double x, double y) {
  Imath::Vec2<double> out;
  m.multVecMatrix(Imath::Vec2<double>(x, y), out);
  return Vec2(out.x, out.y);
}

// Vertical shift that seats a glyph of the given placement class on the line.
double vertical_offset(const font_letter_t& glyph) {
  switch (glyph.placement) {
    case 0: return (glyph.height - 0.8) * 0.5;
    case 3: return -0.25;
    case 2: return (glyph.height - 0.8) * -0.5;
    default: return 0;
  }
}

bool has_glyph(char c) { return f_letters.count(static_cast<unsigned char>(c)) != 0; }

// Width of a character's glyph; a character without one takes the room of
// the replacement glyph (its absence is reported when it is drawn).
double glyph_width(char c) {
  auto it = f_letters.find(static_cast<unsigned char>(c));
  if (it == f_letters.end()) it = f_letters.find(static_cast<unsigned char>(replacement_glyph));
  return it == f_letters.end() ? 0.0 : it->second.width;
}

}  // namespace

double label_width(const std::string& text, double spacing) {
  double sum = 0;
  for (const char c : text) sum += glyph_width(c) + spacing;
  return sum - spacing;
}

std::string missing_glyphs(const std::string& text) {
  std::string out;
  for (const char c : text)
    if (!has_glyph(c) && out.find(c) == std::string::npos) out += c;
  return out;
}

std::string printable_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && c != '\\') {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", unsigned(b));
      out += code;
    }
  }
  return out;
}

void draw_letter_into(Imath::Matrix33<double> m, char c, std::vector<std::vector<Vec2>>* out) {
  auto it = f_letters.find(static_cast<unsigned char>(c));
  if (it == f_letters.end()) {
    post("%c is not in the font set;\n", c);
    return;
  }
  const font_letter_t& glyph = it->second;
  const double d = vertical_offset(glyph);
  for (const auto& stroke : glyph.contours) {
    std::vector<Vec2> line;
    line.reserve(stroke.size());
    for (const Vec2& p : stroke) line.push_back(map_point(m, p.x, p.y + d));
    out->push_back(std::move(line));
  }
  if (c == '6' || c == '9')
    out->push_back({map_point(m, -bar_half_length, d - bar_drop), map_point(m, bar_half_length, d - bar_drop)});
}

void draw_string_into(Imath::Matrix33<double> m, const std::string& text, std::vector<std::vector<Vec2>>* out) {
  m.translate(Imath::Vec2<double>(glyph_width(text.at(0)) / 2, 0));  // T(w0 / 2, 0) m
  for (size_t i = 0; i < text.size(); i++) {
    draw_letter_into(m, text[i], out);
    if (i + 1 < text.size()) {
      const double advance = glyph_width(text[i]) / 2 + glyph_width(text[i + 1]) / 2 + letter_spacing;
      m.translate(Imath::Vec2<double>(advance, 0));
    }
  }
}

Imath::Matrix33<double> text_transform(const std::string& text, const Vec2& position, double height,
                                       const Vec2& direction, Alignment alignment) {
  const double a = std::atan2(direction.y, direction.x);
  const double g = glyph_scale * height;
  // Built from explicit factors: in Imath 3 translate and scale multiply on
  // the left but rotate multiplies on the right.
  Imath::Matrix33<double> scale, rotation, translation;
  scale.setScale(g);
  rotation.setRotation(a);
  translation.setTranslation(Imath::Vec2<double>(position.x, position.y));
  Imath::Matrix33<double> m = scale * rotation * translation;
  if (alignment == align_right || alignment == align_center) {
    double shift = label_width(text, letter_spacing);
    if (alignment == align_center) shift /= 2;
    m.translate(Imath::Vec2<double>(-shift, 0));  // T(-shift, 0) M
  }
  return m;
}

void place_text(const std::string& text, const Vec2& position, double height, const Vec2& direction,
                Alignment alignment, std::vector<std::vector<Vec2>>* out) {
  (void)text.at(0);  // an empty text: the standard out-of-range error, before any measuring
  draw_string_into(text_transform(text, position, height, direction, alignment), text, out);
}

void write_string(FILE* file, const std::string& text, const Vec2& position, double height, const Vec2& direction,
                  double scale, Alignment alignment) {
  std::vector<std::vector<Vec2>> strokes;
  place_text(text, position, height, direction, alignment, &strokes);
  for (const auto& stroke : strokes) write_poly(file, stroke, scale, Vec2(0, 0));
}

}  // namespace plyvex
