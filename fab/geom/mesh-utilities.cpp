/*
 * Measures, splits, copies, reverses and builds triangle meshes through free functions that work
 * on the halfedge links directly. Faces are read either by index, skipping those marked deleted,
 * or through the mesh's own iteration, which also passes over hidden ones. Both forms of face
 * reversal first collect the halfedges to turn and then hand them to one shared routine that
 * rewrites the links. Mirroring moves the points and then reverses the whole mesh, while both fan
 * builders add faces through one checked helper and report a refusal the same way. The edge angle
 * is found by cutting the two faces across the edge and passing the cut ends to the curvature
 * routine.
 */
#include "fab/geom/mesh-utilities.h"

#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/errors.h"
#include "fab/geom/huge-pages.h"

namespace plyvex {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::TriMesh;
using vorn::Vec3;

namespace {

// Two face normals summing to less than this count as opposite (they are of
// unit length, so the bound is absolute).
constexpr double opposite_normals_sum = 1e-10;
// An end of a face's section closer than this fraction of the edge length to
// the edge's midpoint (in every coordinate) is the midpoint itself.
constexpr double midpoint_fraction = 1e-6;
// cos of the angle at the middle point at or below this: the three points
// run (nearly) straight on, and the circle through them is taken as a line.
constexpr double straight_cos = -0.99999;
// Radius reported for points (nearly) in line.
constexpr double straight_radius = 1e10;

// The status may be read only when the mesh carries it, so the order of the two tests matters. A
// hidden face is not deleted by this test, which is where the index loops below differ from loops
// over mesh.faces().
bool is_deleted(const TriMesh& mesh, FaceHandle f) { return mesh.has_face_status() && mesh.status(f).deleted(); }

// The three corners of a face, walking its loop from the face's own halfedge.
void corners(const TriMesh& mesh, FaceHandle f, Vec3& p0, Vec3& p1, Vec3& p2) {
  HalfedgeHandle h = mesh.halfedge_handle(f);
  p0 = mesh.point(mesh.to_vertex_handle(h));
  h = mesh.next_halfedge_handle(h);
  p1 = mesh.point(mesh.to_vertex_handle(h));
  h = mesh.next_halfedge_handle(h);
  p2 = mesh.point(mesh.to_vertex_handle(h));
}

// A face over three distinct, existing vertices; invalid when the vertices
// do not qualify or the mesh refuses the face.
FaceHandle add_face_checked(TriMesh& mesh, VertexHandle a, VertexHandle b, VertexHandle c) {
  // The range test comes before add_face because OpenMesh uses a handle as an array index without
  // checking it. A repeated vertex would make a face with no area and an edge from a vertex to
  // itself, so it is turned away here too.
  const int n = int(mesh.n_vertices());
  for (VertexHandle v : {a, b, c})
    if (v.idx() < 0 || v.idx() >= n) return FaceHandle();
  if (a == b || b == c || a == c) return FaceHandle();
  return mesh.add_face(a, b, c);
}

// The -1 lets a fan builder return this call directly. The message also appears for a vertex that
// is repeated or out of range, since the checked helper reports those as an invalid face as well.
int refuse_fan_face(VertexHandle a, VertexHandle b, VertexHandle c) {
  debug_text(stream_text("WARNING: tried inserting a non-manifold face: ", a.idx(), ", ", b.idx(), ", ", c.idx(), "\n"));
  return -1;
}

// Steps 2-4 of reversing faces: every collected halfedge runs the other way,
// loops run backwards, and the listed vertices get an outgoing halfedge again
// (only vertices whose halfedge was reversed).
void reverse_halfedges(TriMesh& mesh, const std::vector<HalfedgeHandle>& hs, const std::vector<VertexHandle>& vs,
                       const std::vector<char>& collected) {
  std::vector<HalfedgeHandle> old_next(hs.size());
  std::vector<VertexHandle> old_from(hs.size());
  // Everything is read before anything is written. Setting a next link also changes a prev link,
  // and the start of a halfedge is stored as the target of its opposite, which is turned in the
  // same pass.
  for (size_t i = 0; i < hs.size(); i++) {
    old_next[i] = mesh.next_halfedge_handle(hs[i]);
    old_from[i] = mesh.from_vertex_handle(hs[i]);
  }
  // A loop a, b, c becomes c, b, a: the old successor now leads to the halfedge, and the halfedge
  // ends where it used to start. Both halves of an edge must be in the list, or they would end at
  // the same vertex.
  for (size_t i = 0; i < hs.size(); i++) {
    mesh.set_next_halfedge_handle(old_next[i], hs[i]);  // also prev(hs[i]) = old_next[i]
    mesh.set_vertex_handle(hs[i], old_from[i]);
  }
  // A reversed outgoing halfedge now runs into v, so its new successor runs out of v. That
  // successor lies in the same loop, so a vertex that had a boundary halfedge keeps one, as
  // OpenMesh expects of boundary vertices. An isolated vertex, or one whose halfedge was not
  // turned, is left alone.
  for (VertexHandle v : vs) {
    HalfedgeHandle h = mesh.halfedge_handle(v);
    if (!h.is_valid() || !collected[h.idx()]) continue;
    mesh.set_halfedge_handle(v, mesh.next_halfedge_handle(h));
  }
}

// Fans about v: see the header. With split_edges null, only boundary gaps split.
std::vector<face_list_t> fans_about(const TriMesh& mesh, VertexHandle v, const std::set<EdgeHandle>* split_edges) {
  std::vector<face_list_t> groups;
  const HalfedgeHandle h0 = mesh.halfedge_handle(v);
  if (!h0.is_valid()) return groups;
  // The first group is open before the walk, so there is always a group to push into. It stays
  // empty if the starting edge itself splits.
  groups.emplace_back();
  HalfedgeHandle h = h0;
  size_t steps = 0;
  do {
    // A sound walk meets each halfedge at most once, so more steps than halfedges means the links
    // run in a circle that never returns to h0.
    if (++steps > mesh.n_halfedges())
      throw geometry_error("get_surface_components: the faces about the vertex do not close");
    const FaceHandle f = mesh.face_handle(mesh.opposite_halfedge_handle(h));
    // The face looked at is the one on the incoming side of the edge. None there means a gap,
    // which closes the current fan and opens the next.
    if (!f.is_valid()) {
      groups.emplace_back();
    } else {
      if (split_edges) {
        const EdgeHandle e = mesh.edge_handle(h);
        // Boundary edges are left out because the gap beside them already splits; a second split
        // there would leave an empty group.
        if (split_edges->count(e) && !mesh.is_boundary(e)) groups.emplace_back();
      }
      groups.back().push_back(f);
    }
    h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
  } while (h != h0);
  // The last fan runs on into the first one across the starting halfedge.
  if (split_edges && groups.size() > 1) {
    // With faces f0 to f3 and splits at the starting edge and at the third, the groups are {},
    // {f0, f1}, {f2, f3}. The last is copied onto the first, giving {f2, f3}, {f0, f1} once it is
    // popped.
    face_list_t& first = groups.front();
    first.insert(first.end(), groups.back().begin(), groups.back().end());
  }
  // When the walk starts on a boundary halfedge, its last step crosses the gap and opens a group
  // that stays empty, which goes here. With no gap and no split the only group goes, so the list
  // comes back empty.
  groups.pop_back();
  return groups;
}

}  // namespace

// Vertices that no face uses enlarge the box too.
vorn::Box<Vec3> bounding_box(const TriMesh& mesh) {
  vorn::Box<Vec3> box;
  for (VertexHandle v : mesh.vertices()) box.enlarge(mesh.point(v));
  return box;
}

Vec3 slow_edge_normal(const TriMesh& mesh, EdgeHandle e) {
  const HalfedgeHandle h0 = mesh.halfedge_handle(e, 0);
  const HalfedgeHandle h1 = mesh.opposite_halfedge_handle(h0);
  const Vec3 n0 = mesh.calc_face_normal(mesh.face_handle(h0));
  Vec3 n = n0 + mesh.calc_face_normal(mesh.face_handle(h1));
  const double len = n.magnitude();
  if (len >= opposite_normals_sum) return n / len;
  // A folded-flat edge: point away from the first face, across the edge.
  const Vec3 along = mesh.point(mesh.to_vertex_handle(h0)) - mesh.point(mesh.from_vertex_handle(h0));
  // With the edge along +x and the first face on its +y side, n0 is +z and the cross product is
  // -y, away from that face. If both faces have no area, n0 is zero and the x axis is returned.
  n = vorn::cross(along, n0);
  const double l = n.magnitude();
  return l > 0 && std::isfinite(l) ? n / l : Vec3(1.0, 0.0, 0.0);
}

double measure_volume(const TriMesh& mesh, double* area) {
  face_list_t faces;
  faces.reserve(mesh.n_faces());
  for (size_t i = 0; i < mesh.n_faces(); i++) {
    const FaceHandle f{int(i)};
    // Hidden faces are counted here, as only the deleted mark is tested.
    if (!is_deleted(mesh, f)) faces.push_back(f);
  }
  return measure_volume(mesh, faces, area);
}

double measure_volume(const TriMesh& mesh, const face_list_t& faces, double* area) {
  // The area is cleared before the early return, so the caller gets 0 for an empty list. That
  // return also keeps the mean below from dividing by zero.
  if (area) *area = 0;
  if (mesh.n_vertices() == 0 || faces.empty()) return 0;
  Vec3 c(0.0, 0.0, 0.0), p0, p1, p2;
  for (FaceHandle f : faces) {
    corners(mesh, f, p0, p1, p2);
    c += p0 + p1 + p2;
  }
  // For a closed shell the sum does not depend on c; a point amid the faces keeps the terms small
  // and limits rounding loss far from the origin. For an open set of faces the result does depend
  // on it.
  c /= 3.0 * double(faces.size());
  double volume = 0;
  for (FaceHandle f : faces) {
    corners(mesh, f, p0, p1, p2);
    const Vec3 n = vorn::cross(p1 - p0, p2 - p0);
    // This is the signed volume of the tetrahedron from c to the face. Seen from the centre of a
    // unit cube, each of its 12 triangles adds 0.5 * 1 / 6 = 1/12, which makes 1.
    volume += vorn::dot(p0 - c, n) / 6;
    if (area) *area += n.magnitude() / 2;
  }
  return volume;
}

std::vector<face_list_t> get_connected_components(const TriMesh& mesh) {
  const size_t n = mesh.n_faces();
  std::vector<int> label(n, -1);
  int k = 0;
  std::vector<FaceHandle> stack;
  for (size_t i = 0; i < n; i++) {
    if (label[i] != -1 || is_deleted(mesh, FaceHandle(int(i)))) continue;
    stack.assign(1, FaceHandle(int(i)));
    while (!stack.empty()) {
      const FaceHandle f = stack.back();
      stack.pop_back();
      // A face can be pushed by several neighbours before it is labelled, so it is tested again
      // when popped.
      if (label[f.idx()] != -1) continue;
      label[f.idx()] = k;
      for (HalfedgeHandle h : mesh.fh_range(f)) {
        const FaceHandle g = mesh.face_handle(mesh.opposite_halfedge_handle(h));
        // Hidden faces are labelled and walked through, so two visible parts joined only by hidden
        // faces form one component.
        if (g.is_valid() && label[g.idx()] == -1 && !is_deleted(mesh, g)) stack.push_back(g);
      }
    }
    k++;
  }
  std::vector<face_list_t> components(k);
  for (FaceHandle f : mesh.faces()) components[label[f.idx()]].push_back(f);
  // A component made only of hidden faces lists nothing: leave it out.
  std::erase_if(components, [](const face_list_t& c) { return c.empty(); });
  return components;
}

vorn::Ref<TriMesh> extract_faces(const TriMesh& mesh, const face_list_t& faces) {
  std::map<VertexHandle, VertexHandle> vertex_map;
  return extract_faces(mesh, faces, vertex_map);
}

vorn::Ref<TriMesh> extract_faces(const TriMesh& mesh, const face_list_t& faces,
                                 std::map<VertexHandle, VertexHandle>& vertex_map) {
  vorn::Ref<TriMesh> out = vorn::new_<TriMesh>();
  vertex_map.clear();
  std::vector<VertexHandle> corner;
  for (FaceHandle f : faces) {
    corner.clear();
    for (VertexHandle v : mesh.fv_range(f)) {
      auto it = vertex_map.find(v);
      // The vertex is added at its first use, so faces that share a vertex stay joined in the
      // copy. A vertex remains in the new mesh even if the face that brought it is refused.
      if (it == vertex_map.end()) it = vertex_map.emplace(v, out->add_vertex(mesh.point(v))).first;
      corner.push_back(it->second);
    }
    out->add_face(corner);  // a face the new mesh refuses is dropped
  }
  return out;
}

std::vector<face_list_t> get_surface_components(const TriMesh& mesh, VertexHandle v) {
  return fans_about(mesh, v, nullptr);
}

std::vector<face_list_t> get_surface_components(const TriMesh& mesh, VertexHandle v,
                                                const std::set<EdgeHandle>& split_edges) {
  return fans_about(mesh, v, &split_edges);
}

void flip_mesh(TriMesh& mesh) {
  std::vector<HalfedgeHandle> hs;
  std::vector<char> collected(mesh.n_halfedges(), 0);
  for (HalfedgeHandle h : mesh.halfedges()) {
    // Halfedges of deleted edges may carry stale links: leave them alone.
    if (mesh.has_edge_status() && mesh.status(mesh.edge_handle(h)).deleted()) continue;
    // Without a successor a halfedge belongs to no loop, and its missing link could not be used as
    // an index when reversing.
    if (!mesh.next_halfedge_handle(h).is_valid()) continue;
    hs.push_back(h);
    collected[h.idx()] = 1;
  }
  std::vector<VertexHandle> vs;
  for (VertexHandle v : mesh.vertices()) vs.push_back(v);
  reverse_halfedges(mesh, hs, vs, collected);
}

void flip_mesh(TriMesh& mesh, const face_list_t& faces) {
  std::vector<char> listed(mesh.n_faces(), 0);
  for (FaceHandle f : faces) listed[f.idx()] = 1;
  std::vector<HalfedgeHandle> hs;
  std::vector<char> collected(mesh.n_halfedges(), 0);
  std::vector<VertexHandle> vs;
  std::vector<char> seen_vertex(mesh.n_vertices(), 0);
  auto collect = [&](HalfedgeHandle h) {
    // A face listed twice, or a halfedge reached again, is collected once; a second reversal entry
    // would be redundant.
    if (collected[h.idx()]) return;
    collected[h.idx()] = 1;
    hs.push_back(h);
    const VertexHandle v = mesh.to_vertex_handle(h);
    if (!seen_vertex[v.idx()]) {
      seen_vertex[v.idx()] = 1;
      vs.push_back(v);
    }
  };
  for (FaceHandle f : faces)
    for (HalfedgeHandle h : mesh.fh_range(f)) {
      collect(h);
      const HalfedgeHandle o = mesh.opposite_halfedge_handle(h);
      const FaceHandle g = mesh.face_handle(o);
      if (!g.is_valid()) collect(o);  // the boundary loop turns with the faces
      else if (!listed[g.idx()])
        throw invalid_input_error("flip_mesh: the listed faces border faces that are not listed");
    }
  // Every loop touched must be reversed whole, or the links would break.
  for (HalfedgeHandle h : hs)
    if (!collected[mesh.next_halfedge_handle(h).idx()])
      throw invalid_input_error("flip_mesh: a boundary of the listed faces runs on past them");
  reverse_halfedges(mesh, hs, vs, collected);
}

void mirror(TriMesh& mesh, const plane_t& plane) {
  Vec3 n = plane.n;
  const double len = n.magnitude();
  n = len > 0 && std::isfinite(len) ? n / len : Vec3(1.0, 0.0, 0.0);
  for (size_t i = 0; i < mesh.n_vertices(); i++) {
    const VertexHandle v{int(i)};
    const Vec3 p = mesh.point(v);
    // Twice the signed distance to the plane is taken off along the normal, which must be of unit
    // length: for the plane z = 0, (1, 2, 3) becomes (1, 2, -3).
    mesh.set_point(v, p - 2 * vorn::dot(p - plane.p, n) * n);
  }
  // A reflection swaps clockwise and counter-clockwise, so the faces are turned to restore their
  // outward side.
  flip_mesh(mesh);
}

void warp(TriMesh& mesh, const mat_t<3, 3>& m) {
  for (size_t i = 0; i < mesh.n_vertices(); i++) {
    const VertexHandle v{int(i)};
    mesh.set_point(v, m * mesh.point(v));
  }
  // Face normals are renewed first because the vertex normals below are built from them.
  if (mesh.has_face_normals()) mesh.update_face_normals();
  if (mesh.has_vertex_normals()) {
    if (mesh.has_face_normals()) {
      mesh.update_vertex_normals();
    } else {
      // The mesh's fast routine reads stored face normals; without them use
      // the one that works from the points.
      for (VertexHandle v : mesh.vertices()) {
        Vec3 n;
        mesh.calc_vertex_normal_correct(v, n);
        n.normalize();
        mesh.set_normal(v, n);
      }
    }
  }
}

std::vector<triangle_t<3>> triangles(const TriMesh& mesh, face_list_t* faces) {
  std::vector<triangle_t<3>> out;
  reserve_huge(out, mesh.n_faces());  // 72 bytes a face: tens of MB for a large model
  // The list is filled in step with the result, so entry k names the face of triangle k even where
  // deleted faces leave holes in the numbering.
  if (faces) faces->clear();
  for (size_t i = 0; i < mesh.n_faces(); i++) {
    const FaceHandle f{int(i)};
    if (is_deleted(mesh, f)) continue;
    const auto v = mesh.vertex_handles(f);
    out.emplace_back(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2]));
    if (faces) faces->push_back(f);
  }
  return out;
}

