#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/mesh-contacts-internal.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "self_intersection_fixtures.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using FH = OpenMesh::FaceHandle;
using EH = OpenMesh::EdgeHandle;

// Adds three new vertices (in this order) and the face over them.
FH add_triangle(TriMesh& m, Vec3 a, Vec3 b, Vec3 c) {
  const VH va = m.add_vertex(a), vb = m.add_vertex(b), vc = m.add_vertex(c);
  return m.add_face(va, vb, vc);
}

triangle_t<3> triangle_of(const TriMesh& m, FH f) {
  const auto c = m.vertex_handles(f);
  return triangle_t<3>(m.point(c[0]), m.point(c[1]), m.point(c[2]));
}

// The edge joining the first two vertices of a face added by add_triangle.
EH first_edge(const TriMesh& m, FH f) {
  const auto c = m.vertex_handles(f);
  const int first = std::min({c[0].idx(), c[1].idx(), c[2].idx()});
  return m.edge_handle(VH(first), VH(first + 1));
}

segment_t<3> segment_of(const TriMesh& m, EH e) {
  const auto v = m.vertex_handles(e);
  return segment_t<3>(m.point(v[0]), m.point(v[1]));
}

bool same_points(const TriMesh& a, const TriMesh& b) {
  if (a.n_vertices() != b.n_vertices() || a.n_faces() != b.n_faces()) return false;
  for (size_t i = 0; i < a.n_vertices(); i++)
    if (!(a.point(VH(int(i))) == b.point(VH(int(i))))) return false;
  return true;
}

constexpr double mindist = 0.01, delta = 0.1;
constexpr double lo = mindist + (delta - mindist) / 10;

// A flat triangle at z = 0 and, apart from it, a triangle whose lowest
// vertex points down to `height` above the first one's interior.
struct vertex_over_face_t {
  TriMesh mesh;
  FH floor, roof;
  VH apex;
  explicit vertex_over_face_t(double height) {
    floor = add_triangle(mesh, Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(0, 4, 0));
    roof = add_triangle(mesh, Vec3(1, 1, height), Vec3(3, 1, 3), Vec3(1, 3, 3));
    apex = VH(3);
  }
};

// Two triangles in the planes y = 0 and x = 0 whose top and bottom edges
// cross, one `gap` above the other, at (0, 0).
struct crossing_edges_t {
  TriMesh mesh;
  EH lower, upper;
  explicit crossing_edges_t(double gap) {
    FH a = add_triangle(mesh, Vec3(-1, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, -2));
    FH b = add_triangle(mesh, Vec3(0, -1, gap), Vec3(0, 1, gap), Vec3(0, 0, 2 + gap));
    lower = first_edge(mesh, a);
    upper = first_edge(mesh, b);
  }
};

