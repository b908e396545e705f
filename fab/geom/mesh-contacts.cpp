// Near contacts of a triangle mesh and their separation: the tests that find
// two primitives closer than a tolerance, the sweeps that push them apart,
// and the face lookups around a vertex that the sweeps use.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/random.h"
#include "fab/geom/box-pairs.h"
#include "fab/geom/mesh-contacts-internal.h"
#include "fab/geom/huge-pages.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/parallel.h"
#include "fab/geom/repair.h"
#include "fab/geom/run-state.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using EH = OpenMesh::EdgeHandle;
using FH = OpenMesh::FaceHandle;

namespace {

constexpr const char* source = "fab/geom/mesh-intersections";

// Passes over the mesh before every vertex is jittered, and in all.
constexpr int passes_before_jitter = 10;
constexpr int pass_limit = passes_before_jitter + 1;

// A sweep re-tests the primitive it has just corrected; corrections that keep
// finding new contacts around one primitive (pushes that undo each other)
// stop after this many, leaving the rest to the next pass, so that a sweep
// always ends and the pass limit can give up with an error.
constexpr int max_corrections_per_primitive = 100;

// Parallel directions: squared length of the cross product of unit vectors
// below which two edges count as parallel, and the tests that an offset lies
// along an edge.
constexpr double parallel_cross_sqr = 1e-15;
constexpr double coincident_sqr = 1e-20;
constexpr double along_edge_cosine = 1e-6;

// Efficiencies and separation rates below this ask for the next, stronger
// kind of correction of a grazing edge.
constexpr double weak_correction = 0.1;

void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source, line, condition, nullptr);
}

// Unit vector along v; the x axis when v has no length.
Vec3 unit_or_x(const Vec3& v) {
  const double len = v.magnitude();
  if (!(len > 0)) return Vec3(1, 0, 0);
  return v / len;
}

// End k of an edge: the vertex its halfedge k points to.
VH edge_end(const TriMesh& m, EH e, int k) { return m.to_vertex_handle(m.halfedge_handle(e, k)); }

segment_t<3> edge_segment(const TriMesh& m, EH e) {
  return segment_t<3>(m.point(edge_end(m, e, 0)), m.point(edge_end(m, e, 1)));
}

// The face's three vertices, walking its halfedges from its own.
std::array<VH, 3> face_corners(const TriMesh& m, FH f) {
  HH h = m.halfedge_handle(f);
  std::array<VH, 3> c;
  for (int i = 0; i < 3; i++) {
    c[i] = m.to_vertex_handle(h);
    h = m.next_halfedge_handle(h);
  }
  return c;
}

triangle_t<3> face_triangle(const TriMesh& m, FH f) {
  const auto c = m.vertex_handles(f);
  return triangle_t<3>(m.point(c[0]), m.point(c[1]), m.point(c[2]));
}

bool is_corner(const TriMesh& m, FH f, VH v) {
  const auto c = face_corners(m, f);
  return c[0] == v || c[1] == v || c[2] == v;
}

box_t<3> grown_box(box_t<3> b, double tolerance) {
  const Vec3 t = Vec3::constant(tolerance);
  return box_t<3>(b.min - t, b.max + t);
}

// Elements per block of the passes over all faces that are shared among
// threads: each block is milliseconds of work, so that a mesh of fewer
// faces is done on the calling thread alone and no pass waits long for a
// thread to start.
constexpr size_t pass_block = 65536;

// Calls f(i) for every i in [0, n), in blocks of consecutive indices spread
// over up to `threads` threads; f must write only what belongs to i.
template <class F>
void in_blocks(size_t n, int threads, F&& f) {
  constexpr size_t block = pass_block;
  parallel_for((n + block - 1) / block, threads, [&](size_t b) {
    for (size_t i = b * block, end = std::min(n, i + block); i < end; i++) f(i);
  });
}

// The primitive arrays of a mesh, by element index, and their trees, made
// on first use: a pass that finds no contact needs none of them. They are
// made from the mesh as it is when first needed, and after that change only
// through adjust, which keeps them equal to what a fresh build would give;
// every sweep asks for its tree before it moves anything, so a tree built
// late is the tree an early build would have given.
struct primitives_t {
  std::vector<Vec3> points;
  std::vector<segment_t<3>> segments;
  std::vector<triangle_t<3>> triangles;
  abb_tree_t<3, 0> point_tree;
  abb_tree_t<3, 1> segment_tree;
  abb_tree_t<3, 2> triangle_tree;
  bool arrays_built = false, trees_built = false;

  // Forgets the arrays and trees: the next use builds them from the mesh.
  void reset() { arrays_built = trees_built = false; }
  void ensure_arrays(const TriMesh& m) {
    if (arrays_built) return;
    points.clear();
    points.reserve(m.n_vertices());
    for (size_t i = 0; i < m.n_vertices(); i++) points.push_back(m.point(VH(int(i))));
    segments.clear();
    segments.reserve(m.n_edges());
    for (size_t i = 0; i < m.n_edges(); i++) segments.push_back(edge_segment(m, EH(int(i))));
    triangles.clear();
    triangles.reserve(m.n_faces());
    for (size_t i = 0; i < m.n_faces(); i++) triangles.push_back(face_triangle(m, FH(int(i))));
    arrays_built = true;
  }
  void ensure_trees(const TriMesh& m) {
    ensure_arrays(m);
    if (trees_built) return;
    point_tree.init(points);
    segment_tree.init(segments);
    triangle_tree.init(triangles);
    trees_built = true;
  }
  void adjust(const moved_vertices_t& moved, const TriMesh& m) {
    ensure_trees(m);
    adjust_primitives(moved, m, point_tree, points, segment_tree, segments, triangle_tree, triangles);
  }
};

// Element connectivity by index: the two ends of every edge, the three
// corners of every face.
struct incidence_t {
  std::vector<std::array<int, 2>> ends;
  std::vector<std::array<int, 3>> corners;

  explicit incidence_t(const TriMesh& m) {
    ends.resize(m.n_edges());
    for (size_t i = 0; i < m.n_edges(); i++)
      ends[i] = {edge_end(m, EH(int(i)), 0).idx(), edge_end(m, EH(int(i)), 1).idx()};
    corners.resize(m.n_faces());
    for (size_t i = 0; i < m.n_faces(); i++) {
      const auto c = face_corners(m, FH(int(i)));
      corners[i] = {c[0].idx(), c[1].idx(), c[2].idx()};
    }
  }
  bool is_corner(int f, int v) const {
    const auto& c = corners[size_t(f)];
    return c[0] == v || c[1] == v || c[2] == v;
  }
  // Two faces with two corners in common share an edge.
  bool share_edge(int f, int g) const {
    int common = 0;
    for (int v : corners[size_t(f)]) common += is_corner(g, v);
    return common >= 2;
  }
};

