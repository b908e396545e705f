/*
 * Checks the mesh helpers on small shapes whose volume, area, box, normals and angles can be
 * worked out by hand, mostly cubes built by make_cube. A typical test builds a mesh, applies one
 * operation, walks the half-edge links with expect_consistent and then compares measure_volume,
 * whose sign also shows which way the faces are wound. Several tests rely on make_cube appending
 * 12 faces per call, so that face numbers tell which cube a face belongs to. Tests share no
 * mutable state; each builds its own mesh and generators.
 */
#include "fab/geom/mesh-utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace plyvex {
namespace {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::TriMesh;
using vorn::Vec3;

const vorn::OVec<unsigned char, 4> grey(128, 128, 128, 255);

// Every link of the half-edge structure agrees with the others; with
// `closed`, every edge also has a face on both sides.
void expect_consistent(const TriMesh& m, bool closed) {
  // A failed ASSERT returns from this helper only, so the calling test goes on with its later
  // checks even when the links are broken.
  for (HalfedgeHandle h : m.halfedges()) {
    ASSERT_EQ(m.prev_halfedge_handle(m.next_halfedge_handle(h)), h);
    ASSERT_EQ(m.to_vertex_handle(h), m.from_vertex_handle(m.next_halfedge_handle(h)));
    // Boundary halfedges carry the invalid face handle, and two invalid handles compare equal, so
    // this also checks that a boundary loop never runs into a face.
    ASSERT_EQ(m.face_handle(h), m.face_handle(m.next_halfedge_handle(h)));
    if (closed) {
      ASSERT_TRUE(m.face_handle(h).is_valid()) << "halfedge " << h.idx() << " has no face";
    }
  }
  for (VertexHandle v : m.vertices()) {
    const HalfedgeHandle h = m.halfedge_handle(v);
    // An isolated vertex has no outgoing halfedge, so there is nothing to check for it.
    if (!h.is_valid()) continue;
    ASSERT_EQ(m.from_vertex_handle(h), v);
    // A boundary vertex keeps a boundary halfedge, as the mesh expects.
    bool on_boundary = false;
    // Looks at every outgoing halfedge, because the next check must hold both ways: the stored
    // halfedge is a boundary one exactly when some outgoing halfedge is.
    for (HalfedgeHandle g : m.voh_range(v)) on_boundary |= m.is_boundary(g);
    ASSERT_EQ(m.is_boundary(h), on_boundary) << "vertex " << v.idx();
  }
  for (FaceHandle f : m.faces()) ASSERT_EQ(m.face_handle(m.halfedge_handle(f)), f);
}

TEST(MeshUtilities, CubeMeasuresUnderMovesAndSizes) {
  struct Case {
    const char* name;
    Vec3 centre, size;
  };
  const Case cases[] = {
      {"unit-ish cube at origin", Vec3(0, 0, 0), Vec3(2, 2, 2)},
      {"moved far", Vec3(100, -50, 7), Vec3(2, 2, 2)},
      {"box of unequal sides", Vec3(1, 2, 3), Vec3(0.5, 3, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m;
    make_cube(m, c.centre, c.size, grey);
    ASSERT_EQ(m.n_faces(), 12u);
    expect_consistent(m, true);
    double area = 0;
    const Vec3 s = c.size;
    // For the unequal box of 0.5 x 3 x 7 the volume is 10.5 and the area is 2 * (1.5 + 21 + 3.5) =
    // 52. A positive volume also means that the faces wind outward.
    EXPECT_NEAR(measure_volume(m, &area), s.x * s.y * s.z, 1e-9);
    EXPECT_NEAR(area, 2 * (s.x * s.y + s.y * s.z + s.z * s.x), 1e-9);
    const auto box = bounding_box(m);
    // Exact equality works because the centres and half sizes used here, such as 1 - 0.25 = 0.75,
    // have no rounding in binary.
    EXPECT_EQ(box.min, c.centre - s / 2.0);
    EXPECT_EQ(box.max, c.centre + s / 2.0);
  }
}

TEST(MeshUtilities, EmptyMeshMeasures) {
  TriMesh m;
  EXPECT_TRUE(bounding_box(m).empty());
  // Starts away from zero so that the check below shows the area is overwritten even for an empty
  // mesh, neither left alone nor added to.
  double area = 5;
  EXPECT_EQ(measure_volume(m, &area), 0.0);
  EXPECT_EQ(area, 0.0);
  EXPECT_TRUE(get_connected_components(m).empty());
  EXPECT_TRUE(triangles(m).empty());
}

TEST(MeshUtilities, CubeTakesTheColourWhenTheMeshHasVertexColours) {
  TriMesh m;
  // The colour property has to exist before make_cube runs, as the cube's vertices get their
  // colour while they are being added.
  m.request_vertex_colors();
  make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), grey);
  for (VertexHandle v : m.vertices()) EXPECT_EQ(m.color(v), grey);
}

TEST(MeshUtilities, TwoCubesAreTwoComponentsInFaceOrder) {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
  make_cube(m, Vec3(10, 0, 0), Vec3(1, 1, 1), grey);
  EXPECT_NEAR(measure_volume(m), 9.0, 1e-9);
  const auto comps = get_connected_components(m);
  ASSERT_EQ(comps.size(), 2u);
  for (int k = 0; k < 2; k++) {
    ASSERT_EQ(comps[k].size(), 12u);
    // The second cube's faces come after the first's, so component 1 must hold faces 12 to 23 in
    // rising order. The test fixes both the order of components and the order within each.
    for (int i = 0; i < 12; i++) EXPECT_EQ(comps[k][i].idx(), 12 * k + i);
  }
  EXPECT_NEAR(measure_volume(m, comps[0]), 8.0, 1e-9);
  EXPECT_NEAR(measure_volume(m, comps[1]), 1.0, 1e-9);

  // Maps each vertex of the source mesh to its copy in the extracted mesh. Eight entries mean that
  // corners shared by several faces were copied once each.
  std::map<VertexHandle, VertexHandle> vmap;
  auto copy = extract_faces(m, comps[1], vmap);
  EXPECT_EQ(copy->n_vertices(), 8u);
  EXPECT_EQ(copy->n_faces(), 12u);
  EXPECT_EQ(vmap.size(), 8u);
  for (const auto& [from, to] : vmap) EXPECT_EQ(copy->point(to), m.point(from));
  EXPECT_NEAR(measure_volume(*copy), 1.0, 1e-9);
  expect_consistent(*copy, true);
}

// Faces deleted but not yet collected are gone from the shape: they must not
// add volume, triangles, components or box extent.
TEST(MeshUtilities, DeletedUncollectedFacesDoNotCount) {
  TriMesh m;
  // OpenMesh marks deletions in these status properties, so they must be requested before
  // delete_face is called.
  m.request_face_status();
  m.request_edge_status();
  m.request_vertex_status();
  make_cube(m, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
  make_cube(m, Vec3(10, 0, 0), Vec3(1, 1, 1), grey);
  // Faces 12 to 23 are the second cube. Passing true also marks vertices left without a face as
  // deleted; otherwise its corners would stay as live isolated vertices reaching to x = 10.5.
  for (int i = 12; i < 24; i++) m.delete_face(FaceHandle(i), true);
  ASSERT_EQ(m.n_faces(), 24u);  // still there until collected

  double area = 0;
  EXPECT_NEAR(measure_volume(m, &area), 8.0, 1e-9);
  EXPECT_NEAR(area, 24.0, 1e-9);
  face_list_t faces;
  const auto tris = triangles(m, &faces);
  ASSERT_EQ(tris.size(), 12u);
  // The optional list runs parallel to the triangles: entry i names the face that triangle i came
  // from, which matters once deleted faces are skipped and the two numberings can differ.
  for (int i = 0; i < 12; i++) EXPECT_EQ(faces[i].idx(), i);
  EXPECT_EQ(get_connected_components(m).size(), 1u);
  EXPECT_EQ(bounding_box(m).max, Vec3(1, 1, 1));

  // The same numbers after collecting.
  m.garbage_collection();
  EXPECT_NEAR(measure_volume(m), 8.0, 1e-9);
  EXPECT_EQ(triangles(m).size(), 12u);
}

TEST(MeshUtilities, TrianglesFollowTheFaceVertexOrder) {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), grey);
  const auto tris = triangles(m);
  ASSERT_EQ(tris.size(), 12u);
  double volume = 0;
  for (size_t i = 0; i < tris.size(); i++) {
    // Triangle i may be taken as face i here because nothing in this mesh is deleted.
    const auto v = m.vertex_handles(FaceHandle(int(i)));
    EXPECT_EQ(tris[i].p0, m.point(v[0]));
    EXPECT_EQ(tris[i].p2, m.point(v[2]));
    // Adds the signed volumes of the tetrahedra between the origin and each triangle. This brings
    // in p1, which is not compared directly above: swapping two corners of a triangle would change
    // the sign of its term.
    volume += vorn::dot(tris[i].p0, vorn::cross(tris[i].p1, tris[i].p2)) / 6;
  }
  EXPECT_NEAR(volume, 1.0, 1e-12);
}

