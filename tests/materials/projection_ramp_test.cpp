/*
 * Checks the placement and camera of PlanarProjection and the images made by Ramp. The projection
 * tests push known points through the object, eye and clip matrices and compare coordinates,
 * building on the state left by earlier calls. The ramp tests ask for a key and read single pixels
 * through pixel(); since the image is made when it is first read, the order of adding entries and
 * reading matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "helpers.h"
#include "materials/planar_projection.h"
#include "materials/ramp.h"

using namespace qxMAT;
using namespace material_test;

namespace {

void expect_point(const tqLinear::Point& got, const tqLinear::Point& want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

// Pixel y of the ramp image behind key.
tqImage::Byte4 pixel(const qxRES::ImageKey& key, int y) {
  // The pixel is returned by value, so it remains valid after image is released here.
  auto image = key.access().getImage();
  return tqImage::imageCast<tqImage::Byte4>(*image, "test").at(0, y);
}

}  // namespace

TEST(PlanarProjection, ObjectMatrixPlacesTheUnitSquare) {
  tq::Reference<PlanarProjection> p(new PlanarProjection());
  int changed = 0;
  p->changedSignal().connect([&](const tq::ReferenceCount&) { ++changed; });
  tqLinear::AffineMatrix eye;
  p->getWorldToEye(eye);
  expect_point(eye.transform({0, 0, 0}), {-0.5, -0.5, 0.5});
  expect_point(eye.transform({1, 1, 0}), {0.5, 0.5, 0.5});
  p->setScale({1, 1, 1});
  // scale multiplies the current scale, and the offset (-0.5, -0.5, 0.5) is applied before it: x =
  // 2 * (1 - 0.5) = 1 and y = 3 * 0.5 = 1.5, while z = 1 + 0.5 ignores the 4 that getScale still
  // reports.
  p->scale({2, 3, 4});
  EXPECT_EQ(p->getScale(), tqLinear::Vector(2, 3, 4));
  expect_point(p->getObjectMatrix().transform({1, 1, 1}), {1, 1.5, 1.5});  // z scale stays 1
  p->setScale({1, 1, 1});
  // A quarter turn about the centre: (1, 0) is offset to (0.5, -0.5) and turns to (0.5, 0.5).
  p->setRotate(std::numbers::pi / 2);
  expect_point(p->getObjectMatrix().transform({1, 0, 0}), {0.5, 0.5, 0.5});
  p->setRotate(0);
  p->translateZ(1);
  p->setFrame({10, 0, 0}, tqLinear::unitX, tqLinear::unitY, tqLinear::unitZ);
  p->getWorldToEye(eye);
  expect_point(eye.transform({0, 0, 0}), {9.5, -0.5, 1.5});  // object matrix first, then the frame
  // One signal for each of the seven modifying calls; reading the matrices adds none.
  EXPECT_EQ(changed, 7);
}

TEST(PlanarProjection, ImageSetsAnOrthographicCamera) {
  PlanarProjection p;
  p.setImage(solid(4, 2, 0, 0, 0));
  EXPECT_EQ(p.getCamera().getViewport().width, 4);
  EXPECT_EQ(p.getCamera().getViewport().height, 2);
  tqLinear::ProjMatrix clip;
  p.getEyeToClip(clip);
  // The unit square in eye space fills -1 to 1 whatever the image's 4 to 2 shape, with depth
  // running from -1e-4 to -100.
  expect_point(clip.transform({0, 0, -1e-4}), {-1, -1, -1});
  expect_point(clip.transform({1, 1, -100}), {1, 1, 1});
  tqLinear::ProjMatrix world;
  p.getWorldToClip(world);
  // World (0.5, 0.5, 0) is eye (0, 0, 0.5): the frame's low corner.
  tqLinear::Point c = world.transform({0.5, 0.5, 0});
  // Depth is not compared: eye z 0.5 lies outside the range checked above.
  EXPECT_NEAR(c.x, -1, 1e-12);
  EXPECT_NEAR(c.y, -1, 1e-12);
}

TEST(Ramp, EndsAndMidpoint) {
  tq::Reference<Ramp> ramp(new Ramp({0, 0, 0, 1}, {1, 1, 1, 1}));
  const int n = 5;
  qxRES::ImageKey key = ramp->generateImage(n);
  auto image = key.access().getImage();
  EXPECT_EQ(image->xSize(), 1);
  EXPECT_EQ(image->ySize(), n);
  EXPECT_DOUBLE_EQ(image->yTexelSize(), 1.0 / n);
  for (int y = 0; y < n; y++) {
    SCOPED_TRACE(y);
    // The fraction is cut, not rounded: for n = 5, y = 1 gives 63.75 and so 63, and y = 2 gives
    // 127.5 and so 127.
    int want = int(std::trunc(double(y) / (n - 1) * 255));
    EXPECT_EQ(pixel(key, y).c[0], want);
    EXPECT_EQ(pixel(key, y).c[3], 255);
  }
  EXPECT_EQ(pixel(key, 0).c[1], 0);
  EXPECT_EQ(pixel(key, n / 2).c[1], 127);
  EXPECT_EQ(pixel(key, n - 1).c[2], 255);
  EXPECT_TRUE(ramp->generateImage(99) == key);  // kept; the new size is not used

  // A ramp keeps its first image, so another size needs a new Ramp. With two pixels only the end
  // colours remain.
  Ramp two({0, 0, 0, 1}, {1, 1, 1, 1});
  qxRES::ImageKey k2 = two.generateImage(2);
  EXPECT_EQ(pixel(k2, 0).c[0], 0);
  EXPECT_EQ(pixel(k2, 1).c[0], 255);
}

TEST(Ramp, InnerEntriesStartTheirOwnSegment) {
  Ramp ramp({0, 0, 0, 1}, {1, 1, 1, 1});
  ramp.addEntry(0.0, {0, 0, 1, 1});  // the first colour stays
  // Three pixels sit at 0, 0.5 and 1, so the entry at 0.5 falls exactly on the middle one.
  qxRES::ImageKey key = ramp.generateImage(3);
  ramp.addEntry(0.5, {1, 0, 0, 1});  // before the image is read: it counts
  EXPECT_EQ(pixel(key, 0).c[2], 0);  // first segment, one pixel, its start colour
  EXPECT_EQ(pixel(key, 1).c[0], 255);
  EXPECT_EQ(pixel(key, 1).c[1], 0);  // second segment starts on red
  EXPECT_EQ(pixel(key, 2).c[1], 255);  // and ends on white
  Ramp bad({0, 0, 0, 1}, {2, -1, 0.5, 1});  // components outside 0..1 are cut to a byte
  qxRES::ImageKey kb = bad.generateImage(2);
  EXPECT_EQ(pixel(kb, 1).c[0], 255);
  EXPECT_EQ(pixel(kb, 1).c[1], 0);
  EXPECT_THROW(Ramp({0, 0, 0, 1}, {1, 1, 1, 1}).generateImage(0), tqImage::ImageError);
  // NaN compares false with every number and so has no place among ordered positions.
  EXPECT_THROW(ramp.addEntry(std::nan(""), {0, 0, 0, 1}), std::invalid_argument);
}
