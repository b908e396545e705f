#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "self_intersection_fixtures.h"
#include "vorn/debug.h"
#include "vorn/format.h"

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

// ------------------------------------------------- gluing in place

// The gluing done the plain way, on a copy of the whole mesh that replaces
// the caller's once OpenMesh's garbage collection has run: the reference
// for glue_cuts, which works in place.
void glue_on_copy(TriMesh& mesh) {
  using Replacements = std::unordered_map<FH, std::vector<VH>>;
  OpenMesh::VPropHandleT<VertexType> vt;
  OpenMesh::VPropHandleT<int> vr;
  mesh.get_property_handle(vt, "vertex type");
  mesh.get_property_handle(vr, "intersection");
  TriMesh work(mesh);
  work.request_vertex_status();
  work.request_edge_status();
  work.request_face_status();
  std::unordered_map<int, std::vector<VH>> groups;
  std::vector<VH> loops;
  for (VH v : work.all_vertices()) {
    if (work.status(v).deleted() || work.status(v).hidden()) continue;
    const VertexType type = work.property(vt, v);
    if (type == VertexType::Loop) loops.push_back(v);
    if ((type == VertexType::IFace || type == VertexType::IEdge || type == VertexType::Intersection) &&
        work.is_boundary(v))
      groups[work.property(vr, v)].push_back(v);
  }
  std::vector<VH> kept;
  Replacements replacements = get_replacement_faces(work, groups, kept);
  std::vector<VH> work_list = loops;
  work_list.insert(work_list.end(), kept.begin(), kept.end());
  std::vector<vorn::Vector<int, 3>> triples;
  std::unordered_map<int, std::set<int>> corner_faces;
  for (VH p : work_list) {
    get_replaced_incident_faces(work, p, replacements, triples, corner_faces);
    const auto components = get_connected_surface_components(p.idx(), triples, corner_faces);
    for (std::size_t ci = 1; ci < components.size(); ci++) {
      std::vector<int> members(components[ci].begin(), components[ci].end());
      std::sort(members.begin(), members.end());
      Vec3 normal_sum;
      double length_sum = 0;
      for (int j : members) {
        const Vec3 c0 = work.point(VH(triples[j][0])), c1 = work.point(VH(triples[j][1])),
                   c2 = work.point(VH(triples[j][2]));
        const Vec3 n = vorn::cross(c0 - c1, c0 - c2);
        normal_sum += n.magnitude() == 0 ? Vec3(1, 0, 0) : n / n.magnitude();
        length_sum += (c0 - c1).magnitude();
      }
      const Vec3 normal = normal_sum.magnitude() == 0 ? Vec3(1, 0, 0) : normal_sum / normal_sum.magnitude();
      const VH q = work.add_vertex(work.point(p) + 0.001 * length_sum / double(members.size()) * normal);
      work.property(vt, q) = work.property(vt, p);
      work.property(vr, q) = work.property(vr, p);
      for (int j : members) {
        const std::vector<VH> t{VH(triples[j][0]), VH(triples[j][1]), VH(triples[j][2])};
        auto with_q = [&](std::vector<VH> list) {
          *std::find(list.begin(), list.end(), p) = q;
          return list;
        };
        bool done = false;
        for (auto& [face, list] : replacements) {
          for (int r = 0; r < 3 && !done; r++)
            if (list[r] == t[0] && list[(r + 1) % 3] == t[1] && list[(r + 2) % 3] == t[2]) {
              list = with_q(list);
              done = true;
            }
          if (done) break;
        }
        if (!done) {
          const FH g = get_face_handle(work, t[0], t[1], t[2]);
          if (g.is_valid()) replacements[g] = with_q(t);
        }
      }
    }
  }
  for (const auto& [face, list] : replacements)
    if (!work.status(face).deleted()) work.delete_face(face, false);
  std::vector<std::pair<FH, std::vector<VH>>> pending(replacements.begin(), replacements.end());
  while (!pending.empty()) {
    std::vector<std::pair<FH, std::vector<VH>>> refused;
    for (auto& entry : pending)
      if (!work.add_face(entry.second).is_valid()) refused.push_back(entry);
    if (refused.size() == pending.size()) {
      const auto& [face, list] = refused.front();
      throw std::runtime_error(vorn::format_helper(
          "glue_cuts: the mesh refuses the rebuilt face of face %d (corners %d, %d, %d); %zu faces could not be glued",
          face.idx(), list[0].idx(), list[1].idx(), list[2].idx(), refused.size()));
    }
    pending.swap(refused);
  }
  for (VH v : work.all_vertices())
    if (!work.status(v).deleted() && work.valence(v) == 0) work.delete_vertex(v, false);
  work.garbage_collection(true, true, true);
  mesh = work;
}

