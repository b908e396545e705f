#include <gtest/gtest.h>

#include <cmath>
#include <map>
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

using plyvex_test::Box3;
using plyvex_test::TriMesh;
using plyvex_test::Vec3;
using EH = OpenMesh::EdgeHandle;
using FH = OpenMesh::FaceHandle;
using VH = OpenMesh::VertexHandle;

struct Cut {
  TriMesh mesh;
  std::vector<EFIntersection> records;
  std::vector<PathType> paths;
};

Cut cut_and_chain(const std::vector<Box3>& boxes) {
  Cut c{plyvex_test::boxes(boxes), {}, {}};
  c.records = find_self_intersections_trusty(c.mesh, false);
  split_intersecting_primitives(c.mesh, retriangulate_faces(c.mesh, c.records));
  c.paths = find_paths(c.mesh, c.records);
  return c;
}

TEST(IntersectionPaths, TheCrossingsOfTwoBoxesChainIntoOneClosedPath) {
  Cut c = cut_and_chain({plyvex_test::first_box(), plyvex_test::second_box()});
  ASSERT_EQ(c.paths.size(), 1u);
  EXPECT_TRUE(c.paths[0].closed);
  EXPECT_EQ(c.paths[0].vertex_ends, 0);
  EXPECT_EQ(c.paths[0].length, static_cast<int>(c.records.size()));
  EXPECT_FALSE(c.paths[0].reversed);
  for (const EFIntersection& r : c.records) EXPECT_EQ(r.paths, std::set<int>{0});
  // path_id: 0 along every edge between neighbouring records, -1 elsewhere.
  OpenMesh::VPropHandleT<int> vr;
  ASSERT_TRUE(c.mesh.get_property_handle(vr, "intersection"));
  int on_path = 0;
  for (EH e : c.mesh.edges()) {
    const auto ends = c.mesh.vertex_handles(e);
    const int ra = c.mesh.property(vr, ends[0]), rb = c.mesh.property(vr, ends[1]);
    const bool linked = ra >= 0 && rb >= 0 && c.records[ra].neighbours.count(rb);
    EXPECT_EQ(path_id(c.mesh, c.records, ends[0], ends[1]), linked ? 0 : -1);
    on_path += linked;
  }
  // Each piece of curve is an edge in both surfaces.
  EXPECT_EQ(on_path, 2 * static_cast<int>(c.records.size()));
  // Two records on the path that are not neighbours.
  const int far = *c.records[0].neighbours.begin() == 1 ? 2 : 1;
  if (!c.records[0].neighbours.count(far)) {
    EXPECT_EQ(path_id(c.mesh, c.records, c.records[0].face_vertex, c.records[far].face_vertex), -1);
  }
}

// Three bars: each pair meets along two loops, and every junction lies on
// three of the six loops.
TEST(IntersectionPaths, JunctionsLieOnThreePaths) {
  Cut c = cut_and_chain(plyvex_test::three_bars());
  ASSERT_EQ(c.paths.size(), 6u);
  std::vector<int> records_on(6, 0);
  for (const PathType& p : c.paths) {
    EXPECT_TRUE(p.closed);
    EXPECT_EQ(p.vertex_ends, 0);
  }
  for (const EFIntersection& r : c.records) {
    EXPECT_EQ(r.paths.size(), r.kind == 2 ? 3u : 1u);
    for (int id : r.paths) records_on[id]++;
  }
  for (int id = 0; id < 6; id++) EXPECT_EQ(records_on[id], c.paths[id].length) << "path " << id;
  // Along an edge from a junction to a crossing: the crossing's path.
  OpenMesh::VPropHandleT<int> vr;
  ASSERT_TRUE(c.mesh.get_property_handle(vr, "intersection"));
  int checked = 0;
  for (const EFIntersection& j : c.records) {
    if (j.kind != 2) continue;
    for (VH w : j.vertices)
      for (VH v : c.mesh.vv_range(w)) {
        const int r = c.mesh.property(vr, v);
        if (r < 0 || c.records[r].kind != 0 || !j.neighbours.count(r)) continue;
        EXPECT_EQ(path_id(c.mesh, c.records, w, v), *c.records[r].paths.begin());
        checked++;
      }
  }
  EXPECT_GT(checked, 0);
}

