/*
 * These tests run panel joinery on a small box mesh and check the cut outlines, label colours and
 * errors of the resulting parts. A shared property table and a box whose panels are merged into
 * tours feed a joinery picked by name, which gets init with the panel set before part is asked for
 * a tour's outline. The joinery holds the same table the test does, so a property can be changed
 * between calls. Further tests cover the table itself, a property absent at construction, and the
 * dash and tick geometry on bare coordinates.
 */
#include "fab/geom/panel-joinery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/polygon.h"
#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

using namespace panel_joinery;
using OpenMesh::FaceHandle;
using plyvex_test::length_cost;

// Adds kerf and stock_depth by hand because install_properties does not supply them, and a joinery
// constructor throws when stock_depth is absent.
boost::shared_ptr<prop_manager> joinery_props() {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  install_properties(*props);
  props->add_prop<double>("kerf", 0.01, true);
  props->add_prop<double>("stock_depth", 0.05, true);
  return props;
}


// A box of panels merged to a few tours, numbered.
struct panelled_box {
  vorn::Ref<vorn::TriMesh> mesh = vorn::new_<vorn::TriMesh>(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(4, 3, 2)));
  panel_set_p set;
  // The merge count is an upper limit, since the loop ends early once step_merge_tours returns
  // false. Ids are normalised only after the last merge, so they number the final tours.
  panelled_box(int merges) {
    set.reset(new panel_set_t(mesh, length_cost, 1, false, {}));
    for (int i = 0; i < merges && set->step_merge_tours(); i++) {
    }
    set->norm_tour_ids();
  }
};

size_t labels_of_color(const part_t& p, Vec3 c) {
  size_t n = 0;
  for (const Vec3& l : p.label_colors) n += l == c;
  return n;
}

TEST(PanelJoinery, TableInstallsOnceWithBounds) {
  prop_manager props;
  install_properties(props);
  const size_t n = props.props.size();
  // Pins the table size, so adding or removing an installed property means updating this number.
  EXPECT_EQ(n, 28u);
  // Changing a value before the second install shows that reinstalling neither duplicates entries
  // nor resets them.
  props.set_prop<double>("seam_radius", 0.3);
  install_properties(props);
  EXPECT_EQ(props.props.size(), n);
  EXPECT_EQ(props.get_value_of<double>("seam_radius"), 0.3);
  auto tick = props.get_prop<double>("tick_radius");
  EXPECT_EQ(tick->units, "in");
  EXPECT_EQ(tick->category, 4);
  EXPECT_TRUE(tick->advanced);
  struct clamp_case {
    const char* name;
    double set, stored;
  };
  for (const char* name : {"perforation_fraction", "multitab_fraction"})
    for (clamp_case c : {clamp_case{"above", 1.5, 1.0}, clamp_case{"below", -0.2, 0.0}}) {
      SCOPED_TRACE(std::string(name) + " " + c.name);
      props.set_prop<double>(name, c.set);
      EXPECT_EQ(props.get_value_of<double>(name), c.stored);
    }
  props.set_prop<double>("seam_radius", -3.0);  // no bounds elsewhere
  EXPECT_EQ(props.get_value_of<double>("seam_radius"), -3.0);
}

TEST(PanelJoinery, TrivialPartIsThePanelWithItsNumberAndFolds) {
  auto props = joinery_props();
  panelled_box box(6);
  auto j = new_joinery("trivial", box.mesh, props);
  ASSERT_TRUE(j);
  j->init(box.set, false);
  size_t folds_seen = 0;
  for (const panel_p& tour : box.set->tours) {
    part_p part = j->part(box.set, tour);
    // Part names are the tour id plus one, so id 0 is named "1".
    EXPECT_EQ(part->name, std::to_string(box.set->tour_ids.at(tour) + 1));
    ASSERT_EQ(part->polygons.size(), 1u);
    std::vector<Vec2> border = tour->border_polygon();
    ASSERT_EQ(part->polygons[0].size(), border.size());
    // Compared exactly, without tolerance: the trivial part keeps the border unshifted even though
    // kerf is 0.01.
    for (size_t i = 0; i < border.size(); i++) EXPECT_EQ(part->polygons[0][i], border[i]);
    EXPECT_EQ(part->colors[0], Vec3(0, 0, 1));
    EXPECT_GT(labels_of_color(*part, Vec3(1, 0, 0)), 0u);  // its number
    // A dashed grey fold line along every fold that bends (a box's diagonals do not).
    size_t bends = 0;
    const vorn::TriMesh& m = *box.mesh;
    for (const flat_tri_t& t : tour->tris)
      for (auto h : face_sides(m, t.face))
        if (!tour->boundary.count(m.edge_handle(h)) && h.idx() % 2 == 0 && std::abs(m.dihedral_angle(m.edge_handle(h))) > 0.1)
          bends++;
    EXPECT_EQ(labels_of_color(*part, fold_line_color) > 0, bends > 0);
    folds_seen += bends;
    for (const error_p& e : part->errors) ADD_FAILURE() << e->str();
  }
  // Without at least one real fold, the comparison above would hold trivially for tours with no
  // fold lines.
  EXPECT_GT(folds_seen, 0u);
}

