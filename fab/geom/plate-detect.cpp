// Plate detection: plates from opposite parallel faces of a polygon mesh,
// their merging, filtering, growth and the snapping of the mesh to one
// plate thickness.
#include <stdexcept>

#include "fab/geom/abb-tree.h"
#include "fab/geom/plate.h"

namespace plyvex {

std::vector<plate_p> find_plates(const polymesh_t&) { throw std::logic_error("not yet"); }
bool fuzzy_less(const std::pair<double, pm_face_t*>&, const std::pair<double, pm_face_t*>&) {
  throw std::logic_error("not yet");
}
std::vector<plate_p> merge_plates(const std::vector<plate_p>&) { throw std::logic_error("not yet"); }
void filter_plates(std::vector<plate_p>&, double) { throw std::logic_error("not yet"); }
bool height_less(const plate_p&, const plate_p&) { throw std::logic_error("not yet"); }
void grow_plates(const polymesh_t&, const std::vector<plate_p>&) { throw std::logic_error("not yet"); }
void grow_plate(const abb_tree_t<3, 2>&, plate_p, const std::vector<plate_p>&, bool) {
  throw std::logic_error("not yet");
}
void snap_mesh_to_constant_height(polymesh_t&, const std::vector<plate_p>&, double) {
  throw std::logic_error("not yet");
}
std::vector<vorn::Vec2> axis_rect(vorn::Vec2, const box_t<2>&) { throw std::logic_error("not yet"); }

}  // namespace plyvex
