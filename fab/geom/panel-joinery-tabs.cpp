// The tab and multitab kinds: barbed hook tabs on the male side of a shared
// edge, a slot as wide as the tick on the female side.
#include <algorithm>

#include "fab/geom/panel-joinery-gender.h"

namespace plyvex {
namespace panel_joinery {

namespace {

// Barbs stick out, and tab tops are pulled in, by this share of the side
// vectors.
const double barb_share = 0.15;
// A female tab edge's flap reaches this many tick half-widths either side of
// the edge's midpoint, but never further than halfway from the slot's end to
// the edge's end: a wider flap would run past the corner into the next
// edge's features.
const double flap_half_widths = 2;
// A hook tab's barbs sit at most this share of the tab's height out, so a
// shallow tick still gives a tab whose top lies beyond its barbs.
const double max_neck_share = 0.5;

double flap_half_width(const tick_frame_t& f) {
  const double to_corner = (f.p1 - f.p0).magnitude() / 2 - f.tick.rad;
  return std::min(flap_half_widths * f.tick.rad, f.tick.rad + to_corner / 2);
}

double hook_neck(double neck, const tick_frame_t& f) { return std::min(neck, max_neck_share * f.tick.height); }
// Neighbour labels of female edges sit this many tick depths inside.
const double female_label_depths = 1.5;

// The slots of the female edges: the tick's width along the edge, the stock
// thick, centred on the edge line moved `inset` into the panel.
void female_slots(const gender_joinery_t& j, const panel_p& panel, double inset, std::vector<polygon_t>& holes) {
  j.for_fitting_edges(panel, [&](const tick_frame_t& f) {
    if (!f.is_male) holes.push_back(thicken_line(f.E1 + inset * f.n, f.E0 + inset * f.n, j.stock_depth * 0.5));
  });
}

Vec3 tab_label(const gender_joinery_t& j, const flat_halfedge_t& e) {
  const tick_frame_t f = tick_frame(e, j.edge_info(e));
  const double k = f.is_male && f.fits ? 0 : female_label_depths;
  const Vec2 p = f.mid + k * f.tick.height * f.n;
  return Vec3(p.x, p.y, f.tick.rad);
}

void append(polygon_t& out, const polygon_t& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

polygon_t make_hook_tab(Vec2 a, Vec2 b, double neck, Vec2 sb, Vec2 sa, Vec2 up) {
  const Vec2 y = unit_from_to(Vec2(0, 0), up);
  return {a,
          a + neck * y,
          a + neck * y + barb_share * sa,
          a + up - barb_share * sa,
          b + up - barb_share * sb,
          b + neck * y + barb_share * sb,
          b + neck * y,
          b};
}

polygon_t make_tab(Vec2 a, Vec2 b, Vec2, Vec2, Vec2 up) { return {a, a + up, b + up, b}; }

// ---------------------------------------------------------------- tab

polygon_t tab_joinery_t::border(panel_p panel) const {
  return border_with(panel, [&](const tick_frame_t& f, polygon_t& out) {
    const Vec2 up = -f.tick.height * f.n;
    if (f.is_male && !is_all_male) {
      append(out, make_hook_tab(f.E0, f.E1, hook_neck(stock_depth, f), f.E1 - f.mid, f.E0 - f.mid, up));
    } else {
      const double w = flap_half_width(f);
      append(out, make_tab(f.mid - w * f.u, f.mid + w * f.u, Vec2(), Vec2(), up));
    }
  });
}

// The slot lies on the flap's fold, the edge line.
void tab_joinery_t::subtract(panel_p panel, std::vector<polygon_t>& holes) const {
  female_slots(*this, panel, 0, holes);
}

Vec3 tab_joinery_t::edge_label_pos_radius(panel_p, const flat_halfedge_t& e) const { return tab_label(*this, e); }

// ---------------------------------------------------------------- multitab

polygon_t multitab_joinery_t::border(panel_p panel) const {
  return border_with(panel, [&](const tick_frame_t& f, polygon_t& out) {
    if (!f.is_male) return;  // a female edge stays straight (it gets a slot)
    // A row of tabs every joint_spacing, centred on the edge.
    const double s = joint_spacing, phi = multitab_fraction, width = 2 * f.tick.rad;
    const int count = row_count(width, s, "multitab_joinery_t");
    const double lead = (1 - phi) / 2, margin = (width - count * s) / 2, g = s * (1 - phi) / 2;
    for (int i = 0; i < count; i++) {
      const Vec2 a = f.E0 + (s * (i + lead) + margin) * f.u, b = f.E0 + (s * (i + lead + phi) + margin) * f.u;
      append(out, make_hook_tab(a, b, hook_neck(tick_radius * 0.5, f), g * f.u, -g * f.u, -f.tick.height * f.n));
    }
  });
}

// The edge stays straight, so the slot lies one stock thickness inside it
// (on the edge line it would notch the outline): where the tabs enter once
// the male panel stands on the edge.
void multitab_joinery_t::subtract(panel_p panel, std::vector<polygon_t>& holes) const {
  female_slots(*this, panel, stock_depth, holes);
}

Vec3 multitab_joinery_t::edge_label_pos_radius(panel_p, const flat_halfedge_t& e) const {
  return tab_label(*this, e);
}

void multitab_joinery_t::boundary_perforate(panel_p panel, part_p part, const flat_halfedge_t& e,
                                            std::vector<polygon_t>& holes) const {
  perforate_male_base(panel, part, e, holes);
}

}  // namespace panel_joinery
}  // namespace plyvex
