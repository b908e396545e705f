// Small in-place clean-up operations on triangle meshes: isolated vertices,
// holes, bubbles, skinny triangles, short edges, pinched vertices, twin
// triangles, boundary welding and the vertex jitter.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/random.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/nonmanifold-mesh.h"
#include "fab/geom/repair.h"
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

// Collecting a mesh with nothing deleted would keep every handle as it is;
// the scan for a deleted element is much cheaper than the collection.
void collect_garbage(TriMesh& m) {
  auto any_deleted = [&](auto range) {
    for (auto h : range)
      if (m.status(h).deleted()) return true;
    return false;
  };
  if (any_deleted(m.all_vertices()) || any_deleted(m.all_edges()) || any_deleted(m.all_faces()) ||
      any_deleted(m.all_halfedges()))
    m.garbage_collection(true, true, true);
}

// The collection after an operation: certain when the operation deleted
// something itself, otherwise needed only where earlier deleted elements may
// be left (a mesh without status, or one just collected, has none).
void finish(TriMesh& m, bool deleted_here, bool may_hold_deleted) {
  if (deleted_here) m.garbage_collection(true, true, true);
  else if (may_hold_deleted) collect_garbage(m);
}

// Whether the corner opposite halfedge h in its face is wider than
// `threshold` radians, decided exactly as a comparison of the mesh's sector
// angle: the cosine is formed the same way, and only a cosine within a hair
// of the threshold's needs the arc cosine. Outside that margin the order of
// cosines settles the order of angles, since the arc cosine falls at least
// as fast as its argument rises. Ties and roundings thus go as the angle
// comparison takes them.
class WideCorner {
 public:
  explicit WideCorner(double threshold) : threshold_(threshold) {
    // Near 0 and pi the cosine flattens out; the arc cosine decides there.
    fast_ = threshold >= 0.01 && threshold <= pi - 0.01;
    if (fast_) {
      const double c = std::cos(threshold);
      below_ = c - cosine_margin;
      above_ = c + cosine_margin;
    }
  }

  bool operator()(const TriMesh& m, HH h) const {
    if (!m.face_handle(h).is_valid()) return false;  // boundary: the edge cannot be flipped
    const HH in = m.next_halfedge_handle(h);
    if (!m.face_handle(in).is_valid()) return m.calc_sector_angle(in) > threshold_;
    const HH out = m.next_halfedge_handle(in), back = m.opposite_halfedge_handle(in);
    const Vec3 v0 = m.point(m.to_vertex_handle(out)) - m.point(m.from_vertex_handle(out));
    const Vec3 v1 = m.point(m.to_vertex_handle(back)) - m.point(m.from_vertex_handle(back));
    const double denom = vorn::norm(v0) * vorn::norm(v1);
    if (denom == 0) return 0 > threshold_;
    const double cos_a = vorn::dot(v0, v1) / denom;
    if (fast_) {
      if (cos_a < below_) return true;
      if (cos_a > above_) return false;
    }
    return std::acos(OpenMesh::sane_aarg(cos_a)) > threshold_;
  }

 private:
  // Far above the rounding of the cosine and of the arc cosine.
  static constexpr double cosine_margin = 1e-9;
  double threshold_, below_ = 0, above_ = 0;
  bool fast_ = false;
};

int isolated_vertices(TriMesh& mesh, bool may_hold_deleted) {
  may_hold_deleted = request_status(mesh) && may_hold_deleted;
  int count = 0;
  for (VH v : mesh.vertices())
    if (!mesh.halfedge_handle(v).is_valid()) {
      mesh.delete_vertex(v, false);
      count++;
    }
  finish(mesh, count > 0, may_hold_deleted);
  return count;
}

