/*
 * Keeps a mesh's faces partitioned into flattened tours and merges neighbouring tours step by
 * step. Construction makes a tour per face or per coplanar group, or adopts finished panels. Each
 * merge step ranks the edges between tours by the cost of the joined panel, picks one of the
 * cheapest at random and replaces the two tours by their union. Trial panels and costs are cached
 * per edge, and a merge discards only those on the boundaries of the two tours it joined. The
 * remaining methods answer questions about neighbours, numbering and fold angles, honouring a map
 * of paired half-edges when one has been set.
 */
#include "fab/geom/panel-set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/base/color.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/plane.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"

namespace plyvex {

namespace {

const char* const source_path = "fab/geom/panel-set";

// Candidate costs within this fraction of each other tie (broken by edge).
const double cost_tie = 1e-6;
// Costs at or below this weigh as much as this in the random pick.
const double min_weight_cost = 1e-10;
// Coplanar groups: normals within this of parallel, centroids within this
// distance (model units) of one plane.
const double coplanar_dot = 1e-4;
const double coplanar_distance = 1e-4;
// The bisecting plane's cut point counts as the edge midpoint within this
// fraction of the edge length.
const double midpoint_fraction = 1e-6;

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;

// The do/while wrapper makes the macro a single statement, so it can stand in an unbraced if.
#define SET_CHECK(condition, text)                                                                \
  do {                                                                                            \
    if (!(condition))                                                                             \
      vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_path, __LINE__, text, nullptr);   \
  } while (0)

// Lets the lookups return a reference even when there is no tour; a reference to a temporary would
// dangle.
const panel_p& no_panel() {
  static const panel_p empty;
  return empty;
}

struct face_frame_t {
  Vec3 normal, centroid;
};

// Unit normal ((1, 0, 0) when degenerate) and centroid of a face.
face_frame_t frame_of(const vorn::TriMesh& mesh, FaceHandle f) {
  auto vs = mesh.vertex_handles(f);
  Vec3 p0 = mesh.point(vs[0]), p1 = mesh.point(vs[1]), p2 = mesh.point(vs[2]);
  Vec3 n = cross(p1 - p0, p2 - p0);
  double l = n.magnitude();
  // A zero-length cross product means a triangle without area, where dividing would give NaN.
  return {l > 0 ? n / l : Vec3(1, 0, 0), (p0 + p1 + p2) / 3.0};
}

// The far end of the section of a triangle by the plane through M with unit
// normal n that bisects one of its sides at right angles, when the plane
// test refuses it because a corner lies on or too near the plane: the two
// corners of the bisected side lie half its length off the plane, so that
// corner is the one across the side, nearest the plane, and the section
// runs to it.
Vec3 section_far_end(const Vec3 corners[3], Vec3 M, Vec3 n) {
  // For a bisected side of length 2 its two corners are at distance 1 from the plane and the third
  // near 0, so the third wins.
  int across = 0;
  for (int i = 1; i < 3; i++)
    if (std::abs(dot(corners[i] - M, n)) < std::abs(dot(corners[across] - M, n))) across = i;
  return corners[across];
}

}  // namespace

// The tolerance scales with the larger cost: 100 and 100.00005 differ by 0.00005, within 0.0001,
// so the lower edge index goes first. Only finite costs are ranked, which keeps infinity minus
// infinity out of the difference.
bool merge_info_t::operator<(const merge_info_t& o) const {
  double tol = cost_tie * std::max(cost, o.cost);
  if (std::abs(cost - o.cost) <= tol) return edge.idx() < o.edge.idx();
  return cost < o.cost;
}

// ---------------------------------------------------------------- construction

void panel_set_t::start(int seed_) {
  SET_CHECK(!panel_cost.empty(), "panel_cost");
  seed = seed_;
  // A negative seed leaves the generator in its constructed state.
  if (seed >= 0) rng.seed(uint32_t(seed));
}

