/*
 * Checks how lattice nodes are found inside or along a triangle mesh, first on the crystal classes
 * directly and then through compute_crystal, which reads its settings from properties. A crystal
 * maps integer indices to positions with pos, and rasterize returns the set of indices whose
 * positions lie inside the triangles. Expected sets come from a slower independent route:
 * enumerating indices against a box, or brute_inside for the torus. In the technique tests the
 * property manager is both input and output, since compute_crystal leaves the scales it derived
 * there, and it also rewrites the node mesh passed to it.
 */
#include "fab/geom/crystal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/mesh-utilities.h"
#include "support/meshes.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using Vec3i = vorn::Vector<int, 3>;

const vorn::OVec<unsigned char, 4> grey(128, 128, 128, 255);

// make_cube takes a centre and side lengths, so the corners are converted: -0.25 and 1.25 give
// centre 0.5 and side 1.5.
TriMesh cube_mesh(const Vec3& lo, const Vec3& hi) {
  TriMesh m;
  make_cube(m, (lo + hi) * 0.5, hi - lo, grey);
  return m;
}

using plyvex_test::brute_inside;
using plyvex_test::torus_mesh;

// The counts follow from the coordinates that fit: 0, 0.5 and 1 give 3 per axis, so 27. BCC keeps
// indices of equal parity, 8 even ones plus the centre (1, 1, 1), so 9. FCC keeps even index sums,
// 14 of the same 27.
TEST(Crystal, CubeHoldsTheExpectedNodesOfEveryKind) {
  // Box from -0.25 to 1.25 (moved by `shift`); expected nodes counted by
  // enumerating indices and testing positions against the box.
  struct Case {
    const char* name;
    crystal_p crystal;
    int parity;  // 0 all, 1 equal parity, 2 even index sum
    int expected;
  };
  for (const Vec3& shift : {Vec3(0, 0, 0), Vec3(3.5, -2, 10)}) {
    const Case cases[] = {
        {"cubic 0.5", crystal_p(new cubic_crystal_t(0.5, shift)), 0, 27},
        // Large faces over many columns: rays go through the triangle tree.
        {"cubic 0.1", crystal_p(new cubic_crystal_t(0.1, shift)), 0, 15 * 15 * 15},
        {"BCC a=1", crystal_p(new bcc_crystal_t(1, shift)), 1, 9},
        {"FCC a=1", crystal_p(new fcc_crystal_t(1, shift)), 2, 14},
        {"HCP 0.4", crystal_p(new hcp_crystal_t(0.4, shift)), 0, -1},
    };
    // The walls fall midway between cubic nodes, for example -0.25 between -0.3 and -0.2, so
    // rounding after the shift cannot move a node across a wall.
    const Vec3 lo = shift + Vec3(-0.25, -0.25, -0.25), hi = shift + Vec3(1.25, 1.25, 1.25);
    const std::vector<triangle_t<3>> tris = triangles(cube_mesh(lo, hi));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const node_set_t nodes = c.crystal->rasterize(tris);
      node_set_t expected;
      // The range just covers the finest case: spacing 0.1 reaches index 12 at 1.2. A finer
      // spacing or a larger box needs wider loops, or expected would miss nodes.
      for (int i = -12; i <= 12; i++)
        for (int j = -12; j <= 12; j++)
          for (int k = -12; k <= 12; k++) {
            const Vec3i n(i, j, k);
            const Vec3 p = c.crystal->pos(n);
            const bool in_box = p.x > lo.x && p.y > lo.y && p.z > lo.z && p.x < hi.x && p.y < hi.y && p.z < hi.z;
            // Masking with 1 gives the parity of negative indices too, where % 2 would give -1 for
            // odd ones.
            const bool on_lattice = c.parity == 0 || (c.parity == 1 ? ((i & 1) == (j & 1) && (j & 1) == (k & 1))
                                                                    : ((i + j + k) & 1) == 0);
            if (in_box && on_lattice) expected.insert(n);
          }
      if (c.expected >= 0) {
        EXPECT_EQ(int(expected.size()), c.expected);
      }
      EXPECT_GT(expected.size(), 0u);
      EXPECT_EQ(nodes, expected);
    }
  }
}

