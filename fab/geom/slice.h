// Slice records: one planar section of the model made into flat parts, with
// the section plane's frame, its place in the sequence, the plane's depth
// and the slicing parameter that produced it.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "fab/base/mat.h"
#include "fab/geom/part.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

// Columns 0 and 1 of `frame` span the plane and give the parts' 2D
// coordinates, column 2 is the plane normal; the frame is orthonormal.
class slice_t {
 public:
  // Copies the arguments (parts are shared), checks that the frame is
  // orthonormal (internal check), then names the parts (rename_parts).
  slice_t(std::string base_name, mat_t<3> frame, int index, double depth, const std::vector<part_p>& parts);

  // One part takes the slice name, several take "<slice name>-<i>", i from 1.
  void rename_parts();
  // Column 2 of the frame.
  Vec3 normal() const;
  // "<base_name>-<index>", or just the index when base_name is empty.
  std::string name() const;

  std::string base_name;  // "" stacked, "Z" / "Y" the axes of interlocked slicing
  mat_t<3> frame;
  int index;
  double depth;           // the plane holds the points p with p . normal() == depth
  double parameter = 0;   // depth, angle (radians) or path position that made it
  std::vector<part_p> parts;
};

using slice_p = boost::shared_ptr<slice_t>;

namespace slicer {

// Section polygons to a slice: parts built with the properties
// "gap_spacing", "gap_size" and "min_point_spacing", then a new slice_t.
slice_p make_slice(std::string base_name, mat_t<3> frame, int index, double depth,
                   const std::vector<std::vector<Vec2>>& polygons, const prop_manager& props);

}  // namespace slicer
}  // namespace plyvex
