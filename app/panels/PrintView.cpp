/*
 * Draws the plan paths in points, by two routes that share drawSheet. The widget and drawPage show
 * the sheets stacked in one tall view with y growing upwards, while print goes sheet by sheet and
 * tile by tile straight onto the printer's pages. knowsPageRange recomputes the frame of the tall
 * view, so it has to run after the paths or the print info change and before rectForPage or a
 * repaint relies on the frame. The free function configurePrinter gives a printer the paper, title
 * and range of a job.
 */
#include "app/panels/PrintView.h"

#include "app/panels/PrintDialog.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>

#include <cmath>

namespace zuzara {

namespace {

// Inches become points here and not by a painter scale, which would widen the pen strokes as well.
QPainterPath toPainterPath(const moravi::plan_path_t& path) {
  QPainterPath out;
  for (const auto& line : path.polylines) {
    if (line.empty()) continue;
    out.moveTo(line.front().first * print::kPointsPerInch, line.front().second * print::kPointsPerInch);
    for (std::size_t i = 1; i < line.size(); ++i)
      out.lineTo(line[i].first * print::kPointsPerInch, line[i].second * print::kPointsPerInch);
  }
  return out;
}

QRectF toQRect(const print::Rect& r) { return {r.x, r.y, r.width, r.height}; }

int ceilToInt(double v) { return static_cast<int>(std::ceil(v)); }

// Makes the painter (a page's points, y down from the corner) draw the
// rectangle `r` of view or sheet coordinates (y up) from that corner, and
// nothing outside it.
void showOnPage(QPainter& painter, const print::Rect& r) {
  // For a tile at x 540, y 0, 460 wide and 200 high, a point (x, y) lands at (x - 540, 200 - y):
  // the tile's upper left corner goes to the page's corner. The clip comes after the transforms
  // because it is given in the tile's own coordinates.
  painter.translate(-r.x, r.y + r.height);
  painter.scale(1, -1);
  painter.setClipRect(toQRect(r), Qt::IntersectClip);
}

}  // namespace

PrintView::PrintView(QWidget* parent) : QWidget(parent) {
  setObjectName("printView");
  resize(ceilToInt(frame_.width), ceilToInt(frame_.height));
}

// Without a positive, finite sheet size the paper stays as it was. The frame is not touched here;
// it follows at the next call of knowsPageRange.
void PrintView::setPaths(std::shared_ptr<const moravi::plan_paths_t> paths) {
  paths_ = std::move(paths);
  // A turned layout turns the sheet: the paper follows its true size.
  if (paths_ && paths_->sheet_width > 0 && paths_->sheet_height > 0 && std::isfinite(paths_->sheet_width) &&
      std::isfinite(paths_->sheet_height))
    info_.paper = {paths_->sheet_width * print::kPointsPerInch, paths_->sheet_height * print::kPointsPerInch};
  update();
}

// More than a query: it also renews the frame and resizes the widget to it. Without paths there
// are 0 sheets, and the range has a count of 0.
print::PageRange PrintView::knowsPageRange() {
  const int sheets = paths_ ? print::sheetCount(paths_->paths.size()) : 0;
  frame_ = print::viewFrame(info_, sheets);
  resize(ceilToInt(frame_.width), ceilToInt(frame_.height));
  return print::pageRange(info_, sheets, selection_);
}

print::Rect PrintView::rectForPage(int page) const {
  return print::rectForPage({0, 0, frame_.width, frame_.height}, page, info_);
}

void PrintView::drawSheet(QPainter& painter, int sheet) const {
  // Asks for the second path of the pair, so a sheet with only one path is not drawn: with 5
  // paths, sheet 2 would need index 5.
  if (!paths_ || 2 * static_cast<std::size_t>(sheet) + 1 >= paths_->paths.size()) return;
  painter.save();
  // Intersects with the clip already set, so that a tile's clip stays in force and lines beyond
  // the paper are dropped too.
  painter.setClipRect(QRectF(0, 0, info_.paper.width, info_.paper.height), Qt::IntersectClip);
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t index = 2 * static_cast<std::size_t>(sheet) + k;
    const print::Stroke stroke = print::strokeForPath(index);
    QPen pen(QColor(stroke.red, stroke.green, stroke.blue), stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(toPainterPath(paths_->paths[index]));
  }
  painter.restore();
}

// Draws every sheet at its offset and leaves it to the painter's clip to drop those outside the
// wanted strip; the rectangle itself only bounds the white ground.
void PrintView::drawRect(QPainter& painter, const print::Rect& dirty) const {
  painter.fillRect(toQRect(dirty), Qt::white);
  if (!paths_ || paths_->paths.size() < 2) return;
  const int sheets = print::sheetCount(paths_->paths.size());
  for (int sheet = 0; sheet < sheets; ++sheet) {
    painter.save();
    painter.translate(0, print::sheetOffset(info_, sheet, sheets));
    drawSheet(painter, sheet);
    painter.restore();
  }
}

void PrintView::drawPage(QPainter& painter, int page) const {
  const print::Rect strip = rectForPage(page);
  painter.save();
  // Comes before the strip is placed, so that the strip's offset and clip are enlarged with its
  // content.
  painter.scale(info_.scalingFactor, info_.scalingFactor);
  showOnPage(painter, strip);
  drawRect(painter, strip);
  painter.restore();
}

print::PagePlan PrintView::pagePlan(const print::Size& printable) const {
  return print::planPages(sheetSize(), printable, fitToPage_);
}

print::Rect PrintView::printableArea(const QPrinter& printer) {
  const QRectF r = printer.pageLayout().paintRectPoints();
  return {r.x(), r.y(), r.width(), r.height()};
}

// Serves the preview's paint requests as well as the print button. It renews the page range first,
// so paths set since the last run count. False means no printer, or that the painter or a new page
// failed; an early return leaves it to the painter's destructor to end the job.
bool PrintView::print(QPrinter* printer) {
  const print::PageRange range = knowsPageRange();
  QPainter painter;
  if (!printer || !painter.begin(printer)) return false;
  painter.setRenderHint(QPainter::Antialiasing);
  // The painter works in device pixels from the printable area's corner;
  // the pages are drawn in points.
  const double pixelsPerPoint = printer->resolution() / print::kPointsPerInch;
  // At 600 dots per inch this is 600 / 72, about 8.33 pixels for a point, so that 72 points cover
  // one inch of paper.
  painter.scale(pixelsPerPoint, pixelsPerPoint);
  const print::Rect area = printableArea(*printer);
  const print::PagePlan plan = pagePlan({area.width, area.height});
  const print::Size sheet = sheetSize();
  bool first = true;
  for (int i = 0; i < range.count; ++i) {
    // Pages count from 1 and sheets from 0: the range {3, 1} draws sheet index 2.
    const int sheetIndex = range.first + i - 1;
    for (int t = 0; t < plan.pagesPerSheet(); ++t) {
      // Beginning the painter has already opened the first page, so a new one is asked for only
      // from the second tile on; otherwise the job would start with a blank page.
      if (!first && !printer->newPage()) return false;
      first = false;
      // The tile of the sheet, y up, onto the page, y down, at its scale;
      // nothing of the sheet outside the tile (the next page has it).
      const print::Rect tile = print::tileRect(plan, sheet, t);
      painter.save();
      // Painted before the plan's scale is applied, hence the tile's size is multiplied by it
      // here.
      painter.fillRect(QRectF(0, 0, tile.width * plan.scale, tile.height * plan.scale), Qt::white);
      painter.scale(plan.scale, plan.scale);
      showOnPage(painter, tile);
      drawSheet(painter, sheetIndex);
      painter.restore();
    }
  }
  return painter.end();
}

void PrintView::paintEvent(QPaintEvent*) {
  // On screen the whole view shows, scaled to the widget, y up.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(width() / frame_.width, height() / frame_.height);
  painter.translate(0, frame_.height);
  painter.scale(1, -1);
  drawRect(painter, {0, 0, frame_.width, frame_.height});
}

void configurePrinter(QPrinter& printer, const print::PrintInfo& info, const print::PageRange& range,
                      const std::string& title) {
  // The exact match keeps Qt from replacing the sheet's size with a standard paper that is merely
  // close. Portrait leaves width and height as given, so a wide sheet stays wide; landscape would
  // swap them.
  const QPageSize paper(QSizeF(info.paper.width, info.paper.height), QPageSize::Point,
                        QStringLiteral("custom paper"), QPageSize::ExactMatch);
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait,
                                    QMarginsF(info.leftMargin, info.topMargin, info.rightMargin,
                                              info.bottomMargin),
                                    QPageLayout::Point));
  printer.setDocName(QString::fromStdString(title));
  // An empty range leaves the printer's earlier print range as it was. Both ends are inclusive:
  // {3, 1} becomes 3 to 3.
  if (range.count > 0) {
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(range.first, range.first + range.count - 1);
  }
}

// Returns at once, as open() does not wait for the user. The dialog deletes itself when it closes,
// so the returned pointer must not be used after that.
PrintDialog* PrintView::openPrintPanel(const PrintJob& job, QWidget* window) {
  auto* dialog = new PrintDialog(job, window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

}  // namespace zuzara
