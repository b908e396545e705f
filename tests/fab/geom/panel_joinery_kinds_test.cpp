// The sampled, ticked, gear and laced panel joineries: sound outlines on a
// cube and a coarse sphere, the features each shared edge gets, and the two
// sides of every shared edge meeting when folded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/panel-joinery-laced.h"
#include "fab/geom/panel-joinery-sampled.h"
#include "fab/geom/panel-manager.h"
#include "fab/geom/polygon.h"
#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

using namespace panel_joinery;
using OpenMesh::HalfedgeHandle;

const char* const kinds[] = {"sampled", "ticked", "gear", "laced"};

struct mesh_case {
  const char* name;
  std::function<vorn::Ref<vorn::TriMesh>()> make;
};
const mesh_case meshes[] = {
    {"cube", [] { return plyvex_test::counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2))); }},
    {"coarse sphere", [] { return plyvex_test::sphere_mesh(1, 3.0); }},
};

// Both panel tables and the host's values; features sized so that none of
// them runs into another on these meshes.
boost::shared_ptr<prop_manager> kind_props(const std::string& kind) {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  install_properties(*props);
  paneler::panel_manager::install_properties(*props);
  for (auto [name, value] : {std::pair<const char*, double>{"stock_width", 48}, {"stock_height", 24},
                             {"page_width", -1}, {"page_height", -1}, {"kerf", 0.0}, {"stock_depth", 0.02}})
    props->add_prop<double>(name, value, true);
  props->set_prop<std::string>("joinery", kind);
  props->set_prop<int>("seed", 1);
  props->set_prop<int>("target_num_tours", 3);
  props->set_prop<bool>("allow_touch_self", false);
  props->set_prop<bool>("is_part_rotating", false);
  props->set_prop<bool>("is_use_tick_radius", true);
  props->set_prop<double>("tick_radius", 0.1);
  props->set_prop<double>("hole_radius", 0.03);
  return props;
}

// A panelled mesh with one part per tour, parts in the panels' own frame.
struct panelled {
  boost::shared_ptr<prop_manager> props;
  vorn::Ptr<vorn::TriMesh> mesh;
  panel_set_p set;
  std::map<const panel_t*, part_p> parts;
  joinery_p joinery;

  panelled(const std::string& kind, vorn::Ref<vorn::TriMesh> m,
           const std::function<void(prop_manager&)>& tune = {})
      : props(kind_props(kind)), mesh(m) {
    if (tune) tune(*props);
    paneler::panel_manager manager(props, mesh);
    std::vector<error_p> errors;
    manager.compute_panel(mesh, set, errors, 0);
    std::vector<part_p> made;
    manager.compute_parts(set, made, errors);
    size_t i = 0;
    for (const panel_p& t : set->tours) parts[t.get()] = made.at(i++);
    joinery = new_joinery(kind, mesh, props);
    joinery->init(set, false);
  }
  const sampled_joinery_t& sampled() const { return dynamic_cast<const sampled_joinery_t&>(*joinery); }
};

bool shared(const panel_set_t& set, const flat_halfedge_t& e) {
  return !set.is_boundary(set.mesh->edge_handle(e.edge));
}

// The same mesh edge as the neighbour lays it out (its from point is e's to).
flat_halfedge_t across(const panel_set_t& set, const panel_p& q, const flat_halfedge_t& e) {
  const vorn::TriMesh& m = *set.mesh;
  const HalfedgeHandle h = m.opposite_halfedge_handle(e.edge);
  const flat_tri_t& t = q->flat_tri(m.face_handle(h));
  for (int i = 0; i < 3; i++)
    if (t.edge(m, i).edge == h) return t.edge(m, i);
  ADD_FAILURE() << "no side of the neighbour's triangle is the edge";
  return e;
}

Vec2 unit(Vec2 v) { return v / v.magnitude(); }
Vec2 inward(Vec2 u) { return Vec2(-u.y, u.x); }

// A sample that falls on a vertex moves this far onto the edge after it.
const double vertex_shift = 1e-5;
// Flat layouts of one edge in two panels, and holes after the Boolean cut,
// agree to this.
const double flat_tolerance = 1e-6;
// Positions this close to an edge end may belong to the edge before or after.
const double at_vertex = 1e-4;

