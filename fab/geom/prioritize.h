// A value carried with a priority, ordered by the priority alone: a standard
// heap of them (std::make_heap / push_heap / pop_heap, std::priority_queue)
// gives the largest priority first, and an ordered set of them keeps one
// entry per priority, the first one inserted.
#pragma once

namespace plyvex {

template <class T, class P = double>
struct Prioritize {
  T value{};
  P priority{};

  friend bool operator<(const Prioritize& a, const Prioritize& b) { return a.priority < b.priority; }
  friend bool operator>(const Prioritize& a, const Prioritize& b) { return b.priority < a.priority; }
};

}  // namespace plyvex
