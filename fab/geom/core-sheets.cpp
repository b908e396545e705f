/*
 * Draws a set of cores as pages: a grid page showing where they meet the mounting plane, and
 * length pages giving their pieces to scale. write_core_sheets checks the settings, derives the
 * mark sizes and scales once and hands them to the helpers. One loop fills the grid through
 * write_mark and the current length page through write_column, printing the latter whenever it is
 * full. print_grid comes last because it sizes, and possibly tiles, the finished grid. A core's
 * index in the input vector is its number on both kinds of page.
 */
#include "fab/geom/core-sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon.h"
#include "fab/geom/projected-outline.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

const Vec3 outline_colour(0, 255, 0), mark_colour(255, 0, 255), secondary_mark_colour(255, 0, 0),
    black(0, 0, 0), cross_colour(0, 255, 255), inside_colour(255, 0, 255), inside_text(0.5, 0, 0.5),
    outside_colour(0, 255, 255), outside_text(0, 0.5, 0.5), grey(0.5, 0.5, 0.5);
// Letter spacing of every text here.
constexpr double letter_spacing = 0.3;
// Cores per length sheet after the first (which holds one more).
constexpr int cores_per_sheet = 75;
// Height of the length sheets' drawing of the longest possible core, in
// page units; their margins; the width of a column; the core number's height.
constexpr double length_scale = 140;
constexpr double length_margins = 5;
constexpr double column_width = 2;
constexpr double number_height = 0.75;
// Label heights (in points) below which a square mark holds its number.
constexpr double smallest_label_points = 7;

Vec3 unit_or_x(const Vec3& v) {
  const double m = v.magnitude();
  return m > 0 ? v / m : Vec3(1, 0, 0);
}

// 25 points at steps of 15 degrees; the last, at 360 degrees, falls on the first and closes the
// polyline.
std::vector<Vec2> circle(const Vec2& c, double r) {
  std::vector<Vec2> out;
  for (int i = 0; i <= 24; i++) {
    const double a = i * M_PI / 12;
    out.emplace_back(c.x + r * std::cos(a), c.y + r * std::sin(a));
  }
  return out;
}

// One vertical dimension from y to y + a beside x: the length a / s as text
// and the ticks, arrow heads and line in grey.
void write_dimensions(page_t& page, const Vec3& colour, double a, double s, Vec2 at, double o) {
  // a is a signed height on the page and s the page units per model unit. The callers pass a = -L
  // for a piece drawn downwards: a piece 2 long at s = 7 gives a = -14 and the text 2.000. The
  // arrow heads rely on a being negative too, as they sit between the two ends and point outward.
  const double x = at.x, y = at.y;
  const std::string text = vorn::format_helper("%.3f", -a / s);
  const double X = x + o + 0.33, w = get_width_of(text, letter_spacing);
  // w is the text's width at height 1. When the text at height 0.6 would take more than 0.9 of the
  // piece, it is shrunk to the piece's length: w = 3 and a = -1 give 1.8 > 0.9 and so a height of
  // 1/3.
  const double height = 0.6 * w > 0.9 * std::abs(a) ? std::abs(a) / w : 0.6;
  page.write_string(text, colour, Vec2(X + 0.5, y + a / 2), height, Vec2(0, -1), align_center);
  const double t = 0.9 * 0.33, h = 0.05 + 0.1;
  page.write_poly({Vec2(X - t, y), Vec2(X + t, y)}, grey);
  page.write_poly({Vec2(X - 0.1, y - h), Vec2(X, y - 0.05), Vec2(X + 0.1, y - h)}, grey);
  page.write_poly({Vec2(X - 0.1, y + a + h), Vec2(X, y + a + 0.05), Vec2(X + 0.1, y + a + h)}, grey);
  page.write_poly({Vec2(X, y - 0.05), Vec2(X, y + a + 0.05)}, grey);
  page.write_poly({Vec2(X - t, y + a), Vec2(X + t, y + a)}, grey);
}

