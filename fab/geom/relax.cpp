// Isotropic remeshing: splits, collapses, flips, feature marking and
// tangential relaxation onto the input surface.
#include "fab/geom/relax.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "fab/geom/triangle.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using EH = OpenMesh::EdgeHandle;
using FH = OpenMesh::FaceHandle;

namespace {

constexpr double pi = 3.141592653589793;
// 4 / sqrt(3): an equilateral triangle has quality 1.
constexpr double quality_scale = 2.3094010767585034;
// A collapse may turn no remaining face by more than 45 degrees.
constexpr double collapse_fold_cos = 0.7071067811865476;
// A relaxation step may bend a vertex's edges by at most this much in all
// (radians, pi / 4) ...
constexpr double max_relax_bend = 0.7853981633974483;
// ... and projects onto the tangent plane only where the vertex normal is a
// unit vector within this slack.
constexpr double unit_normal_slack = 1e-4;
// Flips: a new triangle whose normal is shorter than this is flat, and a
// stored face normal counts only when its squared length exceeds half.
constexpr double flat_normal_length = 1e-10;
constexpr double valid_normal_sq = 0.5;
// The iteration splits each long edge in two and flips in up to ten passes.
constexpr double split_pieces = 2.0;
constexpr int flip_passes = 10;
// Faces about one vertex whose normals are remembered while its bends are
// summed (a ring with more faces measures the rest again).
constexpr size_t ring_cache = 32;
// Added to the bound of the search for the input surface nearest to a
// relaxed position (model units; the search without bound follows when the
// bounded one finds nothing).
constexpr double search_slack = 1e-12;

double radians(double degrees) { return degrees * pi / 180; }

template <class Handle>
bool gone(const TriMesh& m, Handle h) {
  if constexpr (std::is_same_v<Handle, EH>) {
    if (!m.has_edge_status()) return false;
  } else if constexpr (std::is_same_v<Handle, VH>) {
    if (!m.has_vertex_status()) return false;
  }
  const auto& s = m.status(h);
  return s.deleted() || s.hidden();
}

bool flagged(const TriMesh& m, EH e) {
  return m.has_edge_status() && (m.status(e).feature() || m.status(e).locked());
}
bool flagged(const TriMesh& m, VH v) {
  return m.has_vertex_status() && (m.status(v).feature() || m.status(v).locked());
}

Vec3 unit_or_zero(const Vec3& n) {
  const double l = n.magnitude();
  return l > 0 ? n / l : Vec3(0, 0, 0);
}

Vec3 normal_from_points(const Vec3& a, const Vec3& b, const Vec3& c) { return unit_or_zero(vorn::cross(b - a, c - a)); }

Vec3 face_normal(const TriMesh& m, FH f) {
  const auto v = m.vertex_handles(f);
  return normal_from_points(m.point(v[0]), m.point(v[1]), m.point(v[2]));
}

// The normal the mesh holds for f: the stored one when it carries face
// normals, else one from the points.
Vec3 stored_normal(const TriMesh& m, FH f) { return m.has_face_normals() ? m.normal(f) : face_normal(m, f); }

void update_normals_around(TriMesh& m, VH v) {
  if (!m.has_face_normals()) return;
  for (FH f : m.vf_range(v)) m.set_normal(f, face_normal(m, f));
}

// Cosine of the corner angle at p of the triangle (p, q, r); 1 for a side of
// zero length.
double corner_cos(const Vec3& p, const Vec3& q, const Vec3& r) {
  const Vec3 a = q - p, b = r - p;
  const double l = a.magnitude() * b.magnitude();
  if (!(l > 0)) return 1;
  return std::clamp(vorn::dot(a, b) / l, -1.0, 1.0);
}

// Whether two angles sum to less than theta, from the cosines alone:
// cos(alpha + beta) > cos(theta) with alpha + beta below pi.
bool angle_sum_below(double ca, double cb, double ctheta) {
  if (!(ca + cb > 0)) return false;
  const double x = ca * cb - ctheta;
  return x > 0 && x * x > (1 - ca * ca) * (1 - cb * cb);
}

// The quad around an interior edge: faces (a, b, c) and (b, a, d).
struct quad_t {
  VH a, b, c, d;
  FH f0, f1;
};
quad_t quad_of(const TriMesh& m, EH e) {
  const HH h0 = m.halfedge_handle(e, 0), h1 = m.halfedge_handle(e, 1);
  return {m.from_vertex_handle(h0), m.to_vertex_handle(h0), m.to_vertex_handle(m.next_halfedge_handle(h0)),
          m.to_vertex_handle(m.next_halfedge_handle(h1)), m.face_handle(h0), m.face_handle(h1)};
}

// Largest deviation of a side of (p, q, r) from the length L.
double worst_deviation(const Vec3& p, const Vec3& q, const Vec3& r, double L) {
  return std::max({std::abs((q - p).magnitude() - L), std::abs((r - q).magnitude() - L),
                   std::abs((p - r).magnitude() - L)});
}

// The flip tests of relax_flip_edges for a flippable edge; all must pass, the
// one that fails most often is tried first.
bool flip_improves(const TriMesh& m, EH e, double flat_cos, double L, bool length_mode) {
  const quad_t q = quad_of(m, e);
  const Vec3 &pa = m.point(q.a), &pb = m.point(q.b), &pc = m.point(q.c), &pd = m.point(q.d);
  // 3. Better triangles after the flip.
  const bool better =
      length_mode ? std::min(worst_deviation(pc, pd, pb, L), worst_deviation(pc, pd, pa, L)) <
                        std::min(worst_deviation(pb, pa, pc, L), worst_deviation(pb, pa, pd, L))
                  : std::min(triangle_quality(pc, pd, pb), triangle_quality(pc, pd, pa)) >
                        std::min(triangle_quality(pb, pa, pc), triangle_quality(pb, pa, pd));
  if (!better) return false;
  // 1. Convex at b and at a.
  const double cb_c = corner_cos(pb, pa, pc), cb_d = corner_cos(pb, pa, pd);
  const double ca_c = corner_cos(pa, pb, pc), ca_d = corner_cos(pa, pb, pd);
  if (!angle_sum_below(cb_c, cb_d, -1.0) || !angle_sum_below(ca_c, ca_d, -1.0)) return false;
  // 2. Nearly flat, or one face a cap.
  return m.cos_dihedral_angle(m.halfedge_handle(e, 0)) >= flat_cos || angle_sum_below(ca_c, cb_c, flat_cos) ||
         angle_sum_below(ca_d, cb_d, flat_cos);
}

// The geometric tests of a collapse of R into K beyond the fold test: no
// edge grows past max_length that was shorter, no boundary bends by more than
// acos(min_cos), and the area-weighted mean squared distance of K from the
// planes of R's faces stays within max_sq_dist.
bool collapse_keeps_shape(const TriMesh& m, VH r, VH k, double max_length, double min_cos, double max_sq_dist) {
  const Vec3 &pr = m.point(r), &pk = m.point(k);
  for (HH h : m.voh_range(r)) {
    const VH n = m.to_vertex_handle(h);
    const Vec3 now = pk - m.point(n), before = pr - m.point(n);
    const double len = now.magnitude(), old_len = before.magnitude();
    if (len > max_length && old_len < max_length) return false;
    if (m.is_boundary(m.edge_handle(h)) && len > 0 && old_len > 0 &&
        std::abs(vorn::dot(now, before) / (len * old_len)) < min_cos)
      return false;
  }
  double sum = 0, total = 0;
  for (FH f : m.vf_range(r)) {
    const auto v = m.vertex_handles(f);
    const Vec3 &x0 = m.point(v[0]), c = vorn::cross(m.point(v[1]) - x0, m.point(v[2]) - x0);
    const double twice = c.magnitude();
    if (!(twice > 0)) continue;
    const Vec3 n = c / twice;
    const double area = 0.5 * twice, dist = vorn::dot(n, pk) - vorn::dot(n, x0);
    sum += area * dist * dist;
    total += area;
  }
  return !(total > 0) || sum / total <= max_sq_dist;
}

// The absolute dihedral angle between two faces of unit normals n0 and n1,
// as the mesh's dihedral_angle measures it.
double unsigned_angle(const Vec3& n0, const Vec3& n1) {
  return std::atan2(vorn::cross(n0, n1).magnitude(), vorn::dot(n0, n1));
}

// The vertex rule of relax_is_feature, the faces' normals (unit, zero for a
// flat face) from `normal`.
template <class Normal>
bool vertex_is_feature(const TriMesh& mesh, VH v, double radians, Normal&& normal) {
  if (mesh.has_vertex_status() && mesh.status(v).locked()) return true;
  for (EH e : mesh.ve_range(v))
    if (flagged(mesh, e)) return true;
  if (mesh.has_vertex_status() && mesh.status(v).feature()) return false;
  Vec3 n(0, 0, 0);
  for (FH f : mesh.vf_range(v)) n += normal(f);
  if (unit_or_zero(n).sqr_magnitude() == 0) return true;
  return !mesh.is_boundary(v) && std::abs(angle_defect(mesh, v)) > radians;
}

// Removes a vertex property and releases the normals a run requested, also
// when the run ends by an exception.
class run_guard {
 public:
  explicit run_guard(TriMesh& m) : m_(m) {
    m_.request_face_normals();
    m_.request_vertex_normals();
  }
  ~run_guard() {
    if (centroid_.is_valid()) m_.remove_property(centroid_);
    m_.release_vertex_normals();
    m_.release_face_normals();
  }
  OpenMesh::VPropHandleT<Vec3>& centroid() { return centroid_; }

