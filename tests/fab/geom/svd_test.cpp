/*
 * Checks svd(), which splits a dense gmm matrix into u, the singular values s and vt, and
 * pinv_backsubst(), which solves a system from those three with a cut-off on small singular
 * values. Fixed matrices pin known values, seeded random ones check the properties that define the
 * factors, and bad input must throw. The solver tests run svd() first and hand its results on.
 * Where the input is needed afterwards, svd() gets a copy.
 */
#include <gtest/gtest.h>
#include <gmm/gmm.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/geom/svd.h"

using namespace plyvex;
using matrix = gmm::dense_matrix<double>;

namespace {

// Round-off allowance for products of unit-scale entries.
constexpr double eps = 1e-12;

// Reads the list row by row without checking its length, so it must hold at least m * n values.
matrix from_rows(std::size_t m, std::size_t n, std::initializer_list<double> rows) {
  matrix a(m, n);
  auto v = rows.begin();
  for (std::size_t i = 0; i < m; i++)
    for (std::size_t j = 0; j < n; j++) a(i, j) = *v++;
  return a;
}

double max_abs_diff(const matrix& a, const matrix& b) {
  double d = 0;
  for (std::size_t i = 0; i < gmm::mat_nrows(a); i++)
    for (std::size_t j = 0; j < gmm::mat_ncols(a); j++) d = std::max(d, std::abs(a(i, j) - b(i, j)));
  return d;
}

matrix identity(std::size_t k) {
  matrix i(k, k);
  // Sets just the diagonal, since a new dense_matrix starts out filled with zeros.
  for (std::size_t d = 0; d < k; d++) i(d, d) = 1;
  return i;
}

}  // namespace

// Compares the singular values alone, because u and vt are unique only up to sign. The expected
// values are in descending order and non-negative: the entry -2 of the wide case counts as 2.
TEST(Svd, KnownDecompositions) {
  struct Case {
    const char* name;
    matrix a;
    std::vector<double> s;
  };
  const double r5 = std::sqrt(5.0);
  const Case cases[] = {
      {"identity", identity(2), {1, 1}},
      // A^T A = [[25, 20], [20, 25]] has eigenvalues 45 and 5.
      {"2x2", from_rows(2, 2, {3, 0, 4, 5}), {3 * r5, r5}},
      // 7 * u v^T with unit u = (2, 3, 6)/7, v = (1, 0)...: rank one.
      {"rank one 3x2", from_rows(3, 2, {2, 0, 3, 0, 6, 0}), {7, 0}},
      {"diagonal wide", from_rows(2, 3, {0, -2, 0, 0.5, 0, 0}), {2, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    matrix a = c.a, u, vt;
    std::vector<double> s;
    svd(a, u, vt, s);
    // Has to stop the test on a mismatch, or the loop below would index past c.s.
    ASSERT_EQ(s.size(), c.s.size());
    for (std::size_t i = 0; i < s.size(); i++) EXPECT_NEAR(s[i], c.s[i], eps);
  }
}

TEST(Svd, FactorsReproduceRandomMatrices) {
  boost::random::mt19937 rng(5489);
  boost::random::uniform_int_distribution<int> size(1, 7);
  boost::random::uniform_real_distribution<double> entry(-1, 1);
  for (int round = 0; round < 40; round++) {
    // The factors have the thin form: a 5 x 2 matrix gives k = 2, a 5 x 2 u and a 2 x 2 vt.
    const std::size_t m = size(rng), n = size(rng), k = std::min(m, n);
    SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n));
    matrix a(m, n);
    for (std::size_t i = 0; i < m; i++)
      for (std::size_t j = 0; j < n; j++) a(i, j) = entry(rng);
    matrix work = a, u, vt;
    std::vector<double> s;
    svd(work, u, vt, s);
    ASSERT_EQ(gmm::mat_nrows(u), m);
    ASSERT_EQ(gmm::mat_ncols(u), k);
    ASSERT_EQ(gmm::mat_nrows(vt), k);
    ASSERT_EQ(gmm::mat_ncols(vt), n);
    ASSERT_EQ(s.size(), k);
    for (std::size_t i = 0; i < k; i++) {
      EXPECT_GE(s[i], 0);
      if (i) {
        EXPECT_LE(s[i], s[i - 1]);
      }
    }
    // U S Vt = A, and both factors have orthonormal columns / rows.
    matrix us = u;
    // Scaling column j of u by s[j] gives U S without building a diagonal matrix.
    for (std::size_t j = 0; j < k; j++)
      for (std::size_t i = 0; i < m; i++) us(i, j) *= s[j];
    matrix product(m, n), utu(k, k), vvt(k, k);
    gmm::mult(us, vt, product);
    gmm::mult(gmm::transposed(u), u, utu);
    gmm::mult(vt, gmm::transposed(vt), vvt);
    EXPECT_LT(max_abs_diff(product, a), eps);
    EXPECT_LT(max_abs_diff(utu, identity(k)), eps);
    EXPECT_LT(max_abs_diff(vvt, identity(k)), eps);
  }
}

