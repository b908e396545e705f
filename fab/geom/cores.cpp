#include "fab/geom/cores.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <sstream>
#include <unordered_set>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/props.h"
#include "fab/geom/crystal.h"
#include "fab/geom/part.h"
#include "fab/geom/run-state.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// Lattice lines reach this fraction of the box diagonal beyond the box.
constexpr double line_overhang = 1e-6;
// A crossing within this barycentric weight of a triangle's border (a shared
// edge or vertex) may be reported by several triangles or by none; the line
// is then re-cast a little to the side.
constexpr double border_weight = 1e-9;
// Side steps of a re-cast line, as a fraction of the line's length per
// attempt, and the number of attempts before the crossings are taken as
// they are (coincident ones of the same sense merged).
constexpr double recast_step = 1e-7;
constexpr int recast_attempts = 8;
// After a re-cast, stretches no longer than this many times the side step
// are taken for a touch of the surface.
constexpr double sliver_factor = 100;
// Crossings closer than this in line parameter count as one place.
constexpr double same_crossing = 1e-9;
// Lattice vectors whose cell, seen along the normal, is smaller than this
// fraction of |a| |b| span no lattice.
constexpr double parallel_sine = 1e-12;
// A core, drawn on the sheets, takes the memory of about this many lattice
// points: the limit "max_lattice_points" allows that many times fewer cores.
constexpr long lattice_points_per_core = 100;
// Points of a hang hole (the last repeats the first) and letter spacing of
// the strip labels.
constexpr int hole_steps = 20;
constexpr double letter_spacing = 0.3;

const Vec3 blue(0, 0, 1), yellow(1, 1, 0), green(0, 1, 0);

template <class P>
void describe(const P& p, int category, bool advanced, const char* help) {
  p->category = category;
  p->advanced = advanced;
  p->help = help;
}

struct crossing_t {
  double t;
  bool entering;  // against the triangle's outward normal
};

bool unsure(const ray_intersection_result_t<3>& hit) {
  return hit.grazing || hit.barycentric.min() < border_weight;
}

// Two unit vectors across the direction.
void across(const Vec3& dir, Vec3& e1, Vec3& e2) {
  const Vec3 axis = std::abs(dir.x) <= std::abs(dir.y) && std::abs(dir.x) <= std::abs(dir.z) ? Vec3(1, 0, 0)
                    : std::abs(dir.y) <= std::abs(dir.z)                                     ? Vec3(0, 1, 0)
                                                                                             : Vec3(0, 0, 1);
  e1 = vorn::cross(dir, axis).normalized();
  e2 = vorn::cross(dir, e1).normalized();
}

// The crossings of the line p0 -> p1 with the surface, by parameter. A line
// through a shared edge or vertex, or running along a triangle, is re-cast
// parallel to itself a tiny step aside, so every crossing is counted once;
// the parameters then belong to the shifted line, whose points lie within
// recast_step x attempts of the length from this one (`shifted`, 0 when
// the line was not moved).
std::vector<crossing_t> crossings(const abb_tree_t<3, 2>& tree, const Vec3& p0, const Vec3& p1, double& shifted) {
  std::vector<ray_intersection_result_t<3>> hits, first;
  const Vec3 d = p1 - p0;
  const double length = d.magnitude();
  Vec3 e1(1, 0, 0), e2(0, 1, 0);
  if (length > 0) across(d / length, e1, e2);
  bool sure = false;
  for (int attempt = 0; attempt <= recast_attempts && !sure; attempt++) {
    const double angle = attempt * 2.399963229728653;  // golden angle: no two steps alike
    const Vec3 shift = (attempt * recast_step * length) * (std::cos(angle) * e1 + std::sin(angle) * e2);
    hits.clear();
    tree.ray_intersection(p0 + shift, p1 + shift, hits);
    sure = std::none_of(hits.begin(), hits.end(), unsure);
    if (attempt == 0) first = hits;
    shifted = shift.magnitude();
  }
  if (!sure) {
    hits = first;
    shifted = 0;
  }
  std::sort(hits.begin(), hits.end());
  std::vector<crossing_t> out;
  for (const auto& h : hits) {
    // Still unsure: one crossing per place and sense.
    if (!sure && !out.empty() && h.t - out.back().t <= same_crossing && h.against_normal == out.back().entering)
      continue;
    out.push_back({h.t, h.against_normal});
  }
  return out;
}

