#include "fab/geom/zuzara-dowels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fab/base/props.h"
#include "fab/geom/polygon.h"
#include "fab/geom/zuzara.h"
#include "support/meshes.h"
#include "support/slicer-props.h"

namespace plyvex {
namespace {

// The slicer table plus what a host installs.
struct Props {
  prop_manager props;
  Props() {
    plyvex_test::install_slicer_props(props);
  }
};

struct Processed {
  std::vector<slice_p> slices;
  std::vector<part_p> parts, to_nest;
  std::vector<error_p> errors;
  std::vector<Vec2> points;
  std::string out;  // what the run wrote on standard output
};

// Stacked slices 0.2 apart through a box from (0, 0, 0) to (w, w, height),
// with the dowels at the given points, processed.
Processed process(Props& p, double w, double height, const std::vector<Vec2>& dowel_points) {
  p.props.set_prop<double>("slice_depth", 0.2);
  p.props.set_prop<std::vector<Vec2>>("dowel_points", dowel_points);
  const vorn::TriMesh box = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(w, w, height));
  Processed r;
  EXPECT_TRUE(slicer::prepare_slices(box, p.props, r.slices, r.parts, r.errors));
  testing::internal::CaptureStdout();
  bool ok = false;
  try {
    ok = slicer::process_slices(box, p.props, r.slices, r.parts, r.to_nest, r.errors, r.points, 0);
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  r.out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  return r;
}

double piece_area(const part_p& part) { return signed_poly_area(part->polygons); }

// With dowel_sides 12 to 14 every dowel through the stack becomes one strip
// (13, 14) or a pair of strips with slots (12), added as a slice "Dowel"
// after the model's slices, right of every part, centred on y = 0, one
// dowel run (first to last slice plane) long. sd = 0.155.
TEST(FlatDowels, DowelsBecomeStripsInSlicesOfTheirOwn) {
  const double sd = 0.155;
  struct Case {
    const char* name;
    int sides;
    double diameter;
    double height;       // of the box: 5 slices for 1, 15 for 3
    double width;        // of each strip
    size_t pieces;
    bool narrowed;       // the cross slots narrowed, with a rectangular hole
    const char* message; // on standard output
  };
  const Case cases[] = {
      {"slot dowel", 13, 0.25, 1, 0.25, 1, false, ""},
      {"thin dowel widened to the stock", 14, 0.1, 1, sd, 1, false, "dowel diameter is too small - modifying\n"},
      {"narrow cross dowel made a slot", 12, 0.25, 1, 0.25, 1, false,
       "can't fabricate a cross dowel this small - changing to slot\n"},
      {"both corrections", 12, 0.1, 1, sd, 1, false,
       "dowel diameter is too small - modifying\ncan't fabricate a cross dowel this small - changing to slot\n"},
      {"cross pair", 12, 0.4, 1, 0.4, 2, false, ""},
      {"long cross pair with narrowed slots", 12, 0.4, 3, 0.4, 2, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<bool>("do_dowels", true);
    p.props.set_prop<int>("dowel_sides", c.sides);
    p.props.set_prop<double>("dowel_diameter", c.diameter);
    Processed r = process(p, 2, c.height, {Vec2(1, 1)});
    for (const auto& e : r.errors) ADD_FAILURE() << e->str();
    EXPECT_EQ(r.out, c.message);
    ASSERT_GE(r.slices.size(), 2u);
    const slice_p dowel = r.slices.back();
    const size_t model_slices = r.slices.size() - 1;
    EXPECT_EQ(model_slices, c.height == 1 ? 5u : 15u);
    EXPECT_EQ(dowel->base_name, "Dowel");
    EXPECT_EQ(dowel->index, int(model_slices));
    for (size_t i = 0; i < model_slices; i++) EXPECT_NE(r.slices[i]->base_name, "Dowel");

    const double L = r.slices[model_slices - 1]->depth - r.slices[0]->depth, h = L / 2;
    const double D = c.width, chamfers = 2 * (D / 16) * (D / 16);
    double slot = c.pieces == 2 ? sd * h : 0;              // the slot to the middle
    if (c.narrowed) slot += -sd / 2 * D + sd * D;          // narrowed stretch, and the hole
    ASSERT_EQ(dowel->parts.size(), c.pieces);
    double previous_centre = 2;  // the model's right edge
    for (const part_p& piece : dowel->parts) {
      SCOPED_TRACE(piece->name);
      EXPECT_EQ(piece->polygons.size(), c.narrowed ? 2u : 1u);
      EXPECT_NEAR(piece->bbox.max.x - piece->bbox.min.x, D, 1e-12);
      EXPECT_NEAR(piece->bbox.min.y, -h, 1e-12);
      EXPECT_NEAR(piece->bbox.max.y, h, 1e-12);
      EXPECT_NEAR(piece_area(piece), D * L - chamfers - slot, 1e-9);
      const double centre = piece->bbox.ctr().x;
      EXPECT_NEAR(centre - previous_centre, 1.5 * D, 1e-7);
      previous_centre = centre;
      EXPECT_FALSE(piece->labels.empty());  // labelled like every part
      EXPECT_NE(std::find(r.to_nest.begin(), r.to_nest.end(), piece), r.to_nest.end());
    }
    if (c.pieces == 2) {  // the pair's slots open from opposite ends
      auto solid_at = [](const part_p& piece, double y) {
        return polygon_inside(piece->polygons, Vec2(piece->bbox.ctr().x, y));
      };
      EXPECT_FALSE(solid_at(dowel->parts[0], -h + 0.01));
      EXPECT_TRUE(solid_at(dowel->parts[0], h - 0.01));
      EXPECT_TRUE(solid_at(dowel->parts[1], -h + 0.01));
      EXPECT_FALSE(solid_at(dowel->parts[1], h - 0.01));
    }
  }
}

TEST(FlatDowels, OneSlicePerDowelAndNoneWithoutDowels) {
  struct Case {
    const char* name;
    bool do_dowels;
    int sides;
    std::vector<Vec2> points;
    size_t dowel_slices;
  };
  const Case cases[] = {
      {"two dowels", true, 13, {Vec2(1, 1), Vec2(3, 3)}, 2},
      {"no dowel points", true, 13, {}, 0},
      {"round dowels", true, 16, {Vec2(1, 1)}, 0},
      {"dowels off", false, 13, {Vec2(1, 1)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<int>("dowel_sides", c.sides);
    p.props.set_prop<double>("dowel_diameter", 0.25);
    p.props.set_prop<bool>("do_dowels", c.do_dowels);
    Processed r = process(p, 4, 1, c.points);
    size_t dowels = 0;
    for (const slice_p& s : r.slices) dowels += s->base_name == "Dowel";
    EXPECT_EQ(dowels, c.dowel_slices);
    if (c.dowel_slices == 2) {
      const slice_p a = r.slices[r.slices.size() - 2], b = r.slices.back();
      EXPECT_EQ(b->index, a->index + 1);
      EXPECT_NEAR(b->parts[0]->bbox.ctr().x - a->parts[0]->bbox.ctr().x, 1.5 * 0.25, 1e-12);
    }
  }
}

// A strip too short for its chamfered ends is refused with a clear error.
TEST(FlatDowels, ADowelRunTooShortForItsWidthIsRefused) {
  Props p;
  p.props.set_prop<bool>("do_dowels", true);
  p.props.set_prop<int>("dowel_sides", 13);
  p.props.set_prop<double>("dowel_diameter", 2.0);
  try {
    process(p, 3, 0.4, {Vec2(1.5, 1.5)});  // two slices 0.2 apart
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("too short"), std::string::npos) << e.what();
  }
}

// Centres recorded within 1e-8 of each other in both coordinates are one
// dowel spanning every slice that recorded them.
TEST(FlatDowels, CentresAreGatheredAcrossSlices) {
  auto slice_with = [](double x, std::vector<Vec2> points) {
    part_p part = make_parts({{Vec2(0, 0), Vec2(x, 0), Vec2(x, 1), Vec2(0, 1)}}, 4, 0, 0.002)[0];
    part->biscuit_points = std::move(points);
    return slice_p(new slice_t("", mat_t<3>::id(), 1, 0, {part}));
  };
  const std::vector<slice_p> slices = {slice_with(1, {Vec2(1, 1)}), slice_with(7, {Vec2(5, 5)}),
                                       slice_with(2, {Vec2(1 + 5e-9, 1 - 5e-9), Vec2(1 + 2e-8, 1)})};
  double right = 0;
  const std::vector<slicer::DowelInfo> infos = slicer::gather_dowels(slices, right);
  EXPECT_EQ(right, 7);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].position, Vec2(1, 1));
  EXPECT_EQ(infos[0].first_slice, 0u);
  EXPECT_EQ(infos[0].last_slice, 2u);
  EXPECT_EQ(infos[1].first_slice, 1u);
  EXPECT_EQ(infos[1].last_slice, 1u);
  EXPECT_EQ(infos[2].position, Vec2(1 + 2e-8, 1));
  EXPECT_EQ(infos[2].first_slice, 2u);
}

}  // namespace
}  // namespace plyvex
