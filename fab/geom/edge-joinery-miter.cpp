/*
 * Turns each mesh edge into a board with a direction, an up vector, a centre, two cutting planes
 * per end and a solid. compute works in a fixed order: up vectors and vertex normals come first
 * because the centres, the counter-clockwise order at a vertex and the cuts depend on them, and
 * the solids need centres and cuts. Cuts are made vertex by vertex, each step filling one slot of
 * two neighbouring boards, so a board is complete only after both its vertices are done. print
 * later reads the numbering, the halfedge lists and the ordered boards left here.
 */
#include "fab/geom/edge-joinery-miter.h"

#include <algorithm>
#include <cmath>

#include "fab/geom/edge-mesh.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

using OpenMesh::EdgeHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::Vec3;

namespace {

using detail::unit_or_x;

// The direction of the board of g's edge pointing away from g's start vertex.
Vec3 direction_away(const board_t& b, HalfedgeHandle g) { return g == b.halfedge ? b.dir : -b.dir; }

// The cutting planes of the board of g's edge at g's start vertex.
std::vector<plane_t>& ends_at(board_t& b, HalfedgeHandle g) { return g == b.halfedge ? b.ends[0] : b.ends[1]; }

// A board's two slots are filled in separate steps, in either order, so both must exist before the
// first is written. Planes already there are kept.
void resize_to_two(std::vector<plane_t>& planes) { planes.resize(2, plane_t(Vec3(0, 0, 0), Vec3(0, 0, 1))); }

// Mitres between every board at v and its counter-clockwise neighbour.
void cut_boards_at(const vorn::TriMesh& mesh, boards_t& boards, VertexHandle v,
                   const std::vector<HalfedgeHandle>& around) {
  const Vec3 N = mesh.normal(v), P = mesh.point(v);
  const size_t c = around.size();
  for (size_t i = 0; i < c; i++) {
    // At a vertex with one edge, g and h are the same; the cross product is then zero and both
    // slots get a square cut.
    const HalfedgeHandle g = around[i], h = around[(i + 1) % c];
    board_t& R = boards.at(mesh.edge_handle(g));
    board_t& Q = boards.at(mesh.edge_handle(h));
    const Vec3 dR = direction_away(R, g), dQ = direction_away(Q, h);
    std::vector<plane_t>& LR = ends_at(R, g);
    resize_to_two(LR);
    std::vector<plane_t>& LQ = ends_at(Q, h);
    resize_to_two(LQ);
    // Flattening the directions against N makes the cutting planes contain the normal, so
    // neighbours meet along it.
    const Vec3 tR = unit_or_x(dR - N * dot(N, dR)), tQ = unit_or_x(dQ - N * dot(N, dQ));
    // True when h lies less than half a turn counter-clockwise from g. For tR = (1, 0, 0) and tQ =
    // (0, 1, 0), m is (-0.71, 0.71, 0): the plane bisects the corner, its normal points out of R,
    // and Q gets the opposite one. Wider gaps have no mitre and are cut square at the vertex.
    if (dot(N, cross(dR, dQ)) > 0) {
      const Vec3 m = unit_or_x(tQ - tR);
      LR[0] = plane_t(P, m);
      LQ[1] = plane_t(P, -m);
    } else {
      LR[0] = plane_t(P, -tR);
      LQ[1] = plane_t(P, -tQ);
    }
  }
}

}  // namespace

std::vector<error_p> board_input_errors(const vorn::TriMesh& mesh) {
  std::vector<error_p> errors = degenerate_input(mesh);
  for (VertexHandle v : mesh.vertices())
    if (mesh.is_isolated(v))
      errors.push_back(error_p(new degenerate_input_error_t(vorn::format_helper("vertex %d has no edges", v.idx()))));
  return errors;
}

std::unordered_set<int> swept_helper(const vorn::TriMesh& mesh, Vec3 direction, int k) {
  std::vector<std::pair<double, int>> heights;
  heights.reserve(mesh.n_vertices());
  for (size_t i = 0; i < mesh.n_vertices(); i++)
    heights.emplace_back(dot(mesh.point(VertexHandle(int(i))), direction), int(i));
  const size_t take = size_t(std::clamp<long>(k, 0, long(heights.size())));
  // Only membership matters, so a partition replaces a full sort. Pairs compare by height and then
  // index, which settles ties.
  std::nth_element(heights.begin(), heights.begin() + long(take), heights.end());
  std::unordered_set<int> result;
  for (size_t i = 0; i < take; i++) result.insert(heights[i].second);
  return result;
}

miter_joinery_t::miter_joinery_t(const vorn::TriMesh& input, boost::shared_ptr<prop_manager> props)
    : joinery_t(props), keep_props(props), mesh(input.copy()) {}

miter_joinery_t::~miter_joinery_t() = default;

void miter_joinery_t::compute() {
  input_errors = board_input_errors(*mesh);
  // 1. Vertex order of the edge graph.
  vertex_order = edge_mesh_t(*mesh, std::vector<int>()).vertex_order();
  // Maps the other way: if vertex_order[2] is 7, vertex_number[7] is 2.
  vertex_number = inverse_permutation(vertex_order);
  // 2. One board per edge, from its first halfedge.
  for (EdgeHandle e : mesh->edges()) {
    board_t& b = boards[e];
    b.halfedge = mesh->halfedge_handle(e, 0);
    const Vec3 d = mesh->point(mesh->to_vertex_handle(b.halfedge)) - mesh->point(mesh->from_vertex_handle(b.halfedge));
    b.length = d.magnitude();
    b.dir = unit_or_x(d);
  }
  // 3. Up vectors, and vertex normals that agree with them.
  compute_normals_and_up_vectors(*mesh, boards, verbose);
  // 4. Centres: the board hangs below the edge.
  for (EdgeHandle e : mesh->edges()) {
    board_t& b = boards.at(e);
    const auto ends = mesh->vertex_handles(e);
    b.center = (mesh->point(ends[0]) + mesh->point(ends[1])) / 2 - b.up * (board_height / 2);
  }
  // 5. Cutting planes, vertex by vertex.
  outgoing_edges.clear();
  for (VertexHandle v : mesh->vertices()) {
    std::vector<HalfedgeHandle>& around = outgoing_edges[v];
    around = sorted_outgoing_edges(*mesh, boards, v);
    cut_boards_at(*mesh, boards, v, around);
  }
  // 6. Solids.
  for (EdgeHandle e : mesh->edges()) mesh_board(boards.at(e));
  // 7. Print order.
  ordered_boards = board_order(*mesh, boards, vertex_number);
}

int miter_joinery_t::edge_count() const { return int(boards.size()); }

int miter_joinery_t::vertex_count() const { return int(mesh->n_vertices()); }

double miter_joinery_t::total_length() const { return total_board_length(boards); }

std::unordered_set<int> miter_joinery_t::swept(Vec3 direction, int k) const {
  return swept_helper(*mesh, direction, k);
}

}  // namespace edge_joinery
}  // namespace plyvex
