/*
 * Follows a panel from coarse triangles to a single flat strip. Each triangle is split into six, a
 * path through the small triangles is derived from the tour's boundary edges, and the edges the
 * path does not cross become cuts. Expected counts come from the numbers of vertices, edges and
 * faces of tiny meshes. For a closed tetrahedron the merging must first run down to one tour, and
 * the finished strip is then checked for true shapes, darts and seams that pair up.
 */
#include "fab/geom/six-subdivide.h"

#include <gtest/gtest.h>

#include <set>

#include "support/meshes.h"
#include "support/panels.h"

namespace plyvex {
namespace {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using plyvex_test::counted;
using plyvex_test::length_cost;
using plyvex_test::tetrahedron;

TEST(PanelStrip, SixSubdivisionCounts) {
  struct count_case {
    const char* name;
    vorn::Ref<vorn::TriMesh> mesh;
    size_t entries_per_edge, distinct_per_edge;
  };
  vorn::TriMesh one;
  one.add_face(one.add_vertex(Vec3(0, 0, 0)), one.add_vertex(Vec3(2, 0, 0)), one.add_vertex(Vec3(0, 2, 0)));
  // Each face lists both halves of its edges. A lone triangle thus gives 2 entries per edge, while
  // a tetrahedron edge is listed by two faces, giving 4 entries for the same 2 halves.
  const count_case cases[] = {{"one triangle", counted(one), 2, 2}, {"tetrahedron", tetrahedron(), 4, 2}};
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.name);
    const vorn::TriMesh& M = *c.mesh;
    six_edge_map_t map;
    auto R = six_subdivide(M, map);
    const size_t V = M.n_vertices(), E = M.n_edges(), F = M.n_faces();
    // Each edge adds its midpoint and each face one inner point, so a tetrahedron grows from 4 to
    // 4 + 6 + 4 = 14 vertices.
    EXPECT_EQ(R->n_vertices(), V + E + F);
    EXPECT_EQ(R->n_faces(), 6 * F);
    for (size_t i = 0; i < V; i++) EXPECT_EQ(R->point(VertexHandle(int(i))), M.point(VertexHandle(int(i))));
    for (size_t e = 0; e < E; e++) {
      auto vs = M.vertex_handles(EdgeHandle(int(e)));
      // Numbering is part of the contract: coarse vertices keep their indices, and the midpoint of
      // edge e is vertex V + e.
      EXPECT_EQ(R->point(VertexHandle(int(V + e))), (M.point(vs[0]) + M.point(vs[1])) * 0.5);
      const auto& list = map[EdgeHandle(int(e))];
      EXPECT_EQ(list.size(), c.entries_per_edge);
      EXPECT_EQ(std::set<EdgeHandle>(list.begin(), list.end()).size(), c.distinct_per_edge);
      // Each half joins the edge's midpoint to one of its ends.
      for (EdgeHandle fine : list) {
        auto fv = R->vertex_handles(fine);
        EXPECT_TRUE(fv[0].idx() == int(V + e) || fv[1].idx() == int(V + e));
      }
    }
    // The refined surface has the coarse one's area.
    double a = 0, b = 0;
    for (FaceHandle f : M.faces()) a += M.area(f);
    for (FaceHandle f : R->faces()) b += R->area(f);
    EXPECT_NEAR(a, b, 1e-12);
  }
}

TEST(PanelStrip, WalkOverTwoTriangles) {
  auto m = plyvex_test::flat_square();
  six_edge_map_t map;
  vorn::Ref<vorn::TriMesh> R = six_subdivide(*m, map);
  EXPECT_EQ(R->n_vertices(), 11u);
  // Each of the 5 edges splits into 2 and each of the 2 faces adds 6 inner ones: 10 + 12 = 22.
  EXPECT_EQ(R->n_edges(), 22u);
  // The boundary of a tour holding both triangles is every edge but the one they share.
  edge_set_t outer;
  EdgeHandle shared = m->common_edge(FaceHandle(0), FaceHandle(1));
  for (EdgeHandle e : m->edges())
    if (e != shared) outer.insert(e);
  std::vector<FaceHandle> faces;
  edge_set_t cut;
  FaceHandle start = six_panel_info(R, outer, map, faces, cut);
  EXPECT_EQ(faces.front(), start);
  EXPECT_EQ(faces.size(), 12u);
  EXPECT_EQ(std::set<FaceHandle>(faces.begin(), faces.end()).size(), 12u);
  // A chain of 12 triangles crosses 11 edges, so 11 of the 22 remain as cuts.
  EXPECT_EQ(cut.size(), 11u);
  // The strip is a panel: a chain of 12 triangles unfolded flat.
  panel_t strip(R, start, face_set_t(faces.begin(), faces.end()), cut);
  // The 12 triangles have 36 sides, and each of the 11 crossed edges uses up two of them, leaving
  // 14.
  EXPECT_EQ(strip.border.size(), 14u);
  EXPECT_NEAR(strip.area(), 1.0, 1e-12);
  // Nothing chosen: no start face, a clear error.
  std::vector<FaceHandle> none;
  edge_set_t none_cut;
  EXPECT_THROW(six_panel_info(R, edge_set_t(), map, none, none_cut), std::invalid_argument);
}

