// Cores: the lattice of lines, drilling through closed models, mounting on
// the plane, filter_segment and the strip parts of the cut file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/cores.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/technique.h"
#include "support/meshes.h"
#include "vorn/rotation.h"

namespace {

using namespace plyvex;
using vorn::Vec2;
using vorn::Vec3;

// The octahedron |x| + |y| + |z| <= r about c.
vorn::TriMesh octahedron(const Vec3& c, double r) {
  vorn::TriMesh mesh;
  plyvex_test::add_sphere(mesh, 0, c, r);
  return mesh;
}

abb_tree_t<3, 2> tree_of(const vorn::TriMesh& mesh) { return abb_tree_t<3, 2>(triangles(mesh)); }

// Whether p lies inside the convex closed mesh, within tol: behind every
// face plane. Independent of the ray casts the cores use.
bool inside_convex(const vorn::TriMesh& mesh, const Vec3& p, double tol) {
  for (auto f : mesh.faces()) {
    const auto v = mesh.vertex_handles(f);
    const Vec3 a = mesh.point(v[0]), b = mesh.point(v[1]), c = mesh.point(v[2]);
    // Points outward only when a face is wound counter-clockwise seen from outside. With the other
    // winding, points inside the mesh would be rejected.
    const Vec3 n = vorn::cross(b - a, c - a).normalized();
    // One face with p in front of it is enough to put p outside a convex body. The tolerance
    // matters because the cylinder test also samples the ends of a core, which lie on the caps at
    // distance 0.
    if (vorn::dot(p - a, n) > tol) return false;
  }
  return true;
}

double length(const segment_t<3>& s) { return (s.p1 - s.p0).magnitude(); }

// A property table as the cores technique installs it.
boost::shared_ptr<prop_manager> core_props() {
  // Each call builds a new table, so a value set for one case cannot leak into the next.
  auto props = boost::make_shared<prop_manager>();
  install_host_properties(*props);
  find_technique("cores")->install(*props);
  return props;
}

// The turn is applied first and the move second, to the mesh and to the mounting plane alike, so
// the plane keeps its place relative to the model.
struct frame_case {
  const char* name;
  vorn::Rotation<Vec3> turn;
  Vec3 move;
  bool same_lattice;  // the box's diagonal and the lattice turn with the model
};

TEST(Cores, CoresOfACylinderAreStraightInsideAndAsLongAsIt) {
  const double r = 1.5, h = 4;
  const vorn::TriMesh upright = plyvex_test::prism_mesh(24, r, h);
  // The flat sides lie nearer the axis than the corners: 1.5 * cos(7.5 degrees) is about 1.487.
  // Between that and r = 1.5, a line hits or misses depending on its angle round the axis.
  const double apothem = r * std::cos(M_PI / 24);
  using R = vorn::Rotation<Vec3>;
  // Quarter turns only swap the sides of the axis-aligned box, so its diagonal and the spacing
  // taken from it stay the same. The two oblique turns change the box, hence the spacing, and
  // their core positions cannot be compared with the first case.
  const frame_case cases[] = {
      {"upright", R(), Vec3(0, 0, 0), true},
      {"quarter turn about x", R::from_angle_axis(M_PI / 2, Vec3(1, 0, 0)), Vec3(0, 0, 0), true},
      {"quarter turn about y, moved", R::from_angle_axis(-M_PI / 2, Vec3(0, 1, 0)), Vec3(10, -3, 7), true},
      {"tilted", R::from_rotated_vector(Vec3(0, 0, 1), Vec3(1, 2, 0.5)), Vec3(0, 0, 0), false},
      {"upside down", R::from_rotated_vector(Vec3(0, 0, 1), Vec3(0.2, 0, -1)), Vec3(0, 0, 0), false},
  };
  // Holds the core positions of the upright case, the reference for the later ones.
  std::vector<double> first;
  for (const frame_case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::TriMesh mesh = upright;
    mesh.rotate(c.turn);
    mesh.translate(c.move);
    const Vec3 n = c.turn * Vec3(0, 0, 1), up = c.turn * Vec3(0, 1, 0);
    // The prism's base sits at c.move, so the plane lies 5 below it along the normal. That 5 comes
    // back as the length of the first string piece.
    const Vec3 mount = c.move - 5 * n;
    auto props = core_props();
    props->set_prop<int>("n_strings", 12);
    props->set_prop<Vec3>("mount_plane_normal", n);
    props->set_prop<Vec3>("mount_plane_up", up);
    props->set_prop<Vec3>("mount_plane_point", mount);
    auto tree = boost::make_shared<const abb_tree_t<3, 2>>(triangles(mesh));
    std::vector<Core_t> cores;
    std::vector<error_p> errors;
    std::vector<Layout_t> layouts;
    ASSERT_TRUE(compute_cores(tree, props, cores, errors, layouts));
    // Lines whose axis distance is clearly inside or outside the prism: the
    // inside ones, and only they, become cores.
    const auto [A, B] = core_lattice_vectors(*props, tree->box());
    // The expected count is found from the lattice alone, without drilling, so it can contradict
    // what compute_cores returns.
    size_t inside_lines = 0;
    for (const segment_t<3>& line : planar_2D_lattice(plane_t(mount, n), tree->box(), A, B)) {
      // With n of unit length, the cross product drops the part along the axis and leaves the
      // distance from it, so it does not matter where on the line p0 lies.
      const double axis = vorn::cross(line.p0 - c.move, n).magnitude();
      // A line in the thin band between apothem and r has no certain answer, so the test stops
      // there rather than count it either way.
      ASSERT_TRUE(axis < apothem - 1e-6 || axis > r + 1e-6) << "a line grazes the prism; choose another spacing";
      if (axis < apothem) inside_lines++;
    }
    // Guards against a lattice so coarse that the comparison below would prove little.
    EXPECT_GT(inside_lines, 20u);
    EXPECT_EQ(cores.size(), inside_lines);
    std::vector<double> positions;
    for (const Core_t& core : cores) {
      // The prism is convex, so a line through it has exactly one stretch inside.
      ASSERT_EQ(core.drilled.size(), 1u);
      const segment_t<3>& s = core.drilled[0];
      EXPECT_NEAR(length(s), h, 1e-9);
      // Along the normal and on the core's own line.
      EXPECT_NEAR(vorn::dot(s.p1 - s.p0, n), h, 1e-9);
      EXPECT_LT(core.segment.line_distance(s.p0), 1e-9);
      EXPECT_LT(core.segment.line_distance(s.p1), 1e-9);
      // Takes 21 samples, both ends included.
      for (int k = 0; k <= 20; k++)
        EXPECT_TRUE(inside_convex(mesh, s.p0 + (k / 20.0) * (s.p1 - s.p0), 1e-9)) << k;
      // Free mount, plane below: the string up to the core, then the core.
      ASSERT_EQ(core.pieces.size(), 2u);
      EXPECT_FALSE(core.pieces[0].first);
      EXPECT_NEAR(length(core.pieces[0].second), 5, 1e-9);
      EXPECT_TRUE(core.pieces[1].first);
      // The index names the piece that starts at the mount, here the string that leaves the plane.
      EXPECT_EQ(core.mount_index, 0);
      const Vec2 at = core.plane_pos(plane_t(mount, n), up);
      // Packs both coordinates into one sortable number, in millionths. Within this prism x stays
      // below 1.5e6 in size, well under half of 1e7, so different pairs cannot collide. The sum
      // stays near 1.5e13, which a double holds exactly, so the lists can be compared with plain
      // equality.
      positions.push_back(std::round(at.x * 1e6) + 1e7 * std::round(at.y * 1e6));
    }
    // The same cores, at the same places on the mounting plane, whichever
    // way the model and its plane are turned together.
    std::sort(positions.begin(), positions.end());
    // The upright case must come first, as it fills the reference. Sorting beforehand makes the
    // comparison independent of the order in which cores are returned.
    if (first.empty()) {
      first = positions;
    } else if (c.same_lattice) {
      EXPECT_EQ(positions, first);
    }
  }
}

TEST(Cores, CoresOfARingStayInsideItAndTheirGapsOutside) {
  const vorn::TriMesh ring = plyvex_test::torus_mesh(3, 1, 48, 16);
  const std::vector<triangle_t<3>> tris = triangles(ring);
  struct frame {
    const char* name;
    Vec3 normal, up;
    // Along the axis a line meets the tube of the ring once; across it, a line can enter the near
    // side, cross the hole and enter the far side.
    bool gaps;  // lines across the ring pass through it twice
  };
  for (const frame& f : {frame{"along the axis", Vec3(0, 0, 1), Vec3(0, 1, 0), false},
                         frame{"across the axis", Vec3(1, 0, 0), Vec3(0, 0, 1), true}}) {
    SCOPED_TRACE(f.name);
    auto props = core_props();
    props->set_prop<int>("n_strings", 25);
    props->set_prop<std::string>("mount_type", "hung");
    props->set_prop<Vec3>("mount_plane_normal", f.normal);
    props->set_prop<Vec3>("mount_plane_up", f.up);
    // Puts the plane in front of the whole ring, so that every core begins with a string piece.
    props->set_prop<Vec3>("mount_plane_point", -10 * f.normal);
    std::vector<Core_t> cores;
    std::vector<error_p> errors;
    std::vector<Layout_t> layouts;
    ASSERT_TRUE(compute_cores(boost::make_shared<const abb_tree_t<3, 2>>(tris), props, cores, errors, layouts));
    ASSERT_GT(cores.size(), 20u);
    size_t gaps = 0;
    for (const Core_t& core : cores) {
      ASSERT_FALSE(core.pieces.empty());
      EXPECT_FALSE(core.pieces.front().first);  // the string from the plane
      // Piece 0 is the string from the plane, checked above, so gaps are counted from piece 1 on.
      for (size_t i = 1; i < core.pieces.size(); i++) {
        const auto& [inside, s] = core.pieces[i];
        if (inside) {
          // Samples only tenths 1 to 9, because the ends lie on the surface, where an inside test
          // may go either way.
          for (int k = 1; k < 10; k++) EXPECT_TRUE(plyvex_test::brute_inside(tris, s.p0 + (k / 10.0) * (s.p1 - s.p0)));
        } else {
          gaps++;
          EXPECT_FALSE(plyvex_test::brute_inside(tris, 0.5 * (s.p0 + s.p1)));
        }
      }
    }
    // Also makes sure that the gap branch above really ran for the frame across the axis and did
    // not run for the other.
    EXPECT_EQ(gaps > 0, f.gaps);
  }
}

TEST(Cores, DrillingCasesByHand) {
  // Two stacked boxes with a gap, their overlap, a fan centre, a touch.
  vorn::TriMesh stacked = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 1));
  stacked.add_mesh(plyvex_test::box_mesh(Vec3(0, 0, 2), Vec3(2, 2, 3)));
  // These shells share z from 1 to 2. Flipping between in and out at each surface hit would give 0
  // to 1 and 2 to 3, but the expected result is the union, one stretch from 0 to 3.
  vorn::TriMesh overlapping = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2));
  overlapping.add_mesh(plyvex_test::box_mesh(Vec3(0, 0, 1), Vec3(2, 2, 3)));
  const vorn::TriMesh prism = plyvex_test::prism_mesh(12, 1, 2);
  const vorn::TriMesh diamond = octahedron(Vec3(0, 0, 0), 1);
  const vorn::TriMesh cube = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  struct drill_case {
    const char* name;
    const vorn::TriMesh* mesh;
    Vec3 p0, p1;
    bool invert;
    std::vector<std::pair<double, double>> stretches;  // z ranges
  };
  // Inversion gives the complement within the segment: from -1 to 4, the boxes at 0 to 1 and 2 to
  // 3 leave -1 to 0, 1 to 2 and 3 to 4. A segment that starts inside opens its first stretch at
  // its own start, 0.5. A hit on a vertex or edge shared by several triangles must count as one
  // crossing, and a line that only touches a corner must give no stretch.
  const drill_case cases[] = {
      {"misses", &stacked, Vec3(5, 1, -1), Vec3(5, 1, 4), false, {}},
      {"two boxes", &stacked, Vec3(1.3, 0.6, -1), Vec3(1.3, 0.6, 4), false, {{0, 1}, {2, 3}}},
      {"two boxes inverted", &stacked, Vec3(1.3, 0.6, -1), Vec3(1.3, 0.6, 4), true, {{-1, 0}, {1, 2}, {3, 4}}},
      {"overlapping shells", &overlapping, Vec3(0.5, 0.7, -1), Vec3(0.5, 0.7, 4), false, {{0, 3}}},
      {"starts inside", &stacked, Vec3(1.3, 0.6, 0.5), Vec3(1.3, 0.6, 4), false, {{0.5, 1}, {2, 3}}},
      {"through the caps' fan centres", &prism, Vec3(0, 0, -1), Vec3(0, 0, 3), false, {{0, 2}}},
      {"through a face diagonal", &cube, Vec3(0.5, 0.5, -1), Vec3(0.5, 0.5, 2), false, {{0, 1}}},
      {"touches a corner", &diamond, Vec3(1, 0, -2), Vec3(1, 0, 2), false, {}},
  };
  for (const drill_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor does the drilling, so the stretches can be read without any mounting step.
    const Core_t core(tree_of(*c.mesh), segment_t<3>(c.p0, c.p1), c.invert);
    ASSERT_EQ(core.drilled.size(), c.stretches.size());
    for (size_t i = 0; i < c.stretches.size(); i++) {
      EXPECT_NEAR(core.drilled[i].p0.z, c.stretches[i].first, 1e-9) << i;
      EXPECT_NEAR(core.drilled[i].p1.z, c.stretches[i].second, 1e-9) << i;
      EXPECT_NEAR(core.drilled[i].p0.x, c.p0.x, 1e-9);
      EXPECT_NEAR(core.drilled[i].p1.y, c.p0.y, 1e-9);
    }
    // Drilling alone makes no pieces. Until a mount call the index stays -1 and the text is
    // "empty", even when there are stretches.
    EXPECT_EQ(core.mount_index, -1);
    EXPECT_EQ(core.text_output("in"), "empty");
  }
  // drill_cores keeps the lines with a stretch, in order.
  const std::vector<segment_t<3>> lines = {segment_t<3>(Vec3(5, 1, -1), Vec3(5, 1, 4)),
                                           segment_t<3>(Vec3(1, 1, -1), Vec3(1, 1, 4)),
                                           segment_t<3>(Vec3(0.5, 1.5, -1), Vec3(0.5, 1.5, 4))};
  // The first line passes beside the boxes at x = 5 and is dropped; the other two keep their
  // relative order.
  const std::vector<Core_t> cores = drill_cores(tree_of(stacked), lines, false);
  ASSERT_EQ(cores.size(), 2u);
  EXPECT_EQ(cores[0].segment.p0, lines[1].p0);
  EXPECT_EQ(cores[1].segment.p0, lines[2].p0);
}

