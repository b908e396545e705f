// Plate records, their dumps and extrusion, and the plate tests: corner
// order, continuation beyond a band, and overlap with a second plate's slab.
#include "fab/geom/plate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/plate-internal.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// A plate normal counts as parallel to an axis below this squared cross product.
constexpr double parallel_limit_sqr = 1e-8;
// Probe distances and length limits, relative to the plate's thickness.
constexpr double thickness_fraction = 1e-4;

// Outline check: corners straighter than this sine, edges shorter than this
// fraction of the outline's extent are reported.
constexpr double check_min_sin = 1e-4;
constexpr double check_min_length_fraction = 1e-5;

std::ostream& print_vec(std::ostream& out, const Vec3& v) {
  return out << '[' << v[0] << ',' << v[1] << ',' << v[2] << ']';
}
std::ostream& print_vec(std::ostream& out, const Vec2& v) { return out << '[' << v[0] << ',' << v[1] << ']'; }

// Writes nested brackets, one pair per loop; a triangle prints as [[[0,0], [1,0], [0,1]]].
std::ostream& print_polys(std::ostream& out, const std::vector<std::vector<Vec2>>& polys) {
  out << '[';
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (i) out << ", ";
    out << '[';
    for (std::size_t j = 0; j < polys[i].size(); ++j) {
      if (j) out << ", ";
      print_vec(out, polys[i][j]);
    }
    out << ']';
  }
  return out << ']';
}

}  // namespace

// --------------------------------------------------------------- plate_t

plate_t::plate_t(int id, const plane_t& plane, const mat_t<3, 2>& axes, double height,
                 const std::vector<std::vector<Vec2>>& polygons)
    : id(id), plane(plane.n * vorn::dot(plane.n, plane.p), plane.n), axes(axes), height(height), polygons(polygons) {}

plane_t plate_t::mid_plane() const { return plane_t(plane.p + plane.n * (height * 0.5), plane.n); }

plane_t plate_t::upper_plane() const { return plane_t(plane.p + plane.n * height, plane.n); }

// The plate is flat-sided, so its extremes lie at outline vertices on one of the two faces, and
// bounding those points bounds the solid.
box_t<3> plate_t::box() const {
  box_t<3> b;
  const Vec3 a1 = axes.col(0), a2 = axes.col(1), up = plane.n * height;
  for (const auto& loop : polygons)
    for (const Vec2& q : loop) {
      const Vec3 x = plane.p + a1 * q[0] + a2 * q[1];
      b = b.add(x).add(x + up);
    }
  return b;
}

vorn::Box<double> plate_t::projection(const Vec3& d) const {
  vorn::Box<double> b;
  // X . d is linear in the outline coordinates, so four dot products replace building points in
  // space. With d equal to the unit normal, u and v are 0 and up is the height, giving [p . n, p .
  // n + height].
  const double base = vorn::dot(plane.p, d), up = height * vorn::dot(plane.n, d);
  const double u = vorn::dot(axes.col(0), d), v = vorn::dot(axes.col(1), d);
  for (const auto& loop : polygons)
    for (const Vec2& q : loop) {
      const double x = base + u * q[0] + v * q[1];
      b.min = std::min({b.min, x, x + up});
      b.max = std::max({b.max, x, x + up});
    }
  return b;
}

void plate_t::check(const std::string& name) const {
  const box_t<2> extent = bounding_box(polygons);
  // The longer side of the outline's bounds. Without points it is 0, and the untouched starting
  // values 1 and 1e30 then trigger no report.
  const double scale = extent.empty() ? 0 : std::max(extent.max[0] - extent.min[0], extent.max[1] - extent.min[1]);
  double min_sin = 1, min_length = 1e30;
  // A zero-length edge gets an arbitrary direction instead of a division by zero; min_length still
  // records its length of 0.
  auto unit = [](Vec2 v) {
    const double l = v.magnitude();
    return l > 0 ? v / l : Vec2(1, 0);
  };
  for (const auto& poly : polygons) {
    const std::size_t n = poly.size();
    // Counting from 1 keeps k - 1 from going below 0. At k = n the corner a is point 0, b the last
    // point and c point 1, so the closing corner is covered too.
    for (std::size_t k = 1; k <= n; ++k) {
      const Vec2 a = poly[k % n], b = poly[k - 1], c = poly[(k + 1) % n];
      const Vec2 u = unit(b - a), v = unit(a - c);
      // The cross product of unit edge directions is the sine of the turn: 1 at a right angle, 0
      // on a straight run. The absolute value makes a spike that folds back on itself count as 0
      // as well.
      min_sin = std::min(min_sin, std::abs(u[0] * v[1] - u[1] * v[0]));
      min_length = std::min(min_length, (a - b).magnitude());
    }
  }
  if (min_sin < check_min_sin || min_length < check_min_length_fraction * scale) {
    std::ostringstream line;
    line << name << ": bad plate polygons: min sin = " << min_sin << ", min_length/scale = " << min_length / scale
         << ", polygons = ";
    print_polys(line, polygons) << '\n';
    // The text goes in as an argument, so a percent sign in the name is not taken for a format.
    post("%s", line.str().c_str());
    print_backtrace();
  }
}

