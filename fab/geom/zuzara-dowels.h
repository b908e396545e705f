// Flat dowel pieces: with "dowel_sides" 12, 13 or 14 a dowel through stacked
// slices is a strip cut from the sheet stock (a slot dowel) or two strips
// that slide together slot into slot (a cross dowel). The dowel holes and
// the centres recorded in the parts' biscuit points come from the biscuit
// step; this step finds the dowels again from those centres and adds one
// slice named "Dowel" per dowel, which is then labelled and nested like
// every slice.
#pragma once

#include <cstdint>
#include <vector>

#include "fab/geom/slice.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace slicer {

// One dowel found again from the centres the parts recorded.
struct DowelInfo {
  Vec2 position;
  uint64_t first_slice = 0;  // lowest list index of a slice that recorded it
  uint64_t last_slice = 0;   // highest such index
};

// True when the properties ask for flat dowel pieces: "do_dowels", a
// "dowel_diameter" not within 1e-6 of 0 and "dowel_sides" 12, 13 or 14.
bool wants_flat_dowels(const prop_manager& props);

// The dowels recorded in the parts' biscuit points, in the order first met
// (centres within 1e-8 in x and y are one dowel); right_edge receives the
// largest x of any part's box (the lowest double when there is no part).
std::vector<DowelInfo> gather_dowels(const std::vector<slice_p>& slices, double& right_edge);

// Appends one "Dowel" slice per dowel, its pieces laid side by side right of
// every part, centred on y = 0. Prints on standard output when the diameter
// is raised to the stock depth or a cross dowel becomes a slot dowel. Makes
// nothing unless wants_flat_dowels. Throws std::invalid_argument for a
// dowel run too short to hold its chamfered ends.
void flat_dowels(std::vector<slice_p>& slices, const prop_manager& props);

}  // namespace slicer
}  // namespace plyvex
