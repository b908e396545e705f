// Making the triangle soup manifold: orienting patches, zipping faces around
// non-manifold edges in pairs, splitting vertices with several fans, the
// defect reports, and the conversion into a half-edge mesh.
#include <algorithm>
#include <array>
#include <cmath>
#include <queue>
#include <set>

#include "fab/base/console.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/huge-pages.h"
#include "fab/geom/nonmanifold-mesh.h"
#include "fab/geom/prioritize.h"

namespace plyvex {

namespace {

// Zip candidates grow with the square of the faces around an edge; edges
// with more faces than this are not zipped (their faces are split apart),
// so a hostile file cannot make the candidate heap explode.
constexpr size_t max_zip_faces = 64;
// Edges still non-manifold after the repair are listed on standard error up
// to this many; the rest are counted.
constexpr int max_reported_edges = 20;
// Vertices with up to this many faces are checked for a second fan by a
// walk without allocations; more go through vertex_connected_components.
constexpr size_t max_walked_fan = 64;

struct MergeInfo {
  int chain, first, second;
};

int slot_of(const NMFace& f, int v) {
  for (int k = 0; k < 3; k++)
    if (f.vertices[k] == v) return k;
  return -1;
}

}  // namespace

// --- fans ---

std::vector<std::unordered_set<int>> NonManifoldMesh::vertex_connected_components(int v) const {
  std::vector<std::unordered_set<int>> fans;
  std::unordered_set<int> remaining = vertex_faces[size_t(v)];
  // A walk visits each face once; anything longer is going round a cycle
  // that does not pass its start.
  const size_t max_steps = 2 * remaining.size() + 2;
  while (!remaining.empty()) {
    // The first fan starts where single_fan starts.
    int f0 = fans.empty() ? *vertex_faces[size_t(v)].begin() : *remaining.begin();
    remaining.erase(f0);
    std::unordered_set<int> fan{f0};
    int k = slot_of(faces[size_t(f0)], v);
    int incoming = faces[size_t(f0)].edges[(k + 2) % 3], outgoing = faces[size_t(f0)].edges[k];
    bool closed = false;
    int e = incoming, f = f0;
    for (size_t s = 0; s < max_steps && rotate_halfedge(e, f, v, true); s++) {
      if (e == incoming && f == f0) {
        closed = true;
        break;
      }
      if (!fan.insert(f).second) break;
      remaining.erase(f);
    }
    if (!closed) {
      e = outgoing, f = f0;
      for (size_t s = 0; s < max_steps && rotate_halfedge(e, f, v, true); s++) {
        if (!fan.insert(f).second) break;
        remaining.erase(f);
      }
    }
    fans.push_back(std::move(fan));
  }
  return fans;
}

bool NonManifoldMesh::single_fan(int v) const {
  const auto& around = vertex_faces[size_t(v)];
  const size_t degree = around.size();
  if (degree == 0) return true;
  if (degree > max_walked_fan) return vertex_connected_components(v).size() <= 1;
  // The walk of vertex_connected_components from the same first face,
  // counting the faces of v its first fan reaches (a walk takes at most
  // 2 x degree + 2 steps).
  int reached[2 * max_walked_fan + 4];
  size_t n = 0, members = 0;
  auto reach = [&](int f) {
    for (size_t i = 0; i < n; i++)
      if (reached[i] == f) return false;
    reached[n++] = f;
    members += around.count(f);
    return true;
  };
  int f0 = *around.begin();
  reach(f0);
  int k = slot_of(faces[size_t(f0)], v);
  int incoming = faces[size_t(f0)].edges[(k + 2) % 3], outgoing = faces[size_t(f0)].edges[k];
  const size_t max_steps = 2 * degree + 2;
  bool closed = false;
  int e = incoming, f = f0;
  for (size_t s = 0; s < max_steps && rotate_halfedge(e, f, v, true); s++) {
    if (e == incoming && f == f0) {
      closed = true;
      break;
    }
    if (!reach(f)) break;
  }
  if (!closed) {
    e = outgoing, f = f0;
    for (size_t s = 0; s < max_steps && rotate_halfedge(e, f, v, true); s++)
      if (!reach(f)) break;
  }
  return members == degree;
}

bool NonManifoldMesh::is_loop_vertex(int v) const {
  for (const auto& fan : vertex_connected_components(v)) {
    std::unordered_set<int> seen;
    for (int f : fan) {
      const NMFace& face = faces[size_t(f)];
      int k = slot_of(face, v);
      for (int e : {face.edges[k], face.edges[(k + 2) % 3]}) {
        const auto& ef = edges[size_t(e)].faces;
        if (ef.size() < 3 || !seen.insert(e).second) continue;
        int in_fan = 0;
        for (int g : ef)
          if (fan.count(g) && ++in_fan >= 3) return true;
      }
    }
  }
  return false;
}

bool NonManifoldMesh::would_be_loop_vertex(int v, const zip_proposal& proposal) {
  std::vector<std::pair<int, std::vector<std::pair<int, int>>>> saved;
  for (int e : vertex_edges[size_t(v)]) {
    saved.emplace_back(e, edges[size_t(e)].zips);
    auto it = proposal.find(e);
    if (it != proposal.end()) edges[size_t(e)].zips.emplace_back(it->second[0], it->second[1]);
  }
  bool loop = is_loop_vertex(v);
  for (auto& s : saved) edges[size_t(s.first)].zips = std::move(s.second);
  return loop;
}

// --- orienting ---

void NonManifoldMesh::orient(bool verbose) {
  patches.clear();
  std::vector<char> done(faces.size(), 0);
  for (size_t f = 0; f < faces.size(); f++) faces[f].patch = -1;
  std::vector<char> queued(faces.size(), 0);
  // Turns are decided first and made at the end of each patch, each face
  // turned at most once: `turned` says whether a face's winding is to be
  // reversed. A turned face runs its edges the other way and lists them in
  // reverse slot order, so the walk visits what it would visit turning
  // faces as it goes.
  std::vector<char> turned(faces.size(), 0);
  auto runs_from = [&](int f, int e) {
    int k = edge_slot(f, e);
    const NMFace& face = faces[size_t(f)];
    return turned[size_t(f)] ? face.vertices[(k + 1) % 3] : face.vertices[k];
  };
  for (size_t seed = 0; seed < faces.size(); seed++) {
    if (done[seed]) continue;
    int p = int(patches.size());
    std::unordered_set<int> patch;
    std::vector<int> work{int(seed)};
    queued[seed] = 1;
    size_t flips = 0;
    while (!work.empty()) {
      int f = work.back();
      work.pop_back();
      patch.insert(f);
      faces[size_t(f)].patch = p;
      done[size_t(f)] = 1;
      for (int j = 0; j < 3; j++) {
        int e = faces[size_t(f)].edges[turned[size_t(f)] ? 2 - j : j];
        const auto& ef = edges[size_t(e)].faces;
        if (ef.size() > 2) continue;
        for (int g : ef) {
          if (g == f || faces[size_t(g)].patch == p || queued[size_t(g)]) continue;
          if (runs_from(f, e) == runs_from(g, e)) {
            turned[size_t(g)] = 1;
            flips++;
          }
          queued[size_t(g)] = 1;
          work.push_back(g);
        }
      }
    }
    // More than half turned: the patch keeps the winding most faces had.
    const char majority = flips > patch.size() / 2;
    for (int f : patch)
      if (turned[size_t(f)] != majority) flip_face(f);
    patches.push_back(std::move(patch));
  }
  if (verbose) post_text(stream_text("found ", patches.size(), " manifold patches.\n"));
}

// --- zipping ---

void NonManifoldMesh::find_zips(std::vector<std::vector<int>>& chains,
                                std::vector<std::vector<std::vector<int>>>& face_lists, bool verbose) const {
  std::unordered_set<int> open;
  for (int e = 0; e < n_edges(); e++)
    if (edges[size_t(e)].faces.size() >= 3) open.insert(e);
  if (verbose) post_text(stream_text("found ", open.size(), " non-manifold edges.\n"));
  // The non-manifold edges in index order, so chains start reproducibly.
  std::vector<int> order(open.begin(), open.end());
  std::sort(order.begin(), order.end());
  for (int e0 : order) {
    if (!open.erase(e0)) continue;
    std::vector<int> chain{e0};
    std::vector<std::vector<int>> lists{edges[size_t(e0)].faces};
    int u = edges[size_t(e0)].from;
    bool reversed = false;
    for (;;) {
      int m = chain.back();
      int count = 0, c = -1;
      for (int e : vertex_edges[size_t(u)])
        if (edges[size_t(e)].faces.size() >= 3) {
          count++;
          if (e != m) c = e;
        }
      bool extended = false;
      if (count == 2 && c >= 0) {
        if (c == chain.front()) break;  // a closed loop
        if (open.count(c)) {
          std::vector<int> ends;
          const size_t max_steps = vertex_faces[size_t(u)].size() + 2;
          for (int g : lists.back()) {
            int e = m, f = g;
            for (size_t s = 0; s < max_steps && rotate_halfedge(e, f, u, false); s++) {
            }
            if (e != c) break;
            ends.push_back(f);
          }
          if (ends.size() == lists.back().size()) {
            chain.push_back(c);
            lists.push_back(std::move(ends));
            open.erase(c);
            u = edges[size_t(c)].from == u ? edges[size_t(c)].to : edges[size_t(c)].from;
            extended = true;
          }
        }
      }
      if (extended) continue;
      if (reversed) break;
      std::reverse(chain.begin(), chain.end());
      std::reverse(lists.begin(), lists.end());
      u = edges[size_t(e0)].to;
      reversed = true;
    }
    chains.push_back(std::move(chain));
    face_lists.push_back(std::move(lists));
  }
  if (verbose) post_text(stream_text("found ", chains.size(), " zips.\n"));
}

bool NonManifoldMesh::zip_allowed(const std::vector<int>& chain, const std::vector<std::vector<int>>& lists, int first,
                                  int second) {
  zip_proposal proposal;
  std::unordered_set<int> chain_vertices;
  for (size_t k = 0; k < chain.size(); k++) {
    int e = chain[k];
    int a = lists[k][size_t(first)], b = lists[k][size_t(second)];
    for (int x : {a, b})
      for (const auto& z : edges[size_t(e)].zips) {
        if (z.first != x && z.second != x) continue;
        int partner = z.first == x ? z.second : z.first;
        if (partner != -1) return false;
        break;
      }
    proposal[e] = vorn::Vector<int, 2>(a, b);
    chain_vertices.insert(edges[size_t(e)].from);
    chain_vertices.insert(edges[size_t(e)].to);
  }
  std::unordered_set<int> loops;
  for (int v : chain_vertices)
    if (would_be_loop_vertex(v, proposal)) loops.insert(v);
  for (int v : loops)
    for (int e : std::vector<int>(vertex_edges[size_t(v)].begin(), vertex_edges[size_t(v)].end())) {
      int w = edges[size_t(e)].from == v ? edges[size_t(e)].to : edges[size_t(e)].from;
      if (loops.count(w)) return false;
      if (!chain_vertices.count(w) && would_be_loop_vertex(w, proposal)) return false;
    }
  return true;
}

void NonManifoldMesh::zip(bool verbose) {
  std::vector<std::vector<int>> chains;
  std::vector<std::vector<std::vector<int>>> lists;
  find_zips(chains, lists, verbose);
  std::vector<Prioritize<MergeInfo>> heap;
  for (size_t c = 0; c < chains.size(); c++) {
    size_t n = lists[c][0].size();
    if (n > max_zip_faces) continue;
    for (size_t i = 0; i < n; i++)
      for (size_t j = i + 1; j < n; j++) {
        double priority = 0;
        for (size_t k = 0; k < chains[c].size(); k++) {
          if (lists[c][k].size() <= j) continue;
          double dot = vorn::dot(face_normal(lists[c][k][i]), face_normal(lists[c][k][j]));
          priority += std::abs(dot) * edge_length(chains[c][k]);
        }
        heap.push_back({MergeInfo{int(c), int(i), int(j)}, priority});
      }
  }
  std::make_heap(heap.begin(), heap.end());
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    MergeInfo m = heap.back().value;
    heap.pop_back();
    const auto& chain = chains[size_t(m.chain)];
    const auto& cl = lists[size_t(m.chain)];
    bool lists_complete = true;
    for (const auto& l : cl) lists_complete = lists_complete && int(l.size()) > m.second;
    if (!lists_complete) continue;
    int f = cl[0][size_t(m.first)], g = cl[0][size_t(m.second)];
    bool consistent = edge_from_in(f, chain[0]) != edge_from_in(g, chain[0]);
    int pf = faces[size_t(f)].patch, pg = faces[size_t(g)].patch;
    if (!consistent && pf == pg) continue;
    if (!zip_allowed(chain, cl, m.first, m.second)) continue;
    if (pf != pg && pf >= 0 && pg >= 0) {
      int keep = pf, merged = pg;
      if (patches[size_t(pf)].size() < patches[size_t(pg)].size()) std::swap(keep, merged);
      auto& from = patches[size_t(merged)];
      for (int h : from) {
        if (!consistent) flip_face(h);
        faces[size_t(h)].patch = keep;
        patches[size_t(keep)].insert(h);
      }
      from.clear();
    }
    for (size_t k = 0; k < chain.size(); k++)
      edges[size_t(chain[k])].zips.emplace_back(cl[k][size_t(m.first)], cl[k][size_t(m.second)]);
  }
  if (verbose) post_text("zipping done.\n");
}

