// The planar clustering as it was first written: clusters found through a
// hash map, candidates held through shared pointers, the same steps in the
// same order. The tests hold the library's clustering (cluster_planes) to
// it, cluster for cluster and bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/polymesh-internal.h"
#include "fab/geom/polymesh.h"

namespace plyvex_test::reference_clustering {

using plyvex::box_t;
using plyvex::cluster_p;
using plyvex::cluster_t;
using plyvex::plane_fit_t;
using plyvex::plane_t;
using plyvex::polymesh_detail::check_failed;
using plyvex::polymesh_detail::cost_floor_fraction;
using plyvex::polymesh_detail::distance_bound;
using plyvex::polymesh_detail::fit_plane;
using plyvex::polymesh_detail::merge_chunks;
using plyvex::polymesh_detail::min_plane_ratio;
using plyvex::polymesh_detail::tolerance_length;
using vorn::TriMesh;
using vorn::Vec3;
using FH = OpenMesh::FaceHandle;
using HH = OpenMesh::HalfedgeHandle;

// A candidate merge. It is measured (plane fit and error, a pass over both
// clusters' vertices) only when it reaches the top of the queue: until then
// it ranks by a lower bound of its cost, the larger of its clusters' own
// fit residuals, so the queue pops candidates in the order of their exact
// costs while stale and hopeless ones are never measured.
struct cluster_neighbor_t {
  cluster_p cluster0, cluster1;
  plane_fit_t fit;
  plane_t plane;
  double error = 0;
  double cost = 0;
  int face_count = 0;
  bool evaluated = false;  // fit, error and cost exact

  cluster_neighbor_t(const cluster_p& a, const cluster_p& b, double floor, double lower)
      : cluster0(a), cluster1(b), cost(std::max(lower, floor)), face_count(int(a->faces.size() + b->faces.size())) {}

