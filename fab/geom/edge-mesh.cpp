/*
 * Builds edge graphs from triangle meshes or explicit lists, renumbers and measures them, and can
 * fill a closed mesh with crystal lattice points tied to its surface. The filling starts from the
 * surface's own graph, searches for a spacing that gives about the wanted number of inner nodes,
 * appends those nodes behind the surface vertices, and links them along the lattice and then to
 * surface vertices in sight. That order matters: the last step tells surface from internal
 * vertices by index alone, and it measures angles against the lattice edges already entered.
 */
#include "fab/geom/edge-mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/crystal.h"
#include "fab/geom/edge-joinery-octopus.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

using vorn::Vec3;
using node_t = vorn::Vector<int, 3>;

const char* const source_path = "fab/geom/edge-mesh.cpp";

// The lattice search: at most this many rasterisations.
constexpr int max_lattice_trials = 15;
// Growth of a one-sided bound between trials.
constexpr double bound_step = 1.2;
// Volume of a sphere of diameter 1 (pi / 6): spheres per volume at a packing density.
constexpr double unit_sphere_volume = 0.5235987755982988;
// A surface vertex is joined only when the first surface hit on the way to
// it lies this close to it (fraction of the segment).
constexpr double visible_fraction = 0.999;
// A lattice's nearest-node distance cubed must reproduce the trial value to
// this relative precision (it is exact up to rounding).
constexpr double lattice_scale_precision = 1e-4;
constexpr double pi = 3.141592653589793;

// Function name and line come from the caller, because the macros expanded in this body would name
// check itself.
void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

// A lattice by name, nearest-node spacing `scale` times its unit.
boost::shared_ptr<crystal_t> crystal(const std::string& name, double scale) {
  // All four kinds share one origin, so only the spacing changes between trials of the search.
  // Names match exactly, case included: "bcc" ends in the settings_error. A kind offered by the
  // "internal_lattice" property needs a branch here too.
  const Vec3 origin(0, 0, 0);
  if (name == "cubic") return boost::shared_ptr<crystal_t>(new cubic_crystal_t(scale, origin));
  if (name == "BCC") return boost::shared_ptr<crystal_t>(new bcc_crystal_t(scale, origin));
  if (name == "FCC") return boost::shared_ptr<crystal_t>(new fcc_crystal_t(scale, origin));
  if (name == "HCP") return boost::shared_ptr<crystal_t>(new hcp_crystal_t(scale, origin));
  throw settings_error(vorn::format_helper("unknown crystal lattice type '%s'", name.c_str()));
}

// Removes every node within `distance` of a triangle of the tree.
void filter_nodes(const abb_tree_t<3, 2>& tree, const crystal_t& lattice, node_set_t& nodes, double distance) {
  // Walks a copy, since erasing from the set while iterating over it would invalidate the loop's
  // iterator.
  const std::vector<node_t> list(nodes.begin(), nodes.end());
  std::vector<const abb_leaf_t<3, 2>*> near;
  for (const node_t& n : list) {
    const Vec3 p = lattice.pos(n);
    const Vec3 r(distance, distance, distance);
    near.clear();
    // The box of half-width `distance` encloses the ball of that radius, so it only preselects;
    // the exact test below decides. With distance 1, a triangle whose nearest point is offset by
    // (0.9, 0.9, 0) meets the box but lies 1.27 away, and the node stays.
    tree.intersect_box(box_t<3>(p - r, p + r), near);
    for (const abb_leaf_t<3, 2>* leaf : near)
      if (dist_point_triangle(p, tree.simplex(*leaf)) <= distance) {
        nodes.erase(n);
        break;
      }
  }
}

double cube(double x) { return x * x * x; }

