/*
 * Passes formatted trace lines to an installed sink, filtered by a process-wide set of enabled
 * codes.
 */
#include "dralo/debug.h"

#include <cstdarg>

#include "vorn/format.h"

namespace qxSupport {

Debug& Debug::getInstance() {
  static Debug instance;
  return instance;
}

void Debug::enable(int code, bool on) {
  if (on) codes_.insert(code);
  else codes_.erase(code);
}

void Debug::write(const std::string& function, int code, const std::string& line) const {
  if (sink_ && isEnabled(code)) sink_(function, code, line);
}

void DebugPrint::print(const char* format, ...) const {
  const Debug& d = Debug::getInstance();
  // Leaves before any formatting, so a print under a disabled code costs a set lookup and builds
  // no string.
  if (!d.isEnabled(code_)) return;
  va_list args;
  va_start(args, format);
  std::string line = vorn::vformat_helper(format, args);
  va_end(args);
  d.write(function_, code_, line);
}

}  // namespace qxSupport
