// The geometry library's own errors are members of the family: each maps to
// the exit status its kind of failure gives.
#include <gtest/gtest.h>

#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/errors.h"
#include "fab/geom/layout-box2d.h"
#include "fab/geom/layout.h"
#include "fab/geom/mesh-errors.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/paneler.h"
#include "fab/geom/plan-set.h"
#include "fab/geom/polymesh.h"
#include "fab/geom/print.h"
#include "fab/geom/zuzara-scale.h"
#include "fab/geom/zuzara.h"
#include "support/exit-statuses.h"

namespace plyvex {
namespace {

// Pairs a throwing lambda with the exit status its error must map to; the label only names the
// row. The class alone does not always settle the status: paneler_exit_t takes a code, and codes 1
// and 2 give run while 3 gives output. A mesh that is non-manifold or not closed gives model, but
// a degeneracy gives run.
TEST(ErrorFamily, GeometryErrorsMapToTheirExitStatus) {
  // Both too_many_pages_t types are listed, the one in slicer and the one in plyvex, because they
  // are separate classes and a row for one says nothing about the other. Adding a row takes a
  // lambda that throws the error, not an error object.
  plyvex_test::expect_exit_statuses({
      {"sheet not written", [] { throw output_not_written_error("x"); }, exit_status::output},
      {"plan output", [] { throw plan_output_error("x"); }, exit_status::output},
      {"conversion", [] { throw conversion_error("x"); }, exit_status::output},
      {"panels: symmetry", [] { throw paneler_exit_t(1, "symmetry error: x"); }, exit_status::run},
      {"panels: joinery", [] { throw paneler_exit_t(2, "joinery error: x"); }, exit_status::run},
      {"panels: export", [] { throw paneler_exit_t(3, "export error: x"); }, exit_status::output},
      {"scale search", [] { throw slicer::scale_search_error_t(2.0, {}); }, exit_status::run},
      {"layout incomplete", [] { throw layout_incomplete_error("x"); }, exit_status::run},
      {"part does not fit", [] { throw part_does_not_fit_error("x"); }, exit_status::run},
      {"polygon mesh edit", [] { throw polymesh_error("x"); }, exit_status::run},
      {"degenerate", [] { throw degeneracy_error("x"); }, exit_status::run},
      {"non-manifold", [] { throw nonmanifold_error(); }, exit_status::model},
      {"not closed", [] { throw nonclosed_error("x"); }, exit_status::model},
      {"slices: too many pages", [] { throw slicer::too_many_pages_t(1, 3, false); }, exit_status::budget},
      {"panels: too many pages", [] { throw too_many_pages_t(1, 3, true); }, exit_status::budget},
  });
}

}  // namespace
}  // namespace plyvex
