// Mesh repair: clean-up operations, error reports and boundary loops, and the
// removal of self-intersections, clipping and partition.
#pragma once

#include "vorn/ref.h"
#include "vorn/trimesh.h"

namespace plyvex {

// ------------------------------------------------------ clean-up operations

// --------------------------------------- error reports and boundary loops

// ------------------------------ self-intersections, clipping and partition

}  // namespace plyvex
