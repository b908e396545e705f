// The mesh repair pipeline: clean-up, remeshing, thin-part eating and
// self-intersection removal in a fixed order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-offset.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/relax.h"
#include "fab/geom/repair.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// Corners wider than the skinny angle are flipped in at most this many passes.
constexpr int skinny_passes = 10;
// Thin-part eating: faces below this quality are poor, and snaps reach this
// fraction of the diagonal.
constexpr double thin_min_quality = 1e-5;
constexpr double thin_reach = 1e-5;
// The offset moves in one step, each vertex at most twice the distance.
constexpr double offset_bound = 2.0;
// The last clean-up: near contacts below 0.02 eps count as degenerate, and
// the separation keeps primitives 0.05 eps apart with pushes of eps, eps
// being this fraction of the diagonal.
constexpr double final_fraction = 1e-6;
constexpr double degenerate_factor = 0.02;
constexpr double separation_factor = 0.05;
// Rounds of the last clean-up before the repair gives up.
constexpr int max_cleanup_rounds = 10;

double diagonal(const vorn::TriMesh& mesh) {
  const auto box = bounding_box(mesh);
  return box.empty() ? 0.0 : (box.max - box.min).magnitude();
}

bool has_faces(const vorn::TriMesh& mesh) { return mesh.faces().begin() != mesh.faces().end(); }

void check_arguments(const vorn::TriMesh& mesh, double bubble_fraction, double skinny_degrees, double short_fraction,
                     double offset_fraction) {
  auto refuse = [](const char* name, double value) {
    throw invalid_input_error(vorn::format_helper("repair_mesh: %s must be a finite number not below 0 (got %g)", name, value));
  };
  if (!(bubble_fraction >= 0) || !std::isfinite(bubble_fraction)) refuse("bubble_fraction", bubble_fraction);
  if (!(skinny_degrees >= 0) || !std::isfinite(skinny_degrees)) refuse("skinny_degrees", skinny_degrees);
  if (!(short_fraction >= 0) || !std::isfinite(short_fraction)) refuse("short_fraction", short_fraction);
  if (!std::isfinite(offset_fraction))
    throw invalid_input_error(vorn::format_helper("repair_mesh: offset_fraction must be finite (got %g)", offset_fraction));
  if (!has_faces(mesh)) throw invalid_input_error("repair_mesh: the mesh has no faces");
}

// The remeshing of steps 8 and 14: the mean edge length, collapses moving
// the surface by at most short_fraction of the diagonal.
bool remesh(vorn::TriMesh& mesh, double max_move) {
  return relax(mesh, relax_repair_options(mesh.mean_edge_length(), max_move));
}

void pipeline(vorn::TriMesh& mesh, double bubble_fraction, double skinny_degrees, double short_fraction,
              double offset_fraction) {
  // 1-3. Loose vertices, holes, orientation.
  remove_isolated_vertices(mesh);
  mesh.fill_holes(std::numeric_limits<double>::max());
  double volume = measure_volume(mesh);
  if (volume < 0) {
    flip_mesh(mesh);
    volume = -volume;
  }
  // 4-7. Bubbles, skinny triangles, short edges.
  const double min_volume = volume * bubble_fraction;
  remove_bubbles(mesh, min_volume);
  flip_skinny_triangles(mesh, skinny_degrees, skinny_passes, true);
  const double D = diagonal(mesh);
  collapse_short_edges(mesh, D * short_fraction);
  // 8. Remeshing; short_fraction is relative, so it is scaled by D here as
  // everywhere else.
  remesh(mesh, D * short_fraction);
  // 9-13. Fattened, thin parts eaten, crossings resolved.
  if (offset_fraction != 0) offset_mesh_approximate(mesh, D * offset_fraction, 1, false, offset_bound);
  const double thin = std::max(short_fraction, 2 * offset_fraction);
  eat_thin_parts(mesh, thin, thin_min_quality, thin_reach);
  fix_self_intersections_in_place(mesh, 0, true, false);
  remove_bubbles(mesh, min_volume);
  // 14-17. Remeshed again, shrunk back, resolved.
  const bool changed = remesh(mesh, D * short_fraction);
  if (offset_fraction != 0) {
    offset_mesh_approximate(mesh, -D * offset_fraction, 1, false, offset_bound);
    fix_self_intersections_in_place(mesh, 0, false, false);
  } else if (changed) {
    fix_self_intersections_in_place(mesh, 0, false, false);
  }
  if (eat_thin_parts(mesh, thin, thin_min_quality, thin_reach) != 0) fix_self_intersections_in_place(mesh, 0, false, false);
  remove_bubbles(mesh, min_volume);
  // 18-19. The last clean-up, in a bounded number of rounds.
  const auto box = mesh.bounding_box();
  const double eps = final_fraction * (box.empty() ? 0.0 : (box.max - box.min).magnitude());
  for (int round = 0;; round++) {
    if (!has_degenerate_intersections(mesh, degenerate_factor * eps) && find_edge_face_intersections(mesh, true).empty())
      break;
    if (round == max_cleanup_rounds)
      throw geometry_error(vorn::format_helper(
          "repair_mesh: the mesh still has degeneracies or intersections after %d clean-up rounds; the mesh is left "
          "as it was",
          max_cleanup_rounds));
    post("mesh still has degeneracies or intersections. Trying to fix...\n");
    eat_thin_parts(mesh, thin, thin_min_quality, thin_reach);
    remove_primitive_intersections(mesh, separation_factor * eps, eps);
    fix_self_intersections_in_place(mesh, 0, false, false);
  }
}

}  // namespace

void repair_mesh(vorn::TriMesh& mesh, double bubble_fraction, double skinny_degrees, double short_fraction,
                 double offset_fraction) {
  check_arguments(mesh, bubble_fraction, skinny_degrees, short_fraction, offset_fraction);
  // Every step runs on a copy, which replaces the caller's mesh only when the
  // whole pipeline went through.
  vorn::TriMesh work(mesh);
  pipeline(work, bubble_fraction, skinny_degrees, short_fraction, offset_fraction);
  if (!has_faces(work)) throw geometry_error("repair_mesh: nothing of the mesh is left after repair; the mesh is left as it was");
  mesh = work;
  // 20.
  post("repair done.\n");
}

}  // namespace plyvex