// A face's plane, n = (b - a) x (c - a), and the bound beyond which a
// point lies clear of it: a corner p with d = n . (p - a) and
// d^2 > far_fixed + far_scale |p - a|^2 is further than twice the tolerance
// from the plane (by far more than the rounding of n's direction, relative
// 1e-8 of the edges' lengths), so that no exact test of the contact search
// finds p, or a segment from p to another such point on its side, within
// the tolerance of anything in the plane (the exact tests err far less than
// that), and the quick side test (detail::side_test_t) and the edge-face
// margin both put p on its side: d is the very product both compute.
struct clear_plane_t {
  Vec3 n;
  double far_fixed, far_scale;
  clear_plane_t(const triangle_t<3>& t, double tolerance) : n(cross(t.p1 - t.p0, t.p2 - t.p0)) {
    const double lengths2 = (t.p1 - t.p0).sqr_magnitude() * (t.p2 - t.p0).sqr_magnitude();
    far_fixed = 8 * tolerance * tolerance * n.sqr_magnitude();
    far_scale = 2e-16 * lengths2;
  }
  // Whether the corners of t in the mask `corners` all lie clear of the
  // plane through `origin`, on one side.
  bool clear_of(const triangle_t<3>& t, unsigned corners, const Vec3& origin) const {
    const Vec3* p[3] = {&t.p0, &t.p1, &t.p2};
    int sides = 0;
    for (; corners != 0; corners &= corners - 1) {
      const Vec3 q = *p[__builtin_ctz(corners)] - origin;
      const double d = dot(n, q);
      if (!(d * d > far_fixed + far_scale * dot(q, q))) return false;
      sides |= d > 0 ? 1 : 2;
    }
    return sides != 3;
  }
};

// Sets a contact flag that other threads may set at the same time.
void raise_flag(char& flag) { std::atomic_ref<char>(flag).store(1, std::memory_order_relaxed); }
bool flag_raised(char& flag) { return std::atomic_ref<char>(flag).load(std::memory_order_relaxed) != 0; }

// The primitives that may be in near contact, by index, found from the pairs
// of boxes grown by the tolerance rather than primitive by primitive. An
// edge or a face left unflagged has no contact in the per-primitive tests
// below (edge_edge_contact, vertex_face_contact, ray_gap_contact); the first
// two flags are exact, a flagged edge may still have no ray-gap contact.
// Both roads (see detail::find_contact_flags) test the same pairs of
// primitives, those whose grown boxes overlap, and so give the same flags.
// The face road shares its walk out among threads in tasks; every pair is
// tested once whatever the thread count, the flags are only ever raised,
// and what the tasks gather is put together in task order, so the flags and
// the candidates do not depend on the threads.
struct contact_flags_t : detail::contact_flag_sets_t {
  contact_flags_t() = default;
  // With `candidates`, the face road also gathers the crossing candidates
  // of the mesh there (and `faces_road` tells whether it ran). The general
  // road reads (and makes, when missing) the primitive arrays.
  contact_flags_t(const TriMesh& m, primitives_t& prim, double tolerance,
                  detail::contact_road_t road = detail::contact_road_t::automatic,
                  std::vector<detail::crossing_candidate_t>* candidates = nullptr,
                  const detail::face_walk_t& walk = {}) {
    std::optional<detail::face_owners_t> owners;
    if (road != detail::contact_road_t::general) {
      owners.emplace(m, false);
      const bool any_deleted = m.has_face_status() && std::any_of(m.all_faces().begin(), m.all_faces().end(), [&](FH f) {
                                 return m.status(f).deleted();
                               });
      const auto& eo = owners->edge_owned;
      const auto& vo = owners->vertex_owned;
      const bool applies = !any_deleted && std::find(eo.begin(), eo.end(), 0) == eo.end() &&
                           std::find(vo.begin(), vo.end(), 0) == vo.end();
      if (!applies) {
        if (road == detail::contact_road_t::faces)
          throw invalid_input_error("find_contact_flags: a vertex or an edge lies in no face");
        owners.reset();
      }
    }
    search_t search(m, tolerance, *this);
    faces_road = owners.has_value();
    std::vector<hit_t> hits;
    if (owners) {
      search.by_faces(*owners, walk, hits, candidates);
    } else {
      prim.ensure_arrays(m);
      search.general(prim, hits);
    }
    search.finish(hits);
  }

  bool faces_road = false;

 private:
  // Every hit of an edge on a face that has neither end as a corner.
  struct hit_t {
    int edge, face;
    double t;
  };
  // What one task of the walk gathers.
  struct gathered_t {
    std::vector<hit_t> hits;
    std::vector<detail::crossing_candidate_t> candidates;
  };

  // The per-pair tests, shared by the two roads.
  struct search_t {
    const TriMesh& mesh;
    const double tolerance;
    contact_flags_t& out;
    std::vector<std::array<int, 3>> corners;  // by face (the general road)
    const detail::face_owners_t* owners = nullptr;  // the face road's corners by face

    search_t(const TriMesh& m, double tol, contact_flags_t& flags) : mesh(m), tolerance(tol), out(flags) {
      out.edge_edge.assign(m.n_edges(), 0);
      out.vertex_face.assign(m.n_faces(), 0);
      out.ray_gap.assign(m.n_edges(), 0);
    }

    const std::array<int, 3>& corners_of(int f) const {
      return owners ? owners->faces[size_t(f)].corner : corners[size_t(f)];
    }
    bool is_corner(int f, int v) const {
      const auto& c = corners_of(f);
      return c[0] == v || c[1] == v || c[2] == v;
    }
    // Whether the boxes, each grown by the tolerance, overlap (as
    // box_t::intersects on grown_box would say). A face's grown box is
    // kept; the others are made from their points.
    static void span(const Vec3& p, Vec3& lo, Vec3& hi) { lo = hi = p; }
    static void span(const segment_t<3>& s, Vec3& lo, Vec3& hi) {
      for (int k = 0; k < 3; k++) {
        lo[k] = std::min(s.p0[k], s.p1[k]);
        hi[k] = std::max(s.p0[k], s.p1[k]);
      }
    }
    bool grown_overlap(const segment_t<3>& a, const segment_t<3>& b) const {
      Vec3 alo, ahi, blo, bhi;
      span(a, alo, ahi);
      span(b, blo, bhi);
      const double t = tolerance;
      return !((alo[0] - t > bhi[0] + t) | (blo[0] - t > ahi[0] + t) | (alo[1] - t > bhi[1] + t) |
               (blo[1] - t > ahi[1] + t) | (alo[2] - t > bhi[2] + t) | (blo[2] - t > ahi[2] + t));
    }
    template <class A>
    bool grown_overlap(const A& a, const box_t<3>& grown) const {
      Vec3 lo, hi;
      span(a, lo, hi);
      const box_t<3>& g = grown;
      const double t = tolerance;
      return !((lo[0] - t > g.max[0]) | (g.min[0] > hi[0] + t) | (lo[1] - t > g.max[1]) | (g.min[1] > hi[1] + t) |
               (lo[2] - t > g.max[2]) | (g.min[2] > hi[2] + t));
    }

