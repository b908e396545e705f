// The polygon mesh's records, construction, copies, corner solving, face
// walking, triangulation, measures and text dump.
#include "fab/base/exceptions.h"
#include "fab/geom/polymesh.h"
#include "fab/geom/polymesh-internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "fab/geom/union-find.h"
#include "platform/vorn-cgal/constrained-delaunay.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

using polymesh_detail::check_failed;

namespace {

// Seed of every freshly made mesh's triangulation jitter.
constexpr unsigned mesh_seed = 683;
// Singular values of a corner's plane normals (unit vectors) below this
// times sqrt(plane count) count as zero: planes within about 1e-4 rad of
// parallel leave the corner free along their common direction rather than
// throwing it far away. The absolute floor is that of plain solving.
constexpr double corner_condition_limit = 1e-4;
constexpr double corner_singular_floor = 1e-10;
// Jitter of projected points, relative to the face's larger 2D extent.
constexpr double jitter_fraction = 1e-6;
// Distance of a loop's marker from its second point, relative to the
// longer of the loop's first two steps.
constexpr double marker_fraction = 1e-6;

// Directed point pair of the points-and-loops constructor.
struct pair_hash {
  // The two indices are mixed differently, so that (a, b) and (b, a), which are separate keys
  // here, do not hash alike as a rule.
  std::size_t operator()(const vorn::Vec2i& p) const { return std::size_t(p[0]) * 0x9e3779b97f4a7c15ull ^ std::size_t(unsigned(p[1])); }
};

// The loops' projections written as nested lists, for error texts.
std::string polys_text(const std::vector<std::vector<Vec2>>& polys) {
  std::ostringstream out;
  out.precision(17);
  out << '[';
  for (std::size_t i = 0; i < polys.size(); i++) {
    if (i) out << ',';
    out << '[';
    for (std::size_t j = 0; j < polys[i].size(); j++) out << (j ? "," : "") << polys[i][j];
    out << ']';
  }
  out << ']';
  return out.str();
}

// Everything the triangulation is handed, for one face.
struct face_input_t {
  // points3, points2 and point_ids run in parallel with one entry per loop step, so a corner
  // passed twice has two entries; segments holds indices into them. When the triangulation adds
  // crossing points, points2 grows past the others, which is how triangulate_face finds the ones
  // to lift.
  std::vector<Vec3> points3;
  std::vector<Vec2> points2;
  std::vector<int> point_ids;
  std::vector<vorn::Vec2i> segments;
  std::vector<Vec2> markers;
};

// Steps 1-4 of face triangulation: walk, project, jitter, mark.
face_input_t face_input(const polymesh_t& m, pm_face_t* face) {
  // This call has to come first: besides the positions it fills in e->point, which the walk below
  // reads.
  const polymesh_t::points_t& pts = m.compute_points();
  const mat_t<3, 2> frame = plane_frame(face->plane.n);
  const Vec3 a = frame.col(0), b = frame.col(1);
  face_input_t in;
  std::vector<int> starts;
  for (pm_edge_t* first : face->loops) {
    const int start = int(in.points3.size());
    starts.push_back(start);
    pm_edge_t* e = first;
    do {
      const Vec3& p = pts.at(e->point);
      const int k = int(in.points3.size());
      in.points3.push_back(p);
      in.points2.push_back(Vec2(vorn::dot(a, p), vorn::dot(b, p)));
      in.point_ids.push_back(e->point);
      in.segments.push_back(vorn::Vec2i(k, k + 1));
      e = e->next;
    } while (e != first);
    // The last segment was made to point past the loop and is bent back to its start. Loops of 4
    // and 3 points start at 0 and 4 and close with (3, 0) and (6, 4).
    in.segments.back()[1] = start;
  }
  // Jitter by at most a millionth of the face's size.
  box_t<2> bb;
  for (const Vec2& p : in.points2) bb = bb.add(p);
  // A face 200 wide is jittered by up to 0.0002. Only points2 moves; points3 keeps the solved
  // corners, so the jitter can change which triangles are chosen but not where their corners lie
  // in space.
  const double amp = in.points2.empty() ? 0 : jitter_fraction * std::max(bb.max[0] - bb.min[0], bb.max[1] - bb.min[1]);
  if (amp > 0 && std::isfinite(amp))
    for (Vec2& p : in.points2)
      for (int c = 0; c < 2; c++) {
        // Scaling maps the random number to the range from -amp up to but not including amp;
        // rounding can still reach amp, and then another number is drawn. Each draw advances the
        // mesh's generator, so a result depends on the triangulations made before it.
        double v;
        do v = double(m.rng()) * 0x1p-32 * 2 * amp - amp;
        while (!(v < amp));
        p[c] += v;
      }
  // One marker per loop, just right of its second point: outside the face.
  for (std::size_t l = 0; l < starts.size(); l++) {
    const int s = starts[l];
    const int n = (l + 1 < starts.size() ? starts[l + 1] : int(in.points2.size())) - s;
    const Vec2 p0 = in.points2[s], p1 = in.points2[s + (1 % n)], p2 = in.points2[s + (2 % n)];
    auto unit = [](Vec2 d) {
      const double len = d.magnitude();
      return len > 0 ? d / len : Vec2(1, 0);
    };
    // The mean of the directions into and out of p1, turned right by (x, y) -> (y, -x), points
    // away from a face that lies left of its loops. For (0, 0), (1, 0), (1, 1) the marker lands
    // near (1 + 7e-7, -7e-7), outside the corner. A loop that folds straight back has no mean
    // direction and uses (1, 0).
    Vec2 sum = unit(p1 - p0) + unit(p2 - p1);
    sum = sum.magnitude() > 0 ? sum / sum.magnitude() : Vec2(1, 0);
    const double step = std::max((p1 - p0).magnitude(), (p2 - p1).magnitude());
    in.markers.push_back(p1 + Vec2(sum[1], -sum[0]) * (marker_fraction * step));
  }
  return in;
}

}  // namespace

