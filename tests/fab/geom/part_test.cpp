/*
 * Checks the flat part from construction to drawing: its polygons, box and labels under rotation,
 * the grouping of loose outlines into parts, the splitting of outlines into strokes with bridges,
 * and Boolean edits with the errors they record. Expected values are worked out by hand from
 * squares and rectangles, whose areas and corners are easy to follow. Across the tests a part
 * keeps parallel lists: polygons with colors and gaps, and labels with label_colors. The outer
 * border comes first, counter-clockwise and blue, and holes follow, clockwise and green. A
 * recording plotter stands in for a real output so that drawing can be compared call by call.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

#include "fab/base/font.h"
#include "fab/geom/part.h"
#include "fab/geom/polygon.h"
#include "fab/geom/text.h"
#include "vorn/debug.h"

using namespace plyvex;

namespace {

using poly_t = std::vector<Vec2>;

// Runs counter-clockwise from the lower left corner, so its signed area is positive; reversed()
// turns it into a hole with negative area.
poly_t square(double x0, double y0, double side) {
  return {Vec2(x0, y0), Vec2(x0 + side, y0), Vec2(x0 + side, y0 + side), Vec2(x0, y0 + side)};
}
poly_t rect(double x0, double y0, double w, double h) {
  return {Vec2(x0, y0), Vec2(x0 + w, y0), Vec2(x0 + w, y0 + h), Vec2(x0, y0 + h)};
}
poly_t reversed(poly_t p) {
  std::reverse(p.begin(), p.end());
  return p;
}

// Compares point by point, so the starting corner and the direction count as well as the shape.
// The size check comes first because a shorter want would be read past its end. A failure there
// leaves this helper but not the test that called it.
void expect_points_near(const poly_t& got, const poly_t& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_NEAR(got[i].x, want[i].x, tol) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tol) << "point " << i;
  }
}

// Measures an open path: the way from the last point back to the first is not included, and fewer
// than two points give 0. A caller that wants a perimeter appends the first point itself.
double path_length(const poly_t& p) {
  double s = 0;
  for (size_t i = 1; i < p.size(); i++) s += distance(p[i - 1], p[i]);
  return s;
}

// Records what a part draws: calls in order, points already offset and scaled.
struct recording_plotter : plotter_t {
  struct stroke {
    Vec3 color;
    int kind;
    int width;
    poly_t points;
  };
  // Holds the push, pop, width, rotate and translate calls. Colours and strokes are not entered
  // here, so an index such as calls[1] counts these kinds alone.
  std::vector<std::string> calls;
  std::vector<stroke> strokes;
  // Colour and width start at values no test expects, so a stroke begun before either was set
  // shows up as a mismatch.
  Vec3 current_color{-9, -9, -9};
  int width = -1;
  void start_page(int, int, const Vec2&, const Vec2&, double, double) override {}
  void end_page(const Vec2&, double) override {}
  void push_attrs() override { calls.push_back("push"); }
  void pop_attrs() override { calls.push_back("pop"); }
  void line_width(int w) override {
    width = w;
    calls.push_back("width " + std::to_string(w));
  }
  void color(const Vec3& c) override { current_color = c; }
  void rotate(double a) override { calls.push_back("rotate " + std::to_string(a)); }
  // std::to_string writes six decimals, which is why the expected texts read "20.000000".
  void translate(const Vec2& v) override { calls.push_back("translate " + std::to_string(v.x) + " " + std::to_string(v.y)); }
  void scale(const Vec2&) override {}
  // Takes a copy of the colour and width in force at this moment, so later changes do not alter
  // strokes already recorded. It must come before stroke_point, which appends to the last stroke
  // and would have none to append to.
  void start_stroke(const std::vector<Vec2>&, int kind) override { strokes.push_back({current_color, kind, width, {}}); }
  void stroke_point(const Vec2& p) override { strokes.back().points.push_back(p); }
  void end_stroke() override {}
  void add_raster_data(const std::vector<rgb_byte_t>&, int, int) override {}
};

}  // namespace

TEST(Part, NewPart) {
  part_t part(0.5, 0.01);
  EXPECT_TRUE(part.polygons.empty());
  // The empty box is inside out, with its minimum at the largest double and its maximum at the
  // lowest. Taking minima and maxima from there lets the first point set both corners.
  EXPECT_EQ(part.bbox.min, Vec2(DBL_MAX, DBL_MAX));
  EXPECT_EQ(part.bbox.max, Vec2(-DBL_MAX, -DBL_MAX));
  EXPECT_EQ(part.page_position, Vec2(0, 0));
  EXPECT_FALSE(part.flipped);
  EXPECT_EQ(part.gap_spacing, 0.5);
  EXPECT_EQ(part.min_point_spacing, 0.01);
}

TEST(Part, RotateAboutAPoint) {
  part_t part(0, 0);
  part.install_polygon(square(0, 0, 1), Vec3(0, 0, 1), 0);
  // A quarter turn sends (x, y) to (-y, x): (1, 0) becomes (0, 1) and (1, 1) becomes (-1, 1). The
  // box has to be worked out again from the turned points.
  part.rot(M_PI / 2, Vec2(0, 0));
  expect_points_near(part.polygons[0], {Vec2(0, 0), Vec2(0, 1), Vec2(-1, 1), Vec2(-1, 0)}, 1e-12);
  EXPECT_NEAR(part.bbox.min.x, -1, 1e-12);
  EXPECT_NEAR(part.bbox.min.y, 0, 1e-12);
  EXPECT_NEAR(part.bbox.max.x, 0, 1e-12);
  EXPECT_NEAR(part.bbox.max.y, 1, 1e-12);
}

// rot(a) turns about the centre of the box held before the call; labels turn
// with the outline, the placement and hole records stay.
TEST(Part, RotateAboutTheBoxCentre) {
  part_t part(0, 0);
  part.install_polygon(rect(0, 0, 2, 1), Vec3(0, 0, 1), 0);
  part.add_raw_label({Vec2(0, 0), Vec2(2, 0)}, Vec3(1, 0, 0));
  part.page_position = Vec2(3, 4);
  // Filled in by hand with a key that has no polygon, merely to see that turning the part leaves
  // these records as they were.
  part.boxes_of_holes[1] = box_t<2>(Vec2(0, 0), Vec2(1, 1));
  part.parts_in_holes[1].push_back({part_p(new part_t(0, 0)), Vec2(0.25, 0.5)});
  // The box centre is (1, 0.5). Corner (0, 0) lies at (-1, -0.5) from it, turns to (0.5, -1) and
  // lands on (1.5, -0.5), which is also where the label's first point must end up.
  part.rot(M_PI / 2);
  EXPECT_NEAR(part.bbox.min.x, 0.5, 1e-12);
  EXPECT_NEAR(part.bbox.min.y, -0.5, 1e-12);
  EXPECT_NEAR(part.bbox.max.x, 1.5, 1e-12);
  EXPECT_NEAR(part.bbox.max.y, 1.5, 1e-12);
  expect_points_near(part.labels[0], {Vec2(1.5, -0.5), Vec2(1.5, 1.5)}, 1e-12);
  EXPECT_EQ(part.page_position, Vec2(3, 4));
  EXPECT_EQ(part.boxes_of_holes.at(1), box_t<2>(Vec2(0, 0), Vec2(1, 1)));
  EXPECT_EQ(part.parts_in_holes.at(1)[0].second, Vec2(0.25, 0.5));
}

// Only the outer border sets the box, however far a hole reaches; polygons
// of fewer than three points are ignored; red is refused.
TEST(Part, InstallPolygon) {
  part_t part(0, 0);
  part.install_polygon({Vec2(0, 0), Vec2(1, 1)}, Vec3(0, 0, 1), 0.1);
  EXPECT_TRUE(part.polygons.empty());
  EXPECT_TRUE(part.bbox.empty());
  part.install_polygon(square(0, 0, 2), Vec3(0, 0, 1), 0.1);
  // Reaches from -5 to 15, well beyond the 2 x 2 border, so a box that took holes into account
  // would fail the next check.
  part.install_polygon(reversed(square(-5, -5, 20)), Vec3(0, 1, 0), 0);
  EXPECT_EQ(part.bbox, box_t<2>(Vec2(0, 0), Vec2(2, 2)));
  EXPECT_EQ(part.colors.size(), 2u);
  EXPECT_EQ(part.gaps, std::vector<double>({0.1, 0}));
  try {
    part.install_polygon(square(0, 0, 1), Vec3(1, 0, 0), 0);
    FAIL() << "red polygon accepted";
  } catch (const vorn::assertion_error& e) {
    EXPECT_NE(std::string(e.what()).find("color != Vec3(1,0,0)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("fab/geom/part"), std::string::npos) << e.what();
  }
  // The refused polygon must not be left half installed: the list still holds the border and the
  // hole.
  EXPECT_EQ(part.polygons.size(), 2u);
}

// A one-glyph label is centred on its own origin at the centre point, 0.8
// per unit of height, each stroke red; direction (0, 1) turns it a quarter
// turn about the centre.
TEST(Part, LabelAt) {
  const font_letter_t& a = f_letters.at('A');
  // The offset on the next line is worked out for this placement value, so the test stops here if
  // the font gives the glyph another one.
  ASSERT_EQ(a.placement, 0);
  // Vertical shift in glyph units, half of what the height exceeds 0.8. A height of 1 would give
  // 0.1, which the scale of 0.8 turns into 0.08 on the part.
  const double d = (a.height - 0.8) * 0.5;
  part_t part(0, 0);
  // Takes index 0, so the glyph's strokes must be appended after an existing label. This is where
  // the 1 in the index sums below comes from.
  part.add_raw_label({Vec2(0, 0), Vec2(1, 0)}, Vec3(0, 0, 1));
  part.do_label_at("A", Vec2(5, 5), 1, Vec2(1, 0));
  part.do_label_at("A", Vec2(5, 5), 1, Vec2(0, 1));
  const size_t n = a.contours.size();
  ASSERT_EQ(part.labels.size(), 1 + 2 * n);
  ASSERT_EQ(part.label_colors.size(), part.labels.size());
  for (size_t i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(part.label_colors[1 + i], Vec3(1, 0, 0));
    EXPECT_EQ(part.label_colors[1 + n + i], Vec3(1, 0, 0));
    poly_t along, turned;
    for (const Vec2& p : a.contours[i]) {
      along.push_back(Vec2(5 + 0.8 * p.x, 5 + 0.8 * (p.y + d)));
      // The same shifted point after a quarter turn about (5, 5), where (x, y) becomes (-y, x).
      turned.push_back(Vec2(5 - 0.8 * (p.y + d), 5 + 0.8 * p.x));
    }
    expect_points_near(part.labels[1 + i], along, 1e-12);
    expect_points_near(part.labels[1 + n + i], turned, 1e-12);
  }
  // An empty label throws and adds neither a stroke nor a colour. The two lists must stay equal in
  // length, or later colours would belong to the wrong strokes.
  EXPECT_THROW(part.do_label_at("", Vec2(0, 0), 1, Vec2(1, 0)), std::out_of_range);
  EXPECT_EQ(part.labels.size(), 1 + 2 * n);
  EXPECT_EQ(part.label_colors.size(), part.labels.size());
  part.add_raw_label({Vec2(0, 0), Vec2(0, 1)}, Vec3(1, 0, 0));
  EXPECT_EQ(part.label_colors.back(), Vec3(1, 0, 0));
}

// Loose outlines are grouped by nesting, whatever their direction or order. In the island case the
// 10 x 10 square holds a 6 x 6 hole, giving {100, -36}, and the 2 x 2 square inside that hole
// becomes a part of its own with area 4.
TEST(Part, MakeParts) {
  struct Case {
    const char* name;
    std::vector<poly_t> input;
    // Per expected part: its polygons' signed areas in order.
    std::vector<std::vector<double>> areas;
  } cases[] = {
      {"square with clockwise hole", {square(0, 0, 4), reversed(square(1, 1, 2))}, {{16, -4}}},
      {"square with counter-clockwise hole", {square(0, 0, 4), square(1, 1, 2)}, {{16, -4}}},
      {"hole listed first", {square(1, 1, 2), square(0, 0, 4)}, {{16, -4}}},
      {"island in a hole", {square(0, 0, 10), reversed(square(2, 2, 6)), square(4, 4, 2)}, {{100, -36}, {4}}},
      {"clockwise outer alone", {reversed(square(0, 0, 3))}, {{9}}},
      {"sliver dropped", {square(0, 0, 2), rect(5, 5, 1e-9, 1)}, {{4}}},
      {"two disjoint squares in input order", {square(5, 0, 1), square(0, 0, 2)}, {{1}, {4}}},
      {"two holes", {square(0, 0, 10), square(1, 1, 2), square(5, 5, 3)}, {{100, -4, -9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same answer for the input turned about an arbitrary point.
    for (double angle : {0.0, 0.7}) {
      SCOPED_TRACE(angle);
      std::vector<poly_t> input;
      for (const poly_t& p : c.input) input.push_back(rot_vecs(p, angle, Vec2(3, -1)));
      std::vector<part_p> parts = make_parts(input, 0.75, 0.125, 0.01);
      // Has to hold before the loop, which uses the same index for the parts and for the expected
      // areas.
      ASSERT_EQ(parts.size(), c.areas.size());
      for (size_t i = 0; i < parts.size(); i++) {
        const part_t& part = *parts[i];
        ASSERT_EQ(part.polygons.size(), c.areas[i].size());
        EXPECT_EQ(part.gap_spacing, 0.75);
        EXPECT_EQ(part.min_point_spacing, 0.01);
        for (size_t k = 0; k < part.polygons.size(); k++) {
          EXPECT_NEAR(signed_poly_area(part.polygons[k]), c.areas[i][k], 1e-9);
          // The first polygon is the outer border, blue and with the bridge width passed in. Those
          // after it are holes, green and with no bridge.
          EXPECT_EQ(part.colors[k], k == 0 ? Vec3(0, 0, 1) : Vec3(0, 1, 0));
          EXPECT_EQ(part.gaps[k], k == 0 ? 0.125 : 0.0);
        }
      }
    }
  }
}

TEST(Part, MakePartsLike) {
  part_p model(new part_t(2, 0.05));
  model->install_polygon(square(0, 0, 1), Vec3(0, 0, 1), 0.3);
  // Spacing, point distance and bridge width are taken over from the model. The bridge belongs to
  // a polygon, so a model without polygons has none to pass on and the call throws.
  std::vector<part_p> parts = make_parts_like(model, {square(0, 0, 2)});
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->gap_spacing, 2);
  EXPECT_EQ(parts[0]->min_point_spacing, 0.05);
  EXPECT_EQ(parts[0]->gaps[0], 0.3);
  EXPECT_THROW(make_parts_like(part_p(new part_t(1, 1)), {square(0, 0, 2)}), std::out_of_range);
}

// The expected angles lay the long side along x. A 4 x 1 rectangle needs no turn and a 1 x 4 one
// needs 90 degrees. The one already turned by 30 gets 150 more, which makes 180 and lays it flat
// again.
TEST(Part, BestRotation) {
  EXPECT_EQ(part_best_rot(rect(0, 0, 4, 1)), 0.0);
  EXPECT_DOUBLE_EQ(part_best_rot(rect(0, 0, 1, 4)), M_PI / 2);
  // A 4 x 1 rectangle turned by 30 degrees comes back upright at 150.
  EXPECT_DOUBLE_EQ(part_best_rot(rot_vecs(rect(0, 0, 4, 1), M_PI / 6, Vec2(1, 1))), 15 * 10 * M_PI / 180);
  EXPECT_EQ(part_best_rot({Vec2(0, 0), Vec2(1, 1)}), 0.0);
}

TEST(Part, SplitPolySquare) {
  // The walk starts at the last point, (0, 4), and goes on to the first. It draws 3 units down to
  // (0, 1), skips 1 and starts the next stroke at (0, 0). Four strokes and four bridges use up the
  // perimeter: 4 * 3 + 4 * 1 = 16.
  std::vector<poly_t> strokes = split_poly(square(0, 0, 4), 3, 1);
  ASSERT_EQ(strokes.size(), 4u);
  expect_points_near(strokes[0], {Vec2(0, 4), Vec2(0, 1)}, 1e-12);
  expect_points_near(strokes[1], {Vec2(0, 0), Vec2(3, 0)}, 1e-12);
  expect_points_near(strokes[2], {Vec2(4, 0), Vec2(4, 3)}, 1e-12);
  expect_points_near(strokes[3], {Vec2(4, 4), Vec2(1, 4)}, 1e-12);

  // With no bridge the spacing of 3 has no effect. The outline comes back as a single stroke that
  // starts at its first point and repeats it at the end.
  std::vector<poly_t> whole = split_poly(square(0, 0, 4), 3, 0);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], poly_t({Vec2(0, 0), Vec2(4, 0), Vec2(4, 4), Vec2(0, 4), Vec2(0, 0)}));
}

// On an irregular outline every stroke but the last is exactly `spacing` long
// along the outline, and strokes plus bridges of `gap` add up to the
// perimeter (a bridge over a corner is a shorter chord).
TEST(Part, SplitPolyStretchLengths) {
  const poly_t outline = {Vec2(0, 0), Vec2(5.3, 0.4), Vec2(6.1, 3.7), Vec2(2.2, 5.9), Vec2(-1.4, 2.5)};
  const double spacing = 1.7, gap = 0.35;
  std::vector<poly_t> strokes = split_poly(outline, spacing, gap);
  ASSERT_GT(strokes.size(), 5u);
  EXPECT_EQ(strokes.front().front(), outline.back());
  EXPECT_EQ(strokes.back().back(), outline.back());
  double drawn = 0;
  for (size_t i = 0; i < strokes.size(); i++) {
    SCOPED_TRACE(i);
    // The last stroke gets whatever length remains, so it is left out of this check.
    if (i + 1 < strokes.size()) {
      EXPECT_NEAR(path_length(strokes[i]), spacing, 1e-9);
    }
    if (i > 0) {
      // The distance is measured straight across. Where a bridge passes a corner this is shorter
      // than the gap along the outline, hence an upper bound and not an equality.
      EXPECT_LE(distance(strokes[i - 1].back(), strokes[i].front()), gap + 1e-9);
    }
    drawn += path_length(strokes[i]);
  }
  poly_t closed = outline;
  closed.push_back(outline[0]);
  // The last stroke ends where the first began, with no bridge after it, so there is one bridge
  // fewer than there are strokes.
  EXPECT_NEAR(drawn + (strokes.size() - 1) * gap, path_length(closed), 1e-9);
}

TEST(Part, SplitPolyRefusesBadLengths) {
  EXPECT_THROW(split_poly(square(0, 0, 4), -1, 1), std::invalid_argument);
  EXPECT_THROW(split_poly(square(0, 0, 4), 1, -1), std::invalid_argument);
  // Comparisons with NaN are false, so a plain test for a negative length would let it through.
  EXPECT_THROW(split_poly(square(0, 0, 4), NAN, 1), std::invalid_argument);
  // Lengths this small would cut the perimeter of 16 into about 8e12 strokes, so they are refused
  // although both are positive.
  EXPECT_THROW(split_poly(square(0, 0, 4), 1e-12, 1e-12), std::invalid_argument);
  EXPECT_TRUE(split_poly({}, 1, 1).empty());
}

TEST(Part, ThinPoly) {
  // Points are measured from the last one kept. (0.05, 0) is closer than 0.1 to the start and
  // goes, while (0.2, 0) stays. (0.21, 0) is only 0.01 further on but is kept because it ends the
  // line.
  EXPECT_EQ(thin_poly({Vec2(0, 0), Vec2(0.05, 0), Vec2(0.2, 0), Vec2(0.21, 0)}, 0.1),
            poly_t({Vec2(0, 0), Vec2(0.2, 0), Vec2(0.21, 0)}));
  // A single point is both the first and the last, so it appears twice.
  EXPECT_EQ(thin_poly({Vec2(1, 2)}, 0.1), poly_t({Vec2(1, 2), Vec2(1, 2)}));
  EXPECT_THROW(thin_poly({}, 0.1), vorn::assertion_error);
}

// A part with a green hole and a blue border at offset (10, 20), scale 2:
// the hole is drawn first as one closed stroke of kind 1, the border with
// bridges as kind 0, every point at (offset + p - bbox.min) * scale.
TEST(Part, PrintAt) {
  // The border spans 1 to 5 in both axes, so bbox.min is (1, 1) and the recorded points are
  // shifted by that before scaling.
  std::vector<part_p> parts = make_parts({square(1, 1, 4), square(2, 2, 1)}, 3, 1, 0);
  ASSERT_EQ(parts.size(), 1u);
  part_t& part = *parts[0];
  part.add_raw_label({Vec2(1, 1), Vec2(2, 1)}, Vec3(1, 0, 0));
  part.add_raw_label({Vec2(1, 1), Vec2(1, 2)}, Vec3(1, 1, 0));

  recording_plotter plotter;
  part.print_at(plotter, Vec2(10, 20), 0, 2, {Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(1, 0, 0)}, true);
  EXPECT_EQ(plotter.calls.front(), "push");
  // The offset (10, 20) times the scale of 2 goes out as a translation, so the points recorded in
  // the strokes do not contain it.
  EXPECT_EQ(plotter.calls[1], "translate 20.000000 40.000000");
  EXPECT_EQ(plotter.calls.back(), "pop");
  // One hole, four border strokes and one label. The second label is yellow, which is not among
  // the colours asked for, so it is not drawn.
  ASSERT_EQ(plotter.strokes.size(), 1u + 4u + 1u);
  const auto& hole = plotter.strokes[0];
  EXPECT_EQ(hole.color, Vec3(0, 1, 0));
  EXPECT_EQ(hole.kind, 1);
  EXPECT_EQ(hole.width, 0);
  // The hole was turned clockwise by make_parts: (2,3), (3,3), (3,2), (2,2).
  EXPECT_EQ(hole.points, poly_t({Vec2(2, 4), Vec2(4, 4), Vec2(4, 2), Vec2(2, 2), Vec2(2, 4)}));
  for (int i = 1; i <= 4; i++) {
    EXPECT_EQ(plotter.strokes[i].color, Vec3(0, 0, 1));
    EXPECT_EQ(plotter.strokes[i].kind, 0);
  }
  // Spacing and bridge are in part units, before scaling. The stroke from (1, 5) to (1, 2) is 3
  // long; less (1, 1) and doubled it runs from (0, 8) to (0, 2).
  EXPECT_EQ(plotter.strokes[1].points, poly_t({Vec2(0, 8), Vec2(0, 2)}));
  EXPECT_EQ(plotter.strokes[5].color, Vec3(1, 0, 0));
  EXPECT_EQ(plotter.strokes[5].width, 1);
  EXPECT_EQ(plotter.strokes[5].points, poly_t({Vec2(0, 0), Vec2(2, 0)}));
}

TEST(Part, PrintAtSelectsByColour) {
  part_t part(1, 0);
  part.install_polygon(square(0, 0, 4), Vec3(0, 0, 1), 0);
  part.install_polygon(square(10, 0, 1), Vec3(-1, 0, 0), 0);
  part.add_raw_label({Vec2(0, 0), Vec2(1, 0)}, Vec3(1, 0, 0));

  recording_plotter green_only;
  // Neither polygon nor the label is green, so nothing is drawn, but the attributes are still
  // pushed and popped in balance.
  part.print_at(green_only, Vec2(0, 0), 30, 1, {Vec3(0, 1, 0)}, true);
  EXPECT_TRUE(green_only.strokes.empty());
  EXPECT_EQ(green_only.calls.front(), "push");
  EXPECT_EQ(green_only.calls[2], "rotate 30.000000");
  EXPECT_EQ(green_only.calls.back(), "pop");

  recording_plotter hidden;
  // The polygon coloured (-1, 0, 0) stays undrawn even though its colour is asked for, which
  // leaves the blue outline as the one stroke.
  part.print_at(hidden, Vec2(0, 0), 0, 1, {Vec3(-1, 0, 0), Vec3(0, 0, 1)}, false);
  ASSERT_EQ(hidden.strokes.size(), 1u);
  EXPECT_EQ(hidden.strokes[0].color, Vec3(0, 0, 1));
  // In PrintAt the label is the stroke drawn with width 1, so the absence of that call shows that
  // the last argument switched the labels off.
  for (const std::string& call : hidden.calls) EXPECT_NE(call, "width 1");

  part.label_colors.clear();
  recording_plotter broken;
  // With the colours gone the label has no entry to go with it, and drawing stops on an assertion
  // rather than reading past the list.
  EXPECT_THROW(part.print_at(broken, Vec2(0, 0), 0, 1, {Vec3(1, 0, 0)}, true), vorn::assertion_error);
}

TEST(Part, ThinPartErrorText) {
  thin_part_error_t e({{Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)}});
  EXPECT_EQ(e.str(), "part is thin near [[[0,0], [1,0], [0,1]]]");
  // An empty polygon is written as [] and small numbers in exponent form.
  EXPECT_EQ(thin_part_error_t({{Vec2(0.5, 1e-7)}, {}}).str(), "part is thin near [[[0.5,1e-07]], []]");
  EXPECT_EQ(split_part_error_t().str(), "joinery split part into multiple components");
}

// The Booleans move points by up to 1e-9 of the extent before cutting.
constexpr double kJitter = 1e-6;

// A cutter across the middle leaves two pieces: both keep the outer colour
// and bridge, the larger comes first, the part records the split, and the
// box holds every piece (only the larger one when the small is dropped).
TEST(PartEdit, SubtractSplitsThePart) {
  struct Case {
    const char* name;
    // The pieces measure 12 and 24, so a limit of 13 falls between them. Dropping the smaller one
    // leaves a single piece, and then no split is recorded.
    double min_area;
    size_t polygons;
    size_t errors;
  } cases[] = {{"keep every piece", 0, 2, 1}, {"drop the small piece", 13, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<part_p> parts = make_parts({rect(0, 0, 10, 4)}, 1, 0.2, 0);
    part_t& part = *parts[0];
    // The cutter reaches one unit past the part above and below, so it parts the strip completely
    // and shares no edge with it.
    part.subtract_polygons({rect(3, -1, 1, 6)}, c.min_area);  // pieces 3 x 4 and 6 x 4
    ASSERT_EQ(part.polygons.size(), c.polygons);
    EXPECT_EQ(part.errors.size(), c.errors);
    EXPECT_NEAR(signed_poly_area(part.polygons[0]), 24, kJitter);
    for (size_t k = 0; k < part.polygons.size(); k++) {
      EXPECT_EQ(part.colors[k], Vec3(0, 0, 1));
      EXPECT_EQ(part.gaps[k], 0.2);
    }
    // The box holds every piece: the layouts place the part by it.
    EXPECT_NEAR(part.bbox.min.x, c.polygons == 2 ? 0 : 4, kJitter);
    EXPECT_NEAR(part.bbox.max.x, 10, kJitter);
    if (c.errors) {
      EXPECT_EQ(part.errors[0]->str(), "joinery split part into multiple components");
    }
  }
}

// Cutting a hole: area(A - B) = area(A) - area(A and B); the new hole is green
// with no bridge, and the part still meets the subtraction's conditions.
TEST(PartEdit, SubtractCutsAHole) {
  std::vector<part_p> parts = make_parts({rect(0, 0, 10, 10), rect(1, 1, 2, 2)}, 1, 0.2, 0);
  part_t& part = *parts[0];
  // Lies wholly inside the border and clear of the first hole, so it takes away its full 2 x 3 =
  // 6.
  part.subtract_polygons({rect(5, 5, 2, 3)}, 0);
  ASSERT_EQ(part.polygons.size(), 3u);
  EXPECT_NEAR(signed_poly_area(part.polygons), 100 - 4 - 6, kJitter);
  for (size_t k = 1; k < 3; k++) {
    EXPECT_LE(signed_poly_area(part.polygons[k]), 0);
    EXPECT_EQ(part.colors[k], Vec3(0, 1, 0));
    EXPECT_EQ(part.gaps[k], 0);
  }
  EXPECT_TRUE(part.errors.empty());
  part.subtract_polygons({rect(-1, -1, 3, 3)}, 0);  // bites the corner and the first hole
  // The cutter covers the corner from 0 to 2 in both axes, an area of 4. One unit of that already
  // belongs to the first hole, so only 3 more are lost and 87 remain.
  EXPECT_NEAR(signed_poly_area(part.polygons), 100 - 6 - 4 - 3, kJitter);
  EXPECT_NEAR(part.bbox.min.x, 0, kJitter);
  EXPECT_NEAR(part.bbox.max.y, 10, kJitter);
}

TEST(PartEdit, SubtractChecksItsInput) {
  part_t part(0, 0);
  // Subtraction needs an outer border to cut from, so a part without polygons is refused.
  EXPECT_THROW(part.subtract_polygons({rect(0, 0, 1, 1)}, 0), vorn::assertion_error);
  part.install_polygon(rect(0, 0, 4, 4), Vec3(0, 0, 1), 0);
  // install_polygon keeps the direction it is given, unlike make_parts, which turns holes
  // clockwise. The hole's area is therefore +1 and breaks the condition that subtract_polygons
  // checks.
  part.install_polygon(rect(1, 1, 1, 1), Vec3(0, 1, 0), 0);  // counter-clockwise "hole"
  try {
    part.subtract_polygons({rect(3, 3, 2, 2)}, 0);
    FAIL();
  } catch (const vorn::assertion_error& e) {
    EXPECT_NE(std::string(e.what()).find("signed_poly_area(polygons[k]) <= 0"), std::string::npos) << e.what();
  }
}

TEST(PartEdit, UnionGrowsTheBorder) {
  std::vector<part_p> parts = make_parts({rect(0, 0, 4, 4)}, 1, 0.2, 0);
  part_t& part = *parts[0];
  part.union_polygons({rect(3, 3, 4, 2)});
  ASSERT_EQ(part.polygons.size(), 1u);
  // The two rectangles share the unit square from (3, 3) to (4, 4), which must count once: 16 + 8
  // - 1 = 23.
  EXPECT_NEAR(signed_poly_area(part.polygons[0]), 16 + 8 - 1, kJitter);
  EXPECT_NEAR(part.bbox.max.x, 7, kJitter);
  EXPECT_NEAR(part.bbox.max.y, 5, kJitter);
  EXPECT_EQ(part.colors[0], Vec3(0, 0, 1));
  EXPECT_TRUE(part.errors.empty());
  // Lies clear of the border, so the union has two components and an error is recorded, as when a
  // subtraction splits the part.
  part.union_polygons({rect(20, 0, 1, 1)});  // a separate island
  EXPECT_EQ(part.errors.size(), 1u);
}

TEST(PartEdit, Thinness) {
  std::vector<part_p> strip = make_parts({rect(0, 0, 10, 0.4)}, 1, 0.2, 0);
  // The strip is 0.4 wide, less than the 0.5 asked for. check_thinness does not throw: it adds an
  // error that carries the thin regions as polygons.
  strip[0]->check_thinness(0.5);
  ASSERT_EQ(strip[0]->errors.size(), 1u);
  auto* thin = dynamic_cast<thin_part_error_t*>(strip[0]->errors[0].get());
  ASSERT_TRUE(thin);
  EXPECT_GT(poly_area(thin->polygons), 0);
  EXPECT_EQ(thin->str().rfind("part is thin near [[[", 0), 0u);

  std::vector<part_p> square = make_parts({rect(0, 0, 10, 10)}, 1, 0.2, 0);
  square[0]->check_thinness(0.5);
  EXPECT_TRUE(square[0]->errors.empty());
}

namespace {

// A label with a byte the font lacks is drawn (with a blank) and recorded
// on the part, naming the label; a label the font covers records nothing.
TEST(Part, LabelWithAMissingGlyphIsRecorded) {
  part_t part(0, 0);
  part.do_label_at("12", Vec2(0, 0), 1, Vec2(1, 0));
  EXPECT_TRUE(part.errors.empty());
  testing::internal::CaptureStdout();
  // The literal is written in two pieces because a hex escape takes in all the hex digits that
  // follow, so "\x012" would be read as one character.
  part.do_label_at("1\x01" "2", Vec2(0, 0), 1, Vec2(1, 0));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(part.errors.size(), 1u);
  auto* e = dynamic_cast<missing_glyph_error_t*>(part.errors[0].get());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->label, "1\x01" "2");
  // In the message the missing byte is spelled out as the text \x01, both inside the label and in
  // the list of characters.
  EXPECT_EQ(e->str(), "label \"1\\x012\" has characters the stroke font lacks (\\x01); they are left blank");
  // Two labels were drawn, each with the strokes of "1" and "2". The missing glyph adds no stroke.
  EXPECT_EQ(part.labels.size(), 2 * (f_letters.at('1').contours.size() + f_letters.at('2').contours.size()));
}

}  // namespace
