/*
 * Checks the mesh clean-up operations in two ways. Small hand-made meshes come first, where the
 * number of removed, flipped or merged elements is known in advance. After that, awkward_sphere
 * builds seeded meshes full of bad triangles, and each one is copied into a quick and a plain
 * mesh. The library works on the first and the loops in namespace reference on the second; the
 * return values and the resulting meshes must agree. Since elements are compared after
 * renumbering, both sides have to apply their operations in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "kernel_compare.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using FH = OpenMesh::FaceHandle;

const vorn::OVec<unsigned char, 4> white(255, 255, 255, 255);

TriMesh unit_cube() {
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), white);
  return m;
}

// Closed: every halfedge has a face; manifold: every vertex has one fan.
void expect_closed_manifold(const TriMesh& m) {
  for (HH h : m.halfedges()) EXPECT_TRUE(m.face_handle(h).is_valid()) << "boundary halfedge " << h.idx();
  for (VH v : m.vertices()) EXPECT_TRUE(m.is_manifold(v)) << "pinched vertex " << v.idx();
}

// Four-sided pyramid over a kite-shaped base split by its long diagonal
// P0-P2, so that the base triangle P0 P2 P1 has a corner of about 178.85
// degrees at P1. Faces face outward.
TriMesh kite_pyramid() {
  // P1 is only 0.01 off the line P0-P2, so its corner is 180 - 2 * atan(0.01) degrees, about
  // 178.85. The base is flat and convex, so flipping P0-P2 to P1-P3 removes that corner without
  // changing the solid.
  TriMesh m;
  const VH p0 = m.add_vertex(Vec3(-1, 0, 0)), p1 = m.add_vertex(Vec3(0, -0.01, 0)), p2 = m.add_vertex(Vec3(1, 0, 0)),
           p3 = m.add_vertex(Vec3(0, 1, 0)), apex = m.add_vertex(Vec3(0, 0.3, 1));
  m.add_face(p0, p2, p1);
  m.add_face(p0, p3, p2);
  m.add_face(p0, p1, apex);
  m.add_face(p1, p2, apex);
  m.add_face(p2, p3, apex);
  m.add_face(p3, p0, apex);
  return m;
}

// Returns radians. A sector angle belongs to the vertex its halfedge points to, so the three
// halfedges of a face cover its three corners.
double largest_corner(const TriMesh& m) {
  double largest = 0;
  for (FH f : m.faces())
    for (HH h : m.fh_range(f)) largest = std::max(largest, m.calc_sector_angle(h));
  return largest;
}

// Volume 4/3, with 6 vertices, 12 edges and 8 faces. Other tests rely on the order in which
// vertices are added: handle 0 is (1, 0, 0) and handle 2 is (0, 1, 0).
TriMesh octahedron() {
  TriMesh m;
  const VH x = m.add_vertex(Vec3(1, 0, 0)), nx = m.add_vertex(Vec3(-1, 0, 0)), y = m.add_vertex(Vec3(0, 1, 0)),
           ny = m.add_vertex(Vec3(0, -1, 0)), z = m.add_vertex(Vec3(0, 0, 1)), nz = m.add_vertex(Vec3(0, 0, -1));
  m.add_face(x, y, z), m.add_face(y, nx, z), m.add_face(nx, ny, z), m.add_face(ny, x, z);
  m.add_face(y, x, nz), m.add_face(nx, y, nz), m.add_face(ny, nx, nz), m.add_face(x, ny, nz);
  return m;
}

TEST(RemoveIsolatedVertices, DropsOnlyVerticesWithoutEdges) {
  TriMesh m = unit_cube();
  m.add_vertex(Vec3(5, 5, 5));
  m.add_vertex(Vec3(0.5, 0.5, 0.5));
  // One loose vertex lies outside the cube and one inside it, since only the lack of edges counts,
  // not the position.
  EXPECT_EQ(remove_isolated_vertices(m), 2);
  EXPECT_EQ(m.n_vertices(), 8u);
  EXPECT_EQ(m.n_faces(), 12u);
  expect_closed_manifold(m);
  EXPECT_EQ(remove_isolated_vertices(m), 0);
}

TEST(RemoveBubbles, RemovesClosedPiecesBelowTheVolume) {
  TriMesh base = unit_cube();
  make_cube(base, Vec3(3, 0, 0), Vec3(0.1, 0.1, 0.1), white);
  // The bound for the equality case is measured rather than written as 0.001, so that it carries
  // the same rounding as the volume it is compared with. Component 1 is the small cube, which the
  // next line confirms.
  const double bubble = std::abs(measure_volume(base, get_connected_components(base)[1]));
  ASSERT_NEAR(bubble, 1e-3, 1e-12);
  struct {
    const char* name;
    double min_volume;
    int removed;
  } cases[] = {
      {"zero", 0, 0},
      {"exactly the bubble's volume", bubble, 0},
      {"above the bubble", 2 * bubble, 1},
      {"above both", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m(base);
    EXPECT_EQ(remove_bubbles(m, c.min_volume), c.removed);
    // The bound is strict: a piece whose volume equals it stays. Each removed cube takes 12 faces
    // and 8 vertices with it.
    EXPECT_EQ(m.n_faces(), size_t(12 * (2 - c.removed)));
    EXPECT_EQ(m.n_vertices(), size_t(8 * (2 - c.removed)));
    if (c.removed == 1) {
      EXPECT_NEAR(measure_volume(m), 1, 1e-12);  // the big cube is what stays
    }
    expect_closed_manifold(m);
  }
}

TEST(FlipSkinnyTriangles, FlipsTheEdgeOppositeAWideCorner) {
  TriMesh m = kite_pyramid();
  const double volume = measure_volume(m);
  ASSERT_GT(largest_corner(m), 178 * M_PI / 180);
  // The first pass flips P0-P2 and the second finds nothing, so the count comes back positive. If
  // the passes ran out while still flipping, it would be negative, as in reference::flip.
  EXPECT_EQ(flip_skinny_triangles(m, 170, 10, false), 1);
  EXPECT_LT(largest_corner(m), 170 * M_PI / 180);
  EXPECT_NEAR(measure_volume(m), volume, 1e-12);  // the base is flat: same solid
  EXPECT_EQ(m.n_faces(), 6u);
  expect_closed_manifold(m);
  // Nothing is left to flip.
  EXPECT_EQ(flip_skinny_triangles(m, 170, 10, false), 0);
}

TEST(FlipSkinnyTriangles, NoPassesOrNoEdgesFlipNothing) {
  TriMesh m = kite_pyramid();
  const double largest = largest_corner(m);
  EXPECT_EQ(flip_skinny_triangles(m, 170, 0, false), 0);
  // Exact equality is intended, because with no passes not a single corner may change.
  EXPECT_EQ(largest_corner(m), largest);
  TriMesh empty;
  EXPECT_EQ(flip_skinny_triangles(empty, 170, 10, false), 0);
}

TEST(CollapseShortEdges, CollapsesEdgesUpToTheBound) {
  TriMesh base = octahedron();
  const VH x(0), y(2);
  // The new point sits a billionth of the way along the edge, about 1.4e-9 from x. Splitting the
  // edge also splits its two faces, giving 7 vertices and 10 faces.
  const Vec3 near_x = base.point(x) + 1e-9 * (base.point(y) - base.point(x));
  const VH extra = base.split(base.edge_handle(x, y), near_x);
  // Measured from the stored points, after rounding, so that the first case tests a bound equal to
  // the edge length and the second the next smaller double.
  const double length = (base.point(extra) - base.point(x)).magnitude();
  struct {
    const char* name;
    double bound;
    int collapsed;
  } cases[] = {
      {"exactly the short edge", length, 1},
      {"just below it", std::nextafter(length, 0.0), 0},
      {"well above it", 1e-6, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m(base);
    EXPECT_EQ(collapse_short_edges(m, c.bound), c.collapsed);
    EXPECT_EQ(m.n_vertices(), size_t(7 - c.collapsed));
    EXPECT_EQ(m.n_faces(), size_t(10 - 2 * c.collapsed));
    // The collapse may keep either end of the short edge, so a corner can shift by about 1.4e-9;
    // the tolerance allows for that.
    EXPECT_NEAR(measure_volume(m), 4.0 / 3.0, 1e-8);
    expect_closed_manifold(m);
  }
}

TEST(RemoveTwinTriangles, RemovesAPillowAndKeepsTheRest) {
  TriMesh m = unit_cube();
  const VH a = m.add_vertex(Vec3(3, 0, 0)), b = m.add_vertex(Vec3(4, 0, 0)), c = m.add_vertex(Vec3(3, 1, 0));
  // Two faces over the same corners with opposite winding form a closed piece with no volume. Both
  // faces are counted, and their three vertices must go as well.
  m.add_face(a, b, c);
  m.add_face(a, c, b);
  EXPECT_EQ(remove_twin_triangles(m), 2);
  EXPECT_EQ(m.n_faces(), 12u);
  EXPECT_EQ(m.n_vertices(), 8u);
  expect_closed_manifold(m);
  EXPECT_EQ(remove_twin_triangles(m), 0);
}

TEST(SplitNonmanifoldVertices, GivesTheSecondFanItsOwnVertex) {
  TriMesh m;
  const VH a = m.add_vertex(Vec3(0, 0, 0));
  const VH b = m.add_vertex(Vec3(1, 0, 0)), c = m.add_vertex(Vec3(0, 1, 0));
  const VH d = m.add_vertex(Vec3(-1, 0, 0)), e = m.add_vertex(Vec3(0, -1, 0));
  // The triangles touch only at a, which gives that vertex two separate fans. Splitting adds one
  // vertex at the same position, so 5 become 6 and two of them lie at the origin.
  m.add_face(a, b, c);
  m.add_face(a, d, e);
  ASSERT_FALSE(m.is_manifold(a));
  EXPECT_EQ(split_nonmanifold_vertices(m), 1);
  EXPECT_EQ(m.n_vertices(), 6u);
  EXPECT_EQ(m.n_faces(), 2u);
  int at_origin = 0;
  for (VH v : m.vertices()) {
    EXPECT_TRUE(m.is_manifold(v));
    at_origin += m.point(v) == Vec3(0, 0, 0);
  }
  EXPECT_EQ(at_origin, 2);
  EXPECT_EQ(split_nonmanifold_vertices(m), 0);
}

TEST(CheckDegenerateTriangles, ChangesNothing) {
  TriMesh m = kite_pyramid();
  // A corner of 178.85 degrees is wide but does not count as degenerate here.
  EXPECT_EQ(check_degenerate_triangles(m), 0);
  EXPECT_EQ(m.n_faces(), 6u);
}

TEST(WeldBoundaries, WeldsCoincidentCornersIntoANewMesh) {
  TriMesh m;
  const VH a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(1, 0, 0)), c = m.add_vertex(Vec3(1, 1, 0));
  const VH d = m.add_vertex(Vec3(0, 0, 0)), e = m.add_vertex(Vec3(1, 1, 0)), f = m.add_vertex(Vec3(0, 1, 0));
  // The triangles are the halves of a unit square, each with its own copies of the diagonal's
  // ends. Welding merges those two pairs, 6 vertices to 4, and the input keeps its 6.
  m.add_face(a, b, c);
  m.add_face(d, e, f);
  vorn::Ref<TriMesh> welded = weld_boundaries(m, 1e-6, 1e-6, false);
  EXPECT_EQ(welded->n_vertices(), 4u);
  EXPECT_EQ(welded->n_faces(), 2u);
  EXPECT_EQ(m.n_vertices(), 6u);
}

TEST(JitterPositions, MovesEveryVertexWithinTheRadiusTheSameWayEachTime) {
  TriMesh a = octahedron(), b = octahedron();
  const TriMesh before = octahedron();
  // Two equal meshes are jittered separately, so a random state carried from one call to the next
  // would show up as different points.
  jitter_positions(a, 0.01);
  jitter_positions(b, 0.01);
  for (size_t i = 0; i < a.n_vertices(); i++) {
    const VH v{int(i)};
    EXPECT_TRUE(a.point(v) == b.point(v));
    const double moved = (a.point(v) - before.point(v)).magnitude();
    EXPECT_LE(moved, 0.01);
    EXPECT_GT(moved, 0);
  }
}

TEST(JitterPositions, RejectsARadiusThatIsNotPositive) {
  for (double radius : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(radius);
    TriMesh m = octahedron();
    EXPECT_THROW(jitter_positions(m, radius), std::invalid_argument);
    // The first vertex must still be in place, so the radius has to be refused before any point
    // moves.
    EXPECT_TRUE(m.point(VH(0)) == Vec3(1, 0, 0));
  }
}

// The clean-up operations as first written, each a plain loop over the
// whole mesh with OpenMesh's own measures: the reference for the quick ones.
namespace reference {

// OpenMesh counts requests for an attribute, so each status is requested only if absent. Deleting
// and collapsing mark elements through these flags, which is why the loops below call this first.
void request_status(TriMesh& m) {
  if (!m.has_vertex_status()) m.request_vertex_status();
  if (!m.has_halfedge_status()) m.request_halfedge_status();
  if (!m.has_edge_status()) m.request_edge_status();
  if (!m.has_face_status()) m.request_face_status();
}

// Needs the status flags to be present. The all_ ranges are used because they also visit deleted
// elements. Collecting renumbers what is left and makes older handles stale, so the operations do
// it as their last step.
void collect_garbage(TriMesh& m) {
  auto any_deleted = [&](auto range) {
    for (auto h : range)
      if (m.status(h).deleted()) return true;
    return false;
  };
  if (any_deleted(m.all_vertices()) || any_deleted(m.all_edges()) || any_deleted(m.all_faces()) ||
      any_deleted(m.all_halfedges()))
    m.garbage_collection(true, true, true);
}

int flip(TriMesh& mesh, double degrees, int max_passes) {
  const double threshold = degrees * M_PI / 180;
  if (max_passes < 1) return 0;
  int total = 0, flipped = 0;
  for (int pass = 0; pass < max_passes; pass++) {
    flipped = 0;
    for (auto e : mesh.edges()) {
      if (!mesh.is_flip_ok(e)) continue;
      // The halfedge after the edge's own points to the vertex opposite the edge, so this measures
      // the corner facing it.
      if (mesh.calc_sector_angle(mesh.next_halfedge_handle(mesh.halfedge_handle(e, 0))) > threshold) {
        mesh.flip(e);
        flipped++;
      }
      // An earlier flip has already changed the faces on both sides, so the second corner is read
      // from the new triangles and the flip must be allowed again.
      if (mesh.calc_sector_angle(mesh.next_halfedge_handle(mesh.halfedge_handle(e, 1))) > threshold &&
          mesh.is_flip_ok(e)) {
        mesh.flip(e);
        flipped++;
      }
    }
    total += flipped;
    if (!flipped) break;
  }
  // A negative count says the passes ran out while edges were still flipping: three flips in a
  // single allowed pass give -3, but 3 if a second pass finds nothing.
  return flipped ? -total : total;
}

int collapse(TriMesh& mesh, double max_length) {
  request_status(mesh);
  int count = 0;
  // Going by index visits both halfedges of an edge, 6 and 7 for edge 3, so the other direction
  // gets its turn if the first cannot be collapsed. Collapsing only marks elements, so the count
  // stays fixed and dead ones must be skipped.
  for (size_t i = 0; i < mesh.n_halfedges(); i++) {
    const HH h{int(i)};
    const FH f = mesh.face_handle(h);
    if (mesh.status(h).deleted() || (f.is_valid() && mesh.status(f).deleted()) ||
        mesh.status(mesh.edge_handle(h)).deleted())
      continue;
    const VH from = mesh.from_vertex_handle(h), to = mesh.to_vertex_handle(h);
    if (from == to) continue;
    // The bound is inclusive, so edges of zero length go even when it is 0. The from vertex
    // disappears and the to vertex keeps its position, so later lengths are measured on the
    // changed mesh.
    if ((mesh.point(to) - mesh.point(from)).magnitude() <= max_length && mesh.is_collapse_ok(h)) {
      mesh.collapse(h);
      count++;
    }
  }
  collect_garbage(mesh);
  return count;
}

int isolated(TriMesh& mesh) {
  request_status(mesh);
  int count = 0;
  for (VH v : mesh.vertices())
    if (!mesh.halfedge_handle(v).is_valid()) {
      mesh.delete_vertex(v, false);
      count++;
    }
  collect_garbage(mesh);
  return count;
}

int twins(TriMesh& mesh) {
  request_status(mesh);
  std::vector<FH> found;
  for (VH v : mesh.vertices()) {
    const HH h = mesh.halfedge_handle(v);
    // OpenMesh gives a boundary vertex a boundary halfedge as its outgoing one, so the face test
    // leaves out corners of open triangles, which also have valence 2.
    if (!h.is_valid() || !mesh.face_handle(h).is_valid() || mesh.valence(v) != 2) continue;
    for (HH out : mesh.voh_range(v))
      if (mesh.face_handle(out).is_valid()) found.push_back(mesh.face_handle(out));
  }
  int count = 0;
  for (FH f : found)
    if (!mesh.status(f).deleted()) {
      mesh.delete_face(f, true);
      count++;
    }
  collect_garbage(mesh);
  return count;
}

}  // namespace reference

// A seeded sphere whose edges are split near their middles by points a
// little off the edge line (or on it, or on an end point), giving corners of
// almost 180 degrees, edges of about `short_length`, and pillows (two faces
// back to back over one triangle) hung on some vertices.
TriMesh awkward_sphere(unsigned seed, double short_length) {
  rng_t gen(seed);
  TriMesh m = plyvex_test::build(plyvex_test::sphere_soup(2));
  // Taken before any split, so picks come from the original edge numbers; the same number can come
  // up twice and be split again.
  const int edges = int(m.n_edges());
  for (int k = 0; k < edges / 3; k++) {
    const OpenMesh::EdgeHandle e(random_int(gen, 0, edges - 1));
    const HH h = m.halfedge_handle(e, 0);
    const Vec3 a = m.point(m.from_vertex_handle(h)), b = m.point(m.to_vertex_handle(h));
    Vec3 p;
    switch (random_int(gen, 0, 4)) {
      case 0: p = (a + b) / 2.0; break;                                                 // on the line
      case 1: p = (a + b) / 2.0 + random_real(gen, -1e-3, 1e-3) * (a + b); break;  // a hair off it
      case 2: p = a + random_real(gen, 0.2, 0.8) * (b - a) + 0.02 * (a + b); break;  // well off it
      case 3: p = a; break;                                                              // on an end
      // These lengths differ from short_length by at most a millionth, to match the bounds just
      // around it in the comparison test.
      default: p = a + short_length * random_real(gen, 0.999999, 1.000001) * (b - a) / (b - a).magnitude();
    }
    m.split(e, p);
  }
  for (int k = 0; k < 3; k++) {
    const VH a = m.add_vertex(Vec3(3 + k, 0, 0)), b = m.add_vertex(Vec3(4 + k, 0, 0)), c = m.add_vertex(Vec3(3 + k, 1, 0));
    m.add_face(a, b, c);
    m.add_face(a, c, b);
  }
  // A loose vertex for the isolated-vertex step. It has to be added last, because the comparison
  // test deletes the vertex with the highest index.
  m.add_vertex(Vec3(7, 7, 7));
  return m;
}

TEST(CleanUp, QuickOperationsLeaveWhatThePlainLoopsLeave) {
  const double short_length = 1e-3;
  for (unsigned seed = 0; seed < 12; seed++) {
    SCOPED_TRACE(seed);
    const TriMesh base = awkward_sphere(seed, short_length);
    // No corner exceeds 180 degrees, while -5 is below even a corner of zero, so the list runs
    // from no flips to flipping wherever allowed. A single pass also exercises the negative return
    // value.
    for (double degrees : {179.0, 175.0, 150.0, 100.0, 60.0, 180.0, 0.5, -5.0}) {
      SCOPED_TRACE(degrees);
      for (int passes : {1, 10}) {
        TriMesh quick = base, plain = base;
        EXPECT_EQ(flip_skinny_triangles(quick, degrees, passes, false), reference::flip(plain, degrees, passes));
        EXPECT_TRUE(plyvex_test::same_kernel(quick, plain));
      }
    }
    // The square of 1e-200 underflows to zero in a double, so this bound would expose a comparison
    // of squared lengths that goes wrong for tiny values.
    for (double bound : {short_length, std::nextafter(short_length, 0.0), 1.000001 * short_length,
                         0.999999 * short_length, 0.0, 1e-200, 0.1}) {
      SCOPED_TRACE(bound);
      TriMesh quick = base, plain = base;
      EXPECT_EQ(collapse_short_edges(quick, bound), reference::collapse(plain, bound));
      EXPECT_TRUE(plyvex_test::same_kernel(quick, plain));
    }
    {
      TriMesh quick = base, plain = base;
      EXPECT_EQ(remove_isolated_vertices(quick), reference::isolated(plain));
      // Runs on what the isolated-vertex step left, in the same order for both meshes.
      EXPECT_EQ(remove_twin_triangles(quick), reference::twins(plain));
      EXPECT_TRUE(plyvex_test::same_kernel(quick, plain));
    }
    {
      // Deleted elements left from earlier work are collected, by each
      // operation, even where it deletes nothing itself.
      TriMesh with_deleted = base;
      reference::request_status(with_deleted);
      // The face index follows the seed, so each sphere gets its hole in another place.
      with_deleted.delete_face(FH(int(seed)), false);
      with_deleted.delete_vertex(VH(int(with_deleted.n_vertices()) - 1), false);
      for (int op = 0; op < 5; op++) {
        SCOPED_TRACE(op);
        TriMesh quick = with_deleted, plain = with_deleted;
        switch (op) {
          case 0: EXPECT_EQ(collapse_short_edges(quick, 0), reference::collapse(plain, 0)); break;
          case 4:
            EXPECT_EQ(collapse_short_edges(quick, short_length), reference::collapse(plain, short_length));
            break;
          case 1: EXPECT_EQ(remove_isolated_vertices(quick), reference::isolated(plain)); break;
          case 2: EXPECT_EQ(remove_twin_triangles(quick), reference::twins(plain)); break;
          // The plain flip loop collects nothing, so the marked elements are still in its mesh
          // when the two are compared.
          default: EXPECT_EQ(flip_skinny_triangles(quick, 179, 10), reference::flip(plain, 179, 10));
        }
        EXPECT_TRUE(plyvex_test::same_kernel(quick, plain));
      }
    }
    {
      TriMesh quick = base, plain = base;
      clean_before_intersections(quick, 179, 10, short_length);
      // Each plain step starts from the mesh and numbering the previous one left, so this sequence
      // is part of what the combined call is held to.
      reference::flip(plain, 179, 10);
      reference::collapse(plain, short_length);
      reference::isolated(plain);
      reference::twins(plain);
      EXPECT_TRUE(plyvex_test::same_kernel(quick, plain));
    }
  }
}

}  // namespace
}  // namespace plyvex
