// Edge-face crossings of a mesh with itself: the first stage of the
// self-intersection pipeline, and the records every later stage works on.
#include <algorithm>
#include <array>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/box-pairs.h"
#include "fab/geom/mesh-contacts-internal.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/parallel.h"
#include "fab/geom/run-state.h"
#include "vorn-cgal/constrained-delaunay.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::TriMesh;
using vorn::Vec3;

bool is_deleted(const TriMesh& mesh, EdgeHandle e) { return mesh.has_edge_status() && mesh.status(e).deleted(); }

// End 0 and end 1 of an edge: the targets of its first and second halfedge.
VertexHandle edge_end(const TriMesh& mesh, EdgeHandle e, int end) {
  return mesh.to_vertex_handle(mesh.halfedge_handle(e, end));
}

bool is_corner(const TriMesh& mesh, VertexHandle v, FaceHandle f) {
  for (HalfedgeHandle h : mesh.fh_range(f))
    if (mesh.to_vertex_handle(h) == v) return true;
  return false;
}

// A crossing of the segment p0 -> p1 through a triangle.
struct Crossing {
  double t;
  Vec3 barycentric;
  Vec3 point;
};

// The segment crosses the closed triangle with its two ends strictly on
// opposite sides of the triangle's plane, decided exactly. An end in the
// plane, a flat triangle or a line that misses the triangle give false. The
// parameter and the barycentric coordinates are then measured in doubles.
bool crossing(const Vec3& p0, const Vec3& p1, const triangle_t<3>& tri, Crossing& out) {
  const Vec3 &a = tri.p0, &b = tri.p1, &c = tri.p2;
  const int s0 = orient3d(a, b, c, p0), s1 = orient3d(a, b, c, p1);
  if (s0 == 0 || s1 == 0 || s0 == s1) return false;
  const int e0 = orient3d(p0, p1, b, c), e1 = orient3d(p0, p1, c, a), e2 = orient3d(p0, p1, a, b);
  const bool nonneg = e0 >= 0 && e1 >= 0 && e2 >= 0, nonpos = e0 <= 0 && e1 <= 0 && e2 <= 0;
  if (!nonneg && !nonpos) return false;
  const Vec3 n = vorn::cross(b - a, c - a);
  const double d0 = vorn::dot(n, p0 - a), d1 = vorn::dot(n, p1 - a);
  double t = d0 / (d0 - d1);
  t = std::clamp(t, 0.0, 1.0);
  const Vec3 dir = p1 - p0;
  Vec3 w(vorn::dot(dir, vorn::cross(b - p0, c - p0)), vorn::dot(dir, vorn::cross(c - p0, a - p0)),
         vorn::dot(dir, vorn::cross(a - p0, b - p0)));
  const double sum = w.x + w.y + w.z;
  if (sum != 0) w /= sum;
  out.t = t;
  out.barycentric = w;
  out.point = p0 + t * dir;
  return true;
}

// A crossing found: the edge's index, the face's position among the live
// faces, the crossing.
struct found_t {
  int edge;
  int leaf;
  Crossing crossing;
};

inline const Vec3& corner_point(const triangle_t<3>& t, int k) { return k == 0 ? t.p0 : k == 1 ? t.p1 : t.p2; }

// Tests edge e (ends p0, p1) against a face (its box, triangle and position
// among the live faces) that has no end of the edge as a corner; appends a
// crossing to `found`. A face whose box the edge's box misses, or whose
// plane both ends clearly lie on one side of, is passed over.
inline void test_edge_face(int e, const Vec3& p0, const Vec3& p1, const box_t<3>& b, const triangle_t<3>& tri,
                           int live, std::vector<found_t>& found) {
  if ((std::min(p0[0], p1[0]) > b.max[0]) | (std::max(p0[0], p1[0]) < b.min[0]) |
      (std::min(p0[1], p1[1]) > b.max[1]) | (std::max(p0[1], p1[1]) < b.min[1]) |
      (std::min(p0[2], p1[2]) > b.max[2]) | (std::max(p0[2], p1[2]) < b.min[2]))
    return;
  const detail::side_test_t plane(tri);
  const int s0 = plane.side(p0);
  if (s0 != 0 && s0 == plane.side(p1)) return;
  Crossing x;
  if (crossing(p0, p1, tri, x)) found.push_back({e, live, x});
}

