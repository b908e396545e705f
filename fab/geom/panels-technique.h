// The folded panels behind the technique seam (fab/geom/technique.h): the
// single-call driver (fab/geom/paneler.h) run as the stages "fitting the
// scale" (with "fit_pages"), "paneling" and "writing sheets". The driver's
// failures come back as its paneler_exit_t (status 1 symmetry, 2 joinery,
// 3 export), a broken "pages" budget as budget_exceeded_error, and a sheet
// file that cannot be put into "output_dir" as output_not_written_error
// (fab/geom/driver-output.h). The sheets "<name>-panels-<n>.<format>" (and
// "-labels-" with is_separate_labels) are written into a staging folder and
// then moved into "output_dir", never over a file already there.
#pragma once

#include "fab/geom/technique.h"

namespace plyvex {

// Installs the driver's table, the joinery table, "kerf", "format" (pdf, eps
// or dxf), "pages" and "fit_pages".
const technique& panels_technique();

}  // namespace plyvex