 private:
  TriMesh& m_;
  OpenMesh::VPropHandleT<Vec3> centroid_;
};

}  // namespace

// ---------------------------------------------------------------- measures

double triangle_quality(const Vec3& a, const Vec3& b, const Vec3& c) {
  const double area = 0.5 * vorn::cross(b - a, c - a).magnitude();
  if (!(area > 0)) return 0;
  const double mean_sq = ((b - a).sqr_magnitude() + (c - b).sqr_magnitude() + (a - c).sqr_magnitude()) / 3;
  return quality_scale * area / mean_sq;
}

double relax_mesh_quality(const TriMesh& mesh, bool) {
  double worst = 1.0;
  for (FH f : mesh.faces()) {
    const auto v = mesh.vertex_handles(f);
    worst = std::min(worst, triangle_quality(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2])));
  }
  return worst;
}

double abs_dihedral_angle(const Vec3& u, const Vec3& w) { return std::acos(std::clamp(vorn::dot(u, w), -1.0, 1.0)); }

double abs_dihedral_angle_sum(const TriMesh& mesh, VH v) {
  // The mesh's dihedral angles, each face of the ring measured once.
  std::array<std::pair<FH, Vec3>, ring_cache> seen;
  size_t n = 0;
  auto normal = [&](FH f) {
    for (size_t i = 0; i < n; i++)
      if (seen[i].first == f) return seen[i].second;
    const Vec3 u = mesh.normal_of(f);
    if (n < seen.size()) seen[n++] = {f, u};
    return u;
  };
  double sum = 0;
  for (HH h : mesh.voh_range(v)) {
    const FH f0 = mesh.face_handle(h), f1 = mesh.opposite_face_handle(h);
    if (f0.is_valid() && f1.is_valid()) sum += unsigned_angle(normal(f0), normal(f1));
  }
  return sum;
}

