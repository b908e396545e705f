/*
 * Checks TriMesh, a triangle mesh on top of OpenMesh, through its measures, copies, transforms,
 * element lookups, angles, appending, deletion and file round trip. Small meshes with known
 * results, chiefly the unit cube of 8 vertices, 12 faces and 18 edges, go in, and counts or
 * measures are compared afterwards. Deletion marks elements first and garbage_collection drops
 * them later, so tests that delete depend on the order of these steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "mesh_fixtures.h"
#include "vorn/rotation.h"
#include "vorn/trimesh.h"

using namespace vorn;
using vorn::test::add_box;
using vorn::test::hole_count;
using vorn::test::is_closed_manifold;
using vorn::test::live_faces;
using vorn::test::unit_cube;

namespace {
constexpr double tol = 1e-12;
}

TEST(TriMesh, PointsAreVec3) {
  TriMesh m;
  auto v = m.add_vertex(Vec3(1, 2, 3));
  static_assert(std::is_same_v<TriMesh::Point, Vec3>);
  // point() gives a reference into the mesh, so writing p.z changes the stored vertex without a
  // set call.
  Vec3& p = m.point(v);
  p.z = 5;
  EXPECT_EQ(m.point(v), Vec3(1, 2, 5));
}

TEST(TriMesh, UnitCubeMeasures) {
  TriMesh m = unit_cube();
  EXPECT_NEAR(m.area(), 6, tol);
  EXPECT_NEAR(m.volume(), 1, tol);
  Vec3 c = m.centroid();
  EXPECT_NEAR(c.x, 0.5, tol);
  EXPECT_NEAR(c.y, 0.5, tol);
  EXPECT_NEAR(c.z, 0.5, tol);
  EXPECT_EQ(m.bounding_box(), Box<Vec3>(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  // 12 sides of length 1 and 6 diagonals of length sqrt 2.
  EXPECT_NEAR(m.mean_edge_length(), (12 + 6 * std::sqrt(2.0)) / 18, tol);
  // Two triangles make up each unit square, so 12 faces of 0.5 add up to the area of 6 above.
  for (auto f : m.faces()) EXPECT_NEAR(m.area(f), 0.5, tol);
  EXPECT_FALSE(m.has_boundary());
}

TEST(TriMesh, CopyIsIndependentAndCounted) {
  Ref<TriMesh> a = new_<TriMesh>();
  add_box(*a, Vec3(0, 0, 0), Vec3(1, 1, 1));
  a->request_vertex_colors();
  a->set_color(TriMesh::VertexHandle(0), OVec<unsigned char, 4>(1, 2, 3, 4));
  // The colours were requested on a alone; setting them on b below works because the copy carries
  // the property along. Position, colour and vertex count are then changed in b, and a must keep
  // its own.
  Ref<TriMesh> b = a->copy();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(b.use_count(), 1);
  b->point(TriMesh::VertexHandle(0)) = Vec3(-1, -1, -1);
  b->set_color(TriMesh::VertexHandle(0), OVec<unsigned char, 4>(9, 9, 9, 9));
  b->add_vertex(Vec3(5, 5, 5));
  EXPECT_EQ(a->point(TriMesh::VertexHandle(0)), Vec3(0, 0, 0));
  EXPECT_EQ(a->color(TriMesh::VertexHandle(0)), (OVec<unsigned char, 4>(1, 2, 3, 4)));
  EXPECT_EQ(a->n_vertices(), 8u);
  EXPECT_EQ(b->n_vertices(), 9u);
  EXPECT_NE(b->volume(), a->volume());
}

TEST(TriMesh, TransformedCopiesKeepTheirMeasures) {
  const TriMesh cube = unit_cube();
  const Rotation3 r = Rotation3::from_angle_axis(0.7, Vec3(1, -2, 0.5));
  struct Case {
    const char* name;
    // A plain function pointer takes lambdas without captures, which is why the rotation is passed
    // in as an argument.
    void (*move)(TriMesh&, const Rotation3&);
    double volume_factor;
    Vec3 centroid;
  };
  // Scaling moves the centroid to centre + factor * (centroid - centre): by 3 about (1, 1, 1) this
  // is 1 + 3 * (0.5 - 1) = -0.5 in each coordinate, and the volume grows by 3 cubed = 27.
  const Case cases[] = {
      {"translated", [](TriMesh& m, const Rotation3&) { m.translate(Vec3(10, -20, 30)); }, 1, Vec3(10.5, -19.5, 30.5)},
      {"rotated about its centre", [](TriMesh& m, const Rotation3& q) { m.rotate(q, Vec3(0.5, 0.5, 0.5)); }, 1,
       Vec3(0.5, 0.5, 0.5)},
      {"scaled about the origin", [](TriMesh& m, const Rotation3&) { m.scale(2.0, Vec3()); }, 8, Vec3(1, 1, 1)},
      {"scaled about a corner", [](TriMesh& m, const Rotation3&) { m.scale(3.0, Vec3(1, 1, 1)); }, 27, Vec3(-0.5, -0.5, -0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy, so the moves do not add up.
    Ref<TriMesh> m = cube.copy();
    c.move(*m, r);
    EXPECT_NEAR(m->volume(), c.volume_factor, 1e-9);
    // Area grows with the square of the length and volume with the cube, so the area factor is the
    // cube root of the squared volume factor: for 8 it is cbrt(64) = 4, an area of 24.
    EXPECT_NEAR(m->area(), 6 * std::cbrt(c.volume_factor * c.volume_factor), 1e-9);
    EXPECT_NEAR((m->centroid() - c.centroid).magnitude(), 0, 1e-9);
  }
}

TEST(TriMesh, CentroidFallsBackForOpenAndFlatMeshes) {
  // A flat square encloses nothing: its centroid is the centre of its area.
  TriMesh square;
  auto a = square.add_vertex(Vec3(0, 0, 2)), b = square.add_vertex(Vec3(4, 0, 2)), c = square.add_vertex(Vec3(4, 1, 2)),
       d = square.add_vertex(Vec3(0, 1, 2));
  square.add_face(a, b, c);
  square.add_face(a, c, d);
  EXPECT_NEAR((square.centroid() - Vec3(2, 0.5, 2)).magnitude(), 0, 1e-12);
  // Without faces there is no area to weigh by either, and the centroid is the mean of the
  // vertices. With no vertices at all the results are the zero vector, an empty box and a mean
  // edge length of 0.
  TriMesh points;
  points.add_vertex(Vec3(1, 1, 1));
  points.add_vertex(Vec3(3, 1, 1));
  EXPECT_NEAR((points.centroid() - Vec3(2, 1, 1)).magnitude(), 0, 1e-12);
  EXPECT_EQ(TriMesh().centroid(), Vec3());
  EXPECT_TRUE(TriMesh().bounding_box().empty());
  EXPECT_EQ(TriMesh().mean_edge_length(), 0);
}

TEST(TriMesh, ElementLookupsAgree) {
  // The open box has inner edges with two faces and rim edges with one, so the lookups meet both
  // kinds.
  TriMesh m = unit_cube(true);
  for (auto f : m.faces()) {
    auto vhs = m.vertex_handles(f);
    auto hhs = m.halfedge_handles(f);
    int k = 0;
    for (auto v : m.fv_range(f)) EXPECT_EQ(vhs[k++], v);  // OpenMesh's face-vertex order
    for (int i = 0; i < 3; i++) {
      // Halfedge i of a face points to its vertex i, so the two arrays can be walked with one
      // index.
      EXPECT_EQ(m.to_vertex_handle(hhs[i]), vhs[i]);
      EXPECT_EQ(m.face_handle(hhs[i]), f);
    }
    EXPECT_NEAR(m.triangle(f).area(), m.area(f), 1e-15);
  }
  int boundary_edges = 0;
  for (auto e : m.edges()) {
    auto vhs = m.vertex_handles(e);
    EXPECT_EQ(m.edge_handle(vhs.x, vhs.y), e);
    EXPECT_EQ(m.edge_handle(vhs.y, vhs.x), e);
    // The first halfedge runs from vhs.x to vhs.y and the second runs back, which is why hhs.y
    // yields the vertices swapped.
    auto hhs = m.halfedge_handles(e);
    EXPECT_EQ(m.halfedge_handle(vhs.x, vhs.y), hhs.x);
    EXPECT_EQ(m.vertex_handles(hhs.y), (Vector<TriMesh::VertexHandle, 2>(vhs.y, vhs.x)));
    EXPECT_EQ(m.segment(hhs.x).x1, m.point(vhs.y));
    auto fhs = m.face_handles(e);
    if (!fhs.x.is_valid() || !fhs.y.is_valid()) {
      boundary_edges++;
      // One of the two handles is invalid on a rim edge; common_edge has to accept it and answer
      // with an invalid edge.
      EXPECT_FALSE(m.common_edge(fhs.x, fhs.y).is_valid());
    } else {
      EXPECT_EQ(m.common_edge(fhs.x, fhs.y), e);
      EXPECT_EQ(m.common_edge(fhs.y, fhs.x), e);
    }
  }
  EXPECT_EQ(boundary_edges, 4);
  // Vertices 0 and 7 are opposite corners: never joined; faces far apart share nothing.
  EXPECT_FALSE(m.edge_handle(TriMesh::VertexHandle(0), TriMesh::VertexHandle(7)).is_valid());
  // The mesh has 8 vertices, so 99 names none; the lookup answers with an invalid handle. On the
  // next line a face paired with itself counts as sharing no edge.
  EXPECT_FALSE(m.halfedge_handle(TriMesh::VertexHandle(0), TriMesh::VertexHandle(99)).is_valid());
  EXPECT_FALSE(m.common_edge(TriMesh::FaceHandle(0), TriMesh::FaceHandle(0)).is_valid());
  // The one-ring of corner 0 holds its three side neighbours, never the far corner.
  std::set<int> ring;
  // Sets are compared because the order of the ring is not part of the check.
  for (auto v : m.vertex_one_ring(TriMesh::VertexHandle(0))) ring.insert(v.idx());
  std::set<int> expected;
  for (auto v : m.vv_range(TriMesh::VertexHandle(0))) expected.insert(v.idx());
  EXPECT_EQ(ring, expected);
  EXPECT_TRUE(ring.count(1) && ring.count(2) && ring.count(4));
  EXPECT_FALSE(ring.count(7));
}

TEST(TriMesh, AnglesOfConvexAndConcaveEdges) {
  TriMesh cube = unit_cube();
  const double quarter = std::acos(0.0);
  int sides = 0, flats = 0;
  for (auto e : cube.edges()) {
    double a = cube.dihedral_angle(e);
    // The cosine is the same for a convex and a concave edge; the sign of dihedral_angle is what
    // tells them apart. The angle is the one between the face normals: 0 where the faces are
    // coplanar, pi/2 at the cube's sides.
    double c = cube.cos_dihedral_angle(cube.halfedge_handle(e, 0));
    EXPECT_NEAR(std::cos(a), c, 1e-12);
    if (std::abs(a) < 1e-12) {
      flats++;  // side diagonals
    } else {
      EXPECT_NEAR(a, quarter, 1e-12);
      sides++;
    }
  }
  EXPECT_EQ(sides, 12);
  EXPECT_EQ(flats, 6);
  // The same cube turned inside out: every side edge is concave.
  TriMesh inside_out;
  // Vertices are added in the cube's order, so its handles are valid here too. Reversing the
  // corners of each face then turns the normals inward and makes the signed volume -1.
  for (auto v : cube.vertices()) inside_out.add_vertex(cube.point(v));
  for (auto f : cube.faces()) {
    auto c = cube.vertex_handles(f);
    inside_out.add_face(c.z, c.y, c.x);
  }
  EXPECT_NEAR(inside_out.volume(), -1, 1e-12);
  for (auto e : inside_out.edges()) {
    double a = inside_out.dihedral_angle(e);
    EXPECT_TRUE(std::abs(a) < 1e-12 || std::abs(a + quarter) < 1e-12) << a;
  }
  // On the open box's rim there is one face only.
  TriMesh open = unit_cube(true);
  for (auto e : open.edges())
    if (open.is_boundary(e)) {
      // With one face there is no second normal, and the edge is reported as flat: angle 0 and, to
      // match, cosine 1.
      EXPECT_EQ(open.dihedral_angle(e), 0);
      EXPECT_EQ(open.cos_dihedral_angle(open.halfedge_handle(e, 0)), 1);
    }
}

TEST(TriMesh, SectorAnglesOfEachFaceSumToPi) {
  TriMesh m = vorn::test::tetrahedron();
  // Moving a vertex changes the shape but not the connections; the angle sum must hold for the
  // uneven faces too.
  m.point(TriMesh::VertexHandle(3)) = Vec3(0.2, 0.3, 1.7);
  for (auto f : m.faces()) {
    double sum = 0;
    for (auto h : m.halfedge_handles(f)) sum += std::acos(m.cos_sector_angle(h));
    EXPECT_NEAR(sum, M_PI, 1e-12);
  }
  // The corner at the origin of face (a, c, b) is a right angle.
  auto h = m.halfedge_handle(TriMesh::VertexHandle(1), TriMesh::VertexHandle(0));
  ASSERT_TRUE(h.is_valid());
  EXPECT_NEAR(m.cos_sector_angle(h), 0, 1e-15);
}

TEST(TriMesh, AddMeshAppendsWithoutWelding) {
  TriMesh a = unit_cube();
  TriMesh b;
  add_box(b, Vec3(1, 0, 0), Vec3(3, 1, 1));  // touches a along x = 1
  a.add_mesh(b);
  EXPECT_EQ(a.n_vertices(), 16u);
  EXPECT_EQ(a.n_faces(), 24u);
  EXPECT_NEAR(a.volume(), 3, 1e-12);
  for (size_t i = 0; i < b.n_faces(); i++) {
    auto src = b.vertex_handles(TriMesh::FaceHandle(int(i)));
    auto dst = a.vertex_handles(TriMesh::FaceHandle(int(i + 12)));
    // Appended elements keep their order behind the existing ones: vertices shift by 8 and faces
    // by 12, so vertex 3 of b becomes vertex 11 of a.
    for (int k = 0; k < 3; k++) EXPECT_EQ(dst[k].idx(), src[k].idx() + 8);
  }
  EXPECT_TRUE(is_closed_manifold(a));  // two separate closed boxes
  // Source and target are the same mesh here, so the number of elements to copy must be settled
  // before the first is added: 24 faces become 48 and the volume goes from 3 to 6.
  a.add_mesh(a);                       // appending itself doubles it
  EXPECT_EQ(a.n_faces(), 48u);
  EXPECT_NEAR(a.volume(), 6, 1e-12);
}

TEST(TriMesh, AssignFromKernelReplacesContent) {
  TriMesh a = unit_cube();
  TriMesh b = vorn::test::tetrahedron();
  // Through the base reference the assignment takes a plain kernel rather than another TriMesh.
  // The cube's 8 vertices must be gone afterwards.
  const TriMesh::Base& kernel = b;
  a = kernel;
  EXPECT_EQ(a.n_vertices(), 4u);
  EXPECT_NEAR(a.volume(), b.volume(), 1e-15);
}

TEST(TriMesh, SkippingAndPlainIteration) {
  TriMesh m = unit_cube();
  // OpenMesh keeps the deleted and hidden flags in status properties, which have to be requested
  // before delete_face and status are used.
  m.request_face_status();
  m.request_edge_status();
  m.request_vertex_status();
  m.delete_face(TriMesh::FaceHandle(0), false);
  m.status(TriMesh::FaceHandle(1)).set_hidden(true);
  int skipping = 0, plain = 0;
  // faces() passes over deleted face 0 and hidden face 1, which leaves 10. all_faces() still finds
  // 12, because without garbage_collection the deleted face keeps its slot.
  for (auto f : m.faces()) (void)f, skipping++;
  for (auto f : m.all_faces()) (void)f, plain++;
  EXPECT_EQ(skipping, 10);
  EXPECT_EQ(plain, 12);
  // Measures leave deleted faces out but count hidden ones.
  EXPECT_NEAR(m.area(), 5.5, 1e-12);
}

TEST(TriMesh, RemoveInfiniteVertices) {
  TriMesh m = unit_cube();
  // One coordinate that is infinite or not a number is enough for a vertex to be removed.
  auto bad = m.add_vertex(Vec3(0.5, std::numeric_limits<double>::infinity(), 0.5));
  auto nan = m.add_vertex(Vec3(std::nan(""), 0, 0));
  m.add_face(TriMesh::VertexHandle(0), TriMesh::VertexHandle(1), bad);
  m.add_face(bad, TriMesh::VertexHandle(1), nan);
  EXPECT_EQ(m.remove_infinite_vertices(), 2);
  // This has to come before garbage_collection, which renumbers the elements and leaves old
  // handles without meaning. The flag can be read although the test requests no status itself, so
  // remove_infinite_vertices must see to that.
  EXPECT_TRUE(m.status(bad).deleted());
  m.garbage_collection();
  EXPECT_EQ(m.n_vertices(), 8u);
  EXPECT_EQ(m.n_faces(), 12u);
  EXPECT_NEAR(m.volume(), 1, 1e-12);
  EXPECT_EQ(m.remove_infinite_vertices(), 0);
}

TEST(TriMesh, ReadsAndWritesThroughOpenMesh) {
  TriMesh m = unit_cube();
  m.request_vertex_colors();
  for (auto v : m.vertices()) m.set_color(v, OVec<unsigned char, 4>(10, 20, 30, 255));
  const std::string path = ::testing::TempDir() + "vorn_cube.off";
  OpenMesh::IO::Options opt = OpenMesh::IO::Options::VertexColor;
  ASSERT_TRUE(OpenMesh::IO::write_mesh(m, path, opt));
  TriMesh back;
  // The reader stores colours only in a mesh that has the property, so it is requested before
  // reading, just as it was before set_color above.
  back.request_vertex_colors();
  ASSERT_TRUE(OpenMesh::IO::read_mesh(back, path, opt));
  EXPECT_EQ(back.n_faces(), 12u);
  // Coordinates of 0 and 1 come through the text format unchanged, so the tight tolerance still
  // holds.
  EXPECT_NEAR(back.volume(), 1, 1e-12);
  EXPECT_EQ(back.color(TriMesh::VertexHandle(3)).y, 20);
  std::remove(path.c_str());
}