    // The tests of one pair of primitives that share no vertex, once their
    // grown boxes are known to overlap (the general road) or to be tested
    // here (the face road, check_boxes).

    // Edges i and j (segments si, sj): each is flagged when its own test
    // (as edge_edge_contact takes the arguments) finds the other within
    // the tolerance; the two orders agree to rounding, far below it.
    void edge_edge(int i, const segment_t<3>& si, int j, const segment_t<3>& sj, bool check_boxes) {
      if (i > j) return edge_edge(j, sj, i, si, check_boxes);
      char &fi = out.edge_edge[size_t(i)], &fj = out.edge_edge[size_t(j)];
      if (flag_raised(fi) && flag_raised(fj)) return;
      if (check_boxes && !grown_overlap(si, sj)) return;
      const double d = segment_segment_distance(si, sj);
      if (d < tolerance) raise_flag(fi);
      if (d < 2 * tolerance && segment_segment_distance(sj, si) < tolerance) raise_flag(fj);
    }

    // Vertex at p against face f (triangle tri, grown box box).
    void vertex_face(const Vec3& p, int f, const triangle_t<3>& tri, const box_t<3>& box, bool check_boxes) {
      char& flag = out.vertex_face[size_t(f)];
      if (flag_raised(flag)) return;
      if (check_boxes && !grown_overlap(p, box)) return;
      const plane_t plane(tri.p0, unit_or_x(cross(tri.p1 - tri.p0, tri.p2 - tri.p0)));
      if (dist_point_to_plane(p, plane) < tolerance && dist_point_triangle(p, tri) < tolerance) raise_flag(flag);
    }

    // Edge e (segment s) against face f (triangle tri, its normal
    // n = (b - a) x (c - a) and tolerance times |n|). A face whose plane
    // both ends clear by more than the tolerance on one side cannot be hit.
    void edge_face(int e, const segment_t<3>& s, int f, const triangle_t<3>& tri, const box_t<3>& box, const Vec3& n,
                   double margin, bool check_boxes, gathered_t& g, bool candidates) const {
      if (check_boxes && !grown_overlap(s, box)) return;
      if (candidates) {
        // The grown boxes overlap: a superset of the pairs whose exact
        // boxes do.
        const detail::side_test_t side(tri);
        const int s0 = side.side(s.p0);
        if (s0 == 0 || s0 != side.side(s.p1)) g.candidates.push_back({e, f});
      }
      const double d0 = dot(n, s.p0 - tri.p0), d1 = dot(n, s.p1 - tri.p0);
      if ((d0 > margin && d1 > margin) || (d0 < -margin && d1 < -margin)) return;
      ray_intersection_result_t<3> hit;
      if (intersect_segment_triangle(s.p0, s.p1, tri, hit)) g.hits.push_back({e, f, hit.t});
    }

    // Three hierarchies: edges against themselves, points and edges
    // against faces.
    void general(const primitives_t& prim, std::vector<hit_t>& hits) {
      const incidence_t inc(mesh);
      corners = inc.corners;
      const auto& ends = inc.ends;
      std::vector<box_t<3>> face_boxes;
      std::vector<std::pair<Vec3, double>> planes;  // normal (b - a) x (c - a), tolerance times its length
      face_boxes.reserve(prim.triangles.size());
      planes.reserve(prim.triangles.size());
      for (const auto& tri : prim.triangles) {
        face_boxes.push_back(grown_box(simplex_box(tri), tolerance));
        const Vec3 n = cross(tri.p1 - tri.p0, tri.p2 - tri.p0);
        planes.emplace_back(n, tolerance * n.magnitude());
      }
      std::vector<box_t<3>> boxes;
      boxes.reserve(prim.segments.size());
      for (const auto& s : prim.segments) boxes.push_back(grown_box(simplex_box(s), tolerance));
      const box_pairs_t edge_boxes(std::move(boxes));
      const box_pairs_t face_tree(face_boxes);
      boxes.clear();
      for (const auto& p : prim.points) boxes.push_back(grown_box(simplex_box(p), tolerance));
      const box_pairs_t point_boxes(std::move(boxes));
      edge_boxes.self_pairs([&](int i, int j) {
        const auto &a = ends[size_t(i)], &b = ends[size_t(j)];
        if (a[0] == b[0] || a[0] == b[1] || a[1] == b[0] || a[1] == b[1]) return;
        edge_edge(i, prim.segments[size_t(i)], j, prim.segments[size_t(j)], false);
      });
      point_boxes.pairs(face_tree, [&](int v, int f) {
        if (is_corner(f, v)) return;
        vertex_face(prim.points[size_t(v)], f, prim.triangles[size_t(f)], face_boxes[size_t(f)], false);
      });
      gathered_t g;
      edge_boxes.pairs(face_tree, [&](int e, int f) {
        const auto& en = ends[size_t(e)];
        if (is_corner(f, en[0]) || is_corner(f, en[1])) return;
        const auto& [n, margin] = planes[size_t(f)];
        edge_face(e, prim.segments[size_t(e)], f, prim.triangles[size_t(f)], face_boxes[size_t(f)], n, margin, false,
                  g, false);
      });
      hits = std::move(g.hits);
    }

    // One face of the face road, in the walk's order: its triangle, its
    // record and index.
    struct laid_face_t {
      triangle_t<3> tri;
      detail::face_record_t rec;
      int face = -1;
    };

