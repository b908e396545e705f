// A colour ramp: colours at positions 0..1, drawn as a one-pixel-wide image
// through the key-resource cache.
#pragma once

#include <memory>

#include "kestov/color.h"
#include "kestov/ref.h"
#include "pemra/image_key.h"

namespace qxMAT {

class RampImpl;

class Ramp : public tq::ReferenceCount {
 public:
  // Entries (0, a) and (1, b).
  Ramp(const tqUtil::Color& a, const tqUtil::Color& b);
  ~Ramp() override;

  // Inserts the entry unless one sits at exactly that position (its colour
  // then stays). Throws std::invalid_argument for a position that is not
  // finite. Positions are meant within 0..1: pixels a segment would put
  // outside the image are not written.
  void addEntry(double position, const tqUtil::Color& color);

  // The ramp's image key: the kept key when there is one (n unused), else a
  // new key of an n-pixel ramp, kept. The image (8-bit RGBA, 1 x n) is made
  // from the entries present when it is first read. Throws
  // tqImage::ImageError for n below 1 when a new key is made.
  qxRES::ImageKey generateImage(int n);

 private:
  qxRES::ImageKey image_;
  std::unique_ptr<RampImpl> impl_;
};

}  // namespace qxMAT
