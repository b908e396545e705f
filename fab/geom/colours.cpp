/*
 * Holds the shared colour constants and filters or searches colour lists with linear scans that
 * rest on Vec3's ==.
 */
#include "fab/geom/colours.h"

#include <algorithm>
#include <iterator>

namespace plyvex {

const std::vector<Vec3> all_colors = {
    Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 1, 0),
    Vec3(1, 0, 1), Vec3(0, 1, 1), Vec3(1, 1, 1), Vec3(0.6, 0.2, 1),
};

const std::vector<Vec3> no_colors;

const Vec3 fold_line_color(0.3, 0.3, 0.3);

// Every duplicate goes: red, blue, red less red leaves blue. An entry with a NaN component equals
// nothing, so it stays.
std::vector<Vec3> color_set_sub(const std::vector<Vec3>& set, Vec3 c) {
  std::vector<Vec3> kept;
  kept.reserve(set.size());
  std::copy_if(set.begin(), set.end(), std::back_inserter(kept), [&](const Vec3& e) { return !(e == c); });
  return kept;
}

std::vector<Vec3> color_set_vec(Vec3 c) { return {c}; }

bool is_in_color_set(Vec3 c, const std::vector<Vec3>& set) {
  return std::any_of(set.begin(), set.end(), [&](const Vec3& e) { return e == c; });
}

}  // namespace plyvex
