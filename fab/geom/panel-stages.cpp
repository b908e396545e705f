/*
 * Takes a mesh cut into panels from a table of named properties to parts placed on sheets. The
 * property table has to be filled and checked first, because the cost settings bind references
 * into it and later reads see its current values. During merging, panel_cost judges each candidate
 * with rules that answer infinity and, when none applies, gives a weighted score. Once the tours
 * are settled, they can be doubled across the symmetry plane and summed for area. Each tour is
 * then made into a part, turned together with its error marks, and the collected parts go to the
 * chosen layout.
 */
#include "fab/geom/panel-stages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/box2d.h"
#include "fab/geom/layout-box2d.h"
#include "fab/geom/mirror.h"
#include "fab/geom/polygon.h"
#include "fab/geom/segment.h"

namespace plyvex {

namespace {

using OpenMesh::EdgeHandle;
using OpenMesh::HalfedgeHandle;

const double pi = 3.141592653589793;
// Stands for "must not be merged" in panel_cost. The panel set ranks finite candidates alone, so a
// refused panel drops out of the ranking without a separate flag.
const double infinity = std::numeric_limits<double>::infinity();
// Vertices of the half this close to the plane (times its largest extent)
// are shared by both halves.
const double mirror_tolerance = 1e-4;
// The physics layout's pull.
const Vec2 layout_gravity(0, -10);

Vec2 turn(Vec2 p, Vec2 c, double a) {
  Vec2 d = p - c;
  return c + Vec2(std::cos(a) * d.x - std::sin(a) * d.y, std::sin(a) * d.x + std::cos(a) * d.y);
}

// Whether the panel, turned as the layout will turn it, fits on the stock.
bool fits_stock(const panel_cost_settings_t& props, const panel_t& p) {
  // No turn makes a side longer than the box's diagonal: a panel whose
  // diagonal fits both sides fits however the layout turns it.
  const Vec2 extent = p.box.max - p.box.min;
  // With the default 48 by 24 stock, a panel of 20 by 10 has a diagonal of 22.4 and is accepted
  // here, while one of 30 by 15 has 33.5 and goes on to the exact test below. The comparison of
  // min with max keeps a box that holds no points from passing by its meaningless extent.
  if (p.box.min.x <= p.box.max.x && extent.magnitude() <= std::min(props.stock_width, props.stock_height))
    return true;
  // The angle must come from the same function and the same border polygon as in make_tour_part,
  // or the size judged here would differ from the size laid out. Turning about the origin is
  // enough, since the centre of a turn moves the box but does not change its width and height.
  std::vector<Vec2> pts = p.border_polygon();
  double a = part_best_rot(pts);
  box_t<2> box;
  for (Vec2 q : pts) box = box.add(a != 0 ? turn(q, Vec2(0, 0), a) : q);
  double w = pts.empty() ? 0 : box.max.x - box.min.x, h = pts.empty() ? 0 : box.max.y - box.min.y;
  return !(w > props.stock_width || h > props.stock_height);
}

// Whether every fold of the panel may be folded.
bool folds_allowed(const panel_cost_settings_t& props, const panel_set_t& set, const panel_t& p) {
  const std::vector<int>& avoid = props.avoid_edges;
  const double limit = props.max_dihedral_angle * pi / 180;
  const vorn::TriMesh& m = *p.mesh;
  for (const flat_tri_t& t : p.tris)
    for (HalfedgeHandle h : face_sides(m, t.face)) {
      EdgeHandle e = m.edge_handle(h);
      // A boundary edge is cut, not folded, so neither its angle nor its place in the avoid list
      // matters, even when the panel lies on both sides of it.
      if (p.boundary.count(e)) continue;
      if (std::find(avoid.begin(), avoid.end(), e.idx()) != avoid.end()) return false;
      // OpenMesh numbers the halfedges of edge e as 2e and 2e + 1, so edge 7 is measured at
      // halfedge 14. A fold is met from both of its faces, and naming one fixed halfedge lets both
      // visits use the same cached angle. The limit itself is refused: at 90 degrees a fold of
      // exactly 1.5708 radians fails.
      if (std::abs(set.dihedral_angle(HalfedgeHandle(2 * e.idx()))) >= limit) return false;
    }
  return true;
}

// One line of the property table. The alternative held by value decides the type of the property
// that install_row declares, so a real-valued property needs 0.0 where a plain 0 would declare an
// int. A non-empty choices list turns the row into an enumeration, whose value must then be a
// string.
struct prop_row_t {
  const char* name;
  panel_prop_value_t value;
  bool notify;
  int category;
  bool advanced;
  const char* units;
  bool squared;
  double step;
  const char* help;
  std::vector<std::string> choices;
};

const std::vector<std::string> joinery_kinds = {"diamond", "puzzle", "seam",   "ticked", "gear",   "tab",
                                                "multitab", "tongue", "rivet", "laced",  "trivial", "sampled"};

// Built at the first call and kept for the life of the program, so references to rows stay valid.
// Rows are found by name; their order here has no effect on the order in which properties are
// declared.
const std::vector<prop_row_t>& prop_rows() {
  using ints = std::vector<int>;
  static const std::vector<prop_row_t> rows = {
      {"output_dir", std::string(), false, 0, false, "", false, 0, "output files are written to this directory", {}},
      {"format", std::string("eps"), false, 4, false, "", false, 0, "output format for vector part instructions",
       {"eps", "pdf", "dxf", "none"}},
      {"joinery", std::string("rivet"), true, 2, false, "", false, 0,
       "determines the type of joinery panels will be\nconnected with along their edges", joinery_kinds},
      {"seed", 0, true, 2, true, "", false, 0, "pseudo random number generator seed", {}},
      {"is_convexity_cost", false, true, 2, true, "", false, 0, "score panels by how convex they are", {}},
      {"is_compactness_cost", false, true, 2, true, "", false, 0, "score panels by how compact they are", {}},
      {"allow_touch_self", true, true, 2, true, "", false, 0,
       "specifies whether a single tour is allowed to\nintersect itself on the stock", {}},
      {"limit_size", false, true, 2, false, "", false, 0, "don't allow panels larger than the stock size", {}},
      {"is_separate_labels", false, false, 4, false, "", false, 0, "print labels to a separate file", {}},
      {"is_frame", true, false, 4, false, "", false, 0,
       "exports a frame in parts output\nused for ensuring alignment on cutting bed", {}},
      {"is_part_rotating", true, true, 4, false, "", false, 0, "rotate parts to make them fit better in layout", {}},
      {"is_label_parts", true, true, 4, false, "", false, 0, "label parts with part numbers in output", {}},
      {"allow_darts", true, true, 2, true, "", false, 0,
       "specifies whether darts can be inserted to\nkeep a tour from intersecting itself", {}},
      {"allow_self_intersections", false, true, 2, true, "", false, 0,
       "if true, flattened panels are allowed to intersect themselves", {}},
      {"target_num_tours", 1, true, 2, false, "", false, 0,
       "the goal number of tours we would like to achieve;\nnot all cases will allow exactly this number", {}},
      {"page_offset", 0.5, true, 4, true, "", false, 0, "margin/border on pages of output", {}},
      {"max_area", 0.0, true, 2, false, "in", true, 0, "maximum area that a single panel can be", {}},
      {"merge_length_weight", 0.0, true, 2, true, "", false, 0, "weight of tour length in panel cost", {}},
      {"symmetric", false, true, 2, false, "", false, 0,
       "ensures the paneled result is symmetric\nacross specified symmetry plane", {}},
      {"symmetry_plane_point", Vec3(0, 0, 0), true, 0, false, "", false, 0, "center point of symmetry plane", {}},
      {"symmetry_plane_normal", Vec3(1, 0, 0), true, 0, false, "", false, 0, "normal vector of symmetry plane", {}},
      {"symmetry_plane_up", Vec3(0, 1, 0), true, 0, false, "", false, 0,
       "up vector of symmetry plane (used only for display)", {}},
      {"symmetry_epsilon", 0.01, true, 2, true, "", false, 0.01,
       "collapse skinny triangles this close to the symmetry plane", {}},
      {"max_dihedral_angle", 180.0, true, 2, false, "", false, 1.0,
       "max dihedral angle to include in any internal panel edge", {}},
      {"stock_width", 48.0, true, 3, false, "in", false, 0,
       "width of each piece of stock out of which the parts will be cut", {}},
      {"stock_height", 24.0, true, 3, false, "in", false, 0,
       "height of each piece of stock out of which the parts will be cut", {}},
      {"page_width", -1.0, true, 4, true, "in", false, 0,
       "width of one \"page\", which may be smaller than stock-width to divide stock into multiple pages", {}},
      {"page_height", -1.0, true, 4, true, "in", false, 0,
       "height of one \"page\", which may be smaller than stock-height to divide stock into multiple pages", {}},
      {"line_width", 0, false, 4, false, "pt", false, 0, "width of lines in eps output", {}},
      {"part_offset", 0.0625, true, 4, false, "in", false, 0, "minimum spacing between parts in layout", {}},
      {"avoid_edges", ints(), true, 2, true, "", false, 0, "set of edges to never cross when merging panels", {}},
      {"edge_grow_threshold", 0.7853981633974483, true, 2, true, "rad", false, 0,
       "specifies the maximum angle difference acceptable when growing a selected avoid edge", {}},
      {"one_strip", false, true, 2, false, "", false, 0,
       "if true, output a single linear panel instead of tree-shaped panels", {}},
      {"collect_coplanar_tris", false, true, 2, false, "", false, 0,
       "if true, form single panel out of coplanar connected triangles.", {}},
      {"layout_algorithm", std::string("simple"), true, 3, false, "", false, 0,
       "which algorithm to use to nest parts on pages of stock", {"simple", "advanced"}},
      {"scale_search_tolerance", 0.001, true, 2, true, "", false, 0,
       "relative tolerance to use when searching for the scale that fits on a given number of pages", {}},
      {"scale_search_iterations", 30, true, 2, true, "", false, 0,
       "maximum number of iterations to perform when searching for the scale that fits on a given number of "
       "pages",
       {}},
  };
  return rows;
}

// A template because it serves the pointers returned by both add_enum_prop and add_prop, whose
// types depend on the kind of property.
template <class P>
void describe(const P& p, const prop_row_t& row) {
  p->category = row.category;
  p->advanced = row.advanced;
  p->units.assign(row.units);
  // The byte is the Latin-1 code of the sign, not UTF-8, so whoever displays the unit has to read
  // it in that encoding.
  if (row.squared) p->unit_power.assign(1, char(0xB2));  // superscript two, one byte
  p->help.assign(row.help);
}

void install_row(prop_manager& props, const prop_row_t& row, const panel_prop_value_t& value) {
  // Enumerations take this path before the visit, because the visit would declare a plain string
  // property without its choices. A default that is not a string makes std::get throw
  // std::bad_variant_access.
  if (!row.choices.empty()) {
    describe(props.add_enum_prop(row.name, row.choices, std::get<std::string>(value).c_str(), row.notify), row);
    return;
  }
  // The type comes from the value passed in, not from the row. An overriding default therefore has
  // to hold the same alternative as the row's own: an int 5 given for "max_area" would declare an
  // int property where the cost settings ask for a double.
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        auto p = props.add_prop<T>(row.name, v, row.notify);
        describe(p, row);
        if constexpr (std::is_same_v<T, double>) p->step = row.step;
      },
      value);
}

}  // namespace

