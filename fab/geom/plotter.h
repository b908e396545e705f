// The drawing back-end of cut plans: a small PostScript-like model of a
// graphics state (transform, colour, line width) saved and restored on a
// stack, and strokes given point by point. ps_plotter_t writes PostScript
// operators to an open file; dxf_plotter_t (dxf-plotter.h) writes DXF lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;
using rgb_byte_t = vorn::Vector<unsigned char, 3>;

// Stroke kinds: what a blue cut line is. The DXF back-end files lines by it.
enum stroke_kind { stroke_boundary = 0, stroke_hole = 1, stroke_frame = 2 };

class plotter_t {
 public:
  virtual ~plotter_t() {}
  // A page begins / ends. page counts from 0.
  virtual void start_page(int page, int pages, const Vec2& size, const Vec2& margins, double scale,
                          double line_width) = 0;
  virtual void end_page(const Vec2& size, double scale) = 0;
  virtual void push_attrs() = 0;
  virtual void pop_attrs() = 0;
  virtual void line_width(int width) = 0;
  // RGB components 0 to 1.
  virtual void color(const Vec3& rgb) = 0;
  // Degrees, counter-clockwise; applies to coordinates given after it.
  virtual void rotate(double angle) = 0;
  virtual void translate(const Vec2& v) = 0;
  virtual void scale(const Vec2& factors) = 0;
  // A polyline: start_stroke, one stroke_point per point, end_stroke.
  virtual void start_stroke(const std::vector<Vec2>& points, int kind) = 0;
  virtual void stroke_point(const Vec2& p) = 0;
  virtual void end_stroke() = 0;
  // width x height RGB byte triples, first row at the top, filling the unit
  // square of the current user coordinates.
  virtual void add_raster_data(const std::vector<rgb_byte_t>& pixels, int width, int height) = 0;
};

// Writes PostScript operators to a file the caller opens, heads and closes.
class ps_plotter_t : public plotter_t {
 public:
  explicit ps_plotter_t(FILE* file) : file(file) {}
  ~ps_plotter_t() override {}
  void start_page(int, int, const Vec2&, const Vec2&, double, double) override {}
  void end_page(const Vec2&, double) override {}
  void push_attrs() override;
  void pop_attrs() override;
  void line_width(int width) override;
  void color(const Vec3& rgb) override;
  void rotate(double angle) override;
  void translate(const Vec2& v) override;
  void scale(const Vec2& factors) override;
  void start_stroke(const std::vector<Vec2>& points, int kind) override;
  void stroke_point(const Vec2& p) override;
  void end_stroke() override;
  void add_raster_data(const std::vector<rgb_byte_t>& pixels, int width, int height) override;

  FILE* file;
  bool first_point = false;
};

// 2D affine transform as a 3x3 matrix stored by columns: (x, y) maps to
// (m0 x + m3 y + m6, m1 x + m4 y + m7). Default: the identity.
struct matrix_3x3 {
  double m0 = 1, m1 = 0, m2 = 0, m3 = 0, m4 = 1, m5 = 0, m6 = 0, m7 = 0, m8 = 1;
  // M := M R(theta), theta in radians.
  void rotate(double theta);
  // M := M T(tx, ty).
  void translate(double tx, double ty);
  void transform(double& x, double& y) const;
};

// Number text of the PostScript and DXF writers: x as printf's "%f" writes
// it (six decimals, correctly rounded; "inf" and "nan" as printf spells
// them), written at out, which must have room for fixed_text_room chars;
// returns the end. Much quicker than printf for the millions of coordinates
// of a large plan.
constexpr std::size_t fixed_text_room = 330;  // "-" and 309 digits of DBL_MAX, "." and 6 decimals, spare
char* put_fixed(char* out, double x);

// The ASCII85 text of a byte string as PostScript's ASCII85Decode reads it,
// end marker and a line end included; a line break follows every 81st
// character.
std::vector<char> ascii85_encode(const unsigned char* data, size_t size);

}  // namespace plyvex
