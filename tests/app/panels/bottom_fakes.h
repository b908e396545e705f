// Fakes for the bottom bar tests: engine functions that record their calls,
// a property that records the phase of each write, a timer the test fires,
// and an asynchronous operation the test ends.
#pragma once

#include "app/panels/PropertyBinding.h"
#include "app/panels/panel_fakes.h"
#include "moravi/moravi.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zuzara_test {
// Apart from the other panels' fakes of the same names (one test program).
inline namespace bottom_fakes {

// One call of an engine function, with the context mode it ran in.
struct EngineCall {
  std::string name;
  moravi::args_t args;
  int contextMode;
};

// Registers engine functions for one test and removes them again. Each
// records its calls and answers what the test gave (null by default).
class FakeEngine {
 public:
  ~FakeEngine() {
    for (const auto& name : names_) moravi::dispatch::unregister_function(name);
  }
  void answer(const std::string& name, std::function<moravi::value_t(const moravi::args_t&)> fn) {
    names_.push_back(name);
    moravi::dispatch::register_function(name, [this, name, fn](const moravi::args_t& args) {
      calls.push_back({name, args, moravi::context_t::current_mode()});
      return fn ? fn(args) : moravi::value_t();
    });
  }
  void answer(const std::string& name, moravi::value_t value) {
    answer(name, [value](const moravi::args_t&) { return value; });
  }
  // The names called, in order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }

  std::vector<EngineCall> calls;

 private:
  std::vector<std::string> names_;
};

// "fabPlansComputed" answered from a flag, apart from the recorded calls.
class PlansComputedFlag {
 public:
  PlansComputedFlag() {
    moravi::dispatch::register_function("fabPlansComputed",
                                        [this](const moravi::args_t&) { return moravi::value_t(computed); });
  }
  ~PlansComputedFlag() { moravi::dispatch::unregister_function("fabPlansComputed"); }
  PlansComputedFlag(const PlansComputedFlag&) = delete;
  PlansComputedFlag& operator=(const PlansComputedFlag&) = delete;
  bool computed = true;
};

// A property that also keeps the phase of each double write.
class PhasedProperty : public FakeProperty {
 public:
  using FakeProperty::FakeProperty;
  void set_double(double value, int mod) override {
    phased.emplace_back(value, mod);
    FakeProperty::set_double(value, mod);
  }
  std::vector<std::string> enum_choices() const override { return choices; }
  std::vector<std::pair<double, int>> phased;
  std::vector<std::string> choices;
};

// What the test sees of an asynchronous engine operation, kept apart from
// the operation (which the framework owns and may discard once finalized).
struct OperationRecord {
  bool succeeds = true;
  bool startable = true;
  std::function<void()> finalizer;  // kept at the start
  int finalized = 0;
  int finalizeMode = -1;  // the context mode finalize_op ran in
  // The engine thread ended the work: the finalizer runs on the main thread.
  void finish() {
    auto f = std::move(finalizer);
    finalizer = nullptr;
    if (f) f();
  }
};

class FakeOperation : public moravi::async_operation_t {
 public:
  explicit FakeOperation(std::shared_ptr<OperationRecord> record) : record_(std::move(record)) {}
  bool start_with_finalizer(std::function<void()> finalizer) override {
    if (!record_->startable) return false;
    record_->finalizer = std::move(finalizer);
    return true;
  }
  bool finalize_op() override {
    ++record_->finalized;
    record_->finalizeMode = moravi::context_t::current_mode();
    return record_->succeeds;
  }
  std::string error_text() const override { return record_->succeeds ? "" : "failed"; }

 private:
  std::shared_ptr<OperationRecord> record_;
};

}  // namespace bottom_fakes
}  // namespace zuzara_test
