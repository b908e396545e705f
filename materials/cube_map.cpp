/*
 * Computes the diffuse irradiance of an environment, given either as six cube faces or as one
 * image. The cube road checks the faces, converts and brightens them one at a time in a shared
 * buffer, and pastes them into one cross-shaped image. Both roads then wrap their image in an
 * environment map and end in irradiance_of. An image that yields no map gives a default irradiance
 * instead of an error.
 */
#include "materials/cube_map.h"

#include <stdexcept>

#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace qxMAT {

namespace {

constexpr int face_count = 6;
// Brightening of the converted faces.
constexpr float face_gain = 2.5f;

// Guards the array index: a cast can give a CubePosition a value outside its named faces.
int checked_face(int face) {
  if (face < 0 || face >= face_count)
    throw std::out_of_range(vorn::format_helper("qxMAT::CubeMap: face %d is outside 0..5", face));
  return face;
}

// Face i's image as 8-bit RGBA of n x n pixels.
const tqImage::TypedImage<tqImage::Byte4>& face_image(const tq::Reference<const tqImage::Image>& image, int i,
                                                      int n) {
  const auto& face = tqImage::imageCast<tqImage::Byte4>(*image, "qxMAT::computeIrradiance");
  if (face.xSize() != n || face.ySize() != n)
    throw tqImage::ImageError(vorn::format_helper(
        "qxMAT::computeIrradiance: face %d is %d x %d pixels; the faces must be %d x %d like face 0", i,
        face.xSize(), face.ySize(), n, n));
  return face;
}

// accumulate must run before getIrradiance, which reads out what was gathered.
tqImage::Irradiance irradiance_of(const tqImage::EnvironmentMap& map) {
  tqImage::IrradianceAlg alg;
  alg.accumulate(map);
  tqImage::Irradiance out;
  alg.getIrradiance(out);
  return out;
}

}  // namespace

void CubeMap::setImage(CubePosition face, const qxRES::ImageKey& key) { faces_[checked_face(face)] = key; }

qxRES::ImageKey CubeMap::getImage(CubePosition face) const { return faces_[checked_face(face)]; }

tqImage::Irradiance computeIrradiance(const tq::Reference<CubeMap>& cube) {
  if (!cube) throw plyvex::invalid_input_error("qxMAT::computeIrradiance: no cube map");
  tq::Reference<const tqImage::Image> first = cube->getImage(CubeMap::PositiveX).access().getImage();
  const int n = first->xSize();
  if (first->ySize() != n)
    throw tqImage::ImageError(vorn::format_helper(
        "qxMAT::computeIrradiance: face 0 is %d x %d pixels; cube faces must be square", n, first->ySize()));
  // Called for its check alone: a wrong pixel type in face 0 is reported before the buffers are
  // allocated.
  face_image(first, 0, n);
  tqImage::FloatImage3 buffer(n, n);
  // The cross is a grid of 3 by 4 cells of n x n pixels, six of which receive a face. Faces of 256
  // pixels need 768 x 1024.
  tq::Reference<tqImage::FloatImage3> cross(new tqImage::FloatImage3(3 * n, 4 * n));
  // Widened before multiplying, since n * n would overflow a 32-bit int from n = 46341 on.
  const size_t pixels = size_t(n) * size_t(n);
  qxRES::ExternalResource buffer_bytes(pixels * 12);
  qxRES::ExternalResource cross_bytes(12 * pixels * cross->pixelSize());
  // The map is made while the cross is still unfilled, so irradiance_of has to wait until the loop
  // has pasted all six faces.
  tq::Reference<tqImage::EnvironmentMap> map = tqImage::newEnvironmentMap(cross);
  if (!map) return {};
  for (int i = 0; i < face_count; i++) {
    tq::Reference<const tqImage::Image> image = cube->getImage(CubeMap::CubePosition(i)).access().getImage();
    // The conversion refills the whole buffer on each round, so the gain below applies once per
    // face and does not build up from one face to the next.
    tqImage::imageConvert(face_image(image, i, n), buffer);
    for (size_t k = 0; k < pixels; k++)
      for (float& c : buffer.data()[k].c) c *= face_gain;
    tqImage::CrossMap::pasteFace(*cross, buffer, i);
  }
  return irradiance_of(*map);
}

tqImage::Irradiance computeIrradiance(const tq::Reference<tqImage::Image>& environment) {
  if (!environment) throw plyvex::invalid_input_error("qxMAT::computeIrradiance: no environment image");
  tq::Reference<tqImage::EnvironmentMap> map = tqImage::newEnvironmentMap(environment);
  if (!map) return {};
  return irradiance_of(*map);
}

}  // namespace qxMAT
