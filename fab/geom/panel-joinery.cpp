/*
 * Turns one flat panel of a folded mesh into a part ready to cut, and holds the property table,
 * geometry helpers and simple joint kinds that the work rests on. new_joinery picks a kind by
 * name, and its constructor binds the settings from the property table; init then stores the panel
 * set that the perforation code reads, so it comes before part. part runs the fixed sequence of
 * outline, holes, perforations or fold lines, labels and thinness check, calling virtual hooks
 * that a kind overrides to shape its joint. Trouble with the geometry is appended to the part's
 * error list, so a flawed part is still returned, while a bad property table throws.
 */
#include "fab/geom/panel-joinery.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/panel-joinery-gender.h"
#include "fab/geom/panel-joinery-laced.h"
#include "fab/geom/panel-joinery-sampled.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

const char* const source_path = "fab/geom/panel-joinery";

// Letter spacing of every label measured here.
const double letter_spacing = 0.3;
// Points of a hole closer than this (per coordinate) to the previous kept
// point are dropped before it is cut.
const double hole_point_merge = 1e-4;
// Gap handed to the part's Boolean subtraction.
const double subtract_gap = 1e-4;
// Full-perforation slots narrower than this are left out.
const double min_slot_width = 0.001;
// Fold lines and perforations overhang each fold end by this fraction of the
// perforation spacing.
const double fold_overhang = 0.01;

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;

// A zero-length vector gives the x axis, so callers can build a frame on a degenerate edge without
// dividing by zero.
Vec2 unit_or_x(Vec2 v) {
  double l = v.magnitude();
  return l > 0 ? v / l : Vec2(1, 0);
}

const std::type_info& type_of(const prop_manager& props, const char* name) { return props.get_type_of(name); }

// T has to be the type the property was installed with; checked() establishes that before the
// joinery_t constructor reads the values.
template <class T>
const T& bound(const prop_manager& props, const char* name) {
  return props.get_value_of<T>(name);
}

// Called from the initializer of is_use_tick_radius. Members are initialised in the order the
// class declares them, so props and then is_use_tick_radius must be declared ahead of the other
// bound members, or those would be read before this check. kerf and stock_depth are demanded here
// although install_properties does not add them, so they have to be installed separately
// beforehand.
const prop_manager& checked(const boost::shared_ptr<prop_manager>& props) {
  if (!props) throw invalid_input_error("joinery_t: no property table");
  static const char* const bools[] = {"is_use_tick_radius", "perforate", "full_perforate", "is_bw", "is_label_angles",
                                      "is_check_thinness"};
  static const char* const doubles[] = {
      "seam_tick_spacing", "seam_tick_min_offset", "seam_label_spacing", "seam_radius", "seam_tooth_radius",
      "seam_outer_tooth_scale", "joint_spacing", "perforation_spacing", "perforation_fraction", "multitab_fraction",
      "kerf", "stock_depth", "tick_radius", "hole_radius", "max_gap_fac", "min_tick_height", "min_tick_rad",
      "min_gap_pad", "label_scale", "angle_label_scale", "gap_size", "gap_spacing", "min_point_spacing",
      "min_perforate_angle"};
  for (const char* n : bools) require_props(*props, "joinery_t", {{n, &typeid(bool)}});
  for (const char* n : doubles) require_props(*props, "joinery_t", {{n, &typeid(double)}});
  return *props;
}

// The two segments meet other than at a shared end point (within tol,
// squared distances).
bool crosses_apart(Vec2 s, Vec2 e, Vec2 a, Vec2 b, double tol) {
  Vec2 x;
  // A collinear overlap also counts as a hit here, not just a clean crossing.
  if (!is_intersect(s, e, a, b, &x)) return false;
  // One close pair of end points is enough to excuse the two segments, so shapes that merely share
  // a corner are not reported.
  return (s - a).sqr_magnitude() > tol && (s - b).sqr_magnitude() > tol && (e - a).sqr_magnitude() > tol &&
         (e - b).sqr_magnitude() > tol;
}

// Of two collinear overlapping segments s0-s1 and r0-r1, the common point
// nearest s0: s0 itself when it lies on r, else the nearer end of r lying on s.
Vec2 nearest_common_point(Vec2 s0, Vec2 s1, Vec2 r0, Vec2 r1) {
  // t is the projection scaled by the segment's length, so it is compared with the squared length
  // and no division is needed. Only the position along the line is tested, which is why the points
  // must already be collinear.
  auto within = [](Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double t = dot(p - a, d), l = d.sqr_magnitude();
    return t >= 0 && t <= l;
  };
  if (within(s0, r0, r1)) return s0;
  // Starts from the far end, so an end of r lying on s replaces it when nearer. With s from 0 to
  // 10 and r from 4 to 6, s0 is not on r, 4 beats 10, 6 does not beat 4, and the result is 4.
  Vec2 best = s1;
  for (Vec2 q : {r0, r1})
    if (within(q, s0, s1) && (q - s0).sqr_magnitude() < (best - s0).sqr_magnitude()) best = q;
  return best;
}

