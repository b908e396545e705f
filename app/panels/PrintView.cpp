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

}  // namespace

PrintView::PrintView(QWidget* parent) : QWidget(parent) {
  setObjectName("printView");
  resize(ceilToInt(frame_.width), ceilToInt(frame_.height));
}

void PrintView::setPaths(std::shared_ptr<const moravi::plan_paths_t> paths) {
  paths_ = std::move(paths);
  update();
}

print::PageRange PrintView::knowsPageRange() {
  const int sheets = paths_ ? print::sheetCount(paths_->paths.size()) : 0;
  frame_ = print::viewFrame(info_, sheets);
  resize(ceilToInt(frame_.width), ceilToInt(frame_.height));
  return print::pageRange(info_, sheets, selection_);
}

print::Rect PrintView::rectForPage(int page) const {
  return print::rectForPage({0, 0, frame_.width, frame_.height}, page, info_);
}

void PrintView::drawRect(QPainter& painter, const print::Rect& dirty) const {
  painter.fillRect(toQRect(dirty), Qt::white);
  if (!paths_ || paths_->paths.size() < 2) return;
  const int sheets = print::sheetCount(paths_->paths.size());
  const QRectF clip = toQRect(print::documentRect(info_));
  for (int sheet = 0; sheet < sheets; ++sheet) {
    painter.save();
    painter.translate(0, print::sheetOffset(info_, sheet, sheets));
    painter.setClipRect(clip, Qt::IntersectClip);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t index = 2 * static_cast<std::size_t>(sheet) + k;
      const print::Stroke stroke = print::strokeForPath(index);
      QPen pen(QColor(stroke.red, stroke.green, stroke.blue), stroke.width, Qt::SolidLine, Qt::FlatCap,
               Qt::MiterJoin);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(toPainterPath(paths_->paths[index]));
    }
    painter.restore();
  }
}

void PrintView::drawPage(QPainter& painter, int page) const {
  const print::Rect strip = rectForPage(page);
  painter.save();
  painter.scale(info_.scalingFactor, info_.scalingFactor);
  painter.translate(-strip.x, strip.y + strip.height);
  painter.scale(1, -1);
  painter.setClipRect(toQRect(strip), Qt::IntersectClip);
  drawRect(painter, strip);
  painter.restore();
}

bool PrintView::print(QPrinter* printer) {
  const print::PageRange range = knowsPageRange();
  QPainter painter;
  if (!printer || !painter.begin(printer)) return false;
  painter.setRenderHint(QPainter::Antialiasing);
  // The painter works in device pixels; the pages are drawn in points.
  const double pixelsPerPoint = printer->resolution() / print::kPointsPerInch;
  painter.scale(pixelsPerPoint, pixelsPerPoint);
  for (int i = 0; i < range.count; ++i) {
    if (i > 0 && !printer->newPage()) return false;
    drawPage(painter, range.first + i);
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
  const QPageSize paper(QSizeF(info.paper.width, info.paper.height), QPageSize::Point,
                        QStringLiteral("custom paper"), QPageSize::ExactMatch);
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait,
                                    QMarginsF(info.leftMargin, info.topMargin, info.rightMargin,
                                              info.bottomMargin),
                                    QPageLayout::Point));
  printer.setDocName(QString::fromStdString(title));
  if (range.count > 0) {
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(range.first, range.first + range.count - 1);
  }
}

PrintDialog* PrintView::openPrintPanel(const PrintJob& job, QWidget* window) {
  auto* dialog = new PrintDialog(job, window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

}  // namespace zuzara