    // One walk over the pairs of overlapping face boxes (grown by the
    // tolerance), the faces' data laid out in the walk's order: the
    // primitives each face owns against the other face and what it owns,
    // but those that share a vertex.
    void by_faces(const detail::face_owners_t& own, const detail::face_walk_t& walk, std::vector<hit_t>& hits,
                  std::vector<detail::crossing_candidate_t>* candidates) {
      owners = &own;
      // Threads are worth starting for many faces only (unless asked for).
      const int threads =
          walk.threads > 0 ? walk.threads : detail::box_walk_t::threads_for(own.faces.size(), worker_threads());
      const Vec3* points = mesh.points();
      auto triangle = [&](int f) {
        const auto& c = own.faces[size_t(f)].corner;
        return triangle_t<3>(points[c[0]], points[c[1]], points[c[2]]);
      };
      detail::box_walk_t pairs(
          own.faces.size(),
          [&](int f) {
            const box_t<3> b = simplex_box(triangle(f));
            return Vec3(b.min + b.max);
          },
          threads);
      const std::vector<int>& order = pairs.order();
      detail::fresh_array_t<laid_face_t> laid(order.size());
      in_blocks(order.size(), threads, [&](size_t p) {
        laid_face_t l;
        l.face = order[p];
        l.rec = own.faces[size_t(l.face)];
        l.tri = triangle(l.face);
        laid.set(p, l);
        pairs.set_box(int(p), grown_box(simplex_box(l.tri), tolerance));
      });
      pairs.index();
      auto corner = [](const triangle_t<3>& t, int k) -> const Vec3& { return k == 0 ? t.p0 : k == 1 ? t.p1 : t.p2; };
      // Edge k of a face as its segment, end 0 first.
      auto edge_segment = [&](const laid_face_t& l, int k) {
        const Vec3 &a = corner(l.tri, k), &b = corner(l.tri, detail::previous_corner(k));
        return (l.rec.end0_is_corner >> k & 1) ? segment_t<3>(a, b) : segment_t<3>(b, a);
      };
      const bool gather_candidates = candidates != nullptr;
      std::vector<gathered_t> gathered(pairs.tasks());
      pairs.walk(threads, [&](size_t task, int p, int q) {
        gathered_t& g = gathered[task];
        const laid_face_t &la = laid[size_t(p)], &lb = laid[size_t(q)];
        const detail::face_record_t &a = la.rec, &b = lb.rec;
        const triangle_t<3>&ta = la.tri, &tb = lb.tri;
        const unsigned m = detail::shared_corners(a, b);
        const unsigned a_in_b = detail::rows_shared(m), b_in_a = detail::columns_shared(m);
        // When each face's other corners lie clear of the other's plane, on
        // one side, every test below but those of two edges that leave the
        // two ends of a shared edge fails: a clear edge comes near nothing in
        // the plane, a clear corner near no point of it.
        const unsigned shared = (a_in_b & 1u) + (a_in_b >> 1 & 1u) + (a_in_b >> 2);
        const clear_plane_t plane_a(ta, tolerance), plane_b(tb, tolerance);
        if (shared < 3 && plane_b.clear_of(ta, ~a_in_b & 7u, tb.p0) && plane_a.clear_of(tb, ~b_in_a & 7u, ta.p0)) {
          if (shared != 2) return;
          // Two faces on edge uv, far corners x and y: edge ux of one
          // against edge vy of the other, the other way round.
          for (unsigned ks = a.owned_edges; ks != 0; ks &= ks - 1) {
            const int k = __builtin_ctz(ks);
            const unsigned ends_in_b = ((m >> (3 * k)) | (m >> (3 * detail::previous_corner(k)))) & 7u;
            for (unsigned ls = detail::edges_clear_of(b.owned_edges, ends_in_b); ls != 0; ls &= ls - 1) {
              const int l = __builtin_ctz(ls);
              edge_edge(a.edge[size_t(k)], edge_segment(la, k), b.edge[size_t(l)], edge_segment(lb, l), true);
            }
          }
          return;
        }
        const box_t<3>&box_a = pairs.box(p), &box_b = pairs.box(q);
        for (unsigned ks = a.owned_edges; ks != 0; ks &= ks - 1) {
          const int k = __builtin_ctz(ks);
          const segment_t<3> s = edge_segment(la, k);
          if (!(a_in_b & detail::edge_corners(k)))
            edge_face(a.edge[size_t(k)], s, lb.face, tb, box_b, plane_b.n, tolerance * plane_b.n.magnitude(), true, g,
                      gather_candidates);
          // The corners of b that are ends of edge k.
          const unsigned ends_in_b = ((m >> (3 * k)) | (m >> (3 * detail::previous_corner(k)))) & 7u;
          for (unsigned ls = detail::edges_clear_of(b.owned_edges, ends_in_b); ls != 0; ls &= ls - 1) {
            const int l = __builtin_ctz(ls);
            edge_edge(a.edge[size_t(k)], s, b.edge[size_t(l)], edge_segment(lb, l), true);
          }
        }
        for (unsigned ls = detail::edges_clear_of(b.owned_edges, b_in_a); ls != 0; ls &= ls - 1) {
          const int l = __builtin_ctz(ls);
          edge_face(b.edge[size_t(l)], edge_segment(lb, l), la.face, ta, box_a, plane_a.n,
                    tolerance * plane_a.n.magnitude(), true, g, gather_candidates);
        }
        for (unsigned ks = a.owned_corners & ~a_in_b & 7u; ks != 0; ks &= ks - 1)
          vertex_face(corner(ta, __builtin_ctz(ks)), lb.face, tb, box_b, true);
        for (unsigned ls = b.owned_corners & ~b_in_a & 7u; ls != 0; ls &= ls - 1)
          vertex_face(corner(tb, __builtin_ctz(ls)), la.face, ta, box_a, true);
      });
      for (gathered_t& g : gathered) {
        hits.insert(hits.end(), g.hits.begin(), g.hits.end());
        if (candidates) candidates->insert(candidates->end(), g.candidates.begin(), g.candidates.end());
      }
    }

    // Two hits of one edge closer than the tolerance along it, on faces that
    // share no edge, flag the edge.
    void finish(std::vector<hit_t>& hits) const {
      std::sort(hits.begin(), hits.end(), [](const hit_t& a, const hit_t& b) { return a.edge < b.edge; });
      for (size_t a = 0; a < hits.size();) {
        size_t b = a;
        while (b < hits.size() && hits[b].edge == hits[a].edge) b++;
        const EH e(hits[a].edge);
        const double length = (mesh.point(edge_end(mesh, e, 1)) - mesh.point(edge_end(mesh, e, 0))).magnitude();
        for (size_t i = a; i < b; i++)
          for (size_t j = i + 1; j < b; j++)
            if (std::abs(hits[i].t - hits[j].t) * length < tolerance && !share_edge(hits[i].face, hits[j].face))
              out.ray_gap[size_t(hits[a].edge)] = 1;
        a = b;
      }
    }
    // Two faces with two corners in common share an edge.
    bool share_edge(int f, int g) const {
      int common = 0;
      for (int v : corners_of(f)) common += is_corner(g, v);
      return common >= 2;
    }
  };
};

// Edge-edge test of edge i (segment s): the first other edge, sharing no end
// with i, closer to s than the tolerance; -1 when none.
int edge_edge_contact(const TriMesh& m, const abb_tree_t<3, 1>& tree, int i, const segment_t<3>& s,
                      double tolerance) {
  std::vector<const abb_leaf_t<3, 1>*> leaves;
  tree.intersect_box(grown_box(simplex_box(s), tolerance), leaves);
  const EH ei(i);
  const VH a0 = edge_end(m, ei, 0), a1 = edge_end(m, ei, 1);
  for (const auto* leaf : leaves) {
    const int j = leaf->id;
    if (j == i || j >= int(m.n_edges())) continue;
    const VH b0 = edge_end(m, EH(j), 0), b1 = edge_end(m, EH(j), 1);
    if (b0 == a0 || b0 == a1 || b1 == a0 || b1 == a1) continue;
    if (segment_segment_distance(s, tree.simplex(*leaf)) < tolerance) return j;
  }
  return -1;
}

