// Level sets: distances, marching, interfaces and surface extraction.
//
// The origin of every level set is drawn from one process-wide generator, so
// the test that checks the origins must run in a process of its own (CTest
// runs every case as its own process).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <boost/random/mersenne_twister.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fab/geom/errors.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/levelset-3d.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/prioritize.h"
#include "fab/geom/run-state.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"
#include "vorn/trimesh.h"

using plyvex::Coords;
using plyvex::levelset_t;
using vorn::Vec3;

namespace {

// A sphere of radius r about c: an icosahedron split `levels` times, its
// vertices pushed onto the sphere. Closed, faces pointing outward.
vorn::TriMesh icosphere(double r, int levels, const Vec3& c = Vec3()) {
  const double t = (1 + std::sqrt(5.0)) / 2;
  std::vector<Vec3> p = {Vec3(-1, t, 0), Vec3(1, t, 0), Vec3(-1, -t, 0), Vec3(1, -t, 0),
                         Vec3(0, -1, t), Vec3(0, 1, t), Vec3(0, -1, -t), Vec3(0, 1, -t),
                         Vec3(t, 0, -1), Vec3(t, 0, 1), Vec3(-t, 0, -1), Vec3(-t, 0, 1)};
  std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                       {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                       {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                       {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int l = 0; l < levels; l++) {
    std::map<std::pair<int, int>, int> mid;
    auto midpoint = [&](int a, int b) {
      auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      p.push_back((p[a] + p[b]) / 2.0);
      return mid[key] = int(p.size()) - 1;
    };
    std::vector<std::array<int, 3>> g;
    for (auto& tri : f) {
      int a = midpoint(tri[0], tri[1]), b = midpoint(tri[1], tri[2]), c2 = midpoint(tri[2], tri[0]);
      g.push_back({tri[0], a, c2});
      g.push_back({tri[1], b, a});
      g.push_back({tri[2], c2, b});
      g.push_back({a, b, c2});
    }
    f = g;
  }
  vorn::TriMesh mesh;
  std::vector<OpenMesh::VertexHandle> vh;
  for (auto& q : p) vh.push_back(mesh.add_vertex(c + q.normalized() * r));
  for (auto& tri : f) mesh.add_face(vh[tri[0]], vh[tri[1]], vh[tri[2]]);
  return mesh;
}

Vec3 position(const levelset_t& ls, const Coords& c) { return ls.origin + ls.grid_spacing * Vec3(c); }

int boundary_edges(const vorn::TriMesh& mesh) {
  int n = 0;
  for (auto e : mesh.edges())
    if (mesh.is_boundary(e)) n++;
  return n;
}

// Faces of each edge-connected component, counted by a flood over faces.
int components(const vorn::TriMesh& mesh) {
  std::vector<int> label(mesh.n_faces(), -1);
  int k = 0;
  for (auto f0 : mesh.faces()) {
    if (label[f0.idx()] >= 0) continue;
    std::vector<OpenMesh::FaceHandle> stack = {f0};
    while (!stack.empty()) {
      auto f = stack.back();
      stack.pop_back();
      if (label[f.idx()] >= 0) continue;
      label[f.idx()] = k;
      for (auto g : mesh.ff_range(f)) stack.push_back(g);
    }
    k++;
  }
  return k;
}

// A field of spacing h given cell by cell: every cell of the box lo..hi gets
// `fill`, then the listed cells their own values.
levelset_t block(double h, const Coords& lo, const Coords& hi, double fill,
                 const std::vector<std::pair<Coords, double>>& cells) {
  levelset_t ls(h);
  for (int x = lo.x; x <= hi.x; x++)
    for (int y = lo.y; y <= hi.y; y++)
      for (int z = lo.z; z <= hi.z; z++) ls.grid[Coords(x, y, z)] = fill;
  for (auto& [c, v] : cells) ls.grid[c] = v;
  ls.max_distance = 2 * h;
  return ls;
}

// Largest distance of the unit icosphere's surface from the true sphere (at
// the face centres): 1 - the smallest distance of a face plane from the centre.
double sag(const vorn::TriMesh& mesh) {
  double worst = 0;
  for (auto f : mesh.faces()) {
    auto t = mesh.triangle(f);
    Vec3 n = cross(t.x1 - t.x0, t.x2 - t.x0).normalized();
    worst = std::max(worst, 1 - std::abs(dot(n, t.x0)));
  }
  return worst;
}

}  // namespace

// Stored values are the exact distances to the mesh, so they follow the true
// distance to the sphere up to how far the mesh strays from it; signed sets
// are negative inside. The band holds every cell close enough to the surface.
TEST(Levelset, SphereDistancesFollowTheTrueDistance) {
  struct Case {
    const char* name;
    bool is_signed;
  } cases[] = {{"signed", true}, {"unsigned", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    vorn::TriMesh sphere = icosphere(1, 3);
    const double h = 0.1, eps = sag(sphere);
    ASSERT_LT(eps, 0.01);
    levelset_t ls(sphere, h, k.is_signed);
    EXPECT_DOUBLE_EQ(ls.max_distance, 1.7337828583764459 * h);
    ASSERT_GT(ls.grid.size(), 1000u);
    for (auto& [c, v] : ls.grid) {
      double r = position(ls, c).magnitude();
      double expected = k.is_signed ? r - 1 : std::abs(r - 1);
      ASSERT_NEAR(v, expected, eps + 1e-12) << "cell " << c;
      ASSERT_LT(std::abs(v), ls.max_distance);
      if (!k.is_signed) {
        ASSERT_GT(v, 0);
      }
    }
    // Completeness of the band: every cell well inside it has a value.
    int missing = 0;
    for (int x = -14; x <= 14; x++)
      for (int y = -14; y <= 14; y++)
        for (int z = -14; z <= 14; z++) {
          Coords c(x, y, z);
          if (std::abs(position(ls, c).magnitude() - 1) < ls.max_distance - eps - 1e-9 && !ls.grid.count(c)) missing++;
        }
    EXPECT_EQ(missing, 0);
  }
}

TEST(Levelset, BandMustBeWiderThanACubeDiagonal) {
  vorn::TriMesh sphere = icosphere(1, 1);
  EXPECT_THROW(levelset_t(sphere, 0.25, true, std::sqrt(3.0) * 0.25), vorn::assertion_error);
  levelset_t wide(sphere, 0.25, true, 0.5);
  EXPECT_EQ(wide.max_distance, 0.5);
}

// Each shell gets its band, from a seed of its own.
TEST(Levelset, TwoShellsGetABandEach) {
  vorn::TriMesh mesh = icosphere(1, 2);
  mesh.add_mesh(icosphere(0.5, 2, Vec3(4, 0, 0)));
  levelset_t ls(mesh, 0.1, true);
  int near_first = 0, near_second = 0;
  for (auto& [c, v] : ls.grid) {
    Vec3 x = position(ls, c);
    if (x.magnitude() < 2) near_first++;
    else if ((x - Vec3(4, 0, 0)).magnitude() < 1) near_second++;
    else ADD_FAILURE() << "cell " << c << " near neither shell";
  }
  EXPECT_GT(near_first, 1000);
  EXPECT_GT(near_second, 300);
}

TEST(Levelset, MeshWithoutFacesGivesAnEmptyGrid) {
  vorn::TriMesh empty;
  levelset_t ls(empty, 0.1, true);
  EXPECT_TRUE(ls.grid.empty());
  EXPECT_EQ(ls.grid_range().first, INFINITY);
  EXPECT_EQ(ls.grid_range().second, -INFINITY);
  EXPECT_EQ(ls.extract_surface(0)->n_faces(), 0u);
}

// The origin of the first level set in a process is the first draw of the
// shared generator (mt19937 seeded with 0) in the ball of radius sqrt(3) h /
// 1000 about (0, 0, 0); the second level set takes the next draw.
TEST(Levelset, OriginsFollowTheSharedGenerator) {
  const double h = 0.2, r = std::sqrt(3.0) * h / 1000;
  boost::random::mt19937 gen(0);
  auto draw = [&](Vec3 p) {
    Vec3 o;
    do {
      for (int i = 0; i < 3; i++) {
        do o[i] = double(gen()) / 4294967296.0 * 2 * r - r;
        while (!(o[i] < r));
      }
    } while (o.magnitude() > r);
    return p + o;
  };
  // The shared generator is drawn from in the order level sets are built
  // in the process, so the check runs in a process of its own (re-executed,
  // so the library is loaded afresh), whatever ran before it here.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  auto check = [&] {
    vorn::TriMesh sphere = icosphere(1, 1);
    levelset_t a(sphere, h, true);
    levelset_t b(sphere, h, true);
    const bool first = a.origin == draw(Vec3());
    const bool second = b.origin == draw(Vec3());
    if (!first) std::fprintf(stderr, "the first level set is not at the generator's first draw\n");
    if (!second) std::fprintf(stderr, "the second level set is not at the generator's second draw\n");
    if (a.origin == b.origin) std::fprintf(stderr, "two level sets share one origin\n");
    std::exit(first && second && a.origin != b.origin ? 0 : 1);
  };
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

TEST(Levelset, SteppedValueSolvesTheEikonalEquation) {
  const double h = 0.5, s = 1.25;
  struct Case {
    const char* name;
    std::vector<Coords> valued;  // neighbours of (0,0,0) holding s (or -s)
    double step;                 // expected distance from s
  } cases[] = {
      {"one axis", {Coords(1, 0, 0)}, h},
      {"one axis, both sides", {Coords(0, 0, 1), Coords(0, 0, -1)}, h},
      {"two axes", {Coords(-1, 0, 0), Coords(0, 1, 0)}, h / std::sqrt(2.0)},
      {"three axes", {Coords(1, 0, 0), Coords(0, -1, 0), Coords(0, 0, 1)}, h / std::sqrt(3.0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    levelset_t pos(h), neg(h);
    for (auto& c : k.valued) {
      pos.grid[c] = s;
      neg.grid[c] = -s;
    }
    EXPECT_NEAR(pos.stepped_value<1>(Coords(0, 0, 0)), s + k.step, 1e-12);
    EXPECT_NEAR(neg.stepped_value<-1>(Coords(0, 0, 0)), -s - k.step, 1e-12);
  }
  // The nearer neighbour of an axis decides: here the 1.0 beside the 3.0.
  levelset_t mixed(h);
  mixed.grid[Coords(1, 0, 0)] = 3.0;
  mixed.grid[Coords(-1, 0, 0)] = 1.0;
  mixed.grid[Coords(0, 1, 0)] = 4.0;
  EXPECT_DOUBLE_EQ(mixed.stepped_value<1>(Coords(0, 0, 0)), 1.0 + h);
}

TEST(Levelset, MarchRefusesSeedsOnTheWrongSide) {
  levelset_t ls(1.0);
  ls.grid[Coords(0, 0, 0)] = -1;
  ls.grid[Coords(5, 0, 0)] = 1;
  EXPECT_THROW(ls.march<1>({Coords(0, 0, 0)}, 5), vorn::assertion_error);
  EXPECT_THROW(ls.march<-1>({Coords(5, 0, 0)}, -5), vorn::assertion_error);
  EXPECT_THROW(ls.march<1>({Coords(9, 9, 9)}, 5), vorn::assertion_error);
}

// Marching from one seed: exact along the axes, never below the straight-line
// distance, and every cell short of the bound has all six neighbours. The
// first-order update overestimates most at the nearest diagonal cell (1, 1, 1):
// h from the seed's axis neighbours, h / sqrt(2) more to (1, 1, 0), h / sqrt(3)
// more to (1, 1, 1), against h sqrt(3) in a straight line.
TEST(Levelset, SeededMarchGivesDistancesFromTheSeed) {
  const double h = 0.5, bound = 3;
  levelset_t ls(h);
  ls.initialize_seed({Coords(0, 0, 0)}, bound);
  EXPECT_DOUBLE_EQ(ls.max_distance, 2.285457050376173 * h);
  for (int k = 1; k <= 6; k++) EXPECT_NEAR(ls.grid.at(Coords(0, -k, 0)), k * h, 1e-12);
  double worst = 0;
  for (auto& [c, v] : ls.grid) {
    double exact = h * Vec3(c).magnitude();
    ASSERT_GE(v, exact - 1e-9) << c;
    if (exact > 0) worst = std::max(worst, v / exact);
    if (v < bound)
      for (int a = 0; a < 3; a++)
        for (int d = -1; d <= 1; d += 2) {
          Coords n = c;
          n[a] += d;
          ASSERT_TRUE(ls.grid.count(n)) << c << " lacks " << n;
        }
  }
  const double diagonal = 1 + 1 / std::sqrt(2.0) + 1 / std::sqrt(3.0);
  EXPECT_NEAR(ls.grid.at(Coords(1, 1, 1)), h * diagonal, 1e-12);
  EXPECT_LE(worst, diagonal / std::sqrt(3.0) + 1e-12);
  EXPECT_GT(ls.grid.size(), 500u);
}

TEST(Levelset, MarchBelowTheFirstValuesStopsAtOnce) {
  levelset_t ls(1.0);
  ls.grid[Coords(0, 0, 0)] = 0.5;
  ls.march<1>({Coords(0, 0, 0)}, 0.1);
  EXPECT_EQ(ls.grid.size(), 7u);
  EXPECT_DOUBLE_EQ(ls.grid.at(Coords(0, 0, 1)), 1.5);
}

TEST(Levelset, InterfacesSplitTheCells) {
  vorn::TriMesh sphere = icosphere(1, 2);
  levelset_t uns(sphere, 0.2, false);
  plyvex::cell_set_t in, out;
  uns.find_interface(0, in, out);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(out.size(), uns.grid.size());

  levelset_t sig(sphere, 0.2, true);
  plyvex::cell_set_t rin, rout;
  sig.reinit_interface(0, rin, rout, false);
  ASSERT_FALSE(rin.empty());
  ASSERT_FALSE(rout.empty());
  for (auto& c : rin) {
    EXPECT_LE(sig.grid.at(c), 0);
    bool straddles = false;
    for (int a = 0; a < 3; a++)
      for (int d = -1; d <= 1; d += 2) {
        Coords n = c;
        n[a] += d;
        if (rout.count(n)) straddles = true;
      }
    EXPECT_TRUE(straddles) << c;
  }
  for (auto& c : rout) EXPECT_GT(sig.grid.at(c), 0);
}

// The zero level comes out as a closed surface close to the sphere, and a
// moved copy of the sphere gives the same volume.
TEST(Levelset, ExtractedSphereIsClosedAndClose) {
  const double h = 0.1;
  for (Vec3 shift : {Vec3(), Vec3(3.3, -1.7, 0.45)}) {
    SCOPED_TRACE(shift.x);
    vorn::TriMesh sphere = icosphere(1, 3, shift);
    levelset_t ls(sphere, h, true);
    auto mesh = ls.extract_surface(0);
    ASSERT_GT(mesh->n_faces(), 500u);
    EXPECT_EQ(boundary_edges(*mesh), 0);
    EXPECT_EQ(components(*mesh), 1);
    for (auto v : mesh->vertices()) ASSERT_NEAR((mesh->point(v) - shift).magnitude(), 1, 0.02);
    EXPECT_NEAR(mesh->volume(), sphere.volume(), 0.03 * sphere.volume());
  }
}

// Moving the zero level of a sphere's field by d gives a sphere of radius 1 - d.
TEST(Levelset, OffsetMovesTheSphere) {
  const double h = 0.1;
  struct Case {
    const char* name;
    double d;
    bool reinit;
  } cases[] = {{"outward", -0.3, false}, {"inward", 0.3, false}, {"outward from the crossing", -0.3, true},
               {"inward from the crossing", 0.3, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    vorn::TriMesh sphere = icosphere(1, 3);
    levelset_t ls(sphere, h, true);
    ls.offset(k.d, k.reinit);
    const double radius = 1 - k.d;
    for (auto& [c, v] : ls.grid) {
      double exact = position(ls, c).magnitude() - radius;
      if (std::abs(exact) < ls.max_distance) {
        ASSERT_NEAR(v, exact, h) << c;
      }
    }
    auto mesh = ls.extract_surface(0);
    ASSERT_GT(mesh->n_faces(), 100u);
    EXPECT_EQ(boundary_edges(*mesh), 0);
    for (auto v : mesh->vertices()) ASSERT_NEAR(mesh->point(v).magnitude(), radius, h / 2);
  }
}

TEST(Levelset, OffsetByZeroChangesNothing) {
  vorn::TriMesh sphere = icosphere(1, 2);
  levelset_t ls(sphere, 0.2, true);
  auto before = ls.grid;
  ls.offset(0, false);
  EXPECT_EQ(ls.grid, before);
}

// After the narrow band every cell is within the band or beside the crossing.
TEST(Levelset, NarrowbandKeepsTheCellsNearTheLevel) {
  vorn::TriMesh sphere = icosphere(1, 2);
  levelset_t ls(sphere, 0.2, true);
  ls.redistance(1.0, false);
  const size_t marched = ls.grid.size();
  ls.narrowband(0);
  ASSERT_LT(ls.grid.size(), marched);
  for (auto& [c, v] : ls.grid) {
    if (std::abs(v) <= ls.max_distance) continue;
    bool across = false;
    for (int i = -1; i <= 1; i++)
      for (int j = -1; j <= 1; j++)
        for (int k = -1; k <= 1; k++) {
          auto it = ls.grid.find(c + Coords(i, j, k));
          if (it != ls.grid.end() && (it->second > 0) != (v > 0)) across = true;
        }
    EXPECT_TRUE(across) << c;
  }
}

// A field scaled by 2 is turned back into distances by rescaling the cells
// next to the crossing and marching from them.
TEST(Levelset, RedistanceWithRescaleRestoresDistances) {
  const double h = 0.1;
  vorn::TriMesh sphere = icosphere(1, 3);
  levelset_t ls(sphere, h, true);
  for (auto& [c, v] : ls.grid) v *= 2;
  ls.redistance(0.4, true);
  for (auto& [c, v] : ls.grid) {
    double exact = position(ls, c).magnitude() - 1;
    if (std::abs(exact) < 0.4) {
      ASSERT_NEAR(v, exact, h) << c;
    }
  }
}

TEST(Levelset, SmoothingWithWeightZeroKeepsValues) {
  vorn::TriMesh sphere = icosphere(1, 1);
  levelset_t ls(sphere, 0.25, true);
  auto before = ls.grid;
  ls.smooth(0, 3);
  EXPECT_EQ(ls.grid, before);
}

TEST(Levelset, GradientZeroesAreNearTheCentre) {
  vorn::TriMesh sphere = icosphere(1, 2);
  levelset_t ls(sphere, 0.1, true);
  ls.redistance(2.0, false);
  plyvex::cell_set_t none, flat;
  ls.gradient_zeroes(0, none);
  EXPECT_TRUE(none.empty());
  ls.gradient_zeroes(0.5, flat);
  ASSERT_FALSE(flat.empty());
  for (auto& c : flat) EXPECT_LT(position(ls, c).magnitude(), 0.3) << c;
}

// One cell above the level among cells below: eight cubes, each cutting off
// one corner, close into an octahedron of radius h/2 (the values +1 and -1
// put every vertex halfway). Its faces point toward the higher value, into
// the octahedron, so the volume is negative; the mirrored field turns it.
TEST(Levelset, SingleCellGivesAClosedOctahedron) {
  const double h = 0.5, octahedron = std::pow(h / 2, 3) * 4 / 3;
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    levelset_t ls = block(h, Coords(-1, -1, -1), Coords(1, 1, 1), -sign, {{Coords(0, 0, 0), sign}});
    auto mesh = ls.extract_surface(0);
    EXPECT_EQ(mesh->n_faces(), 24u);
    EXPECT_EQ(mesh->n_vertices(), 14u);
    EXPECT_EQ(boundary_edges(*mesh), 0);
    EXPECT_NEAR(mesh->volume(), -sign * octahedron, 1e-12);
  }
}

// Two cells above the level on a diagonal of a shared cube face: each is cut
// off by its own loop on that face, so they stay two separate octahedra.
TEST(Levelset, AmbiguousFaceKeepsCornersApart) {
  const double h = 1, octahedron = std::pow(h / 2, 3) * 4 / 3;
  levelset_t ls = block(h, Coords(-1, -1, -1), Coords(2, 2, 1), -1,
                        {{Coords(0, 0, 0), 1.0}, {Coords(1, 1, 0), 1.0}});
  auto mesh = ls.extract_surface(0);
  EXPECT_EQ(components(*mesh), 2);
  EXPECT_EQ(mesh->n_faces(), 48u);
  EXPECT_EQ(mesh->n_vertices(), 28u);
  EXPECT_EQ(boundary_edges(*mesh), 0);
  EXPECT_NEAR(mesh->volume(), -2 * octahedron, 1e-12);
}

// A crossed cube at the edge of the stored cells gives an open patch: that is
// reported, never handed out as a surface.
TEST(Levelset, OpenExtractionIsAnError) {
  levelset_t ls = block(1, Coords(0, 0, 0), Coords(1, 1, 1), -1, {{Coords(0, 0, 0), 1.0}});
  EXPECT_THROW(ls.extract_surface(0), plyvex::degeneracy_error);
}

TEST(Levelset, JoinSegments) {
  using seg = std::vector<int>;
  struct Case {
    const char* name;
    std::vector<seg> segments;
    bool reverse;
    std::vector<seg> chains;
  } cases[] = {
      {"in turn", {{1, 2}, {3, 4}, {2, 3}}, false, {{1, 2, 3, 4}}},
      {"closed loop", {{1, 2}, {2, 3}, {3, 1}}, false, {{1, 2, 3, 1}}},
      {"closed from both ends", {{1, 2}, {3, 1}, {2, 3}}, false, {{3, 1, 2, 3}}},
      {"put in front", {{2, 3}, {1, 2}}, false, {{1, 2, 3}}},
      {"no reversal", {{1, 2}, {3, 2}}, false, {{1, 2}, {3, 2}}},
      {"reversed at the end", {{1, 2}, {3, 2}}, true, {{1, 2, 3}}},
      {"reversed in front", {{1, 2}, {1, 0}}, true, {{0, 1, 2}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(plyvex::join_segments(k.segments, k.reverse, plyvex::equal()), k.chains);
  }
}

// Progress lines name the writing statement's source location, then the text.
TEST(Levelset, ProgressLinesOfAnEmptyMesh) {
  vorn::TriMesh empty;
  testing::internal::CaptureStdout();
  levelset_t ls(empty, 0.1, false);
  ls.extract_surface(0);
  std::istringstream out(testing::internal::GetCapturedStdout());
  const std::string prefix = "fab/geom/levelset-3d.cpp:";
  std::vector<std::string> expected = {
      "initializing (unsigned) level set with mesh with 0 faces, max_distance = 0.173378",
      "found 0 connected components",
      "initialized level set, range (inf, -inf), cell diagonal: 0.173378",
      "extracting 0-isosurface",
      "extracted mesh with 0 faces.",
  };
  std::string line;
  for (const std::string& text : expected) {
    ASSERT_TRUE(std::getline(out, line)) << text;
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    size_t digits = line.find_first_not_of("0123456789", prefix.size());
    ASSERT_NE(digits, prefix.size()) << line;
    EXPECT_EQ(line.substr(digits), " " + text);
  }
  EXPECT_FALSE(std::getline(out, line)) << line;
}

TEST(Levelset, DebugColouringMarksEveryTwentiethVertex) {
  vorn::TriMesh sphere = icosphere(1, 1);
  levelset_t ls(0.5);
  EXPECT_THROW(ls.color_mesh(sphere), std::invalid_argument);
  sphere.request_vertex_colors();
  ls.color_mesh(sphere);
  using colour = vorn::OVec<unsigned char, 4>;
  for (auto v : sphere.vertices())
    EXPECT_EQ(sphere.color(v), v.idx() % 20 == 0 ? colour(255, 0, 0, 255) : colour(0, 255, 0, 255)) << v.idx();
}

// --- the block field against the cell-by-cell hash-map implementation -------
//
// The operations below work on a blocked copy of the grid, in parallel where
// that cannot change the result. The hash-map versions they replaced are kept
// here as the reference: on seeded random meshes and offsets both must give
// the same cells with the same values and the same surface (the same
// triangles; only the numbering of vertices and faces may differ), and the
// blocked versions must give the very same mesh on one thread and on several.
//
// "The same values" is up to a few units in the last place: fast marching
// takes cells of equal priority in the order the seeds come in (hash order
// in the reference, block order now), and the rounding of an upwind value
// can depend on which neighbour was final first. The reference itself moves
// by that much when its grid is filled in another order.

namespace reference {

using plyvex::cell_set_t;
using plyvex::same_sign;

const Coords axis_step[3] = {Coords(1, 0, 0), Coords(0, 1, 0), Coords(0, 0, 1)};
const Coords cell_parts[8] = {Coords(0, 0, 0), Coords(1, 0, 0), Coords(0, 1, 0), Coords(1, 1, 0),
                              Coords(0, 0, 1), Coords(1, 0, 1), Coords(0, 1, 1), Coords(1, 1, 1)};
const int edge_points[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
const int edge_axis[12] = {0, 1, 2, 1, 2, 0, 2, 2, 0, 1, 1, 0};
const int face_points[6][4] = {{2, 0, 4, 6}, {3, 7, 5, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {1, 0, 2, 3}, {6, 4, 5, 7}};
const int face_edges[6][4] = {{1, 2, 9, 6}, {7, 10, 4, 3}, {0, 4, 8, 2}, {5, 6, 11, 7}, {0, 1, 5, 3}, {9, 8, 10, 11}};
const int ms_edgecount[16] = {0, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 0};
const int ms_table[16][4] = {
    {-1, -1, -1, -1}, {0, 3, -1, -1}, {1, 0, -1, -1}, {1, 3, -1, -1}, {2, 1, -1, -1}, {2, 1, 0, 3},
    {2, 0, -1, -1},   {2, 3, -1, -1}, {3, 2, -1, -1}, {0, 2, -1, -1}, {1, 0, 3, 2},  {1, 2, -1, -1},
    {3, 1, -1, -1},   {0, 1, -1, -1}, {3, 0, -1, -1}, {-1, -1, -1, -1}};

// Steps 6 to 8 of the initialisation at the level set's present origin: the
// flood fill one cell at a time from a stack.
void fill(levelset_t& ls, vorn::TriMesh& mesh, bool is_signed) {
  const double h = ls.grid_spacing;
  std::vector<plyvex::triangle_t<3>> tris;
  for (auto f : mesh.faces()) {
    auto v = mesh.vertex_handles(f);
    tris.emplace_back(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2]));
  }
  plyvex::abb_tree_t<3, 2> tree(tris);
  std::vector<Coords> stack;
  for (const plyvex::face_list_t& faces : plyvex::get_connected_components(mesh)) {
    Vec3 p = mesh.point(mesh.vertex_handles(faces.front())[0]);
    Coords c;
    for (int i = 0; i < 3; i++) {
      double t = (p[i] - ls.origin[i]) * ls.inv_grid_spacing + 0.5;
      int k = int(t);
      if (t < 0) k -= 1;
      c[i] = k;
    }
    stack.push_back(c);
  }
  static const Coords neighbours[6] = {Coords(0, 0, 1), Coords(0, 0, -1), Coords(0, 1, 0),
                                       Coords(0, -1, 0), Coords(1, 0, 0),  Coords(-1, 0, 0)};
  while (!stack.empty()) {
    Coords c = stack.back();
    stack.pop_back();
    if (ls.grid.count(c)) continue;
    Vec3 x = ls.origin + h * Vec3(c);
    const auto* leaf = tree.closest(x, ls.max_distance);
    if (!leaf) continue;
    double d = (x - plyvex::project_into_triangle(x, tree.simplex(*leaf))).magnitude();
    if (d == 0) d = 2.2250738585072014e-308;
    if (is_signed && tree.inside(x)) d = -d;
    ls.grid[c] = d;
    for (const Coords& e : neighbours)
      if (!ls.grid.count(c + e)) stack.push_back(c + e);
  }
}

template <int sign>
void march(levelset_t& ls, const cell_set_t& seeds, double bound) {
  auto within = [bound](double v) { return sign == 1 ? v < bound : v > bound; };
  auto better = [](double v, double w) { return sign == 1 ? v < w : v > w; };
  using entry_t = plyvex::Prioritize<Coords, double>;
  auto& grid = ls.grid;
  std::vector<Coords> removed;
  for (const auto& [c, v] : grid)
    if (same_sign<sign>(v) && !seeds.count(c)) removed.push_back(c);
  for (const Coords& c : removed) grid.erase(c);
  std::vector<entry_t> front;
  for (const Coords& s : seeds) {
    for (int a = 0; a < 3; a++) {
      for (int dir = -1; dir <= 1; dir += 2) {
        Coords n = s + dir * axis_step[a];
        if (grid.count(n)) continue;
        double v = ls.stepped_value<sign>(n);
        grid[n] = v;
        if (within(v)) front.push_back({n, -sign * v});
      }
    }
  }
  std::make_heap(front.begin(), front.end());
  while (!front.empty()) {
    std::pop_heap(front.begin(), front.end());
    Coords c = front.back().value;
    front.pop_back();
    const double cur = grid.at(c);
    for (int a = 0; a < 3; a++) {
      for (int dir = -1; dir <= 1; dir += 2) {
        Coords n = c + dir * axis_step[a];
        auto it = grid.find(n);
        double v;
        if (it != grid.end()) {
          double w = it->second;
          if (!better(cur, w) || seeds.count(n)) continue;
          v = ls.stepped_value<sign>(n);
          if (!better(v, w)) continue;
          it->second = v;
        } else {
          v = ls.stepped_value<sign>(n);
          grid[n] = v;
        }
        if (within(v)) {
          front.push_back({n, -sign * v});
          std::push_heap(front.begin(), front.end());
        }
      }
    }
  }
}

void narrowband(levelset_t& ls, double iso) {
  std::vector<Coords> removed;
  for (const auto& [c, v] : ls.grid) {
    if (!(std::abs(v - iso) > ls.max_distance)) continue;
    bool across = false;
    for (int i = -1; i <= 1 && !across; i++)
      for (int j = -1; j <= 1 && !across; j++)
        for (int k = -1; k <= 1 && !across; k++) {
          auto it = ls.grid.find(c + Coords(i, j, k));
          if (it != ls.grid.end() && (it->second - iso > 0) != (v - iso > 0)) across = true;
        }
    if (!across) removed.push_back(c);
  }
  for (const Coords& c : removed) ls.grid.erase(c);
}

void offset(levelset_t& ls, double d, bool reinit) {
  if (d == 0) return;
  cell_set_t inside, outside;
  if (reinit) ls.reinit_interface(0, inside, outside, false);
  else ls.find_interface(0, inside, outside);
  if (d < 0) march<1>(ls, outside, ls.max_distance - d);
  else march<-1>(ls, inside, -d - ls.max_distance);
  narrowband(ls, -d);
  ls.add_constant(d);
}

using edge_set_t = std::unordered_set<plyvex::edge_t, vorn::Hasher>;

void contour_cell(const levelset_t& ls, const Coords& c, double iso, vorn::TriMesh& mesh, edge_set_t& edges) {
  double d[8];
  int above = 0;
  for (int k = 0; k < 8; k++) {
    auto it = ls.grid.find(c + cell_parts[k]);
    d[k] = it == ls.grid.end() ? std::numeric_limits<double>::infinity() : it->second - iso;
    if (!std::isfinite(d[k])) return;
    if (d[k] > 0) above++;
  }
  if (above == 0 || above == 8) return;
  OpenMesh::VertexHandle ev[12];
  for (int j = 0; j < 12; j++) {
    int a = edge_points[j][0], b = edge_points[j][1];
    if ((d[a] > 0) == (d[b] > 0)) continue;
    plyvex::edge_t key{c + cell_parts[a], edge_axis[j], OpenMesh::VertexHandle()};
    auto it = edges.find(key);
    if (it != edges.end()) {
      ev[j] = it->vertex;
      continue;
    }
    double t = -d[a] / (d[b] - d[a]);
    Vec3 xa = ls.origin + ls.grid_spacing * Vec3(c + cell_parts[a]);
    Vec3 xb = ls.origin + ls.grid_spacing * Vec3(c + cell_parts[b]);
    ev[j] = mesh.add_vertex((1 - t) * xa + t * xb);
    key.vertex = ev[j];
    edges.insert(key);
  }
  std::vector<std::vector<OpenMesh::VertexHandle>> segments;
  for (int f = 0; f < 6; f++) {
    int code = 0;
    for (int k = 0; k < 4; k++)
      if (d[face_points[f][k]] > 0) code |= 1 << k;
    for (int s = 0; s < ms_edgecount[code]; s++) {
      int from = face_edges[f][ms_table[code][2 * s]], to = face_edges[f][ms_table[code][2 * s + 1]];
      segments.push_back({ev[from], ev[to]});
    }
  }
  for (auto& chain : plyvex::join_segments(segments, false, plyvex::equal())) {
    chain.pop_back();
    Vec3 centre;
    for (auto v : chain) centre += mesh.point(v);
    centre /= double(chain.size());
    plyvex::make_triangle_fan(mesh, chain, mesh.add_vertex(centre), true);
  }
}

vorn::TriMesh extract_surface(const levelset_t& ls, double iso) {
  vorn::TriMesh mesh;
  edge_set_t edges;
  for (const auto& [c, v] : ls.grid) contour_cell(ls, c, iso, mesh, edges);
  return mesh;
}

}  // namespace reference

namespace {

// A unit icosphere about c with every vertex moved radially by a seeded
// draw of up to `noise`.
vorn::TriMesh noisy_icosphere(int levels, double noise, unsigned seed, const Vec3& c = Vec3()) {
  vorn::TriMesh mesh = icosphere(1, levels, c);
  boost::random::mt19937 gen(seed);
  for (auto v : mesh.vertices()) {
    const double u = double(gen()) / 4294967296.0;
    mesh.point(v) = c + (mesh.point(v) - c) * (1 + noise * (2 * u - 1));
  }
  return mesh;
}

// The faces as point triples, each turned to start at its smallest point,
// in sorted order: equal lists mean the same triangles, however numbered.
using triangle_list = std::vector<std::array<std::array<double, 3>, 3>>;
triangle_list triangles_of(const vorn::TriMesh& mesh) {
  triangle_list out;
  for (auto f : mesh.faces()) {
    std::array<std::array<double, 3>, 3> t;
    int k = 0;
    for (auto v : mesh.fv_range(f)) {
      const Vec3& p = mesh.point(v);
      t[size_t(k++)] = {p.x, p.y, p.z};
    }
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    out.push_back(t);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Cells whose values differ by more than `tolerance` or that are present on
// one side only, up to a few.
std::string grid_difference(const levelset_t& a, const levelset_t& b, double tolerance = 0) {
  std::ostringstream out;
  out.precision(17);
  int shown = 0;
  for (const auto& [c, v] : a.grid) {
    auto it = b.grid.find(c);
    if (it != b.grid.end() &&
        (std::abs(it->second - v) <= tolerance || it->second == v || (std::isnan(v) && std::isnan(it->second))))
      continue;
    if (shown++ < 5) out << c << ": " << v << " against " << (it == b.grid.end() ? std::string("nothing") : (std::ostringstream() << std::setprecision(17) << it->second).str()) << "; ";
  }
  for (const auto& [c, v] : b.grid)
    if (!a.grid.count(c) && shown++ < 5) out << c << ": nothing against " << v << "; ";
  return out.str();
}

// Rounding differences of marched values (see above), well below any
// distance the tests measure.
constexpr double rounding = 1e-12;

// Whether two sorted triangle lists are the same up to `rounding`.
bool same_triangles(const triangle_list& a, const triangle_list& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    for (size_t j = 0; j < 3; j++)
      for (size_t k = 0; k < 3; k++)
        if (!(std::abs(a[i][j][k] - b[i][j][k]) <= rounding)) return false;
  return true;
}

// Runs f with the run's thread setting at n.
template <class F>
auto on_threads(int n, F f) {
  plyvex::run_state& state = plyvex::current_run_state();
  const int saved = state.threads;
  state.threads = n;
  auto result = f();
  state.threads = saved;
  return result;
}

struct pipeline_case {
  const char* name;
  int levels;         // icosphere subdivisions
  double noise;       // radial noise
  unsigned seed;      // of the noise
  double h;           // grid spacing
  double distance;    // offset distance
  bool reinit;        // offset's interface search
  bool two_spheres;   // a second, overlapping sphere as another component
  bool is_signed = true;  // a signed field (an unsigned one grows around the surface)
};

const pipeline_case pipeline_cases[] = {
    {"grow", 3, 0.02, 1, 0.06, -0.15, false, false},
    {"shrink", 3, 0.05, 2, 0.05, 0.2, false, false},
    {"grow with reinit", 2, 0.08, 3, 0.07, -0.1, true, false},
    {"shrink with reinit", 3, 0.03, 4, 0.06, 0.12, true, false},
    {"two components grown", 2, 0.04, 5, 0.08, -0.2, false, true},
    {"coarse grid", 4, 0.01, 6, 0.15, -0.3, false, false},
    {"unsigned grown", 2, 0.05, 8, 0.07, -0.1, false, false, false},
    {"unsigned two components", 2, 0.04, 9, 0.08, -0.15, false, true, false},
};

vorn::TriMesh case_mesh(const pipeline_case& k) {
  vorn::TriMesh mesh = noisy_icosphere(k.levels, k.noise, k.seed);
  if (k.two_spheres) {
    vorn::TriMesh other = noisy_icosphere(k.levels, k.noise, k.seed + 100, Vec3(1.3, 0.4, -0.2));
    std::vector<OpenMesh::VertexHandle> vh;
    for (auto v : other.vertices()) vh.push_back(mesh.add_vertex(other.point(v)));
    for (auto f : other.faces()) {
      auto c = other.vertex_handles(f);
      mesh.add_face(vh[size_t(c[0].idx())], vh[size_t(c[1].idx())], vh[size_t(c[2].idx())]);
    }
  }
  return mesh;
}

}  // namespace

// Initialisation, offset and extraction against the reference, step by step
// on the same grid, with the reference cells fed in a different order.
TEST(LevelsetReference, PipelineMatchesTheCellByCellImplementation) {
  int surfaces = 0;
  for (const pipeline_case& k : pipeline_cases) {
    SCOPED_TRACE(k.name);
    vorn::TriMesh mesh = case_mesh(k);
    testing::internal::CaptureStdout();
    levelset_t ours(mesh, k.h, k.is_signed);
    levelset_t theirs(k.h);
    theirs.origin = ours.origin;
    theirs.max_distance = ours.max_distance;
    reference::fill(theirs, mesh, k.is_signed);
    const std::string initialised = grid_difference(ours, theirs);
    ours.offset(k.distance, k.reinit);
    reference::offset(theirs, k.distance, k.reinit);
    const std::string offset = grid_difference(ours, theirs, rounding);
    auto extracted = ours.extract_surface(0);
    vorn::TriMesh expected = reference::extract_surface(theirs, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(initialised, "");
    EXPECT_EQ(offset, "");
    EXPECT_EQ(extracted->n_vertices(), expected.n_vertices());
    EXPECT_TRUE(same_triangles(triangles_of(*extracted), triangles_of(expected)));
    EXPECT_EQ(boundary_edges(*extracted), 0);
    surfaces += extracted->n_faces() > 0;
  }
  EXPECT_EQ(surfaces, int(std::size(pipeline_cases)));
}

// The same level set, built and offset on one thread and on several, gives
// the same cells and the same mesh, vertex for vertex and face for face;
// the fine grid has enough cells to be copied between the grid and the
// blocks on several threads.
TEST(LevelsetReference, ThreadsDoNotChangeTheResult) {
  std::vector<pipeline_case> cases(std::begin(pipeline_cases), std::end(pipeline_cases));
  cases.push_back({"fine grid", 3, 0.02, 10, 0.025, -0.06, false, false});
  for (const pipeline_case& k : cases) {
    SCOPED_TRACE(k.name);
    vorn::TriMesh mesh = case_mesh(k);
    testing::internal::CaptureStdout();
    std::vector<levelset_t> sets;
    std::vector<vorn::Ref<vorn::TriMesh>> meshes;
    for (int threads : {1, 3, 8}) {
      plyvex::run_state run;  // the same origin for every run
      plyvex::scoped_run_state in_force(run);
      levelset_t ls = on_threads(threads, [&] { return levelset_t(mesh, k.h, k.is_signed); });
      on_threads(threads, [&] { ls.offset(k.distance, k.reinit); return 0; });
      meshes.push_back(on_threads(threads, [&] { return ls.extract_surface(0); }));
      sets.push_back(std::move(ls));
    }
    testing::internal::GetCapturedStdout();
    for (size_t i = 1; i < sets.size(); i++) {
      EXPECT_EQ(sets[i].origin, sets[0].origin);
      EXPECT_EQ(grid_difference(sets[i], sets[0]), "");
      ASSERT_EQ(meshes[i]->n_vertices(), meshes[0]->n_vertices());
      ASSERT_EQ(meshes[i]->n_faces(), meshes[0]->n_faces());
      for (auto v : meshes[0]->vertices()) ASSERT_EQ(meshes[i]->point(v), meshes[0]->point(v)) << v.idx();
      for (auto f : meshes[0]->faces()) {
        auto a = meshes[0]->vertex_handles(f), b = meshes[i]->vertex_handles(f);
        ASSERT_TRUE(a == b) << f.idx();
      }
    }
    EXPECT_GT(meshes[0]->n_faces(), 0u);
  }
}

// The public march and narrow band (which copy the grid into blocks and
// back) against the reference, with seeds of both signs and a seed set that
// covers only part of a side.
TEST(LevelsetReference, MarchAndNarrowbandMatchTheReference) {
  vorn::TriMesh mesh = noisy_icosphere(3, 0.03, 7);
  testing::internal::CaptureStdout();
  levelset_t base(mesh, 0.06, true);
  for (int sign : {1, -1}) {
    SCOPED_TRACE(sign);
    levelset_t ours = base, theirs = base;
    plyvex::cell_set_t inside, outside;
    base.reinit_interface(0, inside, outside, false);
    // Every other seed only: the rest of that side is forgotten and rebuilt.
    plyvex::cell_set_t seeds;
    for (const Coords& c : sign == 1 ? outside : inside)
      if ((c.x + c.y + c.z) % 2 == 0) seeds.insert(c);
    const double bound = sign * 0.3;
    if (sign == 1) {
      ours.march<1>(seeds, bound);
      reference::march<1>(theirs, seeds, bound);
    } else {
      ours.march<-1>(seeds, bound);
      reference::march<-1>(theirs, seeds, bound);
    }
    EXPECT_EQ(grid_difference(ours, theirs, rounding), "");
    EXPECT_GT(ours.grid.size(), base.grid.size());
    const size_t marched = ours.grid.size();
    ours.narrowband(-sign * 0.1);
    reference::narrowband(theirs, -sign * 0.1);
    EXPECT_EQ(grid_difference(ours, theirs, rounding), "");
    EXPECT_LT(ours.grid.size(), marched);
  }
  testing::internal::GetCapturedStdout();
}

// The reference against itself with its grid filled in a shuffled order into
// a table of another size: the marched values stay within the rounding the
// comparisons above allow (they can differ in the last places, which is why
// the comparisons allow it).
TEST(LevelsetReference, FillOrderMovesValuesOnlyByRounding) {
  for (const pipeline_case& k : pipeline_cases) {
    SCOPED_TRACE(k.name);
    vorn::TriMesh mesh = case_mesh(k);
    testing::internal::CaptureStdout();
    levelset_t a(mesh, k.h, k.is_signed);
    levelset_t b = a;
    std::vector<std::pair<Coords, double>> cells(a.grid.begin(), a.grid.end());
    b.grid = levelset_t::grid_t(3 * cells.size());
    boost::random::mt19937 gen(11);
    for (size_t i = cells.size(); i > 1; i--) std::swap(cells[i - 1], cells[gen() % i]);
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) b.grid.emplace(it->first, it->second);
    reference::offset(a, k.distance, k.reinit);
    reference::offset(b, k.distance, k.reinit);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(grid_difference(a, b, rounding), "");
  }
}

// A signed level set refreshes the normals of its mesh (on a thread of its
// own when the run has several): normals the caller requested come back
// freshly computed, on one thread and on several; normals it did not
// request are released again.
TEST(LevelsetReference, SignedSetsRefreshTheMeshNormalsOnAnyThreads) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    vorn::TriMesh mesh = noisy_icosphere(3, 0.05, 9);
    vorn::TriMesh expected = mesh;
    expected.request_face_normals();
    expected.request_vertex_normals();
    expected.update_normals();
    mesh.request_face_normals();
    mesh.request_vertex_normals();
    for (auto f : mesh.faces()) mesh.set_normal(f, Vec3(0, 0, 0));
    for (auto v : mesh.vertices()) mesh.set_normal(v, Vec3(0, 0, 0));
    vorn::TriMesh plain = mesh;
    plain.release_vertex_normals();
    plain.release_face_normals();
    testing::internal::CaptureStdout();
    on_threads(threads, [&] {
      levelset_t ls(mesh, 0.1, true);
      levelset_t other(plain, 0.1, true);
      return ls.grid.size() + other.grid.size();
    });
    testing::internal::GetCapturedStdout();
    for (auto f : mesh.faces()) ASSERT_EQ(mesh.normal(f), expected.normal(f)) << f.idx();
    for (auto v : mesh.vertices()) ASSERT_EQ(mesh.normal(v), expected.normal(v)) << v.idx();
    EXPECT_FALSE(plain.has_face_normals());
    EXPECT_FALSE(plain.has_vertex_normals());
  }
}