// True when the piece after index j is the core's last, or when j is the
// second-to-last piece followed by an outside piece.
bool is_continued(const std::vector<std::pair<bool, segment_t<3>>>& pieces, size_t j) {
  const size_t n = pieces.size();
  if (j + 1 >= n) return false;
  return !(j + 2 == n && !pieces[n - 1].first);
}

std::vector<Vec2> hang_hole(double x, double y, double r) {
  std::vector<Vec2> hole;
  for (int i = 0; i <= hole_steps; i++) {
    const double phi = i * (2 * M_PI / hole_steps);
    hole.emplace_back(x + r * std::cos(phi), y + r * std::sin(phi));
  }
  return hole;
}

struct strip_settings {
  double kerf, depth, channel, hole_diameter;
  bool make_channel;
};

// The strip of one inside piece: its outline grown by half the kerf, the
// hang holes and string channels, and the label "<core>-<piece>".
part_p strip_part(double length, bool continued, const std::string& text, const strip_settings& s) {
  const double k = s.kerf / 2, D = s.depth, w = std::min(D, s.channel), r = s.hole_diameter / 2;
  const double L = length, xc = std::min(L / 2 - r, 0.33 * D + r), xe = L - xc;
  part_p part(new part_t(0, 0));
  part->install_polygon({Vec2(-k, -k), Vec2(-k, -D - k), Vec2(L + k, -D - k), Vec2(L + k, -k)}, blue, 0);
  part->install_polygon(hang_hole(xc, -D / 2, r), yellow, 0);
  if (s.make_channel)
    part->install_polygon(
        {Vec2(-k, -D / 2 + w / 2), Vec2(xc, -D / 2 + w / 2), Vec2(xc, -D / 2 - w / 2), Vec2(-k, -D / 2 - w / 2)}, green,
        0);
  if (continued) {
    part->install_polygon(hang_hole(xe, -D / 2, r), yellow, 0);
    if (s.make_channel)
      part->install_polygon({Vec2(L + k, -D / 2 + w / 2), Vec2(xe, -D / 2 + w / 2), Vec2(xe, -D / 2 - w / 2),
                             Vec2(L + k, -D / 2 - w / 2)},
                            green, 0);
  }
  part->do_label_at(text, Vec2(L / 2, -D / 2), std::min(0.33 * L, D) / get_width_of(text, letter_spacing), Vec2(1, 0));
  return part;
}

}  // namespace

// ---------------------------------------------------------------- Core_t

Core_t::Core_t(const abb_tree_t<3, 2>& tree, const segment_t<3>& line, bool invert)
    : segment(line), mount_plane(Vec3(0, 0, 0), Vec3(0, 0, 0)) {
  const Vec3 p0 = line.p0, p1 = line.p1;
  double shifted = 0;
  const std::vector<crossing_t> list = crossings(tree, p0, p1, shifted);
  // Depth walk: level d holds the stretches between a crossing into depth d
  // and the next one out of it; the lowest level reached is the union of the
  // inside (overlapping shells nest deeper).
  std::map<int, std::vector<segment_t<3>>> levels;
  int depth = 0, lowest = INT_MAX;
  for (const crossing_t& c : list) {
    const Vec3 at = p0 + c.t * (p1 - p0);
    if (c.entering != invert) {
      depth++;
      levels[depth].push_back(segment_t<3>(at, p1));
      lowest = std::min(lowest, depth);
    } else {
      std::vector<segment_t<3>>& level = levels[depth];
      if (level.empty()) level.push_back(segment_t<3>(p0, at));
      else level.back().p1 = at;
      lowest = std::min(lowest, depth);
      depth--;
    }
  }
  if (list.empty()) return;
  // A line that only touches the surface at an edge or a vertex may be moved
  // into the model by its re-cast: such slivers are no stretch.
  for (const segment_t<3>& s : levels[lowest])
    if (!(shifted > 0) || (s.p1 - s.p0).magnitude() > sliver_factor * shifted) drilled.push_back(s);
}

