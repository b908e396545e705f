// The panel set: the faces of one mesh divided into tours (panels), merged
// greedily across shared edges under a caller's cost, one random pick among
// the cheapest candidates per step; then the neighbourhood queries the
// panel joinery asks (tour across an edge, border and seam tests, angles
// across an edge, a colour per tour).
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/id-hash.h"
#include "fab/geom/panel.h"

namespace plyvex {

class panel_set_t;
using panel_set_p = boost::shared_ptr<panel_set_t>;
using panel_cost_t = boost::function<double(panel_p)>;

// One candidate merge; edge -1 means not evaluated yet.
struct merge_info_t {
  OpenMesh::EdgeHandle edge;
  panel_p panel;
  double cost = 0;
  // Costs equal within one part in a million tie, broken by edge index.
  bool operator<(const merge_info_t& o) const;
};

// One merge carried out.
struct merge_action_t {
  panel_p merged, tour_a, tour_b;
  double cost = 0;
};

class panel_set_t {
 public:
  // One tour per face (or per coplanar connected group, grown without
  // crossing avoid_edges). A non-empty cost is required (internal check
  // "panel_cost"); a group that is not a tree throws the panel's error.
  panel_set_t(trimesh_cp mesh, panel_cost_t panel_cost, int seed, bool collect_coplanar_tris,
              const std::vector<int>& avoid_edges);
  // Exactly the given tour.
  panel_set_t(trimesh_cp mesh, panel_p panel, panel_cost_t panel_cost, int seed);
  // The given tours, in list order.
  panel_set_t(trimesh_cp mesh, const std::vector<panel_p>& panels, panel_cost_t panel_cost, int seed);

  // At most one merge: false when fewer than two tours or no finite candidate.
  // The K cheapest finite candidates are kept ranked between steps, so a step
  // evaluates only the candidates a merge dropped; no_merge_edges must be
  // filled before the first step.
  bool step_merge_tours();
  void merge(merge_info_t info);
  void clear(panel_p tour);
  // face_tours resized to the mesh; every face of the tour points at it
  // (std::out_of_range for a face beyond the mesh).
  void mark_tour(panel_p tour);
  // Drops every cached candidate (and the ranking built from them).
  void clear_edge_info();

  // The tour of a face; an empty pointer for the invalid face.
  const panel_p& tour_of(OpenMesh::FaceHandle f) const;
  // The tour across the edge from the given one (mesh connectivity only).
  const panel_p& other_tour(const panel_p& tour, OpenMesh::EdgeHandle e) const;
  const panel_p& other_tour(const panel_p& tour, OpenMesh::HalfedgeHandle h) const;
  // Numbers the tours 0, 1, ... in id order.
  void norm_tour_ids();
  // A hue per tour from its number (norm_tour_ids first).
  Vec3 tour_color(const panel_p& tour) const;

  void set_opp_halfedges(const halfedge_map_t& map);
  OpenMesh::FaceHandle opposite_face_handle(OpenMesh::HalfedgeHandle h) const;
  // On the mesh border and not a seam.
  bool is_boundary(OpenMesh::EdgeHandle e) const;
  flat_halfedge_t edge_reverse(flat_halfedge_t e) const;

  // Signed angle between the triangles across h: positive convex, negative
  // concave or flat. Measured once per halfedge (again after a change of the
  // seams).
  double dihedral_angle(OpenMesh::HalfedgeHandle h) const;
  // Radius of the circle the surface follows across h, and its bend angle.
  double radius_of_curvature_at(OpenMesh::HalfedgeHandle h, double& angle) const;
  double angle_at(OpenMesh::HalfedgeHandle h) const;

  // Both copies of every tour on the mirrored whole mesh (see mirror.h).
  panel_set_p mirror(trimesh_cp whole, const mirror_map_t& map) const;

  bool areTrianglesCoplanar(OpenMesh::FaceHandle a, OpenMesh::FaceHandle b) const;
  bool isSetTree(const std::vector<OpenMesh::FaceHandle>& faces) const;
  bool collectTris(const std::vector<int>& avoid_edges, std::vector<OpenMesh::FaceHandle>& group);

  trimesh_cp mesh;
  bool has_opp_halfedges = false;
  halfedge_map_t opp_halfedges;
  std::set<panel_p, id_less> tours;
  std::unordered_map<panel_p, int, id_hash, id_equal> tour_ids;
  std::vector<merge_action_t> merge_actions;
  panel_cost_t panel_cost;
  std::unordered_set<OpenMesh::EdgeHandle> no_merge_edges;
  int seed;
  rng_t rng;
  std::unordered_set<OpenMesh::FaceHandle> used_faces;
  std::vector<panel_p> face_tours;
  std::unordered_map<OpenMesh::EdgeHandle, merge_info_t> edge_info;
  int max_merge_candidates = 8;

 private:
  void start(int seed);
  // Evaluates (when not cached) and ranks the candidate across e, when e
  // joins two different tours and may be merged across.
  void consider(OpenMesh::EdgeHandle e);
  void unrank(OpenMesh::EdgeHandle e);
  double measure_dihedral_angle(OpenMesh::HalfedgeHandle h) const;

  // Every finite cached candidate, cheapest first, and where each edge sits.
  std::set<merge_info_t> ranked;
  std::unordered_map<OpenMesh::EdgeHandle, std::set<merge_info_t>::iterator> ranked_at;
  // Edges whose candidate a merge dropped, to evaluate at the next step.
  std::vector<OpenMesh::EdgeHandle> pending;
  bool ranked_complete = false;
  // Angles across halfedges already measured (NaN: not yet), by index.
  mutable std::vector<double> dihedral_cache;
};

}  // namespace plyvex
