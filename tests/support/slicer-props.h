// The slicer's property table plus what a host installs beside it.
#pragma once

#include "fab/base/props.h"
#include "fab/geom/zuzara.h"

namespace plyvex_test {

// Installs the slicer table, pages without a size of their own, and the
// clearance a host gives the layout (part_offset 0.1, tool_diameter 0).
inline void install_slicer_props(plyvex::prop_manager& props) {
  plyvex::slicer::install_properties(props);
  props.add_prop<double>("page_width", -1.0, true);
  props.add_prop<double>("page_height", -1.0, true);
  props.add_prop<double>("part_offset", 0.1, true);
  props.add_prop<double>("tool_diameter", 0.0, true);
}

}  // namespace plyvex_test