mat_t<3, 2> plane_frame(const Vec3& n) {
  const double x = std::abs(n[0]), y = std::abs(n[1]), z = std::abs(n[2]);
  const int axis = y > x ? (x < z ? 0 : 2) : (y < z ? 1 : 2);
  Vec3 a = vorn::cross(n, Vec3::axis(axis));
  const double l = a.magnitude();
  a = l > 0 ? a / l : Vec3(1, 0, 0);
  mat_t<3, 2> frame;
  frame.set_col(0, a);
  frame.set_col(1, vorn::cross(n, a));
  return frame;
}

// ------------------------------------------------------------ construction

polymesh_t::polymesh_t() : rng(mesh_seed) {}

// pts serves only to build the face planes. Corner positions are solved from those planes later,
// so the corners of a face that is not flat can move, and the input's indices are not kept as
// point ids. The input must be closed, with neighbouring faces running along their common edge in
// opposite directions.
polymesh_t::polymesh_t(const std::vector<Vec3>& pts, const std::vector<std::vector<std::vector<int>>>& input)
    : polymesh_t() {
  std::unordered_map<vorn::Vec2i, pm_edge_t*, pair_hash> edge_map;
  try {
    for (const auto& polys : input) {
      if (!(polys.size() && polys[0].size())) check_failed(__PRETTY_FUNCTION__, __LINE__, "polys.size() && polys[0].size()");
      pm_face_t* face = new pm_face_t;
      face->id = int(faces.size());
      // The record enters the set at once, so the handler below can free it if a later step
      // throws. Its id is set first, in line with renumber, which empties the sets before it
      // changes ids.
      faces.insert(face);
      const Vec3 p0 = pts.at(std::size_t(polys[0][0]));
      Vec3 sum;
      for (const auto& poly : polys) {
        if (!(poly.size() > 2)) check_failed(__PRETTY_FUNCTION__, __LINE__, "poly.size() > 2");
        std::vector<pm_edge_t*> loop;
        for (std::size_t j = 0; j < poly.size(); j++) {
          const int a = poly.at(j), b = poly.at((j + 1) % poly.size());
          // Summed over all loops, this is twice the face's area vector; holes running the other
          // way subtract. Its direction becomes the normal, and a sum of zero falls back to (1, 0,
          // 0).
          sum += vorn::cross(pts.at(std::size_t(a)) - p0, pts.at(std::size_t(b)) - p0);
          // A directed pair may occur once. A second (3, 7) would mean two faces running along
          // that edge the same way, which leaves no single twin for (7, 3).
          pm_edge_t*& edge = edge_map[vorn::Vec2i(a, b)];
          if (edge) check_failed(__PRETTY_FUNCTION__, __LINE__, "!edge");
          edge = new pm_edge_t;
          edge->id = int(edges.size());
          edge->face = face;
          edges.insert(edge);
          loop.push_back(edge);
        }
        for (std::size_t j = 0; j < loop.size(); j++) {
          loop[j]->next = loop[(j + 1) % loop.size()];
          loop[(j + 1) % loop.size()]->prev = loop[j];
        }
        face->loops.push_back(loop[0]);
      }
      const double l = sum.magnitude();
      face->plane = plane_t(p0, l > 0 ? sum / l : Vec3(1, 0, 0));
    }
    for (const auto& [pair, edge] : edge_map) {
      const auto it = edge_map.find(vorn::Vec2i(pair[1], pair[0]));
      if (it == edge_map.end()) check_failed(__PRETTY_FUNCTION__, __LINE__, "edge_map.count(edge.first.reversed())==1");
      edge->twin = it->second;
    }
  } catch (...) {
    // The delegated constructor has already finished, so the destructor runs as well once this
    // rethrows. It finds the sets emptied and frees nothing twice.
    clear_records();
    throw;
  }
}

