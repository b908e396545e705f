// The pane "Rotate Layout" of the print dialog: four buttons that turn the
// cut-plan layout by 0, 90, 180 or 270 degrees. A turn asks the engine for
// the plan paths of the turned layout ("drawPreview"), gives them to the
// print view and announces that the print info changed, so the preview is
// drawn again. The paper stays as the print command set it.
#pragma once

#include <QWidget>

class QAbstractButton;

namespace zuzara {

class PrintView;

class PrintAccessoryController : public QWidget {
  Q_OBJECT

 public:
  // Builds the pane ("PrintAccessoryController"): the buttons rotate0,
  // rotate90, rotate180 and rotate270, each with its angle as its "tag"
  // property; rotate0 starts on.
  explicit PrintAccessoryController(QWidget* parent = nullptr);

  QString title() const { return QStringLiteral("Rotate Layout"); }
  void setPrintView(PrintView* view) { printView_ = view; }
  PrintView* printView() const { return printView_; }

 public slots:
  // The buttons' action: the sender alone on, the layout turned by its tag.
  void rotateBy(QAbstractButton* sender);

 signals:
  // The layout changed: the preview must be drawn again.
  void printInfoDidChange();

 private:
  PrintView* printView_ = nullptr;
};

}  // namespace zuzara