// A core along z whose stretches are the given z ranges.
Core_t core_along_z(const std::vector<std::pair<double, double>>& stretches) {
  // An empty tree drills nothing, so the stretches are exactly those added below. The segment from
  // -10 to 10 contains every plane height used in the mounting cases.
  Core_t core(abb_tree_t<3, 2>(), segment_t<3>(Vec3(0, 0, -10), Vec3(0, 0, 10)), false);
  for (const auto& [a, b] : stretches) core.drilled.emplace_back(Vec3(0, 0, a), Vec3(0, 0, b));
  return core;
}

TEST(Cores, MountingGivesPiecesInOrderWithTheMount) {
  struct mount_case {
    const char* name;
    std::vector<std::pair<double, double>> drilled;
    bool pinboard;
    double plane_z;
    bool one_sided;
    const char* text;
    // The mount comes before the piece of this index. A value equal to the number of pieces puts
    // it after the last one, and -1 means that no mount is recorded.
    int mount_index;
  };
  // In the text, i is a piece inside the model and o a string outside it. For stretches 0 to 1 and
  // 2 to 3 with the plane at 1.5, the gap is split into 1 to 1.5 and 1.5 to 2, which puts the
  // mount at index 2. One-sided mounting keeps only what lies above the plane: at 2.5 just 2.5 to
  // 3 is left. A pinboard core becomes one solid piece that bridges the gaps and reaches the
  // plane, so 1 to 2 and 3 to 4 with the plane at 0 give a length of 4.
  const mount_case cases[] = {
      {"hung from a plane below", {{2, 5.5}}, false, 0, false, "mount; o: 2in; i: 3.5in; ", 0},
      {"hung, plane in the gap", {{0, 1}, {2, 3}}, false, 1.5, false, "i: 1in; o: 0.5in; mount; o: 0.5in; i: 1in; ", 2},
      {"hung, plane through a stretch", {{0, 2}}, false, 0.5, false, "i: 0.5in; mount; i: 1.5in; ", 1},
      {"one-sided, plane through a stretch", {{0, 2}}, false, 0.5, true, "mount; i: 1.5in; ", 0},
      {"one-sided drops what lies behind", {{0, 1}, {2, 3}}, false, 2.5, true, "mount; i: 0.5in; ", 0},
      {"one-sided, all behind", {{0, 1}}, false, 5, true, "empty", -1},
      {"hung, plane above", {{0, 1}}, false, 3, false, "i: 1in; o: 2in; mount;", 2},
      {"hung, plane at the core's start", {{0, 2}}, false, 0, false, "mount; i: 2in; ", 0},
      {"pinboard, plane below", {{1, 2}, {3, 4}}, true, 0, false, "mount; i: 4in; ", 0},
      {"pinboard, plane above", {{1, 2}}, true, 5, false, "i: 4in; ", -1},
  };
  for (const mount_case& c : cases) {
    SCOPED_TRACE(c.name);
    Core_t core = core_along_z(c.drilled);
    const plane_t plane(Vec3(0, 0, c.plane_z), Vec3(0, 0, 1));
    if (c.pinboard) core.mount_pinboard(plane, c.one_sided);
    else core.mount_hung(plane, c.one_sided);
    EXPECT_EQ(core.text_output("in"), c.text);
    EXPECT_EQ(core.mount_index, c.mount_index);
    // Pieces run up the core, one after the next.
    for (size_t i = 0; i < core.pieces.size(); i++) {
      const segment_t<3>& s = core.pieces[i].second;
      // Strictly greater, so a piece of no length fails. A plane exactly at the start of a core
      // must not add an empty string there.
      EXPECT_GT(s.p1.z, s.p0.z) << i;
      if (i > 0) {
        EXPECT_NEAR(core.pieces[i - 1].second.p1.z, s.p0.z, 1e-12) << i;
      }
    }
    // The mount lies on the plane.
    if (c.mount_index >= 0 && c.mount_index < int(core.pieces.size())) {
      // Index -1 and an index one past the end have no piece to look at, which is why the
      // condition leaves them out.
      EXPECT_NEAR(core.pieces[size_t(c.mount_index)].second.p0.z, c.plane_z, 1e-12);
    }
  }
}

