// Laced panel joinery: the cut outline is the plain panel border, and along
// every edge shared with another panel a row of small round holes is cut
// just inside the border for a lace to join the two parts. The row is
// centred on the edge, so the two panels of an edge get their holes at the
// same places along it; its length and its distance from the border follow
// the edge's tick size.
#pragma once

#include <vector>

#include "fab/geom/panel-joinery.h"

namespace plyvex {
namespace panel_joinery {

class laced_joinery_t : public trivial_joinery_t {
 public:
  using trivial_joinery_t::trivial_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;

  // The tick that fits edge e in its triangle, no edge counted as male.
  tick_info_t tick_info(panel_p panel, const flat_halfedge_t& e) const;
  // The lace holes of every shared edge long enough for its row.
  void subtract(panel_p panel, std::vector<polygon_t>& holes) const override;
  // Beyond the hole row, room 2 tick_radius; an edge too short for its row
  // is recorded on the panel (joinery_didnt_fit_error_t) and labelled at its
  // midpoint.
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
  // Always a dotted row of slots, full_perforate or not, then the angle label.
  void internal_perforate(panel_p panel, part_p part, OpenMesh::EdgeHandle edge,
                          std::vector<polygon_t>& holes) const override;
  // The panel number and neighbour numbers, then a lace hole that leaves
  // less than the stock thickness of material to the border or to the next
  // hole is recorded on the part (thin_part_error_t holding those holes).
  void label(panel_set_p panels, panel_p panel, part_p part) const override;
};

// The n-gon whose inscribed circle is the circle (centre, r), starting at
// the top and running clockwise, each side given as its two end points
// (2n points); n <= 0 gives the centre twice.
std::vector<Vec2> make_circle(Vec2 centre, double r, int n);

}  // namespace panel_joinery
}  // namespace plyvex
