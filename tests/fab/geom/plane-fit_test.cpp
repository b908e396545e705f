/*
 * Tests two pieces of plane geometry: fitting a plane to triangles, and finding the point where
 * several planes meet. Each triangle becomes an accumulator of area, position integrals and
 * area-weighted normal; accumulators are added together, and only the total is turned into a plane
 * by fit. The tests follow that path from exact integrals, through sums, to fitted planes and
 * refused input. Intersection is tested on its own, first with planes worked by hand and then with
 * random ones that share a known point. Random input uses fixed seeds, so a failure can be
 * repeated.
 */
#include "fab/geom/plane-fit.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace plyvex {
namespace {

using vorn::Vec3;
using T3 = triangle_t<3>;

// Rotation about an axis through the origin (Rodrigues).
Vec3 rotate(const Vec3& v, const Vec3& axis, double angle) {
  // The formula holds only for a unit axis, so callers may pass an axis of any length except zero.
  Vec3 k = axis.normalized();
  return v * std::cos(angle) + vorn::cross(k, v) * std::sin(angle) + k * (vorn::dot(k, v) * (1 - std::cos(angle)));
}

TEST(PlaneFit, SecondMomentsOfTheUnitTriangleAreExact) {
  plane_fit_t f(T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)));
  EXPECT_DOUBLE_EQ(f.area, 0.5);
  // The integral of position is area times centroid: 0.5 * 1/3 = 1/6 in x and in y.
  EXPECT_NEAR(vorn::distance(f.sum_x, Vec3(1.0 / 6, 1.0 / 6, 0)), 0.0, 1e-16);
  // At each x the triangle is 1 - x high, so the integral is 1/3 - 1/4 = 1/12. The nine entries
  // form a 3 by 3 matrix: 1 and 3 are the equal xy terms, 4 is yy and 8 is zz.
  EXPECT_NEAR(f.sum_xx[0], 1.0 / 12, 1e-16);  // integral of x^2
  EXPECT_NEAR(f.sum_xx[1], 1.0 / 24, 1e-16);  // integral of x y
  EXPECT_NEAR(f.sum_xx[3], 1.0 / 24, 1e-16);
  EXPECT_NEAR(f.sum_xx[4], 1.0 / 12, 1e-16);
  EXPECT_EQ(f.sum_xx[8], 0.0);
  // The normal is weighted by area: the unit vector (0, 0, 1) times 0.5.
  EXPECT_EQ(f.sum_n, Vec3(0, 0, 0.5));
}

// The moments of a triangle equal the sum over its four midpoint children.
TEST(PlaneFit, MomentsAddOverASubdivision) {
  T3 t(Vec3(0.3, -1, 2), Vec3(2, 0.5, 1), Vec3(-1, 1.5, 0.2));
  Vec3 a = (t.p0 + t.p1) / 2.0, b = (t.p1 + t.p2) / 2.0, c = (t.p2 + t.p0) / 2.0;
  plane_fit_t whole(t);
  // All four children keep the winding of the parent and have a quarter of its area. A child
  // listed the other way round would subtract from sum_n while the area still added up.
  plane_fit_t parts = plane_fit_t(T3(t.p0, a, c)) + plane_fit_t(T3(a, t.p1, b)) + plane_fit_t(T3(c, b, t.p2));
  parts += plane_fit_t(T3(a, b, c));
  EXPECT_NEAR(parts.area, whole.area, 1e-12);
  EXPECT_NEAR(vorn::distance(parts.sum_x, whole.sum_x), 0.0, 1e-12);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(parts.sum_xx[i], whole.sum_xx[i], 1e-12) << i;
  EXPECT_NEAR(vorn::distance(parts.sum_n, whole.sum_n), 0.0, 1e-12);
}

TEST(PlaneFit, OneTriangleGivesItsOwnPlane) {
  struct Case {
    const char* name;
    T3 t;
  } cases[] = {
      {"xy, counter-clockwise", T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0))},
      {"xy, clockwise", T3(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0))},
      {"tilted", T3(Vec3(1, 2, 3), Vec3(4, -1, 2), Vec3(0, 0, 7))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double ratio = 0;
    plane_t pl = plane_fit_t(c.t).fit(&ratio);
    // The side the normal points to follows the vertex order, so the clockwise case must give (0,
    // 0, -1). Second moments alone cannot tell the two sides apart.
    Vec3 want = vorn::cross(c.t.p1 - c.t.p0, c.t.p2 - c.t.p0).normalized();
    EXPECT_NEAR(vorn::distance(pl.n, want), 0.0, 1e-9);
    EXPECT_NEAR(vorn::distance(pl.p, (c.t.p0 + c.t.p1 + c.t.p2) / 3.0), 0.0, 1e-12);
    // A single triangle has no thickness beyond rounding, so its ratio is huge.
    EXPECT_GT(ratio, 1e8);
  }
}