int short_edges(TriMesh& mesh, double max_length) {
  const bool may_hold_deleted = request_status(mesh);
  int count = 0;
  const size_t n = mesh.n_halfedges();
  if (n == 0) {
    finish(mesh, false, may_hold_deleted);
    return 0;
  }
  // The status arrays stay in place: collapsing adds no element.
  const OpenMesh::Attributes::StatusInfo* const hs = &mesh.status(HH(0));
  const OpenMesh::Attributes::StatusInfo* const es = &mesh.status(EH(0));
  const OpenMesh::Attributes::StatusInfo* const fs = mesh.n_faces() ? &mesh.status(FH(0)) : nullptr;
  // Squared lengths beyond this are surely longer than max_length; nearer
  // ones take the exact test. Only used where the square is a normal number.
  const double squared = max_length * max_length;
  const bool filter = std::isnormal(squared) && std::isfinite(squared);
  const double beyond = squared * (1 + 1e-9);
  // The end points of a halfedge some way ahead are fetched early.
  constexpr size_t ahead = 16;
  auto fetch = [&](size_t i) {
    const HH h{int(i)};
    const VH from = mesh.from_vertex_handle(h), to = mesh.to_vertex_handle(h);
    if (from.is_valid()) __builtin_prefetch(&mesh.point(from));
    if (to.is_valid()) __builtin_prefetch(&mesh.point(to));
  };
  for (size_t i = 0; i < n; i++) {
    if (i + ahead < n) fetch(i + ahead);
    const HH h{int(i)};
    const VH from = mesh.from_vertex_handle(h), to = mesh.to_vertex_handle(h);
    // The tests only read the mesh, so a long halfedge is passed over before
    // its status is looked at.
    if (filter && from.is_valid() && to.is_valid() && (mesh.point(to) - mesh.point(from)).sqr_magnitude() > beyond)
      continue;
    if (hs[i].deleted() || es[i >> 1].deleted()) continue;
    const FH f = mesh.face_handle(h);
    if (f.is_valid() && fs[f.idx()].deleted()) continue;
    if (from == to) continue;
    const Vec3 d = mesh.point(to) - mesh.point(from);
    if (d.magnitude() <= max_length && mesh.is_collapse_ok(h)) {
      mesh.collapse(h);
      count++;
    }
  }
  finish(mesh, count > 0, may_hold_deleted);
  return count;
}

// Whether the vertex has exactly two outgoing halfedges about it.
bool valence_two(const TriMesh& m, HH out) {
  const HH second = m.cw_rotated_halfedge_handle(out);
  return second != out && m.cw_rotated_halfedge_handle(second) == out;
}

int twin_triangles(TriMesh& mesh, bool may_hold_deleted) {
  may_hold_deleted = request_status(mesh) && may_hold_deleted;
  std::vector<FH> twins;
  const int n = int(mesh.n_vertices());
  const OpenMesh::Attributes::StatusInfo* const vs = n ? &mesh.status(VH(0)) : nullptr;
  // The test at a vertex reads the edge of its outgoing halfedge and the edge
  // of the next one round; both are fetched some vertices ahead.
  constexpr int ahead = 8;
  auto fetch_first = [&](int i) {
    const HH h = mesh.halfedge_handle(VH(i));
    if (h.is_valid()) __builtin_prefetch(&mesh.halfedge(h));
  };
  auto fetch_second = [&](int i) {
    const HH h = mesh.halfedge_handle(VH(i));
    if (!h.is_valid()) return;
    const HH c = mesh.cw_rotated_halfedge_handle(h);
    if (c.is_valid()) __builtin_prefetch(&mesh.halfedge(mesh.opposite_halfedge_handle(c)));
  };
  for (int i = 0; i < std::min(n, 2 * ahead); i++) fetch_first(i);
  for (int i = 0; i < std::min(n, ahead); i++) fetch_second(i);
  for (int i = 0; i < n; i++) {
    if (i + 2 * ahead < n) fetch_first(i + 2 * ahead);
    if (i + ahead < n) fetch_second(i + ahead);
    if (vs[i].deleted() || vs[i].hidden()) continue;
    const VH v{i};
    const HH h = mesh.halfedge_handle(v);
    if (!h.is_valid() || !mesh.face_handle(h).is_valid() || !valence_two(mesh, h)) continue;
    for (HH out : mesh.voh_range(v))
      if (mesh.face_handle(out).is_valid()) twins.push_back(mesh.face_handle(out));
  }
  int count = 0;
  for (FH f : twins)
    if (!mesh.status(f).deleted()) {
      mesh.delete_face(f, true);
      count++;
    }
  finish(mesh, count > 0, may_hold_deleted);
  return count;
}

}  // namespace

bool request_status(TriMesh& m) {
  const bool had = m.has_vertex_status() || m.has_halfedge_status() || m.has_edge_status() || m.has_face_status();
  if (!m.has_vertex_status()) m.request_vertex_status();
  if (!m.has_halfedge_status()) m.request_halfedge_status();
  if (!m.has_edge_status()) m.request_edge_status();
  if (!m.has_face_status()) m.request_face_status();
  return had;
}

int remove_isolated_vertices(TriMesh& mesh) { return isolated_vertices(mesh, true); }

