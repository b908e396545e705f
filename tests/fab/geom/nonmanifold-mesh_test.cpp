#include "fab/geom/nonmanifold-mesh.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace plyvex {
namespace {

using vorn::Vec3;
using T3 = triangle_t<3>;

// The 12 outward triangles of the box [lo, hi].
std::vector<T3> box_triangles(const Vec3& lo, const Vec3& hi) {
  auto c = [&](int i) { return Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
  const int f[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                        {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  std::vector<T3> out;
  for (auto& t : f) out.emplace_back(c(t[0]), c(t[1]), c(t[2]));
  return out;
}

// A closed cone: apex, a ring of n base points at height h, and a base cap.
std::vector<T3> cone(const Vec3& apex, double h, int n) {
  std::vector<T3> out;
  Vec3 centre = apex + Vec3(0, 0, h);
  for (int i = 0; i < n; i++) {
    double a = 2 * M_PI * i / n, b = 2 * M_PI * (i + 1) / n;
    Vec3 p = centre + Vec3(std::cos(a), std::sin(a), 0), q = centre + Vec3(std::cos(b), std::sin(b), 0);
    // Outward: the side faces turn away from the axis; the cap faces away from the apex.
    if (h > 0) {
      out.emplace_back(apex, q, p);
      out.emplace_back(centre, p, q);
    } else {
      out.emplace_back(apex, p, q);
      out.emplace_back(centre, q, p);
    }
  }
  return out;
}

T3 flipped(const T3& t) { return T3(t.p0, t.p2, t.p1); }

// Moves every corner at one position onto another.
void move_corners(std::vector<T3>& tris, const Vec3 from, const Vec3 onto) {
  for (auto& t : tris)
    for (Vec3* p : {&t.p0, &t.p1, &t.p2})
      if (*p == from) *p = onto;
}

int count(const std::vector<mesh_error_p>& errs, const std::string& description) {
  int n = 0;
  for (auto& e : errs) n += e->description() == description;
  return n;
}

int components(const vorn::TriMesh& m) {
  std::vector<int> seen(m.n_faces(), 0);
  int n = 0;
  for (auto f : m.faces()) {
    if (seen[size_t(f.idx())]) continue;
    n++;
    std::vector<OpenMesh::FaceHandle> stack{f};
    seen[size_t(f.idx())] = 1;
    while (!stack.empty()) {
      auto g = stack.back();
      stack.pop_back();
      for (auto h : m.ff_range(g))
        if (!seen[size_t(h.idx())]) seen[size_t(h.idx())] = 1, stack.push_back(h);
    }
  }
  return n;
}

TEST(NonManifoldMesh, SameCornersInEitherWindingKeepTheFirst) {
  T3 t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  NonManifoldMesh s({t, flipped(t), T3(t.p1, t.p2, t.p0)}, 0, 0);
  ASSERT_EQ(s.n_faces(), 1);
  EXPECT_EQ(s.n_vertices(), 3);
  EXPECT_EQ(s.faces[0].vertices[1], 1);
  NMFace f = s.faces[0];
  s.flip_face(0);
  EXPECT_EQ(s.faces[0].vertices[1], 2);
  s.flip_face(0);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(s.faces[0].vertices[k], f.vertices[k]);
    EXPECT_EQ(s.faces[0].edges[k], f.edges[k]);
  }
}

TEST(NonManifoldMesh, WeldingRadiusFollowsTheDiagonal) {
  // Two triangles sharing an edge whose corners differ by 1e-4 on a model of
  // diagonal about 2.83: weld fraction 1e-3 welds them, 1e-6 does not, 0 only
  // welds equal points.
  T3 a(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 2, 0));
  T3 b(Vec3(2, 1e-4, 0), Vec3(2, 2, 0), Vec3(1e-4, 2, 0));
  T3 c(Vec3(2, 0, 0), Vec3(2, 2, 0), Vec3(0, 2, 0));
  struct Case {
    const char* name;
    std::vector<T3> tris;
    double weld;
    int vertices;
  };
  std::vector<Case> cases = {{"near corners, large radius", {a, b}, 1e-3, 4},
                             {"near corners, small radius", {a, b}, 1e-6, 6},
                             {"near corners, radius 0", {a, b}, 0, 6},
                             {"equal corners, radius 0", {a, c}, 0, 4}};
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    NonManifoldMesh s(k.tris, k.weld, 0);
    EXPECT_EQ(s.n_vertices(), k.vertices);
    EXPECT_EQ(s.n_faces(), 2);
  }
  EXPECT_EQ(NonManifoldMesh(std::vector<T3>{}, 0.1, 0.1).n_faces(), 0);
  EXPECT_THROW(NonManifoldMesh(std::vector<T3>{a}, -1, 0), std::invalid_argument);
  EXPECT_THROW(NonManifoldMesh(std::vector<T3>{a}, 0, NAN), std::invalid_argument);
}

TEST(NonManifoldMesh, MeshInputWeldsOnlyBoundaryVertices) {
  auto cubes = box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1));
  auto second = box_triangles(Vec3(1, 0, 0), Vec3(2, 1, 1));
  cubes.insert(cubes.end(), second.begin(), second.end());
  NonManifoldMesh from_list(cubes, 1e-6, 0);
  EXPECT_EQ(from_list.n_vertices(), 12);

  // The same cubes as closed meshes: no vertex is on a boundary, none welds.
  vorn::TriMesh two;
  for (const auto& c : {box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1)), second}) {
    NonManifoldMesh one(c, 0, 0);
    one.add_to_trimesh(two, false, 0);
  }
  ASSERT_EQ(two.n_vertices(), 16u);
  NonManifoldMesh from_mesh(two, 1e-3, 0);
  EXPECT_EQ(from_mesh.n_vertices(), 16);
  EXPECT_EQ(from_mesh.n_faces(), 24);

  // An open strip in a mesh: its coinciding boundary vertices weld.
  vorn::TriMesh strip;
  auto v0 = strip.add_vertex(Vec3(0, 0, 0)), v1 = strip.add_vertex(Vec3(1, 0, 0)), v2 = strip.add_vertex(Vec3(0, 1, 0));
  auto w0 = strip.add_vertex(Vec3(1, 0, 0)), w1 = strip.add_vertex(Vec3(1, 1, 0)), w2 = strip.add_vertex(Vec3(0, 1, 0));
  strip.add_face(v0, v1, v2);
  strip.add_face(w0, w1, w2);
  NonManifoldMesh welded(strip, 1e-9, 0);
  EXPECT_EQ(welded.n_vertices(), 4);
  EXPECT_EQ(welded.n_faces(), 2);
}

TEST(NonManifoldMesh, ThreeTrianglesOnOneEdgeShareOneEdge) {
  Vec3 p(0, 0, 0), q(1, 0, 0);
  NonManifoldMesh s({T3(p, q, Vec3(0.5, 1, 0)), T3(q, p, Vec3(0.5, -1, 0.1)), T3(p, q, Vec3(0.5, 0, 1))}, 0, 0);
  int nm = 0;
  for (int e = 0; e < s.n_edges(); e++) nm += s.edges[size_t(e)].faces.size() == 3;
  EXPECT_EQ(nm, 1);
  EXPECT_EQ(s.n_vertices(), 5);
  EXPECT_EQ(s.count_incident_non_manifold_edges(0), 1);
}

// A T-junction: the right triangles' corner (1.0005, 0.5) lies by the left
// triangle's boundary edge (1,0)-(1,1). Closing it adds one sliver face; a
// vertex beyond the edge's end is not used.
TEST(NonManifoldMesh, SlitClosingFillsTJunctionsWithinTheZipFraction) {
  std::vector<T3> tris = {T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)),
                          T3(Vec3(1, 0, 0), Vec3(2, 0.5, 0), Vec3(1.0005, 0.5, 0)),
                          T3(Vec3(1.0005, 0.5, 0), Vec3(2, 0.5, 0), Vec3(1, 1, 0))};
  EXPECT_EQ(NonManifoldMesh(tris, 0, 0).n_faces(), 3);
  NonManifoldMesh closed(tris, 0, 1e-3);
  EXPECT_EQ(closed.n_faces(), 4);
  // Beyond the end: a point on the edge's line past (1, 1).
  std::vector<T3> past = {T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)),
                          T3(Vec3(1, 1.01, 0), Vec3(1, 2, 0), Vec3(0.5, 2, 0))};
  EXPECT_EQ(NonManifoldMesh(past, 0, 0.01).n_faces(), 2);
}

TEST(NonManifoldMesh, OneNonFiniteCornerDropsOnlyItsFace) {
  auto tris = box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1));
  tris.push_back(T3(Vec3(NAN, 0, 0), Vec3(5, 5, 5), Vec3(6, 6, 6)));
  tris.push_back(T3(Vec3(INFINITY, 0, 0), Vec3(5, 5, 5), Vec3(6, 6, 6)));
  NonManifoldMesh s(tris, 1e-3, 1e-3);
  EXPECT_EQ(s.nonfinite_faces, 2u);
  EXPECT_EQ(s.n_faces(), 12);
  EXPECT_EQ(s.n_vertices(), 8);
  EXPECT_THROW(NonManifoldMesh({T3(Vec3(-1e308, 0, 0), Vec3(1e308, 0, 0), Vec3(0, 1e308, 0))}, 0.1, 0), std::runtime_error);
}

