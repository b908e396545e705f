// The print view of the cut plans: draws the plan paths of every sheet into
// one tall view (one strip per sheet, the first sheet at the top) and prints
// the strips as pages of the sheet's real size. Its coordinates are points
// with y growing upwards, as the plan paths are given.
#pragma once

#include "app/panels/PrintGeometry.h"
#include "moravi/moravi.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class QPainter;
class QPrinter;

namespace zuzara {

class PrintDialog;

// What the output view's print command hands over: the plan paths drawn at
// rotation 0, the sheet to print (from 1), the print info of the stock sheet
// (print::printInfoForStock) and the job's title.
struct PrintJob {
  std::shared_ptr<const moravi::plan_paths_t> paths;
  unsigned selection = 1;
  print::PrintInfo info;
  std::string title = "untitled";
  // When set, the job prints into this PDF file instead of a printer.
  QString outputFile;
};

class PrintView : public QWidget {
  Q_OBJECT

 public:
  // The view of the print command has the frame (0, 0, 1200, 1600) until it
  // is paginated.
  explicit PrintView(QWidget* parent = nullptr);

  void setPaths(std::shared_ptr<const moravi::plan_paths_t> paths);
  const std::shared_ptr<const moravi::plan_paths_t>& paths() const { return paths_; }
  void setSelection(unsigned selection) { selection_ = selection; }
  unsigned selection() const { return selection_; }
  void setPrintInfo(const print::PrintInfo& info) { info_ = info; }
  const print::PrintInfo& printInfo() const { return info_; }

  // Paginates: sizes the view to one document height per sheet and answers
  // the pages to print.
  print::PageRange knowsPageRange();
  // The view's frame in points (y up).
  const print::Rect& frameRect() const { return frame_; }
  // The strip of the view printed as page `page` (from 1).
  print::Rect rectForPage(int page) const;
  // Draws the view into `painter`, whose coordinates are the view's (points,
  // y up): the dirty rectangle white, then each sheet's two paths at its
  // strip, clipped to its sheet (a part is never cut off at the sheet's
  // margins; the layout decides where parts go).
  void drawRect(QPainter& painter, const print::Rect& dirty) const;
  // Draws sheet `sheet` (from 0) in sheet coordinates (points, y up), its
  // two paths clipped to the sheet.
  void drawSheet(QPainter& painter, int sheet) const;
  // Draws page `page` on a painter whose coordinates are the page's points
  // with y down (the printer's, scaled to points).
  void drawPage(QPainter& painter, int page) const;

  // Scale each sheet down to one page when it is larger than the paper's
  // printable area (the user agreed to a print not at true size); else such
  // a sheet prints at true size on tiles.
  void setFitToPage(bool fit) { fitToPage_ = fit; }
  bool fitToPage() const { return fitToPage_; }
  // The sheet at true size (points): the paper of the print info.
  print::Size sheetSize() const { return info_.paper; }
  // How each sheet goes onto pages of the given printable area.
  print::PagePlan pagePlan(const print::Size& printable) const;
  // Prints the page range on `printer` inside its printable area: each
  // sheet at true size on one page or on tiles, or fitted (setFitToPage).
  // False when the printer cannot be painted on.
  bool print(QPrinter* printer);
  // The printable area of the printer's page, points.
  static print::Rect printableArea(const QPrinter& printer);

  // The print command of the output view: opens the print dialog (preview,
  // "Rotate Layout" and a print button) window-modal on `window` and returns
  // at once. The dialog owns the view, the accessory and the printer and
  // deletes itself when closed.
  static PrintDialog* openPrintPanel(const PrintJob& job, QWidget* window);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const moravi::plan_paths_t> paths_;
  unsigned selection_ = 1;
  print::PrintInfo info_;
  print::Rect frame_{0, 0, 1200, 1600};
  bool fitToPage_ = false;
};

// Gives the printer the job's custom paper (the sheet's size in points, no
// margins, full page), its title and its page range.
void configurePrinter(QPrinter& printer, const print::PrintInfo& info, const print::PageRange& range,
                      const std::string& title);

}  // namespace zuzara
