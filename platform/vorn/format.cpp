/*
 * Formats in two passes, the first measuring the length and the second writing the text.
 */
#include "vorn/format.h"

#include <cstdio>
#include <vector>

namespace vorn {

std::string vformat_helper(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up its argument list, so it works on a copy and leaves args for writing.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string format_helper(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vformat_helper(format, args);
  va_end(args);
  return out;
}

}  // namespace vorn
