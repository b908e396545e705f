#include "kestov/color.h"

#include "fab/base/color.h"

namespace tqUtil {

namespace {

// The base library's conversion reads channels on a scale of 0 to 255.
constexpr double channel_scale = 255;

}  // namespace

HSV RGBtoHSV(const Color& c) {
  double h, s, v;
  plyvex::rgb_to_hsv(c.r * channel_scale, c.g * channel_scale, c.b * channel_scale, &h, &s, &v);
  return {float(h), float(s), float(v)};
}

Color HSVtoRGB(const HSV& hsv) {
  double r, g, b;
  plyvex::hsv_to_rgb(hsv.h, hsv.s, hsv.v, &r, &g, &b);
  return {float(r), float(g), float(b), 1};
}

}  // namespace tqUtil
