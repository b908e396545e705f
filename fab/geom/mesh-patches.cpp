// Surface patches between intersection paths, the ray depth of faces, the
// classification of patches by depth or by the orientation of the crossing
// sheets, and the sides of one path.
#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <set>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/random.h"
#include "fab/geom/errors.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "vorn/debug.h"
#include "vorn/segment.h"

namespace plyvex {

namespace {

const char* const source_path = "fab/geom/mesh-intersections";

// Two hits this close along the ray (in ray parameter) are taken to be at the
// same point: the ray passes through the edge the two faces share.
constexpr double same_hit_parameter = 1e-10;
// Radius of the jitter applied to the direction and to the barycentric
// origin when a ray has to be recast.
constexpr double recast_jitter = 0.2;

void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

vorn::Vec3 unit_or_x(const vorn::Vec3& v) {
  double l = v.magnitude();
  if (l == 0 || !std::isfinite(l)) return vorn::Vec3(1, 0, 0);
  return v / l;
}

// The corners in the order of TriMesh::vertex_handles; `points` is the
// mesh's point array (read once: each property access looks the property up).
[[gnu::always_inline]] inline triangle_t<3> face_triangle(const vorn::TriMesh& mesh, const vorn::Vec3* points,
                                                         OpenMesh::FaceHandle f) {
  const OpenMesh::HalfedgeHandle h0 = mesh.halfedge_handle(f), h1 = mesh.next_halfedge_handle(h0);
  return triangle_t<3>(points[mesh.to_vertex_handle(h0).idx()], points[mesh.to_vertex_handle(h1).idx()],
                       points[mesh.to_vertex_handle(mesh.next_halfedge_handle(h1)).idx()]);
}
triangle_t<3> face_triangle(const vorn::TriMesh& mesh, OpenMesh::FaceHandle f) {
  return face_triangle(mesh, mesh.points(), f);
}

// Whether the hits of one cast can be counted: no grazing hit, and no two
// hits at one point on faces sharing an edge that the ray crosses the same
// way (a pass through that edge, counted twice). Hits must be sorted by t.
bool countable(const vorn::TriMesh& mesh, OpenMesh::FaceHandle face,
               const std::vector<ray_intersection_result_t<3>>& hits, const face_index_map_t& face_to_index,
               const index_face_map_t& index_to_face) {
  int own = -1;
  if (face.is_valid()) {
    auto it = face_to_index.find(face);
    if (it != face_to_index.end()) own = it->second;
  }
  const std::size_t n = hits.size();
  for (std::size_t k = 0; k < n; k++) {
    if (hits[k].leaf->id == own) continue;
    if (hits[k].grazing) return false;
    const OpenMesh::FaceHandle fk = index_to_face.at(hits[k].leaf->id);
    for (std::size_t l = k + 1; l < n && std::fabs(hits[k].t - hits[l].t) <= same_hit_parameter; l++) {
      if (hits[l].leaf->id == own) continue;
      const OpenMesh::FaceHandle fl = index_to_face.at(hits[l].leaf->id);
      if (mesh.common_edge(fk, fl).is_valid() && hits[k].against_normal == hits[l].against_normal) return false;
    }
  }
  return true;
}

// ------------------------------------------------ deletion and collection
//
// Deleting half the faces of a large mesh one by one through the kernel and
// collecting the garbage afterwards costs more than everything around it
// (property look-ups by handle, allocations, generic exchanges). The same
// work is done here through the kernel's inline accessors and the property
// arrays, step for step as the kernel does it: each face in turn loses its
// halfedges' face links, the edges left without faces are unlinked and
// deleted, their ends re-pointed or deleted when isolated, and the face's
// corners get a boundary halfedge as their outgoing one when they have one
// (the first met turning clockwise from the current one). The sparse
// collection of the gluing then closes the gaps as the kernel's does, so
// the result is the same mesh, element for element and link for link.

using status_t = OpenMesh::Attributes::StatusInfo;
constexpr unsigned skipped_bits = OpenMesh::Attributes::DELETED | OpenMesh::Attributes::HIDDEN;

// Deletes the faces listed (live, ascending), with their isolated vertices,
// and collects the garbage. Statuses must have been requested.
void delete_and_collect(vorn::TriMesh& mesh, const std::vector<int>& doomed) {
  using H = OpenMesh::HalfedgeHandle;
  using V = OpenMesh::VertexHandle;
  using F = OpenMesh::FaceHandle;
  const int nv = int(mesh.n_vertices()), ne = int(mesh.n_edges()), nf = int(mesh.n_faces());
  status_t* vstatus = nv ? &mesh.status(V(0)) : nullptr;
  status_t* estatus = ne ? &mesh.status(OpenMesh::EdgeHandle(0)) : nullptr;
  status_t* hstatus = ne && mesh.has_halfedge_status() ? &mesh.status(H(0)) : nullptr;
  status_t* fstatus = nf ? &mesh.status(F(0)) : nullptr;

  // The deletions, in place.
  std::vector<int> gone_edges;
  std::vector<V> corners;
  for (int f : doomed) {
    fstatus[f].set_deleted(true);
    gone_edges.clear();
    corners.clear();
    const H start = mesh.halfedge_handle(F(f));
    H h = start;
    do {
      mesh.set_boundary(h);
      if (mesh.is_boundary(mesh.opposite_halfedge_handle(h))) gone_edges.push_back(h.idx() >> 1);
      corners.push_back(mesh.to_vertex_handle(h));
      h = mesh.next_halfedge_handle(h);
    } while (h != start && corners.size() <= std::size_t(2 * ne));
    for (int e : gone_edges) {
      const H h0(2 * e), h1(2 * e + 1);
      const V v0 = mesh.to_vertex_handle(h0), v1 = mesh.to_vertex_handle(h1);
      const H next0 = mesh.next_halfedge_handle(h0), prev0 = mesh.prev_halfedge_handle(h0);
      const H next1 = mesh.next_halfedge_handle(h1), prev1 = mesh.prev_halfedge_handle(h1);
      mesh.set_next_halfedge_handle(prev0, next1);
      mesh.set_next_halfedge_handle(prev1, next0);
      estatus[e].set_deleted(true);
      if (hstatus) {
        hstatus[h0.idx()].set_deleted(true);
        hstatus[h1.idx()].set_deleted(true);
      }
      if (mesh.halfedge_handle(v0) == h1) {
        if (next0 == h1) {
          vstatus[v0.idx()].set_deleted(true);
          mesh.set_isolated(v0);
        } else {
          mesh.set_halfedge_handle(v0, next0);
        }
      }
      if (mesh.halfedge_handle(v1) == h0) {
        if (next1 == h0) {
          vstatus[v1.idx()].set_deleted(true);
          mesh.set_isolated(v1);
        } else {
          mesh.set_halfedge_handle(v1, next1);
        }
      }
    }
    for (V v : corners) {
      const H begin = mesh.halfedge_handle(v);
      if (!begin.is_valid()) continue;
      H g = begin;
      do {
        if (mesh.is_boundary(g)) {
          mesh.set_halfedge_handle(v, g);
          break;
        }
        g = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(g));
      } while (g != begin);
    }
  }

