// Surface patches between intersection paths, the ray depth of faces, the
// classification of patches by depth or by the orientation of the crossing
// sheets, and the sides of one path.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/errors.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "vorn/debug.h"

namespace plyvex {

namespace {

const char* const source_path = "fab/geom/mesh-intersections";

// Two hits this close along the ray (in ray parameter) are taken to be at the
// same point: the ray passes through the edge the two faces share.
constexpr double same_hit_parameter = 1e-10;
// Radius of the jitter applied to the direction and to the barycentric
// origin when a ray has to be recast.
constexpr double recast_jitter = 0.2;

void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

vorn::Vec3 unit_or_x(const vorn::Vec3& v) {
  double l = v.magnitude();
  if (l == 0 || !std::isfinite(l)) return vorn::Vec3(1, 0, 0);
  return v / l;
}

triangle_t<3> face_triangle(const vorn::TriMesh& mesh, OpenMesh::FaceHandle f) {
  auto vs = mesh.vertex_handles(f);
  return triangle_t<3>(mesh.point(vs[0]), mesh.point(vs[1]), mesh.point(vs[2]));
}

// Whether the hits of one cast can be counted: no grazing hit, and no two
// hits at one point on faces sharing an edge that the ray crosses the same
// way (a pass through that edge, counted twice). Hits must be sorted by t.
bool countable(const vorn::TriMesh& mesh, OpenMesh::FaceHandle face,
               const std::vector<ray_intersection_result_t<3>>& hits, const face_index_map_t& face_to_index,
               const index_face_map_t& index_to_face) {
  int own = -1;
  if (face.is_valid()) {
    auto it = face_to_index.find(face);
    if (it != face_to_index.end()) own = it->second;
  }
  const std::size_t n = hits.size();
  for (std::size_t k = 0; k < n; k++) {
    if (hits[k].leaf->id == own) continue;
    if (hits[k].grazing) return false;
    const OpenMesh::FaceHandle fk = index_to_face.at(hits[k].leaf->id);
    for (std::size_t l = k + 1; l < n && std::fabs(hits[k].t - hits[l].t) <= same_hit_parameter; l++) {
      if (hits[l].leaf->id == own) continue;
      const OpenMesh::FaceHandle fl = index_to_face.at(hits[l].leaf->id);
      if (mesh.common_edge(fk, fl).is_valid() && hits[k].against_normal == hits[l].against_normal) return false;
    }
  }
  return true;
}

}  // namespace

nonclosed_error::nonclosed_error(const std::string& what) : std::runtime_error(what) {}

void index_for_depth(const vorn::TriMesh& mesh, depth_index_t& index) {
  index.face_to_index.clear();
  index.index_to_face.clear();
  std::vector<triangle_t<3>> tris;
  int i = 0;
  for (auto f : mesh.faces()) {
    index.face_to_index[f] = i;
    index.index_to_face[i] = f;
    tris.push_back(face_triangle(mesh, f));
    i++;
  }
  index.tree.init(tris);
}

int face_depth(const triangle_t<3>& triangle, const vorn::TriMesh& mesh, OpenMesh::FaceHandle face,
               const abb_tree_t<3, 2>& tree, std::vector<ray_intersection_result_t<3>>& hits,
               const face_index_map_t& face_to_index, const index_face_map_t& index_to_face) {
  rng_t generator(0);
  const vorn::Vec3& p0 = triangle.p0;
  const vorn::Vec3& p1 = triangle.p1;
  const vorn::Vec3& p2 = triangle.p2;
  const double third = 1.0 / 3.0;
  vorn::Vec3 c = p0 * third + p1 * third + p2 * third;
  vorn::Vec3 n = unit_or_x(vorn::cross(p1 - p0, p2 - p0));

  // The cast must leave the tree's box wherever the origin lies: a triangle
  // of a first mesh far outside a second one is counted against all of it.
  const auto& box = tree.box();
  bool empty = false;
  for (int a = 0; a < 3; a++)
    if (!(box.max[a] >= box.min[a])) empty = true;
  const double half_diagonal = empty ? 0.0 : 0.5 * (box.max - box.min).magnitude();

  int own = -1;
  if (face.is_valid()) {
    auto it = face_to_index.find(face);
    if (it != face_to_index.end()) own = it->second;
  }

  for (int cast = 0;; cast++) {
    hits.clear();
    const double length = empty ? 0.0 : 2 * half_diagonal + (c - box.ctr()).magnitude();
    tree.ray_intersection(c, c + length * n, hits);
    std::sort(hits.begin(), hits.end());
    if (countable(mesh, face, hits, face_to_index, index_to_face)) break;
    if (cast >= max_depth_recasts)
      throw degeneracy_error("face_depth: no ray from the triangle could be counted after " +
                             std::to_string(max_depth_recasts) + " jittered recasts");
    n = unit_or_x(jitter_position(n, recast_jitter, generator));
    vorn::Vec3 w = jitter_position(vorn::Vec3(third, third, third), recast_jitter, generator);
    const double u = w[0], v = w[1];
    c = u * p0 + v * p1 + (1 - u - v) * p2;
  }

  int depth = 0;
  for (const auto& hit : hits) {
    if (hit.leaf->id == own) continue;
    depth += hit.against_normal ? -1 : 1;
  }
  return depth;
}

std::vector<int> face_depths(const vorn::TriMesh& mesh, const std::vector<OpenMesh::FaceHandle>& faces) {
  depth_index_t index;
  index_for_depth(mesh, index);
  std::vector<int> result(faces.size(), 0);
  std::vector<ray_intersection_result_t<3>> hits;
  for (std::size_t i = 0; i < faces.size(); i++)
    result[i] = face_depth(face_triangle(mesh, faces[i]), mesh, faces[i], index.tree, hits, index.face_to_index,
                           index.index_to_face);
  return result;
}

int face_depth(const vorn::TriMesh& mesh, OpenMesh::FaceHandle face) { return face_depths(mesh, {face})[0]; }

namespace {

// Signs "patch" from the patch depths: +id where the depth is the wanted one.
void sign_patches(vorn::TriMesh& mesh, OpenMesh::FPropHandleT<int> patch, const std::vector<PatchInfo>& patches,
                  int depth) {
  for (auto f : mesh.faces()) {
    const int a = std::abs(mesh.property(patch, f));
    if (a < 1 || a > int(patches.size()))
      throw std::runtime_error("classify_patches: face " + std::to_string(f.idx()) + " carries patch " +
                               std::to_string(a) + ", which has no record");
    mesh.property(patch, f) = patches[a - 1].depth == depth ? a : -a;
  }
}

// Depth of the first face met of each patch, against a prepared index; the
// face is excluded from its own count when it belongs to the indexed mesh.
std::unordered_map<int, int> first_face_depths(const vorn::TriMesh& mesh, OpenMesh::FPropHandleT<int> patch,
                                               const vorn::TriMesh& indexed, const depth_index_t& index,
                                               bool same_mesh) {
  std::unordered_map<int, int> depths;
  std::vector<ray_intersection_result_t<3>> hits;
  for (auto f : mesh.faces()) {
    const int p = mesh.property(patch, f);
    if (depths.count(p)) continue;
    depths[p] = face_depth(face_triangle(mesh, f), indexed, same_mesh ? f : OpenMesh::FaceHandle(), index.tree, hits,
                           index.face_to_index, index.index_to_face);
  }
  return depths;
}

}  // namespace

void classify_patches(vorn::TriMesh& mesh, const vorn::TriMesh& second, std::vector<PatchInfo>& patches, int depth) {
  OpenMesh::FPropHandleT<int> patch;
  const bool there = mesh.get_property_handle(patch, "patch");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");
  depth_index_t index;
  index_for_depth(second, index);
  auto depths = first_face_depths(mesh, patch, second, index, false);
  for (auto& p : patches) {
    auto it = depths.find(p.id);
    p.depth = it == depths.end() ? INT_MAX : it->second;
  }
  sign_patches(mesh, patch, patches, depth);
}

void classify_patches(vorn::TriMesh& mesh, const std::vector<EFIntersection>&, std::vector<PatchInfo>& patches,
                      int depth) {
  OpenMesh::FPropHandleT<int> patch;
  const bool there = mesh.get_property_handle(patch, "patch");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");
  mesh.request_face_normals();
  for (auto f : mesh.all_faces()) mesh.set_normal(f, mesh.calc_face_normal(f));
  depth_index_t index;
  index_for_depth(mesh, index);
  auto depths = first_face_depths(mesh, patch, mesh, index, true);
  for (auto& p : patches) {
    auto it = depths.find(p.id);
    p.depth = it == depths.end() ? 0 : it->second;
  }
  sign_patches(mesh, patch, patches, depth);
}

int delete_inside_faces(vorn::TriMesh& mesh) {
  OpenMesh::FPropHandleT<int> patch;
  const bool found = mesh.get_property_handle(patch, "patch");
  check(found, __PRETTY_FUNCTION__, __LINE__, "found");
  mesh.request_vertex_status();
  mesh.request_edge_status();
  mesh.request_face_status();
  int count = 0;
  for (auto f : mesh.faces()) {
    if (mesh.property(patch, f) < 0) {
      mesh.delete_face(f, true);
      count++;
    }
  }
  mesh.garbage_collection();
  return count;
}

}  // namespace plyvex
