#include "fab/geom/box2d.h"

#include <stdexcept>
#include <typeinfo>

#include "fab/base/props.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

// Physics layout properties live in the layout category and are for tuning.
const int layout_category = 3;

template <class T>
void add_tuning_prop(prop_manager& props, const char* name, const T& value, const char* help) {
  auto prop = props.add_prop<T>(name, value, true);
  prop->category = layout_category;
  prop->advanced = true;
  prop->help = help;
}

}  // namespace

void add_layout_props(prop_manager& props) {
  add_tuning_prop<double>(props, "layout_slow_threshold", 0.01,
                          "in physics-based layout, speed threshold for when a body should be frozen");
  add_tuning_prop<double>(props, "layout_slow_angular_threshold", 0.01,
                          "in physics-based layout, angular speed threshold for when a body should be frozen");
  add_tuning_prop<int>(props, "layout_slow_count", 10,
                       "in physics-based layout, number of steps an object has to be slow before it is frozen");
  add_tuning_prop<double>(props, "layout_offset", 0.005,
                          "in physics-based layout, amount to expand each polygon in the convex decomposition");
  add_tuning_prop<int>(
      props, "layout_steps_per_frame", 20,
      "in physics-based layout, number of simulation steps to take between exporting a visualization frame");
  add_tuning_prop<double>(props, "overlap_threshold", 1e-6, "area threshold for which to count overlaps.");
}

int layout_steps_per_frame_of(const prop_manager& props) {
  const char* name = "layout_steps_per_frame";
  if (!props.has_prop(name) || props.get_type_of(name) != typeid(int))
    throw std::invalid_argument("physics layout: the integer property \"layout_steps_per_frame\" is not installed");
  const int steps = props.get_value_of<int>(name);
  if (steps < 1)
    throw std::invalid_argument(vorn::format_helper(
        "physics layout: \"layout_steps_per_frame\" is %d; it must be at least 1 step between snapshots", steps));
  return steps;
}

}  // namespace plyvex