// Feature positions on one edge: distances from its start.
std::map<int, std::vector<double>> feature_offsets(const std::vector<std::vector<sampled_flat_halfedge_t>>& runs) {
  std::map<int, std::vector<double>> at;
  for (const auto& run : runs)
    for (const auto& s : run)
      if (s.offset > 0) at[s.edge.edge.idx()].push_back(s.offset);
  return at;
}

// Our positions along an edge of length L against the neighbour's along the
// same edge walked the other way; those at a vertex are left out.
void expect_mirrored(std::vector<double> ours, std::vector<double> theirs, double L) {
  for (double& t : theirs) t = L - t;
  auto inner = [&](std::vector<double>& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [&](double t) { return t < at_vertex || t > L - at_vertex; }), v.end());
  };
  inner(ours);
  inner(theirs);
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); i++) EXPECT_NEAR(ours[i], theirs[i], flat_tolerance);
}

TEST(PanelJoineryKinds, EveryKindIsBuiltByName) {
  auto mesh = plyvex_test::tetrahedron();
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    auto j = new_joinery(kind, mesh, kind_props(kind));
    ASSERT_TRUE(j);
    EXPECT_TRUE(dynamic_cast<const trivial_joinery_t*>(j.get()));
    prop_manager table;
    paneler::panel_manager::install_properties(table);
    table.set_prop<std::string>("joinery", kind);
    EXPECT_EQ(table.get_value_of<std::string>("joinery"), kind);  // a choice of the drivers
  }
  EXPECT_TRUE(dynamic_cast<const ticked_joinery_t*>(new_joinery("ticked", mesh, kind_props("ticked")).get()));
  EXPECT_TRUE(dynamic_cast<const gear_joinery_t*>(new_joinery("gear", mesh, kind_props("gear")).get()));
  EXPECT_TRUE(dynamic_cast<const laced_joinery_t*>(new_joinery("laced", mesh, kind_props("laced")).get()));
}

// Closed counter-clockwise outlines that do not cross themselves, holes
// inside them, no error, on both meshes and for every kind.
TEST(PanelJoineryKinds, OutlinesAreSoundOnACubeAndASphere) {
  size_t parts_seen = 0;
  for (const mesh_case& mc : meshes)
    for (const char* kind : kinds) {
      SCOPED_TRACE(std::string(mc.name) + " " + kind);
      panelled p(kind, mc.make());
      ASSERT_GE(p.set->tours.size(), 2u);
      for (const panel_p& t : p.set->tours) {
        const part_t& part = *p.parts.at(t.get());
        ASSERT_FALSE(part.polygons.empty());
        const std::vector<Vec2>& outline = part.polygons[0];
        ASSERT_GE(outline.size(), 3u);
        EXPECT_FALSE(outline.front() == outline.back());  // closed implicitly, no repeated end
        for (size_t i = 0; i < outline.size(); i++) EXPECT_FALSE(outline[i] == outline[(i + 1) % outline.size()]);
        EXPECT_GT(signed_poly_area(outline), 0);
        EXPECT_FALSE(polygon_self_intersects(outline));
        for (size_t k = 1; k < part.polygons.size(); k++) {
          EXPECT_LT(signed_poly_area(part.polygons[k]), 0);  // a hole
          for (Vec2 q : part.polygons[k]) EXPECT_TRUE(polygon_inside(outline, q));
        }
        for (const error_p& e : part.errors) ADD_FAILURE() << e->str();
        parts_seen++;
      }
    }
  EXPECT_GT(parts_seen, 8u);
}

