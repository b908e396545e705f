// Block container with stable element addresses: elements live in blocks of
// 2^17 records, so appending never moves the elements already stored (as long
// as every block stays within the capacity reserved for it). The
// non-manifold triangle soup keeps its records in it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "fab/geom/huge-pages.h"
#include "vorn/debug.h"

namespace plyvex {

template <class T>
class simple_deque {
 public:
  static constexpr std::size_t block_bits = 17;
  static constexpr std::size_t block_size = std::size_t(1) << block_bits;  // 131072 records per block
  static constexpr std::size_t block_mask = block_size - 1;

  std::size_t count = 0;                // number of elements
  std::vector<std::vector<T>> blocks;  // element i is blocks[i >> 17][i & 0x1ffff]

  simple_deque() = default;
  simple_deque(const simple_deque&) = default;
  simple_deque& operator=(const simple_deque&) = default;
  // A moved-from deque is empty; the moved blocks keep their element addresses.
  simple_deque(simple_deque&& o) noexcept : count(std::exchange(o.count, 0)), blocks(std::move(o.blocks)) {
    o.blocks.clear();
  }
  simple_deque& operator=(simple_deque&& o) noexcept {
    if (this != &o) {
      count = std::exchange(o.count, 0);
      blocks = std::move(o.blocks);
      o.blocks.clear();
    }
    return *this;
  }

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }

  // Reserves room for n elements: full blocks of 2^17 records, then a last
  // block of exactly the remaining capacity. Stored elements stay in place.
  void reserve(std::size_t n) {
    std::size_t full = n >> block_bits, rest = n & block_mask;
    blocks.reserve(full + (rest > 0 ? 1 : 0));
    for (std::size_t i = 0; i < full; i++) {
      if (i >= blocks.size()) blocks.emplace_back();
      reserve_huge(blocks[i], block_size);
    }
    if (rest > 0) {
      if (full >= blocks.size()) blocks.emplace_back();
      reserve_huge(blocks[full], rest);
    }
  }

  // Makes the size n: new elements are value-initialised, elements past n
  // dropped. Stored elements below n stay in place when n fits the capacity
  // reserved.
  void resize(std::size_t n) {
    reserve(n);
    for (std::size_t b = 0; b < blocks.size(); b++) {
      const std::size_t start = b << block_bits;
      blocks[b].resize(n > start ? std::min(block_size, n - start) : 0);
    }
    count = n;
  }

  // Appends a copy of x, opening a new full-size block when the last one is full.
  void push_back(const T& x) {
    if (blocks.empty() || blocks.back().size() == block_size) {
      blocks.emplace_back();
      blocks.back().reserve(block_size);
    }
    blocks[count >> block_bits].push_back(x);
    ++count;
  }

  T& operator[](std::size_t i) { return blocks[i >> block_bits][i & block_mask]; }
  const T& operator[](std::size_t i) const { return blocks[i >> block_bits][i & block_mask]; }
  T& back() { return (*this)[count - 1]; }
  const T& back() const { return (*this)[count - 1]; }

  // Element i with a bounds check; an index at or past the end is a failed assertion.
  T& at(std::size_t i) {
    if (i >= count)
      vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/simple-deque", __LINE__, "i < count", nullptr);
    return (*this)[i];
  }
  const T& at(std::size_t i) const { return const_cast<simple_deque*>(this)->at(i); }

  // Drops every element and releases every block.
  void clear() {
    count = 0;
    std::vector<std::vector<T>>().swap(blocks);
  }
};

}  // namespace plyvex
