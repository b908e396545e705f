/*
 * Shows the tour as a dialog whose paging state lives in the presenter. A click goes to a slot,
 * which asks the presenter to move and redraws only when the picture really changed. showPage then
 * copies the presenter's picture name and button flags into the widgets, so these hold no paging
 * state of their own.
 */
#include "app/shell/TourGuideWindowController.h"

#include "app/shell/AboutWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuzara {

namespace {

// The pictures are compiled in under this folder, by name with ".png".
const QString kPictureFolder = QStringLiteral(":/docs/tour/");
constexpr int kPictureWidth = 720, kPictureHeight = 450;

}  // namespace

TourGuideWindowController::TourGuideWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName("TourGuide");
  setWindowTitle(tr("Tour"));
  pageView_ = new QLabel(this);
  pageView_->setObjectName("pageView");
  pageView_->setFixedSize(kPictureWidth, kPictureHeight);
  pageView_->setAlignment(Qt::AlignCenter);
  prevButton_ = new QPushButton(tr("Previous"), this);
  prevButton_->setObjectName("prevButton");
  nextButton_ = new QPushButton(tr("Next"), this);
  nextButton_->setObjectName("nextButton");
  connect(nextButton_, &QPushButton::clicked, this, &TourGuideWindowController::nextButtonPressed);
  connect(prevButton_, &QPushButton::clicked, this, &TourGuideWindowController::previousButtonPressed);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(prevButton_);
  buttons->addStretch(1);
  buttons->addWidget(nextButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pageView_);
  layout->addLayout(buttons);
  // The dialog takes its final size from the layout first, because centering depends on that size.
  adjustSize();
  centerWindowOnScreen(this);

  // The flags are set before the first showPage, which reads them to enable the buttons.
  presenter_.windowDidLoad();
  showPage();
}

void TourGuideWindowController::nextButtonPressed() {
  if (presenter_.nextButtonPressed()) showPage();
}

void TourGuideWindowController::previousButtonPressed() {
  if (presenter_.previousButtonPressed()) showPage();
}

void TourGuideWindowController::showPage() {
  const QString name = QString::fromStdString(presenter_.shownImage());
  pageView_->setProperty("imageName", name);
  const QPixmap picture(kPictureFolder + name + ".png");
  // A picture that cannot be loaded leaves a null pixmap; its name is shown instead, so the page
  // is not blank.
  if (picture.isNull())
    pageView_->setText(name);
  else
    pageView_->setPixmap(picture);
  nextButton_->setEnabled(presenter_.nextEnabled());
  prevButton_->setEnabled(presenter_.previousEnabled());
}

}  // namespace zuzara
