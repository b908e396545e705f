#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <climits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "support/meshes.h"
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

// ------------------------------------------------ fast roads against slow

// A value kept in a property of a type the deletion knows nothing of.
struct tag_t {
  int a = 0;
  double b = 0;
};

// Everything deletion and collection may change, element by element.
void expect_same_mesh(const TriMesh& a, const TriMesh& b) {
  ASSERT_EQ(a.n_vertices(), b.n_vertices());
  ASSERT_EQ(a.n_edges(), b.n_edges());
  ASSERT_EQ(a.n_faces(), b.n_faces());
  for (auto v : a.all_vertices()) {
    ASSERT_EQ(a.point(v), b.point(v)) << "vertex " << v.idx();
    ASSERT_EQ(a.halfedge_handle(v), b.halfedge_handle(v)) << "vertex " << v.idx();
    ASSERT_EQ(a.status(v).bits(), b.status(v).bits()) << "vertex " << v.idx();
  }
  for (auto h : a.all_halfedges()) {
    ASSERT_EQ(a.to_vertex_handle(h), b.to_vertex_handle(h)) << "halfedge " << h.idx();
    ASSERT_EQ(a.next_halfedge_handle(h), b.next_halfedge_handle(h)) << "halfedge " << h.idx();
    ASSERT_EQ(a.prev_halfedge_handle(h), b.prev_halfedge_handle(h)) << "halfedge " << h.idx();
    ASSERT_EQ(a.face_handle(h), b.face_handle(h)) << "halfedge " << h.idx();
    ASSERT_EQ(a.has_halfedge_status(), b.has_halfedge_status());
    if (a.has_halfedge_status()) {
      ASSERT_EQ(a.status(h).bits(), b.status(h).bits()) << "halfedge " << h.idx();
    }
  }
  for (auto e : a.all_edges()) ASSERT_EQ(a.status(e).bits(), b.status(e).bits()) << "edge " << e.idx();
  for (auto f : a.all_faces()) {
    ASSERT_EQ(a.halfedge_handle(f), b.halfedge_handle(f)) << "face " << f.idx();
    ASSERT_EQ(a.status(f).bits(), b.status(f).bits()) << "face " << f.idx();
  }
  auto same_values = [](const auto& pa, const auto& pb, const char* what) {
    ASSERT_EQ(pa.n_elements(), pb.n_elements()) << what;
    for (std::size_t i = 0; i < pa.n_elements(); i++) ASSERT_TRUE(pa[int(i)] == pb[int(i)]) << what << " " << i;
  };
  OpenMesh::FPropHandleT<int> patch_a, patch_b;
  ASSERT_TRUE(a.get_property_handle(patch_a, "patch") && b.get_property_handle(patch_b, "patch"));
  same_values(a.property(patch_a), b.property(patch_b), "patch");
  OpenMesh::VPropHandleT<double> weight_a, weight_b;
  ASSERT_TRUE(a.get_property_handle(weight_a, "weight") && b.get_property_handle(weight_b, "weight"));
  same_values(a.property(weight_a), b.property(weight_b), "weight");
  OpenMesh::HPropHandleT<int> label_a, label_b;
  ASSERT_TRUE(a.get_property_handle(label_a, "label") && b.get_property_handle(label_b, "label"));
  same_values(a.property(label_a), b.property(label_b), "label");
  OpenMesh::EPropHandleT<bool> flag_a, flag_b;
  ASSERT_TRUE(a.get_property_handle(flag_a, "flag") && b.get_property_handle(flag_b, "flag"));
  same_values(a.property(flag_a), b.property(flag_b), "flag");
  OpenMesh::FPropHandleT<tag_t> tag_a, tag_b;
  ASSERT_TRUE(a.get_property_handle(tag_a, "tag") && b.get_property_handle(tag_b, "tag"));
  for (auto f : a.all_faces()) {
    ASSERT_EQ(a.property(tag_a, f).a, b.property(tag_b, f).a) << "tag " << f.idx();
    ASSERT_EQ(a.property(tag_a, f).b, b.property(tag_b, f).b) << "tag " << f.idx();
  }
  ASSERT_EQ(a.has_face_normals(), b.has_face_normals());
  if (a.has_face_normals()) {
    for (auto f : a.all_faces()) ASSERT_EQ(a.normal(f), b.normal(f)) << "normal " << f.idx();
  }
}

