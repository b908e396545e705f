/*
 * Tests the alignment of one mesh to another on a closed, uneven shape and on moved or enlarged
 * copies of it, so the true pose is known. The copies keep the vertex order, which lets a result
 * be checked vertex by vertex. align wraps icp, which returns its result through references and
 * prints its progress, and collects both in one run_t. Other tests hold alignment_error against
 * zero, a moved centre and a brute-force search, and check a set of 20 evenly spread directions.
 */
#include "fab/geom/icp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/geom/mesh-utilities.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;

// A closed, lumpy sphere without any symmetry: a latitude-longitude grid
// whose radius varies with both angles.
TriMesh lumpy_sphere() {
  TriMesh m;
  const int rings = 9, sectors = 14;
  auto radius = [](double th, double ph) {
    return 1 + 0.25 * std::sin(2 * th) * std::cos(ph) + 0.15 * std::cos(3 * th + 0.4) + 0.1 * std::sin(ph + 0.7) +
           0.08 * std::cos(2 * ph);
  };
  auto at = [&](double th, double ph) {
    const double r = radius(th, ph);
    return Vec3(r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), 1.3 * r * std::cos(th));
  };
  // At the poles sin(th) is zero and the point falls on the z axis; the offsets push both poles
  // off it.
  const auto top = m.add_vertex(at(0, 0) + Vec3(0.2, 0, 0));
  std::vector<std::vector<OpenMesh::VertexHandle>> grid(rings);
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < sectors; j++) grid[i].push_back(m.add_vertex(at(M_PI * (i + 1) / (rings + 1), 2 * M_PI * j / sectors)));
  const auto bottom = m.add_vertex(at(M_PI, 0) + Vec3(-0.1, 0.3, 0));
  for (int j = 0; j < sectors; j++) {
    const int k = (j + 1) % sectors;
    m.add_face(top, grid[0][j], grid[0][k]);
    for (int i = 0; i + 1 < rings; i++) {
      m.add_face(grid[i][j], grid[i + 1][j], grid[i + 1][k]);
      m.add_face(grid[i][j], grid[i + 1][k], grid[i][k]);
    }
    // Takes the ring in the opposite order to the top cap, so the shared edge runs against the
    // neighbouring triangle's and the face still points outwards.
    m.add_face(bottom, grid[rings - 1][k], grid[rings - 1][j]);
  }
  return m;
}

quat axis_angle(Vec3 axis, double degrees) {
  axis.normalize();
  // A quaternion holds half the angle: 90 degrees gives h = pi/4, so a turn about z has w and z of
  // about 0.707. The axis must not be zero, as it is normalised first.
  const double h = degrees / 2 * M_PI / 180;
  return quat(std::cos(h), std::sin(h) * axis.x, std::sin(h) * axis.y, std::sin(h) * axis.z);
}

TriMesh moved(const TriMesh& m, const quat& q, const Vec3& t) {
  TriMesh out = m;
  // Rotates about the origin first and shifts after, the same order in which a result from icp is
  // applied below.
  for (auto v : out.vertices()) out.set_point(v, rotate(q, out.point(v)) + t);
  return out;
}

struct run_t {
  Vec3 translation;
  quat rotation;
  double scale = 0, error = 0;
  std::string out;
};

