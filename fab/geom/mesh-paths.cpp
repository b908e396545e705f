// Intersection paths (the curves numbered by walking the linked records)
// and the gluing that closes the surface again once the rejected patches
// are gone.
#include <algorithm>
#include <stdexcept>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/base/exceptions.h"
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

// Calls visit(h) for every halfedge leaving v (none when v is isolated).
template <class Visit>
void each_outgoing(const TriMesh& mesh, VertexHandle v, Visit&& visit) {
  const HalfedgeHandle start = mesh.halfedge_handle(v);
  if (!start.is_valid()) return;
  HalfedgeHandle h = start;
  for (std::size_t steps = 0;; steps++) {
    if (steps > mesh.n_halfedges())
      throw geometry_error(vorn::format_helper("the halfedges around vertex %d do not close", v.idx()));
    visit(h);
    h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
    if (h == start) return;
  }
}

// Calls visit(face) for the face of every outgoing halfedge of v, turning
// from v's own outgoing halfedge to the next after the opposite; halfedges
// without a face are passed over.
template <class Visit>
void around(const TriMesh& mesh, VertexHandle v, Visit&& visit) {
  each_outgoing(mesh, v, [&](HalfedgeHandle h) {
    const FaceHandle f = mesh.face_handle(h);
    if (f.is_valid()) visit(f);
  });
}

std::vector<VertexHandle> triple_of(const TriMesh& mesh, FaceHandle f) {
  const auto v = mesh.vertex_handles(f);
  return {v[0], v[1], v[2]};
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
      throw geometry_error(vorn::format_helper("find_paths: the curve from record %d does not end", start));
    return walk_path(records, from, at);
  }
};

// ------------------------------------------------------------- gluing

using Entry = Replacements::value_type;
using Triples = std::vector<vorn::Vector<int, 3>>;
using CornerPairs = std::vector<std::pair<int, int>>;

// The replacement lists that hold each vertex, in the map's iteration
// order. The index is rebuilt after the map may have gained a face (which
// can reorder it). Otherwise a list only changes by a vertex giving way to
// a new split-off one, which is never asked about; the list stays filed
// under the vertex it lost, so each() checks the list.
class Holders {
 public:
  explicit Holders(Replacements& replacements) : replacements_(replacements) {}
  void map_changed() { stale_ = true; }
  template <class Visit>
  void each(VertexHandle v, Visit&& visit) {
    if (stale_) rebuild();
    auto at = std::lower_bound(by_vertex_.begin(), by_vertex_.end(), v.idx(),
                               [](const std::pair<int, Entry*>& x, int key) { return x.first < key; });
    for (; at != by_vertex_.end() && at->first == v.idx(); ++at) {
      const std::vector<VertexHandle>& list = at->second->second;
      if (std::find(list.begin(), list.end(), v) != list.end()) visit(*at->second);
    }
  }

 private:
  void rebuild() {
    by_vertex_.clear();
    for (Entry& e : replacements_) {
      const std::vector<VertexHandle>& t = e.second;
      for (std::size_t k = 0; k < t.size(); k++)
        if (std::find(t.begin(), t.begin() + k, t[k]) == t.begin() + k) by_vertex_.emplace_back(t[k].idx(), &e);
    }
    std::stable_sort(by_vertex_.begin(), by_vertex_.end(),
                     [](const std::pair<int, Entry*>& a, const std::pair<int, Entry*>& b) { return a.first < b.first; });
    stale_ = false;
  }

  Replacements& replacements_;
  std::vector<std::pair<int, Entry*>> by_vertex_;
  bool stale_ = true;
};