TEST(NearContacts, HeightOfAVertexOverAFaceDecides) {
  struct {
    const char* name;
    double height;
    bool contact;
  } cases[] = {
      {"half the tolerance", 0.5 * mindist, true},
      {"touching", 0, true},
      {"exactly the tolerance", mindist, false},
      {"twice the tolerance", 2 * mindist, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vertex_over_face_t f(c.height);
    EXPECT_EQ(has_degenerate_intersections(f.mesh, mindist), c.contact);
  }
}

TEST(NearContacts, CrossingEdgesOfTwoComponents) {
  EXPECT_TRUE(has_degenerate_intersections(crossing_edges_t(0).mesh, mindist));
  EXPECT_TRUE(has_degenerate_intersections(crossing_edges_t(0.3 * mindist).mesh, mindist));
  EXPECT_FALSE(has_degenerate_intersections(crossing_edges_t(1.5 * mindist).mesh, mindist));
}

TEST(NearContacts, ClosedMeshesAndLoneTrianglesHaveNone) {
  TriMesh empty, one, cube;
  add_triangle(one, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  make_cube(cube, Vec3(0, 0, 0), Vec3(1, 1, 1), vorn::OVec<unsigned char, 4>(255, 255, 255, 255));
  EXPECT_FALSE(has_degenerate_intersections(empty, mindist));
  EXPECT_FALSE(has_degenerate_intersections(one, mindist));
  EXPECT_FALSE(has_degenerate_intersections(cube, mindist));
}

// Brute force over all pairs: edges sharing no end closer than tol, or a
// vertex closer than tol to a face it is not a corner of.
bool brute_force_contact(const TriMesh& m, double tol) {
  for (EH a : m.edges())
    for (EH b : m.edges()) {
      const auto va = m.vertex_handles(a), vb = m.vertex_handles(b);
      if (a == b || va[0] == vb[0] || va[0] == vb[1] || va[1] == vb[0] || va[1] == vb[1]) continue;
      if (segment_segment_distance(segment_of(m, a), segment_of(m, b)) < tol) return true;
    }
  for (FH f : m.faces()) {
    const auto c = m.vertex_handles(f);
    for (VH v : m.vertices())
      if (v != c[0] && v != c[1] && v != c[2] && dist_point_triangle(m.point(v), triangle_of(m, f)) < tol) return true;
  }
  return false;
}

// Random soups of small triangles (a seeded generator): whatever pair the
// brute force finds close, the tree-based test finds too, and after the
// separation the brute force finds nothing.
TEST(Separation, RandomSoupsAgreeWithBruteForceAndEndApart) {
  rng_t gen(11);
  int with_contacts = 0;
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    TriMesh soup;
    for (int i = 0; i < 25; i++) {
      const Vec3 p(random_unit(gen), random_unit(gen), random_unit(gen));
      const Vec3 u(random_real(gen, -0.2, 0.2), random_real(gen, -0.2, 0.2), random_real(gen, -0.2, 0.2));
      const Vec3 v(random_real(gen, -0.2, 0.2), random_real(gen, -0.2, 0.2), random_real(gen, -0.2, 0.2));
      add_triangle(soup, p, p + u, p + v);
    }
    const double tol = 0.01;
    const bool brute = brute_force_contact(soup, tol);
    with_contacts += brute;
    if (brute) {
      EXPECT_TRUE(has_degenerate_intersections(soup, tol));
    }
    remove_primitive_intersections(soup, tol, 0.02);
    EXPECT_FALSE(brute_force_contact(soup, tol));
    EXPECT_FALSE(has_degenerate_intersections(soup, tol));
  }
  EXPECT_GE(with_contacts, 6);  // the rounds do exercise the separation
}

// Brute force of the grazing test: the hits of every edge on every face (in
// face order, then stably by the parameter), two consecutive hits closer
// than tol along the edge on distinct faces that have neither end as a
// corner and share no edge.
std::vector<char> brute_force_ray_gaps(const TriMesh& m, double tol) {
  std::vector<char> flags(m.n_edges(), 0);
  for (EH e : m.edges()) {
    const auto ends = m.vertex_handles(e);
    const Vec3 p0 = m.point(ends[0]), p1 = m.point(ends[1]);
    std::vector<std::pair<double, FH>> hits;
    for (FH f : m.faces()) {
      ray_intersection_result_t<3> hit;
      if (intersect_segment_triangle(p0, p1, triangle_of(m, f), hit)) hits.emplace_back(hit.t, f);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto touches = [&](FH f) {
      const auto c = m.vertex_handles(f);
      return std::find(c.begin(), c.end(), ends[0]) != c.end() || std::find(c.begin(), c.end(), ends[1]) != c.end();
    };
    for (size_t k = 0; k + 1 < hits.size(); k++) {
      const FH f1 = hits[k].second, f2 = hits[k + 1].second;
      if ((hits[k + 1].first - hits[k].first) * (p1 - p0).magnitude() < tol && f1 != f2 && !touches(f1) &&
          !touches(f2) && !m.common_edge(f1, f2).is_valid())
        flags[size_t(e.idx())] = 1;
    }
  }
  return flags;
}

bool brute_force_ray_gap(const TriMesh& m, double tol) {
  const std::vector<char> flags = brute_force_ray_gaps(m, tol);
  return std::find(flags.begin(), flags.end(), 1) != flags.end();
}

// Fans of two faces meeting at a corner at a small angle, pierced by
// triangles whose edges pass near the corner, and loose random triangles.
TriMesh fans_and_soup(rng_t& gen) {
  TriMesh m;
  for (int k = 0; k < 3; k++) {
    const Vec3 c(random_unit(gen), random_unit(gen), random_unit(gen));
    const double angle = random_real(gen, 0.02, 0.3), turn = random_real(gen, 0.0, 6.0);
    const VH vc = m.add_vertex(c);
    for (const double a : {turn, turn + angle}) {
      const VH v1 = m.add_vertex(c + Vec3(0.4 * std::cos(a), 0.4 * std::sin(a), -0.1));
      const VH v2 = m.add_vertex(c + Vec3(0.4 * std::cos(a), 0.4 * std::sin(a), 0.1));
      m.add_face(vc, v1, v2);
    }
    // A triangle one of whose edges runs through the wedge near its corner.
    const double r = random_real(gen, 0.0, 0.15), mid = turn + angle / 2;
    const Vec3 through = c + Vec3(r * std::cos(mid), r * std::sin(mid), random_real(gen, -0.05, 0.05));
    const Vec3 dir(-std::sin(mid), std::cos(mid), random_real(gen, -0.3, 0.3));
    add_triangle(m, through - 0.3 * dir, through + 0.3 * dir, through + Vec3(0, 0, 0.5));
  }
  for (int i = 0; i < 4; i++) {
    const Vec3 p(random_unit(gen), random_unit(gen), random_unit(gen));
    const Vec3 u(random_real(gen, -0.2, 0.2), random_real(gen, -0.2, 0.2), random_real(gen, -0.2, 0.2));
    add_triangle(m, p, p + u, p + Vec3(u[1], -u[0], 0.1));
  }
  return m;
}

// On fans and soups (a seeded generator) the contact test says exactly what the brute force
// over all pairs says, grazing edges included, and the separation leaves
// none of them.
TEST(Separation, FansAndSoupsAgreeExactlyWithBruteForce) {
  rng_t gen(23);
  int with_contacts = 0, grazing = 0;
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    TriMesh m = fans_and_soup(gen);
    const double tol = 0.01;
    const bool rg = brute_force_ray_gap(m, tol), brute = brute_force_contact(m, tol) || rg;
    with_contacts += brute;
    grazing += rg && !brute_force_contact(m, tol);
    EXPECT_EQ(has_degenerate_intersections(m, tol), brute);
    remove_primitive_intersections(m, tol, 0.02);
    EXPECT_FALSE(brute_force_contact(m, tol) || brute_force_ray_gap(m, tol));
    EXPECT_FALSE(has_degenerate_intersections(m, tol));
  }
  // The rounds exercise the separation, and grazing alone decides some.
  EXPECT_GE(with_contacts, 10);
  EXPECT_GE(grazing, 2);
}

// The exact flags by brute force over all pairs: an edge closer than tol to
// an edge it shares no end with (measured as the edge's own test measures),
// a face closer than tol, plane and triangle, to a vertex that is not its
// corner.
detail::contact_flag_sets_t brute_force_flags(const TriMesh& m, double tol) {
  detail::contact_flag_sets_t out;
  out.edge_edge.assign(m.n_edges(), 0);
  out.vertex_face.assign(m.n_faces(), 0);
  for (EH a : m.edges())
    for (EH b : m.edges()) {
      const auto va = m.vertex_handles(a), vb = m.vertex_handles(b);
      if (a == b || va[0] == vb[0] || va[0] == vb[1] || va[1] == vb[0] || va[1] == vb[1]) continue;
      if (segment_segment_distance(segment_of(m, a), segment_of(m, b)) < tol) out.edge_edge[size_t(a.idx())] = 1;
    }
  for (FH f : m.faces()) {
    const auto c = m.vertex_handles(f);
    const triangle_t<3> t = triangle_of(m, f);
    const plane_t plane(t.p0, cross(t.p1 - t.p0, t.p2 - t.p0).normalized());
    for (VH v : m.vertices())
      if (v != c[0] && v != c[1] && v != c[2] && dist_point_to_plane(m.point(v), plane) < tol &&
          dist_point_triangle(m.point(v), t) < tol)
        out.vertex_face[size_t(f.idx())] = 1;
  }
  return out;
}

// A jittered sphere, and a second one placed against it from outside so
// that one of its vertices (or a point of one of its edges) comes within
// `height` of a point inside a face (or of a point of an edge) of the first.
TriMesh touching_spheres(rng_t& gen, bool vertex_on_face, double height) {
  TriMesh m;
  plyvex_test::add_sphere(m, 2, Vec3(0, 0, 0), 1);
  for (VH v : m.vertices()) m.point(v) *= 1 + random_real(gen, -0.002, 0.002);
  const int n = int(m.n_vertices());
  Vec3 p, normal;
  if (vertex_on_face) {
    const triangle_t<3> t = triangle_of(m, FH(random_int(gen, 0, int(m.n_faces()) - 1)));
    const double u = random_real(gen, 0.2, 0.6), v = random_real(gen, 0.2, 0.4);
    p = t.p0 + u * (t.p1 - t.p0) + v * (t.p2 - t.p0) * (1 - u);
    normal = cross(t.p1 - t.p0, t.p2 - t.p0).normalized();
  } else {
    const segment_t<3> s = segment_of(m, EH(random_int(gen, 0, int(m.n_edges()) - 1)));
    p = s.p0 + random_real(gen, 0.3, 0.7) * (s.p1 - s.p0);
    normal = p.normalized();
  }
  // The point of the second sphere (radius 0.8, about the origin for now)
  // furthest along -normal: a vertex, or the middle of an edge.
  TriMesh second;
  plyvex_test::add_sphere(second, 2, Vec3(0, 0, 0), 0.8);
  Vec3 lowest;
  double best = INFINITY;
  if (vertex_on_face) {
    for (VH v : second.vertices())
      if (dot(second.point(v), normal) < best) best = dot(lowest = second.point(v), normal);
  } else {
    for (EH e : second.edges()) {
      const segment_t<3> s = segment_of(second, e);
      const Vec3 mid = (s.p0 + s.p1) / 2.0;
      if (dot(mid, normal) < best) best = dot(lowest = mid, normal);
    }
  }
  const Vec3 shift = p + height * normal - lowest;
  for (VH v : second.vertices()) m.add_vertex(second.point(v) + shift);
  for (FH f : second.faces()) {
    const auto c = second.vertex_handles(f);
    m.add_face(VH(n + c[0].idx()), VH(n + c[1].idx()), VH(n + c[2].idx()));
  }
  return m;
}

// Faces that share an edge or a corner and fold onto one another, so that
// what they do not share comes within about `tol` (half the time closer,
// half the time further): the far corners of two faces on one edge nearly
// touch, an edge of one crosses just over an edge of the other, the shared
// edge is about `tol` short while the faces fold apart (the other edges from
// its two ends nearly meet), or the far edge of a face sharing one corner
// grazes the other face inside or along its far edge. The groups lie apart
// from each other.
TriMesh folded_neighbours(rng_t& gen, double tol) {
  TriMesh m;
  auto point = [&](double r) { return Vec3(random_real(gen, -r, r), random_real(gen, -r, r), random_real(gen, -r, r)); };
  auto unit = [&] {
    for (;;) {
      const Vec3 d = point(1);
      if (d.magnitude() > 0.2) return d.normalized();
    }
  };
  for (int group = 0; group < 10; group++) {
    const Vec3 origin(3.0 * group, random_real(gen, -0.5, 0.5), 0);
    const double h = random_real(gen, 0.2, 1.8) * tol;
    const VH u = m.add_vertex(origin + point(0.2)), v = m.add_vertex(origin + Vec3(1, 0, 0) + point(0.2));
    const Vec3 a = origin + Vec3(0.5, 0.8, 0) + point(0.2);
    const Vec3 n = cross(m.point(v) - m.point(u), a - m.point(u)).normalized();
    const VH va = m.add_vertex(a);
    switch (group % 5) {
      case 0:  // the far corners of two faces on edge uv, h apart
        m.add_face(u, v, va);
        m.add_face(v, u, m.add_vertex(a + h * unit()));
        break;
      case 1:  // edge u-b passes h over the middle of edge v-a
        m.add_face(u, v, va);
        m.add_face(v, u, m.add_vertex(m.point(v) + a - m.point(u) + 2 * h * n));
        break;
      case 2: {  // edge uv only h long, the second face folded out of the first's plane
        m.point(v) = m.point(u) + h * unit();
        m.add_face(u, v, va);
        m.add_face(v, u, m.add_vertex(m.point(u) + Vec3(0.5, -0.3, 0) + random_real(gen, 0.2, 1.0) * n));
        break;
      }
      case 3: {  // far edge of a face on corner u, h over the inside of face u v a
        m.add_face(u, v, va);
        const double s = random_real(gen, 0.2, 0.6), t = random_real(gen, 0.1, 0.3);
        const Vec3 inside = m.point(u) + s * (m.point(v) - m.point(u)) + t * (a - m.point(u));
        const VH b1 = m.add_vertex(inside + (group < 5 ? h : -h) * n);
        m.add_face(u, b1, m.add_vertex(m.point(u) + Vec3(0, 0, 1) + point(0.3)));
        break;
      }
      default: {  // far edge of a face on corner u, h off the middle of edge v-a
        m.add_face(u, v, va);
        const Vec3 along = a - m.point(v), mid = m.point(v) + random_real(gen, 0.3, 0.7) * along;
        const Vec3 off = cross(along, unit()).normalized();
        const VH b1 = m.add_vertex(mid + h * off);
        m.add_face(u, b1, m.add_vertex(mid + h * off + 0.5 * unit()));
        break;
      }
    }
  }
  return m;
}

// Both roads of the contact flags (one hierarchy over the faces, or three
// over edges, faces and points) on seeded meshes with near contacts of each
// kind and with crossings: the same flags, and the edge-edge and
// vertex-face flags exactly the brute force's, every edge with a ray gap
// flagged.
TEST(NearContacts, BothRoadsFlagWhatTheBruteForceFinds) {
  rng_t gen(41);
  struct case_t {
    const char* name;
    std::function<TriMesh()> make;
    double tol;
  };
  const std::vector<case_t> cases = {
      {"vertex over face", [&] { return touching_spheres(gen, true, random_real(gen, 0.1, 0.9) * 1e-3); }, 1e-3},
      {"edge over edge", [&] { return touching_spheres(gen, false, random_real(gen, 0.1, 0.9) * 1e-3); }, 1e-3},
      {"vertex just clear", [&] { return touching_spheres(gen, true, random_real(gen, 1.1, 1.5) * 1e-3); }, 1e-3},
      {"crossing spheres",
       [&] {
         TriMesh m;
         plyvex_test::add_sphere(m, 2, Vec3(0, 0, 0), 1);
         plyvex_test::add_sphere(m, 2, Vec3(random_real(gen, 0.5, 1.2), random_real(gen, -0.3, 0.3), 0.1), 0.7);
         return m;
       },
       0.02},
      {"fans and soup", [&] { return fans_and_soup(gen); }, 0.01},
      {"folded neighbours", [&] { return folded_neighbours(gen, 1e-3); }, 1e-3},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    int edge_edge = 0, vertex_face = 0, ray_gap = 0;
    for (int round = 0; round < 8; round++) {
      SCOPED_TRACE(round);
      const TriMesh m = c.make();
      const detail::contact_flag_sets_t general = detail::find_contact_flags(m, c.tol, detail::contact_road_t::general);
      const detail::contact_flag_sets_t faces = detail::find_contact_flags(m, c.tol, detail::contact_road_t::faces);
      const detail::contact_flag_sets_t brute = brute_force_flags(m, c.tol);
      // The face road's walk shared out among threads flags the same.
      const detail::contact_flag_sets_t one_thread =
          detail::find_contact_flags(m, c.tol, detail::contact_road_t::faces, detail::face_walk_t{1});
      const detail::contact_flag_sets_t threads =
          detail::find_contact_flags(m, c.tol, detail::contact_road_t::faces, detail::face_walk_t{4});
      for (const detail::contact_flag_sets_t* other : {&one_thread, &threads}) {
        EXPECT_EQ(other->edge_edge, faces.edge_edge);
        EXPECT_EQ(other->vertex_face, faces.vertex_face);
        EXPECT_EQ(other->ray_gap, faces.ray_gap);
      }
      EXPECT_EQ(faces.edge_edge, general.edge_edge);
      EXPECT_EQ(faces.vertex_face, general.vertex_face);
      EXPECT_EQ(faces.ray_gap, general.ray_gap);
      EXPECT_EQ(faces.edge_edge, brute.edge_edge);
      EXPECT_EQ(faces.vertex_face, brute.vertex_face);
      const std::vector<char> gaps = brute_force_ray_gaps(m, c.tol);
      for (size_t e = 0; e < gaps.size(); e++)
        if (gaps[e]) {
          EXPECT_TRUE(faces.ray_gap[e]) << "edge " << e;
        }
      edge_edge += int(std::count(brute.edge_edge.begin(), brute.edge_edge.end(), 1));
      vertex_face += int(std::count(brute.vertex_face.begin(), brute.vertex_face.end(), 1));
      ray_gap += int(std::count(gaps.begin(), gaps.end(), 1));
    }
    // Each fixture does what its name says.
    const std::string name = c.name;
    if (name == "vertex over face") {
      EXPECT_GE(vertex_face, 8);
    } else if (name == "edge over edge") {
      EXPECT_GE(edge_edge, 16);
    } else if (name == "vertex just clear") {
      EXPECT_EQ(vertex_face + edge_edge, 0);
    } else if (name == "fans and soup") {
      EXPECT_GE(ray_gap, 1);
    } else if (name == "folded neighbours") {
      EXPECT_GE(edge_edge, 16);
      EXPECT_GE(vertex_face, 8);
    }
  }
}

// The pair walk of the face road against a scan of all pairs: random boxes,
// some of them equal (the same curve cell) and some flat or a point, each
// overlapping pair (touching counts) visited exactly once, by the same task
// on one thread as on several.
TEST(BoxWalk, VisitsEveryOverlappingPairOnceWhateverTheThreads) {
  rng_t gen(7);
  struct case_t {
    const char* name;
    int n;
    double size;  // largest box side, in a unit cube
  };
  const std::vector<case_t> cases = {{"empty", 0, 0.1}, {"one", 1, 0.1},     {"sparse", 300, 0.02},
                                     {"dense", 400, 0.3}, {"mixed", 1500, 0.05}};
  int overlapping = 0;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<box_t<3>> boxes;
    for (int i = 0; i < c.n; i++) {
      if (i % 7 == 3 && !boxes.empty()) {
        boxes.push_back(boxes[size_t(random_int(gen, 0, int(boxes.size()) - 1))]);  // a twin
        continue;
      }
      const Vec3 lo(random_unit(gen), random_unit(gen), random_unit(gen));
      Vec3 side(random_real(gen, 0, c.size), random_real(gen, 0, c.size), random_real(gen, 0, c.size));
      if (i % 11 == 5) side = Vec3(0, 0, 0);  // a point
      if (i % 13 == 6) side[1] = 0;           // flat
      boxes.emplace_back(lo, lo + side);
    }
    std::set<std::pair<int, int>> expected;
    for (int i = 0; i < c.n; i++)
      for (int j = i + 1; j < c.n; j++)
        if (boxes[size_t(i)].intersects(boxes[size_t(j)])) expected.insert({i, j});
    overlapping += int(expected.size());
    std::vector<std::set<std::array<int, 3>>> runs;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      detail::box_walk_t walk(
          boxes.size(), [&](int i) { return Vec3(boxes[size_t(i)].min + boxes[size_t(i)].max); }, threads);
      ASSERT_EQ(walk.size(), boxes.size());
      std::vector<int> seen(boxes.size(), 0);
      for (int id : walk.order()) seen[size_t(id)]++;
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), c.n);  // a permutation
      for (int p = 0; p < c.n; p++) walk.set_box(p, boxes[size_t(walk.order()[size_t(p)])]);
      walk.index();
      std::mutex guard;
      std::set<std::array<int, 3>> visits;  // task, then the two box indices, smaller first
      int repeats = 0;
      walk.walk(threads, [&](std::size_t task, int p, int q) {
        int a = walk.order()[size_t(p)], b = walk.order()[size_t(q)];
        if (a > b) std::swap(a, b);
        std::lock_guard<std::mutex> lock(guard);
        repeats += !visits.insert({int(task), a, b}).second;
      });
      EXPECT_EQ(repeats, 0);
      std::set<std::pair<int, int>> found;
      for (const auto& v : visits) found.insert({v[1], v[2]});
      EXPECT_EQ(found.size(), visits.size()) << "a pair visited by two tasks";
      EXPECT_EQ(found, expected);
      runs.push_back(visits);
    }
    EXPECT_EQ(runs[0], runs[1]);
  }
  EXPECT_GT(overlapping, 1000);
}

