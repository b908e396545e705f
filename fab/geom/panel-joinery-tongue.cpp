// The tongue and rivet kinds: a tongue under two slits, and a long tab laid
// over the neighbour with rivet holes through both.
#include <cmath>

#include "fab/geom/panel-joinery-gender.h"

namespace plyvex {
namespace panel_joinery {

namespace {

// A tongue reaches this many tick depths out of the panel.
const double tongue_depths = 1.5;
// The female side's slits: their centres in tick depths inside the edge, and
// their half-width in tick depths.
const double slit_centres[2] = {0.5, 1.0};
const double slit_half_width = 0.05;
// A rivet tab reaches this many tick depths out of the panel.
const double rivet_tab_depths = 2;
// Corners of a rivet hole.
const int rivet_hole_sides = 8;
// Fold perforations overhang each fold end by this share of the spacing.
const double fold_overhang = 0.01;

// A regular polygon, counter-clockwise, whose edges touch the circle of
// radius r about c.
polygon_t rivet_hole(Vec2 c, double r, int sides) {
  const double R = r / std::cos(M_PI / sides);
  polygon_t out;
  for (int k = 0; k < sides; k++) {
    const double a = 2 * M_PI * k / sides;
    out.push_back(c + R * Vec2(std::cos(a), std::sin(a)));
  }
  return out;
}

void append(polygon_t& out, const polygon_t& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

polygon_t make_slot(Vec2 a, Vec2 b, Vec2 w, double c, double h) {
  return {a + (c - h) * w, b + (c - h) * w, b + (c + h) * w, a + (c + h) * w};
}

// ---------------------------------------------------------------- tongue

polygon_t tongue_joinery_t::border(panel_p panel) const {
  return border_with(panel, [](const tick_frame_t& f, polygon_t& out) {
    if (!f.is_male) return;
    const Vec2 out_by = -tongue_depths * f.tick.height * f.n;
    append(out, {f.E0, f.E0 + out_by, f.E1 + out_by, f.E1});
  });
}

void tongue_joinery_t::subtract(panel_p panel, std::vector<polygon_t>& holes) const {
  for_fitting_edges(panel, [&](const tick_frame_t& f) {
    if (f.is_male) return;
    for (double c : slit_centres) holes.push_back(make_slot(f.E1, f.E0, f.tick.height * f.n, c, slit_half_width));
  });
}

Vec3 tongue_joinery_t::edge_label_pos_radius(panel_p, const flat_halfedge_t& e) const {
  const tick_frame_t f = tick_frame(e, edge_info(e));
  return Vec3(f.mid.x, f.mid.y, f.tick.rad);
}

// ---------------------------------------------------------------- rivet

polygon_t rivet_joinery_t::border(panel_p panel) const {
  return border_with(panel, [&](const tick_frame_t& f, polygon_t& out) {
    if (!f.is_male) return;
    // The base corners flare out, or notch in when the fold is perforated;
    // the outer corners are cut at 45 degrees.
    const double r = hole_radius, s = perforate ? -1 : 1, H = rivet_tab_depths * f.tick.height;
    const Vec2 u = f.u, n = f.n;
    append(out, {f.E0 - s * r * u, f.E0 - r * n, f.E0 - (H - r) * n, f.E0 - H * n + r * u, f.E1 - H * n - r * u,
                 f.E1 - (H - r) * n, f.E1 - r * n, f.E1 + s * r * u});
  });
}

void rivet_joinery_t::subtract(panel_p panel, std::vector<polygon_t>& holes) const {
  for_fitting_edges(panel, [&](const tick_frame_t& f) {
    // One tick depth into the male's tab or into the female panel; from the
    // E1 end, so the rows of the two sides meet when the tab is laid over.
    const Vec2 T = f.is_male ? f.mid - f.tick.height * f.n : f.mid + f.tick.height * f.n;
    const Vec2 S = f.E1 + (T - f.mid);
    const double j = joint_spacing, width = 2 * f.tick.rad;
    const int count = row_count(width, j, "rivet_joinery_t");
    const double margin = (width - count * j) / 2;
    for (int i = 0; i < count; i++)
      holes.push_back(rivet_hole(S - ((i + 0.5) * j + margin) * f.u, hole_radius, rivet_hole_sides));
  });
}

Vec3 rivet_joinery_t::edge_label_pos_radius(panel_p, const flat_halfedge_t& e) const {
  const tick_frame_t f = tick_frame(e, edge_info(e));
  const double k = f.fits ? 1 : 0;
  const double depths = f.is_male ? (perforate ? 1 : 0) : 2;
  const Vec2 p = f.mid + k * depths * f.tick.height * f.n;
  return Vec3(p.x, p.y, 2 * tick_radius);
}

void rivet_joinery_t::boundary_perforate(panel_p panel, part_p part, const flat_halfedge_t& e,
                                         std::vector<polygon_t>& holes) const {
  perforate_male_base(panel, part, e, holes);
}

void rivet_joinery_t::internal_perforate(panel_p panel, part_p part, OpenMesh::EdgeHandle edge,
                                         std::vector<polygon_t>& holes) const {
  const segment_t<2> s = panel->internal_segment(edge);
  const Vec2 u = unit_from_to(s.p0, s.p1);
  const double e = fold_overhang * perforation_spacing;
  for (polygon_t& dash :
       make_dotted_line(s.p0 - e * u, s.p1 + e * u, perforation_spacing, perforation_fraction, stock_depth, true))
    holes.push_back(std::move(dash));
  label_angle(panel, part, panel->internal_edge(edge));
}

}  // namespace panel_joinery
}  // namespace plyvex