TEST(NonManifoldMesh, RotateHalfedgeStopsAtTheBoundary) {
  NonManifoldMesh s({T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0))}, 0, 0);
  int e = s.faces[0].edges[0], f = 0;
  EXPECT_FALSE(s.rotate_halfedge(e, f, 1, true));
  EXPECT_EQ(f, 0);
  EXPECT_TRUE(s.boundary_vertex(1));
}

// --- making it manifold ---

struct Converted {
  vorn::TriMesh mesh;
  int components;
};

Converted convert(const NonManifoldMesh& s) {
  Converted c;
  s.add_to_trimesh(c.mesh, false, 0);
  c.components = components(c.mesh);
  return c;
}

TEST(Manifoldify, CubeWithOneFlippedFace) {
  auto tris = box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1));
  tris[5] = flipped(tris[5]);
  NonManifoldMesh s(tris, 1e-6, 0);
  auto errs = s.errors();
  EXPECT_EQ(count(errs, "a nonmanifold edge"), 3);
  EXPECT_EQ(count(errs, "a nonmanifold vertex"), 3);
  ASSERT_EQ(errs.size(), 6u);
  EXPECT_EQ(errs[0]->description(), "a nonmanifold edge");  // edges come first
  s.manifoldify(true, false);
  EXPECT_TRUE(s.is_manifold());
  EXPECT_TRUE(s.errors().empty());
  Converted c = convert(s);
  EXPECT_EQ(c.mesh.n_faces(), 12u);
  EXPECT_FALSE(c.mesh.has_boundary());
  EXPECT_NEAR(c.mesh.volume(), 1.0, 1e-12);
}

// Mirrored and shifted copies must give the same repair.
TEST(Manifoldify, CubeRepairHoldsForTransformedCopies) {
  for (int mirror = 0; mirror < 2; mirror++)
    for (int flip = 0; flip < 12; flip++) {
      SCOPED_TRACE("mirror " + std::to_string(mirror) + " face " + std::to_string(flip));
      auto tris = box_triangles(Vec3(0, 0, 0), Vec3(2, 1, 1));
      for (auto& t : tris) {
        if (mirror) t = T3(Vec3(-t.p0.x, t.p0.y, t.p0.z) + Vec3(5, 5, 5), Vec3(-t.p2.x, t.p2.y, t.p2.z) + Vec3(5, 5, 5),
                           Vec3(-t.p1.x, t.p1.y, t.p1.z) + Vec3(5, 5, 5));
      }
      tris[size_t(flip)] = flipped(tris[size_t(flip)]);
      NonManifoldMesh s(tris, 1e-6, 0);
      s.manifoldify(false, false);
      Converted c = convert(s);
      EXPECT_FALSE(c.mesh.has_boundary());
      EXPECT_NEAR(c.mesh.volume(), 2.0, 1e-12);
    }
}

TEST(Manifoldify, ThreeFacesOnOneEdge) {
  Vec3 p(0, 0, 0), q(1, 0, 0);
  T3 a(p, q, Vec3(0.5, 1, 0));
  T3 b_consistent(q, p, Vec3(0.5, -1, 0.1));  // nearly coplanar with a
  T3 c(p, q, Vec3(0.5, 0, 1));                // at a right angle to both
  struct Case {
    const char* name;
    T3 b;
    bool zip;
    int vertices, components;
  };
  std::vector<Case> cases = {{"no zipping: three separate triangles", b_consistent, false, 9, 3},
                             {"zipping joins the flat pair", b_consistent, true, 7, 2},
                             {"zipping flips a wrongly wound partner", flipped(b_consistent), true, 7, 2}};
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    NonManifoldMesh s({a, k.b, c}, 0, 0);
    EXPECT_EQ(count(s.errors(), "a nonmanifold edge"), 1);
    s.manifoldify(k.zip, false);
    EXPECT_TRUE(s.is_manifold());
    Converted m = convert(s);
    EXPECT_EQ(int(m.mesh.n_vertices()), k.vertices);
    EXPECT_EQ(m.components, k.components);
    for (auto e : m.mesh.edges()) EXPECT_LE(int(!m.mesh.is_boundary(m.mesh.halfedge_handle(e, 0))) + int(!m.mesh.is_boundary(m.mesh.halfedge_handle(e, 1))), 2);
    if (k.zip) {
      // The joined pair is the flat one: the triangle standing up is alone.
      for (auto f : m.mesh.faces()) {
        auto t = m.mesh.triangle(f);
        bool upright = t.x0.z > 0.5 || t.x1.z > 0.5 || t.x2.z > 0.5;
        int neighbours = 0;
        for (auto g : m.mesh.ff_range(f)) (void)g, neighbours++;
        EXPECT_EQ(neighbours, upright ? 0 : 1);
      }
    }
  }
}

TEST(Manifoldify, TwoConesTouchingAtTheirTips) {
  auto tris = cone(Vec3(0, 0, 0), 1, 8);
  auto lower = cone(Vec3(0, 0, 0), -1, 8);
  tris.insert(tris.end(), lower.begin(), lower.end());
  NonManifoldMesh s(tris, 1e-6, 0);
  auto errs = s.errors();
  ASSERT_EQ(errs.size(), 1u);
  ASSERT_EQ(errs[0]->description(), "a nonmanifold vertex");
  auto* v = dynamic_cast<nonmanifold_vertex_error_t*>(errs[0].get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->position, Vec3(0, 0, 0));
  int before = s.n_vertices();
  s.manifoldify(true, false);
  EXPECT_EQ(s.n_vertices(), before + 1);
  Converted c = convert(s);
  EXPECT_EQ(c.components, 2);
  EXPECT_FALSE(c.mesh.has_boundary());
  double cone_volume = 8 * 0.5 * std::sin(2 * M_PI / 8) / 3;  // base polygon area x height / 3
  EXPECT_NEAR(c.mesh.volume(), 2 * cone_volume, 1e-12);
}

// Random soups over few points (so edges gather many faces): the repair must
// end, never lose a face, and whenever no edge keeps three faces the soup is
// manifold and converts without refusal.
TEST(Manifoldify, RandomSoupsConvert) {
  boost::random::mt19937 gen(5489);
  boost::random::uniform_int_distribution<int> pick(0, 6), size(1, 24);
  std::vector<Vec3> pts;
  for (int i = 0; i < 7; i++) pts.push_back(Vec3(i % 2, (i / 2) % 2, i / 4) + Vec3(0.01 * i, 0.02 * i * i, 0));
  int converted = 0;
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    std::vector<T3> tris;
    for (int n = size(gen); n > 0; n--) tris.emplace_back(pts[size_t(pick(gen))], pts[size_t(pick(gen))], pts[size_t(pick(gen))]);
    NonManifoldMesh s(tris, 0, 0);
    int faces = s.n_faces();
    s.manifoldify(round % 2 == 0, false);
    EXPECT_EQ(s.n_faces(), faces);
    vorn::TriMesh dup;
    s.add_to_trimesh(dup, true, 0);
    EXPECT_EQ(int(dup.n_faces()), faces);
    bool left = false;
    for (int e = 0; e < s.n_edges(); e++) left = left || s.edges[size_t(e)].faces.size() >= 3;
    if (left) continue;
    EXPECT_TRUE(s.is_manifold());
    vorn::TriMesh m;
    EXPECT_NO_THROW(s.add_to_trimesh(m, false, 0));
    converted++;
  }
  EXPECT_GT(converted, 100);
}

// Orienting by turning faces as the walk meets them, then the whole patch
// when most faces were turned: the reference for orient's windings.
void orient_turning_as_it_goes(NonManifoldMesh& s) {
  std::vector<char> queued(size_t(s.n_faces()), 0);
  std::vector<int> patch_of(size_t(s.n_faces()), -1);
  auto from_in = [&](int f, int e) {
    for (int k = 0; k < 3; k++)
      if (s.faces[size_t(f)].edges[k] == e) return s.faces[size_t(f)].vertices[k];
    return -1;
  };
  for (int seed = 0, p = 0; seed < s.n_faces(); seed++, p++) {
    if (queued[size_t(seed)]) continue;
    std::vector<int> work{seed}, patch;
    queued[size_t(seed)] = 1;
    size_t flips = 0;
    while (!work.empty()) {
      int f = work.back();
      work.pop_back();
      patch.push_back(f);
      patch_of[size_t(f)] = p;
      for (int k = 0; k < 3; k++) {
        int e = s.faces[size_t(f)].edges[k];
        const auto& ef = s.edges[size_t(e)].faces;
        if (ef.size() > 2) continue;
        for (int g : ef) {
          if (g == f || patch_of[size_t(g)] == p || queued[size_t(g)]) continue;
          if (from_in(f, e) == from_in(g, e)) s.flip_face(g), flips++;
          queued[size_t(g)] = 1;
          work.push_back(g);
        }
      }
    }
    if (flips > patch.size() / 2)
      for (int f : patch) s.flip_face(f);
  }
}

