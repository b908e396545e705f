#include "fab/geom/strands.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/random.h"
#include "fab/geom/mesh-utilities.h"
#include "support/meshes.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using Vec3i = vorn::Vector<int, 3>;
using Node = vorn::Vector<int, 4>;
using Rotation3 = vorn::Rotation<Vec3>;

const double deg = M_PI / 180;

// ---------------------------------------------------------------- independent geometry

// The cell faces the two face diagonals of tetrahedron w lie on.
const int tet_cycle[6] = {4, 2, 1, 5, 3, 0};

// The corners of an element in lattice units (cell centres on the integers),
// worked out from its definition: a small cube is the octant of its bits; a
// tetrahedron is the cell diagonal from (-, -, +) to (+, +, -) and the two
// corners on both of its faces.
std::set<std::array<double, 3>> corners_of(const Node& n, bool cube) {
  const Vec3 c(n[0], n[1], n[2]);
  std::set<std::array<double, 3>> out;
  auto add = [&](const Vec3& p) { out.insert({p.x, p.y, p.z}); };
  if (cube) {
    const Vec3 lo = c + Vec3(n[3] & 1 ? 0 : -0.5, n[3] & 2 ? 0 : -0.5, n[3] & 4 ? 0 : -0.5);
    for (int k = 0; k < 8; k++) add(lo + 0.5 * Vec3(k & 1, (k >> 1) & 1, (k >> 2) & 1));
    return out;
  }
  add(c + Vec3(-0.5, -0.5, 0.5));
  add(c + Vec3(0.5, 0.5, -0.5));
  const int f1 = tet_cycle[n[3]], f2 = tet_cycle[(n[3] + 1) % 6];
  for (int k = 0; k < 8; k++) {
    const Vec3 p(k & 1 ? 0.5 : -0.5, k & 2 ? 0.5 : -0.5, k & 4 ? 0.5 : -0.5);
    auto on = [&](int f) { return p[f / 2] == (f % 2 ? 0.5 : -0.5); };
    if (on(f1) && on(f2)) add(c + p);
  }
  return out;
}

// Corners two elements share: 4 for cubes sharing a face, 3 for
// tetrahedra sharing a triangle.
int shared_corners(const Node& a, const Node& b, bool cube) {
  const auto ca = corners_of(a, cube), cb = corners_of(b, cube);
  int n = 0;
  for (const auto& p : ca) n += int(cb.count(p));
  return n;
}

// Every element once, each sharing a face with the next (the last with the
// first).
void expect_closed_chain(const strand_t& s) {
  const bool cube = s.type() == 0;
  const size_t n = s.nodes.size();
  ASSERT_GE(n, 2u);
  std::set<std::array<int, 4>> seen;
  for (size_t i = 0; i < n; i++) {
    const Node &a = s.nodes[i], &b = s.nodes[(i + 1) % n];
    EXPECT_TRUE(seen.insert({a[0], a[1], a[2], a[3]}).second) << "node " << a << " twice";
    EXPECT_EQ(shared_corners(a, b, cube), cube ? 4 : 3) << "joint " << i << ": " << a << " -> " << b;
  }
}

// The map of the body-centred tetrahedra, written out.
Vec3 l_map(const Vec3& p) {
  return Vec3(p.x - p.y / 3 + p.z / 3, 2 * std::sqrt(2.0) / 3 * p.y + std::sqrt(2.0) / 3 * p.z,
              std::sqrt(2.0 / 3) * p.z);
}

// Winding number of a closed triangle surface about p (solid angles,
// Van Oosterom and Strackee): 1 inside, 0 outside.
double winding(const TriMesh& mesh, const Vec3& p) {
  double sum = 0;
  for (const triangle_t<3>& t : triangles(mesh)) {
    const Vec3 a = t.p0 - p, b = t.p1 - p, c = t.p2 - p;
    const double la = a.magnitude(), lb = b.magnitude(), lc = c.magnitude();
    const double num = dot(a, cross(b, c));
    const double den = la * lb * lc + dot(a, b) * lc + dot(b, c) * la + dot(c, a) * lb;
    sum += 2 * std::atan2(num, den);
  }
  return sum / (4 * M_PI);
}

// The lattice frame: normal onto x, up onto y, normal x up onto z.
struct frame_t {
  Vec3 normal, up;
  Vec3 to_mesh(const Vec3& p) const {
    const Vec3 side = cross(normal, up);
    return p.x * normal + p.y * up + p.z * side;
  }
};

