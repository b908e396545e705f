// NonManifoldMesh: an indexed triangle soup that takes what a half-edge mesh
// refuses (edges with three or more faces, vertices with several fans,
// neighbours wound oppositely). It is built from a mesh or a triangle list
// while welding coincident boundary vertices and closing thin slits, reports
// its defects, is made manifold (orienting, zipping, vertex splitting) and
// written into a vorn::TriMesh.
//
// Elements are numbered from 0 in creation order and never removed; -1 means
// "none". Vertices, faces and edges live in block deques, so growing never
// moves filled blocks.
//
// Implemented in nonmanifold-mesh.cpp (the soup), manifoldify.cpp (making it
// manifold and the conversion into a half-edge mesh).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <OpenMesh/Core/Mesh/Handles.hh>

#include "fab/geom/mesh-errors.h"
#include "fab/geom/plane.h"
#include "fab/geom/simple-deque.h"
#include "fab/geom/segment.h"
#include "fab/geom/triangle.h"
#include "vorn/hash.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

// A face: corners in winding order; edges[k] joins vertices[k] and
// vertices[(k+1) % 3]. Equal when the corners are equal up to rotation.
struct NMFace {
  int vertices[3] = {-1, -1, -1};
  int edges[3] = {-1, -1, -1};
  int patch = -1;

  bool operator==(const NMFace& o) const;
  size_t hash() const;
};
// Same value for every rotation of the corner triple.
size_t hash(const NMFace& f);

// An edge key: equal in either order.
struct NMEdge {
  int from = -1, to = -1;
  bool operator==(const NMEdge& o) const;
  size_t hash() const;
};

struct NMEdgeInfo {
  int from = -1, to = -1;                 // as run by the face that created the edge
  std::vector<int> faces;                 // in the order they were attached
  std::vector<std::pair<int, int>> zips;  // face pairs the zipper joined across the edge
};

// Welding: walking the points in index order, each point not taken yet
// makes a new vertex at its own position and takes every weldable point of
// the closed cube of half-size `radius` around it that has no vertex yet or
// lies no farther from the new vertex than from its current one. A point
// that may not weld gets a vertex of its own; a non-finite point gets -1.
// Returns the vertex of each point; `makers` receives, per vertex in
// creation order, the point that made it. Expected linear time (coincident
// points are hashed, the rest found in grid cells of a few radii).
std::vector<int> weld_points(const std::vector<vorn::Vec3>& points, const std::vector<char>& may_weld, double radius,
                             std::vector<int>& makers);

// A triangle list welded into indexed triangles: what the soup is built
// from. Triangles with a non-finite corner are left out and counted.
struct welded_triangles {
  std::vector<vorn::Vec3> points;  // vertex positions in creation order
  std::vector<int> corners;        // three vertex indices per kept triangle, in list order
  size_t nonfinite = 0;
  double diagonal = 0;  // of the kept corners' bounding box
};
// Welds within weld_fraction x diagonal; throws as the soup constructors do.
welded_triangles weld_triangles(const std::vector<triangle_t<3>>& triangles, double weld_fraction);

// weld_triangles for triangles handed over one at a time, so that the list
// need never be held: coincident corners are merged as they come (each
// corner keeps only its position's number), the weld within the radius
// runs over the distinct positions in finish(). The result equals
// weld_triangles' for the same triangles in the same order.
class triangle_welder {
 public:
  // `expected_triangles` sizes the tables (0: grow as needed).
  explicit triangle_welder(size_t expected_triangles = 0);
  ~triangle_welder();
  triangle_welder(const triangle_welder&) = delete;
  triangle_welder& operator=(const triangle_welder&) = delete;

  // A triangle with a non-finite corner is counted and left out.
  void add(const vorn::Vec3& a, const vorn::Vec3& b, const vorn::Vec3& c);
  // Welds within weld_fraction x diagonal and hands over the result (the
  // welder is empty afterwards); throws as weld_triangles does.
  welded_triangles finish(double weld_fraction);

 private:
  struct tables;
  std::unique_ptr<tables> t_;
};