// Two faces G, G' lean through face F and share its corner w: each curve
// runs from a crossing into w, so each path ends at one mesh vertex.
TEST(IntersectionPaths, CurvesEndingAtASharedCorner) {
  TriMesh m;
  const VH w = m.add_vertex(Vec3(0, 0, 0));
  const VH x = m.add_vertex(Vec3(2, 0, -1)), y = m.add_vertex(Vec3(2, 0, 1));
  const VH e0 = m.add_vertex(Vec3(1.5, -1, 0.1)), e1 = m.add_vertex(Vec3(1.5, 1, 0.1));
  const VH f0 = m.add_vertex(Vec3(1.2, -1, -0.3)), f1 = m.add_vertex(Vec3(1.25, 1, -0.35));
  m.add_face(w, x, y);
  m.add_face(e0, e1, w);
  m.add_face(w, f1, f0);
  std::vector<EFIntersection> r = find_self_intersections_trusty(m, false);
  ASSERT_EQ(r.size(), 3u);
  const double area = plyvex_test::face_area(m);
  split_intersecting_primitives(m, retriangulate_faces(m, r));
  EXPECT_NEAR(plyvex_test::face_area(m), area, 1e-12 * area);
  EXPECT_FALSE(has_self_intersections(m));
  OpenMesh::VPropHandleT<VertexType> vt;
  ASSERT_TRUE(m.get_property_handle(vt, "vertex type"));
  EXPECT_EQ(m.property(vt, w), VertexType::Loop);
  EXPECT_EQ(m.property(vt, x), VertexType::Boring);
  // Each crossing is an edge away from w in both surfaces.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(r[i].neighbours, std::unordered_set<int>{2});
    EXPECT_TRUE(m.edge_handle(r[i].face_vertex, w).is_valid());
    EXPECT_TRUE(m.edge_handle(r[i].edge_vertex, w).is_valid());
  }
  const std::vector<PathType> paths = find_paths(m, r);
  ASSERT_EQ(paths.size(), 2u);
  for (const PathType& p : paths) {
    EXPECT_FALSE(p.closed);
    EXPECT_EQ(p.vertex_ends, 1);
    EXPECT_EQ(p.length, 2);
  }
  EXPECT_EQ(r[2].paths, (std::set<int>{0, 1}));
  EXPECT_EQ(path_id(m, r, r[0].face_vertex, w), 0);
  EXPECT_EQ(path_id(m, r, w, r[1].edge_vertex), 1);
}

// Records laid out by hand: crossing 0 between vertex record 1 and
// junction 2; the junction routes 0 <-> 3 and 4 <-> 5.
std::vector<EFIntersection> hand_records() {
  std::vector<EFIntersection> r(6);
  for (EFIntersection& x : r) x.kind = 0;
  r[1].kind = 1;
  r[2].kind = 2;
  r[0].neighbours = {1, 2};
  r[1].neighbours = {0};
  r[2].neighbours = {0, 3, 4, 5};
  r[2].pairing = {{0, 3}, {3, 0}, {4, 5}, {5, 4}};
  r[3].neighbours = {2};
  r[4].neighbours = {2};
  r[5].neighbours = {2};
  return r;
}

TEST(IntersectionPaths, WalkingAlongCurves) {
  const std::vector<EFIntersection> r = hand_records();
  struct Step {
    int from, at, next;
  };
  for (const Step& s : std::vector<Step>{{1, 0, 2}, {2, 0, 1}, {0, 2, 3}, {3, 2, 0}, {4, 2, 5}, {0, 1, -1}, {2, 3, -1}}) {
    SCOPED_TRACE(std::to_string(s.from) + " -> " + std::to_string(s.at));
    EXPECT_EQ(walk_path(r, s.from, s.at), s.next);
  }
  EXPECT_TRUE(connected_via_added_intersections(r, 0, 3));
  EXPECT_TRUE(connected_via_added_intersections(r, 4, 5));
  EXPECT_TRUE(connected_via_added_intersections(r, 0, 1));
  EXPECT_FALSE(connected_via_added_intersections(r, 0, 4));
  EXPECT_FALSE(connected_via_added_intersections(r, 3, 5));
}

