/*
 * Turns a cross-shaped environment image into nine spherical-harmonic coefficients per channel,
 * from which diffuse light for a normal is cheap to compute. The cell table places each face in
 * the cross, and both pasting and accumulating read it, so the two agree on the layout.
 * IrradianceAlg first sums radiance over the texels of each map, then getIrradiance scales the
 * sums by band, and evaluate weighs the result with the same harmonics.
 */
#include "sarnik/environment.h"

#include <cmath>
#include <numbers>

#include "vorn/format.h"

namespace tqImage {

namespace {

constexpr int face_count = 6;
// Cell (column, row) of each face in the cross.
constexpr int cell[face_count][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};
constexpr int cross_columns = 3, cross_rows = 4;

// The real spherical harmonics of bands 0..2 at unit direction d.
void harmonics(const Imath::V3d& d, double y[9]) {
  const double pi = std::numbers::pi;
  const double k0 = 0.5 * std::sqrt(1 / pi), k1 = std::sqrt(3 / (4 * pi));
  const double k2 = 0.5 * std::sqrt(15 / pi), k20 = 0.25 * std::sqrt(5 / pi), k22 = 0.25 * std::sqrt(15 / pi);
  // The order matters: band[] and the stored coefficients use the same indices, with y[0] in band
  // 0, y[1] to y[3] in band 1 and the rest in band 2.
  y[0] = k0;
  y[1] = k1 * d.y, y[2] = k1 * d.z, y[3] = k1 * d.x;
  y[4] = k2 * d.x * d.y, y[5] = k2 * d.y * d.z, y[6] = k20 * (3 * d.z * d.z - 1);
  y[7] = k2 * d.x * d.z, y[8] = k22 * (d.x * d.x - d.y * d.y);
}

// The band of each coefficient.
constexpr int band[9] = {0, 1, 1, 1, 2, 2, 2, 2, 2};

// Direction of face point (u, v), both in -1..1.
Imath::V3d face_direction(int face, double u, double v) {
  switch (face) {
    case 0: return {1, -v, -u};
    case 1: return {-1, -v, u};
    case 2: return {u, 1, v};
    case 3: return {u, -1, -v};
    case 4: return {u, -v, 1};
    default: return {-u, -v, -1};
  }
}

// Solid angle of the face rectangle from the face centre to (x, y), on the
// plane at distance 1.
double corner_area(double x, double y) { return std::atan2(x * y, std::sqrt(x * x + y * y + 1)); }

}  // namespace

namespace CrossMap {

void pasteFace(FloatImage3& cross, const FloatImage3& face, int index) {
  if (index < 0 || index >= face_count)
    throw ImageError(vorn::format_helper("tqImage::CrossMap::pasteFace: face index %d is outside 0..5", index));
  int n = face.xSize();
  if (face.ySize() != n)
    throw ImageError(vorn::format_helper("tqImage::CrossMap::pasteFace: face %d x %d is not square", n, face.ySize()));
  if (cross.xSize() != cross_columns * n || cross.ySize() != cross_rows * n)
    throw ImageError(vorn::format_helper("tqImage::CrossMap::pasteFace: cross %d x %d does not hold faces of %d",
                                         cross.xSize(), cross.ySize(), n));
  // For faces of 4 pixels, face 0 in cell (2, 1) starts at pixel (8, 4).
  int x0 = cell[index][0] * n, y0 = cell[index][1] * n;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) cross.at(x0 + x, y0 + y) = face.at(x, y);
}

}  // namespace CrossMap

EnvironmentMap::EnvironmentMap(tq::Reference<const FloatImage3> cross) : cross_(std::move(cross)) {
  if (!cross_) throw ImageError("tqImage::EnvironmentMap: no image");
  // The division rounds down, so the size is multiplied back to catch remainders: a width of 13
  // gives 4, and 12 differs from 13.
  n_ = cross_->xSize() / cross_columns;
  if (n_ < 1 || cross_->xSize() != cross_columns * n_ || cross_->ySize() != cross_rows * n_)
    throw ImageError(vorn::format_helper("tqImage::EnvironmentMap: %d x %d is not a cross of square faces",
                                         cross_->xSize(), cross_->ySize()));
}

tq::Reference<EnvironmentMap> newEnvironmentMap(tq::Reference<const Image> image) {
  // Unsuitable images give an empty reference here instead of the constructor's ImageError. The
  // pixel type test is also what makes the static_cast below valid.
  if (!image || image->pixelType() != PixelType<FloatPixel3<float>>::value) return {};
  int n = image->xSize() / cross_columns;
  if (n < 1 || image->xSize() != cross_columns * n || image->ySize() != cross_rows * n) return {};
  tq::Reference<const FloatImage3> cross(static_cast<const FloatImage3*>(image.get()));
  return tq::Reference<EnvironmentMap>(new EnvironmentMap(cross));
}

void IrradianceAlg::accumulate(const EnvironmentMap& map) {
  const int n = map.faceSize();
  const FloatImage3& img = map.image();
  double y[9];
  for (int face = 0; face < face_count; face++)
    for (int py = 0; py < n; py++)
      for (int px = 0; px < n; px++) {
        double u0 = 2.0 * px / n - 1, u1 = 2.0 * (px + 1) / n - 1;
        double v0 = 2.0 * py / n - 1, v1 = 2.0 * (py + 1) / n - 1;
        // The texel's solid angle, by inclusion and exclusion of four signed corner areas. With n
        // = 1 each term adds pi/6, giving 2 pi/3, one sixth of the sphere.
        double omega = corner_area(u1, v1) - corner_area(u0, v1) - corner_area(u1, v0) + corner_area(u0, v0);
        harmonics(face_direction(face, (u0 + u1) / 2, (v0 + v1) / 2).normalized(), y);
        const FloatPixel3<float>& p = img.at(cell[face][0] * n + px, cell[face][1] * n + py);
        // Sums carry over between calls, and maps of different face sizes can be mixed because
        // omega already accounts for texel size.
        for (int i = 0; i < 9; i++)
          for (int c = 0; c < 3; c++) sums_[i][c] += p.c[c] * y[i] * omega;
      }
}

void IrradianceAlg::getIrradiance(Irradiance& out) const {
  // Convolution of each band with the clamped cosine.
  const double pi = std::numbers::pi;
  // For constant radiance L, sums_[0] is 4 pi k0 L; times pi here and k0 in evaluate, with k0
  // squared equal to 1/(4 pi), that yields pi L.
  const double kernel[3] = {pi, 2 * pi / 3, pi / 4};
  for (int i = 0; i < 9; i++)
    for (int c = 0; c < 3; c++) out.coefficients[i][c] = float(kernel[band[i]] * sums_[i][c]);
}

Imath::V3f Irradiance::evaluate(const Imath::V3d& n) const {
  double y[9];
  // The normal is used as given; another length would scale the bands unevenly.
  harmonics(n, y);
  double e[3] = {0, 0, 0};
  for (int i = 0; i < 9; i++)
    for (int c = 0; c < 3; c++) e[c] += coefficients[i][c] * y[i];
  return {float(e[0]), float(e[1]), float(e[2])};
}

}  // namespace tqImage
