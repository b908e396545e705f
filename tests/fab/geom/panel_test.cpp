#include "fab/geom/panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "fab/geom/mirror.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/panel-set.h"
#include "fab/geom/polygon.h"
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

const double eps = 1e-9;

// Every flat triangle has its mesh triangle's side lengths (the unfolding is
// rigid) and runs counter-clockwise.
void expect_congruent(const panel_t& p) {
  const vorn::TriMesh& m = *p.mesh;
  ASSERT_FALSE(p.tris.empty());
  for (const flat_tri_t& t : p.tris) {
    auto vs = m.vertex_handles(t.face);
    for (int i = 0; i < 3; i++) {
      double space = (m.point(vs[(i + 1) % 3]) - m.point(vs[i])).magnitude();
      EXPECT_NEAR((t.points[(i + 1) % 3] - t.points[i]).magnitude(), space, eps);
    }
    EXPECT_GT(cross(t.points[1] - t.points[0], t.points[2] - t.points[0]), 0);
  }
}

// The flat outline encloses exactly the triangles' area and never crosses
// itself: no triangle lies over another.
void expect_flat_without_overlap(const panel_t& p) {
  EXPECT_FALSE(p.is_intersect_self());
  EXPECT_NEAR(signed_poly_area(p.border_polygon()), p.area(), 1e-9);
}

double mesh_area(const vorn::TriMesh& m) {
  double a = 0;
  for (FaceHandle f : m.faces()) a += m.area(f);
  return a;
}

// The fold's two ends lie at one flat place in both triangles of a fold.
void expect_folds_shared(const panel_t& p) {
  const vorn::TriMesh& m = *p.mesh;
  int folds = 0;
  for (const flat_tri_t& t : p.tris)
    for (HalfedgeHandle h : face_sides(m, t.face)) {
      EdgeHandle e = m.edge_handle(h);
      if (p.boundary.count(e)) continue;
      FaceHandle g = m.face_handle(m.opposite_halfedge_handle(h));
      const flat_tri_t& u = p.flat_tri(g);
      for (VertexHandle v : {m.from_vertex_handle(h), m.to_vertex_handle(h)}) {
        EXPECT_NEAR((t.point(m, v).pos - u.point(m, v).pos).magnitude(), 0, eps);
      }
      folds++;
    }
  EXPECT_EQ(folds, 2 * (int(p.tris.size()) - 1));  // each fold seen from both sides
}

TEST(Panel, OneTriangle) {
  auto m = tetrahedron();
  panel_t p(m, FaceHandle(1));
  EXPECT_EQ(p.id, 1);
  EXPECT_EQ(p.boundary.size(), 3u);
  ASSERT_EQ(p.border.size(), 3u);
  EXPECT_NEAR(p.area(), 0.5, eps);
  EXPECT_FALSE(p.touches_self());
  EXPECT_FALSE(p.has_darts());
  EXPECT_NEAR(p.convexity(), M_PI, 1e-12);
  // The root's own halfedge from the origin along +x, the triangle above it.
  const flat_tri_t& t = p.flat_tri(FaceHandle(1));
  HalfedgeHandle h = m->halfedge_handle(FaceHandle(1));
  EXPECT_NEAR((t.point(*m, m->from_vertex_handle(h)).pos - Vec2(0, 0)).magnitude(), 0, eps);
  Vec2 end = t.point(*m, m->to_vertex_handle(h)).pos;
  EXPECT_NEAR(end.y, 0, eps);
  EXPECT_GT(end.x, 0);
  for (int i = 0; i < 3; i++) EXPECT_GE(t.points[i].y, -eps);
  expect_congruent(p);
  std::ostringstream dump;
  dump << p;
  EXPECT_EQ(dump.str().substr(0, dump.str().find('\n')), "panel: id 1, root 1, tris 1, boundary 3, border 3");
}

