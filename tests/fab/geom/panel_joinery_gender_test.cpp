#include "fab/geom/panel-joinery-gender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/part.h"
#include "fab/geom/polygon.h"
#include "fab/geom/text.h"
#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

using namespace panel_joinery;
using plyvex_test::length_cost;

const char* const gender_kinds[] = {"diamond", "puzzle", "tab", "multitab", "tongue", "rivet"};

boost::shared_ptr<prop_manager> joinery_props(double kerf = 0.01) {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  install_properties(*props);
  props->add_prop<double>("kerf", kerf, true);
  props->add_prop<double>("stock_depth", 0.1, true);
  return props;
}

// A mesh cut into tours by a few cheapest-outline merges, numbered.
struct panelled {
  std::string name;
  vorn::Ref<vorn::TriMesh> mesh;
  panel_set_p set;
  panelled(std::string name, vorn::Ref<vorn::TriMesh> m, int merges) : name(std::move(name)), mesh(m) {
    set.reset(new panel_set_t(mesh, length_cost, 1, false, {}));
    for (int i = 0; i < merges && set->step_merge_tours(); i++) {
    }
    set->norm_tour_ids();
  }
};

// A 4-inch cube in 6 tours and a coarse 3-inch sphere (32 faces) in 20.
std::vector<panelled> test_meshes() {
  std::vector<panelled> out;
  out.emplace_back("cube", plyvex_test::counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(4, 4, 4))), 6);
  out.emplace_back("sphere", plyvex_test::sphere_mesh(1, 3), 12);
  return out;
}

gender_joinery_t& gender(const joinery_p& j) { return dynamic_cast<gender_joinery_t&>(*j); }

bool shared(const panel_set_t& set, const flat_halfedge_t& e) { return !set.is_boundary(set.mesh->edge_handle(e.edge)); }

// A point in the frame of a border edge: t along it from its midpoint, d
// out of the panel.
Vec2 edge_coords(const flat_halfedge_t& e, Vec2 p) {
  const tick_frame_t f = tick_frame(e, gender_joinery_t::edge_info_t{});
  return Vec2(dot(p - f.mid, f.u), -dot(p - f.mid, f.n));
}

// The outline points a border drew between the start of edge k and the start
// of the next edge, in that edge's frame.
std::map<int, std::vector<Vec2>> features_by_halfedge(const panel_p& panel, const polygon_t& outline) {
  std::map<int, std::vector<Vec2>> out;
  const std::vector<flat_halfedge_t> edges = panel->border_edges();
  size_t at = 0;
  for (size_t k = 0; k < edges.size(); k++) {
    EXPECT_LT(at, outline.size());
    if (at >= outline.size()) break;
    EXPECT_EQ(outline[at], edges[k].from.pos);  // every edge starts at its own start point
    at++;
    const Vec2 next = edges[(k + 1) % edges.size()].from.pos;
    std::vector<Vec2>& pts = out[edges[k].edge.idx()];
    while (at < outline.size() && !(k + 1 < edges.size() && outline[at] == next)) pts.push_back(edge_coords(edges[k], outline[at++]));
  }
  EXPECT_EQ(at, outline.size());
  return out;
}

// Holes a kind cuts, grouped by the shared border half-edge whose tick they
// sit by (nearest edge midpoint).
std::map<int, std::vector<polygon_t>> holes_by_halfedge(const panel_p& panel, const std::vector<polygon_t>& holes) {
  std::map<int, std::vector<polygon_t>> out;
  const std::vector<flat_halfedge_t> edges = panel->border_edges();
  for (const polygon_t& h : holes) {
    Vec2 c(0, 0);
    for (Vec2 p : h) c = c + p;
    c = c / double(h.size());
    size_t best = 0;
    double best_d = 1e300;
    for (size_t k = 0; k < edges.size(); k++) {
      const double d = segment_t<2>(edges[k].from.pos, edges[k].to.pos).distance(c);
      if (d < best_d) best_d = d, best = k;
    }
    polygon_t local;
    for (Vec2 p : h) local.push_back(edge_coords(edges[best], p));
    out[edges[best].edge.idx()].push_back(local);
  }
  return out;
}

Vec2 centroid(const polygon_t& p) {
  Vec2 c(0, 0);
  for (Vec2 q : p) c = c + q;
  return c / double(p.size());
}