// Whether a side of the hole crosses a side of the part's polygons or of
// another hole (sharing no end point with it).
bool hole_offends(const polygon_t& hole, const std::vector<polygon_t>& others, double tol) {
  // The hole is told apart from the others by address, so it must be passed as a reference to an
  // element of others. A copy would be compared with its own twin.
  const size_t n = hole.size();
  for (size_t i = 0; i < n; i++) {
    // Side i runs from the previous point to point i, so i = 0 covers the closing side.
    Vec2 s = hole[(i + n - 1) % n], e = hole[i];
    for (const polygon_t& o : others) {
      if (&o == &hole) continue;
      for (size_t j = 0, m = o.size(); j < m; j++)
        if (crosses_apart(s, e, o[j], o[(j + 1) % m], tol)) return true;
    }
  }
  return false;
}

// Cuts the joint's holes out of the part. An outline the cut cannot take
// (not a counter-clockwise loop), a failed cut or one that would leave
// nothing of the part is recorded with the holes, and the part keeps its
// whole outline. A cut that splits the part is recorded by the part itself.
void cut_holes(part_t& p, const std::vector<polygon_t>& holes) {
  // An empty reason means success. The test for an empty polygon list comes first because the area
  // test reads polygons[0].
  std::string why;
  if (p.polygons.empty() || signed_poly_area(p.polygons[0]) <= 0) {
    why = "the part outline is not a counter-clockwise loop";
  } else {
    // The subtraction may fail after it has already changed the part, so a full copy is taken
    // first.
    const part_t before = p;
    try {
      p.subtract_polygons(holes, subtract_gap);
      if (p.polygons.empty()) why = "they would cut the whole part away";
    } catch (const std::exception& e) {
      why = e.what();
    }
    // Restoring has to come before the error is added below, since the assignment replaces the
    // whole part, its error list included.
    if (!why.empty()) p = before;
  }
  if (!why.empty()) p.errors.push_back(error_p(new panel_joinery::holes_not_cut_error_t(why, holes)));
}

template <class P>
void describe(const P& p, int category, bool advanced, const char* units, const char* help) {
  p->category = category;
  p->advanced = advanced;
  p->units = units;
  p->help = help;
}

}  // namespace

void require_props(const prop_manager& props, const char* who,
                   std::initializer_list<std::pair<const char*, const std::type_info*>> wanted) {
  // Presence is tested before type, so a missing property is reported as not installed and not as
  // having another type. The first failure ends the check.
  for (const auto& [name, type] : wanted) {
    if (!props.has_prop(name))
      throw invalid_input_error(vorn::format_helper("%s: property \"%s\" is not installed", who, name));
    if (type_of(props, name) != *type)
      throw invalid_input_error(vorn::format_helper("%s: property \"%s\" has another type", who, name));
  }
}

