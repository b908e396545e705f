/*
 * Shapes the boards that run along mesh edges, finds vertex normals that agree with them, and
 * reports input that nothing can be built on. compute_normals_and_up_vectors drives the normal
 * work: it derives each board's up vector from the vertex normals, then improves the normals
 * against those up vectors, and repeats. A board needs its dir before that step, and its up,
 * center and ends before mesh_board can turn it into the triangles that total_board_length
 * measures. The mesh's vertex normals and the boards map carry the state between these steps, so
 * their order matters.
 */
#include "fab/geom/edge-joinery.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <stdexcept>
#include <tuple>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/board-solids.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

namespace {

using OpenMesh::EdgeHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::Vec2;
using vorn::Vec3;

// The normal search stops when its step falls to this (radians, roughly).
constexpr double normal_search_tolerance = 0.001;
// compute_normals_and_up_vectors: passes after the first, and the change of
// the smallest dot product that ends them.
constexpr int max_agreement_passes = 30;
constexpr double agreement_change = 0.01;
// Lengths below this fraction of the input's largest extent count as zero.
constexpr double degenerate_length_fraction = 1e-9;

// Guards every function here that reads stored vertex normals, so that a mesh without them gives
// an error naming the calling function instead of a read of an absent attribute.
void require_vertex_normals(const vorn::TriMesh& mesh, const char* who) {
  if (!mesh.has_vertex_normals())
    throw invalid_input_error(std::string(who) + ": the mesh carries no vertex normals");
}

// The board of the edge, or null.
const board_t* board_of(const boards_t& boards, EdgeHandle e) {
  auto it = boards.find(e);
  return it == boards.end() ? nullptr : &it->second;
}

// The halfedges leaving v, circulating once from its stored outgoing one.
std::vector<HalfedgeHandle> outgoing(const vorn::TriMesh& mesh, VertexHandle v) {
  // An isolated vertex has no valid outgoing halfedge and gives an empty list, which callers must
  // accept.
  std::vector<HalfedgeHandle> result;
  const HalfedgeHandle start = mesh.halfedge_handle(v);
  if (!start.is_valid()) return result;
  HalfedgeHandle g = start;
  do {
    result.push_back(g);
    // The opposite of g runs into v, and the halfedge after it in its loop leaves v again, so each
    // step moves to the next edge around the same vertex.
    g = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(g));
    // A ring that closes visits each halfedge at most once, so a longer list means the walk will
    // never return to start. Without this test, broken connectivity would loop until memory ran
    // out.
    if (result.size() > mesh.n_halfedges())
      throw invalid_input_error(vorn::format_helper("the halfedges around vertex %d do not close", v.idx()));
  } while (g != start);
  return result;
}

// The largest extent of a point set's box; 0 for none.
double largest_extent(const std::vector<Vec3>& points) {
  // The early return also protects the read of points[0] below.
  if (points.empty()) return 0;
  Vec3 lo = points[0], hi = points[0];
  for (const Vec3& p : points)
    for (int i = 0; i < 3; i++) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  return std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
}

