// Whole-mesh operations on triangle meshes: the plane cut (in
// fab/geom/mesh-cut.cpp) and the stages of the self-intersection pipeline.
#pragma once

#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/geom/abb-tree.h"
#include "fab/geom/plane.h"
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

}  // namespace plyvex
