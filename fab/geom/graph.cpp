/*
 * Walks over adjacency lists, written as loops with explicit stacks or frontiers, so long paths do
 * not deepen the call stack. A given vertex is validated on entry, and a listed neighbour is
 * validated before it first indexes an array. Functions share no state and build on each other's
 * results: distances feed the path reconstruction, breadth-first walks yield the components, and
 * the strong components are filtered down to those without outgoing edges.
 */
#include "fab/geom/graph.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>
#include <list>
#include <set>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

void check_vertex(const graph_t& g, int v, const char* function) {
  if (v < 0 || static_cast<std::size_t>(v) >= g.size())
    throw std::runtime_error(vorn::format_helper("%s: vertex %d is not in the graph of %zu vertices", function, v,
                                                 g.size()));
}

// A listed neighbour must be a vertex of the graph; checked where a walk
// reads it, so a walk costs only what it visits.
int checked(const graph_t& g, int v, int w, const char* function) {
  if (w < 0 || static_cast<std::size_t>(w) >= g.size())
    throw std::runtime_error(vorn::format_helper("%s: vertex %d lists neighbour %d, not in the graph of %zu vertices",
                                                 function, v, w, g.size()));
  return w;
}

// Every listed neighbour must be a vertex of the graph.
void check_graph(const graph_t& g, const char* function) {
  for (std::size_t v = 0; v < g.size(); v++)
    for (int w : g[v]) checked(g, static_cast<int>(v), w, function);
}

// Vertices are marked when pushed, not when popped, so each enters the stack at most once. With
// lists 0: {1, 2}, 1: {2}, 2: {} the order from 0 is 0, 2, 1. The start must already be checked.
std::vector<int> depth_first_order(const graph_t& g, int start, const char* function) {
  std::vector<char> marked(g.size(), 0);
  std::vector<int> order, stack{start};
  marked[start] = 1;
  while (!stack.empty()) {
    int v = stack.back();
    stack.pop_back();
    order.push_back(v);
    for (int w : g[v])
      if (!marked[checked(g, v, w, function)]) {
        marked[w] = 1;
        stack.push_back(w);
      }
  }
  return order;
}

// Takes one remaining edge at u (the first of its multiset) off both ends.
int take_edge(std::vector<std::multiset<int>>& edges, int u) {
  // The caller makes sure that u still has an edge; begin() of an empty set must not be read.
  int w = *edges[u].begin();
  edges[u].erase(edges[u].begin());
  // Erasing through an iterator removes one copy, which keeps parallel edges apart. A self-loop
  // has lost its first copy by now, so it must be listed twice at its vertex.
  auto back = edges[w].find(u);
  if (back == edges[w].end())
    throw std::runtime_error(
        vorn::format_helper("eulerian_path: edge %d-%d is listed at vertex %d only", u, w, u));
  edges[w].erase(back);
  return w;
}

// number is the order of the first visit, -1 before it; low is the smallest visit number found
// reachable so far within the unfinished vertices.
struct tarjan_record_t {
  int number = -1, low = -1;
};

}  // namespace

// Edges are followed only in their listed direction: lists {1}, {} count as connected, while {},
// {0} do not.
bool connected(const graph_t& g) {
  if (g.empty()) return true;
  return depth_first_order(g, 0, "connected").size() == g.size();
}

std::vector<int> depth_first_traversal(const graph_t& g, int start) {
  check_vertex(g, start, "depth_first_traversal");
  return depth_first_order(g, start, "depth_first_traversal");
}

std::vector<int> breadth_first_traversal(const graph_t& g, const std::vector<int>& starts) {
  for (int s : starts) check_vertex(g, s, "breadth_first_traversal");
  std::vector<char> marked(g.size(), 0);
  std::vector<int> order;
  // Marks carry over between starts, but levels do not: everything reachable from one start is
  // output before the next start is looked at.
  for (int s : starts) {
    if (marked[s]) continue;
    marked[s] = 1;
    order.push_back(s);
    std::vector<int> frontier{s}, next;
    while (!frontier.empty()) {
      next.clear();
      for (int v : frontier)
        for (int w : g[v])
          if (!marked[checked(g, v, w, "breadth_first_traversal")]) {
            marked[w] = 1;
            order.push_back(w);
            next.push_back(w);
          }
      frontier.swap(next);
    }
  }
  return order;
}