// The column of one core at x: its number, then its pieces downwards.
void write_column(page_t& page, const Core_t& core, const std::string& number, double x, double k) {
  page.write_string(number, black, Vec2(x + 0.5, 0), number_height, Vec2(1, 0), align_center);
  double y = -number_height;
  for (const auto& [inside, piece] : core.pieces) {
    const double L = k * (piece.p1 - piece.p0).magnitude();
    if (inside) {
      page.write_poly({Vec2(x - 0.1, y), Vec2(x + 0.1, y), Vec2(x + 0.1, y - L), Vec2(x - 0.1, y - L),
                       Vec2(x - 0.1, y)},
                      inside_colour);
      write_dimensions(page, inside_text, -L, k, Vec2(x, y), 0.1);
    } else {
      page.write_poly({Vec2(x, y), Vec2(x, y - L)}, outside_colour);
      write_dimensions(page, outside_text, -L, k, Vec2(x, y), 0.1);
    }
    y -= L;
  }
}

// The sizes of the grid marks.
struct mark_sizes {
  // d is the spacing diag / n_strings, m and m2 are the mark sizes capped at it, and g is half the
  // gap between neighbouring marks. bl is the side of the free square between a circle's 45 degree
  // point and the corner midway between four marks, c4 the offset of that square's centre, pt the
  // estimated label height in points. With d = 1 and m = 0.25 the square runs from 0.088 to 0.5,
  // so bl = 0.412 and c4 = 0.294.
  double d, m, m2, g, bl, c4, pt;
};

// The mark of one core at p and its number.
void write_mark(page_t& page, const std::string& type, const mark_sizes& s, const Vec2& p, const std::string& number) {
  const double m = s.m, w = get_width_of(number, letter_spacing);
  // The label has to fit a box of side bl both in height (0.8 h) and in width (w h): bl = 0.4 and
  // w = 1.6 give min(0.5, 0.25) = 0.25.
  double h = std::min(s.bl / 0.8, s.bl / w);
  Vec2 label(p.x + s.c4, p.y - s.c4);
  auto cross = [&] {
    page.write_poly({Vec2(p.x, p.y + m / 2), Vec2(p.x, p.y - m / 2)}, mark_colour);
    page.write_poly({Vec2(p.x - m / 2, p.y), Vec2(p.x + m / 2, p.y)}, mark_colour);
    label = Vec2(p.x + s.c4 - m / 4, p.y - s.c4 + m / 4);
    h = std::min((m / 4 + s.bl) / 0.8, (m / 4 + s.bl) / w);
  };
  // A type that matches no branch draws no shape, but its number is still written at the default
  // place.
  if (type == "circle") {
    page.write_poly(circle(p, m / 2), mark_colour);
  } else if (type == "cross") {
    cross();
  } else if (type == "cross+circle") {
    page.write_poly(circle(p, s.m2 / 2), secondary_mark_colour);
    cross();
  } else if (type == "square") {
    page.write_poly({Vec2(p.x - m / 2, p.y + m / 2), Vec2(p.x + m / 2, p.y + m / 2), Vec2(p.x + m / 2, p.y - m / 2),
                     Vec2(p.x - m / 2, p.y - m / 2), Vec2(p.x - m / 2, p.y + m / 2)},
                    mark_colour);
    if (s.pt < smallest_label_points) {
      label = p;
      h = std::min(m / 0.8, m / w);
    } else {
      label = Vec2(p.x, p.y - 0.51 * m - 0.5 * s.g);
      h = std::min(s.g / 0.8, (m + s.g) / w);
    }
  }
  page.write_string(number, black, label, 0.95 * h, Vec2(1, 0), align_center);
}

