// 3D slices: the model cut into slabs of equal thickness stacked along one
// axis. Each slab keeps its own piece of the mesh and gets the flat parts of
// its cut face; dowels at the user's points join the slabs.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/mat.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/errors.h"
#include "fab/geom/part.h"
#include "fab/geom/slice.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

// One slab: a slice record (columns 0 and 1 of the orthonormal frame give
// the parts' 2D coordinates, column 2 is the stacking axis) with the slab of
// mesh it was cut from. Its parts keep the names they were given.
class sliceThreeD_t {
 public:
  // Copies the arguments (parts and mesh shared); internal check that the
  // frame is orthonormal.
  sliceThreeD_t(std::string base_name, mat_t<3> frame, int index, double depth, const std::vector<part_p>& parts,
                vorn::trimesh_p mesh);

  // Column 2 of the frame.
  Vec3 normal() const;
  // "<base_name>-<index>", or just the index when base_name is empty.
  std::string name() const;

  std::string base_name;
  mat_t<3> frame;
  int index;
  double depth;          // the outline plane holds the points p with p . normal() == depth
  double parameter = 0;  // not written by the 3D slicing
  std::vector<part_p> parts;
  vorn::trimesh_p mesh;  // the slab
};

using sliceThreeD_p = boost::shared_ptr<sliceThreeD_t>;

namespace slicer {

// Slabs "slice_depth" thick from the bottom of the model along column 2 of
// the frame, the last reaching to the top (a top slab thinner than 0.001 is
// not made). Each slab with an outline gives a record (index = its level,
// counted from 0), whose parts are the outline of its top cut face (of its
// bottom face for the top slab), made with "gap_spacing", "gap_size" and
// "min_point_spacing"; ascending. Writes "slices = <count>" on standard
// error. `tree` holds the triangles of `mesh`; neither is changed.
// Throws std::invalid_argument, before any cut, for a "slice_depth" that is
// not a positive length or that gives more than max_3d_levels levels, a
// frame that is not orthonormal, a model without triangles, and a model no
// thicker than one slab (nothing to cut); std::runtime_error when no slab
// has an outline (an open mesh). Errors of the cut and the outline
// (lines_to_polygons) pass through.
std::vector<sliceThreeD_p> slice3d(const abb_tree_t<3, 2>& tree, const vorn::TriMesh& mesh, const prop_manager& props,
                                   mat_t<3> frame);

// More slabs than this is a "slice_depth" far too small for the model.
constexpr long max_3d_levels = 100000;

// Joins the slabs by dowels at the points of "dowel_points" (square slot
// holes for "dowel_sides" 4, else a regular polygon of that many corners;
// size "dowel_diameter", 0.2756 for 6 sides, plus "kerf"; dogbones of
// "tool_diameter"), cutting a hole and recording the centre in every part a
// dowel passes through. When the parts then fall into more than one
// connected group, posts a warning and appends one
// multiple_components_error_t. Returns whether a dowel was placed; with no
// point or no dowel nothing is changed and nothing checked. Throws
// std::invalid_argument for more than 1024 sides.
bool process_3Dslices(const prop_manager& props, std::vector<sliceThreeD_p>& slices, std::vector<error_p>& errors);

// Plain slice records sharing the parts of the 3D slices (same name fields,
// parts not renamed), for the steps written for stacked slices: a hole cut
// through a view is cut into the 3D slice's part.
std::vector<slice_p> as_slices(const std::vector<sliceThreeD_p>& slices);

}  // namespace slicer
}  // namespace plyvex