TEST(PanelStrip, TetrahedronPathTour) {
  auto m = tetrahedron();
  panel_set_t set(m, length_cost, 2, false, {});
  while (set.step_merge_tours()) {
  }
  ASSERT_EQ(set.tours.size(), 1u);
  six_edge_map_t map;
  vorn::Ref<vorn::TriMesh> R = six_subdivide(*m, map);
  EXPECT_EQ(R->n_edges(), 36u);
  std::vector<FaceHandle> faces;
  edge_set_t cut;
  six_panel_info(R, (*set.tours.begin())->boundary, map, faces, cut);
  EXPECT_EQ(std::set<FaceHandle>(faces.begin(), faces.end()).size(), 24u);
  // All 24 small triangles form one chain that crosses 23 edges, and the other 13 are cut.
  EXPECT_EQ(cut.size(), 36u - 23u);
}

// Seams pair border sides both ways, between border halfedges of the mesh.
void expect_sound_seams(const panel_set_t& set) {
  const vorn::TriMesh& M = *set.mesh;
  for (const auto& [a, b] : set.opp_halfedges) {
    ASSERT_TRUE(a.is_valid());
    ASSERT_TRUE(b.is_valid());
    // The pairing must work in both directions. A missing partner makes at() throw instead of
    // passing unseen.
    EXPECT_EQ(set.opp_halfedges.at(b), a);
    // The stored halfedge is the one on the face's side, so its opposite must have no face.
    EXPECT_TRUE(M.face_handle(a).is_valid());
    EXPECT_FALSE(M.face_handle(M.opposite_halfedge_handle(a)).is_valid());
    // Paired sides have the same length in space.
    EXPECT_NEAR(M.calc_edge_length(a), M.calc_edge_length(b), 1e-9);
  }
}

TEST(PanelStrip, OneStripOfATetrahedron) {
  auto m = tetrahedron();
  panel_set_t set(m, length_cost, 2, false, {});
  while (set.step_merge_tours()) {
  }
  vorn::Ptr<vorn::TriMesh> six;
  panel_set_p strip = one_strip_panel_set(set, length_cost, 2, &six);
  ASSERT_TRUE(six);
  ASSERT_EQ(strip->tours.size(), 1u);
  const panel_t& p = **strip->tours.begin();
  // The strip has its own mesh, which holds the dart triangles as well as the 24 refined ones, so
  // lengths and counts are read from here.
  const vorn::TriMesh& N = *p.mesh;
  EXPECT_EQ(p.tris.size(), N.n_faces());
  // The strip's triangles keep their shapes (darts included), run
  // counter-clockwise, and cover the refined surface once plus two dart
  // triangles per dart.
  for (const flat_tri_t& t : p.tris) {
    auto vs = N.vertex_handles(t.face);
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR((t.points[(i + 1) % 3] - t.points[i]).magnitude(), (N.point(vs[(i + 1) % 3]) - N.point(vs[i])).magnitude(),
                  1e-9);
    EXPECT_GT(cross(t.points[1] - t.points[0], t.points[2] - t.points[0]), 0);
  }
  // Each dart adds two triangles. The division rounds down, so the next check fails if the surplus
  // is odd: 27 faces would give 1 dart and 26 instead of 27.
  const size_t darts = (N.n_faces() - 24) / 2;
  EXPECT_EQ(N.n_faces(), 24 + 2 * darts);
  EXPECT_GT(darts, 0u);  // the strip turns: the dart path is exercised
  EXPECT_TRUE(strip->has_opp_halfedges);
  EXPECT_FALSE(strip->opp_halfedges.empty());
  expect_sound_seams(*strip);
  // Only the strip's two ends are plain border: every other border side is a seam.
  int open = 0;
  for (EdgeHandle e : N.edges())
    if (strip->is_boundary(e)) open++;
  EXPECT_LE(open, 2);
}

TEST(PanelStrip, SplittingAlongTheMeshBorderAddsNothing) {
  auto m = plyvex_test::flat_square();
  panel_p p(new panel_t(m, std::vector<FaceHandle>{FaceHandle(0), FaceHandle(1)}));
  halfedge_map_t opp;
  // The panel holds both faces of the square, so its border already lies on the mesh border.
  // Nothing is cut, no seam pairs arise, and the 4 vertices and 4 sides remain.
  panel_p split = p->split_at_boundaries(opp);
  EXPECT_TRUE(opp.empty());
  EXPECT_EQ(split->mesh->n_vertices(), m->n_vertices());
  EXPECT_EQ(split->border.size(), 4u);
}

}  // namespace
}  // namespace plyvex
