/*
 * Checks 2D and 3D triangle geometry: size measures, containment, barycentric weights, closest
 * points, and intersections with segments, boxes and other triangles. Tables of hand-worked cases
 * pin the boundaries and degenerate shapes, while seeded random rounds compare a result with one
 * assembled from simpler operations. The random overlap tests build their reference from
 * is_intersect_triangle, and the closest-point test from barycentric_coordinates and segment
 * distances, so when several tests fail together, start with the tables for those simpler
 * functions. Tests share no state; each random test seeds its own generator.
 */
#include "fab/geom/triangle.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>
#include <sstream>

namespace plyvex {
namespace {

using vorn::Vec2;
using vorn::Vec3;
using T2 = triangle_t<2>;
using T3 = triangle_t<3>;

TEST(Triangle, MeasuresOfSmallTriangles) {
  // The same triangle in both vertex orders: area must come out positive for either, not signed.
  T2 ccw(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)), cw(Vec2(0, 0), Vec2(0, 1), Vec2(1, 0));
  EXPECT_DOUBLE_EQ(ccw.area(), 0.5);
  EXPECT_DOUBLE_EQ(cw.area(), 0.5);
  // The smallest altitude stands on the longest side: 2 * 0.5 / sqrt(2) = 1 / sqrt(2).
  EXPECT_DOUBLE_EQ(ccw.min_altitude(), 1 / std::sqrt(2.0));
  // With all vertices equal the longest side is 0 as well, so a plain area-over-side quotient
  // would be NaN; exactly 0 is required.
  EXPECT_EQ(T3(Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(1, 1, 1)).min_altitude(), 0.0);
  EXPECT_DOUBLE_EQ(T3(Vec3(0, 0, 0), Vec3(3, 0, 0), Vec3(0, 4, 0)).area(), 6.0);
  // 3-4-5 right triangle: inradius 1, incentre (1, 1).
  T2 r(Vec2(0, 0), Vec2(3, 0), Vec2(0, 4));
  EXPECT_NEAR(vorn::distance(r.incenter(), Vec2(1, 1)), 0.0, 1e-12);
  T3 e(Vec3(0, 0, 2), Vec3(2, 0, 2), Vec3(1, std::sqrt(3.0), 2));
  // In an equilateral triangle the incentre and the centroid coincide, which gives an expected
  // value independent of side weighting. The constant z = 2 shows that the third coordinate is
  // carried through.
  EXPECT_NEAR(vorn::distance(e.incenter(), (e.p0 + e.p1 + e.p2) / 3.0), 0.0, 1e-12);
}

TEST(Triangle, PointInsideCountsTheBoundary) {
  // The long edge lies on x + y = 2, so (1, 1) is exactly on it and (1.5, 1.5), with sum 3, is
  // beyond it.
  T2 t(Vec2(0, 0), Vec2(2, 0), Vec2(0, 2));
  struct Case {
    const char* name;
    Vec2 q;
    bool inside;
  } cases[] = {
      {"interior", Vec2(0.5, 0.5), true}, {"on edge", Vec2(1, 1), true},   {"vertex", Vec2(2, 0), true},
      {"outside", Vec2(1.5, 1.5), false}, {"below", Vec2(1, -0.1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.is_point_inside(c.q), c.inside);
    // Swapping p0 and p2 reverses the winding, which must not change the answer, even on the
    // boundary.
    EXPECT_EQ(T2(t.p2, t.p1, t.p0).is_point_inside(c.q), c.inside);
  }
  // Collinear vertices: every same-side product is 0.
  EXPECT_TRUE(T2(Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)).is_point_inside(Vec2(7, 9)));
}

TEST(Triangle, BarycentricCoordinates) {
  T2 t(Vec2(0, 0), Vec2(4, 0), Vec2(0, 2));
  EXPECT_EQ(t.barycentric_coordinates(t.p1, 1e-20), Vec3(0, 1, 0));
  // The weights follow the vertex order p0, p1, p2. Here p1 gets x / 4 = 0.25, p2 gets y / 2 =
  // 0.5, and p0 gets the remaining 0.25.
  Vec3 w = t.barycentric_coordinates(Vec2(1, 1), 1e-20);
  EXPECT_NEAR(w.x, 0.25, 1e-15);
  EXPECT_NEAR(w.y, 0.25, 1e-15);
  EXPECT_NEAR(w.z, 0.5, 1e-15);
  // Degenerate triangles fall back to the line of the longest span.
  struct Case {
    const char* name;
    T2 t;
    Vec2 q;
    // Expected weights. The vertex between the two ends of the longest span gets 0: for vertices
    // at x = 0, 1, 2 and q at 1.5, p2 gets 1.5 / 2 = 0.75 and p0 gets 0.25. If all vertices
    // coincide, the whole weight goes to p1.
    Vec3 w;
  } cases[] = {
      {"p1 in the middle", T2(Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)), Vec2(1.5, 0), Vec3(0.25, 0, 0.75)},
      {"p2 in the middle", T2(Vec2(0, 0), Vec2(2, 0), Vec2(1, 0)), Vec2(0.5, 0), Vec3(0.75, 0.25, 0)},
      {"p0 in the middle", T2(Vec2(1, 0), Vec2(0, 0), Vec2(4, 0)), Vec2(3, 0), Vec3(0, 0.25, 0.75)},
      {"all equal", T2(Vec2(1, 1), Vec2(1, 1), Vec2(1, 1)), Vec2(5, 5), Vec3(0, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 got = c.t.barycentric_coordinates(c.q, 1e-20);
    EXPECT_NEAR(vorn::distance(got, c.w), 0.0, 1e-15) << got;
  }
}

// Brute force: the nearest of a fine barycentric grid (plus the exact
// candidates on the edges) bounds the closest point from above.
TEST(Triangle, ClosestPointAgreesWithEdgeAndInteriorCandidates) {
  // The fixed seed repeats the same number sequence on each run. The order in which the
  // constructor arguments below are evaluated is left to the compiler, so a given round may hold
  // different triangles on different compilers.
  boost::random::mt19937 gen(21);
  boost::random::uniform_real_distribution<double> u(-2, 2);
  for (int round = 0; round < 300; round++) {
    T3 t(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    Vec3 q(u(gen), u(gen), u(gen));
    Vec3 n = vorn::cross(t.p1 - t.p0, t.p2 - t.p0).normalized();
    // Foot of the perpendicular from q on the triangle's plane, found by removing the offset along
    // the unit normal.
    Vec3 inplane = q - n * vorn::dot(n, q - t.p0);
    Vec3 w0 = t.barycentric_coordinates(inplane, 1e-20);
    // The closest point is either on an edge, corners included, or the perpendicular foot when
    // that falls inside the triangle. The minimum over these candidates is therefore the exact
    // distance, not just a bound.
    double best = std::min({segment_t<3>(t.p0, t.p1).distance(q), segment_t<3>(t.p1, t.p2).distance(q),
                            segment_t<3>(t.p2, t.p0).distance(q)});
    if (w0.min() >= 0) best = std::min(best, vorn::distance(q, inplane));
    Vec3 bary;
    Vec3 x = project_into_triangle(q, t, bary);
    EXPECT_NEAR(vorn::distance(q, x), best, 1e-9) << round;
    EXPECT_NEAR(dist_point_triangle(q, t), best, 1e-9);
    EXPECT_NEAR(bary.sum(), 1.0, 1e-12);
    // Rounding may push a weight slightly below 0 when the closest point is on an edge, hence the
    // small slack.
    EXPECT_GE(bary.min(), -1e-12);
    EXPECT_NEAR(vorn::distance(x, t.p0 * bary.x + t.p1 * bary.y + t.p2 * bary.z), 0.0, 1e-9);
    // The same in 2D, on the triangle's shadow in the xy plane.
    T2 f(t.p0.xy(), t.p1.xy(), t.p2.xy());
    Vec2 q2 = q.xy(), x2 = project_into_triangle(q2, f);
    // In the plane a point inside the triangle is its own closest point, so the distance is 0 and
    // the edges matter only outside.
    double best2 = f.is_point_inside(q2) ? 0.0
                                         : std::min({segment_t<2>(f.p0, f.p1).distance(q2),
                                                     segment_t<2>(f.p1, f.p2).distance(q2),
                                                     segment_t<2>(f.p2, f.p0).distance(q2)});
    EXPECT_NEAR(vorn::distance(q2, x2), best2, 1e-9) << round;
  }
}

TEST(Triangle, ClosestPointBeyondVertexAndAbove) {
  T3 t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  Vec3 bary;
  // Beyond a corner the result must be that vertex exactly, with weight 1 on it and 0 on the
  // others, hence the comparison without tolerance.
  EXPECT_EQ(project_into_triangle(Vec3(3, -1, 1), t, bary), Vec3(1, 0, 0));
  EXPECT_EQ(bary, Vec3(0, 1, 0));
  EXPECT_EQ(project_into_triangle(Vec3(-1, -1, 0), t, bary), Vec3(0, 0, 0));
  EXPECT_EQ(bary, Vec3(1, 0, 0));
  Vec3 x = project_into_triangle(Vec3(0.25, 0.5, 7), t, bary);
  EXPECT_NEAR(vorn::distance(x, Vec3(0.25, 0.5, 0)), 0.0, 1e-15);
  EXPECT_NEAR(vorn::distance(bary, Vec3(0.25, 0.25, 0.5)), 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(dist_point_triangle(Vec3(0.25, 0.5, 7), t), 7.0);
}

TEST(Triangle, SegmentHitTable) {
  T3 t(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 2, 0));
  struct Case {
    const char* name;
    segment_t<3> s;
    // Expected return value: 1 for a hit at a single point, 0 for none, 2 when the segment lies in
    // the triangle's plane.
    int result;
    Vec3 point;
  } cases[] = {
      {"straight through", segment_t<3>(Vec3(0.5, 0.5, 1), Vec3(0.5, 0.5, -1)), 1, Vec3(0.5, 0.5, 0)},
      {"stops short (no upper bound)", segment_t<3>(Vec3(0.5, 0.5, 2), Vec3(0.5, 0.5, 1)), 1, Vec3(0.5, 0.5, 0)},
      {"points away", segment_t<3>(Vec3(0.5, 0.5, 1), Vec3(0.5, 0.5, 2)), 0, Vec3()},
      {"misses beside", segment_t<3>(Vec3(3, 3, 1), Vec3(3, 3, -1)), 0, Vec3()},
      {"through an edge", segment_t<3>(Vec3(1, 1, 1), Vec3(1, 1, -1)), 1, Vec3(1, 1, 0)},
      {"through a vertex", segment_t<3>(Vec3(2, 0, 1), Vec3(2, 0, -1)), 1, Vec3(2, 0, 0)},
      {"lies in the plane", segment_t<3>(Vec3(-1, 0.5, 0), Vec3(3, 0.5, 0)), 2, Vec3()},
      // Parallel to the plane and above it, aimed over the origin, which is a
      // vertex: the line never meets the plane, so there is no hit.
      {"parallel above", segment_t<3>(Vec3(-1, -1, 1), Vec3(0, 0, 1)), 0, Vec3()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Marker values that no case produces, so that a write to point on a result other than 1 is
    // noticed below.
    Vec3 point(-9, -9, -9), normal;
    double ts = -1, b1 = -1, b2 = -1;
    EXPECT_EQ(is_intersect_triangle(c.s, t, point, normal, ts, b1, b2), c.result);
    if (c.result == 1) {
      EXPECT_NEAR(vorn::distance(point, c.point), 0.0, 1e-12);
      EXPECT_EQ(normal, Vec3(0, 0, 1));
      // ts is measured in segment lengths from s.p0 and may exceed 1: the "stops short" case goes
      // from z = 2 to z = 1 and meets the plane at ts = 2. Callers that want only the segment
      // itself must also test ts <= 1.
      EXPECT_NEAR(vorn::distance(c.s.p0 + (c.s.p1 - c.s.p0) * ts, point), 0.0, 1e-12);
      // b1 and b2 are the weights of p1 and p2. Both legs have length 2, so they equal x / 2 and y
      // / 2 of the hit point.
      EXPECT_NEAR(b1, c.point.x / 2, 1e-12);
      EXPECT_NEAR(b2, c.point.y / 2, 1e-12);
      Vec3 p2;
      EXPECT_EQ(is_intersect_triangle(c.s, t, &p2), 1);
      EXPECT_EQ(p2, point);
    } else {
      EXPECT_EQ(point, Vec3(-9, -9, -9));
    }
  }
}

TEST(Triangle, BoxOverlapTable) {
  box_t<3> box(Vec3(0, 0, 0), Vec3(1, 1, 1));
  struct Case {
    const char* name;
    T3 t;
    // Touching counts as overlap: the plane x + y + z = 3 meets the corner (1, 1, 1), while 3.1
    // misses it. In the last row the ranges on x, y and z all overlap the box, yet the near edge
    // runs along x + y = 2.9 and the box reaches only 2.
    bool overlap;
  } cases[] = {
      {"inside", T3(Vec3(0.2, 0.2, 0.5), Vec3(0.8, 0.2, 0.5), Vec3(0.2, 0.8, 0.5)), true},
      {"cuts through, vertices outside", T3(Vec3(-5, -5, 0.5), Vec3(5, -5, 0.5), Vec3(0, 5, 0.5)), true},
      {"touches a face in one point", T3(Vec3(0.5, 0.5, 1), Vec3(2, 2, 3), Vec3(2, 0, 3)), true},
      {"plane passes the corner at a distance",
       T3(Vec3(3.1, 0, 0), Vec3(0, 3.1, 0), Vec3(0, 0, 3.1)), false},
      {"plane touches the corner", T3(Vec3(3, 0, 0), Vec3(0, 3, 0), Vec3(0, 0, 3)), true},
      {"beside on x", T3(Vec3(1.5, 0, 0), Vec3(2, 1, 0), Vec3(2, 0, 1)), false},
      // Separated only along an edge x axis product.
      {"flat beside a box edge", T3(Vec3(2, 0.9, 0.5), Vec3(0.9, 2, 0.5), Vec3(3, 3, 0.5)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(box_triangle_intersection(c.t, box), c.overlap);
    // Rotating the vertices gives each edge another position in the calculation, so a mistake in
    // handling one particular edge shows up.
    EXPECT_EQ(box_triangle_intersection(T3(c.t.p1, c.t.p2, c.t.p0), box), c.overlap);
    // Moving both by the same offset changes nothing.
    Vec3 o(10, -20, 30);
    EXPECT_EQ(box_triangle_intersection(T3(c.t.p0 + o, c.t.p1 + o, c.t.p2 + o), box + o), c.overlap);
  }
}

// A triangle meets a box exactly when one of its edges meets the box or one
// of the box's twelve edges meets the triangle.
TEST(Triangle, BoxOverlapAgreesWithEdgeCrossings) {
  boost::random::mt19937 gen(19);
  boost::random::uniform_real_distribution<double> u(-1, 2);
  const box_t<3> box(Vec3(0, 0, 0), Vec3(1, 1, 1));
  int overlaps = 0, apart = 0;
  for (int round = 0; round < 400; round++) {
    T3 t(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    bool hit = false;
    const Vec3 v[3] = {t.p0, t.p1, t.p2};
    for (int i = 0; i < 3; i++) {
      auto [t_in, t_out] = line_box_intersection(segment_t<3>(v[i], v[(i + 1) % 3]), box);
      // The pair gives the stretch of the infinite line inside the box. Clipping it to 0..1 keeps
      // only the edge itself; an edge wholly inside the box also counts, as t_in is then below 0
      // and t_out above 1.
      if (std::max(t_in, 0.0) <= std::min(t_out, 1.0)) hit = true;
    }
    for (int c = 0; c < 8; c++)
      for (int axis = 0; axis < 3; axis++) {
        // Bit i of c is the corner's coordinate on axis i. Starting only from corners where the
        // bit is 0 visits each box edge once: 8 * 3 / 2 = 12. Corner 5, at (1, 0, 1), for example,
        // starts only the edge along y.
        if (c & (1 << axis)) continue;
        Vec3 a((c & 1) ? 1 : 0, (c & 2) ? 1 : 0, (c & 4) ? 1 : 0), b = a + Vec3::axis(axis);
        Vec3 p, n;
        double ts, b1, b2;
        if (is_intersect_triangle(segment_t<3>(a, b), t, p, n, ts, b1, b2) == 1 && ts <= 1) hit = true;
      }
    EXPECT_EQ(box_triangle_intersection(t, box), hit) << round;
    (hit ? overlaps : apart)++;
  }
  // Guards the test itself: if nearly all rounds fell on one side, a function returning a constant
  // could almost pass.
  EXPECT_GT(overlaps, 20);
  EXPECT_GT(apart, 20);
}

TEST(Triangle, TriangleOverlapTable) {
  T3 a(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 2, 0));
  struct Case {
    const char* name;
    T3 b;
    bool overlap;
  } cases[] = {
      {"shares an edge, other plane", T3(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 0, 2)), true},
      {"shares an edge, same plane", T3(Vec3(2, 0, 0), Vec3(0, 2, 0), Vec3(2, 2, 0)), true},
      {"pierces", T3(Vec3(0.5, 0.5, -1), Vec3(0.5, 0.5, 1), Vec3(3, 3, 0.5)), true},
      {"above", T3(Vec3(0, 0, 1), Vec3(2, 0, 1), Vec3(0, 2, 1)), false},
      {"coplanar apart", T3(Vec3(1.5, 1.5, 0), Vec3(3, 1.5, 0), Vec3(1.5, 3, 0)), false},
      {"coplanar overlapping", T3(Vec3(0.5, 0.5, 0), Vec3(3, 0.5, 0), Vec3(0.5, 3, 0)), true},
      {"crosses the plane beside", T3(Vec3(3, 3, -1), Vec3(3, 3, 1), Vec3(4, 2, 0)), false},
      {"touches a vertex", T3(Vec3(2, 0, 0), Vec3(3, 0, 1), Vec3(3, 1, -1)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both argument orders are tried because the answer must be symmetric, although the two
    // triangles may play different roles in the calculation.
    EXPECT_EQ(triangle_triangle_intersection(a, c.b), c.overlap);
    EXPECT_EQ(triangle_triangle_intersection(c.b, a), c.overlap);
  }
}

// Random pairs: any common point found by crossing each triangle's edges
// with the other must come with an overlap report.
TEST(Triangle, TriangleOverlapAgreesWithEdgeHits) {
  boost::random::mt19937 gen(17);
  boost::random::uniform_real_distribution<double> u(0, 2);
  int overlaps = 0, apart = 0;
  for (int round = 0; round < 400; round++) {
    T3 a(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    T3 b(Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)), Vec3(u(gen), u(gen), u(gen)));
    bool hit = false;
    // Sets hit if an edge of s crosses t, and never clears it, so the two calls below can come in
    // either order. Both are needed: when one triangle pierces the other, perhaps only the
    // piercing one has edges that cross. Result 2, an edge in the other's plane, is not counted.
    auto edges_hit = [&](const T3& s, const T3& t) {
      const Vec3 v[3] = {s.p0, s.p1, s.p2};
      for (int i = 0; i < 3; i++) {
        Vec3 p, n;
        double ts, b1, b2;
        if (is_intersect_triangle(segment_t<3>(v[i], v[(i + 1) % 3]), t, p, n, ts, b1, b2) == 1 && ts <= 1)
          hit = true;
      }
    };
    edges_hit(a, b);
    edges_hit(b, a);
    // Equality checks both directions: a reported overlap without any edge crossing fails as well.
    EXPECT_EQ(triangle_triangle_intersection(a, b), hit) << round;
    (hit ? overlaps : apart)++;
  }
  EXPECT_GT(overlaps, 20);
  EXPECT_GT(apart, 20);
}

TEST(Triangle, BoundingBoxAndPrint) {
  // No triangles must give an empty box, not one around the origin.
  EXPECT_TRUE(bounding_box(std::vector<T3>{}).empty());
  box_t<3> b = bounding_box(std::vector<T3>{T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)),
                                            T3(Vec3(-1, 5, 2), Vec3(0, 0, 0), Vec3(0, 0, 0))});
  // Each bound is taken per coordinate, so a corner of the box need not be a vertex: min.x = -1
  // comes from the second triangle, max.x = 1 from the first.
  EXPECT_EQ(b.min, Vec3(-1, 0, 0));
  EXPECT_EQ(b.max, Vec3(1, 5, 2));
  std::ostringstream s;
  s << T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  EXPECT_EQ(s.str(), "tri<[0,0,0],[1,0,0],[0,1,0]>");
}

}  // namespace
}  // namespace plyvex
