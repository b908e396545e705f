#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <algorithm>
#include <functional>
#include <queue>
#include <set>
#include <vector>

#include "fab/geom/prioritize.h"
#include "vorn/vector.h"

using plyvex::Prioritize;

namespace {
// A value with no order of its own: only the priority may order entries.
struct Candidate {
  int strand = 0;
  vorn::Vec3i cell;
};
}  // namespace

// Pushes and pops mixed as a marching front does them; the heap must always
// hand out the largest priority left, checked against a plain sorted list.
TEST(Prioritize, HeapGivesTheLargestPriorityFirst) {
  boost::random::mt19937 rng(5489);
  boost::random::uniform_int_distribution<int> pick(0, 20);
  std::vector<Prioritize<Candidate, double>> heap;
  std::vector<double> left;
  for (int i = 0; i < 30; i++) {
    const double p = pick(rng) * 0.5;
    heap.push_back({{i, vorn::Vec3i(i, -i, 0)}, p});
    left.push_back(p);
  }
  std::make_heap(heap.begin(), heap.end());
  int popped = 0;
  for (int step = 0; step < 200 && !heap.empty(); step++) {
    if (pick(rng) % 3 == 0) {
      const double p = pick(rng) * 0.5;
      heap.push_back({{100 + step, vorn::Vec3i()}, p});
      std::push_heap(heap.begin(), heap.end());
      left.push_back(p);
      continue;
    }
    std::pop_heap(heap.begin(), heap.end());
    const double top = heap.back().priority;
    heap.pop_back();
    auto best = std::max_element(left.begin(), left.end());
    ASSERT_EQ(top, *best);
    left.erase(best);
    popped++;
  }
  EXPECT_GT(popped, 50);
}

TEST(Prioritize, GreaterMakesASmallestFirstQueue) {
  std::priority_queue<Prioritize<int>, std::vector<Prioritize<int>>, std::greater<>> q;
  for (double p : {3.0, -1.0, 2.5, 7.0}) q.push({static_cast<int>(p * 10), p});
  std::vector<int> order;
  for (; !q.empty(); q.pop()) order.push_back(q.top().value);
  EXPECT_EQ(order, (std::vector<int>{-10, 25, 30, 70}));
}

// An ordered set sorts by priority and keeps, for equal priorities, the
// entry inserted first whatever its value.
TEST(Prioritize, OrderedSetKeepsTheFirstOfEqualPriorities) {
  std::set<Prioritize<int, double>> s;
  s.insert({7, 0.75});
  s.insert({3, 0.25});
  s.insert({9, 0.75});  // same priority as 7: not kept
  s.insert({1, 0.5});
  std::vector<int> values;
  for (const auto& e : s) values.push_back(e.value);
  EXPECT_EQ(values, (std::vector<int>{3, 1, 7}));
  EXPECT_FALSE((Prioritize<int>{1, 2.0} < Prioritize<int>{5, 2.0}));
  EXPECT_FALSE((Prioritize<int>{5, 2.0} < Prioritize<int>{1, 2.0}));
}