// Properties on every kind of element, each value telling its element, so
// that an element moved without its properties shows.
void label_elements(TriMesh& m) {
  OpenMesh::FPropHandleT<int> fl;
  OpenMesh::EPropHandleT<int> el;
  OpenMesh::HPropHandleT<int> hl;
  m.add_property(fl, "label");
  m.add_property(el, "label");
  m.add_property(hl, "label");
  for (FH f : m.all_faces()) m.property(fl, f) = 3 * f.idx() + 1;
  for (EH e : m.all_edges()) m.property(el, e) = 5 * e.idx() + 2;
  for (auto h : m.all_halfedges()) m.property(hl, h) = 7 * h.idx() + 3;
}

// The first difference between two meshes (elements in order, their links,
// statuses, points and the properties above), "" when there is none.
std::string difference(const TriMesh& a, const TriMesh& b) {
  std::ostringstream out;
  if (a.n_vertices() != b.n_vertices() || a.n_edges() != b.n_edges() || a.n_faces() != b.n_faces())
    return "sizes differ";
  if (a.has_vertex_status() != b.has_vertex_status() || a.has_edge_status() != b.has_edge_status() ||
      a.has_face_status() != b.has_face_status() || a.has_halfedge_status() != b.has_halfedge_status())
    return "status properties differ";
  OpenMesh::VPropHandleT<VertexType> vta, vtb;
  OpenMesh::VPropHandleT<int> vra, vrb;
  const bool types = a.get_property_handle(vta, "vertex type") && b.get_property_handle(vtb, "vertex type") &&
                     a.get_property_handle(vra, "intersection") && b.get_property_handle(vrb, "intersection");
  for (VH v : a.all_vertices()) {
    if (a.point(v) != b.point(v) || a.halfedge_handle(v) != b.halfedge_handle(v) ||
        (a.has_vertex_status() && a.status(v).bits() != b.status(v).bits()) ||
        (types && (a.property(vta, v) != b.property(vtb, v) || a.property(vra, v) != b.property(vrb, v))))
      return "vertex " + std::to_string(v.idx());
  }
  OpenMesh::HPropHandleT<int> hla, hlb;
  const bool hlabels = a.get_property_handle(hla, "label") && b.get_property_handle(hlb, "label");
  for (auto h : a.all_halfedges())
    if (a.to_vertex_handle(h) != b.to_vertex_handle(h) || a.next_halfedge_handle(h) != b.next_halfedge_handle(h) ||
        a.prev_halfedge_handle(h) != b.prev_halfedge_handle(h) || a.face_handle(h) != b.face_handle(h) ||
        (a.has_halfedge_status() && a.status(h).bits() != b.status(h).bits()) ||
        (hlabels && a.property(hla, h) != b.property(hlb, h)))
      return "halfedge " + std::to_string(h.idx());
  OpenMesh::EPropHandleT<int> ela, elb;
  const bool elabels = a.get_property_handle(ela, "label") && b.get_property_handle(elb, "label");
  for (EH e : a.all_edges())
    if ((a.has_edge_status() && a.status(e).bits() != b.status(e).bits()) ||
        (elabels && a.property(ela, e) != b.property(elb, e)))
      return "edge " + std::to_string(e.idx());
  OpenMesh::FPropHandleT<int> fla, flb;
  const bool flabels = a.get_property_handle(fla, "label") && b.get_property_handle(flb, "label");
  for (FH f : a.all_faces())
    if (a.halfedge_handle(f) != b.halfedge_handle(f) ||
        (a.has_face_status() && a.status(f).bits() != b.status(f).bits()) ||
        (flabels && a.property(fla, f) != b.property(flb, f)))
      return "face " + std::to_string(f.idx());
  return "";
}

