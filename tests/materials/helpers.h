// Small images and keys made in the material tests.
#pragma once

#include "pemra/image_key.h"
#include "sarnik/image.h"

namespace material_test {

using Byte4Image = tqImage::TypedImage<tqImage::Byte4>;

// A key over an image that exists already.
inline qxRES::ImageKey key_of(tqImage::Image* image) {
  return qxRES::ImageKey(tq::Reference<qxRES::ImageKeyData>(
      new qxRES::FixedImageKeyData(tq::Reference<tqImage::Image>(image))));
}

// A w x h 8-bit image of one colour.
inline qxRES::ImageKey solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  auto* image = new Byte4Image(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) image->at(x, y) = tqImage::Byte4{{r, g, b, 255}};
  return key_of(image);
}

}  // namespace material_test