// When the welded triangles already form a closed surface on which every
// edge has two faces running it oppositely, no two faces share their
// corners and every vertex has one fan, the soup built from them would
// report no defect and its repair change nothing: then they are appended to
// `mesh` straight (vertices, then faces with their edges in the order
// NonManifoldMesh::add_to_trimesh would add them; degenerate triangles are
// dropped as add_face drops them) and the answer is true. Otherwise the mesh
// is left alone and the answer is false.
bool append_clean_surface(vorn::TriMesh& mesh, const welded_triangles& welded);
// The same; when the answer is true the welded points are spent (moved into
// the mesh before it makes room for its edges), else all is left alone.
bool append_clean_surface(vorn::TriMesh& mesh, welded_triangles&& welded);

// The same for a surface that may have boundaries: every side has at most
// one twin and every vertex one fan, round it or from one boundary side to
// the other. Sides without twin become boundary halfedges, linked round
// their holes as add_face links them, and a boundary vertex keeps the
// boundary halfedge leaving it. False (mesh untouched) otherwise.
bool append_manifold_surface(vorn::TriMesh& mesh, const welded_triangles& welded);
// The soup's repair where it has nothing to repair but holes: when the
// welded triangles pass append_manifold_surface's test (every face wound
// as its neighbours, closed or with holes) and the soup's slit closing
// (within zip_fraction x diagonal) would close nothing, the soup would
// report nothing and change nothing: they are appended, the welded points
// spent, and the answer is true. Otherwise all is left alone.
bool append_wound_surface(vorn::TriMesh& mesh, welded_triangles&& welded, double zip_fraction);

// The soup's repair of a surface that is manifold but for faces wound
// against their neighbours and faces repeating another face's corners,
// done on flat arrays: when every edge (repeats dropped) has one face, or
// two with different third corners, every vertex one fan, every connected
// patch can be wound consistently and the soup's slit closing (within
// zip_fraction x diagonal) would close nothing, `oriented` receives what
// the soup's manifoldify would give (the repeats dropped, triangles with a
// repeated corner left out, each patch turned to the winding most of its
// faces have) and `errs` the soup's errors() list, and the answer is true.
// Otherwise the answer is false and both are left alone.
bool orient_welded_surface(const welded_triangles& welded, double zip_fraction, welded_triangles& oriented,
                           std::vector<boost::shared_ptr<mesh_error_t>>& errs);
// orient_welded_surface, then append_manifold_surface on what it gives,
// without finding the twins and fans a second time: the same mesh and
// reports, or false with both left alone.
bool append_oriented_surface(vorn::TriMesh& mesh, const welded_triangles& welded, double zip_fraction,
                             std::vector<boost::shared_ptr<mesh_error_t>>& errs);
// The same, spending the welded points and corners when the answer is true.
bool append_oriented_surface(vorn::TriMesh& mesh, welded_triangles&& welded, double zip_fraction,
                             std::vector<boost::shared_ptr<mesh_error_t>>& errs);

// append_wound_surface and append_oriented_surface in one pass: the sides
// are paired vertex by vertex as the clean test pairs them, and only where
// that fails is a vertex paired again allowing faces that repeat an earlier
// face's corners and twins run the same way. The same mesh and reports as
// append_oriented_surface (none when nothing is turned), or false with
// both left alone.
bool append_rewound_surface(vorn::TriMesh& mesh, const welded_triangles& welded, double zip_fraction,
                            std::vector<boost::shared_ptr<mesh_error_t>>& errs);
// The same, spending the welded points when the answer is true (the
// corners may be spent too: turning faces may reuse them).
bool append_rewound_surface(vorn::TriMesh& mesh, welded_triangles&& welded, double zip_fraction,
                            std::vector<boost::shared_ptr<mesh_error_t>>& errs);

class NonManifoldMesh {
 public:
  NonManifoldMesh();
  // Soup of the mesh's live faces; boundary vertices within weld_fraction x
  // diagonal are welded, slits within zip_fraction x diagonal closed.
  // Vertices with a non-finite coordinate and their faces are left out
  // (counted in nonfinite_faces). Throws std::invalid_argument for a
  // negative or non-finite fraction and std::runtime_error when the extent
  // of the model is not finite.
  NonManifoldMesh(const vorn::TriMesh& mesh, double weld_fraction, double zip_fraction);
  // The same for a triangle list; every corner may weld.
  NonManifoldMesh(const std::vector<triangle_t<3>>& triangles, double weld_fraction, double zip_fraction);
  // The same continued from an earlier weld_triangles.
  NonManifoldMesh(const welded_triangles& welded, double zip_fraction);

