// Thin singular value decomposition through LAPACK, and the pseudo-inverse
// solve built on it. Matrices are gmm++ dense matrices of doubles
// (column-major); include <gmm/gmm.h> to make them.
#pragma once

#include <vector>

namespace gmm {
template <typename T> class dense_matrix;
}

namespace plyvex {

// A (m x n) = U (m x k) * diag(s) * Vt (k x n), k = min(m, n), s descending.
// A's contents are destroyed. Throws std::runtime_error for an empty matrix,
// a non-finite entry, or when LAPACK reports a failure (no convergence).
void svd(gmm::dense_matrix<double>& A, gmm::dense_matrix<double>& U, gmm::dense_matrix<double>& Vt,
         std::vector<double>& s);

// x = Vt^T * diag(1/s) * U^T * b, where every s_i below `tol` (absolute)
// counts as zero. Throws std::runtime_error when the sizes do not match.
void pinv_backsubst(const gmm::dense_matrix<double>& U, const gmm::dense_matrix<double>& Vt,
                    const std::vector<double>& s, const std::vector<double>& b, std::vector<double>& x,
                    double tol);

}  // namespace plyvex
