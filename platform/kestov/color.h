// Colours: RGBA in four floats, and HSV with its conversions.
#pragma once

namespace tqUtil {

// Red, green, blue and alpha, each nominally 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

// Hue in degrees (0..360), saturation and value 0..1.
struct HSV {
  float h = 0, s = 0, v = 0;
};

// The hue, saturation and value of c's red, green and blue (alpha unused).
HSV RGBtoHSV(const Color& c);
// The RGB colour of hsv, with alpha 1.
Color HSVtoRGB(const HSV& hsv);

}  // namespace tqUtil
