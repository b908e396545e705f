// Global symmetry planes: snapping a given normal, searching from scratch,
// and meshes that have no plane to find.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "fab/geom/symmetry.h"
#include "tests/support/meshes.h"
#include "vorn/trimesh.h"

using vorn::Vec3;

namespace {

// Largest distance from a mirrored corner of the box to the nearest corner:
// 0 when the plane is a symmetry plane of the box.
double mirror_misfit(const vorn::TriMesh& box, const plyvex::plane_t& plane) {
  const Vec3 n = plane.n.normalized();
  double worst = 0;
  for (auto v : box.vertices()) {
    const Vec3 p = box.point(v);
    const Vec3 m = p - 2 * vorn::dot(p - plane.p, n) * n;
    double nearest = 1e300;
    for (auto w : box.vertices()) nearest = std::min(nearest, (box.point(w) - m).magnitude());
    worst = std::max(worst, nearest);
  }
  return worst;
}

// A 4 x 2 x 1 box centred at (3, -1, 2).
vorn::TriMesh offset_box() { return plyvex_test::box_mesh(Vec3(1, -2, 1.5), Vec3(5, 0, 2.5)); }

TEST(Symmetry, SnapsATiltedNormalOfAnOffsetBoxToItsMiddle) {
  const vorn::TriMesh box = offset_box();
  struct Case {
    const char* name;
    Vec3 normal;
  };
  const Case cases[] = {{"exact normal", Vec3(1, 0, 0)},
                        {"tilted about z", Vec3(1, 0.08, 0)},
                        {"tilted about y, not unit", Vec3(2, 0, -0.1)},
                        {"zero normal starts from x", Vec3(0, 0, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const plyvex::plane_t plane = plyvex::snap_global_symmetry_plane(box, c.normal);
    EXPECT_NEAR(plane.n.magnitude(), 1.0, 1e-10);
    EXPECT_NEAR(std::abs(plane.n.x), 1.0, 1e-4);
    // The plane x = 3, the middle of the box.
    EXPECT_NEAR(plane.p.x, 3.0, 1e-3);
    EXPECT_LT(mirror_misfit(box, plane), 1e-3);
  }
}

TEST(Symmetry, FindsAPlaneThroughTheMiddleOfAnOffsetBox) {
  const vorn::TriMesh box = offset_box();
  const plyvex::plane_t plane = plyvex::find_global_symmetry_plane(box);
  EXPECT_NEAR(plane.n.magnitude(), 1.0, 1e-10);
  EXPECT_LT(mirror_misfit(box, plane), 1e-3);
  EXPECT_LT((plane.p - Vec3(3, -1, 2)).magnitude(), 1e-3);
}

TEST(Symmetry, AMeshWithoutSurfaceIsRefused) {
  vorn::TriMesh empty;
  EXPECT_THROW(plyvex::find_global_symmetry_plane(empty), std::invalid_argument);
  EXPECT_THROW(plyvex::snap_global_symmetry_plane(empty, Vec3(1, 0, 0)), std::invalid_argument);
  vorn::TriMesh flat = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(0, 0, 0));
  EXPECT_THROW(plyvex::snap_global_symmetry_plane(flat, Vec3(1, 0, 0)), std::invalid_argument);
  EXPECT_THROW(plyvex::snap_global_symmetry_plane(offset_box(), Vec3(NAN, 0, 0)), std::invalid_argument);
}

}  // namespace
