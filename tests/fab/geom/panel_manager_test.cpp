/*
 * Drives the panel manager the way a host program would. A property table is filled first, the
 * manager is built on it and a mesh, and then panels, parts and sheet layouts are computed in that
 * order. The panel set of the first stage feeds the second, whose parts feed the third, and one
 * error list travels along, so a test can tell which stage complained. Bad tables, unknown joinery
 * and exceeded page budgets are expected as exceptions, while parts that cannot be made and failed
 * layouts are expected as records in the list.
 */
#include "fab/geom/panel-manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "fab/base/props.h"
#include "fab/geom/polygon.h"
#include "support/layout_check.h"
#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

vorn::Ptr<vorn::TriMesh> sphere(int levels, double r) { return plyvex_test::sphere_mesh(levels, r); }

using panel_manager = paneler::panel_manager;

// A table as a host makes it: both panel tables and the host's own.
boost::shared_ptr<prop_manager> host_props(const char* skip = "") {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  panel_joinery::install_properties(*props);
  panel_manager::install_properties(*props);
  // These six sizes are the host's share of the table. The one named by skip is left out, which
  // lets a test build an incomplete table or add that property itself with another type.
  for (auto [name, value] : {std::pair<const char*, double>{"stock_width", 48}, {"stock_height", 24},
                             {"page_width", -1}, {"page_height", -1}, {"kerf", 0.01}, {"stock_depth", 0.02}})
    if (std::string(name) != skip) props->add_prop<double>(name, value, true);
  props->set_prop<std::string>("joinery", "trivial");
  return props;
}

vorn::Ptr<vorn::TriMesh> box(Vec3 lo, Vec3 hi) { return vorn::new_<vorn::TriMesh>(plyvex_test::box_mesh(lo, hi)); }

TEST(PanelManager, PropertyTable) {
  prop_manager props;
  panel_manager::install_properties(props);
  EXPECT_EQ(props.get_value_of<std::string>("joinery"), "rivet");
  EXPECT_EQ(props.get_value_of<int>("seed"), 0);
  EXPECT_TRUE(props.get_value_of<bool>("allow_touch_self"));
  EXPECT_FALSE(props.get_value_of<bool>("limit_size"));
  // Only the host knows its stock, so the installer must leave this name free for the host to add.
  EXPECT_FALSE(props.has_prop("stock_width"));  // the host's
  EXPECT_TRUE(props.has_prop("collect_coplanar_tris"));
  EXPECT_TRUE(props.has_prop("layout_slow_threshold"));  // the physics layout's
  auto area = props.get_prop<double>("max_area");
  EXPECT_EQ(area->units, "in");
  EXPECT_EQ(area->unit_power, "\xB2");
  EXPECT_EQ(area->category, 2);
  auto joinery = props.get_prop<std::string>("joinery");
  EXPECT_EQ(joinery->help, "determines the type of joinery panels will be\nconnected with along their edges");
  EXPECT_EQ(props.get_prop<double>("max_dihedral_angle")->step, 1.0);
  EXPECT_EQ(props.get_prop<double>("edge_grow_threshold")->units, "rad");
  // The choice list holds the eleven kinds.
  props.set_prop<std::string>("joinery", "tongue");
  EXPECT_EQ(props.get_value_of<std::string>("joinery"), "tongue");
  // A value outside the choice list is dropped without an exception, and the earlier "tongue"
  // stays in force.
  props.set_prop<std::string>("joinery", "glue");
  EXPECT_EQ(props.get_value_of<std::string>("joinery"), "tongue");
}

TEST(PanelManager, MissingHostPropertiesAreNamedWhenBuilt) {
  for (const char* name : {"kerf", "stock_depth", "page_width", "stock_height"}) {
    SCOPED_TRACE(name);
    try {
      // The check has to happen in the constructor, before any stage runs. If it does not throw,
      // the next line fails the test and leaves it.
      panel_manager m(host_props(name), sphere(1, 1));
      FAIL() << "built without " << name;
    } catch (const std::invalid_argument& e) {
      // The message must hold the property name inside double quotes, so a host can see which one
      // it forgot.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + name + "\""), std::string::npos) << e.what();
    }
  }
  // A property of another type is named as well.
  auto props = host_props("kerf");
  // The name is now present but holds an int, so a check for the name alone would not be enough.
  props->add_prop<int>("kerf", 0, true);
  EXPECT_THROW(panel_manager(props, sphere(1, 1)), std::invalid_argument);
}

