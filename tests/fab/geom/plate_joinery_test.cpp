// Plate joinery: fingers, dovetails and dowels between the plates of hand-built
// plate sets (a closed box, an L, crossing plates), the shared join tests, the
// labelled parts and the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/props.h"
#include "fab/geom/plate-joinery.h"
#include "fab/geom/plate.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using plate_joinery::dovetail_joinery_t;
using plate_joinery::dowel_joinery_t;
using plate_joinery::finger_joinery_t;
using plate_joinery::flat_joinery_t;
using vorn::Vec2;
using vorn::Vec3;
using box3 = box_t<3>;

Vec3 unit(int k) {
  Vec3 e(0, 0, 0);
  e[k] = 1;
  return e;
}

// An axis-aligned slab filling the 3D box, its normal +-e_k (the lower face
// at the box's min or max along k), its frame the two other axes.
plate_p slab(int id, const box3& b, int k, int sign) {
  const int i1 = sign > 0 ? (k + 1) % 3 : (k + 2) % 3, i2 = sign > 0 ? (k + 2) % 3 : (k + 1) % 3;
  mat_t<3, 2> axes;
  axes.set_col(0, unit(i1));
  axes.set_col(1, unit(i2));
  const Vec3 n = unit(k) * double(sign);
  const Vec3 p = unit(k) * (sign > 0 ? b.min[k] : b.max[k]);
  const std::vector<Vec2> outline = {Vec2(b.min[i1], b.min[i2]), Vec2(b.max[i1], b.min[i2]),
                                     Vec2(b.max[i1], b.max[i2]), Vec2(b.min[i1], b.max[i2])};
  return plate_p(new plate_t(id, plane_t(p, n), axes, b.max[k] - b.min[k], {outline}));
}

struct model_t {
  std::vector<plate_p> plates;
  std::vector<box3> boxes;
  void add(const box3& b, int k, int sign) {
    plates.push_back(slab(int(plates.size()), b, k, sign));
    boxes.push_back(b);
  }
};

int axis_of(const Vec3& v) {
  for (int k = 0; k < 3; k++)
    if (std::abs(v[k]) > 0.5) return k;
  return -1;
}

bool solid_overlap(const box3& a, const box3& b) {
  const box3 o = a.intersect(b);
  for (int k = 0; k < 3; k++)
    if (!(o.max[k] - o.min[k] > 1e-9)) return false;
  return true;
}

// The joins and corners of the model worked out by hand from the slabs'
// boxes: a join per perpendicular pair sharing a prism, each plate in the
// slot of every side on which it goes on beyond the other's slab; a corner
// per three pairwise joined plates sharing a cube. Joins are left open, as
// the plate set's constructor leaves them.
plate_set_p hand_set(const model_t& m) {
  plate_set_p set(new plate_set_t());
  set->plates = m.plates;
  const size_t n = m.plates.size();
  std::vector<std::vector<plate_join_p>> between(n, std::vector<plate_join_p>(n));
  for (size_t a = 0; a < n; a++)
    for (size_t b = a + 1; b < n; b++) {
      const plate_t &A = *m.plates[a], &B = *m.plates[b];
      if (std::abs(vorn::dot(A.plane.n, B.plane.n)) > 1e-9 || !solid_overlap(m.boxes[a], m.boxes[b])) continue;
      const box3 o = m.boxes[a].intersect(m.boxes[b]);
      plate_join_p j(new plate_join_t());
      j->axis = vorn::cross(A.plane.n, B.plane.n);
      const int ax = axis_of(j->axis);
      j->box = j->axis[ax] > 0 ? vorn::Box<double>(o.min[ax], o.max[ax]) : vorn::Box<double>(-o.max[ax], -o.min[ax]);
      // Sides beyond the other slab along its normal: +1, -1 or both.
      auto beyond = [&](const box3& p, const Vec3& normal, bool plus) {
        const int k = axis_of(normal);
        const bool up = normal[k] > 0 ? plus : !plus;
        return up ? p.max[k] > o.max[k] + 1e-9 : p.min[k] < o.min[k] - 1e-9;
      };
      if (beyond(m.boxes[a], B.plane.n, false)) j->plates[0] = m.plates[a];
      if (beyond(m.boxes[b], A.plane.n, true)) j->plates[1] = m.plates[b];
      if (beyond(m.boxes[a], B.plane.n, true)) j->plates[2] = m.plates[a];
      if (beyond(m.boxes[b], A.plane.n, false)) j->plates[3] = m.plates[b];
      between[a][b] = j;
      set->joins.push_back(j);
    }
  for (size_t p = 0; p < n; p++)
    for (size_t q = p + 1; q < n; q++)
      for (size_t r = q + 1; r < n; r++) {
        if (!between[p][q] || !between[p][r] || !between[q][r]) continue;
        if (!solid_overlap(m.boxes[p].intersect(m.boxes[q]), m.boxes[r])) continue;
        plate_corner_p c(new plate_corner_t());
        c->plates = vorn::Vector<plate_p, 3>(m.plates[p], m.plates[q], m.plates[r]);
        c->joins = {between[p][q], between[p][r], between[q][r]};
        set->corners.push_back(c);
      }
  return set;
}

