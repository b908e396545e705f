// The cut plan's sheets in the view: layout and picking.
#include "moravi/sheet_layout.h"

#include <algorithm>
#include <cmath>

namespace moravi {

namespace {

// Also refuses NaN and infinity, which would otherwise spread through the scale into every
// rectangle.
bool positive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

// The sheet's y runs up from its bottom edge, so y = 0 lands on r.y + r.height. A negative index
// turns into a huge size_t, so at() throws for it as well.
std::pair<double, double> sheet_layout_t::to_view(int sheet, double x, double y) const {
  const sheet_rect_t& r = sheets.at(static_cast<size_t>(sheet));
  return {r.x + x * scale, r.y + r.height - y * scale};
}

sheet_layout_t layout_sheets(int count, double sheet_width, double sheet_height, double view_width,
                             double view_height) {
  sheet_layout_t layout;
  if (count <= 0 || !positive(sheet_width) || !positive(sheet_height) || !positive(view_width) ||
      !positive(view_height))
    return layout;
  const double gap = sheet_gap_share * std::max(sheet_width, sheet_height);
  const double row_width = count * sheet_width + (count + 1) * gap;  // inches
  const double row_height = sheet_height + 2 * gap;
  // The tighter direction sets the scale. Two 20 by 10 sheets have a gap of 2 and a row of 46 by
  // 14 inches; a 460 by 280 view gives min(10, 20) = 10, left = 20, top = 90, and the second sheet
  // starts at x = 240.
  layout.scale = std::min(view_width / row_width, view_height / row_height);
  const double left = (view_width - row_width * layout.scale) / 2 + gap * layout.scale;
  const double top = (view_height - row_height * layout.scale) / 2 + gap * layout.scale;
  layout.sheets.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    layout.sheets.push_back({left + i * (sheet_width + gap) * layout.scale, top, sheet_width * layout.scale,
                             sheet_height * layout.scale});
  return layout;
}

int sheet_at(const sheet_layout_t& layout, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return -1;
  for (size_t i = 0; i < layout.sheets.size(); ++i)
    if (layout.sheets[i].contains(x, y)) return static_cast<int>(i);
  return -1;
}

}  // namespace moravi