// The grid page whole, or cut into stock-size tiles with registration
// crosses at the tile corners and edge midpoints.
void print_grid(page_t& grid, const std::string& base, const std::string& format, Vec2 stock, double e) {
  grid.resize_page();
  const double W = grid.size.x, H = grid.size.y, SW = stock.x, SH = stock.y;
  if (W <= SW && H <= SH) {
    print_page(grid, vorn::format_helper("%s-%d", base.c_str(), 0), format, Vec2(0, 0), false);
    return;
  }
  // A 50 x 20 grid on 24 x 24 stock gives floor(2.08) + 1 = 3 columns and 1 row. The product is
  // formed in double so that it cannot overflow a long before the comparison.
  const long columns = long(std::floor(W / SW)) + 1, rows = long(std::floor(H / SH)) + 1;
  if (double(columns) * double(rows) > double(max_grid_tiles))
    throw invalid_input_error(vorn::format_helper(
        "the grid sheet would be cut into %ld x %ld tiles of the stock (stock_width, stock_height), more than %ld",
        columns, rows, max_grid_tiles));
  // Tiles are e larger than the step between them, so neighbours share a strip e wide, and the
  // crosses sit in its middle to show on both. With SW = 24 and e = 1 the tiles span 0 to 25 and
  // 24 to 49, with a cross at 24.5.
  grid.size = Vec2(SW + e, SH + e);
  const long nx = 2 * long(std::ceil(W / SW)), ny = 2 * long(std::ceil(H / SH));
  for (long a = 0; a <= nx; a++)
    for (long b = 0; b <= ny; b++) {
      // The steps are half tiles: two odd indices mean the centre of a tile, which gets no cross.
      if (a % 2 != 0 && b % 2 != 0) continue;
      const double cx = a * SW / 2 + e / 2, cy = b * SH / 2 + e / 2;
      grid.write_poly({Vec2(cx - e / 4, cy), Vec2(cx + e / 4, cy), Vec2(cx, cy), Vec2(cx, cy + e / 4),
                       Vec2(cx, cy - e / 4)},
                      cross_colour);
    }
  for (long r = 0; r < rows; r++)
    for (long c = 0; c < columns; c++) {
      // Y counts from the bottom but row names from the top: with H = 50 and SH = 24, Y = 0, 24
      // and 48 give rows 2, 1 and 0.
      const double X = c * SW, Y = r * SH;
      print_page(grid, vorn::format_helper("%s-r%d-c%d", base.c_str(), int((H - Y) / SH), int(X / SW)), format,
                 Vec2(X, Y), true);
    }
}

}  // namespace

void export_outline(page_t& page, vorn::Ptr<vorn::TriMesh> model, const Vec3& o, const Vec3& N, const Vec3& V,
                    const double& offset) {
  std::vector<std::vector<Vec2>> outline = get_projected_outline(*model, o, N, V);
  outline = clamped_polygon_offset(outline, offset, std::sqrt(2.0));
  for (auto& loop : outline)
    if (signed_poly_area(loop) < 0) std::reverse(loop.begin(), loop.end());
  for (std::vector<Vec2> loop : polygon_union(outline)) {
    if (loop.empty()) continue;
    loop.push_back(loop.front());
    page.write_poly(loop, outline_colour);
  }
}