// Vertex-face test of face f: the first vertex, not a corner of f, within
// the tolerance of f's plane and triangle. n receives the plane's normal.
VH vertex_face_contact(const TriMesh& m, const abb_tree_t<3, 0>& tree, FH f, double tolerance, Vec3& n) {
  const triangle_t<3> tri = face_triangle(m, f);
  std::vector<const abb_leaf_t<3, 0>*> leaves;
  tree.intersect_box(grown_box(simplex_box(tri), tolerance), leaves);
  const plane_t plane(tri.p0, unit_or_x(cross(tri.p1 - tri.p0, tri.p2 - tri.p0)));
  for (const auto* leaf : leaves) {
    if (leaf->id >= int(m.n_vertices())) continue;
    const VH v(leaf->id);
    if (is_corner(m, f, v)) continue;
    const Vec3 p = tree.simplex(*leaf);
    if (dist_point_to_plane(p, plane) < tolerance && dist_point_triangle(p, tri) < tolerance) {
      n = plane.n;
      return v;
    }
  }
  return VH();
}

// A ray-gap contact of an edge: consecutive hits on faces f1 (nearer end 0)
// and f2, with their points and parameters, and the first corner of f1 that
// f2 shares (invalid when none).
struct ray_gap_t {
  FH f1, f2;
  VH corner;
  Vec3 q1, q2;
  double t1 = 0, t2 = 0;
};

bool ray_gap_contact(const TriMesh& m, const abb_tree_t<3, 2>& tree, EH e, double tolerance, ray_gap_t& out) {
  const VH v0 = edge_end(m, e, 0), v1 = edge_end(m, e, 1);
  const Vec3 p0 = m.point(v0), p1 = m.point(v1);
  std::vector<ray_intersection_result_t<3>> hits;
  tree.ray_intersection(p0, p1, hits);
  if (hits.size() < 2) return false;
  std::stable_sort(hits.begin(), hits.end());
  const double length = (p1 - p0).magnitude();
  for (size_t k = 0; k + 1 < hits.size(); k++) {
    if (!((hits[k + 1].t - hits[k].t) * length < tolerance)) continue;
    const int id1 = hits[k].leaf->id, id2 = hits[k + 1].leaf->id;
    if (id1 >= int(m.n_faces()) || id2 >= int(m.n_faces()) || id1 == id2) continue;
    const FH f1(id1), f2(id2);
    if (is_corner(m, f1, v0) || is_corner(m, f1, v1) || is_corner(m, f2, v0) || is_corner(m, f2, v1)) continue;
    if (m.common_edge(f1, f2).is_valid()) continue;
    out.f1 = f1;
    out.f2 = f2;
    out.corner = VH();
    for (VH c : face_corners(m, f1))
      if (is_corner(m, f2, c)) {
        out.corner = c;
        break;
      }
    out.q1 = hits[k].point;
    out.q2 = hits[k + 1].point;
    out.t1 = hits[k].t;
    out.t2 = hits[k + 1].t;
    return true;
  }
  return false;
}

// Moves the corners of f1 by -delta and those of f2 by +delta; a corner of
// both stays where it is. Adds the moved vertices to `moved`.
void move_faces_apart(TriMesh& m, FH f1, FH f2, const Vec3& delta, moved_vertices_t& moved) {
  const auto c1 = face_corners(m, f1), c2 = face_corners(m, f2);
  for (VH v : c1) {
    moved.insert(v);
    if (!is_corner(m, f2, v)) m.point(v) -= delta;
  }
  for (VH v : c2) {
    moved.insert(v);
    if (!is_corner(m, f1, v)) m.point(v) += delta;
  }
}

// The rate R at which the gap between the two hits widens when the edge
// moves away from the shared corner, and that direction m.
double separation_rate(const Vec3& d, const Vec3& pc, const ray_gap_t& g, const segment_t<3>& edge, Vec3& m) {
  const Vec3 a1 = g.q1 - pc, b1 = cross(d, a1);
  const Vec3 g1 = unit_or_x(cross(b1, a1));
  m = unit_or_x(-cross(d, b1));
  const Vec3 a2 = g.q2 - pc, b2 = cross(d, a2);
  const Vec3 g2 = unit_or_x(cross(b2, a2));
  auto cotangent = [&](const Vec3& gi) {
    const double c = dot(gi, d);
    double s = 1 - c * c;
    s = s <= 0 ? 0 : (s > 1 ? 1 : s);
    return std::sqrt(s) / std::abs(c);
  };
  const double T1 = cotangent(g1), T2 = cotangent(g2);
  const double tc = edge.t(pc);
  return (g.t1 <= tc && tc <= g.t2) ? T1 + T2 : std::abs(T1 - T2);
}

// One call of the separation: the generator, the run state and the sweeps.
class separation_t {
 public:
  separation_t(TriMesh& mesh, double mindist, double delta, std::optional<TriMesh>& backup,
               std::vector<detail::crossing_candidate_t>* candidates, const detail::face_walk_t& walk)
      : m_(mesh),
        mindist_(mindist),
        delta_(delta),
        lo_(mindist + (delta - mindist) / 10),
        backup_(backup),
        candidates_(candidates),
        walk_(walk) {}

  // After run: whether the candidates gathered belong to the mesh as it is
  // (nothing was changed, and the last pass walked the pairs of faces).
  bool candidates_hold() const { return candidates_ && !backup_ && flags_.faces_road; }

  void run() {
    int pass = 0;
    bool jittered = false;
    for (;;) {
      prim_.reset();
      bool clean = false, rebuild = false;
      for (;;) {
        if (clean) return;
        if (++pass >= pass_limit) break;
        clean = true;
        if (candidates_) candidates_->clear();
        flags_ = contact_flags_t(m_, prim_, mindist_, detail::contact_road_t::automatic, candidates_, walk_);
        moved_ = false;
        edge_edge_sweep(clean);
        vertex_face_sweep(clean);
        if (clean && ray_gap_sweep(clean)) {
          rebuild = true;
          break;
        }
      }
      if (rebuild) continue;
      if (jittered)
        throw geometry_error("MeshIntersections: jittering didn't help, can't resolve self intersections. Giving up.");
      post_text(stream_text("restarted remove_self_intersections more than ", passes_before_jitter, " times, jittering.\n"));
      pass = 1;
      jittered = true;
      keep_backup();
      jitter_positions(m_, delta_);
    }
  }

 private:
  double draw() { return random_real(gen_, lo_, delta_); }
  // A copy of the mesh as it came, taken before the first change.
  void keep_backup() {
    if (!backup_) backup_.emplace(m_);
  }

  void edge_edge_sweep(bool& clean) {
    for (int i = 0; i < int(m_.n_edges()); i++) {
      if (!moved_ && !flags_.edge_edge[size_t(i)]) continue;
      prim_.ensure_trees(m_);
      for (int corrections = 0;; corrections++) {
        const int j = edge_edge_contact(m_, prim_.segment_tree, i, prim_.segments[size_t(i)], mindist_);
        if (j < 0 || corrections == max_corrections_per_primitive) break;
        keep_backup();
        push_edges_apart(m_, EH(i), EH(j), draw());
        prim_.adjust({edge_end(m_, EH(i), 0), edge_end(m_, EH(i), 1), edge_end(m_, EH(j), 0), edge_end(m_, EH(j), 1)},
                     m_);
        clean = false;
        moved_ = true;
      }
    }
  }

