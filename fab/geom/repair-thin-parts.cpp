// Eating thin parts: needles, caps, folds and small handles removed by local
// edits under a geometric tolerance.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/relax.h"
#include "fab/geom/repair.h"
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

// Faces folded more than a right angle (radians) may be a fold.
constexpr double fold_angle = 1.5707963267948966;
// A collapse may grow the area around the removed vertex by at most 0.1 %.
constexpr double area_growth = 1.001;
// Passes over the whole mesh (numbered 0 to max_pass) and edges taken from
// the work set over all passes.
constexpr int max_pass = 20;
constexpr int max_taken = 50000;

const char* const source = "fab/geom/repair";

[[noreturn]] void check_failed(const char* function, int line, const char* condition) {
  vorn::debug::assertion_failed(function, source, unsigned(line), condition, nullptr);
}
#define THIN_CHECK(condition, text) \
  do {                              \
    if (!(condition)) check_failed(__PRETTY_FUNCTION__, __LINE__, text); \
  } while (0)

double quality(const TriMesh& m, FH f) {
  const auto v = m.vertex_handles(f);
  return triangle_quality(m.point(v[0]), m.point(v[1]), m.point(v[2]));
}

double sq_length(const TriMesh& m, HH h) { return m.segment(h).vector().sqr_magnitude(); }

// The opposite corners of an edge's two faces: A across h0, B across h1.
VH across(const TriMesh& m, HH h) { return m.to_vertex_handle(m.next_halfedge_handle(h)); }

// Area-weighted mean squared distance of p from the planes of the faces
// around v (those containing `skip` left out); negative when those faces
// have no area.
double mean_plane_distance(const TriMesh& m, VH v, const Vec3& p, VH skip) {
  double sum = 0, total = 0;
  for (FH f : m.vf_range(v)) {
    const auto c = m.vertex_handles(f);
    if (skip.is_valid() && (c[0] == skip || c[1] == skip || c[2] == skip)) continue;
    const Vec3& x = m.point(c[0]);
    const Vec3 n = m.calc_face_normal(f);
    const double a = m.area(f), d = vorn::dot(n, p - x);
    sum += a * d * d;
    total += a;
  }
  return total != 0 ? sum / total : -1;
}

// The point of the plane of f nearest to p.
Vec3 onto_plane(const TriMesh& m, FH f, const Vec3& p) {
  const Vec3 n = m.calc_face_normal(f);
  return p - vorn::dot(p - m.point(m.vertex_handles(f)[0]), n) * n;
}

// Moves v to the point of face f nearest to it when that point is within
// `reach` of v's projection onto f's plane; true when the test passed (even
// when can_vertex_move kept v where it was).
bool snap_onto(TriMesh& m, VH v, FH f, double reach, double delta) {
  const Vec3& p = m.point(v);
  const Vec3 nearest = m.triangle(f).closest_point(p);
  if (!((onto_plane(m, f, p) - nearest).magnitude() < reach)) return false;
  if (can_vertex_move(m, v, nearest, delta)) m.set_point(v, nearest);
  return true;
}

// One run of the edits over a working mesh.
class eater_t {
 public:
  eater_t(TriMesh& m, double delta, double min_quality, double reach)
      : m_(m), delta_(delta), min_quality_(min_quality), reach_(reach) {}

  int taken = 0, count = 0;
  edge_work_set_t work;

  // Fills the work set with every live candidate edge.
  void scan() {
    for (EH e : m_.edges())
      if (is_flat(m_, e, delta_, min_quality_)) work.insert(e);
  }

  void queue(const std::vector<VH>& vertices) { check_for_flat_edges(m_, vertices, delta_, min_quality_, work); }

  // The edit for one edge taken from the work set.
  void eat(EH e) {
    const int w = is_flat(m_, e, delta_, min_quality_);
    if (w == 0) return;
    const HH h0 = m_.halfedge_handle(e, 0), h1 = m_.halfedge_handle(e, 1);
    for (HH h : {h0, h1}) {
      if (!can_vertex_move(m_, h, delta_)) continue;
      if (m_.is_collapse_ok(h)) {
        const VH kept = m_.to_vertex_handle(h);
        m_.collapse(h);
        queue({kept});
      } else {
        queue(remove_uncollapsible_edge(m_, e));
      }
      count++;
      return;
    }
    if (w == 3) needle_pair(e);
    else if (w == 2) cap(e);
    else if (w == 1) fold(e);
  }

 private:
  // A collapse in the quad around e; counted when something went.
  void quad_collapse(EH e) {
    const VH x = collapse_shortest_edge_in_quad(m_, e, reach_);
    if (!x.is_valid()) return;
    queue({x});
    count++;
  }

  void needle_pair(EH e) {
    if (m_.is_flip_ok(e)) {
      m_.flip(e);
      quad_collapse(e);
    } else {
      queue(remove_unflippable_edge(m_, e));
      count++;
    }
  }

