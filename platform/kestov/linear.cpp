/*
 * Builds and applies 4x4 row-vector transforms by delegating to Imath. The building calls change
 * the matrix in place and return it, so they can be chained.
 */
#include "kestov/linear.h"

namespace tqLinear {

AffineMatrix& AffineMatrix::identity() {
  m_.makeIdentity();
  return *this;
}

AffineMatrix& AffineMatrix::rotateZ(double angle) {
  m_.rotate(Imath::V3d(0, 0, angle));
  return *this;
}

AffineMatrix& AffineMatrix::translate(double x, double y, double z) {
  m_.translate(Imath::V3d(x, y, z));
  return *this;
}

AffineMatrix& AffineMatrix::scale(double x, double y, double z) {
  m_.scale(Imath::V3d(x, y, z));
  return *this;
}

AffineMatrix& AffineMatrix::setFrame(const Point& o, const Vector& x, const Vector& y, const Vector& z) {
  // Replaces the whole matrix, so earlier building calls are lost. The point (1, 0, 0) goes to o +
  // x.
  m_ = Imath::M44d(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, o.x, o.y, o.z, 1);
  return *this;
}

Point AffineMatrix::transform(const Point& p) const {
  Point out;
  m_.multVecMatrix(p, out);
  return out;
}

Point ProjMatrix::transform(const Point& p) const {
  Point out;
  m_.multVecMatrix(p, out);  // divides by w
  return out;
}

}  // namespace tqLinear
