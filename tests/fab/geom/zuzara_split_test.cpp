#include "fab/geom/zuzara-split.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <stdexcept>

#include "fab/base/props.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/zuzara.h"
#include "support/meshes.h"
#include "support/slicer-props.h"

namespace plyvex {
namespace {

using slicer::split_part;

part_p part_of(std::vector<std::vector<Vec2>> polygons, const char* name) {
  part_p p = make_parts(polygons, 4, 0, 0.002)[0];
  p->name = name;
  return p;
}

std::vector<Vec2> rect(double x0, double y0, double x1, double y1) {
  return {Vec2(x0, y0), Vec2(x1, y0), Vec2(x1, y1), Vec2(x0, y1)};
}

double total_area(const std::vector<part_p>& parts) {
  double a = 0;
  for (const part_p& p : parts) a += signed_poly_area(p->polygons);
  return a;
}

TEST(SplitPart, LongPartBecomesThreePiecesJoinedByTabs) {
  const Vec2 sheet(48, 24);
  part_p part = part_of({rect(0, 0, 100, 10)}, "Z-1");
  std::vector<error_p> errors;
  std::vector<part_p> pieces = split_part(part, sheet, 0.5, 0, errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(pieces.size(), 3u);
  // Tabs fill their sockets: without kerf the pieces tile the part.
  EXPECT_NEAR(total_area(pieces), 1000, 1e-3);
  const double line[2] = {99.5 / 3, 2 * 99.5 / 3};
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    const part_p& piece = pieces[k];
    EXPECT_EQ(piece->name, "Z-1:" + std::to_string(k + 1));
    EXPECT_EQ(piece->parent, part);
    EXPECT_LE(piece->bbox.dims().x, sheet.x);
    EXPECT_LE(piece->bbox.dims().y, sheet.y);
    // A piece carries the tab reaching over the split line after it, and has
    // the socket of the tab from the piece before it.
    if (k < 2) {
      EXPECT_GT(piece->bbox.max.x, line[k] + 0.1);
      EXPECT_LT(piece->bbox.max.x, line[k] + 0.5 + 1e-6);
    }
    if (k > 0) {
      EXPECT_NEAR(piece->bbox.min.x, line[k - 1], 1e-6);
    }
    // Labels name the neighbours across the tabs.
    EXPECT_FALSE(piece->labels.empty());
    for (const Vec3& c : piece->label_colors) EXPECT_EQ(c, Vec3(1, 0, 0));
  }
  // The socket piece and the tab piece overlap nowhere.
  for (int k = 0; k < 2; k++)
    EXPECT_LT(poly_area(polygon_intersection(pieces[k]->polygons, pieces[k + 1]->polygons)), 1e-5);
}

TEST(SplitPart, KerfGrowsEveryPiece) {
  part_p plain = part_of({rect(0, 0, 100, 10)}, "P");
  part_p cut = part_of({rect(0, 0, 100, 10)}, "P");
  std::vector<part_p> a = split_part(plain, Vec2(48, 24), 0.5, 0);
  std::vector<part_p> b = split_part(cut, Vec2(48, 24), 0.5, 0.02);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (int k = 0; k < 3; k++) EXPECT_GT(signed_poly_area(b[k]->polygons), signed_poly_area(a[k]->polygons) + 0.05);
}

// Random star-shaped parts, some with a hole: without kerf the pieces tile
// the part exactly (every tab fills its socket), none overlaps another and
// each fits the sheet.
TEST(SplitPart, PiecesTileRandomPartsAndFitTheSheet) {
  boost::random::mt19937 gen(2024);
  boost::random::uniform_real_distribution<double> u(0, 1);
  const Vec2 sheet(48, 24);
  for (int trial = 0; trial < 6; trial++) {
    SCOPED_TRACE(trial);
    const double sx = 30 + 90 * u(gen), sy = 10 + 40 * u(gen);
    std::vector<std::vector<Vec2>> polygons(1);
    const int n = 40;
    for (int i = 0; i < n; i++) {
      const double a = 2 * M_PI * i / n, r = 0.6 + 0.4 * u(gen);
      polygons[0].emplace_back(sx * r * std::cos(a), sy * r * std::sin(a));
    }
    if (trial % 2) polygons.push_back({Vec2(-4, -2), Vec2(-4, 2), Vec2(4, 2), Vec2(4, -2)});  // clockwise hole
    part_p part = part_of(polygons, "R");
    const double area = signed_poly_area(part->polygons);
    std::vector<part_p> pieces = split_part(part, sheet, 0.5, 0);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_NEAR(total_area(pieces), area, 1e-6 * area);
    for (size_t i = 0; i < pieces.size(); i++) {
      EXPECT_LE(pieces[i]->bbox.dims().x, sheet.x);
      EXPECT_LE(pieces[i]->bbox.dims().y, sheet.y);
      for (size_t j = i + 1; j < pieces.size(); j++)
        EXPECT_LT(poly_area(polygon_intersection(pieces[i]->polygons, pieces[j]->polygons)), 1e-6 * area)
            << pieces[i]->name << " " << pieces[j]->name;
    }
  }
}

TEST(SplitPart, PartThatFitsComesBackUnchanged) {
  part_p part = part_of({rect(0, 0, 48, 24)}, "Z-2");
  std::vector<part_p> pieces = split_part(part, Vec2(48, 24), 0.5, 0);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], part);
  EXPECT_EQ(pieces[0]->name, "Z-2");
}