panel_set_t::panel_set_t(trimesh_cp mesh_, panel_cost_t cost, int seed_, bool collect_coplanar_tris,
                         const std::vector<int>& avoid_edges)
    : mesh(std::move(mesh_)), panel_cost(std::move(cost)) {
  start(seed_);
  const int F = int(mesh->n_faces());
  for (int i = 0; i < F; i++) {
    FaceHandle f(i);
    panel_p tour;
    if (!collect_coplanar_tris) {
      tour.reset(new panel_t(mesh, f));
    } else {
      // An earlier group has already absorbed this face.
      if (used_faces.count(f)) continue;
      std::vector<FaceHandle> group{f};
      used_faces.insert(f);
      // Each pass adds a ring of coplanar neighbours around the group, until a pass finds none or
      // meets a face that would break the tree.
      while (collectTris(avoid_edges, group)) {
      }
      tour.reset(new panel_t(mesh, group));
    }
    mark_tour(tour);
    tours.insert(tour);
  }
}

// Adopts one finished panel as the only tour. Faces outside it have no tour, so tour_of gives null
// for them and their edges yield no useful neighbour.
panel_set_t::panel_set_t(trimesh_cp mesh_, panel_p panel, panel_cost_t cost, int seed_)
    : mesh(std::move(mesh_)), panel_cost(std::move(cost)) {
  start(seed_);
  tours.insert(panel);
  mark_tour(panel);
}

panel_set_t::panel_set_t(trimesh_cp mesh_, const std::vector<panel_p>& panels, panel_cost_t cost, int seed_)
    : mesh(std::move(mesh_)), panel_cost(std::move(cost)) {
  start(seed_);
  for (const panel_p& p : panels) {
    tours.insert(p);
    mark_tour(p);
  }
}

bool panel_set_t::areTrianglesCoplanar(FaceHandle a, FaceHandle b) const {
  face_frame_t A = frame_of(*mesh, a), B = frame_of(*mesh, b);
  double d = dot(A.normal, B.normal);
  // The dot product must be near +1, so opposite normals fail; 0.9999 corresponds to about 0.8
  // degrees. The second test rejects parallel planes that are offset from each other.
  return 1 - coplanar_dot < d && d < 1 + coplanar_dot &&
         std::abs(dot(A.centroid - B.centroid, A.normal)) < coplanar_distance;
}

bool panel_set_t::isSetTree(const std::vector<FaceHandle>& faces) const {
  std::unordered_set<FaceHandle> S(faces.begin(), faces.end());
  std::unordered_set<EdgeHandle> edges;
  for (FaceHandle f : S)
    for (HalfedgeHandle h : face_sides(*mesh, f)) {
      FaceHandle across = mesh->face_handle(mesh->opposite_halfedge_handle(h));
      if (!across.is_valid() || !S.count(across)) edges.insert(mesh->edge_handle(h));
    }
  // n triangles joined as a tree share n - 1 edges and so have 3n - 2(n - 1) = n + 2 outer ones.
  // Two triangles give 4, as required; six closed around a vertex give 6 instead of 8 and are
  // refused, since such a ring is a cycle.
  return edges.size() == S.size() + 2;
}

bool panel_set_t::collectTris(const std::vector<int>& avoid_edges, std::vector<FaceHandle>& group) {
  if (group.empty()) return false;
  // 2. Coplanar neighbours not yet used.
  std::vector<FaceHandle> candidates;
  bool found = false;
  const std::vector<FaceHandle> current = group;
  for (FaceHandle g : current)
    for (HalfedgeHandle h : face_sides(*mesh, g)) {
      // Growth never crosses an avoided edge, though both its faces may still join the group by
      // another way round.
      if (std::find(avoid_edges.begin(), avoid_edges.end(), mesh->edge_handle(h).idx()) != avoid_edges.end())
        continue;
      FaceHandle c = mesh->face_handle(mesh->opposite_halfedge_handle(h));
      if (!c.is_valid() || used_faces.count(c)) continue;
      if (areTrianglesCoplanar(g, c)) {
        candidates.push_back(c);
        // Marked at once, so a face touching two group members becomes a candidate only once.
        used_faces.insert(c);
        found = true;
      }
    }
  // 3. Accept while the group stays a tree.
  for (size_t i = 0; i < candidates.size(); i++) {
    group.push_back(candidates[i]);
    if (isSetTree(group)) continue;
    group.pop_back();
    // Returns the refused face and the untried ones after it to the pool, so a later group can
    // take them. Those accepted before it stay in the group.
    for (size_t j = i; j < candidates.size(); j++) used_faces.erase(candidates[j]);
    return false;
  }
  return found;
}

