#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/mesh-contacts-internal.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/segment.h"
#include "fab/geom/triangle.h"
#include "self_intersection_fixtures.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using plyvex_test::TriMesh;
using plyvex_test::Vec3;
using EH = OpenMesh::EdgeHandle;
using FH = OpenMesh::FaceHandle;
using VH = OpenMesh::VertexHandle;

Vec3 end_point(const TriMesh& m, EH e, int end) { return m.point(m.to_vertex_handle(m.halfedge_handle(e, end))); }

triangle_t<3> tri(const TriMesh& m, FH f) {
  const auto v = m.vertex_handles(f);
  return triangle_t<3>(m.point(v[0]), m.point(v[1]), m.point(v[2]));
}

bool shares_corner(const TriMesh& m, EH e, FH f) {
  const auto ends = m.vertex_handles(e);
  for (VH c : m.vertex_handles(f))
    if (c == ends[0] || c == ends[1]) return true;
  return false;
}

// Every (edge, face) pair whose segment meets the triangle, by the plain
// double test over all pairs: independent of the tree and of the exact
// predicates. Used only on fixtures where no edge passes near a face's border.
std::set<std::pair<int, int>> brute_force_pairs(const TriMesh& m) {
  std::set<std::pair<int, int>> out;
  for (EH e : m.edges())
    for (FH f : m.faces()) {
      if (shares_corner(m, e, f)) continue;
      Vec3 p, n;
      double t = 0, b1 = 0, b2 = 0;
      if (is_intersect_triangle(segment_t<3>(end_point(m, e, 0), end_point(m, e, 1)), tri(m, f), p, n, t, b1, b2) == 1 &&
          t > 0 && t < 1)
        out.emplace(e.idx(), f.idx());
    }
  return out;
}

struct MeshCase {
  const char* name;
  TriMesh mesh;
};

std::vector<MeshCase> crossing_meshes() {
  std::vector<MeshCase> cases;
  cases.push_back({"two boxes", plyvex_test::two_boxes()});
  cases.push_back({"three bars", plyvex_test::boxes(plyvex_test::three_bars())});
  TriMesh tilted = plyvex_test::two_boxes();
  plyvex_test::tilt(tilted);
  cases.push_back({"two boxes tilted", std::move(tilted)});
  return cases;
}

TEST(EdgeFaceCrossings, EachCrossingPairFoundOnceWithItsPointOnBothPrimitives) {
  for (MeshCase& c : crossing_meshes()) {
    SCOPED_TRACE(c.name);
    TriMesh& m = c.mesh;
    const std::set<std::pair<int, int>> expected = brute_force_pairs(m);
    ASSERT_FALSE(expected.empty());
    const std::vector<EFIntersection> found = find_edge_face_intersections(m, false);
    std::set<std::pair<int, int>> pairs;
    int last_edge = -1;
    for (const EFIntersection& r : found) {
      EXPECT_EQ(r.kind, 0);
      EXPECT_TRUE(pairs.emplace(r.edge.idx(), r.face.idx()).second) << "pair listed twice";
      EXPECT_LE(last_edge, r.edge.idx()) << "records not in edge order";
      last_edge = r.edge.idx();
      const Vec3 p0 = end_point(m, r.edge, 0), p1 = end_point(m, r.edge, 1);
      EXPECT_GT(r.t, 0);
      EXPECT_LT(r.t, 1);
      EXPECT_LT((r.point - (p0 + r.t * (p1 - p0))).magnitude(), 1e-12);
      EXPECT_LT(dist_point_triangle(r.point, tri(m, r.face)), 1e-12);
      const auto v = m.vertex_handles(r.face);
      const Vec3 from_weights =
          r.barycentric.x * m.point(v[0]) + r.barycentric.y * m.point(v[1]) + r.barycentric.z * m.point(v[2]);
      EXPECT_LT((from_weights - r.point).magnitude(), 1e-12);
      EXPECT_NEAR(r.barycentric.x + r.barycentric.y + r.barycentric.z, 1, 1e-12);
      EXPECT_GE(r.barycentric.min(), 0);
    }
    EXPECT_EQ(pairs, expected);
    EXPECT_TRUE(has_self_intersections(m));
    EXPECT_EQ(find_edge_face_intersections(m, true).size(), 1u);
    // The normals were requested and set.
    ASSERT_TRUE(m.has_face_normals());
    for (FH f : m.faces()) EXPECT_LT((m.normal(f) - m.normal_of(f)).magnitude(), 1e-15);
  }
}

