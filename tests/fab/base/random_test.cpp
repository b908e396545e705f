#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "fab/base/random.h"

using plyvex::rng_t;

// The 10000th output of MT19937 with its default seed is fixed by the
// generator's definition.
TEST(Random, GeneratorIsMt19937) {
  rng_t gen;
  uint32_t x = 0;
  for (int i = 0; i < 10000; i++) x = gen();
  EXPECT_EQ(x, 4123659995u);
}

// Over [0, 2^31 - 1] one draw is one raw output shifted right by one.
TEST(Random, IntOver31BitsKeepsTheUpperBits) {
  rng_t gen(42), raw(42);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(plyvex::random_int(gen, 0, 2147483647), int(raw() >> 1)) << i;
  EXPECT_EQ(gen, raw);
}

TEST(Random, RealIsOneOutputScaled) {
  rng_t gen(7), raw(7);
  for (int i = 0; i < 1000; i++) {
    double want = double(raw()) / 4294967296.0 * (5.0 - -3.0) + -3.0;
    ASSERT_EQ(plyvex::random_real(gen, -3.0, 5.0), want) << i;
  }
  EXPECT_EQ(gen, raw);
}

TEST(Random, SmallRangeStaysInsideAndReachesEveryValue) {
  rng_t gen(1);
  std::set<int> seen;
  for (int i = 0; i < 600; i++) {
    int k = plyvex::random_int(gen, -2, 3);
    ASSERT_GE(k, -2);
    ASSERT_LE(k, 3);
    seen.insert(k);
  }
  EXPECT_EQ(seen.size(), 6u);
  for (int i = 0; i < 1000; i++) {
    double u = plyvex::random_unit(gen);
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}
