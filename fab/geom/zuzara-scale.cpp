/*
 * Brackets the answer between a scale that fitted and one that did not, and narrows the bracket by
 * slicing a scaled copy of the model at each step. A trial has three outcomes: a normal return of
 * compute_slices raises the lower end, too_many_pages_t lowers the upper end, and a false return
 * ends the search with the trial's error records. The lower end is what is returned, so a positive
 * result has itself passed a trial.
 */
#include "fab/geom/zuzara-scale.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/run-state.h"
#include "fab/geom/zuzara.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace slicer {

namespace {

const char* const source_path = "fab/geom/zuzara";

std::string describe(double scale, const std::vector<error_p>& errors) {
  std::string text = vorn::format_helper("largest_scale_fitting_on_pages: slicing failed at scale %g", scale);
  for (size_t i = 0; i < errors.size(); i++) text += (i ? "; " : ": ") + errors[i]->str();
  return text;
}

}  // namespace

// The base class is built first, so describe reads the records before the last initializer moves
// them away.
scale_search_error_t::scale_search_error_t(double scale, std::vector<error_p> errors)
    : run_error(describe(scale, errors)), scale(scale), errors(std::move(errors)) {}

double largest_scale_fitting_on_pages(const vorn::TriMesh& mesh, const prop_manager& props, int pages) {
  return largest_scale_fitting_on_pages(mesh, props, pages, default_scale_search_seconds);
}

double largest_scale_fitting_on_pages(const vorn::TriMesh& mesh, const prop_manager& props, int pages,
                                      double max_seconds) {
  const auto started = std::chrono::steady_clock::now();
  if (!(pages > 0)) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_path, __LINE__, "pages > 0", nullptr);
  // 1. Settings and the sheet.
  const int iterations = props.get_value_of<int>("scale_search_iterations");
  const double tolerance = props.get_value_of<double>("scale_search_tolerance");
  const double slice_depth = props.get_value_of<double>("slice_depth");
  const Vec2 sheet = sheet_size(props);
  // 2. The model's volume: the first guess needs a solid.
  const double volume = measure_volume(mesh);
  if (!(volume > 0) || !std::isfinite(volume))
    throw invalid_input_error(vorn::format_helper(
        "largest_scale_fitting_on_pages: the model encloses a volume of %g; a closed solid with outward faces is "
        "needed",
        volume));
  debug("\nsearching for the largest scale fitting within %d pages\n", pages);
  // 4. The scale at which the model's volume is one sheet slice_depth thick.
  const double s0 = std::cbrt(slice_depth * sheet.x * sheet.y / volume);
  // Volume grows with the cube of the scale: slice_depth 3, a 600 x 400 sheet and a volume of 90
  // give the cube root of 8000, so the search starts at 20.
  if (!(s0 > 0) || !std::isfinite(s0))
    throw invalid_input_error(vorn::format_helper(
        "largest_scale_fitting_on_pages: slice_depth %g and the %g x %g sheet give no starting scale", slice_depth,
        sheet.x, sheet.y));
  // 5. lo fits, hi does not.
  double lo = 0, hi = std::numeric_limits<double>::infinity();
  for (int i = 0; i < iterations; i++) {
    check_cancelled();
    if (tolerance * lo >= hi - lo) break;
    // Halves while nothing has fitted, doubles while nothing has failed, and bisects after that.
    // From s0 = 20, fits at 20 and 40 and a failure at 80 lead to 60; a failure at 20 leads to 10.
    double s = lo == 0 ? (std::isfinite(hi) ? hi / 2 : s0) : (std::isfinite(hi) ? (lo + hi) / 2 : 2 * lo);
    if (!(s > 0) || !std::isfinite(s)) break;  // doubled past any size a mesh can take
    if (s == lo || s == hi) break;              // the bracket cannot shrink any further
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Time is checked between trials, so a running trial may overrun the bound. A bound of zero
    // lets no trial start, and 0 is returned.
    if (!(spent < max_seconds)) {
      debug("the scale search stopped after %g s (bound %g s) with scale %g\n", spent, max_seconds, lo);
      break;
    }
    // Each trial scales a fresh copy, so scales do not compound and s stays relative to the model
    // as given.
    vorn::Ref<vorn::TriMesh> copy = mesh.copy();
    copy->scale(s);
    std::vector<slice_p> slices;
    std::vector<Layout_t> layout;
    std::vector<part_p> parts;
    std::vector<error_p> errors;
    try {
      if (!compute_slices(*copy, props, slices, layout, parts, errors, pages))
        throw scale_search_error_t(s, std::move(errors));
      debug("tested scale %g: fits on %d pages\n", s, int(layout.back().size()));
      lo = s;
    } catch (const too_many_pages_t&) {
      debug("tested scale %g: doesn't fit on %d pages\n", s, pages);
      hi = s;
    }
  }
  return lo;
}

}  // namespace slicer
}  // namespace plyvex
