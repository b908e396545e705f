#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "fab/base/props.h"
#include "fab/geom/polygon.h"
#include "fab/geom/zuzara-finishing.h"
#include "fab/geom/zuzara-fitting.h"
#include "fab/geom/zuzara.h"

using namespace plyvex;
using namespace plyvex::slicer;

namespace {

std::vector<Vec2> rect(double x0, double y0, double x1, double y1) {
  return {Vec2(x0, y0), Vec2(x1, y0), Vec2(x1, y1), Vec2(x0, y1)};
}

part_p make_part(const std::vector<std::vector<Vec2>>& polygons, const std::string& name = "") {
  part_p part(new part_t(4, 0.002));
  for (size_t i = 0; i < polygons.size(); i++)
    part->install_polygon(polygons[i], i == 0 ? Vec3(0, 0, 1) : Vec3(0, 1, 0), 0);
  part->name = name;
  return part;
}

slice_p make_slice_of(int index, std::vector<part_p> parts) {
  slice_p s(new slice_t("", mat_t<3>::id(), index, 0.1 * index, parts));
  for (size_t i = 0; i < parts.size(); i++) parts[i]->name = "S" + std::to_string(index) + "-" + std::to_string(i);
  return s;
}

void install_finishing_props(prop_manager& props) {
  props.add_prop<double>("biscuit_diameter", 0.1, false);
  props.add_prop<double>("stock_depth", 0.155, false);
  props.add_prop<double>("gap_spacing", 4.0, false);
  props.add_prop<double>("min_point_spacing", 0.002, false);
  props.add_prop<double>("biscuit_gap_size", 0.025, false);
  props.add_prop<int>("dowel_sides", 16, false);
  props.add_prop<double>("dowel_diameter", 0.25, false);
  props.add_prop<std::vector<Vec2>>("dowel_points", {}, false);
  props.add_prop<bool>("do_dowels", false, false);
  props.add_prop<double>("kerf", 0.002, false);
  props.add_prop<double>("tool_diameter", 0.0, false);
}

size_t count_holes(const part_p& part) {
  size_t n = 0;
  for (const auto& polygon : part->polygons) n += signed_poly_area(polygon) < 0;
  return n;
}

}  // namespace

// Two identical squares stacked: one mark each way, both holes inside both
// parts, one piece per mark named after the two parts.
TEST(Biscuit, TwoSlicesGetTwoMarks) {
  prop_manager props;
  install_finishing_props(props);
  std::vector<slice_p> slices = {make_slice_of(1, {make_part({rect(0, 0, 4, 4)})}),
                                 make_slice_of(2, {make_part({rect(0, 0, 4, 4)})})};
  std::vector<error_p> errors;
  std::vector<Vec2> points;
  const auto pieces = biscuit(slices, errors, props, points);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0]->name, "L1P0-L2P0");
  EXPECT_EQ(points.size(), 2u);
  EXPECT_TRUE(errors.empty());
  for (const slice_p& s : slices) {
    const part_p& part = s->parts[0];
    EXPECT_EQ(count_holes(part), 2u);
    EXPECT_EQ(part->biscuit_points.size(), 2u);
    // Codes 1 and 2: one tick polyline each.
    EXPECT_EQ(part->labels.size(), 2u);
    for (const Vec2& x : part->biscuit_points) EXPECT_TRUE(polygon_inside(std::vector<std::vector<Vec2>>{rect(0, 0, 4, 4)}, x));
  }
  // The first mark looks towards +x from the centre.
  EXPECT_GT(points[0].x, 2);
  EXPECT_LT(points[1].x, 2);
}

// Marks around one slice never repeat a code: slice 1 already carries codes
// 1 and 2 from below, so its marks with slice 2 use 3 and 4.
TEST(Biscuit, CodesAroundASliceNeverRepeat) {
  prop_manager props;
  install_finishing_props(props);
  std::vector<slice_p> slices;
  for (int i = 0; i < 3; i++) slices.push_back(make_slice_of(i, {make_part({rect(0, 0, 4, 4)})}));
  std::vector<error_p> errors;
  std::vector<Vec2> points;
  const auto pieces = biscuit(slices, errors, props, points);
  ASSERT_EQ(pieces.size(), 4u);
  // Slice 2's part holds the marks with codes 3 (two polylines) and 4 (one).
  EXPECT_EQ(slices[2]->parts[0]->labels.size(), 3u);
  EXPECT_EQ(slices[1]->parts[0]->labels.size(), 2u + 3u);
  EXPECT_EQ(count_holes(slices[1]->parts[0]), 4u);
  EXPECT_TRUE(errors.empty());
}

