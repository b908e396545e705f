#include <gtest/gtest.h>

#include <OpenMesh/Tools/Subdivider/Uniform/LoopT.hh>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cmath>
#include <limits>
#include <set>

#include "mesh_fixtures.h"
#include "vorn/rotation.h"
#include "vorn/trimesh.h"

using namespace vorn;
using vorn::test::add_box;
using vorn::test::hole_count;
using vorn::test::is_closed_manifold;
using vorn::test::live_faces;
using vorn::test::unit_cube;
using VH = TriMesh::VertexHandle;
using HH = TriMesh::HalfedgeHandle;
using EH = TriMesh::EdgeHandle;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

HH first_boundary_halfedge(const TriMesh& m) {
  for (auto h : m.halfedges())
    if (m.is_boundary(h)) return h;
  return HH();
}

// Triangular bipyramid: equator a, b, c (0, 1, 2), apexes t (3) above and u (4)
// below. The equator is a closed triangle of edges that is not a face.
TriMesh bipyramid() {
  TriMesh m;
  VH a = m.add_vertex(Vec3(1, 0, 0)), b = m.add_vertex(Vec3(-0.5, 0.8, 0)), c = m.add_vertex(Vec3(-0.5, -0.8, 0));
  VH t = m.add_vertex(Vec3(0, 0, 1)), u = m.add_vertex(Vec3(0.1, 0.1, -2));
  m.add_face(a, b, t);
  m.add_face(b, c, t);
  m.add_face(c, a, t);
  m.add_face(b, a, u);
  m.add_face(c, b, u);
  m.add_face(a, c, u);
  return m;
}

}  // namespace

TEST(BoundaryLoop, OpenBoxRim) {
  TriMesh m = unit_cube(true);
  EXPECT_TRUE(m.has_boundary());
  HH start = first_boundary_halfedge(m);
  ASSERT_TRUE(start.is_valid());
  std::vector<HH> loop = m.boundary_loop(start);
  ASSERT_EQ(loop.size(), 4u);
  EXPECT_EQ(loop.front(), start);
  std::set<int> corners;
  for (size_t i = 0; i < loop.size(); i++) {
    EXPECT_TRUE(m.is_boundary(loop[i]));
    EXPECT_EQ(m.to_vertex_handle(loop[i]), m.from_vertex_handle(loop[(i + 1) % loop.size()]));
    corners.insert(m.to_vertex_handle(loop[i]).idx());
  }
  EXPECT_EQ(corners, (std::set<int>{4, 5, 6, 7}));  // the top corners
  // Started on a halfedge with a face, the walk gives that face's halfedges.
  HH inner = m.opposite_halfedge_handle(start);
  EXPECT_EQ(m.boundary_loop(inner).size(), 3u);
}

TEST(FillHole, ClosesOpenBoxes) {
  struct Case {
    const char* name;
    TriMesh mesh;
    size_t new_faces;
  };
  TriMesh tetra_open = vorn::test::tetrahedron();
  tetra_open.request_face_status();
  tetra_open.request_edge_status();
  tetra_open.request_vertex_status();
  tetra_open.delete_face(TriMesh::FaceHandle(2), false);
  tetra_open.garbage_collection();
  const double tetra_volume = vorn::test::tetrahedron().volume();
  Case cases[] = {
      {"square rim: fan of four around a new centre", unit_cube(true), 4},
      {"triangle rim: one face, no new vertex", tetra_open, 1},
  };
  const double volumes[] = {1, tetra_volume};
  const size_t new_vertices[] = {1, 0};
  for (size_t k = 0; k < 2; k++) {
    Case& c = cases[k];
    SCOPED_TRACE(c.name);
    TriMesh& m = c.mesh;
    size_t n = m.n_vertices();
    std::vector<TriMesh::FaceHandle> faces = m.fill_hole(m.boundary_loop(first_boundary_halfedge(m)), inf);
    EXPECT_EQ(faces.size(), c.new_faces);
    EXPECT_EQ(m.n_vertices(), n + new_vertices[k]);
    EXPECT_TRUE(is_closed_manifold(m));
    EXPECT_NEAR(m.volume(), volumes[k], 1e-12);
  }
}

