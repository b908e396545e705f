#include "moravi/sheet_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Three 10 x 5 inch sheets: the gap is 1 inch, so the row is 34 x 7 inches.
// In a 340 x 70 view that is 10 pixels an inch and the sheets span x 10-110,
// 120-220 and 230-330, y 10-60; a view 100 pixels taller centres the row
// (sheets at y 60-110).
TEST(SheetLayout, PicksTheSheetUnderAPoint) {
  struct case_t {
    const char* name;
    double view_height, x, y;
    int sheet;
  } cases[] = {
      {"inside sheet 0", 70, 50, 35, 0},       {"corner of sheet 0", 70, 10, 10, 0},
      {"inside sheet 1", 70, 170, 35, 1},      {"inside sheet 2", 70, 300, 35, 2},
      {"right edge of sheet 2", 70, 330, 60, 2}, {"gap between 0 and 1", 70, 115, 35, -1},
      {"gap between 1 and 2", 70, 225, 35, -1}, {"margin above", 70, 50, 5, -1},
      {"margin below", 70, 50, 65, -1},        {"left of the view", 70, -5, 35, -1},
      {"right of the row", 70, 335, 35, -1},   {"not a number", 70, NAN, 35, -1},
      {"tall view: above the row", 170, 50, 35, -1}, {"tall view: sheet 0", 170, 50, 85, 0},
      {"tall view: sheet 2", 170, 300, 105, 2}, {"tall view: below the row", 170, 300, 115, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    moravi::sheet_layout_t layout = moravi::layout_sheets(3, 10, 5, 340, c.view_height);
    ASSERT_EQ(layout.sheets.size(), 3u);
    EXPECT_DOUBLE_EQ(layout.scale, 10);
    EXPECT_EQ(moravi::sheet_at(layout, c.x, c.y), c.sheet);
  }
}

TEST(SheetLayout, PlacesSheetPointsWithYUp) {
  moravi::sheet_layout_t layout = moravi::layout_sheets(3, 10, 5, 340, 70);
  auto origin = layout.to_view(1, 0, 0), corner = layout.to_view(1, 10, 5);
  EXPECT_DOUBLE_EQ(origin.first, 120);
  EXPECT_DOUBLE_EQ(origin.second, 60);  // the sheet's bottom left
  EXPECT_DOUBLE_EQ(corner.first, 220);
  EXPECT_DOUBLE_EQ(corner.second, 10);
  EXPECT_THROW(layout.to_view(3, 0, 0), std::out_of_range);
  // A narrow view fits the row's width instead and keeps the sheets' shape.
  moravi::sheet_layout_t narrow = moravi::layout_sheets(2, 4, 8, 100, 1000);
  ASSERT_EQ(narrow.sheets.size(), 2u);
  EXPECT_NEAR(narrow.sheets[0].x - 0, narrow.sheets[1].x - narrow.sheets[0].x - narrow.sheets[0].width, 1e-9);
  EXPECT_NEAR(narrow.sheets[1].x + narrow.sheets[1].width + narrow.sheets[0].x, 100, 1e-9);
  EXPECT_NEAR(narrow.sheets[0].height, 2 * narrow.sheets[0].width, 1e-9);
}

TEST(SheetLayout, BadSizesLayOutNoSheets) {
  struct case_t {
    const char* name;
    int count;
    double sheet_width, sheet_height, view_width, view_height;
  } cases[] = {{"no sheets", 0, 10, 5, 340, 70},      {"negative count", -2, 10, 5, 340, 70},
               {"zero width", 3, 0, 5, 340, 70},      {"negative height", 3, 10, -5, 340, 70},
               {"infinite sheet", 3, INFINITY, 5, 340, 70}, {"not a number", 3, 10, NAN, 340, 70},
               {"empty view", 3, 10, 5, 0, 70},      {"flat view", 3, 10, 5, 340, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    moravi::sheet_layout_t layout = moravi::layout_sheets(c.count, c.sheet_width, c.sheet_height, c.view_width, c.view_height);
    EXPECT_TRUE(layout.sheets.empty());
    EXPECT_EQ(moravi::sheet_at(layout, 50, 35), -1);
  }
}

}  // namespace
