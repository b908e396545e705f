// The registry of the built edge-joinery kinds: one entry per kind, in the
// order the host lists them. A kind is added here with its factory.
#include "fab/geom/edge-joinery.h"
#include "fab/geom/edge-joinery-ball.h"
#include "fab/geom/edge-joinery-crimpa.h"
#include "fab/geom/edge-joinery-miter.h"
#include "fab/geom/edge-joinery-octopus.h"
#include "fab/geom/edge-joinery-spider.h"

namespace plyvex {
namespace edge_joinery {

// The table is built on the first call and lives until the program ends, so callers may keep the
// returned reference. No joinery exists until a factory is called, and each call makes a new one
// from the mesh and property manager it is given.
const std::vector<joinery_kind_t>& joinery_kinds() {
  // Each entry is a name, a description and a factory. The ball and balloon factories first build
  // their input with surface_plus_internal, which dereferences the property manager, so p must not
  // be null there; the other four hand the mesh to the constructor as it is.
  static const std::vector<joinery_kind_t> kinds = {
      {"miter", "boards along the edges, mitred where they meet", [](const vorn::TriMesh& m, boost::shared_ptr<prop_manager> p) { return joinery_p(new miter_joinery_t(m, p)); }},
      {"spider", "boards held by hinged flat connectors at the vertices", [](const vorn::TriMesh& m, boost::shared_ptr<prop_manager> p) { return joinery_p(new spider_joinery_t(m, p)); }},
      {"ball", "balls drilled for rods along the edges, with drilling templates", [](const vorn::TriMesh& m, boost::shared_ptr<prop_manager> p) { return joinery_p(new ball_joinery_t(surface_plus_internal(m, *p), p)); }},
      {"balloon", "one continuous strand along every edge", [](const vorn::TriMesh& m, boost::shared_ptr<prop_manager> p) { return joinery_p(new balloon_joinery_t(surface_plus_internal(m, *p), p)); }},
      {"crimpa", "hollow tubes with flattened, bent ends bolted in stacks at the vertices", [](const vorn::TriMesh& m, boost::shared_ptr<prop_manager> p) { return joinery_p(new crimpa_joinery_t(m, p)); }},
      {"octopus", "tubes held by flat connectors whose tabs bend into the tube ends", [](const vorn::TriMesh& m, boost::shared_ptr<prop_manager> p) { return joinery_p(new octopus_joinery_t(m, p)); }},
  };
  return kinds;
}

}  // namespace edge_joinery
}  // namespace plyvex
