// Edge-face crossings of a mesh with itself: the first stage of the
// self-intersection pipeline, and the records every later stage works on.
#include <algorithm>
#include <ostream>
#include <vector>

#include "fab/geom/abb-tree.h"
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
// index order, the faces of one edge in the order the tree returns them;
// stops when visit returns false. Candidates are the faces whose boxes meet
// the edge's box; a face that has an end of the edge as a corner is passed
// over (an edge always touches the faces around its own ends).
template <class Visit>
void for_each_crossing(const TriMesh& mesh, Visit&& visit) {
  std::vector<triangle_t<3>> tris;
  std::vector<int> face_of;
  tris.reserve(mesh.n_faces());
  face_of.reserve(mesh.n_faces());
  for (FaceHandle f : mesh.all_faces()) {
    if (is_deleted(mesh, f)) continue;
    const auto v = mesh.vertex_handles(f);
    tris.emplace_back(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2]));
    face_of.push_back(f.idx());
  }
  if (tris.empty()) return;
  const abb_tree_t<3, 2> tree(tris);
  std::vector<const abb_leaf_t<3, 2>*> candidates;
  for (EdgeHandle e : mesh.all_edges()) {
    if (is_deleted(mesh, e)) continue;
    const VertexHandle v0 = edge_end(mesh, e, 0), v1 = edge_end(mesh, e, 1);
    const Vec3 p0 = mesh.point(v0), p1 = mesh.point(v1);
    candidates.clear();
    tree.intersect_box(box_t<3>(vorn::cwise_min(p0, p1), vorn::cwise_max(p0, p1)), candidates);
    for (const abb_leaf_t<3, 2>* leaf : candidates) {
      const FaceHandle f(face_of[leaf->id]);
      if (is_corner(mesh, v0, f) || is_corner(mesh, v1, f)) continue;
      Crossing c;
      if (!crossing(p0, p1, leaf->simplex, c)) continue;
      if (!visit(e, f, c)) return;
    }
  }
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

}  // namespace plyvex
