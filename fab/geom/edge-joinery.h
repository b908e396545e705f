// Edge joinery: wire structures built along the edges of a triangle mesh or
// of an edge graph — boards along the edges with connectors at the vertices,
// rods, tubes or one continuous path. This header holds what every kind
// shares:
//   - joinery_t, the abstract kind: the property manager, the five
//     properties every kind reads, the six operations every kind implements,
//     and the installers of the model and printing tables;
//   - the board records of the board kinds (board_t, boards_t) and the
//     functions over them: a board's solid (joinery_t::mesh_board), the order
//     of the edges around a vertex, the print order, the total length;
//   - the normal search on the unit sphere (pattern_maximize) and the
//     agreement of vertex normals with board up vectors;
//   - the registry of the built kinds (name -> factory) the host uses;
//   - the check of an input for degenerate edges and vertices.
//
// A host installs joinery_t::add_props into a prop_manager, sets values,
// makes a kind (find_joinery_kind(name)->make(mesh, props)), calls compute,
// then print(base, format), and reads the counts. A kind keeps its own copy
// of its input. In this unit a plane_t stands for the half-space
// (x - p) . n <= 0, its normal pointing out of the solid. Lengths are model
// units (inches).
//
// Implemented in edge-joinery.cpp (what every kind shares),
// edge-joinery-kinds.cpp (the registry of built kinds), edge-joinery-print.cpp
// (the printing properties).
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/edge-mesh.h"
#include "fab/geom/errors.h"
#include "fab/geom/plane.h"
#include "fab/geom/triangle.h"
#include "vorn/hash.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace edge_joinery {

// One board along one mesh edge (miter and spider kinds). Its top face holds
// the edge and it hangs below it, board_width wide (centred on the edge) and
// board_height deep.
struct board_t {
  OpenMesh::HalfedgeHandle halfedge;  // runs from its start vertex to its end vertex; -1 in a default board
  vorn::Vec3 dir;                     // unit, start to end; (1, 0, 0) for a zero-length edge
  vorn::Vec3 up;                      // unit normal of the top face, perpendicular to dir
  vorn::Vec3 center;                  // edge midpoint - up * board_height / 2
  double length = 0;                  // length of the mesh edge
  std::vector<triangle_t<3>> triangles;  // the solid, a closed outward triangle soup (mesh_board)
  std::vector<plane_t> ends[2];          // cutting planes at the start vertex [0] and the end vertex [1]
};

// One board per edge that has one, keyed by the edge. Its iteration order
// means nothing: ordered uses go through board_order.
using boards_t = std::unordered_map<OpenMesh::EdgeHandle, board_t, vorn::Hasher>;

class joinery_t {
 public:
  // Keeps the manager's plain pointer (the manager must outlive the kind)
  // and binds the references, in this order, to the live values of
  // "board_width", "board_height", "board_shrink", "skip_edges", "verbose".
  // A property missing binds to the manager's error value for its type.
  explicit joinery_t(boost::shared_ptr<prop_manager> props);
  virtual ~joinery_t();
  joinery_t(const joinery_t&) = delete;
  joinery_t& operator=(const joinery_t&) = delete;

  // Builds the kind's records from its input.
  virtual void compute() = 0;
  // Writes the kind's reports and sheets, each named base + a fixed suffix;
  // sheets are converted to format ("eps", "pdf" or "dxf").
  virtual void print(const std::string& base, const std::string& format) const = 0;
  virtual int edge_count() const = 0;       // members: boards, cylinders, tubes, path steps
  virtual int vertex_count() const = 0;     // vertices of the structure
  virtual double total_length() const = 0;  // stock in the members
  // The k vertices with the smallest position . direction (ties: lower index).
  virtual std::unordered_set<int> swept(vorn::Vec3 direction, int k) const = 0;
  // What compute found that the user should see without the run failing
  // (angles too small for the connectors, and the like); none by default.
  virtual std::vector<error_p> warnings() const;

