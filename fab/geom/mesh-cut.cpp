// The plane cut of a triangle mesh, optionally completed by its mirror image.
#include <OpenMesh/Core/System/omstream.hh>

#include <cmath>
#include <utility>
#include <vector>

#include "fab/geom/mesh-intersections.h"
#include "vorn/debug.h"

namespace plyvex {

using vorn::TriMesh;
using vorn::Vec3;
using VH = TriMesh::VertexHandle;
using EH = TriMesh::EdgeHandle;
using FH = TriMesh::FaceHandle;

namespace {

// Vertex classes of the cut.
constexpr int kept_side = 1, removed_side = -1, on_plane = 0;

// The plane with a unit normal; an undefined normal becomes the x axis.
plane_t unit_plane(const plane_t& plane) {
  const double len = plane.n.magnitude();
  if (!(len > 0) || !std::isfinite(len)) return plane_t(plane.p, Vec3(1, 0, 0));
  return plane_t(plane.p, plane.n / len);
}

// 4. Snaps vertices within eps onto the plane and classifies the rest.
void classify_vertices(TriMesh& m, const plane_t& plane, double eps, OpenMesh::VPropHandleT<int> vtype) {
  for (size_t i = 0; i < m.n_vertices(); i++) {
    const VH v{int(i)};
    const double d = signed_dist_point_to_plane(m.point(v), plane);
    if (std::abs(d) < eps) {
      m.point(v) = project_onto_plane(plane, m.point(v));
      m.property(vtype, v) = on_plane;
    } else {
      m.property(vtype, v) = d < 0 ? removed_side : kept_side;
    }
  }
}

// 5.-6. Splits every edge joining the two sides at its crossing with the plane.
void split_crossing_edges(TriMesh& m, const plane_t& plane, OpenMesh::VPropHandleT<int> vtype) {
  std::vector<std::pair<EH, VH>> splits;
  const size_t n_edges = m.n_edges();
  for (size_t i = 0; i < n_edges; i++) {
    const EH e{int(i)};
    if (m.status(e).deleted()) continue;
    const VH a = m.to_vertex_handle(m.halfedge_handle(e, 0));
    const VH b = m.to_vertex_handle(m.halfedge_handle(e, 1));
    if (m.property(vtype, a) * m.property(vtype, b) >= 0) continue;
    const Vec3 x = line_plane_intersection(plane, segment_t<3>(m.point(a), m.point(b)));
    const VH split = m.add_vertex(x);
    // A vertex added while the class property exists starts on the plane.
    if (m.property(vtype, split) != on_plane)
      vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/mesh-intersections", __LINE__,
                                    "!mesh->property(vtype, split)", nullptr);
    splits.emplace_back(e, split);
  }
  for (const auto& [e, v] : splits) m.split(e, v);
}

// 7.-8. Deletes the faces without a corner on the kept side, then every
// vertex left on the removed side (only isolated ones can remain).
void delete_removed_side(TriMesh& m, OpenMesh::VPropHandleT<int> vtype) {
  for (size_t i = 0; i < m.n_faces(); i++) {
    const FH f{int(i)};
    if (m.status(f).deleted()) continue;
    bool kept = false;
    for (VH c : m.vertex_handles(f)) kept = kept || m.property(vtype, c) == kept_side;
    if (!kept) m.delete_face(f, true);
  }
  for (size_t i = 0; i < m.n_vertices(); i++) {
    const VH v{int(i)};
    if (!m.status(v).deleted() && m.property(vtype, v) == removed_side) m.delete_vertex(v, true);
  }
  m.garbage_collection(true, true, true);
}

// Switches OpenMesh's three log streams off for its lifetime and restores
// their previous states afterwards.
class QuietOpenMesh {
 public:
  QuietOpenMesh() {
    for (int i = 0; i < 3; i++) {
      was_enabled_[i] = stream(i).is_enabled();
      stream(i).disable();
    }
  }
  ~QuietOpenMesh() {
    for (int i = 0; i < 3; i++)
      if (was_enabled_[i]) stream(i).enable();
  }
  QuietOpenMesh(const QuietOpenMesh&) = delete;
  QuietOpenMesh& operator=(const QuietOpenMesh&) = delete;

 private:
  static OpenMesh::mostream& stream(int i) { return i == 0 ? omlog() : i == 1 ? omerr() : omout(); }
  bool was_enabled_[3];
};

// 9. Adds the mirror image of every face. Border vertices (on the plane and
// on the open border) are shared; a vertex on the plane inside the surface
// (the kept part only touches the plane there) gets a coincident copy, so the
// two halves touch without making the surface non-manifold. A mirrored face
// that OpenMesh still refuses is added on coincident copies of its on-plane
// corners, so no face is lost.
void add_mirror_image(TriMesh& m, const plane_t& plane, OpenMesh::VPropHandleT<int> vtype) {
  QuietOpenMesh quiet;
  const size_t n_vertices = m.n_vertices(), n_faces = m.n_faces();
  std::vector<VH> map(n_vertices), detached(n_vertices);
  for (size_t i = 0; i < n_vertices; i++) {
    const VH v{int(i)};
    const Vec3 p = m.point(v);
    if (m.property(vtype, v) == kept_side) map[i] = m.add_vertex(p - plane.n * (2 * vorn::dot(p - plane.p, plane.n)));
    else if (m.is_boundary(v)) map[i] = v;
    else map[i] = m.add_vertex(p);
  }
  for (size_t i = 0; i < n_faces; i++) {
    const auto c = m.vertex_handles(FH{int(i)});
    VH corners[3] = {map[c[2].idx()], map[c[1].idx()], map[c[0].idx()]};
    if (m.add_face(corners[0], corners[1], corners[2]).is_valid()) continue;
    for (int k = 0; k < 3; k++) {
      const int o = c[2 - k].idx();
      if (map[o] != VH{o}) continue;
      if (!detached[o].is_valid()) detached[o] = m.add_vertex(Vec3(m.point(VH{o})));
      corners[k] = detached[o];
    }
    if (m.add_face(corners[0], corners[1], corners[2]).is_valid()) continue;
    for (VH& v : corners) {
      const Vec3 p = m.point(v);  // add_vertex may move the point storage
      v = m.add_vertex(p);
    }
    m.add_face(corners[0], corners[1], corners[2]);
  }
}

}  // namespace

vorn::Ref<TriMesh> cut(const TriMesh& mesh, const plane_t& plane_in, bool symmetric, double tolerance) {
  const plane_t plane = unit_plane(plane_in);
  // 1. Work on a copy with status, without elements deleted earlier.
  vorn::Ref<TriMesh> copy = mesh.copy();
  TriMesh& m = *copy;
  m.request_vertex_status();
  m.request_edge_status();
  m.request_face_status();
  m.garbage_collection(true, true, true);
  // 2.-3. Temporary class property and the band half-width.
  OpenMesh::VPropHandleT<int> vtype;
  m.add_property(vtype);
  const double eps = m.mean_edge_length() * tolerance;
  // 4.-8. Classify, split the crossing edges, drop the removed side.
  classify_vertices(m, plane, eps, vtype);
  split_crossing_edges(m, plane, vtype);
  delete_removed_side(m, vtype);
  // 9. Mirror image.
  if (symmetric) add_mirror_image(m, plane, vtype);
  // 10.
  m.remove_property(vtype);
  return copy;
}

}  // namespace plyvex
