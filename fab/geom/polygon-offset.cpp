/*
 * Moves polygon outlines and open polylines sideways by a signed distance, positive to the right
 * of travel, so counter-clockwise borders grow and clockwise holes close up. Two methods sit
 * behind the public functions. The miter path moves each vertex on its own and keeps the point
 * count; the line path shifts whole edge lines, discards those that vanish and rebuilds the
 * corners with intersect, so it may return fewer points or none. The overloads for sets treat each
 * loop separately and leave out empty results, and loops that come to overlap are not merged.
 */
#include "fab/geom/polygon-offset.h"

#include <cmath>
#include <list>

#include "fab/base/mat.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

const char* const source = "fab/geom/polygon";
// Below this cross product of the unit edge directions a vertex counts as
// straight (or turning straight back): the miter uses the mean normal.
constexpr double straight_cross = 1e-6;
// Squared difference of unit normals below which two lines run the same way.
constexpr double same_direction = 1e-6;
// |n_prev + n_next|^2 at 135 degrees between the normals: 2 - sqrt 2.
constexpr double within_135_degrees = 0.585786437626905;
// Residual allowed when checking a line crossing.
constexpr double crossing_residual = 1e-6;
constexpr double sqrt2 = 1.4142135623730951;

// Coincident points have no direction, so +x stands in; dividing by the zero length would spread
// NaN into the result.
inline Vec2 unit_direction(const Vec2& from, const Vec2& to) {
  Vec2 e = to - from;
  double len = e.magnitude();
  return len == 0 ? Vec2(1, 0) : e / len;
}

Vec2 right_normal(const Vec2& u) { return Vec2(u.y, -u.x); }

// The result has a component d along both edge normals, which puts the moved vertex on both
// shifted edges. With u_in (1,0), u_out (0,1) and d = 1, c is 1 and the offset is (1,-1). Its
// length grows without bound as the path nears a full reversal, until the mean normal takes over.
Vec2 miter(const Vec2& u_in, const Vec2& u_out, double d) {
  double c = cross(u_in, u_out);
  if (std::abs(c) > straight_cross) return (d / c) * (u_in - u_out);
  return (d / 2) * (right_normal(u_in) + right_normal(u_out));
}

// Miter offset; a limit below zero means none. Each edge's direction is
// worked out once and serves both of its ends.
std::vector<Vec2> miter_offset(const std::vector<Vec2>& poly, double d, double limit) {
  size_t n = poly.size();
  std::vector<Vec2> out(n);
  if (n == 0) return out;
  Vec2 u_in = unit_direction(poly[n - 1], poly[0]);
  for (size_t i = 0; i < n; i++) {
    Vec2 u_out = unit_direction(poly[i], poly[i + 1 == n ? 0 : i + 1]);
    Vec2 o = miter(u_in, u_out, d);
    if (limit >= 0) {
      double len = o.magnitude();
      // Shortening keeps the direction of the miter, so a sharp tip is pulled back without adding
      // points, and its two edges end up closer than d there.
      if (len > limit) o = o * (limit / len);
    }
    out[i] = poly[i] + o;
    u_in = u_out;
  }
  return out;
}

std::vector<Vec2> line_offset(const std::vector<Vec2>& poly, double d) {
  size_t n = poly.size();
  if (!(n >= 3))
    vorn::debug::assertion_failed("std::vector<Vec2> plyvex::polygon_offset(const std::vector<Vec2>&, double, bool)",
                                  source, __LINE__, "n >= 3", nullptr);
  std::list<line_t> lines;
  for (size_t k = 0; k < n; k++) {
    const Vec2& a = poly[(k + n - 1) % n];
    const Vec2& b = poly[k];
    Vec2 e = b - a;
    double len = e.magnitude();
    line_t l;
    l.normal = len == 0 ? Vec2(1, 0) : right_normal(e / len);
    // A line is the set of points x with dot(normal, x) == dot, so adding d shifts it along its
    // unit normal.
    l.dot = dot(l.normal, a) + d;
    lines.push_back(l);
  }
  auto prev_of = [&](std::list<line_t>::iterator it) { return it == lines.begin() ? std::prev(lines.end()) : std::prev(it); };
  auto next_of = [&](std::list<line_t>::iterator it) {
    auto nx = std::next(it);
    return nx == lines.end() ? lines.begin() : nx;
  };
  // One pruning pass over the original lines.
  for (auto it = lines.begin(); it != lines.end() && lines.size() > 1;) {
    const line_t& s = *it;
    const line_t& prev = *prev_of(it);
    const line_t& next = *next_of(it);
    // Each erase changes the neighbours seen by the next step, so a run of collinear edges shrinks
    // to one line instead of vanishing.
    bool drop = (s.normal - prev.normal).sqr_magnitude() < same_direction ||
                (next.normal - s.normal).sqr_magnitude() < same_direction;
    // Dropping s makes prev and next adjacent, so the length test is skipped when they run nearly
    // opposite ways and would meet far off or not at all.
    if (!drop && (prev.normal + next.normal).sqr_magnitude() >= within_135_degrees) {
      Vec2 x1 = intersect(prev, s), x2 = intersect(s, next);
      // The second vector is the edge's own direction, so a result of zero or less means the
      // shifted edge has shrunk away or reversed. A unit edge between two 45 degree left turns
      // changes by about 0.83 d; at d = -1.5 it measures -0.24 and goes.
      drop = dot(x2 - x1, Vec2(-s.normal.y, s.normal.x)) <= 0;
    }
    it = drop ? lines.erase(it) : std::next(it);
  }
  std::vector<Vec2> out;
  if (lines.size() < 3) return out;
  // Starting from the last line closes the loop. With nothing pruned, the first point out belongs
  // to the last input point, one place off the order of the miter path.
  const line_t* previous = &lines.back();
  for (const line_t& l : lines) {
    out.push_back(intersect(*previous, l));
    previous = &l;
  }
  return out;
}

}  // namespace

