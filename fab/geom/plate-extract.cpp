// Plate extraction: a cleaned polygon mesh and the detection stages run in
// order.
#include <stdexcept>

#include "fab/geom/plate.h"

namespace plyvex {

polymesh_p prepare_pmesh(polymesh_p, double, double, double, double) { throw std::logic_error("not yet"); }
std::vector<plate_p> extract_plates(polymesh_t&, int, bool, double, double) { throw std::logic_error("not yet"); }

}  // namespace plyvex
