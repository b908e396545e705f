// DXF release 12 back-end of the plotter interface: one LINE entity per
// segment, filed on layers a cutting program maps to operations: cut lines
// by stroke kind ("boundary", "hole", "frame"), "fold-line" for grey and
// "annotation" for every other colour.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fab/geom/plotter.h"
#include "fab/geom/sheet-file.h"

namespace plyvex {

class dxf_plotter_t : public plotter_t {
 public:
  explicit dxf_plotter_t(FILE* file) : file(file) {}
  ~dxf_plotter_t() override {}

  // One file holds one DXF document: the header is written at the first
  // start_page, the footer at the end of the last page (page == pages - 1).
  // Later pages of a multi-page run follow the earlier ones to the right, so
  // no two sheets overlap in the drawing.
  void start_page(int page, int pages, const Vec2& size, const Vec2& margins, double scale,
                  double line_width) override;
  void end_page(const Vec2& size, double scale) override;
  void push_attrs() override;
  void pop_attrs() override;
  void line_width(int) override {}
  void color(const Vec3& rgb) override;
  void rotate(double angle) override;
  void translate(const Vec2& v) override;
  void scale(const Vec2&) override {}
  void start_stroke(const std::vector<Vec2>& points, int kind) override;
  void stroke_point(const Vec2& p) override;
  void end_stroke() override;
  void add_raster_data(const std::vector<rgb_byte_t>&, int, int) override {}

  // Writes the footer if the last page never ended (a run that stopped
  // early); the caller closes the file afterwards. Safe to call twice.
  void finish();

  FILE* file;
  bool first_point = false;
  matrix_3x3 transform;
  std::vector<matrix_3x3> saved;
  int color_code = 0;
  int kind = 0;

  // Page coordinates divided by this give model units: the scale the page
  // started with (points per inch unless the run says otherwise).
  double units_per_model = 72;

 private:
  bool header_written_ = false;
  bool footer_written_ = false;
  int page_ = 0, pages_ = 0;
  double page_offset_x_ = 0;  // model units, where the current page starts
  double next_offset_x_ = 0;
};

// One DXF document per sheet, "<base>-<sheet>.dxf" numbered from 0, drawn
// by dxf_plotter_t itself (no conversion from PostScript), so its layers
// ("boundary", "hole", "frame", "fold-line", "annotation") reach the file.
// A sheet that cannot be opened or written throws std::runtime_error naming
// it; a sheet not finished (and closed cleanly) is removed.
class dxf_sheets_plotter_t : public plotter_t {
 public:
  explicit dxf_sheets_plotter_t(std::string base) : base(std::move(base)) {}
  ~dxf_sheets_plotter_t() override;
  dxf_sheets_plotter_t(const dxf_sheets_plotter_t&) = delete;
  dxf_sheets_plotter_t& operator=(const dxf_sheets_plotter_t&) = delete;

  void start_page(int page, int pages, const Vec2& size, const Vec2& margins, double scale,
                  double line_width) override;
  void end_page(const Vec2& size, double scale) override;
  void push_attrs() override;
  void pop_attrs() override;
  void line_width(int) override {}
  void color(const Vec3& rgb) override;
  void rotate(double angle) override;
  void translate(const Vec2& v) override;
  void scale(const Vec2&) override {}
  void start_stroke(const std::vector<Vec2>& points, int kind) override;
  void stroke_point(const Vec2& p) override;
  void end_stroke() override;
  void add_raster_data(const std::vector<rgb_byte_t>&, int, int) override {}

  // The sheets finished so far, in order.
  const std::vector<std::string>& files() const { return files_; }

  const std::string base;

 private:
  // The sheet being drawn; std::logic_error outside start_page / end_page.
  dxf_plotter_t& sheet();
  std::unique_ptr<sheet_file_t> file_;
  std::unique_ptr<dxf_plotter_t> sheet_;
  std::vector<std::string> files_;
};

// The previous page point shared by every DXF plotter of the run in force
// (fab/geom/run-state.h).
Vec2 dxf_previous_point();

}  // namespace plyvex