// Pairs of distinct vertices at most tolerance apart, each pair once
// (i < j), ascending; found through a grid of cells of that size.
std::vector<std::pair<int, int>> close_pairs(const std::vector<Vec3>& points, double tolerance) {
  using cell_t = vorn::Vector<long, 3>;
  // The tolerance is 0 when all points coincide. Cells of size 1 then avoid a division by zero and
  // lose nothing, since points at distance 0 share a cell whatever its size.
  const double size = tolerance > 0 ? tolerance : 1;
  auto cell_of = [&](const Vec3& p) {
    // Rounding down rather than towards zero keeps all cells the same size: with size 1, -0.5
    // falls in cell -1 and 0.5 in cell 0, where truncation would put both in cell 0.
    return cell_t(long(std::floor(p.x / size)), long(std::floor(p.y / size)), long(std::floor(p.z / size)));
  };
  std::unordered_map<cell_t, std::vector<int>, vorn::Hasher> cells;
  for (size_t i = 0; i < points.size(); i++) cells[cell_of(points[i])].push_back(int(i));
  std::vector<std::pair<int, int>> pairs;
  for (size_t i = 0; i < points.size(); i++) {
    const cell_t c = cell_of(points[i]);
    // Two points at most one cell size apart differ by at most one cell along each axis, so these
    // 27 cells hold every partner of point i and the search avoids comparing all pairs.
    for (long dx = -1; dx <= 1; dx++)
      for (long dy = -1; dy <= 1; dy++)
        for (long dz = -1; dz <= 1; dz++) {
          auto it = cells.find(c + cell_t(dx, dy, dz));
          if (it == cells.end()) continue;
          for (int j : it->second)
            if (int(i) < j && (points[i] - points[size_t(j)]).magnitude() <= tolerance) pairs.push_back({int(i), j});
        }
  }
  // Partners of one point arrive in the order its cells are visited, so the sort is what puts them
  // in ascending order and keeps the error reports in a stable sequence.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

error_p record(const std::string& text) { return error_p(new degenerate_input_error_t(text)); }

template <class T>
const T& bind(prop_manager* props, const char* name) {
  return plyvex::get_value_of<T>(props, name);
}

// Returns the property so that a caller can restrict it further, as max_iterations does with
// set_min.
template <class T>
boost::shared_ptr<prop_t<T>> add(prop_manager& props, const char* name, const T& value, const char* units,
                                 int category, bool advanced, const char* help) {
  auto p = props.add_prop<T>(name, value, true);
  p->units = units;
  p->category = category;
  p->advanced = advanced;
  p->help = help;
  return p;
}

}  // namespace

namespace detail {

// The table is built on the first call and shared by later ones, so callers may keep the pointer.
// All five entries have length 1, which makes every trial of a sweep in pattern_maximize the same
// tangent step.
const Vec2* pattern_directions() {
  const double step_angle = 72 * 3.141592653589793 / 180;
  static const Vec2 dirs[5] = {
      Vec2(std::cos(0 * step_angle), std::sin(0 * step_angle)),
      Vec2(std::cos(1 * step_angle), std::sin(1 * step_angle)),
      Vec2(std::cos(2 * step_angle), std::sin(2 * step_angle)),
      Vec2(std::cos(3 * step_angle), std::sin(3 * step_angle)),
      Vec2(std::cos(4 * step_angle), std::sin(4 * step_angle)),
  };
  return dirs;
}

// Swapping the two larger components and negating one makes the dot product with x cancel: (0.1,
// 0.7, 0.7) gives (0, 0.7, -0.7) before scaling. Dropping the smallest component keeps the result
// well away from zero length. On ties a later branch is taken, so (1, 0, 0) gives (0, -1, 0).
Vec3 pattern_perpendicular(const Vec3& x) {
  const double ax = std::abs(x.x), ay = std::abs(x.y), az = std::abs(x.z);
  Vec3 u;
  if (ay > ax && az > ax) u = Vec3(0, x.z, -x.y);
  else if (az > ay) u = Vec3(-x.z, 0, x.x);
  else u = Vec3(x.y, -x.x, 0);
  return unit_or_x(u);
}

// The fallback keeps a zero vector from becoming NaN, which would spread through every later dot
// product.
Vec3 unit_or_x(const Vec3& x) {
  const double length = x.magnitude();
  return length > 0 ? x / length : Vec3(1, 0, 0);
}

}  // namespace detail

// ---- joinery_t ----------------------------------------------------------------------

joinery_t::joinery_t(boost::shared_ptr<prop_manager> manager)
    : props(manager.get()),
      board_width(bind<double>(props, "board_width")),
      board_height(bind<double>(props, "board_height")),
      board_shrink(bind<double>(props, "board_shrink")),
      skip_edges(bind<std::vector<int>>(props, "skip_edges")),
      verbose(bind<bool>(props, "verbose")) {}

joinery_t::~joinery_t() = default;

