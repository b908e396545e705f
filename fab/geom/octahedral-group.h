// The 48 symmetries of the cube: the 24 rotations that map the lattice axes
// onto themselves and the same rotations combined with a mirror. Elements
// are small values addressed by their index 0 to 47; element 0 is the
// identity. Turning lattice cells through every element is how the voxel
// puzzle finds all orientations of a piece.
#pragma once

#include <array>
#include <cstdint>

#include "vorn/vector.h"

namespace plyvex {

class octahedral_group_t {
 public:
  static constexpr int count = 48;

  // Element g. g outside 0 to 47 fails an internal check (vorn::assertion_error).
  explicit octahedral_group_t(int g);

  // The element's matrix, row by row (entry (i, j) at 3i + j): one entry of
  // +1 or -1 in each row and column, column j the image of axis j.
  const std::array<int, 9>& mat() const;

  // The product this . b: b applied first, then this element.
  octahedral_group_t operator*(octahedral_group_t b) const;
  // The lattice vector turned by the element (no translation).
  vorn::Vector<int, 3> operator*(const vorn::Vector<int, 3>& v) const;

  // True for the 24 elements of determinant -1.
  bool is_reflection() const;

  std::int32_t g;
};

inline bool operator==(octahedral_group_t a, octahedral_group_t b) { return a.g == b.g; }

}  // namespace plyvex
