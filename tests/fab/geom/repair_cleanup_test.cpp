#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using FH = OpenMesh::FaceHandle;

const vorn::OVec<unsigned char, 4> white(255, 255, 255, 255);

TriMesh unit_cube() {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), white);
  return m;
}

// Closed: every halfedge has a face; manifold: every vertex has one fan.
void expect_closed_manifold(const TriMesh& m) {
  for (HH h : m.halfedges()) EXPECT_TRUE(m.face_handle(h).is_valid()) << "boundary halfedge " << h.idx();
  for (VH v : m.vertices()) EXPECT_TRUE(m.is_manifold(v)) << "pinched vertex " << v.idx();
}

// Four-sided pyramid over a kite-shaped base split by its long diagonal
// P0-P2, so that the base triangle P0 P2 P1 has a corner of about 178.85
// degrees at P1. Faces face outward.
TriMesh kite_pyramid() {
  TriMesh m;
  const VH p0 = m.add_vertex(Vec3(-1, 0, 0)), p1 = m.add_vertex(Vec3(0, -0.01, 0)), p2 = m.add_vertex(Vec3(1, 0, 0)),
           p3 = m.add_vertex(Vec3(0, 1, 0)), apex = m.add_vertex(Vec3(0, 0.3, 1));
  m.add_face(p0, p2, p1);
  m.add_face(p0, p3, p2);
  m.add_face(p0, p1, apex);
  m.add_face(p1, p2, apex);
  m.add_face(p2, p3, apex);
  m.add_face(p3, p0, apex);
  return m;
}

double largest_corner(const TriMesh& m) {
  double largest = 0;
  for (FH f : m.faces())
    for (HH h : m.fh_range(f)) largest = std::max(largest, m.calc_sector_angle(h));
  return largest;
}

TriMesh octahedron() {
  TriMesh m;
  const VH x = m.add_vertex(Vec3(1, 0, 0)), nx = m.add_vertex(Vec3(-1, 0, 0)), y = m.add_vertex(Vec3(0, 1, 0)),
           ny = m.add_vertex(Vec3(0, -1, 0)), z = m.add_vertex(Vec3(0, 0, 1)), nz = m.add_vertex(Vec3(0, 0, -1));
  m.add_face(x, y, z), m.add_face(y, nx, z), m.add_face(nx, ny, z), m.add_face(ny, x, z);
  m.add_face(y, x, nz), m.add_face(nx, y, nz), m.add_face(ny, nx, nz), m.add_face(x, ny, nz);
  return m;
}

TEST(RemoveIsolatedVertices, DropsOnlyVerticesWithoutEdges) {
  TriMesh m = unit_cube();
  m.add_vertex(Vec3(5, 5, 5));
  m.add_vertex(Vec3(0.5, 0.5, 0.5));
  EXPECT_EQ(remove_isolated_vertices(m), 2);
  EXPECT_EQ(m.n_vertices(), 8u);
  EXPECT_EQ(m.n_faces(), 12u);
  expect_closed_manifold(m);
  EXPECT_EQ(remove_isolated_vertices(m), 0);
}