// The samples of a run lie one spacing apart, as far from its end as from
// its start, that distance between a quarter and three quarters of a
// spacing; the neighbour samples every shared edge at the same places.
TEST(PanelJoineryKinds, BothSidesOfASharedRunAreSampledAlike) {
  const double s = 0.5;
  size_t edges_checked = 0;
  for (const mesh_case& mc : meshes) {
    SCOPED_TRACE(mc.name);
    panelled p("ticked", mc.make());
    const sampled_joinery_t& j = p.sampled();
    std::map<const panel_t*, std::map<int, std::vector<double>>> features;
    for (const panel_p& t : p.set->tours) {
      std::vector<flat_halfedge_t> edges = t->border_edges();
      // The runs cover the border once, in border order.
      std::vector<std::vector<flat_halfedge_t>> runs = j.split_border_edges(p.set, t, edges);
      size_t covered = 0;
      for (const auto& r : runs) covered += r.size();
      EXPECT_EQ(covered, edges.size());
      auto sampled = j.split_and_sample_border_edges(p.set, t, edges, s);
      ASSERT_EQ(sampled.size(), runs.size());
      for (size_t r = 0; r < sampled.size(); r++) {
        // Positions along the run.
        const double L = j.find_path_len(runs[r]);
        std::vector<double> along;
        double d = 0;
        for (const auto& e : runs[r]) {
          for (const auto& smp : sampled[r])
            if (smp.edge.edge == e.edge && smp.offset > 0) along.push_back(d + smp.offset);
          d += (e.to.pos - e.from.pos).magnitude();
        }
        if (along.empty()) {
          EXPECT_LT(L, 0.75 * s);
          continue;
        }
        for (size_t i = 1; i < along.size(); i++) EXPECT_NEAR(along[i] - along[i - 1], s, 2 * vertex_shift);
        EXPECT_NEAR(along.front(), L - along.back(), 2 * vertex_shift);
        EXPECT_GE(along.front(), 0.25 * s - 1e-9);
        EXPECT_LT(along.front(), 0.75 * s);
      }
      features[t.get()] = feature_offsets(sampled);
    }
    for (const panel_p& t : p.set->tours)
      for (const flat_halfedge_t& e : t->border_edges()) {
        if (!shared(*p.set, e)) continue;
        const panel_p& q = p.set->other_tour(t, e.edge);
        const flat_halfedge_t r = across(*p.set, q, e);
        const double L = (e.to.pos - e.from.pos).magnitude();
        expect_mirrored(features[t.get()][e.edge.idx()], features[q.get()][r.edge.idx()], L);
        edges_checked++;
      }
  }
  EXPECT_GT(edges_checked, 10u);
}

// Two panels sharing their whole borders: each border is one closed run,
// which both sides must start at the same vertex for their samples (and so
// the gear's teeth) to meet. Started at each panel's own first border
// vertex, the samples of the two sides fell apart.
TEST(PanelJoineryKinds, AClosedSeamIsSampledFromTheSameVertexOnBothSides) {
  size_t checked = 0;
  for (const mesh_case& mc : meshes) {
    SCOPED_TRACE(mc.name);
    panelled p("gear", mc.make(), [](prop_manager& t) { t.set_prop<int>("target_num_tours", 2); });
    if (p.set->tours.size() != 2) continue;
    const panel_p a = *p.set->tours.begin(), b = *p.set->tours.rbegin();
    std::vector<flat_halfedge_t> ea = a->border_edges(), eb = b->border_edges();
    const auto ra = p.sampled().split_border_edges(p.set, a, ea), rb = p.sampled().split_border_edges(p.set, b, eb);
    ASSERT_EQ(ra.size(), 1u);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(ra[0].front().from.vertex, rb[0].front().from.vertex);
    auto fa = feature_offsets(p.sampled().split_and_sample_border_edges(p.set, a, ea, 0.5));
    auto fb = feature_offsets(p.sampled().split_and_sample_border_edges(p.set, b, eb, 0.5));
    for (const flat_halfedge_t& e : ea) {
      expect_mirrored(fa[e.edge.idx()], fb[across(*p.set, b, e).edge.idx()], (e.to.pos - e.from.pos).magnitude());
      checked++;
    }
    for (const auto& [panel, part] : p.parts)
      for (const error_p& e : part->errors) ADD_FAILURE() << e->str();
  }
  EXPECT_GT(checked, 0u);
}