TEST(PanelJoinery, PerforatedFoldsAreCutNotDrawn) {
  auto props = joinery_props();
  props->set_prop<bool>("perforate", true);
  props->set_prop<bool>("is_label_angles", true);
  panelled_box box(10);
  auto j = new_joinery("trivial", box.mesh, props);
  j->init(box.set, false);
  size_t cut = 0;
  for (const panel_p& tour : box.set->tours) {
    part_p part = j->part(box.set, tour);
    EXPECT_EQ(labels_of_color(*part, fold_line_color), 0u);
    if (part->polygons.size() > 1) cut++;
    // Slots only remove material.
    EXPECT_LE(signed_poly_area(part->polygons), tour->area() + 1e-9);
  }
  EXPECT_GT(cut, 0u);
}

TEST(PanelJoinery, SeamAllowanceOutsideTheBorder) {
  auto props = joinery_props();
  panelled_box box(4);
  auto j = new_joinery("seam", box.mesh, props);
  j->init(box.set, false);
  for (bool bw : {false, true}) {
    SCOPED_TRACE(bw);
    // Switched after init on the same joinery, so part must pick up the current value on each
    // call.
    props->set_prop<bool>("is_bw", bw);
    for (const panel_p& tour : box.set->tours) {
      part_p part = j->part(box.set, tour);
      std::vector<Vec2> border = tour->border_polygon();
      ASSERT_EQ(part->polygons[0].size(), border.size());
      // Distance is positive outside the border, so each corner must sit at least 0.1 beyond it.
      for (Vec2 q : part->polygons[0]) EXPECT_GE(polygon_signed_distance(border, q), 0.1 - 1e-9);
      EXPECT_GT(signed_poly_area(part->polygons[0]), tour->area());
      // Seam line and marks in the tour's colour, or red.
      Vec3 c = bw ? Vec3(1, 0, 0) : box.set->tour_color(tour);
      EXPECT_GT(labels_of_color(*part, c), 0u);
    }
  }
}

TEST(PanelJoinery, MissingHostPropertyIsNamed) {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  install_properties(*props);
  props->add_prop<double>("kerf", 0.01, true);
  try {
    // The mesh argument is default-constructed, so the property check has to come before any use
    // of the mesh.
    trivial_joinery_t j(trimesh_cp(), props);
    FAIL() << "built without stock_depth";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "joinery_t: property \"stock_depth\" is not installed");
  }
}

TEST(PanelJoinery, DottedLinesAndTicks) {
  // Cells of 0.5 centred on a segment of 1: three pieces, ends clamped.
  auto pieces = make_dotted_line(Vec2(0, 0), Vec2(1, 0), 0.5, 0.5, 0, true);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces.front()[0], Vec2(0, 0));
  EXPECT_EQ(pieces.back()[1], Vec2(1, 0));
  for (const auto& p : pieces) {
    ASSERT_EQ(p.size(), 2u);
    EXPECT_LE(p[0].x, p[1].x);
    EXPECT_GE(p[0].x, 0);
    EXPECT_LE(p[1].x, 1);
  }
  auto slots = make_dotted_line(Vec2(0, 0), Vec2(2, 0), 0.5, 0.5, 0.1, false);
  // Half of a 0.5 cell is a 0.25 dash, and at width 0.1 its area is 0.025. The absolute value
  // leaves winding unchecked.
  for (const auto& s : slots) EXPECT_NEAR(std::abs(signed_poly_area(s)), 0.25 * 0.1, 1e-12);
  Vec2 mid, a, b, c, d;
  EXPECT_FALSE(calc_tick(0.0, Vec2(0, 0), Vec2(1, 0), mid, a, b, c, d));
  // With radius 1 an edge of length 3 is refused and 3.5 accepted; the tip then lies one radius
  // left of the midpoint, at (1.75, 1).
  EXPECT_FALSE(calc_tick(1.0, Vec2(0, 0), Vec2(3, 0), mid, a, b, c, d));
  EXPECT_TRUE(calc_tick(1.0, Vec2(0, 0), Vec2(3.5, 0), mid, a, b, c, d));
  EXPECT_EQ(d, Vec2(1.75, 1.0));  // inside: left of the edge
  EXPECT_NEAR(calc_bend_gap(1.0, M_PI / 2), 1.0, 1e-12);
  flat_halfedge_t e{OpenMesh::HalfedgeHandle(0), {OpenMesh::VertexHandle(0), Vec2(0, 0)},
                    {OpenMesh::VertexHandle(1), Vec2(1, 0.5)}};
  EXPECT_EQ(joinery_didnt_fit_error_t(e).str(), "edge [[0,0],[1,0.5]] too small for joinery");
}

}  // namespace
}  // namespace plyvex