  // Installs the model table (22 properties, "board_width" to
  // "max_iterations", category 2; "verbose" category 1), then
  // add_printing_props. A property already there
  // keeps its value and default; its category, units, help and flags are
  // written.
  static void add_props(prop_manager& props);
  // Installs the printing table (19 properties "page_width" ...
  // "ball_helper_tip_hole_diameter_fraction", category 4). Where a property
  // of that name exists already (the host installs "page_width",
  // "page_height", "stock_width", "stock_height", "stock_depth" and
  // "part_offset" first), it keeps its value and default. Under the host,
  // page_width and page_height are -1 by -1: the page is the stock
  // (slicer::sheet_size gives the sheet to print on). Defined in
  // edge-joinery-print.cpp.
  static void add_printing_props(prop_manager& props);

  // Replaces board.triangles with the solid bounded by the board's top,
  // bottom and two side planes and its cutting planes, each cutting plane
  // moved into the board by board_shrink.
  void mesh_board(board_t& board) const;

  prop_manager* props;
  const double& board_width;
  const double& board_height;
  const double& board_shrink;
  const std::vector<int>& skip_edges;
  const bool& verbose;
};

using joinery_p = boost::shared_ptr<joinery_t>;

// The halfedges leaving v in counter-clockwise order about v's stored vertex
// normal (ascending angle; equal angles in no fixed order); empty for a
// vertex without an outgoing halfedge. Throws invalid_input_error naming the
// edge when an edge at v has no board.
std::vector<OpenMesh::HalfedgeHandle> sorted_outgoing_edges(const vorn::TriMesh& mesh, const boards_t& boards,
                                                            OpenMesh::VertexHandle v);
// Every board once, by ascending (vertex_number of start, vertex_number of
// end). Throws invalid_input_error when a board's vertex has no number.
std::vector<const board_t*> board_order(const vorn::TriMesh& mesh, const boards_t& boards,
                                        const std::vector<int>& vertex_number);
// Sum over the boards of the extent of their triangles along dir (a board
// without triangles adds 0); 0 for no boards.
double total_board_length(const boards_t& boards);

// ---- Normal search and up vectors --------------------------------------------

// Derivative-free pattern search for the unit direction maximising f (any
// callable Vec3 -> double). Starts at x (need not be unit), moves x in place
// (every accepted x is unit), returns f at the final x. Steps of 0.2 around
// x in five directions 72 degrees apart; the first strictly better candidate
// of a sweep is taken, else the step halves; it stops when the step is no
// longer above tolerance.
template <class F>
double pattern_maximize(const F& f, vorn::Vec3& x, double tolerance);

// -max(0, max |n . d|) over the directions: best for a normal far from every
// edge at its vertex. 0 without directions.
struct minus_max_abs_dot_t {
  std::vector<vorn::Vec3> directions;
  double operator()(const vorn::Vec3& n) const;
};

// min n . u over the up vectors; 1e10 without any.
struct min_dot_t {
  std::vector<vorn::Vec3> ups;
  double operator()(const vorn::Vec3& n) const;
};

// Sizes mesh.normals to the vertex count (new entries zero) and moves each
// vertex normal as far as it goes from the vertex's edges (sign kept with
// its start; a zero normal of a vertex with edges starts from the negated
// mean of its edge directions). Returns the largest |cos| left between a normal and one of
// its edges (0 without edges).
double optimize_normals(edge_mesh_t& mesh);
// Smallest dot product, over the halfedges, of the start vertex's normal
// with the up vector of the edge's board; 2 without halfedges. Edges without
// a board are passed over.
double worst_dot(const vorn::TriMesh& mesh, const boards_t& boards);
// Moves every vertex normal to raise its smallest dot product with the up
// vectors of the boards around it; returns the smallest such product over
// the vertices (a vertex without boards contributes 1e10; 2 for no vertex).
// The mesh must carry vertex normals.
double improve_vertex_normals(vorn::TriMesh& mesh, const boards_t& boards);
// Sets every board's up from the vertex normals at its two ends: on the
// shorter arc between the two normals projected perpendicular to dir, where
// its dot products with both normals are equal. A default board is inserted
// for an edge the map lacks. The mesh must carry vertex normals.
void compute_up_vectors(const vorn::TriMesh& mesh, boards_t& boards);
// Recomputes the mesh's face and vertex normals (requesting them when
// absent), then alternates compute_up_vectors and improve_vertex_normals
// until the smallest dot product changes by less than 0.01 (at most 31 up
// vector passes). With verbose, posts "worst dot product = " and the
// progress of each pass.
void compute_normals_and_up_vectors(vorn::TriMesh& mesh, boards_t& boards, bool verbose);