// A Moebius band two quads wide and n long, two triangles a quad, started
// at column `first`: one patch that no winding makes consistent, so where
// its seam ends up depends on the walk.
std::vector<T3> moebius(int n, int first) {
  auto p = [&](int i, int side) {
    if (i == n) i = 0, side = -side;  // past the last column the band comes back upside down
    double a = 2 * M_PI * i / n, t = M_PI * i / n, r = 3 + side * std::cos(t);
    return Vec3(r * std::cos(a), r * std::sin(a), side * std::sin(t));
  };
  std::vector<T3> out;
  for (int j = 0; j < n; j++) {
    int i = (j + first) % n;
    for (int side : {-1, 0}) {
      Vec3 a = p(i, side), b = p(i, side + 1), c = p(i + 1, side), d = p(i + 1, side + 1);
      out.emplace_back(a, c, b);
      out.emplace_back(b, c, d);
    }
  }
  return out;
}

// Random soups over few points, so that patches meet along edges of three
// or more faces and wind every way, some with a Moebius band beside them:
// orient ends every face in the winding
// the turning-as-it-goes walk gives, and the vertex reports of errors() are
// exactly the vertices with more than one fan, before and after the repair.
TEST(Manifoldify, OrientAndVertexReportsMatchTheirReferences) {
  boost::random::mt19937 gen(4242);
  boost::random::uniform_int_distribution<int> pick(0, 8), size(1, 40);
  std::vector<Vec3> pts;
  for (int i = 0; i < 9; i++) pts.push_back(Vec3(i % 3, i / 3, (i * i) % 5) + Vec3(0.01 * i, 0, 0.03 * i));
  auto tet = box_triangles(Vec3(5, 5, 5), Vec3(6, 7, 8));
  int turned = 0;
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    std::vector<T3> tris = tet;
    auto band = moebius(5 + round % 4, round % 7);
    if (round % 2) tris.insert(tris.end(), band.begin(), band.end());
    for (int n = size(gen); n > 0; n--) tris.emplace_back(pts[size_t(pick(gen))], pts[size_t(pick(gen))], pts[size_t(pick(gen))]);
    if (round % 3 == 0) tris[size_t(round / 3 % 12)] = flipped(tris[size_t(round / 3 % 12)]);
    NonManifoldMesh a(tris, 0, 0), b(tris, 0, 0), original(tris, 0, 0);
    a.orient(false);
    orient_turning_as_it_goes(b);
    for (int f = 0; f < a.n_faces(); f++) {
      for (int k = 0; k < 3; k++) {
        ASSERT_EQ(a.faces[size_t(f)].vertices[k], b.faces[size_t(f)].vertices[k]) << "face " << f;
        ASSERT_EQ(a.faces[size_t(f)].edges[k], b.faces[size_t(f)].edges[k]) << "face " << f;
      }
      turned += a.faces[size_t(f)].vertices[1] != original.faces[size_t(f)].vertices[1];
    }
    for (bool repaired : {false, true}) {
      NonManifoldMesh s(tris, 0, 0);
      if (repaired) s.manifoldify(round % 2 == 0, false);
      int fanned = 0;
      for (int v = 0; v < s.n_vertices(); v++) fanned += s.vertex_connected_components(v).size() > 1;
      EXPECT_EQ(count(s.errors(), "a nonmanifold vertex"), fanned);
      EXPECT_EQ(s.is_manifold(), fanned == 0 && count(s.errors(), "a nonmanifold edge") == 0);
    }
  }
  EXPECT_GT(turned, 50);  // the soups do get turned
}

TEST(Manifoldify, VertexSplitCopiesRememberTheirOrigin) {
  auto tris = cone(Vec3(0, 0, 0), 1, 6);
  auto lower = cone(Vec3(0, 0, 0), -1, 6);
  tris.insert(tris.end(), lower.begin(), lower.end());
  NonManifoldMesh s(tris, 1e-6, 0);
  s.manifoldify(false, false);
  vorn::TriMesh m;
  NonManifoldMesh::vertex_map_t vmap;
  NonManifoldMesh::face_map_t fmap;
  s.add_to_trimesh(m, vmap, fmap);
  EXPECT_EQ(fmap.size(), size_t(s.n_faces()));
  int tips = 0;
  for (auto& [origin, copies] : vmap)
    if (copies.size() == 2) {
      tips++;
      EXPECT_EQ(m.point(copies[0]), Vec3(0, 0, 0));
      EXPECT_EQ(m.point(copies[1]), Vec3(0, 0, 0));
    }
  EXPECT_EQ(tips, 1);
}

// --- welding ---

