// State the library units carry from one call to the next within a run: the
// level sets' jitter generator and the DXF writer's previous point. A run
// owns one and puts it in force on its thread (scoped_run_state), so runs on
// different threads share nothing and every run starts from the same state.
// Outside a run each thread has a state of its own, living as long as the
// thread.
#pragma once

#include <atomic>
#include <functional>

#include "fab/base/random.h"
#include "vorn/vector.h"

namespace plyvex {

struct run_state {
  rng_t levelset_random{0};                  // origin jitter of the level sets, seed 0
  vorn::Vec2 dxf_previous{0, 0};             // last point any DXF plotter computed
  const std::atomic<bool>* cancel = nullptr; // the run's cancel flag, if any
  std::function<void(double)> progress;      // fraction of the current stage, if wanted
  int threads = 0;                           // threads one call may use inside itself; 0 or less: one per core
};

// The state in force on the calling thread.
run_state& current_run_state();

// Throws cancelled_error (fab/base/exceptions.h) when the run in force on the
// calling thread has been asked to stop; long loops call it once a round.
void check_cancelled();

// Tells the run in force how far the current stage is, 0 to 1; nothing
// outside a run that asked for progress.
void report_progress(double fraction);

// The threads a call may use inside itself, by the run in force: its
// setting, or one per core (at least one).
int worker_threads();

// Puts a state in force on the calling thread for the object's lifetime;
// scopes nest.
class scoped_run_state {
 public:
  explicit scoped_run_state(run_state& state);
  ~scoped_run_state();
  scoped_run_state(const scoped_run_state&) = delete;
  scoped_run_state& operator=(const scoped_run_state&) = delete;

 private:
  run_state* previous_;
};

}  // namespace plyvex