// A convex box cannot show errors in pairing several entries and exits along one ray; a ray across
// the torus can enter and leave twice.
TEST(Crystal, NodesLieInsideANonConvexModel) {
  const TriMesh torus = torus_mesh(1.0, 0.4, 24, 12);
  const std::vector<triangle_t<3>> tris = triangles(torus);
  const crystal_p crystals[] = {crystal_p(new cubic_crystal_t(0.137, Vec3(0.013, 0.021, 0.007))),
                                crystal_p(new bcc_crystal_t(0.29, Vec3(-0.011, 0.017, 0.003))),
                                crystal_p(new hcp_crystal_t(0.15, Vec3(0.02, -0.01, 0.013)))};
  for (const crystal_p& crystal : crystals) {
    const node_set_t nodes = crystal->rasterize(tris);
    ASSERT_GT(nodes.size(), 50u);
    for (const Vec3i& n : nodes) EXPECT_TRUE(brute_inside(tris, crystal->pos(n))) << n;
    // And no node inside is missing: the centre hole of the torus holds none,
    // every index around a found node agrees with the brute test.
    int checked = 0;
    // This looks one neighbour step beyond the found nodes, so a missing node next to a found one
    // is caught, while a missing group that touches no found node would go unnoticed.
    for (const Vec3i& n : nodes)
      for (const Vec3i& d : crystal->neighbors()) {
        const Vec3i m = n + d;
        if (nodes.count(m) == 0) {
          EXPECT_FALSE(brute_inside(tris, crystal->pos(m))) << m;
        }
        checked++;
      }
    EXPECT_GT(checked, 0);
    // Index 0 sits at the crystal's origin, within 0.03 of the torus centre, while the tube starts
    // about 0.6 from it.
    EXPECT_EQ(nodes.count(Vec3i(0, 0, 0)), 0u);
  }
}

TEST(Crystal, DistancesAndNeighbours) {
  const hcp_crystal_t hcp(1, Vec3(0, 0, 0));
  const Vec3 p = hcp.pos(Vec3i(0, 1, 0));
  EXPECT_DOUBLE_EQ(p.x, 0.5);
  EXPECT_DOUBLE_EQ(p.y, 0.8660254037844386);
  EXPECT_DOUBLE_EQ(p.z, 0);
  for (const Vec3i& d : hcp.neighbors()) EXPECT_NEAR((hcp.pos(d) - hcp.pos(Vec3i(0, 0, 0))).magnitude(), 1, 1e-12);
  EXPECT_EQ(hcp.neighbors().size(), 12u);
  // Nearest nodes in BCC are half a body diagonal apart, a * sqrt(3) / 2 = 1.126 here, and in FCC
  // half a face diagonal, a / sqrt(2) = 0.919.
  const double a = 1.3;
  EXPECT_DOUBLE_EQ(bcc_crystal_t(a, Vec3()).min_distance(), a * 0.8660254037844386);
  EXPECT_DOUBLE_EQ(fcc_crystal_t(a, Vec3()).min_distance(), a * 0.7071067811865476);
  const crystal_p kinds[] = {crystal_p(new cubic_crystal_t(a, Vec3())), crystal_p(new bcc_crystal_t(a, Vec3())),
                             crystal_p(new fcc_crystal_t(a, Vec3()))};
  for (const crystal_p& c : kinds)
    for (const Vec3i& d : c->neighbors())
      EXPECT_NEAR((c->pos(d) - c->pos(Vec3i(0, 0, 0))).magnitude(), c->min_distance(), 1e-12);
}

TEST(Crystal, SurfaceVoxelsOfAFlatTriangle) {
  const cubic_crystal_t grid(1, Vec3(0, 0, 0));
  const std::vector<triangle_t<3>> tri = {triangle_t<3>(Vec3(0.2, 0.2, 0.1), Vec3(3.7, 0.4, 0.1), Vec3(0.3, 2.6, 0.1))};
  const node_set_t nodes = grid.rasterize_surface(tri);
  ASSERT_GT(nodes.size(), 3u);
  for (const Vec3i& n : nodes) EXPECT_EQ(n[2], 0) << n;
  EXPECT_EQ(nodes.count(Vec3i(0, 0, 0)), 1u);
  EXPECT_EQ(nodes.count(Vec3i(4, 0, 0)), 1u);  // voxel 4 spans 3.5 to 4.5
  // Voxel (3, 3) overlaps the triangle's bounding box, since y reaches 2.6 and the voxel starts at
  // 2.5, but not the triangle, whose long side is already down to about 1.2 at x = 2.5. A test by
  // boxes alone would fail here.
  EXPECT_EQ(nodes.count(Vec3i(3, 3, 0)), 0u);
  EXPECT_TRUE(grid.rasterize_surface({}).empty());
  EXPECT_TRUE(grid.rasterize({}).empty());
}

