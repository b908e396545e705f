#include "fab/geom/edge-joinery-octopus.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/edge-joinery-crimpa.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

using vorn::Vec2;
using vorn::Vec3;

namespace {

constexpr double two_pi = 2 * M_PI;
// The passes stop when both the largest axis change and the largest centre
// change (relative to spider_width) fall below this.
constexpr double settled_change = 1e-6;
// A tube whose last change is above this (same measure) did not converge.
constexpr double convergence_limit = 1e-4;
// The closing edge may drift out of its arc by this much more per pass
// before it is placed again (radians).
constexpr double threshold_growth = M_PI / 100;
// The core's walk must close to this fraction of spider_width.
constexpr double closing_tolerance = 1e-10;
// A core whose area is below this fraction of spider_width squared has
// folded onto a segment: it is centred on its outline's length centroid.
constexpr double folded_area_fraction = 1e-12;

const char* const source_path = "fab/geom/edge-joinery-octopus.cpp";

void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

// The centroid of a core: the area centroid, or for a core folded onto a
// segment (no area to divide by) the centroid of its outline by length.
Vec2 core_centroid(const std::vector<Vec2>& core, double width) {
  if (std::abs(signed_poly_area(core)) > folded_area_fraction * width * width) return polygon_centroid(core);
  Vec2 sum;
  double total = 0;
  const size_t n = core.size();
  for (size_t k = 0; k < n; k++) {
    const Vec2 a = core[k], b = core[(k + 1) % n];
    const double l = (b - a).magnitude();
    sum += (a + b) * (l / 2);
    total += l;
  }
  return total > 0 ? sum / total : (n ? core[0] : Vec2());
}

}  // namespace

namespace detail {

double ccw_angle(double x, double y) {
  double r = std::fmod(x - y + 4 * M_PI, two_pi);
  // Angles the order repair moved past 3 pi leave the sum below zero.
  if (r < 0) r += two_pi;
  return r;
}

double circular_distance(double x, double y) {
  const double d = ccw_angle(x, y);
  return d > M_PI ? two_pi - d : d;
}

}  // namespace detail

Vec3 cylinder_disc_axis(double r, const edge_joinery::cylinder_t& cyl, Vec3 p, Vec3 n) {
  const Vec3 v = (p - cyl.center) / r;
  const Vec3 w = cross(cyl.axis, v);
  const Vec3 t = detail::unit_or_x(cross(n, w));
  Vec3 plus = v + t, minus = v - t;
  plus -= cyl.axis * dot(plus, cyl.axis);
  minus -= cyl.axis * dot(minus, cyl.axis);
  return detail::unit_or_x(plus.sqr_magnitude() < minus.sqr_magnitude() ? plus : minus);
}

octopus_joinery_t::octopus_joinery_t(const vorn::TriMesh& input, boost::shared_ptr<prop_manager> manager)
    : joinery_t(manager),
      keep_props(manager),
      mesh(edges_with_normals(input, skip_edges)),
      edge_diameter(get_value_of<double>(manager.get(), "edge_diameter")),
      inner_diameter(get_value_of<double>(manager.get(), "inner_diameter")),
      spider_length(get_value_of<double>(manager.get(), "spider_length")),
      spider_width(get_value_of<double>(manager.get(), "spider_width")),
      stock_depth(get_value_of<double>(manager.get(), "stock_depth")),
      max_iterations(get_value_of<int>(manager.get(), "max_iterations")) {}

octopus_joinery_t::~octopus_joinery_t() = default;

const octopus_joinery_t::cylinder_t& octopus_joinery_t::cylinder_of(int a, int b) const {
  const auto it = cylinder_map.find(key_t(a, b));
  check(it != cylinder_map.end(), __PRETTY_FUNCTION__, __LINE__, "it != cylinder_map.end()");
  return *it->second;
}

octopus_joinery_t::cylinder_t& octopus_joinery_t::cylinder_of(int a, int b) {
  return const_cast<cylinder_t&>(std::as_const(*this).cylinder_of(a, b));
}

Vec3 octopus_joinery_t::cylinder_axis(int a, int b) const {
  const cylinder_t& c = cylinder_of(a, b);
  return c.vertex0 == a ? c.axis : -c.axis;
}

