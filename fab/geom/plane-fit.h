// Least-squares plane through a set of triangles, from additive
// area-weighted moments: accumulators of disjoint sets add up to the
// accumulator of their union.
#pragma once

#include <array>

#include "fab/geom/plane.h"
#include "fab/geom/triangle.h"

namespace plyvex {

struct plane_fit_t {
  double area = 0;                 // total area
  vorn::Vec3 sum_x;                // sum of area x centroid
  std::array<double, 9> sum_xx{};  // sum of the exact second moments (row-major 3x3)
  vorn::Vec3 sum_n;                // sum of area x unit normal

  plane_fit_t() = default;
  // The moments of one triangle.
  explicit plane_fit_t(const triangle_t<3>& t);

  plane_fit_t operator+(const plane_fit_t& b) const;
  plane_fit_t& operator+=(const plane_fit_t& b);

  // The plane through the area centroid whose normal has the least spread,
  // turned to agree with the triangles' orientation. *ratio (when given)
  // receives |middle eigenvalue| / max(least, 0): large when flat.
  // Throws std::runtime_error when there is no positive, finite area.
  plane_t fit(double* ratio) const;
};

}  // namespace plyvex
