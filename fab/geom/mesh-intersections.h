// Whole-mesh operations on triangle meshes: the plane cut (in
// fab/geom/mesh-cut.cpp) and the stages of the self-intersection pipeline.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// ------------------------- patches, depth, classification and the union

struct EFIntersection;
struct PathType;

// Thrown by the stages that need a closed surface (every edge with a face on
// both sides).
class nonclosed_error : public std::runtime_error {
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
