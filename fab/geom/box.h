// Axis-aligned boxes in one, two and three dimensions. The default box is
// empty (min = +DBL_MAX, max = -DBL_MAX on every axis); corners are stored
// as given, never sorted, and a box is empty when min > max on some axis.
// Every operation is a small inline value computation.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>
#include <vector>

#include "vorn/box.h"
#include "vorn/debug.h"
#include "vorn/vector.h"

namespace plyvex {

template <int d, class T = double>
struct box_t {
  using Vector = vorn::Vector<T, d>;
  Vector min, max;

  box_t() : min(Vector::constant(DBL_MAX)), max(Vector::constant(-DBL_MAX)) {}
  explicit box_t(const Vector& p) : min(p), max(p) {}
  box_t(const Vector& a, const Vector& b) : min(a), max(b) {}

  Vector ctr() const { return (min + max) * T(0.5); }

  // Any component of either corner differs; a NaN counts as different.
  bool operator!=(const box_t& b) const { return !(min == b.min) || !(max == b.max); }
  bool operator==(const box_t& b) const { return !(*this != b); }

  // Corner i: 0 is min, 1 is max; any other i is a failed assertion.
  Vector& extent(int i) {
    if (i != 0 && i != 1) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "i == 0 || i == 1", nullptr);
    return i == 0 ? min : max;
  }
  const Vector& extent(int i) const { return const_cast<box_t*>(this)->extent(i); }

  // Union with a point or a box; the receiver is unchanged.
  box_t add(const Vector& p) const { return box_t(vorn::cwise_min(min, p), vorn::cwise_max(max, p)); }
  box_t add(const box_t& b) const { return box_t(vorn::cwise_min(min, b.min), vorn::cwise_max(max, b.max)); }

  // Closed containment: the boundary is inside.
  bool contains(const Vector& p) const {
    for (int i = 0; i < d; i++)
      if (!(min[i] <= p[i] && p[i] <= max[i])) return false;
    return true;
  }
  bool contains(const box_t& b) const {
    for (int i = 0; i < d; i++)
      if (!(b.min[i] >= min[i] && max[i] >= b.max[i])) return false;
    return true;
  }

  // The common part; empty when the boxes do not overlap.
  box_t intersect(const box_t& b) const { return box_t(vorn::cwise_max(min, b.min), vorn::cwise_min(max, b.max)); }

  bool empty() const {
    for (int i = 0; i < d; i++)
      if (min[i] > max[i]) return true;
    return false;
  }

  // Boxes that only touch intersect.
  bool intersects(const box_t& b) const {
    for (int i = 0; i < d; i++)
      if (min[i] > b.max[i] || b.min[i] > max[i]) return false;
    return true;
  }

  // max - min, the zero vector for an empty box.
  Vector dims() const { return empty() ? Vector() : Vector(max - min); }
  // Length, area or volume; 0 for an empty box.
  T volume() const { return dims().product(); }

  // Minkowski sum and difference (the box of all sums / differences).
  box_t operator+(const box_t& b) const { return box_t(min + b.min, max + b.max); }
  box_t operator-(const box_t& b) const { return box_t(min - b.max, max - b.min); }
  box_t operator+(const Vector& v) const { return box_t(min + v, max + v); }
  box_t operator-(const Vector& v) const { return box_t(min - v, max - v); }
  // Scaled about the origin; a negative factor swaps the corners so the box stays ordered.
  box_t operator*(double s) const { return s > 0 ? box_t(min * T(s), max * T(s)) : box_t(max * T(s), min * T(s)); }
  // Mirror through the origin.
  box_t operator-() const { return box_t(-max, -min); }

  // Euclidean distance from p to the box, 0 inside or on the boundary.
  T distance_to_point(const Vector& p) const {
    if (contains(p)) return T(0);
    T s = T(0);
    for (int i = 0; i < d; i++) {
      T g = gap(p, i);
      s += g * g;
    }
    return std::sqrt(s);
  }
  // Largest per-axis gap, 0 inside.
  T Linf_distance(const Vector& p) const {
    T r = T(0);
    for (int i = 0; i < d; i++) r = std::max(r, gap(p, i));
    return r;
  }
  // p clamped into the box per axis.
  Vector project_into(Vector p) const {
    for (int i = 0; i < d; i++) {
      if (p[i] < min[i]) p[i] = min[i];
      else if (p[i] > max[i]) p[i] = max[i];
    }
    return p;
  }
  // Grown by r on every side; a negative r shrinks and may empty the box.
  box_t thicken(double r) const { return box_t(min - Vector::constant(T(r)), max + Vector::constant(T(r))); }

 private:
  T gap(const Vector& p, int i) const {
    if (min[i] - p[i] > 0) return min[i] - p[i];
    if (p[i] - max[i] > 0) return p[i] - max[i];
    return T(0);
  }
};

// Euclidean gap between two boxes; 0 when they overlap or touch.
template <int d>
double distance(const box_t<d>& a, const box_t<d>& b) {
  double s = 0;
  for (int i = 0; i < d; i++) {
    double g = 0;
    if (b.min[i] - a.max[i] > 0) g = b.min[i] - a.max[i];
    else if (a.min[i] - b.max[i] > 0) g = a.min[i] - b.max[i];
    s += g * g;
  }
  return std::sqrt(s);
}

// The 2D box (x.min, y.min)-(x.max, y.max) of two intervals.
box_t<2> cartesian(const vorn::Box<double>& x, const vorn::Box<double>& y);
// The product box, the first box's axes first (d1 = d2 = 1 only).
template <int d1, int d2>
box_t<d1 + d2> cartesian(const box_t<d1>& a, const box_t<d2>& b);
template <>
box_t<2> cartesian<1, 1>(const box_t<1>& a, const box_t<1>& b);

// Box of every point of every polyline (d = 2, 3); empty when there is no point.
template <int d>
box_t<d> bounding_box(const std::vector<std::vector<vorn::Vector<double, d>>>& polylines);

// "BOX [x,y,z] [x,y,z]" in the stream's number format, no line end.
std::ostream& operator<<(std::ostream& out, const box_t<3>& b);

}  // namespace plyvex
