// The octopus joinery: tubes along the edges held by flat connectors whose
// tabs slide into the tube ends. Facts checked against independent sums:
// the tube ends sit on the connector planes at the middles of the core
// edges, the cores close and stay convex, the connector areas add up, the
// reports agree with the records.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "edge_joinery_fixtures.h"
#include "fab/base/font.h"
#include "fab/geom/edge-joinery-crimpa.h"
#include "fab/geom/edge-joinery-octopus.h"
#include "fab/geom/layout.h"
#include "fab/geom/polygon.h"
#include "fab/geom/segment.h"
#include "support/files.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace {

using namespace plyvex;
using namespace plyvex::edge_joinery;
using namespace edge_joinery_test;
using vorn::Vec2;

// A hexagon of triangles about a centre, all in the plane z = 0, faces up:
// the centre (vertex 0) has six edges 60 degrees apart, every rim vertex
// three.
vorn::TriMesh flat_fan() {
  vorn::TriMesh mesh;
  std::vector<OpenMesh::VertexHandle> v = {mesh.add_vertex(Vec3(0, 0, 0))};
  for (int k = 0; k < 6; k++)
    v.push_back(mesh.add_vertex(Vec3(10 * std::cos(k * M_PI / 3), 10 * std::sin(k * M_PI / 3), 0)));
  for (int k = 0; k < 6; k++) mesh.add_face(v[0], v[size_t(1 + k)], v[size_t(1 + (k + 1) % 6)]);
  return mesh;
}

// A tetrahedron whose apex stands far above its base: the three edges at
// the apex meet at about 4 degrees.
vorn::TriMesh sliver() {
  vorn::TriMesh mesh;
  std::vector<OpenMesh::VertexHandle> v;
  for (Vec3 p : {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(0, 10, 0), Vec3(3, 3, 150)}) v.push_back(mesh.add_vertex(p));
  mesh.add_face(v[0], v[2], v[1]);
  mesh.add_face(v[0], v[1], v[3]);
  mesh.add_face(v[1], v[2], v[3]);
  mesh.add_face(v[2], v[0], v[3]);
  return mesh;
}

// Whether p lies inside the tube (its ends, its radius).
bool inside_tube(const octopus_joinery_t::cylinder_t& c, double radius, const Vec3& p) {
  const Vec3 d = c.ends[1] - c.ends[0];
  const double l = d.magnitude(), s = dot(p - c.ends[0], d / l);
  if (s < 0 || s > l) return false;
  return (p - c.ends[0] - d / l * s).magnitude() < radius;
}

// A point inside both tubes, found by a scan of points inside the first:
// along its axis and on rings about it.
bool tubes_share_a_point(const octopus_joinery_t::cylinder_t& a, const octopus_joinery_t::cylinder_t& b, double r) {
  const Vec3 d = a.ends[1] - a.ends[0],
             u = normalized(cross(d, std::abs(d.x) < std::abs(d.y) ? Vec3(1, 0, 0) : Vec3(0, 1, 0))),
             w = normalized(cross(d, u));
  for (int i = 0; i <= 100; i++)
    for (double f : {0.0, 0.5, 0.99})
      for (int k = 0; k < 12; k++) {
        const Vec3 p =
            a.ends[0] + d * (i / 100.0) + (u * std::cos(k * M_PI / 6) + w * std::sin(k * M_PI / 6)) * (f * r);
        if (inside_tube(b, r, p)) return true;
      }
  return false;
}

// The console stays quiet: compute reports every pass.
struct OctopusTest : plyvex_test::with_scratch_dir<::testing::Test> {
  collecting_sink messages;
  scoped_console_sink quiet{messages};
  boost::shared_ptr<prop_manager> props = joinery_props();
  // Thin tubes on wide cores: nothing collides on a cube 10 wide.
  void thin_tubes() {
    props->set_checked<double>("edge_diameter", 0.5);
    props->set_checked<double>("inner_diameter", 0.4);
    props->set_checked<double>("spider_width", 1.5);
  }
  static int count_of(const std::vector<error_p>& errors, const std::function<bool(const plyvex::error_t*)>& is) {
    int n = 0;
    for (const error_p& e : errors) n += is(e.get());
    return n;
  }
};

