// Panel joineries that place their features at regular intervals along the
// border instead of once per edge. The border is cut into runs of edges with
// the same neighbour (and the same mesh-border state); each run is sampled at
// a fixed spacing, symmetric about its middle, so the two panels of a shared
// run sample the same places. sampled_joinery_t cuts the panel with a seam
// allowance, draws the seam line and repeats the neighbour's number along
// every shared run; ticked_joinery_t adds a tick from the seam line to the
// cut line at every sample; gear_joinery_t makes the cut outline of every
// shared run a square wave of teeth and notches that interlocks with the
// neighbour's.
#pragma once

#include <string>
#include <vector>

#include "fab/geom/panel-joinery.h"

namespace plyvex {
namespace panel_joinery {

// One sample of a border run: the point `offset` along `edge` from its start.
// Offset 0 marks the start of an edge (a corner of the run); a feature
// position has an offset of at least 1e-5.
struct sampled_flat_halfedge_t {
  double offset = 0;
  flat_halfedge_t edge;
};

class sampled_joinery_t : public trivial_joinery_t {
 public:
  using trivial_joinery_t::trivial_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;

  // The panel border pushed seam_radius outward (miter offset).
  polygon_t border(panel_p panel) const override;
  // Panel number and repeated neighbour numbers, then the seam line (the
  // panel border) in the tour's colour, or red with is_bw.
  void label(panel_set_p panels, panel_p panel, part_p part) const override;
  // The neighbour's number at every feature sample of a shared run, spaced
  // seam_label_spacing, seam_radius inside the border.
  void label_neighbors(panel_set_p panels, panel_p panel, part_p part) const override;
  // The plain panel border.
  polygon_t label_border(panel_p panel) const override;
  // The edge's midpoint, room seam_radius.
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;

  // The border edges cut into runs of equal neighbour and mesh-border state;
  // a run wrapping round the start of the list stays one run. A shared run
  // that is the panel's whole border starts at its lowest-numbered vertex,
  // so both panels of a closed seam start it at the same place.
  std::vector<std::vector<flat_halfedge_t>> split_border_edges(panel_set_p panels, panel_p panel,
                                                               std::vector<flat_halfedge_t>& edges) const;
  // Summed edge lengths.
  double find_path_len(const std::vector<flat_halfedge_t>& edges) const;
  // Each run as its samples: an offset-0 sample at every edge start and the
  // feature samples `spacing` apart, the leftover shared between both ends
  // (lengthened by one spacing when shorter than half of it).
  std::vector<std::vector<sampled_flat_halfedge_t>> split_and_sample_border_edges(panel_set_p panels, panel_p panel,
                                                                                  std::vector<flat_halfedge_t>& edges,
                                                                                  double spacing) const;

 protected:
  // The line colour of seam lines and ticks.
  Vec3 line_color(const panel_set_p& panels, const panel_p& panel) const;
};

// A tick from the seam line out to the cut line at the start of every shared
// run and at each of its samples, seam_tick_spacing apart.
class ticked_joinery_t : public sampled_joinery_t {
 public:
  using sampled_joinery_t::sampled_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  void label(panel_set_p panels, panel_p panel, part_p part) const override;
};

// Along every shared run the outline steps at each sample (seam_tick_spacing
// apart) between seam_tooth_radius inside the border (a notch) and
// seam_tooth_radius * seam_outer_tooth_scale outside it (a tooth); the lower
// tour number starts with a notch, so one panel's teeth meet the other's
// notches. Grown by half the kerf.
class gear_joinery_t : public sampled_joinery_t {
 public:
  using sampled_joinery_t::sampled_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  // level * seam_outer_tooth_scale below 0 (outside the border), else level.
  double scale_tooth(int level) const;
};

// Diagnostic only: reports (debug channel) when the last two points are equal.
void check_points(std::vector<Vec2>& points, std::string tag);

}  // namespace panel_joinery
}  // namespace plyvex
