#include "fab/geom/panel-set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using plyvex_test::counted;
using plyvex_test::length_cost;

vorn::Ref<vorn::TriMesh> sphere(int levels) { return plyvex_test::sphere_mesh(levels, 1.0); }

// The merges of a set run to the end: (merged id, its triangle count, edge
// between the two tours) per step.
std::vector<std::tuple<int, size_t, double>> merge_all(panel_set_t& set) {
  while (set.step_merge_tours()) {
  }
  std::vector<std::tuple<int, size_t, double>> out;
  for (const merge_action_t& a : set.merge_actions) out.emplace_back(a.merged->id, a.merged->tris.size(), a.cost);
  return out;
}

TEST(PanelSet, MergingIsReproducibleForASeed) {
  auto m = sphere(2);  // 128 faces
  panel_set_t a(m, length_cost, 7, false, {}), b(m, length_cost, 7, false, {});
  auto ma = merge_all(a), mb = merge_all(b);
  ASSERT_GT(ma.size(), 10u);
  EXPECT_EQ(ma, mb);
  // Negative seeds keep the default seed: the same merges too.
  panel_set_t c(m, length_cost, -1, false, {}), d(m, length_cost, -5, false, {});
  EXPECT_EQ(merge_all(c), merge_all(d));
  // Some other seed picks differently.
  bool differs = false;
  for (int seed = 8; seed < 12 && !differs; seed++) {
    panel_set_t e(m, length_cost, seed, false, {});
    differs = merge_all(e) != ma;
  }
  EXPECT_TRUE(differs);
  // Whatever the merges, every face ends in exactly one tour.
  size_t covered = 0;
  for (const panel_p& t : a.tours) covered += t->tris.size();
  EXPECT_EQ(covered, m->n_faces());
  for (FaceHandle f : m->faces()) EXPECT_TRUE(a.tour_of(f)->tris.count(flat_tri_t{f, {}}));
}

TEST(PanelSet, AMergeStepReplacesTwoToursByOne) {
  auto m = sphere(1);
  panel_set_t set(m, length_cost, 0, false, {});
  const size_t before = set.tours.size();
  ASSERT_TRUE(set.step_merge_tours());
  EXPECT_EQ(set.tours.size(), before - 1);
  ASSERT_EQ(set.merge_actions.size(), 1u);
  const merge_action_t& act = set.merge_actions[0];
  for (const panel_p& old : {act.tour_a, act.tour_b})
    for (const flat_tri_t& t : old->tris) EXPECT_EQ(set.tour_of(t.face), act.merged);
  EXPECT_EQ(act.merged->id, std::min(act.tour_a->id, act.tour_b->id));
}

TEST(PanelSet, NothingToMerge) {
  // Every candidate forbidden: the tours stay one per triangle.
  auto m = sphere(1);
  panel_set_t set(m, [](panel_p) { return std::numeric_limits<double>::infinity(); }, 0, false, {});
  EXPECT_FALSE(set.step_merge_tours());
  EXPECT_EQ(set.tours.size(), m->n_faces());
  // A single tour: nothing to do.
  panel_set_t one(m, panel_p(new panel_t(m, FaceHandle(0))), length_cost, 0);
  EXPECT_FALSE(one.step_merge_tours());
  // An empty cost is an internal error.
  EXPECT_THROW(panel_set_t(m, panel_cost_t(), 0, false, {}), std::logic_error);
}

TEST(PanelSet, NearlyEqualCostsOrderByEdge) {
  merge_info_t a{EdgeHandle(7), panel_p(), 1.0}, b{EdgeHandle(3), panel_p(), 1.0000005};
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(a < b);
  merge_info_t c{EdgeHandle(9), panel_p(), 0.5};
  EXPECT_TRUE(c < b);
}

