// The sample model of the demo, the benchmarks and the host tests: a closed
// vase (a wavy surface of revolution with a flat foot and a flat top), six
// inches tall, as outward-facing triangles.
#pragma once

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

inline vorn::Vec3 vase_ring_point(int ring, int side) {
  const double pi = 3.14159265358979323846;
  double z = vase_height * ring / vase_rings, a = 2 * pi * side / vase_sides, r = vase_radius(z);
  return vorn::Vec3(r * std::cos(a), r * std::sin(a), z);
}

// Outward-facing triangles of the closed vase.
inline std::vector<triangle_t<3>> vase() {
  std::vector<triangle_t<3>> out;
  vorn::Vec3 foot(0, 0, 0), top(0, 0, vase_height);
  for (int j = 0; j < vase_sides; j++) {
    int k = (j + 1) % vase_sides;
    for (int i = 0; i < vase_rings; i++) {
      vorn::Vec3 a = vase_ring_point(i, j), b = vase_ring_point(i, k), c = vase_ring_point(i + 1, k),
                 d = vase_ring_point(i + 1, j);
      out.emplace_back(a, b, c);
      out.emplace_back(a, c, d);
    }
    out.emplace_back(foot, vase_ring_point(0, k), vase_ring_point(0, j));
    out.emplace_back(top, vase_ring_point(vase_rings, j), vase_ring_point(vase_rings, k));
  }
  return out;
}

}  // namespace plyvex::sample
