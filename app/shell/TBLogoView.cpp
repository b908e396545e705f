/*
 * Draws the logo with plain painter calls, without an image file, and passes a mouse press on to a
 * receiver object by method name.
 */
#include "app/shell/TBLogoView.h"

#include <QMouseEvent>
#include <QPainter>

namespace zuzara {

TBLogoView::TBLogoView(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("File"));
}

void TBLogoView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // The pointer turns null once the receiver is destroyed, so a later press does nothing. The call
  // is by name, so the receiver must declare logoClicked as a slot or invokable.
  if (reciever_) QMetaObject::invokeMethod(reciever_, "logoClicked");
}

// The logo: the application's name in white over a small blue-white mark,
// with the menu's arrow.
void TBLogoView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = height();
  const QRectF mark(12, h / 2.0 - 12, 24, 24);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 230));
  p.drawRoundedRect(mark, 4, 4);
  p.setBrush(QColor::fromRgbF(0.0549f, 0.2078f, 0.4078f));
  // Bars start 5, 10 and 15 into the mark.
  for (int i = 0; i < 3; ++i) p.drawRect(QRectF(mark.x() + 5 + i * 5, mark.y() + 5, 3, 14));
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(18);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  const QRectF text(mark.right() + 8, 0, width() - mark.right() - 8, h);
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Zuzara  \u25BE"));
}

}  // namespace zuzara
