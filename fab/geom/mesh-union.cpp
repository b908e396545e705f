// Whole-mesh operations built on the ray depth of faces: keeping the
// components of one depth, and the Boolean union of two closed meshes.
#include <utility>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"

namespace plyvex {

namespace {

using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using FH = OpenMesh::FaceHandle;

// Triangles added one by one over vertices that have no edge yet, straight
// into a mesh whose element arrays were sized beforehand: the links come out
// exactly as OpenMesh's add_face sets them when it is given the same
// triangles in the same order (edges numbered as made, the first halfedge of
// an edge running along the face that made it, boundary links and outgoing
// halfedges fixed up the same way), without its per-element bookkeeping.
class FreshFaces {
 public:
  // New edges take the numbers from first_edge up to (not including)
  // edge_end, new faces from first_face on.
  FreshFaces(vorn::TriMesh& mesh, int first_edge, int edge_end, int first_face)
      : m_(mesh), next_edge_(first_edge), edge_end_(edge_end), next_face_(first_face) {}

  // Adds the triangle (v0, v1, v2); false where OpenMesh would refuse it (a
  // vertex or edge already surrounded, a fan that cannot be relinked) or a
  // link it needs is missing, or the edge numbers run out. The mesh is of
  // no use after a refusal.
  bool add(const VH* v) {
    struct Side {
      HH h;
      bool is_new, needs_adjust;
    } side[3];
    for (int i = 0; i < 3; i++) {
      const int j = (i + 1) % 3;
      if (!m_.is_boundary(v[i])) return false;
      HH h;
      if (!find(v[i], v[j], h)) return false;
      side[i] = {h, !h.is_valid(), false};
      if (h.is_valid() && !m_.is_boundary(h)) return false;
    }
    // Links to set, in the order they are set.
    std::pair<HH, HH> links[18];
    int count = 0;
    auto link = [&](HH a, HH b) { links[count++] = {a, b}; };

    for (int i = 0; i < 3; i++) {
      const int j = (i + 1) % 3;
      if (side[i].is_new || side[j].is_new) continue;
      const HH inner_prev = side[i].h, inner_next = side[j].h;
      if (m_.next_halfedge_handle(inner_prev) == inner_next) continue;
      // Move the fan between the two edges to another gap about the vertex.
      HH boundary_prev = m_.opposite_halfedge_handle(inner_next);
      size_t steps = 0;
      do {
        const HH n = m_.next_halfedge_handle(boundary_prev);
        if (!n.is_valid() || ++steps > m_.n_halfedges()) return false;
        boundary_prev = m_.opposite_halfedge_handle(n);
      } while (!m_.is_boundary(boundary_prev));
      const HH boundary_next = m_.next_halfedge_handle(boundary_prev);
      if (boundary_prev == inner_prev || !boundary_next.is_valid()) return false;
      const HH patch_start = m_.next_halfedge_handle(inner_prev), patch_end = m_.prev_halfedge_handle(inner_next);
      if (!patch_start.is_valid() || !patch_end.is_valid()) return false;
      link(boundary_prev, patch_start);
      link(patch_end, boundary_next);
      link(inner_prev, inner_next);
    }

    int fresh = 0;
    for (const Side& x : side) fresh += x.is_new;
    if (next_edge_ + fresh > edge_end_) return false;  // no room left for the edges
    for (int i = 0; i < 3; i++)
      if (side[i].is_new) side[i].h = new_edge(v[i], v[(i + 1) % 3]);
    const FH f(next_face_++);
    m_.set_halfedge_handle(f, side[2].h);

    for (int i = 0; i < 3; i++) {
      const int j = (i + 1) % 3;
      const VH vh = v[j];
      const HH inner_prev = side[i].h, inner_next = side[j].h;
      const int kind = (side[i].is_new ? 1 : 0) | (side[j].is_new ? 2 : 0);
      if (kind) {
        const HH outer_prev = m_.opposite_halfedge_handle(inner_next),
                 outer_next = m_.opposite_halfedge_handle(inner_prev);
        if (kind == 1) {
          const HH boundary_prev = m_.prev_halfedge_handle(inner_next);
          if (!boundary_prev.is_valid()) return false;
          link(boundary_prev, outer_next);
          m_.set_halfedge_handle(vh, outer_next);
        } else if (kind == 2) {
          const HH boundary_next = m_.next_halfedge_handle(inner_prev);
          if (!boundary_next.is_valid()) return false;
          link(outer_prev, boundary_next);
          m_.set_halfedge_handle(vh, boundary_next);
        } else if (!m_.halfedge_handle(vh).is_valid()) {
          m_.set_halfedge_handle(vh, outer_next);
          link(outer_prev, outer_next);
        } else {
          const HH boundary_next = m_.halfedge_handle(vh), boundary_prev = m_.prev_halfedge_handle(boundary_next);
          if (!boundary_prev.is_valid()) return false;
          link(boundary_prev, outer_next);
          link(outer_prev, boundary_next);
        }
        link(inner_prev, inner_next);
      } else {
        side[j].needs_adjust = m_.halfedge_handle(vh) == inner_next;
      }
      m_.set_face_handle(side[i].h, f);
    }
    for (int k = 0; k < count; k++) m_.set_next_halfedge_handle(links[k].first, links[k].second);
    for (int i = 0; i < 3; i++)
      if (side[i].needs_adjust) adjust_outgoing(v[i]);
    return true;
  }

