// Materials of the 3D view: the base class with its name, change and
// destruction signals and total order, and the flat, texture and layered
// materials.
#pragma once

#include "kestov/containers.h"
#include "kestov/ref.h"
#include "kestov/signals.h"
#include "kestov/text.h"
#include "pemra/image_key.h"

namespace qxMAT {

class Material : public tq::ReferenceCount {
 public:
  // Both signals empty, empty name.
  Material();
  // Notifies the destroyed signal (a slot that throws is cut short there:
  // a destructor cannot pass the error on), then releases name and signals.
  ~Material() override;

  // -1, 0 or 1: classes first in a fixed order of the run, then doCompare.
  int compare(const Material& o) const;
  // Same class and doCompare 0.
  bool operator==(const Material& o) const;
  // Class order first, then doCompare below 0.
  bool operator<(const Material& o) const;
  // Order of two materials of the same class; the base orders by identity
  // (0 for the same object, else by address).
  virtual int doCompare(const Material& o) const;

  const tqString::IString& getName() const { return name_; }
  // Stores the name and notifies changed.
  void setName(const tqString::IString& name);

  // Notified with the material after each change made through a setter.
  tqRTB::SignalBase& changedSignal() { return changed_; }
  // Notified with the material from its destructor.
  tqRTB::SignalBase& destroyedSignal() { return destroyed_; }

 protected:
  void notifyChanged() { changed_.notify(*this); }

 private:
  tqRTB::SignalBase changed_;
  tqRTB::SignalBase destroyed_;
  tqString::IString name_;
};

// A material with no parameters of its own; keeps the constructor's flag
// for the framework.
class Flat : public Material {
 public:
  explicit Flat(bool flag) : flag_(flag) {}
  bool getFlag() const { return flag_; }

 private:
  bool flag_;
};

// A material drawn from one image.
class Texture : public Material {
 public:
  explicit Texture(bool flag) : flag_(flag) {}
  Texture(const qxRES::ImageKey& key, bool flag) : key_(key), flag_(flag) {}
  // A copy of the image key (empty when none).
  qxRES::ImageKey getTexture() const { return key_; }
  bool getFlag() const { return flag_; }

 private:
  qxRES::ImageKey key_;
  bool flag_;
};

// A stack of further materials, held while listed. Changes of a layer do
// not notify the layered material.
class Layered : public Material {
 public:
  using Layer = tq::Reference<const Material>;

  Layered() = default;
  // Appends the layer (duplicates allowed), then notifies changed. Throws
  // std::invalid_argument for an empty reference.
  void addLayer(const Layer& layer);
  // Removes the first entry holding that very object, then notifies changed
  // (also when nothing was removed).
  void removeLayer(const Layer& layer);
  // Empties the list, then notifies changed.
  void clear();
  const tq::list<Layer>& getLayers() const { return layers_; }

  // Fewer layers first; with equal counts, the first position where the
  // layer objects differ orders by their addresses. Throws
  // std::invalid_argument when o is not a Layered material.
  int doCompare(const Material& o) const override;

 private:
  tq::list<Layer> layers_;
};

}  // namespace qxMAT