// The ticks of a shared run: one at its start and one per sample, from the
// seam line out to the cut line; the neighbour's ticks sit at the same places.
TEST(PanelJoineryKinds, TicksMarkEverySampleOnBothSides) {
  for (const mesh_case& mc : meshes) {
    SCOPED_TRACE(mc.name);
    panelled p("ticked", mc.make());
    const double r = p.props->get_value_of<double>("seam_radius");
    const double s = p.props->get_value_of<double>("seam_tick_spacing");
    std::map<const panel_t*, std::map<int, std::vector<double>>> ticks;
    size_t total = 0;
    for (const panel_p& t : p.set->tours) {
      const part_t& part = *p.parts.at(t.get());
      const std::vector<Vec2> border = t->border_polygon();
      std::vector<std::pair<Vec2, Vec2>> found;
      for (const auto& l : part.labels)
        if (l.size() == 2 && std::abs((l[1] - l[0]).magnitude() - r) < 1e-9 &&
            std::abs(polygon_signed_distance(border, l[0])) < 1e-9 && polygon_signed_distance(border, l[1]) > r / 2)
          found.push_back({l[0], l[1]});
      // Expected: per shared run its start and its feature samples.
      std::vector<flat_halfedge_t> edges = t->border_edges();
      size_t expected = 0;
      for (const auto& run : p.sampled().split_and_sample_border_edges(p.set, t, edges, s)) {
        if (!shared(*p.set, run.front().edge)) continue;
        expected += 1 + std::count_if(run.begin(), run.end(), [](const auto& x) { return x.offset > 0; });
      }
      EXPECT_EQ(found.size(), expected);
      total += found.size();
      // Where the ticks stand on each shared edge, away from its ends.
      for (const flat_halfedge_t& e : edges) {
        if (!shared(*p.set, e)) continue;
        const Vec2 u = unit(e.to.pos - e.from.pos);
        const double L = (e.to.pos - e.from.pos).magnitude();
        for (const auto& [a, b] : found) {
          const double along = dot(a - e.from.pos, u), off = dot(a - e.from.pos, inward(u));
          if (std::abs(off) < 1e-9 && along > 1e-6 && along < L - 1e-6) {
            ticks[t.get()][e.edge.idx()].push_back(along);
            EXPECT_NEAR(dot(b - a, inward(u)), -r, 1e-9);  // outward
          }
        }
      }
    }
    EXPECT_GT(total, 0u);
    for (const panel_p& t : p.set->tours)
      for (const flat_halfedge_t& e : t->border_edges()) {
        if (!shared(*p.set, e)) continue;
        const panel_p& q = p.set->other_tour(t, e.edge);
        expect_mirrored(ticks[t.get()][e.edge.idx()], ticks[q.get()][across(*p.set, q, e).edge.idx()],
                        (e.to.pos - e.from.pos).magnitude());
      }
  }
}

