/*
 * Stores an orthographic frame and depth range unchecked, and validates them only when eyeToClip
 * turns them into a matrix.
 */
#include "tolvo/camera.h"

#include "vorn/format.h"

namespace tqGeom {

void EyeSpaceFrustum::setOrthographic(bool orthographic) {
  if (!orthographic) throw CameraError("tqGeom::EyeSpaceFrustum: only orthographic frustums are supported");
}

void EyeSpaceFrustum::setFrame(const tqLinear::Point2& low, const tqLinear::Point2& high) {
  low_ = low;
  high_ = high;
}

void EyeSpaceFrustum::setDepthRange(double near_depth, double far_depth, bool infinite_far) {
  if (infinite_far) throw CameraError("tqGeom::EyeSpaceFrustum: an orthographic frustum has no infinite far plane");
  near_ = near_depth;
  far_ = far_depth;
}

tqLinear::ProjMatrix EyeSpaceFrustum::eyeToClip() const {
  // With the default depths 1 and 100, d is 99: eye z = -1 maps to (2 - 101) / 99 = -1, and z =
  // -100 to (200 - 101) / 99 = 1.
  double w = high_.x - low_.x, h = high_.y - low_.y, d = far_ - near_;
  // A reversed frame (negative w or h) passes and mirrors that axis; depth must strictly increase,
  // and the negated test also rejects a NaN depth.
  if (!(w != 0 && h != 0 && d > 0))
    throw CameraError(vorn::format_helper("tqGeom::EyeSpaceFrustum: empty frame %g x %g or depth range %g..%g", w, h,
                                          near_, far_));
  // The orthographic map, in rows for p * M.
  return tqLinear::ProjMatrix(Imath::M44d(2 / w, 0, 0, 0,  //
                                          0, 2 / h, 0, 0,  //
                                          0, 0, -2 / d, 0,  //
                                          -(high_.x + low_.x) / w, -(high_.y + low_.y) / h, -(far_ + near_) / d, 1));
}

}  // namespace tqGeom
