/*
 * Exercises a polygon mesh made of faces and paired half-edges, from construction out of point
 * loops or triangle meshes to editing, snapping, contacts and boolean difference. Small helpers
 * build solids whose face counts, volumes and corner positions can be worked out by hand, and the
 * tests compare the results with those numbers. After an operation that changes connectivity, the
 * half-edge links are usually walked in full before geometry is measured, since a volume or loop
 * length means little on broken links. Corner points are derived from the face planes, so a test
 * that moves planes by hand has to drop the stored points before asking for new ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/polymesh-internal.h"
#include "fab/geom/polymesh.h"
#include "fab/geom/repair.h"
#include "plane_clustering_reference.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using loops_t = std::vector<std::vector<std::vector<int>>>;

// An axis-aligned box from lo to hi as 8 points and 6 quads turning
// counter-clockwise seen from outside.
polymesh_p box_mesh(Vec3 lo, Vec3 hi) {
  std::vector<Vec3> p;
  // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. So i = 5 gives (hi x,
  // lo y, hi z), and the face lists below rely on this numbering.
  for (int i = 0; i < 8; i++) p.push_back(Vec3(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]));
  const loops_t faces = {{{0, 2, 3, 1}}, {{4, 5, 7, 6}}, {{0, 1, 5, 4}}, {{2, 6, 7, 3}}, {{0, 4, 6, 2}}, {{1, 3, 7, 5}}};
  return polymesh_p(new polymesh_t(p, faces));
}

// An L-shaped prism: the L (unit squares at (0,0), (1,0), (0,1)) extruded by h.
polymesh_p l_prism(double h) {
  const std::vector<vorn::Vec2> l = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  std::vector<Vec3> p;
  for (const auto& q : l) p.push_back(Vec3(q[0], q[1], 0));
  for (const auto& q : l) p.push_back(Vec3(q[0], q[1], h));
  // The outline turns counter-clockwise seen from above, so the bottom lists it backwards to face
  // down while the top keeps its order.
  loops_t faces = {{{5, 4, 3, 2, 1, 0}}, {{6, 7, 8, 9, 10, 11}}};
  // Side i joins outline edge i to the same edge of the top ring, whose indices are 6 higher. The
  // modulo closes the ring: i = 5 gives {5, 0, 6, 11}.
  for (int i = 0; i < 6; i++) faces.push_back({{i, (i + 1) % 6, 6 + (i + 1) % 6, 6 + i}});
  return polymesh_p(new polymesh_t(p, faces));
}

// A closed cube of side `size` whose every side is an n x n grid of
// squares split in two, each vertex moved by up to `jitter`.
TriMesh grid_cube(int n, double size, double jitter, unsigned seed) {
  TriMesh m;
  // Vertices are shared by grid position. Without this table the sides would each get their own
  // copies along the cube's edges, and the result would be six open sheets rather than one closed
  // surface.
  std::map<std::vector<int>, VH> at;
  rng_t gen(seed);
  // A grid position is jittered once, when first asked for, and later requests return the same
  // handle. The random draws therefore follow the order of the loops below, and a given seed
  // reproduces the same mesh.
  auto vertex = [&](int i, int j, int k) {
    const std::vector<int> key = {i, j, k};
    auto it = at.find(key);
    if (it != at.end()) return it->second;
    Vec3 p(i * size / n, j * size / n, k * size / n);
    if (jitter > 0)
      for (int c = 0; c < 3; c++) p[c] += random_real(gen, -jitter, jitter);
    return at[key] = m.add_vertex(p);
  };
  // Side of axis `a` at level `lv` (0 or n), spanned by axes b and c.
  for (int a = 0; a < 3; a++)
    for (int lv : {0, n}) {
      // Taking b and c in cyclic order makes b cross c point along +a, for example a = 1 gives b =
      // 2, c = 0, and z cross x is y. The winding below depends on this.
      const int b = (a + 1) % 3, c = (a + 2) % 3;
      for (int s = 0; s < n; s++)
        for (int t = 0; t < n; t++) {
          VH q[4];
          const int st[4][2] = {{s, t}, {s + 1, t}, {s + 1, t + 1}, {s, t + 1}};
          for (int k = 0; k < 4; k++) {
            int ijk[3];
            ijk[a] = lv, ijk[b] = st[k][0], ijk[c] = st[k][1];
            q[k] = vertex(ijk[0], ijk[1], ijk[2]);
          }
          // The corners q run counter-clockwise about +a, which is outward at level n. At level 0
          // outward is -a, so the last two corners of both triangles are swapped.
          if (lv == n) {
            m.add_face(q[0], q[1], q[2]);
            m.add_face(q[0], q[2], q[3]);
          } else {
            m.add_face(q[0], q[2], q[1]);
            m.add_face(q[0], q[3], q[2]);
          }
        }
    }
  return m;
}

// Every half-edge paired and linked both ways, every loop closed and listed.
void expect_consistent(const polymesh_t& m) {
  for (pm_edge_t* e : m.edges) {
    // A failed assertion leaves this helper at once, which keeps the lines below from following a
    // null link. The calling test still carries on.
    ASSERT_TRUE(e->twin && e->next && e->prev);
    EXPECT_EQ(e->twin->twin, e);
    EXPECT_EQ(e->next->prev, e);
    EXPECT_TRUE(m.edges.count(e->twin) && m.edges.count(e->next));
    EXPECT_TRUE(m.faces.count(e->face));
  }
  // Counts the half-edges reached through the face loops. Comparing it with the size of the edge
  // set at the end catches half-edges that belong to the mesh but lie on no listed loop.
  std::size_t listed = 0;
  for (pm_face_t* f : m.faces)
    for (pm_edge_t* first : f->loops) {
      pm_edge_t* e = first;
      int n = 0;
      // A damaged chain might never come back to its first half-edge. The count in the loop
      // condition ends such a walk once it has taken more steps than there are half-edges.
      do {
        EXPECT_EQ(e->face, f);
        e = e->next;
        n++;
      } while (e != first && n <= int(m.edges.size()));
      EXPECT_GE(n, 3);
      listed += n;
    }
  EXPECT_EQ(listed, m.edges.size());
}

// The start must not be null and its next links must lead back to it, since nothing else ends the
// walk. Run expect_consistent on the mesh first.
int loop_size(pm_edge_t* first) {
  int n = 0;
  pm_edge_t* e = first;
  do e = e->next, n++;
  while (e != first);
  return n;
}

TEST(PolymeshBuild, UnitCubeFromLoops) {
  polymesh_p cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  EXPECT_EQ(cube->faces.size(), 6u);
  // Six squares with four sides each give 24 half-edges, two for each of the cube's 12 edges.
  EXPECT_EQ(cube->edges.size(), 24u);
  expect_consistent(*cube);
  const auto& pts = cube->compute_points();
  ASSERT_EQ(pts.size(), 8u);
  // Each coordinate has to be close to 0 or to 1, so the smaller of its distances to the two is
  // tested. This accepts the corners in whatever order the ids put them.
  for (const auto& [id, p] : pts)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(std::min(std::abs(p[c]), std::abs(p[c] - 1)), 0, 1e-12);
  EXPECT_TRUE(cube->high_degree_points().empty());
  EXPECT_NEAR(cube->volume(), 1, 1e-12);
  const Vec3 c = cube->centroid();
  for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], 0.5, 1e-12);
  EXPECT_EQ(cube->min_edge_length(), 1);
  for (const auto& [f, a] : cube->areas()) EXPECT_NEAR(a, 1, 1e-12);
  // Turning the surface inside out negates the signed volume. The second flip restores it, so the
  // check after renumbering can expect +1 again.
  cube->flip();
  EXPECT_NEAR(cube->volume(), -1, 1e-12);
  cube->flip();
  // The arguments are the first face id and the first edge id: six faces take 10 to 15 and 24
  // half-edges take 100 to 123.
  cube->renumber(10, 100);
  for (pm_face_t* f : cube->faces) EXPECT_TRUE(f->id >= 10 && f->id < 16);
  for (pm_edge_t* e : cube->edges) EXPECT_TRUE(e->id >= 100 && e->id < 124);
  EXPECT_NEAR(cube->volume(), 1, 1e-12);
}

TEST(PolymeshBuild, EmptyMesh) {
  polymesh_t m;
  EXPECT_TRUE(m.compute_points().empty());
  EXPECT_TRUE(m.high_degree_points().empty());
  // With no points the box is inverted, its minimum above its maximum, which tells it apart from
  // the box of a single point.
  EXPECT_GT(m.box().min[0], m.box().max[0]);
  std::ostringstream out;
  out << m;
  EXPECT_EQ(out.str(), "# polymesh: 0 faces, 0 edges\nfaces = [\n  ]\nedge_angles = []\n");
}

TEST(PolymeshBuild, BrokenLoopsAreReported) {
  // Each case breaks one rule of a closed surface. In the first, both triangles run from 0 to 1 in
  // the same direction. In the second, that pair matches up but sides such as 0 to 2 have no
  // partner. In the third, a loop has too few points to bound an area.
  const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct {
    const char* name;
    loops_t faces;
  } cases[] = {
      {"pair used twice", {{{0, 1, 2}}, {{0, 1, 3}}}},
      {"open surface", {{{0, 2, 1}}, {{0, 1, 3}}}},
      {"two-point loop", {{{0, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(polymesh_t(p, c.faces), vorn::assertion_error);
  }
  // Index 9 is past the four given points. This is reported as a range error, not as the assertion
  // used for bad connectivity.
  EXPECT_THROW(polymesh_t(p, loops_t{{{0, 1, 9}}}), std::out_of_range);
}

// Two planes at 1e-7 rad whose points disagree by 1e-4 along the normal
// would meet about 1000 units away; the corners stay by the faces instead.
TEST(PolymeshBuild, NearlyParallelPlanesGiveNearbyCorners) {
  // A unit cube whose top is two faces split along x = 0.5.
  const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0},   {0, 1, 0}, {1, 1, 0},   {0, 0, 1},
                               {1, 0, 1}, {0, 1, 1},   {1, 1, 1}, {0.5, 0, 1}, {0.5, 1, 1}};
  const loops_t faces = {{{0, 2, 3, 1}},       {{4, 8, 9, 6}}, {{8, 5, 7, 9}},       {{0, 1, 5, 8, 4}},
                         {{2, 6, 9, 7, 3}},    {{0, 4, 6, 2}}, {{1, 3, 7, 5}}};
  polymesh_t m(p, faces);
  // Two faces look upward, and the test on the plane point's x selects one of them. Its neighbour
  // across x = 0.5 keeps its plane, so the points on that shared edge are the ill-conditioned
  // ones.
  for (pm_face_t* f : m.faces)
    if (f->plane.n[2] > 0.5 && f->plane.p[0] > 0.4) {
      f->plane.n = Vec3(1e-7, 0, 1).normalized();
      f->plane.p += Vec3(0, 0, 1e-4);
    }
  // Any points stored before the planes were edited would be out of date, so they are dropped and
  // computed again from the changed planes.
  m.points.clear();
  int checked = 0;
  for (const auto& [id, q] : m.compute_points()) {
    for (int c = 0; c < 3; c++) {
      EXPECT_TRUE(std::isfinite(q[c]));
      EXPECT_GT(q[c], -0.01);
      EXPECT_LT(q[c], 1.01);
    }
    checked++;
  }
  // Eight cube corners plus the two points where the split meets the top's border. The count also
  // keeps the loop from passing on an empty result.
  EXPECT_EQ(checked, 10);
}

TEST(PolymeshCluster, JitteredCubeBecomesSixFaces) {
  struct {
    const char* name;
    Vec3 shift;
    double size;
  } cases[] = {{"unit", Vec3(0, 0, 0), 1}, {"moved and large", Vec3(-40, 7, 3), 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Jitter is given relative to the side, as the tolerance is, so both cases pose the same
    // problem at different scales. For side 25 the vertices move by up to 5e-5.
    TriMesh tri = grid_cube(8, c.size, 2e-6 * c.size, 5);
    for (VH v : tri.vertices()) tri.point(v) += c.shift;
    ASSERT_EQ(tri.n_faces(), 6u * 8 * 8 * 2);
    polymesh_t m(tri, 1e-4, false);
    EXPECT_EQ(m.faces.size(), 6u);
    EXPECT_EQ(m.edges.size(), 24u);
    expect_consistent(m);
    for (pm_face_t* f : m.faces) {
      ASSERT_EQ(f->loops.size(), 1u);
      EXPECT_EQ(loop_size(f->loops[0]), 4);
    }
    // The allowance grows with the volume: for side 25 it is 1e-4 of 15625, about 1.56.
    EXPECT_NEAR(m.volume(), std::pow(c.size, 3), 1e-4 * std::pow(c.size, 3));
    EXPECT_EQ(m.compute_points().size(), 8u);
    const box_t<3> b = m.box();
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(b.min[k], c.shift[k], 1e-4 * c.size);
      EXPECT_NEAR(b.max[k], c.shift[k] + c.size, 1e-4 * c.size);
    }
  }
}

TEST(PolymeshCluster, LPrismKeepsItsConcaveFace) {
  TriMesh tri;
  l_prism(0.5)->add_to_trimesh(tri, false);
  // Twelve vertices mean that faces meeting at a corner share it in the triangle mesh. Separate
  // copies would leave the surface open and the clustering below would refuse it.
  ASSERT_EQ(tri.n_vertices(), 12u);
  EXPECT_NEAR(measure_volume(tri), 1.5, 1e-12);
  polymesh_t m(tri, 1e-4, false);
  EXPECT_EQ(m.faces.size(), 8u);
  expect_consistent(m);
  int l_faces = 0;
  for (pm_face_t* f : m.faces)
    if (std::abs(f->plane.n[2]) > 0.99) {
      l_faces++;
      ASSERT_EQ(f->loops.size(), 1u);
      EXPECT_EQ(loop_size(f->loops[0]), 6);
      EXPECT_NEAR(m.area(f), 3, 1e-9);
      // A simple polygon of n corners splits into n - 2 triangles, so the six-cornered L gives
      // four. A wrong cut across the concave corner would show in the area check above.
      EXPECT_EQ(m.triangulate_face(f, false).size(), 4u);
    }
  EXPECT_EQ(l_faces, 2);
  EXPECT_NEAR(m.volume(), 1.5, 1e-9);
}

// The clustering against the first way it was written: the same triangles
// in the same order in every cluster, the same planes and fits, bit for bit,
// on seeded jittered cubes from flat (ties everywhere) to rough (many small
// clusters), with relative and absolute tolerances.
TEST(PolymeshCluster, SameClustersAsTheReference) {
  struct {
    const char* name;
    int grid;
    double jitter;  // relative to the side
    double tolerance;
    bool absolute;
  } cases[] = {
      {"exact cube, ties only", 6, 0, 1e-4, false},
      {"fine jitter", 8, 2e-6, 1e-4, false},
      {"jitter near the tolerance", 8, 1e-4, 1e-4, false},
      {"rough, many clusters", 10, 3e-2, 2e-2, false},
      {"rough, absolute tolerance", 7, 1e-2, 0.5, true},
  };
  // Five cases with three seeds make 15 runs. If all of them ended with six clusters, compared
  // would be exactly 90, so the strict bound after the loops needs at least one run with more.
  int compared = 0, multi = 0;
  for (const auto& c : cases)
    for (unsigned seed : {3u, 17u, 101u}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const double side = 25;
      const TriMesh tri = grid_cube(c.grid, side, c.jitter * side, seed);
      const std::vector<cluster_p> expected =
          plyvex_test::reference_clustering::cluster_by_index_reference(tri, c.tolerance, c.absolute);
      const clusters_t got = cluster_planes(tri, c.tolerance, c.absolute);
      ASSERT_EQ(got.size(), expected.size());
      std::map<const cluster_t*, const cluster_t*> same;  // reference cluster -> ours
      for (std::size_t i = 0; i < expected.size(); i++) {
        // The reference is indexed by triangle number while ours is looked up by face handle, so
        // the index is turned into a handle to pair the two.
        const auto it = got.find(OpenMesh::FaceHandle(int(i)));
        ASSERT_TRUE(it != got.end());
        const cluster_t& a = *expected[i];
        const cluster_t& b = *it->second;
        // One cluster of ours per reference cluster, and the other way round.
        const auto [at, fresh] = same.emplace(&a, &b);
        ASSERT_EQ(at->second, &b) << "triangle " << i;
        // A cluster turns up once for each of its triangles. Its contents were compared the first
        // time, and for later triangles the pairing check above is enough.
        if (!fresh) continue;
        ASSERT_EQ(b.faces, a.faces) << "triangle " << i;
        for (int k = 0; k < 3; k++) {
          EXPECT_EQ(b.plane.p[k], a.plane.p[k]);
          EXPECT_EQ(b.plane.n[k], a.plane.n[k]);
          EXPECT_EQ(b.fit.sum_x[k], a.fit.sum_x[k]);
        }
        EXPECT_EQ(b.fit.area, a.fit.area);
        compared++;
      }
      // The map shows that a reference cluster never leads to two of ours, but two reference
      // clusters could still share one. Equal sizes of the map and of this set rule that out.
      std::set<const cluster_t*> ours;
      for (const auto& [ref, mine] : same) ours.insert(mine);
      EXPECT_EQ(ours.size(), same.size());
      if (same.size() > 6) multi++;
    }
  // Not everything fell into six faces: the rough cases do split.
  EXPECT_GT(compared, 6 * 15);
  EXPECT_GT(multi, 0);
}

TEST(PolymeshCluster, BoundaryAndSheetsAreRefused) {
  TriMesh open = grid_cube(2, 1, 0, 1);
  // OpenMesh keeps its deletion marks in the status property, so that has to be requested before a
  // face is deleted. The face stays in the arrays until garbage collection removes it.
  open.request_face_status();
  open.delete_face(*open.faces().begin(), false);
  open.garbage_collection();
  try {
    polymesh_t m(open, 1e-4, false);
    FAIL() << "no error";
  } catch (const std::runtime_error& x) {
    EXPECT_STREQ(x.what(), "polymesh_t: meshes with boundary are not supported");
  }
  // Two triangles back to back have a face on both sides of each edge, so no boundary exists and
  // the message above does not apply. The sheet encloses nothing and has to be refused by an
  // assertion instead.
  TriMesh sheet;
  const VH a = sheet.add_vertex(Vec3(0, 0, 0)), b = sheet.add_vertex(Vec3(1, 0, 0)), c = sheet.add_vertex(Vec3(0, 1, 0));
  sheet.add_face(a, b, c);
  sheet.add_face(a, c, b);
  EXPECT_THROW(polymesh_t(sheet, 1e-4, false), vorn::assertion_error);
}

TEST(PolymeshTriangulate, SquareWithHole) {
  const std::vector<Vec3> p = {{0, 0, 0},       {1, 0, 0},       {1, 1, 0},       {0, 1, 0},
                               {0.25, 0.25, 0}, {0.25, 0.75, 0}, {0.75, 0.75, 0}, {0.75, 0.25, 0}};
  // A face alone is not closed, so the mesh is made through its members.
  polymesh_t m;
  pm_face_t* f = new pm_face_t;
  f->plane = plane_t(Vec3(0, 0, 0), Vec3(0, 0, 1));
  m.faces.insert(f);
  int next_id = 0;
  // The outer square runs counter-clockwise seen from +z and the hole clockwise, so the hole
  // counts negatively in the area: 1 - 0.25 = 0.75.
  for (const std::vector<int>& loop : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{4, 5, 6, 7}}) {
    std::vector<pm_edge_t*> es;
    for (int i : loop) {
      pm_edge_t* e = new pm_edge_t;
      e->id = next_id++;
      e->face = f;
      e->point = i;
      m.edges.insert(e);
      es.push_back(e);
    }
    // Links the half-edges into a ring both ways. With four of them, j = 3 wraps round and joins
    // the last to the first.
    for (std::size_t j = 0; j < es.size(); j++) {
      es[j]->next = es[(j + 1) % es.size()];
      es[(j + 1) % es.size()]->prev = es[j];
    }
    f->loops.push_back(es[0]);
  }
  for (int i = 0; i < 8; i++) m.points[i] = p[i];
  EXPECT_NEAR(m.area(f), 0.75, 1e-12);
  // The second round repeats the call on the same face, which shows that triangulating leaves its
  // loops and points usable.
  for (int round = 0; round < 2; round++) {
    const auto tris = m.triangulate_face(f, false);
    double sum = 0;
    for (const auto& t : tris) {
      EXPECT_GT(vorn::cross(t.p1 - t.p0, t.p2 - t.p0)[2], 0);
      // Area alone would not reveal triangles laid over the hole, so the centre of each triangle
      // must also lie outside it.
      const Vec3 c = (t.p0 + t.p1 + t.p2) / 3;
      EXPECT_FALSE(c[0] > 0.25 && c[0] < 0.75 && c[1] > 0.25 && c[1] < 0.75);
      sum += t.area();
    }
    EXPECT_NEAR(sum, 0.75, 1e-12);
  }
  // The outer loop is stored from point 0, but with the last argument true it is expected to begin
  // at point 3, its last one.
  const auto walked = m.walk_face(f, plane_frame(Vec3(0, 0, 1)), true);
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0].front(), vorn::Vec2(-0.0, -1.0));  // point 3 projected by a = (-1,0,0), b = (0,-1,0)
}

TEST(PolymeshTriangulate, CubeToTrimeshAndDump) {
  polymesh_p cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  for (bool reversed : {false, true}) {
    TriMesh t;
    cube->add_to_trimesh(t, reversed);
    EXPECT_EQ(t.n_vertices(), 8u);
    EXPECT_EQ(t.n_faces(), 12u);
    EXPECT_NEAR(measure_volume(t), reversed ? -1 : 1, 1e-12);
  }
  std::ostringstream out;
  out << *cube;
  const std::string s = out.str();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(s.rfind("# polymesh: 6 faces, 24 edges\nfaces = [\n", 0), 0u);
  EXPECT_NE(s.find("edge_angles = [90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,]\n"),
            std::string::npos);
}

TEST(PolymeshCopy, CopyAndCloneAreDeep) {
  polymesh_p cube = box_mesh(Vec3(0, 0, 0), Vec3(2, 1, 1));
  cube->id = 7;
  cube->compute_points();
  polymesh_t copy(*cube);
  polymesh_p clone = cube->clone();
  EXPECT_EQ(copy.id, 7);
  EXPECT_EQ(clone->id, 7);
  // The two ways of copying differ here: the copy constructor leaves the computed points behind,
  // while clone carries them over. Both keep the id.
  EXPECT_TRUE(copy.points.empty());
  EXPECT_EQ(clone->points.size(), 8u);
  expect_consistent(copy);
  for (pm_face_t* f : copy.faces) EXPECT_FALSE(cube->faces.count(f) && *cube->faces.find(f) == f);
  EXPECT_NEAR(copy.volume(), 2, 1e-12);
  EXPECT_NEAR(clone->volume(), 2, 1e-12);
}


// The unit box with a triangular shaft of side 0.01 through it along z.
polymesh_p box_with_shaft() {
  std::vector<Vec3> p;
  for (int i = 0; i < 8; i++) p.push_back(Vec3(i & 1, (i >> 1) & 1, (i >> 2) & 1));
  // The legs are 0.01 and the slanted side about 0.0141, so all six rim edges of the shaft fall
  // below the 0.02 limit used in the collapse test. In the faces that they pierce, the rings turn
  // against the outer loop.
  const vorn::Vec2 tri[3] = {{0.5, 0.5}, {0.51, 0.5}, {0.5, 0.51}};
  for (double z : {0.0, 1.0})
    for (const auto& q : tri) p.push_back(Vec3(q[0], q[1], z));
  // Bottom ring 8, 9, 10; top ring 11, 12, 13.
  const loops_t faces = {{{0, 2, 3, 1}, {8, 9, 10}}, {{4, 5, 7, 6}, {11, 13, 12}}, {{0, 1, 5, 4}}, {{2, 6, 7, 3}},
                         {{0, 4, 6, 2}},            {{1, 3, 7, 5}},            {{9, 8, 11, 12}}, {{10, 9, 12, 13}},
                         {{8, 10, 13, 11}}};
  return polymesh_p(new polymesh_t(p, faces));
}

// An L-shaped prism (height 0.5) whose inner step is only 0.01 deep.
polymesh_p stepped_prism() {
  // The step is the edge from (1, 1) to (1, 1.01). Seen as a solid it is a side face 0.01 wide
  // between two parallel faces at y = 1 and y = 1.01.
  const std::vector<vorn::Vec2> l = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 1.01}, {0, 1.01}};
  std::vector<Vec3> p;
  for (const auto& q : l) p.push_back(Vec3(q[0], q[1], 0));
  for (const auto& q : l) p.push_back(Vec3(q[0], q[1], 0.5));
  loops_t faces = {{{5, 4, 3, 2, 1, 0}}, {{6, 7, 8, 9, 10, 11}}};
  for (int i = 0; i < 6; i++) faces.push_back({{i, (i + 1) % 6, 6 + (i + 1) % 6, 6 + i}});
  return polymesh_p(new polymesh_t(p, faces));
}

void expect_corners_within(const polymesh_t& m, Vec3 lo, Vec3 hi) {
  // A mesh without points passes, as there is then nothing to compare.
  for (const auto& [id, q] : m.compute_points())
    for (int c = 0; c < 3; c++) {
      EXPECT_TRUE(std::isfinite(q[c]));
      EXPECT_GE(q[c], lo[c]);
      EXPECT_LE(q[c], hi[c]);
    }
}

// The short step goes, its thin side face with it; the two parallel faces
// it separated become neighbours, join, and end in one plane.
TEST(PolymeshEdit, CollapseJoinAndCoplanarSnapOfAStep) {
  polymesh_p m = stepped_prism();
  EXPECT_NEAR(m->min_edge_length(), 0.01, 1e-12);
  // The step has one short edge at the bottom and one at the top, hence 2. With both gone its side
  // face has no width left, and eight faces become seven.
  EXPECT_EQ(m->collapse_short_edges(0.02), 2);
  EXPECT_TRUE(m->deleted.empty());
  EXPECT_TRUE(m->points.empty());
  EXPECT_EQ(m->faces.size(), 7u);
  expect_consistent(*m);
  expect_corners_within(*m, Vec3(-1e-9, -1e-9, -1e-9), Vec3(2 + 1e-9, 1.01 + 1e-9, 0.5 + 1e-9));
  EXPECT_EQ(m->merge_adjacent_parallel_faces(1e-6), 1);
  EXPECT_EQ(m->faces.size(), 6u);
  EXPECT_EQ(m->edges.size(), 24u);  // the two points left between two faces went
  expect_consistent(*m);
  for (pm_face_t* f : m->faces) EXPECT_NEAR(f->plane.n.magnitude(), 1, 1e-15);
  m->snap_to_coplanar(false, 0.01, 1e-6);
  EXPECT_TRUE(m->points.empty());
  // The joined face lies somewhere between y = 1 and y = 1.01, so the volume is between 1.0 and
  // 1.01. The allowance of 0.006 around 1.005 covers that range.
  EXPECT_NEAR(m->volume(), 2 * 1.005 * 0.5, 0.006);
  for (pm_edge_t* e : m->edges) EXPECT_LE(std::abs(vorn::dot(e->face->plane.n, e->twin->face->plane.n)), 1e-12);
  // A second pass finds nothing to do, so the steps have settled and may be repeated without
  // further change.
  EXPECT_EQ(m->collapse_short_edges(0.02), 0);
  EXPECT_EQ(m->merge_adjacent_parallel_faces(1e-6), 0);
}

TEST(PolymeshEdit, FailedCollapseLeavesTheMeshAsItWas) {
  polymesh_p m = box_with_shaft();
  expect_consistent(*m);
  const double volume = m->volume();
  EXPECT_NEAR(volume, 1 - 0.5 * 0.01 * 0.01, 1e-12);
  try {
    // Shrinking the rim of the shaft would have to happen inside a face that has a hole, which is
    // refused. The checks that follow require any part already done to be undone.
    m->collapse_short_edges(0.02);
    FAIL() << "no error";
  } catch (const polymesh_error& x) {
    EXPECT_STREQ(x.what(), "polymesh_t: Trying to collapse a face with holes");
  }
  EXPECT_EQ(m->faces.size(), 9u);
  // The box has 12 edges and the shaft 9: three at each end and three along it. Each counts twice
  // as half-edges.
  EXPECT_EQ(m->edges.size(), 2u * (12 + 9));
  EXPECT_TRUE(m->deleted.empty());
  expect_consistent(*m);
  EXPECT_NEAR(m->volume(), volume, 1e-12);
}

TEST(PolymeshEdit, MergeRenumbersIncomingRecords) {
  polymesh_t all;
  all.merge(polymesh_t());
  EXPECT_TRUE(all.faces.empty());
  all.merge(*box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  all.merge(*box_mesh(Vec3(3, 0, 0), Vec3(4, 2, 1)));
  std::vector<int> face_ids, edge_ids;
  for (pm_face_t* f : all.faces) face_ids.push_back(f->id);
  for (pm_edge_t* e : all.edges) edge_ids.push_back(e->id);
  std::sort(face_ids.begin(), face_ids.end());
  std::sort(edge_ids.begin(), edge_ids.end());
  // Ids of the second box must continue after those of the first, giving 0 to 11 for faces and 0
  // to 47 for half-edges without gaps or repeats.
  for (int i = 0; i < 12; i++) EXPECT_EQ(face_ids.at(i), i);
  for (int i = 0; i < 48; i++) EXPECT_EQ(edge_ids.at(i), i);
  expect_consistent(all);
  EXPECT_NEAR(all.volume(), 3, 1e-12);
  pm_edge_t* e = *all.edges.begin();
  EXPECT_EQ(all.delta(e), -all.delta(e->twin));
  EXPECT_THROW(all.merge(all), vorn::assertion_error);
}

// A box whose corners are moved by up to 0.004: its faces are a few tenths
// of a degree off square.
TEST(PolymeshSnap, SkewedBoxBecomesOrthogonalAndAxisAligned) {
  rng_t gen(11);
  std::vector<Vec3> p;
  for (int i = 0; i < 8; i++) {
    Vec3 q(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    for (int c = 0; c < 3; c++) q[c] += random_real(gen, -0.004, 0.004);
    p.push_back(q);
  }
  const loops_t loops = {{{0, 2, 3, 1}}, {{4, 5, 7, 6}}, {{0, 1, 5, 4}}, {{2, 6, 7, 3}}, {{0, 4, 6, 2}}, {{1, 3, 7, 5}}};
  for (int turn = 0; turn < 2; turn++) {
    SCOPED_TRACE(turn ? "turned a quarter about z" : "as made");
    std::vector<Vec3> q = p;
    if (turn)
      for (Vec3& x : q) x = Vec3(-x[1], x[0], x[2]);
    polymesh_t m(q, loops);
    double worst = 0;
    // no
    for (pm_edge_t* e : m.edges) worst = std::max(worst, std::abs(vorn::dot(e->face->plane.n, e->twin->face->plane.n)));
    ASSERT_GT(worst, 1e-3);
    polymesh_t unchanged(m);
    EXPECT_FALSE(unchanged.snap_to_orthogonal(0.1, 0.1, 1e-12, 0));
    EXPECT_TRUE(m.snap_to_orthogonal(0.1, 0.1, 1e-12, 10));
    for (pm_edge_t* e : m.edges) EXPECT_LE(std::abs(vorn::dot(e->face->plane.n, e->twin->face->plane.n)), 1e-12);
    for (pm_face_t* f : m.faces)
      for (pm_face_t* g : m.faces)
        if (vorn::dot(f->plane.n, g->plane.n) < -0.5) {
          EXPECT_EQ(f->plane.n, -g->plane.n);
        }
    m.snap_to_axis_aligned(0.1);
    for (pm_face_t* f : m.faces) {
      const Vec3 a = vorn::abs(f->plane.n);
      EXPECT_EQ(a[0] + a[1] + a[2], 1);
      EXPECT_EQ(std::max({a[0], a[1], a[2]}), 1);
    }
    EXPECT_NEAR(m.volume(), 1, 0.03);
    const box_t<3> b = m.box();
    EXPECT_NEAR(m.volume(), (b.max[0] - b.min[0]) * (b.max[1] - b.min[1]) * (b.max[2] - b.min[2]), 1e-12);
  }
}

TEST(PolymeshSnap, AxisAlignedReport) {
  struct {
    const char* name;
    double tolerance;
    Vec3 normal;
    const char* report;
  } cases[] = {{"snapped", 0.7, Vec3(1, 0, 0), "snap_to_axis_aligned:\n  error before = 0.632456\n  nothing skipped\n"},
               {"left", 0.5, Vec3(0.8, 0.6, 0), "snap_to_axis_aligned:\n  error before = 0\n  skipped error = 0.632456\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    polymesh_p m = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    pm_face_t* tilted = nullptr;
    for (pm_face_t* f : m->faces)
      if (f->plane.n[0] > 0.5) tilted = f;
    ASSERT_TRUE(tilted);
    tilted->plane.n = Vec3(0.8, 0.6, 0);
    m->compute_points();
    testing::internal::CaptureStdout();
    m->snap_to_axis_aligned(c.tolerance);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    EXPECT_EQ(tilted->plane.n, c.normal);
    EXPECT_TRUE(m->points.empty());
  }
}

TEST(PolymeshSnap, FailedOrthogonalSnapKeepsNormals) {
  polymesh_p m = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  for (pm_face_t* f : m->faces) f->plane.n = (f->plane.n + Vec3(0.01, 0.02, 0.03) * double(f->id)).normalized();
  std::map<int, Vec3> before;
  for (pm_face_t* f : m->faces) before[f->id] = f->plane.n;
  EXPECT_FALSE(m->snap_to_orthogonal(0.2, 0.2, 0, 3));  // a stop error of 0 is never met
  for (pm_face_t* f : m->faces) EXPECT_EQ(f->plane.n, before[f->id]);
}

TEST(PolymeshContacts, TouchingBoxes) {
  polymesh_p a = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  struct {
    const char* name;
    Vec3 lo;
    std::size_t contacts;
  } cases[] = {{"side by side", Vec3(1, 0, 0), 1},
               {"a gap of 0.01", Vec3(1.01, 0, 0), 0},
               {"overlapping by a strip below the tolerance", Vec3(1, 0.9995, 0), 0},
               {"half overlapping", Vec3(1, 0.5, 0.5), 1},
               {"along an edge only", Vec3(1, 1, 0), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    polymesh_p b = box_mesh(c.lo, c.lo + Vec3(1, 1, 1));
    const auto found = a->contacts(*b, 1e-3);
    ASSERT_EQ(found.size(), c.contacts);
    for (const contact_t& k : found) {
      EXPECT_TRUE(a->faces.count(k[0]) && b->faces.count(k[1]));
      EXPECT_NEAR(k[0]->plane.n[0], 1, 1e-12);
      EXPECT_NEAR(k[1]->plane.n[0], -1, 1e-12);
    }
  }
}

// A 2 x 1 x 1 box less a box over one of its corners: 1 x 0.5 x 0.5 goes.
TEST(PolymeshDifference, OverlappingBoxes) {
  polymesh_p solid = box_mesh(Vec3(0, 0, 0), Vec3(2, 1, 1));
  solid->id = 4;
  const std::vector<polymesh_p> cutters = {box_mesh(Vec3(1, 0.5, -0.5), Vec3(3, 1.5, 0.5))};
  EXPECT_EQ(mesh_difference(solid, {}), solid);
  EXPECT_NEAR(mesh_difference_volume(solid, {}), 2, 1e-12);
  EXPECT_NEAR(mesh_difference_volume(solid, cutters), 1.75, 2e-3);
  polymesh_p rest = mesh_difference(solid, cutters);
  EXPECT_EQ(rest->id, 4);
  EXPECT_EQ(rest->faces.size(), 9u);
  expect_consistent(*rest);
  EXPECT_NEAR(rest->volume(), 1.75, 2e-3);
  EXPECT_NEAR(solid->volume(), 2, 1e-12);
  EXPECT_NEAR(mesh_difference_volume(solid, {box_mesh(Vec3(-1, -1, -1), Vec3(3, 2, 2))}), 0, 1e-9);
}

TEST(PolymeshSimplify, FlatRegionsOfACube) {
  TriMesh m = grid_cube(10, 1, 1e-7, 3);
  ASSERT_EQ(m.n_faces(), 1200u);
  simplify_flat_regions(m);
  EXPECT_EQ(m.n_faces(), 12u);
  EXPECT_EQ(m.n_vertices(), 8u);
  for (auto h : m.halfedges()) EXPECT_FALSE(m.is_boundary(h));
  EXPECT_NEAR(measure_volume(m), 1, 1e-5);
  TriMesh open = grid_cube(2, 1, 0, 1);
  open.request_face_status();
  open.delete_face(*open.faces().begin(), false);
  open.garbage_collection();
  const std::size_t faces = open.n_faces();
  EXPECT_THROW(simplify_flat_regions(open), std::runtime_error);
  EXPECT_EQ(open.n_faces(), faces);
}

}  // namespace
}  // namespace plyvex