// Stacks of parallel plates pierced by long random triangles, with some
// faces deleted (a seeded generator): the crossings are exactly the brute
// force's pairs among live elements, edge by edge, and the faces of an edge
// that crosses several come in the leaf order of a triangle tree over the
// live faces (face order).
TEST(EdgeFaceCrossings, RandomPiercedStacksAgreeWithBruteForceInTreeOrder) {
  rng_t gen(31);
  int several = 0;
  for (int round = 0; round < 10; round++) {
    SCOPED_TRACE(round);
    TriMesh m;
    m.request_vertex_status();
    m.request_edge_status();
    m.request_face_status();
    for (int k = 0; k < 6; k++) {
      const double z = 0.1 * k + random_real(gen, 0.0, 0.05);
      const VH a = m.add_vertex(Vec3(random_real(gen, -0.2, 0.0), -1, z));
      const VH b = m.add_vertex(Vec3(1.2, random_real(gen, -1.0, -0.8), z + random_real(gen, 0.0, 0.02)));
      const VH c = m.add_vertex(Vec3(0.5, 1.5, z));
      m.add_face(a, b, c);
    }
    for (int k = 0; k < 8; k++) {
      const Vec3 p(random_real(gen, 0.2, 0.8), random_real(gen, -0.5, 0.5), random_real(gen, -0.3, 0.0));
      const Vec3 q = p + Vec3(random_real(gen, -0.2, 0.2), random_real(gen, -0.2, 0.2), random_real(gen, 0.6, 1.0));
      m.add_face(m.add_vertex(p), m.add_vertex(q), m.add_vertex(p + Vec3(random_real(gen, 0.01, 0.1), 0, 0)));
    }
    m.delete_face(FH(random_int(gen, 0, 13)), false);
    std::set<std::pair<int, int>> expected;
    for (const auto& [e, f] : brute_force_pairs(m))
      if (!m.status(EH(e)).deleted() && !m.status(FH(f)).deleted()) expected.emplace(e, f);
    std::vector<triangle_t<3>> live;
    std::vector<int> position(m.n_faces(), -1), face_of;
    for (FH f : m.faces()) {
      live.push_back(tri(m, f));
      face_of.push_back(f.idx());
    }
    const abb_tree_t<3, 2> tree(live);
    for (std::size_t i = 0; i < tree.leaves.size(); i++) position[std::size_t(face_of[std::size_t(tree.leaves[i].id)])] = int(i);

    const std::vector<EFIntersection> found = find_edge_face_intersections(m, false);
    std::set<std::pair<int, int>> pairs;
    for (std::size_t i = 0; i < found.size(); i++) {
      pairs.emplace(found[i].edge.idx(), found[i].face.idx());
      if (i == 0) continue;
      const EFIntersection &a = found[i - 1], &b = found[i];
      EXPECT_LE(a.edge.idx(), b.edge.idx());
      if (a.edge == b.edge) {
        several++;
        EXPECT_LT(position[std::size_t(a.face.idx())], position[std::size_t(b.face.idx())]);
      }
    }
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_EQ(has_self_intersections(m), !expected.empty());
  }
  EXPECT_GE(several, 20);  // edges crossing several plates are common
}

