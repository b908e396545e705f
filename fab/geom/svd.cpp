/*
 * Factors a dense matrix with LAPACK and solves linear systems from the factors. The caller runs
 * svd once, then passes its U, Vt and s to pinv_backsubst for each right-hand side b. Nothing is
 * kept between calls, so the three outputs must stay together and unchanged.
 */
#include "fab/geom/svd.h"

#include <gmm/gmm.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "vorn/format.h"

// LAPACK's SVD (Fortran calling convention; the two trailing arguments are
// the hidden lengths of the character arguments).
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda,
                        double* s, double* u, const int* ldu, double* vt, const int* ldvt, double* work,
                        const int* lwork, int* info, std::size_t jobu_len, std::size_t jobvt_len);

namespace plyvex {

namespace {

// LAPACK takes int sizes; the work area is 5 * max(m, n).
constexpr std::size_t max_dimension = INT_MAX / 5;

}  // namespace

void svd(gmm::dense_matrix<double>& A, gmm::dense_matrix<double>& U, gmm::dense_matrix<double>& Vt,
         std::vector<double>& s) {
  const std::size_t rows = gmm::mat_nrows(A), cols = gmm::mat_ncols(A);
  // LAPACK ends the process on an argument it refuses, so refuse first.
  if (rows == 0 || cols == 0)
    throw geometry_error(vorn::format_helper("svd: the matrix is empty (%zu x %zu)", rows, cols));
  if (rows > max_dimension || cols > max_dimension)
    throw geometry_error(vorn::format_helper("svd: the matrix is too large (%zu x %zu)", rows, cols));
  // The last check before the outputs are resized: a refused matrix leaves U, Vt and s as they
  // were.
  if (!std::all_of(A.begin(), A.end(), [](double v) { return std::isfinite(v); }))
    throw geometry_error("svd: the matrix has a non-finite entry");

  const int m = static_cast<int>(rows), n = static_cast<int>(cols), k = std::min(m, n);
  s.assign(k, 0.0);
  gmm::resize(U, rows, k);
  gmm::resize(Vt, k, cols);
  // dgesvd needs at least max(3k + max(m, n), 5k) doubles; for 3 x 2 that is 10, and this gives
  // 15.
  const int lwork = 5 * std::max(m, n);
  std::vector<double> work(lwork, 0.0);
  int info = 0;
  const char job = 'S';
  // Both sides are column-major, so nothing is transposed; the leading dimensions are the row
  // counts m, m and k.
  dgesvd_(&job, &job, &m, &n, &A(0, 0), &m, s.data(), &U(0, 0), &m, &Vt(0, 0), &k, work.data(), &lwork, &info, 1,
          1);
  if (info != 0)
    throw geometry_error(vorn::format_helper(
        info > 0 ? "svd: LAPACK dgesvd did not converge (%d superdiagonals left)"
             : "svd: LAPACK dgesvd refused argument %d",
        info > 0 ? info : -info));
}

// Applies the factors to b from right to left, so the pseudo-inverse itself is never formed; x is
// the least-squares solution of smallest norm.
void pinv_backsubst(const gmm::dense_matrix<double>& U, const gmm::dense_matrix<double>& Vt,
                    const std::vector<double>& s, const std::vector<double>& b, std::vector<double>& x,
                    double tol) {
  const std::size_t k = gmm::mat_ncols(U);
  if (gmm::mat_nrows(U) != b.size() || s.size() != k || gmm::mat_nrows(Vt) != k)
    throw std::runtime_error(vorn::format_helper(
        "pinv_backsubst: sizes do not match (U %zu x %zu, s %zu, Vt %zu x %zu, b %zu)", gmm::mat_nrows(U), k,
        s.size(), gmm::mat_nrows(Vt), gmm::mat_ncols(Vt), b.size()));
  // x is resized before b is read, so the two should be separate vectors.
  x.resize(gmm::mat_ncols(Vt));
  std::vector<double> t(k);
  gmm::mult(gmm::transposed(U), b, t);
  // With s = (4, 1e-9), tol = 1e-6 and t = (8, 3), t becomes (2, 0) instead of blowing up to 3e9.
  // The test is strict, so tol must be positive for a zero s_i to be dropped.
  for (std::size_t i = 0; i < k; i++) t[i] = s[i] < tol ? 0.0 : t[i] / s[i];
  gmm::mult(gmm::transposed(Vt), t, x);
}

}  // namespace plyvex