void octopus_joinery_t::update_spider(int i, double threshold, pass_stats_t& stats) {
  spider_t& spider = spiders[size_t(i)];
  const std::vector<int>& ns = mesh->neighbors[size_t(i)];
  const int m = int(ns.size());
  const double W = spider_width;
  auto before = [m](int k) { return (k + m - 1) % m; };
  const Vec3 e1 = spider.frame.col(0), e2 = spider.frame.col(1);
  // 1. The tube directions projected into the connector plane.
  std::vector<double> a(static_cast<size_t>(m));
  for (int k = 0; k < m; k++) {
    const Vec3 A = cylinder_axis(i, ns[size_t(k)]);
    a[size_t(k)] = std::atan2(dot(e2, A), dot(e1, A));
  }
  // 2. Order repair: more than the one wrap-around descent means the tubes
  // no longer follow the neighbour order.
  int descents = 0;
  for (int k = 0; k < m; k++) descents += a[size_t(before(k))] > a[size_t(k)];
  if (descents >= 2) {
    int best = 0;
    double widest = -1;
    for (int k = 0; k < m; k++) {
      double gap = std::abs(a[size_t(before(k))] - a[size_t(k)]);
      if (gap > M_PI) gap = two_pi - gap;
      if (gap > widest) {
        widest = gap;
        best = k;
      }
    }
    const double lo = a[size_t(before(best))];
    double hi = a[size_t(best)];
    if (lo > hi) hi += two_pi;
    const double mid = (lo + hi) / 2;
    for (double& x : a) x = std::fmod(x - mid + 6 * M_PI, two_pi) + mid;
    double repair = 0;
    for (int j = 1; j < m; j++) {
      const int k = (best + j) % m;
      const double floor = a[size_t(before(k))];
      if (a[size_t(k)] < floor) {
        repair = std::max(repair, floor - a[size_t(k)]);
        a[size_t(k)] = floor;
      }
    }
    stats.nonmonotonic++;
    stats.repair_error = std::max(stats.repair_error, repair);
  }
  // 3. Arms.
  for (int k = 0; k < m; k++) spider.arms[size_t(k)].dir = Vec2(std::cos(a[size_t(k)]), std::sin(a[size_t(k)]));
  // 4. The closing edge, facing epsilon.
  double C = 0, S = 0;
  for (double x : a) {
    C += std::cos(x);
    S += std::sin(x);
  }
  const double epsilon = std::atan2(-S, -C);
  spider.extra = Vec2(S, -C) * W;
  // 5. Placing it: in the arc from the arm before to the arm it precedes.
  auto in_arc = [&](int k) {
    const double from = a[size_t(before(k))];
    return detail::ccw_angle(a[size_t(k)], from) >= detail::ccw_angle(epsilon, from);
  };
  bool search = spider.extra_index < 0;
  if (!search) {
    const int x = spider.extra_index;
    const double error = in_arc(x) ? 0
                                   : std::min(detail::circular_distance(epsilon, a[size_t(before(x))]),
                                              detail::circular_distance(epsilon, a[size_t(x)]));
    stats.closing_error = std::max(stats.closing_error, error);
    search = error > threshold;
  }
  if (search)
    for (int k = 0; k < m; k++)
      if (in_arc(k)) {
        spider.extra_index = k;
        break;
      }
  check(spider.extra_index >= 0, __PRETTY_FUNCTION__, __LINE__, "spider.extra_index >= 0");
  // 6. The core, walked counter-clockwise: an edge W long across each arm.
  spider.core.clear();
  Vec2 cur(0, 0);
  for (int k = 0; k < m; k++) {
    if (k == spider.extra_index) {
      spider.core.push_back(cur);
      cur += spider.extra;
    }
    spider.core.push_back(cur);
    const Vec2 edge(-std::sin(a[size_t(k)]), std::cos(a[size_t(k)]));
    spider.arms[size_t(k)].point = cur + edge * (W / 2);
    cur += edge * W;
  }
  check(spider.core.size() == ns.size() + 1, __PRETTY_FUNCTION__, __LINE__, "core.size() == neighbors.size()+1");
  check(cur.sqr_magnitude() < (closing_tolerance * W) * (closing_tolerance * W), __PRETTY_FUNCTION__, __LINE__,
        "sqr_len(next) < sqr(1e-10*spider_width)");
  // 7. Centring.
  spider.centroid = core_centroid(spider.core, W);
  for (Vec2& p : spider.core) p -= spider.centroid;
  for (arm_t& arm : spider.arms) arm.point -= spider.centroid;
  // 8. Each tube end moves onto its arm point; a step that turns back by
  // more than half the previous one takes back exactly half of it.
  for (int k = 0; k < m; k++) {
    const Vec3 P = spider.position + spider.frame * spider.arms[size_t(k)].point;
    cylinder_t& c = cylinder_of(i, ns[size_t(k)]);
    const int e = c.vertex1 == i ? 1 : 0;
    Vec3 step = P - c.ends[e];
    const Vec3 old = c.steps[e];
    const double old2 = old.sqr_magnitude(), along = dot(old, step);
    if (old2 != 0 && along < -0.5 * old2) step *= (-0.5 * old2) / along;
    c.steps[e] = step;
    c.ends[e] += step;
  }
}