const frame_t turned{Vec3(0.6, 0.8, 0), Vec3(0, 0, 1)};  // x onto (0.6, 0.8, 0), y onto z

struct kind_case {
  const char* type;
  int cell_nodes;   // nodes of a one-cell ring
  double distance;  // between consecutive positions, in cells
};
const kind_case kinds[] = {{"cubic", 8, 0.5}, {"tetrahedral", 6, std::sqrt(0.5)}, {"tetrahedral_BCC", 6, 1 / std::sqrt(3.0)}};

// ---------------------------------------------------------------- one strand of each kind

// A box of 3 x 2 x 2 lattice cells with 0.7 cells of margin around the cell
// centres, set in a turned lattice frame (and, for the body-centred kind,
// through the map L): every cell lies wholly inside, so every element and
// every segment between consecutive elements does too.
TEST(Strands, OneStrandOfEachKindIsAClosedChainInsideTheModel) {
  const double spacing = 0.5;
  const Vec3 origin(0.1, -0.2, 0.3);
  for (const kind_case& k : kinds) {
    SCOPED_TRACE(k.type);
    const bool bcc = std::string(k.type) == "tetrahedral_BCC";
    // Lattice-frame point (cells) to mesh point.
    auto to_mesh = [&](const Vec3& cells) {
      const Vec3 q = origin + spacing * cells;
      return turned.to_mesh(bcc ? l_map(q) : q);
    };
    TriMesh mesh = plyvex_test::box_mesh(Vec3(-0.7, -0.7, -0.7), Vec3(2.7, 1.7, 1.7));
    for (auto v : mesh.vertices()) mesh.point(v) = to_mesh(mesh.point(v));
    collecting_sink sink;
    strand_result_t r;
    {
      scoped_console_sink messages(sink);
      r = compute_strand(mesh, k.type, origin, turned.normal, turned.up, spacing);
    }
    EXPECT_NE(sink.text().find("base crystal has 12 nodes.\n"), std::string::npos) << sink.text();
    ASSERT_TRUE(r.strand);
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(r.crystal->min_distance(), spacing);
    const strand_t& s = *r.strand;
    EXPECT_EQ(s.type(), bcc ? 2 : k.type[0] == 'c' ? 0 : 1);
    EXPECT_NE(sink.text().find("strand has " + std::to_string(s.nodes.size()) + " elements \n"), std::string::npos);
    // More than one ring was merged, whole rings only.
    EXPECT_GE(s.nodes.size(), size_t(2 * k.cell_nodes));
    EXPECT_LE(s.nodes.size(), size_t(12 * k.cell_nodes));
    EXPECT_EQ(s.nodes.size() % size_t(k.cell_nodes), 0u);
    expect_closed_chain(s);
    EXPECT_DOUBLE_EQ(s.node_distance(), k.distance);
    for (size_t i = 0; i < s.nodes.size(); i++) {
      const Node &a = s.nodes[i], &b = s.nodes[(i + 1) % s.nodes.size()];
      SCOPED_TRACE(i);
      EXPECT_TRUE(a[0] >= 0 && a[0] <= 2 && a[1] >= 0 && a[1] <= 1 && a[2] >= 0 && a[2] <= 1) << a;
      EXPECT_NEAR((s.unit_pos(b) - s.unit_pos(a)).magnitude(), k.distance, 1e-12);
      // The segment between the element positions, in mesh coordinates.
      // The positions of the body-centred kind already carry L.
      auto at = [&](const Node& n) {
        return bcc ? turned.to_mesh(l_map(origin) + spacing * s.unit_pos(n)) : to_mesh(s.unit_pos(n));
      };
      for (double t : {0.0, 0.25, 0.5, 0.75}) {
        const Vec3 p = at(a) + t * (at(b) - at(a));
        EXPECT_NEAR(winding(mesh, p), 1.0, 1e-9) << p;
      }
    }
  }
}

