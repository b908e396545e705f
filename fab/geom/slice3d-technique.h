// 3D slices behind the technique seam (fab/geom/technique.h): slabs of the
// model stacked along "slice_normal", "slice_depth" thick, each with the
// outline of its cut face as a flat part, joined by dowels, nested onto
// sheets like the slicer's parts.
#pragma once

#include "fab/geom/technique.h"

namespace plyvex {

// The technique "slice3d". Its table is the slicer's (slicer::install_properties)
// with "auto_dowels": when "dowel_points" is empty, the dowels go to the
// points the automatic search suggests (listed in the report). Stages:
// "slicing" (slice3d; the parts are named "S-<slab>", or "S-<slab>-<k>"
// for a slab with several), "dowels" (the points, then process_3Dslices
// and, with "is_label_parts", the labels), "laying out" (layout_slices).
// The result's slices share the parts of the slabs (slicer::as_slices). A
// step that throws becomes an error record and ok stays false.
const technique& slice3d_technique();

}  // namespace plyvex