// Works through names one at a time, so an unknown name throws after the earlier ones have been
// declared. "@layout" is handled before the search because it has no row. Entries of defaults
// whose names are not listed are ignored.
void install_panel_props(prop_manager& props, const std::vector<const char*>& names,
                         const std::map<std::string, panel_prop_value_t>& defaults) {
  for (const char* name : names) {
    if (std::string(name) == "@layout") {
      add_layout_props(props);
      continue;
    }
    const auto& rows = prop_rows();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const prop_row_t& r) { return std::string(r.name) == name; });
    if (row == rows.end()) throw std::logic_error(std::string("install_panel_props: no property ") + name);
    auto d = defaults.find(name);
    install_row(props, *row, d == defaults.end() ? row->value : d->second);
  }
}

void require_panel_props(const prop_manager& props, const char* who) {
  // The list below stores addresses of these objects. That is sound because a std::type_info lives
  // until the program ends.
  const std::type_info &b = typeid(bool), &d = typeid(double), &i = typeid(int), &s = typeid(std::string),
                       &v3 = typeid(Vec3), &vi = typeid(std::vector<int>);
  require_props(props, who,
                {{"joinery", &s},          {"seed", &i},
                 {"limit_size", &b},       {"is_convexity_cost", &b},
                 {"is_compactness_cost", &b}, {"allow_touch_self", &b},
                 {"allow_darts", &b},      {"allow_self_intersections", &b},
                 {"target_num_tours", &i}, {"max_area", &d},
                 {"merge_length_weight", &d}, {"symmetric", &b},
                 {"symmetry_plane_point", &v3}, {"symmetry_plane_normal", &v3},
                 {"symmetry_epsilon", &d}, {"max_dihedral_angle", &d},
                 {"is_part_rotating", &b}, {"avoid_edges", &vi},
                 {"one_strip", &b},        {"layout_algorithm", &s},
                 {"part_offset", &d},      {"stock_width", &d},
                 {"stock_height", &d},     {"page_width", &d},
                 {"page_height", &d}});
}