// ---- Degenerate input ----------------------------------------------------------

// A defect of the input no kind can build on, naming the edge or vertex
// (indices of the input mesh or graph).
class degenerate_input_error_t : public error_t {
 public:
  explicit degenerate_input_error_t(std::string text) : text(std::move(text)) {}
  ~degenerate_input_error_t() override;
  std::string str() const override { return text; }

 private:
  std::string text;
};

// The records of the graph's zero-length edges ("edge 3-7 has zero
// length"), vertices of valence 1 ("vertex 5 has only one edge (to 2)") and
// coincident vertices not joined by an edge ("vertices 4 and 9 coincide").
// Lengths count as zero up to 1e-9 of the graph's largest extent. Empty for
// a sound graph.
std::vector<error_p> degenerate_input(const edge_mesh_t& graph);
// The same for the edges of a triangle mesh, edges named by their index:
// "edge 12 (vertices 3-7) has zero length".
std::vector<error_p> degenerate_input(const vorn::TriMesh& mesh);

// ---- The built kinds -------------------------------------------------------------

// Makes a kind from the model and the manager (which must outlive it). A kind
// over an edge graph builds its graph from the mesh and the properties
// (surface_plus_internal).
using joinery_factory = std::function<joinery_p(const vorn::TriMesh& mesh, boost::shared_ptr<prop_manager> props)>;

struct joinery_kind_t {
  const char* name;     // value of "joinery": "miter"
  const char* summary;  // one line for the host's help
  joinery_factory make;
};

// The built kinds in the order the host lists them (edge-joinery-kinds.cpp).
const std::vector<joinery_kind_t>& joinery_kinds();
// The kind of that name, or null.
const joinery_kind_t* find_joinery_kind(const std::string& name);
// Every kind of the edge joinery, built or not: "miter", "spider", "ball",
// "balloon", "crimpa", "octopus".
const std::vector<std::string>& all_joinery_kind_names();

// ---- pattern_maximize -------------------------------------------------------------

namespace detail {
// (cos 72k, sin 72k) for k = 0 .. 4.
const vorn::Vec2* pattern_directions();
// A unit vector perpendicular to x made by zeroing its smallest component;
// (1, 0, 0) when x is zero.
vorn::Vec3 pattern_perpendicular(const vorn::Vec3& x);
// x / |x|, or (1, 0, 0) when x is zero.
vorn::Vec3 unit_or_x(const vorn::Vec3& x);
}  // namespace detail

template <class F>
double pattern_maximize(const F& f, vorn::Vec3& x, double tolerance) {
  const vorn::Vec2* dirs = detail::pattern_directions();
  double best = f(x);
  double step = 0.2;
  for (;;) {
    const vorn::Vec3 u = detail::pattern_perpendicular(x), w = cross(x, u);
    bool found = false;
    vorn::Vec3 winner;
    double winner_value = best;
    for (int k = 0; k < 5; k++) {
      const vorn::Vec3 c = detail::unit_or_x(x + step * (dirs[k].x * u + dirs[k].y * w));
      const double value = f(c);
      if (value > winner_value) {
        winner_value = value;
        winner = c;
        found = true;
      }
    }
    if (found) {
      x = winner;
      best = winner_value;
    } else {
      step *= 0.5;
    }
    if (!(step > tolerance)) return best;
  }
}

}  // namespace edge_joinery

}  // namespace plyvex
