// The plate set: joins between perpendicular plates, corners where three of
// them meet, the cutting of joins at their corners and the deep copy.
#include <stdexcept>

#include "fab/geom/plate.h"

namespace plyvex {

plate_set_t::plate_set_t(const std::vector<plate_p>&) { throw std::logic_error("not yet"); }
plate_set_t::~plate_set_t() {
  corners.clear();
  joins.clear();
  plates.clear();
}
void plate_set_t::split_joins() { split_joins({}); }
void plate_set_t::split_joins(const std::unordered_set<plate_join_p, vorn::Hasher>&) {
  throw std::logic_error("not yet");
}
plate_set_p plate_set_t::copy() const { throw std::logic_error("not yet"); }

}  // namespace plyvex
