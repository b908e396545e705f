// Whole-mesh operations built on the ray depth of faces: keeping the
// components of one depth, and the Boolean union of two closed meshes.
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"

namespace plyvex {

namespace {

using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using FH = OpenMesh::FaceHandle;

// Triangles added one by one over vertices that have no edge yet, on flat
// arrays: the links come out exactly as OpenMesh's add_face sets them when it
// is given the same triangles in the same order (edges numbered as made, the
// first halfedge of an edge running along the face that made it, boundary
// links and outgoing halfedges fixed up the same way). Vertices, halfedges
// and faces are numbered from 0 here; halfedge 2k and 2k + 1 form edge k.
class FreshFaces {
 public:
  explicit FreshFaces(int vertices) : out_(vertices, -1) {}

  // Adds the triangle (v0, v1, v2); false where OpenMesh would refuse it (a
  // vertex or edge already surrounded, a fan that cannot be relinked) or a
  // link it needs is missing. The arrays are of no use after a refusal.
  bool add(const int* v) {
    struct Side {
      int h;
      bool is_new, needs_adjust;
    } side[3];
    for (int i = 0; i < 3; i++) {
      const int j = (i + 1) % 3;
      if (!boundary_vertex(v[i])) return false;
      int h = 0;
      if (!find(v[i], v[j], h)) return false;
      side[i] = {h, h < 0, false};
      if (h >= 0 && face_[h] >= 0) return false;
    }
    // Links to set, in the order they are set.
    std::pair<int, int> links[18];
    int count = 0;
    auto link = [&](int a, int b) { links[count++] = {a, b}; };

    for (int i = 0; i < 3; i++) {
      const int j = (i + 1) % 3;
      if (side[i].is_new || side[j].is_new) continue;
      const int inner_prev = side[i].h, inner_next = side[j].h;
      if (next_[inner_prev] == inner_next) continue;
      // Move the fan between the two edges to another gap about the vertex.
      int boundary_prev = inner_next ^ 1;
      int steps = 0;
      do {
        if (next_[boundary_prev] < 0 || ++steps > int(next_.size())) return false;
        boundary_prev = next_[boundary_prev] ^ 1;
      } while (face_[boundary_prev] >= 0);
      const int boundary_next = next_[boundary_prev];
      if (boundary_prev == inner_prev || boundary_next < 0) return false;
      const int patch_start = next_[inner_prev], patch_end = prev_[inner_next];
      if (patch_start < 0 || patch_end < 0) return false;
      link(boundary_prev, patch_start);
      link(patch_end, boundary_next);
      link(inner_prev, inner_next);
    }

    for (int i = 0; i < 3; i++)
      if (side[i].is_new) side[i].h = new_edge(v[i], v[(i + 1) % 3]);
    const int f = int(face_he_.size());
    face_he_.push_back(side[2].h);

    for (int i = 0; i < 3; i++) {
      const int j = (i + 1) % 3;
      const int vh = v[j], inner_prev = side[i].h, inner_next = side[j].h;
      const int kind = (side[i].is_new ? 1 : 0) | (side[j].is_new ? 2 : 0);
      if (kind) {
        const int outer_prev = inner_next ^ 1, outer_next = inner_prev ^ 1;
        if (kind == 1) {
          if (prev_[inner_next] < 0) return false;
          link(prev_[inner_next], outer_next);
          out_[vh] = outer_next;
        } else if (kind == 2) {
          const int boundary_next = next_[inner_prev];
          if (boundary_next < 0) return false;
          link(outer_prev, boundary_next);
          out_[vh] = boundary_next;
        } else if (out_[vh] < 0) {
          out_[vh] = outer_next;
          link(outer_prev, outer_next);
        } else {
          const int boundary_next = out_[vh], boundary_prev = prev_[boundary_next];
          if (boundary_prev < 0) return false;
          link(boundary_prev, outer_next);
          link(outer_prev, boundary_next);
        }
        link(inner_prev, inner_next);
      } else {
        side[j].needs_adjust = out_[vh] == inner_next;
      }
      face_[side[i].h] = f;
    }
    for (int k = 0; k < count; k++) {
      next_[links[k].first] = links[k].second;
      prev_[links[k].second] = links[k].first;
    }
    for (int i = 0; i < 3; i++)
      if (side[i].needs_adjust) adjust_outgoing(v[i]);
    return true;
  }

