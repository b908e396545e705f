// Mesh repair: clean-up operations, error reports and boundary loops, and the
// removal of self-intersections, clipping and partition.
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