polymesh_p plate_t::mesh() const {
  std::size_t half = 0;
  for (const auto& poly : polygons) half += poly.size();
  // Lower points fill the first half and upper points the second, so the point above index i is i
  // + half. The face indices below depend on this layout.
  std::vector<Vec3> points(2 * half);
  std::vector<std::vector<std::vector<int>>> faces(2);
  const Vec3 a1 = axes.col(0), a2 = axes.col(1), up = plane.n * height;
  std::size_t count = 0;
  for (const auto& poly : polygons) {
    std::vector<int> lower, upper;
    const std::size_t first = count;
    for (const Vec2& q : poly) {
      points[count] = plane.p + a1 * q[0] + a2 * q[1];
      points[count + half] = points[count] + up;
      upper.push_back(int(count + half));
      lower.push_back(int(count));
      ++count;
    }
    // Seen along n the outline runs counter-clockwise, which suits the upper face; the lower one
    // faces along -n and needs the reverse order. Holes become further loops of the same two
    // faces.
    std::reverse(lower.begin(), lower.end());
    faces[0].push_back(lower);
    faces[1].push_back(upper);
    for (std::size_t i = first; i < count; ++i) {
      // Wraps within the current loop, not the whole point list. For a single rectangle half is 4,
      // and the last edge, i = 3, gives j = 0 and the quad 3, 0, 4, 7.
      const std::size_t j = i + 1 < count ? i + 1 : first;
      faces.push_back({{int(i), int(j), int(j + half), int(i + half)}});
    }
  }
  plate_internal::check(count == half, __PRETTY_FUNCTION__, __LINE__, "count == half");
  polymesh_p result(new polymesh_t(points, faces));
  result->id = id;
  return result;
}

// The pointer must not be null; the join dump below tests each slot before it prints a plate.
std::ostream& operator<<(std::ostream& out, const plate_p& plate) {
  out << "plate: " << plate->id << std::endl;
  out << "  plane: ";
  print_vec(out, plate->plane.p) << ", ";
  print_vec(out, plate->plane.n) << std::endl;
  out << "  height " << plate->height << std::endl;
  out << "  axes " << plate->axes << std::endl;
  out << "  polys ";
  print_polys(out, plate->polygons) << std::endl;
  return out;
}

// ---------------------------------------------------------- plate_join_t

