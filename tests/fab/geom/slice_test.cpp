/*
 * Builds slice records from unit squares and larger ones, and checks their names, their frame and
 * how borders are grouped into parts. The names are derived while the record is constructed, from
 * the base, the index and the number of parts. The same constructor refuses a frame that is not
 * orthonormal. The last test goes through make_slice, which takes its spacing values from the
 * properties and groups the polygons itself.
 */
#include "fab/geom/slice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fab/base/props.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

// Corners run counterclockwise, so the square counts as an outer border. Reversed, it serves as a
// hole.
std::vector<Vec2> square(double x, double y, double side) {
  return {Vec2(x, y), Vec2(x + side, y), Vec2(x + side, y + side), Vec2(x, y + side)};
}

std::vector<part_p> squares(int n) {
  std::vector<std::vector<Vec2>> polys;
  // Squares of side 1 start at x = 0, 3, 6 and so on. The gaps of 2 keep them apart, so n squares
  // give n parts.
  for (int i = 0; i < n; i++) polys.push_back(square(3 * i, 0, 1));
  return make_parts(polys, 4, 0, 0.002);
}

TEST(SliceRecord, NamesItselfAndItsParts) {
  struct Case {
    const char* name;
    std::string base;
    int index;
    int parts;
    std::string slice_name;
    std::vector<std::string> part_names;
  };
  // An empty base leaves the bare index without a dash. A lone part takes the slice's name
  // unchanged, while several parts get a suffix counted from 1.
  const Case cases[] = {
      {"stacked slice, one part", "", 7, 1, "7", {"7"}},
      {"second axis, three parts", "Y", 2, 3, "Y-2", {"Y-2-1", "Y-2-2", "Y-2-3"}},
      {"no parts", "Z", 4, 0, "Z-4", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slice_t s(c.base, mat_t<3>::id(), c.index, 0.5, squares(c.parts));
    EXPECT_EQ(s.name(), c.slice_name);
    ASSERT_EQ(s.parts.size(), c.part_names.size());
    for (size_t i = 0; i < s.parts.size(); i++) EXPECT_EQ(s.parts[i]->name, c.part_names[i]);
  }
}

TEST(SliceRecord, RefusesAFrameThatIsNotOrthonormal) {
  double a = 0.3;
  mat_t<3> rotation{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  // Sines and cosines are rounded, so the check has to accept tiny deviations while still catching
  // the 1e-6 below.
  EXPECT_NO_THROW(slice_t("", rotation, 1, 0, {}));
  // Unit columns, 1e-6 away from perpendicular.
  mat_t<3> skew = mat_t<3>::id();
  skew(0, 1) = 1e-6;
  skew(1, 1) = std::sqrt(1 - 1e-12);
  EXPECT_THROW(slice_t("", skew, 1, 0, {}), vorn::assertion_error);
}

TEST(SliceRecord, NormalIsTheThirdColumnAndMakeSliceBuildsOnePartPerBorder) {
  prop_manager props;
  props.add_prop<double>("gap_spacing", 4.0, true);
  props.add_prop<double>("gap_size", 0.0, true);
  props.add_prop<double>("min_point_spacing", 0.002, true);
  // Written row by row, so the third column is (1, 0, 0), the normal expected below.
  mat_t<3> frame{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  std::vector<std::vector<Vec2>> polys = {square(0, 0, 4), square(1, 1, 1), square(10, 0, 1)};
  std::reverse(polys[1].begin(), polys[1].end());  // a hole of the first square
  slice_p s = slicer::make_slice("Z", frame, 3, 1.25, polys, props);
  EXPECT_EQ(s->normal(), Vec3(1, 0, 0));
  EXPECT_EQ(s->depth, 1.25);
  ASSERT_EQ(s->parts.size(), 2u);
  // The hole goes with the large square, which gives 2 + 1 polygons. The sum leaves open which
  // part comes first.
  EXPECT_EQ(s->parts[0]->polygons.size() + s->parts[1]->polygons.size(), 3u);
  EXPECT_EQ(s->parts[0]->name, "Z-3-1");
}

}  // namespace
}  // namespace plyvex
