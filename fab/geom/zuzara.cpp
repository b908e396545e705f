#include "fab/geom/zuzara.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/make_shared.hpp>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/box.h"
#include "fab/geom/box2d.h"
#include "fab/geom/layout-box2d.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/parallel.h"
#include "fab/geom/plane.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/run-state.h"
#include "fab/geom/zuzara-curve.h"
#include "fab/geom/zuzara-dowels.h"
#include "fab/geom/zuzara-finishing.h"
#include "fab/geom/zuzara-fitting.h"
#include "fab/geom/zuzara-notches.h"
#include "fab/geom/zuzara-split.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double pi = 3.14159265358979323846;

// An up vector closer than this (squared length of its part perpendicular
// to the unit normal) to the normal's line is taken as parallel to it.
constexpr double parallel_up_tolerance = 1e-8;
// Rounding slack, in plane spacings, when the even depths are counted from
// the model's extent: a model ending exactly on a plane keeps that plane.
constexpr double depth_count_slack = 0.0001;

// Vertices nearer the symmetry plane than this many mean edge lengths are
// moved onto it before the model is cut there.
constexpr double symmetric_cut_tolerance = 1e-4;

// Sources named in internal-check reports.
const char* const source_path = "fab/geom/zuzara";

void check(bool ok, const char* function, int line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

// Runs one step of a stage; a std::exception becomes an error record
// "<context>: <what>" and the answer false.
template <class F>
bool guarded(const char* context, std::vector<error_p>& errors, F&& step) {
  try {
    step();
    return true;
  } catch (const cancelled_error&) {
    throw;  // a stop the caller asked for is no failure of the step
  } catch (const std::exception& e) {
    errors.push_back(error_p(new exceptional_error_t(context, e)));
    return false;
  }
}

// The lengths that set how many planes are cut or how finely outlines are
// broken must be finite and positive: zero would never advance.
void require_positive(const char* name, double value) {
  if (!(value > 0) || !std::isfinite(value))
    throw invalid_input_error(
        vorn::format_helper("%s must be a finite length greater than 0 (it is %g)", name, value));
}

// Sections of the tree by a plane, as cleaned polygons in the frame's 2D
// coordinates; empty when the plane misses the model.
std::vector<std::vector<Vec2>> section(const abb_tree_t<3, 2>& tree, const plane_t& plane, const mat_t<3>& frame) {
  std::vector<segment_t<3>> segments;
  tree.intersect_plane(plane, segments);
  if (segments.empty()) return {};
  return remove_self_intersections(lines_to_polygons<2>(zuzara::project(frame, segments)));
}

}  // namespace

