/*
 * Every question here goes to one state, the scoped one if a scope is open on this thread, else
 * the thread's own. Opening a scope saves the earlier pointer and closing it restores that
 * pointer, so scopes must close in reverse order.
 */
#include "fab/geom/run-state.h"

#include <algorithm>
#include <thread>

#include "fab/base/exceptions.h"

namespace plyvex {

namespace {

thread_local run_state thread_state;
thread_local run_state* in_force = nullptr;

}  // namespace

run_state& current_run_state() { return in_force ? *in_force : thread_state; }

void check_cancelled() {
  const run_state& state = current_run_state();
  // Relaxed order suffices, since nothing but the flag's own value is read.
  if (state.cancel && state.cancel->load(std::memory_order_relaxed)) throw cancelled_error();
}

void report_progress(double fraction) {
  const run_state& state = current_run_state();
  if (state.progress) state.progress(fraction);
}

int worker_threads() {
  const int setting = current_run_state().threads;
  if (setting > 0) return setting;
  // Asked once: the count comes from a system file, and small calls ask
  // for it often.
  static const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  return cores;
}

scoped_run_state::scoped_run_state(run_state& state) : previous_(in_force) { in_force = &state; }

scoped_run_state::~scoped_run_state() { in_force = previous_; }

}  // namespace plyvex