  collect_garbage_sparsely(mesh);
}

// Deletes (with their isolated vertices) the live faces `doomed` picks,
// collects the garbage and answers how many went.
template <class Pred>
int delete_faces_where(vorn::TriMesh& mesh, Pred doomed) {
  mesh.request_vertex_status();
  mesh.request_edge_status();
  mesh.request_face_status();
  std::vector<int> listed;
  const int nf = int(mesh.n_faces());
  const status_t* fstatus = nf ? &mesh.status(OpenMesh::FaceHandle(0)) : nullptr;
  for (int f = 0; f < nf; f++)
    if (!(fstatus[f].bits() & skipped_bits) && doomed(f)) listed.push_back(f);
  delete_and_collect(mesh, listed);
  return int(listed.size());
}

}  // namespace

nonclosed_error::nonclosed_error(const std::string& what) : model_error(what) {}

void index_for_depth(const vorn::TriMesh& mesh, depth_index_t& index) {
  index.face_to_index.clear();
  index.index_to_face.clear();
  index.face_to_index.reserve(mesh.n_faces());
  index.index_to_face.reserve(mesh.n_faces());
  std::vector<triangle_t<3>> tris;
  tris.reserve(mesh.n_faces());
  const vorn::Vec3* points = mesh.points();
  int i = 0;
  for (auto f : mesh.faces()) {
    index.face_to_index[f] = i;
    index.index_to_face[i] = f;
    tris.push_back(face_triangle(mesh, points, f));
    i++;
  }
  index.tree.init(tris);
}

int face_depth(const triangle_t<3>& triangle, const vorn::TriMesh& mesh, OpenMesh::FaceHandle face,
               const abb_tree_t<3, 2>& tree, std::vector<ray_intersection_result_t<3>>& hits,
               const face_index_map_t& face_to_index, const index_face_map_t& index_to_face) {
  rng_t generator(0);
  const vorn::Vec3& p0 = triangle.p0;
  const vorn::Vec3& p1 = triangle.p1;
  const vorn::Vec3& p2 = triangle.p2;
  const double third = 1.0 / 3.0;
  vorn::Vec3 c = p0 * third + p1 * third + p2 * third;
  vorn::Vec3 n = unit_or_x(vorn::cross(p1 - p0, p2 - p0));

  // The cast must leave the tree's box wherever the origin lies: a triangle
  // of a first mesh far outside a second one is counted against all of it.
  const auto& box = tree.box();
  bool empty = false;
  for (int a = 0; a < 3; a++)
    if (!(box.max[a] >= box.min[a])) empty = true;
  const double half_diagonal = empty ? 0.0 : 0.5 * (box.max - box.min).magnitude();

  int own = -1;
  if (face.is_valid()) {
    auto it = face_to_index.find(face);
    if (it != face_to_index.end()) own = it->second;
  }

  for (int cast = 0;; cast++) {
    hits.clear();
    const double length = empty ? 0.0 : 2 * half_diagonal + (c - box.ctr()).magnitude();
    tree.ray_intersection(c, c + length * n, hits);
    std::sort(hits.begin(), hits.end());
    if (countable(mesh, face, hits, face_to_index, index_to_face)) break;
    if (cast >= max_depth_recasts)
      throw degeneracy_error("face_depth: no ray from the triangle could be counted after " +
                             std::to_string(max_depth_recasts) + " jittered recasts");
    n = unit_or_x(jitter_position(n, recast_jitter, generator));
    vorn::Vec3 w = jitter_position(vorn::Vec3(third, third, third), recast_jitter, generator);
    const double u = w[0], v = w[1];
    c = u * p0 + v * p1 + (1 - u - v) * p2;
  }

  int depth = 0;
  for (const auto& hit : hits) {
    if (hit.leaf->id == own) continue;
    depth += hit.against_normal ? -1 : 1;
  }
  return depth;
}

std::vector<int> face_depths(const vorn::TriMesh& mesh, const std::vector<OpenMesh::FaceHandle>& faces) {
  depth_index_t index;
  index_for_depth(mesh, index);
  std::vector<int> result(faces.size(), 0);
  std::vector<ray_intersection_result_t<3>> hits;
  for (std::size_t i = 0; i < faces.size(); i++)
    result[i] = face_depth(face_triangle(mesh, faces[i]), mesh, faces[i], index.tree, hits, index.face_to_index,
                           index.index_to_face);
  return result;
}

int face_depth(const vorn::TriMesh& mesh, OpenMesh::FaceHandle face) { return face_depths(mesh, {face})[0]; }

