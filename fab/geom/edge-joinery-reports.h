// Helpers the edge-joinery kinds share for their text reports and connector
// sheets.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fab/geom/part.h"
#include "vorn/vector.h"

namespace plyvex {
namespace edge_joinery {

// Writes a text file through `body`, truncating it. Throws
// std::runtime_error "can't open '%s' for writing", or "can't write '%s':
// ..." when a write or the close fails; what body throws is passed on after
// the file is closed.
void write_text_file(const std::string& name, const std::function<void(FILE*)>& body);

// Degrees to the nearest tenth (halfway cases away from zero).
double tenths_of_degrees(double radians);

// Minimum width of "%*d" fields numbering `count` things:
// ceil(log10(count)), 0 for a count of 1 or less.
int number_width(int count);

// x printed with `digits` decimals after snapping it to the nearest multiple
// of 10^-digits (halfway cases away from zero).
std::string snapped_length(double x, int digits);

// One flexure hinge along a -> b: the middle `fraction` is cut out as a slot
// `width` wide (appended to cutters unless it has no width or no length),
// the two ends stay as bridges with red score lines on the part.
void flexure(part_t& part, std::vector<std::vector<vorn::Vec2>>& cutters, vorn::Vec2 a, vorn::Vec2 b, double width,
             double fraction);

}  // namespace edge_joinery
}  // namespace plyvex
