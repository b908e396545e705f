/*
 * Lays equal cells over a box, or refines an existing grid within the same box. Counts, spacing
 * and box must agree, because cell_centre computes positions from spacing and box alone.
 */
#include "fab/geom/grid-map.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

const char* const source = "fab/geom/grid-map";

// How far the grid's extent may stray from counts * spacing, in cells.
constexpr double extent_slack = .1;

}  // namespace

template <int d>
grid_map_t<d>::grid_map_t(double spacing, box_t<d> b) : spacing(spacing), inv_spacing(1 / spacing) {
  // The negated comparison also rejects NaN.
  if (!(spacing > 0) || !std::isfinite(spacing))
    throw invalid_input_error(vorn::format_helper("grid_map_t: spacing %g is not a positive number", spacing));
  vorn::Vector<double, d> dims = b.dims();
  for (int k = 0; k < d; k++) {
    double cells = std::ceil(dims[k] * inv_spacing);
    if (!(cells <= INT_MAX))
      throw invalid_input_error(vorn::format_helper("grid_map_t: %g cells along one axis are too many", cells));
    counts[k] = int(cells);
  }
  // The box is rebuilt around its old centre: spacing 2 over 0 to 5 gives 3 cells, half 3 and the
  // range -0.5 to 5.5.
  vorn::Vector<double, d> half = (spacing / 2) * vorn::Vector<double, d>(counts), centre = b.ctr();
  box = box_t<d>(centre - half, centre + half);
  if (!((box.dims() / spacing - vorn::Vector<double, d>(counts)).magnitude() < extent_slack))
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source, __LINE__,
                                  "len(box.dims() / spacing - Vector<double,d>(counts)) < .1", nullptr);
}

// Three cells of 2 with fac 4 become twelve of 0.5.
template <int d>
grid_map_t<d>::grid_map_t(const grid_map_t& g, int fac)
    : spacing(g.spacing / fac), box(g.box) {
  if (!(fac > 0)) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source, __LINE__, "fac > 0", nullptr);
  inv_spacing = 1 / spacing;
  for (int k = 0; k < d; k++) {
    // The 64-bit product lets overflow be seen before narrowing.
    int64_t cells = int64_t(fac) * g.counts[k];
    if (cells > INT_MAX)
      throw invalid_input_error(vorn::format_helper("grid_map_t: %lld cells along one axis are too many",
                                                    static_cast<long long>(cells)));
    counts[k] = int(cells);
  }
}

// Cell numbers are not range-checked; those outside the grid give centres outside the box.
template <int d>
vorn::Vector<double, d> grid_map_t<d>::cell_centre(const vorn::Vector<int, d>& cell) const {
  return box.min + spacing * (vorn::Vector<double, d>(cell) + vorn::Vector<double, d>::constant(0.5));
}

// The member definitions are visible only here, so another dimension needs its own instantiation.
template struct grid_map_t<2>;
template struct grid_map_t<3>;

}  // namespace plyvex
