/*
 * Tests the graph algorithms, where a graph is a list of neighbour lists indexed by vertex and
 * INT_MAX marks a vertex out of reach. The helpers build graphs from edge lists and give slow,
 * independent answers: all-pairs hop counts and a multiset of undirected edges. The algorithms are
 * tried on small graphs with known results, several also on seeded random ones against those
 * answers, and last on paths of a million vertices. The order of traversals and components is
 * checked too, so a change in order alone can fail a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <climits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "fab/geom/graph.h"
#include "vorn/debug.h"

using namespace plyvex;

namespace {

using edge_list = std::vector<std::pair<int, int>>;

// Lists every edge at both ends; a loop therefore puts its vertex twice in its own list, which
// undirected_edges relies on when it halves.
graph_t undirected(int n, const edge_list& edges) {
  graph_t g(n);
  for (auto [a, b] : edges) {
    g[a].push_back(b);
    g[b].push_back(a);
  }
  return g;
}

graph_t directed(int n, const edge_list& edges) {
  graph_t g(n);
  for (auto [a, b] : edges) g[a].push_back(b);
  return g;
}

// All-pairs hop counts by Floyd-Warshall, INT_MAX when unreachable.
std::vector<std::vector<int>> brute_distances(const graph_t& g) {
  const int n = static_cast<int>(g.size());
  std::vector<std::vector<int>> d(n, std::vector<int>(n, INT_MAX));
  for (int v = 0; v < n; v++) {
    d[v][v] = 0;
    for (int w : g[v])
      if (w != v) d[v][w] = 1;
  }
  // The intermediate vertex k must be the outer loop: after pass k the counts are right for paths
  // whose inner vertices are 0 to k. Both legs are tested for INT_MAX first, since adding to it
  // would overflow an int.
  for (int k = 0; k < n; k++)
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
        if (d[i][k] != INT_MAX && d[k][j] != INT_MAX) d[i][j] = std::min(d[i][j], d[i][k] + d[k][j]);
  return d;
}

graph_t random_graph(boost::random::mt19937& rng, int n, int m, bool want_directed) {
  boost::random::uniform_int_distribution<int> vertex(0, n - 1);
  edge_list edges;
  // Ends are drawn independently, so loops and repeated edges can occur and some vertices may stay
  // isolated.
  for (int i = 0; i < m; i++) edges.emplace_back(vertex(rng), vertex(rng));
  return want_directed ? directed(n, edges) : undirected(n, edges);
}

std::multiset<std::pair<int, int>> undirected_edges(const graph_t& g) {
  std::multiset<std::pair<int, int>> edges;
  // An edge between two vertices is taken from its lower end alone, and loops are counted as half
  // their entries: {{1, 1, 0, 0}, {0, 0}} gives (0, 1) twice and (0, 0) once.
  for (int v = 0; v < static_cast<int>(g.size()); v++)
    for (int w : g[v])
      if (v < w) edges.emplace(v, w);
  for (int v = 0; v < static_cast<int>(g.size()); v++) {
    int loops = static_cast<int>(std::count(g[v].begin(), g[v].end(), v));
    for (int i = 0; i < loops / 2; i++) edges.emplace(v, v);
  }
  return edges;
}

// Forgets the order inside and between components, and would merge equal ones, so a count has to
// be compared separately.
std::set<std::set<int>> as_sets(const std::vector<std::vector<int>>& components) {
  std::set<std::set<int>> out;
  for (const auto& c : components) out.emplace(c.begin(), c.end());
  return out;
}

}  // namespace

TEST(Graph, TraversalOrders) {
  struct Case {
    std::string name;
    graph_t g;
    std::vector<int> starts;
    std::vector<int> dfs, bfs;
  };
  // The depth-first walk takes the last listed neighbour first, so the star gives 0, 3, 2, 1,
  // while breadth-first keeps list order. Several starts do not share one queue from the outset:
  // from 2 and 0 the result is 2, 3, 0, 1, so all that 2 reaches comes before 0. A start already
  // reached is not repeated.
  const Case cases[] = {
      {"path", undirected(3, {{0, 1}, {1, 2}}), {0}, {0, 1, 2}, {0, 1, 2}},
      {"star", undirected(4, {{0, 1}, {0, 2}, {0, 3}}), {0}, {0, 3, 2, 1}, {0, 1, 2, 3}},
      {"two edges, later start first", undirected(4, {{0, 1}, {2, 3}}), {2, 0}, {2, 3}, {2, 3, 0, 1}},
      {"start reached from an earlier one", undirected(3, {{0, 1}, {1, 2}}), {2, 0}, {2, 1, 0}, {2, 1, 0}},
      {"multigraph with a loop", graph_t{{1, 1, 0, 0}, {0, 0}}, {0}, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(depth_first_traversal(c.g, c.starts[0]), c.dfs);
    EXPECT_EQ(breadth_first_traversal(c.g, c.starts), c.bfs);
  }
  EXPECT_EQ(breadth_first_traversal(undirected(4, {{0, 1}, {0, 2}, {0, 3}}), 0), (std::vector<int>{0, 1, 2, 3}));
}

TEST(Graph, DistancesAndConnectivity) {
  graph_t path = undirected(3, {{0, 1}, {1, 2}});
  EXPECT_EQ(distances_from(path, 0), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(shortest_path_between(path, 0, distances_from(path, 0), 2), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(connected(path));
  // An empty graph counts as connected.
  EXPECT_TRUE(connected(graph_t{}));

  graph_t split = undirected(4, {{0, 1}, {2, 3}});
  EXPECT_EQ(distances_from(split, 0), (std::vector<int>{0, 1, INT_MAX, INT_MAX}));
  EXPECT_FALSE(connected(split));
}

TEST(Graph, ShortestPathsMatchBruteForce) {
  boost::random::mt19937 rng(7);
  int paths_checked = 0;
  for (int round = 0; round < 30; round++) {
    const int n = 3 + round % 10;
    graph_t g = random_graph(rng, n, n + round % 7, false);
    auto all = brute_distances(g);
    for (int s = 0; s < n; s++) {
      SCOPED_TRACE("round " + std::to_string(round) + " start " + std::to_string(s));
      std::vector<int> dist = distances_from(g, s);
      ASSERT_EQ(dist, all[s]);
      for (int t = 0; t < n; t++) {
        if (dist[t] == INT_MAX) continue;
        std::vector<int> p = shortest_path_between(g, s, dist, t);
        // Three things together prove a shortest path: the right number of vertices, the right
        // ends, and an edge between each two vertices that follow one another.
        ASSERT_EQ(p.size(), static_cast<std::size_t>(dist[t]) + 1);
        EXPECT_EQ(p.front(), s);
        EXPECT_EQ(p.back(), t);
        for (std::size_t i = 0; i + 1 < p.size(); i++)
          EXPECT_NE(std::find(g[p[i]].begin(), g[p[i]].end(), p[i + 1]), g[p[i]].end());
        paths_checked++;
      }
      // Both traversals reach exactly the vertices at finite distance.
      std::set<int> reachable;
      for (int t = 0; t < n; t++)
        if (dist[t] != INT_MAX) reachable.insert(t);
      std::vector<int> dfs = depth_first_traversal(g, s), bfs = breadth_first_traversal(g, s);
      EXPECT_EQ(std::set<int>(dfs.begin(), dfs.end()), reachable);
      // Equal sets and equal sizes together rule out a vertex visited twice.
      EXPECT_EQ(dfs.size(), reachable.size());
      EXPECT_EQ(std::set<int>(bfs.begin(), bfs.end()), reachable);
      EXPECT_EQ(bfs.size(), reachable.size());
      // Breadth-first order never goes back to a nearer vertex.
      for (std::size_t i = 0; i + 1 < bfs.size(); i++) EXPECT_LE(dist[bfs[i]], dist[bfs[i + 1]]);
      if (s == 0) {
        EXPECT_EQ(connected(g), reachable.size() == static_cast<std::size_t>(n));
      }
    }
  }
  EXPECT_GT(paths_checked, 100);
}

TEST(Graph, BadInputGetsAClearError) {
  graph_t split = undirected(4, {{0, 1}, {2, 3}});
  std::vector<int> dist = distances_from(split, 0);
  try {
    shortest_path_between(split, 0, dist, 3);
    FAIL() << "an unreachable target gave a path";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not reachable"), std::string::npos) << e.what();
  }
  EXPECT_THROW(shortest_path_between(split, 0, dist, 4), std::runtime_error);
  // Distance lists from the caller are checked: one of the wrong length, then one with a distance
  // that no path among four vertices can have, must give a runtime_error rather than a path.
  EXPECT_THROW(shortest_path_between(split, 0, {0, 1}, 1), std::runtime_error);
  EXPECT_THROW(shortest_path_between(split, 0, {0, 1, 1000000000, 7}, 2), std::runtime_error);
  EXPECT_THROW(distances_from(graph_t{}, 0), std::runtime_error);
  EXPECT_THROW(depth_first_traversal(split, -1), std::runtime_error);
  EXPECT_THROW(breadth_first_traversal(split, std::vector<int>{0, 9}), std::runtime_error);
  EXPECT_THROW(connected(graph_t{{1}, {5}}), std::runtime_error);
  EXPECT_THROW(strongly_connected_components(graph_t{{-1}}), std::runtime_error);
  // A distance list that does not come from this graph: no neighbour one hop closer.
  EXPECT_THROW(shortest_path_between(split, 0, {0, 1, 2, 3}, 3), vorn::assertion_error);
}

TEST(Graph, EulerianPathWalksEveryEdgeOnce) {
  struct Case {
    std::string name;
    graph_t g;
    int start;
    std::size_t length;
  };
  // A walk over every edge has one vertex more than there are edges: the triangle gives 4. In the
  // open path vertices 0 and 1 have odd degree, so the walk has to start at one of them.
  const Case cases[] = {
      {"triangle", undirected(3, {{0, 1}, {1, 2}, {2, 0}}), 0, 4},
      {"two triangles at 0", undirected(5, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}}), 0, 7},
      {"open path from an odd end", undirected(4, {{0, 1}, {1, 2}, {2, 3}, {1, 3}}), 1, 5},
      {"double edge and a loop", graph_t{{1, 1, 2, 2, 0, 0}, {0, 0}, {0, 0}}, 0, 6},
      {"lone vertex", graph_t{{}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> walk = eulerian_path(c.g, c.start);
    ASSERT_EQ(walk.size(), c.length);
    EXPECT_EQ(walk.front(), c.start);
    std::multiset<std::pair<int, int>> used;
    // minmax drops the direction of a step so that it matches an edge stored low end first;
    // comparing multisets then shows that parallel edges are each used once.
    for (std::size_t i = 0; i + 1 < walk.size(); i++) used.emplace(std::minmax(walk[i], walk[i + 1]));
    EXPECT_EQ(used, undirected_edges(c.g));
  }
}

TEST(Graph, EulerianCircuitOnRandomEvenMultigraphs) {
  boost::random::mt19937 rng(11);
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    const int n = 4 + round % 6;
    boost::random::uniform_int_distribution<int> vertex(0, n - 1);
    // Closed walks through vertex 0 give a connected graph with even degrees.
    edge_list edges;
    for (int w = 0; w < 3; w++) {
      int at = 0;
      for (int step = 0; step < 5; step++) {
        int next = vertex(rng);
        edges.emplace_back(at, next);
        at = next;
      }
      // Closes the walk, so each pass through a vertex adds two to its degree. Three walks of 6
      // edges give 18 edges and a tour of 19 vertices; vertices that no walk meets stay isolated
      // and do not stop the tour.
      edges.emplace_back(at, 0);
    }
    graph_t g = undirected(n, edges);
    std::vector<int> walk = eulerian_path(g, 0);
    ASSERT_EQ(walk.size(), edges.size() + 1);
    EXPECT_EQ(walk.front(), 0);
    EXPECT_EQ(walk.back(), 0);
    std::multiset<std::pair<int, int>> used;
    for (std::size_t i = 0; i + 1 < walk.size(); i++) used.emplace(std::minmax(walk[i], walk[i + 1]));
    EXPECT_EQ(used, undirected_edges(g));
  }
}

TEST(Graph, EulerianPathRefusesWhatItCannotWalk) {
  // An edge listed at one end only.
  EXPECT_THROW(eulerian_path(graph_t{{1}, {}}, 0), std::runtime_error);
  // Four odd vertices: the tour spliced at the centre cannot close.
  EXPECT_THROW(eulerian_path(undirected(4, {{0, 1}, {0, 2}, {0, 3}}), 0), vorn::assertion_error);
}

TEST(Graph, StronglyConnectedComponents) {
  graph_t g = directed(4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}});
  auto components = strongly_connected_components(g);
  ASSERT_EQ(components.size(), 2u);
  // The component without edges out comes first: 3 is finished before the cycle that leads to it.
  EXPECT_EQ(components[0], std::vector<int>{3});
  EXPECT_EQ(std::set<int>(components[1].begin(), components[1].end()), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(components[1].back(), 0);  // the root, entered first, is popped last
  EXPECT_EQ(leaf_strongly_connected_components(g), (std::vector<std::vector<int>>{{3}}));

  graph_t cycle = directed(3, {{0, 1}, {1, 2}, {2, 0}});
  EXPECT_EQ(leaf_strongly_connected_components(cycle).size(), 1u);
  EXPECT_EQ(as_sets(leaf_strongly_connected_components(cycle)), (std::set<std::set<int>>{{0, 1, 2}}));
  EXPECT_TRUE(strongly_connected_components(graph_t{}).empty());
}

TEST(Graph, ComponentsMatchBruteForceReachability) {
  boost::random::mt19937 rng(3);
  int leaves_seen = 0;
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    const int n = 2 + round % 11;
    graph_t g = random_graph(rng, n, n + round % 9, true);
    auto reach = brute_distances(g);
    auto components = strongly_connected_components(g);
    std::vector<int> label(n, -1);
    for (std::size_t c = 0; c < components.size(); c++)
      for (int v : components[c]) {
        ASSERT_EQ(label[v], -1) << "vertex " << v << " in two components";
        label[v] = static_cast<int>(c);
      }
    for (int a = 0; a < n; a++) {
      ASSERT_NE(label[a], -1);
      // Two vertices share a component exactly when each reaches the other; a vertex reaches
      // itself at distance 0, so a equal to b fits too.
      for (int b = 0; b < n; b++)
        EXPECT_EQ(label[a] == label[b], reach[a][b] != INT_MAX && reach[b][a] != INT_MAX) << a << " " << b;
    }
    // A component comes after every component it has edges into.
    for (int v = 0; v < n; v++)
      for (int w : g[v]) EXPECT_LE(label[w], label[v]);
    std::set<std::set<int>> leaves;
    for (const auto& c : components) {
      // Set when some edge runs into another component; a component where it stays false is a
      // leaf, even when other components lead to it.
      bool leaves_it = false;
      for (int v : c)
        for (int w : g[v]) leaves_it |= label[w] != label[v];
      if (!leaves_it) leaves.emplace(c.begin(), c.end());
    }
    auto leaf = leaf_strongly_connected_components(g);
    EXPECT_EQ(as_sets(leaf), leaves);
    EXPECT_EQ(leaf.size(), leaves.size());
    leaves_seen += static_cast<int>(leaves.size());
  }
  // Each graph has at least one leaf component, so 40 rounds give 40 at the least; more shows that
  // some graph had several.
  EXPECT_GT(leaves_seen, 40);
}

// Paths of a million vertices: the walks keep their own stacks, so no
// recursion depth grows with the path.
TEST(Graph, MillionVertexPaths) {
  const int n = 1000000;
  graph_t line(n), chain(n), ring(n);
  for (int v = 0; v + 1 < n; v++) {
    line[v].push_back(v + 1);
    line[v + 1].push_back(v);
    chain[v].push_back(v + 1);
    ring[v].push_back(v + 1);
  }
  ring[n - 1].push_back(0);

  std::vector<int> order = depth_first_traversal(line, 0);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(n));
  for (int v = 0; v < n; v++) ASSERT_EQ(order[v], v);
  EXPECT_TRUE(connected(line));
  EXPECT_EQ(eulerian_path(line, 0), order);
  EXPECT_EQ(shortest_path_between(line, 0, distances_from(line, 0), n - 1), order);

  auto singles = strongly_connected_components(chain);
  ASSERT_EQ(singles.size(), static_cast<std::size_t>(n));
  // Components come sinks first, so the chain's appear from its end: vertex n - 1 at index 0 and
  // vertex 0 last.
  for (int i = 0; i < n; i++) ASSERT_EQ(singles[i], std::vector<int>{n - 1 - i});
  EXPECT_EQ(leaf_strongly_connected_components(chain), (std::vector<std::vector<int>>{{n - 1}}));

  auto whole = strongly_connected_components(ring);
  ASSERT_EQ(whole.size(), 1u);
  ASSERT_EQ(whole[0].size(), static_cast<std::size_t>(n));
  // The search enters 0 first and n - 1 last, and the vertices are popped in the reverse of that
  // order.
  EXPECT_EQ(whole[0].front(), n - 1);
  EXPECT_EQ(whole[0].back(), 0);
}