bool octopus_joinery_t::separated(const edge_joinery::cylinder_t& A, const edge_joinery::cylinder_t& B) const {
  const double R = edge_diameter / 2;
  const Vec3 a = A.axis, b = B.axis;
  auto extent = [R](const edge_joinery::cylinder_t& c, const Vec3& t) {
    const double x = dot(c.axis, t);
    return R * std::sqrt(std::max(0.0, 1 - x * x)) + c.length / 2 * std::abs(x);
  };
  auto separates = [&](const Vec3& t) {
    const double ca = dot(t, A.center), cb = dot(t, B.center), ea = extent(A, t), eb = extent(B, t);
    return ca + ea < cb - eb || cb + eb < ca - ea;
  };
  // 1, 2. Across both axes, then along each.
  if (separates(detail::unit_or_x(cross(a, b))) || separates(a) || separates(b)) return true;
  // 3. Each tube against the end discs of the other.
  for (double s : {0.5, -0.5}) {
    if (separates(cylinder_disc_axis(R, A, B.center + b * (s * B.length), b))) return true;
    if (separates(cylinder_disc_axis(R, B, A.center + a * (s * A.length), a))) return true;
  }
  // 4. The four pairs of end discs: through the point of the line common to
  // both disc planes that is as far from one centre as from the other.
  for (double sa : {0.5, -0.5})
    for (double sb : {0.5, -0.5}) {
      const Vec3 ea = A.center + a * (sa * A.length), eb = B.center + b * (sb * B.length);
      const Vec3 delta = eb - ea;
      mat_t<3> M;
      M.set_row(0, a);
      M.set_row(1, b);
      M.set_row(2, delta);
      // The determinant as the inverse computes it: with none, the two disc
      // planes and the centres offer no such point and no candidate.
      const double determinant =
          (M(0, 0) * (M(1, 1) * M(2, 2) - M(1, 2) * M(2, 1)) + M(0, 1) * (M(1, 2) * M(2, 0) - M(1, 0) * M(2, 2))) +
          M(0, 2) * (M(1, 0) * M(2, 1) - M(1, 1) * M(2, 0));
      if (determinant == 0) continue;
      const Vec3 x = M.inv() * Vec3(0, dot(b, delta), delta.sqr_magnitude() / 2);
      const Vec3 u = x - delta;
      const Vec3 t = detail::unit_or_x(cross(cross(x, a), cross(u, b)));
      if (std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z) && separates(t)) return true;
    }
  return false;
}

