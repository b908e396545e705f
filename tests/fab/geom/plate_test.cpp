/*
 * Checks single plates, corners and joins that are built by hand, with no solid to extract them
 * from. flat_plate makes an upward-facing rectangle whose outline coordinates are world x and y;
 * the tests use it directly, alter a field or two, or put it in the slots of a corner or join.
 * Some records are therefore only partly filled, with just what the function under test reads.
 * Where check is called, a collecting sink is in force first, so that its reports land in a string
 * that can be compared.
 */
#include "fab/geom/plate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "fab/base/console.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

using vorn::Vec2;
using vorn::Vec3;

// A plate with lower face z = z0, normal +z, frame x/y, outline a rectangle.
plate_p flat_plate(double z0, double height, Vec2 lo, Vec2 hi) {
  plate_p p(new plate_t);
  p->plane = plane_t(Vec3(0, 0, z0), Vec3(0, 0, 1));
  // Rows are world x, y and z; the two columns are the directions of the outline's coordinates. A
  // point (u, v) therefore lies at (u, v, z0) on the lower face.
  p->axes = mat_t<3, 2>{{1, 0}, {0, 1}, {0, 0}};
  p->height = height;
  // Counterclockwise seen from +z, starting at lo. This winding gives a positive area and outward
  // faces when the plate is extruded.
  p->polygons = {{lo, Vec2(hi[0], lo[1]), hi, Vec2(lo[0], hi[1])}};
  return p;
}

// Fills only the middle plate, whose normal is z. That is enough for the corner's box along z,
// which is the slab from z0 to z0 + height; slots 0 and 2 stay null.
plate_corner_p corner_at(double z0, double height) {
  plate_corner_p c(new plate_corner_t);
  c->plates[1] = flat_plate(z0, height, Vec2(0, 0), Vec2(1, 1));
  return c;
}

TEST(PlateCorners, OrderByMiddleAlongTheAxis) {
  const Vec3 z(0, 0, 1);
  std::vector<plate_corner_p> corners = {corner_at(5, 1), corner_at(2, 1), corner_at(0, 1)};
  std::sort(corners.begin(), corners.end(), corner_order(z));
  EXPECT_EQ(corners[0]->box(z).min, 0);
  EXPECT_EQ(corners[1]->box(z).min, 2);
  EXPECT_EQ(corners[2]->box(z).min, 5);
  const corner_order order(z);
  // The stretches 0..4 and 1..3 differ but share their centre. Neither may come before the other,
  // since std::sort needs a strict ordering.
  EXPECT_FALSE(order(corner_at(0, 4), corner_at(1, 2)));  // both middles are 2
  EXPECT_FALSE(order(corner_at(1, 2), corner_at(0, 4)));
  // A reversed normal gives the same stretch, smaller end first.
  EXPECT_EQ(corner_at(1, 2)->box(-z).min, -3);
  try {
    // A corner has a stretch only along the normal of one of its plates. The x axis is at right
    // angles to the only plate present, so box throws; the try block is there to compare the
    // message too.
    corner_at(0, 1)->box(Vec3(1, 0, 0));
    FAIL() << "no error";
  } catch (const std::runtime_error& x) {
    EXPECT_STREQ(x.what(), "plate_corner_t::box: got nonorthogonal axis");
  }
}

// The band is a box in the plate's outline coordinates, running along the given direction. The
// plate continues if it has material past the band on the chosen side, over a stretch of more than
// negligible length. In the last case only 1e-5 of the band overlaps the outline, which counts as
// nothing.
TEST(PlateTests, ContinuesBeyondABand) {
  const plate_p p = flat_plate(0, 0.5, Vec2(0, 0), Vec2(10, 2));
  struct {
    const char* name;
    box_t<2> box;
    bool below, above;
  } cases[] = {{"band inside the outline", box_t<2>(Vec2(2, 0.5), Vec2(8, 1)), true, true},
               {"band across the whole outline", box_t<2>(Vec2(2, 0), Vec2(8, 2)), false, false},
               {"stretch of zero length", box_t<2>(Vec2(4, 0.5), Vec2(4, 1)), false, false},
               {"stretch just off the outline's end", box_t<2>(Vec2(10 - 1e-5, 0.5), Vec2(12, 1)), false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plate_continues(p, Vec2(1, 0), c.box, 1), c.below);
    EXPECT_EQ(plate_continues(p, Vec2(1, 0), c.box, -1), c.above);
  }
  // The range is measured along the band's direction: the band covers x 2 to 8 and the outline
  // goes on beyond all of it, hence 6.
  EXPECT_NEAR(intervals_length(plate_continuation_range(p, Vec2(1, 0), cases[0].box, 1)), 6, 1e-12);
  // The side has to be 1 or -1; a value between is refused, not rounded.
  EXPECT_THROW(plate_continues(p, Vec2(1, 0), cases[0].box, 0.5), vorn::assertion_error);
}

