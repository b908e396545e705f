// 3D slices: slab levels and outlines, refused settings and models, dowels
// through the slabs and the suggested dowel points.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "fab/base/props.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/polygon.h"
#include "fab/geom/sliceThreeD.h"
#include "fab/geom/zuzara-auto-dowels.h"
#include "fab/geom/zuzara.h"
#include "support/meshes.h"
#include "support/slicer-props.h"

namespace plyvex {
namespace {

// A mesh with the search tree over its triangles, the pair that the slicing calls take. The mesh
// must stay declared before the tree: members are initialised in declaration order, and the tree
// is built from the member mesh after the argument has been moved into it.
struct Model {
  vorn::TriMesh mesh;
  abb_tree_t<3, 2> tree;
  explicit Model(vorn::TriMesh m) : mesh(std::move(m)), tree(plyvex_test::mesh_triangles(mesh)) {}
};

// Slicer settings for one test. The slice depth is set after the defaults are installed, so the
// value passed in is the one in force.
struct Props {
  prop_manager props;
  explicit Props(double slice_depth = 0.15) {
    plyvex_test::install_slicer_props(props);
    props.set_prop<double>("slice_depth", slice_depth);
  }
};

// Stacked along z; the parts' 2D coordinates are (x, y).
const mat_t<3> z_frame = zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 1, 0));

// Two boxes side by side, each with a 2 x 2 footprint.
vorn::TriMesh two_boxes(double lo, double hi) {
  // The boxes leave a gap from x = 2 to x = 3, so a horizontal cut gives two separate outlines.
  vorn::TriMesh mesh = plyvex_test::box_mesh(Vec3(0, 0, lo), Vec3(2, 2, hi));
  mesh.add_mesh(plyvex_test::box_mesh(Vec3(3, 0, lo), Vec3(5, 2, hi)));
  return mesh;
}

TEST(Slice3d, ABoxGivesOneSlabPerLevelWithOneOutlineEach) {
  // Here parts is the number of outlines in each slab, and bottom is the lowest z of the model,
  // from which the levels are counted.
  struct Case {
    const char* name;
    vorn::TriMesh mesh;
    int slabs, parts;
    double bottom;
  };
  // 1 in tall with slabs of 0.15: levels 0, 0.15, ..., 0.9. A height of 0.9
  // is six whole slabs: no sliver slab at the top.
  const Case cases[] = {
      {"box at the origin", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 3, 1)), 7, 1, 0},
      {"box offset from the origin", plyvex_test::box_mesh(Vec3(-7, 4, 2.5), Vec3(-5, 7, 3.5)), 7, 1, 2.5},
      {"height a whole multiple", plyvex_test::box_mesh(Vec3(0, 0, 0.1), Vec3(2, 3, 1.0)), 6, 1, 0.1},
      {"two boxes side by side", two_boxes(0, 1), 7, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    // The cases are const, so each model works on its own copy of the mesh.
    const Model m(c.mesh);
    const auto slices = slicer::slice3d(m.tree, m.mesh, p.props, z_frame);
    // A height of 1 is 6.67 slabs and is rounded up to 7, while 0.9 is exactly 6. The assertion
    // also protects the indexing below.
    ASSERT_EQ(int(slices.size()), c.slabs);
    for (int i = 0; i < c.slabs; i++) {
      SCOPED_TRACE(i);
      const sliceThreeD_t& s = *slices[i];
      EXPECT_EQ(s.index, i);
      EXPECT_EQ(s.name(), "slice-" + std::to_string(i));
      // The top face of each slab; the top slab's bottom face.
      const double level = c.bottom + 0.15 * i;
      // For the box at the origin, slab 0 has depth 0.15 and slab 5 has 0.75 + 0.15 = 0.9. Slab 6
      // starts at 0.9 and its top would lie above the model at 1.05, so it uses its bottom and has
      // depth 0.9 too.
      EXPECT_NEAR(s.depth, i + 1 == c.slabs ? level : level + 0.15, 1e-9);
      ASSERT_EQ(int(s.parts.size()), c.parts);
      for (const part_p& part : s.parts) {
        EXPECT_EQ(part->polygons.size(), 1u);
        // Footprints are 2 x 3 = 6 for the single boxes and 2 x 2 = 4 for each of the pair. The
        // absolute value leaves the direction of the outline open.
        EXPECT_NEAR(std::abs(signed_poly_area(part->polygons)), c.parts == 1 ? 6.0 : 4.0, 1e-6);
        EXPECT_TRUE(part->name.empty());
      }
      // The slab's own piece of mesh spans its level.
      ASSERT_TRUE(s.mesh);
      const auto box = bounding_box(*s.mesh);
      EXPECT_NEAR(box.min.z, level, 1e-9);
      // The last slab ends at the top of the model and not at a full slab depth: with seven slabs
      // it is 0.1 thick, from 0.9 to 1.0 above the bottom.
      EXPECT_NEAR(box.max.z, i + 1 == c.slabs ? c.bottom + (c.slabs == 6 ? 0.9 : 1.0) : level + 0.15, 1e-9);
    }
  }
}