TEST(FillHole, LeavesHolesAboveTheBoundAndNonHolesAlone) {
  TriMesh m = unit_cube(true);
  std::vector<HH> loop = m.boundary_loop(first_boundary_halfedge(m));
  EXPECT_TRUE(m.fill_hole(loop, 3.999).empty());  // the rim is 4 long
  EXPECT_TRUE(m.has_boundary());
  // The halfedges of a face are no hole.
  HH inner = m.opposite_halfedge_handle(loop[0]);
  EXPECT_TRUE(m.fill_hole(m.boundary_loop(inner), inf).empty());
  // A broken chain is no hole either.
  std::vector<HH> broken = {loop[0], loop[2], loop[1], loop[3]};
  EXPECT_TRUE(m.fill_hole(broken, inf).empty());
  EXPECT_TRUE(m.fill_hole({}, inf).empty());
  std::vector<HH> twice = loop;
  twice.insert(twice.end(), loop.begin(), loop.end());
  EXPECT_TRUE(m.fill_hole(twice, inf).empty());
  EXPECT_EQ(live_faces(m), 10);
  EXPECT_EQ(m.fill_hole(loop, 4.001).size(), 4u);
  EXPECT_FALSE(m.has_boundary());
}

TEST(FillHoles, EveryHoleOfTheMesh) {
  // A box open at top and bottom, plus a second open box elsewhere: three holes.
  TriMesh m;
  add_box(m, Vec3(0, 0, 0), Vec3(2, 1, 1), true);
  add_box(m, Vec3(5, 0, 0), Vec3(6, 1, 3), true);
  m.request_face_status();
  m.request_edge_status();
  m.request_vertex_status();
  m.delete_face(TriMesh::FaceHandle(0), false);  // bottom of the first box
  m.delete_face(TriMesh::FaceHandle(1), false);
  m.garbage_collection();
  EXPECT_EQ(hole_count(m), 3);
  std::vector<TriMesh::FaceHandle> faces = m.fill_holes(std::numeric_limits<double>::max());
  EXPECT_EQ(faces.size(), 12u);
  EXPECT_TRUE(is_closed_manifold(m));
  EXPECT_NEAR(m.volume(), 2 + 3, 1e-12);
  EXPECT_TRUE(m.fill_holes(inf).empty());  // nothing left to do
}

TEST(FillHoles, BoundSelectsTheSmallHoles) {
  TriMesh m;
  add_box(m, Vec3(0, 0, 0), Vec3(1, 1, 1), true);    // rim 4
  add_box(m, Vec3(5, 0, 0), Vec3(8, 3, 1), true);    // rim 12
  EXPECT_EQ(m.fill_holes(5).size(), 4u);
  EXPECT_EQ(hole_count(m), 1);
}

TEST(FillHole, LoopThroughAVertexTwiceIsFilledPerPart) {
  // Two triangles sharing only vertex 0: one boundary loop passes 0 twice.
  TriMesh m;
  VH o = m.add_vertex(Vec3(0, 0, 0));
  VH a = m.add_vertex(Vec3(1, 0, 0)), b = m.add_vertex(Vec3(1, 1, 0));
  VH c = m.add_vertex(Vec3(-1, 0, 0)), d = m.add_vertex(Vec3(-1, -1, 0));
  m.add_face(o, a, b);
  m.add_face(o, c, d);
  HH start = first_boundary_halfedge(m);
  std::vector<HH> loop = m.boundary_loop(start);
  ASSERT_EQ(loop.size(), 6u);
  std::vector<TriMesh::FaceHandle> faces = m.fill_hole(loop, inf);
  EXPECT_EQ(faces.size(), 2u);
  // The pinch vertex gets a copy, so that both closed parts are manifold.
  EXPECT_EQ(m.n_vertices(), 6u);
  EXPECT_EQ(m.point(VH(5)), m.point(o));
  EXPECT_TRUE(is_closed_manifold(m));
  for (auto f : m.faces()) EXPECT_EQ(m.valence(f), 3u);
  EXPECT_EQ(vorn::test::live_faces(m), 4);
}

