#include "app/panels/PrintDialog.h"

#include "app/panels/PrintAccessoryController.h"
#include "app/shell/Dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuzara {

namespace {

// The printer box's entry that prints into a PDF file: no printer name.
const QString kPdfEntry = QStringLiteral("Save as PDF…");

}  // namespace

PrintDialog::PrintDialog(const PrintJob& job, QWidget* parent)
    : QDialog(parent), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      outputFile_(job.outputFile) {
  setObjectName("PrintDialog");
  setWindowTitle(tr("Print"));
  setWindowModality(Qt::WindowModal);

  view_ = new PrintView(this);
  view_->hide();
  view_->setPaths(job.paths);
  view_->setSelection(job.selection);
  view_->setPrintInfo(job.info);
  configurePrinter(*printer_, job.info, view_->knowsPageRange(), job.title);

  accessory_ = new PrintAccessoryController(this);
  accessory_->setPrintView(view_);
  preview_ = new QPrintPreviewWidget(printer_.get(), this);
  preview_->setObjectName("printPreview");
  preview_->setZoomMode(QPrintPreviewWidget::FitInView);
  connect(preview_, &QPrintPreviewWidget::paintRequested, view_, &PrintView::print);
  connect(accessory_, &PrintAccessoryController::printInfoDidChange, preview_,
          &QPrintPreviewWidget::updatePreview);

  printerBox_ = new QComboBox(this);
  printerBox_->setObjectName("printerBox");
  if (outputFile_.isEmpty()) {
    const QString preferred = QPrinterInfo::defaultPrinterName();
    for (const QString& name : QPrinterInfo::availablePrinterNames()) printerBox_->addItem(name, name);
    printerBox_->addItem(kPdfEntry, QString());
    const int index = printerBox_->findData(preferred);
    printerBox_->setCurrentIndex(index >= 0 && !preferred.isEmpty() ? index : 0);
  } else {
    printerBox_->addItem(outputFile_, QString());
  }

  auto* print = new QPushButton(tr("Print"), this);
  print->setObjectName("printButton");
  print->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("cancelButton");
  connect(print, &QPushButton::clicked, this, &PrintDialog::printPlans);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(printerBox_, 1);
  buttons->addWidget(cancel);
  buttons->addWidget(print);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(preview_, 1);
  layout->addWidget(accessory_);
  layout->addLayout(buttons);
  resize(720, 640);
}

// The preview draws with the printer: it goes first.
PrintDialog::~PrintDialog() { delete preview_; }

bool PrintDialog::chooseDestination() {
  const QString printerName = printerBox_->currentData().toString();
  if (!printerName.isEmpty()) {
    // A printer may put one of its own papers in place of the sheet's: the
    // sheet's paper is given again.
    const QPageLayout sheet = printer_->pageLayout();
    printer_->setOutputFormat(QPrinter::NativeFormat);
    printer_->setPrinterName(printerName);
    printer_->setPageLayout(sheet);
    return true;
  }
  QString file = outputFile_;
  if (file.isEmpty()) {
    FileRequest request;
    request.title = "Save Cut Plan as PDF";
    request.fileName = printer_->docName().toStdString() + ".pdf";
    request.suffixes = {"pdf"};
    request.parent = this;
    file = QString::fromStdString(dialogs().chooseFileToSave(request));
    if (file.isEmpty()) return false;
  }
  printer_->setOutputFormat(QPrinter::PdfFormat);
  printer_->setOutputFileName(file);
  return true;
}

void PrintDialog::printPlans() {
  if (!chooseDestination()) return;
  if (view_->print(printer_.get())) {
    accept();
    return;
  }
  AlertRequest alert;
  alert.message = "Printing";
  alert.informativeText = "The cut plan could not be printed.";
  alert.sheetParent = this;
  dialogs().runAlert(alert);
}

}  // namespace zuzara
