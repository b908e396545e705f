/*
 * Drives folded panels from a mesh to laid-out sheets in three stages that a host runs in turn.
 * The first cuts the mesh for symmetry, merges its tours under the joinery-aware cost, restores
 * the mirrored half and numbers the result. The second converts each tour to a part with a joinery
 * of its own, and the third nests the parts. The property table is shared by the stages and read
 * afresh when each one runs, while the panels member links the merge loop to its cost callback.
 */
#include "fab/geom/panel-manager.h"

#include <cmath>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/panel-stages.h"
#include "fab/geom/six-subdivide.h"

namespace plyvex {

void paneler::panel_manager::install_properties(prop_manager& props) {
  install_panel_props(props,
                      {"joinery",
                       "seed",
                       "is_convexity_cost",
                       "is_compactness_cost",
                       "allow_touch_self",
                       "limit_size",
                       "is_separate_labels",
                       "is_frame",
                       "is_part_rotating",
                       "is_label_parts",
                       "allow_darts",
                       "allow_self_intersections",
                       "target_num_tours",
                       "page_offset",
                       "max_area",
                       "merge_length_weight",
                       "symmetric",
                       "symmetry_plane_point",
                       "symmetry_plane_normal",
                       "symmetry_plane_up",
                       "symmetry_epsilon",
                       "max_dihedral_angle",
                       "line_width",
                       "part_offset",
                       "avoid_edges",
                       "edge_grow_threshold",
                       "one_strip",
                       "collect_coplanar_tris",
                       "layout_algorithm",
                       "@layout",
                       "scale_search_tolerance",
                       "scale_search_iterations"},
                      {});
}

paneler::panel_manager::panel_manager(boost::shared_ptr<prop_manager> props_, vorn::Ptr<vorn::TriMesh> mesh_)
    : props(std::move(props_)), mesh(std::move(mesh_)) {
  // Must come before the checks below, which dereference the table.
  if (!props) throw invalid_input_error("panel_manager: no property table");
  require_panel_props(*props, "panel_manager");
  require_props(*props, "panel_manager", {{"collect_coplanar_tris", &typeid(bool)}});
  cost_settings.reset(new panel_cost_settings_t(*props));
  // An unbuilt kind leaves this null without an error; the stages that need a joinery go through
  // required_joinery and throw there.
  joinery = new_joinery(mesh);
}

// Defined here, not in the header, because the unique_ptr member can only be destroyed where
// panel_cost_settings_t is a complete type.
paneler::panel_manager::~panel_manager() = default;

boost::shared_ptr<panel_joinery::joinery_t> paneler::panel_manager::new_joinery(trimesh_cp m) {
  return panel_joinery::new_joinery(props->get_value_of<std::string>("joinery"), m, props);
}

// Turns the null that new_joinery gives for an unbuilt kind into an exception, so callers can use
// the result unchecked.
boost::shared_ptr<panel_joinery::joinery_t> paneler::panel_manager::required_joinery(trimesh_cp m) {
  auto j = new_joinery(m);
  if (!j)
    throw invalid_input_error("panel_manager: the joinery \"" + props->get_value_of<std::string>("joinery") +
                              "\" is not available");
  return j;
}

// Reached through the callback that compute_panel gives the set. It reads the panels and joinery
// members, so both have to describe the set being merged before the first merge step.
double paneler::panel_manager::panel_cost(panel_p candidate) {
  if (!panels) throw std::logic_error("panel_manager::panel_cost: no panel set is being merged");
  return plyvex::panel_cost(*cost_settings, *panels, joinery.get(), candidate);
}

void paneler::panel_manager::merge_tours(panel_set_p set) {
  int target = props->get_value_of<int>("target_num_tours");
  // With the target equal to the current count the loop below never runs, which is how 0 means no
  // merging.
  if (target == 0) target = int(set->tours.size());
  // Replaced before the loop because every candidate cost reads the joinery member, which may
  // still belong to another mesh.
  joinery = required_joinery(set->mesh);
  joinery->init(set, true);
  // Also ends above the target when no mergeable pair is left, so the target is a goal and not a
  // guarantee.
  while (int(set->tours.size()) > target && set->step_merge_tours()) {
  }
}

void paneler::panel_manager::compute_panel(vorn::Ptr<vorn::TriMesh> mesh_arg, panel_set_p& out,
                                           std::vector<error_p>&, int pages) {
  if (!mesh_arg) throw invalid_input_error("panel_manager::compute_panel: no mesh");
  // 1-3. The mesh, or its half on the normal's side.
  mesh = mesh_arg;
  const plane_t plane = symmetry_plane(*props);
  const bool symmetric = props->get_value_of<bool>("symmetric");
  // From here the member mesh is the half, and the tours are built on it alone until step 6
  // mirrors them.
  if (symmetric) mesh = cut(*mesh_arg, plane, false, props->get_value_of<double>("symmetry_epsilon"));
  // 4-5. Tours, merged.
  panel_cost_t cost = [this](panel_p p) { return panel_cost(p); };
  // Assigned before merge_tours, since panel_cost refuses to work while panels is null.
  panels.reset(new panel_set_t(mesh, cost, props->get_value_of<int>("seed"),
                               props->get_value_of<bool>("collect_coplanar_tris"),
                               props->get_value_of<std::vector<int>>("avoid_edges")));
  merge_tours(panels);
  // Drops the cached trial merges, which hold a whole merged panel per candidate edge and are of
  // no use once merging is over.
  panels->clear_edge_info();
  // 6. Both halves; a failure keeps the half.
  if (symmetric) {
    try {
      panels = mirror_panel_set(*panels, plane);
    } catch (const std::exception&) {
    }
  }
  // 7. One strip around the first tour.
  if (props->get_value_of<bool>("one_strip"))
    panels = one_strip_panel_set(*panels, cost, props->get_value_of<int>("seed"), nullptr);
  // 8. The page budget on the flat area.
  if (pages != 0) {
    Vec2 sheet = slicer::sheet_size(*props);
    // Measured after mirroring and strip building, so both halves count. With pages = 2 and an
    // area of 2.5 sheets the test fails and the error reports ceil(2.5) = 3 sheets.
    const double area = flat_area(*panels);
    if (area > pages * sheet.x * sheet.y)
      throw too_many_pages_t(pages, int(std::ceil(area / (sheet.x * sheet.y))), true);
  }
  // 9. Numbered and handed out.
  panels->norm_tour_ids();
  // Last on purpose: a throw in an earlier step leaves the caller's set as it was.
  out = panels;
}

void paneler::panel_manager::compute_parts(panel_set_p set, std::vector<part_p>& parts,
                                           std::vector<error_p>& errors) {
  // A separate joinery, initialised with all_male false, so the one used for merge costs keeps its
  // own state.
  auto local = required_joinery(set->mesh);
  local->init(set, false);
  const bool rotating = props->get_value_of<bool>("is_part_rotating");
  for (const panel_p& tour : std::vector<panel_p>(set->tours.begin(), set->tours.end())) {
    // A tour whose part cannot be made is skipped, and said so.
    try {
      make_tour_part(*local, set, tour, rotating, parts);
    } catch (const std::exception& e) {
      // Ids count from 0 and the message from 1: the tour with id 0 is reported as panel 1.
      errors.push_back(error_p(new exceptional_error_t("part of panel " + std::to_string(set->tour_ids.at(tour) + 1), e)));
    }
  }
}

void paneler::panel_manager::compute_layouts(std::vector<part_p>& parts, std::vector<Layout_t>& out,
                                             std::vector<error_p>& errors) {
  // Read outside the try, so an exception from the sheet size reaches the caller instead of
  // becoming a layout error.
  const Vec2 sheet = slicer::sheet_size(*props);
  try {
    layout_panel_parts(*props, parts, sheet, out);
  } catch (const std::exception& e) {
    errors.push_back(error_p(new exceptional_error_t("part layout", e)));
  }
  // Runs after a failed layout too, so the change record is emptied either way.
  props->clear_changed();
}

}  // namespace plyvex