  int edges_end() const { return next_edge_; }

 private:
  // The halfedge from a to b, invalid for none, circling a from its outgoing
  // halfedge; false when the circle runs into a missing link.
  bool find(VH a, VH b, HH& found) const {
    found = HH();
    const HH start = m_.halfedge_handle(a);
    if (!start.is_valid()) return true;
    HH h = start;
    do {
      if (m_.to_vertex_handle(h) == b) {
        found = h;
        return true;
      }
      h = m_.cw_rotated_halfedge_handle(h);
      if (!h.is_valid()) return false;
    } while (h != start);
    return true;
  }

  HH new_edge(VH from, VH to) {
    const HH h(2 * next_edge_++);
    m_.set_vertex_handle(h, to);
    m_.set_vertex_handle(m_.opposite_halfedge_handle(h), from);
    return h;
  }

  // The first boundary halfedge about v, circling from its outgoing one.
  void adjust_outgoing(VH v) {
    const HH start = m_.halfedge_handle(v);
    if (!start.is_valid()) return;
    HH h = start;
    do {
      if (m_.is_boundary(h)) {
        m_.set_halfedge_handle(v, h);
        return;
      }
      h = m_.cw_rotated_halfedge_handle(h);
    } while (h.is_valid() && h != start);
  }

  vorn::TriMesh& m_;
  int next_edge_, edge_end_, next_face_;
};

}  // namespace

namespace {

// Spare room the union gives its joined mesh for the elements the crossings
// add (vertices where the surfaces meet, the faces and edges that cut faces
// into pieces): a share of each count and a few thousand more. Room that is
// never used is never touched and costs no memory; without it the arrays of
// the whole mesh are moved once more when the cut faces are split.
constexpr std::size_t room_share = 32;
constexpr std::size_t room_extra = 4096;

// Whether the mesh carries just the properties a new mesh carries (its
// points): a copy of it is then its connectivity and its points.
bool carries_only_points(const vorn::TriMesh& m) {
  static const vorn::TriMesh fresh;
  auto same = [](auto b1, auto e1, auto b2, auto e2) {
    for (; b1 != e1 && b2 != e2; ++b1, ++b2)
      if ((*b1 == nullptr) != (*b2 == nullptr) || (*b1 && (*b1)->name() != (*b2)->name())) return false;
    return b1 == e1 && b2 == e2;
  };
  return same(m.vprops_begin(), m.vprops_end(), fresh.vprops_begin(), fresh.vprops_end()) &&
         same(m.hprops_begin(), m.hprops_end(), fresh.hprops_begin(), fresh.hprops_end()) &&
         same(m.eprops_begin(), m.eprops_end(), fresh.eprops_begin(), fresh.eprops_end()) &&
         same(m.fprops_begin(), m.fprops_end(), fresh.fprops_begin(), fresh.fprops_end()) &&
         same(m.mprops_begin(), m.mprops_end(), fresh.mprops_begin(), fresh.mprops_end());
}

// join_meshes; with `room`, the element arrays of the result are reserved
// with spare room beyond what the two meshes fill.
vorn::Ref<vorn::TriMesh> join_with_room(const vorn::TriMesh& a, const vorn::TriMesh& b, bool room) {
  auto spare = [&](std::size_t n) { return room ? n + n / room_share + room_extra : n; };
  // b's vertices numbered in the order its live faces first use them, and
  // the faces over those numbers; a face that is not a plain triangle sends
  // the join down the general road.
  const size_t nb = b.n_vertices();
  std::vector<int> number(nb, -1);
  std::vector<int> order;  // b's vertex of each number
  std::vector<int> corners;
  corners.reserve(3 * b.n_faces());
  order.reserve(nb);
  bool plain = true;
  const bool status = b.has_face_status();
  for (size_t i = 0; i < b.n_faces() && plain; i++) {
    const FH f{int(i)};
    if (status && (b.status(f).deleted() || b.status(f).hidden())) continue;
    const HH h0 = b.halfedge_handle(f), h1 = b.next_halfedge_handle(h0), h2 = b.next_halfedge_handle(h1);
    if (b.next_halfedge_handle(h2) != h0) {
      plain = false;
      break;
    }
    const int c[3] = {b.to_vertex_handle(h0).idx(), b.to_vertex_handle(h1).idx(), b.to_vertex_handle(h2).idx()};
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) plain = false;
    for (int v : c) {
      int& n = number[v];
      if (n < 0) {
        n = int(order.size());
        order.push_back(v);
      }
      corners.push_back(n);
    }
  }
  if (plain) {
    const int v0 = int(a.n_vertices()), e0 = int(a.n_edges()), f0 = int(a.n_faces());
    // Each edge made joins two corners of a face, which an edge of b joins
    // too: b's edge count bounds them; the spare ones are cut off after.
    const size_t faces = corners.size() / 3;
    const std::size_t nv = size_t(v0) + order.size(), ne = size_t(e0) + b.n_edges(), nf = size_t(f0) + faces;
    // With room and nothing but points on a, a's elements are copied
    // straight into arrays made large enough, instead of into a copy that
    // is then moved to larger arrays.
    const bool direct = room && carries_only_points(a);
    vorn::Ref<vorn::TriMesh> copy = direct ? vorn::new_<vorn::TriMesh>() : a.copy();
    if (room) copy->reserve(spare(nv), spare(ne), spare(nf));
    if (direct) {
      copy->assign_connectivity(a);
      for (int i = 0; i < v0; i++) copy->set_point(VH(i), a.point(VH(i)));
    }
    copy->resize(nv, ne, nf);
    for (size_t i = 0; i < order.size(); i++) copy->set_point(VH(v0 + int(i)), b.point(VH(order[i])));
    FreshFaces fresh(*copy, e0, int(copy->n_edges()), f0);
    for (size_t i = 0; plain && i < corners.size(); i += 3) {
      const VH v[3] = {VH(v0 + corners[i]), VH(v0 + corners[i + 1]), VH(v0 + corners[i + 2])};
      plain = fresh.add(v);
    }
    if (plain) {
      copy->resize(copy->n_vertices(), size_t(fresh.edges_end()), copy->n_faces());
      return copy;
    }
  }
  // The general road: OpenMesh's own add_face, face by face.
  vorn::Ref<vorn::TriMesh> copy = a.copy();
  if (room) copy->reserve(spare(a.n_vertices() + b.n_vertices()), spare(a.n_edges() + b.n_edges()),
                          spare(a.n_faces() + b.n_faces()));
  std::vector<VH> mapped(b.n_vertices());
  std::vector<VH> face;
  for (auto f : b.faces()) {
    face.clear();
    for (auto h : b.fh_range(f)) {
      const VH v = b.to_vertex_handle(h);
      VH& m = mapped[v.idx()];
      if (!m.is_valid()) m = copy->add_vertex(b.point(v));
      face.push_back(m);
    }
    copy->add_face(face);
  }
  return copy;
}

}  // namespace

