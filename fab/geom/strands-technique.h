// The strands behind the technique seam (fab/geom/technique.h): one closed
// chain of small cubes or tetrahedra through the cells of a cubic lattice
// inside the model (fab/geom/strands.h), stages "filling" and "writing the
// strand". The driver writes one text file, "<name>-strand.txt": a header,
// then one line per element in chain order with its cell, element, mirror
// type, joint state, position in model coordinates and its two joint
// rotations.
// Bad input (an empty or open model, a spacing that is not positive, too
// many lattice points, a normal parallel to up) is an error record and ok
// false, as is a model holding no lattice cell. The file is written into a
// staging folder and moved into "output_dir" without replacing a file there
// (fab/geom/driver-output.h: output_not_written_error).
#pragma once

#include "fab/geom/technique.h"

namespace plyvex {

// Installs "strand_type", "lattice_spacing", "lattice_origin",
// "lattice_normal", "lattice_up" and "max_lattice_points".
const technique& strands_technique();

}  // namespace plyvex
