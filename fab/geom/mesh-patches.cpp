// Surface patches between intersection paths, the ray depth of faces, the
// classification of patches by depth or by the orientation of the crossing
// sheets, and the sides of one path.
#include <algorithm>
#include <climits>
#include <set>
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

// Deletes (with their isolated vertices) the live faces `doomed` picks,
// collects the garbage and answers how many went.
template <class Pred>
int delete_faces_where(vorn::TriMesh& mesh, Pred doomed) {
  mesh.request_vertex_status();
  mesh.request_edge_status();
  mesh.request_face_status();
  int count = 0;
  for (auto f : mesh.faces()) {
    if (!doomed(f)) continue;
    mesh.delete_face(f, true);
    count++;
  }
  mesh.garbage_collection();
  return count;
}

}  // namespace

nonclosed_error::nonclosed_error(const std::string& what) : std::runtime_error(what) {}

void index_for_depth(const vorn::TriMesh& mesh, depth_index_t& index) {
  index.face_to_index.clear();
  index.index_to_face.clear();
  index.face_to_index.reserve(mesh.n_faces());
  index.index_to_face.reserve(mesh.n_faces());
  std::vector<triangle_t<3>> tris;
  tris.reserve(mesh.n_faces());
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
  return delete_faces_where(mesh, [&](OpenMesh::FaceHandle f) { return mesh.property(patch, f) < 0; });
}

// ------------------------------------------------------------------ patches

std::vector<PatchInfo> find_patches(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections) {
  OpenMesh::FPropHandleT<int> patch;
  if (!mesh.get_property_handle(patch, "patch")) mesh.add_property(patch, "patch");
  OpenMesh::VPropHandleT<VertexType> vertex_type;
  OpenMesh::VPropHandleT<int> vertex_intersection;
  const bool there = mesh.get_property_handle(vertex_type, "vertex type") &&
                     mesh.get_property_handle(vertex_intersection, "intersection");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");

  for (auto f : mesh.all_faces()) mesh.property(patch, f) = 0;
  std::vector<PatchInfo> result;
  int next_id = 1;
  std::vector<OpenMesh::FaceHandle> work;
  for (auto seed : mesh.faces()) {
    if (mesh.property(patch, seed) != 0) continue;
    PatchInfo info;
    info.id = next_id;
    mesh.property(patch, seed) = next_id;
    work.assign(1, seed);
    while (!work.empty()) {
      const OpenMesh::FaceHandle f = work.back();
      work.pop_back();
      info.area += mesh.area(f);
      info.num_faces++;
      for (auto h : mesh.fh_range(f)) {
        const OpenMesh::FaceHandle g = mesh.opposite_face_handle(h);
        if (!g.is_valid()) continue;
        const OpenMesh::VertexHandle from = mesh.to_vertex_handle(mesh.opposite_halfedge_handle(h));
        const int p = path_id(mesh, intersections, from, mesh.to_vertex_handle(h));
        if (p == -1) {
          if (mesh.property(patch, g) == 0) {
            mesh.property(patch, g) = next_id;
            work.push_back(g);
          }
        } else {
          info.paths.insert(p);
        }
      }
    }
    result.push_back(info);
    next_id++;
  }
  return result;
}

// ------------------------------------------ classification by orientation