namespace {

// ------------------------------------------------------ depths by scanning
//
// Classifying needs the depth of one face per patch: a handful of rays. A
// tree over the whole mesh costs far more to build than testing every face
// against those few rays, so with few rays the faces are scanned instead.
// The scan reports exactly the hits the tree would: a face is tested when
// the ray passes its box by the tree's own slab test (the boxes above it in
// the tree hold its box, so they pass too), with the tree's segment-triangle
// test; the cast, the recasts and the count are face_depth's own.

// Up to this many rays a scan of the faces beats building a tree.
constexpr std::size_t max_scanned_rays = 64;

struct scan_hit_t {
  double t;
  bool grazing, against_normal;
  int face;
  bool operator<(const scan_hit_t& o) const { return t < o.t; }
};

// One depth query on its way: the triangle and face it is cast from, the
// current segment, its generator and its hits.
struct depth_query_t {
  triangle_t<3> triangle;
  int own = -1;  // the face of the triangle in the scanned mesh, or -1
  vorn::Vec3 c, n;
  rng_t generator{0};
  int cast = 0;
  bool done = false;
  int depth = 0;
  vorn::Vec3 p0, p1, inv_dir;
  int octant = 0;
  std::vector<scan_hit_t> hits;
  // The faces whose boxes lie near the first cast's line ahead of c (a
  // superset of those the cast can meet), when they were gathered.
  bool filtered = false;
  std::vector<int> candidates;
  vorn::Vec3 along;         // 1 / n per axis, 0 where that is not finite
  double c_scale = 1;       // at least 1 and the largest magnitude of c's coordinates
  vorn::Vec3 to_lo, to_hi;  // -margin - c and margin - c
};

// Constant of the margin by which the gathering widens the boxes, relative
// to the coordinates' size: far beyond the rounding of the slab tests, so
// no face the exact test passes is missed.
constexpr double gather_margin = 1e-8;

// Whether the box, widened by q's margin, meets the half-line from q.c
// along q.n (q.n of unit length). Rounding here is far below the margin.
bool near_half_line(const box_t<3>& box, const depth_query_t& q) {
  double t_lo = 0, t_hi = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; i++) {
    const double lo = box.min[i] + q.to_lo[i], hi = box.max[i] + q.to_hi[i];  // relative to c
    if (q.along[i] == 0) {
      // Along this axis the line moves less than the margin over any length.
      if (lo > 0 || hi < 0) return false;
      continue;
    }
    const double t1 = lo * q.along[i], t2 = hi * q.along[i];
    t_lo = std::max(t_lo, std::min(t1, t2));
    t_hi = std::min(t_hi, std::max(t1, t2));
  }
  return t_lo <= t_hi;
}

// The centroid and unit normal a depth query first casts from and along.
void start_query(depth_query_t& q) {
  const double third = 1.0 / 3.0;
  q.c = q.triangle.p0 * third + q.triangle.p1 * third + q.triangle.p2 * third;
  q.n = unit_or_x(vorn::cross(q.triangle.p1 - q.triangle.p0, q.triangle.p2 - q.triangle.p0));
  q.c_scale = 1;
  for (int i = 0; i < 3; i++) {
    const double inv = 1.0 / q.n[i];
    q.along[i] = std::isfinite(inv) ? inv : 0;
    q.c_scale = std::max(q.c_scale, std::fabs(q.c[i]));
  }
}

// The tree's slab test of one box against a prepared segment.
bool slab_passes(const box_t<3>& box, const depth_query_t& q) {
  double t_in = -std::numeric_limits<double>::infinity(), t_out = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; i++) {
    const bool towards_lower = (q.octant >> i) & 1;
    const double entry = towards_lower ? box.max[i] : box.min[i];
    const double exit = towards_lower ? box.min[i] : box.max[i];
    // fmax and fmin as the tree has them: a NaN bound imposes no limit.
    const double a = (entry - q.p0[i]) * q.inv_dir[i], b = (exit - q.p0[i]) * q.inv_dir[i];
    if (a > t_in) t_in = a;
    if (b < t_out) t_out = b;
  }
  return !(t_out < t_in || t_out < 0 || t_in > 1);
}

// countable() for scanned hits.
bool scan_countable(const vorn::TriMesh& mesh, const std::vector<scan_hit_t>& hits, int own) {
  const std::size_t n = hits.size();
  for (std::size_t k = 0; k < n; k++) {
    if (hits[k].face == own) continue;
    if (hits[k].grazing) return false;
    const OpenMesh::FaceHandle fk(hits[k].face);
    for (std::size_t l = k + 1; l < n && std::fabs(hits[k].t - hits[l].t) <= same_hit_parameter; l++) {
      if (hits[l].face == own) continue;
      if (mesh.common_edge(fk, OpenMesh::FaceHandle(hits[l].face)).is_valid() &&
          hits[k].against_normal == hits[l].against_normal)
        return false;
    }
  }
  return true;
}

// The mesh kernel's calc_face_normal(p0, p1, p2), step for step, written out
// here so that it is inlined (the kernel's own is a call per face).
inline vorn::Vec3 kernel_face_normal(const vorn::Vec3& p0, const vorn::Vec3& p1, const vorn::Vec3& p2) {
  vorn::Vec3 p1p0 = p0;
  p1p0 -= p1;
  vorn::Vec3 p1p2 = p2;
  p1p2 -= p1;
  vorn::Vec3 n = vorn::cross(p1p2, p1p0);
  const double length = n.magnitude();
  if (length == 0) return vorn::Vec3(0, 0, 0);
  n *= 1.0 / length;
  return n;
}

// The live faces of a mesh in the tree's leaf order, read straight from the
// mesh: their box (the tree's root box) and whether every corner is finite.
struct scanned_faces_t {
  const vorn::Vec3* points;
  const status_t* status;
  int count;
  box_t<3> bounds;
  bool finite = true;

