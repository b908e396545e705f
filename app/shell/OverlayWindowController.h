// The small progress window centred on the main window during imports and
// cloud transfers: a busy indicator and a one-line label. A flow starts its
// operation, then runs the overlay modally; the operation's finalizer ends
// the modal run. fadeOutWindow fades it out over 1.5 seconds and closes it.
#pragma once

#include <QObject>
#include <QPointer>

class QEventLoop;
class QLabel;
class QProgressBar;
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

 private:
  QPointer<QWidget> mainWindow_;
  QWidget* window_ = nullptr;
  QLabel* label_ = nullptr;
  QProgressBar* progressIndicator_ = nullptr;
  QPropertyAnimation* fade_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool stopRequested_ = false;
};

}  // namespace zuzara
