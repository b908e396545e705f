#include "fab/geom/triangle.h"

#include <algorithm>
#include <cmath>

#include "fab/geom/plane.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// Determinant bound below which a triangle counts as degenerate when its
// barycentric coordinates are taken for a closest point or a hit.
constexpr double barycentric_eps = 1e-20;
// Normals closer than this (as a cosine) are the same plane orientation:
// two triangles that passed the plane test then lie in one plane.
constexpr double coplanar_cos = 0.99999999;
// Bound on n . (s.p1 - s.p0) below which a segment runs parallel to a
// triangle's plane (the bound line_plane_intersection applies).
constexpr double line_plane_parallel = 1e-8;

double cross_length(const Vec2& a, const Vec2& b) { return std::abs(vorn::cross(a, b)); }
double cross_length(const Vec3& a, const Vec3& b) { return vorn::cross(a, b).magnitude(); }

Vec3 unit_normal(const triangle_t<3>& t) {
  Vec3 n = vorn::cross(t.p1 - t.p0, t.p2 - t.p0);
  double l = n.magnitude();
  return l == 0 ? Vec3(1, 0, 0) : n / l;
}

struct interval_t {
  double lo, hi;
};

interval_t project(const triangle_t<3>& t, const Vec3& axis) {
  double a = vorn::dot(axis, t.p0), b = vorn::dot(axis, t.p1), c = vorn::dot(axis, t.p2);
  return {std::min({a, b, c}), std::max({a, b, c})};
}

// The box's corners are min + (bit0 dx, bit1 dy, bit2 dz) with (dx, dy, dz)
// = dims(), so an empty box acts as its min corner alone.
interval_t project(const box_t<3>& box, const Vec3& axis) {
  Vec3 dims = box.dims();
  interval_t r{INFINITY, -INFINITY};
  for (int bits = 0; bits < 8; bits++) {
    Vec3 c = box.min + Vec3((bits & 1) ? dims.x : 0, (bits & 2) ? dims.y : 0, (bits & 4) ? dims.z : 0);
    double v = vorn::dot(axis, c);
    r.lo = std::min(r.lo, v);
    r.hi = std::max(r.hi, v);
  }
  return r;
}

// Strictly apart; equal end values do not separate.
bool separated(const interval_t& a, const interval_t& b) { return a.hi < b.lo || a.lo > b.hi; }

// Clamp q onto the edge a-b: the point and its parameter in [0, 1].
template <int d>
vorn::Vector<double, d> clamp_onto_edge(const vorn::Vector<double, d>& q, const vorn::Vector<double, d>& a,
                                        const vorn::Vector<double, d>& b, double& tau) {
  tau = std::clamp(segment_t<d>(a, b).t(q), 0.0, 1.0);
  return a + (b - a) * tau;
}

}  // namespace

template <int d>
double triangle_t<d>::area() const {
  return cross_length(p1 - p0, p2 - p0) / 2;
}

template <int d>
bool triangle_t<d>::is_point_inside(const Vec2& q) const
  requires(d == 2)
{
  return is_same_side(q, p0, p1, p2) && is_same_side(q, p1, p0, p2) && is_same_side(q, p2, p0, p1);
}

template <int d>
double triangle_t<d>::min_altitude() const {
  double longest = std::max({vorn::distance(p0, p1), vorn::distance(p1, p2), vorn::distance(p2, p0)});
  return longest == 0 ? 0.0 : 2 * area() / longest;
}

