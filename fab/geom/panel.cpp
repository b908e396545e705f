/*
 * Builds a panel, a group of mesh triangles joined by folds into a tree, and unfolds it into the
 * plane. Constructors settle the triangles and the boundary edges, flatten then gives each
 * triangle its flat corners, and init walks round the outside to fill border and box, which the
 * measures read. The constructor that receives finished flat triangles skips flatten. For single
 * strips, split_at_boundaries gives the panel a mesh of its own that is really cut along the
 * boundary, and straighten rebuilds such a strip with darts so that it runs along +x; both record
 * how halfedges correspond.
 */
#include "fab/geom/panel.h"

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "fab/base/exceptions.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/polygon.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"

namespace plyvex {

namespace {

const char* const source_path = "fab/geom/panel";

// A turn of the strip above this (radians) gets a dart when straightened.
const double dart_turn = M_PI / 6;

#define PANEL_CHECK(condition, text)                                                   \
  do {                                                                                 \
    if (!(condition))                                                                  \
      vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_path, __LINE__, text, nullptr); \
  } while (0)

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

// The vertex must be a corner of the face: any vertex that is neither of the first two is reported
// as corner 2.
int corner_index(const vorn::TriMesh& mesh, FaceHandle f, VertexHandle v) {
  auto vs = mesh.vertex_handles(f);
  return vs[0] == v ? 0 : (vs[1] == v ? 1 : 2);
}

// The fallback keeps a side of zero length from turning into NaN and spoiling the whole angle sum
// in convexity.
Vec2 unit_or_x(Vec2 v) {
  double l = v.magnitude();
  return l > 0 ? v / l : Vec2(1, 0);
}

// Rigid motion of the plane: x' = m x + t.
struct motion_t {
  double m00 = 1, m01 = 0, m10 = 0, m11 = 1;
  Vec2 t;
  Vec2 operator()(Vec2 p) const { return Vec2(m00 * p.x + m01 * p.y + t.x, m10 * p.x + m11 * p.y + t.y); }
  // This motion followed by the rotation by angle a about point c.
  motion_t then_rotate(double a, Vec2 c) const {
    // Computes R(m x + t - c) + c, so the new matrix is R m and just the translation depends on c.
    // For the identity turned a quarter about (1, 0), d is (-1, 0) and the new t is (1, -1), which
    // is where the origin lands.
    double co = std::cos(a), si = std::sin(a);
    motion_t r;
    r.m00 = co * m00 - si * m10;
    r.m01 = co * m01 - si * m11;
    r.m10 = si * m00 + co * m10;
    r.m11 = si * m01 + co * m11;
    Vec2 d = t - c;
    r.t = Vec2(co * d.x - si * d.y + c.x, si * d.x + co * d.y + c.y);
    return r;
  }
};

// The halfedge of a border edge that has a face.
HalfedgeHandle interior_halfedge(const vorn::TriMesh& mesh, EdgeHandle e) {
  HalfedgeHandle h = mesh.halfedge_handle(e, 0);
  return mesh.face_handle(h).is_valid() ? h : mesh.halfedge_handle(e, 1);
}

bool is_border_edge(const vorn::TriMesh& mesh, EdgeHandle e) {
  return !mesh.face_handle(mesh.halfedge_handle(e, 0)).is_valid() ||
         !mesh.face_handle(mesh.halfedge_handle(e, 1)).is_valid();
}

}  // namespace

// The face's own halfedge comes last so that side i runs from corner i to corner i + 1, with
// corners counted from the end of that halfedge. internal_edge passes an index found here straight
// to flat_tri_t::edge and would return the wrong side if the order changed.
std::array<HalfedgeHandle, 3> face_sides(const vorn::TriMesh& mesh, FaceHandle f) {
  HalfedgeHandle h = mesh.halfedge_handle(f);
  HalfedgeHandle n = mesh.next_halfedge_handle(h);
  return {n, mesh.next_halfedge_handle(n), h};
}

// to_new keeps just the latest copy of an input vertex, while to_old keeps an entry for every
// copy. straighten relies on both: new faces attach to the latest copy, and any copy can be traced
// back.
VertexHandle add_vertex_mapped(vorn::TriMesh& out, const vorn::TriMesh& in, VertexHandle v, vertex_map_t& to_new,
                               vertex_map_t& to_old) {
  VertexHandle n = out.add_vertex(in.point(v));
  to_new[v] = n;
  to_old[n] = v;
  return n;
}

