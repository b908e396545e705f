/*
 * Checks what the repair code reports about a mesh before anything is mended: its boundary loops
 * and its list of errors. Loops are tested on a tube with two square holes and on a single
 * triangle, then passed to fill_hole to close one. The error list must start with the holes and
 * continue with the edge-face crossings, whose number is taken from find_edge_face_intersections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "self_intersection_fixtures.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using FH = OpenMesh::FaceHandle;

// A unit cube with its top and bottom faces taken out: two square holes.
TriMesh open_tube() {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), vorn::OVec<unsigned char, 4>(255, 255, 255, 255));
  m.request_vertex_status(), m.request_edge_status(), m.request_face_status();
  // Picks the top and bottom, whose normals have z = 1 or -1 against 0 on the sides. Deleting
  // inside the loop is fine because faces are only marked until garbage_collection, so the handles
  // stay valid.
  for (FH f : m.faces())
    if (std::abs(m.normal_of(f).z) > 0.5) m.delete_face(f, false);
  m.garbage_collection();
  return m;
}

// Loop invariants: every halfedge is a boundary one and leads to the next.
void expect_loop(const TriMesh& m, const boundary_loop_t& loop) {
  for (size_t i = 0; i < loop.size(); i++) {
    // In OpenMesh a halfedge on the boundary is one without a face, so its face handle is invalid.
    EXPECT_FALSE(m.face_handle(loop[i]).is_valid());
    EXPECT_EQ(m.next_halfedge_handle(loop[i]), loop[(i + 1) % loop.size()]);
  }
}

TEST(BoundaryLoops, OneLoopPerHoleInOrderOfTheirLowestHalfedge) {
  TriMesh tube = open_tube();
  const auto loops = find_boundary_loops(tube);
  ASSERT_EQ(loops.size(), 2u);
  int lowest[2];
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(loops[k].size(), 4u);
    expect_loop(tube, loops[k]);
    // Each hole is flat: one level of z.
    for (HH h : loops[k]) EXPECT_EQ(tube.point(tube.to_vertex_handle(h)).z, tube.point(tube.to_vertex_handle(loops[k][0])).z);
    lowest[k] = std::min_element(loops[k].begin(), loops[k].end())->idx();
  }
  // The strict order also shows that the two loops are different ones and not the same hole
  // reported twice.
  EXPECT_LT(lowest[0], lowest[1]);
  EXPECT_EQ(loops[0][0].idx(), lowest[0]);

  TriMesh closed;
  make_cube(closed, Vec3(0, 0, 0), Vec3(1, 1, 1), vorn::OVec<unsigned char, 4>(255, 255, 255, 255));
  EXPECT_TRUE(find_boundary_loops(closed).empty());
}

TEST(BoundaryLoops, AFaceHalfedgeWalksItsFace) {
  TriMesh m;
  const VH a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(1, 0, 0)), c = m.add_vertex(Vec3(0, 1, 0));
  const FH f = m.add_face(a, b, c);
  // Started from a halfedge inside the face, the walk goes round the triangle itself.
  // find_boundary_loops below must report just the loop on the outer side.
  EXPECT_EQ(find_boundary_loop(m, m.halfedge_handle(f)).size(), 3u);
  const auto loops = find_boundary_loops(m);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].size(), 3u);
  expect_loop(m, loops[0]);
}

TEST(BoundaryLoops, FillHoleClosesOneHoleWithinTheBound) {
  TriMesh tube = open_tube();
  const auto loops = find_boundary_loops(tube);
  EXPECT_FALSE(fill_hole(tube, loops[0], 3.9));  // perimeter 4
  // The same loop is used again, so the refused call above must have left the hole and its
  // halfedges as they were.
  EXPECT_TRUE(fill_hole(tube, loops[0], 4.1));
  EXPECT_EQ(find_boundary_loops(tube).size(), 1u);
}

// Two overlapping boxes, the first without its bottom: one hole, and the
// crossings of the two surfaces.
TEST(MeshErrors, HolesComeBeforeIntersections) {
  TriMesh m = plyvex_test::two_boxes();
  m.request_vertex_status(), m.request_edge_status(), m.request_face_status();
  // The first box holds faces 0 to 11. The indices stay put while faces are only marked, so the
  // second box keeps its bottom.
  for (int i = 0; i < 12; i++)
    if (m.normal_of(FH(i)).z < -0.5) m.delete_face(FH(i), false);
  m.garbage_collection();
  TriMesh copy(m);
  const size_t crossings = find_edge_face_intersections(copy, false).size();
  // With no crossings the loop further down would check nothing.
  ASSERT_GT(crossings, 0u);

  const auto errors = find_mesh_errors(m);
  ASSERT_EQ(errors.size(), 1 + crossings);
  const auto* hole = dynamic_cast<const hole_error_t*>(errors[0].get());
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(hole->description(), "a hole");
  ASSERT_EQ(hole->points.size(), 4u);
  for (const Vec3& p : hole->points) EXPECT_EQ(p.z, -1);
  // The edge and face numbers in each report are looked up in m, so they must follow the numbering
  // m had when it was examined.
  for (size_t i = 1; i < errors.size(); i++) {
    SCOPED_TRACE(i);
    const auto* x = dynamic_cast<const intersection_error_t*>(errors[i].get());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->description(), "an intersection");
    // The point lies on its edge and on its face.
    const auto ends = m.vertex_handles(OpenMesh::EdgeHandle(x->edge));
    EXPECT_LT(segment_t<3>(m.point(ends[0]), m.point(ends[1])).distance(x->location), 1e-12);
    const auto c = m.vertex_handles(FH(x->face));
    EXPECT_LT(dist_point_triangle(x->location, triangle_t<3>(m.point(c[0]), m.point(c[1]), m.point(c[2]))), 1e-12);
  }
}

TEST(MeshErrors, AClosedMeshWithoutCrossingsHasNone) {
  TriMesh cube;
  make_cube(cube, Vec3(0, 0, 0), Vec3(1, 1, 1), vorn::OVec<unsigned char, 4>(255, 255, 255, 255));
  EXPECT_TRUE(find_mesh_errors(cube).empty());
  TriMesh one;
  const VH a = one.add_vertex(Vec3(0, 0, 0)), b = one.add_vertex(Vec3(1, 0, 0)), c = one.add_vertex(Vec3(0, 1, 0));
  one.add_face(a, b, c);
  const auto errors = find_mesh_errors(one);
  // The rim of a lone triangle counts as a hole, although no surface surrounds it.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->description(), "a hole");
}

}  // namespace
}  // namespace plyvex