// Every point of a matches a point of b after (t, d) -> (st t, sd d).
void expect_mirrored(const std::vector<Vec2>& a, const std::vector<Vec2>& b, double st, double sd, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (Vec2 p : a) {
    double best = 1e300;
    for (Vec2 q : b) best = std::min(best, (Vec2(st * p.x, sd * p.y) - q).magnitude());
    EXPECT_LT(best, tol) << "point (" << p.x << ", " << p.y << ") has no mirror";
  }
}

// Outline points each kind adds after an edge's start point, and holes it
// cuts there, by gender (the counts the kinds are drawn with).
struct kind_counts {
  size_t male_points, female_points, male_holes, female_holes;
};
kind_counts expected_counts(const std::string& kind, const gender_joinery_t& j, const tick_info_t& t) {
  const int row = row_count(2 * t.rad, j.joint_spacing, "test");
  if (kind == "diamond") return {3, 3, 0, 0};
  if (kind == "puzzle") return {8, 8, 0, 0};
  if (kind == "tab") return {8, 4, 0, 1};
  if (kind == "multitab") return {8 * size_t(row), 0, 0, 1};
  if (kind == "tongue") return {4, 0, 0, 2};
  return {8, 0, size_t(row), size_t(row)};  // rivet
}

// Every kind on both meshes: closed counter-clockwise outlines free of
// self-intersections, no error, the features each kind draws per shared
// edge, and the two sides of every edge matching.
TEST(GenderJoinery, EveryKindJoinsBothSidesOfEveryEdge) {
  for (panelled& m : test_meshes())
    for (const char* kind : gender_kinds) {
      SCOPED_TRACE(m.name + " " + kind);
      auto props = joinery_props(0);
      joinery_p j = new_joinery(kind, m.mesh, props);
      ASSERT_TRUE(j);
      j->init(m.set, false);
      const gender_joinery_t& g = gender(j);
      size_t shared_edges = 0, males = 0;
      std::map<int, std::vector<Vec2>> drawn;
      std::map<int, std::vector<polygon_t>> cut;
      std::map<int, flat_halfedge_t> halfedges;
      for (const panel_p& tour : m.set->tours) {
        part_p part = j->part(m.set, tour);
        for (const error_p& e : part->errors) ADD_FAILURE() << "part " << part->name << ": " << e->str();
        for (const error_p& e : tour->errors) ADD_FAILURE() << "panel: " << e->str();
        const polygon_t outline = j->border(tour);
        EXPECT_GT(signed_poly_area(outline), 0);
        EXPECT_FALSE(polygon_self_intersects(outline));
        for (size_t i = 0; i < outline.size(); i++) EXPECT_NE(outline[i], outline[(i + 1) % outline.size()]);
        EXPECT_GT(signed_poly_area(part->polygons[0]), 0);
        EXPECT_FALSE(polygon_self_intersects(part->polygons[0]));
        std::vector<polygon_t> holes;
        j->subtract(tour, holes);
        for (auto& [h, pts] : features_by_halfedge(tour, outline)) drawn[h] = pts;
        for (auto& [h, list] : holes_by_halfedge(tour, holes)) cut[h] = list;
        for (const flat_halfedge_t& e : tour->border_edges()) {
          halfedges[e.edge.idx()] = e;
          if (!shared(*m.set, e)) {
            EXPECT_TRUE(drawn[e.edge.idx()].empty());
            continue;
          }
          shared_edges++;
          const auto& info = g.edge_info(e);
          males += info.is_male;
          const kind_counts c = expected_counts(kind, g, info.tick);
          EXPECT_EQ(drawn[e.edge.idx()].size(), info.is_male ? c.male_points : c.female_points);
          EXPECT_EQ(cut[e.edge.idx()].size(), info.is_male ? c.male_holes : c.female_holes);
        }
      }
      ASSERT_GT(shared_edges, 0u);
      EXPECT_EQ(2 * males, shared_edges);  // one male side per edge
      // The two sides of each edge: one tick, opposite genders, mirrored
      // features.
      for (const auto& [idx, e] : halfedges) {
        if (!shared(*m.set, e)) continue;
        const flat_halfedge_t r = m.set->edge_reverse(e);
        const auto &a = g.edge_info(e), &b = g.edge_info(r);
        EXPECT_EQ(a.tick.rad, b.tick.rad);
        EXPECT_EQ(a.tick.height, b.tick.height);
        EXPECT_NE(a.is_male, b.is_male);
        if (!a.is_male) continue;
        const double tol = 1e-9;
        const std::vector<Vec2>&male = drawn[idx], &female = drawn[r.edge.idx()];
        const std::string k = kind;
        if (k == "diamond") expect_mirrored(male, female, -1, 1, tol);   // the same point out of both
        if (k == "puzzle") expect_mirrored(male, female, -1, -1, tol);   // the socket is the knob turned over
        std::vector<Vec2> male_holes, female_holes;
        for (const polygon_t& h : cut[idx]) male_holes.push_back(centroid(h));
        for (const polygon_t& h : cut[r.edge.idx()]) female_holes.push_back(centroid(h));
        if (k == "rivet") expect_mirrored(male_holes, female_holes, -1, -1, tol);  // the holes meet
        if (k == "tab" || k == "multitab" || k == "tongue") {
          // The female's slot or slits span the male's tick base, mirrored.
          for (const polygon_t& h : cut[r.edge.idx()]) {
            double lo = 1e300, hi = -1e300;
            for (Vec2 p : h) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
            EXPECT_NEAR(lo, -a.tick.rad, tol);
            EXPECT_NEAR(hi, a.tick.rad, tol);
          }
          double lo = 1e300, hi = -1e300;
          for (Vec2 p : male)
            if (std::abs(p.y) < tol) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
          if (k != "multitab") {
            EXPECT_NEAR(lo, -a.tick.rad, tol);
            EXPECT_NEAR(hi, a.tick.rad, tol);
          }
        }
      }
    }
}