// The slab is z 0 to 1, given as its lower plane and a thickness. A plate is outside as soon as
// part of it leaves the slab: "past the top" covers 0.5 to 1.5 and counts, while "inside" covers
// 0.2 to 0.8 and does not.
TEST(PlateTests, OutsideASlab) {
  const plane_t slab(Vec3(0, 0, 0), Vec3(0, 0, 1));
  struct {
    const char* name;
    double z0, height;
    bool outside;
  } cases[] = {{"inside", 0.2, 0.6, false},
               {"past the top", 0.5, 1.0, true},
               {"enclosing", -0.5, 2.5, true},
               {"below", -2, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plate_outside_planes(flat_plate(c.z0, c.height, Vec2(0, 0), Vec2(1, 1)), slab, 1), c.outside);
    // The same plate turned upside down (lower face on top, normal down).
    plate_p flipped = flat_plate(c.z0 + c.height, c.height, Vec2(0, 0), Vec2(1, 1));
    // Thickness is laid off along the normal, so turning the normal needs the plane moved to the
    // old top. For "inside" the plate now starts at 0.8 and goes down 0.6 to 0.2, the same space
    // as before.
    flipped->plane.n = Vec3(0, 0, -1);
    EXPECT_EQ(plate_outside_planes(flipped, slab, 1), c.outside);
  }
  // With no outline there is nothing to lie within the slab, and the answer is true.
  plate_p empty(new plate_t);
  EXPECT_TRUE(plate_outside_planes(empty, slab, 1));
  // A plate standing across the slab (normal x) reaches both sides of it.
  plate_p standing(new plate_t);
  standing->plane = plane_t(Vec3(0, 0, 0), Vec3(1, 0, 0));
  // The outline coordinates now run along y and z. The second one spans 0.3 to 0.7, which is the
  // plate's z range and lies within 0 to 1, so the result is false.
  standing->axes = mat_t<3, 2>{{0, 0}, {1, 0}, {0, 1}};
  standing->height = 0.1;
  standing->polygons = {{Vec2(0, 0.3), Vec2(1, 0.3), Vec2(1, 0.7), Vec2(0, 0.7)}};
  EXPECT_FALSE(plate_outside_planes(standing, slab, 1));
}

TEST(PlateTests, AxesText) {
  std::ostringstream out;
  out << mat_t<3, 2>{{1, 0}, {0, 1}, {0, 0}};
  EXPECT_EQ(out.str(), "[[1,0],[0,1],[0,0]]");
}

// Copying a join is shallow. The plates are shared pointers, so the count rises to 2, while
// middles and ends are plain addresses of a corner that the join does not own; here it is a local
// variable.
TEST(PlateTests, JoinCopiesShareTheirPlates) {
  plate_join_t join;
  join.axis = Vec3(0, 0, 1);
  join.plates[0] = flat_plate(0, 1, Vec2(0, 0), Vec2(1, 1));
  plate_corner_t corner;
  join.middles = {&corner};
  join.ends = {&corner, nullptr};
  const plate_join_t copy(join);
  EXPECT_EQ(copy.plates[0], join.plates[0]);
  EXPECT_EQ(join.plates[0].use_count(), 2);
  EXPECT_EQ(copy.middles, join.middles);
  EXPECT_EQ(copy.ends, join.ends);
}

// The plane's point is stored as the one nearest the origin, so (3, 4, 5) becomes (0, 0, 5). The
// middle and upper planes follow by adding half and all of the thickness 2 along the normal.
TEST(PlateRecords, PlanePointIsTheFootOfThePerpendicular) {
  const plate_t p(7, plane_t(Vec3(3, 4, 5), Vec3(0, 0, 1)), mat_t<3, 2>{{1, 0}, {0, 1}, {0, 0}}, 2, {});
  EXPECT_EQ(p.plane.p, Vec3(0, 0, 5));
  EXPECT_EQ(p.mid_plane().p, Vec3(0, 0, 6));
  EXPECT_EQ(p.upper_plane().p, Vec3(0, 0, 7));
  // Without an outline: empty boxes, nothing to report, no solid.
  EXPECT_TRUE(p.box().empty());
  // An empty range is shown by its minimum exceeding its maximum, so callers must test for that
  // before using its ends.
  EXPECT_GT(p.projection(Vec3(1, 0, 0)).min, p.projection(Vec3(1, 0, 0)).max);
  collecting_sink sink;
  scoped_console_sink scope(sink);
  p.check("empty");
  EXPECT_EQ(sink.text(), "");
  EXPECT_THROW(p.mesh(), vorn::assertion_error);
}

