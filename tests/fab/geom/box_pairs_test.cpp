#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/box-pairs.h"

namespace plyvex {
namespace {

using vorn::Vec3;

// Random boxes in the unit cube with sides up to `size`; every tenth one is
// a copy of an earlier one, and every seventh touches an earlier one's
// corner exactly, so that equal and touching boxes are in every set.
std::vector<box_t<3>> random_boxes(rng_t& gen, int n, double size) {
  std::vector<box_t<3>> boxes;
  for (int i = 0; i < n; i++) {
    if (i > 0 && i % 10 == 0) {
      boxes.push_back(boxes[std::size_t(random_int(gen, 0, i - 1))]);
      continue;
    }
    Vec3 lo(random_real(gen, 0.0, 1.0), random_real(gen, 0.0, 1.0), random_real(gen, 0.0, 1.0));
    if (i > 0 && i % 7 == 0) lo = boxes[std::size_t(random_int(gen, 0, i - 1))].max;
    const Vec3 d(random_real(gen, 0.0, size), random_real(gen, 0.0, size), random_real(gen, 0.0, size));
    boxes.push_back(box_t<3>(lo, lo + d));
  }
  return boxes;
}

using pair_set = std::multiset<std::pair<int, int>>;

TEST(BoxPairs, SelfPairsAreEveryOverlappingPairOnce) {
  rng_t gen(7);
  for (const int n : {0, 1, 2, 5, 37, 600}) {
    for (const double size : {0.02, 0.3}) {
      SCOPED_TRACE(testing::Message() << n << " boxes of size up to " << size);
      const auto boxes = random_boxes(gen, n, size);
      pair_set expected, found;
      for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
          if (boxes[std::size_t(i)].intersects(boxes[std::size_t(j)])) expected.emplace(i, j);
      box_pairs_t(boxes).self_pairs([&](int i, int j) { found.emplace(std::min(i, j), std::max(i, j)); });
      EXPECT_EQ(found, expected);
      if (n == 600 && size > 0.1) {
        EXPECT_GT(expected.size(), std::size_t(n));
      }
    }
  }
}

TEST(BoxPairs, PairsOfTwoSetsAreEveryOverlappingPairOnce) {
  rng_t gen(8);
  const std::pair<int, int> sizes[] = {{0, 10}, {10, 0}, {1, 1}, {3, 50}, {400, 250}};
  for (const auto& [na, nb] : sizes) {
    SCOPED_TRACE(testing::Message() << na << " against " << nb);
    const auto a = random_boxes(gen, na, 0.1), b = random_boxes(gen, nb, 0.1);
    pair_set expected, found;
    for (int i = 0; i < na; i++)
      for (int j = 0; j < nb; j++)
        if (a[std::size_t(i)].intersects(b[std::size_t(j)])) expected.emplace(i, j);
    box_pairs_t(a).pairs(box_pairs_t(b), [&](int i, int j) { found.emplace(i, j); });
    EXPECT_EQ(found, expected);
  }
}

// All boxes at one place (no axis to split along) still pair up, each pair once.
TEST(BoxPairs, CoincidentBoxes) {
  const std::vector<box_t<3>> same(9, box_t<3>(Vec3(1, 2, 3), Vec3(1, 2, 3)));
  pair_set found;
  box_pairs_t(same).self_pairs([&](int i, int j) { found.emplace(std::min(i, j), std::max(i, j)); });
  EXPECT_EQ(found.size(), std::size_t(9 * 8 / 2));
  const std::set<std::pair<int, int>> distinct(found.begin(), found.end());
  EXPECT_EQ(distinct.size(), found.size());
}

// A dense cluster and one far box: the cluster's boxes fall into one cell
// of the ordering curve, and still pair up exactly as the brute force says.
TEST(BoxPairs, ClusterNextToAFarBox) {
  rng_t gen(9);
  std::vector<box_t<3>> boxes;
  for (int i = 0; i < 300; i++) {
    const Vec3 lo(random_real(gen, 0.0, 1e-4), random_real(gen, 0.0, 1e-4), random_real(gen, 0.0, 1e-4));
    boxes.push_back(box_t<3>(lo, lo + Vec3::constant(random_real(gen, 0.0, 3e-5))));
  }
  boxes.push_back(box_t<3>(Vec3(1000, 1000, 1000), Vec3(1001, 1001, 1001)));
  pair_set expected, found;
  for (int i = 0; i < int(boxes.size()); i++)
    for (int j = i + 1; j < int(boxes.size()); j++)
      if (boxes[std::size_t(i)].intersects(boxes[std::size_t(j)])) expected.emplace(i, j);
  box_pairs_t(boxes).self_pairs([&](int i, int j) { found.emplace(std::min(i, j), std::max(i, j)); });
  EXPECT_EQ(found, expected);
  EXPECT_GT(expected.size(), std::size_t(100));
}

// Boxes with a NaN corner (a damaged model's faces) among the others: the
// others still pair up exactly as the brute force says, whether the NaN
// spoils the ordering curve's extent (every key then equal, the hierarchy
// split at medians) or not. What a NaN box pairs with is left open.
TEST(BoxPairs, BoxesWithNaNCornersPairWithNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const bool nan_first : {false, true}) {
    SCOPED_TRACE(nan_first ? "NaN box first" : "NaN boxes spread");
    rng_t gen(31);
    std::vector<box_t<3>> boxes = random_boxes(gen, 400, 0.05);
    for (std::size_t i = nan_first ? 0 : 5; i < boxes.size(); i += 13) {
      boxes[i].min[int(i % 3)] = nan;
      if (i % 2) boxes[i].max[int((i + 1) % 3)] = nan;
    }
    auto finite = [&](int i) {
      const box_t<3>& b = boxes[std::size_t(i)];
      return b.min == b.min && b.max == b.max;
    };
    pair_set expected, found;
    for (int i = 0; i < int(boxes.size()); i++)
      for (int j = i + 1; j < int(boxes.size()); j++)
        if (finite(i) && finite(j) && boxes[std::size_t(i)].intersects(boxes[std::size_t(j)])) expected.emplace(i, j);
    box_pairs_t(boxes).self_pairs([&](int i, int j) {
      if (finite(i) && finite(j)) found.emplace(std::min(i, j), std::max(i, j));
    });
    EXPECT_EQ(found, expected);
    EXPECT_GT(expected.size(), std::size_t(100));
  }
}

}  // namespace
}  // namespace plyvex
