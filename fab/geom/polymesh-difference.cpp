// Contacts between polygon meshes and the difference of a solid and cutter
// solids, taken through triangle meshes.
#include <algorithm>
#include <vector>

#include "fab/geom/mesh-offset.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon.h"
#include "fab/geom/polymesh.h"
#include "fab/geom/relax.h"
#include "fab/geom/polymesh-internal.h"
#include "fab/geom/repair.h"
#include "vorn/debug.h"

namespace plyvex {

using vorn::TriMesh;
using vorn::Vec3;

namespace {

// The cutters' outward push, relative to the solid's size: faces a cutter
// shares with the solid come out clearly beyond it.
constexpr double cutter_push_fraction = 1e-4;
// Pieces of the result below this fraction of the solid's volume are dropped.
constexpr double bubble_fraction = 1e-4;
// Clustering tolerance and short-edge length of the result, in pushes.
constexpr double cluster_pushes = 2;
constexpr double short_edge_pushes = 4;

// The largest side of the box of the mesh's corners; 0 without corners.
double mesh_size(const polymesh_t& m) { return polymesh_detail::largest_side(m.box()); }

// Steps 2-5 of the difference: the cutters pushed out by `push`, the solid
// turned inside out, and the region outside every cutter kept (its faces
// still turned inward).
TriMesh difference_surface(const polymesh_t& solid, const std::vector<polymesh_p>& cutters, double push) {
  TriMesh t;
  for (const polymesh_p& c : cutters) c->add_to_trimesh(t, false);
  offset_mesh(t, push);
  solid.add_to_trimesh(t, true);
  fix_self_intersections(t, -1, true, false);
  return t;
}

}  // namespace

std::vector<contact_t> polymesh_t::contacts(const polymesh_t& second, double tolerance) const {
  const double d = tolerance * std::max(mesh_size(*this), mesh_size(second));
  std::vector<contact_t> out;
  for (pm_face_t* F : faces)
    for (pm_face_t* G : second.faces) {
      if ((F->plane.n + G->plane.n).sqr_magnitude() > tolerance * tolerance) continue;
      if (std::abs(vorn::dot(F->plane.p - G->plane.p, F->plane.n)) > d) continue;
      const mat_t<3, 2> frame = plane_frame(F->plane.n);
      const auto polys0 = walk_face(F, frame, false);
      const auto polys1 = second.walk_face(G, frame, true);
      if (!(signed_poly_area(polys0) > 0 && signed_poly_area(polys1) > 0))
        vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/polymesh", __LINE__,
                                      "signed_poly_area(polys0) > 0 && signed_poly_area(polys1) > 0", nullptr);
      if (!polygon_intersection(polygon_offset(polys0, -d, false), polys1).empty()) out.push_back(contact_t(F, G));
    }
  return out;
}

polymesh_p mesh_difference(polymesh_p solid, const std::vector<polymesh_p>& cutters) {
  if (cutters.empty()) return solid;
  const double m = cutter_push_fraction * mesh_size(*solid);
  TriMesh t = difference_surface(*solid, cutters, m);
  flip_mesh(t);
  remove_bubbles(t, solid->volume() * bubble_fraction);
  // Even out the Boolean's slivers before the clustering.
  if (t.n_faces() > 0) {
    const auto box = bounding_box(t);
    const double largest = std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z});
    relax(t, relax_plates_options(t.mean_edge_length(), largest));
  }
  polymesh_p result(new polymesh_t(t, cluster_pushes * m, true));
  result->collapse_short_edges(short_edge_pushes * m);
  result->id = solid->id;
  return result;
}

double mesh_difference_volume(polymesh_p solid, const std::vector<polymesh_p>& cutters) {
  if (cutters.empty()) return solid->volume();
  const TriMesh t = difference_surface(*solid, cutters, cutter_push_fraction * mesh_size(*solid));
  return -measure_volume(t);
}

}  // namespace plyvex
