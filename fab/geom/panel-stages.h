// Stages shared by the two folded-panel drivers (the staged panel manager
// and the single-call paneler): the panel cost, the symmetric mirror step,
// the page-budget area, the part made from one tour and the layout.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "fab/geom/layout.h"
#include "fab/geom/panel-joinery.h"
#include "fab/geom/panel-set.h"
#include "fab/geom/plane.h"

namespace plyvex {

class prop_manager;

// A value of one of the folded-panel properties.
using panel_prop_value_t = std::variant<bool, int, double, std::string, Vec3, std::vector<int>>;

// Declares the named folded-panel properties in the given order, each with
// its one description (type, notification, category, advanced flag, units,
// step, help; choice lists for "format", "joinery" and "layout_algorithm")
// and its default, or the default given in `defaults`. The name "@layout"
// stands for add_layout_props. An unknown name throws std::logic_error.
void install_panel_props(prop_manager& props, const std::vector<const char*>& names,
                         const std::map<std::string, panel_prop_value_t>& defaults);

// Throws require_props's error naming the first property the panel cost,
// the symmetry step and the layout read that the table lacks: the panel
// tables' own and the host's "stock_width", "stock_height", "page_width",
// "page_height".
void require_panel_props(const prop_manager& props, const char* who);

// The live values of the properties the panel cost reads, bound once (the
// table must hold them: require_panel_props).
struct panel_cost_settings_t {
  explicit panel_cost_settings_t(const prop_manager& props);
  const bool &limit_size, &is_part_rotating, &one_strip, &allow_touch_self, &allow_darts, &allow_self_intersections,
      &is_convexity_cost, &is_compactness_cost;
  const double &stock_width, &stock_height, &max_dihedral_angle, &max_area, &merge_length_weight;
  const std::vector<int>& avoid_edges;
};

// Whether two non-adjacent sides of the closed polygon meet (the answer of
// polygon_self_intersects, found by a sweep over the sides' boxes).
bool outline_self_intersects(const std::vector<Vec2>& polygon);

// The cost of a candidate merged panel: +infinity when it breaks a rule
// ("limit_size" on the rotated stock fit, folds across "avoid_edges" or at
// least "max_dihedral_angle" degrees, self contact unless "one_strip",
// "max_area"), else its triangle count times "merge_length_weight" plus its
// convexity, compactness or perimeter term. The joinery gives the cut
// outline for the self-intersection rule; a null joinery is refused there
// with std::invalid_argument.
double panel_cost(const panel_cost_settings_t& props, const panel_set_t& set, const panel_joinery::joinery_t* joinery,
                  const panel_p& candidate);

// "symmetry_plane_point" with "symmetry_plane_normal" made unit ((1, 0, 0)
// when zero).
plane_t symmetry_plane(const prop_manager& props);

// Both copies of the half's tours on the whole model mirrored across the
// plane (tolerance 1e-4). Throws what mirroring throws.
panel_set_p mirror_panel_set(const panel_set_t& half, const plane_t& plane);

// The summed flat area of every tour: a lower bound of the sheet area the
// layout needs.
double flat_area(const panel_set_t& set);

// The part of one tour appended to parts, turned for layout when rotating
// (about its box centre by part_best_rot of the tour's border), its hole
// error marks turned along, and the tour's edge-too-small errors turned (in
// place) and copied onto it. Exceptions pass out; a part appended before
// stays.
void make_tour_part(const panel_joinery::joinery_t& joinery, const panel_set_p& set, const panel_p& tour,
                    bool rotating, std::vector<part_p>& parts);

// Nests parts on sheets by "layout_algorithm": "simple" appends one kd-tree
// layout (spacing "part_offset"); "advanced" replaces out by the physics
// layout's frames; another name leaves out alone. Exceptions pass out.
void layout_panel_parts(const prop_manager& props, const std::vector<part_p>& parts, Vec2 sheet,
                        std::vector<Layout_t>& out);

}  // namespace plyvex
