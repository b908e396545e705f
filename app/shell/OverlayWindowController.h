// The small progress window centred on the main window during imports and
// cloud transfers: a busy indicator, a one-line label and, when the work can
// stop, a Cancel button. A flow starts its operation, then runs the overlay
// modally; the operation's finalizer ends the modal run. fadeOutWindow fades
// it out over 1.5 seconds and closes it.
//
// The modal run keeps the user's input from the main window (clicks, keys,
// shortcuts, drops) but not the window's close box: a close during the run
// reaches the main window, which can cancel the work and close after it.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QPropertyAnimation;
class QWidget;

namespace zuzara {

class OverlayWindowController : public QObject {
  Q_OBJECT
 public:
  // The overlay over the given main window (null: centred on nothing).
  explicit OverlayWindowController(QWidget* mainWindow, QObject* parent = nullptr);
  ~OverlayWindowController() override;

  QWidget* window() const;  // object name "OverlayWindow"
  QLabel* label() const;    // callers set the message with the label's text
  QProgressBar* progressIndicator() const;
  QPushButton* cancelButton() const { return cancelButton_; }

  // What Cancel does (it is shown only while one is set): the flow asks its
  // work to stop; the work's finalizer still ends the run. Empty: no Cancel.
  void setCancel(std::function<void()> cancel);
  // Presses Cancel (what a close of the main window during the run does).
  void cancel();
  bool canCancel() const { return bool(cancel_); }

  void setMessage(const QString& text);
  // Places the window at the centre of the main window, own size kept.
  void centerWindow();
  // Shows the window in front, centred.
  void showWindow();
  void closeWindow();
  // Alpha 1, to the front, then alpha to 0 over 1.5 seconds and closed.
  void fadeOutWindow();
  QPropertyAnimation* fadeAnimation() const { return fade_; }
  static constexpr int kFadeMilliseconds = 1500;

  // Shows the window modally and returns when stopModal ends the run. A
  // stop that came before the run (an operation that finished at once)
  // makes the run return immediately.
  void runModal();
  void stopModal();
  bool isRunningModal() const { return loop_ != nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> mainWindow_;
  QWidget* window_ = nullptr;
  QLabel* label_ = nullptr;
  QProgressBar* progressIndicator_ = nullptr;
  QPropertyAnimation* fade_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  std::function<void()> cancel_;
  QEventLoop* loop_ = nullptr;
  bool stopRequested_ = false;
};

}  // namespace zuzara
