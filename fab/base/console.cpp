/*
 * Sends program text to a replaceable sink and reports process use and stack traces. Plain and
 * printf-style messages alike end in write on the sink that current_console_sink picks for the
 * calling thread. Assertion reports from the debug library join the same path as debug text. A
 * back trace passes through a temporary file and a child process that demangles it, and the result
 * comes back as a post between two debug markers.
 */
#include "fab/base/console.h"

#include <execinfo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vorn/debug.h"
#include "vorn/format.h"

extern char** environ;

namespace plyvex {

namespace {

// Frames captured by a back trace.
constexpr int backtrace_frames = 50;

standard_sink the_standard_sink;
std::atomic<console_sink*> process_sink{&the_standard_sink};
thread_local console_sink* thread_sink = nullptr;

void write_formatted(message_kind kind, const char* format, va_list args) {
  current_console_sink().write(kind, vorn::vformat_helper(format, args));
}

// An assertion's report goes where the thread's debug text goes.
void report_assertion(const std::string& line) { debug_text(line + "\n"); }
// The constant exists for its initializer: the comma operator makes the call during static
// initialization, then yields true.
const bool assertion_reports_routed = (vorn::debug::set_report_function(&report_assertion), true);

// Runs "c++filt -n" with the file at path as its standard input and a pipe
// as its standard output; what it prints is posted. True when it ran and
// ended with status 0.
bool run_demangler(const char* path) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made in the child do not inherit O_CLOEXEC, so they survive the exec while the
  // original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char program[] = "c++filt";
  char option[] = "-n";
  char* argv[] = {program, option, nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  // The parent's copy of the write end is already closed, so read returns 0 once the child is
  // done. Draining the pipe before waitpid keeps a child with much output from blocking on a full
  // pipe.
  while (rc == 0 && ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) text.append(buffer, std::size_t(n));
  ::close(out[0]);
  // No child was started, so pid holds nothing to wait for.
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  if (!text.empty()) post_text(text);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

console_sink::~console_sink() = default;

void standard_sink::write(message_kind kind, const std::string& text) {
  FILE* stream = kind == message_kind::debug ? stderr : stdout;
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushed per message, so text is not left in the buffer if the process dies.
  std::fflush(stream);
}

void collecting_sink::write(message_kind kind, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.emplace_back(kind, text);
}

// Returns a copy made under the lock, so the caller can walk it while other threads write.
std::vector<std::pair<message_kind, std::string> > collecting_sink::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::string collecting_sink::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const auto& m : messages_) all += m.second;
  return all;
}

// The sink is not owned and must outlive its use here; null brings back the standard sink.
void set_console_sink(console_sink* sink) { process_sink = sink ? sink : &the_standard_sink; }

console_sink& current_console_sink() { return thread_sink ? *thread_sink : *process_sink.load(); }

// Scopes nest by saving the previous pointer, so they must end in reverse order, on the thread
// that made them.
scoped_console_sink::scoped_console_sink(console_sink& sink) : previous_(thread_sink) { thread_sink = &sink; }

scoped_console_sink::~scoped_console_sink() { thread_sink = previous_; }

void post_text(const std::string& text) { current_console_sink().write(message_kind::post, text); }
void debug_text(const std::string& text) { current_console_sink().write(message_kind::debug, text); }
void uerror_text(const std::string& text) { current_console_sink().write(message_kind::error, text); }

void post(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(message_kind::post, format, args);
  va_end(args);
}

void debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(message_kind::debug, format, args);
  va_end(args);
}

void uerror(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(message_kind::error, format, args);
  va_end(args);
}

int64_t get_mem_size() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// User plus system time over all threads: 1.5 s user and 0.25 s system give 1.75.
double get_cpu_time() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1000000.0 +
         double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1000000.0;
}

void print_backtrace() {
  void* frames[backtrace_frames];
  int n = backtrace(frames, backtrace_frames);
  debug_text("=================== BEGIN STACK BACKTRACE ===================\n");
  // A writable array, because mkstemp replaces the X's in place; run_demangler then opens the file
  // by that name, reading from its start.
  char path[] = "/tmp/plyvex-stack-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    debug("error: failed to open temporary file: %s\n", std::strerror(errno));
  } else {
    backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
    if (!run_demangler(path)) debug_text("error: c++filt failed\n");
  }
  debug_text("==================== END STACK BACKTRACE ====================\n");
}

}  // namespace plyvex
