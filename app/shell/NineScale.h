// Nine-part drawing of skin images over QPainter, and the application's
// named-image cache of skins. Corners are drawn at their own size, the
// edges stretched along one axis, the centre over the rest.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <string>

class QPainter;
class QWidget;

namespace zuzara {

// The skin image of that name ("Button.png") from the application's
// resources; one name gives one shared image. A name that is not a skin
// gives a null image (and a warning once).
const QImage& skinImage(const std::string& name);

// Nine-part drawing. `imageScale` stretches the image over the whole target
// rectangle with the insets (top, left, bottom, right) in the image's
// pixels; the other operations are the callers' variants (the frame
// argument of the wrappers is accepted and not used: a skin always fills
// its whole control). Qt's coordinates are always top-down, so the
// `flipped` argument (whether the drawing surface runs top-down) needs no
// correction and is accepted for the callers' sake.
class NineScale {
 public:
  static void imageScale(QPainter& painter, const QImage& image, const QRect& target, float top, float left,
                         float bottom, float right, bool flipped);
  static void drawSection(QPainter& painter, const QImage& image, const QRect& target, float top, float left,
                          float bottom, float right);
  static void drawButton(QPainter& painter, const QImage& image, const QRect& frame, const QRect& target, float top,
                         float left, float bottom, float right);
  static void drawTextField(QPainter& painter, const QImage& image, const QRect& frame, const QRect& target, float top,
                            float left, float bottom, float right);
  static void drawSliderBackground(QPainter& painter, const QImage& image, const QRect& target, const QRect& frame,
                                   float top, float left, float bottom, float right, bool flipped);
};

}  // namespace zuzara