namespace {

using edge_pair_t = std::pair<OpenMesh::HalfedgeHandle, OpenMesh::HalfedgeHandle>;

bool halfedge_deleted(const vorn::TriMesh& mesh, OpenMesh::HalfedgeHandle h) {
  return mesh.has_halfedge_status() && mesh.status(h).deleted();
}

// The first live outgoing halfedge of v (turning from v's own halfedge)
// whose end is one of `targets`; invalid when there is none.
template <class Targets>
OpenMesh::HalfedgeHandle outgoing_towards(const vorn::TriMesh& mesh, OpenMesh::VertexHandle v, const Targets& targets) {
  if (!v.is_valid() || v.idx() >= int(mesh.n_vertices())) return OpenMesh::HalfedgeHandle();
  const OpenMesh::HalfedgeHandle start = mesh.halfedge_handle(v);
  if (!start.is_valid()) return OpenMesh::HalfedgeHandle();
  OpenMesh::HalfedgeHandle h = start;
  // A turn never takes more steps than there are halfedges; broken
  // connectivity that would turn forever stops there.
  for (std::size_t step = 0; step <= mesh.n_halfedges(); step++) {
    if (!halfedge_deleted(mesh, h)) {
      const OpenMesh::VertexHandle to = mesh.to_vertex_handle(h);
      for (const auto& t : targets)
        if (t == to) return h;
    }
    h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
    if (h == start) break;
  }
  return OpenMesh::HalfedgeHandle();
}

// Which sides of the two sheets crossing at x lie behind the other sheet:
// a (a2) for the face of h0 (of its opposite) against the plane of h1's face,
// b (b2) for the faces of h1 against the plane of h0's face.
struct side_test_t {
  bool a = false, a2 = false, b = false, b2 = false;
};

bool side_test(const vorn::TriMesh& mesh, const vorn::Vec3& x, OpenMesh::HalfedgeHandle h0,
               OpenMesh::HalfedgeHandle h1, side_test_t& out) {
  if (!h0.is_valid() || !h1.is_valid()) return false;
  const OpenMesh::HalfedgeHandle o0 = mesh.opposite_halfedge_handle(h0), o1 = mesh.opposite_halfedge_handle(h1);
  const OpenMesh::FaceHandle f0 = mesh.face_handle(h0), g0 = mesh.face_handle(o0);
  const OpenMesh::FaceHandle f1 = mesh.face_handle(h1), g1 = mesh.face_handle(o1);
  if (!f0.is_valid() || !g0.is_valid() || !f1.is_valid() || !g1.is_valid()) return false;
  const vorn::Vec3 n0 = mesh.calc_face_normal(f0), n1 = mesh.calc_face_normal(f1);
  auto far = [&](OpenMesh::HalfedgeHandle h) { return mesh.point(mesh.to_vertex_handle(mesh.next_halfedge_handle(h))); };
  out.a = vorn::dot(far(h0) - x, n1) < 0;
  out.a2 = vorn::dot(far(o0) - x, n1) < 0;
  out.b = vorn::dot(far(h1) - x, n0) < 0;
  out.b2 = vorn::dot(far(o1) - x, n0) < 0;
  return true;
}

PatchInfo& patch_record(std::vector<PatchInfo>& patches, int value) {
  const int a = std::abs(value);
  if (a < 1 || a > int(patches.size()))
    throw std::runtime_error("patch " + std::to_string(value) + " has no record");
  return patches[a - 1];
}

}  // namespace

std::vector<std::pair<OpenMesh::HalfedgeHandle, OpenMesh::HalfedgeHandle>> get_classification_edges(
    const vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections, int index) {
  std::vector<edge_pair_t> result;
  const EFIntersection& r = intersections.at(index);
  if (r.kind == 1) return result;
  std::vector<OpenMesh::VertexHandle> own;
  if (r.kind == 0) own = {r.edge_vertex, r.face_vertex};
  else own = r.vertices;
  for (int j : r.neighbours) {
    const EFIntersection& q = intersections.at(j);
    std::vector<OpenMesh::VertexHandle> targets;
    if (q.kind == 2) targets = q.vertices;
    else if (q.kind == 0) targets = {q.edge_vertex, q.face_vertex};
    else targets = {q.edge_vertex};
    edge_pair_t pair;
    int matches = 0;
    for (auto v : own) {
      const OpenMesh::HalfedgeHandle h = outgoing_towards(mesh, v, targets);
      if (!h.is_valid()) continue;
      if (matches == 0) pair.first = h;
      else if (matches == 1) pair.second = h;
      matches++;
    }
    result.push_back(pair);
  }
  return result;
}

