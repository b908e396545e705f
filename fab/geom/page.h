// Pages held in memory as coloured polylines, and the writers of the
// PostScript, EPS and DXF page files (headers, footers, colour and path
// commands) that every sheet writer of the library shares.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "fab/geom/text.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

using vorn::Vec2;
using vorn::Vec3;
using polylines_t = std::vector<std::vector<Vec2>>;

// A drawing sheet held in memory: coloured polylines in model units, written
// out as one PostScript, EPS or DXF file with every coordinate scaled by the
// double property "unit_conversion" of its manager. size is the drawable area
// inside the margins; margins are added on each side. colors holds one colour
// per polyline.
class page_t {
 public:
  explicit page_t(boost::shared_ptr<prop_manager> props);

  // Box of all points as (min, max); the empty box (+DBL_MAX, -DBL_MAX) when
  // there is none.
  std::pair<Vec2, Vec2> bbox() const;
  // Moves the drawing to start at the origin and scales it uniformly to the
  // largest size that fits `size`. A drawing without extent (one point, or
  // every point equal) is only moved.
  void fit_on_page();
  // Moves the drawing to start at the origin; size becomes its extent.
  void resize_page();
  void write_poly(const std::vector<Vec2>& polyline, const Vec3& color);
  // Appends the strokes of the text placed as place_text places them, all in
  // the given colour; returns a copy of just those strokes. An empty text
  // throws std::out_of_range and appends nothing.
  boost::shared_ptr<polylines_t> write_string(const std::string& text, const Vec3& color, const Vec2& position,
                                              double height, const Vec2& direction, Alignment alignment);
  // Writes base + "." + format for format "ps", "eps" or "dxf", every point
  // written as (p - offset) * unit_conversion; clip asks the PostScript forms
  // to clip to the sheet. Throws std::invalid_argument for another format or
  // a page without a manager, std::runtime_error naming the path and the
  // system's reason when the file cannot be opened or written.
  void print(const std::string& base, const std::string& format, Vec2 offset, bool clip) const;

  boost::shared_ptr<prop_manager> props;
  Vec2 size;
  Vec2 margins;
  polylines_t polylines;
  std::vector<Vec3> colors;
};

using page_p = boost::shared_ptr<page_t>;

// page.print, and for "pdf" an EPS page converted by convert_eps (print.h)
// at the page's size with its margins, the EPS removed once converted.
void print_page(const page_t& page, const std::string& base, const std::string& format, Vec2 offset, bool clip);

// Prints page i as base-i.format, offset (0, 0), no clip.
void print_pages(const std::string& base, const std::vector<page_p>& pages, const std::string& format);

// Page headers. The sheet extent is scale * (size + 2 margin); the PostScript
// forms end by saving the state and moving the origin to the margin corner.
// write_dxf_header writes a fixed release-12 header and reads only the file.
void write_ps_header(FILE* file, const Vec2& size, const Vec2& margin, double scale, double line_width, bool clip);
void write_eps_header(FILE* file, const Vec2& size, const Vec2& margin, double scale, double line_width, bool clip);
void write_dxf_header(FILE* file, const Vec2& size, const Vec2& margin, double scale, double line_width, bool clip);
void write_ps_footer(FILE* file);
void write_eps_footer(FILE* file);
void write_dxf_footer(FILE* file);

// "r g b setrgbcolor".
void write_color(FILE* file, const Vec3& c);
// One PostScript path through ((p - offset) * scale).
void write_poly(FILE* file, const std::vector<Vec2>& polyline, double scale, const Vec2& offset);

}  // namespace plyvex
