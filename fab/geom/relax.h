// Isotropic remeshing: edges are split, collapsed and flipped towards one
// target length and vertices slide tangentially, drawn back onto the input
// surface, while sharp edges and corners stay where they are. Each step and
// the small measures the steps use are exported on their own.
//
// Feature flags are OpenMesh's status bit (16) on edges and vertices; a
// locked edge or vertex (bit 2) is always a feature. Every loop passes over
// elements marked deleted or hidden. Angles are in degrees unless a name says
// radians. Progress lines (verbose) go to standard output through post().
#pragma once

#include <vector>

#include "fab/geom/abb-tree.h"
#include "vorn/trimesh.h"

namespace plyvex {

// Remeshes in place towards edges of target_length L; returns true when any
// step changed the mesh. Each iteration splits edges longer than
// max_factor L (when `split`), collapses edges not longer than min_factor L
// (when `collapse`; a collapse may move the surface by a mean distance of at
// most dist_tol, L / 50 when dist_tol < 0, and edges below tiny_factor times
// the input's box diagonal go without geometric checks), flips edges to
// better triangles (faces within flat_angle count as flat), marks features
// (edges bent more than feature_angle) and relaxes the other vertices (with
// `project`, onto the tangent plane and the input surface). It stops after
// `iterations` iterations, or once the worst face quality exceeds
// min_quality or stops changing; with converge_first those tests wait for an
// iteration that neither split, collapsed nor flipped. With keep_boundary
// boundary edges are neither split nor collapsed. `reserved` is not read.
// The mesh is garbage-collected first; temporary properties and the normals
// requested here are released at the end.
bool relax(vorn::TriMesh& mesh, double target_length, double feature_angle, double min_quality, bool converge_first,
           int iterations, bool collapse, bool split, double dist_tol, double flat_angle, double tiny_factor,
           bool verbose, double min_factor, double max_factor, int reserved, bool project, bool keep_boundary);

// The arguments of relax by name, defaults those every caller shares.
struct relax_options_t {
  double target_length = 1.0;  // L, model units
  double feature_angle = 1.0;  // degrees
  double min_quality = 0.1;    // stop once the worst face quality exceeds it
  bool converge_first = false; // test the stop only after a quiet iteration
  int iterations = 10;
  bool collapse = true;
  bool split = true;
  double dist_tol = -1.0;      // largest mean surface move of a collapse; < 0: L / 50
  double flat_angle = 1.0;     // degrees
  double tiny_factor = 1e-6;   // of the input's box diagonal
  bool verbose = false;
  double min_factor = 0.1;     // collapse edges up to min_factor L
  double max_factor = 10.0;    // split edges beyond max_factor L
  bool project = true;
  bool keep_boundary = false;
};
bool relax(vorn::TriMesh& mesh, const relax_options_t& options);

// The three ways the library remeshes. Repair: the mean edge length, feature
// angle 1, collapses up to 0.1 L, splits beyond 10 L, the given collapse
// tolerance. Shrinkwrap: the given length, feature angle 5, converging
// first, edges kept within [0.8 L, 4/3 L], dist_tol L / 50. Plates: the mean
// edge length, feature angle 20, quality 1, no splits, dist_tol 1e-5 of the
// largest extent, collapses up to 0.8 L.
relax_options_t relax_repair_options(double mean_edge_length, double dist_tol);
relax_options_t relax_shrinkwrap_options(double target_length);
relax_options_t relax_plates_options(double mean_edge_length, double largest_extent);

// ---------------------------------------------------------------- measures

// (4/sqrt 3) area / mean squared side of the triangle (a, b, c): 1 when
// equilateral, 0 when flat.
double triangle_quality(const vorn::Vec3& a, const vorn::Vec3& b, const vorn::Vec3& c);

// The smallest face quality (triangle_quality); 1 for a mesh without faces.
// The flag is not read.
double relax_mesh_quality(const vorn::TriMesh& mesh, bool unused = false);

// Acos of u . w clamped to [-1, 1]: the angle between two unit normals.
double abs_dihedral_angle(const vorn::Vec3& u, const vorn::Vec3& w);
// Sum over the vertex's edges of the absolute dihedral angle (radians).
double abs_dihedral_angle_sum(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v);
// 2 pi minus the sum of the vertex's corner angles (radians).
double angle_defect(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v);

// ---------------------------------------------------------------- features

// An edge is a feature when locked or bent by more than `radians`.
bool relax_is_feature(const vorn::TriMesh& mesh, OpenMesh::EdgeHandle e, double radians);
// A vertex is a feature when locked or on a feature edge; and, unless it is
// flagged already, when its normal vanishes or (off the boundary) its angle
// defect exceeds `radians` in absolute value.
bool relax_is_feature(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v, double radians);
// Sets the feature flag of every edge, then of every vertex, by the rules
// above at `degrees`. Requests edge and vertex status when missing.
void relax_mark_features(vorn::TriMesh& mesh, double degrees);
// The same for the edges around the given vertices (invalid handles are
// skipped) and then the ends of those edges.
void relax_mark_features(vorn::TriMesh& mesh, const std::vector<OpenMesh::VertexHandle>& vertices, double degrees);

// Vertex colours: feature vertices red (255, 0, 0, 255), every other vertex
// slot grey (100, 100, 100, 255). Requests vertex colours when missing.
void show_features(vorn::TriMesh& mesh);

// ------------------------------------------------------------------- steps
//
// Each requests the status it needs. The split and the flips keep handles;
// the collapse ends with a garbage collection.

// Splits every edge longer than max_length (with keep_boundary: every
// interior one) into `pieces` equal parts; edges made here are not examined
// again. True when an edge was split.
bool relax_split_long_edges(vorn::TriMesh& mesh, double max_length, double feature_angle, double pieces,
                            bool keep_boundary);
// Collapses edges not longer than min_length, in passes until one collapses
// nothing, unless the collapse would fold a face by more than 45 degrees,
// make an edge beyond max_length, bend a boundary by more than boundary_angle
// or move the surface by a mean squared distance above max_sq_dist (edges
// up to tiny_length go unchecked). True when an edge was collapsed.
bool relax_collapse_short_edges(vorn::TriMesh& mesh, double min_length, double max_length, double max_sq_dist,
                                double boundary_angle, double tiny_length, double feature_angle, bool verbose,
                                bool keep_boundary);
// Flips edges of a convex, nearly flat (or capped) quad whose new triangles
// are better (quality mode) or nearer the target length (length_mode), in
// at most max_passes passes. True when an edge was flipped.
bool relax_flip_edges(vorn::TriMesh& mesh, double flat_angle, double feature_angle, double target_length,
                      bool length_mode, int max_passes);
// Moves each vertex that is no feature and not on the boundary to the mean
// of its neighbours (with `project`: onto its tangent plane, then onto the
// nearest point of `input`), unless that bends its edges by more than
// pi / 4 in all. True when a vertex moved.
bool relax_tangential_relaxation(vorn::TriMesh& mesh, const abb_tree_t<3, 2>& input, bool project);
// Flips flat, non-feature edges where that brings the valences of the four
// quad vertices nearer 6 (4 on a boundary). True when an edge was flipped.
bool relax_optimize_valences(vorn::TriMesh& mesh, double degrees);

// Whether collapsing h (its start moved onto its end) would turn a remaining
// face's stored normal by more than acos(min_cos). Needs current face
// normals when the mesh carries them; otherwise normals come from points.
bool will_collapse_create_foldovers(vorn::TriMesh& mesh, OpenMesh::HalfedgeHandle h, double min_cos);
// Whether flipping e would give a flat triangle or fold the quad by more
// than acos(min_cos).
bool will_flip_create_foldovers(const vorn::TriMesh& mesh, OpenMesh::EdgeHandle e, double min_cos);

}  // namespace plyvex