// A vertex in no face (or an edge in none) leaves the face road out: the
// flags still see a lone vertex over a face.
TEST(NearContacts, LoneVertexTakesTheGeneralRoad) {
  vertex_over_face_t f(2 * mindist);
  f.mesh.add_vertex(Vec3(2, 0.5, 0.5 * mindist));
  EXPECT_THROW(detail::find_contact_flags(f.mesh, mindist, detail::contact_road_t::faces), std::invalid_argument);
  const detail::contact_flag_sets_t flags = detail::find_contact_flags(f.mesh, mindist, detail::contact_road_t::automatic);
  EXPECT_EQ(flags.vertex_face, brute_force_flags(f.mesh, mindist).vertex_face);
  EXPECT_TRUE(flags.vertex_face[size_t(f.floor.idx())]);
  EXPECT_TRUE(has_degenerate_intersections(f.mesh, mindist));
}

TEST(Separation, PushesAVertexOffAFaceAndTheFaceTheOtherWay) {
  vertex_over_face_t f(0.5 * mindist);
  const TriMesh before(f.mesh);
  remove_primitive_intersections(f.mesh, mindist, delta);

  EXPECT_FALSE(has_degenerate_intersections(f.mesh, mindist));
  const double d = dist_point_triangle(f.mesh.point(f.apex), triangle_of(f.mesh, f.floor));
  EXPECT_GE(d, mindist);
  EXPECT_LT(d, 2 * delta + mindist);
  // The vertex went up and the face's corners down, each by one drawn amount.
  const double s = f.mesh.point(f.apex).z - before.point(f.apex).z;
  EXPECT_GE(s, lo);
  EXPECT_LT(s, delta);
  for (VH c : f.mesh.vertex_handles(f.floor)) {
    EXPECT_NEAR(f.mesh.point(c).z, -s, 1e-15);
    EXPECT_EQ(f.mesh.point(c).x, before.point(c).x);
  }
  // The other corners of the roof stay.
  for (VH c : f.mesh.vertex_handles(f.roof))
    if (c != f.apex) {
      EXPECT_TRUE(f.mesh.point(c) == before.point(c));
    }
}

