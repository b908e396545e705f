/*
 * Writes drawing commands as PostScript text to an open file, and separately does the matrix
 * arithmetic for 2D transforms. Operators with real-valued operands pass through put_line, which
 * formats them with put_fixed. A path needs start_stroke, then its points, then end_stroke, with
 * first_point carrying the state between them. Images are compressed, turned into ASCII85 text and
 * placed right after the code that reads them.
 */
#include "fab/geom/plotter.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "fab/base/console.h"

namespace plyvex {

namespace {

// One line of numbers and an operator word, as "%f %f ... word\n" prints it.
template <size_t n>
void put_line(FILE* file, const double (&numbers)[n], const char* word) {
  // Leaves room for each number with its space, plus 32 characters for the word and newline, so a
  // word may have at most 31. The text is written by length and needs no terminator.
  char line[n * (fixed_text_room + 1) + 32];
  char* p = line;
  for (double x : numbers) {
    p = put_fixed(p, x);
    *p++ = ' ';
  }
  const size_t length = std::strlen(word);
  std::memcpy(p, word, length);
  p += length;
  *p++ = '\n';
  std::fwrite(line, 1, size_t(p - line), file);
}

}  // namespace

char* put_fixed(char* out, double x) {
  if (std::isfinite(x)) {
    // std::to_chars with a precision gives printf's digits, rounding included.
    const auto r = std::to_chars(out, out + fixed_text_room, x, std::chars_format::fixed, 6);
    // No terminating null is written on this path, so callers must continue from the returned
    // pointer. 1.5 becomes "1.500000", with a point whatever the locale.
    if (r.ec == std::errc()) return r.ptr;
  }
  return out + std::snprintf(out, fixed_text_room, "%f", x);
}

void ps_plotter_t::push_attrs() { std::fputs("gsave\n", file); }
void ps_plotter_t::pop_attrs() { std::fputs("grestore\n", file); }
void ps_plotter_t::line_width(int width) { std::fprintf(file, "%d setlinewidth\n", width); }
void ps_plotter_t::color(const Vec3& c) { put_line(file, {c.x, c.y, c.z}, "setrgbcolor"); }
void ps_plotter_t::rotate(double angle) { put_line(file, {angle}, "rotate"); }
void ps_plotter_t::translate(const Vec2& v) { put_line(file, {v.x, v.y}, "translate"); }
void ps_plotter_t::scale(const Vec2& v) { put_line(file, {v.x, v.y}, "scale"); }

void ps_plotter_t::start_stroke(const std::vector<Vec2>&, int) {
  std::fputs("newpath\n", file);
  // Makes the next point a moveto, which PostScript needs before any lineto.
  first_point = true;
}

void ps_plotter_t::stroke_point(const Vec2& p) {
  put_line(file, {p.x, p.y}, first_point ? "moveto" : "lineto");
  first_point = false;
}

void ps_plotter_t::end_stroke() { std::fputs("stroke\n", file); }

std::vector<char> ascii85_encode(const unsigned char* data, size_t size) {
  std::vector<char> out;
  out.reserve(size * 5 / 4 + size / 80 + 8);
  int column = 0;
  auto put = [&](char c) {
    out.push_back(c);
    if (++column > 80) {
      out.push_back('\n');
      column = 0;
    }
  };
  for (size_t i = 0; i < size; i += 4) {
    size_t k = std::min<size_t>(4, size - i);
    uint32_t v = 0;
    // A short last group is padded with zero bytes on the right to fill the 32-bit value.
    for (size_t j = 0; j < 4; j++) v = (v << 8) | (j < k ? data[i + j] : 0u);
    // The one-letter form stands for four zero bytes, so a shorter group of zeros must be spelled
    // out.
    if (k == 4 && v == 0) {
      put('z');
      continue;
    }
    char digits[5];
    for (int j = 4; j >= 0; j--) {
      digits[j] = char('!' + v % 85);
      v /= 85;
    }
    // k bytes need k + 1 digits: the single byte 1 becomes 16777216, whose first two base-85
    // digits are 0 and 27, written "!<".
    for (size_t j = 0; j < k + 1; j++) put(digits[j]);
  }
  out.push_back('~');
  out.push_back('>');
  out.push_back('\n');
  return out;
}

void ps_plotter_t::add_raster_data(const std::vector<rgb_byte_t>& pixels, int w, int h) {
  // The braces make the interpreter read the whole procedure before exec runs it, so currentfile
  // then stands at the start of the image data.
  std::fprintf(file, "{\n");
  push_attrs();
  std::fprintf(file,
               "/DeviceRGB setcolorspace\n"
               "/fa currentfile /ASCII85Decode filter def\n"
               "/fb fa /FlateDecode filter def\n"
               "  <<\n"
               "/ImageType 1\n"
               "/BitsPerComponent 8\n"
               "/MultipleDataSources false\n"
               "/DataSource fb\n"
               "/Decode [0 1 0 1 0 1]\n"
               "/Interpolate true\n");
  std::fprintf(file, "/Width %d\n/Height %d\n", w, h);
  // The negative height puts the first pixel row at the top of the unit square: y = 1 maps to row
  // 0.
  std::fprintf(file, "/ImageMatrix [%d 0 0 %d 0 %d]\n", w, -h, h);
  std::fprintf(file,
               ">>\n"
               "image\n"
               "fb closefile\n"
               "fa flushfile fa closefile\n"
               "grestore\n"
               "showpage\n"
               "} exec\n");

  // Only whole pixels that exist are read, whatever w and h claim.
  size_t wanted = (w > 0 && h > 0) ? size_t(w) * size_t(h) * 3 : 0;
  std::vector<unsigned char> raw(wanted, 0);
  // Pixels missing from the input stay zero, which is black.
  size_t have = std::min(wanted, pixels.size() * 3);
  for (size_t i = 0; i < have; i++) raw[i] = pixels[i / 3][int(i % 3)];

  // Holds the buffer's capacity going in and the compressed length coming out.
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<unsigned char> packed(packed_size, 0);
  int status = compress(packed.data(), &packed_size, raw.data(), uLong(raw.size()));
  if (status != Z_OK) {
    if (status == Z_BUF_ERROR) debug("Z_BUF_ERROR\n");
    else if (status == Z_MEM_ERROR) debug("Z_MEM_ERROR\n");
    else debug("Unkown compression error: %d\n", status);
    packed_size = 0;  // the page still ends with an (empty) data stream
  }
  std::vector<char> text = ascii85_encode(packed.data(), packed_size);
  std::fwrite(text.data(), 1, text.size(), file);
}

void matrix_3x3::rotate(double theta) {
  double c = std::cos(theta), s = std::sin(theta);
  // Old values are copied first because both rows are computed from each other. The turn applies
  // before the existing transform; from an identity matrix, a quarter turn (theta in radians)
  // sends (1, 0) to (0, 1).
  double a0 = m0, a1 = m1, a2 = m2, b0 = m3, b1 = m4, b2 = m5;
  m0 = c * a0 + s * b0;
  m1 = c * a1 + s * b1;
  m2 = c * a2 + s * b2;
  m3 = c * b0 - s * a0;
  m4 = c * b1 - s * a1;
  m5 = c * b2 - s * a2;
}

void matrix_3x3::translate(double tx, double ty) {
  // The shift is measured in the current, already transformed axes: after a scale of 2, moving by
  // 3 adds 6.
  m6 = tx * m0 + ty * m3 + m6;
  m7 = tx * m1 + ty * m4 + m7;
  m8 = tx * m2 + ty * m5 + m8;
}

void matrix_3x3::transform(double& x, double& y) const {
  double nx = m0 * x + m3 * y + m6;
  double ny = m1 * x + m4 * y + m7;
  x = nx;
  y = ny;
}

}  // namespace plyvex
