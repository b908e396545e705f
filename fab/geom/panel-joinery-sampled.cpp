#include "fab/geom/panel-joinery-sampled.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/geom/polygon-offset.h"
#include "vorn/format.h"

namespace plyvex {
namespace panel_joinery {

namespace {

using OpenMesh::HalfedgeHandle;

// Offset 0 marks an edge start, so a feature sample sits at least this far
// along its edge.
const double min_sample_offset = 1e-5;
// Below this cross product of two unit edge directions a corner counts as
// straight (or turning straight back): the gear uses the mean inward normal.
const double straight_corner = 1e-6;
// More feature samples than this on one run is a spacing given in the wrong
// unit, not a joint.
const double max_samples_per_run = 1e6;
// Letter spacing of the neighbour numbers, as every label measures it.
const double letter_spacing = 0.3;

Vec2 unit_or_x(Vec2 v) {
  const double l = v.magnitude();
  return l > 0 ? v / l : Vec2(1, 0);
}

// Into the panel: borders run counter-clockwise.
Vec2 inward(Vec2 u) { return Vec2(-u.y, u.x); }

bool is_mesh_border(const panel_set_t& panels, const flat_halfedge_t& e) {
  return panels.is_boundary(panels.mesh->edge_handle(e.edge));
}

// The tour across a border edge: by mesh connectivity, or across a cut seam
// of a one-strip set; null on the mesh border.
const panel_t* neighbour_of(const panel_set_t& panels, const panel_p& panel, const flat_halfedge_t& e) {
  const panel_p& q = panels.other_tour(panel, e.edge);
  if (q) return q.get();
  return panels.tour_of(panels.opposite_face_handle(e.edge)).get();
}

// Runs of equal neighbour and mesh-border state, the wrapping stretch joined.
std::vector<std::vector<flat_halfedge_t>> plain_runs(const panel_set_t& panels, const panel_p& panel,
                                                     const std::vector<flat_halfedge_t>& edges) {
  std::vector<std::vector<flat_halfedge_t>> runs;
  bool border = false;
  const panel_t* across = nullptr;
  for (size_t i = 0; i < edges.size(); i++) {
    const bool b = is_mesh_border(panels, edges[i]);
    const panel_t* q = neighbour_of(panels, panel, edges[i]);
    if (i == 0 || b != border || q != across) runs.emplace_back();
    runs.back().push_back(edges[i]);
    border = b;
    across = q;
  }
  if (runs.size() >= 2 && across == neighbour_of(panels, panel, edges.front()) &&
      border == is_mesh_border(panels, edges.front())) {
    std::vector<flat_halfedge_t> joined = std::move(runs.back());
    runs.pop_back();
    joined.insert(joined.end(), runs.front().begin(), runs.front().end());
    runs.front() = std::move(joined);
  }
  return runs;
}

// The vertex where a shared run that is the panel's whole border must
// start so that the neighbour walks exactly the same stretch backwards: the
// end of the neighbour's run along this panel, or, when that run is closed
// too, the lowest-numbered vertex of the loop.
OpenMesh::VertexHandle closed_run_start(const panel_set_t& panels, const panel_p& panel,
                                        const std::vector<flat_halfedge_t>& run) {
  OpenMesh::VertexHandle lowest = run.front().from.vertex;
  for (const flat_halfedge_t& e : run)
    if (e.from.vertex.idx() < lowest.idx()) lowest = e.from.vertex;
  const panel_t* q = neighbour_of(panels, panel, run.front());
  if (!q || q == panel.get()) return lowest;
  panel_p other;
  for (const panel_p& t : panels.tours)
    if (t.get() == q) other = t;
  if (!other) return lowest;
  const std::vector<std::vector<flat_halfedge_t>> theirs = plain_runs(panels, other, other->border_edges());
  if (theirs.size() < 2) return lowest;
  for (const std::vector<flat_halfedge_t>& r : theirs)
    if (!is_mesh_border(panels, r.front()) && neighbour_of(panels, other, r.front()) == panel.get())
      return r.back().to.vertex;
  return lowest;
}

// A comparable number of a tour: tours are numbered in id order, so ids
// order them as their numbers do, also for a candidate the merging has not
// numbered yet.
int tour_key(const panel_t* t) { return t ? t->id : -1; }

}  // namespace

void check_points(std::vector<Vec2>& points, std::string tag) {
  const size_t n = points.size();
  if (n >= 2 && points[n - 1] == points[n - 2]) debug("DUP POINT %s\n", tag.c_str());
}

// ---------------------------------------------------------------- runs

std::vector<std::vector<flat_halfedge_t>> sampled_joinery_t::split_border_edges(
    panel_set_p panels_, panel_p panel, std::vector<flat_halfedge_t>& edges) const {
  std::vector<std::vector<flat_halfedge_t>> runs = plain_runs(*panels_, panel, edges);
  if (runs.size() == 1 && !is_mesh_border(*panels_, runs[0].front()) &&
      runs[0].front().from.vertex == runs[0].back().to.vertex) {
    std::vector<flat_halfedge_t>& run = runs[0];
    const OpenMesh::VertexHandle start = closed_run_start(*panels_, panel, run);
    auto at = std::find_if(run.begin(), run.end(), [&](const flat_halfedge_t& e) { return e.from.vertex == start; });
    if (at != run.end()) std::rotate(run.begin(), at, run.end());
  }
  return runs;
}

double sampled_joinery_t::find_path_len(const std::vector<flat_halfedge_t>& edges) const {
  double l = 0;
  for (const flat_halfedge_t& e : edges) l += (e.to.pos - e.from.pos).magnitude();
  return l;
}

std::vector<std::vector<sampled_flat_halfedge_t>> sampled_joinery_t::split_and_sample_border_edges(
    panel_set_p panels_, panel_p panel, std::vector<flat_halfedge_t>& edges, double s) const {
  if (!(s > 0) || !std::isfinite(s))
    throw invalid_input_error(
        vorn::format_helper("sampled joinery: the sample spacing %g is not a positive length", s));
  std::vector<std::vector<sampled_flat_halfedge_t>> out;
  for (const std::vector<flat_halfedge_t>& run : split_border_edges(panels_, panel, edges)) {
    // 1. Where the first feature sample lies.
    const double L = find_path_len(run);
    if (L / s > max_samples_per_run)
      throw invalid_input_error(vorn::format_helper(
          "sampled joinery: a spacing of %g puts more than %g samples on a border run of %g", s, max_samples_per_run, L));
    const double a = std::fmod(L, s);
    double c = a < s / 2 ? (a + s) / 2 : a / 2;
    // 2. Edge starts and feature samples in order.
    std::vector<sampled_flat_halfedge_t> samples;
    double d = 0;
    for (const flat_halfedge_t& e : run) {
      const double t = (e.to.pos - e.from.pos).magnitude();
      samples.push_back({0, e});
      while (d <= c && c < d + t) {
        const double o = std::max(c - d, min_sample_offset);
        if (o > t) debug("OFF %f > LEN %f\n", o, t);
        samples.push_back({o, e});
        c += s;
      }
      d += t;
    }
    out.push_back(std::move(samples));
  }
  return out;
}

// ---------------------------------------------------------------- sampled

polygon_t sampled_joinery_t::border(panel_p panel) const {
  return polygon_offset(panel->border_polygon(), seam_radius, false);
}

polygon_t sampled_joinery_t::label_border(panel_p panel) const { return panel->border_polygon(); }

Vec3 sampled_joinery_t::edge_label_pos_radius(panel_p, const flat_halfedge_t& e) const {
  const Vec2 m = (e.from.pos + e.to.pos) * 0.5;
  return Vec3(m.x, m.y, seam_radius);
}

Vec3 sampled_joinery_t::line_color(const panel_set_p& panels_, const panel_p& panel) const {
  return is_bw ? Vec3(1, 0, 0) : panels_->tour_color(panel);
}

void sampled_joinery_t::label(panel_set_p panels_, panel_p panel, part_p part) const {
  joinery_t::label(panels_, panel, part);
  polygon_t line = label_border(panel);
  if (!line.empty()) line.push_back(line.front());
  part->add_raw_label(line, line_color(panels_, panel));
}

void sampled_joinery_t::label_neighbors(panel_set_p panels_, panel_p panel, part_p part) const {
  std::vector<flat_halfedge_t> edges = panel->border_edges();
  for (const auto& run : split_and_sample_border_edges(panels_, panel, edges, seam_label_spacing))
    for (const sampled_flat_halfedge_t& sample : run) {
      const flat_halfedge_t& e = sample.edge;
      if (sample.offset <= 0 || is_mesh_border(*panels_, e)) continue;
      const panel_p& q = panels_->other_tour(panel, e.edge);
      if (!q) continue;
      const std::string text = std::to_string(panels_->tour_ids.at(q) + 1);
      const double w = get_width_of(text, letter_spacing);
      const Vec2 u = unit_or_x(e.to.pos - e.from.pos);
      const Vec2 at = e.from.pos + sample.offset * u + seam_radius * inward(u);
      part->do_label_at(text, at, seam_radius / std::max(0.8, w) * 0.75 * label_scale, -u);
    }
}

// ---------------------------------------------------------------- ticked

polygon_t ticked_joinery_t::border(panel_p panel) const { return sampled_joinery_t::border(panel); }

void ticked_joinery_t::label(panel_set_p panels_, panel_p panel, part_p part) const {
  sampled_joinery_t::label(panels_, panel, part);
  const Vec3 c = line_color(panels_, panel);
  std::vector<flat_halfedge_t> edges = panel->border_edges();
  for (const auto& run : split_and_sample_border_edges(panels_, panel, edges, seam_tick_spacing))
    for (size_t k = 0; k < run.size(); k++) {
      const sampled_flat_halfedge_t& sample = run[k];
      const flat_halfedge_t& e = sample.edge;
      if (is_mesh_border(*panels_, e) || (k != 0 && sample.offset <= 0)) continue;
      const Vec2 u = unit_or_x(e.to.pos - e.from.pos);
      const Vec2 p = e.from.pos + sample.offset * u;
      part->add_raw_label({p, p - seam_radius * inward(u)}, c);
    }
}

// ---------------------------------------------------------------- gear

double gear_joinery_t::scale_tooth(int level) const { return level < 0 ? level * seam_outer_tooth_scale : level; }

polygon_t gear_joinery_t::border(panel_p panel) const {
  if (!panels) throw std::logic_error("gear_joinery_t::border: no panel set (init was not called)");
  const panel_set_t& set = *panels;
  const double R = seam_tooth_radius;
  std::vector<flat_halfedge_t> edges = panel->border_edges();
  polygon_t G;
  auto append = [&](Vec2 p, const char* tag) {
    G.push_back(p);
    check_points(G, tag);
  };
  for (const auto& run : split_and_sample_border_edges(panels, panel, edges, seam_tick_spacing)) {
    // 1. The last feature sample of the run; the side that starts with a notch.
    const int features = int(std::count_if(run.begin(), run.end(), [](const auto& s) { return s.offset != 0; }));
    const int b = std::max(features - 1, 0);
    int first = 0;
    if (!is_mesh_border(set, run.front().edge)) {
      const int own = tour_key(panel.get()), other = tour_key(neighbour_of(set, panel, run.front().edge));
      if (own != other) {
        first = own < other ? 0 : b;
      } else {
        // A panel meeting itself: the two sides of the seam walk it in
        // opposite directions, so the halfedge of its lowest edge tells them
        // apart.
        const auto lowest = std::min_element(run.begin(), run.end(), [](const auto& x, const auto& y) {
          return (x.edge.edge.idx() >> 1) < (y.edge.edge.idx() >> 1);
        });
        first = lowest->edge.edge.idx() % 2 == 0 ? 0 : b;
      }
    }
    // 2-3. The outline point by point.
    int l = 0, i = 0;
    Vec2 LP(0, 0);
    HalfedgeHandle previous;
    for (size_t k = 0; k < run.size(); k++) {
      const sampled_flat_halfedge_t& sample = run[k];
      const flat_halfedge_t& e = sample.edge;
      const Vec2 p0 = e.from.pos, p1 = e.to.pos;
      const Vec2 u = unit_or_x(p1 - p0), n = inward(u);
      const Vec2 S = p0 + sample.offset * u;
      const double depth = scale_tooth(l) * R;
      if (k == 0) {
        append(p0, "POINT");
      } else if (sample.offset == 0) {
        const Vec2 d0 = unit_or_x(p0 - LP), d1 = u;
        const double x = d0.x * d1.y - d0.y * d1.x;
        const Vec2 miter = std::abs(x) > straight_corner ? (d1 - d0) / x
                                                          : Vec2(-(d0.y + d1.y) / 2, (d0.x + d1.x) / 2);
        if (p0 == p1) debug("P0 == P1\n");
        if (LP == p0) debug("P0 == LP\n");
        const Vec2 corner = p0 + depth * miter;
        if (G.empty() || !(corner == G.back())) append(corner, "POINT");
      } else if (i == b) {
        if (l != 0) append(S + depth * n, "FINAL PARITY");
        append(S, "FINAL");
        l = 0;
      } else if (is_mesh_border(set, e)) {
        append(S, "PARITY BOUNDARY");
        l = 0;
        i++;
      } else {
        const int next = (first + i) % 2 == 1 ? 1 : -1;
        append(S + depth * n, "PARITY LAST");
        append(S + scale_tooth(next) * R * n, "PARITY");
        l = next;
        i++;
      }
      if (e.edge != previous) {
        LP = p0;
        previous = e.edge;
      }
    }
  }
  // Repeated points make sides of no direction, which the offset cannot
  // miter: they are reported and dropped.
  polygon_t kept;
  for (Vec2 p : G) {
    if (!kept.empty() && p == kept.back()) {
      debug("DUP POINT [%f,%f]\n", p.x, p.y);
      continue;
    }
    kept.push_back(p);
  }
  while (kept.size() > 1 && kept.back() == kept.front()) kept.pop_back();
  return polygon_offset(kept, kerf * 0.5, false);
}

}  // namespace panel_joinery
}  // namespace plyvex