// Leaf positions, in a triangle tree (abb_tree_t) built over triangles with
// these boxes, of the triangles marked in `wanted`; -1 for the others. Replays the tree's splits
// on the boxes' centres alone, going down only into the ranges that hold a
// wanted triangle.
std::vector<int> leaf_positions(const std::vector<box_t<3>>& boxes, const std::vector<char>& wanted) {
  struct item_t {
    Vec3 sum;  // box min + box max
    int id;
  };
  const int n = int(boxes.size());
  std::vector<item_t> items(boxes.size());
  for (int i = 0; i < n; i++) items[std::size_t(i)] = {boxes[std::size_t(i)].min + boxes[std::size_t(i)].max, i};
  std::vector<int> position(boxes.size(), -1);
  auto holds_wanted = [&](int begin, int end) {
    for (int i = begin; i < end; i++)
      if (wanted[std::size_t(items[std::size_t(i)].id)]) return true;
    return false;
  };
  std::vector<std::pair<int, int>> todo;
  if (holds_wanted(0, n)) todo.emplace_back(0, n);
  while (!todo.empty()) {
    const auto [begin, end] = todo.back();
    todo.pop_back();
    if (end - begin == 1) {
      position[std::size_t(items[std::size_t(begin)].id)] = begin;
      continue;
    }
    const int i = split_about_middle<3>(
        begin, end, [&](int k) { return items[std::size_t(k)].sum; },
        [&](int k, int l) { std::swap(items[std::size_t(k)], items[std::size_t(l)]); });
    if (holds_wanted(begin, i)) todo.emplace_back(begin, i);
    if (holds_wanted(i, end)) todo.emplace_back(i, end);
  }
  return position;
}

// Sorts crossings edge by edge in index order, the faces of one edge in the
// leaf order of a triangle tree over the live faces, whose boxes (in live
// order) boxes() gives when some edge crosses several faces.
template <class Boxes>
void order_crossings(std::vector<found_t>& found, Boxes&& boxes) {
  std::sort(found.begin(), found.end(), [](const found_t& a, const found_t& b) { return a.edge < b.edge; });
  bool several = false;
  for (std::size_t i = 1; i < found.size(); i++) several = several || found[i].edge == found[i - 1].edge;
  if (!several) return;
  // Leaf positions of a tree over the same triangles order the faces of
  // each edge.
  const std::vector<box_t<3>> all = boxes();
  std::vector<char> wanted(all.size(), 0);
  for (std::size_t i = 1; i < found.size(); i++)
    if (found[i].edge == found[i - 1].edge)
      wanted[std::size_t(found[i].leaf)] = wanted[std::size_t(found[i - 1].leaf)] = 1;
  const std::vector<int> position = leaf_positions(all, wanted);
  std::sort(found.begin(), found.end(), [&](const found_t& a, const found_t& b) {
    return a.edge != b.edge ? a.edge < b.edge : position[std::size_t(a.leaf)] < position[std::size_t(b.leaf)];
  });
}

