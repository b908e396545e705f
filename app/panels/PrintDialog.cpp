/*
 * Ties one QPrinter to a hidden print view and a preview, so that the preview and the print button
 * draw through the same PrintView::print. A new destination or a turned layout runs through
 * destinationChanged, which rewrites the printer's page layout from the view's print info and
 * refreshes the notice; the preview is updated after that. Printing first settles the output in
 * chooseDestination and then draws on the same printer.
 */
#include "app/panels/PrintDialog.h"

#include "app/panels/PrintAccessoryController.h"
#include "app/shell/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPageSize>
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
  // The page range is worked out from the paths, the selection and the print info, so all three
  // are set before it is asked for. The title goes into the printer's document name, from where
  // destinationChanged and chooseDestination read it back.
  configurePrinter(*printer_, job.info, view_->knowsPageRange(), job.title);

  accessory_ = new PrintAccessoryController(this);
  accessory_->setPrintView(view_);
  preview_ = new QPrintPreviewWidget(printer_.get(), this);
  preview_->setObjectName("printPreview");
  preview_->setZoomMode(QPrintPreviewWidget::FitInView);
  connect(preview_, &QPrintPreviewWidget::paintRequested, view_, &PrintView::print);
  // A turned layout turns the sheet: the paper and the pages follow.
  connect(accessory_, &PrintAccessoryController::printInfoDidChange, this, [this] {
    destinationChanged();
    preview_->updatePreview();
  });

  printerBox_ = new QComboBox(this);
  printerBox_->setObjectName("printerBox");
  if (outputFile_.isEmpty()) {
    const QString preferred = QPrinterInfo::defaultPrinterName();
    for (const QString& name : QPrinterInfo::availablePrinterNames()) printerBox_->addItem(name, name);
    printerBox_->addItem(kPdfEntry, QString());
    // With no default printer the preferred name is empty and would match the empty data of the
    // PDF entry. That match is refused, and the first entry is taken: the first printer, or the
    // PDF entry when there is no printer.
    const int index = printerBox_->findData(preferred);
    printerBox_->setCurrentIndex(index >= 0 && !preferred.isEmpty() ? index : 0);
  } else {
    // Empty data, as for the PDF entry: a job with a fixed output file takes the PDF path
    // everywhere and offers no printer.
    printerBox_->addItem(outputFile_, QString());
  }

  pageNotice_ = new QLabel(this);
  pageNotice_->setObjectName("pageNotice");
  pageNotice_->setWordWrap(true);
  fitCheckBox_ = new QCheckBox(tr("Fit each sheet on one page (not at true size)"), this);
  fitCheckBox_->setObjectName("fitCheckBox");
  connect(fitCheckBox_, &QCheckBox::toggled, this, [this](bool fit) {
    view_->setFitToPage(fit);
    updatePageNotice();
    preview_->updatePreview();
  });
  // Connected only after the box is filled and the notice and check box exist, because adding the
  // first entry already changes the current index and destinationChanged uses these widgets. The
  // call at the end of the constructor makes up for the change that was not heard.
  connect(printerBox_, &QComboBox::currentIndexChanged, this, [this] {
    destinationChanged();
    preview_->updatePreview();
  });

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
  layout->addWidget(pageNotice_);
  layout->addWidget(fitCheckBox_);
  layout->addLayout(buttons);
  resize(720, 680);
  destinationChanged();
}

// Starts from a page that is the sheet itself, which is what a PDF needs; a printer name then
// replaces that page with one of the printer's own papers. The notice comes last because it
// measures the printer's final layout.
void PrintDialog::destinationChanged() {
  const QString printerName = printerBox_->currentData().toString();
  // Taken from the view and not from the job: a turn goes through PrintView::setPaths, which puts
  // the turned sheet's size into the paper.
  const print::PrintInfo& info = view_->printInfo();
  const print::PageRange range = view_->knowsPageRange();
  configurePrinter(*printer_, info, range, printer_->docName().toStdString());
  if (!printerName.isEmpty()) {
    // A printer prints on its own papers and not to their edges: the
    // smallest paper that holds the sheet (either way round), else its
    // default one, inside its margins.
    const QPrinterInfo chosen = QPrinterInfo::printerInfo(printerName);
    const QSizeF sheet(info.paper.width, info.paper.height);
    QPageSize paper = chosen.defaultPageSize();
    // Negative until a paper holds the sheet. A sheet of 700 x 500 points does not go upright on a
    // paper of 612 x 792, but it does turned, as 792 >= 700 and 612 >= 500; a paper of 842 x 1191
    // holds it too but loses by area.
    double smallest = -1;
    for (const QPageSize& size : chosen.supportedPageSizes()) {
      const QSizeF p = size.size(QPageSize::Point);
      const bool holds = (p.width() >= sheet.width() && p.height() >= sheet.height()) ||
                         (p.height() >= sheet.width() && p.width() >= sheet.height());
      if (holds && (smallest < 0 || p.width() * p.height() < smallest)) {
        smallest = p.width() * p.height();
        paper = size;
      }
    }
    printer_->setOutputFormat(QPrinter::NativeFormat);
    printer_->setPrinterName(printerName);
    // Undoes the full-page mode that configurePrinter switched on, so that the pages keep inside
    // the margins set below.
    printer_->setFullPage(false);
    const QSizeF p = paper.size(QPageSize::Point);
    // The paper is turned when just one of sheet and paper is wider than high. The 700 x 500 sheet
    // is wide and the 612 x 792 paper is not, so the page becomes landscape.
    const bool landscape = (sheet.width() > sheet.height()) != (p.width() > p.height());
    QPageLayout layout(paper, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                       QPageLayout::Point);
    layout.setMargins(printer_->pageLayout().minimumMargins());
    printer_->setPageLayout(layout);
  }
  updatePageNotice();
}

// Plans the pages for the printer's current layout, so the layout must be set before this runs.
// With fitting on, a large sheet takes one page at a scale below 1; the test on the true size
// keeps the box enabled then, so that the user can switch fitting off again. A sheet or area
// without a size makes the plan throw, and the text of that exception becomes the notice.
void PrintDialog::updatePageNotice() {
  const print::Rect area = PrintView::printableArea(*printer_);
  try {
    const print::PagePlan plan = view_->pagePlan({area.width, area.height});
    pageNotice_->setText(QString::fromStdString(print::pagePlanNotice(plan, view_->sheetSize())));
    // Fitting is offered only to a sheet that does not fit as it is.
    fitCheckBox_->setEnabled(plan.pagesPerSheet() > 1 || !plan.trueSize());
  } catch (const std::invalid_argument& e) {
    pageNotice_->setText(QString::fromUtf8(e.what()));
    fitCheckBox_->setEnabled(false);
  }
}

// The preview draws with the printer: it goes first.
PrintDialog::~PrintDialog() { delete preview_; }

// Returns false only when the user leaves the file dialog without a name; printPlans then stops
// without an alert and the dialog stays open.
bool PrintDialog::chooseDestination() {
  const QString printerName = printerBox_->currentData().toString();
  if (!printerName.isEmpty()) return true;  // its paper was set when it was chosen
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
  // Set explicitly, since a printer chosen earlier in the box has switched the format to the
  // native one.
  printer_->setOutputFormat(QPrinter::PdfFormat);
  printer_->setOutputFileName(file);
  // A PDF page is the sheet itself, whatever paper a printer chosen before
  // left behind.
  configurePrinter(*printer_, view_->printInfo(), view_->knowsPageRange(), printer_->docName().toStdString());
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
