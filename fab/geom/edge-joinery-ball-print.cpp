// The reports of the ball joinery and the continuous path, and the ball
// joinery's helper sheets.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/props.h"
#include "fab/base/random.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/colours.h"
#include "fab/geom/edge-joinery-reports.h"
#include "fab/geom/edge-joinery-ball.h"
#include "fab/geom/edge-joinery-spider.h"
#include "fab/geom/layout.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-simplify.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

using vorn::Vec2;
using vorn::Vec3;

namespace {

const char* const incidence_header =
    "Vertex information:\n"
    "For each vertex, we list and incoming and outgoing edges.  Edges are numbered by\n"
    "their order in the path starting from zero.\n"
    "\n";

const char* const path_header =
    "Path information:\n"
    "We list the start and end vertices for every step in the path, together with the distance between\n"
    "the vertices.  Note that this length is the straight line distance, and does not take into account\n"
    "bends required to avoid other segments of the path.\n"
    "\n";

// Seed of the centre-point draws of the helpers: the same sheets at every print.
constexpr unsigned helper_seed = 21273;
// Centre-point trials per ball.
constexpr int centre_trials = 1000;
// A hole this close to opposite the centre point (cosine) rejects the point.
constexpr double opposite_cosine = -0.95;
// Points of the helper's disks and holes; the disks' polygons enclose their circle.
constexpr int circle_points = 30;
// Letter spacing of the helper labels.
constexpr double label_spacing = 0.3;
// Tolerance of the simplification of a helper outline.
constexpr double outline_tolerance = 1e-4;

// The digit count of "length_digits", refused outside 0..15.
int length_digits(const prop_manager& props) {
  const int digits = props.get_value_of<int>("length_digits");
  if (digits < 0 || digits > 15)
    throw invalid_input_error(vorn::format_helper("length_digits must lie in 0..15, not %d", digits));
  return digits;
}

// x to the nearest multiple of unit, halfway cases away from zero.
double rounded(double x, double unit) { return std::round(x / unit) * unit; }

// ceil(log10(count)) for a field width; 0 for a count of 1 or less.
int decimal_width(size_t count) {
  return count <= 1 ? 0 : int(std::ceil(std::log(double(count)) / 2.302585092994046));
}

// "[1, 4, 7]"
std::string bracketed(const std::vector<int>& steps) {
  std::string text = "[";
  for (size_t i = 0; i < steps.size(); i++) text += (i ? ", " : "") + std::to_string(steps[i]);
  return text + "]";
}

std::vector<Vec2> circle(Vec2 centre, double radius, int points) {
  std::vector<Vec2> list;
  for (int i = 0; i < points; i++)
    list.push_back(centre + radius * Vec2(std::cos(2 * M_PI * i / circle_points), std::sin(2 * M_PI * i / circle_points)));
  return list;
}

Vec2 unit_or_x2(Vec2 v) {
  const double l = v.magnitude();
  return l > 0 ? v / l : Vec2(1, 0);
}

// A unit direction drawn uniformly: three numbers 2U - 1 (U = output / 2^32)
// until they fall inside the unit ball (origin excluded).
Vec3 random_direction(rng_t& gen) {
  for (;;) {
    const double x = random_real(gen, -1, 1), y = random_real(gen, -1, 1), z = random_real(gen, -1, 1);
    const double s = x * x + y * y + z * z;
    if (s > 0 && s <= 1) return Vec3(x, y, z) / std::sqrt(s);
  }
}

// The centre point of a helper: of the trials that keep every hole between
// cos_limit and nearly opposite, the one whose two closest arms (seen in the
// tangent plane) are farthest apart; the earliest on ties.
Vec3 helper_centre(rng_t& gen, const std::vector<Vec3>& u, double cos_limit) {
  bool found = false;
  double best_score = DBL_MAX;
  Vec3 best;
  for (int trial = 0; trial < centre_trials; trial++) {
    const Vec3 c = random_direction(gen);
    bool accepted = true;
    for (const Vec3& d : u) accepted = accepted && !(dot(d, c) < opposite_cosine || dot(d, c) > cos_limit);
    if (!accepted) continue;
    std::vector<Vec3> projected;
    for (const Vec3& d : u) projected.push_back(detail::unit_or_x(d - dot(d, c) * c));
    double score = -1;
    for (size_t a = 0; a < projected.size(); a++)
      for (size_t b = a + 1; b < projected.size(); b++) score = std::max(score, dot(projected[a], projected[b]));
    if (!found || score < best_score) {
      found = true;
      best_score = score;
      best = c;
    }
  }
  if (!found)
    throw geometry_error(vorn::format_helper("failed to find a decent center point, degree %d", int(u.size())));
  return best;
}

}  // namespace