// A coarse sphere and fine ones through it, jittered, with a face of
// the fine one deleted in some rounds (a seeded generator): the walk over
// pairs of faces and the walk of edges against faces give the same
// crossings in the same order, edge by edge, and the faces of an edge that
// crosses several come in the leaf order of a triangle tree over the live
// faces.
TEST(EdgeFaceCrossings, BothRoadsAgreeInTreeOrderOnCrossingSpheres) {
  rng_t gen(57);
  int several = 0;
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    TriMesh m;
    m.request_vertex_status();
    m.request_edge_status();
    m.request_face_status();
    plyvex_test::add_sphere(m, round % 2, Vec3(0, 0, 0), 1);
    // Small fine spheres about points of coarse edges, which pass through
    // them and cross two of their faces.
    const int coarse_edges = int(m.n_edges());
    for (int k = 0; k < 2; k++) {
      const EH e(random_int(gen, 0, coarse_edges - 1));
      const Vec3 at = end_point(m, e, 0) + random_real(gen, 0.3, 0.7) * (end_point(m, e, 1) - end_point(m, e, 0));
      const Vec3 off(random_real(gen, -0.05, 0.05), random_real(gen, -0.05, 0.05), random_real(gen, -0.05, 0.05));
      plyvex_test::add_sphere(m, 3, at + off, random_real(gen, 0.15, 0.3));
    }
    for (VH v : m.vertices()) m.point(v) *= 1 + random_real(gen, -0.01, 0.01);
    if (round % 3 == 2) m.delete_face(FH(random_int(gen, 0, int(m.n_faces()) - 1)), false);

    const std::vector<std::array<int, 2>> general = detail::find_crossing_pairs(m, detail::contact_road_t::general);
    const std::vector<std::array<int, 2>> faces = detail::find_crossing_pairs(m, detail::contact_road_t::faces);
    ASSERT_FALSE(general.empty());
    EXPECT_EQ(faces, general);
    std::vector<std::array<int, 2>> found;
    for (const EFIntersection& r : find_edge_face_intersections(m, false)) found.push_back({r.edge.idx(), r.face.idx()});
    EXPECT_EQ(found, general);

    std::vector<triangle_t<3>> live;
    std::vector<int> position(m.n_faces(), -1), face_of;
    for (FH f : m.faces()) {
      live.push_back(tri(m, f));
      face_of.push_back(f.idx());
    }
    const abb_tree_t<3, 2> tree(live);
    for (std::size_t i = 0; i < tree.leaves.size(); i++) position[std::size_t(face_of[std::size_t(tree.leaves[i].id)])] = int(i);
    for (std::size_t i = 1; i < faces.size(); i++) {
      EXPECT_LE(faces[i - 1][0], faces[i][0]);
      if (faces[i - 1][0] != faces[i][0]) continue;
      several++;
      EXPECT_LT(position[std::size_t(faces[i - 1][1])], position[std::size_t(faces[i][1])]);
    }
  }
  EXPECT_GE(several, 20);  // coarse edges cross the small spheres twice
}

// The face road's walk shared among threads: one thread and several find
// the crossings of the general road, in its order.
TEST(EdgeFaceCrossings, FaceRoadOnThreadsAgreesWithTheGeneralRoad) {
  rng_t gen(59);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    TriMesh m;
    m.request_vertex_status();
    m.request_edge_status();
    m.request_face_status();
    plyvex_test::add_sphere(m, 5, Vec3(0, 0, 0), 1);
    plyvex_test::add_sphere(m, 5, Vec3(random_real(gen, 0.3, 1.0), random_real(gen, -0.3, 0.3), 0.05),
                            random_real(gen, 0.5, 0.9));
    if (round == 1) m.delete_face(FH(random_int(gen, 0, int(m.n_faces()) - 1)), false);
    const std::vector<std::array<int, 2>> general = detail::find_crossing_pairs(m, detail::contact_road_t::general);
    ASSERT_GT(general.size(), 100u);
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(detail::find_crossing_pairs(m, detail::contact_road_t::faces, detail::face_walk_t{threads}), general);
    }
  }
}

// The separation hands its pairs to the crossing search when it changed
// nothing: the records come out as from the separation and the search run
// one after the other, on crossing spheres with and without near contacts
// (a seeded generator).
TEST(EdgeFaceCrossings, SeparationThenSearchGiveTheSameRecords) {
  rng_t gen(61);
  int moved = 0;
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    TriMesh m;
    plyvex_test::add_sphere(m, 2, Vec3(0, 0, 0), 1);
    plyvex_test::add_sphere(m, 2, Vec3(random_real(gen, 0.3, 1.0), random_real(gen, -0.3, 0.3), 0.05),
                            random_real(gen, 0.5, 0.9));
    for (VH v : m.vertices()) m.point(v) *= 1 + random_real(gen, -0.01, 0.01);
    // Every other round, tolerances large enough for near contacts.
    const double mindist = round % 2 ? 0.01 : 1e-9, delta = round % 2 ? 0.02 : 1e-7;
    TriMesh apart(m);
    remove_primitive_intersections(apart, mindist, delta);
    bool same = true;
    for (VH v : m.vertices()) same = same && m.point(v) == apart.point(v);
    moved += !same;
    const std::vector<EFIntersection> expected = find_self_intersections_trusty(apart, false);
    const std::vector<EFIntersection> found = find_self_intersections(m, mindist, delta);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); i++) {
      const EFIntersection &a = found[i], &b = expected[i];
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.edge, b.edge);
      EXPECT_EQ(a.face, b.face);
      EXPECT_EQ(a.t, b.t);
      EXPECT_EQ(a.point, b.point);
      EXPECT_EQ(a.barycentric, b.barycentric);
      EXPECT_EQ(a.neighbours, b.neighbours);
    }
    for (VH v : m.vertices()) EXPECT_EQ(m.point(v), apart.point(v));
  }
  EXPECT_GE(moved, 1);  // the near contacts did move vertices
}

