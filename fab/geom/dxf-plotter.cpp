/*
 * Turns strokes into DXF LINE entities, one for each pair of consecutive points, choosing the
 * layer from the current colour and, for cut lines, the stroke kind. Points pass through the
 * current transform, are scaled to model units and shifted by the page offset. The last point
 * lives in the run state, not in the plotter. The variant with one file per sheet opens a file and
 * a fresh inner plotter for each page and forwards drawing calls to it, so drawing must happen
 * between start_page and end_page.
 */
#include "fab/geom/dxf-plotter.h"

#include <cmath>
#include <stdexcept>

#include "fab/geom/page.h"
#include "fab/geom/run-state.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

constexpr int blue_code = 255;
// Matches a grey of 0.3 in each channel: 255 * 0.3 = 76.5, which color() truncates to 76.
constexpr int fold_grey_code = 76 * 65536 + 76 * 256 + 76;
// Space left between two sheets of one file, in model units.
constexpr double sheet_gap = 1.0;


const char* cut_layer(int kind) {
  switch (kind) {
    case 1: return "hole";
    case 2: return "frame";
    default: return "boundary";
  }
}

}  // namespace

Vec2 dxf_previous_point() { return current_run_state().dxf_previous; }

void dxf_plotter_t::start_page(int page, int pages, const Vec2& size, const Vec2& margins, double scale,
                               double line_width) {
  if (scale > 0 && std::isfinite(scale)) units_per_model = scale;
  page_ = page;
  pages_ = pages;
  if (!header_written_) {
    write_dxf_header(file, size, margins, scale, line_width, false);
    header_written_ = true;
  }
  // With a width of 20 and side margins of 0.5, the first page starts at 0 and the second at 20 +
  // 1 + 1 = 22.
  page_offset_x_ = next_offset_x_;
  next_offset_x_ += size.x + 2 * margins.x + sheet_gap;
}

void dxf_plotter_t::end_page(const Vec2&, double) {
  // The document closes after the last page of the run (after every page
  // when the caller gives no page count).
  if (page_ + 1 >= pages_) finish();
}

void dxf_plotter_t::finish() {
  // Writes nothing if no page ever started, and the footer at most once.
  if (header_written_ && !footer_written_) {
    write_dxf_footer(file);
    footer_written_ = true;
  }
}

void dxf_plotter_t::push_attrs() { saved.push_back(transform); }

void dxf_plotter_t::pop_attrs() {
  // An unmatched pop keeps the current transform.
  if (saved.empty()) return;
  transform = saved.back();
  saved.pop_back();
}

void dxf_plotter_t::color(const Vec3& c) {
  color_code = int(255 * c.x) * 65536 + int(255 * c.y) * 256 + int(255 * c.z);
}

void dxf_plotter_t::rotate(double angle) { transform.rotate(angle * M_PI / 180); }
void dxf_plotter_t::translate(const Vec2& v) { transform.translate(v.x, v.y); }

void dxf_plotter_t::start_stroke(const std::vector<Vec2>&, int k) {
  first_point = true;
  kind = k;
}

void dxf_plotter_t::stroke_point(const Vec2& p) {
  double x = p.x, y = p.y;
  transform.transform(x, y);
  // At 72 units per model unit, a transformed x of 144 on a page starting at 22 becomes 2 + 22 =
  // 24.
  x = x / units_per_model + page_offset_x_;
  y = y / units_per_model;
  Vec2& previous = current_run_state().dxf_previous;
  const double previous_x = previous.x, previous_y = previous.y;
  // A stroke's first point only sets the previous point, so n points give n - 1 lines; without
  // this test the stroke would be joined to the end of the one before.
  if (!first_point) {
    if (color_code == blue_code) {
      // The unsigned cast makes a negative kind huge, so one comparison sends everything outside
      // 0..2 to "boundary".
      if (unsigned(kind) > 2) kind = 0;
      std::fprintf(file, "0\nLINE\n8\n%s\n62\n5\n39\n2\n10\n%f\n20\n%f\n11\n%f\n21\n%f\n", cut_layer(kind),
                   previous_x, previous_y, x, y);
    } else if (color_code == fold_grey_code) {
      std::fprintf(file, "0\nLINE\n8\nfold-line\n62\n250\n39\n110\n10\n%f\n20\n%f\n11\n%f\n21\n%f\n", previous_x,
                   previous_y, x, y);
    } else {
      std::fprintf(file, "0\nLINE\n8\nannotation\n62\n1\n39\n211\n10\n%f\n20\n%f\n11\n%f\n21\n%f\n", previous_x,
                   previous_y, x, y);
    }
  }
  previous = Vec2(x, y);
  first_point = false;
}

void dxf_plotter_t::end_stroke() { kind = 0; }

// ---------------------------------------------------------------- one file per sheet

dxf_sheets_plotter_t::~dxf_sheets_plotter_t() = default;

dxf_plotter_t& dxf_sheets_plotter_t::sheet() {
  if (!sheet_) throw std::logic_error("dxf_sheets_plotter_t: drawing outside a sheet");
  return *sheet_;
}

void dxf_sheets_plotter_t::start_page(int page, int, const Vec2& size, const Vec2& margins, double scale,
                                      double line_width) {
  // The plotter goes before the file because it draws through that file's raw FILE pointer.
  sheet_.reset();
  file_.reset();
  file_ = std::make_unique<sheet_file_t>(vorn::format_helper("%s-%d.dxf", base.c_str(), page));
  sheet_ = std::make_unique<dxf_plotter_t>(file_->get());
  // Each sheet is a document of its own: its first and last page.
  sheet_->start_page(0, 1, size, margins, scale, line_width);
}

void dxf_sheets_plotter_t::end_page(const Vec2& size, double scale) {
  sheet().end_page(size, scale);
  sheet_.reset();
  file_->close();
  // Reached only when close() returns, so a sheet whose close throws is not listed as finished.
  files_.push_back(file_->name());
  file_.reset();
}

void dxf_sheets_plotter_t::push_attrs() { sheet().push_attrs(); }
void dxf_sheets_plotter_t::pop_attrs() { sheet().pop_attrs(); }
void dxf_sheets_plotter_t::color(const Vec3& rgb) { sheet().color(rgb); }
void dxf_sheets_plotter_t::rotate(double angle) { sheet().rotate(angle); }
void dxf_sheets_plotter_t::translate(const Vec2& v) { sheet().translate(v); }
void dxf_sheets_plotter_t::start_stroke(const std::vector<Vec2>& points, int kind) {
  sheet().start_stroke(points, kind);
}
void dxf_sheets_plotter_t::stroke_point(const Vec2& p) { sheet().stroke_point(p); }
void dxf_sheets_plotter_t::end_stroke() { sheet().end_stroke(); }

}  // namespace plyvex
