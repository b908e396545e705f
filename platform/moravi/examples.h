// The example shapes the File menu offers: closed, outward-facing meshes in
// inches, generated in code (no files to install or find).
#pragma once

#include <string>
#include <vector>

#include "vorn/trimesh.h"

namespace moravi {

struct example_shape_t {
  std::string name;   // the key make_example_shape takes
  std::string title;  // what the menu shows
};

// The shapes in menu order; the menu's index is the index here.
const std::vector<example_shape_t>& example_shapes();

// A new closed, outward-facing mesh of the named shape, in inches, standing
// on z = 0; null for an unknown name.
vorn::trimesh_p make_example_shape(const std::string& name);

}  // namespace moravi
