/*
 * Samples a smooth curve through 2D control points and cuts a model with planes that stand across
 * it. span_point picks four neighbouring controls and weights them by cr_mx; spline_points and
 * pt_from_s are both built on it. The tessellator resamples the curve until its chords are short
 * enough and lifts the points into 3D. slice_spline then adds up the chords, gathers planes in a
 * map ordered by arc length and cuts them in that order, so a near repeat is found by looking at
 * the last plane cut.
 */
#include "fab/geom/zuzara-curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/box.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/plane.h"
#include "fab/geom/polygon-boolean.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

// Rows go with t^3, t^2, t and 1, columns with p0 to p3. The first three rows sum to 0 and the
// last to 1, so the weights sum to 1 for any t and the curve moves with its control points. At t =
// 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
const double cr_mx[4][4] = {
    {-0.5, 1.5, -1.5, 0.5},
    {1, -2.5, 2, -0.5},
    {-0.5, 0, 0.5, 0},
    {0, 1, 0, 0},
};

namespace {

// Samples per span the tessellation starts from before it refines.
constexpr int first_samples_per_span = 5;
// The curve's planes reach this far beyond its ends (in arc length), i.e.
// across any model.
constexpr double beyond_the_ends = 1e10;
// Rounding slack when the even positions are counted from a range, in
// spacings, and when listed positions are matched against it, in inches.
constexpr double position_slack = 1e-8;
constexpr double listed_slack = 0.000001;
// A plane closer than this share of the spacing to the last plane cut adds
// nothing but a near copy of that slice.
constexpr double near_plane_share = 0.1;

const char* const source_path = "fab/geom/zuzara";

void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

void require_positive(const char* name, double value) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(value > 0) || !std::isfinite(value))
    throw invalid_input_error(
        vorn::format_helper("%s must be a finite length greater than 0 (it is %g)", name, value));
}

template <class P>
P spline_point(const P& p0, const P& p1, const P& p2, const P& p3, double t) {
  const double powers[4] = {t * t * t, t * t, t, 1};
  double w[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) w[k] += powers[i] * cr_mx[i][k];
  return p0 * w[0] + p1 * w[1] + p2 * w[2] + p3 * w[3];
}

// The spline point of span k at t, neighbours clamped into the list.
Vec2 span_point(const std::vector<Vec2>& c, long k, double t) {
  const long last = long(c.size()) - 1;
  // With two controls, span 0 uses c0, c0, c1, c1. Clamping also lets k be the last index at t =
  // 0, which gives the last control point; pt_from_s gets there when its walk ends exactly on the
  // curve's end.
  auto at = [&](long i) { return c[size_t(std::max(0L, std::min(last, i)))]; };
  return spline_point(at(k - 1), at(k), at(k + 1), at(k + 2), t);
}

}  // namespace

std::vector<Vec2> spline_points(const std::vector<Vec2>& controls, int n) {
  if (controls.empty()) throw invalid_input_error("spline_points: no control point");
  if (n < 0) throw invalid_input_error(vorn::format_helper("spline_points: %d samples per span", n));
  std::vector<Vec2> out;
  out.reserve(1 + (controls.size() - 1) * (size_t(n) + 1));
  out.push_back(controls[0]);
  // Starting at i = 1 keeps a joint from appearing twice, since i = n + 1 gives t = 1 and already
  // lands on the next control point. Three controls with n = 5 give 1 + 2 * 6 = 13 points.
  for (long k = 0; k + 1 < long(controls.size()); k++)
    for (int i = 1; i <= n + 1; i++) out.push_back(span_point(controls, k, double(i) / (n + 1)));
  return out;
}

Vec2 pt_from_s(double s, double step, const std::vector<Vec2>& controls) {
  if (controls.size() < 2 || s <= 0) return Vec2(0, 0);
  const double end = double(controls.size() - 1);
  if (!(step > 0) || end / step > double(max_curve_samples))
    throw invalid_input_error(vorn::format_helper("pt_from_s: a parameter step of %g is refused", step));
  Vec2 previous = controls[0];
  double length = 0;
  // The parameter is i * step rather than a running sum, so rounding does not build up. The result
  // is the first sample at or past s, not a point interpolated between samples.
  for (long i = 1; i * step <= end; i++) {
    const double u = i * step, k = std::floor(u);
    const Vec2 p = span_point(controls, long(k), u - k);
    length += (p - previous).magnitude();
    if (length >= s) return p;
    previous = p;
  }
  return Vec2(0, 0);
}

namespace slicer {

catmull_rom_tessellator_t::catmull_rom_tessellator_t(const std::vector<Vec2>& spline, const mat_t<3>& frame)
    : m_spline(spline), m_frame(frame) {
  check(m_spline.size() > 1, __PRETTY_FUNCTION__, __LINE__, "m_spline.size() > 1");
}

void catmull_rom_tessellator_t::tessellate(double spacing, std::vector<Vec3>& points) const {
  require_positive("curve tessellation spacing", spacing);
  std::vector<Vec2> flat_points;
  for (long n = first_samples_per_span;; n *= 2) {
    // Counted in doubles and before sampling, so a tiny spacing is refused without building the
    // list, and n stays small enough for the cast to int below.
    if (double(m_spline.size() - 1) * double(n + 1) + 1 > double(max_curve_samples))
      throw invalid_input_error(vorn::format_helper(
          "a tessellation spacing of %g needs more than %ld points along the curve", spacing, max_curve_samples));
    flat_points = spline_points(m_spline, int(n));
    bool fine = true;
    for (size_t i = 1; i < flat_points.size() && fine; i++)
      fine = (flat_points[i] - flat_points[i - 1]).sqr_magnitude() <= spacing * spacing;
    if (fine) break;
  }
  check(flat_points.size() > 4, __PRETTY_FUNCTION__, __LINE__, "flat_points.size() > 4");
  const Vec3 x = m_frame.col(0), y = m_frame.col(1);
  points.resize(flat_points.size());
  for (size_t i = 0; i < flat_points.size(); i++) points[i] = x * flat_points[i].x + y * flat_points[i].y;
}

}  // namespace slicer

