// Linear algebra over Imath: points, vectors and the affine and projective
// 4x4 matrices of the views.
//
// Conventions are Imath's: points are row vectors and transform as p * M, so
// a product A * B applies A first. The building calls (rotateZ, translate,
// scale) multiply their transform in front, p * (T * M): the last call is
// applied to the point first. Angles are in radians.
#pragma once

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

namespace tqLinear {

using Point2 = Imath::V2d;
using Point = Imath::V3d;
using Vector = Imath::V3d;

// The origin and the unit vectors of the world axes.
inline const Point origin{0, 0, 0};
inline const Vector unitX{1, 0, 0};
inline const Vector unitY{0, 1, 0};
inline const Vector unitZ{0, 0, 1};

class ProjMatrix;

class AffineMatrix {
 public:
  AffineMatrix() = default;  // identity
  explicit AffineMatrix(const Imath::M44d& m) : m_(m) {}

  AffineMatrix& identity();
  // Rotation by angle (radians) about the z axis, applied before the transform so far.
  AffineMatrix& rotateZ(double angle);
  // Translation by (x, y, z), applied before the transform so far.
  AffineMatrix& translate(double x, double y, double z);
  // Scaling by (x, y, z), applied before the transform so far.
  AffineMatrix& scale(double x, double y, double z);
  // The matrix taking frame coordinates to the world: rows x, y, z and the origin.
  AffineMatrix& setFrame(const Point& o, const Vector& x, const Vector& y, const Vector& z);

  Point transform(const Point& p) const;
  const Imath::M44d& matrix() const { return m_; }

  friend AffineMatrix operator*(const AffineMatrix& a, const AffineMatrix& b) {
    return AffineMatrix(a.m_ * b.m_);
  }
  friend bool operator==(const AffineMatrix& a, const AffineMatrix& b) { return a.m_ == b.m_; }

 private:
  Imath::M44d m_;
};

class ProjMatrix {
 public:
  ProjMatrix() = default;  // identity
  explicit ProjMatrix(const Imath::M44d& m) : m_(m) {}

  // p * M followed by the division by w.
  Point transform(const Point& p) const;
  const Imath::M44d& matrix() const { return m_; }

  friend ProjMatrix operator*(const AffineMatrix& a, const ProjMatrix& b) {
    return ProjMatrix(a.matrix() * b.m_);
  }

 private:
  Imath::M44d m_;
};

}  // namespace tqLinear