TEST(MeshUtilities, FlipReversesAndKeepsTheMeshClosed) {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
  make_cube(m, Vec3(5, 1, 0), Vec3(1, 1, 1), grey);
  flip_mesh(m);
  expect_consistent(m, true);
  EXPECT_NEAR(measure_volume(m), -9.0, 1e-9);
  flip_mesh(m);
  expect_consistent(m, true);
  EXPECT_NEAR(measure_volume(m), 9.0, 1e-9);

  // Only the second cube.
  const auto comps = get_connected_components(m);
  // The component lists are gathered before this flip and used again after it, so flipping has to
  // keep the face numbers. The first cube must stay at +8 while the second turns to -1.
  flip_mesh(m, comps[1]);
  expect_consistent(m, true);
  EXPECT_NEAR(measure_volume(m, comps[0]), 8.0, 1e-9);
  EXPECT_NEAR(measure_volume(m, comps[1]), -1.0, 1e-9);
}

TEST(MeshUtilities, FlipOfAnOpenMeshReversesItsBoundaryToo) {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
  m.request_face_status();
  m.request_edge_status();
  m.request_vertex_status();
  // Passing false keeps vertices that lose their last face. Garbage collection then renumbers the
  // faces, so handles taken before it must not be used afterwards.
  m.delete_face(FaceHandle(10), false);  // z = 0 side, one triangle
  m.delete_face(FaceHandle(11), false);
  m.garbage_collection();
  // With a hole the measure is no enclosed volume, so no fixed number is expected, only that a
  // flip changes its sign and a second flip brings it back.
  const double before = measure_volume(m);
  flip_mesh(m);
  expect_consistent(m, false);
  EXPECT_NEAR(measure_volume(m), -before, 1e-12);

  // The list form accepts a whole open component as well.
  flip_mesh(m, get_connected_components(m)[0]);
  expect_consistent(m, false);
  EXPECT_NEAR(measure_volume(m), before, 1e-12);
}