namespace panel_joinery {

// ---------------------------------------------------------------- table

void install_properties(prop_manager& props) {
  auto b = [&](const char* name, bool v, int cat, bool adv, const char* help) {
    describe(props.add_prop<bool>(name, v, true), cat, adv, "", help);
  };
  // Hands the property back so that the two fractions below can also be given limits.
  auto d = [&](const char* name, double v, const char* units, int cat, bool adv, const char* help) {
    auto p = props.add_prop<double>(name, v, true);
    describe(p, cat, adv, units, help);
    return p;
  };
  b("is_use_tick_radius", false, 4, true,
    "if true, every tick will have radius and height exactly tick-radius (otherwise these are resized per edge)");
  b("perforate", false, 4, false, "whether to perforate each edge to make the panels easier to bend");
  b("full_perforate", false, 4, false,
    "if true, perforate makes a cut along the entire edge (only useful if perforations are written out as separate "
    "eps files)");
  b("is_bw", false, 2, true,
    "seam joinery: if false, each panel gets a different boundary color; otherwise they're all the same");
  b("is_label_angles", false, 4, false, "whether to label each edge with its angle in degrees (180 means flat)");
  d("seam_tick_spacing", 0.5, "in", 2, false, "distance between consecutive ticks and gear teeth along a seam");
  d("seam_tick_min_offset", 0.5, "in", 2, false, "minimum start/stop distance from vertex to first/last tick");
  d("seam_label_spacing", 0.5, "in", 2, false, "distance between repeated neighbor labels along a seam");
  d("seam_radius", 0.1, "in", 2, false, "how much to expand each panel as a seam allowance");
  d("seam_tooth_radius", 0.1, "in", 2, false, "height of gear teeth joinery");
  d("seam_outer_tooth_scale", 1.0, "in", 2, false, "scale of outer to inner height of gear teeth joinery");
  d("joint_spacing", 1.0, "in", 2, false,
    "distance between neighboring rivets, lace holes, tabs in multitab joinery, etc.");
  d("perforation_spacing", 0.5, "in", 2, true, "distance between the centers of consecutive perforations");
  auto pf = d("perforation_fraction", 0.45, "", 2, true, "fraction of each edge to remove when we perforate");
  // Above 1 the margin (1 - fraction) / 2 in make_dotted_line would turn negative and neighbouring
  // dashes would overlap; below 0 a dash would end before it starts.
  pf->set_min(0.0);
  pf->set_max(1.0);
  auto mf = d("multitab_fraction", 0.45, "", 2, true,
              "fraction of each edge to assign to tabs (large means larger tabs)");
  mf->set_min(0.0);
  mf->set_max(1.0);
  d("tick_radius", 0.0625, "in", 4, true, "desired size of a piece of joinery along an edge");
  d("hole_radius", 0.0625, "in", 2, false, "radius of holes for rivet and laced joinery");
  d("max_gap_fac", 0.6, "", 2, true, "");
  d("min_tick_height", 0.3, "in", 4, true, "try to choose tick heights larger than this");
  d("min_tick_rad", 0.15, "in", 4, true, "try to choose tick radii larger than this");
  d("min_gap_pad", 0.1, "", 4, true, "");
  d("label_scale", 1.0, "", 4, false, "scale factor controlling label size (1 means normal size, < 1 means smaller)");
  d("angle_label_scale", 1.0, "", 4, false,
    "scale factor controlling angle label size (1 means normal size, < 1 means smaller)");
  d("gap_size", 0.0, "", 4, true,
    "size of the small gaps in the vector output;\nuseful to ensure parts don't fall out of the sheet of stock");
  d("gap_spacing", 4.0, "", 4, true, "spacing between the small gaps in cut file output");
  d("min_point_spacing", 0.0, "", 2, true, "merge polygon points closer than this when printing");
  d("min_perforate_angle", 0.001, "", 2, true, "edges with angles smaller than this won't get perforations");
  b("is_check_thinness", false, 2, false,
    "boolean for checking and visualizing areas of parts that are\nvery thin and may break easily or have weak "
    "structural \nstability when built");
}

// ---------------------------------------------------------------- errors

std::string border_self_intersects_error_t::str() const { return "The part border intersects itself"; }
std::string hole_intersects_something_error_t::str() const {
  return "A joinery hole intersects something it shouldn't";
}
std::string couldnt_place_label_error_t::str() const { return "No valid label position found"; }
std::string holes_not_cut_error_t::str() const { return "The joinery holes were not cut: " + why; }
std::string joinery_didnt_fit_error_t::str() const {
  std::ostringstream out;
  out << "edge " << segment_t<2>(edge.from.pos, edge.to.pos) << " too small for joinery";
  return out.str();
}

// ---------------------------------------------------------------- helpers

std::vector<polygon_t> make_dotted_line(Vec2 a, Vec2 b, double spacing, double fraction, double width,
                                        bool clamp_ends) {
  // Centres a row of count cells, each one spacing long, on the segment, with a dash in the middle
  // of each cell. The row is at least as long as the segment, so m is zero or negative. With L =
  // 2.2, spacing 0.5 and fraction 0.45, count is 5, l is 0.275 and m is -0.15: the first dash
  // would run from -0.0125 to 0.2125, and clamp_ends moves its start to 0. The spacing must be
  // positive.
  const double L = (b - a).magnitude();
  const Vec2 u = L > 0 ? (b - a) / L : Vec2(1, 0);
  const int f = int(L / spacing);
  const int count = f + 1 >= 1 ? f + 1 : 1, last = count - 1;
  const double l = (1 - fraction) / 2, m = (L - count * spacing) / 2;
  std::vector<polygon_t> out;
  for (int i = 0; i < count; i++) {
    Vec2 s = (i == 0 && clamp_ends) ? a : a + ((i + l) * spacing + m) * u;
    Vec2 e = (i == last && clamp_ends) ? b : a + ((i + l + fraction) * spacing + m) * u;
    // A width of 0 gives an open two-point stroke for drawing, as add_fold_line wants; a positive
    // width gives a rectangle that can be cut.
    out.push_back(width > 0 ? thicken_line(s, e, width / 2) : polygon_t{s, e});
  }
  return out;
}

std::vector<polygon_t> make_dotted_line(const segment_t<2>& s, double spacing, double fraction, double width,
                                        bool clamp_ends) {
  return make_dotted_line(s.p0, s.p1, spacing, fraction, width, clamp_ends);
}

// w is half the final thickness. The corners come out counter-clockwise: from (0,0) to (1,0) with
// w = 0.1 they are (0,-0.1), (1,-0.1), (1,0.1), (0,0.1).
polygon_t thicken_line(Vec2 a, Vec2 b, double w) {
  Vec2 u = unit_or_x(b - a);
  Vec2 n = Vec2(u.y, -u.x) * w;
  return {a + n, b + n, b - n, a - n};
}

// An angle of pi/2 gives the thickness itself, and an angle near pi gives almost nothing. Towards
// 0 the gap grows without bound, so a caller has to deal with very small angles.
double calc_bend_gap(double thickness, double angle) { return thickness / std::tan(std::abs(angle) / 2); }

// Places a tick at the middle of p0-p1: a and b lie along the edge towards p1 and p0, c lies to
// its right and d to its left. On a counter-clockwise border c is therefore outside the panel and
// d inside. For (0,0) to (1,0) with rad 0.1 and height 0.2, a is (0.6,0), b is (0.4,0), c is
// (0.5,-0.2) and d is (0.5,0.2).
bool calc_tick(const tick_info_t& t, Vec2 p0, Vec2 p1, Vec2& mid, Vec2& a, Vec2& b, Vec2& c, Vec2& d) {
  Vec2 u = unit_or_x(p1 - p0), n(-u.y, u.x);
  mid = (p0 + p1) * 0.5;
  a = mid + t.rad * u;
  b = mid - t.rad * u;
  c = mid - t.height * n;
  d = mid + t.height * n;
  // The points are filled in even when this is false. The tick is 2 * rad wide, so a rad of 0.1
  // needs an edge longer than 0.3, which leaves more than 0.05 free at either end. A zero size,
  // which calc_tick_info returns when nothing fits, also fails here.
  return t.rad != 0 && t.height != 0 && (p1 - p0).magnitude() > 3 * t.rad;
}

bool calc_tick(double r, Vec2 p0, Vec2 p1, Vec2& mid, Vec2& a, Vec2& b, Vec2& c, Vec2& d) {
  return calc_tick(tick_info_t{r, r}, p0, p1, mid, a, b, c, d);
}

// ---------------------------------------------------------------- base

joinery_t::joinery_t(trimesh_cp mesh_, boost::shared_ptr<prop_manager> props_)
    : mesh(std::move(mesh_)),
      props(std::move(props_)),
      is_use_tick_radius(bound<bool>(checked(props), "is_use_tick_radius")),
      perforate(bound<bool>(*props, "perforate")),
      full_perforate(bound<bool>(*props, "full_perforate")),
      is_bw(bound<bool>(*props, "is_bw")),
      is_label_angles(bound<bool>(*props, "is_label_angles")),
      seam_tick_spacing(bound<double>(*props, "seam_tick_spacing")),
      seam_tick_min_offset(bound<double>(*props, "seam_tick_min_offset")),
      seam_label_spacing(bound<double>(*props, "seam_label_spacing")),
      seam_radius(bound<double>(*props, "seam_radius")),
      seam_tooth_radius(bound<double>(*props, "seam_tooth_radius")),
      seam_outer_tooth_scale(bound<double>(*props, "seam_outer_tooth_scale")),
      joint_spacing(bound<double>(*props, "joint_spacing")),
      perforation_spacing(bound<double>(*props, "perforation_spacing")),
      perforation_fraction(bound<double>(*props, "perforation_fraction")),
      multitab_fraction(bound<double>(*props, "multitab_fraction")),
      kerf(bound<double>(*props, "kerf")),
      stock_depth(bound<double>(*props, "stock_depth")),
      tick_radius(bound<double>(*props, "tick_radius")),
      hole_radius(bound<double>(*props, "hole_radius")),
      max_gap_fac(bound<double>(*props, "max_gap_fac")),
      min_tick_height(bound<double>(*props, "min_tick_height")),
      min_tick_rad(bound<double>(*props, "min_tick_rad")),
      min_gap_pad(bound<double>(*props, "min_gap_pad")),
      label_scale(bound<double>(*props, "label_scale")),
      angle_label_scale(bound<double>(*props, "angle_label_scale")),
      gap_size(bound<double>(*props, "gap_size")),
      gap_spacing(bound<double>(*props, "gap_spacing")),
      min_point_spacing(bound<double>(*props, "min_point_spacing")),
      min_perforate_angle(bound<double>(*props, "min_perforate_angle")),
      is_check_thinness(bound<bool>(*props, "is_check_thinness")) {}

joinery_t::~joinery_t() = default;

// perforations, internal_perforate and label_angle read the stored set, while part and the other
// label methods use the set they are handed. Both should be the same set, or labels and cuts would
// describe different panels.
void joinery_t::init(panel_set_p panels_, bool) {
  panels = std::move(panels_);
  panels->norm_tour_ids();
}

part_p joinery_t::part(panel_set_p panels_, panel_p panel) const {
  // 1-2. The outline, the name.
  part_p p(new part_t(gap_spacing, min_point_spacing));
  p->install_polygon(border(panel), Vec3(0, 0, 1), gap_size);
  // Tour ids count from 0, the printed names from 1; label_neighbors adds the same 1, so the
  // numbers on neighbouring panels match.
  p->name = std::to_string(panels_->tour_ids.at(panel) + 1);
  // 3. A crossed outline is recorded and the work goes on. So is one that
  // features turned inside out (or that has no area left): no hole can be
  // cut from it.
  const bool cuttable = !p->polygons.empty() && signed_poly_area(p->polygons[0]) > 0;
  // cuttable is tested first, so polygons[0] is not read when the outline came out empty.
  if (!cuttable || polygon_self_intersects(p->polygons[0]))
    p->errors.push_back(error_p(new border_self_intersects_error_t));
  // 4-5. The joint's holes, then perforations.
  std::vector<polygon_t> holes;
  subtract(panel, holes);
  // Remembers how many holes belong to the joint before perforations are appended. Fold
  // perforations overhang the outline on purpose and would be reported as offending if they were
  // checked as well.
  const size_t n = holes.size();
  if (perforate) perforations(panel, p, holes);
  // 6. Joint holes crossing the outline or another hole.
  if (n >= 1) {
    // Holds the outline polygons first and then the holes, so joint hole i sits at polygons.size()
    // + i. Perforations are in the list too, so a joint hole that crosses one is reported.
    std::vector<polygon_t> all = p->polygons;
    all.insert(all.end(), holes.begin(), holes.end());
    box_t<2> b;
    for (const polygon_t& poly : all)
      for (Vec2 q : poly) b = b.add(q);
    // The tolerance scales with the drawing and is squared to match crosses_apart: a part 10 wide
    // gives a distance of 1e-5 and a tol of 1e-10. If there are no points at all, the side is 0.
    double side = b.min.x <= b.max.x ? std::max(b.max.x - b.min.x, b.max.y - b.min.y) : 0;
    double tol = (side * 1e-6) * (side * 1e-6);
    std::vector<polygon_t> offending;
    for (size_t i = 0; i < n; i++) {
      const polygon_t& hole = all[p->polygons.size() + i];
      if (hole.size() >= 2 && hole_offends(hole, all, tol)) offending.push_back(hole);
    }
    if (!offending.empty()) p->errors.push_back(error_p(new hole_intersects_something_error_t(offending)));
  }
  // 7. Cut or keep the holes.
  if (!holes.empty()) {
    const bool keep = skip_polygon_subtract();
    for (polygon_t& hole : holes) {
      polygon_t kept;
      // A starting value far from any real coordinate makes the first point of the hole pass the
      // test.
      Vec2 last(1e10, 1e10);
      // The distance is taken from the last kept point, so a run of tiny steps is thinned but not
      // lost. With x at 0, 0.00006 and 0.00012, the second point is dropped and the third is kept.
      for (Vec2 q : hole)
        if (std::max(std::abs(q.x - last.x), std::abs(q.y - last.y)) > hole_point_merge) {
          kept.push_back(q);
          last = q;
        }
      // Brings the hole to counter-clockwise order whichever way the joint listed its corners, for
      // both the cut and the kept case.
      if (signed_poly_area(kept) < 0) std::reverse(kept.begin(), kept.end());
      hole = kept;
      if (keep) p->install_polygon(hole, Vec3(0, 1, 0), 0);
    }
    if (!keep) cut_holes(*p, holes);
  }
  // 8-11. Fold lines, labels, thinness.
  if (!perforate) add_folds(panel, p);
  label(panels_, panel, p);
  // Labelling has already run, so a label that found no place also counts as an error and skips
  // this check.
  if (is_check_thinness && p->errors.empty()) {
    // Features narrower than the stock can defeat the check itself; that is
    // recorded, not thrown.
    try {
      p->check_thinness(stock_depth);
    } catch (const std::exception& e) {
      p->errors.push_back(error_p(new exceptional_error_t("part thinness check", e)));
    }
  }
  return p;
}

// By default a joint has no holes; kinds that need them, such as tongue and rivet, override this.
void joinery_t::subtract(panel_p, std::vector<polygon_t>&) const {}

// Puts the panel's name at the candidate point that lies deepest inside label_border, then labels
// the neighbours. The candidates are the centroid and incenter of each triangle and, when folds
// are not perforated, the fold midpoints.
void joinery_t::label(panel_set_p panels_, panel_p panel, part_p part) const {
  const vorn::TriMesh& m = *panel->mesh;
  std::vector<Vec2> candidates;
  for (const flat_tri_t& t : panel->tris) {
    triangle_t<2> tri(t.points[0], t.points[1], t.points[2]);
    candidates.push_back((t.points[0] + t.points[1] + t.points[2]) / 3.0);
    candidates.push_back(tri.incenter());
    // Dashes are cut along perforated folds, so a label centred on one would be cut through.
    if (perforate) continue;
    for (int i = 0; i < 3; i++) {
      flat_halfedge_t e = t.edge(m, i);
      // A fold shows up in both of its triangles, once with an even halfedge and once with an odd
      // one; taking the even one lists it once.
      if (e.edge.idx() % 2 == 0 && !panel->boundary.count(m.edge_handle(e.edge)))
        candidates.push_back((e.from.pos + e.to.pos) * 0.5);
    }
  }
  polygon_t L = label_border(panel);
  double best = 1e10;
  Vec2 at;
  for (Vec2 c : candidates) {
    double d = polygon_signed_distance(L, c);
    if (d < best) {
      best = d;
      at = c;
    }
  }
  // The signed distance is negative inside the outline, so a best value above 0 means every
  // candidate lies outside.
  if (candidates.empty() || best > 0) {
    part->errors.push_back(error_p(new couldnt_place_label_error_t));
  } else {
    double w = get_width_of(part->name, letter_spacing);
    // Half the text width, but at least 0.4, so short names do not grow too large. With w = 0.8
    // and a best distance of -1, the size is 0.8 / sqrt(0.16 + 0.3525), about 1.12.
    double h = w < 0.8 ? 0.4 : w * 0.5;
    part->do_label_at(part->name, at, -0.8 * best / std::sqrt(h * h + 0.3525390625), Vec2(1, 0));
  }
  // Runs even when the panel's own name found no place.
  label_neighbors(panels_, panel, part);
}

void joinery_t::label_neighbors(panel_set_p panels_, panel_p panel, part_p part) const {
  for (const flat_halfedge_t& e : panel->border_edges()) {
    const panel_p& Q = panels_->other_tour(panel, e.edge);
    // No panel lies across this edge, so there is no number to print.
    if (!Q) continue;
    Vec3 pr = edge_label_pos_radius(panel, e);
    std::string text = std::to_string(panels_->tour_ids.at(Q) + 1);
    double w = get_width_of(text, letter_spacing);
    Vec2 u = unit_or_x(e.to.pos - e.from.pos);
    // Text wider than 0.8 is shrunk in proportion to its width. With a radius of 0.1, a width of
    // 1.6 and a label_scale of 1, the size is 0.1 / 1.6 * 0.75, about 0.047.
    part->do_label_at(text, Vec2(pr.x, pr.y), pr.z / std::max(0.8, w) * 0.75 * label_scale, -u);
  }
}

// A kind whose border reaches past the area where a name may stand overrides this, as the seam
// kind does.
polygon_t joinery_t::label_border(panel_p panel) const { return border(panel); }

// Lists each inner fold of the panel once, by its even halfedge, and leaves out folds too flat to
// need a mark. The angle is signed, so its absolute value is compared and folds in both directions
// are kept.
std::vector<EdgeHandle> joinery_t::folds_to_mark(panel_p panel) const {
  const vorn::TriMesh& m = *panel->mesh;
  std::vector<EdgeHandle> out;
  for (const flat_tri_t& t : panel->tris)
    for (HalfedgeHandle h : face_sides(m, t.face)) {
      EdgeHandle e = m.edge_handle(h);
      if (panel->boundary.count(e) || h.idx() % 2 == 1) continue;
      if (std::abs(m.dihedral_angle(e)) >= min_perforate_angle) out.push_back(e);
    }
  return out;
}

void joinery_t::perforations(panel_p panel, part_p part, std::vector<polygon_t>& holes) const {
  for (const flat_halfedge_t& e : panel->border_edges())
    if (!panels->is_boundary(panel->mesh->edge_handle(e.edge))) boundary_perforate(panel, part, e, holes);
  for (EdgeHandle e : folds_to_mark(panel)) internal_perforate(panel, part, e, holes);
}

// Edges shared with other panels stay unperforated unless the kind overrides this, as rivet does.
void joinery_t::boundary_perforate(panel_p, part_p, const flat_halfedge_t&, std::vector<polygon_t>&) const {}

void joinery_t::internal_perforate(panel_p panel, part_p part, EdgeHandle edge, std::vector<polygon_t>& holes) const {
  segment_t<2> s = panel->internal_segment(edge);
  if (full_perforate) {
    // The two halfedges of edge k are numbered 2k and 2k + 1, so this picks the first one.
    double theta = panels->angle_at(HalfedgeHandle(2 * edge.idx()));
    // The same formula as calc_bend_gap. At a theta of pi/2 the slot is as wide as the stock is
    // deep; as theta nears pi it closes, and below min_slot_width it is left out.
    double g = stock_depth / std::tan(std::abs(theta) / 2);
    if (g > min_slot_width) holes.push_back(thicken_line(s.p0, s.p1, g * 0.5));
  } else {
    Vec2 u = unit_or_x(s.p1 - s.p0);
    // The end dashes are clamped to the lengthened segment, so they cut through the outline at
    // both ends of the fold instead of stopping exactly on it. With a spacing of 0.5 the overhang
    // is 0.005.
    double e = fold_overhang * perforation_spacing;
    for (polygon_t& piece :
         make_dotted_line(s.p0 - e * u, s.p1 + e * u, perforation_spacing, perforation_fraction, stock_depth, true))
      holes.push_back(std::move(piece));
  }
  // The angle is written even when the slot was too narrow to cut.
  label_angle(panel, part, panel->internal_edge(edge));
}

// A kind that returns true here has its holes added to the part as separate polygons instead of
// being subtracted from the outline.
bool joinery_t::skip_polygon_subtract() const { return false; }

void joinery_t::label_angle(panel_p panel, part_p part, const flat_halfedge_t& e) const {
  if (!is_label_angles) return;
  double A = panels->dihedral_angle(e.edge);
  // Converts the fold angle to whole degrees; the text gives 180 minus its size. An angle of pi/2
  // prints M90, -pi/6 prints V150, and a flat edge prints 180 with no letter.
  int k = int(std::round(A * 180 / 3.141592653589793));
  const char* prefix = (k == 0 || std::abs(k) == 180) ? "" : (k < 0 ? "V" : "M");
  std::string text = vorn::format_helper("%s%d", prefix, 180 - std::abs(k));
  // On a panel border the text goes to the left of the edge, on an inner fold to the right. With
  // angle_label_scale 1 the offset is 2.5 * 0.7, or 1.75 stock depths.
  double side = panel->boundary.count(panel->mesh->edge_handle(e.edge)) ? 0.7 : -0.7;
  Vec2 u = unit_or_x(e.to.pos - e.from.pos);
  double o = (angle_label_scale + 1.5) * stock_depth * side;
  part->do_label_at(text, (e.from.pos + e.to.pos) * 0.5 + o * Vec2(-u.y, u.x), angle_label_scale * stock_depth, -u);
}

void joinery_t::add_folds(panel_p panel, part_p part) const {
  for (EdgeHandle e : folds_to_mark(panel)) add_fold_line(panel, part, e);
}

void joinery_t::add_fold_line(panel_p panel, part_p part, EdgeHandle edge) const {
  segment_t<2> s = panel->internal_segment(edge);
  Vec2 u = unit_or_x(s.p1 - s.p0);
  double e = fold_overhang * perforation_spacing;
  // These strokes are drawn and not cut, hence the width of 0. Half the perforation spacing with a
  // fraction of 0.5 gives strokes and gaps of equal length: 0.125 each for a spacing of 0.5.
  for (const polygon_t& piece : make_dotted_line(s.p0 - e * u, s.p1 + e * u, 0.5 * perforation_spacing, 0.5, 0, true))
    part->add_raw_label(piece, fold_line_color);
}

// ---------------------------------------------------------------- ticks

template <class IsMale>
double joinery_t::max_stretched_ctr_tri_dist(panel_p panel, const IsMale& is_male, const flat_halfedge_t& e, double d,
                                             double gap_factor) const {
  // Finds by bisection the largest half-width at which a tick of height d, centred on edge e,
  // stays under the limits set by the two adjoining sides of the triangle. Returns 0 when no
  // tested width fits.
  const vorn::TriMesh& m = *panel->mesh;
  // 1. The triangle and the edge's place in it.
  const flat_tri_t& t = panel->flat_tri(m.face_handle(e.edge));
  int i0 = 0;
  while (i0 < 3 && t.edge(m, i0).edge != e.edge) i0++;
  if (i0 == 3) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_path, __LINE__, "edges[i0] == edge.edge", nullptr);
  // A and B are the ends of the edge and C is the opposite corner, in the triangle's own order, so
  // the side from B is number i0 + 1 and the side from A is number i0 + 2.
  Vec2 A = t.points[i0], B = t.points[(i0 + 1) % 3], C = t.points[(i0 + 2) % 3];
  // 2-3. Limiting rays from A and B.
  auto male_like = [&](int side) {
    flat_halfedge_t s = t.edge(m, side);
    return !panel->boundary.count(m.edge_handle(s.edge)) || is_male(s);
  };
  const bool maleA = male_like((i0 + 2) % 3), maleB = male_like((i0 + 1) % 3);
  Vec2 I = triangle_t<2>(t.points[0], t.points[1], t.points[2]).incenter();
  // Next to a fold or male side the tick may use the corner right up to that side. Next to a
  // female side the limit is the angle bisector through the incenter, which shares the corner
  // between the two edges; the factor 10 carries that ray well past the incenter.
  segment_t<2> rays[2] = {segment_t<2>(A, maleA ? C : A + 10.0 * (I - A)), segment_t<2>(B, maleB ? C : B + 10.0 * (I - B))};
  double pads[2] = {(maleA ? 2 : 1) * min_gap_pad, (maleB ? 2 : 1) * min_gap_pad};
  // 4-5. Bisection on the half-width.
  Vec2 u = unit_or_x(B - A), n(-u.y, u.x), N = (A + B) / 2.0;
  const double H0 = gap_factor * (B - A).magnitude() * 0.5;
  // last holds the widest half-width that has passed so far. If the true limit is 0.6 * H0, the
  // widths tested are 1, 0.5, 0.75, 0.625, 0.5625 and 0.59375 times H0, and the last of these is
  // returned.
  double H = H0, last = 0;
  for (int l = 1; l <= 6; l++) {
    Vec2 feet[2] = {N + H * u, N - H * u};
    // J is the smallest clear height over both tick ends and both rays, with the pads taken off.
    double J = 2 * d;
    bool crossing = false;
    for (Vec2 P : feet)
      for (int r = 0; r < 2; r++) {
        Vec2 X(0, 0);
        const Vec2 top = P + 10 * H * n;
        const int meet = is_intersect(P, top, rays[r].p0, rays[r].p1, &X);
        // A result of 2 means the segments run along each other, so there is no single crossing
        // point; the common point nearest the edge gives the smallest clear height.
        if (meet == 2) X = nearest_common_point(P, top, rays[r].p0, rays[r].p1);
        if (meet) {
          crossing = true;
          J = std::min(J, (X - P).magnitude() - pads[r]);
        }
      }
    if (crossing && J > d) {
      // Only the first test uses the full width, so passing it means nothing larger is left to
      // try.
      if (H == H0) return H0;
      last = H;
      H += H0 / std::pow(2.0, l);
    } else {
      H -= H0 / std::pow(2.0, l);
    }
  }
  return last;
}

