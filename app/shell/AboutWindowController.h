// The About window ("AboutWindow"): the credits in a read-only text view and
// the usage-data check box. The main window runs it modally; closing the
// window (its close button) ends that run like OKPressed.
#pragma once

#include "app/shell/AboutPresenter.h"

#include <QDialog>

class QCheckBox;
class QTextBrowser;

namespace zuzara {

// Moves a window, keeping its size, to the centre of its screen.
void centerWindowOnScreen(QWidget* window);

class AboutWindowController : public QDialog {
  Q_OBJECT

 public:
  // Children by name: "aboutTextView" (the credits; its own scroll area is
  // the text scroll view) and "usageDataCheckbox" (hidden, as the window
  // shows no choice of its own any more). scrollToEnd: opened from the
  // consent alert, the credits show their end.
  explicit AboutWindowController(AboutHooks hooks, bool scrollToEnd = false, QWidget* parent = nullptr);

  QTextBrowser* aboutTextView() const { return aboutTextView_; }
  QCheckBox* usageDataCheckbox() const { return usageDataCheckbox_; }

 public slots:
  // Closes the window and ends its modal run.
  void OKPressed();
  // The check box's action.
  void usageDataChecked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  AboutPresenter presenter_;
  QTextBrowser* aboutTextView_ = nullptr;
  QCheckBox* usageDataCheckbox_ = nullptr;
};

}  // namespace zuzara