// Records are made in a first pass and linked in a second, because a link can lead to any record
// of the mesh. The copy continues the source's random sequence, starts without cached corners and
// leaves the source's deleted records behind.
polymesh_t::polymesh_t(const polymesh_t& other) : id(other.id), rng(other.rng) {
  std::unordered_map<const pm_face_t*, pm_face_t*> fmap;
  std::unordered_map<const pm_edge_t*, pm_edge_t*> emap;
  for (pm_face_t* f : other.faces) {
    pm_face_t* g = new pm_face_t;
    g->id = f->id;
    g->plane = f->plane;
    fmap[f] = g;
  }
  for (pm_edge_t* e : other.edges) {
    pm_edge_t* g = new pm_edge_t;
    g->id = e->id;
    g->point = e->point;
    emap[e] = g;
  }
  // A link to a half-edge outside the source's set becomes null rather than pointing into the
  // other mesh.
  auto edge = [&](const pm_edge_t* e) -> pm_edge_t* {
    if (!e) return nullptr;
    const auto it = emap.find(e);
    return it == emap.end() ? nullptr : it->second;
  };
  for (const auto& [f, g] : fmap) {
    for (pm_edge_t* l : f->loops) g->loops.push_back(edge(l));
    faces.insert(g);
  }
  for (const auto& [e, g] : emap) {
    const auto fit = fmap.find(e->face);
    g->face = fit == fmap.end() ? nullptr : fit->second;
    g->twin = edge(e->twin);
    g->next = edge(e->next);
    g->prev = edge(e->prev);
    edges.insert(g);
  }
}

polymesh_t::~polymesh_t() { clear_records(); }

// The mesh owns the records in all three sets, so pointers to deleted ones stay valid until this
// runs. The sets are emptied as well, which makes a second call harmless.
void polymesh_t::clear_records() {
  for (pm_face_t* f : faces) delete f;
  for (pm_edge_t* e : edges) delete e;
  for (pm_any_t* r : deleted) delete r;
  faces.clear();
  edges.clear();
  deleted.clear();
  points.clear();
}

polymesh_p polymesh_t::clone() const {
  polymesh_p copy(new polymesh_t(*this));
  // Unlike a plain copy, a clone restarts the jitter, so its triangulations do not depend on how
  // many the source has made. The cached corners can be shared because ids and point ids were
  // copied unchanged.
  copy->rng.seed(mesh_seed);
  copy->points = points;
  return copy;
}

void polymesh_t::swap(polymesh_t& other) {
  std::swap(id, other.id);
  faces.swap(other.faces);
  edges.swap(other.edges);
  points.swap(other.points);
  deleted.swap(other.deleted);
  std::swap(rng, other.rng);
}

