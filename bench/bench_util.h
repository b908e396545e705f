// Shared helpers of the benchmark programs: sizes from the environment, a
// process-wide failure flag for disagreements with the peer, and the growth
// factor between the sizes of a sweep.
// Also: a job run in a child process killed at a time cap (peers that may
// take too long), the bytes it sends back, and the cores a call kept busy.
#pragma once

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "fab/base/console.h"
#include "fab/geom/run-state.h"

namespace bench_util {

// Keeps the library's progress notes off a benchmark's report: errors still
// reach the standard streams, notes and debugging text are dropped.
class errors_only_sink : public plyvex::console_sink {
 public:
  void write(plyvex::message_kind kind, const std::string& text) override {
    if (kind == plyvex::message_kind::error) standard_.write(kind, text);
  }

 private:
  plyvex::standard_sink standard_;
};

// Runs fn with the library's work spread over `threads` threads (0: all cores).
template <class F>
auto with_threads(int threads, F&& fn) {
  plyvex::run_state state;
  state.threads = threads;
  plyvex::scoped_run_state scope(state);
  return fn();
}

// The threads the library uses when left to choose: one per core.
inline int all_threads() {
  plyvex::run_state state;
  plyvex::scoped_run_state scope(state);
  return plyvex::worker_threads();
}

// Comma-separated integers from the environment variable, else fallback.
inline std::vector<long> sizes_from_env(const char* name, std::vector<long> fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  std::vector<long> out;
  for (const char* p = text; *p;) {
    char* end;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    if (v > 0) out.push_back(v);
    p = *end ? end + 1 : end;
  }
  return out.empty() ? fallback : out;
}

// Set once any comparison with a peer failed; main returns non-zero then.
inline bool& failed() {
  static bool flag = false;
  return flag;
}

// Records a disagreement (already printed by the caller, or printed here),
// and marks the running benchmark, if any, as failed.
inline void fail(const std::string& what, benchmark::State* state = nullptr) {
  std::printf("DISAGREEMENT: %s\n", what.c_str());
  std::fflush(stdout);
  failed() = true;
  if (state) state->SkipWithError(what.c_str());
}

// Registers f under name with one run per argument.
inline benchmark::internal::Benchmark* register_sizes(const char* name, void (*f)(benchmark::State&),
                                                      const std::vector<long>& args) {
  auto* b = benchmark::RegisterBenchmark(name, f);
  for (long a : args) b->Arg(a);
  return b;
}

// The exit status: 1 after a disagreement.
inline int exit_status() {
  if (failed()) std::printf("\nFAILED: our results and a peer's disagree (see DISAGREEMENT above)\n");
  return failed() ? 1 : 0;
}

// Prints, for each series of (size, time) pairs, the time ratio between
// consecutive sizes and the size ratio it is set against.
inline void print_growth(const std::string& series, const std::map<long, double>& times) {
  if (times.size() < 2) return;
  std::printf("growth %s:", series.c_str());
  auto prev = times.begin();
  for (auto it = std::next(prev); it != times.end(); prev = it++)
    std::printf("  %ld->%ld x%.2f (size x%.2f)", prev->first, it->first, it->second / std::max(prev->second, 1e-12),
                double(it->first) / double(prev->first));
  std::printf("\n");
}

// A console reporter that gathers real times per name "series/argument"
// (the last numeric path component) and prints the growth factors at the
// end; to_size turns the argument (a subdivision level, say) into the size
// it stands for.
class growth_reporter : public benchmark::ConsoleReporter {
 public:
  explicit growth_reporter(long (*to_size)(long) = nullptr) : to_size_(to_size) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      std::string name = r.benchmark_name();
      for (const char* cut : {"/iterations:", "/manual_time", "/real_time"}) name = name.substr(0, name.find(cut));
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      char* end;
      const long size = std::strtol(name.c_str() + slash + 1, &end, 10);
      if (*end || size <= 0) continue;
      series_[name.substr(0, slash)][to_size_ ? to_size_(size) : size] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, times] : series_) print_growth(name, times);
  }

 private:
  long (*to_size_)(long);
  std::map<std::string, std::map<long, double>> series_;
};

// ---------------------------------------------------------------------------
// Peers run in a child process under a time cap, and what they send back.

// A positive number of seconds from the environment variable, else fallback.
inline double seconds_from_env(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end;
  const double v = std::strtod(text, &end);
  return end != text && v > 0 ? v : fallback;
}