double angle_defect(const TriMesh& mesh, VH v) {
  double sum = 0;
  const Vec3& p = mesh.point(v);
  for (HH h : mesh.voh_range(v)) {
    if (!mesh.face_handle(h).is_valid()) continue;
    const VH q = mesh.to_vertex_handle(h), r = mesh.from_vertex_handle(mesh.prev_halfedge_handle(h));
    sum += std::acos(corner_cos(p, mesh.point(q), mesh.point(r)));
  }
  return 2 * pi - sum;
}

// ---------------------------------------------------------------- features

bool relax_is_feature(const TriMesh& mesh, EH e, double radians) {
  return (mesh.has_edge_status() && mesh.status(e).locked()) || std::abs(mesh.dihedral_angle(e)) > radians;
}

bool relax_is_feature(const TriMesh& mesh, VH v, double radians) {
  return vertex_is_feature(mesh, v, radians, [&](FH f) { return face_normal(mesh, f); });
}

void relax_mark_features(TriMesh& mesh, double degrees) {
  request_status(mesh);
  if (mesh.has_face_normals()) mesh.update_face_normals();
  const double angle = radians(degrees);
  // Each face measured once: its unit normal, zero for a flat face (the
  // mesh's dihedral angle takes (1, 0, 0) there).
  std::vector<Vec3> normals(mesh.n_faces());
  for (FH f : mesh.faces()) normals[size_t(f.idx())] = face_normal(mesh, f);
  auto dihedral_normal = [&](FH f) {
    const Vec3& n = normals[size_t(f.idx())];
    return n.sqr_magnitude() == 0 ? Vec3(1, 0, 0) : n;
  };
  for (EH e : mesh.edges()) {
    const FH f0 = mesh.face_handle(mesh.halfedge_handle(e, 0)), f1 = mesh.face_handle(mesh.halfedge_handle(e, 1));
    const double bend = f0.is_valid() && f1.is_valid() ? unsigned_angle(dihedral_normal(f0), dihedral_normal(f1)) : 0;
    mesh.status(e).set_feature(mesh.status(e).locked() || bend > angle);
  }
  for (VH v : mesh.vertices())
    mesh.status(v).set_feature(vertex_is_feature(mesh, v, angle, [&](FH f) { return normals[size_t(f.idx())]; }));
}

