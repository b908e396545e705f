// Strands: closed chains of small solid elements laid into the cells of a
// cubic lattice inside a model, and the greedy merge that builds one long
// strand from the one-cell rings.
//
// Three kinds of element: small cubes, eight to a cell (cubic_strand_t);
// the six tetrahedra of a cell around its diagonal from corner (-x, -y, +z)
// to corner (+x, +y, -z) (tet_strand_t); and the same tetrahedra after the
// linear map bcc_tet_matrix(), which makes them congruent up to mirroring,
// as in a body-centred lattice (bcc_tet_strand_t). Every element shares a
// face with the one before and the one after; the last is joined to the
// first.
//
// A node is (x, y, z, w): the lattice cell (x, y, z) and the element w of the
// cell (0 to 7 for cubes, 0 to 5 for tetrahedra). A face index f is the cell
// face towards -x (0), +x (1), -y (2), +y (3), -z (4) or +z (5).
//
// Progress goes to the console sink (post); the merge's notes on pairs it
// cannot splice are tracing (debug).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/mat.h"
#include "fab/geom/crystal.h"
#include "vorn/rotation.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace vorn {
// "[[x,y,z,w], [x,y,z,w], ...]".
std::ostream& operator<<(std::ostream& out, const std::vector<Vector<int, 4>>& nodes);
}  // namespace vorn

namespace plyvex {

using strand_node_t = vorn::Vector<int, 4>;

// A closed chain of nodes: node i is followed by node (i + 1) mod n. Node
// indices given to the members must lie in 0 to n - 1 (an index outside is
// an assertion failure, raised as vorn::assertion_error).
class strand_t {
 public:
  strand_t() = default;
  strand_t(const strand_t&) = default;
  strand_t& operator=(const strand_t&) = default;
  virtual ~strand_t();

  // state(i) for every node.
  virtual std::vector<int> states() const;
  // node_type(i) for every node.
  virtual std::vector<int> types() const;

  // Whether element w lies on cell face f.
  virtual bool on_face(int w, int f) const = 0;
  // The element across face f in the neighbouring cell (meaningful for the
  // faces the element lies on; f outside 0 to 5 keeps the cell).
  virtual strand_node_t neighbor_node(const strand_node_t& node, int f) const = 0;
  // The kind of joint between node i and the next one.
  virtual int state(int i) const = 0;
  // The mirror kind of node i's element.
  virtual int node_type(int i) const = 0;
  // 0 cubes, 1 tetrahedra, 2 body-centred tetrahedra ("cubic",
  // "tetrahedral", "tetrahedral_BCC").
  virtual int type() const = 0;
  // The node's position in lattice units (one cell = 1).
  virtual vorn::Vec3 unit_pos(const strand_node_t& node) const = 0;
  // Distance between the positions of consecutive nodes.
  virtual double node_distance() const = 0;
  // The corners of one element in its own frame.
  virtual std::vector<vorn::Vec3> geometry() const = 0;
  // The variable and the fixed rotation of the joint after node i.
  virtual vorn::Rotation<vorn::Vec3> variable_rotation(int i) const = 0;
  virtual vorn::Rotation<vorn::Vec3> fixed_rotation(int i) const = 0;

  // How compact the strand is: the node count over the largest extent of
  // the node cells along x, y or z; -1 without nodes, +infinity when every
  // node lies in one cell.
  double quality() const;

  // Strand b spliced into this strand across the face between cell_a (a
  // cell of this strand) and cell_b (a cell of b): the first pair of
  // consecutive nodes of this strand in cell_a on that face is replaced by
  // the path through b that joins the elements across it. A strand without
  // nodes when no splice exists. S is cubic_strand_t, tet_strand_t or
  // bcc_tet_strand_t, the kind of this strand.
  template <class S>
  S merge_with(const S& b, const vorn::Vector<int, 3>& cell_a, const vorn::Vector<int, 3>& cell_b) const;

  std::vector<strand_node_t> nodes;

 protected:
  // Throws (assertion) unless 0 <= i < nodes.size().
  void check_index(int i) const;
};

class tet_strand_t : public strand_t {
 public:
  tet_strand_t() = default;
  // The one-cell ring (cell, 0), (cell, 1), ..., (cell, 5).
  explicit tet_strand_t(const vorn::Vector<int, 3>& cell);

