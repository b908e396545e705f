/*
 * Runs the remeshing code on a cube, a sphere and flat sheets, and checks the shape as well as the
 * triangles. Some tests call the whole relax loop, others call its split, collapse, marking and
 * valence steps alone. The meshes are changed in place, so whatever a result is compared with,
 * such as the volume, the input triangles or the face count, is taken before the call or from a
 * fresh copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/geom/mesh-utilities.h"
#include "fab/geom/relax.h"
#include "support/meshes.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;

using plyvex_test::closed_manifold;

// Distance of p from the surface of the unit cube about the origin.
double off_cube(const Vec3& p) {
  // The largest coordinate decides: (0.5, 0.2, -0.1) gives 0 and (0.7, 0, 0) gives 0.2. Points
  // inside count as off the surface too; the centre gives 0.5.
  const double m = std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)});
  return std::abs(m - 0.5);
}

// Counts the coordinates at plus or minus 0.5. For a point on the surface, 1 means inside a face,
// 2 on an edge and 3 at a corner.
int on_cube_edges(const Vec3& p) {
  int n = 0;
  for (int i = 0; i < 3; i++) n += std::abs(std::abs(p[i]) - 0.5) < 1e-9;
  return n;
}

TEST(Relax, KeepsTheCornersAndSharpEdgesOfACube) {
  struct named_case {
    std::string name;
    relax_options_t options;
  };
  const std::vector<named_case> cases = {
      {"shrinkwrap profile", relax_shrinkwrap_options(0.2)},
      {"repair profile, fine target", [] {
         auto o = relax_repair_options(0.2, 0.01);
         o.max_factor = 4.0 / 3.0;
         o.min_quality = 1.0;  // run every iteration
         return o;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh mesh = plyvex_test::cube(Vec3(0, 0, 0), Vec3(1, 1, 1));
    EXPECT_TRUE(relax(mesh, c.options));
    ASSERT_GT(mesh.n_faces(), 12u * 4);  // the long edges were split
    EXPECT_TRUE(closed_manifold(mesh));
    // Points on the surface are not enough for this: a triangle cutting across a sharp edge would
    // lose volume.
    EXPECT_NEAR(mesh.volume(), 1.0, 1e-9);
    int corners = 0, edge_points = 0;
    for (auto v : mesh.vertices()) {
      const Vec3& p = mesh.point(v);
      EXPECT_LT(off_cube(p), 1e-9);
      const int n = on_cube_edges(p);
      corners += n == 3;
      edge_points += n == 2;
    }
    EXPECT_EQ(corners, 8);
    // With a longest edge of 4/3 of 0.2, about 0.267, a unit edge needs at least four pieces, so
    // three points between its corners.
    EXPECT_GE(edge_points, 12 * 3);  // each unit edge holds points at 0.2-ish spacing
    // No temporary property or normals stay behind.
    OpenMesh::VPropHandleT<Vec3> centroid;
    EXPECT_FALSE(mesh.get_property_handle(centroid, "centroid"));
    EXPECT_FALSE(mesh.has_face_normals());
  }
}

TEST(Relax, ReachesTheTargetLengthOnASphereAndStaysClosed) {
  TriMesh mesh;
  plyvex_test::add_sphere(mesh, 2, Vec3(1, 2, 3), 1.0);
  const double before = mesh.mean_edge_length(), input_volume = mesh.volume();
  // Copied before relax replaces the triangles, because the surface check below measures against
  // the old ones.
  const auto input = plyvex_test::mesh_triangles(mesh);
  const double L = 0.15;
  ASSERT_GT(before, 2 * L);
  relax_options_t o = relax_shrinkwrap_options(L);
  EXPECT_TRUE(relax(mesh, o));
  EXPECT_TRUE(closed_manifold(mesh));
  const double mean = mesh.mean_edge_length();
  EXPECT_GT(mean, 0.8 * L);
  EXPECT_LT(mean, 4.0 / 3.0 * L);
  for (auto e : mesh.edges()) {
    const double l = mesh.segment(mesh.halfedge_handle(e, 0)).length();
    // With L = 0.15 the bound is 0.2; the tiny addend allows for rounding.
    EXPECT_LE(l, 4.0 / 3.0 * L + 1e-12);
  }
  // Vertices stay on the input surface; the volume stays that of the input.
  for (auto v : mesh.vertices()) {
    double nearest = 1e10;
    for (const auto& t : input) nearest = std::min(nearest, dist_point_triangle(mesh.point(v), t));
    EXPECT_LT(nearest, 1e-9);
  }
  // New edges may cut across creases of the input even when their ends lie on it, hence a margin
  // of 3 percent.
  EXPECT_NEAR(mesh.volume(), input_volume, 0.03 * input_volume);
  EXPECT_GT(relax_mesh_quality(mesh), 0.3);
}

TEST(Relax, ShowFeaturesColoursTheCubeEdgesRed) {
  TriMesh mesh = plyvex_test::cube(Vec3(0, 0, 0), Vec3(1, 1, 1));
  // Points on the edges and inside the faces first.
  relax_split_long_edges(mesh, 0.6, 30, 2.0, false);
  relax_split_long_edges(mesh, 0.6, 30, 2.0, false);
  // The limit of 0.6 is below the unit edges and the face diagonals of 1.41, so midpoints have
  // landed both on edges and inside faces. Marking comes before colouring, since show_features is
  // given no angle of its own.
  relax_mark_features(mesh, 30);
  show_features(mesh);
  const vorn::OVec<unsigned char, 4> red_colour(255, 0, 0, 255), grey_colour(100, 100, 100, 255);
  int red = 0, grey = 0;
  for (auto v : mesh.vertices()) {
    const bool on_edge = on_cube_edges(mesh.point(v)) >= 2;
    const auto c = mesh.color(v);
    if (on_edge) {
      EXPECT_EQ(c, red_colour);
      red++;
    } else {
      EXPECT_EQ(c, grey_colour);
      grey++;
    }
  }
  // More than the eight corners must be red, so points along the edges were coloured too.
  EXPECT_GT(red, 8);
  EXPECT_GT(grey, 0);
}

// Sum over the vertices of how far their valence is from 6 (4 on the
// boundary).
int valence_deviation(const TriMesh& m) {
  int sum = 0;
  // The cast keeps the difference signed: an inner vertex of valence 4 gives -2 and adds 2, where
  // unsigned arithmetic would wrap.
  for (auto v : m.vertices()) sum += std::abs(int(m.valence(v)) - (m.is_boundary(v) ? 4 : 6));
  return sum;
}

TEST(Relax, ValenceOptimisationFlipsTowardsSixAndKeepsTheSurface) {
  // A flat grid of unit squares, each cut along a diagonal drawn at random.
  const int n = 8;
  TriMesh mesh;
  std::vector<OpenMesh::VertexHandle> v;
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) v.push_back(mesh.add_vertex(Vec3(i, j, 0)));
  // A fixed seed gives the same grid on each run. Bit 16 picks the diagonal because the lowest
  // bits of such a generator repeat after very few steps.
  unsigned state = 12345;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      // Rows hold n + 1 = 9 vertices, so the square at i = 1, j = 2 has corners 19, 20, 29 and 28,
      // counter-clockwise from a to d.
      const auto a = v[size_t(j * (n + 1) + i)], b = v[size_t(j * (n + 1) + i + 1)];
      const auto c = v[size_t((j + 1) * (n + 1) + i + 1)], d = v[size_t((j + 1) * (n + 1) + i)];
      state = state * 1103515245u + 12345u;
      if (state & 0x10000) {
        mesh.add_face(a, b, c);
        mesh.add_face(a, c, d);
      } else {
        mesh.add_face(a, b, d);
        mesh.add_face(b, c, d);
      }
    }
  const int before = valence_deviation(mesh);
  const size_t faces = mesh.n_faces();
  EXPECT_TRUE(relax_optimize_valences(mesh, 1.0));
  EXPECT_LT(valence_deviation(mesh), before);
  EXPECT_EQ(mesh.n_faces(), faces);
  // Flips inside a flat sheet must keep the total at 64; overlapping triangles would raise it, and
  // a turned one would fail the normal check.
  double area = 0;
  for (auto f : mesh.faces()) {
    area += mesh.area(f);
    EXPECT_GT(mesh.normal_of(f).z, 0.999);  // no face turned over or flat
  }
  EXPECT_NEAR(area, n * n, 1e-9);
}

// A flat strip of equilateral triangles with sides of 1.
TriMesh flat_strip(int n) {
  TriMesh m;
  std::vector<OpenMesh::VertexHandle> lo, hi;
  for (int i = 0; i <= n; i++) {
    lo.push_back(m.add_vertex(Vec3(i, 0, 0)));
    // Half a step across and sqrt(0.75) up makes the slanted edges sqrt(0.25 + 0.75) = 1 long,
    // like the level ones.
    hi.push_back(m.add_vertex(Vec3(i + 0.5, std::sqrt(0.75), 0)));
  }
  for (int i = 0; i < n; i++) {
    m.add_face(lo[i], lo[i + 1], hi[i]);
    m.add_face(lo[i + 1], hi[i + 1], hi[i]);
  }
  return m;
}

TEST(Relax, SplitAndCollapseThresholdsAreInclusiveOfTheRightEnd) {
  // Edges of length exactly max_length stay; exactly min_length collapse.
  TriMesh strip = flat_strip(3);
  const size_t faces = strip.n_faces();
  EXPECT_FALSE(relax_split_long_edges(strip, 1.0, 1, 2.0, false));
  // The bound of 0.999 is just under every edge, so nothing may collapse; the same call with 1.0
  // below must collapse something.
  EXPECT_FALSE(relax_collapse_short_edges(strip, 0.999, 10, 1e-4, 1, 0, 1, false, false));
  EXPECT_EQ(strip.n_faces(), faces);
  // The whole strip at its own length is left as it is by the iteration.
  TriMesh relaxed = flat_strip(3);
  relax(relaxed, 1.0, 1, 1.0, false, 3, true, true, -1, 1, 1e-6, false, 0.5, 4.0 / 3.0, 10, true, false);
  EXPECT_EQ(relaxed.n_faces(), faces);
  for (auto v : relaxed.vertices()) EXPECT_EQ(relaxed.point(v), strip.point(v));

  TriMesh shrunk = flat_strip(3);
  EXPECT_TRUE(relax_collapse_short_edges(shrunk, 1.0, 10, 1e-4, 1, 0, 1, false, false));
  EXPECT_LT(shrunk.n_faces(), faces);
}

TEST(Relax, RefusesABadTargetLengthAndLeavesTheMesh) {
  // NaN is listed because every ordered comparison with it is false, so a plain test for L <= 0
  // would let it through. The checks after the throw require that the mesh was not yet touched.
  for (double L : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(L);
    TriMesh mesh = plyvex_test::cube(Vec3(0, 0, 0), Vec3(1, 1, 1));
    relax_options_t o;
    o.target_length = L;
    EXPECT_THROW(relax(mesh, o), std::invalid_argument);
    EXPECT_EQ(mesh.n_faces(), 12u);
    EXPECT_FALSE(mesh.has_face_normals());
  }
  TriMesh mesh = plyvex_test::cube(Vec3(0, 0, 0), Vec3(1, 1, 1));
  relax_options_t o;
  // No iterations is a valid request, not an error: relax returns false and the cube keeps its 12
  // faces.
  o.iterations = 0;
  EXPECT_FALSE(relax(mesh, o));
  EXPECT_EQ(mesh.n_faces(), 12u);
}

}  // namespace
}  // namespace plyvex