TEST_F(OctopusTest, CubeTubesEndOnTheirConnectorsAtTheMiddlesOfTheCoreEdges) {
  thin_tubes();
  const vorn::TriMesh input = cube();
  octopus_joinery_t octopus(input, props);
  octopus.compute();
  ASSERT_EQ(octopus.edge_count(), 18);
  EXPECT_EQ(octopus.vertex_count(), 8);
  EXPECT_EQ(octopus.cylinder_map.size(), 36u);
  EXPECT_TRUE(octopus.errors.empty());
  EXPECT_EQ(lines_after(messages.text(), "convergence errors = "),
            std::vector<std::string>{"0, intersection errors = 0"});
  const double W = 1.5;
  const edge_mesh_t& g = *octopus.mesh;
  // Tube numbers follow the neighbour lists: vertex by vertex, each edge at
  // its smaller vertex.
  size_t next = 0;
  for (int i = 0; i < 8; i++)
    for (int n : g.neighbors[size_t(i)])
      if (i < n) {
        const auto& c = octopus.cylinders.at(next++);
        EXPECT_EQ(c.vertex0, i);
        EXPECT_EQ(c.vertex1, n);
        EXPECT_EQ(&octopus.cylinder_of(i, n), &c);
        EXPECT_EQ(&octopus.cylinder_of(n, i), &c);
      }
  EXPECT_EQ(next, 18u);
  double total = 0;
  for (const auto& c : octopus.cylinders) {
    const Vec3 d = c.ends[1] - c.ends[0];
    EXPECT_NEAR(c.length, d.magnitude(), 1e-12);
    EXPECT_LT((c.axis - d / d.magnitude()).magnitude(), 1e-6);
    EXPECT_LT((c.center - (c.ends[0] + c.ends[1]) / 2).magnitude(), 1e-6);
    // Each end sits off its vertex by less than the core's reach.
    EXPECT_LT(c.length, (g.vertices[size_t(c.vertex1)] - g.vertices[size_t(c.vertex0)]).magnitude());
    total += c.length;
  }
  EXPECT_NEAR(octopus.total_length(), total, 1e-9);
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    const auto& s = octopus.spiders[size_t(i)];
    const auto& ns = g.neighbors[size_t(i)];
    const size_t m = ns.size();
    const Vec3 N = g.normals[size_t(i)], e1 = s.frame.col(0), e2 = s.frame.col(1);
    EXPECT_NEAR(e1.magnitude(), 1, 1e-12);
    EXPECT_NEAR(dot(e1, e2), 0, 1e-12);
    EXPECT_LT((cross(e1, e2) - N).magnitude(), 1e-12);
    // The neighbours run counter-clockwise about the normal.
    double last = -M_PI;
    for (int n : ns) {
      const Vec3 d = g.vertices[size_t(n)] - s.position;
      const double angle = std::atan2(dot(e2, d), dot(e1, d));
      EXPECT_GE(angle, last);
      last = angle;
    }
    // The core: one point per arm and one for the closing edge, convex and
    // counter-clockwise, its area centroid at the origin; every arm edge W
    // long, across its arm, the arm point at its middle.
    ASSERT_EQ(s.core.size(), m + 1);
    ASSERT_EQ(s.arms.size(), m);
    EXPECT_GT(signed_poly_area(s.core), 0);
    EXPECT_LT(polygon_centroid(s.core).magnitude(), 1e-9);
    for (size_t k = 0; k <= m; k++) {
      const Vec2 a = s.core[k], b = s.core[(k + 1) % (m + 1)], c = s.core[(k + 2) % (m + 1)];
      EXPECT_GE((b - a).x * (c - b).y - (b - a).y * (c - b).x, -1e-12);
    }
    int arm_edges = 0;
    for (const auto& arm : s.arms)
      for (size_t k = 0; k <= m; k++) {
        const Vec2 a = s.core[k], b = s.core[(k + 1) % (m + 1)];
        if ((arm.point - (a + b) / 2).magnitude() > 1e-9) continue;
        arm_edges++;
        EXPECT_NEAR((b - a).magnitude(), W, 1e-9);
        EXPECT_NEAR(dot(b - a, arm.dir), 0, 1e-9);
      }
    EXPECT_EQ(arm_edges, int(m));
    for (size_t k = 0; k < m; k++) {
      // The tube end is the arm point in space, on the connector plane; the
      // arm points along the tube.
      const auto& c = octopus.cylinder_of(i, ns[k]);
      const Vec3 end = c.ends[c.vertex1 == i ? 1 : 0];
      EXPECT_LT((end - (s.position + e1 * s.arms[k].point.x + e2 * s.arms[k].point.y)).magnitude(), 1e-6);
      EXPECT_NEAR(dot(end - s.position, N), 0, 1e-9);
      const Vec3 A = octopus.cylinder_axis(i, ns[k]);
      const Vec2 projected = Vec2(dot(e1, A), dot(e2, A)) / Vec2(dot(e1, A), dot(e2, A)).magnitude();
      EXPECT_LT((s.arms[k].dir - projected).magnitude(), 1e-5);
    }
  }
  // Tubes at one vertex share no point (a scan inside each pair).
  for (int i = 0; i < 8; i++) {
    const auto& ns = g.neighbors[size_t(i)];
    for (size_t p = 0; p < ns.size(); p++)
      for (size_t q = p + 1; q < ns.size(); q++)
        EXPECT_FALSE(tubes_share_a_point(octopus.cylinder_of(i, ns[p]), octopus.cylinder_of(i, ns[q]), 0.25))
            << i << ": " << ns[p] << ", " << ns[q];
  }
}

