// The cores technique behind the technique seam (fab/geom/technique.h):
// the model strung as straight cores on a mounting plane (fab/geom/cores.h),
// stages "drilling" and "writing sheets"; sheets "<name>-grid-..." and
// "<name>-lengths-<n>.<format>" (fab/geom/core-sheets.h) and the list of
// cores and their pieces "<name>-cores.txt", written into a staging folder
// and moved into "output_dir" without replacing a file there.
// An empty, open or inward-facing model, too many cores
// (max_lattice_points) and strips that do not fit the core stock are error
// records with ok false; lattice settings that span no lattice (n_strings,
// mount_plane_up, mount_plane_normal) throw property_error before any work.
#pragma once

#include "fab/geom/technique.h"

namespace plyvex {

// Installs the cores table, the settings of the strips and sheets
// (output_type, core_stock_*, string channel, hang holes, marks, margins),
// "format" (pdf, eps or dxf) and "max_lattice_points".
const technique& cores_technique();

}  // namespace plyvex
