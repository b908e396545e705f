// Retriangulation of the faces that intersection curves cross: each face is
// flattened into its own plane, its intersection points are chained into
// curve pieces, and the constrained Delaunay triangulation cuts the face
// along them. Where two curve pieces cross inside a face, three surfaces
// meet: that point becomes a junction record, matched with the same junction
// found in the faces of the two further surfaces.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/prioritize.h"
#include "vorn-cgal/constrained-delaunay.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

const char* const source_unit = "fab/geom/mesh-retriangulate";

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::TriMesh;
using vorn::Vec2;
using vorn::Vec2i;
using vorn::Vec3;
using Records = std::vector<EFIntersection>;

using FaceLists = OpenMesh::FPropHandleT<std::vector<int>>;
using EdgeLists = OpenMesh::EPropHandleT<std::vector<int>>;
using VertexRecord = OpenMesh::VPropHandleT<int>;
using VertexTypes = OpenMesh::VPropHandleT<VertexType>;

template <class Handle>
void require(const TriMesh& mesh, Handle& h, const char* name, const char* function, unsigned line,
             const char* condition = "there") {
  if (!mesh.get_property_handle(h, name)) vorn::debug::assertion_failed(function, source_unit, line, condition, nullptr);
}

// The faces on side 0 and side 1 of an edge (invalid on a boundary side).
std::array<FaceHandle, 2> edge_faces(const TriMesh& mesh, EdgeHandle e) {
  return {mesh.face_handle(mesh.halfedge_handle(e, 0)), mesh.face_handle(mesh.halfedge_handle(e, 1))};
}

VertexHandle opposite_corner(const TriMesh& mesh, EdgeHandle e, int side) {
  return mesh.to_vertex_handle(mesh.next_halfedge_handle(mesh.halfedge_handle(e, side)));
}

std::array<HalfedgeHandle, 3> face_halfedges(const TriMesh& mesh, FaceHandle f) {
  const HalfedgeHandle h = mesh.halfedge_handle(f);
  const HalfedgeHandle n = mesh.next_halfedge_handle(h);
  return {h, n, mesh.next_halfedge_handle(n)};
}

void link(Records& r, int a, int b) {
  if (a < 0 || b < 0) return;
  r[a].neighbours.insert(b);
  r[b].neighbours.insert(a);
}

void unlink(Records& r, int a, int b) {
  if (a < 0 || b < 0) return;
  r[a].neighbours.erase(b);
  r[b].neighbours.erase(a);
}

// The through-route of junction `at` for a curve entered from `from`; -1
// when it has none.
int route(const EFIntersection& at, int from) {
  const auto it = at.pairing.find(from);
  return it == at.pairing.end() ? -1 : it->second;
}

// Follows a curve from `at` (entered from `from`) through junctions until a
// record that is not a junction, or -1. A walk longer than the record count
// goes round a cycle of junctions: a broken set of records.
int past_junctions(const Records& r, int from, int at, const char* who) {
  for (std::size_t steps = 0; at >= 0 && r[at].kind == 2; steps++) {
    if (steps > r.size())
      throw geometry_error(std::string(who) + ": the curve runs round a cycle of junctions");
    const int next = route(r[at], from);
    from = at;
    at = next;
  }
  return at;
}

// Two crossings are joined by a piece of curve in a face they share: one
// triangle's two edges cross the same face, or each one's edge crosses the
// other one's triangle.
bool connected(const TriMesh& mesh, const EFIntersection& a, const EFIntersection& b) {
  const std::array<FaceHandle, 2> fa = edge_faces(mesh, a.edge), fb = edge_faces(mesh, b.edge);
  if (a.face == b.face)
    for (FaceHandle g : fa)
      if (g.is_valid() && (g == fb[0] || g == fb[1])) return true;
  return (b.face == fa[0] || b.face == fa[1]) && (a.face == fb[0] || a.face == fb[1]);
}

// A face's own plane: origin at the target of its halfedge, u towards the
// next corner, v = n x u, so counter-clockwise in the plane turns like the
// face.
struct Frame {
  Vec3 o, u, v;
  Frame(const TriMesh& mesh, FaceHandle f) {
    const HalfedgeHandle h = mesh.halfedge_handle(f);
    o = mesh.point(mesh.to_vertex_handle(h));
    u = mesh.point(mesh.to_vertex_handle(mesh.next_halfedge_handle(h))) - o;
    const double lu = u.magnitude();
    u = lu == 0 ? Vec3(1, 0, 0) : u / lu;
    v = vorn::cross(mesh.normal_of(f), u);
    const double lv = v.magnitude();
    v = lv == 0 ? Vec3(1, 0, 0) : v / lv;
  }
  Vec2 flatten(const Vec3& p) const { return Vec2(vorn::dot(p - o, u), vorn::dot(p - o, v)); }
  Vec3 lift(const Vec2& q) const { return o + q.x * u + q.y * v; }
};

Vec2 unit_or_x(const Vec2& d) {
  const double l = d.magnitude();
  return l == 0 ? Vec2(1, 0) : d / l;
}

