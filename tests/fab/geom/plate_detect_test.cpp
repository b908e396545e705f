#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/plate.h"
#include "fab/geom/polygon.h"
#include "plate_fixtures.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using namespace plate_fixtures;

double plate_area(const plate_p& p) { return signed_poly_area(p->polygons); }

TEST(PlateDetection, SlabGivesOnePlateFromBothFaces) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  const polymesh_p slab = solid_box(Vec3(0, 0, 0), Vec3(10, 10, 1));
  const std::vector<plate_p> found = find_plates(*slab);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->id, 0);
  EXPECT_EQ(found[1]->id, 1);
  // Both faces of the slab give the same plate, turned the same way.
  for (const plate_p& p : found) {
    EXPECT_NEAR(p->height, 1, 1e-12);
    EXPECT_NEAR(plate_area(p), 100, 1e-5);
    EXPECT_EQ(normal_axis(p->plane.n), 2);
  }
  EXPECT_NEAR((found[0]->plane.n - found[1]->plane.n).magnitude(), 0, 1e-12);
  EXPECT_NEAR((found[0]->plane.p - found[1]->plane.p).magnitude(), 0, 1e-12);
  EXPECT_TRUE(found[0]->axes == found[1]->axes);
  EXPECT_EQ(sink.text(),
            "found 2 initial plates\n  planes with all orthogonal angles = 6\n"
            "  planes with an opposing plane = 6\n  best bad angle dot = 1\n");
  const std::vector<plate_p> merged = merge_plates(found);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_NEAR(plate_area(merged[0]), 100, 1e-5);
  // The plate's solid is the slab.
  EXPECT_NEAR(merged[0]->mesh()->volume(), 100, 1e-5);
}

struct model_case {
  const char* name;
  polymesh_p mesh;
  int plates;
  std::map<int, int> per_axis;  // normal axis -> plate count
};

std::vector<model_case> model_cases() {
  return {{"closed box", hollow_box(10, 1, false), 6, {{0, 2}, {1, 2}, {2, 2}}},
          {"open box", hollow_box(10, 1, true), 5, {{0, 2}, {1, 2}, {2, 1}}},
          {"shelf", shelf(), 2, {{0, 1}, {2, 1}}}};
}

TEST(PlateDetection, ExtractionFindsTheWallsOfEachModel) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  for (const model_case& c : model_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<plate_p> plates = extract_plates(*c.mesh, 0, false, 0, 0.5);
    ASSERT_EQ(int(plates.size()), c.plates);
    std::map<int, int> per_axis;
    for (std::size_t i = 0; i < plates.size(); ++i) {
      EXPECT_EQ(plates[i]->id, int(i));
      EXPECT_NEAR(plates[i]->height, 1, 1e-9);
      per_axis[normal_axis(plates[i]->plane.n)]++;
      // Every plate lies inside the model's material: its solid adds no
      // volume outside the model.
      EXPECT_LE(plates[i]->box().volume(), c.mesh->box().volume());
    }
    EXPECT_EQ(per_axis, c.per_axis);
  }
}

TEST(PlateDetection, StagesOfTheClosedBox) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  const polymesh_p box = hollow_box(10, 1, false);
  // Each wall is found from both of its faces, over the cavity's footprint.
  const std::vector<plate_p> initial = extract_plates(*box, 1, false, 0, 0.5);
  ASSERT_EQ(initial.size(), 12u);
  for (const plate_p& p : initial) EXPECT_NEAR(plate_area(p), 64, 1e-5);
  const std::vector<plate_p> merged = extract_plates(*box, 2, false, 0, 0.5);
  ASSERT_EQ(merged.size(), 6u);
  // Grown, each wall reaches over the slabs of the four walls it meets: the
  // whole 10 x 10 face of the box.
  const std::vector<plate_p> grown = extract_plates(*box, 4, false, 0, 0.5);
  ASSERT_EQ(grown.size(), 6u);
  for (const plate_p& p : grown) EXPECT_NEAR(plate_area(p), 100, 1e-6);
}

TEST(PlateDetection, TurnedModelGivesTheSamePlates) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  const polymesh_p straight = hollow_box(10, 1, false);
  // The same box turned about a skew axis and moved.
  const vorn::Vec3 axis = Vec3(1, 2, 3) / std::sqrt(14.0);
  const double angle = 0.7;
  std::vector<Vec3> points;
  add_box_points(points, Vec3(0, 0, 0), Vec3(10, 10, 10));
  add_box_points(points, Vec3(1, 1, 1), Vec3(9, 9, 9));
  for (Vec3& p : points)
    p = p * std::cos(angle) + vorn::cross(axis, p) * std::sin(angle) +
        axis * vorn::dot(axis, p) * (1 - std::cos(angle)) + Vec3(5, -3, 2);
  const auto outer = box_loops(0), inner = box_loops(8);
  std::vector<std::vector<std::vector<int>>> faces;
  for (int k = 0; k < 6; ++k) faces.push_back({outer[k]}), faces.push_back({reversed(inner[k])});
  polymesh_t turned(points, faces);
  const std::vector<plate_p> plates = extract_plates(turned, 2, false, 0, 0.5);
  ASSERT_EQ(plates.size(), 6u);
  for (const plate_p& p : plates) {
    EXPECT_NEAR(p->height, 1, 1e-9);
    EXPECT_NEAR(plate_area(p), 64, 1e-6);
  }
}