TEST(PanelSet, AnglesAcrossEdges) {
  auto m = counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  panel_set_t set(m, length_cost, 0, false, {});
  int cube_edges = 0, diagonals = 0;
  for (EdgeHandle e : m->edges()) {
    HalfedgeHandle h = m->halfedge_handle(e, 0);
    double a = set.dihedral_angle(h);
    if (m->calc_edge_length(e) > 1.2) {
      EXPECT_NEAR(a, 0, 1e-12);  // a square's diagonal is flat
      diagonals++;
    } else {
      EXPECT_NEAR(a, M_PI / 2, 1e-12);  // convex
      EXPECT_NEAR(std::abs(set.angle_at(h)), M_PI / 2, 1e-9);
      cube_edges++;
    }
  }
  EXPECT_EQ(cube_edges, 12);
  EXPECT_EQ(diagonals, 6);
}

// Every face of an octahedron is equilateral: the corner across each edge
// lies on the plane that bisects the edge, and the section still runs to
// it; the faces meet at the octahedron's dihedral angle acos(-1/3) (edges of
// unit length, the length of the axis the angle is measured about).
TEST(PanelSet, BendAngleAcrossAnIsoscelesPair) {
  auto m = plyvex_test::sphere_mesh(0, M_SQRT1_2);
  panel_set_t set(m, length_cost, 0, false, {});
  for (EdgeHandle e : m->edges()) {
    double a = 0;
    ASSERT_NO_THROW(a = set.angle_at(m->halfedge_handle(e, 0)));
    EXPECT_NEAR(std::abs(a), std::acos(-1.0 / 3), 1e-9);
  }
}

TEST(PanelSet, CoplanarTrianglesStartAsOneTour) {
  auto m = counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 1, 1)));
  panel_set_t set(m, length_cost, 0, true, {});
  EXPECT_EQ(set.tours.size(), 6u);
  for (const panel_p& t : set.tours) EXPECT_EQ(t->tris.size(), 2u);
  // A diagonal to avoid keeps its square's triangles apart.
  EdgeHandle diagonal = m->common_edge(FaceHandle(0), FaceHandle(1));
  panel_set_t apart(m, length_cost, 0, true, {diagonal.idx()});
  EXPECT_EQ(apart.tours.size(), 7u);
}

TEST(PanelSet, NeighbourQueriesAndSeams) {
  vorn::TriMesh two;
  auto a = two.add_vertex(Vec3(0, 0, 0)), b = two.add_vertex(Vec3(1, 0, 0)), c = two.add_vertex(Vec3(0, 1, 0)),
       d = two.add_vertex(Vec3(1, 1, 0));
  two.add_face(a, b, c);
  two.add_face(b, d, c);
  auto m = counted(two);
  panel_set_t set(m, length_cost, 0, false, {});
  EdgeHandle shared = m->common_edge(FaceHandle(0), FaceHandle(1));
  EdgeHandle outer = m->edge_handle(a, b);
  const panel_p& t0 = set.tour_of(FaceHandle(0));
  EXPECT_EQ(set.other_tour(t0, shared), set.tour_of(FaceHandle(1)));
  EXPECT_FALSE(set.other_tour(t0, outer));
  EXPECT_FALSE(set.tour_of(FaceHandle()));
  EXPECT_FALSE(set.is_boundary(shared));
  EXPECT_TRUE(set.is_boundary(outer));
  // A seam pairs two border sides: no longer a boundary, and the face across
  // it is the paired side's.
  HalfedgeHandle ab = m->halfedge_handle(a, b), dc = m->halfedge_handle(d, c);
  set.set_opp_halfedges({{ab, dc}, {dc, ab}});
  EXPECT_FALSE(set.is_boundary(outer));
  EXPECT_EQ(set.opposite_face_handle(ab), FaceHandle(1));
  flat_halfedge_t e{ab, {a, Vec2(0, 0)}, {b, Vec2(1, 0)}};
  flat_halfedge_t r = set.edge_reverse(e);
  EXPECT_EQ(r.edge, dc);
  EXPECT_EQ(r.from.vertex, d);
  EXPECT_EQ(r.to.vertex, c);
  // Tour colours: distinct hues for distinct tours.
  set.norm_tour_ids();
  EXPECT_NE(set.tour_color(set.tour_of(FaceHandle(0))), set.tour_color(set.tour_of(FaceHandle(1))));
}

}  // namespace
}  // namespace plyvex
