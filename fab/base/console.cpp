#include "fab/base/console.h"

#include <execinfo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>

extern char** environ;

namespace plyvex {

namespace {

// Frames captured by a back trace.
constexpr int backtrace_frames = 50;

void write_flushed(FILE* stream, const char* format, va_list args) {
  std::vfprintf(stream, format, args);
  std::fflush(stream);
}

// Runs "c++filt -n" with the file at path as its standard input and the
// process's standard output and error as its own. True when it ran and
// ended with status 0.
bool run_demangler(const char* path) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  char program[] = "c++filt";
  char option[] = "-n";
  char* argv[] = {program, option, nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void post(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_flushed(stdout, format, args);
  va_end(args);
}

void debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_flushed(stderr, format, args);
  va_end(args);
}

void uerror(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_flushed(stdout, format, args);
  va_end(args);
}

int64_t get_mem_size() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double get_cpu_time() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1000000.0 +
         double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1000000.0;
}

void print_backtrace() {
  void* frames[backtrace_frames];
  int n = backtrace(frames, backtrace_frames);
  std::cerr << "=================== BEGIN STACK BACKTRACE ===================" << std::endl;
  char path[] = "/tmp/plyvex-stack-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    std::cerr << "error: failed to open temporary file: " << std::strerror(errno) << std::endl;
  } else {
    backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
    if (!run_demangler(path)) std::cerr << "error: c++filt failed" << std::endl;
  }
  std::cerr << "==================== END STACK BACKTRACE ====================" << std::endl;
}

}  // namespace plyvex
