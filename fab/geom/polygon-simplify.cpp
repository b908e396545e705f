#include "fab/geom/polygon-simplify.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/intervals.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

const char* const source = "fab/geom/polygon";

// Bisection steps of the largest-rectangle search. A tolerance of 1e-15
// needs about 50 once a fitting scale is known; a shape that fits nothing
// halves the start bound this often before it counts as fitting no rectangle.
constexpr int max_bisection_steps = 200;
// Windows of the search near a point, as multiples of the rectangle's size.
constexpr int first_window = 4, window_limit = 32;

// Direction of a zero-length edge in the straightness test.
const Vec2 zero_edge_direction(1, 0);

Vec2 unit_or_default(const Vec2& v) {
  double l = v.magnitude();
  return l > 0 ? v / l : zero_edge_direction;
}

// The points whose turn chord exceeds the limit (squared). The incoming
// direction comes from the last point kept (the list's last point until one
// is kept), so a gentle curve sampled finely keeps a point wherever the turn
// since then has grown past the limit instead of vanishing point by point.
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

void check_size(const char* function, const Vec2& size) {
  if (!(size.x > 0 && size.y > 0 && std::isfinite(size.x) && std::isfinite(size.y)))
    throw invalid_input_error(
        vorn::format_helper("%s: rectangle size %g by %g is not positive", function, size.x, size.y));
}

// The hexagon a rectangle of half-sizes (hw, hh) sweeps along the edge from
// a to b, counter-clockwise.
std::vector<Vec2> swept_hexagon(const Vec2& a, const Vec2& b, double hw, double hh) {
  const Vec2& l = a.x > b.x ? b : a;
  const Vec2& r = a.x > b.x ? a : b;
  if (r.y > l.y)
    return {{l.x - hw, l.y - hh}, {l.x + hw, l.y - hh}, {r.x + hw, r.y - hh},
            {r.x + hw, r.y + hh}, {r.x - hw, r.y + hh}, {l.x - hw, l.y + hh}};
  return {{l.x - hw, l.y + hh}, {l.x - hw, l.y - hh}, {r.x - hw, r.y - hh},
          {r.x + hw, r.y - hh}, {r.x + hw, r.y + hh}, {l.x + hw, l.y + hh}};
}

// The counter-clockwise rectangle of half-sizes half around centre.
std::vector<Vec2> centred_rectangle(const Vec2& centre, const Vec2& half) {
  return {centre - half, centre + Vec2(half.x, -half.y), centre + half, centre + Vec2(-half.x, half.y)};
}

}  // namespace

std::vector<Vec2> polygon_simplify(vorn::RawArray<const Vec2> poly, double tolerance) {
  if (!std::isfinite(tolerance))
    throw invalid_input_error(vorn::format_helper("polygon_simplify: tolerance %g is not a number", tolerance));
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

std::vector<std::vector<Vec2>> minkowski_minus_rectangle(const std::vector<std::vector<Vec2>>& polys, Vec2 size) {
  check_size("minkowski_minus_rectangle", size);
  const double hw = size.x / 2, hh = size.y / 2;
  // 12. One swept hexagon per edge.
  std::vector<std::vector<Vec2>> to_subtract;
  size_t count = 0;
  for (const auto& poly : polys) {
    const size_t n = poly.size();
    count += n;
    for (size_t i = 0; i < n; i++) to_subtract.push_back(swept_hexagon(poly[(i + n - 1) % n], poly[i], hw, hh));
  }
  if (count != to_subtract.size())
    vorn::debug::assertion_failed(
        "std::vector<std::vector<Vec2>> plyvex::minkowski_minus_rectangle(const std::vector<std::vector<Vec2>>&, Vec2)",
        source, __LINE__, "count == to_subtract.size()", nullptr);
  // 13. What stays clear of every edge.
  return polygon_difference(polys, to_subtract);
}

std::pair<double, Vec2> largest_rectangle_in_polygon(const std::vector<std::vector<Vec2>>& polys, Vec2 size,
                                                     double tolerance) {
  // 14. Preconditions.
  if (!(polys.size() && polys[0].size()))
    vorn::debug::assertion_failed(
        "std::pair<double, Vec2> plyvex::largest_rectangle_in_polygon(const std::vector<std::vector<Vec2>>&, Vec2, "
        "double)",
        source, __LINE__, "polys.size() && polys[0].size()", nullptr);
  check_size("largest_rectangle_in_polygon", size);
  if (!(tolerance > 0) || !std::isfinite(tolerance))
    throw invalid_input_error(
        vorn::format_helper("largest_rectangle_in_polygon: tolerance %g is not positive", tolerance));
  Vec2 centre = polys[0][0];
  // 15. Start bounds from the set's box.
  Vec2 dims = bounding_box<2>(polys).dims();
  double hi = std::min(dims.y / size.y, dims.x / size.x), lo = 0;
  if (!(hi > 0)) return {0, centre};
  // 16. Bisection; lo always fits.
  for (int step = 0; hi > (1 + tolerance) * lo; step++) {
    if (step == max_bisection_steps) {
      if (lo == 0) return {0, centre};
      throw geometry_error(vorn::format_helper(
          "largest_rectangle_in_polygon: no convergence in %d steps (scale between %g and %g)", step, lo, hi));
    }
    double mid = (lo + hi) / 2;
    if (!(lo < mid && mid < hi)) break;  // the bounds are adjacent doubles
    std::vector<std::vector<Vec2>> region = minkowski_minus_rectangle(polys, mid * size);
    if (region.empty()) {
      hi = mid;
      continue;
    }
    lo = mid;
    Vec2 c = bounding_box<2>(region).ctr();
    centre = polygon_inside(region, c) ? c : polygon_closest_point(region, c);
  }
  // 17.
  return {lo, centre};
}

std::pair<bool, Vec2> rectangle_in_polygon_near(const std::vector<std::vector<Vec2>>& polys, Vec2 size, Vec2 target) {
  check_size("rectangle_in_polygon_near", size);
  const Vec2 half = size / 2.0;
  // 18. Anchor: the target itself when inside, else the nearest boundary point.
  Vec2 anchor;
  if (polygon_inside(polys, target)) {
    anchor = target;
    if (polygon_inside(polys, box_t<2>(target - half, target + half))) return {true, target};
  } else if (!polys.empty()) {
    anchor = polygon_closest_point(polys, target);
  }
  // 19. Growing windows around the anchor.
  for (int s = first_window; s < window_limit; s *= 2) {
    post_text(stream_text("scale ", s, "\n"));
    std::vector<std::vector<Vec2>> clipped = polygon_intersection(polys, {centred_rectangle(anchor, double(s) * half)});
    std::vector<std::vector<Vec2>> region = minkowski_minus_rectangle(clipped, size);
    if (!region.empty()) return {true, polygon_closest_point(region, target)};
  }
  // 20.
  return {false, anchor};
}

}  // namespace plyvex
