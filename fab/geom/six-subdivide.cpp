/*
 * Splits each triangle of a coarse mesh into six about its centroid, walks the fine faces as a
 * single strip beside a chosen set of edges, and turns that strip into a panel set. The edge map
 * filled while subdividing lets the walk translate coarse edges into fine ones, so mesh and map
 * must come from the same subdivision. Fine edges the walk does not cross become cuts, and the
 * resulting seam pairs are carried over to the straightened mesh.
 */
#include "fab/geom/six-subdivide.h"

#include <stdexcept>

#include "fab/base/exceptions.h"

namespace plyvex {

namespace {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

// Passes of the strip walk allowed per refined face: each face is entered
// once, and stepped back into at most once per cut-off neighbour.
const size_t walk_passes_per_face = 4;

}  // namespace

vorn::Ref<vorn::TriMesh> six_subdivide(const vorn::TriMesh& mesh, six_edge_map_t& edge_map) {
  vorn::Ref<vorn::TriMesh> out = vorn::new_<vorn::TriMesh>();
  vorn::TriMesh& R = *out;
  // 1. The coarse vertices.
  std::vector<VertexHandle> vertex(mesh.n_vertices());
  // Insertion order fixes the numbering: with V vertices and E edges, the midpoint of edge e is
  // vertex V + e and the centroid of face f is V + E + f. A tetrahedron (4 vertices, 6 edges, 4
  // faces) gives 14 vertices and 24 faces.
  for (size_t i = 0; i < mesh.n_vertices(); i++) vertex[i] = R.add_vertex(mesh.point(VertexHandle(int(i))));
  // 2. The edge midpoints.
  std::vector<VertexHandle> middle(mesh.n_edges());
  for (size_t i = 0; i < mesh.n_edges(); i++) {
    HalfedgeHandle h = mesh.halfedge_handle(EdgeHandle(int(i)), 0);
    middle[i] = R.add_vertex((mesh.point(mesh.from_vertex_handle(h)) + mesh.point(mesh.to_vertex_handle(h))) * 0.5);
  }
  // 3. Per face its centroid and six faces.
  for (size_t i = 0; i < mesh.n_faces(); i++) {
    FaceHandle f{int(i)};
    auto vs = mesh.vertex_handles(f);
    VertexHandle g =
        R.add_vertex((mesh.point(vs[0]) + mesh.point(vs[1]) + mesh.point(vs[2])) * 0.3333333333333333);
    HalfedgeHandle h[3];
    h[0] = mesh.halfedge_handle(f);
    h[1] = mesh.next_halfedge_handle(h[0]);
    h[2] = mesh.next_halfedge_handle(h[1]);
    VertexHandle c[3], m[3];
    for (int k = 0; k < 3; k++) {
      c[k] = vertex[size_t(mesh.from_vertex_handle(h[k]).idx())];
      m[k] = middle[size_t(mesh.edge_handle(h[k]).idx())];
    }
    for (int k = 0; k < 3; k++) {
      EdgeHandle key = mesh.edge_handle(h[k]);
      VertexHandle next = c[(k + 1) % 3];
      // The order is c, m, g for k = 0 and g, c, m otherwise, rotations of one cycle, so the
      // winding of the coarse face is kept. The face has to be added before its edge can be looked
      // up for edge_map.
      R.add_face(k == 0 ? c[k] : g, k == 0 ? m[k] : c[k], k == 0 ? g : m[k]);
      edge_map[key].push_back(R.edge_handle(c[k], m[k]));
      R.add_face(g, m[k], next);
      edge_map[key].push_back(R.edge_handle(m[k], next));
    }
  }
  return out;
}

FaceHandle six_panel_info(vorn::Ptr<vorn::TriMesh> subdivided, const edge_set_t& edges, six_edge_map_t& edge_map,
                          std::vector<FaceHandle>& faces, edge_set_t& new_edges) {
  const vorn::TriMesh& R = *subdivided;
  // 1. The halves of the chosen edges are cut.
  for (EdgeHandle e : edges)
    for (EdgeHandle fine : edge_map[e]) new_edges.insert(fine);
  // 2. The first face with a cut side.
  FaceHandle start;
  HalfedgeHandle current;
  for (size_t i = 0; i < R.n_faces() && !start.is_valid(); i++) {
    FaceHandle f{int(i)};
    HalfedgeHandle h = R.halfedge_handle(f);
    for (int k = 0; k < 3; k++, h = R.next_halfedge_handle(h))
      if (new_edges.count(R.edge_handle(h))) {
        start = f;
        // One side before the cut, so the walk's first try meets the cut itself and its second the
        // side after it.
        current = R.prev_halfedge_handle(h);
        break;
      }
  }
  if (!start.is_valid()) throw invalid_input_error("six_panel_info: no refined face touches the tour's boundary");
  faces.push_back(start);
  // 3. The walk, keeping the cut on one side.
  edge_set_t crossed;
  FaceHandle last = start;
  const size_t bound = walk_passes_per_face * R.n_faces() + 2;
  size_t pass = 0;
  for (;; pass++) {
    if (pass >= bound) throw geometry_error("six_panel_info: the strip walk does not end");
    bool ended = false, stepped = false;
    for (int t = 0; t < 2; t++) {
      HalfedgeHandle g = R.next_halfedge_handle(current);
      HalfedgeHandle o = R.opposite_halfedge_handle(g);
      // A cut side or the mesh border is a wall: current moves onto it and the next side is tried.
      // If both tries fail away from start, the next pass begins at the side the walk came in by
      // and can step back, listing the earlier face again.
      if (new_edges.count(R.edge_handle(g)) || !R.face_handle(o).is_valid()) {
        current = g;
        continue;
      }
      FaceHandle F = R.face_handle(o);
      // The edge leading back to start is left out of crossed, so it ends up cut and the strip
      // stays open instead of closing into a ring.
      if (F == start) {
        ended = true;
        break;
      }
      crossed.insert(R.edge_handle(g));
      faces.push_back(F);
      current = o;
      last = F;
      stepped = true;
      break;
    }
    if (ended || (!stepped && last == start)) break;
  }
  // 5. Everything not crossed is cut.
  for (EdgeHandle e : R.edges())
    if (!crossed.count(e)) new_edges.insert(e);
  return start;
}

panel_set_p one_strip_panel_set(const panel_set_t& tours, panel_cost_t cost, int seed,
                                vorn::Ptr<vorn::TriMesh>* six_mesh) {
  if (tours.tours.empty()) throw invalid_input_error("one strip: the panel set has no tour");
  six_edge_map_t edge_map;
  vorn::Ref<vorn::TriMesh> six = six_subdivide(*tours.mesh, edge_map);
  if (six_mesh) *six_mesh = six;
  std::vector<FaceHandle> faces;
  edge_set_t cut;
  FaceHandle start = six_panel_info(six, (*tours.tours.begin())->boundary, edge_map, faces, cut);
  panel_p strip(new panel_t(six, start, face_set_t(faces.begin(), faces.end()), cut));
  halfedge_map_t split_map, renamed, opposite;
  panel_p split = strip->split_at_boundaries(split_map);
  panel_p straight = split->straighten(renamed, opposite);
  panel_set_p out(new panel_set_t(straight->mesh, straight, std::move(cost), seed));
  // split_map holds halfedges from before the straightening, so both ends go through renamed
  // before they join the pairs straighten put in opposite.
  for (const auto& [k, v] : split_map) opposite[renamed[k]] = renamed[v];
  out->set_opp_halfedges(opposite);
  return out;
}

}  // namespace plyvex