using Gen = boost::random::mt19937;
int draw(Gen& gen, int lo, int hi) { return boost::random::uniform_int_distribution<int>(lo, hi)(gen); }

// A random sheet cut in two along a column (each vertex there twice, one
// per piece, the two sharing a record), with mischief: other boundary
// vertices given a seam record (pinches, welds the mesh refuses), a loose
// triangle touching a seam record, a loop vertex, halfedge statuses, faces
// deleted beforehand.
TriMesh random_cut(Gen& gen) {
  TriMesh m;
  OpenMesh::VPropHandleT<VertexType> vt;
  OpenMesh::VPropHandleT<int> vr;
  m.add_property(vt, "vertex type");
  m.add_property(vr, "intersection");
  boost::random::uniform_real_distribution<double> jitter(-0.2, 0.2);
  auto add = [&](double x, double y, VertexType type, int record) {
    const VH v = m.add_vertex(Vec3(x + jitter(gen), y + jitter(gen), jitter(gen)));
    m.property(vt, v) = type;
    m.property(vr, v) = record;
    return v;
  };
  const int width = draw(gen, 3, 6), height = draw(gen, 2, 5), seam = draw(gen, 1, width - 2);
  // grid[x][y][piece]: the seam column has a vertex per piece.
  std::vector<std::vector<std::array<VH, 2>>> grid(width, std::vector<std::array<VH, 2>>(height));
  for (int x = 0; x < width; x++)
    for (int y = 0; y < height; y++) {
      grid[x][y][0] = add(x, y, x == seam ? VertexType::IFace : VertexType::Boring, x == seam ? y : -1);
      grid[x][y][1] = x == seam ? add(x, y, VertexType::IEdge, y) : grid[x][y][0];
    }
  for (int x = 0; x + 1 < width; x++)
    for (int y = 0; y + 1 < height; y++) {
      const int piece = x < seam ? 0 : 1;
      const VH a = grid[x][y][piece], b = grid[x + 1][y][piece], c = grid[x + 1][y + 1][piece],
               d = grid[x][y + 1][piece];
      if (draw(gen, 0, 1)) {
        m.add_face(a, b, c);
        m.add_face(a, c, d);
      } else {
        m.add_face(a, b, d);
        m.add_face(b, c, d);
      }
    }
  // Mischief; a face never gets two corners of one record (the weld would
  // make it degenerate).
  auto record_free = [&](VH v, int record) {
    for (FH f : m.vf_range(v))
      for (VH c : m.fv_range(f))
        if (c != v && m.property(vr, c) == record) return false;
    return true;
  };
  for (int k = draw(gen, 0, 2); k > 0; k--) {
    const VH v(draw(gen, 0, int(m.n_vertices()) - 1));
    const int record = draw(gen, 0, height - 1);
    if (m.property(vr, v) < 0 && m.is_boundary(v) && record_free(v, record)) {
      m.property(vt, v) = VertexType::Intersection;
      m.property(vr, v) = record;
    }
  }
  if (draw(gen, 0, 1)) {
    const int y = draw(gen, 0, height - 1);
    const VH a = add(seam, y, VertexType::IFace, y), b = add(seam - 0.5, y - 0.9, VertexType::Boring, -1),
             c = add(seam + 0.5, y - 0.9, VertexType::Boring, -1);
    m.add_face(a, b, c);
  }
  if (draw(gen, 0, 1)) m.property(vt, VH(draw(gen, 0, int(m.n_vertices()) - 1))) = VertexType::Loop;
  if (draw(gen, 0, 3) == 0) m.request_halfedge_status();
  if (draw(gen, 0, 2) == 0) {
    m.request_vertex_status();
    m.request_edge_status();
    m.request_face_status();
    m.delete_face(FH(draw(gen, 0, int(m.n_faces()) - 1)), draw(gen, 0, 1));
  }
  return m;
}

