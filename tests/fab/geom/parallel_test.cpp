#include "fab/geom/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/run-state.h"

namespace plyvex {
namespace {

// Every index runs once, whatever the thread count against the work.
TEST(ParallelFor, EveryIndexRunsOnce) {
  for (int threads : {0, 1, 3, 16}) {
    for (size_t n : {size_t(0), size_t(1), size_t(5), size_t(1000)}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " indices");
      std::vector<std::atomic<int>> runs(n);
      parallel_for(n, threads, [&](size_t i) { runs[i]++; });
      for (size_t i = 0; i < n; i++) EXPECT_EQ(runs[i].load(), 1) << i;
    }
  }
}

// The exception of the lowest failing index comes out, as on one thread.
TEST(ParallelFor, TheLowestFailingIndexIsRethrown) {
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    try {
      parallel_for(400, threads, [](size_t i) {
        if (i == 37 || i == 38 || i == 390) throw std::runtime_error("index " + std::to_string(i));
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "index 37");
    }
  }
}

// Workers see the caller's run state (its settings, its cancel flag) and
// write to the caller's console sink.
TEST(ParallelFor, WorkersCarryTheCallersRunStateAndSink) {
  run_state state;
  state.threads = 3;
  std::atomic<bool> cancel{false};
  state.cancel = &cancel;
  scoped_run_state in_force(state);
  collecting_sink sink;
  scoped_console_sink messages(sink);
  std::atomic<int> same_state{0};
  parallel_for(64, 4, [&](size_t i) {
    same_state += &current_run_state() == &state;
    post("piece %zu\n", i);
  });
  EXPECT_EQ(same_state.load(), 64);
  std::vector<int> posted(64, 0);
  for (const auto& [kind, text] : sink.messages()) {
    size_t i = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "piece %zu", &i), 1) << text;
    ASSERT_LT(i, posted.size());
    posted[i]++;
  }
  EXPECT_EQ(posted, std::vector<int>(64, 1));
  cancel = true;
  EXPECT_THROW(parallel_for(8, 4, [](size_t) { check_cancelled(); }), cancelled_error);
}

// The run's setting decides; 0 or less means one per core.
TEST(WorkerThreads, FollowsTheRunsSetting) {
  run_state state;
  scoped_run_state in_force(state);
  EXPECT_GE(worker_threads(), 1);
  state.threads = 5;
  EXPECT_EQ(worker_threads(), 5);
  state.threads = -2;
  EXPECT_GE(worker_threads(), 1);
}

}  // namespace
}  // namespace plyvex