TEST(Cores, FilterSegmentReplacesTheEndsBehindThePlane) {
  const plane_t plane(Vec3(0, 0, 1), Vec3(0, 0, 1));  // behind: z < 1
  // Differs from every end in the table, so a replaced end cannot be mistaken for a kept one.
  const Vec3 point(7, 7, 7);
  struct filter_case {
    const char* name;
    Vec3 p0, p1;
    // The expected return value, true only when both ends lie behind. A single end behind is still
    // replaced, but the call returns false.
    bool both;
    bool replaced0, replaced1;
  };
  const filter_case cases[] = {
      {"both in front", Vec3(0, 0, 2), Vec3(1, 0, 3), false, false, false},
      {"start behind", Vec3(0, 0, 0), Vec3(1, 0, 3), false, true, false},
      {"end behind", Vec3(0, 0, 3), Vec3(1, 0, -3), false, false, true},
      {"both behind", Vec3(0, 0, 0), Vec3(1, 0, 0.5), true, true, true},
      {"on the plane counts as in front", Vec3(0, 0, 1), Vec3(1, 0, 1), false, false, false},
  };
  for (const filter_case& c : cases) {
    SCOPED_TRACE(c.name);
    segment_t<3> s(c.p0, c.p1);
    EXPECT_EQ(filter_segment(s, point, plane), c.both);
    // Exact comparison: a kept end must be left untouched, and a replaced one must equal the given
    // point rather than the place where the segment meets the plane.
    EXPECT_EQ(s.p0, c.replaced0 ? point : c.p0);
    EXPECT_EQ(s.p1, c.replaced1 ? point : c.p1);
  }
}