TEST(Separation, PushesCrossingEdgesApart) {
  crossing_edges_t c(0.3 * mindist);
  remove_primitive_intersections(c.mesh, mindist, delta);
  EXPECT_FALSE(has_degenerate_intersections(c.mesh, mindist));
  EXPECT_GE(segment_segment_distance(segment_of(c.mesh, c.lower), segment_of(c.mesh, c.upper)), mindist);
  // The edges moved along z only (the normal of x and y).
  const crossing_edges_t before(0.3 * mindist);
  for (size_t i = 0; i < 6; i++) {
    EXPECT_EQ(c.mesh.point(VH(int(i))).x, before.mesh.point(VH(int(i))).x);
    EXPECT_EQ(c.mesh.point(VH(int(i))).y, before.mesh.point(VH(int(i))).y);
  }
}

TEST(Separation, EqualInputGivesEqualOutputAndACleanMeshStays) {
  vertex_over_face_t a(0.5 * mindist), b(0.5 * mindist);
  remove_primitive_intersections(a.mesh, mindist, delta);
  remove_primitive_intersections(b.mesh, mindist, delta);
  EXPECT_TRUE(same_points(a.mesh, b.mesh));

  vertex_over_face_t clean(3 * mindist);
  const TriMesh before(clean.mesh);
  testing::internal::CaptureStdout();
  remove_primitive_intersections(clean.mesh, mindist, delta);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(same_points(before, clean.mesh));
}

