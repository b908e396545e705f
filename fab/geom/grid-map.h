// A regular grid of square cells laid over a box: the box is widened about
// its centre to a whole number of cells on every axis. Cell (i, j) of a 2D
// grid has its centre at box.min + ((i + 0.5) spacing, (j + 0.5) spacing).
#pragma once

#include "fab/geom/box.h"
#include "vorn/vector.h"

namespace plyvex {

template <int d>
struct grid_map_t {
  double spacing;              // cell edge length
  double inv_spacing;          // 1 / spacing
  vorn::Vector<int, d> counts;  // cells per axis
  box_t<d> box;                // exactly counts * spacing on every axis

  // ceil(b.dims() / spacing) cells per axis (none for an empty box), centred
  // on b. A spacing that is not a positive number, or a cell count beyond
  // the int range, throws std::invalid_argument.
  grid_map_t(double spacing, box_t<d> b);
  // The same box in cells fac times smaller; fac must be positive (failed
  // assertion otherwise).
  grid_map_t(const grid_map_t& g, int fac);

  // Centre of a cell.
  vorn::Vector<double, d> cell_centre(const vorn::Vector<int, d>& cell) const;
};

extern template struct grid_map_t<2>;
extern template struct grid_map_t<3>;

}  // namespace plyvex