// The welding rule, one point against all: the reference for weld_points.
std::vector<int> weld_by_brute_force(const std::vector<Vec3>& pts, const std::vector<char>& may_weld, double r,
                                     std::vector<int>& makers) {
  auto finite = [](const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
  std::vector<int> of(pts.size(), -1);
  makers.clear();
  for (size_t i = 0; i < pts.size(); i++) {
    if (of[i] >= 0 || !finite(pts[i])) continue;
    int g = int(makers.size());
    makers.push_back(int(i));
    if (!may_weld[i]) {
      of[i] = g;
      continue;
    }
    box_t<3> cube(pts[i] - Vec3::constant(r), pts[i] + Vec3::constant(r));
    for (size_t j = 0; j < pts.size(); j++) {
      if (!may_weld[j] || !finite(pts[j]) || !cube.contains(pts[j])) continue;
      int c = of[j];
      if (c < 0 || vorn::sqr_distance(pts[i], pts[j]) <= vorn::sqr_distance(pts[size_t(makers[size_t(c)])], pts[j]))
        of[j] = g;
    }
  }
  return of;
}

// Seeded point sets built to put pairs on both sides of the welding radius
// (just inside, exactly at it, just outside, along one axis or diagonally),
// chains of points a radius apart (taken from one vertex by the next),
// repeated points, -0 beside +0, points that may not weld and non-finite
// ones; the grid-based weld must give the brute force's answer exactly.
TEST(WeldPoints, AgreesWithBruteForceAroundTheRadius) {
  boost::random::mt19937 gen(20261217);
  boost::random::uniform_real_distribution<double> unit(-1, 1);
  boost::random::uniform_int_distribution<int> kind(0, 9), axis(0, 2), flag(0, 7);
  const double radii[] = {0.0, 1e-3, 0.05, 0.3};
  for (double r : radii) {
    for (int round = 0; round < 6; round++) {
      SCOPED_TRACE("radius " + std::to_string(r) + " round " + std::to_string(round));
      std::vector<Vec3> pts;
      std::vector<char> may;
      for (int n = 0; n < 400; n++) {
        Vec3 p(unit(gen), unit(gen), unit(gen));
        if (round % 2) p = p * 1e-2;  // crowded: many points share cells and boxes
        pts.push_back(p);
        Vec3 d;
        double s = r > 0 ? r : 1e-3;
        switch (kind(gen)) {
          case 0: d[axis(gen)] = s * (1 - 1e-9); break;
          case 1: d[axis(gen)] = -s; break;
          case 2: d[axis(gen)] = s * (1 + 1e-9); break;
          case 3: d = Vec3(s, -s, s) * (1 - 1e-12); break;
          case 4: pts.push_back(p); break;
          case 5: pts.push_back(p + Vec3(s, 0, 0)); d = Vec3(2 * s, 0, 0); break;
          case 6: d = Vec3(unit(gen), unit(gen), unit(gen)) * s; break;
          default: break;
        }
        if (d.x != 0 || d.y != 0 || d.z != 0) pts.push_back(p + d);
      }
      pts.push_back(Vec3(0.0, 0, 0));
      pts.push_back(Vec3(-0.0, 0, -0.0));
      pts.push_back(Vec3(NAN, 0, 0));
      pts.push_back(Vec3(0, INFINITY, 0));
      for (size_t i = 0; i < pts.size(); i++) may.push_back(round < 2 || flag(gen) != 0);
      std::vector<int> want_makers, got_makers;
      std::vector<int> want = weld_by_brute_force(pts, may, r, want_makers);
      std::vector<int> got = weld_points(pts, may, r, got_makers);
      EXPECT_EQ(got, want);
      EXPECT_EQ(got_makers, want_makers);
      // The sets are built so that welding happens.
      EXPECT_LT(got_makers.size(), pts.size() - 2);
    }
  }
}

// Triangles handed one at a time to the welder give what weld_triangles
// gives for the whole list (the same vertices in the same order, the same
// corners, left-out count and diagonal), whether its tables were sized for
// the list or had to grow. The lists repeat earlier corners exactly, nudged
// about the welding radius, with -0 for +0, and hold degenerate triangles
// and triangles with a non-finite corner.
TEST(TriangleWelder, MatchesWeldTrianglesOnRandomLists) {
  boost::random::mt19937 gen(20261218);
  boost::random::uniform_real_distribution<double> unit(-1, 1);
  boost::random::uniform_int_distribution<int> kind(0, 11), axis(0, 2);
  const double fractions[] = {0.0, 1e-9, 1e-3, 0.02};
  const double diagonal_guess = 2 * std::sqrt(3.0);  // the corners fill about [-1, 1]^3
  int radius_welds = 0;
  for (double fraction : fractions)
    for (int round = 0; round < 4; round++) {
      SCOPED_TRACE("fraction " + std::to_string(fraction) + " round " + std::to_string(round));
      const double r = std::max(fraction, 1e-4) * diagonal_guess;
      std::vector<Vec3> used;
      auto corner = [&]() {
        Vec3 p(unit(gen), unit(gen), unit(gen));
        if (used.empty()) return used.emplace_back(p), p;
        const Vec3 old = used[boost::random::uniform_int_distribution<size_t>(0, used.size() - 1)(gen)];
        switch (kind(gen)) {
          case 0: case 1: case 2: case 3: p = old; break;
          case 4: p = old, p[axis(gen)] += r * 0.5; break;
          case 5: p = old, p[axis(gen)] -= r * (1 - 1e-9); break;
          case 6: p = old, p[axis(gen)] += r * 2; break;
          case 7: p = Vec3(old.x == 0 ? -0.0 : old.x, -old.y, old.z) * (round % 2 ? 1 : -1); break;
          case 8: p = Vec3(0.0, -0.0, 0.0); break;
          default: break;
        }
        used.push_back(p);
        return p;
      };
      std::vector<T3> tris;
      for (int i = 0; i < 300; i++) {
        T3 t(corner(), corner(), corner());
        if (i % 37 == 5) t.p2 = t.p0;                              // degenerate
        if (i % 41 == 7) t.p1[axis(gen)] = i % 2 ? NAN : -INFINITY;  // left out
        tris.push_back(t);
      }
      const welded_triangles want = weld_triangles(tris, fraction);
      for (size_t expected : {size_t(0), tris.size()}) {
        SCOPED_TRACE("tables sized for " + std::to_string(expected));
        triangle_welder welder(expected);
        for (const auto& t : tris) welder.add(t.p0, t.p1, t.p2);
        const welded_triangles got = welder.finish(fraction);
        EXPECT_EQ(got.points, want.points);
        EXPECT_EQ(got.corners, want.corners);
        EXPECT_EQ(got.nonfinite, want.nonfinite);
        EXPECT_EQ(got.diagonal, want.diagonal);
      }
      EXPECT_GT(want.nonfinite, 0u);
      // Count the lists where the radius merged distinct positions.
      std::vector<Vec3> distinct;
      for (const auto& t : tris)
        for (const Vec3& p : {t.p0, t.p1, t.p2})
          if (std::isfinite(p.x + p.y + p.z) && std::find(distinct.begin(), distinct.end(), p) == distinct.end())
            distinct.push_back(p);
      radius_welds += want.points.size() < distinct.size() - 3 * want.nonfinite;
    }
  EXPECT_GT(radius_welds, 4);
}

// Corners given as floats (as binary STL gives them) over many magnitudes,
// with neighbours one to three floats away in one coordinate, coordinates
// 0, -0 and subnormal: the welder, which lets float spacing tell it that a
// position has no other within the radius, gives exactly what
// weld_triangles gives; so it does when one coordinate in the list is no
// float. Both kinds of position must be present: ones far from zero whose
// spacing exceeds the radius, and neighbours that weld.
TEST(TriangleWelder, FloatCornersMatchWeldTriangles) {
  boost::random::mt19937 gen(20261220);
  boost::random::uniform_real_distribution<double> exponent(-30, 3), large(1, 3);
  boost::random::uniform_int_distribution<int> kind(0, 9), axis(0, 2), steps(1, 3), coin(0, 1);
  auto coordinate = [&]() -> float {
    switch (kind(gen)) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      case 2: return 1e-40f;  // subnormal
      case 3: case 4: case 5: return float((coin(gen) ? 1 : -1) * std::exp2(exponent(gen)));
      default: return float((coin(gen) ? 1 : -1) * std::exp2(large(gen)));
    }
  };
  int lone = 0, radius_welds = 0;
  for (double fraction : {1e-9, 1e-8, 1e-7})
    for (bool all_floats : {true, false}) {
      SCOPED_TRACE("fraction " + std::to_string(fraction) + (all_floats ? " floats" : " one double"));
      std::vector<Vec3> used;
      auto corner = [&]() {
        if (used.empty() || kind(gen) < 4) {
          used.emplace_back(coordinate(), coordinate(), coordinate());
          return used.back();
        }
        Vec3 p = used[boost::random::uniform_int_distribution<size_t>(0, used.size() - 1)(gen)];
        if (coin(gen)) {
          const int a = axis(gen);
          float f = float(p[a]);
          const float toward = coin(gen) ? INFINITY : -INFINITY;
          for (int k = steps(gen); k > 0; k--) f = std::nextafter(f, toward);
          p[a] = f;
        }
        used.push_back(p);
        return p;
      };
      std::vector<T3> tris;
      for (int i = 0; i < 400; i++) tris.emplace_back(corner(), corner(), corner());
      if (!all_floats) tris[7].p1.y = 0.1;
      const welded_triangles want = weld_triangles(tris, fraction);
      triangle_welder welder(tris.size());
      for (const auto& t : tris) welder.add(t.p0, t.p1, t.p2);
      const welded_triangles got = welder.finish(fraction);
      EXPECT_EQ(got.points, want.points);
      EXPECT_EQ(got.corners, want.corners);
      // Positions far from zero on every axis (float spacing beyond twice
      // the radius), and welds the radius made.
      const double r = fraction * want.diagonal;
      for (const Vec3& p : want.points)
        lone += std::min({std::abs(p.x), std::abs(p.y), std::abs(p.z)}) * 0x1p-25 > 2 * r;
      std::vector<Vec3> distinct;
      for (const auto& t : tris)
        for (const Vec3& p : {t.p0, t.p1, t.p2})
          if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
      radius_welds += int(distinct.size() - want.points.size());
    }
  EXPECT_GT(lone, 50);
  EXPECT_GT(radius_welds, 20);
}

// A bad fraction is refused at finish() as weld_triangles refuses it.
TEST(TriangleWelder, RefusesABadFraction) {
  for (double bad : {-1e-9, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(bad);
    triangle_welder welder;
    welder.add(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    EXPECT_THROW(welder.finish(bad), std::invalid_argument);
    EXPECT_THROW(weld_triangles({T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0))}, bad), std::invalid_argument);
  }
}

