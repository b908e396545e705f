#include "fab/geom/union-find.h"

#include "vorn/debug.h"

namespace plyvex {

union_find_t::union_find_t() = default;
union_find_t::~union_find_t() = default;

bool union_find_t::is_root(long x) const { return parent_.find(x) == parent_.end(); }

// Follows parent entries up to a key without one. A walk longer than the
// number of entries can only mean a loop in the forest; it is reported
// rather than followed for ever.
long union_find_t::root_of(long x) const {
  std::size_t steps = 0;
  for (auto i = parent_.find(x); i != parent_.end(); i = parent_.find(x)) {
    if (++steps > parent_.size())
      vorn::debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "parent entries form no loop", nullptr);
    x = i->second;
  }
  return x;
}

// Points each key from x up to (not including) r at r; when the walk ends at
// a root other than r, that root is hung under r.
void union_find_t::point_path_at(long x, long r) const {
  while (x != r) {
    auto i = parent_.find(x);
    if (i == parent_.end()) {
      parent_.emplace(x, r);
      return;
    }
    x = i->second;
    i->second = r;
  }
}

long union_find_t::find(long x) const {
  long r = root_of(x);
  point_path_at(x, r);
  return r;
}

long union_find_t::find_without_compress(long x) const { return root_of(x); }

void union_find_t::compress(long x, long r) const {
  // Walk up from x until r or the root.
  long top = x;
  while (top != r) {
    auto i = parent_.find(top);
    if (i == parent_.end()) break;
    top = i->second;
  }
  // r off the path but in the same set: hanging the path under r would loop.
  const bool loops = top != r && root_of(r) == top;
  point_path_at(x, loops ? top : r);
}

long union_find_t::merge(long a, long b) {
  const long ra = root_of(a), rb = root_of(b);
  const unsigned char rank_a = rank_[ra], rank_b = rank_[rb];
  const long root = rank_a < rank_b ? rb : ra;
  point_path_at(a, root);
  point_path_at(b, root);
  if (rank_a == rank_b && ra != rb) rank_[root]++;
  return root;
}

}  // namespace plyvex
