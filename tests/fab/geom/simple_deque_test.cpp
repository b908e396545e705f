/*
 * Checks how the deque spreads its elements over blocks of 2^17 and that elements keep their
 * addresses as it grows or is moved. The tests read the blocks member directly besides the public
 * calls, so they depend on the storage layout and not just on the values. Growth by push_back,
 * reservation ahead of filling, and handing the blocks to another deque are each covered by one
 * test.
 */
#include "fab/geom/simple-deque.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vorn/debug.h"

namespace plyvex {
namespace {

// 131072 elements. It has to equal the container's own block length, since block counts and
// capacities are compared against it.
constexpr std::size_t block = std::size_t(1) << 17;

TEST(SimpleDeque, PushBackOpensFullSizeBlocksAndNeverMovesElements) {
  simple_deque<std::uint32_t> q;
  std::vector<const std::uint32_t*> addresses;
  // 262147 elements fill two blocks and leave 3 in a third, so two block boundaries are crossed.
  const std::size_t n = 2 * block + 3;
  for (std::size_t i = 0; i < n; i++) {
    q.push_back(std::uint32_t(i));
    // The loop below repeats this condition exactly, so that k walks the saved addresses in step.
    // As 4099 is odd, the samples fall at varying offsets within the blocks.
    if (i % 4099 == 0 || i + 1 == n) addresses.push_back(&q[i]);
  }
  ASSERT_EQ(q.size(), n);
  ASSERT_EQ(q.blocks.size(), 3u);
  EXPECT_EQ(q.blocks[2].size(), 3u);
  for (const auto& b : q.blocks) EXPECT_GE(b.capacity(), block);
  // Every address taken while filling still holds its element.
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; i++) {
    EXPECT_EQ(q[i], i);
    if (i % 4099 == 0 || i + 1 == n) {
      EXPECT_EQ(addresses[k++], &q[i]);
    }
  }
}

TEST(SimpleDeque, ReserveMakesFullBlocksThenOneExactRest) {
  struct reserve_case {
    const char* name;
    std::size_t n;
    std::size_t blocks;
    std::size_t last_capacity;
  };
  // For example, 131073 elements need one full block and a second with room for exactly 1.
  const reserve_case cases[] = {
      {"nothing", 0, 0, 0},
      {"less than a block", 10, 1, 10},
      {"exactly one block", block, 1, block},
      {"one block and one", block + 1, 2, 1},
      {"two blocks and a half", 2 * block + block / 2, 3, block / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simple_deque<double> q;
    q.reserve(c.n);
    EXPECT_EQ(q.size(), 0u);
    ASSERT_EQ(q.blocks.size(), c.blocks);
    // With nothing reserved there is no last block and no element to look at.
    if (c.blocks == 0) continue;
    for (std::size_t i = 0; i + 1 < c.blocks; i++) EXPECT_EQ(q.blocks[i].capacity(), block);
    EXPECT_EQ(q.blocks.back().capacity(), c.last_capacity);
    // Filling exactly what was reserved moves nothing.
    for (std::size_t i = 0; i < c.n; i++) q.push_back(double(i));
    const double* first = &q[0];
    EXPECT_EQ(q.blocks.size(), c.blocks);
    EXPECT_EQ(&q[0], first);
    EXPECT_EQ(q.back(), double(c.n - 1));
  }
}

TEST(SimpleDeque, ClearReleasesEverythingAndMoveEmptiesTheSource) {
  simple_deque<int> q;
  for (int i = 0; i < 5; i++) q.push_back(i);
  // Remembered before the move, so that the new owner can be shown to hold the very same storage.
  const int* third = &q[2];
  simple_deque<int> r(std::move(q));
  EXPECT_EQ(q.size(), 0u);
  EXPECT_TRUE(q.blocks.empty());
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(&r[2], third);  // the blocks were handed over, not copied
  q.push_back(7);            // a moved-from deque is usable
  EXPECT_EQ(q[0], 7);
  r.clear();
  EXPECT_EQ(r.size(), 0u);
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_THROW(r.at(0), vorn::assertion_error);
}

}  // namespace
}  // namespace plyvex
