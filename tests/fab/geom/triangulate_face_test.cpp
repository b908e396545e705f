/*
 * Runs triangulate_face on vertex loops and checks which diagonals it cuts along and which faces
 * it leaves in the mesh. A test puts its points into a fresh TriMesh, builds a rating, passes both
 * in, and then inspects the returned faces, the mesh, the recorded splits or the printed text. The
 * rating is called back during the run: priority scores a candidate diagonal, with a negative
 * score forbidding it, and notify_split reports one that was taken. inside_rating feeds those
 * notifications back into its later scores, so one object serves one loop and one run.
 */
#include "fab/geom/triangulate-face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace plyvex {
namespace {

using OpenMesh::FaceHandle;
using OpenMesh::VertexHandle;
using vorn::TriMesh;
using vorn::Vec2;
using vorn::Vec3;

// Rates every diagonal alike and counts the calls.
struct constant_rating : EdgePriority {
  // Returned for every pair asked about: 1 permits all diagonals equally, -1 forbids them all.
  double value;
  int rated = 0;
  // Vertex indices of each reported split, kept in the order the two handles were passed, because
  // the tests compare that order too.
  std::vector<std::pair<int, int>> splits;
  explicit constant_rating(double v) : value(v) {}
  void notify_split(const VertexHandle* a, const VertexHandle* b) override { splits.emplace_back(a->idx(), b->idx()); }
  double priority(const VertexHandle*, const VertexHandle*) override {
    rated++;
    return value;
  }
};

// Positive when b points to the left of a, negative when it points to the right, zero when they
// are parallel. The crossing, orientation and area checks all rest on this sign.
double cross2(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }

// True only when each segment has the other's ends strictly on opposite sides. For (0,0)-(2,2)
// against (0,2)-(2,0) the products are 4, -4, -4 and 4, so they cross. A shared end or a mere
// touch gives a zero product and returns false, which is what lets a diagonal start at a corner
// where walls meet.
bool proper_crossing(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
  const double d1 = cross2(b - a, c - a), d2 = cross2(b - a, d - a);
  const double d3 = cross2(d - c, a - c), d4 = cross2(d - c, b - c);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// A geometric rating for a flat loop in the plane z = 0: a diagonal is
// allowed when it runs inside the region (even-odd over the loop's edges)
// and crosses neither an edge of the loop nor a diagonal split along before;
// shorter diagonals rate higher. Where the loop passes a vertex twice (the
// bridge to a hole) the split picks the occurrence by loop position, not by
// geometry, so diagonals at such a vertex wait until a first split has left
// each half with one occurrence.
struct inside_rating : EdgePriority {
  const TriMesh& mesh;
  // The loop's edges in loop order, followed by each diagonal as it is split along. inside reads
  // only the first part, the crossing test reads all of it.
  std::vector<std::pair<Vec2, Vec2>> walls;
  std::vector<Vec2> corners;
  size_t loop_walls;  // the first walls are the loop's own edges
  std::vector<VertexHandle> repeated;
  int splits = 0;

  // Must see the complete loop, bridge included, since the walls, corners and repeated vertices
  // are all taken from it here. The modulo adds the closing edge from the last vertex back to the
  // first.
  inside_rating(const TriMesh& m, const std::vector<VertexHandle>& loop) : mesh(m) {
    for (size_t i = 0; i < loop.size(); i++) {
      walls.emplace_back(at(loop[i]), at(loop[(i + 1) % loop.size()]));
      corners.push_back(at(loop[i]));
    }
    loop_walls = walls.size();
    // A repeated vertex is entered once per occurrence; the list is only searched, so the
    // duplicates do not matter.
    for (size_t i = 0; i < loop.size(); i++)
      if (std::count(loop.begin(), loop.end(), loop[i]) > 1) repeated.push_back(loop[i]);
  }
  Vec2 at(VertexHandle v) const { return mesh.point(v).xy(); }
  // Casts a ray from p towards +x and flips the answer at each loop edge it meets. A bridge to a
  // hole lies in the loop twice, once each way, so its two flips cancel.
  bool inside(const Vec2& p) const {
    bool in = false;
    for (size_t i = 0; i < loop_walls; i++) {
      const auto& [a, b] = walls[i];
      // The half-open comparison counts a corner at the ray's height for one of two edges passing
      // through it, not both. It also skips horizontal edges, so the division by b.y - a.y never
      // sees zero.
      if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    }
    return in;
  }
  // Turns the chosen diagonal into a wall, so that later candidates in either half cannot cross
  // it. The count also lifts the ban on repeated vertices in priority.
  void notify_split(const VertexHandle* a, const VertexHandle* b) override {
    walls.emplace_back(at(*a), at(*b));
    splits++;
  }
  double priority(const VertexHandle* va, const VertexHandle* vb) override {
    auto is_repeated = [&](VertexHandle v) { return std::find(repeated.begin(), repeated.end(), v) != repeated.end(); };
    if (splits == 0 && (is_repeated(*va) || is_repeated(*vb))) return -1;
    const Vec2 a = at(*va), b = at(*vb);
    const double len = vorn::distance(a, b);
    // Two occurrences of one vertex give length 0, which must be refused before 1 / len. With no
    // wall crossed, the midpoint decides for the whole diagonal whether it runs through the region
    // or outside it.
    if (len == 0 || !inside((a + b) / 2.0)) return -1;
    for (const auto& [c, d] : walls)
      if (proper_crossing(a, b, c, d)) return -1;
    // Passing exactly through a corner gives proper_crossing a zero product, so that case needs
    // its own test. The cross product finds corners on the line, and the two positive dot products
    // keep only those strictly between a and b.
    for (const Vec2& p : corners)  // no corner on the open diagonal
      if (p != a && p != b && std::abs(cross2(b - a, p - a)) < 1e-12 && vorn::dot(p - a, b - a) > 0 &&
          vorn::dot(p - b, a - b) > 0)
        return -1;
    return 1 / len;
  }
};

// Shoelace sum: positive for a counterclockwise polygon, negative for a clockwise one. The unit
// square taken counterclockwise sums to 2 and gives 1.
double signed_area(const std::vector<Vec2>& poly) {
  double s = 0;
  for (size_t i = 0; i < poly.size(); i++) s += cross2(poly[i], poly[(i + 1) % poly.size()]);
  return s / 2;
}

// Handles come back in the order of pts. In an empty mesh their indices start at 0, which the
// tests that compare indices or printed text depend on.
std::vector<VertexHandle> add_points(TriMesh& m, const std::vector<Vec2>& pts) {
  std::vector<VertexHandle> vs;
  for (const Vec2& p : pts) vs.push_back(m.add_vertex(Vec3(p.x, p.y, 0.0)));
  return vs;
}

TEST(TriangulateFace, FillsConvexConcaveAndHoledFaces) {
  struct Case {
    const char* name;
    std::vector<Vec2> outer, hole;  // hole clockwise, bridged from outer[0] to hole[0]
  };
  std::vector<Vec2> circle;
  for (int i = 0; i < 12; i++) circle.emplace_back(3 * std::cos(i * M_PI / 6), 2 * std::sin(i * M_PI / 6));
  const Case cases[] = {
      {"convex ellipse of 12", circle, {}},
      {"concave comb",
       {{0, 0}, {6, 0}, {6, 3}, {5, 3}, {4.5, 0.7}, {4, 3}, {3, 3}, {2.5, 0.9}, {2, 3}, {1, 3}, {0.4, 1.1}, {0, 3}},
       {}},
      {"star", {{0, -3}, {0.7, -0.8}, {3.1, -0.9}, {1.1, 0.6}, {1.9, 2.9}, {0.05, 1.4}, {-1.8, 2.8}, {-1.2, 0.5},
                {-3.0, -1.1}, {-0.6, -0.9}},
       {}},
      {"square with a square hole", {{0, 0}, {4, 0.1}, {4.2, 4}, {-0.1, 3.9}},
       {{1, 1}, {1.1, 2.9}, {3.05, 3.1}, {2.9, 1.05}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m;
    std::vector<VertexHandle> loop = add_points(m, c.outer);
    double expected = signed_area(c.outer);
    // Joins outer ring and hole into one loop: the ring, outer[0] again, the hole, hole[0] again.
    // The closing edge then leads back along the bridge. The hole is clockwise, so adding its
    // signed area subtracts it.
    if (!c.hole.empty()) {
      const std::vector<VertexHandle> hole = add_points(m, c.hole);
      loop.push_back(loop[0]);
      loop.insert(loop.end(), hole.begin(), hole.end());
      loop.push_back(hole[0]);
      expected += signed_area(c.hole);
    }
    ASSERT_GT(expected, 0);
    std::vector<Vec2> region_pts;
    for (VertexHandle v : loop) region_pts.push_back(m.point(v).xy());
    inside_rating rating(m, loop);
    const inside_rating region = rating;  // the walls of the loop alone
    const auto faces = triangulate_face(m, loop, rating, false, -1);
    // A loop of n entries gives n - 2 triangles. The square with a square hole has 4 + 1 + 4 + 1 =
    // 10 entries and so 8 triangles, which the formula reaches as 4 - 2 + 4 + 2.
    const size_t triangles_expected = c.outer.size() - 2 + (c.hole.empty() ? 0 : c.hole.size() + 2);
    EXPECT_EQ(faces.size(), triangles_expected);
    double total = 0;
    // The count alone would accept overlapping or flipped triangles. Positive area, a centroid
    // inside the loop and a matching total are checked together to rule those out.
    for (FaceHandle f : faces) {
      const auto v = m.vertex_handles(f);
      const Vec2 a = m.point(v[0]).xy(), b = m.point(v[1]).xy(), d = m.point(v[2]).xy();
      const double area = cross2(b - a, d - a) / 2;
      EXPECT_GT(area, 0) << "triangle turned the wrong way";
      EXPECT_TRUE(region.inside((a + b + d) / 3.0)) << "triangle outside the face";
      total += area;
    }
    EXPECT_NEAR(total, expected, 1e-12);
  }
}

// Transformed copies fill to the same number of triangles and the same area.
TEST(TriangulateFace, MovedAndTurnedCopiesGiveTheSameArea) {
  const std::vector<Vec2> comb = {{0, 0}, {6, 0}, {6, 3}, {5, 3}, {4.5, 0.7}, {4, 3}, {3, 3}, {2.5, 0.9}, {2, 3}};
  for (double turn : {0.0, 0.7, 2.0, 4.1}) {
    SCOPED_TRACE(turn);
    std::vector<Vec2> pts;
    // Turns each point about the origin by the angle in radians, then shifts it by (10, -5).
    // Neither step changes the area, but the coordinates get rounded, hence the wider tolerance of
    // 1e-9.
    for (const Vec2& p : comb)
      pts.emplace_back(10 + p.x * std::cos(turn) - p.y * std::sin(turn), -5 + p.x * std::sin(turn) + p.y * std::cos(turn));
    TriMesh m;
    const auto loop = add_points(m, pts);
    inside_rating rating(m, loop);
    const auto faces = triangulate_face(m, loop, rating, false, -1);
    ASSERT_EQ(faces.size(), comb.size() - 2);
    double area = 0;
    for (FaceHandle f : faces) area += m.area(f);
    EXPECT_NEAR(area, signed_area(comb), 1e-9);
  }
}

// Three vertices leave no diagonal to choose, so the face must be added without a single call to
// the rating.
TEST(TriangulateFace, TriangleNeedsNoRating) {
  TriMesh m;
  const auto loop = add_points(m, {{0, 0}, {1, 0}, {0, 1}});
  constant_rating r(1);
  EXPECT_EQ(triangulate_face(m, loop, r, false, -1).size(), 1u);
  EXPECT_EQ(r.rated, 0);
  EXPECT_TRUE(r.splits.empty());
}

// Both diagonals of the square rate 1, and 0-2 must win over 1-3. The order of the two faces, the
// vertex order within them and the verbose text are pinned as well.
TEST(TriangulateFace, EqualRatingsKeepTheFirstDiagonal) {
  TriMesh m;
  const auto loop = add_points(m, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  constant_rating r(1);
  testing::internal::CaptureStdout();
  const auto faces = triangulate_face(m, loop, r, true, -1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(m.vertex_handles(faces[0]), (vorn::Vector<VertexHandle, 3>(loop[0], loop[2], loop[3])));
  EXPECT_EQ(m.vertex_handles(faces[1]), (vorn::Vector<VertexHandle, 3>(loop[0], loop[1], loop[2])));
  EXPECT_EQ(r.splits, (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_EQ(out,
            "splitting at edge 0 -- 2 with priority 1, new sizes 3 and 3\n"
            "  boundary indices: [0] and [2], chose 0 and 2\n");
}

TEST(TriangulateFace, NothingWhenEveryDiagonalIsForbiddenOrTheLoopIsTooLong) {
  struct Case {
    const char* name;
    int n;
    double rating;
    size_t faces;
  };
  const Case cases[] = {
      {"forbidden diagonals", 4, -1, 0},
      {"two vertices", 2, 1, 0},
      {"longest loop", max_triangulated_loop, 1, max_triangulated_loop - 2},
      {"one vertex too many", max_triangulated_loop + 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m;
    std::vector<Vec2> pts;
    for (int i = 0; i < c.n; i++) pts.emplace_back(std::cos(2 * M_PI * i / c.n), std::sin(2 * M_PI * i / c.n));
    const auto loop = add_points(m, pts);
    constant_rating r(c.rating);
    // The regular n-gon is convex, so only the rating or the loop length can stop the fill. The
    // last argument is 8 for the long loops and -1 for the short ones.
    EXPECT_EQ(triangulate_face(m, loop, r, false, c.n > 100 ? 8 : -1).size(), c.faces);
    // The mesh itself must agree with the returned list, so a refused loop may leave no faces
    // behind.
    EXPECT_EQ(m.n_faces(), c.faces);
  }
  TriMesh m;
  const auto loop = add_points(m, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  constant_rating r(1);
  // Zero as the last argument is rejected with an exception, not treated as an empty result.
  EXPECT_THROW(triangulate_face(m, loop, r, false, 0), std::invalid_argument);
}

// Rates one diagonal only.
struct one_diagonal : EdgePriority {
  VertexHandle u, w;
  std::vector<std::pair<int, int>> splits;
  one_diagonal(VertexHandle a, VertexHandle b) : u(a), w(b) {}
  void notify_split(const VertexHandle* a, const VertexHandle* b) override { splits.emplace_back(a->idx(), b->idx()); }
  double priority(const VertexHandle* a, const VertexHandle* b) override {
    // Accepts the pair in either order, as the test does not fix which end is passed first. Every
    // other diagonal is forbidden.
    return (*a == u && *b == w) || (*a == w && *b == u) ? 1 : -1;
  }
};

TEST(TriangulateFace, RepeatedVertexSplitsAtItsNearestOccurrences) {
  // Vertex 0 recurs at position 5; the diagonal 0-3 found at positions
  // (0, 3) is taken at (3, 5), the nearer pair of occurrences.
  TriMesh m;
  const auto v = add_points(m, {{0, 0}, {1, 0}, {2, 0.5}, {2, 2}, {1, 1.5}, {-1, 1}, {-1, -1}});
  // From position 3 to 5 is two steps, against three from 0 to 3. Cutting at (3, 5) takes off the
  // triangle v3, v4, v0 and leaves 7 entries, the sizes 7 and 3 expected below.
  const std::vector<VertexHandle> loop = {v[0], v[1], v[2], v[3], v[4], v[0], v[5], v[6]};
  one_diagonal r(v[0], v[3]);
  testing::internal::CaptureStdout();
  triangulate_face(m, loop, r, true, -1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(r.splits.empty());
  EXPECT_EQ(r.splits[0], std::make_pair(v[3].idx(), v[0].idx()));
  // rfind with position 0 tests for a prefix, so whatever is printed after the first split is left
  // open.
  EXPECT_EQ(out.rfind("splitting at edge 3 -- 0 with priority 1, new sizes 7 and 3\n"
                      "  boundary indices: [0, 5] and [3], chose 3 and 5\n", 0), 0u) << out;
}

TEST(TriangulateFace, ClosesAHoleGivenAsBoundaryHalfedges) {
  TriMesh m;
  m.request_face_status();
  m.request_edge_status();
  m.request_vertex_status();
  // A unit cube with its top side (z = 1) missing.
  std::vector<VertexHandle> v;
  // The bits of i are the coordinates: bit 0 is x, bit 1 is y, bit 2 is z. Vertex 6 is (0, 1, 1),
  // and vertices 4 to 7 form the open top.
  for (int i = 0; i < 8; i++) v.push_back(m.add_vertex(Vec3(i & 1, (i >> 1) & 1, (i >> 2) & 1)));
  const int tris[10][3] = {{0, 2, 1}, {1, 2, 3}, {0, 1, 4}, {1, 5, 4}, {2, 6, 3},
                           {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (const auto& t : tris) ASSERT_TRUE(m.add_face(v[t[0]], v[t[1]], v[t[2]]).is_valid());
  OpenMesh::HalfedgeHandle start;
  // Keeps the last boundary halfedge found. Any would do, since the missing top leaves a single
  // rim of four.
  for (auto h : m.halfedges())
    if (m.is_boundary(h)) start = h;
  const auto loop = m.boundary_loop(start);
  ASSERT_EQ(loop.size(), 4u);
  constant_rating r(1);
  EXPECT_EQ(triangulate_face(m, loop, r, false, 1).size(), 2u);
  // No boundary means both new triangles joined the rim, and a volume of 1 means they are turned
  // the same way as the other ten.
  EXPECT_FALSE(m.has_boundary());
  EXPECT_NEAR(m.volume(), 1.0, 1e-12);
}

// The verbose flag only prints: a triangle the mesh refuses is skipped in
// both modes. (Verbose runs used to add a separate red copy of it.)
TEST(TriangulateFace, VerboseDoesNotChangeTheFaces) {
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    TriMesh m;
    const auto loop = add_points(m, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ASSERT_TRUE(m.add_face(loop[0], loop[1], loop[2]).is_valid());  // the second triangle is taken
    constant_rating r(1);
    testing::internal::CaptureStdout();
    const auto faces = triangulate_face(m, loop, r, verbose, -1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the triangle 0, 2, 3 is new, so one face is returned while the mesh holds two. Four
    // vertices show that no copies were made for the refused triangle.
    EXPECT_EQ(faces.size(), 1u);
    EXPECT_EQ(m.n_faces(), 2u);
    EXPECT_EQ(m.n_vertices(), 4u);
    EXPECT_EQ(out.find("inserting face [0, 1, 2] failed.") != std::string::npos, verbose) << out;
  }
}

}  // namespace
}  // namespace plyvex