// ---- Balls and rods -------------------------------------------------------------------

std::vector<part_p> ball_joinery_t::helper_parts() const {
  const double B = ball_diameter;
  const double ratio = props->get_value_of<double>("ball_helper_diameter_over_ball_diameter");
  if (!(B > 0) || !(ratio > 0))
    throw invalid_input_error(vorn::format_helper(
        "ball helpers need ball_diameter and ball_helper_diameter_over_ball_diameter above 0 (%g, %g)", B, ratio));
  const double R = B / 2 * ratio;
  const double r = props->get_value_of<double>("ball_helper_tip_hole_diameter_fraction") * R;
  double wmax = 0;
  for (int v = 0; v < mesh->n_vertices(); v++) wmax = std::max(wmax, get_width_of(std::to_string(v), label_spacing));
  const double h = 2 * R / std::sqrt(wmax * wmax + 1);
  // 1. Edge numbers, both ways round.
  std::map<std::pair<int, int>, int> number;
  for (size_t k = 0; k < cylinders.size(); k++) {
    number[{cylinders[k].vertex0, cylinders[k].vertex1}] = int(k);
    number[{cylinders[k].vertex1, cylinders[k].vertex0}] = int(k);
  }
  // 2.
  const double cos_limit = std::cos(8 * R / B), disk = R / std::cos(M_PI / circle_points);
  rng_t gen(helper_seed);
  std::vector<part_p> parts;
  for (int v = 0; v < mesh->n_vertices(); v++) {
    // 3.1 The centre point.
    const std::vector<int>& n = mesh->neighbors[size_t(v)];
    std::vector<Vec3> u;
    for (int m : n) u.push_back(detail::unit_or_x(mesh->vertices[size_t(m)] - mesh->vertices[size_t(v)]));
    const Vec3 c = helper_centre(gen, u, cos_limit);
    // 3.2 Plane coordinates, arm directions and lengths.
    const auto [e1, e2] = tangent_basis(c);
    part_p part(new part_t(0, 0));
    std::vector<std::vector<Vec2>> pieces = {circle(Vec2(0, 0), disk, circle_points)}, cutters;
    std::vector<double> angles;
    for (size_t k = 0; k < n.size(); k++) {
      const Vec2 a = unit_or_x2(Vec2(dot(u[k], e1), dot(u[k], e2)));
      angles.push_back(std::atan2(a.y, a.x));
      const double L = B / 2 * std::acos(std::clamp(dot(u[k], c), -1.0, 1.0));
      if (!(L > R))
        throw geometry_error(vorn::format_helper(
            "the helper of ball %d cannot be drawn: its arm to vertex %d (%g long) is not longer than the helper "
            "radius %g; lower ball_helper_diameter_over_ball_diameter",
            v, n[k], L, R));
      // 3.3 Arm strip and tip disk; 3.4 tip hole; 3.5 edge label.
      const Vec2 q(a.y, -a.x);
      pieces.push_back({R * q, R * q + L * a, -R * q + L * a, -R * q});
      pieces.push_back(circle(L * a, disk, circle_points));
      if (r != 0) cutters.push_back(circle(L * a, r, circle_points));
      const std::string text = std::to_string(number.at({v, n[k]}));
      part->do_label_at(text, (L - 2 * r - get_width_of(text, label_spacing) * h / 2) * a, h, a);
    }
    // 3.6 The outline: one polygon, tip holes cut out.
    const std::vector<std::vector<Vec2>> outline = polygon_simplify(split_polygons(pieces, 0), outline_tolerance);
    if (outline.size() != 1)
      throw geometry_error(vorn::format_helper(
          "the helper of ball %d cannot be drawn: its outline is %zu polygons, not one (tip disks enclose a gap); "
          "lower ball_helper_diameter_over_ball_diameter",
          v, outline.size()));
    part->install_polygon(outline[0], Vec3(0, 0, 1), 0);
    if (!cutters.empty()) part->subtract_polygons(cutters, 0);
    // 3.7 Slits along the bisectors of neighbouring arms.
    std::sort(angles.begin(), angles.end());
    const auto tree = polygon_tree(outline);
    for (size_t k = 0; k < angles.size(); k++) {
      const double t = angles[(k + angles.size() - 1) % angles.size()], t2 = angles[k];
      const Vec2 s = unit_or_x2(Vec2(std::cos(t) + std::cos(t2), std::sin(t) + std::sin(t2)));
      ray_intersection_result_t<2> hit;
      tree->ray_intersection(1.001 * R * s, 100 * R * s, hit);
      if (hit.leaf) part->add_raw_label({R * s, hit.point}, Vec3(0, 0, 1));
    }
    // 3.8 Centre circle; 3.9 ball label.
    part->add_raw_label(circle(Vec2(0, 0), R, circle_points + 1), Vec3(1, 0, 0));
    part->do_label_at(std::to_string(v), Vec2(0, 0), h, Vec2(1, 0));
    parts.push_back(part);
  }
  return parts;
}

