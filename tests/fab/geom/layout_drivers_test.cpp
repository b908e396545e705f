/*
 * Exercises the packing of parts onto fixed-size sheets, and the properties that tune the layout.
 * Small rectangular parts are built in memory and passed with a sheet size and a clearance to the
 * layout functions. The returned pages are then checked for placement, grouping, order and errors.
 * One shared checker states the geometric rules, and both the random rounds and the exact-fill
 * case go through it. The remaining tests cover the part predicates, the insertion of parts into
 * holes, and the property defaults with their lower limit.
 */
#include <gtest/gtest.h>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <map>
#include <set>
#include <string>

#include "fab/base/props.h"
#include "fab/geom/box2d.h"
#include "fab/geom/layout.h"

using namespace plyvex;

namespace {

// Corners run counter-clockwise from the lower left for positive w and h; reversing the list gives
// the clockwise winding used for a hole.
std::vector<Vec2> rect(double x0, double y0, double w, double h) {
  return {Vec2(x0, y0), Vec2(x0 + w, y0), Vec2(x0 + w, y0 + h), Vec2(x0, y0 + h)};
}

// The default corner (5, -2) keeps the polygon away from the origin, so a layout cannot pass by
// assuming that parts start at (0, 0).
part_p box_part(double w, double h, const std::string& name, const std::string& group = "",
                Vec2 at = Vec2(5, -2)) {
  part_p part(new part_t(0, 0));
  part->name = name;
  part->group = group;
  part->install_polygon(rect(at.x, at.y, w, h), Vec3(0, 0, 1), 0);
  return part;
}

// Every part placed once, its box (grown by the clearance) on the sheet and
// clear of every other box on its page.
void expect_sound_layout(const Layout_t& layout, const std::vector<part_p>& parts, Vec2 stock, double c) {
  // Absorbs rounding, so boxes that exactly touch each other or the sheet edge still pass.
  const double eps = 1e-9;
  std::map<part_t*, int> seen;
  for (const auto& page : layout) {
    for (size_t i = 0; i < page.size(); i++) {
      const LayoutInfo& a = page[i];
      seen[a.part.get()]++;
      // Only the size of the box matters here: position is taken as its lower left corner on the
      // page, wherever the part's own polygon lies.
      const Vec2 e = a.part->bbox.dims();
      EXPECT_GE(a.position.x - c, -eps);
      EXPECT_GE(a.position.y - c, -eps);
      EXPECT_LE(a.position.x + e.x + c, stock.x + eps);
      EXPECT_LE(a.position.y + e.y + c, stock.y + eps);
      for (size_t j = 0; j < i; j++) {
        const LayoutInfo& b = page[j];
        const Vec2 f = b.part->bbox.dims();
        // Separation along one axis is enough. The gap is 2 * c because both boxes are grown by c:
        // with c = 0.1, a box 3 wide at x = 0.1 needs its right-hand neighbour at x >= 3.3.
        const bool apart = a.position.x + e.x + 2 * c <= b.position.x + eps ||
                           b.position.x + f.x + 2 * c <= a.position.x + eps ||
                           a.position.y + e.y + 2 * c <= b.position.y + eps ||
                           b.position.y + f.y + 2 * c <= a.position.y + eps;
        EXPECT_TRUE(apart) << a.part->name << " overlaps " << b.part->name;
      }
    }
  }
  // Compare the size before the loop below, because seen[...] inserts a zero entry for a part that
  // was never placed.
  EXPECT_EQ(seen.size(), parts.size());
  for (const part_p& p : parts) EXPECT_EQ(seen[p.get()], 1) << p->name;
}

}  // namespace

