#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;

const vorn::OVec<unsigned char, 4> grey(128, 128, 128, 255);

struct shell_t {
  Vec3 centre, size;
  bool inward;  // faces turned towards the inside
  int depth;    // expected depth of every face of the shell
};

// Appends the shells as separate components and checks that each face's depth
// is that of its shell.
void expect_shell_depths(const std::vector<shell_t>& shells) {
  TriMesh m;
  std::vector<int> expected;
  for (const auto& s : shells) {
    TriMesh cube;
    make_cube(cube, s.centre, s.size, grey);
    if (s.inward) flip_mesh(cube);
    m.add_mesh(cube);
    expected.insert(expected.end(), cube.n_faces(), s.depth);
  }
  std::vector<OpenMesh::FaceHandle> faces(m.all_faces().begin(), m.all_faces().end());
  const std::vector<int> depths = face_depths(m, faces);
  ASSERT_EQ(depths.size(), faces.size());
  for (std::size_t i = 0; i < faces.size(); i++) {
    SCOPED_TRACE("face " + std::to_string(i));
    EXPECT_EQ(depths[i], expected[i]);
    EXPECT_EQ(face_depth(m, faces[i]), expected[i]);
  }
}

TEST(FaceDepth, NestedShellsCountTheShellsInFrontOfEachFace) {
  // Centres are off-set so rays from one shell meet the others away from and
  // through their edges alike: the recasts must give the same count.
  struct named_case {
    std::string name;
    std::vector<shell_t> shells;
  };
  const std::vector<named_case> cases = {
      {"single cube", {{Vec3(0, 0, 0), Vec3(2, 2, 2), false, 0}}},
      {"cube inside cube", {{Vec3(0, 0, 0), Vec3(4, 4, 4), false, 0}, {Vec3(0, 0, 0), Vec3(2, 2, 2), false, 1}}},
      {"three nested, off centre",
       {{Vec3(0, 0, 0), Vec3(8, 8, 8), false, 0},
        {Vec3(0.3, -0.2, 0.1), Vec3(5, 5, 5), false, 1},
        {Vec3(0.5, 0.1, -0.3), Vec3(1, 2, 1.5), false, 2}}},
      {"hollow solid: inner shell inward", {{Vec3(0, 0, 0), Vec3(4, 4, 4), false, 0}, {Vec3(0, 0, 0), Vec3(2, 2, 2), true, 0}}},
      {"two apart", {{Vec3(0, 0, 0), Vec3(1, 1, 1), false, 0}, {Vec3(3, 0, 0), Vec3(1, 1, 1), false, 0}}},
      {"inside-out cube alone", {{Vec3(0, 0, 0), Vec3(2, 2, 2), true, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_shell_depths(c.shells);
  }
}

TEST(FaceDepth, RayThroughASharedEdgeIsRecastAndCountedOnce) {
  // A unit cube inside a cube three times its size, same centre, the outer
  // one mirrored so that its face diagonals run across the inner ones: the
  // ray from the centroid of an inner triangle runs along an axis and meets
  // such an outer face exactly on its diagonal, where two outer triangles
  // share an edge and both hits leave the solid. Counted as they come, the
  // depth would be 2.
  TriMesh m;
  make_cube(m, Vec3(0, 0, 0), Vec3(3, 3, 3), grey);
  mirror(m, plane_t(Vec3(0, 0, 0), Vec3(0, 1, 0)));
  TriMesh inner;
  make_cube(inner, Vec3(0, 0, 0), Vec3(1, 1, 1), grey);
  m.add_mesh(inner);
  std::vector<OpenMesh::FaceHandle> faces;
  for (int i = 12; i < 24; i++) faces.push_back(OpenMesh::FaceHandle(i));
  for (int depth : face_depths(m, faces)) EXPECT_EQ(depth, 1);
}

TEST(ExtractDepth, KeepsTheComponentsOfTheRequestedDepth) {
  struct named_case {
    std::string name;
    bool outer_inward;
    int depth;
    double volume;  // of what is kept
  };
  const std::vector<named_case> cases = {
      {"outer for depth 0", false, 0, 64.0},
      {"inner for depth 1", false, 1, 1.0},
      {"nothing for depth 2", false, 2, 0.0},
      {"inside-out outer still depth 0", true, 0, 64.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m;
    make_cube(m, Vec3(0, 0, 0), Vec3(4, 4, 4), grey);
    if (c.outer_inward) flip_mesh(m);
    make_cube(m, Vec3(0.5, 0.2, 0.1), Vec3(1, 1, 1), grey);
    const TriMesh before(m);
    auto kept = extract_depth(m, c.depth);
    EXPECT_NEAR(kept->volume(), c.volume, 1e-9);
    EXPECT_EQ(kept->n_faces(), c.volume > 0 ? 12u : 0u);
    EXPECT_FALSE(c.volume > 0 && kept->has_boundary());
    EXPECT_EQ(m.n_faces(), before.n_faces());
    EXPECT_NEAR(m.volume(), before.volume(), 1e-12);
  }
}

TEST(ClassifyPatches, AgainstASecondMeshKeepsThePatchesOfTheRequestedDepth) {
  // Patch 1: a cube inside the second mesh; patch 2: a cube beside it, out
  // of reach of a ray as long as the second mesh's extent; patch 3: a record
  // that no face carries.
  struct named_case {
    std::string name;
    bool clipper_inward;
    int depth;
    std::vector<int> depths;  // expected per record
    int deleted;              // faces delete_inside_faces removes
    double volume_left;
  };
  const std::vector<named_case> cases = {
      {"outside kept", false, 0, {1, 0, INT_MAX}, 12, 8.0},
      {"inside kept", false, 1, {1, 0, INT_MAX}, 12, 1.0},
      {"inside-out clipper, its inside kept", true, -1, {-1, 0, INT_MAX}, 12, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh m;
    make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), grey);
    make_cube(m, Vec3(5, 0, 0), Vec3(2, 2, 2), grey);
    OpenMesh::FPropHandleT<int> patch;
    m.add_property(patch, "patch");
    for (auto f : m.faces()) m.property(patch, f) = f.idx() < 12 ? 1 : 2;
    std::vector<PatchInfo> patches(3);
    for (int i = 0; i < 3; i++) patches[i].id = i + 1;

    TriMesh clipper;
    make_cube(clipper, Vec3(0.2, 0.1, 0), Vec3(3, 3, 3), grey);
    if (c.clipper_inward) flip_mesh(clipper);
    classify_patches(m, clipper, patches, c.depth);
    for (int i = 0; i < 3; i++) EXPECT_EQ(patches[i].depth, c.depths[i]) << "record " << i;
    for (auto f : m.faces()) {
      const int id = f.idx() < 12 ? 1 : 2;
      EXPECT_EQ(m.property(patch, f), patches[id - 1].depth == c.depth ? id : -id);
    }
    EXPECT_EQ(delete_inside_faces(m), c.deleted);
    EXPECT_NEAR(m.volume(), c.volume_left, 1e-9);
    EXPECT_FALSE(m.has_boundary());
  }
}

TEST(ClassifyPatches, MissingPatchPropertyIsAnAssertion) {
  TriMesh m, second;
  make_cube(m, Vec3(0, 0, 0), Vec3(1, 1, 1), grey);
  std::vector<PatchInfo> patches;
  EXPECT_THROW(classify_patches(m, second, patches, 0), vorn::assertion_error);
  EXPECT_THROW(delete_inside_faces(m), vorn::assertion_error);
}

}  // namespace
}  // namespace plyvex
