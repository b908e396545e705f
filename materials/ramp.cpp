/*
 * Keeps a colour ramp as entries ordered by position and turns it into a one-pixel-wide image on
 * demand. The Ramp fills the entry set of a generator, and generateImage hands that same generator
 * to a resource key, which is then kept and returned by later calls. The pixels are computed in
 * generate, which mixes colours between neighbouring entries.
 */
#include "materials/ramp.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace qxMAT {

namespace {

// Largest channel value of an 8-bit pixel.
constexpr double byte_max = 255;

struct RampEntry {
  double position;
  tqUtil::Color color;
};

struct EntryOrder {
  bool operator()(const RampEntry& a, const RampEntry& b) const { return a.position < b.position; }
};

// One channel mixed between two colours, as a byte. Components outside 0..1
// are cut to the byte's range (a float out of range has no byte value).
uint8_t channel(float a, float b, double w) {
  double x = std::trunc((a * (1 - w) + b * w) * byte_max);
  // Written as a negated test so that NaN also gives 0; x <= 0 would let it through to the cast. A
  // mix of 0.5 gives trunc(127.5) = 127.
  if (!(x > 0)) return 0;
  return uint8_t(std::min(x, byte_max));
}

class RampGenerator : public qxRES::ImageGenerator0 {
 public:
  tq::Reference<tqImage::Image> generate(const tq::vector<qxRES::ImageKey>& inputs) const override;
  std::set<RampEntry, EntryOrder> entries;
  int pixels = 0;
};

tq::Reference<tqImage::Image> RampGenerator::generate(const tq::vector<qxRES::ImageKey>&) const {
  const int n = pixels;
  tq::Reference<tqImage::TypedImage<tqImage::Byte4>> image(new tqImage::TypedImage<tqImage::Byte4>(1, n));
  image->setTexelSize(1, 1.0 / n);
  // Walks neighbouring pairs, a just before b. The constructor's two entries keep the set from
  // being empty, which the first b++ relies on.
  for (auto b = entries.begin(), a = b++; b != entries.end(); a = b++) {
    // In doubles, so positions far outside 0..1 cannot overflow an int.
    const double p = std::trunc(a->position * n), c = std::trunc(b->position * n) - p;
    const double first = std::max(p, 0.0), end = std::min(p + c, double(n));
    for (double i = first; i < end; i++) {
      // The first pixel takes a's colour and the last b's: with c = 4, w runs 0, 1/3, 2/3, 1. With
      // c = 1 the divisor would be 0, so the single pixel takes a's colour.
      const double k = i - p, w = c == 1 ? 0 : k / (c - 1);
      uint8_t* px = image->at(0, int(i)).c;
      px[0] = channel(a->color.r, b->color.r, w);
      px[1] = channel(a->color.g, b->color.g, w);
      px[2] = channel(a->color.b, b->color.b, w);
      px[3] = channel(a->color.a, b->color.a, w);
    }
  }
  return image;
}

}  // namespace

class RampImpl : public tq::ImplBase {
 public:
  tq::Reference<RampGenerator> generator{new RampGenerator()};
};

Ramp::Ramp(const tqUtil::Color& a, const tqUtil::Color& b) : impl_(std::make_unique<RampImpl>()) {
  impl_->generator->entries.insert({0.0, a});
  impl_->generator->entries.insert({1.0, b});
}

Ramp::~Ramp() = default;

void Ramp::addEntry(double position, const tqUtil::Color& color) {
  // A NaN position would break the strict order that the set needs.
  if (!std::isfinite(position))
    throw plyvex::invalid_input_error(vorn::format_helper("qxMAT::Ramp::addEntry: position %g is not finite", position));
  impl_->generator->entries.insert({position, color});
}

qxRES::ImageKey Ramp::generateImage(int n) {
  if (image_.refersToData()) return image_;
  if (n < 1) throw tqImage::ImageError(vorn::format_helper("qxMAT::Ramp::generateImage: %d pixels", n));
  impl_->generator->pixels = n;
  tq::Reference<tqKRCache::KeyData> data(new qxRES::ProceduralImageKeyData(impl_->generator, {}));
  image_ = qxRES::ImageKey::from(tqKRCache::getKeyResourceManager().issueKey(data));
  return image_;
}

}  // namespace qxMAT
