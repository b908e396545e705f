#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <map>
#include <vector>

#include "fab/geom/union-find.h"

using namespace plyvex;

TEST(UnionFind, UntouchedKeysAreTheirOwnRoots) {
  union_find_t uf;
  EXPECT_TRUE(uf.is_root(42));
  EXPECT_EQ(uf.find(42), 42);
  EXPECT_EQ(uf.find_without_compress(-7), -7);
  EXPECT_TRUE(uf.is_root(42));
  EXPECT_EQ(uf.merge(5, 5), 5);
  EXPECT_TRUE(uf.is_root(5));
}

TEST(UnionFind, UnionByRankPicksTheRoot) {
  union_find_t uf;
  EXPECT_EQ(uf.merge(1, 2), 1);  // equal ranks keep the first root
  EXPECT_EQ(uf.find(2), 1);
  EXPECT_FALSE(uf.is_root(2));
  EXPECT_TRUE(uf.is_root(1));
  // 1 now outranks 3, so it stays the root although 3 comes first.
  EXPECT_EQ(uf.merge(3, 1), 1);
  for (long k : {1L, 2L, 3L}) EXPECT_EQ(uf.find(k), 1);
  // Merging inside one set changes no rank: afterwards 1 still ties with
  // another rank-1 root, and ties go to the first argument.
  EXPECT_EQ(uf.merge(3, 2), 1);
  EXPECT_EQ(uf.merge(10, 11), 10);
  EXPECT_EQ(uf.merge(10, 1), 10);
}

TEST(UnionFind, LargeAndNegativeKeys) {
  union_find_t uf;
  const long big = 1L << 60;
  uf.merge(-big, big);
  uf.merge(big, 0);
  EXPECT_EQ(uf.find(0), uf.find(-big));
  EXPECT_NE(uf.find(1), uf.find(0));
}

// The shapes where pointing a path at a key of its own set would close a loop:
// r hangs below a key on x's path, or below x's root.
TEST(UnionFind, CompressNeverMakesAParentLoop) {
  struct Case {
    const char* name;
    std::vector<std::pair<long, long>> build;  // compress(x, r) steps making the forest
    long x, r;
  };
  // Keys: 0 root, 1 below 0, 2 below 1, 3 below 1, 4 below 0.
  const std::vector<std::pair<long, long>> forest = {{1, 0}, {2, 1}, {3, 1}, {4, 0}};
  const Case cases[] = {
      {"r below a key of the path", forest, 2, 3},
      {"r below the root", forest, 2, 4},
      {"r is a child of x", forest, 1, 2},
      {"x is the root", forest, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    union_find_t uf;
    for (auto [a, b] : c.build) uf.compress(a, b);
    uf.compress(c.x, c.r);
    for (long k = 0; k <= 4; k++) EXPECT_EQ(uf.find_without_compress(k), 0) << "key " << k;
    for (long k = 0; k <= 4; k++) EXPECT_EQ(uf.find(k), 0) << "key " << k;
  }
}

TEST(UnionFind, CompressJoinsXsSetToRs) {
  union_find_t uf;
  uf.merge(1, 2);   // root 1
  uf.merge(7, 8);   // root 7
  uf.compress(2, 8);  // 2's path, root 1 included, now hangs under 8
  EXPECT_EQ(uf.find(1), 7);
  EXPECT_EQ(uf.find(2), 7);
  // r on x's own path: the path stops at r.
  union_find_t chain;
  chain.compress(1, 2);
  chain.compress(2, 3);
  chain.compress(1, 2);
  EXPECT_EQ(chain.find(1), 3);
  EXPECT_FALSE(chain.is_root(2));
}

// Random merges, compressions and finds against a plain labelling.
TEST(UnionFind, AgreesWithBruteForcePartition) {
  boost::random::mt19937 rng(20251217);
  boost::random::uniform_int_distribution<long> key(-20, 40);
  boost::random::uniform_int_distribution<int> op(0, 9);
  for (int round = 0; round < 20; round++) {
    union_find_t uf;
    std::map<long, int> label;
    auto label_of = [&](long k) {
      auto [it, fresh] = label.try_emplace(k, static_cast<int>(label.size()) + 1000);
      return it->second;
    };
    auto relabel = [&](int from, int to) {
      for (auto& [k, l] : label)
        if (l == from) l = to;
    };
    for (int step = 0; step < 80; step++) {
      long a = key(rng), b = key(rng);
      int o = op(rng);
      int la = label_of(a), lb = label_of(b);
      if (o < 5) {
        long root = uf.merge(a, b);
        relabel(la, lb);
        EXPECT_TRUE(uf.is_root(root));
        EXPECT_TRUE(root == uf.find_without_compress(a));
      } else if (o < 7) {
        uf.compress(a, b);
        relabel(la, lb);
      } else {
        uf.find(a);
      }
    }
    for (long a = -20; a <= 40; a++)
      for (long b = -20; b <= 40; b++) {
        bool same = label_of(a) == label_of(b);
        ASSERT_EQ(uf.find_without_compress(a) == uf.find_without_compress(b), same) << a << " " << b;
      }
    for (long a = -20; a <= 40; a++) {
      long r = uf.find(a);
      EXPECT_TRUE(uf.is_root(r));
      EXPECT_EQ(r, uf.find_without_compress(a));
    }
  }
}
