#include "app/shell/OverlayWindowController.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWidget>

namespace zuzara {
namespace {
constexpr int kOverlayWidth = 320;
constexpr int kOverlayHeight = 90;
}  // namespace

OverlayWindowController::OverlayWindowController(QWidget* mainWindow, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow) {
  window_ = new QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window_->setObjectName("OverlayWindow");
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
  layout->addWidget(progressIndicator_);
  layout->addWidget(label_);
  centerWindow();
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
  QPoint topLeft(main.x() + main.width() / 2 - window_->width() / 2,
                 main.y() + main.height() / 2 - window_->height() / 2);
  window_->move(topLeft);
}

void OverlayWindowController::showWindow() {
  centerWindow();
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
  if (!fade_) {
    fade_ = new QPropertyAnimation(window_, "windowOpacity", this);
    fade_->setObjectName("fadeAnimation");
    connect(fade_, &QPropertyAnimation::finished, window_, &QWidget::close);
  }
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
  // A change of modality takes effect when the window is shown again.
  if (window_->isVisible()) window_->hide();
  window_->setWindowModality(Qt::ApplicationModal);
  showWindow();
  QEventLoop loop;
  loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  stopRequested_ = false;
  window_->setWindowModality(Qt::NonModal);
}

void OverlayWindowController::stopModal() {
  if (loop_)
    loop_->exit(0);
  else
    stopRequested_ = true;
}

}  // namespace zuzara
