// Shared helpers of the benchmark programs: sizes from the environment, a
// process-wide failure flag for disagreements with the peer, and the growth
// factor between the sizes of a sweep.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace bench_util {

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

}  // namespace bench_util