TEST(Cores, LatticeLinesCoverTheBoxAlongTheNormal) {
  const box_t<3, double> box(Vec3(0, 0, 0), Vec3(4, 4, 1));
  const plane_t plane(Vec3(0, 0, -3), Vec3(0, 0, 1));
  // Spacing 1 from the centre (2, 2): x and y in 0, 1, ..., 4.
  const std::vector<segment_t<3>> lines = planar_2D_lattice(plane, box, Vec3(0, 1, 0), Vec3(1, 0, 0));
  // Five positions in x times five in y, so lines on the border of the box are included.
  ASSERT_EQ(lines.size(), 25u);
  std::vector<std::pair<double, double>> at;
  // The lines overrun the box by a millionth of its diagonal, sqrt(16 + 16 + 1), at each end. They
  // therefore start and stop just outside the faces instead of on them, and do not reach down to
  // the plane at z = -3.
  const double m = 1e-6 * std::sqrt(33.0);
  for (const segment_t<3>& s : lines) {
    EXPECT_NEAR(s.p0.z, -m, 1e-12);
    EXPECT_NEAR(s.p1.z, 1 + m, 1e-12);
    EXPECT_EQ(s.p0.x, s.p1.x);
    EXPECT_EQ(s.p0.y, s.p1.y);
    EXPECT_EQ(s.p0.x, std::round(s.p0.x));
    at.emplace_back(s.p0.x, s.p0.y);
  }
  std::sort(at.begin(), at.end());
  // No position may occur twice. std::unique only finds neighbouring duplicates, so it relies on
  // the sort before it.
  EXPECT_EQ(std::unique(at.begin(), at.end()), at.end());
  // A default box is empty and gives no lines, rather than an error.
  EXPECT_TRUE(planar_2D_lattice(plane, box_t<3, double>(), Vec3(0, 1, 0), Vec3(1, 0, 0)).empty());
  // A spacing wider than the box still gives the line through the centre.
  EXPECT_EQ(planar_2D_lattice(plane, box, Vec3(0, 10, 0), Vec3(10, 0, 0)).size(), 1u);
  // Vectors that span no lattice, and more lines than allowed.
  EXPECT_THROW(planar_2D_lattice(plane, box, Vec3(0, 1, 0), Vec3(0, 2, 0)), invalid_input_error);
  // The second vector runs along the normal and has no extent in the plane, so the pair spans only
  // a line there.
  EXPECT_THROW(planar_2D_lattice(plane, box, Vec3(0, 1, 0), Vec3(0, 0, 1)), invalid_input_error);
  try {
    // A spacing of 0.01 over a side of 4 gives 400 steps each way, far over the limit passed as
    // the last argument.
    planar_2D_lattice(plane, box, Vec3(0, 0.01, 0), Vec3(0.01, 0, 0), 1000);
    ADD_FAILURE() << "160000 lines made under a limit of 1000";
  } catch (const std::runtime_error& e) {
    // The message has to name the property, so that a user knows which limit was reached.
    EXPECT_NE(std::string(e.what()).find("max_lattice_points"), std::string::npos) << e.what();
  }
}