std::vector<plate_p> plate_join_t::unique_plates() const {
  std::vector<plate_p> unique;
  for (const plate_p& p : plates)
    if (p && std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(p);
  return unique;
}

plate_p plate_join_t::other(const plate_p& p) const {
  const std::vector<plate_p> unique = unique_plates();
  plate_internal::check(unique.size() == 2, __PRETTY_FUNCTION__, __LINE__, "unique.size() == 2");
  return unique[0] == p ? unique[1] : unique[0];
}

// Both ends of an open join are null and thus equal, so the first test is needed to keep it from
// counting as trivial.
bool plate_join_t::is_trivial() const { return ends[0] && ends[0] == ends[1]; }

bool plate_join_t::is_x() const { return !is_trivial() && plates[0] && plates[1] && plates[2] && plates[3]; }

// Opposite slots are 0 and 2, or 1 and 3. {A, B, A, _} is a T, {A, B, _, _} an edge. A join that
// is not trivial satisfies exactly one of is_x, is_t and is_edge.
bool plate_join_t::is_t() const {
  const bool some_empty = !plates[0] || !plates[1] || !plates[2] || !plates[3];
  return !is_trivial() && some_empty && ((plates[0] && plates[2]) || (plates[1] && plates[3]));
}

bool plate_join_t::is_edge() const { return !is_trivial() && !(plates[0] && plates[2]) && !(plates[1] && plates[3]); }

// find_plate_joins fills opposite slots from the same plate, so this is false for the joins it
// makes.
bool plate_join_t::is_split() const {
  return (plates[0] && plates[2] && plates[0] != plates[2]) || (plates[1] && plates[3] && plates[1] != plates[3]);
}

plate_p plate_join_t::t_base() const {
  plate_internal::check(is_t(), __PRETTY_FUNCTION__, __LINE__, "is_t()");
  // Looks for a set slot whose opposite is empty: in {A, B, A, _} slot 0 faces A, but slot 1 faces
  // the empty slot 3, so B is returned. The throw needs a T whose other plate fills no slot, which
  // the count checks in find_plate_joins rule out.
  for (int k = 0; k < 4; ++k)
    if (plates[k] && !plates[(k + 2) % 4]) return plates[k];
  throw std::runtime_error("t_base: reached the unreachable");
}

std::ostream& operator<<(std::ostream& out, const plate_join_p& join) {
  out << "plate join: axis ";
  print_vec(out, join->axis) << ", box [" << join->box.min << ',' << join->box.max << "]\nplates ";
  // Slots print in order with "_" for an empty one, such as "1 2 1 _". The full dumps that follow
  // go by slot too, so a plate in two slots appears twice.
  for (const plate_p& p : join->plates) {
    if (p)
      out << ' ' << p->id;
    else
      out << " _";
  }
  out << std::endl;
  for (const plate_p& p : join->plates)
    if (p) out << p;
  out << std::endl;
  return out;
}

// -------------------------------------------------------- plate_corner_t

std::ostream& operator<<(std::ostream& out, const plate_corner_p& corner) {
  out << "corner:\n  plates =";
  for (const plate_p& p : corner->plates) out << ' ' << (p ? p->id : -1);
  out << "\n  joins =";
  for (const plate_join_p& j : corner->joins) {
    // The letter e covers whatever is neither x nor t, trivial joins included.
    out << ' ' << (j->is_x() ? 'x' : j->is_t() ? 't' : 'e') << '(';
    const std::vector<plate_p> unique = j->unique_plates();
    for (std::size_t i = 0; i < unique.size(); ++i) out << (i ? "," : "") << unique[i]->id;
    out << ')';
  }
  out << std::endl;
  return out;
}

vorn::Box<double> plate_corner_t::box(const Vec3& axis) const {
  for (const plate_p& p : plates) {
    // For unit vectors the limit means an angle whose sine is below 1e-4. The negated comparison
    // also skips a normal that contains NaN.
    if (!p || !(vorn::cross(axis, p->plane.n).sqr_magnitude() < parallel_limit_sqr)) continue;
    // The axis may run with or against the normal, so the ends are sorted: a slab from 5 to 8
    // along n gives [5,8] for axis n and [-8,-5] for -n.
    const double a = vorn::dot(axis, p->plane.p), b = vorn::dot(axis, p->plane.p + p->plane.n * p->height);
    return vorn::Box<double>(std::min(a, b), std::max(a, b));
  }
  throw geometry_error("plate_corner_t::box: got nonorthogonal axis");
}

// box() throws when no plate of a corner has its normal along the axis, so sorting can throw too.
bool corner_order::operator()(const plate_corner_p& a, const plate_corner_p& b) const {
  const vorn::Box<double> ia = a->box(axis), ib = b->box(axis);
  return (ia.min + ia.max) / 2 < (ib.min + ib.max) / 2;
}

interval_set plate_continuation_range(const plate_p& plate, Vec2 d, const box_t<2>& box, double side) {
  if (!(std::abs(side) == 1))
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/plate", __LINE__, "abs(side) == 1", nullptr);
  const double eps = thickness_fraction * plate->height;
  // The probe line lies just outside the band, so an outline that ends flush with it is not
  // counted. With height 10 and y from 2 to 5, side +1 probes at 1.999 and side -1 at 5.001.
  const double t = side > 0 ? box.min[1] - eps : box.max[1] + eps;
  const Vec2 p(-d[1], d[0]);
  // p * t has no component along d, so positions on this line compare directly with the box's x
  // range.
  const interval_set inside = polygon_line_intersection(plate->polygons, p * t, d);
  return intervals_intersection(inside, interval_set{vorn::Box<double>(box.min[0], box.max[0])});
}

bool plate_continues(const plate_p& plate, Vec2 d, const box_t<2>& box, double side) {
  // The stretches are summed, so several short ones can qualify together. For a height of 10 they
  // must exceed 0.001 in total.
  return intervals_length(plate_continuation_range(plate, d, box, side)) > thickness_fraction * plate->height;
}

bool plate_outside_planes(const plate_p& plate, plane_t plane, double thickness) {
  const double eps = thickness_fraction * thickness;
  // `plane` is a by-value copy, so the shift stays local. Heights are measured from the raised
  // lower face, which puts the shrunk slab between 0 and thickness - 2 eps.
  plane.p += plane.n * eps;
  if (plate->polygons.empty()) return true;
  const Vec3& n = plane.n;
  // g0 and g1 are the heights of the plate's two faces at the outline's origin. An outline point
  // adds c to both, so the column there runs from lo + c to hi + c.
  const double g0 = vorn::dot(plate->plane.p - plane.p, n);
  const double g1 = g0 + plate->height * vorn::dot(plate->plane.n, n);
  const double lo = std::min(g0, g1), hi = std::max(g0, g1);
  const double un = vorn::dot(plate->axes.col(0), n), vn = vorn::dot(plate->axes.col(1), n);
  bool below = false, above = false;
  for (const auto& loop : plate->polygons)
    for (const Vec2& q : loop) {
      const double c = q[0] * un + q[1] * vn;
      // The two conditions may be met by different points: a plate crossing the slab has one end
      // below and one above. For thickness 10, a perpendicular plate starting flush at 10 has its
      // lowest point at 9.999, not under 9.998, so `below` stays false and it counts as outside.
      below = below || hi + c < thickness - 2 * eps;
      above = above || lo + c > 0;
    }
  return !(below && above);
}

}  // namespace plyvex
