/*
 * Measures polygons given as vertex lists whose last point joins back to the first, alone or as
 * sets of loops: area, centroid, length, containment, distance, line cuts and convex collision.
 * Containment counts how often a long probe crosses the edges and takes the parity, so a point
 * inside a hole crosses two loops and counts as outside. Area and centroid instead add signed
 * terms, so holes must run opposite to their outer border to be subtracted. The line cuts collect
 * crossing points first and turn them into parameter intervals afterwards. No mutable state is
 * shared between calls; results depend on the arguments alone.
 */
#include "fab/geom/polygon.h"

#include <cmath>
#include <limits>

#include "fab/base/exceptions.h"
#include "fab/geom/errors.h"
#include "fab/geom/intervals.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

// Sentinels of empty input.
constexpr double no_distance = 1e10;
constexpr double no_witness = 1e20;
// Far end of the inside-test probes: long enough to leave any model, and
// skewed so it rarely runs through a vertex.
const Vec2 inside_probe(1e10, 1e11);
const Vec2 first_point_probe(841470.9848078965, 540302.3058681397);
// Sideways step of the line probe, relative to the polygon's extent.
constexpr double probe_shift = 1e-10;
// Attempts of the line probe before the polygon counts as lying on the line.
constexpr int max_probe_attempts = 1000;

const char* const source = "fab/geom/polygon";

// Accepts result 1 of is_intersect and no other, as the parity counts need; meets below takes any
// nonzero result, so contact that is not a plain crossing counts there too.
bool crosses(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1) {
  Vec2 x;
  return is_intersect(a0, a1, b0, b1, &x) == 1;
}

bool meets(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1) {
  Vec2 x;
  return is_intersect(a0, a1, b0, b1, &x) != 0;
}

// Edges (point i, point i-1) crossing the probe from p to p + probe.
int probe_crossings(const std::vector<Vec2>& poly, const Vec2& p, const Vec2& probe) {
  int n = int(poly.size()), count = 0;
  // The probe is a finite segment, so parity holds only while q lies outside the polygon.
  Vec2 q = p + probe;
  for (int i = 0; i < n; i++)
    if (crosses(poly[i], poly[(i + n - 1) % n], p, q)) count++;
  return count;
}

// Exact comparison without tolerance: it recognises a closing point that repeats the first one,
// not one that is merely near it.
bool same_point(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }

double edge_distance(const Vec2& a, const Vec2& b, const Vec2& p) { return segment_t<2>(a, b).distance(p); }

}  // namespace

// Shoelace sum, positive for counter-clockwise loops. The square (0,0), (1,0), (1,1), (0,1) gives
// terms 0, 1, 1, 0, hence 0.5 * 2 = 1.
double signed_poly_area(const std::vector<Vec2>& poly) {
  size_t n = poly.size();
  if (n == 0) return 0;
  // A repeated closing point is left out; the last term then pairs poly[n - 2] with poly[n - 1],
  // which equals poly[0], so the loop still closes.
  size_t m = same_point(poly[n - 1], poly[0]) ? n - 1 : n;
  double sum = 0;
  for (size_t i = 1; i <= m; i++) sum += poly[i - 1].x * poly[i % n].y - poly[i - 1].y * poly[i % n].x;
  return 0.5 * sum;
}

double signed_poly_area(const std::vector<std::vector<Vec2>>& polys) {
  double sum = 0;
  for (const auto& p : polys) sum += signed_poly_area(p);
  return sum;
}

double poly_area(const std::vector<Vec2>& poly) { return std::abs(signed_poly_area(poly)); }
// The absolute value is taken after summing, so holes still subtract: a border of 100 with a
// clockwise hole of 4 gives 96, not 104.
double poly_area(const std::vector<std::vector<Vec2>>& polys) { return std::abs(signed_poly_area(polys)); }

namespace {
// Adds unscaled first moments, weighting each edge by twice the signed area of its triangle with
// the origin. The callers divide by 6 times the signed area, so orientation cancels out. For the
// unit square both moments are 3 and the area is 1, which gives 3 / 6 = 0.5.
void add_moments(const std::vector<Vec2>& poly, double& mx, double& my) {
  size_t n = poly.size();
  for (size_t i = 0; i < n; i++) {
    const Vec2& p0 = poly[(i + n - 1) % n];
    const Vec2& p1 = poly[i];
    double c = p0.x * p1.y - p1.x * p0.y;
    mx += (p0.x + p1.x) * c;
    my += (p0.y + p1.y) * c;
  }
}
}  // namespace

