// Console text and process diagnostics.
//
// The writers format printf-style and hand the text, exactly once and with
// nothing added (no prefix, no newline), to the console sink of the calling
// thread:
//   post   - progress, information, warnings;
//   debug  - tracing of internal steps;
//   uerror - error messages.
// The standard sink (the default) writes post and uerror text on standard
// output and debug text on standard error, flushing before it returns; it is
// the one place of the libraries that writes to the standard streams. A host
// or a run may put another sink in its place (set_console_sink, or
// scoped_console_sink for one thread).
#pragma once

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace plyvex {

void post(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void uerror(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The channel of a message.
enum class message_kind { post, debug, error };

// Receiver of console text. write may be called from any thread that has the
// sink in force; a sink shared between threads guards itself.
class console_sink {
 public:
  virtual ~console_sink();
  virtual void write(message_kind kind, const std::string& text) = 0;
};

// Writes to the standard streams as described above.
class standard_sink : public console_sink {
 public:
  void write(message_kind kind, const std::string& text) override;
};

// Keeps every message, in order; safe to share between threads.
class collecting_sink : public console_sink {
 public:
  void write(message_kind kind, const std::string& text) override;
  std::vector<std::pair<message_kind, std::string> > messages() const;
  std::string text() const;  // every message joined, in order
 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<message_kind, std::string> > messages_;
};

// The process-wide sink (not owned; it must outlive its use). A null sink
// puts the standard sink back.
void set_console_sink(console_sink* sink);
// The sink in force on the calling thread.
console_sink& current_console_sink();

// Puts a sink in force on the calling thread for the object's lifetime, over
// the process-wide one; scopes nest.
class scoped_console_sink {
 public:
  explicit scoped_console_sink(console_sink& sink);
  ~scoped_console_sink();
  scoped_console_sink(const scoped_console_sink&) = delete;
  scoped_console_sink& operator=(const scoped_console_sink&) = delete;

 private:
  console_sink* previous_;
};

// Writers for text already formatted.
void post_text(const std::string& text);
void debug_text(const std::string& text);
void uerror_text(const std::string& text);

// The text of values written one after another with operator<<.
template <class... T>
std::string stream_text(const T&... values) {
  std::ostringstream out;
  (out << ... << values);
  return out.str();
}

// Peak resident set size of the process, in the platform's unit (kilobytes
// on Linux, bytes on macOS).
int64_t get_mem_size();

// User plus system CPU time of the process, in seconds.
double get_cpu_time();

// Posts the calling thread's 50 innermost frames, demangled by c++filt (run
// directly, never through a shell), between a BEGIN and an END ruler written
// as debug text. The raw frames stay in a file "/tmp/plyvex-stack-XXXXXX".
// Never throws; failures are reported between the rulers.
void print_backtrace();

}  // namespace plyvex
