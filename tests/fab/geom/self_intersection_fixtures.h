// Small meshes that pass through themselves, and measures the tests of the
// self-intersection stages share.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "fab/geom/mesh-utilities.h"
#include "support/meshes.h"
#include "vorn/trimesh.h"

namespace plyvex_test {

using vorn::TriMesh;
using vorn::Vec3;

// An axis-aligned box as a closed, outward-facing surface of 12 triangles.
struct Box3 {
  Vec3 lo, hi;
  // Inside by more than a margin well above rounding: points computed on
  // the box's surface count as outside.
  bool inside(const Vec3& p) const {
    const double margin = 1e-9;
    for (int i = 0; i < 3; i++)
      if (!(lo[i] + margin < p[i] && p[i] < hi[i] - margin)) return false;
    return true;
  }
  double volume() const { return (hi - lo).product(); }
};

inline void add_box(TriMesh& mesh, const Box3& b) {
  plyvex::make_cube(mesh, (b.lo + b.hi) / 2.0, b.hi - b.lo, vorn::OVec<unsigned char, 4>(0, 0, 0, 255));
}

// Two boxes that overlap in general position: no face of one is parallel
// to a face diagonal or edge line of the other at a shared coordinate, and
// the curve where they meet is one closed loop.
inline Box3 first_box() { return {Vec3(-1, -1, -1), Vec3(1, 1, 1)}; }
inline Box3 second_box() { return {Vec3(-0.37, -0.59, -0.73), Vec3(1.63, 1.41, 1.27)}; }

inline TriMesh two_boxes() {
  TriMesh mesh;
  add_box(mesh, first_box());
  add_box(mesh, second_box());
  return mesh;
}

// Overlap volume of two boxes.
inline double overlap_volume(const Box3& a, const Box3& b) {
  double v = 1;
  for (int i = 0; i < 3; i++) v *= std::max(0.0, std::min(a.hi[i], b.hi[i]) - std::max(a.lo[i], b.lo[i]));
  return v;
}

// Three long bars along x, y and z through one another, of different
// cross-sections so that the curve where two of them meet crosses the
// surface of the third: the three surfaces meet at eight triple points,
// where the curves of two pairs cross inside a face.
inline std::vector<Box3> three_bars() {
  return {{Vec3(-2.03, -0.49, -0.29), Vec3(1.97, 0.51, 0.31)},
          {Vec3(-0.36, -1.93, -0.44), Vec3(0.34, 2.07, 0.46)},
          {Vec3(-0.41, -0.37, -2.11), Vec3(0.43, 0.39, 1.89)}};
}

inline TriMesh boxes(const std::vector<Box3>& list) {
  TriMesh mesh;
  for (const Box3& b : list) add_box(mesh, b);
  return mesh;
}

// Sum of the areas of the faces that are not deleted.
inline double face_area(const TriMesh& mesh) {
  double a = 0;
  for (auto f : mesh.faces()) {
    const auto v = mesh.vertex_handles(f);
    a += 0.5 * vorn::cross(mesh.point(v[1]) - mesh.point(v[0]), mesh.point(v[2]) - mesh.point(v[0])).magnitude();
  }
  return a;
}

// Moves every vertex by a rotation about a tilted axis and a shift: the
// boxes are no longer axis-aligned, so nothing rests on round coordinates.
inline void tilt(TriMesh& mesh) {
  const Vec3 axis = Vec3(0.3, -0.5, 0.8).normalized();
  const double angle = 0.4;
  for (auto v : mesh.vertices()) {
    const Vec3 p = mesh.point(v);
    const Vec3 r = p * std::cos(angle) + vorn::cross(axis, p) * std::sin(angle) +
                   axis * vorn::dot(axis, p) * (1 - std::cos(angle));
    mesh.set_point(v, r + Vec3(0.25, -0.125, 0.5));
  }
}

}  // namespace plyvex_test
