/*
 * Builds a strip with a progress row and a message row and shows one of them at a time.
 * showProgress and showMessage first hide both rows through resetView, then show their own row and
 * the strip; stopProgress and closeMessage hide everything again. The range of the progress bar
 * doubles as the running state, and the cancel callback is dropped once it is clicked or the task
 * stops.
 */
#include "app/shell/ProgressViewController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace zuzara {

// The style is returned by value, and imageName points to a string literal, so callers may keep it
// without owning it.
std::optional<MessageStyle> messageStyle(unsigned type) {
  switch (type) {
    case messageInformation: return MessageStyle{"alertOn-active", 0, 100, 40};
    case messageWarning: return MessageStyle{"alertOff-active", 234, 187, 33};
    case messageError: return MessageStyle{"alertOff-active", 255, 59, 48};  // the system red
    default: return std::nullopt;
  }
}

ProgressViewController::ProgressViewController(QObject* parent) : QObject(parent) {
  view_ = new QWidget;
  view_->setObjectName("ProgressView");
  auto* rows = new QVBoxLayout(view_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);

  progressRow_ = new QWidget(view_);
  progressRow_->setObjectName("progressView");
  auto* pl = new QHBoxLayout(progressRow_);
  pl->setContentsMargins(8, 2, 8, 2);
  progressWheel_ = new QProgressBar(progressRow_);
  progressWheel_->setObjectName("progressWheel");
  progressWheel_->setTextVisible(false);
  // A range of 0 to 1 is the idle state; wheelRunning() tells it from the busy range 0 to 0 by the
  // maximum.
  progressWheel_->setRange(0, 1);
  progressWheel_->setFixedWidth(60);
  progressLabel_ = new QLabel(progressRow_);
  progressLabel_->setObjectName("progressLabel");
  progressCancel_ = new QPushButton(tr("Cancel"), progressRow_);
  progressCancel_->setObjectName("progressCancelButton");
  progressCancel_->hide();
  connect(progressCancel_, &QPushButton::clicked, this, [this] {
    // Taken out of the member before the call, so a second click finds nothing and the callback
    // may itself call stopProgress or showProgress.
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    progressCancel_->setEnabled(false);
    if (cancel) cancel();
  });
  pl->addWidget(progressWheel_);
  pl->addWidget(progressLabel_, 1);
  pl->addWidget(progressCancel_);

  messageRow_ = new QWidget(view_);
  messageRow_->setObjectName("messageView");
  auto* ml = new QHBoxLayout(messageRow_);
  ml->setContentsMargins(0, 0, 0, 0);
  msgBox_ = new QFrame(messageRow_);
  msgBox_->setObjectName("msgBox");
  // Without this the box would not paint the Window colour that showMessage puts in its palette.
  msgBox_->setAutoFillBackground(true);
  ml->addWidget(msgBox_);
  auto* bl = new QHBoxLayout(msgBox_);
  bl->setContentsMargins(8, 2, 8, 2);
  msgImage_ = new QLabel(msgBox_);
  msgImage_->setObjectName("msgImage");
  msgImage_->setFixedSize(20, 20);
  msgLabel_ = new QLabel(msgBox_);
  msgLabel_->setObjectName("msgLabel");
  closeButton_ = new QPushButton(QStringLiteral("\u00d7"), msgBox_);
  closeButton_->setObjectName("closeButton");
  closeButton_->setFlat(true);
  bl->addWidget(msgImage_);
  bl->addWidget(msgLabel_, 1);
  bl->addWidget(closeButton_);
  connect(closeButton_, &QPushButton::clicked, this, &ProgressViewController::closeMessage);

  rows->addWidget(progressRow_);
  rows->addWidget(messageRow_);
  // awakeFromNib: the whole view hidden, both rows hidden.
  view_->hide();
  resetView();
}

ProgressViewController::~ProgressViewController() {
  // A parent deletes the view itself, so it is deleted here only while it has none. The QPointer
  // reads null if the view is already gone.
  if (view_ && !view_->parent()) delete view_.data();
}

bool ProgressViewController::wheelRunning() const { return progressWheel_->maximum() == 0; }

// The wheel's range and cancel_ are left alone, so after a showMessage during a task
// wheelRunning() stays true until stopProgress.
void ProgressViewController::resetView() {
  progressRow_->hide();
  messageRow_->hide();
}

void ProgressViewController::showProgress(const QString& text, std::function<void()> cancel) {
  resetView();
  cancel_ = std::move(cancel);
  // A click on Cancel disables the button; the next task needs it enabled.
  progressCancel_->setEnabled(true);
  progressCancel_->setVisible(bool(cancel_));
  progressRow_->show();
  progressWheel_->setRange(0, 0);  // a busy bar animates: the wheel runs
  progressLabel_->setText(text);
  view_->show();
  view_->raise();
}

void ProgressViewController::stopProgress() {
  // Also releases whatever the callback has captured, even when Cancel was not pressed.
  cancel_ = nullptr;
  progressCancel_->hide();
  progressWheel_->setRange(0, 1);
  progressLabel_->clear();
  // This hides the message row as well, so a message that reports the end of a task must be shown
  // after stopProgress, not before.
  resetView();
  view_->hide();
}

void ProgressViewController::closeMessage() {
  resetView();
  view_->hide();
}

void ProgressViewController::showMessage(const QString& text, unsigned type) {
  resetView();
  messageRow_->show();
  msgLabel_->setText(text);
  if (const auto style = messageStyle(type)) {
    msgImage_->setProperty("imageName", style->imageName);
    const QPixmap image(QStringLiteral(":/images/%1.png").arg(QLatin1String(style->imageName)));
    // Scaled to the label's fixed height of 20 pixels. If the image cannot be loaded, the label
    // keeps its previous picture.
    if (!image.isNull()) msgImage_->setPixmap(image.scaledToHeight(msgImage_->height(), Qt::SmoothTransformation));
    QPalette palette = msgBox_->palette();
    palette.setColor(QPalette::Window, QColor(style->red, style->green, style->blue));
    // The text label inside the box inherits this colour from the box's palette.
    palette.setColor(QPalette::WindowText, Qt::white);
    msgBox_->setPalette(palette);
  }
  view_->show();
  view_->raise();
}

}  // namespace zuzara
