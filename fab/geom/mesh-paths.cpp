// Intersection paths (the curves numbered by walking the linked records)
// and the gluing that closes the surface again once the rejected patches
// are gone.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

const char* const source_unit = "fab/geom/mesh-paths";

using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::TriMesh;
using vorn::Vec3;
using Records = std::vector<EFIntersection>;
using Replacements = std::unordered_map<FaceHandle, std::vector<VertexHandle>>;

template <class Handle>
void require(const TriMesh& mesh, Handle& h, const char* name, const char* function, unsigned line) {
  if (!mesh.get_property_handle(h, name)) vorn::debug::assertion_failed(function, source_unit, line, "there", nullptr);
}

// Calls visit(face) for the face of every outgoing halfedge of v, turning
// from v's own outgoing halfedge to the next after the opposite; halfedges
// without a face are passed over.
template <class Visit>
void around(const TriMesh& mesh, VertexHandle v, Visit&& visit) {
  const HalfedgeHandle start = mesh.halfedge_handle(v);
  if (!start.is_valid()) return;
  HalfedgeHandle h = start;
  for (std::size_t steps = 0;; steps++) {
    if (steps > mesh.n_halfedges())
      throw std::runtime_error(vorn::format_helper("the halfedges around vertex %d do not close", v.idx()));
    const FaceHandle f = mesh.face_handle(h);
    if (f.is_valid()) visit(f);
    h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
    if (h == start) return;
  }
}

std::vector<VertexHandle> triple_of(const TriMesh& mesh, FaceHandle f) {
  const auto v = mesh.vertex_handles(f);
  return {v[0], v[1], v[2]};
}

bool is_live(const TriMesh& mesh, VertexHandle v) {
  return !mesh.has_vertex_status() || !(mesh.status(v).deleted() || mesh.status(v).hidden());
}

// One step along a curve (the rule of walk_path) with the path stage's
// bound: a walk that takes more steps than there are records goes round a
// loop that does not pass its start.
struct Walker {
  const Records& records;
  int start;
  std::size_t steps = 0;
  int next(int from, int at) {
    if (++steps > 2 * records.size() + 2)
      throw std::runtime_error(vorn::format_helper("find_paths: the curve from record %d does not end", start));
    return walk_path(records, from, at);
  }
};

}  // namespace

std::vector<PathType> find_paths(TriMesh& mesh, Records& X) {
  OpenMesh::VPropHandleT<VertexType> vt;
  OpenMesh::VPropHandleT<int> vr;
  require(mesh, vt, "vertex type", __PRETTY_FUNCTION__, __LINE__);
  require(mesh, vr, "intersection", __PRETTY_FUNCTION__, __LINE__);
  std::vector<bool> visited(X.size(), false);
  std::vector<PathType> paths;
  for (int s = 0; s < static_cast<int>(X.size()); s++) {
    if (X[s].kind != 0 || visited[s]) continue;
    const int id = static_cast<int>(paths.size());
    PathType path;
    path.length = 1;
    X[s].paths.insert(id);
    visited[s] = true;
    Walker walker{X, s};
    // Walks one direction from s; true when it comes back to `closing`.
    int first_step = -1, end_of_first = s;
    auto walk = [&](int from, bool first, int closing) {
      int at = s;
      for (;;) {
        const int next = walker.next(from, at);
        if (next == closing) return true;
        if (first && at == s) first_step = next;
        if (next == -1) break;
        X[next].paths.insert(id);
        path.length++;
        visited[next] = true;
        if (X[next].kind == 1) {
          path.vertex_ends++;
          at = next;
          break;
        }
        from = at;
        at = next;
      }
      if (first) end_of_first = at;
      return false;
    };
    path.closed = walk(-1, true, s) || walk(first_step, false, end_of_first);
    paths.push_back(path);
  }
  return paths;
}

int path_id(const TriMesh& mesh, const Records& X, VertexHandle a, VertexHandle b) {
  OpenMesh::VPropHandleT<int> vr;
  require(mesh, vr, "intersection", __PRETTY_FUNCTION__, __LINE__);
  const int ra = mesh.property(vr, a), rb = mesh.property(vr, b);
  if (ra < 0 || rb < 0 || !X[ra].neighbours.count(rb)) return -1;
  auto smallest = [](const std::set<int>& s) { return s.empty() ? -1 : *s.begin(); };
  if (X[ra].kind == 0) return smallest(X[ra].paths);
  if (X[rb].kind == 0) return smallest(X[rb].paths);
  std::set<int> common;
  std::set_intersection(X[ra].paths.begin(), X[ra].paths.end(), X[rb].paths.begin(), X[rb].paths.end(),
                        std::inserter(common, common.end()));
  // Two cursors move apart through junctions, keeping the ids that every
  // record they pass lies on, until one id is left.
  int a_at = ra, a_from = rb, b_at = rb, b_from = ra;
  for (std::size_t steps = 0; common.size() >= 2 && steps <= X.size(); steps++) {
    bool moved = false;
    for (auto [at, from] : {std::pair<int*, int*>{&a_at, &a_from}, std::pair<int*, int*>{&b_at, &b_from}}) {
      if (*at < 0 || X[*at].kind != 2) continue;
      const int next = walk_path(X, *from, *at);
      *from = *at;
      *at = next;
      moved = true;
      std::set<int> kept;
      if (next >= 0)
        std::set_intersection(common.begin(), common.end(), X[next].paths.begin(), X[next].paths.end(),
                              std::inserter(kept, kept.end()));
      common.swap(kept);
    }
    if (!moved) break;  // neither end can narrow the choice further: the smallest id
  }
  return smallest(common);
}