  // Fits the union's plane and takes its error, or, when the fit's residual
  // already exceeds the tolerance, that residual (a lower bound) instead.
  template <class Error>
  void evaluate(const Error& error_of, double floor, double tolerance) {
    evaluated = true;
    fit = cluster0->fit + cluster1->fit;
    double ratio = 0;
    plane = fit_plane(fit, &ratio);
    const double bound = distance_bound(fit, plane);
    error = bound > tolerance ? bound : std::max(error_of(*cluster0, plane), error_of(*cluster1, plane));
    cost = ratio < min_plane_ratio ? std::numeric_limits<double>::max() : std::max(error, floor);
  }
};
using neighbor_p = boost::shared_ptr<cluster_neighbor_t>;

// Max-heap order whose top is the cheapest candidate (then the smallest).
struct neighbor_less_t {
  bool operator()(const neighbor_p& x, const neighbor_p& y) const {
    return x->cost > y->cost || (x->cost == y->cost && x->face_count > y->face_count);
  }
};

// The clusters by triangle index (every live triangle of a garbage-free mesh;
// null for deleted triangles).
inline std::vector<cluster_p> cluster_by_index_reference(const TriMesh& mesh, double tolerance, bool absolute) {
  // 1.-2. The tolerance as a length and the cost floor.
  tolerance = tolerance_length(mesh, tolerance, absolute);
  const double floor = tolerance * cost_floor_fraction;
  // 3. One cluster per triangle, with its distinct vertices and its
  // half-edges across flat edges to other clusters (kept beside it, so that
  // errors and neighbours cost the size of the cluster's vertex set and
  // border rather than of its triangles).
  // Vertices are kept in chunks of nearby ones with their box: a chunk
  // whose box lies closer to a plane than the largest distance found so far
  // cannot change the error and is passed over.
  struct chunk_t {
    box_t<3> box;
    std::vector<int> vertices;
  };
  struct side_t {
    std::vector<chunk_t> chunks;
    std::vector<HH> border;
    cluster_p successor;  // the cluster it went into
    double residual = 0;  // root mean square distance from its plane
  };
  std::unordered_map<const cluster_t*, side_t> side;
  std::vector<cluster_p> of(mesh.n_faces());
  for (FH f : mesh.faces()) {
    of[f.idx()].reset(new cluster_t(mesh, f));
    chunk_t c;
    for (auto v : mesh.fv_range(f)) {
      c.vertices.push_back(v.idx());
      c.box = c.box.add(mesh.point(v));
    }
    side[of[f.idx()].get()].chunks.push_back(std::move(c));
  }
  auto error_of = [&](const cluster_t& c, const plane_t& pl) {
    const double len = pl.n.magnitude();
    const Vec3 n = pl.n / len;
    const double d = vorn::dot(n, pl.p);
    double e = 0;
    for (const chunk_t& chunk : side[&c].chunks) {
      const Vec3 half = (chunk.box.max - chunk.box.min) / 2;
      const double reach = std::abs(vorn::dot(n, chunk.box.ctr()) - d) + std::abs(n[0]) * half[0] +
                           std::abs(n[1]) * half[1] + std::abs(n[2]) * half[2];
      if (!(reach > e)) continue;
      for (int v : chunk.vertices) e = std::max(e, std::abs(vorn::dot(n, mesh.point(OpenMesh::VertexHandle(v))) - d));
    }
    return e;
  };
  // The live cluster of a triangle (entries are brought up to date lazily).
  auto cluster_of = [&](FH f) -> const cluster_p& {
    cluster_p& entry = of[f.idx()];
    if (entry->valid()) return entry;
    cluster_p live = entry;
    while (!live->valid()) live = side[live.get()].successor;
    // Every stale cluster on the way points at the live one from now on.
    for (cluster_p c = entry; c != live;) {
      cluster_p& next = side[c.get()].successor;
      c = next;
      next = live;
    }
    entry = live;
    return entry;
  };
  // 4.-5. Flat edges, and the first candidates across every edge.
  std::vector<char> flat(mesh.n_edges(), 0);
  std::priority_queue<neighbor_p, std::vector<neighbor_p>, neighbor_less_t> queue;
  for (auto e : mesh.edges()) {
    const HH h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
    const FH f0 = mesh.face_handle(h0), f1 = mesh.face_handle(h1);
    if (!f0.is_valid() || !f1.is_valid()) continue;
    neighbor_p n(new cluster_neighbor_t(of[f0.idx()], of[f1.idx()], floor, 0));
    n->evaluate(error_of, floor, tolerance);
    flat[e.idx()] = tolerance >= n->error;
    if (flat[e.idx()]) {
      side[of[f0.idx()].get()].border.push_back(h0);
      side[of[f1.idx()].get()].border.push_back(h1);
    }
    queue.push(n);
  }
  // 6. Merge the cheapest candidate while it stays within the tolerance.
  std::unordered_set<const cluster_t*> met;
  while (!queue.empty()) {
    const neighbor_p top = queue.top();
    queue.pop();
    if (!top->cluster0->valid() || !top->cluster1->valid()) continue;
    if (!top->evaluated) {
      top->evaluate(error_of, floor, tolerance);
      if (!(top->error > tolerance)) queue.push(top);
      continue;
    }
    if (top->error > tolerance) continue;
    // The union takes the larger triangle list; the smaller one's triangles
    // point at it now, the larger one's through its successor.
    cluster_t* a = top->cluster0.get();
    cluster_t* b = top->cluster1.get();
    if (a->faces.size() < b->faces.size()) std::swap(a, b);
    const std::size_t small_start = a->faces.size();
    const cluster_p merged(new cluster_t(top->fit, top->plane, top->cluster0, top->cluster1));
    for (std::size_t i = small_start; i < merged->faces.size(); i++) of[merged->faces[i].idx()] = merged;
    side_t& sa = side[a];
    side_t& sb = side[b];
    side_t& sm = side[merged.get()];
    sa.successor = merged;
    sb.successor = merged;
    sm.residual = distance_bound(top->fit, top->plane);
    merge_chunks(sm.chunks, sa.chunks, sb.chunks);
    // The border: half-edges of both whose far side lies in another cluster.
    sm.border.swap(sa.border);
    sm.border.insert(sm.border.end(), sb.border.begin(), sb.border.end());
    std::vector<HH>().swap(sb.border);
    met.clear();
    std::size_t kept = 0;
    for (HH h : sm.border) {
      const FH g = mesh.opposite_face_handle(h);
      if (!g.is_valid() || !of[g.idx()]) check_failed(__PRETTY_FUNCTION__, __LINE__, "it != clusters.end()");
      const cluster_p& other = cluster_of(g);
      if (other == merged) continue;
      sm.border[kept++] = h;
      if (!met.insert(other.get()).second) continue;
      queue.push(
          neighbor_p(new cluster_neighbor_t(merged, other, floor, std::max(sm.residual, side[other.get()].residual))));
    }
    sm.border.resize(kept);
  }
  // Every triangle's entry brought to its final cluster.
  for (FH f : mesh.faces()) cluster_of(f);
  return of;
}

}  // namespace plyvex_test::reference_clustering