// Each member is a reference to a value inside props, so the table must outlive this object. A
// property changed between two merge steps is seen by the next cost without building the settings
// again, though costs already cached by a panel set are not recomputed by this.
panel_cost_settings_t::panel_cost_settings_t(const prop_manager& props)
    : limit_size(props.get_value_of<bool>("limit_size")),
      is_part_rotating(props.get_value_of<bool>("is_part_rotating")),
      one_strip(props.get_value_of<bool>("one_strip")),
      allow_touch_self(props.get_value_of<bool>("allow_touch_self")),
      allow_darts(props.get_value_of<bool>("allow_darts")),
      allow_self_intersections(props.get_value_of<bool>("allow_self_intersections")),
      is_convexity_cost(props.get_value_of<bool>("is_convexity_cost")),
      is_compactness_cost(props.get_value_of<bool>("is_compactness_cost")),
      stock_width(props.get_value_of<double>("stock_width")),
      stock_height(props.get_value_of<double>("stock_height")),
      max_dihedral_angle(props.get_value_of<double>("max_dihedral_angle")),
      max_area(props.get_value_of<double>("max_area")),
      merge_length_weight(props.get_value_of<double>("merge_length_weight")),
      avoid_edges(props.get_value_of<std::vector<int>>("avoid_edges")) {}