  void vertex_face_sweep(bool& clean) {
    for (int fi = 0; fi < int(m_.n_faces()); fi++) {
      if (!moved_ && !flags_.vertex_face[size_t(fi)]) continue;
      prim_.ensure_trees(m_);
      const FH f(fi);
      for (int corrections = 0;; corrections++) {
        Vec3 n;
        const VH v = vertex_face_contact(m_, prim_.point_tree, f, mindist_, n);
        if (!v.is_valid() || corrections == max_corrections_per_primitive) break;
        keep_backup();
        double s = draw();
        const Vec3 p = m_.point(v);
        if (dot(p - m_.point(m_.to_vertex_handle(m_.halfedge_handle(f))), n) < 0) s = -s;
        m_.point(v) += s * n;
        const auto corners = face_corners(m_, f);
        for (VH c : corners) m_.point(c) -= s * n;
        const double distafter = dist_point_triangle(m_.point(v), face_triangle(m_, f));
        check(distafter > mindist_, __PRETTY_FUNCTION__, __LINE__, "distafter > mindist");
        check(distafter < 2 * delta_ + mindist_, __PRETTY_FUNCTION__, __LINE__, "distafter < 2 * delta + mindist");
        prim_.adjust({v, corners[0], corners[1], corners[2]}, m_);
        clean = false;
        moved_ = true;
      }
    }
  }

  // True when faces were split and the primitives must be rebuilt.
  bool ray_gap_sweep(bool& clean) {
    for (int ei = 0; ei < int(m_.n_edges()); ei++) {
      if (!moved_ && !flags_.ray_gap[size_t(ei)]) continue;
      prim_.ensure_trees(m_);
      const EH e(ei);
      for (int corrections = 0;; corrections++) {
        ray_gap_t g;
        if (!ray_gap_contact(m_, prim_.triangle_tree, e, mindist_, g) || corrections == max_corrections_per_primitive)
          break;
        moved_ = true;
        if (correct_ray_gap(e, g)) return true;
        clean = false;
      }
    }
    return false;
  }

  // Pushes the two faces of a ray-gap contact apart along the edge, or the
  // edge away from their shared corner; when neither works well, splits the
  // faces at the corner and returns true.
  bool correct_ray_gap(EH e, ray_gap_t g) {
    keep_backup();
    const VH v0 = edge_end(m_, e, 0), v1 = edge_end(m_, e, 1);
    const segment_t<3> edge(m_.point(v0), m_.point(v1));
    const Vec3 d = unit_or_x(edge.p1 - edge.p0);
    moved_vertices_t moved;
    if (!g.corner.is_valid()) {
      move_faces_apart(m_, g.f1, g.f2, draw() * d, moved);
      prim_.adjust(moved, m_);
      return false;
    }
    const VH c = g.corner;
    double e1 = edge_face_efficiency(m_, e, g.f1, c), e2 = edge_face_efficiency(m_, e, g.f2, c);
    if (e1 + e2 >= weak_correction) {
      move_faces_apart(m_, g.f1, g.f2, (draw() / (e1 + e2)) * d, moved);
      prim_.adjust(moved, m_);
      return false;
    }
    Vec3 dir;
    const double rate = separation_rate(d, m_.point(c), g, edge, dir);
    if (rate >= weak_correction) {
      const Vec3 shift = (draw() / rate) * dir;
      m_.point(v0) += shift;
      m_.point(v1) += shift;
      prim_.adjust({v0, v1}, m_);
      return false;
    }
    if (e1 < weak_correction) {
      const auto cut = split_triangle_to_center_point(m_, g.f1, c, g.q1);
      g.f1 = get_face_handle(m_, c, cut.first, cut.second);
      check(g.f1.is_valid(), __PRETTY_FUNCTION__, __LINE__, "f1.is_valid()");
      e1 = edge_face_efficiency(m_, e, g.f1, c);
    }
    if (e2 < weak_correction) {
      const auto cut = split_triangle_to_center_point(m_, g.f2, c, g.q2);
      g.f2 = get_face_handle(m_, c, cut.first, cut.second);
      check(g.f2.is_valid(), __PRETTY_FUNCTION__, __LINE__, "f2.is_valid()");
      e2 = edge_face_efficiency(m_, e, g.f2, c);
    }
    move_faces_apart(m_, g.f1, g.f2, (draw() / (e1 + e2)) * d, moved);
    return true;
  }

  TriMesh& m_;
  const double mindist_, delta_, lo_;
  std::optional<TriMesh>& backup_;
  rng_t gen_;  // default seed 5489
  primitives_t prim_;
  // The contacts at the start of the pass, and whether anything has moved
  // since: until then a sweep passes over the unflagged primitives.
  contact_flags_t flags_;
  bool moved_ = false;
  std::vector<detail::crossing_candidate_t>* candidates_;
  const detail::face_walk_t walk_;
};

}  // namespace

bool has_degenerate_intersections(const TriMesh& mesh, double tolerance) {
  primitives_t prim;
  const contact_flags_t flags(mesh, prim, tolerance);
  auto any = [](const std::vector<char>& v) { return std::find(v.begin(), v.end(), 1) != v.end(); };
  if (any(flags.edge_edge) || any(flags.vertex_face)) return true;
  if (!any(flags.ray_gap)) return false;
  prim.ensure_trees(mesh);
  ray_gap_t g;
  for (int e = 0; e < int(mesh.n_edges()); e++)
    if (flags.ray_gap[size_t(e)] && ray_gap_contact(mesh, prim.triangle_tree, EH(e), tolerance, g)) return true;
  return false;
}