// The numeric settings are checked before anything is written; then come strip sheets, outline,
// length sheets and grid, so an exception in a later step leaves the earlier sheets in dir. The
// result is also true when there was nothing to write.
bool write_core_sheets(boost::shared_ptr<prop_manager> props, vorn::Ptr<vorn::TriMesh> model,
                       const std::vector<Core_t>& cores, const std::vector<Layout_t>& layouts, const std::string& dir,
                       const std::string& name) {
  // 1. Nothing to do.
  if (!props) throw invalid_input_error("export_cores: no property manager");
  const prop_manager& pm = *props;
  const std::string format = pm.get_value_of<std::string>("format");
  if (format == "none" || !model) return true;
  // 2. Settings, sizes, frame and file bases.
  const std::string output_type = pm.get_value_of<std::string>("output_type");
  const double uc = pm.get_value_of<double>("unit_conversion");
  const Vec2 stock(pm.get_value_of<double>("stock_width"), pm.get_value_of<double>("stock_height"));
  const Vec2 core_stock(pm.get_value_of<double>("core_stock_width"), pm.get_value_of<double>("core_stock_height"));
  const int n_strings = pm.get_value_of<int>("n_strings");
  if (!(uc > 0) || !std::isfinite(uc)) throw invalid_input_error("export_cores: unit_conversion must be positive");
  if (!(stock.x > 0) || !(stock.y > 0) || !std::isfinite(stock.x) || !std::isfinite(stock.y))
    throw invalid_input_error("export_cores: stock_width and stock_height must be positive");
  if (n_strings < 1) throw invalid_input_error("export_cores: n_strings must be 1 or more");
  const vorn::Box<Vec3> box = bounding_box(*model);
  const double diag = box.empty() ? 0.0 : box.sizes().magnitude();
  // k divides by diag. Without cores k goes unused, so a model without extent is let through then.
  if (!(diag > 0) && !cores.empty()) throw invalid_input_error("export_cores: the model has no extent to draw cores of");
  mark_sizes s;
  s.d = diag / n_strings;
  s.m = std::min(s.d, pm.get_value_of<double>("output_mark_dim"));
  s.m2 = std::min(s.d, pm.get_value_of<double>("secondary_output_mark_dim"));
  s.g = (s.d - s.m) / 2;
  s.bl = (s.d - s.m / std::sqrt(2.0)) / 2;
  s.c4 = (s.d + s.m / std::sqrt(2.0)) / 4;
  // The label width is estimated from the digits of the core count: 120 cores give 0.8 * 3 = 2.4,
  // and g = 0.375 then makes pt = 72 * 0.95 * 0.375 / 2.4 = 10.7, above the limit of 7.
  const double dw = 0.8 * double(std::to_string(cores.size()).size());
  s.pt = 72 * 0.95 * s.g / dw;
  const double k = length_scale / diag;
  const double e = 72 / uc;
  const Vec3 up = pm.get_value_of<Vec3>("mount_plane_up"), n = pm.get_value_of<Vec3>("mount_plane_normal");
  const Vec3 q = pm.get_value_of<Vec3>("mount_plane_point");
  // S has the direction of n x up, along which Core_t::plane_pos measures its second coordinate;
  // with the common origin q this ties the outline to the marks.
  const Vec3 U = unit_or_x(up), S = unit_or_x(vorn::cross(n, U));
  const plane_t plane(q, n);
  const std::string base = join_path(dir, name);
  const std::string grid_base = base + "-" + "grid", lengths_base = base + "-" + "lengths";
  const bool cutfile = output_type == "cutfile";
  // 3. The strip sheets.
  if (cutfile && !layouts.empty())
    print(layouts.back(), core_stock, core_stock, lengths_base, all_colors, true, false, false, 0.5, format, 0, true,
          uc, nullptr);
  // 4-5. The pages and the outline.
  page_t grid(props), lengths(props);
  const double pm_margin = pm.get_value_of<double>("page_margins") + s.m / 2;
  grid.margins = Vec2(pm_margin, pm_margin);
  lengths.margins = Vec2(length_margins, length_margins);
  try {
    export_outline(grid, model, q, n, S, pm.get_value_of<double>("grid_outline_offset") + s.m / 2);
  } catch (const std::runtime_error& x) {
    // On false, cores_technique_t reads these lines back from its console sink.
    uerror("%s\n", x.what());
    uerror("projected outline output failed.\n");
    return false;
  }
  // 6-7. Marks, columns and the length sheets.
  const std::string mark_type = pm.get_value_of<std::string>("output_mark_type");
  int sheets = 0;
  bool pending = false;
  double x = 0;
  // The counter rises only after the name is made, so numbering starts at 0. Lines, colours and x
  // are reset together so that the next column opens a fresh page.
  auto print_lengths = [&] {
    lengths.resize_page();
    print_page(lengths, vorn::format_helper("%s-%d", lengths_base.c_str(), sheets), format, Vec2(0, 0), false);
    sheets++;
    lengths.polylines.clear();
    lengths.colors.clear();
    x = 0;
    pending = false;
  };
  for (size_t i = 0; i < cores.size(); i++) {
    const std::string number = std::to_string(i);
    write_mark(grid, mark_type, s, cores[i].plane_pos(plane, up), number);
    if (cutfile) continue;
    write_column(lengths, cores[i], number, x, k);
    x += column_width;
    pending = true;
    // Core 75 closes the first sheet (0 to 75), core 150 the second (76 to 150).
    if (i > 0 && i % cores_per_sheet == 0) print_lengths();
  }
  // Prints a last sheet that is not full. Without cores one sheet is still written; with exactly
  // 76 cores pending is false, so no blank sheet follows.
  if (!cutfile && (sheets == 0 || pending)) print_lengths();
  // 8. The grid sheet.
  print_grid(grid, grid_base, format, stock, e);
  return true;
}

void export_cores(boost::shared_ptr<prop_manager> props, vorn::Ptr<vorn::TriMesh> model,
                  const std::vector<Core_t>& cores, const std::vector<Layout_t>& layouts, const std::string& dir,
                  const std::string& name) {
  (void)write_core_sheets(props, model, cores, layouts, dir, name);
}

}  // namespace plyvex