// Arms evenly spaced about the normal close the core by themselves: the
// centre of a flat fan is a regular hexagon of side W with a closing edge of
// no length, and its tube ends lie on the spokes at the hexagon's inner
// radius. Every tube end stays in the plane.
TEST_F(OctopusTest, FlatFanCentreIsARegularHexagonAndEveryEndStaysInThePlane) {
  thin_tubes();
  octopus_joinery_t octopus(flat_fan(), props);
  octopus.compute();
  ASSERT_EQ(octopus.edge_count(), 12);
  const double W = 1.5;
  const edge_mesh_t& g = *octopus.mesh;
  ASSERT_EQ(g.vertices[0], Vec3(0, 0, 0));  // the centre is numbered first
  for (const Vec3& n : g.normals) EXPECT_EQ(n, Vec3(0, 0, 1));
  for (const auto& c : octopus.cylinders)
    for (const Vec3& end : c.ends) EXPECT_NEAR(end.z, 0, 1e-12);
  const auto& centre = octopus.spiders[0];
  ASSERT_EQ(centre.core.size(), 7u);
  EXPECT_LT(centre.extra.magnitude(), 1e-9 * W);
  int sides = 0;
  for (size_t k = 0; k < 7; k++) {
    EXPECT_NEAR(centre.core[k].magnitude(), W, 1e-9);
    sides += std::abs((centre.core[(k + 1) % 7] - centre.core[k]).magnitude() - W) < 1e-9;
  }
  EXPECT_EQ(sides, 6);
  for (int n : g.neighbors[0]) {
    const auto& c = octopus.cylinder_of(0, n);
    const Vec3 end = c.ends[c.vertex0 == 0 ? 0 : 1];
    EXPECT_NEAR(end.magnitude(), W * std::sqrt(3.0) / 2, 1e-9);
    EXPECT_LT(cross(end, g.vertices[size_t(n)]).magnitude(), 1e-8);
    // Tubes in the plane: bend 0, a label without a letter.
    EXPECT_EQ(octopus.tab_label(0, n), std::to_string(&c - octopus.cylinders.data()) + " 0\xA7");
  }
  for (int i = 1; i < 7; i++) EXPECT_EQ(g.neighbors[size_t(i)].size(), 3u);
}

// Two opposite spokes left at the fan's centre fold its core onto one
// segment, which has no area to take a centroid from: the core is centred
// on the segment's middle, where both arm points fall, so both tubes end at
// the centre itself. Its connector is one strip through the shared hinge
// of its two tabs, cut by one slot.
TEST_F(OctopusTest, AStraightThroughVertexFoldsItsCoreOntoASegment) {
  thin_tubes();
  const vorn::TriMesh fan = flat_fan();
  std::vector<int> skip;
  for (int rim : {2, 3, 5, 6})
    skip.push_back(fan.edge_handle(OpenMesh::VertexHandle(0), OpenMesh::VertexHandle(rim)).idx());
  props->set_checked<std::vector<int>>("skip_edges", skip);
  octopus_joinery_t octopus(fan, props);
  octopus.compute();
  ASSERT_EQ(octopus.mesh->neighbors[0].size(), 2u);
  const auto& centre = octopus.spiders[0];
  EXPECT_NEAR(std::abs(signed_poly_area(centre.core)), 0, 1e-12);
  for (const Vec2& p : centre.core) EXPECT_NEAR(p.magnitude(), 1.5 / 2, 1e-9);  // the segment, W long
  for (int n : octopus.mesh->neighbors[0]) {
    const auto& c = octopus.cylinder_of(0, n);
    EXPECT_LT(c.ends[c.vertex0 == 0 ? 0 : 1].magnitude(), 1e-9);
  }
  for (const auto& c : octopus.cylinders)
    for (const Vec3& end : c.ends) EXPECT_TRUE(std::isfinite(end.x) && std::isfinite(end.y) && end.z == 0);
  const auto parts = octopus.connector_parts();
  const double tab = 0.5 * std::sqrt(0.4 * 0.4 - 0.1 * 0.1), L = 4.0, fw = 0.1, ff = 1.0 / 3.0;
  EXPECT_NEAR(signed_poly_area(parts[0]->polygons), 2 * L * tab - fw * ff * tab, 1e-6);
}