Replacements get_replacement_faces(TriMesh& mesh, const std::unordered_map<int, std::vector<VertexHandle>>& groups,
                                   std::vector<VertexHandle>& kept) {
  std::unordered_map<VertexHandle, VertexHandle> representative;
  for (const auto& [record, list] : groups) {
    if (list.empty()) continue;
    kept.push_back(list[0]);
    for (std::size_t i = 1; i < list.size(); i++) representative[list[i]] = list[0];
  }
  Replacements out;
  for (const auto& [record, list] : groups)
    for (std::size_t i = 1; i < list.size(); i++)
      around(mesh, list[i], [&](FaceHandle g) {
        if (mesh.has_face_status() && mesh.status(g).deleted()) return;
        if (out.count(g)) return;
        std::vector<VertexHandle> t = triple_of(mesh, g);
        for (VertexHandle& c : t) {
          const auto it = representative.find(c);
          if (it != representative.end()) c = it->second;
        }
        out.emplace(g, std::move(t));
      });
  return out;
}

void get_replaced_incident_faces(TriMesh& mesh, VertexHandle v, const Replacements& replacements,
                                 std::vector<vorn::Vector<int, 3>>& triples,
                                 std::unordered_map<int, std::set<int>>& corner_faces) {
  triples.clear();
  corner_faces.clear();
  auto add = [&](const std::vector<VertexHandle>& t) {
    const int index = static_cast<int>(triples.size());
    triples.emplace_back(t[0].idx(), t[1].idx(), t[2].idx());
    for (VertexHandle c : t)
      if (c != v) corner_faces[c.idx()].insert(index);
  };
  around(mesh, v, [&](FaceHandle g) {
    if (!replacements.count(g)) add(triple_of(mesh, g));
  });
  for (const auto& [face, t] : replacements)
    if (std::find(t.begin(), t.end(), v) != t.end()) add(t);
}

std::vector<std::unordered_set<int>> get_connected_surface_components(
    int v, const std::vector<vorn::Vector<int, 3>>& triples, const std::unordered_map<int, std::set<int>>& corner_faces) {
  std::vector<std::unordered_set<int>> components;
  std::vector<bool> assigned(triples.size(), false);
  for (std::size_t i = 0; i < triples.size(); i++) {
    if (assigned[i]) continue;
    assigned[i] = true;
    std::unordered_set<int> component{static_cast<int>(i)};
    std::vector<int> frontier;
    for (int k = 0; k < 3; k++)
      if (triples[i][k] != v) frontier.push_back(triples[i][k]);
    while (!frontier.empty()) {
      const int m = frontier.back();
      frontier.pop_back();
      const auto it = corner_faces.find(m);
      if (it == corner_faces.end()) continue;
      for (int u : it->second) {
        if (component.count(u)) continue;
        assigned[u] = true;
        component.insert(u);
        for (int k = 0; k < 3; k++)
          if (triples[u][k] != v && triples[u][k] != m) {
            frontier.push_back(triples[u][k]);
            break;
          }
      }
    }
    components.push_back(std::move(component));
  }
  return components;
}

