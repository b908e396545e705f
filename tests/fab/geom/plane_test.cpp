/*
 * Pins down the plane helpers in two ways: small cases with answers worked out by hand, and random
 * inputs checked against geometric properties. One sign convention runs through all of it: a point
 * on the side the normal points to has a negative signed distance, so adding the unit normal times
 * that distance carries the point onto the plane. The tests share no state, and the random ones
 * use fixed seeds, so a failure repeats on the next run.
 */
#include "fab/geom/plane.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>

#include "fab/geom/errors.h"

namespace plyvex {
namespace {

using vorn::Vec3;
using T3 = triangle_t<3>;

TEST(Plane, DistancesAreNegativeOnTheNormalSide) {
  plane_t pl(Vec3(0, 0, 0), Vec3(0, 0, 1));
  EXPECT_EQ(signed_dist_point_to_plane(Vec3(0, 0, 1), pl), -1.0);
  EXPECT_EQ(dist_point_to_plane(Vec3(0, 0, 1), pl), 1.0);
  // The normal has length 4, so this fails if the distance is not divided by it: (3 - 1) * -4 / 4
  // = -2, negated to 2.
  plane_t scaled(Vec3(1, 1, 1), Vec3(0, 0, -4));
  EXPECT_DOUBLE_EQ(signed_dist_point_to_plane(Vec3(5, 5, 3), scaled), 2.0);
  EXPECT_DOUBLE_EQ(dist_point_to_plane(Vec3(5, 5, 3), scaled), 2.0);
}

TEST(Plane, ProjectionLandsOnThePlane) {
  EXPECT_EQ(project_onto_plane(plane_t(Vec3(0, 0, 0), Vec3(0, 0, 2)), Vec3(1, 2, 3)), Vec3(1, 2, 0));
  boost::random::mt19937 gen(1);
  boost::random::uniform_real_distribution<double> u(-3, 3);
  for (int round = 0; round < 50; round++) {
    plane_t pl(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    Vec3 x(u(gen), u(gen), u(gen));
    Vec3 y = project_onto_plane(pl, x);
    EXPECT_NEAR(dist_point_to_plane(y, pl), 0.0, 1e-9);
    // With the check above, this makes y the nearest point: it is on the plane and no farther from
    // x than the perpendicular distance.
    EXPECT_NEAR(vorn::distance(x, y), dist_point_to_plane(x, pl), 1e-9);
    // Moving along the normal by the signed distance gives the same point.
    EXPECT_NEAR(vorn::distance(x + pl.n.normalized() * signed_dist_point_to_plane(x, pl), y), 0.0, 1e-9);
  }
}

// The segment stands for its whole line, so a crossing before its start counts. A line in the
// plane yields infinities; a parallel one off it yields the zero vector, which the first case also
// returns as a true crossing.
TEST(Plane, LinePlaneIntersectionTable) {
  const double inf = INFINITY;
  plane_t z0(Vec3(0, 0, 0), Vec3(0, 0, 1));
  struct Case {
    const char* name;
    segment_t<3> s;
    Vec3 want;
  } cases[] = {
      {"below the start", segment_t<3>(Vec3(0, 0, 1), Vec3(0, 0, 2)), Vec3(0, 0, 0)},
      {"inside the segment", segment_t<3>(Vec3(1, 2, 1), Vec3(3, 2, -1)), Vec3(2, 2, 0)},
      {"lying in the plane", segment_t<3>(Vec3(0, 0, 0), Vec3(1, 1, 0)), Vec3(inf, inf, inf)},
      {"parallel above", segment_t<3>(Vec3(5, 5, 1), Vec3(6, 5, 1)), Vec3(0, 0, 0)},
      {"lying in the plane at -0", segment_t<3>(Vec3(3, 0, -0.0), Vec3(4, 0, -0.0)), Vec3(inf, inf, inf)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact comparison matters for the infinite results: subtracting equal infinities gives NaN,
    // which no tolerance check accepts.
    EXPECT_EQ(line_plane_intersection(z0, c.s), c.want);
  }
}

// Q is the vertex alone on its side of the plane; P and R are the other two in index order.
TEST(Plane, TriangleSectionRunsFromEdgeQPToEdgeQR) {
  plane_t z0(Vec3(0, 0, 0), Vec3(0, 0, 1));
  segment_t<3> out;
  // p2 below, p0 and p1 above: Q = p2, P = p0, R = p1.
  T3 t(Vec3(0, 0, 1), Vec3(2, 0, 1), Vec3(0, 0, -1));
  // ASSERT stops the test here, so the end points are read only after a section was reported.
  ASSERT_TRUE(is_intersect_triangle_plane(t, z0, out));
  EXPECT_NEAR(vorn::distance(out.p0, Vec3(0, 0, 0)), 0.0, 1e-15);
  EXPECT_NEAR(vorn::distance(out.p1, Vec3(1, 0, 0)), 0.0, 1e-15);
  // p0 alone: Q = p0, P = p1, R = p2.
  T3 u(Vec3(0, 0, -1), Vec3(2, 0, 1), Vec3(0, 2, 3));
  ASSERT_TRUE(is_intersect_triangle_plane(u, z0, out));
  EXPECT_NEAR(vorn::distance(out.p0, Vec3(1, 0, 0)), 0.0, 1e-15);
  // Q to R climbs from z = -1 to 3 and crosses zero a quarter of the way, at y = 0.5.
  EXPECT_NEAR(vorn::distance(out.p1, Vec3(0, 0.5, 0)), 0.0, 1e-15);
  // p1 alone: Q = p1, P = p0, R = p2.
  T3 w(Vec3(0, 0, 1), Vec3(2, 0, -1), Vec3(0, 2, 1));
  ASSERT_TRUE(is_intersect_triangle_plane(w, z0, out));
  EXPECT_NEAR(vorn::distance(out.p0, Vec3(1, 0, 0)), 0.0, 1e-15);
  EXPECT_NEAR(vorn::distance(out.p1, Vec3(1, 1, 0)), 0.0, 1e-15);
  EXPECT_FALSE(is_intersect_triangle_plane(T3(Vec3(0, 0, 1), Vec3(1, 0, 2), Vec3(0, 1, 3)), z0, out));
  // A triangle wholly in the plane returns false instead of throwing.
  EXPECT_FALSE(is_intersect_triangle_plane(T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)), z0, out));
}

TEST(Plane, TriangleSectionRefusesAVertexOnThePlane) {
  plane_t z0(Vec3(0, 0, 0), Vec3(0, 0, 1));
  segment_t<3> out;
  try {
    is_intersect_triangle_plane(T3(Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, 1, -2)), z0, out);
    FAIL() << "no exception";
  } catch (const degeneracy_error& e) {
    // The numbers are the signed distances in vertex order: heights 1, 0 and -2 negated, hence the
    // -0.
    EXPECT_STREQ(e.what(), "is_intersect_triangle_plane: degenerate triangle/plane intersection: -1 -0 2");
  }
  // A vertex within 1e-11 of the largest distance counts as on the plane.
  EXPECT_THROW(is_intersect_triangle_plane(T3(Vec3(0, 0, 1e6), Vec3(1, 0, 1e-6), Vec3(0, 1, -2)), z0, out),
               degeneracy_error);
}

// A tilted plane whose normal is nearly zero turns every edge parallel:
// the edge codes are reported.
TEST(Plane, TriangleSectionReportsAFailedEdgeCrossing) {
  plane_t tiny(Vec3(0, 0, 0), Vec3(0, 0, 1e-9));
  segment_t<3> out;
  try {
    is_intersect_triangle_plane(T3(Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(0, 1, -1)), tiny, out);
    FAIL() << "no exception";
  } catch (const degeneracy_error& e) {
    EXPECT_STREQ(e.what(), "is_intersect_triangle_plane: line/plane intersection failure: 0 0");
  }
}

TEST(Plane, TriangleSectionPointsLieOnPlaneAndTriangle) {
  boost::random::mt19937 gen(4);
  boost::random::uniform_real_distribution<double> u(-2, 2);
  int sections = 0;
  for (int round = 0; round < 300; round++) {
    T3 t(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    // Scaling the point by 0.3 keeps the planes near the middle of the triangles' range, so more
    // of them cut.
    plane_t pl(Vec3(u(gen), u(gen), u(gen)) * 0.3, Vec3(u(gen), u(gen), u(gen)));
    segment_t<3> out;
    if (!is_intersect_triangle_plane(t, pl, out)) continue;
    sections++;
    for (const Vec3& p : {out.p0, out.p1}) {
      EXPECT_NEAR(dist_point_to_plane(p, pl), 0.0, 1e-9);
      EXPECT_NEAR(dist_point_triangle(p, t), 0.0, 1e-9);
    }
  }
  // Guards against passing with hardly any sections checked, since rounds without one are skipped.
  EXPECT_GT(sections, 30);
}

}  // namespace
}  // namespace plyvex
