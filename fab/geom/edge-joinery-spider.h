// The spider joinery: a board along every edge of a triangle mesh and, at
// every vertex, a flat connector cut from sheet stock (a "spider") with one
// arm per edge. Each arm has a straight hinge and a skewed one, cut as
// flexures; bending both tilts the arm's end disk flat against its board.
// compute lays the arms out, solves the hinge angles, moves the boards onto
// the arm ends and iterates; print writes base + "-incidence.txt" (the arms
// with their hinge and spin angles), base + "-boards.txt" (board lengths)
// and the connector sheets base + "-spiders-<n>.eps".
//
// Implemented in edge-joinery-spider.cpp (the kind),
// edge-joinery-spider-print.cpp (its reports and connector sheets).
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/geom/edge-joinery-miter.h"
#include "fab/geom/edge-joinery.h"
#include "fab/geom/part.h"
#include "fab/geom/triangle.h"
#include "vorn/hash.h"
#include "vorn/ref.h"
#include "vorn/rotation.h"
#include "vorn/trimesh.h"

namespace plyvex {

class prop_manager;

namespace edge_joinery {

// The in-plane axes (u, w) of a unit normal n: u perpendicular to n, made by
// zeroing n's smallest component ((1, 0, 0) when that leaves nothing), and
// w = n x u.
std::pair<vorn::Vec3, vorn::Vec3> tangent_basis(const vorn::Vec3& n);

class spider_joinery_t : public joinery_t {
 public:
  // One arm, distances measured from the spider's centre along it.
  struct arm_t {
    OpenMesh::HalfedgeHandle outgoing;  // the halfedge the arm follows
    vorn::Vec3 dir;                     // unit, in the spider's plane
    double length = 0;                  // to the centre of the end disk
    double hinge1_distance = 0;         // the straight hinge
    double hinge2_distance = 0;         // the middle of the skewed hinge
    double hinge1_angle = 0;            // radians; positive bends away from the normal
    double hinge2_angle = 0;            // radians
  };
  // One connector.
  struct spider_t {
    vorn::Vec3 position;                    // the vertex: the spider's centre
    vorn::Vec3 normal;                      // unit; the spider's plane is perpendicular to it
    std::vector<arm_t> arms;                // one per outgoing halfedge, counter-clockwise
    std::vector<triangle_t<3>> triangles;   // display surface (mesh_spider)
  };
  // A rigid frame: the rotation of an arm's end and its tip.
  struct frame_t {
    vorn::Vec3 origin;
    vorn::Rotation3 rotation;
  };

  // Copies the mesh (the caller's is never changed), binds the base
  // properties and "spider_length", "spider_width",
  // "spider_diameter_over_width", "spider_hinge_fraction", "spider_angle"
  // (degrees) and "spider_outside".
  spider_joinery_t(const vorn::TriMesh& mesh, boost::shared_ptr<prop_manager> props);
  ~spider_joinery_t() override;

  // Boards, spiders with their arms, at most 30 rounds of orienting the arms
  // and moving the boards onto the arm tips, then the board solids and the
  // spiders' display surfaces. Progress lines go to the console sink.
  // Degenerate input (board_input_errors) is recorded in `input_errors`. Running it
  // again starts over: end planes and display surfaces are rebuilt.
  void compute() override;
  // The two reports, then the sheets. Throws std::runtime_error "can't open
  // '%s' for writing", connector_parts' errors and the layout printer's.
  void print(const std::string& base, const std::string& format) const override;
  int edge_count() const override;
  int vertex_count() const override;
  double total_length() const override;
  std::unordered_set<int> swept(vorn::Vec3 direction, int k) const override;

  // Orients every arm to its board's up vector and records its tip.
  void adjust_spiders();
  // The largest distance between a board's up vector and its arm ends'
  // normals, and the largest distance of an arm tip from its board's axis.
  void errors(double& direction_error, double& target_error) const;
  // Moves every board onto the tips of its two arms.
  void adjust_axes();
  frame_t arm_frame(const spider_t& spider, const arm_t& arm) const;
  // Sets the arm's hinge angles so that its end turns the spider's normal
  // onto goal (clamped to +-90 degrees where it cannot).
  void orient_arm(const spider_t& spider, arm_t& arm, vorn::Vec3 goal) const;
  // Appends the spider's zero-thickness display surface to its triangles.
  void mesh_spider(spider_t& spider) const;

  // The flat connectors, one per vertex that has an edge, in vertex-number
  // order, each named and labelled with its vertex number; outlines blue,
  // end holes and flexure slots cut out, flexure score lines red. Reads
  // "stock_depth", "spider_hole_diameter_over_width", "flexure_fraction" and
  // "flexure_width_over_depth". Throws std::invalid_argument when the arms
  // leave no outline (a spider_width of 0 or less).
  std::vector<part_p> connector_parts() const;

  boost::shared_ptr<prop_manager> keep_props;  // the manager outlives the kind's bound references
  vorn::Ref<vorn::TriMesh> mesh;
  boards_t boards;
  outgoing_edges_t outgoing_edges;
  std::vector<int> vertex_order;
  std::vector<int> vertex_number;
  std::vector<const board_t*> ordered_boards;
  std::unordered_map<OpenMesh::VertexHandle, spider_t, vorn::Hasher> spiders;
  std::unordered_map<OpenMesh::HalfedgeHandle, vorn::Vec3, vorn::Hasher> arm_tips;
  const double& spider_length;
  const double& spider_width;
  const double& spider_diameter_over_width;
  const double& spider_hinge_fraction;
  const double& spider_angle;
  const bool& spider_outside;
  std::vector<error_p> input_errors;  // degenerate input found by the last compute

 private:
  // The hinge rotations R1 (about the arm's sideways axis) and R2 (about the
  // skewed hinge axis) of an arm.
  std::pair<vorn::Rotation3, vorn::Rotation3> hinge_rotations(const spider_t& spider, const arm_t& arm) const;
};

}  // namespace edge_joinery
}  // namespace plyvex