TEST(PlateDetection, PreparedMeshGivesTheTiltedWallBack) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  // The closed box with one inner face tilted by a thousandth of a radian:
  // that wall's faces are neither parallel nor at right angles to their
  // neighbours, and the wall is lost.
  const polymesh_p box = hollow_box(10, 1, false);
  for (pm_face_t* f : box->faces)
    if (f->plane.n[0] < -0.5 && f->plane.p[0] > 5) {
      const Vec3 n = f->plane.n + Vec3(0, 0.001, 0);
      f->plane.n = n / n.magnitude();
    }
  box->points.clear();
  std::vector<Vec3> normals_before;
  for (pm_face_t* f : box->faces) normals_before.push_back(f->plane.n);
  const polymesh_p copy = box->clone();
  EXPECT_EQ(extract_plates(*copy, 2, false, 0, 0.5).size(), 5u);
  // Cleaned, the tilted face is put back at right angles.
  const polymesh_p prepared = prepare_pmesh(box, 0, 0.01, 0.01, 1e-3);
  ASSERT_NE(prepared, box);
  const std::vector<plate_p> plates = extract_plates(*prepared, 2, false, 0, 0.5);
  ASSERT_EQ(plates.size(), 6u);
  for (const plate_p& p : plates) EXPECT_NEAR(p->height, 1, 1e-2);
  // The mesh given is left alone.
  std::vector<Vec3> normals_after;
  for (pm_face_t* f : box->faces) normals_after.push_back(f->plane.n);
  EXPECT_EQ(normals_after, normals_before);
}

TEST(PlateDetection, ModelWithoutPlatesIsAClearError) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  // A tetrahedron: no two faces are parallel.
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(0, 10, 0), Vec3(0, 0, 10)};
  polymesh_t tetra(points, {{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}});
  EXPECT_TRUE(find_plates(tetra).empty());
  // An octahedron: opposite faces are parallel, but no edge is a right angle.
  const std::vector<Vec3> corners = {Vec3(5, 0, 0),  Vec3(-5, 0, 0), Vec3(0, 5, 0),
                                     Vec3(0, -5, 0), Vec3(0, 0, 5),  Vec3(0, 0, -5)};
  std::vector<std::vector<std::vector<int>>> faces;
  for (int sx = 0; sx < 2; ++sx)
    for (int sy = 0; sy < 2; ++sy)
      for (int sz = 0; sz < 2; ++sz) {
        std::vector<int> tri = {sx, 2 + sy, 4 + sz};
        if ((sx + sy + sz) % 2) std::swap(tri[1], tri[2]);
        faces.push_back({tri});
      }
  polymesh_t octa(corners, faces);
  EXPECT_TRUE(find_plates(octa).empty());
  for (polymesh_t* mesh : {&tetra, &octa}) {
    try {
      extract_plates(*mesh, 0, false, 0, 0.5);
      ADD_FAILURE() << "no error";
    } catch (const geometry_error& e) {
      EXPECT_NE(std::string(e.what()).find("no plate"), std::string::npos) << e.what();
    }
  }
}

TEST(PlateDetection, SnappingGivesOneThickness) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  const polymesh_p slab = solid_box(Vec3(0, 0, 0), Vec3(10, 10, 1));
  // Extraction with snapping: the slab becomes 2 thick, around its middle.
  const std::vector<plate_p> plates = extract_plates(*slab, 0, true, 2, 0.5);
  ASSERT_EQ(plates.size(), 1u);
  EXPECT_NEAR(plates[0]->height, 2, 1e-9);
  EXPECT_NEAR(slab->box().min[2], -0.5, 1e-9);
  EXPECT_NEAR(slab->box().max[2], 1.5, 1e-9);
  // Both unmerged plates of one slab claim the same two faces.
  const polymesh_p other = solid_box(Vec3(0, 0, 0), Vec3(10, 10, 1));
  const std::vector<plate_p> twins = find_plates(*other);
  ASSERT_EQ(twins.size(), 2u);
  try {
    snap_mesh_to_constant_height(*other, twins, 3);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "snap_mesh_to_constant_height: tried to shift the same plane twice");
  }
  // Refused, the snap moved nothing (it used to move the faces it had
  // reached before finding the second claim).
  EXPECT_NEAR(other->box().min[2], 0, 1e-12);
  EXPECT_NEAR(other->box().max[2], 1, 1e-12);
  EXPECT_THROW(extract_plates(*other, 0, true, 0, 0.5), invalid_input_error);
}

