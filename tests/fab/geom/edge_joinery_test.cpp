/*
 * Exercises the building blocks behind edge joinery one at a time, without running a whole
 * joinery: detection of degenerate input, the search for vertex normals, board up vectors, edge
 * and print order, board solids and the property tables. Small meshes with known geometry are
 * built in memory and results are compared with values worked out by hand. Most mesh tests start
 * from boards_of, which fills in just a board's halfedge, length and direction, so up vectors,
 * centres and end planes must come from the function under test or be set by hand. Tests that
 * would print to the console route it into a collecting sink for the length of a scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/edge-joinery.h"
#include "support/meshes.h"

using namespace plyvex;
using namespace plyvex::edge_joinery;
using OpenMesh::EdgeHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::Vec3;

namespace {

// A kind that builds nothing: what the tests need of joinery_t itself.
class bare_joinery_t : public joinery_t {
 public:
  using joinery_t::joinery_t;
  // These stubs exist so that the class can be instantiated; the tests call mesh_board on such an
  // object and never read the values returned here.
  void compute() override {}
  void print(const std::string&, const std::string&) const override {}
  int edge_count() const override { return 0; }
  int vertex_count() const override { return 0; }
  double total_length() const override { return 0; }
  std::unordered_set<int> swept(Vec3, int) const override { return {}; }
};

// Keeps the order of the records, so comparing the result with a list also checks their sequence
// and count, and an empty list means sound input.
std::vector<std::string> texts(const std::vector<error_p>& errors) {
  std::vector<std::string> out;
  for (const error_p& e : errors) out.push_back(e->str());
  return out;
}

// A board for every edge of the mesh, from its first halfedge.
boards_t boards_of(const vorn::TriMesh& mesh) {
  boards_t boards;
  for (size_t e = 0; e < mesh.n_edges(); e++) {
    board_t& b = boards[EdgeHandle{int(e)}];
    // OpenMesh stores the two halfedges of edge e at 2e and 2e + 1, so edge 3 gets halfedge 6. The
    // board's direction therefore runs from that halfedge's start to its end, and tests that care
    // about the ends must ask the halfedge.
    b.halfedge = HalfedgeHandle{int(2 * e)};
    const Vec3 d = mesh.point(mesh.to_vertex_handle(b.halfedge)) - mesh.point(mesh.from_vertex_handle(b.halfedge));
    b.length = d.magnitude();
    // Needs an edge of nonzero length; a zero length would give a direction that is not finite.
    // The meshes passed in here have no such edge.
    b.dir = d / b.length;
  }
  return boards;
}

// ---- Degenerate input ------------------------------------------------------------

TEST(EdgeJoineryInput, DegenerateGraphsAreNamedEdgeByEdgeAndVertexByVertex) {
  const Vec3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    graph_t neighbors;
    std::vector<std::string> records;
  };
  // Coinciding points are reported differently depending on whether an edge joins them: in the
  // second case 0 and 1 are neighbours, so the edge is named, while in the last 0 and 3 belong to
  // separate triangles, so the vertex pair is named.
  const Case cases[] = {
      {"sound triangle", {o, x, y}, {{1, 2}, {0, 2}, {0, 1}}, {}},
      {"zero-length edge", {o, o, y}, {{1, 2}, {0, 2}, {0, 1}}, {"edge 0-1 has zero length"}},
      {"vertex of valence 1", {o, x, y, z}, {{1, 2, 3}, {0, 2}, {0, 1}, {0}}, {"vertex 3 has only one edge (to 0)"}},
      {"coincident vertices",
       {o, x, y, o, Vec3(-1, 0, 0), Vec3(0, -1, 0)},
       {{1, 2}, {0, 2}, {0, 1}, {4, 5}, {3, 5}, {3, 4}},
       {"vertices 0 and 3 coincide"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(degenerate_input(edge_mesh_t(c.points, c.neighbors))), c.records);
  }
}

TEST(EdgeJoineryInput, DegenerateTriangleMeshesNameTheEdgeIndex) {
  EXPECT_TRUE(degenerate_input(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1))).empty());
  // A box whose corner 7 is moved onto corner 6: the edge between them has no length.
  vorn::TriMesh squashed = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  // Moving the point leaves the connectivity alone, so the edge 6-7 still exists and can be looked
  // up below.
  squashed.set_point(VertexHandle{7}, squashed.point(VertexHandle{6}));
  // The edge's index and the order of its ends depend on how the mesh was assembled, so both are
  // read from the mesh instead of being written into the expected text.
  const int e = squashed.edge_handle(VertexHandle{6}, VertexHandle{7}).idx();
  const auto ends = squashed.vertex_handles(EdgeHandle{e});
  EXPECT_EQ(texts(degenerate_input(squashed)),
            std::vector<std::string>{"edge " + std::to_string(e) + " (vertices " + std::to_string(ends[0].idx()) + "-" +
                                     std::to_string(ends[1].idx()) + ") has zero length"});
  // Two boxes sharing one corner point but no edge.
  vorn::TriMesh pair = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  // The appended box's vertices are numbered from 8 on, so its corner 0 at (1,1,1) becomes vertex
  // 8 and meets corner 7 of the first box.
  pair.add_mesh(plyvex_test::box_mesh(Vec3(1, 1, 1), Vec3(2, 2, 2)));
  EXPECT_EQ(texts(degenerate_input(pair)), std::vector<std::string>{"vertices 7 and 8 coincide"});
}

// ---- Normal search ----------------------------------------------------------------

TEST(EdgeJoineryNormals, PatternSearchFindsKnownMaxima) {
  // The direction of a linear objective is its own maximiser.
  const Vec3 a = Vec3(1, 2, 3).normalized();
  // The vector is both the starting point and the result: the search overwrites it with the best
  // direction and returns the objective's value there.
  Vec3 x(1, 0, 0);
  const double best = pattern_maximize([&](const Vec3& n) { return dot(n, a); }, x, 1e-8);
  EXPECT_NEAR(x.magnitude(), 1, 1e-12);
  EXPECT_NEAR(best, 1, 1e-9);
  // The direction gets a looser bound than the value because the objective is flat near its
  // maximum: being off by an angle t costs only about t * t / 2, so a value within 1e-9 still
  // allows an error of about 4.5e-5.
  EXPECT_NEAR((x - a).magnitude(), 0, 1e-4);
  // A normal furthest from the three axes lies on a cube diagonal, |cos| = 1/sqrt(3).
  minus_max_abs_dot_t axes{{Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}};
  // Starts off the axes and not at unit length. The objective is a negated maximum, so maximising
  // it makes the largest |cos| as small as possible, and the minus sign below turns the result
  // back into that cosine.
  Vec3 n(1, 0.3, 0.2);
  const double worst = -pattern_maximize(axes, n, 1e-8);
  EXPECT_NEAR(worst, 1 / std::sqrt(3.0), 1e-6);
  // Compares absolute values because any of the eight diagonal directions is an equally good
  // answer.
  for (int i = 0; i < 3; i++) EXPECT_NEAR(std::abs(n[i]), 1 / std::sqrt(3.0), 1e-5);
}

// For 0.001 the step after seven halvings is 0.0015625, still above the tolerance, and after eight
// it is 0.00078, so sweeps run at eight step sizes and make 1 + 5 * 8 = 41 calls. For 1e-8 the
// same count gives 25 sweeps and 126 calls.
TEST(EdgeJoineryNormals, PatternSearchStopsAfterTheHalvingsItsToleranceAllows) {
  // A flat objective never improves: one first value, then five per sweep,
  // one sweep per halving of the step 0.2 until it is no longer above the tolerance.
  for (auto [tolerance, halvings] : {std::pair{0.001, 8}, std::pair{1e-8, 25}}) {
    int calls = 0;
    Vec3 x(0, 0, 1);
    pattern_maximize([&](const Vec3&) { return ++calls, 0.0; }, x, tolerance);
    EXPECT_EQ(calls, 1 + 5 * halvings) << tolerance;
    // An equal value must not replace the current best; otherwise a flat objective would let the
    // vector drift.
    EXPECT_EQ(x, Vec3(0, 0, 1));
  }
  // From the zero vector the first candidates lie on the x axis.
  Vec3 zero(0, 0, 0);
  EXPECT_NEAR(pattern_maximize([](const Vec3& n) { return n.x; }, zero, 0.001), 1, 1e-12);
  EXPECT_EQ(zero, Vec3(1, 0, 0));
}

TEST(EdgeJoineryNormals, OptimizedNormalsOfACubeFrameAreItsDiagonals) {
  std::vector<Vec3> points;
  graph_t g(8);
  for (int i = 0; i < 8; i++) {
    points.push_back(Vec3(i & 1, (i >> 1) & 1, (i >> 2) & 1));
    // The three low bits of a vertex number are its x, y and z, so flipping one bit gives the
    // neighbour along that axis. Vertex 5 is (1,0,1) and its neighbours are 4, 7 and 1.
    for (int bit : {1, 2, 4}) g[size_t(i)].push_back(i ^ bit);
  }
  edge_mesh_t frame(points, g);
  const double worst = optimize_normals(frame);
  ASSERT_EQ(frame.normals.size(), 8u);
  EXPECT_NEAR(worst, 1 / std::sqrt(3.0), 1e-4);
  // The edges have unit length, so the dot product is the cosine itself; 0.58 lies just above the
  // optimum of about 0.5774.
  for (int i = 0; i < 8; i++)
    for (int j : g[size_t(i)])
      EXPECT_LT(std::abs(dot(frame.normals[size_t(i)], (points[size_t(j)] - points[size_t(i)]))), 0.58);
  // A vertex without edges keeps its normal and leaves nothing to report.
  edge_mesh_t lone(std::vector<Vec3>{Vec3(0, 0, 0)}, graph_t(1));
  lone.normals = {Vec3(0, 1, 0)};
  // With no edge to measure, the result is exactly 0 and the normal set by hand must survive
  // untouched.
  EXPECT_EQ(optimize_normals(lone), 0);
  EXPECT_EQ(lone.normals[0], Vec3(0, 1, 0));
}

// ---- Up vectors -------------------------------------------------------------------

TEST(EdgeJoineryUpVectors, UpLiesWhereBothVertexNormalsMeetItAlike) {
  // One triangle; the normals at the ends of its first edge are set by hand.
  struct Case {
    const char* name;
    Vec3 na, nb;
  };
  // In the right-angle case up is (0,1,1) / sqrt(2), which meets both normals at 0.707. With equal
  // normals the condition of equal dot products holds for any up, so that case needs its own
  // choice. The tilted normals have parts along the edge, which cannot count because up is
  // perpendicular to it.
  const Case cases[] = {
      {"equal", Vec3(0, 0, 1), Vec3(0, 0, 1)},
      {"right angle", Vec3(0, 0, 1), Vec3(0, 1, 0)},
      {"tilted along the edge", Vec3(0.3, 0, 1).normalized(), Vec3(-0.5, 1, 0.2).normalized()},
      {"opposite sides", Vec3(0, 0.2, 1).normalized(), Vec3(0, 0.9, -0.4).normalized()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::TriMesh m;
    const VertexHandle a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(2, 0, 0)), d = m.add_vertex(Vec3(0, 2, 0));
    m.add_face(a, b, d);
    m.request_vertex_normals();
    // Two of the three boards handed to compute_up_vectors end at this vertex, so it needs a
    // normal as well.
    m.set_normal(d, Vec3(0, 0, 1));
    boards_t boards = boards_of(m);
    const EdgeHandle e = m.edge_handle(a, b);
    const board_t& board = boards.at(e);
    // Assigned through the halfedge and not through a and b, so that na sits at the board's start
    // whichever way the halfedge runs.
    m.set_normal(m.from_vertex_handle(board.halfedge), c.na);
    m.set_normal(m.to_vertex_handle(board.halfedge), c.nb);
    compute_up_vectors(m, boards);
    const Vec3 up = boards.at(e).up;
    EXPECT_NEAR(up.magnitude(), 1, 1e-12);
    EXPECT_NEAR(dot(up, board.dir), 0, 1e-12);
    EXPECT_NEAR(dot(up, c.na), dot(up, c.nb), 1e-12);
    // Both up and its opposite satisfy the checks above; this one settles the sign.
    EXPECT_GT(dot(up, c.na), 0);
  }
}

TEST(EdgeJoineryUpVectors, BoardsOfACubeGetUnitOutwardUpVectorsAcrossTheirEdges) {
  vorn::TriMesh cube = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2));
  boards_t boards = boards_of(cube);
  collecting_sink quiet;
  {
    // The inner scope puts the console back before the text is checked, so the sink holds just
    // what this call wrote.
    scoped_console_sink messages(quiet);
    compute_normals_and_up_vectors(cube, boards, false);
  }
  EXPECT_TRUE(quiet.text().empty());
  ASSERT_EQ(boards.size(), cube.n_edges());
  for (const auto& [edge, board] : boards) {
    SCOPED_TRACE(edge.idx());
    EXPECT_NEAR(board.up.magnitude(), 1, 1e-9);
    EXPECT_NEAR(dot(board.up, board.dir), 0, 1e-9);
    const auto ends = cube.vertex_handles(edge);
    // The cube's centre is (1,1,1), so the vector from there to the edge's middle points outward.
    // For the edge from (0,0,0) to (2,0,0) it is (0,-1,-1).
    const Vec3 middle = (cube.point(ends[0]) + cube.point(ends[1])) / 2;
    EXPECT_GT(dot(board.up, middle - Vec3(1, 1, 1)), 0) << "up points into the cube";
  }
  for (auto v : cube.vertices()) EXPECT_NEAR(cube.normal(v).magnitude(), 1, 1e-9);
  EXPECT_GT(worst_dot(cube, boards), 0);
  // Verbose: the first line, then the progress of each pass.
  collecting_sink told;
  {
    scoped_console_sink messages(told);
    compute_normals_and_up_vectors(cube, boards, true);
  }
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(told.text().rfind("worst dot product = ", 0), 0u) << told.text();
}

TEST(EdgeJoineryUpVectors, EmptyMeshesGiveTheStartValues) {
  vorn::TriMesh empty;
  boards_t none;
  // A dot product of unit vectors never exceeds 1, so 2 cannot be mistaken for a measured value.
  EXPECT_EQ(worst_dot(empty, none), 2);
  EXPECT_EQ(improve_vertex_normals(empty, none), 2);
}

// ---- Edges around a vertex and the print order ---------------------------------------

// A flat square fan: centre 0, rim 1..4 at +x, +y, -x, -y, normals +z.
vorn::TriMesh flat_fan() {
  vorn::TriMesh m;
  std::vector<VertexHandle> v = {m.add_vertex(Vec3(0, 0, 0)), m.add_vertex(Vec3(1, 0, 0)), m.add_vertex(Vec3(0, 1, 0)),
                                 m.add_vertex(Vec3(-1, 0, 0)), m.add_vertex(Vec3(0, -1, 0))};
  // The modulo closes the fan: for i = 4 the last corner is vertex 1 again. The corners run
  // counter-clockwise seen from +z, in agreement with the normals set below.
  for (int i = 1; i <= 4; i++) m.add_face(v[0], v[size_t(i)], v[size_t(i % 4 + 1)]);
  m.request_vertex_normals();
  for (auto h : v) m.set_normal(h, Vec3(0, 0, 1));
  return m;
}

TEST(EdgeJoineryBoards, OutgoingEdgesRunCounterClockwiseAboutTheNormal) {
  const vorn::TriMesh fan = flat_fan();
  const boards_t boards = boards_of(fan);
  const std::vector<HalfedgeHandle> around = sorted_outgoing_edges(fan, boards, VertexHandle{0});
  ASSERT_EQ(around.size(), 4u);
  std::set<int> ends;
  for (size_t i = 0; i < 4; i++) {
    ends.insert(fan.to_vertex_handle(around[i]).idx());
    // The centre lies at the origin, so the rim points double as edge directions and the sign of
    // the cross product's z tells the turn between them.
    const Vec3 p = fan.point(fan.to_vertex_handle(around[i])), q = fan.point(fan.to_vertex_handle(around[(i + 1) % 4]));
    // Each next edge a quarter turn counter-clockwise, except the one wrap-around.
    if (i < 3) {
      EXPECT_GT(cross(p, q).z, 0) << i;
    }
  }
  EXPECT_EQ(ends, (std::set<int>{1, 2, 3, 4}));
  // A rim vertex has two edges on the rim and one to the centre.
  EXPECT_EQ(sorted_outgoing_edges(fan, boards, VertexHandle{1}).size(), 3u);
  // An isolated vertex has none; an edge without a board is named.
  vorn::TriMesh lonely = flat_fan();
  // The added vertex leaves the edge numbering as in the fan, so the fan's boards still fit this
  // mesh.
  const VertexHandle alone = lonely.add_vertex(Vec3(5, 5, 5));
  lonely.set_normal(alone, Vec3(0, 0, 1));
  EXPECT_TRUE(sorted_outgoing_edges(lonely, boards, alone).empty());
  boards_t missing = boards;
  // Takes away the board of one edge at the centre, which the sort must refuse rather than skip.
  missing.erase(fan.edge_handle(around[0]));
  EXPECT_THROW(sorted_outgoing_edges(fan, missing, VertexHandle{0}), invalid_input_error);
}

TEST(EdgeJoineryBoards, PrintOrderSortsByTheNumbersOfStartThenEnd) {
  const vorn::TriMesh fan = flat_fan();
  const boards_t boards = boards_of(fan);
  const std::vector<int> number = {3, 0, 4, 1, 2};  // vertex -> its number
  const std::vector<const board_t*> order = board_order(fan, boards, number);
  ASSERT_EQ(order.size(), boards.size());
  // Collecting the pointers in a set shows that no board is dropped or listed twice, which the
  // ordering check alone would miss.
  std::set<const board_t*> seen(order.begin(), order.end());
  EXPECT_EQ(seen.size(), boards.size());
  // Pairs compare by start number first and end number second. A board from vertex 1 to vertex 2
  // would get the key (0, 4).
  auto key = [&](const board_t* b) {
    return std::pair{number[size_t(fan.from_vertex_handle(b->halfedge).idx())],
                     number[size_t(fan.to_vertex_handle(b->halfedge).idx())]};
  };
  for (size_t i = 1; i < order.size(); i++) EXPECT_LE(key(order[i - 1]), key(order[i])) << i;
  // Two numbers cannot cover the five vertices of the fan, so the call must throw.
  EXPECT_THROW(board_order(fan, boards, {0, 1}), invalid_input_error);
}

// ---- Board solids, lengths and tables ------------------------------------------------------

struct BoardSolid : ::testing::Test {
  boost::shared_ptr<prop_manager> props{new prop_manager};
  // The properties must be installed before any test body runs, because square_board reads
  // board_height and the tests set values by name.
  void SetUp() override { joinery_t::add_props(*props); }
  // A board from (0,0,0) to (len,0,0), top face at z = 0, cut square at both ends.
  board_t square_board(double len) const {
    board_t b;
    b.dir = Vec3(1, 0, 0);
    b.up = Vec3(0, 0, 1);
    b.length = len;
    // The centre sits half a height below the edge, so with a height of 0.5 it lies at z = -0.25
    // and the solid spans z from -0.5 to 0.
    b.center = Vec3(len / 2, 0, 0) - b.up * (props->get_value_of<double>("board_height") / 2);
    // The end planes face away from the board, towards -x here and +x at the other end; they are
    // what bounds the bar lengthwise.
    b.ends[0] = {plane_t(Vec3(0, 0, 0), Vec3(-1, 0, 0))};
    b.ends[1] = {plane_t(Vec3(len, 0, 0), Vec3(1, 0, 0))};
    return b;
  }
};

TEST_F(BoardSolid, SquareCutBoardIsItsBarAndShrinksAtTheCutsOnly) {
  props->set_prop<double>("board_width", 2.0);
  props->set_prop<double>("board_height", 0.5);
  bare_joinery_t kind(props);
  for (double shrink : {0.0, 0.25}) {
    SCOPED_TRACE(shrink);
    props->set_prop<double>("board_shrink", shrink);  // seen through the bound reference
    boards_t boards;
    boards[EdgeHandle{0}] = square_board(10);
    kind.mesh_board(boards[EdgeHandle{0}]);
    const auto& tris = boards[EdgeHandle{0}].triangles;
    // A box has six rectangular faces of two triangles each.
    EXPECT_EQ(tris.size(), 12u);
    double volume = 0, top = -1e9, bottom = 1e9;
    for (const auto& t : tris) {
      // Adds the signed volumes of the tetrahedra between the origin and each triangle. The sum is
      // the positive volume of the solid only if the triangles form a closed surface wound
      // outward, so this checks winding too.
      volume += dot(t.p0, cross(t.p1, t.p2)) / 6;
      for (const Vec3& p : {t.p0, t.p1, t.p2}) {
        top = std::max(top, p.z);
        bottom = std::min(bottom, p.z);
      }
    }
    // The shrink is taken off at both ends: 0.25 turns 10 into 9.5, and with a cross-section of 2
    // by 0.5 the volume is 9.5 as well.
    const double length = 10 - 2 * shrink;
    EXPECT_NEAR(volume, length * 2.0 * 0.5, 1e-9);
    EXPECT_NEAR(top, 0, 1e-12);  // the top face holds the edge
    EXPECT_NEAR(bottom, -0.5, 1e-12);
    EXPECT_NEAR(total_board_length(boards), length, 1e-9);
  }
  // Without cutting planes the bar is unbounded: no finite corner, no triangle, no length.
  board_t open = square_board(10);
  open.ends[0].clear();
  open.ends[1].clear();
  kind.mesh_board(open);
  EXPECT_TRUE(open.triangles.empty());
  // The total is 0 although square_board gave this board a length of 10, so the sum does not
  // simply trust that field.
  EXPECT_EQ(total_board_length(boards_t{{EdgeHandle{0}, open}}), 0);
  EXPECT_EQ(total_board_length(boards_t()), 0);
}

TEST(EdgeJoineryTables, AddPropsInstallsBothTablesAndKeepsSetValues) {
  prop_manager printing;
  joinery_t::add_printing_props(printing);
  // The counts pin the size of both tables, so adding or removing a property means updating them
  // here. The second one shows that add_props brings the printing properties along with 22 of its
  // own.
  EXPECT_EQ(printing.props.size(), 19u);
  prop_manager props;
  joinery_t::add_props(props);
  EXPECT_EQ(props.props.size(), 22u + 19u);
  EXPECT_EQ(props.get_value_of<double>("board_width"), 2.0);
  EXPECT_EQ(props.get_value_of<bool>("verbose"), true);
  EXPECT_EQ(props.get_value_of<double>("label_font_size"), 22.0 / 72.0);
  EXPECT_EQ(props.get_value_of<double>("length_indicator_height"), 1.0 / 12.0);
  EXPECT_EQ(props.get_value_of<int>("max_iterations"), 100);
  EXPECT_EQ(props.props.at("spider_length")->units, "in");
  EXPECT_EQ(props.props.at("page_width")->category, 4);
  EXPECT_TRUE(props.props.at("board_shrink")->advanced);
  // The checked setter enforces a property's range, and zero iterations fall outside it.
  EXPECT_THROW(props.set_checked<int>("max_iterations", 0), property_error);
  props.set_prop<double>("board_width", 3.5);
  props.set_prop<double>("stock_depth", 0.25);
  collecting_sink quiet;
  scoped_console_sink messages(quiet);
  // Installing the tables a second time must leave values that were already set alone; otherwise
  // the defaults, such as 2.0 for board_width, would come back.
  joinery_t::add_props(props);
  EXPECT_EQ(props.get_value_of<double>("board_width"), 3.5);
  EXPECT_EQ(props.get_value_of<double>("stock_depth"), 0.25);
}

}  // namespace