// get_replaced_incident_faces with the replacements that hold v found
// through `holders`, and the corner lists flat: (corner, triple index)
// pairs, sorted, without repeats.
void sheets_input(const TriMesh& mesh, VertexHandle v, const Replacements& replacements, Holders& holders,
                  Triples& triples, CornerPairs& corners) {
  triples.clear();
  corners.clear();
  auto add = [&](VertexHandle a, VertexHandle b, VertexHandle c) {
    const int index = static_cast<int>(triples.size());
    triples.emplace_back(a.idx(), b.idx(), c.idx());
    for (VertexHandle corner : {a, b, c})
      if (corner != v) corners.emplace_back(corner.idx(), index);
  };
  around(mesh, v, [&](FaceHandle g) {
    if (replacements.count(g)) return;
    const auto t = mesh.vertex_handles(g);
    add(t[0], t[1], t[2]);
  });
  holders.each(v, [&](const Entry& e) { add(e.second[0], e.second[1], e.second[2]); });
  std::sort(corners.begin(), corners.end());
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
}

// The sheets around a vertex: sheet i is members[starts[i]..starts[i+1]),
// sorted; the rest is scratch space kept from vertex to vertex.
struct Sheets {
  std::vector<int> members, starts, stamp, frontier;
  std::vector<char> assigned;
  std::size_t size() const { return starts.size() - 1; }
};

// get_connected_surface_components on the flat corner lists. Same walk: a
// triple reached through corner m passes on its first corner that is
// neither v nor m.
void sheets_of(int v, const Triples& triples, const CornerPairs& corners, Sheets& sheets) {
  sheets.members.clear();
  sheets.starts.assign(1, 0);
  sheets.stamp.assign(triples.size(), -1);
  sheets.assigned.assign(triples.size(), 0);
  for (std::size_t i = 0; i < triples.size(); i++) {
    if (sheets.assigned[i]) continue;
    sheets.assigned[i] = 1;
    const int ci = static_cast<int>(sheets.size());
    sheets.members.push_back(static_cast<int>(i));
    sheets.stamp[i] = ci;
    sheets.frontier.clear();
    for (int k = 0; k < 3; k++)
      if (triples[i][k] != v) sheets.frontier.push_back(triples[i][k]);
    while (!sheets.frontier.empty()) {
      const int m = sheets.frontier.back();
      sheets.frontier.pop_back();
      auto at = std::lower_bound(corners.begin(), corners.end(), std::pair<int, int>(m, -1));
      for (; at != corners.end() && at->first == m; ++at) {
        const int u = at->second;
        if (sheets.stamp[u] == ci) continue;
        sheets.assigned[u] = 1;
        sheets.stamp[u] = ci;
        sheets.members.push_back(u);
        for (int k = 0; k < 3; k++)
          if (triples[u][k] != v && triples[u][k] != m) {
            sheets.frontier.push_back(triples[u][k]);
            break;
          }
      }
    }
    std::sort(sheets.members.begin() + sheets.starts.back(), sheets.members.end());
    sheets.starts.push_back(static_cast<int>(sheets.members.size()));
  }
}

// Everything the gluing may change of the mesh it was given: the status
// properties it requests, the elements it appends (cut off again by a
// resize), and the records the rebuild may rewrite. Deleting faces and
// adding faces (relinking included) rewrite the corners of those faces, the
// statuses of the deleted faces, of their edges and halfedges, and only
// halfedges that are on the boundary at the time: the deleted faces' own,
// new ones, or ones on the boundary from the start at one of the corners.
class Undo {
 public:
  explicit Undo(TriMesh& mesh)
      : mesh_(mesh), n_vertices_(mesh.n_vertices()), n_edges_(mesh.n_edges()), n_faces_(mesh.n_faces()) {
    mesh_.request_vertex_status();
    mesh_.request_edge_status();
    mesh_.request_face_status();
  }