// Every crossing, edge by edge in index order, the faces of one edge in the
// leaf order of a triangle tree over the live faces. The face road walks
// the pairs of overlapping live face boxes once, testing the edges each
// face owns against the other face; it needs every live edge to lie in a
// live face. The general road walks edge boxes against face boxes. Both
// find exactly the pairs that cross (a crossing edge's box meets the face's
// box); a face that has an end of the edge as a corner is passed over (an
// edge always touches the faces around its own ends).
std::vector<found_t> find_crossings(const TriMesh& mesh, detail::contact_road_t road, std::vector<int>& face_of,
                                   const detail::face_walk_t& how = {}) {
  detail::face_owners_t owners(mesh, true);
  bool faces_road = road != detail::contact_road_t::general;
  if (faces_road)
    for (std::size_t e = 0; e < owners.edge_owned.size() && faces_road; e++)
      faces_road = owners.edge_owned[e] || is_deleted(mesh, EdgeHandle(int(e)));
  if (road == detail::contact_road_t::faces && !faces_road)
    throw invalid_input_error("find_crossing_pairs: an edge lies in no live face");
  face_of = std::move(owners.face_of);
  std::vector<found_t> found;
  if (face_of.empty()) return found;
  const std::size_t n = face_of.size();
  std::vector<Vec3> points(mesh.n_vertices());
  for (std::size_t i = 0; i < points.size(); i++) points[i] = mesh.point(VertexHandle(int(i)));
  auto triangle = [&](std::size_t position) {
    const auto& c = owners.faces[position].corner;
    return triangle_t<3>(points[std::size_t(c[0])], points[std::size_t(c[1])], points[std::size_t(c[2])]);
  };
  std::vector<box_t<3>> boxes(n);
  for (std::size_t i = 0; i < n; i++) boxes[i] = simplex_box(triangle(i));
  if (faces_road) {
    // The faces' records and triangles laid out in the walk's order; the
    // walk shared out among the run's threads, each task finding crossings
    // of its own (their order is settled below).
    const int threads = how.threads > 0 ? how.threads : detail::box_walk_t::threads_for(n, worker_threads());
    detail::box_walk_t walk(
        n, [&](int i) { return Vec3(boxes[std::size_t(i)].min + boxes[std::size_t(i)].max); }, threads);
    const std::vector<int>& order = walk.order();
    std::vector<triangle_t<3>> tris(n);
    std::vector<detail::face_record_t> rec(n);
    for (std::size_t p = 0; p < n; p++) {
      const int live = order[p];
      tris[p] = triangle(std::size_t(live));
      rec[p] = owners.faces[std::size_t(live)];
      walk.set_box(int(p), boxes[std::size_t(live)]);
    }
    walk.index();
    std::vector<std::vector<found_t>> by_task(walk.tasks());
    // The edges face f owns, but those with an end among the corners of g
    // (bit i of `shared` for corner i of f), against face g.
    auto edges_against = [&](int f, int g, unsigned shared, std::vector<found_t>& out) {
      const detail::face_record_t& r = rec[std::size_t(f)];
      const triangle_t<3>& t = tris[std::size_t(f)];
      for (unsigned todo = detail::edges_clear_of(r.owned_edges, shared); todo != 0; todo &= todo - 1) {
        const int k = __builtin_ctz(todo);
        const Vec3 &a = corner_point(t, k), &b = corner_point(t, detail::previous_corner(k));
        const bool forward = r.end0_is_corner >> k & 1;
        test_edge_face(r.edge[std::size_t(k)], forward ? a : b, forward ? b : a, walk.box(g), tris[std::size_t(g)],
                       order[std::size_t(g)], out);
      }
    };
    walk.walk(threads, [&](std::size_t task, int f, int g) {
      const unsigned m = detail::shared_corners(rec[std::size_t(f)], rec[std::size_t(g)]);
      edges_against(f, g, detail::rows_shared(m), by_task[task]);
      edges_against(g, f, detail::columns_shared(m), by_task[task]);
    });
    for (const auto& t : by_task) found.insert(found.end(), t.begin(), t.end());
  } else {
    std::vector<triangle_t<3>> tris;
    tris.reserve(n);
    for (std::size_t i = 0; i < n; i++) tris.push_back(triangle(i));
    const box_pairs_t face_boxes(boxes);
    std::vector<std::array<int, 3>> edges;  // edge index, end 0, end 1
    std::vector<box_t<3>> edge_boxes_list;
    for (EdgeHandle e : mesh.all_edges()) {
      if (is_deleted(mesh, e)) continue;
      const VertexHandle v0 = edge_end(mesh, e, 0), v1 = edge_end(mesh, e, 1);
      edges.push_back({e.idx(), v0.idx(), v1.idx()});
      edge_boxes_list.push_back(box_t<3>(vorn::cwise_min(mesh.point(v0), mesh.point(v1)),
                                         vorn::cwise_max(mesh.point(v0), mesh.point(v1))));
    }
    const box_pairs_t edge_boxes(std::move(edge_boxes_list));
    edge_boxes.pairs(face_boxes, [&](int i, int k) {
      const auto& e = edges[std::size_t(i)];
      const auto& c = owners.faces[std::size_t(k)].corner;
      for (int j = 0; j < 3; j++)
        if (c[std::size_t(j)] == e[1] || c[std::size_t(j)] == e[2]) return;
      test_edge_face(e[0], points[std::size_t(e[1])], points[std::size_t(e[2])], boxes[std::size_t(k)],
                     tris[std::size_t(k)], k, found);
    });
  }
  order_crossings(found, [&] { return boxes; });
  return found;
}