TEST(Cores, LatticeVectorsFromTheProperties) {
  const box_t<3, double> box(Vec3(0, 0, 0), Vec3(3, 4, 12));  // diagonal 13
  boost::shared_ptr<prop_manager> props = copy_props(*core_props());  // no bounds: bad values get through
  props->set_prop<int>("n_strings", 13);
  // The spacing is the box diagonal divided by n_strings, 13 / 13 = 1. The first vector follows
  // the up direction, and the second is up cross normal, here the x axis.
  auto [a, b] = core_lattice_vectors(*props, box);
  EXPECT_NEAR((a - Vec3(0, 1, 0)).magnitude(), 0, 1e-12);
  EXPECT_NEAR((b - Vec3(1, 0, 0)).magnitude(), 0, 1e-12);
  props->set_prop<std::string>("lattice_type", "hexagonal");
  std::tie(a, b) = core_lattice_vectors(*props, box);
  EXPECT_NEAR(b.magnitude(), 1, 1e-12);
  // For two vectors of length 1 the dot product is the cosine of the angle between them, and cos
  // 60 degrees is 0.5.
  EXPECT_NEAR(vorn::dot(a, b), 0.5, 1e-12);  // 60 degrees apart
  EXPECT_NEAR(b.z, 0, 1e-12);
  struct bad_case {
    const char* property;
    std::function<void(prop_manager&)> set;
  };
  // An up vector of (0, 0, -2) is not zero but is parallel to the normal, so it leaves no
  // direction within the plane. The error must then name mount_plane_up and not the normal.
  const bad_case bad[] = {
      {"n_strings", [](prop_manager& p) { p.set_prop<int>("n_strings", 0); }},
      {"mount_plane_up", [](prop_manager& p) { p.set_prop<Vec3>("mount_plane_up", Vec3(0, 0, 0)); }},
      {"mount_plane_up", [](prop_manager& p) { p.set_prop<Vec3>("mount_plane_up", Vec3(0, 0, -2)); }},
      {"mount_plane_normal", [](prop_manager& p) { p.set_prop<Vec3>("mount_plane_normal", Vec3(0, 0, 0)); }},
      {"lattice_type",
       [](prop_manager& p) {  // a host's plain string property, not the installer's choice list
         p.props.erase("lattice_type");
         p.add_prop<std::string>("lattice_type", "cubic", true);
       }},
  };
  for (const bad_case& c : bad) {
    SCOPED_TRACE(c.property);
    // Starts again from good values, so that each case has exactly one bad property.
    boost::shared_ptr<prop_manager> p = copy_props(*core_props());
    c.set(*p);
    try {
      core_lattice_vectors(*p, box);
      ADD_FAILURE() << "no error";
    } catch (const property_error& e) {
      EXPECT_EQ(e.property, c.property);
    }
    // compute_cores reports it and leaves the cores as they were.
    std::vector<Core_t> cores(1, core_along_z({{0, 1}}));
    std::vector<error_p> errors;
    std::vector<Layout_t> layouts;
    collecting_sink sink;
    {
      scoped_console_sink quiet(sink);
      EXPECT_FALSE(compute_cores(boost::make_shared<const abb_tree_t<3, 2>>(triangles(plyvex_test::prism_mesh(8, 1, 1))), p, cores,
                                 errors, layouts));
    }
    EXPECT_EQ(cores.size(), 1u);
    // A bad property shows in the false result and adds no entry to this list.
    EXPECT_TRUE(errors.empty());
  }
}

