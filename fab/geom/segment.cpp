#include "fab/geom/segment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fab/geom/errors.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// Below this length a cross product of two directions counts as zero:
// the lines are taken as parallel.
constexpr double parallel_tolerance = 1e-10;
// Below this squared length two start points count as the same point.
constexpr double same_point_tolerance = 1e-15;

// Length of the cross product (the scalar one in 2D).
double cross_length(const Vec2& a, const Vec2& b) { return std::abs(vorn::cross(a, b)); }
double cross_length(const Vec3& a, const Vec3& b) { return vorn::cross(a, b).magnitude(); }

// v / |v|, or the x axis when v has length zero.
Vec3 unit_or_x(const Vec3& v) {
  double l = v.magnitude();
  return l == 0 ? Vec3(1, 0, 0) : v / l;
}

}  // namespace

template <int d>
double segment_t<d>::t(const Vector& p) const {
  Vector D = p1 - p0;
  double L2 = D.sqr_magnitude();
  return L2 == 0 ? 0.0 : vorn::dot(p - p0, D) / L2;
}

template <int d>
double segment_t<d>::line_distance(const Vector& p) const {
  Vector D = p1 - p0;
  return cross_length(p - p0, D) / D.magnitude();
}

template <int d>
double segment_t<d>::distance(const Vector& p) const {
  Vector D = p1 - p0;
  double L2 = D.sqr_magnitude(), h = vorn::dot(p - p0, D);
  if (L2 == 0 || h <= 0) return vorn::distance(p, p0);
  if (h >= L2) return vorn::distance(p, p1);
  return cross_length(D, p - p0) / std::sqrt(L2);
}

template <int d>
typename segment_t<d>::Vector segment_t<d>::closest_point(const Vector& p) const {
  Vector D = p1 - p0;
  double L2 = D.sqr_magnitude(), h = vorn::dot(p - p0, D);
  if (L2 == 0 || h <= 0) return p0;
  if (h >= L2) return p1;
  return p0 + D * (h / L2);
}

template <int d>
double segment_t<d>::Linf_distance(const Vec2& p) const
  requires(d == 2)
{
  Vec2 c = p0 - p, D = p1 - p0;
  double r = std::min(vorn::abs(p0 - p).max(), vorn::abs(p1 - p).max());
  // The max-norm along the segment is convex in t: besides the ends, its
  // minimum can only lie where |c.x + t dx| = |c.y + t dy|.
  if (D.x != D.y) {
    double t = (c.x - c.y) / (D.y - D.x);
    if (t >= 0 && t <= 1) r = std::min(r, std::abs(c.x + t * D.x));
  }
  if (D.x != -D.y) {
    double t = -(c.x + c.y) / (D.x + D.y);
    if (t >= 0 && t <= 1) r = std::min(r, std::abs(c.x + t * D.x));
  }
  return r;
}

template struct segment_t<2>;
template struct segment_t<3>;

bool is_same_side(Vec2 p, Vec2 q, Vec2 a, Vec2 b) {
  Vec2 e = b - a;
  return vorn::cross(e, p - a) * vorn::cross(e, q - a) >= 0;
}

int is_intersect(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2* out) {
  const Vec2 A = a1 - a0, B = b0 - b1, C = a0 - b0;
  // 1. Reject on the bounding intervals, one axis at a time; touching passes.
  for (int i = 0; i < 2; i++) {
    double alo = A[i] < 0 ? a1[i] : a0[i], ahi = A[i] < 0 ? a0[i] : a1[i];
    double blo = B[i] > 0 ? b1[i] : b0[i], bhi = B[i] > 0 ? b0[i] : b1[i];
    if (ahi < blo || bhi < alo) return 0;
  }
  // 2. Denominator and the numerators of both parameters.
  const double f = B.x * A.y - B.y * A.x;
  const double dn = C.x * B.y - C.y * B.x;
  const double e = C.y * A.x - C.x * A.y;
  // 3. Both parameters must lie in [0, 1] (as fractions of f).
  if (f > 0) {
    if (dn < 0 || dn > f || e < 0 || e > f) return 0;
  } else {
    if (dn > 0 || dn < f || e > 0 || e < f) return 0;
  }
  // 4. Parallel with both numerators zero: collinear and overlapping.
  if (f == 0) return 2;
  *out = a0 + A * (dn / f);
  return 1;
}

template <class T>
vorn::Vector<T, 2> line_intersection(const vorn::Vector<T, 2>& a0, const vorn::Vector<T, 2>& a1,
                                     const vorn::Vector<T, 2>& b0, const vorn::Vector<T, 2>& b1) {
  vorn::Vector<T, 2> da = a1 - a0, db = b1 - b0;
  T den = vorn::cross(da, db);
  if (den == T(0)) throw degeneracy_error("lines are parallel");
  T s = vorn::cross(b0 - a0, db) / den;
  return a0 + da * s;
}
template vorn::Vec2f line_intersection<float>(const vorn::Vec2f&, const vorn::Vec2f&, const vorn::Vec2f&,
                                              const vorn::Vec2f&);