flat_halfedge_t flat_halfedge_t::reverse(const vorn::TriMesh&) const {
  flat_halfedge_t r;
  // The two halfedges of an edge have numbers that differ in the lowest bit, such as 6 and 7, so
  // no mesh lookup is needed. The flat ends are swapped but not moved: this is the same side read
  // backwards, not the other side of a cut.
  r.edge = HalfedgeHandle(edge.idx() ^ 1);
  r.from = to;
  r.to = from;
  return r;
}

flat_halfedge_t flat_tri_t::edge(const vorn::TriMesh& mesh, int i) const {
  PANEL_CHECK(0 <= i && i < 3, "0<=i && i<3");
  auto vs = mesh.vertex_handles(face);
  int j = (i + 1) % 3;
  flat_halfedge_t e;
  e.edge = mesh.halfedge_handle(vs[i], vs[j]);
  e.from = {vs[i], points[i]};
  e.to = {vs[j], points[j]};
  return e;
}

flat_point_t flat_tri_t::point(const vorn::TriMesh& mesh, VertexHandle v) const {
  auto vs = mesh.vertex_handles(face);
  for (int i = 0; i < 3; i++)
    if (vs[i] == v) return {v, points[i]};
  throw std::runtime_error("flat_tri_t::point: vertex does not belong to triangle");
}

// ---------------------------------------------------------------- constructors

panel_t::panel_t(trimesh_cp mesh_, FaceHandle f) : mesh(std::move(mesh_)), id(f.idx()), root(f) {
  tris.insert(flat_tri_t{f, {}});
  for (HalfedgeHandle h : face_sides(*mesh, f)) boundary.insert(mesh->edge_handle(h));
  flatten();
  init();
}

panel_t::panel_t(trimesh_cp mesh_, const std::vector<FaceHandle>& faces) : mesh(std::move(mesh_)) {
  // An empty list throws std::out_of_range here. The first face becomes the root and gives the id;
  // repeated faces collapse in the set below.
  root = faces.at(0);
  id = root.idx();
  face_set_t in(faces.begin(), faces.end());
  for (FaceHandle f : in) tris.insert(flat_tri_t{f, {}});
  for (FaceHandle f : in)
    for (HalfedgeHandle h : face_sides(*mesh, f)) {
      FaceHandle across = mesh->face_handle(mesh->opposite_halfedge_handle(h));
      if (!across.is_valid() || !in.count(across)) boundary.insert(mesh->edge_handle(h));
    }
  // A tree of n triangles has n - 1 folds, each using up two of the 3n sides, which leaves 3n -
  // 2(n - 1) = n + 2 boundary edges. Two joined triangles have 4. Six triangles closed round an
  // inner vertex have 6 where 8 are needed, and are refused before flatten could circle among
  // them.
  if (boundary.size() != tris.size() + 2) throw geometry_error("panel_t: triangle set does not form a tree");
  flatten();
  init();
}

panel_t::panel_t(trimesh_cp mesh_, FaceHandle root_, const face_set_t& faces, const edge_set_t& boundary_)
    : mesh(std::move(mesh_)), id(root_.idx()), root(root_), boundary(boundary_) {
  for (FaceHandle f : faces) tris.insert(flat_tri_t{f, {}});
  flatten();
  init();
}

panel_t::panel_t(trimesh_cp mesh_, FaceHandle root_, flat_tri_set_t tris_, const edge_set_t& boundary_)
    : mesh(std::move(mesh_)), id(root_.idx()), root(root_), tris(std::move(tris_)), boundary(boundary_) {
  // The positions passed in are kept, since unfolding again would lose the layout that straighten
  // worked out, including its darts.
  init();
}

