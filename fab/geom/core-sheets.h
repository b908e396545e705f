// The printed output of the cores (fab/geom/cores.h):
//   "<name>-grid-0"            the model's outline seen along the mounting
//                              normal with a numbered mark where each core
//                              meets the mounting plane, when it fits the
//                              stock; else stock-size tiles
//                              "<name>-grid-r<row>-c<column>" (rows from the
//                              top) with registration crosses;
//   "<name>-lengths-<n>"       every core drawn to scale as a column of its
//                              pieces with their lengths, 76 cores on the
//                              first sheet and 75 on each further one; for
//                              the output type "cutfile" the sheets of strip
//                              parts instead.
// Each file gets the extension of the property "format".
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/cores.h"
#include "fab/geom/layout.h"
#include "fab/geom/page.h"
#include "vorn/ref.h"
#include "vorn/trimesh.h"

namespace plyvex {

class prop_manager;

// Writes the sheets into dir, named from name (see above), after
// compute_cores on the same properties. Reads n_strings, mount_plane_normal,
// mount_plane_up, mount_plane_point and the host's format ("none" writes
// nothing; "ps", "eps", "dxf" or "pdf"), output_type, unit_conversion,
// output_mark_dim, output_mark_type ("cross", "circle", "cross+circle",
// "square"; another value draws no mark), secondary_output_mark_dim,
// stock_width, stock_height, core_stock_width, core_stock_height,
// page_margins and grid_outline_offset. When the model's outline cannot be
// drawn (an open mesh, loops that do not close), prints the reason and
// "projected outline output failed.", writes no grid and no length sheet
// (the strip sheets are already written) and returns. Throws
// invalid_input_error for a unit_conversion, stock size or n_strings that is
// not positive, cores of a model without extent, or a grid that would need
// more than max_grid_tiles tiles, and the writers' errors.
void export_cores(boost::shared_ptr<prop_manager> props, vorn::Ptr<vorn::TriMesh> model,
                  const std::vector<Core_t>& cores, const std::vector<Layout_t>& layouts, const std::string& dir,
                  const std::string& name);
// export_cores; false when the outline could not be drawn.
bool write_core_sheets(boost::shared_ptr<prop_manager> props, vorn::Ptr<vorn::TriMesh> model,
                       const std::vector<Core_t>& cores, const std::vector<Layout_t>& layouts, const std::string& dir,
                       const std::string& name);

// The most tiles a grid sheet may be cut into.
constexpr long max_grid_tiles = 10000;

// Draws the model's outline seen along the normal (get_projected_outline
// with o, N, V), offset outward by `offset`, as closed polylines in
// (0, 255, 0). Throws what get_projected_outline throws.
void export_outline(page_t& page, vorn::Ptr<vorn::TriMesh> model, const vorn::Vec3& o, const vorn::Vec3& N,
                    const vorn::Vec3& V, const double& offset);

}  // namespace plyvex
