// The continuous path: every edge covered (once, or twice where stretches
// are doubled), its length the sum of its steps, a disconnected graph
// refused with its components named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "edge_joinery_fixtures.h"
#include "fab/geom/edge-joinery-ball.h"
#include "support/files.h"

namespace {

using namespace plyvex;
using namespace plyvex::edge_joinery;
using namespace edge_joinery_test;

using edge_key = std::pair<int, int>;
edge_key key(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

// The cube frame 0..10: its 12 edges only, every vertex of degree 3.
edge_mesh_p cube_frame() {
  std::vector<Vec3> p;
  for (int i = 0; i < 8; i++) p.push_back(Vec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) * 10.0);
  graph_t g(8);
  for (int i = 0; i < 8; i++)
    for (int bit : {1, 2, 4}) g[size_t(i)].push_back(i ^ bit);
  return edge_mesh_p(new edge_mesh_t(p, g));
}

// The regular octahedron of radius 5: six vertices of degree 4.
edge_mesh_p octahedron() {
  const std::vector<Vec3> p = {Vec3(5, 0, 0), Vec3(-5, 0, 0), Vec3(0, 5, 0), Vec3(0, -5, 0), Vec3(0, 0, 5), Vec3(0, 0, -5)};
  graph_t g(6);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++)
      if (i / 2 != j / 2) g[size_t(i)].push_back(j);
  return edge_mesh_p(new edge_mesh_t(p, g));
}

// Vertices and undirected edges, listed at both ends.
edge_mesh_p graph_of(const std::vector<Vec3>& p, const std::vector<edge_key>& edges) {
  graph_t g(p.size());
  for (const auto& [a, b] : edges) {
    g[size_t(a)].push_back(b);
    g[size_t(b)].push_back(a);
  }
  return edge_mesh_p(new edge_mesh_t(p, g));
}

struct BalloonTest : plyvex_test::with_scratch_dir<::testing::Test> {
  collecting_sink messages;
  scoped_console_sink quiet{messages};
  boost::shared_ptr<prop_manager> props = joinery_props();
};

struct path_case {
  const char* name;
  edge_mesh_p graph;
  int steps;  // odd vertices o: edges + max(0, o - 2) / 2 when each pair is one hop apart
};

TEST_F(BalloonTest, PathRunsAlongEveryEdgeAndItsLengthIsTheSumOfItsSteps) {
  const std::vector<path_case> cases = {
      // 8 odd vertices: 3 stretches of one edge doubled (each leftover pair
      // of the bipartite cube still holds an adjacent pair).
      {"cube frame", cube_frame(), 15},
      // All degrees even: nothing doubled.
      {"octahedron", octahedron(), 12},
      // 4 odd vertices: one edge doubled.
      {"tetrahedron", edge_mesh_p(new edge_mesh_t(tetrahedron(), {})), 7},
      // A star of three: centre and one leaf paired.
      {"star", graph_of({Vec3(0, 0, 0), Vec3(3, 0, 0), Vec3(0, 4, 0), Vec3(0, 0, 5)}, {{0, 1}, {0, 2}, {0, 3}}), 4},
      {"single edge", graph_of({Vec3(0, 0, 0), Vec3(3, 4, 0)}, {{0, 1}}), 1},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.name);
    balloon_joinery_t balloon(c.graph, props);
    EXPECT_EQ(balloon.edge_count(), -1);
    EXPECT_EQ(balloon.total_length(), 0);
    balloon.compute();
    const edge_mesh_t& mesh = *balloon.mesh;
    std::map<edge_key, int> original;
    double original_length = 0;
    for (int i = 0; i < mesh.n_vertices(); i++)
      for (int j : mesh.neighbors[size_t(i)])
        if (i < j) {
          original[key(i, j)]++;
          original_length += (mesh.vertices[size_t(j)] - mesh.vertices[size_t(i)]).magnitude();
        }
    std::map<edge_key, int> run, listed;
    double length = 0;
    for (size_t i = 0; i + 1 < balloon.path.size(); i++) {
      run[key(balloon.path[i], balloon.path[i + 1])]++;
      length += (mesh.vertices[size_t(balloon.path[i + 1])] - mesh.vertices[size_t(balloon.path[i])]).magnitude();
    }
    for (int i = 0; i < int(balloon.graph.size()); i++)
      for (int j : balloon.graph[size_t(i)])
        if (i < j) listed[key(i, j)]++;
    // Each edge of the doubled graph exactly once; each edge of the input once or twice; nothing else.
    EXPECT_EQ(run, listed);
    for (const auto& [e, n] : original) {
      EXPECT_GE(run[e], 1) << e.first << "-" << e.second;
      EXPECT_LE(run[e], 2) << e.first << "-" << e.second;
    }
    EXPECT_EQ(run.size(), original.size());
    EXPECT_EQ(balloon.edge_count(), c.steps);
    EXPECT_NEAR(balloon.total_length(), length, 1e-9);
    EXPECT_GE(balloon.total_length(), original_length - 1e-9);
  }
}