TEST(SplitPart, GridsThatCannotWorkAreRefused) {
  struct Case {
    const char* name;
    std::vector<Vec2> outline;
    double mc;
    const char* text;
  };
  const Case cases[] = {
      {"thinner than a tab", rect(0, 0, 100, 0.3), 0.5, "refusing to chop part 'P' into 3 by 0 grid"},
      {"over 100 cells", rect(0, 0, 5000, 10), 0.5, "refusing to chop part 'P' into 106 by 1 grid"},
      {"tab as big as the sheet", rect(0, 0, 100, 10), 30, "max_connector_size 30 leaves no room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    part_p part = part_of({c.outline}, "P");
    try {
      split_part(part, Vec2(48, 24), c.mc, 0);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
    }
  }
}

// Two blocks joined by a bar: a bar too thin for any tab leaves the pieces
// unjoined, and that is reported rather than taken as held together.
TEST(SplitPart, PiecesNoTabJoinsAreReportedAsFallingApart) {
  struct Case {
    const char* name;
    double bar;
    size_t groups;
  };
  const Case cases[] = {{"bar holds a tab", 4, 1}, {"bar too thin for a tab", 0.004, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Vec2>> outline = polygon_union(
        {rect(0, 0, 30, 10), rect(70, 0, 100, 10), rect(29, 5 - c.bar / 2, 71, 5 + c.bar / 2)});
    part_p part = part_of(outline, "B");
    std::vector<error_p> errors;
    std::vector<part_p> pieces = split_part(part, Vec2(48, 24), 0.5, 0, errors);
    ASSERT_EQ(pieces.size(), 3u);
    if (c.groups == 1) {
      EXPECT_TRUE(errors.empty());
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    auto* e = dynamic_cast<slicer::multiple_components_error_t*>(errors[0].get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->components.size(), c.groups);
    EXPECT_NE(e->str().find("[B:1] [B:2] [B:3]"), std::string::npos) << e->str();
  }
}

TEST(SplitPart, LabelsOfThePartFollowThePiecesTheyReach) {
  part_p part = part_of({rect(0, 0, 100, 10)}, "L");
  part->add_raw_label({Vec2(10, 5), Vec2(12, 5)}, Vec3(1, 0, 0));        // first piece only
  part->add_raw_label({Vec2(30, 5), Vec2(36, 5)}, Vec3(0.5, 0.5, 0.5));  // across the first line
  std::vector<part_p> plain = split_part(part_of({rect(0, 0, 100, 10)}, "L"), Vec2(48, 24), 0.5, 0);
  std::vector<part_p> pieces = split_part(part, Vec2(48, 24), 0.5, 0);
  ASSERT_EQ(pieces.size(), 3u);
  ASSERT_EQ(plain.size(), 3u);
  const size_t added[3] = {2, 1, 0};
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    ASSERT_EQ(pieces[k]->labels.size(), plain[k]->labels.size() + added[k]);
    if (added[k]) {
      EXPECT_EQ(pieces[k]->label_colors.back(), Vec3(0.5, 0.5, 0.5));
    }
  }
}

// A whole run that slices a bar lying flat and splits its slices for a
// 48 x 24 sheet; the caller has checked that it succeeded without a record.
struct SplitRun {
  prop_manager props;
  std::vector<slice_p> slices;
  std::vector<Layout_t> layout;
  std::vector<part_p> parts;
  std::vector<error_p> errors;

  explicit SplitRun(double tool_diameter) {
    plyvex_test::install_slicer_props(props);
    props.set_prop<double>("tool_diameter", tool_diameter);
    props.set_prop<bool>("is_outline", false);
    props.set_prop<bool>("biscuit", false);
    props.set_prop<bool>("is_label_parts", false);
    props.set_prop<bool>("split_large_parts", true);
    props.set_prop<double>("stock_width", 48.0);
    props.set_prop<double>("stock_height", 24.0);
    props.set_prop<double>("slice_depth", 0.5);
  }
  bool run(const Vec3& bar_size) {
    vorn::TriMesh bar = plyvex_test::box_mesh(Vec3(0, 0, 0), bar_size);
    bool ok = slicer::compute_slices(bar, props, slices, layout, parts, errors, 0);
    for (const error_p& e : errors) ADD_FAILURE() << e->str();
    return ok;
  }
  size_t placed() const {
    size_t n = 0;
    for (const auto& page : layout.back()) n += page.size();
    return n;
  }
};

TEST(SplitLargeParts, RunSplitsEverySliceAndNestsThePieces) {
  SplitRun r(0.0);
  ASSERT_TRUE(r.run(Vec3(100, 10, 1)));
  ASSERT_EQ(r.slices.size(), 2u);
  for (const slice_p& s : r.slices) {
    ASSERT_EQ(s->parts.size(), 3u);
    for (const part_p& p : s->parts) EXPECT_EQ(p->parent->name + ":", p->name.substr(0, p->parent->name.size() + 1));
  }
  EXPECT_EQ(r.placed(), 6u);
}

// A bar only a hair lower than the sheet still needs cutting across: with
// the clearance the layout keeps around each part it would not fit whole.
TEST(SplitLargeParts, PiecesLeaveRoomForTheLayoutClearance) {
  SplitRun r(0.05);
  ASSERT_TRUE(r.run(Vec3(100, 23.9, 1)));
  size_t pieces = 0;
  for (const slice_p& s : r.slices) pieces += s->parts.size();
  EXPECT_EQ(r.placed(), pieces);
  const double room = 2 * (0.1 + 0.05);
  for (const slice_p& s : r.slices)
    for (const part_p& p : s->parts) {
      p->bounding_box();
      const box_t<2>& b = p->bbox;
      EXPECT_LE(b.max.y - b.min.y + room, 24.0 + 1e-9) << p->name;
      EXPECT_LE(b.max.x - b.min.x + room, 48.0 + 1e-9) << p->name;
    }
}

// The processing stage splits slice by slice; a refusal ends it with one
// record and leaves the slices after the first failure unsplit.
TEST(SplitLargeParts, FailureInTheSecondSliceKeepsTheFirstSplit) {
  prop_manager props;
  slicer::install_properties(props);
  props.add_prop<double>("page_width", -1.0, true);
  props.add_prop<double>("page_height", -1.0, true);
  props.set_prop<bool>("split_large_parts", true);
  props.set_prop<double>("stock_width", 48.0);
  props.set_prop<double>("stock_height", 24.0);
  mat_t<3> frame = zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 1, 0));
  std::vector<slice_p> slices = {slicer::make_slice("", frame, 1, 0, {rect(0, 0, 100, 10)}, props),
                                 slicer::make_slice("", frame, 2, 1, {rect(0, 0, 100, 0.3)}, props)};
  part_p second = slices[1]->parts[0];
  std::vector<part_p> parts, to_nest;
  std::vector<error_p> errors;
  std::vector<Vec2> points;
  EXPECT_FALSE(slicer::process_slices(vorn::TriMesh(), props, slices, parts, to_nest, errors, points, 0));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->str().rfind("splitting error: refusing to chop part '2' into 3 by 0 grid", 0), 0u)
      << errors[0]->str();
  EXPECT_EQ(slices[0]->parts.size(), 3u);
  ASSERT_EQ(slices[1]->parts.size(), 1u);
  EXPECT_EQ(slices[1]->parts[0], second);
}

}  // namespace
}  // namespace plyvex
