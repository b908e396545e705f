// Disjoint sets over arbitrary long keys, with path compression and union
// by rank. A key never mentioned is a set of its own; only keys that took
// part in a merge or compression use memory.
#pragma once

#include <unordered_map>

namespace plyvex {

class union_find_t {
 public:
  union_find_t();
  ~union_find_t();

  // True when x has no parent (every untouched key is a root).
  bool is_root(long x) const;
  // The root of x's set; every key on x's path is pointed at it.
  long find(long x) const;
  // The root of x's set; nothing changes.
  long find_without_compress(long x) const;
  // Points every key on x's path, its root included, at r, so that x's set
  // joins r's. When r is already in x's set but not on x's path, the path is
  // pointed at the common root instead: pointing it at r would close a loop.
  void compress(long x, long r) const;
  // Unites the sets of a and b and returns the root of the union (a's root
  // unless b's has the higher rank).
  long merge(long a, long b);

 private:
  long root_of(long x) const;
  void point_path_at(long x, long r) const;

  // Only keys below a root have a parent entry.
  mutable std::unordered_map<long, long> parent_;
  // A key without an entry has rank 0; ranks only grow.
  mutable std::unordered_map<long, unsigned char> rank_;
};

}  // namespace plyvex