void relax_mark_features(TriMesh& mesh, const std::vector<VH>& vertices, double degrees) {
  request_status(mesh);
  const double angle = radians(degrees);
  std::vector<EH> edges;
  for (VH v : vertices)
    if (v.is_valid() && !gone(mesh, v))
      for (EH e : mesh.ve_range(v)) edges.push_back(e);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<VH> ends;
  for (EH e : edges) {
    mesh.status(e).set_feature(relax_is_feature(mesh, e, angle));
    const auto vs = mesh.vertex_handles(e);
    ends.push_back(vs[0]);
    ends.push_back(vs[1]);
  }
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  for (VH v : ends) mesh.status(v).set_feature(relax_is_feature(mesh, v, angle));
}

void show_features(TriMesh& mesh) {
  if (!mesh.has_vertex_colors()) mesh.request_vertex_colors();
  const vorn::OVec<unsigned char, 4> red(255, 0, 0, 255), grey(100, 100, 100, 255);
  for (VH v : mesh.all_vertices())
    mesh.set_color(v, mesh.has_vertex_status() && mesh.status(v).feature() ? red : grey);
}

// ------------------------------------------------------------------- steps

bool will_collapse_create_foldovers(TriMesh& mesh, HH h, double min_cos) {
  const VH r = mesh.from_vertex_handle(h), k = mesh.to_vertex_handle(h);
  const FH f0 = mesh.face_handle(h), f1 = mesh.opposite_face_handle(h);
  const Vec3& pk = mesh.point(k);
  for (FH f : mesh.vf_range(r)) {
    if (f == f0 || f == f1) continue;
    const Vec3 before = stored_normal(mesh, f);
    if (before.sqr_magnitude() == 0) continue;
    // The face with R standing on K's point.
    const auto v = mesh.vertex_handles(f);
    Vec3 p[3];
    for (int i = 0; i < 3; i++) p[i] = v[i] == r ? pk : mesh.point(v[i]);
    if (vorn::dot(normal_from_points(p[0], p[1], p[2]), before) < min_cos) return true;
  }
  return false;
}

bool will_flip_create_foldovers(const TriMesh& mesh, EH e, double min_cos) {
  const quad_t q = quad_of(mesh, e);
  const Vec3 &pa = mesh.point(q.a), &pb = mesh.point(q.b), &pc = mesh.point(q.c), &pd = mesh.point(q.d);
  const Vec3 n0 = vorn::cross(pd - pa, pc - pa), n1 = vorn::cross(pc - pb, pd - pb);
  if (n0.magnitude() < flat_normal_length || n1.magnitude() < flat_normal_length) return true;
  if (q.f0.is_valid() && q.f1.is_valid()) {
    const Vec3 m0 = stored_normal(mesh, q.f0), m1 = stored_normal(mesh, q.f1);
    if (m0.sqr_magnitude() > valid_normal_sq && m1.sqr_magnitude() > valid_normal_sq && vorn::dot(m0, m1) < min_cos)
      return true;
  }
  return vorn::dot(n0 / n0.magnitude(), n1 / n1.magnitude()) < min_cos;
}

