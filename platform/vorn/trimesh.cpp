/*
 * Adds measures, neighbourhood lookups, moves and topology repairs to an OpenMesh half-edge mesh.
 * Lookups turn faces and halfedges into corner handles and points, and the areas, volumes and
 * angles are computed from those. Deleted elements stay in the arrays with a status flag, so the
 * measures loop over indices and skip flagged entries. Hole filling goes from boundary_loop
 * through fill_hole, which splits a loop into simple ones, to fill_simple_loop; both edge
 * separation calls go through cut_edges. These repairs rewire next, vertex and face links by hand,
 * so they read the old links before overwriting them.
 */
#include "vorn/trimesh.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "vorn/debug.h"
#include "vorn/rotation.h"

namespace vorn {

namespace {

// A volume below this fraction of the bounding box's volume counts as none
// (an open or flat surface): the centroid then falls back to the surface's.
constexpr double negligible_volume_fraction = 1e-12;

using VertexHandle = OpenMesh::VertexHandle;
using HalfedgeHandle = OpenMesh::HalfedgeHandle;
using EdgeHandle = OpenMesh::EdgeHandle;
using FaceHandle = OpenMesh::FaceHandle;

// Without the status property nothing can be flagged, so the face counts as live; testing for the
// property first also avoids reading one that does not exist.
bool face_live(const TriMesh& m, FaceHandle f) { return !(m.has_face_status() && m.status(f).deleted()); }
bool edge_live(const TriMesh& m, EdgeHandle e) { return !(m.has_edge_status() && m.status(e).deleted()); }
bool vertex_live(const TriMesh& m, VertexHandle v) { return !(m.has_vertex_status() && m.status(v).deleted()); }
// The edge's flag is checked too, since halfedge status may be absent while the edge is marked
// deleted.
bool halfedge_live(const TriMesh& m, HalfedgeHandle h) {
  return !(m.has_halfedge_status() && m.status(h).deleted()) && edge_live(m, m.edge_handle(h));
}
// A default handle has index -1, so is_valid comes before the cast to size_t. These range checks
// say nothing about deletion.
bool valid_vertex(const TriMesh& m, VertexHandle v) { return v.is_valid() && size_t(v.idx()) < m.n_vertices(); }
bool valid_face(const TriMesh& m, FaceHandle f) { return f.is_valid() && size_t(f.idx()) < m.n_faces(); }
bool valid_edge(const TriMesh& m, EdgeHandle e) { return e.is_valid() && size_t(e.idx()) < m.n_edges(); }
bool valid_halfedge(const TriMesh& m, HalfedgeHandle h) { return h.is_valid() && size_t(h.idx()) < m.n_halfedges(); }

// A face without area has no direction and gets (1, 0, 0) instead of a division by zero; a NaN
// length fails the comparison and ends up there too.
Vec3 face_normal(const Triangle<Vec3>& t) {
  Vec3 n = cross(t.x1 - t.x0, t.x2 - t.x0);
  double l = n.magnitude();
  return l > 0 ? n / l : Vec3(1, 0, 0);
}

// Union-find over small index sets.
struct Groups {
  // An entry that is its own parent is the root, and so the name, of its group.
  std::vector<int> parent;
  explicit Groups(int n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  // Each step points i at its grandparent, which shortens later searches. With the chain 0 -> 1 ->
  // 2 -> 3, find(0) sets parent[0] to 2, moves there and returns 3.
  int find(int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  // Roots are linked, not the members themselves; joining two members of one group changes
  // nothing, as the root is then set to itself.
  void join(int a, int b) { parent[find(a)] = find(b); }
};

}  // namespace

// type_record picks this up because the class names a pytype; new_ stores its address in the
// header, and the last release frees the mesh through it.
const TypeRecord TriMesh::pytype{"TriMesh", &detail::destroy_block<TriMesh>};

TriMesh::TriMesh() = default;
TriMesh::TriMesh(const TriMesh&) = default;
TriMesh::TriMesh(const Base& kernel) : Base(kernel) {}
TriMesh& TriMesh::operator=(const TriMesh&) = default;
TriMesh& TriMesh::operator=(const Base& kernel) {
  if (this != &kernel) Base::operator=(kernel);
  return *this;
}
TriMesh::~TriMesh() = default;

// The copy is a separate shared object with its own use count, so later edits do not reach this
// mesh.
Ref<TriMesh> TriMesh::copy() const { return new_<TriMesh>(*this); }

void TriMesh::add_mesh(const TriMesh& other) {
  // Appending a mesh to itself would raise the loop's own bound with each added vertex and never
  // finish, so a copy serves as the source.
  if (&other == this) {
    TriMesh snapshot(other);
    add_mesh(snapshot);
    return;
  }
  // Taken before anything is appended: with 10 vertices here, vertex 3 of the other mesh becomes
  // vertex 13.
  const int offset = int(n_vertices());
  // An attribute is carried over only when both meshes store it; this mesh gains no new
  // properties.
  const bool vn = has_vertex_normals() && other.has_vertex_normals();
  const bool vc = has_vertex_colors() && other.has_vertex_colors();
  const bool fn = has_face_normals() && other.has_face_normals();
  const bool fc = has_face_colors() && other.has_face_colors();
  // Deleted vertices are copied as well, because leaving one out would shift the later ones and
  // break the index plus offset rule used for the faces.
  for (size_t i = 0; i < other.n_vertices(); i++) {
    VertexHandle src{int(i)};
    VertexHandle v = add_vertex(other.point(src));
    if (vn) set_normal(v, other.normal(src));
    if (vc) set_color(v, other.color(src));
  }
  for (size_t i = 0; i < other.n_faces(); i++) {
    FaceHandle src{int(i)};
    if (!face_live(other, src)) continue;
    Vector<VertexHandle, 3> c = other.vertex_handles(src);
    FaceHandle f = add_face(VertexHandle(c.x.idx() + offset), VertexHandle(c.y.idx() + offset),
                            VertexHandle(c.z.idx() + offset));
    // add_face gives an invalid handle when the connectivity cannot take the face; there is then
    // nothing to attach attributes to.
    if (!f.is_valid()) continue;
    if (fn) set_normal(f, other.normal(src));
    if (fc) set_color(f, other.color(src));
  }
}

// ---------------------------------------------------------------- measures

double TriMesh::area(FaceHandle f) const { return triangle(f).area(); }

double TriMesh::area() const {
  double a = 0;
  for (size_t i = 0; i < n_faces(); i++)
    if (face_live(*this, FaceHandle(int(i)))) a += area(FaceHandle(int(i)));
  return a;
}

// Sums the signed tetrahedra between the origin and each face. For the tetrahedron of the origin
// and the three unit points, only the face opposite the origin counts, with a triple product of 1,
// giving 1/6. Reversed winding makes the result negative, and for an open mesh it depends on where
// the origin lies.
double TriMesh::volume() const {
  double v = 0;
  for (size_t i = 0; i < n_faces(); i++) {
    FaceHandle f{int(i)};
    if (!face_live(*this, f)) continue;
    Triangle<Vec3> t = triangle(f);
    v += dot(t.x0, cross(t.x1, t.x2));
  }
  return v / 6;
}

Vec3 TriMesh::centroid(FaceHandle f) const { return triangle(f).centroid(); }

Vec3 TriMesh::centroid() const {
  // Measured from a point of the mesh, so that far-off meshes keep precision.
  Box<Vec3> box = bounding_box();
  // No live vertex means there is no reference point to measure from.
  if (box.empty()) return Vec3();
  const Vec3 o = box.center();
  double volume = 0, area = 0;
  Vec3 solid, surface;
  for (size_t i = 0; i < n_faces(); i++) {
    FaceHandle fh{int(i)};
    if (!face_live(*this, fh)) continue;
    Triangle<Vec3> t = triangle(fh);
    Vec3 a = t.x0 - o, b = t.x1 - o, c = t.x2 - o;
    // The signed volume of the tetrahedron from o to this face; parts outside the solid cancel
    // between faces of opposite sign.
    double v = dot(a, cross(b, c)) / 6;
    volume += v;
    // A tetrahedron's centroid is the mean of its four corners, and the corner o is zero in these
    // coordinates, hence the division by 4.
    solid += v * (a + b + c) / 4.0;
    double s = t.area();
    area += s;
    surface += s * (a + b + c) / 3.0;
  }
  // The limit scales with the mesh: a box of 10 by 10 by 10 needs a volume above 1e-9. Inward
  // winding is fine, as solid and volume both change sign. A flat box gives the limit 0, which a
  // zero volume does not exceed.
  if (std::abs(volume) > negligible_volume_fraction * box.sizes().product()) return o + solid / volume;
  if (area > 0) return o + surface / area;
  // With neither volume nor area, such as loose points or collapsed faces, the mean of the live
  // vertices is used.
  Vec3 sum;
  int n = 0;
  for (size_t i = 0; i < n_vertices(); i++) {
    if (!vertex_live(*this, VertexHandle(int(i)))) continue;
    sum += point(VertexHandle(int(i))) - o;
    n++;
  }
  return n ? o + sum / double(n) : o;
}

double TriMesh::mean_edge_length() const {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < n_edges(); i++) {
    EdgeHandle e{int(i)};
    if (!edge_live(*this, e)) continue;
    // One halfedge stands for the edge, so an edge shared by two faces is counted once.
    sum += segment(Base::halfedge_handle(e, 0)).length();
    n++;
  }
  return n ? sum / double(n) : 0.0;
}

// Goes over vertices rather than faces, so isolated live vertices widen the box too. centroid
// relies on the box staying empty when there are none.
Box<Vec3> TriMesh::bounding_box() const {
  Box<Vec3> b;
  for (size_t i = 0; i < n_vertices(); i++)
    if (vertex_live(*this, VertexHandle(int(i)))) b.enlarge(point(VertexHandle(int(i))));
  return b;
}

// ----------------------------------------------------------------- lookups

Vector<VertexHandle, 3> TriMesh::vertex_handles(FaceHandle f) const {
  // The first corner is the end of the face's stored halfedge, not its start. Corner i is
  // therefore where halfedge i of halfedge_handles(f) ends, and the order follows the face's
  // winding.
  HalfedgeHandle h = Base::halfedge_handle(f);
  HalfedgeHandle h1 = next_halfedge_handle(h);
  return Vector<VertexHandle, 3>(to_vertex_handle(h), to_vertex_handle(h1), to_vertex_handle(next_halfedge_handle(h1)));
}

Vector<VertexHandle, 2> TriMesh::vertex_handles(EdgeHandle e) const { return vertex_handles(Base::halfedge_handle(e, 0)); }

Vector<VertexHandle, 2> TriMesh::vertex_handles(HalfedgeHandle h) const {
  return Vector<VertexHandle, 2>(from_vertex_handle(h), to_vertex_handle(h));
}

Vector<HalfedgeHandle, 2> TriMesh::halfedge_handles(EdgeHandle e) const {
  return Vector<HalfedgeHandle, 2>(Base::halfedge_handle(e, 0), Base::halfedge_handle(e, 1));
}

Vector<HalfedgeHandle, 3> TriMesh::halfedge_handles(FaceHandle f) const {
  HalfedgeHandle h = Base::halfedge_handle(f);
  HalfedgeHandle h1 = next_halfedge_handle(h);
  return Vector<HalfedgeHandle, 3>(h, h1, next_halfedge_handle(h1));
}

// On a boundary edge the side without a face yields an invalid handle, so callers must check both
// entries.
Vector<FaceHandle, 2> TriMesh::face_handles(EdgeHandle e) const {
  return Vector<FaceHandle, 2>(face_handle(Base::halfedge_handle(e, 0)), face_handle(Base::halfedge_handle(e, 1)));
}

EdgeHandle TriMesh::edge_handle(VertexHandle a, VertexHandle b) const {
  HalfedgeHandle h = halfedge_handle(a, b);
  return h.is_valid() ? Base::edge_handle(h) : EdgeHandle();
}

// Direction matters: swapping the arguments gives the opposite halfedge. The range check comes
// first because the search starts from the connectivity stored at the vertex.
HalfedgeHandle TriMesh::halfedge_handle(VertexHandle from, VertexHandle to) const {
  if (!valid_vertex(*this, from) || !valid_vertex(*this, to)) return HalfedgeHandle();
  return find_halfedge(from, to);
}

EdgeHandle TriMesh::common_edge(FaceHandle f, FaceHandle g) const {
  // An invalid g has to be refused here, or it would match the invalid face handle across a
  // boundary edge of f.
  if (!valid_face(*this, f) || !valid_face(*this, g) || f == g) return EdgeHandle();
  Vector<HalfedgeHandle, 3> hs = halfedge_handles(f);
  for (int i = 0; i < 3; i++)
    if (face_handle(opposite_halfedge_handle(hs[i])) == g) return Base::edge_handle(hs[i]);
  return EdgeHandle();
}

std::vector<VertexHandle> TriMesh::vertex_one_ring(VertexHandle v) const {
  std::vector<VertexHandle> ring;
  if (!valid_vertex(*this, v)) return ring;
  for (auto it = cvv_iter(v); it.is_valid(); ++it) {
    ring.push_back(*it);
    // A ring cannot have more entries than the mesh has halfedges; passing that count means broken
    // links that would circulate forever.
    if (ring.size() > n_halfedges()) throw std::runtime_error("vertex_one_ring: the circulation does not close");
  }
  return ring;
}

// ---------------------------------------------------------------- geometry

Segment<Vec3> TriMesh::segment(HalfedgeHandle h) const {
  return Segment<Vec3>(point(from_vertex_handle(h)), point(to_vertex_handle(h)));
}

Triangle<Vec3> TriMesh::triangle(FaceHandle f) const {
  Vector<VertexHandle, 3> c = vertex_handles(f);
  return Triangle<Vec3>(point(c.x), point(c.y), point(c.z));
}

Vec3 TriMesh::normal_of(FaceHandle f) const { return face_normal(triangle(f)); }

// The angle between the two face normals: 0 when flat or on a boundary, and pi/2 at a cube's edge
// with outward winding, where convex edges come out positive. Taking the other halfedge first
// flips both the cross product and the edge direction, so the sign stays the same.
double TriMesh::dihedral_angle(EdgeHandle e) const {
  HalfedgeHandle h0 = Base::halfedge_handle(e, 0), h1 = Base::halfedge_handle(e, 1);
  if (is_boundary(h0) || is_boundary(h1)) return 0;
  Vec3 n0 = normal_of(face_handle(h0)), n1 = normal_of(face_handle(h1));
  Vec3 c = cross(n0, n1);
  // atan2 stays accurate for nearly parallel normals, where an arc cosine loses digits.
  double angle = std::atan2(c.magnitude(), dot(n0, n1));
  return dot(c, segment(h0).vector()) < 0 ? -angle : angle;
}

// Unlike dihedral_angle, this cannot tell convex from concave. A boundary gives 1, the value of a
// flat edge, and the clamp keeps rounding from leaving the range an arc cosine accepts.
double TriMesh::cos_dihedral_angle(HalfedgeHandle h) const {
  HalfedgeHandle o = opposite_halfedge_handle(h);
  if (is_boundary(h) || is_boundary(o)) return 1;
  return std::clamp(dot(normal_of(face_handle(h)), normal_of(face_handle(o))), -1.0, 1.0);
}

// Measures the corner at the tip of h, between h reversed and the next halfedge; a right angle
// gives 0. If either side has no length, the result is 1, an angle of zero.
double TriMesh::cos_sector_angle(HalfedgeHandle h) const {
  const Vec3& p = point(to_vertex_handle(h));
  Vec3 a = point(from_vertex_handle(h)) - p;
  Vec3 b = point(to_vertex_handle(next_halfedge_handle(h))) - p;
  double l = a.magnitude() * b.magnitude();
  if (!(l > 0)) return 1;
  return std::clamp(dot(a, b) / l, -1.0, 1.0);
}

// ------------------------------------------------------------------- moves

void TriMesh::translate(const Vec3& t) {
  for (size_t i = 0; i < n_vertices(); i++) point(VertexHandle(int(i))) += t;
}

// The center stays where it is: with s = 2 and center (1, 0, 0), the point (3, 0, 0) moves to (5,
// 0, 0).
void TriMesh::scale(double s, const Vec3& center) {
  for (size_t i = 0; i < n_vertices(); i++) {
    Vec3& p = point(VertexHandle(int(i)));
    p = center + s * (p - center);
  }
}

void TriMesh::scale(const Vec3& s, const Vec3& center) {
  for (size_t i = 0; i < n_vertices(); i++) {
    Vec3& p = point(VertexHandle(int(i)));
    p = center + s * (p - center);
  }
}

void TriMesh::rotate(const Rotation<Vec3>& r, const Vec3& center) {
  for (size_t i = 0; i < n_vertices(); i++) {
    Vec3& p = point(VertexHandle(int(i)));
    p = center + r * (p - center);
  }
  // Stored normals are directions, so they turn with the mesh but without the center. Each kind is
  // touched only if the mesh stores it.
  if (has_vertex_normals())
    for (size_t i = 0; i < n_vertices(); i++) set_normal(VertexHandle(int(i)), r * normal(VertexHandle(int(i))));
  if (has_face_normals())
    for (size_t i = 0; i < n_faces(); i++) set_normal(FaceHandle(int(i)), r * normal(FaceHandle(int(i))));
  if (has_halfedge_normals())
    for (size_t i = 0; i < n_halfedges(); i++)
      set_normal(HalfedgeHandle(int(i)), r * normal(HalfedgeHandle(int(i))));
}

// ----------------------------------------------------- boundaries, repairs

bool TriMesh::is_collapse_ok(HalfedgeHandle v0v1) {
  // Tests whether v0 can be merged into v1 with the mesh staying manifold. Vertex and edge status
  // must have been requested, and the test overwrites the tagged flags of vertices around both
  // ends.
  VORN_ASSERT(is_valid_handle(v0v1));
  // An edge already deleted.
  if (status(edge_handle(v0v1)).deleted()) return false;
  const HalfedgeHandle v1v0 = opposite_halfedge_handle(v0v1);
  const VertexHandle v0 = to_vertex_handle(v1v0);
  const VertexHandle v1 = to_vertex_handle(v0v1);
  // Ends already deleted.
  if (status(v0).deleted() || status(v1).deleted()) return false;

  // A side without a face leaves its handle invalid, so an edge with no face at all has two equal
  // handles and is refused below.
  VertexHandle vl, vr;
  // The edges v1-vl and vl-v0 must not both be boundary edges.
  if (!is_boundary(v0v1)) {
    // h1 runs from v1 to vl and h2 from vl to v0. The collapse folds their edges into one, which
    // would have no face left if both were open on the far side.
    const HalfedgeHandle h1 = next_halfedge_handle(v0v1);
    const HalfedgeHandle h2 = next_halfedge_handle(h1);
    vl = to_vertex_handle(h1);
    if (is_boundary(opposite_halfedge_handle(h1)) && is_boundary(opposite_halfedge_handle(h2))) return false;
  }
  // Nor the edges v0-vr and vr-v1.
  if (!is_boundary(v1v0)) {
    const HalfedgeHandle h1 = next_halfedge_handle(v1v0);
    const HalfedgeHandle h2 = next_halfedge_handle(h1);
    vr = to_vertex_handle(h1);
    if (is_boundary(opposite_halfedge_handle(h1)) && is_boundary(opposite_halfedge_handle(h2))) return false;
  }
  // The two opposite corners equal, or both missing.
  if (vl == vr) return false;

  // The one-rings of v0 and v1 may share only vl and vr.
  OpenMesh::Attributes::StatusInfo* vstatus = &status(VertexHandle(0));
  // The order matters: clear the tags around v0, set those around v1, then look for tags around v0
  // again. Old tags elsewhere do no harm because only neighbours of v0 are read.
  for (auto vv = cvv_iter(v0); vv.is_valid(); ++vv) vstatus[vv->idx()].set_tagged(false);
  for (auto vv = cvv_iter(v1); vv.is_valid(); ++vv) vstatus[vv->idx()].set_tagged(true);
  for (auto vv = cvv_iter(v0); vv.is_valid(); ++vv)
    if (vstatus[vv->idx()].tagged() && *vv != vl && *vv != vr) return false;

  // An edge between two boundary vertices must be a boundary edge.
  if (is_boundary(v0) && is_boundary(v1) && !is_boundary(v0v1) && !is_boundary(v1v0)) return false;
  return true;
}

bool TriMesh::has_boundary() const {
  for (size_t i = 0; i < n_halfedges(); i++) {
    HalfedgeHandle h{int(i)};
    if (halfedge_live(*this, h) && is_boundary(h)) return true;
  }
  return false;
}

std::vector<HalfedgeHandle> TriMesh::boundary_loop(HalfedgeHandle start) const {
  std::vector<HalfedgeHandle> loop;
  if (!valid_halfedge(*this, start)) throw std::invalid_argument("boundary_loop: invalid halfedge");
  HalfedgeHandle h = start;
  do {
    loop.push_back(h);
    // Next links that never return to the start would loop forever; no loop is longer than the
    // number of halfedges.
    if (loop.size() > n_halfedges()) throw std::runtime_error("boundary_loop: the loop does not close");
    h = next_halfedge_handle(h);
  } while (h != start);
  return loop;
}

std::vector<FaceHandle> TriMesh::fill_hole(const std::vector<HalfedgeHandle>& loop, double bound) {
  std::vector<FaceHandle> added;
  if (loop.size() < 3) return added;
  // Only a closed chain of live boundary halfedges is a hole.
  double perimeter = 0;
  // All checks come before the first change, so a refused loop leaves the mesh untouched and
  // returns an empty list.
  for (size_t i = 0; i < loop.size(); i++) {
    HalfedgeHandle h = loop[i], g = loop[(i + 1) % loop.size()];
    if (!valid_halfedge(*this, h) || !halfedge_live(*this, h) || !is_boundary(h)) return added;
    if (!valid_halfedge(*this, g) || to_vertex_handle(h) != from_vertex_handle(g)) return added;
    perimeter += segment(h).length();
  }
  if (perimeter > bound) return added;
  std::vector<HalfedgeHandle> sorted(loop);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return added;  // a halfedge listed twice

  // Split the loop where it passes a vertex again: each closed stretch is a
  // simple loop of its own.
  std::vector<HalfedgeHandle> stack;
  // For a loop through a, b, c, d, b, e, the halfedge d-b finds b at position 1. So b-c, c-d, d-b
  // are cut off and filled, a-b stays on the stack, and b-e, e-a later complete the second loop.
  std::unordered_map<int, size_t> start_at;  // vertex index -> stack position of the halfedge leaving it
  for (HalfedgeHandle h : loop) {
    start_at[from_vertex_handle(h).idx()] = stack.size();
    stack.push_back(h);
    auto it = start_at.find(to_vertex_handle(h).idx());
    if (it == start_at.end()) continue;
    std::vector<HalfedgeHandle> simple(stack.begin() + long(it->second), stack.end());
    // These vertices are no longer on the stack; a stale entry would give a wrong position when
    // the loop reaches one of them again.
    for (HalfedgeHandle s : simple) start_at.erase(from_vertex_handle(s).idx());
    stack.resize(stack.size() - simple.size());
    // A stretch that closes at a vertex the loop passes again: once filled,
    // its fan would be a closed disk beside other fans, which the half-edge
    // structure cannot hold. That fan moves to a vertex of its own first.
    if (prev_halfedge_handle(simple.front()) != simple.back()) detach_fan(simple.front(), simple.back());
    std::vector<FaceHandle> faces = fill_simple_loop(simple);
    added.insert(added.end(), faces.begin(), faces.end());
  }
  return added;
}

void TriMesh::detach_fan(HalfedgeHandle front, HalfedgeHandle back) {
  const VertexHandle v = from_vertex_handle(front);
  std::vector<HalfedgeHandle> fan;  // outgoing halfedges of v from front to the one opposite back
  // Taking the opposite and then its next halfedge turns to the next outgoing halfedge around v,
  // crossing one face at a time until back is reached.
  for (HalfedgeHandle h = front;; h = next_halfedge_handle(opposite_halfedge_handle(h))) {
    fan.push_back(h);
    if (opposite_halfedge_handle(h) == back) break;
    if (fan.size() > n_halfedges()) throw std::runtime_error("fill_hole: the fan does not close");
  }
  // Both neighbours must be read before the links below are overwritten, or the rest of the loop
  // could no longer be closed.
  const HalfedgeHandle before = prev_halfedge_handle(front), after = next_halfedge_handle(back);
  const VertexHandle copy = new_vertex();
  // The true flag includes built-in properties such as the position, so the new vertex coincides
  // with v.
  copy_all_properties(v, copy, true);
  // A halfedge stores only the vertex it points to, so the start of an outgoing halfedge is moved
  // through its opposite.
  for (HalfedgeHandle h : fan) set_vertex_handle(opposite_halfedge_handle(h), copy);
  // One cycle becomes two: back to front closes the stretch about to be filled, and before to
  // after closes the remainder.
  set_next_halfedge_handle(back, front);
  set_next_halfedge_handle(before, after);
  // OpenMesh expects a boundary vertex to store a boundary halfedge; front and after fill that
  // role for the two vertices.
  set_halfedge_handle(copy, front);
  set_halfedge_handle(v, after);
}

std::vector<FaceHandle> TriMesh::fill_simple_loop(const std::vector<HalfedgeHandle>& loop) {
  std::vector<FaceHandle> faces;
  if (loop.size() < 3) return faces;  // two halfedges make no triangle
  if (loop.size() == 3) {
    FaceHandle f = add_face(from_vertex_handle(loop[0]), from_vertex_handle(loop[1]), from_vertex_handle(loop[2]));
    if (f.is_valid()) faces.push_back(f);
    return faces;
  }
  // Longer loops get a fan around the mean of their vertices: five halfedges give five triangles
  // and one new vertex.
  Vec3 c;
  for (HalfedgeHandle h : loop) c += point(from_vertex_handle(h));
  VertexHandle apex = add_vertex(c / double(loop.size()));
  for (HalfedgeHandle h : loop) {
    FaceHandle f = add_face(from_vertex_handle(h), to_vertex_handle(h), apex);
    if (!f.is_valid()) {
      // The fan cannot be attached here (tangled connectivity): take back
      // what was added so that the hole stays as it was.
      if (!has_vertex_status()) request_vertex_status();
      if (!has_edge_status()) request_edge_status();
      if (!has_face_status()) request_face_status();
      if (!has_halfedge_status()) request_halfedge_status();
      // Passing true also removes vertices left isolated, which can include the apex, so its flag
      // is checked before it is deleted. If the first face already failed, the apex is still
      // there.
      for (FaceHandle g : faces) delete_face(g, true);
      if (!status(apex).deleted()) delete_vertex(apex, false);
      return {};
    }
    faces.push_back(f);
  }
  return faces;
}

std::vector<FaceHandle> TriMesh::fill_holes(double bound) {
  std::vector<FaceHandle> added;
  // Fixed before filling starts, so halfedges created along the way are not visited and lie
  // outside seen.
  const size_t n = n_halfedges();
  std::vector<char> seen(n, 0);
  for (size_t i = 0; i < n; i++) {
    HalfedgeHandle h{int(i)};
    if (seen[i] || !halfedge_live(*this, h) || !is_boundary(h)) continue;
    std::vector<HalfedgeHandle> loop = boundary_loop(h);
    // The whole loop is marked, even if it is then refused for its length, so it is not tried
    // again from each of its halfedges.
    for (HalfedgeHandle g : loop)
      if (size_t(g.idx()) < n) seen[size_t(g.idx())] = 1;
    std::vector<FaceHandle> faces = fill_hole(loop, bound);
    added.insert(added.end(), faces.begin(), faces.end());
  }
  return added;
}

// Returns the edge and its new double, or nothing if the edge could not be cut.
std::vector<EdgeHandle> TriMesh::separate_edge(EdgeHandle e) {
  std::vector<EdgeHandle> new_edges;
  cut_edges({e}, &new_edges, nullptr);
  return new_edges;
}

std::vector<VertexHandle> TriMesh::separate_edges(const std::vector<EdgeHandle>& edges) {
  std::vector<VertexHandle> vertices;
  cut_edges(edges, nullptr, &vertices);
  return vertices;
}

// Cutting one edge inside a surface opens a slit whose ends keep their single vertices, as the
// faces around each still connect. Where an end lies on a boundary, the faces fall into two fans
// and that vertex is doubled.
void TriMesh::cut_edges(const std::vector<EdgeHandle>& edges, std::vector<EdgeHandle>* new_edges,
                        std::vector<VertexHandle>* cut_vertices) {
  // 1. The edges to cut: valid, live, with a face on both sides, once each.
  std::vector<EdgeHandle> cut;
  for (EdgeHandle e : edges) {
    if (!valid_edge(*this, e) || !edge_live(*this, e) || is_boundary(e)) continue;
    // A repeated edge would otherwise be doubled twice.
    if (std::find(cut.begin(), cut.end(), e) == cut.end()) cut.push_back(e);
  }
  if (cut.empty()) return;

  // 2. The outgoing halfedges of every end vertex, taken while the
  //    connectivity is still whole.
  std::vector<VertexHandle> ends;
  for (EdgeHandle e : cut)
    for (VertexHandle v : {from_vertex_handle(Base::halfedge_handle(e, 0)), to_vertex_handle(Base::halfedge_handle(e, 0))})
      if (std::find(ends.begin(), ends.end(), v) == ends.end()) ends.push_back(v);
  std::vector<std::vector<HalfedgeHandle>> out(ends.size());
  for (size_t i = 0; i < ends.size(); i++)
    for (auto it = cvoh_iter(ends[i]); it.is_valid(); ++it) {
      out[i].push_back(*it);
      if (out[i].size() > n_halfedges()) throw std::runtime_error("separate_edges: the circulation does not close");
    }
  auto end_index = [&](VertexHandle v) { return size_t(std::find(ends.begin(), ends.end(), v) - ends.begin()); };

  // 3. Double each edge: the new halfedge g takes over h's place in h's face;
  //    h and the new opposite become boundary halfedges.
  for (EdgeHandle e : cut) {
    HalfedgeHandle h = Base::halfedge_handle(e, 0), o = Base::halfedge_handle(e, 1);
    VertexHandle a = from_vertex_handle(h), b = to_vertex_handle(h);
    // Read from the current links, so if another edge of this face was cut earlier, its
    // replacement halfedge is found here.
    HalfedgeHandle hp = prev_halfedge_handle(h), hn = next_halfedge_handle(h);
    FaceHandle f = face_handle(h);
    // The old edge stays with the face of o, while the new edge goes to the face of h.
    HalfedgeHandle g = new_edge(a, b), og = opposite_halfedge_handle(g);
    copy_all_properties(e, Base::edge_handle(g), true);
    copy_all_properties(h, g, true);
    copy_all_properties(o, og, true);
    set_face_handle(g, f);
    set_next_halfedge_handle(hp, g);
    set_next_halfedge_handle(g, hn);
    // A face must store one of its own halfedges, and h is about to leave it.
    if (Base::halfedge_handle(f) == h) set_halfedge_handle(f, g);
    set_boundary(h);
    set_boundary(og);
    // Step 4 works from these lists alone, so the new outgoing halfedges have to be added to them.
    out[end_index(a)].push_back(g);
    out[end_index(b)].push_back(og);
    if (new_edges) {
      new_edges->push_back(e);
      new_edges->push_back(Base::edge_handle(g));
    }
  }

  // 4. Around each end vertex, the fans (outgoing halfedges joined through
  //    faces) get a vertex each; then the boundary halfedges are linked
  //    again fan by fan.
  for (size_t i = 0; i < ends.size(); i++) {
    const std::vector<HalfedgeHandle>& hs = out[i];
    std::unordered_map<int, int> position;
    for (size_t k = 0; k < hs.size(); k++) position[hs[k].idx()] = int(k);
    Groups groups(int(hs.size()));
    for (size_t k = 0; k < hs.size(); k++) {
      if (is_boundary(hs[k])) continue;
      // The halfedge entering the vertex within the same face has an outgoing opposite, and both
      // belong to one fan. Boundary halfedges are skipped above because no face joins them to a
      // neighbour.
      auto it = position.find(opposite_halfedge_handle(prev_halfedge_handle(hs[k])).idx());
      if (it != position.end()) groups.join(int(k), it->second);
    }
    std::vector<int> roots;
    for (size_t k = 0; k < hs.size(); k++)
      if (std::find(roots.begin(), roots.end(), groups.find(int(k))) == roots.end()) roots.push_back(groups.find(int(k)));
    for (size_t r = 0; r < roots.size(); r++) {
      VertexHandle v = ends[i];
      // The first fan keeps the original vertex and each further one gets a copy. Fans that met
      // only at this point come apart too, even where no cut runs between them.
      if (r > 0) {
        v = new_vertex();
        copy_all_properties(ends[i], v, true);
      }
      HalfedgeHandle in_boundary, out_boundary, any;
      for (size_t k = 0; k < hs.size(); k++) {
        if (groups.find(int(k)) != roots[r]) continue;
        HalfedgeHandle h = hs[k], o = opposite_halfedge_handle(h);
        set_vertex_handle(o, v);
        any = h;
        if (is_boundary(h)) out_boundary = h;
        if (is_boundary(o)) in_boundary = o;
      }
      // An open fan has one boundary halfedge coming in and one going out, a closed fan has
      // neither; only one of them means the links are inconsistent.
      if (in_boundary.is_valid() != out_boundary.is_valid())
        debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "in_boundary.is_valid() == out_boundary.is_valid()", nullptr);
      if (in_boundary.is_valid()) set_next_halfedge_handle(in_boundary, out_boundary);
      // A boundary halfedge is preferred because OpenMesh recognises a boundary vertex by the
      // halfedge it stores.
      set_halfedge_handle(v, out_boundary.is_valid() ? out_boundary : any);
      if (cut_vertices) cut_vertices->push_back(v);
    }
  }
}

// Deletes vertices with a NaN or infinite coordinate and returns their number; the faces that go
// with them are not counted.
int TriMesh::remove_infinite_vertices() {
  std::vector<VertexHandle> bad;
  for (size_t i = 0; i < n_vertices(); i++) {
    VertexHandle v{int(i)};
    if (!vertex_live(*this, v)) continue;
    const Vec3& p = point(v);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) bad.push_back(v);
  }
  if (bad.empty()) return 0;
  // Deletion works by setting status flags, so these properties must exist first. They are
  // requested only once there is something to delete.
  if (!has_vertex_status()) request_vertex_status();
  if (!has_edge_status()) request_edge_status();
  if (!has_face_status()) request_face_status();
  if (!has_halfedge_status()) request_halfedge_status();
  // Faces around the vertex are deleted with it, while false keeps neighbours that end up
  // isolated. Entries are only flagged, so the collected handles stay correct throughout the loop.
  for (VertexHandle v : bad) delete_vertex(v, false);
  return int(bad.size());
}

}  // namespace vorn
