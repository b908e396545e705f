// The tuning properties of the physics nesting, shared by the nesting runs,
// the hole filling and the property tables of the techniques.
#pragma once

namespace plyvex {

class prop_manager;

// Installs, in this order and with change notification, category 3 and the
// advanced flag: "layout_slow_threshold" 0.01, "layout_slow_angular_threshold"
// 0.01, "layout_slow_count" 10, "layout_offset" 0.005,
// "layout_steps_per_frame" 20 and "overlap_threshold" 1e-6, each with its help
// text. A name already installed follows the manager's add_prop rules.
void add_layout_props(prop_manager& props);

// The number of simulation steps between two layout snapshots, read from
// "layout_steps_per_frame". Throws std::invalid_argument when the property
// is missing, of another type or below 1 (a snapshot every 0 steps would
// divide by zero).
int layout_steps_per_frame_of(const prop_manager& props);

}  // namespace plyvex