TEST(Separation, BadDistancesLeaveTheMeshAlone) {
  vertex_over_face_t f(0.5 * mindist);
  const TriMesh before(f.mesh);
  EXPECT_THROW(remove_primitive_intersections(f.mesh, delta, delta), vorn::assertion_error);
  EXPECT_THROW(remove_primitive_intersections(f.mesh, 0.2, delta), vorn::assertion_error);
  EXPECT_THROW(remove_primitive_intersections(f.mesh, mindist, INFINITY), std::invalid_argument);
  EXPECT_THROW(remove_primitive_intersections(f.mesh, NAN, delta), std::invalid_argument);
  EXPECT_TRUE(same_points(before, f.mesh));
}

// A dense soup of small triangles with pushes about as large as the soup:
// each push makes new contacts, so the separation gives up; the caller's
// mesh must come back as it was.
TEST(Separation, GivingUpRestoresTheMesh) {
  TriMesh soup;
  rng_t gen(7);
  for (int i = 0; i < 40; i++) {
    const Vec3 p(random_unit(gen), random_unit(gen), random_unit(gen));
    add_triangle(soup, p, p + Vec3(0.05, 0, 0.01), p + Vec3(0, 0.05, -0.01));
  }
  const TriMesh before(soup);
  testing::internal::CaptureStdout();
  EXPECT_THROW(remove_primitive_intersections(soup, 0.5, 0.6), std::runtime_error);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "restarted remove_self_intersections more than 10 times, jittering.\n");
  EXPECT_TRUE(same_points(before, soup));
}

