#include "fab/base/mat.h"

namespace plyvex {

namespace {

// The function texts the reports name, as the compiler spells the two
// inverses; kept fixed so reports read the same from every compiler.
constexpr const char* inv2_function =
    "mat_t<2> plyvex::mat_t<2, 2, double>::inv() const [m_ = 2, n_ = 2, T = double]";
constexpr const char* inv3_function =
    "mat_t<3> plyvex::mat_t<3, 3, double>::inv() const [m_ = 3, n_ = 3, T = double]";
constexpr const char* source_file = "fab/base/mat";

}  // namespace

template <>
mat_t<2, 2, double> mat_t<2, 2, double>::inv() const {
  const mat_t& m = *this;
  double d = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
  // No tolerance: only an exact zero cannot be inverted.
  if (d == 0) vorn::debug::assertion_failed(inv2_function, source_file, __LINE__, "d", nullptr);
  double r = 1 / d;
  mat_t out;
  out(0, 0) = m(1, 1) * r;
  out(0, 1) = -(m(0, 1) * r);
  out(1, 0) = -(m(1, 0) * r);
  out(1, 1) = m(0, 0) * r;
  return out;
}

template <>
mat_t<3, 3, double> mat_t<3, 3, double>::inv() const {
  const mat_t& m = *this;
  // Cofactors of the first row: they give the determinant and the first
  // column of the result.
  double c0 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
  double c1 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
  double c2 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
  double determinant = (m(0, 0) * c0 + m(0, 1) * c1) + m(0, 2) * c2;
  if (determinant == 0)
    vorn::debug::assertion_failed(inv3_function, source_file, __LINE__, "determinant", nullptr);
  double r = 1 / determinant;
  mat_t out;
  out(0, 0) = c0 * r;
  out(0, 1) = (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * r;
  out(0, 2) = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * r;
  out(1, 0) = c1 * r;
  out(1, 1) = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * r;
  out(1, 2) = (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * r;
  out(2, 0) = c2 * r;
  out(2, 1) = (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * r;
  out(2, 2) = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * r;
  return out;
}

}  // namespace plyvex