int make_triangle_fan(TriMesh& mesh, const std::vector<VertexHandle>& ring, VertexHandle apex, bool closed) {
  const int n = int(ring.size());
  if (n == 0) return 0;
  int added = 0;
  auto add = [&](VertexHandle b, VertexHandle c) {
    if (!add_face_checked(mesh, apex, b, c).is_valid()) return false;
    added++;
    return true;
  };
  // A closed ring of one vertex is refused here, as both ends are the same vertex. A ring of five
  // gives five faces closed and four open.
  if (closed && !add(ring[n - 1], ring[0])) return refuse_fan_face(apex, ring[n - 1], ring[0]);
  for (int i = 0; i + 1 < n; i++)
    if (!add(ring[i], ring[i + 1])) return refuse_fan_face(apex, ring[i], ring[i + 1]);
  return added;
}

int make_triangle_fan(TriMesh& mesh, const std::vector<VertexHandle>& ring, int apex) {
  const int n = int(ring.size());
  if (apex < 0 || apex >= n) throw invalid_input_error("make_triangle_fan: the apex index lies outside the ring");
  int added = 0;
  // The walk ends at the vertex before the apex, whose edge back to the apex is already a side of
  // the last face. For n = 5 and apex 1 the faces are (1, 2, 3), (1, 3, 4) and (1, 4, 0). Rings of
  // one or two vertices add nothing.
  const int stop = (apex - 1 + n) % n;
  for (int j = (apex + 1) % n; j != stop && j != apex; j = (j + 1) % n) {
    const VertexHandle a = ring[apex], b = ring[j], c = ring[(j + 1) % n];
    if (!add_face_checked(mesh, a, b, c).is_valid()) return refuse_fan_face(a, b, c);
    added++;
  }
  return added;
}

