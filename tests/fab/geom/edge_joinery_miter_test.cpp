/*
 * Builds boards with mitred ends for small triangle meshes and checks them in two ways. The
 * geometry tests call compute and then read the joinery's own records: the boards, the ring of
 * outgoing halfedges at each vertex and the planes that cut each board end. The print tests write
 * the report and the sheets to a scratch directory and parse them back, so that text, drawing and
 * records can be compared by board number. A joinery keeps the property manager it was given, and
 * print works from what the last compute left, which is nothing before the first one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "edge_joinery_fixtures.h"
#include "fab/geom/edge-joinery-miter.h"
#include "support/files.h"
#include "vorn/debug.h"

namespace {

using namespace plyvex;
using namespace plyvex::edge_joinery;
using namespace edge_joinery_test;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

// Holds a function instead of a mesh, so each pass of a loop builds its own input.
struct mesh_case {
  const char* name;
  vorn::TriMesh (*make)();
};
const mesh_case frames[] = {{"tetrahedron", tetrahedron}, {"cube", cube}};

// Triangles of the solid lying in the plane (every corner within tol).
std::vector<triangle_t<3>> faces_in(const board_t& b, const plane_t& plane, double tol) {
  std::vector<triangle_t<3>> found;
  // With a unit normal the dot products below are distances in model units, which makes tol a
  // length whatever the length of plane.n. The area test then drops collapsed triangles, for which
  // face_normal has no direction to give.
  const Vec3 n = plane.n.normalized();
  for (const triangle_t<3>& t : b.triangles)
    if (std::fabs(dot(t.p0 - plane.p, n)) < tol && std::fabs(dot(t.p1 - plane.p, n)) < tol &&
        std::fabs(dot(t.p2 - plane.p, n)) < tol && t.area() > 1e-9)
      found.push_back(t);
  return found;
}

// The direction follows the corner order by the right-hand rule, so it tells which side of a cut
// the solid lies on, provided the board's triangles are wound outward.
Vec3 face_normal(const triangle_t<3>& t) { return cross(t.p1 - t.p0, t.p2 - t.p0).normalized(); }

TEST(MiterJoinery, EveryEdgeGetsABoardAndNeighboursShareAMitreFace) {
  for (const mesh_case& c : frames) {
    SCOPED_TRACE(c.name);
    const vorn::TriMesh input = c.make();
    miter_joinery_t miter(input, joinery_props());
    miter.compute();
    EXPECT_EQ(miter.edge_count(), int(input.n_edges()));
    EXPECT_EQ(miter.vertex_count(), int(input.n_vertices()));
    EXPECT_TRUE(miter.input_errors.empty());
    int shared = 0;
    for (const auto& [v, around] : miter.outgoing_edges) {
      ASSERT_EQ(around.size(), miter.mesh->valence(v));
      const Vec3 P = miter.mesh->point(v);
      for (size_t i = 0; i < around.size(); i++) {
        // The remainder pairs the last board of the ring with the first, so a vertex with k edges
        // gives k neighbouring pairs.
        const HalfedgeHandle g = around[i], h = around[(i + 1) % around.size()];
        const board_t& R = miter.boards.at(miter.mesh->edge_handle(g));
        const board_t& Q = miter.boards.at(miter.mesh->edge_handle(h));
        // Ring halfedges leave v. If g is the board's own halfedge, the board starts at v and
        // ends[0] is the end to look at; otherwise it finishes there and ends[1] is. Plane 0 of
        // that end is the cut shared with the next board in the ring.
        const plane_t& cut = (g == R.halfedge ? R.ends[0] : R.ends[1]).at(0);
        // The cut passes through the vertex; both boards have a face on it,
        // facing each other.
        EXPECT_NEAR((cut.p - P).magnitude(), 0, 1e-12);
        const auto r_faces = faces_in(R, cut, 1e-6), q_faces = faces_in(Q, cut, 1e-6);
        ASSERT_FALSE(r_faces.empty());
        ASSERT_FALSE(q_faces.empty());
        // The normal of the cut points out of R, so R's face looks along it and Q's face looks
        // against it.
        EXPECT_GT(dot(face_normal(r_faces[0]), cut.n.normalized()), 1 - 1e-9);
        EXPECT_LT(dot(face_normal(q_faces[0]), cut.n.normalized()), -(1 - 1e-9));
        shared++;
      }
    }
    // Valences sum to twice the edge count, as each edge has two ends: 12 pairs for the
    // tetrahedron with 6 edges, 36 for the cube with 18.
    EXPECT_EQ(shared, 2 * int(input.n_edges()));
  }
}

TEST(MiterJoinery, BoardsMeetingAtAVertexDoNotOverlap) {
  for (const mesh_case& c : frames) {
    SCOPED_TRACE(c.name);
    const vorn::TriMesh input = c.make();
    miter_joinery_t miter(input, joinery_props());
    miter.compute();
    // Built once per board and keyed by edge index, because a board takes part in several pairs at
    // both of its vertices.
    std::map<int, polymesh_p> solids;
    for (const auto& [e, b] : miter.boards) solids[e.idx()] = board_solid(b);
    int pairs = 0;
    for (const auto& [v, around] : miter.outgoing_edges)
      for (size_t i = 0; i < around.size(); i++)
        for (size_t j = i + 1; j < around.size(); j++) {
          // If a and b overlapped, cutting b out of a would remove the common part, so an almost
          // unchanged volume of a shows that they merely touch.
          const polymesh_p a = solids.at(miter.mesh->edge_handle(around[i]).idx());
          const polymesh_p b = solids.at(miter.mesh->edge_handle(around[j]).idx());
          const double volume = a->volume();
          // An empty or inside-out solid would make the tolerance below zero or negative and the
          // comparison meaningless.
          ASSERT_GT(volume, 0);
          // The difference moves the cutter out by a hair (under 1e-3 of the
          // model) to part touching faces, so boards that only touch lose
          // a sliver of their shared mitre face times that, far below this.
          EXPECT_NEAR(mesh_difference_volume(a, {b}), volume, 1e-3 * volume);
          pairs++;
        }
    // Guards against a pass with no comparison made; the tetrahedron gives 4 vertices times 3
    // pairs, 12 in total.
    EXPECT_GT(pairs, 0);
  }
}

TEST(MiterJoinery, StraightThroughVertexIsCutSquareAndComputeRepeats) {
  // A flat strip of two triangles bent nowhere: at the middle vertices of
  // the long side, two boards run on in one straight line.
  vorn::TriMesh strip;
  const auto a = strip.add_vertex(Vec3(0, 0, 0)), b = strip.add_vertex(Vec3(10, 0, 0)),
             c = strip.add_vertex(Vec3(20, 0, 0)), d = strip.add_vertex(Vec3(10, 10, 0));
  strip.add_face(a, b, d);
  strip.add_face(b, c, d);
  miter_joinery_t miter(strip, joinery_props());
  miter.compute();
  // The vertex handles come from strip but are looked up in miter.mesh, so this relies on the
  // joinery keeping the input's vertex numbers.
  const board_t& ab = miter.boards.at(miter.mesh->edge_handle(a, b));
  const board_t& bc = miter.boards.at(miter.mesh->edge_handle(b, c));
  // Both ends at b hold a plane square to the line (normal along x).
  const plane_t& at_b_of_ab = (miter.mesh->to_vertex_handle(ab.halfedge) == b ? ab.ends[1] : ab.ends[0]).at(0);
  // Index 1 here against 0 for ab: the two boards follow each other in the ring at b, so their
  // common cut is the first plane of one and the second plane of the other.
  const plane_t& at_b_of_bc = (miter.mesh->from_vertex_handle(bc.halfedge) == b ? bc.ends[0] : bc.ends[1]).at(1);
  // The sign is dropped because the normal may run either way along the line.
  EXPECT_NEAR(std::fabs(at_b_of_ab.n.x), 1, 1e-9);
  EXPECT_NEAR(std::fabs(at_b_of_bc.n.x), 1, 1e-9);
  const auto before = miter.ordered_boards;
  // The planes are copied by value: before holds just pointers, and a comparison through them
  // could read the second run's results.
  std::vector<std::vector<plane_t>> planes;
  for (const board_t* board : before) planes.push_back(board->ends[0]);
  miter.compute();
  ASSERT_EQ(miter.ordered_boards.size(), before.size());
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(miter.ordered_boards[i]->halfedge, before[i]->halfedge);
    // Two planes per end, one for the neighbour on each side. A compute that appended to the lists
    // of an earlier run would show up here as a larger size.
    ASSERT_EQ(miter.ordered_boards[i]->ends[0].size(), 2u);
    EXPECT_EQ(miter.ordered_boards[i]->ends[0][0].n, planes[i][0].n);
  }
}

TEST(MiterJoinery, SweptTakesTheLowestVerticesTiesByIndex) {
  const vorn::TriMesh input = cube();
  miter_joinery_t miter(input, joinery_props());
  // box_mesh numbers corners by bits (x, y, z): z = 0 for 0..3.
  EXPECT_EQ(miter.swept(Vec3(0, 0, 1), 4), (std::unordered_set<int>{0, 1, 2, 3}));
  // Four vertices tie at z = 0 and two are asked for, so the lower indices win.
  EXPECT_EQ(miter.swept(Vec3(0, 0, 1), 2), (std::unordered_set<int>{0, 1}));
  // A count beyond the 8 vertices takes them all, while zero or a negative count gives an empty
  // set.
  EXPECT_EQ(miter.swept(Vec3(0, 0, 1), 100).size(), 8u);
  EXPECT_TRUE(miter.swept(Vec3(0, 0, 1), 0).empty());
  EXPECT_TRUE(miter.swept(Vec3(0, 0, 1), -3).empty());
}

TEST(MiterJoinery, MitreAndBevelTexts) {
  const Vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  // The sign after each figure is a single byte, not a UTF-8 sequence, and the texts must match
  // byte for byte.
  const std::string deg(1, char(0xA7));
  // The mitre is the angle of the plane's normal from y toward x, the bevel its tilt toward z. A
  // normal along x gives 90 and 0, one halfway between x and y gives 45 and 0, and one tilted 0.5
  // radians from y toward z gives 0 and 28.6 degrees.
  EXPECT_EQ(miter_and_bevel_text(plane_t(Vec3(), Vec3(1, 0, 0)), x, y, z),
            std::make_pair("M 90" + deg, "B 0" + deg));
  EXPECT_EQ(miter_and_bevel_text(plane_t(Vec3(), Vec3(1, 1, 0).normalized()), x, y, z),
            std::make_pair("M 45" + deg, "B 0" + deg));
  EXPECT_EQ(miter_and_bevel_text(plane_t(Vec3(), Vec3(0, std::cos(0.5), std::sin(0.5))), x, y, z),
            std::make_pair("M 0" + deg, "B 28.6" + deg));
  // A hair below the plane rounds to 0, not to -0.
  EXPECT_EQ(miter_and_bevel_text(plane_t(Vec3(), Vec3(1, 0, -1e-9)), x, y, z).second, "B 0" + deg);
}

struct MiterPrint : plyvex_test::with_scratch_dir<::testing::Test> {};

// The cube's report and sheets agree: every board once as a left end and
// once as a right end, one figure per board labelled as the report says.
TEST_F(MiterPrint, CubeReportAndSheetsAgree) {
  const vorn::TriMesh input = cube();
  auto props = joinery_props();
  miter_joinery_t miter(input, props);
  miter.compute();
  const std::string base = path("cube");
  miter.print(base, "eps");
  const std::string report = plyvex_test::slurp(base + "-incidence.txt");
  ASSERT_EQ(report.rfind("For each vertex, we give the list of incident edges in order.\nEach edge is also marked "
                         "with left (L) or right (R)\n\n",
                         0),
            0u);
  // Items per vertex line: "<board><L|R>".
  std::map<int, int> left_vertex, right_vertex;
  // The header's first blank line is also its end, so the vertex lines start two characters after
  // it.
  std::istringstream lines(report.substr(report.find("\n\n") + 2));
  std::string line;
  int vertex_lines = 0;
  while (std::getline(lines, line)) {
    // stoi stops at the first character that is no digit, which reads the vertex number here and
    // the board number out of an item such as "5L" below.
    const int p = std::stoi(line);
    EXPECT_EQ(line.rfind(std::to_string(p) + " :", 0), 0u);
    std::istringstream items(line.substr(line.find(':') + 1));
    for (std::string item; std::getline(items, item, ',');) {
      const int board = std::stoi(item);
      item.erase(0, item.find_first_not_of(' '));
      auto& side = item.back() == 'L' ? left_vertex : right_vertex;
      // Checked before the entry is written, so a board listed twice on the same side fails
      // instead of overwriting its first vertex.
      EXPECT_FALSE(side.count(board)) << item;
      side[board] = p;
    }
    vertex_lines++;
  }
  EXPECT_EQ(vertex_lines, 8);
  // The cube has 12 sides and 6 face diagonals. With 18 boards on each side and no repeats, each
  // board has exactly one left and one right end.
  ASSERT_EQ(left_vertex.size(), 18u);
  ASSERT_EQ(right_vertex.size(), 18u);
  // The sheets: one label per board, "<board>:<start>-<end>".
  std::set<std::string> labels;
  // Pages are numbered from 0 without gaps, so the loop ends at the first missing file and leaves
  // the page count behind.
  int pages = 0;
  for (; std::filesystem::exists(base + "-boards-" + std::to_string(pages) + ".eps"); pages++)
    for (const std::string& label :
         lines_after(plyvex_test::slurp(base + "-boards-" + std::to_string(pages) + ".eps"), "% label "))
      EXPECT_TRUE(labels.insert(label).second) << label;
  EXPECT_GT(pages, 0);
  std::set<std::string> expected;
  // Board 5 with its left end at vertex 1 and its right end at vertex 3 must be labelled "5:1-3".
  for (const auto& [board, start] : left_vertex)
    expected.insert(std::to_string(board) + ":" + std::to_string(start) + "-" + std::to_string(right_vertex.at(board)));
  EXPECT_EQ(labels, expected);
}

TEST_F(MiterPrint, BeforeComputeOnlyTheHeaderAndNoSheet) {
  miter_joinery_t miter(cube(), joinery_props());
  miter.print(path("empty"), "eps");
  EXPECT_EQ(plyvex_test::slurp(path("empty-incidence.txt")),
            "For each vertex, we give the list of incident edges in order.\nEach edge is also marked with left (L) or "
            "right (R)\n\n");
  EXPECT_FALSE(std::filesystem::exists(path("empty-boards-0.eps")));
}

TEST_F(MiterPrint, UnwritableReportAndBadPageAreErrors) {
  miter_joinery_t miter(cube(), joinery_props());
  miter.compute();
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message and rethrows, so that EXPECT_THROW can still check
          // the type.
          miter.print(path("no-such-dir/x"), "eps");
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("can't open '"), std::string::npos);
          throw;
        }
      },
      std::runtime_error);
  // Set after compute, so print has to read the margins itself: 5 on both sides take 10 from a
  // width of 8.5.
  miter.props->set_checked<double>("page_margins", 5.0);  // 8.5 wide: nothing left to print on
  EXPECT_THROW(miter.print(path("tight"), "eps"), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(path("tight-boards-0.eps")));
  EXPECT_THROW(miter.print(path("odd"), "svg"), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(path("odd-boards-0.eps")));
}

// Degenerate input is named in error records, never asserted; the sheets
// hold every board that has a solid (not the one without length).
TEST_F(MiterPrint, DegenerateInputIsRecordedNotAsserted) {
  for (const degenerate_case& c : degenerate_cases()) {
    SCOPED_TRACE(c.name);
    miter_joinery_t miter(c.mesh, joinery_props());
    ASSERT_NO_THROW(miter.compute());
    // The records are joined into one text because an input may raise more than the expected one,
    // in any order.
    std::string all;
    for (const error_p& e : miter.input_errors) all += e->str() + "\n";
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    // An edge without length still counts and keeps its number, so later boards are not
    // renumbered.
    EXPECT_EQ(miter.edge_count(), int(c.mesh.n_edges()));
    const std::string base = path(c.name);
    ASSERT_NO_THROW(miter.print(base, "eps"));
    std::set<int> drawn;
    for (int page = 0; std::filesystem::exists(base + "-boards-" + std::to_string(page) + ".eps"); page++)
      for (const std::string& label :
           lines_after(plyvex_test::slurp(base + "-boards-" + std::to_string(page) + ".eps"), "% label "))
        drawn.insert(std::stoi(label));
    // The position in ordered_boards is the number that starts a sheet label. In the zero-length
    // case four of the five boards are drawn and the one for edge 1-3 is left out.
    for (size_t i = 0; i < miter.ordered_boards.size(); i++) {
      const board_t& b = *miter.ordered_boards[i];
      EXPECT_EQ(drawn.count(int(i)), b.length > 0 ? 1u : 0u) << i;
    }
  }
}

}  // namespace