  bool on_face(int w, int f) const override;
  strand_node_t neighbor_node(const strand_node_t& node, int f) const override;
  int state(int i) const override;
  int node_type(int i) const override;
  int type() const override;
  vorn::Vec3 unit_pos(const strand_node_t& node) const override;
  double node_distance() const override;
  std::vector<vorn::Vec3> geometry() const override;
  vorn::Rotation<vorn::Vec3> variable_rotation(int i) const override;
  vorn::Rotation<vorn::Vec3> fixed_rotation(int i) const override;
};

class bcc_tet_strand_t : public tet_strand_t {
 public:
  bcc_tet_strand_t() = default;
  explicit bcc_tet_strand_t(const vorn::Vector<int, 3>& cell) : tet_strand_t(cell) {}

  int type() const override;
  // bcc_tet_matrix() times the tetrahedral position.
  vorn::Vec3 unit_pos(const strand_node_t& node) const override;
  double node_distance() const override;
  std::vector<vorn::Vec3> geometry() const override;
};

class cubic_strand_t : public strand_t {
 public:
  cubic_strand_t() = default;
  // The one-cell ring of eight small cubes: elements 0, 1, 5, 4, 6, 7, 3, 2
  // for a cell of even x + y + z, else 0, 1, 3, 2, 6, 7, 5, 4. Element w is
  // the cube in the octant of its bits (bit 0 x, bit 1 y, bit 2 z; set: upper
  // half).
  explicit cubic_strand_t(const vorn::Vector<int, 3>& cell);

  bool on_face(int w, int f) const override;
  strand_node_t neighbor_node(const strand_node_t& node, int f) const override;
  // 0 straight on, else the turn after the straight run ending at node i: 2
  // on in the direction the run was entered, 4 back, 1 or 3 sideways (by the
  // sign of (entry x run) . exit).
  int state(int i) const override;
  int node_type(int i) const override;
  int type() const override;
  // The element's lowest corner.
  vorn::Vec3 unit_pos(const strand_node_t& node) const override;
  double node_distance() const override;
  std::vector<vorn::Vec3> geometry() const override;
  vorn::Rotation<vorn::Vec3> variable_rotation(int i) const override;
  vorn::Rotation<vorn::Vec3> fixed_rotation(int i) const override;
};

// The map L of the body-centred tetrahedra: rows (1, -1/3, 1/3),
// (0, 2 sqrt 2 / 3, sqrt 2 / 3), (0, 0, sqrt(2/3)).
const mat_t<3>& bcc_tet_matrix();

// The rotation that turns direction a onto +x, then turns about x so that
// the part of b across a points to +y.
vorn::Rotation<vorn::Vec3> align_frame(const vorn::Vec3& a, const vorn::Vec3& b);

// One merge candidate: strand_a and strand_b by index, cell_a of strand a
// beside cell_b of strand b.
struct merge_spec_t {
  int strand_a = 0;
  int strand_b = 0;
  vorn::Vector<int, 3> cell_a;
  vorn::Vector<int, 3> cell_b;
};

struct strand_result_t {
  boost::shared_ptr<strand_t> strand;    // empty when no strand was made
  boost::shared_ptr<crystal_t> crystal;  // the cubic lattice whose cells the strand's nodes name
};

// One-cell rings for every cell, merged greedily two at a time across
// shared cell faces, the merge giving the highest quality() first, while
// two or more candidates remain. Returns the non-empty strands in index
// order. A candidate whose splice has become impossible is dropped. The
// candidates' qualities are found without building the trial strands, so no
// note on a pair without a splice is printed.
template <class S>
std::vector<S> make_strands(const node_set_t& cells);

// make_strands for S; the first of the longest strands goes into
// result.strand (left empty when there is none). result.crystal is not
// touched.
template <class S>
void make_strand(const node_set_t& cells, strand_result_t& result);

// The longest strand of the given type ("cubic", "tetrahedral" or
// "tetrahedral_BCC") through the cells of the cubic lattice of spacing
// `scale` and origin `origin` that lie inside the closed mesh. normal and up
// are the lattice's x and y axes in mesh coordinates (expected unit and
// perpendicular); the lattice's z is normal x up. A mesh point v lies at
// B R^-1 v in the lattice's frame (R the frame of normal, up, side; B the
// inverse of bcc_tet_matrix() for "tetrahedral_BCC", else the identity).
// Before any work, throws invalid_input_error for a spacing that is not
// positive and finite, a zero or parallel normal and up, or a non-finite
// origin, model_error for an empty or open mesh, and run_error when the
// lattice points of the mesh's box exceed max_nodes; the rasterisation's own
// errors (std::runtime_error) pass on; an unknown type throws settings_error
// "unknown strand type." after the cells have been found.
strand_result_t compute_strand(const vorn::TriMesh& mesh, const std::string& type, const vorn::Vec3& origin,
                               const vorn::Vec3& normal, const vorn::Vec3& up, double scale,
                               long max_nodes = default_max_lattice_points);

}  // namespace plyvex
