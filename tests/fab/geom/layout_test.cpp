#include <gtest/gtest.h>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <string>

#include "fab/geom/layout.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

using namespace plyvex;

namespace {

std::vector<Vec2> rect(double x0, double y0, double w, double h) {
  return {Vec2(x0, y0), Vec2(x0 + w, y0), Vec2(x0 + w, y0 + h), Vec2(x0, y0 + h)};
}

// A part whose box is w x h, placed anywhere.
part_p box_part(double w, double h, const std::string& name = "p", Vec2 at = Vec2(3, -7)) {
  part_p part(new part_t(0, 0));
  part->name = name;
  part->install_polygon(rect(at.x, at.y, w, h), Vec3(0, 0, 1), 0);
  return part;
}

void expect_free_leaf(const kd_tree_p& node, Vec2 size) {
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->is_leaf());
  EXPECT_EQ(node->size, size);
  EXPECT_EQ(node->free_extent, size);
}

}  // namespace

// 4 x 2 in 10 x 10: the vertical-first leftovers are 32 and 60, the
// horizontal-first 12 and 80, so the horizontal cut comes first.
TEST(KdTree, HorizontalCutFirst) {
  part_p part = box_part(4, 2);
  kd_tree_p root = kd_tree_t(Vec2(10, 10)).make_part_node(part, Vec2(0, 0));
  EXPECT_EQ(root->axis, 1);
  EXPECT_EQ(root->split, 2);
  EXPECT_EQ(root->size, Vec2(10, 10));
  expect_free_leaf(root->right, Vec2(10, 8));
  ASSERT_EQ(root->left->axis, 0);
  EXPECT_EQ(root->left->split, 4);
  EXPECT_EQ(root->left->left->part, part);
  expect_free_leaf(root->left->right, Vec2(6, 2));
  EXPECT_EQ(root->free_extent, Vec2(10, 8));
}

// 2 x 8 in 10 x 10: max(4, 80) beats max(64, 20): vertical cut first.
TEST(KdTree, VerticalCutFirst) {
  part_p part = box_part(2, 8);
  kd_tree_p root = kd_tree_t(Vec2(10, 10)).make_part_node(part, Vec2(0, 0));
  EXPECT_EQ(root->axis, 0);
  EXPECT_EQ(root->split, 2);
  expect_free_leaf(root->right, Vec2(8, 10));
  ASSERT_EQ(root->left->axis, 1);
  EXPECT_EQ(root->left->split, 8);
  EXPECT_EQ(root->left->left->part, part);
  expect_free_leaf(root->left->right, Vec2(2, 2));
}

TEST(KdTree, EqualLeftoversTakeTheHorizontalCut) {
  kd_tree_p root = kd_tree_t(Vec2(6, 6)).make_part_node(box_part(3, 3), Vec2(0, 0));
  EXPECT_EQ(root->axis, 1);
}

TEST(KdTree, ClearanceMovesThePart) {
  part_p part = box_part(10, 5);
  kd_tree_p root = kd_tree_t::insert_part(kd_tree_p(new kd_tree_t(Vec2(48, 24))), part, Vec2(0.1, 0.1));
  std::vector<LayoutInfo> page;
  root->layout_info(page, Vec2(0, 0));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].position, Vec2(0.1, 0.1));
  EXPECT_EQ(page[0].angle, 0);
  EXPECT_TRUE(page[0].polygons.empty());
  EXPECT_EQ(part->page_position, Vec2(0.1, 0.1));
}

// A part larger than the sheet is refused with an error naming it, never
// placed off the sheet.
TEST(KdTree, OversizedPartIsAnError) {
  kd_tree_p sheet(new kd_tree_t(Vec2(48, 24)));
  struct Case {
    const char* name;
    double w, h, clearance;
  } cases[] = {{"too wide", 49, 1, 0}, {"too high", 1, 25, 0}, {"only with its clearance", 48, 23.9, 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      kd_tree_t::insert_part(sheet, box_part(c.w, c.h, "big"), Vec2(c.clearance, c.clearance));
      FAIL() << "placed";
    } catch (const part_does_not_fit_error& e) {
      EXPECT_NE(std::string(e.what()).find("big"), std::string::npos) << e.what();
    }
    expect_free_leaf(sheet, Vec2(48, 24));
  }
  // Exactly the sheet's size fits.
  kd_tree_p full = kd_tree_t::insert_part(sheet, box_part(47.8, 23.8), Vec2(0.1, 0.1));
  EXPECT_NEAR(full->free_extent.x * full->free_extent.y, 0, 1e-9);  // only zero-width strips are left
  EXPECT_THROW(full->make_part_node(box_part(1, 1), Vec2(0, 0)), vorn::assertion_error);
}

