// Mesh repair: clean-up operations, error reports and boundary loops, and the
// removal of self-intersections, clipping and partition.
//
// Implemented in repair-cleanup.cpp (clean-up operations), repair-reports.cpp
// (boundary loops and defect reports), repair-intersections.cpp
// (self-intersections, clipping, partition), repair-thin-parts.cpp (thin
// parts), repair-flat.cpp (flat regions), repair-pipeline.cpp (the pipeline).
#pragma once

#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/mesh-errors.h"
#include "vorn/ref.h"
#include "vorn/trimesh.h"

namespace plyvex {

// ------------------------------------------------------ clean-up operations
//
// Each works in place on live elements (not deleted, not hidden). Every
// operation that deletes or collapses ends with a full garbage collection, so
// handles held across a call are invalid afterwards. Status flags are
// requested where an operation needs them.

// Requests vertex, halfedge, edge and face status where the mesh lacks it
// (deleting and collapsing need all four). Returns whether the mesh carried
// status of some kind before, that is whether it may hold deleted elements
// from earlier work.
bool request_status(vorn::TriMesh& mesh);

// Deletes vertices without an outgoing halfedge; returns how many.
int remove_isolated_vertices(vorn::TriMesh& mesh);

// Closes every hole whose perimeter is at most `bound`.
void fill_holes(vorn::TriMesh& mesh, double bound);

// Deletes every edge-connected component whose enclosed volume is, in
// absolute value, strictly below min_volume; returns how many went.
int remove_bubbles(vorn::TriMesh& mesh, double min_volume);

// Flips edges opposite corners wider than `degrees`, in passes over the
// edges while a pass flips something, at most max_passes. Returns the flip
// count, negated when the pass budget ran out while flips still happened.
// The last argument has no effect.
int flip_skinny_triangles(vorn::TriMesh& mesh, double degrees, int max_passes, bool unused = false);

// Collapses every halfedge not longer than max_length that OpenMesh lets go
// (its start vertex goes, its end vertex stays where it is); returns how many.
int collapse_short_edges(vorn::TriMesh& mesh, double max_length);

// Kept for callers that expect it: changes nothing and returns 0.
int check_degenerate_triangles(vorn::TriMesh& mesh);

// Gives each extra fan of faces about a pinched boundary vertex its own copy
// of the vertex; returns the number of vertices split.
int split_nonmanifold_vertices(vorn::TriMesh& mesh);

// A new mesh with coincident boundary vertices welded through the triangle
// soup (welding and zipping at the given fractions); the input is unchanged.
vorn::Ref<vorn::TriMesh> weld_boundaries(const vorn::TriMesh& mesh, double weld_fraction, double zip_fraction,
                                         bool verbose);

// Moves every vertex (by index, deleted ones included) by a random offset
// from the ball of the given radius, drawn from a fresh generator with seed
// 5489, so equal meshes and radii give equal results. A radius that is not a
// positive finite number throws std::invalid_argument (mesh unchanged).
void jitter_positions(vorn::TriMesh& mesh, double radius);

// Deletes the two faces about every interior vertex of valence 2 (two faces
// over the same three vertices, back to back); returns how many faces went.
int remove_twin_triangles(vorn::TriMesh& mesh);

// Rebuilds the mesh from its planar regions (polygon faces within 1e-4 of
// the mesh's size of a plane, triangulated afresh), so flat areas carry
// few triangles. Throws what the polygon mesh throws (a mesh with boundary,
// a region touching itself at a vertex); the mesh is then left as it was.
void simplify_flat_regions(vorn::TriMesh& mesh);

// The four above in turn, as intersections are prepared: skinny flips
// (`degrees`, max_passes), short-edge collapses (max_length), isolated
// vertices and twin triangles. Results are those of the four calls; it only
// skips the scans for deleted elements that the collapse has made needless.
void clean_before_intersections(vorn::TriMesh& mesh, double degrees, int max_passes, double max_length);

// --------------------------------------- error reports and boundary loops

// Boundary halfedges (without a face) in `next` order, the first not repeated.
using boundary_loop_t = std::vector<OpenMesh::HalfedgeHandle>;

// The halfedges from `start` along next until start comes round again (for a
// halfedge with a face, that face's halfedges). Throws std::runtime_error
// when the walk does not close within the halfedge count.
boundary_loop_t find_boundary_loop(const vorn::TriMesh& mesh, const OpenMesh::HalfedgeHandle& start);

// One loop per hole, in the order of their lowest halfedge index.
std::vector<boundary_loop_t> find_boundary_loops(const vorn::TriMesh& mesh);

// Closes the hole of `loop` unless its perimeter exceeds `bound`; whether
// faces were added.
bool fill_hole(vorn::TriMesh& mesh, const boundary_loop_t& loop, double bound);

// Every hole (hole_error_t, its loop's points) and then every edge-face
// crossing (intersection_error_t) of the mesh. The mesh's elements are not
// changed; the crossing search may attach its temporary properties.
std::vector<mesh_error_p> find_mesh_errors(vorn::TriMesh& mesh);

// ------------------------------ self-intersections, clipping and partition

// Resolves the self-intersections of a closed mesh in place, keeping the
// surface patches whose ray depth equals `depth` (0: the outer skin). With
// `force` the patches are classified even when nothing crosses; with
// `skip_closed_check` an open mesh is accepted. Throws nonclosed_error for an
// open mesh; on any failure the mesh is left as it was.
void fix_self_intersections(vorn::TriMesh& mesh, int depth, bool force, bool skip_closed_check);
// The same without the working copy, for a caller that drops the mesh when
// this throws: after a failure the mesh is left part-way.
void fix_self_intersections_in_place(vorn::TriMesh& mesh, int depth, bool force, bool skip_closed_check);

// A copy of `mesh` with its near contacts to itself and to `obstacle` pushed
// apart; the obstacle's faces are not returned.
vorn::Ref<vorn::TriMesh> remove_primitive_intersections(const vorn::TriMesh& mesh, const vorn::TriMesh& obstacle);

// The part of `mesh` outside the closed `clipper`'s solid, open along the cut.
vorn::Ref<vorn::TriMesh> clip_mesh(const vorn::TriMesh& mesh, const vorn::TriMesh& clipper);
// `mesh` cut along `clipper` with its patches classified against it (the
// clipper's faces removed); the clipper's volume and the face property
// "origin" (1 for faces of `mesh`) are handed out.
vorn::Ref<vorn::TriMesh> clip_helper(const vorn::TriMesh& mesh, const vorn::TriMesh& clipper, double& clipper_volume,
                                     OpenMesh::FPropHandleT<int>& origin);
// (part of `mesh` outside `partitioner`, part inside), each open along the cut.
std::pair<vorn::Ref<vorn::TriMesh>, vorn::Ref<vorn::TriMesh>> partition_mesh(const vorn::TriMesh& mesh,
                                                                             const vorn::TriMesh& partitioner);

}  // namespace plyvex