void Core_t::mount_hung(const plane_t& plane, bool one_sided) {
  pieces.clear();
  if (drilled.empty()) return;
  mount_plane = plane;
  mount_index = -1;
  const Vec3 f = drilled.front().p0, l = drilled.back().p1;
  const double span = (l - f).magnitude();
  const Vec3 dir = span > 0 ? (l - f) / span : Vec3(1, 0, 0);
  const Vec3 X = line_plane_intersection(plane, segment_t<3>(f, l));
  if (vorn::dot(f - X, dir) > 0) {  // the plane lies before the core
    mount_index = int(pieces.size());
    pieces.emplace_back(false, segment_t<3>(X, f));
  }
  for (size_t i = 0; i + 1 < drilled.size(); i++) {
    split_filter_add_segment(drilled[i], one_sided, true, false);
    split_filter_add_segment(segment_t<3>(drilled[i].p1, drilled[i + 1].p0), one_sided, false, false);
  }
  split_filter_add_segment(drilled.back(), one_sided, true, false);
  if (one_sided) return;
  if (vorn::dot(l - X, dir) < 0) {  // the plane lies beyond the core
    pieces.emplace_back(false, segment_t<3>(l, X));
    mount_index = int(pieces.size());
  }
}

void Core_t::mount_pinboard(const plane_t& plane, bool one_sided) {
  pieces.clear();
  if (drilled.empty()) return;
  mount_plane = plane;
  mount_index = -1;
  split_filter_add_segment(segment_t<3>(drilled.front().p0, drilled.back().p1), one_sided, true, true);
}

void Core_t::split_filter_add_segment(const segment_t<3>& s, bool one_sided, bool inside, bool extend) {
  const Vec3 p0 = s.p0, p1 = s.p1;
  const double length = (p1 - p0).magnitude();
  if (length == 0) return;
  const Vec3 dir = (p1 - p0) / length;
  const Vec3 q = mount_plane.p, n = mount_plane.n;
  const double along = vorn::dot(dir, n);
  if (along == 0) {  // parallel to the plane (or no plane): nothing to meet
    pieces.emplace_back(inside, s);
    return;
  }
  const Vec3 X = line_plane_intersection(mount_plane, s);
  const double L = vorn::dot(p1 - p0, dir);
  const double u = vorn::dot(q - p0, n) / along;
  if (std::min(0.0, L) <= u && u <= std::max(0.0, L)) {
    // A plane through an end leaves one piece: no piece of no length.
    if (!one_sided && u > 0) pieces.emplace_back(inside, segment_t<3>(p0, X));
    mount_index = int(pieces.size());
    if (u < L) pieces.emplace_back(inside, segment_t<3>(X, p1));
    return;
  }
  if (u > L && one_sided) return;  // wholly behind the plane
  if (mount_index == -1 && u <= 0) mount_index = int(pieces.size());
  if (!extend) pieces.emplace_back(inside, segment_t<3>(p0, p1));
  else if (u <= 0) pieces.emplace_back(inside, segment_t<3>(X, p1));
  else pieces.emplace_back(inside, segment_t<3>(p0, X));
}

Vec2 Core_t::plane_pos(const plane_t& plane, const Vec3& up) const {
  const Vec3 d = line_plane_intersection(plane, segment) - plane.p;
  return Vec2(vorn::dot(d, up), vorn::dot(d, vorn::cross(plane.n, up)));
}

std::string Core_t::text_output(const char* units) const {
  if (pieces.empty()) return "empty";
  const char* u = units ? units : "";
  std::ostringstream out;
  for (size_t i = 0; i < pieces.size(); i++) {
    if (int(i) == mount_index) out << "mount; ";
    out << (pieces[i].first ? "i" : "o") << ": " << (pieces[i].second.p1 - pieces[i].second.p0).magnitude() << u
        << "; ";
  }
  if (mount_index == int(pieces.size())) out << "mount;";
  return out.str();
}

bool filter_segment(segment_t<3>& s, const Vec3& point, const plane_t& plane) {
  int replaced = 0;
  for (Vec3* end : {&s.p0, &s.p1})
    if (signed_dist_point_to_plane(*end, plane) > 0) {
      *end = point;
      replaced++;
    }
  return replaced == 2;
}

