// The slicer behind the technique seam (fab/geom/technique.h): stacked,
// interlocked and radial slices, run as its three stages ("slicing",
// "processing", "laying out") with the cancel flag checked between them,
// after "fitting the scale" with fit_pages. Its sheets go through the plan
// road: "<model>-sheet-<n>" (the slices) and "<model>-biscuits-sheet-<n>"
// (the biscuit pieces, nested apart by layout_pieces).
#pragma once

#include "fab/geom/technique.h"

namespace plyvex {

// Installs the slicer's table and "pages" (the sheet budget: 0 none; over it
// the run throws budget_exceeded_error), "fit_pages" (the run first finds
// the largest scale that fits the budget, within "fit_seconds").
const technique& slicing_technique();

// Small pieces (biscuits) nested onto sheets of their own, "part_offset" +
// "tool_diameter" apart, on the sheet of slicer::sheet_size. Throws
// part_does_not_fit_error for a piece larger than the sheet.
Layout_t layout_pieces(const std::vector<part_p>& pieces, const prop_manager& props);

// The slicer's settings that follow others (technique::complete_settings):
// without is_waffle and a "slice_depth" the caller gave (props.args), the
// slices are "stock_depth" apart; with auto_scale_spline, "spline_points"
// are scaled by model_scale.
void complete_slicer_settings(prop_manager& props, double model_scale);

}  // namespace plyvex