namespace detail {

namespace {
// The low ten bits of q spread to every third bit.
std::uint32_t spread_bits(std::uint32_t q) {
  q &= 0x3ff;
  q = (q | q << 16) & 0x030000ff;
  q = (q | q << 8) & 0x0300f00f;
  q = (q | q << 4) & 0x030c30c3;
  q = (q | q << 2) & 0x09249249;
  return q;
}
}  // namespace

box_walk_t::box_walk_t(std::size_t n, const std::function<Vec3(int)>& centre, int threads) : boxes_(n) {
  if (n == 0) return;
  constexpr size_t block = pass_block;
  const size_t blocks = (n + block - 1) / block;
  // 1. The box of all box centres (min + max), block by block.
  std::vector<box_t<3>> block_centres(blocks);
  parallel_for(blocks, threads, [&](size_t b) {
    box_t<3> c;
    for (size_t i = b * block, end = std::min(n, i + block); i < end; i++) c = c.add(centre(int(i)));
    block_centres[b] = c;
  });
  box_t<3> centres;
  for (const box_t<3>& c : block_centres) centres = centres.add(c);
  // 2. Ten bits per axis of each centre, interleaved along a Morton curve,
  // packed with the box index into one word and sorted by the key (stable
  // radix sort, two passes of sixteen bits): the sort and the splits below
  // read them in order.
  const Vec3 extent = centres.max - centres.min;
  std::vector<std::uint64_t> sorted = huge_filled(n, std::uint64_t(0)), scratch = huge_filled(n, std::uint64_t(0));
  in_blocks(n, threads, [&](size_t i) {
    const Vec3 c = centre(int(i));
    std::uint32_t k = 0;
    for (int axis = 0; axis < 3; axis++) {
      const double u = extent[axis] > 0 ? (c[axis] - centres.min[axis]) / extent[axis] : 0.0;
      k |= spread_bits(std::uint32_t((u > 0 ? (u < 1 ? u : 1.0) : 0.0) * 1023.0)) << axis;  // NaN: 0
    }
    sorted[i] = std::uint64_t(k) << 32 | std::uint32_t(i);
  });
  for (int shift = 32; shift < 64; shift += 16) {
    std::vector<int> count((1 << 16) + 1, 0);
    for (std::uint64_t x : sorted) count[((x >> shift) & 0xffff) + 1]++;
    for (size_t b = 1; b < count.size(); b++) count[b] += count[b - 1];
    for (std::uint64_t x : sorted) scratch[size_t(count[(x >> shift) & 0xffff]++)] = x;
    sorted.swap(scratch);
  }
  scratch = std::vector<std::uint64_t>();
  // 3. The hierarchy, top down: a range is split where the curve's cells
  // part (at the highest bit in which its first and last keys differ); a
  // range of equal keys at the median of its centres along their longest
  // axis.
  auto key_at = [&](int p) { return std::uint32_t(sorted[size_t(p)] >> 32); };
  auto id_at = [&](std::uint64_t x) { return int(std::uint32_t(x)); };
  reserve_huge(nodes_, 2 * n);  // a binary tree over n leaves or fewer
  nodes_.emplace_back();
  nodes_[0].size = int(n);
  for (size_t k = 0; k < nodes_.size(); k++) {
    const int first = nodes_[k].first, size = nodes_[k].size;
    if (size <= leaf_size) continue;
    int half = size / 2;
    const std::uint32_t lo = key_at(first), hi = key_at(first + size - 1);
    const auto begin = sorted.begin() + first, end = begin + size;
    if (lo != hi) {
      const std::uint64_t bit = std::uint64_t(1) << (63 - __builtin_clzll(std::uint64_t(lo ^ hi) << 32));
      half = int(std::partition_point(begin, end, [&](std::uint64_t x) { return (x & bit) == 0; }) - begin);
    } else {
      box_t<3> c;
      for (auto it = begin; it != end; ++it) c = c.add(centre(id_at(*it)));
      int axis = 0;
      for (int i = 1; i < 3; i++)
        if (c.max[i] - c.min[i] > c.max[axis] - c.min[axis]) axis = i;
      // A coordinate that is not a number sorts first, so that the order
      // stays a strict one.
      auto at = [&](std::uint64_t x) {
        const double v = centre(id_at(x))[axis];
        return v == v ? v : -HUGE_VAL;
      };
      std::nth_element(begin, begin + half, end, [&](std::uint64_t x, std::uint64_t y) { return at(x) < at(y); });
    }
    const int left = int(nodes_.size());
    nodes_[k].left = left;
    node_t l, r;
    l.first = first;
    l.size = half;
    r.first = first + half;
    r.size = size - half;
    nodes_.push_back(l);
    nodes_.push_back(r);
  }
  order_ = huge_filled(n, 0);
  in_blocks(n, threads, [&](size_t p) { order_[p] = id_at(sorted[p]); });
  sorted = std::vector<std::uint64_t>();
}

void box_walk_t::index() {
  if (nodes_.empty()) return;
  // 4. The node boxes, from the leaves up.
  for (size_t k = nodes_.size(); k-- > 0;) {
    node_t& node = nodes_[k];
    if (node.left < 0) {
      for (int i = node.first; i < node.first + node.size; i++) node.box = node.box.add(boxes_[size_t(i)]);
    } else {
      node.box = nodes_[size_t(node.left)].box.add(nodes_[size_t(node.left + 1)].box);
    }
  }
  // 5. The tasks: the walk from the root pair, breadth first, until enough
  // node pairs are waiting; pairs of leaves end the cut where they are met.
  std::deque<std::array<int, 2>> waiting{{0, 0}};
  std::vector<std::array<int, 2>> children;
  while (!waiting.empty() && tasks_.size() + waiting.size() < task_target) {
    const auto [a, b] = waiting.front();
    waiting.pop_front();
    const node_t &na = nodes_[size_t(a)], &nb = nodes_[size_t(b)];
    if (a == b ? na.left < 0 : (na.left < 0 && nb.left < 0)) {
      tasks_.push_back({a, b});
      continue;
    }
    children.clear();
    expand(a, b, children, [](int, int) {});
    waiting.insert(waiting.end(), children.begin(), children.end());
  }
  tasks_.insert(tasks_.end(), waiting.begin(), waiting.end());
}

void box_walk_t::run(int threads, const std::function<void(std::size_t)>& task) const {
  parallel_for(tasks_.size(), threads, task);
}

contact_flag_sets_t find_contact_flags(const TriMesh& mesh, double tolerance, contact_road_t road,
                                      const face_walk_t& walk) {
  primitives_t prim;
  return contact_flags_t(mesh, prim, tolerance, road, nullptr, walk);
}
}  // namespace detail

namespace {
// The separation; with `candidates`, true when they belong to the mesh as
// it ends (see detail::separate_primitives).
bool separate(TriMesh& mesh, double mindist, double delta, std::vector<detail::crossing_candidate_t>* candidates,
              const detail::face_walk_t& walk = {}) {
  if (!std::isfinite(mindist) || !std::isfinite(delta))
    throw invalid_input_error(vorn::format_helper(
        "remove_primitive_intersections: distances must be finite (mindist %g, delta %g)", mindist, delta));
  if (!(mindist < delta)) {
    check(false, __PRETTY_FUNCTION__, __LINE__, "mindist < delta");
    return false;
  }
  // The passes move and split in place; a run that gives up hands the mesh
  // back as it came.
  std::optional<TriMesh> backup;
  separation_t run(mesh, mindist, delta, backup, candidates, walk);
  try {
    run.run();
  } catch (...) {
    if (backup) mesh = *backup;
    throw;
  }
  return run.candidates_hold();
}
}  // namespace

namespace detail {
bool separate_primitives(TriMesh& mesh, double mindist, double delta, std::vector<crossing_candidate_t>& candidates,
                         const face_walk_t& walk) {
  candidates.clear();
  if (separate(mesh, mindist, delta, &candidates, walk)) return true;
  candidates.clear();
  return false;
}
}  // namespace detail

void remove_primitive_intersections(TriMesh& mesh, double mindist, double delta) {
  separate(mesh, mindist, delta, nullptr);
}