// --- splitting ---

int NonManifoldMesh::split_vertex(int v, const std::unordered_set<int>& fan) {
  int w = copy_vertex(v);
  std::vector<int> fan_edges;
  for (int f : fan) {
    const NMFace& face = faces[size_t(f)];
    int k = slot_of(face, v);
    for (int e : {face.edges[k], face.edges[(k + 2) % 3]})
      if (std::find(fan_edges.begin(), fan_edges.end(), e) == fan_edges.end()) fan_edges.push_back(e);
  }
  for (int e : fan_edges) {
    NMEdgeInfo& info = edges[size_t(e)];
    bool all_in = std::all_of(info.faces.begin(), info.faces.end(), [&](int g) { return fan.count(g) > 0; });
    if (all_in) {
      edge_ids.erase(NMEdge{info.from, info.to});
      if (info.from == v) info.from = w;
      if (info.to == v) info.to = w;
      edge_ids.emplace(NMEdge{info.from, info.to}, e);
      vertex_edges[size_t(v)].erase(e);
      vertex_edges[size_t(w)].insert(e);
      continue;
    }
    int e2 = n_edges();
    NMEdgeInfo copy;
    copy.from = info.from == v ? w : info.from;
    copy.to = info.to == v ? w : info.to;
    std::vector<int> stay;
    for (int g : info.faces) {
      if (!fan.count(g)) {
        stay.push_back(g);
        continue;
      }
      copy.faces.push_back(g);
      faces[size_t(g)].edges[edge_slot(g, e)] = e2;
      for (size_t z = 0; z < info.zips.size(); z++)
        if (info.zips[z].first == g || info.zips[z].second == g) {
          info.zips[z] = info.zips.back();
          info.zips.pop_back();
          break;
        }
    }
    info.faces = std::move(stay);
    edge_ids.emplace(NMEdge{copy.from, copy.to}, e2);
    vertex_edges[size_t(copy.from)].insert(e2);
    vertex_edges[size_t(copy.to)].insert(e2);
    edges.push_back(std::move(copy));
  }
  for (int f : fan) {
    NMFace rec = faces[size_t(f)];
    rec.vertices[slot_of(rec, v)] = w;
    replace_face(f, rec);
    vertex_faces[size_t(v)].erase(f);
    vertex_faces[size_t(w)].insert(f);
  }
  return w;
}