// With fixed ticks every edge gets tick_radius both ways, both products tie,
// and the side whose panel has the greater tour id is male.
TEST(GenderJoinery, FixedTicksTieAndTheGreaterTourIsMale) {
  for (panelled& m : test_meshes()) {
    SCOPED_TRACE(m.name);
    auto props = joinery_props();
    props->set_prop<bool>("is_use_tick_radius", true);
    props->set_prop<double>("tick_radius", 0.2);
    joinery_p j = new_joinery("tongue", m.mesh, props);
    j->init(m.set, false);
    size_t seen = 0;
    for (const panel_p& tour : m.set->tours)
      for (const flat_halfedge_t& e : tour->border_edges()) {
        if (!shared(*m.set, e)) continue;
        const auto& info = gender(j).edge_info(e);
        EXPECT_EQ(info.tick.rad, 0.2);
        EXPECT_EQ(info.tick.height, 0.2);
        const panel_p& other = m.set->tour_of(m.set->opposite_face_handle(e.edge));
        if (other == tour) continue;  // a slit: both sides in one panel
        EXPECT_EQ(info.is_male, m.set->tour_ids.at(tour) > m.set->tour_ids.at(other));
        seen++;
      }
    EXPECT_GT(seen, 0u);
  }
}

// The cube's triangles are large beside the clearances the search tries: the
// first probe, max_gap_fac times half the edge, fits at the largest
// clearance, 1.25 tick radii deep; no tick is ever wider than that probe.
TEST(GenderJoinery, TickSearchOnLargeTrianglesTakesTheFirstProbe) {
  auto props = joinery_props();
  for (panelled& m : test_meshes()) {
    SCOPED_TRACE(m.name);
    joinery_p j = new_joinery("diamond", m.mesh, props);
    j->init(m.set, false);
    for (const auto& [e, info] : gender(j).edge_infos) {
      const double L = (m.mesh->point(e.to.vertex) - m.mesh->point(e.from.vertex)).magnitude();
      EXPECT_LE(info.tick.rad, 0.6 * L / 2 * (1 + 1e-12));
      if (m.name == "cube") {
        EXPECT_NEAR(info.tick.rad, 0.6 * L / 2, 1e-9);
        EXPECT_NEAR(info.tick.height, 0.0625 * 1.25, 1e-12);
      }
    }
  }
}

