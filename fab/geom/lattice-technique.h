// The lattice-based techniques behind the technique seam
// (fab/geom/technique.h):
//   puzzle  - the model voxelised and cut into flat pieces of up to four
//             cubes (fab/geom/tetris.h), stages "filling" and "writing
//             sheets"; sheets "<name>-parts-<i>.<format>";
//   lattice - the model filled with the nodes of a crystal lattice
//             (fab/geom/crystal.h), stages "filling" and "writing layers";
//             one page per layer, "<name>-layer-<c>.<format>".
// Bad input (an empty or open model, a spacing that is not positive, too many
// lattice points) is an error record and ok false. The files are written
// into a staging folder and moved into "output_dir" without replacing a file
// there (fab/geom/driver-output.h: output_not_written_error).
#pragma once

#include "fab/geom/technique.h"

namespace plyvex {

// Installs the puzzle's table and "format" (pdf, eps or dxf).
const technique& puzzle_technique();
// Installs the lattice table, "units" and "page_margins".
const technique& lattice_technique();

}  // namespace plyvex