// The cells a strand is laid in are the lattice nodes inside the model: on a
// sphere in a turned frame, compared with a count by winding numbers.
TEST(Strands, TheCellsAreTheLatticeNodesInsideTheModel) {
  TriMesh ball;
  const Vec3 centre(0.3, -0.1, 0.2);
  plyvex_test::add_sphere(ball, 2, centre, 2.1);
  const double spacing = 0.7;
  const Vec3 origin(0.05, 0.11, -0.07);
  for (const kind_case& k : kinds) {
    SCOPED_TRACE(k.type);
    const bool bcc = std::string(k.type) == "tetrahedral_BCC";
    size_t inside = 0;
    for (int i = -9; i <= 9; i++)
      for (int j = -9; j <= 9; j++)
        for (int l = -9; l <= 9; l++) {
          const Vec3 q = origin + spacing * Vec3(i, j, l);
          const Vec3 p = turned.to_mesh(bcc ? l_map(q) : q);
          if ((p - centre).magnitude() < 2.2 && winding(ball, p) > 0.5) inside++;
        }
    ASSERT_GT(inside, 20u);
    collecting_sink sink;
    strand_result_t r;
    {
      scoped_console_sink messages(sink);
      r = compute_strand(ball, k.type, origin, turned.normal, turned.up, spacing);
    }
    EXPECT_NE(sink.text().find("base crystal has " + std::to_string(inside) + " nodes.\n"), std::string::npos)
        << sink.text();
    ASSERT_TRUE(r.strand);
    expect_closed_chain(*r.strand);
  }
}

// ---------------------------------------------------------------- the kinds' own answers

TEST(Strands, OneCellTetrahedralRing) {
  const tet_strand_t s(Vec3i(2, 0, 0));
  const Vec3 expected[6] = {Vec3(2, 0, -0.5), Vec3(2, -0.5, 0), Vec3(2.5, 0, 0),
                            Vec3(2, 0, 0.5),  Vec3(2, 0.5, 0),  Vec3(1.5, 0, 0)};
  ASSERT_EQ(s.nodes.size(), 6u);
  for (int i = 0; i < 6; i++) EXPECT_EQ(s.unit_pos(s.nodes[size_t(i)]), expected[i]) << i;
  EXPECT_EQ(s.types(), (std::vector<int>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(s.states(), std::vector<int>(6, 0));
  expect_closed_chain(s);
  EXPECT_EQ(s.quality(), std::numeric_limits<double>::infinity());
}

TEST(Strands, CubicRingsAndTheirJointStates) {
  struct ring_case {
    Vec3i cell;
    std::vector<int> elements, states;
  };
  const ring_case cases[] = {{Vec3i(0, 0, 0), {0, 1, 5, 4, 6, 7, 3, 2}, {4, 1, 4, 3, 4, 1, 4, 3}},
                             {Vec3i(1, 0, 0), {0, 1, 3, 2, 6, 7, 5, 4}, {4, 3, 4, 1, 4, 3, 4, 1}},
                             {Vec3i(-1, 2, 4), {0, 1, 3, 2, 6, 7, 5, 4}, {4, 3, 4, 1, 4, 3, 4, 1}}};
  for (const ring_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.cell));
    const cubic_strand_t s(c.cell);
    std::vector<int> elements;
    for (const Node& n : s.nodes) elements.push_back(n[3]);
    EXPECT_EQ(elements, c.elements);
    EXPECT_EQ(s.states(), c.states);
    expect_closed_chain(s);
  }
  const cubic_strand_t cubes;
  EXPECT_EQ(cubes.neighbor_node(Node(0, 0, 0, 5), 1), Node(1, 0, 0, 4));
  EXPECT_EQ(cubes.neighbor_node(Node(0, 0, 0, 5), 4), Node(0, 0, -1, 1));
  EXPECT_TRUE(cubes.on_face(5, 1));
  EXPECT_FALSE(cubes.on_face(5, 0));
  const tet_strand_t tets;
  EXPECT_TRUE(tets.on_face(5, 0));
  EXPECT_TRUE(tets.on_face(5, 4));
  EXPECT_FALSE(tets.on_face(5, 1));
}

// The states describe the closed chain: turning the node list round does
// not change them, also where a straight run goes over the list's end.
TEST(Strands, CubicStatesDoNotDependOnWhereTheListStarts) {
  const cubic_strand_t a(Vec3i(0, 0, 0)), b(Vec3i(1, 0, 0));
  const cubic_strand_t two = a.merge_with(b, Vec3i(0, 0, 0), Vec3i(1, 0, 0));
  ASSERT_EQ(two.nodes.size(), 16u);
  const std::vector<int> states = two.states();
  int straight = 0;
  for (int s : states) straight += s == 0;
  ASSERT_GT(straight, 0);  // the chain runs straight across the shared face
  for (size_t shift = 1; shift < 16; shift++) {
    cubic_strand_t turned_list;
    for (size_t i = 0; i < 16; i++) turned_list.nodes.push_back(two.nodes[(i + shift) % 16]);
    const std::vector<int> again = turned_list.states();
    for (size_t i = 0; i < 16; i++) EXPECT_EQ(again[i], states[(i + shift) % 16]) << "shift " << shift;
  }
}