run_t align(const TriMesh& a, const TriMesh& b, double tol, int iterations) {
  run_t r;
  testing::internal::CaptureStdout();
  icp(a, b, r.translation, r.rotation, r.scale, r.error, tol, iterations);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

TEST(Icp, LumpySphereIsClosedAndHasVolume) {
  const TriMesh m = lumpy_sphere();
  EXPECT_GT(measure_volume(m), 1.0);
  EXPECT_FALSE(m.has_boundary());
}

TEST(Icp, RotationMatchesTheMatrixForm) {
  const quat q = axis_angle(Vec3(0, 0, 1), 90);
  const Vec3 r = rotate(q, Vec3(1, 0, 0));
  EXPECT_NEAR(vorn::distance(r, Vec3(0, 1, 0)), 0.0, 1e-15);
  EXPECT_NEAR(vorn::distance(rotate(quat(), Vec3(1, 2, 3)), Vec3(1, 2, 3)), 0.0, 0.0);
}

TEST(Icp, IdenticalCopyAlignsAtOnce) {
  const TriMesh a = lumpy_sphere();
  const run_t r = align(a, a, 0.01, 100);
  EXPECT_NEAR(r.error, 0.0, 1e-20);
  EXPECT_NEAR(r.translation.magnitude(), 0.0, 1e-12);
  EXPECT_NEAR(r.scale, 1.0, 1e-12);
  // Only the size of w counts, since a quaternion and its negative are the same rotation.
  EXPECT_NEAR(std::abs(r.rotation.w), 1.0, 1e-12);
  EXPECT_EQ(r.out.rfind("computed translation: [", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\niter 0, error "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\niter 1, error "), std::string::npos) << r.out;
  // The copy fits from the start, so no iteration past 1 may be printed.
  EXPECT_EQ(r.out.find("\niter 2,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" in 1 iterations.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("computed scale: 1\nfinal error: "), std::string::npos) << r.out;
}

TEST(Icp, RecoversAKnownRotationAndTranslation) {
  struct Case {
    const char* name;
    Vec3 axis;
    double degrees;
    Vec3 shift;
  };
  const Case cases[] = {
      {"shift only", Vec3(0, 0, 1), 0, Vec3(1, 2, 3)},
      {"30 degrees about z", Vec3(0, 0, 1), 30, Vec3(0, 0, 0)},
      {"25 degrees about a slanted axis and a shift", Vec3(0.3, -0.5, 0.8), 25, Vec3(-4, 0.5, 2)},
  };
  const TriMesh a = lumpy_sphere();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const quat truth = axis_angle(c.axis, c.degrees);
    const TriMesh b = moved(a, truth, c.shift);
    const run_t r = align(a, b, 0.001, 300);
    // Closest-point matching converges linearly: ask for a small error and
    // every vertex within a thousandth of the mesh size of its copy.
    EXPECT_LT(r.error, 1e-7);
    EXPECT_NEAR(r.scale, 1.0, 1e-9);
    double worst = 0;
    // Vertex v is the same point in a and in b, because moved copies the mesh and only changes
    // positions.
    for (auto v : a.vertices())
      worst = std::max(worst, vorn::distance(rotate(r.rotation, a.point(v)) + r.translation, b.point(v)));
    EXPECT_LT(worst, 2e-3);
    // Flips the axis when w is negative, so that it can be compared with the true one; the angle
    // is then twice the arctangent of the axis length over the size of w.
    const Vec3 axis = Vec3(r.rotation.x, r.rotation.y, r.rotation.z) * (r.rotation.w < 0 ? -1.0 : 1.0);
    if (c.degrees > 0) {
      EXPECT_NEAR(vorn::distance(axis.normalized(), c.axis.normalized()), 0.0, 1e-2);
      EXPECT_NEAR(2 * std::atan2(axis.magnitude(), std::abs(r.rotation.w)) * 180 / M_PI, c.degrees, 0.05);
    }
  }
}

TEST(Icp, ReportsTheScaleOfAnEnlargedCopy) {
  const TriMesh a = lumpy_sphere();
  TriMesh b = a;
  const auto w = vertex_weights(a);
  Vec3 c(0.0, 0.0, 0.0);
  double total = 0;
  for (auto v : a.vertices()) {
    c += w[v.idx()] * a.point(v);
    total += w[v.idx()];
  }
  c /= total;
  // Enlarging about the weighted centre c leaves that centre in place, so only the size differs: a
  // point at c + d moves to c + 2d.
  for (auto v : b.vertices()) b.set_point(v, c + 2.0 * (b.point(v) - c));
  EXPECT_NEAR(align(a, b, 1, 5).scale, 2.0, 1e-12);
}

TEST(Icp, AlignmentErrorIsZeroAtTheTrueAlignment) {
  const TriMesh a = lumpy_sphere();
  const quat truth = axis_angle(Vec3(1, 1, 0), 40);
  const Vec3 shift(0.5, -1, 2);
  const TriMesh b = moved(a, truth, shift);
  const abb_tree_t<3, 2> tree(triangles(b));
  const auto w = vertex_weights(a);
  const Vec3 origin(0.0, 0.0, 0.0);
  EXPECT_NEAR(alignment_error(a, w, origin, tree, shift, truth), 0.0, 1e-20);
  // The same shift with no rotation must show a clear error, so a measure that returned zero
  // throughout would fail.
  EXPECT_GT(alignment_error(a, w, origin, tree, shift, quat()), 1e-3);
  // Rotating about a different centre c with t = R(c) + shift is the same map.
  const Vec3 centre(3, -2, 1);
  // The rotation acts on p - c, so R(p - c) + R(c) + shift comes to R(p) + shift.
  EXPECT_NEAR(alignment_error(a, w, centre, tree, rotate(truth, centre) + shift, truth), 0.0, 1e-20);
  // Against a brute-force distance to every triangle at some pose.
  const quat pose = axis_angle(Vec3(0, 1, 0), 10);
  double sum = 0, weight = 0;
  const auto tris = triangles(b);
  for (auto v : a.vertices()) {
    const Vec3 p = rotate(pose, a.point(v)) + shift;
    double d = 1e300;
    for (const auto& t : tris) d = std::min(d, dist_point_triangle(p, t));
    sum += w[v.idx()] * d * d;
    weight += w[v.idx()];
  }
  // The error is the weighted mean of the squared distances to the surface, not their sum or a
  // root.
  EXPECT_NEAR(alignment_error(a, w, origin, tree, shift, pose), sum / weight, 1e-12);
}

TEST(Icp, MeshesWithoutFacesAreRefused) {
  const TriMesh a = lumpy_sphere();
  TriMesh points;
  points.add_vertex(Vec3(0, 0, 0));
  Vec3 t;
  quat q;
  double s = 0, e = 0;
  // A mesh with a vertex but no faces has no surface to match, and it is refused on either side.
  EXPECT_THROW(icp(a, points, t, q, s, e, 1, 5), std::invalid_argument);
  EXPECT_THROW(icp(points, a, t, q, s, e, 1, 5), std::invalid_argument);
  const abb_tree_t<3, 2> empty;
  EXPECT_THROW(alignment_error(a, vertex_weights(a), Vec3(0, 0, 0), empty, Vec3(0, 0, 0), q), std::invalid_argument);
}

TEST(Icp, IcosahedronDirections) {
  const auto pts = icosahedron_points();
  ASSERT_EQ(pts.size(), 20u);
  EXPECT_NEAR(vorn::distance(pts[0], Vec3(-1, -1, -1) / std::sqrt(3.0)), 0.0, 1e-15);
  for (const Vec3& p : pts) {
    EXPECT_NEAR(p.magnitude(), 1.0, 1e-15);
    int opposite = 0, nearest = 0;
    double closest = 10;
    for (const Vec3& q : pts) {
      if (vorn::distance(p, -q) < 1e-15) opposite++;
      if (&q != &p) closest = std::min(closest, vorn::distance(p, q));
    }
    // Exactly one opposite for each also means that no direction is listed twice.
    EXPECT_EQ(opposite, 1);
    // Evenly spread: each has exactly three nearest neighbours at the same distance.
    for (const Vec3& q : pts)
      if (&q != &p && std::abs(vorn::distance(p, q) - closest) < 1e-12) nearest++;
    EXPECT_EQ(nearest, 3);
  }
}

}  // namespace
}  // namespace plyvex
