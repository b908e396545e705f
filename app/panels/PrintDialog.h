// The print dialog of the cut plans: the preview of the pages, the pane
// "Rotate Layout" and the printer to print on. It owns the job's printer,
// print view and accessory.
#pragma once

#include "app/panels/PrintView.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;

namespace zuzara {

class PrintAccessoryController;

class PrintDialog : public QDialog {
  Q_OBJECT

 public:
  // Children by name: "printPreview", "PrintAccessoryController",
  // "printerBox", "pageNotice" (how the sheets go onto pages), "fitCheckBox"
  // (scale a sheet larger than the printable area down to one page; off: it
  // prints at true size on tiles), "printButton", "cancelButton".
  explicit PrintDialog(const PrintJob& job, QWidget* parent = nullptr);
  ~PrintDialog() override;

  PrintView* printView() const { return view_; }
  PrintAccessoryController* accessory() const { return accessory_; }
  QPrintPreviewWidget* preview() const { return preview_; }
  QPrinter* printer() const { return printer_.get(); }

 public slots:
  // The print button: prints the pages on the chosen printer (or into a PDF
  // file the user names) and closes; a failure is shown and the dialog stays.
  void printPlans();

 private:
  bool chooseDestination();
  // The printer's paper for the sheet: the sheet itself for a PDF, else the
  // smallest paper of the printer that holds it, else its default paper,
  // inside the printer's margins. Then the page notice follows.
  void destinationChanged();
  void updatePageNotice();

  std::unique_ptr<QPrinter> printer_;
  PrintView* view_ = nullptr;
  PrintAccessoryController* accessory_ = nullptr;
  QPrintPreviewWidget* preview_ = nullptr;
  QComboBox* printerBox_ = nullptr;
  QLabel* pageNotice_ = nullptr;
  QCheckBox* fitCheckBox_ = nullptr;
  QString outputFile_;
};

}  // namespace zuzara