void ball_joinery_t::print(const std::string& base, const std::string& format) const {
  // The edge report.
  const int digits = length_digits(*props);
  const double unit = std::pow(10.0, -digits), depth = std::min(double(hole_depth), double(ball_diameter) / 2);
  write_text_file(base + "-edges.txt", [&](std::FILE* file) {
    std::fprintf(file,
                 "Edge information:\n"
                 "For each edge, we give its length in inches (or in whatever unit the model is in), including the part\n"
                 "that penetrates into the balls at vertices.  The edges penetrate into each ball to a depth of %.*f,\n"
                 "and each ball has diameter %.*f.\n"
                 "\n",
                 digits, rounded(depth, unit), digits, rounded(ball_diameter, unit));
    const int width = decimal_width(cylinders.size());
    size_t k = 0;
    for (int i = 0; i < mesh->n_vertices(); i++)
      for (int j : mesh->neighbors[size_t(i)])
        if (i < j) {
          if (k >= cylinders.size()) throw std::logic_error("ball joinery: more edges than cylinders; run compute once");
          std::fprintf(file, "edge %*d : length %.*f, vertices %d %d\n", width, int(k), digits,
                       rounded(cylinders[k].length, unit), i, j);
          k++;
        }
    if (k != cylinders.size()) throw std::logic_error("ball joinery: fewer edges than cylinders; run compute once");
  });
  // The helper sheets.
  if (format == "none") return;
  const std::vector<part_p> parts = helper_parts();
  if (parts.empty()) return;
  const Vec2 stock(props->get_value_of<double>("stock_width"), props->get_value_of<double>("stock_height"));
  const Layout_t layout = layout_parts_kdtree(parts, stock, props->get_value_of<double>("part_offset"), false);
  plyvex::print(layout, stock, stock, base + "-helpers", all_colors, true, false, false,
                props->get_value_of<double>("page_offset"), format, 0, true,
                props->get_value_of<double>("unit_conversion"), tile_callback_t());
}

// ---- One continuous path --------------------------------------------------------------

void balloon_joinery_t::print(const std::string& base, const std::string& /*format*/) const {
  const int wv = decimal_width(size_t(vertex_count())), we = decimal_width(path.size());
  // The incidence report: per vertex the steps arriving and leaving.
  const size_t n = size_t(vertex_count());
  std::vector<std::vector<int>> incoming(n), outgoing(n);
  for (size_t i = 0; i + 1 < path.size(); i++) {
    outgoing[size_t(path[i])].push_back(int(i));
    incoming[size_t(path[i + 1])].push_back(int(i));
  }
  write_text_file(base + "-incidence.txt", [&](std::FILE* file) {
    std::fputs(incidence_header, file);
    for (int v = 0; v < vertex_count(); v++)
      std::fprintf(file, "vertex %*d : incoming %s, outgoing %s\n", wv, v, bracketed(incoming[size_t(v)]).c_str(),
                   bracketed(outgoing[size_t(v)]).c_str());
  });
  // The path report: the steps with their straight lengths.
  const int digits = length_digits(*props);
  const double step = std::pow(10.0, -digits);
  write_text_file(base + "-path.txt", [&](std::FILE* file) {
    std::fputs(path_header, file);
    for (size_t i = 0; i + 1 < path.size(); i++) {
      const double length = (mesh->vertices[size_t(path[i + 1])] - mesh->vertices[size_t(path[i])]).magnitude();
      std::fprintf(file, "edge %*d : from %*d to %*d, length %.*f\n", we, int(i), wv, path[i], wv, path[i + 1], digits,
                   rounded(length, step));
    }
  });
}

}  // namespace edge_joinery
}  // namespace plyvex