// Tries eight heights, each 0.8 times the one before, and keeps the one with the largest height
// times half-width. The search height includes a factor of 1.5 that is divided out of the result,
// so the triangle has room for more than the tick itself. With a tick_radius of 0.0625 the first d
// is about 0.117, which would return a height of about 0.078.
template <class IsMale>
tick_info_t joinery_t::calc_tick_info(panel_p panel, const IsMale& is_male, const flat_halfedge_t& e) const {
  if (is_use_tick_radius) return {tick_radius, tick_radius};
  double d = tick_radius * 1.25 * 1.5, best = 0, best_d = 0, best_r = 0;
  for (int k = 0; k < 8; k++, d *= 0.8) {
    double r = max_stretched_ctr_tri_dist(panel, is_male, e, d, max_gap_fac);
    double score = d * r;
    // The minimum sizes are wishes and not limits: a smaller tick has its score cut to a quarter
    // but can still win when nothing better fits.
    if (min_tick_height * 1.5 > d || min_tick_rad > r) score *= 0.25;
    // The strict comparison keeps a zero half-width from winning, so if no height fits the result
    // is a zero tick.
    if (score > best) {
      best = score;
      best_d = d;
      best_r = r;
    }
  }
  return {best_r, best_d / 1.5};
}

// The template bodies are in this source file, so other sources can link only against the
// predicate types instantiated here. A new predicate type needs its own line.
template tick_info_t joinery_t::calc_tick_info<constant_is_male_t>(panel_p, const constant_is_male_t&,
                                                                   const flat_halfedge_t&) const;
