// Small dense matrices and 3D rotations.
//
// Matrix<T, m, n>: m by n numbers, row-major (element (r, c) is the
// (n r + c)-th). A rotation matrix has the images of the x, y and z axes as
// its columns.
// Rotation<Vec3>: a unit quaternion {w, x, y, z}.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>

#include "vorn/vector.h"

namespace vorn {

template <class T, int m, int n>
struct Matrix {
  T x[m * n]{};

  Matrix() = default;
  // m·n values, row by row.
  template <class... A>
    requires(sizeof...(A) == m * n && (std::is_convertible_v<A, T> && ...))
  explicit Matrix(A... a) : x{static_cast<T>(a)...} {}

  static Matrix identity()
    requires(m == n)
  {
    Matrix r;
    for (int i = 0; i < m; i++) r(i, i) = T(1);
    return r;
  }
  static Matrix from_columns(const Vector<T, m>& c0, const Vector<T, m>& c1, const Vector<T, m>& c2)
    requires(n == 3)
  {
    Matrix r;
    for (int i = 0; i < m; i++) {
      r(i, 0) = c0[i];
      r(i, 1) = c1[i];
      r(i, 2) = c2[i];
    }
    return r;
  }

  static constexpr int rows() { return m; }
  static constexpr int columns() { return n; }
  T& operator()(int r, int c) { return x[r * n + c]; }
  const T& operator()(int r, int c) const { return x[r * n + c]; }
  Vector<T, m> column(int c) const {
    Vector<T, m> v;
    for (int i = 0; i < m; i++) v[i] = (*this)(i, c);
    return v;
  }
  Vector<T, n> row(int r) const {
    Vector<T, n> v;
    for (int j = 0; j < n; j++) v[j] = (*this)(r, j);
    return v;
  }
  Matrix<T, n, m> transposed() const {
    Matrix<T, n, m> t;
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++) t(j, i) = (*this)(i, j);
    return t;
  }
  T trace() const
    requires(m == n)
  {
    T s = T();
    for (int i = 0; i < m; i++) s += (*this)(i, i);
    return s;
  }

  friend Vector<T, m> operator*(const Matrix& a, const Vector<T, n>& v) {
    Vector<T, m> r;
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++) r[i] += a(i, j) * v[j];
    return r;
  }
  template <int p> friend Matrix<T, m, p> operator*(const Matrix& a, const Matrix<T, n, p>& b) {
    Matrix<T, m, p> r;
    for (int i = 0; i < m; i++)
      for (int j = 0; j < p; j++)
        for (int k = 0; k < n; k++) r(i, j) += a(i, k) * b(k, j);
    return r;
  }
  friend bool operator==(const Matrix& a, const Matrix& b) {
    for (int i = 0; i < m * n; i++)
      if (!(a.x[i] == b.x[i])) return false;
    return true;
  }
  friend std::ostream& operator<<(std::ostream& out, const Matrix& a) {
    out << '[';
    for (int i = 0; i < m; i++) {
      if (i) out << ',';
      out << a.row(i);
    }
    return out << ']';
  }
};

using Matrix3 = Matrix<double, 3, 3>;

template <class TV> class Rotation;

template <class T>
class Rotation<Vector<T, 3>> {
 public:
  using TV = Vector<T, 3>;

  // The identity.
  Rotation() : w_(1), v_() {}

  // The quaternion of a rotation matrix (columns = images of the axes).
  explicit Rotation(const Matrix<T, 3, 3>& m) {
    T t = m(0, 0) + m(1, 1) + m(2, 2);
    T w, x, y, z;
    if (1 + t > 1) {
      w = std::sqrt(1 + t) / 2;
      x = (m(2, 1) - m(1, 2)) * T(0.25) / w;
      y = (m(0, 2) - m(2, 0)) * T(0.25) / w;
      z = (m(1, 0) - m(0, 1)) * T(0.25) / w;
    } else {
      int k = std::max(m(0, 0), m(1, 1)) <= m(2, 2) ? 2 : (m(0, 0) <= m(1, 1) ? 1 : 0);
      if (k == 0) {
        x = std::sqrt(1 + m(0, 0) - m(1, 1) - m(2, 2)) / 2;
        y = (m(1, 0) + m(0, 1)) * T(0.25) / x;
        z = (m(0, 2) + m(2, 0)) * T(0.25) / x;
        w = (m(2, 1) - m(1, 2)) * T(0.25) / x;
      } else if (k == 1) {
        y = std::sqrt(1 - m(0, 0) + m(1, 1) - m(2, 2)) / 2;
        x = (m(1, 0) + m(0, 1)) * T(0.25) / y;
        z = (m(2, 1) + m(1, 2)) * T(0.25) / y;
        w = (m(0, 2) - m(2, 0)) * T(0.25) / y;
      } else {
        z = std::sqrt(1 - m(0, 0) - m(1, 1) + m(2, 2)) / 2;
        x = (m(0, 2) + m(2, 0)) * T(0.25) / z;
        y = (m(2, 1) + m(1, 2)) * T(0.25) / z;
        w = (m(1, 0) - m(0, 1)) * T(0.25) / z;
      }
    }
    set_normalized(w, x, y, z);
  }