Vec2 intersect(const line_t& a, const line_t& b) {
  mat_t<2, 2> m;
  m(0, 0) = a.normal.x;
  m(0, 1) = a.normal.y;
  m(1, 0) = b.normal.x;
  m(1, 1) = b.normal.y;
  mat_t<2, 2> inv = m.inv();
  Vec2 x(inv(0, 0) * a.dot + inv(0, 1) * b.dot, inv(1, 0) * a.dot + inv(1, 1) * b.dot);
  const char* fn = "Vec2 plyvex::intersect(const line_t&, const line_t&)";
  // The negated comparison also catches NaN. The tolerance is absolute, in coordinate units,
  // whatever the size of the polygon.
  if (!(std::abs(dot(a.normal, x) - a.dot) < crossing_residual))
    vorn::debug::assertion_failed(fn, source, __LINE__, "abs(dot(a.normal,x)-a.dot) < 1e-6", nullptr);
  if (!(std::abs(dot(b.normal, x) - b.dot) < crossing_residual))
    vorn::debug::assertion_failed(fn, source, __LINE__, "abs(dot(b.normal,x)-b.dot) < 1e-6", nullptr);
  return x;
}

std::vector<Vec2> polygon_offset(const std::vector<Vec2>& poly, double distance, bool line_mode) {
  return line_mode ? line_offset(poly, distance) : miter_offset(poly, distance, -1);
}

std::vector<std::vector<Vec2>> polygon_offset(const std::vector<std::vector<Vec2>>& polys, double distance,
                                              bool line_mode) {
  std::vector<std::vector<Vec2>> out;
  for (const auto& p : polys) {
    std::vector<Vec2> q = polygon_offset(p, distance, line_mode);
    if (!q.empty()) out.push_back(std::move(q));
  }
  return out;
}

std::vector<Vec2> clamped_polygon_offset(const std::vector<Vec2>& poly, double distance, double clamp) {
  // A right-angled corner needs a miter of sqrt2 times the distance, so smaller clamps are raised
  // to keep such corners whole. The absolute value matters for inward offsets, since a negative
  // limit would switch clamping off.
  return miter_offset(poly, distance, std::max(clamp, sqrt2) * std::abs(distance));
}

std::vector<std::vector<Vec2>> clamped_polygon_offset(const std::vector<std::vector<Vec2>>& polys, double distance,
                                                      double clamp) {
  std::vector<std::vector<Vec2>> out;
  for (const auto& p : polys) {
    std::vector<Vec2> q = clamped_polygon_offset(p, distance, clamp);
    if (!q.empty()) out.push_back(std::move(q));
  }
  return out;
}

std::vector<Vec2> open_polygon_offset(const std::vector<Vec2>& polyline, double d) {
  size_t n = polyline.size();
  if (!(n >= 2))
    vorn::debug::assertion_failed("std::vector<Vec2> plyvex::open_polygon_offset(const std::vector<Vec2>&, double)",
                                  source, __LINE__, "n >= 2", nullptr);
  std::vector<Vec2> out(n);
  // An end has a single edge and moves square to it. For (0,0), (4,0), (4,4) and d = 1 the result
  // is (0,-1), (5,-1), (5,4).
  out[0] = polyline[0] + d * right_normal(unit_direction(polyline[0], polyline[1]));
  out[n - 1] = polyline[n - 1] + d * right_normal(unit_direction(polyline[n - 2], polyline[n - 1]));
  for (size_t i = 1; i + 1 < n; i++)
    out[i] = polyline[i] + miter(unit_direction(polyline[i - 1], polyline[i]),
                                 unit_direction(polyline[i], polyline[i + 1]), d);
  return out;
}

}  // namespace plyvex
