// Shrinkwrap through level sets, and the cheap variant along the normals.
#include "fab/geom/shrinkwrap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/levelset-3d.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-offset.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/relax.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

// How far outside the model the wrap ends, in grid spacings: the band of
// the unsigned field (1.7337828583764459 h) plus the extraction's reach.
const double wrap_reach = 2.307301620879935;
// fake_shrinkwrap moves the surface in this many steps, splitting faces at
// edges folded by more than this angle (degrees).
const int inflate_steps = 5;
const double inflate_fold_degrees = 150.0;

bool has_faces(const vorn::TriMesh& mesh) { return mesh.faces_begin() != mesh.faces_end(); }

void request_normals(vorn::TriMesh& mesh) {
  mesh.request_face_normals();
  mesh.request_vertex_normals();
}

}  // namespace

void fake_shrinkwrap(vorn::TriMesh& mesh, double offset) {
  if (!std::isfinite(offset))
    throw invalid_input_error(vorn::format_helper("fake_shrinkwrap: offset %g is not finite", offset));
  vorn::TriMesh work(mesh);
  // 1. Every hole.
  work.fill_holes(std::numeric_limits<double>::max());
  // 2.-3. Components, each turned outward.
  const auto components = get_connected_components(work);
  post("mesh has %d components.\n", int(components.size()));
  for (size_t i = 0; i < components.size(); i++) {
    const double volume = measure_volume(work, components[i]);
    if (volume < 0) {
      post("flipping component %d with volume %g\n", int(i), volume);
      flip_mesh(work, components[i]);
    }
  }
  // 4. Normals the mesh keeps.
  if (work.has_face_normals()) work.update_face_normals();
  if (work.has_vertex_normals()) work.update_vertex_normals();
  // 5. Inflate.
  offset_mesh_normal(work, offset, inflate_steps, inflate_fold_degrees);
  mesh = work;
}

void shrinkwrap(vorn::TriMesh& mesh, double distance, double min_spacing, double max_spacing, bool relax_result) {
  if (!has_faces(mesh)) throw invalid_input_error("shrinkwrap: the mesh has no faces");
  if (!std::isfinite(distance))
    throw invalid_input_error(vorn::format_helper("shrinkwrap: distance %g is not finite", distance));
  // 1. The grid spacing.
  const double h = std::max(min_spacing, std::min(distance / 2, max_spacing));
  if (!(h > 0) || !std::isfinite(h))
    throw invalid_input_error(vorn::format_helper("shrinkwrap: grid spacing %g is not a positive length", h));
  const double k = wrap_reach * h;
  const double o = std::max(k, distance);
  const auto box = bounding_box(mesh);
  const vorn::Vec3 extent = box.max - box.min;
  const double cells = (std::max({extent.x, extent.y, extent.z}) + 2 * o) / h;
  if (!(cells <= max_shrinkwrap_cells))
    throw invalid_input_error(vorn::format_helper(
        "shrinkwrap: grid spacing %g is too fine for a model %g long (%.0f cells along an axis, at most %.0f)", h,
        std::max({extent.x, extent.y, extent.z}), cells, max_shrinkwrap_cells));
  vorn::TriMesh work(mesh);
  request_normals(work);
  {
    // 2.-4. Grow the unsigned field by o and take its zero level.
    levelset_t grown(work, h, false, -1);
    grown.offset(-o, false);
    work = *grown.extract_surface(0);
  }
  // 5. The outer shell only.
  work = *extract_depth(work, 0);
  // 6. Even edges on the outer shell.
  if (relax_result) relax(work, relax_shrinkwrap_options(h));
  // 7. Shrink back by what exceeds the reach.
  const double r = o - k;
  if (r > 0) {
    request_normals(work);
    levelset_t shrunk(work, h, true, -1);
    shrunk.offset(r, false);
    work = *shrunk.extract_surface(0);
  }
  // 8. And once more after the shrink.
  if (relax_result) relax(work, relax_shrinkwrap_options(h));
  if (!has_faces(work)) throw geometry_error("shrinkwrap: the wrap came out empty");
  mesh = work;
}

}  // namespace plyvex