TEST(LayoutParts, SeededRandomPartsNeverOverlapAndStayOnTheSheet) {
  boost::random::mt19937 gen(7);
  // Heights are scaled by 0.6 and stay under 5.4, widths under 9, so every part fits the 24 x 12
  // sheet even with clearance and no round should throw.
  boost::random::uniform_real_distribution<double> side(0.2, 9.0), shift(-50, 50);
  boost::random::uniform_int_distribution<int> count(1, 40), group(0, 2);
  const Vec2 stock(24, 12);
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    // Odd rounds use a clearance, even rounds let boxes touch.
    const double c = round % 2 ? 0.1 : 0.0;
    std::vector<part_p> parts;
    const int n = count(gen);
    for (int i = 0; i < n; i++)
      parts.push_back(box_part(side(gen), side(gen) * 0.6, "p" + std::to_string(i), "g" + std::to_string(group(gen)),
                               Vec2(shift(gen), shift(gen))));
    const Layout_t layout = layout_parts_kdtree(parts, stock, c, false);
    expect_sound_layout(layout, parts, stock, c);
    // Groups never share a page.
    for (const auto& page : layout)
      for (const LayoutInfo& placed : page) EXPECT_EQ(placed.part->group, page.front().part->group);
  }
}

TEST(LayoutParts, PartWithClearanceSitsAtTheClearanceCorner) {
  part_p part = box_part(3, 2, "a");
  const Layout_t layout = layout_parts_kdtree({part}, Vec2(48, 24), 0.1, false);
  ASSERT_EQ(layout.size(), 1u);
  ASSERT_EQ(layout[0].size(), 1u);
  EXPECT_NEAR(layout[0][0].position.x, 0.1, 1e-12);
  EXPECT_NEAR(layout[0][0].position.y, 0.1, 1e-12);
  // The layout also writes the position back into the part, and the two must agree exactly.
  EXPECT_EQ(part->page_position, layout[0][0].position);
}

TEST(LayoutParts, GroupsNeverShareAPage) {
  // Both 1 x 1 parts would easily fit on one 10 x 10 sheet, so only the differing groups can force
  // the second page.
  const Layout_t layout =
      layout_parts_kdtree({box_part(1, 1, "a", "x"), box_part(1, 1, "b", "y")}, Vec2(10, 10), 0, false);
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[0].size(), 1u);
  EXPECT_EQ(layout[1].size(), 1u);
}

// Four 5 x 5 parts fill one 10 x 10 sheet exactly; a fifth opens a second.
TEST(LayoutParts, ExactFillThenNewPage) {
  std::vector<part_p> parts;
  for (int i = 0; i < 5; i++) parts.push_back(box_part(5, 5, "p" + std::to_string(i)));
  // With zero clearance 5 + 5 equals the sheet side, so a fit test that rejected equality would
  // put fewer than four on the first page.
  const Layout_t layout = layout_parts_kdtree(parts, Vec2(10, 10), 0, false);
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[0].size(), 4u);
  EXPECT_EQ(layout[1].size(), 1u);
  expect_sound_layout(layout, parts, Vec2(10, 10), 0);
}

TEST(LayoutParts, LargestPartsFirst) {
  part_p small = box_part(1, 1, "small"), big = box_part(4, 4, "big");
  // The small part is passed first, so finding big at the front shows that input order is not
  // kept.
  const Layout_t layout = layout_parts_kdtree({small, big}, Vec2(10, 10), 0, false);
  ASSERT_EQ(layout.size(), 1u);
  ASSERT_EQ(layout[0].size(), 2u);
  EXPECT_EQ(layout[0][0].part, big);
}

// An oversized part used to get a page of its own and hang over its edge.
TEST(LayoutParts, PartLargerThanTheSheetIsReported) {
  // The last case matches the sheet exactly but needs 10 + 2 * 0.01 = 10.02 with its clearance.
  struct Case {
    const char* name;
    double w, h, c;
  } cases[] = {{"too wide", 11, 1, 0}, {"too tall", 1, 10.5, 0}, {"fits only without clearance", 10, 10, 0.01}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    part_p ok = box_part(1, 1, "ok");
    try {
      // One part that fits goes along, so a single oversized part must fail the whole call, and
      // the message must name it.
      layout_parts_kdtree({ok, box_part(k.w, k.h, "huge")}, Vec2(10, 10), k.c, false);
      ADD_FAILURE() << "no error";
    } catch (const part_does_not_fit_error& e) {
      EXPECT_NE(std::string(e.what()).find("huge"), std::string::npos) << e.what();
    }
  }
}