// A curve that runs round junctions without ever ending is an error, not a
// hang.
TEST(IntersectionPaths, AWalkThatDoesNotEndIsAnError) {
  std::vector<EFIntersection> r(3);
  r[0].kind = 0;
  r[0].neighbours = {1};
  r[1].kind = 2;
  r[2].kind = 2;
  r[1].neighbours = {0, 2};
  r[2].neighbours = {1};
  r[1].pairing = {{0, 2}, {2, 2}};
  r[2].pairing = {{1, 1}};
  TriMesh m = plyvex_test::two_boxes();
  OpenMesh::VPropHandleT<VertexType> vt;
  OpenMesh::VPropHandleT<int> vr;
  m.add_property(vt, "vertex type");
  m.add_property(vr, "intersection");
  EXPECT_THROW(find_paths(m, r), std::runtime_error);
  EXPECT_THROW(connected_via_added_intersections(r, 0, 99), std::runtime_error);
}

TEST(IntersectionPaths, StagesNeedTheirProperties) {
  TriMesh m = plyvex_test::two_boxes();
  std::vector<EFIntersection> r;
  EXPECT_THROW(find_paths(m, r), vorn::assertion_error);
  EXPECT_THROW(path_id(m, r, VH(0), VH(1)), vorn::assertion_error);
  EXPECT_THROW(glue_cuts(m), vorn::assertion_error);
}

TEST(IntersectionPaths, ReplacingARecordAlreadyOnTheList) {
  TriMesh m = plyvex_test::two_boxes();
  std::vector<EFIntersection> r = find_self_intersections_trusty(m, false);
  OpenMesh::FPropHandleT<std::vector<int>> fl;
  ASSERT_TRUE(m.get_property_handle(fl, "intersections"));
  // A face crossed twice: replacing its first crossing by its second
  // shortens the list by one, the last entry moving into the gap.
  FH f;
  for (FH g : m.faces())
    if (m.property(fl, g).size() >= 2) f = g;
  ASSERT_TRUE(f.is_valid());
  std::vector<int> list = m.property(fl, f);
  const int old = list[0], replacement = list[1];
  replace_intersection(m, r, old, replacement);
  std::vector<int> expected = list;
  expected[0] = expected.back();
  expected.pop_back();
  EXPECT_EQ(m.property(fl, f), expected);
}

// ---------------------------------------------------------------- gluing

// Faces grouped into patches across edges that lie on no path.
std::vector<std::vector<FH>> patches(const Cut& c) {
  std::map<FH, int> patch_of;
  std::vector<std::vector<FH>> out;
  for (FH start : c.mesh.faces()) {
    if (patch_of.count(start)) continue;
    out.emplace_back();
    std::vector<FH> stack{start};
    patch_of[start] = static_cast<int>(out.size()) - 1;
    while (!stack.empty()) {
      const FH f = stack.back();
      stack.pop_back();
      out.back().push_back(f);
      for (auto h : c.mesh.fh_range(f)) {
        const auto ends = c.mesh.vertex_handles(h);
        if (path_id(c.mesh, c.records, ends[0], ends[1]) >= 0) continue;
        const FH g = c.mesh.opposite_face_handle(h);
        if (g.is_valid() && !patch_of.count(g)) {
          patch_of[g] = patch_of[f];
          stack.push_back(g);
        }
      }
    }
  }
  return out;
}

// Keeps the outer skin of the union: deletes each patch that lies inside
// one of the boxes (told by its first face's centroid).
void delete_inner_patches(Cut& c, const std::vector<Box3>& boxes) {
  c.mesh.request_face_status();
  c.mesh.request_edge_status();
  c.mesh.request_vertex_status();
  for (const std::vector<FH>& patch : patches(c)) {
    const Vec3 centre = c.mesh.centroid(patch.front());
    bool inside = false;
    for (const Box3& b : boxes) inside = inside || b.inside(centre);
    if (inside)
      for (FH f : patch) c.mesh.delete_face(f, false);
  }
}

