// Global symmetry planes through ICP of a mesh onto its mirror image.
#include "fab/geom/symmetry.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/icp.h"
#include "fab/geom/mesh-utilities.h"
#include "vorn/debug.h"
#include "vorn/rotation.h"

namespace plyvex {
namespace {

using vorn::Vec3;

// ICP settings: the coarse search from each start rotation, then the final
// refinement. The iteration limits bound every alignment.
const double coarse_tolerance_degrees = 1.0;
const int coarse_iterations = 20;
const double fine_tolerance_degrees = 0.01;
const int fine_iterations = 100;

void require_surface(const vorn::TriMesh& mesh, const char* who) {
  double area = 0;
  measure_volume(mesh, &area);
  if (!(area > 0) || !std::isfinite(area))
    throw invalid_input_error(std::string(who) + ": the mesh has no faces of some area");
}

// A copy of the mesh mirrored across the plane.
vorn::TriMesh mirrored(const vorn::TriMesh& mesh, const plane_t& plane) {
  vorn::TriMesh copy(mesh);
  mirror(copy, plane);
  return copy;
}

// The trial plane corrected by half of the alignment (t, q) of the mesh onto
// its mirror image. The alignment is taken about the plane's point: ICP
// turns about the origin, so its translation is first re-expressed as the
// shift that goes with turning about that point.
plane_t corrected(const plane_t& trial, const Vec3& t, const quat& q) {
  const Vec3 shift = t + rotate(q, trial.p) - trial.p;
  const Vec3 v(q.x, q.y, q.z);
  const double len = v.magnitude();
  const double theta = 2 * std::atan2(len, std::abs(q.w));
  Vec3 axis = len == 0 ? Vec3(1, 0, 0) : v / len;
  if (q.w < 0) axis = -axis;
  const double c = std::cos(theta / 4), s = std::sin(theta / 4);
  // The conjugate of (cos(theta/4), sin(theta/4) axis): a turn by -theta/2.
  const quat half_back(c, -s * axis.x, -s * axis.y, -s * axis.z);
  return plane_t(trial.p - shift / 2, rotate(half_back, trial.n));
}

}  // namespace

plane_t snap_global_symmetry_plane(const vorn::TriMesh& mesh, const Vec3& normal) {
  require_surface(mesh, "snap_global_symmetry_plane");
  if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z))
    throw invalid_input_error("snap_global_symmetry_plane: the normal is not finite");
  // 1.-2. The trial plane and the mirror image.
  const Vec3 n = normal.magnitude() == 0 ? Vec3(1, 0, 0) : normal.normalized();
  const plane_t trial(mesh.centroid(), n);
  const vorn::TriMesh image = mirrored(mesh, trial);
  // 3. Align from the identity.
  Vec3 t;
  quat q;
  double scale = 0, error = 0;
  icp(mesh, image, t, q, scale, error, fine_tolerance_degrees, fine_iterations);
  // 4.-5. Correct; the normal stays of unit length.
  plane_t plane = corrected(trial, t, q);
  if (!(std::abs(plane.n.magnitude() - 1) < 1e-10))
    vorn::debug::assertion_failed(
        "plyvex::plane_t plyvex::snap_global_symmetry_plane(const vorn::TriMesh &, const Vec3 &)", "fab/geom/symmetry",
        32, "abs(len(plane.n) - 1) < 1e-10", nullptr);
  return plane;
}

plane_t find_global_symmetry_plane(const vorn::TriMesh& mesh) {
  require_surface(mesh, "find_global_symmetry_plane");
  // 1. The trial plane and the mirror image.
  const plane_t trial(mesh.centroid(), Vec3(0, 0, 1));
  const vorn::TriMesh image = mirrored(mesh, trial);
  // 2.-3. The best of twenty start rotations; ties keep the earlier one.
  double best_error = std::numeric_limits<double>::infinity();
  quat best;
  for (const Vec3& d : icosahedron_points()) {
    const auto r = vorn::Rotation<Vec3>::from_rotated_vector(Vec3(0, 0, 1), d);
    quat q(r.w(), r.x(), r.y(), r.z());
    Vec3 t;
    double scale = 0, error = 0;
    icp(mesh, image, t, q, scale, error, coarse_tolerance_degrees, coarse_iterations);
    if (error < best_error) {
      best_error = error;
      best = q;
    }
  }
  post("symmetry detection, best error: %g\n", best_error);
  // 5. Refine the winner.
  Vec3 t;
  double scale = 0, error = 0;
  icp(mesh, image, t, best, scale, error, fine_tolerance_degrees, fine_iterations);
  post("symmetry detection, final error: %g\n", error);
  // 6. Correct the trial plane.
  return corrected(trial, t, best);
}

}  // namespace plyvex