void make_cube(TriMesh& mesh, const Vec3& centre, const Vec3& size, const vorn::OVec<unsigned char, 4>& colour) {
  VertexHandle v[8];
  for (int i = 0; i < 8; i++) {
    // The bits of i choose the side along x, y and z: i = 5 gives (1, 0, 1), the corner at high x,
    // low y and high z.
    const Vec3 corner(double(i % 2), double(i / 2 % 2), double(i / 4 % 2));
    v[i] = mesh.add_vertex(centre - size / 2.0 + size * corner);
    if (mesh.has_vertex_colors()) mesh.set_color(v[i], colour);
  }
  // Each row goes round one side of the box and is cut along the diagonal from its first to its
  // third corner. The order of the four fixes which way the faces look.
  static const int sides[6][4] = {{2, 0, 4, 6}, {3, 7, 5, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {1, 0, 2, 3}, {6, 4, 5, 7}};
  for (const auto& q : sides) {
    mesh.add_face(v[q[0]], v[q[1]], v[q[2]]);
    mesh.add_face(v[q[0]], v[q[2]], v[q[3]]);
  }
}

double radius_of_curvature(Vec3 a, Vec3 b, Vec3 c, Vec3 d, double& angle) {
  auto unit_or_x = [](const Vec3& v) {
    return v == Vec3(0.0, 0.0, 0.0) ? Vec3(1.0, 0.0, 0.0) : v / v.magnitude();
  };
  const Vec3 u = unit_or_x(c - b);
  const Vec3 w = unit_or_x(a - b);
  const double ab = (b - a).magnitude(), cb = (c - b).magnitude(), ca = (c - a).magnitude();
  // This is the law of cosines for the angle at b, from the three side lengths.
  const double cos_theta = (ab * ab + cb * cb - ca * ca) / (2 * cb * ab);
  // The bound is reached at about 179.7 degrees. Beyond it the sine below nears zero and the
  // radius would grow without limit, so fixed values are returned, with the angle positive
  // whatever d is.
  if (cos_theta <= straight_cos) {
    angle = M_PI;
    return straight_radius;
  }
  angle = std::atan2(vorn::dot(d, vorn::cross(w, u)), vorn::dot(w, u));
  // By the law of sines the side facing b is twice the radius times the sine at b. For a = (1, 0,
  // 0), b at the origin and c = (0, 1, 0) this gives 1.414 / 2 = 0.707.
  return ca / (2 * std::sin(std::acos(cos_theta)));
}

double angle_at(const TriMesh& mesh, HalfedgeHandle h) {
  const HalfedgeHandle o = mesh.opposite_halfedge_handle(h);
  const FaceHandle faces[2] = {mesh.face_handle(h), mesh.face_handle(o)};
  if (!faces[0].is_valid() || !faces[1].is_valid())
    throw invalid_input_error("angle_at: the edge has a face on one side only");
  const Vec3 t = mesh.point(mesh.to_vertex_handle(h));
  const Vec3 s = mesh.point(mesh.from_vertex_handle(h));
  const Vec3 e = s - t;
  const Vec3 m = (s + t) / 2.0;
  // The plane stands across the edge at its midpoint, so it meets each face in a segment that
  // starts at m and runs into the face.
  const plane_t cut(m, e / e.magnitude());
  const double near = midpoint_fraction * e.magnitude();
  Vec3 ends[2];
  for (int k = 0; k < 2; k++) {
    const auto v = mesh.vertex_handles(faces[k]);
    segment_t<3> section;
    if (!is_intersect_triangle_plane(triangle_t<3>(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2])), cut,
                                     section))
      throw degeneracy_error("angle_at: a face of the edge is not cut across the edge");
    const Vec3 diff = section.p0 - m;
    const bool at_mid = std::abs(diff.x) <= near && std::abs(diff.y) <= near && std::abs(diff.z) <= near;
    // The end away from the edge is kept. For an edge from (0, 0, 0) to (2, 0, 0) and a third
    // corner (3, 1, 0), the section runs from (1, 0, 0) to (1, 1/3, 0) and the latter is taken, so
    // it need not be a corner.
    ends[k] = at_mid ? section.p1 : section.p0;
  }
  double angle = 0;
  radius_of_curvature(ends[0], m, ends[1], e, angle);
  return angle;
}

}  // namespace plyvex
