// The assembly order of plates, found by taking the finished model apart:
// at each step the smallest group of solids that can move out in one
// straight direction without running into the others leaves; read
// backwards the steps put the model together.
//
// A solid is blocked in a direction by a solid it touches with a face that
// points that way (the contacts), and by any solid that lies in the way of
// its sweep along that direction (found on the solids' triangles), so each
// step is one the solids can really make.
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "fab/geom/graph.h"
#include "fab/geom/plate.h"
#include "fab/geom/polygon.h"

namespace plyvex {
namespace plate_joinery {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// Contact tolerance, relative to the meshes' size.
constexpr double contact_tolerance = 1e-3;
// A contact face blocks a direction its normal has more than this along.
constexpr double blocking_dot = 1e-3;
// Candidate directions closer than this (squared) are one.
constexpr double same_direction_sqr = 1e-8;
// Lengths compared along a direction: this fraction of the largest extent.
constexpr double length_fraction = 0.001;
// Scores within this count as equal.
constexpr double score_tolerance = 1e-3;

// A solid's triangles seen along one direction: 2D corners in the plane
// across it and the depth of each corner along it.
struct projected_t {
  std::vector<std::array<Vec2, 3>> corners;
  std::vector<Vec3> depths;
  std::vector<box_t<2>> boxes;
  box_t<2> box;
  vorn::Box<double> depth;
};

projected_t project(const std::vector<triangle_t<3>>& triangles, const Vec3& d) {
  const mat_t<3, 2> frame = plane_frame(d);
  const Vec3 u = frame.col(0), v = frame.col(1);
  projected_t p;
  for (const triangle_t<3>& t : triangles) {
    std::array<Vec2, 3> c;
    Vec3 depth;
    const Vec3 x[3] = {t.p0, t.p1, t.p2};
    box_t<2> b;
    for (int i = 0; i < 3; ++i) {
      c[i] = Vec2(vorn::dot(u, x[i]), vorn::dot(v, x[i]));
      depth[i] = vorn::dot(d, x[i]);
      b = b.add(c[i]);
      p.depth.min = std::min(p.depth.min, depth[i]);
      p.depth.max = std::max(p.depth.max, depth[i]);
    }
    const double area2 = vorn::cross(c[1] - c[0], c[2] - c[0]);
    if (area2 == 0) continue;  // edge-on: its neighbours cover it
    if (area2 < 0) std::swap(c[1], c[2]), std::swap(depth[1], depth[2]);
    p.corners.push_back(c);
    p.depths.push_back(depth);
    p.boxes.push_back(b);
    p.box = p.box.add(b);
  }
  return p;
}

// The part of the convex counter-clockwise polygon on the left of a -> b.
std::vector<Vec2> clip(const std::vector<Vec2>& poly, Vec2 a, Vec2 b) {
  std::vector<Vec2> out;
  const Vec2 e = b - a;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vec2 p = poly[i], q = poly[(i + 1) % poly.size()];
    const double sp = vorn::cross(e, p - a), sq = vorn::cross(e, q - a);
    if (sp >= 0) out.push_back(p);
    if ((sp < 0) != (sq < 0)) out.push_back(p + (q - p) * (sp / (sp - sq)));
  }
  return out;
}

// Depth of the triangle's plane over the 2D point.
double depth_at(const std::array<Vec2, 3>& c, const Vec3& depth, Vec2 x) {
  const double area = vorn::cross(c[1] - c[0], c[2] - c[0]);
  const double w1 = vorn::cross(x - c[0], c[2] - c[0]) / -area;
  const double w2 = vorn::cross(c[1] - c[0], x - c[0]) / area;
  return depth[0] + (depth[1] - depth[0]) * w1 + (depth[2] - depth[0]) * w2;
}

// Whether a, moving along the direction, runs into b: somewhere where their
// shadows overlap (by more than tol^2 in area), b's surface lies more than
// tol ahead of a's.
bool sweep_hits(const projected_t& a, const projected_t& b, double tol) {
  if (b.depth.max <= a.depth.min + tol) return false;
  const box_t<2> common = a.box.intersect(b.box);
  if (common.empty() || common.dims().min() <= tol) return false;
  for (std::size_t i = 0; i < a.corners.size(); ++i) {
    if (!a.boxes[i].intersects(b.box)) continue;
    for (std::size_t j = 0; j < b.corners.size(); ++j) {
      if (!a.boxes[i].intersects(b.boxes[j])) continue;
      std::vector<Vec2> overlap(a.corners[i].begin(), a.corners[i].end());
      for (int k = 0; k < 3 && overlap.size() > 2; ++k) overlap = clip(overlap, b.corners[j][k], b.corners[j][(k + 1) % 3]);
      if (overlap.size() < 3 || signed_poly_area(overlap) <= tol * tol) continue;
      for (const Vec2& x : overlap)
        if (depth_at(b.corners[j], b.depths[j], x) - depth_at(a.corners[i], a.depths[i], x) > tol) return true;
    }
  }
  return false;
}

struct option_t {
  std::vector<polymesh_p> group;  // sorted by id
  int direction = 0;
  bool clear = false;
  double score = 0;
};

// Fewer solids, then clear, then a clearly higher score, then the smaller
// first id, then the smaller direction index.
bool better(const option_t& c, const option_t& best) {
  if (c.group.size() != best.group.size()) return c.group.size() < best.group.size();
  if (c.clear != best.clear) return c.clear;
  if (c.score > best.score + score_tolerance) return true;
  if (c.score < best.score - score_tolerance) return false;
  if (c.group[0]->id != best.group[0]->id) return c.group[0]->id < best.group[0]->id;
  return c.direction < best.direction;
}

}  // namespace

