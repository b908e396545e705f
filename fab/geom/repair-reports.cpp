// Boundary loops of a mesh and the defect reports built from them and from
// the edge-face crossings.
#include <unordered_set>
#include <vector>

#include <boost/make_shared.hpp>

#include "fab/geom/mesh-intersections.h"
#include "fab/geom/repair.h"
#include "vorn/hash.h"

namespace plyvex {

using vorn::TriMesh;
using HH = OpenMesh::HalfedgeHandle;

boundary_loop_t find_boundary_loop(const TriMesh& mesh, const HH& start) { return mesh.boundary_loop(start); }

// The loops come out ordered by their lowest halfedge index; a mesh without open edges gives an
// empty vector.
std::vector<boundary_loop_t> find_boundary_loops(const TriMesh& mesh) {
  std::vector<boundary_loop_t> loops;
  std::unordered_set<HH, vorn::Hasher> seen;
  for (size_t i = 0; i < mesh.n_halfedges(); i++) {
    const HH h{int(i)};
    // The has_ checks come first because a status may only be read where the mesh carries one. A
    // halfedge with a valid face lies inside the surface, not on a border.
    if ((mesh.has_halfedge_status() && mesh.status(h).deleted()) ||
        (mesh.has_edge_status() && mesh.status(mesh.edge_handle(h)).deleted()) || mesh.face_handle(h).is_valid() || seen.count(h)) continue;
    boundary_loop_t loop = find_boundary_loop(mesh, h);
    // Marks the whole loop: a triangular hole has three boundary halfedges, and without this it
    // would be reported three times.
    seen.insert(loop.begin(), loop.end());
    loops.push_back(std::move(loop));
  }
  return loops;
}

bool fill_hole(TriMesh& mesh, const boundary_loop_t& loop, double bound) { return !mesh.fill_hole(loop, bound).empty(); }

std::vector<mesh_error_p> find_mesh_errors(TriMesh& mesh) {
  std::vector<mesh_error_p> errors;
  for (const boundary_loop_t& loop : find_boundary_loops(mesh)) {
    std::vector<vorn::Vec3> points;
    points.reserve(loop.size());
    // Consecutive halfedges share a vertex, so taking each one's end lists the corners of the loop
    // once, in loop order.
    for (HH h : loop) points.push_back(mesh.point(mesh.to_vertex_handle(h)));
    errors.push_back(boost::make_shared<hole_error_t>(points));
  }
  for (const EFIntersection& crossing : find_edge_face_intersections(mesh, false)) {
    auto error = boost::make_shared<intersection_error_t>();
    error->location = crossing.point;
    error->edge = crossing.edge.idx();
    error->face = crossing.face.idx();
    errors.push_back(error);
  }
  return errors;
}

}  // namespace plyvex