void NonManifoldMesh::manifoldify(bool zip_edges, bool verbose) {
  if (verbose)
    post_text(stream_text("manifoldifying mesh with ", n_faces(), " faces and ", n_vertices(), " vertices.\n"));
  orient(verbose);
  if (zip_edges) zip(verbose);
  std::vector<std::pair<int, std::vector<std::unordered_set<int>>>> to_split;
  for (int v = 0, n = n_vertices(); v < n; v++) {
    if (single_fan(v)) continue;
    auto fans = vertex_connected_components(v);
    if (fans.size() > 1) to_split.emplace_back(v, std::move(fans));
  }
  for (auto& [v, fans] : to_split)
    for (size_t i = 1; i < fans.size(); i++) split_vertex(v, fans[i]);
  int reported = 0, left = 0;
  for (int e = 0; e < n_edges(); e++) {
    const NMEdgeInfo& info = edges[size_t(e)];
    if (info.faces.size() < 3) continue;
    if (reported++ >= max_reported_edges) {
      left++;
      continue;
    }
    debug_text(stream_text("edge ", e, " is still not manifold: \n"));
    debug_text(stream_text("  incident vertices: [", info.from, ",", info.to, "] (loop: ", is_loop_vertex(info.from), " ", is_loop_vertex(info.to), ")\n"));
    for (int v : {info.from, info.to}) {
      debug_text(stream_text("  vertex ", v, " incident faces: \n"));
      for (int f : vertex_faces[size_t(v)]) {
        const auto& vs = faces[size_t(f)].vertices;
        debug_text(stream_text("    face ", f, ": [", vs[0], ",", vs[1], ",", vs[2], "]\n"));
      }
    }
  }
  if (left) debug_text(stream_text("... and ", left, " more edges that are still not manifold\n"));
  if (verbose)
    post_text(stream_text("produced manifold mesh with ", n_faces(), " faces and ", n_vertices(), " vertices.\n"));
}

// --- reports ---

std::vector<boost::shared_ptr<mesh_error_t>> NonManifoldMesh::errors() const {
  std::vector<boost::shared_ptr<mesh_error_t>> out;
  for (int e = 0; e < n_edges(); e++) {
    const NMEdgeInfo& info = edges[size_t(e)];
    if (info.faces.size() >= 3 || !edge_aligned(e))
      out.emplace_back(new nonmanifold_edge_error_t(points[size_t(info.from)], points[size_t(info.to)]));
  }
  for (int v = 0; v < n_vertices(); v++)
    if (!single_fan(v)) out.emplace_back(new nonmanifold_vertex_error_t(points[size_t(v)]));
  return out;
}

bool NonManifoldMesh::is_manifold() const {
  for (int e = 0; e < n_edges(); e++)
    if (edges[size_t(e)].faces.size() >= 3 || !edge_aligned(e)) return false;
  for (int v = 0; v < n_vertices(); v++)
    if (!single_fan(v)) return false;
  return true;
}

// --- conversion ---

void NonManifoldMesh::add_to_trimesh(vorn::TriMesh& mesh, bool duplicate_failed, size_t edge_hint) const {
  mesh.reserve(unsigned(n_vertices()), unsigned(edge_hint), unsigned(n_faces()));
  std::vector<OpenMesh::VertexHandle> handles;
  handles.reserve(points.size());
  for (size_t i = 0; i < points.size(); i++) handles.push_back(mesh.add_vertex(points[i]));
  const vorn::TriMesh::Color red(255, 0, 0, 255);
  std::vector<OpenMesh::VertexHandle> corners(3);
  for (size_t i = 0; i < faces.size(); i++) {
    const NMFace& face = faces[i];
    for (int k = 0; k < 3; k++) corners[size_t(k)] = handles[size_t(face.vertices[k])];
    if (mesh.add_face(corners).is_valid()) continue;
    if (!duplicate_failed) throw nonmanifold_error();
    for (int k = 0; k < 3; k++) {
      corners[size_t(k)] = mesh.add_vertex(points[size_t(face.vertices[k])]);
      if (mesh.has_vertex_colors()) mesh.set_color(corners[size_t(k)], red);
    }
    auto f = mesh.add_face(corners);
    if (mesh.has_face_colors() && f.is_valid()) mesh.set_color(f, red);
  }
}

void NonManifoldMesh::add_to_trimesh(vorn::TriMesh& mesh, vertex_map_t& vertex_map, face_map_t& face_map) const {
  vertex_map.clear();
  face_map.clear();
  std::vector<OpenMesh::VertexHandle> handles;
  handles.reserve(points.size());
  for (int i = 0; i < n_vertices(); i++) {
    handles.push_back(mesh.add_vertex(points[size_t(i)]));
    vertex_map[OpenMesh::VertexHandle(vertex_origin[size_t(i)])].push_back(handles.back());
  }
  std::vector<OpenMesh::VertexHandle> corners(3);
  for (int i = 0; i < n_faces(); i++) {
    for (int k = 0; k < 3; k++) corners[size_t(k)] = handles[size_t(faces[size_t(i)].vertices[k])];
    auto f = mesh.add_face(corners);
    if (!f.is_valid()) throw nonmanifold_error();
    face_map[OpenMesh::FaceHandle(i)] = f;
  }
}

// --- the clean road ---

