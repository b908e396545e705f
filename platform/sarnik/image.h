// Typed images: a grid of pixels of one pixel type, row by row, owning its
// buffer, with the texel size of one pixel in texture coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kestov/ref.h"

namespace tqImage {

// Bad image sizes, pixel types or indices.
class ImageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Four 8-bit channels (red, green, blue, alpha): pixel type 1.
struct Byte4 {
  uint8_t c[4] = {0, 0, 0, 0};
};
// Two floats: pixel type 5 for float.
template <class T> struct FloatPixel2 {
  T c[2] = {0, 0};
};
// Three floats (red, green, blue): pixel type 6 for float.
template <class T> struct FloatPixel3 {
  T c[3] = {0, 0, 0};
};

template <class P> struct PixelType;
template <> struct PixelType<Byte4> { static constexpr int value = 1; };
template <> struct PixelType<FloatPixel2<float>> { static constexpr int value = 5; };
template <> struct PixelType<FloatPixel3<float>> { static constexpr int value = 6; };

class Image : public tq::ReferenceCount {
 public:
  int xSize() const { return w_; }
  int ySize() const { return h_; }
  int pixelType() const { return type_; }
  size_t pixelSize() const { return pixel_size_; }
  double xTexelSize() const { return tx_; }
  double yTexelSize() const { return ty_; }
  void setTexelSize(double x, double y) {
    tx_ = x;
    ty_ = y;
  }

 protected:
  // Throws ImageError for a width or height below 1 or a pixel count past the
  // range of an int.
  Image(int w, int h, int type, size_t pixel_size);

 private:
  int w_, h_, type_;
  size_t pixel_size_;
  double tx_, ty_;
};

template <class P>
class TypedImage : public Image {
 public:
  // A w x h image of zeroed pixels, texel sizes 1/w and 1/h; throws
  // ImageError for a size below 1 x 1.
  TypedImage(int w, int h) : Image(w, h, PixelType<P>::value, sizeof(P)), pixels_(size_t(w) * size_t(h)) {}

  // Pixel (x, y); throws ImageError outside the image.
  P& at(int x, int y) { return pixels_[index(x, y)]; }
  const P& at(int x, int y) const { return pixels_[index(x, y)]; }
  P* data() { return pixels_.data(); }
  const P* data() const { return pixels_.data(); }

 private:
  size_t index(int x, int y) const {
    if (x < 0 || y < 0 || x >= xSize() || y >= ySize())
      throw ImageError("tqImage: pixel index outside the image");
    return size_t(y) * size_t(xSize()) + size_t(x);
  }
  std::vector<P> pixels_;
};

// The image as a TypedImage<P>; throws ImageError when its pixel type is another.
void checkPixelType(const Image& image, int type, const char* what);
template <class P> const TypedImage<P>& imageCast(const Image& image, const char* what) {
  checkPixelType(image, PixelType<P>::value, what);
  return static_cast<const TypedImage<P>&>(image);
}

// 8-bit RGBA to float RGB, each channel divided by 255 (alpha dropped).
// Throws ImageError when the two sizes differ.
void imageConvert(const TypedImage<Byte4>& src, TypedImage<FloatPixel3<float>>& dst);

}  // namespace tqImage