// Two triangles sharing only the corner c at the origin, in the plane x = 0
// and in a plane tilted slightly away from it, crossed near each other by
// an edge along x.
TEST(Separation, EdgeGrazingTwoFacesAtTheirSharedCorner) {
  TriMesh m;
  const VH c = m.add_vertex(Vec3(0, 0, 0));
  const FH f1 = m.add_face(c, m.add_vertex(Vec3(0, 2, 0)), m.add_vertex(Vec3(0, 0, 2)));
  const FH f2 = m.add_face(c, m.add_vertex(Vec3(0.002, 2, 0)), m.add_vertex(Vec3(0.002, 0, 2)));
  const FH e = add_triangle(m, Vec3(-1, 0.5, 0.5), Vec3(1, 0.5, 0.5), Vec3(0, 0.5, 3));
  const double tolerance = 0.0015;  // above the 0.001 gap along the edge, below every other distance
  EXPECT_TRUE(has_degenerate_intersections(m, tolerance));
  EXPECT_FALSE(has_degenerate_intersections(m, 0.0009));
  // Edge passes f1 halfway from c to the far side, f2 as well.
  EXPECT_NEAR(edge_face_efficiency(m, first_edge(m, e), f1, c), 0.5, 1e-9);
  EXPECT_NEAR(edge_face_efficiency(m, first_edge(m, e), f2, c), 0.5, 1e-3);

  const Vec3 corner = m.point(c);
  remove_primitive_intersections(m, tolerance, 10 * tolerance);
  EXPECT_FALSE(has_degenerate_intersections(m, tolerance));
  EXPECT_TRUE(m.point(c) == corner);
}