// Wall-clock seconds since a start point.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds (user and system, every thread) this process has used;
// against the wall time of a stretch it tells how many cores the stretch
// kept busy.
inline double process_cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + 1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

// The wall time and the cores kept busy (processor time over wall time) of
// one call of f.
struct timed_call {
  double seconds = 0;
  double cores = 0;
};
inline timed_call time_call(const std::function<void()>& f) {
  const double cpu0 = process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  f();
  timed_call t;
  t.seconds = seconds_since(t0);
  t.cores = (process_cpu_seconds() - cpu0) / std::max(t.seconds, 1e-9);
  return t;
}

// Bytes a child process sends back: plain values and vectors of them, in
// the order they are read.
class packer {
 public:
  template <class T>
  packer& put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  template <class T>
  packer& put_vector(const std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    put(std::uint64_t(v.size()));
    bytes_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    return *this;
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads what a packer wrote, in the same order; throws std::runtime_error
// when the bytes run out.
class unpacker {
 public:
  explicit unpacker(const std::string& bytes) : bytes_(bytes) {}
  template <class T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    take(&v, sizeof v);
    return v;
  }
  template <class T>
  std::vector<T> get_vector() {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto n = get<std::uint64_t>();
    if (n > (bytes_.size() - at_) / std::max<std::size_t>(sizeof(T), 1))
      throw std::runtime_error("unpacker: short vector");
    std::vector<T> v(n);
    take(v.data(), n * sizeof(T));
    return v;
  }

 private:
  void take(void* out, std::size_t n) {
    if (bytes_.size() - at_ < n) throw std::runtime_error("unpacker: out of bytes");
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
  }
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// What a job run in a child process gave back.
struct child_outcome {
  bool finished = false;   // the child sent its whole answer and exited normally
  bool timed_out = false;  // the child was killed at the cap
  std::string bytes;       // the job's answer, when finished
  std::string failure;     // why it did not finish, in words
};

// Runs job in a forked child process and waits for it at most cap_seconds,
// killing it (SIGKILL) at the cap; the child sends back the string job
// returns. The child's own time measures stay the job's to take and send.
inline child_outcome run_in_child(double cap_seconds, const std::function<std::string()>& job) {
  child_outcome out;
  int fd[2];
  if (pipe(fd) != 0) {
    out.failure = "no pipe";
    return out;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fd[0]);
    close(fd[1]);
    out.failure = "no child process";
    return out;
  }
  if (pid == 0) {
    close(fd[0]);
    int status = 0;
    try {
      std::string answer = job();
      const std::uint64_t n = answer.size();
      answer.insert(0, reinterpret_cast<const char*>(&n), sizeof n);
      for (std::size_t at = 0; at < answer.size();) {
        const ssize_t w = write(fd[1], answer.data() + at, answer.size() - at);
        if (w <= 0) _exit(3);
        at += std::size_t(w);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child job failed: %s\n", e.what());
      status = 2;
    } catch (...) {
      status = 2;
    }
    std::fflush(nullptr);
    _exit(status);
  }
  close(fd[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(cap_seconds);
  std::string got;
  char chunk[1 << 16];
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      out.timed_out = true;
      break;
    }
    pollfd p{fd[0], POLLIN, 0};
    const int ready = poll(&p, 1, int(std::min(left * 1000 + 1, 60000.0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t r = read(fd[0], chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got.append(chunk, std::size_t(r));
  }
  close(fd[0]);
  if (out.timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out.timed_out) {
    char text[64];
    std::snprintf(text, sizeof text, "did not finish in %g s", cap_seconds);
    out.failure = text;
    return out;
  }
  std::uint64_t n = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.size() < sizeof n) {
    out.failure = WIFSIGNALED(status) ? "child killed by signal " + std::to_string(WTERMSIG(status))
                                      : "child failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
    return out;
  }
  std::memcpy(&n, got.data(), sizeof n);
  if (got.size() != sizeof n + n) {
    out.failure = "child sent a short answer";
    return out;
  }
  out.bytes = got.substr(sizeof n);
  out.finished = true;
  return out;
}

// Registers a one-iteration entry whose time is one already measured, for
// the report (and the growth factors of growth_reporter).
inline void register_measured(const std::string& name, double seconds) {
  benchmark::RegisterBenchmark(name.c_str(), [seconds](benchmark::State& s) {
    for (auto _ : s) s.SetIterationTime(seconds);
  })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace bench_util
