/*
 * Checks the faster panel stages against plain reference versions, and the merge cost against
 * small cases worked out by hand. Ranked merging runs beside a full scan of every edge, with both
 * sets started from the same seed so that their random choices can be compared step by step. The
 * outline crossing test is compared with the side-pair scan on random polygons. The cost rules are
 * tried on one pair of triangles whose fold angle is chosen by the test, and an infinite cost
 * means that the merge is forbidden.
 */
#include "fab/geom/panel-stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fab/base/props.h"
#include "fab/base/random.h"
#include "fab/geom/polygon.h"
#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using plyvex_test::length_cost;


// One merge step as a plain scan of every edge: the K cheapest finite
// candidates, one drawn with weights 1 / cost.
bool reference_step(panel_set_t& set) {
  if (set.tours.size() < 2) return false;
  std::set<merge_info_t> best;
  for (int i = 0; i < int(set.mesh->n_edges()); i++) {
    EdgeHandle e(i);
    FaceHandle f0 = set.mesh->face_handle(set.mesh->halfedge_handle(e, 0));
    FaceHandle f1 = set.mesh->face_handle(set.mesh->halfedge_handle(e, 1));
    if (!f0.is_valid() || !f1.is_valid() || set.tour_of(f0) == set.tour_of(f1)) continue;
    // A new entry has an invalid edge, which marks its candidate as not yet computed. Later steps
    // reuse what is stored, so a merge has to reset the entries of the tours it changes.
    merge_info_t& info = set.edge_info[e];
    if (!info.edge.is_valid()) {
      panel_p merged(new panel_t(set.mesh, e, set.tour_of(f0), set.tour_of(f1)));
      info = merge_info_t{e, merged, set.panel_cost(merged)};
    }
    if (!std::isfinite(info.cost)) continue;
    best.insert(info);
    // The set is sorted by cost, so dropping its last element leaves the eight cheapest seen so
    // far.
    if (best.size() > 8) best.erase(std::prev(best.end()));
  }
  if (best.empty()) return false;
  std::vector<double> W{0};
  // Running sums of the weights. Costs 1, 2 and 4 give 0, 1, 1.5 and 1.75, so a draw of 1.2 lands
  // between 1 and 1.5 and picks the second candidate. The floor of 1e-10 keeps a zero cost from
  // dividing by zero.
  for (const merge_info_t& m : best) W.push_back(W.back() + 1 / std::max(1e-10, m.cost));
  // Exactly one number is drawn per step, and only when a candidate exists. An extra draw here
  // would put this set out of step with the fast one for all later merges.
  double x = random_real(set.rng, 0.0, W.back());
  size_t j = 0;
  for (const merge_info_t& m : best) {
    if (x < W[++j]) {
      set.merge(m);
      return true;
    }
  }
  return false;
}

TEST(PanelStages, RankedMergingMatchesAFullScanPerStep) {
  auto mesh = plyvex_test::sphere_mesh(2, 1.0);
  // Panels of at most 12 triangles: many forbidden candidates on the way.
  auto cost = [](panel_p p) {
    return p->tris.size() > 12 ? std::numeric_limits<double>::infinity() : p->length();
  };
  for (int seed : {0, 5}) {
    SCOPED_TRACE(seed);
    panel_set_t fast(mesh, cost, seed, false, {}), slow(mesh, cost, seed, false, {});
    while (fast.step_merge_tours()) {
    }
    while (reference_step(slow)) {
    }
    ASSERT_GT(fast.merge_actions.size(), 20u);
    // The loop indexes both lists, so unequal lengths must stop the test first.
    ASSERT_EQ(fast.merge_actions.size(), slow.merge_actions.size());
    for (size_t i = 0; i < fast.merge_actions.size(); i++) {
      EXPECT_EQ(fast.merge_actions[i].merged->id, slow.merge_actions[i].merged->id);
      EXPECT_EQ(fast.merge_actions[i].merged->tris.size(), slow.merge_actions[i].merged->tris.size());
      // Costs are compared exactly, since both sides should evaluate the same cost on the same
      // merged panel.
      EXPECT_EQ(fast.merge_actions[i].cost, slow.merge_actions[i].cost);
    }
  }
}

TEST(PanelStages, OutlineSelfIntersectionAgreesWithTheSidePairScan) {
  rng_t gen(11);
  int crossing = 0, simple = 0;
  for (int round = 0; round < 300; round++) {
    int n = random_int(gen, 3, 14);
    std::vector<Vec2> poly;
    for (int i = 0; i < n; i++) {
      // Star-shaped (often simple) or scattered (often crossing); some points
      // repeated to hit touching sides.
      double a = 2 * M_PI * i / n, r = 1 + random_real(gen, 0.0, round % 2 ? 3.0 : 0.5);
      // Every third round takes points from a small integer grid, where corners coincide and sides
      // touch exactly. The other rounds go around the origin at growing angles.
      poly.push_back(round % 3 == 0 ? Vec2(random_int(gen, 0, 4), random_int(gen, 0, 4))
                                    : Vec2(r * std::cos(a), r * std::sin(a)));
    }
    bool expected = polygon_self_intersects(poly);
    EXPECT_EQ(outline_self_intersects(poly), expected) << "round " << round;
    (expected ? crossing : simple)++;
  }
  // Agreement would prove little if nearly all polygons gave the same answer, so both outcomes
  // must turn up often.
  EXPECT_GT(crossing, 20);
  EXPECT_GT(simple, 20);
}

