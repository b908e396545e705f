#include "moravi/examples.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "fab/geom/mesh-utilities.h"

TEST(ExampleShapes, EveryShapeIsClosedOutwardAndSensiblySized) {
  const auto& shapes = moravi::example_shapes();
  ASSERT_GE(shapes.size(), 4u);
  std::set<std::string> names;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    EXPECT_TRUE(names.insert(shape.name).second) << "names are unique";
    EXPECT_FALSE(shape.title.empty());
    vorn::trimesh_p mesh = moravi::make_example_shape(shape.name);
    ASSERT_TRUE(mesh);
    EXPECT_GT(mesh->n_faces(), 0u);
    EXPECT_LT(mesh->n_faces(), 20000u);

    // Closed and consistently turned: every directed edge appears once and
    // its reverse once, so each edge joins exactly two faces.
    std::map<std::pair<int, int>, int> directed;
    for (auto f : mesh->faces()) {
      auto v = mesh->vertex_handles(f);
      for (int i = 0; i < 3; i++) directed[{v[i].idx(), v[(i + 1) % 3].idx()}]++;
    }
    int bad = 0;
    for (const auto& [edge, count] : directed)
      if (count != 1 || !directed.count({edge.second, edge.first}) || directed.at({edge.second, edge.first}) != 1) bad++;
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(mesh->has_boundary());
    long euler = long(mesh->n_vertices()) - long(directed.size() / 2) + long(mesh->n_faces());
    EXPECT_EQ(euler, shape.name == "torus" ? 0 : 2) << "one piece of the expected genus";

    // Outward (positive volume) and a size a sheet of plywood can make, in inches.
    double area = 0, volume = plyvex::measure_volume(*mesh, &area);
    EXPECT_GT(volume, 1.0);
    auto box = plyvex::bounding_box(*mesh);
    auto size = box.max - box.min;
    EXPECT_NEAR(box.min[2], 0.0, 1e-9) << "stands on z = 0";
    for (int i = 0; i < 3; i++) {
      EXPECT_GT(size[i], 1.0);
      EXPECT_LT(size[i], 24.0);
    }
    // A fresh mesh each time: callers own and change it.
    EXPECT_NE(moravi::make_example_shape(shape.name).get(), mesh.get());
  }
  EXPECT_FALSE(moravi::make_example_shape("no-such-shape"));
  EXPECT_FALSE(moravi::make_example_shape(""));
}