TEST(Cores, TooManyCoresAreRefusedBeforeTheLattice) {
  auto props = core_props();
  props->set_prop<int>("n_strings", 40);  // spacing sqrt(3)/40: about 530 lines meet a unit cube
  const auto tree = boost::make_shared<const abb_tree_t<3, 2>>(triangles(plyvex_test::box_mesh(Vec3(0, 0, 0),
                                                                                                 Vec3(1, 1, 1))));
  // About 23 lines fit along each side, since 1 / 0.0433 is 23.1. A limit of 20000 must still be
  // refused, so the limit is not simply compared with the roughly 530 lines that meet the cube.
  for (const auto& [limit, allowed] : {std::pair<int, bool>{1000, false}, {20000, false}, {1000000, true}}) {
    SCOPED_TRACE(limit);
    props->set_prop<int>("max_lattice_points", limit);
    std::vector<Core_t> cores(1, core_along_z({{0, 1}}));
    std::vector<error_p> errors;
    std::vector<Layout_t> layouts;
    collecting_sink sink;
    bool ok = false;
    {
      scoped_console_sink quiet(sink);
      ok = compute_cores(tree, props, cores, errors, layouts);
    }
    EXPECT_EQ(ok, allowed);
    if (allowed) {
      // 23 * 23 = 529 lines is the estimate, and 500 leaves room for how the lattice falls on the
      // cube's edges.
      EXPECT_GT(cores.size(), 500u);
    } else {
      EXPECT_EQ(cores.size(), 1u);
      EXPECT_NE(sink.text().find("core computation error: the core spacing is too fine"), std::string::npos);
      EXPECT_NE(sink.text().find("max_lattice_points"), std::string::npos);
    }
  }
}

