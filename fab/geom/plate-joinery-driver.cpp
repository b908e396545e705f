// The plate-joinery driver: its property table and the run of one joinery
// kind over a list of plates, with the assembly order and, for fingers, the
// flat parts nested on stock sheets.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/plate-joinery-internal.h"
#include "fab/geom/plate-joinery.h"

namespace plyvex {

using vorn::Vec2;

namespace {

using plate_joinery::detail::add;

// Lowest and highest plate thickness for automatic dowels.
constexpr double no_height = 1e10;

std::string freed_line(const assembly_steps_t& steps, size_t count) {
  return stream_text("freed ", plate_joinery::freed(steps), " out of ", count, " plates in ", steps.size(),
                     " steps\n");
}

// The meshes come back as finished solids, and the disassembly is worked out on those same meshes,
// so it sees the tails and sockets as cut.
void run_dovetail(const plate_set_p& set, plate_joinery_result_t& result) {
  plate_joinery::dovetail_joinery_t joinery(set);
  result.meshes = joinery.apply();
  result.steps = plate_joinery::disassemble(result.meshes);
  post_text(freed_line(result.steps, result.meshes.size()));
}

// Sets up the dowel sizes, then cuts. The sizes must be in place before apply(), because the
// joinery reads them while it places the holes of each join.
void run_dowel(const plate_set_p& set, const prop_manager& props, plate_joinery_result_t& result) {
  plate_joinery::dowel_joinery_t joinery(set);
  if (props.get_value_of<bool>("auto_dowel")) {
    // The extremes start at the far ends, so the first plate replaces both of them.
    double h_min = no_height, h_max = 0;
    for (const plate_p& p : set->plates) h_min = std::min(h_min, p->height), h_max = std::max(h_max, p->height);
    // Plates 0.5 and 0.75 thick give a diameter of 0.125, a length of 1.125 and a density of 2 per
    // unit length. Three diameters are then 0.75 of the thinnest plate and 0.8 of the length is
    // 1.2 times the thickest, which suits the two thickness checks in dowel_joinery_t::subtract.
    joinery.dowel_diameter = 0.25 * h_min;
    joinery.dowel_length = 1.5 * h_max;
    joinery.dowel_density = 1.5 / h_max;
    post_text(stream_text("auto-dowel:\n  height range = ", h_min, " ", h_max, "\n  dowel diameter = ",
                          joinery.dowel_diameter, "\n  dowel length = ", joinery.dowel_length,
                          "\n  dowel density = ", joinery.dowel_density, "\n"));
  } else {
    joinery.dowel_diameter = props.get_value_of<double>("dowel_diameter");
    joinery.dowel_length = props.get_value_of<double>("dowel_length");
    joinery.dowel_density = props.get_value_of<double>("dowel_density");
  }
  joinery.dowel_resolution = props.get_value_of<int>("dowel_resolution");
  result.meshes = joinery.apply();
  result.steps = plate_joinery::disassemble(result.meshes);
  post_text(freed_line(result.steps, result.meshes.size()));
}

// Cuts the fingers into the plates, then offsets, flattens and nests them. The order matters: the
// steps are found on the plates as cut, the offset follows, and the parts are made from the
// outlines that result.
void run_finger(const plate_set_p& set, std::vector<plate_p>& plates, const prop_manager& props,
                plate_joinery_result_t& result) {
  plate_joinery::finger_joinery_t joinery(set);
  joinery.finger_count = props.get_value_of<int>("finger_count");
  joinery.finger_width = props.get_value_of<double>("finger_width");
  joinery.seed(props.get_value_of<int>("finger_seed"));
  joinery.apply();
  // This has to come before the offset: a positive fit overlap makes neighbouring plates
  // intersect, and intersecting solids could not be taken apart.
  result.steps = plate_joinery::disassemble(plates);
  post_text(freed_line(result.steps, plates.size()));
  const double fit = props.get_value_of<double>("fit_overlap"), free = props.get_value_of<double>("free_face_offset");
  if (fit != 0 || free != 0) {
    // A failed offset, whatever its kind, leaves the plates as cut: the
    // parts are made from them.
    try {
      joinery.offset(fit, free);
    } catch (const cancelled_error&) {
      // This handler must stay ahead of the std::exception one, so that a cancel ends the run
      // instead of being recorded as a failed offset.
      throw;
    } catch (const std::exception& e) {
      // The message goes into its own field and not into result.error, so the run still counts as
      // successful and goes on to the parts and layouts.
      result.offset_error = std::string("finger joinery offset failed: ") + e.what();
      uerror_text(result.offset_error + "\n");
    }
  }
  plates = set->plates;
  result.plates = plates;
  result.parts = plate_joinery::flat_joinery_t::parts(plates, props.get_value_of<double>("kerf"), result.steps);
  result.layouts = layout_parts_kdtree(
      result.parts, Vec2(props.get_value_of<double>("stock_width"), props.get_value_of<double>("stock_height")),
      props.get_value_of<double>("part_offset"), false);
}

}  // namespace

void install_plate_joinery_properties(prop_manager& props) {
  auto fit = add<double>(props, "fit_overlap", 0.0, 2, "in",
                         "if positive, expand fingers by the given amount so they fit snugly; if negative, "
                         "subtract the given amount to leave a gap");
  // Both signs have a meaning here, so the minimum lies far below zero; the free-face offset gets
  // the same.
  fit->set_min(-1e10);
  fit->step = 0.01;
  auto free = add<double>(props, "free_face_offset", 0.0, 2, "in",
                          "if positive, offset each face not in contact with neighboring plates by the given "
                          "amount; if negative, subtract the given amount");
  free->set_min(-1e10);
  free->step = 0.01;
  add<int>(props, "finger_count", 3, 2, "",
           "number of fingers per join between two plates (if 0, finger-width is used instead")
      ->set_min(0);
  add<double>(props, "finger_width", 0.0, 2, "in", "desired width of one finger (only used if finger-count is zero)")
      ->set_min(0.0);
  add<int>(props, "finger_seed", 0, 2, "", "if nonzero, choose arbitrary join starts randomly using the given seed")
      ->advanced = true;
  add<double>(props, "dowel_diameter", 0.5, 3, "in", "diameter of each dowel cylinder");
  add<double>(props, "dowel_length", 0.5, 3, "in", "length of each dowel cylinder");
  // The density counts dowels per length, hence the inverse unit: 0.0025 per inch is one dowel in
  // 400 inches, rounded up for each join.
  add<double>(props, "dowel_density", 0.0025, 3, "in", "desired number of dowels per unit length along a join")
      ->unit_power = "^-1";
  // The value is the number of sides of the dowel prism; dowel_t::mesh throws when it is below 3.
  add<int>(props, "dowel_resolution", 10, 3, "",
           "number of polygon edges to use around the circumference of each dowel");
  add<bool>(props, "auto_dowel", false, 3, "",
            "if true, automatically choose dowel parameters to be compatible with plate heights")
      ->advanced = true;
}

// Runs the joinery named by the "joinery" property. Standard exceptions end up as text in
// result.error, with the exception of a cancel, which passes through to the caller.
plate_joinery_result_t run_plate_joinery(std::vector<plate_p> plates, const prop_manager& props) {
  plate_joinery_result_t result;
  // Prefix for the runtime_error handler. Each branch replaces it before its run starts, so a
  // failure names the joinery, while one in the set-up keeps the general text.
  const char* kind_failed = "general joinery error: ";
  try {
    plate_set_p set(new plate_set_t(plates));
    // Lists the plates that no join holds. This is done before a joinery object is built, since
    // the solid joineries split the joins of this same set in their constructors.
    for (const plate_p& p : plates) {
      bool joined = false;
      for (const plate_join_p& j : set->joins) joined = joined || plate_joinery::detail::holds(*j, p);
      if (!joined) result.unjoined.push_back(p->id);
    }
    const std::string kind = props.get_value_of<std::string>("joinery");
    if (kind == "dovetail") {
      // Set before the run, not after it, because the error handler below reads it to decide
      // whether partial results must go.
      result.solid = true;
      kind_failed = "dovetail joinery failed: ";
      run_dovetail(set, result);
    } else if (kind == "dowel") {
      result.solid = true;
      kind_failed = "dowel joinery failed: ";
      run_dowel(set, props, result);
    } else if (kind == "finger") {
      kind_failed = "finger joinery failed: ";
      run_finger(set, plates, props, result);
    } else {
      result.error = "plate joinery: unknown joinery '" + kind + "' (finger, dovetail or dowel)";
    }
  } catch (const cancelled_error&) {
    throw;
  } catch (const std::runtime_error& e) {
    result.error = std::string(kind_failed) + e.what();
    // A failed solid run must not hand out half the story, so its meshes and steps are dropped
    // together. A failed finger run keeps what it had reached.
    if (result.solid) result.meshes.clear(), result.steps.clear();
  } catch (const std::exception& e) {
    result.error = std::string("general joinery error: ") + e.what();
  }
  if (!result.error.empty()) uerror_text(result.error + "\n");
  return result;
}

// The return value tells the kind of result, not success: true for the solid joineries, whose
// meshes and steps are handed over, false for fingers and for unknown kinds. For fingers the
// meshes argument stays untouched.
bool make_plate_joinery(std::vector<plate_p> plates, boost::shared_ptr<prop_manager> props,
                        std::vector<polymesh_p>& meshes, assembly_steps_t& steps, Layout_t& layouts) {
  const std::string kind = props->get_value_of<std::string>("joinery");
  // An unknown kind leaves before the run, with all outputs as the caller passed them and no error
  // reported.
  if (kind != "dovetail" && kind != "dowel" && kind != "finger") return false;
  plate_joinery_result_t result = run_plate_joinery(std::move(plates), *props);
  if (result.solid) {
    meshes = result.meshes;
    steps = result.steps;
    return true;
  }
  // After a failed finger run an empty result does not overwrite the caller's steps; after a
  // successful one even an empty list is taken over. The layouts follow the same rule.
  if (!result.steps.empty() || result.error.empty()) steps = result.steps;
  if (!result.layouts.empty() || result.error.empty()) layouts = result.layouts;
  return false;
}

}  // namespace plyvex