// A point exactly one radius from another (along an axis) welds to it; one
// a hair farther does not; a point between two vertices goes to the nearer
// (the later one on a tie).
TEST(WeldPoints, RadiusBoundaryAndNearestVertex) {
  const double r = 0.25;
  struct Case {
    const char* name;
    std::vector<Vec3> pts;
    std::vector<int> vertex_of;
  };
  std::vector<Case> cases = {
      {"exactly at the radius", {Vec3(1, 1, 1), Vec3(1.25, 1, 1)}, {0, 0}},
      {"just beyond the radius", {Vec3(1, 1, 1), Vec3(std::nextafter(1.25, 2.0), 1, 1)}, {0, 1}},
      {"diagonal corner of the cube", {Vec3(1, 1, 1), Vec3(1.25, 0.75, 1.25)}, {0, 0}},
      {"nearer later vertex takes it", {Vec3(0, 0, 0), Vec3(0.1875, 0, 0), Vec3(0.3125, 0, 0)}, {0, 1, 1}},
      {"farther later vertex leaves it", {Vec3(0, 0, 0), Vec3(0.125, 0, 0), Vec3(0.3125, 0, 0)}, {0, 0, 1}},
      {"tie goes to the later vertex", {Vec3(0, 0, 0), Vec3(0.1875, 0, 0), Vec3(0.375, 0, 0)}, {0, 1, 1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> makers;
    EXPECT_EQ(weld_points(c.pts, std::vector<char>(c.pts.size(), 1), r, makers), c.vertex_of);
  }
}

// --- the clean road ---

// A closed torus of u x v quads, two outward triangles each.
std::vector<T3> torus(int u, int v) {
  auto p = [&](int i, int j) {
    double a = 2 * M_PI * (i % u) / u, b = 2 * M_PI * (j % v) / v;
    return Vec3((3 + std::cos(b)) * std::cos(a), (3 + std::cos(b)) * std::sin(a), std::sin(b));
  };
  std::vector<T3> out;
  for (int i = 0; i < u; i++)
    for (int j = 0; j < v; j++) {
      out.emplace_back(p(i, j), p(i + 1, j), p(i + 1, j + 1));
      out.emplace_back(p(i, j), p(i + 1, j + 1), p(i, j + 1));
    }
  return out;
}

// Half-edge links of a mesh hold together: every face is a loop of three
// halfedges that name it, opposite halfedges run back, prev undoes next,
// every vertex's halfedge leaves it.
void expect_sound_links(const vorn::TriMesh& m) {
  for (auto f : m.faces()) {
    auto h = m.halfedge_handle(f);
    EXPECT_EQ(m.next_halfedge_handle(m.next_halfedge_handle(m.next_halfedge_handle(h))), h);
    for (int k = 0; k < 3; k++, h = m.next_halfedge_handle(h)) EXPECT_EQ(m.face_handle(h), f);
  }
  for (auto h : m.halfedges()) {
    EXPECT_EQ(m.to_vertex_handle(m.opposite_halfedge_handle(h)), m.from_vertex_handle(h));
    if (!m.is_boundary(h)) {
      EXPECT_EQ(m.prev_halfedge_handle(m.next_halfedge_handle(h)), h);
    }
  }
  for (auto v : m.vertices())
    if (m.halfedge_handle(v).is_valid()) {
      EXPECT_EQ(m.from_vertex_handle(m.halfedge_handle(v)), v);
    }
}

// The same mesh to the last link: element counts, every halfedge's end,
// next and face, every vertex's and face's halfedge.
void expect_same_links(const vorn::TriMesh& a, const vorn::TriMesh& b) {
  ASSERT_EQ(a.n_vertices(), b.n_vertices());
  ASSERT_EQ(a.n_edges(), b.n_edges());
  ASSERT_EQ(a.n_faces(), b.n_faces());
  int differ = 0;
  for (auto h : a.halfedges())
    differ += a.to_vertex_handle(h) != b.to_vertex_handle(h) || a.next_halfedge_handle(h) != b.next_halfedge_handle(h) ||
              a.prev_halfedge_handle(h) != b.prev_halfedge_handle(h) || a.face_handle(h) != b.face_handle(h);
  EXPECT_EQ(differ, 0) << "halfedges differ";
  differ = 0;
  for (auto v : a.vertices()) differ += a.halfedge_handle(v) != b.halfedge_handle(v) || a.point(v) != b.point(v);
  EXPECT_EQ(differ, 0) << "vertices differ";
  differ = 0;
  for (auto f : a.faces()) differ += a.halfedge_handle(f) != b.halfedge_handle(f);
  EXPECT_EQ(differ, 0) << "faces differ";
}

// The general road: soup, repair, conversion.
vorn::TriMesh general_road(const std::vector<T3>& tris, double weld, std::vector<mesh_error_p>* errs = nullptr) {
  NonManifoldMesh s(tris, weld, weld);
  if (errs) *errs = s.errors();
  s.manifoldify(true, false);
  vorn::TriMesh m;
  s.add_to_trimesh(m, false, 0);
  return m;
}

// Clean inputs go into the mesh straight and give what the general road
// gives: the same vertices, the same faces with the same corners in the same
// order, sound links. Appending to a mesh that already holds something
// shifts the new vertex numbers only.
TEST(CleanSurface, ClosedSurfacesMatchTheGeneralRoad) {
  auto two_boxes = box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1));
  auto far_box = box_triangles(Vec3(3, 0, 0), Vec3(4, 2, 1));
  two_boxes.insert(two_boxes.end(), far_box.begin(), far_box.end());
  auto with_degenerate = torus(8, 5);
  with_degenerate.insert(with_degenerate.begin() + 7, T3(Vec3(3, 0, 0), Vec3(3, 0, 0), Vec3(1, 1, 1)));
  // Degenerate triangles at both ends of the list (the kept corners are
  // copied from the first one on).
  auto degenerate_ends = torus(7, 5);
  degenerate_ends.insert(degenerate_ends.begin(), T3(Vec3(1, 1, 1), Vec3(2, 0, 0), Vec3(1, 1, 1)));
  degenerate_ends.push_back(T3(Vec3(0, 0, 5), Vec3(0, 0, 5), Vec3(0, 0, 5)));
  auto nearly_welded = torus(9, 6);
  for (size_t i = 0; i < nearly_welded.size(); i += 5) nearly_welded[i].p1 += Vec3(1e-9, -1e-9, 0);
  struct Case {
    const char* name;
    std::vector<T3> tris;
    double weld;
  };
  std::vector<Case> cases = {{"box", box_triangles(Vec3(0, 0, 0), Vec3(1, 2, 3)), 1e-9},
                             {"two separate boxes", two_boxes, 0},
                             {"torus", torus(24, 10), 1e-9},
                             {"torus with a degenerate triangle", with_degenerate, 1e-9},
                             {"torus with degenerate triangles first and last", degenerate_ends, 1e-9},
                             {"torus welded across tiny gaps", nearly_welded, 1e-6}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<mesh_error_p> errs;
    vorn::TriMesh want = general_road(c.tris, c.weld, &errs);
    EXPECT_TRUE(errs.empty());
    for (int before : {0, 3}) {
      SCOPED_TRACE(before);
      vorn::TriMesh got;
      for (int i = 0; i < before; i++) got.add_vertex(Vec3(i, 0, 0));
      ASSERT_TRUE(append_clean_surface(got, weld_triangles(c.tris, c.weld)));
      ASSERT_EQ(got.n_vertices(), want.n_vertices() + size_t(before));
      ASSERT_EQ(got.n_faces(), want.n_faces());
      EXPECT_EQ(got.n_edges(), want.n_edges());
      for (size_t i = 0; i < want.n_vertices(); i++)
        EXPECT_EQ(got.point(OpenMesh::VertexHandle(int(i) + before)), want.point(OpenMesh::VertexHandle(int(i))));
      for (auto f : want.faces()) {
        auto a = want.vertex_handles(f), b = got.vertex_handles(f);
        for (int k = 0; k < 3; k++) EXPECT_EQ(b[k].idx(), a[k].idx() + before);
      }
      EXPECT_FALSE(got.has_boundary());
      EXPECT_NEAR(got.volume(), want.volume(), 1e-12 * std::abs(want.volume()));
      expect_sound_links(got);
    }
  }
}

// The clean-surface test as first written, kept as the reference for the
// vertex-by-vertex one: per side, a scan of its start's sides for a second
// side to the same end and of its end's sides for the twin, then a walk
// around every vertex over the twins found.
bool clean_by_scanning(const welded_triangles& w) {
  std::vector<int> tri;
  for (size_t i = 0; i + 2 < w.corners.size(); i += 3) {
    int a = w.corners[i], b = w.corners[i + 1], c = w.corners[i + 2];
    if (a < 0 || b < 0 || c < 0) return false;
    if (a != b && b != c && a != c) tri.insert(tri.end(), {a, b, c});
  }
  const size_t nh = tri.size(), nv = w.points.size();
  auto to = [&](size_t h) { return tri[h - h % 3 + (h % 3 + 1) % 3]; };
  auto before = [&](size_t h) { return h - h % 3 + (h % 3 + 2) % 3; };
  std::vector<std::vector<int>> out(nv);
  for (size_t h = 0; h < nh; h++) out[size_t(tri[h])].push_back(int(h));
  std::vector<int> twin(nh, -1);
  for (size_t h = 0; h < nh; h++) {
    int a = tri[h], b = to(h);
    for (int g : out[size_t(a)])
      if (size_t(g) != h && to(size_t(g)) == b) return false;
    for (int g : out[size_t(b)])
      if (to(size_t(g)) == a) twin[h] = g;
    if (twin[h] < 0 || tri[before(h)] == tri[before(size_t(twin[h]))]) return false;
  }
  for (size_t v = 0; v < nv; v++) {
    const int degree = int(out[v].size());
    if (degree == 0) continue;
    int start = out[v][0], h = start, steps = 0;
    do {
      h = twin[before(size_t(h))];
      steps++;
    } while (h != start && steps <= degree);
    if (steps != degree) return false;
  }
  return true;
}

// Seeded random edits of closed surfaces (a face turned, dropped, doubled
// or made degenerate, two vertices merged into a pinch, a fin added): the
// clean-surface test answers as the reference scan, and what it appends
// is what the general road builds.
TEST(CleanSurface, AgreesWithTheScanningReferenceOnRandomEdits) {
  boost::random::mt19937 gen(20261218);
  boost::random::uniform_int_distribution<int> edit(0, 6), edits(0, 3);
  int clean = 0, refused = 0;
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE(round);
    std::vector<T3> tris = round % 3 == 0 ? box_triangles(Vec3(0, 0, 0), Vec3(1, 2, 3))
                           : round % 3 == 1 ? torus(6 + round % 5, 4 + round % 3)
                                            : cone(Vec3(0, 0, 0), 1, 5 + round % 4);
    auto any = [&]() { return boost::random::uniform_int_distribution<size_t>(0, tris.size() - 1)(gen); };
    for (int e = edits(gen); e > 0; e--) {
      const size_t i = any(), j = any();
      switch (edit(gen)) {
        case 0: tris[i] = flipped(tris[i]); break;
        case 1: tris.erase(tris.begin() + std::ptrdiff_t(i)); break;
        case 2: tris.push_back(tris[i]); break;
        case 3: tris[i].p2 = tris[i].p0; break;
        case 4: move_corners(tris, tris[i].p0, tris[j].p1); break;
        case 5: tris.push_back(T3(tris[i].p0, tris[i].p1, Vec3(9, 9, 9))); break;
        default: break;
      }
    }
    const welded_triangles w = weld_triangles(tris, 1e-9);
    const bool want = clean_by_scanning(w);
    vorn::TriMesh got;
    ASSERT_EQ(append_clean_surface(got, w), want);
    if (!want) {
      EXPECT_EQ(got.n_faces(), 0u);
      refused++;
      continue;
    }
    clean++;
    vorn::TriMesh road = general_road(tris, 1e-9);
    ASSERT_EQ(got.n_faces(), road.n_faces());
    for (auto f : road.faces()) {
      auto a = road.vertex_handles(f), b = got.vertex_handles(f);
      for (int k = 0; k < 3; k++) EXPECT_EQ(b[k].idx(), a[k].idx());
    }
    expect_sound_links(got);
  }
  EXPECT_GT(clean, 5);
  EXPECT_GT(refused, 5);
}