TEST(RemoveBubbles, RemovesClosedPiecesBelowTheVolume) {
  TriMesh base = unit_cube();
  make_cube(base, Vec3(3, 0, 0), Vec3(0.1, 0.1, 0.1), white);
  const double bubble = std::abs(measure_volume(base, get_connected_components(base)[1]));
  ASSERT_NEAR(bubble, 1e-3, 1e-12);
  struct {
    const char* name;
    double min_volume;
    int removed;
  } cases[] = {
      {"zero", 0, 0},
      {"exactly the bubble's volume", bubble, 0},
      {"above the bubble", 2 * bubble, 1},
      {"above both", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m(base);
    EXPECT_EQ(remove_bubbles(m, c.min_volume), c.removed);
    EXPECT_EQ(m.n_faces(), size_t(12 * (2 - c.removed)));
    EXPECT_EQ(m.n_vertices(), size_t(8 * (2 - c.removed)));
    if (c.removed == 1) {
      EXPECT_NEAR(measure_volume(m), 1, 1e-12);  // the big cube is what stays
    }
    expect_closed_manifold(m);
  }
}

TEST(FlipSkinnyTriangles, FlipsTheEdgeOppositeAWideCorner) {
  TriMesh m = kite_pyramid();
  const double volume = measure_volume(m);
  ASSERT_GT(largest_corner(m), 178 * M_PI / 180);
  EXPECT_EQ(flip_skinny_triangles(m, 170, 10, false), 1);
  EXPECT_LT(largest_corner(m), 170 * M_PI / 180);
  EXPECT_NEAR(measure_volume(m), volume, 1e-12);  // the base is flat: same solid
  EXPECT_EQ(m.n_faces(), 6u);
  expect_closed_manifold(m);
  // Nothing is left to flip.
  EXPECT_EQ(flip_skinny_triangles(m, 170, 10, false), 0);
}

TEST(FlipSkinnyTriangles, NoPassesOrNoEdgesFlipNothing) {
  TriMesh m = kite_pyramid();
  const double largest = largest_corner(m);
  EXPECT_EQ(flip_skinny_triangles(m, 170, 0, false), 0);
  EXPECT_EQ(largest_corner(m), largest);
  TriMesh empty;
  EXPECT_EQ(flip_skinny_triangles(empty, 170, 10, false), 0);
}

TEST(CollapseShortEdges, CollapsesEdgesUpToTheBound) {
  TriMesh base = octahedron();
  const VH x(0), y(2);
  const Vec3 near_x = base.point(x) + 1e-9 * (base.point(y) - base.point(x));
  const VH extra = base.split(base.edge_handle(x, y), near_x);
  const double length = (base.point(extra) - base.point(x)).magnitude();
  struct {
    const char* name;
    double bound;
    int collapsed;
  } cases[] = {
      {"exactly the short edge", length, 1},
      {"just below it", std::nextafter(length, 0.0), 0},
      {"well above it", 1e-6, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m(base);
    EXPECT_EQ(collapse_short_edges(m, c.bound), c.collapsed);
    EXPECT_EQ(m.n_vertices(), size_t(7 - c.collapsed));
    EXPECT_EQ(m.n_faces(), size_t(10 - 2 * c.collapsed));
    EXPECT_NEAR(measure_volume(m), 4.0 / 3.0, 1e-8);
    expect_closed_manifold(m);
  }
}

TEST(RemoveTwinTriangles, RemovesAPillowAndKeepsTheRest) {
  TriMesh m = unit_cube();
  const VH a = m.add_vertex(Vec3(3, 0, 0)), b = m.add_vertex(Vec3(4, 0, 0)), c = m.add_vertex(Vec3(3, 1, 0));
  m.add_face(a, b, c);
  m.add_face(a, c, b);
  EXPECT_EQ(remove_twin_triangles(m), 2);
  EXPECT_EQ(m.n_faces(), 12u);
  EXPECT_EQ(m.n_vertices(), 8u);
  expect_closed_manifold(m);
  EXPECT_EQ(remove_twin_triangles(m), 0);
}

TEST(SplitNonmanifoldVertices, GivesTheSecondFanItsOwnVertex) {
  TriMesh m;
  const VH a = m.add_vertex(Vec3(0, 0, 0));
  const VH b = m.add_vertex(Vec3(1, 0, 0)), c = m.add_vertex(Vec3(0, 1, 0));
  const VH d = m.add_vertex(Vec3(-1, 0, 0)), e = m.add_vertex(Vec3(0, -1, 0));
  m.add_face(a, b, c);
  m.add_face(a, d, e);
  ASSERT_FALSE(m.is_manifold(a));
  EXPECT_EQ(split_nonmanifold_vertices(m), 1);
  EXPECT_EQ(m.n_vertices(), 6u);
  EXPECT_EQ(m.n_faces(), 2u);
  int at_origin = 0;
  for (VH v : m.vertices()) {
    EXPECT_TRUE(m.is_manifold(v));
    at_origin += m.point(v) == Vec3(0, 0, 0);
  }
  EXPECT_EQ(at_origin, 2);
  EXPECT_EQ(split_nonmanifold_vertices(m), 0);
}

TEST(CheckDegenerateTriangles, ChangesNothing) {
  TriMesh m = kite_pyramid();
  EXPECT_EQ(check_degenerate_triangles(m), 0);
  EXPECT_EQ(m.n_faces(), 6u);
}

TEST(WeldBoundaries, WeldsCoincidentCornersIntoANewMesh) {
  TriMesh m;
  const VH a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(1, 0, 0)), c = m.add_vertex(Vec3(1, 1, 0));
  const VH d = m.add_vertex(Vec3(0, 0, 0)), e = m.add_vertex(Vec3(1, 1, 0)), f = m.add_vertex(Vec3(0, 1, 0));
  m.add_face(a, b, c);
  m.add_face(d, e, f);
  vorn::Ref<TriMesh> welded = weld_boundaries(m, 1e-6, 1e-6, false);
  EXPECT_EQ(welded->n_vertices(), 4u);
  EXPECT_EQ(welded->n_faces(), 2u);
  EXPECT_EQ(m.n_vertices(), 6u);
}

TEST(JitterPositions, MovesEveryVertexWithinTheRadiusTheSameWayEachTime) {
  TriMesh a = octahedron(), b = octahedron();
  const TriMesh before = octahedron();
  jitter_positions(a, 0.01);
  jitter_positions(b, 0.01);
  for (size_t i = 0; i < a.n_vertices(); i++) {
    const VH v{int(i)};
    EXPECT_TRUE(a.point(v) == b.point(v));
    const double moved = (a.point(v) - before.point(v)).magnitude();
    EXPECT_LE(moved, 0.01);
    EXPECT_GT(moved, 0);
  }
}

TEST(JitterPositions, RejectsARadiusThatIsNotPositive) {
  for (double radius : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(radius);
    TriMesh m = octahedron();
    EXPECT_THROW(jitter_positions(m, radius), std::invalid_argument);
    EXPECT_TRUE(m.point(VH(0)) == Vec3(1, 0, 0));
  }
}

}  // namespace
}  // namespace plyvex