// ---------------------------------------------------------------- properties

void install_one_d_properties(prop_manager& props) {
  describe(props.add_enum_prop("lattice_type", {"regular", "hexagonal"}, "regular", true), 2, true,
           "2D lattice type on which spawn cores");
  auto n = props.add_prop<int>("n_strings", 20, true);
  describe(n, 2, false, "use this many cores along the largest bounding box direction");
  n->set_min(1);
  describe(props.add_prop<bool>("invert", false, true), 2, false, "invert inside and outside of the input mesh");
  describe(props.add_prop<bool>("one_sided", false, true), 2, false, "ignore everything behind the mounting plane");
  describe(props.add_enum_prop("mount_type", {"free", "hung", "pinboard"}, "free", true), 2, false,
           "type of object to build:\nfree -- just output the free-hanging inside parts of the cores\n"
           "hung -- add strings to tie the cores to a mounting plane\n"
           "pinboard -- elongate the inside portions so they can be directly attached to the mounting plane");
  describe(props.add_enum_prop("shape", {"string", "square", "circle", "star", "ngon", "cap", "filled"}, "string", true),
           2, false,
           "shape of the cores. string, square, circle, star, ngon: cross-sections of extruded parts, cap: one "
           "hang_mesh at the beginning and end of each core, filled: regularly spaced instances of hang_mesh along "
           "the cores");
  describe(props.add_prop<int>("shape_points", 5, true), 2, false,
           "for ngon or star shapes, number of points in the shape");
  auto size = props.add_prop<double>("shape_size", 1.0, true);
  describe(size, 2, false,
           "size of the shape, radius for circle, ngon, star, edge length for square, max bounding box dimension "
           "for cap and filled");
  size->units = "in";
  describe(props.add_prop<std::string>("hang_mesh", std::string(), true), 2, false,
           "the mesh to use shape is cap or filled");
  describe(props.add_prop<double>("fill_spacing", 0.0, true), 2, false,
           "spacing between instances of hang_mesh when shape is filled");
  describe(props.add_prop<Vec3>("mount_plane_normal", Vec3(0, 0, 1), true), 0, true, "normal of the mounting plane");
  describe(props.add_prop<Vec3>("mount_plane_up", Vec3(0, 1, 0), true), 0, true, "a vector in the mounting plane");
  describe(props.add_prop<Vec3>("mount_plane_point", Vec3(0, 0, 0), true), 2, false, "a point on the mounting plane");
  describe(props.add_prop<Vec3>("node_plane_point", Vec3(0, 0, 0), true), 0, false, "point on node orientation plane");
  describe(props.add_prop<Vec3>("node_plane_normal", Vec3(1, 0, 0), true), 0, false,
           "normal of node orientation plane");
  describe(props.add_prop<Vec3>("node_plane_up", Vec3(0, 1, 0), true), 0, false,
           "up vector of node orientation plane");
  auto kerf = props.add_prop<double>("kerf", 0.002, true);
  describe(kerf, 3, false, "full width of the cutting tool;\nonly useful when output_type is 'cutfile'");
  kerf->units = "in";
  kerf->set_min(0.0);
}

// ---------------------------------------------------------------- lattice

double estimated_line_count(const plane_t& plane, const box_t<3, double>& box, const Vec3& a, const Vec3& b) {
  if (box.empty()) return 0;
  const double nn = plane.n.magnitude();
  if (!(nn > 0) || !std::isfinite(nn)) return INFINITY;
  const Vec3 n = plane.n / nn, e = box.dims();
  const double cell = std::abs(vorn::dot(vorn::cross(a, b), n));
  if (!(cell > parallel_sine * a.magnitude() * b.magnitude()) || !std::isfinite(cell)) return INFINITY;
  // Lattice points whose cell meets the box's shadow grown by a cell diameter.
  const double shadow = std::abs(n.x) * e.y * e.z + std::abs(n.y) * e.x * e.z + std::abs(n.z) * e.x * e.y;
  const Vec3 a_in = a - vorn::dot(a, n) * n, b_in = b - vorn::dot(b, n) * n;
  const double r = a_in.magnitude() + b_in.magnitude();
  return (shadow + 2 * (e.x + e.y + e.z) * r + M_PI * r * r) / cell + 1;
}

