#include "fab/base/font.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <numbers>

#include "fab/base/console.h"

namespace plyvex {

namespace {

// Capital letters and digits are this high in text units; the scale of the
// design coordinates is taken from the stored A so that it ends this high.
constexpr double cap_height = 0.8;

// The degree sign: a ring of ten chords whose radius is a quarter of the
// design unit below, computed rather than listed.
constexpr unsigned char degree_byte = 167;
constexpr double degree_design_radius = 11.0093 * 0.25;
constexpr int degree_chords = 10;

using glyph_sink =
    std::function<void(unsigned char, int, std::initializer_list<std::initializer_list<vorn::Vec2>>)>;

#include "fab/base/font-glyphs.inc"

std::vector<vorn::Vec2> degree_ring() {
  std::vector<vorn::Vec2> ring;
  for (int i = 0; i < degree_chords; i++) {
    const double a = i * 2 * std::numbers::pi / degree_chords;
    ring.emplace_back(degree_design_radius * std::cos(a), degree_design_radius * std::sin(a));
  }
  ring.push_back(ring.front());  // closed: the last point repeats the first exactly
  return ring;
}

// Scale that makes the stored A exactly cap_height high.
double scale_from_a(const std::map<unsigned char, font_letter_t>& table) {
  double lo = 0, hi = 0;
  for (const auto& contour : table.at('A').contours)
    for (const auto& p : contour) {
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
  return cap_height / std::abs(hi - lo);
}

}  // namespace

void font_letter_t::add_contour(const std::vector<vorn::Vec2>& contour) { contours.push_back(contour); }

void font_letter_t::cache_width() {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (const auto& contour : contours)
    for (const auto& p : contour) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  width = x1 - x0;
  height = y1 - y0;
}

std::map<unsigned char, font_letter_t> load_letters() {
  std::map<unsigned char, font_letter_t> table;
  font_letter_t scratch;
  std::vector<vorn::Vec2> points;

  // 1-3. Collect each glyph's strokes in design units and store a copy.
  const auto store = [&](unsigned char key, int placement) {
    font_letter_t& stored = table[key] = scratch;
    if (placement != 0) stored.placement = placement;
    scratch.contours.clear();
  };
  add_glyph_sources([&](unsigned char key, int placement,
                        std::initializer_list<std::initializer_list<vorn::Vec2>> contours) {
    for (const auto& contour : contours) {
      points.assign(contour.begin(), contour.end());
      scratch.add_contour(points);
      points.clear();
    }
    store(key, placement);
  });
  scratch.add_contour(degree_ring());
  store(degree_byte, 2);

  // 4-5. Scale everything so that A is cap_height high, then cache the sizes.
  const double s = scale_from_a(table);
  for (auto& [key, letter] : table) {
    for (auto& contour : letter.contours)
      for (auto& p : contour) {
        p.x *= s;
        p.y *= s;
      }
    letter.cache_width();
  }
  return table;
}

const std::map<unsigned char, font_letter_t> f_letters = load_letters();

double get_width_of(const std::string& text, double spacing) {
  double sum = 0;
  for (const char c : text) {
    const auto letter = f_letters.find(static_cast<unsigned char>(c));
    if (letter == f_letters.end()) {
      post_text(stream_text(c, " is not in the font set;\n"));
      return 1.0;
    }
    sum += letter->second.width + spacing;
  }
  return sum - spacing;
}

}  // namespace plyvex