  // Saves the records the rebuild of `replacements` may change.
  void save(const Replacements& replacements) {
    std::vector<int> corners;
    std::vector<bool> seen(n_vertices_, false);
    auto note = [&](VertexHandle c) {
      if (c.idx() >= static_cast<int>(n_vertices_) || seen[c.idx()]) return;
      seen[c.idx()] = true;
      corners.push_back(c.idx());
    };
    const bool halfedge_status = mesh_.has_halfedge_status();
    auto keep = [&](HalfedgeHandle h) {
      halfedges_.push_back({h, mesh_.halfedge(h), halfedge_status ? mesh_.status(h) : Status()});
    };
    for (const auto& [face, list] : replacements) {
      faces_.emplace_back(face, mesh_.status(face));
      if (!mesh_.status(face).deleted())
        for (HalfedgeHandle h : mesh_.fh_range(face)) {
          note(mesh_.to_vertex_handle(h));
          keep(h);
          keep(mesh_.opposite_halfedge_handle(h));
          edges_.emplace_back(mesh_.edge_handle(h), mesh_.status(mesh_.edge_handle(h)));
        }
      for (VertexHandle c : list) note(c);
    }
    for (int i : corners) {
      const VertexHandle v(i);
      vertices_.push_back({v, mesh_.vertex(v), mesh_.status(v)});
      each_outgoing(mesh_, v, [&](HalfedgeHandle out) {
        const HalfedgeHandle in = mesh_.opposite_halfedge_handle(out);
        if (mesh_.is_boundary(out)) keep(out);
        if (mesh_.is_boundary(in)) keep(in);
      });
    }
  }

  // Drops what was appended, writes the saved records back and releases
  // the status properties requested.
  void restore() {
    mesh_.resize(n_vertices_, n_edges_, n_faces_);
    const bool halfedge_status = mesh_.has_halfedge_status();
    for (const auto& s : halfedges_) {
      mesh_.halfedge(s.handle) = s.record;
      if (halfedge_status) mesh_.status(s.handle) = s.status;
    }
    for (const auto& [e, status] : edges_) mesh_.status(e) = status;
    for (const auto& s : vertices_) {
      mesh_.vertex(s.handle) = s.record;
      mesh_.status(s.handle) = s.status;
    }
    for (const auto& [f, status] : faces_) mesh_.status(f) = status;
    mesh_.release_face_status();
    mesh_.release_edge_status();
    mesh_.release_vertex_status();
  }

 private:
  using Status = OpenMesh::Attributes::StatusInfo;
  template <class Handle, class Record>
  struct Saved {
    Handle handle;
    Record record;
    Status status;
  };
  using VertexRecord = std::decay_t<decltype(std::declval<TriMesh&>().vertex(VertexHandle()))>;
  using HalfedgeRecord = std::decay_t<decltype(std::declval<TriMesh&>().halfedge(HalfedgeHandle()))>;

  TriMesh& mesh_;
  const std::size_t n_vertices_, n_edges_, n_faces_;
  std::vector<Saved<VertexHandle, VertexRecord>> vertices_;
  std::vector<Saved<HalfedgeHandle, HalfedgeRecord>> halfedges_;
  std::vector<std::pair<OpenMesh::EdgeHandle, Status>> edges_;
  std::vector<std::pair<FaceHandle, Status>> faces_;
};

// The moves OpenMesh's garbage collection makes for one kind of element:
// its sweep swaps the first deleted element with the last live one until
// the two meet. Holds the (slot, element) pairs, slots rising, and the
// count kept.
struct Compaction {
  std::vector<std::pair<int, int>> moves;
  int kept = 0;
  int first_moved = 0;              // the lowest index that moves
  std::vector<int> moved_to;        // new index of old index first_moved + i
  // The new index of live element i (deleted ones keep their index).
  int operator()(int i) const {
    const int k = i - first_moved;
    return k < 0 || k >= static_cast<int>(moved_to.size()) ? i : moved_to[k];
  }
};