Vec2 polygon_centroid(const std::vector<Vec2>& poly) {
  double mx = 0, my = 0;
  add_moments(poly, mx, my);
  return Vec2(mx, my) / (6 * signed_poly_area(poly));
}

// Moments and areas are summed over the loops before the one division, so clockwise holes push the
// centroid away from themselves. The total signed area must not be zero.
Vec2 polygon_centroid(const std::vector<std::vector<Vec2>>& polys) {
  double mx = 0, my = 0;
  for (const auto& p : polys)
    if (!p.empty()) add_moments(p, mx, my);
  return Vec2(mx, my) / (6 * signed_poly_area(polys));
}

// Mean of the vertices, not of the area: closely spaced points pull it towards them, unlike
// polygon_centroid. The list must not be empty because its size is the divisor.
Vec2 Center(std::vector<Vec2> poly) {
  Vec2 sum;
  for (const Vec2& p : poly) sum += p;
  return sum / double(poly.size());
}

// Perimeter including the closing edge; a repeated closing point merely adds a zero-length edge.
double polygon_length(const std::vector<Vec2>& poly) {
  size_t n = poly.size();
  double sum = 0;
  for (size_t i = 0; i < n; i++) sum += (poly[i] - poly[(i + n - 1) % n]).magnitude();
  return sum;
}

double polygon_length(const std::vector<std::vector<Vec2>>& polys) {
  double sum = 0;
  for (const auto& p : polys) sum += polygon_length(p);
  return sum;
}

bool polygon_inside(const std::vector<Vec2>& poly, Vec2 p) { return probe_crossings(poly, p, inside_probe) & 1; }

// Crossings are summed over the loops before parity is taken, so loop orientation does not matter
// here. Two overlapping borders cancel just as a border and its hole do.
bool polygon_inside(const std::vector<std::vector<Vec2>>& polys, Vec2 p) {
  int count = 0;
  for (const auto& poly : polys) count += probe_crossings(poly, p, inside_probe);
  return count & 1;
}

// Once one corner is known to be inside, the box can leave the region only if some edge enters it,
// so the loops look for such an edge.
bool polygon_inside(const std::vector<std::vector<Vec2>>& polys, const box_t<2>& box) {
  if (!polygon_inside(polys, box.min)) return false;
  const Vec2 corners[5] = {box.min, Vec2(box.max.x, box.min.y), box.max, Vec2(box.min.x, box.max.y), box.min};
  for (const auto& poly : polys) {
    int n = int(poly.size());
    for (int j = 0; j < n; j++) {
      const Vec2& a = poly[j];
      const Vec2& b = poly[(j + n - 1) % n];
      box_t<2> edge_box = box_t<2>(a).add(b);
      if (!edge_box.intersects(box)) continue;
      // Needed besides the side tests: a small hole lying wholly within the box crosses none of
      // its sides.
      if (box.contains(a) || box.contains(b)) return false;
      for (int s = 0; s < 4; s++)
        if (crosses(a, b, corners[s], corners[s + 1])) return false;
    }
  }
  return true;
}

// Tests just the first point of a against b. The answer holds for the whole of a only if the
// outlines do not cross, which poly_poly_int can check.
bool poly_is_inside(vorn::RawArray<const Vec2> a, vorn::RawArray<const Vec2> b) {
  int n = int(b.size());
  if (n == 0 || a.size() == 0) return false;
  Vec2 p = a[0], q = a[0] + first_point_probe;
  int count = 0;
  for (int i = 0; i < n; i++)
    if (crosses(b[i], b[(i + 1) % n], p, q)) count++;
  return count & 1;
}

