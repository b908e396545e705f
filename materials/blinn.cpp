/*
 * Derives a material's shading numbers from a base colour and a point of the unit square, and
 * turns a texture into a map of its brightness slopes. A change of colour or point is stored, run
 * through updateColors and then announced, so an observer sees finished values. The interpolation
 * goes through corner_rule, fed with small tables of corner values. setTexture does no pixel work:
 * it issues a key whose image BumpMapGenerator computes from the texture.
 */
#include "materials/blinn.h"

#include "dralo/debug.h"
#include "sarnik/image.h"

namespace qxMAT {

namespace {

// Debug code of the material listing.
constexpr int debug_code = 32;
// Brightness of an 8-bit pixel: the sum of its three colour bytes over 3 * 255.
constexpr float brightness_scale = 765.0f;
// Reflectivity at v = 1.
constexpr double max_reflectivity = 0.68;

// A value given at the corners of the two halves of the unit square: columns
// u = 0, 0.5, 1, each with a v = 0 and a v = 1 entry.
struct Corners {
  // Index 1 is the shared edge of the two halves, which keeps the result continuous across u =
  // 0.5.
  double v0[3], v1[3];
};

// The corner rule: bilinear within the half of the square that holds u.
double corner_rule(const Corners& c, double u, double v) {
  // For u = 0.75 the right half is taken (l = 1) with s = 0.5, midway between entries 1 and 2. At
  // exactly 0.5 the left half gives s = 1, which is entry 1 alone. Nothing is clamped, so a point
  // outside the square extrapolates.
  int l = u <= 0.5 ? 0 : 1;
  double s = u <= 0.5 ? 2 * u : 2 * (u - 0.5);
  return (1 - v) * ((1 - s) * c.v0[l] + s * c.v0[l + 1]) + v * ((1 - s) * c.v1[l] + s * c.v1[l + 1]);
}

// The weights g and f must add up to 1. Hue is blended as a plain number with no wrap-around,
// which works here because both colours passed in carry the same hue.
tqUtil::HSV mix(const tqUtil::HSV& a, const tqUtil::HSV& b, float g, float f) {
  return {g * a.h + f * b.h, g * a.s + f * b.s, g * a.v + f * b.v};
}

// Slopes of an image's brightness, wrapping around at the edges.
class BumpMapGenerator : public qxRES::ImageGenerator0 {
 public:
  tq::Reference<tqImage::Image> generate(const tq::vector<qxRES::ImageKey>& inputs) const override;
};

// Reads the first input alone and needs it to be a Byte4 image. The result has the texture's size.
tq::Reference<tqImage::Image> BumpMapGenerator::generate(const tq::vector<qxRES::ImageKey>& inputs) const {
  if (inputs.empty()) throw tqImage::ImageError("qxMAT::Blinn: the bump map has no texture");
  tq::Reference<const tqImage::Image> image = inputs.front().access().getImage();
  const auto& texture = tqImage::imageCast<tqImage::Byte4>(*image, "qxMAT::Blinn bump map");
  const int w = texture.xSize(), h = texture.ySize();
  const size_t n = size_t(w) * size_t(h);
  qxRES::ExternalResource height_bytes(n * sizeof(float));
  qxRES::ExternalResource slope_bytes(n * 2 * sizeof(float));
  tq::vector<float> height(n);
  for (size_t i = 0; i < n; i++) {
    const uint8_t* c = texture.data()[i].c;
    // The bytes are added as int, so the sum cannot overflow: white gives 765 / 765 = 1. The
    // fourth byte is ignored.
    height[i] = float(c[0] + c[1] + c[2]) / brightness_scale;
  }
  auto at = [&](int x, int y) { return height[size_t(y) * size_t(w) + size_t(x)]; };
  tq::Reference<tqImage::TypedImage<tqImage::FloatPixel2<float>>> slopes(
      new tqImage::TypedImage<tqImage::FloatPixel2<float>>(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Neighbours wrap so that the map tiles without a seam. In an image one pixel wide both
      // neighbours are the pixel itself, and its slope is neutral.
      int xr = x + 1 == w ? 0 : x + 1, xl = x == 0 ? w - 1 : x - 1;
      int yd = y + 1 == h ? 0 : y + 1, yu = y == 0 ? h - 1 : y - 1;
      auto& p = slopes->at(x, y);
      // Differences from -1 to 1 are stored as 1 to 0, with 0.5 meaning flat. A right neighbour of
      // 0.75 and a left one of 0.25 give 0.5 * -0.5 + 0.5 = 0.25, so brightness rising to the
      // right lies below 0.5.
      p.c[0] = (at(xr, y) - at(xl, y)) * -0.5f + 0.5f;
      p.c[1] = (at(x, yd) - at(x, yu)) * -0.5f + 0.5f;
    }
  return slopes;
}

}  // namespace

// The member defaults of colour and colour UV are already in place here, so the derived fields
// start out consistent with them.
Blinn::Blinn(bool flag) : flag_(flag) { updateColors(); }

void Blinn::computeSecondaryColor(const tqUtil::HSV& base, double u, double v, tqUtil::HSV& out) {
  const double S = base.s, V = base.v, m = V + (1 - V) * 0.5;
  const Corners saturation{{S, S, S}, {S, 0, S}};
  // With the default grey (S = 0, V = 0.5) m is 0.75. At (0.2, 0.2) the v = 0 edge gives 0.6, the
  // v = 1 edge 0.7, and the resulting value is 0.8 * 0.6 + 0.2 * 0.7 = 0.62.
  const Corners value{{V, m, 0.75 * V}, {V, 1, 0.25 * V}};
  out.h = base.h;
  out.s = float(corner_rule(saturation, u, v));
  out.v = float(corner_rule(value, u, v));
}

void Blinn::updateColors() {
  const double u = color_uv_.x, v = color_uv_.y;
  tqUtil::HSV primary = tqUtil::RGBtoHSV(color_), secondary;
  computeSecondaryColor(primary, u, v, secondary);
  // Kept before the blend below, which overwrites secondary when u is above 0.5.
  secondary_ = tqUtil::HSVtoRGB(secondary);
  if (u > 0.5) {
    // Across the right half the two colours trade places: at u = 0.75 both are the even mix, at u
    // = 1 they are fully swapped. Both mixes are computed before either is assigned, since each
    // needs the two old values.
    float f = float(2 * (u - 0.5)), g = 1 - f;
    tqUtil::HSV p = mix(primary, secondary, g, f), s = mix(secondary, primary, g, f);
    primary = p, secondary = s;
  }
  diffuse_ = tqUtil::HSVtoRGB(primary);
  specular_ = tqUtil::HSVtoRGB(secondary);
  // This table reduces to gloss = v, and the next three depend on u alone. At the default (0.2,
  // 0.2) the results are gloss 0.2, specularity 0.2, roll-off 0.56, eccentricity 0.65 and
  // reflectivity 0.136.
  gloss_ = corner_rule({{0, 0, 0}, {1, 1, 1}}, u, v);
  specularity_ = corner_rule({{0, 0.5, 1}, {0, 0.5, 1}}, u, v);
  rolloff_ = corner_rule({{0.7, 0.35, 0}, {0.7, 0.35, 0}}, u, v);
  eccentricity_ = corner_rule({{0.75, 0.5, 0.25}, {0.75, 0.5, 0.25}}, u, v);
  const double r = max_reflectivity;
  reflectivity_ = corner_rule({{0, 0, 0}, {r, r, r}}, u, v);
}

void Blinn::setColor(const tqUtil::Color& color) {
  color_ = color;
  updateColors();
  notifyChanged();
}

void Blinn::setColorUV(const tqLinear::Point2& uv) {
  color_uv_ = uv;
  updateColors();
  notifyChanged();
}

void Blinn::setTextureUV(const tqLinear::Point2& uv) {
  texture_uv_ = uv;
  notifyChanged();
}

void Blinn::setTexture(const qxRES::ImageKey& key, const tqOS::Uuid& id) {
  texture_ = key;
  tq::Reference<const qxRES::ImageGenerator0> generator(new BumpMapGenerator());
  tq::Reference<tqKRCache::KeyData> data(new qxRES::ProceduralImageKeyData(generator, {key}));
  bump_ = qxRES::ImageKey::from(tqKRCache::getKeyResourceManager().issueKey(data));
  texture_id_ = id;
  notifyChanged();
}

void Blinn::clearTexture() {
  texture_.clear();
  bump_.clear();
  notifyChanged();
}

void Blinn::setReflection(const qxRES::ImageKey& key, const tqOS::Uuid& id) {
  reflection_ = key;
  reflection_id_ = id;
}

void Blinn::clearReflection() {
  reflection_.clear();
  notifyChanged();
}

bool Blinn::operator==(const Blinn& o) const {
  // The derived colours and numbers need no comparison, because they follow from the colour and
  // colour UV.
  return color_.r == o.color_.r && color_.g == o.color_.g && color_.b == o.color_.b && color_.a == o.color_.a &&
         color_uv_ == o.color_uv_ && texture_uv_ == o.texture_uv_ && texture_id_ == o.texture_id_ &&
         texture_ == o.texture_ && bump_ == o.bump_ && reflection_ == o.reflection_ &&
         reflection_id_ == o.reflection_id_ && enabled_ == o.enabled_;
}

void Blinn::printDebug() const {
  if (!qxSupport::Debug::getInstance().isEnabled(debug_code)) return;
  const qxSupport::DebugPrint out("printDebug", debug_code);
  out.print("material name = %s", getName().asUTF8().c_str());
  out.print("color uv = %f %f", color_uv_.x, color_uv_.y);
  out.print("diffuse rgb = %f %f %f", color_.r, color_.g, color_.b);
  out.print("gloss = %f", gloss_);
  out.print("specularity = %f", specularity_);
  out.print("rolloff = %f", rolloff_);
  out.print("eccentricity = %f", eccentricity_);
  out.print("reflectivity = %f", reflectivity_);
  out.print("texture uv = %f %f", texture_uv_.x, texture_uv_.y);
}

}  // namespace qxMAT
