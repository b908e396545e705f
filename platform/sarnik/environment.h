// Environment maps in the cross layout and their diffuse irradiance.
//
// A cross image of square faces n x n is 3n wide and 4n high; face i sits in
// the cell below, unrotated (faces 0..5 look along +x, -x, +y, -y, +z, -z):
//       [2]
//    [1][4][0]
//       [3]
//       [5]
// Within a face, pixel (px, py) is at u = 2(px + 0.5)/n - 1, v = 2(py + 0.5)/n - 1
// and looks along +x (1, -v, -u), -x (-1, -v, u), +y (u, 1, v), -y (u, -1, -v),
// +z (u, -v, 1), -z (-u, -v, -1).
#pragma once

#include <Imath/ImathVec.h>

#include "kestov/ref.h"
#include "sarnik/image.h"

namespace tqImage {

using FloatImage3 = TypedImage<FloatPixel3<float>>;

namespace CrossMap {

// Copies face (n x n) into cell index (0..5) of cross (3n x 4n). Throws
// ImageError for an index outside 0..5, a face that is not square, or a cross
// of another size.
void pasteFace(FloatImage3& cross, const FloatImage3& face, int index);

}  // namespace CrossMap

// An environment map over a cross image; holds the image.
class EnvironmentMap : public tq::ReferenceCount {
 public:
  explicit EnvironmentMap(tq::Reference<const FloatImage3> cross);
  int faceSize() const { return n_; }
  const FloatImage3& image() const { return *cross_; }

 private:
  tq::Reference<const FloatImage3> cross_;
  int n_;
};

// The image as an environment map: empty unless it is a float RGB image (pixel
// type 6) of square faces in the cross layout.
tq::Reference<EnvironmentMap> newEnvironmentMap(tq::Reference<const Image> image);

// Diffuse irradiance as nine spherical-harmonic coefficients per channel:
// evaluate(n) is the cosine-weighted integral of the radiance over the
// hemisphere about n, so a constant radiance L gives pi * L for every n.
struct Irradiance {
  float coefficients[9][3] = {};
  // Red, green and blue irradiance for the unit normal n.
  Imath::V3f evaluate(const Imath::V3d& n) const;
};

// Accumulates environment maps (radiance weighted by each texel's solid
// angle) and writes the irradiance of their sum.
class IrradianceAlg {
 public:
  void accumulate(const EnvironmentMap& map);
  void getIrradiance(Irradiance& out) const;

 private:
  double sums_[9][3] = {};
};

}  // namespace tqImage