void octopus_joinery_t::compute() {
  const double D = edge_diameter, d = inner_diameter, W = spider_width;
  // 1. Checks that leave everything as it was.
  if (d > D)
    throw settings_error(vorn::format_helper("octopus joinery: edge diameter %g < inner diameter %g", D, d));
  if (!(W > 0)) throw settings_error(vorn::format_helper("octopus joinery: spider width %g is not positive", W));
  const int nv = mesh->n_vertices();
  for (int i = 0; i < nv; i++)
    if (mesh->neighbors[size_t(i)].size() < 2)
      throw geometry_error(vorn::format_helper(
          "octopus joinery: vertex %d has %d edge%s; a connector needs at least two", i,
          int(mesh->neighbors[size_t(i)].size()), mesh->neighbors[size_t(i)].size() == 1 ? "" : "s"));
  if (D > W) post_text(vorn::format_helper("octopus joinery warning: edge diameter %g > spider width %g\n", D, W));
  // 2. Normals.
  const double worst = optimize_normals(*mesh);
  post_text(stream_text(
      "\noctopus joinery:\napproximate max angle = ", std::asin(std::clamp(worst, -1.0, 1.0)) * 180 / M_PI, "\n"));
  // 3. Connectors, their neighbours in counter-clockwise order.
  spiders.resize(size_t(nv));
  for (int i = 0; i < nv; i++) {
    spider_t& s = spiders[size_t(i)];
    const Vec3 N = mesh->normals[size_t(i)];
    const Vec3 u = detail::pattern_perpendicular(N);
    s.position = mesh->vertices[size_t(i)];
    s.normal = N;
    s.frame.set_col(0, cross(u, N));
    s.frame.set_col(1, u);
    s.extra_index = -1;
    const Vec3 e1 = s.frame.col(0), e2 = s.frame.col(1);
    std::vector<int>& ns = mesh->neighbors[size_t(i)];
    std::vector<std::pair<double, int>> keyed;
    for (int n : ns) {
      const Vec3 dn = detail::unit_or_x(mesh->vertices[size_t(n)] - s.position);
      keyed.emplace_back(std::atan2(dot(e2, dn), dot(e1, dn)), n);
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t k = 0; k < keyed.size(); k++) ns[k] = keyed[k].second;
    s.arms.resize(ns.size());
  }
  // 4. Tubes, numbered in the counter-clockwise orders. The vector is sized
  // once here: cylinder_map points into it.
  size_t entries = 0;
  for (const auto& list : mesh->neighbors) entries += list.size();
  cylinders.resize(entries / 2);
  cylinder_map.clear();
  size_t next = 0;
  for (int i = 0; i < nv; i++)
    for (int n : mesh->neighbors[size_t(i)]) {
      if (!(i < n)) continue;
      cylinder_t& c = cylinders.at(next++);
      c.vertex0 = i;
      c.vertex1 = n;
      cylinder_map[key_t(i, n)] = &c;
      cylinder_map[key_t(n, i)] = &c;
      c.ends[0] = mesh->vertices[size_t(i)];
      c.ends[1] = mesh->vertices[size_t(n)];
      c.axis = detail::unit_or_x(c.ends[1] - c.ends[0]);
      c.length = (c.ends[1] - c.ends[0]).magnitude();
    }
  // 5 - 8. Passes.
  for (int pass = 0; pass < max_iterations; pass++) {
    const double threshold = pass * threshold_growth;
    pass_stats_t stats;
    for (int i = 0; i < nv; i++) update_spider(i, threshold, stats);
    if (nv > 0) {
      if (stats.nonmonotonic != 0)
        post_text(stream_text("nonmonotonic spiders = ", stats.nonmonotonic, ", error ", stats.repair_error, "\n"));
      if (stats.closing_error != 0) post_text(stream_text("extra angle error = ", stats.closing_error, "\n"));
    }
    double axis_change = 0, center_change = 0;
    for (cylinder_t& c : cylinders) {
      const Vec3 center = (c.ends[0] + c.ends[1]) / 2;
      const Vec3 axis = detail::unit_or_x(c.ends[1] - c.ends[0]);
      c.center_change = (center - c.center).sqr_magnitude();
      c.axis_change = (axis - c.axis).sqr_magnitude();
      c.center = center;
      c.axis = axis;
      axis_change = std::max(axis_change, c.axis_change);
      center_change = std::max(center_change, c.center_change);
    }
    const double axis_error = std::sqrt(axis_change), center_error = std::sqrt(center_change) / W;
    post_text(stream_text("axis error = ", axis_error, ", relative center error = ", center_error, "\n"));
    if (std::max(axis_error, center_error) < settled_change) break;
  }
  // 9. Lengths, and the tubes that did not settle.
  int convergence_errors = 0;
  for (cylinder_t& c : cylinders) {
    c.length = (c.ends[1] - c.ends[0]).magnitude();
    const double error = std::max(std::sqrt(c.center_change) / W, std::sqrt(c.axis_change));
    if (error > convergence_limit) {
      errors.push_back(error_p(new axis_error_t(c.vertex0, c.vertex1, error)));
      convergence_errors++;
    }
  }
  // 10. Tubes at one vertex that no direction separates.
  int intersection_errors = 0;
  for (int i = 0; i < nv; i++) {
    const std::vector<int>& ns = mesh->neighbors[size_t(i)];
    for (size_t p = 0; p < ns.size(); p++)
      for (size_t q = p + 1; q < ns.size(); q++) {
        if (separated(cylinder_of(i, ns[p]), cylinder_of(i, ns[q]))) continue;
        const double cosine = dot(cylinder_axis(i, ns[p]), cylinder_axis(i, ns[q]));
        errors.push_back(error_p(new small_angle_error_t(i, ns[p], ns[q], std::acos(std::clamp(cosine, -1.0, 1.0)))));
        intersection_errors++;
      }
  }
  // 11.
  post_text(stream_text("convergence errors = ", convergence_errors, ", intersection errors = ", intersection_errors,
                        "\n\n"));
}

int octopus_joinery_t::edge_count() const { return int(cylinders.size()); }

int octopus_joinery_t::vertex_count() const { return mesh->n_vertices(); }

double octopus_joinery_t::total_length() const {
  double sum = 0;
  for (const cylinder_t& c : cylinders) sum += c.length;
  return sum;
}

std::unordered_set<int> octopus_joinery_t::swept(Vec3 direction, int k) const {
  return swept_helper(*mesh, direction, k);
}

}  // namespace edge_joinery
}  // namespace plyvex