TEST(MeshUtilities, FlipOfPartOfAComponentIsRefusedAndChangesNothing) {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
  const TriMesh before = m;
  // Faces 0 and 1 share edges with the rest of the cube. Turning just these two would leave
  // neighbours running along a shared edge in the same direction, which half-edges cannot
  // represent, so the call must throw before it alters any link.
  EXPECT_THROW(flip_mesh(m, {FaceHandle(0), FaceHandle(1)}), std::invalid_argument);
  for (HalfedgeHandle h : m.halfedges()) {
    EXPECT_EQ(m.next_halfedge_handle(h), before.next_halfedge_handle(h));
    EXPECT_EQ(m.to_vertex_handle(h), before.to_vertex_handle(h));
  }
  EXPECT_NEAR(measure_volume(m), 8.0, 1e-9);
}

TEST(MeshUtilities, MirrorReflectsAndKeepsTheVolumePositive) {
  struct Case {
    const char* name;
    plane_t plane;
    Vec3 expect_min, expect_max;
  };
  // The box [2, 3] x [0, 1] x [0, 1].
  const Case cases[] = {
      {"plane x = 0", plane_t(Vec3(0, 0, 0), Vec3(1, 0, 0)), Vec3(-3, 0, 0), Vec3(-2, 1, 1)},
      {"normal not of unit length", plane_t(Vec3(0, 0, 0), Vec3(-5, 0, 0)), Vec3(-3, 0, 0), Vec3(-2, 1, 1)},
      {"plane y = 2", plane_t(Vec3(7, 2, 1), Vec3(0, 1, 0)), Vec3(2, 3, 0), Vec3(3, 4, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m;
    make_cube(m, Vec3(2.5, 0.5, 0.5), Vec3(1, 1, 1), grey);
    mirror(m, c.plane);
    expect_consistent(m, true);
    // A reflection by itself would turn the volume to -1, so the positive value shows that mirror
    // also reverses the winding.
    EXPECT_NEAR(measure_volume(m), 1.0, 1e-12);
    const auto box = bounding_box(m);
    // Reflection swaps the two ends of an interval: across y = 2 the range [0, 1] becomes [4 - 1,
    // 4 - 0] = [3, 4]. The tolerance allows for rounding when the normal is scaled.
    EXPECT_NEAR(vorn::distance(box.min, c.expect_min), 0.0, 1e-12);
    EXPECT_NEAR(vorn::distance(box.max, c.expect_max), 0.0, 1e-12);
  }
}

TEST(MeshUtilities, WarpScalesTheVolumeByTheDeterminantAndUpdatesNormals) {
  TriMesh m;
  m.request_face_normals();
  m.request_vertex_normals();
  make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), grey);
  m.update_normals();
  // A shear with a scale: determinant 2 * 3 * 4.
  const mat_t<3, 3> w{{2, 1, 0}, {0, 3, 0}, {0, 0, 4}};
  warp(m, w);
  expect_consistent(m, true);
  EXPECT_NEAR(measure_volume(m), 24.0, 1e-9);
  for (FaceHandle f : m.faces()) {
    // Computed afresh from the warped points, so a stored normal left over from before the shear
    // would show up as a difference.
    const Vec3 n = m.calc_face_normal(f);
    EXPECT_NEAR(vorn::distance(m.normal(f), n), 0.0, 1e-12);
  }
  // A negative determinant turns the mesh inside out; nothing reorients it.
  warp(m, mat_t<3, 3>{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  EXPECT_NEAR(measure_volume(m), -24.0, 1e-9);
}

TEST(MeshUtilities, WarpWithVertexNormalsOnly) {
  TriMesh m;
  m.request_vertex_normals();
  make_cube(m, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
  // The identity keeps the points where they are. The test never calls update_normals itself and
  // requests no face normals, so warp has to cope without them and still leave valid vertex
  // normals.
  warp(m, mat_t<3, 3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // A corner's normal points away from the centre along a diagonal-ish line.
  for (VertexHandle v : m.vertices()) {
    EXPECT_NEAR(m.normal(v).magnitude(), 1.0, 1e-12);
    EXPECT_GT(vorn::dot(m.normal(v), m.point(v)), 0.0);
  }
}

TEST(MeshUtilities, TriangleFans) {
  TriMesh m;
  std::vector<VertexHandle> ring;
  for (int i = 0; i < 5; i++)
    ring.push_back(m.add_vertex(Vec3(std::cos(i * 2 * M_PI / 5), std::sin(i * 2 * M_PI / 5), 0)));
  const VertexHandle apex = m.add_vertex(Vec3(0, 0, 1));

  // Each fan is built in its own copy, so none meets halfedges used by another. Handles are plain
  // indices and stay valid in the copies.
  TriMesh open = m;
  // Four ring vertices give three triangles in an open fan, one per neighbouring pair; closing it
  // adds the triangle from the last vertex back to the first.
  EXPECT_EQ(make_triangle_fan(open, {ring.begin(), ring.begin() + 4}, apex, false), 3);
  TriMesh closed = m;
  EXPECT_EQ(make_triangle_fan(closed, {ring.begin(), ring.begin() + 4}, apex, true), 4);
  EXPECT_FALSE(closed.is_boundary(apex));  // the closed fan surrounds its apex
  TriMesh inner = m;
  // This form takes its apex from the ring by index. A pentagon fanned from one of its own corners
  // needs 5 - 2 = 3 triangles, and index 5 is one past the end.
  EXPECT_EQ(make_triangle_fan(inner, ring, 2), 3);
  // The ring fan covers the pentagon: area of the regular pentagon.
  double area = 0;
  measure_volume(inner, &area);
  EXPECT_NEAR(area, 2.5 * std::sin(2 * M_PI / 5), 1e-12);
  expect_consistent(inner, false);
  EXPECT_THROW(make_triangle_fan(inner, ring, 5), std::invalid_argument);
}

TEST(MeshUtilities, FanReportsARefusedFaceAndKeepsTheFacesBefore) {
  TriMesh m;
  std::vector<VertexHandle> ring;
  // Points on a parabola, so no three of the ring are in line.
  for (int i = 0; i < 4; i++) ring.push_back(m.add_vertex(Vec3(i, i * i, 0)));
  const VertexHandle apex = m.add_vertex(Vec3(0, 0, 1));
  ASSERT_EQ(make_triangle_fan(m, ring, apex, false), 3);
  // The same fan again repeats every halfedge: the first face is refused.
  std::vector<VertexHandle> again = {ring[2], ring[3]};
  testing::internal::CaptureStderr();
  EXPECT_EQ(make_triangle_fan(m, again, apex, false), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string expected = "WARNING: tried inserting a non-manifold face: " + std::to_string(apex.idx()) + ", " +
                               std::to_string(ring[2].idx()) + ", " + std::to_string(ring[3].idx()) + "\n";
  EXPECT_NE(err.find(expected), std::string::npos) << err;
  EXPECT_EQ(m.n_faces(), 3u);
  // A ring that repeats the apex is refused, not inserted as a broken face.
  testing::internal::CaptureStderr();
  EXPECT_EQ(make_triangle_fan(m, {ring[0], apex}, apex, false), -1);
  // The text is not checked, but this call is what ends the capture started above.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.n_faces(), 3u);
}

TEST(MeshUtilities, SurfaceComponentsAboutAVertex) {
  // Two fans that meet only at the vertex c: {f0, f1} and {f2}.
  TriMesh m;
  const VertexHandle c = m.add_vertex(Vec3(0, 0, 0));
  const VertexHandle a0 = m.add_vertex(Vec3(1, 0, 0)), a1 = m.add_vertex(Vec3(1, 1, 0)),
                     a2 = m.add_vertex(Vec3(0, 1, 0));
  const VertexHandle b0 = m.add_vertex(Vec3(-1, 0, 0)), b1 = m.add_vertex(Vec3(-1, -1, 0));
  const FaceHandle f0 = m.add_face(c, a0, a1), f1 = m.add_face(c, a1, a2), f2 = m.add_face(c, b0, b1);
  ASSERT_TRUE(f0.is_valid() && f1.is_valid() && f2.is_valid());
  ASSERT_TRUE(m.is_boundary(m.halfedge_handle(c)));
  auto groups = get_surface_components(m, c);
  ASSERT_EQ(groups.size(), 2u);
  // Sets of sets make the comparison independent of the order of the groups and of the faces
  // inside them.
  std::set<std::set<int>> got;
  for (const auto& g : groups) {
    std::set<int> s;
    for (FaceHandle f : g) s.insert(f.idx());
    got.insert(s);
  }
  EXPECT_EQ(got, (std::set<std::set<int>>{{f0.idx(), f1.idx()}, {f2.idx()}}));
  // Splitting at the interior edge c-a1 separates f0 from f1.
  groups = get_surface_components(m, c, {m.edge_handle(c, a1)});
  EXPECT_EQ(groups.size(), 3u);
  // An isolated vertex has no fans.
  EXPECT_TRUE(get_surface_components(m, m.add_vertex(Vec3(9, 9, 9))).empty());
}

TEST(MeshUtilities, SurfaceComponentsOfAClosedFanSplitAtListedEdges) {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), grey);
  const VertexHandle v(0);
  // Around an interior vertex there are as many faces as edges, so the valence is also the number
  // of faces the groups must add up to.
  const size_t valence = m.valence(v);
  std::vector<EdgeHandle> edges;
  for (HalfedgeHandle h : m.voh_range(v)) edges.push_back(m.edge_handle(h));
  // A closed fan has no boundary to start from, so without listed edges the result is empty, just
  // as for an isolated vertex. Callers cannot tell the two apart by the result alone.
  EXPECT_TRUE(get_surface_components(m, v).empty());
  EXPECT_TRUE(get_surface_components(m, v, {}).empty());
  // One listed edge cuts the ring open but leaves it in one piece; it takes two cuts to make two
  // groups.
  auto one = get_surface_components(m, v, {edges[0]});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), valence);
  auto two = get_surface_components(m, v, {edges[0], edges[2]});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].size() + two[1].size(), valence);
}