TEST(PanelManager, PanelsPartsAndLayoutOfASphere) {
  auto props = host_props();
  props->set_prop<int>("seed", 3);
  auto mesh = sphere(2, 3.0);
  panel_manager m(props, mesh);
  panel_set_p set;
  std::vector<error_p> errors;
  m.compute_panel(mesh, set, errors, 0);
  ASSERT_TRUE(set);
  EXPECT_TRUE(errors.empty());
  ASSERT_GE(set->tours.size(), 1u);
  // Fewer tours than triangles shows that at least one merge took place.
  ASSERT_LT(set->tours.size(), mesh->n_faces());  // merged
  double mesh_area = 0;
  for (auto f : mesh->faces()) mesh_area += mesh->area(f);
  double total = 0;
  for (const panel_p& t : set->tours) {
    total += t->area();
    EXPECT_FALSE(t->is_intersect_self());
  }
  // Unfolding keeps each triangle's shape, so the flat areas add up to the surface area as long as
  // no face is lost or counted twice.
  EXPECT_NEAR(total, mesh_area, 1e-9);

  std::vector<part_p> parts;
  m.compute_parts(set, parts, errors);
  // Parts come in the order of the set's tours. The loop below pairs them by index, so the counts
  // must agree before it starts.
  ASSERT_EQ(parts.size(), set->tours.size());
  std::set<std::string> names;
  size_t i = 0;
  for (const panel_p& t : set->tours) {
    const part_p& p = parts[i++];
    names.insert(p->name);
    ASSERT_FALSE(p->polygons.empty());
    // The trivial outline is the flat panel, turned: same area.
    EXPECT_NEAR(signed_poly_area(p->polygons[0]), t->area(), 1e-9);
    EXPECT_FALSE(p->labels.empty());  // its number at least
  }
  // The set drops duplicates, so equal sizes mean that no two parts share a name.
  EXPECT_EQ(names.size(), parts.size());
  EXPECT_TRUE(names.count("1"));

  std::vector<Layout_t> layouts;
  m.compute_layouts(parts, layouts, errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(layouts.size(), 1u);
  // The sheet is the 48 by 24 stock from the host table, because both page sizes are -1 there.
  auto report = plyvex_test::check_layout(layouts.back(), parts, {}, Vec2(48, 24), 1e-6, 1e-6);
  EXPECT_TRUE(report.sound()) << report.summary();
  EXPECT_FALSE(props->is_changed);
}

TEST(PanelManager, NoMergingWithTargetZero) {
  auto props = host_props();
  // A target of 0 turns merging off, which leaves one tour for each face.
  props->set_prop<int>("target_num_tours", 0);
  auto mesh = sphere(1, 1);
  panel_manager m(props, mesh);
  panel_set_p set;
  std::vector<error_p> errors;
  m.compute_panel(mesh, set, errors, 0);
  EXPECT_EQ(set->tours.size(), mesh->n_faces());
  // Every merge forbidden: one tour per triangle, no failure.
  props->set_prop<int>("target_num_tours", 1);
  // Neighbouring faces of the sphere meet at an angle, so a limit of 0 rules out every pair even
  // though the target asks for a single tour.
  props->set_prop<double>("max_dihedral_angle", 0.0);
  m.compute_panel(mesh, set, errors, 0);
  EXPECT_EQ(set->tours.size(), mesh->n_faces());
}

TEST(PanelManager, AJoineryNotBuiltIsAClearError) {
  auto props = host_props();
  // Every choice of the installed kind list is built: a caller that
  // installs the name as plain text can still ask for one that is not.
  props->props.erase("joinery");
  props->add_prop<std::string>("joinery", std::string("woven"), true);
  auto mesh = sphere(1, 1);
  panel_manager m(props, mesh);
  panel_set_p set;
  std::vector<error_p> errors;
  try {
    // The manager is built outside the try block, so the unknown kind has to get through the
    // constructor and be reported only when panels are computed.
    m.compute_panel(mesh, set, errors, 0);
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "panel_manager: the joinery \"woven\" is not available");
  }
}

TEST(PanelManager, PageBudgetOnTheFlatArea) {
  struct budget_case {
    const char* name;
    double side;  // a cube of this side has 6 side^2 of area
    double page_w, page_h;
    // The page limit handed to compute_panel, where 0 means no limit.
    int pages;
    bool throws;
  };
  // The flat area is held against pages times page area, and a page size of -1 falls back to the
  // stock sheet. Two sheets give 2 * 48 * 24 = 2304, too little for a cube of side 20 with 6 * 400
  // = 2400. Two 30 by 20 pages give 1200, which is enough for 1000.
  const budget_case cases[] = {
      {"2400 over two stock sheets (2304)", 20, -1, -1, 2, true},
      {"2400 over two 30x20 pages (1200)", 20, 30, 20, 2, true},
      {"1000 over two 30x20 pages", std::sqrt(1000.0 / 6), 30, 20, 2, false},
      {"no budget", 20, -1, -1, 0, false},
  };
  for (const budget_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto props = host_props();
    props->set_prop<int>("target_num_tours", 0);
    props->set_prop<double>("page_width", c.page_w);
    props->set_prop<double>("page_height", c.page_h);
    auto mesh = box(Vec3(0, 0, 0), Vec3(c.side, c.side, c.side));
    panel_manager m(props, mesh);
    panel_set_p set;
    std::vector<error_p> errors;
    if (c.throws) {
      EXPECT_THROW(m.compute_panel(mesh, set, errors, c.pages), paneler::too_many_pages_t);
      // One base for every page-budget error.
      EXPECT_THROW(m.compute_panel(mesh, set, errors, c.pages), slicer::too_many_pages_t);
      // The output pointer stays empty when the budget stops the stage, so a caller never sees a
      // half-built set.
      EXPECT_FALSE(set);
    } else {
      m.compute_panel(mesh, set, errors, c.pages);
      EXPECT_TRUE(set);
    }
  }
}