// Compares outlines edge by edge, touching included. A polygon lying strictly within the other
// meets no edge and gives false.
bool poly_poly_int(std::vector<Vec2> a, std::vector<Vec2> b) {
  size_t na = a.size(), nb = b.size();
  if (na == 0 || nb == 0) return false;
  for (size_t i = 0; i < na; i++)
    for (size_t j = 1; j <= nb; j++)
      if (meets(a[i], a[(i + 1) % na], b[j - 1], b[j % nb])) return true;
  return false;
}

bool polygon_self_intersects(const std::vector<Vec2>& poly) {
  int n = int(poly.size());
  // In a triangle each pair of edges shares a vertex, so there is no pair left to test.
  if (n < 4) return false;
  auto edge_start = [&](int k) { return poly[(k + n - 1) % n]; };
  for (int k = 0; k < n; k++)
    for (int i = k + 2; i < n; i++) {
      // Edge k ends at point k, so edge 0 starts where edge n - 1 ends. Like the neighbours
      // skipped by starting at k + 2, this pair would be reported for its shared vertex.
      if (k == 0 && i == n - 1) continue;
      if (meets(edge_start(k), poly[k], edge_start(i), poly[i])) return true;
    }
  return false;
}

// Unsigned distance to the outline, so a point deep inside also gets a positive value. The result
// never exceeds no_distance, which is what an empty polygon returns.
template <int d>
double polygon_distance(const std::vector<vorn::Vector<double, d>>& poly, const vorn::Vector<double, d>& p) {
  size_t n = poly.size();
  double best = no_distance;
  for (size_t i = 0; i < n; i++) best = std::min(best, segment_t<d>(poly[i], poly[(i + 1) % n]).distance(p));
  return best;
}

template <int d>
double polygon_distance(const std::vector<std::vector<vorn::Vector<double, d>>>& polys,
                        const vorn::Vector<double, d>& p) {
  double best = no_distance;
  for (const auto& poly : polys) best = std::min(best, polygon_distance<d>(poly, p));
  return best;
}

// The template bodies live in this source file, so other files can link only against the
// dimensions instantiated here; a new one needs its own lines.
template double polygon_distance<2>(const std::vector<Vec2>&, const Vec2&);
template double polygon_distance<3>(const std::vector<vorn::Vec3>&, const vorn::Vec3&);
template double polygon_distance<2>(const std::vector<std::vector<Vec2>>&, const Vec2&);
template double polygon_distance<3>(const std::vector<std::vector<vorn::Vec3>>&, const vorn::Vec3&);

// Measures each vertex of one polygon against the edges of the other, in both directions. For
// outlines that do not cross, a shortest connection always has a vertex at one end, so edge pairs
// need no test of their own.
double polygon_distance(const std::vector<Vec2>& pa, const std::vector<Vec2>& pb, segment_t<2>& closest) {
  if (!(pa.size() && pb.size()))
    vorn::debug::assertion_failed(
        "double plyvex::polygon_distance(const std::vector<Vec2>&, const std::vector<Vec2>&, segment_t<2>&)", source,
        __LINE__, "pa.size() && pb.size()", nullptr);
  size_t na = pa.size(), nb = pb.size();
  if (na > 1 && same_point(pa[na - 1], pa[0])) na--;
  if (nb > 1 && same_point(pb[nb - 1], pb[0])) nb--;
  double best = no_witness;
  for (size_t i = 0; i < nb; i++) {
    segment_t<2> edge(pb[i], pb[(i + nb - 1) % nb]);
    for (size_t k = 0; k < na; k++) {
      double dist = edge.distance(pa[k]);
      if (dist < best) {
        best = dist;
        // The first end of closest lies on pa and the second on pb; the second pass below swaps
        // its arguments to keep that order. On equal distances the pair found first stays.
        closest = segment_t<2>(pa[k], edge.closest_point(pa[k]));
      }
    }
  }
  for (size_t l = 0; l < na; l++) {
    segment_t<2> edge(pa[l], pa[(l + na - 1) % na]);
    for (size_t k = 0; k < nb; k++) {
      double dist = edge.distance(pb[k]);
      if (dist < best) {
        best = dist;
        closest = segment_t<2>(edge.closest_point(pb[k]), pb[k]);
      }
    }
  }
  return best;
}

