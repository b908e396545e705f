// The alerts and file choosers of the application, behind one service that
// tests replace. Every window asks through dialogs(); nothing opens a
// QMessageBox or QFileDialog of its own, so an offscreen test never blocks.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace zuzara {

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
  std::string message;          // the bold first line
  std::string informativeText;  // the smaller text below, may be empty
  // Button titles, first is the default; none means one "OK".
  std::vector<std::string> buttons;
  AlertStyle style = AlertStyle::informational;
  // A sheet on this window (informational alerts of failed operations);
  // null: a modal alert of the application.
  QWidget* sheetParent = nullptr;
  // The title of a suppression check box; empty: none.
  std::string suppressionTitle;
  // The texts hold names from outside (a cloud file's title): shown as
  // plain text, never read as markup.
  bool plainText = false;
};

struct AlertAnswer {
  // Index into the request's buttons (0 for "OK"); -1 when the alert was
  // dismissed with Escape or its close box and no button is titled
  // "Cancel" (with one, those answer it).
  int button = 0;
  bool suppressed = false;  // the suppression box was ticked
};

struct FileRequest {
  std::string title;
  std::string directory;              // start folder, may be empty
  std::string fileName;               // proposed name (save), may be empty
  std::vector<std::string> suffixes;  // allowed suffixes without the dot ("stl"); empty: any
  QWidget* parent = nullptr;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual AlertAnswer runAlert(const AlertRequest& request) = 0;
  // The chosen path; empty when cancelled.
  virtual std::string chooseFileToOpen(const FileRequest& request) = 0;
  virtual std::string chooseFileToSave(const FileRequest& request) = 0;
  virtual std::string chooseFolder(const FileRequest& request) = 0;
};

// The service in force: the Qt dialogs unless a test installed another.
DialogService& dialogs();
// Installs a service (null restores the Qt dialogs). The caller keeps it
// alive while installed.
void setDialogService(DialogService* service);

}  // namespace zuzara