// `status` is null for a kind without statuses: nothing moves.
Compaction plan_compaction(const std::vector<OpenMesh::Attributes::StatusInfo>* status, int n) {
  Compaction c;
  std::vector<int> deleted;
  for (int i = 0; status && i < n; i++)
    if ((*status)[i].deleted()) deleted.push_back(i);
  // The sweep pairs the deleted elements, rising, with the live ones from
  // the end, falling, while the first lies before the second.
  std::size_t tail = deleted.size();  // deleted[tail..] lie behind i1
  int i1 = n - 1;
  for (int slot : deleted) {
    while (tail > 0 && deleted[tail - 1] >= i1) {
      if (deleted[tail - 1] == i1) i1--;
      tail--;
    }
    if (slot >= i1) break;
    c.moves.emplace_back(slot, i1--);
  }
  c.kept = n - static_cast<int>(deleted.size());
  c.first_moved = c.moves.empty() ? n : c.moves.back().second;
  c.moved_to.resize(n - c.first_moved);
  for (int i = c.first_moved; i < n; i++) c.moved_to[i - c.first_moved] = i;
  for (auto [slot, from] : c.moves) c.moved_to[from - c.first_moved] = slot;
  return c;
}

template <class Iterator>
void swap_properties(Iterator begin, Iterator end, int a, int b) {
  for (Iterator p = begin; p != end; ++p)
    if (*p) (*p)->swap(a, b);
}

}  // namespace

void collect_garbage_sparsely(TriMesh& mesh) {
  const Compaction vc = plan_compaction(
      mesh.has_vertex_status() ? &mesh.property(mesh.vertex_status_pph()).data_vector() : nullptr,
      static_cast<int>(mesh.n_vertices()));
  const Compaction ec =
      plan_compaction(mesh.has_edge_status() ? &mesh.property(mesh.edge_status_pph()).data_vector() : nullptr,
                      static_cast<int>(mesh.n_edges()));
  const Compaction fc =
      plan_compaction(mesh.has_face_status() ? &mesh.property(mesh.face_status_pph()).data_vector() : nullptr,
                      static_cast<int>(mesh.n_faces()));
  auto hmap = [&](int h) { return h < 0 ? h : 2 * ec(h >> 1) + (h & 1); };

  // 1. The records that refer to a moving element, by their new indices
  // (a record may come more than once: renumbering is idempotent, as no
  // element moves onto the place of another that moves).
  std::vector<int> hs, vs, fs;
  for (auto [slot, from] : vc.moves) {
    vs.push_back(slot);
    each_outgoing(mesh, VertexHandle(from),
                  [&](HalfedgeHandle h) { hs.push_back(hmap(mesh.opposite_halfedge_handle(h).idx())); });
  }
  for (auto [slot, from] : ec.moves)
    for (int k = 0; k < 2; k++) {
      const HalfedgeHandle h(2 * from + k);
      hs.push_back(2 * slot + k);
      hs.push_back(hmap(mesh.prev_halfedge_handle(h).idx()));
      vs.push_back(vc(mesh.from_vertex_handle(h).idx()));
      if (!mesh.is_boundary(h)) fs.push_back(fc(mesh.face_handle(h).idx()));
    }
  for (auto [slot, from] : fc.moves) {
    fs.push_back(slot);
    for (HalfedgeHandle h : mesh.fh_range(FaceHandle(from))) hs.push_back(hmap(h.idx()));
  }

  // 2. Move the elements and their properties, cut the arrays.
  for (auto [slot, from] : vc.moves) {
    std::swap(mesh.vertex(VertexHandle(slot)), mesh.vertex(VertexHandle(from)));
    swap_properties(mesh.vprops_begin(), mesh.vprops_end(), slot, from);
  }
  for (auto [slot, from] : ec.moves) {
    std::swap(mesh.edge(OpenMesh::EdgeHandle(slot)), mesh.edge(OpenMesh::EdgeHandle(from)));
    swap_properties(mesh.eprops_begin(), mesh.eprops_end(), slot, from);
    swap_properties(mesh.hprops_begin(), mesh.hprops_end(), 2 * slot, 2 * from);
    swap_properties(mesh.hprops_begin(), mesh.hprops_end(), 2 * slot + 1, 2 * from + 1);
  }
  for (auto [slot, from] : fc.moves) {
    std::swap(mesh.face(FaceHandle(slot)), mesh.face(FaceHandle(from)));
    swap_properties(mesh.fprops_begin(), mesh.fprops_end(), slot, from);
  }
  mesh.resize(vc.kept, ec.kept, fc.kept);

  // 3. Renumber the references, in the collection's order.
  auto live = [](int i, int size) { return i >= 0 && i < size; };
  for (int i : hs)
    if (live(i, 2 * ec.kept)) {
      const HalfedgeHandle h(i);
      mesh.set_vertex_handle(h, VertexHandle(vc(mesh.to_vertex_handle(h).idx())));
    }
  for (int i : hs)
    if (live(i, 2 * ec.kept)) {
      const HalfedgeHandle h(i);
      mesh.set_next_halfedge_handle(h, HalfedgeHandle(hmap(mesh.next_halfedge_handle(h).idx())));
      if (!mesh.is_boundary(h)) mesh.set_face_handle(h, FaceHandle(fc(mesh.face_handle(h).idx())));
    }
  for (int i : vs)
    if (live(i, vc.kept) && !mesh.is_isolated(VertexHandle(i)))
      mesh.set_halfedge_handle(VertexHandle(i), HalfedgeHandle(hmap(mesh.halfedge_handle(VertexHandle(i)).idx())));
  for (int i : fs)
    if (live(i, fc.kept))
      mesh.set_halfedge_handle(FaceHandle(i), HalfedgeHandle(hmap(mesh.halfedge_handle(FaceHandle(i)).idx())));
}

