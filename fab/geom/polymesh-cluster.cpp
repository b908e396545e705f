// Planar clustering of a closed triangle mesh, and the polygon mesh built
// from the clusters: one face per cluster, half-edges along the boundaries
// between clusters, corners where three or more clusters meet.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/polymesh.h"
#include "fab/geom/polymesh-internal.h"
#include "fab/geom/union-find.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::TriMesh;
using vorn::Vec3;
using FH = OpenMesh::FaceHandle;
using HH = OpenMesh::HalfedgeHandle;

using polymesh_detail::check_failed;
using polymesh_detail::cost_floor_fraction;
using polymesh_detail::distance_bound;
using polymesh_detail::fit_plane;
using polymesh_detail::merge_chunks;
using polymesh_detail::min_plane_ratio;
using polymesh_detail::tolerance_length;

namespace {

// Rounding margin of the distance bound, relative to the second moments.
constexpr double bound_margin = 1e-12;

triangle_t<3> mesh_triangle(const TriMesh& mesh, FH f) {
  const auto v = mesh.vertex_handles(f);
  return triangle_t<3>(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2]));
}

// Working state of the clustering, by cluster number (triangles first, then
// every union in the order it is made).
struct cluster_chunk_t {
  box_t<3> box;
  std::vector<Vec3> vertices;  // positions, copied so that a search reads them in a row
};
struct cluster_side_t {
  std::vector<cluster_chunk_t> chunks;  // distinct vertices, in chunks of nearby ones with their box
  std::vector<int> border;              // triangles across flat edges in other clusters, by half-edge
};

// A measured candidate: its fit, plane and error.
struct measured_t {
  plane_fit_t fit;
  plane_t plane;
  double error = 0;
};

// A queue entry: the key inline (so the heap compares without following a
// pointer), the two clusters by number and the measured part by slot (-1
// while unmeasured).
struct queued_t {
  double cost;
  int face_count;
  int cluster0, cluster1;
  int slot;
};

// Cheapest candidate on top, then the smallest (the reference clustering of
// the tests orders its candidates the same way, so equal keys leave both
// heaps in the same order).
struct queued_less_t {
  bool operator()(const queued_t& x, const queued_t& y) const {
    return x.cost > y.cost || (x.cost == y.cost && x.face_count > y.face_count);
  }
};