// Surfaces with defects beyond windings and repeats: a box with a face
// missing, two cones touching at their tips, a box with a fin on an edge.
struct DefectCase {
  const char* name;
  std::vector<T3> tris;
};
std::vector<DefectCase> open_pinched_and_fin() {
  auto cube = box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1));
  auto open = cube;
  open.pop_back();
  auto cones = cone(Vec3(0, 0, 0), 1, 6);
  auto lower = cone(Vec3(0, 0, 0), -1, 6);
  cones.insert(cones.end(), lower.begin(), lower.end());
  auto fin = cube;
  fin.push_back(T3(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, -1, 0.5)));
  return {{"open box", open}, {"cones touching at their tips", cones}, {"a fin on an edge", fin}};
}

// Inputs with anything to repair, or anything the soup would treat apart,
// are left to the general road: the answer is false and the mesh untouched.
TEST(CleanSurface, AnythingToRepairTakesTheGeneralRoad) {
  auto cube = box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1));
  auto flipped_one = cube;
  flipped_one[4] = flipped(flipped_one[4]);
  auto doubled = cube;
  doubled.push_back(cube[2]);
  T3 t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  std::vector<DefectCase> cases = {{"one face flipped", flipped_one},
                                   {"a face twice", doubled},
                                   {"one triangle and its reverse", {t, flipped(t)}}};
  for (auto& c : open_pinched_and_fin()) cases.push_back(c);
  cases.push_back({"nothing", {}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::TriMesh m;
    m.add_vertex(Vec3(7, 7, 7));
    EXPECT_EQ(append_clean_surface(m, weld_triangles(c.tris, 1e-9)), c.tris.empty());
    EXPECT_EQ(m.n_vertices(), 1u);
    EXPECT_EQ(m.n_faces(), 0u);
  }
}

// --- the flat repair of windings and repeats ---

// What the soup makes of welded triangles: its reports and, after its
// repair, its faces' corners.
struct soup_result {
  std::vector<std::string> reports;
  std::vector<int> corners;
};
// A report as text: its kind and where it is.
std::string describe(const mesh_error_p& e) {
  std::ostringstream out;
  out << e->description();
  if (auto edge = boost::dynamic_pointer_cast<nonmanifold_edge_error_t>(e))
    out << " " << edge->p0 << " " << edge->p1;
  else if (auto vertex = boost::dynamic_pointer_cast<nonmanifold_vertex_error_t>(e))
    out << " " << vertex->position;
  return out.str();
}
soup_result soup_repair(const welded_triangles& w) {
  NonManifoldMesh s(w, 0);
  soup_result r;
  for (const auto& e : s.errors()) r.reports.push_back(describe(e));
  s.manifoldify(true, false);
  for (size_t f = 0; f < s.faces.size(); f++)
    for (int v : s.faces[f].vertices) r.corners.push_back(v);
  return r;
}

std::vector<std::string> describe_all(const std::vector<mesh_error_p>& errs) {
  std::vector<std::string> out;
  for (const auto& e : errs) out.push_back(describe(e));
  return out;
}

// The one-pass repair against the two roads it stands for (the surface
// taken as it is, else the flat repair): the same answer, the same mesh
// link for link and the same reports; the spending form spends the points
// exactly when it takes the surface, and a surface left keeps everything
// (the mesh and the report list untouched). Returns the answer.
bool expect_rewound_as_reference(const welded_triangles& w, double zip) {
  vorn::TriMesh want;
  std::vector<mesh_error_p> want_errs;
  bool taken = append_wound_surface(want, welded_triangles(w), zip);
  if (!taken) taken = append_oriented_surface(want, w, zip, want_errs);
  for (bool spend : {false, true}) {
    SCOPED_TRACE(spend ? "spending" : "keeping");
    vorn::TriMesh got;
    std::vector<mesh_error_p> errs(1);  // replaced only when taken
    welded_triangles spent = w;
    const bool answer = spend ? append_rewound_surface(got, std::move(spent), zip, errs)
                              : append_rewound_surface(got, w, zip, errs);
    EXPECT_EQ(answer, taken);
    if (!answer) {
      EXPECT_EQ(got.n_vertices(), 0u);
      EXPECT_EQ(errs.size(), 1u);
      EXPECT_EQ(spent.points, w.points);
      EXPECT_EQ(spent.corners, w.corners);
      continue;
    }
    if (spend) {
      EXPECT_TRUE(spent.points.empty());
    }
    expect_same_links(got, want);
    EXPECT_EQ(describe_all(errs), describe_all(want_errs));
  }
  return taken;
}

// Closed surfaces with faces turned and faces repeated (rotated or
// reversed, anywhere in the list), whole components turned the wrong way
// among them: the flat repair gives exactly the soup's reports and faces,
// and what it gives goes into a mesh by the clean road.
TEST(OrientWelded, MatchesTheSoupOnTurnedAndRepeatedFaces) {
  boost::random::mt19937 gen(20261217);
  boost::random::uniform_int_distribution<int> coin(0, 1), three(0, 2);
  int repaired = 0;
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE(round);
    std::vector<T3> tris = torus(6 + round % 5, 4 + round % 3);
    if (round % 4 == 1) {
      auto box = box_triangles(Vec3(9, 0, 0), Vec3(10, 1, 2));
      tris.insert(tris.end(), box.begin(), box.end());
    }
    boost::random::uniform_int_distribution<size_t> any(0, tris.size() - 1);
    // A few faces turned, or (every fifth round) most of them.
    int turns = round % 5 == 4 ? int(tris.size() * 2 / 3) : 1 + round % 4;
    for (int i = 0; i < turns; i++) {
      size_t k = any(gen);
      tris[k] = flipped(tris[k]);
    }
    // A few faces repeated, or (every tenth round) as many as there are.
    for (int i = 0, repeats = round % 10 == 9 ? int(tris.size()) : round % 3; i < repeats; i++) {
      T3 t = tris[any(gen)];
      for (int r = three(gen); r > 0; r--) t = T3(t.p1, t.p2, t.p0);
      if (coin(gen)) t = flipped(t);
      tris.insert(tris.begin() + std::ptrdiff_t(any(gen)), t);
    }
    welded_triangles w = weld_triangles(tris, 1e-9);
    soup_result want = soup_repair(w);
    welded_triangles got;
    std::vector<mesh_error_p> errs;
    ASSERT_TRUE(orient_welded_surface(w, 0, got, errs));
    std::vector<std::string> reports;
    for (const auto& e : errs) reports.push_back(describe(e));
    EXPECT_EQ(reports, want.reports);
    EXPECT_EQ(got.corners, want.corners);
    ASSERT_EQ(got.points.size(), w.points.size());
    vorn::TriMesh m;
    EXPECT_TRUE(append_clean_surface(m, got));
    expect_sound_links(m);
    repaired += !want.reports.empty();
    // In one go: the same mesh and reports.
    vorn::TriMesh direct;
    std::vector<mesh_error_p> direct_errs;
    ASSERT_TRUE(append_oriented_surface(direct, w, 0, direct_errs));
    expect_same_links(direct, m);
    std::vector<std::string> direct_reports;
    for (const auto& e : direct_errs) direct_reports.push_back(describe(e));
    EXPECT_EQ(direct_reports, want.reports);
    EXPECT_TRUE(expect_rewound_as_reference(w, 0));
  }
  EXPECT_GT(repaired, 40);
}

// Anything beyond windings, repeats and holes is left to the soup: the
// answer is false and the outputs untouched.
TEST(OrientWelded, LeavesEverythingElseToTheSoup) {
  std::vector<DefectCase> cases;
  for (auto& c : open_pinched_and_fin())
    if (std::string(c.name) != "open box") cases.push_back(c);
  cases.push_back({"a Moebius band", moebius(12, 0)});
  // A box without two faces that share only corner 2, which keeps two
  // open fans.
  auto bow_tie = box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1));
  bow_tie.erase(bow_tie.begin() + 8);  // corners 0, 4, 2
  bow_tie.erase(bow_tie.begin() + 1);  // corners 1, 2, 3
  cases.push_back({"a vertex with two open fans", bow_tie});
  cases.push_back({"nothing", {}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    welded_triangles got;
    got.corners = {7};
    std::vector<mesh_error_p> errs(1);
    EXPECT_EQ(orient_welded_surface(weld_triangles(c.tris, 1e-9), 1e-9, got, errs), c.tris.empty());
    EXPECT_EQ(expect_rewound_as_reference(weld_triangles(c.tris, 1e-9), 1e-9), c.tris.empty());
    if (!c.tris.empty()) {
      EXPECT_EQ(got.corners, std::vector<int>{7});
      EXPECT_EQ(errs.size(), 1u);
    }
  }
}

