// Free functions that measure, split, copy, reorient and build triangle
// meshes. They keep no state between calls.
//
// "Live" elements below are those a mesh iteration visits: elements whose
// status has the deleted or hidden bit are passed over when the mesh carries
// status for their kind. Handles are not checked; callers pass valid ones.
//
// Implemented in mesh-utilities.cpp, mesh-union.cpp (join_meshes).
#pragma once

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/mat.h"
#include "fab/base/random.h"
#include "fab/geom/plane.h"
#include "fab/geom/triangle.h"
#include "vorn/box.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

using face_list_t = std::vector<OpenMesh::FaceHandle>;

// Box over the live vertices; the empty box when there are none.
vorn::Box<vorn::Vec3> bounding_box(const vorn::TriMesh& mesh);

// Unit mean of the normals of the edge's two faces (the edge needs a face on
// both sides). For opposite normals: a unit vector perpendicular to the edge
// and to the first face's normal; (1, 0, 0) when even that is undefined.
vorn::Vec3 slow_edge_normal(const vorn::TriMesh& mesh, OpenMesh::EdgeHandle e);

// Signed volume enclosed by the faces that are not deleted (positive for a
// closed shell facing outwards); *area, when given, receives their area.
double measure_volume(const vorn::TriMesh& mesh, double* area = nullptr);
// The same over the listed faces, measured about the mean of their corners.
double measure_volume(const vorn::TriMesh& mesh, const face_list_t& faces, double* area = nullptr);

// The live faces grouped by edge-connected component; components ordered by
// their lowest face index, faces in index order within each.
std::vector<face_list_t> get_connected_components(const vorn::TriMesh& mesh);

// A new mesh holding copies of the listed faces (positions and connectivity
// only). vertex_map (cleared first) receives old -> new vertex handles.
vorn::Ref<vorn::TriMesh> extract_faces(const vorn::TriMesh& mesh, const face_list_t& faces);
vorn::Ref<vorn::TriMesh> extract_faces(const vorn::TriMesh& mesh, const face_list_t& faces,
                                       std::map<OpenMesh::VertexHandle, OpenMesh::VertexHandle>& vertex_map);

// The fans of faces about a vertex, split at boundary gaps, circling from the
// vertex's own outgoing halfedge (meant for boundary vertices; a vertex whose
// fan has no gap gives an empty list). The second form also splits at the
// listed interior edges and joins the last fan onto the first. Throws
// std::runtime_error when the fan does not close (broken connectivity).
std::vector<face_list_t> get_surface_components(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v);
std::vector<face_list_t> get_surface_components(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v,
                                                const std::set<OpenMesh::EdgeHandle>& split_edges);

// A copy of `a` with the live faces of `b` added, b's vertices appended in the
// order those faces first use them (vertices no face uses stay out). The
// result is what adding the faces one by one with add_face gives, refused
// faces (with OpenMesh's message) included.
vorn::Ref<vorn::TriMesh> join_meshes(const vorn::TriMesh& a, const vorn::TriMesh& b);

// Reverses every live face (boundary loops included) in place. Normals are
// not recomputed.
void flip_mesh(vorn::TriMesh& mesh);
// Reverses the listed faces, which must make up whole components: an edge of
// a listed face may border only listed faces or a boundary. Throws
// std::invalid_argument, with the mesh unchanged, when they do not.
void flip_mesh(vorn::TriMesh& mesh, const face_list_t& faces);

// Reflects every vertex in the plane (normal taken as unit; a zero normal
// means the x axis) and reverses the faces so they face outwards again.
void mirror(vorn::TriMesh& mesh, const plane_t& plane);

// Every vertex p becomes m p; face and vertex normals the mesh carries are
// recomputed. Faces are not reversed for a matrix of negative determinant.
void warp(vorn::TriMesh& mesh, const mat_t<3, 3>& m);

// One triangle per face that is not deleted, in face index order, corners in
// the face's vertex order. faces, when given, receives the face of each.
std::vector<triangle_t<3>> triangles(const vorn::TriMesh& mesh, face_list_t* faces = nullptr);

// Adds the fan (apex, r[i], r[i+1]) over the ring, closed with
// (apex, r[n-1], r[0]) first when `closed`. Returns the faces added, or -1
// (with a warning on standard error) at the first face the mesh refuses;
// faces added before it stay.
int make_triangle_fan(vorn::TriMesh& mesh, const std::vector<OpenMesh::VertexHandle>& ring,
                      OpenMesh::VertexHandle apex, bool closed);
// Fans the closed ring from its own vertex r[apex]: n - 2 faces.
int make_triangle_fan(vorn::TriMesh& mesh, const std::vector<OpenMesh::VertexHandle>& ring, int apex);

// Appends an axis-aligned box of 8 vertices and 12 faces (counter-clockwise
// from outside for a positive size); the vertices get `colour` when the mesh
// carries vertex colours.
void make_cube(vorn::TriMesh& mesh, const vorn::Vec3& centre, const vorn::Vec3& size,
               const vorn::OVec<unsigned char, 4>& colour);

// Radius of the circle through a, b, c (1e10 when they are nearly in line,
// turning back to front at b); angle receives the signed angle at b from the
// direction of a to that of c about d (pi for points in line).
double radius_of_curvature(vorn::Vec3 a, vorn::Vec3 b, vorn::Vec3 c, vorn::Vec3 d, double& angle);

// Signed angle between the two faces of the halfedge's edge, measured about
// the edge (pi for a flat pair). Throws std::invalid_argument on a boundary
// edge and degeneracy_error when a face cannot be cut across the edge.
double angle_at(const vorn::TriMesh& mesh, OpenMesh::HalfedgeHandle h);

// p moved by an offset drawn uniformly from the closed ball of radius r (one
// generator output per component, a whole offset redrawn while it lies
// outside the ball). r = 0 returns p and draws nothing; a negative or
// non-finite r throws std::invalid_argument.
template <int d>
  requires(d >= 2 && d <= 4)
vorn::Vector<double, d> jitter_position(const vorn::Vector<double, d>& p, double r, rng_t& gen) {
  if (!(r >= 0) || !std::isfinite(r)) throw invalid_input_error("jitter_position: the radius must be finite and not negative");
  if (r == 0) return p;
  vorn::Vector<double, d> offset;
  do {
    for (int i = 0; i < d; i++) offset[i] = random_real(gen, -r, r);
  } while (offset.magnitude() > r);
  return p + offset;
}

}  // namespace plyvex