// ---------------------------------------------------------------- merging

void panel_set_t::consider(EdgeHandle e) {
  // Puts an edge in the ranking unless it is barred, already ranked, on the mesh border or inside
  // a single tour. The trial merge is the costly part and is done only when edge_info has no entry
  // for the edge.
  if (no_merge_edges.count(e) || ranked_at.count(e)) return;
  FaceHandle f0 = mesh->face_handle(mesh->halfedge_handle(e, 0));
  FaceHandle f1 = mesh->face_handle(mesh->halfedge_handle(e, 1));
  if (!f0.is_valid() || !f1.is_valid()) return;
  const panel_p& T0 = tour_of(f0);
  const panel_p& T1 = tour_of(f1);
  if (T0 == T1) return;
  merge_info_t& info = edge_info[e];
  // A fresh map entry has an invalid edge, which marks it as not yet costed.
  if (!info.edge.is_valid()) {
    panel_p merged(new panel_t(mesh, e, T0, T1));
    double cost = panel_cost(merged);
    info = merge_info_t{e, merged, cost};
  }
  // A non-finite cost rules the merge out. The entry stays cached, so the edge is not costed again
  // until a merge clears it.
  if (std::isfinite(info.cost)) ranked_at[e] = ranked.insert(info).first;
}

void panel_set_t::unrank(EdgeHandle e) {
  auto it = ranked_at.find(e);
  if (it == ranked_at.end()) return;
  // The set entry goes first, while its iterator can still be read from the map. Erasing by
  // iterator also avoids a search through the tolerant ordering.
  ranked.erase(it->second);
  ranked_at.erase(it);
}

void panel_set_t::clear_edge_info() {
  edge_info.clear();
  ranked.clear();
  ranked_at.clear();
  pending.clear();
  // Makes the next step scan every edge again, since the emptied ranking no longer covers the
  // edges between tours.
  ranked_complete = false;
}

bool panel_set_t::step_merge_tours() {
  if (tours.size() < 2) return false;
  // At least one candidate is considered, even for a zero or negative setting.
  const size_t K = size_t(std::max(1, max_merge_candidates));
  // 3. Candidates: every edge between two tours the first time, afterwards
  // only those a merge dropped (the others keep their cached cost).
  if (!ranked_complete) {
    ranked.clear();
    ranked_at.clear();
    for (int i = 0, E = int(mesh->n_edges()); i < E; i++) consider(EdgeHandle(i));
    ranked_complete = true;
  } else {
    // Costs are then computed in edge order, whatever order the boundaries were walked in. An edge
    // listed twice does no harm, because consider skips or reuses it.
    std::sort(pending.begin(), pending.end());
    for (EdgeHandle e : pending) consider(e);
  }
  pending.clear();
  std::vector<merge_info_t> best;
  for (auto it = ranked.begin(); it != ranked.end() && best.size() < K; ++it)
    if (!no_merge_edges.count(it->edge)) best.push_back(*it);
  // 4.
  if (best.empty()) return false;
  // 5. Weights: the inverse of each cost.
  std::vector<double> W{0.0};
  size_t i = 0;
  for (const merge_info_t& m : best) {
    // Running totals: costs 1 and 3 give W = 0, 1, 1.333, so the cheaper merge is picked three
    // times in four. The floor keeps a zero cost from dividing by zero.
    W.push_back(W.back() + 1 / std::max(min_weight_cost, m.cost));
    i++;
  }
  SET_CHECK(i == best.size(), "i == (int)N_merges");
  // 6. x uniform in [0, W_n) from the raw generator output.
  double x = random_real(rng, 0.0, W.back());
  // 7. The first candidate whose cumulative weight passes x.
  size_t j = 0;
  for (const merge_info_t& m : best) {
    // With those totals x = 1.1 is not below 1 but is below 1.333, so the second candidate is
    // merged.
    if (x < W[j + 1]) {
      merge(m);
      return true;
    }
    j++;
  }
  SET_CHECK(false, "false");
  return false;
}