// The clusters by triangle index (every live triangle of a garbage-free mesh).
// The working state is kept in arrays by cluster number; the tests hold the
// result to a plain reference clustering (the same steps, with clusters found
// through a hash map and candidates held through shared pointers).
std::vector<cluster_p> cluster_by_index(const TriMesh& mesh, double tolerance, bool absolute) {
  // 1.-2. The tolerance as a length and the cost floor.
  tolerance = tolerance_length(mesh, tolerance, absolute);
  const double floor = tolerance * cost_floor_fraction;
  // 3. One cluster per triangle.
  const std::size_t n_faces = mesh.n_faces();
  std::vector<cluster_p> clusters;
  std::vector<cluster_side_t> side;
  clusters.reserve(2 * n_faces);
  side.reserve(2 * n_faces);
  // Small per-cluster fields apart, so that the walks over borders and the
  // queue's checks touch few cache lines.
  std::vector<int> successor, met, size;  // the cluster it went into (-1 while live); last merge that met it; triangles
  std::vector<double> residual;           // root mean square distance from its plane
  for (auto* v : {&successor, &met, &size}) v->reserve(2 * n_faces);
  residual.reserve(2 * n_faces);
  auto add_cluster = [&](cluster_t* c, double res) {
    clusters.emplace_back(c);
    side.emplace_back();
    successor.push_back(-1);
    met.push_back(-1);
    size.push_back(int(c->faces.size()));
    residual.push_back(res);
    return int(clusters.size() - 1);
  };
  std::vector<int> of(n_faces, -1);
  for (FH f : mesh.faces()) {
    of[f.idx()] = add_cluster(new cluster_t(mesh, f), 0);
    cluster_chunk_t c;
    c.vertices.reserve(3);
    for (auto v : mesh.fv_range(f)) {
      c.vertices.push_back(mesh.point(v));
      c.box = c.box.add(mesh.point(v));
    }
    side.back().chunks.push_back(std::move(c));
  }
  auto error_of = [&](int c, const plane_t& pl) {
    const double len = pl.n.magnitude();
    const Vec3 n = pl.n / len;
    const double d = vorn::dot(n, pl.p);
    double e = 0;
    for (const cluster_chunk_t& chunk : side[c].chunks) {
      const Vec3 half = (chunk.box.max - chunk.box.min) / 2;
      const double reach = std::abs(vorn::dot(n, chunk.box.ctr()) - d) + std::abs(n[0]) * half[0] +
                           std::abs(n[1]) * half[1] + std::abs(n[2]) * half[2];
      if (!(reach > e)) continue;
      for (const Vec3& p : chunk.vertices) e = std::max(e, std::abs(vorn::dot(n, p) - d));
    }
    return e;
  };
  // The live cluster of a triangle (entries are brought up to date lazily;
  // every stale cluster on the way points at the live one from then on).
  auto cluster_of = [&](FH f) {
    int& entry = of[f.idx()];
    int live = entry;
    while (successor[live] >= 0) live = successor[live];
    for (int c = entry; c != live;) {
      const int next = successor[c];
      if (next != live) successor[c] = live;
      c = next;
    }
    entry = live;
    return live;
  };
  // Measured parts of queued candidates, their slots reused once popped.
  std::vector<measured_t> measured;
  std::vector<int> free_slots;
  auto take_slot = [&]() {
    if (free_slots.empty()) {
      measured.emplace_back();
      return int(measured.size() - 1);
    }
    const int s = free_slots.back();
    free_slots.pop_back();
    return s;
  };
  // Fits the union's plane and takes its error, or, when the fit's residual
  // already exceeds the tolerance, that residual (a lower bound) instead.
  auto evaluate = [&](queued_t& q) {
    q.slot = take_slot();
    measured_t& m = measured[q.slot];
    m.fit = clusters[q.cluster0]->fit + clusters[q.cluster1]->fit;
    double ratio = 0;
    m.plane = fit_plane(m.fit, &ratio);
    const double bound = distance_bound(m.fit, m.plane);
    m.error = bound > tolerance ? bound : std::max(error_of(q.cluster0, m.plane), error_of(q.cluster1, m.plane));
    q.cost = ratio < min_plane_ratio ? std::numeric_limits<double>::max() : std::max(m.error, floor);
    return m.error;
  };
  auto face_count = [&](int a, int b) { return size[a] + size[b]; };
  // 4.-5. Flat edges, and the first candidates across every edge.
  std::vector<queued_t> heap;
  heap.reserve(2 * mesh.n_edges());
  const queued_less_t less;
  for (auto e : mesh.edges()) {
    const HH h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
    const FH f0 = mesh.face_handle(h0), f1 = mesh.face_handle(h1);
    if (!f0.is_valid() || !f1.is_valid()) continue;
    const int c0 = of[f0.idx()], c1 = of[f1.idx()];
    queued_t q{0, face_count(c0, c1), c0, c1, -1};
    const double error = evaluate(q);
    if (tolerance >= error) {
      side[c0].border.push_back(f1.idx());
      side[c1].border.push_back(f0.idx());
    }
    heap.push_back(q);
    std::push_heap(heap.begin(), heap.end(), less);
  }
  // 6. Merge the cheapest candidate while it stays within the tolerance.
  int merges = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), less);
    queued_t top = heap.back();
    heap.pop_back();
    auto release = [&] {
      if (top.slot >= 0) free_slots.push_back(top.slot);
    };
    if (successor[top.cluster0] >= 0 || successor[top.cluster1] >= 0) {
      release();
      continue;
    }
    if (top.slot < 0) {
      if (!(evaluate(top) > tolerance)) {
        heap.push_back(top);
        std::push_heap(heap.begin(), heap.end(), less);
      } else {
        release();
      }
      continue;
    }
    const measured_t& m = measured[top.slot];
    if (m.error > tolerance) {
      release();
      continue;
    }
    // The union takes the larger triangle list; the smaller one's triangles
    // point at it now, the larger one's through its successor.
    int a = top.cluster0, b = top.cluster1;
    if (size[a] < size[b]) std::swap(a, b);
    const std::size_t small_start = std::size_t(size[a]);
    const int merged = add_cluster(new cluster_t(m.fit, m.plane, clusters[top.cluster0], clusters[top.cluster1]),
                                   distance_bound(m.fit, m.plane));
    const cluster_t& mc = *clusters[merged];
    for (std::size_t i = small_start; i < mc.faces.size(); i++) of[mc.faces[i].idx()] = merged;
    cluster_side_t& sa = side[a];
    cluster_side_t& sb = side[b];
    cluster_side_t& sm = side[merged];
    successor[a] = merged;
    successor[b] = merged;
    release();
    merge_chunks(sm.chunks, sa.chunks, sb.chunks);
    // The border: half-edges of both whose far side lies in another cluster.
    sm.border.swap(sa.border);
    sm.border.insert(sm.border.end(), sb.border.begin(), sb.border.end());
    std::vector<int>().swap(sb.border);
    const int stamp = merges++;
    std::size_t kept = 0;
    for (int g : sm.border) {
      if (of[g] < 0) check_failed(__PRETTY_FUNCTION__, __LINE__, "it != clusters.end()");
      const int other = cluster_of(FH(g));
      if (other == merged) continue;
      sm.border[kept++] = g;
      if (met[other] == stamp) continue;
      met[other] = stamp;
      heap.push_back(queued_t{std::max(std::max(residual[merged], residual[other]), floor), face_count(merged, other),
                              merged, other, -1});
      std::push_heap(heap.begin(), heap.end(), less);
    }
    sm.border.resize(kept);
  }
  // Every triangle's entry brought to its final cluster.
  std::vector<cluster_p> out(n_faces);
  for (FH f : mesh.faces()) out[f.idx()] = clusters[cluster_of(f)];
  return out;
}