TEST(PlateDetection, FilterDropsAPlateMostlyInsideAnother) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  // p lies 60% inside q's slab; q lies a third inside p; r is alone.
  const plate_p p = box_plate(0, Vec3(0, 0, 0), Vec3(10, 10, 1), 2);
  const plate_p q = box_plate(1, Vec3(0, 0, -1), Vec3(6, 10, 2), 0);
  const plate_p r = box_plate(2, Vec3(50, 50, 0), Vec3(60, 60, 1), 2);
  std::vector<plate_p> plates = {q, r, p};
  filter_plates(plates, 0.5);
  ASSERT_EQ(plates.size(), 2u);
  EXPECT_TRUE(std::find(plates.begin(), plates.end(), p) == plates.end());
  const std::string text = sink.text();
  EXPECT_EQ(text.substr(text.rfind("filtered")), "filtered down to 2 plates\n");
  // With a larger allowance nothing goes.
  std::vector<plate_p> lenient = {q, r, p};
  filter_plates(lenient, 0.7);
  EXPECT_EQ(lenient.size(), 3u);
}

TEST(PlateDetection, ShelfGrowsIntoTheWall) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  const polymesh_p model = shelf();
  const std::vector<plate_p> before = extract_plates(*model, 3, false, 0, 0.5);
  const std::vector<plate_p> after = extract_plates(*model, 0, false, 0, 0.5);
  auto shelf_x = [](const std::vector<plate_p>& plates) {
    for (const plate_p& p : plates)
      if (normal_axis(p->plane.n) == 2) return p->projection(Vec3(1, 0, 0));
    return vorn::Box<double>();
  };
  // Found over the shelf's own faces, then grown through the wall's slab.
  EXPECT_NEAR(shelf_x(before).min, 1, 1e-9);
  EXPECT_NEAR(shelf_x(after).min, 0, 1e-6);
  EXPECT_NEAR(shelf_x(after).max, 8, 1e-6);
  // The wall was found in two pieces (below and above the shelf) and grows
  // into one.
  EXPECT_EQ(before.size(), 3u);
  EXPECT_EQ(after.size(), 2u);
}

TEST(PlateDetection, GrowingNeedsAnOutlineAndMaterial) {
  const polymesh_p slab = solid_box(Vec3(0, 0, 0), Vec3(10, 10, 1));
  const abb_tree_t<3, 2> tree(slab->triangulate(false));
  const plate_p away = box_plate(0, Vec3(0, 0, 5), Vec3(10, 10, 6), 2);
  try {
    grow_plate(tree, away, {}, false);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "grow_plate: failed to find component");
  }
  const plate_p thin = box_plate(0, Vec3(0, 0, 0), Vec3(10, 10, 1), 2);
  thin->polygons[0].resize(2);
  EXPECT_THROW(grow_plate(tree, thin, {}, false), vorn::assertion_error);
}

TEST(PlateDetection, FuzzyOrders) {
  pm_face_t f1, f2;
  f1.id = 1, f2.id = 2;
  struct {
    const char* name;
    double a, b;
    bool less, greater;
  } cases[] = {{"clearly smaller", 1.0, 1.0002, true, false},
               {"within the ratio, by id", 1.00005, 1.0, true, false},
               {"equal, by id", 1.0, 1.0, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fuzzy_less({c.a, &f1}, {c.b, &f2}), c.less);
    EXPECT_EQ(fuzzy_less({c.b, &f2}, {c.a, &f1}), c.greater);
    const plate_p pa = box_plate(1, Vec3(0, 0, 0), Vec3(1, 1, c.a), 2),
                  pb = box_plate(2, Vec3(0, 0, 0), Vec3(1, 1, c.b), 2);
    EXPECT_EQ(height_less(pa, pb), c.less);
    EXPECT_EQ(height_less(pb, pa), c.greater);
  }
}

TEST(PlateDetection, AxisRect) {
  const Vec2 axis(0.6, 0.8);
  const box_t<2> box(Vec2(1, 2), Vec2(4, 3));
  const std::vector<Vec2> rect = axis_rect(axis, box);
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_NEAR(signed_poly_area(rect), 3, 1e-12);  // counter-clockwise, the box's area
  // Corner (max.x, max.y) maps to 4 axis + 3 perp.
  EXPECT_NEAR((rect[2] - (axis * 4 + Vec2(-0.8, 0.6) * 3)).magnitude(), 0, 1e-12);
}

}  // namespace
}  // namespace plyvex