// A closed box W x D x H with walls t thick, each plate running over the
// whole side, so neighbours share an edge prism and three share a corner
// cube. Plates on opposite sides have opposite normals.
model_t closed_box(double W, double D, double H, double t) {
  model_t m;
  m.add(box3(Vec3(0, 0, 0), Vec3(W, D, t)), 2, 1);
  m.add(box3(Vec3(0, 0, H - t), Vec3(W, D, H)), 2, -1);
  m.add(box3(Vec3(0, 0, 0), Vec3(t, D, H)), 0, 1);
  m.add(box3(Vec3(W - t, 0, 0), Vec3(W, D, H)), 0, -1);
  m.add(box3(Vec3(0, 0, 0), Vec3(W, t, H)), 1, 1);
  m.add(box3(Vec3(0, D - t, 0), Vec3(W, D, H)), 1, -1);
  return m;
}

double shell_volume(double W, double D, double H, double t) {
  return W * D * H - (W - 2 * t) * (D - 2 * t) * (H - 2 * t);
}

// Whether the plate's material holds the point (its outline through its slab).
bool holds_point(const plate_t& p, const Vec3& x) {
  const double h = vorn::dot(x - p.plane.p, p.plane.n);
  if (h < 0 || h > p.height) return false;
  return polygon_inside(p.polygons, Vec2(vorn::dot(x, p.axes.col(0)), vorn::dot(x, p.axes.col(1))));
}

// The volume two solids share; mesh_difference_volume grows the second
// solid by 1e-4 of the first's size, so touching faces count a thin layer.
double shared_volume(const polymesh_p& a, const polymesh_p& b) {
  return a->volume() - mesh_difference_volume(a, {b});
}

// The largest volume any two of the solids share.
double worst_overlap(const std::vector<polymesh_p>& solids) {
  double worst = 0;
  for (size_t i = 0; i < solids.size(); i++)
    for (size_t j = i + 1; j < solids.size(); j++) worst = std::max(worst, shared_volume(solids[i], solids[j]));
  return worst;
}

std::vector<polymesh_p> plate_solids(const std::vector<plate_p>& plates) {
  std::vector<polymesh_p> solids;
  for (const plate_p& p : plates) solids.push_back(p->mesh());
  return solids;
}

double total_volume(const std::vector<polymesh_p>& solids) {
  double v = 0;
  for (const polymesh_p& s : solids) v += s->volume();
  return v;
}

// A driver table: the plate-joinery table and what the host adds.
boost::shared_ptr<prop_manager> driver_props(const std::string& joinery) {
  boost::shared_ptr<prop_manager> props(new prop_manager());
  install_plate_joinery_properties(*props);
  props->add_prop<std::string>("joinery", joinery, true);
  props->add_prop<double>("kerf", 0.0, true);
  props->add_prop<double>("stock_width", 48.0, true);
  props->add_prop<double>("stock_height", 24.0, true);
  props->add_prop<double>("part_offset", 0.1, true);
  return props;
}

constexpr double W = 4, D = 3, H = 2, t = 0.25;

// ------------------------------------------------------------------ fingers

// Along every join of the box the two plates own alternate segments: at
// every sample inside the join's usable range exactly one of them has
// material where they overlap, each owns at least one finger and the
// fingers alternate.
TEST(FingerJoinery, BoxJoinsGetAlternatingInterlockingFingers) {
  for (int count : {3, 4, 5}) {
    SCOPED_TRACE(count);
    const model_t box = closed_box(W, D, H, t);
    plate_set_p set = hand_set(box);
    ASSERT_EQ(set->joins.size(), 12u);
    ASSERT_EQ(set->corners.size(), 8u);
    finger_joinery_t fingers(set);
    fingers.finger_count = count;
    fingers.apply();
    for (const plate_join_p& join : set->joins) {
      SCOPED_TRACE(join->box.min);
      ASSERT_TRUE(join->is_edge());
      const std::vector<plate_p> plates = join->unique_plates();
      ASSERT_EQ(plates.size(), 2u);
      const double lo = join->box.min + t, hi = join->box.max - t;  // the corner cubes are t long
      int runs[2] = {0, 0};
      bool last[2] = {false, false};
      const int samples = 400;
      for (int s = 0; s < samples; s++) {
        const double u = lo + (s + 0.5) / samples * (hi - lo);
        bool has[2];
        for (int i = 0; i < 2; i++) {
          const plate_t& p = *plates[i];
          const Vec2 d(vorn::dot(join->axis, p.axes.col(0)), vorn::dot(join->axis, p.axes.col(1)));
          const vorn::Box<double> strip = [&] {
            vorn::Box<double> b(DBL_MAX, -DBL_MAX);
            const plate_t& q = *plates[1 - i];
            for (const Vec3& x : {q.plane.p, q.upper_plane().p}) {
              const double v = d[0] * vorn::dot(x, p.axes.col(1)) - d[1] * vorn::dot(x, p.axes.col(0));
              b.min = std::min(b.min, v), b.max = std::max(b.max, v);
            }
            return b;
          }();
          const double v = (strip.min + strip.max) / 2;
          has[i] = polygon_inside(p.polygons, d * u + Vec2(-d[1], d[0]) * v);
          if (has[i] && (s == 0 || !last[i])) runs[i]++;
          last[i] = has[i];
        }
        ASSERT_NE(has[0], has[1]) << "at u = " << u;
      }
      EXPECT_GE(runs[0], 1);
      EXPECT_GE(runs[1], 1);
      EXPECT_LE(std::abs(runs[0] - runs[1]), 1);
      EXPECT_GE(runs[0] + runs[1], count);
      EXPECT_LE(runs[0] + runs[1], count + 1);  // one more when both corners want the same plate
    }
  }
}

