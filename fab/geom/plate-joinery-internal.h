// Helpers shared by the plate-joinery units; not part of their interface.
//
// Implemented in plate-joinery.cpp.
#pragma once

#include <vector>

#include "fab/base/props.h"
#include "fab/geom/box.h"
#include "fab/geom/plate.h"
#include "fab/geom/polymesh.h"
#include "vorn/box.h"
#include "vorn/debug.h"
#include "vorn/vector.h"

namespace plyvex::plate_joinery::detail {

// Reports a failed check of the plate joinery with its fixed condition text.
[[noreturn]] inline void check_failed(const char* function, int line, const char* condition) {
  vorn::debug::assertion_failed(function, "fab/geom/plate-joinery", unsigned(line), condition, nullptr);
}
#define PLATE_JOINERY_CHECK(condition, text) \
  ((condition) ? (void)0 : ::plyvex::plate_joinery::detail::check_failed(__PRETTY_FUNCTION__, __LINE__, text))

// The join's direction in the plate's frame.
vorn::Vec2 join_direction(const plate_join_t& join, const plate_t& plate);
// The left perpendicular (-d.y, d.x).
inline vorn::Vec2 perp(const vorn::Vec2& d) { return vorn::Vec2(-d[1], d[0]); }
// The v interval (across the join, in the plate's join frame) that the other
// plates at the join occupy. Throws std::runtime_error "join_strip: invalid
// join detected" when the join does not hold the plate.
vorn::Box<double> join_strip(const plate_join_t& join, const plate_p& plate);
// Whether the plate has ended just beyond the side (one of (+-1, 0),
// (0, +-1)) of the join-frame box.
bool plate_ends(const plate_t& plate, const vorn::Vec2& d, const box_t<2>& box, const vorn::Vector<int, 2>& side);
// Whether any slot of the join holds the plate.
bool holds(const plate_join_t& join, const plate_p& plate);
// The length along the join's axis of the corner block at end k (0 without
// a corner there).
double corner_thickness(const plate_join_t& join, int k);
// The join's box without the corner blocks at its ends.
vorn::Box<double> usable_range(const plate_join_t& join);
// The interval spanned by p . dir over the plate's lower and upper face points.
vorn::Box<double> thickness_along(const plate_t& plate, const vorn::Vec3& dir);
// The solid of the polygons extruded through the plate's thickness.
polymesh_p prism(const plate_t& plate, const std::vector<std::vector<vorn::Vec2>>& polygons);
// Adds a property with change notification and its category, units and help.
template <class T>
boost::shared_ptr<prop_t<T>> add(prop_manager& props, const char* name, const T& value, int category,
                                 const char* units, const char* help) {
  auto p = props.add_prop<T>(name, value, true);
  p->category = category;
  p->units = units;
  p->help = help;
  return p;
}

}  // namespace plyvex::plate_joinery::detail