namespace {

// Splits every vertex of `work_list` at which the welded surface would
// pinch: one vertex per sheet, the later ones moved off along their sheet's
// normal; their faces' replacements take the new vertex.
void split_pinches(TriMesh& mesh, OpenMesh::VPropHandleT<VertexType> vt, OpenMesh::VPropHandleT<int> vr,
                   const std::vector<VertexHandle>& work_list, Replacements& replacements) {
  Holders holders(replacements);
  Triples triples;
  CornerPairs corners;
  Sheets sheets;
  for (VertexHandle p : work_list) {
    sheets_input(mesh, p, replacements, holders, triples, corners);
    sheets_of(p.idx(), triples, corners, sheets);
    for (std::size_t ci = 1; ci < sheets.size(); ci++) {
      const std::vector<int> members(sheets.members.begin() + sheets.starts[ci],
                                     sheets.members.begin() + sheets.starts[ci + 1]);
      Vec3 normal_sum;
      double length_sum = 0;
      for (int j : members) {
        const Vec3 c0 = mesh.point(VertexHandle(triples[j][0])), c1 = mesh.point(VertexHandle(triples[j][1])),
                   c2 = mesh.point(VertexHandle(triples[j][2]));
        const Vec3 n = vorn::cross(c0 - c1, c0 - c2);
        const double ln = n.magnitude();
        normal_sum += ln == 0 ? Vec3(1, 0, 0) : n / ln;
        length_sum += (c0 - c1).magnitude();
      }
      const double ls = normal_sum.magnitude();
      const Vec3 normal = ls == 0 ? Vec3(1, 0, 0) : normal_sum / ls;
      const double mean_length = length_sum / static_cast<double>(members.size());
      const VertexHandle q = mesh.add_vertex(mesh.point(p) + 0.001 * mean_length * normal);
      mesh.property(vt, q) = mesh.property(vt, p);
      mesh.property(vr, q) = mesh.property(vr, p);
      for (int j : members) {
        const VertexHandle t[3] = {VertexHandle(triples[j][0]), VertexHandle(triples[j][1]),
                                   VertexHandle(triples[j][2])};
        auto with_q = [&](std::vector<VertexHandle> list) {
          *std::find(list.begin(), list.end(), p) = q;
          return list;
        };
        // The first replacement (in the map's order) that is t turned
        // round takes q; else the face that is t gets a replacement.
        bool done = false;
        holders.each(p, [&](Entry& e) {
          std::vector<VertexHandle>& list = e.second;
          for (int r = 0; r < 3 && !done; r++)
            if (list[r] == t[0] && list[(r + 1) % 3] == t[1] && list[(r + 2) % 3] == t[2]) {
              list = with_q(list);
              done = true;
            }
        });
        if (!done) {
          const FaceHandle g = get_face_handle(mesh, t[0], t[1], t[2]);
          if (g.is_valid()) {
            replacements[g] = with_q({t[0], t[1], t[2]});
            holders.map_changed();
          }
        }
      }
    }
  }
}

void glue_in_place(TriMesh& mesh, OpenMesh::VPropHandleT<VertexType> vt, OpenMesh::VPropHandleT<int> vr,
                   Undo& undo) {
  // 1. The cut vertices by record, and the mesh vertices on a curve. The
  // boundary test waits for a list of the cut vertices, so that its reads
  // from all over the mesh overlap.
  std::unordered_map<int, std::vector<VertexHandle>> groups;
  std::vector<VertexHandle> loops, cut;
  const auto& status = mesh.property(mesh.vertex_status_pph()).data_vector();
  const auto& types = mesh.property(vt).data_vector();
  for (std::size_t i = 0; i < types.size(); i++) {
    if (status[i].deleted() || status[i].hidden()) continue;
    const VertexType type = types[i];
    if (type == VertexType::Loop) loops.emplace_back(static_cast<int>(i));
    if (type == VertexType::IFace || type == VertexType::IEdge || type == VertexType::Intersection)
      cut.emplace_back(static_cast<int>(i));
  }
  std::vector<char> on_boundary(cut.size());
  for (std::size_t k = 0; k < cut.size(); k++) on_boundary[k] = mesh.is_boundary(cut[k]);
  for (std::size_t k = 0; k < cut.size(); k++)
    if (on_boundary[k]) groups[mesh.property(vr, cut[k])].push_back(cut[k]);

  // 2. Weld each group into its first vertex.
  std::vector<VertexHandle> kept;
  Replacements replacements = get_replacement_faces(mesh, groups, kept);

  // 3. Split the vertices where the welded surface would pinch.
  std::vector<VertexHandle> work_list = loops;
  work_list.insert(work_list.end(), kept.begin(), kept.end());
  split_pinches(mesh, vt, vr, work_list, replacements);

  // 4. Rebuild: delete the replaced faces, add their replacements. A face
  // refused while its neighbours are still missing is tried again after
  // them; one refused for good is an error.
  undo.save(replacements);
  for (const auto& [face, list] : replacements)
    if (!mesh.status(face).deleted()) mesh.delete_face(face, false);
  std::vector<const Entry*> pending;
  pending.reserve(replacements.size());
  for (const Entry& e : replacements) pending.push_back(&e);
  std::vector<const Entry*> refused;
  while (!pending.empty()) {
    refused.clear();
    for (const Entry* e : pending)
      if (!mesh.add_face(e->second).is_valid()) refused.push_back(e);
    if (refused.size() == pending.size()) {
      const auto& [face, list] = *refused.front();
      throw geometry_error(vorn::format_helper(
          "glue_cuts: the mesh refuses the rebuilt face of face %d (corners %d, %d, %d); %zu faces could not be glued",
          face.idx(), list[0].idx(), list[1].idx(), list[2].idx(), refused.size()));
    }
    pending.swap(refused);
  }

  // 5. Vertices left without faces go, then the garbage.
  for (VertexHandle v : mesh.all_vertices())
    if (!mesh.status(v).deleted() && mesh.is_isolated(v)) mesh.delete_vertex(v, false);
  collect_garbage_sparsely(mesh);
}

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
  // The work is done in place; until it has succeeded, `undo` can put the
  // caller's mesh back as it was.
  Undo undo(mesh);
  try {
    glue_in_place(mesh, vt, vr, undo);
  } catch (...) {
    undo.restore();
    throw;
  }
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