// A noisy height field, fitted whole and as the sum of per-triangle
// accumulators in another order; a rotated and moved copy fits the rotated plane.
TEST(PlaneFit, NoisySurfaceFitsItsPlane) {
  boost::random::mt19937 gen(42);
  boost::random::normal_distribution<double> noise(0, 0.01);
  const int n = 12;
  auto height = [](double x, double y) { return 0.3 * x - 0.2 * y + 1; };
  // There are 13 by 13 points for 12 by 12 cells, each cut into two triangles, which makes 288.
  std::vector<std::vector<Vec3>> grid(n + 1, std::vector<Vec3>(n + 1));
  for (int i = 0; i <= n; i++)
    for (int j = 0; j <= n; j++) grid[i][j] = Vec3(i, j, height(i, j) + noise(gen));
  std::vector<T3> tris;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      // Both halves of a cell run counter-clockwise seen from above, so their normals add up
      // instead of cancelling.
      tris.emplace_back(grid[i][j], grid[i + 1][j], grid[i + 1][j + 1]);
      tris.emplace_back(grid[i][j], grid[i + 1][j + 1], grid[i][j + 1]);
    }
  plane_fit_t forward, backward;
  for (const T3& t : tris) forward += plane_fit_t(t);
  // Adding in reverse changes only the rounding, which is why the two fits are compared within
  // 1e-9 and not exactly.
  for (auto it = tris.rbegin(); it != tris.rend(); ++it) backward = backward + plane_fit_t(*it);
  double ratio = 0;
  plane_t pl = forward.fit(&ratio);
  // z = 0.3x - 0.2y + 1 rewritten as -0.3x + 0.2y + z = 1 gives this upward normal.
  Vec3 want = Vec3(-0.3, 0.2, 1).normalized();
  EXPECT_LT(vorn::distance(pl.n, want), 0.01);
  EXPECT_NEAR(pl.p.z, height(pl.p.x, pl.p.y), 0.01);
  EXPECT_GT(ratio, 100);
  plane_t back = backward.fit(nullptr);
  EXPECT_NEAR(vorn::distance(back.n, pl.n), 0.0, 1e-9);
  EXPECT_NEAR(vorn::distance(back.p, pl.p), 0.0, 1e-9);

  const Vec3 axis(1, 2, -0.5), shift(5, -3, 2);
  const double angle = 1.1;
  plane_fit_t moved;
  for (const T3& t : tris)
    moved += plane_fit_t(T3(rotate(t.p0, axis, angle) + shift, rotate(t.p1, axis, angle) + shift,
                            rotate(t.p2, axis, angle) + shift));
  plane_t mp = moved.fit(nullptr);
  // A normal is a direction, so it turns but does not shift; the point on the next line does both.
  EXPECT_NEAR(vorn::distance(mp.n, rotate(pl.n, axis, angle)), 0.0, 1e-7);
  EXPECT_NEAR(vorn::distance(mp.p, rotate(pl.p, axis, angle) + shift), 0.0, 1e-9);
}

TEST(PlaneFit, PointsOnALineAreNotFlat) {
  // A long thin strip: two spreads near zero, so the ratio is small.
  plane_fit_t f(T3(Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 1e-3, 0)));
  // Each triangle has an area of about 0.005, so the fit is not refused for lack of area. One
  // strip is thin in y and the other in z, so neither direction stands out as the normal.
  f += plane_fit_t(T3(Vec3(0, 0, 0), Vec3(-10, 0, 1e-3), Vec3(-10, 0, 0)));
  double ratio = 0;
  f.fit(&ratio);
  EXPECT_LT(ratio, 100);
}

TEST(PlaneFit, NoAreaIsRefused) {
  EXPECT_THROW(plane_fit_t().fit(nullptr), std::runtime_error);
  // The three points lie on one line, so the cross product and the area are zero.
  EXPECT_THROW(plane_fit_t(T3(Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2))).fit(nullptr), std::runtime_error);
  plane_fit_t bad(T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)));
  // The area is still 0.5, so the refusal has to come from the second moments themselves.
  bad.sum_xx[4] = NAN;
  EXPECT_THROW(bad.fit(nullptr), std::runtime_error);
}

