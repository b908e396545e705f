// The ball joinery's and the continuous path's records.
#include "fab/geom/edge-joinery-ball.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <queue>
#include <set>
#include <stdexcept>
#include <tuple>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

using vorn::Vec3;

namespace {

// Vertices listed per component in the not-connected error before "...".
constexpr size_t named_vertices_per_component = 8;
// Components listed in that error before "...".
constexpr size_t named_components = 6;

// "2 components: {0, 1, 2, 3}, {4, 5}" (long lists shortened).
std::string describe_components(const std::vector<std::vector<int>>& components) {
  std::string text = vorn::format_helper("%zu components: ", components.size());
  for (size_t c = 0; c < components.size(); c++) {
    if (c == named_components) {
      text += ", ...";
      break;
    }
    text += c ? ", {" : "{";
    for (size_t i = 0; i < components[c].size(); i++) {
      if (i == named_vertices_per_component) {
        text += vorn::format_helper(", ... (%zu vertices)", components[c].size());
        break;
      }
      text += (i ? ", " : "") + std::to_string(components[c][i]);
    }
    text += "}";
  }
  return text;
}

void check(bool condition, const char* function, int line, const char* expression) {
  if (!condition) vorn::debug::assertion_failed(function, __FILE__, line, expression, nullptr);
}

}  // namespace

std::unordered_set<int> swept_helper(const edge_mesh_t& graph, Vec3 direction, int k) {
  std::vector<std::pair<double, int>> heights;
  heights.reserve(graph.vertices.size());
  for (size_t i = 0; i < graph.vertices.size(); i++) heights.emplace_back(dot(graph.vertices[i], direction), int(i));
  const size_t take = size_t(std::clamp<long>(k, 0, long(heights.size())));
  std::nth_element(heights.begin(), heights.begin() + long(take), heights.end());
  std::unordered_set<int> result;
  for (size_t i = 0; i < take; i++) result.insert(heights[i].second);
  return result;
}

// ---- Balls and rods -------------------------------------------------------------------

ball_joinery_t::ball_joinery_t(edge_mesh_p input, boost::shared_ptr<prop_manager> props)
    : joinery_t(props),
      keep_props(props),
      mesh(input->reorder()),
      ball_diameter(props->get_value_of<double>("ball_diameter")),
      edge_diameter(props->get_value_of<double>("edge_diameter")),
      hole_depth(props->get_value_of<double>("hole_depth")) {}

ball_joinery_t::~ball_joinery_t() = default;

void ball_joinery_t::compute() {
  const double B = ball_diameter, e = edge_diameter;
  // 1-2. Holes of diameter e reaching to the radius B/2 - depth meet inside
  // the ball when their axes are less than 2 half apart. A hole as wide as
  // the drilled core or wider meets every other: every pair is reported.
  const double depth = std::min(double(hole_depth), B / 2), core = B - 2 * depth;
  const double threshold = e >= core ? -1.0 : std::cos(2 * std::asin(e / core));
  const std::vector<Vec3>& p = mesh->vertices;
  const auto unit = [](const Vec3& v) { return detail::unit_or_x(v); };
  // 3. One rod per edge, by (vertex0, vertex1): the lists are ascending.
  for (int i = 0; i < mesh->n_vertices(); i++)
    for (int j : mesh->neighbors[size_t(i)])
      if (i < j) {
        const Vec3 d = p[size_t(j)] - p[size_t(i)];
        cylinders.push_back({i, j, (p[size_t(i)] + p[size_t(j)]) / 2, unit(d), d.magnitude() - B + 2 * depth});
      }
  // 4. Every two edges of a ball whose holes meet.
  for (int c = 0; c < mesh->n_vertices(); c++) {
    const std::vector<int>& n = mesh->neighbors[size_t(c)];
    std::vector<Vec3> u;
    for (int m : n) u.push_back(unit(p[size_t(m)] - p[size_t(c)]));
    for (size_t a = 0; a < n.size(); a++)
      for (size_t b = a + 1; b < n.size(); b++) {
        const double cosine = dot(u[a], u[b]);
        if (cosine >= threshold)
          errors.push_back(error_p(new small_angle_error_t(c, n[a], n[b], std::acos(std::clamp(cosine, -1.0, 1.0)))));
      }
  }
}