namespace slicer {

// ---- Property table -------------------------------------------------------

namespace {

template <class T>
boost::shared_ptr<prop_t<T>> add(prop_manager& props, const char* name, const T& value, int category,
                                 const char* units, bool advanced, const char* help) {
  auto p = props.add_prop<T>(name, value, true);
  p->category = category;
  p->units = units;
  p->advanced = advanced;
  p->help = help;
  return p;
}

}  // namespace

void install_properties(prop_manager& props) {
  add<bool>(props, "is_check_thinness", false, 2, "", false,
               "boolean for checking and visualizing areas of parts that are\nvery thin and may break easily or have weak structural \nstability when built");
  add<bool>(props, "is_waffle", false, 2, "", false,
               "enable two-axis waffled slicing");
  add<bool>(props, "is_outline", true, 4, "", false,
               "create outlines of adjoining smaller part on the part that\npreceeds it as a visual cue for assembly");
  add<bool>(props, "is_label_parts", true, 4, "", false,
               "label parts with part numbers in output");
  add<bool>(props, "split_large_parts", false, 2, "", true,
               "split parts and create joinery if a part will\nnot fit in the given stock dimensions");
  add<double>(props, "min_point_spacing", 0.002, 2, "in", true,
               "merge polygon points closer than this while printing");
  add<double>(props, "biscuit_gap_size", 0.025, 4, "in", true,
               "spacing for small gaps in vector outlines\nfor the biscuit output");
  add<double>(props, "filter_area", 0.125, 2, "in", false,
               "minimum area specifying whether a part is too small for\nconstruction standards; visualized as transparent in\n3d and highlighted in red in part layout");
  {
    auto p = add<double>(props, "slice_depth", 0.15, 2, "in", false,
               "distance between two slices; in 1d, hard linked\nto stock depth, but sets spacing in waffle independent\nof stock depth");
    p->is_auto = true;
    p->auto_factor = 0.01;
  }
  {
    auto p = add<double>(props, "waffle_depth", inf, 2, "in", true,
               "distance between two slices in the waffle dimension;\ndefaulted to slice depth unless specified.\nDoes nothing for radial, which is determined by\n number of radial slices.");
    p->set_max(inf);
  }
  {
    auto p = add<double>(props, "slice_offset", 0.0, 2, "in", false,
               "offset along the slice axis;\nif no waffle offset specified, determines offset\non both axes");
    p->set_min(-1000.0);
  }
  {
    auto p = add<double>(props, "waffle_offset", inf, 2, "in", true,
               "defaulted to slice_offset;\nwhen specified, independent offset along secondary waffle axis");
    p->set_min(-1000.0);
    p->set_max(inf);
  }
  add<Vec3>(props, "slice_normal", Vec3(0, 0, 1), 0, "", true,
               "3d vector property specifying the slice plane normal;\nlinked in a perpendicular frame relation to slice up");
  add<Vec3>(props, "slice_up", Vec3(0, 1, 0), 0, "", true,
               "3d vector property specifying the slice plane up-vector;\nlinked in a perpendicular frame relation to slice normal");
  add<int>(props, "radial_slices", 0, 2, "", false,
               "determines number of radial slices; 0 indicates\nstandard non-radial waffle (is_waffle must be selected to use)");
  add<double>(props, "radial_offset", 0.0, 2, "rad", false,
               "slice offset in radians about the radial axis");
  add<Vec3>(props, "radial_center", Vec3(0, 0, 0), 2, "", false,
               "initializing point for the radial axis ray\n(which propogates along slice_normal)");
  add<bool>(props, "biscuit", true, 3, "", true,
               "whether to add registration holes (biscuits) to allow aligning adjacent parts");
  {
    auto p = add<double>(props, "biscuit_diameter", 0.045, 3, "in", true,
               "diameter of biscuits, which join two adjacent slices like pins");
    p->set_min(0.0);
  }
  {
    auto p = add<double>(props, "kerf", 0.002, 3, "in", false,
               "full width of the cutting tool;\nall outputs are adjusted to accomodate");
    p->set_min(0.0);
  }
  {
    auto p = add<double>(props, "max_label_size", 0.0, 4, "in", false,
               "grow labels to this size if nonzero");
    p->set_min(0.0);
  }
  {
    auto p = add<double>(props, "stock_width", 48.0, 3, "in", false,
               "width of each piece of stock out of which the parts will be cut");
    p->set_min(0.0);
  }
  {
    auto p = add<double>(props, "stock_height", 24.0, 3, "in", false,
               "height of each piece of stock out of which the parts will be cut");
    p->set_min(0.0);
  }
  {
    auto p = add<double>(props, "stock_depth", 0.155, 3, "in", false,
               "depth of each piece of stock out of which the parts will be cut;\nmajor determining property for determination of slices");
    p->set_min(0.0);
  }
  {
    auto p = add<double>(props, "gap_size", 0.0, 4, "in", true,
               "size of the small gaps in the vector output;\nuseful to ensure parts don't fall out of the sheet of stock");
    p->set_min(0.0);
    p->step = 0.01;
  }
  add<double>(props, "gap_spacing", 4.0, 4, "in", true,
               "spacing between the small gaps in cut file output");
  add<double>(props, "max_connector_size", 0.5, 2, "in", true,
               "largest allowable size of joins that connect large parts that have been split\n(due to exceeding stock size)");
  add<std::vector<double>>(props, "depths1", std::vector<double>(), 2, "", true,
               "list of depths to slice at along the first axis (overrides slice-depth)");
  add<std::vector<double>>(props, "depths2", std::vector<double>(), 2, "", true,
               "list of depths to slice at along the second axis (overrides waffle-depth)");
  add<std::vector<Vec2>>(props, "spline_points", std::vector<Vec2>(), 1, "", false,
               "control points of a spline used to determine slices along the second axis (the spline is in the plane of the first axis)");
  add<std::vector<Vec2>>(props, "dowel_points", std::vector<Vec2>(), 1, "", false,
               "user directed dowel points");
  add<bool>(props, "auto_scale_spline", true, 2, "", true,
               "ensure that the spline points scale when\n the scale of the model is changed");
  add<std::vector<Vec2>>(props, "auto_dowel_points", std::vector<Vec2>(), 1, "", false,
               "list of suggested dowel points to user");
  {
    auto p = add<double>(props, "notch_smooth_factor", 0.0, 2, "", true,
               "how much larger than the stock_width are the angled notch mouths?");
    p->set_min(0.0);
  }
  {
    auto p = add<double>(props, "notch_smooth_angle", 45.0, 2, "", true,
               "angle (in degrees) used to create the notch mouths");
    p->set_min(0.0);
  }
  {
    auto p = add<double>(props, "dogbone_angle", 45.0, 2, "", true,
               "which way to move the cutting tool to cut notch corners with large kerf");
    p->set_min(0.0);
    p->set_max(90.0);
  }
  {
    auto p = add<double>(props, "dogbone_length", 0.0, 2, "", true,
               "how far to move the cutting to cut notch corners with large kerf (multiple of kerf)");
    p->set_min(0.0);
  }
  {
    auto p = props.add_enum_prop("layout_algorithm", {"simple", "holeFill", "advanced", "combination"}, "simple", true);
    p->category = 3;
    p->help = "which algorithm to use to nest parts on pages of stock";
  }
  add_layout_props(props);
  add<bool>(props, "symmetric", false, 2, "", false,
               "ensure mesh is symmetric around the slice plane");
  add<double>(props, "scale_search_tolerance", 0.001, 2, "", true,
               "relative tolerance to use when searching for the scale that fits on a given number of pages");
  add<int>(props, "scale_search_iterations", 30, 2, "", true,
               "maximum number of iterations to perform when searching for the scale that fits on a given number of pages");
  add<std::vector<std::string>>(props, "flipped_parts", std::vector<std::string>(), 1, "", false,
               "");
  add<double>(props, "dowel_diameter", 0.25, 2, "", true,
               "diameter of dowels, if we're doing doweling");
  add<double>(props, "dowel_area_tolerance", 1.1, 2, "", true,
               "multiplier by area of dowel by which a part is determined to be too small to fit the dowel");
  add<double>(props, "dowel_border_tolerance", 0.01, 2, "in", true,
               "minimum offset a dowel is placed from the edge");
  add<bool>(props, "do_dowels", false, 2, "", true,
               "find dowels instead of standard biscuits to connect parts");
  add<int>(props, "dowel_sides", 16, 2, "", true,
               "the number of sides of the dowel (4, 6 or 16)");
}

// ---- Error records --------------------------------------------------------

std::string notch_intersects_hole_error_t::str() const { return "notch intersects hole in part"; }

std::string multiple_notches_error_t::str() const {
  slice_p s = slice.lock();
  if (!s) return "multiple notches against a removed slice";
  return vorn::format_helper("multiple notches against slice %d", s->index);
}

std::string two_spline_parts_intersect_t::str() const {
  return "two spline parts intersect (notching occurs only between spline parts and non-spline parts)";
}

std::string multiple_components_error_t::str() const {
  std::string out = "parts fall into multiple connected components; model will fall apart\ncomponents =";
  for (const auto& component : components) {
    out += " [";
    for (size_t i = 0; i < component.size(); i++) {
      if (i) out += ",";
      out += component[i]->name;
    }
    out += "]";
  }
  return out;
}

std::string part_too_small_error_t::str() const { return "part is smaller than filter area."; }

Vec2 sheet_size(const prop_manager& props) {
  double w = props.get_value_of<double>("page_width"), h = props.get_value_of<double>("page_height");
  if (w == -1 && h == -1) return Vec2(props.get_value_of<double>("stock_width"), props.get_value_of<double>("stock_height"));
  return Vec2(w, h);
}

// ---- Preparation ------------------------------------------------------------

bool prepare_slices(const vorn::TriMesh& mesh, const prop_manager& props, std::vector<slice_p>& slices,
                    std::vector<part_p>& /*parts*/, std::vector<error_p>& errors) {
  // 1. The frame's directions and the symmetry settings.
  Vec3 normal = props.get_value_of<Vec3>("slice_normal");
  Vec3 up = props.get_value_of<Vec3>("slice_up");
  bool symmetric = props.get_value_of<bool>("symmetric");
  slices.clear();
  // 3. The slicing frame.
  mat_t<3> frame = zuzara::slice_frame(normal, up);
  // 4. Triangle tree and the slices of the technique.
  auto slice_mesh = [&](const vorn::TriMesh& m) {
    return guarded("slicing error", errors, [&] {
      abb_tree_t<3, 2> tree(triangles(m));
      slices = zuzara::slice(tree, props, frame);
    });
  };
  // 2. A symmetric model: the half behind the plane through radial_center,
  // completed by its mirror image.
  if (symmetric) {
    double length = normal.magnitude();
    Vec3 n = length > 0 ? normal / length : Vec3(1, 0, 0);
    vorn::Ref<vorn::TriMesh> half = cut(mesh, plane_t(props.get_value_of<Vec3>("radial_center"), n), true,
                                        symmetric_cut_tolerance);
    return slice_mesh(*half);
  }
  return slice_mesh(mesh);
}

// ---- Processing ------------------------------------------------------------

int filter(slice_p slice, double area_limit) {
  int count = 0;
  for (const part_p& part : slice->parts) {
    double area = part->polygons.empty() ? 0.0 : poly_area(part->polygons[0]);
    if (area_limit >= area) {
      part->errors.push_back(error_p(new part_too_small_error_t()));
      count++;
    }
  }
  return count;
}

bool process_slices(const vorn::TriMesh& /*mesh*/, const prop_manager& props, std::vector<slice_p>& slices,
                    std::vector<part_p>& parts, std::vector<part_p>& parts_to_nest, std::vector<error_p>& errors,
                    std::vector<Vec2>& biscuit_points, int pages) {
  // 1. Settings.
  double filter_area = props.get_value_of<double>("filter_area");
  bool is_waffle = props.get_value_of<bool>("is_waffle");
  bool is_outline = props.get_value_of<bool>("is_outline");
  bool is_check_thinness = props.get_value_of<bool>("is_check_thinness");
  bool split_large_parts = props.get_value_of<bool>("split_large_parts");
  bool is_label_parts = props.get_value_of<bool>("is_label_parts");
  double slice_depth = props.get_value_of<double>("slice_depth");
  double stock_depth = props.get_value_of<double>("stock_depth");
  Vec2 sheet = sheet_size(props);
  parts.clear();

  // 2. Area check against the page budget, or the filter of small parts.
  if (pages != 0) {
    double area = 0;
    for (const slice_p& s : slices)
      for (const part_p& p : s->parts) area += poly_area(p->polygons);
    if (area > pages * sheet.x * sheet.y)
      throw too_many_pages_t(pages, int(std::ceil(area / (sheet.x * sheet.y))), true);
  } else if (!guarded("filtering error", errors, [&] {
               debug("filtering\n");
               int count = 0;
               for (const slice_p& s : slices) count += filter(s, filter_area);
               debug("FILTERED OUT %d PARTS with area < %f\n", count, filter_area);
             })) {
    return false;
  }

  // 3. Notches between the crossing slices of the two axes.
  if (is_waffle && !guarded("notching error", errors, [&] {
        debug("notching\n");
        notch(slices, props, errors);
      }))
    return false;

  // 4. Splitting of parts larger than the sheet, slice by slice.
  if (split_large_parts) {
    double max_connector_size = props.get_value_of<double>("max_connector_size");
    double kerf = props.get_value_of<double>("kerf");
    // The pieces must fit the sheet with the clearance the lay-out stage
    // keeps around every part, or the layout refuses the very pieces that
    // splitting made for it.
    Vec2 room = sheet;
    if (props.has_prop("part_offset") && props.has_prop("tool_diameter")) {
      const double clearance = props.get_value_of<double>("part_offset") + props.get_value_of<double>("tool_diameter");
      if (std::isfinite(clearance) && clearance > 0) room -= Vec2(2 * clearance, 2 * clearance);
    }
    for (const slice_p& s : slices)
      if (!guarded("splitting error", errors,
                   [&] { slicer::split_large_parts(s, room, max_connector_size, kerf, errors); }))
        return false;
  }

  // 5. Checks and marks made only without a page budget.
  if (pages == 0) {
    if (is_check_thinness && !guarded("thinness check error", errors, [&] {
          debug("checking thinness\n");
          for (const slice_p& s : slices)
            for (const part_p& p : s->parts)
              if (p->errors.empty()) p->check_thinness(stock_depth);
          debug("checking thinness - done\n");
        }))
      return false;
    if (!is_waffle && is_outline && !guarded("outline error", errors, [&] {
          debug("outlining\n");
          outline(slices, slice_depth);
        }))
      return false;
    if (!is_waffle && !guarded("biscuit error", errors, [&] {
          if (props.get_value_of<bool>("biscuit")) parts = biscuit(slices, errors, props, biscuit_points);
        }))
      return false;
  }

  // 6. Flat dowel pieces (not guarded: a failure passes to the caller).
  flat_dowels(slices, props);

  // 7. Labels, then every part goes to the nesting. The parts are labelled
  // side by side; a failure is reported for the first part, in slice order,
  // that failed, as labelling slice by slice would.
  std::vector<std::pair<part_p, std::exception_ptr>> labelled;
  if (pages == 0 && is_label_parts) {
    for (const slice_p& s : slices)
      for (const part_p& p : s->parts) labelled.emplace_back(p, nullptr);
    std::vector<collecting_sink> messages(labelled.size());
    parallel_for(labelled.size(), worker_threads(), [&](size_t k) {
      scoped_console_sink keep(messages[k]);
      try {
        label(labelled[k].first);
      } catch (const cancelled_error&) {
        throw;
      } catch (...) {
        labelled[k].second = std::current_exception();
      }
    });
    for (size_t k = 0; k < labelled.size(); k++) {
      for (const auto& [kind, text] : messages[k].messages()) current_console_sink().write(kind, text);
      if (labelled[k].second) break;  // labelling stops at the first failure
    }
  }
  size_t next_label = 0;
  for (const slice_p& s : slices) {
    if (!labelled.empty() && !guarded("labeling error", errors, [&] {
          for (size_t end = next_label + s->parts.size(); next_label < end; next_label++)
            if (labelled[next_label].second) std::rethrow_exception(labelled[next_label].second);
        }))
      return false;
    parts_to_nest.insert(parts_to_nest.end(), s->parts.begin(), s->parts.end());
  }
  return true;
}

// ---- Lay-out ------------------------------------------------------------------

namespace {

// Every physics layout of the slicer drops parts downwards (world units per
// second squared).
const Vec2 physics_gravity(0, -10);

// Parts whose box with the clearance on every side does not fit the sheet
// would overflow a page of their own; they are refused by name instead.
// The layouts do not turn parts: a part that fits only turned by a quarter
// is told so.
const char* const turned_note = " (it would fit turned by 90 degrees)";
bool fits_turned(Vec2 size, Vec2 sheet) { return size.y <= sheet.x && size.x <= sheet.y; }

// Parts larger than the sheet in the one orientation the physics nesting
// tries, as its unplaced-part records: refused before any simulation runs.
std::vector<error_p> physics_misfits(const std::vector<part_p>& parts, Vec2 sheet) {
  std::vector<error_p> out;
  for (const part_p& p : parts) {
    const Vec2 size = p->bbox.dims();
    if (size.x <= sheet.x && size.y <= sheet.y) continue;
    out.push_back(error_p(new unplaced_part_error_t(
        p, std::string("part is larger than the sheet") + (fits_turned(size, sheet) ? turned_note : ""))));
  }
  return out;
}

void refuse_oversized_parts(const std::vector<part_p>& parts, Vec2 sheet, double clearance) {
  std::ostringstream names;
  int count = 0;
  for (const part_p& p : parts) {
    Vec2 size = p->bbox.dims() + Vec2(2 * clearance, 2 * clearance);
    if (size.x <= sheet.x && size.y <= sheet.y) continue;
    if (count < 5)
      names << (count ? "; " : "") << "part " << (p->name.empty() ? "(unnamed)" : p->name) << " needs "
            << size.x << " x " << size.y << (fits_turned(size, sheet) ? turned_note : "");
    count++;
  }
  if (count == 0) return;
  if (count > 5) names << "; and " << (count - 5) << " more";
  throw run_error(vorn::format_helper(
      "%d part%s larger than the %g x %g sheet (sizes include the clearance %g around each part): %s", count,
      count == 1 ? " is" : "s are", sheet.x, sheet.y, clearance, names.str().c_str()));
}

}  // namespace

bool layout_slices(const prop_manager& props, std::vector<Layout_t>& layout, std::vector<part_p>& parts_to_nest,
                   std::vector<error_p>& errors, int pages) {
  layout.clear();
  // Parts the physics nesting could not place, one record each.
  std::vector<error_p> unplaced;
  bool ok = guarded("part layout", errors, [&] {
    // 2. Nest by the chosen algorithm.
    Vec2 sheet = sheet_size(props);
    if (!(sheet.x > 0 && sheet.y > 0 && std::isfinite(sheet.x) && std::isfinite(sheet.y)))
      throw invalid_input_error(vorn::format_helper("the sheet (%g x %g) must have a positive finite width and height",
                                                    sheet.x, sheet.y));
    std::string algorithm = props.get_value_of<std::string>("layout_algorithm");
    std::vector<part_p> parts = parts_to_nest;
    double part_offset = props.get_value_of<double>("part_offset");
    double tool_diameter = props.get_value_of<double>("tool_diameter");
    if (algorithm == "simple" || algorithm == "holeFill") {
      double clearance = algorithm == "simple" ? part_offset + tool_diameter : part_offset;
      refuse_oversized_parts(parts, sheet, clearance);
      layout.push_back(layout_parts_kdtree(parts, sheet, clearance, algorithm == "holeFill"));
    } else if (algorithm == "combination" || algorithm == "advanced") {
      // The physics nesting takes a snapshot every layout_steps_per_frame
      // steps; none would never finish a run.
      layout_steps_per_frame_of(props);
      // Parts that fit in no orientation tried are refused at once; the
      // simulation only sees the others (it would drop the oversized ones
      // page after page before giving up).
      unplaced = physics_misfits(parts, sheet);
      for (const error_p& e : unplaced) {
        const part_p& misfit = static_cast<const unplaced_part_error_t&>(*e).part;
        parts.erase(std::remove(parts.begin(), parts.end(), misfit), parts.end());
      }
      if (parts.empty()) {
        // Nothing to nest: a layout without pages, as the kd-tree gives.
        layout.push_back(Layout_t());
      } else if (algorithm == "combination") {
        std::vector<part_p> top = nesting_of_parts(parts, sheet, part_offset, tool_diameter);
        auto universe = boost::make_shared<universe_t>(sheet, props);
        layout = layout_parts_box2d_custom(top, universe, part_offset, tool_diameter, false, physics_gravity,
                                           &unplaced);
      } else {
        auto universe = boost::make_shared<universe_t>(sheet, props);
        layout = layout_parts_box2d(parts, universe, false, physics_gravity, &unplaced);
        debug("\n");
      }
    } else {
      throw invalid_input_error("unknown layout_algorithm \"" + algorithm + "\"");
    }
    // 3. How much of each sheet the parts cover (a driver that answered no
    // layout at all fails the check below).
    if (pages == 0 && !layout.empty()) {
      std::vector<double> coverage = layout_coverage(layout.back(), sheet);
      std::string text = "layout coverage fractions = [";
      for (size_t i = 0; i < coverage.size(); i++) text += vorn::format_helper(i ? ", %g" : "%g", coverage[i]);
      debug("%s]\n", text.c_str());
    }
  });
  // A layout that leaves parts out is no cut plan for the model: the parts
  // are named in the errors and the stage fails (the layout stays for the
  // caller to look at).
  errors.insert(errors.end(), unplaced.begin(), unplaced.end());
  if (!ok || !unplaced.empty()) return false;
  // 4. A layout must exist; with a budget its pages are counted.
  check(!layout.empty(), __PRETTY_FUNCTION__, __LINE__, "layout.size()");
  if (pages != 0 && int(layout.back().size()) > pages)
    throw too_many_pages_t(pages, int(layout.back().size()), false);
  return true;
}

bool compute_slices(const vorn::TriMesh& mesh, const prop_manager& props, std::vector<slice_p>& slices,
                    std::vector<Layout_t>& layout, std::vector<part_p>& parts, std::vector<error_p>& errors,
                    int pages) {
  if (!prepare_slices(mesh, props, slices, parts, errors)) return false;
  std::vector<part_p> parts_to_nest;
  std::vector<Vec2> biscuit_points;
  if (!process_slices(mesh, props, slices, parts, parts_to_nest, errors, biscuit_points, pages)) return false;
  return layout_slices(props, layout, parts_to_nest, errors, pages);
}

bool compute_final_slices(const vorn::TriMesh& mesh, const prop_manager& props, std::vector<slice_p>& slices,
                          std::vector<Layout_t>& layout, std::vector<part_p>& parts, std::vector<error_p>& errors,
                          int pages) {
  if (pages < 0) throw too_many_pages_t();
  if (!compute_slices(mesh, props, slices, layout, parts, errors, 0)) return false;
  if (pages > 0 && !layout.empty() && layout.back().size() > size_t(pages))
    throw too_many_pages_t(pages, int(layout.back().size()), false);
  return true;
}

}  // namespace slicer

