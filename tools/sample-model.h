// The sample model of the demo, the benchmarks and the host tests: a closed
// vase (a wavy surface of revolution with a flat foot and a flat top), six
// inches tall, as outward-facing triangles.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "fab/geom/triangle.h"
#include "vorn/vector.h"

namespace plyvex::sample {

inline constexpr int vase_sides = 64;       // points around each ring
inline constexpr int vase_rings = 48;       // rings from foot to top
inline constexpr double vase_height = 6.0;  // inches

// Radius of the vase at height z: a belly, a waist and a flared lip.
inline double vase_radius(double z) {
  const double pi = 3.14159265358979323846;
  double t = z / vase_height;
  return 1.0 + 0.9 * std::sin(pi * t * 1.25) * (1 - 0.4 * t) + 0.35 * t * t * t;
}

inline vorn::Vec3 vase_ring_point(int ring, int side, int sides = vase_sides, int rings = vase_rings) {
  const double pi = 3.14159265358979323846;
  double z = vase_height * ring / rings, a = 2 * pi * side / sides, r = vase_radius(z);
  return vorn::Vec3(r * std::cos(a), r * std::sin(a), z);
}

// Outward-facing triangles of the closed vase with `sides` points around
// each of `rings` + 1 rings: 2 * sides * (rings + 1) triangles.
inline std::vector<triangle_t<3>> vase(int sides = vase_sides, int rings = vase_rings) {
  std::vector<triangle_t<3>> out;
  out.reserve(2 * size_t(sides) * size_t(rings + 1));
  vorn::Vec3 foot(0, 0, 0), top(0, 0, vase_height);
  auto at = [&](int i, int j) { return vase_ring_point(i, j, sides, rings); };
  for (int j = 0; j < sides; j++) {
    int k = (j + 1) % sides;
    for (int i = 0; i < rings; i++) {
      vorn::Vec3 a = at(i, j), b = at(i, k), c = at(i + 1, k), d = at(i + 1, j);
      out.emplace_back(a, b, c);
      out.emplace_back(a, c, d);
    }
    out.emplace_back(foot, at(0, k), at(0, j));
    out.emplace_back(top, at(rings, j), at(rings, k));
  }
  return out;
}

// The vase finer, with about `triangles` triangles (at least the default's
// proportions of sides to rings, 4 : 3, and never coarser than 8 x 6).
inline std::vector<triangle_t<3>> vase_of_size(long triangles) {
  const double cells = std::max(48.0, double(triangles) / 2.0);
  const int sides = std::max(8, int(std::lround(std::sqrt(cells * vase_sides / vase_rings))));
  const int rings = std::max(6, int(std::lround(cells / sides)) - 1);
  return vase(sides, rings);
}

}  // namespace plyvex::sample