panel_t::panel_t(trimesh_cp mesh_, EdgeHandle edge, const panel_p& tour1, const panel_p& tour2)
    : mesh(std::move(mesh_)), id(std::min(tour1->id, tour2->id)), root(tour1->root), tris(tour1->tris),
      boundary(tour1->boundary) {
  PANEL_CHECK(tour1->boundary.count(edge), "tour1->boundary.count(edge)");
  PANEL_CHECK(tour2->boundary.count(edge), "tour2->boundary.count(edge)");
  // A triangle in both tours stops the merge, since a panel may hold a face once. The flat corners
  // copied here are in two unrelated frames, which is why flatten runs again over the merged set.
  for (const flat_tri_t& tri : tour2->tris) PANEL_CHECK(tris.insert(tri).second, "const_cast_(tris).insert(tri).second");
  boundary.insert(tour2->boundary.begin(), tour2->boundary.end());
  // Just the merged edge becomes a fold. Any other edge shared by the two tours stays in boundary
  // as a cut with the panel on both sides, which keeps the folds a tree. Such an edge is held once
  // in boundary but gives two sides of border.
  boundary.erase(edge);
  flatten();
  init();
}

// Sets an id and nothing that describes a shape: no triangles, boundary or border are built, so
// the geometric queries do not apply to it.
panel_t::panel_t(int id_) : id(id_), root(0) {}

// ---------------------------------------------------------------- unfolding

const flat_tri_t& panel_t::flat_tri(FaceHandle f) const {
  // The search key has empty corners, so it finds the triangle by its face alone. The positions
  // can therefore be rewritten in place without disturbing the set.
  auto it = tris.find(flat_tri_t{f, {}});
  PANEL_CHECK(it != tris.end(), "it != tris.end()");
  return *it;
}

void panel_t::flatten() {
  // Works from a stack instead of recursion, so long panels do not use up the call stack. An entry
  // holds a face, the halfedge through which it is entered and the flat ends of that halfedge. No
  // visited marks are kept: a face never goes back through its entry side, and the walk ends
  // because the folds form a tree. With a ring of folds it would go round without end.
  const vorn::TriMesh& m = *mesh;
  struct entry_t {
    FaceHandle f;
    HalfedgeHandle o;
    Vec2 a, b;
  };
  std::vector<entry_t> stack;
  // 1-2. The root's own halfedge along +x, and the face across it.
  HalfedgeHandle h = m.halfedge_handle(root);
  double L = (m.point(m.to_vertex_handle(h)) - m.point(m.from_vertex_handle(h))).magnitude();
  stack.push_back({root, h, Vec2(0, 0), Vec2(L, 0)});
  HalfedgeHandle hopp = m.opposite_halfedge_handle(h);
  if (!boundary.count(m.edge_handle(h)) && m.face_handle(hopp).is_valid())
    stack.push_back({m.face_handle(hopp), hopp, Vec2(L, 0), Vec2(0, 0)});
  while (!stack.empty()) {
    // 3. Place the entry side.
    entry_t e = stack.back();
    stack.pop_back();
    const flat_tri_t& tri = flat_tri(e.f);
    int v = corner_index(m, e.f, m.from_vertex_handle(e.o));
    int v1 = (v + 1) % 3, w = (v + 2) % 3;
    tri.points[v] = e.a;
    tri.points[v1] = e.b;
    // 4. The third corner, rigidly, left of a -> b.
    auto vs = m.vertex_handles(e.f);
    Vec3 p0 = m.point(vs[v]), e1 = m.point(vs[v1]) - p0, e2 = m.point(vs[w]) - p0;
    Vec2 d = e.b - e.a;
    // K and H are the third corner's distances along and across the side, as fractions of its
    // length. For a side (4, 0) and a third corner at (1, 3), J is 16, K is 4/16 and H is 12/16,
    // giving 0.25 * (4, 0) + 0.75 * (0, 4) = (1, 3). H is never negative, so each triangle lies
    // left of its entry side and neighbours fall on opposite sides of a fold. The side must not
    // have zero length.
    double J = d.sqr_magnitude();
    double K = dot(e1, e2) / J, H = cross(e1, e2).magnitude() / J;
    tri.points[w] = e.a + K * d + H * Vec2(-d.y, d.x);
    // 5. The two further sides.
    HalfedgeHandle o = e.o;
    for (int k = 0; k < 2; k++) {
      // The side left by the first pass runs from corner v + 1 to v + 2, by the second from v + 2
      // to v. The neighbour enters through the opposite halfedge, so the two ends are pushed in
      // reverse.
      o = m.next_halfedge_handle(o);
      HalfedgeHandle opp = m.opposite_halfedge_handle(o);
      if (boundary.count(m.edge_handle(o)) || !m.face_handle(opp).is_valid()) continue;
      stack.push_back({m.face_handle(opp), opp, tri.points[(v + k + 2) % 3], tri.points[(v + k + 1) % 3]});
    }
  }
}

