// The edge mesh: the graph of straight edges a wire structure is built on
// (points in space joined by edges), made from the edges of a triangle mesh
// or from explicit point and adjacency lists, and the surface-plus-internal
// lattice that stiffens a model's surface edges with points inside it.
//
// The breadth-first vertex order (vertex_order) numbers the vertices in the
// reports of every edge-joinery kind: a kind over a triangle mesh keeps
// vertex_order() and its inverse_permutation; a kind handed an edge_mesh_p
// works on reorder() of it.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/errors.h"
#include "fab/geom/graph.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

class edge_mesh_t;
using edge_mesh_p = boost::shared_ptr<edge_mesh_t>;

class edge_mesh_t {
 public:
  // Copies both lists; normals empty. Throws invalid_input_error when the
  // lists differ in length or an adjacency entry is not a vertex index (it
  // names the vertex).
  edge_mesh_t(const std::vector<vorn::Vec3>& vertices, const graph_t& neighbors);
  // The mesh's vertices and its edges less those whose index is in
  // skip_edges: halfedges in index order, each kept one appending its end
  // vertex to its start vertex's list (so every kept edge is listed at both
  // ends). Normals empty.
  edge_mesh_t(const vorn::TriMesh& mesh, const std::vector<int>& skip_edges);
  ~edge_mesh_t();

  int n_vertices() const { return int(vertices.size()); }

  // A permutation of 0..n-1, position k holding the vertex that comes k-th:
  // breadth first over `neighbors` from vertex 0, then from each vertex not
  // yet reached in order of increasing z (equal heights: lower index first).
  std::vector<int> vertex_order() const;
  // A new edge mesh numbered by vertex_order() (new vertex k is old vertex
  // order[k]); normals carried along when present; every adjacency list
  // sorted ascending. The receiver is unchanged.
  edge_mesh_p reorder() const;
  // Summed length of the edges, each pair i < j of the lists counted once.
  double total_length() const;
  // 2 total_length() / (entries of all lists); 0 without entries.
  double mean_length() const;

  std::vector<vorn::Vec3> vertices;  // entry i: position of vertex i
  std::vector<vorn::Vec3> normals;   // empty, or one per vertex (written by the kinds that need them)
  graph_t neighbors;                 // entry i: the vertices joined to vertex i
};

// r of p's size with r[p[i]] = i (entries never written stay 0). Throws
// std::out_of_range for an entry outside 0..size-1.
std::vector<int> inverse_permutation(const std::vector<int>& p);

// Installs "internal_lattice", "internal_count", "internal_close_ratio" and
// "internal_min_angle" (category 2, change notification on).
void add_surface_plus_internal_props(prop_manager& props);

// The mesh's edge mesh plus about "internal_count" points inside the closed
// mesh on the crystal lattice "internal_lattice" (its spacing searched so
// that about that many nodes keep "internal_close_ratio" lattice spacings
// from the surface), joined along the lattice and to visible surface
// vertices within two spacings whose edges keep more than
// "internal_min_angle" degrees from the vertex's other edges. With
// internal_count 0 the surface edge mesh itself. Throws the lattice's
// std::runtime_error for an open or non-manifold mesh or too many nodes.
edge_mesh_p surface_plus_internal(const vorn::TriMesh& mesh, const prop_manager& props);

namespace edge_joinery {

// Two edges at a vertex meet at too small an angle for the ball joinery.
class small_angle_error_t : public error_t {
 public:
  small_angle_error_t(int vertex, int first, int second, double angle)
      : vertex(vertex), first(first), second(second), angle(angle) {}
  ~small_angle_error_t() override;
  // "small angle %g between edges %d-%d and %d-%d"
  std::string str() const override;

  int vertex;
  int first;   // first neighbour
  int second;  // second neighbour
  double angle;
};

// The axis of a tube between two vertices did not converge.
class axis_error_t : public error_t {
 public:
  axis_error_t(int a, int b, double error) : a(a), b(b), error(error) {}
  ~axis_error_t() override;
  // "axis computation for the cylinder between vertices %d and %d failed to
  // converge: error %g"
  std::string str() const override;

  int a, b;
  double error;
};

}  // namespace edge_joinery

}  // namespace plyvex
