#include "fab/geom/nonmanifold-mesh.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cmath>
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

}  // namespace
}  // namespace plyvex
