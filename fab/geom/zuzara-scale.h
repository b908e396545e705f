// The largest uniform scale at which a model, sliced and nested with the
// current settings, still fits a budget of sheets: found by trial runs of
// the whole slicing pipeline on scaled copies of the model.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/errors.h"
#include "vorn/trimesh.h"

namespace plyvex {

class prop_manager;

namespace slicer {

// A trial run failed for a reason other than the budget: the scale it was
// run at and the error records the run made (also summed up in what()).
class scale_search_error_t : public run_error {
 public:
  scale_search_error_t(double scale, std::vector<error_p> errors);
  double scale;
  std::vector<error_p> errors;
};

// Starts from the scale at which the model's volume makes one sheet of
// stock "slice_depth" thick, doubles it until a trial breaks the budget,
// then halves the bracket until it is within "scale_search_tolerance" of
// the fitting scale or "scale_search_iterations" trials are spent. Returns
// the largest scale that fitted, 0 when none did. The mesh is not changed.
// pages must be at least 1 (internal check). A model without positive
// enclosed volume, or settings that give no finite first guess, throw
// std::invalid_argument; a trial that fails throws scale_search_error_t;
// other exceptions of a trial pass out unchanged. The search also stops
// when the bracket can no longer shrink (its middle is one of its ends) and
// once default_scale_search_seconds have passed (no trial starts after).
double largest_scale_fitting_on_pages(const vorn::TriMesh& mesh, const prop_manager& props, int pages);

// The same with a time bound of the caller's (seconds; no trial starts once
// it has passed, and the largest scale that fitted so far is returned).
double largest_scale_fitting_on_pages(const vorn::TriMesh& mesh, const prop_manager& props, int pages,
                                      double max_seconds);
constexpr double default_scale_search_seconds = 600;

}  // namespace slicer
}  // namespace plyvex
