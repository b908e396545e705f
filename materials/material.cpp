/*
 * Gives materials a total order, usable for sorting, and announces their changes and destruction.
 * Comparison settles the class first and calls the virtual doCompare just for two objects of the
 * same class. Changes made here are stored first and notified afterwards, so observers see the new
 * state.
 */
#include "materials/material.h"

#include <functional>
#include <stdexcept>
#include <typeindex>

#include "fab/base/exceptions.h"

namespace qxMAT {

namespace {

// -1, 0 or 1 by the addresses of a and b.
int identity_order(const void* a, const void* b) {
  if (a == b) return 0;
  // std::less orders unrelated pointers consistently, which a bare < does not promise.
  return std::less<const void*>()(a, b) ? -1 : 1;
}

// -1, 0 or 1 by the fixed order of the two objects' classes.
int class_order(const Material& a, const Material& b) {
  // typeid on a polymorphic reference gives the dynamic class, so a Flat and a Texture differ
  // here. The order of type_index values may change between runs and should not be stored.
  std::type_index ta(typeid(a)), tb(typeid(b));
  if (ta == tb) return 0;
  return ta < tb ? -1 : 1;
}

}  // namespace

Material::Material() = default;

Material::~Material() {
  try {
    // The derived parts are already gone at this point: a slot may use the Material base, but not
    // cast back to the derived class.
    destroyed_.notify(*this);
  } catch (...) {
    // An observer's failure cannot leave a destructor; the material goes regardless.
  }
}

int Material::compare(const Material& o) const {
  int c = class_order(*this, o);
  if (c != 0) return c;
  int d = doCompare(o);
  // Overrides of doCompare may return any int; the sign is reduced to -1, 0 or 1 here.
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

bool Material::operator==(const Material& o) const { return class_order(*this, o) == 0 && doCompare(o) == 0; }

bool Material::operator<(const Material& o) const {
  int c = class_order(*this, o);
  return c != 0 ? c < 0 : doCompare(o) < 0;
}

int Material::doCompare(const Material& o) const { return identity_order(this, &o); }

void Material::setName(const tqString::IString& name) {
  name_ = name;
  notifyChanged();
}

void Layered::addLayer(const Layer& layer) {
  if (!layer) throw plyvex::invalid_input_error("qxMAT::Layered::addLayer: empty layer");
  layers_.push_back(layer);
  notifyChanged();
}

void Layered::removeLayer(const Layer& layer) {
  for (auto it = layers_.begin(); it != layers_.end(); ++it)
    if (it->get() == layer.get()) {
      // Erasing invalidates the iterator, so the loop must stop. Removing A from A, B, A leaves B,
      // A.
      layers_.erase(it);
      break;
    }
  notifyChanged();
}

void Layered::clear() {
  layers_.clear();
  notifyChanged();
}

int Layered::doCompare(const Material& o) const {
  const Layered* other = dynamic_cast<const Layered*>(&o);
  if (!other) throw plyvex::invalid_input_error("qxMAT::Layered::doCompare: the other material is not layered");
  if (layers_.size() != other->layers_.size()) return layers_.size() < other->layers_.size() ? -1 : 1;
  // The sizes are equal here, so b needs no end check. Two stacks listing the same objects in the
  // same order compare equal, even as distinct materials.
  for (auto a = layers_.begin(), b = other->layers_.begin(); a != layers_.end(); ++a, ++b)
    if (a->get() != b->get()) return identity_order(a->get(), b->get());
  return 0;
}

}  // namespace qxMAT