TEST(Biscuit, UnjoinedStackIsReported) {
  prop_manager props;
  install_finishing_props(props);
  std::vector<slice_p> slices = {make_slice_of(1, {make_part({rect(0, 0, 4, 4)})}),
                                 make_slice_of(2, {make_part({rect(10, 0, 14, 4)})})};
  std::vector<error_p> errors;
  std::vector<Vec2> points;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(biscuit(slices, errors, props, points).empty());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->str(),
            "parts fall into multiple connected components; model will fall apart\ncomponents = [S1-0] [S2-0]");
  EXPECT_EQ(out, "warning: " + errors[0]->str() + "\n");
}

TEST(Components, SplitPiecesBelongTogether) {
  struct Case {
    const char* name;
    std::string a, b;
    size_t errors;
    bool b_filtered = false;  // b carries the area filter's mark
  } cases[] = {{"split pieces", "Z-3-2:1", "Z-3-2:2", 0}, {"colon at another place", "a:1", "ab:1", 1},
               {"no colon", "a", "a", 1}, {"a filtered sliver apart", "a", "b", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    part_p a = make_part({rect(0, 0, 1, 1)}), b = make_part({rect(2, 0, 3, 1)});
    slice_p s(new slice_t("Z", mat_t<3>::id(), 3, 0, {a, b}));
    a->name = c.a;
    b->name = c.b;
    if (c.b_filtered) b->errors.push_back(error_p(new slicer::part_too_small_error_t));
    union_find_t joined;
    std::vector<error_p> errors;
    testing::internal::CaptureStdout();
    complain_about_multiple_components({s}, joined, errors);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(errors.size(), c.errors);
  }
}

// The label lies inside its part, clear of holes.
TEST(Label, InsideItsPart) {
  struct Case {
    const char* name;
    std::vector<std::vector<Vec2>> polygons;
  } cases[] = {
      {"square", {rect(0, 0, 4, 4)}},
      {"long strip", {rect(-3, 1, 9, 2)}},
      {"L shape", {{Vec2(0, 0), Vec2(6, 0), Vec2(6, 1), Vec2(1, 1), Vec2(1, 6), Vec2(0, 6)}}},
      {"ring", {rect(0, 0, 6, 6), {Vec2(1, 1), Vec2(1, 5), Vec2(5, 5), Vec2(5, 1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    part_p part = make_part(c.polygons, "P12");
    label(part);
    ASSERT_FALSE(part->labels.empty());
    for (const auto& stroke : part->labels)
      for (const Vec2& p : stroke) EXPECT_TRUE(polygon_inside(part->polygons, p)) << p;
  }
  part_p nameless = make_part({rect(0, 0, 4, 4)});
  label(nameless);
  EXPECT_TRUE(nameless->labels.empty());
}

TEST(Thinness, NarrowRegionsAreReported) {
  struct Case {
    const char* name;
    double width;
    bool thin;
  } cases[] = {{"strip narrower than twice the width", 0.3, true}, {"strip wider", 0.2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    part_p part = make_part({rect(0, 0, 10, 0.5)});
    check_thinness(part, c.width);
    EXPECT_EQ(part->errors.size(), c.thin ? 1u : 0u);
  }
  // A dumbbell is thin only about its neck (x 3..5; the inward offset's
  // turned-over loop reaches one width past the neck's ends).
  part_p bell = make_part({{Vec2(0, 0), Vec2(3, 0), Vec2(3, 1.4), Vec2(5, 1.4), Vec2(5, 0), Vec2(8, 0), Vec2(8, 3),
                            Vec2(5, 3), Vec2(5, 1.6), Vec2(3, 1.6), Vec2(3, 3), Vec2(0, 3)}});
  check_thinness(bell, 0.3);
  ASSERT_EQ(bell->errors.size(), 1u);
  const auto* thin = dynamic_cast<thin_part_error_t*>(bell->errors[0].get());
  ASSERT_NE(thin, nullptr);
  for (const auto& loop : thin->polygons)
    for (const Vec2& p : loop) {
      EXPECT_GE(p.x, 3 - 0.3 - 1e-6);
      EXPECT_LE(p.x, 5 + 0.3 + 1e-6);
    }
}

// Slices 3 to 5 and 7 hold the square, 6 does not: the dowel covers 3..5.
TEST(Dowels, RunEndsAtTheFirstGap) {
  prop_manager props;
  install_finishing_props(props);
  props.set_prop<std::vector<Vec2>>("dowel_points", {Vec2(2, 2)});
  std::vector<slice_p> slices;
  for (int i = 0; i < 8; i++) {
    const bool holds = (i >= 3 && i <= 5) || i == 7;
    std::vector<part_p> parts = {make_part({rect(10, 10, 12, 12)})};
    if (holds) parts.push_back(make_part({rect(0, 0, 4, 4)}));
    slices.push_back(make_slice_of(i, parts));
  }
  dowel_candidates_t candidates;
  for (int i = 0; i < 8; i++) candidates[i] = {0, 1};
  std::vector<dowel> dowels;
  manual_dowel(slices, props, candidates, Vec2(0.2, 0.2), dowels);
  ASSERT_EQ(dowels.size(), 1u);
  EXPECT_EQ(dowels[0].first_slice, 3);
  EXPECT_EQ(dowels[0].last_slice, 5);
  EXPECT_EQ(dowels[0].slice_parts, (std::map<int, int>{{4, 1}, {5, 1}}));
  EXPECT_EQ(dowels[0].home_part, slices[3]->parts[1]);
}

TEST(Dowels, HoleShapes) {
  prop_manager props;
  install_finishing_props(props);
  struct Case {
    const char* name;
    int sides;
    size_t corners;
    double radius;
  } cases[] = {{"round, 16 sides", 16, 16, 0.126}, {"hexagon", 6, 6, (0.2756 + 0.002) / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    props.set_prop<int>("dowel_sides", c.sides);
    const auto hole = dowel_hole(dowel_size(props), Vec2(1, 2));
    ASSERT_EQ(hole.size(), c.corners);
    EXPECT_LT(signed_poly_area(hole), 0);
    EXPECT_NEAR(hole[0].x, 1 + c.radius, 1e-12);
    EXPECT_NEAR(hole[0].y, 2, 1e-12);
    for (const Vec2& p : hole) EXPECT_NEAR((p - Vec2(1, 2)).magnitude(), c.radius, 1e-12);
  }
}

// With dowels on, the stack is joined through the dowel and both parts get
// the hole; no biscuit pieces are made.
TEST(Dowels, BiscuitStepCutsDowelHoles) {
  prop_manager props;
  install_finishing_props(props);
  props.set_prop<bool>("do_dowels", true);
  props.set_prop<std::vector<Vec2>>("dowel_points", {Vec2(2, 2)});
  std::vector<slice_p> slices = {make_slice_of(0, {make_part({rect(0, 0, 4, 4)})}),
                                 make_slice_of(1, {make_part({rect(0, 0, 4, 4)})})};
  std::vector<error_p> errors;
  std::vector<Vec2> points;
  EXPECT_TRUE(biscuit(slices, errors, props, points).empty());
  EXPECT_TRUE(points.empty());
  EXPECT_TRUE(errors.empty());
  for (const slice_p& s : slices) {
    EXPECT_EQ(count_holes(s->parts[0]), 1u);
    EXPECT_EQ(s->parts[0]->biscuit_points, std::vector<Vec2>{Vec2(2, 2)});
  }
}

namespace {

// Two stacked 4 x 4 squares through the biscuit step with dowels at the
// points (border tolerance 0.01).
std::vector<slice_p> dowelled_squares(const std::vector<Vec2>& at) {
  prop_manager props;
  install_finishing_props(props);
  props.add_prop<double>("dowel_border_tolerance", 0.01, false);
  props.set_prop<bool>("do_dowels", true);
  props.set_prop<std::vector<Vec2>>("dowel_points", at);
  std::vector<slice_p> slices = {make_slice_of(0, {make_part({rect(0, 0, 4, 4)})}),
                                 make_slice_of(1, {make_part({rect(0, 0, 4, 4)})})};
  std::vector<error_p> errors;
  std::vector<Vec2> points;
  biscuit(slices, errors, props, points);
  return slices;
}

}  // namespace

// Dowel points closer than a hole's diameter would cut overlapping holes
// (and make two strips for one opening): the later point is merged into
// the earlier dowel. Points farther apart each get their hole.
TEST(Dowels, PointsCloserThanADiameterAreMerged) {
  struct Case {
    const char* name;
    std::vector<Vec2> points;
    size_t holes;
  };
  const Case cases[] = {{"a tenth apart", {Vec2(2, 2), Vec2(2.1, 2)}, 1},
                        {"just under a hole's diameter apart", {Vec2(2, 2), Vec2(2, 2.25)}, 1},
                        {"two diameters apart", {Vec2(1, 1), Vec2(1.5, 1)}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const slice_p& s : dowelled_squares(c.points)) {
      EXPECT_EQ(count_holes(s->parts[0]), c.holes);
      EXPECT_EQ(s->parts[0]->biscuit_points.size(), c.holes);
      // The holes that are cut do not overlap.
      EXPECT_NEAR(poly_area(s->parts[0]->polygons),
                  16 - c.holes * std::abs(signed_poly_area(s->parts[0]->polygons.back())), 1e-9);
    }
  }
}

// A hole of diameter 0.252 whose square just fits inside the part may leave
// a wall thinner than "dowel_border_tolerance" (0.01) to the edge: each
// part it goes through is warned about by name.
TEST(Dowels, AThinWallBesideAHoleIsRecordedOnThePart) {
  struct Case {
    const char* name;
    Vec2 point;
    bool thin;
  };
  const Case cases[] = {{"hole 0.007 from the edge", Vec2(0.133, 2), true},
                        {"hole 0.5 from the edge", Vec2(0.626, 2), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const slice_p& s : dowelled_squares({c.point})) {
      ASSERT_EQ(count_holes(s->parts[0]), 1u);
      ASSERT_EQ(s->parts[0]->errors.size(), c.thin ? 1u : 0u);
      if (!c.thin) continue;
      auto* wall = dynamic_cast<dowel_wall_error_t*>(s->parts[0]->errors[0].get());
      ASSERT_TRUE(wall);
      EXPECT_NEAR(wall->wall, 0.133 - 0.126, 1e-9);
      EXPECT_NE(wall->str().find("border tolerance 0.01"), std::string::npos);
    }
  }
}

TEST(Outline, UpperPartsDrawnOnTheLowerOnly) {
  part_p big = make_part({rect(0, 0, 10, 10)}), small = make_part({rect(3, 3, 6, 6)});
  part_p far = make_part({rect(20, 20, 22, 22)});
  std::vector<slice_p> slices = {make_slice_of(0, {big}), make_slice_of(1, {small, far})};
  outline(slices, 0.5);
  ASSERT_EQ(big->labels.size(), 1u);  // small's outline, wholly inside
  EXPECT_EQ(big->label_colors[0], Vec3(1, 1, 0));
  const auto& line = big->labels[0];
  EXPECT_EQ(line.size(), 5u);
  EXPECT_EQ(line.front(), line.back());
  EXPECT_TRUE(small->labels.empty());
  EXPECT_TRUE(far->labels.empty());
  // A part crossing the shrunk border is cut where it leaves.
  part_p lower = make_part({rect(0, 0, 10, 10)}), over = make_part({rect(8, 4, 14, 6)});
  std::vector<slice_p> crossing = {make_slice_of(0, {lower}), make_slice_of(1, {over})};
  outline(crossing, 0.5);
  ASSERT_EQ(lower->labels.size(), 2u);  // in through the top edge, out through the bottom
  for (const auto& stretch : lower->labels)
    for (const Vec2& p : stretch) EXPECT_LE(p.x, 9.5 + 1e-5);
  // An inset wider than half the part leaves nothing to draw on.
  part_p narrow = make_part({rect(0, 0, 10, 0.8)}), top = make_part({rect(1, 0.2, 2, 0.6)});
  std::vector<slice_p> thin = {make_slice_of(0, {narrow}), make_slice_of(1, {top})};
  outline(thin, 0.5);
  EXPECT_TRUE(narrow->labels.empty());
}