void panel_t::init() {
  const vorn::TriMesh& m = *mesh;
  border.clear();
  box = box_t<2>();
  // At a boundary side the walk records its start and goes on to the next side; at a fold it steps
  // into the neighbouring face and turns about the same vertex. A cut with the panel on both sides
  // is passed twice, once from each face, and so adds two border points.
  HalfedgeHandle start = m.halfedge_handle(root), b = start;
  const size_t bound = m.n_halfedges() + 1;  // the walk is a permutation of halfedges
  for (size_t steps = 0; steps < bound; steps++) {
    if (boundary.count(m.edge_handle(b))) {
      // The position is read from the triangle that owns this side, because one mesh vertex can
      // have several flat positions in a panel.
      border.push_back(flat_tri(m.face_handle(b)).point(m, m.from_vertex_handle(b)));
      b = m.next_halfedge_handle(b);
    } else {
      b = m.next_halfedge_handle(m.opposite_halfedge_handle(b));
    }
    if (b == start) break;
  }
  // The same count as for a tree of triangles, now taken from the walk. It fails when the boundary
  // given does not match the triangles, or when some triangles cannot be reached from the root.
  PANEL_CHECK(border.size() == tris.size() + 2, "border.size() == tris.size() + 2");
  for (const flat_point_t& p : border) box = box.add(p.pos);
}

// ---------------------------------------------------------------- queries

flat_halfedge_t panel_t::internal_edge(EdgeHandle e) const {
  // An edge in boundary may have two different flat images, so the question has one answer for
  // folds alone. The direction returned is that of the face on the edge's first halfedge.
  PANEL_CHECK(!boundary.count(e), "!boundary.count(edge)");
  const vorn::TriMesh& m = *mesh;
  FaceHandle f = m.face_handle(m.halfedge_handle(e, 0));
  if (!f.is_valid()) throw std::runtime_error("panel_t::internal_edge: impossible");
  auto sides = face_sides(m, f);
  for (int i = 0; i < 3; i++)
    if (m.edge_handle(sides[i]) == e) return flat_tri(f).edge(m, i);
  throw std::runtime_error("panel_t::internal_edge: impossible");
}

segment_t<2> panel_t::internal_segment(EdgeHandle e) const {
  flat_halfedge_t h = internal_edge(e);
  return segment_t<2>(h.from.pos, h.to.pos);
}

std::vector<flat_halfedge_t> panel_t::border_edges() const {
  std::vector<flat_halfedge_t> out;
  const size_t n = border.size();
  out.reserve(n);
  for (size_t i = 0; i < n; i++) {
    const flat_point_t& a = border[i];
    const flat_point_t& b = border[(i + 1) % n];
    out.push_back({mesh->halfedge_handle(a.vertex, b.vertex), a, b});
  }
  return out;
}

std::vector<Vec2> panel_t::border_polygon() const {
  std::vector<Vec2> out;
  out.reserve(border.size());
  for (const flat_point_t& p : border) out.push_back(p.pos);
  return out;
}

// ---------------------------------------------------------------- measures

bool panel_t::touches_self() const {
  // boundary holds each edge once while border has a point for each side, so a smaller boundary
  // means that some cut has the panel on both sides. When the counts agree, the panel can still
  // meet itself in a single point, which shows as a repeated vertex.
  if (boundary.size() < border.size()) return true;
  std::unordered_set<VertexHandle> seen;
  for (const flat_point_t& p : border)
    if (!seen.insert(p.vertex).second) return true;
  return false;
}

bool panel_t::has_darts() const {
  // Equal counts mean no edge is cut inside the panel, so there can be no dart. Otherwise a border
  // running through vertices 5, 9, 5 goes out along a cut and straight back, with the closed tip
  // of the dart at 9.
  if (boundary.size() == border.size()) return false;
  const size_t n = border.size();
  for (size_t i = 0; i < n; i++)
    if (border[i].vertex == border[(i + 2) % n].vertex) return true;
  return false;
}

bool panel_t::is_intersect_self() const { return polygon_self_intersects(border_polygon()); }

