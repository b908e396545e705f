// Crystal lattices: unbounded point lattices whose nodes are addressed by
// integer triples, and the lattice technique that fills a closed model with
// the nodes of one of them.
//
// Four kinds: simple cubic, body-centred cubic (BCC), face-centred cubic
// (FCC) and a close-packed lattice (HCP) in a sheared basis. Each tells where
// a node lies, the offsets to its nearest neighbours, their distance, the
// packing fraction of touching spheres on the nodes, and which nodes lie
// inside a closed triangle surface. Crystals never change after construction.
#pragma once

#include <unordered_set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/mat.h"
#include "fab/geom/errors.h"
#include "fab/geom/triangle.h"
#include "vorn/hash.h"
#include "vorn/rotation.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

// A set of lattice indices (i, j, k).
using node_set_t = std::unordered_set<vorn::Vector<int, 3>, vorn::Hasher>;

// The largest number of nodes one rasterisation may create unless the caller
// allows more (property "max_lattice_points" of the techniques).
constexpr long default_max_lattice_points = 10000000;

class crystal_t {
 public:
  virtual ~crystal_t();
  // Position of node n.
  virtual vorn::Vec3 pos(const vorn::Vector<int, 3>& n) const = 0;
  // Index offsets from a node to its nearest neighbours, in a fixed order.
  virtual std::vector<vorn::Vector<int, 3>> neighbors() const = 0;
  // Distance between nearest neighbours.
  virtual double min_distance() const = 0;
  // Packing fraction of touching equal spheres on the nodes.
  virtual double sphere_density() const = 0;
  // The nodes inside the closed surface the triangles form (a soup is
  // enough; an empty list gives no nodes). Before any work, refuses with
  // std::runtime_error a bounding box that holds more than max_nodes
  // lattice points or indices beyond the int range; during the work, throws
  // std::runtime_error when a column of rays keeps crossing the surface an
  // odd number of times (open or non-manifold surface) or when more than
  // max_nodes nodes are found.
  virtual node_set_t rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const = 0;
  node_set_t rasterize(const std::vector<triangle_t<3>>& triangles) const {
    return rasterize(triangles, default_max_lattice_points);
  }
};

using crystal_p = boost::shared_ptr<crystal_t>;

// Nodes at origin + spacing n. Throws std::invalid_argument unless the
// spacing is positive and finite.
class cubic_crystal_t : public crystal_t {
 public:
  cubic_crystal_t(double spacing, vorn::Vec3 origin);
  vorn::Vec3 pos(const vorn::Vector<int, 3>& n) const override;
  std::vector<vorn::Vector<int, 3>> neighbors() const override;
  double min_distance() const override;
  double sphere_density() const override;
  using crystal_t::rasterize;
  node_set_t rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const override;
  // The nodes whose voxel (the cube of side spacing centred on the node)
  // meets at least one triangle (conservative overlap test). Throws
  // std::runtime_error past max_nodes nodes (estimated from the triangles'
  // area before the work) or for indices beyond the int range.
  node_set_t rasterize_surface(const std::vector<triangle_t<3>>& triangles,
                               long max_nodes = default_max_lattice_points) const;
  // The column rasterisation keeping only the nodes the filter accepts
  // (parity 0 all, 1 equal parity of the three indices, 2 even index sum);
  // `fraction` is the share of grid nodes kept, for the estimate.
  node_set_t rasterize_filtered(const std::vector<triangle_t<3>>& triangles, long max_nodes, int parity,
                                double fraction) const;

  double spacing;
  double inv_spacing;
  vorn::Vec3 origin;
};

// Body-centred cubic of cell edge a: the grid nodes (spacing a/2) whose
// three indices are all even or all odd.
class bcc_crystal_t : public crystal_t {
 public:
  bcc_crystal_t(double a, vorn::Vec3 origin);
  vorn::Vec3 pos(const vorn::Vector<int, 3>& n) const override;
  std::vector<vorn::Vector<int, 3>> neighbors() const override;
  double min_distance() const override;
  double sphere_density() const override;
  using crystal_t::rasterize;
  node_set_t rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const override;

  cubic_crystal_t grid;
};

// Face-centred cubic of cell edge a: the grid nodes (spacing a/2) with an
// even index sum.
class fcc_crystal_t : public crystal_t {
 public:
  fcc_crystal_t(double a, vorn::Vec3 origin);
  vorn::Vec3 pos(const vorn::Vector<int, 3>& n) const override;
  std::vector<vorn::Vector<int, 3>> neighbors() const override;
  double min_distance() const override;
  double sphere_density() const override;
  using crystal_t::rasterize;
  node_set_t rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const override;

  cubic_crystal_t grid;
};

// Close-packed lattice: world space is index space times warp, whose columns
// are unit vectors pairwise 60 degrees apart.
class hcp_crystal_t : public crystal_t {
 public:
  hcp_crystal_t(double spacing, vorn::Vec3 origin);
  vorn::Vec3 pos(const vorn::Vector<int, 3>& n) const override;
  std::vector<vorn::Vector<int, 3>> neighbors() const override;
  double min_distance() const override;
  double sphere_density() const override;
  using crystal_t::rasterize;
  node_set_t rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const override;

  mat_t<3> warp;
  mat_t<3> unwarp;
  cubic_crystal_t grid;
};

// Declares the lattice technique's properties in the manager (lattice_type,
// auto_size, size, node_mesh, spacing, lattice_scale, final_lattice_scale,
// node_shape_proxy, base_plane_*, node_plane_*, symmetric, max_lattice_points).
void install_crystal_properties(prop_manager& props);

// Declares "max_lattice_points" (int, default default_max_lattice_points,
// at least 1): the limit a user raises to allow finer lattices.
void install_lattice_limit(prop_manager& props);
// The value of "max_lattice_points" (at least 1), or
// default_max_lattice_points when the manager has no such property.
long lattice_point_limit(const prop_manager& props);

// Fills the closed model with the nodes of the lattice the properties choose
// (with "symmetric", the model is first made symmetric about the base plane:
// cut there, the half behind the normal kept and mirrored).
// The node mesh is rotated, centred and scaled in place to the node size;
// lattice_scale (with auto_size) and final_lattice_scale are written back;
// `crystal` receives the lattice and `nodes` (its former content discarded)
// the lattice indices inside the model. Returns false after printing
// "crystal computation error: " and the reason for an empty or open model,
// a node mesh without extent, a spacing + size that is not positive, an
// unknown lattice type, too many lattice points, or a rasterisation failure;
// `nodes` is then unchanged. `errors` is not written.
bool compute_crystal(const vorn::TriMesh& model, boost::shared_ptr<prop_manager> props, node_set_t& nodes,
                     std::vector<error_p>& errors, boost::shared_ptr<crystal_t>& crystal, vorn::TriMesh& node_mesh);

// The rotation whose matrix has the columns n, u and n x u normalised
// ((1, 0, 0) when n x u is zero): the frame of a plane from its normal and
// up vector.
vorn::Rotation<vorn::Vec3> plane_frame(const vorn::Vec3& n, const vorn::Vec3& u);

}  // namespace plyvex
