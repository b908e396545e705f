/*
 * Lays out one tube per mesh edge, flattened at both ends, and stacks the flats that meet at a
 * vertex along its normal. After the constructor has built the graph with normals, compute fills
 * the cylinders and sorts the stacks, then alternates between solving tube axes and lengthening
 * flats whose profiles cross too early, until nothing more can or need grow. The flats map and
 * each flat's cylinder pointer refer to elements inside cylinders, so that vector must keep its
 * size once they are set. Lookups by flat_at work only after that.
 */
#include "fab/geom/edge-joinery-crimpa.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/segment.h"
#include "vorn/debug.h"
#include "vorn/format.h"
#include "vorn/ref.h"

namespace plyvex {
namespace edge_joinery {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// The axis search stops when its step is no longer above this.
constexpr double axis_tolerance = 1e-8;
// A squared axis error above this is reported.
constexpr double axis_error_limit = 1e-8;
// The profile is offset by this fraction of the wall thickness.
constexpr double profile_offset_fraction = 0.99;

double clamp_unit(double x) { return std::clamp(x, -1.0, 1.0); }

// The unit in-plane part of a perpendicular to n, or fallback when a lies
// along n.
Vec3 in_plane(const Vec3& a, const Vec3& n, const Vec3& fallback) {
  // Only a unit n makes this subtraction remove the whole normal part.
  const Vec3 p = a - dot(a, n) * n;
  const double m = p.magnitude();
  return m > 0 ? p / m : fallback;
}

// Objective of the axis search: minus the squared distance between a trial
// axis and the direction between the crimp points it implies.
struct minus_axis_error_t {
  // Distance from the hole to the outer end of the flat, as computed in compute.
  double h;
  const crimpa_joinery_t::cylinder_t& cylinder;
  double operator()(const Vec3& a) const {
    const auto& f0 = cylinder.flat0;
    const auto& f1 = cylinder.flat1;
    const Vec3 x(1, 0, 0);
    const Vec3 p0 = in_plane(a, f0.normal, x), p1 = in_plane(a, f1.normal, x);
    // These are the same crimp points that compute stores later: length - h from each hole,
    // towards the tube. They depend on the axis, which in turn should run between them, so the
    // search looks for an axis that agrees with itself.
    const Vec3 c0 = f0.hole + p0 * (f0.length - h);
    const Vec3 c1 = f1.hole - p1 * (f1.length - h);
    const Vec3 e = detail::unit_or_x(c1 - c0);
    return -sqr_magnitude(e - a);
  }
};

// The smallest x of a crossing between the first three edges of p and of q;
// +infinity without one.
double first_crossing(const std::vector<Vec2>& p, const std::vector<Vec2>& q) {
  // Both profiles need at least four points. Infinity tells compute that the pair does not cross.
  double t = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      Vec2 out;
      if (is_intersect(p[i], p[i + 1], q[j], q[j + 1], &out) == 1) t = std::min(t, out.x);
    }
  return t;
}

}  // namespace

edge_mesh_p edges_with_normals(const vorn::TriMesh& mesh, const std::vector<int>& skip) {
  edge_mesh_t graph(mesh, skip);
  // The normals are requested on a copy, so the caller's mesh stays as it was.
  vorn::Ref<vorn::TriMesh> copy = mesh.copy();
  copy->request_face_normals();
  copy->request_vertex_normals();
  copy->update_normals();
  graph.normals.resize(graph.vertices.size());
  for (size_t i = 0; i < graph.normals.size(); i++) {
    const auto n = copy->normal(OpenMesh::VertexHandle(int(i)));
    graph.normals[i] = Vec3(n[0], n[1], n[2]);
  }
  // Reordering comes last because the loop above matches normals to vertices by the mesh's own
  // numbering.
  return graph.reorder();
}

std::unordered_set<int> swept_vertices(const edge_mesh_t& graph, Vec3 direction, int k) {
  std::vector<std::pair<double, int>> heights;
  for (int i = 0; i < graph.n_vertices(); i++) heights.emplace_back(dot(graph.vertices[i], direction), i);
  const size_t take = size_t(std::clamp<long>(k, 0, long(heights.size())));
  // Only the first take entries need to be the smallest, in no particular order. Pairs compare by
  // height, then index, so ties go to the lower index.
  std::nth_element(heights.begin(), heights.begin() + long(take), heights.end());
  std::unordered_set<int> result;
  for (size_t i = 0; i < take; i++) result.insert(heights[i].second);
  return result;
}

crimpa_joinery_t::crimpa_joinery_t(const vorn::TriMesh& input, boost::shared_ptr<prop_manager> manager)
    : joinery_t(manager),
      keep_props(manager),
      mesh(edges_with_normals(input, skip_edges)),
      edge_diameter(get_value_of<double>(manager.get(), "edge_diameter")),
      inner_diameter(get_value_of<double>(manager.get(), "inner_diameter")),
      flat_length(get_value_of<double>(manager.get(), "flat_length")),
      flat_length_growth(get_value_of<double>(manager.get(), "flat_length_growth")),
      flat_shrinkage(get_value_of<double>(manager.get(), "flat_shrinkage")),
      extra_length(get_value_of<double>(manager.get(), "extra_length")),
      hole_fraction(get_value_of<double>(manager.get(), "hole_fraction")),
      angle_at_crimp(get_value_of<double>(manager.get(), "angle_at_crimp")) {}