  // Writes the vertices, edges and faces into `mesh` after its own (which
  // must be what it had when the numbering started), `points` giving the
  // position of each vertex.
  void write(vorn::TriMesh& mesh, const std::vector<vorn::Vec3>& points) const {
    const int v0 = int(mesh.n_vertices()), e0 = int(mesh.n_edges()), f0 = int(mesh.n_faces());
    const int h0 = 2 * e0;
    mesh.resize(size_t(v0) + out_.size(), size_t(e0) + to_.size() / 2, size_t(f0) + face_he_.size());
    for (size_t i = 0; i < out_.size(); i++) {
      const VH v{v0 + int(i)};
      mesh.set_point(v, points[i]);
      if (out_[i] >= 0) mesh.set_halfedge_handle(v, HH(h0 + out_[i]));
    }
    for (size_t i = 0; i < to_.size(); i++) {
      const HH h{h0 + int(i)};
      mesh.set_vertex_handle(h, VH(v0 + to_[i]));
      if (face_[i] >= 0) mesh.set_face_handle(h, FH(f0 + face_[i]));
      if (next_[i] >= 0) mesh.set_next_halfedge_handle(h, HH(h0 + next_[i]));
    }
    // Setting a next link sets the prev link of its target too; the prev
    // links are written last so that each is the one add_face left.
    for (size_t i = 0; i < to_.size(); i++)
      if (prev_[i] >= 0) mesh.set_prev_halfedge_handle(HH(h0 + int(i)), HH(h0 + prev_[i]));
    for (size_t i = 0; i < face_he_.size(); i++) mesh.set_halfedge_handle(FH(f0 + int(i)), HH(h0 + face_he_[i]));
  }

 private:
  bool boundary_vertex(int v) const { return out_[v] < 0 || face_[out_[v]] < 0; }

  // The halfedge from a to b, -1 for none, circling a from its outgoing
  // halfedge; false when the circle runs into a missing link.
  bool find(int a, int b, int& found) const {
    found = -1;
    const int start = out_[a];
    if (start < 0) return true;
    int h = start;
    do {
      if (to_[h] == b) {
        found = h;
        return true;
      }
      h = next_[h ^ 1];
      if (h < 0) return false;
    } while (h != start);
    return true;
  }

  int new_edge(int from, int to) {
    const int h = int(to_.size());
    to_.push_back(to);
    to_.push_back(from);
    for (auto* a : {&next_, &prev_, &face_}) a->insert(a->end(), 2, -1);
    return h;
  }

  // The first boundary halfedge about v, circling from its outgoing one.
  void adjust_outgoing(int v) {
    const int start = out_[v];
    if (start < 0) return;
    int h = start;
    do {
      if (face_[h] < 0) {
        out_[v] = h;
        return;
      }
      h = next_[h ^ 1];
    } while (h >= 0 && h != start);
  }

  std::vector<int> out_, to_, next_, prev_, face_, face_he_;
};

}  // namespace

vorn::Ref<vorn::TriMesh> join_meshes(const vorn::TriMesh& a, const vorn::TriMesh& b) {
  vorn::Ref<vorn::TriMesh> copy = a.copy();
  // b's vertices numbered in the order the faces first use them, and the
  // faces over those numbers; any face that is not a plain triangle sends
  // the join down the general road.
  std::vector<int> number(b.n_vertices(), -1);
  std::vector<vorn::Vec3> points;
  std::vector<int> corners;
  corners.reserve(3 * b.n_faces());
  bool plain = true;
  for (auto f : b.faces()) {
    int k = 0;
    for (auto h : b.fh_range(f)) {
      const VH v = b.to_vertex_handle(h);
      int& n = number[v.idx()];
      if (n < 0) {
        n = int(points.size());
        points.push_back(b.point(v));
      }
      corners.push_back(n);
      k++;
    }
    const int* c = corners.data() + corners.size() - k;
    if (k != 3 || c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) plain = false;
  }
  if (plain) {
    FreshFaces fresh(int(points.size()));
    for (size_t i = 0; plain && i < corners.size(); i += 3) plain = fresh.add(corners.data() + i);
    if (plain) {
      fresh.write(*copy, points);
      return copy;
    }
  }
  // The general road: OpenMesh's own add_face, face by face.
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
  vorn::Ref<vorn::TriMesh> copy = join_meshes(a, b);
  // The patches are classified even when the two surfaces do not cross: a
  // closed shell lying inside the other solid has a depth other than the
  // kept one and must not survive in the result. The joined mesh is dropped
  // when that throws, so it needs no working copy.
  fix_self_intersections_in_place(*copy, depth, true, false);
  return copy;
}

}  // namespace plyvex
