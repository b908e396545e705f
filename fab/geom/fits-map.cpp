#include "fab/geom/fits-map.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// Free distance of the samples before the first crossing of a line, and of
// every sample of a line that no outline crosses.
constexpr double no_crossing = -1e8;
// Largest cell count per axis a map accepts.
constexpr int max_cells = 9999;
// Starting squared cell distance of the search near a point: cells 1e4 or
// more cells away are never chosen.
constexpr double far_cells2 = 1e8;
// Bound on cell numbers computed from coordinates, far beyond any grid
// (at most max_cells cells) and well inside the int range.
constexpr double cell_bound = 1e9;

// The int nearest to x (halves away from zero), clamped to +-cell_bound;
// NaN gives 0.
int nearest_cell(double x) { return std::isnan(x) ? 0 : int(std::round(std::clamp(x, -cell_bound, cell_bound))); }
// x truncated toward zero, clamped to +-cell_bound; NaN gives 0.
int truncated_cell(double x) { return std::isnan(x) ? 0 : int(std::clamp(x, -cell_bound, cell_bound)); }

// Cells along one axis, saturated to the int range for the size message.
int cell_count(double cells) {
  if (cells >= double(INT_MAX)) return INT_MAX;
  if (cells <= double(INT_MIN)) return INT_MIN;
  return int(cells);
}

// The grid of a map, checked before anything is allocated.
grid_map_t<2> checked_grid(double spacing, const box_t<2>& b) {
  if (spacing == 0 || std::isnan(spacing))
    throw invalid_input_error(vorn::format_helper("invalid fits map spacing %g", spacing));
  Vec2 dims = b.dims();
  int cx = cell_count(std::ceil(dims.x * (1 / spacing))), cy = cell_count(std::ceil(dims.y * (1 / spacing)));
  if (cx < 0 || cx > max_cells || cy < 0 || cy > max_cells)
    throw run_error(vorn::format_helper("invalid fits map size %d by %d", cx, cy));
  return grid_map_t<2>(spacing, b);
}

// Signed run distances at the samples start + i step, i < n: positive inside
// (after an odd number of crossings), negative outside, each the distance to
// the nearer crossing of its run. A sample exactly at a crossing belongs to
// the following run.
void interpolate_int_vals(std::vector<double>& crossings, double start, double step, int n, std::vector<double>& out) {
  std::sort(crossings.begin(), crossings.end());
  out.assign(n, 0);
  double prev = no_crossing;
  bool inside = false;
  int next = 0;
  for (double f : crossings) {
    int limit = std::min(n, truncated_cell(std::ceil((f - start) / step)));
    for (; next < limit; next++) {
      double s = start + next * step;
      out[next] = inside ? std::min(f - s, s - prev) : std::max(s - f, prev - s);
    }
    prev = f;
    inside = !inside;
  }
  for (; next < n; next++) {
    double s = start + next * step;
    out[next] = inside ? s - prev : prev - s;
  }
}

bool usable_size(const Vec2& size) {
  return size.x > 0 && size.y > 0 && std::isfinite(size.x) && std::isfinite(size.y);
}

}  // namespace

fits_map_t::fits_map_t(double spacing, box_t<2> b, const std::vector<std::vector<Vec2>>& outlines)
    : grid(checked_grid(spacing, b)), fits(grid.counts.x, grid.counts.y) {
  fast_compute(outlines);
}

void fits_map_t::fast_compute(const std::vector<std::vector<Vec2>>& outlines) {
  const vorn::Vector<int, 2> counts = grid.counts;
  // 1. Crossings per column (y values) and per row (x values).
  std::vector<std::vector<double>> lines[2] = {std::vector<std::vector<double>>(counts.x),
                                               std::vector<std::vector<double>>(counts.y)};
  // 2. Every edge against the centre lines it crosses on each axis.
  for (const auto& outline : outlines) {
    const size_t n = outline.size();
    for (size_t c = 0; c < n; c++) {
      for (int a = 0; a < 2; a++) {
        const int b = 1 - a;
        Vec2 lo = outline[c], hi = outline[(c + 1) % n];
        if (hi[a] < lo[a]) std::swap(lo, hi);
        double v = (lo[a] - grid.box.min[a]) * grid.inv_spacing - 0.5;
        double h = (hi[a] - grid.box.min[a]) * grid.inv_spacing - 0.5;
        if (!std::isfinite(v) || !std::isfinite(h) || !std::isfinite(lo[b]) || !std::isfinite(hi[b])) continue;
        int k0 = std::max(0, truncated_cell(v + 1)), k1 = std::min(counts[a], truncated_cell(h + 1));
        for (int k = k0; k < k1; k++) lines[a][k].push_back(lo[b] + (k - v) * (hi[b] - lo[b]) / (h - v));
      }
    }
  }
  // 3. Run distances along every column and row.
  std::vector<double> out;
  const double half = grid.spacing / 2;
  for (int i = 0; i < counts.x; i++) {
    interpolate_int_vals(lines[0][i], grid.box.min.y + half, grid.spacing, counts.y, out);
    for (int j = 0; j < counts.y; j++) fits(i, j).y = out[j];
  }
  for (int j = 0; j < counts.y; j++) {
    interpolate_int_vals(lines[1][j], grid.box.min.x + half, grid.spacing, counts.x, out);
    for (int i = 0; i < counts.x; i++) fits(i, j).x = out[i];
  }
}

