// Pages of a crystal filled into a model, one per lattice layer (equal third
// index), so the layers can be built one on top of the next.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "fab/geom/crystal.h"
#include "vorn/ref.h"
#include "vorn/trimesh.h"

namespace plyvex {

class prop_manager;

// Writes "<dir>/<base>-<c>.<format>" for the layers in decreasing third
// index: each page shows its layer's nodes as outlines labelled "i:j", the
// layer before it in light grey, a diagram of the node footprint in the
// margin and the distance to the neighbouring layer. Reads the crystal
// technique's properties (node_plane_normal, node_plane_up, spacing, size,
// final_lattice_scale, lattice_type) and the host's format ("none" writes
// nothing; "ps", "eps", "dxf" or "pdf"), units, unit_conversion,
// page_width, page_height and page_margins. The model's bounding box sets
// the page scale. Writes nothing for an empty node set. Throws
// std::invalid_argument for a null manager, model or crystal, an unknown
// format, or a model or node mesh without extent (all before any page),
// and the page writers' errors.
void crystal_export_layers(boost::shared_ptr<prop_manager> props, vorn::Ptr<vorn::TriMesh> model,
                           const vorn::TriMesh& node_mesh, const node_set_t& nodes,
                           boost::shared_ptr<crystal_t> crystal, const std::string& dir, const std::string& base);

}  // namespace plyvex
