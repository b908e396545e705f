// Every panel carries its own number and, along each edge it shares with
// another panel, that panel's number: checked on the parts of a coarse sphere
// and a torus for the kinds that label edges one by one, by the stroke
// shapes of the numbers in border order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/panel-joinery.h"
#include "fab/geom/panel-manager.h"
#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

using panel_manager = paneler::panel_manager;

boost::shared_ptr<prop_manager> host_props(const std::string& kind) {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  panel_joinery::install_properties(*props);
  panel_manager::install_properties(*props);
  for (auto [name, value] : {std::pair<const char*, double>{"stock_width", 48}, {"stock_height", 24},
                             {"page_width", -1}, {"page_height", -1}, {"kerf", 0.01}, {"stock_depth", 0.02}})
    props->add_prop<double>(name, value, true);
  props->set_prop<std::string>("joinery", kind);
  props->set_prop<int>("seed", 5);
  props->set_prop<int>("target_num_tours", 8);  // several panels, so that edges are shared
  return props;
}

// The point counts of the stroke polylines a text is drawn with.
std::vector<size_t> strokes(const std::string& text) {
  part_t p(0.1, 0.001);
  p.do_label_at(text, Vec2(0, 0), 1, Vec2(1, 0));
  std::vector<size_t> sizes;
  for (const auto& line : p.labels) sizes.push_back(line.size());
  return sizes;
}

TEST(PanelLabels, EveryPanelCarriesItsNumberAndEachSharedEdgeItsNeighbours) {
  struct model {
    const char* name;
    vorn::Ptr<vorn::TriMesh> mesh;
  };
  const model models[] = {{"coarse sphere", plyvex_test::sphere_mesh(2, 3.0)},
                          {"torus", vorn::new_<vorn::TriMesh>(plyvex_test::torus_mesh(3, 1, 16, 8))}};
  for (const model& m : models)
    for (const char* kind : {"trivial", "seam", "diamond", "puzzle", "tab", "multitab", "tongue", "rivet", "laced"}) {
      SCOPED_TRACE(std::string(m.name) + ", " + kind);
      auto props = host_props(kind);
      panel_manager manager(props, m.mesh);
      panel_set_p set;
      std::vector<error_p> errors;
      manager.compute_panel(m.mesh, set, errors, 0);
      ASSERT_TRUE(set);
      ASSERT_GT(set->tours.size(), 1u);
      std::vector<part_p> parts;
      manager.compute_parts(set, parts, errors);
      ASSERT_EQ(parts.size(), set->tours.size());
      size_t i = 0, shared_edges = 0;
      for (const panel_p& tour : set->tours) {
        const part_p& part = parts[i++];
        EXPECT_EQ(part->name, std::to_string(set->tour_ids.at(tour) + 1));
        // The name, then one number per shared edge in border order.
        std::vector<size_t> want = strokes(part->name);
        for (const flat_halfedge_t& e : tour->border_edges()) {
          const panel_p& other = set->other_tour(tour, e.edge);
          if (!other) continue;
          for (size_t s : strokes(std::to_string(set->tour_ids.at(other) + 1))) want.push_back(s);
          shared_edges++;
        }
        // The engraved text is red; fold lines and seam marks have colours
        // of their own.
        std::vector<std::vector<Vec2>> text;
        for (size_t k = 0; k < part->labels.size(); k++)
          if (part->label_colors[k] == Vec3(1, 0, 0)) text.push_back(part->labels[k]);
        ASSERT_GE(text.size(), want.size()) << "part " << part->name;
        std::vector<size_t> got;
        for (size_t k = 0; k < want.size(); k++) got.push_back(text[k].size());
        EXPECT_EQ(got, want) << "part " << part->name;
      }
      EXPECT_GT(shared_edges, 0u);
    }
}

}  // namespace
}  // namespace plyvex