// Folded together, the gear outlines of two panels interlock: beside a
// shared edge every point belongs to exactly one of the two parts (a tooth
// of one fills a notch of the other), and teeth and notches have their
// depths.
TEST(PanelJoineryKinds, GearTeethOfOneSideFillTheNotchesOfTheOther) {
  struct gear_case {
    const char* name;
    double outer_scale;
  };
  const double R = 0.1;
  size_t probes = 0, teeth = 0, notches = 0;
  for (gear_case gc : {gear_case{"teeth as deep as notches", 1.0}, gear_case{"teeth twice as deep", 2.0}})
    for (const mesh_case& mc : meshes) {
      SCOPED_TRACE(std::string(mc.name) + ", " + gc.name);
      panelled p("gear", mc.make(), [&](prop_manager& t) {
        t.set_prop<double>("seam_tooth_radius", R);
        t.set_prop<double>("seam_outer_tooth_scale", gc.outer_scale);
      });
      const double s = p.props->get_value_of<double>("seam_tick_spacing");
      for (const panel_p& t : p.set->tours) {
        std::vector<flat_halfedge_t> edges = t->border_edges();
        auto features = feature_offsets(p.sampled().split_and_sample_border_edges(p.set, t, edges, s));
        const std::vector<Vec2>& ours = p.parts.at(t.get())->polygons.at(0);
        for (const flat_halfedge_t& e : edges) {
          if (!shared(*p.set, e)) continue;
          const panel_p& q = p.set->other_tour(t, e.edge);
          const std::vector<Vec2>& theirs = p.parts.at(q.get())->polygons.at(0);
          const flat_halfedge_t r = across(*p.set, q, e);
          const Vec2 u = unit(e.to.pos - e.from.pos), n = inward(u);
          const Vec2 uq = unit(r.to.pos - r.from.pos), nq = inward(uq);
          const double L = (e.to.pos - e.from.pos).magnitude();
          auto in_ours = [&](double along, double depth) { return polygon_inside(ours, e.from.pos + along * u + depth * n); };
          auto in_theirs = [&](double along, double depth) {
            return polygon_inside(theirs, r.to.pos - along * uq - depth * nq);
          };
          for (double along = 6 * R; along < L - 6 * R; along += 0.01) {
            const auto& f = features[e.edge.idx()];
            if (std::any_of(f.begin(), f.end(), [&](double x) { return std::abs(x - along) < 1e-3; })) continue;
            for (double depth : {-R / 2, R / 2}) {
              EXPECT_NE(in_ours(along, depth), in_theirs(along, depth)) << "at " << along << ", " << depth;
              probes++;
            }
            // Our outline crosses the normal at the border, at a notch's
            // depth inside or at a tooth's height outside.
            const double K = gc.outer_scale;
            if (!in_ours(along, R / 2)) {
              EXPECT_TRUE(in_ours(along, 1.01 * R));
              EXPECT_FALSE(in_ours(along, 0.99 * R));
              notches++;
            } else if (in_ours(along, -R / 2)) {
              EXPECT_TRUE(in_ours(along, -0.99 * K * R));
              EXPECT_FALSE(in_ours(along, -1.01 * K * R));
              teeth++;
            }
          }
        }
      }
    }
  EXPECT_GT(probes, 100u);
  EXPECT_GT(teeth, 10u);
  EXPECT_GT(notches, 10u);
}

// Lace holes: a row of joint-spacing holes centred on every shared edge,
// tick_radius inside the border, at the same places on both sides.
TEST(PanelJoineryKinds, LaceHolesPerSharedEdgeMatchAcrossIt) {
  struct lace_case {
    const char* name;
    double joint_spacing;
    size_t holes_per_edge;  // 2 tick_radius = 0.2 of row, split into joint_spacing steps
  };
  const lace_case cases[] = {{"one step longer than the row", 1.0, 2}, {"steps of 0.07", 0.07, 3}};
  const double tick = 0.1;
  for (const lace_case& lc : cases)
    for (const mesh_case& mc : meshes) {
      SCOPED_TRACE(std::string(mc.name) + ", " + lc.name);
      panelled p("laced", mc.make(), [&](prop_manager& t) { t.set_prop<double>("joint_spacing", lc.joint_spacing); });
      std::map<const panel_t*, std::map<int, std::vector<double>>> rows;
      size_t edges_seen = 0;
      for (const panel_p& t : p.set->tours) {
        const part_t& part = *p.parts.at(t.get());
        std::vector<Vec2> centres;
        for (size_t k = 1; k < part.polygons.size(); k++) {
          Vec2 c(0, 0);
          for (Vec2 q : part.polygons[k]) c = c + q;
          centres.push_back(c / double(part.polygons[k].size()));
          EXPECT_EQ(part.polygons[k].size(), 8u);
        }
        size_t shared_edges = 0;
        for (const flat_halfedge_t& e : t->border_edges()) {
          if (!shared(*p.set, e)) continue;
          shared_edges++;
          const Vec2 u = unit(e.to.pos - e.from.pos);
          for (Vec2 c : centres)
            if (std::abs(dot(c - e.from.pos, inward(u)) - tick) < flat_tolerance) {
              const double along = dot(c - e.from.pos, u);
              if (along > 0 && along < (e.to.pos - e.from.pos).magnitude()) rows[t.get()][e.edge.idx()].push_back(along);
            }
          EXPECT_EQ(rows[t.get()][e.edge.idx()].size(), lc.holes_per_edge);
        }
        EXPECT_EQ(centres.size(), lc.holes_per_edge * shared_edges);
        edges_seen += shared_edges;
      }
      EXPECT_GT(edges_seen, 0u);
      for (const panel_p& t : p.set->tours)
        for (const flat_halfedge_t& e : t->border_edges()) {
          if (!shared(*p.set, e)) continue;
          const panel_p& q = p.set->other_tour(t, e.edge);
          expect_mirrored(rows[t.get()][e.edge.idx()], rows[q.get()][across(*p.set, q, e).edge.idx()],
                          (e.to.pos - e.from.pos).magnitude());
        }
    }
}