TEST(MeshUtilities, EdgeNormalOfACubeEdgeBisectsItsFaces) {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
  int checked = 0;
  for (EdgeHandle e : m.edges()) {
    const Vec3 n0 = m.calc_face_normal(m.face_handle(m.halfedge_handle(e, 0)));
    const Vec3 n1 = m.calc_face_normal(m.face_handle(m.halfedge_handle(e, 1)));
    const Vec3 n = slow_edge_normal(m, e);
    EXPECT_NEAR(n.magnitude(), 1.0, 1e-12);
    EXPECT_NEAR(vorn::distance(n, (n0 + n1).normalized()), 0.0, 1e-12);
    checked++;
  }
  // The 18 edges are 12 cube sides and 6 face diagonals. Across a diagonal both normals are equal,
  // so the bisector is that same normal.
  EXPECT_EQ(checked, 18);
}

TEST(MeshUtilities, EdgeNormalOfAFoldedFlatEdgeIsPerpendicular) {
  TriMesh m;
  const VertexHandle a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(1, 0, 0));
  const VertexHandle c = m.add_vertex(Vec3(0.5, 1, 0)), d = m.add_vertex(Vec3(0.5, 1, 0));
  m.add_face(a, b, c);
  m.add_face(b, a, d);  // the same triangle folded back onto the first
  // The two face normals are +z and -z and cancel, leaving no sum to normalise. The result must
  // still have unit length and lie along y, square to the edge; its sign is left open.
  const Vec3 n = slow_edge_normal(m, m.edge_handle(a, b));
  EXPECT_NEAR(n.magnitude(), 1.0, 1e-12);
  EXPECT_NEAR(n.x, 0.0, 1e-12);
  EXPECT_NEAR(n.z, 0.0, 1e-12);
}

