// The camera: viewport, eye-space frustum and the transforms from the world
// to the eye and to clip space (Imath row-vector conventions, see
// kestov/linear.h). The eye looks along -z; clip space is -1..1 on each axis.
#pragma once

#include <stdexcept>

#include "kestov/linear.h"

namespace tqGeom {

class CameraError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct Viewport {
  int x = 0, y = 0, width = 0, height = 0;
  Viewport() = default;
  Viewport(int x, int y, int w, int h) : x(x), y(y), width(w), height(h) {}
};

// The eye-space volume that maps to clip space. Only orthographic frustums
// are made: setOrthographic(false) throws CameraError.
class EyeSpaceFrustum {
 public:
  void setOrthographic(bool orthographic);
  // The frame of the view: eye-space x from low.x to high.x, y from low.y to high.y.
  void setFrame(const tqLinear::Point2& low, const tqLinear::Point2& high);
  // Depths (distances along -z) near..far; an infinite far plane is refused
  // (CameraError) for an orthographic frustum.
  void setDepthRange(double near_depth, double far_depth, bool infinite_far);
  // The eye-to-clip matrix; throws CameraError for an empty frame or depth range.
  tqLinear::ProjMatrix eyeToClip() const;

 private:
  tqLinear::Point2 low_{-1, -1}, high_{1, 1};
  double near_ = 1, far_ = 100;
};

class Camera {
 public:
  void setViewport(const Viewport& v) { viewport_ = v; }
  const Viewport& getViewport() const { return viewport_; }
  void setFrustum(const EyeSpaceFrustum& f) { frustum_ = f; }
  void setWorldToEye(const tqLinear::AffineMatrix& m) { world_to_eye_ = m; }

  void getWorldToEye(tqLinear::AffineMatrix& out) const { out = world_to_eye_; }
  void getEyeToClip(tqLinear::ProjMatrix& out) const { out = frustum_.eyeToClip(); }
  // World to eye, then eye to clip.
  void getWorldToClip(tqLinear::ProjMatrix& out) const { out = world_to_eye_ * frustum_.eyeToClip(); }

 private:
  Viewport viewport_;
  EyeSpaceFrustum frustum_;
  tqLinear::AffineMatrix world_to_eye_;
};

}  // namespace tqGeom