crimpa_joinery_t::~crimpa_joinery_t() = default;

// The key (v, n) names the end at v of the edge to n; (n, v) is the other end. The reference is to
// the stored flat itself, which callers rely on when they compare its address with flat0.
const crimpa_joinery_t::flat_t& crimpa_joinery_t::flat_at(int v, int n) const {
  const auto it = flats.find(key_t(v, n));
  VORN_ASSERT(it != flats.end());
  return *it->second;
}

std::vector<Vec2> crimpa_joinery_t::bent_profile(const flat_t& flat) const {
  const cylinder_t& c = *flat.cylinder;
  const bool first = &flat == &c.flat0;
  const Vec3 n = mesh->normals[first ? c.vertices[0] : c.vertices[1]];
  const Vec3 p = mesh->vertices[first ? c.vertices[0] : c.vertices[1]];
  const double w = (edge_diameter - inner_diameter) / 2;
  const double alpha = angle_at_crimp * M_PI / 180;
  const double y0 = dot(n, flat.hole - p);
  const double beta = std::asin(clamp_unit((first ? -1 : 1) * dot(c.axis, n)));
  // Chosen so that each lip ends inner_diameter / 2 away from the tube's centre line: a diameter
  // of 0.5 at 30 degrees gives r = 0.5, and r * sin(alpha) = 0.25.
  const double r = inner_diameter / 2 / std::sin(alpha);
  const double L = flat.length;
  const std::vector<Vec2> line = {Vec2(0, y0),
                                  Vec2(L, y0),
                                  Vec2(L + r * std::cos(beta - alpha), y0 + r * std::sin(beta - alpha)),
                                  Vec2(L + r * std::cos(beta + alpha), y0 + r * std::sin(beta + alpha)),
                                  Vec2(L, y0),
                                  Vec2(0, y0)};
  // Neighbouring flats in a stack lie 2w apart. Widening each by 0.99w leaves a gap of 0.02w, so
  // parallel flats do not count as crossing.
  return open_polygon_offset(line, profile_offset_fraction * w);
}

