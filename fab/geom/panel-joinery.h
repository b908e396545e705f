// Panel joinery: turns one flattened panel of a panel set into a cut part
// (outline with the joint features, holes, perforations or dashed fold
// lines, the panel's number, its neighbours' numbers, fold-angle labels),
// recording what went wrong on the part or the panel. joinery_t fixes the
// order of the work and the defaults; a kind overrides at least border and
// edge_label_pos_radius. Built here: the trivial and seam kinds; the
// sampled, ticked and gear kinds in panel-joinery-sampled.h, the laced kind
// in panel-joinery-laced.h.
//
// Implemented in panel-joinery.cpp (the base, trivial and seam kinds and the
// registry), panel-joinery-kinds.cpp (the kinds' help texts and listing).
#pragma once

#include <boost/shared_ptr.hpp>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "fab/geom/errors.h"
#include "fab/geom/panel-set.h"
#include "fab/geom/panel.h"
#include "fab/geom/part.h"
#include "fab/geom/segment.h"

namespace plyvex {

class prop_manager;

// Throws std::invalid_argument "<who>: property \"<name>\" (<type>) is not
// installed" (or "... has another type") for the first listed property the
// table lacks or holds with another value type.
void require_props(const prop_manager& props, const char* who,
                   std::initializer_list<std::pair<const char*, const std::type_info*>> wanted);

namespace panel_joinery {

using polygon_t = std::vector<Vec2>;

// Declares the 28 joinery properties (notifying; an installed name keeps its
// value, its descriptive fields are written again).
void install_properties(prop_manager& props);

class border_self_intersects_error_t : public error_t {
 public:
  std::string str() const override;  // "The part border intersects itself"
};
class hole_intersects_something_error_t : public error_t {
 public:
  explicit hole_intersects_something_error_t(std::vector<polygon_t> holes) : holes(std::move(holes)) {}
  std::string str() const override;  // "A joinery hole intersects something it shouldn't"
  std::vector<polygon_t> holes;
};
class couldnt_place_label_error_t : public error_t {
 public:
  std::string str() const override;  // "No valid label position found"
};
// The joint's holes could not be cut out of the part (why says what
// stopped it); the part keeps its whole outline and the holes are left out.
class holes_not_cut_error_t : public error_t {
 public:
  holes_not_cut_error_t(std::string why, std::vector<polygon_t> holes) : why(std::move(why)), holes(std::move(holes)) {}
  std::string str() const override;  // "The joinery holes were not cut: <why>"
  std::string why;
  std::vector<polygon_t> holes;
};
class joinery_didnt_fit_error_t : public error_t {
 public:
  explicit joinery_didnt_fit_error_t(const flat_halfedge_t& edge) : edge(edge) {}
  std::string str() const override;  // "edge [[x,y],[x,y]] too small for joinery"
  flat_halfedge_t edge;
};

// Half-width along an edge and depth across it of the piece on one edge.
struct tick_info_t {
  double rad = 0, height = 0;
};

// Gender answering one fixed value for every half-edge.
struct constant_is_male_t {
  bool value;
  bool operator()(const flat_halfedge_t&) const { return value; }
};

class joinery_t {
 public:
  // Binds the live values of the joinery properties and of the host's
  // "kerf" and "stock_depth"; throws require_props's error when one is
  // missing. mesh may be null until parts are asked for.
  joinery_t(trimesh_cp mesh, boost::shared_ptr<prop_manager> props);
  virtual ~joinery_t();

  // Stores the set and numbers its tours.
  virtual void init(panel_set_p panels, bool all_male);
  // The whole conversion of one panel (never throws for problems in the
  // panel: they become errors on the part).
  virtual part_p part(panel_set_p panels, panel_p panel) const;
  // Counter-clockwise cut outline with the joint features.
  virtual polygon_t border(panel_p panel) const = 0;
  virtual void subtract(panel_p panel, std::vector<polygon_t>& holes) const;
  virtual void label(panel_set_p panels, panel_p panel, part_p part) const;
  virtual void label_neighbors(panel_set_p panels, panel_p panel, part_p part) const;
  virtual polygon_t label_border(panel_p panel) const;
  // (x, y) of a shared edge's neighbour label and its room (z, a length).
  virtual Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const = 0;
  virtual void perforations(panel_p panel, part_p part, std::vector<polygon_t>& holes) const;
  virtual void boundary_perforate(panel_p panel, part_p part, const flat_halfedge_t& e,
                                  std::vector<polygon_t>& holes) const;
  virtual void internal_perforate(panel_p panel, part_p part, OpenMesh::EdgeHandle edge,
                                  std::vector<polygon_t>& holes) const;
  virtual bool skip_polygon_subtract() const;
  virtual void label_angle(panel_p panel, part_p part, const flat_halfedge_t& e) const;
  virtual void add_folds(panel_p panel, part_p part) const;