// Seam lines and ticks take the tour's colour, or the labels' red with is_bw.
TEST(PanelJoineryKinds, TicksAndSeamLinesInTheTourColourOrRed) {
  for (bool bw : {false, true}) {
    SCOPED_TRACE(bw);
    panelled p("ticked", meshes[0].make(), [&](prop_manager& t) { t.set_prop<bool>("is_bw", bw); });
    const double r = p.props->get_value_of<double>("seam_radius");
    size_t seen = 0;
    for (const panel_p& t : p.set->tours) {
      const part_t& part = *p.parts.at(t.get());
      const Vec3 c = bw ? Vec3(1, 0, 0) : p.set->tour_color(t);
      const std::vector<Vec2> border = t->border_polygon();
      for (size_t k = 0; k < part.labels.size(); k++) {
        const auto& l = part.labels[k];
        const bool tick = l.size() == 2 && std::abs((l[1] - l[0]).magnitude() - r) < 1e-9 &&
                          std::abs(polygon_signed_distance(border, l[0])) < 1e-9;
        const bool seam_line = l.size() == border.size() + 1 && l.front() == l.back();
        if (tick || seam_line) {
          EXPECT_EQ(part.label_colors[k], c);
          seen++;
        }
      }
    }
    EXPECT_GT(seen, p.set->tours.size());
  }
}

// Folds of a laced part are perforated as dotted rows even when full slots
// are asked for; other kinds then cut one slot per fold.
TEST(PanelJoineryKinds, LacedFoldsStayDottedUnderFullPerforation) {
  auto holes = [](const char* kind, bool full) {
    panelled p(kind, meshes[0].make(), [&](prop_manager& t) {
      t.set_prop<bool>("perforate", true);
      t.set_prop<bool>("full_perforate", full);
    });
    size_t n = 0;
    for (const auto& [panel, part] : p.parts) n += part->polygons.size() - 1;
    return n;
  };
  const size_t dotted = holes("laced", false);
  EXPECT_EQ(holes("laced", true), dotted);
  EXPECT_GT(holes("sampled", false), holes("sampled", true));  // the row became one slot
  EXPECT_GT(dotted, holes("sampled", false));  // the lace holes on top
}

TEST(PanelJoineryKinds, MakeCircleIsAnOctagonAroundTheCircle) {
  const Vec2 c(1, 2);
  const std::vector<Vec2> ring = make_circle(c, 0.5, 8);
  ASSERT_EQ(ring.size(), 16u);
  const double R = 0.5 / std::cos(M_PI / 8);
  EXPECT_NEAR(ring[0].x, 1, 1e-12);  // the top first
  EXPECT_NEAR(ring[0].y, 2 + R, 1e-12);
  std::vector<Vec2> corners;
  for (size_t k = 0; k < ring.size(); k += 2) {
    EXPECT_EQ(ring[k + 1], ring[(k + 2) % ring.size()]);  // sides as end-point pairs
    EXPECT_NEAR((ring[k] - c).magnitude(), R, 1e-12);
    EXPECT_NEAR(((ring[k] + ring[k + 1]) * 0.5 - c).magnitude(), 0.5, 1e-12);  // sides touch the circle
    corners.push_back(ring[k]);
  }
  EXPECT_LT(signed_poly_area(corners), 0);  // clockwise
  EXPECT_EQ(make_circle(c, 0.5, 0), (std::vector<Vec2>{c, c}));
  EXPECT_EQ(make_circle(c, 0.5, -3), (std::vector<Vec2>{c, c}));
  EXPECT_EQ(make_circle(c, 0.5, 1).size(), 2u);
}