TEST(Cores, CutFileMakesOneStripPerInsidePiece) {
  // Two boxes stacked with a gap: hung cores of two inside pieces each.
  vorn::TriMesh mesh = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 1));
  mesh.add_mesh(plyvex_test::box_mesh(Vec3(0, 0, 2), Vec3(2, 2, 4)));
  for (bool channel : {false, true}) {
    SCOPED_TRACE(channel ? "with channels" : "no channels");
    auto props = core_props();
    props->set_prop<int>("n_strings", 5);
    props->set_prop<std::string>("mount_type", "hung");
    props->set_prop<Vec3>("mount_plane_point", Vec3(0, 0, 10));  // above: strings run up to it
    props->set_prop<std::string>("output_type", "cutfile");
    props->set_prop<bool>("make_string_channel", channel);
    const double kerf = props->get_value_of<double>("kerf"), depth = props->get_value_of<double>("core_stock_depth");
    std::vector<Core_t> cores;
    std::vector<error_p> errors;
    // Three leftover layouts go in and one must come out, which shows that old contents are
    // replaced and not added to.
    std::vector<Layout_t> layouts(3);
    ASSERT_TRUE(compute_cores(boost::make_shared<const abb_tree_t<3, 2>>(triangles(mesh)), props, cores, errors,
                              layouts));
    ASSERT_FALSE(cores.empty());
    ASSERT_EQ(layouts.size(), 1u);
    std::vector<part_p> parts;
    for (const auto& page : layouts[0])
      for (const LayoutInfo& info : page) parts.push_back(info.part);
    // Each line crosses both boxes, so each core has two inside pieces; the string pieces get no
    // strip.
    ASSERT_EQ(parts.size(), 2 * cores.size());
    size_t short_strips = 0;
    for (const part_p& part : parts) {
      const int yellow = int(std::count(part->colors.begin(), part->colors.end(), Vec3(1, 1, 0)));
      const int green = int(std::count(part->colors.begin(), part->colors.end(), Vec3(0, 1, 0)));
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      for (const Vec2& p : part->polygons[0]) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
      // The outline is longer than the piece by one kerf, so taking it off gives back the piece
      // length: 1 for the lower box, 2 for the upper.
      const double L = x1 - x0 - kerf;
      EXPECT_NEAR(y1 - y0, depth, 1e-12);  // across: from -kerf/2 down to -depth - kerf/2
      ASSERT_TRUE(std::abs(L - 1) < 1e-9 || std::abs(L - 2) < 1e-9) << L;
      // The lower piece (length 1) is continued by the string to the upper
      // one; the upper piece is followed only by the string to the plane.
      const bool lower = std::abs(L - 1) < 1e-9;
      // Adds 1 for a lower piece and 0 for an upper one.
      short_strips += lower;
      EXPECT_EQ(yellow, lower ? 2 : 1);
      // Channels add one green entry for each yellow one; without them there is no green at all.
      EXPECT_EQ(green, channel ? yellow : 0);
      EXPECT_FALSE(part->labels.empty());
    }
    // One short strip per core, and with two strips per core the other half must be the long ones.
    EXPECT_EQ(short_strips, cores.size());
  }
  // An empty model: no core, and the one layout of no strip.
  auto props = core_props();
  props->set_prop<std::string>("output_type", "cutfile");
  // Two stale cores go in. Unlike a refused call, which keeps the list, a successful run on an
  // empty model must clear it.
  std::vector<Core_t> cores(2, core_along_z({{0, 1}}));
  std::vector<error_p> errors;
  std::vector<Layout_t> layouts;
  ASSERT_TRUE(compute_cores(boost::make_shared<const abb_tree_t<3, 2>>(), props, cores, errors, layouts));
  EXPECT_TRUE(cores.empty());
  ASSERT_EQ(layouts.size(), 1u);
}

