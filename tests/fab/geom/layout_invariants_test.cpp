// What every layout must hold, whatever packs it, on seeded random parts
// with holes: each part placed exactly once (or reported as unplaced), none
// beyond its sheet, no two sharing area (checked with the polygon library's
// Boolean intersection, independent of the packers), and the same layout
// from the same input twice.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/box2d.h"
#include "fab/geom/layout-box2d.h"
#include "fab/geom/layout.h"
#include "fab/geom/polygon.h"
#include "support/layout_check.h"

namespace plyvex {
namespace {

using plyvex_test::check_layout;
using plyvex_test::layout_signature;

const Vec2 sheet(24, 12);
const double clearance = 0.1;
const double tool_width = 0.125;
// Touching parts share edges up to the rounding of the Boolean engine.
const double area_tolerance = 1e-6;
const double length_tolerance = 1e-6;

// A star-shaped loop of n points about centre c, radii in [0.8 r, r]
// (counter-clockwise). With n >= 8 its border stays beyond 0.8 r cos(pi/8)
// = 0.73 r of the centre.
std::vector<Vec2> star(boost::random::mt19937& gen, Vec2 c, double r, int n) {
  boost::random::uniform_real_distribution<double> radius(0.8 * r, r), wobble(-0.3, 0.3);
  std::vector<Vec2> out;
  for (int i = 0; i < n; i++) {
    const double a = 2 * M_PI * (i + wobble(gen)) / n, q = radius(gen);
    out.emplace_back(c.x + q * std::cos(a), c.y + q * std::sin(a));
  }
  return out;
}

std::vector<Vec2> reversed(std::vector<Vec2> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// `count` parts anywhere in model space: mostly small, a few large; a sixth
// with a large star-shaped hole, a sixth with a large square one (room for
// smaller parts), a sixth with two small holes.
std::vector<part_p> random_parts(unsigned seed, int count) {
  boost::random::mt19937 gen(seed);
  boost::random::uniform_real_distribution<double> unit(0, 1), shift(-100, 100);
  boost::random::uniform_int_distribution<int> points(8, 14), kind(0, 5);
  std::vector<part_p> parts;
  for (int i = 0; i < count; i++) {
    const double r = 0.25 + 2.75 * std::pow(unit(gen), 2.5);  // 0.25 .. 3 inches
    const Vec2 c(shift(gen), shift(gen));
    part_p part(new part_t(4, 0.002));
    part->name = "P" + std::to_string(i);
    part->install_polygon(star(gen, c, r, points(gen)), Vec3(0, 0, 1), 0);
    const int k = kind(gen);
    if (k == 0) {
      part->install_polygon(reversed(star(gen, c, (0.5 + 0.15 * unit(gen)) * r, points(gen))), Vec3(0, 1, 0), 0);
    } else if (k == 1) {
      // A square hole (corners 0.64 r out): parts dropped to its floor lie inside it.
      const double h = 0.45 * r;
      part->install_polygon({c + Vec2(-h, -h), c + Vec2(-h, h), c + Vec2(h, h), c + Vec2(h, -h)}, Vec3(0, 1, 0), 0);
    } else if (k == 2) {
      for (double side : {-1.0, 1.0})
        part->install_polygon(reversed(star(gen, c + Vec2(side * 0.35 * r, 0), 0.2 * r, 8)), Vec3(0, 1, 0), 0);
    }
    parts.push_back(part);
  }
  return parts;
}

struct outcome {
  Layout_t layout;
  std::vector<part_p> unplaced;  // reported by the packer
};

using packer_fn = std::function<outcome(std::vector<part_p>)>;

struct packer_case {
  const char* name;
  packer_fn run;
  bool fills_holes;  // nests smaller parts into the holes of larger ones
};

outcome kd_tree(std::vector<part_p> parts, bool fill_holes) {
  return outcome{layout_parts_kdtree(parts, sheet, clearance, fill_holes), {}};
}

// The physics drivers as the slicer calls them: no rotation, gravity
// (0, -10), the default tuning properties; "combination" first nests small
// parts into the holes of larger ones and widens outlines by the tool.
outcome physics(std::vector<part_p> parts, bool combination) {
  prop_manager props;
  add_layout_props(props);
  auto universe = boost::make_shared<universe_t>(sheet, props);
  std::vector<error_p> errors;
  std::vector<Layout_t> layouts;
  if (combination)
    layouts = layout_parts_box2d_custom(nesting_of_parts(parts, sheet, clearance, tool_width), universe, clearance,
                                        tool_width, false, Vec2(0, -10), &errors);
  else
    layouts = layout_parts_box2d(parts, universe, false, Vec2(0, -10), &errors);
  outcome out;
  EXPECT_EQ(layouts.size(), 1u);
  if (!layouts.empty()) out.layout = layouts.back();
  for (const error_p& e : errors) {
    auto unplaced = boost::dynamic_pointer_cast<unplaced_part_error_t>(e);
    if (unplaced) out.unplaced.push_back(unplaced->part);
    else ADD_FAILURE() << "not an unplaced part: " << e->str();
  }
  return out;
}

std::vector<packer_case> packers() {
  return {
      {"simple", [](std::vector<part_p> parts) { return kd_tree(parts, false); }, false},
      {"holeFill", [](std::vector<part_p> parts) { return kd_tree(parts, true); }, true},
      {"advanced", [](std::vector<part_p> parts) { return physics(parts, false); }, false},
      {"combination", [](std::vector<part_p> parts) { return physics(parts, true); }, true},
  };
}

struct invariant_case {
  packer_case packer;
  int count;
};

std::string case_name(const testing::TestParamInfo<invariant_case>& info) {
  return std::string(info.param.packer.name) + "_" + std::to_string(info.param.count);
}

std::vector<invariant_case> invariant_cases() {
  std::vector<invariant_case> out;
  for (const packer_case& p : packers())
    for (int n : {20, 200}) out.push_back({p, n});
  return out;
}

class LayoutInvariants : public testing::TestWithParam<invariant_case> {};

TEST_P(LayoutInvariants, EveryPartOnceInsideItsSheetWithoutOverlapAndReproducible) {
  const invariant_case& c = GetParam();
  const unsigned seed = 1000 + unsigned(c.count);
  const std::vector<part_p> parts = random_parts(seed, c.count);
  double area = 0;
  for (const part_p& p : parts) area += poly_area(p->polygons);

  const outcome first = c.packer.run(parts);
  const plyvex_test::layout_report report =
      check_layout(first.layout, parts, first.unplaced, sheet, area_tolerance, length_tolerance);
  EXPECT_TRUE(report.sound()) << report.summary();
  // Every page holds something, and the placed area is the parts' area
  // less whatever was reported.
  double placed = 0, left_out = 0;
  for (const auto& page : first.layout) {
    EXPECT_FALSE(page.empty());
    for (const LayoutInfo& info : page) placed += poly_area(info.part->polygons);
  }
  for (const part_p& p : first.unplaced) left_out += poly_area(p->polygons);
  EXPECT_NEAR(placed + left_out, area, 1e-9 * area);
  EXPECT_GE(double(first.layout.size()) * sheet.x * sheet.y, placed);
  // With 200 parts some small ones fit the large holes: hole filling that
  // nests nothing is not tested by the checks above.
  size_t nested = 0;
  for (const part_p& p : parts)
    for (const auto& [hole, children] : p->parts_in_holes) nested += children.size();
  if (c.packer.fills_holes && c.count == 200) {
    EXPECT_GT(nested, 0u);
  } else if (!c.packer.fills_holes) {
    EXPECT_EQ(nested, 0u);
  }

  // The same input again (fresh parts from the same seed) gives the same layout.
  const outcome second = c.packer.run(random_parts(seed, c.count));
  EXPECT_EQ(layout_signature(first.layout), layout_signature(second.layout));
  EXPECT_EQ(first.unplaced.size(), second.unplaced.size());
}

INSTANTIATE_TEST_SUITE_P(Packers, LayoutInvariants, testing::ValuesIn(invariant_cases()), case_name);

// The check itself must see the faults it is there for: a placement moved
// onto its neighbour, one pushed off the sheet, one dropped and one doubled.
TEST(LayoutCheck, SeesOverlapsPartsOffTheSheetAndLostOrDoubledParts) {
  const std::vector<part_p> parts = random_parts(5, 12);
  const Layout_t good = layout_parts_kdtree(parts, sheet, clearance, false);
  ASSERT_TRUE(check_layout(good, parts, {}, sheet, area_tolerance, length_tolerance).sound());
  ASSERT_GE(good[0].size(), 2u);

  struct fault {
    const char* name;
    std::function<void(Layout_t&)> apply;
    std::function<size_t(const plyvex_test::layout_report&)> count;
  };
  const std::vector<fault> faults = {
      {"moved onto its neighbour",
       [](Layout_t& l) {
         // The second part moved over the middle of the first.
         l[0][1].position = l[0][0].position + l[0][0].part->bbox.dims() * 0.5 - l[0][1].part->bbox.dims() * 0.25;
       },
       [](const plyvex_test::layout_report& r) { return r.overlapping.size(); }},
      {"pushed off the sheet", [](Layout_t& l) { l[0][0].position.x = sheet.x - 0.01; },
       [](const plyvex_test::layout_report& r) { return r.outside.size(); }},
      {"dropped", [](Layout_t& l) { l[0].erase(l[0].begin()); },
       [](const plyvex_test::layout_report& r) { return r.lost.size(); }},
      {"doubled", [](Layout_t& l) { l.back().push_back(l[0][0]); },
       [](const plyvex_test::layout_report& r) { return r.repeated.size(); }},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.name);
    Layout_t bad = good;
    f.apply(bad);
    const auto report = check_layout(bad, parts, {}, sheet, area_tolerance, length_tolerance);
    EXPECT_FALSE(report.sound());
    EXPECT_GE(f.count(report), 1u) << report.summary();
  }
  // A part nested in another's hole shares no area with it.
  part_p ring(new part_t(4, 0.002)), plug(new part_t(4, 0.002));
  ring->name = "ring";
  plug->name = "plug";
  ring->install_polygon({Vec2(0, 0), Vec2(6, 0), Vec2(6, 6), Vec2(0, 6)}, Vec3(0, 0, 1), 0);
  ring->install_polygon({Vec2(1, 1), Vec2(1, 5), Vec2(5, 5), Vec2(5, 1)}, Vec3(0, 1, 0), 0);
  plug->install_polygon({Vec2(0, 0), Vec2(3, 0), Vec2(3, 3), Vec2(0, 3)}, Vec3(0, 0, 1), 0);
  Layout_t nested = {{LayoutInfo(Vec2(2, 2), 0, ring, {}), LayoutInfo(Vec2(3.5, 3.5), 0, plug, {})}};
  EXPECT_TRUE(check_layout(nested, {ring, plug}, {}, sheet, area_tolerance, length_tolerance).sound());
  nested[0][1].position = Vec2(2.5, 3.5);  // half a unit into the ring's material
  EXPECT_EQ(check_layout(nested, {ring, plug}, {}, sheet, area_tolerance, length_tolerance).overlapping.size(), 1u);
  // A part turned by 90 degrees about its corner is checked where it lies.
  Layout_t turned = {{LayoutInfo(Vec2(3, 0), 90, plug, {})}};
  EXPECT_EQ(check_layout(turned, {plug}, {}, sheet, area_tolerance, length_tolerance).outside.size(), 0u);
  turned[0][0].position = Vec2(2, 0);  // now reaches x = -1
  EXPECT_EQ(check_layout(turned, {plug}, {}, sheet, area_tolerance, length_tolerance).outside.size(), 1u);
}

}  // namespace
}  // namespace plyvex