// Tubes all in one plane give the end-disc candidates no point common to
// the disc planes (the matrix has no inverse): they offer no direction, and
// the overlapping pairs are recorded, not stopped at an internal check.
TEST_F(OctopusTest, OverlappingTubesInOnePlaneAreRecorded) {
  octopus_joinery_t octopus(flat_fan(), props);  // tubes 2 wide on cores 1 wide
  ASSERT_NO_THROW(octopus.compute());
  int recorded = 0;
  for (const error_p& e : octopus.errors) recorded += dynamic_cast<const small_angle_error_t*>(e.get()) != nullptr;
  int overlapping = 0;
  for (int i = 0; i < 7; i++) {
    const auto& ns = octopus.mesh->neighbors[size_t(i)];
    for (size_t p = 0; p < ns.size(); p++)
      for (size_t q = p + 1; q < ns.size(); q++)
        overlapping += tubes_share_a_point(octopus.cylinder_of(i, ns[p]), octopus.cylinder_of(i, ns[q]), 1.0);
  }
  EXPECT_GT(overlapping, 0);
  EXPECT_EQ(recorded, overlapping);
}

// Counter-clockwise angles and distances between directions stay in range
// for angles the order repair has carried past 3 pi.
TEST(OctopusAngles, CounterClockwiseAnglesStayInRange) {
  struct angle_case {
    const char* name;
    double x, y, ccw, distance;
  };
  const double pi = M_PI;
  const angle_case cases[] = {
      {"a little ahead", 0.5, 0, 0.5, 0.5},
      {"a little behind", 0, 0.5, 2 * pi - 0.5, 0.5},
      {"opposite", -pi / 2, pi / 2, pi, pi},
      {"x - y + 4 pi below zero", -3, 10, 6 * pi - 13, 13 - 4 * pi},
      {"whole turns apart", 3.5 * pi, -0.5 * pi, 0, 0},
  };
  for (const angle_case& c : cases) {
    SCOPED_TRACE(c.name);
    const double r = detail::ccw_angle(c.x, c.y);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 2 * pi);
    EXPECT_NEAR(r, c.ccw, 1e-12);
    EXPECT_NEAR(detail::circular_distance(c.x, c.y), c.distance, 1e-12);
  }
}

TEST_F(OctopusTest, BadSettingsAndVerticesWithoutTwoEdgesAreRefusedBeforeAnyChange) {
  // Tetrahedron edges at its vertex 3.
  const vorn::TriMesh tet = tetrahedron();
  std::vector<int> at_apex;
  for (const auto h : tet.voh_range(OpenMesh::VertexHandle(3))) at_apex.push_back(tet.edge_handle(h).idx());
  ASSERT_EQ(at_apex.size(), 3u);
  struct refusal {
    const char* name;
    std::function<void(prop_manager&)> set;
    std::string expected;  // empty: accepted
  };
  const std::vector<refusal> cases = {
      {"bore wider than the tube", [](prop_manager& p) { p.set_checked<double>("inner_diameter", 2.5); },
       "octopus joinery: edge diameter 2 < inner diameter 2.5"},
      {"no wall", [](prop_manager& p) { p.set_checked<double>("inner_diameter", 2.0); }, ""},
      {"cores without width", [](prop_manager& p) { p.set_checked<double>("spider_width", 0.0); },
       "octopus joinery: spider width 0 is not positive"},
      {"one edge left",
       [&](prop_manager& p) {
         p.set_checked<std::vector<int>>("skip_edges", {at_apex[0], at_apex[1]});
       },
       "octopus joinery: vertex %d has 1 edge; a connector needs at least two"},
      {"no edge left", [&](prop_manager& p) { p.set_checked<std::vector<int>>("skip_edges", at_apex); },
       "octopus joinery: vertex %d has 0 edges; a connector needs at least two"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    props = joinery_props();
    c.set(*props);
    octopus_joinery_t octopus(tet, props);
    const edge_mesh_t before = *octopus.mesh;
    if (c.expected.empty()) {
      EXPECT_NO_THROW(octopus.compute());
      EXPECT_EQ(octopus.edge_count(), 6);
      continue;
    }
    // The vertex named is the apex in the graph's own numbering.
    int apex = -1;
    for (int i = 0; i < before.n_vertices(); i++)
      if (before.vertices[size_t(i)] == tet.point(OpenMesh::VertexHandle(3))) apex = i;
    try {
      octopus.compute();
      FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), vorn::format_helper(c.expected.c_str(), apex));
    }
    EXPECT_EQ(octopus.mesh->normals, before.normals);
    EXPECT_EQ(octopus.mesh->neighbors, before.neighbors);
    EXPECT_TRUE(octopus.cylinders.empty());
    EXPECT_TRUE(octopus.spiders.empty());
  }
}

