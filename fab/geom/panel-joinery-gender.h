// The gendered panel joineries: each edge two panels share gets a protruding
// piece (the tick) on its male side and the receiving feature on its female
// side, both sized by one tick_info_t so that they match when folded.
// gender_joinery_t decides once per panel set which side of every shared edge
// is male and how large its tick is; the kinds draw the features:
//   "diamond"   a triangular point out of both sides (genders unused)
//   "puzzle"    a jigsaw knob (grown by half the kerf) into a socket
//   "tab"       a barbed hook tab into a slot on a flap
//   "multitab"  a row of narrow hook tabs into a slot
//   "tongue"    a straight tongue under two slits
//   "rivet"     a long tab over the neighbour, both pierced by rivet holes
//
// Implemented in panel-joinery-gender.cpp (the shared features),
// panel-joinery-tabs.cpp (tab, multitab), panel-joinery-tongue.cpp (tongue,
// rivet), panel-joinery-kinds.cpp (the kinds' help texts and listing).
#pragma once

#include <unordered_map>
#include <vector>

#include "fab/geom/panel-joinery.h"

namespace plyvex {
namespace panel_joinery {

// Flat half-edges as map keys: equal and hashed by their start and end
// vertices only (the two directions of one edge are two keys).
struct flat_halfedge_vertices_hash {
  size_t operator()(const flat_halfedge_t& e) const;
};
struct flat_halfedge_vertices_equal {
  bool operator()(const flat_halfedge_t& a, const flat_halfedge_t& b) const {
    return a.from.vertex == b.from.vertex && a.to.vertex == b.to.vertex;
  }
};

class gender_joinery_t : public joinery_t {
 public:
  struct edge_info_t {
    tick_info_t tick;
    bool is_male = false;
  };
  using edge_info_map_t =
      std::unordered_map<flat_halfedge_t, edge_info_t, flat_halfedge_vertices_hash, flat_halfedge_vertices_equal>;

  gender_joinery_t(trimesh_cp mesh, boost::shared_ptr<prop_manager> props);
  ~gender_joinery_t() override;

  // Decides the gender and tick of every shared edge of the set. all_male:
  // every shared half-edge is male with the tick its neighbour's triangle
  // allows (the merge-time test of candidate outlines).
  void init(panel_set_p panels, bool all_male) override;

  // The entry of a shared border half-edge; std::logic_error when init has
  // not covered it.
  const edge_info_t& edge_info(const flat_halfedge_t& e) const;
  // The edge lies on the model's boundary (no panel on its other side).
  bool on_model_boundary(const panel_p& panel, const flat_halfedge_t& e) const;
  // Records on the panel, once per half-edge, that the edge is too small for
  // its feature (not in the all-male mode: those ticks are provisional).
  void report_didnt_fit(const panel_p& panel, const flat_halfedge_t& e) const;

  // On a male edge whose tick fits: dashes across the feature's base (the
  // tick's width, the stock wide) and the edge's fold-angle label.
  void perforate_male_base(const panel_p& panel, const part_p& part, const flat_halfedge_t& e,
                           std::vector<polygon_t>& holes) const;

  // The panel's border, each shared edge whose tick fits with
  // add(tick_frame, outline) called after its start point; an edge too small
  // for its tick is reported and stays straight.
  template <class AddFeature>
  polygon_t border_with(const panel_p& panel, AddFeature add) const;
  // visit(tick_frame) for each shared border edge whose tick fits.
  template <class Visit>
  void for_fitting_edges(const panel_p& panel, Visit visit) const;

