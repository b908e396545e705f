#include "fab/geom/octahedral-group.h"

#include <array>

#include "vorn/debug.h"

namespace plyvex {

namespace {

// Bit g set exactly when element g is a mirror (determinant -1).
constexpr std::uint64_t reflection_mask = 0x699669966996ull;

using matrix_t = std::array<int, 9>;

// The matrix of element g = 24 sx + 8 ax + 4 sy + 2 ky + sz: x goes to axis
// ax with sign bit sx, y to the lower (ky 0) or higher (ky 1) of the two axes
// left, with sign bit sy, z to the last axis with sign bit sz.
constexpr matrix_t make_matrix(int g) {
  const int sx = g / 24, ax = g / 8 % 3, sy = g / 4 % 2, ky = g / 2 % 2, sz = g % 2;
  int rest[2] = {0, 0}, n = 0;
  for (int a = 0; a < 3; a++)
    if (a != ax) rest[n++] = a;
  const int ay = rest[ky], az = rest[1 - ky];
  matrix_t m{};
  m[3 * ax + 0] = sx ? -1 : 1;
  m[3 * ay + 1] = sy ? -1 : 1;
  m[3 * az + 2] = sz ? -1 : 1;
  return m;
}

constexpr std::array<matrix_t, 48> make_matrices() {
  std::array<matrix_t, 48> all{};
  for (int g = 0; g < 48; g++) all[g] = make_matrix(g);
  return all;
}

constexpr std::array<matrix_t, 48> matrices = make_matrices();

constexpr matrix_t product(const matrix_t& a, const matrix_t& b) {
  matrix_t r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return r;
}

// times[48 a + b] is the index of the element whose matrix is mat(a) mat(b).
constexpr std::array<std::uint8_t, 48 * 48> make_times() {
  std::array<std::uint8_t, 48 * 48> t{};
  for (int a = 0; a < 48; a++)
    for (int b = 0; b < 48; b++) {
      const matrix_t m = product(matrices[a], matrices[b]);
      int found = 255;
      for (int c = 0; c < 48; c++)
        if (matrices[c] == m) found = c;
      t[48 * a + b] = std::uint8_t(found);
    }
  return t;
}

constexpr std::array<std::uint8_t, 48 * 48> times = make_times();

}  // namespace

octahedral_group_t::octahedral_group_t(int g) : g(g) {
  if (unsigned(g) >= unsigned(count))
    vorn::debug::assertion_failed("plyvex::octahedral_group_t::octahedral_group_t(int)", __FILE__, __LINE__,
                                  "0<=g && g < count", nullptr);
}

const std::array<int, 9>& octahedral_group_t::mat() const { return matrices[g]; }

octahedral_group_t octahedral_group_t::operator*(octahedral_group_t b) const {
  return octahedral_group_t(times[48 * g + b.g]);
}

vorn::Vector<int, 3> octahedral_group_t::operator*(const vorn::Vector<int, 3>& v) const {
  const matrix_t& m = matrices[g];
  return vorn::Vector<int, 3>(m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                              m[6] * v[0] + m[7] * v[1] + m[8] * v[2]);
}

bool octahedral_group_t::is_reflection() const { return (reflection_mask >> g) & 1u; }

}  // namespace plyvex
