#include <gtest/gtest.h>

#include <array>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "vorn-cgal/constrained-delaunay.h"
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

// ---------------------------------------------------------------------------
// The stages change the mesh in place and visit only the faces with listed
// crossings. The references below take the plain road (every face visited,
// on a copy that replaces the mesh at the end); both must leave the same
// mesh, records and triangulations, and a failure must leave everything as
// it was.

namespace plyvex {
namespace {

using HH = OpenMesh::HalfedgeHandle;
using Lists = std::vector<int>;

template <class Handle>
void expect_same_slot(const TriMesh& a, const TriMesh& b, const char* name) {
  Handle ha, hb;
  const bool in_a = a.get_property_handle(ha, name), in_b = b.get_property_handle(hb, name);
  EXPECT_EQ(in_a, in_b) << name;
  if (in_a && in_b) {
    EXPECT_EQ(ha.idx(), hb.idx()) << name;
  }
}

// Elements, connectivity, points, status bits and the pipeline's properties
// (values and slots) are equal.
void expect_same_mesh(const TriMesh& a, const TriMesh& b) {
  ASSERT_EQ(a.n_vertices(), b.n_vertices());
  ASSERT_EQ(a.n_edges(), b.n_edges());
  ASSERT_EQ(a.n_faces(), b.n_faces());
  EXPECT_EQ(a.n_vprops(), b.n_vprops());
  EXPECT_EQ(a.n_eprops(), b.n_eprops());
  EXPECT_EQ(a.n_hprops(), b.n_hprops());
  EXPECT_EQ(a.n_fprops(), b.n_fprops());
  ASSERT_EQ(a.has_vertex_status(), b.has_vertex_status());
  ASSERT_EQ(a.has_halfedge_status(), b.has_halfedge_status());
  ASSERT_EQ(a.has_edge_status(), b.has_edge_status());
  ASSERT_EQ(a.has_face_status(), b.has_face_status());
  int differences = 0;
  auto differ = [&](bool d, const char* what, int i) {
    if (d && differences++ < 5) ADD_FAILURE() << what << " " << i;
  };
  for (VH v : a.all_vertices()) {
    differ(a.point(v) != b.point(v), "point", v.idx());
    differ(a.halfedge_handle(v) != b.halfedge_handle(v), "vertex halfedge", v.idx());
    if (a.has_vertex_status()) differ(a.status(v).bits() != b.status(v).bits(), "vertex status", v.idx());
  }
  for (HH h : a.all_halfedges()) {
    differ(a.next_halfedge_handle(h) != b.next_halfedge_handle(h), "next", h.idx());
    differ(a.prev_halfedge_handle(h) != b.prev_halfedge_handle(h), "prev", h.idx());
    differ(a.face_handle(h) != b.face_handle(h), "halfedge face", h.idx());
    differ(a.to_vertex_handle(h) != b.to_vertex_handle(h), "to vertex", h.idx());
    if (a.has_halfedge_status()) differ(a.status(h).bits() != b.status(h).bits(), "halfedge status", h.idx());
  }
  if (a.has_edge_status())
    for (EH e : a.all_edges()) differ(a.status(e).bits() != b.status(e).bits(), "edge status", e.idx());
  for (FH f : a.all_faces()) {
    differ(a.halfedge_handle(f) != b.halfedge_handle(f), "face halfedge", f.idx());
    if (a.has_face_status()) differ(a.status(f).bits() != b.status(f).bits(), "face status", f.idx());
  }
  expect_same_slot<OpenMesh::VPropHandleT<int>>(a, b, "intersection");
  expect_same_slot<OpenMesh::VPropHandleT<VertexType>>(a, b, "vertex type");
  expect_same_slot<OpenMesh::FPropHandleT<Lists>>(a, b, "intersections");
  expect_same_slot<OpenMesh::EPropHandleT<Lists>>(a, b, "intersections");
  OpenMesh::VPropHandleT<int> ra, rb;
  if (a.get_property_handle(ra, "intersection") && b.get_property_handle(rb, "intersection"))
    for (VH v : a.all_vertices()) differ(a.property(ra, v) != b.property(rb, v), "intersection", v.idx());
  OpenMesh::VPropHandleT<VertexType> ta, tb;
  if (a.get_property_handle(ta, "vertex type") && b.get_property_handle(tb, "vertex type"))
    for (VH v : a.all_vertices()) differ(a.property(ta, v) != b.property(tb, v), "vertex type", v.idx());
  OpenMesh::FPropHandleT<Lists> fa, fb;
  if (a.get_property_handle(fa, "intersections") && b.get_property_handle(fb, "intersections"))
    for (FH f : a.all_faces()) differ(a.property(fa, f) != b.property(fb, f), "face list", f.idx());
  OpenMesh::EPropHandleT<Lists> ea, eb;
  if (a.get_property_handle(ea, "intersections") && b.get_property_handle(eb, "intersections"))
    for (EH e : a.all_edges()) differ(a.property(ea, e) != b.property(eb, e), "edge list", e.idx());
}

void expect_same_records(const std::vector<EFIntersection>& a, const std::vector<EFIntersection>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].kind, b[i].kind);
    EXPECT_EQ(a[i].edge, b[i].edge);
    EXPECT_EQ(a[i].face, b[i].face);
    EXPECT_EQ(a[i].t, b[i].t);
    EXPECT_EQ(a[i].barycentric, b[i].barycentric);
    EXPECT_EQ(a[i].point, b[i].point);
    EXPECT_EQ(a[i].edge_vertex, b[i].edge_vertex);
    EXPECT_EQ(a[i].face_vertex, b[i].face_vertex);
    EXPECT_EQ(a[i].neighbours, b[i].neighbours);
    EXPECT_EQ(a[i].paths, b[i].paths);
    EXPECT_EQ(a[i].faces, b[i].faces);
    EXPECT_EQ(a[i].vertices, b[i].vertices);
    EXPECT_EQ(a[i].pairing, b[i].pairing);
  }
}