namespace {

// Boundary sides the slit search checks one by one against every point; more
// go through a point tree (what the soup builds for its slit closing).
constexpr size_t max_scanned_sides = 64;
// Slack on the projection parameter of a slit vertex, as the soup's slit
// closing has it.
constexpr double slit_parameter_slack = 0.0001;

// Whether the soup's slit closing would close something: a point within
// `tolerance` of one of the sides without twin `open` (side h of face h / 3
// runs from tri[h] to the next corner), projecting onto it, that is no
// corner of the side's face.
bool slit_to_close(const std::vector<vorn::Vec3>& pts, const std::vector<int>& tri, const std::vector<int>& open,
                   double tolerance) {
  if (open.empty()) return false;
  auto to = [&](size_t h) { return tri[h - h % 3 + (h % 3 + 1) % 3]; };
  auto closes = [&](size_t h, size_t w) {
    const size_t f = h / 3;
    if (int(w) == tri[3 * f] || int(w) == tri[3 * f + 1] || int(w) == tri[3 * f + 2]) return false;
    segment_t<3> seg(pts[size_t(tri[h])], pts[size_t(to(h))]);
    if (!(seg.distance(pts[w]) <= tolerance)) return false;
    const double t = seg.t(pts[w]);
    return t >= -slit_parameter_slack && t <= 1 + slit_parameter_slack;
  };
  // The boxes are thickened twice over: a superset of what the soup asks
  // its tree for, the distance test decides.
  std::vector<box_t<3>> boxes;
  box_t<3> all;
  for (int h : open) {
    boxes.push_back(box_t<3>(pts[size_t(tri[size_t(h)])]).add(pts[size_t(to(size_t(h)))]).thicken(2 * tolerance));
    all = all.add(boxes.back());
  }
  if (open.size() <= max_scanned_sides) {
    for (size_t w = 0; w < pts.size(); w++) {
      if (!all.contains(pts[w])) continue;
      for (size_t i = 0; i < open.size(); i++)
        if (boxes[i].contains(pts[w]) && closes(size_t(open[i]), w)) return true;
    }
    return false;
  }
  abb_tree_t<3, 0> tree;
  tree.init(pts);
  std::vector<const abb_leaf_t<3, 0>*> found;
  for (size_t i = 0; i < open.size(); i++) {
    found.clear();
    tree.intersect_box(boxes[i], found);
    for (const auto* leaf : found)
      if (closes(size_t(open[i]), size_t(leaf->id))) return true;
  }
  return false;
}

// The same for the sides whose `mate` is -1.
bool slit_to_close_mates(const std::vector<vorn::Vec3>& pts, const std::vector<int>& tri, const std::vector<int>& mate,
                         double tolerance) {
  std::vector<int> open;
  for (size_t h = 0; h < tri.size(); h++)
    if (mate[h] == -1) open.push_back(int(h));
  return slit_to_close(pts, tri, open, tolerance);
}

// Appends the points and the faces `tri` (three corners each) whose sides
// have the twins `twin` (-1 on a boundary; the list is used up: it holds
// the sides' halfedges as they are made); boundary_in holds, per vertex on
// a boundary, the side without twin arriving there. Faces marked in `dead`
// (when it is not empty) are left out; no side of another face names them.
// `owned`, when given, holds the points and is emptied once the mesh has
// them, before the mesh makes room for its edges.
void build_surface(vorn::TriMesh& mesh, const std::vector<vorn::Vec3>& points, const std::vector<int>& tri,
                   std::vector<int>& twin, const std::vector<int>& boundary_in, bool any_boundary,
                   std::vector<vorn::Vec3>* owned, const std::vector<char>& dead = {}) {
  const size_t nh = tri.size() - tri.size() % 3, nv = points.size();
  auto to = [&](size_t h) { return tri[h - h % 3 + (h % 3 + 1) % 3]; };
  auto live = [&](size_t f) { return dead.empty() || !dead[f]; };
  // Vertices, then per face its new edges and the face, linked as the
  // half-edge mesh links a face it adds.
  const size_t nf = nh / 3;
  size_t new_edges = nh / 2, new_faces = nf;
  std::vector<int> boundary_sides;
  if (any_boundary || !dead.empty()) {
    new_edges = new_faces = 0;
    for (size_t h = 0; h < nh; h++) {
      if (!live(h / 3)) continue;
      new_faces += h % 3 == 0;
      new_edges += twin[h] < 0 || size_t(twin[h]) > h;
      if (twin[h] < 0) boundary_sides.push_back(int(h));
    }
  }
  mesh.reserve(unsigned(mesh.n_vertices() + nv), unsigned(mesh.n_edges()), unsigned(mesh.n_faces()));
  const int base = int(mesh.n_vertices());
  advise_huge_pages(mesh.points() + base, nv * sizeof(vorn::Vec3));
  for (const auto& p : points) mesh.add_vertex(p);
  if (owned) std::vector<vorn::Vec3>().swap(*owned);
  mesh.reserve(unsigned(mesh.n_vertices()), unsigned(mesh.n_edges() + new_edges), unsigned(mesh.n_faces() + new_faces));
  // A side's entry turns from its twin (>= -1) to its halfedge h, written
  // -2 - h, when its edge is made: by the side itself or by its twin.
  auto made = [](int entry) { return entry <= -2; };
  auto half = [&](size_t h) { return OpenMesh::HalfedgeHandle(-2 - twin[h]); };
  bool first_made = false;
  for (size_t f = 0; f < nf; f++) {
    if (!live(f)) continue;
    for (size_t h = 3 * f; h < 3 * f + 3; h++) {
      if (made(twin[h])) continue;
      const OpenMesh::HalfedgeHandle e =
          mesh.new_edge(OpenMesh::VertexHandle(base + tri[h]), OpenMesh::VertexHandle(base + to(h)));
      if (twin[h] >= 0) twin[size_t(twin[h])] = -2 - mesh.opposite_halfedge_handle(e).idx();
      twin[h] = -2 - e.idx();
      if (!first_made) {
        // The mesh's edge array (its largest) is reachable once it holds an edge.
        first_made = true;
        const auto& first_edge = mesh.edge(mesh.edge_handle(e));
        advise_huge_pages(&first_edge, new_edges * sizeof first_edge);
      }
    }
    OpenMesh::FaceHandle face = mesh.new_face();
    for (size_t h = 3 * f; h < 3 * f + 3; h++) {
      mesh.set_next_halfedge_handle(half(h), half(h - h % 3 + (h % 3 + 1) % 3));
      mesh.set_face_handle(half(h), face);
      mesh.set_halfedge_handle(OpenMesh::VertexHandle(base + tri[h]), half(h));
    }
    mesh.set_halfedge_handle(face, half(3 * f + 2));
  }
  if (any_boundary) {
    // Boundary halfedges run round each hole; a vertex on it keeps the one
    // leaving it, as add_face keeps boundary vertices.
    auto outside = [&](size_t h) { return mesh.opposite_halfedge_handle(half(h)); };
    for (int h : boundary_sides)
      mesh.set_next_halfedge_handle(outside(size_t(h)), outside(size_t(boundary_in[size_t(tri[size_t(h)])])));
    for (size_t v = 0; v < nv; v++)
      if (boundary_in[v] >= 0) mesh.set_halfedge_handle(OpenMesh::VertexHandle(base + int(v)), outside(size_t(boundary_in[v])));
  }
}

// The sides of welded triangles paired vertex by vertex: the twin of every
// side (a side of another face on the same two corners, -1 on a boundary)
// and a check that every vertex has one fan. Side h = 3 f + k of face f
// runs from its corner k to the next. The clean test takes only twins
// running the other way, each side's twin with another third corner than
// its own face's; where it fails at a vertex and repairs are allowed, the
// vertex is paired again allowing what the soup's repair undoes without
// splitting anything: faces repeating an earlier face's corners (in either
// winding: they are dropped, as the soup's add_face drops them) and twins
// running the same way (the soup's orient turns one of the faces).
class side_pairing {
 public:
  side_pairing(const std::vector<int>& tri, size_t n_points, bool open, bool repair)
      : tri_(tri), nv_(n_points), open_(open), repair_(repair) {}

  // False when some vertex has more than one fan, some side more than one
  // twin, or (without repairs) anything to repair.
  bool run();

  std::vector<int> twin;        // per side; -1 on a boundary and for the sides of dropped faces
  std::vector<int> open_sides;  // the sides without twin of the kept faces, by their first corners
  std::vector<char> dead;       // per face: dropped as a repeat (empty when none is)
  // Sides run the same way as their twin, the smaller of each pair first.
  std::vector<std::pair<int, int>> alike;
  // Vertices whose fan the sides run alike cut into several (in index order).
  std::vector<int> pinched;

 private:
  size_t to(size_t h) const { return size_t(tri_[h - h % 3 + (h % 3 + 1) % 3]); }
  static size_t before(size_t h) { return h - h % 3 + (h % 3 + 2) % 3; }
  bool clean_vertex(int begin, int degree);
  bool repair_vertex(size_t v, int begin, int degree);