// A flat n x n grid of unit quads at z = 0 and, apart from it, a triangle
// whose first corner lies `gap` below the middle of the grid's first
// boundary side: the soup's slit closing joins it there when the gap is
// within the zip fraction, so the flat repair must leave such a surface to
// the soup, with few boundary sides (checked one by one) and with many
// (checked through a tree).
TEST(OrientWelded, LeavesSlitsToCloseToTheSoup) {
  for (int n : {3, 20}) {
    SCOPED_TRACE(n);
    std::vector<T3> tris;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        tris.emplace_back(Vec3(i, j, 0), Vec3(i + 1, j, 0), Vec3(i + 1, j + 1, 0));
        tris.emplace_back(Vec3(i, j, 0), Vec3(i + 1, j + 1, 0), Vec3(i, j + 1, 0));
      }
    tris.emplace_back(Vec3(0.5, -1e-7, 0), Vec3(0.5, -1, 0), Vec3(1.5, -1, 0));
    const welded_triangles w = weld_triangles(tris, 1e-9);
    const double zip = 1e-6;  // times the diagonal: well beyond the gap
    NonManifoldMesh soup(w, zip);
    ASSERT_GT(soup.n_faces(), int(tris.size()));  // the soup closed the slit
    welded_triangles got;
    std::vector<mesh_error_p> errs;
    EXPECT_FALSE(orient_welded_surface(w, zip, got, errs));
    EXPECT_TRUE(got.corners.empty());
    vorn::TriMesh as_is;
    EXPECT_FALSE(append_wound_surface(as_is, welded_triangles(w), zip));
    EXPECT_EQ(as_is.n_faces(), 0u);
    EXPECT_TRUE(append_wound_surface(as_is, welded_triangles(w), 0));
    EXPECT_FALSE(expect_rewound_as_reference(w, zip));
    EXPECT_TRUE(expect_rewound_as_reference(w, 0));
    // Without the zip fraction there is nothing to close.
    ASSERT_TRUE(orient_welded_surface(w, 0, got, errs));
    EXPECT_EQ(got.corners.size(), 3 * tris.size());
    EXPECT_TRUE(errs.empty());
  }
}

// The forms that spend the welded points build the same mesh and empty the
// points only when they take the surface; a surface they leave keeps all.
TEST(CleanSurface, SpendingFormsSpendOnlyWhatTheyTake) {
  auto cube = box_triangles(Vec3(0, 0, 0), Vec3(1, 1, 1));
  auto turned = cube;
  turned[3] = flipped(turned[3]);
  auto holed = torus(7, 5);
  holed.erase(holed.begin() + 9);
  std::vector<DefectCase> cases = {{"clean box", cube}, {"one face turned", turned}, {"a hole", holed}};
  for (auto& c : open_pinched_and_fin()) cases.push_back(c);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const welded_triangles w = weld_triangles(c.tris, 1e-9);
    for (bool oriented : {false, true}) {
      SCOPED_TRACE(oriented);
      vorn::TriMesh want, got;
      std::vector<mesh_error_p> want_errs, got_errs;
      welded_triangles spent = w;
      const bool taken = oriented ? append_oriented_surface(want, w, 1e-9, want_errs) : append_clean_surface(want, w);
      EXPECT_EQ(oriented ? append_oriented_surface(got, std::move(spent), 1e-9, got_errs)
                         : append_clean_surface(got, std::move(spent)),
                taken);
      EXPECT_EQ(spent.points.empty(), taken);
      EXPECT_EQ(spent.corners.empty(), oriented && taken);
      if (!taken) {
        EXPECT_EQ(spent.corners, w.corners);
      }
      expect_same_links(got, want);
      EXPECT_EQ(got_errs.size(), want_errs.size());
    }
  }
}

// Seeded random holes (faces left out), with faces turned and repeated:
// where the flat repair takes the surface, it gives the soup's reports and
// faces, and the mesh it appends is the one the soup's conversion builds,
// link for link. Open surfaces whose vertices have one fan each must be
// taken; what is left to the soup must really need it (a vertex with
// several fans or a slit to close).
TEST(OrientWelded, MatchesTheSoupOnSurfacesWithHoles) {
  boost::random::mt19937 gen(20261218);
  boost::random::uniform_int_distribution<int> coin(0, 1), few(1, 3);
  int taken = 0, left = 0, as_is_taken = 0;
  for (int round = 0; round < 80; round++) {
    SCOPED_TRACE(round);
    std::vector<T3> tris = round % 4 == 3 ? box_triangles(Vec3(0, 0, 0), Vec3(1, 2, 3))
                           : round % 4 == 2 ? cone(Vec3(0, 0, 0), 1, 5 + round % 4)
                                            : torus(6 + round % 5, 4 + round % 3);
    auto any = [&]() { return boost::random::uniform_int_distribution<size_t>(0, tris.size() - 1)(gen); };
    for (int i = few(gen); i > 0; i--) tris.erase(tris.begin() + std::ptrdiff_t(any()));
    if (coin(gen))
      for (int i = few(gen); i > 0; i--) {
        size_t k = any();
        tris[k] = flipped(tris[k]);
      }
    if (round % 3 == 0) tris.insert(tris.begin() + std::ptrdiff_t(any()), flipped(tris[any()]));
    const double zip = round % 2 ? 1e-9 : 0.0;
    welded_triangles w = weld_triangles(tris, 1e-9);
    NonManifoldMesh soup(w, zip);
    std::vector<std::string> want_reports;
    for (const auto& e : soup.errors()) want_reports.push_back(describe(e));
    const bool slit_closed = soup.n_faces() != NonManifoldMesh(w, 0).n_faces();
    soup.manifoldify(true, false);
    vorn::TriMesh want;
    soup.add_to_trimesh(want, false, 0);
    // Taken as it is only where the soup reports nothing and turns nothing.
    {
      vorn::TriMesh as_is;
      welded_triangles spent = w;
      if (append_wound_surface(as_is, std::move(spent), zip)) {
        as_is_taken++;
        EXPECT_TRUE(want_reports.empty());
        expect_same_links(as_is, want);
      } else {
        EXPECT_EQ(as_is.n_faces(), 0u);
        EXPECT_EQ(spent.points, w.points);
      }
    }
    const bool rewound = expect_rewound_as_reference(w, zip);
    welded_triangles got;
    std::vector<mesh_error_p> errs;
    if (!orient_welded_surface(w, zip, got, errs)) {
      EXPECT_FALSE(rewound);
      // Left only when the soup split a vertex or closed a slit.
      EXPECT_TRUE(soup.n_vertices() > int(w.points.size()) || slit_closed);
      left++;
      continue;
    }
    taken++;
    std::vector<std::string> reports;
    for (const auto& e : errs) reports.push_back(describe(e));
    EXPECT_EQ(reports, want_reports);
    std::vector<int> want_corners;
    for (size_t f = 0; f < soup.faces.size(); f++)
      for (int v : soup.faces[f].vertices) want_corners.push_back(v);
    EXPECT_EQ(got.corners, want_corners);
    vorn::TriMesh mesh;
    ASSERT_TRUE(append_manifold_surface(mesh, got));
    expect_same_links(mesh, want);
    expect_sound_links(mesh);
    // In one go: the same mesh and reports.
    vorn::TriMesh direct;
    std::vector<mesh_error_p> direct_errs;
    ASSERT_TRUE(append_oriented_surface(direct, w, zip, direct_errs));
    expect_same_links(direct, want);
    std::vector<std::string> direct_reports;
    for (const auto& e : direct_errs) direct_reports.push_back(describe(e));
    EXPECT_EQ(direct_reports, want_reports);
  }
  EXPECT_GT(taken, 50);
  EXPECT_GT(left, 0);
  EXPECT_GT(as_is_taken, 10);
}

// --- the one-pass repair ---

