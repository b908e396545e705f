/*
 * Runs repair_mesh as a whole on two unit cubes that pass through each other, one of them damaged
 * by a hole and a loose, flipped face. A successful repair must give one closed manifold with the
 * volume of the union, which a formula supplies, for several overlaps and scales. A failed one
 * must throw the right kind of exception and leave the mesh unchanged, which is checked against
 * the input it was copied from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "support/meshes.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;

using plyvex_test::closed_manifold;

// A unit cube about the origin missing one face (a hole), with a second of
// its faces cut loose and turned over, and a copy of the cube moved by
// `shift` so that the two pass through each other.
TriMesh damaged_cubes(const Vec3& shift) {
  const TriMesh whole = plyvex_test::box_mesh(Vec3(-0.5, -0.5, -0.5), Vec3(0.5, 0.5, 0.5));
  TriMesh m;
  // Adding the vertices first and in order gives them the same indices as in whole, so the handles
  // in c can be used directly in m.
  for (auto v : whole.vertices()) m.add_vertex(whole.point(v));
  int i = 0;
  for (auto f : whole.faces()) {
    const auto c = whole.vertex_handles(f);
    if (i == 0) {
      // left out: a hole
    } else if (i == 1) {
      // The flipped face needs three vertices of its own: on shared ones its reversed halfedges
      // would clash with those of its neighbours.
      const VH a = m.add_vertex(whole.point(c[0])), b = m.add_vertex(whole.point(c[1])),
               d = m.add_vertex(whole.point(c[2]));
      m.add_face(a, d, b);  // loose and flipped
    } else {
      m.add_face(c[0], c[1], c[2]);
    }
    i++;
  }
  TriMesh copy = whole;
  copy.translate(shift);
  m.add_mesh(copy);
  return m;
}

// Volume of the union of two unit cubes, one moved by s.
double union_volume(const Vec3& s) {
  // Holds only while no component of s exceeds 1 in size, since a factor would turn negative
  // beyond that. For (0.5, 0.25, 0.1) it gives 2 - 0.5 * 0.75 * 0.9 = 1.6625.
  return 2 - (1 - std::abs(s.x)) * (1 - std::abs(s.y)) * (1 - std::abs(s.z));
}

TEST(RepairMesh, MakesOneClosedManifoldOfTheRightVolume) {
  struct named_case {
    std::string name;
    Vec3 shift;
    bool inside_out;
    double offset_fraction, tolerance;
    double scale = 1;  // the fractions are relative: results scale along
  };
  const std::vector<named_case> cases = {
      {"hole, flipped face and crossing copy", Vec3(0.5, 0.25, 0.1), false, 0, 1e-3},
      {"the same inside out", Vec3(0.5, 0.25, 0.1), true, 0, 1e-3},
      {"another overlap", Vec3(-0.3, 0.6, -0.2), false, 0, 1e-3},
      {"fattened while resolved", Vec3(0.5, 0.25, 0.1), false, 0.01, 0.03},
      {"a thousandth of the size", Vec3(0.5, 0.25, 0.1), false, 0, 1e-3, 1e-3},
      {"a thousand times the size", Vec3(0.5, 0.25, 0.1), false, 0, 1e-3, 1e3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh mesh = damaged_cubes(c.shift);
    if (c.inside_out) flip_mesh(mesh);
    mesh.scale(c.scale);
    // Volume grows with the cube of the scale, from about 1.66e-9 to 1.66e9 over these cases,
    // which is why the tolerance below is taken relative to it.
    const double expected = union_volume(c.shift) * c.scale * c.scale * c.scale;
    ASSERT_TRUE(mesh.has_boundary());
    repair_mesh(mesh, 0.01, 175, 1e-3, c.offset_fraction);
    EXPECT_TRUE(closed_manifold(mesh));
    EXPECT_EQ(get_connected_components(mesh).size(), 1u);
    EXPECT_NEAR(measure_volume(mesh), expected, c.tolerance * expected);
    EXPECT_FALSE(has_self_intersections(mesh));
  }
}

TEST(RepairMesh, AFailureLeavesTheMeshAsItWas) {
  const TriMesh input = damaged_cubes(Vec3(0.5, 0.25, 0.1));
  struct named_case {
    std::string name;
    double bubble_fraction, skinny_degrees, short_fraction, offset_fraction;
    bool invalid;  // refused before any work
  };
  // A NaN compares false with everything, so a plain range check such as x < 0 lets it through;
  // this case needs a test of its own in the validation.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<named_case> cases = {
      {"every component below the bubble volume", 2.0, 175, 1e-3, 0, false},
      {"negative short fraction", 0.01, 175, -1e-3, 0, true},
      {"offset not a number", 0.01, 175, 1e-3, nan, true},
      {"skinny angle infinite", 0.01, std::numeric_limits<double>::infinity(), 1e-3, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh mesh = input;
    // The two exception types are unrelated, as invalid_argument derives from logic_error, so a
    // refusal cannot be mistaken for a repair that failed on the way.
    if (c.invalid)
      EXPECT_THROW(repair_mesh(mesh, c.bubble_fraction, c.skinny_degrees, c.short_fraction, c.offset_fraction),
                   std::invalid_argument);
    else
      EXPECT_THROW(repair_mesh(mesh, c.bubble_fraction, c.skinny_degrees, c.short_fraction, c.offset_fraction),
                   std::runtime_error);
    ASSERT_EQ(mesh.n_vertices(), input.n_vertices());
    ASSERT_EQ(mesh.n_faces(), input.n_faces());
    for (auto v : mesh.vertices()) EXPECT_EQ(mesh.point(v), input.point(v));
  }
  TriMesh empty;
  EXPECT_THROW(repair_mesh(empty, 0.01, 175, 1e-3, 0), std::invalid_argument);
}

}  // namespace
}  // namespace plyvex