  // With `normals`, also sets calc_face_normal(f) of every face (live or
  // not) there, and with `queries` (started) gathers their candidates,
  // sparing passes over the mesh.
  scanned_faces_t(const vorn::TriMesh& mesh, std::vector<vorn::Vec3>* normals, std::vector<depth_query_t>* queries)
      : points(mesh.points()),
        status(mesh.n_faces() && mesh.has_face_status() ? &mesh.status(OpenMesh::FaceHandle(0)) : nullptr),
        count(int(mesh.n_faces())) {
    // The margin of the gathering, from the largest coordinate of any point.
    bool gather = queries && !queries->empty();
    if (gather) {
      double scale = 0;
      const int np = int(mesh.n_vertices());
      for (int v = 0; v < np; v++)
        for (int a = 0; a < 3; a++) scale = std::max(scale, std::fabs(points[v][a]));
      gather = std::isfinite(scale);
      for (const auto& q : *queries)
        for (int a = 0; a < 3; a++) gather = gather && std::isfinite(q.c[a]) && std::isfinite(q.n[a]);
      for (auto& q : *queries) {
        const double m = gather_margin * std::max(scale, q.c_scale);
        for (int a = 0; a < 3; a++) {
          q.to_lo[a] = -m - q.c[a];
          q.to_hi[a] = m - q.c[a];
        }
      }
    }
    // Faces are gathered by blocks of neighbours in face order, which lie
    // near each other on the surface: a ray passing far from a block's box
    // passes far from each of its faces (a slab test never fails for a box
    // holding one that passes).
    constexpr int block_capacity = 32;
    int block_faces[block_capacity];
    box_t<3> block_boxes[block_capacity];
    box_t<3> block_box;
    int block_size = 0;
    auto flush = [&]() {
      if (block_size == 0) return;
      for (auto& q : *queries) {
        if (!near_half_line(block_box, q)) continue;
        for (int i = 0; i < block_size; i++)
          if (near_half_line(block_boxes[i], q)) q.candidates.push_back(block_faces[i]);
      }
      block_size = 0;
      block_box = box_t<3>();
    };
    double probe = 0;  // stays 0 while every corner is finite
    for (int f = 0; f < count; f++) {
      const OpenMesh::FaceHandle fh(f);
      const bool live = !(status && (status[f].bits() & skipped_bits));
      if (!live && (!normals || !mesh.halfedge_handle(fh).is_valid())) {
        if (normals) (*normals)[std::size_t(f)] = mesh.calc_face_normal(fh);
        continue;
      }
      // The corners as face_triangle reads them, used in place.
      const OpenMesh::HalfedgeHandle h0 = mesh.halfedge_handle(fh), h1 = mesh.next_halfedge_handle(h0);
      const vorn::Vec3& p0 = points[mesh.to_vertex_handle(h0).idx()];
      const vorn::Vec3& p1 = points[mesh.to_vertex_handle(h1).idx()];
      const vorn::Vec3& p2 = points[mesh.to_vertex_handle(mesh.next_halfedge_handle(h1)).idx()];
      if (normals) {
        // Most normals are up to date already; leaving those untouched
        // spares writing the memory back.
        const vorn::Vec3 n = kernel_face_normal(p0, p1, p2);
        vorn::Vec3& slot = (*normals)[std::size_t(f)];
        if (std::memcmp(&slot, &n, sizeof n) != 0) slot = n;
      }
      if (!live) continue;
      for (int a = 0; a < 3; a++) probe += (p0[a] - p0[a]) + (p1[a] - p1[a]) + (p2[a] - p2[a]);
      const box_t<3> box(vorn::cwise_min(vorn::cwise_min(p0, p1), p2), vorn::cwise_max(vorn::cwise_max(p0, p1), p2));
      bounds = bounds.add(box);
      if (gather) {
        block_faces[block_size] = f;
        block_boxes[block_size++] = box;
        block_box = block_box.add(box);
        if (block_size == block_capacity) flush();
      }
    }
    if (gather) flush();
    finite = probe == 0;
    if (gather)
      for (auto& q : *queries) q.filtered = true;
  }
};

// face_depth for each query against the scanned faces; throws as it does.
void scan_depths(const vorn::TriMesh& mesh, const scanned_faces_t& faces, std::vector<depth_query_t>& queries) {
  const double third = 1.0 / 3.0;
  const box_t<3> box = faces.bounds;
  bool empty = false;
  for (int a = 0; a < 3; a++)
    if (!(box.max[a] >= box.min[a])) empty = true;
  const double half_diagonal = empty ? 0.0 : 0.5 * (box.max - box.min).magnitude();
  std::vector<depth_query_t*> pending, scanning;
  auto test = [&](depth_query_t& q, int f, const triangle_t<3>& tri, const box_t<3>& leaf_box) {
    if (!slab_passes(leaf_box, q)) return;
    ray_intersection_result_t<3> hit;
    if (intersect_segment_triangle(q.p0, q.p1, tri, hit)) q.hits.push_back({hit.t, hit.grazing, hit.against_normal, f});
  };
  for (;;) {
    pending.clear();
    scanning.clear();
    for (auto& q : queries) {
      if (q.done) continue;
      q.hits.clear();
      const double length = empty ? 0.0 : 2 * half_diagonal + (q.c - box.ctr()).magnitude();
      q.p0 = q.c;
      q.p1 = q.c + length * q.n;
      q.octant = 0;
      for (int i = 0; i < 3; i++) {
        q.inv_dir[i] = 1.0 / (q.p1[i] - q.p0[i]);
        if (q.inv_dir[i] < 0) q.octant |= 1 << i;
      }
      pending.push_back(&q);
      if (q.cast > 0 || !q.filtered) scanning.push_back(&q);
    }
    if (pending.empty()) return;
    if (!empty) {
      for (depth_query_t* q : pending) {
        if (q->cast > 0 || !q->filtered) continue;
        for (int f : q->candidates) {
          const triangle_t<3> tri = face_triangle(mesh, faces.points, OpenMesh::FaceHandle(f));
          test(*q, f, tri, simplex_box(tri));
        }
      }
      if (!scanning.empty())
        for (int f = 0; f < faces.count; f++) {
          if (faces.status && (faces.status[f].bits() & skipped_bits)) continue;
          const triangle_t<3> tri = face_triangle(mesh, faces.points, OpenMesh::FaceHandle(f));
          const box_t<3> leaf_box = simplex_box(tri);
          for (depth_query_t* q : scanning) test(*q, f, tri, leaf_box);
        }
    }
    for (depth_query_t* q : pending) {
      std::sort(q->hits.begin(), q->hits.end());
      if (scan_countable(mesh, q->hits, q->own)) {
        q->done = true;
        q->depth = 0;
        for (const auto& hit : q->hits)
          if (hit.face != q->own) q->depth += hit.against_normal ? -1 : 1;
        continue;
      }
      if (q->cast >= max_depth_recasts)
        throw degeneracy_error("face_depth: no ray from the triangle could be counted after " +
                               std::to_string(max_depth_recasts) + " jittered recasts");
      q->cast++;
      q->n = unit_or_x(jitter_position(q->n, recast_jitter, q->generator));
      vorn::Vec3 w = jitter_position(vorn::Vec3(third, third, third), recast_jitter, q->generator);
      const double u = w[0], v = w[1];
      q->c = u * q->triangle.p0 + v * q->triangle.p1 + (1 - u - v) * q->triangle.p2;
    }
  }
}