// ------------------------------------------------------- eating thin parts
//
// Needle and cap triangles, folds whose two sides almost touch and small
// handles are removed by local edits: collapses, flips, snapping a vertex
// onto the face across a fold, splitting two crossing edges, and cutting and
// re-closing the surface where a collapse or flip is topologically refused.
// The trailing bool of several of these has no effect. The helpers work in
// place and leave deleted elements uncollected; they report a topology they
// cannot edit through vorn::debug::assertion_failed (vorn::assertion_error).

#include <unordered_set>

#include "vorn/hash.h"

namespace plyvex {

using edge_work_set_t = std::unordered_set<OpenMesh::EdgeHandle, vorn::Hasher>;

// Removes the thin parts of a closed, consistently oriented mesh; returns the
// number of edits. Tolerances scale by the box diagonal D: a fold is closer
// than epsilon D, snaps reach reach_fraction D; faces of quality below
// min_quality are poor. Works in passes (at most 21) over the candidate
// edges, at most 50000 edges taken in all (past that it stops, says so and
// keeps what it did). Works on a copy: when an edit meets a topology it
// cannot cut and close, throws std::runtime_error and leaves the mesh as it
// was.
int eat_thin_parts(vorn::TriMesh& mesh, double epsilon, double min_quality, double reach_fraction);

// The class of an edge: 0 no candidate (deleted, boundary, or neither poor
// nor folded); 1 a fold (faces of min_quality or better, normals more than
// 90 degrees apart, the far vertex within delta of the first face's plane);
// 2 (3) one (both) face(s) poor and the edge the longest of that face (of the
// quad); 4 (5) the same, the edge not the longest.
int is_flat(const vorn::TriMesh& mesh, OpenMesh::EdgeHandle e, double delta, double min_quality, bool unused = false);

// Whether the start of h may merge into its end: the end lies within a mean
// squared distance delta^2 of the start's other face planes and the faces'
// area grows by at most 0.1 %.
bool can_vertex_move(vorn::TriMesh& mesh, OpenMesh::HalfedgeHandle h, double delta, bool unused = false);
// Whether v may move to target: within a mean squared distance delta^2 of
// the planes of its faces.
bool can_vertex_move(vorn::TriMesh& mesh, OpenMesh::VertexHandle v, const vorn::OVec<double, 3>& target,
                     double delta, bool unused = false);

// Adds to the work set every spoke and rim edge of the one-rings of the
// vertices that is_flat classes as a candidate.
void check_for_flat_edges(const vorn::TriMesh& mesh, const std::vector<OpenMesh::VertexHandle>& vertices,
                          double delta, double min_quality, edge_work_set_t& work_set);

// Cuts through the neck that makes the collapse of e impossible (e, its ends
// and a third vertex form a triangle that is no face) and caps both cut
// ends; returns the vertices to examine again.
std::vector<OpenMesh::VertexHandle> remove_uncollapsible_edge(vorn::TriMesh& mesh, OpenMesh::EdgeHandle e,
                                                              bool unused = false);
// Removes what makes the flip of e impossible (the edge across its quad
// exists): a pinched vertex, a loose tetrahedron, a valence-3 end, or a neck
// cut open and closed again; returns the vertices to examine again.
std::vector<OpenMesh::VertexHandle> remove_unflippable_edge(vorn::TriMesh& mesh, OpenMesh::EdgeHandle e,
                                                            bool unused = false);
// Collapses the shortest of the quad around e (its four sides, then e) that
// OpenMesh allows; after a refusal only candidates up to max_length are
// tried. Returns the surviving vertex, invalid when nothing collapsed.
OpenMesh::VertexHandle collapse_shortest_edge_in_quad(vorn::TriMesh& mesh, OpenMesh::EdgeHandle e, double max_length,
                                                      bool unused = false);
// Splits the edges of ha and hb with one new vertex each, both at the point
// of parameter params[0] on ha; returns them (the one on ha first).
vorn::Vector<OpenMesh::VertexHandle, 2> split_intersecting_edges(vorn::TriMesh& mesh, OpenMesh::HalfedgeHandle ha,
                                                                 OpenMesh::HalfedgeHandle hb,
                                                                 const vorn::Vector<double, 2>& params);

}  // namespace plyvex

// ------------------------------------------------------ the repair pipeline

namespace plyvex {

// Turns a mesh into a closed, consistently oriented two-manifold without
// slivers, thin fins, small components or self-intersections: holes filled,
// orientation fixed, components below bubble_fraction of the volume removed,
// corners wider than skinny_degrees flipped away, edges up to short_fraction
// of the box diagonal D collapsed, the surface remeshed (collapses moving it
// by at most short_fraction D), thin parts eaten and self-intersections
// resolved. With offset_fraction the surface is moved out by that fraction
// of D while it is remeshed and resolved, and back in afterwards. Progress
// lines go to standard output. Works on a copy: on any failure the mesh is
// left as it was. Throws std::invalid_argument for a mesh without faces, an
// argument that is not finite, or a negative bubble_fraction,
// skinny_degrees or short_fraction; nonclosed_error when
// a hole cannot be filled, std::runtime_error when near contacts cannot be
// separated, a thin part cannot be eaten, nothing of the mesh is left, or
// the mesh still has degeneracies or crossings after ten clean-up rounds.
void repair_mesh(vorn::TriMesh& mesh, double bubble_fraction, double skinny_degrees, double short_fraction,
                 double offset_fraction);

}  // namespace plyvex
