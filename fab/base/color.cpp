#include "fab/base/color.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// Largest value drawn for a random wheel position: 2^31 - 1, so one 32-bit
// generator output gives one draw (its upper 31 bits).
constexpr int wheel_draw_max = 2147483647;

}  // namespace

void hsv_to_rgb(double h, double s, double v, double* r, double* g, double* b) {
  if (s <= 0) {
    *r = *g = *b = v;
    return;
  }
  if (s > 1) s = 1;
  if (h == 360) h = 0;
  double u = h / 60;
  // Truncated toward zero, also for hues below 0; kept as a double so a
  // hue far outside the wheel (or nan) falls to the last row.
  double k = std::trunc(u);
  double f = u - k;
  double p = (1 - s) * v;
  double q = (1 - s * f) * v;
  double t = (1 - s * (1 - f)) * v;
  if (k == 0) *r = v, *g = t, *b = p;
  else if (k == 1) *r = q, *g = v, *b = p;
  else if (k == 2) *r = p, *g = v, *b = t;
  else if (k == 3) *r = p, *g = q, *b = v;
  else if (k == 4) *r = t, *g = p, *b = v;
  else *r = v, *g = p, *b = q;
}

Vec3 wheel_color(double t) {
  if (!std::isfinite(t))
    throw invalid_input_error(vorn::format_helper("wheel_color: position %g is not finite", t));
  double x = std::fmod(t, 1.0);
  if (x < 0) x += 1;
  double h = 360 * x;
  if (h == 360) h = 0;
  Vec3 c;
  hsv_to_rgb(h, 1, 1, &c.x, &c.y, &c.z);
  return c;
}

Vec3 wheel_color(int i, int n) {
  if (n < 1) throw invalid_input_error(vorn::format_helper("wheel_color: item count %d is below 1", n));
  return wheel_color(double(i) / double(n));
}

Vec3 random_wheel_color(rng_t& gen) {
  int k = random_int(gen, 0, wheel_draw_max);
  return wheel_color(double(k) / double(wheel_draw_max));
}

void rgb_to_hsv(double r, double g, double b, double* h, double* s, double* v) {
  double max = std::max({r, g, b});
  double min = std::min({r, g, b});
  *v = max / 255;
  if (max == 0) {
    *h = 0, *s = 0;
    return;
  }
  double d = max - min;
  *s = d / max;
  if (d == 0) {
    *h = 0;
    return;
  }
  double hue;
  if (r == max) hue = (g - b) / d;
  else if (g == max) hue = (b - r) / d + 2;
  else hue = (r - g) / d + 4;
  hue = 60 * hue;
  if (hue < 0) hue += 360;
  *h = hue;
}

}  // namespace plyvex
