// The plates technique behind the technique seam (fab/geom/technique.h): the
// model is built from thick plates of the stock's thickness, joined by
// fingers, dovetails or dowels (fab/geom/plate-joinery.h), in the stages
// "finding plates", "joining", "nesting" and "writing sheets".
//
// Fingers give flat parts with their fingers cut in; dovetails and dowels
// are cut as solids, and their sheets hold each plate's blank (its outline
// at its two faces, with the holes and cuts that go through it). The report
// gives the assembly order, one step a line, by the parts' names. Sheets
// "<name>-plates-<n>.<format>" are written into a staging folder and moved
// into "output_dir" as the plan set "<name>-plates" (fab/geom/driver-output.h).
// A model with no plates, a plate the stock's thickness cannot make, or a
// failed joinery is an error record and ok false.
#pragma once

#include "fab/geom/technique.h"

namespace plyvex {

// Installs the plate-joinery table, "joinery", "kerf", "format" (pdf, eps or
// dxf) and the plate-finding settings.
const technique& plates_technique();

}  // namespace plyvex