TEST_F(OctopusTest, TubesWiderThanTheCoreEdgesAreAWarningNotAFailure) {
  octopus_joinery_t octopus(tetrahedron(), props);  // edge diameter 2, spider width 1
  ASSERT_NO_THROW(octopus.compute());
  EXPECT_EQ(lines_after(messages.text(), "octopus joinery warning: "),
            std::vector<std::string>{"edge diameter 2 > spider width 1"});
  EXPECT_EQ(octopus.edge_count(), 6);
}

// One pass leaves every tube unsettled: its centre was still at the origin
// before the pass.
TEST_F(OctopusTest, ASinglePassReportsEveryTubeAsNotConverged) {
  thin_tubes();
  props->set_checked<int>("max_iterations", 1);
  octopus_joinery_t octopus(cube(), props);
  octopus.compute();
  EXPECT_EQ(lines_after(messages.text(), "axis error = ").size(), 1u);
  ASSERT_EQ(octopus.errors.size(), 18u);
  for (size_t k = 0; k < 18; k++) {
    const auto* e = dynamic_cast<const axis_error_t*>(octopus.errors[k].get());
    ASSERT_NE(e, nullptr);
    const auto& c = octopus.cylinders[k];
    EXPECT_EQ(e->a, c.vertex0);
    EXPECT_EQ(e->b, c.vertex1);
    // The centre moved from the origin to the tube's middle.
    EXPECT_NEAR(e->error, std::max(c.center.magnitude() / 1.5, std::sqrt(c.axis_change)), 1e-12);
    EXPECT_EQ(e->str(), vorn::format_helper("axis computation for the cylinder between vertices %d and %d failed to "
                                            "converge: error %g",
                                            c.vertex0, c.vertex1, e->error));
  }
  EXPECT_EQ(lines_after(messages.text(), "convergence errors = "),
            std::vector<std::string>{"18, intersection errors = 0"});
}

// Tubes 2 wide on cores 1 wide overlap: each overlapping pair at a vertex
// is one record, naming the vertex and the two neighbours in list order,
// with the angle between the tubes. A scan inside the tubes finds a shared
// point exactly for the pairs recorded (at the sliver's apex the nearly
// parallel tubes stand side by side on a long thin core, and one pair keeps
// clear).
TEST_F(OctopusTest, OverlappingTubesAtAVertexAreSmallAngles) {
  octopus_joinery_t octopus(sliver(), props);
  octopus.compute();
  const double R = 1.0;  // edge diameter 2
  EXPECT_EQ(count_of(octopus.errors, [](const plyvex::error_t* e) { return dynamic_cast<const axis_error_t*>(e); }), 0);
  std::set<std::tuple<int, int, int>> recorded;
  for (const error_p& e : octopus.errors) {
    const auto* s = dynamic_cast<const small_angle_error_t*>(e.get());
    ASSERT_NE(s, nullptr) << e->str();
    EXPECT_TRUE(recorded.insert({s->vertex, s->first, s->second}).second);
    const Vec3 a = octopus.cylinder_axis(s->vertex, s->first), b = octopus.cylinder_axis(s->vertex, s->second);
    EXPECT_NEAR(s->angle, std::acos(dot(a, b)), 1e-9);
  }
  int apex_pairs = 0;
  for (int i = 0; i < 4; i++) {
    const auto& ns = octopus.mesh->neighbors[size_t(i)];
    for (size_t p = 0; p < ns.size(); p++)
      for (size_t q = p + 1; q < ns.size(); q++) {
        SCOPED_TRACE(vorn::format_helper("%d: %d %d", i, ns[p], ns[q]));
        const bool overlap = tubes_share_a_point(octopus.cylinder_of(i, ns[p]), octopus.cylinder_of(i, ns[q]), R);
        EXPECT_EQ(recorded.count({i, ns[p], ns[q]}), overlap ? 1u : 0u);
        apex_pairs += overlap && octopus.mesh->vertices[size_t(i)].z == 150;
      }
  }
  EXPECT_EQ(apex_pairs, 2);
  EXPECT_EQ(lines_after(messages.text(), "convergence errors = ").back(),
            vorn::format_helper("0, intersection errors = %zu", recorded.size()));
}