// The crossings among the candidates that the separation found on the mesh
// as it is (no face deleted), in the order of find_crossings.
std::vector<found_t> find_crossings(const TriMesh& mesh, const std::vector<detail::crossing_candidate_t>& candidates,
                                    std::vector<int>& face_of) {
  face_of.resize(mesh.n_faces());
  for (std::size_t i = 0; i < face_of.size(); i++) face_of[i] = int(i);
  auto triangle = [&](int f) {
    const auto c = mesh.vertex_handles(FaceHandle(f));
    return triangle_t<3>(mesh.point(c[0]), mesh.point(c[1]), mesh.point(c[2]));
  };
  std::vector<found_t> found;
  for (const detail::crossing_candidate_t& c : candidates) {
    const triangle_t<3> tri = triangle(c.face);
    const EdgeHandle e(c.edge);
    test_edge_face(c.edge, mesh.point(edge_end(mesh, e, 0)), mesh.point(edge_end(mesh, e, 1)), simplex_box(tri), tri,
                   c.face, found);
  }
  order_crossings(found, [&] {
    std::vector<box_t<3>> boxes(face_of.size());
    for (std::size_t i = 0; i < boxes.size(); i++) boxes[i] = simplex_box(triangle(int(i)));
    return boxes;
  });
  return found;
}

// Calls visit(edge, face, crossing) for every crossing in the order of
// find_crossings; stops when visit returns false.
template <class Visit>
void for_each_crossing(const TriMesh& mesh, Visit&& visit) {
  std::vector<int> face_of;
  for (const found_t& x : find_crossings(mesh, detail::contact_road_t::automatic, face_of))
    if (!visit(EdgeHandle(x.edge), FaceHandle(face_of[std::size_t(x.leaf)]), x.crossing)) return;
}

template <class Handle>
void get_or_add(TriMesh& mesh, Handle& h, const char* name) {
  if (!mesh.get_property_handle(h, name)) mesh.add_property(h, name);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const VertexType& type) {
  switch (type) {
    case VertexType::Boring: return out << "Boring";
    case VertexType::Loop: return out << "Loop";
    case VertexType::IFace: return out << "IFace";
    case VertexType::IEdge: return out << "IEdge";
    case VertexType::Intersection: return out << "Intersection";
  }
  return out;
}

bool has_self_intersections(const TriMesh& mesh) {
  bool found = false;
  for_each_crossing(mesh, [&](EdgeHandle, FaceHandle, const Crossing&) {
    found = true;
    return false;
  });
  return found;
}

namespace {
// The kind-0 records of the crossings (the first only, with first_only).
std::vector<EFIntersection> crossing_records(const std::vector<found_t>& found,
                                             const std::vector<int>& face_of, bool first_only) {
  std::vector<EFIntersection> out;
  for (const found_t& x : found) {
    EFIntersection r;
    r.kind = 0;
    r.edge = EdgeHandle(x.edge);
    r.face = FaceHandle(face_of[std::size_t(x.leaf)]);
    r.t = x.crossing.t;
    r.barycentric = x.crossing.barycentric;
    r.point = x.crossing.point;
    out.push_back(std::move(r));
    if (first_only) break;
  }
  return out;
}

// Each face's normal from its corners; the faces are shared out among the
// run's threads in blocks, each face written by one of them.
void set_face_normals(TriMesh& mesh) {
  if (!mesh.has_face_normals()) mesh.request_face_normals();
  constexpr std::size_t block = 65536;  // milliseconds of work each
  const std::size_t n = mesh.n_faces();
  parallel_for((n + block - 1) / block, worker_threads(), [&](std::size_t b) {
    for (std::size_t i = b * block, end = std::min(n, i + block); i < end; i++) {
      const FaceHandle f{int(i)};
      mesh.set_normal(f, mesh.normal_of(f));
    }
  });
}

// The kind-1 records after the crossings, and the properties
// (find_self_intersections_trusty).
std::vector<EFIntersection> add_vertex_records(TriMesh& mesh, std::vector<EFIntersection> records);
}  // namespace