TEST(PlateRecords, UnitSquareExtrusion) {
  const plate_p p = flat_plate(0, 1, Vec2(0, 0), Vec2(1, 1));
  p->id = 4;
  const polymesh_p m = p->mesh();
  EXPECT_EQ(m->id, 4);
  EXPECT_EQ(m->faces.size(), 6u);
  EXPECT_EQ(m->compute_points().size(), 8u);
  EXPECT_NEAR(m->volume(), 1, 1e-12);
  // The lower face points down, the upper face up, then one side per
  // outline edge in order: (0,0)-(1,0) faces -y, then +x, +y, -x.
  const Vec3 normals[6] = {Vec3(0, 0, -1), Vec3(0, 0, 1), Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0)};
  for (pm_face_t* f : m->faces) {
    // The id is used as an index into normals below, so a wrong one has to end the test here.
    ASSERT_TRUE(f->id >= 0 && f->id < 6);
    EXPECT_NEAR((f->plane.n - normals[f->id]).magnitude(), 0, 1e-12) << f->id;
  }
}

TEST(PlateRecords, ExtrusionKeepsAreaTimesHeight) {
  // An L-shaped outline with a square hole, on plates turned every way: the
  // solid's volume is the outline's area times the thickness, positive (its
  // faces point out), and its box is the plate's box.
  const std::vector<std::vector<Vec2>> outline = {
      {Vec2(0, 0), Vec2(6, 0), Vec2(6, 2), Vec2(2, 2), Vec2(2, 5), Vec2(0, 5)},
      {Vec2(0.5, 0.5), Vec2(0.5, 1.5), Vec2(1.5, 1.5), Vec2(1.5, 0.5)}};
  // The outer loop runs counterclockwise and counts 12 + 6 = 18; the hole runs clockwise and
  // counts -1, leaving 17.
  const double area = signed_poly_area(outline);
  ASSERT_NEAR(area, 17, 1e-12);
  struct {
    const char* name;
    Vec3 n, a1, a2;
  } cases[] = {{"up", Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, 1, 0)},
               {"down", Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0)},
               {"along -x", Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)},
               {"skew", Vec3(0, 0.6, 0.8), Vec3(1, 0, 0), Vec3(0, 0.8, -0.6)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two axes and the normal must form a right-handed frame. With the axes swapped, the
    // outline would wind the wrong way about the normal and the solid would turn inside out.
    ASSERT_NEAR((vorn::cross(c.a1, c.a2) - c.n).magnitude(), 0, 1e-12);
    mat_t<3, 2> axes;
    axes.set_col(0, c.a1);
    axes.set_col(1, c.a2);
    // The lower face lies 3 from the origin along the normal, so the plate spans 3 to 3.75 in that
    // direction and its volume is 17 * 0.75 = 12.75.
    const plate_p p(new plate_t(1, plane_t(c.n * 3.0, c.n), axes, 0.75, outline));
    const polymesh_p m = p->mesh();
    EXPECT_NEAR(m->volume(), area * 0.75, 1e-9);
    const box_t<3> a = m->box(), b = p->box();
    EXPECT_NEAR((a.min - b.min).magnitude() + (a.max - b.max).magnitude(), 0, 1e-9);
    const vorn::Box<double> along = p->projection(c.n);
    EXPECT_NEAR(along.min, 3, 1e-12);
    EXPECT_NEAR(along.max, 3.75, 1e-12);
  }
}

