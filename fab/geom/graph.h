// Graphs as adjacency lists (vertex v's neighbours in g[v]; order matters,
// repeats make a multigraph) and the traversals over them. Every function
// checks that the vertices it is given and every neighbour it reads lie in
// 0 .. n-1 and throws std::runtime_error otherwise. No state is kept.
#pragma once

#include <vector>

namespace plyvex {

using graph_t = std::vector<std::vector<int>>;

// True when every vertex is reachable from vertex 0 (an empty graph is).
bool connected(const graph_t& g);

// The connected components of an undirected graph (edges listed at both
// ends), each sorted ascending, ordered by their smallest vertex.
std::vector<std::vector<int>> connected_components(const graph_t& g);

// Vertices reachable from `start` in stack order: the last listed neighbour
// of a vertex is visited next. Iterative, so any path length is fine.
std::vector<int> depth_first_traversal(const graph_t& g, int start);

// Vertices reachable from the starts, level by level, neighbours in list
// order; a start already reached from an earlier one is passed over.
std::vector<int> breadth_first_traversal(const graph_t& g, const std::vector<int>& starts);
std::vector<int> breadth_first_traversal(const graph_t& g, int start);

// Hop counts from `start` to every vertex; INT_MAX where unreachable.
std::vector<int> distances_from(const graph_t& g, int start);

// A shortest path ending at `target`, read backwards over `dist` (the result
// of distances_from): entry i is the first neighbour with distance i. Edges
// must be listed at both ends. Throws std::runtime_error when `target` is
// unreachable (distance INT_MAX) or `dist` does not fit the graph.
std::vector<int> shortest_path_between(const graph_t& g, int start, const std::vector<int>& dist, int target);

// A walk over every edge reachable from `start`, each once (undirected
// multigraph, edges listed at both ends). Throws std::runtime_error for an
// edge listed at one end only.
std::vector<int> eulerian_path(const graph_t& g, int start);

// Strongly connected components of a directed graph, each component after
// every component it has edges into; inside one, its root comes last.
// Iterative, so any path length is fine.
std::vector<std::vector<int>> strongly_connected_components(const graph_t& g);

// The strongly connected components with no edge leaving them.
std::vector<std::vector<int>> leaf_strongly_connected_components(const graph_t& g);

}  // namespace plyvex