// The separating candidate of a tube and a disc: from the tube's axis
// toward the disc's rim point nearer to it, across the axis.
TEST(OctopusSeparation, CylinderDiscAxisPointsAtTheNearerRim) {
  edge_joinery::cylinder_t tube;
  tube.center = Vec3(0, 0, 0);
  tube.axis = Vec3(0, 0, 1);
  tube.length = 4;
  struct disc_case {
    const char* name;
    Vec3 p, n, expected;
  };
  const disc_case cases[] = {
      {"beside, facing along the tube", Vec3(3, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)},
      {"beside on the other side", Vec3(0, -3, 1), Vec3(0, 0, 1), Vec3(0, -1, 0)},
      {"beyond the end, tilted", Vec3(0, 3, 5), Vec3(0, 1, 1) / std::sqrt(2.0), Vec3(0, 1, 0)},
  };
  for (const disc_case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 t = cylinder_disc_axis(1.0, tube, c.p, c.n);
    EXPECT_NEAR(t.magnitude(), 1, 1e-12);
    EXPECT_NEAR(dot(t, tube.axis), 0, 1e-12);
    EXPECT_LT((t - c.expected).magnitude(), 1e-12);
  }
}

TEST_F(OctopusTest, AMissingTubeIsAnInternalCheck) {
  octopus_joinery_t octopus(tetrahedron(), props);
  octopus.compute();
  try {
    octopus.cylinder_axis(0, 0);
    FAIL() << "no check";
  } catch (const vorn::assertion_error& e) {
    EXPECT_NE(std::string(e.what()).find("it != cylinder_map.end()"), std::string::npos) << e.what();
  }
}

// The reports list what the records hold: tube lengths, the counter-clockwise
// edges of every vertex with the bend of each tab; the tab labels carry the
// same bends in whole degrees.
TEST_F(OctopusTest, ReportsAgreeWithTheTubesAndTabs) {
  thin_tubes();
  octopus_joinery_t octopus(cube(), props);
  octopus.compute();
  collecting_sink printed;
  {
    scoped_console_sink scoped(printed);
    octopus.print(path("cube"), "none");
  }
  const double tab = 0.5 * std::sqrt(0.4 * 0.4 - 0.1 * 0.1);  // inner diameter 0.4, stock depth 0.1
  EXPECT_EQ(printed.text(),
            stream_text("spider width = 1.5\ntab width = ", tab, "\nfree width = ", (1.5 - tab) / 2, "\n"));
  const std::string edges = plyvex_test::slurp(path("cube-edges.txt"));
  EXPECT_EQ(edges.rfind("Edge information:\nFor each edge, we give its length in inches (or in whatever unit the "
                        "model is\nin) and the two vertices it touches.\n\nParameters:\nouter diameter = 0.50\n"
                        "inner diameter = 0.40\n\nEdges:\n",
                        0),
            0u)
      << edges;
  const auto rows = lines_after(edges, "edge ");
  ASSERT_EQ(rows.size(), 18u);
  for (size_t k = 0; k < rows.size(); k++) {
    const auto& c = octopus.cylinders[k];
    EXPECT_EQ(rows[k], vorn::format_helper("%2d : vertices %d %d, length %.2f", int(k), c.vertex0, c.vertex1,
                                           std::round(c.length * 100) / 100));
  }
  const std::string incidence = plyvex_test::slurp(path("cube-incidence.txt"));
  ASSERT_EQ(incidence.rfind("Vertex Connectivity:\nFor each vertex, we give the list of incident edges in "
                            "counterclockwise order,\nand the bend angle for each vertex-edge pair.  The bend angle "
                            "is positive if the\nspider arm is bent up, negative if it's bent down.\n\nvertex 0 : "
                            "degree ",
                            0),
            0u)
      << incidence;
  const auto vertices = lines_after(incidence, "vertex ");
  const auto arms = lines_after(incidence, "  edge ");
  ASSERT_EQ(vertices.size(), 8u);
  ASSERT_EQ(arms.size(), 36u);
  size_t row = 0;
  for (int i = 0; i < 8; i++) {
    const auto& ns = octopus.mesh->neighbors[size_t(i)];
    EXPECT_EQ(vertices[size_t(i)], vorn::format_helper("%d : degree %zu", i, ns.size()));
    for (int n : ns) {
      SCOPED_TRACE(arms[row]);
      int number = -1;
      double bend = 0;
      ASSERT_EQ(std::sscanf(arms[row++].c_str(), "%d, bend %lf", &number, &bend), 2);
      EXPECT_EQ(&octopus.cylinders.at(size_t(number)), &octopus.cylinder_of(i, n));
      // The bend: the tube's angle above the connector plane.
      const Vec3 A = normalized(octopus.cylinder_of(i, n).ends[1] - octopus.cylinder_of(i, n).ends[0]) *
                     (octopus.cylinder_of(i, n).vertex0 == i ? 1.0 : -1.0);
      const double degrees = std::asin(dot(octopus.mesh->normals[size_t(i)], A)) * 180 / M_PI;
      EXPECT_NEAR(bend, degrees, 0.05 + 1e-9);
      const long whole = std::lround(degrees);
      EXPECT_EQ(octopus.tab_label(i, n), std::to_string(number) + " " +
                                             (whole > 0   ? "U"
                                              : whole < 0 ? "D"
                                                          : "") +
                                             std::to_string(std::labs(whole)) + "\xA7");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path("cube-spiders-0.eps")));
  // Whole units: the outer diameter 0.5 rounds away from zero.
  props->set_checked<int>("length_digits", 0);
  octopus.print(path("whole"), "none");
  EXPECT_NE(plyvex_test::slurp(path("whole-edges.txt")).find("outer diameter = 1\ninner diameter = 0\n"),
            std::string::npos);
}