bool relax_split_long_edges(TriMesh& mesh, double max_length, double feature_angle, double pieces,
                            bool keep_boundary) {
  request_status(mesh);
  std::vector<EH> long_edges;
  for (EH e : mesh.edges()) {
    if (keep_boundary && mesh.is_boundary(e)) continue;
    if (mesh.segment(mesh.halfedge_handle(e, 0)).length() > max_length) long_edges.push_back(e);
  }
  bool split = false;
  for (EH e : long_edges) {
    if (!(pieces > 1)) break;
    const HH h = mesh.halfedge_handle(e, 0);
    const VH far = mesh.from_vertex_handle(h);
    const Vec3 start = mesh.point(mesh.to_vertex_handle(h));
    const Vec3 step = (mesh.point(far) - start) / pieces;
    EH rest = e;
    for (int k = 1; k < pieces && rest.is_valid(); k++) {
      const VH v = mesh.add_vertex(start + double(k) * step);
      mesh.split(rest, v);
      update_normals_around(mesh, v);
      relax_mark_features(mesh, {v}, feature_angle);
      rest = mesh.edge_handle(v, far);
      split = true;
    }
  }
  return split;
}

bool relax_collapse_short_edges(TriMesh& mesh, double min_length, double max_length, double max_sq_dist,
                                double boundary_angle, double tiny_length, double feature_angle, bool verbose,
                                bool keep_boundary) {
  request_status(mesh);
  const double min_cos = std::cos(radians(boundary_angle));
  OpenMesh::EPropHandleT<bool> checked;
  if (!mesh.get_property_handle(checked, "collapse checked")) mesh.add_property(checked, "collapse checked");
  for (EH e : mesh.all_edges()) mesh.property(checked, e) = false;
  if (mesh.has_face_normals()) mesh.update_face_normals();

  // One halfedge h from R (removed) to K (kept where it is).
  auto try_collapse = [&](HH h, double l) {
    const VH r = mesh.from_vertex_handle(h), k = mesh.to_vertex_handle(h);
    if (!mesh.is_collapse_ok(h)) {
      if (verbose) post("cannot collapse edge %d -- %d, l = %g, collapse not allowed.\n", r.idx(), k.idx(), l);
      return false;
    }
    if (l > tiny_length) {
      if (will_collapse_create_foldovers(mesh, h, collapse_fold_cos)) return false;
      if (!collapse_keeps_shape(mesh, r, k, max_length, min_cos, max_sq_dist)) return false;
    }
    mesh.collapse(h);
    update_normals_around(mesh, k);
    relax_mark_features(mesh, mesh.vertex_one_ring(k), feature_angle);
    if (verbose) post("collapsed edge %d -- %d, l = %g\n", r.idx(), k.idx(), l);
    for (EH e : mesh.ve_range(k)) mesh.property(checked, e) = false;
    return true;
  };

  int count = 0;
  // Every collapse removes a vertex, so the passes end.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < mesh.n_edges(); i++) {
      const EH e{int(i)};
      if (gone(mesh, e) || mesh.property(checked, e)) continue;
      mesh.property(checked, e) = true;
      if (keep_boundary && mesh.is_boundary(e)) continue;
      const double l = mesh.segment(mesh.halfedge_handle(e, 0)).length();
      if (l > min_length) continue;
      if (try_collapse(mesh.halfedge_handle(e, 0), l) || try_collapse(mesh.halfedge_handle(e, 1), l)) {
        count++;
        again = true;
      }
    }
  }
  if (verbose) post("collapsed %d edges.\n", count);
  mesh.remove_property(checked);
  mesh.garbage_collection();
  return count > 0;
}

bool relax_flip_edges(TriMesh& mesh, double flat_angle, double feature_angle, double target_length,
                      bool length_mode, int max_passes) {
  request_status(mesh);
  const double flat_cos = std::cos(radians(flat_angle));
  bool any = false;
  for (int pass = 0; pass < max_passes; pass++) {
    bool flipped = false;
    for (size_t i = 0; i < mesh.n_edges(); i++) {
      const EH e{int(i)};
      if (gone(mesh, e) || !mesh.is_flip_ok(e)) continue;
      if (!flip_improves(mesh, e, flat_cos, target_length, length_mode)) continue;
      const quad_t q = quad_of(mesh, e);
      mesh.flip(e);
      for (FH f : mesh.face_handles(e))
        if (mesh.has_face_normals()) mesh.set_normal(f, face_normal(mesh, f));
      relax_mark_features(mesh, {q.b, q.a, q.c, q.d}, feature_angle);
      flipped = any = true;
    }
    if (!flipped) break;
  }
  return any;
}