std::vector<segment_t<3>> planar_2D_lattice(const plane_t& plane, const box_t<3, double>& box, const Vec3& a,
                                            const Vec3& b) {
  return planar_2D_lattice(plane, box, a, b, default_max_lattice_points);
}

std::vector<segment_t<3>> planar_2D_lattice(const plane_t& plane, const box_t<3, double>& box, const Vec3& a,
                                            const Vec3& b, long max_lines) {
  std::vector<segment_t<3>> lines;
  if (box.empty()) return lines;
  const double diagonal = box.dims().magnitude();
  const double estimate = estimated_line_count(plane, box, a, b);
  if (std::isinf(estimate)) {
    if (!(diagonal > 0)) return lines;  // a box without extent: nothing to lay the lattice over
    throw invalid_input_error("the lattice vectors and the mounting plane's normal span no lattice (a zero or "
                              "parallel vector)");
  }
  if (estimate > double(max_lines))
    throw run_error(vorn::format_helper("the core spacing is too fine: about %.0f lattice lines meet the "
                                        "model, more than the limit of %ld (max_lattice_points)",
                                        estimate, max_lines));
  // 1. Centre and overhang.
  const Vec3 c = project_onto_plane(plane, box.ctr()), n = plane.n;
  const double m = line_overhang * diagonal;
  // 2-4. Depth-first walk over the nodes whose lines meet the box.
  auto key = [](long i, long j) { return (i << 32) ^ (j & 0xffffffffL); };
  std::unordered_set<long> accepted;
  std::vector<std::pair<int, int>> stack;
  auto visit = [&](int i, int j) {
    if (accepted.count(key(i, j))) return;
    const Vec3 p = c + double(i) * a + double(j) * b;
    const auto [t0, t1] = line_box_intersection(segment_t<3>(p, p + n), box);
    if (t0 > t1) return;
    if (long(lines.size()) >= max_lines)
      throw run_error(vorn::format_helper(
          "the core spacing is too fine: more than %ld lattice lines meet the model (max_lattice_points)", max_lines));
    accepted.insert(key(i, j));
    stack.emplace_back(i, j);
    lines.emplace_back(p + (t0 - m) * n, p + (t1 + m) * n);
  };
  visit(0, 0);
  while (!stack.empty()) {
    const auto [i0, j0] = stack.back();
    stack.pop_back();
    visit(i0 + 1, j0);
    visit(i0 - 1, j0);
    visit(i0, j0 + 1);
    visit(i0, j0 - 1);
  }
  return lines;
}

std::vector<Core_t> drill_cores(const abb_tree_t<3, 2>& tree, const std::vector<segment_t<3>>& lines, bool invert) {
  std::vector<Core_t> cores;
  for (size_t i = 0; i < lines.size(); i++) {
    check_cancelled();
    report_progress(double(i) / double(lines.size()));
    Core_t core(tree, lines[i], invert);
    if (!core.drilled.empty()) cores.push_back(std::move(core));
  }
  return cores;
}

std::pair<Vec3, Vec3> core_lattice_vectors(const prop_manager& props, const box_t<3, double>& box) {
  const int count = props.get_value_of<int>("n_strings");
  if (count < 1)
    throw property_error("n_strings", vorn::format_helper("n_strings must be 1 or more (the core spacing is the "
                                                          "model's diagonal over it), got %d", count));
  const Vec3 n = props.get_value_of<Vec3>("mount_plane_normal"), u = props.get_value_of<Vec3>("mount_plane_up");
  if (!(n.magnitude() > 0) || !std::isfinite(n.magnitude()))
    throw property_error("mount_plane_normal", "mount_plane_normal must be a finite vector other than 0,0,0");
  if (!(vorn::cross(u, n).magnitude() > parallel_sine * u.magnitude() * n.magnitude()) ||
      !std::isfinite(u.magnitude()))
    throw property_error("mount_plane_up", "mount_plane_up must be a finite vector other than 0,0,0 and not "
                                           "parallel to mount_plane_normal");
  const std::string type = props.get_value_of<std::string>("lattice_type");
  if (type != "regular" && type != "hexagonal")
    throw property_error("lattice_type", "Illegal property value for lattice_type: " + type);
  const double s = (box.empty() ? 0.0 : box.dims().magnitude()) / count;
  const Vec3 A = s * u;
  Vec3 B = vorn::cross(A, n);
  if (type == "hexagonal") {
    // B turned by +30 degrees about n: the unit quaternion (cos 15, sin 15 n/|n|).
    const Vec3 q = 0.25881904510252074 * (n / n.magnitude());
    B = B * 0.8660254037844388 + vorn::cross(q, B) * 1.9318516525781366 + q * (2 * vorn::dot(q, B));
  }
  return {A, B};
}