void fill_holes(TriMesh& mesh, double bound) { mesh.fill_holes(bound); }

int remove_bubbles(TriMesh& mesh, double min_volume) {
  request_status(mesh);
  int count = 0;
  for (const face_list_t& component : get_connected_components(mesh)) {
    if (!(std::abs(measure_volume(mesh, component)) < min_volume)) continue;
    for (FH f : component) mesh.delete_face(f, true);
    count++;
  }
  collect_garbage(mesh);
  return count;
}

int flip_skinny_triangles(TriMesh& mesh, double degrees, int max_passes, bool) {
  const double threshold = degrees * pi / 180;
  if (max_passes < 1) return 0;
  const WideCorner wide(threshold);
  // mark[h]: whether the corner opposite h in its face is wider than the
  // threshold (2) or not (1), 0 while not known. Points never move and a flip
  // changes only the two faces of its edge, so marks hold until then.
  enum : char { unknown = 0, narrow = 1, wide_corner = 2 };
  std::vector<char> mark(mesh.n_halfedges(), unknown);
  // Corners of a triangle whose sides meet at a right or sharper angle are
  // settled by the sign of the dot product alone when the threshold is
  // clearly obtuse (the cosine is then not negative).
  if (threshold >= 1.6) {
    const int nf = int(mesh.n_faces());
    // A face's halfedges and corner points are fetched in steps some faces
    // ahead: each step needs what the one before fetched.
    constexpr int ahead = 8;
    auto fetch = [&](int i, int step) {
      const HH h0 = mesh.halfedge_handle(FH(i));
      if (!h0.is_valid()) return;
      if (step == 0) {
        __builtin_prefetch(&mesh.halfedge(h0));
        return;
      }
      const HH h1 = mesh.next_halfedge_handle(h0);
      if (!h1.is_valid()) return;
      if (step == 1) {
        __builtin_prefetch(&mesh.halfedge(h1));
        const VH a = mesh.from_vertex_handle(h0), b = mesh.to_vertex_handle(h0);
        if (a.is_valid()) __builtin_prefetch(&mesh.point(a));
        if (b.is_valid()) __builtin_prefetch(&mesh.point(b));
        return;
      }
      const VH c = mesh.to_vertex_handle(h1);
      if (c.is_valid()) __builtin_prefetch(&mesh.point(c));
      const HH h2 = mesh.next_halfedge_handle(h1);
      if (h2.is_valid()) __builtin_prefetch(&mesh.halfedge(h2));
    };
    for (int i = 0; i < nf; i++) {
      if (i + 3 * ahead < nf) fetch(i + 3 * ahead, 0);
      if (i + 2 * ahead < nf) fetch(i + 2 * ahead, 1);
      if (i + ahead < nf) fetch(i + ahead, 2);
      const FH f{i};
      const HH h0 = mesh.halfedge_handle(f);
      if (!h0.is_valid() || mesh.face_handle(h0) != f) continue;
      const HH h1 = mesh.next_halfedge_handle(h0), h2 = mesh.next_halfedge_handle(h1);
      if (mesh.next_halfedge_handle(h2) != h0 || mesh.face_handle(h1) != f || mesh.face_handle(h2) != f) continue;
      const VH a = mesh.to_vertex_handle(h2), b = mesh.to_vertex_handle(h0), c = mesh.to_vertex_handle(h1);
      if (mesh.from_vertex_handle(h0) != a || mesh.from_vertex_handle(h1) != b || mesh.from_vertex_handle(h2) != c)
        continue;
      const Vec3 &pa = mesh.point(a), &pb = mesh.point(b), &pc = mesh.point(c);
      // Opposite h0 (a to b) the corner at c, and so on round.
      const HH side[3] = {h0, h1, h2};
      const Vec3* corner[3][3] = {{&pa, &pb, &pc}, {&pb, &pc, &pa}, {&pc, &pa, &pb}};
      for (int k = 0; k < 3; k++) {
        const Vec3& at = *corner[k][2];
        if (vorn::dot(*corner[k][0] - at, *corner[k][1] - at) >= 0) mark[side[k].idx()] = narrow;
      }
    }
  }
  auto is_wide = [&](HH h) {
    char& m = mark[h.idx()];
    if (m == unknown) m = wide(mesh, h) ? wide_corner : narrow;
    return m == wide_corner;
  };
  auto renew = [&](EH e) {
    for (int side = 0; side < 2; side++) {
      HH h = mesh.halfedge_handle(e, side);
      for (int k = 0; k < 3; k++, h = mesh.next_halfedge_handle(h)) mark[h.idx()] = unknown;
    }
  };
  int total = 0, flipped = 0;
  for (int pass = 0; pass < max_passes; pass++) {
    flipped = 0;
    for (EH e : mesh.edges()) {
      const HH h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
      const bool wide0 = is_wide(h0);
      if (!wide0 && !is_wide(h1)) continue;
      if (!mesh.is_flip_ok(e)) continue;
      if (wide0) {
        mesh.flip(e);
        renew(e);
        flipped++;
      }
      // The flip may have made the other side wide; flipping again needs the
      // same check as the first flip, or OpenMesh would build a double edge.
      if (is_wide(h1) && mesh.is_flip_ok(e)) {
        mesh.flip(e);
        renew(e);
        flipped++;
      }
    }
    total += flipped;
    if (!flipped) break;
  }
  return flipped ? -total : total;
}

