// Text drawn with the built-in single-stroke font: glyphs placed along a line
// by a 3x3 transform and appended as open polylines, for labels, part names
// and numbers that are engraved or drawn rather than filled.
//
// Transforms are Imath 3x3 matrices in the row-vector convention: a glyph
// point (x, y) maps to (X/W, Y/W) with (X, Y, W) = (x, y, 1) * M.
#pragma once

#include <Imath/ImathMatrix.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;

// Horizontal alignment of a text about its position.
enum Alignment { align_left = 0, align_center = 1, align_right = 2 };

// The glyph that stands in for a byte the font lacks when a text is
// measured and laid out: such a byte leaves a blank of this glyph's width.
constexpr char replacement_glyph = '?';

// Laid width of the text in glyph units (glyph widths plus one spacing
// between each two), a byte without a glyph measured as replacement_glyph.
// Says nothing.
double label_width(const std::string& text, double spacing);
// The distinct bytes of the text that have no glyph, in order of first use.
std::string missing_glyphs(const std::string& text);
// The text with every byte outside printable ASCII written as \xNN, for
// messages.
std::string printable_text(const std::string& text);

// Appends the strokes of one glyph mapped by m. A character without a glyph
// is reported on standard output and appends nothing. "6" and "9" get a short
// bar below the digit, so an upside-down label still reads right.
void draw_letter_into(Imath::Matrix33<double> m, char c, std::vector<std::vector<Vec2>>* out);

// Appends the glyphs of the text along m's x axis from m's origin: the first
// glyph's left edge at the origin, 0.3 glyph units between glyphs (a byte
// without a glyph draws nothing in the room of replacement_glyph). An empty
// text throws std::out_of_range before anything is appended.
void draw_string_into(Imath::Matrix33<double> m, const std::string& text, std::vector<std::vector<Vec2>>* out);

// The transform of the text placement: glyph point (x, y) lands at
// position + g (x u + y v), g = 0.8 height, u the unit direction, v u turned
// a quarter left; then moved back along u by the text width (label_width,
// spacing 0.3)
// times g for align_right, half of it for align_center. A zero direction
// means along x.
Imath::Matrix33<double> text_transform(const std::string& text, const Vec2& position, double height,
                                       const Vec2& direction, Alignment alignment);

// Places the text as text_transform says and appends its strokes.
void place_text(const std::string& text, const Vec2& position, double height, const Vec2& direction,
                Alignment alignment, std::vector<std::vector<Vec2>>* out);

// Places the text and writes each stroke as a PostScript path through
// (x * scale, y * scale). Sets no colour. An empty text throws
// std::out_of_range and writes nothing.
void write_string(FILE* file, const std::string& text, const Vec2& position, double height, const Vec2& direction,
                  double scale, Alignment alignment);

}  // namespace plyvex