TEST(IntersectPlanes, CoordinatePlanesMeetInTheirPoint) {
  std::vector<plane_t> planes = {plane_t(Vec3(1, 0, 0), Vec3(1, 0, 0)), plane_t(Vec3(0, 2, 0), Vec3(0, 1, 0)),
                                 plane_t(Vec3(0, 0, 3), Vec3(0, 0, 1))};
  double det = 0;
  Vec3 x = intersect_planes(planes, 1e-9, &det);
  EXPECT_NEAR(vorn::distance(x, Vec3(1, 2, 3)), 0.0, 1e-12);
  // The three unit normals are perpendicular, so the singular values are 1, 1 and 1, and so is
  // their product.
  EXPECT_NEAR(det, 1.0, 1e-12);
  EXPECT_NEAR(vorn::distance(intersect_planes(planes, 1e-9, nullptr), Vec3(1, 2, 3)), 0.0, 1e-12);
}

TEST(IntersectPlanes, FreeDirectionsStayAtTheMeanPoint) {
  // x = 0 and y = 0 leave z free: the point nearest the mean of the points.
  std::vector<plane_t> two = {plane_t(Vec3(0, 5, 4), Vec3(2, 0, 0)), plane_t(Vec3(7, 0, -2), Vec3(0, 1, 0))};
  double det = 0;
  // The mean of the two points is (3.5, 2.5, 1). The planes fix x and y at 0, and z keeps the 1 of
  // the mean.
  EXPECT_NEAR(vorn::distance(intersect_planes(two, 1e-9, &det), Vec3(0, 0, 1)), 0.0, 1e-12);
  // The normals have lengths 2 and 1, giving 2 * 1 = 2. The free z direction is left out of the
  // product, which would otherwise be 0.
  EXPECT_NEAR(det, 2.0, 1e-12);
  // Two parallel planes z = 0 and z = 2: halfway between, at the mean.
  std::vector<plane_t> parallel = {plane_t(Vec3(1, 1, 0), Vec3(0, 0, 1)), plane_t(Vec3(3, 1, 2), Vec3(0, 0, 1))};
  EXPECT_NEAR(vorn::distance(intersect_planes(parallel, 1e-9, nullptr), Vec3(2, 1, 1)), 0.0, 1e-12);
  // A singular value below the threshold is dropped: the planes' offsets are ignored.
  std::vector<plane_t> faint = {plane_t(Vec3(0, 0, 1), Vec3(0, 0, 1e-6)), plane_t(Vec3(0, 0, 3), Vec3(0, 0, 1e-6))};
  // Two equal normals of length 1e-6 give a singular value of about 1.4e-6, far below 1e-3. With
  // nothing left to solve, the mean of z = 1 and z = 3 is the answer.
  EXPECT_NEAR(vorn::distance(intersect_planes(faint, 1e-3, nullptr), Vec3(0, 0, 2)), 0.0, 1e-12);
  // Without planes there is no mean point to fall back on.
  EXPECT_THROW(intersect_planes({}, 1e-9, nullptr), std::invalid_argument);
}

TEST(IntersectPlanes, RecoversACommonPointOfRandomPlanes) {
  boost::random::mt19937 gen(8);
  boost::random::uniform_real_distribution<double> u(-2, 2);
  for (int round = 0; round < 30; round++) {
    Vec3 x0(u(gen), u(gen), u(gen));
    std::vector<plane_t> planes;
    // The count runs from 3 to 6, so most rounds have more planes than unknowns, but all still
    // agree on one point.
    for (int k = 0; k < 3 + round % 4; k++) {
      Vec3 n(u(gen), u(gen), u(gen));
      // The cross product is perpendicular to n, so moving by it stays in the plane through x0.
      // Without the move every plane would be given at x0 itself, and the mean point alone would
      // pass the test.
      Vec3 along = vorn::cross(n, Vec3(u(gen), u(gen), u(gen)));
      planes.emplace_back(x0 + along, n);
    }
    EXPECT_NEAR(vorn::distance(intersect_planes(planes, 1e-9, nullptr), x0), 0.0, 1e-8) << round;
  }
}

}  // namespace
}  // namespace plyvex
