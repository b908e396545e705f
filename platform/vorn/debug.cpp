/*
 * Turns a failed check into a line of text, passes it to the current report function and then
 * throws it. The function pointer is atomic, so it can be replaced while another thread reports.
 */
#include "vorn/debug.h"

#include <atomic>
#include <cstdio>

#include "vorn/format.h"

namespace vorn::debug {

namespace {

void report_on_stderr(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::atomic<report_function> reporter{&report_on_stderr};

}  // namespace

void set_report_function(report_function function) { reporter = function ? function : &report_on_stderr; }

void assertion_failed(const char* function, const char* file, unsigned int line, const char* condition,
                      const char* message) {
  // Passing null to %s is undefined, so missing texts print as "?".
  std::string text = format_helper("%s:%u: %s: assertion '%s' failed", file ? file : "?", line,
                                   function ? function : "?", condition ? condition : "?");
  if (message) text += format_helper(", %s", message);
  reporter.load()(text);
  throw assertion_error(text);
}

}  // namespace vorn::debug
