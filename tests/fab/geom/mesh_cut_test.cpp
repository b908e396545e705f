#include <gtest/gtest.h>

#include <OpenMesh/Core/System/omstream.hh>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fab/geom/mesh-intersections.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using Lattice = std::function<Vec3(int, int, int)>;

// The surface of the lattice cube [0, n]^3, each unit square split into two
// triangles facing outward, with lattice point (i, j, k) placed at at(i, j, k).
// A map that keeps orientation keeps the faces outward.
void add_box(TriMesh& m, int n, const Lattice& at) {
  std::map<std::tuple<int, int, int>, TriMesh::VertexHandle> index;
  auto vertex = [&](int c[3]) {
    auto key = std::make_tuple(c[0], c[1], c[2]);
    auto it = index.find(key);
    if (it != index.end()) return it->second;
    return index[key] = m.add_vertex(at(c[0], c[1], c[2]));
  };
  for (int a = 0; a < 3; a++) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    for (int side : {0, n})
      for (int u = 0; u < n; u++)
        for (int v = 0; v < n; v++) {
          TriMesh::VertexHandle q[4];
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int k = 0; k < 4; k++) {
            int p[3];
            p[a] = side, p[b] = u + du[k], p[c] = v + dv[k];
            q[k] = vertex(p);
          }
          if (side == n) m.add_face(q[0], q[1], q[2]), m.add_face(q[0], q[2], q[3]);
          else m.add_face(q[0], q[2], q[1]), m.add_face(q[0], q[3], q[2]);
        }
  }
}

Lattice axis_box(Vec3 lo, Vec3 hi, int n) {
  return [=](int i, int j, int k) {
    return Vec3(lo.x + (hi.x - lo.x) * i / n, lo.y + (hi.y - lo.y) * j / n, lo.z + (hi.z - lo.z) * k / n);
  };
}

TriMesh box_mesh(Vec3 lo, Vec3 hi, int n = 1) {
  TriMesh m;
  add_box(m, n, axis_box(lo, hi, n));
  return m;
}

// Every edge has a face on both sides and every vertex is a single fan.
bool is_closed(const TriMesh& m) {
  if (m.n_faces() == 0) return false;
  for (auto e : m.edges())
    if (m.is_boundary(e)) return false;
  for (auto v : m.vertices())
    if (!m.is_manifold(v) || m.is_isolated(v)) return false;
  return true;
}

// Whether the mirror image of every vertex across the plane is a vertex.
bool is_mirror_symmetric(const TriMesh& m, const plane_t& pl) {
  const Vec3 n = pl.n / pl.n.magnitude();
  for (auto v : m.vertices()) {
    const Vec3 p = m.point(v), image = p - n * (2 * vorn::dot(p - pl.p, n));
    bool found = false;
    for (auto w : m.vertices()) found = found || (m.point(w) - image).magnitude() < 1e-9;
    if (!found) return false;
  }
  return true;
}

// Enclosed volume measured about a point of the plane, so that a surface
// left open along the plane counts as if capped there.
double volume_about(const TriMesh& m, const Vec3& origin) {
  TriMesh moved(m);
  moved.translate(-origin);
  return moved.volume();
}

TEST(MeshCut, SymmetricCutOfClosedBoxesIsClosedAndSymmetric) {
  struct Case {
    std::string name;
    TriMesh mesh;
    plane_t plane;
    double volume;  // of the symmetric result
  };
  const Vec3 lo(0.2, -0.3, 0), hi(1.7, 0.4, 3);
  const std::vector<Case> cases = {
      {"unit cube at its centre", box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)), plane_t(Vec3(0.5, 0.5, 0.5), Vec3(0, 0, 1)),
       1.0},
      // The plane passes through a ring of vertices: no edge is split.
      {"plane through vertices", box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1), 2),
       plane_t(Vec3(0, 0, 0.5), Vec3(0, 0, 1)), 1.0},
      // Kept part z in [0, 1]; its mirror fills [1, 2]. The normal is not of unit length.
      {"off-centre box, long normal", box_mesh(lo, hi, 3), plane_t(Vec3(0, 0, 1), Vec3(0, 0, 5)),
       2 * 1.5 * 0.7 * 1.0},
      // Kept part x in [0.5, 1.7] (behind the normal), mirrored to [-0.7, 0.5].
      {"off-centre box, normal along -x", box_mesh(lo, hi, 2), plane_t(Vec3(0.5, 9, 9), Vec3(-0.1, 0, 0)),
       2 * 1.2 * 0.7 * 3.0},
      // By the cube's central symmetry each side of a plane through the
      // centre holds half of it.
      {"unit cube, slanted plane through the centre", box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1), 3),
       plane_t(Vec3(0.5, 0.5, 0.5), Vec3(1, 2, 0.5)), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t faces_before = c.mesh.n_faces();
    auto r = cut(c.mesh, c.plane, true, 1e-4);
    EXPECT_EQ(c.mesh.n_faces(), faces_before);  // the input is untouched
    EXPECT_TRUE(is_closed(*r));
    EXPECT_TRUE(is_mirror_symmetric(*r, c.plane));
    EXPECT_NEAR(r->volume(), c.volume, 1e-9);
  }
}