std::vector<error_p> joinery_t::warnings() const { return {}; }

// Lengths carry the unit "in", while ratios, angles, counts and flags leave it empty. Ratios scale
// another property: a spider_diameter_over_width of 2.0 with a spider_width of 1.0 makes an end
// disk 2 inches across.
void joinery_t::add_props(prop_manager& props) {
  add<double>(props, "board_width", 2.0, "in", 2, false,
              "width of boards placed along each edge (usually > board_height)");
  add<double>(props, "board_height", 1.0, "in", 2, false,
              "height of boards placed along each edge (usually < board width)");
  add<double>(props, "board_shrink", 0.0, "in", 2, true,
              "shrink each board by the given amount in the gui (for debugging purposes)");
  add<bool>(props, "verbose", true, "", 1, false,
            "if true, print information about the internal workings of the algorithm");
  add<std::vector<int>>(props, "skip_edges", std::vector<int>(), "", 2, true,
                        "set of user-specified problematic edges to skip in calculation");
  add<double>(props, "spider_length", 4.0, "in", 2, false,
              "spider joinery: length of arms (distance from the center of each spider to the center of the circle at "
              "the end of each arm)");
  add<double>(props, "spider_width", 1.0, "in", 2, false, "spider joinery: width of arms");
  add<double>(props, "spider_diameter_over_width", 2.0, "", 2, false,
              "spider joinery: diameter of disk at the end of each arm as a multiple of spider width");
  add<double>(props, "spider_hinge_fraction", 0.0, "", 2, false,
              "spider joinery: location of first hinge as fraction of arm length");
  add<double>(props, "spider_angle", 45.0, "", 2, false, "spider joinery: second hinge angle in degrees");
  add<bool>(props, "spider_outside", true, "", 2, false, "spider joinery: whether spiders are inside or outside");
  add<double>(props, "ball_diameter", 8.0, "in", 2, false, "ball joinery: diameter of connector balls");
  add<double>(props, "edge_diameter", 2.0, "in", 2, false,
              "ball, balloon dog, and crimpa joinery: diameter of edge cylinders");
  add<double>(props, "hole_depth", 1.0, "in", 2, false, "ball joinery: how far each cylinder penetrates each ball");
  add<double>(props, "inner_diameter", 1.8, "in", 2, false,
              "crimpa joinery: inner diameter of hollow cylinders along each edge");
  add<double>(props, "flat_length", 3.0, "in", 2, false, "crimpa joinery: length of each flattened section");
  add<double>(props, "flat_length_growth", 3.0, "", 2, false,
              "crimpa joinery: how much flat length is allowed to grow in order to avoid small angle errors");
  add<double>(props, "flat_shrinkage", 0.0, "in", 2, false,
              "crimpa joinery: amount the length of a cylinder shrinks when one end is flattened");
  add<double>(props, "extra_length", 0.5, "", 2, false,
              "crimpa joinery: distance from hole to the end of each edge as a fraction of the width of a flat "
              "section)");
  add<double>(props, "hole_fraction", 0.2, "", 2, false,
              "crimpa joinery: diameter of the holes as a fraction of the width of a flat section");
  add<double>(props, "angle_at_crimp", 30.0, "", 2, true,
              "crimpa joinery: angle in degrees between bent section and flat section after flattening but before "
              "bending");
  add<int>(props, "max_iterations", 100, "", 2, true,
           "octopus joinery: maximum number of iterations to take during nonlinear solve")
      ->set_min(1);
  add_printing_props(props);
}