// Neither leaf of 5 x 5 and 4 x 6 is smaller in both dimensions: the first
// found stays.
TEST(KdTree, BestFitKeepsTheFirstOfIncomparableLeaves) {
  kd_tree_p a(new kd_tree_t(Vec2(5, 5))), b(new kd_tree_t(Vec2(4, 6)));
  kd_tree_p root(new kd_tree_t(0, 5, a, b));
  Vec2 best_size(1e8, 1e8);
  kd_tree_p best;
  kd_tree_p* slot = nullptr;
  kd_tree_t::find_best_fit(root, &root, box_part(3, 3), Vec2(0, 0), best_size, best, slot);
  EXPECT_EQ(best, a);
  EXPECT_EQ(slot, &root->left);
  // A later leaf no larger in both dimensions replaces the best.
  kd_tree_p c(new kd_tree_t(Vec2(4, 5)));
  kd_tree_p root2(new kd_tree_t(0, 5, root, c));
  best_size = Vec2(1e8, 1e8);
  kd_tree_t::find_best_fit(root2, &root2, box_part(3, 3), Vec2(0, 0), best_size, best, slot);
  EXPECT_EQ(best, c);
  kd_tree_t::insert_part_at(slot, best, box_part(3, 3, "q"), Vec2(0, 0));
  EXPECT_EQ(root2->right->size, Vec2(4, 5));
  EXPECT_FALSE(root2->right->is_leaf());
}

// When no child's largest free leaf holds the part, the tree is printed, the
// user is told and the caller gets an error; the tree stays as it was.
TEST(KdTree, InsertWithoutRoomReports) {
  kd_tree_p root = kd_tree_t(Vec2(10, 10)).make_part_node(box_part(4, 2, "first"), Vec2(0, 0));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_THROW(kd_tree_t::insert_part(root, box_part(9, 9, "second"), Vec2(0, 0)), part_does_not_fit_error);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "can't find split point\n");
  EXPECT_EQ(err.rfind("BAD [9.000000,9.000000] [9.000000,9.000000] L 0 G 0\n[10.000000,10.000000] [10.000000,8.000000] "
                      "2.000000 ON Y AT [0.000000,0.000000]\n",
                      0),
            0u)
      << err;
  EXPECT_NE(err.find("    PART first [4.000000,2.000000] AT [0.000000,0.000000]\n"), std::string::npos) << err;
  EXPECT_EQ(root->left->left->part->name, "first");
  EXPECT_EQ(root->right->size, Vec2(10, 8));
}

// One part holding two nested parts in hole 1: three placements, the nested
// ones at the hole box corner plus their offsets, in the part's placed frame.
TEST(KdTree, NestedPartsFollowTheirOuterPart) {
  part_p outer(new part_t(0, 0));
  outer->install_polygon(rect(10, 10, 8, 8), Vec3(0, 0, 1), 0);
  outer->install_polygon(rect(12, 12, 4, 4), Vec3(0, 1, 0), 0);
  part_p a = box_part(1, 1, "a"), b = box_part(1, 2, "b");
  outer->boxes_of_holes[1] = box_t<2>(Vec2(12, 12), Vec2(16, 16));
  outer->parts_in_holes[1] = {{a, Vec2(0.5, 0.5)}, {b, Vec2(2, 1)}};
  kd_tree_p root = kd_tree_t::insert_part(kd_tree_p(new kd_tree_t(Vec2(20, 20))), outer, Vec2(0.25, 0.25));
  std::vector<LayoutInfo> page;
  root->layout_info(page, Vec2(0, 0));
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].part, outer);
  EXPECT_EQ(page[1].part, a);
  EXPECT_EQ(page[2].part, b);
  EXPECT_EQ(page[1].position, Vec2(2.75, 2.75));  // (12 - 10) + 0.25 + 0.5
  EXPECT_EQ(page[2].position, Vec2(4.25, 3.25));
  EXPECT_EQ(a->page_position, page[1].position);

  outer->boxes_of_holes.clear();
  page.clear();
  EXPECT_THROW(root->layout_info(page, Vec2(0, 0)), std::runtime_error);
}

