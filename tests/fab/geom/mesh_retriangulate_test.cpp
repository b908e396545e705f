#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "self_intersection_fixtures.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using plyvex_test::TriMesh;
using plyvex_test::Vec3;
using EH = OpenMesh::EdgeHandle;
using FH = OpenMesh::FaceHandle;
using VH = OpenMesh::VertexHandle;

// The vertices that stand for a record in the mesh.
std::set<VH> record_vertices(const EFIntersection& r) {
  std::set<VH> out(r.vertices.begin(), r.vertices.end());
  if (r.edge_vertex.is_valid()) out.insert(r.edge_vertex);
  if (r.face_vertex.is_valid()) out.insert(r.face_vertex);
  return out;
}

int edges_between(const TriMesh& m, const std::set<VH>& a, const std::set<VH>& b) {
  int n = 0;
  for (VH x : a)
    for (VH y : b)
      if (x != y && m.edge_handle(x, y).is_valid()) n++;
  return n;
}

struct Cut {
  TriMesh mesh;
  std::vector<EFIntersection> records;
  std::vector<FaceTriangulation> triangulations;
};

Cut cut(TriMesh mesh) {
  Cut c{std::move(mesh), {}, {}};
  c.records = find_self_intersections_trusty(c.mesh, false);
  c.triangulations = retriangulate_faces(c.mesh, c.records);
  split_intersecting_primitives(c.mesh, c.triangulations);
  return c;
}

struct MeshCase {
  const char* name;
  TriMesh mesh;
  int junctions;  // kind-2 records expected
};

std::vector<MeshCase> cases() {
  std::vector<MeshCase> out;
  out.push_back({"two boxes", plyvex_test::two_boxes(), 0});
  TriMesh tilted = plyvex_test::two_boxes();
  plyvex_test::tilt(tilted);
  out.push_back({"two boxes tilted", std::move(tilted), 0});
  // Three bars meet at eight triple points.
  out.push_back({"three bars", plyvex_test::boxes(plyvex_test::three_bars()), 8});
  return out;
}

TEST(Retriangulation, CutsEveryCrossedFaceAlongTheCurveKeepingAreaAndManifold) {
  for (MeshCase& mc : cases()) {
    SCOPED_TRACE(mc.name);
    const double area_before = plyvex_test::face_area(mc.mesh);
    const std::size_t vertices_before = mc.mesh.n_vertices();
    Cut c = cut(std::move(mc.mesh));
    TriMesh& m = c.mesh;
    // No face is crossed in its interior any more, junctions included
    // (their vertices share one place).
    EXPECT_FALSE(has_self_intersections(m));
    EXPECT_NEAR(plyvex_test::face_area(m), area_before, 1e-9 * area_before);
    // Each surface stays closed and two-manifold.
    for (EH e : m.edges()) EXPECT_FALSE(m.is_boundary(e)) << "edge " << e.idx();
    for (VH v : m.vertices()) EXPECT_TRUE(m.is_manifold(v)) << "vertex " << v.idx();
    // Temporary lists are gone, vertex types and records are in place.
    OpenMesh::FPropHandleT<std::vector<int>> fl;
    EXPECT_FALSE(m.get_property_handle(fl, "intersections"));
    OpenMesh::VPropHandleT<VertexType> vt;
    OpenMesh::VPropHandleT<int> vr;
    ASSERT_TRUE(m.get_property_handle(vt, "vertex type"));
    ASSERT_TRUE(m.get_property_handle(vr, "intersection"));
    int junctions = 0, crossings = 0;
    for (int i = 0; i < static_cast<int>(c.records.size()); i++) {
      const EFIntersection& r = c.records[i];
      for (VH v : record_vertices(r)) EXPECT_EQ(m.property(vr, v), i);
      if (r.kind == 0) {
        crossings++;
        EXPECT_EQ(m.property(vt, r.face_vertex), VertexType::IFace);
        EXPECT_EQ(m.property(vt, r.edge_vertex), VertexType::IEdge);
        EXPECT_EQ(m.point(r.face_vertex), r.point);
        EXPECT_EQ(m.point(r.edge_vertex), r.point);
        EXPECT_EQ(r.neighbours.size(), 2u) << "crossing " << i;
      }
      if (r.kind == 2) {
        junctions++;
        EXPECT_EQ(r.vertices.size(), 3u);
        EXPECT_EQ(r.faces.size(), 3u);
        EXPECT_EQ(r.neighbours.size(), 6u);  // three curves pass through
        for (VH v : r.vertices) {
          EXPECT_EQ(m.property(vt, v), VertexType::Intersection);
          EXPECT_EQ(m.point(v), r.point);
        }
        for (int a : r.neighbours) {
          ASSERT_TRUE(r.pairing.count(a));
          const int b = r.pairing.at(a);
          EXPECT_NE(b, a);
          EXPECT_EQ(r.pairing.at(b), a);
          // Straight through: the two pieces leave in opposite directions.
          const Vec3 da = (c.records[a].point - r.point).normalized(), db = (c.records[b].point - r.point).normalized();
          EXPECT_LT(vorn::dot(da, db), 0);
        }
      }
      if (r.kind == 1) ADD_FAILURE() << "no curve runs through a mesh vertex here";
      // Links are symmetric, and each piece of curve is an edge in each of
      // the two surfaces that meet along it.
      for (int n : r.neighbours) {
        EXPECT_TRUE(c.records[n].neighbours.count(i));
        EXPECT_EQ(edges_between(m, record_vertices(r), record_vertices(c.records[n])), 2)
            << "link " << i << " - " << n;
      }
    }
    EXPECT_GT(crossings, 0);
    EXPECT_EQ(junctions, mc.junctions);
    EXPECT_EQ(m.n_vertices(), vertices_before + 2 * crossings + 3 * junctions);
  }
}