bool relax_tangential_relaxation(TriMesh& mesh, const abb_tree_t<3, 2>& input, bool project) {
  const bool own_face_normals = !mesh.has_face_normals(), own_vertex_normals = !mesh.has_vertex_normals();
  if (own_face_normals) mesh.request_face_normals();
  if (own_vertex_normals) mesh.request_vertex_normals();
  mesh.update_face_normals();
  mesh.update_vertex_normals();
  OpenMesh::VPropHandleT<Vec3> centroid;
  const bool own_centroid = !mesh.get_property_handle(centroid, "centroid");
  if (own_centroid) mesh.add_property(centroid, "centroid");

  std::vector<VH> movers;
  for (VH v : mesh.vertices()) {
    if (flagged(mesh, v) || mesh.is_boundary(v)) continue;
    Vec3 c(0, 0, 0);
    int n = 0;
    for (VH w : mesh.vv_range(v))
      if (!gone(mesh, w)) {
        c += mesh.point(w);
        n++;
      }
    if (n == 0) continue;
    c /= double(n);
    if (project) {
      const Vec3& normal = mesh.normal(v);
      if (std::abs(normal.magnitude() - 1) <= unit_normal_slack)
        c -= vorn::dot(c - mesh.point(v), normal) * normal;
      // The vertex lies on the input surface (splits and collapses keep it
      // there), so the nearest input point is within twice its distance
      // from c: a search bounded so finds the same triangle, sooner.
      const double bound = 2 * (c - mesh.point(v)).magnitude() + search_slack;
      const auto* leaf = input.closest(c, bound);
      if (!leaf) leaf = input.closest(c, std::numeric_limits<double>::infinity());
      if (leaf) c = project_into_triangle(c, input.simplex(*leaf));
    }
    mesh.property(centroid, v) = c;
    movers.push_back(v);
  }

  bool moved = false;
  for (VH v : movers) {
    const double before = abs_dihedral_angle_sum(mesh, v);
    const Vec3 old = mesh.point(v), target = mesh.property(centroid, v);
    mesh.set_point(v, target);
    if (abs_dihedral_angle_sum(mesh, v) - before > max_relax_bend) mesh.set_point(v, old);
    else if (target != old) moved = true;
  }

  if (own_centroid) mesh.remove_property(centroid);
  if (own_vertex_normals) mesh.release_vertex_normals();
  if (own_face_normals) mesh.release_face_normals();
  return moved;
}

bool relax_optimize_valences(TriMesh& mesh, double degrees) {
  request_status(mesh);
  const double angle = radians(degrees), min_cos = std::cos(angle);
  auto target = [&](VH v) { return mesh.is_boundary(v) ? 4 : 6; };
  auto deviation = [&](const quad_t& q) {
    return std::abs(int(mesh.valence(q.a)) - 6) + std::abs(int(mesh.valence(q.b)) - 6) +
           std::abs(int(mesh.valence(q.c)) - target(q.c)) + std::abs(int(mesh.valence(q.d)) - target(q.d));
  };
  bool any = false;
  for (size_t i = 0; i < mesh.n_edges(); i++) {
    const EH e{int(i)};
    if (gone(mesh, e) || std::abs(mesh.dihedral_angle(e)) > angle || !mesh.is_flip_ok(e) || flagged(mesh, e) ||
        will_flip_create_foldovers(mesh, e, min_cos))
      continue;
    const quad_t q = quad_of(mesh, e);
    const int before = deviation(q);
    mesh.flip(e);
    if (deviation(q) < before) any = true;
    else mesh.flip(e);
  }
  return any;
}

// -------------------------------------------------------------------- relax