void polymesh_t::renumber(int first_face_id, int first_edge_id) {
  // Point ids are taken from half-edge ids, so the cache cannot outlive a renumbering.
  points.clear();
  std::vector<pm_face_t*> fs(faces.begin(), faces.end());
  std::vector<pm_edge_t*> es(edges.begin(), edges.end());
  faces.clear();
  edges.clear();
  for (std::size_t i = 0; i < fs.size(); i++) {
    fs[i]->id = first_face_id + int(i);
    faces.insert(fs[i]);
  }
  for (std::size_t i = 0; i < es.size(); i++) {
    es[i]->id = first_edge_id + int(i);
    edges.insert(es[i]);
  }
}

// --------------------------------------------------------------- positions

const polymesh_t::points_t& polymesh_t::compute_points() const {
  // An empty map means not solved yet. Code that changes a plane or a link must clear points, or
  // the old corners are returned here.
  if (!points.empty()) return points;
  // 1. A point is the fan e -> twin(e)->next of the half-edges leaving it.
  union_find_t fans;
  // e->twin ends where e starts, so its next leaves the same point. Merging along this step
  // gathers all half-edges around a corner, and the id of one of them becomes the point id.
  for (pm_edge_t* e : edges) fans.merge(e->id, e->twin->next->id);
  // 2. Point ids and the planes about each point.
  std::map<int, std::vector<plane_t>> planes;
  for (pm_edge_t* e : edges) {
    e->point = int(fans.find(e->id));
    planes[e->point].push_back(e->face->plane);
  }
  // 3. Solve every corner; nearly parallel planes leave it free (see header).
  points_t solved;
  for (const auto& info : planes) {
    if (!(info.second.size() >= 3)) check_failed(__PRETTY_FUNCTION__, __LINE__, "info.second.size() >= 3");
    for (const plane_t& pl : info.second)
      if (!std::isfinite(pl.p.sqr_magnitude()) || !std::isfinite(pl.n.sqr_magnitude()))
        throw polymesh_error(vorn::format_helper("polymesh_t::compute_points: a face plane at point %d is not finite",
                                                 info.first));
    // The cut grows with the number of planes as singular values do: about 1.7e-4 for three planes
    // and 3.5e-4 for twelve.
    const double cut = std::max(corner_singular_floor, corner_condition_limit * std::sqrt(double(info.second.size())));
    solved[info.first] = intersect_planes(info.second, cut, nullptr);
  }
  // The cache is filled only after the last corner is solved, so an exception leaves it empty and
  // the next call starts afresh.
  points.swap(solved);
  return points;
}

std::vector<Vec3> polymesh_t::high_degree_points() const {
  const points_t& pts = compute_points();
  std::unordered_map<int, int> count;
  for (pm_edge_t* e : edges) count[e->point]++;
  std::vector<Vec3> out;
  // Three planes settle a corner; from four on they need not meet in one point, so these are the
  // corners that can miss some of their planes.
  for (const auto& [p, c] : count)
    if (c >= 4) out.push_back(pts.at(p));
  return out;
}

box_t<3> polymesh_t::box() const {
  box_t<3> b;
  for (const auto& [i, p] : compute_points()) b = b.add(p);
  return b;
}

// Swapping next and prev turns a loop a, b, c into c, b, a. Each half-edge then starts at its
// former end while its twin stays the same, so the stored point ids are stale until compute_points
// runs again.
void polymesh_t::flip() const {
  points.clear();
  for (pm_face_t* f : faces) f->plane.n = -f->plane.n;
  for (pm_edge_t* e : edges) std::swap(e->next, e->prev);
}

// ---------------------------------------------------- walking and measures

std::vector<std::vector<Vec2>> polymesh_t::walk_face(pm_face_t* face, const mat_t<3, 2>& axes, bool reverse) const {
  const Vec3 a = axes.col(0), b = axes.col(1);
  std::vector<std::vector<Vec2>> out;
  for (auto& loop : walk_face(face)) {
    std::vector<Vec2> proj;
    for (const Vec3& p : loop) proj.push_back(Vec2(vorn::dot(a, p), vorn::dot(b, p)));
    // Each loop is reversed by itself; the order of the loops stays.
    if (reverse) std::reverse(proj.begin(), proj.end());
    out.push_back(std::move(proj));
  }
  return out;
}

