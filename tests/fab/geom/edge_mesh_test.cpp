/*
 * Tests a graph of 3D vertices with neighbour lists, and the function that joins internal lattice
 * points to a closed surface. Meshes come either from a triangle mesh plus a list of edges to
 * skip, or from points plus explicit lists, and both routes must list an edge at both of its ends.
 * Much of the rest hangs on vertex_order, the breadth-first numbering that reorder applies, so
 * several tests compute an order first and then compare positions, normals and lists through it.
 * The lattice tests rely on surface vertices keeping the lowest indices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/edge-mesh.h"
#include "support/meshes.h"

using namespace plyvex;
using vorn::Vec3;

namespace {

// The regular tetrahedron with corners at alternate corners of the cube
// [-1, 1]^3: every edge 2 sqrt(2) long.
vorn::TriMesh tetrahedron() {
  vorn::TriMesh m;
  std::vector<OpenMesh::VertexHandle> v = {m.add_vertex(Vec3(1, 1, 1)), m.add_vertex(Vec3(1, -1, -1)),
                                           m.add_vertex(Vec3(-1, 1, -1)), m.add_vertex(Vec3(-1, -1, 1))};
  // The faces are wound alike, so a shared edge runs opposite ways in its two faces: 0 to 1 in
  // this one, 1 to 0 in the next. OpenMesh refuses a face whose halfedge is already taken.
  m.add_face(v[0], v[1], v[2]);
  m.add_face(v[0], v[3], v[1]);
  m.add_face(v[0], v[2], v[3]);
  m.add_face(v[1], v[3], v[2]);
  return m;
}

// The twelve edges of the unit cube, each listed at both ends.
edge_mesh_t cube_frame() {
  std::vector<Vec3> points;
  // Bits 0, 1 and 2 of the index are x, y and z: vertex 5 (binary 101) sits at (1, 0, 1).
  for (int i = 0; i < 8; i++) points.push_back(Vec3(i & 1, (i >> 1) & 1, (i >> 2) & 1));
  graph_t g(8);
  for (int i = 0; i < 8; i++)
    for (int bit : {1, 2, 4})
      if (!(i & bit)) {
        // Only clear bits are followed, so an edge is met once, from its lower end, and both
        // directions are added here. Vertex 1 adds its edges to 3 and 5; its edge to 0 came from
        // 0.
        g[i].push_back(i | bit);
        g[i | bit].push_back(i);
      }
  return edge_mesh_t(points, g);
}

// The undirected edges of a graph as position pairs (smaller first), so that
// two numberings of one structure compare equal.
std::multiset<std::pair<std::vector<double>, std::vector<double>>> geometric_edges(const edge_mesh_t& m) {
  // A multiset, because an edge listed at both ends goes in twice; a lost or repeated entry then
  // changes the count.
  std::multiset<std::pair<std::vector<double>, std::vector<double>>> edges;
  for (size_t i = 0; i < m.neighbors.size(); i++)
    for (int j : m.neighbors[i]) {
      std::vector<double> a = {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z};
      std::vector<double> b = {m.vertices[j].x, m.vertices[j].y, m.vertices[j].z};
      // minmax returns references to a and b; the insertion copies them into owned vectors before
      // they go out of scope.
      edges.insert(std::minmax(a, b));
    }
  return edges;
}

// Symmetric, no self-loop, no repeat.
void expect_simple_symmetric(const edge_mesh_t& m) {
  for (size_t i = 0; i < m.neighbors.size(); i++) {
    std::set<int> seen;
    for (int j : m.neighbors[i]) {
      EXPECT_NE(j, int(i));
      EXPECT_TRUE(seen.insert(j).second) << i << " lists " << j << " twice";
      const auto& back = m.neighbors[size_t(j)];
      // Zero here means a one-way edge, two a duplicate at the far end.
      EXPECT_EQ(std::count(back.begin(), back.end(), int(i)), 1) << i << "-" << j;
    }
  }
}

TEST(EdgeMesh, TetrahedronAndCubeFrameHaveTheirCountsValencesAndLengths) {
  struct Case {
    const char* name;
    edge_mesh_t mesh;
    int vertices, edges, valence;
    double edge_length;
  };
  const Case cases[] = {
      {"tetrahedron", edge_mesh_t(tetrahedron(), {}), 4, 6, 3, 2 * std::sqrt(2.0)},
      {"cube frame", cube_frame(), 8, 12, 3, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mesh.n_vertices(), c.vertices);
    EXPECT_TRUE(c.mesh.normals.empty());
    size_t entries = 0;
    for (const auto& list : c.mesh.neighbors) {
      EXPECT_EQ(int(list.size()), c.valence);
      entries += list.size();
    }
    // An edge adds one entry at each end: the cube frame has 8 * 3 = 24 entries for 12 edges.
    EXPECT_EQ(int(entries), 2 * c.edges);
    expect_simple_symmetric(c.mesh);
    // The sum must count an edge once although it is listed twice: 12 for the cube frame, not 24.
    EXPECT_NEAR(c.mesh.total_length(), c.edges * c.edge_length, 1e-12);
    EXPECT_NEAR(c.mesh.mean_length(), c.edge_length, 1e-12);
  }
}

TEST(EdgeMesh, TriangulatedCubeListsEachEdgeAtBothEndsInHalfedgeOrder) {
  const vorn::TriMesh box = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  const edge_mesh_t m(box, {});
  ASSERT_EQ(m.n_vertices(), 8);
  expect_simple_symmetric(m);
  size_t entries = 0;
  for (const auto& list : m.neighbors) entries += list.size();
  EXPECT_EQ(entries, 2 * box.n_edges());  // 18 edges: 12 sides and 6 face diagonals
  // Each list holds the ends of the vertex's outgoing halfedges by increasing index.
  for (size_t v = 0; v < 8; v++) {
    std::vector<int> expected;
    for (size_t h = 0; h < box.n_halfedges(); h++) {
      const OpenMesh::HalfedgeHandle he{int(h)};
      if (box.from_vertex_handle(he).idx() == int(v)) expected.push_back(box.to_vertex_handle(he).idx());
    }
    // The order inside the lists matters, not just their contents, since vertex_order walks them
    // as they stand.
    EXPECT_EQ(m.neighbors[v], expected) << "vertex " << v;
  }
}

TEST(EdgeMesh, SkippingEveryEdgeOfAVertexLeavesItIsolatedButOrdered) {
  const vorn::TriMesh tet = tetrahedron();
  std::vector<int> skip;  // every edge at vertex 3, the highest but one (z = 1, with vertex 0)
  for (size_t e = 0; e < tet.n_edges(); e++) {
    const auto ends = tet.vertex_handles(OpenMesh::EdgeHandle{int(e)});
    if (ends[0].idx() == 3 || ends[1].idx() == 3) skip.push_back(int(e));
  }
  ASSERT_EQ(skip.size(), 3u);
  const edge_mesh_t m(tet, skip);
  EXPECT_TRUE(m.neighbors[3].empty());
  const std::vector<int> order = m.vertex_order();
  // 0 first, its neighbours 1 and 2 in list order, then the isolated 3.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[3], 3);
  // Which of 1 and 2 comes first depends on the halfedge numbering, so they are compared as a set.
  EXPECT_EQ(std::set<int>(order.begin() + 1, order.begin() + 3), (std::set<int>{1, 2}));
}

TEST(EdgeMesh, VertexOrderIsBreadthFirstFromZeroThenLowestUnreachedParts) {
  struct Case {
    const char* name;
    std::vector<double> heights;
    graph_t neighbors;
    std::vector<int> order;
  };
  // In the second case 0 leads although it is the highest, then heights 1, 2, 3 give vertices 2,
  // 3, 1. In the last, 1 and 2 tie at height 4; 1 starts the part and its neighbour 3 follows at
  // once, ahead of the lower 2.
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"no edges: 0, then by height", {5, 3, 1, 2}, {{}, {}, {}, {}}, {0, 2, 3, 1}},
      {"path from 0, lists in their order", {0, 0, 0, 0}, {{2, 1}, {0, 3}, {0}, {1}}, {0, 2, 1, 3}},
      // 0-1 and 2-3 are two parts; 3 is lower than 2, so the second part starts at 3.
      {"second part from its lowest vertex", {9, 9, 2, 1}, {{1}, {0}, {3}, {2}}, {0, 1, 3, 2}},
      {"equal heights: lower index first", {0, 4, 4, 9}, {{}, {3}, {}, {1}}, {0, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> points;
    for (double z : c.heights) points.push_back(Vec3(0, 0, z));
    EXPECT_EQ(edge_mesh_t(points, c.neighbors).vertex_order(), c.order);
  }
}

TEST(EdgeMesh, ReorderRenumbersBreadthFirstKeepingEdgesAndNormals) {
  // A cube frame numbered from its top so that the order differs from the identity.
  edge_mesh_t frame = cube_frame();
  // The map swaps pairs (0-7, 1-3, 2-5, 4-6), so it is its own inverse. New vertex 0 is the corner
  // (1, 1, 1).
  std::vector<int> shuffle = {7, 3, 5, 1, 6, 2, 4, 0};  // new index of old vertex i
  std::vector<Vec3> points(8);
  graph_t g(8);
  for (int i = 0; i < 8; i++) {
    points[size_t(shuffle[i])] = frame.vertices[size_t(i)];
    // Both the list's place and its entries go through the map; renaming only one would join the
    // wrong corners.
    for (int j : frame.neighbors[size_t(i)]) g[size_t(shuffle[i])].push_back(shuffle[size_t(j)]);
  }
  edge_mesh_t m(points, g);
  // The x component carries the index in m, so a normal that does not move with its vertex is
  // caught. These are markers, not unit normals.
  for (int i = 0; i < 8; i++) m.normals.push_back(Vec3(i, 0, 0));
  const std::vector<int> order = m.vertex_order();
  const edge_mesh_p r = m.reorder();
  ASSERT_EQ(r->n_vertices(), 8);
  EXPECT_EQ(geometric_edges(*r), geometric_edges(m));
  for (int k = 0; k < 8; k++) {
    // order[k] is the index in m of the vertex that becomes k, so it is read from new to old.
    EXPECT_EQ(r->vertices[size_t(k)], m.vertices[size_t(order[size_t(k)])]);
    EXPECT_EQ(r->normals[size_t(k)], m.normals[size_t(order[size_t(k)])]);
    EXPECT_TRUE(std::is_sorted(r->neighbors[size_t(k)].begin(), r->neighbors[size_t(k)].end()));
  }
  // The copy is its own fixed point: breadth first from 0 over sorted lists.
  std::vector<int> identity(8);
  for (int k = 0; k < 8; k++) identity[size_t(k)] = k;
  EXPECT_EQ(r->vertex_order(), identity);
  // The receiver is unchanged; without normals the copy has none.
  EXPECT_EQ(m.vertices, points);
  m.normals.clear();
  EXPECT_TRUE(m.reorder()->normals.empty());
  EXPECT_TRUE(edge_mesh_t(std::vector<Vec3>(), graph_t()).reorder()->vertices.empty());
}

TEST(EdgeMesh, InversePermutationRoundTripsAndRefusesEntriesOutOfRange) {
  const std::vector<int> p = {2, 0, 3, 1};
  const std::vector<int> q = inverse_permutation(p);
  // p sends 0 to 2, so q[2] is 0; in full q is {1, 3, 0, 2}.
  for (int i = 0; i < 4; i++) EXPECT_EQ(q[size_t(p[size_t(i)])], i);
  EXPECT_EQ(inverse_permutation(q), p);
  // With four entries the valid range is 0 to 3, so 4 is the first value past it; the next line
  // tries the lower bound.
  EXPECT_THROW(inverse_permutation({0, 4, 1, 2}), std::out_of_range);
  EXPECT_THROW(inverse_permutation({0, -1}), std::out_of_range);
  EXPECT_TRUE(inverse_permutation({}).empty());
}

TEST(EdgeMesh, ExplicitListsThatDoNotFitAreRefusedNamingTheVertex) {
  const std::vector<Vec3> two = {Vec3(0, 0, 0), Vec3(1, 0, 0)};
  // One list for two points: the counts have to match.
  EXPECT_THROW(edge_mesh_t(two, graph_t{{1}}), invalid_input_error);
  try {
    edge_mesh_t(two, graph_t{{1}, {0, 7}});
    FAIL() << "an adjacency entry past the vertices was taken";
  } catch (const invalid_input_error& e) {
    EXPECT_NE(std::string(e.what()).find("vertex 1 is joined to 7"), std::string::npos) << e.what();
  }
}

TEST(EdgeMesh, LengthsOfAnEmptyMeshAreZero) {
  const edge_mesh_t empty{std::vector<Vec3>(), graph_t()};
  EXPECT_EQ(empty.total_length(), 0);
  // A plain total over count would be 0 / 0 here, and the resulting NaN would not equal 0.
  EXPECT_EQ(empty.mean_length(), 0);
  EXPECT_TRUE(empty.vertex_order().empty());
}

// ---- Surface plus internal lattice ------------------------------------------------

struct InternalLattice : ::testing::Test {
  prop_manager props;
  // The box has eight corners, numbered 0 to 7, so the tests treat an index of 8 or more as an
  // internal point.
  vorn::TriMesh box = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(6, 6, 6));
  void SetUp() override { add_surface_plus_internal_props(props); }
};

// internal_count is left as SetUp declared it, so this also pins that the default adds no points.
TEST_F(InternalLattice, NoInternalPointsGivesTheSurfaceEdgeMesh) {
  const edge_mesh_p m = surface_plus_internal(box, props);
  const edge_mesh_t surface(box, {});
  EXPECT_EQ(m->vertices, surface.vertices);
  EXPECT_EQ(m->neighbors, surface.neighbors);
}

TEST_F(InternalLattice, InternalPointsKeepOffTheSurfaceAndJoinOnlyVisibleNearVertices) {
  // Counted over all four lattices and checked after the loop, so that the distance checks below
  // cannot pass merely by having no edges to look at.
  int surface_joins = 0, lattice_edges = 0;
  for (const char* lattice : {"cubic", "BCC", "FCC", "HCP"}) {
    SCOPED_TRACE(lattice);
    props.set_prop<std::string>("internal_lattice", lattice);
    props.set_prop<int>("internal_count", 8);
    const edge_mesh_p m = surface_plus_internal(box, props);
    ASSERT_GT(m->n_vertices(), 8) << "no internal point was added";
    expect_simple_symmetric(*m);
    // The lattice spacing is the shortest internal-internal edge, when there is one.
    double spacing = 1e300;
    // Without an edge between internal points, spacing stays at 1e300 and the checks that depend
    // on it are skipped.
    for (int v = 8; v < m->n_vertices(); v++)
      for (int w : m->neighbors[size_t(v)])
        if (w >= 8) spacing = std::min(spacing, (m->vertices[size_t(w)] - m->vertices[size_t(v)]).magnitude());
    for (int v = 8; v < m->n_vertices(); v++) {
      const Vec3 p = m->vertices[size_t(v)];
      // Distance to the nearest of the six faces: (1, 3, 4) gives min(1, 3, 4, 5, 3, 2) = 1. It is
      // negative outside the box.
      const double to_surface = std::min({p.x, p.y, p.z, 6 - p.x, 6 - p.y, 6 - p.z});
      EXPECT_GT(to_surface, 0) << "vertex " << v << " is not inside";
      if (spacing < 1e300) {
        EXPECT_GT(to_surface, 0.5 * spacing - 1e-9) << "vertex " << v;
      }
      for (int w : m->neighbors[size_t(v)]) {
        // Adds 0 or 1. An internal edge is counted from both ends, which is harmless as the total
        // is only compared with zero.
        lattice_edges += w >= 8;
        if (w >= 8) continue;
        surface_joins++;
        // A surface vertex is within two spacings (the box is convex, so every one is visible).
        if (spacing < 1e300) {
          EXPECT_LT((m->vertices[size_t(w)] - p).magnitude(), 2 * spacing + 1e-9);
        }
      }
    }
    // The surface keeps its own edges.
    const edge_mesh_t surface(box, {});
    for (int v = 0; v < 8; v++)
      for (int w : surface.neighbors[size_t(v)])
        EXPECT_EQ(std::count(m->neighbors[size_t(v)].begin(), m->neighbors[size_t(v)].end(), w), 1);
  }
  EXPECT_GT(surface_joins, 0);
  EXPECT_GT(lattice_edges, 0);
}

TEST_F(InternalLattice, RefusesAnOpenMeshAndANegativeCount) {
  props.set_prop<int>("internal_count", 4);
  vorn::TriMesh open = box;
  // delete_face only marks elements as deleted, which needs these status flags; garbage_collection
  // then removes them.
  open.request_face_status();
  open.request_edge_status();
  open.request_vertex_status();
  // Passing false keeps any vertex left isolated. One triangle gone leaves a hole with three
  // boundary edges.
  open.delete_face(OpenMesh::FaceHandle{0}, false);
  open.garbage_collection();
  EXPECT_THROW(surface_plus_internal(open, props), std::exception);
  props.set_prop<int>("internal_count", -3);
  // Uses the intact box, so the negative count is the only reason to refuse.
  EXPECT_THROW(surface_plus_internal(box, props), invalid_input_error);
}

}  // namespace