void expect_same_triangulations(const std::vector<FaceTriangulation>& a, const std::vector<FaceTriangulation>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); i++) {
    EXPECT_EQ(a[i].face, b[i].face) << i;
    EXPECT_EQ(a[i].vertices, b[i].vertices) << i;
    EXPECT_EQ(a[i].triangles, b[i].triangles) << i;
  }
}

// The plain road of retriangulate_faces: every face, on a copy.
std::vector<FaceTriangulation> retriangulate_every_face(TriMesh& mesh, std::vector<EFIntersection>& records) {
  OpenMesh::FPropHandleT<Lists> fl;
  OpenMesh::EPropHandleT<Lists> el;
  OpenMesh::VPropHandleT<int> vr;
  if (!mesh.get_property_handle(fl, "intersections") || !mesh.get_property_handle(el, "intersections") ||
      !mesh.get_property_handle(vr, "intersection"))
    throw std::logic_error("no lists");
  TriMesh work(mesh);
  std::vector<EFIntersection> x = records;
  OpenMesh::VPropHandleT<VertexType> vt;
  if (!work.get_property_handle(vt, "vertex type")) work.add_property(vt, "vertex type");
  for (VH v : work.all_vertices())
    work.property(vt, v) = work.property(vr, v) != -1 ? VertexType::Loop : VertexType::Boring;
  for (std::size_t i = 0; i < x.size(); i++) {
    if (x[i].kind != 0) continue;
    x[i].face_vertex = work.add_vertex(x[i].point);
    work.property(vt, x[i].face_vertex) = VertexType::IFace;
    x[i].edge_vertex = work.add_vertex(x[i].point);
    work.property(vt, x[i].edge_vertex) = VertexType::IEdge;
    work.property(vr, x[i].face_vertex) = work.property(vr, x[i].edge_vertex) = static_cast<int>(i);
  }
  std::unordered_map<int, std::set<FH>> junction_faces;
  std::vector<FaceTriangulation> out;
  for (FH f : work.all_faces()) {
    if (work.has_face_status() && work.status(f).deleted()) continue;
    retriangulate_face(work, f, x, junction_faces, fl, el, vr, vt, out);
  }
  for (const EFIntersection& r : x)
    if (r.kind == 2)
      for (VH v : r.vertices) work.set_point(v, r.point);
  mesh = work;
  records.swap(x);
  return out;
}