std::vector<std::vector<Vec3>> polymesh_t::walk_face(pm_face_t* face) const {
  const points_t& pts = compute_points();
  std::vector<std::vector<Vec3>> out;
  for (pm_edge_t* first : face->loops) {
    std::vector<Vec3> loop;
    pm_edge_t* e = first;
    do {
      loop.push_back(pts.at(e->point));
      e = e->next;
    } while (e != first);
    out.push_back(std::move(loop));
  }
  return out;
}

std::vector<triangle_t<3>> polymesh_t::triangulate_face(pm_face_t* face, bool intersecting) const {
  face_input_t in = face_input(*this, face);
  std::vector<vorn::Vec3i> tris;
  try {
    // With intersecting set, loops may cross and new points may appear; otherwise the triangles
    // use the given points alone.
    tris = intersecting ? constrained_delaunay(in.points2, in.segments, true, in.markers)
                        : constrained_delaunay_nointersection(in.points2, in.segments, true, in.markers);
  } catch (const std::exception& x) {
    throw geometry_error(vorn::format_helper(
        "polymesh_t::triangulate_face: invalid face detected, exception:\n  %s\n  polys = %s", x.what(),
        polys_text(walk_face(face, plane_frame(face->plane.n), false)).c_str()));
  }
  // Crossing points added by the triangulation are lifted onto the plane.
  const mat_t<3, 2> frame = plane_frame(face->plane.n);
  // Added points have only 2D coordinates, so the two tangent parts and the offset n . p along the
  // normal rebuild the point in space. The entries before them keep their solved positions.
  const Vec3 n = face->plane.n;
  const double offset = vorn::dot(n, face->plane.p);
  for (std::size_t k = in.points3.size(); k < in.points2.size(); k++)
    in.points3.push_back(frame.col(0) * in.points2[k][0] + frame.col(1) * in.points2[k][1] + n * offset);
  std::vector<triangle_t<3>> out;
  out.reserve(tris.size());
  for (const vorn::Vec3i& t : tris) out.push_back(triangle_t<3>(in.points3[t[0]], in.points3[t[1]], in.points3[t[2]]));
  return out;
}

std::vector<vorn::Vec3i> polymesh_t::discrete_triangulate_face(pm_face_t* face) const {
  const face_input_t in = face_input(*this, face);
  std::vector<vorn::Vec3i> tris;
  try {
    tris = constrained_delaunay_nointersection(in.points2, in.segments, true, in.markers);
  } catch (const std::exception& x) {
    throw geometry_error(vorn::format_helper(
        "polymesh_t::discrete_triangulate_face: invalid face detected, exception:\n  %s\n  polys = %s", x.what(),
        polys_text(walk_face(face, plane_frame(face->plane.n), false)).c_str()));
  }
  // Corners are returned as point ids, which a crossing point would not have; this is why the
  // variant without intersections is used. Entries of a corner passed twice map to the same id.
  for (vorn::Vec3i& t : tris)
    for (int c = 0; c < 3; c++) t[c] = in.point_ids[t[c]];
  return tris;
}

