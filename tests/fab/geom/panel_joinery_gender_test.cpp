#include "fab/geom/panel-joinery-gender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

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

}  // namespace
}  // namespace plyvex