  void cap(EH e) {
    const HH h0 = m_.halfedge_handle(e, 0), h1 = m_.halfedge_handle(e, 1);
    const VH a = across(m_, h0), b = across(m_, h1);
    const Vec3 &pa = m_.point(a), &pb = m_.point(b);
    if (triangle_quality(m_.point(m_.from_vertex_handle(h0)), pa, pb) > min_quality_ &&
        triangle_quality(pa, pb, m_.point(m_.to_vertex_handle(h0))) > min_quality_) {
      if (m_.is_flip_ok(e)) {
        m_.flip(e);
        const auto ends = m_.vertex_handles(e);
        queue({ends[0], ends[1]});
      } else {
        queue(remove_unflippable_edge(m_, e));
      }
      count++;
    } else {
      quad_collapse(e);
    }
  }

  void fold(EH e) {
    const HH h0 = m_.halfedge_handle(e, 0), h1 = m_.halfedge_handle(e, 1);
    const VH a = across(m_, h0), b = across(m_, h1);
    if (snap_onto(m_, b, m_.face_handle(h0), reach_, delta_) || snap_onto(m_, a, m_.face_handle(h1), reach_, delta_)) {
      flip_fold(e, a, b);
      return;
    }
    // The two faces cross: split the nearer pair of opposite sides at their
    // closest points, so that the flipped edge joins the two new vertices.
    vorn::Vector<double, 2> wn, wp;
    const HH n0 = m_.next_halfedge_handle(h0), n1 = m_.next_halfedge_handle(h1);
    const HH p0 = m_.prev_halfedge_handle(h0), p1 = m_.prev_halfedge_handle(h1);
    const double dn = m_.segment(n0).shortest_vector_between_segments(m_.segment(n1), wn).magnitude();
    const double dp = m_.segment(p0).shortest_vector_between_segments(m_.segment(p1), wp).magnitude();
    const auto made = dn < dp ? split_intersecting_edges(m_, n0, n1, wn) : split_intersecting_edges(m_, p0, p1, wp);
    if (!m_.is_flip_ok(e)) {
      // The edit cannot be completed: the split stays (its two vertices
      // share a point, which the self-intersection removal separates) and
      // their neighbourhood is looked at again.
      post("  (2) cannot flip edge %d, not allowed.\n", e.idx());
      queue({made[0], made[1]});
      count++;
      return;
    }
    m_.flip(e);
    if (m_.is_collapse_ok(h0)) {
      const VH kept = m_.to_vertex_handle(h0);
      m_.collapse(h0);
      queue({kept});
    } else {
      queue(remove_uncollapsible_edge(m_, e));
    }
    count++;
  }

  void flip_fold(EH e, VH a, VH b) {
    if (!m_.is_flip_ok(e)) {
      queue(remove_unflippable_edge(m_, e));
      count++;
      return;
    }
    m_.flip(e);
    if (is_flat(m_, e, delta_, min_quality_) == 2) {
      quad_collapse(e);
    } else {
      queue({a, b});
      count++;
    }
  }

  TriMesh& m_;
  double delta_, min_quality_, reach_;
};

int eat(TriMesh& mesh, double epsilon, double min_quality, double reach_fraction) {
  request_status(mesh);
  const auto box = mesh.bounding_box();
  const double D = box.empty() ? 0.0 : (box.max - box.min).magnitude();
  const double delta = epsilon * D;
  eater_t eater(mesh, delta, min_quality, reach_fraction * D);
  for (int pass = 0; pass <= max_pass; pass++) {
    eater.scan();
    post("eat thin parts iteration %d (inner %d) with epsilon = %g, delta = %g, %zu initial edges, volume %g, "
         "%zu/%zu vertices/faces\n",
         pass, eater.taken, epsilon, delta, eater.work.size(), mesh.volume(), mesh.n_vertices(), mesh.n_faces());
    if (eater.work.empty()) break;
    while (!eater.work.empty()) {
      if (++eater.taken > max_taken) {
        post("exceeded maximum inner iterations (%d), giving up eating.\n", eater.taken);
        mesh.garbage_collection();
        return eater.count;
      }
      const EH e = *eater.work.begin();
      eater.work.erase(eater.work.begin());
      eater.eat(e);
    }
  }
  mesh.garbage_collection();
  return eater.count;
}

}  // namespace