vorn::Ref<vorn::TriMesh> join_meshes(const vorn::TriMesh& a, const vorn::TriMesh& b) {
  return join_with_room(a, b, false);
}

vorn::Ref<vorn::TriMesh> extract_depth(const vorn::TriMesh& mesh, int depth) {
  vorn::Ref<vorn::TriMesh> copy = mesh.copy();
  const std::vector<face_list_t> components = get_connected_components(*copy);
  for (const auto& component : components)
    if (measure_volume(*copy, component) < 0) flip_mesh(*copy, component);

  depth_index_t index;
  index_for_depth(*copy, index);
  std::vector<ray_intersection_result_t<3>> hits;
  face_list_t kept;
  for (const auto& component : components) {
    const OpenMesh::FaceHandle f = component.front();
    auto vs = copy->vertex_handles(f);
    const triangle_t<3> tri(copy->point(vs[0]), copy->point(vs[1]), copy->point(vs[2]));
    if (face_depth(tri, *copy, f, index.tree, hits, index.face_to_index, index.index_to_face) == depth)
      kept.insert(kept.end(), component.begin(), component.end());
  }
  return extract_faces(*copy, kept);
}

vorn::Ref<vorn::TriMesh> csg_union(const vorn::TriMesh& a, const vorn::TriMesh& b, int depth) {
  vorn::Ref<vorn::TriMesh> copy = join_with_room(a, b, true);
  // The patches are classified even when the two surfaces do not cross: a
  // closed shell lying inside the other solid has a depth other than the
  // kept one and must not survive in the result. The joined mesh is dropped
  // when that throws, so it needs no working copy.
  fix_self_intersections_in_place(*copy, depth, true, false);
  return copy;
}

}  // namespace plyvex