// The six sides of a unit cube as one strip of squares (-z, +x, +y, -x,
// -y, +z, each a neighbour of the next), each square's two triangles joined
// across its diagonal.
TEST(Panel, CubeStripUnfoldsIntoSixUnitSquaresEdgeToEdge) {
  auto m = counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  const Vec3 order[6] = {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 1)};
  std::vector<std::vector<FaceHandle>> squares(6);
  for (FaceHandle f : m->faces())
    for (int s = 0; s < 6; s++)
      if ((m->normal_of(f) - order[s]).magnitude() < 1e-9) squares[s].push_back(f);
  edge_set_t folds;
  for (int s = 0; s < 6; s++) {
    ASSERT_EQ(squares[s].size(), 2u);
    folds.insert(m->common_edge(squares[s][0], squares[s][1]));
    if (s == 0) continue;
    EdgeHandle shared;
    for (FaceHandle a : squares[s - 1])
      for (FaceHandle b : squares[s])
        if (m->common_edge(a, b).is_valid()) shared = m->common_edge(a, b);
    ASSERT_TRUE(shared.is_valid());
    folds.insert(shared);
  }
  ASSERT_EQ(folds.size(), 11u);
  face_set_t faces;
  edge_set_t boundary;
  for (FaceHandle f : m->faces()) faces.insert(f);
  for (EdgeHandle e : m->edges())
    if (!folds.count(e)) boundary.insert(e);
  panel_t p(m, squares[0][0], faces, boundary);

  expect_congruent(p);
  expect_folds_shared(p);
  expect_flat_without_overlap(p);
  EXPECT_EQ(p.border.size(), 14u);
  EXPECT_NEAR(p.area(), 6.0, 1e-9);
  // Each square: four distinct flat corners, sides 1, diagonals sqrt 2.
  for (int s = 0; s < 6; s++) {
    SCOPED_TRACE(s);
    std::vector<Vec2> corners;
    for (FaceHandle f : squares[s])
      for (Vec2 q : p.flat_tri(f).points) {
        bool seen = false;
        for (Vec2 c : corners) seen = seen || (c - q).magnitude() < 1e-9;
        if (!seen) corners.push_back(q);
      }
    ASSERT_EQ(corners.size(), 4u);
    std::vector<double> d;
    for (int i = 0; i < 4; i++)
      for (int j = i + 1; j < 4; j++) d.push_back((corners[i] - corners[j]).magnitude());
    std::sort(d.begin(), d.end());
    for (int i = 0; i < 4; i++) EXPECT_NEAR(d[i], 1.0, 1e-9);
    for (int i = 4; i < 6; i++) EXPECT_NEAR(d[i], std::sqrt(2.0), 1e-9);
  }
}

TEST(Panel, TetrahedronMergedToOneTourUnfoldsWithoutOverlap) {
  auto m = tetrahedron();
  panel_set_t set(m, length_cost, 3, false, {});
  while (set.step_merge_tours()) {
  }
  ASSERT_EQ(set.tours.size(), 1u);
  const panel_t& p = **set.tours.begin();
  EXPECT_EQ(p.tris.size(), 4u);
  EXPECT_EQ(p.border.size(), 6u);
  EXPECT_NEAR(p.area(), mesh_area(*m), 1e-9);
  expect_congruent(p);
  expect_folds_shared(p);
  expect_flat_without_overlap(p);
}

TEST(Panel, FaceListsThatAreNoTreeAreRefused) {
  // A flat hexagon fanned about its centre: the six triangles close a ring.
  vorn::TriMesh fan;
  VertexHandle c = fan.add_vertex(Vec3(0, 0, 0));
  std::vector<VertexHandle> ring;
  for (int i = 0; i < 6; i++) ring.push_back(fan.add_vertex(Vec3(std::cos(i * M_PI / 3), std::sin(i * M_PI / 3), 0)));
  for (int i = 0; i < 6; i++) fan.add_face(c, ring[i], ring[(i + 1) % 6]);
  auto m = counted(fan);
  std::vector<FaceHandle> all;
  for (FaceHandle f : m->faces()) all.push_back(f);
  try {
    panel_t p(m, all);
    FAIL() << "a ring of triangles was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "panel_t: triangle set does not form a tree");
  }
  EXPECT_THROW(panel_t(m, std::vector<FaceHandle>()), std::out_of_range);
  // Five of the six are a tree: a flat fan with one open side.
  all.pop_back();
  panel_t p(m, all);
  EXPECT_EQ(p.boundary.size(), 7u);
  EXPECT_NEAR(p.area(), 5 * std::sqrt(3.0) / 4, 1e-9);
  expect_flat_without_overlap(p);
}

TEST(Panel, MergeAcrossOneOfTwoSharedEdgesLeavesASlitAndADart) {
  // Three faces about the apex d of the tetrahedron; the third shares an
  // edge with each of the others.
  auto m = tetrahedron();
  std::vector<FaceHandle> around;
  for (FaceHandle f : m->faces()) {
    auto vs = m->vertex_handles(f);
    if (vs[0].idx() == 3 || vs[1].idx() == 3 || vs[2].idx() == 3) around.push_back(f);
  }
  ASSERT_EQ(around.size(), 3u);
  panel_p a(new panel_t(m, std::vector<FaceHandle>{around[0], around[1]}));
  panel_p b(new panel_t(m, around[2]));
  EdgeHandle across = m->common_edge(around[1], around[2]);
  panel_t merged(m, across, a, b);
  EXPECT_EQ(merged.id, std::min(a->id, b->id));
  EXPECT_EQ(merged.border.size(), merged.boundary.size() + 1);
  EXPECT_TRUE(merged.touches_self());
  EXPECT_TRUE(merged.has_darts());
  expect_congruent(merged);
  // Merging a face already in the panel is an internal error.
  EXPECT_THROW(panel_t(m, across, a, a), std::logic_error);
}

