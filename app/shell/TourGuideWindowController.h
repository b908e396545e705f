// The tour guide: a window ("TourGuide") that pages through five pictures.
// The main window runs it modally; closing the window ends that run.
#pragma once

#include "app/shell/TourGuidePresenter.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace zuzara {

class TourGuideWindowController : public QDialog {
  Q_OBJECT

 public:
  // Children by name: "pageView" (the picture; its property "imageName" is
  // the shown picture's name), "nextButton", "prevButton".
  explicit TourGuideWindowController(QWidget* parent = nullptr);

  const TourGuidePresenter& presenter() const { return presenter_; }

 public slots:
  void nextButtonPressed();
  void previousButtonPressed();

 private:
  void showPage();

  TourGuidePresenter presenter_;
  QLabel* pageView_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QPushButton* prevButton_ = nullptr;
};

}  // namespace zuzara