int assign_patch_depth_by_normals(const vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                  const std::vector<PathType>& paths, std::vector<PatchInfo>& patches) {
  OpenMesh::FPropHandleT<int> patch;
  const bool there = mesh.get_property_handle(patch, "patch");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");

  // graph[a][b]: patch b lies one level deeper than patch a.
  std::unordered_map<int, std::unordered_map<int, double>> graph;
  for (int i = 0; i < int(intersections.size()); i++) {
    const vorn::Vec3& x = intersections[i].point;
    for (const auto& [h0, h1] : get_classification_edges(mesh, intersections, i)) {
      side_test_t s;
      // A pair that misses a halfedge or a face beside the curve cannot be
      // tested; it is passed over.
      if (!side_test(mesh, x, h0, h1, s)) continue;
      const OpenMesh::VertexHandle to = mesh.to_vertex_handle(h0), from = mesh.from_vertex_handle(h0);
      const double len = (mesh.point(to) - mesh.point(from)).magnitude();
      const int p = path_id(mesh, intersections, to, from);
      if (p >= 0 && p < int(paths.size()) && paths[p].reversed) {
        s.a = !s.a, s.a2 = !s.a2, s.b = !s.b, s.b2 = !s.b2;
      }
      const int pa = mesh.property(patch, mesh.face_handle(h0));
      const int pa2 = mesh.property(patch, mesh.opposite_face_handle(h0));
      const int pb = mesh.property(patch, mesh.face_handle(h1));
      const int pb2 = mesh.property(patch, mesh.opposite_face_handle(h1));
      if (s.a) graph[pa2][pa] += len;
      else graph[pa][pa2] += len;
      if (s.b) graph[pb2][pb] += len;
      else graph[pb][pb2] += len;
      if (s.a != s.a2) {
        (s.a ? patch_record(patches, pa).inside_length : patch_record(patches, pa).outside_length) += len;
        (s.a2 ? patch_record(patches, pa2).inside_length : patch_record(patches, pa2).outside_length) += len;
      }
      if (s.b != s.b2) {
        (s.b ? patch_record(patches, pb).inside_length : patch_record(patches, pb).outside_length) += len;
        (s.b2 ? patch_record(patches, pb2).inside_length : patch_record(patches, pb2).outside_length) += len;
      }
    }
  }

  for (auto& p : patches) p.depth = 0;
  // Consistent relations settle within one pass per patch (the longest chain
  // of relations is no longer); passes beyond that mean a cycle or a patch
  // required at two depths at once.
  const std::size_t max_passes = patches.size() + 2;
  int max_depth = 0;
  for (std::size_t pass = 0;; pass++) {
    bool changed = false;
    for (const auto& [a, row] : graph)
      for (const auto& entry : row) {
        PatchInfo& pb = patch_record(patches, entry.first);
        const int want = patch_record(patches, a).depth + 1;
        if (pb.depth != want) {
          pb.depth = want;
          max_depth = std::max(max_depth, want);
          changed = true;
        }
      }
    if (!changed) break;
    if (pass + 1 >= max_passes)
      throw std::runtime_error("assign_patch_depth_by_normals: the orientations of the crossing sheets give " +
                               std::to_string(patches.size()) + " patches contradictory depths");
  }
  return max_depth;
}

void classify_patches_by_normals(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                 const std::vector<PathType>& paths, std::vector<PatchInfo>& patches) {
  const int max_depth = assign_patch_depth_by_normals(mesh, intersections, paths, patches);
  OpenMesh::FPropHandleT<int> patch;
  const bool there = mesh.get_property_handle(patch, "patch");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");

  // Groups: patches joined, directly or through others, by a common path.
  std::unordered_set<PatchInfo, idhash> remaining(patches.begin(), patches.end());
  std::vector<std::unordered_set<int>> groups;
  while (!remaining.empty()) {
    std::unordered_set<int> group{remaining.begin()->id};
    std::set<int> group_paths = remaining.begin()->paths;
    remaining.erase(remaining.begin());
    for (bool grew = true; grew;) {
      grew = false;
      for (auto it = remaining.begin(); it != remaining.end(); ++it) {
        bool shares = false;
        for (int p : it->paths) shares = shares || group_paths.count(p) > 0;
        if (!shares) continue;
        group.insert(it->id);
        group_paths.insert(it->paths.begin(), it->paths.end());
        remaining.erase(it);
        grew = true;
        break;
      }
    }
    groups.push_back(std::move(group));
  }

  for (const auto& group : groups) {
    int best = 0;
    double best_volume = 0;
    for (int d = 0; d <= max_depth; d++) {
      face_list_t faces;
      for (auto f : mesh.faces()) {
        const PatchInfo& p = patch_record(patches, mesh.property(patch, f));
        if (group.count(p.id) && p.depth == d) faces.push_back(f);
      }
      const double v = std::fabs(measure_volume(mesh, faces));
      if (v > best_volume) best = d;
      best_volume = std::max(best_volume, v);
    }
    for (auto f : mesh.faces()) {
      const int a = std::abs(mesh.property(patch, f));
      const PatchInfo& p = patch_record(patches, a);
      if (group.count(p.id)) mesh.property(patch, f) = p.depth == best ? a : -a;
    }
  }
}

