// The crimpa joinery: a hollow tube of circular section along every edge of
// a triangle mesh. Both ends of a tube are flattened, drilled and bent at the
// crimp so that the flat lies perpendicular to the vertex normal; at a vertex
// the flats of its tubes are stacked along the normal on one bolt. compute
// decides the normals, the stacking order, each tube's direction and length
// and each flat's length (lengthening flats whose bent parts collide);
// print writes base + "-incidence.txt" (the stacks) and base + "-edges.txt"
// (the cut list). Vertex numbers are those of the reordered edge graph.
//
// Implemented in edge-joinery-crimpa.cpp (the kind),
// edge-joinery-crimpa-print.cpp (its reports).
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fab/geom/edge-joinery.h"
#include "fab/geom/edge-mesh.h"
#include "vorn/hash.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace edge_joinery {

// The edge graph of the mesh less the edges in skip, with the mesh's vertex
// normals (unit face normals summed and normalised), numbered by reorder().
edge_mesh_p edges_with_normals(const vorn::TriMesh& mesh, const std::vector<int>& skip);

// The k vertices of the graph with the smallest position . direction (ties:
// lower index); every vertex for k above the count, none for k <= 0.
std::unordered_set<int> swept_vertices(const edge_mesh_t& graph, vorn::Vec3 direction, int k);

class crimpa_joinery_t : public joinery_t {
 public:
  struct cylinder_t;
  // One flattened end of a tube.
  struct flat_t {
    double length = 0;            // from the tube's end to the crimp
    vorn::Vec3 crimp;             // where the flat meets the circular part
    vorn::Vec3 hole;              // centre of the hole: the flat's place in its stack
    vorn::Vec3 normal;            // the vertex normal
    vorn::Vec3 outward;           // unit, in the flat's plane, from the crimp toward the tube's end
    cylinder_t* cylinder = nullptr;
  };
  // One tube.
  struct cylinder_t {
    int vertices[2] = {0, 0};  // the smaller index first
    vorn::Vec3 axis;           // unit, from the first vertex's end toward the second's
    double length = 0;         // tube to cut, before flattening
    flat_t flat0;              // end at the first vertex
    flat_t flat1;              // end at the second vertex
    bool dirty = false;        // axis and what follows from it to be recomputed
  };
  using key_t = vorn::Vector<int, 2>;

  // Builds the edge graph with normals and binds "edge_diameter",
  // "inner_diameter", "flat_length", "flat_length_growth", "flat_shrinkage",
  // "extra_length", "hole_fraction" and "angle_at_crimp" (degrees).
  crimpa_joinery_t(const vorn::TriMesh& mesh, boost::shared_ptr<prop_manager> props);
  ~crimpa_joinery_t() override;

  // Throws std::runtime_error "crimpa joinery: edge diameter %g < inner
  // diameter %g" before any change when the wall would be negative, and
  // std::runtime_error when flats still collide after max_collision_passes
  // passes. Progress lines go to the console sink; axis errors are appended
  // to `errors` as found, small-angle errors of the last pass once each.
  void compute() override;
  // The incidence report, then the edge report (format unused). Throws
  // std::runtime_error "can't open '%s' for writing".
  void print(const std::string& base, const std::string& format) const override;
  int edge_count() const override;
  int vertex_count() const override;
  double total_length() const override;
  std::unordered_set<int> swept(vorn::Vec3 direction, int k) const override;
  std::vector<error_p> warnings() const override { return errors; }

  // Side profile of a flat and its bent part in (distance from the tube's
  // end, height along the vertex normal): six points offset by 99 % of the
  // wall thickness.
  std::vector<vorn::Vec2> bent_profile(const flat_t& flat) const;
  // The flat at vertex v of the tube to neighbour n; asserts it exists.
  const flat_t& flat_at(int v, int n) const;

  static constexpr int max_collision_passes = 1000;  // bound on the lengthening passes

  boost::shared_ptr<prop_manager> keep_props;  // the manager outlives the bound references
  edge_mesh_p mesh;
  std::vector<cylinder_t> cylinders;
  std::unordered_map<key_t, flat_t*, vorn::Hasher> flats;
  std::vector<error_p> errors;
  const double& edge_diameter;
  const double& inner_diameter;
  const double& flat_length;
  const double& flat_length_growth;
  const double& flat_shrinkage;
  const double& extra_length;
  const double& hole_fraction;
  const double& angle_at_crimp;
};

// The twist between the tube's two bent ends, radians in [-pi, pi): minus
// the angle from the first end's bend side to the second's about the axis.
double crimpa_twist(const crimpa_joinery_t::cylinder_t& cylinder);

}  // namespace edge_joinery
}  // namespace plyvex
