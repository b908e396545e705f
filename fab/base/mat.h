// Fixed-size dense matrices: slice frames, plate axes, changes of basis and
// the matrices of small linear systems.
//
// mat_t<m_, n_, T> holds exactly m_ * n_ elements, row after row (element
// (i, j) at i * n_ + j) and nothing else: a plain value, copied and passed by
// value. Vectors (vorn::Vector) multiply as column vectors. Every sum of
// products starts from zero and adds its terms in increasing index order.
//
// Everything is inline here except the two inverses, mat_t<2>::inv() and
// mat_t<3>::inv(), which libplyvex_base exports.
#pragma once

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <type_traits>

#include "vorn/debug.h"
#include "vorn/vector.h"

namespace plyvex {

template <int m_, int n_ = m_, class T = double>
struct mat_t {
  static_assert(m_ >= 1 && n_ >= 1, "a matrix has at least one row and one column");
  static constexpr int rows = m_;
  static constexpr int cols = n_;

  T a[m_ * n_]{};

  // Every element zero.
  mat_t() = default;

  // Filled from rows of literals: mat_t<2>{{1, 2}, {3, 4}}. Rows or elements
  // left out stay zero; more rows or elements than the matrix holds fail
  // an internal check.
  mat_t(std::initializer_list<std::initializer_list<T>> rows_given) {
    VORN_ASSERT(int(rows_given.size()) <= m_);
    int i = 0;
    for (const auto& row : rows_given) {
      VORN_ASSERT(int(row.size()) <= n_);
      int j = 0;
      for (const T& x : row) (*this)(i, j++) = x;
      i++;
    }
  }

  // Element (i, j): row i, column j, both from 0.
  T& operator()(int i, int j) { return a[i * n_ + j]; }
  const T& operator()(int i, int j) const { return a[i * n_ + j]; }

  // Row i and column j as vectors, read and written.
  vorn::Vector<T, n_> row(int i) const {
    vorn::Vector<T, n_> r;
    for (int j = 0; j < n_; j++) r[j] = (*this)(i, j);
    return r;
  }
  vorn::Vector<T, m_> col(int j) const {
    vorn::Vector<T, m_> c;
    for (int i = 0; i < m_; i++) c[i] = (*this)(i, j);
    return c;
  }
  void set_row(int i, const vorn::Vector<T, n_>& r) {
    for (int j = 0; j < n_; j++) (*this)(i, j) = r[j];
  }
  void set_col(int j, const vorn::Vector<T, m_>& c) {
    for (int i = 0; i < m_; i++) (*this)(i, j) = c[i];
  }

  // The identity (square matrices).
  static mat_t id()
    requires(m_ == n_)
  {
    mat_t r;
    for (int i = 0; i < m_; i++) r(i, i) = T(1);
    return r;
  }

  // The n_ x m_ matrix with element (j, i) equal to element (i, j).
  mat_t<n_, m_, T> transpose() const {
    mat_t<n_, m_, T> r;
    for (int i = 0; i < m_; i++)
      for (int j = 0; j < n_; j++) r(j, i) = (*this)(i, j);
    return r;
  }

  // The 2 x n_ matrix of the first two rows.
  mat_t<2, n_, T> xy() const
    requires(m_ >= 2)
  {
    mat_t<2, n_, T> r;
    for (int j = 0; j < n_; j++) {
      r(0, j) = (*this)(0, j);
      r(1, j) = (*this)(1, j);
    }
    return r;
  }

  // The Frobenius norm; squares added in storage order.
  T norm() const {
    T s = T();
    for (int k = 0; k < m_ * n_; k++) s += a[k] * a[k];
    return std::sqrt(s);
  }

  // The inverse, for mat_t<2, 2, double> and mat_t<3, 3, double> only (built
  // into libplyvex_base). A determinant equal to zero (either sign) fails
  // an internal check (vorn::assertion_error); any other determinant is
  // inverted, however small, so the result may hold inf or nan elements.
  mat_t inv() const
    requires(m_ == n_ && (m_ == 2 || m_ == 3) && std::is_same_v<T, double>);

  friend mat_t operator-(const mat_t& x, const mat_t& y) {
    mat_t r;
    for (int k = 0; k < m_ * n_; k++) r.a[k] = x.a[k] - y.a[k];
    return r;
  }

  // Element by element (so -0 equals 0, and a nan element never compares equal).
  friend bool operator==(const mat_t& x, const mat_t& y) {
    for (int k = 0; k < m_ * n_; k++)
      if (!(x.a[k] == y.a[k])) return false;
    return true;
  }
};

template <>
mat_t<2, 2, double> mat_t<2, 2, double>::inv() const;
template <>
mat_t<3, 3, double> mat_t<3, 3, double>::inv() const;

// A (m x k) times B (k x n).
template <int m, int k, int n, class T>
mat_t<m, n, T> operator*(const mat_t<m, k, T>& x, const mat_t<k, n, T>& y) {
  mat_t<m, n, T> r;
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) {
      T s = T();
      for (int l = 0; l < k; l++) s += x(i, l) * y(l, j);
      r(i, j) = s;
    }
  return r;
}

// M (m x n) times the column vector v (n components).
template <int m, int n, class T>
vorn::Vector<T, m> operator*(const mat_t<m, n, T>& x, const vorn::Vector<T, n>& v) {
  vorn::Vector<T, m> r;
  for (int i = 0; i < m; i++) {
    T s = T();
    for (int j = 0; j < n; j++) s += x(i, j) * v[j];
    r[i] = s;
  }
  return r;
}

// "[[a,b],[c,d]]": no spaces, elements in the stream's number format.
template <int m, int n, class T>
std::ostream& operator<<(std::ostream& out, const mat_t<m, n, T>& x) {
  out << '[';
  for (int i = 0; i < m; i++) {
    if (i) out << ',';
    out << '[';
    for (int j = 0; j < n; j++) {
      if (j) out << ',';
      out << x(i, j);
    }
    out << ']';
  }
  return out << ']';
}

}  // namespace plyvex