// Signs "patch" from the patch depths: +id where the depth is the wanted one.
void sign_patches(vorn::TriMesh& mesh, OpenMesh::FPropHandleT<int> patch, const std::vector<PatchInfo>& patches,
                  int depth) {
  auto& patch_of = mesh.property(patch).data_vector();
  const int nf = int(mesh.n_faces());
  const status_t* fstatus = nf && mesh.has_face_status() ? &mesh.status(OpenMesh::FaceHandle(0)) : nullptr;
  for (int f = 0; f < nf; f++) {
    if (fstatus && (fstatus[f].bits() & skipped_bits)) continue;
    const int a = std::abs(patch_of[std::size_t(f)]);
    if (a < 1 || a > int(patches.size()))
      throw std::runtime_error("classify_patches: face " + std::to_string(f) + " carries patch " +
                               std::to_string(a) + ", which has no record");
    patch_of[std::size_t(f)] = patches[std::size_t(a - 1)].depth == depth ? a : -a;
  }
}

// Depth of the first face met of each patch with respect to `indexed`; the
// face is excluded from its own count when it belongs to the indexed mesh.
// With `normals`, sets calc_face_normal(f) of every face of `indexed` there
// on the way.
std::unordered_map<int, int> first_face_depths(const vorn::TriMesh& mesh, OpenMesh::FPropHandleT<int> patch,
                                               const vorn::TriMesh& indexed, bool same_mesh,
                                               std::vector<vorn::Vec3>* normals) {
  std::vector<int> values;
  std::vector<OpenMesh::FaceHandle> firsts;
  {
    std::unordered_set<int> seen;
    const auto& patch_of = mesh.property(patch).data_vector();
    const int nf = int(mesh.n_faces());
    const status_t* fstatus = nf && mesh.has_face_status() ? &mesh.status(OpenMesh::FaceHandle(0)) : nullptr;
    bool any = false;
    int last = 0;
    for (int f = 0; f < nf; f++) {
      if (fstatus && (fstatus[f].bits() & skipped_bits)) continue;
      const int p = patch_of[std::size_t(f)];
      if (any && p == last) continue;
      any = true;
      last = p;
      if (!seen.insert(p).second) continue;
      values.push_back(p);
      firsts.push_back(OpenMesh::FaceHandle(f));
    }
  }
  std::unordered_map<int, int> depths;
  if (firsts.size() <= max_scanned_rays) {
    std::vector<depth_query_t> queries(firsts.size());
    for (std::size_t i = 0; i < firsts.size(); i++) {
      queries[i].triangle = face_triangle(mesh, firsts[i]);
      queries[i].own = same_mesh ? firsts[i].idx() : -1;
      start_query(queries[i]);
    }
    const scanned_faces_t faces(indexed, normals, &queries);
    if (faces.finite) {
      scan_depths(indexed, faces, queries);
      for (std::size_t i = 0; i < firsts.size(); i++) depths[values[i]] = queries[i].depth;
      return depths;
    }
  } else if (normals) {
    const scanned_faces_t faces(indexed, normals, nullptr);
  }
  depth_index_t index;
  index_for_depth(indexed, index);
  std::vector<ray_intersection_result_t<3>> hits;
  for (std::size_t i = 0; i < firsts.size(); i++)
    depths[values[i]] = face_depth(face_triangle(mesh, firsts[i]), indexed, same_mesh ? firsts[i] : OpenMesh::FaceHandle(),
                                   index.tree, hits, index.face_to_index, index.index_to_face);
  return depths;
}

}  // namespace

void classify_patches(vorn::TriMesh& mesh, const vorn::TriMesh& second, std::vector<PatchInfo>& patches, int depth) {
  OpenMesh::FPropHandleT<int> patch;
  const bool there = mesh.get_property_handle(patch, "patch");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");
  auto depths = first_face_depths(mesh, patch, second, false, nullptr);
  for (auto& p : patches) {
    auto it = depths.find(p.id);
    p.depth = it == depths.end() ? INT_MAX : it->second;
  }
  sign_patches(mesh, patch, patches, depth);
}

void classify_patches(vorn::TriMesh& mesh, const std::vector<EFIntersection>&, std::vector<PatchInfo>& patches,
                      int depth) {
  OpenMesh::FPropHandleT<int> patch;
  const bool there = mesh.get_property_handle(patch, "patch");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");
  mesh.request_face_normals();
  auto depths = first_face_depths(mesh, patch, mesh, true, &mesh.property(mesh.face_normals_pph()).data_vector());
  for (auto& p : patches) {
    auto it = depths.find(p.id);
    p.depth = it == depths.end() ? 0 : it->second;
  }
  sign_patches(mesh, patch, patches, depth);
}

int delete_inside_faces(vorn::TriMesh& mesh) {
  OpenMesh::FPropHandleT<int> patch;
  const bool found = mesh.get_property_handle(patch, "patch");
  check(found, __PRETTY_FUNCTION__, __LINE__, "found");
  const auto& values = mesh.property(patch).data_vector();
  return delete_faces_where(mesh, [&](int f) { return values[std::size_t(f)] < 0; });
}

// ------------------------------------------------------------------ patches

