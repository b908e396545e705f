// Environment cubes and the diffuse irradiance of an environment.
#pragma once

#include "kestov/ref.h"
#include "pemra/image_key.h"
#include "sarnik/environment.h"

namespace qxMAT {

// Six face images of an environment cube, by face index 0..5 (the cross
// layout of tqImage::CrossMap decides which face each index is).
class CubeMap : public tq::ReferenceCount {
 public:
  enum CubePosition { PositiveX = 0, NegativeX = 1, PositiveY = 2, NegativeY = 3, PositiveZ = 4, NegativeZ = 5 };

  // Replaces the face's key. Throws std::out_of_range for a face outside 0..5.
  void setImage(CubePosition face, const qxRES::ImageKey& key);
  // A copy of the face's key; std::out_of_range for a face outside 0..5.
  qxRES::ImageKey getImage(CubePosition face) const;

 private:
  qxRES::ImageKey faces_[6];
};

// The irradiance of the cube: every face an 8-bit RGBA image of face 0's
// size, converted to float RGB, brightened 2.5 times and pasted into a cross.
// Throws std::invalid_argument for a null cube map, tqKRCache::KeyError for
// a face without an image, tqImage::ImageError for a face that is not square,
// not of face 0's size or not 8-bit RGBA.
tqImage::Irradiance computeIrradiance(const tq::Reference<CubeMap>& cube);

// The irradiance of an image that holds a whole environment; the default
// (zero) irradiance when the image is no environment map. Throws
// std::invalid_argument for a null image.
tqImage::Irradiance computeIrradiance(const tq::Reference<tqImage::Image>& environment);

}  // namespace qxMAT