  edge_info_map_t edge_infos;
  // The all-male flag of the last init.
  bool is_all_male = false;
};

// A half-edge is male when edge_infos holds it as male.
struct is_male_t {
  const gender_joinery_t::edge_info_map_t& edge_infos;
  bool operator()(const flat_halfedge_t& e) const {
    auto it = edge_infos.find(e);
    return it != edge_infos.end() && it->second.is_male;
  }
};

// Unit vector from a to b; (1, 0) when they coincide.
Vec2 unit_from_to(Vec2 a, Vec2 b);

// Where a shared edge's feature goes: the tick of the edge with the edge's
// frame (u along the edge, n its inward normal, E0/E1 the tick's ends).
struct tick_frame_t {
  Vec2 p0, p1, u, n, mid, E0, E1;
  tick_info_t tick;
  bool is_male = false;
  bool fits = false;  // calc_tick's test
};
tick_frame_t tick_frame(const flat_halfedge_t& e, const gender_joinery_t::edge_info_t& info);

template <class AddFeature>
polygon_t gender_joinery_t::border_with(const panel_p& panel, AddFeature add) const {
  polygon_t out;
  for (const flat_halfedge_t& e : panel->border_edges()) {
    out.push_back(e.from.pos);
    if (on_model_boundary(panel, e)) continue;
    const tick_frame_t f = tick_frame(e, edge_info(e));
    if (f.fits) add(f, out);
    else report_didnt_fit(panel, e);
  }
  return out;
}

template <class Visit>
void gender_joinery_t::for_fitting_edges(const panel_p& panel, Visit visit) const {
  for (const flat_halfedge_t& e : panel->border_edges()) {
    if (on_model_boundary(panel, e)) continue;
    const tick_frame_t f = tick_frame(e, edge_info(e));
    if (f.fits) visit(f);
  }
}

// How many features of the given spacing a row of that width holds:
// trunc(width / spacing), at least 1. Throws invalid_input_error naming
// `who` when the spacing is not positive or the row would hold more than
// max_row_features.
int row_count(double width, double spacing, const char* who);
constexpr int max_row_features = 1000;

class diamond_joinery_t : public gender_joinery_t {
 public:
  using gender_joinery_t::gender_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
};

class puzzle_joinery_t : public gender_joinery_t {
 public:
  // What each point of a puzzle outline belongs to.
  enum edge_kind_t { male_knob = 0, female_socket = 1, other_point = 2 };

  using gender_joinery_t::gender_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
  void boundary_perforate(panel_p panel, part_p part, const flat_halfedge_t& e,
                          std::vector<polygon_t>& holes) const override;
  bool skip_polygon_subtract() const override;

  // Feature shapes in the unit frame: x in tick half-widths along the edge
  // (positive toward its start), y in tick depths away from the edge.
  static polygon_t wedge(double s);  // s = rad / height
  static polygon_t curve();
  static polygon_t square();
  static polygon_t arrow();
  static polygon_t diamond();
  static polygon_t diamond_tip();
};

class tab_joinery_t : public gender_joinery_t {
 public:
  using gender_joinery_t::gender_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  void subtract(panel_p panel, std::vector<polygon_t>& holes) const override;
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
};

class multitab_joinery_t : public gender_joinery_t {
 public:
  using gender_joinery_t::gender_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  void subtract(panel_p panel, std::vector<polygon_t>& holes) const override;
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
  void boundary_perforate(panel_p panel, part_p part, const flat_halfedge_t& e,
                          std::vector<polygon_t>& holes) const override;
};

class tongue_joinery_t : public gender_joinery_t {
 public:
  using gender_joinery_t::gender_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  void subtract(panel_p panel, std::vector<polygon_t>& holes) const override;
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
};

class rivet_joinery_t : public gender_joinery_t {
 public:
  using gender_joinery_t::gender_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  void subtract(panel_p panel, std::vector<polygon_t>& holes) const override;
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
  void boundary_perforate(panel_p panel, part_p part, const flat_halfedge_t& e,
                          std::vector<polygon_t>& holes) const override;
  void internal_perforate(panel_p panel, part_p part, OpenMesh::EdgeHandle edge,
                          std::vector<polygon_t>& holes) const override;
};

// The eight points of a barbed tab on base a-b: a, a + neck y, the barb
// beside a (0.15 sa further out), the top corners a + up - 0.15 sa and
// b + up - 0.15 sb, the barb beside b, b + neck y, b (y the unit of up).
polygon_t make_hook_tab(Vec2 a, Vec2 b, double neck, Vec2 sb, Vec2 sa, Vec2 up);
// The plain tab a, a + up, b + up, b (the side vectors are not used).
polygon_t make_tab(Vec2 a, Vec2 b, Vec2 sb, Vec2 sa, Vec2 up);
// The slit a + (c - h) w, b + (c - h) w, b + (c + h) w, a + (c + h) w.
polygon_t make_slot(Vec2 a, Vec2 b, Vec2 w, double c, double h);

}  // namespace panel_joinery
}  // namespace plyvex
