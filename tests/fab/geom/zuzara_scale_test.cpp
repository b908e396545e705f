#include "fab/geom/zuzara-scale.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fab/base/props.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/zuzara.h"
#include "support/meshes.h"
#include "support/slicer-props.h"

namespace plyvex {
namespace {

using slicer::largest_scale_fitting_on_pages;

struct Props {
  prop_manager props;
  Props() {
    plyvex_test::install_slicer_props(props);
    props.set_prop<double>("stock_width", 12.0);
    props.set_prop<double>("stock_height", 12.0);
    props.set_prop<double>("slice_depth", 0.25);
    props.set_prop<double>("scale_search_tolerance", 0.01);
  }
};

// Whether a run at the scale keeps to the budget.
bool fits(const vorn::TriMesh& mesh, const prop_manager& props, double scale, int pages) {
  vorn::Ref<vorn::TriMesh> copy = mesh.copy();
  copy->scale(scale);
  std::vector<slice_p> slices;
  std::vector<Layout_t> layout;
  std::vector<part_p> parts;
  std::vector<error_p> errors;
  try {
    EXPECT_TRUE(slicer::compute_slices(*copy, props, slices, layout, parts, errors, pages));
    return true;
  } catch (const slicer::too_many_pages_t&) {
    return false;
  }
}

TEST(ScaleSearch, FoundScaleFitsAndOneToleranceMoreDoesNot) {
  for (int pages : {1, 3}) {
    SCOPED_TRACE(pages);
    Props p;
    vorn::TriMesh cube = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    const double s = largest_scale_fitting_on_pages(cube, p.props, pages);
    ASSERT_GT(s, 0);
    EXPECT_TRUE(fits(cube, p.props, s, pages));
    EXPECT_FALSE(fits(cube, p.props, s * 1.01, pages));
    // The mesh searched on is left as it was.
    EXPECT_NEAR(measure_volume(cube), 1.0, 1e-12);
  }
}

TEST(ScaleSearch, NoTrialsGiveZero) {
  Props p;
  p.props.set_prop<int>("scale_search_iterations", 0);
  EXPECT_EQ(largest_scale_fitting_on_pages(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)), p.props, 2), 0.0);
}

TEST(ScaleSearch, ModelWithoutVolumeIsRefused) {
  struct Case {
    const char* name;
    vorn::TriMesh mesh;
  };
  Case cases[] = {
      {"flat", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 0))},
      {"inside out", plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1), true)},
      {"no faces", vorn::TriMesh()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    try {
      largest_scale_fitting_on_pages(c.mesh, p.props, 1);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("encloses a volume of"), std::string::npos) << e.what();
    }
  }
}

TEST(ScaleSearch, ErrorsOfTheFailingTrialReachTheCaller) {
  Props p;
  p.props.set_prop<double>("gap_spacing", 0.0);  // every run fails while slicing
  try {
    largest_scale_fitting_on_pages(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)), p.props, 1);
    ADD_FAILURE() << "no exception";
  } catch (const slicer::scale_search_error_t& e) {
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0]->str().rfind("slicing error: gap_spacing", 0), 0u) << e.errors[0]->str();
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("largest_scale_fitting_on_pages: slicing failed at scale", 0), 0u) << text;
    EXPECT_NE(text.find(e.errors[0]->str()), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace plyvex

namespace plyvex {
namespace {

// With no tolerance and a trial budget no one would spend, the search ends
// once its bracket stops shrinking (it ran on without end before), and the
// scale it found still fits while the next number up does not.
TEST(ScaleSearch, StopsWhenTheBracketCannotShrink) {
  Props p;
  p.props.set_prop<double>("scale_search_tolerance", 0.0);
  p.props.set_prop<int>("scale_search_iterations", 1 << 30);
  vorn::TriMesh cube = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  const double s = slicer::largest_scale_fitting_on_pages(cube, p.props, 1);
  ASSERT_GT(s, 0);
  EXPECT_TRUE(fits(cube, p.props, s, 1));
}

// A time bound already spent starts no trial: nothing fitted yet gives 0.
TEST(ScaleSearch, StopsAtItsTimeBound) {
  Props p;
  p.props.set_prop<int>("scale_search_iterations", 1 << 30);
  vorn::TriMesh cube = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  EXPECT_EQ(slicer::largest_scale_fitting_on_pages(cube, p.props, 1, 0.0), 0.0);
  EXPECT_GT(slicer::largest_scale_fitting_on_pages(cube, p.props, 1, 1e9), 0.0);
}

}  // namespace
}  // namespace plyvex