TEST(Strands, QualityIsTheNodeCountOverTheLargestExtent) {
  tet_strand_t two;
  for (const Vec3i& c : {Vec3i(0, 0, 0), Vec3i(0, 1, 0)})
    for (int w = 0; w < 6; w++) two.nodes.emplace_back(c[0], c[1], c[2], w);
  EXPECT_EQ(two.quality(), 12.0);
  cubic_strand_t wide;
  for (int i = 0; i < 48; i++) wide.nodes.emplace_back(i % 3, (i / 3) % 2, (i / 6) % 4, 0);
  EXPECT_EQ(wide.quality(), 16.0);
  EXPECT_EQ(cubic_strand_t().quality(), -1.0);
}

TEST(Strands, ElementShapes) {
  const std::vector<Vec3> tet = tet_strand_t().geometry();
  const Vec3 approx[4] = {Vec3(0.35355, -0.61237, 0), Vec3(0.35355, 0.20412, -0.57735),
                          Vec3(-0.35355, 0.61237, 0), Vec3(1.06066, -0.20412, 0.57735)};
  ASSERT_EQ(tet.size(), 4u);
  for (int i = 0; i < 4; i++)
    for (int a = 0; a < 3; a++) EXPECT_NEAR(tet[size_t(i)][a], approx[i][a], 1e-5) << i;
  // The body-centred element: four edges of 1, two of 2/sqrt(3), as L makes
  // the cell's tetrahedra.
  const std::vector<Vec3> b = bcc_tet_strand_t().geometry();
  std::multiset<long> lengths, mapped;
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++) lengths.insert(std::lround((b[size_t(i)] - b[size_t(j)]).magnitude() * 1e6));
  std::vector<std::multiset<long>> mapped_by_element;
  for (int w = 0; w < 6; w++) {
    const auto corners = corners_of(Node(0, 0, 0, w), false);
    const std::vector<std::array<double, 3>> c(corners.begin(), corners.end());
    std::multiset<long> mapped;
    for (size_t i = 0; i < c.size(); i++)
      for (size_t j = i + 1; j < c.size(); j++)
        mapped.insert(std::lround(
            (l_map(Vec3(c[i][0], c[i][1], c[i][2])) - l_map(Vec3(c[j][0], c[j][1], c[j][2]))).magnitude() * 1e6));
    mapped_by_element.push_back(mapped);
  }
  const std::multiset<long> expected = {1000000, 1000000, 1000000, 1000000, 1154701, 1154701};
  EXPECT_EQ(lengths, expected);
  for (const std::multiset<long>& m : mapped_by_element) EXPECT_EQ(m, expected);
  // Entry edge centred on the origin, exit edge on (d, 0, 0).
  const tet_strand_t tets;
  const bcc_tet_strand_t bccs;
  for (const strand_t* s : {static_cast<const strand_t*>(&tets), static_cast<const strand_t*>(&bccs)}) {
    const std::vector<Vec3> g = s->geometry();
    EXPECT_NEAR(((g[0] + g[2]) * 0.5).magnitude(), 0, 1e-12);
    EXPECT_NEAR(((g[1] + g[3]) * 0.5 - Vec3(s->node_distance(), 0, 0)).magnitude(), 0, 1e-12);
  }
  const std::vector<Vec3> cube = cubic_strand_t().geometry();
  ASSERT_EQ(cube.size(), 8u);
  EXPECT_EQ(cube[5], Vec3(1, 0, 1));
}

// The angle of a rotation in degrees and whether its axis is the direction.
void expect_turn(const Rotation3& q, double degrees, const Vec3& axis) {
  EXPECT_NEAR(q.angle() / deg, degrees, 1e-4);
  EXPECT_NEAR((q.axis() - axis.normalized()).magnitude(), 0, 1e-9) << q.axis();
}

