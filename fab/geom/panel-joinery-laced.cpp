/*
 * Places lace holes from the tick of each shared edge and bases labels and thinness errors on the
 * same holes. row_centres decides both whether an edge gets a row and where it sits: subtract
 * turns its centres into polygons, edge_label_pos_radius asks it again to choose the label spot,
 * and label reruns subtract to measure the material left. Nothing is cached between them, so they
 * agree only while they use the same tick_info and joint_spacing.
 */
#include "fab/geom/panel-joinery-laced.h"

#include <algorithm>
#include <cmath>

#include "fab/geom/polygon.h"

namespace plyvex {
namespace panel_joinery {

namespace {

// Sides of a lace hole.
const int lace_hole_sides = 8;
// Fold perforations overhang each fold end by this fraction of the
// perforation spacing.
const double fold_overhang = 0.01;

Vec2 unit_or_x(Vec2 v) {
  const double l = v.magnitude();
  return l > 0 ? v / l : Vec2(1, 0);
}

// The centres of the lace row on edge e, or none when the edge is too short
// for it (or no tick fits).
std::vector<Vec2> row_centres(const flat_halfedge_t& e, const tick_info_t& t, double spacing) {
  const double L = (e.to.pos - e.from.pos).magnitude();
  // The row spans at most 2 rad, so this leaves more than rad / 2 of edge beyond the outermost
  // centres at either end. The negated comparison also rejects a NaN length.
  if (t.rad == 0 || t.height == 0 || !(L > 3 * t.rad)) return {};
  const Vec2 u = unit_or_x(e.to.pos - e.from.pos), n(-u.y, u.x), m = (e.from.pos + e.to.pos) * 0.5;
  const double span = 2 * t.rad;
  // k counts gaps, so the row has k + 1 holes: rad 10 and spacing 6 give k = 3 and centres 9 and 3
  // either side of the middle. With spacing 30, k is 0 and two holes sit 20 apart instead.
  int k = int(span / spacing);
  double d = spacing;
  if (k <= 0) {
    k = 1;
    d = span;
  }
  const Vec2 c = m + t.height * n;
  std::vector<Vec2> centres;
  for (int i = 0; i <= k; i++) centres.push_back(c - (i - k / 2.0) * d * u);
  return centres;
}

// The hole as cut: repeated points dropped, counter-clockwise.
polygon_t as_cut(const std::vector<Vec2>& ring) {
  polygon_t p;
  for (Vec2 q : ring)
    if (p.empty() || !(q == p.back())) p.push_back(q);
  while (p.size() > 1 && p.back() == p.front()) p.pop_back();
  // make_circle runs clockwise, so its rings are reversed here.
  if (signed_poly_area(p) < 0) std::reverse(p.begin(), p.end());
  return p;
}

// Smallest distance from a point of a to region b (0 when inside or on it).
double gap_to(const polygon_t& a, const polygon_t& b) {
  double g = 1e300;
  for (Vec2 q : a) g = std::min(g, std::max(0.0, polygon_signed_distance(b, q)));
  return g;
}

// Material left between a hole and the region outside the border.
double clearance_to_border(const polygon_t& hole, const polygon_t& border) {
  double g = 1e300;
  for (Vec2 q : hole) g = std::min(g, std::max(0.0, -polygon_signed_distance(border, q)));
  // A border corner pointing at the middle of a hole's side can be nearer than any hole vertex, so
  // the distance is also taken from the border's points.
  return std::min(g, gap_to(border, hole));
}

}  // namespace

std::vector<Vec2> make_circle(Vec2 centre, double r, int n) {
  if (n <= 0) return {centre, centre};
  // Dividing by the cosine makes the sides, not the corners, touch the circle, so the hole is
  // never narrower than r; for 8 sides R is about 1.082 r.
  const double R = r / std::cos(M_PI / n);
  std::vector<Vec2> corners;
  for (int k = 0; k < n; k++)
    corners.push_back(centre + R * Vec2(std::sin(2 * M_PI * k / n), std::cos(2 * M_PI * k / n)));
  std::vector<Vec2> out;
  for (int k = 0; k < n; k++) {
    out.push_back(corners[k]);
    out.push_back(corners[(k + 1) % n]);
  }
  return out;
}

tick_info_t laced_joinery_t::tick_info(panel_p panel, const flat_halfedge_t& e) const {
  return calc_tick_info(panel, constant_is_male_t{false}, e);
}

void laced_joinery_t::subtract(panel_p panel, std::vector<polygon_t>& holes) const {
  for (const flat_halfedge_t& e : panel->border_edges()) {
    if (panels->is_boundary(panel->mesh->edge_handle(e.edge))) continue;
    for (Vec2 c : row_centres(e, tick_info(panel, e), joint_spacing))
      holes.push_back(make_circle(c, hole_radius, lace_hole_sides));
  }
}

Vec3 laced_joinery_t::edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const {
  const tick_info_t t = tick_info(panel, e);
  const Vec2 u = unit_or_x(e.to.pos - e.from.pos), n(-u.y, u.x), m = (e.from.pos + e.to.pos) * 0.5;
  Vec2 at = m;
  // subtract skips a short edge silently; the error is recorded here, once per call.
  if (row_centres(e, t, joint_spacing).empty())
    panel->errors.push_back(error_p(new joinery_didnt_fit_error_t(e)));
  else
    at = m + 2 * t.height * n;
  return Vec3(at.x, at.y, 2 * tick_radius);
}

void laced_joinery_t::internal_perforate(panel_p panel, part_p part, OpenMesh::EdgeHandle edge,
                                         std::vector<polygon_t>& holes) const {
  const segment_t<2> s = panel->internal_segment(edge);
  const Vec2 u = unit_or_x(s.p1 - s.p0);
  const double e = fold_overhang * perforation_spacing;
  for (polygon_t& piece :
       make_dotted_line(s.p0 - e * u, s.p1 + e * u, perforation_spacing, perforation_fraction, stock_depth, true))
    holes.push_back(std::move(piece));
  label_angle(panel, part, panel->internal_edge(edge));
}

void laced_joinery_t::label(panel_set_p panels_, panel_p panel, part_p part) const {
  joinery_t::label(panels_, panel, part);
  if (!is_check_thinness) return;
  std::vector<polygon_t> holes;
  subtract(panel, holes);
  for (polygon_t& h : holes) h = as_cut(h);
  const polygon_t border = panel->border_polygon();
  std::vector<polygon_t> thin;
  for (size_t i = 0; i < holes.size(); i++) {
    double g = clearance_to_border(holes[i], border);
    // Stops at the first gap below stock_depth, since one is enough. Each hole is tested against
    // all others, so both holes of a close pair are reported.
    for (size_t j = 0; j < holes.size() && g >= stock_depth; j++)
      if (j != i) g = std::min({g, gap_to(holes[i], holes[j]), gap_to(holes[j], holes[i])});
    if (g < stock_depth) thin.push_back(holes[i]);
  }
  if (!thin.empty()) part->errors.push_back(error_p(new thin_part_error_t(thin)));
}

}  // namespace panel_joinery
}  // namespace plyvex