// The faces with a negative "patch" deleted face by face through the kernel,
// then the kernel's own garbage collection.
void delete_by_kernel(TriMesh& mesh) {
  OpenMesh::FPropHandleT<int> patch;
  ASSERT_TRUE(mesh.get_property_handle(patch, "patch"));
  mesh.request_vertex_status();
  mesh.request_edge_status();
  mesh.request_face_status();
  for (auto f : mesh.faces())
    if (mesh.property(patch, f) < 0) mesh.delete_face(f, true);
  mesh.garbage_collection();
}

TEST(DeleteInsideFaces, LeavesTheMeshTheKernelsDeletionAndCollectionLeave) {
  // Random signs tear the surfaces into fragments meeting at single vertices
  // (several boundary gaps around one vertex) and leave whole fans and
  // isolated vertices behind; some faces are already deleted (uncollected)
  // or hidden, and properties of every kind and of an unknown type ride along.
  struct named_case {
    std::string name;
    int shells;
    double doomed;     // chance of a face going
    double predelete;  // chance of a face deleted beforehand
    bool hide;
  };
  const std::vector<named_case> cases = {
      {"one sphere, half of the faces", 1, 0.5, 0, false},
      {"two crossing spheres, a few faces", 2, 0.1, 0, false},
      {"three spheres, most faces", 3, 0.9, 0, false},
      {"garbage left from before", 2, 0.4, 0.1, false},
      {"hidden faces stay", 2, 0.5, 0.05, true},
      {"every face", 1, 1.0, 0, false},
      {"no face", 1, 0.0, 0.1, false},
  };
  for (const auto& c : cases)
    for (unsigned seed = 1; seed <= 4; seed++) {
      SCOPED_TRACE(c.name + ", seed " + std::to_string(seed));
      rng_t gen(seed);
      TriMesh m;
      for (int i = 0; i < c.shells; i++)
        plyvex_test::add_sphere(m, 2, Vec3(random_real(gen, -1, 1), random_real(gen, -1, 1), 0), random_real(gen, 0.5, 2));
      for (int i = 0; i < 3; i++) m.add_vertex(Vec3(i, 0, 9));  // isolated from the start
      m.request_vertex_status();
      m.request_edge_status();
      m.request_face_status();
      m.request_halfedge_status();
      m.request_face_normals();
      m.update_face_normals();
      OpenMesh::FPropHandleT<int> patch;
      OpenMesh::VPropHandleT<double> weight;
      OpenMesh::HPropHandleT<int> label;
      OpenMesh::EPropHandleT<bool> flag;
      OpenMesh::FPropHandleT<tag_t> tag;
      m.add_property(patch, "patch");
      m.add_property(weight, "weight");
      m.add_property(label, "label");
      m.add_property(flag, "flag");
      m.add_property(tag, "tag");
      for (auto v : m.all_vertices()) m.property(weight, v) = random_real(gen, 0, 1);
      for (auto h : m.all_halfedges()) m.property(label, h) = random_int(gen, 0, 1000);
      for (auto e : m.all_edges()) m.property(flag, e) = random_int(gen, 0, 1) == 1;
      for (auto f : m.all_faces()) {
        m.property(tag, f) = {f.idx(), random_real(gen, 0, 1)};
        m.property(patch, f) = random_real(gen, 0, 1) < c.doomed ? -1 : 1;
      }
      for (auto f : m.all_faces()) {
        if (random_real(gen, 0, 1) < c.predelete) m.delete_face(f, random_int(gen, 0, 1) == 1);
        else if (c.hide && random_real(gen, 0, 1) < 0.1) m.status(f).set_hidden(true);
      }
      TriMesh expected(m);
      delete_by_kernel(expected);
      int doomed = 0;
      for (auto f : m.faces()) doomed += m.property(patch, f) < 0;
      EXPECT_EQ(delete_inside_faces(m), doomed);
      expect_same_mesh(m, expected);
    }
}

