/*
 * Does set algebra on intervals with one sweep that counts how many intervals cover each position.
 * Union and intersection differ only in the depth they ask for, and difference is an intersection
 * with a complement built on the spot. Two further functions convert between points on a line and
 * intervals of their parameters.
 */
#include "fab/geom/intervals.h"

#include <algorithm>
#include <utility>

#include "vorn/debug.h"

namespace plyvex {

using vorn::Vec2;

namespace {

#define INTERVALS_CHECK(condition)                                                                          \
  do {                                                                                                      \
    if (!(condition))                                                                                       \
      vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/intervals", __LINE__, #condition, nullptr); \
  } while (0)

// The set covered by more than depth_contour intervals of a and b together:
// depth 0 is the union, depth 1 the intersection of two normal-form sets.
interval_set intervals_csg(const interval_set& a, const interval_set* b, int depth_contour) {
  // 1.-2. End-point events; at equal positions closings (-1) sort first, so
  // touching intervals stay apart and zero-length ones vanish.
  std::vector<std::pair<double, int>> events;
  events.reserve(2 * (a.size() + (b ? b->size() : 0)));
  for (const interval_set* s : {&a, b}) {
    if (!s) continue;
    for (const auto& iv : *s) {
      events.emplace_back(iv.min, +1);
      events.emplace_back(iv.max, -1);
    }
  }
  std::sort(events.begin(), events.end());
  // 3. r + depth_contour intervals cover the current position.
  int depth = -depth_contour;
  std::vector<double> points;
  for (const auto& [position, step] : events) {
    // A boundary lies where the shifted depth goes from 0 to 1 or back. For [0,2] and [1,3],
    // contour 0 records 0 and 3, while contour 1 starts at depth -1 and records 1 and 2.
    if ((step > 0 && depth == 0) || (step < 0 && depth == 1)) points.push_back(position);
    depth += step;
  }
  // 4.-5. Pair the points; check the sweep.
  const int count = int(points.size());
  INTERVALS_CHECK(!(count & 1));
  INTERVALS_CHECK(depth == -depth_contour);
  interval_set result;
  result.reserve(count / 2);
  for (int i = 0; i + 1 < count; i += 2) result.emplace_back(points[i], points[i + 1]);
  INTERVALS_CHECK(count == 2 * (int)result.size());
  return result;
}

}  // namespace

// The way back through intervals_to_points needs a unit v: with o = 0 and v = (2, 0), the point
// (1, 0) gets t = 2 and returns as (4, 0).
interval_set points_to_intervals(const std::vector<Vec2>& points, Vec2 o, Vec2 v) {
  INTERVALS_CHECK(!(points.size() & 1));
  std::vector<double> t;
  t.reserve(points.size());
  for (const Vec2& x : points) t.push_back(vorn::dot(x - o, v));
  std::sort(t.begin(), t.end());
  interval_set result;
  result.reserve(t.size() / 2);
  for (size_t i = 0; i + 1 < t.size(); i += 2) result.emplace_back(t[i], t[i + 1]);
  return result;
}

std::vector<Vec2> intervals_to_points(const interval_set& s, Vec2 o, Vec2 v) {
  std::vector<Vec2> points;
  points.reserve(2 * s.size());
  for (const auto& iv : s) {
    points.push_back(o + v * iv.min);
    points.push_back(o + v * iv.max);
  }
  return points;
}

interval_set intervals_union(const interval_set& a) { return intervals_csg(a, nullptr, 0); }

interval_set intervals_union(const interval_set& a, const interval_set& b) { return intervals_csg(a, &b, 0); }

interval_set intervals_intersection(const interval_set& a, const interval_set& b) {
  // Depth does not tell which set an interval came from, so overlaps within a alone would count as
  // common: [0,2] and [1,3] in a with an empty b would give [1,2].
  return intervals_csg(a, &b, 1);
}

interval_set intervals_difference(const interval_set& a, const interval_set& b) {
  if (a.empty()) return {};
  // The complement of b within a range well beyond a, intersected with a.
  const double lo = a.front().min, hi = a.back().max, w = hi - lo;
  interval_set complement;
  complement.reserve(b.size() + 1);
  // The margin w keeps the outer ends of the complement away from a's own ends. For a = [0,10] and
  // b = [3,4] the complement is [-10,3], [4,20], and the result is [0,3], [4,10].
  double start = lo - w;
  for (const auto& iv : b) {
    complement.emplace_back(start, iv.min);
    start = iv.max;
  }
  complement.emplace_back(start, hi + w);
  return intervals_csg(a, &complement, 1);
}

double intervals_length(const interval_set& s) {
  double sum = 0;
  for (const auto& iv : s) sum += iv.max - iv.min;
  return sum;
}

interval_set intervals_negate(const interval_set& s) {
  interval_set result;
  result.reserve(s.size());
  // Walking backwards keeps the mirrored set ascending: [1,2], [5,6] becomes [-6,-5], [-2,-1].
  for (auto it = s.rbegin(); it != s.rend(); ++it) result.emplace_back(-it->max, -it->min);
  return result;
}

interval_set intervals_thicken(const interval_set& s, double r) {
  interval_set grown;
  grown.reserve(s.size());
  for (const auto& iv : s) grown.emplace_back(iv.min - r, iv.max + r);
  // Growth can make neighbours overlap, so the union restores normal form. [0,1] and [2,3] merge
  // for r = 0.6 but only touch, and stay apart, for r = 0.5.
  return intervals_union(grown);
}

}  // namespace plyvex
