// The planar polygon mesh: a closed surface of planar polygon faces (each
// may have holes) joined by paired half-edges. Faces carry planes; corner
// positions are not stored but solved from the planes of the faces around
// each corner and cached, so moving a face means changing its plane.
//
// Built empty, from points and face loops, or from a closed triangle mesh by
// clustering its triangles into planar regions. Measures, triangulation and
// the text dump read the cached corners; editing and snapping change the
// topology or the planes and empty the cache.
//
// Implemented in polymesh.cpp (construction, measures, triangulation, dump),
// polymesh-cluster.cpp (from a triangle mesh), polymesh-edit.cpp (editing),
// polymesh-snap.cpp (snapping), polymesh-difference.cpp (contacts and
// difference).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/exceptions.h"
#include "fab/base/mat.h"
#include "fab/base/random.h"
#include "fab/geom/box.h"
#include "fab/geom/id-hash.h"
#include "fab/geom/plane-fit.h"
#include "fab/geom/plane.h"
#include "fab/geom/triangle.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

struct pm_face_t;
struct pm_edge_t;

// The common first part of faces and half-edges. Ids are unique among the
// faces of one mesh and among its half-edges.
struct pm_any_t {
  int id = 0;
  virtual ~pm_any_t() = default;
};

struct pm_face_t : pm_any_t {
  std::vector<pm_edge_t*> loops;  // one half-edge per boundary loop (outer loop first when given so)
  plane_t plane;                  // a point on the face's plane and its unit normal
};

// Runs from `point` to next->point; its face lies to its left seen from the
// side the face normal points to.
struct pm_edge_t : pm_any_t {
  pm_face_t* face = nullptr;
  pm_edge_t* twin = nullptr;
  pm_edge_t* next = nullptr;
  pm_edge_t* prev = nullptr;
  int point = -1;  // id of the start point; -1 until positions are computed
};

class polymesh_t;
using polymesh_p = boost::shared_ptr<polymesh_t>;

// A face of one mesh and the touching face of a second one.
using contact_t = vorn::Vector<pm_face_t*, 2>;

// The in-plane frame of a unit normal: columns u and v with (u, v, n)
// right-handed; u = n x e normalised ((1, 0, 0) when zero), e the x axis
// when |y| > |x| and |x| < |z|, the y axis when |y| <= |x| and |y| < |z|,
// else the z axis. Triangulation, snapping and contacts all use it.
mat_t<3, 2> plane_frame(const vorn::Vec3& n);

// Thrown when an edit cannot be made; the mesh is left as it was.
struct polymesh_error : geometry_error {
  using geometry_error::geometry_error;
};

class polymesh_t {
 public:
  using face_set_t = std::unordered_set<pm_face_t*, id_hash>;
  using edge_set_t = std::unordered_set<pm_edge_t*, id_hash>;
  using points_t = std::unordered_map<int, vorn::Vec3>;

  int id = 0;
  face_set_t faces;
  edge_set_t edges;
  mutable points_t points;                  // position cache, filled by compute_points
  std::unordered_set<pm_any_t*> deleted;    // unlinked records waiting for garbage_collect
  mutable rng_t rng;                        // jitter of face triangulation; seeded 683

  // ---------------------------------------------------------- construction

  // Empty: id 0, no records, rng seeded with 683.
  polymesh_t();
  // Faces from loops of indices into `points` (face i gets id i, loops in
  // input order, outer loop first). Broken input fails an internal check
  // ("polys.size() && polys[0].size()", "poly.size() > 2", "!edge",
  // "edge_map.count(edge.first.reversed())==1"); an index out of range
  // throws std::out_of_range.
  polymesh_t(const std::vector<vorn::Vec3>& points, const std::vector<std::vector<std::vector<int>>>& faces);
  // One face per planar region of a closed triangle mesh (cluster_planes
  // with the same tolerance). Throws std::runtime_error for a mesh with
  // boundary, a region met twice about one vertex or a face of fewer than
  // three edges.
  polymesh_t(const vorn::TriMesh& mesh, double tolerance, bool absolute);
  // Deep copy: same ids, planes and point ids; rng state copied, cache empty.
  polymesh_t(const polymesh_t& other);
  polymesh_t& operator=(const polymesh_t&) = delete;
  ~polymesh_t();

  // Deep copy with the cache copied and rng freshly seeded.
  polymesh_p clone() const;
  // Exchanges the whole content (records, caches, generator) with `other`.
  void swap(polymesh_t& other);

  // Faces get ids first_face_id, +1, ... and half-edges first_edge_id, +1,
  // ... in set order; the cache is emptied.
  void renumber(int first_face_id, int first_edge_id);

  // ------------------------------------------------------------- positions

  // The cached corner positions, solved first when the cache is empty: the
  // least-squares point of the planes of the faces around each corner.
  // Directions in which those planes are nearly parallel (singular values
  // of the normals below corner_condition_limit x sqrt(plane count)) are
  // left free, and the corner takes the point nearest the mean of its
  // planes' points there instead of a far-away intersection. Fewer than
  // three half-edges at a point fails the check "info.second.size() >= 3";
  // a plane that is not finite throws polymesh_error.
  const points_t& compute_points() const;
  std::vector<vorn::Vec3> high_degree_points() const;  // points with four or more half-edges
  box_t<3> box() const;                               // empty box for an empty mesh
  // Reverses every face (normals negated, next/prev swapped); empties the cache.
  void flip() const;

  // ------------------------------------------------- walking and measures