  int add_vertex(const vorn::OVec<double, 3>& p);
  // -1 for an invalid or repeated corner, or when the three corners already
  // form a face in either winding.
  int add_face(int a, int b, int c);
  int add_face(const vorn::Vector<OpenMesh::VertexHandle, 3>& v);
  // Closes slits and T-junctions along boundary edges with sliver faces.
  void weld_boundary_edges(double tolerance);
  int copy_vertex(int v);
  void flip_face(int f);
  void replace_face(int f, const NMFace& record);

  int n_vertices() const { return int(points.size()); }
  int n_faces() const { return int(faces.size()); }
  int n_edges() const { return int(edges.size()); }

  bool boundary_vertex(int v) const;
  int connecting_face(int e, int v) const;
  int manifold_face_neighbor(int f, int k) const;
  bool edge_aligned(int e) const;
  bool faces_oriented(int f, int g) const;
  vorn::Vec3 face_normal(int f) const;
  double edge_length(int e) const;
  segment_t<3> get_segment_t(int e) const;
  int count_incident_non_manifold_edges(int v) const;
  // One step around v from edge e of face f (an edge ending in v).
  bool rotate_halfedge(int& e, int& f, int v, bool use_zips) const;
  // Length walked from start (on edge e of face f) along the section with
  // the plane until the face holding target_vertex; limit when the walk
  // leaves the surface, stalls or grows longer than limit.
  double walk_plane(int e, int f, const vorn::Vec3& start, const vorn::Vec3& target, int target_vertex,
                    const plane_t& plane, double limit) const;
  double approximate_local_geodesic_distance(int e, int v, double d) const;
  // Drops all but points and faces; returns the former edge count.
  size_t reduce_memory_footprint();

  // --- making it manifold ---
  void manifoldify(bool zip, bool verbose);
  void orient(bool verbose);
  void zip(bool verbose);
  void find_zips(std::vector<std::vector<int>>& chains, std::vector<std::vector<std::vector<int>>>& face_lists,
                 bool verbose) const;
  using zip_proposal = std::unordered_map<int, vorn::Vector<int, 2>, vorn::Hasher>;
  bool zip_allowed(const std::vector<int>& chain, const std::vector<std::vector<int>>& lists, int first, int second);
  bool would_be_loop_vertex(int v, const zip_proposal& proposal);
  bool is_loop_vertex(int v) const;
  std::vector<std::unordered_set<int>> vertex_connected_components(int v) const;
  int split_vertex(int v, const std::unordered_set<int>& fan);

  // Edge reports (by edge index), then vertex reports (by vertex index).
  std::vector<boost::shared_ptr<mesh_error_t>> errors() const;
  bool is_manifold() const;

  // Appends the soup. A face the mesh refuses gets fresh corners (red when
  // the mesh carries colours) with duplicate_failed, else throws
  // nonmanifold_error (what was added stays: convert into a scratch mesh).
  void add_to_trimesh(vorn::TriMesh& mesh, bool duplicate_failed, size_t edge_hint) const;
  using vertex_map_t = std::unordered_map<OpenMesh::VertexHandle, std::vector<OpenMesh::VertexHandle>, vorn::Hasher>;
  using face_map_t = std::unordered_map<OpenMesh::FaceHandle, OpenMesh::FaceHandle, vorn::Hasher>;
  void add_to_trimesh(vorn::TriMesh& mesh, vertex_map_t& vertex_map, face_map_t& face_map) const;

  simple_deque<vorn::OVec<double, 3>> points;
  simple_deque<std::unordered_set<int>> vertex_faces;
  simple_deque<std::unordered_set<int>> vertex_edges;
  simple_deque<int> vertex_origin;
  simple_deque<NMEdgeInfo> edges;
  std::unordered_map<NMEdge, int, vorn::Hasher> edge_ids;
  simple_deque<NMFace> faces;
  std::unordered_map<NMFace, int, vorn::Hasher> face_ids;
  std::vector<std::unordered_set<int>> patches;
  // Input faces left out because a corner was not finite.
  size_t nonfinite_faces = 0;

 private:
  void add_welded(const std::vector<vorn::Vec3>& pts, const std::vector<char>& may_weld, double radius,
                  std::vector<int>& soup_of);
  void reserve_tables(size_t n_faces);
  // Whether v has at most one fan (vertex_connected_components(v).size() <= 1).
  bool single_fan(int v) const;
  int edge_slot(int f, int e) const;
  int edge_from_in(int f, int e) const;
};

}  // namespace plyvex
