/*
 * Keeps a camera in step with a placed frame and an image. Placement setters store their value and
 * call modified, which rebuilds the object matrix, hands the camera its new transform and
 * notifies. The image affects just the viewport and frustum, through updateProjection, so the two
 * halves can change independently.
 */
#include "materials/planar_projection.h"

namespace qxMAT {

namespace {

// Depth range of the projection volume.
constexpr double near_depth = 1e-4;
constexpr double far_depth = 100;

}  // namespace

PlanarProjection::PlanarProjection() {
  view_.setFrame(tqLinear::origin, tqLinear::unitX, tqLinear::unitY, tqLinear::unitZ);
  modified();
}

void PlanarProjection::setFrame(const tqLinear::Point& origin, const tqLinear::Vector& x, const tqLinear::Vector& y,
                                const tqLinear::Vector& z) {
  view_.setFrame(origin, x, y, z);
  modified();
}

void PlanarProjection::setView(const tqLinear::AffineMatrix& view) {
  view_ = view;
  modified();
}

void PlanarProjection::setScale(const tqLinear::Vector& s) {
  scale_ = s;
  modified();
}

void PlanarProjection::scale(const tqLinear::Vector& s) {
  // A component once set to zero stays zero under further calls; setScale can restore it.
  scale_ = scale_ * s;
  modified();
}

void PlanarProjection::setRotate(double angle) {
  rotate_ = angle;
  modified();
}

void PlanarProjection::rotate(double angle) {
  // The angle adds up without being reduced to one turn.
  rotate_ += angle;
  modified();
}

void PlanarProjection::setTranslateZ(double z) {
  translate_z_ = z;
  modified();
}

void PlanarProjection::translateZ(double z) {
  translate_z_ += z;
  modified();
}

void PlanarProjection::setImage(const qxRES::ImageKey& key) {
  image_ = key;
  updateProjection();
  notifyChanged();
}

void PlanarProjection::updateObjectMatrix() {
  // The calls below build on the matrix's current content, so it must be reset first. A scale of
  // (2, 4, 1) gives a shift of (-1, -2, translate z).
  object_.identity();
  object_.rotateZ(rotate_);
  object_.translate(-0.5 * scale_.x, -0.5 * scale_.y, translate_z_);
  object_.scale(scale_.x, scale_.y, 1.0);
}

void PlanarProjection::modified() {
  updateObjectMatrix();
  // Needs the object matrix rebuilt just above; otherwise the camera would follow the previous
  // placement.
  camera_.setWorldToEye(object_ * view_);
  notifyChanged();
}

void PlanarProjection::updateProjection() {
  // An empty key has no size to read. setImage still notifies in that case, and the camera keeps
  // the previous image's viewport.
  if (image_.empty()) return;
  qxRES::ImageKeyAccessor image = image_.access();
  camera_.setViewport(tqGeom::Viewport(0, 0, image.xSize(), image.ySize()));
  tqGeom::EyeSpaceFrustum frustum;
  frustum.setOrthographic(true);
  // The frame is the unit square whatever the pixel size, so a 640 x 480 image changes the
  // viewport but not the projected proportions; those come from the scale.
  frustum.setFrame(tqLinear::Point2(0, 0), tqLinear::Point2(1, 1));
  frustum.setDepthRange(near_depth, far_depth, false);
  camera_.setFrustum(frustum);
}

}  // namespace qxMAT