std::vector<PatchInfo> find_patches(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections) {
  OpenMesh::FPropHandleT<int> patch;
  if (!mesh.get_property_handle(patch, "patch")) mesh.add_property(patch, "patch");
  OpenMesh::VPropHandleT<VertexType> vertex_type;
  OpenMesh::VPropHandleT<int> vertex_intersection;
  const bool there = mesh.get_property_handle(vertex_type, "vertex type") &&
                     mesh.get_property_handle(vertex_intersection, "intersection");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");

  auto& patch_of = mesh.property(patch).data_vector();
  const auto& record_of = mesh.property(vertex_intersection).data_vector();
  const int nf = int(mesh.n_faces());
  const status_t* fstatus = nf && mesh.has_face_status() ? &mesh.status(OpenMesh::FaceHandle(0)) : nullptr;
  const vorn::Vec3* points = mesh.points();

  // What lies across halfedge h: the face there (to join), -1 for none, or
  // -2 - k for a wall, the path walls[k].
  std::vector<int> walls;
  auto across_of = [&](OpenMesh::HalfedgeHandle h) {
    const OpenMesh::HalfedgeHandle o = mesh.opposite_halfedge_handle(h);
    const OpenMesh::FaceHandle g = mesh.face_handle(o);
    if (!g.is_valid()) return -1;
    const OpenMesh::VertexHandle from = mesh.to_vertex_handle(o), to = mesh.to_vertex_handle(h);
    // path_id answers -1 at once for an end that stands for no record.
    const int p = record_of[std::size_t(from.idx())] < 0 || record_of[std::size_t(to.idx())] < 0
                      ? -1
                      : path_id(mesh, intersections, from, to);
    if (p == -1) return g.idx();
    walls.push_back(p);
    return -1 - int(walls.size());
  };
  // The walk below jumps about the mesh; reading its needs in face order
  // first, into one record per face, spares it most cache misses. Faces
  // whose halfedges do not close after three (deleted ones) are read on the
  // way.
  struct face_t {
    double area;    // TriMesh::area
    int across[3];  // across_of each halfedge from the face's own; not_read when not read
    int patch;      // the label, 0 while unlabelled
  };
  constexpr int not_read = INT_MIN;
  // Every record is written below; no need to clear them first.
  const std::unique_ptr<face_t[]> faces(new face_t[std::size_t(nf)]);
  for (int f = 0; f < nf; f++) {
    face_t& r = faces[std::size_t(f)];
    r.patch = 0;
    r.across[0] = not_read;
    if (fstatus && fstatus[f].deleted()) continue;
    const OpenMesh::HalfedgeHandle h0 = mesh.halfedge_handle(OpenMesh::FaceHandle(f));
    if (!h0.is_valid()) continue;
    const OpenMesh::HalfedgeHandle h1 = mesh.next_halfedge_handle(h0), h2 = mesh.next_halfedge_handle(h1);
    if (mesh.next_halfedge_handle(h2) != h0) continue;
    r.across[0] = across_of(h0);
    r.across[1] = across_of(h1);
    r.across[2] = across_of(h2);
    // TriMesh::area, corners as vertex_handles gives them, read in place.
    const vorn::Vec3& x0 = points[mesh.to_vertex_handle(h0).idx()];
    const vorn::Vec3& x1 = points[mesh.to_vertex_handle(h1).idx()];
    const vorn::Vec3& x2 = points[mesh.to_vertex_handle(h2).idx()];
    r.area = 0.5 * vorn::cross(x1 - x0, x2 - x0).magnitude();
  }

  std::vector<PatchInfo> result;
  int next_id = 1;
  std::vector<int> work;
  auto visit = [&](int a, PatchInfo& info) {
    if (a >= 0) {
      if (faces[std::size_t(a)].patch == 0) {
        faces[std::size_t(a)].patch = next_id;
        work.push_back(a);
      }
    } else if (a <= -2) {
      info.paths.insert(walls[std::size_t(-2 - a)]);
    }
  };
  for (int seed = 0; seed < nf; seed++) {
    if (fstatus && (fstatus[seed].bits() & skipped_bits)) continue;
    if (faces[std::size_t(seed)].patch != 0) continue;
    PatchInfo info;
    info.id = next_id;
    faces[std::size_t(seed)].patch = next_id;
    work.assign(1, seed);
    while (!work.empty()) {
      const int f = work.back();
      work.pop_back();
      info.num_faces++;
      const face_t& r = faces[std::size_t(f)];
      if (r.across[0] != not_read) {
        info.area += r.area;
        for (int k = 0; k < 3; k++) visit(r.across[k], info);
        continue;
      }
      const triangle_t<3> corners = face_triangle(mesh, points, OpenMesh::FaceHandle(f));
      info.area += vorn::Triangle<vorn::Vec3>(corners.p0, corners.p1, corners.p2).area();
      const OpenMesh::HalfedgeHandle start = mesh.halfedge_handle(OpenMesh::FaceHandle(f));
      OpenMesh::HalfedgeHandle h = start;
      do {
        visit(across_of(h), info);
        h = mesh.next_halfedge_handle(h);
      } while (h != start);
    }
    result.push_back(info);
    next_id++;
  }
  for (int f = 0; f < nf; f++) patch_of[std::size_t(f)] = faces[std::size_t(f)].patch;
  return result;
}

// ------------------------------------------ classification by orientation

namespace {

using edge_pair_t = std::pair<OpenMesh::HalfedgeHandle, OpenMesh::HalfedgeHandle>;

bool halfedge_deleted(const vorn::TriMesh& mesh, OpenMesh::HalfedgeHandle h) {
  return mesh.has_halfedge_status() && mesh.status(h).deleted();
}

// The first live outgoing halfedge of v (turning from v's own halfedge)
// whose end is one of `targets`; invalid when there is none.
template <class Targets>
OpenMesh::HalfedgeHandle outgoing_towards(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v, const Targets& targets) {
  if (!v.is_valid() || v.idx() >= int(mesh.n_vertices())) return OpenMesh::HalfedgeHandle();
  const OpenMesh::HalfedgeHandle start = mesh.halfedge_handle(v);
  if (!start.is_valid()) return OpenMesh::HalfedgeHandle();
  OpenMesh::HalfedgeHandle h = start;
  // A turn never takes more steps than there are halfedges; broken
  // connectivity that would turn forever stops there.
  for (std::size_t step = 0; step <= mesh.n_halfedges(); step++) {
    if (!halfedge_deleted(mesh, h)) {
      const OpenMesh::VertexHandle to = mesh.to_vertex_handle(h);
      for (const auto& t : targets)
        if (t == to) return h;
    }
    h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
    if (h == start) break;
  }
  return OpenMesh::HalfedgeHandle();
}

// Which sides of the two sheets crossing at x lie behind the other sheet:
// a (a2) for the face of h0 (of its opposite) against the plane of h1's face,
// b (b2) for the faces of h1 against the plane of h0's face.
struct side_test_t {
  bool a = false, a2 = false, b = false, b2 = false;
};

bool side_test(const vorn::TriMesh& mesh, const vorn::Vec3& x, OpenMesh::HalfedgeHandle h0,
               OpenMesh::HalfedgeHandle h1, side_test_t& out) {
  if (!h0.is_valid() || !h1.is_valid()) return false;
  const OpenMesh::HalfedgeHandle o0 = mesh.opposite_halfedge_handle(h0), o1 = mesh.opposite_halfedge_handle(h1);
  const OpenMesh::FaceHandle f0 = mesh.face_handle(h0), g0 = mesh.face_handle(o0);
  const OpenMesh::FaceHandle f1 = mesh.face_handle(h1), g1 = mesh.face_handle(o1);
  if (!f0.is_valid() || !g0.is_valid() || !f1.is_valid() || !g1.is_valid()) return false;
  const vorn::Vec3 n0 = mesh.calc_face_normal(f0), n1 = mesh.calc_face_normal(f1);
  auto far = [&](OpenMesh::HalfedgeHandle h) { return mesh.point(mesh.to_vertex_handle(mesh.next_halfedge_handle(h))); };
  out.a = vorn::dot(far(h0) - x, n1) < 0;
  out.a2 = vorn::dot(far(o0) - x, n1) < 0;
  out.b = vorn::dot(far(h1) - x, n0) < 0;
  out.b2 = vorn::dot(far(o1) - x, n0) < 0;
  return true;
}

PatchInfo& patch_record(std::vector<PatchInfo>& patches, int value) {
  const int a = std::abs(value);
  if (a < 1 || a > int(patches.size()))
    throw std::runtime_error("patch " + std::to_string(value) + " has no record");
  return patches[a - 1];
}

}  // namespace

