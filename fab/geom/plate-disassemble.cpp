// The assembly order of plates, found by taking the finished model apart.
#include <stdexcept>

#include "fab/geom/plate.h"

namespace plyvex {
namespace plate_joinery {

assembly_steps_t disassemble(const std::vector<polymesh_p>&) { throw std::logic_error("not yet"); }
assembly_steps_t disassemble(const std::vector<plate_p>&) { throw std::logic_error("not yet"); }
vorn::Vec3 group_center(const std::unordered_map<polymesh_p, double, id_hash>&,
                        const std::unordered_map<polymesh_p, vorn::Vec3, id_hash>&, const std::vector<polymesh_p>&) {
  throw std::logic_error("not yet");
}
int freed(const assembly_steps_t& steps) {
  int count = 0;
  for (const auto& step : steps) count += step.first.size() == 1;
  return count;
}

}  // namespace plate_joinery
}  // namespace plyvex
