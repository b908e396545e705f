// Fakes for the left panel tests: a design of live property objects (a
// write reaches the panel's handler as the framework's would), engine
// functions that log their calls, asynchronous imports the test ends, and
// commit timers the test fires.
#pragma once

#include "app/panels/LeftPanel.h"
#include "app/panels/panel_fakes.h"
#include "moravi/moravi.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zuzara_test {
// Apart from the other panels' fakes of the same names (one test program).
inline namespace left_fakes {

// A property object that reports each write back to its target, final.
class LiveProperty : public FakeProperty {
 public:
  using FakeProperty::FakeProperty;
  void set_double(double value, int mod) override {
    FakeProperty::set_double(value, mod);
    fire(2);
  }
  void set_enum(int value) override {
    FakeProperty::set_enum(value);
    fire(2);
  }
  void set_bool(bool value) override {
    FakeProperty::set_bool(value);
    fire(2);
  }
};

// The left panel's properties of one design, all present.
class LeftDesign {
 public:
  LeftDesign() {
    using T = moravi::property_t::type_t;
    auto add = [this](const char* name, double v, double min = -1e9, double max = 1e9, T type = T::real) {
      props_.emplace(name, std::make_unique<LiveProperty>(name, v, min, max, type));
    };
    for (const char* n : {"stage", "sliceMode", "modelUnits", "stockPreset", "joineryPreset", "sliceDistribution",
                          "stockUnits", "jointType", "dowelType", "rightPanelWidth", "reliefType", "optimizePanels"})
      add(n, 0, 0, 100, T::enumeration);
    for (const char* n : {"uniformScaling", "useOriginalSize", "splitPanels", "perforate", "doDowels"})
      add(n, 0, 0, 1, T::boolean);
    add("modelWidth", 10, 0.5, 100);
    add("modelHeight", 8, 0.5, 100);
    add("modelDepth", 6, 0.5, 100);
    add("numDepths1", 10, 1, 200);
    add("numDepths2", 12, 1, 200);
    add("depthDist1", 0.5, 0.01, 20);
    add("depthDist2", 0.75, 0.01, 20);
    add("notchWidth", 0.25, 0.05, 1);
    add("notchAngle", 45, 0, 90);
    add("numSimplifyVerticesBounded", 200, 4, 990);
    add("numSimplifyFaces", 396, 0, 1e6);
    add("stockHeight", 24, 1, 200);
    add("stockWidth", 48, 1, 200);
    add("stockDepth", 0.25, 0.01, 4);
    add("dowelDiameter", 0.3, 0.1, 2);
  }
  LiveProperty& operator[](const std::string& name) { return *props_.at(name); }
  zuzara::PropertyDictionary dict() const {
    zuzara::PropertyDictionary d;
    for (const auto& [name, p] : props_) d[name] = p.get();
    return d;
  }

 private:
  std::map<std::string, std::unique_ptr<LiveProperty>> props_;
};

// One call of an engine function.
struct EngineCall {
  std::string name;
  moravi::args_t args;
  int contextMode;
};

// Engine functions for a test: each logs its call and answers from its
// table (null unless set). Removed again when the test ends.
class FakeEngine {
 public:
  FakeEngine() {
    for (const char* n : {"fabGetFormOpenFilename", "fabImportFormByNameAsync", "fabReportImportError",
                          "clearCurrentDocumentFilename", "fabSetParentAssetID", "eraseCurrentDocumentUndo",
                          "autoCamInitHomeCamera", "fabRotateMesh", "getMfgPresets", "getJoineryPresets",
                          "fabPipelinePanelingEnabled", "isDowelPointPresent", "importDowelPoints"})
      add(n);
  }
  ~FakeEngine() {
    for (const auto& n : names_) moravi::dispatch::unregister_function(n);
  }
  void add(const std::string& name) {
    names_.push_back(name);
    moravi::dispatch::register_function(name, [this, name](const moravi::args_t& args) {
      calls.push_back({name, args, moravi::context_t::current_mode()});
      auto it = answers.find(name);
      return it == answers.end() ? moravi::value_t() : it->second();
    });
  }
  void remove(const std::string& name) { moravi::dispatch::unregister_function(name); }
  void answer(const std::string& name, moravi::value_t v) {
    answers[name] = [v] { return v; };
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c.name == name;
    return n;
  }
  const EngineCall* find(const std::string& name) const {
    for (const auto& c : calls)
      if (c.name == name) return &c;
    return nullptr;
  }

  std::vector<EngineCall> calls;
  std::map<std::string, std::function<moravi::value_t()>> answers;

 private:
  std::vector<std::string> names_;
};

// An import the test ends: start keeps the finalizer, end() runs it.
class FakeImport : public moravi::async_operation_t {
 public:
  struct Script {
    bool starts = true;
    bool succeeds = true;
    bool endsAtStart = false;  // the finalizer runs inside start
    std::string error = "The mesh has no faces.";
    int finalized = 0;
    bool cancelled = false;  // the user pressed Cancel
    std::function<void()> finalizer;
  };
  explicit FakeImport(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  bool start_with_finalizer(std::function<void()> finalizer) override {
    if (!script_->starts) return false;
    script_->finalizer = std::move(finalizer);
    if (script_->endsAtStart) script_->finalizer();
    return true;
  }
  bool finalize_op() override {
    ++script_->finalized;
    return script_->succeeds && !script_->cancelled;
  }
  std::string error_text() const override {
    return script_->cancelled ? "cancelled" : script_->succeeds ? "" : script_->error;
  }
  void cancel() override { script_->cancelled = true; }
  bool was_cancelled() const override { return script_->cancelled; }

 private:
  std::shared_ptr<Script> script_;
};

// What the panel asked of its partners, in order.
struct PartnerLog {
  std::vector<std::string> events;
  void wire(zuzara::LeftPanelHooks& h) {
    h.makeBottomBarHidden = [this](bool hide) { events.push_back(hide ? "bar hidden" : "bar shown"); };
    h.showBottomView = [this](const std::string& v) { events.push_back(v); };
    h.setImportName = [this](const std::string& n) { events.push_back("import name " + n); };
    h.setAssetID = [this](const std::string& v) { events.push_back("asset id '" + v + "'"); };
    h.setAssetLocalPath = [this](const std::string& v) { events.push_back("asset path '" + v + "'"); };
    h.adjustToWidth = [this](int w) { events.push_back("width " + std::to_string(w)); };
  }
  bool has(const std::string& e) const {
    for (const auto& x : events)
      if (x == e) return true;
    return false;
  }
};

inline moravi::value_t presetList(std::initializer_list<const char*> names) {
  moravi::value_t::list_t list;
  for (const char* n : names) list.push_back(moravi::value_t::map_t{{"name", n}});
  return list;
}

}  // namespace left_fakes
}  // namespace zuzara_test