  const std::vector<int>& tri_;
  const size_t nv_;
  const bool open_, repair_;
  std::vector<int> out_;  // the sides leaving each vertex, by vertex, each vertex's in side order
  // Per side leaving the vertex at hand: its end and the start of the side
  // arriving before it in the same face (that face's third corner).
  std::vector<int> ends_, starts_, next_, live_, link_;
  std::vector<char> reached_;
};

bool side_pairing::run() {
  const size_t nh = tri_.size() - tri_.size() % 3;
  twin = huge_filled(nh, -1);
  std::vector<int> first = huge_filled(nv_ + 1, 0);
  for (size_t h = 0; h < nh; h++) first[size_t(tri_[h]) + 1]++;
  for (size_t v = 0; v < nv_; v++) first[v + 1] += first[v];
  reserve_huge(out_, nh);
  out_.resize(nh);
  {
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (size_t h = 0; h < nh; h++) out_[size_t(fill[size_t(tri_[h])]++)] = int(h);
  }
  for (size_t v = 0; v < nv_; v++) {
    const int begin = first[v], degree = first[v + 1] - begin;
    if (degree == 0) continue;
    ends_.resize(size_t(degree));
    starts_.resize(size_t(degree));
    for (int k = 0; k < degree; k++) {
      const size_t h = size_t(out_[size_t(begin + k)]);
      ends_[size_t(k)] = int(to(h));
      starts_[size_t(k)] = tri_[before(h)];
    }
    if (clean_vertex(begin, degree)) continue;
    if (!repair_ || !repair_vertex(v, begin, degree)) return false;
  }
  // The lists by vertex are done with: their room goes back before the
  // mesh is built.
  std::vector<int>().swap(out_);
  std::sort(alike.begin(), alike.end());
  return true;
}

// Each side leaving the vertex must be the only one to its end and have a
// twin arriving from there whose face has another third corner (or, open,
// none); stepping from a leaving side to the twin of the side before it
// must walk one fan that reaches every side leaving there: round when every
// side has a twin, else from the one side leaving without twin to the one
// face whose side arriving has none.
bool side_pairing::clean_vertex(int begin, int degree) {
  next_.assign(size_t(degree), -1);
  int fan_start = 0, loose = 0;
  for (int k = 0; k < degree; k++) {
    const int end = ends_[size_t(k)];
    int arriving = -1;
    for (int j = 0; j < degree; j++) {
      if (j != k && ends_[size_t(j)] == end) return false;
      if (starts_[size_t(j)] == end) arriving = j;
    }
    if (arriving < 0) {
      if (!open_) return false;
      fan_start = k, loose++;
      continue;
    }
    if (starts_[size_t(k)] == ends_[size_t(arriving)]) return false;
    twin[size_t(out_[size_t(begin + k)])] = int(before(size_t(out_[size_t(begin + arriving)])));
    next_[size_t(arriving)] = k;
  }
  if (loose > 1) return false;
  int k = fan_start, steps = 0;
  if (loose == 0) {
    do {
      k = next_[size_t(k)];
      steps++;
    } while (k > 0 && steps <= degree);
    return k == 0 && steps == degree;
  }
  reached_.assign(size_t(degree), 0);
  for (; k >= 0 && steps <= degree; k = next_[size_t(k)]) {
    if (reached_[size_t(k)]) return false;
    reached_[size_t(k)] = 1;
    steps++;
  }
  if (steps != degree) return false;
  open_sides.push_back(out_[size_t(begin + fan_start)]);
  return true;
}

// The vertex once more, allowing repeats and twins run alike:
// 1. a corner whose face has the corners of an earlier face at the vertex
//    goes (its face is dropped);
// 2. each side at the vertex of the corners kept, leaving or arriving, is
//    paired with the one other such side to the same far end, if any
//    (two others: the soup decides);
// 3. the sides leaving take their twins, pairs run alike are noted;
// 4. crossing the pairs whatever their winding must walk one fan through
//    every corner kept (round, or from one boundary side to the other),
//    which the pairs run alike cut in pieces when there are two of them,
//    or one where the fan ends at a boundary.
bool side_pairing::repair_vertex(size_t v, int begin, int degree) {
  auto side = [&](int k) { return size_t(out_[size_t(begin + k)]); };
  // 1.
  live_.clear();
  for (int k = 0; k < degree; k++) {
    const int e = ends_[size_t(k)], s = starts_[size_t(k)];
    bool repeat = false;
    for (int j = 0; j < k && !repeat; j++)
      repeat = (ends_[size_t(j)] == e && starts_[size_t(j)] == s) || (ends_[size_t(j)] == s && starts_[size_t(j)] == e);
    twin[side(k)] = -1;
    if (!repeat) {
      live_.push_back(k);
      continue;
    }
    if (dead.empty()) dead.assign(tri_.size() / 3, 0);
    dead[side(k) / 3] = 1;
  }
  // 2. Port 2 i is the side leaving at kept corner i, port 2 i + 1 the side arriving.
  const int n = int(live_.size()), ports = 2 * n;
  auto far = [&](int p) { return p % 2 ? starts_[size_t(live_[size_t(p / 2)])] : ends_[size_t(live_[size_t(p / 2)])]; };
  link_.assign(size_t(ports), -1);
  for (int p = 0; p < ports; p++)
    for (int q = 0; q < ports; q++) {
      if (q == p || far(q) != far(p)) continue;
      if (link_[size_t(p)] >= 0) return false;
      link_[size_t(p)] = q;
    }
  // 3.
  int cuts = 0;
  for (int i = 0; i < n; i++) {
    const size_t h = side(live_[size_t(i)]);
    const int q = link_[size_t(2 * i)], arriving = link_[size_t(2 * i + 1)];
    if (arriving % 2 == 1 && arriving > 2 * i + 1) cuts++;  // a pair arriving alike, counted once
    if (q < 0) {
      if (!open_) return false;
      open_sides.push_back(int(h));
      continue;
    }
    const size_t g = side(live_[size_t(q / 2)]);
    twin[h] = int(q % 2 ? before(g) : g);
    if (q % 2 == 0 && h < g) alike.emplace_back(int(h), int(g)), cuts++;
  }
  // 4.
  int steps = 1;
  auto walk = [&](int leave) {
    for (int i = 0;;) {
      const int q = link_[size_t(2 * i + leave)];
      if (q < 0) return false;
      if (q / 2 == 0) return true;
      i = q / 2, leave = 1 - q % 2;
      if (++steps > n) return false;
    }
  };
  const bool round = walk(0);
  if (!round && walk(1)) return false;
  if (steps != n) return false;
  if (cuts >= (round ? 2 : 1)) pinched.push_back(int(v));
  return true;
}

// The faces of each patch (faces joined across paired sides) that the soup's
// orient would turn: turns relative to the patch's first face, then the
// winding most of its faces had (the first face's on a tie). Only patches
// holding a pair run alike can have any. False when a patch cannot be wound
// consistently.
bool faces_to_turn_by_walk(const std::vector<int>& tri, const std::vector<int>& twin,
                           const std::vector<std::pair<int, int>>& alike, std::vector<size_t>& turn) {
  const size_t nf = tri.size() / 3;
  auto to = [&](size_t h) { return tri[h - h % 3 + (h % 3 + 1) % 3]; };
  // Per face: 0 not reached yet, else 1 + whether it is turned relative to
  // the face the walk started from.
  std::vector<char> state(nf, 0);
  std::vector<int> patch;  // the faces reached, in the order reached (the walk's queue)
  reserve_huge(patch, nf);
  for (const auto& pair : alike) {
    const size_t seed = size_t(pair.first) / 3;
    if (state[seed]) continue;
    patch.clear();
    patch.push_back(int(seed));
    state[seed] = 1;
    size_t flips = 0, first = seed;
    for (size_t i = 0; i < patch.size(); i++) {
      const size_t f = size_t(patch[i]);
      first = std::min(first, f);
      const char turned = char(state[f] - 1);
      for (size_t h = 3 * f; h < 3 * f + 3; h++) {
        if (twin[h] < 0) continue;
        const size_t g = size_t(twin[h]) / 3;
        const char want = char(1 + (turned ^ (tri[h] == to(size_t(twin[h])) ? 0 : 1)));
        if (state[g]) {
          if (state[g] != want) return false;  // not orientable: the soup decides
          continue;
        }
        state[g] = want;
        flips += size_t(want - 1);
        patch.push_back(int(g));
      }
    }
    // Relative to the patch's first face: turned faces are those whose mark
    // differs from its mark.
    const char mark = state[first];
    const size_t differ = mark == 2 ? patch.size() - flips : flips;
    const bool majority = differ > patch.size() / 2;
    for (int f : patch)
      if ((state[size_t(f)] != mark) != majority) turn.push_back(size_t(f));
  }
  std::sort(turn.begin(), turn.end());
  return true;
}

// Regions are faces joined across twins running oppositely; the pairs run
// alike join regions into patches, each region wound as a whole. Regions
// are explored from the faces of the pairs up to this many faces (at least
// region_cap_min): most defects touch small regions and one large one,
// whose exact size then does not matter.
constexpr size_t region_cap_min = 64, region_cap_share = 8;  // the cap: faces / share

// faces_to_turn_by_walk's answer from the regions at the pairs run alike:
// a patch of fully explored regions is decided exactly; one that also holds
// the one region explored only up to the cap is decided when that region
// alone outweighs all others of the other winding (its winding wins).
// Anything else (two capped regions, a close count) goes to the walk.
bool faces_to_turn(const std::vector<int>& tri, const std::vector<int>& twin, const std::vector<std::pair<int, int>>& alike,
                   std::vector<size_t>& turn) {
  const size_t nf = tri.size() / 3, cap = std::max(region_cap_min, nf / region_cap_share);
  auto to = [&](size_t h) { return tri[h - h % 3 + (h % 3 + 1) % 3]; };
  struct region_t {
    size_t size = 0, first = 0, begin = 0;  // faces (explored), smallest face, start in `members`
    bool capped = false;
    int colour = -1;
  };
  std::vector<region_t> regions;
  std::vector<int> region_of(nf, -1), members, queue;
  int capped = -1;
  // The region of face f, explored if new; -1 when the walk must decide.
  auto explore = [&](size_t f) -> int {
    if (region_of[f] >= 0) return region_of[f];
    const int id = int(regions.size());
    queue.assign(1, int(f));
    region_of[f] = id;
    int met = -1;
    size_t first = f;
    for (size_t i = 0; i < queue.size() && met < 0 && queue.size() < cap; i++) {
      const size_t g = size_t(queue[i]);
      for (size_t h = 3 * g; h < 3 * g + 3; h++) {
        if (twin[h] < 0 || tri[h] != to(size_t(twin[h]))) continue;  // no twin, or run alike
        const size_t k = size_t(twin[h]) / 3;
        if (region_of[k] == id) continue;
        if (region_of[k] >= 0) {
          met = region_of[k];  // only a capped region leaves faces unexplored
          break;
        }
        region_of[k] = id;
        queue.push_back(int(k));
        first = std::min(first, k);
      }
    }
    if (met >= 0) {
      for (int g : queue) region_of[size_t(g)] = met;
      regions[size_t(met)].size += queue.size();
      return met;
    }
    region_t r;
    r.size = queue.size(), r.first = first, r.begin = members.size();
    r.capped = queue.size() >= cap;
    if (r.capped) {
      if (capped >= 0) return -1;
      capped = id;
    } else {
      members.insert(members.end(), queue.begin(), queue.end());
    }
    regions.push_back(r);
    return id;
  };
  std::vector<std::pair<int, int>> links;
  for (const auto& pair : alike) {
    const int a = explore(size_t(pair.first) / 3), b = explore(size_t(pair.second) / 3);
    if (a < 0 || b < 0) return faces_to_turn_by_walk(tri, twin, alike, turn);
    links.emplace_back(a, b), links.emplace_back(b, a);
  }
  std::sort(links.begin(), links.end());
  // Each patch of regions coloured by its windings; the smaller colour turns.
  std::vector<int> patch;
  for (size_t seed = 0; seed < regions.size(); seed++) {
    if (regions[seed].colour >= 0) continue;
    patch.assign(1, int(seed));
    regions[seed].colour = 0;
    size_t count[2] = {0, 0}, first = regions[seed].first;
    int capped_colour = -1;
    for (size_t i = 0; i < patch.size(); i++) {
      const region_t& r = regions[size_t(patch[i])];
      if (r.capped)
        capped_colour = r.colour;
      else
        count[r.colour] += r.size, first = std::min(first, r.first);
      auto it = std::lower_bound(links.begin(), links.end(), std::make_pair(patch[i], -1));
      for (; it != links.end() && it->first == patch[i]; ++it) {
        region_t& o = regions[size_t(it->second)];
        if (o.colour == r.colour) return false;  // no winding fits: the soup decides
        if (o.colour < 0) o.colour = 1 - r.colour, patch.push_back(it->second);
      }
    }
    int turned_colour;
    if (capped_colour >= 0) {
      if (count[1 - capped_colour] >= regions[size_t(capped)].size + count[capped_colour])
        return faces_to_turn_by_walk(tri, twin, alike, turn);
      turned_colour = 1 - capped_colour;
    } else {
      // Relative to the patch's first face: most faces keep their winding
      // unless more than half differ from it.
      const int mark = regions[size_t(region_of[first])].colour;
      const bool majority = count[1 - mark] > (count[0] + count[1]) / 2;
      turned_colour = majority ? mark : 1 - mark;
    }
    for (int id : patch) {
      const region_t& r = regions[size_t(id)];
      if (r.colour != turned_colour) continue;
      for (size_t k = r.begin; k < r.begin + r.size; k++) turn.push_back(size_t(members[k]));
    }
  }
  std::sort(turn.begin(), turn.end());
  return true;
}

// Turns the faces `turn` (a b c to a c b) in `tri` and keeps `twin` naming
// the same sides: a turned face's side 0 runs where its side 2 ran, the
// other way, and the other way round; side 1 keeps its slot.
void turn_faces(std::vector<int>& tri, std::vector<int>& twin, const std::vector<size_t>& turn) {
  auto slot_after = [](size_t h) { return h - h % 3 + 2 - h % 3; };
  std::vector<std::pair<size_t, int>> retarget;
  for (size_t f : turn)
    for (size_t h = 3 * f; h < 3 * f + 3; h++)
      if (twin[h] >= 0) retarget.emplace_back(size_t(twin[h]), int(slot_after(h)));
  for (const auto& [h, target] : retarget) twin[h] = target;
  for (size_t f : turn) {
    std::swap(tri[3 * f + 1], tri[3 * f + 2]);
    std::swap(twin[3 * f], twin[3 * f + 2]);
  }
}

// Appends the welded triangles when every side has at most one twin (a side
// of another face running the other way, with another third corner), no
// two sides run alike and every vertex has one fan; sides without a twin
// (`open` allows them) become boundary halfedges. Links as the half-edge
// mesh's add_face leaves them after adding the faces in order.
// With `open` and a slit tolerance of 0 or more, a surface with boundaries
// is taken only when the soup's slit closing would close nothing there.
// With `errs`, faces repeating an earlier face's corners are dropped and
// faces wound against their neighbours turned, as the soup's repair does,
// and `errs` receives the soup's reports; `owned_corners`, when given, are
// w's corners and may be spent.
bool append_surface(vorn::TriMesh& mesh, const welded_triangles& w, bool open, std::vector<vorn::Vec3>* owned,
                    double slit_tolerance = -1, std::vector<boost::shared_ptr<mesh_error_t>>* errs = nullptr,
                    std::vector<int>* owned_corners = nullptr) {
  // Triangles with a repeated corner are dropped, as add_face drops them;
  // the corners are copied only when some are.
  std::vector<int> kept;
  const std::vector<int>* corners = &w.corners;
  for (size_t i = 0; i + 2 < w.corners.size(); i += 3) {
    int a = w.corners[i], b = w.corners[i + 1], c = w.corners[i + 2];
    if (a < 0 || b < 0 || c < 0) return false;
    if (a != b && b != c && a != c) {
      if (corners == &kept) kept.insert(kept.end(), {a, b, c});
      continue;
    }
    if (corners != &kept) {
      kept.reserve(w.corners.size());
      kept.assign(w.corners.begin(), w.corners.begin() + std::ptrdiff_t(i));
      corners = &kept;
    }
  }
  side_pairing sides(*corners, w.points.size(), open, errs != nullptr);
  if (!sides.run()) return false;
  const bool any_boundary = !sides.open_sides.empty();
  if (any_boundary && slit_tolerance >= 0 && slit_to_close(w.points, *corners, sides.open_sides, slit_tolerance))
    return false;
  std::vector<boost::shared_ptr<mesh_error_t>> found;
  std::vector<size_t> turn;  // the faces to turn, in order
  if (!sides.alike.empty()) {
    if (!faces_to_turn(*corners, sides.twin, sides.alike, turn)) return false;
    // The soup's reports: edges in creation order (the first side of each
    // pair runs it), then the vertices cut in several fans.
    auto to = [&](size_t h) { return (*corners)[h - h % 3 + (h % 3 + 1) % 3]; };
    for (const auto& pair : sides.alike) {
      const size_t h = size_t(pair.first);
      found.emplace_back(new nonmanifold_edge_error_t(w.points[size_t((*corners)[h])], w.points[size_t(to(h))]));
    }
    for (int v : sides.pinched) found.emplace_back(new nonmanifold_vertex_error_t(w.points[size_t(v)]));
    if (!turn.empty()) {
      if (corners != &kept) {
        if (owned_corners)
          kept.swap(*owned_corners);
        else
          kept = w.corners;
        corners = &kept;
      }
      turn_faces(kept, sides.twin, turn);
    }
  }
  const std::vector<int>& tri = *corners;
  std::vector<int> boundary_in;
  if (any_boundary) {
    // Per vertex on a boundary, the side without twin arriving there (a
    // turned face's side h now sits in slot_after(h), running the other way).
    boundary_in.assign(w.points.size(), -1);
    for (int side : sides.open_sides) {
      size_t h = size_t(side);
      if (std::binary_search(turn.begin(), turn.end(), h / 3)) h = h - h % 3 + 2 - h % 3;
      boundary_in[size_t(tri[h - h % 3 + (h % 3 + 1) % 3])] = int(h);
    }
  }
  build_surface(mesh, w.points, tri, sides.twin, boundary_in, any_boundary, owned, sides.dead);
  if (errs) *errs = std::move(found);
  return true;
}

}  // namespace