  // The quaternion {w, x, y, z} divided by its length; exactly zero length
  // gives the identity.
  static Rotation from_quaternion(T w, T x, T y, T z) {
    Rotation r;
    r.set_normalized(w, x, y, z);
    return r;
  }
  // The four numbers stored as given (for quaternions already of unit
  // length, whose last bits must not move).
  static Rotation from_components(T w, T x, T y, T z) {
    Rotation r;
    r.w_ = w;
    r.v_ = TV(x, y, z);
    return r;
  }
  // Turn by `angle` radians about `axis` (right-hand rule); a zero axis
  // gives the identity.
  static Rotation from_angle_axis(T angle, const TV& axis) {
    T l = axis.magnitude();
    if (l == T()) return Rotation();
    TV a = axis * (std::sin(angle / 2) / l);
    return from_quaternion(std::cos(angle / 2), a.x, a.y, a.z);
  }

  // The rotation turning the direction of `from` into that of `to` along
  // the shortest arc. A zero vector counts as (1, 0, 0); opposite
  // directions give a half turn about an axis perpendicular to `from`.
  static Rotation from_rotated_vector(const TV& from, const TV& to) {
    TV u = from.magnitude() == T() ? TV(1, 0, 0) : from.normalized();
    TV v = to.magnitude() == T() ? TV(1, 0, 0) : to.normalized();
    T d = dot(u, v);
    T h = d <= -1 ? T(0) : (std::min(d, T(1)) + 1) / 2;
    TV a = cross(u, v);
    if (a.magnitude() == T()) {
      T ax = std::abs(u.x), ay = std::abs(u.y), az = std::abs(u.z);
      TV e = (ay > ax && az > ax) ? TV(1, 0, 0) : ((ay <= ax && az > ay) ? TV(0, 1, 0) : TV(0, 0, 1));
      a = cross(u, e);
    }
    Rotation r;
    r.w_ = std::sqrt(h);
    r.v_ = a * (std::sqrt(1 - h) / a.magnitude());
    return r;
  }

  T w() const { return w_; }
  T x() const { return v_.x; }
  T y() const { return v_.y; }
  T z() const { return v_.z; }
  const TV& v() const { return v_; }
  // {w, x, y, z}.
  Vector<T, 4> quaternion() const { return Vector<T, 4>(w_, v_.x, v_.y, v_.z); }

  Rotation inverse() const {
    Rotation r;
    r.w_ = w_;
    r.v_ = -v_;
    return r;
  }
  // Angle in [0, pi] and unit axis ((1, 0, 0) for the identity).
  T angle() const { return 2 * std::atan2(v_.magnitude(), std::abs(w_)); }
  TV axis() const {
    T l = v_.magnitude();
    if (l == T()) return TV(1, 0, 0);
    return (w_ < 0 ? -v_ : v_) / l;
  }
  Matrix<T, 3, 3> matrix() const {
    return Matrix<T, 3, 3>::from_columns(*this * TV(1, 0, 0), *this * TV(0, 1, 0), *this * TV(0, 0, 1));
  }

  friend TV operator*(const Rotation& r, const TV& p) {
    TV t = T(2) * cross(r.v_, p);
    return p + r.w_ * t + cross(r.v_, t);
  }
  // Composition: (a * b) * p = a * (b * p).
  friend Rotation operator*(const Rotation& a, const Rotation& b) {
    Rotation r;
    r.w_ = a.w_ * b.w_ - dot(a.v_, b.v_);
    r.v_ = a.w_ * b.v_ + b.w_ * a.v_ + cross(a.v_, b.v_);
    return r;
  }
  friend bool operator==(const Rotation& a, const Rotation& b) { return a.w_ == b.w_ && a.v_ == b.v_; }
  friend std::ostream& operator<<(std::ostream& out, const Rotation& r) { return out << r.quaternion(); }

 private:
  void set_normalized(T w, T x, T y, T z) {
    T l = std::sqrt(w * w + x * x + y * y + z * z);
    if (l == T()) {
      w_ = 1;
      v_ = TV();
      return;
    }
    w_ = w / l;
    v_ = TV(x / l, y / l, z / l);
  }

  T w_;
  TV v_;
};

using Rotation3 = Rotation<Vec3>;

}  // namespace vorn
