/*
 * Builds the About dialog from a resource page and a check box whose state and action are handed
 * to the presenter. The constructor fills and sizes the window; showEvent() then scrolls to the
 * end when the presenter asks for it.
 */
#include "app/shell/AboutWindowController.h"

#include "app/shell/LPStyle.h"

#include <QCheckBox>
#include <QFile>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zuzara {

namespace {

// The credits, made at build time from resources/Credits.md.
const QString kCredits = QStringLiteral(":/docs/Credits.html");
constexpr int kWindowWidth = 460, kWindowHeight = 360;

}  // namespace

void centerWindowOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  const QRect area = screen->geometry();
  // Adding the area's origin keeps the window on its own screen: on a 1920 by 1080 screen starting
  // at 1920, 0, a 460 by 360 window goes to 2650, 360.
  window->move(area.x() + (area.width() - window->width()) / 2,
               area.y() + (area.height() - window->height()) / 2);
}

AboutWindowController::AboutWindowController(AboutHooks hooks, bool scrollToEnd, QWidget* parent)
    : QDialog(parent), presenter_(std::move(hooks), scrollToEnd) {
  setObjectName("AboutWindow");
  setWindowTitle(tr("About Zuzara"));
  aboutTextView_ = new QTextBrowser(this);
  aboutTextView_->setObjectName("aboutTextView");
  aboutTextView_->setReadOnly(true);
  aboutTextView_->setOpenLinks(false);  // the credits never reach the network
  skinScrollBar(aboutTextView_->verticalScrollBar());
  QFile credits(kCredits);
  if (credits.open(QIODevice::ReadOnly))
    aboutTextView_->setHtml(QString::fromUtf8(credits.readAll()));
  else
    aboutTextView_->setPlainText(tr("The credits are not available."));

  usageDataCheckbox_ = new QCheckBox(tr("Send usage data"), this);
  usageDataCheckbox_->setObjectName("usageDataCheckbox");
  usageDataCheckbox_->setChecked(presenter_.usageDataState());
  // clicked() is not emitted by setChecked(), so showing the current state above does not save or
  // report a choice.
  connect(usageDataCheckbox_, &QCheckBox::clicked, this, &AboutWindowController::usageDataChecked);
  usageDataCheckbox_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(aboutTextView_, 1);
  layout->addWidget(usageDataCheckbox_);
  resize(kWindowWidth, kWindowHeight);
  centerWindowOnScreen(this);
}

void AboutWindowController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!presenter_.scrollToEnd()) return;
  // Read on showing, since the maximum depends on how the text is laid out at the window's size.
  QScrollBar* bar = aboutTextView_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void AboutWindowController::OKPressed() { accept(); }

void AboutWindowController::usageDataChecked() { presenter_.usageDataChecked(usageDataCheckbox_->isChecked()); }

}  // namespace zuzara
