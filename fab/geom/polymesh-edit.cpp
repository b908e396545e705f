// Topology edits of the polygon mesh: edge collapses, joins of parallel
// neighbours, appending a second mesh, and the edge measures.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "fab/geom/polymesh.h"
#include "fab/geom/polymesh-internal.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::Vec3;

using polymesh_detail::check_failed;
using polymesh_detail::unit_or_x;

namespace {

// Runs `edit` on the mesh; when it throws, the mesh gets back its content
// from before (records replaced by copies with the same ids) and the
// exception goes on.
template <class Edit>
auto guarded(polymesh_t& mesh, Edit&& edit) {
  polymesh_t backup(mesh);
  backup.points = mesh.points;
  try {
    return edit();
  } catch (...) {
    mesh.swap(backup);
    throw;
  }
}

// The half-edges of every loop of the face, loop after loop.
void collect_loops(pm_face_t* face, std::vector<pm_edge_t*>& out) {
  for (pm_edge_t* first : face->loops) {
    pm_edge_t* e = first;
    do {
      out.push_back(e);
      e = e->next;
    } while (e != first);
  }
}

// When only two half-edges leave the start point of k (k on the joined
// face F or G, the other on a neighbour H), the point is dropped: on F the
// edges h (into the point) and k become h, on H the edges t = twin(k) and
// g = twin(h) become t. Throws when that leaves H a loop of two edges.
void dissolve_point(polymesh_t& m, pm_edge_t* k, pm_face_t* F, pm_face_t* G) {
  pm_edge_t* g = k->prev->twin;
  if (g->twin->next != k || k->twin->next != g) return;  // three or more half-edges leave the point
  pm_edge_t* h = k->prev;
  pm_edge_t* t = k->twin;
  pm_face_t* H = g->face;
  if (H == F || H == G || h == k || g == t) return;
  if (t->prev == g->next) throw polymesh_error("polymesh_t::merge_adjacent_parallel_faces: a neighbour would become a sliver");
  h->next = k->next;
  k->next->prev = h;
  t->next = g->next;
  g->next->prev = t;
  h->twin = t;
  t->twin = h;
  for (pm_edge_t*& l : H->loops)
    if (l == g) l = t;
  for (pm_edge_t* x : {k, g}) {
    m.edges.erase(x);
    m.deleted.insert(x);
  }
}

}  // namespace

// ------------------------------------------------------------- collapses

void polymesh_t::collapse_halfedge(pm_edge_t* e) {
  // 1.-3. Unlink e and keep its face's loop list pointing at live records.
  edges.erase(e);
  deleted.insert(e);
  e->prev->next = e->next;
  e->next->prev = e->prev;
  pm_face_t* face = e->face;
  const auto it = std::find(face->loops.begin(), face->loops.end(), e);
  if (it != face->loops.end()) *it = e->next;
  // 4. A loop of two half-edges is a sliver: it goes, its neighbours meet.
  for (pm_edge_t* a : face->loops) {
    pm_edge_t* b = a->next;
    if (a == b) check_failed(__PRETTY_FUNCTION__, __LINE__, "edge0 != edge1");
    if (b->next != a) continue;
    if (face->loops.size() > 1) throw polymesh_error("polymesh_t: Trying to collapse a face with holes");
    faces.erase(face);
    edges.erase(a);
    edges.erase(b);
    deleted.insert(face);
    deleted.insert(a);
    deleted.insert(b);
    a->twin->twin = b->twin;
    b->twin->twin = a->twin;
    return;
  }
}

void polymesh_t::collapse_edge(pm_edge_t* e) {
  const Vec3 mid = (points[e->point] + points[e->next->point]) / 2;
  points[e->point] = mid;
  points[e->next->point] = mid;
  collapse_halfedge(e);
  collapse_halfedge(e->twin);
}

int polymesh_t::collapse_short_edges(double length) {
  return guarded(*this, [&] {
    compute_points();
    // Every collapsing pass removes an edge pair, so passes are bounded by
    // the edge count; the bound only guards against broken links.
    const std::size_t max_passes = edges.size() / 2 + 2;
    int count = 0;
    for (std::size_t pass = 0;; pass++) {
      if (pass >= max_passes)
        throw polymesh_error(vorn::format_helper("polymesh_t::collapse_short_edges: still collapsing after %d passes",
                                                 int(pass)));
      const std::vector<pm_edge_t*> snapshot(edges.begin(), edges.end());
      int collapsed = 0;
      for (pm_edge_t* e : snapshot) {
        if (deleted.count(e)) continue;
        const Vec3 d = points[e->next->point] - points[e->point];
        if (d.sqr_magnitude() <= length * length) {
          collapse_edge(e);
          collapsed++;
        }
      }
      count += collapsed;
      if (!collapsed) break;
    }
    garbage_collect();
    return count;
  });
}