std::vector<int> breadth_first_traversal(const graph_t& g, int start) {
  return breadth_first_traversal(g, std::vector<int>{start});
}

// Scanning v upward makes each new component begin at its smallest vertex. An edge listed at one
// end only could put a vertex into two components: {}, {0} gives {0} and {0, 1}.
std::vector<std::vector<int>> connected_components(const graph_t& g) {
  std::vector<std::vector<int>> components;
  std::vector<bool> reached(g.size(), false);
  for (int v = 0; v < static_cast<int>(g.size()); v++) {
    if (reached[v]) continue;
    std::vector<int> component = breadth_first_traversal(g, v);
    for (int w : component) reached[w] = true;
    std::sort(component.begin(), component.end());
    components.push_back(std::move(component));
  }
  return components;
}

std::vector<int> distances_from(const graph_t& g, int start) {
  check_vertex(g, start, "distances_from");
  // INT_MAX doubles as the mark for a vertex not reached yet, so the first and therefore smallest
  // hop count is the one that stays.
  std::vector<int> dist(g.size(), INT_MAX);
  dist[start] = 0;
  std::vector<int> frontier{start}, next;
  for (int k = 1; !frontier.empty(); k++) {
    next.clear();
    for (int v : frontier)
      for (int w : g[v])
        if (dist[checked(g, v, w, "distances_from")] == INT_MAX) {
          dist[w] = k;
          next.push_back(w);
        }
    frontier.swap(next);
  }
  return dist;
}

std::vector<int> shortest_path_between(const graph_t& g, int /*start*/, const std::vector<int>& dist, int target) {
  check_vertex(g, target, "shortest_path_between");
  if (dist.size() != g.size())
    throw std::runtime_error(vorn::format_helper(
        "shortest_path_between: distance list has %zu entries for a graph of %zu vertices", dist.size(), g.size()));
  const int d = dist[target];
  if (d == INT_MAX)
    throw run_error(
        vorn::format_helper("shortest_path_between: target %d is not reachable from the start", target));
  // A shortest path visits each vertex at most once, so it has fewer than n hops.
  if (d < 0 || static_cast<std::size_t>(d) >= g.size())
    throw std::runtime_error(vorn::format_helper(
        "shortest_path_between: distance %d of target %d does not fit a graph of %zu vertices", d, target, g.size()));
  std::vector<int> path(d + 1, 0);
  path[d] = target;
  // Each step takes the first neighbour one hop nearer to the start. With distances 0, 1, 1, 2 and
  // vertex 3 listing {2, 1}, target 3 gives the path 0, 2, 3.
  for (int i = d - 1; i >= 0; i--) {
    bool found = false;
    const int v = path[i + 1];
    for (int w : g[v])
      if (dist[checked(g, v, w, "shortest_path_between")] == i) {
        path[i] = w;
        found = true;
        break;
      }
    // No nearer neighbour means that the distances do not belong to this graph or that an edge is
    // missing at one end.
    if (!found)
      vorn::debug::assertion_failed(
          "vector<int> plyvex::shortest_path_between(const graph_t &, int, const vector<int> &, int)",
          "fab/geom/graph", 103, "false", nullptr);
  }
  return path;
}

