/*
 * Builds a whole mesh from a half and its reflection, then carries flattened panels onto both
 * halves. The mesh function must run first, as it fills the map with the two counterparts of each
 * half vertex and face. The panel functions only read that map: the set walks its panels twice,
 * and each panel translates its root, triangles and boundary edges through it. Edge pairs are not
 * stored but found from their ends, which needs both meshes.
 */
#include "fab/geom/mirror.h"

#include <algorithm>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/panel-set.h"
#include "fab/geom/panel.h"
#include "vorn/debug.h"

namespace plyvex {

namespace {

const char* const source_path = "fab/geom/mirror";

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::VertexHandle;

// The caller passes the check's text, so a missing key is reported under the name of its own map.
template <class Map, class Key>
const typename Map::mapped_type& look_up(const Map& map, Key key, const char* check) {
  auto it = map.find(key);
  if (it == map.end()) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_path, __LINE__, check, nullptr);
  return it->second;
}

}  // namespace

mirror_map_t::vertex_pair_t mirror_map_t::operator()(VertexHandle v) const {
  return look_up(vertex_map, v, "it != vertex_map.end()");
}

mirror_map_t::face_pair_t mirror_map_t::operator()(FaceHandle f) const {
  return look_up(face_map, f, "it != face_map.end()");
}

// An edge with both ends on the plane has equal entries at each end, so both results name the same
// edge.
mirror_map_t::edge_pair_t mirror_map_t::operator()(EdgeHandle e) const {
  auto ends = source->vertex_handles(e);
  vertex_pair_t a = (*this)(ends[0]), b = (*this)(ends[1]);
  return edge_pair_t(mirrored->edge_handle(a[0], b[0]), mirrored->edge_handle(a[1], b[1]));
}

vorn::Ref<vorn::TriMesh> mirror(vorn::Ptr<const vorn::TriMesh> half, plane_t plane, mirror_map_t& map,
                                double tolerance) {
  // 1. The result and the map's meshes.
  vorn::Ref<vorn::TriMesh> W = vorn::new_<vorn::TriMesh>();
  map.source = half;
  map.mirrored = W;
  const vorn::TriMesh& H = *half;
  // 2. The on-plane threshold, relative to the half's size.
  vorn::Box<Vec3> box = bounding_box(H);
  double extent = 0;
  for (int i = 0; i < 3; i++) {
    if (box.min[i] > box.max[i]) {
      extent = 0;
      break;
    }
    extent = std::max(extent, box.max[i] - box.min[i]);
  }
  const double threshold = tolerance * extent;
  // 3. Vertices: a copy, and a reflection unless on the plane.
  for (size_t i = 0; i < H.n_vertices(); i++) {
    VertexHandle v{int(i)};
    Vec3 P = H.point(v);
    VertexHandle c0 = W->add_vertex(P), c1 = c0;
    // Takes off twice the signed distance along the unit normal: with plane.p at the origin and n
    // = (1, 0, 0), (3, 1, 2) becomes (-3, 1, 2). Otherwise c1 stays equal to c0, which the face
    // check below relies on.
    if (dist_point_to_plane(P, plane) > threshold) c1 = W->add_vertex(P - 2 * dot(P - plane.p, plane.n) * plane.n);
    map.vertex_map[v] = mirror_map_t::vertex_pair_t(c0, c1);
  }
  // 4. Faces: the copy, then the reflection with reversed orientation.
  for (size_t i = 0; i < H.n_faces(); i++) {
    FaceHandle f{int(i)};
    auto vs = H.vertex_handles(f);
    auto a = map.vertex_map[vs[0]], b = map.vertex_map[vs[1]], c = map.vertex_map[vs[2]];
    if (a[0] == a[1] && b[0] == b[1] && c[0] == c[1])
      throw geometry_error("mesh_t mirror: a triangle lies entirely on the symmetry plane");
    FaceHandle f0 = W->add_face(a[0], b[0], c[0]);
    // The swap also lets the halves join: if a and b lie on the plane, f0 runs their edge from a
    // to b and f1 from b to a.
    FaceHandle f1 = W->add_face(a[1], c[1], b[1]);
    map.face_map[f] = mirror_map_t::face_pair_t(f0, f1);
  }
  return W;
}

panel_p panel_t::mirror(int new_id, const mirror_map_t& map, bool reflected) const {
  const int k = reflected ? 1 : 0;
  // 1-2. An empty panel on the whole mesh; the root's copy.
  panel_p out(new panel_t(new_id));
  out->mesh = map.mirrored;
  out->root = map(root)[k];
  const vorn::TriMesh& W = *map.mirrored;
  // 3. Each flat triangle on its copy; reflected positions go to the index of
  // their own vertex's copy in the reflected face's vertex list.
  for (const flat_tri_t& t : tris) {
    flat_tri_t n{map(t.face)[k], {}};
    if (!reflected) {
      for (int i = 0; i < 3; i++) n.points[i] = t.points[i];
    } else {
      auto src = mesh->vertex_handles(t.face);
      auto dst = W.vertex_handles(n.face);
      // Corner order differs between the two faces, so corners are matched by handle, not by
      // index. Negating x turns (2, 5) into (-2, 5), which keeps lengths and reverses the winding,
      // as the face's was.
      for (int i = 0; i < 3; i++) {
        VertexHandle copy = map(src[i])[1];
        for (int j = 0; j < 3; j++)
          if (dst[j] == copy) n.points[j] = Vec2(-t.points[i].x, t.points[i].y);
      }
    }
    out->tris.insert(n);
  }
  // 4. Boundary edges' copies.
  for (EdgeHandle e : boundary) out->boundary.insert(map(e)[k]);
  // 5. Border walk only.
  out->init();
  return out;
}

panel_set_p panel_set_t::mirror(trimesh_cp whole, const mirror_map_t& map) const {
  panel_set_p out(new panel_set_t(whole, std::vector<panel_p>(), panel_cost, seed));
  post("mirroring %d panels.\n", int(tours.size()));
  // Copies all come before reflections, and ids follow the growing size: 3 panels give copies 0 to
  // 2 and reflections 3 to 5.
  for (int k = 0; k < 2; k++)
    for (const panel_p& p : tours) {
      post("mirroring panel with %d triangles.\n", int(p->tris.size()));
      out->tours.insert(p->mirror(int(out->tours.size()), map, k == 1));
    }
  post("resulting panel set has %d panels.\n", int(out->tours.size()));
  for (const panel_p& p : out->tours) out->mark_tour(p);
  return out;
}

}  // namespace plyvex
