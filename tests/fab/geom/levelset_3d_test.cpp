// Level sets: distances, marching, interfaces and surface extraction.
//
// The origin of every level set is drawn from one process-wide generator, so
// the test that checks the origins must run in a process of its own (CTest
// runs every case as its own process).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <boost/random/mersenne_twister.hpp>

#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fab/geom/errors.h"
#include "fab/geom/levelset-3d.h"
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