// True when the mesh holds deleted elements (handles would have gaps).
bool has_deleted(const TriMesh& mesh) {
  return (mesh.has_face_status() && mesh.n_faces() != std::size_t(std::distance(mesh.faces().begin(), mesh.faces().end()))) ||
         (mesh.has_vertex_status() &&
          mesh.n_vertices() != std::size_t(std::distance(mesh.vertices().begin(), mesh.vertices().end())));
}

// "%d;" for every triangle that maps to the face, ascending.
std::string face_selection(const std::vector<pm_face_t*>& face_map, pm_face_t* face) {
  std::string s;
  for (std::size_t i = 0; i < face_map.size(); i++)
    if (face_map[i] == face) s += vorn::format_helper("%d;", int(i));
  return s;
}

}  // namespace

// ---- What the clustering shares with the tests' reference clustering
// (polymesh-internal.h).

plane_t polymesh_detail::fit_plane(const plane_fit_t& fit, double* ratio) {
  if (fit.area > 0 && std::isfinite(fit.area)) return fit.fit(ratio);
  if (ratio) *ratio = 0;
  return plane_t(fit.sum_x, Vec3(1, 0, 0));
}

double polymesh_detail::distance_bound(const plane_fit_t& fit, const plane_t& plane) {
  if (!(fit.area > 0)) return 0;
  const Vec3& n = plane.n;
  double nSn = 0, trace = 0;
  for (int r = 0; r < 3; r++) {
    trace += std::abs(fit.sum_xx[3 * r + r]);
    for (int c = 0; c < 3; c++) nSn += n[r] * fit.sum_xx[3 * r + c] * n[c];
  }
  const double mean = vorn::dot(n, fit.sum_x) / fit.area;
  const double spread = nSn / fit.area - mean * mean - bound_margin * trace / fit.area;
  return spread > 0 ? std::sqrt(spread) : 0;
}

