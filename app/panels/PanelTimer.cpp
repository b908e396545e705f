// The main loop's single-shot timer behind the deferred commits.
#include "app/panels/PropertyBinding.h"

#include <QTimer>

namespace zuzara {

namespace {

class QtCommitTimer : public CommitTimer {
 public:
  QtCommitTimer() {
    timer_.setSingleShot(true);
    // A commit one interval after the last click, not up to 5% earlier.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Copy: the callback may restart this timer.
      auto fire = fire_;
      if (fire) fire();
    });
  }
  void start(int ms, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(ms);
  }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace

std::unique_ptr<CommitTimer> makeMainLoopTimer() { return std::make_unique<QtCommitTimer>(); }

}  // namespace zuzara