TEST(Strands, TetrahedralJointRotations) {
  // In one cell the types alternate; across face 4 from element 0 the next
  // element (2 of the cell below) has type 0 as well.
  const tet_strand_t one(Vec3i(0, 0, 0)), below(Vec3i(0, 0, -1));
  const tet_strand_t two = one.merge_with(below, Vec3i(0, 0, 0), Vec3i(0, 0, -1));
  ASSERT_EQ(two.nodes.size(), 12u);
  ASSERT_EQ(two.nodes.back(), Node(0, 0, -1, 2));  // before element 0 of the first cell
  const int last = 11;
  const std::vector<Vec3> g = one.geometry();
  const Vec3 exit = g[3] - g[1], entry = g[2] - g[0];
  expect_turn(one.variable_rotation(0), 70.5288, exit);
  expect_turn(two.variable_rotation(last), 109.4712, -1.0 * exit);
  // The fixed rotation takes the entry edge onto the exit edge (signs as the
  // node types give them).
  EXPECT_NEAR((two.fixed_rotation(last) * entry.normalized() + exit.normalized()).magnitude(), 0, 1e-9);
  EXPECT_NEAR(two.fixed_rotation(last).angle(), Rotation3::from_rotated_vector(entry, -1.0 * exit).angle(), 1e-9);
  // Body-centred: a quarter turn at every joint; the fixed one a quarter
  // turn about x, positive when the next type is 1.
  bcc_tet_strand_t bcc(Vec3i(0, 0, 0));
  const bcc_tet_strand_t bcc_two = bcc.merge_with(bcc_tet_strand_t(Vec3i(0, 0, -1)), Vec3i(0, 0, 0), Vec3i(0, 0, -1));
  for (const bcc_tet_strand_t* s : {static_cast<const bcc_tet_strand_t*>(&bcc), &bcc_two})
    for (int i = 0; i < int(s->nodes.size()); i++) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(s->variable_rotation(i).angle() / deg, 90, 1e-9);
      const Rotation3 f = s->fixed_rotation(i);
      const int next = s->node_type((i + 1) % int(s->nodes.size()));
      expect_turn(f, 90, Vec3(next == 1 ? 1 : -1, 0, 0));
    }
}

TEST(Strands, CubicJointRotationsFollowTheStates) {
  const cubic_strand_t a(Vec3i(0, 0, 0));
  const cubic_strand_t two = a.merge_with(cubic_strand_t(Vec3i(1, 0, 0)), Vec3i(0, 0, 0), Vec3i(1, 0, 0));
  for (int i = 0; i < 16; i++) {
    SCOPED_TRACE(i);
    const int state = two.state(i);
    expect_turn(two.variable_rotation(i), state == 0 ? 0 : 90, state == 0 ? Vec3(1, 0, 0) : Vec3(0, 0, 1));
    const double turn[5] = {0, 90, 180, 90, 0};
    EXPECT_NEAR(two.fixed_rotation(i).angle() / deg, turn[state], 1e-9);
  }
}

TEST(Strands, AlignFrameTurnsAOntoXAndBIntoTheUpperXYPlane) {
  const Vec3 pairs[][2] = {{Vec3(0, -0.5, 0.5), Vec3(1, 1, 0)}, {Vec3(1, 2, 3), Vec3(-1, 0, 4)},
                           {Vec3(-1, 0, 0), Vec3(0, 0, 1)},     {Vec3(0, 0, 2), Vec3(0, 3, 0)}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::PrintToString(p[0]));
    const Rotation3 r = align_frame(p[0], p[1]);
    EXPECT_NEAR((r * p[0].normalized() - Vec3(1, 0, 0)).magnitude(), 0, 1e-12);
    const Vec3 b = r * p[1];
    EXPECT_NEAR(b.z, 0, 1e-12);
    EXPECT_GT(b.y, 0);
  }
}

TEST(Strands, NodeListsPrintAsNestedBrackets) {
  std::ostringstream out;
  out << std::vector<Node>{Node(0, 0, 0, 0), Node(0, -1, 2, 1)};
  EXPECT_EQ(out.str(), "[[0,0,0,0], [0,-1,2,1]]");
}

TEST(Strands, ANodeIndexOutsideTheStrandIsRefused) {
  const tet_strand_t s(Vec3i(0, 0, 0));
  EXPECT_THROW(s.state(6), vorn::assertion_error);
  EXPECT_THROW(s.variable_rotation(-1), vorn::assertion_error);
  EXPECT_THROW(cubic_strand_t().fixed_rotation(0), vorn::assertion_error);
}

// ---------------------------------------------------------------- merging

