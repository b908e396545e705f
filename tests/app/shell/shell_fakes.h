// The shell tests' fixtures: a fake engine that records every call by name
// and answers from a table, a fake asynchronous import, and a delegate over
// private settings with the usage events recorded.
#pragma once

#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "moravi/moravi.h"
#include "support/fake-dialogs.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zuzara_shell_test {

using moravi::args_t;
using moravi::value_t;

// Every engine function the shell calls, recorded; answers from `answers`
// (null when absent) or from a function set with on().
class FakeEngine {
 public:
  FakeEngine() {
    for (const char* name :
         {"getCurrentTool", "openDocumentWithFilename", "openDocumentWithFilenameNoConfirm", "haveCurrentDocument",
          "hasCurrentDocumentBeenModified", "getCurrentDocumentFilename", "newDocumentSkipConfirm",
          "fabGetFormFilenameByIndex", "fabImportFormByName", "autoCamInitHomeCamera", "isValidPacketFile",
          "fabImportFormByNameAsync", "fabReportImportError", "clearCurrentDocumentFilename", "fabSetParentAssetID",
          "eraseCurrentDocumentUndo", "saveDocumentAsWithThumbSize", "fabPipelineModelExists", "fabPipelineExists",
          "fabPipelineSlicingEnabled", "fabPipelinePanelingEnabled", "fabPipelineThreeDSlicingEnabled",
          "fabSlicesSTLExport", "fabPanelsSTLExport", "fabThreeDSlicesSTLExport", "fabSlicesOBJExport",
          "fabPanelsOBJExport", "fabThreeDSlicesOBJExport", "getModelSize", "fabSTLExport"}) {
      const std::string n = name;
      moravi::dispatch::register_function(n, [this, n](const args_t& args) {
        calls.push_back({n, args});
        if (auto it = handlers.find(n); it != handlers.end()) return it->second(args);
        auto it = answers.find(n);
        return it == answers.end() ? value_t() : it->second;
      });
      names_.push_back(n);
    }
  }
  ~FakeEngine() {
    for (const auto& n : names_) moravi::dispatch::unregister_function(n);
  }

  void on(const std::string& name, std::function<value_t(const args_t&)> fn) { handlers[name] = std::move(fn); }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c.first == name;
    return n;
  }
  // The arguments of the last call of a function (empty when never called).
  args_t lastArgs(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->first == name) return it->second;
    return {};
  }
  // The names called, in order, among the given ones.
  std::vector<std::string> sequence(const std::vector<std::string>& among) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      for (const auto& a : among)
        if (c.first == a) out.push_back(a);
    return out;
  }
  // A design with a model, a pipeline and the slicing technique.
  void loadDesign(bool modified = true) {
    answers["fabPipelineModelExists"] = true;
    answers["fabPipelineExists"] = true;
    answers["fabPipelineSlicingEnabled"] = true;
    answers["haveCurrentDocument"] = true;
    answers["hasCurrentDocumentBeenModified"] = modified;
  }

  std::map<std::string, value_t> answers;
  std::map<std::string, std::function<value_t(const args_t&)>> handlers;
  std::vector<std::pair<std::string, args_t>> calls;

 private:
  std::vector<std::string> names_;
};

// An import that finishes on a later turn of the event loop: its finalizer
// is posted with a zero timer when it starts.
class FakeImport : public moravi::async_operation_t {
 public:
  FakeImport(bool succeeds, std::function<void()> atFinish = {})
      : succeeds_(succeeds), atFinish_(std::move(atFinish)) {}
  bool start_with_finalizer(std::function<void()> finalizer) override {
    ++starts;
    QTimer::singleShot(0, [finalizer] { finalizer(); });
    return true;
  }
  bool finalize_op() override {
    ++finalizes;
    if (atFinish_) atFinish_();
    return succeeds_;
  }
  std::string error_text() const override { return succeeds_ ? "" : "not a mesh"; }
  int starts = 0, finalizes = 0;

 private:
  bool succeeds_;
  std::function<void()> atFinish_;
};

struct RecordedEvent {
  std::string name;
  zuzara::EventFields fields;
};

// A delegate and its main window over private settings and fake dialogs,
// with the usage events recorded.
struct ShellFixture {
  QTemporaryDir folder;
  QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};
  zuzara::testing::FakeDialogs dialogs;
  FakeEngine engine;
  std::unique_ptr<zuzara::AppDelegate> delegate;
  std::vector<RecordedEvent> events;
  int showLeftControls = 0;

  ShellFixture() {
    zuzara::AppDelegate::Options options;
    options.settings = &settings;
    options.monitorNetwork = false;
    delegate = std::make_unique<zuzara::AppDelegate>(options);
    delegate->hooks().recordEvent = [this](const std::string& name, const zuzara::EventFields& f) {
      events.push_back({name, f});
    };
    delegate->hooks().showLeftControlsOnCurrentStage = [this] { ++showLeftControls; };
    delegate->hooks().openUrl = [this](const std::string& url) { openedUrls.push_back(url); };
  }
  ~ShellFixture() {
    delegate.reset();
    // Let deferred deletions and zero timers of the test run now.
    QCoreApplication::processEvents();
  }
  zuzara::MainWindowController& window() { return *delegate->mainWindowController(); }
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : dialogs.alerts) out.push_back(a.message);
    return out;
  }
  std::vector<std::string> openedUrls;
};

}  // namespace zuzara_shell_test
