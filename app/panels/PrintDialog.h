// The print dialog of the cut plans: the preview of the pages, the pane
// "Rotate Layout" and the printer to print on. It owns the job's printer,
// print view and accessory.
#pragma once

#include "app/panels/PrintView.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;

namespace zuzara {

class PrintAccessoryController;

class PrintDialog : public QDialog {
  Q_OBJECT

 public:
  // Children by name: "printPreview", "PrintAccessoryController",
  // "printerBox", "printButton", "cancelButton".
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

  std::unique_ptr<QPrinter> printer_;
  PrintView* view_ = nullptr;
  PrintAccessoryController* accessory_ = nullptr;
  QPrintPreviewWidget* preview_ = nullptr;
  QComboBox* printerBox_ = nullptr;
  QString outputFile_;
};

}  // namespace zuzara