TEST(Crystal, BadInputIsRefusedClearly) {
  const std::vector<triangle_t<3>> cube = triangles(cube_mesh(Vec3(-0.25, -0.25, -0.25), Vec3(1.25, 1.25, 1.25)));
  std::vector<triangle_t<3>> open(cube.begin(), cube.end() - 2);
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string text;
  };
  // NaN has its own case because a check for spacing <= 0 would be false for it. The fineness
  // cases differ in scale: 1.5 / 1e-4 gives 15000 steps per axis, about 3.4e12 points, while 1e-12
  // puts the indices themselves past 2^31.
  const Case cases[] = {
      {"open surface", [&] { cubic_crystal_t(0.5, Vec3()).rasterize(open); },
       "uneven number of intersections through object, mesh is open or non-manifold."},
      {"zero spacing", [] { cubic_crystal_t(0, Vec3()); }, "lattice spacing must be positive"},
      {"negative cell", [] { bcc_crystal_t(-1, Vec3()); }, "lattice spacing must be positive"},
      {"nan spacing", [] { hcp_crystal_t(std::nan(""), Vec3()); }, "lattice spacing must be positive"},
      {"too fine for the box", [&] { cubic_crystal_t(1e-4, Vec3()).rasterize(cube); },
       "grid resolution is too fine: the model's bounding box holds about"},
      {"indices overflow", [&] { cubic_crystal_t(1e-12, Vec3()).rasterize(cube); }, "exceed the integer range"},
      {"surface too fine", [&] { cubic_crystal_t(1e-5, Vec3()).rasterize_surface(cube); }, "grid resolution is too fine"},
      {"limit below the count", [&] { cubic_crystal_t(0.5, Vec3()).rasterize(cube, 20); }, "grid resolution is too fine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& x) {
      EXPECT_NE(std::string(x.what()).find(c.text), std::string::npos) << x.what();
    }
  }
  // The limit is the caller's: exactly enough passes.
  EXPECT_EQ(cubic_crystal_t(0.5, Vec3()).rasterize(cube, 27).size(), 27u);
}

// ------------------------------------------------------------------ technique

boost::shared_ptr<prop_manager> crystal_props() {
  auto props = boost::shared_ptr<prop_manager>(new prop_manager);
  install_crystal_properties(*props);
  return props;
}

TEST(CrystalTechnique, DefaultPropertiesFillACube) {
  auto props = crystal_props();
  TriMesh node = cube_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  const TriMesh model = cube_mesh(Vec3(-0.25, -0.25, -0.25), Vec3(2.25, 2.25, 2.25));
  node_set_t nodes;
  std::vector<error_p> errors;
  crystal_p crystal;
  ASSERT_TRUE(compute_crystal(model, props, nodes, errors, crystal, node));
  ASSERT_TRUE(crystal);
  EXPECT_DOUBLE_EQ(crystal->min_distance(), 1);
  EXPECT_NEAR((props->get_value_of<Vec3>("lattice_scale") - Vec3(1, 1, 1)).magnitude(), 0, 1e-14);
  EXPECT_NEAR((props->get_value_of<Vec3>("final_lattice_scale") - Vec3(1, 1, 1)).magnitude(), 0, 1e-14);
  node_set_t expected;
  // Positions 0, 1 and 2 fit on each model axis. The third index runs from -2 to 0 because its
  // axis points against a model axis in the default base frame.
  for (int i = 0; i <= 2; i++)
    for (int j = 0; j <= 2; j++)
      for (int k = -2; k <= 0; k++) expected.insert(Vec3i(i, j, k));
  EXPECT_EQ(nodes, expected);
  EXPECT_TRUE(errors.empty());
  // The node came in spanning 0 to 1 and is now centred on the origin: compute_crystal changed it
  // in place.
  const vorn::Box<Vec3> b = bounding_box(node);
  EXPECT_NEAR(b.sizes().max(), 1.0, 1e-12);
  EXPECT_NEAR(b.center().magnitude(), 0, 1e-12);
}

TEST(CrystalTechnique, ShapeProxyAndAutoSize) {
  auto props = crystal_props();
  props->set_prop<std::string>("lattice_type", "BCC");
  props->set_prop<std::string>("node_shape_proxy", "cube");
  // 2 x 1 x 1 in the node frame, whose x axis is the world's z.
  TriMesh node = cube_mesh(Vec3(0, 0, 0), Vec3(1, 1, 2));
  const TriMesh model = cube_mesh(Vec3(-1, -1, -1), Vec3(3, 3, 3));
  node_set_t nodes;
  std::vector<error_p> errors;
  crystal_p crystal;
  ASSERT_TRUE(compute_crystal(model, props, nodes, errors, crystal, node));
  // Extents 2, 1, 1 in the node frame, divided by the longest, give 1, 0.5, 0.5.
  EXPECT_NEAR((props->get_value_of<Vec3>("lattice_scale") - Vec3(1, 0.5, 0.5)).magnitude(), 0, 1e-14);
  const Vec3 f = props->get_value_of<Vec3>("final_lattice_scale");
  EXPECT_NEAR(f.x, 1.7320508075688772, 1e-14);
  EXPECT_NEAR(f.y, 0.8660254037844386 * 0.5, 1e-14);
  EXPECT_NEAR(f.z, 0.8660254037844386 * 0.5, 1e-14);
  EXPECT_GT(nodes.size(), 0u);
}