// A first walk runs until it is stuck, then closed tours over the leftover edges are spliced in.
// For triangles 0-1-2 and 2-3-4 from 0, the walk gives 0, 1, 2, 0, and the tour at 2 makes it 0,
// 1, 2, 3, 4, 2, 0.
std::vector<int> eulerian_path(const graph_t& g, int start) {
  check_vertex(g, start, "eulerian_path");
  check_graph(g, "eulerian_path");
  // 1. The remaining edges of every vertex.
  std::vector<std::multiset<int>> edges(g.size());
  // The sets are sorted, so edges are taken by smallest neighbour, whatever the list order.
  for (std::size_t v = 0; v < g.size(); v++) edges[v].insert(g[v].begin(), g[v].end());
  // 2. Walk from the start until stuck.
  std::list<int> path{start};
  while (!edges[path.back()].empty()) path.push_back(take_edge(edges, path.back()));
  // 3. Positions that still have edges, in path order.
  std::vector<std::list<int>::iterator> stack;
  for (auto i = path.begin(); i != path.end(); ++i)
    if (!edges[*i].empty()) stack.push_back(i);
  // 4. Splice a closed tour after each such position.
  while (!stack.empty()) {
    // List iterators survive insertions, so stacked positions stay valid while tours are spliced
    // in around them.
    auto x = stack.back();
    stack.pop_back();
    // A tour spliced in since this position was stacked may have used up its edges.
    if (edges[*x].empty()) continue;
    auto y = x;
    while (!edges[*y].empty()) {
      stack.push_back(y);
      int w = take_edge(edges, *y);
      y = path.insert(std::next(y), w);
    }
    // A tour closes only if the first walk left an even number of edges at every vertex it can
    // reach. That holds when no vertex has odd degree, or exactly two have and the start is one of
    // them.
    if (*y != *x)
      vorn::debug::assertion_failed("vector<int> plyvex::eulerian_path(const graph_t &, int)", "fab/geom/graph",
                                    152, "*i == *j", nullptr);
  }
  // 5. The vertices in order.
  return std::vector<int>(path.begin(), path.end());
}

// Tarjan's algorithm. For edges 0-1, 1-0 and 1-2, vertex 2 finishes first as {2}; vertex 1 then
// takes low 0 from vertex 0, and the root 0 pops {1, 0}.
std::vector<std::vector<int>> strongly_connected_components(const graph_t& g) {
  const int n = static_cast<int>(g.size());
  std::vector<tarjan_record_t> rec(g.size());
  std::vector<std::vector<int>> components;
  std::vector<int> stack;
  int counter = 0;
  // The visit's call stack made explicit: a vertex and its next neighbour.
  struct frame_t {
    int v;
    std::size_t next;
  };
  std::vector<frame_t> frames;
  auto enter = [&](int v) {
    rec[v].number = rec[v].low = counter++;
    stack.push_back(v);
    frames.push_back({v, 0});
  };
  for (int root = 0; root < n; root++) {
    if (rec[root].number >= 0) continue;
    enter(root);
    while (!frames.empty()) {
      // Copies, not references, because enter may reallocate frames.
      const int v = frames.back().v;
      const std::size_t i = frames.back().next;
      if (i < g[v].size()) {
        const int w = checked(g, v, g[v][i], "strongly_connected_components");
        // next is not advanced here, so the same neighbour is read again after w finishes and its
        // low then reaches v.
        if (rec[w].number < 0) {
          enter(w);  // come back to this neighbour once w is done
          continue;
        }
        rec[v].low = std::min(rec[v].low, rec[w].low);
        frames.back().next++;
        continue;
      }
      // Nothing below v on the stack is reachable from it, so v is the root and the vertices down
      // to v form one component.
      if (rec[v].low == rec[v].number) {
        std::vector<int>& component = components.emplace_back();
        int u;
        do {
          u = stack.back();
          stack.pop_back();
          rec[u].low = n;  // later minima pass a finished vertex over
          component.push_back(u);
        } while (u != v);
      }
      frames.pop_back();
    }
  }
  return components;
}

std::vector<std::vector<int>> leaf_strongly_connected_components(const graph_t& g) {
  std::vector<std::vector<int>> components = strongly_connected_components(g);
  // A single component has no other to lead into.
  if (components.size() == 1) return components;
  std::vector<int> label(g.size());
  for (std::size_t c = 0; c < components.size(); c++)
    for (int v : components[c]) label[v] = static_cast<int>(c);
  // Labels keep the original component numbers, so moving components about below does not disturb
  // this test.
  auto leaves_component = [&](const std::vector<int>& component) {
    for (int v : component)
      for (int w : g[v])
        if (label[w] != label[v]) return true;
    return false;
  };
  // Going backwards, the component moved into a gap has already been tested and kept. The order of
  // the remaining components may change.
  for (std::size_t c = components.size(); c-- > 0;)
    if (leaves_component(components[c])) {
      // The test avoids moving the last component onto itself, which could empty it before
      // pop_back.
      if (c + 1 != components.size()) components[c] = std::move(components.back());
      components.pop_back();
    }
  return components;
}

}  // namespace plyvex
