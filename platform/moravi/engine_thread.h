// The one engine thread: library work runs there, one job at a time, in the
// order given. Asynchronous operations run their work on it and post their
// finalizer back to the main thread; synchronous engine functions wait for
// their job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "moravi/moravi.h"

namespace moravi {

class engine_thread_t {
 public:
  engine_thread_t();
  // Waits for the job under way, drops the jobs not started and joins.
  ~engine_thread_t();
  engine_thread_t(const engine_thread_t&) = delete;
  engine_thread_t& operator=(const engine_thread_t&) = delete;

  // Queues a job; it runs after every job queued before it.
  void post(std::function<void()> job);
  // Runs the job on the engine thread and waits for it; an exception it
  // throws passes to the caller. Called on the engine thread itself it runs
  // the job at once.
  void run_sync(const std::function<void()>& job);
  bool on_engine_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Hands a callable to the main thread's event loop (Qt queued invocation on
// the application object); without an application it runs at once.
void post_to_main_thread(std::function<void()> fn);

// An operation whose work runs on an engine thread and whose result is
// applied to the document on the main thread by finalize_op.
class engine_operation_t : public async_operation_t {
 public:
  // work: runs on the engine thread; throws to fail (the exception's text is
  // the error text). apply: runs on the main thread in finalize_op after a
  // successful work; may throw to fail as well.
  engine_operation_t(engine_thread_t& thread, std::function<void(std::atomic<bool>& cancel)> work,
                     std::function<void()> apply);
  ~engine_operation_t() override;

  bool start_with_finalizer(std::function<void()> finalizer) override;
  bool finalize_op() override;
  std::string error_text() const override;
  // Asks the work to stop: a job not started yet fails at once with
  // "cancelled", a running one sees the flag (the libraries check it between
  // their stages and in their long loops) and the hook of on_cancel is told.
  void cancel() override;
  bool was_cancelled() const override { return state_->cancel; }
  bool started() const { return started_; }
  // Called on the main thread by finalize_op when the operation failed, with
  // its error text.
  void on_failure(std::function<void(const std::string&)> fn) { on_failure_ = std::move(fn); }
  // Called by cancel (a run context of the work's own to stop).
  void on_cancel(std::function<void()> fn) { on_cancel_ = std::move(fn); }

 private:
  struct shared_t {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    bool done = false;
    bool ok = false;
    std::string error;
  };
  engine_thread_t& thread_;
  std::function<void(std::atomic<bool>&)> work_;
  std::function<void()> apply_;
  std::function<void(const std::string&)> on_failure_;
  std::function<void()> on_cancel_;
  std::shared_ptr<shared_t> state_;
  bool started_ = false;
  bool finalized_ = false;
  bool success_ = false;
};

}  // namespace moravi