template tick_info_t joinery_t::calc_tick_info<is_male_t>(panel_p, const is_male_t&, const flat_halfedge_t&) const;

// ---------------------------------------------------------------- kinds

polygon_t trivial_joinery_t::border(panel_p panel) const { return panel->border_polygon(); }

// Sizes the label like a tick with all border sides taken as female, and sets it one tick height
// to the left of the edge, inside a counter-clockwise border. If no tick fits, the radius is 0.
Vec3 trivial_joinery_t::edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const {
  tick_info_t t = calc_tick_info(panel, constant_is_male_t{false}, e);
  Vec2 u = unit_or_x(e.to.pos - e.from.pos);
  Vec2 p = (e.from.pos + e.to.pos) * 0.5 + t.height * Vec2(-u.y, u.x);
  return Vec3(p.x, p.y, t.rad);
}

polygon_t seam_joinery_t::border(panel_p panel) const {
  return polygon_offset(panel->border_polygon(), seam_radius, false);
}

// Keeps the panel's name inside the original outline and out of the seam allowance.
polygon_t seam_joinery_t::label_border(panel_p panel) const { return panel->border_polygon(); }

Vec3 seam_joinery_t::edge_label_pos_radius(panel_p, const flat_halfedge_t& e) const {
  Vec2 m = (e.from.pos + e.to.pos) * 0.5;
  return Vec3(m.x, m.y, seam_radius);
}