// Two triangles sharing one edge of length `shared`, one panel each.
struct two_panels {
  vorn::Ptr<vorn::TriMesh> mesh;
  panel_set_p set;
  panel_p first;
  flat_halfedge_t edge;  // the shared edge as the first panel lays it out
  explicit two_panels(double shared) {
    vorn::TriMesh m;
    auto a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(shared, 0, 0)),
         c = m.add_vertex(Vec3(shared / 2, 1, 0)), d = m.add_vertex(Vec3(shared / 2, -1, 0));
    m.add_face(a, b, c);
    m.add_face(b, a, d);
    mesh = plyvex_test::counted(m);
    set.reset(new panel_set_t(mesh, plyvex_test::length_cost, 1, false, {}));
    set->norm_tour_ids();
    first = *set->tours.begin();
    for (const flat_halfedge_t& e : first->border_edges())
      if (!set->is_boundary(mesh->edge_handle(e.edge))) edge = e;
  }
};

TEST(PanelJoineryKinds, LaceRowsOfTheWorkedEdges) {
  struct row_case {
    const char* name;
    double edge_length, joint_spacing;
    std::vector<double> along;  // hole centres from the edge midpoint, along the edge
  };
  const row_case cases[] = {
      {"edge 0.2, spacing 1: two holes a tick apart", 0.2, 1.0, {0.0625, -0.0625}},
      {"edge 0.2, spacing 0.05: three holes", 0.2, 0.05, {0.05, 0.0, -0.05}},
      {"edge 0.18: too short for a row", 0.18, 1.0, {}},
  };
  for (const row_case& rc : cases) {
    SCOPED_TRACE(rc.name);
    two_panels tp(rc.edge_length);
    auto props = kind_props("laced");
    props->set_prop<double>("tick_radius", 0.0625);
    props->set_prop<double>("hole_radius", 0.0625);
    props->set_prop<double>("joint_spacing", rc.joint_spacing);
    laced_joinery_t j(tp.mesh, props);
    j.init(tp.set, false);
    std::vector<polygon_t> holes;
    j.subtract(tp.first, holes);
    const flat_halfedge_t& e = tp.edge;
    const Vec2 u = unit(e.to.pos - e.from.pos), m = (e.from.pos + e.to.pos) * 0.5;
    ASSERT_EQ(holes.size(), rc.along.size());
    for (size_t i = 0; i < holes.size(); i++) {
      ASSERT_EQ(holes[i].size(), 16u);
      Vec2 c(0, 0);
      for (size_t k = 0; k < 16; k += 2) c = c + holes[i][k];
      c = c / 8.0;
      EXPECT_NEAR(dot(c - m, u), rc.along[i], 1e-12);
      EXPECT_NEAR(dot(c - m, inward(u)), 0.0625, 1e-12);  // the row a tick inside
    }
    // The neighbour's number beyond the row, or at the midpoint with the
    // edge recorded on the panel.
    tp.first->errors.clear();
    const Vec3 at = j.edge_label_pos_radius(tp.first, e);
    EXPECT_NEAR(at.z, 0.125, 1e-12);
    EXPECT_NEAR(dot(Vec2(at.x, at.y) - m, inward(u)), rc.along.empty() ? 0.0 : 0.125, 1e-12);
    ASSERT_EQ(tp.first->errors.size(), rc.along.empty() ? 1u : 0u);
    if (rc.along.empty()) {
      EXPECT_TRUE(dynamic_cast<joinery_didnt_fit_error_t*>(tp.first->errors[0].get()));
      EXPECT_NE(tp.first->errors[0]->str().find("too small for joinery"), std::string::npos);
    }
  }
}