int is_flat(const TriMesh& mesh, EH e, double delta, double min_quality, bool) {
  if (mesh.has_edge_status() && mesh.status(e).deleted()) return 0;
  const HH h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
  const FH f0 = mesh.face_handle(h0), f1 = mesh.face_handle(h1);
  if (!f0.is_valid() || !f1.is_valid()) return 0;
  const bool poor0 = min_quality > quality(mesh, f0), poor1 = min_quality > quality(mesh, f1);
  const double s = sq_length(mesh, h0);
  auto longer_than = [&](HH h) {
    return s > sq_length(mesh, mesh.next_halfedge_handle(h)) && s > sq_length(mesh, mesh.prev_halfedge_handle(h));
  };
  if (poor0 && poor1) return longer_than(h0) && longer_than(h1) ? 3 : 5;
  if (poor0 || poor1) return longer_than(poor0 ? h0 : h1) ? 2 : 4;
  if (!(std::abs(mesh.dihedral_angle(e)) > fold_angle)) return 0;
  const Vec3 n = mesh.calc_face_normal(f0);
  const Vec3& p = mesh.point(mesh.to_vertex_handle(h0));
  return std::abs(vorn::dot(n, mesh.point(across(mesh, h1)) - p)) < delta ? 1 : 0;
}

bool can_vertex_move(TriMesh& mesh, HH h, double delta, bool) {
  const VH s = mesh.from_vertex_handle(h), t = mesh.to_vertex_handle(h);
  const Vec3& pt = mesh.point(t);
  // 1. Planes of the faces that stay.
  if (mean_plane_distance(mesh, s, pt, t) > delta * delta) return false;
  // 2. The area must not grow.
  const FH f0 = mesh.face_handle(h), f1 = mesh.opposite_face_handle(h);
  double before = 0, after = 0;
  for (FH f : mesh.vf_range(s)) {
    before += mesh.area(f);
    if (f == f0 || f == f1) continue;
    const auto c = mesh.vertex_handles(f);
    Vec3 p[3];
    for (int i = 0; i < 3; i++) p[i] = c[i] == s ? pt : mesh.point(c[i]);
    after += 0.5 * vorn::cross(p[1] - p[0], p[2] - p[0]).magnitude();
  }
  return !(after > area_growth * before);
}

bool can_vertex_move(TriMesh& mesh, VH v, const vorn::OVec<double, 3>& target, double delta, bool) {
  return !(mean_plane_distance(mesh, v, target, VH()) > delta * delta);
}

void check_for_flat_edges(const TriMesh& mesh, const std::vector<VH>& vertices, double delta, double min_quality,
                          edge_work_set_t& work_set) {
  for (VH v : vertices) {
    if (!v.is_valid() || (mesh.has_vertex_status() && mesh.status(v).deleted())) continue;
    for (HH h : mesh.voh_range(v))
      for (EH e : {mesh.edge_handle(h), mesh.edge_handle(mesh.next_halfedge_handle(h))})
        if (is_flat(mesh, e, delta, min_quality)) work_set.insert(e);
  }
}

std::vector<VH> remove_uncollapsible_edge(TriMesh& mesh, EH eh, bool) {
  request_status(mesh);
  THIN_CHECK(!mesh.status(eh).deleted(), "!mesh.status(eh).deleted()");
  THIN_CHECK(!mesh.is_boundary(eh), "!mesh.is_boundary(eh)");
  const HH h0 = mesh.halfedge_handle(eh, 0), h1 = mesh.halfedge_handle(eh, 1);
  const VH start = mesh.from_vertex_handle(h0), target = mesh.to_vertex_handle(h0);
  const VH a = across(mesh, h0), b = across(mesh, h1);
  // 2. Two faces over the same three vertices.
  if (a == b) {
    mesh.delete_vertex(start, true);
    return {};
  }
  // 3. The third vertex of the triangle that is no face.
  const std::vector<VH> ring = mesh.vertex_one_ring(start);
  VH vx;
  for (HH h : mesh.voh_range(target)) {
    const VH x = mesh.to_vertex_handle(h);
    if (x != a && x != b && std::find(ring.begin(), ring.end(), x) != ring.end()) {
      vx = x;
      break;
    }
  }
  THIN_CHECK(vx.is_valid(), "vx.is_valid()");
  // 4. Cut the three edges open and cap both cut ends.
  std::vector<VH> cut = mesh.separate_edges({eh, mesh.edge_handle(target, vx), mesh.edge_handle(vx, start)});
  int filled = 0;
  for (VH v : cut) {
    if (filled == 2) break;
    const HH h = mesh.halfedge_handle(v);
    if (!h.is_valid() || !mesh.is_boundary(h)) continue;
    if (!mesh.fill_hole(mesh.boundary_loop(h), std::numeric_limits<double>::infinity()).empty()) filled++;
  }
  return cut;
}