double panel_t::area() const {
  double a = 0;
  for (const flat_tri_t& t : tris) a += triangle_t<2>(t.points[0], t.points[1], t.points[2]).area();
  return a;
}

// A cut inside the panel counts twice, once for each of its sides, so this is the length of the
// flat outline and not the sum over boundary edges.
double panel_t::length() const {
  const size_t n = border.size();
  double l = 0;
  for (size_t i = 0; i < n; i++) l += (border[i].pos - border[(i + n - 1) % n].pos).magnitude();
  return l;
}

// Does not depend on scale: a circle would give 1, and a square of any size gives 12.566 / 16 =
// 0.785. Long or ragged outlines come closer to 0, and panel_cost uses the inverse.
double panel_t::compactness() const {
  double l = length();
  return 12.566370614359172 * area() / (l * l);
}

// The angle sum of a convex outline is (n - 2) pi, so the result is pi for any convex panel. acos
// cannot exceed pi, so an inward corner counts as the smaller angle outside it and lowers the
// result. An L shape has six corners measured as pi / 2, giving 3 pi / 4, which panel_cost turns
// into 0.25.
double panel_t::convexity() const {
  const size_t n = border.size();
  double sum = 0;
  for (size_t i = 0; i < n; i++) {
    Vec2 p = border[(i + 1) % n].pos;
    Vec2 u = unit_or_x(border[i].pos - p), w = unit_or_x(border[(i + 2) % n].pos - p);
    sum += std::acos(std::max(-1.0, std::min(1.0, dot(u, w))));
  }
  return sum / (double(n) - 2);
}

// ---------------------------------------------------------------- text dump

std::ostream& operator<<(std::ostream& out, const panel_t& p) {
  const vorn::TriMesh& m = *p.mesh;
  out << "panel: id " << p.id << ", root " << p.root.idx() << ", tris " << p.tris.size() << ", boundary "
      << p.boundary.size() << ", border " << p.border.size() << std::endl;
  for (const flat_tri_t& t : p.tris) {
    auto vs = m.vertex_handles(t.face);
    auto sides = face_sides(m, t.face);
    out << "  tri " << t.face.idx() << ": points [" << vs[0].idx() << "," << vs[1].idx() << "," << vs[2].idx()
        << "], edges [" << m.edge_handle(sides[0]).idx() << "," << m.edge_handle(sides[1]).idx() << ","
        << m.edge_handle(sides[2]).idx() << "]" << std::endl;
  }
  for (EdgeHandle e : p.boundary) {
    HalfedgeHandle h = m.halfedge_handle(e, 0);
    out << "  edge " << e.idx() << ": points " << m.from_vertex_handle(h).idx() << " " << m.to_vertex_handle(h).idx()
        << std::endl;
  }
  for (const flat_point_t& q : p.border)
    out << "  point " << q.vertex.idx() << ": [" << q.pos.x << "," << q.pos.y << "]" << std::endl;
  return out;
}

// ---------------------------------------------------------------- one strip