TEST(Strands, MergeSplicesTheSecondRingIntoTheFirstAcrossTheFace) {
  const tet_strand_t a(Vec3i(0, 0, 0)), b(Vec3i(0, -1, 0));
  const tet_strand_t m = a.merge_with(b, Vec3i(0, 0, 0), Vec3i(0, -1, 0));
  const std::vector<Node> expected = {Node(0, 0, 0, 0),  Node(0, -1, 0, 4), Node(0, -1, 0, 5), Node(0, -1, 0, 0),
                                      Node(0, -1, 0, 1), Node(0, -1, 0, 2), Node(0, -1, 0, 3), Node(0, 0, 0, 1),
                                      Node(0, 0, 0, 2),  Node(0, 0, 0, 3),  Node(0, 0, 0, 4),  Node(0, 0, 0, 5)};
  EXPECT_EQ(m.nodes, expected);
  expect_closed_chain(m);
  EXPECT_EQ(a.nodes.size(), 6u);  // neither input changes
  EXPECT_EQ(b.nodes.size(), 6u);
  EXPECT_EQ(m.quality(), 12.0);
  // The second ring the other way round is walked backwards from the element
  // across: the same chain.
  tet_strand_t turned_round;
  turned_round.nodes.assign(b.nodes.rbegin(), b.nodes.rend());
  EXPECT_EQ(a.merge_with(turned_round, Vec3i(0, 0, 0), Vec3i(0, -1, 0)).nodes, expected);
}

TEST(Strands, MergeAcrossEveryFaceOfACellGivesAClosedChain) {
  for (int kind = 0; kind < 2; kind++)
    for (int f = 0; f < 6; f++) {
      SCOPED_TRACE(std::to_string(kind) + " face " + std::to_string(f));
      Vec3i next(0, 0, 0);
      next[f / 2] += f % 2 ? 1 : -1;
      std::vector<Node> nodes;
      if (kind == 0) {
        const cubic_strand_t m = cubic_strand_t(Vec3i(0, 0, 0)).merge_with(cubic_strand_t(next), Vec3i(0, 0, 0), next);
        ASSERT_EQ(m.nodes.size(), 16u);
        expect_closed_chain(m);
      } else {
        const tet_strand_t m = tet_strand_t(Vec3i(0, 0, 0)).merge_with(tet_strand_t(next), Vec3i(0, 0, 0), next);
        ASSERT_EQ(m.nodes.size(), 12u);
        expect_closed_chain(m);
      }
    }
}

TEST(Strands, AMergeWithoutASpliceGivesAnEmptyStrand) {
  collecting_sink sink;
  scoped_console_sink messages(sink);
  // The second ring is not across the face.
  const tet_strand_t far = tet_strand_t(Vec3i(0, 0, 0)).merge_with(tet_strand_t(Vec3i(5, 0, 0)), Vec3i(0, 0, 0),
                                                                   Vec3i(1, 0, 0));
  EXPECT_TRUE(far.nodes.empty());
  EXPECT_EQ(far.quality(), -1.0);
  EXPECT_NE(sink.text().find("could not merge strands [[0,0,0,0], "), std::string::npos) << sink.text();
  EXPECT_NE(sink.text().find("not found in [[5,0,0,0], "), std::string::npos) << sink.text();
  // The face of the first cell was used by an earlier merge.
  const tet_strand_t two = tet_strand_t(Vec3i(0, 0, 0)).merge_with(tet_strand_t(Vec3i(0, -1, 0)), Vec3i(0, 0, 0),
                                                                   Vec3i(0, -1, 0));
  EXPECT_TRUE(two.merge_with(tet_strand_t(Vec3i(0, -1, 0)), Vec3i(0, 0, 0), Vec3i(0, -1, 0)).nodes.empty());
}

node_set_t cells_of(std::initializer_list<Vec3i> list) { return node_set_t(list.begin(), list.end()); }

