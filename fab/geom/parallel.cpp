/*
 * Spreads one loop over the calling thread and a pool that is joined before the call returns,
 * handing out indices through a shared atomic counter.
 */
#include "fab/geom/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "fab/base/console.h"
#include "fab/geom/run-state.h"

namespace plyvex {

void parallel_for(size_t n, int threads, const std::function<void(size_t)>& body) {
  const size_t workers = std::min(n, size_t(std::max(threads, 1)));
  if (workers <= 1) {
    for (size_t i = 0; i < n; i++) body(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex guard;
  size_t failed_index = n;
  std::exception_ptr failure;
  run_state& state = current_run_state();
  console_sink& sink = current_console_sink();
  auto work = [&] {
    // Indices go out in rising order and each one below n that is handed out gets run, so
    // everything below a failing index has already started; the lowest failure is therefore the
    // one a single thread would meet.
    for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < n;) {
      try {
        body(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(guard);
        if (i < failed_index) failed_index = i, failure = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  // The calling thread is a worker too: 4 workers start 3 threads.
  for (size_t w = 1; w < workers; w++) {
    try {
      pool.emplace_back([&] {
        scoped_run_state in_force(state);
        scoped_console_sink messages(sink);
        work();
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the work
    }
  }
  work();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace plyvex