double polymesh_detail::tolerance_length(const TriMesh& mesh, double tolerance, bool absolute) {
  if (absolute) return tolerance;
  const auto box = bounding_box(mesh);
  double extent = 0;
  for (int i = 0; i < 3; i++) extent = std::max(extent, box.max[i] - box.min[i]);
  return tolerance * extent;
}

cluster_t::cluster_t(const TriMesh& mesh, FH f) : fit(mesh_triangle(mesh, f)), faces{f} { plane = fit_plane(fit, nullptr); }

cluster_t::cluster_t(const plane_fit_t& fit_, const plane_t& plane_, const cluster_p& a, const cluster_p& b)
    : fit(fit_), plane(plane_) {
  cluster_t* big = a.get();
  cluster_t* small = b.get();
  if (big->faces.size() < small->faces.size()) std::swap(big, small);
  faces.swap(big->faces);
  faces.insert(faces.end(), small->faces.begin(), small->faces.end());
  small->faces.clear();
}

double cluster_t::error(const TriMesh& mesh, const plane_t& pl) const {
  double e = 0;
  for (FH f : faces)
    for (auto v : mesh.fv_range(f)) e = std::max(e, dist_point_to_plane(mesh.point(v), pl));
  return e;
}

clusters_t cluster_planes(const TriMesh& mesh, double tolerance, bool absolute) {
  const std::vector<cluster_p> of = cluster_by_index(mesh, tolerance, absolute);
  clusters_t out;
  out.reserve(of.size());
  for (std::size_t i = 0; i < of.size(); i++)
    if (of[i]) out[FH(int(i))] = of[i];
  return out;
}

