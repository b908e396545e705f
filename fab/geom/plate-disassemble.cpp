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
#include <limits>
#include <map>
#include <unordered_map>

#include "fab/geom/graph.h"
#include "fab/geom/plate-internal.h"
#include "fab/geom/plate.h"
#include "fab/geom/polygon.h"

namespace plyvex {
namespace plate_joinery {

using vorn::Vec2;
using vorn::Vec3;
using plate_internal::faces_by_id;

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
  const double w1 = vorn::cross(x - c[0], c[2] - c[0]) / area;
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
      for (int k = 0; k < 3 && overlap.size() > 2; ++k)
        overlap = clip(overlap, b.corners[j][k], b.corners[j][(k + 1) % 3]);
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


bool in_group(const option_t& o, const polymesh_p& s) {
  return std::find(o.group.begin(), o.group.end(), s) != o.group.end();
}

// The groups of g that can move out along each direction without running
// into the rest of g: the leaf strongly connected components of the
// blocking graph, except g as a whole (when it has two solids or more).
template <class Blocked>
std::vector<option_t> removal_options(const std::vector<polymesh_p>& g, const std::vector<Vec3>& directions,
                                      const Blocked& blocked) {
  std::vector<option_t> options;
  for (std::size_t k = 0; k < directions.size(); ++k) {
    graph_t graph(g.size());
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < g.size(); ++j)
        if (i != j && blocked(g[i], g[j], k)) graph[i].push_back(int(j));
    for (const std::vector<int>& component : leaf_strongly_connected_components(graph)) {
      if (component.size() == g.size() && g.size() > 1) continue;
      option_t option;
      option.direction = int(k);
      for (int i : component) option.group.push_back(g[i]);
      std::sort(option.group.begin(), option.group.end(), id_less());
      options.push_back(option);
    }
  }
  return options;
}

// Sweeps of every solid along every direction against every other, each
// worked out once, when first asked.
class sweeps_t {
 public:
  sweeps_t(const std::vector<polymesh_p>& solids, const std::vector<Vec3>& directions, double tol)
      : solids_(solids), directions_(directions), tol_(tol), triangles_(solids.size()),
        known_(solids.size() * solids.size() * directions.size(), 0) {}

  // Whether solid a, moving along direction k, runs into solid b.
  bool hits(std::size_t a, std::size_t b, int k) {
    char& state = known_[(a * solids_.size() + b) * directions_.size() + std::size_t(k)];
    if (!state) state = sweep_hits(shadow(a, k), shadow(b, k), tol_) ? 2 : 1;
    return state == 2;
  }

 private:
  const projected_t& shadow(std::size_t i, int k) {
    auto found = shadows_.find({i, k});
    if (found != shadows_.end()) return found->second;
    if (triangles_[i].empty()) triangles_[i] = solids_[i]->triangulate(false);
    return shadows_.emplace(std::make_pair(i, k), project(triangles_[i], directions_[std::size_t(k)])).first->second;
  }

  const std::vector<polymesh_p>& solids_;
  const std::vector<Vec3>& directions_;
  double tol_;
  std::vector<std::vector<triangle_t<3>>> triangles_;
  std::vector<char> known_;  // 0 not yet known, 1 free, 2 hits
  std::map<std::pair<std::size_t, int>, projected_t> shadows_;
};

}  // namespace

