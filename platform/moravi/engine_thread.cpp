// The engine thread and the asynchronous operations that run on it.
#include "moravi/engine_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>
#include <future>

#include "fab/base/exceptions.h"
#include "fab/geom/run-state.h"

namespace moravi {

// Runs queued jobs one at a time on a single thread and builds cancellable operations on top. The
// thread starts in the constructor, after the mutex and queue it uses, because thread_ is declared
// last. start_with_finalizer posts the work, the job records its outcome in a mutex-guarded block
// shared with the operation, and finalize_op later reads that block and applies the result.
engine_thread_t::engine_thread_t() : thread_([this] { loop(); }) {}

engine_thread_t::~engine_thread_t() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void engine_thread_t::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void engine_thread_t::run_sync(const std::function<void()>& job) {
  // Queuing here would deadlock: the loop can't reach the new job while the current one waits for
  // it.
  if (on_engine_thread()) {
    job();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  // The job is captured by reference because this frame stays blocked in get() while it runs. The
  // promise is shared because std::function needs a copyable callable.
  post([&job, done] {
    try {
      job();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  result.get();
}

void engine_thread_t::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Tested before the queue is touched, so stopping wins even when jobs are waiting.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A job reports its own failures; nothing may end the thread.
    try {
      job();
    } catch (...) {
    }
  }
}

void post_to_main_thread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

engine_operation_t::engine_operation_t(engine_thread_t& thread, std::function<void(std::atomic<bool>&)> work,
                                       std::function<void()> apply)
    : thread_(thread), work_(std::move(work)), apply_(std::move(apply)), state_(std::make_shared<shared_t>()) {}

engine_operation_t::~engine_operation_t() { state_->cancel = true; }

bool engine_operation_t::start_with_finalizer(std::function<void()> finalizer) {
  if (started_ || !work_) return false;
  started_ = true;
  // The job holds its own copies and never touches this, so the operation may be destroyed while
  // the job is queued or running.
  auto state = state_;
  auto work = work_;
  thread_.post([state, work, finalizer = std::move(finalizer)] {
    bool ok = false;
    std::string error;
    if (state->cancel) {
      error = "cancelled";
    } else {
      try {
        // The libraries' long loops see the flag (check_cancelled).
        plyvex::run_state run;
        run.cancel = &state->cancel;
        plyvex::scoped_run_state in_force(run);
        work(state->cancel);
        ok = true;
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "the operation failed";
      } catch (...) {
        error = "the operation failed";
      }
    }
    {
      // The outcome is recorded before the finalizer is posted, so a finalize_op called from it
      // finds done set.
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
      state->ok = ok;
      state->error = error;
    }
    if (finalizer) post_to_main_thread(finalizer);
  });
  return true;
}

bool engine_operation_t::finalize_op() {
  if (finalized_) return success_;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->done) return false;  // asked before the work ended: not complete
    success_ = state_->ok;
    error = state_->error;
  }
  // Set before apply_ runs, so a repeated call returns the stored result without applying twice.
  finalized_ = true;
  if (success_ && apply_) {
    try {
      apply_();
    } catch (const std::exception& e) {
      success_ = false;
      error = e.what();
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->error = error;
    }
  }
  if (!success_ && on_failure_) on_failure_(error);
  return success_;
}

std::string engine_operation_t::error_text() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Both flags count: if the work succeeds but apply_ throws, ok stays true while success_ is
  // false, and the stored apply_ error is returned.
  return state_->ok && success_ ? std::string() : state_->error;
}

void engine_operation_t::cancel() {
  state_->cancel = true;
  if (on_cancel_) on_cancel_();
}

}  // namespace moravi
