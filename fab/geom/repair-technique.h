// Mesh repair behind the technique seam (fab/geom/technique.h): the road a
// user's model takes on import (repair_mesh, then the report of its holes
// and intersections), optionally followed by a shrinkwrap, a decimation, a
// remeshing and the search for the symmetry plane, in that order. The
// result carries the repaired model in technique_result::mesh; the host
// writes it to the file named by "output" (write_mesh_file).
#pragma once

#include <string>

#include "fab/geom/technique.h"

namespace plyvex {

// The repair technique, "repair". Its table: "output", "overwrite", the four
// arguments of repair_mesh, and the switches and settings of the steps that
// may follow ("shrinkwrap", "decimate", "remesh", "symmetry"). Stages:
// "checking the model", "repairing", "checking the repair", then
// "shrinkwrapping", "decimating", "remeshing", "finding the symmetry plane"
// as asked. A step that throws becomes an error record (ok false, no mesh).
const technique& repair_technique();

// The format of a mesh file by the extension of its name, in any case:
// "stl" or "obj"; empty for every other name.
std::string mesh_output_format(const std::string& path);

// Writes the mesh to `path` (binary STL or OBJ, by mesh_output_format)
// through a temporary file in the same folder, renamed onto `path` once it
// is written whole. On failure the temporary file is removed and whatever
// was at `path` stays as it was. Throws invalid_input_error for a name of
// another format, std::runtime_error when the file cannot be written.
void write_mesh_file(const std::string& path, const vorn::TriMesh& mesh);

}  // namespace plyvex
