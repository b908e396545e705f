#include "fab/geom/panel-joinery-gender.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/geom/polygon-offset.h"

namespace plyvex {
namespace panel_joinery {

namespace {

// The two tick products of an edge tie when they differ by less than this
// fraction; the tour ids decide then.
const double tie_fraction = 1e-4;
// Bend-gap slots narrower than this are left out (a flat fold).
const double min_slot_width = 0.001;

}  // namespace

size_t flat_halfedge_vertices_hash::operator()(const flat_halfedge_t& e) const {
  size_t h = std::hash<int>()(e.from.vertex.idx());
  h ^= std::hash<int>()(e.to.vertex.idx()) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

Vec2 unit_from_to(Vec2 a, Vec2 b) {
  const double l = (b - a).magnitude();
  return l > 0 ? (b - a) / l : Vec2(1, 0);
}

tick_frame_t tick_frame(const flat_halfedge_t& e, const gender_joinery_t::edge_info_t& info) {
  tick_frame_t f;
  f.p0 = e.from.pos;
  f.p1 = e.to.pos;
  f.u = unit_from_to(f.p0, f.p1);
  f.n = Vec2(-f.u.y, f.u.x);
  f.tick = info.tick;
  f.is_male = info.is_male;
  Vec2 outside, inside;
  f.fits = calc_tick(info.tick, f.p0, f.p1, f.mid, f.E1, f.E0, outside, inside);
  return f;
}

int row_count(double width, double spacing, const char* who) {
  if (!(spacing > 0))
    throw invalid_input_error(std::string(who) + ": \"joint_spacing\" must be greater than 0");
  const double n = std::trunc(width / spacing);
  if (!(n <= max_row_features))
    throw invalid_input_error(std::string(who) + ": \"joint_spacing\" is too small for the joints (more than " +
                              std::to_string(max_row_features) + " on one edge)");
  return std::max(1, int(n));
}

// ---------------------------------------------------------------- genders

gender_joinery_t::gender_joinery_t(trimesh_cp mesh, boost::shared_ptr<prop_manager> props)
    : joinery_t(std::move(mesh), std::move(props)) {}

gender_joinery_t::~gender_joinery_t() { edge_infos.clear(); }

void gender_joinery_t::init(panel_set_p set, bool all_male) {
  // 1. The set, numbered.
  joinery_t::init(std::move(set), all_male);
  edge_infos.clear();
  is_all_male = all_male;
  const vorn::TriMesh& m = *panels->mesh;
  // 2. Tours by id, their shared border half-edges in border order.
  for (const panel_p& P : panels->tours)
    for (const flat_halfedge_t& q : P->border_edges()) {
      if (panels->is_boundary(m.edge_handle(q.edge))) continue;
      const flat_halfedge_t r = panels->edge_reverse(q);
      // 3. Merge-time test: every side male, sized on its neighbour's side.
      if (all_male) {
        edge_infos[r] = edge_info_t{calc_tick_info(P, constant_is_male_t{true}, q), true};
        continue;
      }
      // 4. The side whose neighbour offers the larger tick is male; the tick
      // is the one the female side's triangle allows.
      if (edge_infos.count(q)) continue;
      const panel_p& Q = panels->tour_of(panels->opposite_face_handle(q.edge));
      if (!Q) throw std::logic_error("gender_joinery_t::init: a shared edge has no panel on its other side");
      const is_male_t male{edge_infos};
      const tick_info_t v = calc_tick_info(P, male, q), w = calc_tick_info(Q, male, r);
      const double pv = v.rad * v.height, pw = w.rad * w.height;
      bool q_male;
      if (pw > pv * (1 + tie_fraction)) q_male = true;
      else if (pw <= pv * (1 - tie_fraction)) q_male = false;
      else q_male = panels->tour_ids.at(P) > panels->tour_ids.at(Q);
      const tick_info_t t = q_male ? w : v;
      edge_infos[q] = edge_info_t{t, q_male};
      edge_infos[r] = edge_info_t{t, !q_male};
    }
}

const gender_joinery_t::edge_info_t& gender_joinery_t::edge_info(const flat_halfedge_t& e) const {
  auto it = edge_infos.find(e);
  if (it == edge_infos.end())
    throw std::logic_error("gender_joinery_t: no tick for a shared edge (init was not run on this panel set)");
  return it->second;
}

bool gender_joinery_t::on_model_boundary(const panel_p& panel, const flat_halfedge_t& e) const {
  return panels->is_boundary(panel->mesh->edge_handle(e.edge));
}

void gender_joinery_t::report_didnt_fit(const panel_p& panel, const flat_halfedge_t& e) const {
  if (is_all_male) return;
  for (const error_p& old : panel->errors)
    if (auto* f = dynamic_cast<const joinery_didnt_fit_error_t*>(old.get()); f && f->edge.edge == e.edge) return;
  panel->errors.push_back(error_p(new joinery_didnt_fit_error_t(e)));
}

void gender_joinery_t::perforate_male_base(const panel_p& panel, const part_p& part, const flat_halfedge_t& e,
                                           std::vector<polygon_t>& holes) const {
  const tick_frame_t f = tick_frame(e, edge_info(e));
  if (!f.is_male || !f.fits) return;
  for (polygon_t& dash : make_dotted_line(f.E0, f.E1, perforation_spacing, perforation_fraction, stock_depth, true))
    holes.push_back(std::move(dash));
  label_angle(panel, part, e);
}

// ---------------------------------------------------------------- diamond

polygon_t diamond_joinery_t::border(panel_p panel) const {
  // The same point out of both sides: the genders are not consulted.
  return border_with(panel, [](const tick_frame_t& f, polygon_t& out) {
    out.insert(out.end(), {f.E0, f.mid - f.tick.height * f.n, f.E1});
  });
}

Vec3 diamond_joinery_t::edge_label_pos_radius(panel_p panel, const flat_halfedge_t& e) const {
  const Vec2 mid = (e.from.pos + e.to.pos) * 0.5;
  return Vec3(mid.x, mid.y, calc_tick_info(panel, constant_is_male_t{true}, e).rad);
}

// ---------------------------------------------------------------- puzzle

polygon_t puzzle_joinery_t::wedge(double s) {
  return {Vec2(1, 0.5), Vec2(1 + 0.25 / s, 1.0), Vec2(1, 1.5), Vec2(-1, 1.5), Vec2(-1 - 0.25 / s, 1.0), Vec2(-1, 0.5)};
}
polygon_t puzzle_joinery_t::curve() {
  return {Vec2(0.8, 0.5),   Vec2(1.3, 1.0),   Vec2(0.8, 1.5),  Vec2(0, 1.65),
          Vec2(-0.8, 1.5), Vec2(-1.3, 1.0), Vec2(-0.8, 0.5)};
}
polygon_t puzzle_joinery_t::square() {
  return {Vec2(1.0, 0.5), Vec2(1.5, 0.5), Vec2(1.5, 1.5), Vec2(-1.5, 1.5), Vec2(-1.5, 0.5), Vec2(-1.0, 0.5)};
}
polygon_t puzzle_joinery_t::arrow() {
  return {Vec2(1.0, 0.5), Vec2(1.5, 0.5), Vec2(1.0, 1.5), Vec2(-1.0, 1.5), Vec2(-1.5, 0.5), Vec2(-1.0, 0.5)};
}
polygon_t puzzle_joinery_t::diamond() {
  return {Vec2(1.0, 0.0), Vec2(0.5, 1.0), Vec2(1.0, 2.0), Vec2(-1.0, 2.0), Vec2(-0.5, 1.0), Vec2(-1.0, 0.0)};
}
polygon_t puzzle_joinery_t::diamond_tip() {
  return {Vec2(1.0, 0.0), Vec2(0.5, 1.0), Vec2(0.75, 2.0), Vec2(-0.75, 2.0), Vec2(-0.5, 1.0), Vec2(-1.0, 0.0)};
}

polygon_t puzzle_joinery_t::border(panel_p panel) const {
  std::vector<edge_kind_t> kinds;
  polygon_t out = border_with(panel, [&](const tick_frame_t& f, polygon_t& pts) {
    // The wedge out of the panel (male) or into it (female), between the
    // tick's ends.
    const Vec2 T = f.is_male ? f.mid - f.tick.height * f.n : f.mid + f.tick.height * f.n;
    const Vec2 X = -f.tick.rad * f.u, Y = T - f.mid;
    pts.push_back(f.E0);
    kinds.resize(pts.size(), other_point);
    for (Vec2 s : wedge(f.tick.rad / f.tick.height)) pts.push_back(f.mid + s.x * X + s.y * Y);
    kinds.resize(pts.size(), f.is_male ? male_knob : female_socket);
    pts.push_back(f.E1);
  });
  kinds.resize(out.size(), other_point);
  // Knobs grow outward by half the kerf; the rest stays as drawn.
  if (kerf != 0 && out.size() >= 3) {
    const polygon_t grown = polygon_offset(out, kerf * 0.5, false);
    for (size_t i = 0; i < out.size() && i < grown.size(); i++)
      if (kinds[i] == male_knob) out[i] = grown[i];
  }
  return out;
}

Vec3 puzzle_joinery_t::edge_label_pos_radius(panel_p, const flat_halfedge_t& e) const {
  const tick_frame_t f = tick_frame(e, edge_info(e));
  const double k = f.is_male && f.fits ? 1.0 : 2.5;
  const Vec2 p = f.mid + 0.5 * f.tick.rad * f.u + k * f.tick.height * f.n;
  return Vec3(p.x, p.y, f.tick.height);
}

void puzzle_joinery_t::boundary_perforate(panel_p panel, part_p part, const flat_halfedge_t& e,
                                          std::vector<polygon_t>& holes) const {
  // The knob's base is dashed (only where a knob was drawn).
  perforate_male_base(panel, part, e, holes);
  const tick_frame_t f = tick_frame(e, edge_info(e));
  // Bend gaps along the edge on both sides of the feature (none for a fold
  // closed flat, whose gap would be unbounded).
  const double g = calc_bend_gap(stock_depth, panels->angle_at(e.edge));
  if (g > min_slot_width && std::isfinite(g)) {
    holes.push_back(thicken_line(f.p0, f.E0, g / 2));
    holes.push_back(thicken_line(f.E1, f.p1, g / 2));
  }
}

bool puzzle_joinery_t::skip_polygon_subtract() const { return true; }

}  // namespace panel_joinery
}  // namespace plyvex
