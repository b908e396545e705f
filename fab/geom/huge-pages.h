// Large arrays that are about to be filled once are offered transparent
// huge pages. Where the system grants them on request, one page fault then
// maps 2 MB instead of 4 kB: for arrays of tens of megabytes that is most
// of the time spent filling them on a machine whose page faults are dear.
// Where it does not, the calls change nothing. Results never depend on it.
#pragma once

#include <cstddef>
#include <vector>

namespace plyvex {

// Advises the whole 2 MB pages inside [begin, begin + bytes) (a hint; a
// refusal is ignored).
void advise_huge_pages(const void* begin, size_t bytes);

// Reserves room for n elements and advises the part not yet filled, before
// anything writes to it.
template <class T>
void reserve_huge(std::vector<T>& v, size_t n) {
  if (v.capacity() >= n) return;
  v.reserve(n);
  advise_huge_pages(v.data() + v.size(), (n - v.size()) * sizeof(T));
}

// n copies of `value` in fresh storage advised before it is written.
template <class T>
std::vector<T> huge_filled(size_t n, const T& value) {
  std::vector<T> v;
  reserve_huge(v, n);
  v.assign(n, value);
  return v;
}

}  // namespace plyvex