TEST(FillHole, TwoSidedSlitCannotBeTriangulated) {
  TriMesh m = unit_cube();
  EH e = m.edge_handle(VH(0), VH(1));
  std::vector<EH> cut = m.separate_edge(e);  // both ends inside the surface: a slit
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_TRUE(vorn::test::links_consistent(m));
  EXPECT_EQ(hole_count(m), 1);
  std::vector<HH> loop = m.boundary_loop(m.halfedge_handle(cut[0], 0).is_valid() && m.is_boundary(m.halfedge_handle(cut[0], 0))
                                             ? m.halfedge_handle(cut[0], 0)
                                             : m.halfedge_handle(cut[0], 1));
  EXPECT_EQ(loop.size(), 2u);
  EXPECT_TRUE(m.fill_hole(loop, inf).empty());
  EXPECT_NEAR(m.volume(), 1, 1e-12);  // the surface itself is unchanged
}

TEST(SeparateEdge, SplitsAHoleIntoTwoTriangles) {
  // Take the two faces of edge (a, b) off a tetrahedron: a four-sided hole
  // a-c-b-d remains, crossed by the edge c-d. Cutting along c-d leaves two
  // triangular holes, each closed by one face.
  TriMesh m = vorn::test::tetrahedron();
  m.request_face_status();
  m.request_edge_status();
  m.request_vertex_status();
  VH a(0), b(1), c(2), d(3);
  m.delete_edge(m.edge_handle(a, b), false);
  ASSERT_EQ(live_faces(m), 2);
  EH f = m.edge_handle(c, d);
  std::vector<EH> new_edges = m.separate_edge(f);
  ASSERT_EQ(new_edges.size(), 2u);
  EXPECT_EQ(new_edges[0], f);
  EXPECT_EQ(m.n_vertices(), 6u);  // c and d each split in two
  EXPECT_TRUE(vorn::test::links_consistent(m));
  for (EH e : new_edges) {
    ASSERT_TRUE(m.is_boundary(e));
    HH h = m.is_boundary(m.halfedge_handle(e, 0)) ? m.halfedge_handle(e, 0) : m.halfedge_handle(e, 1);
    std::vector<VH> v;
    for (HH g : m.boundary_loop(h)) v.push_back(m.to_vertex_handle(g));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_TRUE(m.add_face(v[0], v[1], v[2]).is_valid());
  }
  EXPECT_FALSE(m.has_boundary());
  for (auto v : m.vertices()) EXPECT_TRUE(m.is_manifold(v));
  // Two closed, doubly covered triangles enclose nothing.
  EXPECT_NEAR(m.volume(), 0, 1e-12);
  // Boundary and deleted edges are not cut again.
  EXPECT_TRUE(m.separate_edge(m.edge_handle(a, b)).empty());
}

TEST(SeparateEdges, CutsANeckIntoTwoCappableHoles) {
  TriMesh m = bipyramid();
  const double volume = m.volume();
  ASSERT_GT(volume, 0);
  VH a(0), b(1), c(2);
  std::vector<VH> cut = m.separate_edges({m.edge_handle(a, b), m.edge_handle(b, c), m.edge_handle(c, a)});
  EXPECT_EQ(cut.size(), 6u);  // the three equator vertices and their copies
  EXPECT_EQ(m.n_vertices(), 8u);
  EXPECT_TRUE(vorn::test::links_consistent(m));
  EXPECT_EQ(hole_count(m), 2);
  int filled = 0;
  for (VH v : cut) {
    HH h = m.halfedge_handle(v);
    if (!m.is_boundary(h)) continue;
    if (!m.fill_hole(m.boundary_loop(h), inf).empty()) filled++;
  }
  EXPECT_EQ(filled, 2);
  EXPECT_TRUE(is_closed_manifold(m));
  // The two capped halves together hold what the whole did.
  EXPECT_NEAR(m.volume(), volume, 1e-12);
  EXPECT_NEAR(m.area(), bipyramid().area() + 2 * Triangle<Vec3>(m.point(a), m.point(b), m.point(c)).area(), 1e-12);
}