TEST(PanelManager, SymmetricModelGetsMirroredPanels) {
  auto props = host_props();
  props->set_prop<bool>("symmetric", true);
  props->set_prop<int>("target_num_tours", 0);
  auto mesh = box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
  panel_manager m(props, mesh);
  panel_set_p set;
  std::vector<error_p> errors;
  m.compute_panel(mesh, set, errors, 0);
  const size_t n = set->tours.size();
  // Mirror images are expected after the originals and in the same order, so tour i pairs with
  // tour n/2 + i. An odd count would leave one without a partner.
  ASSERT_EQ(n % 2, 0u);
  std::vector<panel_p> tours(set->tours.begin(), set->tours.end());
  for (size_t i = 0; i < n / 2; i++) EXPECT_NEAR(tours[i]->area(), tours[n / 2 + i]->area(), 1e-12);
  EXPECT_EQ(set->mesh->n_faces(), 2 * m.mesh->n_faces());  // the manager keeps the half
}

TEST(PanelManager, LayoutFailureIsRecorded) {
  auto props = host_props();
  // The panels of a sphere of radius 3 cannot fit a 1 by 1 sheet. The limit_size property is off
  // by default, so they pass the first two stages and only the layout fails.
  props->set_prop<double>("stock_width", 1.0);
  props->set_prop<double>("stock_height", 1.0);
  auto mesh = sphere(1, 3.0);
  panel_manager m(props, mesh);
  panel_set_p set;
  std::vector<error_p> errors;
  m.compute_panel(mesh, set, errors, 0);
  std::vector<part_p> parts;
  m.compute_parts(set, parts, errors);
  std::vector<Layout_t> layouts;
  m.compute_layouts(parts, layouts, errors);
  // The list is shared by all three stages, so a single entry also shows that the first two added
  // nothing.
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(errors[0]->str().rfind("part layout: ", 0), 0u) << errors[0]->str();
  EXPECT_TRUE(layouts.empty());
}

// The staged driver runs every gendered kind (its default is rivet) through
// the three stages: one clean, counter-clockwise part per tour, nested.
TEST(PanelManager, GenderedKindsRunThroughTheStages) {
  for (const char* kind : {"diamond", "puzzle", "tab", "multitab", "tongue", "rivet"}) {
    SCOPED_TRACE(kind);
    auto props = host_props();
    props->set_prop<std::string>("joinery", kind);
    props->set_prop<int>("target_num_tours", 6);
    auto mesh = sphere(1, 3.0);
    panel_manager m(props, mesh);
    panel_set_p set;
    std::vector<error_p> errors;
    m.compute_panel(mesh, set, errors, 0);
    EXPECT_LT(set->tours.size(), mesh->n_faces());  // merged under the kind's outlines
    std::vector<part_p> parts;
    m.compute_parts(set, parts, errors);
    ASSERT_EQ(parts.size(), set->tours.size());
    for (const part_p& p : parts) {
      // A positive signed area means that the outline runs counter-clockwise.
      EXPECT_GT(signed_poly_area(p->polygons[0]), 0);
      EXPECT_FALSE(polygon_self_intersects(p->polygons[0]));
      // A part keeps an error list of its own, apart from the one passed through the stages, so
      // both have to be looked at.
      for (const error_p& e : p->errors) ADD_FAILURE() << p->name << ": " << e->str();
    }
    std::vector<Layout_t> layouts;
    m.compute_layouts(parts, layouts, errors);
    for (const error_p& e : errors) ADD_FAILURE() << e->str();
    ASSERT_EQ(layouts.size(), 1u);
  }
}

// A tour whose part cannot be made is skipped with a record saying which
// and why, not in silence.
TEST(PanelManager, APartThatCannotBeMadeIsRecorded) {
  auto props = host_props();
  props->set_prop<std::string>("joinery", "multitab");
  // With a spacing of 0 the multitab outline cannot be drawn, and the refusal surfaces while the
  // parts are made.
  props->set_prop<double>("joint_spacing", 0.0);
  props->set_prop<int>("target_num_tours", 0);  // no merging: the outlines are first drawn for the parts
  auto mesh = box(Vec3(0, 0, 0), Vec3(4, 4, 4));
  panel_manager m(props, mesh);
  panel_set_p set;
  std::vector<error_p> errors;
  m.compute_panel(mesh, set, errors, 0);
  std::vector<part_p> parts;
  m.compute_parts(set, parts, errors);
  // Each tour ends either as a part or as one record, so none disappears unnoticed. The sum also
  // relies on the first stage adding no errors.
  EXPECT_EQ(parts.size() + errors.size(), set->tours.size());
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0]->str().rfind("part of panel ", 0), 0u) << errors[0]->str();
  EXPECT_NE(errors[0]->str().find("\"joint_spacing\" must be greater than 0"), std::string::npos) << errors[0]->str();
}

}  // namespace
}  // namespace plyvex