polymesh_t::polymesh_t(const TriMesh& input, double tolerance, bool absolute) : polymesh_t() {
  // 2. Closed meshes only; a mesh with deleted elements is compacted first.
  for (auto e : input.edges())
    if (input.is_boundary(e)) throw model_error("polymesh_t: meshes with boundary are not supported");
  TriMesh compact;
  const TriMesh* src = &input;
  if (has_deleted(input)) {
    compact = input;
    compact.garbage_collection();
    src = &compact;
  }
  const TriMesh& mesh = *src;
  // 3. Clusters.
  const std::vector<cluster_p> of = cluster_by_index(mesh, tolerance, absolute);
  // 4. One face per cluster, with the id of its lowest triangle.
  std::vector<pm_face_t*> face_map(mesh.n_faces(), nullptr);
  std::unordered_map<pm_face_t*, double> face_error;
  std::size_t mapped = 0;
  for (std::size_t j = 0; j < mesh.n_faces(); j++) {
    if (face_map[j] || !of[j]) continue;
    pm_face_t* face = new pm_face_t;
    face->id = int(j);
    face->plane = of[j]->plane;
    faces.insert(face);
    face_error[face] = of[j]->error(mesh, of[j]->plane);
    for (FH f : of[j]->faces) face_map[f.idx()] = face, mapped++;
  }
  if (!(mapped == mesh.n_faces())) check_failed(__PRETTY_FUNCTION__, __LINE__, "face_map.size() == mesh.n_faces()");
  if (!(faces.size() != 1)) check_failed(__PRETTY_FUNCTION__, __LINE__, "faces.size() != 1");
  auto pface = [&](HH h) { return face_map[mesh.face_handle(h).idx()]; };
  // 5. Corners and chains about every vertex.
  union_find_t chains;
  std::vector<std::pair<HH, HH>> links;
  std::vector<HH> ring, transitions;
  for (auto v : mesh.vertices()) {
    const HH start = mesh.halfedge_handle(v);
    if (!start.is_valid()) continue;  // a vertex no triangle uses
    ring.clear();
    HH h = start;
    do {
      ring.push_back(h);
      h = mesh.opposite_halfedge_handle(mesh.prev_halfedge_handle(h));
    } while (h != start && ring.size() <= mesh.n_halfedges());
    transitions.clear();
    for (std::size_t i = 0; i < ring.size(); i++)
      if (pface(ring[i]) != pface(ring[(i + ring.size() - 1) % ring.size()])) transitions.push_back(ring[i]);
    for (std::size_t i = 0; i < transitions.size(); i++)
      for (std::size_t k = 0; k < i; k++)
        if (pface(transitions[i]) == pface(transitions[k])) {
          pm_face_t* f = pface(transitions[i]);
          throw model_error(vorn::format_helper(
              "failed to convert mesh to polymesh: a face shows up two separate times in the one ring of a vertex\n  "
              "vertex %d, faces %s\n  error %g",
              v.idx(), face_selection(face_map, f).c_str(), face_error[f]));
        }
    if (transitions.size() == 2) {
      chains.merge(transitions[0].idx(), mesh.opposite_halfedge_handle(transitions[1]).idx());
      chains.merge(transitions[1].idx(), mesh.opposite_halfedge_handle(transitions[0]).idx());
    } else if (transitions.size() >= 3) {
      for (std::size_t k = 0; k < transitions.size(); k++)
        links.emplace_back(mesh.opposite_halfedge_handle(transitions[k]),
                           transitions[(k + transitions.size() - 1) % transitions.size()]);
    }
  }
  // 6. One polygon half-edge pair per chain of triangle half-edges.
  std::unordered_map<long, pm_edge_t*> by_rep;
  for (std::size_t j = 0; j < mesh.n_edges(); j++) {
    const HH h0(int(2 * j)), h1(int(2 * j + 1));
    if (pface(h0) == pface(h1)) continue;
    const long r0 = chains.find(h0.idx()), r1 = chains.find(h1.idx());
    pm_edge_t*& edge0 = by_rep[r0];
    pm_edge_t*& edge1 = by_rep[r1];
    if (!(!edge0 == !edge1)) check_failed(__PRETTY_FUNCTION__, __LINE__, "!edge0 == !edge1");
    if (edge0) continue;
    edge0 = new pm_edge_t;
    edge0->id = int(2 * j);
    edge0->face = pface(h0);
    edges.insert(edge0);
    edge1 = new pm_edge_t;
    edge1->id = int(2 * j + 1);
    edge1->face = pface(h1);
    edges.insert(edge1);
    edge0->twin = edge1;
    edge1->twin = edge0;
  }
  // 7. next/prev from the corner links.
  for (const auto& [a, b] : links) {
    pm_edge_t* ea = by_rep[chains.find(a.idx())];
    pm_edge_t* eb = by_rep[chains.find(b.idx())];
    if (!ea || !eb) check_failed(__PRETTY_FUNCTION__, __LINE__, "edge->next");
    ea->next = eb;
    eb->prev = ea;
  }
  // 8. Loops.
  std::unordered_set<pm_edge_t*> visited;
  const std::vector<pm_edge_t*> snapshot(edges.begin(), edges.end());
  for (pm_edge_t* edge : snapshot) {
    if (visited.count(edge)) continue;
    visited.insert(edge);
    if (!edge->next) check_failed(__PRETTY_FUNCTION__, __LINE__, "edge->next");
    if (edge->next == edge || edge->next->next == edge)
      throw geometry_error(vorn::format_helper("polymesh_t: face %d has degree < 3\n  source faces %s\n  error %g",
                                               edge->face->id, face_selection(face_map, edge->face).c_str(),
                                               face_error[edge->face]));
    edge->face->loops.push_back(edge);
    for (pm_edge_t* e = edge;;) {
      if (!e->next) check_failed(__PRETTY_FUNCTION__, __LINE__, "e->next");
      e = e->next;
      if (e == edge) break;
      if (!visited.insert(e).second) check_failed(__PRETTY_FUNCTION__, __LINE__, "added");
    }
  }
  // 9. Dense ids.
  renumber(0, 0);
}

}  // namespace plyvex