bool compute_cores(boost::shared_ptr<const abb_tree_t<3, 2>> tree, boost::shared_ptr<prop_manager> props,
                   std::vector<Core_t>& cores, std::vector<error_p>& errors, std::vector<Layout_t>& layouts) {
  (void)errors;
  plane_t plane;
  try {
    // 1-2. Lattice and drilling.
    if (!tree || !props) throw invalid_input_error("compute_cores: no triangle tree or no property manager");
    const prop_manager& pm = *props;
    const box_t<3, double>& box = tree->box();
    plane = plane_t(pm.get_value_of<Vec3>("mount_plane_point"), pm.get_value_of<Vec3>("mount_plane_normal"));
    const auto [A, B] = core_lattice_vectors(pm, box);
    const long limit = lattice_point_limit(pm), max_lines = std::max(1L, limit / lattice_points_per_core);
    const double estimate = estimated_line_count(plane, box, A, B);
    if (estimate > double(max_lines))
      throw run_error(vorn::format_helper(
          "the core spacing is too fine: about %.0f cores, more than the %ld that max_lattice_points = %ld allows "
          "(one core per %ld points); lower n_strings or raise max_lattice_points",
          estimate, max_lines, limit, lattice_points_per_core));
    const std::vector<segment_t<3>> lines = planar_2D_lattice(plane, box, A, B, max_lines);
    cores = drill_cores(*tree, lines, pm.get_value_of<bool>("invert"));
  } catch (const std::exception& e) {
    uerror("core computation error: %s\n", e.what());
    return false;
  }
  // 3. Mounting.
  try {
    const std::string mount = props->get_value_of<std::string>("mount_type");
    const bool one_sided = props->get_value_of<bool>("one_sided");
    for (Core_t& core : cores) {
      if (mount == "free") core.mount_hung(plane, false);
      else if (mount == "hung") core.mount_hung(plane, one_sided);
      else if (mount == "pinboard") core.mount_pinboard(plane, one_sided);
    }
  } catch (const std::exception& e) {
    uerror("core filtering error: %s\n", e.what());
    return false;
  }
  // 4-6. Strips for the cut file.
  const Vec2 stock(props->get_value_of<double>("core_stock_width"), props->get_value_of<double>("core_stock_height"));
  if (props->get_value_of<std::string>("output_type") != "cutfile") return true;
  const strip_settings settings{props->get_value_of<double>("kerf"), props->get_value_of<double>("core_stock_depth"),
                                props->get_value_of<double>("string_channel_width"),
                                props->get_value_of<double>("hang_hole_diameter"),
                                props->get_value_of<bool>("make_string_channel")};
  std::vector<part_p> parts;
  for (size_t c = 0; c < cores.size(); c++) {
    int m = 0;
    const auto& pieces = cores[c].pieces;
    for (size_t j = 0; j < pieces.size(); j++) {
      if (!pieces[j].first) continue;
      const double length = (pieces[j].second.p1 - pieces[j].second.p0).magnitude();
      // A piece of no length (the plane exactly at a stretch's end) has nothing to cut.
      if (length > 0)
        parts.push_back(
            strip_part(length, is_continued(pieces, j), std::to_string(c) + "-" + std::to_string(m), settings));
      m++;
    }
  }
  layouts.clear();
  layouts.push_back(layout_parts_kdtree(parts, stock, 0, false));
  return true;
}

}  // namespace plyvex