Vec3 group_center(const std::unordered_map<polymesh_p, double, id_hash>& volumes,
                  const std::unordered_map<polymesh_p, Vec3, id_hash>& centroids,
                  const std::vector<polymesh_p>& solids) {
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
  for (const polymesh_p& s : solids)
    for (const pm_face_t* f : faces_by_id(*s)) {
      const Vec3 d = -f->plane.n;
      if (std::none_of(directions.begin(), directions.end(),
                       [&](const Vec3& e) { return (e - d).sqr_magnitude() < same_direction_sqr; }))
        directions.push_back(d);
    }
  std::sort(directions.begin(), directions.end(), [](const Vec3& a, const Vec3& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  const std::size_t nd = directions.size();
  // 3. Blocking by contact: blocked[a * n + b][k] when a, moving along k,
  // runs into b.
  std::vector<std::vector<char>> blocked(n * n, std::vector<char>(nd, 0));
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      for (const contact_t& c : solids[a]->contacts(*solids[b], contact_tolerance))
        for (std::size_t k = 0; k < nd; ++k) {
          if (vorn::dot(c[0]->plane.n, directions[k]) > blocking_dot) blocked[a * n + b][k] = 1;
          if (vorn::dot(c[1]->plane.n, directions[k]) > blocking_dot) blocked[b * n + a][k] = 1;
        }
  sweeps_t sweeps(solids, directions, tol);
  auto id_of = [&](const polymesh_p& s) { return std::size_t(index[s.get()]); };
  // An option's score (how well its direction points away from the centre)
  // and whether it is clear (no other solid of g lies ahead of it).
  auto finish_option = [&](option_t& o, const std::vector<polymesh_p>& g) {
    const Vec3& d = directions[std::size_t(o.direction)];
    Vec3 away = group_center(volumes, centroids, o.group) - center;
    away = away.magnitude() > 0 ? away / away.magnitude() : Vec3(1, 0, 0);
    o.score = vorn::dot(away, d);
    double front = std::numeric_limits<double>::infinity();
    for (const polymesh_p& s : o.group) front = std::min(front, vorn::dot(centroids[s], d));
    o.clear = std::none_of(g.begin(), g.end(), [&](const polymesh_p& s) {
      return !in_group(o, s) && vorn::dot(centroids[s], d) > front + tol;
    });
  };
  // 4. Take the groups apart, smallest removable group first.
  assembly_steps_t steps;
  std::vector<std::vector<polymesh_p>> stack{solids};
  while (!stack.empty()) {
    if (stack.back().empty()) {
      stack.pop_back();
      continue;
    }
    const std::vector<polymesh_p> g = stack.back();
    std::vector<option_t> options;
    const option_t* best = nullptr;
    // Choose among the options, then make sure the chosen group's sweep is
    // free; a sweep that hits blocks that pair and the options are made
    // again (each round blocks at least one more pair, so this ends).
    for (bool free = false; !free;) {
      options = removal_options(g, directions, [&](const polymesh_p& a, const polymesh_p& b, std::size_t k) {
        return blocked[id_of(a) * n + id_of(b)][k] != 0;
      });
      if (options.empty()) break;
      for (option_t& o : options) finish_option(o, g);
      best = &options[0];
      for (const option_t& o : options)
        if (better(o, *best)) best = &o;
      free = true;
      for (const polymesh_p& a : best->group)
        for (const polymesh_p& b : g)
          if (!in_group(*best, b) && sweeps.hits(id_of(a), id_of(b), best->direction)) {
            blocked[id_of(a) * n + id_of(b)][best->direction] = 1;
            free = false;
          }
    }
    if (options.empty()) {  // locked together: no step for these
      stack.pop_back();
      continue;
    }
    std::vector<int> ids;
    for (const polymesh_p& s : best->group) ids.push_back(s->id);
    std::sort(ids.begin(), ids.end());
    steps.emplace_back(ids, directions[best->direction]);
    std::vector<polymesh_p> rest;
    for (const polymesh_p& s : g)
      if (!in_group(*best, s)) rest.push_back(s);
    stack.back() = rest;
    if (best->group.size() >= 2) stack.push_back(best->group);
  }
  return steps;
}

assembly_steps_t disassemble(const std::vector<plate_p>& plates) {
  std::vector<polymesh_p> solids;
  for (const plate_p& p : plates) solids.push_back(p->mesh());
  return disassemble(solids);
}

bool sweep_collides(const polymesh_t& moving, const polymesh_t& still, const Vec3& direction, double tolerance) {
  return sweep_hits(project(moving.triangulate(false), direction), project(still.triangulate(false), direction),
                    tolerance);
}

int freed(const assembly_steps_t& steps) {
  int count = 0;
  for (const auto& step : steps) count += step.first.size() == 1;
  return count;
}

}  // namespace plate_joinery
}  // namespace plyvex