// The plain road of split_intersecting_primitives: on a copy.
void split_on_copy(TriMesh& mesh, const std::vector<FaceTriangulation>& triangulations,
                   OpenMesh::FPropHandleT<int> label) {
  OpenMesh::FPropHandleT<Lists> fl;
  OpenMesh::EPropHandleT<Lists> el;
  if (!mesh.get_property_handle(fl, "intersections") || !mesh.get_property_handle(el, "intersections"))
    throw std::logic_error("no lists");
  TriMesh work(mesh);
  work.request_face_status();
  work.request_edge_status();
  work.request_vertex_status();
  for (const FaceTriangulation& t : triangulations) {
    const int value = label.is_valid() ? work.property(label, t.face) : 0;
    work.delete_face(t.face, false);
    for (const vorn::Vec3i& tri : t.triangles) {
      const FH g = work.add_face(t.vertices[tri.x], t.vertices[tri.y], t.vertices[tri.z]);
      if (!g.is_valid()) throw std::runtime_error("refused");
      if (label.is_valid()) work.property(label, g) = value;
    }
  }
  work.remove_property(fl);
  work.remove_property(el);
  mesh = work;
}

// Seeded pictures: two or three spheres of random size and place, or three
// bars of random cross-sections (their curves cross inside faces), turned
// about a random axis.
TriMesh random_picture(boost::random::mt19937& gen) {
  boost::random::uniform_real_distribution<double> u(-1, 1);
  boost::random::uniform_int_distribution<int> pick(0, 2);
  TriMesh m;
  const int kind = pick(gen);
  if (kind == 2) {
    std::vector<plyvex_test::Box3> bars = plyvex_test::three_bars();
    for (plyvex_test::Box3& b : bars)
      for (int i = 0; i < 3; i++) {
        b.lo[i] += 0.05 * u(gen);
        b.hi[i] += 0.05 * u(gen);
      }
    m = plyvex_test::boxes(bars);
  } else {
    // Each further sphere meets the first: radii differ by less than the
    // distance of the centres, which is less than their sum.
    plyvex_test::add_sphere(m, 2, Vec3(), 0.8 + 0.2 * u(gen));
    for (int s = 0; s < kind + 1; s++) {
      const Vec3 towards = Vec3(u(gen), u(gen), u(gen) + 1.5).normalized();
      plyvex_test::add_sphere(m, 2, (0.7 + 0.2 * u(gen)) * towards, 0.8 + 0.2 * u(gen));
    }
  }
  const Vec3 axis = Vec3(u(gen), u(gen), u(gen) + 2).normalized();
  const double angle = 3 * u(gen);
  for (VH v : m.vertices()) {
    const Vec3 p = m.point(v);
    m.set_point(v, p * std::cos(angle) + vorn::cross(axis, p) * std::sin(angle) +
                       axis * vorn::dot(axis, p) * (1 - std::cos(angle)));
  }
  return m;
}

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Both roads on seeded pictures, some with a "vertex type" already there,
// with statuses, with a crossed face marked deleted, with a crossing found
// twice, or with a removed property slot before the lists: same mesh,
// records and triangulations, or the same error with everything as it was.
TEST(Retriangulation, InPlaceStagesMatchThePlainRoadOnSeededPictures) {
  boost::random::mt19937 gen(20261217);
  int cut_through = 0, failed = 0;
  for (int round = 0; round < 24; round++) {
    SCOPED_TRACE(round);
    TriMesh m = random_picture(gen);
    OpenMesh::FPropHandleT<int> label;
    if (round % 4 == 1) {
      OpenMesh::FPropHandleT<double> gap;
      m.add_property(gap, "gap");
      m.add_property(label, "label");
      m.remove_property(gap);
      for (FH f : m.faces()) m.property(label, f) = 7 * f.idx();
    }
    if (round % 4 == 2) {
      OpenMesh::VPropHandleT<VertexType> vt;
      m.add_property(vt, "vertex type");
      for (VH v : m.vertices()) m.property(vt, v) = VertexType::IEdge;
    }
    if (round % 3 == 0) {
      m.request_vertex_status();
      m.request_edge_status();
      m.request_face_status();
    }
    std::vector<EFIntersection> records = find_self_intersections_trusty(m, false);
    ASSERT_FALSE(records.empty());
    if (round % 4 == 3) {
      m.request_face_status();
      m.status(records[records.size() / 2].face).set_deleted(true);
    }
    if (round % 5 == 4) {
      // A crossing found twice: the curve through its faces no longer
      // ends, and that shows after other faces were cut.
      OpenMesh::FPropHandleT<Lists> fl;
      OpenMesh::EPropHandleT<Lists> el;
      ASSERT_TRUE(m.get_property_handle(fl, "intersections") && m.get_property_handle(el, "intersections"));
      records.push_back(records[2 * records.size() / 3]);
      const int twice = static_cast<int>(records.size()) - 1;
      m.property(fl, records.back().face).push_back(twice);
      m.property(el, records.back().edge).push_back(twice);
    }
    TriMesh plain = m;
    std::vector<EFIntersection> plain_records = records;
    std::vector<FaceTriangulation> t, plain_t;
    const std::string error = error_of([&] { t = retriangulate_faces(m, records); });
    const std::string plain_error = error_of([&] { plain_t = retriangulate_every_face(plain, plain_records); });
    EXPECT_EQ(error, plain_error);
    if (!error.empty()) failed++;
    expect_same_mesh(m, plain);
    expect_same_records(records, plain_records);
    expect_same_triangulations(t, plain_t);
    if (!error.empty()) continue;
    const std::string split_error = error_of([&] { split_intersecting_primitives<int>(m, t, label); });
    const std::string plain_split_error = error_of([&] { split_on_copy(plain, plain_t, label); });
    EXPECT_EQ(split_error.empty(), plain_split_error.empty()) << split_error << " / " << plain_split_error;
    expect_same_mesh(m, plain);
    if (label.is_valid()) {
      for (FH f : m.all_faces()) ASSERT_EQ(m.property(label, f), plain.property(label, f)) << f.idx();
    }
    if (split_error.empty()) cut_through++;
  }
  // Most pictures go through; the deleted face makes some fail.
  EXPECT_GE(cut_through, 12);
  EXPECT_GE(failed, 1);
}