// The box comes from four half-spaces around board.center, with W as the sideways axis. For dir
// along x and up along z, W is y, so a width of 2 and a height of 1 put the sides 1 from the
// centre and the top and bottom 0.5 from it. The ends are open until the cutting planes close
// them, so both ends need at least one plane for a bounded solid.
void joinery_t::mesh_board(board_t& board) const {
  const double h = board_height, w = board_width, s = board_shrink;
  const Vec3 W = cross(board.up, board.dir);
  std::vector<plane_t> planes = {
      plane_t(board.center + board.up * (h / 2), board.up),
      plane_t(board.center - board.up * (h / 2), -board.up),
      plane_t(board.center + W * (w / 2), W),
      plane_t(board.center - W * (w / 2), -W),
  };
  // The cutting plane normals point out of the board, so subtracting p.n * s pulls each cut
  // inwards. Only the ends move; width and height stay as set. The copies leave board.ends
  // unchanged, so meshing again does not shrink the board twice.
  for (const std::vector<plane_t>& end : board.ends)
    for (const plane_t& p : end) planes.push_back(plane_t(p.p - p.n * s, p.n));
  board.triangles = triangulate_halfspace_intersection(planes);
}

// ---- Boards ------------------------------------------------------------------------

std::vector<HalfedgeHandle> sorted_outgoing_edges(const vorn::TriMesh& mesh, const boards_t& boards, VertexHandle v) {
  require_vertex_normals(mesh, "sorted_outgoing_edges");
  const Vec3 n = mesh.normal(v);
  const Vec3 X = plane_frame_x(n), Y = cross(n, X);
  std::vector<std::pair<double, HalfedgeHandle>> angles;
  for (HalfedgeHandle g : outgoing(mesh, v)) {
    const EdgeHandle e = mesh.edge_handle(g);
    const board_t* b = board_of(boards, e);
    if (!b)
      throw invalid_input_error(vorn::format_helper("sorted_outgoing_edges: edge %d at vertex %d has no board",
                                                    e.idx(), v.idx()));
    // A board stores one direction for both of its ends. At its end vertex the outgoing halfedge
    // is the opposite one, so dir is negated to point away from v.
    const Vec3 d = g == b->halfedge ? b->dir : -b->dir;
    // Taking dot products with X and Y alone ignores the part of d along the normal, so the order
    // is that of the edges seen along n. Angles run from -pi to pi, which makes the list start at
    // the -X side rather than at X.
    angles.push_back({std::atan2(dot(d, Y), dot(d, X)), g});
  }
  std::sort(angles.begin(), angles.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HalfedgeHandle> result;
  for (const auto& a : angles) result.push_back(a.second);
  return result;
}

std::vector<const board_t*> board_order(const vorn::TriMesh& mesh, const boards_t& boards,
                                        const std::vector<int>& vertex_number) {
  auto number = [&](VertexHandle v) {
    if (!v.is_valid() || size_t(v.idx()) >= vertex_number.size())
      throw invalid_input_error(vorn::format_helper("board_order: vertex %d has no number", v.idx()));
    return vertex_number[size_t(v.idx())];
  };
  std::vector<std::tuple<int, int, int, const board_t*>> keyed;
  for (const auto& [edge, board] : boards) {
    // A default board has halfedge -1, so this check must come before the mesh is asked for the
    // halfedge's vertices.
    if (!board.halfedge.is_valid() || size_t(board.halfedge.idx()) >= mesh.n_halfedges())
      throw invalid_input_error(vorn::format_helper("board_order: the board of edge %d has no halfedge", edge.idx()));
    // The halfedge index breaks ties between equal vertex numbers, so that the order does not fall
    // to the pointer, which varies from run to run. The pointers refer into the caller's map and
    // hold only while those boards stay in it.
    keyed.emplace_back(number(mesh.from_vertex_handle(board.halfedge)), number(mesh.to_vertex_handle(board.halfedge)),
                       board.halfedge.idx(), &board);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<const board_t*> result;
  for (const auto& k : keyed) result.push_back(std::get<3>(k));
  return result;
}

// Measures the meshed solids and not board.length, so end cuts and board_shrink count. A board
// with slanted ends counts from its farthest point to its farthest point: one reaching from -1 to
// 11 along dir adds 12.
double total_board_length(const boards_t& boards) {
  double sum = 0;
  for (const auto& [edge, board] : boards) {
    if (board.triangles.empty()) continue;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const triangle_t<3>& t : board.triangles)
      for (const Vec3& p : {t.p0, t.p1, t.p2}) {
        lo = std::min(lo, dot(p, board.dir));
        hi = std::max(hi, dot(p, board.dir));
      }
    sum += hi - lo;
  }
  return sum;
}

// ---- Normal search and up vectors --------------------------------------------------

double minus_max_abs_dot_t::operator()(const Vec3& n) const {
  // Starting at 0 makes the result 0 when there are no directions. The absolute value treats n and
  // -n alike, which is why optimize_normals has to restore the sign itself.
  double m = 0;
  for (const Vec3& d : directions) m = std::max(m, std::abs(dot(n, d)));
  return -m;
}

double min_dot_t::operator()(const Vec3& n) const {
  // With no up vectors every normal scores the same 1e10, so a search finds nothing strictly
  // better and leaves the normal where it was.
  double m = 1e10;
  for (const Vec3& u : ups) m = std::min(m, dot(n, u));
  return m;
}

double optimize_normals(edge_mesh_t& mesh) {
  mesh.normals.resize(mesh.vertices.size(), Vec3(0, 0, 0));
  double worst = 0;
  for (size_t i = 0; i < mesh.vertices.size(); i++) {
    minus_max_abs_dot_t f;
    for (int j : mesh.neighbors[i]) f.directions.push_back(detail::unit_or_x(mesh.vertices[size_t(j)] - mesh.vertices[i]));
    const Vec3 start = mesh.normals[i];
    // A zero normal would score 0, better than any true direction, and never
    // move: the search starts instead away from the mean of the edges.
    if (start.sqr_magnitude() == 0 && !f.directions.empty()) {
      Vec3 mean;
      for (const Vec3& d : f.directions) mean -= d;
      // The mean was summed with negated directions, so it already points away from the edges.
      // When they cancel, as with two opposite edges, there is no such side and z serves as the
      // start.
      mesh.normals[i] = mean.sqr_magnitude() > 0 ? mean.normalized() : Vec3(0, 0, 1);
    }
    // When no trial improves, the step halves from 0.2 eight times, to about 0.00078, before it
    // falls below the tolerance and the search ends.
    const double best = pattern_maximize(f, mesh.normals[i], normal_search_tolerance);
    // Flipping does not change the score, so best stays valid. After a zero start the dot product
    // is 0 and the side chosen by the search stands.
    if (dot(mesh.normals[i], start) < 0) mesh.normals[i] = -mesh.normals[i];
    worst = std::max(worst, -best);
  }
  return worst;
}

double worst_dot(const vorn::TriMesh& mesh, const boards_t& boards) {
  // Dot products of unit vectors do not exceed 1, so a result of 2 tells the caller that no board
  // was compared.
  double worst = 2;
  if (mesh.n_halfedges() == 0) return worst;
  require_vertex_normals(mesh, "worst_dot");
  // Each edge is met through both of its halfedges, so its up vector is compared with the normals
  // at both ends.
  for (size_t h = 0; h < mesh.n_halfedges(); h++) {
    const HalfedgeHandle g{int(h)};
    const board_t* b = board_of(boards, mesh.edge_handle(g));
    if (b) worst = std::min(worst, dot(mesh.normal(mesh.from_vertex_handle(g)), b->up));
  }
  return worst;
}

double improve_vertex_normals(vorn::TriMesh& mesh, const boards_t& boards) {
  double result = 2;
  if (mesh.n_vertices() == 0) return result;
  require_vertex_normals(mesh, "improve_vertex_normals");
  for (size_t i = 0; i < mesh.n_vertices(); i++) {
    const VertexHandle v{int(i)};
    min_dot_t f;
    for (HalfedgeHandle g : outgoing(mesh, v))
      if (const board_t* b = board_of(boards, mesh.edge_handle(g))) f.ups.push_back(b->up);
    // The search starts from the stored normal, so repeated calls continue from the previous
    // result. Each vertex depends only on the up vectors, which stay fixed here, so the order of
    // the vertices does not matter.
    Vec3 n = mesh.normal(v);
    const double best = pattern_maximize(f, n, normal_search_tolerance);
    mesh.set_normal(v, n);
    result = std::min(result, best);
  }
  return result;
}

void compute_up_vectors(const vorn::TriMesh& mesh, boards_t& boards) {
  if (mesh.n_edges() == 0) return;
  require_vertex_normals(mesh, "compute_up_vectors");
  for (size_t e = 0; e < mesh.n_edges(); e++) {
    // OpenMesh numbers the halfedges of edge e as 2e and 2e + 1. Which of them the board itself
    // follows does not matter, as the construction treats both ends alike.
    const HalfedgeHandle h{int(2 * e)};
    board_t& board = boards[EdgeHandle(int(e))];
    const Vec3 d = board.dir;
    const Vec3 na = mesh.normal(mesh.from_vertex_handle(h)), nb = mesh.normal(mesh.to_vertex_handle(h));
    // 1. The two normals projected perpendicular to the board.
    const Vec3 pa = na - d * dot(na, d), pb = nb - d * dot(nb, d);
    // These lengths are kept because up is perpendicular to d, so its dot product with na equals r
    // times its dot product with alpha, and likewise for nb with q and beta.
    const double r = pa.magnitude(), q = pb.magnitude();
    const Vec3 alpha = r > 0 ? pa / r : Vec3(1, 0, 0), beta = q > 0 ? pb / q : Vec3(1, 0, 0);
    // 2. beta = x alpha + s c, c turning alpha towards beta.
    const double x = dot(alpha, beta);
    // alpha and c span the plane across the board. The sign is chosen so that a positive angle
    // turns from alpha towards beta, which the comparisons with phi below depend on.
    Vec3 c = cross(alpha, d);
    if (dot(c, beta) < 0) c = -c;
    const double s = std::abs(dot(c, beta));
    // 3, 4. The turn of equal dot products, kept on the arc.
    const double phi = std::atan2(r - q * x, s * q);
    // Outside the arc the nearer end is best, as the smaller product already has its largest value
    // there. With r = 1, q = 0.4 and 60 degrees between the normals, phi comes to about 67
    // degrees, so up is beta: its products are 0.5 with na and 0.4 with nb.
    if (phi <= 0) board.up = alpha;
    else if (phi >= std::atan2(s, x)) board.up = beta;
    else board.up = alpha * std::cos(phi) + c * std::sin(phi);
  }
}

void compute_normals_and_up_vectors(vorn::TriMesh& mesh, boards_t& boards, bool verbose) {
  // Storage for both kinds of normal must exist before update_normals fills it, and the first
  // compute_up_vectors needs the vertex normals that result.
  if (!mesh.has_face_normals()) mesh.request_face_normals();
  if (!mesh.has_vertex_normals()) mesh.request_vertex_normals();
  mesh.update_normals();
  compute_up_vectors(mesh, boards);
  if (verbose) post_text(stream_text("worst dot product = ", worst_dot(mesh, boards), "\n"));
  double prev = improve_vertex_normals(mesh, boards);
  if (verbose) post_text(stream_text("  ", worst_dot(mesh, boards), "\n"));
  // Each pass holds the normals fixed to set the up vectors, then the up vectors fixed to move the
  // normals. The bound ends the loop even if the value keeps changing.
  for (int pass = 0; pass < max_agreement_passes; pass++) {
    compute_up_vectors(mesh, boards);
    if (verbose) post_text(stream_text("  ", worst_dot(mesh, boards), "\n"));
    const double cur = improve_vertex_normals(mesh, boards);
    if (verbose) post_text(stream_text("  ", cur, "\n"));
    // Compares the results of two successive improvements: going from 0.950 to 0.957 changes by
    // 0.007 and stops. The test comes after the normals were moved, so the up vectors belong to
    // the normals from just before that last move.
    if (std::abs(cur - prev) < agreement_change) break;
    prev = cur;
  }
}

// ---- Degenerate input -------------------------------------------------------------

degenerate_input_error_t::~degenerate_input_error_t() = default;

std::vector<error_p> degenerate_input(const edge_mesh_t& graph) {
  std::vector<error_p> errors;
  // Scaling by the extent makes the test independent of the model's size: an extent of 100 gives a
  // tolerance of 1e-7. The comparisons use <=, so exact duplicates are still found when the extent
  // is 0.
  const double tolerance = degenerate_length_fraction * largest_extent(graph.vertices);
  // An edge listed from both of its ends is reported once, from the lower index.
  for (size_t i = 0; i < graph.neighbors.size(); i++)
    for (int j : graph.neighbors[i])
      if (int(i) < j && (graph.vertices[size_t(j)] - graph.vertices[i]).magnitude() <= tolerance)
        errors.push_back(record(vorn::format_helper("edge %zu-%d has zero length", i, j)));
  for (size_t i = 0; i < graph.neighbors.size(); i++)
    if (graph.neighbors[i].size() == 1)
      errors.push_back(record(vorn::format_helper("vertex %zu has only one edge (to %d)", i, graph.neighbors[i][0])));
  for (const auto& [a, b] : close_pairs(graph.vertices, tolerance)) {
    const auto& list = graph.neighbors[size_t(a)];
    // Close vertices that share an edge were already reported as a zero-length edge, so only
    // unjoined pairs are added here.
    if (std::find(list.begin(), list.end(), b) == list.end())
      errors.push_back(record(vorn::format_helper("vertices %d and %d coincide", a, b)));
  }
  return errors;
}

// Points are copied out in vertex order so that the indices from close_pairs are also vertex
// indices and can go straight into handles and messages. The check only reads the mesh; the caller
// decides what to do with the records.
std::vector<error_p> degenerate_input(const vorn::TriMesh& mesh) {
  std::vector<error_p> errors;
  std::vector<Vec3> points;
  for (size_t v = 0; v < mesh.n_vertices(); v++) points.push_back(mesh.point(VertexHandle(int(v))));
  const double tolerance = degenerate_length_fraction * largest_extent(points);
  for (size_t e = 0; e < mesh.n_edges(); e++) {
    const HalfedgeHandle h{int(2 * e)};
    const int a = mesh.from_vertex_handle(h).idx(), b = mesh.to_vertex_handle(h).idx();
    if ((points[size_t(a)] - points[size_t(b)]).magnitude() <= tolerance)
      errors.push_back(record(vorn::format_helper("edge %zu (vertices %d-%d) has zero length", e, a, b)));
  }
  for (size_t v = 0; v < mesh.n_vertices(); v++) {
    const std::vector<HalfedgeHandle> around = outgoing(mesh, VertexHandle(int(v)));
    if (around.size() == 1)
      errors.push_back(record(vorn::format_helper("vertex %zu has only one edge (to %d)", v,
                                                  mesh.to_vertex_handle(around[0]).idx())));
  }
  for (const auto& [a, b] : close_pairs(points, tolerance))
    if (!mesh.edge_handle(VertexHandle(a), VertexHandle(b)).is_valid())
      errors.push_back(record(vorn::format_helper("vertices %d and %d coincide", a, b)));
  return errors;
}

// ---- The built kinds ----------------------------------------------------------------

const joinery_kind_t* find_joinery_kind(const std::string& name) {
  // Matches the whole name with case respected. The returned pointer refers into the registry, so
  // the caller must not delete it.
  for (const joinery_kind_t& kind : joinery_kinds())
    if (name == kind.name) return &kind;
  return nullptr;
}

// These names do not depend on the registry, so a caller can tell a known kind that
// find_joinery_kind does not return from a misspelled name.
const std::vector<std::string>& all_joinery_kind_names() {
  static const std::vector<std::string> names = {"miter", "spider", "ball", "balloon", "crimpa", "octopus"};
  return names;
}

}  // namespace edge_joinery
}  // namespace plyvex
