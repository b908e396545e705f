#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "fab/geom/run-state.h"
#include "kernel_compare.h"
#include "support/meshes.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;

using plyvex_test::cube;

bool closed_manifold(const TriMesh& m) {
  if (m.n_faces() == 0 || m.has_boundary()) return false;
  for (auto v : m.vertices())
    if (!m.is_manifold(v)) return false;
  return true;
}

TEST(CsgUnion, UnitesSolidsIntoOneClosedSurfaceOfTheUnionVolume) {
  struct named_case {
    std::string name;
    TriMesh a, b;
    double volume;
    std::size_t components;
  };
  const std::vector<named_case> cases = {
      // [-1, 1]^3 and a cube of side 2 centred at (1, 0.7, 0.4): overlap 1 x 1.3 x 1.6.
      {"overlapping cubes", cube(Vec3(0, 0, 0), Vec3(2, 2, 2)), cube(Vec3(1, 0.7, 0.4), Vec3(2, 2, 2)),
       16 - 1.0 * 1.3 * 1.6, 1},
      // A bar through a slab: the bar sticks out on both sides.
      {"bar through a slab", cube(Vec3(0, 0, 0), Vec3(4, 4, 1)), cube(Vec3(0.1, 0.2, 0), Vec3(1, 1.5, 3)),
       16 + 1.5 * 2, 1},
      // Nested: the union is the outer solid alone, without the inner shell.
      {"inner solid inside outer", cube(Vec3(0, 0, 0), Vec3(4, 4, 4)), cube(Vec3(0.3, -0.2, 0.1), Vec3(1, 1, 1)), 64,
       1},
      {"outer given second", cube(Vec3(0.3, -0.2, 0.1), Vec3(1, 1, 1)), cube(Vec3(0, 0, 0), Vec3(4, 4, 4)), 64, 1},
      {"apart", cube(Vec3(0, 0, 0), Vec3(1, 1, 1)), cube(Vec3(3, 0, 0), Vec3(1, 1, 1)), 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double a_volume = c.a.volume();
    auto u = csg_union(c.a, c.b, 0);
    EXPECT_TRUE(closed_manifold(*u));
    EXPECT_NEAR(u->volume(), c.volume, 1e-6);
    EXPECT_EQ(get_connected_components(*u).size(), c.components);
    EXPECT_FALSE(has_self_intersections(*u));
    EXPECT_EQ(c.a.n_faces(), 12u);
    EXPECT_EQ(c.a.volume(), a_volume);
  }
}

// A sphere from an octahedron split `levels` times (8 * 4^levels triangles).
TriMesh sphere(int levels, const Vec3& centre, double radius) {
  TriMesh m;
  plyvex_test::add_sphere(m, levels, centre, radius);
  return m;
}

TEST(CsgUnion, UnionAndIntersectionOfCrossingSpheresAddUpToBothVolumes) {
  // Depth 0 keeps the union, depth 1 the common part; whatever the
  // tessellation, V(union) + V(common) = V(a) + V(b), in either order.
  const TriMesh a = sphere(3, Vec3(0, 0, 0), 1.0);
  const TriMesh b = sphere(3, Vec3(0.83, 0.127, 0.061), 0.9);
  const double both = a.volume() + b.volume();
  auto u = csg_union(a, b, 0);
  auto common = csg_union(a, b, 1);
  auto u_swapped = csg_union(b, a, 0);
  for (const auto* m : {&*u, &*common, &*u_swapped}) EXPECT_TRUE(closed_manifold(*m));
  EXPECT_NEAR(u->volume() + common->volume(), both, 1e-6);
  EXPECT_NEAR(u_swapped->volume(), u->volume(), 1e-6);
  EXPECT_GT(common->volume(), 0.3);
  EXPECT_LT(u->volume(), both - 0.3);
}

TEST(CsgUnion, OpenMeshIsRefused) {
  TriMesh a = cube(Vec3(0, 0, 0), Vec3(2, 2, 2));
  a.request_face_status();
  a.request_edge_status();
  a.request_vertex_status();
  a.delete_face(OpenMesh::FaceHandle(5), false);
  a.garbage_collection();
  EXPECT_THROW(csg_union(a, cube(Vec3(1, 0.7, 0.4), Vec3(2, 2, 2)), 0), nonclosed_error);
}

// What joining did before it had a quick road: b's faces added one by one,
// b's vertices made as the faces first use them.
TriMesh joined_face_by_face(const TriMesh& a, const TriMesh& b) {
  TriMesh m(a);
  std::vector<OpenMesh::VertexHandle> mapped(b.n_vertices());
  for (auto f : b.faces()) {
    std::vector<OpenMesh::VertexHandle> corners;
    for (auto h : b.fh_range(f)) {
      const auto v = b.to_vertex_handle(h);
      if (!mapped[v.idx()].is_valid()) mapped[v.idx()] = m.add_vertex(b.point(v));
      corners.push_back(mapped[v.idx()]);
    }
    m.add_face(corners);
  }
  return m;
}

// Random triangles over a few random points, as OpenMesh accepts them in
// turn: fans that meet at a vertex, edges that close gaps between fans. With
// `edit`, random edges are then flipped, random faces taken out and put back
// at once (the face gets a new, last number) and others taken out for good,
// the garbage collection moving late faces into the gaps: the order of the
// faces is then not always one OpenMesh accepts throughout.
TriMesh random_fans(unsigned seed, bool edit) {
  using VH = OpenMesh::VertexHandle;
  rng_t gen(seed);
  TriMesh m;
  const int n = random_int(gen, 4, 14);
  for (int i = 0; i < n; i++) m.add_vertex(Vec3(random_unit(gen), random_unit(gen), random_unit(gen)));
  for (int t = random_int(gen, 1, 4 * n); t > 0; t--) {
    std::array<int, 3> f;
    for (int& c : f) c = random_int(gen, 0, n - 1);
    if (f[0] != f[1] && f[1] != f[2] && f[2] != f[0]) m.add_face(VH(f[0]), VH(f[1]), VH(f[2]));
  }
  if (!edit || m.n_faces() == 0) return m;
  m.request_face_status();
  m.request_edge_status();
  m.request_vertex_status();
  for (int t = random_int(gen, 1, 2 * n); t > 0; t--) {
    const OpenMesh::EdgeHandle e(random_int<int>(gen, 0, int(m.n_edges()) - 1));
    if (!m.status(e).deleted() && m.is_flip_ok(e)) m.flip(e);
    const OpenMesh::FaceHandle f(random_int<int>(gen, 0, int(m.n_faces()) - 1));
    if (m.status(f).deleted()) continue;
    const auto c = m.vertex_handles(f);
    m.delete_face(f, false);
    if (random_int(gen, 0, 2) > 0) m.add_face(c[0], c[1], c[2]);
  }
  m.garbage_collection();
  return m;
}

TEST(JoinMeshes, GivesWhatAddingTheFacesOneByOneGives) {
  using plyvex_test::build;
  using plyvex_test::shuffle_faces;
  using plyvex_test::Soup;
  const TriMesh a = build(plyvex_test::sphere_soup(2));
  std::vector<std::pair<std::string, TriMesh>> bs;
  bs.emplace_back("sphere", build(plyvex_test::sphere_soup(2, Vec3(0.5, 0.2, 0.1))));
  bs.emplace_back("torus", build(plyvex_test::torus_soup(7, 5)));
  for (unsigned seed = 1; seed <= 6; seed++) {
    Soup sphere = plyvex_test::sphere_soup(2, Vec3(0.5, 0.2, 0.1)), torus = plyvex_test::torus_soup(6, 4);
    shuffle_faces(sphere, seed);
    shuffle_faces(torus, seed);
    bs.emplace_back("shuffled sphere " + std::to_string(seed), build(sphere));
    bs.emplace_back("shuffled torus " + std::to_string(seed), build(torus));
    // Open pieces: every third face left out, the rest in shuffled order.
    Soup open = sphere;
    for (size_t i = 0; i < open.faces.size(); i += 3) open.faces.erase(open.faces.begin() + i);
    bs.emplace_back("open pieces " + std::to_string(seed), build(open));
  }
  for (unsigned seed = 0; seed < 400; seed++)
    bs.emplace_back("random fans " + std::to_string(seed), random_fans(seed, seed % 2));
  {
    // Deleted faces are passed over, unused vertices left out.
    TriMesh m = build(plyvex_test::sphere_soup(1, Vec3(2, 0, 0)));
    m.add_vertex(Vec3(9, 9, 9));
    m.request_face_status();
    m.request_edge_status();
    m.request_vertex_status();
    m.delete_face(OpenMesh::FaceHandle(3), false);
    m.delete_face(OpenMesh::FaceHandle(10), false);
    bs.emplace_back("deleted faces and a lone vertex", m);
  }
  {
    // Two fans about one vertex (OpenMesh refuses to close the second), the
    // first face taken out and put back last.
    TriMesh m;
    using VH = OpenMesh::VertexHandle;
    const VH v = m.add_vertex(Vec3(0, 0, 0));
    std::vector<VH> up, down;
    for (int i = 0; i < 4; i++) {
      const double x = std::cos(i * M_PI / 2), y = std::sin(i * M_PI / 2);
      up.push_back(m.add_vertex(Vec3(x, y, 1)));
      down.push_back(m.add_vertex(Vec3(x, y, -1)));
    }
    m.add_face(v, down[1], down[0]);
    for (int i = 0; i < 4; i++) m.add_face(v, up[i], up[(i + 1) % 4]);
    for (int i = 1; i < 4; i++) m.add_face(v, down[(i + 1) % 4], down[i]);
    m.request_face_status();
    m.request_edge_status();
    m.request_vertex_status();
    m.delete_face(OpenMesh::FaceHandle(0), false);
    m.add_face(v, down[1], down[0]);
    bs.emplace_back("two fans", m);
  }
  bs.emplace_back("empty", TriMesh());
  bs.emplace_back("itself", a);
  for (const auto& [name, b] : bs) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(plyvex_test::same_kernel(*join_meshes(a, b), joined_face_by_face(a, b)));
  }
  // The first mesh is copied whole, status and deleted elements included.
  TriMesh with_holes = a;
  with_holes.request_face_status();
  with_holes.request_edge_status();
  with_holes.request_vertex_status();
  with_holes.delete_face(OpenMesh::FaceHandle(0), true);
  EXPECT_TRUE(plyvex_test::same_kernel(*join_meshes(with_holes, bs[2].second),
                                       joined_face_by_face(with_holes, bs[2].second)));
  EXPECT_TRUE(plyvex_test::same_kernel(*join_meshes(TriMesh(), a), joined_face_by_face(TriMesh(), a)));
}