// On a cube too small for any tick every shared edge stays straight and is
// reported on its panel once, however often the outline is drawn; outlines
// drawn to test merge candidates (all-male mode) report nothing, since their
// ticks are not the final ones.
TEST(GenderJoinery, EdgesTooSmallAreReportedOncePerEdge) {
  panelled m("small cube", plyvex_test::counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(0.05, 0.05, 0.05))), 6);
  auto props = joinery_props();
  joinery_p j = new_joinery("tongue", m.mesh, props);
  j->init(m.set, true);
  for (const panel_p& tour : m.set->tours) j->border(tour);
  for (const panel_p& tour : m.set->tours) EXPECT_TRUE(tour->errors.empty());
  j->init(m.set, false);
  size_t reported = 0;
  for (const panel_p& tour : m.set->tours) {
    size_t shared_edges = 0;
    for (const flat_halfedge_t& e : tour->border_edges()) shared_edges += shared(*m.set, e);
    const polygon_t outline = j->border(tour);
    part_p part = j->part(m.set, tour);  // draws the outline again
    EXPECT_EQ(outline, tour->border_polygon());
    ASSERT_EQ(tour->errors.size(), shared_edges);
    for (const error_p& e : tour->errors) {
      EXPECT_TRUE(dynamic_cast<joinery_didnt_fit_error_t*>(e.get()));
      EXPECT_NE(e->str().find("too small for joinery"), std::string::npos);
    }
    reported += shared_edges;
  }
  EXPECT_GT(reported, 0u);
}

TEST(GenderJoinery, AllMaleModeMakesEverySideMaleAndCutsNoSlot) {
  panelled m("cube", plyvex_test::counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(4, 4, 4))), 6);
  auto props = joinery_props();
  for (const char* kind : {"tab", "multitab", "tongue"}) {
    SCOPED_TRACE(kind);
    joinery_p j = new_joinery(kind, m.mesh, props);
    j->init(m.set, true);
    ASSERT_FALSE(gender(j).edge_infos.empty());
    for (const auto& [e, info] : gender(j).edge_infos) EXPECT_TRUE(info.is_male);
    for (const panel_p& tour : m.set->tours) {
      std::vector<polygon_t> holes;
      j->subtract(tour, holes);
      EXPECT_TRUE(holes.empty());
      // The tab kind draws its flap (4 points) on every fitting shared edge.
      if (std::string(kind) != "tab") continue;
      size_t expected = 0;
      for (const flat_halfedge_t& e : tour->border_edges())
        expected += 1 + (shared(*m.set, e) && tick_frame(e, gender(j).edge_info(e)).fits ? 4 : 0);
      EXPECT_EQ(j->border(tour).size(), expected);
    }
  }
}

