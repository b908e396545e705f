#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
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
  std::vector<Vec3> points = {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)};
  std::vector<std::array<int, 3>> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                           {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (int l = 0; l < levels; l++) {
    std::map<std::pair<int, int>, int> middle;
    auto mid = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto it = middle.find(key);
      if (it != middle.end()) return it->second;
      const Vec3 m = points[a] + points[b];
      points.push_back(m / m.magnitude());
      return middle[key] = int(points.size()) - 1;
    };
    std::vector<std::array<int, 3>> next;
    for (const auto& f : faces) {
      const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
      next.insert(next.end(), {{f[0], ab, ca}, {ab, f[1], bc}, {ca, bc, f[2]}, {ab, bc, ca}});
    }
    faces.swap(next);
  }
  TriMesh m;
  std::vector<OpenMesh::VertexHandle> vs;
  for (const auto& p : points) vs.push_back(m.add_vertex(centre + radius * p));
  for (const auto& f : faces) m.add_face(vs[f[0]], vs[f[1]], vs[f[2]]);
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

}  // namespace
}  // namespace plyvex