// The nodes of the lattice whose spacing brings their count inside the
// mesh, after filtering, closest to `count`; `lattice` receives the lattice.
node_set_t search_lattice(const std::string& name, int count, double close_ratio, double volume,
                          const std::vector<triangle_t<3>>& triangles, const abb_tree_t<3, 2>& tree,
                          boost::shared_ptr<crystal_t>& lattice) {
  const boost::shared_ptr<crystal_t> unit = crystal(name, 1.0);
  const double d1 = unit->min_distance();
  // The searched value is the cube of the nearest-node distance, as the node count falls roughly
  // in proportion to it. `lo` is a cube that gave too many nodes, `hi` one that gave too few; -1
  // and infinity mark a side not yet known.
  double lo = -1, hi = std::numeric_limits<double>::infinity();
  node_set_t nodes;
  bool filtered = true;
  for (int trial = 0; trial < max_lattice_trials; trial++) {
    const bool has_lo = lo > 0, has_hi = std::isfinite(hi);
    double s;
    // Two known sides are halved; a single one is stepped past by the factor 1.2. If 100 gives too
    // few nodes, the next trial is 83.3, then 69.4; too many there sets `lo`, and the midpoint
    // 76.4 follows. The opening guess solves count * pi/6 * s = volume * density for s: volume
    // 1000, count 10 and density 0.5236 give 100.
    if (has_lo && has_hi) s = (lo + hi) * 0.5;
    else if (has_lo) s = lo * bound_step;
    else if (has_hi) s = hi / bound_step;
    else s = volume * unit->sphere_density() / (count * unit_sphere_volume);
    // Written as !(s > 0) so that NaN is caught as well. A zero volume stops here, before a
    // lattice is built from it.
    if (!(s > 0) || !std::isfinite(s))
      throw invalid_input_error(vorn::format_helper(
          "surface_plus_internal: no lattice spacing fits (trial %g); the mesh must enclose a volume", s));
    // The scale multiplies the unit lattice, whose own nearest-node distance is d1; dividing by d1
    // makes the new distance exactly the cube root of s. With s = 8 and d1 = 1 the scale is 2.
    lattice = crystal(name, std::cbrt(s) / d1);
    // The tolerance is absolute up to s = 1 and relative above it: s = 1000 allows a difference of
    // 0.1.
    check(std::abs(cube(lattice->min_distance()) - s) < lattice_scale_precision * std::max(1.0, s),
          __PRETTY_FUNCTION__, __LINE__, "abs(cube(lattice->min_distance())-mid) < 1e-4");
    nodes = lattice->rasterize(triangles);
    // Filtering only removes nodes, so a raw count below the target already shows that the spacing
    // is too wide, and the distance tests can be skipped. The flag remembers this for the case
    // that the trial is the last.
    filtered = int(nodes.size()) >= count;
    if (filtered) filter_nodes(tree, *lattice, nodes, close_ratio * lattice->min_distance());
    if (int(nodes.size()) == count) break;
    if (int(nodes.size()) < count) hi = s;
    else lo = s;
  }
  // Without this, a search ending on a skipped trial would return nodes nearer to the surface than
  // close_ratio allows.
  if (!filtered) filter_nodes(tree, *lattice, nodes, close_ratio * lattice->min_distance());
  return nodes;
}

bool lexicographic(const node_t& a, const node_t& b) {
  return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.z < b.z);
}