TEST(Strands, MakeStrandsMergesWhileTwoCandidatesRemain) {
  struct build_case {
    const char* name;
    node_set_t cells;
    size_t strands;  // left after merging
    size_t longest;  // tetrahedral nodes of the longest
  };
  const build_case cases[] = {
      {"one cell", cells_of({Vec3i(0, 0, 0)}), 1, 6},
      {"two cells: the one candidate is not applied", cells_of({Vec3i(0, 0, 0), Vec3i(1, 0, 0)}), 2, 6},
      {"three in a row", cells_of({Vec3i(0, 0, 0), Vec3i(1, 0, 0), Vec3i(2, 0, 0)}), 2, 12},
      {"a 2 x 2 square", cells_of({Vec3i(0, 0, 0), Vec3i(1, 0, 0), Vec3i(0, 1, 0), Vec3i(1, 1, 0)}), 1, 24},
  };
  for (const build_case& c : cases) {
    SCOPED_TRACE(c.name);
    collecting_sink sink;
    scoped_console_sink messages(sink);
    const std::vector<tet_strand_t> strands = make_strands<tet_strand_t>(c.cells);
    EXPECT_NE(sink.text().find("created " + std::to_string(c.cells.size()) + " initial strands. \n"),
              std::string::npos);
    ASSERT_EQ(strands.size(), c.strands);
    size_t total = 0, longest = 0;
    std::set<std::array<int, 4>> all;
    for (const tet_strand_t& s : strands) {
      expect_closed_chain(s);
      total += s.nodes.size();
      longest = std::max(longest, s.nodes.size());
      for (const Node& n : s.nodes) all.insert({n[0], n[1], n[2], n[3]});
    }
    EXPECT_EQ(total, 6 * c.cells.size());  // every element of every cell, once
    EXPECT_EQ(all.size(), total);
    EXPECT_EQ(longest, c.longest);
    strand_result_t r;
    make_strand<tet_strand_t>(c.cells, r);
    ASSERT_TRUE(r.strand);
    EXPECT_EQ(r.strand->nodes.size(), c.longest);
    EXPECT_FALSE(r.crystal);
  }
  // Cubes: three in a row leave a two-cell strand of 16.
  collecting_sink sink;
  scoped_console_sink messages(sink);
  const std::vector<cubic_strand_t> cubes =
      make_strands<cubic_strand_t>(cells_of({Vec3i(0, 0, 0), Vec3i(0, 0, 1), Vec3i(0, 0, 2)}));
  ASSERT_EQ(cubes.size(), 2u);
  EXPECT_EQ(std::max(cubes[0].nodes.size(), cubes[1].nodes.size()), 16u);
}

// The merge loop written plainly: every priority from a trial merge_with,
// candidates taken highest first (the older one among equal priorities),
// those naming the absorbed strand renamed and re-rated, a candidate whose
// splice is gone dropped.
template <class S>
std::vector<S> plain_make_strands(const node_set_t& cells) {
  std::vector<S> strands;
  std::map<std::array<int, 3>, int> owner;
  for (const Vec3i& c : cells) {
    owner[{c[0], c[1], c[2]}] = int(strands.size());
    strands.emplace_back(c);
  }
  struct cand {
    merge_spec_t join;
    double priority;
    size_t age;
    bool live;
  };
  std::vector<cand> list;
  auto rate = [&](const merge_spec_t& m) {
    return strands[size_t(m.strand_a)].merge_with(strands[size_t(m.strand_b)], m.cell_a, m.cell_b).quality();
  };
  auto push = [&](const merge_spec_t& m) { list.push_back({m, rate(m), list.size(), true}); };
  for (size_t i = 0; i < strands.size(); i++) {
    const Vec3i c = Vec3i(strands[i].nodes[0][0], strands[i].nodes[0][1], strands[i].nodes[0][2]);
    for (int f = 0; f < 6; f++) {
      Vec3i n = c;
      n[f / 2] += f % 2 ? 1 : -1;
      const auto m = owner.find({n[0], n[1], n[2]});
      if (m != owner.end() && size_t(m->second) > i) push(merge_spec_t{int(i), m->second, c, n});
    }
  }
  for (;;) {
    size_t live = 0, best = 0;
    for (size_t k = 0; k < list.size(); k++) {
      if (!list[k].live) continue;
      if (live++ == 0 || list[k].priority > list[best].priority) best = k;
    }
    if (live < 2) break;
    list[best].live = false;
    const merge_spec_t t = list[best].join;
    S merged = strands[size_t(t.strand_a)].merge_with(strands[size_t(t.strand_b)], t.cell_a, t.cell_b);
    if (merged.nodes.empty()) continue;
    strands[size_t(t.strand_a)].nodes = merged.nodes;
    strands[size_t(t.strand_b)].nodes.clear();
    const size_t before = list.size();
    for (size_t k = 0; k < before; k++) {
      cand& c = list[k];
      if (!c.live || (c.join.strand_a != t.strand_b && c.join.strand_b != t.strand_b)) continue;
      c.live = false;
      const merge_spec_t s = c.join;
      const int other = s.strand_a == t.strand_b ? s.strand_b : s.strand_a;
      if (other == t.strand_a) continue;
      push(s.strand_a == t.strand_b ? merge_spec_t{t.strand_a, other, s.cell_a, s.cell_b}
                                    : merge_spec_t{t.strand_a, other, s.cell_b, s.cell_a});
    }
  }
  std::vector<S> out;
  for (const S& s : strands)
    if (!s.nodes.empty()) out.push_back(s);
  return out;
}

