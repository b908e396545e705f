// The cut plan's sheets laid out in a view: side by side from left to right,
// equal gaps between them and around them, the row fitted into the view and
// centred. Toolkit-free: the 3D view draws and picks with it.
#pragma once

#include <utility>
#include <vector>

namespace moravi {

// One sheet in view pixels (x to the right, y down).
struct sheet_rect_t {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }
};

struct sheet_layout_t {
  double scale = 0;  // view pixels per inch
  std::vector<sheet_rect_t> sheets;
  // A point of sheet i in inches (y up on the sheet) in view pixels; the
  // sheet index must be one of the layout's.
  std::pair<double, double> to_view(int sheet, double x, double y) const;
};

// The gap between neighbouring sheets and around the row, as a share of the
// sheet's larger side.
constexpr double sheet_gap_share = 0.1;

// The layout of `count` sheets of the given size (inches) in a view of the
// given size (pixels). No sheets when the count is not positive or a size is
// not a positive finite number.
sheet_layout_t layout_sheets(int count, double sheet_width, double sheet_height, double view_width,
                             double view_height);

// The index of the sheet under the view point, -1 for none (a gap, the
// margin, outside the view). A point on a sheet's edge belongs to it.
int sheet_at(const sheet_layout_t& layout, double x, double y);

}  // namespace moravi
