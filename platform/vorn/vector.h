// Fixed-size vectors: Vec2 and Vec3 of doubles, integer lattice indices,
// colours as Vec3 in 0..1. Components are reached as x, y, z, w (up to four)
// or by index; arithmetic is componentwise, products with scalars scale.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <ostream>
#include <type_traits>

namespace vorn {

namespace detail {
// Named storage for the small sizes, a plain array beyond them.
template <class T, int d> struct VectorStorage {
  T c[d]{};
  T& at(int i) { return c[i]; }
  const T& at(int i) const { return c[i]; }
};
template <class T> struct VectorStorage<T, 1> {
  T x{};
  T& at(int) { return x; }
  const T& at(int) const { return x; }
};
template <class T> struct VectorStorage<T, 2> {
  T x{}, y{};
  T& at(int i) { return i == 0 ? x : y; }
  const T& at(int i) const { return i == 0 ? x : y; }
};
template <class T> struct VectorStorage<T, 3> {
  T x{}, y{}, z{};
  T& at(int i) { return i == 0 ? x : (i == 1 ? y : z); }
  const T& at(int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
template <class T> struct VectorStorage<T, 4> {
  T x{}, y{}, z{}, w{};
  T& at(int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  const T& at(int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};
}  // namespace detail

template <class T, int d>
struct Vector : detail::VectorStorage<T, d> {
  static_assert(d >= 1, "a vector has at least one component");
  using value_type = T;
  using scalar = T;
  static constexpr int m = d;

  // Every component value-initialised (zero for numbers).
  Vector() = default;

  // One value per component: Vec3(1, 2, 3).
  template <class... A>
    requires(sizeof...(A) == d && d > 1 && (std::is_convertible_v<A, T> && ...))
  Vector(A... a) {
    int i = 0;
    ((this->at(i++) = static_cast<T>(a)), ...);
  }
  explicit Vector(const T& a)
    requires(d == 1)
  {
    this->x = a;
  }

  // Conversion between scalar types (Vec3i to Vec3, ...).
  template <class S>
    requires(!std::is_same_v<S, T> && std::is_convertible_v<S, T>)
  explicit Vector(const Vector<S, d>& v) {
    for (int i = 0; i < d; i++) (*this)[i] = static_cast<T>(v[i]);
  }

  static Vector constant(const T& a) {
    Vector v;
    for (int i = 0; i < d; i++) v[i] = a;
    return v;
  }
  static Vector axis(int k) {
    Vector v;
    v[k] = T(1);
    return v;
  }

  static constexpr int size() { return d; }
  T& operator[](int i) { return this->at(i); }
  const T& operator[](int i) const { return this->at(i); }

  // Arithmetic, componentwise.
  Vector operator-() const {
    Vector r;
    for (int i = 0; i < d; i++) r[i] = -(*this)[i];
    return r;
  }
  Vector& operator+=(const Vector& b) {
    for (int i = 0; i < d; i++) (*this)[i] += b[i];
    return *this;
  }
  Vector& operator-=(const Vector& b) {
    for (int i = 0; i < d; i++) (*this)[i] -= b[i];
    return *this;
  }
  Vector& operator*=(const Vector& b) {
    for (int i = 0; i < d; i++) (*this)[i] *= b[i];
    return *this;
  }
  Vector& operator/=(const Vector& b) {
    for (int i = 0; i < d; i++) (*this)[i] /= b[i];
    return *this;
  }
  Vector& operator*=(const T& s) {
    for (int i = 0; i < d; i++) (*this)[i] *= s;
    return *this;
  }
  Vector& operator/=(const T& s) {
    for (int i = 0; i < d; i++) (*this)[i] /= s;
    return *this;
  }
  friend Vector operator+(Vector a, const Vector& b) { return a += b; }
  friend Vector operator-(Vector a, const Vector& b) { return a -= b; }
  friend Vector operator*(Vector a, const Vector& b) { return a *= b; }
  friend Vector operator/(Vector a, const Vector& b) { return a /= b; }
  friend Vector operator*(Vector a, const T& s) { return a *= s; }
  friend Vector operator*(const T& s, Vector a) { return a *= s; }
  friend Vector operator/(Vector a, const T& s) { return a /= s; }

  friend bool operator==(const Vector& a, const Vector& b) {
    for (int i = 0; i < d; i++)
      if (!(a[i] == b[i])) return false;
    return true;
  }
  friend bool operator!=(const Vector& a, const Vector& b) { return !(a == b); }
  // Lexicographic order, for ordered containers.
  friend bool operator<(const Vector& a, const Vector& b) {
    for (int i = 0; i < d; i++) {
      if (a[i] < b[i]) return true;
      if (b[i] < a[i]) return false;
    }
    return false;
  }
  friend bool operator>(const Vector& a, const Vector& b) { return b < a; }
  friend bool operator<=(const Vector& a, const Vector& b) { return !(b < a); }
  friend bool operator>=(const Vector& a, const Vector& b) { return !(a < b); }

  // Measures.
  T sqr_magnitude() const {
    T s = T();
    for (int i = 0; i < d; i++) s += (*this)[i] * (*this)[i];
    return s;
  }
  T magnitude() const { return std::sqrt(sqr_magnitude()); }
  // The spellings mesh-processing code written for OpenMesh's own vectors uses.
  T sqrnorm() const { return sqr_magnitude(); }
  T norm() const { return magnitude(); }
  T length() const { return magnitude(); }
  // Divides by the length; a zero vector stays zero. Returns the old length.
  T normalize() {
    T l = magnitude();
    if (l != T()) *this /= l;
    return l;
  }
  Vector normalized() const {
    Vector r = *this;
    r.normalize();
    return r;
  }
  T sum() const {
    T s = T();
    for (int i = 0; i < d; i++) s += (*this)[i];
    return s;
  }
  T product() const {
    T s = T(1);
    for (int i = 0; i < d; i++) s *= (*this)[i];
    return s;
  }
  T min() const {
    T s = (*this)[0];
    for (int i = 1; i < d; i++) s = std::min(s, (*this)[i]);
    return s;
  }
  T max() const {
    T s = (*this)[0];
    for (int i = 1; i < d; i++) s = std::max(s, (*this)[i]);
    return s;
  }
  T maxabs() const {
    T s = std::abs((*this)[0]);
    for (int i = 1; i < d; i++) s = std::max(s, T(std::abs((*this)[i])));
    return s;
  }
  // Index of the smallest / largest component (first one on ties).
  int argmin() const {
    int k = 0;
    for (int i = 1; i < d; i++)
      if ((*this)[i] < (*this)[k]) k = i;
    return k;
  }
  int argmax() const {
    int k = 0;
    for (int i = 1; i < d; i++)
      if ((*this)[k] < (*this)[i]) k = i;
    return k;
  }
  // The vector turned a quarter turn counter-clockwise (2D only).
  Vector rotate_left_90() const
    requires(d == 2)
  {
    return Vector(-this->y, this->x);
  }
  Vector rotate_right_90() const
    requires(d == 2)
  {
    return Vector(this->y, -this->x);
  }
  // The components in [lo, lo+k): xy() of a Vec3 is its first two.
  Vector<T, 2> xy() const
    requires(d >= 2)
  {
    return Vector<T, 2>((*this)[0], (*this)[1]);
  }
  Vector<T, 3> xyz() const
    requires(d >= 3)
  {
    return Vector<T, 3>((*this)[0], (*this)[1], (*this)[2]);
  }
  // Append one component: Vec2 -> Vec3.
  Vector<T, d + 1> append(const T& a) const {
    Vector<T, d + 1> r;
    for (int i = 0; i < d; i++) r[i] = (*this)[i];
    r[d] = a;
    return r;
  }

  T* begin() { return &(*this)[0]; }
  const T* begin() const { return &(*this)[0]; }
  T* end() { return begin() + d; }
  const T* end() const { return begin() + d; }
};

// A contiguous layout is required for begin() and for passing points as raw
// arrays; the named-member storage has no padding between equal members.
static_assert(sizeof(Vector<double, 3>) == 3 * sizeof(double));

template <class T, int d> T dot(const Vector<T, d>& a, const Vector<T, d>& b) {
  T s = T();
  for (int i = 0; i < d; i++) s += a[i] * b[i];
  return s;
}
template <class T> T cross(const Vector<T, 2>& a, const Vector<T, 2>& b) { return a.x * b.y - a.y * b.x; }
template <class T> Vector<T, 3> cross(const Vector<T, 3>& a, const Vector<T, 3>& b) {
  return Vector<T, 3>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
template <class T, int d> T magnitude(const Vector<T, d>& v) { return v.magnitude(); }
template <class T, int d> T sqr_magnitude(const Vector<T, d>& v) { return v.sqr_magnitude(); }
template <class T, int d> Vector<T, d> normalized(const Vector<T, d>& v) { return v.normalized(); }
template <class T, int d> T distance(const Vector<T, d>& a, const Vector<T, d>& b) { return (a - b).magnitude(); }
template <class T, int d> T sqr_distance(const Vector<T, d>& a, const Vector<T, d>& b) {
  return (a - b).sqr_magnitude();
}
template <class T, int d> Vector<T, d> cwise_min(const Vector<T, d>& a, const Vector<T, d>& b) {
  Vector<T, d> r;
  for (int i = 0; i < d; i++) r[i] = std::min(a[i], b[i]);
  return r;
}
template <class T, int d> Vector<T, d> cwise_max(const Vector<T, d>& a, const Vector<T, d>& b) {
  Vector<T, d> r;
  for (int i = 0; i < d; i++) r[i] = std::max(a[i], b[i]);
  return r;
}
template <class T, int d> Vector<T, d> abs(const Vector<T, d>& a) {
  Vector<T, d> r;
  for (int i = 0; i < d; i++) r[i] = std::abs(a[i]);
  return r;
}
// Angle in [0, pi] between two nonzero vectors.
template <class T, int d> T angle_between(const Vector<T, d>& a, const Vector<T, d>& b) {
  if constexpr (d == 3) return std::atan2(cross(a, b).magnitude(), dot(a, b));
  else if constexpr (d == 2) return std::abs(std::atan2(cross(a, b), dot(a, b)));
  else {
    T c = dot(a, b) / std::sqrt(a.sqr_magnitude() * b.sqr_magnitude());
    return std::acos(std::clamp(c, T(-1), T(1)));
  }
}
// Some unit vector perpendicular to a nonzero 3D vector.
template <class T> Vector<T, 3> orthogonal_vector(const Vector<T, 3>& v) {
  Vector<T, 3> a = abs(v);
  Vector<T, 3> e = Vector<T, 3>::axis(a.argmin());
  return cross(v, e).normalized();
}

// "[x,y,z]" in the stream's own number format.
template <class T, int d> std::ostream& operator<<(std::ostream& out, const Vector<T, d>& v) {
  out << '[';
  for (int i = 0; i < d; i++) {
    if (i) out << ',';
    out << v[i];
  }
  return out << ']';
}

using Vec1 = Vector<double, 1>;
using Vec2 = Vector<double, 2>;
using Vec3 = Vector<double, 3>;
using Vec4 = Vector<double, 4>;
using Vec2f = Vector<float, 2>;
using Vec3f = Vector<float, 3>;
using Vec2i = Vector<int, 2>;
using Vec3i = Vector<int, 3>;
using Vec4i = Vector<int, 4>;

}  // namespace vorn

template <class T, int d> struct std::hash<vorn::Vector<T, d>> {
  size_t operator()(const vorn::Vector<T, d>& v) const {
    size_t h = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < d; i++) h ^= std::hash<T>()(v[i]) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
  }
};