// A triangulation turned the wrong way round, at a random place in the
// list, is refused part way through (after other faces were built in): the
// mesh must be left exactly as it was, statuses and lists included.
TEST(Retriangulation, RefusedSplitPutsTheMeshBack) {
  boost::random::mt19937 gen(5);
  for (int round = 0; round < 16; round++) {
    SCOPED_TRACE(round);
    TriMesh m = random_picture(gen);
    if (round % 2) {
      m.request_face_status();
      m.request_edge_status();
      m.request_halfedge_status();
      m.request_vertex_status();
    }
    if (round % 4 == 3) {
      OpenMesh::FPropHandleT<int> gap;
      m.add_property(gap, "gap");
      m.remove_property(gap);
    }
    std::vector<EFIntersection> records = find_self_intersections_trusty(m, false);
    std::vector<FaceTriangulation> t = retriangulate_faces(m, records);
    ASSERT_GE(t.size(), 2u);
    boost::random::uniform_int_distribution<std::size_t> at(0, t.size() - 1);
    FaceTriangulation& bad = t[at(gen)];
    for (vorn::Vec3i& tri : bad.triangles) std::swap(tri.y, tri.z);
    const TriMesh before = m;
    EXPECT_THROW(split_intersecting_primitives(m, t), std::runtime_error);
    expect_same_mesh(m, before);
    // The mesh still takes the right triangulation afterwards.
    for (vorn::Vec3i& tri : bad.triangles) std::swap(tri.y, tri.z);
    TriMesh plain = m;
    split_intersecting_primitives(m, t);
    split_on_copy(plain, t, OpenMesh::FPropHandleT<int>());
    expect_same_mesh(m, plain);
  }
}

// A failing retriangulation puts back the old "vertex type" values and
// drops the vertices it added.
TEST(Retriangulation, FailedRetriangulationPutsTheMeshBack) {
  for (bool had_types : {false, true}) {
    SCOPED_TRACE(had_types);
    TriMesh m = plyvex_test::two_boxes();
    if (had_types) {
      OpenMesh::VPropHandleT<VertexType> vt;
      m.add_property(vt, "vertex type");
      for (VH v : m.vertices()) m.property(vt, v) = v.idx() % 2 ? VertexType::IFace : VertexType::Intersection;
    }
    find_self_intersections_trusty(m, false);
    std::vector<EFIntersection> r = find_self_intersections_trusty(m, false);
    const TriMesh before = m;
    const std::vector<EFIntersection> records = r;
    EXPECT_THROW(retriangulate_faces(m, r), std::runtime_error);
    expect_same_mesh(m, before);
    expect_same_records(r, records);
  }
}

}  // namespace
}  // namespace plyvex