bool append_clean_surface(vorn::TriMesh& mesh, const welded_triangles& w) {
  return append_surface(mesh, w, false, nullptr);
}

bool append_clean_surface(vorn::TriMesh& mesh, welded_triangles&& w) { return append_surface(mesh, w, false, &w.points); }

bool append_manifold_surface(vorn::TriMesh& mesh, const welded_triangles& w) {
  return append_surface(mesh, w, true, nullptr);
}

bool append_wound_surface(vorn::TriMesh& mesh, welded_triangles&& w, double zip_fraction) {
  if (!(zip_fraction >= 0) || !std::isfinite(zip_fraction)) return false;  // the soup refuses it
  return append_surface(mesh, w, true, &w.points, zip_fraction * w.diagonal);
}

bool append_rewound_surface(vorn::TriMesh& mesh, const welded_triangles& w, double zip_fraction,
                            std::vector<boost::shared_ptr<mesh_error_t>>& errs) {
  if (!(zip_fraction >= 0) || !std::isfinite(zip_fraction)) return false;  // the soup refuses it
  return append_surface(mesh, w, true, nullptr, zip_fraction * w.diagonal, &errs);
}

bool append_rewound_surface(vorn::TriMesh& mesh, welded_triangles&& w, double zip_fraction,
                            std::vector<boost::shared_ptr<mesh_error_t>>& errs) {
  if (!(zip_fraction >= 0) || !std::isfinite(zip_fraction)) return false;  // the soup refuses it
  return append_surface(mesh, w, true, &w.points, zip_fraction * w.diagonal, &errs, &w.corners);
}

}  // namespace plyvex

