// A material that projects one image onto the model along a placed frame,
// through an orthographic camera.
#pragma once

#include "kestov/linear.h"
#include "materials/material.h"
#include "tolvo/camera.h"

namespace qxMAT {

class PlanarProjection : public Material {
 public:
  // The world axes as frame, scale (1, 1, 1), rotate 0, translate z 0.5.
  PlanarProjection();

  // Each of these changes the placement, then runs modified (which notifies).
  void setFrame(const tqLinear::Point& origin, const tqLinear::Vector& x, const tqLinear::Vector& y,
                const tqLinear::Vector& z);
  void setView(const tqLinear::AffineMatrix& view);
  void setScale(const tqLinear::Vector& s);
  // Multiplies the scale component by component.
  void scale(const tqLinear::Vector& s);
  // Rotation about the frame's z axis, in radians.
  void setRotate(double angle);
  void rotate(double angle);
  void setTranslateZ(double z);
  void translateZ(double z);

  // Replaces the image key, fits the camera to the image, notifies changed.
  void setImage(const qxRES::ImageKey& key);

  void getViewTransform(tqLinear::AffineMatrix& out) const { out = view_; }
  const tqLinear::AffineMatrix& getObjectMatrix() const { return object_; }
  const tqLinear::Vector& getScale() const { return scale_; }
  double getRotate() const { return rotate_; }
  double getTranslateZ() const { return translate_z_; }
  qxRES::ImageKey getImage() const { return image_; }
  const tqGeom::Camera& getCamera() const { return camera_; }

  void getWorldToClip(tqLinear::ProjMatrix& out) const { camera_.getWorldToClip(out); }
  void getWorldToEye(tqLinear::AffineMatrix& out) const { camera_.getWorldToEye(out); }
  void getEyeToClip(tqLinear::ProjMatrix& out) const { camera_.getEyeToClip(out); }

  // Rebuilds the object matrix, sets the camera's world-to-eye transform to
  // object matrix * view matrix, notifies changed.
  void modified();
  // identity, rotateZ(rotate), translate(-sx/2, -sy/2, translate z), scale(sx, sy, 1).
  void updateObjectMatrix();
  // Fits the camera's viewport to the image and sets the orthographic
  // frustum (frame 0..1, depths 1e-4..100). Without an image the camera
  // stays as it is.
  void updateProjection();

 private:
  qxRES::ImageKey image_;
  tqLinear::AffineMatrix view_;
  tqLinear::Vector scale_{1, 1, 1};
  double rotate_ = 0;
  double translate_z_ = 0.5;
  tqLinear::AffineMatrix object_;
  tqGeom::Camera camera_;
};

}  // namespace qxMAT