TEST(GlueCuts, WeldsTheUnionOfOverlappingBoxesIntoOneClosedSurface) {
  struct Case {
    const char* name;
    std::vector<Box3> boxes;
    double volume;
  };
  const Box3 a = plyvex_test::first_box(), b = plyvex_test::second_box();
  const std::vector<Box3> bars = plyvex_test::three_bars();
  // Inclusion and exclusion; the overlap of all three bars is the overlap
  // of the overlap boxes.
  const Box3 ab{vorn::cwise_max(bars[0].lo, bars[1].lo), vorn::cwise_min(bars[0].hi, bars[1].hi)};
  const double bars_volume = bars[0].volume() + bars[1].volume() + bars[2].volume() -
                             plyvex_test::overlap_volume(bars[0], bars[1]) -
                             plyvex_test::overlap_volume(bars[0], bars[2]) -
                             plyvex_test::overlap_volume(bars[1], bars[2]) + plyvex_test::overlap_volume(ab, bars[2]);
  const std::vector<Case> cases = {
      {"two boxes", {a, b}, a.volume() + b.volume() - plyvex_test::overlap_volume(a, b)},
      {"three bars", bars, bars_volume},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Cut c = cut_and_chain(k.boxes);
    // Intersection points on the union's skin keep one vertex each; those
    // inside a third box go with the inner patches.
    std::set<int> points;
    for (int i = 0; i < static_cast<int>(c.records.size()); i++) {
      bool inside = false;
      for (const Box3& x : k.boxes) inside = inside || x.inside(c.records[i].point);
      if (!inside) points.insert(i);
    }
    delete_inner_patches(c, k.boxes);
    glue_cuts(c.mesh);
    remove_intersection_data(c.mesh);
    TriMesh& m = c.mesh;
    EXPECT_NEAR(m.volume(), k.volume, 1e-9 * k.volume);
    for (EH e : m.edges()) EXPECT_FALSE(m.is_boundary(e));
    for (VH v : m.vertices()) EXPECT_TRUE(m.is_manifold(v));
    // One vertex per place: no two vertices share a position.
    std::set<Vec3> places;
    for (VH v : m.vertices()) EXPECT_TRUE(places.insert(m.point(v)).second) << m.point(v);
    // The box corners outside every other box, and one vertex per
    // intersection point.
    std::size_t corners = 0;
    for (std::size_t i = 0; i < k.boxes.size(); i++)
      for (int bits = 0; bits < 8; bits++) {
        const Box3& x = k.boxes[i];
        const Vec3 p(bits & 1 ? x.hi.x : x.lo.x, bits & 2 ? x.hi.y : x.lo.y, bits & 4 ? x.hi.z : x.lo.z);
        bool inside = false;
        for (std::size_t j = 0; j < k.boxes.size(); j++) inside = inside || (j != i && k.boxes[j].inside(p));
        corners += !inside;
      }
    EXPECT_EQ(m.n_vertices(), corners + points.size());
    OpenMesh::VPropHandleT<int> vr;
    EXPECT_FALSE(m.get_property_handle(vr, "intersection"));
  }
}

// A welded face that repeats an existing one cannot be built in: an error,
// and the mesh keeps its vertices, faces and properties.
TEST(GlueCuts, ARefusedFaceIsAnErrorAndChangesNothing) {
  TriMesh m;
  OpenMesh::VPropHandleT<VertexType> vt;
  OpenMesh::VPropHandleT<int> vr;
  m.add_property(vt, "vertex type");
  m.add_property(vr, "intersection");
  std::vector<VH> first, second;
  const std::vector<Vec3> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; i++) {
    first.push_back(m.add_vertex(corners[i]));
    second.push_back(m.add_vertex(corners[i]));
    for (VH v : {first.back(), second.back()}) {
      m.property(vt, v) = VertexType::IFace;
      m.property(vr, v) = i;
    }
  }
  m.add_face(first);
  m.add_face(second);
  try {
    glue_cuts(m);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("glue_cuts: the mesh refuses"), std::string::npos) << e.what();
  }
  EXPECT_EQ(m.n_vertices(), 6u);
  EXPECT_EQ(m.n_faces(), 2u);
  EXPECT_FALSE(m.has_face_status());
  EXPECT_EQ(m.vertex_handles(FH(1))[0], second[0]);
  EXPECT_TRUE(m.get_property_handle(vt, "vertex type"));
}