// The separation's walk gathers the crossing candidates; shared out among
// threads it gathers the same ones in the same order, and they hold exactly
// the crossings the general road (edges against faces) finds.
TEST(EdgeFaceCrossings, CandidatesOfTheWalkDoNotDependOnTheThreads) {
  rng_t gen(67);
  int crossings = 0;
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    TriMesh m;
    plyvex_test::add_sphere(m, 3, Vec3(0, 0, 0), 1);
    plyvex_test::add_sphere(m, 3, Vec3(random_real(gen, 0.3, 1.0), random_real(gen, -0.3, 0.3), 0.05),
                            random_real(gen, 0.5, 0.9));
    std::vector<detail::crossing_candidate_t> by_one, by_four;
    TriMesh m1(m), m4(m);
    ASSERT_TRUE(detail::separate_primitives(m1, 1e-9, 1e-7, by_one, detail::face_walk_t{1}));
    ASSERT_TRUE(detail::separate_primitives(m4, 1e-9, 1e-7, by_four, detail::face_walk_t{4}));
    ASSERT_EQ(by_one.size(), by_four.size());
    for (std::size_t i = 0; i < by_one.size(); i++) {
      EXPECT_EQ(by_one[i].edge, by_four[i].edge);
      EXPECT_EQ(by_one[i].face, by_four[i].face);
    }
    const auto general = detail::find_crossing_pairs(m, detail::contact_road_t::general);
    std::set<std::pair<int, int>> candidates;
    for (const auto& c : by_one) candidates.insert({c.edge, c.face});
    for (const auto& x : general) EXPECT_TRUE(candidates.count({x[0], x[1]})) << x[0] << " " << x[1];
    crossings += int(general.size());
  }
  EXPECT_GT(crossings, 100);
}

TEST(EdgeFaceCrossings, NoneWithoutSelfIntersection) {
  struct Case {
    const char* name;
    std::vector<plyvex_test::Box3> boxes;
  };
  const std::vector<Case> cases = {
      {"one box", {plyvex_test::first_box()}},
      {"nested boxes", {plyvex_test::first_box(), {Vec3(-0.5, -0.5, -0.5), Vec3(0.5, 0.25, 0.5)}}},
      {"apart", {plyvex_test::first_box(), {Vec3(3, 0, 0), Vec3(4, 1, 1)}}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m = plyvex_test::boxes(c.boxes);
    EXPECT_FALSE(has_self_intersections(m));
    EXPECT_TRUE(find_edge_face_intersections(m, false).empty());
    const std::vector<EFIntersection> r = find_self_intersections_trusty(m, false);
    EXPECT_TRUE(r.empty());
    OpenMesh::FPropHandleT<std::vector<int>> fl;
    OpenMesh::EPropHandleT<std::vector<int>> el;
    OpenMesh::VPropHandleT<int> vr;
    ASSERT_TRUE(m.get_property_handle(fl, "intersections"));
    ASSERT_TRUE(m.get_property_handle(el, "intersections"));
    ASSERT_TRUE(m.get_property_handle(vr, "intersection"));
    for (VH v : m.vertices()) EXPECT_EQ(m.property(vr, v), -1);
    for (FH f : m.faces()) EXPECT_TRUE(m.property(fl, f).empty());
  }
}

// Two triangles that touch in one shared corner or merely lean on each
// other do not cross.
TEST(EdgeFaceCrossings, TouchingIsNoCrossing) {
  struct Case {
    const char* name;
    std::vector<Vec3> first, second;
    bool share_first_corner;
  };
  const std::vector<Case> cases = {
      {"shared corner", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, -1, 1}, {-1, 0, 1}}, true},
      // The corner of the second triangle lies in the first one's plane.
      {"corner on face", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5, 0.5, 0}, {0.5, 0.5, 1}, {1, 0.25, 1}}, false},
      // An edge of the second lies along the first one's edge line, outside it.
      {"apart in plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m;
    std::vector<VH> a, b;
    for (const Vec3& p : c.first) a.push_back(m.add_vertex(p));
    for (int i = 0; i < 3; i++) b.push_back(c.share_first_corner && i == 0 ? a[0] : m.add_vertex(c.second[i]));
    m.add_face(a);
    m.add_face(b);
    EXPECT_FALSE(has_self_intersections(m));
    EXPECT_TRUE(find_edge_face_intersections(m, false).empty());
  }
}