TEST(Slice3d, ASphereAlongATiltedAxisGivesOneRoundOutlinePerSlab) {
  vorn::TriMesh sphere;
  plyvex_test::add_sphere(sphere, 4, Vec3(0.5, -2, 1), 1.0);
  const Model m(sphere);
  Props p(0.25);
  const Vec3 axis = Vec3(1, 1, 0).normalized();
  const auto slices = slicer::slice3d(m.tree, m.mesh, p.props, zuzara::slice_frame(axis, Vec3(0, 0, 1)));
  // Levels from the bottom, 1 below the centre, every 0.25: eight slabs.
  ASSERT_EQ(slices.size(), 8u);
  // Depths are measured along the axis from the origin, so the centre is projected on it: (0.5 -
  // 2) / sqrt(2), about -1.06. This works because the axis has unit length.
  const double centre = dot(axis, Vec3(0.5, -2, 1));
  for (const auto& s : slices) {
    SCOPED_TRACE(s->index);
    ASSERT_EQ(s->parts.size(), 1u);
    ASSERT_EQ(s->parts[0]->polygons.size(), 1u);
    // The section of the faceted sphere lies inside the true circle and
    // fills most of it.
    const double h = s->depth - centre;
    // A plane at distance h from the centre cuts a unit sphere in a circle of squared radius 1 - h
    // * h. The depths run from h = -0.75 to 0.75, so the smallest disc still has an area of about
    // 1.37 and no section shrinks to a point.
    const double disc = M_PI * (1 - h * h);
    const double area = std::abs(signed_poly_area(s->parts[0]->polygons));
    EXPECT_LT(area, disc);
    EXPECT_GT(area, 0.9 * disc);
  }
}