// The same pair of faces crossed right next to their shared corner: pushing
// the faces or the edge barely widens the gap there, so both faces get their
// corner cut off (two new vertices each) before they are pushed apart.
TEST(Separation, EdgeNextToASharedCornerSplitsTheFaces) {
  TriMesh m;
  const VH c = m.add_vertex(Vec3(0, 0, 0));
  const VH a1 = m.add_vertex(Vec3(0, 2, 0)), b1 = m.add_vertex(Vec3(0, 0, 2));
  const VH a2 = m.add_vertex(Vec3(0.002, 2, 0)), b2 = m.add_vertex(Vec3(0.002, 0, 2));
  const FH f1 = m.add_face(c, a1, b1), f2 = m.add_face(c, a2, b2);
  const FH e = add_triangle(m, Vec3(-1, 0.03, 0.03), Vec3(1, 0.03, 0.03), Vec3(0, 0.03, 3));
  const double tolerance = 0.0015;
  EXPECT_TRUE(has_degenerate_intersections(m, tolerance));
  EXPECT_NEAR(edge_face_efficiency(m, first_edge(m, e), f1, c), 0.03, 1e-9);
  EXPECT_NEAR(edge_face_efficiency(m, first_edge(m, e), f2, c), 0.03, 1e-4);

  const Vec3 corner = m.point(c);
  remove_primitive_intersections(m, tolerance, 10 * tolerance);
  EXPECT_FALSE(has_degenerate_intersections(m, tolerance));
  EXPECT_EQ(m.n_vertices(), 8u + 4u);
  EXPECT_EQ(m.n_faces(), 3u + 4u);
  EXPECT_TRUE(m.point(c) == corner);
  // Each cut corner is a face (c, first new vertex, second new vertex).
  EXPECT_TRUE(get_face_handle(m, c, VH(8), VH(9)).is_valid());
  EXPECT_TRUE(get_face_handle(m, c, VH(10), VH(11)).is_valid());
}