TEST(CsgUnion, GivesWhatTheGuardedRepairGivesOnTheJoinedMesh) {
  // csg_union repairs its joined mesh in place; the copying repair must
  // leave the very same mesh.
  const TriMesh a = sphere(2, Vec3(0, 0, 0), 1.0), b = sphere(2, Vec3(0.83, 0.127, 0.061), 0.9);
  for (int depth : {0, 1}) {
    SCOPED_TRACE(depth);
    TriMesh guarded = joined_face_by_face(a, b);
    fix_self_intersections(guarded, depth, true, false);
    EXPECT_TRUE(plyvex_test::same_kernel(*csg_union(a, b, depth), guarded));
  }
}

}  // namespace
}  // namespace plyvex

namespace plyvex {
namespace {

// The union's searches share their work out among the run's threads: one
// thread and several give the very same mesh.
TEST(CsgUnion, OneThreadAndSeveralGiveTheSameMesh) {
  // 2 x 32768 faces: enough for the searches to take several threads.
  const TriMesh a = sphere(6, Vec3(0, 0, 0), 1.0), b = sphere(6, Vec3(0.83, 0.127, 0.061), 0.9);
  auto with_threads = [&](int threads) {
    run_state state;
    state.threads = threads;
    scoped_run_state in_force(state);
    return csg_union(a, b, 0);
  };
  const vorn::Ref<TriMesh> one = with_threads(1), several = with_threads(4);
  EXPECT_TRUE(closed_manifold(*one));
  EXPECT_GT(one->n_faces(), a.n_faces());
  EXPECT_TRUE(plyvex_test::same_kernel(*one, *several));
}

}  // namespace
}  // namespace plyvex
