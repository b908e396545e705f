// Decimation over OpenMesh's decimater: quadric ordering, normal-flip guard
// and the face-quality module, registered in that order.
#include "fab/geom/decimate.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <OpenMesh/Tools/Decimater/ModNormalFlippingT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"

namespace plyvex {
namespace {

// The smallest quality a collapse may leave a surviving face with.
const double min_face_quality = 1e-5;

void check_arguments(int collapses, double max_normal_deviation, double max_quadric_error) {
  if (collapses < 0) throw invalid_input_error("decimate: the number of collapses must not be negative");
  if (std::isnan(max_normal_deviation)) throw invalid_input_error("decimate: the normal deviation is not a number");
  if (!(max_quadric_error >= 0))
    throw invalid_input_error("decimate: the quadric error limit must be a number not below 0");
}

// Runs the decimater with the three modules; `stop` performs the collapses.
template <class Stop>
void run_decimater(vorn::TriMesh& mesh, double max_normal_deviation, double max_quadric_error, Stop stop) {
  // 1. Face normals, for the normal-flipping module (requests are counted,
  // so the release below keeps normals the caller asked for).
  mesh.request_face_normals();
  mesh.update_face_normals();
  {
    // 2. The modules, in order: quadric, normal flipping, face quality.
    decimater_t decimater(mesh);
    OpenMesh::Decimater::ModQuadricT<vorn::TriMesh>::Handle quadric;
    OpenMesh::Decimater::ModNormalFlippingT<vorn::TriMesh>::Handle flipping;
    FaceQualityModule<decimater_t>::Handle quality;
    decimater.add(quadric);
    if (max_quadric_error < std::numeric_limits<double>::infinity())
      decimater.module(quadric).set_max_err(max_quadric_error, true);
    else
      decimater.module(quadric).set_max_err(DBL_MAX, false);
    decimater.add(flipping);
    // The module keeps its limit in single precision.
    decimater.module(flipping).set_max_normal_deviation(static_cast<float>(max_normal_deviation));
    decimater.add(quality);
    decimater.module(quality).min_quality = min_face_quality;
    // 3. Initialise.
    if (!decimater.initialize()) {
      debug("ERROR: could not initialize decimation.\n");
      mesh.release_face_normals();
      return;
    }
    // 4. Collapse, then drop the normals and the deleted elements.
    stop(decimater);
    mesh.release_face_normals();
    mesh.garbage_collection(true, true, true);
  }
}

}  // namespace

void decimate(vorn::TriMesh& mesh, int collapses, double max_normal_deviation, double max_quadric_error) {
  check_arguments(collapses, max_normal_deviation, max_quadric_error);
  run_decimater(mesh, max_normal_deviation, max_quadric_error,
                [&](decimater_t& d) { d.decimate(size_t(collapses)); });
}

size_t decimate_to_faces(vorn::TriMesh& mesh, size_t target_faces, double max_normal_deviation,
                         double max_quadric_error) {
  check_arguments(0, max_normal_deviation, max_quadric_error);
  run_decimater(mesh, max_normal_deviation, max_quadric_error,
                [&](decimater_t& d) { d.decimate_to_faces(0, target_faces); });
  return mesh.n_faces();
}

}  // namespace plyvex