  // Each loop of the face projected by the columns of `axes` (reversed lists
  // when `reverse`).
  std::vector<std::vector<vorn::Vec2>> walk_face(pm_face_t* face, const mat_t<3, 2>& axes, bool reverse) const;
  // Each loop of the face as positions.
  std::vector<std::vector<vorn::Vec3>> walk_face(pm_face_t* face) const;
  // Triangles covering the face (corners exact positions; crossing loops
  // accepted when `intersecting`). Throws std::runtime_error
  // "polymesh_t::triangulate_face: invalid face detected, ..." when the
  // triangulation fails.
  std::vector<triangle_t<3>> triangulate_face(pm_face_t* face, bool intersecting) const;
  // The same triangulation with point ids as corners.
  std::vector<vorn::Vec3i> discrete_triangulate_face(pm_face_t* face) const;
  std::vector<triangle_t<3>> triangulate(bool intersecting) const;
  // Appends one vertex per point and the faces' triangles (turned the other
  // way when `reversed`); vertices already in `mesh` are left alone.
  void add_to_trimesh(vorn::TriMesh& mesh, bool reversed) const;
  double area(pm_face_t* face) const;  // signed, about the face normal
  std::unordered_map<pm_face_t*, double, id_hash> areas() const;
  double volume() const;        // positive for outward faces
  vorn::Vec3 centroid() const;  // of the enclosed volume

  // --------------------------------------------------------------- editing

  // Unlinks e from its loop; a face left with a two-edge loop goes away and
  // its neighbours become twins. Leaves records parked in `deleted`.
  void collapse_halfedge(pm_edge_t* e);
  // Collapses e and its twin to one point (the cached midpoint).
  void collapse_edge(pm_edge_t* e);
  // Collapses edges until none is at most `length` long; returns the count.
  // Throws polymesh_error "polymesh_t: Trying to collapse a face with holes"
  // when a collapse would pinch a face with holes; the mesh then gets back
  // its content from before (as copies of the records, with the same ids).
  int collapse_short_edges(double length);
  // Frees the parked records; empties the cache.
  void garbage_collect();
  // One pass joining neighbouring faces whose unit normals differ by less
  // than `tolerance`; returns the number of joins. A point the join leaves
  // between two faces only is dropped (its two edges become one), since a
  // corner needs three planes. Throws polymesh_error (mesh as it was) when a
  // join would leave a loop of fewer than three edges.
  int merge_adjacent_parallel_faces(double tolerance);
  // Appends a copy of `mesh` with ids following this mesh's counts.
  void merge(const polymesh_t& mesh);
  double min_edge_length() const;  // +infinity without edges
  vorn::Vec3 delta(pm_edge_t* e) const;

  // -------------------------------------------------------------- snapping

  // Turns normals so that faces meeting at nearly right angles (|n1.n2| <=
  // dot_tolerance) meet exactly, parallel sets moving together. True when
  // converged within max_iterations; on false every normal is as before.
  bool snap_to_orthogonal(double dot_tolerance, double parallel_tolerance, double stop_error, int max_iterations);
  // Puts parallel faces lying within distance_tolerance (relative to the
  // mesh size) of each other's planes into one plane: their fitted plane
  // when change_normals, else the area-weighted mean of their centroids
  // (a group without area keeps its planes).
  void snap_to_coplanar(bool change_normals, double distance_tolerance, double normal_tolerance);
  // Turns normals within `tolerance` of a coordinate axis onto it.
  void snap_to_axis_aligned(double tolerance);

  // ------------------------------------------------------------- contacts

  // Pairs (face of this mesh, face of `second`) that are opposite, coplanar
  // and overlap by more than a strip of tolerance x mesh size.
  std::vector<contact_t> contacts(const polymesh_t& second, double tolerance) const;

 private:
  void clear_records();
};

// "# polymesh: " header, the faces' triangles and the edge angles.
std::ostream& operator<<(std::ostream& out, const polymesh_t& mesh);

// ------------------------------------------------------------ clustering

struct cluster_t {
  plane_fit_t fit;
  plane_t plane;
  std::vector<OpenMesh::FaceHandle> faces;

  cluster_t(const vorn::TriMesh& mesh, OpenMesh::FaceHandle f);
  cluster_t(const plane_fit_t& fit, const plane_t& plane, const boost::shared_ptr<cluster_t>& a,
            const boost::shared_ptr<cluster_t>& b);
  bool valid() const { return !faces.empty(); }
  // Largest distance of a vertex of the cluster's triangles to `plane`.
  double error(const vorn::TriMesh& mesh, const plane_t& plane) const;
};
using cluster_p = boost::shared_ptr<cluster_t>;
using clusters_t = std::unordered_map<OpenMesh::FaceHandle, cluster_p>;

// Greedy planar clustering of a closed triangle mesh: neighbouring clusters
// whose union fits one plane best merge first while every vertex stays
// within `tolerance` (a fraction of the largest box side unless `absolute`).
// Maps every triangle to its final cluster.
clusters_t cluster_planes(const vorn::TriMesh& mesh, double tolerance, bool absolute);

// ----------------------------------------------------------- difference

// The solid minus the union of the cutters, rebuilt as a polygon mesh with
// the solid's id; the solid itself when there are no cutters. Neither input
// changes (their caches may fill). Throws what the Boolean or the
// clustering throws.
polymesh_p mesh_difference(polymesh_p solid, const std::vector<polymesh_p>& cutters);
// The volume of that difference (the solid's volume without cutters).
double mesh_difference_volume(polymesh_p solid, const std::vector<polymesh_p>& cutters);

}  // namespace plyvex
