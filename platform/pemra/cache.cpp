/*
 * Issues counted keys and makes the images behind them on demand. An accessor takes the key data
 * from a key, getImage calls the virtual makeImage, and a procedural key hands its input keys to
 * its generator. Null data, images and generators are refused with KeyError on construction, so
 * later steps use them unchecked.
 */
#include "pemra/cache.h"
#include "pemra/image_key.h"

namespace tqKRCache {

Key<KeyData> KeyResourceManager::issueKey(tq::Reference<KeyData> data) {
  if (!data) throw KeyError("tqKRCache::KeyResourceManager::issueKey: no key data");
  ++issued_;
  return Key<KeyData>(std::move(data));
}

KeyResourceManager& getKeyResourceManager() {
  static KeyResourceManager manager;
  return manager;
}

}  // namespace tqKRCache

namespace qxRES {

namespace {

size_t registered_bytes = 0;

}  // namespace

tq::Reference<const tqImage::Image> ImageKeyData::getImage() const {
  if (!image_) {
    tq::Reference<tqImage::Image> made = makeImage();
    if (!made) throw tqKRCache::KeyError("qxRES::ImageKeyData: no image was made");
    // Set only after makeImage has returned an image, so a throw or a null result leaves the cache
    // empty.
    image_ = made;
  }
  return image_;
}

FixedImageKeyData::FixedImageKeyData(tq::Reference<tqImage::Image> image) : image_(std::move(image)) {
  if (!image_) throw tqKRCache::KeyError("qxRES::FixedImageKeyData: no image");
}

// Holds its own reference, so the accessor keeps working after the key is cleared.
ImageKeyAccessor::ImageKeyAccessor(const ImageKey& key) : data_(key.data()) {
  if (!data_) throw tqKRCache::KeyError("qxRES::ImageKeyAccessor: the image key is empty");
}

ProceduralImageKeyData::ProceduralImageKeyData(tq::Reference<const ImageGenerator0> generator,
                                               tq::vector<ImageKey> inputs)
    : generator_(std::move(generator)), inputs_(std::move(inputs)) {
  if (!generator_) throw tqKRCache::KeyError("qxRES::ProceduralImageKeyData: no generator");
}

tq::Reference<tqImage::Image> ProceduralImageKeyData::makeImage() const { return generator_->generate(inputs_); }

ExternalResource::ExternalResource(size_t bytes) : bytes_(bytes) { registered_bytes += bytes; }
ExternalResource::~ExternalResource() { registered_bytes -= bytes_; }
size_t ExternalResource::registeredBytes() { return registered_bytes; }

}  // namespace qxRES
