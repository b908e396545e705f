// The slicer behind the technique seam (fab/geom/technique.h): stacked,
// interlocked and radial slices, run as its three stages ("slicing",
// "processing", "laying out") with the cancel flag checked between them.
#pragma once

#include "fab/geom/technique.h"

namespace plyvex {

// Installs the slicer's table and "pages" (the sheet budget: 0 none; over it
// the run throws budget_exceeded_error) and "fit_pages" (hosts search the
// largest scale that fits the budget).
const technique& slicing_technique();

}  // namespace plyvex