void crimpa_joinery_t::compute() {
  const double D = edge_diameter, d = inner_diameter;
  // This is the wall thickness; the negated test below also rejects NaN.
  const double w = (D - d) / 2;
  // 1.
  if (!(w >= 0)) throw settings_error(vorn::format_helper("crimpa joinery: edge diameter %g < inner diameter %g", D, d));
  const double h = extra_length * M_PI * d / 2;
  // Half the width of a flattened tube: a quarter of the inner circumference plus one wall.
  const double b = M_PI * d / 4 + w;
  const double l_max = flat_length * flat_length_growth;
  // 2.
  const double worst_cos = optimize_normals(*mesh);
  post_text(stream_text("\ncrimpa joinery:\napproximate max angle = ", std::asin(clamp_unit(worst_cos)) * 180 / M_PI,
                        "\n"));
  const int nv = mesh->n_vertices();
  // 3.
  size_t entries = 0;
  for (const auto& list : mesh->neighbors) entries += list.size();
  // Each edge is listed at both ends, hence the half. The full size is set before any address is
  // taken, since later growth could leave the pointers dangling.
  cylinders.resize(entries / 2);
  flats.clear();
  // 4.
  size_t c = 0;
  for (int i = 0; i < nv; i++)
    for (int n : mesh->neighbors[i]) {
      if (!(i < n)) continue;
      cylinder_t& cyl = cylinders.at(c++);
      cyl.vertices[0] = i;
      cyl.vertices[1] = n;
      cyl.axis = detail::unit_or_x(mesh->vertices[n] - mesh->vertices[i]);
      cyl.dirty = true;
      cyl.flat0.length = cyl.flat1.length = flat_length;
      cyl.flat0.cylinder = cyl.flat1.cylinder = &cyl;
      flats[key_t(i, n)] = &cyl.flat0;
      flats[key_t(n, i)] = &cyl.flat1;
    }
  // 5. Stacks, from the most downward edge to the most upward.
  for (int i = 0; i < nv; i++) {
    const Vec3 N = mesh->normals[i];
    std::vector<std::pair<double, int>> keys;
    for (int n : mesh->neighbors[i])
      keys.emplace_back(dot(detail::unit_or_x(mesh->vertices[n] - mesh->vertices[i]), N), n);
    std::sort(keys.begin(), keys.end());
    const int m = int(keys.size());
    for (int k = 0; k < m; k++) {
      // The neighbour list itself is put in stacking order, which print later relies on.
      mesh->neighbors[i][k] = keys[k].second;
      const auto it = flats.find(key_t(i, keys[k].second));
      VORN_ASSERT(it != flats.end());
      it->second->normal = N;
      // Layers are two walls thick and centred on the vertex: three edges sit at -1, 0 and 1 times
      // D - d, four at -1.5 to 1.5.
      it->second->hole = mesh->vertices[i] + N * (D - d) * (k - (m - 1) / 2.0);
    }
  }
  // 6 - 10.
  double worst_angle = M_PI;
  for (int pass = 0;; pass++) {
    if (pass == max_collision_passes)
      throw geometry_error(
          vorn::format_helper("crimpa joinery: flats still collide after %d lengthening passes", pass));
    // 7. Axes.
    double worst_axis = 0;
    for (cylinder_t& cyl : cylinders) {
      if (!cyl.dirty) continue;
      // Only tubes whose flats were touched in the last pass are solved again; the first pass
      // solves them all.
      cyl.dirty = false;
      const double best = pattern_maximize(minus_axis_error_t{h, cyl}, cyl.axis, axis_tolerance);
      if (best < -axis_error_limit)
        errors.push_back(error_p(new axis_error_t(cyl.vertices[0], cyl.vertices[1], std::sqrt(-best))));
      worst_axis = std::max(worst_axis, -best);
      cyl.flat0.outward = -in_plane(cyl.axis, cyl.flat0.normal, Vec3(1, 0, 0));
      cyl.flat1.outward = in_plane(cyl.axis, cyl.flat1.normal, Vec3(1, 0, 0));
      for (flat_t* f : {&cyl.flat0, &cyl.flat1}) f->crimp = f->hole - f->outward * (f->length - h);
      cyl.length = cyl.flat0.length + distance(cyl.flat0.crimp, cyl.flat1.crimp) + cyl.flat1.length +
                   2 * flat_shrinkage;
    }
    post_text(stream_text("worst cylinder axis error = ", std::sqrt(worst_axis), "\n"));
    // 8. Collisions.
    int bad = 0;
    bool retry = false;
    // A pair at the limit is found again in every later pass: only the last
    // pass's findings are kept, so that each pair is reported once.
    std::vector<error_p> small_angles;
    double pass_worst = M_PI;
    for (int i = 0; i < nv; i++) {
      const std::vector<int>& ns = mesh->neighbors[i];
      const int m = int(ns.size());
      std::vector<flat_t*> F(m);
      std::vector<double> len(m);
      std::vector<std::vector<Vec2>> P(m);
      for (int k = 0; k < m; k++) {
        F[k] = flats.at(key_t(i, ns[k]));
        // Lengths are noted before any growth, so every pair is judged by the lengths its profiles
        // were drawn with.
        len[k] = F[k]->length;
        P[k] = bent_profile(*F[k]);
      }
      for (int a = 0; a < m; a++)
        for (int bb = a + 1; bb < m; bb++) {
          const double t = first_crossing(P[a], P[bb]);
          if (!std::isfinite(t)) continue;
          const double cs = clamp_unit(dot(F[a]->outward, F[bb]->outward));
          // b / tan(theta / 2) + h, the limits written out.
          const double required = cs >= 1    ? std::numeric_limits<double>::infinity()
                                  : cs <= -1 ? h
                                             : b / std::sqrt((1 - cs) / (1 + cs)) + h;
          if (!(t < required)) continue;
          bad++;
          const double mn = std::min(len[a], len[bb]);
          // The exact comparison works because a capped flat is assigned l_max itself.
          if (mn != l_max) {
            // Growth is at least a tenth, so passes make progress: mn = 1, t = 1.1 and required =
            // 1.3 give 1.2. An infinite requirement goes straight to the cap.
            const double grown = mn + std::max(0.1 * mn, required - t);
            for (flat_t* f : {F[a], F[bb]})
              if (f->length < grown) f->length = grown >= l_max ? l_max : grown;
            F[a]->cylinder->dirty = F[bb]->cylinder->dirty = true;
            retry = true;
          } else {
            const double angle = std::acos(cs);
            small_angles.push_back(error_p(new small_angle_error_t(i, ns[a], ns[bb], angle)));
            pass_worst = std::min(pass_worst, angle);
          }
        }
    }
    // 9.
    post_text(stream_text("found ", bad, " bad angle", bad == 1 ? "" : "s", retry ? " (retrying)" : "", "\n"));
    // One lengthened flat anywhere calls for another full pass, since a new axis also moves the
    // tube's other end.
    if (!retry) {
      errors.insert(errors.end(), small_angles.begin(), small_angles.end());
      worst_angle = pass_worst;
      break;
    }
  }
  // 11.
  post_text(stream_text("worst angle = ", worst_angle * 180 / M_PI, " degrees\n"));
}

int crimpa_joinery_t::edge_count() const { return int(cylinders.size()); }

int crimpa_joinery_t::vertex_count() const { return mesh->n_vertices(); }

// Sums cut lengths, including flats and shrinkage allowance; it is 0 before compute.
double crimpa_joinery_t::total_length() const {
  double sum = 0;
  for (const cylinder_t& c : cylinders) sum += c.length;
  return sum;
}

std::unordered_set<int> crimpa_joinery_t::swept(Vec3 direction, int k) const {
  return swept_vertices(*mesh, direction, k);
}

}  // namespace edge_joinery
}  // namespace plyvex