TEST(PushEdgesApart, MovesAlongTheNormalOfBothEdges) {
  struct {
    const char* name;
    Vec3 b0, b1;
    Vec3 normal;  // up to sign
  } cases[] = {
      {"crossing", Vec3(0, -1, 0.001), Vec3(0, 1, 0.001), Vec3(0, 0, 1)},
      {"parallel above", Vec3(-1, 0, 0.001), Vec3(1, 0, 0.001), Vec3(0, 1, 0)},
      {"parallel beside", Vec3(-1, 0.001, 0), Vec3(1, 0.001, 0), Vec3(0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m;
    const FH a = add_triangle(m, Vec3(-1, 0, 0), Vec3(1, 0, 0), Vec3(0, -1, -1));
    const FH b = add_triangle(m, c.b0, c.b1, c.b0 + Vec3(0, 0, 5));
    const TriMesh before(m);
    push_edges_apart(m, first_edge(m, a), first_edge(m, b), 0.25);
    for (int i = 0; i < 6; i++) {
      const Vec3 move = m.point(VH(i)) - before.point(VH(i));
      if (i == 2 || i == 5) {
        EXPECT_TRUE(move == Vec3(0, 0, 0));
        continue;
      }
      EXPECT_NEAR(move.magnitude(), 0.25, 1e-12);
      EXPECT_NEAR(std::abs(dot(move, c.normal)), 0.25, 1e-12);
    }
    // The two edges moved opposite ways.
    EXPECT_NEAR(dot(m.point(VH(0)) - before.point(VH(0)), m.point(VH(3)) - before.point(VH(3))), -0.0625, 1e-12);
  }
}

TEST(SplitTriangleToCenterPoint, CutsTheCornerSoThePointIsHalfway) {
  TriMesh m;
  // A second face beside a-n, so that the first split divides two faces.
  const VH a = m.add_vertex(Vec3(0, 0, 0)), n = m.add_vertex(Vec3(1, 0, 0)), q = m.add_vertex(Vec3(0, 1, 0)),
           below = m.add_vertex(Vec3(0.5, -1, 0));
  const FH f = m.add_face(a, n, q);
  m.add_face(a, below, n);
  const Vec3 p(0.05, 0.05, 0);
  const auto [first, second] = split_triangle_to_center_point(m, f, a, p);
  EXPECT_EQ(m.n_vertices(), 6u);
  EXPECT_EQ(m.n_faces(), 5u);  // a-n splits two faces, a-q one
  // First on a-n, second on a-q, each at the distance that puts p halfway.
  EXPECT_NEAR(m.point(first).y, 0, 1e-15);
  EXPECT_NEAR(m.point(second).x, 0, 1e-15);
  EXPECT_NEAR(m.point(first).x, 0.2, 1e-12);
  EXPECT_NEAR(m.point(second).y, 0.2, 1e-12);
  const FH corner = get_face_handle(m, a, first, second);
  ASSERT_TRUE(corner.is_valid());
  double total = 0;
  for (FH g : m.faces()) total += triangle_of(m, g).area();
  EXPECT_NEAR(total, 1, 1e-12);
  for (VH v : m.vertices()) EXPECT_TRUE(m.is_manifold(v));
}

TEST(FaceLookups, IncidentFacesAndCyclicCorners) {
  TriMesh m;
  const VH a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(1, 0, 0)), c = m.add_vertex(Vec3(0, 1, 0)),
           d = m.add_vertex(Vec3(1, 1, 0)), lone = m.add_vertex(Vec3(5, 5, 5));
  const FH abc = m.add_face(a, b, c), bdc = m.add_face(b, d, c);
  EXPECT_TRUE(get_incident_faces(m, lone).empty());
  EXPECT_FALSE(get_face_handle(m, lone, a, b).is_valid());
  std::vector<FH> around_b = get_incident_faces(m, b), around_a = get_incident_faces(m, a);
  EXPECT_EQ(around_b.size(), 2u);
  EXPECT_NE(std::find(around_b.begin(), around_b.end(), abc), around_b.end());
  EXPECT_NE(std::find(around_b.begin(), around_b.end(), bdc), around_b.end());
  EXPECT_EQ(around_a, std::vector<FH>{abc});
  EXPECT_EQ(get_face_handle(m, a, b, c), abc);
  EXPECT_EQ(get_face_handle(m, b, c, a), abc);
  EXPECT_EQ(get_face_handle(m, c, a, b), abc);
  EXPECT_EQ(get_face_handle(m, c, b, d), bdc);
  EXPECT_FALSE(get_face_handle(m, a, c, b).is_valid());
}

}  // namespace
}  // namespace plyvex