std::vector<std::pair<OpenMesh::HalfedgeHandle, OpenMesh::HalfedgeHandle>> get_classification_edges(
    const vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections, int index) {
  std::vector<edge_pair_t> result;
  const EFIntersection& r = intersections.at(index);
  if (r.kind == 1) return result;
  std::vector<OpenMesh::VertexHandle> own;
  if (r.kind == 0) own = {r.edge_vertex, r.face_vertex};
  else own = r.vertices;
  for (int j : r.neighbours) {
    const EFIntersection& q = intersections.at(j);
    std::vector<OpenMesh::VertexHandle> targets;
    if (q.kind == 2) targets = q.vertices;
    else if (q.kind == 0) targets = {q.edge_vertex, q.face_vertex};
    else targets = {q.edge_vertex};
    edge_pair_t pair;
    int matches = 0;
    for (auto v : own) {
      const OpenMesh::HalfedgeHandle h = outgoing_towards(mesh, v, targets);
      if (!h.is_valid()) continue;
      if (matches == 0) pair.first = h;
      else if (matches == 1) pair.second = h;
      matches++;
    }
    result.push_back(pair);
  }
  return result;
}

int assign_patch_depth_by_normals(const vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                  const std::vector<PathType>& paths, std::vector<PatchInfo>& patches) {
  OpenMesh::FPropHandleT<int> patch;
  const bool there = mesh.get_property_handle(patch, "patch");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");

  // graph[a][b]: patch b lies one level deeper than patch a.
  std::unordered_map<int, std::unordered_map<int, double>> graph;
  for (int i = 0; i < int(intersections.size()); i++) {
    const vorn::Vec3& x = intersections[i].point;
    for (const auto& [h0, h1] : get_classification_edges(mesh, intersections, i)) {
      side_test_t s;
      // A pair that misses a halfedge or a face beside the curve cannot be
      // tested; it is passed over.
      if (!side_test(mesh, x, h0, h1, s)) continue;
      const OpenMesh::VertexHandle to = mesh.to_vertex_handle(h0), from = mesh.from_vertex_handle(h0);
      const double len = (mesh.point(to) - mesh.point(from)).magnitude();
      const int p = path_id(mesh, intersections, to, from);
      if (p >= 0 && p < int(paths.size()) && paths[p].reversed) {
        s.a = !s.a, s.a2 = !s.a2, s.b = !s.b, s.b2 = !s.b2;
      }
      const int pa = mesh.property(patch, mesh.face_handle(h0));
      const int pa2 = mesh.property(patch, mesh.opposite_face_handle(h0));
      const int pb = mesh.property(patch, mesh.face_handle(h1));
      const int pb2 = mesh.property(patch, mesh.opposite_face_handle(h1));
      if (s.a) graph[pa2][pa] += len;
      else graph[pa][pa2] += len;
      if (s.b) graph[pb2][pb] += len;
      else graph[pb][pb2] += len;
      if (s.a != s.a2) {
        (s.a ? patch_record(patches, pa).inside_length : patch_record(patches, pa).outside_length) += len;
        (s.a2 ? patch_record(patches, pa2).inside_length : patch_record(patches, pa2).outside_length) += len;
      }
      if (s.b != s.b2) {
        (s.b ? patch_record(patches, pb).inside_length : patch_record(patches, pb).outside_length) += len;
        (s.b2 ? patch_record(patches, pb2).inside_length : patch_record(patches, pb2).outside_length) += len;
      }
    }
  }

  for (auto& p : patches) p.depth = 0;
  // Consistent relations settle within one pass per patch (the longest chain
  // of relations is no longer); passes beyond that mean a cycle or a patch
  // required at two depths at once.
  const std::size_t max_passes = patches.size() + 2;
  int max_depth = 0;
  for (std::size_t pass = 0;; pass++) {
    bool changed = false;
    for (const auto& [a, row] : graph)
      for (const auto& entry : row) {
        PatchInfo& pb = patch_record(patches, entry.first);
        const int want = patch_record(patches, a).depth + 1;
        if (pb.depth != want) {
          pb.depth = want;
          max_depth = std::max(max_depth, want);
          changed = true;
        }
      }
    if (!changed) break;
    if (pass + 1 >= max_passes)
      throw geometry_error("assign_patch_depth_by_normals: the orientations of the crossing sheets give " +
                           std::to_string(patches.size()) + " patches contradictory depths");
  }
  return max_depth;
}