std::vector<EFIntersection> find_edge_face_intersections(TriMesh& mesh, bool first_only) {
  set_face_normals(mesh);
  std::vector<int> face_of;
  const std::vector<found_t> found = find_crossings(mesh, detail::contact_road_t::automatic, face_of);
  return crossing_records(found, face_of, first_only);
}

std::vector<EFIntersection> find_self_intersections_trusty(TriMesh& mesh, bool) {
  return add_vertex_records(mesh, find_edge_face_intersections(mesh, false));
}

namespace {
std::vector<EFIntersection> add_vertex_records(TriMesh& mesh, std::vector<EFIntersection> records) {
  const int m = static_cast<int>(records.size());
  OpenMesh::FPropHandleT<std::vector<int>> face_list;
  OpenMesh::EPropHandleT<std::vector<int>> edge_list;
  OpenMesh::VPropHandleT<int> vertex_record;
  get_or_add(mesh, face_list, "intersections");
  get_or_add(mesh, edge_list, "intersections");
  get_or_add(mesh, vertex_record, "intersection");
  for (int i = 0; i < m; i++) {
    mesh.property(face_list, records[i].face).push_back(i);
    mesh.property(edge_list, records[i].edge).push_back(i);
  }
  for (VertexHandle v : mesh.all_vertices()) mesh.property(vertex_record, v) = -1;
  // Where the triangle beyond a crossing edge shares a corner w with the
  // crossed face, the two meet along a curve from the crossing to w.
  for (int j = 0; j < m; j++)
    for (int s = 0; s < 2; s++) {
      const HalfedgeHandle h = mesh.halfedge_handle(records[j].edge, s);
      if (!mesh.face_handle(h).is_valid()) continue;
      const VertexHandle w = mesh.to_vertex_handle(mesh.next_halfedge_handle(h));
      if (!is_corner(mesh, w, records[j].face)) continue;
      int k = mesh.property(vertex_record, w);
      if (k == -1) {
        EFIntersection r;
        r.kind = 1;
        r.point = mesh.point(w);
        r.edge_vertex = r.face_vertex = w;
        k = static_cast<int>(records.size());
        records.push_back(std::move(r));
        mesh.property(vertex_record, w) = k;
      }
      records[k].neighbours.insert(j);
    }
  return records;
}
}  // namespace

namespace detail {
std::vector<std::array<int, 2>> find_crossing_pairs(const TriMesh& mesh, contact_road_t road, const face_walk_t& walk) {
  std::vector<int> face_of;
  std::vector<std::array<int, 2>> out;
  for (const found_t& x : find_crossings(mesh, road, face_of, walk)) out.push_back({x.edge, face_of[std::size_t(x.leaf)]});
  return out;
}
}  // namespace detail

std::vector<EFIntersection> find_self_intersections(TriMesh& mesh, double mindist, double delta) {
  // When the separation changed nothing, its walk has already found the
  // pairs that may cross.
  std::vector<detail::crossing_candidate_t> candidates;
  if (!detail::separate_primitives(mesh, mindist, delta, candidates)) return find_self_intersections_trusty(mesh, false);
  set_face_normals(mesh);
  std::vector<int> face_of;
  const std::vector<found_t> found = find_crossings(mesh, candidates, face_of);
  return add_vertex_records(mesh, crossing_records(found, face_of, false));
}

}  // namespace plyvex