TEST(DeleteInsideFaces, CrossingCubesEndAsTheKernelLeavesThem) {
  crossing_cubes_t c;
  auto patches = find_patches(c.mesh, c.records);
  classify_patches(c.mesh, c.records, patches, 0);
  OpenMesh::VPropHandleT<double> weight;
  OpenMesh::HPropHandleT<int> label;
  OpenMesh::EPropHandleT<bool> flag;
  OpenMesh::FPropHandleT<tag_t> tag;
  c.mesh.add_property(weight, "weight");
  c.mesh.add_property(label, "label");
  c.mesh.add_property(flag, "flag");
  c.mesh.add_property(tag, "tag");
  for (auto v : c.mesh.all_vertices()) c.mesh.property(weight, v) = v.idx();
  for (auto h : c.mesh.all_halfedges()) c.mesh.property(label, h) = h.idx();
  for (auto e : c.mesh.all_edges()) c.mesh.property(flag, e) = e.idx() % 3 == 0;
  for (auto f : c.mesh.all_faces()) c.mesh.property(tag, f) = {f.idx(), 0.5 * f.idx()};
  TriMesh expected(c.mesh);
  delete_by_kernel(expected);
  delete_inside_faces(c.mesh);
  expect_same_mesh(c.mesh, expected);
}

// The patches by a plain walk over the mesh, as the definition reads.
std::vector<PatchInfo> patches_by_walk(const TriMesh& m, const std::vector<EFIntersection>& records,
                                       std::vector<int>& labels) {
  labels.assign(m.n_faces(), 0);
  std::vector<PatchInfo> result;
  for (auto seed : m.faces()) {
    if (labels[std::size_t(seed.idx())] != 0) continue;
    PatchInfo info;
    info.id = int(result.size()) + 1;
    labels[std::size_t(seed.idx())] = info.id;
    std::vector<OpenMesh::FaceHandle> work{seed};
    while (!work.empty()) {
      const OpenMesh::FaceHandle f = work.back();
      work.pop_back();
      info.area += m.area(f);
      info.num_faces++;
      for (auto h : m.fh_range(f)) {
        const OpenMesh::FaceHandle g = m.opposite_face_handle(h);
        if (!g.is_valid()) continue;
        const int p = path_id(m, records, m.from_vertex_handle(h), m.to_vertex_handle(h));
        if (p != -1) {
          info.paths.insert(p);
        } else if (labels[std::size_t(g.idx())] == 0) {
          labels[std::size_t(g.idx())] = info.id;
          work.push_back(g);
        }
      }
    }
    result.push_back(info);
  }
  return result;
}

TEST(FindPatches, AgreeWithAPlainWalkOnSeededCrossingSpheres) {
  // Two or three spheres crossing one another, cut along their curves; some
  // faces hidden afterwards (never a seed, still walked into). The areas
  // must agree to the last bit: the faces are summed in the same order.
  for (unsigned seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng_t gen(seed);
    TriMesh m;
    const int shells = random_int(gen, 2, 3);
    for (int i = 0; i < shells; i++)
      plyvex_test::add_sphere(m, 2, Vec3(random_real(gen, -0.6, 0.6), random_real(gen, -0.6, 0.6), random_real(gen, -0.6, 0.6)),
                              random_real(gen, 0.7, 1.3));
    m.request_vertex_status();
    m.request_edge_status();
    m.request_face_status();
    std::vector<EFIntersection> records = find_self_intersections_trusty(m, false);
    split_intersecting_primitives(m, retriangulate_faces(m, records));
    find_paths(m, records);
    for (auto f : m.faces())
      if (random_int(gen, 0, 49) == 0) m.status(f).set_hidden(true);
    std::vector<int> labels;
    const std::vector<PatchInfo> expected = patches_by_walk(m, records, labels);
    const std::vector<PatchInfo> patches = find_patches(m, records);
    ASSERT_EQ(patches.size(), expected.size());
    EXPECT_GT(patches.size(), 1u);
    for (std::size_t i = 0; i < patches.size(); i++) {
      EXPECT_EQ(patches[i].id, expected[i].id);
      EXPECT_EQ(patches[i].num_faces, expected[i].num_faces);
      EXPECT_EQ(patches[i].area, expected[i].area);
      EXPECT_EQ(patches[i].paths, expected[i].paths);
    }
    OpenMesh::FPropHandleT<int> patch;
    ASSERT_TRUE(m.get_property_handle(patch, "patch"));
    for (auto f : m.all_faces()) EXPECT_EQ(m.property(patch, f), labels[std::size_t(f.idx())]) << "face " << f.idx();
  }
}

