// Colour sets: which polyline colours of a part get printed. A set is an
// ordered list (duplicates allowed); membership is exact equality of all
// three components, so a colour with a NaN component is never a member.
#pragma once

#include <vector>

#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec3;

// The eight line colours in use, in a fixed order; built at load, never changed.
extern const std::vector<Vec3> all_colors;
// The empty set; nothing is in it.
extern const std::vector<Vec3> no_colors;
// The grey of fold lines (0.3 each): drawn on printed sheets and filed by
// the DXF writer on its "fold-line" layer.
extern const Vec3 fold_line_color;

// A copy of `set`, in order, without every entry equal to `c`.
std::vector<Vec3> color_set_sub(const std::vector<Vec3>& set, Vec3 c);
// The set holding `c` alone.
std::vector<Vec3> color_set_vec(Vec3 c);
// True when some entry of `set` equals `c` exactly.
bool is_in_color_set(Vec3 c, const std::vector<Vec3>& set);

}  // namespace plyvex