// Every corner cube and every point of the shared edge prisms ends up in
// exactly one plate: nothing overlaps and nothing is lost, so the plates
// add up to the box's shell.
TEST(FingerJoinery, BoxPlatesNeitherOverlapNorLoseMaterial) {
  const model_t box = closed_box(W, D, H, t);
  plate_set_p set = hand_set(box);
  const double before = worst_overlap(plate_solids(box.plates));
  ASSERT_GT(before, 0.5 * t * t * D);  // the fixture's plates do overlap
  finger_joinery_t fingers(set);
  fingers.apply();
  for (const plate_corner_p& c : set->corners) {
    const box3 cube = c->plates[0]->box().intersect(c->plates[1]->box()).intersect(c->plates[2]->box());
    int owners = 0;
    for (const plate_p& p : set->plates) owners += holds_point(*p, cube.ctr());
    EXPECT_EQ(owners, 1) << "corner at " << cube.ctr();
  }
  const std::vector<polymesh_p> solids = plate_solids(set->plates);
  EXPECT_LT(worst_overlap(solids), 1e-2 * t * t * D);
  EXPECT_NEAR(total_volume(solids), shell_volume(W, D, H, t), 1e-5 * shell_volume(W, D, H, t));
}

TEST(FingerJoinery, CountAndWidthRules) {
  // An L of two plates without corners: 10 long, plates 0.5 thick.
  auto l_join = [] {
    model_t m;
    m.add(box3(Vec3(0, 0, 0), Vec3(7.5, 4, 0.5)), 2, 1);
    m.add(box3(Vec3(0, 0, 0), Vec3(7.5, 0.5, 4)), 1, 1);
    return m;
  };
  struct {
    const char* name;
    int count;
    double width;
    int segments;
  } cases[] = {{"three", 3, 0, 3}, {"one is raised to three", 1, 0, 3}, {"four", 4, 0, 4},
               {"width 1 over 7.5 rounds halves away from zero", 0, 1.0, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const model_t m = l_join();
    plate_set_p set = hand_set(m);
    finger_joinery_t fingers(set);
    fingers.finger_count = c.count;
    fingers.finger_width = c.width;
    flat_joinery_t::subtract_t cutters;
    ASSERT_EQ(set->joins.size(), 1u);
    fingers.subtract(set->joins[0], cutters);
    // Every segment not owned by a plate is one cutter of that plate;
    // without corners the first segment is the first plate's (slot order).
    const std::vector<plate_p> plates = set->joins[0]->unique_plates();
    const size_t first = cutters[plates[0]].size(), second = cutters[plates[1]].size();
    EXPECT_EQ(int(first + second), c.segments);
    EXPECT_EQ(int(second), (c.segments + 1) / 2);
  }
  const model_t m = l_join();
  plate_set_p set = hand_set(m);
  finger_joinery_t fingers(set);
  fingers.finger_count = 0;
  flat_joinery_t::subtract_t cutters;
  try {
    fingers.subtract(set->joins[0], cutters);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "finger_joinery: one of finger_count and finger_width must be nonzero");
  }
}

TEST(FingerJoinery, SeededStartsRepeatAndZeroTurnsThemOff) {
  auto owners = [](int seed) {
    const model_t m = closed_box(W, D, H, t);
    model_t open = m;  // without its top, some joins have a free end
    open.plates.pop_back(), open.boxes.pop_back();
    plate_set_p set = hand_set(open);
    finger_joinery_t fingers(set);
    fingers.seed(seed);
    fingers.apply();
    std::vector<std::vector<Vec2>> all;
    for (const plate_p& p : set->plates) all.insert(all.end(), p->polygons.begin(), p->polygons.end());
    return all;
  };
  EXPECT_EQ(owners(7), owners(7));
  finger_joinery_t probe(hand_set(closed_box(W, D, H, t)));
  probe.seed(5);
  EXPECT_TRUE(probe.seeded);
  const rng_t before = probe.rng;
  probe.seed(0);
  EXPECT_FALSE(probe.seeded);
  EXPECT_TRUE(probe.rng == before);
}

// ---------------------------------------------------------- x joins, notches

// Two plates crossing at a join along y from 0 to 4: one horizontal (A),
// one upright (B), each 0.4 thick; their y extents decide who goes on past
// which end.
model_t cross(double a_lo, double a_hi, double b_lo, double b_hi) {
  model_t m;
  m.add(box3(Vec3(0, a_lo, 1.8), Vec3(4, a_hi, 2.2)), 2, 1);
  m.add(box3(Vec3(1.8, b_lo, 0), Vec3(2.2, b_hi, 4)), 0, 1);
  return m;
}

plate_join_p only_join(const plate_set_p& set) {
  EXPECT_EQ(set->joins.size(), 1u);
  return set->joins.at(0);
}

TEST(NotchStart, PlateGoingOnPastTheLowEndKeepsIt) {
  // The horizontal plate goes on past y = 4, the upright one past y = 0.
  // With the horizontal plate first the axis is +y (low end y = 0); with
  // the upright one first it is -y (low end y = 4).
  for (bool upright_first : {false, true}) {
    SCOPED_TRACE(upright_first);
    model_t m = cross(0, 6, -2, 4);
    if (upright_first) {
      std::swap(m.plates[0], m.plates[1]), std::swap(m.boxes[0], m.boxes[1]);
      m.plates[0]->id = 0, m.plates[1]->id = 1;
    }
    plate_set_p set = hand_set(m);
    const plate_join_p j = only_join(set);
    ASSERT_TRUE(j->is_x());
    plate_joinery::dowel_joinery_t joinery(plate_set_p(new plate_set_t()));
    const plate_p horizontal = upright_first ? m.plates[1] : m.plates[0];
    const plate_p upright = upright_first ? m.plates[0] : m.plates[1];
    EXPECT_EQ(joinery.notch_start(j), upright_first ? horizontal : upright);
  }
}

