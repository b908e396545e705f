// Segments and triangles over a vorn::Vector type (2 or 3 dimensions).
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>

#include "vorn/box.h"
#include "vorn/vector.h"

namespace vorn {

template <class TV>
struct Segment {
  using T = typename TV::value_type;
  TV x0, x1;

  Segment() = default;
  Segment(const TV& a, const TV& b) : x0(a), x1(b) {}

  TV vector() const { return x1 - x0; }
  T length() const { return (x1 - x0).magnitude(); }
  TV center() const { return (x0 + x1) * T(0.5); }
  TV point(T t) const { return x0 + t * (x1 - x0); }
  Box<TV> bounding_box() const { return Box<TV>(cwise_min(x0, x1), cwise_max(x0, x1)); }

  // Parameter in [0, 1] of the point of the segment nearest to p (0 for a
  // zero-length segment).
  T closest_parameter(const TV& p) const {
    TV d = x1 - x0;
    T l2 = d.sqr_magnitude();
    if (l2 == T()) return T();
    return std::clamp(dot(p - x0, d) / l2, T(0), T(1));
  }
  TV closest_point(const TV& p) const { return point(closest_parameter(p)); }
  T distance(const TV& p) const { return (p - closest_point(p)).magnitude(); }

  // The shortest vector from this segment to `other`: from the point at
  // parameter w[0] on this one to the point at parameter w[1] on the other
  // (parameters in [0, 1]). Parallel segments pick one of the closest pairs.
  TV shortest_vector_between_segments(const Segment& other, Vector<T, 2>& w) const {
    TV d1 = x1 - x0, d2 = other.x1 - other.x0, r = x0 - other.x0;
    T a = d1.sqr_magnitude(), e = d2.sqr_magnitude(), f = dot(d2, r);
    T s = 0, t = 0;
    if (a == T() && e == T()) {
      s = t = 0;
    } else if (a == T()) {
      t = std::clamp(f / e, T(0), T(1));
    } else {
      T c = dot(d1, r);
      if (e == T()) {
        s = std::clamp(-c / a, T(0), T(1));
      } else {
        T b = dot(d1, d2), denom = a * e - b * b;
        s = denom > T() ? std::clamp((b * f - c * e) / denom, T(0), T(1)) : T(0);
        t = (b * s + f) / e;
        if (t < T(0)) {
          t = 0;
          s = std::clamp(-c / a, T(0), T(1));
        } else if (t > T(1)) {
          t = 1;
          s = std::clamp((b - c) / a, T(0), T(1));
        }
      }
    }
    w = Vector<T, 2>(s, t);
    return other.point(t) - point(s);
  }

  friend std::ostream& operator<<(std::ostream& out, const Segment& s) { return out << '[' << s.x0 << ',' << s.x1 << ']'; }
};

template <class TV>
struct Triangle {
  using T = typename TV::value_type;
  TV x0, x1, x2;

  Triangle() = default;
  Triangle(const TV& a, const TV& b, const TV& c) : x0(a), x1(b), x2(c) {}

  const TV& operator[](int i) const { return i == 0 ? x0 : (i == 1 ? x1 : x2); }
  TV& operator[](int i) { return i == 0 ? x0 : (i == 1 ? x1 : x2); }

  // Unit normal by the right-hand rule; (1, 0, 0) for a degenerate triangle.
  TV normal() const
    requires(TV::m == 3)
  {
    TV n = cross(x1 - x0, x2 - x0);
    T l = n.magnitude();
    return l > T() ? n / l : TV(1, 0, 0);
  }
  T area() const {
    if constexpr (TV::m == 3) return T(0.5) * cross(x1 - x0, x2 - x0).magnitude();
    else return T(0.5) * std::abs(cross(x1 - x0, x2 - x0));
  }
  TV centroid() const { return (x0 + x1 + x2) / T(3); }
  Box<TV> bounding_box() const {
    Box<TV> b(x0);
    b.enlarge(x1);
    b.enlarge(x2);
    return b;
  }

  // The point of the (filled) triangle nearest to p, with its barycentric
  // weights (w0 x0 + w1 x1 + w2 x2). Degenerate triangles give the nearest
  // point of their edges.
  TV closest_point(const TV& p, Vector<T, 3>& w) const {
    TV ab = x1 - x0, ac = x2 - x0, ap = p - x0;
    T d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return w = Vector<T, 3>(1, 0, 0), x0;
    TV bp = p - x1;
    T d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return w = Vector<T, 3>(0, 1, 0), x1;
    TV cp = p - x2;
    T d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return w = Vector<T, 3>(0, 0, 1), x2;
    T vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0 && d1 - d3 > 0) {
      T v = d1 / (d1 - d3);
      return w = Vector<T, 3>(1 - v, v, 0), x0 + v * ab;
    }
    T vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0 && d2 - d6 > 0) {
      T v = d2 / (d2 - d6);
      return w = Vector<T, 3>(1 - v, 0, v), x0 + v * ac;
    }
    T va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0 && (d4 - d3) + (d5 - d6) > 0) {
      T v = (d4 - d3) / ((d4 - d3) + (d5 - d6));
      return w = Vector<T, 3>(0, 1 - v, v), x1 + v * (x2 - x1);
    }
    T sum = va + vb + vc;
    if (!(sum > 0)) return closest_point_on_edges(p, w);
    T v = vb / sum, u = vc / sum;
    return w = Vector<T, 3>(1 - v - u, v, u), x0 + v * ab + u * ac;
  }
  TV closest_point(const TV& p) const {
    Vector<T, 3> w;
    return closest_point(p, w);
  }
  T distance(const TV& p) const { return (p - closest_point(p)).magnitude(); }

  friend std::ostream& operator<<(std::ostream& out, const Triangle& t) {
    return out << '[' << t.x0 << ',' << t.x1 << ',' << t.x2 << ']';
  }

 private:
  TV closest_point_on_edges(const TV& p, Vector<T, 3>& w) const {
    const TV* c[3] = {&x0, &x1, &x2};
    T best = -1;
    TV result = x0;
    for (int i = 0; i < 3; i++) {
      Segment<TV> s(*c[i], *c[(i + 1) % 3]);
      T t = s.closest_parameter(p);
      TV q = s.point(t);
      T dist = (p - q).sqr_magnitude();
      if (best < 0 || dist < best) {
        best = dist;
        result = q;
        w = Vector<T, 3>();
        w[i] = 1 - t;
        w[(i + 1) % 3] = t;
      }
    }
    return result;
  }
};

}  // namespace vorn
