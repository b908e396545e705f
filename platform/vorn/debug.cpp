#include "vorn/debug.h"

#include <cstdio>

#include "vorn/format.h"

namespace vorn::debug {

void assertion_failed(const char* function, const char* file, unsigned int line, const char* condition,
                      const char* message) {
  std::string text = format_helper("%s:%u: %s: assertion '%s' failed", file ? file : "?", line,
                                   function ? function : "?", condition ? condition : "?");
  if (message) text += format_helper(", %s", message);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  throw assertion_error(text);
}

}  // namespace vorn::debug