TEST(GenderJoinery, FeatureShapes) {
  Vec2 mid, a, b, c, d;
  ASSERT_TRUE(calc_tick(tick_info_t{1, 0.5}, Vec2(0, 0), Vec2(4, 0), mid, a, b, c, d));
  EXPECT_EQ(mid, Vec2(2, 0));
  EXPECT_EQ(a, Vec2(3, 0));
  EXPECT_EQ(b, Vec2(1, 0));
  EXPECT_EQ(c, Vec2(2, -0.5));  // outside a counter-clockwise border
  EXPECT_EQ(d, Vec2(2, 0.5));
  EXPECT_FALSE(calc_tick(tick_info_t{1, 0.5}, Vec2(0, 0), Vec2(3, 0), mid, a, b, c, d));
  EXPECT_FALSE(calc_tick(tick_info_t{1, 0}, Vec2(0, 0), Vec2(9, 0), mid, a, b, c, d));
  // A hook tab on the base (1,0)-(3,0) reaching 2 down, barbs at 0.5.
  const polygon_t hook = make_hook_tab(Vec2(1, 0), Vec2(3, 0), 0.5, Vec2(1, 0), Vec2(-1, 0), Vec2(0, -2));
  const polygon_t want = {Vec2(1, 0),     Vec2(1, -0.5), Vec2(0.85, -0.5), Vec2(1.15, -2),
                          Vec2(2.85, -2), Vec2(3.15, -0.5), Vec2(3, -0.5), Vec2(3, 0)};
  ASSERT_EQ(hook.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR((hook[i] - want[i]).magnitude(), 0, 1e-12) << i;
  EXPECT_EQ(make_tab(Vec2(0, 0), Vec2(2, 0), Vec2(5, 5), Vec2(7, 7), Vec2(0, 1)),
            (polygon_t{Vec2(0, 0), Vec2(0, 1), Vec2(2, 1), Vec2(2, 0)}));
  EXPECT_EQ(make_slot(Vec2(2, 0), Vec2(0, 0), Vec2(0, 2), 1.0, 0.05),
            (polygon_t{Vec2(2, 1.9), Vec2(0, 1.9), Vec2(0, 2.1), Vec2(2, 2.1)}));
  // Every puzzle shape reaches at least the 1.5 tick depths the search keeps
  // clear, and is symmetric about the edge's normal.
  for (const polygon_t& shape : {puzzle_joinery_t::wedge(2), puzzle_joinery_t::curve(), puzzle_joinery_t::square(),
                                 puzzle_joinery_t::arrow(), puzzle_joinery_t::diamond(),
                                 puzzle_joinery_t::diamond_tip()}) {
    double deepest = 0;
    for (Vec2 p : shape) deepest = std::max(deepest, p.y);
    EXPECT_GE(deepest, 1.5);
    for (size_t i = 0; i < shape.size(); i++) EXPECT_EQ(shape[i], Vec2(-shape[shape.size() - 1 - i].x, shape[shape.size() - 1 - i].y));
  }
  EXPECT_THROW(row_count(1, 0, "x"), invalid_input_error);
  EXPECT_THROW(row_count(1, 1e-9, "x"), invalid_input_error);
  EXPECT_EQ(row_count(3.5, 1, "x"), 3);
  EXPECT_EQ(row_count(0.5, 1, "x"), 1);
}

// Multitab rows: 2 rad = 3.5 spacings gives 3 tabs, one spacing apart and
// centred on the edge; a tick narrower than one spacing gets one centred tab.
TEST(GenderJoinery, MultitabRowsAreCentredOnTheEdge) {
  panelled m("cube", plyvex_test::counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(4, 4, 4))), 6);
  struct row_case {
    double joint_spacing;
    size_t tabs;
  };
  for (row_case c : {row_case{0.2, 3}, row_case{1.0, 1}}) {
    SCOPED_TRACE(c.joint_spacing);
    auto props = joinery_props();
    props->set_prop<bool>("is_use_tick_radius", true);
    props->set_prop<double>("tick_radius", 0.35);
    props->set_prop<double>("joint_spacing", c.joint_spacing);
    joinery_p j = new_joinery("multitab", m.mesh, props);
    j->init(m.set, false);
    size_t males = 0;
    for (const panel_p& tour : m.set->tours)
      for (auto& [h, pts] : features_by_halfedge(tour, j->border(tour))) {
        if (pts.empty()) continue;
        males++;
        ASSERT_EQ(pts.size(), 8 * c.tabs);
        for (size_t t = 0; t < c.tabs; t++) {
          const double centre = (pts[8 * t].x + pts[8 * t + 7].x) / 2;
          EXPECT_NEAR(centre, (double(t) - (c.tabs - 1) / 2.0) * c.joint_spacing, 1e-9);
          EXPECT_NEAR(pts[8 * t + 7].x - pts[8 * t].x, 0.45 * c.joint_spacing, 1e-9);
        }
      }
    EXPECT_GT(males, 0u);
  }
}

// The knobs alone grow by half the kerf; sockets and everything else stay.
TEST(GenderJoinery, PuzzleKerfMovesOnlyTheKnobs) {
  panelled m("sphere", plyvex_test::sphere_mesh(1, 3), 12);
  auto exact = new_joinery("puzzle", m.mesh, joinery_props(0));
  auto kerfed = new_joinery("puzzle", m.mesh, joinery_props(0.02));
  exact->init(m.set, false);
  kerfed->init(m.set, false);
  size_t moved = 0;
  for (const panel_p& tour : m.set->tours) {
    const polygon_t a = exact->border(tour), b = kerfed->border(tour);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i] == b[i]) continue;
      moved++;
      EXPECT_GT(polygon_signed_distance(a, b[i]), 0.0);  // outward
      EXPECT_LT((a[i] - b[i]).magnitude(), 0.02 * 2);
    }
    EXPECT_GE(signed_poly_area(b), signed_poly_area(a));
  }
  size_t male_edges = 0;
  for (const auto& [e, info] : gender(exact).edge_infos) male_edges += info.is_male;
  EXPECT_EQ(moved, 6 * male_edges);
}