// Each pair of sides is tested at most once, when the one further right is reached. For the points
// (0,0), (2,2), (2,0), (0,2), sides 1 and 3 are the two diagonals; their boxes overlap, they are
// not neighbours, and they cross at (1,1), so the answer is true. With fewer than four points all
// sides are neighbours and nothing can be found.
bool outline_self_intersects(const std::vector<Vec2>& poly) {
  const int n = int(poly.size());
  if (n < 4) return false;
  // Side k runs from point k - 1 to point k; sides are met in order of
  // their boxes' left ends, each tested against the still open ones.
  struct side_t {
    int k;
    double x0, x1, y0, y1;
  };
  std::vector<side_t> sides(static_cast<size_t>(n));
  for (int k = 0; k < n; k++) {
    Vec2 a = poly[size_t((k + n - 1) % n)], b = poly[size_t(k)];
    sides[size_t(k)] = {k, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
  }
  std::sort(sides.begin(), sides.end(), [](const side_t& a, const side_t& b) { return a.x0 < b.x0; });
  std::vector<side_t> open;
  for (const side_t& s : sides) {
    // Sides arrive by rising left end, so one that ends left of the current side cannot meet any
    // later side either and can be dropped for good. The strict comparison keeps sides whose boxes
    // merely touch, which may still meet in a point.
    open.erase(std::remove_if(open.begin(), open.end(), [&](const side_t& o) { return o.x1 < s.x0; }), open.end());
    for (const side_t& o : open) {
      int lo = std::min(s.k, o.k), hi = std::max(s.k, o.k);
      // Side 0 runs from the last point to point 0, so sides 0 and n - 1 are neighbours too.
      // Without this second case every closed outline would be tested at the point where it
      // closes.
      if (hi == lo + 1 || (lo == 0 && hi == n - 1)) continue;  // neighbours share a point
      if (o.y1 < s.y0 || s.y1 < o.y0) continue;
      Vec2 x;
      if (is_intersect(poly[size_t((lo + n - 1) % n)], poly[size_t(lo)], poly[size_t((hi + n - 1) % n)],
                       poly[size_t(hi)], &x))
        return true;
    }
    open.push_back(s);
  }
  return false;
}

double panel_cost(const panel_cost_settings_t& props, const panel_set_t& set, const panel_joinery::joinery_t* joinery,
                  const panel_p& candidate) {
  const panel_t& p = *candidate;
  // 1. Size on the stock, as the layout will turn the part.
  if (props.limit_size && props.is_part_rotating && !fits_stock(props, p)) return infinity;
  // 2. Folds.
  if (!folds_allowed(props, set, p)) return infinity;
  // 3. Self contact.
  if (!props.one_strip) {
    // A dart brings the same vertex round twice on the border, so touches_self already refuses
    // darts when touching is forbidden. The separate dart rule matters when touching is allowed.
    if (!props.allow_touch_self) {
      if (p.touches_self()) return infinity;
    } else if (!props.allow_darts && p.has_darts()) {
      return infinity;
    }
    // The outline tested is the one cut by the joinery, not the bare border, since joints can
    // reach past the panel's edges. This is the one rule that needs the joinery, so a null pointer
    // is accepted while the rule is off or "one_strip" is set.
    if (!props.allow_self_intersections) {
      if (!joinery) throw invalid_input_error("panel_cost: no joinery object for the kind asked for");
      if (outline_self_intersects(joinery->border(candidate))) return infinity;
    }
  }
  // 4. Area.
  if (props.max_area != 0 && p.area() > props.max_area) return infinity;
  // 5. The cost.
  double s = props.is_convexity_cost ? (pi - p.convexity()) / pi : props.is_compactness_cost ? 1 / p.compactness() : p.length();
  // Lower is better for each term: a convex outline scores 0, and convexity wins when both flags
  // are set. With the perimeter term, 10 triangles at weight 0.5 and a border of length 12 cost 10
  // * 0.5 + 12 = 17. A negative weight would favour panels of many triangles.
  return double(p.tris.size()) * props.merge_length_weight + s;
}

plane_t symmetry_plane(const prop_manager& props) {
  Vec3 n = props.get_value_of<Vec3>("symmetry_plane_normal");
  double l = n.magnitude();
  return plane_t(props.get_value_of<Vec3>("symmetry_plane_point"), l == 0 ? Vec3(1, 0, 0) : n / l);
}

// The mirroring of the mesh fills the map that the mirroring of the tours then reads, so the two
// calls cannot be swapped, and the map fits no other whole mesh.
panel_set_p mirror_panel_set(const panel_set_t& half, const plane_t& plane) {
  mirror_map_t map;
  vorn::Ref<vorn::TriMesh> whole = mirror(half.mesh, plane, map, mirror_tolerance);
  return half.mirror(whole, map);
}

double flat_area(const panel_set_t& set) {
  double total = 0;
  for (const panel_p& t : set.tours) total += t->area();
  return total;
}

void make_tour_part(const panel_joinery::joinery_t& joinery, const panel_set_p& set, const panel_p& tour,
                    bool rotating, std::vector<part_p>& parts) {
  part_p part = joinery.part(set, tour);
  // The list shares the part with the code below, so turning it and adding errors afterwards also
  // changes the entry in parts.
  parts.push_back(part);
  // Taken before the part is turned. The error marks below need the centre and angle that the part
  // itself was turned by, and its box changes with the turn.
  const Vec2 c = part->bbox.ctr();
  double a = 0;
  if (rotating) {
    a = part_best_rot(tour->border_polygon());
    part->rot(a);
  }
  for (const error_p& e : part->errors)
    if (auto* h = dynamic_cast<panel_joinery::hole_intersects_something_error_t*>(e.get()); h && rotating)
      for (auto& hole : h->holes)
        for (Vec2& q : hole) q = turn(q, c, a);
  for (const error_p& e : tour->errors)
    if (auto* f = dynamic_cast<panel_joinery::joinery_didnt_fit_error_t*>(e.get())) {
      // The error object is shared by the tour and the part, so its positions end up in the turned
      // frame for both. Turning the ends again for the same object would move the mark off the
      // part.
      if (rotating) {
        f->edge.from.pos = turn(f->edge.from.pos, c, a);
        f->edge.to.pos = turn(f->edge.to.pos, c, a);
      }
      part->errors.push_back(e);
    }
}

void layout_panel_parts(const prop_manager& props, const std::vector<part_p>& parts, Vec2 sheet,
                        std::vector<Layout_t>& out) {
  const std::string& algorithm = props.get_value_of<std::string>("layout_algorithm");
  if (algorithm == "simple") {
    out.push_back(layout_parts_kdtree(parts, sheet, props.get_value_of<double>("part_offset"), false));
  } else if (algorithm == "advanced") {
    boost::shared_ptr<universe_t> universe(new universe_t(sheet, props));
    out = layout_parts_box2d(parts, universe, true, layout_gravity);
  }
}

}  // namespace plyvex