// The depth of the first face of each patch, asked of the tree road.
std::map<int, int> first_face_depths_by_tree(const TriMesh& mesh, const TriMesh* second) {
  OpenMesh::FPropHandleT<int> patch;
  EXPECT_TRUE(mesh.get_property_handle(patch, "patch"));
  std::map<int, int> depths;
  depth_index_t index;
  index_for_depth(second ? *second : mesh, index);
  std::vector<ray_intersection_result_t<3>> hits;
  for (auto f : mesh.faces()) {
    const int p = mesh.property(patch, f);
    if (depths.count(p)) continue;
    auto vs = mesh.vertex_handles(f);
    const triangle_t<3> tri(mesh.point(vs[0]), mesh.point(vs[1]), mesh.point(vs[2]));
    depths[p] = face_depth(tri, second ? *second : mesh, second ? OpenMesh::FaceHandle() : f, index.tree, hits,
                           index.face_to_index, index.index_to_face);
  }
  return depths;
}

TEST(ClassifyPatches, DepthsAgreeWithTheTreeOnSeededShells) {
  // Spheres and boxes scattered so that some nest, some cross and some lie
  // apart; faces grouped into patches by shell, or at random into few or
  // into more patches than the scan takes on (then the tree answers). The
  // mirrored box's diagonals meet the rays of an axis-aligned box inside it
  // on shared edges, which forces recasts.
  struct named_case {
    std::string name;
    int groups;  // 0: one patch per shell
    bool against_second;
  };
  const std::vector<named_case> cases = {
      {"patch per shell", 0, false}, {"five random patches", 5, false},  {"many random patches", 100, false},
      {"against a second mesh", 0, true}, {"random patches against a second mesh", 7, true},
  };
  for (const auto& c : cases)
    for (unsigned seed = 1; seed <= 5; seed++) {
      SCOPED_TRACE(c.name + ", seed " + std::to_string(seed));
      rng_t gen(seed);
      TriMesh m, second;
      auto scatter = [&](TriMesh& into) {
        const int shells = random_int(gen, 2, 4);
        for (int i = 0; i < shells; i++) {
          const Vec3 centre(random_real(gen, -1, 1), random_real(gen, -1, 1), random_real(gen, -1, 1));
          TriMesh shell;
          if (random_int(gen, 0, 1) == 0) plyvex_test::add_sphere(shell, 2, centre, random_real(gen, 0.3, 2.5));
          else make_cube(shell, centre, Vec3(random_real(gen, 0.5, 4), random_real(gen, 0.5, 4), random_real(gen, 0.5, 4)), grey);
          if (random_int(gen, 0, 3) == 0) flip_mesh(shell);
          into.add_mesh(shell);
        }
      };
      scatter(m);
      TriMesh mirrored;
      make_cube(mirrored, Vec3(0, 0, 0), Vec3(9, 9, 9), grey);
      mirror(mirrored, plane_t(Vec3(0, 0, 0), Vec3(0, 1, 0)));
      TriMesh box;
      make_cube(box, Vec3(0, 0, 0), Vec3(3, 3, 3), grey);
      if (c.against_second) {
        scatter(second);
        second.add_mesh(mirrored);
        m.add_mesh(box);
      } else {
        m.add_mesh(mirrored);
        m.add_mesh(box);
      }
      OpenMesh::FPropHandleT<int> patch;
      m.add_property(patch, "patch");
      const auto components = get_connected_components(m);
      for (std::size_t i = 0; i < components.size(); i++)
        for (auto f : components[i])
          m.property(patch, f) = c.groups == 0 ? int(i) + 1 : random_int(gen, 1, c.groups);
      const int n_patches = c.groups == 0 ? int(components.size()) : c.groups;
      std::vector<PatchInfo> patches(std::size_t(n_patches + 1));  // the last record has no face
      for (int i = 0; i <= n_patches; i++) patches[std::size_t(i)].id = i + 1;

      const std::map<int, int> expected = first_face_depths_by_tree(m, c.against_second ? &second : nullptr);
      const int wanted = random_int(gen, 0, 1);
      const TriMesh before(m);
      if (c.against_second) classify_patches(m, second, patches, wanted);
      else classify_patches(m, std::vector<EFIntersection>(), patches, wanted);
      for (const auto& p : patches) {
        auto it = expected.find(p.id);
        const int none = c.against_second ? INT_MAX : 0;
        EXPECT_EQ(p.depth, it == expected.end() ? none : it->second) << "patch " << p.id;
      }
      for (auto f : m.faces()) {
        const int id = before.property(patch, f);
        EXPECT_EQ(m.property(patch, f), patches[std::size_t(id - 1)].depth == wanted ? id : -id);
      }
    }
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