TEST_F(BalloonTest, EulerianGraphGivesAClosedPathFromVertexZero) {
  balloon_joinery_t balloon(octahedron(), props);
  balloon.compute();
  ASSERT_EQ(balloon.path.size(), 13u);
  EXPECT_EQ(balloon.path.front(), 0);
  EXPECT_EQ(balloon.path.back(), 0);
  EXPECT_NEAR(balloon.total_length(), 12 * 5 * std::sqrt(2.0), 1e-9);
  balloon.compute();  // again: the same path
  EXPECT_EQ(balloon.edge_count(), 12);
}

TEST_F(BalloonTest, DisconnectedOrEmptyGraphIsAClearErrorAndChangesNothing) {
  // Two triangles, the second higher: numbered 0-2 and 3-5 in the vertex order.
  const edge_mesh_p two = graph_of({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 5), Vec3(1, 0, 5),
                                    Vec3(0, 1, 5)},
                                   {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  balloon_joinery_t balloon(two, props);
  try {
    balloon.compute();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "edge graph is not connected: 2 components: {0, 1, 2}, {3, 4, 5}");
  }
  EXPECT_EQ(balloon.edge_count(), -1);
  EXPECT_TRUE(balloon.graph.empty());
  balloon_joinery_t empty(edge_mesh_p(new edge_mesh_t(std::vector<Vec3>{}, graph_t{})), props);
  EXPECT_THROW(empty.compute(), std::runtime_error);
}

TEST_F(BalloonTest, ReportsListEveryStepOnceEachWay) {
  balloon_joinery_t balloon(cube_frame(), props);
  balloon.compute();
  balloon.print(path("frame"), "eps");
  const std::string incidence = plyvex_test::slurp(path("frame-incidence.txt"));
  ASSERT_EQ(incidence.rfind("Vertex information:\n", 0), 0u);
  const auto vertices = lines_after(incidence, "vertex ");
  ASSERT_EQ(vertices.size(), 8u);
  // Every step leaves from one vertex and arrives at the next.
  std::map<int, int> in_count, out_count;
  for (const std::string& line : vertices) {
    const int v = std::stoi(line);
    auto numbers = [&](const std::string& label) {
      const size_t open = line.find(label + " [") + label.size() + 2, close = line.find(']', open);
      std::vector<int> list;
      std::string items = line.substr(open, close - open);
      for (size_t at = 0; at < items.size();) {
        const size_t comma = items.find(", ", at);
        list.push_back(std::stoi(items.substr(at, comma - at)));
        at = comma == std::string::npos ? items.size() : comma + 2;
      }
      return list;
    };
    for (int s : numbers("outgoing")) {
      out_count[s]++;
      EXPECT_EQ(balloon.path[size_t(s)], v);
    }
    for (int s : numbers("incoming")) {
      in_count[s]++;
      EXPECT_EQ(balloon.path[size_t(s) + 1], v);
    }
  }
  EXPECT_EQ(out_count.size(), 15u);
  EXPECT_EQ(in_count.size(), 15u);
  // The path report: the steps in order, lengths to the hundredth.
  const std::string report = plyvex_test::slurp(path("frame-path.txt"));
  ASSERT_NE(report.find("bends required to avoid other segments of the path.\n\n"), std::string::npos);
  const auto steps = lines_after(report, "edge ");
  ASSERT_EQ(steps.size(), 15u);
  for (size_t i = 0; i < steps.size(); i++) {
    int number = -1, from = -1, to = -1;
    double length = 0;
    ASSERT_EQ(std::sscanf(steps[i].c_str(), "%d : from %d to %d, length %lf", &number, &from, &to, &length), 4);
    EXPECT_EQ(number, int(i));
    EXPECT_EQ(from, balloon.path[i]);
    EXPECT_EQ(to, balloon.path[i + 1]);
    EXPECT_EQ(steps[i].substr(steps[i].find("length ")), "length 10.00");
  }
}

}  // namespace