void push_edges_apart(TriMesh& mesh, const EH& a, const EH& b, double amount) {
  const VH a0v = edge_end(mesh, a, 0), a1v = edge_end(mesh, a, 1);
  const VH b0v = edge_end(mesh, b, 0), b1v = edge_end(mesh, b, 1);
  const Vec3 a0 = mesh.point(a0v), a1 = mesh.point(a1v), b0 = mesh.point(b0v), b1 = mesh.point(b1v);
  const Vec3 u = unit_or_x(a1 - a0), v = unit_or_x(b1 - b0);
  Vec3 n = cross(u, v);
  if (n.sqr_magnitude() < parallel_cross_sqr) {
    const Vec3 w = unit_or_x(a0 - a1);
    const Vec3 r = a0 - b0;
    if (r.sqr_magnitude() < coincident_sqr || std::abs(std::abs(dot(r, w)) / r.magnitude() - 1) < along_edge_cosine) {
      // Any normal of w: zero its smallest component, swap the other two
      // with one sign change.
      if (std::abs(w[1]) > std::abs(w[0]))
        n = std::abs(w[2]) > std::abs(w[0]) ? Vec3(0, w[2], -w[1]) : Vec3(w[1], -w[0], 0);
      else
        n = std::abs(w[2]) > std::abs(w[1]) ? Vec3(-w[2], 0, w[0]) : Vec3(w[1], -w[0], 0);
      n = unit_or_x(n);
    } else {
      n = cross(unit_or_x(r), w);
    }
  }
  n = unit_or_x(n);
  mesh.point(a0v) += amount * n;
  mesh.point(a1v) += amount * n;
  mesh.point(b0v) -= amount * n;
  mesh.point(b1v) -= amount * n;
}

void adjust_primitives(const moved_vertices_t& moved, const TriMesh& mesh, abb_tree_t<3, 0>& point_tree,
                       std::vector<Vec3>& points, abb_tree_t<3, 1>& segment_tree, std::vector<segment_t<3>>& segments,
                       abb_tree_t<3, 2>& triangle_tree, std::vector<triangle_t<3>>& triangles) {
  std::unordered_set<FH, vorn::Hasher> faces;
  std::unordered_set<EH, vorn::Hasher> edges;
  for (VH v : moved) {
    const Vec3 p = mesh.point(v);
    point_tree.adjust_primitive(v.idx(), points[size_t(v.idx())], p);
    points[size_t(v.idx())] = p;
    for (FH f : get_incident_faces(mesh, v)) faces.insert(f);
    if (mesh.halfedge_handle(v).is_valid())
      for (HH h : mesh.voh_range(v)) edges.insert(mesh.edge_handle(h));
  }
  for (EH e : edges) {
    const segment_t<3> s = edge_segment(mesh, e);
    segment_tree.adjust_primitive(e.idx(), segments[size_t(e.idx())], s);
    segments[size_t(e.idx())] = s;
  }
  for (FH f : faces) {
    const triangle_t<3> t = face_triangle(mesh, f);
    triangle_tree.adjust_primitive(f.idx(), triangles[size_t(f.idx())], t);
    triangles[size_t(f.idx())] = t;
  }
}

std::pair<VH, VH> split_triangle_to_center_point(TriMesh& mesh, const FH& face, const VH& corner, const Vec3& point) {
  HH h = mesh.halfedge_handle(face);
  for (int i = 0; i < 3 && mesh.to_vertex_handle(h) != corner; i++) h = mesh.next_halfedge_handle(h);
  check(mesh.to_vertex_handle(h) == corner, __PRETTY_FUNCTION__, __LINE__, "corner of face");
  // h runs from the previous corner into `corner`; next(h) leaves it.
  const HH out = mesh.next_halfedge_handle(h);
  const VH vn = mesh.to_vertex_handle(out), vq = mesh.from_vertex_handle(h);
  const Vec3 A = mesh.point(corner), N = mesh.point(vn), Q = mesh.point(vq);
  const double hd = segment_t<3>(N, Q).line_distance(2 * point - A);
  const Vec3 dNQ = unit_or_x(Q - N), dAP = unit_or_x(point - A);
  const Vec3 n = unit_or_x(cross(dNQ, cross(dNQ, dAP)));
  const Vec3 XN = N + (hd / dot(N - A, n)) * (N - A);
  const Vec3 XQ = Q + (hd / dot(Q - A, n)) * (Q - A);
  const EH towards_next = mesh.edge_handle(out), towards_prev = mesh.edge_handle(h);
  const VH first = mesh.add_vertex(XN);
  const VH second = mesh.add_vertex(XQ);
  mesh.split(towards_next, first);
  mesh.split(towards_prev, second);
  return {first, second};
}

double edge_face_efficiency(TriMesh& mesh, EH edge, FH face, VH corner) {
  const segment_t<3> s = edge_segment(mesh, edge);
  const triangle_t<3> tri = face_triangle(mesh, face);
  Vec3 x, normal;
  double ts = 0, b1 = 0, b2 = 0;
  const int r = is_intersect_triangle(s, tri, x, normal, ts, b1, b2);
  check(r == 1, __PRETTY_FUNCTION__, __LINE__, "r == 1");
  const auto c = mesh.vertex_handles(face);
  const double bary[3] = {1 - b1 - b2, b1, b2};
  const Vec3 pos[3] = {tri.p0, tri.p1, tri.p2};
  int i = 0;
  while (i < 3 && c[i] != corner) i++;
  check(i < 3, __PRETTY_FUNCTION__, __LINE__, "corner of face");
  const int n = (i + 1) % 3, p = (i + 2) % 3;
  const Vec3 y = (bary[n] * pos[n] + bary[p] * pos[p]) / (1 - bary[i]);
  return (x - pos[i]).magnitude() / (y - pos[i]).magnitude();
}

namespace {
// Calls visit(h) for each outgoing halfedge of v, turning from v's own.
// Throws when the turn does not come round within the halfedge count.
template <class F>
void turn_around(const TriMesh& mesh, VH v, F visit) {
  const HH start = mesh.halfedge_handle(v);
  if (!start.is_valid()) return;
  HH h = start;
  size_t steps = 0;
  do {
    visit(h);
    if (++steps > mesh.n_halfedges())
      throw geometry_error(vorn::format_helper("the faces around vertex %d do not close", v.idx()));
    h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
  } while (h != start);
}
}  // namespace

std::vector<FH> get_incident_faces(const TriMesh& mesh, VH v) {
  std::vector<FH> faces;
  turn_around(mesh, v, [&](HH h) {
    if (mesh.face_handle(h).is_valid()) faces.push_back(mesh.face_handle(h));
  });
  return faces;
}

FH get_face_handle(const TriMesh& mesh, VH a, VH b, VH c) {
  FH found;
  turn_around(mesh, a, [&](HH h) {
    const FH f = mesh.face_handle(h);
    if (found.is_valid() || !f.is_valid()) return;
    const auto k = mesh.vertex_handles(f);
    if ((a == k[0] && b == k[1] && c == k[2]) || (a == k[1] && b == k[2] && c == k[0]) ||
        (a == k[2] && b == k[0] && c == k[1]))
      found = f;
  });
  return found;
}

}  // namespace plyvex