// A perforated puzzle keeps its slots as separate outlines: two bend gaps
// beside every feature (none on a flat fold) and dashes across each knob.
TEST(GenderJoinery, PerforatedPuzzleKeepsItsSlotsAsOutlines) {
  panelled m("sphere", plyvex_test::sphere_mesh(1, 3), 12);
  auto props = joinery_props();
  props->set_prop<bool>("perforate", true);
  joinery_p j = new_joinery("puzzle", m.mesh, props);
  j->init(m.set, false);
  size_t gaps = 0;
  for (const panel_p& tour : m.set->tours) {
    part_p part;
    ASSERT_NO_THROW(part = j->part(m.set, tour));
    for (const error_p& e : part->errors) ADD_FAILURE() << e->str();
    std::vector<polygon_t> holes;
    for (const flat_halfedge_t& e : tour->border_edges()) {
      if (!shared(*m.set, e)) continue;
      const size_t before = holes.size();
      j->boundary_perforate(tour, part, e, holes);
      const tick_frame_t f = tick_frame(e, gender(j).edge_info(e));
      const size_t dashes = f.is_male ? make_dotted_line(f.E0, f.E1, 0.5, 0.45, 0.1, true).size() : 0;
      EXPECT_EQ(holes.size() - before, dashes + 2);  // the sphere bends at every edge
      gaps += 2;
    }
    // Kept, not cut: the outline is the border, the slots green outlines.
    EXPECT_EQ(part->polygons[0], j->border(tour));
    EXPECT_GT(part->polygons.size(), 1u);
  }
  EXPECT_GT(gaps, 0u);
}

// Where each kind writes the neighbour's number on a shared edge, in tick
// depths inside the edge, and the room it gets.
TEST(GenderJoinery, NeighbourLabelsSitWhereEachKindLeavesRoom) {
  panelled m("cube", plyvex_test::counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(4, 4, 4))), 6);
  struct label_case {
    const char* kind;
    bool perforate;
    double male_depths, female_depths;
    double along;  // tick half-widths toward the edge's end
    int room;      // 0 rad, 1 height, 2 twice tick_radius
  };
  const label_case cases[] = {
      {"tab", false, 0, 1.5, 0, 0},     {"multitab", false, 0, 1.5, 0, 0}, {"tongue", false, 0, 0, 0, 0},
      {"rivet", false, 0, 2, 0, 2},     {"rivet", true, 1, 2, 0, 2},      {"puzzle", false, 1, 2.5, 0.5, 1},
  };
  for (const label_case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.perforate ? " perforated" : ""));
    auto props = joinery_props();
    props->set_prop<bool>("perforate", c.perforate);
    joinery_p j = new_joinery(c.kind, m.mesh, props);
    j->init(m.set, false);
    for (const panel_p& tour : m.set->tours)
      for (const flat_halfedge_t& e : tour->border_edges()) {
        if (!shared(*m.set, e)) continue;
        const tick_frame_t f = tick_frame(e, gender(j).edge_info(e));
        ASSERT_TRUE(f.fits);
        const Vec3 at = j->edge_label_pos_radius(tour, e);
        const double depths = f.is_male ? c.male_depths : c.female_depths;
        const Vec2 want = f.mid + c.along * f.tick.rad * f.u + depths * f.tick.height * f.n;
        EXPECT_NEAR((Vec2(at.x, at.y) - want).magnitude(), 0, 1e-9);
        const double room[] = {f.tick.rad, f.tick.height, 2 * 0.0625};
        EXPECT_NEAR(at.z, room[c.room], 1e-12);
      }
  }
}

// With perforation the rivet tab's base corners notch in instead of flaring
// out, the male edges are dashed across the tab's base, and every fold is
// dashed whatever full_perforate says.
TEST(GenderJoinery, PerforatedRivets) {
  panelled m("sphere", plyvex_test::sphere_mesh(1, 3), 12);
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    joinery_p plain = new_joinery("rivet", m.mesh, joinery_props());  // a joinery reads live values: a table each
    plain->init(m.set, false);
    auto props = joinery_props();
    props->set_prop<bool>("full_perforate", full);
    props->set_prop<bool>("perforate", true);
    props->set_prop<bool>("is_label_angles", true);
    joinery_p j = new_joinery("rivet", m.mesh, props);
    j->init(m.set, false);
    size_t notched = 0;
    for (const panel_p& tour : m.set->tours) {
      auto flared = features_by_halfedge(tour, plain->border(tour));
      for (auto& [h, pts] : features_by_halfedge(tour, j->border(tour))) {
        if (pts.empty()) continue;
        notched++;
        const double rad = std::abs(pts[0].x - flared[h][0].x) / 2 / 0.0625;  // both moved by hole_radius
        EXPECT_NEAR(rad, 1, 1e-9);
        EXPECT_GT(pts[0].x, flared[h][0].x);  // the first corner moved toward the tab's middle
      }
      part_p part = j->part(m.set, tour);
      std::vector<polygon_t> holes;
      j->perforations(tour, part, holes);
      size_t folds = 0;
      for (const flat_tri_t& t : tour->tris)
        for (auto h : face_sides(*m.mesh, t.face))
          folds += !tour->boundary.count(m.mesh->edge_handle(h)) && h.idx() % 2 == 0;
      size_t males = 0;
      for (const flat_halfedge_t& e : tour->border_edges()) males += shared(*m.set, e) && gender(j).edge_info(e).is_male;
      EXPECT_GE(holes.size(), folds + males);  // dashes, never one slot per fold
      for (const polygon_t& h : holes) EXPECT_NEAR((h[0] - h[3]).magnitude(), 0.1, 1e-9);  // stock wide
    }
    EXPECT_GT(notched, 0u);
  }
}

}  // namespace
}  // namespace plyvex