// Features that would cut a panel apart, turn its outline inside out or
// leave it thinner than the stock come back as errors on the parts; every
// part is still made (an inside-out outline once failed the hole cutting's
// internal check, and the part was lost).
TEST(PanelJoineryKinds, OversizedFeaturesAreRecordedNotFatal) {
  struct fault_case {
    const char* name;
    const char* kind;
    std::function<void(prop_manager&)> tune;
  };
  const fault_case cases[] = {
      {"gear notches meeting across the panel", "gear",
       [](prop_manager& t) {
         t.set_prop<double>("seam_tooth_radius", 1.5);
         t.set_prop<bool>("allow_self_intersections", true);
       }},
      {"lace holes running into each other and out of the border", "laced",
       [](prop_manager& t) {
         t.set_prop<double>("hole_radius", 0.4);
         t.set_prop<double>("joint_spacing", 0.05);
         t.set_prop<double>("tick_radius", 0.3);
       }},
      {"lace holes leaving less than the stock to the border", "laced",
       [](prop_manager& t) {
         t.set_prop<double>("stock_depth", 0.1);
         t.set_prop<bool>("is_check_thinness", true);
       }},
      {"perforated gear notched deeper than the panels", "gear",
       [](prop_manager& t) {
         t.set_prop<double>("seam_tooth_radius", 20);
         t.set_prop<double>("seam_outer_tooth_scale", 0.01);
         t.set_prop<bool>("perforate", true);
         t.set_prop<bool>("allow_self_intersections", true);
       }},
      {"perforated gear with huge teeth", "gear",
       [](prop_manager& t) {
         t.set_prop<double>("seam_tooth_radius", 2.5);
         t.set_prop<bool>("perforate", true);
         t.set_prop<bool>("allow_self_intersections", true);
       }},
  };
  for (const fault_case& fc : cases)
    for (const mesh_case& mc : meshes) {
      SCOPED_TRACE(std::string(mc.name) + ", " + fc.name);
      std::unique_ptr<panelled> p;
      ASSERT_NO_THROW(p.reset(new panelled(fc.kind, mc.make(), fc.tune)));
      size_t with_errors = 0;
      for (const auto& [panel, part] : p->parts) with_errors += !part->errors.empty();
      EXPECT_GT(with_errors, 0u);
    }
}

}  // namespace
}  // namespace plyvex

namespace plyvex {
namespace {

using namespace panel_joinery;

// Whether the text names any of the words.
bool names_any(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// The description without what it says of a run with perforations: a
// parenthesis naming -perforate, and a last clause "; with -perforate ...".
std::string without_perforation(std::string about) {
  for (size_t open = about.find(" ("); open != std::string::npos; open = about.find(" (", open + 1)) {
    const size_t close = about.find(')', open);
    if (close != std::string::npos && about.substr(open, close - open).find("-perforate") != std::string::npos)
      about.erase(open, close + 1 - open);
  }
  return about.substr(0, about.find("; with -perforate"));
}

// What each kind's help line says it draws is what it draws on the cube:
// holes (lace or rivet holes, slots, slits) exactly when it says so, an
// outline reaching outside the panel when it says "outside", and the bare
// panel outline when it says "no joint"; what it says of a run with
// perforations is left out. Before, gear, laced, ticked and sampled
// inherited the trivial kind's "the bare panel outline, no joint".
TEST(PanelJoineryKinds, EachKindsHelpSaysWhatItDraws) {
  prop_manager table;
  paneler::panel_manager::install_properties(table);
  const auto& choices = dynamic_cast<const enum_prop_t&>(*table.props.at("joinery")).choices;
  size_t described = 0;
  for (const std::string& kind : choices) {
    SCOPED_TRACE(kind);
    panelled p(kind, plyvex_test::counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2))));
    if (!p.joinery) continue;  // not built
    std::string about = p.joinery->about();
    ASSERT_FALSE(about.empty());
    about = without_perforation(about);
    const trivial_joinery_t plain(p.mesh, p.props);
    bool holes = false, outside = false, bare = true;
    for (const panel_p& t : p.set->tours) {
      const part_t& part = *p.parts.at(t.get());
      const double drawn = signed_poly_area(part.polygons[0]), border = signed_poly_area(plain.border(t));
      holes = holes || part.polygons.size() > 1;
      outside = outside || drawn > border * (1 + 1e-6);
      bare = bare && part.polygons.size() == 1 && part.polygons[0].size() == plain.border(t).size() &&
             std::abs(drawn - border) <= 1e-9 * border;
    }
    EXPECT_EQ(names_any(about, {"hole", "slot", "slit"}), holes) << about;
    if (names_any(about, {"outside"})) {
      EXPECT_TRUE(outside) << about;
    }
    EXPECT_EQ(names_any(about, {"no joint"}), bare) << about;
    described++;
  }
  EXPECT_GE(described, 12u);
}

}  // namespace
}  // namespace plyvex