TEST(Panel, SquareMeasures) {
  auto m = counted(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  panel_t p(m, std::vector<FaceHandle>{FaceHandle(0), FaceHandle(1)});
  EXPECT_EQ(p.boundary.size(), 4u);
  EXPECT_NEAR(p.length(), 4, 1e-12);
  EXPECT_NEAR(p.compactness(), M_PI / 4, 1e-12);
  EXPECT_NEAR(p.convexity(), M_PI, 1e-12);
  // A fold's flat halfedge, reversed twice, is itself.
  EdgeHandle fold = m->common_edge(FaceHandle(0), FaceHandle(1));
  flat_halfedge_t e = p.internal_edge(fold);
  flat_halfedge_t rr = e.reverse(*m).reverse(*m);
  EXPECT_EQ(rr.edge, e.edge);
  EXPECT_EQ(rr.from.vertex, e.from.vertex);
  EXPECT_EQ(rr.to.pos, e.to.pos);
  EXPECT_THROW(p.internal_edge(*p.boundary.begin()), std::logic_error);
}

// ------------------------------------------------------------------ mirror

// The box -1..1 x 0..1 x 0..1 cut at x = 0: its half, the plane on its cut.
struct half_box {
  plane_t plane{Vec3(0, 0, 0), Vec3(1, 0, 0)};
  vorn::Ref<vorn::TriMesh> whole = counted(plyvex_test::box_mesh(Vec3(-1, 0, 0), Vec3(1, 1, 1)));
  vorn::Ref<vorn::TriMesh> half = cut(*whole, plane, false, 0.01);
};

TEST(PanelMirror, SymmetricBoxHalvesTheToursAndMirrorsThemBack) {
  half_box box;
  const vorn::TriMesh& H = *box.half;
  ASSERT_GT(H.n_faces(), 0u);
  int on_plane = 0;
  for (VertexHandle v : H.vertices()) on_plane += std::abs(H.point(v).x) < 1e-12;
  panel_set_t set(box.half, length_cost, 0, false, {});
  for (int i = 0; i < 3 && set.step_merge_tours(); i++) {
  }
  mirror_map_t map;
  vorn::Ref<vorn::TriMesh> W = mirror(box.half, box.plane, map, 1e-4);
  EXPECT_EQ(W->n_vertices(), 2 * H.n_vertices() - on_plane);
  EXPECT_EQ(W->n_faces(), 2 * H.n_faces());
  EXPECT_FALSE(W->has_boundary());  // the halves meet along the plane
  EXPECT_NEAR(mesh_area(*W), mesh_area(*box.whole), 1e-9);

  panel_set_p whole = set.mirror(W, map);
  const int N = int(set.tours.size());
  ASSERT_EQ(int(whole->tours.size()), 2 * N);
  std::vector<panel_p> half_tours(set.tours.begin(), set.tours.end());
  std::vector<panel_p> mirrored(whole->tours.begin(), whole->tours.end());
  for (int i = 0; i < N; i++) {
    SCOPED_TRACE(i);
    const panel_t &src = *half_tours[size_t(i)], &copy = *mirrored[size_t(i)], &image = *mirrored[size_t(N + i)];
    EXPECT_EQ(copy.id, i);
    EXPECT_EQ(image.id, N + i);
    EXPECT_EQ(image.tris.size(), src.tris.size());
    for (const panel_t* p : {&copy, &image}) {
      expect_congruent(*p);
      expect_flat_without_overlap(*p);
      EXPECT_NEAR(p->area(), src.area(), 1e-9);
      EXPECT_NEAR(p->length(), src.length(), 1e-9);
      EXPECT_NEAR(p->convexity(), src.convexity(), 1e-9);
    }
    // The image's points are the source's reflected in the y axis, and its
    // triangles the reflections of the source's in space.
    for (const flat_tri_t& t : src.tris) {
      auto vs = H.vertex_handles(t.face);
      const flat_tri_t& r = image.flat_tri(map(t.face)[1]);
      for (int k = 0; k < 3; k++) {
        Vec2 q = r.point(*W, map(vs[k])[1]).pos;
        EXPECT_NEAR((q - Vec2(-t.points[k].x, t.points[k].y)).magnitude(), 0, eps);
        Vec3 P = H.point(vs[k]);
        EXPECT_NEAR((W->point(map(vs[k])[1]) - Vec3(-P.x, P.y, P.z)).magnitude(), 0, eps);
      }
    }
  }
  // Every face of the whole mesh belongs to exactly one tour.
  size_t covered = 0;
  for (const panel_p& p : whole->tours) covered += p->tris.size();
  EXPECT_EQ(covered, W->n_faces());
  for (FaceHandle f : W->faces()) EXPECT_TRUE(whole->tour_of(f));
}

TEST(PanelMirror, TriangleInThePlaneIsRefused) {
  vorn::TriMesh m;
  VertexHandle a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(0, 1, 0)), c = m.add_vertex(Vec3(0, 0, 1));
  m.add_face(a, b, c);
  mirror_map_t map;
  try {
    mirror(counted(m), plane_t(Vec3(0, 0, 0), Vec3(1, 0, 0)), map, 1e-4);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "mesh_t mirror: a triangle lies entirely on the symmetry plane");
  }
}

}  // namespace
}  // namespace plyvex