TEST(Cores, FreeMountIgnoresOneSided) {
  const vorn::TriMesh mesh = plyvex_test::prism_mesh(16, 1, 3);
  // Indexed by the one_sided flag: entry 0 for false, entry 1 for true.
  std::vector<std::string> texts[2];
  for (bool one_sided : {false, true}) {
    auto props = core_props();
    props->set_prop<int>("n_strings", 6);
    // The plane cuts the prism at a third of its height, so one-sided mounting would have
    // something to remove. The mount type is left at its default, the free mount.
    props->set_prop<Vec3>("mount_plane_point", Vec3(0, 0, 1));
    props->set_prop<bool>("one_sided", one_sided);
    std::vector<Core_t> cores;
    std::vector<error_p> errors;
    std::vector<Layout_t> layouts;
    ASSERT_TRUE(compute_cores(boost::make_shared<const abb_tree_t<3, 2>>(triangles(mesh)), props, cores, errors,
                              layouts));
    for (const Core_t& c : cores) texts[one_sided].push_back(c.text_output("in"));
  }
  // Without this, two empty lists would compare equal and the test would pass without any core.
  ASSERT_FALSE(texts[0].empty());
  EXPECT_EQ(texts[0], texts[1]);
  // The part from 0 to 1 behind the plane is still there. Had the flag been obeyed, the text would
  // begin with the mount.
  EXPECT_EQ(texts[0][0], "i: 1in; mount; i: 2in; ");
}

}  // namespace