// Two sheets that the weld would join in one vertex only: a fan around p
// and an equilateral triangle (side 1) on a copy p' of the same point. The
// triangle gets a vertex of its own, moved off a thousandth of its mean
// side along its normal.
TEST(GlueCuts, ASheetTouchingOnlyInTheWeldedVertexGetsItsOwnVertex) {
  TriMesh m;
  OpenMesh::VPropHandleT<VertexType> vt;
  OpenMesh::VPropHandleT<int> vr;
  m.add_property(vt, "vertex type");
  m.add_property(vr, "intersection");
  auto add = [&](const Vec3& x, bool cut) {
    const VH v = m.add_vertex(x);
    m.property(vt, v) = cut ? VertexType::IFace : VertexType::Boring;
    m.property(vr, v) = cut ? 0 : -1;
    return v;
  };
  const VH p = add(Vec3(0, 0, 0), true), a = add(Vec3(1, 0, 0), false), b = add(Vec3(1, 1, 0), false),
           c = add(Vec3(0, 1, 0), false);
  const VH q = add(Vec3(0, 0, 0), true), d = add(Vec3(-1, 0, 0), false),
           e = add(Vec3(-0.5, -std::sqrt(3.0) / 2, 0), false);
  m.add_face(p, a, b);
  m.add_face(p, b, c);
  m.add_face(q, d, e);
  glue_cuts(m);
  ASSERT_EQ(m.n_vertices(), 7u);
  ASSERT_EQ(m.n_faces(), 3u);
  std::set<Vec3> places;
  for (VH v : m.vertices()) places.insert(m.point(v));
  EXPECT_TRUE(places.count(Vec3(0, 0, 0)));
  bool moved = false;
  for (VH v : m.vertices()) moved = moved || (m.point(v) - Vec3(0, 0, 0.001)).magnitude() < 1e-15;
  EXPECT_TRUE(moved);
  // The moved vertex carries the triangle; the fan keeps the original.
  for (FH f : m.faces()) {
    bool has_moved = false, has_origin = false;
    for (VH v : m.fv_range(f)) {
      has_moved = has_moved || m.point(v).z > 0;
      has_origin = has_origin || m.point(v) == Vec3(0, 0, 0);
    }
    EXPECT_NE(has_moved, has_origin);
    EXPECT_EQ(has_moved, m.area(f) < 0.45);  // the triangle is the smaller face
  }
}

TEST(GlueCuts, SheetsAroundAVertex) {
  using T = vorn::Vector<int, 3>;
  struct Case {
    const char* name;
    std::vector<T> triples;
    std::vector<std::set<int>> components;
  };
  // Vertex 0 in the middle; a closed fan, an open fan, and two fans that
  // share only vertex 0.
  const std::vector<Case> cases = {
      {"closed fan", {T(0, 1, 2), T(0, 2, 3), T(0, 3, 1)}, {{0, 1, 2}}},
      {"open fan", {T(0, 1, 2), T(0, 2, 3)}, {{0, 1}}},
      {"two fans", {T(0, 1, 2), T(0, 4, 5), T(0, 2, 3), T(0, 5, 6)}, {{0, 2}, {1, 3}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unordered_map<int, std::set<int>> corner_faces;
    for (int i = 0; i < static_cast<int>(k.triples.size()); i++)
      for (int j = 0; j < 3; j++)
        if (k.triples[i][j] != 0) corner_faces[k.triples[i][j]].insert(i);
    const auto got = get_connected_surface_components(0, k.triples, corner_faces);
    ASSERT_EQ(got.size(), k.components.size());
    for (std::size_t i = 0; i < got.size(); i++)
      EXPECT_EQ(std::set<int>(got[i].begin(), got[i].end()), k.components[i]);
  }
}

TEST(GlueCuts, RemovingPipelineData) {
  TriMesh m = plyvex_test::two_boxes();
  find_self_intersections_trusty(m, false);
  OpenMesh::FPropHandleT<int> side0, side1, side3, patch, other;
  OpenMesh::FPropHandleT<bool> marked;
  m.add_property(side0, "side_0");
  m.add_property(side1, "side_1");
  m.add_property(side3, "side_3");
  m.add_property(patch, "patch");
  m.add_property(marked, "to be deleted");
  m.add_property(other, "label");
  remove_intersection_data(m);
  OpenMesh::FPropHandleT<std::vector<int>> fl;
  OpenMesh::EPropHandleT<std::vector<int>> el;
  OpenMesh::VPropHandleT<int> vr;
  EXPECT_FALSE(m.get_property_handle(fl, "intersections"));
  EXPECT_FALSE(m.get_property_handle(el, "intersections"));
  EXPECT_FALSE(m.get_property_handle(vr, "intersection"));
  EXPECT_FALSE(m.get_property_handle(side0, "side_0"));
  EXPECT_FALSE(m.get_property_handle(side1, "side_1"));
  EXPECT_TRUE(m.get_property_handle(side3, "side_3"));  // after the first gap
  EXPECT_FALSE(m.get_property_handle(patch, "patch"));
  EXPECT_FALSE(m.get_property_handle(marked, "to be deleted"));
  EXPECT_TRUE(m.get_property_handle(other, "label"));
  remove_intersection_data(m);  // nothing left to remove
  EXPECT_TRUE(m.get_property_handle(other, "label"));
}

}  // namespace
}  // namespace plyvex
