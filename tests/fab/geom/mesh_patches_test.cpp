#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <stdexcept>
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

// Two cubes in one mesh, A = [-1, 1]^3 and B of side 2 centred at
// (1, 0.7, 0.4), cut along their one intersection loop. Each cube's surface
// inside the other has area 4.98, outside 19.02.
struct crossing_cubes_t {
  TriMesh mesh;
  std::vector<EFIntersection> records;
  std::vector<PathType> paths;
  crossing_cubes_t() {
    make_cube(mesh, Vec3(0, 0, 0), Vec3(2, 2, 2), grey);
    make_cube(mesh, Vec3(1, 0.7, 0.4), Vec3(2, 2, 2), grey);
    mesh.request_vertex_status();
    mesh.request_edge_status();
    mesh.request_face_status();
    records = find_self_intersections_trusty(mesh, false);
    auto triangulations = retriangulate_faces(mesh, records);
    split_intersecting_primitives(mesh, triangulations);
    paths = find_paths(mesh, records);
  }
};
constexpr double area_inside = 1.3 * 1.6 + 1.0 * 1.6 + 1.0 * 1.3;

TEST(FindPatches, CrossingCubesFallIntoFourPatchesAlongOnePath) {
  crossing_cubes_t c;
  ASSERT_EQ(c.paths.size(), 1u);
  auto patches = find_patches(c.mesh, c.records);
  ASSERT_EQ(patches.size(), 4u);
  std::vector<double> areas;
  int faces = 0;
  for (std::size_t i = 0; i < patches.size(); i++) {
    EXPECT_EQ(patches[i].id, int(i) + 1);
    EXPECT_EQ(patches[i].paths, std::set<int>{0});
    areas.push_back(patches[i].area);
    faces += patches[i].num_faces;
  }
  std::sort(areas.begin(), areas.end());
  EXPECT_NEAR(areas[0], area_inside, 1e-9);
  EXPECT_NEAR(areas[1], area_inside, 1e-9);
  EXPECT_NEAR(areas[2], 24 - area_inside, 1e-9);
  EXPECT_NEAR(areas[3], 24 - area_inside, 1e-9);
  OpenMesh::FPropHandleT<int> patch;
  ASSERT_TRUE(c.mesh.get_property_handle(patch, "patch"));
  std::vector<int> counted(4, 0);
  for (auto f : c.mesh.faces()) counted.at(c.mesh.property(patch, f) - 1)++;
  for (int i = 0; i < 4; i++) EXPECT_EQ(counted[i], patches[i].num_faces);
  int live = 0;
  for (auto f : c.mesh.faces()) live += f.is_valid();
  EXPECT_EQ(faces, live);
}

// Both classifications agree on the crossing cubes: the caps inside the
// other cube lie one level deeper and go.
TEST(ClassifyPatches, ByDepthAndByNormalsRejectTheInnerCaps) {
  for (bool by_normals : {false, true}) {
    SCOPED_TRACE(by_normals ? "by normals" : "by depth");
    crossing_cubes_t c;
    auto patches = find_patches(c.mesh, c.records);
    if (by_normals) {
      classify_patches_by_normals(c.mesh, c.records, c.paths, patches);
      for (const auto& p : patches) {
        const bool inner = p.area < 12;
        EXPECT_GT(inner ? p.inside_length : p.outside_length, 0.0);
        EXPECT_EQ(inner ? p.outside_length : p.inside_length, 0.0);
      }
    } else {
      classify_patches(c.mesh, c.records, patches, 0);
    }
    for (const auto& p : patches) EXPECT_EQ(p.depth, p.area < 12 ? 1 : 0);
    const double before = c.mesh.area();
    delete_inside_faces(c.mesh);
    EXPECT_NEAR(before - c.mesh.area(), 2 * area_inside, 1e-9);
  }
}

TEST(ClassifySides, ThePathCutsEachCubeInTwoAndTheInnerSidesGo) {
  crossing_cubes_t c;
  EXPECT_EQ(classify_sides(c.mesh, c.records, 0), 4);
  auto deletable = determine_deletable_sides(c.mesh, c.records, 0);
  EXPECT_EQ(deletable.size(), 2u);
  const double before = c.mesh.area();
  delete_deletable_faces(c.mesh);
  EXPECT_NEAR(before - c.mesh.area(), 2 * area_inside, 1e-9);
}