TEST(PlateRecords, CheckReportsBadOutlines) {
  struct {
    const char* name;
    std::vector<Vec2> loop;
    bool bad;
  } cases[] = {{"square", {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)}, false},
               {"repeated point", {Vec2(0, 0), Vec2(1, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)}, true},
               {"three in a line", {Vec2(0, 0), Vec2(0.5, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const plate_p p = flat_plate(0, 1, Vec2(0, 0), Vec2(1, 1));
    p->polygons = {c.loop};
    const auto before = p->polygons;
    collecting_sink sink;
    scoped_console_sink scope(sink);
    p->check("plate 3");
    // Searching backwards from position 0 tests for a prefix. The length ratio that follows is
    // left open, and a good outline must not give this text.
    EXPECT_EQ(sink.text().rfind("plate 3: bad plate polygons: min sin = 0, min_length/scale = ", 0) == 0, c.bad)
        << sink.text();
    // check only reports; the outline is left as it was, bad points included.
    EXPECT_EQ(p->polygons, before);
  }
}

// Slots 0 and 2 face each other across the join, as do 1 and 3. Two, three or four filled slots
// make an edge, a tee or a cross. A join is split when facing slots hold different plates, as with
// a and b in "interrupted".
TEST(PlateRecords, JoinKinds) {
  const plate_p a = flat_plate(0, 1, Vec2(0, 0), Vec2(1, 1)), b = flat_plate(2, 1, Vec2(0, 0), Vec2(1, 1));
  a->id = 1, b->id = 2;
  const plate_p none;
  struct {
    const char* name;
    vorn::Vector<plate_p, 4> slots;
    char kind;
    bool split;
  } cases[] = {{"edge", {a, b, none, none}, 'e', false},
               {"tee", {a, b, a, none}, 't', false},
               {"cross", {a, b, a, b}, 'x', false},
               {"interrupted", {a, b, b, none}, 't', true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plate_join_p j(new plate_join_t);
    j->plates = c.slots;
    EXPECT_EQ(j->is_edge(), c.kind == 'e');
    EXPECT_EQ(j->is_t(), c.kind == 't');
    EXPECT_EQ(j->is_x(), c.kind == 'x');
    EXPECT_EQ(j->is_split(), c.split);
    // A single corner covering the join makes it trivial, and nothing else.
    plate_corner_t corner;
    j->ends = {&corner, &corner};
    EXPECT_TRUE(j->is_trivial());
    EXPECT_FALSE(j->is_edge() || j->is_t() || j->is_x());
  }
  plate_join_t tee;
  tee.plates = {a, b, a, none};
  // The base is the plate with nothing in the slot facing it: b in slot 1, with slot 3 empty. An
  // edge has no such single plate, hence the assertion further down.
  EXPECT_EQ(tee.t_base(), b);
  EXPECT_EQ(tee.other(a), b);
  EXPECT_EQ(tee.other(b), a);
  EXPECT_EQ(tee.other(flat_plate(0, 1, Vec2(0, 0), Vec2(1, 1))), a);  // neither: the first
  plate_join_t edge;
  edge.plates = {a, b, none, none};
  EXPECT_THROW(edge.t_base(), vorn::assertion_error);
  plate_join_t lone;
  lone.plates = {a, none, a, none};
  // One plate filling two facing slots has no partner to return.
  EXPECT_THROW(lone.other(a), vorn::assertion_error);
  // A new join: zero axis, empty box, open.
  const plate_join_t fresh;
  EXPECT_EQ(fresh.axis, Vec3(0, 0, 0));
  EXPECT_GT(fresh.box.min, fresh.box.max);
  EXPECT_TRUE(!fresh.ends[0] && !fresh.ends[1] && fresh.middles.empty());
}

TEST(PlateRecords, Dumps) {
  plate_p p(new plate_t(3, plane_t(Vec3(0, 0, 2), Vec3(0, 0, 1)), mat_t<3, 2>{{1, 0}, {0, 1}, {0, 0}}, 0.5,
                        {{Vec2(0, 0), Vec2(1, 0), Vec2(1, 1)}}));
  std::ostringstream plate_text;
  plate_text << p;
  const std::string expected_plate =
      "plate: 3\n  plane: [0,0,2], [0,0,1]\n  height 0.5\n  axes [[1,0],[0,1],[0,0]]\n  polys [[[0,0], [1,0], "
      "[1,1]]]\n";
  EXPECT_EQ(plate_text.str(), expected_plate);
  // A copy under another id, so that the dumps below show which plate sits in which slot.
  plate_p q(new plate_t(*p));
  q->id = 5;
  plate_join_p j(new plate_join_t);
  j->axis = Vec3(0, 1, 0);
  j->box = vorn::Box<double>(1, 2);
  j->plates = {p, q, p, plate_p()};
  std::ostringstream join_text;
  join_text << j;
  std::ostringstream plates_text;
  plates_text << p << q << p;
  // The id line shows the slots in order, with _ for an empty one. The full plate texts follow in
  // the same order, and plate 3 is printed twice because it fills two slots.
  EXPECT_EQ(join_text.str(), "plate join: axis [0,1,0], box [1,2]\nplates  3 5 3 _\n" + plates_text.str() + "\n");
  plate_join_p e(new plate_join_t(*j));
  e->plates = {p, q, plate_p(), plate_p()};
  plate_corner_p c(new plate_corner_t);
  c->plates = {p, q, p};
  c->joins = {j, e};
  std::ostringstream corner_text;
  corner_text << c;
  // Joins are shortened here to a kind letter and their distinct plates, so the tee with slots 3 5
  // 3 reads t(3,5).
  EXPECT_EQ(corner_text.str(), "corner:\n  plates = 3 5 3\n  joins = t(3,5) e(3,5)\n");
}

}  // namespace
}  // namespace plyvex
