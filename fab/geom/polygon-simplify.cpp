#include "fab/geom/polygon-simplify.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fab/geom/intervals.h"
#include "fab/geom/polygon.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// Direction of a zero-length edge in the straightness test.
const Vec2 zero_edge_direction(1, 0);

Vec2 unit_or_default(const Vec2& v) {
  double l = v.magnitude();
  return l > 0 ? v / l : zero_edge_direction;
}

// The points whose turn chord exceeds the limit (squared). The incoming
// direction comes from the last point kept (the list's last point until one
// is kept), so a gentle curve sampled
// finely keeps a point wherever the turn since then has grown past the
// limit instead of vanishing point by point.
std::vector<Vec2> drop_straight(const std::vector<Vec2>& poly, double chord2) {
  const size_t n = poly.size();
  std::vector<Vec2> kept;
  kept.reserve(n);
  for (size_t i = 0; i < n; i++) {
    const Vec2& prev = kept.empty() ? poly[n - 1] : kept.back();
    const Vec2& next = poly[(i + 1) % n];
    Vec2 u_in = unit_or_default(poly[i] - prev), u_out = unit_or_default(next - poly[i]);
    if ((u_out - u_in).sqr_magnitude() > chord2) kept.push_back(poly[i]);
  }
  return kept;
}

// The points at least sqrt(limit2) from the last point kept (from the
// list's last point until one is kept), so a dense run thins out to points about that far apart
// instead of collapsing to its first point.
std::vector<Vec2> drop_crowded(const std::vector<Vec2>& poly, double limit2) {
  const size_t m = poly.size();
  std::vector<Vec2> kept;
  kept.reserve(m);
  for (size_t i = 0; i < m; i++) {
    const Vec2& prev = kept.empty() ? poly[m - 1] : kept.back();
    if ((poly[i] - prev).sqr_magnitude() >= limit2) kept.push_back(poly[i]);
  }
  return kept;
}

// Where an edge meets the strip 0 <= offset <= width, the parameter span it
// covers there; false when it misses the strip.
bool edge_span(Vec2 a, Vec2 b, const Vec2& origin, const Vec2& direction, const Vec2& normal, double width,
               vorn::Box<double>& span) {
  double ta = dot(a - origin, normal), tb = dot(b - origin, normal);
  double wa = dot(a - origin, direction), wb = dot(b - origin, direction);
  if (ta > tb) {
    std::swap(ta, tb);
    std::swap(wa, wb);
  }
  if (!(tb >= 0 && ta <= width)) return false;
  double start = wa, end = wb;
  if (ta < 0) start = wa - ta * (wb - wa) / (tb - ta);
  if (tb > width) end = wa + (wb - wa) * (width - ta) / (tb - ta);
  span = vorn::Box<double>(std::min(start, end), std::max(start, end));
  return true;
}

}  // namespace

std::vector<Vec2> polygon_simplify(vorn::RawArray<const Vec2> poly, double tolerance) {
  if (!std::isfinite(tolerance))
    throw std::invalid_argument(vorn::format_helper("polygon_simplify: tolerance %g is not a number", tolerance));
  std::vector<Vec2> work(poly.begin(), poly.end());
  if (work.empty()) return work;
  // 1. Limits, both compared with squared lengths.
  Vec2 sizes = vorn::bounding_box(poly).sizes();
  double extent = std::max(sizes.x, sizes.y);
  double crowd2 = (extent * tolerance) * (extent * tolerance), chord2 = tolerance * tolerance;
  // 2.-4. Each round either removes a point or ends, so at most n rounds.
  for (;;) {
    std::vector<Vec2> straightened = drop_straight(work, chord2);
    std::vector<Vec2> spaced = drop_crowded(straightened, crowd2);
    bool done = spaced.size() == straightened.size();
    work = std::move(spaced);
    if (done) return work;
  }
}

std::vector<std::vector<Vec2>> polygon_simplify(const std::vector<std::vector<Vec2>>& polys, double tolerance) {
  std::vector<std::vector<Vec2>> result;
  result.reserve(polys.size());
  for (const auto& poly : polys) result.push_back(polygon_simplify(vorn::RawArray<const Vec2>(poly), tolerance));
  double threshold = std::abs(signed_poly_area(result)) * tolerance * tolerance;
  for (size_t i = result.size(); i-- > 0;) {
    if (poly_area(result[i]) <= threshold) {
      std::swap(result[i], result.back());
      result.pop_back();
    }
  }
  return result;
}

std::vector<vorn::Box<double>> polygon_strip_intersection(const std::vector<std::vector<Vec2>>& polys, Vec2 origin,
                                                          Vec2 direction, double width) {
  // 9. Where both borders of the strip run inside.
  Vec2 normal(direction.y, -direction.x);
  interval_set inside = intervals_intersection(polygon_line_intersection(polys, origin, direction),
                                               polygon_line_intersection(polys, origin + width * normal, direction));
  // 10. What every edge covers inside the strip.
  interval_set spans;
  for (const auto& poly : polys) {
    const size_t n = poly.size();
    for (size_t i = 0; i < n; i++) {
      vorn::Box<double> span;
      if (edge_span(poly[(i + n - 1) % n], poly[i], origin, direction, normal, width, span)) spans.push_back(span);
    }
  }
  // 11. Inside stretches clear of every edge.
  return intervals_difference(inside, intervals_union(spans));
}

}  // namespace plyvex