void seam_joinery_t::label(panel_set_p panels_, panel_p panel, part_p part) const {
  joinery_t::label(panels_, panel, part);
  Vec3 c = is_bw ? Vec3(1, 0, 0) : panels_->tour_color(panel);
  // The first point is repeated so that the drawn line closes.
  polygon_t line = label_border(panel);
  if (!line.empty()) line.push_back(line.front());
  part->add_raw_label(line, c);
  for (const flat_halfedge_t& e : panel->border_edges()) {
    if (panels_->is_boundary(panel->mesh->edge_handle(e.edge))) continue;
    double d = seam_radius;
    Vec2 u = unit_or_x(e.to.pos - e.from.pos), m = (e.from.pos + e.to.pos) * 0.5;
    // A triangular mark whose tip points out of a counter-clockwise panel and reaches exactly as
    // far as the seam allowance.
    part->add_raw_label({m + d * u, m + d * Vec2(u.y, -u.x), m - d * u}, c);
  }
}

// Names must match exactly, and an unknown one gives a null pointer, which the caller has to test.
// A missing or mistyped property makes the constructor throw instead.
joinery_p new_joinery(const std::string& name, trimesh_cp mesh, boost::shared_ptr<prop_manager> props) {
  if (name == "seam") return joinery_p(new seam_joinery_t(mesh, props));
  if (name == "ticked") return joinery_p(new ticked_joinery_t(mesh, props));
  if (name == "gear") return joinery_p(new gear_joinery_t(mesh, props));
  if (name == "laced") return joinery_p(new laced_joinery_t(mesh, props));
  if (name == "sampled") return joinery_p(new sampled_joinery_t(mesh, props));
  if (name == "trivial") return joinery_p(new trivial_joinery_t(mesh, props));
  if (name == "diamond") return joinery_p(new diamond_joinery_t(mesh, props));
  if (name == "puzzle") return joinery_p(new puzzle_joinery_t(mesh, props));
  if (name == "tab") return joinery_p(new tab_joinery_t(mesh, props));
  if (name == "multitab") return joinery_p(new multitab_joinery_t(mesh, props));
  if (name == "tongue") return joinery_p(new tongue_joinery_t(mesh, props));
  if (name == "rivet") return joinery_p(new rivet_joinery_t(mesh, props));
  return joinery_p();
}

}  // namespace panel_joinery
}  // namespace plyvex
