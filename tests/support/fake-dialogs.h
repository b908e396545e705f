// A dialog service for tests: records every request and answers from a
// queue (empty queue: the first button, no file).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/shell/Dialogs.h"

namespace zuzara::testing {

// Construction installs the object through setDialogService and destruction sets the service to
// null, so keep one alive at a time: destroying a second would leave the first uninstalled.
class FakeDialogs : public DialogService {
 public:
  FakeDialogs() { setDialogService(this); }
  ~FakeDialogs() override { setDialogService(nullptr); }

  std::vector<AlertRequest> alerts;
  std::vector<FileRequest> fileRequests;
  std::deque<AlertAnswer> alertAnswers;
  std::deque<std::string> fileAnswers;

  AlertAnswer runAlert(const AlertRequest& request) override {
    alerts.push_back(request);
    if (alertAnswers.empty()) return {};
    AlertAnswer a = alertAnswers.front();
    alertAnswers.pop_front();
    return a;
  }
  std::string chooseFileToOpen(const FileRequest& r) override { return nextFile(r); }
  std::string chooseFileToSave(const FileRequest& r) override { return nextFile(r); }
  std::string chooseFolder(const FileRequest& r) override { return nextFile(r); }

 private:
  // The three file choosers share this log and queue, so a test must queue its answers in the
  // order the choosers will be called; the request is logged even when no answer is queued.
  std::string nextFile(const FileRequest& r) {
    fileRequests.push_back(r);
    if (fileAnswers.empty()) return {};
    std::string f = fileAnswers.front();
    fileAnswers.pop_front();
    return f;
  }
};

}  // namespace zuzara::testing
