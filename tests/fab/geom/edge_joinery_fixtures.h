// Meshes and a property manager for the edge-joinery kinds' tests.
#pragma once

#include <boost/shared_ptr.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/props.h"
#include "fab/geom/board-solids.h"
#include "fab/geom/edge-joinery.h"
#include "fab/geom/polymesh.h"
#include "fab/geom/repair.h"
#include "support/meshes.h"
#include "vorn/trimesh.h"

namespace edge_joinery_test {

using vorn::Vec3;

// A tetrahedron with sides about 10 long, faces outward.
inline vorn::TriMesh tetrahedron() {
  vorn::TriMesh mesh;
  const auto a = mesh.add_vertex(Vec3(0, 0, 0)), b = mesh.add_vertex(Vec3(10, 0, 0)),
             c = mesh.add_vertex(Vec3(5, 8.66, 0)), d = mesh.add_vertex(Vec3(5, 2.89, 8.16));
  mesh.add_face(a, c, b);
  mesh.add_face(a, b, d);
  mesh.add_face(b, c, d);
  mesh.add_face(c, a, d);
  return mesh;
}

// The cube 0..10 as twelve triangles: 8 vertices, 18 edges.
inline vorn::TriMesh cube() { return plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(10, 10, 10)); }

// Degenerate inputs and the text their error record must hold.
struct degenerate_case {
  const char* name;
  vorn::TriMesh mesh;
  std::string expected;
};

inline std::vector<degenerate_case> degenerate_cases() {
  std::vector<degenerate_case> cases;
  {  // a sliver whose corners 1 and 3 lie at one point, joined by edge 1-3
    vorn::TriMesh m;
    const auto a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(10, 0, 0)), c = m.add_vertex(Vec3(10, 10, 0)),
               d = m.add_vertex(Vec3(10, 0, 0));
    m.add_face(a, b, c);
    m.add_face(b, d, c);
    const int e = m.edge_handle(b, d).idx();
    cases.push_back({"zero-length edge", m, "edge " + std::to_string(e) + " (vertices 1-3) has zero length"});
  }
  {  // two triangles touching at one point, not joined there
    vorn::TriMesh m;
    const auto a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(10, 0, 0)), c = m.add_vertex(Vec3(0, 10, 0));
    const auto d = m.add_vertex(Vec3(0, 0, 0)), e = m.add_vertex(Vec3(-10, 0, 0)), f = m.add_vertex(Vec3(0, -10, 0));
    m.add_face(a, b, c);
    m.add_face(d, e, f);
    cases.push_back({"coincident vertices", m, "vertices 0 and 3 coincide"});
  }
  {  // a vertex without edges beside a tetrahedron
    vorn::TriMesh m = tetrahedron();
    m.add_vertex(Vec3(50, 50, 50));
    cases.push_back({"isolated vertex", m, "vertex 4 has no edges"});
  }
  return cases;
}

// Every table of the edge joinery, boards 1 by 0.5, the scale 72 points per
// inch, quiet.
inline boost::shared_ptr<plyvex::prop_manager> joinery_props() {
  boost::shared_ptr<plyvex::prop_manager> props(new plyvex::prop_manager);
  plyvex::edge_joinery::joinery_t::add_props(*props);
  props->add_prop<double>("unit_conversion", 72.0, true);
  props->set_checked<double>("board_width", 1.0);
  props->set_checked<double>("board_height", 0.5);
  props->set_checked<bool>("verbose", false);
  return props;
}

// A board's solid as a closed polygon mesh.
inline plyvex::polymesh_p board_solid(const plyvex::edge_joinery::board_t& board) {
  auto welded = plyvex::weld_boundaries(*plyvex::fab_to_om(board.triangles), 1e-6, 0, false);
  return plyvex::polymesh_p(new plyvex::polymesh_t(*welded, 1e-6, false));
}

// The rest of every line of the text that begins with the prefix.
inline std::vector<std::string> lines_after(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

}  // namespace edge_joinery_test