void polymesh_t::garbage_collect() {
  for (pm_any_t* r : deleted) delete r;
  deleted.clear();
  points.clear();
}

// ----------------------------------------------------------------- joins

int polymesh_t::merge_adjacent_parallel_faces(double tolerance) {
  return guarded(*this, [&] {
    points.clear();
    int joins = 0;
    const std::vector<pm_edge_t*> snapshot(edges.begin(), edges.end());
    std::vector<pm_edge_t*> ring;
    for (pm_edge_t* r : snapshot) {
      pm_edge_t* s = r->twin;
      if (deleted.count(r) || s < r) continue;
      pm_face_t* F = r->face;
      pm_face_t* G = s->face;
      const Vec3 d = unit_or_x(F->plane.n) - unit_or_x(G->plane.n);
      if (!(d.sqr_magnitude() < tolerance * tolerance)) continue;
      // The half-edges of both faces, F's first, without the pair.
      ring.clear();
      collect_loops(F, ring);
      if (G != F) collect_loops(G, ring);
      ring.erase(std::remove_if(ring.begin(), ring.end(), [&](pm_edge_t* x) { return x == r || x == s; }), ring.end());
      // Splice the loops across the removed pair.
      r->prev->next = s->next;
      s->next->prev = r->prev;
      s->prev->next = r->next;
      r->next->prev = s->prev;
      edges.erase(r);
      edges.erase(s);
      deleted.insert(r);
      deleted.insert(s);
      // Ends of the removed edge left between two faces only become
      // straight-through: their two edges join (a corner needs three planes).
      dissolve_point(*this, s->next, F, G);
      dissolve_point(*this, r->next, F, G);
      // Relist F's loops from its surviving half-edges.
      ring.erase(std::remove_if(ring.begin(), ring.end(), [&](pm_edge_t* x) { return !edges.count(x); }), ring.end());
      std::unordered_set<pm_edge_t*> seen;
      F->loops.clear();
      for (pm_edge_t* x : ring) {
        x->face = F;
        if (seen.count(x)) continue;
        int size = 0;
        pm_edge_t* e = x;
        do {
          seen.insert(e);
          e = e->next;
          if (++size > int(ring.size())) throw polymesh_error("polymesh_t::merge_adjacent_parallel_faces: broken loop");
        } while (e != x);
        if (size < 3)
          throw polymesh_error(vorn::format_helper(
              "polymesh_t::merge_adjacent_parallel_faces: joining faces %d and %d leaves a loop of %d edges", F->id,
              G->id, size));
        F->loops.push_back(x);
      }
      if (G != F) {
        F->plane.n += G->plane.n;
        faces.erase(G);
        deleted.insert(G);
      }
      joins++;
    }
    for (pm_face_t* f : faces) f->plane.n = unit_or_x(f->plane.n);
    garbage_collect();
    return joins;
  });
}

void polymesh_t::merge(const polymesh_t& mesh) {
  if (!(!mesh.deleted.size())) check_failed(__PRETTY_FUNCTION__, __LINE__, "!mesh.deleted.size()");
  for (pm_face_t* face : mesh.faces)
    if (!(!faces.count(face))) check_failed(__PRETTY_FUNCTION__, __LINE__, "!faces.count(face)");
  for (pm_edge_t* edge : mesh.edges)
    if (!(!edges.count(edge))) check_failed(__PRETTY_FUNCTION__, __LINE__, "!edges.count(edge)");
  polymesh_t copy(mesh);
  copy.renumber(int(faces.size()), int(edges.size()));
  points.clear();
  faces.insert(copy.faces.begin(), copy.faces.end());
  edges.insert(copy.edges.begin(), copy.edges.end());
  copy.faces.clear();
  copy.edges.clear();
}

// --------------------------------------------------------------- measures

double polymesh_t::min_edge_length() const {
  const points_t& pts = compute_points();
  double best = std::numeric_limits<double>::infinity();
  for (pm_edge_t* e : edges)
    if (e->id < e->twin->id) best = std::min(best, (pts.at(e->twin->point) - pts.at(e->point)).sqr_magnitude());
  return std::sqrt(best);
}

Vec3 polymesh_t::delta(pm_edge_t* e) const {
  const points_t& pts = compute_points();
  return pts.at(e->twin->point) - pts.at(e->point);
}

}  // namespace plyvex
