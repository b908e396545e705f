// Edge-face crossings of a mesh with itself: the first stage of the
// self-intersection pipeline, and the records every later stage works on.
#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

#include "fab/geom/abb-tree.h"
#include "fab/geom/box-pairs.h"
#include "fab/geom/mesh-intersections.h"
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

bool is_deleted(const TriMesh& mesh, FaceHandle f) { return mesh.has_face_status() && mesh.status(f).deleted(); }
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

// Relative bound, far above the rounding of the products, on the error of a
// point's side of a triangle's plane computed in doubles: beyond it the sign
// is certain and the exact test is not needed.
constexpr double plane_side_error = 1e-10;

// A triangle's plane prepared for the quick side test: the normal
// (b - a) x (c - a) and the square of the error bound's scale.
struct side_test_t {
  Vec3 a, n;
  double scale2 = 0;
  explicit side_test_t(const triangle_t<3>& tri)
      : a(tri.p0), n(vorn::cross(tri.p1 - tri.p0, tri.p2 - tri.p0)) {
    const double s = plane_side_error * (tri.p1 - tri.p0).magnitude() * (tri.p2 - tri.p0).magnitude();
    scale2 = s * s;
  }
  // -1 or +1 when p lies clearly on that side of the plane in doubles (the
  // exact test agrees), 0 when the doubles cannot tell.
  int side(const Vec3& p) const {
    const Vec3 q = p - a;
    const double d = vorn::dot(n, q);
    if (d * d <= scale2 * vorn::dot(q, q)) return 0;
    return d > 0 ? 1 : -1;
  }
};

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

// Calls visit(edge, face, crossing) for every crossing, edge by edge in
// index order, the faces of one edge in the leaf order of a triangle tree
// over the live faces; stops when visit returns false. Candidates are the
// faces whose boxes meet the edge's box, found pairwise in one walk; a face
// that has an end of the edge as a corner is passed over (an edge always
// touches the faces around its own ends). The tree itself is built only
// when some edge crosses more than one face.
template <class Visit>
void for_each_crossing(const TriMesh& mesh, Visit&& visit) {
  std::vector<triangle_t<3>> tris;
  std::vector<int> face_of;
  std::vector<std::array<int, 3>> corners;
  std::vector<side_test_t> sides;
  std::vector<box_t<3>> boxes;
  sides.reserve(mesh.n_faces());
  tris.reserve(mesh.n_faces());
  face_of.reserve(mesh.n_faces());
  corners.reserve(mesh.n_faces());
  boxes.reserve(mesh.n_faces());
  for (FaceHandle f : mesh.all_faces()) {
    if (is_deleted(mesh, f)) continue;
    const auto v = mesh.vertex_handles(f);
    tris.emplace_back(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2]));
    face_of.push_back(f.idx());
    sides.emplace_back(tris.back());
    corners.push_back({v[0].idx(), v[1].idx(), v[2].idx()});
    boxes.push_back(simplex_box(tris.back()));
  }
  if (tris.empty()) return;
  const box_pairs_t face_boxes(std::move(boxes));
  std::vector<std::array<int, 3>> edges;  // edge index, end 0, end 1
  std::vector<std::array<Vec3, 2>> ends;
  boxes.clear();
  for (EdgeHandle e : mesh.all_edges()) {
    if (is_deleted(mesh, e)) continue;
    const VertexHandle v0 = edge_end(mesh, e, 0), v1 = edge_end(mesh, e, 1);
    edges.push_back({e.idx(), v0.idx(), v1.idx()});
    ends.push_back({mesh.point(v0), mesh.point(v1)});
    boxes.push_back(box_t<3>(vorn::cwise_min(mesh.point(v0), mesh.point(v1)),
                             vorn::cwise_max(mesh.point(v0), mesh.point(v1))));
  }
  const box_pairs_t edge_boxes(std::move(boxes));
  struct found_t {
    int edge;  // position in `edges`
    int leaf;  // position in `tris`
    Crossing crossing;
  };
  std::vector<found_t> found;
  edge_boxes.pairs(face_boxes, [&](int i, int k) {
    const auto& e = edges[std::size_t(i)];
    const auto& c = corners[std::size_t(k)];
    for (int j = 0; j < 3; j++)
      if (c[j] == e[1] || c[j] == e[2]) return;
    const auto& p = ends[std::size_t(i)];
    const side_test_t& plane = sides[std::size_t(k)];
    const int s0 = plane.side(p[0]);
    if (s0 != 0 && s0 == plane.side(p[1])) return;
    Crossing x;
    if (crossing(p[0], p[1], tris[std::size_t(k)], x)) found.push_back({i, k, x});
  });
  std::sort(found.begin(), found.end(), [](const found_t& a, const found_t& b) { return a.edge < b.edge; });
  bool several = false;
  for (std::size_t i = 1; i < found.size(); i++) several = several || found[i].edge == found[i - 1].edge;
  if (several) {
    // Leaf positions of a tree over the same triangles order the faces of
    // each edge.
    const abb_tree_t<3, 2> tree(tris);
    std::vector<int> position(tris.size());
    for (std::size_t i = 0; i < tree.leaves.size(); i++) position[std::size_t(tree.leaves[i].id)] = int(i);
    std::sort(found.begin(), found.end(), [&](const found_t& a, const found_t& b) {
      return a.edge != b.edge ? a.edge < b.edge : position[std::size_t(a.leaf)] < position[std::size_t(b.leaf)];
    });
  }
  for (const found_t& x : found)
    if (!visit(EdgeHandle(edges[std::size_t(x.edge)][0]), FaceHandle(face_of[std::size_t(x.leaf)]), x.crossing)) return;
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

std::vector<EFIntersection> find_edge_face_intersections(TriMesh& mesh, bool first_only) {
  if (!mesh.has_face_normals()) mesh.request_face_normals();
  for (FaceHandle f : mesh.all_faces()) mesh.set_normal(f, mesh.normal_of(f));
  std::vector<EFIntersection> out;
  for_each_crossing(mesh, [&](EdgeHandle e, FaceHandle f, const Crossing& c) {
    EFIntersection r;
    r.kind = 0;
    r.edge = e;
    r.face = f;
    r.t = c.t;
    r.barycentric = c.barycentric;
    r.point = c.point;
    out.push_back(std::move(r));
    return !first_only;
  });
  return out;
}

std::vector<EFIntersection> find_self_intersections_trusty(TriMesh& mesh, bool) {
  std::vector<EFIntersection> records = find_edge_face_intersections(mesh, false);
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

std::vector<EFIntersection> find_self_intersections(TriMesh& mesh, double mindist, double delta) {
  remove_primitive_intersections(mesh, mindist, delta);
  return find_self_intersections_trusty(mesh, false);
}

}  // namespace plyvex