TEST(Slice3d, RefusesModelsAndSettingsWithNothingToCut) {
  struct Case {
    const char* name;
    vorn::TriMesh mesh;
    double slice_depth;
    std::string message;
  };
  // The height of 0.1505 leaves 0.0005 above one slab, which does not count as a second one. NaN
  // has its own case because every ordered comparison with it is false, so a plain test for depth
  // <= 0 would let it pass. A depth of 1e-9 would mean a thousand million slabs.
  const Case cases[] = {
      {"slab-thin model", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 0.1)), 0.15, "not thicker than one slab"},
      {"one slab and a sliver", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 0.1505)), 0.15,
       "not thicker than one slab"},
      {"flat model", plyvex_test::box_mesh(Vec3(0, 0, 1), Vec3(2, 2, 1)), 0.15, "not thicker than one slab"},
      {"no triangles", vorn::TriMesh(), 0.15, "no triangles"},
      {"zero slice depth", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 1)), 0.0, "not a positive length"},
      {"negative slice depth", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 1)), -0.15, "not a positive length"},
      {"slice depth not a number", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 1)), NAN, "not a positive length"},
      {"far too many slabs", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 1)), 1e-9, "too small"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p(c.slice_depth);
    const Model m(c.mesh);
    // Caught by hand so that the message can be compared as well as the type. An exception of
    // another type leaves the test body and fails it.
    try {
      slicer::slice3d(m.tree, m.mesh, p.props, z_frame);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Process3dSlices, ADowelThroughEverySlabJoinsThem) {
  Props p;
  // A height of 0.6 gives four slabs of 0.15, each a 2 x 2 square centred on the origin.
  const Model m(plyvex_test::box_mesh(Vec3(-1, -1, 0), Vec3(1, 1, 0.6)));
  auto slices = slicer::slice3d(m.tree, m.mesh, p.props, z_frame);
  ASSERT_EQ(slices.size(), 4u);
  std::vector<error_p> errors;
  // No points: nothing changes, nothing is checked.
  EXPECT_FALSE(slicer::process_3Dslices(p.props, slices, errors));
  EXPECT_EQ(slices[0]->parts[0]->polygons.size(), 1u);
  // A point outside the model gives no dowel.
  p.props.set_prop<std::vector<Vec2>>("dowel_points", {Vec2(5, 5)});
  // The box ends at x = 1 and y = 1, so (5, 5) misses every slab. That is neither a change nor an
  // error.
  EXPECT_FALSE(slicer::process_3Dslices(p.props, slices, errors));
  EXPECT_TRUE(errors.empty());
  // One hexagonal dowel through the middle.
  p.props.set_prop<int>("dowel_sides", 6);
  p.props.set_prop<std::vector<Vec2>>("dowel_points", {Vec2(0.2, 0.1)});
  EXPECT_TRUE(slicer::process_3Dslices(p.props, slices, errors));
  EXPECT_TRUE(errors.empty());
  // The corners of the hole lie on a circle whose diameter is widened by the kerf, hence half the
  // sum of both.
  const double circumradius = (0.2756 + p.props.get_value_of<double>("kerf")) / 2;
  for (const auto& s : slices) {
    const part_p& part = s->parts[0];
    // The outline stays first and the dowel hole is appended after it, which is why index 1 is
    // read below.
    ASSERT_EQ(part->polygons.size(), 2u);
    const auto& hole = part->polygons[1];
    EXPECT_EQ(hole.size(), 6u);
    for (const Vec2& q : hole) EXPECT_NEAR((q - Vec2(0.2, 0.1)).magnitude(), circumradius, 1e-9);
    // The part also records the dowel's centre, exactly as it was given in the settings.
    ASSERT_EQ(part->biscuit_points.size(), 1u);
    EXPECT_EQ(part->biscuit_points[0], Vec2(0.2, 0.1));
  }
}

TEST(Process3dSlices, AnUnpiercedPartIsReportedAsAComponentOfItsOwn) {
  Props p;
  const Model m(two_boxes(0, 0.6));
  auto slices = slicer::slice3d(m.tree, m.mesh, p.props, z_frame);
  ASSERT_EQ(slices.size(), 4u);
  // The point lies in the left box alone. Of the 4 x 2 = 8 parts, the four on the left become one
  // component and the four on the right stay single, which makes five.
  p.props.set_prop<std::vector<Vec2>>("dowel_points", {Vec2(1, 1)});
  std::vector<error_p> errors;
  // True means that a dowel was placed, not that the result is sound: an error record is added in
  // the same call.
  EXPECT_TRUE(slicer::process_3Dslices(p.props, slices, errors));
  ASSERT_EQ(errors.size(), 1u);
  // The list holds pointers to the base error type, so the cast both checks the kind of error and
  // gives access to its components.
  auto* multiple = dynamic_cast<slicer::multiple_components_error_t*>(errors[0].get());
  ASSERT_NE(multiple, nullptr);
  // The pierced stack and each of the four right-hand parts.
  EXPECT_EQ(multiple->components.size(), 5u);
}

