#include "fab/geom/huge-pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace plyvex {

namespace {

// The transparent huge page of x86-64 and of most other 64-bit systems.
constexpr uintptr_t huge_page = uintptr_t(1) << 21;

}  // namespace

void advise_huge_pages(const void* begin, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t first = (uintptr_t(begin) + huge_page - 1) & ~(huge_page - 1);
  const uintptr_t last = (uintptr_t(begin) + bytes) & ~(huge_page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace plyvex
