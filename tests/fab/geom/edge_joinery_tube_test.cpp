#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "edge_joinery_fixtures.h"
#include "fab/geom/edge-joinery-crimpa.h"
#include "support/files.h"

namespace {

using namespace plyvex;
using namespace plyvex::edge_joinery;
using namespace edge_joinery_test;

// The console stays quiet: compute reports every pass.
struct TubeTest : plyvex_test::with_scratch_dir<::testing::Test> {
  collecting_sink messages;
  scoped_console_sink quiet{messages};
  boost::shared_ptr<prop_manager> props = joinery_props();
};

TEST_F(TubeTest, CubeFrameHasATubePerEdgeStackedAtEveryVertex) {
  const vorn::TriMesh input = cube();
  crimpa_joinery_t tubes(input, props);
  tubes.compute();
  ASSERT_EQ(tubes.edge_count(), int(input.n_edges()));
  EXPECT_EQ(tubes.vertex_count(), 8);
  EXPECT_EQ(tubes.flats.size(), 2 * input.n_edges());
  const double D = 2.0, d = 1.8;  // the table's edge and inner diameters
  std::set<std::pair<int, int>> seen;
  for (const auto& c : tubes.cylinders) {
    EXPECT_LT(c.vertices[0], c.vertices[1]);
    EXPECT_TRUE(seen.insert({c.vertices[0], c.vertices[1]}).second);
  }
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    const auto& ns = tubes.mesh->neighbors[i];
    const Vec3 N = tubes.mesh->normals[i], p = tubes.mesh->vertices[i];
    const double m = double(ns.size());
    for (size_t k = 0; k < ns.size(); k++) {
      const auto& f = tubes.flat_at(i, ns[k]);
      // Holes spaced two walls apart along the normal, centred on the vertex.
      EXPECT_LT((f.hole - (p + N * ((D - d) * (double(k) - (m - 1) / 2)))).magnitude(), 1e-12);
      // Stacking order: edges rising more toward the normal sit higher.
      if (k > 0) {
        const Vec3 below = normalized(tubes.mesh->vertices[ns[k - 1]] - p),
                   here = normalized(tubes.mesh->vertices[ns[k]] - p);
        EXPECT_LE(dot(below, N), dot(here, N) + 1e-12);
      }
      EXPECT_NEAR(dot(f.outward, N), 0, 1e-12);
      EXPECT_NEAR(f.outward.magnitude(), 1, 1e-12);
    }
  }
  for (const auto& c : tubes.cylinders) {
    // The circular part runs from one crimp to the other.
    EXPECT_LT((normalized(c.flat1.crimp - c.flat0.crimp) - c.axis).magnitude(), 1e-3);
    EXPECT_GT(c.length, distance(c.flat0.crimp, c.flat1.crimp));
  }
}

// The bend angles in the cut list are the angles between each tube and the
// plane of the flat at its ends: asin |axis . normal|.
TEST_F(TubeTest, ReportedBendAnglesAreTheTubesElevationAboveTheFlats) {
  const vorn::TriMesh input = cube();
  crimpa_joinery_t tubes(input, props);
  tubes.compute();
  tubes.print(path("cube"), "none");
  const std::string text = plyvex_test::slurp(path("cube-edges.txt"));
  int rows = 0;
  for (const std::string& row : lines_after(text, "edge ")) {
    SCOPED_TRACE(row);
    int number = -1, v0 = -1, v1 = -1;
    double length = 0, f0 = 0, f1 = 0, bend[2] = {0, 0}, twist = 0;
    ASSERT_EQ(std::sscanf(row.c_str(),
                          "%d : vertices %d %d, length %lf, flat lengths %lf %lf, bend angles %lf %lf, twist angle %lf",
                          &number, &v0, &v1, &length, &f0, &f1, &bend[0], &bend[1], &twist),
              9);
    const auto& c = tubes.cylinders.at(size_t(number));
    EXPECT_EQ(v0, c.vertices[0]);
    EXPECT_EQ(v1, c.vertices[1]);
    for (int end = 0; end < 2; end++) {
      const Vec3 N = tubes.mesh->normals[c.vertices[end]];
      EXPECT_NEAR(bend[end], std::asin(std::fabs(dot(c.axis, N))) * 180 / M_PI, 0.051);
    }
    EXPECT_LE(std::fabs(twist), 180.0);
    rows++;
  }
  EXPECT_EQ(rows, tubes.edge_count());
  // 0.5 pi 1.8 / 2 = 1.4137 as the hole offset.
  EXPECT_NE(text.find("Parameters:\nouter diameter = 2.00\ninner diameter = 1.80\nflat shrinkage = 0.00\n"
                      "distance from end of flat section to center of hole = 1.41\n\nEdges:\n"),
            std::string::npos);
  const std::string incidence = plyvex_test::slurp(path("cube-incidence.txt"));
  ASSERT_EQ(incidence.rfind("Vertex information:\nFor each vertex, we list each incident edges", 0), 0u);
  // Eight vertex lines, each opening with its bottom flat at angle 0.0.
  const auto vertices = lines_after(incidence, "vertex ");
  ASSERT_EQ(vertices.size(), 8u);
  for (const std::string& row : vertices) {
    SCOPED_TRACE(row);
    const size_t open = row.find('(');
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(row.substr(open, 7), "(  0.0)");
    int entries = 0;
    for (char ch : row) entries += ch == '(';
    EXPECT_EQ(entries, int(tubes.mesh->neighbors[size_t(std::stoi(row))].size()));
  }
}