// Each connector is its core plus one tab per tube, tab wide and
// spider_length long, less a flexure slot across each tab's root: the areas
// add up only when no tab overlaps the core or another tab. Every label
// stays on the material, and the sheets place the connectors apart.
TEST_F(OctopusTest, ConnectorsAreCoresWithOneTabPerTube) {
  thin_tubes();
  octopus_joinery_t octopus(cube(), props);
  octopus.compute();
  const double tab = 0.5 * std::sqrt(0.4 * 0.4 - 0.1 * 0.1), L = 4.0, fw = 0.1, ff = 1.0 / 3.0;
  const auto parts = octopus.connector_parts();
  ASSERT_EQ(parts.size(), 8u);
  for (size_t j = 0; j < parts.size(); j++) {
    SCOPED_TRACE(j);
    const part_t& part = *parts[j];
    const auto& s = octopus.spiders[j];
    const double m = double(s.arms.size());
    EXPECT_NEAR(signed_poly_area(part.polygons), signed_poly_area(s.core) + m * tab * L - m * fw * ff * tab, 1e-6);
    EXPECT_EQ(int(part.polygons.size()), 1 + int(m));  // the outline and one slot per tab
    ASSERT_FALSE(part.labels.empty());
    for (const auto& label : part.labels)
      for (const Vec2& p : label) {
        bool on_edge = false;
        for (const auto& polygon : part.polygons)
          for (size_t k = 0; k < polygon.size() && !on_edge; k++)
            on_edge = segment_t<2>(polygon[k], polygon[(k + 1) % polygon.size()]).distance(p) <
                      1e-6;  // the Boolean rounds to a grid
        EXPECT_TRUE(on_edge || polygon_inside(part.polygons, p)) << p;
      }
  }
  const Layout_t layout = layout_parts_kdtree(parts, Vec2(32, 24), 0.0625, false);
  for (const auto& page : layout)
    for (size_t a = 0; a < page.size(); a++)
      for (size_t b = a + 1; b < page.size(); b++) {
        const Vec2 sa = page[a].part->bbox.max - page[a].part->bbox.min,
                   sb = page[b].part->bbox.max - page[b].part->bbox.min;
        const bool apart =
            page[a].position.x + sa.x <= page[b].position.x || page[b].position.x + sb.x <= page[a].position.x ||
            page[a].position.y + sa.y <= page[b].position.y || page[b].position.y + sb.y <= page[a].position.y;
        EXPECT_TRUE(apart) << a << " " << b;
      }
  octopus.print(path("cube"), "eps");
  EXPECT_TRUE(std::filesystem::exists(path("cube-spiders-0.eps")));
}

// Without slot width the flexures are score lines only: nothing is cut
// from the connector.
TEST_F(OctopusTest, FlexuresWithoutWidthCutNoSlots) {
  thin_tubes();
  props->set_checked<double>("flexure_width_over_depth", 0.0);
  octopus_joinery_t octopus(tetrahedron(), props);
  octopus.compute();
  const double tab = 0.5 * std::sqrt(0.4 * 0.4 - 0.1 * 0.1);
  const auto parts = octopus.connector_parts();
  ASSERT_EQ(parts.size(), 4u);
  for (size_t j = 0; j < 4; j++) {
    ASSERT_EQ(parts[j]->polygons.size(), 1u);
    EXPECT_NEAR(signed_poly_area(parts[j]->polygons), signed_poly_area(octopus.spiders[j].core) + 3 * tab * 4.0, 1e-6);
  }
}

