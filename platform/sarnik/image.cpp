/*
 * Enforces image sizes and pixel types at run time, and converts byte colour to float.
 */
#include "sarnik/image.h"

#include <climits>

#include "vorn/format.h"

namespace tqImage {

namespace {

// Bytes of 8-bit channel range.
constexpr float byte_max = 255.0f;

}  // namespace

Image::Image(int w, int h, int type, size_t pixel_size)
    : w_(w), h_(h), type_(type), pixel_size_(pixel_size) {
  if (w < 1 || h < 1) throw ImageError(vorn::format_helper("tqImage: image size %d x %d is empty", w, h));
  // Multiplied in 64 bits because 65536 x 65536 would overflow an int before the comparison. As
  // the base constructor, this runs before TypedImage allocates its pixels.
  if (int64_t(w) * int64_t(h) > INT_MAX)
    throw ImageError(vorn::format_helper("tqImage: image size %d x %d is too large", w, h));
  tx_ = 1.0 / w;
  ty_ = 1.0 / h;
}

// imageCast relies on this throwing on a mismatch before its static_cast.
void checkPixelType(const Image& image, int type, const char* what) {
  if (image.pixelType() != type)
    throw ImageError(vorn::format_helper("%s: image of pixel type %d where pixel type %d is needed", what,
                                         image.pixelType(), type));
}

void imageConvert(const TypedImage<Byte4>& src, TypedImage<FloatPixel3<float>>& dst) {
  if (src.xSize() != dst.xSize() || src.ySize() != dst.ySize())
    throw ImageError(vorn::format_helper("tqImage::imageConvert: source %d x %d and destination %d x %d differ",
                                         src.xSize(), src.ySize(), dst.xSize(), dst.ySize()));
  size_t n = size_t(src.xSize()) * size_t(src.ySize());
  // Equal sizes and unpadded rows let one index walk both buffers; a channel of 51 becomes 0.2 and
  // 255 becomes 1.
  for (size_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) dst.data()[i].c[k] = float(src.data()[i].c[k]) / byte_max;
}

}  // namespace tqImage
