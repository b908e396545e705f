// Moving the surface of a triangle mesh by a distance along its normals.
//
// A positive distance moves the surface outward, along the outward normals
// of a counter-clockwise oriented closed mesh. Four ways: vertices moved along
// a stable normal (offset_mesh_normal, offset_mesh), vertices moved to the
// meeting point of their offset face planes (offset_mesh_approximate), the
// surface rebuilt through a signed level set (offset_mesh_implicit, hollow),
// and a new mesh of face copies, edge strips and vertex fans that moves as
// one (remesh_offset_mesh). Progress lines go to standard output.
#pragma once

#include "vorn/ref.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

// offset_mesh_normal with the distance, one step and 178 degrees.
void offset_mesh(vorn::TriMesh& mesh, double distance);
// In `steps` steps: faces next to edges folded by max_angle degrees or more
// are split, then every vertex moves along its stable normal (175 degrees).
void offset_mesh_normal(vorn::TriMesh& mesh, double distance, int steps, double max_angle);
// Unit direction a vertex moves in: away from its neighbours at a vertex with
// an edge folded by more than max_angle degrees, else the sector-angle
// weighted face normal. (0, 0, 0) for a vertex without edges or a zero sum
// at a smooth vertex; (1, 0, 0) for a zero sum at a sharp one.
vorn::Vec3 stable_normal(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v, double max_angle);
// In `steps` steps, every vertex moves to the least-squares meeting point of
// its offset face planes, at most factor * step away (farther: along the
// stable normal). Writes a message when verbose.
void offset_mesh_approximate(vorn::TriMesh& mesh, double distance, int steps, bool verbose, double factor);
// Replaces the mesh by the zero level of its signed level set moved by the
// distance; the grid spacing is the bounding-box diagonal / resolution.
// Throws std::invalid_argument for a mesh without faces or extent, a
// non-positive resolution or a non-finite distance.
void offset_mesh_implicit(vorn::TriMesh& mesh, double distance, int resolution);
// Adds to a closed mesh an inner shell at the given wall thickness, facing
// into the cavity. Throws std::invalid_argument (mesh unchanged) for a mesh
// without faces, a mesh whose volume is not positive (inward-facing or open),
// a thickness that is not positive, or one that leaves no cavity.
void hollow(vorn::TriMesh& mesh, double thickness, int resolution);
// split_for_offsetting, then offset_prepared_mesh by the distance. The third
// argument is not read.
vorn::Ref<vorn::TriMesh> remesh_offset_mesh(vorn::TriMesh& mesh, double distance, double);
// A new mesh with a copy of every face, a strip of four triangles per edge
// and a fan per vertex, each vertex carrying its direction in the vertex
// property "offset normal". The input must be closed, without deleted
// elements or isolated vertices (std::invalid_argument otherwise); only its
// normals change.
vorn::Ref<vorn::TriMesh> split_for_offsetting(vorn::TriMesh& mesh);
// Moves every vertex by distance * its "offset normal" (failed assertion
// "there" when the mesh has none).
void offset_prepared_mesh(vorn::TriMesh& mesh, double distance);

}  // namespace plyvex
