// The edge-joinery technique behind the technique seam
// (fab/geom/technique.h): a wire frame along the model's edges, built by the
// joinery kind "joinery" names (fab/geom/edge-joinery.h: joinery_kinds()).
// Stages "checking the edges", "building" and "writing". A degenerate model
// (a zero-length edge, a vertex with one edge, coincident vertices) gives
// one error record per defect, naming the edge or vertex, ok false and
// refused_model; a
// kind that fails gives an error record. The kind's reports and sheets are
// written into a staging folder and moved into "output_dir" as the plan set
// "<name>-edges" without replacing a file there (fab/geom/driver-output.h).
#pragma once

#include <string>

#include "fab/geom/technique.h"

namespace plyvex {

// Installs the edge-joinery tables (joinery_t::add_props), the inner
// lattice's (add_surface_plus_internal_props), "joinery" and "format" (pdf,
// eps or dxf). Running it with a "joinery" that names no built kind throws
// invalid_input_error listing the built kinds.
const technique& edges_technique();

// The text of that error: "edges: unknown joinery kind 'x' (built: miter,
// spider)" or "edges: joinery kind 'ball' is not built yet (built: ...)".
std::string unbuilt_joinery_message(const std::string& kind);

}  // namespace plyvex
