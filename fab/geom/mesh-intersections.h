// Whole-mesh operations on triangle meshes: the plane cut (in
// fab/geom/mesh-cut.cpp) and the stages of the self-intersection pipeline.
//
// Implemented in mesh-crossings.cpp (edge-face crossings), mesh-contacts.cpp
// (near contacts and their separation), mesh-retriangulate.cpp (faces cut along
// the curves), mesh-patches.cpp (patches, depth and classification),
// mesh-paths.cpp (paths and gluing), mesh-union.cpp (depth extraction and the
// union), mesh-cut.cpp (the plane cut).
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/plane.h"
#include "fab/geom/triangle.h"
#include "vorn/hash.h"
#include "vorn/ref.h"
#include "vorn/trimesh.h"

namespace plyvex {

// ---------------------------------------------------------------- plane cut

// Cuts `mesh` with `plane` and returns, as a new mesh, the part on the side
// opposite the plane's normal (positive signed distance), open along the
// plane. The normal need not be of unit length (a zero or non-finite one is
// taken as (1, 0, 0)). Vertices nearer the plane than `tolerance` times the
// mean edge length are moved onto it; crossing edges are split on the plane,
// so the open border lies exactly in the plane.
// With `symmetric` set, the kept part is completed by its mirror image across
// the plane, sharing the border vertices: a closed input gives a closed
// result whose vertex set is its own mirror image. A mirrored face that
// cannot share a vertex without breaking the mesh's manifold structure gets
// its own copy of that vertex (same position) instead of being left out.
// The input is not changed. OpenMesh's log streams are silenced during the
// mirror step and restored afterwards.
vorn::Ref<vorn::TriMesh> cut(const vorn::TriMesh& mesh, const plane_t& plane, bool symmetric, double tolerance);

// ------------------------------------------- near contacts and separation

// Two primitives of a mesh are in near contact at a tolerance when they share
// no vertex and come closer than the tolerance (strictly): two edges, a
// vertex and a face, or an edge that passes two faces sharing no edge within
// the tolerance along its length. Elements are taken by index, all of them.

// Whether the mesh has any near contact at `tolerance`. The mesh is unchanged.
bool has_degenerate_intersections(const vorn::TriMesh& mesh, double tolerance);

// Moves vertices (and, where an edge grazes two faces next to their common
// corner, splits those faces at the corner) until no near contact at
// `mindist` is left. Each push is a random amount in
// [mindist + (delta - mindist) / 10, delta) from a generator with the fixed
// seed 5489, so equal input gives equal output. After ten passes that do not
// settle the mesh every vertex is jittered by at most `delta` (a line on
// standard output says so); after nine more it throws std::runtime_error.
// mindist < delta is asserted; non-finite arguments throw
// std::invalid_argument. On any exception the mesh is restored to what it was
// on entry. New vertices and faces are appended; existing handles stay valid.
void remove_primitive_intersections(vorn::TriMesh& mesh, double mindist, double delta);

// Moves both ends of edge a by amount * n and both ends of b by -amount * n,
// n the unit normal of the two edges' directions (for parallel edges, the
// normal of their common plane, or any normal of a when they are in line).
void push_edges_apart(vorn::TriMesh& mesh, const OpenMesh::EdgeHandle& a, const OpenMesh::EdgeHandle& b,
                      double amount);

// The primitive arrays (indexed by vertex, edge and face index) and their
// trees that the separation keeps; moved_vertices_t names moved vertices.
using moved_vertices_t = std::unordered_set<OpenMesh::VertexHandle, vorn::Hasher>;

// Brings the arrays and trees up to date for every point, edge and face that
// touches a moved vertex (tree boxes only grow).
void adjust_primitives(const moved_vertices_t& moved, const vorn::TriMesh& mesh, abb_tree_t<3, 0>& point_tree,
                       std::vector<vorn::Vec3>& points, abb_tree_t<3, 1>& segment_tree,
                       std::vector<segment_t<3>>& segments, abb_tree_t<3, 2>& triangle_tree,
                       std::vector<triangle_t<3>>& triangles);

// Cuts the corner of `face` at `corner` so that `point` (inside the face,
// near the corner) lies halfway between the corner and the new cut: adds two
// vertices on the corner's two sides and splits those edges there (each
// split also divides the face on the far side). Returns the vertex on the
// side towards the next corner, then the one towards the previous corner;
// the triangle (corner, first, second) is then a face.
std::pair<OpenMesh::VertexHandle, OpenMesh::VertexHandle> split_triangle_to_center_point(
    vorn::TriMesh& mesh, const OpenMesh::FaceHandle& face, const OpenMesh::VertexHandle& corner,
    const vorn::Vec3& point);

// Where the line of `edge` crosses `face`, as the fraction of the way from
// `corner` to the opposite side (near 0 close to the corner). Asserts that
// the line meets the face.
double edge_face_efficiency(vorn::TriMesh& mesh, OpenMesh::EdgeHandle edge, OpenMesh::FaceHandle face,
                            OpenMesh::VertexHandle corner);

// The faces around v, turning from v's own outgoing halfedge; empty for an
// isolated vertex.
std::vector<OpenMesh::FaceHandle> get_incident_faces(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v);

// The face with corners a, b, c in this cyclic order; invalid when none.
OpenMesh::FaceHandle get_face_handle(const vorn::TriMesh& mesh, OpenMesh::VertexHandle a, OpenMesh::VertexHandle b,
                                     OpenMesh::VertexHandle c);

// -------------------------- crossings, retriangulation, paths and gluing

// The self-intersection pipeline cuts a mesh along the curves where it meets
// itself. Its stages hand their state on through a vector of EFIntersection
// records owned by the caller (a record is named by its index; every link is
// such an index) and through temporary mesh properties found by name:
// "intersections" (face and edge: the records crossing there, ascending),
// "intersection" (vertex: the record it stands for, -1 for none) and
// "vertex type" (vertex: a VertexType). A stage missing one of them fails
// the assertion "there". Order: find_self_intersections_trusty,
// retriangulate_faces, split_intersecting_primitives, find_paths, patch
// classification and deletion, glue_cuts, remove_intersection_data.

// One point of an intersection curve. kind 0: edge `edge` crosses face
// `face` at parameter `t` along the edge (0 at end 0, the target of the
// edge's first halfedge) and `barycentric` in the face; kind 1: mesh vertex
// `edge_vertex` (= `face_vertex`) lies on a curve; kind 2: a junction where
// two curves cross inside a face, standing for `vertices` (one per face that
// found it) in `faces`, with `pairing` giving the through-route (a curve
// arriving from neighbour a leaves towards pairing[a]).
struct EFIntersection {
  int kind = -1;
  OpenMesh::EdgeHandle edge;
  OpenMesh::FaceHandle face;
  double t = 0;
  vorn::Vec3 barycentric;
  vorn::Vec3 point;
  OpenMesh::VertexHandle edge_vertex;  // kind 0: carries the point into the faces around `edge`
  OpenMesh::VertexHandle face_vertex;  // kind 0: carries the point into `face`
  std::unordered_set<int> neighbours;  // records joined to this one by a piece of curve
  std::set<int> paths;                 // ids of the paths through this record
  std::set<OpenMesh::FaceHandle> faces;
  std::vector<OpenMesh::VertexHandle> vertices;
  std::unordered_map<int, int> pairing;
};

// Value of the vertex property "vertex type".
enum class VertexType : int {
  Boring = 0,        // an ordinary mesh vertex
  Loop = 1,          // a mesh vertex on an intersection curve (a kind-1 record)
  IFace = 2,         // the face_vertex of a crossing
  IEdge = 3,         // the edge_vertex of a crossing
  Intersection = 4,  // a vertex of a junction
};
// Writes "Boring", "Loop", "IFace", "IEdge" or "Intersection" (nothing for
// another value), no line end.
std::ostream& operator<<(std::ostream& out, const VertexType& type);

// The new triangulation of `face`: index triples into `vertices`.
struct FaceTriangulation {
  OpenMesh::FaceHandle face;
  std::vector<OpenMesh::VertexHandle> vertices;
  std::vector<vorn::Vector<int, 3>> triangles;
};

// Summary of one intersection path (its id is its index in find_paths'
// result): whether it closes, how many kind-1 records end it (0 to 2), how
// many records it holds.
struct PathType {
  bool closed = false;
  int vertex_ends = 0;
  int length = 0;
  bool reversed = false;
};

// Whether some edge passes through a face that does not have one of the
// edge's ends as a corner. Decided with exact orientation tests: an edge
// whose end lies in the face's plane, or that only touches the face, does
// not cross it. The mesh is not changed.
bool has_self_intersections(const vorn::TriMesh& mesh);
// One kind-0 record per crossing, edge by edge in index order. With
// first_only the search stops after the first. Requests face normals and
// recomputes them.
std::vector<EFIntersection> find_edge_face_intersections(vorn::TriMesh& mesh, bool first_only);
// Separates near-touching primitives first (remove_primitive_intersections
// with mindist and delta; its errors pass through), then
// find_self_intersections_trusty.
std::vector<EFIntersection> find_self_intersections(vorn::TriMesh& mesh, double mindist, double delta);
// The crossings, then one kind-1 record per mesh vertex that a curve runs
// into (the triangle beyond a crossing edge and the crossed face share that
// corner), made in order of discovery and holding the crossings that reach
// it. Gets or adds the "intersections" lists (appending to lists that exist)
// and sets "intersection" on every vertex. The flag has no effect.
std::vector<EFIntersection> find_self_intersections_trusty(vorn::TriMesh& mesh, bool flag);

// Cuts every face that holds intersection points into triangles whose edges
// follow the curves: sets "vertex type", gives each crossing a face_vertex
// and an edge_vertex, links the records along the curves, appends junction
// records (merging those that three faces found; the junction's vertices
// are then put at one place, the record's point). Returns one triangulation
// per cut face, in face order; split_intersecting_primitives builds them in.
// When it throws (a degenerate picture, a curve that does not close within
// its face) the mesh and the records are as they were: the records are
// worked on in a copy, the vertices added to the mesh are dropped.
std::vector<FaceTriangulation> retriangulate_faces(vorn::TriMesh& mesh, std::vector<EFIntersection>& intersections);
// The work for one face; appends at most one triangulation to `out`. The
// property handles are those of "intersections" (face, edge),
// "intersection" and "vertex type". Throws std::runtime_error when the
// chain of points through the face does not end within the number of its
// points, and leaves what it made so far (retriangulate_faces restores).
void retriangulate_face(vorn::TriMesh& mesh, OpenMesh::FaceHandle f, std::vector<EFIntersection>& intersections,
                        std::unordered_map<int, std::set<OpenMesh::FaceHandle>>& junction_faces,
                        OpenMesh::FPropHandleT<std::vector<int>> face_intersections,
                        OpenMesh::EPropHandleT<std::vector<int>> edge_intersections,
                        OpenMesh::VPropHandleT<int> vertex_intersection,
                        OpenMesh::VPropHandleT<VertexType> vertex_type, std::vector<FaceTriangulation>& out);
// What retriangulate_face triangulates a flattened face with: the same as
// constrained_delaunay(points, constraints, true, {}) (same triangles, same
// changes to both lists, same errors), faster where no constraint crosses
// another or runs through a point.
std::vector<vorn::Vector<int, 3>> triangulate_cut_face(std::vector<vorn::Vector<double, 2>>& points,
                                                       std::vector<vorn::Vector<int, 2>>& constraints);
// For a piece of curve from a to b inside f: the face of the other surface
// that holds the same piece. Throws std::runtime_error
// "find_connecting_face: no connecting face found".
OpenMesh::FaceHandle find_connecting_face(const vorn::TriMesh& mesh, const EFIntersection& a, const EFIntersection& b,
                                          OpenMesh::FaceHandle f);
// The record after `at` along a curve entered from `from`; -1 at a curve's
// end (a kind-1 record, a crossing with no further neighbour, a junction
// without a route for `from`).
int walk_path(const std::vector<EFIntersection>& intersections, int from, int at);
// Whether a curve leaving `from` reaches `target` directly or through
// junctions only.
bool connected_via_added_intersections(const std::vector<EFIntersection>& intersections, int from, int target);
// Every reference to record `old` (face and edge lists, "intersection" of
// its vertices, its neighbours' links and routes) now names `replacement`.
void replace_intersection(vorn::TriMesh& mesh, std::vector<EFIntersection>& intersections, int old, int replacement);
// Folds junction record `gone` into `keep` and removes it from the list (the
// last record moves into its place).
void merge_intersections(vorn::TriMesh& mesh, std::vector<EFIntersection>& intersections, int keep, int gone);
// Replaces each triangulated face by its triangles (the face is deleted,
// keeping its vertices; the garbage is not collected) and removes the
// "intersections" properties. The template form copies face_property of the
// old face to its new faces (instance: int). When the mesh refuses one of
// the new faces, throws std::runtime_error and leaves the mesh as it was.
void split_intersecting_primitives(vorn::TriMesh& mesh, const std::vector<FaceTriangulation>& triangulations);
template <class T>
void split_intersecting_primitives(vorn::TriMesh& mesh, const std::vector<FaceTriangulation>& triangulations,
                                   OpenMesh::FPropHandleT<T> face_property);

// Numbers the intersection paths (a walk from each unvisited crossing in
// both directions), adding each path's id to the `paths` of its records.
std::vector<PathType> find_paths(vorn::TriMesh& mesh, std::vector<EFIntersection>& intersections);
// The path the mesh edge a-b lies on, or -1.
int path_id(const vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections, OpenMesh::VertexHandle a,
            OpenMesh::VertexHandle b);
// After the rejected patches are deleted: welds the vertices that stand for
// one intersection point, splits every vertex where the welded surface
// would pinch (one vertex per sheet, the extra ones moved off by a
// thousandth of the sheet's mean edge length along its normal), rebuilds
// the faces concerned, deletes vertices left without faces and collects the
// garbage. When the mesh refuses a rebuilt face, throws std::runtime_error
// naming it and leaves the mesh as it was.
void glue_cuts(vorn::TriMesh& mesh);
// Removes the pipeline's properties that are present: "vertex type",
// "intersection", "intersections" (face, edge), "patch", "side_0",
// "side_1", ... up to the first missing one, and "to be deleted".
void remove_intersection_data(vorn::TriMesh& mesh);
// The same as mesh.garbage_collection(true, true, true) (element order,
// handles and properties alike; a kind without its status property is left
// as it is) for a consistent mesh, in time proportional to the elements
// that move and the records that refer to them, plus a pass over the
// statuses.
void collect_garbage_sparsely(vorn::TriMesh& mesh);

// Steps of the gluing. Faces around the later vertices of each group (a
// group: the vertices of one record), keyed by face, with their corner
// triple in turning order, each grouped vertex replaced by the group's
// first (appended to `kept`).
std::unordered_map<OpenMesh::FaceHandle, std::vector<OpenMesh::VertexHandle>> get_replacement_faces(
    vorn::TriMesh& mesh, const std::unordered_map<int, std::vector<OpenMesh::VertexHandle>>& groups,
    std::vector<OpenMesh::VertexHandle>& kept);
// The faces around v as they will be after the replacements: the triples of
// untouched faces around v, then of the replacements that hold v; for each
// corner other than v, the triples (by index) that have it.
void get_replaced_incident_faces(
    vorn::TriMesh& mesh, OpenMesh::VertexHandle v,
    const std::unordered_map<OpenMesh::FaceHandle, std::vector<OpenMesh::VertexHandle>>& replacements,
    std::vector<vorn::Vector<int, 3>>& triples, std::unordered_map<int, std::set<int>>& corner_faces);
// The sheets (fans) around vertex v: triple indices joined through shared
// corners other than v, in order of their smallest index.
std::vector<std::unordered_set<int>> get_connected_surface_components(
    int v, const std::vector<vorn::Vector<int, 3>>& triples, const std::unordered_map<int, std::set<int>>& corner_faces);

// ------------------------- patches, depth, classification and the union

// Thrown by the stages that need a closed surface (every edge with a face on
// both sides).
class nonclosed_error : public model_error {
 public:
  explicit nonclosed_error(const std::string& what);
};

// One surface patch: a maximal set of faces joined across edges that lie on
// no intersection path. Patch id k is found at index k - 1 of the vector
// find_patches returns. Two records are equal when their ids are.
struct PatchInfo {
  int id = 0;
  double area = 0;             // sum of the face areas
  int num_faces = 0;
  double inside_length = 0;    // curve length along which the patch lies behind the crossing sheet
  double outside_length = 0;   // ... and in front of it
  std::set<int> paths;         // ids of the intersection paths bounding the patch
  int depth = 0;               // set by the classifications
  bool operator==(const PatchInfo& o) const { return id == o.id; }
};
// Hashes a patch record by its id.
struct idhash {
  std::size_t operator()(const PatchInfo& p) const { return std::hash<int>()(p.id); }
};

using face_index_map_t = std::unordered_map<OpenMesh::FaceHandle, int, vorn::Hasher>;
using index_face_map_t = std::unordered_map<int, OpenMesh::FaceHandle>;

// The live faces of a mesh indexed for depth queries: the i-th face of a
// skipping iteration is leaf i of the tree.
struct depth_index_t {
  face_index_map_t face_to_index;
  index_face_map_t index_to_face;
  abb_tree_t<3, 2> tree;
};
void index_for_depth(const vorn::TriMesh& mesh, depth_index_t& index);

// Labels every face with its patch id in the face property "patch" (added
// when missing) and returns the patches in id order. Needs the vertex
// properties "vertex type" and "intersection".
std::vector<PatchInfo> find_patches(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections);

// Upper bound on the jittered recasts of one depth query; past it the query
// throws degeneracy_error.
constexpr int max_depth_recasts = 200;

// Depth (winding number of the space just in front of the face, counted
// along a ray from its centroid along its normal) of each listed face with
// respect to all live faces of the mesh, in list order.
std::vector<int> face_depths(const vorn::TriMesh& mesh, const std::vector<OpenMesh::FaceHandle>& faces);
int face_depth(const vorn::TriMesh& mesh, OpenMesh::FaceHandle face);
// The worker: depth of `triangle` against a prepared tree of `mesh`'s faces;
// hits on `face` (the triangle's own face, or invalid) are not counted. A
// ray that meets a triangle grazing or passes through a shared edge is
// recast from a jittered point (generator seeded with 0 per call).
int face_depth(const triangle_t<3>& triangle, const vorn::TriMesh& mesh, OpenMesh::FaceHandle face,
               const abb_tree_t<3, 2>& tree, std::vector<ray_intersection_result_t<3>>& hits,
               const face_index_map_t& face_to_index, const index_face_map_t& index_to_face);

// Sets each patch's depth with respect to `second` and signs "patch": +id
// where the depth equals `depth`, -id elsewhere.
void classify_patches(vorn::TriMesh& mesh, const vorn::TriMesh& second, std::vector<PatchInfo>& patches, int depth);
// The same with respect to the mesh itself (the intersections are not read).
void classify_patches(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                      std::vector<PatchInfo>& patches, int depth);
// Deletes every face with a negative "patch" (and vertices left isolated),
// collects the garbage and returns how many faces went.
int delete_inside_faces(vorn::TriMesh& mesh);

// Pairs of halfedges (invalid = -1) leaving two of the record's vertices, one
// on each crossing sheet, towards each neighbour's vertices, in neighbour
// order; empty for a kind-1 record.
std::vector<std::pair<OpenMesh::HalfedgeHandle, OpenMesh::HalfedgeHandle>> get_classification_edges(
    const vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections, int index);
// Patch depths from the orientation of the sheets along the curves; returns
// the largest depth. Throws std::runtime_error when the depth relations of
// the patches contradict each other (a cycle).
int assign_patch_depth_by_normals(const vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                  const std::vector<PathType>& paths, std::vector<PatchInfo>& patches);
// Keeps, in each group of patches joined by paths, the depth level of the
// largest volume: "patch" positive there, negative elsewhere.
void classify_patches_by_normals(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                 const std::vector<PathType>& paths, std::vector<PatchInfo>& patches);
// Splits the surface along path k into sides (face property "side_<k>");
// returns the number of sides.
int classify_sides(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections, int k);
// The sides of path k found only behind the crossing sheet; marks their
// faces in "to be deleted".
std::vector<int> determine_deletable_sides(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                           int k);
// Deletes the faces marked "to be deleted"; returns how many.
int delete_deletable_faces(vorn::TriMesh& mesh);

// Copies of the connected components (each turned outward first) whose depth
// equals `depth`.
vorn::Ref<vorn::TriMesh> extract_depth(const vorn::TriMesh& mesh, int depth);
// a and b joined and their crossings resolved, keeping the surface of depth
// `depth` (0: the union). A shell that lies inside the kept solid without
// crossing it goes too.
vorn::Ref<vorn::TriMesh> csg_union(const vorn::TriMesh& a, const vorn::TriMesh& b, int depth);

}  // namespace plyvex
