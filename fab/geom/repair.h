// Mesh repair: clean-up operations, error reports and boundary loops, and the
// removal of self-intersections, clipping and partition.
#pragma once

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

}  // namespace plyvex
