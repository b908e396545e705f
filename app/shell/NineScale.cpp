/*
 * Loads skin images by name into a shared cache and draws them in nine parts, so that a frame
 * keeps its corners while it grows with the control. The named drawing operations all end in
 * imageScale, which takes the geometry from ninePieces and paints piece by piece.
 */
#include "app/shell/NineScale.h"

#include <QHash>
#include <QPainter>
#include <QtGlobal>

#include "app/shell/Skin.h"

namespace zuzara {

const QImage& skinImage(const std::string& name) {
  // Lives as long as the program and is filled on first use. It has no lock, so calls must come
  // from one thread.
  static QHash<QString, QImage> cache;
  const QString key = QString::fromStdString(name);
  auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;
  QImage image(QStringLiteral(":/skins/") + key);
  if (image.isNull()) qWarning("skin image %s is missing", name.c_str());
  // A missing image is stored too, as a null one, which is why its warning appears only once.
  return *cache.insert(key, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void NineScale::imageScale(QPainter& painter, const QImage& image, const QRect& target, float top, float left,
                           float bottom, float right, bool /*flipped*/) {
  if (image.isNull() || target.isEmpty()) return;
  const auto pieces =
      ninePieces(static_cast<float>(image.width()), static_cast<float>(image.height()),
                 static_cast<float>(target.width()), static_cast<float>(target.height()), top, left, bottom, right);
  // Saved and restored so that the caller's opacity and composition mode survive the drawing.
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(1.0);
  for (const NinePiece& piece : pieces) {
    // An inset of 0 or a target with no room for the middle leaves pieces without area, which are
    // skipped.
    if (piece.source.width <= 0 || piece.source.height <= 0 || piece.target.width <= 0 || piece.target.height <= 0)
      continue;
    // Each piece is scaled once to its final size and drawn once, never
    // tiled.
    const QRect source(qRound(piece.source.x), qRound(piece.source.y), qRound(piece.source.width),
                       qRound(piece.source.height));
    const QRect dest(target.x() + qRound(piece.target.x), target.y() + qRound(piece.target.y),
                     qRound(piece.target.width), qRound(piece.target.height));
    // Rounding can still bring a thin piece to nothing: a width of 0.4 becomes 0.
    if (dest.isEmpty() || source.isEmpty()) continue;
    const QImage scaled = image.copy(source).scaled(dest.size());  // stretched, nearest pixel
    painter.drawImage(dest.topLeft(), scaled);
  }
  painter.restore();
}

void NineScale::drawSection(QPainter& painter, const QImage& image, const QRect& target, float top, float left,
                            float bottom, float right) {
  imageScale(painter, image, target, top, left, bottom, right, false);
}

void NineScale::drawButton(QPainter& painter, const QImage& image, const QRect&, const QRect& target, float top,
                           float left, float bottom, float right) {
  imageScale(painter, image, target, top, left, bottom, right, true);
}

void NineScale::drawTextField(QPainter& painter, const QImage& image, const QRect&, const QRect& target, float top,
                              float left, float bottom, float right) {
  imageScale(painter, image, target, top, left, bottom, right, true);
}

void NineScale::drawSliderBackground(QPainter& painter, const QImage& image, const QRect& target, const QRect&,
                                     float top, float left, float bottom, float right, bool) {
  imageScale(painter, image, target, top, left, bottom, right, false);
}

}  // namespace zuzara
