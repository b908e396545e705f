// Small solids and plates for the plate tests: hollow boxes (closed and
// open), prisms of an outline, and plates made from axis-aligned boxes.
#pragma once

#include <algorithm>
#include <vector>

#include "fab/geom/plate.h"
#include "fab/geom/polymesh.h"
#include "vorn/vector.h"

namespace plyvex {
namespace plate_fixtures {

using vorn::Vec2;
using vorn::Vec3;
using loops_t = std::vector<std::vector<int>>;

// The eight corners of a box, point base + x + 2y + 4z (bits pick lo/hi).
inline void add_box_points(std::vector<Vec3>& points, Vec3 lo, Vec3 hi) {
  for (int i = 0; i < 8; ++i) points.emplace_back(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
}

// The six outward loops of a box over its corners: -z, +z, -y, +y, -x, +x.
inline std::vector<std::vector<int>> box_loops(int base) {
  std::vector<std::vector<int>> loops = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (auto& loop : loops)
    for (int& i : loop) i += base;
  return loops;
}

inline std::vector<int> reversed(std::vector<int> loop) {
  std::reverse(loop.begin(), loop.end());
  return loop;
}

// A solid box.
inline polymesh_p solid_box(Vec3 lo, Vec3 hi) {
  std::vector<Vec3> points;
  add_box_points(points, lo, hi);
  std::vector<loops_t> faces;
  for (const auto& loop : box_loops(0)) faces.push_back({loop});
  return polymesh_p(new polymesh_t(points, faces));
}

// A cube of side `size` with walls `wall` thick around a cavity; with
// `open_top` the cavity reaches the top face, which becomes a ring.
inline polymesh_p hollow_box(double size, double wall, bool open_top) {
  std::vector<Vec3> points;
  add_box_points(points, Vec3(0, 0, 0), Vec3(size, size, size));
  add_box_points(points, Vec3(wall, wall, wall), Vec3(size - wall, size - wall, open_top ? size : size - wall));
  const auto outer = box_loops(0), inner = box_loops(8);
  std::vector<loops_t> faces;
  for (int k = 0; k < 6; ++k) {
    if (open_top && k == 1) {
      faces.push_back({outer[1], reversed(inner[1])});
      continue;
    }
    faces.push_back({outer[k]});
    faces.push_back({reversed(inner[k])});
  }
  return polymesh_p(new polymesh_t(points, faces));
}

// The outline (counter-clockwise in (x, z)) extruded along y from 0 to depth.
inline polymesh_p prism_xz(const std::vector<Vec2>& outline, double depth) {
  const int n = int(outline.size());
  std::vector<Vec3> points;
  for (double y : {0.0, depth})
    for (const Vec2& q : outline) points.emplace_back(q[0], y, q[1]);
  std::vector<loops_t> faces;
  std::vector<int> front, back;
  for (int i = 0; i < n; ++i) front.push_back(i), back.push_back(2 * n - 1 - i);
  faces.push_back({front});
  faces.push_back({back});
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    faces.push_back({{i, i + n, j + n, j}});
  }
  return polymesh_p(new polymesh_t(points, faces));
}

// A wall standing on a floor with a shelf meeting it mid-face: the wall
// x 0..1, the shelf z 4.5..5.5 reaching to x = 8, both 10 deep along y.
inline polymesh_p shelf() {
  return prism_xz(
      {Vec2(0, 0), Vec2(1, 0), Vec2(1, 4.5), Vec2(8, 4.5), Vec2(8, 5.5), Vec2(1, 5.5), Vec2(1, 10), Vec2(0, 10)}, 10);
}

// The plate filling the box, its normal +axis (0, 1 or 2), frame the next
// two axes in cyclic order.
inline plate_p box_plate(int id, Vec3 lo, Vec3 hi, int axis) {
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  Vec3 n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
  n[axis] = 1, u[a] = 1, v[b] = 1;
  mat_t<3, 2> axes;
  axes.set_col(0, u);
  axes.set_col(1, v);
  const std::vector<std::vector<Vec2>> polys = {
      {Vec2(lo[a], lo[b]), Vec2(hi[a], lo[b]), Vec2(hi[a], hi[b]), Vec2(lo[a], hi[b])}};
  return plate_p(new plate_t(id, plane_t(n * lo[axis], n), axes, hi[axis] - lo[axis], polys));
}

// The axis a unit normal lies along (-1 when none).
inline int normal_axis(const Vec3& n) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(std::abs(n[i]) - 1) < 1e-9) return i;
  return -1;
}

}  // namespace plate_fixtures
}  // namespace plyvex
