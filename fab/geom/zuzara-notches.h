// Notches between crossing slices of interlocked, radial and curve slicing:
// wherever a part of one slice family crosses a part of the other, both get
// a slot from opposite edges to the middle of the crossing so that they
// slide together. Slots get dogbones for round cutters and a label naming
// the partner slice; geometric problems become records in the parts' own
// error lists, never a stop.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "fab/geom/abb-tree.h"
#include "fab/geom/errors.h"
#include "fab/geom/intervals.h"
#include "fab/geom/part.h"
#include "fab/geom/slice.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace slicer {

// The notch settings, read once from the properties. Angles in radians.
struct notch_options_t {
  double smooth_factor = 0;   // "notch_smooth_factor": mouth width over the stock depth, less one
  double smooth_angle = 0;    // "notch_smooth_angle"
  double stock_depth = 0;     // "stock_depth"
  double kerf = 0;            // "kerf", at most half the stock depth
  double tool_diameter = 0;   // "tool_diameter"; 0 means no dogbones
  double dogbone_angle = 0;   // "dogbone_angle"
  double dogbone_length = 0;  // "dogbone_length"; 0 means no dogbones
  double max_label_size = 0;  // "max_label_size"; 0 sizes labels by the stock depth
};
// Throws std::invalid_argument for settings that give no finite slot
// (a stock depth that is not positive, a mouth that never closes).
notch_options_t notch_options(const prop_manager& props);

// Slots still to be cut from each part, keyed by the part object.
using notches_t = std::unordered_map<const part_t*, std::vector<std::vector<Vec2>>>;

// The whole step: every pair of crossing slices whose base names differ is
// notched; crossings of two slices with one base name (two curve or radial
// slices) are reported as two_spline_parts_intersect_t on the parts. Joined
// parts are checked for connectivity (complain_about_multiple_components),
// then every part has its slots cut. A piece the slots cut off a part
// becomes a part of its own named "<name>.<k>" after it, or is removed when
// smaller than "filter_area" (part_fragments_error_t on the part). Pairs
// that no straight motion puts together (blocked_pair_error_t) and pairs
// whose slots both take a stretch of their crossing (slot_runs_on_error_t)
// go into errors. Reads "radial_slices", "flipped_parts" and "filter_area"
// besides the notch settings; polygon errors propagate.
void notch(std::vector<slice_p>& slices, const prop_manager& props, std::vector<error_p>& errors);

// The slots of one part along the crossing line base + t axis (axis a unit
// vector): one per stretch of `intervals` (where the part and its partner
// overlap), from the middle of the stretch out past the part's edge along
// +axis. Appends them to notches[part] and draws their labels (the text
// `label`, read along -axis when flip_label) on the part's material; a
// label with no room there is left out (slot_label_error_t on the part).
void notch_part(notches_t& notches, part_p part, const abb_tree_t<2>& tree, std::string label, Vec2 base, Vec2 axis,
                const interval_set& intervals, bool flip_label, const notch_options_t& options);

// One slot polygon, counter-clockwise, covering [lo, hi] along base + t axis:
// eA and eB are where the two mouth lines leave the material before hi.
std::vector<Vec2> poly_notch(Vec2 base, Vec2 axis, double lo, double hi, double eA, double eB,
                             const notch_options_t& options);

}  // namespace slicer
}  // namespace plyvex