namespace plyvex {
namespace {

using namespace panel_joinery;

// A joinery drawing what a case asks: the panel's own border (or it turned
// clockwise, or with a thin spike) and the given holes.
class scripted_joinery_t : public trivial_joinery_t {
 public:
  using trivial_joinery_t::trivial_joinery_t;
  polygon_t border(panel_p panel) const override {
    polygon_t b = panel->border_polygon();
    if (clockwise) std::reverse(b.begin(), b.end());
    if (spike) {
      // A spike far narrower than the stock out of the first side's middle.
      const Vec2 m = (b[0] + b[1]) * 0.5, u = unit_from_to(b[0], b[1]), n(-u.y, u.x);
      b.insert(b.begin() + 1, {m - 0.005 * u, m - 0.005 * u - 1.0 * n, m + 0.005 * u - 1.0 * n, m + 0.005 * u});
    }
    return b;
  }
  void subtract(panel_p panel, std::vector<polygon_t>& out) const override {
    const box_t<2> b = panel->box;
    if (swallow) out.push_back({b.min - Vec2(1, 1), Vec2(b.max.x + 1, b.min.y - 1), b.max + Vec2(1, 1), Vec2(b.min.x - 1, b.max.y + 1)});
    if (split) {
      // A thin cut through the incentre of the root triangle, far past the panel.
      const flat_tri_t& t = panel->flat_tri(panel->root);
      const Vec2 i = triangle_t<2>(t.points[0], t.points[1], t.points[2]).incenter();
      const Vec2 u = unit_from_to(t.points[0], t.points[1]);
      out.push_back(thicken_line(i - 100.0 * u, i + 100.0 * u, 0.01));
    }
  }
  bool clockwise = false, spike = false, swallow = false, split = false;
};

// Holes that would cut a panel away or apart, an outline the cut cannot
// take, features thinner than the stock: each is an error record on the
// part, never an exception out of part().
TEST(GenderJoinery, FeaturesThatWouldBreakAPartAreRecorded) {
  panelled m("cube", plyvex_test::counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(4, 4, 4))), 0);
  struct break_case {
    const char* name;
    bool clockwise, spike, swallow, split;
    std::string expected;  // the text of the record expected
  };
  const break_case cases[] = {
      {"holes swallow the part", false, false, true, false,
       "The joinery holes were not cut: they would cut the whole part away"},
      {"outline turned clockwise", true, false, true, false,
       "The joinery holes were not cut: the part outline is not a counter-clockwise loop"},
      {"a cut right through", false, false, false, true, "joinery split part into multiple components"},
      {"a spike thinner than the stock", false, true, false, false, "part is thin near"},
  };
  for (const break_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto props = joinery_props();
    props->set_prop<bool>("is_check_thinness", true);
    scripted_joinery_t j(m.mesh, props);
    j.clockwise = c.clockwise;
    j.spike = c.spike;
    j.swallow = c.swallow;
    j.split = c.split;
    j.init(m.set, false);
    const panel_p tour = *m.set->tours.begin();
    part_p part;
    EXPECT_NO_THROW(part = j.part(m.set, tour));
    ASSERT_TRUE(part);
    bool found = false;
    for (const error_p& e : part->errors) found = found || e->str().rfind(c.expected, 0) == 0;
    EXPECT_TRUE(found);
    ASSERT_FALSE(part->polygons.empty());
    if (c.swallow) {
      EXPECT_EQ(part->polygons[0].size(), tour->border_polygon().size());  // the outline kept whole
    }
  }
}

}  // namespace
}  // namespace plyvex