TEST(LayoutParts, BadArgumentsAreRefused) {
  part_p p = box_part(1, 1, "p");
  EXPECT_THROW(layout_parts({p}, Vec2(0, 10), 0, false), std::invalid_argument);
  EXPECT_THROW(layout_parts({p}, Vec2(10, 10), -1, false), std::invalid_argument);
  // NaN compares false with everything, so a plain "less than zero" check would let it through.
  EXPECT_THROW(layout_parts({p}, Vec2(10, 10), std::nan(""), false), std::invalid_argument);
  // No parts is valid input and gives no pages, not an error.
  EXPECT_TRUE(layout_parts({}, Vec2(10, 10), 0, false).empty());
}

TEST(LayoutParts, HelperPredicates) {
  part_p big = box_part(3, 3, "big"), small = box_part(1, 2, "small");
  EXPECT_TRUE(compare_parts(big, small));
  EXPECT_FALSE(compare_parts(small, big));
  // A part must not order before itself, as std::sort requires of a strict weak ordering.
  EXPECT_FALSE(compare_parts(big, big));
  EXPECT_FALSE(inside_poly(big));
  // Spans x 6 to 7 and y -1 to 0, inside the big box, which covers x 5 to 8 and y -2 to 1.
  std::vector<Vec2> hole = rect(6, -1, 1, 1);
  std::reverse(hole.begin(), hole.end());
  big->install_polygon(hole, Vec3(0, 1, 0), 0);
  EXPECT_TRUE(inside_poly(big));
  size_t h = 1;
  // Both inserts use h = 1, and the entries collect under that key in call order, each with its
  // own position.
  insert_hole_part(h, big, small, Vec2(0.5, 0.5));
  insert_hole_part(h, big, small, Vec2(1, 1));
  ASSERT_EQ(big->parts_in_holes[1].size(), 2u);
  EXPECT_EQ(big->parts_in_holes[1][1].second, Vec2(1, 1));
}

TEST(LayoutProps, InstallsTheSixTuningProperties) {
  prop_manager props;
  add_layout_props(props);
  EXPECT_EQ(props.get_value_of<double>("layout_slow_threshold"), 0.01);
  EXPECT_EQ(props.get_value_of<double>("layout_slow_angular_threshold"), 0.01);
  EXPECT_EQ(props.get_value_of<int>("layout_slow_count"), 10);
  EXPECT_EQ(props.get_value_of<double>("layout_offset"), 0.005);
  EXPECT_EQ(props.get_value_of<int>("layout_steps_per_frame"), 20);
  EXPECT_EQ(props.get_value_of<double>("overlap_threshold"), 1e-6);
  auto p = props.get_prop<int>("layout_steps_per_frame");
  EXPECT_EQ(p->category, 3);
  EXPECT_TRUE(p->advanced);
  EXPECT_EQ(p->help,
            "in physics-based layout, number of simulation steps to take between exporting a visualization frame");
  EXPECT_EQ(layout_steps_per_frame_of(props), 20);
}

// A snapshot interval of 0 steps (set, or missing and read as 0) would
// divide by zero in the stepping loop.
TEST(LayoutProps, StepsPerFrameBelowOneIsRefused) {
  // No layout properties are installed here, so the lookup itself has nothing to find and must be
  // refused like a zero.
  prop_manager missing;
  EXPECT_THROW(layout_steps_per_frame_of(missing), std::invalid_argument);
  prop_manager props;
  add_layout_props(props);
  props.set_prop<int>("layout_steps_per_frame", 0);
  EXPECT_THROW(layout_steps_per_frame_of(props), std::invalid_argument);
  // One is the smallest accepted value, which pins the limit from the other side.
  props.set_prop<int>("layout_steps_per_frame", 1);
  EXPECT_EQ(layout_steps_per_frame_of(props), 1);
}