void classify_patches_by_normals(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                 const std::vector<PathType>& paths, std::vector<PatchInfo>& patches) {
  const int max_depth = assign_patch_depth_by_normals(mesh, intersections, paths, patches);
  OpenMesh::FPropHandleT<int> patch;
  const bool there = mesh.get_property_handle(patch, "patch");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");

  // Groups: patches joined, directly or through others, by a common path.
  std::unordered_set<PatchInfo, idhash> remaining(patches.begin(), patches.end());
  std::vector<std::unordered_set<int>> groups;
  while (!remaining.empty()) {
    std::unordered_set<int> group{remaining.begin()->id};
    std::set<int> group_paths = remaining.begin()->paths;
    remaining.erase(remaining.begin());
    for (bool grew = true; grew;) {
      grew = false;
      for (auto it = remaining.begin(); it != remaining.end(); ++it) {
        bool shares = false;
        for (int p : it->paths) shares = shares || group_paths.count(p) > 0;
        if (!shares) continue;
        group.insert(it->id);
        group_paths.insert(it->paths.begin(), it->paths.end());
        remaining.erase(it);
        grew = true;
        break;
      }
    }
    groups.push_back(std::move(group));
  }

  for (const auto& group : groups) {
    int best = 0;
    double best_volume = 0;
    for (int d = 0; d <= max_depth; d++) {
      face_list_t faces;
      for (auto f : mesh.faces()) {
        const PatchInfo& p = patch_record(patches, mesh.property(patch, f));
        if (group.count(p.id) && p.depth == d) faces.push_back(f);
      }
      const double v = std::fabs(measure_volume(mesh, faces));
      if (v > best_volume) best = d;
      best_volume = std::max(best_volume, v);
    }
    for (auto f : mesh.faces()) {
      const int a = std::abs(mesh.property(patch, f));
      const PatchInfo& p = patch_record(patches, a);
      if (group.count(p.id)) mesh.property(patch, f) = p.depth == best ? a : -a;
    }
  }
}

int classify_sides(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections, int k) {
  OpenMesh::FPropHandleT<int> side;
  const std::string name = "side_" + std::to_string(k);
  if (!mesh.get_property_handle(side, name)) mesh.add_property(side, name);
  OpenMesh::VPropHandleT<VertexType> vertex_type;
  OpenMesh::VPropHandleT<int> vertex_intersection;
  const bool there = mesh.get_property_handle(vertex_type, "vertex type") &&
                     mesh.get_property_handle(vertex_intersection, "intersection");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");

  for (auto f : mesh.faces()) mesh.property(side, f) = -1;
  auto on_path = [&](int r) { return r >= 0 && r < int(intersections.size()) && intersections[r].paths.count(k) > 0; };
  int count = 0;
  std::vector<OpenMesh::FaceHandle> work;
  for (auto seed : mesh.faces()) {
    if (mesh.property(side, seed) != -1) continue;
    mesh.property(side, seed) = count;
    work.assign(1, seed);
    while (!work.empty()) {
      const OpenMesh::FaceHandle f = work.back();
      work.pop_back();
      for (auto h : mesh.fh_range(f)) {
        const OpenMesh::FaceHandle g = mesh.opposite_face_handle(h);
        if (!g.is_valid()) continue;
        const int n = mesh.property(vertex_intersection, mesh.from_vertex_handle(h));
        const int o = mesh.property(vertex_intersection, mesh.to_vertex_handle(h));
        const bool wall = on_path(n) && on_path(o) && intersections[n].neighbours.count(o) > 0;
        if (wall || mesh.property(side, g) != -1) continue;
        mesh.property(side, g) = count;
        work.push_back(g);
      }
    }
    count++;
  }
  return count;
}

std::vector<int> determine_deletable_sides(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                           int k) {
  OpenMesh::FPropHandleT<int> side;
  const bool found = mesh.get_property_handle(side, "side_" + std::to_string(k));
  check(found, __PRETTY_FUNCTION__, __LINE__, "found");

  struct taken_t {
    vorn::Vec3 x;
    OpenMesh::HalfedgeHandle h0, h1;
  };
  std::vector<taken_t> pairs;
  for (const auto& r : intersections) {
    if (r.kind != 0 || !r.paths.count(k)) continue;
    for (int j : r.neighbours) {
      const EFIntersection& q = intersections.at(j);
      const std::vector<OpenMesh::VertexHandle> targets{q.edge_vertex, q.face_vertex};
      const OpenMesh::HalfedgeHandle h0 = outgoing_towards(mesh, r.edge_vertex, targets);
      if (!h0.is_valid()) continue;
      const OpenMesh::HalfedgeHandle h1 = outgoing_towards(mesh, r.face_vertex, targets);
      if (!h1.is_valid()) continue;
      pairs.push_back({r.point, h0, h1});
    }
  }

  std::unordered_set<int> behind, in_front;
  for (const auto& p : pairs) {
    side_test_t s;
    if (!side_test(mesh, p.x, p.h0, p.h1, s)) continue;
    auto put = [&](OpenMesh::FaceHandle f, bool is_behind) {
      (is_behind ? behind : in_front).insert(mesh.property(side, f));
    };
    if (s.a != s.a2) {
      put(mesh.face_handle(p.h0), s.a);
      put(mesh.opposite_face_handle(p.h0), s.a2);
    }
    if (s.b != s.b2) {
      put(mesh.face_handle(p.h1), s.b);
      put(mesh.opposite_face_handle(p.h1), s.b2);
    }
  }
  std::vector<int> deletable;
  for (int s : behind)
    if (!in_front.count(s)) deletable.push_back(s);

  OpenMesh::FPropHandleT<bool> marked;
  if (!mesh.get_property_handle(marked, "to be deleted")) {
    mesh.add_property(marked, "to be deleted");
    for (auto f : mesh.all_faces()) mesh.property(marked, f) = false;
  }
  const std::unordered_set<int> chosen(deletable.begin(), deletable.end());
  for (auto f : mesh.all_faces())
    if (chosen.count(mesh.property(side, f))) mesh.property(marked, f) = true;
  return deletable;
}

int delete_deletable_faces(vorn::TriMesh& mesh) {
  OpenMesh::FPropHandleT<bool> marked;
  const bool found = mesh.get_property_handle(marked, "to be deleted");
  check(found, __PRETTY_FUNCTION__, __LINE__, "found");
  const auto& values = mesh.property(marked).data_vector();
  return delete_faces_where(mesh, [&](int f) { return bool(values[std::size_t(f)]); });
}

}  // namespace plyvex
