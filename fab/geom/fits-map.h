// Where a label of a given aspect fits inside a part's outlines. A grid is
// laid over the part; every cell records the signed free distance from its
// centre to the nearest outline crossing along its row (fx) and its column
// (fy): positive inside (even-odd over all outlines, so holes work),
// negative outside, about -1e8 on lines that no outline crosses.
#pragma once

#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/grid-map.h"
#include "vorn/array.h"
#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;

class fits_map_t {
 public:
  grid_map_t<2> grid;
  vorn::Array<Vec2, 2> fits;  // counts.x by counts.y, element (i, j) = (fx, fy)

  // Builds the grid over b and scans the closed outlines into it. Throws
  // std::runtime_error "invalid fits map size %d by %d" when a cell count is
  // below 0 or above 9999, and std::invalid_argument for a zero or NaN
  // spacing; nothing is allocated then.
  fits_map_t(double spacing, box_t<2> b, const std::vector<std::vector<Vec2>>& outlines);

  // The cell where a rectangle of the aspect of size reaches the largest
  // scale: its centre and the scale (0 when nothing fits). False when no cell
  // inside was found or size is not positive.
  bool place(Vec2 size, Vec2& centre, double& scale) const;
  // The cell nearest to near (by whole cells) where a rectangle of size fits.
  // False when there is none, or size or near is not usable.
  bool place_near(Vec2 size, Vec2 near, Vec2& centre) const;

  // Growth tests around one cell; ratio = height / width, best is the largest
  // half-height in cells found so far (raised here), ext the free extents
  // reached. find_scale returns the scale of size that the cell holds, 0 when
  // it cannot beat best.
  double find_scale(vorn::Vector<int, 2> cell, Vec2 free, double ratio, Vec2 size, int& best, Vec2& ext) const;
  // ext = (0, 0) when size does not fit the cell's own free room.
  void find_scale_exact(vorn::Vector<int, 2> cell, Vec2 free, double ratio, Vec2 size, int& best, Vec2& ext) const;

  // Fills fits from the outlines (called by the constructor).
  void fast_compute(const std::vector<std::vector<Vec2>>& outlines);

 private:
  // fits of a cell, (0, 0) outside the grid.
  Vec2 at(int i, int j) const;
  // The column growth shared by the two tests; returns the last half-height
  // (in cells) that passed.
  int grow(vorn::Vector<int, 2> cell, double inv_ratio, double ratio, int steps, Vec2& ext) const;
};

}  // namespace plyvex