TEST(Svd, RefusesWhatLapackCannotTake) {
  matrix u, vt;
  std::vector<double> s;
  matrix empty(0, 3);
  EXPECT_THROW(svd(empty, u, vt, s), std::runtime_error);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    matrix a = identity(3);
    // A single bad entry off the diagonal is enough for the refusal.
    a(1, 2) = bad;
    EXPECT_THROW(svd(a, u, vt, s), std::runtime_error);
  }
}

TEST(Svd, PseudoInverseCutOff) {
  matrix a = identity(2), u, vt;
  std::vector<double> s, x;
  svd(a, u, vt, s);
  EXPECT_EQ(s, (std::vector<double>{1, 1}));
  const std::vector<double> b = {3, -4};
  pinv_backsubst(u, vt, s, b, x, 0.5);
  EXPECT_NEAR(x[0], 3, eps);
  EXPECT_NEAR(x[1], -4, eps);
  // Both singular values are 1, below the cut-off 2, so both terms are dropped and x is exactly
  // zero.
  pinv_backsubst(u, vt, s, b, x, 2);
  EXPECT_EQ(x, (std::vector<double>{0, 0}));
  pinv_backsubst(u, vt, s, b, x, 1);  // s_i equal to the cut-off still divides
  EXPECT_NEAR(x[0], 3, eps);

  // The singular values are 2 and 1e-12. The cut-off 1e-9 keeps the first, 4 / 2 = 2, and drops
  // the second, which would otherwise give 5 / 1e-12 = 5e12.
  matrix d = from_rows(2, 2, {2, 0, 0, 1e-12});
  svd(d, u, vt, s);
  pinv_backsubst(u, vt, s, {4, 5}, x, 1e-9);
  EXPECT_NEAR(x[0], 2, eps);
  EXPECT_EQ(x[1], 0);
}

// A tall full-rank system: the pseudo-inverse solve is the least-squares
// solution, so the residual is orthogonal to A's columns.
TEST(Svd, PseudoInverseSolvesLeastSquares) {
  boost::random::mt19937 rng(17);
  boost::random::uniform_real_distribution<double> entry(-1, 1);
  for (int round = 0; round < 10; round++) {
    const std::size_t m = 6, n = 3;
    matrix a(m, n);
    std::vector<double> b(m);
    for (std::size_t i = 0; i < m; i++) {
      b[i] = entry(rng);
      for (std::size_t j = 0; j < n; j++) a(i, j) = entry(rng);
    }
    matrix work = a, u, vt;
    std::vector<double> s, x, ax(m), normal(n);
    svd(work, u, vt, s);
    pinv_backsubst(u, vt, s, b, x, 1e-12);
    ASSERT_EQ(x.size(), n);
    gmm::mult(a, x, ax);
    // From here ax holds the residual A x - b, which the transposed product then tests against
    // each column of A.
    for (std::size_t i = 0; i < m; i++) ax[i] -= b[i];
    gmm::mult(gmm::transposed(a), ax, normal);
    for (double v : normal) EXPECT_NEAR(v, 0, 1e-10);
  }
}

TEST(Svd, PseudoInverseChecksSizes) {
  matrix a = identity(3), u, vt;
  std::vector<double> s, x;
  svd(a, u, vt, s);
  // First b is too short for the 3 x 3 factors, then s has two values for three singular vectors.
  EXPECT_THROW(pinv_backsubst(u, vt, s, {1, 2}, x, 0), std::runtime_error);
  EXPECT_THROW(pinv_backsubst(u, vt, {1, 1}, {1, 2, 3}, x, 0), std::runtime_error);
}