void panel_set_t::merge(merge_info_t info) {
  // Both old tours are copied out before mark_tour overwrites the face table they are looked up
  // in.
  panel_p A = tour_of(mesh->face_handle(mesh->halfedge_handle(info.edge, 0)));
  panel_p B = tour_of(mesh->face_handle(mesh->halfedge_handle(info.edge, 1)));
  merge_actions.push_back({info.panel, A, B, info.cost});
  // Any candidate involving A or B lies on one of their boundaries, so clearing those edges
  // removes every stale trial panel. The edges also go to pending, to be costed against the new
  // tour in the next step.
  clear(A);
  clear(B);
  tours.insert(info.panel);
  mark_tour(info.panel);
}

void panel_set_t::clear(panel_p tour) {
  tours.erase(tour);  // by id
  for (EdgeHandle e : tour->boundary) {
    edge_info.erase(e);
    unrank(e);
    pending.push_back(e);
  }
}

void panel_set_t::mark_tour(panel_p tour) {
  // Allocates the table on the first call and changes nothing afterwards, as long as the mesh
  // keeps its face count.
  face_tours.resize(mesh->n_faces());
  for (const flat_tri_t& t : tour->tris) face_tours.at(size_t(t.face.idx())) = tour;
}

// ---------------------------------------------------------------- queries

const panel_p& panel_set_t::tour_of(FaceHandle f) const {
  if (!f.is_valid()) return no_panel();
  // The reference points into the face table and follows later merges; copy it to keep the present
  // tour.
  return face_tours.at(size_t(f.idx()));
}

const panel_p& panel_set_t::other_tour(const panel_p& tour, EdgeHandle e) const {
  FaceHandle f0 = mesh->face_handle(mesh->halfedge_handle(e, 0));
  FaceHandle f1 = mesh->face_handle(mesh->halfedge_handle(e, 1));
  // The probe carries a face and no positions, so the lookup relies on the triangles being keyed
  // by face. On a mesh border the far face is invalid and the answer is null.
  bool f0_in = f0.is_valid() && tour->tris.count(flat_tri_t{f0, {}});
  return tour_of(f0_in ? f1 : f0);
}

const panel_p& panel_set_t::other_tour(const panel_p& tour, HalfedgeHandle h) const {
  return other_tour(tour, mesh->edge_handle(h));
}

// Gives dense ids from 0 in set order. Run it again after merging, because a new tour has no id
// and tour_color would throw for it.
void panel_set_t::norm_tour_ids() {
  tour_ids.clear();
  int i = 0;
  for (const panel_p& t : tours) tour_ids[t] = i++;
}

Vec3 panel_set_t::tour_color(const panel_p& tour) const {
  return wheel_color(tour_ids.at(tour), int(tours.size()));
}

void panel_set_t::set_opp_halfedges(const halfedge_map_t& map) {
  opp_halfedges = map;
  has_opp_halfedges = true;
  // Cached angles were measured across the old pairing, so a new map makes them stale.
  dihedral_cache.clear();
}

FaceHandle panel_set_t::opposite_face_handle(HalfedgeHandle h) const {
  if (has_opp_halfedges) {
    auto it = opp_halfedges.find(h);
    if (it != opp_halfedges.end()) return mesh->face_handle(it->second);
  }
  return mesh->face_handle(mesh->opposite_halfedge_handle(h));
}

bool panel_set_t::is_boundary(EdgeHandle e) const {
  HalfedgeHandle h0 = mesh->halfedge_handle(e, 0), h1 = mesh->halfedge_handle(e, 1);
  if (mesh->face_handle(h0).is_valid() && mesh->face_handle(h1).is_valid()) return false;
  // A border edge counts as interior when either of its half-edges is paired with another one.
  if (has_opp_halfedges && (opp_halfedges.count(h0) || opp_halfedges.count(h1))) return false;
  return true;
}

