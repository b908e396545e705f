// Helpers shared by the polygon mesh's units; not part of its interface.
#pragma once

#include <algorithm>
#include <cmath>

#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/polymesh.h"
#include "vorn/debug.h"
#include "vorn/vector.h"

namespace plyvex::polymesh_detail {

// Reports a failed check of the polygon mesh with its fixed condition text.
[[noreturn]] inline void check_failed(const char* function, int line, const char* condition) {
  vorn::debug::assertion_failed(function, "fab/geom/polymesh", unsigned(line), condition, nullptr);
}

// v normalised; (1, 0, 0) for a zero or non-finite length.
inline vorn::Vec3 unit_or_x(const vorn::Vec3& v) {
  const double l = v.magnitude();
  return l > 0 && std::isfinite(l) ? v / l : vorn::Vec3(1, 0, 0);
}

// The largest side of a box; 0 for an empty box.
inline double largest_side(const box_t<3>& b) {
  double s = 0;
  for (int i = 0; i < 3; i++) s = std::max(s, b.max[i] - b.min[i]);
  return s;
}

// cluster_planes' clusters by triangle index (null for deleted triangles),
// worked out the first, slower way; kept to check the faster one against.
std::vector<cluster_p> cluster_planes_reference(const vorn::TriMesh& mesh, double tolerance, bool absolute);

}  // namespace plyvex::polymesh_detail