panel_p panel_t::split_at_boundaries(halfedge_map_t& opp_halfedges) const {
  // 1. A copy with the same handles; the cut edges are the boundary.
  vorn::Ref<vorn::TriMesh> M = mesh->copy();
  // OpenMesh marks deleted elements in these status fields, so they have to exist before
  // delete_face and garbage_collection are used.
  M->request_face_status();
  M->request_edge_status();
  M->request_halfedge_status();
  M->request_vertex_status();
  FaceHandle new_root = root;
  std::set<EdgeHandle> cut(boundary.begin(), boundary.end());
  // 2. The end vertices of the cut edges, in a fixed order.
  std::set<VertexHandle> cut_vertices;
  for (EdgeHandle e : cut) {
    auto vs = M->vertex_handles(e);
    cut_vertices.insert(vs[0]);
    cut_vertices.insert(vs[1]);
  }
  // 3. One vertex per fan about each cut vertex.
  vertex_map_t input_of;
  // The cut edges divide the faces round a vertex into fans. The first fan keeps the vertex and
  // each further one gets a copy at the same point, which opens the mesh there. Fans are computed
  // afresh at every vertex because rebuilt faces have new handles.
  for (VertexHandle v : cut_vertices) {
    std::vector<face_list_t> fans = get_surface_components(*M, v, cut);
    for (size_t k = 1; k < fans.size(); k++) {
      const Vec3 at = M->point(v);  // a copy: adding a vertex may move the points
      VertexHandle nv = M->add_vertex(at);
      // cut_vertices was collected before any copy was made, so v is always an input vertex and
      // one lookup leads from a copy back to its origin.
      input_of[nv] = v;
      input_of[v] = v;
      for (FaceHandle f : fans[k]) {
        auto vs = M->vertex_handles(f);
        for (int i = 0; i < 3; i++)
          if (vs[i] == v) vs[i] = nv;
        // The old face has to go before its replacement is added, since both would claim the same
        // sides. Passing false keeps vertices that lose their last face for a moment, so their
        // handles can be used again in add_face. Corners keep their order, and with it the
        // orientation.
        M->delete_face(f, false);
        FaceHandle g = M->add_face(vs[0], vs[1], vs[2]);
        if (f == new_root) new_root = g;
      }
    }
  }
  // 4. Compact; find the root again by its corners.
  auto root_vs = M->vertex_handles(new_root);
  // Compacting renumbers faces and edges. No vertex is deleted here, so the saved corners still
  // identify the root and input_of stays valid; handles of faces, edges and halfedges have to be
  // collected after this point.
  M->garbage_collection();
  new_root = get_face_handle(*M, root_vs[0], root_vs[1], root_vs[2]);
  // 5. All faces; every border edge is boundary.
  face_set_t faces;
  edge_set_t new_boundary;
  // The whole copy becomes the panel, so the panel must cover its entire mesh. Faces lying beyond
  // its boundary would be counted without being reached, and the check in init would fail.
  for (FaceHandle f : M->faces()) faces.insert(f);
  for (EdgeHandle e : M->edges())
    if (is_border_edge(*M, e)) new_boundary.insert(e);
  // 6-7. Border edges that came from one input edge are seams.
  auto input = [&](VertexHandle v) {
    auto it = input_of.find(v);
    return it == input_of.end() ? v : it->second;
  };
  std::map<int, std::vector<EdgeHandle>> by_input;
  for (EdgeHandle e : M->edges()) {
    if (!new_boundary.count(e)) continue;
    auto vs = M->vertex_handles(e);
    by_input[mesh->edge_handle(input(vs[0]), input(vs[1])).idx()].push_back(e);
  }
  for (auto& [in_edge, list] : by_input) {
    // Two border edges from one input edge are the two banks of a cut inside the panel. A single
    // one lay on the mesh border already and has no partner.
    if (list.size() != 2) continue;
    HalfedgeHandle a = interior_halfedge(*M, list[0]), b = interior_halfedge(*M, list[1]);
    opp_halfedges[a] = b;
    opp_halfedges[b] = a;
  }
  // 8. Unfolded afresh.
  return panel_p(new panel_t(trimesh_cp(M), new_root, faces, new_boundary));
}

