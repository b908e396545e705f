// The registry of the built edge-joinery kinds: one entry per kind, in the
// order the host lists them. A kind is added here with its factory.
#include "fab/geom/edge-joinery.h"

namespace plyvex {
namespace edge_joinery {

const std::vector<joinery_kind_t>& joinery_kinds() {
  static const std::vector<joinery_kind_t> kinds = {};
  return kinds;
}

}  // namespace edge_joinery
}  // namespace plyvex
