// Nine-part drawing: the cut of an image into pieces, and the pixels of a
// generated image stretched over a larger rectangle.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/shell/NineScale.h"
#include "app/shell/Skin.h"

namespace zuzara {
namespace {

TEST(NinePieces, SectionCentreStretchesTo190By73) {
  // A 40 x 40 section image into a 200 x 100 view with insets 22, 5, 5, 5.
  const auto pieces = ninePieces(40, 40, 200, 100, 22, 5, 5, 5);
  EXPECT_EQ(pieces[4].target, (SkinRect{5, 22, 190, 73}));
  EXPECT_EQ(pieces[4].source, (SkinRect{5, 22, 30, 13}));
  // Corners keep their size, edges stretch along one axis.
  EXPECT_EQ(pieces[0].target, (SkinRect{0, 0, 5, 22}));
  EXPECT_EQ(pieces[0].source, (SkinRect{0, 0, 5, 22}));
  EXPECT_EQ(pieces[1].target, (SkinRect{5, 0, 190, 22}));
  EXPECT_EQ(pieces[3].target, (SkinRect{0, 22, 5, 73}));
  EXPECT_EQ(pieces[8].target, (SkinRect{195, 95, 5, 5}));
  EXPECT_EQ(pieces[8].source, (SkinRect{35, 35, 5, 5}));
  // The pieces tile the view exactly: their areas add up to it.
  float area = 0;
  for (const NinePiece& p : pieces) area += p.target.width * p.target.height;
  EXPECT_FLOAT_EQ(area, 200 * 100);
}

TEST(NinePieces, ViewSmallerThanInsetsGivesEmptyMiddles) {
  const auto pieces = ninePieces(20, 20, 8, 6, 5, 5, 5, 5);
  EXPECT_EQ(pieces[4].target.width, 0);
  EXPECT_EQ(pieces[4].target.height, 0);
  EXPECT_EQ(pieces[1].target.width, 0);
  EXPECT_EQ(pieces[3].target.height, 0);
}

// A 12 x 12 image with 3-pixel insets: each of the nine regions has its own
// colour, and the corners carry a marker pixel at their outer corner.
QImage ninePartImage() {
  QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
  const QRgb colours[3][3] = {
      {0xffff0000, 0xff00ff00, 0xff0000ff}, {0xffffff00, 0xff808080, 0xff00ffff}, {0xffff00ff, 0xff804000, 0xff004080}};
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) image.setPixel(x, y, colours[y < 3 ? 0 : y < 9 ? 1 : 2][x < 3 ? 0 : x < 9 ? 1 : 2]);
  image.setPixel(0, 0, 0xff000000);
  image.setPixel(11, 11, 0xffffffff);
  image.setPixel(1, 1, 0xff123456);  // inside the top-left corner, one in
  return image;
}

TEST(NineScaleDrawing, CornersUnscaledEdgesStretched) {
  const QImage source = ninePartImage();
  QImage canvas(60, 40, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    NineScale::imageScale(p, source, QRect(10, 5, 40, 30), 3, 3, 3, 3, true);
  }
  // Outside the target nothing is drawn.
  EXPECT_EQ(qAlpha(canvas.pixel(9, 5)), 0);
  EXPECT_EQ(qAlpha(canvas.pixel(50, 20)), 0);
  // Corners: pixel for pixel, at the target's corners.
  EXPECT_EQ(canvas.pixel(10, 5), 0xff000000u);
  EXPECT_EQ(canvas.pixel(11, 6), 0xff123456u);
  EXPECT_EQ(canvas.pixel(12, 7), 0xffff0000u);
  EXPECT_EQ(canvas.pixel(49, 34), 0xffffffffu);
  EXPECT_EQ(canvas.pixel(48, 33), 0xff004080u);
  // The corner is not stretched: one pixel further in is the edge already.
  EXPECT_EQ(canvas.pixel(13, 5), 0xff00ff00u);
  EXPECT_EQ(canvas.pixel(10, 8), 0xffffff00u);
  // Edges stretched along their axis, keeping their thickness.
  for (int x = 13; x <= 46; ++x) {
    EXPECT_EQ(canvas.pixel(x, 7), 0xff00ff00u) << x;
    EXPECT_EQ(canvas.pixel(x, 32), 0xff804000u) << x;
  }
  for (int y = 8; y <= 31; ++y) {
    EXPECT_EQ(canvas.pixel(12, y), 0xffffff00u) << y;
    EXPECT_EQ(canvas.pixel(47, y), 0xff00ffffu) << y;
  }
  // The centre fills the rest.
  EXPECT_EQ(canvas.pixel(30, 20), 0xff808080u);
  EXPECT_EQ(canvas.pixel(46, 31), 0xff808080u);
}

TEST(NineScaleDrawing, EmptyImageOrTargetDrawsNothing) {
  QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  NineScale::imageScale(p, QImage(), QRect(0, 0, 20, 20), 3, 3, 3, 3, true);
  NineScale::imageScale(p, ninePartImage(), QRect(0, 0, 0, 20), 3, 3, 3, 3, true);
  // Insets larger than the target: only what fits, without a crash.
  NineScale::drawButton(p, ninePartImage(), QRect(), QRect(0, 0, 4, 4), 3, 3, 3, 3);
  p.end();
  EXPECT_EQ(qAlpha(canvas.pixel(10, 10)), 0);
  EXPECT_EQ(canvas.pixel(0, 0), 0xff000000u);
}

}  // namespace
}  // namespace zuzara
