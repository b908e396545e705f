// Colours that tell items apart, and conversions between HSV and RGB.
// An RGB colour is a Vec3 (x red, y green, z blue), each from 0 to 1.
#pragma once

#include "fab/base/random.h"
#include "vorn/vector.h"

namespace plyvex {

using Vec3 = vorn::Vector<double, 3>;

// The fully saturated colour at position t of the hue wheel; only t's place
// within a period of 1 counts (0 red, 1/3 green, 2/3 blue). Throws
// std::invalid_argument for a t that is not finite.
Vec3 wheel_color(double t);

// Item i of n items (n >= 1): wheel_color(double(i) / double(n)), so the
// n items get evenly spaced hues, item 0 red. Throws std::invalid_argument
// for n below 1.
Vec3 wheel_color(int i, int n);

// The colour at a uniformly drawn wheel position; advances gen by one step.
Vec3 random_wheel_color(rng_t& gen);

// Hue h in degrees (360 reads as 0; other hues outside 0..360 are not
// wrapped), saturation s (cut to 1; 0 or less gives grey) and value v, to
// red, green and blue on v's scale, written through r, g and b.
void hsv_to_rgb(double h, double s, double v, double* r, double* g, double* b);

// Red, green and blue on a scale of 0 to 255, to hue (degrees, 0 to 360),
// saturation and value (0 to 1: the largest component divided by 255).
void rgb_to_hsv(double r, double g, double b, double* h, double* s, double* v);

}  // namespace plyvex