TEST(NotchStart, RefusedArrangements) {
  struct {
    const char* name;
    model_t m;
    const char* text;
  } cases[] = {
      {"one plate through both ends", cross(-2, 6, 0, 4),
       "joinery_t::notch_start: plate continues on both sides of notch join"},
      {"both plates past the high end", cross(0, 6, 0, 6),
       "joinery_t::notch_start: both plates continue on the same side of notch join"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    plate_set_p set = hand_set(c.m);
    const plate_join_p j = only_join(set);
    j->box = vorn::Box<double>(0, 4);  // the join stops short of y = 6 (axis +y)
    plate_joinery::dowel_joinery_t joinery(plate_set_p(new plate_set_t()));
    try {
      joinery.notch_start(j);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

// A free-standing cross: the choice follows the geometry, not the stored
// signs. A reversed plate normal changes nothing; a reversed axis (with its
// interval) slots the same physical end, so the other plate is returned.
TEST(NotchStart, FreeCrossTieBreakFollowsTheGeometry) {
  plate_joinery::dowel_joinery_t joinery(plate_set_p(new plate_set_t()));
  const model_t m = cross(0, 4, 0, 4);
  plate_set_p set = hand_set(m);
  const plate_join_p j = only_join(set);
  const plate_p first = joinery.notch_start(j);
  // The same join with the upright plate's normal stored the other way.
  plate_join_p j2(new plate_join_t(*j));
  const plate_p flipped = slab(1, m.boxes[1], 0, -1);
  for (int k = 0; k < 4; k++)
    if (j2->plates[k] == m.plates[1]) j2->plates[k] = flipped;
  EXPECT_EQ(joinery.notch_start(j2)->id, first->id);
  // The axis reversed together with its interval.
  plate_join_p j3(new plate_join_t(*j));
  j3->axis = -j->axis;
  j3->box = vorn::Box<double>(-4, 0);
  EXPECT_NE(joinery.notch_start(j3)->id, first->id);
}

// An x join in the fingers: two segments, the notch-start plate keeps the
// low half and is slotted in the high half, the other plate the reverse.
TEST(FingerJoinery, CrossBecomesAHalving) {
  const model_t m = cross(0, 6, -2, 4);
  plate_set_p set = hand_set(m);
  finger_joinery_t fingers(set);
  fingers.apply();
  const plate_t &A = *m.plates[0], &B = *m.plates[1];
  // A (horizontal, going on past y = 4) is slotted from the low end.
  EXPECT_FALSE(holds_point(A, Vec3(2, 1, 2)));
  EXPECT_TRUE(holds_point(A, Vec3(2, 3, 2)));
  EXPECT_TRUE(holds_point(B, Vec3(2, 1, 2)));
  EXPECT_FALSE(holds_point(B, Vec3(2, 3, 2)));
  EXPECT_LT(worst_overlap(plate_solids(set->plates)), 1e-2 * 0.4 * 0.4 * 4);
}

// ----------------------------------------------------------------- offsets

// An L with three fingers: the flanks facing each other across a finger
// end up overlapping by exactly the fit overlap (half from each side), the
// other contacts stay in contact, free side faces move out by the free-face
// offset, and thicknesses do not change.
TEST(FlatOffsets, FingerFlanksOverlapByTheFitAndFreeFacesMove) {
  model_t m;
  m.add(box3(Vec3(0, 0, 0), Vec3(7.5, 4, 0.5)), 2, 1);  // floor
  m.add(box3(Vec3(0, 0, 0), Vec3(7.5, 0.5, 4)), 1, 1);  // wall
  plate_set_p set = hand_set(m);
  finger_joinery_t fingers(set);
  fingers.apply();
  const double fit = 0.02, free = 0.05;
  fingers.offset(fit, free);
  const plate_t &floor = *m.plates[0], &wall = *m.plates[1];
  EXPECT_EQ(floor.height, 0.5);
  // Both plates hold the band where they meet within fit / 2 of each
  // finger boundary (x = 2.5 and 5), one plate just outside it.
  for (double boundary : {2.5, 5.0}) {
    SCOPED_TRACE(boundary);
    for (double dx : {-0.3 * fit, 0.3 * fit}) {
      const Vec3 x(boundary + dx, 0.25, 0.25);
      EXPECT_TRUE(holds_point(floor, x) && holds_point(wall, x));
    }
    for (double dx : {-0.7 * fit, 0.7 * fit}) {
      const Vec3 x(boundary + dx, 0.25, 0.25);
      EXPECT_NE(holds_point(floor, x), holds_point(wall, x));
    }
  }
  // The floor's far edge (y = 4) touches nothing: it moved out by `free`.
  EXPECT_TRUE(holds_point(floor, Vec3(3, 4 + 0.9 * free, 0.25)));
  EXPECT_FALSE(holds_point(floor, Vec3(3, 4 + 1.1 * free, 0.25)));
  // Where the floor is notched it lies against the wall's inner face
  // (y = 0.5): that contact wants no overlap and stays where it was.
  EXPECT_TRUE(holds_point(floor, Vec3(1, 0.5 + 1e-3, 0.25)));
  EXPECT_FALSE(holds_point(floor, Vec3(1, 0.5 - 1e-3, 0.25)));
}

// A wall whose top edge slants down into the floor's slab near x = 0 makes
// a contact region that is not a rectangle: the offset fails and leaves
// every outline as the fingers left it; the driver still makes the parts.
TEST(FlatOffsets, FailureLeavesThePlatesAsCut) {
  auto slanted = [] {
    model_t m;
    m.add(box3(Vec3(0, 0, 0), Vec3(7.5, 4, 0.5)), 2, 1);  // floor
    m.add(box3(Vec3(0, 0, 0), Vec3(7.5, 0.5, 4)), 1, 1);  // wall, frame (z, x)
    m.plates[1]->polygons = {{Vec2(0, 0), Vec2(0.3, 0), Vec2(4, 7.5), Vec2(0, 7.5)}};
    return m;
  };
  const model_t m = slanted();
  plate_set_p set = hand_set(m);
  finger_joinery_t fingers(set);
  fingers.apply();
  const auto floor_cut = m.plates[0]->polygons, wall_cut = m.plates[1]->polygons;
  try {
    fingers.offset(0.01, 0.02);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("flat_joinery_t::offset: intersection region is not a box\n  region = [", 0),
              0u)
        << e.what();
  }
  EXPECT_EQ(m.plates[0]->polygons, floor_cut);
  EXPECT_EQ(m.plates[1]->polygons, wall_cut);
  auto props = driver_props("finger");
  props->set_prop<double>("fit_overlap", 0.01);
  collecting_sink sink;
  scoped_console_sink messages(sink);
  const plate_joinery_result_t r = run_plate_joinery(slanted().plates, *props);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.offset_error.rfind("finger joinery offset failed: flat_joinery_t::offset: intersection region", 0), 0u);
  EXPECT_EQ(r.parts.size(), 2u);
  EXPECT_FALSE(r.layouts.empty());
}

// --------------------------------------------------------------- dovetails

TEST(Dovetail, OutlineExamples) {
  const double s = 7, w = 0.7, mw = 0.3;
  struct {
    const char* name;
    vorn::Box<double> along, across;
    std::vector<Vec2> expected;
  } cases[] = {{"long segment", {0, 10}, {0, 1}, {{1.5 + 1 / 7.0, 0}, {8.5 - 1 / 7.0, 0}, {8.5, 1}, {1.5, 1}}},
               {"deep segment: narrow end widened to 0.3", {0, 1}, {0, 3},
                {{0.35, 0}, {0.65, 0}, {0.85, 3}, {0.15, 3}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec2> got = plate_joinery::dovetail(Vec2(1, 0), c.along, c.across, s, w, mw, 1);
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_LT((got[i] - c.expected[i]).magnitude(), 1e-12) << i;
  }
  // Turned by (0, 1): (x, y) becomes (-y, x).
  const std::vector<Vec2> turned = plate_joinery::dovetail(Vec2(0, 1), {0, 10}, {0, 1}, s, w, mw, 1);
  EXPECT_LT((turned[2] - Vec2(-1, 8.5)).magnitude(), 1e-12);
}

// The box with dovetails: every edge join's male plate keeps two tails in
// the join's strip, no two solids overlap, and the solids add up to the
// shell (what a male keeps, its female loses).
TEST(DovetailJoinery, BoxTailsInterlockWithoutOverlap) {
  const model_t box = closed_box(W, D, H, t);
  plate_set_p set = hand_set(box);
  dovetail_joinery_t dovetails(set);
  const std::vector<polymesh_p> solids = dovetails.apply();
  ASSERT_EQ(solids.size(), 6u);
  EXPECT_LT(worst_overlap(solids), 1e-2 * t * t * D);
  EXPECT_NEAR(total_volume(solids), shell_volume(W, D, H, t), 1e-3 * shell_volume(W, D, H, t));
  int checked = 0;
  for (const plate_join_p& join : set->joins) {
    if (!join->is_edge()) continue;
    const plate_p M = dovetails.males.at(join);
    const size_t index = size_t(std::find(set->plates.begin(), set->plates.end(), M) - set->plates.begin());
    const polymesh_t& solid = *solids.at(index);
    // The male's face on its upper plane (the rebuilt solid's planes lie
    // within about 1e-6 of the plate's), within the join's usable strip.
    const Vec2 d(vorn::dot(join->axis, M->axes.col(0)), vorn::dot(join->axis, M->axes.col(1)));
    const plate_t& F = *join->other(M);
    vorn::Box<double> strip(DBL_MAX, -DBL_MAX);
    for (const Vec3& x : {F.plane.p, F.upper_plane().p}) {
      const double v = d[0] * vorn::dot(x, M->axes.col(1)) - d[1] * vorn::dot(x, M->axes.col(0));
      strip.min = std::min(strip.min, v), strip.max = std::max(strip.max, v);
    }
    const std::vector<Vec2> region = axis_rect(d, box_t<2>(Vec2(join->box.min + t, strip.min + 1e-6),
                                                           Vec2(join->box.max - t, strip.max - 1e-6)));
    std::vector<std::vector<Vec2>> face;
    for (pm_face_t* f : solid.faces)
      if (vorn::dot(f->plane.n, M->plane.n) > 0.9 &&
          std::abs(vorn::dot(f->plane.p - M->upper_plane().p, M->plane.n)) < 1e-3 * t)
        for (const auto& loop : solid.walk_face(f, M->axes, false)) face.push_back(loop);
    ASSERT_FALSE(face.empty());
    int tails = 0;
    for (const auto& piece : polygon_intersection(face, {region})) tails += signed_poly_area(piece) > 1e-6;
    EXPECT_EQ(tails, dovetails.count) << "join along " << join->axis;
    checked++;
  }
  EXPECT_EQ(checked, 12);
}

// ------------------------------------------------------------------ dowels

TEST(Dowel, SquareDowelCorners) {
  const plate_joinery::dowel_t dowel(0, Vec3(1, 2, 3), Vec3(0, 0, 1), 2, 0.5, 4);
  const polymesh_p solid = dowel.mesh();
  EXPECT_NEAR(solid->volume(), 2 * 2 * 0.5 * 0.5, 1e-9);  // a square of diagonal 1, 2 long
  std::vector<Vec3> corners;
  for (const auto& [id, p] : solid->compute_points())
    if (std::abs(p[2] - 2) < 1e-9) corners.push_back(p);
  ASSERT_EQ(corners.size(), 4u);
  for (const Vec3& expected : {Vec3(1, 2.5, 2), Vec3(0.5, 2, 2), Vec3(1, 1.5, 2), Vec3(1.5, 2, 2)}) {
    bool found = false;
    for (const Vec3& c : corners) found = found || (c - expected).magnitude() < 1e-9;
    EXPECT_TRUE(found) << expected;
  }
  EXPECT_THROW(plate_joinery::dowel_t(0, Vec3(0, 0, 0), Vec3(0, 0, 1), 1, 1, 2).mesh(), std::runtime_error);
}

// An L of two plates 1 thick with a join 10 long: with the driver's
// automatic values for that thickness 14 dowels, the first 0.65 from the
// low end and then every 8.7/13; the male is the plate of the smaller id.
TEST(DowelJoinery, RowOfDowelsAlongAnEdgeJoin) {
  model_t m;
  m.add(box3(Vec3(0, 0, 0), Vec3(10, 6, 1)), 2, 1);  // floor, male
  m.add(box3(Vec3(0, 0, 0), Vec3(10, 1, 6)), 1, 1);  // wall, female
  plate_set_p set = hand_set(m);
  dowel_joinery_t dowels(set);
  dowels.dowel_diameter = 0.25;
  dowels.dowel_length = 1.5;
  dowels.dowel_density = 1.5;
  dowels.dowel_resolution = 8;
  const std::vector<polymesh_p> solids = dowels.apply();
  const auto& row = dowels.dowels[m.plates[0]];
  ASSERT_EQ(row.size(), 14u);
  EXPECT_EQ(dowels.dowels[m.plates[1]].size(), 14u);
  const Vec3 axis = set->joins[0]->axis;
  std::vector<double> at;
  for (const auto& d : row) at.push_back(vorn::dot(d->center, axis) - set->joins[0]->box.min);
  std::sort(at.begin(), at.end());
  for (size_t k = 0; k < at.size(); k++) EXPECT_NEAR(at[k], 0.65 + k * 8.7 / 13, 1e-9);
  // Every dowel runs from the floor's outer face (z = 0) up into the wall,
  // centred in the wall's thickness.
  for (const auto& d : row) {
    EXPECT_LT((d->direction - Vec3(0, 0, 1)).magnitude(), 1e-12);
    EXPECT_NEAR(d->center[2], 0.75, 1e-12);
    EXPECT_NEAR(d->center[1], 0.5, 1e-12);
  }
  // The wall is cut back onto the floor; the holes go out of both.
  const double r = 0.125, hole = 1.5 * 0.5 * 8 * r * r * std::sin(2 * M_PI / 8);
  EXPECT_LT(shared_volume(solids[0], solids[1]), 1e-2);
  // mesh_difference grows the cutters by 1e-4 of the plate's size (1e-3 here).
  EXPECT_NEAR(total_volume(solids), 10 * 6 * 1 + 10 * 1 * 5 - 14 * hole, 0.03 * 14 * hole);
}

TEST(DowelJoinery, NoRoomIsANoticeNotAnError) {
  model_t m;
  m.add(box3(Vec3(0, 0, 0), Vec3(1, 6, 1)), 2, 1);
  m.add(box3(Vec3(0, 0, 0), Vec3(1, 1, 6)), 1, 1);
  plate_set_p set = hand_set(m);
  dowel_joinery_t dowels(set);
  dowels.dowel_diameter = 0.25, dowels.dowel_length = 1.5, dowels.dowel_density = 1.5;
  collecting_sink sink;
  std::vector<polymesh_p> solids;
  {
    scoped_console_sink messages(sink);
    solids = dowels.apply();
  }
  EXPECT_NE(sink.text().find("warning: dowel_joinery_t: join has no room for any dowels"), std::string::npos);
  EXPECT_TRUE(dowels.dowels.empty());
  EXPECT_NEAR(total_volume(solids), 6 + 5, 1e-3);  // still a butt joint (less the cutters' growth)
}

// A joinery that cannot be made from plates of this thickness says which
// plates, never an assertion or an empty success.
TEST(DowelJoinery, PlatesTooThinOrTooThickAreNamed) {
  struct {
    const char* name;
    double thickness, diameter, length;
    const char* text;
  } cases[] = {{"female too thin", 0.75, 0.5, 3.0,
                "dowel_joinery_t: plate is too thin for dowels: female height 0.75 < 1.5 = 3*(dowel_diameter 0.5)"
                " (plate 1, at its join with plate 0)"},
               {"male too thick", 1.0, 0.25, 1.0,
                "dowel_joinery_t: plate is too thick for dowels: 0.8 = dowel_depth 0 + .8*(dowel_length 1) < 1"
                " (plate 0, at its join with plate 1)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_t m;
    m.add(box3(Vec3(0, 0, 0), Vec3(20, 6, c.thickness)), 2, 1);
    m.add(box3(Vec3(0, 0, 0), Vec3(20, c.thickness, 6)), 1, 1);
    dowel_joinery_t dowels(hand_set(m));
    dowels.dowel_diameter = c.diameter, dowels.dowel_length = c.length, dowels.dowel_density = 1;
    try {
      dowels.apply();
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

// The box with dowels: corners with one owner each, females cut back, no
// overlap; the solids add up to the shell less the dowel holes.
TEST(DowelJoinery, BoxWithoutOverlap) {
  const model_t box = closed_box(W, D, H, t);
  plate_set_p set = hand_set(box);
  dowel_joinery_t dowels(set);
  dowels.dowel_diameter = 0.05, dowels.dowel_length = 0.4, dowels.dowel_density = 1, dowels.dowel_resolution = 6;
  const std::vector<polymesh_p> solids = dowels.apply();
  EXPECT_LT(worst_overlap(solids), 1e-2 * t * t * D);
  size_t count = 0;
  for (const auto& [plate, list] : dowels.dowels) count += list.size();
  ASSERT_GT(count, 0u);
  const double r = 0.025, hole = 0.4 * 0.5 * 6 * r * r * std::sin(2 * M_PI / 6);
  EXPECT_NEAR(total_volume(solids), shell_volume(W, D, H, t) - (count / 2) * hole, 1e-3 * shell_volume(W, D, H, t));
  // Each corner cube stays with the corner's owner only.
  for (const plate_corner_p& c : set->corners) EXPECT_TRUE(dowels.owners.at(c.get()));
}

// ------------------------------------------------- shelves and crosses

// A shelf (a T join: the shelf ends against a wall running on above and
// below it) and a free cross (an x join), each cut as solids by both solid
// kinds: no two solids overlap and the material is kept, less the dowel
// holes. At the T the shelf is the female plate: the dowels run from the
// wall's outer face (x = 0) into the shelf.
TEST(SolidJoinery, ShelvesAndCrossesWithoutOverlap) {
  model_t shelf;
  shelf.add(box3(Vec3(0, 0, 0), Vec3(0.5, 4, 6)), 0, 1);         // wall
  shelf.add(box3(Vec3(0, 0, 2.75), Vec3(6, 4, 3.25)), 2, 1);     // shelf
  const model_t crossing = cross(0, 4, 0, 4);
  struct {
    const char* name;
    const model_t& model;
    double volume;
    bool dowels;
  } cases[] = {{"shelf, dovetail", shelf, 12 + 11, false},
               {"shelf, dowels", shelf, 12 + 11, true},
               {"cross, dovetail", crossing, 2 * 6.4 - 0.64, false},
               {"cross, dowels", crossing, 2 * 6.4 - 0.64, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plate_set_p set = hand_set(c.model);
    ASSERT_EQ(set->joins.size(), 1u);
    std::vector<polymesh_p> solids;
    double holes = 0;
    if (c.dowels) {
      dowel_joinery_t dowels(set);
      dowels.dowel_diameter = 0.1, dowels.dowel_length = 0.8, dowels.dowel_density = 1, dowels.dowel_resolution = 6;
      solids = dowels.apply();
      size_t count = 0;
      for (const auto& [plate, list] : dowels.dowels) {
        count += list.size();
        for (const auto& d : list) EXPECT_LT((d->direction - Vec3(1, 0, 0)).magnitude(), 1e-12);
      }
      if (set->joins[0]->is_t()) {
        EXPECT_EQ(count / 2, 4u);  // ceil(1 x (4 - 2 x 0.365))
      }
      holes = (count / 2) * 0.8 * 0.5 * 6 * 0.05 * 0.05 * std::sin(2 * M_PI / 6);
    } else {
      dovetail_joinery_t dovetails(set);
      solids = dovetails.apply();
    }
    ASSERT_EQ(solids.size(), 2u);
    EXPECT_LT(shared_volume(solids[0], solids[1]), 0.01);
    EXPECT_NEAR(total_volume(solids), c.volume - holes, 2e-3 * c.volume);
  }
}

// ---------------------------------------------------------- labelled parts

TEST(FlatJoineryParts, LabelsFollowTheAssemblyOrder) {
  const assembly_steps_t steps = {{{3}, Vec3(1, 0, 0)}, {{5, 6}, Vec3(0, 1, 0)}, {{4}, Vec3(0, 0, 1)}};
  const auto labels = flat_joinery_t::id_to_label(steps);
  EXPECT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels.at(4), 0);
  EXPECT_EQ(labels.at(3), 1);
  // A plate freed twice keeps the label of the earlier step.
  const auto twice = flat_joinery_t::id_to_label({{{2}, Vec3(1, 0, 0)}, {{7}, Vec3(1, 0, 0)}, {{2}, Vec3(1, 0, 0)}});
  EXPECT_EQ(twice.at(2), 2);
  // Parts: the plates removed in a group get the numbers after the labelled
  // ones, so no two parts share a name.
  std::vector<plate_p> plates;
  for (int id : {3, 4, 5, 6})
    plates.push_back(slab(id, box3(Vec3(0, 0, 0), Vec3(2 + id, 1, 0.25)), 2, 1));
  const std::vector<part_p> parts = flat_joinery_t::parts(plates, 0, steps);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0]->name, "1");
  EXPECT_EQ(parts[1]->name, "0");
  EXPECT_EQ(parts[2]->name, "2");
  EXPECT_EQ(parts[3]->name, "3");
  for (const part_p& p : parts) EXPECT_FALSE(p->labels.empty());
  // The kerf grows the outline by half its width on every side.
  const std::vector<part_p> cut = flat_joinery_t::parts({plates[0]}, 0.2, steps);
  EXPECT_NEAR(poly_area(cut[0]->polygons[0]), (5 + 0.2) * (1 + 0.2), 1e-9);
  plate_p empty(new plate_t(9, plane_t(Vec3(0, 0, 0), Vec3(0, 0, 1)), mat_t<3, 2>{{1, 0}, {0, 1}, {0, 0}}, 1, {}));
  EXPECT_THROW(flat_joinery_t::parts({empty}, 0, steps), std::runtime_error);
}

// ------------------------------------------------------------------ driver


TEST(PlateJoineryDriver, UnknownKindLeavesTheOutputsAlone) {
  for (const char* kind : {"Finger", ""}) {
    SCOPED_TRACE(kind);
    std::vector<polymesh_p> meshes = {polymesh_p(new polymesh_t())};
    assembly_steps_t steps = {{{1}, Vec3(1, 0, 0)}};
    Layout_t layouts(2);
    collecting_sink sink;
    scoped_console_sink messages(sink);
    EXPECT_FALSE(make_plate_joinery(closed_box(W, D, H, t).plates, driver_props(kind), meshes, steps, layouts));
    EXPECT_EQ(meshes.size(), 1u);
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(layouts.size(), 2u);
    const plate_joinery_result_t result = run_plate_joinery(closed_box(W, D, H, t).plates, *driver_props(kind));
    EXPECT_NE(result.error.find("unknown joinery"), std::string::npos);
  }
}

TEST(PlateJoineryDriver, FingersGiveLabelledPartsOnSheetsAndAnOrder) {
  const model_t box = closed_box(W, D, H, t);
  collecting_sink sink;
  scoped_console_sink messages(sink);
  const plate_joinery_result_t result = run_plate_joinery(box.plates, *driver_props("finger"));
  ASSERT_EQ(result.error, "");
  EXPECT_TRUE(result.unjoined.empty());
  EXPECT_FALSE(result.solid);
  ASSERT_EQ(result.parts.size(), 6u);
  EXPECT_FALSE(result.layouts.empty());
  EXPECT_FALSE(result.steps.empty());
  EXPECT_NE(sink.text().find("freed "), std::string::npos);
  std::set<std::string> names;
  for (const part_p& p : result.parts) names.insert(p->name);
  EXPECT_EQ(names.size(), 6u);
}

TEST(PlateJoineryDriver, FailuresAreReportedWithTheKind) {
  collecting_sink sink;
  scoped_console_sink messages(sink);
  auto props = driver_props("finger");
  props->set_prop<int>("finger_count", 0);
  plate_joinery_result_t r = run_plate_joinery(closed_box(W, D, H, t).plates, *props);
  EXPECT_EQ(r.error, "finger joinery failed: finger_joinery: one of finger_count and finger_width must be nonzero");
  auto dowel = driver_props("dowel");
  dowel->set_prop<double>("dowel_diameter", 0.1);  // 3 x 0.1 > the plates' 0.25
  dowel->set_prop<double>("dowel_length", 0.3);
  dowel->set_prop<double>("dowel_density", 1);
  std::vector<polymesh_p> meshes = {polymesh_p(new polymesh_t())};
  assembly_steps_t steps;
  Layout_t layouts;
  EXPECT_TRUE(make_plate_joinery(closed_box(W, D, H, t).plates, dowel, meshes, steps, layouts));
  EXPECT_TRUE(meshes.empty());
  EXPECT_NE(sink.text().find("dowel joinery failed: dowel_joinery_t: plate is too thin for dowels"),
            std::string::npos);
}

TEST(PlateJoineryDriver, AutoDowelSizesFromThePlates) {
  std::vector<plate_p> plates;
  const double heights[] = {0.4, 0.6, 1.0};
  for (int i = 0; i < 3; i++)
    plates.push_back(slab(i, box3(Vec3(0, 0, 10.0 * i), Vec3(1, 1, 10.0 * i + heights[i])), 2, 1));
  auto props = driver_props("dowel");
  props->set_prop<bool>("auto_dowel", true);
  collecting_sink sink;
  scoped_console_sink messages(sink);
  const plate_joinery_result_t r = run_plate_joinery(plates, *props);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.unjoined, (std::vector<int>{0, 1, 2}));  // three parallel plates apart
  EXPECT_NE(sink.text().find("auto-dowel:\n  height range = 0.4 1\n  dowel diameter = 0.1\n  dowel length = 1.5\n"
                             "  dowel density = 1.5\n"),
            std::string::npos);
}

}  // namespace
}  // namespace plyvex