// Face G = (e0, e1, w) leans through face F = (w, x, y): its edge e0-e1
// crosses F, and the curve runs from that crossing to the shared corner w.
// A second face G' = (w, e1', e0') beside G, with its edge through F too,
// reaches the same corner.
TEST(EdgeFaceCrossings, CurveIntoASharedCornerMakesOneVertexRecord) {
  TriMesh m;
  const VH w = m.add_vertex(Vec3(0, 0, 0));
  const VH x = m.add_vertex(Vec3(2, 0, -1)), y = m.add_vertex(Vec3(2, 0, 1));
  const VH e0 = m.add_vertex(Vec3(1.5, -1, 0.1)), e1 = m.add_vertex(Vec3(1.5, 1, 0.1));
  const VH f0 = m.add_vertex(Vec3(1.2, -1, -0.3)), f1 = m.add_vertex(Vec3(1.25, 1, -0.35));
  const FH F = m.add_face(w, x, y);
  m.add_face(e0, e1, w);
  m.add_face(w, f1, f0);
  ASSERT_TRUE(F.is_valid());
  const std::vector<EFIntersection> r = find_self_intersections_trusty(m, true);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, 0);
  EXPECT_EQ(r[1].kind, 0);
  EXPECT_EQ(r[0].face, F);
  EXPECT_EQ(r[1].face, F);
  EXPECT_EQ(r[2].kind, 1);
  EXPECT_EQ(r[2].edge_vertex, w);
  EXPECT_EQ(r[2].face_vertex, w);
  EXPECT_EQ(r[2].point, m.point(w));
  EXPECT_EQ(r[2].neighbours, (std::unordered_set<int>{0, 1}));
  OpenMesh::VPropHandleT<int> vr;
  OpenMesh::FPropHandleT<std::vector<int>> fl;
  OpenMesh::EPropHandleT<std::vector<int>> el;
  ASSERT_TRUE(m.get_property_handle(vr, "intersection"));
  ASSERT_TRUE(m.get_property_handle(fl, "intersections"));
  ASSERT_TRUE(m.get_property_handle(el, "intersections"));
  EXPECT_EQ(m.property(vr, w), 2);
  EXPECT_EQ(m.property(vr, x), -1);
  EXPECT_EQ(m.property(fl, F), (std::vector<int>{0, 1}));
  EXPECT_EQ(m.property(el, r[0].edge), std::vector<int>{0});
  EXPECT_EQ(m.property(el, r[1].edge), std::vector<int>{1});
  // A second run appends to the lists.
  find_self_intersections_trusty(m, false);
  EXPECT_EQ(m.property(fl, F), (std::vector<int>{0, 1, 0, 1}));
}

TEST(EdgeFaceCrossings, VertexTypesPrintTheirNames) {
  const std::vector<std::pair<VertexType, std::string>> cases = {{VertexType::Boring, "Boring"},
                                                                 {VertexType::Loop, "Loop"},
                                                                 {VertexType::IFace, "IFace"},
                                                                 {VertexType::IEdge, "IEdge"},
                                                                 {VertexType::Intersection, "Intersection"},
                                                                 {static_cast<VertexType>(7), ""}};
  for (const auto& [type, name] : cases) {
    std::ostringstream out;
    out << type;
    EXPECT_EQ(out.str(), name);
  }
}

}  // namespace
}  // namespace plyvex