// ---- Slicing geometry ------------------------------------------------------------

namespace zuzara {

mat_t<3> slice_frame(Vec3 normal, Vec3 up) {
  // 1. The unit normal.
  double length = normal.magnitude();
  Vec3 n = length > 0 ? normal / length : Vec3(1, 0, 0);
  // 2. The up vector made perpendicular to it.
  Vec3 u = up - n * dot(up, n);
  // 3. An up vector along the normal is replaced by a perpendicular of n.
  if (u.sqr_magnitude() < parallel_up_tolerance) {
    double x = n.x, y = n.y, z = n.z;
    if (std::abs(y) > std::abs(x))
      u = std::abs(z) > std::abs(x) ? Vec3(0, z, -y) : Vec3(y, -x, 0);
    else
      u = std::abs(z) > std::abs(y) ? Vec3(-z, 0, x) : Vec3(y, -x, 0);
  }
  // 4. Unit length.
  double ul = u.magnitude();
  u = ul > 0 ? u / ul : Vec3(1, 0, 0);
  // 5. Columns (U x N, U, N).
  mat_t<3> frame;
  frame.set_col(0, cross(u, n));
  frame.set_col(1, u);
  frame.set_col(2, n);
  return frame;
}

std::vector<segment_t<2>> project(const mat_t<3>& frame, const std::vector<segment_t<3>>& segments) {
  Vec3 c0 = frame.col(0), c1 = frame.col(1);
  std::vector<segment_t<2>> out;
  out.reserve(segments.size());
  for (const segment_t<3>& s : segments)
    out.emplace_back(Vec2(dot(s.p0, c0), dot(s.p0, c1)), Vec2(dot(s.p1, c0), dot(s.p1, c1)));
  return out;
}

std::vector<slice_p> slice_one_way(const abb_tree_t<3, 2>& tree, std::string base_name, mat_t<3> frame,
                                   double spacing, double offset, std::vector<double> depths, bool first_axis,
                                   const prop_manager& props) {
  // 1. Nothing to cut.
  if (tree.box().empty()) return {};
  // 2. The axis.
  Vec3 n = frame.col(2);
  // 3. The depths: evenly spaced over the model's extent, or the given ones.
  if (depths.empty()) {
    require_positive("slice spacing", spacing);
    double lo = inf, hi = -inf;
    for (size_t i = 0; i < tree.leaves.size(); i++) {
      const triangle_t<3> t = tree.simplex_at(i);
      for (const Vec3& p : {t.p0, t.p1, t.p2}) {
        lo = std::min(lo, dot(p, n));
        hi = std::max(hi, dot(p, n));
      }
    }
    double t = std::ceil((hi - lo) / spacing);
    double start = (hi + lo) / 2 - (t + 0.5) * spacing * 0.5 + offset;
    if (first_axis && props.get_value_of<bool>("symmetric")) start = dot(props.get_value_of<Vec3>("radial_center"), n);
    double first = std::ceil((lo - start) / spacing - depth_count_slack);
    double last = std::floor((hi - start) / spacing + depth_count_slack);
    if (last - first + 1 > double(max_planes_per_axis))
      throw invalid_input_error(vorn::format_helper(
          "a spacing of %g gives %.0f planes over the model's %g extent, more than the %ld allowed", spacing,
          last - first + 1, hi - lo, max_planes_per_axis));
    for (double i = first; i <= last; i++) depths.push_back(start + i * spacing);
  } else {
    std::sort(depths.begin(), depths.end());
  }
  // 4. One slice per plane that meets the model. The planes are cut side by
  // side into parts; each plane keeps its messages, which are given on in
  // plane order with the slices numbered in that order, as one thread would.
  const double gap_spacing = props.get_value_of<double>("gap_spacing");
  const double gap_size = props.get_value_of<double>("gap_size");
  const double min_point_spacing = props.get_value_of<double>("min_point_spacing");
  struct cut_t {
    bool met = false;  // the plane meets the model (its parts may still be none)
    std::vector<part_p> parts;
    collecting_sink messages;
    std::exception_ptr failure;
  };
  std::vector<cut_t> cuts(depths.size());
  std::atomic<size_t> planes_done{0};
  bool caller_saw_all = false;  // written by the caller's thread only
  const std::thread::id caller = std::this_thread::get_id();
  parallel_for(depths.size(), worker_threads(), [&](size_t k) {
    check_cancelled();
    {
      scoped_console_sink keep(cuts[k].messages);
      try {
        std::vector<std::vector<Vec2>> polygons = section(tree, plane_t(n * depths[k], n), frame);
        if (!polygons.empty()) {
          cuts[k].met = true;
          cuts[k].parts = make_parts(std::move(polygons), gap_spacing, gap_size, min_point_spacing);
        }
      } catch (const cancelled_error&) {
        throw;
      } catch (...) {
        cuts[k].failure = std::current_exception();  // raised in plane order, after the earlier planes' messages
      }
    }
    // The run's progress callback is the caller's: only its thread reports,
    // each time it has cut a plane, the planes all threads have cut so far.
    const size_t done = ++planes_done;
    if (std::this_thread::get_id() == caller) {
      report_progress(double(done) / double(depths.size()));
      caller_saw_all = done == depths.size();
    }
  });
  if (!caller_saw_all && !depths.empty()) report_progress(1.0);  // the other threads cut the last planes
  std::vector<slice_p> slices;
  for (size_t k = 0; k < depths.size(); k++) {
    for (const auto& [kind, text] : cuts[k].messages.messages()) current_console_sink().write(kind, text);
    if (cuts[k].failure) std::rethrow_exception(cuts[k].failure);
    if (!cuts[k].met) continue;
    slices.push_back(slice_p(new slice_t(base_name, frame, int(slices.size()) + 1, depths[k], cuts[k].parts)));
    slices.back()->parameter = depths[k];
  }
  // 5. Report.
  debug("slices = %d\n", int(slices.size()));
  return slices;
}

std::vector<slice_p> slice_radial(const abb_tree_t<3, 2>& tree, const prop_manager& props, std::string base_name,
                                  mat_t<3> frame, const std::vector<double>& angles) {
  // 1. Settings.
  int n = props.get_value_of<int>("radial_slices");
  double phi = props.get_value_of<double>("radial_offset");
  Vec3 centre = props.get_value_of<Vec3>("radial_center");
  double d = props.get_value_of<double>("stock_depth");
  if (n > max_planes_per_axis)
    throw invalid_input_error(
        vorn::format_helper("radial_slices %d is more than the %ld slices allowed", n, max_planes_per_axis));
  // 2. Angular step and the hub radius where neighbouring slices stop overlapping.
  double step = 2 * pi / n;
  double hub = n >= 2 ? d / (2 * std::tan(step / 2)) : 0;
  Vec3 x = frame.col(0), u = frame.col(1), axis = frame.col(2);
  std::vector<slice_p> slices;
  for (int h = 0; h < n; h++) {
    // 3a. The angle, and the hub radius of a listed angle from its nearest neighbour.
    double theta = angles.empty() ? h * step + phi : angles.at(h);
    if (!angles.empty() && n >= 2) {
      int count = int(angles.size());
      double g = std::min(std::abs(theta - angles[(h - 1 + count) % count]), std::abs(theta - angles[(h + 1) % count]));
      hub = d / (2 * std::tan(g / 2));
    }
    // 3b. The radial frame (A, N, A x N) and its section.
    Vec3 a = x * std::cos(theta) + u * std::sin(theta);
    Vec3 plane_normal = cross(a, axis);
    mat_t<3> radial;
    radial.set_col(0, a);
    radial.set_col(1, axis);
    radial.set_col(2, plane_normal);
    std::vector<std::vector<Vec2>> polygons = section(tree, plane_t(centre, plane_normal), radial);
    if (polygons.empty()) continue;
    // 3c. Parts of the whole section.
    std::vector<part_p> parts = make_parts(polygons, props.get_value_of<double>("gap_spacing"),
                                           props.get_value_of<double>("gap_size"),
                                           props.get_value_of<double>("min_point_spacing"));
    // 3d. The cutter: everything on the far side of the axis and inside the hub.
    box_t<2> box = bounding_box(polygons);
    Vec2 extent = box.dims();
    double margin = 0.01 * std::max(extent.x, extent.y);
    double x_lo = box.min.x - margin, x_hi = dot(a, centre) + hub;
    std::vector<std::vector<Vec2>> cutter;
    if (x_hi > x_lo) {
      double y_lo = box.min.y - margin, y_hi = box.max.y + margin;
      Vec2 lo(x_lo, y_lo), hi(x_hi, y_hi);
      cutter.push_back(make_rect((lo + hi) * 0.5, (hi - lo) * 0.5));
    }
    // 3e. What remains of every part.
    std::vector<std::vector<Vec2>> kept;
    for (const part_p& p : parts) {
      std::vector<std::vector<Vec2>> rest = cutter.empty() ? p->polygons : polygon_difference(p->polygons, cutter);
      kept.insert(kept.end(), rest.begin(), rest.end());
    }
    // 3f. The slice.
    if (kept.empty()) continue;
    slices.push_back(slicer::make_slice(base_name, radial, int(slices.size()) + 1, dot(plane_normal, centre), kept, props));
    slices.back()->parameter = theta;
  }
  // 4. Report.
  debug("radial slices = %d\n", int(slices.size()));
  return slices;
}

namespace {

// Both dispatcher forms: the first axis, then the second one that the
// properties (or the caller's curve) ask for.
std::vector<slice_p> dispatch(const abb_tree_t<3, 2>& tree, const prop_manager& props, mat_t<3> frame,
                              const slicer::path_tessellator_t* curve) {
  const bool curve_asked = curve != nullptr;
  // 1. Settings.
  bool is_waffle = props.get_value_of<bool>("is_waffle");
  double slice_depth = props.get_value_of<double>("slice_depth");
  double slice_offset = props.get_value_of<double>("slice_offset");
  double waffle_offset = props.get_value_of<double>("waffle_offset");
  double waffle_depth = props.get_value_of<double>("waffle_depth");
  int radial_slices = props.get_value_of<int>("radial_slices");
  const std::vector<double>& depths1 = props.get_value_of<std::vector<double>>("depths1");
  const std::vector<double>& depths2 = props.get_value_of<std::vector<double>>("depths2");
  // 2. The second axis defaults to the first one's settings.
  if (waffle_offset >= inf) waffle_offset = slice_offset;
  if (waffle_depth >= inf) waffle_depth = slice_depth;
  // Lengths that would never advance are refused before any cut.
  require_positive("slice_depth", slice_depth);
  require_positive("gap_spacing", props.get_value_of<double>("gap_spacing"));
  if (is_waffle && !curve_asked && radial_slices == 0 && depths2.empty()) require_positive("waffle_depth", waffle_depth);
  // 3. First axis.
  std::vector<slice_p> slices =
      slice_one_way(tree, is_waffle ? "Z" : "", frame, slice_depth, slice_offset, depths1, true, props);
  if (!is_waffle) return slices;
  // 4. Second axis: a curve, radial half-planes or a second straight axis.
  std::vector<slice_p> second;
  if (curve_asked) {
    second = slice_spline(tree, "Y", frame, waffle_depth, waffle_offset, depths2, *curve, props);
  } else if (radial_slices != 0) {
    second = slice_radial(tree, props, "Y", frame, depths2);
  } else {
    mat_t<3> second_frame;
    second_frame.set_col(0, frame.col(0));
    second_frame.set_col(1, frame.col(2));
    second_frame.set_col(2, frame.col(1));
    second = slice_one_way(tree, "Y", second_frame, waffle_depth, waffle_offset, depths2, false, props);
  }
  // 5. First axis first.
  slices.insert(slices.end(), second.begin(), second.end());
  return slices;
}

}  // namespace

std::vector<slice_p> slice(const abb_tree_t<3, 2>& tree, const prop_manager& props, mat_t<3> frame) {
  const std::vector<Vec2>& spline = props.get_value_of<std::vector<Vec2>>("spline_points");
  if (spline.size() < 2) return dispatch(tree, props, frame, nullptr);
  slicer::catmull_rom_tessellator_t curve(spline, frame);
  return dispatch(tree, props, frame, &curve);
}

std::vector<slice_p> slice(const abb_tree_t<3, 2>& tree, const prop_manager& props, mat_t<3> frame,
                           const slicer::path_tessellator_t& path) {
  return dispatch(tree, props, frame, path.valid() ? &path : nullptr);
}

}  // namespace zuzara
}  // namespace plyvex