TEST(SeparateEdges, KeepsPropertiesOnTheCopies) {
  TriMesh m = bipyramid();
  m.request_vertex_colors();
  for (auto v : m.vertices()) m.set_color(v, OVec<unsigned char, 4>(v.idx(), 0, 0, 255));
  std::vector<VH> cut = m.separate_edges({m.edge_handle(VH(0), VH(1)), m.edge_handle(VH(1), VH(2)), m.edge_handle(VH(2), VH(0))});
  for (VH v : cut)
    if (v.idx() >= 5) {
      // A copy sits where one of the equator vertices is and carries its colour.
      int source = m.color(v)[0];
      ASSERT_LT(source, 3);
      EXPECT_EQ(m.point(v), m.point(VH(source)));
    }
}

TEST(FillHoles, RandomlyHoledSurfacesCloseAgain) {
  // Faces taken at random off a finely divided closed surface leave holes of
  // every shape, pinched ones included; filling must always give back a
  // closed two-manifold surface with consistent links.
  boost::random::mt19937 gen(5489);
  int filled_rounds = 0, pinched_rounds = 0;
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    TriMesh m;
    add_box(m, Vec3(0, 0, 0), Vec3(1, 1, 1));
    OpenMesh::Subdivider::Uniform::LoopT<TriMesh> loop;
    loop.attach(m);
    loop(2);
    loop.detach();
    m.request_face_status();
    m.request_edge_status();
    m.request_vertex_status();
    const int holes = boost::random::uniform_int_distribution<int>(1, 25)(gen);
    for (int k = 0; k < holes; k++) {
      TriMesh::FaceHandle f(boost::random::uniform_int_distribution<int>(0, int(m.n_faces()) - 1)(gen));
      if (!m.status(f).deleted()) m.delete_face(f, true);
    }
    m.garbage_collection();
    ASSERT_TRUE(vorn::test::links_consistent(m));
    for (auto v : m.vertices())
      if (!m.is_manifold(v)) {
        pinched_rounds++;
        break;
      }
    if (m.fill_holes(inf).size()) filled_rounds++;
    EXPECT_TRUE(is_closed_manifold(m));
  }
  EXPECT_GT(filled_rounds, 30);
  EXPECT_GT(pinched_rounds, 5);
}

TEST(SeparateEdges, RandomCutsKeepLinksConsistent) {
  // Cut along random sets of edges: the links must stay consistent, every
  // cut edge must come out as two boundary edges, and filling must close
  // every hole except two-sided slits.
  boost::random::mt19937 gen(5489);
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    TriMesh m;
    add_box(m, Vec3(0, 0, 0), Vec3(1, 1, 1));
    OpenMesh::Subdivider::Uniform::LoopT<TriMesh> loop;
    loop.attach(m);
    loop(1);
    loop.detach();
    const size_t faces = m.n_faces();
    std::vector<EH> edges;
    const int n = boost::random::uniform_int_distribution<int>(1, 12)(gen);
    for (int k = 0; k < n; k++)
      edges.push_back(EH(boost::random::uniform_int_distribution<int>(0, int(m.n_edges()) - 1)(gen)));
    std::vector<VH> cut = m.separate_edges(edges);
    ASSERT_TRUE(vorn::test::links_consistent(m));
    EXPECT_EQ(m.n_faces(), faces);
    for (EH e : edges) EXPECT_TRUE(m.is_boundary(e));
    std::set<int> cut_set;
    for (VH v : cut) cut_set.insert(v.idx());
    for (EH e : edges) {
      EXPECT_TRUE(cut_set.count(m.from_vertex_handle(m.halfedge_handle(e, 0)).idx()));
      EXPECT_TRUE(cut_set.count(m.to_vertex_handle(m.halfedge_handle(e, 0)).idx()));
    }
    m.fill_holes(inf);
    ASSERT_TRUE(vorn::test::links_consistent(m));
    for (auto h : m.halfedges()) {
      if (m.is_boundary(h)) {
        EXPECT_EQ(m.boundary_loop(h).size(), 2u);
      }
    }
    for (auto v : m.vertices()) EXPECT_TRUE(m.is_manifold(v));
  }
}
