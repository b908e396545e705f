// A panel: one tour of the folded-panels technique. A set of mesh triangles
// joined across fold edges that form a tree, laid flat by a rigid unfolding,
// with its closed flat outline (the border walk) and the measures the panel
// cost rates it by.
//
// Conventions: a face's vertex list is vorn::TriMesh::vertex_handles; with h
// the face's own halfedge its edges are e0 = edge(next h), e1 =
// edge(next next h), e2 = edge(h), and e_i joins vertex i to vertex i+1.
// Flat triangles list their positions in the face's vertex order and run
// counter-clockwise; the border runs with the panel on its left.
#pragma once

#include <array>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/errors.h"
#include "fab/geom/segment.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;
using trimesh_cp = vorn::Ptr<const vorn::TriMesh>;

class panel_t;
using panel_p = boost::shared_ptr<panel_t>;
class mirror_map_t;

// Halfedge maps: seam pairings and renamings between meshes.
using halfedge_map_t = std::unordered_map<OpenMesh::HalfedgeHandle, OpenMesh::HalfedgeHandle>;
using vertex_map_t = std::unordered_map<OpenMesh::VertexHandle, OpenMesh::VertexHandle>;

// One vertex placed in the plane.
struct flat_point_t {
  OpenMesh::VertexHandle vertex;
  Vec2 pos;
};

// One directed side of a flat triangle.
struct flat_halfedge_t {
  OpenMesh::HalfedgeHandle edge;
  flat_point_t from, to;
  // The mesh's other halfedge of the edge (index xor 1), ends exchanged,
  // positions kept.
  flat_halfedge_t reverse(const vorn::TriMesh& mesh) const;
};

// One mesh triangle placed in the plane; equal and hashed by face only, so a
// set holds one entry per face and its positions can change in place.
struct flat_tri_t {
  OpenMesh::FaceHandle face;
  mutable Vec2 points[3];  // in the face's vertex order

  // Side i (0 <= i < 3, internal check "0<=i && i<3") from vertex i to i+1.
  flat_halfedge_t edge(const vorn::TriMesh& mesh, int i) const;
  // v with its stored position; std::runtime_error "flat_tri_t::point: vertex
  // does not belong to triangle" when v is not a corner of the face.
  flat_point_t point(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v) const;
  bool operator==(const flat_tri_t& o) const { return face == o.face; }
};

struct flat_tri_hash {
  size_t operator()(const flat_tri_t& t) const { return std::hash<int>()(t.face.idx()); }
};

using flat_tri_set_t = std::unordered_set<flat_tri_t, flat_tri_hash>;
using face_set_t = std::unordered_set<OpenMesh::FaceHandle>;
using edge_set_t = std::unordered_set<OpenMesh::EdgeHandle>;

// The face's three halfedges in edge order: next(h), next(next(h)), h, so
// halfedge i starts at vertex i of the face's vertex list.
std::array<OpenMesh::HalfedgeHandle, 3> face_sides(const vorn::TriMesh& mesh, OpenMesh::FaceHandle f);

// Copies vertex v of `in` into `out` at the same point; to_new[v] := the new
// vertex (replacing an earlier entry), to_old[new] := v. Returns the new vertex.
OpenMesh::VertexHandle add_vertex_mapped(vorn::TriMesh& out, const vorn::TriMesh& in, OpenMesh::VertexHandle v,
                                         vertex_map_t& to_new, vertex_map_t& to_old);

class panel_t {
 public:
  // One triangle: boundary its three edges; unfolded.
  panel_t(trimesh_cp mesh, OpenMesh::FaceHandle f);
  // The faces (root = the first; an empty list throws std::out_of_range);
  // every side towards a face outside the list is boundary. Throws
  // std::runtime_error "panel_t: triangle set does not form a tree" unless
  // there are T + 2 boundary edges. Unfolded.
  panel_t(trimesh_cp mesh, const std::vector<OpenMesh::FaceHandle>& faces);
  // Given faces and boundary, no tree check; unfolded.
  panel_t(trimesh_cp mesh, OpenMesh::FaceHandle root, const face_set_t& faces, const edge_set_t& boundary);
  // Given flat triangles (positions kept) and boundary; only the border walk.
  panel_t(trimesh_cp mesh, OpenMesh::FaceHandle root, flat_tri_set_t tris, const edge_set_t& boundary);
  // The merge of two panels across a shared edge: id the smaller, root
  // tour1's; other shared edges stay boundary (slits). Internal checks
  // "tour1->boundary.count(edge)", "tour2->boundary.count(edge)" and
  // "const_cast_(tris).insert(tri).second" (the panels share a face).
  panel_t(trimesh_cp mesh, OpenMesh::EdgeHandle edge, const panel_p& tour1, const panel_p& tour2);
  // Empty panel for a caller to fill (no mesh, root face 0).
  explicit panel_t(int id);

  // Rigid unfolding of the tree from the root (explicit stack).
  void flatten();
  // Border walk: fills border and box; internal check
  // "border.size() == tris.size() + 2".
  void init();

  // The flat triangle of a face of the panel (internal check "it != tris.end()").
  const flat_tri_t& flat_tri(OpenMesh::FaceHandle f) const;
  // The fold e seen from the face of halfedge 2e (internal check
  // "!boundary.count(edge)"); std::runtime_error
  // "panel_t::internal_edge: impossible" when e is not a side of that face.
  flat_halfedge_t internal_edge(OpenMesh::EdgeHandle e) const;
  segment_t<2> internal_segment(OpenMesh::EdgeHandle e) const;
  // The border as directed sides, panel on their left.
  std::vector<flat_halfedge_t> border_edges() const;
  // Flat positions of the border points, in order.
  std::vector<Vec2> border_polygon() const;

  // Measures (read from border, boundary and tris only).
  bool touches_self() const;       // a slit, or a vertex met twice on the border
  bool has_darts() const;          // a slit whose two sides are consecutive
  bool is_intersect_self() const;  // the flat outline crosses itself
  double area() const;             // sum of flat triangle areas
  double length() const;           // perimeter of the flat outline
  double compactness() const;      // 4 pi area / length^2
  double convexity() const;        // mean corner angle times n / (n - 2): pi when convex

  // A copy on map.mirrored covering copy 1 (reflected) or copy 0 of the
  // triangles, numbered id; flat positions carried over (x negated when
  // reflected), only the border walk is run.
  panel_p mirror(int id, const mirror_map_t& map, bool reflected) const;

  // One-strip steps. split_at_boundaries cuts a copy of the mesh open along
  // the boundary (the panel must cover every face of its mesh) and records
  // each cut edge's two sides in opp_halfedges. straighten lays a split strip
  // out as a straight ribbon with darts, filling halfedge_map (old border
  // halfedge -> new) and opp_halfedges (dart seams).
  panel_p split_at_boundaries(halfedge_map_t& opp_halfedges) const;
  panel_p straighten(halfedge_map_t& halfedge_map, halfedge_map_t& opp_halfedges) const;

  trimesh_cp mesh;
  int id = 0;
  OpenMesh::FaceHandle root;
  flat_tri_set_t tris{10};
  edge_set_t boundary;
  std::vector<flat_point_t> border;
  std::vector<error_p> errors;
  box_t<2> box;
};

// Text dump: a summary line, then one line per triangle, boundary edge and
// border point.
std::ostream& operator<<(std::ostream& out, const panel_t& panel);

}  // namespace plyvex
