// The built-in single-stroke font with which labels are measured and drawn.
// Every glyph is a set of open polylines centred on its own origin, in text
// units (x right, y up; capitals are 0.8 high). The table is built while the
// library loads and is read-only afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vorn/vector.h"

namespace plyvex {

// One glyph: vertical placement code (0 bottom on the base line, 1 centred on
// the mid line, 2 top on the cap line, 3 descender), the cached size of the box
// around its points and the origin, and its strokes. A closed stroke repeats
// its first point at its end.
struct font_letter_t {
  int placement = 0;
  double width = 0;
  double height = 0;
  std::vector<std::vector<vorn::Vec2>> contours;

  // Appends a copy of the polyline as it is (no closing, scaling or check).
  void add_contour(const std::vector<vorn::Vec2>& contour);
  // Recomputes width and height from the contours; the box includes the origin.
  void cache_width();
};

// The font table, by byte. A text byte without an entry has no glyph; look
// glyphs up with find or at, never with operator[].
extern const std::map<unsigned char, font_letter_t> f_letters;

// Builds a complete, independent copy of the font table.
std::map<unsigned char, font_letter_t> load_letters();

// Laid width of the text: the glyph widths plus one spacing between each two.
// A byte without a glyph is reported on standard output and gives 1.0.
double get_width_of(const std::string& text, double spacing);

}  // namespace plyvex