// Joins internal vertex v to the surface vertices (0 .. surface-1) it sees
// within twice the lattice spacing m, keeping its edges min_angle apart.
void join_to_surface(int v, int surface, double m, double cos_min_angle, const abb_tree_t<3, 2>& tree,
                     std::vector<Vec3>& vertices, graph_t& neighbors) {
  const Vec3 p = vertices[v];
  std::vector<std::pair<double, int>> order;
  order.reserve(size_t(surface));
  for (int i = 0; i < surface; i++) order.push_back({(vertices[i] - p).sqr_magnitude(), i});
  // Nearest first; equal distances: higher index first.
  std::sort(order.begin(), order.end(), [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  const double reach = (2 * m) * (2 * m);
  for (const auto& [d2, i] : order) {
    // The list is sorted, so the first vertex out of reach ends the search. Distances stay
    // squared: with m = 3, reach is 36 and a vertex must be nearer than 6.
    if (!(d2 < reach)) break;
    const Vec3 to = vertices[i] - p;
    const double length = to.magnitude();
    // A surface vertex at p itself has no direction; a fixed axis avoids dividing by zero.
    const Vec3 u = length > 0 ? to / length : Vec3(1, 0, 0);
    bool refused = false;
    // The list holds v's lattice edges and the surface edges accepted so far, so a nearer surface
    // vertex wins over a farther one in almost the same direction. Angles at the surface vertex
    // are not tested.
    for (int w : neighbors[v]) {
      const Vec3 e = vertices[w] - p;
      // True when the angle is min_angle or less, since the cosine falls as the angle grows. For
      // 45 degrees and an edge of length 2 the limit is 1.414, so a dot product of 1.5 (41.4
      // degrees) refuses the candidate. Multiplying by the length avoids a division by zero for an
      // edge without length.
      if (dot(e, u) >= e.magnitude() * cos_min_angle) {
        refused = true;
        break;
      }
    }
    if (refused) continue;
    ray_intersection_result_t<3> hit;
    hit.t = DBL_MAX;
    tree.ray_intersection(p, vertices[i], hit);
    // The target is itself on the surface, so a hit near t = 1 is expected. A hit at t = 0.5 means
    // that another part of the surface is in the way; without a hit, the DBL_MAX set above lets
    // the edge through.
    if (hit.t < visible_fraction) continue;
    neighbors[v].push_back(i);
    neighbors[i].push_back(v);
  }
}

}  // namespace

// ---- edge_mesh_t ----------------------------------------------------------------

edge_mesh_t::edge_mesh_t(const std::vector<Vec3>& vertices, const graph_t& neighbors)
    : vertices(vertices), neighbors(neighbors) {
  if (vertices.size() != neighbors.size())
    throw invalid_input_error(vorn::format_helper("edge mesh: %zu vertices but %zu adjacency lists",
                                                  vertices.size(), neighbors.size()));
  // Negative entries are tested before the cast to size_t, which would turn them into huge values
  // and hide the real cause. Repeated entries and edges listed at one end only are accepted.
  for (size_t i = 0; i < neighbors.size(); i++)
    for (int j : neighbors[i])
      if (j < 0 || size_t(j) >= vertices.size())
        throw invalid_input_error(
            vorn::format_helper("edge mesh: vertex %zu is joined to %d, which is not a vertex", i, j));
}

edge_mesh_t::edge_mesh_t(const vorn::TriMesh& mesh, const std::vector<int>& skip_edges) {
  neighbors.resize(mesh.n_vertices());
  const std::unordered_set<int> skipped(skip_edges.begin(), skip_edges.end());
  for (size_t h = 0; h < mesh.n_halfedges(); h++) {
    // Halfedges 2e and 2e + 1 are the two directions of edge e, so halving the index drops both:
    // skipping edge 3 leaves out halfedges 6 and 7.
    if (skipped.count(int(h / 2))) continue;
    const OpenMesh::HalfedgeHandle he{int(h)};
    const int v0 = mesh.from_vertex_handle(he).idx(), v1 = mesh.to_vertex_handle(he).idx();
    check(v0 >= 0 && size_t(v0) < neighbors.size(), __PRETTY_FUNCTION__, __LINE__, "(size_t)v0 < neighbors.size()");
    check(v1 >= 0 && size_t(v1) < neighbors.size(), __PRETTY_FUNCTION__, __LINE__, "(size_t)v1 < neighbors.size()");
    neighbors[size_t(v0)].push_back(v1);
  }
  vertices.reserve(mesh.n_vertices());
  for (size_t v = 0; v < mesh.n_vertices(); v++) vertices.push_back(mesh.point(OpenMesh::VertexHandle(int(v))));
}

edge_mesh_t::~edge_mesh_t() = default;

std::vector<int> edge_mesh_t::vertex_order() const {
  const int n = n_vertices();
  // An empty mesh has to leave here, because the sort below starts one past the first root.
  if (n == 0) return {};
  std::vector<int> roots(static_cast<size_t>(n));
  std::iota(roots.begin(), roots.end(), 0);
  // Vertex 0 first, the others by height, equal heights by index (a height
  // that is not a number last, so that the order stays strict).
  auto height = [&](int v) {
    const double z = vertices[size_t(v)].z;
    return std::isnan(z) ? std::numeric_limits<double>::infinity() : z;
  };
  std::stable_sort(roots.begin() + 1, roots.end(), [&](int a, int b) { return height(a) < height(b); });
  std::vector<int> order = breadth_first_traversal(neighbors, roots);
  // reorder turns this list into its new numbering, so a vertex missing from it would lose its
  // data.
  check(int(order.size()) == n_vertices(), __PRETTY_FUNCTION__, __LINE__, "(int)order.size() == n_vertices()");
  return order;
}

edge_mesh_p edge_mesh_t::reorder() const {
  const std::vector<int> order = vertex_order();
  // order maps new to old, inverse maps old to new. With order {2, 0, 1} the inverse is {1, 2, 0},
  // so a neighbour entry 0 of old vertex 2 is written as 1 in the list of new vertex 0.
  const std::vector<int> inverse = inverse_permutation(order);
  std::vector<Vec3> new_vertices;
  graph_t new_neighbors;
  new_vertices.reserve(order.size());
  new_neighbors.reserve(order.size());
  for (int old : order) {
    new_vertices.push_back(vertices[size_t(old)]);
    std::vector<int> list;
    list.reserve(neighbors[size_t(old)].size());
    for (int j : neighbors[size_t(old)]) list.push_back(inverse[size_t(j)]);
    std::sort(list.begin(), list.end());
    new_neighbors.push_back(std::move(list));
  }
  edge_mesh_p result(new edge_mesh_t(new_vertices, new_neighbors));
  if (!normals.empty())
    for (int old : order) result->normals.push_back(normals[size_t(old)]);
  return result;
}

double edge_mesh_t::total_length() const {
  double sum = 0;
  // Relies on edges being listed at both ends: one listed only at its higher-numbered end adds
  // nothing.
  for (size_t i = 0; i < neighbors.size(); i++)
    for (int j : neighbors[i])
      if (int(i) < j) sum += (vertices[size_t(j)] - vertices[i]).magnitude();
  return sum;
}

double edge_mesh_t::mean_length() const {
  size_t entries = 0;
  for (const auto& list : neighbors) entries += list.size();
  if (vertices.empty() || entries == 0) return 0;
  // An edge fills two entries, hence the factor 2: edges of length 3 and 5 give 2 * 8 / 4 = 4.
  return 2 * total_length() / double(entries);
}

std::vector<int> inverse_permutation(const std::vector<int>& p) {
  std::vector<int> r(p.size(), 0);
  for (size_t i = 0; i < p.size(); i++) {
    if (p[i] < 0 || size_t(p[i]) >= p.size())
      throw std::out_of_range(vorn::format_helper("inverse_permutation: entry %zu is %d, outside 0..%zu", i, p[i],
                                                  p.size() - 1));
    // With a repeated entry the last position wins: {1, 1} gives {0, 1}.
    r[size_t(p[i])] = int(i);
  }
  return r;
}

// ---- Surface plus internal lattice --------------------------------------------------

void add_surface_plus_internal_props(prop_manager& props) {
  auto lattice = props.add_enum_prop("internal_lattice", {"cubic", "BCC", "FCC", "HCP"}, "HCP", true);
  lattice->category = 2;
  lattice->help = "type of crystal lattice to use when placing internal points";
  auto count = props.add_prop<int>("internal_count", 0, true);
  count->category = 2;
  count->help =
      "desired number of internal points to add for structural support (not compatible with all joinery types)";
  auto close = props.add_prop<double>("internal_close_ratio", 0.5, true);
  close->category = 2;
  close->advanced = true;
  close->help =
      "keep internal points at least this far away from the mesh boundary (proportional to lattice spacing)";
  auto angle = props.add_prop<double>("internal_min_angle", 45.0, true);
  angle->category = 2;
  angle->advanced = true;
  angle->help =
      "when adding edges between internal vertices and boundary vertices, keep angle between edges greater than "
      "this (in degrees)";
}

edge_mesh_p surface_plus_internal(const vorn::TriMesh& mesh, const prop_manager& props) {
  // 1. The surface's own edges.
  edge_mesh_p surface(new edge_mesh_t(mesh, std::vector<int>()));
  const int count = props.get_value_of<int>("internal_count");
  if (count == 0) return surface;
  if (count < 0)
    throw invalid_input_error(vorn::format_helper("surface_plus_internal: internal_count is %d; it must be 0 or more",
                                                  count));
  // 2. The lattice kind, the tuning, the triangles and their tree.
  const std::string name = props.get_value_of<std::string>("internal_lattice");
  const double close_ratio = props.get_value_of<double>("internal_close_ratio");
  const double min_angle = props.get_value_of<double>("internal_min_angle");
  crystal(name, 1.0);  // an unknown name fails before any work
  const std::vector<triangle_t<3>> tris = triangles(mesh);
  const abb_tree_t<3, 2> tree(tris);
  // 3, 4. The spacing search.
  boost::shared_ptr<crystal_t> lattice;
  const node_set_t nodes = search_lattice(name, count, close_ratio, measure_volume(mesh), tris, tree, lattice);
  // 5. Surface vertices, then one vertex per kept node (in index order).
  std::vector<node_t> kept(nodes.begin(), nodes.end());
  // Sorting makes the vertex numbers independent of the set's iteration order.
  std::sort(kept.begin(), kept.end(), lexicographic);
  std::vector<Vec3> vertices = surface->vertices;
  graph_t neighbors = surface->neighbors;
  const int n_surface = int(vertices.size());
  std::unordered_map<node_t, int, vorn::Hasher> index;
  for (const node_t& n : kept) {
    // Internal vertices are numbered from n_surface upwards, and the loop of step 7 depends on
    // that split.
    index[n] = int(vertices.size());
    vertices.push_back(lattice->pos(n));
    neighbors.emplace_back();
  }
  // 6. Lattice edges, both ways.
  const std::vector<node_t> offsets = lattice->neighbors();
  for (const node_t& n : kept)
    for (const node_t& o : offsets) {
      auto it = index.find(n + o);
      // Only n's own list is extended; the reverse entry appears when the other node takes its
      // turn, which requires the offsets to contain the opposite of each offset. Neighbours that
      // were filtered out or lie outside are not in the index and get no edge.
      if (it != index.end()) neighbors[size_t(index[n])].push_back(it->second);
    }
  // 7. Edges to the visible surface vertices nearby.
  const double m = lattice->min_distance();
  const double c = std::cos(min_angle * pi / 180);
  for (int v = n_surface; v < int(vertices.size()); v++) join_to_surface(v, n_surface, m, c, tree, vertices, neighbors);
  // 8.
  return edge_mesh_p(new edge_mesh_t(vertices, neighbors));
}

// ---- Records shared with the kinds ------------------------------------------------------

namespace edge_joinery {

small_angle_error_t::~small_angle_error_t() = default;

std::string small_angle_error_t::str() const {
  return vorn::format_helper("small angle %g between edges %d-%d and %d-%d", angle, vertex, first, vertex, second);
}

axis_error_t::~axis_error_t() = default;

// The octopus joinery's connector record copies member by member, its arms
// and core element by element.
octopus_joinery_t::spider_t::spider_t(const spider_t& other) = default;
octopus_joinery_t::spider_t& octopus_joinery_t::spider_t::operator=(const spider_t& other) = default;
octopus_joinery_t::spider_t::~spider_t() = default;

std::string axis_error_t::str() const {
  return vorn::format_helper("axis computation for the cylinder between vertices %d and %d failed to converge: error %g",
                             a, b, error);
}

}  // namespace edge_joinery

}  // namespace plyvex