void glue_cuts(TriMesh& mesh) {
  OpenMesh::VPropHandleT<VertexType> vt;
  OpenMesh::VPropHandleT<int> vr;
  require(mesh, vt, "vertex type", __PRETTY_FUNCTION__, __LINE__);
  require(mesh, vr, "intersection", __PRETTY_FUNCTION__, __LINE__);
  // Work on a copy: a face the mesh refuses leaves the caller's mesh as it was.
  TriMesh work(mesh);
  work.request_vertex_status();
  work.request_edge_status();
  work.request_face_status();

  // 1. The cut vertices by record, and the mesh vertices on a curve.
  std::unordered_map<int, std::vector<VertexHandle>> groups;
  std::vector<VertexHandle> loops;
  for (VertexHandle v : work.all_vertices()) {
    if (!is_live(work, v)) continue;
    const VertexType type = work.property(vt, v);
    if (type == VertexType::Loop) loops.push_back(v);
    const bool cut_type =
        type == VertexType::IFace || type == VertexType::IEdge || type == VertexType::Intersection;
    if (cut_type && work.is_boundary(v)) groups[work.property(vr, v)].push_back(v);
  }

  // 2. Weld each group into its first vertex.
  std::vector<VertexHandle> kept;
  Replacements replacements = get_replacement_faces(work, groups, kept);

  // 3. Split every vertex at which the welded surface would pinch: one
  // vertex per sheet, the later ones moved off along their sheet's normal.
  std::vector<VertexHandle> work_list = loops;
  work_list.insert(work_list.end(), kept.begin(), kept.end());
  std::vector<vorn::Vector<int, 3>> triples;
  std::unordered_map<int, std::set<int>> corner_faces;
  for (VertexHandle p : work_list) {
    get_replaced_incident_faces(work, p, replacements, triples, corner_faces);
    const std::vector<std::unordered_set<int>> components = get_connected_surface_components(p.idx(), triples, corner_faces);
    for (std::size_t ci = 1; ci < components.size(); ci++) {
      std::vector<int> members(components[ci].begin(), components[ci].end());
      std::sort(members.begin(), members.end());
      Vec3 normal_sum;
      double length_sum = 0;
      for (int j : members) {
        const Vec3 c0 = work.point(VertexHandle(triples[j][0])), c1 = work.point(VertexHandle(triples[j][1])),
                   c2 = work.point(VertexHandle(triples[j][2]));
        const Vec3 n = vorn::cross(c0 - c1, c0 - c2);
        const double ln = n.magnitude();
        normal_sum += ln == 0 ? Vec3(1, 0, 0) : n / ln;
        length_sum += (c0 - c1).magnitude();
      }
      const double ls = normal_sum.magnitude();
      const Vec3 normal = ls == 0 ? Vec3(1, 0, 0) : normal_sum / ls;
      const double mean_length = length_sum / static_cast<double>(members.size());
      const VertexHandle q = work.add_vertex(work.point(p) + 0.001 * mean_length * normal);
      work.property(vt, q) = work.property(vt, p);
      work.property(vr, q) = work.property(vr, p);
      for (int j : members) {
        const std::vector<VertexHandle> t{VertexHandle(triples[j][0]), VertexHandle(triples[j][1]),
                                          VertexHandle(triples[j][2])};
        auto with_q = [&](std::vector<VertexHandle> list) {
          *std::find(list.begin(), list.end(), p) = q;
          return list;
        };
        bool done = false;
        for (auto& [face, list] : replacements) {
          for (int r = 0; r < 3 && !done; r++)
            if (list[r] == t[0] && list[(r + 1) % 3] == t[1] && list[(r + 2) % 3] == t[2]) {
              list = with_q(list);
              done = true;
            }
          if (done) break;
        }
        if (!done) {
          const FaceHandle g = get_face_handle(work, t[0], t[1], t[2]);
          if (g.is_valid()) replacements[g] = with_q(t);
        }
      }
    }
  }

  // 4. Rebuild: delete the replaced faces, add their replacements. A face
  // refused while its neighbours are still missing is tried again after
  // them; one refused for good is an error.
  for (const auto& [face, list] : replacements)
    if (!work.status(face).deleted()) work.delete_face(face, false);
  std::vector<std::pair<FaceHandle, std::vector<VertexHandle>>> pending(replacements.begin(), replacements.end());
  while (!pending.empty()) {
    std::vector<std::pair<FaceHandle, std::vector<VertexHandle>>> refused;
    for (auto& entry : pending)
      if (!work.add_face(entry.second).is_valid()) refused.push_back(entry);
    if (refused.size() == pending.size()) {
      const auto& [face, list] = refused.front();
      throw std::runtime_error(vorn::format_helper(
          "glue_cuts: the mesh refuses the rebuilt face of face %d (corners %d, %d, %d); %zu faces could not be glued",
          face.idx(), list[0].idx(), list[1].idx(), list[2].idx(), refused.size()));
    }
    pending.swap(refused);
  }

  // 5. Vertices left without faces go, then the garbage.
  for (VertexHandle v : work.all_vertices())
    if (!work.status(v).deleted() && work.valence(v) == 0) work.delete_vertex(v, false);
  work.garbage_collection(true, true, true);
  mesh = work;
}

void remove_intersection_data(TriMesh& mesh) {
  auto drop = [&](auto handle, const std::string& name) {
    if (mesh.get_property_handle(handle, name)) {
      mesh.remove_property(handle);
      return true;
    }
    return false;
  };
  drop(OpenMesh::VPropHandleT<VertexType>(), "vertex type");
  drop(OpenMesh::VPropHandleT<int>(), "intersection");
  drop(OpenMesh::FPropHandleT<std::vector<int>>(), "intersections");
  drop(OpenMesh::EPropHandleT<std::vector<int>>(), "intersections");
  drop(OpenMesh::FPropHandleT<int>(), "patch");
  for (int k = 0; drop(OpenMesh::FPropHandleT<int>(), "side_" + std::to_string(k)); k++) {
  }
  drop(OpenMesh::FPropHandleT<bool>(), "to be deleted");
}

}  // namespace plyvex