template Vec2 line_intersection<double>(const Vec2&, const Vec2&, const Vec2&, const Vec2&);

double line_line_distance(const segment_t<3>& a, const segment_t<3>& b, Vec3& normal) {
  Vec3 e1 = a.p0 - a.p1, e2 = b.p0 - b.p1;
  Vec3 n = vorn::cross(e1, e2);
  normal = n;
  if (n.magnitude() < parallel_tolerance) {
    // Parallel: take the direction across the lines inside their common plane.
    Vec3 m = unit_or_x(vorn::cross(e1, a.p0 - b.p0));
    n = vorn::cross(m, e1);
    normal = n;
  }
  n = unit_or_x(n);
  return std::abs(vorn::dot(n, b.p0 - a.p0));
}

double line_line_distance(const segment_t<3>& a, const segment_t<3>& b) {
  Vec3 normal;
  return line_line_distance(a, b, normal);
}

bool line_line_closest_point(const segment_t<3>& a, const segment_t<3>& b, double& ta, double& tb, Vec3& qa,
                             Vec3& qb) {
  Vec3 u1 = unit_or_x(a.p1 - a.p0), u2 = unit_or_x(b.p1 - b.p0);
  Vec3 n = vorn::cross(u1, u2);
  if (n.magnitude() < parallel_tolerance) return false;
  n = n.normalized();
  // m1 is normal to the plane holding line a and n, m2 likewise for b.
  Vec3 m1 = unit_or_x(vorn::cross(u1, n)), m2 = unit_or_x(vorn::cross(u2, n));
  ta = vorn::dot(m2, b.p0 - a.p0) / vorn::dot(m2, u1);
  tb = vorn::dot(m1, a.p0 - b.p0) / vorn::dot(m1, u2);
  qa = a.p0 + u1 * ta;
  qb = b.p0 + u2 * tb;
  return true;
}

double segment_segment_distance(const segment_t<3>& a, const segment_t<3>& b, Vec3& dir) {
  // 1.-3. Direction across the lines and the distance of the lines.
  Vec3 e1 = a.p0 - a.p1, e2 = b.p0 - b.p1;
  Vec3 n = vorn::cross(e1, e2);
  Vec3 w = a.p0 - b.p0;
  if (w.sqr_magnitude() < same_point_tolerance) w = a.p1 - b.p0;
  if (n.magnitude() < parallel_tolerance) n = vorn::cross(vorn::cross(e1, w), e1);
  n = unit_or_x(n);
  double dl = std::abs(vorn::dot(n, b.p0 - a.p0));
  // 4. Plane 1 holds line a and n, plane 2 holds line b and n.
  Vec3 k1 = unit_or_x(vorn::cross(n, e1)), k2 = unit_or_x(vorn::cross(n, e2));
  // 5. A segment straddles the other's plane when its ends lie strictly on both sides.
  bool a_straddles = vorn::dot(k2, a.p0 - b.p0) * vorn::dot(k2, a.p1 - b.p0) < 0;
  bool b_straddles = vorn::dot(k1, b.p0 - a.p0) * vorn::dot(k1, b.p1 - a.p0) < 0;
  if (a_straddles && b_straddles) {  // 6.
    dir = n;
    return dl;
  }
  if (b_straddles) {  // 7.
    dir = k2;
    return std::min(b.distance(a.p0), b.distance(a.p1));
  }
  if (a_straddles) {  // 8.
    dir = k1;
    return std::min(a.distance(b.p0), a.distance(b.p1));
  }
  // 9. The nearest pair has an end point on each side.
  dir = unit_or_x((a.p0 + a.p1) * 0.5 - (b.p0 + b.p1) * 0.5);
  return std::min({a.distance(b.p0), a.distance(b.p1), b.distance(a.p0), b.distance(a.p1)});
}

double segment_segment_distance(const segment_t<3>& a, const segment_t<3>& b) {
  Vec3 dir;
  return segment_segment_distance(a, b, dir);
}

std::pair<double, double> line_box_intersection(const segment_t<3>& s, const box_t<3>& box) {
  const Vec3 D = s.p1 - s.p0;
  double t_in = -std::numeric_limits<double>::infinity(), t_out = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; i++) {
    double inv = 1.0 / D[i];
    double near_face = inv >= 0 ? box.min[i] : box.max[i];
    double far_face = inv >= 0 ? box.max[i] : box.min[i];
    double tn = (near_face - s.p0[i]) * inv, tf = (far_face - s.p0[i]) * inv;
    // A not-a-number bound (a line in a face plane, 0 x infinity) leaves the range as it is.
    if (tn > t_in) t_in = tn;
    if (tf < t_out) t_out = tf;
  }
  return {t_in, t_out};
}

std::ostream& operator<<(std::ostream& out, const segment_t<2>& s) {
  return out << "[[" << s.p0.x << ',' << s.p0.y << "],[" << s.p1.x << ',' << s.p1.y << "]]";
}

}  // namespace plyvex