std::pair<int, int> ordered(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

// The faces that have crossings listed on themselves or on one of their
// edges, ascending: the only faces retriangulate_face cuts (it leaves every
// other face alone).
std::vector<int> listed_faces(const TriMesh& mesh, FaceLists fl, EdgeLists el) {
  const std::vector<std::vector<int>>& on_faces = mesh.property(fl).data_vector();
  const std::vector<std::vector<int>>& on_edges = mesh.property(el).data_vector();
  std::vector<int> out;
  const int n_faces = static_cast<int>(std::min(on_faces.size(), mesh.n_faces()));
  for (int i = 0; i < n_faces; i++)
    if (!on_faces[i].empty()) out.push_back(i);
  const int n_edges = static_cast<int>(std::min(on_edges.size(), mesh.n_edges()));
  for (int i = 0; i < n_edges; i++) {
    if (on_edges[i].empty()) continue;
    for (FaceHandle g : edge_faces(mesh, EdgeHandle(i)))
      if (g.is_valid()) out.push_back(g.idx());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Orientation tests on doubles decide when the determinant exceeds this
// multiple of the sum of its two products' sizes (the bound of the plain
// floating-point evaluation); nearer cases take the exact test.
constexpr double orient_error = (3.0 + 16.0 * 0x1p-53) * 0x1p-53;

// The sign of orient2d(a, b, c), from doubles where they are sure.
int orientation(const Vec2& a, const Vec2& b, const Vec2& c) {
  const double left = (a.x - c.x) * (b.y - c.y), right = (a.y - c.y) * (b.x - c.x);
  const double det = left - right, size = std::fabs(left) + std::fabs(right);
  if (size > 1e-250 && size < 1e250) {
    const double bound = orient_error * size;
    if (det > bound) return 1;
    if (-det > bound) return -1;
  }
  return orient2d(a, b, c);
}

// Whether a constraint runs through a point other than its ends.
bool runs_through_a_point(const std::vector<Vec2>& points, const std::vector<Vec2i>& constraints) {
  for (const Vec2i& c : constraints) {
    const Vec2 &a = points[c.x], &b = points[c.y];
    for (const Vec2& p : points) {
      // Strictly between the ends along x (along y for an upright
      // constraint), and on the line.
      const bool between = a.x != b.x ? (a.x < p.x && p.x < b.x) || (b.x < p.x && p.x < a.x)
                                      : (a.y < p.y && p.y < b.y) || (b.y < p.y && p.y < a.y);
      if (between && orientation(a, b, p) == 0) return true;
    }
  }
  return false;
}

// In-circle tests on doubles decide when the determinant exceeds this
// multiple of its permanent (the bound of the plain floating-point
// evaluation); nearer cases are left to the general triangulation.
constexpr double incircle_error = (10.0 + 96.0 * 0x1p-53) * 0x1p-53;
// Faces with more points than this go to the general triangulation.
constexpr int small_face_points = 24;

// +1 when d lies inside the circle through a, b, c (counter-clockwise),
// -1 when outside, 0 when doubles cannot tell (on the circle, too near to
// it, or numbers out of the safe range).
int incircle_sign(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
  const double adx = a.x - d.x, ady = a.y - d.y, bdx = b.x - d.x, bdy = b.y - d.y, cdx = c.x - d.x, cdy = c.y - d.y;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy, cdxady = cdx * ady, adxcdy = adx * cdy, adxbdy = adx * bdy,
               bdxady = bdx * ady;
  const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  if (!(permanent > 1e-250 && permanent < 1e250)) return 0;
  const double bound = incircle_error * permanent;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return 0;
}

// The constrained Delaunay triangulation of a few points with constraints
// that neither cross nor run through a point, outside dropped: a first
// triangulation point by point, the constraints flipped in, then flips to
// the Delaunay condition. It gives up (and the general triangulation
// decides) on anything it does not settle for sure: points on a line with
// a triangle side, a tie of four points on a circle (where more than one
// answer is right), constraints that cross. Otherwise its answer is the
// only one, so the general triangulation's.
class SmallTriangulation {
 public:
  explicit SmallTriangulation(const std::vector<Vec2>& points) : p_(points) { owner_.fill(-1); }

  bool run(const std::vector<Vec2i>& constraints, std::vector<vorn::Vec3i>& out) {
    const int n = static_cast<int>(p_.size());
    if (n < 3 || n > small_face_points) return false;
    int third = 2;
    while (third < n && orient(0, 1, third) == 0) third++;
    if (third == n) return false;
    if (orient(0, 1, third) > 0)
      add({0, 1, third});
    else
      add({1, 0, third});
    for (int q = 2; q < n; q++)
      if (q != third && !insert(q)) return false;
    for (const Vec2i& c : constraints)
      if (c.x != c.y && !enforce(c.x, c.y)) return false;
    if (!make_delaunay()) return false;
    collect(out);
    return true;
  }

 private:
  using Tri = std::array<int, 3>;

  int orient(int a, int b, int c) const { return orientation(p_[a], p_[b], p_[c]); }

  // The triangle with the side u -> v (its slot of u in `slot`); -1 when
  // none.
  int find(int u, int v, int& slot) const {
    const int x = owner_[u * small_face_points + v];
    slot = x % 3;
    return x < 0 ? -1 : x / 3;
  }

  // Triangle t becomes `tri`: its old sides are forgotten first (all of
  // them before any new side is set, when two triangles change); add()
  // appends.
  void forget(int t) {
    for (int s = 0; s < 3; s++) owner_[tris_[t][s] * small_face_points + tris_[t][(s + 1) % 3]] = -1;
  }
  void place(int t, const Tri& tri) {
    forget(t);
    set(t, tri);
  }
  void add(const Tri& tri) {
    tris_.push_back(tri);
    set(static_cast<int>(tris_.size()) - 1, tri);
  }
  void set(int t, const Tri& tri) {
    tris_[t] = tri;
    for (int s = 0; s < 3; s++) owner_[tri[s] * small_face_points + tri[(s + 1) % 3]] = static_cast<short>(3 * t + s);
  }
  int find(int u, int v) const {
    int slot;
    return find(u, v, slot);
  }

  bool is_fixed(int u, int v) const {
    return std::binary_search(fixed_.begin(), fixed_.end(), ordered(u, v));
  }

  // Adds point q: a triangle strictly around it splits in three; a point
  // outside is joined to the sides it sees. Fails on a point on a side (or
  // on the line of a side it sees).
  bool insert(int q) {
    for (int i = 0; i < static_cast<int>(tris_.size()); i++) {
      const Tri t = tris_[i];
      const int o0 = orient(t[0], t[1], q), o1 = orient(t[1], t[2], q), o2 = orient(t[2], t[0], q);
      if (o0 > 0 && o1 > 0 && o2 > 0) {
        place(i, {t[0], t[1], q});
        add({t[1], t[2], q});
        add({t[2], t[0], q});
        return true;
      }
      if (o0 >= 0 && o1 >= 0 && o2 >= 0) return false;
    }
    std::vector<Tri> fan;
    for (const Tri& t : tris_)
      for (int s = 0; s < 3; s++) {
        const int u = t[s], v = t[(s + 1) % 3];
        if (find(v, u) >= 0) continue;
        const int o = orient(u, v, q);
        if (o == 0) return false;
        if (o < 0) fan.push_back({v, u, q});
      }
    if (fan.empty()) return false;
    for (const Tri& t : fan) add(t);
    return true;
  }

  // Turns the side at `slot` of triangle t round within its quadrilateral;
  // fails when that is not convex.
  bool flip(int t, int slot) {
    const int u = tris_[t][slot], v = tris_[t][(slot + 1) % 3], w = tris_[t][(slot + 2) % 3];
    int r;
    const int t2 = find(v, u, r);
    if (t2 < 0) return false;
    const int x = tris_[t2][(r + 2) % 3];
    if (orient(u, x, w) <= 0 || orient(x, v, w) <= 0) return false;
    forget(t);
    forget(t2);
    set(t, {u, x, w});
    set(t2, {x, v, w});
    return true;
  }

  // Makes a-b a side (flipping the sides that cross it) and fixes it.
  bool enforce(int a, int b) {
    const int limit = 4 * static_cast<int>(p_.size() * p_.size());
    for (int round = 0; find(a, b) < 0 && find(b, a) < 0; round++) {
      if (round > limit) return false;
      bool flipped = false;
      for (int t = 0; t < static_cast<int>(tris_.size()) && !flipped; t++)
        for (int s = 0; s < 3 && !flipped; s++) {
          const int u = tris_[t][s], v = tris_[t][(s + 1) % 3];
          if (u == a || u == b || v == a || v == b) continue;
          if (orient(a, b, u) * orient(a, b, v) >= 0 || orient(u, v, a) * orient(u, v, b) >= 0) continue;
          if (is_fixed(u, v)) return false;  // constraints cross
          flipped = flip(t, s);
        }
      if (!flipped) return false;
    }
    const std::pair<int, int> e = ordered(a, b);
    fixed_.insert(std::lower_bound(fixed_.begin(), fixed_.end(), e), e);
    return true;
  }

  bool make_delaunay() {
    const int limit = 4 * static_cast<int>(p_.size() * p_.size());
    for (int round = 0;; round++) {
      if (round > limit) return false;
      bool flipped = false;
      for (int t = 0; t < static_cast<int>(tris_.size()); t++)
        for (int s = 0; s < 3; s++) {
          const int u = tris_[t][s], v = tris_[t][(s + 1) % 3], w = tris_[t][(s + 2) % 3];
          if (is_fixed(u, v)) continue;
          int r;
          const int t2 = find(v, u, r);
          if (t2 < 0) continue;
          const int x = tris_[t2][(r + 2) % 3];
          const int in = incircle_sign(p_[u], p_[v], p_[w], p_[x]);
          if (in == 0) return false;
          if (in > 0) {
            if (!flip(t, s)) return false;
            flipped = true;
          }
        }
      if (!flipped) return true;
    }
  }

  // The triangles not reached from outside the hull without crossing a
  // constraint, each from its smallest index, sorted.
  void collect(std::vector<vorn::Vec3i>& out) const {
    std::vector<char> dropped(tris_.size(), 0);
    std::vector<int> stack;
    for (int t = 0; t < static_cast<int>(tris_.size()); t++)
      for (int s = 0; s < 3; s++) {
        const int u = tris_[t][s], v = tris_[t][(s + 1) % 3];
        if (find(v, u) < 0 && !is_fixed(u, v)) stack.push_back(t);
      }
    while (!stack.empty()) {
      const int t = stack.back();
      stack.pop_back();
      if (dropped[t]) continue;
      dropped[t] = 1;
      for (int s = 0; s < 3; s++) {
        const int u = tris_[t][s], v = tris_[t][(s + 1) % 3];
        if (is_fixed(u, v)) continue;
        const int t2 = find(v, u);
        if (t2 >= 0) stack.push_back(t2);
      }
    }
    out.clear();
    for (int t = 0; t < static_cast<int>(tris_.size()); t++) {
      if (dropped[t]) continue;
      Tri x = tris_[t];
      std::rotate(x.begin(), std::min_element(x.begin(), x.end()), x.end());
      out.emplace_back(x[0], x[1], x[2]);
    }
    std::sort(out.begin(), out.end());
  }

  const std::vector<Vec2>& p_;
  std::vector<Tri> tris_;
  // Per side u -> v: 3 * triangle + slot of u, or -1.
  std::array<short, small_face_points * small_face_points> owner_;
  std::vector<std::pair<int, int>> fixed_;
};

// Takes a list property out of the mesh, keeping only its non-empty lists
// (the rest of its memory is freed at once, for the growing mesh to use),
// and can put it back into its old slot (so that handles to it stay good).
// A new property takes the first free slot: free slots below the old one
// are taken by fillers while it goes back in.
template <template <class> class Handle, class T>
class SetAside {
 public:
  SetAside(TriMesh& mesh, Handle<T> h) : h_(h) {
    auto& p = mesh.property(h);
    name_ = p.name();
    persistent_ = p.persistent();
    std::vector<T>& all = p.data_vector();
    for (std::size_t i = 0; i < all.size(); i++)
      if (!all[i].empty()) kept_.emplace_back(i, std::move(all[i]));
    mesh.remove_property(h);
  }

  void put_back(TriMesh& mesh) {
    std::vector<Handle<char>> fillers;
    for (;;) {
      Handle<char> x;
      mesh.add_property(x);
      if (x.idx() == h_.idx()) {
        mesh.remove_property(x);
        break;
      }
      fillers.push_back(x);
    }
    Handle<T> back;
    mesh.add_property(back, name_);
    std::vector<T>& all = mesh.property(back).data_vector();
    for (auto& [i, value] : kept_) all[i] = std::move(value);
    mesh.property(back).set_persistent(persistent_);
    for (Handle<char> x : fillers) mesh.remove_property(x);
  }

 private:
  Handle<T> h_;
  std::string name_;
  bool persistent_ = false;
  std::vector<std::pair<std::size_t, T>> kept_;
};

// What building triangulations into a mesh changes of the elements that
// were there: the halfedges at the corners of the deleted faces and of the
// new triangles (next, previous, face), the outgoing halfedge of those
// corners, and status bits (faces, edges and halfedges deleted). New edges
// and faces are appended. record() keeps all of that beforehand and
// restore() writes it back and drops what was appended. record() fails on a
// mesh whose halfedges do not come round a corner.
class SplitUndo {
 public:
  bool record(const TriMesh& mesh, const std::vector<FaceTriangulation>& triangulations) {
    n_edges_ = mesh.n_edges();
    n_faces_ = mesh.n_faces();
    const int n_halfedges = static_cast<int>(mesh.n_halfedges());
    auto valid = [&](HalfedgeHandle h) { return h.is_valid() && h.idx() < n_halfedges; };
    std::vector<int> corners;
    std::size_t n_corners = 0;
    for (const FaceTriangulation& t : triangulations) n_corners += t.vertices.size() + 3;
    corners.reserve(n_corners);
    for (const FaceTriangulation& t : triangulations) {
      for (VertexHandle v : t.vertices) corners.push_back(v.idx());
      if (!t.face.is_valid() || t.face.idx() >= static_cast<int>(n_faces_)) return false;
      const HalfedgeHandle start = mesh.halfedge_handle(t.face);
      HalfedgeHandle h = start;
      for (int steps = 0;; steps++) {
        if (!valid(h) || steps > n_halfedges) return false;
        corners.push_back(mesh.to_vertex_handle(h).idx());
        h = mesh.next_halfedge_handle(h);
        if (h == start) break;
      }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    vertices_.reserve(corners.size());
    edges_.reserve(8 * corners.size());
    faces_.reserve(8 * corners.size());
    for (int i : corners) {
      if (i < 0 || i >= static_cast<int>(mesh.n_vertices())) return false;
      const VertexHandle v(i);
      vertices_.emplace_back(v, mesh.vertex(v));
      const HalfedgeHandle start = mesh.halfedge_handle(v);
      if (!start.is_valid()) continue;
      HalfedgeHandle h = start;
      for (int steps = 0;; steps++) {
        if (!valid(h) || steps > n_halfedges) return false;
        const EdgeHandle e = mesh.edge_handle(h);
        edges_.emplace_back(e, mesh.edge(e));
        // Each face at v is the face of one halfedge leaving v.
        const FaceHandle f = mesh.face_handle(h);
        if (f.is_valid() && f.idx() < static_cast<int>(n_faces_)) faces_.emplace_back(f, mesh.face(f));
        h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
        if (h == start) break;
      }
    }
    vertex_status_.reserve(vertices_.size());
    edge_status_.reserve(edges_.size());
    halfedge_status_.reserve(2 * edges_.size());
    face_status_.reserve(faces_.size());
    if (mesh.has_vertex_status())
      for (const auto& [v, item] : vertices_) vertex_status_.push_back(mesh.status(v));
    if (mesh.has_edge_status())
      for (const auto& [e, item] : edges_) edge_status_.push_back(mesh.status(e));
    if (mesh.has_halfedge_status())
      for (const auto& [e, item] : edges_)
        for (int side = 0; side < 2; side++) halfedge_status_.push_back(mesh.status(mesh.halfedge_handle(e, side)));
    if (mesh.has_face_status())
      for (const auto& [f, item] : faces_) face_status_.push_back(mesh.status(f));
    return true;
  }

  void restore(TriMesh& mesh) const {
    mesh.resize(mesh.n_vertices(), n_edges_, n_faces_);
    for (const auto& [v, item] : vertices_) mesh.vertex(v) = item;
    for (const auto& [e, item] : edges_) mesh.edge(e) = item;
    for (const auto& [f, item] : faces_) mesh.face(f) = item;
    for (std::size_t i = 0; i < vertex_status_.size(); i++) mesh.status(vertices_[i].first) = vertex_status_[i];
    for (std::size_t i = 0; i < edge_status_.size(); i++) mesh.status(edges_[i].first) = edge_status_[i];
    for (std::size_t i = 0; i < halfedge_status_.size(); i++)
      mesh.status(mesh.halfedge_handle(edges_[i / 2].first, static_cast<int>(i % 2))) = halfedge_status_[i];
    for (std::size_t i = 0; i < face_status_.size(); i++) mesh.status(faces_[i].first) = face_status_[i];
  }

 private:
  std::size_t n_edges_ = 0, n_faces_ = 0;
  std::vector<std::pair<VertexHandle, TriMesh::Vertex>> vertices_;
  std::vector<std::pair<EdgeHandle, TriMesh::Edge>> edges_;
  std::vector<std::pair<FaceHandle, TriMesh::Face>> faces_;
  std::vector<OpenMesh::Attributes::StatusInfo> vertex_status_, edge_status_, halfedge_status_, face_status_;
};

}  // namespace

FaceHandle find_connecting_face(const TriMesh& mesh, const EFIntersection& a, const EFIntersection& b, FaceHandle f) {
  // A curve piece from a mesh vertex to a crossing: the face of the crossing
  // that is not f, or the face beside the crossing's edge that has the vertex.
  auto from_vertex = [&](const EFIntersection& vertex, const EFIntersection& crossing) {
    if (crossing.face != f) return crossing.face;
    const FaceHandle g0 = mesh.face_handle(mesh.halfedge_handle(crossing.edge, 0));
    if (g0.is_valid() && opposite_corner(mesh, crossing.edge, 0) == vertex.edge_vertex) return g0;
    return mesh.face_handle(mesh.halfedge_handle(crossing.edge, 1));
  };
  if (a.kind == 1) return from_vertex(a, b);
  if (b.kind == 1) return from_vertex(b, a);
  if (a.face != b.face) return a.face != f ? a.face : b.face;
  if (a.face != f) return a.face;
  const std::array<FaceHandle, 2> fa = edge_faces(mesh, a.edge), fb = edge_faces(mesh, b.edge);
  for (FaceHandle x : fa)
    for (FaceHandle y : fb)
      if (x.is_valid() && x == y) return x;
  throw geometry_error("find_connecting_face: no connecting face found");
}

int walk_path(const Records& intersections, int from, int at) {
  const EFIntersection& r = intersections[at];
  if (r.kind == 1) return -1;
  if (r.kind == 2) return route(r, from);
  for (int n : r.neighbours)
    if (n != from) return n;
  return -1;
}

bool connected_via_added_intersections(const Records& intersections, int from, int target) {
  for (int n : intersections[from].neighbours) {
    int prev = from, at = n;
    for (std::size_t steps = 0; at >= 0 && at != target && intersections[at].kind == 2; steps++) {
      if (steps > intersections.size())
        throw geometry_error("connected_via_added_intersections: the curve runs round a cycle of junctions");
      const int next = route(intersections[at], prev);
      prev = at;
      at = next;
    }
    if (at == target) return true;
  }
  return false;
}

void replace_intersection(TriMesh& mesh, Records& intersections, int old, int replacement) {
  auto replace_on = [&](std::vector<int>& list) {
    const auto it = std::find(list.begin(), list.end(), old);
    if (it == list.end()) return;
    if (std::find(list.begin(), list.end(), replacement) == list.end()) {
      *it = replacement;
    } else {
      *it = list.back();
      list.pop_back();
    }
  };
  const EFIntersection& r = intersections[old];
  FaceLists fl;
  require(mesh, fl, "intersections", __PRETTY_FUNCTION__, __LINE__, "have_face_intersections");
  if (r.face.is_valid()) replace_on(mesh.property(fl, r.face));
  EdgeLists el;
  require(mesh, el, "intersections", __PRETTY_FUNCTION__, __LINE__, "have_edge_intersections");
  if (r.edge.is_valid()) replace_on(mesh.property(el, r.edge));
  VertexRecord vr;
  require(mesh, vr, "intersection", __PRETTY_FUNCTION__, __LINE__);
  if (r.edge_vertex.is_valid()) mesh.property(vr, r.edge_vertex) = replacement;
  if (r.face_vertex.is_valid()) mesh.property(vr, r.face_vertex) = replacement;
  for (VertexHandle v : r.vertices) mesh.property(vr, v) = replacement;
  const std::vector<int> neighbours(r.neighbours.begin(), r.neighbours.end());
  for (int n : neighbours) {
    if (n < 0) continue;
    EFIntersection& other = intersections[n];
    if (other.neighbours.erase(old)) other.neighbours.insert(replacement);
    const auto it = other.pairing.find(old);
    if (it != other.pairing.end()) {
      const int x = it->second;
      other.pairing.erase(it);
      other.pairing[x] = replacement;
      other.pairing[replacement] = x;
    }
  }
}

void merge_intersections(TriMesh& mesh, Records& intersections, int keep, int gone) {
  {
    EFIntersection& k = intersections[keep];
    const EFIntersection& g = intersections[gone];
    k.neighbours.insert(g.neighbours.begin(), g.neighbours.end());
    for (const auto& [from, to] : g.pairing) k.pairing.emplace(from, to);
    k.vertices.insert(k.vertices.end(), g.vertices.begin(), g.vertices.end());
  }
  replace_intersection(mesh, intersections, gone, keep);
  const int last = static_cast<int>(intersections.size()) - 1;
  if (gone != last) {
    intersections[gone] = intersections[last];
    replace_intersection(mesh, intersections, last, gone);
  }
  intersections.pop_back();
}

std::vector<vorn::Vec3i> triangulate_cut_face(std::vector<Vec2>& points, std::vector<Vec2i>& constraints) {
  // Constraints that neither cross nor run through a point need no new
  // point: then a small face is triangulated here when the answer is sure,
  // else the triangulation without constructions gives the same triangles,
  // faster. Anything else (and every error) takes the general road.
  bool checked = true;
  for (const Vec2i& c : constraints)
    checked = checked && c.x >= 0 && c.y >= 0 && c.x < static_cast<int>(points.size()) &&
              c.y < static_cast<int>(points.size());
  for (const Vec2& p : points) checked = checked && std::isfinite(p.x) && std::isfinite(p.y);
  if (checked && !runs_through_a_point(points, constraints)) {
    if (static_cast<int>(points.size()) <= small_face_points) {
      std::vector<vorn::Vec3i> triangles;
      if (SmallTriangulation(points).run(constraints, triangles)) return triangles;
    }
    try {
      return constrained_delaunay_nointersection(points, constraints, true, {});
    } catch (const std::exception&) {
      // Crossing constraints.
    }
  }
  return constrained_delaunay(points, constraints, true, {});
}

namespace {

// The point numbers of a face's corners, looked up like std::map's
// operator[] (a vertex not there is added with 0). Three corners and the
// six ends of the face's edges are all it is asked for.
class CornerPoints {
 public:
  int& operator[](VertexHandle v) {
    for (int i = 0; i < n_; i++)
      if (items_[i].first == v) return items_[i].second;
    if (n_ == static_cast<int>(items_.size())) throw std::logic_error("CornerPoints: too many vertices");
    items_[n_] = {v, 0};
    return items_[n_++].second;
  }

 private:
  std::array<std::pair<VertexHandle, int>, 12> items_;
  int n_ = 0;
};

// The work of retriangulate_face; `mark_junction(w)` gives the "vertex
// type" of a new junction vertex w.
template <class MarkJunction>
void cut_face(TriMesh& mesh, FaceHandle f, Records& X, std::unordered_map<int, std::set<FaceHandle>>& junction_faces,
              FaceLists face_lists, EdgeLists edge_lists, VertexRecord vr, MarkJunction mark_junction,
              std::vector<FaceTriangulation>& out) {
  const Frame frame(mesh, f);
  const std::array<HalfedgeHandle, 3> hs = face_halfedges(mesh, f);

  // Points: the crossings on f's edges, the crossings of f, then f's corners.
  std::vector<Vec2> points;
  std::vector<VertexHandle> verts;
  std::vector<int> order;
  std::unordered_map<int, int> point_of;
  CornerPoints corner_of;
  auto add_point = [&](int r, VertexHandle v) {
    point_of[r] = static_cast<int>(points.size());
    points.push_back(frame.flatten(X[r].point));
    verts.push_back(v);
    order.push_back(r);
  };
  for (HalfedgeHandle h : hs)
    for (int r : mesh.property(edge_lists, mesh.edge_handle(h))) add_point(r, X[r].edge_vertex);
  for (int r : mesh.property(face_lists, f)) add_point(r, X[r].face_vertex);
  if (points.empty()) return;
  const int k = static_cast<int>(points.size());
  for (HalfedgeHandle h : hs) {
    const VertexHandle c = mesh.to_vertex_handle(h);
    corner_of[c] = static_cast<int>(points.size());
    points.push_back(frame.flatten(mesh.point(c)));
    verts.push_back(c);
  }

  // Border: each edge from end 0 to end 1 through its crossings by t.
  std::vector<Vec2i> constraints;
  for (HalfedgeHandle h : hs) {
    const EdgeHandle e = mesh.edge_handle(h);
    std::set<Prioritize<int, double>> by_t;
    for (int r : mesh.property(edge_lists, e)) by_t.insert({point_of[r], X[r].t});
    std::vector<int> chain{corner_of[mesh.to_vertex_handle(mesh.halfedge_handle(e, 0))]};
    for (const auto& p : by_t) chain.push_back(p.value);
    chain.push_back(corner_of[mesh.to_vertex_handle(mesh.halfedge_handle(e, 1))]);
    for (std::size_t i = 0; i + 1 < chain.size(); i++) constraints.emplace_back(chain[i], chain[i + 1]);
  }
  std::vector<std::pair<int, int>> border;
  for (const Vec2i& c : constraints) border.push_back(ordered(c.x, c.y));
  std::sort(border.begin(), border.end());
  auto on_border = [&](int a, int b) { return std::binary_search(border.begin(), border.end(), ordered(a, b)); };

  // Curve pieces: chains of points, each step to the next point of its curve.
  std::vector<int> chain;
  auto step = [&]() -> int {
    const int last = chain.back();
    const int cur = order[last];
    const int second_last = chain.size() >= 2 ? chain[chain.size() - 2] : -1;
    for (HalfedgeHandle h : hs) {
      const VertexHandle c = mesh.to_vertex_handle(h);
      const int x = mesh.property(vr, c);
      if (x == -1 || X[x].kind != 1) continue;
      for (int y : X[x].neighbours) {
        if (past_junctions(X, x, y, "retriangulate_face") != cur) continue;
        const int N = corner_of[c];
        point_of[x] = N;
        if (N == second_last) break;  // the corner we came from
        return N;
      }
    }
    for (int q = 0; q < k; q++) {
      if (q == last || q == second_last) continue;
      if (connected(mesh, X[cur], X[order[q]])) return q;
    }
    return -1;
  };
  std::vector<std::pair<int, int>> interior;
  std::vector<FaceHandle> connecting;
  std::vector<bool> visited(k, false);
  int n_visited = 0;
  while (n_visited < k) {
    const int start = static_cast<int>(std::find(visited.begin(), visited.end(), false) - visited.begin());
    visited[start] = true;
    n_visited++;
    chain.assign(1, start);
    bool first_direction = true;
    for (;;) {
      // A point joined to three or more points of the face sends the chain
      // back over itself; a chain longer than all points plus two corners
      // can only be such a loop.
      if (chain.size() > static_cast<std::size_t>(k) + 2)
        throw geometry_error(vorn::format_helper(
            "retriangulate_face: the intersection curve through face %d does not end within its %d points "
            "(a point is joined to three or more points of the face)",
            f.idx(), k));
      const int N = step();
      if (N >= 0 && N == chain.front()) {
        chain.push_back(N);
        break;
      }
      if (N >= 0 && N < k) {
        chain.push_back(N);
        if (!visited[N]) {
          visited[N] = true;
          n_visited++;
        }
        continue;
      }
      if (N >= k) chain.push_back(N);
      if (!first_direction) break;
      std::reverse(chain.begin(), chain.end());
      first_direction = false;
    }
    for (std::size_t i = 0; i + 1 < chain.size(); i++) {
      const int a = chain[i], b = chain[i + 1];
      constraints.emplace_back(a, b);
      interior.emplace_back(a, b);
      const int ra = mesh.property(vr, verts[a]), rb = mesh.property(vr, verts[b]);
      connecting.push_back(find_connecting_face(mesh, X[ra], X[rb], f));
      link(X, ra, rb);
    }
  }

  // Triangulation.
  const int m = static_cast<int>(points.size());
  std::vector<vorn::Vec3i> triangles = triangulate_cut_face(points, constraints);
  auto record_of = [&](int p) { return mesh.property(vr, verts[p]); };

  // Junctions: the points the triangulation added where curve pieces cross.
  for (int p = m; p < static_cast<int>(points.size()); p++) {
    const Vec3 x = frame.lift(points[p]);
    const VertexHandle w = mesh.add_vertex(x);
    verts.push_back(w);
    mark_junction(w);
    EFIntersection r;
    r.kind = 2;
    r.point = x;
    r.vertices.push_back(w);
    const int index = static_cast<int>(X.size());
    X.push_back(std::move(r));
    mesh.property(vr, w) = index;
    point_of[index] = p;
  }
  std::vector<std::pair<int, int>> constraint_set;
  for (const Vec2i& c : constraints) constraint_set.emplace_back(c.x, c.y);
  std::sort(constraint_set.begin(), constraint_set.end());
  auto constrained = [&](int a, int b) {
    return std::binary_search(constraint_set.begin(), constraint_set.end(), std::make_pair(a, b));
  };
  for (const auto& [a, b] : interior)
    if (!constrained(a, b) && !constrained(b, a)) unlink(X, record_of(a), record_of(b));
  for (int p = m; p < static_cast<int>(points.size()); p++) {
    const int j = record_of(p);
    for (const Vec2i& c : constraints) {
      if (c.x != p && c.y != p) continue;
      const int other = record_of(c.x == p ? c.y : c.x);
      if (other < 0)
        throw geometry_error(vorn::format_helper(
            "retriangulate_face: curve pieces of face %d cross at its border (degenerate intersection)", f.idx()));
      link(X, j, other);
    }
    // Pair the pieces that run straight through the junction.
    std::vector<int> around(X[j].neighbours.begin(), X[j].neighbours.end());
    auto& pairing = X[j].pairing;
    for (int a : around) {
      if (pairing.count(a)) continue;
      const Vec2 d = unit_or_x(points[point_of.at(a)] - points[p]);
      int best = -1;
      double best_dot = 0;
      for (int b : around) {
        if (b == a || pairing.count(b)) continue;
        const double s = vorn::dot(unit_or_x(points[p] - points[point_of.at(b)]), d);
        if (s > best_dot) {
          best_dot = s;
          best = b;
        }
      }
      pairing[a] = best;
      pairing[best] = a;
    }
  }
  for (const Vec2i& c : constraints)
    if (!on_border(c.x, c.y)) link(X, record_of(c.x), record_of(c.y));
  for (int p = m; p < static_cast<int>(points.size()); p++) {
    const int j = record_of(p);
    const std::vector<int> around(X[j].neighbours.begin(), X[j].neighbours.end());
    for (int a : around) {
      const int b = route(X[j], a);
      const int A = past_junctions(X, j, a, "retriangulate_face"), B = past_junctions(X, j, b, "retriangulate_face");
      for (std::size_t i = 0; i < interior.size(); i++) {
        const int ra = record_of(interior[i].first), rb = record_of(interior[i].second);
        if ((ra == A && rb == B) || (ra == B && rb == A)) X[j].faces.insert(connecting[i]);
      }
    }
    X[j].faces.insert(f);
    for (int i = 0; i < static_cast<int>(X.size()); i++)
      if (i != j && X[i].kind == 2 && X[i].faces == X[j].faces) {
        merge_intersections(mesh, X, i, j);
        break;
      }
  }
  for (int p = m; p < static_cast<int>(points.size()); p++) junction_faces[record_of(p)].insert(f);
  out.push_back(FaceTriangulation{f, verts, std::move(triangles)});
}

}  // namespace

void retriangulate_face(TriMesh& mesh, FaceHandle f, Records& X,
                        std::unordered_map<int, std::set<FaceHandle>>& junction_faces, FaceLists face_lists,
                        EdgeLists edge_lists, VertexRecord vr, VertexTypes vtype, std::vector<FaceTriangulation>& out) {
  cut_face(
      mesh, f, X, junction_faces, face_lists, edge_lists, vr,
      [&](VertexHandle w) { mesh.property(vtype, w) = VertexType::Intersection; }, out);
}

std::vector<FaceTriangulation> retriangulate_faces(TriMesh& mesh, Records& intersections) {
  FaceLists fl;
  EdgeLists el;
  VertexRecord vr;
  require(mesh, fl, "intersections", __PRETTY_FUNCTION__, __LINE__);
  require(mesh, el, "intersections", __PRETTY_FUNCTION__, __LINE__);
  require(mesh, vr, "intersection", __PRETTY_FUNCTION__, __LINE__);
  const std::vector<int> listed = listed_faces(mesh, fl, el);
  // The mesh changes in place, the records in a copy. Vertex types are
  // gathered apart and go into "vertex type" once nothing can fail any
  // more; a failure drops the vertices added here.
  const std::size_t n_vertices = mesh.n_vertices();
  Records X = intersections;
  std::vector<FaceTriangulation> out;
  std::vector<VertexType> types(n_vertices);
  try {
    {
      const std::vector<int>& records = mesh.property(vr).data_vector();
      for (std::size_t i = 0; i < n_vertices; i++) types[i] = records[i] != -1 ? VertexType::Loop : VertexType::Boring;
    }
    auto set_type = [&](VertexHandle v, VertexType type) {
      if (types.size() <= static_cast<std::size_t>(v.idx())) types.resize(v.idx() + 1, VertexType::Boring);
      types[v.idx()] = type;
    };
    for (std::size_t i = 0; i < X.size(); i++) {
      if (X[i].kind != 0) continue;
      X[i].face_vertex = mesh.add_vertex(X[i].point);
      set_type(X[i].face_vertex, VertexType::IFace);
      X[i].edge_vertex = mesh.add_vertex(X[i].point);
      set_type(X[i].edge_vertex, VertexType::IEdge);
      mesh.property(vr, X[i].face_vertex) = mesh.property(vr, X[i].edge_vertex) = static_cast<int>(i);
    }
    std::unordered_map<int, std::set<FaceHandle>> junction_faces;
    auto mark_junction = [&](VertexHandle w) { set_type(w, VertexType::Intersection); };
    for (int i : listed) {
      const FaceHandle f(i);
      if (mesh.has_face_status() && mesh.status(f).deleted()) continue;
      cut_face(mesh, f, X, junction_faces, fl, el, vr, mark_junction, out);
    }
    // Each face lifts its junction point into its own plane; one common
    // place (the first face's) keeps the three surfaces from crossing one
    // another by a rounding error there.
    for (const EFIntersection& r : X)
      if (r.kind == 2)
        for (VertexHandle v : r.vertices) mesh.set_point(v, r.point);
  } catch (...) {
    mesh.resize(n_vertices, mesh.n_edges(), mesh.n_faces());
    throw;
  }
  types.resize(mesh.n_vertices(), VertexType::Boring);
  VertexTypes vt;
  if (!mesh.get_property_handle(vt, "vertex type")) mesh.add_property(vt, "vertex type");
  mesh.property(vt).data_vector().swap(types);
  intersections.swap(X);
  return out;
}

template <class T>
void split_intersecting_primitives(TriMesh& mesh, const std::vector<FaceTriangulation>& triangulations,
                                   OpenMesh::FPropHandleT<T> face_property) {
  FaceLists fl;
  EdgeLists el;
  require(mesh, fl, "intersections", __PRETTY_FUNCTION__, __LINE__);
  require(mesh, el, "intersections", __PRETTY_FUNCTION__, __LINE__);
  // The mesh changes in place. What a refused face must put back is kept
  // beforehand: the elements around the new triangles; or a copy of the
  // whole mesh when it lacks a status that is requested here (putting it
  // back leaves no trace then) or its halfedges do not come round a vertex.
  SplitUndo undo;
  std::optional<TriMesh> backup;
  if (!mesh.has_vertex_status() || !mesh.has_edge_status() || !mesh.has_face_status() ||
      !undo.record(mesh, triangulations))
    backup.emplace(mesh);
  mesh.request_face_status();
  mesh.request_edge_status();
  mesh.request_vertex_status();
  // The lists go before the mesh grows, so that they are not moved along
  // (statuses first: a status added takes the slot it would have taken).
  SetAside<OpenMesh::FPropHandleT, std::vector<int>> face_lists(mesh, fl);
  SetAside<OpenMesh::EPropHandleT, std::vector<int>> edge_lists(mesh, el);
  // Room for the new faces and (at most) their edges at once, where the
  // lists were.
  std::size_t new_faces = 0;
  for (const FaceTriangulation& t : triangulations) new_faces += t.triangles.size();
  mesh.reserve(mesh.n_vertices(), mesh.n_edges() + 3 * new_faces, mesh.n_faces() + new_faces);
  try {
    for (const FaceTriangulation& t : triangulations) {
      const T value = face_property.is_valid() ? mesh.property(face_property, t.face) : T();
      mesh.delete_face(t.face, false);
      for (std::size_t i = 0; i < t.triangles.size(); i++) {
        const vorn::Vec3i& tri = t.triangles[i];
        const FaceHandle g = mesh.add_face(t.vertices[tri.x], t.vertices[tri.y], t.vertices[tri.z]);
        if (!g.is_valid())
          throw geometry_error(vorn::format_helper(
              "split_intersecting_primitives: the mesh refuses triangle %zu of the new triangulation of face %d", i,
              t.face.idx()));
        if (face_property.is_valid()) mesh.property(face_property, g) = value;
      }
    }
  } catch (...) {
    if (backup) {
      mesh = *backup;
    } else {
      undo.restore(mesh);
      face_lists.put_back(mesh);
      edge_lists.put_back(mesh);
      mesh.release_vertex_status();
      mesh.release_edge_status();
      mesh.release_face_status();
    }
    throw;
  }
}

template void split_intersecting_primitives<int>(TriMesh&, const std::vector<FaceTriangulation>&,
                                                 OpenMesh::FPropHandleT<int>);

void split_intersecting_primitives(TriMesh& mesh, const std::vector<FaceTriangulation>& triangulations) {
  split_intersecting_primitives<int>(mesh, triangulations, OpenMesh::FPropHandleT<int>());
}

}  // namespace plyvex