flat_halfedge_t panel_set_t::edge_reverse(flat_halfedge_t e) const {
  if (has_opp_halfedges) {
    auto it = opp_halfedges.find(e.edge);
    if (it != opp_halfedges.end()) {
      HalfedgeHandle p = it->second;
      flat_halfedge_t r;
      r.edge = p;
      // The partner's vertices are real but its flat positions are placeholders at the origin, so
      // only the handles of a mapped reverse carry information.
      r.from = {mesh->from_vertex_handle(p), Vec2(0, 0)};
      r.to = {mesh->to_vertex_handle(p), Vec2(0, 0)};
      return r;
    }
  }
  return e.reverse(*mesh);
}

double panel_set_t::dihedral_angle(HalfedgeHandle h) const {
  const size_t i = size_t(h.idx());
  // Also covers the first use and the cleared cache. NaN marks an angle not yet measured.
  if (dihedral_cache.size() != mesh->n_halfedges())
    dihedral_cache.assign(mesh->n_halfedges(), std::numeric_limits<double>::quiet_NaN());
  double& cached = dihedral_cache.at(i);
  if (std::isnan(cached)) cached = measure_dihedral_angle(h);
  return cached;
}

double panel_set_t::measure_dihedral_angle(HalfedgeHandle h) const {
  face_frame_t A = frame_of(*mesh, mesh->face_handle(h));
  face_frame_t B = frame_of(*mesh, opposite_face_handle(h));
  // Rounding can push the dot product just past 1, where acos would return NaN.
  double angle = std::acos(std::max(-1.0, std::min(1.0, dot(A.normal, B.normal))));
  // Positive when the normals spread apart along the centroids, as on a convex fold. At a cube's
  // edge, normals (0,0,1) and (1,0,0) with centroid offset (0.5,0,-0.5) give a product of 1, hence
  // +90 degrees. Both sides need a face.
  return dot(B.normal - A.normal, B.centroid - A.centroid) > 0 ? angle : -angle;
}

// Cuts the two faces with the plane that bisects the edge at right angles, then passes the far
// ends of both sections and the midpoint M to radius_of_curvature, which also fills in angle. The
// edge must have a length and a face on either side.
double panel_set_t::radius_of_curvature_at(HalfedgeHandle h, double& angle) const {
  Vec3 PT = mesh->point(mesh->to_vertex_handle(h)), PF = mesh->point(mesh->from_vertex_handle(h));
  Vec3 D = PF - PT, M = (PF + PT) / 2.0;
  plane_t bisector(M, D / D.magnitude());
  const double near = D.magnitude() * midpoint_fraction;
  Vec3 ends[2];
  FaceHandle faces[2] = {mesh->face_handle(h), opposite_face_handle(h)};
  for (int k = 0; k < 2; k++) {
    auto vs = mesh->vertex_handles(faces[k]);
    const Vec3 corners[3] = {mesh->point(vs[0]), mesh->point(vs[1]), mesh->point(vs[2])};
    segment_t<3> s;
    try {
      is_intersect_triangle_plane(triangle_t<3>(corners[0], corners[1], corners[2]), bisector, s);
    } catch (const degeneracy_error&) {
      // The corner across the edge lies on the bisecting plane (an
      // isosceles triangle): the section runs from M to that corner.
      ends[k] = section_far_end(corners, M, bisector.n);
      continue;
    }
    Vec3 d = s.p0 - M;
    bool at_mid = std::abs(d.x) <= near && std::abs(d.y) <= near && std::abs(d.z) <= near;
    // One end of the section is the edge midpoint itself, in either order; the other end is the
    // one wanted.
    ends[k] = at_mid ? s.p1 : s.p0;
  }
  return radius_of_curvature(ends[0], M, ends[1], D, angle);
}

double panel_set_t::angle_at(HalfedgeHandle h) const {
  double angle = 0;
  radius_of_curvature_at(h, angle);
  return angle;
}

}  // namespace plyvex