TEST(MeshUtilities, RadiusOfCurvature) {
  double angle = 0;
  EXPECT_NEAR(radius_of_curvature(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), angle), 1.0, 1e-12);
  EXPECT_NEAR(std::abs(angle), M_PI / 2, 1e-12);
  double flipped = 0;
  radius_of_curvature(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, -1), flipped);
  EXPECT_NEAR(flipped, -angle, 1e-12);
  // Points in line have no finite circle, so fixed values come back: 1e10 as the radius and a
  // straight angle. They are assigned rather than computed, hence the exact comparison.
  EXPECT_EQ(radius_of_curvature(Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2), Vec3(0, 0, 1), angle), 1e10);
  EXPECT_EQ(angle, M_PI);
  // Three points of a circle of radius 5 about an arbitrary centre.
  const Vec3 o(3, -2, 7);
  auto on = [&](double t) { return o + 5.0 * Vec3(std::cos(t), 0.0, std::sin(t)); };
  EXPECT_NEAR(radius_of_curvature(on(0.1), on(1.3), on(2.0), Vec3(0, 1, 0), angle), 5.0, 1e-9);
}

TEST(MeshUtilities, AngleAtAnEdge) {
  // A flat pair of triangles (no corner on the bisecting plane of the edge).
  TriMesh flat;
  const VertexHandle a = flat.add_vertex(Vec3(0, 0, 0)), b = flat.add_vertex(Vec3(2, 0, 0)),
                     c = flat.add_vertex(Vec3(1, 1, 0)), d = flat.add_vertex(Vec3(-0.5, 1, 0));
  flat.add_face(a, b, c);
  flat.add_face(a, c, d);
  EXPECT_EQ(angle_at(flat, flat.halfedge_handle(a, c)), M_PI);
  EXPECT_EQ(angle_at(flat, flat.halfedge_handle(c, a)), M_PI);
  // Every side edge of a cube is a right angle, folded the same way.
  TriMesh cube;
  make_cube(cube, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
  int right = 0;
  double first = 0;
  for (EdgeHandle e : cube.edges()) {
    const HalfedgeHandle h = cube.halfedge_handle(e, 0);
    const Vec3 along = cube.point(cube.to_vertex_handle(h)) - cube.point(cube.from_vertex_handle(h));
    // Sides have length 2 and diagonals about 2.83, so this keeps the 12 sides.
    if (std::abs(along.magnitude() - 2) > 1e-12) continue;  // the bisector of a diagonal meets corners
    const double angle = angle_at(cube, h);
    EXPECT_NEAR(std::abs(angle), M_PI / 2, 1e-12);
    if (right++ == 0) first = angle;
    // Compares the signed value, so a fold reported with the opposite sign on some side would fail
    // although its size is right.
    EXPECT_EQ(angle, first);
    EXPECT_NEAR(angle_at(cube, cube.opposite_halfedge_handle(h)), angle, 1e-12);
  }
  EXPECT_EQ(right, 12);
  // An edge with one face.
  EXPECT_THROW(angle_at(flat, flat.halfedge_handle(a, b)), std::invalid_argument);
}

TEST(MeshUtilities, JitterStaysInTheBallAndRepeatsWithTheSeed) {
  // Both generators start in the same default state, and the calls stay in step only if each
  // jitter draws equally many numbers from its generator.
  rng_t g1, g2;
  const Vec3 p(1, 2, 3);
  double furthest = 0;
  for (int i = 0; i < 2000; i++) {
    const Vec3 q = jitter_position(p, 0.5, g1);
    EXPECT_EQ(q, jitter_position(p, 0.5, g2));
    furthest = std::max(furthest, vorn::distance(p, q));
  }
  EXPECT_LE(furthest, 0.5);
  EXPECT_GT(furthest, 0.45);  // the draws do reach out to the rim
  // One raw output per component: (k / 2^32) * 2r - r.
  rng_t g3, g4;
  const vorn::Vec2 q = jitter_position(vorn::Vec2(0, 0), 1.0, g3);
  // The declarators are evaluated left to right, so x takes the first output and y the second. An
  // output of 2^31 gives 0.5 * 2 - 1 = 0, the middle of the range.
  const double x = double(g4()) / 4294967296.0 * 2 - 1, y = double(g4()) / 4294967296.0 * 2 - 1;
  ASSERT_LE(x * x + y * y, 1.0);  // the first pair of this seed lies in the disc
  EXPECT_EQ(q, vorn::Vec2(x, y));
  EXPECT_EQ(jitter_position(p, 0.0, g1), p);
  EXPECT_THROW(jitter_position(p, -1.0, g1), std::invalid_argument);
  // NaN needs its own case because a plain test for radius < 0 is false for it.
  EXPECT_THROW(jitter_position(p, NAN, g1), std::invalid_argument);
}

}  // namespace
}  // namespace plyvex
