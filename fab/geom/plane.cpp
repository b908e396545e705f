#include "fab/geom/plane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gmm/gmm.h>

#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/geom/errors.h"
#include "fab/geom/svd.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::Vec3;

namespace {

// |n . direction| below this (an absolute bound on the unnormalised
// product) makes a line parallel to the plane.
constexpr double parallel_den = 1e-8;
// A vertex closer to the plane than this fraction of the largest vertex
// distance counts as lying on it.
constexpr double on_plane_fraction = 1e-11;

int sign(double x) { return (x > 0) - (x < 0); }

}  // namespace

double dist_point_to_plane(const Vec3& x, const plane_t& pl) {
  return std::abs(vorn::dot(pl.n, x - pl.p)) / pl.n.magnitude();
}

double signed_dist_point_to_plane(const Vec3& x, const plane_t& pl) {
  return -vorn::dot(pl.n, x - pl.p) / pl.n.magnitude();
}

Vec3 project_onto_plane(const plane_t& pl, const Vec3& x) {
  return x - pl.n * (vorn::dot(pl.n, x - pl.p) / vorn::dot(pl.n, pl.n));
}

Vec3 line_plane_intersection(const plane_t& pl, const segment_t<3>& s) {
  const Vec3 D = s.p1 - s.p0;
  double den = vorn::dot(pl.n, D), num = vorn::dot(pl.n, s.p0 - pl.p);
  if (std::abs(den) < parallel_den) {
    if (num == 0) return Vec3::constant(std::numeric_limits<double>::infinity());
    return Vec3(0, 0, 0);
  }
  return s.p0 + D * (-num / den);
}

bool is_intersect_triangle_plane(triangle_t<3> t, plane_t pl, segment_t<3>& out) {
  // 1.-2. Signed vertex distances; one too near the plane is degenerate.
  const double d[3] = {signed_dist_point_to_plane(t.p0, pl), signed_dist_point_to_plane(t.p1, pl),
                       signed_dist_point_to_plane(t.p2, pl)};
  const double F = on_plane_fraction * std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
  for (double di : d)
    if (std::abs(di) < F)
      throw degeneracy_error(vorn::format_helper(
          "is_intersect_triangle_plane: degenerate triangle/plane intersection: %g %g %g", d[0], d[1], d[2]));
  // 3. All on one side, or all in the plane.
  const int s0 = sign(d[0]), s1 = sign(d[1]), s2 = sign(d[2]);
  if (s0 == s1 && s1 == s2) return false;
  // 4. Q is the vertex alone on its side.
  Vec3 Q, P, R;
  if (s0 == s1) Q = t.p2, P = t.p0, R = t.p1;
  else if (s1 == s2) Q = t.p0, P = t.p1, R = t.p2;
  else Q = t.p1, P = t.p0, R = t.p2;
  // 5. Cross the edges Q-P and Q-R.
  auto cross_edge = [&](const Vec3& E, Vec3& x) {
    double den = vorn::dot(pl.n, E - Q), num = vorn::dot(pl.n, Q - pl.p);
    if (std::abs(den) < parallel_den) return num == 0 ? 2 : 0;
    double tt = -num / den;
    x = Q + (E - Q) * tt;
    return tt >= 0 && tt <= 1 ? 1 : 0;
  };
  const int c0 = cross_edge(P, out.p0);
  const int c1 = cross_edge(R, out.p1);
  // 6.
  if (c0 != 0 && c1 != 0) return true;
  throw degeneracy_error(
      vorn::format_helper("is_intersect_triangle_plane: line/plane intersection failure: %d %d", c0, c1));
}

Vec3 intersect_planes(const std::vector<plane_t>& planes, double tol, double* det) {
  if (planes.empty()) throw invalid_input_error("intersect_planes: no planes given");
  // 1.-2. Equations n_j . (y - c) = n_j . (p_j - c) about the mean point c.
  const std::size_t k = planes.size();
  Vec3 c;
  for (const plane_t& pl : planes) c += pl.p;
  c /= double(k);
  gmm::dense_matrix<double> N(k, 3), U, Vt;
  std::vector<double> b(k), s;
  for (std::size_t j = 0; j < k; j++) {
    for (int i = 0; i < 3; i++) N(j, i) = planes[j].n[i];
    b[j] = vorn::dot(planes[j].n, planes[j].p - c);
  }
  // 3.-5. N = U diag(s) Vt; invert the singular values above tol.
  svd(N, U, Vt, s);
  if (det) {
    *det = 1;
    for (double si : s) *det *= si;
  }
  // 6. x = Vt^T (s+ o (U^T b)).
  Vec3 x;
  for (std::size_t i = 0; i < s.size(); i++) {
    if (tol > s[i]) continue;
    double ub = 0;
    for (std::size_t j = 0; j < k; j++) ub += U(j, i) * b[j];
    for (int r = 0; r < 3; r++) x[r] += Vt(i, r) * ub / s[i];
  }
  return c + x;
}

}  // namespace plyvex
