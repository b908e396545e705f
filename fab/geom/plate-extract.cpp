// Plate extraction: a cleaned polygon mesh and the detection stages run in
// order.
#include "fab/base/exceptions.h"
#include "fab/geom/plate.h"

namespace plyvex {

namespace {

// Tolerances of the clean-up: adjacent faces whose unit normals differ by
// less than this merge; parallel faces count as parallel below it.
constexpr double parallel_merge_tolerance = 1e-6;
// The orthogonal snap stops below this error or after so many rounds.
constexpr double orthogonal_stop_error = 1e-12;
constexpr int orthogonal_iterations = 10;

// The detection stages up to `level` (1 to 4; any other level runs them all
// and numbers the plates 0, 1, ... in list order).
std::vector<plate_p> extract(const polymesh_t& mesh, int level, double tolerance) {
  std::vector<plate_p> plates = find_plates(mesh);
  if (plates.empty())
    throw geometry_error(
        "extract_plates: the model has no plate: no face has a parallel, opposite face close behind it "
        "with all its edges at right angles");
  if (level == 1) return plates;
  plates = merge_plates(plates);
  if (level == 2) return plates;
  filter_plates(plates, tolerance);
  if (level == 3) return plates;
  grow_plates(mesh, plates);
  if (level == 4) return plates;
  plates = merge_plates(plates);
  for (std::size_t i = 0; i < plates.size(); ++i) plates[i]->id = int(i);
  return plates;
}

}  // namespace

polymesh_p prepare_pmesh(polymesh_p mesh, double collapse_length, double dot_tolerance, double parallel_tolerance,
                         double coplanar_tolerance) {
  if (!mesh) throw invalid_input_error("prepare_pmesh: no mesh given");
  polymesh_p r = mesh->clone();
  if (collapse_length > 0) r->collapse_short_edges(collapse_length);
  r->snap_to_orthogonal(dot_tolerance, parallel_tolerance, orthogonal_stop_error, orthogonal_iterations);
  r->merge_adjacent_parallel_faces(parallel_merge_tolerance);
  r->snap_to_coplanar(false, coplanar_tolerance, parallel_merge_tolerance);
  return r;
}

std::vector<plate_p> extract_plates(polymesh_t& mesh, int level, bool snap, double height, double tolerance) {
  if (snap && !(height > 0))
    throw invalid_input_error("extract_plates: the plate thickness to snap to must be positive");
  std::vector<plate_p> plates = extract(mesh, level, tolerance);
  if (snap) {
    snap_mesh_to_constant_height(mesh, plates, height);
    plates = extract(mesh, level, tolerance);
  }
  return plates;
}

}  // namespace plyvex