// A closed torus with one defect of the kind files carry, anywhere in the
// list: the repair gives the clean torus's faces corner for corner (a
// turned face is turned back; a repeat is dropped whatever its winding,
// rotation or count, and as it comes after the faces it repeats, the mesh
// is the clean one link for link) and the soup's reports: three edges and
// three vertices around a turned face, nothing for a repeat.
TEST(RewoundSurface, OneDefectGivesTheCleanSurface) {
  const std::vector<T3> clean = torus(12, 7);
  vorn::TriMesh want;
  ASSERT_TRUE(append_clean_surface(want, weld_triangles(clean, 1e-9)));
  const size_t mid = clean.size() / 2;
  const T3 rotated(clean[mid].p1, clean[mid].p2, clean[mid].p0);
  struct Case {
    const char* name;
    std::vector<T3> tris;
    int edge_reports, vertex_reports;
  };
  std::vector<Case> cases;
  for (size_t at : {size_t(0), mid, clean.size() - 1}) {
    auto turned = clean;
    turned[at] = flipped(turned[at]);
    cases.push_back({"a face turned", turned, 3, 3});
  }
  auto append = [&](std::vector<T3> extra) {
    auto out = clean;
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  };
  cases.push_back({"a face listed twice", append({clean[mid]}), 0, 0});
  cases.push_back({"a face listed twice, rotated", append({rotated}), 0, 0});
  cases.push_back({"a face listed again reversed", append({flipped(clean[mid])}), 0, 0});
  cases.push_back({"a face listed three times", append({clean[mid], flipped(rotated)}), 0, 0});
  cases.push_back({"the first face listed again", append({clean[0]}), 0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const welded_triangles w = weld_triangles(c.tris, 1e-9);
    std::vector<mesh_error_p> errs;
    vorn::TriMesh got;
    ASSERT_TRUE(append_rewound_surface(got, w, 0, errs));
    ASSERT_EQ(got.n_faces(), want.n_faces());
    EXPECT_EQ(got.n_vertices(), want.n_vertices());
    EXPECT_FALSE(got.has_boundary());
    int differ = 0;
    for (auto f : want.faces()) {
      auto a = want.vertex_handles(f), b = got.vertex_handles(f);
      for (int k = 0; k < 3; k++) differ += want.point(a[k]) != got.point(b[k]);
    }
    EXPECT_EQ(differ, 0);
    if (c.edge_reports == 0) expect_same_links(got, want);
    expect_sound_links(got);
    EXPECT_EQ(count(errs, "a nonmanifold edge"), c.edge_reports);
    EXPECT_EQ(count(errs, "a nonmanifold vertex"), c.vertex_reports);
    EXPECT_EQ(describe_all(errs), soup_repair(w).reports);
    expect_rewound_as_reference(w, 0);
  }
}

// Seeded random surfaces with every defect the one-pass repair takes or
// leaves: faces turned (a few, or a whole component), faces repeated once
// or twice (rotated, either winding, anywhere in the list, turned ones
// too), degenerate triangles, holes, two vertices merged into a pinch, fins,
// several components. Against the reference roads it gives the same
// answer, mesh and reports everywhere; where it takes a surface, the soup's
// reports and, link for link, the soup's repaired mesh. Few rounds in the
// sanitizer build keep it quick; each is a different mix.
TEST(RewoundSurface, AgreesWithTheReferenceRoadsAndTheSoupOnRandomEdits) {
  boost::random::mt19937 gen(20261219);
  boost::random::uniform_int_distribution<int> edit(0, 9), edits(1, 6), three(0, 2), coin(0, 1);
  int taken = 0, left = 0, turned_taken = 0, repeat_taken = 0;
  for (int round = 0; round < 160; round++) {
    SCOPED_TRACE(round);
    std::vector<T3> tris;
    std::vector<std::pair<size_t, size_t>> parts;  // each component's range in the list
    for (int c = 0, n = 1 + round % 3; c < n; c++) {
      const Vec3 at(7.0 * c, 0, 0);
      const int kind = (round + c) % 3;
      auto part = kind == 0 ? box_triangles(at, at + Vec3(1, 2, 3))
                  : kind == 1 ? cone(at, c % 2 ? -1 : 1, 5 + round % 4)
                              : torus(5 + round % 4, 4 + round % 3);
      if (kind == 2)
        for (auto& t : part) t = T3(t.p0 + at, t.p1 + at, t.p2 + at);
      parts.emplace_back(tris.size(), tris.size() + part.size());
      tris.insert(tris.end(), part.begin(), part.end());
    }
    auto any = [&]() { return boost::random::uniform_int_distribution<size_t>(0, tris.size() - 1)(gen); };
    bool turned = false, repeated = false;
    for (int e = edits(gen); e > 0 && !tris.empty(); e--) {
      const size_t i = any(), j = any();
      switch (edit(gen)) {
        case 0:
        case 1: tris[i] = flipped(tris[i]), turned = true; break;
        case 2: {  // a whole component turned (while the list still holds it whole)
          const auto& range = parts[size_t(round) % parts.size()];
          if (range.second <= tris.size())
            for (size_t k = range.first; k < range.second; k++) tris[k] = flipped(tris[k]);
          turned = true;
          break;
        }
        case 3:
        case 4: {  // a repeat, rotated and maybe reversed, once or twice, anywhere
          for (int copies = 1 + coin(gen); copies > 0; copies--) {
            T3 t = tris[i];
            for (int r = three(gen); r > 0; r--) t = T3(t.p1, t.p2, t.p0);
            if (coin(gen)) t = flipped(t);
            tris.insert(tris.begin() + std::ptrdiff_t(any()), t);
          }
          repeated = true;
          break;
        }
        case 5: tris[i].p2 = tris[i].p0; break;
        case 6: tris.erase(tris.begin() + std::ptrdiff_t(i)); break;
        case 7: move_corners(tris, tris[i].p0, tris[j].p1); break;
        case 8: tris.push_back(T3(tris[i].p0, tris[i].p1, Vec3(-9, 9, 9))); break;
        default: break;
      }
    }
    const double zip = round % 2 ? 1e-9 : 0.0;
    const welded_triangles w = weld_triangles(tris, 1e-9);
    if (!expect_rewound_as_reference(w, zip)) {
      left++;
      continue;
    }
    taken++;
    turned_taken += turned;
    repeat_taken += repeated;
    NonManifoldMesh soup(w, zip);
    const auto want_reports = describe_all(soup.errors());
    soup.manifoldify(true, false);
    vorn::TriMesh want, got;
    soup.add_to_trimesh(want, false, 0);
    std::vector<mesh_error_p> errs;
    ASSERT_TRUE(append_rewound_surface(got, w, zip, errs));
    EXPECT_EQ(describe_all(errs), want_reports);
    expect_same_links(got, want);
  }
  EXPECT_GT(taken, 40);
  EXPECT_GT(left, 20);
  EXPECT_GT(turned_taken, 20);
  EXPECT_GT(repeat_taken, 20);
}

// Larger patches, where regions (faces wound alike, joined) are explored
// only up to a share of the faces: one large region and small ones, two
// large regions in one patch or in two, small regions that together
// outweigh what was explored of the large one, a tie. Each agrees with the
// reference roads and with the soup, reports and mesh.
TEST(RewoundSurface, LargeRegionsAgreeWithTheSoup) {
  const std::vector<T3> ring = torus(24, 10);  // 480 faces
  auto turned = [](std::vector<T3> tris, const std::vector<size_t>& which) {
    for (size_t i : which) tris[i] = flipped(tris[i]);
    return tris;
  };
  auto range = [](size_t from, size_t to, size_t step = 1) {
    std::vector<size_t> out;
    for (size_t i = from; i < to; i += step) out.push_back(i);
    return out;
  };
  auto shifted = [](std::vector<T3> tris, double dx) {
    for (auto& t : tris) t = T3(t.p0 + Vec3(dx, 0, 0), t.p1 + Vec3(dx, 0, 0), t.p2 + Vec3(dx, 0, 0));
    return tris;
  };
  auto two_rings = turned(ring, {5});
  {
    auto other = shifted(turned(ring, {100}), 20);
    two_rings.insert(two_rings.end(), other.begin(), other.end());
  }
  // Faces turned one by one, apart, as many as the large region is explored.
  std::vector<size_t> apart;
  for (size_t i = 0; i < 40; i += 2)
    for (size_t j = 0; j < 12; j += 2) apart.push_back(2 * (i * 12 + j));
  // Blocks of quads turned, each smaller than the exploration's cap, that
  // together outweigh the grid of lines between them (turned back then).
  std::vector<size_t> blocks;
  for (size_t i = 0; i < 40; i++)
    for (size_t j = 1; j < 12; j++)
      if (i % 4) blocks.insert(blocks.end(), {2 * (i * 12 + j), 2 * (i * 12 + j) + 1});
  auto repeated = turned(ring, {3});
  repeated.push_back(ring[3]);
  struct Case {
    const char* name;
    std::vector<T3> tris;
  };
  const std::vector<Case> cases = {
      {"one face turned", turned(ring, {17})},
      {"a band of quads turned", turned(ring, range(40, 100))},
      {"half the ring turned (a tie)", turned(ring, range(0, 240))},
      {"more than half turned", turned(ring, range(0, 300))},
      {"every third face turned", turned(ring, range(1, 480, 3))},
      {"single faces turned apart", turned(torus(40, 12), apart)},
      {"blocks turned, most of the faces", turned(torus(40, 12), blocks)},
      {"two rings with a face turned each", two_rings},
      {"a face turned, then listed again as it should be", repeated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const welded_triangles w = weld_triangles(c.tris, 1e-9);
    ASSERT_TRUE(expect_rewound_as_reference(w, 0));
    NonManifoldMesh soup(w, 0);
    const auto want_reports = describe_all(soup.errors());
    EXPECT_FALSE(want_reports.empty());
    soup.manifoldify(true, false);
    vorn::TriMesh want, got;
    soup.add_to_trimesh(want, false, 0);
    std::vector<mesh_error_p> errs;
    ASSERT_TRUE(append_rewound_surface(got, w, 0, errs));
    EXPECT_EQ(describe_all(errs), want_reports);
    expect_same_links(got, want);
  }
}

}  // namespace
}  // namespace plyvex
