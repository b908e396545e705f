// Helpers shared by the plate units (not part of the library's interface).
#pragma once

#include <algorithm>
#include <vector>

#include "fab/base/mat.h"
#include "fab/geom/polymesh.h"
#include "vorn/debug.h"
#include "vorn/vector.h"

namespace plyvex {
namespace plate_internal {

// Plates whose unit normals have a dot product at most this are perpendicular.
constexpr double perpendicular_dot = 1e-4;

// Reports a failed internal check of the plate code (source "fab/geom/plate").
inline void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, "fab/geom/plate", line, condition, nullptr);
}

// A point or direction of space in a plate frame's 2D coordinates.
inline vorn::Vec2 in_frame(const mat_t<3, 2>& axes, const vorn::Vec3& x) {
  return vorn::Vec2(vorn::dot(axes.col(0), x), vorn::dot(axes.col(1), x));
}

// The mesh's faces in id order, so that results do not hang on hashing.
inline std::vector<pm_face_t*> faces_by_id(const polymesh_t& mesh) {
  std::vector<pm_face_t*> faces(mesh.faces.begin(), mesh.faces.end());
  std::sort(faces.begin(), faces.end(), id_less());
  return faces;
}

}  // namespace plate_internal
}  // namespace plyvex