int ball_joinery_t::edge_count() const { return int(cylinders.size()); }

int ball_joinery_t::vertex_count() const { return mesh->n_vertices(); }

double ball_joinery_t::total_length() const {
  double total = 0;
  for (const cylinder_t& c : cylinders) total += c.length;
  return total;
}

std::unordered_set<int> ball_joinery_t::swept(Vec3 direction, int k) const {
  return swept_helper(*mesh, direction, k);
}

// ---- One continuous path --------------------------------------------------------------

balloon_joinery_t::balloon_joinery_t(edge_mesh_p input, boost::shared_ptr<prop_manager> props)
    : joinery_t(props), keep_props(props), mesh(input->reorder()) {}

balloon_joinery_t::~balloon_joinery_t() = default;

void balloon_joinery_t::compute() {
  const char* function = "void plyvex::edge_joinery::balloon_joinery_t::compute()";
  const graph_t& lists = mesh->neighbors;
  // 1. A walk over every edge needs one piece; an empty graph has no start.
  if (lists.empty()) throw geometry_error("edge graph has no vertices");
  const std::vector<std::vector<int>> components = connected_components(lists);
  if (components.size() > 1)
    throw geometry_error("edge graph is not connected: " + describe_components(components));
  // 2-3. The odd vertices and their hop counts.
  std::set<int> odds;
  for (int v = 0; v < int(lists.size()); v++)
    if (lists[size_t(v)].size() & 1) odds.insert(v);
  std::vector<std::vector<int>> hops(lists.size());
  for (int v : odds) hops[size_t(v)] = distances_from(lists, v);
  check(!(odds.size() & 1), function, __LINE__, "!(odds.size() & 1)");
  post("odd degree vertices = %zu\n", odds.size());
  // 4. Pairs by ascending hop count; among equal counts the larger a, then b.
  std::priority_queue<std::tuple<int, int, int>> path_heap;
  for (auto a = odds.begin(); a != odds.end(); ++a)
    for (auto b = std::next(a); b != odds.end(); ++b) path_heap.emplace(-hops[size_t(*a)][size_t(*b)], *a, *b);
  // 5-6. Double the stretch between the nearest odd pairs until two are left.
  graph = lists;
  while (odds.size() > 2) {
    check(!path_heap.empty(), function, __LINE__, "path_heap.size()");
    const auto [minus_hops, a, b] = path_heap.top();
    path_heap.pop();
    if (!(graph[size_t(a)].size() & 1) || !(graph[size_t(b)].size() & 1)) continue;
    const std::vector<int> stretch = shortest_path_between(graph, a, hops[size_t(a)], b);
    for (size_t i = 0; i + 1 < stretch.size(); i++) {
      graph[size_t(stretch[i])].push_back(stretch[i + 1]);
      graph[size_t(stretch[i + 1])].push_back(stretch[i]);
    }
    odds.erase(a);
    odds.erase(b);
  }
  // 7-8. At most two odd vertices: the path starts at one of them.
  int odd_count = 0;
  for (const std::vector<int>& l : graph) odd_count += int(l.size() & 1);
  check(odd_count <= 2, function, __LINE__, "odd_count <= 2");
  path = eulerian_path(graph, odds.size() == 2 ? *odds.begin() : 0);
  // 9.
  post("vertices = %d, path length = %d\n", vertex_count(), edge_count());
}

int balloon_joinery_t::edge_count() const { return int(path.size()) - 1; }

int balloon_joinery_t::vertex_count() const { return mesh->n_vertices(); }

double balloon_joinery_t::total_length() const {
  double total = 0;
  for (size_t i = 0; i + 1 < path.size(); i++)
    total += (mesh->vertices[size_t(path[i + 1])] - mesh->vertices[size_t(path[i])]).magnitude();
  return total;
}

std::unordered_set<int> balloon_joinery_t::swept(Vec3 direction, int k) const {
  return swept_helper(*mesh, direction, k);
}

}  // namespace edge_joinery
}  // namespace plyvex