// A flat triangle pierced by a second, upright one: each is cut by one
// straight piece, the first between its two crossing points inside it, the
// second between the two points on its edges.
TEST(Retriangulation, OnePieceThroughTwoTriangles) {
  TriMesh m;
  const FH flat = m.add_face(m.add_vertex(Vec3(-2, -2, 0)), m.add_vertex(Vec3(3, -1, 0)), m.add_vertex(Vec3(0, 3, 0)));
  const FH upright =
      m.add_face(m.add_vertex(Vec3(-0.5, 0.1, -1)), m.add_vertex(Vec3(1, 0.2, -1)), m.add_vertex(Vec3(0.3, 0.15, 1)));
  std::vector<EFIntersection> r = find_self_intersections_trusty(m, false);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(find_connecting_face(m, r[0], r[1], flat), upright);
  EXPECT_EQ(find_connecting_face(m, r[0], r[1], upright), flat);
  const std::vector<FaceTriangulation> t = retriangulate_faces(m, r);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].face, flat);
  EXPECT_EQ(t[1].face, upright);
  for (const FaceTriangulation& ft : t) {
    EXPECT_EQ(ft.vertices.size(), 5u);
    EXPECT_EQ(ft.triangles.size(), ft.face == flat ? 5u : 3u);  // 1 + 2 per inner point, 1 + 1 per edge point
  }
  EXPECT_EQ(r[0].neighbours, std::unordered_set<int>{1});
  EXPECT_EQ(r[1].neighbours, std::unordered_set<int>{0});
  const double area = plyvex_test::face_area(m);
  split_intersecting_primitives(m, t);
  EXPECT_NEAR(plyvex_test::face_area(m), area, 1e-12 * area);
  EXPECT_TRUE(m.edge_handle(r[0].face_vertex, r[1].face_vertex).is_valid());
  EXPECT_TRUE(m.edge_handle(r[0].edge_vertex, r[1].edge_vertex).is_valid());
  EXPECT_FALSE(has_self_intersections(m));
}

TEST(Retriangulation, ConnectingFaceMissingIsAnError) {
  TriMesh m = plyvex_test::two_boxes();
  std::vector<EFIntersection> r = find_edge_face_intersections(m, false);
  ASSERT_GE(r.size(), 2u);
  // Two crossings of one face whose edges belong to no common triangle.
  EFIntersection a = r[0], b = r[0];
  for (EH e : m.edges()) {
    const auto fa = m.face_handles(a.edge), fb = m.face_handles(e);
    if (fa[0] != fb[0] && fa[0] != fb[1] && fa[1] != fb[0] && fa[1] != fb[1]) {
      b.edge = e;
      break;
    }
  }
  ASSERT_NE(a.edge, b.edge);
  try {
    find_connecting_face(m, a, b, a.face);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "find_connecting_face: no connecting face found");
  }
}

TEST(Retriangulation, StagesNeedTheirProperties) {
  TriMesh m = plyvex_test::two_boxes();
  std::vector<EFIntersection> r = find_edge_face_intersections(m, false);
  EXPECT_THROW(retriangulate_faces(m, r), vorn::assertion_error);
  EXPECT_THROW(split_intersecting_primitives(m, {}), vorn::assertion_error);
  EXPECT_EQ(m.n_vertices(), 16u);
}