std::vector<triangle_t<3>> polymesh_t::triangulate(bool intersecting) const {
  std::vector<triangle_t<3>> out;
  for (pm_face_t* f : faces) {
    std::vector<triangle_t<3>> t = triangulate_face(f, intersecting);
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

void polymesh_t::add_to_trimesh(vorn::TriMesh& mesh, bool reversed) const {
  // One vertex is added per point id, so triangles of neighbouring faces share vertices. They are
  // not matched with vertices the mesh already holds.
  std::unordered_map<int, OpenMesh::VertexHandle> vertex;
  for (const auto& [i, p] : compute_points()) vertex[i] = mesh.add_vertex(p);
  for (pm_face_t* f : faces)
    for (const vorn::Vec3i& t : discrete_triangulate_face(f)) {
      const OpenMesh::VertexHandle a = vertex.at(t[0]), b = vertex.at(t[1]), c = vertex.at(t[2]);
      if (reversed) mesh.add_face(a, c, b);
      else mesh.add_face(a, b, c);
    }
}

namespace {

// Sum over a face's loops of prev x cur for consecutive positions.
Vec3 loop_cross_sum(const std::vector<std::vector<Vec3>>& loops) {
  // For a closed loop this is twice its area vector, wherever the origin lies: the unit square in
  // the xy plane gives (0, 0, 2). Holes running the other way subtract.
  Vec3 s;
  for (const auto& loop : loops)
    for (std::size_t j = 0; j < loop.size(); j++) s += vorn::cross(loop[(j + loop.size() - 1) % loop.size()], loop[j]);
  return s;
}

}  // namespace

// The area is signed: it is negative when the loops run clockwise about the normal.
double polymesh_t::area(pm_face_t* face) const { return 0.5 * vorn::dot(face->plane.n, loop_cross_sum(walk_face(face))); }

std::unordered_map<pm_face_t*, double, id_hash> polymesh_t::areas() const {
  const points_t& pts = compute_points();
  std::unordered_map<pm_face_t*, double, id_hash> out;
  for (pm_edge_t* e : edges) {
    // Measuring from a point of the plane keeps the terms small for a face far from the origin;
    // around closed loops the sum is the same as in area. One pass over the half-edges replaces a
    // walk per face.
    const Vec3 o = e->face->plane.p;
    const Vec3 P = pts.at(e->point) - o, Q = pts.at(e->next->point) - o;
    out[e->face] += 0.5 * vorn::dot(e->face->plane.n, vorn::cross(P, Q));
  }
  return out;
}

double polymesh_t::volume() const {
  double v = 0;
  // Each face adds six times the volume of the cone from the origin to it. In a unit cube at the
  // origin, three faces add 0 and three add 2, and 6 / 6 = 1. Inward normals give a negative
  // volume.
  for (pm_face_t* f : faces) v += vorn::dot(f->plane.p, loop_cross_sum(walk_face(f)));
  return v / 6;
}

Vec3 polymesh_t::centroid() const {
  Vec3 acc;
  for (pm_face_t* f : faces) {
    const Vec3 o = f->plane.p;
    for (const auto& loop : walk_face(f))
      for (std::size_t j = 0; j < loop.size(); j++) {
        const Vec3& prev = loop[(j + loop.size() - 1) % loop.size()];
        const Vec3& cur = loop[j];
        // Each term is a tetrahedron from the origin through o, prev and cur: the dot product is
        // six times its volume and the sum of corners four times its centroid, hence the 24. The
        // signs cancel what lies outside, and the final division needs a volume other than zero.
        acc += (o + prev + cur) * vorn::dot(o, vorn::cross(prev, cur));
      }
  }
  return acc / 24 / volume();
}

std::ostream& operator<<(std::ostream& out, const polymesh_t& mesh) {
  out << "# polymesh: " << mesh.faces.size() << " faces, " << mesh.edges.size() << " edges\n";
  // Sorting by id makes the order of the dump independent of how the sets iterate.
  std::vector<pm_face_t*> faces(mesh.faces.begin(), mesh.faces.end());
  std::sort(faces.begin(), faces.end(), id_less());
  out << "faces = [\n";
  for (pm_face_t* f : faces) {
    out << "  [";
    for (const triangle_t<3>& t : mesh.triangulate_face(f, false))
      out << '[' << t.p0 << ',' << t.p1 << ',' << t.p2 << "],";
    out << "],\n";
  }
  out << "  ]" << std::endl;
  std::vector<pm_edge_t*> edges(mesh.edges.begin(), mesh.edges.end());
  std::sort(edges.begin(), edges.end(), id_less());
  out << "edge_angles = [";
  for (pm_edge_t* e : edges) {
    // Rounding can push the dot of two equal normals just above 1, where acos gives NaN. The angle
    // is the one between normals, so 0 is a flat edge and a box edge gives 90; both halves of an
    // edge are listed.
    const double c = std::clamp(vorn::dot(e->face->plane.n, e->twin->face->plane.n), -1.0, 1.0);
    out << std::acos(c) * 180 / 3.141592653589793 << ',';
  }
  out << ']' << std::endl;
  return out;
}

}  // namespace plyvex