template <int d>
Vec3 triangle_t<d>::barycentric_coordinates(const Vector& q, double eps) const {
  Vector e1 = p1 - p0, e2 = p2 - p0, r = q - p0;
  double m = vorn::dot(e1, e2), o = vorn::dot(e1, e1), s = vorn::dot(e2, e2);
  double det = m * m - o * s, u = vorn::dot(r, e1), v = vorn::dot(r, e2);
  if (eps < std::abs(det)) {
    double w2 = (m * u - o * v) / det, w1 = (m * v - s * u) / det;
    return Vec3(1 - w1 - w2, w1, w2);
  }
  // Collinear or coincident vertices: project onto the line of the longest span.
  if (m <= 0) {  // p0 between p1 and p2, or an edge from p0 of length zero
    Vector e = p2 - p1;
    double A = e.sqr_magnitude();
    double w2 = A == 0 ? 0.0 : vorn::dot(e, q - p1) / A;
    return Vec3(0, 1 - w2, w2);
  }
  if (o > s) {
    double w1 = u / o;
    return Vec3(1 - w1, w1, 0);
  }
  double w2 = s == 0 ? 0.0 : v / s;
  return Vec3(1 - w2, 0, w2);
}

template <int d>
typename triangle_t<d>::Vector triangle_t<d>::incenter() const {
  double a = vorn::distance(p2, p1), b = vorn::distance(p0, p2), c = vorn::distance(p1, p0);
  return (p0 * a + p1 * b + p2 * c) / (a + b + c);
}

template struct triangle_t<2>;
template struct triangle_t<3>;

template <int d>
vorn::Vector<double, d> project_into_triangle(const vorn::Vector<double, d>& q, const triangle_t<d>& t, Vec3& bary) {
  const Vec3 w = t.barycentric_coordinates(q, barycentric_eps);
  bary = w;
  double tau;
  if (w[0] < 0) {
    double s = segment_t<d>(t.p1, t.p2).t(q);
    if (s >= 0 && s <= 1) {
      bary = Vec3(0, 1 - s, s);
      return t.p1 + (t.p2 - t.p1) * s;
    }
    if (s > 1) {
      if (w[1] < 0) {
        auto x = clamp_onto_edge(q, t.p0, t.p2, tau);
        bary = Vec3(1 - tau, 0, tau);
        return x;
      }
      bary = Vec3(0, 0, 1);
      return t.p2;
    }
    if (w[2] < 0) {
      auto x = clamp_onto_edge(q, t.p0, t.p1, tau);
      bary = Vec3(1 - tau, tau, 0);
      return x;
    }
    bary = Vec3(0, 1, 0);
    return t.p1;
  }
  if (w[1] < 0) {
    double s = segment_t<d>(t.p0, t.p2).t(q);
    if (s >= 0 && s <= 1) {
      bary = Vec3(1 - s, 0, s);
      return t.p0 + (t.p2 - t.p0) * s;
    }
    if (s > 1) {
      bary = Vec3(0, 0, 1);
      return t.p2;
    }
    if (w[2] < 0) {
      auto x = clamp_onto_edge(q, t.p0, t.p1, tau);
      bary = Vec3(1 - tau, tau, 0);
      return x;
    }
    bary = Vec3(1, 0, 0);
    return t.p0;
  }
  if (w[2] < 0) {
    auto x = clamp_onto_edge(q, t.p0, t.p1, tau);
    bary = Vec3(1 - tau, tau, 0);
    return x;
  }
  return t.p0 * w[0] + t.p1 * w[1] + t.p2 * w[2];
}

template <int d>
vorn::Vector<double, d> project_into_triangle(const vorn::Vector<double, d>& q, const triangle_t<d>& t) {
  Vec3 bary;
  return project_into_triangle(q, t, bary);
}

template Vec2 project_into_triangle<2>(const Vec2&, const triangle_t<2>&, Vec3&);
template Vec3 project_into_triangle<3>(const Vec3&, const triangle_t<3>&, Vec3&);
template Vec2 project_into_triangle<2>(const Vec2&, const triangle_t<2>&);
template Vec3 project_into_triangle<3>(const Vec3&, const triangle_t<3>&);

double dist_point_triangle(const Vec3& q, const triangle_t<3>& t) { return vorn::distance(q, project_into_triangle(q, t)); }