// Random parts packed by best fit never overlap and never leave the sheet;
// every part is placed exactly once.
TEST(KdTree, RandomPackingStaysOnTheSheet) {
  boost::random::mt19937 rng(7);
  boost::random::uniform_real_distribution<double> side(0.5, 9);
  const Vec2 sheet(24, 18), c(0.05, 0.05);
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    std::vector<kd_tree_p> pages;
    int parts = 0;
    for (int i = 0; i < 60; i++) {
      part_p p = box_part(side(rng), side(rng), "r" + std::to_string(i));
      parts++;
      bool placed = false;
      for (kd_tree_p& root : pages) {
        Vec2 best_size(1e8, 1e8);
        kd_tree_p best;
        kd_tree_p* slot = nullptr;
        kd_tree_t::find_best_fit(root, &root, p, c, best_size, best, slot);
        if (best) {
          kd_tree_t::insert_part_at(slot, best, p, c);
          placed = true;
          break;
        }
      }
      if (!placed) pages.push_back(kd_tree_t::insert_part(kd_tree_p(new kd_tree_t(sheet)), p, c));
    }
    int seen = 0;
    for (kd_tree_p& root : pages) {
      std::vector<LayoutInfo> page;
      root->layout_info(page, Vec2(0, 0));
      seen += int(page.size());
      for (size_t i = 0; i < page.size(); i++) {
        const Vec2 lo = page[i].position, hi = lo + page[i].part->bbox.dims();
        EXPECT_GE(lo.x, c.x - 1e-12);
        EXPECT_GE(lo.y, c.y - 1e-12);
        EXPECT_LE(hi.x, sheet.x - c.x + 1e-9);
        EXPECT_LE(hi.y, sheet.y - c.y + 1e-9);
        for (size_t j = 0; j < i; j++) {
          const Vec2 lo2 = page[j].position, hi2 = lo2 + page[j].part->bbox.dims();
          const bool apart = hi.x <= lo2.x + 1e-9 || hi2.x <= lo.x + 1e-9 || hi.y <= lo2.y + 1e-9 || hi2.y <= lo.y + 1e-9;
          EXPECT_TRUE(apart) << page[i].part->name << " overlaps " << page[j].part->name;
        }
      }
    }
    EXPECT_EQ(seen, parts);
    EXPECT_GT(pages.size(), 1u);
  }
}

TEST(Layout, Coverage) {
  EXPECT_TRUE(layout_coverage(Layout_t(), Vec2(4, 4)).empty());
  part_p holed(new part_t(0, 0));
  holed->install_polygon(rect(0, 0, 2, 2), Vec3(0, 0, 1), 0);
  std::vector<Vec2> hole = rect(0.5, 0.5, 1, 1);
  std::reverse(hole.begin(), hole.end());
  holed->install_polygon(hole, Vec3(0, 1, 0), 0);
  Layout_t layout(2);
  layout[0].emplace_back(Vec2(0, 0), 0.0, holed, std::vector<std::vector<Vec2>>());
  std::vector<double> coverage = layout_coverage(layout, Vec2(4, 4));
  ASSERT_EQ(coverage.size(), 2u);
  EXPECT_DOUBLE_EQ(coverage[0], 0.1875);
  EXPECT_EQ(coverage[1], 0);
  // A part nested in the hole counts on its page as well.
  layout[0].emplace_back(Vec2(0.6, 0.6), 0.0, box_part(0.5, 0.5), std::vector<std::vector<Vec2>>());
  EXPECT_DOUBLE_EQ(layout_coverage(layout, Vec2(4, 4))[0], 3.25 / 16);
  EXPECT_THROW(layout_coverage(layout, Vec2(0, 4)), std::invalid_argument);
}

TEST(Layout, CopiesShareThePart) {
  LayoutInfo a(Vec2(1, 2), 30, box_part(1, 1), {rect(0, 0, 1, 1)});
  LayoutInfo b = a;
  a.part->page_position = Vec2(5, 6);
  EXPECT_EQ(b.part->page_position, Vec2(5, 6));
  a.polygons.clear();
  EXPECT_EQ(b.polygons.size(), 1u);
}