// Glues a copy with each road: the same error, the mesh then as it was, or
// the same mesh in every detail. Returns 0 for a failure, 1 for a success,
// 2 for a success that split a vertex.
int compare_roads(const TriMesh& base) {
  TriMesh expected = base, got = base;
  std::string expected_error, got_error;
  try {
    glue_on_copy(expected);
  } catch (const std::runtime_error& e) {
    expected_error = e.what();
  }
  try {
    glue_cuts(got);
  } catch (const std::runtime_error& e) {
    got_error = e.what();
  }
  EXPECT_EQ(got_error, expected_error);
  EXPECT_EQ(difference(got, expected_error.empty() ? expected : base), "");
  if (!expected_error.empty()) return 0;
  std::set<Vec3> before;
  for (VH v : base.all_vertices()) before.insert(base.point(v));
  for (VH v : got.all_vertices())
    if (!before.count(got.point(v))) return 2;
  return 1;
}

TEST(GlueCuts, InPlaceEqualsTheCopyOnRandomCuts) {
  Gen gen(20261217);
  int outcomes[3] = {0, 0, 0};
  for (int round = 0; round < 400; round++) {
    SCOPED_TRACE(round);
    TriMesh m = random_cut(gen);
    label_elements(m);
    outcomes[compare_roads(m)]++;
  }
  // Failures, plain welds and splits all came up.
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
  EXPECT_GT(outcomes[2], 0);
}

// Whole pipelines: boxes cut, the inner patches deleted (as faces marked
// deleted and left in place, or collected away first), then glued.
TEST(GlueCuts, InPlaceEqualsTheCopyOnCutBoxes) {
  Gen gen(4099);
  boost::random::uniform_real_distribution<double> corner(-1.0, 1.0), size(0.8, 2.0);
  std::vector<std::vector<Box3>> sets = {{plyvex_test::first_box(), plyvex_test::second_box()},
                                         plyvex_test::three_bars()};
  for (int k = 0; k < 6; k++) {
    std::vector<Box3> set;
    for (int i = draw(gen, 2, 3); i > 0; i--) {
      const Vec3 lo(corner(gen), corner(gen), corner(gen));
      set.push_back({lo, lo + Vec3(size(gen), size(gen), size(gen))});
    }
    sets.push_back(set);
  }
  int glued = 0;
  for (std::size_t k = 0; k < sets.size(); k++)
    for (bool collect : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (collect ? " collected" : " marked"));
      Cut c = cut_and_chain(sets[k]);
      delete_inner_patches(c, sets[k]);
      if (collect) c.mesh.garbage_collection();
      label_elements(c.mesh);
      glued += compare_roads(c.mesh) > 0;
    }
  EXPECT_GT(glued, 0);
}

// Random deletions of faces, edges and vertices (with or without the
// vertices they leave alone): the same mesh as OpenMesh's own collection.
TEST(SparseGarbageCollection, EqualsOpenMeshsOwn) {
  Gen gen(8191);
  int shrunk = 0;
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    TriMesh m = random_cut(gen);
    m.request_vertex_status();
    m.request_edge_status();
    m.request_face_status();
    label_elements(m);
    for (int k = draw(gen, 0, 8); k > 0; k--) {
      const bool alone = draw(gen, 0, 1);
      switch (draw(gen, 0, 2)) {
        case 0: {
          const FH f(draw(gen, 0, int(m.n_faces()) - 1));
          if (!m.status(f).deleted()) m.delete_face(f, alone);
          break;
        }
        case 1: {
          const VH v(draw(gen, 0, int(m.n_vertices()) - 1));
          if (!m.status(v).deleted()) m.delete_vertex(v, alone);
          break;
        }
        default: {
          const EH e(draw(gen, 0, int(m.n_edges()) - 1));
          if (!m.status(e).deleted()) m.delete_edge(e, alone);
        }
      }
    }
    TriMesh expected = m, got = m;
    expected.garbage_collection(true, true, true);
    collect_garbage_sparsely(got);
    EXPECT_EQ(difference(got, expected), "");
    shrunk += got.n_faces() < m.n_faces() && got.n_vertices() < m.n_vertices();
  }
  EXPECT_GT(shrunk, 0);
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
