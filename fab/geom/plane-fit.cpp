#include "fab/geom/plane-fit.h"

#include <gmm/gmm.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "fab/base/exceptions.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::Vec3;

namespace {

// Stop criterion of the eigen-solver: a few units of double rounding.
constexpr double eigen_tolerance = 3 * std::numeric_limits<double>::epsilon();

}  // namespace

plane_fit_t::plane_fit_t(const triangle_t<3>& t) {
  const double A = t.area();
  const Vec3 v[3] = {t.p0, t.p1, t.p2};
  area = A;
  sum_x = (t.p0 + t.p1 + t.p2) * (A / 3);
  // Exact integral of x x^T over the triangle: weight A/6 for a vertex with
  // itself and A/12 for each ordered pair of different vertices.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const double w = i == j ? A / 6 : A / 12;
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) sum_xx[3 * r + c] += w * v[i][r] * v[j][c];
    }
  Vec3 n = vorn::cross(t.p1 - t.p0, t.p2 - t.p0);
  const double l = n.magnitude();
  sum_n = (l == 0 ? Vec3(1, 0, 0) : n / l) * A;
}

plane_fit_t plane_fit_t::operator+(const plane_fit_t& b) const {
  plane_fit_t r = *this;
  return r += b;
}

plane_fit_t& plane_fit_t::operator+=(const plane_fit_t& b) {
  area += b.area;
  sum_x += b.sum_x;
  for (int i = 0; i < 9; i++) sum_xx[i] += b.sum_xx[i];
  sum_n += b.sum_n;
  return *this;
}

plane_t plane_fit_t::fit(double* ratio) const {
  if (!(area > 0) || !std::isfinite(area))
    throw geometry_error(vorn::format_helper("plane_fit_t::fit: no area to fit a plane to (area %g)", area));
  // 1. Area centroid and area-weighted covariance.
  const Vec3 c = sum_x / area;
  gmm::dense_matrix<double> C(3, 3), V(3, 3);
  for (int r = 0; r < 3; r++)
    for (int k = 0; k < 3; k++) {
      C(r, k) = sum_xx[3 * r + k] / area - c[r] * c[k];
      if (!std::isfinite(C(r, k))) throw geometry_error("plane_fit_t::fit: the moments are not finite");
    }
  // 2. Eigen-decomposition of the symmetric covariance.
  std::vector<double> lambda_v(3);
  gmm::symmetric_qr_algorithm(C, lambda_v, V, eigen_tolerance);
  if (lambda_v.size() != 3)
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/plane-fit", __LINE__, "lambda_v.size() == 3",
                                  nullptr);
  // 3. The eigenvector of the least eigenvalue.
  const double l0 = lambda_v[0], l1 = lambda_v[1], l2 = lambda_v[2];
  const int k = l2 > l0 ? (l0 > l1 ? 1 : 0) : (l1 > l2 ? 2 : 1);
  Vec3 normal(V(0, k), V(1, k), V(2, k));
  // 4. Agree with the triangles' orientation.
  if (vorn::dot(normal, sum_n) < 0) normal = -normal;
  // 5. Flatness: middle over least eigenvalue.
  if (ratio) {
    std::vector<double> sorted = lambda_v;
    std::sort(sorted.begin(), sorted.end());
    *ratio = std::abs(sorted[1]) / std::max(sorted[0], 0.0);
  }
  return plane_t(c, normal);
}

}  // namespace plyvex
