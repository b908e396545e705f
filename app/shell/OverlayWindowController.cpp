/*
 * Drives a small frameless window that reports progress over the main window. runModal blocks in a
 * nested event loop while an application-wide event filter swallows input meant for the main
 * window, and stopModal ends that loop. A stop that comes with no loop running is kept in
 * stopRequested_ and used up by the next run. setCancel installs the callback and sizes the window
 * for its button; cancel spends the callback but leaves the run going until stopModal is called.
 */
#include "app/shell/OverlayWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWidget>

namespace zuzara {
namespace {
constexpr int kOverlayWidth = 320;
constexpr int kOverlayHeight = 90;
constexpr int kOverlayHeightWithCancel = 124;
}  // namespace

OverlayWindowController::OverlayWindowController(QWidget* mainWindow, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow) {
  window_ = new QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window_->setObjectName("OverlayWindow");
  // Closing only hides the window, so window_ stays valid for the next run or fade; the destructor
  // deletes it.
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->setFixedSize(kOverlayWidth, kOverlayHeight);
  auto* layout = new QVBoxLayout(window_);
  progressIndicator_ = new QProgressBar(window_);
  progressIndicator_->setObjectName("progressIndicator");
  progressIndicator_->setRange(0, 0);  // busy: animates while shown
  progressIndicator_->setTextVisible(false);
  label_ = new QLabel(window_);
  label_->setObjectName("label");
  label_->setAlignment(Qt::AlignCenter);
  cancelButton_ = new QPushButton(tr("Cancel"), window_);
  cancelButton_->setObjectName("cancelButton");
  cancelButton_->hide();
  connect(cancelButton_, &QPushButton::clicked, this, &OverlayWindowController::cancel);
  layout->addWidget(progressIndicator_);
  layout->addWidget(label_);
  layout->addWidget(cancelButton_, 0, Qt::AlignHCenter);
  centerWindow();
}

void OverlayWindowController::setCancel(std::function<void()> cancel) {
  cancel_ = std::move(cancel);
  // cancel() leaves the button disabled, so a new callback has to enable it again.
  cancelButton_->setEnabled(true);
  cancelButton_->setVisible(bool(cancel_));
  window_->setFixedSize(kOverlayWidth, cancel_ ? kOverlayHeightWithCancel : kOverlayHeight);
}

void OverlayWindowController::cancel() {
  if (!cancel_) return;
  // Once: the work is asked to stop and its finalizer ends the run.
  auto cancel = std::move(cancel_);
  // A moved-from std::function has an unspecified value. The explicit null makes canCancel() false
  // and turns a second press into a no-op.
  cancel_ = nullptr;
  cancelButton_->setEnabled(false);
  label_->setText(tr("Cancelling..."));
  // Called last and from the local copy, so the callback may call setCancel without destroying the
  // function that is running.
  cancel();
}

OverlayWindowController::~OverlayWindowController() {
  stopModal();
  if (fade_) fade_->stop();
  delete window_;
}

QWidget* OverlayWindowController::window() const { return window_; }
QLabel* OverlayWindowController::label() const { return label_; }
QProgressBar* OverlayWindowController::progressIndicator() const { return progressIndicator_; }

void OverlayWindowController::setMessage(const QString& text) { label_->setText(text); }

void OverlayWindowController::centerWindow() {
  if (!mainWindow_) return;
  const QRect main = mainWindow_->frameGeometry();
  // A main window at x 100 and 1000 wide puts the 320 wide overlay at 100 + 500 - 160 = 440.
  QPoint topLeft(main.x() + main.width() / 2 - window_->width() / 2,
                 main.y() + main.height() / 2 - window_->height() / 2);
  window_->move(topLeft);
}

void OverlayWindowController::showWindow() {
  centerWindow();
  // A finished fade leaves the opacity at 0; without this the reused window would be shown but
  // invisible.
  window_->setWindowOpacity(1.0);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void OverlayWindowController::closeWindow() {
  if (fade_) fade_->stop();
  window_->close();
}

void OverlayWindowController::fadeOutWindow() {
  window_->setWindowOpacity(1.0);
  window_->show();
  window_->raise();
  window_->activateWindow();
  // Created on the first fade and then reused, so the finished signal is connected to close just
  // once.
  if (!fade_) {
    fade_ = new QPropertyAnimation(window_, "windowOpacity", this);
    fade_->setObjectName("fadeAnimation");
    connect(fade_, &QPropertyAnimation::finished, window_, &QWidget::close);
  }
  // start() does nothing on a running animation, so a fade in progress must be stopped to begin
  // again from full opacity.
  fade_->stop();
  fade_->setDuration(kFadeMilliseconds);
  fade_->setStartValue(1.0);
  fade_->setEndValue(0.0);
  fade_->start();
}

void OverlayWindowController::runModal() {
  if (loop_) return;  // one modal run at a time
  if (stopRequested_) {
    stopRequested_ = false;
    return;
  }
  showWindow();
  // The user's input to the main window waits for the end of the run; its
  // close box does not (see the header).
  qApp->installEventFilter(this);
  QEventLoop loop;
  // The loop lives on this stack frame. loop_ is set only around exec, so stopModal and
  // isRunningModal never see a dead loop.
  loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  qApp->removeEventFilter(this);
  stopRequested_ = false;
}

bool OverlayWindowController::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      // Alerts and the overlay itself are windows of their own and take
      // input as usual.
      auto* widget = qobject_cast<QWidget*>(watched);
      // window() yields the top-level widget, so children of the main window are caught too, while
      // the overlay, a window despite its parent, is not. Receivers that are not widgets pass
      // through.
      if (!widget || !mainWindow_ || widget->window() != mainWindow_) break;
      // A shortcut override taken here keeps the window's shortcuts (the
      // menu's Quit, Save, ...) from firing; the key itself is dropped next.
      if (event->type() == QEvent::ShortcutOverride) event->accept();
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void OverlayWindowController::stopModal() {
  // Early stops are not counted: several before a run end just that one run, which then returns
  // without showing the window.
  if (loop_)
    loop_->exit(0);
  else
    stopRequested_ = true;
}

}  // namespace zuzara