TEST(MeshCut, PlaneThroughVerticesSplitsNoEdge) {
  // The symmetric cut of the two-by-two cube at its middle ring gives back
  // the same lattice: as many vertices and faces as the input.
  TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1), 2);
  auto r = cut(cube, plane_t(Vec3(0, 0, 0.5), Vec3(0, 0, 1)), true, 1e-4);
  EXPECT_EQ(r->n_vertices(), cube.n_vertices());
  EXPECT_EQ(r->n_faces(), cube.n_faces());
  // A vertex just off the plane (within the band) is moved onto it.
  TriMesh nudged(cube);
  for (auto v : nudged.vertices())
    if (nudged.point(v).z == 0.5) nudged.point(v).z += 1e-6;
  auto s = cut(nudged, plane_t(Vec3(0, 0, 0.5), Vec3(0, 0, 1)), false, 1e-4);
  int on_plane = 0;
  for (auto v : s->vertices()) on_plane += s->point(v).z == 0.5;
  EXPECT_EQ(on_plane, 8);
  EXPECT_EQ(s->n_vertices(), 17u);
}

TEST(MeshCut, OneSidedCutIsOpenExactlyAlongThePlane) {
  // Both sides of a slanted plane, measured about a point of the plane, add
  // up to the whole; the border lies in the plane, the kept part behind the normal.
  TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(2, 1, 1), 3);
  const plane_t pl(Vec3(0.7, 0.4, 0.6), Vec3(0.3, -1, 2));
  double total = 0;
  for (double sign : {1.0, -1.0}) {
    const plane_t side(pl.p, pl.n * sign);
    auto r = cut(cube, side, false, 1e-4);
    ASSERT_GT(r->n_faces(), 0u);
    int border = 0;
    for (auto e : r->edges()) {
      if (!r->is_boundary(e)) continue;
      border++;
      for (auto v : r->vertex_handles(e)) EXPECT_NEAR(dist_point_to_plane(r->point(v), side), 0, 1e-12);
    }
    EXPECT_GE(border, 3);
    for (auto v : r->vertices()) EXPECT_GE(signed_dist_point_to_plane(r->point(v), side), -1e-12);
    total += volume_about(*r, pl.p);
  }
  EXPECT_NEAR(total, 2.0, 1e-9);
}

TEST(MeshCut, TwoComponentsOneTouchingThePlaneAlongAnEdge) {
  // A cube crossing the plane z = 0.5 and a square prism standing on its
  // edge (cross-section a square of diagonal 1, volume 0.5) whose top edge
  // lies in the plane. The mirrored prism meets the original only along that
  // edge: sharing it would give the edge four faces.
  TriMesh m = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  add_box(m, 1, [](int i, int j, int k) {
    const double u = j - 0.5, v = k - 0.5;
    return Vec3(3 + i, (u - v) / 2, (u + v) / 2);
  });
  const plane_t pl(Vec3(0, 0, 0.5), Vec3(0, 0, 1));
  auto r = cut(m, pl, true, 1e-4);
  EXPECT_TRUE(is_closed(*r));
  EXPECT_TRUE(is_mirror_symmetric(*r, pl));
  EXPECT_NEAR(r->volume(), 2 * 0.5 + 2 * 0.5, 1e-9);
  // Cutting away the side holding everything leaves nothing.
  auto none = cut(m, plane_t(Vec3(0, 0, -1), Vec3(0, 0, 1)), true, 1e-4);
  EXPECT_EQ(none->n_faces(), 0u);
  EXPECT_EQ(none->n_vertices(), 0u);
}

TEST(MeshCut, LogStreamsKeepTheirStateAcrossTheMirrorStep) {
  TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  const plane_t pl(Vec3(0.5, 0.5, 0.5), Vec3(0, 0, 1));
  omerr().disable();
  cut(cube, pl, true, 1e-4);
  EXPECT_FALSE(omerr().is_enabled());
  EXPECT_TRUE(omlog().is_enabled());
  EXPECT_TRUE(omout().is_enabled());
  omerr().enable();
}

}  // namespace
}  // namespace plyvex