int classify_sides(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections, int k) {
  OpenMesh::FPropHandleT<int> side;
  const std::string name = "side_" + std::to_string(k);
  if (!mesh.get_property_handle(side, name)) mesh.add_property(side, name);
  OpenMesh::VPropHandleT<VertexType> vertex_type;
  OpenMesh::VPropHandleT<int> vertex_intersection;
  const bool there = mesh.get_property_handle(vertex_type, "vertex type") &&
                     mesh.get_property_handle(vertex_intersection, "intersection");
  check(there, __PRETTY_FUNCTION__, __LINE__, "there");

  for (auto f : mesh.faces()) mesh.property(side, f) = -1;
  auto on_path = [&](int r) { return r >= 0 && r < int(intersections.size()) && intersections[r].paths.count(k) > 0; };
  int count = 0;
  std::vector<OpenMesh::FaceHandle> work;
  for (auto seed : mesh.faces()) {
    if (mesh.property(side, seed) != -1) continue;
    mesh.property(side, seed) = count;
    work.assign(1, seed);
    while (!work.empty()) {
      const OpenMesh::FaceHandle f = work.back();
      work.pop_back();
      for (auto h : mesh.fh_range(f)) {
        const OpenMesh::FaceHandle g = mesh.opposite_face_handle(h);
        if (!g.is_valid()) continue;
        const int n = mesh.property(vertex_intersection, mesh.from_vertex_handle(h));
        const int o = mesh.property(vertex_intersection, mesh.to_vertex_handle(h));
        const bool wall = on_path(n) && on_path(o) && intersections[n].neighbours.count(o) > 0;
        if (wall || mesh.property(side, g) != -1) continue;
        mesh.property(side, g) = count;
        work.push_back(g);
      }
    }
    count++;
  }
  return count;
}

std::vector<int> determine_deletable_sides(vorn::TriMesh& mesh, const std::vector<EFIntersection>& intersections,
                                           int k) {
  OpenMesh::FPropHandleT<int> side;
  const bool found = mesh.get_property_handle(side, "side_" + std::to_string(k));
  check(found, __PRETTY_FUNCTION__, __LINE__, "found");

  struct taken_t {
    vorn::Vec3 x;
    OpenMesh::HalfedgeHandle h0, h1;
  };
  std::vector<taken_t> pairs;
  for (const auto& r : intersections) {
    if (r.kind != 0 || !r.paths.count(k)) continue;
    for (int j : r.neighbours) {
      const EFIntersection& q = intersections.at(j);
      const std::vector<OpenMesh::VertexHandle> targets{q.edge_vertex, q.face_vertex};
      const OpenMesh::HalfedgeHandle h0 = outgoing_towards(mesh, r.edge_vertex, targets);
      if (!h0.is_valid()) continue;
      const OpenMesh::HalfedgeHandle h1 = outgoing_towards(mesh, r.face_vertex, targets);
      if (!h1.is_valid()) continue;
      pairs.push_back({r.point, h0, h1});
    }
  }

  std::unordered_set<int> behind, in_front;
  for (const auto& p : pairs) {
    side_test_t s;
    if (!side_test(mesh, p.x, p.h0, p.h1, s)) continue;
    auto put = [&](OpenMesh::FaceHandle f, bool is_behind) {
      (is_behind ? behind : in_front).insert(mesh.property(side, f));
    };
    if (s.a != s.a2) {
      put(mesh.face_handle(p.h0), s.a);
      put(mesh.opposite_face_handle(p.h0), s.a2);
    }
    if (s.b != s.b2) {
      put(mesh.face_handle(p.h1), s.b);
      put(mesh.opposite_face_handle(p.h1), s.b2);
    }
  }
  std::vector<int> deletable;
  for (int s : behind)
    if (!in_front.count(s)) deletable.push_back(s);

  OpenMesh::FPropHandleT<bool> marked;
  if (!mesh.get_property_handle(marked, "to be deleted")) {
    mesh.add_property(marked, "to be deleted");
    for (auto f : mesh.all_faces()) mesh.property(marked, f) = false;
  }
  const std::unordered_set<int> chosen(deletable.begin(), deletable.end());
  for (auto f : mesh.all_faces())
    if (chosen.count(mesh.property(side, f))) mesh.property(marked, f) = true;
  return deletable;
}

int delete_deletable_faces(vorn::TriMesh& mesh) {
  OpenMesh::FPropHandleT<bool> marked;
  const bool found = mesh.get_property_handle(marked, "to be deleted");
  check(found, __PRETTY_FUNCTION__, __LINE__, "found");
  return delete_faces_where(mesh, [&](OpenMesh::FaceHandle f) { return bool(mesh.property(marked, f)); });
}

}  // namespace plyvex
