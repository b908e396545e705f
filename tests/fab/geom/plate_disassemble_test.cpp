#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "fab/geom/plate.h"
#include "plate_fixtures.h"

namespace plyvex {
namespace {

using namespace plate_fixtures;
using plate_joinery::disassemble;
using plate_joinery::freed;

struct slab_t {
  Vec3 lo, hi;
  int axis;  // the plate's normal
};

// Whether box a, moving without end along the axis-aligned unit direction
// d, passes through box b: their shadows across d overlap with some area
// and b lies ahead of a along d.
bool sweep_hits(const slab_t& a, const slab_t& b, const Vec3& d) {
  int along = -1;
  for (int i = 0; i < 3; ++i)
    if (std::abs(std::abs(d[i]) - 1) < 1e-12) along = i;
  if (along < 0) {
    ADD_FAILURE() << "direction is not along an axis";
    return true;
  }
  const double tol = 1e-9;
  for (int i = 0; i < 3; ++i)
    if (i != along && (std::min(a.hi[i], b.hi[i]) - std::max(a.lo[i], b.lo[i]) <= tol)) return false;
  return d[along] > 0 ? b.hi[along] > a.hi[along] + tol : b.lo[along] < a.lo[along] - tol;
}

// Checks the steps take every plate apart, once each, and that each group,
// in its turn, leaves without passing through a plate still in place (the
// rest of the group it left, as groups are taken apart on their own).
void expect_valid_order(const std::vector<slab_t>& slabs, const assembly_steps_t& steps) {
  std::vector<std::set<int>> groups{{}};
  for (int i = 0; i < int(slabs.size()); ++i) groups[0].insert(i);
  std::set<int> seen;
  for (const auto& [ids, d] : steps) {
    SCOPED_TRACE(testing::Message() << "step of " << ids.size() << " from " << ids[0]);
    EXPECT_NEAR(d.magnitude(), 1, 1e-12);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    while (!groups.empty() && groups.back().empty()) groups.pop_back();
    ASSERT_FALSE(groups.empty());
    std::set<int>& current = groups.back();
    for (int id : ids) {
      ASSERT_TRUE(current.count(id)) << "plate " << id << " is not in the group being taken apart";
      EXPECT_TRUE(seen.insert(id).second);
    }
    for (int id : ids) current.erase(id);
    for (int id : ids)
      for (int other : current) EXPECT_FALSE(sweep_hits(slabs[id], slabs[other], d)) << id << " runs into " << other;
    if (ids.size() > 1) groups.emplace_back(ids.begin(), ids.end());
  }
  EXPECT_EQ(seen.size(), slabs.size());
}

std::vector<plate_p> plates_of(const std::vector<slab_t>& slabs) {
  std::vector<plate_p> plates;
  for (const slab_t& s : slabs) plates.push_back(box_plate(int(plates.size()), s.lo, s.hi, s.axis));
  return plates;
}

// Butt-jointed boxes: the floor and roof whole, the x walls between them,
// the y walls between those.
std::vector<slab_t> closed_box() {
  return {{Vec3(0, 0, 0), Vec3(10, 10, 1), 2}, {Vec3(0, 0, 9), Vec3(10, 10, 10), 2},
          {Vec3(0, 0, 1), Vec3(1, 10, 9), 0},  {Vec3(9, 0, 1), Vec3(10, 10, 9), 0},
          {Vec3(1, 0, 1), Vec3(9, 1, 9), 1},   {Vec3(1, 9, 1), Vec3(9, 10, 9), 1}};
}

TEST(PlateAssembly, BoxesComeApartOnePlateAtATime) {
  std::vector<slab_t> open = closed_box();
  open.erase(open.begin() + 1);
  // A shelf inside the closed box, resting on the four walls' inner faces.
  std::vector<slab_t> shelved = closed_box();
  shelved.push_back({Vec3(1, 1, 4.5), Vec3(9, 9, 5.5), 2});
  struct {
    const char* name;
    std::vector<slab_t> slabs;
  } cases[] = {{"closed box", closed_box()}, {"open box", open}, {"box with a shelf", shelved}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const assembly_steps_t steps = disassemble(plates_of(c.slabs));
    EXPECT_EQ(steps.size(), c.slabs.size());
    EXPECT_EQ(freed(steps), int(c.slabs.size()));
    expect_valid_order(c.slabs, steps);
  }
}

TEST(PlateAssembly, LShapeLeavesAwayFromTheCentre) {
  // A floor and a short wall standing on its edge at x = 0.
  const std::vector<slab_t> slabs = {{Vec3(0, 0, 0), Vec3(10, 10, 1), 2}, {Vec3(0, 0, 1), Vec3(1, 10, 4), 0}};
  const assembly_steps_t steps = disassemble(plates_of(slabs));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(freed(steps), 2);
  expect_valid_order(slabs, steps);
  // Seen from the assembly's centre the two plates lie in opposite
  // directions, so their best moves score the same and the smaller id
  // leaves first: the floor, along +x, which is unblocked, has the wall
  // behind it and points most nearly away from the centre (down is
  // unblocked too but less aligned; -x has the wall ahead).
  EXPECT_EQ(steps[0].first, std::vector<int>{0});
  EXPECT_NEAR((steps[0].second - Vec3(1, 0, 0)).magnitude(), 0, 1e-12);
}

TEST(PlateAssembly, SandwichedPlateDoesNotLeaveThroughItsNeighbours) {
  // Three plates stacked face to face: the middle one may only slide out
  // sideways while both others are there.
  const std::vector<slab_t> slabs = {
      {Vec3(0, 0, 0), Vec3(10, 10, 1), 2}, {Vec3(0, 0, 1), Vec3(10, 10, 2), 2}, {Vec3(0, 0, 2), Vec3(10, 10, 3), 2}};
  const assembly_steps_t steps = disassemble(plates_of(slabs));
  EXPECT_EQ(steps.size(), 3u);
  expect_valid_order(slabs, steps);
}

TEST(PlateAssembly, CrossHalvingSlidesApartAlongTheSlots) {
  // Plate 0 (normal x) slotted from the top, plate 1 (normal y) slotted
  // from the bottom, interlocking at the middle. Touching faces block every
  // move across the plates; each can only leave along its slot.
  const mat_t<3, 2> yz = mat_t<3, 2>{{0, 0}, {1, 0}, {0, 1}}, zx = mat_t<3, 2>{{0, 1}, {0, 0}, {1, 0}};
  const plate_p a(new plate_t(0, plane_t(Vec3(4.5, 0, 0), Vec3(1, 0, 0)), yz, 1,
                              {{Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(5.5, 10), Vec2(5.5, 5), Vec2(4.5, 5),
                                Vec2(4.5, 10), Vec2(0, 10)}}));
  const plate_p b(new plate_t(1, plane_t(Vec3(0, 4.5, 0), Vec3(0, 1, 0)), zx, 1,
                              {{Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10), Vec2(0, 5.5), Vec2(5, 5.5),
                                Vec2(5, 4.5), Vec2(0, 4.5)}}));
  const assembly_steps_t steps = disassemble(std::vector<plate_p>{a, b});
  ASSERT_EQ(steps.size(), 2u);
  // Seen from the centre the plates lie straight down and up: the tie goes
  // to the smaller id, plate 0, down its slot; plate 1 then leaves upward.
  EXPECT_EQ(steps[0].first, std::vector<int>{0});
  EXPECT_NEAR((steps[0].second - Vec3(0, 0, -1)).magnitude(), 0, 1e-12);
  EXPECT_EQ(steps[1].first, std::vector<int>{1});
  EXPECT_NEAR((steps[1].second - Vec3(0, 0, 1)).magnitude(), 0, 1e-12);
}

TEST(PlateAssembly, TrappedSolidIsLeftOut) {
  // A cube floating inside a closed hollow box touches nothing, yet neither
  // can leave the other in any direction: no step may take them apart.
  const polymesh_p shell = hollow_box(10, 1, false);
  shell->id = 0;
  const polymesh_p core = solid_box(Vec3(4, 4, 4), Vec3(6, 6, 6));
  core->id = 1;
  const assembly_steps_t steps = disassemble(std::vector<polymesh_p>{shell, core});
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(freed(steps), 0);
  // Out of the box, the same cube leaves at once.
  const polymesh_p outside = solid_box(Vec3(20, 4, 4), Vec3(22, 6, 6));
  outside->id = 1;
  EXPECT_EQ(disassemble(std::vector<polymesh_p>{shell, outside}).size(), 2u);
}

TEST(PlateAssembly, SweepAgainstASlope) {
  // A wedge under the slope z = 10 - x (x, z >= 0), 10 deep along y, and a
  // small box hovering over the slope without touching it.
  const polymesh_p wedge = prism_xz({Vec2(0, 0), Vec2(10, 0), Vec2(0, 10)}, 10);
  const polymesh_p box = solid_box(Vec3(6, 4, 5), Vec3(7, 5, 6));
  const polymesh_p aside = solid_box(Vec3(6, 12, 5), Vec3(7, 13, 6));
  const Vec3 into_slope = Vec3(-1, 0, -1) / std::sqrt(2.0);
  struct {
    const char* name;
    const polymesh_p moving, still;
    Vec3 d;
    bool hits;
  } cases[] = {{"box down onto the slope", box, wedge, Vec3(0, 0, -1), true},
               {"box up", box, wedge, Vec3(0, 0, 1), false},
               {"box away down the slope", box, wedge, Vec3(1, 0, 0), false},
               {"box toward the rising slope", box, wedge, Vec3(-1, 0, 0), true},
               {"box square into the slope", box, wedge, into_slope, true},
               {"box square off the slope", box, wedge, -into_slope, false},
               {"wedge up into the box", wedge, box, Vec3(0, 0, 1), true},
               {"wedge down", wedge, box, Vec3(0, 0, -1), false},
               {"box beside the wedge, down", aside, wedge, Vec3(0, 0, -1), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plate_joinery::sweep_collides(*c.moving, *c.still, c.d, 1e-3), c.hits);
  }
  // Only just clear of the slope (0.01 above it at its nearest corner):
  // sliding down along the slope is free, straight down is not.
  const polymesh_p low = solid_box(Vec3(6, 4, 4.01), Vec3(7, 5, 5));
  EXPECT_FALSE(plate_joinery::sweep_collides(*low, *wedge, Vec3(1, 0, -1) / std::sqrt(2.0), 1e-3));
  EXPECT_TRUE(plate_joinery::sweep_collides(*low, *wedge, Vec3(0, 0, -1), 1e-3));
}

TEST(PlateAssembly, FreedAndGroupCentre) {
  const assembly_steps_t steps = {{{3}, Vec3(1, 0, 0)}, {{5, 6}, Vec3(0, 1, 0)}, {{4}, Vec3(0, 0, 1)}};
  EXPECT_EQ(freed(steps), 2);
  EXPECT_TRUE(disassemble(std::vector<polymesh_p>()).empty());
  const polymesh_p a = solid_box(Vec3(0, 0, 0), Vec3(1, 1, 1)), b = solid_box(Vec3(2, 0, 0), Vec3(5, 1, 1));
  a->id = 0, b->id = 1;
  std::unordered_map<polymesh_p, double, id_hash> volumes{{a, 1}, {b, 3}};
  std::unordered_map<polymesh_p, Vec3, id_hash> centroids{{a, Vec3(0.5, 0.5, 0.5)}, {b, Vec3(3.5, 0.5, 0.5)}};
  EXPECT_NEAR((plate_joinery::group_center(volumes, centroids, {a, b}) - Vec3(2.75, 0.5, 0.5)).magnitude(), 0, 1e-12);
  volumes = {{a, 0}, {b, 0}};
  EXPECT_EQ(plate_joinery::group_center(volumes, centroids, {a, b}), Vec3(0, 0, 0));
}

}  // namespace
}  // namespace plyvex