// Running the search twice lists every crossing twice on its face and edge;
// a crossing point then seems joined to its own copy as well as to its two
// neighbours, and the curve through the face no longer ends. The stage
// reports it and leaves mesh and records as they were.
TEST(Retriangulation, ACurveThatDoesNotEndIsAnErrorAndChangesNothing) {
  TriMesh m = plyvex_test::two_boxes();
  find_self_intersections_trusty(m, false);
  std::vector<EFIntersection> r = find_self_intersections_trusty(m, false);
  const std::size_t vertices = m.n_vertices(), records = r.size();
  try {
    retriangulate_faces(m, r);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("does not end"), std::string::npos) << e.what();
  }
  EXPECT_EQ(m.n_vertices(), vertices);
  OpenMesh::VPropHandleT<VertexType> vt;
  EXPECT_FALSE(m.get_property_handle(vt, "vertex type"));
  ASSERT_EQ(r.size(), records);
  for (const EFIntersection& x : r) {
    EXPECT_FALSE(x.face_vertex.is_valid() && x.kind == 0);
    EXPECT_TRUE(x.kind != 0 || x.neighbours.empty());
  }
}

// A triangulation that repeats an existing face cannot be built in: an error,
// and the mesh keeps its faces and its lists.
TEST(Retriangulation, SplitRefusedIsAnErrorAndChangesNothing) {
  TriMesh m = plyvex_test::two_boxes();
  find_self_intersections_trusty(m, false);
  const FH f(0), g(1);
  const auto gv = m.vertex_handles(g);
  const FaceTriangulation bad{f, {gv[0], gv[1], gv[2]}, {vorn::Vec3i(0, 1, 2)}};
  EXPECT_THROW(split_intersecting_primitives(m, {bad}), std::runtime_error);
  EXPECT_EQ(m.n_faces(), 24u);
  EXPECT_FALSE(m.has_face_status() && m.status(f).deleted());
  OpenMesh::FPropHandleT<std::vector<int>> fl;
  EXPECT_TRUE(m.get_property_handle(fl, "intersections"));
}

TEST(Retriangulation, FacePropertyTravelsToTheNewFaces) {
  TriMesh m = plyvex_test::two_boxes();
  OpenMesh::FPropHandleT<int> label;
  m.add_property(label, "label");
  for (FH f : m.faces()) m.property(label, f) = 100 + f.idx();
  std::vector<EFIntersection> r = find_self_intersections_trusty(m, false);
  const std::vector<FaceTriangulation> t = retriangulate_faces(m, r);
  const std::size_t faces_before = m.n_faces();
  split_intersecting_primitives<int>(m, t, label);
  std::size_t added = 0;
  for (const FaceTriangulation& ft : t) added += ft.triangles.size();
  ASSERT_EQ(m.n_faces(), faces_before + added);
  std::size_t next = faces_before;
  for (const FaceTriangulation& ft : t)
    for (std::size_t i = 0; i < ft.triangles.size(); i++) EXPECT_EQ(m.property(label, FH(next++)), 100 + ft.face.idx());
}

}  // namespace
}  // namespace plyvex

namespace plyvex {
namespace {

// Boxes that share a plane and edge lines: the separation moves the
// touching primitives apart first, and the cut then goes through cleanly.
TEST(Retriangulation, AfterSeparationTouchingBoxesCutCleanly) {
  TriMesh m = plyvex_test::boxes({plyvex_test::first_box(), {Vec3(0, -0.5, -0.5), Vec3(2, 0.5, 1)}});
  const double diagonal = (m.bounding_box().max - m.bounding_box().min).magnitude();
  std::vector<EFIntersection> r = find_self_intersections(m, 1e-8 * diagonal, 1e-6 * diagonal);
  EXPECT_FALSE(has_degenerate_intersections(m, 1e-8 * diagonal));
  ASSERT_FALSE(r.empty());
  const double area = plyvex_test::face_area(m);
  split_intersecting_primitives(m, retriangulate_faces(m, r));
  EXPECT_NEAR(plyvex_test::face_area(m), area, 1e-9 * area);
  EXPECT_FALSE(has_self_intersections(m));
  for (EH e : m.edges()) EXPECT_FALSE(m.is_boundary(e));
  for (VH v : m.vertices()) EXPECT_TRUE(m.is_manifold(v));
  const std::vector<PathType> paths = find_paths(m, r);
  ASSERT_FALSE(paths.empty());
  for (const PathType& p : paths) EXPECT_TRUE(p.closed);
}

}  // namespace
}  // namespace plyvex