bool relax(TriMesh& mesh, double target_length, double feature_angle, double min_quality, bool converge_first,
           int iterations, bool collapse, bool split, double dist_tol, double flat_angle, double tiny_factor,
           bool verbose, double min_factor, double max_factor, int, bool project, bool keep_boundary) {
  const double L = target_length;
  // A length of 0 would split every edge of positive length in every
  // iteration, four times the faces each time.
  if (!std::isfinite(L) || !(L > 0 || mesh.n_faces() == 0))
    throw invalid_input_error(vorn::format_helper("relax: the target edge length (%g) must be a positive finite number", L));

  // 1. A clean mesh with current normals.
  request_status(mesh);
  mesh.garbage_collection();
  run_guard guard(mesh);
  mesh.update_face_normals();
  mesh.update_vertex_normals();

  // 2. The collapse tolerance.
  if (dist_tol < 0) {
    dist_tol = L / 50;
    if (verbose) post("setting dist_tol to %g\n", dist_tol);
  }
  if (verbose) post("dist_tol = %g\n", dist_tol);

  // 3. The input surface.
  const abb_tree_t<3, 2> input(triangles(mesh));
  const box_t<3>& box = input.box();
  const double D = box.empty() ? 0.0 : (box.max - box.min).magnitude();
  mesh.add_property(guard.centroid(), "centroid");

  // 4. Lengths and step flags.
  if (iterations < 1) return false;
  const double min_len = min_factor * L, max_len = max_factor * L, tiny_len = tiny_factor * D;
  const double max_sq_dist = dist_tol * dist_tol;
  bool split_done = split, collapse_done = collapse, flip_done = true, changed = false;
  double previous = 0;

  auto report = [&](const char* what, double q) {
    if (verbose)
      post("%s%g, edges %zu, vertices %zu, faces %zu\n", what, q, mesh.n_edges(), mesh.n_vertices(), mesh.n_faces());
  };
  // 5. The iterations.
  for (int it = 0; it < iterations; it++) {
    const double q = relax_mesh_quality(mesh);
    if (verbose)
      post("relax iter %d, quality %g, min %g, edges %zu, vertices %zu, faces %zu\n", it, q, min_quality,
           mesh.n_edges(), mesh.n_vertices(), mesh.n_faces());
    if (!converge_first || !(split_done || collapse_done || flip_done)) {
      if (q > min_quality) break;
      if (q == previous && q > 0) break;
      previous = q;
    }
    if (split) {
      split_done = relax_split_long_edges(mesh, max_len, feature_angle, split_pieces, keep_boundary);
      if (verbose) report("  after split: q = ", relax_mesh_quality(mesh));
    }
    if (collapse) {
      collapse_done = relax_collapse_short_edges(mesh, min_len, max_len, max_sq_dist, flat_angle, tiny_len,
                                                 feature_angle, verbose, keep_boundary);
      if (verbose) report("  after collapse: q = ", relax_mesh_quality(mesh));
    }
    flip_done = relax_flip_edges(mesh, flat_angle, feature_angle, L, false, flip_passes);
    if (verbose) report("  after flip: q = ", relax_mesh_quality(mesh));
    relax_mark_features(mesh, feature_angle);
    const bool moved = relax_tangential_relaxation(mesh, input, project);
    if (verbose) report("  after relax: q = ", relax_mesh_quality(mesh));
    changed = changed || split_done || collapse_done || flip_done || moved;
  }
  // 6. The guard removes "centroid" and releases the normals.
  return changed;
}

bool relax(TriMesh& mesh, const relax_options_t& o) {
  return relax(mesh, o.target_length, o.feature_angle, o.min_quality, o.converge_first, o.iterations, o.collapse,
               o.split, o.dist_tol, o.flat_angle, o.tiny_factor, o.verbose, o.min_factor, o.max_factor, 10, o.project,
               o.keep_boundary);
}

relax_options_t relax_repair_options(double mean_edge_length, double dist_tol) {
  relax_options_t o;
  o.target_length = mean_edge_length;
  o.dist_tol = dist_tol;
  return o;
}

relax_options_t relax_shrinkwrap_options(double target_length) {
  relax_options_t o;
  o.target_length = target_length;
  o.feature_angle = 5.0;
  o.converge_first = true;
  o.min_factor = 0.8;
  o.max_factor = 1.3333333333333333;
  return o;
}

relax_options_t relax_plates_options(double mean_edge_length, double largest_extent) {
  relax_options_t o;
  o.target_length = mean_edge_length;
  o.feature_angle = 20.0;
  o.min_quality = 1.0;
  o.split = false;
  o.dist_tol = 1e-5 * largest_extent;
  o.min_factor = 0.8;
  o.max_factor = 1.3333333333333333;
  return o;
}

}  // namespace plyvex