  // For help texts: one line on what the kind makes, and the properties
  // that shape its features besides those every kind reads
  // (common_properties). Base: nothing said.
  virtual std::string about() const;
  virtual std::vector<std::string> feature_properties() const;

  void add_fold_line(panel_p panel, part_p part, OpenMesh::EdgeHandle edge) const;
  // The tick that fits the half-edge inside its triangle of the panel.
  template <class IsMale>
  tick_info_t calc_tick_info(panel_p panel, const IsMale& is_male, const flat_halfedge_t& e) const;
  // Largest half-width of a tick of clearance d centred on the half-edge.
  template <class IsMale>
  double max_stretched_ctr_tri_dist(panel_p panel, const IsMale& is_male, const flat_halfedge_t& e, double d,
                                    double gap_factor) const;

  trimesh_cp mesh;
  boost::shared_ptr<prop_manager> props;
  panel_set_p panels;
  const bool &is_use_tick_radius, &perforate, &full_perforate, &is_bw, &is_label_angles;
  const double &seam_tick_spacing, &seam_tick_min_offset, &seam_label_spacing, &seam_radius, &seam_tooth_radius,
      &seam_outer_tooth_scale, &joint_spacing, &perforation_spacing, &perforation_fraction, &multitab_fraction,
      &kerf, &stock_depth, &tick_radius, &hole_radius, &max_gap_fac, &min_tick_height, &min_tick_rad, &min_gap_pad,
      &label_scale, &angle_label_scale, &gap_size, &gap_spacing, &min_point_spacing, &min_perforate_angle;
  const bool& is_check_thinness;

 private:
  // The fold edges of the panel with a dihedral angle of at least
  // min_perforate_angle, each once.
  std::vector<OpenMesh::EdgeHandle> folds_to_mark(panel_p panel) const;
};

using joinery_p = boost::shared_ptr<joinery_t>;

// The plain panel border, no joint.
class trivial_joinery_t : public joinery_t {
 public:
  using joinery_t::joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
};

// A seam allowance of seam_radius outside the border, the border drawn as a
// seam line, a V mark at the middle of every shared edge.
class seam_joinery_t : public trivial_joinery_t {
 public:
  using trivial_joinery_t::trivial_joinery_t;
  std::string about() const override;
  std::vector<std::string> feature_properties() const override;
  polygon_t border(panel_p panel) const override;
  void label(panel_set_p panels, panel_p panel, part_p part) const override;
  polygon_t label_border(panel_p panel) const override;
  Vec3 edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const override;
};

// Joinery of the named kind on the mesh, or null for a kind not built.
joinery_p new_joinery(const std::string& name, trimesh_cp mesh, boost::shared_ptr<prop_manager> props);

// The properties every kind reads through the base (perforations, fold
// lines, labels, outline gaps, thinness).
const std::vector<std::string>& common_properties();
// A help listing of the kinds: for every choice of the table's "joinery"
// property that new_joinery builds, its name, about() and
// feature_properties(), after a line of the common properties. Kinds not
// built are named as such. The table is not changed.
std::string describe_kinds(const prop_manager& props);

// Dotted pieces from a to b: cells of `spacing` centred on the segment,
// `fraction` of each cut; width > 0 gives slots, else two-point dashes.
std::vector<polygon_t> make_dotted_line(Vec2 a, Vec2 b, double spacing, double fraction, double width,
                                        bool clamp_ends);
std::vector<polygon_t> make_dotted_line(const segment_t<2>& s, double spacing, double fraction, double width,
                                        bool clamp_ends);
// The rectangle of half-width w about a-b.
polygon_t thicken_line(Vec2 a, Vec2 b, double half_width);
// thickness / tan(|angle| / 2): slot width for folding by the angle.
double calc_bend_gap(double thickness, double angle);
// Points of a tick of size r on p0-p1; true when it fits (r != 0, |p1-p0| > 3r).
bool calc_tick(double r, Vec2 p0, Vec2 p1, Vec2& mid, Vec2& a, Vec2& b, Vec2& c, Vec2& d);
bool calc_tick(const tick_info_t& t, Vec2 p0, Vec2 p1, Vec2& mid, Vec2& a, Vec2& b, Vec2& c, Vec2& d);

}  // namespace panel_joinery
}  // namespace plyvex
