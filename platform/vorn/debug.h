// Failed internal checks. assertion_failed reports one line naming the
// function text, source path, line and condition (on standard error unless a
// report function is set), then throws assertion_error carrying the same
// text. It never ends the process and never returns to the failing code.
#pragma once

#include <stdexcept>
#include <string>

namespace vorn {

class assertion_error : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace debug {

// Receiver of an assertion's report line (given without a newline). Null
// puts the default back, which writes the line on standard error.
using report_function = void (*)(const std::string& line);
void set_report_function(report_function function);

[[noreturn]] void assertion_failed(const char* function, const char* file, unsigned int line,
                                   const char* condition, const char* message);

}  // namespace debug
}  // namespace vorn

// Checks a condition; the report names the enclosing function as the
// compiler spells it. Code whose report text is fixed calls
// vorn::debug::assertion_failed directly with that text.
#define VORN_ASSERT(condition)                                                                   \
  do {                                                                                           \
    if (!(condition))                                                                            \
      ::vorn::debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, #condition, nullptr); \
  } while (0)