namespace plyvex {
namespace {

// Seeded face pictures against the general triangulation: corners, points
// on or near the sides, points inside, the border chain and chords between
// the inner points. On a small integer grid many points fall exactly on
// lines and circles of others, chords cross and run through points; some
// pictures are rectangles, whose corners lie on one circle.
TEST(Retriangulation, CutFaceTriangulationMatchesTheGeneralOne) {
  boost::random::mt19937 gen(99);
  boost::random::uniform_int_distribution<int> grid(0, 12), few(0, 3), coin(0, 1);
  boost::random::uniform_real_distribution<double> unit(0, 1);
  int fast_cases = 0, general_cases = 0, errors = 0;
  for (int round = 0; round < 400; round++) {
    SCOPED_TRACE(round);
    const bool on_grid = round % 2 == 0;
    auto corner = [&] { return on_grid ? vorn::Vec2(grid(gen), grid(gen)) : vorn::Vec2(unit(gen), unit(gen)); };
    const std::array<vorn::Vec2, 3> c{corner(), corner(), corner()};
    std::vector<vorn::Vec2> points;
    std::vector<std::vector<std::pair<double, int>>> on_side(3);
    for (int s = 0; s < 3; s++)
      for (int k = few(gen); k > 0; k--) {
        const double t = on_grid ? grid(gen) / 12.0 : unit(gen);
        on_side[s].emplace_back(t, static_cast<int>(points.size()));
        points.push_back(c[s] + t * (c[(s + 1) % 3] - c[s]));
      }
    for (int k = few(gen); k > 0; k--) {
      const double a = unit(gen), b = unit(gen) * (1 - a);
      points.push_back(on_grid ? vorn::Vec2(grid(gen), grid(gen)) : c[0] + a * (c[1] - c[0]) + b * (c[2] - c[0]));
    }
    const int inner = static_cast<int>(points.size());
    for (const vorn::Vec2& p : c) points.push_back(p);
    std::vector<vorn::Vec2i> constraints;
    for (int s = 0; s < 3; s++) {
      std::sort(on_side[s].begin(), on_side[s].end());
      int last = inner + s;
      for (const auto& [t, i] : on_side[s]) {
        constraints.emplace_back(last, i);
        last = i;
      }
      constraints.emplace_back(last, inner + (s + 1) % 3);
    }
    if (inner >= 2) {
      boost::random::uniform_int_distribution<int> any(0, inner - 1);
      for (int k = few(gen) + coin(gen); k > 0; k--) constraints.emplace_back(any(gen), any(gen));
    }
    if (round % 8 == 1) {
      // Four points on one circle with no constraint between them: either
      // diagonal is right, and the answer must be the general one's.
      points.assign({vorn::Vec2(0, 0), vorn::Vec2(3, 0), vorn::Vec2(3, 2), vorn::Vec2(0, 2)});
      constraints.assign({vorn::Vec2i(0, 1), vorn::Vec2i(1, 2), vorn::Vec2i(2, 3), vorn::Vec2i(3, 0)});
      if (coin(gen)) std::reverse(points.begin(), points.end());
      if (coin(gen)) points.push_back(vorn::Vec2(1 + coin(gen), 1));
    }
    std::vector<vorn::Vec2> fast_points = points, general_points = points;
    std::vector<vorn::Vec2i> fast_constraints = constraints, general_constraints = constraints;
    std::vector<vorn::Vec3i> fast, general;
    std::string fast_error, general_error;
    try {
      fast = triangulate_cut_face(fast_points, fast_constraints);
    } catch (const std::exception& e) {
      fast_error = e.what();
    }
    try {
      general = constrained_delaunay(general_points, general_constraints, true, {});
    } catch (const std::exception& e) {
      general_error = e.what();
    }
    EXPECT_EQ(fast_error, general_error);
    EXPECT_EQ(fast, general);
    EXPECT_EQ(fast_points, general_points);
    EXPECT_EQ(fast_constraints, general_constraints);
    if (!general_error.empty()) errors++;
    else if (general_points.size() == points.size() && general_constraints == constraints) fast_cases++;
    else general_cases++;
  }
  // Both kinds of picture came up, and plenty of each.
  EXPECT_GT(fast_cases, 100);
  EXPECT_GT(general_cases, 40);
}

}  // namespace
}  // namespace plyvex
