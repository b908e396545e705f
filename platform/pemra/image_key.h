// Image keys: key data that make an image, procedural images from generators,
// and the byte counts of working buffers registered with the resource framework.
#pragma once

#include <cstddef>

#include "kestov/containers.h"
#include "kestov/ref.h"
#include "pemra/cache.h"
#include "sarnik/image.h"

namespace qxRES {

class ImageKeyAccessor;

// Key data whose resource is an image, made on the first getImage and kept.
class ImageKeyData : public tqKRCache::KeyData {
 public:
  using Accessor = ImageKeyAccessor;
  // The image; the errors of making it pass to the caller (and it is tried
  // again on the next call).
  tq::Reference<const tqImage::Image> getImage() const;

 protected:
  virtual tq::Reference<tqImage::Image> makeImage() const = 0;

 private:
  mutable tq::Reference<const tqImage::Image> image_;
};

using ImageKey = tqKRCache::Key<ImageKeyData>;

// Key data of an image that exists already.
class FixedImageKeyData : public ImageKeyData {
 public:
  // Throws tqKRCache::KeyError for a null image.
  explicit FixedImageKeyData(tq::Reference<tqImage::Image> image);

 protected:
  tq::Reference<tqImage::Image> makeImage() const override { return image_; }

 private:
  tq::Reference<tqImage::Image> image_;
};

// Reads the image behind a key; throws tqKRCache::KeyError for an empty key.
class ImageKeyAccessor {
 public:
  explicit ImageKeyAccessor(const ImageKey& key);
  tq::Reference<const tqImage::Image> getImage() const { return data_->getImage(); }
  int xSize() const { return getImage()->xSize(); }
  int ySize() const { return getImage()->ySize(); }

 private:
  tq::Reference<ImageKeyData> data_;
};

// Makes an image from a list of input image keys.
class ImageGenerator0 : public tq::ReferenceCount {
 public:
  virtual tq::Reference<tqImage::Image> generate(const tq::vector<ImageKey>& inputs) const = 0;
};

// Key data of an image a generator makes from its inputs when first asked.
class ProceduralImageKeyData : public ImageKeyData {
 public:
  // Throws tqKRCache::KeyError for a null generator.
  ProceduralImageKeyData(tq::Reference<const ImageGenerator0> generator, tq::vector<ImageKey> inputs);

 protected:
  tq::Reference<tqImage::Image> makeImage() const override;

 private:
  tq::Reference<const ImageGenerator0> generator_;
  tq::vector<ImageKey> inputs_;
};

// Registers a working buffer's byte count with the resource framework for
// the object's lifetime.
class ExternalResource {
 public:
  explicit ExternalResource(size_t bytes);
  ~ExternalResource();
  ExternalResource(const ExternalResource&) = delete;
  ExternalResource& operator=(const ExternalResource&) = delete;
  // The bytes registered now, over all live registrations.
  static size_t registeredBytes();

 private:
  size_t bytes_;
};

}  // namespace qxRES