// Negative inside and positive outside; an empty polygon has no crossings and gives plus
// no_distance.
double polygon_signed_distance(const std::vector<Vec2>& poly, Vec2 p) {
  double sign = (probe_crossings(poly, p, inside_probe) & 1) ? -1 : 1;
  size_t n = poly.size();
  double best = no_distance;
  for (size_t i = 0; i < n; i++) best = std::min(best, edge_distance(poly[i], poly[(i + 1) % n], p));
  return sign * best;
}

double polygon_signed_distance(const std::vector<std::vector<Vec2>>& polys, Vec2 p) {
  return (polygon_inside(polys, p) ? -1 : 1) * polygon_distance<2>(polys, p);
}

namespace {
// Improves result and best2 in place, comparing squared lengths to avoid roots. At least two
// points are required, so an empty or one-point loop fails the check even within a larger set.
void closest_on(const std::vector<Vec2>& poly, const Vec2& p, Vec2& result, double& best2) {
  size_t n = poly.size();
  if (!(n > 1))
    vorn::debug::assertion_failed("Vec2 plyvex::polygon_closest_point(const std::vector<Vec2>&, Vec2)", source,
                                  __LINE__, "poly.size() > 1", nullptr);
  for (size_t i = 0; i < n; i++) {
    Vec2 q = segment_t<2>(poly[i], poly[(i + n - 1) % n]).closest_point(p);
    double d2 = (q - p).sqr_magnitude();
    if (d2 < best2) {
      best2 = d2;
      result = q;
    }
  }
}
}  // namespace

Vec2 polygon_closest_point(const std::vector<Vec2>& poly, Vec2 p) {
  Vec2 result;
  double best2 = no_distance;
  closest_on(poly, p, result, best2);
  return result;
}

Vec2 polygon_closest_point(const std::vector<std::vector<Vec2>>& polys, Vec2 p) {
  Vec2 result;
  double best2 = no_distance;
  for (const auto& poly : polys) {
    Vec2 q;
    double d2 = no_distance;
    closest_on(poly, p, q, d2);
    if (d2 < best2) {
      best2 = d2;
      result = q;
    }
  }
  return result;
}

std::vector<Vec2> polygon_line_intersection_helper(const std::vector<Vec2>& poly, Vec2 origin, Vec2 direction) {
  size_t n = poly.size();
  if (!(n > 2))
    vorn::debug::assertion_failed(
        "std::vector<Vec2> plyvex::polygon_line_intersection_helper(const std::vector<Vec2>&, Vec2, Vec2)", source,
        __LINE__, "poly.size() > 2", nullptr);
  box_t<2> box;
  for (const Vec2& p : poly) box = box.add(p);
  Vec2 size = box.max - box.min;
  double extent = std::max(size.x, size.y);
  // The segment is centred on the projection of poly[0] and direction has unit length, so ten
  // extents each way overshoot the polygon at both ends. For an extent of 100 it runs 1000 to each
  // side.
  double reach = 10 * extent;
  double t0 = dot(poly[0] - origin, direction);
  Vec2 start = origin + (t0 - reach) * direction, end = origin + (t0 + reach) * direction;
  // Sideways step for the retries. Even after 999 steps the line has moved by only about 1e-7 of
  // the extent, so returned points may lie off the requested line by that much.
  Vec2 shift = probe_shift * extent * Vec2(-direction.y, direction.x);

  std::vector<Vec2> points;
  for (int attempt = 0; attempt < max_probe_attempts; attempt++) {
    points.clear();
    bool abandoned = false;
    for (size_t j = 0; j < n && !abandoned; j++) {
      Vec2 x;
      int r = is_intersect(poly[j], poly[(j + 1) % n], start, end, &x);
      if (r == 1) points.push_back(x);
      else if (r == 2) abandoned = true;
    }
    // A line crosses a closed outline an even number of times; an odd count means a crossing was
    // missed or doubled near a vertex, so it is retried like an abandoned attempt.
    if (!abandoned && points.size() % 2 == 0) return points;
    start += shift;
    end += shift;
  }
  throw degeneracy_error(vorn::format_helper(
      "polygon_line_intersection: the line through (%g, %g) along (%g, %g) keeps running along the polygon",
      origin.x, origin.y, direction.x, direction.y));
}