TEST_F(OctopusTest, PrintRefusalsLeaveNothingHalfWritten) {
  thin_tubes();
  octopus_joinery_t octopus(tetrahedron(), props);
  EXPECT_THROW(octopus.print(path("early"), "eps"), std::logic_error);
  EXPECT_FALSE(std::filesystem::exists(path("early-edges.txt")));
  octopus.compute();
  struct refusal {
    const char* name;
    double depth;
    std::string expected;
  };
  for (const refusal& c :
       {refusal{"stock as thick as the bore", 0.4, "octopus joinery: stock depth 0.4 >= inner diameter 0.4"},
        refusal{"negative stock", -0.1, "octopus joinery: stock depth -0.1 is negative"}}) {
    SCOPED_TRACE(c.name);
    props->set_checked<double>("stock_depth", c.depth);
    try {
      octopus.print(path(c.name), "eps");
      FAIL() << "printed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(path(c.name) + "-edges.txt"));
    EXPECT_FALSE(std::filesystem::exists(path(c.name) + "-spiders-0.eps"));
  }
  props->set_checked<double>("stock_depth", 0.1);
  // The incidence report cannot be opened: the edge report is complete and
  // no sheet is written.
  std::filesystem::create_directory(path("blocked-incidence.txt"));
  try {
    octopus.print(path("blocked"), "eps");
    FAIL() << "printed";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "can't open '" + path("blocked-incidence.txt") + "' for writing");
  }
  EXPECT_EQ(lines_after(plyvex_test::slurp(path("blocked-edges.txt")), "edge ").size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(path("blocked-spiders-0.eps")));
}

// Tubes that never settled can turn a connector's walk clockwise: the
// connector is refused by name instead of reaching the cut as an outline
// turned inside out.
TEST_F(OctopusTest, AConnectorFoldedOverItselfIsRefusedByVertex) {
  thin_tubes();
  octopus_joinery_t octopus(tetrahedron(), props);
  octopus.compute();
  auto& s = octopus.spiders[2];
  for (auto& arm : s.arms) arm.dir.y = -arm.dir.y;
  s.extra.y = -s.extra.y;
  try {
    octopus.connector_parts();
    FAIL() << "made the parts";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("the connector of vertex 2 folds over itself"), std::string::npos) << e.what();
  }
}

// A copied connector record is its own: changing the original's lists
// leaves the copy as it was.
TEST(OctopusRecord, ACopiedConnectorKeepsItsOwnArmsAndCore) {
  octopus_joinery_t::spider_t s;
  s.position = Vec3(1, 2, 3);
  s.normal = Vec3(0, 0, 1);
  s.frame(0, 0) = 1;
  s.frame(1, 1) = 1;
  s.arms = {{Vec2(1, 0), Vec2(1, 0)}, {Vec2(0, 1), Vec2(0, 1)}};
  s.extra_index = 1;
  s.extra = Vec2(-1, -1);
  s.centroid = Vec2(0.5, 0.5);
  s.core = {Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)};
  octopus_joinery_t::spider_t copy(s);
  octopus_joinery_t::spider_t assigned;
  assigned = s;
  s.arms[0].point = Vec2(9, 9);
  s.core.push_back(Vec2(7, 7));
  for (const auto* c : {&copy, &assigned}) {
    EXPECT_EQ(c->position, Vec3(1, 2, 3));
    EXPECT_EQ(c->normal, Vec3(0, 0, 1));
    EXPECT_TRUE(c->frame == s.frame);
    ASSERT_EQ(c->arms.size(), 2u);
    EXPECT_EQ(c->arms[0].point, Vec2(1, 0));
    EXPECT_EQ(c->arms[1].dir, Vec2(0, 1));
    EXPECT_EQ(c->extra_index, 1);
    EXPECT_EQ(c->extra, Vec2(-1, -1));
    EXPECT_EQ(c->centroid, Vec2(0.5, 0.5));
    EXPECT_EQ(c->core.size(), 3u);
  }
}

// A model without vertices runs one pass with nothing to move and reports
// empty lists.
TEST_F(OctopusTest, AModelWithoutVerticesRunsOnePassAndReportsNothing) {
  octopus_joinery_t octopus(vorn::TriMesh(), props);
  octopus.compute();
  EXPECT_EQ(lines_after(messages.text(), "axis error = "), std::vector<std::string>{"0, relative center error = 0"});
  EXPECT_EQ(lines_after(messages.text(), "convergence errors = "),
            std::vector<std::string>{"0, intersection errors = 0"});
  EXPECT_EQ(octopus.edge_count(), 0);
  EXPECT_EQ(octopus.total_length(), 0);
  octopus.print(path("empty"), "eps");
  EXPECT_TRUE(lines_after(plyvex_test::slurp(path("empty-edges.txt")), "edge ").empty());
  EXPECT_TRUE(lines_after(plyvex_test::slurp(path("empty-incidence.txt")), "vertex ").empty());
  EXPECT_FALSE(std::filesystem::exists(path("empty-spiders-0.eps")));
}

TEST_F(OctopusTest, SweptVerticesAreTheLowestAlongTheDirection) {
  octopus_joinery_t octopus(cube(), props);
  const auto low = octopus.swept(Vec3(0, 0, 1), 4);
  ASSERT_EQ(low.size(), 4u);
  for (int v : low) EXPECT_EQ(octopus.mesh->vertices[size_t(v)].z, 0);
}

}  // namespace
