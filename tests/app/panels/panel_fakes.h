// Fakes of the framework's property objects and of the panels' controls,
// shared by the binding and preset editor tests.
#pragma once

#include "app/panels/PropertyBinding.h"
#include "moravi/moravi.h"

#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace zuzara_test {

// A property object that keeps what the panels write.
class FakeProperty : public moravi::property_t {
 public:
  FakeProperty(std::string name, double value, double min = -1e9, double max = 1e9,
               type_t type = type_t::real)
      : name_(std::move(name)), type_(type), value_(value), min_(min), max_(max) {}

  const std::string& name() const override { return name_; }
  type_t type() const override { return type_; }
  double double_value() const override { return value_; }
  double double_value_min() const override { return min_; }
  double double_value_max() const override { return max_; }
  int enum_value() const override { return static_cast<int>(value_); }
  bool bool_value() const override { return value_ != 0; }
  std::vector<std::string> enum_choices() const override { return {}; }
  void set_double(double value, int) override {
    doubleWrites.push_back(value);
    value_ = value;
  }
  void set_enum(int value) override {
    enumWrites.push_back(value);
    value_ = value;
  }
  void set_bool(bool value) override {
    ++boolWrites;
    value_ = value;
  }
  void set_target(target_t target) override { target_ = std::move(target); }

  bool hasTarget() const { return static_cast<bool>(target_); }
  // The framework reports a change.
  void fire(int code) {
    if (target_) target_(*this, code);
  }
  void setBounds(double min, double max) {
    min_ = min;
    max_ = max;
  }
  void setValue(double v) { value_ = v; }

  std::vector<double> doubleWrites;
  std::vector<int> enumWrites;
  int boolWrites = 0;

 private:
  std::string name_;
  type_t type_;
  double value_, min_, max_;
  target_t target_;
};

// A numeric field: shows a text, reads its leading number.
class FakeField : public zuzara::TextField {
 public:
  explicit FakeField(std::string text = "") : text(std::move(text)) {}
  double doubleValue() const override { return zuzara::numberFromText(text); }
  void setDoubleValue(double value) override { text = std::to_string(value); }
  void setStringValue(const std::string& t) override { text = t; }
  bool canSendAction() const override { return typed; }
  void setCanSendAction(bool can) override { typed = can; }
  // The user types a text.
  void type(const std::string& t) {
    text = t;
    typed = true;
  }

  std::string text;
  bool typed = false;
};

class FakeStepper : public zuzara::StepperButton {
 public:
  explicit FakeStepper(std::string cell) : cell_(std::move(cell)) {}
  std::string cellClassName() const override { return cell_; }

 private:
  std::string cell_;
};

inline const FakeStepper kUp("LPStepperUpCell");
inline const FakeStepper kDown("LPStepperDownCell");

// A commit timer the test fires by hand.
class ManualTimer : public zuzara::CommitTimer {
 public:
  void start(int ms, std::function<void()> fire) override {
    interval = ms;
    fire_ = std::move(fire);
    active_ = true;
    ++starts;
  }
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }
  // The interval has passed: a running timer fires once.
  void fire() {
    if (!active_) return;
    active_ = false;
    auto fire = fire_;
    if (fire) fire();
  }
  int interval = -1;
  int starts = 0;

 private:
  std::function<void()> fire_;
  bool active_ = false;
};

// Makes manual timers and keeps a pointer to each (the panel owns them).
struct ManualTimers {
  std::vector<ManualTimer*> made;
  zuzara::TimerFactory factory() {
    return [this] {
      auto t = std::make_unique<ManualTimer>();
      made.push_back(t.get());
      return std::unique_ptr<zuzara::CommitTimer>(std::move(t));
    };
  }
};

}  // namespace zuzara_test
