// Plate detection: plates from opposite parallel faces of a polygon mesh,
// their merging, filtering, growth and the snapping of the mesh to one
// plate thickness.
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/random.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/part.h"
#include "fab/geom/plate-internal.h"
#include "fab/geom/plate.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon-simplify.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

namespace plyvex {

using plate_internal::faces_by_id;
using plate_internal::in_frame;
using plate_internal::perpendicular_dot;
using vorn::Vec2;
using vorn::Vec3;
using polys_t = std::vector<std::vector<Vec2>>;

namespace {

// find_plates, relative to the smallest extent of the mesh: depths below
// depth_fraction are no depth, faces are grown by grow_fraction before the
// overlap test.
constexpr double depth_fraction = 1e-5;
constexpr double grow_fraction = 1e-4;
// A face with a convex neighbour whose unit normal has a dot product above
// this with its own is not at right angles to all its neighbours.
constexpr double right_angle_dot = 1e-4;
// Unit normals count as parallel below this squared cross product.
constexpr double parallel_sqr = 1e-8;
// Depths and heights within this ratio count as equal.
constexpr double fuzzy_ratio = 1.0001;
// Outline simplification tolerance of plates and sections.
constexpr double simplify_tolerance = 1e-4;
// The reference direction: seed, attempts, and how far from every face
// normal (squared cross product) it has to stay.
constexpr unsigned reference_seed = 6322;
constexpr int reference_attempts = 1000;
constexpr double reference_clearance_sqr = 1e-6;
// merge_plates: coincidence tolerance relative to the smallest extent of all
// plates; normals coincide below normal_match_sqr.
constexpr double merge_fraction = 1e-4;
constexpr double normal_match_sqr = 1e-8;
// grow_plate: probe distances relative to the plate's thickness, strip
// widening where restricted to the other plate's outline, iteration bound.
constexpr double grow_eps_fraction = 1e-4;
constexpr double restrict_widening = 10;
constexpr int grow_iterations = 10;
// snap_mesh_to_constant_height: plane distance relative to the largest
// extent of the mesh; normals match below snap_normal_sqr.
constexpr double snap_fraction = 0.001;
constexpr double snap_normal_sqr = 1e-6;

// A direction that is parallel to no face normal, the same for equal meshes.
Vec3 distinct_vector(const std::vector<pm_face_t*>& faces) {
  rng_t gen(reference_seed);
  auto draw = [&] {
    double x;
    do x = random_real(gen, -1, 1);
    while (x >= 1);
    return x;
  };
  for (int attempt = 0; attempt < reference_attempts; ++attempt) {
    const double u = draw(), v = draw(), w = draw();
    const double m = u * u + v * v + w * w;
    if (m > 1 || m < 0.1) continue;
    const Vec3 ref = Vec3(u, v, w) / (m * m);
    bool clear = true;
    for (const pm_face_t* f : faces)
      clear = clear && vorn::cross(ref, f->plane.n).sqr_magnitude() >= reference_clearance_sqr;
    if (clear) return ref;
  }
  throw geometry_error("plate::distinct_vector: failed to find a vector different from all plane normals");
}

// The largest |n_F . n_G| over the convex (or flat) edges of F.
double max_convex_dot(const polymesh_t& mesh, const pm_face_t* face) {
  double maxdot = 0;
  const Vec3& n = face->plane.n;
  for (pm_edge_t* start : face->loops) {
    pm_edge_t* e = start;
    do {
      const Vec3& ng = e->twin->face->plane.n;
      if (vorn::dot(vorn::cross(ng, mesh.delta(e)), n) >= 0) maxdot = std::max(maxdot, std::abs(vorn::dot(n, ng)));
      e = e->next;
    } while (e != start);
  }
  return maxdot;
}

mat_t<3, 2> face_frame(const Vec3& m) {
  Vec3 a = vorn::cross(m, Vec3(0, 0, 1));
  if (a.sqr_magnitude() < parallel_sqr) a = vorn::cross(m, Vec3(0, 1, 0));
  if (a.sqr_magnitude() < parallel_sqr) throw geometry_error("plate: failed to find plane axes");
  const Vec3 a1 = a / a.magnitude(), a2 = vorn::cross(m, a1);
  mat_t<3, 2> axes;
  axes.set_col(0, a1);
  axes.set_col(1, a2);
  return axes;
}

// Polygons of one frame expressed in another frame of the same plane.
polys_t reframe(const polys_t& polys, const mat_t<3, 2>& from, const mat_t<3, 2>& to) {
  if (from == to) return polys;
  polys_t result = polys;
  for (auto& loop : result)
    for (Vec2& q : loop) q = in_frame(to, from.col(0) * q[0] + from.col(1) * q[1]);
  return result;
}

double smallest_extent(const box_t<3>& box) {
  if (box.empty()) return 0;
  const Vec3 d = box.dims();
  return std::min({d[0], d[1], d[2]});
}

// A strip of a perpendicular plate's slab crossing the growing plate: the
// line through `origin` along (-normal.y, normal.x), the slab lying from it
// along `normal` over `width`; growth is allowed over `intervals`.
struct strip_t {
  plate_p plate;
  Vec2 origin;
  Vec2 normal;
  double width = 0;
  interval_set intervals;
};

// The rectangle lo..hi along t and b0..b1 along the strip normal, counter-
// clockwise in the plate's frame.
std::vector<Vec2> strip_rect(const strip_t& s, double lo, double hi, double b0, double b1) {
  const Vec2 t(-s.normal[1], s.normal[0]);
  auto at = [&](double a, double b) { return t * a + s.normal * b; };
  return {at(lo, b1), at(hi, b1), at(hi, b0), at(lo, b0)};
}

// The section part of the mesh at the plate's mid-plane that holds (or is
// nearest to) the plate's outline.
polys_t section_component(const abb_tree_t<3, 2>& tree, const plate_t& plate) {
  std::vector<segment_t<3>> cut;
  tree.intersect_plane(plate.mid_plane(), cut);
  std::vector<segment_t<2>> flat;
  flat.reserve(cut.size());
  for (const segment_t<3>& s : cut) flat.emplace_back(in_frame(plate.axes, s.p0), in_frame(plate.axes, s.p1));
  const std::vector<part_p> parts =
      make_parts(polygon_simplify(lines_to_polygons<2>(flat), simplify_tolerance), 0, 0, 0);
  plate_internal::check(plate.polygons.at(0).size() > 2, __PRETTY_FUNCTION__, __LINE__,
                        "plate->polygons.at(0).size() > 2");
  const Vec2 q = plate.polygons[0][1];
  double best = 1e20;
  part_p component;
  for (const part_p& part : parts) {
    const double d = polygon_signed_distance(part->polygons, q);
    if (d < best) best = d, component = part;
  }
  if (!component) throw geometry_error("grow_plate: failed to find component");
  return component->polygons;
}

}  // namespace

bool fuzzy_less(const std::pair<double, pm_face_t*>& a, const std::pair<double, pm_face_t*>& b) {
  if (b.first > fuzzy_ratio * a.first) return true;
  if (a.first < fuzzy_ratio * b.first) return a.second->id < b.second->id;
  return false;
}

bool height_less(const plate_p& a, const plate_p& b) {
  if (b->height > fuzzy_ratio * a->height) return true;
  if (a->height < fuzzy_ratio * b->height) return a->id < b->id;
  return false;
}

std::vector<plate_p> find_plates(const polymesh_t& mesh) {
  const std::vector<pm_face_t*> faces = faces_by_id(mesh);
  const double extent = smallest_extent(mesh.box());
  const double tol = depth_fraction * extent, grow = grow_fraction * extent;
  const Vec3 ref = distinct_vector(faces);
  std::vector<plate_p> plates;
  int orthogonal = 0, opposed = 0;
  double best_bad = 1;
  for (pm_face_t* f : faces) {
    const Vec3 nf = f->plane.n, pf = f->plane.p;
    // 1. Every convex neighbour at a right angle.
    const double maxdot = max_convex_dot(mesh, f);
    if (maxdot > right_angle_dot) {
      best_bad = std::min(best_bad, maxdot);
      continue;
    }
    ++orthogonal;
    // 2-3. The frame looking at the face from inside the solid.
    const Vec3 m = -nf;
    const mat_t<3, 2> axes = face_frame(m);
    const polys_t face_polys = mesh.walk_face(f, axes, true);
    // 4. Parallel faces behind it, nearest first.
    std::vector<std::pair<double, pm_face_t*>> candidates;
    for (pm_face_t* g : faces) {
      if (vorn::cross(nf, g->plane.n).sqr_magnitude() >= parallel_sqr) continue;
      const double d = vorn::dot(nf, pf - g->plane.p);
      if (d > tol) candidates.emplace_back(d, g);
    }
    // The fuzzy order is not transitive; a stable sort stays in bounds on it.
    std::stable_sort(candidates.begin(), candidates.end(), fuzzy_less);
    // 5. Sweep: the nearest overlapping face sets the thickness; opposite
    // faces at that depth give the outline.
    double height = std::numeric_limits<double>::infinity();
    polys_t opposite;
    for (const auto& [d, g] : candidates) {
      if (d > height + tol) break;
      const double dot = vorn::dot(nf, g->plane.n);
      const polys_t g_polys = mesh.walk_face(g, axes, dot >= 0);
      if (polygon_intersection(face_polys, polygon_offset(g_polys, grow, false)).empty()) continue;
      height = std::min(height, d);
      if (dot < 0) opposite.insert(opposite.end(), g_polys.begin(), g_polys.end());
    }
    // 6.
    if (!std::isfinite(height) || opposite.empty()) continue;
    ++opposed;
    // 7-8. One plate per large enough part of the overlap.
    const polys_t region = polygon_intersection(face_polys, opposite);
    for (const part_p& part : make_parts(region, 0, 0, 0)) {
      if (signed_poly_area(part->polygons) < height * height) continue;
      polys_t polys = polygon_simplify(part->polygons, simplify_tolerance);
      plane_t plane(pf, m);
      mat_t<3, 2> frame = axes;
      if (vorn::dot(ref, m) < 0) {
        plane = plane_t(pf + m * height, -m);
        frame.set_col(0, -axes.col(0));
        for (auto& loop : polys) {
          std::reverse(loop.begin(), loop.end());
          for (Vec2& q : loop) q[0] = -q[0];
        }
      }
      plates.emplace_back(new plate_t(int(plates.size()), plane, frame, height, polys));
    }
  }
  std::ostringstream text;
  text << "found " << plates.size() << " initial plates\n"
       << "  planes with all orthogonal angles = " << orthogonal << "\n"
       << "  planes with an opposing plane = " << opposed << "\n"
       << "  best bad angle dot = " << best_bad << "\n";
  post("%s", text.str().c_str());
  return plates;
}

std::vector<plate_p> merge_plates(const std::vector<plate_p>& plates) {
  box_t<3> all;
  for (const plate_p& p : plates) all = all.add(p->box());
  const double eps = merge_fraction * smallest_extent(all);
  std::vector<plate_p> merged;
  for (const plate_p& p : plates) {
    p->polygons = polygon_simplify(p->polygons, simplify_tolerance);
    plate_p current = p;
    const std::vector<plate_p> snapshot = merged;
    for (const plate_p& q : snapshot) {
      if (std::abs(current->height - q->height) > eps) continue;
      if ((current->plane.n - q->plane.n).sqr_magnitude() > normal_match_sqr) continue;
      if ((current->plane.p - q->plane.p).sqr_magnitude() > eps * eps) continue;
      const polys_t q_polys = reframe(q->polygons, q->axes, current->axes);
      if (polygon_intersection(current->polygons, q_polys).empty()) continue;
      current.reset(new plate_t(current->id, current->plane, current->axes, current->height,
                                polygon_simplify(polygon_union(current->polygons, q_polys), simplify_tolerance)));
      merged.erase(std::find(merged.begin(), merged.end(), q));
    }
    merged.push_back(current);
  }
  post("reduced down to %d plates\n", int(merged.size()));
  return merged;
}

void filter_plates(std::vector<plate_p>& plates, double fraction) {
  std::stable_sort(plates.begin(), plates.end(), height_less);  // see find_plates
  for (std::size_t i = plates.size(); i-- > 0;) {
    const plate_p p = plates[i];
    const box_t<3> box = p->box();
    std::vector<polymesh_p> covering;
    for (const plate_p& q : plates) {
      if (q == p || std::abs(vorn::dot(p->plane.n, q->plane.n)) > perpendicular_dot) continue;
      if (!box.intersects(q->box())) continue;
      if (plate_outside_planes(p, q->plane, q->height) || plate_outside_planes(q, p->plane, p->height)) continue;
      covering.push_back(q->mesh());
    }
    if (covering.empty()) continue;
    const polymesh_p solid = p->mesh();
    if (solid->volume() * (1 - fraction) > mesh_difference_volume(solid, covering)) {
      plates[i] = plates.back();
      plates.pop_back();
    }
  }
  post("filtered down to %d plates\n", int(plates.size()));
}

void grow_plates(const polymesh_t& mesh, const std::vector<plate_p>& plates) {
  const abb_tree_t<3, 2> tree(mesh.triangulate(false));
  std::vector<plate_p> copies;
  for (const plate_p& p : plates) {
    plate_p copy(new plate_t(p->id, p->plane, p->axes, p->height, p->polygons));
    grow_plate(tree, copy, plates, false);
    copies.push_back(copy);
  }
  for (const plate_p& p : plates) grow_plate(tree, p, copies, true);
}

void grow_plate(const abb_tree_t<3, 2>& tree, plate_p plate, const std::vector<plate_p>& others, bool restrict) {
  const double eps = grow_eps_fraction * plate->height;
  // 1-2. The mesh's material in the plate's mid-plane around the plate.
  const polys_t component = section_component(tree, *plate);
  // 3-4. The slabs of the perpendicular plates, where they lie inside the section.
  const Vec3 mid = plate->mid_plane().p;
  std::vector<strip_t> strips;
  for (const plate_p& q : others) {
    if (std::abs(vorn::dot(q->plane.n, plate->plane.n)) > perpendicular_dot) continue;
    const Vec2 d = in_frame(plate->axes, q->plane.n);
    const double lower = vorn::dot(in_frame(plate->axes, q->plane.p), d);
    const double upper = vorn::dot(in_frame(plate->axes, q->upper_plane().p), -d);
    strips.push_back({q, d * lower, d, q->height, {}});
    strips.push_back({q, (-d) * upper, -d, q->height, {}});
  }
  for (strip_t& s : strips) {
    const Vec2 t(-s.normal[1], s.normal[0]);
    s.intervals = polygon_strip_intersection(component, s.origin + s.normal * eps, t, s.width - 2 * eps);
    if (restrict) {
      const Vec3 along = plate->axes.col(0) * t[0] + plate->axes.col(1) * t[1];
      const interval_set inside =
          polygon_line_intersection(s.plate->polygons, in_frame(s.plate->axes, mid), in_frame(s.plate->axes, along));
      s.intervals = intervals_intersection(s.intervals, intervals_thicken(inside, restrict_widening * eps));
    }
  }
  // 5. Grow into every slab the plate touches, where the section allows it.
  for (int iteration = 0; iteration < grow_iterations; ++iteration) {
    polys_t additions;
    for (const strip_t& s : strips) {
      const Vec2 t(-s.normal[1], s.normal[0]);
      const double c = vorn::dot(s.origin, s.normal);
      const interval_set touch = polygon_line_intersection(plate->polygons, s.normal * (c - eps), t);
      for (const vorn::Box<double>& span : intervals_intersection(s.intervals, touch)) {
        const polys_t probe = {strip_rect(s, span.min + eps, span.max - eps, c + eps, c + s.width - eps)};
        if (polygon_difference(probe, plate->polygons).empty()) continue;
        additions.push_back(strip_rect(s, span.min, span.max, c - eps, c + s.width));
      }
    }
    if (additions.empty()) break;
    plate->polygons = polygon_simplify(polygon_union(plate->polygons, additions), simplify_tolerance);
  }
}

void snap_mesh_to_constant_height(polymesh_t& mesh, const std::vector<plate_p>& plates, double height) {
  const box_t<3> box = mesh.box();
  const double tol = box.empty() ? 0 : snap_fraction * box.dims().max();
  mesh.compute_points();
  const std::vector<pm_face_t*> faces = faces_by_id(mesh);
  // Every move is found first and made only when no face is claimed twice,
  // so a refused snap leaves the mesh as it was.
  std::unordered_set<pm_face_t*> claimed;
  std::vector<std::pair<pm_face_t*, double>> moves;
  for (const plate_p& p : plates) {
    const double shift = (height - p->height) * 0.5;
    const polys_t inner = polygon_offset(p->polygons, -tol, false);
    const plane_t sides[2] = {plane_t(p->plane.p, -p->plane.n), p->upper_plane()};
    for (int side = 0; side < 2; ++side) {
      const plane_t& face_plane = sides[side];
      for (pm_face_t* f : faces) {
        if ((f->plane.n - face_plane.n).sqr_magnitude() > snap_normal_sqr) continue;
        if (std::abs(vorn::dot(f->plane.p - face_plane.p, face_plane.n)) > tol) continue;
        if (polygon_intersection(mesh.walk_face(f, p->axes, side == 0), inner).empty()) continue;
        if (!claimed.insert(f).second)
          throw geometry_error("snap_mesh_to_constant_height: tried to shift the same plane twice");
        moves.emplace_back(f, shift);
      }
    }
  }
  for (const auto& [f, shift] : moves) f->plane.p += f->plane.n * shift;
  mesh.points.clear();
}

std::vector<Vec2> axis_rect(Vec2 axis, const box_t<2>& box) {
  const Vec2 perp(-axis[1], axis[0]);
  auto at = [&](double u, double v) { return axis * u + perp * v; };
  return {at(box.min[0], box.min[1]), at(box.max[0], box.min[1]), at(box.max[0], box.max[1]),
          at(box.min[0], box.max[1])};
}

}  // namespace plyvex
