// The slicer's lay-out stage with each of its four nesting algorithms: what
// reaches the caller's layout list and error list, and the page budget.
#include <gtest/gtest.h>

#include <boost/pointer_cast.hpp>

#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/layout-box2d.h"
#include "fab/geom/layout.h"
#include "fab/geom/part.h"
#include "fab/geom/zuzara.h"
#include "support/layout_check.h"
#include "support/slicer-props.h"

namespace plyvex {
namespace {

struct Props {
  prop_manager props;
  Props() {
    plyvex_test::install_slicer_props(props);
  }
};

std::vector<Vec2> rect(double x, double y, double w, double h) {
  return {Vec2(x, y), Vec2(x + w, y), Vec2(x + w, y + h), Vec2(x, y + h)};
}

part_p named(part_p p, const std::string& name) {
  p->name = name;
  return p;
}

// Two 4 x 4 frames with 3 x 3 holes and four 1.5 x 1 plates, far apart in
// model space: room for all on one 12 x 8 sheet, for the plates in the
// frames' holes too.
std::vector<part_p> frames_and_plates() {
  std::vector<part_p> parts;
  for (int i = 0; i < 2; i++) {
    std::vector<Vec2> hole = rect(10 * i + 0.5, 0.5, 3, 3);
    std::reverse(hole.begin(), hole.end());
    parts.push_back(named(make_parts({rect(10 * i, 0, 4, 4), hole}, 4, 0, 0.002)[0], "F" + std::to_string(i)));
  }
  for (int i = 0; i < 4; i++)
    parts.push_back(named(make_parts({rect(-20, 7 * i, 1.5, 1)}, 4, 0, 0.002)[0], "P" + std::to_string(i)));
  return parts;
}

const char* const algorithms[] = {"simple", "holeFill", "advanced", "combination"};

// A 12 x 8 sheet nested by the given algorithm.
void sheet_12_by_8(Props& p, const char* algorithm) {
  p.props.set_prop<double>("stock_width", 12.0);
  p.props.set_prop<double>("stock_height", 8.0);
  p.props.set_prop<std::string>("layout_algorithm", algorithm);
}

TEST(LayoutStage, EachAlgorithmPlacesEveryPartOnceOnTheSheet) {
  for (const char* algorithm : algorithms) {
    SCOPED_TRACE(algorithm);
    Props p;
    sheet_12_by_8(p, algorithm);
    std::vector<part_p> parts = frames_and_plates();
    std::vector<Layout_t> layout;
    std::vector<error_p> errors;
    testing::internal::CaptureStderr();
    const bool ok = slicer::layout_slices(p.props, layout, parts, errors, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const error_p& e : errors) ADD_FAILURE() << e->str();
    ASSERT_TRUE(ok);
    ASSERT_EQ(layout.size(), 1u);
    const auto report = plyvex_test::check_layout(layout.back(), parts, {}, Vec2(12, 8), 1e-6, 1e-6);
    EXPECT_TRUE(report.sound()) << report.summary();
    EXPECT_EQ(layout.back().size(), 1u);
    for (const auto& page : layout.back())
      for (const LayoutInfo& info : page) EXPECT_EQ(info.angle, 0) << info.part->name;  // rotation off
    // Hole filling puts plates into the frames' 3 x 3 holes.
    const std::string a = algorithm;
    const size_t nested = parts[0]->parts_in_holes.size() + parts[1]->parts_in_holes.size();
    EXPECT_EQ(nested > 0, a == "holeFill" || a == "combination");
    // The coverage of the one page: 2 x (16 - 9) + 4 x 1.5 over 96.
    EXPECT_NE(err.find("layout coverage fractions = [0.208333]\n"), std::string::npos) << err;
  }
}

TEST(LayoutStage, NoPartsGiveOneLayoutWithoutPages) {
  for (const char* algorithm : algorithms) {
    SCOPED_TRACE(algorithm);
    Props p;
    p.props.set_prop<std::string>("layout_algorithm", algorithm);
    std::vector<part_p> none;
    std::vector<Layout_t> layout(2);
    std::vector<error_p> errors;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(slicer::layout_slices(p.props, layout, none, errors, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("layout coverage fractions = []\n"), std::string::npos);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_TRUE(layout[0].empty());
  }
}

// The kd-tree layouts refuse a part larger than the sheet before packing;
// the physics layouts report it as unplaced. Either way the stage fails and
// the part is named in the errors.
TEST(LayoutStage, APartLargerThanTheSheetFailsTheStageByName) {
  for (const char* algorithm : algorithms) {
    SCOPED_TRACE(algorithm);
    Props p;
    sheet_12_by_8(p, algorithm);
    std::vector<part_p> parts = frames_and_plates();
    parts.push_back(named(make_parts({rect(0, 0, 15, 2)}, 4, 0, 0.002)[0], "WIDE"));
    std::vector<Layout_t> layout;
    std::vector<error_p> errors;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(slicer::layout_slices(p.props, layout, parts, errors, 0));
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(errors.empty());
    bool named_in_errors = false;
    for (const error_p& e : errors) named_in_errors = named_in_errors || e->str().find("WIDE") != std::string::npos;
    EXPECT_TRUE(named_in_errors);
    const std::string a = algorithm;
    if (a == "advanced" || a == "combination") {
      // One record for the one part, and every other part still placed.
      ASSERT_EQ(errors.size(), 1u) << errors[0]->str();
      auto unplaced = boost::dynamic_pointer_cast<unplaced_part_error_t>(errors[0]);
      ASSERT_TRUE(unplaced);
      EXPECT_EQ(unplaced->part, parts.back());
      ASSERT_EQ(layout.size(), 1u);
      const auto report =
          plyvex_test::check_layout(layout.back(), parts, {unplaced->part}, Vec2(12, 8), 1e-6, 1e-6);
      EXPECT_TRUE(report.sound()) << report.summary();
    }
  }
}

// Six 5 x 5 squares go two to a 12 x 8 sheet: a budget of one sheet
// throws, one of six does not.
TEST(LayoutStage, ThePageBudgetCountsThePhysicsLayoutsPages) {
  for (const char* algorithm : {"advanced", "combination"}) {
    SCOPED_TRACE(algorithm);
    Props p;
    sheet_12_by_8(p, algorithm);
    std::vector<part_p> parts;
    for (int i = 0; i < 6; i++)
      parts.push_back(named(make_parts({rect(0, 0, 5, 5)}, 4, 0, 0.002)[0], "S" + std::to_string(i)));
    std::vector<Layout_t> layout;
    std::vector<error_p> errors;
    testing::internal::CaptureStderr();
    EXPECT_THROW(slicer::layout_slices(p.props, layout, parts, errors, 1), slicer::too_many_pages_t);
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_GE(layout.back().size(), 2u);
    EXPECT_TRUE(slicer::layout_slices(p.props, layout, parts, errors, 6));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(errors.empty());
  }
}

// A part taller than the sheet that would fit lying down: no layout turns
// parts, so each refuses it by name and says that a quarter turn would do.
TEST(LayoutStage, APartThatFitsOnlyTurnedIsToldSo) {
  for (const char* algorithm : algorithms) {
    SCOPED_TRACE(algorithm);
    Props p;
    sheet_12_by_8(p, algorithm);
    std::vector<part_p> parts = {named(make_parts({rect(0, 0, 3, 10)}, 4, 0, 0.002)[0], "TALL")};
    std::vector<Layout_t> layout;
    std::vector<error_p> errors;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(slicer::layout_slices(p.props, layout, parts, errors, 0));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0]->str().find("TALL"), std::string::npos) << errors[0]->str();
    EXPECT_NE(errors[0]->str().find("it would fit turned by 90 degrees"), std::string::npos) << errors[0]->str();
  }
}

}  // namespace
}  // namespace plyvex