// Two sheets crossing along the segment (0,0,0)-(1,0,0): sheet A in the xy
// plane (normal +z), sheet B in the xz plane (normal -y), each two triangles
// over its own copy of the segment. Record 0 stands for the crossing at the
// origin (edge vertex on A, face vertex on B), record 1 for the one at
// (1,0,0). Faces: 0 = A's +y half, 1 = A's -y half, 2 = B's +z half,
// 3 = B's -z half.
struct crossing_sheets_t {
  TriMesh mesh;
  std::vector<EFIntersection> records;
  explicit crossing_sheets_t(const std::vector<int>& patch_of_face) {
    auto v = [&](double x, double y, double z) { return mesh.add_vertex(Vec3(x, y, z)); };
    const auto e = v(0, 0, 0), qe = v(1, 0, 0), a = v(0.5, 1, 0), a2 = v(0.5, -1, 0);
    const auto f = v(0, 0, 0), qf = v(1, 0, 0), b = v(0.5, 0, 1), b2 = v(0.5, 0, -1);
    mesh.add_face(e, qe, a);
    mesh.add_face(qe, e, a2);
    mesh.add_face(f, qf, b);
    mesh.add_face(qf, f, b2);
    records.resize(2);
    records[0].kind = 0, records[0].edge_vertex = e, records[0].face_vertex = f;
    records[1].kind = 0, records[1].edge_vertex = qe, records[1].face_vertex = qf, records[1].point = Vec3(1, 0, 0);
    records[0].neighbours = {1};
    OpenMesh::VPropHandleT<int> intersection;
    mesh.add_property(intersection, "intersection");
    for (auto w : {e, f}) mesh.property(intersection, w) = 0;
    for (auto w : {qe, qf}) mesh.property(intersection, w) = 1;
    for (auto w : {a, a2, b, b2}) mesh.property(intersection, w) = -1;
    OpenMesh::FPropHandleT<int> patch;
    mesh.add_property(patch, "patch");
    for (int i = 0; i < 4; i++) mesh.property(patch, OpenMesh::FaceHandle(i)) = patch_of_face[i];
  }
};

TEST(ClassificationEdges, PairOneHalfedgeOnEachSheetTowardsTheNeighbour) {
  crossing_sheets_t s({1, 2, 3, 4});
  auto pairs = get_classification_edges(s.mesh, s.records, 0);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(s.mesh.face_handle(pairs[0].first).idx(), 0);
  EXPECT_EQ(s.mesh.face_handle(pairs[0].second).idx(), 2);
  // A neighbour only the face vertex reaches: (that halfedge, invalid).
  const auto f = s.records[0].face_vertex;
  const OpenMesh::VertexHandle b2(7);
  s.records[1].kind = 1;  // looked for by its edge vertex alone
  s.records[1].edge_vertex = b2;
  pairs = get_classification_edges(s.mesh, s.records, 0);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(s.mesh.from_vertex_handle(pairs[0].first), f);
  EXPECT_EQ(s.mesh.to_vertex_handle(pairs[0].first), b2);
  EXPECT_FALSE(pairs[0].second.is_valid());
  // One that neither reaches: both invalid.
  s.records[1].edge_vertex = s.mesh.add_vertex(Vec3(5, 5, 5));
  pairs = get_classification_edges(s.mesh, s.records, 0);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_FALSE(pairs[0].first.is_valid());
  EXPECT_FALSE(pairs[0].second.is_valid());
  // A kind-1 record has none of its own.
  EXPECT_TRUE(get_classification_edges(s.mesh, s.records, 1).empty());
}

TEST(AssignPatchDepthByNormals, SidesBehindTheCrossingSheetLieOneLevelDeeper) {
  // A's +y half lies behind B (y . -y < 0), B's -z half behind A.
  crossing_sheets_t s({1, 2, 3, 4});
  std::vector<PatchInfo> patches(4);
  for (int i = 0; i < 4; i++) patches[i].id = i + 1;
  EXPECT_EQ(assign_patch_depth_by_normals(s.mesh, s.records, {}, patches), 1);
  const std::vector<int> depths = {1, 0, 0, 1};
  const std::vector<double> inside = {1, 0, 0, 1}, outside = {0, 1, 1, 0};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE("patch " + std::to_string(i + 1));
    EXPECT_EQ(patches[i].depth, depths[i]);
    EXPECT_DOUBLE_EQ(patches[i].inside_length, inside[i]);
    EXPECT_DOUBLE_EQ(patches[i].outside_length, outside[i]);
  }
}

TEST(AssignPatchDepthByNormals, ContradictoryRelationsEndInAnError) {
  // Patch 1 holds A's +y half and B's +z half, patch 2 the other halves:
  // A says 2 -> 1 deeper, B says 1 -> 2 deeper, a cycle that never settles.
  crossing_sheets_t s({1, 2, 1, 2});
  std::vector<PatchInfo> patches(2);
  for (int i = 0; i < 2; i++) patches[i].id = i + 1;
  EXPECT_THROW(assign_patch_depth_by_normals(s.mesh, s.records, {}, patches), std::runtime_error);
}

}  // namespace
}  // namespace plyvex
