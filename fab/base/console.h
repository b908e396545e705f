// Console text and process diagnostics.
//
// The writers format printf-style, write the text exactly once with nothing
// added (no prefix, no newline) and flush before returning:
//   post   - standard output: progress, information, warnings;
//   debug  - standard error: tracing of internal steps;
//   uerror - standard output: error messages.
#pragma once

#include <cstdint>

namespace plyvex {

void post(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void uerror(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Peak resident set size of the process, in the platform's unit (kilobytes
// on Linux, bytes on macOS).
int64_t get_mem_size();

// User plus system CPU time of the process, in seconds.
double get_cpu_time();

// Prints the calling thread's 50 innermost frames, demangled by c++filt
// (run directly, never through a shell), on standard output, between a BEGIN
// and an END ruler on standard error. The raw frames stay in a file
// "/tmp/plyvex-stack-XXXXXX". Never throws; failures are reported between
// the rulers.
void print_backtrace();

}  // namespace plyvex