std::vector<VH> remove_unflippable_edge(TriMesh& mesh, EH e, bool) {
  request_status(mesh);
  const HH h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
  const vorn::Vector<VH, 2> vhs(across(mesh, h0), across(mesh, h1));
  // 1. A pinched vertex.
  if (vhs.x == vhs.y) {
    mesh.delete_vertex(vhs.x, true);
    return {};
  }
  THIN_CHECK(vhs.x == vhs.y || mesh.edge_handle(vhs.x, vhs.y).is_valid(),
             "vhs.x == vhs.y || mesh.edge_handle(vhs.x, vhs.y).is_valid()");
  const VH t0 = mesh.to_vertex_handle(h0), t1 = mesh.to_vertex_handle(h1);
  // 3. A loose tetrahedron.
  if (mesh.valence(t0) == 3 && mesh.valence(t1) == 3) {
    THIN_CHECK(mesh.valence(vhs.x) == 3, "mesh.valence(vhs.x) == 3");
    THIN_CHECK(mesh.valence(vhs.y) == 3, "mesh.valence(vhs.y) == 3");
    mesh.delete_vertex(t0, true);
    mesh.delete_vertex(vhs.x, true);
    return {};
  }
  // 4. A valence-3 end merges into the other end. (OpenMesh must allow it:
  // else the general case below applies.)
  if (mesh.valence(t0) == 3 && mesh.is_collapse_ok(h1)) {
    mesh.collapse(h1);
    return {t1};
  }
  if (mesh.valence(t1) == 3 && mesh.is_collapse_ok(h0)) {
    mesh.collapse(h0);
    return {t0};
  }
  // 5. Cut along the edge across the quad and close both sides.
  const EH f = mesh.edge_handle(vhs.x, vhs.y);
  mesh.delete_edge(e, true);
  const std::vector<EH> new_edges = mesh.separate_edge(f);
  THIN_CHECK(new_edges.size() == 2, "new_edges.size() == 2");
  std::vector<VH> result;
  for (EH ne : new_edges) {
    THIN_CHECK(mesh.is_boundary(ne), "mesh.is_boundary(e)");
    const HH b = mesh.is_boundary(mesh.halfedge_handle(ne, 0)) ? mesh.halfedge_handle(ne, 0) : mesh.halfedge_handle(ne, 1);
    std::vector<VH> v;
    for (HH h : mesh.boundary_loop(b)) v.push_back(mesh.to_vertex_handle(h));
    THIN_CHECK(v.size() == 3, "v.size() == 3");
    const FH fh = mesh.add_face(v[0], v[1], v[2]);
    THIN_CHECK(fh.is_valid(), "fh.is_valid()");
    result.insert(result.end(), v.begin(), v.end());
  }
  THIN_CHECK(!mesh.has_boundary(), "!mesh.has_boundary()");
  return result;
}

VH collapse_shortest_edge_in_quad(TriMesh& mesh, EH e, double max_length, bool) {
  request_status(mesh);
  const HH h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
  std::vector<HH> candidates = {mesh.prev_halfedge_handle(h0), mesh.prev_halfedge_handle(h1),
                                mesh.next_halfedge_handle(h0), mesh.next_halfedge_handle(h1), h0};
  std::vector<double> lengths;
  for (HH h : candidates) lengths.push_back(sq_length(mesh, h));
  for (int attempt = 0; !candidates.empty(); attempt++) {
    const size_t i = size_t(std::min_element(lengths.begin(), lengths.end()) - lengths.begin());
    if (attempt > 0 && lengths[i] > max_length * max_length) return VH();
    if (mesh.is_collapse_ok(candidates[i])) {
      const VH kept = mesh.to_vertex_handle(candidates[i]);
      mesh.collapse(candidates[i]);
      return kept;
    }
    candidates[i] = candidates.back();
    lengths[i] = lengths.back();
    candidates.pop_back();
    lengths.pop_back();
  }
  return VH();
}

vorn::Vector<VH, 2> split_intersecting_edges(TriMesh& mesh, HH ha, HH hb, const vorn::Vector<double, 2>& params) {
  const auto s = mesh.segment(ha);
  const Vec3 p = s.x0 + params[0] * (s.x1 - s.x0);
  const EH ea = mesh.edge_handle(ha), eb = mesh.edge_handle(hb);
  const VH va = mesh.add_vertex(p);
  mesh.split(ea, va);
  const VH vb = mesh.add_vertex(p);
  mesh.split(eb, vb);
  return vorn::Vector<VH, 2>(va, vb);
}

int eat_thin_parts(TriMesh& mesh, double epsilon, double min_quality, double reach_fraction) {
  // The edits run on a copy: an edit that meets a topology it cannot cut and
  // close ends the call with the caller's mesh as it was.
  TriMesh work(mesh);
  int count = 0;
  try {
    count = eat(work, epsilon, min_quality, reach_fraction);
  } catch (const vorn::assertion_error& e) {
    throw geometry_error(std::string("eat_thin_parts: a thin part could not be cut open and closed again (") +
                         e.what() + "); the mesh is left as it was");
  }
  mesh = work;
  return count;
}

}  // namespace plyvex