namespace plyvex {

namespace {


// The flat repair: `tri` receives the kept faces' corners, each patch wound
// as the soup winds it, `twin` the twin of each of their sides (-1 on a
// boundary) and `errs` the soup's reports. False when the soup must decide.
bool orient_sides(const welded_triangles& w, double zip_fraction, std::vector<int>& tri, std::vector<int>& twin,
                  std::vector<boost::shared_ptr<mesh_error_t>>& errs) {
  const size_t nv = w.points.size();
  if (!(zip_fraction >= 0) || !std::isfinite(zip_fraction)) return false;  // the soup refuses it
  // Corners of the faces the soup keeps: no repeated corner, no face on the
  // corners of an earlier one (in either winding).
  tri.clear();
  reserve_huge(tri, w.corners.size());
  for (size_t i = 0; i + 2 < w.corners.size(); i += 3) {
    int a = w.corners[i], b = w.corners[i + 1], c = w.corners[i + 2];
    if (a < 0 || b < 0 || c < 0 || size_t(a) >= nv || size_t(b) >= nv || size_t(c) >= nv) return false;
    if (a == b || b == c || a == c) continue;
    tri.insert(tri.end(), {a, b, c});
  }
  auto to = [&](size_t h) { return tri[h - h % 3 + (h % 3 + 1) % 3]; };
  auto third = [&](size_t h) { return tri[h - h % 3 + (h % 3 + 2) % 3]; };
  auto low = [&](size_t h) { return size_t(std::min(tri[h], to(h))); };
  // Sides grouped by their smaller end; `mate` pairs each side with the one
  // other side on its vertex pair, is -1 for a side alone on its pair (a
  // boundary) and -2 for a side on a pair with more, or whose other side's
  // face has the same third corner. Sides of dropped faces (`dead`) are
  // left out of their groups.
  constexpr int crowded = -2;
  std::vector<int> first = huge_filled(nv + 1, 0), by_low, mate;
  std::vector<char> dead;
  auto pair_group = [&](size_t v) {
    bool clean = true;
    for (int i = first[v]; i < first[v + 1]; i++) {
      const size_t h = size_t(by_low[size_t(i)]);
      if (!dead.empty() && dead[h / 3]) continue;
      int high = std::max(tri[h], to(h)), count = 0;
      mate[h] = -1;
      for (int j = first[v]; j < first[v + 1]; j++) {
        const size_t g = size_t(by_low[size_t(j)]);
        if (g != h && std::max(tri[g], to(g)) == high && (dead.empty() || !dead[g / 3])) {
          count++;
          mate[h] = int(g);
        }
      }
      if (count > 1 || (count == 1 && third(h) == third(size_t(mate[h])))) {
        mate[h] = crowded;
        clean = false;
      }
    }
    return clean;
  };
  bool clean = true;
  {
    const size_t nh = tri.size();
    for (size_t h = 0; h < nh; h++) first[low(h) + 1]++;
    for (size_t v = 0; v < nv; v++) first[v + 1] += first[v];
    by_low = huge_filled(nh, 0);
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (size_t h = 0; h < nh; h++) by_low[size_t(fill[low(h)]++)] = int(h);
    mate = huge_filled(nh, -1);
    for (size_t v = 0; v < nv; v++) clean = pair_group(v) && clean;
  }
  if (!clean) {
    // Drop the faces that repeat an earlier face's corners, pair again the
    // groups they touched, then close up the lists behind them.
    std::vector<size_t> crowded_faces;
    for (size_t h = 0; h < tri.size(); h++)
      if (mate[h] == crowded && (crowded_faces.empty() || crowded_faces.back() != h / 3)) crowded_faces.push_back(h / 3);
    // Sorted by their corner sets, each face after the first of its set goes.
    std::vector<std::pair<std::array<int, 3>, size_t>> keyed;
    keyed.reserve(crowded_faces.size());
    for (size_t f : crowded_faces) {
      std::array<int, 3> key{tri[3 * f], tri[3 * f + 1], tri[3 * f + 2]};
      std::sort(key.begin(), key.end());
      keyed.emplace_back(key, f);
    }
    std::sort(keyed.begin(), keyed.end());
    dead.assign(tri.size() / 3, 0);
    bool dropped = false;
    for (size_t i = 1; i < keyed.size(); i++)
      if (keyed[i].first == keyed[i - 1].first) dead[keyed[i].second] = 1, dropped = true;
    if (!dropped) return false;
    for (size_t f : crowded_faces)
      for (size_t h = 3 * f; h < 3 * f + 3; h++)
        if (!pair_group(low(h))) return false;
    // The lists closed up: a side kept moves down three places per dropped
    // face before it (few: found by halving the list of them).
    std::vector<size_t> dropped_faces;
    for (size_t f : crowded_faces)
      if (dead[f]) dropped_faces.push_back(f);
    auto renumbered = [&](size_t h) {
      const size_t before = size_t(std::lower_bound(dropped_faces.begin(), dropped_faces.end(), h / 3) - dropped_faces.begin());
      return h - 3 * before;
    };
    size_t n = 0;
    for (size_t h = 0; h < tri.size(); h++)
      if (!dead[h / 3]) {
        tri[n] = tri[h];
        mate[n] = mate[h] < 0 ? mate[h] : int(renumbered(size_t(mate[h])));
        n++;
      }
    tri.resize(n);
    mate.resize(n);
    dead.clear();
  }
  const size_t nh = tri.size(), nf = nh / 3;
  // The soup would close slits along the boundary first: leave that to it.
  if (slit_to_close_mates(w.points, tri, mate, zip_fraction * w.diagonal)) return false;
  auto aligned = [&](size_t h) { return tri[h] == to(size_t(mate[h])); };
  // One fan per vertex, walking across sides whatever their winding: round
  // the vertex, or from one boundary side to the other.
  std::vector<char> on_boundary(nv, 0);
  {
    // The corners at each vertex, in the pairing's lists (their pages are
    // in place already).
    std::vector<int> start = std::move(first), corner = std::move(by_low);
    std::fill(start.begin(), start.end(), 0);
    corner.resize(nh);
    for (int v : tri) start[size_t(v) + 1]++;
    for (size_t v = 0; v < nv; v++) start[v + 1] += start[v];
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (size_t h = 0; h < nh; h++) corner[size_t(fill[size_t(tri[h])]++)] = int(h);
    // From corner c (face f at v), having come in by side `came` of f (the
    // side starting or the side ending at v), leave by the other side: the
    // next corner, or -1 at a side without twin.
    auto step = [&](size_t v, size_t c, size_t& came) -> long {
      const size_t f = c / 3;
      const size_t in = 3 * f + (c % 3 + 2) % 3;  // the side of f ending at v
      const size_t leave = in == came ? c : in;
      if (mate[leave] < 0) return -1;
      const size_t other = size_t(mate[leave]), g = other / 3;
      came = other;
      // The corner of g at v.
      return long(tri[other] == int(v) ? other : 3 * g + (other % 3 + 1) % 3);
    };
    for (size_t v = 0; v < nv; v++) {
      const int degree = start[v + 1] - start[v];
      if (degree == 0) continue;
      const size_t c0 = size_t(corner[size_t(start[v])]);
      size_t came = c0;  // the side starting at v: leave by the side ending there
      long c = long(c0);
      int steps = 0;
      do {
        c = step(v, size_t(c), came);
        steps++;
      } while (c >= 0 && size_t(c) != c0 && steps <= degree);
      if (c >= 0) {
        if (steps != degree) return false;
        continue;
      }
      // A boundary: the faces reached so far, then the other way from c0.
      on_boundary[v] = 1;
      came = 3 * (c0 / 3) + (c0 % 3 + 2) % 3;
      c = long(c0);
      while (steps <= degree && (c = step(v, size_t(c), came)) >= 0) steps++;
      if (steps != degree) return false;
    }
  }
  // Wind each patch as the soup's orient() does: turns relative to the
  // patch's first face, then the winding most faces had.
  std::vector<char> turned(nf, 0), done(nf, 0), flip(nf, 0);
  std::vector<int> work, patch;
  for (size_t seed = 0; seed < nf; seed++) {
    if (done[seed]) continue;
    patch.clear();
    work.assign(1, int(seed));
    done[seed] = 1;
    size_t flips = 0;
    while (!work.empty()) {
      size_t f = size_t(work.back());
      work.pop_back();
      patch.push_back(int(f));
      for (size_t h = 3 * f; h < 3 * f + 3; h++) {
        if (mate[h] < 0) continue;
        size_t g = size_t(mate[h]) / 3;
        char want = char(turned[f] ^ (aligned(h) ? 0 : 1));
        if (done[g]) {
          if (turned[g] != want) return false;  // not orientable: the soup decides
          continue;
        }
        done[g] = 1;
        turned[g] = want;
        flips += size_t(want);
        work.push_back(int(g));
      }
    }
    const char majority = flips > patch.size() / 2;
    for (int f : patch) flip[size_t(f)] = turned[size_t(f)] != majority;
  }
  // The soup's reports: edges in creation order (the first side of each
  // pair runs it), then vertices where the sides wound alike cut the fan
  // in more than one piece (two such sides round the vertex, one where
  // the fan ends at a boundary).
  std::vector<boost::shared_ptr<mesh_error_t>> found;
  std::vector<int> unaligned_at(nv, 0);
  for (size_t h = 0; h < nh; h++) {
    if (mate[h] < 0 || size_t(mate[h]) < h || aligned(h)) continue;
    found.emplace_back(new nonmanifold_edge_error_t(w.points[size_t(tri[h])], w.points[size_t(to(h))]));
    unaligned_at[size_t(tri[h])]++;
    unaligned_at[size_t(to(h))]++;
  }
  for (size_t v = 0; v < nv; v++)
    if (unaligned_at[v] >= (on_boundary[v] ? 1 : 2)) found.emplace_back(new nonmanifold_vertex_error_t(w.points[v]));
  // Turning face f (corners a b c to a c b) makes its side 0 run where its
  // side 2 ran, the other way, and the other way round; side 1 keeps its slot.
  auto slot_after = [&](size_t h) { return flip[h / 3] ? h - h % 3 + 2 - h % 3 : h; };
  twin = std::move(mate);
  for (size_t h = 0; h < nh; h++)
    if (twin[h] >= 0) twin[h] = int(slot_after(size_t(twin[h])));
  for (size_t f = 0; f < nf; f++)
    if (flip[f]) {
      std::swap(tri[3 * f + 1], tri[3 * f + 2]);
      std::swap(twin[3 * f], twin[3 * f + 2]);
    }
  errs = std::move(found);
  return true;
}

}  // namespace

bool orient_welded_surface(const welded_triangles& w, double zip_fraction, welded_triangles& oriented,
                           std::vector<boost::shared_ptr<mesh_error_t>>& errs) {
  std::vector<int> tri, twin;
  if (!orient_sides(w, zip_fraction, tri, twin, errs)) return false;
  oriented.points = w.points;
  oriented.corners = std::move(tri);
  oriented.nonfinite = w.nonfinite;
  oriented.diagonal = w.diagonal;
  return true;
}

namespace {

// `owned`, when given, is `w` and may be spent: its corners once the faces
// are oriented, its points once the mesh has them.
bool append_oriented(vorn::TriMesh& mesh, const welded_triangles& w, double zip_fraction,
                     std::vector<boost::shared_ptr<mesh_error_t>>& errs, welded_triangles* owned) {
  std::vector<int> tri, twin;
  std::vector<boost::shared_ptr<mesh_error_t>> found;
  if (!orient_sides(w, zip_fraction, tri, twin, found)) return false;
  std::vector<int> boundary_in;
  for (size_t h = 0; h < twin.size(); h++)
    if (twin[h] < 0) {
      if (boundary_in.empty()) boundary_in.assign(w.points.size(), -1);
      boundary_in[size_t(tri[h - h % 3 + (h % 3 + 1) % 3])] = int(h);
    }
  if (owned) std::vector<int>().swap(owned->corners);
  build_surface(mesh, w.points, tri, twin, boundary_in, !boundary_in.empty(), owned ? &owned->points : nullptr);
  errs = std::move(found);
  return true;
}

}  // namespace

bool append_oriented_surface(vorn::TriMesh& mesh, const welded_triangles& w, double zip_fraction,
                             std::vector<boost::shared_ptr<mesh_error_t>>& errs) {
  return append_oriented(mesh, w, zip_fraction, errs, nullptr);
}

bool append_oriented_surface(vorn::TriMesh& mesh, welded_triangles&& w, double zip_fraction,
                             std::vector<boost::shared_ptr<mesh_error_t>>& errs) {
  return append_oriented(mesh, w, zip_fraction, errs, &w);
}

}  // namespace plyvex