int collapse_short_edges(TriMesh& mesh, double max_length) { return short_edges(mesh, max_length); }

int check_degenerate_triangles(TriMesh&) { return 0; }

int split_nonmanifold_vertices(TriMesh& mesh) {
  request_status(mesh);
  std::vector<std::pair<VH, std::vector<face_list_t>>> pinched;
  for (size_t i = 0; i < mesh.n_vertices(); i++) {
    const VH v{int(i)};
    if (mesh.status(v).deleted()) continue;
    const HH h = mesh.halfedge_handle(v);
    if (h.is_valid() && mesh.face_handle(h).is_valid()) continue;
    if (mesh.valence(v) == 0) continue;
    std::vector<face_list_t> fans = get_surface_components(mesh, v);
    if (fans.size() >= 2) pinched.emplace_back(v, std::move(fans));
  }
  // A face re-added for one vertex gets a new handle; a later vertex whose
  // fan lists the face finds it here.
  std::unordered_map<FH, FH, vorn::Hasher> readded;
  auto current = [&](FH f) {
    for (auto it = readded.find(f); it != readded.end(); it = readded.find(f)) f = it->second;
    return f;
  };
  if (pinched.empty()) return 0;
  const TriMesh backup(mesh);
  for (const auto& [v, fans] : pinched) {
    for (size_t k = 1; k < fans.size(); k++) {
      const VH copy = mesh.add_vertex(mesh.point(v));
      for (FH old_face : fans[k]) {
        const FH f = current(old_face);
        const auto c = mesh.vertex_handles(f);
        std::vector<VH> corners{c[0], c[1], c[2]};
        for (VH& x : corners)
          if (x == v) {
            x = copy;
            break;
          }
        mesh.delete_face(f, false);
        const FH g = mesh.add_face(corners);
        if (!g.is_valid()) {
          mesh = backup;
          throw geometry_error(
              vorn::format_helper("split_nonmanifold_vertices: a face at vertex %d cannot be reattached", v.idx()));
        }
        readded[f] = g;
      }
    }
  }
  collect_garbage(mesh);
  return int(pinched.size());
}

vorn::Ref<TriMesh> weld_boundaries(const TriMesh& mesh, double weld_fraction, double zip_fraction, bool verbose) {
  NonManifoldMesh soup(mesh, weld_fraction, zip_fraction);
  soup.manifoldify(true, verbose);
  vorn::Ref<TriMesh> result = vorn::new_<TriMesh>();
  soup.add_to_trimesh(*result, false, 0);
  return result;
}

void jitter_positions(TriMesh& mesh, double radius) {
  // A radius of 0 or less would never accept a draw.
  if (!(radius > 0) || !std::isfinite(radius))
    throw invalid_input_error(
        vorn::format_helper("jitter_positions: the radius must be a positive finite number, not %g", radius));
  rng_t gen;  // default seed 5489: the same jitter every call
  for (size_t i = 0; i < mesh.n_vertices(); i++) {
    const VH v{int(i)};
    mesh.point(v) = jitter_position<3>(mesh.point(v), radius, gen);
  }
}

int remove_twin_triangles(TriMesh& mesh) { return twin_triangles(mesh, true); }

void clean_before_intersections(TriMesh& mesh, double degrees, int max_passes, double max_length) {
  flip_skinny_triangles(mesh, degrees, max_passes, false);
  collapse_short_edges(mesh, max_length);
  // The collapse left no deleted element behind.
  isolated_vertices(mesh, false);
  twin_triangles(mesh, false);
}

}  // namespace plyvex