// The panel cost's rules on the two faces of a bent pair.
struct cost_fixture {
  prop_manager props;
  vorn::Ref<vorn::TriMesh> mesh = vorn::new_<vorn::TriMesh>();
  panel_set_p set;
  // The candidate panel made of both faces. It is never merged into the set, where the two faces
  // remain separate tours.
  panel_p pair;
  EdgeHandle fold;
  // Two unit right triangles folded by `bend` degrees across their shared edge.
  explicit cost_fixture(double bend) {
    panel_joinery::install_properties(props);
    install_panel_props(props,
                        {"limit_size", "is_part_rotating", "one_strip", "allow_touch_self", "allow_darts",
                         "allow_self_intersections", "is_convexity_cost", "is_compactness_cost", "max_dihedral_angle",
                         "max_area", "merge_length_weight", "avoid_edges", "stock_width", "stock_height"},
                        {});
    double t = bend * M_PI / 180;
    // The corner d turns about the midpoint (0.5, 0.5, 0) of the shared edge at distance
    // sqrt(0.5). A bend of 0 puts it at (1, 1, 0) and completes a flat unit square, while 90
    // degrees puts it straight above the midpoint.
    auto a = mesh->add_vertex(Vec3(0, 0, 0)), b = mesh->add_vertex(Vec3(1, 0, 0)),
         c = mesh->add_vertex(Vec3(0, 1, 0)), d = mesh->add_vertex(Vec3(0.5 + 0.5 * std::cos(t), 0.5 + 0.5 * std::cos(t), std::sin(t) * std::sqrt(0.5)));
    mesh->add_face(a, b, c);
    mesh->add_face(b, d, c);
    set.reset(new panel_set_t(mesh, length_cost, 0, false, {}));
    fold = mesh->common_edge(FaceHandle(0), FaceHandle(1));
    pair.reset(new panel_t(mesh, fold, set->tour_of(FaceHandle(0)), set->tour_of(FaceHandle(1))));
  }
  double cost() {
    props.add_prop<double>("kerf", 0.0, true);
    props.add_prop<double>("stock_depth", 0.0, true);
    // The table is a member of the fixture, so the shared pointer gets a deleter that does nothing
    // and must not outlive the fixture.
    panel_joinery::trivial_joinery_t j(mesh, boost::shared_ptr<prop_manager>(&props, [](prop_manager*) {}));
    // Settings are read anew on each call, so a test can change a property and ask for the cost
    // again.
    panel_cost_settings_t settings(props);
    return panel_cost(settings, *set, &j, pair);
  }
};

TEST(PanelStages, CostRules) {
  const double inf = std::numeric_limits<double>::infinity();
  {
    cost_fixture f(0);
    EXPECT_NEAR(f.cost(), f.pair->length(), 1e-12);  // defaults: the perimeter
    f.props.set_prop<double>("merge_length_weight", 1.0);
    EXPECT_NEAR(f.cost(), f.pair->length() + 2, 1e-12);
    f.props.set_prop<std::vector<int>>("avoid_edges", {f.fold.idx()});
    // The fold lies inside the merged pair, and listing it as an edge to avoid forbids the merge.
    EXPECT_EQ(f.cost(), inf);
  }
  struct fold_case {
    double bend, limit;
    bool allowed;
  };
  // The limit is in degrees, like the bend: 100 exceeds 90 and is refused, 80 is allowed.
  for (fold_case c : {fold_case{100, 90, false}, fold_case{80, 90, true}}) {
    SCOPED_TRACE(c.bend);
    cost_fixture f(c.bend);
    f.props.set_prop<double>("max_dihedral_angle", c.limit);
    EXPECT_EQ(std::isfinite(f.cost()), c.allowed);
  }
  {
    cost_fixture f(0);  // flat area 1
    // Two triangles of area 0.5 make exactly 1, so a panel that just reaches the limit is still
    // accepted.
    f.props.set_prop<double>("max_area", 1.0);
    EXPECT_TRUE(std::isfinite(f.cost()));
    f.props.set_prop<double>("max_area", 0.9);
    EXPECT_EQ(f.cost(), inf);
    // An area limit of 0 switches that rule off, which leaves the size rule alone to forbid the
    // panel.
    f.props.set_prop<double>("max_area", 0.0);
    f.props.set_prop<double>("stock_width", 0.5);
    f.props.set_prop<bool>("limit_size", true);
    EXPECT_EQ(f.cost(), inf);
    f.props.set_prop<bool>("is_part_rotating", false);  // no size rule then
    EXPECT_TRUE(std::isfinite(f.cost()));
  }
}

}  // namespace
}  // namespace plyvex