Vec2 fits_map_t::at(int i, int j) const { return fits.valid(i, j) ? fits(i, j) : Vec2(0, 0); }

int fits_map_t::grow(vorn::Vector<int, 2> cell, double inv_ratio, double ratio, int steps, Vec2& ext) const {
  // Columns beyond the grid's width read as 0 and stop the growth, so the
  // column reach is clamped there without changing the outcome.
  const int reach_bound = grid.counts.x + 1;
  int i = 1;  // next column pair to test
  for (int j = 1; j <= steps; j++) {
    ext.x = std::min(ext.x, std::min(at(cell.x, cell.y + j).x, at(cell.x, cell.y - j).x));
    if (ext.x < j * grid.spacing / ratio) return j - 1;
    int reach = std::min(reach_bound, truncated_cell(j * inv_ratio));
    for (; i <= reach; i++) {
      ext.y = std::min(ext.y, std::min(at(cell.x + i, cell.y).y, at(cell.x - i, cell.y).y));
      if (ext.y < j * grid.spacing) return j - 1;
    }
  }
  return steps;
}

double fits_map_t::find_scale(vorn::Vector<int, 2> cell, Vec2 free, double ratio, Vec2 size, int& best,
                              Vec2& ext) const {
  if (!usable_size(size) || !(ratio > 0) || !std::isfinite(ratio)) return 0;
  const double inv_ratio = 1 / ratio;
  // 1. Half-height the free room allows, in cells.
  int count = nearest_cell(std::min(free.x * ratio, free.y) * grid.inv_spacing);
  if (count < best || count == 0) return 0;
  // 2. Quick rejection against the best so far.
  const int b = best, bw = truncated_cell(b * inv_ratio);
  if (std::min(at(cell.x, cell.y + b).x, at(cell.x, cell.y - b).x) < b * grid.spacing / ratio) return 0;
  if (at(cell.x + bw, cell.y).y < b * grid.spacing || at(cell.x - bw, cell.y).y < b * grid.spacing) return 0;
  // 3.-4. Grow.
  ext = free;
  int reached = grow(cell, inv_ratio, ratio, count, ext);
  best = std::max(best, reached);
  return reached * grid.spacing / size.y;
}

void fits_map_t::find_scale_exact(vorn::Vector<int, 2> cell, Vec2 free, double ratio, Vec2 size, int& best,
                                  Vec2& ext) const {
  if (!usable_size(size) || !(ratio > 0) || !std::isfinite(ratio) || size.y > std::min(free.x * ratio, free.y)) {
    ext = Vec2(0, 0);
    return;
  }
  ext = at(cell.x, cell.y);
  int reached = grow(cell, 1 / ratio, ratio, nearest_cell(size.y * grid.inv_spacing), ext);
  best = std::max(best, reached);
}

bool fits_map_t::place(Vec2 size, Vec2& centre, double& scale) const {
  vorn::Vector<int, 2> chosen(0, 0);
  bool found = false;
  double best_scale = 0, best_key = 0;
  if (usable_size(size)) {
    const double ratio = size.y / size.x;
    int best = 0;
    Vec2 ext(0, 0);
    for (int j = 0; j < grid.counts.y; j++) {
      for (int i = 0; i < grid.counts.x; i++) {
        Vec2 f = fits(i, j);
        if (!(f.x > 0)) continue;
        double s = find_scale({i, j}, f, ratio, size, best, ext);
        double key = (ext.x * ext.y) * (ext.x * ext.y);
        if (s > best_scale || (s == best_scale && key > best_key)) {
          found = true;
          best_scale = s;
          best_key = key;
          chosen = {i, j};
        }
      }
    }
  }
  centre = grid.cell_centre(chosen);
  scale = best_scale;
  return found;
}

bool fits_map_t::place_near(Vec2 size, Vec2 near, Vec2& centre) const {
  vorn::Vector<int, 2> chosen(0, 0);
  bool found = false;
  const vorn::Vector<int, 2> counts = grid.counts;
  if (usable_size(size) && std::isfinite(near.x) && std::isfinite(near.y) && counts.x > 0 && counts.y > 0) {
    const double ratio = size.y / size.x;
    // 1. Reference cell, unclamped (no half-cell offset); the start row clamped.
    const double rx = nearest_cell((near.x - grid.box.min.x) * grid.inv_spacing);
    const double ry = nearest_cell((near.y - grid.box.min.y) * grid.inv_spacing);
    const int t = int(std::clamp(ry, 0.0, double(counts.y - 1)));
    double w = far_cells2;
    int best = 0;
    Vec2 ext;
    // 2. Rows outward from the start row, pruned by their distance.
    for (int i = 0; i < counts.y; i++) {
      for (int row : {t - i, t + i}) {
        if (row < 0 || row >= counts.y || (row - ry) * (row - ry) >= w) continue;
        for (int c = 0; c < counts.x; c++) {
          Vec2 f = fits(c, row);
          double dist = (row - ry) * (row - ry) + (rx - c) * (rx - c);
          if (!(f.x > 0) || !(dist < w)) continue;
          find_scale_exact({c, row}, f, ratio, size, best, ext);
          if (ext.x >= size.x && ext.y >= size.y) {
            found = true;
            chosen = {c, row};
            w = dist;
          }
        }
      }
    }
  }
  centre = grid.cell_centre(chosen);
  return found;
}

}  // namespace plyvex