namespace zuzara {

std::vector<slice_p> slice_spline(const abb_tree_t<3, 2>& tree, std::string base_name, mat_t<3> frame, double spacing,
                                  double offset, std::vector<double> depths, const slicer::path_tessellator_t& path,
                                  const prop_manager& props) {
  if (tree.box().empty()) return {};
  // Listed positions are searched by bisection: they must be in order.
  std::sort(depths.begin(), depths.end());
  // 1. The path, finely enough for the planes' spacing.
  require_positive("curve slice spacing", spacing);
  // Listed depths may lie closer together than spacing, so the sampling then follows the stock's
  // thickness. spacing must be positive even so, because step 4 measures near repeats with it.
  double fine = depths.empty() ? spacing / 10 : props.get_value_of<double>("stock_depth") / 10;
  std::vector<Vec3> q;
  path.tessellate(fine, q);
  check(q.size() > 4, __PRETTY_FUNCTION__, __LINE__, "points.size()>4");
  // 2. Arc lengths.
  std::vector<double> arc(q.size(), 0.0);
  for (size_t i = 1; i < q.size(); i++) arc[i] = arc[i - 1] + (q[i] - q[i - 1]).magnitude();
  // 3. The planes, by position along the path; the earlier segment's plane
  // wins a position two segments share.
  const box_t<3>& box = tree.box();
  std::map<double, plane_t> planes;
  for (size_t j = 1; j < q.size(); j++) {
    const Vec3 d = q[j] - q[j - 1];
    const double length = d.magnitude();
    if (length == 0) continue;
    const Vec3 t = d / length;
    // The first and last segments own the range beyond the ends, which carries the planes straight
    // on past the curve.
    double own_lo = j == 1 ? -beyond_the_ends : arc[j - 1];
    double own_hi = j + 1 == q.size() ? beyond_the_ends : arc[j];
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int c = 0; c < 8; c++) {
      const Vec3 corner(c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y, c & 4 ? box.max.z : box.min.z);
      // Projects a box corner onto the segment's line as an arc length, so lo and hi bound the
      // positions where a plane across this segment can meet the model.
      const double v = arc[j - 1] + dot(corner - q[j - 1], t);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    lo = std::max(lo, own_lo);
    hi = std::min(hi, own_hi);
    if (lo > hi) continue;
    auto add = [&](double v) {
      planes.emplace(v, plane_t(q[j - 1] + t * (v - arc[j - 1]), t));
      if (long(planes.size()) > max_planes_per_axis)
        throw invalid_input_error(vorn::format_helper(
            "curve slices %g apart give more than the %ld planes allowed", spacing, max_planes_per_axis));
    };
    if (depths.empty()) {
      // The slack keeps a plane that rounding puts just outside the range: a quotient of
      // 1.000000001 still gives first = 1. With lo = 0.5, hi = 2, spacing 0.5 and offset 0 the
      // multiples run from 1 to 4.
      const double first = std::ceil((lo - offset) / spacing - position_slack);
      const double last = std::floor((hi - offset) / spacing + position_slack);
      if (last - first + 1 > double(max_planes_per_axis))
        throw invalid_input_error(vorn::format_helper(
            "curve slices %g apart give more than the %ld planes allowed", spacing, max_planes_per_axis));
      for (double l = first; l <= last; l++) add(l * spacing + offset);
    } else {
      for (auto it = std::lower_bound(depths.begin(), depths.end(), lo - listed_slack);
           it != depths.end() && *it <= hi + listed_slack; ++it)
        add(*it);
    }
  }
  // 4. Cut, skipping a plane that nearly repeats the last one cut.
  const Vec3 n = frame.col(2);
  Vec3 last(beyond_the_ends, 0, 0);
  std::vector<slice_p> slices;
  for (const auto& [v, plane] : planes) {
    // Measured between the planes' points, not their arc lengths; last also moves on for a plane
    // that met nothing. With spacing 1, listed positions 2 and 2.05 on a straight stretch give one
    // slice, at 2.
    if ((plane.p - last).magnitude() < near_plane_share * spacing) continue;
    std::vector<segment_t<3>> segments;
    tree.intersect_plane(plane, segments);
    last = plane.p;
    if (segments.empty()) continue;
    mat_t<3> across;
    across.set_col(0, n);
    across.set_col(1, cross(plane.n, n));
    across.set_col(2, plane.n);
    std::vector<std::vector<Vec2>> polygons =
        remove_self_intersections(lines_to_polygons<2>(project(across, segments)));
    // The index counts slices kept, from 1, so planes that miss the model leave no gap in the
    // numbering.
    slices.push_back(slicer::make_slice(base_name, across, int(slices.size()) + 1, dot(plane.n, plane.p), polygons,
                                        props));
    slices.back()->parameter = v;
  }
  // 5. Report.
  debug("spline slices = %d\n", int(slices.size()));
  return slices;
}

}  // namespace zuzara
}  // namespace plyvex