Vec3 group_center(const std::unordered_map<polymesh_p, double, id_hash>& volumes,
                  const std::unordered_map<polymesh_p, Vec3, id_hash>& centroids, const std::vector<polymesh_p>& solids) {
  double total = 0;
  Vec3 sum(0, 0, 0);
  for (const polymesh_p& s : solids) {
    const double v = volumes.at(s);
    total += v;
    sum += centroids.at(s) * v;
  }
  return total == 0 ? Vec3(0, 0, 0) : sum / total;
}

assembly_steps_t disassemble(const std::vector<polymesh_p>& solids) {
  const std::size_t n = solids.size();
  // 1. Measures.
  std::unordered_map<polymesh_p, double, id_hash> volumes;
  std::unordered_map<polymesh_p, Vec3, id_hash> centroids;
  std::unordered_map<const polymesh_t*, int> index;
  box_t<3> all;
  for (std::size_t i = 0; i < n; ++i) {
    volumes[solids[i]] = solids[i]->volume();
    centroids[solids[i]] = solids[i]->centroid();
    index[solids[i].get()] = int(i);
    all = all.add(solids[i]->box());
  }
  const Vec3 center = group_center(volumes, centroids, solids);
  const double tol = all.empty() ? 0 : length_fraction * all.dims().max();
  // 2. Directions: the faces' normals turned inward, once each, in order.
  std::vector<Vec3> directions;
  for (const polymesh_p& s : solids) {
    std::vector<pm_face_t*> faces(s->faces.begin(), s->faces.end());
    std::sort(faces.begin(), faces.end(), id_less());
    for (const pm_face_t* f : faces) {
      const Vec3 d = -f->plane.n;
      if (std::none_of(directions.begin(), directions.end(),
                       [&](const Vec3& e) { return (e - d).sqr_magnitude() < same_direction_sqr; }))
        directions.push_back(d);
    }
  }
  std::sort(directions.begin(), directions.end(), [](const Vec3& a, const Vec3& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  const std::size_t nd = directions.size();
  // 3. Blocking: blocked[a * n + b][k] when a, moving along k, runs into b.
  std::vector<std::vector<char>> blocked(n * n, std::vector<char>(nd, 0));
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      for (const contact_t& c : solids[a]->contacts(*solids[b], contact_tolerance))
        for (std::size_t k = 0; k < nd; ++k) {
          if (vorn::dot(c[0]->plane.n, directions[k]) > blocking_dot) blocked[a * n + b][k] = 1;
          if (vorn::dot(c[1]->plane.n, directions[k]) > blocking_dot) blocked[b * n + a][k] = 1;
        }
  std::vector<std::vector<triangle_t<3>>> triangles(n);
  for (std::size_t i = 0; i < n; ++i) triangles[i] = solids[i]->triangulate(false);
  for (std::size_t k = 0; k < nd; ++k) {
    std::vector<projected_t> shadows(n);
    for (std::size_t i = 0; i < n; ++i) shadows[i] = project(triangles[i], directions[k]);
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = 0; b < n; ++b)
        if (a != b && !blocked[a * n + b][k] && sweep_hits(shadows[a], shadows[b], tol)) blocked[a * n + b][k] = 1;
  }
  // 4. Take the groups apart, smallest removable group first.
  assembly_steps_t steps;
  std::vector<std::vector<polymesh_p>> stack{solids};
  while (!stack.empty()) {
    std::vector<polymesh_p>& g = stack.back();
    if (g.empty()) {
      stack.pop_back();
      continue;
    }
    std::vector<option_t> options;
    for (std::size_t k = 0; k < nd; ++k) {
      graph_t graph(g.size());
      for (std::size_t i = 0; i < g.size(); ++i)
        for (std::size_t j = 0; j < g.size(); ++j)
          if (i != j && blocked[index[g[i].get()] * n + index[g[j].get()]][k]) graph[i].push_back(int(j));
      const Vec3& d = directions[k];
      for (const std::vector<int>& component : leaf_strongly_connected_components(graph)) {
        if (component.size() == g.size() && g.size() > 1) continue;
        option_t option;
        option.direction = int(k);
        for (int i : component) option.group.push_back(g[i]);
        std::sort(option.group.begin(), option.group.end(), id_less());
        Vec3 away = group_center(volumes, centroids, option.group) - center;
        away = away.magnitude() > 0 ? away / away.magnitude() : Vec3(1, 0, 0);
        option.score = vorn::dot(away, d);
        double front = 1e300;
        for (const polymesh_p& s : option.group) front = std::min(front, vorn::dot(centroids[s], d));
        option.clear = true;
        for (const polymesh_p& s : g)
          if (std::find(option.group.begin(), option.group.end(), s) == option.group.end() &&
              vorn::dot(centroids[s], d) > front + tol)
            option.clear = false;
        options.push_back(option);
      }
    }
    if (options.empty()) {  // locked together: no step for these
      stack.pop_back();
      continue;
    }
    const option_t* best = &options[0];
    for (const option_t& o : options)
      if (better(o, *best)) best = &o;
    std::vector<int> ids;
    for (const polymesh_p& s : best->group) ids.push_back(s->id);
    std::sort(ids.begin(), ids.end());
    steps.emplace_back(ids, directions[best->direction]);
    std::vector<polymesh_p> rest;
    for (const polymesh_p& s : g)
      if (std::find(best->group.begin(), best->group.end(), s) == best->group.end()) rest.push_back(s);
    const std::vector<polymesh_p> removed = best->group;
    g = rest;  // g is not used past this point: the push below may move it
    if (removed.size() >= 2) stack.push_back(removed);
  }
  return steps;
}

assembly_steps_t disassemble(const std::vector<plate_p>& plates) {
  std::vector<polymesh_p> solids;
  for (const plate_p& p : plates) solids.push_back(p->mesh());
  return disassemble(solids);
}

int freed(const assembly_steps_t& steps) {
  int count = 0;
  for (const auto& step : steps) count += step.first.size() == 1;
  return count;
}

}  // namespace plate_joinery
}  // namespace plyvex