std::vector<vorn::Box<double>> polygon_line_intersection(const std::vector<Vec2>& poly, Vec2 origin, Vec2 direction) {
  return points_to_intervals(polygon_line_intersection_helper(poly, origin, direction), origin, direction);
}

std::vector<vorn::Box<double>> polygon_line_intersection(const std::vector<std::vector<Vec2>>& polys, Vec2 origin,
                                                         Vec2 direction) {
  // Crossings of all loops are pooled before conversion, because the ends of an inside stretch may
  // belong to different loops, such as a border and a hole. Each loop contributes an even count,
  // so the total is even.
  std::vector<Vec2> points;
  for (const auto& poly : polys) {
    std::vector<Vec2> some = polygon_line_intersection_helper(poly, origin, direction);
    points.insert(points.end(), some.begin(), some.end());
  }
  return points_to_intervals(points, origin, direction);
}

void ProjectPolygon(Vec2 axis, std::vector<Vec2> poly, double& min, double& max) {
  if (poly.empty()) throw invalid_input_error("ProjectPolygon: empty polygon");
  min = max = dot(axis, poly[0]);
  for (size_t i = 1; i < poly.size(); i++) {
    double x = dot(axis, poly[i]);
    if (x < min) min = x;
    else if (x > max) max = x;
  }
}

// Positive is a gap, zero is contact and negative is overlap: [0, 2] and [5, 6] give 3, while [0,
// 4] and [3, 8] give -1.
double IntervalDistance(double minA, double maxA, double minB, double maxB) {
  return minA < minB ? minB - maxA : minA - maxB;
}

// Separating-axis test over the edge normals of both polygons, exact for convex ones only.
// intersecting describes the present positions, will_intersect the path of a moved by velocity
// relative to b. Contact without overlap counts as intersecting. If either list is empty, both
// flags stay true.
collision_result_t PolygonCollision(std::vector<Vec2> a, std::vector<Vec2> b, Vec2 velocity) {
  collision_result_t result;
  result.will_intersect = true;
  result.intersecting = true;
  if (a.empty() || b.empty()) return result;
  size_t na = a.size(), nb = b.size();
  double best = std::numeric_limits<double>::infinity();
  Vec2 best_axis;
  Vec2 centre_offset;
  bool have_centres = false;
  for (size_t i = 0; i < na + nb; i++) {
    Vec2 e = i < na ? a[(i + 1) % na] - a[i] : b[(i - na + 1) % nb] - b[i - na];
    double len = e.magnitude();
    // A zero-length edge, such as one from a repeated closing point, has no normal; a fixed axis
    // avoids dividing by zero.
    Vec2 axis = len == 0 ? Vec2(1, 0) : Vec2(-e.y, e.x) / len;
    double minA, maxA, minB, maxB;
    ProjectPolygon(axis, a, minA, maxA);
    ProjectPolygon(axis, b, minB, maxB);
    if (IntervalDistance(minA, maxA, minB, maxB) > 0) result.intersecting = false;
    double s = dot(axis, velocity);
    // Stretches a's interval over its whole motion. With a at [0, 2], b at [5, 6] and s = 4, the
    // gap of 3 becomes 5 - 6 = -1: apart now, but going to meet.
    if (s < 0) minA += s;
    else maxA += s;
    double gap = IntervalDistance(minA, maxA, minB, maxB);
    if (gap > 0) result.will_intersect = false;
    if (!result.intersecting && !result.will_intersect) {
      result.translation = Vec2();
      return result;
    }
    double dist = std::abs(gap);
    if (dist < best) {
      best = dist;
      best_axis = axis;
      // The centroids do not depend on the axis, so they are computed once, on first use.
      if (!have_centres) {
        centre_offset = polygon_centroid(a) - polygon_centroid(b);
        have_centres = true;
      }
      // Points the axis from b towards a, so the translation pushes a away from b.
      if (dot(centre_offset, axis) < 0) best_axis = -axis;
    }
  }
  // The shallowest overlap gives the shortest push. An axis with a real gap may also have set
  // best, but it clears will_intersect, so its value is never used.
  result.translation = result.will_intersect ? best_axis * best : Vec2();
  return result;
}

}  // namespace plyvex
