/*
 * Checks the small fixed-size matrices: storage order, inverses, products, norm and text form.
 * Inverses are compared exactly where the arithmetic has no rounding, and elsewhere by the norm of
 * what is left after subtracting the identity. A determinant of exactly zero must raise an
 * assertion, whose text is examined, while a tiny or nan one goes through and yields inf or nan
 * elements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "fab/base/mat.h"
#include "fab/base/random.h"

using plyvex::mat_t;
using vorn::Vec2;
using vorn::Vec3;

namespace {

// Compares element by element so that a failure names its position. A zero matches a negative zero
// here, and a nan matches nothing.
template <int m, int n>
void expect_mat_eq(const mat_t<m, n>& got, const mat_t<m, n>& want) {
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) EXPECT_EQ(got(i, j), want(i, j)) << "element (" << i << "," << j << ")";
}

template <int m, int n>
mat_t<m, n> random_mat(plyvex::rng_t& gen) {
  mat_t<m, n> r;
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) r(i, j) = plyvex::random_real(gen, -10, 10);
  return r;
}

// An empty result means that no assertion was raised. Exceptions of other types pass through and
// fail the test.
template <class F>
std::string assertion_text(F f) {
  try {
    f();
  } catch (const vorn::assertion_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Mat, DefaultIsZeroAndStorageIsRowMajor) {
  mat_t<3, 2> m;
  EXPECT_EQ(sizeof(m), 6 * sizeof(double));
  for (int k = 0; k < 6; k++) EXPECT_EQ(m.a[k], 0);
  // Element (i, j) is stored at i * columns + j, so (2, 1) of a matrix with two columns is a[5].
  m(2, 1) = 7;
  m(1, 0) = 5;
  EXPECT_EQ(m.a[2 * 2 + 1], 7);
  EXPECT_EQ(m.a[1 * 2 + 0], 5);
  mat_t<2, 3> f{{1, 2, 3}, {4, 5, 6}};
  EXPECT_EQ(f(1, 2), 6);
  EXPECT_EQ(f.row(1), Vec3(4, 5, 6));
  EXPECT_EQ(f.col(2), Vec2(3, 6));
}

TEST(Mat, Inverse2x2Examples) {
  mat_t<2> m{{1, 2}, {3, 4}};
  // The determinant is 4 - 6 = -2, so the elements are 4, -2, -3 and 1, each divided by -2.
  expect_mat_eq(m.inv(), mat_t<2>{{-2, 1}, {1.5, -0.5}});

  mat_t<2> id_inv = mat_t<2>::id().inv();
  EXPECT_EQ(id_inv, mat_t<2>::id());
  // The minus signs apply to the products: the zeros come out negative.
  EXPECT_TRUE(std::signbit(id_inv(0, 1)));
  EXPECT_TRUE(std::signbit(id_inv(1, 0)));
}

TEST(Mat, Inverse3x3Examples) {
  expect_mat_eq(mat_t<3>::id().inv(), mat_t<3>::id());
  mat_t<3> m{{1, 2, 0}, {0, 1, 0}, {0, 0, 2}};
  mat_t<3> want{{1, -2, 0}, {0, 1, 0}, {0, 0, 0.5}};
  EXPECT_EQ(m.inv(), want);

  const double s3 = std::sqrt(3.0), s6 = std::sqrt(6.0);
  mat_t<3> lattice{{1, 0.5, 0.5}, {0, s3 / 2, s3 / 6}, {0, 0, s6 / 3}};
  EXPECT_LT((lattice.inv() * lattice - mat_t<3>::id()).norm(), 1e-10);
}

// Seeded random matrices: the inverse times the matrix is the identity on
// both sides, and inverting twice gives the matrix back.
TEST(Mat, InverseRoundTripOnRandomMatrices) {
  plyvex::rng_t gen(17);
  int checked = 0;
  for (int round = 0; round < 200; round++) {
    mat_t<2> a = random_mat<2, 2>(gen);
    mat_t<3> b = random_mat<3, 3>(gen);
    // Nearly singular matrices are skipped, since their rounding errors would exceed the fixed
    // bounds below.
    double d2 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    if (std::abs(d2) > 0.1) {
      EXPECT_LT((a.inv() * a - mat_t<2>::id()).norm(), 1e-9);
      EXPECT_LT((a * a.inv() - mat_t<2>::id()).norm(), 1e-9);
      EXPECT_LT((a.inv().inv() - a).norm(), 1e-9 * a.norm());
      checked++;
    }
    mat_t<3> bi = b.inv();
    // The product of the norms measures how much the inversion can magnify rounding. The bound
    // grows with it, up to 1e-8 at the limit of 1e4.
    double cond = b.norm() * bi.norm();
    if (cond < 1e4) {
      EXPECT_LT((bi * b - mat_t<3>::id()).norm(), 1e-12 * cond);
      EXPECT_LT((b * bi - mat_t<3>::id()).norm(), 1e-12 * cond);
      checked++;
    }
  }
  // Up to 400 checks are possible. This keeps the two filters from quietly skipping most of them.
  EXPECT_GT(checked, 300);
}

TEST(Mat, ZeroDeterminantFailsTheCheck) {
  struct Case {
    const char* name;
    std::string text;
    const char* function;
    const char* condition;
  };
  mat_t<2> singular2{{2, 4}, {1, 2}};
  mat_t<3> singular3{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  // The determinant is -0.0 * 1 - 0 * 0 = -0, which compares equal to zero and so must fail like a
  // plain zero.
  mat_t<2> negative_zero{{-0.0, 0}, {0, 1}};  // d = -0
  // The inversions run while this table is built, and the loop only reads the caught texts. The
  // function names are in the form Clang gives them, including the template arguments.
  Case cases[] = {
      {"2x2 rows (2,4),(1,2)", assertion_text([&] { singular2.inv(); }),
       "mat_t<2> plyvex::mat_t<2, 2, double>::inv() const [m_ = 2, n_ = 2, T = double]", "'d'"},
      {"2x2 negative zero determinant", assertion_text([&] { negative_zero.inv(); }),
       "mat_t<2> plyvex::mat_t<2, 2, double>::inv() const [m_ = 2, n_ = 2, T = double]", "'d'"},
      {"3x3 rows 1..9", assertion_text([&] { singular3.inv(); }),
       "mat_t<3> plyvex::mat_t<3, 3, double>::inv() const [m_ = 3, n_ = 3, T = double]", "'determinant'"},
      {"3x3 zero matrix", assertion_text([&] { mat_t<3>().inv(); }),
       "mat_t<3> plyvex::mat_t<3, 3, double>::inv() const [m_ = 3, n_ = 3, T = double]", "'determinant'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty()) << "no assertion_error raised";
    EXPECT_NE(c.text.find(c.function), std::string::npos) << c.text;
    EXPECT_NE(c.text.find(c.condition), std::string::npos) << c.text;
    EXPECT_NE(c.text.find("fab/base/mat"), std::string::npos) << c.text;
  }
}

TEST(Mat, TinyDeterminantIsStillInverted) {
  // The reciprocal of 1e-310 is beyond the range of double and becomes infinity. The diagonal
  // stays infinite after multiplying by 1e-155.
  mat_t<2> m{{1e-155, 0}, {0, 1e-155}};  // d = 1e-310, not zero
  mat_t<2> r = m.inv();
  EXPECT_TRUE(std::isinf(r(0, 0)) && r(0, 0) > 0);
  EXPECT_TRUE(std::isinf(r(1, 1)) && r(1, 1) > 0);
  EXPECT_TRUE(std::isnan(r(0, 1)));  // 0 times infinity
  EXPECT_TRUE(std::isnan(r(1, 0)));

  mat_t<3> n = mat_t<3>::id();
  n(1, 1) = NAN;  // a nan determinant is not zero: no report, all nan
  mat_t<3> ni = n.inv();
  for (int k = 0; k < 9; k++) EXPECT_TRUE(std::isnan(ni.a[k])) << k;
}

TEST(Mat, ProductsShapesAndNorm) {
  mat_t<3, 2> axes{{1, 2}, {3, 4}, {5, 6}};
  mat_t<2, 3> t = axes.transpose();
  EXPECT_EQ(t, (mat_t<2, 3>{{1, 3, 5}, {2, 4, 6}}));
  EXPECT_EQ(axes * Vec2(1, -1), Vec3(-1, -1, -1));
  // (A B)^T = B^T A^T, and the matrix-vector product agrees with the
  // matrix-matrix one on a one-column matrix.
  mat_t<2, 2> b{{2, -1}, {0.5, 3}};
  // Exact equality works because these small whole numbers and halves multiply and add without
  // rounding.
  EXPECT_EQ((axes * b).transpose(), b.transpose() * t);
  mat_t<2, 1> v{{1.5}, {-2}};
  mat_t<3, 1> av = axes * v;
  EXPECT_EQ(axes * Vec2(1.5, -2), Vec3(av(0, 0), av(1, 0), av(2, 0)));

  EXPECT_DOUBLE_EQ(mat_t<3>::id().norm(), std::sqrt(3.0));
  mat_t<3> m{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(m.xy(), (mat_t<2, 3>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(m - m, mat_t<3>());
}

TEST(Mat, TextForm) {
  std::ostringstream s;
  s << mat_t<3, 2>{{1, 2}, {3, 4}, {5, 6}};
  EXPECT_EQ(s.str(), "[[1,2],[3,4],[5,6]]");

  // The first stream writes six significant digits by default. The second shows that the matrix
  // output keeps the precision set on the stream.
  mat_t<2> third{{1.0 / 3, -2.5}, {1e-7, 1234567}};
  std::ostringstream d;
  d << third;
  EXPECT_EQ(d.str(), "[[0.333333,-2.5],[1e-07,1.23457e+06]]");
  std::ostringstream p;
  p.precision(3);
  p << third;
  EXPECT_EQ(p.str(), "[[0.333,-2.5],[1e-07,1.23e+06]]");
}
