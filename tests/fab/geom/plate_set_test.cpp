#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "fab/base/console.h"
#include "fab/geom/plate.h"
#include "plate_fixtures.h"

namespace plyvex {
namespace {

using namespace plate_fixtures;

// A floor 10 x 10 x 1 at z 0..1.
plate_p floor_plate(int id) { return box_plate(id, Vec3(0, 0, 0), Vec3(10, 10, 1), 2); }

TEST(PlateSet, KindsOfJoin) {
  struct {
    const char* name;
    plate_p wall;  // normal x
    char kind;     // 'e', 't' or 'x'
  } cases[] = {
      // Each plate grown into the other's slab, meeting edge to edge.
      {"edge", box_plate(1, Vec3(0, 0, 0), Vec3(1, 10, 10), 0), 'e'},
      // A wall standing in the middle of the floor.
      {"tee", box_plate(1, Vec3(4.5, 0, 0), Vec3(5.5, 10, 10), 0), 't'},
      // A wall crossing through the floor.
      {"cross", box_plate(1, Vec3(4.5, 0, -5), Vec3(5.5, 10, 5), 0), 'x'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const plate_p floor = floor_plate(0);
    plate_set_t set({floor, c.wall});
    ASSERT_EQ(set.joins.size(), 1u);
    const plate_join_p j = set.joins[0];
    EXPECT_NEAR((j->axis - vorn::cross(floor->plane.n, c.wall->plane.n)).magnitude(), 0, 1e-12);
    // The join runs the whole depth of both plates along y.
    EXPECT_NEAR(j->box.max - j->box.min, 10, 1e-9);
    EXPECT_EQ(j->is_edge(), c.kind == 'e');
    EXPECT_EQ(j->is_t(), c.kind == 't');
    EXPECT_EQ(j->is_x(), c.kind == 'x');
    EXPECT_EQ(j->unique_plates().size(), 2u);
    if (c.kind == 't') {
      EXPECT_EQ(j->t_base(), c.wall);
    }
    // Slots: q0 = -n_B, q1 = +n_A, q2 = +n_B, q3 = -n_A hold the plate
    // extending that way. The wall always goes up (+n_A = +z).
    EXPECT_EQ(j->plates[1], c.wall);
    EXPECT_EQ(bool(j->plates[3]), c.kind == 'x');
    EXPECT_TRUE(set.corners.empty());
  }
}

TEST(PlateSet, NoJoinWithoutAMeeting) {
  // Parallel plates, and a perpendicular wall standing away from the floor.
  plate_set_t parallel({floor_plate(0), box_plate(1, Vec3(0, 0, 5), Vec3(10, 10, 6), 2)});
  EXPECT_TRUE(parallel.joins.empty());
  plate_set_t apart({floor_plate(0), box_plate(1, Vec3(20, 0, 0), Vec3(21, 10, 10), 0)});
  EXPECT_TRUE(apart.joins.empty());
}

// The six walls of a 10-cube, each grown over the whole face (as extraction
// leaves them).
std::vector<plate_p> cube_walls() {
  std::vector<plate_p> walls;
  for (int axis = 0; axis < 3; ++axis)
    for (double lo : {0.0, 9.0}) {
      Vec3 a(0, 0, 0), b(10, 10, 10);
      a[axis] = lo, b[axis] = lo + 1;
      walls.push_back(box_plate(int(walls.size()), a, b, axis));
    }
  return walls;
}

void expect_cube_structure(plate_set_t& set) {
  // A cube has 12 edges and 8 corners, three edges at each corner.
  ASSERT_EQ(set.joins.size(), 12u);
  ASSERT_EQ(set.corners.size(), 8u);
  for (const plate_join_p& j : set.joins) EXPECT_TRUE(j->is_edge());
  for (const plate_corner_p& c : set.corners) {
    EXPECT_LT(c->plates[0]->id, c->plates[1]->id);
    EXPECT_LT(c->plates[1]->id, c->plates[2]->id);
    EXPECT_EQ(c->joins.size(), 3u);
  }
  set.split_joins();
  ASSERT_EQ(set.joins.size(), 12u);
  std::set<plate_corner_t*> all;
  for (const plate_corner_p& c : set.corners) all.insert(c.get());
  for (const plate_join_p& j : set.joins) {
    EXPECT_TRUE(all.count(j->ends[0]) && all.count(j->ends[1]));
    EXPECT_NE(j->ends[0], j->ends[1]);
    EXPECT_TRUE(j->middles.empty());
  }
  for (const plate_corner_p& c : set.corners) {
    ASSERT_EQ(c->joins.size(), 3u);
    for (const plate_join_p& j : c->joins) EXPECT_TRUE(j->ends[0] == c.get() || j->ends[1] == c.get());
  }
}

TEST(PlateSet, ClosedBoxJoinsAndCorners) {
  plate_set_t set(cube_walls());
  expect_cube_structure(set);
}

TEST(PlateSet, ClosedBoxFromExtraction) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  const polymesh_p box = hollow_box(10, 1, false);
  plate_set_t set(extract_plates(*box, 0, false, 0, 0.5));
  expect_cube_structure(set);
}

TEST(PlateSet, OpenBoxFromExtraction) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  const polymesh_p box = hollow_box(10, 1, true);
  plate_set_t set(extract_plates(*box, 0, false, 0, 0.5));
  // An open cube: 8 edges, 4 corners at the bottom.
  EXPECT_EQ(set.joins.size(), 8u);
  EXPECT_EQ(set.corners.size(), 4u);
  set.split_joins();
  int open_ends = 0;
  for (const plate_join_p& j : set.joins) open_ends += !j->ends[0] + !j->ends[1];
  EXPECT_EQ(open_ends, 4);  // the four upright edges end open at the top
}

TEST(PlateSet, ShelfFromExtractionIsATee) {
  collecting_sink sink;
  scoped_console_sink scope(sink);
  const polymesh_p model = shelf();
  const std::vector<plate_p> plates = extract_plates(*model, 0, false, 0, 0.5);
  plate_set_t set(plates);
  ASSERT_EQ(set.joins.size(), 1u);
  const plate_join_p j = set.joins[0];
  // The wall goes on above and below the shelf; the shelf ends at the wall.
  ASSERT_TRUE(j->is_t());
  EXPECT_EQ(normal_axis(j->t_base()->plane.n), 2);
  EXPECT_NEAR(j->box.max - j->box.min, 10, 1e-6);
  EXPECT_TRUE(set.corners.empty());
}

// A floor 20 long with a back wall (normal y) and three cross walls (normal
// x) at its ends and in its middle: the floor-back join has three corners.
std::vector<plate_p> three_bays() {
  return {box_plate(0, Vec3(0, 0, 0), Vec3(20, 10, 1), 2), box_plate(1, Vec3(0, 0, 0), Vec3(20, 1, 10), 1),
          box_plate(2, Vec3(0, 0, 0), Vec3(1, 10, 10), 0), box_plate(3, Vec3(9.5, 0, 0), Vec3(10.5, 10, 10), 0),
          box_plate(4, Vec3(19, 0, 0), Vec3(20, 10, 10), 0)};
}

plate_join_p join_of(const plate_set_t& set, const plate_p& a, const plate_p& b) {
  for (const plate_join_p& j : set.joins) {
    const auto u = j->unique_plates();
    if (u.size() == 2 && ((u[0] == a && u[1] == b) || (u[0] == b && u[1] == a))) return j;
  }
  return plate_join_p();
}

TEST(PlateSet, SplitAtAMiddleCorner) {
  const std::vector<plate_p> plates = three_bays();
  {
    plate_set_t set(plates);
    ASSERT_EQ(set.corners.size(), 3u);
    set.split_joins();
    // The floor-back join is cut at the middle wall into two pieces, each
    // spanning its two corners' slabs along x.
    std::vector<plate_join_p> pieces;
    for (const plate_join_p& j : set.joins)
      if (j->unique_plates() == std::vector<plate_p>{plates[0], plates[1]} ||
          j->unique_plates() == std::vector<plate_p>{plates[1], plates[0]})
        pieces.push_back(j);
    ASSERT_EQ(pieces.size(), 2u);
    std::vector<std::pair<double, double>> spans;
    for (const plate_join_p& j : pieces) {
      const double s = j->axis[0];  // +-1: the axis runs along x
      EXPECT_TRUE(j->ends[0] && j->ends[1]);
      spans.emplace_back(std::min(j->box.min * s, j->box.max * s), std::max(j->box.min * s, j->box.max * s));
    }
    std::sort(spans.begin(), spans.end());
    EXPECT_NEAR(spans[0].first, 0, 1e-9);
    EXPECT_NEAR(spans[0].second, 10.5, 1e-9);
    EXPECT_NEAR(spans[1].first, 9.5, 1e-9);
    EXPECT_NEAR(spans[1].second, 20, 1e-9);
    // The middle corner lists both pieces and its own two joins.
    for (const plate_corner_p& c : set.corners)
      if (c->plates[2] == plates[3]) {
        EXPECT_EQ(c->joins.size(), 4u);
      }
  }
  {
    plate_set_t set(plates);
    const plate_join_p long_join = join_of(set, plates[0], plates[1]);
    ASSERT_TRUE(long_join);
    set.split_joins({long_join});
    EXPECT_EQ(join_of(set, plates[0], plates[1]), long_join);
    ASSERT_EQ(long_join->middles.size(), 1u);
    EXPECT_EQ(long_join->middles[0]->plates[2], plates[3]);
    EXPECT_TRUE(long_join->ends[0] && long_join->ends[1]);
  }
}

TEST(PlateSet, OpenStart) {
  // A floor and a back wall 20 long, closed by a cross wall at one end only.
  std::vector<plate_p> plates = {box_plate(0, Vec3(0, 0, 0), Vec3(20, 10, 1), 2),
                                 box_plate(1, Vec3(0, 0, 0), Vec3(20, 1, 10), 1),
                                 box_plate(2, Vec3(19, 0, 0), Vec3(20, 10, 10), 0)};
  plate_set_t set(plates);
  ASSERT_EQ(set.corners.size(), 1u);
  set.split_joins();
  const plate_join_p long_join = join_of(set, plates[0], plates[1]);
  ASSERT_TRUE(long_join);
  // One end open, the other at the corner.
  EXPECT_TRUE(!long_join->ends[0] != !long_join->ends[1]);
  EXPECT_FALSE(long_join->is_trivial());
  EXPECT_NEAR(long_join->box.max - long_join->box.min, 20, 1e-9);
}

TEST(PlateSet, CornerNeedsAllThreeJoins) {
  // Floor, back wall and a cross wall meeting at one place: one corner.
  std::vector<plate_p> meet = {floor_plate(0), box_plate(1, Vec3(0, 0, 0), Vec3(10, 1, 10), 1),
                               box_plate(2, Vec3(4.5, 0, 0), Vec3(5.5, 10, 10), 0)};
  EXPECT_EQ(plate_set_t(meet).corners.size(), 1u);
  // The cross wall stopped short of the back wall: no corner, its two other
  // joins stay.
  std::vector<plate_p> gap = {floor_plate(0), box_plate(1, Vec3(0, 0, 0), Vec3(10, 1, 10), 1),
                              box_plate(2, Vec3(4.5, 3, 0), Vec3(5.5, 10, 10), 0)};
  plate_set_t set(gap);
  EXPECT_TRUE(set.corners.empty());
  EXPECT_EQ(set.joins.size(), 2u);
}

TEST(PlateSet, DeepCopyIsIndependent) {
  plate_set_t set(three_bays());
  set.split_joins();
  const plate_set_p copy = set.copy();
  ASSERT_EQ(copy->plates.size(), set.plates.size());
  ASSERT_EQ(copy->joins.size(), set.joins.size());
  ASSERT_EQ(copy->corners.size(), set.corners.size());
  std::set<const plate_t*> new_plates;
  std::set<const plate_corner_t*> new_corners;
  std::set<const plate_join_t*> new_joins;
  for (std::size_t i = 0; i < set.plates.size(); ++i) {
    EXPECT_NE(copy->plates[i], set.plates[i]);
    EXPECT_EQ(copy->plates[i]->id, set.plates[i]->id);
    new_plates.insert(copy->plates[i].get());
  }
  for (const plate_corner_p& c : copy->corners) new_corners.insert(c.get());
  for (const plate_join_p& j : copy->joins) new_joins.insert(j.get());
  for (std::size_t i = 0; i < set.joins.size(); ++i) {
    const plate_join_p a = set.joins[i], b = copy->joins[i];
    EXPECT_NE(a, b);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(bool(a->plates[k]), bool(b->plates[k]));
      if (b->plates[k]) {
        EXPECT_TRUE(new_plates.count(b->plates[k].get()));
      }
      if (b->plates[k]) {
        EXPECT_EQ(b->plates[k]->id, a->plates[k]->id);
      }
    }
    for (int e = 0; e < 2; ++e) {
      EXPECT_EQ(bool(a->ends[e]), bool(b->ends[e]));
      if (b->ends[e]) {
        EXPECT_TRUE(new_corners.count(b->ends[e]));
      }
    }
  }
  for (const plate_corner_p& c : copy->corners) {
    for (const plate_p& p : c->plates) EXPECT_TRUE(new_plates.count(p.get()));
    for (const plate_join_p& j : c->joins) EXPECT_TRUE(new_joins.count(j.get()));
  }
  // Changing the copy leaves the original alone.
  const auto before = set.plates[0]->polygons;
  copy->plates[0]->polygons.clear();
  EXPECT_EQ(set.plates[0]->polygons, before);
}

}  // namespace
}  // namespace plyvex
