// Can two notched parts be put together? Two parts that cross are plates in
// perpendicular planes; near their crossing line each keeps, within the
// other's thickness, only the material its slots left. They go together by
// one straight motion along the line when that material of one lies wholly
// beyond that of the other, or by a motion of one part across the other's
// plane (to a spot beside the crossing) followed by one along the line.
// Where the line leaves the model and comes back, the teeth of the two parts
// can alternate so that neither works.
#pragma once

#include "fab/geom/intervals.h"
#include "fab/geom/part.h"
#include "vorn/vector.h"

namespace plyvex {
namespace slicer {

// One crossing of two notched parts: the crossing line base + t axis (axis
// a unit vector) in each part's own coordinates, t naming the same point of
// the line in both.
struct crossing_t {
  part_p first, second;
  Vec2 first_base, first_axis;
  Vec2 second_base, second_axis;
};

// True when the parts, as cut now, go together by one of the motions above.
// half_width: half the slot width, the band about the line where the
// partner's material lies; slack: the overlap along the line the cut still
// leaves at a slot bottom (the kerf) and that the cutter removes.
bool can_assemble(const crossing_t& crossing, double half_width, double slack);

// Where the part has material within the band of half width h about the
// line base + t axis, as ranges of t.
interval_set band_material(const part_t& part, Vec2 base, Vec2 axis, double h);

}  // namespace slicer
}  // namespace plyvex
