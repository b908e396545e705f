// The miter joinery: one board along every edge of a triangle mesh, its top
// face flush with the surface, both ends cut by two planes through the
// vertex so that neighbouring boards meet in mitres. print writes the
// incidence report (base + "-incidence.txt") and the board sheets
// (base + "-boards-<n>.eps", converted to the format asked for).
//
// Also here: the swept-plane vertex selection over a triangle mesh, which
// the spider kind shares.
//
// Implemented in edge-joinery-miter.cpp (the boards),
// edge-joinery-miter-print.cpp (the report and the board sheets).
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/geom/edge-joinery.h"
#include "fab/geom/errors.h"
#include "fab/geom/plane.h"
#include "vorn/hash.h"
#include "vorn/ref.h"
#include "vorn/trimesh.h"

namespace plyvex {

class prop_manager;

namespace edge_joinery {

// Per vertex, its outgoing halfedges counter-clockwise about its normal.
using outgoing_edges_t =
    std::unordered_map<OpenMesh::VertexHandle, std::vector<OpenMesh::HalfedgeHandle>, vorn::Hasher>;

// degenerate_input of the mesh, then "vertex %d has no edges" for every
// vertex without one: the records both board kinds keep.
std::vector<error_p> board_input_errors(const vorn::TriMesh& mesh);

// The k vertices met first by a plane swept along `direction`: smallest
// position . direction first, ties by lower index. k above the vertex count
// gives every vertex; k of 0 or less the empty set.
std::unordered_set<int> swept_helper(const vorn::TriMesh& mesh, vorn::Vec3 direction, int k);

// The mitre text "M <angle>" and bevel text "B <angle>" of a cutting plane
// in the frame (x, y, z): mitre atan2(n.x, n.y), bevel asin(n.z), degrees to
// the nearest tenth, each text followed by the byte 0xA7 (the stroke font's
// degree mark). A square cut reads M 90 and B 0.
std::pair<std::string, std::string> miter_and_bevel_text(const plane_t& plane, vorn::Vec3 x, vorn::Vec3 y,
                                                         vorn::Vec3 z);

class miter_joinery_t : public joinery_t {
 public:
  // Copies the mesh; the caller's mesh is never changed. Binds the base
  // properties (joinery_t).
  miter_joinery_t(const vorn::TriMesh& mesh, boost::shared_ptr<prop_manager> props);
  ~miter_joinery_t() override;

  // Boards with directions, up vectors (the mesh's normals are improved to
  // agree), centres, two cutting planes at each end and their solids, and
  // the print order. May run again; every record is rewritten. Degenerate
  // input (board_input_errors) is recorded in `input_errors`, never refused.
  void compute() override;
  // The incidence report, then the board sheets. Throws std::runtime_error
  // "can't open '%s' for writing", "impossible" (an outgoing halfedge without
  // a board), "board %d has an invalid mesh, probably due to extremely
  // degenerate cuts", std::invalid_argument for page sizes that leave no
  // printable area, and the page conversion's errors. The sheets are checked
  // whole before the first page is opened. A board whose solid is empty or
  // welds to a point (a zero-length edge) gets no figure.
  void print(const std::string& base, const std::string& format) const override;
  int edge_count() const override;
  int vertex_count() const override;
  double total_length() const override;
  std::unordered_set<int> swept(vorn::Vec3 direction, int k) const override;

  boost::shared_ptr<prop_manager> keep_props;  // the manager outlives the kind's bound references
  vorn::Ref<vorn::TriMesh> mesh;
  boards_t boards;
  outgoing_edges_t outgoing_edges;
  std::vector<int> vertex_order;
  std::vector<int> vertex_number;
  std::vector<const board_t*> ordered_boards;
  std::vector<error_p> input_errors;  // degenerate input found by the last compute
};

}  // namespace edge_joinery
}  // namespace plyvex
