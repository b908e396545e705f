// The kinds over an edge graph: balls and rods, and one continuous path.
//
// ball_joinery_t: every vertex a ball of "ball_diameter", drilled with one
// hole per edge; every edge a rod (cylinder_t) of "edge_diameter" whose ends
// sit "hole_depth" deep in the balls. compute makes the rods with their cut
// lengths and records every pair of holes of one ball that would meet inside
// it (small_angle_error_t). print writes base + "-edges.txt" (the rods to
// cut) and the helper sheets base + "-helpers-<n>.<format>": one flat
// drilling template per ball, its arms pointing at the holes.
//
// balloon_joinery_t: one continuous strand along every edge. Where the graph
// has more than two vertices of odd degree, the shortest stretches between
// them are doubled (the strand runs along them twice), then an Eulerian path
// runs over every edge. print writes base + "-incidence.txt" (per vertex the
// steps arriving and leaving) and base + "-path.txt" (the steps with their
// straight lengths).
//
// Both renumber their graph in its vertex order (edge_mesh_t::reorder); every
// vertex number they report is a number of that copy.
//
// Implemented in edge-joinery-ball.cpp (the two kinds),
// edge-joinery-ball-print.cpp (their reports and the helper sheets).
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/edge-joinery.h"
#include "fab/geom/edge-mesh.h"
#include "fab/geom/graph.h"
#include "fab/geom/part.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace edge_joinery {

// The k vertices of the graph met first by a plane swept along `direction`:
// smallest position . direction first, ties by lower index. k above the
// vertex count gives every vertex; k of 0 or less the empty set.
std::unordered_set<int> swept_helper(const edge_mesh_t& graph, vorn::Vec3 direction, int k);

// One rod of the ball joinery.
struct cylinder_t {
  int vertex0 = 0;     // the smaller vertex number of the edge
  int vertex1 = 0;     // the larger
  vorn::Vec3 center;   // midpoint of the two vertices
  vorn::Vec3 axis;     // unit, vertex0 to vertex1; (1, 0, 0) for a zero-length edge
  double length = 0;   // cut length: edge length - ball_diameter + 2 depth, depth = min(hole_depth, ball_diameter/2)
};

class ball_joinery_t : public joinery_t {
 public:
  // Renumbers a copy of the graph (the caller's is not changed), binds the
  // base properties, then "ball_diameter", "edge_diameter", "hole_depth".
  ball_joinery_t(edge_mesh_p mesh, boost::shared_ptr<prop_manager> props);
  ~ball_joinery_t() override;

  // Appends one cylinder per edge, by (vertex0, vertex1), and a
  // small_angle_error_t for every two edges of a ball whose holes meet
  // inside it (every pair when a hole is as wide as the ball's drilled core
  // or wider). Raises nothing.
  void compute() override;
  // The edge report, then the helper sheets (none with format "none").
  // Throws std::runtime_error "can't open '%s' for writing", "failed to find
  // a decent center point, degree %d", and a clear error naming the ball
  // when its helper cannot be drawn (an arm not longer than the helper
  // radius, or an outline that is not one polygon); std::invalid_argument
  // for a ball_diameter or helper size of 0 or less.
  void print(const std::string& base, const std::string& format) const override;
  int edge_count() const override;
  int vertex_count() const override;
  double total_length() const override;
  std::unordered_set<int> swept(vorn::Vec3 direction, int k) const override;
  std::vector<error_p> warnings() const override { return errors; }

  // The drilling templates, one per vertex in ascending order (print's
  // sheets); same draws at every call (seed 21273).
  std::vector<part_p> helper_parts() const;

  boost::shared_ptr<prop_manager> keep_props;  // the manager outlives the kind's bound references
  edge_mesh_p mesh;
  std::vector<cylinder_t> cylinders;
  std::vector<error_p> errors;  // small_angle_error_t records of compute
  const double& ball_diameter;
  const double& edge_diameter;
  const double& hole_depth;
};

class balloon_joinery_t : public joinery_t {
 public:
  // Renumbers a copy of the graph (the caller's is not changed) and binds
  // the base properties.
  balloon_joinery_t(edge_mesh_p mesh, boost::shared_ptr<prop_manager> props);
  ~balloon_joinery_t() override;

  // graph := the adjacency lists plus the doubled stretches; path := an
  // Eulerian path over graph, from an odd vertex when two remain, else from
  // vertex 0. Throws std::runtime_error "edge graph is not connected: ..."
  // naming the components (nothing changes), or "edge graph has no vertices".
  // Posts "odd degree vertices = N" and "vertices = V, path length = S".
  void compute() override;
  // The incidence and path reports; format is not used. Throws
  // std::runtime_error "can't open '%s' for writing".
  void print(const std::string& base, const std::string& format) const override;
  int edge_count() const override;  // steps: path size - 1 (-1 before compute)
  int vertex_count() const override;
  double total_length() const override;  // sum of the steps' straight lengths
  std::unordered_set<int> swept(vorn::Vec3 direction, int k) const override;

  boost::shared_ptr<prop_manager> keep_props;
  edge_mesh_p mesh;
  graph_t graph;          // mesh's lists plus the doubled edges, each listed at both ends
  std::vector<int> path;  // step i runs from path[i] to path[i + 1]
};

}  // namespace edge_joinery
}  // namespace plyvex