panel_p panel_t::straighten(halfedge_map_t& halfedge_map, halfedge_map_t& opp_halfedges) const {
  const vorn::TriMesh& S = *mesh;
  // 1. The new mesh and its maps.
  vorn::Ref<vorn::TriMesh> N = vorn::new_<vorn::TriMesh>();
  vertex_map_t to_new, to_old;
  flat_tri_set_t new_tris;
  face_set_t dart_faces;
  edge_set_t new_boundary;
  // Folds are recognised here by a face on the other side, not by the boundary set. The mesh must
  // therefore already be open along every cut, as split_at_boundaries leaves it, and the faces
  // must form a strip.
  auto has_face_across = [&](HalfedgeHandle h) { return S.face_handle(S.opposite_halfedge_handle(h)).is_valid(); };
  auto pos = [&](FaceHandle f, VertexHandle v) { return flat_tri(f).point(S, v).pos; };
  auto store = [&](FaceHandle f, Vec2 a, Vec2 b, Vec2 c) { new_tris.insert(flat_tri_t{f, {a, b, c}}); };
  auto new_pos = [&](FaceHandle f, VertexHandle v) { return new_tris.find(flat_tri_t{f, {}})->point(*N, v).pos; };
  // 2. The root's fold.
  HalfedgeHandle h = S.halfedge_handle(root);
  // Finds the side through which the strip leaves the root. The walk follows this one direction,
  // so the root is taken as an end of the strip. A lone triangle has no such side, and the loop
  // over the strip is then skipped.
  for (int k = 0; k < 3 && !has_face_across(h); k++) h = S.next_halfedge_handle(h);
  // 3. The first layout turn: the side from a to the end of h along +x.
  VertexHandle a = S.to_vertex_handle(S.next_halfedge_handle(h));
  Vec2 dir = pos(root, S.to_vertex_handle(h)) - pos(root, a);
  double theta = std::atan2(dir.y, dir.x);
  motion_t T;
  // This is the turn by -theta. A side pointing along (0, 2) has theta = pi / 2 and is mapped to
  // (2, 0), so the strip sets out along +x.
  T.m00 = std::cos(theta);
  T.m01 = std::sin(theta);
  T.m10 = -std::sin(theta);
  T.m11 = std::cos(theta);
  // 4. The new root.
  auto rvs = S.vertex_handles(root);
  VertexHandle r0 = add_vertex_mapped(*N, S, rvs[0], to_new, to_old);
  VertexHandle r1 = add_vertex_mapped(*N, S, rvs[1], to_new, to_old);
  VertexHandle r2 = add_vertex_mapped(*N, S, rvs[2], to_new, to_old);
  FaceHandle new_root = N->add_face(r0, r1, r2);
  store(new_root, T(pos(root, rvs[0])), T(pos(root, rvs[1])), T(pos(root, rvs[2])));
  FaceHandle prev = root, prev_new = new_root;
  // 5. Along the strip (bounded by its face count).
  for (size_t step = 0; step < S.n_faces() && has_face_across(h); step++) {
    HalfedgeHandle e = S.opposite_halfedge_handle(h);
    FaceHandle f = S.face_handle(e);
    // a. f's border side.
    HalfedgeHandle g = S.next_halfedge_handle(e);
    while (g != e && has_face_across(g)) g = S.next_halfedge_handle(g);
    // b. Its direction in the current layout.
    VertexHandle hs = S.from_vertex_handle(h), he = S.to_vertex_handle(h);
    VertexHandle g0 = S.from_vertex_handle(g), g1 = S.to_vertex_handle(g);
    // c is the end of the border side that lies on the fold and o the end away from it, so the
    // direction points onward along the strip whichever way the halfedge runs.
    VertexHandle c = (g0 == hs || g0 == he) ? g0 : g1, o = c == g0 ? g1 : g0;
    Vec2 gd = T(pos(f, o)) - T(pos(f, c));
    double phi = std::atan2(gd.y, gd.x);
    // c-d. Pivot, far end, the previous copies of the fold.
    VertexHandle pivot = phi < 0 ? he : hs, q = pivot == he ? hs : he;
    // Saved before the dart adds another copy of q, which replaces its entry in to_new. The first
    // dart triangle has to attach to the copies used by the previous face.
    VertexHandle A_old = to_new[hs], B_old = to_new[he];
    VertexHandle first_q = to_new[q];
    // The angle is measured against +x, not against the previous face, so small turns add up. Two
    // turns of 20 degrees give 20, which is left alone, and then 40, which is over the limit of 30
    // and is taken out whole.
    bool dart = std::abs(phi) > dart_turn;
    VertexHandle W, D;
    FaceHandle F1, F2;
    if (dart) {
      // e. Turn the rest of the layout about the pivot; a dart apex.
      T = T.then_rotate(-phi, T(pos(f, pivot)));
      // From here on to_new gives D for q, so this face and the later ones attach to the new side
      // of the gap.
      D = add_vertex_mapped(*N, S, q, to_new, to_old);
      Vec3 Pq = S.point(q), Pp = S.point(pivot);
      double L = (Pq - Pp).magnitude();
      Vec3 u = L > 0 ? (Pq - Pp) / L : Vec3(1, 0, 0);
      Vec3 n = S.normal_of(prev) + S.normal_of(f);
      n = n.magnitude() > 0 ? n.normalized() : Vec3(1, 0, 0);
      // The gap is an isosceles triangle with legs L and apex angle |phi| at the pivot. The middle
      // of its base lies L cos(alpha) from the pivot and L sin(alpha) from each copy of q. Placing
      // W at that distance, tilted by alpha against the normal, gives the same lengths in space:
      // for L = 2 and phi = 60 degrees they are 1.732 and 1.
      double alpha = std::abs(phi) / 2;
      W = N->add_vertex(Pp + L * std::cos(alpha) * (std::cos(alpha) * u - std::sin(alpha) * n));
      F1 = N->add_face(W, B_old, A_old);
    }
    // f-g. The copy of f (after the second dart triangle).
    VertexHandle apex_old = S.to_vertex_handle(S.next_halfedge_handle(e));
    VertexHandle apex = add_vertex_mapped(*N, S, apex_old, to_new, to_old);
    VertexHandle A = to_new[hs], B = to_new[he];
    // Together the dart triangles link the previous face to this one through W and the pivot.
    // Without a dart, A and B are still the old copies, and the new face shares the fold directly.
    if (dart) F2 = N->add_face(A, B, W);
    FaceHandle fn = N->add_face(B, A, apex);
    // i. Its flat triangle.
    auto fvs = N->vertex_handles(fn);
    // Corners are looked up through to_old in the order the new mesh lists them, since that order
    // need not match the input face. This must come before new_pos is asked about fn below.
    store(fn, T(pos(f, to_old[fvs[0]])), T(pos(f, to_old[fvs[1]])), T(pos(f, to_old[fvs[2]])));
    if (dart) {
      dart_faces.insert(F1);
      dart_faces.insert(F2);
      // h. The dart's outer sides are a seam.
      auto outer = [&](FaceHandle F) {
        for (HalfedgeHandle s : face_sides(*N, F))
          if (!N->face_handle(N->opposite_halfedge_handle(s)).is_valid()) return s;
        return HalfedgeHandle();
      };
      // Searched after fn has been added. Before that, the second triangle would have two open
      // sides, its fold side and its seam side, and the wrong one could be found.
      HalfedgeHandle s1 = outer(F1), s2 = outer(F2);
      opp_halfedges[s1] = s2;
      opp_halfedges[s2] = s1;
      // j. Flat positions of the dart.
      Vec2 w = 0.5 * (new_pos(prev_new, first_q) + new_pos(fn, D));
      auto put = [&](FaceHandle F, VertexHandle x, Vec2 px, VertexHandle y, Vec2 py, VertexHandle z, Vec2 pz) {
        Vec2 p[3];
        auto vs = N->vertex_handles(F);
        for (int i = 0; i < 3; i++) p[i] = vs[i] == x ? px : (vs[i] == y ? py : pz);
        (void)z;
        store(F, p[0], p[1], p[2]);
      };
      // The first triangle takes its fold ends from the previous face and the second from the new
      // face. The copies of q lie apart in the plane, and the two halves meet along the line from
      // W to the pivot.
      put(F1, W, w, B_old, new_pos(prev_new, B_old), A_old, new_pos(prev_new, A_old));
      put(F2, A, new_pos(fn, A), B, new_pos(fn, B), W, w);
    }
    // k. The next fold.
    HalfedgeHandle next_fold = S.next_halfedge_handle(e);
    while (next_fold != e && !has_face_across(next_fold)) next_fold = S.next_halfedge_handle(next_fold);
    // Coming back to the entry side means there is no face further on, so f was the last of the
    // strip.
    if (next_fold == e) break;
    prev = f;
    prev_new = fn;
    h = next_fold;
  }
  // 6. Boundary and renaming.
  for (EdgeHandle e : N->edges()) {
    if (!is_border_edge(*N, e)) continue;
    new_boundary.insert(e);
    HalfedgeHandle ih = interior_halfedge(*N, e);
    // W was never entered in to_old, and a dart's open sides match no input side. They are paired
    // in opp_halfedges instead, so halfedge_map holds just sides that existed before.
    if (dart_faces.count(N->face_handle(ih))) continue;
    auto vs = N->vertex_handles(e);
    EdgeHandle old = S.edge_handle(to_old[vs[0]], to_old[vs[1]]);
    if (old.is_valid()) halfedge_map[interior_halfedge(S, old)] = ih;
  }
  // 7. Positions kept; border walk only.
  return panel_p(new panel_t(trimesh_cp(N), new_root, std::move(new_tris), new_boundary));
}

}  // namespace plyvex