TEST(AutoDowelPoints, PointsOfASquareStackLieInsideAwayFromTheBorder) {
  struct Case {
    const char* name;
    // Chooses between the two entry points. The one for 3D slices also takes the mesh, the other
    // works from the tree alone.
    bool three_d;
  };
  const Case cases[] = {{"3D slices", true}, {"stacked slices", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    // A square 2 x 2 footprint off the origin, 0.8 tall.
    const Model m(plyvex_test::box_mesh(Vec3(3, 1, 0), Vec3(5, 3, 0.8)));
    std::vector<error_p> errors;
    const auto points = c.three_d ? slicer::computeAutoDowelPointsFor3DSlices(m.tree, m.mesh, p.props, z_frame, errors)
                                  : slicer::computeAutoDowelPoints(m.tree, p.props, z_frame, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_FALSE(points.empty());
    // R is the radius of the hole with the kerf included. A dowel centre must keep that distance
    // plus the border tolerance from the outline.
    const double R = (p.props.get_value_of<double>("kerf") + p.props.get_value_of<double>("dowel_diameter")) / 2;
    const double margin = R + p.props.get_value_of<double>("dowel_border_tolerance");
    for (const Vec2& q : points) {
      // The smallest of the distances to the four sides, x = 3, x = 5, y = 1 and y = 3. The slack
      // of 1e-9 admits a point lying right on the margin.
      EXPECT_GE(std::min({q.x - 3, 5 - q.x, q.y - 1, 3 - q.y}), margin - 1e-9);
    }
    // One dowel at the centroid reaches every slice.
    EXPECT_EQ(points.size(), 1u);
    EXPECT_NEAR((points[0] - Vec2(4, 2)).magnitude(), 0, 1e-6);
    // Fresh generator per call: the same answer again.
    std::vector<error_p> again;
    // Compared exactly, without a tolerance. Random state carried over from the first call could
    // change the points and break this.
    EXPECT_EQ(c.three_d ? slicer::computeAutoDowelPointsFor3DSlices(m.tree, m.mesh, p.props, z_frame, again)
                        : slicer::computeAutoDowelPoints(m.tree, p.props, z_frame, again),
              points);
  }
}

TEST(AutoDowelPoints, ASlicingFailureIsOneErrorRecord) {
  Props p;
  // A height of 0.1 is below the slab depth of 0.15, so the slicing step refuses the model. The
  // caller gets an empty list and a record in errors instead of an exception.
  const Model m(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 0.1)));
  std::vector<error_p> errors;
  EXPECT_TRUE(slicer::computeAutoDowelPointsFor3DSlices(m.tree, m.mesh, p.props, z_frame, errors).empty());
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 can match at the very start only, so this is a test for
  // the prefix.
  EXPECT_EQ(errors[0]->str().rfind("3D slicing error: ", 0), 0u) << errors[0]->str();
}

TEST(AutoDowelTriangulate, ARingIsCoveredWithoutItsHole) {
  // 4 x 4 square with a 2 x 2 hole (clockwise).
  const std::vector<std::vector<Vec2>> ring = {{Vec2(0, 0), Vec2(4, 0), Vec2(4, 4), Vec2(0, 4)},
                                               {Vec2(1, 1), Vec2(1, 3), Vec2(3, 3), Vec2(3, 1)}};
  rng_t gen(1023);
  const auto [points, triangles] = slicer::triangulate(ring, gen);
  // Four outer corners and four of the hole: the triangulation adds no points of its own.
  ASSERT_EQ(points.size(), 8u);
  ASSERT_FALSE(triangles.empty());
  double area = 0;
  for (const auto& t : triangles) {
    const triangle_t<2> tri(points[t[0]], points[t[1]], points[t[2]]);
    // The sum must be 16 - 4 = 12. It is checked together with the centroids, since a total alone
    // could hide a gap made up for by a triangle in the hole.
    area += tri.area();
    // No triangle lies in the hole.
    const Vec2 c = (tri.p0 + tri.p1 + tri.p2) / 3;
    EXPECT_FALSE(c.x > 1 && c.x < 3 && c.y > 1 && c.y < 3);
  }
  EXPECT_NEAR(area, 12.0, 1e-4);
  // The returned points may differ slightly from the input, so they are compared within 1e-5 and
  // the area above within 1e-4.
  for (size_t i = 0; i < 4; i++) EXPECT_LT((points[i] - ring[0][i]).magnitude(), 1e-5);
  rng_t fresh(1023);
  // Neither input encloses an area: the first has just two points, the second has three that
  // coincide.
  EXPECT_THROW(slicer::triangulate({{Vec2(0, 0), Vec2(1, 0)}}, fresh), std::invalid_argument);
  EXPECT_THROW(slicer::triangulate({{Vec2(1, 1), Vec2(1, 1), Vec2(1, 1)}}, fresh), std::invalid_argument);
}

}  // namespace
}  // namespace plyvex
