/*
 * Checks a group of 48 indexed elements, each with a 3 by 3 integer matrix, a product and an
 * action on vectors. The general tests compare these with matrix arithmetic done separately here,
 * so the group is not used to prove itself. Fixed indices are pinned as well, because a different
 * numbering of the same elements would still pass the general tests.
 */
#include "fab/geom/octahedral-group.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "vorn/debug.h"

namespace plyvex {
namespace {

using Vec3i = vorn::Vector<int, 3>;
using matrix_t = std::array<int, 9>;

matrix_t multiply(const matrix_t& a, const matrix_t& b) {
  // The empty braces zero the array, which the += below relies on.
  matrix_t r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return r;
}

int determinant(const matrix_t& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

TEST(OctahedralGroup, FortyEightDistinctSignedPermutations) {
  std::set<matrix_t> seen;
  int reflections = 0;
  for (int g = 0; g < octahedral_group_t::count; g++) {
    const matrix_t& m = octahedral_group_t(g).mat();
    for (int i = 0; i < 3; i++) {
      // Integer squares that sum to 1 leave exactly one entry of 1 or -1 in the row and in the
      // column, so the matrix is a signed permutation.
      int row = 0, col = 0;
      for (int j = 0; j < 3; j++) {
        row += m[3 * i + j] * m[3 * i + j];
        col += m[3 * j + i] * m[3 * j + i];
      }
      EXPECT_EQ(row, 1) << "element " << g;
      EXPECT_EQ(col, 1) << "element " << g;
    }
    seen.insert(m);
    EXPECT_EQ(octahedral_group_t(g).is_reflection(), determinant(m) == -1) << "element " << g;
    reflections += octahedral_group_t(g).is_reflection();
  }
  EXPECT_EQ(seen.size(), 48u);
  EXPECT_EQ(reflections, 24);
}

TEST(OctahedralGroup, ProductIsClosedAndActsAsComposition) {
  const Vec3i probes[] = {Vec3i(1, 2, 3), Vec3i(-4, 0, 7)};
  for (int a = 0; a < 48; a++)
    for (int b = 0; b < 48; b++) {
      const octahedral_group_t ea(a), eb(b), ab = ea * eb;
      ASSERT_TRUE(ab.g >= 0 && ab.g < 48);
      EXPECT_EQ(ab.mat(), multiply(ea.mat(), eb.mat())) << a << " * " << b;
      // The right factor acts first, as with matrices applied to column vectors.
      for (const Vec3i& v : probes) EXPECT_EQ(ab * v, ea * (eb * v));
    }
}

TEST(OctahedralGroup, NamedElements) {
  const octahedral_group_t id(0), e3(3), inversion(29);
  for (int b = 0; b < 48; b++) {
    EXPECT_EQ((id * octahedral_group_t(b)).g, b);
    EXPECT_EQ((octahedral_group_t(b) * id).g, b);
  }
  EXPECT_EQ((inversion * inversion).g, 0);
  EXPECT_EQ(inversion * Vec3i(1, -2, 3), Vec3i(-1, 2, -3));
  EXPECT_EQ(e3 * Vec3i(0, 1, 0), Vec3i(0, 0, 1));
  EXPECT_EQ(e3 * (e3 * Vec3i(0, 1, 0)), Vec3i(0, -1, 0));
  EXPECT_EQ((e3 * e3).g, 5);
  // The two orders give 16 and 10, so swapped operands would be noticed.
  EXPECT_EQ((octahedral_group_t(2) * octahedral_group_t(8)).g, 16);
  EXPECT_EQ((octahedral_group_t(8) * octahedral_group_t(2)).g, 10);
  // Rows are stored one after another: this matrix sends (x, y, z) to (-z, x, y), and a transposed
  // layout would fail.
  EXPECT_EQ(octahedral_group_t(11).mat(), (matrix_t{0, 0, -1, 1, 0, 0, 0, 1, 0}));
  // Element 47 maps x to -z, y to -y and z to -x.
  EXPECT_EQ(octahedral_group_t(47) * Vec3i(1, 0, 0), Vec3i(0, 0, -1));
  EXPECT_EQ(octahedral_group_t(47) * Vec3i(0, 1, 0), Vec3i(0, -1, 0));
  EXPECT_FALSE(id.is_reflection());
  EXPECT_FALSE(e3.is_reflection());
  EXPECT_TRUE(octahedral_group_t(1).is_reflection());
  EXPECT_TRUE(inversion.is_reflection());
}

TEST(OctahedralGroup, IndexOutsideTheGroupIsRefused) {
  for (int g : {-1, 48}) {
    SCOPED_TRACE(g);
    // The braces matter: with parentheses this statement would declare a variable named g instead
    // of converting the index.
    EXPECT_THROW(octahedral_group_t{g}, vorn::assertion_error);
  }
}

}  // namespace
}  // namespace plyvex
