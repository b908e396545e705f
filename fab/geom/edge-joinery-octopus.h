// The octopus joinery: a tube along every edge of a triangle mesh and, at
// every vertex, one flat connector cut from sheet stock (a "spider"): a
// convex core with one tab per edge, each tab bent along a flexure hinge and
// slid into the end of its tube. Every core edge that carries a tab is
// spider_width long and faces its tube.
//
// compute decides the vertex normals, the counter-clockwise order of the
// edges around every vertex, the shape of every core and where the tube ends
// sit, by a fixed-point iteration of at most max_iterations passes (the tube
// directions decide the cores, the cores decide the tube ends). It records
// tubes whose position did not settle (axis_error_t) and pairs of tubes at
// one vertex that would intersect (small_angle_error_t). print writes
// base + "-edges.txt" (the tubes to cut), base + "-incidence.txt" (the edges
// around each vertex with the bend of each tab) and the connector sheets
// base + "-spiders-<n>.<format>". Vertex numbers are those of the reordered
// edge graph (edges_with_normals), not the triangle mesh's.
//
// Implemented in edge-joinery-octopus.cpp (the kind),
// edge-joinery-octopus-print.cpp (its reports and connector sheets).
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fab/base/mat.h"
#include "fab/geom/edge-joinery-ball.h"
#include "fab/geom/edge-joinery.h"
#include "fab/geom/edge-mesh.h"
#include "fab/geom/part.h"
#include "vorn/hash.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace edge_joinery {

class octopus_joinery_t : public joinery_t {
 public:
  // One tube. The base's center is the midpoint of the two ends, axis the
  // unit direction from the first end to the second, length the distance
  // between the ends.
  struct cylinder_t : edge_joinery::cylinder_t {
    vorn::Vec3 ends[2];        // the end at the first vertex, then at the second
    vorn::Vec3 steps[2];       // the displacement last applied to each end
    double axis_change = 0;    // squared change of axis in the last pass
    double center_change = 0;  // squared change of center in the last pass
  };
  // One arm of a connector, in the connector's 2D coordinates.
  struct arm_t {
    vorn::Vec2 point;  // middle of the arm's core edge: where the tube end sits
    vorn::Vec2 dir;    // unit direction of the arm, (cos a, sin a)
  };
  // One connector. A point (x, y) of the flat connector lies at
  // position + x e1 + y e2, e1 and e2 the columns of frame; e1 x e2 is the
  // vertex normal, so angles atan2(e2 . d, e1 . d) run counter-clockwise
  // seen from its tip. Copying copies every member (edge-mesh.cpp).
  struct spider_t {
    spider_t() = default;
    spider_t(const spider_t& other);
    spider_t& operator=(const spider_t& other);
    ~spider_t();

    vorn::Vec3 position;           // the vertex
    vorn::Vec3 normal;             // the vertex normal the frame was made from
    mat_t<3, 2> frame;             // columns e1, e2: the connector plane
    std::vector<arm_t> arms;       // one per edge, in the vertex's neighbour order
    int extra_index = -1;          // the arm before which the closing edge is inserted; -1 until placed
    vorn::Vec2 extra;              // the closing edge of the core as a vector
    vorn::Vec2 centroid;           // centroid of the core before centring; -centroid is the first core point
    std::vector<vorn::Vec2> core;  // one point per arm plus one for the closing edge, centred
  };
  using key_t = vorn::Vector<int, 2>;

  // Builds the edge graph with normals (edges_with_normals, less
  // "skip_edges"), then binds "edge_diameter", "inner_diameter",
  // "spider_length", "spider_width", "stock_depth" and "max_iterations".
  octopus_joinery_t(const vorn::TriMesh& mesh, boost::shared_ptr<prop_manager> props);
  ~octopus_joinery_t() override;

  // Throws std::runtime_error, before anything changes, "octopus joinery:
  // edge diameter %g < inner diameter %g" when the wall would be negative,
  // for a spider_width that is not positive, and for a vertex with fewer than
  // two edges (no core can be closed there). Progress lines go to the console
  // sink; axis_error_t and small_angle_error_t records are appended to
  // `errors` (never cleared). spiders and cylinders are resized, not
  // cleared: a second run starts from the first run's tube centres and steps.
  void compute() override;
  // The edge report, the incidence report, then the connector sheets (none
  // with format "none"). Before anything is written it throws
  // std::logic_error when compute has not run, and std::runtime_error
  // "octopus joinery: stock depth %g >= inner diameter %g" (or for a
  // negative stock depth); later "can't open '%s' for writing",
  // connector_parts' errors and the layout printer's.
  void print(const std::string& base, const std::string& format) const override;
  int edge_count() const override;
  int vertex_count() const override;
  double total_length() const override;
  std::unordered_set<int> swept(vorn::Vec3 direction, int k) const override;
  std::vector<error_p> warnings() const override { return errors; }

  // The axis of the tube between a and b pointing away from a. A pair
  // without a tube is an internal check "it != cylinder_map.end()".
  vorn::Vec3 cylinder_axis(int a, int b) const;
  // The tube between a and b; the same internal check.
  const cylinder_t& cylinder_of(int a, int b) const;
  cylinder_t& cylinder_of(int a, int b);
  // The label of the tab of vertex j toward neighbour n: "%d %s%d" with the
  // tube number, "U", "D" or nothing, and the bend in whole degrees, then the
  // degree sign (byte 0xA7).
  std::string tab_label(int j, int n) const;
  // The flat connectors, one per vertex in vertex order (print's sheets).
  // Reads "stock_depth", "flexure_fraction", "flexure_width_over_depth";
  // throws the print errors on the stock depth, and std::runtime_error
  // naming the vertex when a connector has no outline left.
  std::vector<part_p> connector_parts() const;

  boost::shared_ptr<prop_manager> keep_props;  // the manager outlives the bound references
  edge_mesh_p mesh;
  std::vector<spider_t> spiders;
  std::vector<cylinder_t> cylinders;
  std::unordered_map<key_t, cylinder_t*, vorn::Hasher> cylinder_map;
  std::vector<error_p> errors;
  const double& edge_diameter;
  const double& inner_diameter;
  const double& spider_length;
  const double& spider_width;
  const double& stock_depth;
  const int& max_iterations;

 private:
  // Steps 6.1 to 6.8 of one pass for vertex i: arm angles, order repair,
  // closing edge, core and the tube ends. Updates the pass's statistics.
  struct pass_stats_t {
    int nonmonotonic = 0;
    double repair_error = 0;
    double closing_error = 0;
  };
  void update_spider(int i, double threshold, pass_stats_t& stats);
  // True when some candidate direction separates the two tubes.
  bool separated(const edge_joinery::cylinder_t& a, const edge_joinery::cylinder_t& b) const;
};

namespace detail {
// The counter-clockwise angle from direction y to direction x, in
// [0, 2 pi), for any two angles (those of a repaired connector reach 4 pi).
double ccw_angle(double x, double y);
// The angle between two directions, in [0, pi].
double circular_distance(double x, double y);
}  // namespace detail

// A candidate separating direction between the cylinder (radius r) and the
// disc of radius r centred at p with normal n: the unit radial offset of the
// disc's rim point nearer the cylinder's axis ((1, 0, 0) when zero).
vorn::Vec3 cylinder_disc_axis(double r, const edge_joinery::cylinder_t& cyl, vorn::Vec3 p, vorn::Vec3 n);

}  // namespace edge_joinery
}  // namespace plyvex