TEST_F(TubeTest, WholeUnitsWithoutDecimals) {
  props->set_checked<int>("length_digits", 0);
  crimpa_joinery_t tubes(cube(), props);
  tubes.compute();
  tubes.print(path("cube"), "none");
  EXPECT_NE(plyvex_test::slurp(path("cube-edges.txt")).find("outer diameter = 2\ninner diameter = 2\n"),
            std::string::npos);
}

TEST_F(TubeTest, InnerDiameterAboveOuterIsRefusedBeforeAnyChange) {
  props->set_checked<double>("inner_diameter", 2.5);
  crimpa_joinery_t tubes(cube(), props);
  const auto normals = tubes.mesh->normals;
  try {
    tubes.compute();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "crimpa joinery: edge diameter 2 < inner diameter 2.5");
  }
  EXPECT_TRUE(tubes.cylinders.empty());
  EXPECT_EQ(tubes.mesh->normals, normals);
}

// With no room to grow, every colliding pair is reported at once as a small
// angle and no pass is repeated; with room, flats grow but never past the
// limit, and what still collides at the limit is reported.
TEST_F(TubeTest, CollidingFlatsGrowUpToTheLimitOrAreReported) {
  struct growth_case {
    const char* name;
    double growth;
  };
  for (const growth_case& g : {growth_case{"no growth", 1.0}, growth_case{"threefold", 3.0}}) {
    SCOPED_TRACE(g.name);
    collecting_sink sink;
    scoped_console_sink scoped(sink);
    props->set_checked<double>("flat_length_growth", g.growth);
    props->set_checked<double>("flat_length", 1.0);  // short flats: the stacked bends collide
    crimpa_joinery_t tubes(cube(), props);
    tubes.compute();
    const auto found = lines_after(sink.text(), "found ");
    ASSERT_FALSE(found.empty());
    EXPECT_GT(std::stoi(found.front()), 0);  // the case does collide
    int small = 0;
    for (const auto& e : tubes.errors) small += dynamic_cast<small_angle_error_t*>(e.get()) != nullptr;
    const int last_bad = std::stoi(found.back());
    EXPECT_EQ(small, last_bad);
    // Each pair still colliding at the limit is reported once, not once per
    // pass (it reported 9 records for 4 pairs when every pass appended).
    if (g.growth > 1.0) {
      EXPECT_GT(found.size(), 1u);  // flats grew and a pass was repeated
    }
    if (g.growth == 1.0) {
      EXPECT_EQ(found.size(), 1u);
      for (const auto& c : tubes.cylinders) EXPECT_EQ(c.flat0.length, 1.0);
    }
    for (const auto& c : tubes.cylinders) {
      EXPECT_LE(c.flat0.length, 1.0 * g.growth);
      EXPECT_GE(c.flat1.length, 1.0);
    }
    EXPECT_EQ(lines_after(sink.text(), "worst angle = ").size(), 1u);
  }
}

TEST_F(TubeTest, SweptVerticesAreTheLowestAlongTheDirection) {
  crimpa_joinery_t tubes(cube(), props);
  const auto low = tubes.swept(Vec3(0, 0, 1), 4);
  ASSERT_EQ(low.size(), 4u);
  for (int v : low) EXPECT_EQ(tubes.mesh->vertices[v].z, 0);
  EXPECT_EQ(tubes.swept(Vec3(0, 0, 1), 20).size(), 8u);
  EXPECT_TRUE(tubes.swept(Vec3(0, 0, 1), 0).empty());
}

}  // namespace