TEST(CrystalTechnique, SymmetricMirrorsTheHalfBehindTheBasePlane) {
  auto props = crystal_props();
  TriMesh node = cube_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  const TriMesh model = cube_mesh(Vec3(-2.3, -2.2, -2.1), Vec3(2.4, 2.3, 3.6));
  node_set_t nodes, whole;
  std::vector<error_p> errors;
  crystal_p crystal;
  ASSERT_TRUE(compute_crystal(model, props, whole, errors, crystal, node));
  props->set_prop<bool>("symmetric", true);
  ASSERT_TRUE(compute_crystal(model, props, nodes, errors, crystal, node));
  // The model is cut at z = 0 and its half below is mirrored; the default
  // base frame puts the model's z on the first index.
  node_set_t expected;
  // The model's z from -2.1 to 3.6 gives first indices -2 to 3. Those up to 0 are kept and
  // mirrored, giving -2 to 2, so index 3 drops out and the result is smaller than the whole. Nodes
  // at 0 mirror onto themselves and the set absorbs the duplicate.
  for (const Vec3i& n : whole)
    if (n[0] <= 0) {
      expected.insert(n);
      expected.insert(Vec3i(-n[0], n[1], n[2]));
    }
  ASSERT_GT(expected.size(), 0u);
  EXPECT_LT(expected.size(), whole.size());
  EXPECT_EQ(nodes, expected);
}

TEST(CrystalTechnique, FailuresReturnFalseAndKeepTheNodes) {
  const TriMesh closed = cube_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2));
  TriMesh open;
  const std::vector<triangle_t<3>> faces = triangles(closed);
  for (const triangle_t<3>& t : std::vector<triangle_t<3>>(faces.begin(), faces.end() - 1))
    open.add_face(open.add_vertex(t.p0), open.add_vertex(t.p1), open.add_vertex(t.p2));
  struct Case {
    const char* name;
    const TriMesh* model;
    std::function<void(prop_manager&)> set;
    bool empty_node_mesh;
    std::string text;
  };
  const TriMesh empty;
  // The diamond case swaps the stored property object directly, so the value arrives without
  // passing through set_prop. The rejection must then come from compute_crystal itself.
  const Case cases[] = {
      {"empty model", &empty, [](prop_manager&) {}, false, "the model is empty"},
      {"open model", &open, [](prop_manager&) {}, false, "the model is open"},
      {"zero distance", &closed, [](prop_manager& p) { p.set_prop<double>("size", 0.0); }, false,
       "spacing + size must be positive"},
      {"negative spacing", &closed, [](prop_manager& p) { p.set_prop<double>("spacing", -2.0); }, false,
       "spacing + size must be positive"},
      {"too fine", &closed, [](prop_manager& p) { p.set_prop<double>("size", 1e-4); }, false,
       "grid resolution is too fine"},
      {"limit lowered", &closed, [](prop_manager& p) { p.set_prop<int>("max_lattice_points", 5); }, false,
       "grid resolution is too fine"},
      {"node mesh without extent", &closed, [](prop_manager&) {}, true, "the node mesh has no extent"},
      {"unknown lattice", &closed,
       [](prop_manager& p) { p.add_prop<std::string>("lattice_type", "cubic", true); p.props["lattice_type"].reset(new prop_t<std::string>("lattice_type", "diamond")); },
       false, "Illegal property value for lattice_type: diamond"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto props = crystal_props();
    c.set(*props);
    TriMesh node = c.empty_node_mesh ? TriMesh() : cube_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    // A marker node shows that a failed call neither clears the caller's set nor adds to it.
    node_set_t nodes = {Vec3i(7, 7, 7)};
    std::vector<error_p> errors;
    crystal_p crystal;
    // The failure is reported on stdout and by the return value, not by an exception or the errors
    // list. The capture must be closed before another starts.
    testing::internal::CaptureStdout();
    const bool ok = compute_crystal(*c.model, props, nodes, errors, crystal, node);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    // rfind with position 0 can match only at the start, so nothing may be printed before the
    // prefix.
    EXPECT_EQ(out.rfind("crystal computation error: ", 0), 0u) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(nodes, node_set_t{Vec3i(7, 7, 7)});
    EXPECT_TRUE(errors.empty());
  }
}

}  // namespace
}  // namespace plyvex