// Blobs of random cells: the merge loop gives what the plain one gives.
TEST(Strands, MakeStrandsAgreesWithThePlainMergeLoop) {
  rng_t gen(17);
  int merged_somewhere = 0;
  for (int round = 0; round < 12; round++) {
    node_set_t cells;
    const int size = round == 11 ? 9 : 2 + round % 4;
    for (int i = 0; i < size; i++)
      for (int j = 0; j < size; j++)
        for (int k = 0; k < 3; k++)
          if (random_int(gen, 0, 3) != 0) cells.insert(Vec3i(i, j, k));
    SCOPED_TRACE(round);
    collecting_sink sink;
    scoped_console_sink messages(sink);
    auto compare = [&](const auto& fast, const auto& plain) {
      ASSERT_EQ(fast.size(), plain.size());
      for (size_t s = 0; s < fast.size(); s++) EXPECT_EQ(fast[s].nodes, plain[s].nodes) << s;
      if (fast.size() < cells.size()) merged_somewhere++;
    };
    compare(make_strands<tet_strand_t>(cells), plain_make_strands<tet_strand_t>(cells));
    compare(make_strands<cubic_strand_t>(cells), plain_make_strands<cubic_strand_t>(cells));
  }
  EXPECT_GT(merged_somewhere, 12);
}

TEST(Strands, NoCellGivesNoStrand) {
  collecting_sink sink;
  scoped_console_sink messages(sink);
  strand_result_t r;
  make_strand<cubic_strand_t>(node_set_t(), r);
  EXPECT_FALSE(r.strand);
  EXPECT_NE(sink.text().find("created 0 initial strands. \n"), std::string::npos);
  // A model smaller than a cell, between the lattice nodes.
  const TriMesh small = plyvex_test::box_mesh(Vec3(0.2, 0.2, 0.2), Vec3(0.4, 0.4, 0.4));
  const strand_result_t none = compute_strand(small, "tetrahedral", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 1.0);
  EXPECT_FALSE(none.strand);
  EXPECT_TRUE(none.crystal);
  EXPECT_NE(sink.text().find("strand is empty.\n"), std::string::npos);
}

// ---------------------------------------------------------------- bad input

TEST(Strands, BadInputIsRefusedBeforeAnyWork) {
  const TriMesh box = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2));
  TriMesh open = box;
  open.request_face_status();
  open.request_edge_status();
  open.request_vertex_status();
  open.delete_face(OpenMesh::FaceHandle(0), false);
  open.garbage_collection();
  const TriMesh empty;
  const Vec3 x(1, 0, 0), y(0, 1, 0);
  struct bad_case {
    const char* name;
    const TriMesh* mesh;
    Vec3 normal, up;
    double spacing;
    long max_nodes;
    const char* message;
  };
  const bad_case cases[] = {
      {"zero spacing", &box, x, y, 0.0, 1000, "spacing must be positive"},
      {"negative spacing", &box, x, y, -0.5, 1000, "spacing must be positive"},
      {"no spacing", &box, x, y, std::nan(""), 1000, "spacing must be positive"},
      {"empty model", &empty, x, y, 0.5, 1000, "the model is empty"},
      {"open model", &open, x, y, 0.5, 1000, "the model is open"},
      {"parallel frame", &box, x, 2.0 * x, 0.5, 1000, "not parallel"},
      {"zero normal", &box, Vec3(0, 0, 0), y, 0.5, 1000, "not parallel"},
      {"too fine", &box, x, y, 0.01, 1000, "more than the limit of 1000 (max_lattice_points)"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    collecting_sink sink;
    scoped_console_sink messages(sink);
    try {
      compute_strand(*c.mesh, "cubic", Vec3(0, 0, 0), c.normal, c.up, c.spacing, c.max_nodes);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(sink.text(), "");  // refused before the cells were counted
  }
  EXPECT_THROW(compute_strand(box, "cubic", Vec3(0, 0, 0), x, y, 0), invalid_input_error);
}

TEST(Strands, AnUnknownTypeIsRefusedAfterTheCellsAreCounted) {
  const TriMesh box = plyvex_test::box_mesh(Vec3(-0.5, -0.5, -0.5), Vec3(1.5, 0.5, 0.5));
  collecting_sink sink;
  scoped_console_sink messages(sink);
  try {
    compute_strand(box, "Cubic", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 1.0);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "unknown strand type.");
  }
  EXPECT_EQ(sink.text(), "base crystal has 2 nodes.\n");
}

}  // namespace
}  // namespace plyvex