int is_intersect_triangle(const segment_t<3>& s, const triangle_t<3>& t, Vec3& point, Vec3& normal, double& ts,
                          double& b1, double& b2) {
  const Vec3 n = unit_normal(t);
  const plane_t pl(t.p0, n);
  // A line parallel to the plane and off it never meets the triangle (the
  // plane intersection's (0, 0, 0) stand-in is not a point of the line).
  if (std::abs(vorn::dot(n, s.p1 - s.p0)) < line_plane_parallel && vorn::dot(n, s.p0 - t.p0) != 0) return 0;
  const Vec3 x = line_plane_intersection(pl, s);
  for (int i = 0; i < 3; i++)
    if (!std::isfinite(x[i])) return 2;
  ts = s.t(x);
  if (ts < 0) return 0;
  const Vec3 w = t.barycentric_coordinates(x, barycentric_eps);
  b1 = w[1];
  b2 = w[2];
  if (w[0] < 0 || w[1] < 0 || w[2] < 0) return 0;
  point = x;
  normal = n;
  return 1;
}

int is_intersect_triangle(const segment_t<3>& s, const triangle_t<3>& t, Vec3* point) {
  Vec3 normal;
  double ts, b1, b2;
  return is_intersect_triangle(s, t, *point, normal, ts, b1, b2);
}

bool box_triangle_intersection(const triangle_t<3>& t, const box_t<3>& box) {
  auto separates = [&](const Vec3& axis) { return separated(project(t, axis), project(box, axis)); };
  // 1. The triangle's normal, 2. the box axes, 3. edge x box-axis products.
  if (separates(unit_normal(t))) return false;
  for (int m = 0; m < 3; m++)
    if (separates(Vec3::axis(m))) return false;
  const Vec3 edges[3] = {t.p1 - t.p0, t.p2 - t.p1, t.p0 - t.p2};
  for (const Vec3& e : edges)
    for (int m = 0; m < 3; m++)
      if (separates(vorn::cross(e, Vec3::axis(m)))) return false;
  return true;
}

bool triangle_triangle_intersection(const triangle_t<3>& a, const triangle_t<3>& b) {
  const Vec3 na = unit_normal(a), nb = unit_normal(b);
  const Vec3 A[3] = {a.p1 - a.p0, a.p2 - a.p1, a.p0 - a.p2};
  const Vec3 B[3] = {b.p1 - b.p0, b.p2 - b.p1, b.p0 - b.p2};
  auto separates = [&](const Vec3& axis) { return separated(project(a, axis), project(b, axis)); };
  // 1. b must reach a's plane.
  double da = vorn::dot(na, a.p0);
  if (separated({da, da}, project(b, na))) return false;
  // 2. Same plane, same orientation: the in-plane edge normals decide.
  if (vorn::dot(na, nb) > coplanar_cos) {
    for (const Vec3& e : A)
      if (separates(vorn::cross(na, e))) return false;
    for (const Vec3& e : B)
      if (separates(vorn::cross(nb, e))) return false;
    return true;
  }
  // 3. a must reach b's plane.
  double db = vorn::dot(nb, b.p0);
  if (separated({db, db}, project(a, nb))) return false;
  // 4. Edge x edge axes.
  for (const Vec3& eb : B)
    for (const Vec3& ea : A)
      if (separates(vorn::cross(ea, eb))) return false;
  return true;
}

template <int d>
box_t<d> bounding_box(const std::vector<triangle_t<d>>& tris) {
  box_t<d> b;
  for (const auto& t : tris) b = b.add(t.p0).add(t.p1).add(t.p2);
  return b;
}
template box_t<2> bounding_box<2>(const std::vector<triangle_t<2>>&);
template box_t<3> bounding_box<3>(const std::vector<triangle_t<3>>&);

std::ostream& operator<<(std::ostream& out, const triangle_t<3>& t) {
  out << "tri<";
  const Vec3* v[3] = {&t.p0, &t.p1, &t.p2};
  for (int i = 0; i < 3; i++) out << (i ? "," : "") << '[' << v[i]->x << ',' << v[i]->y << ',' << v[i]->z << ']';
  return out << '>';
}

}  // namespace plyvex
