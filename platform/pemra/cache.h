// The key-resource cache: counted keys to key data, each key data making its
// resource on first use and keeping it while the key data lives.
#pragma once

#include <stdexcept>
#include <type_traits>

#include "kestov/ref.h"

namespace tqKRCache {

// Use of an empty key or a key of another kind.
class KeyError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class KeyData : public tq::ReferenceCount {};

// A counted key to key data of kind T (T derives from KeyData); may be empty.
// Copies share the key data.
template <class T>
class Key {
 public:
  Key() = default;
  explicit Key(tq::Reference<T> data) : data_(std::move(data)) {}
  // A key of kind T from a key of another kind; empty stays empty. Throws
  // KeyError when the key data is not of kind T.
  template <class S>
  static Key from(const Key<S>& other) {
    if (!other.data()) return Key();
    T* t = dynamic_cast<T*>(other.data());
    if (!t) throw KeyError("tqKRCache::Key: key data of another kind");
    return Key(tq::Reference<T>(t));
  }

  bool empty() const { return !data_; }
  // Whether the key still refers to key data.
  bool refersToData() const { return bool(data_); }
  T* data() const { return data_.get(); }
  // The accessor of the key's kind; see T::Accessor.
  auto access() const { return typename T::Accessor(*this); }
  void clear() { data_.reset(); }

  friend bool operator==(const Key& a, const Key& b) { return a.data_ == b.data_; }

 private:
  tq::Reference<T> data_;
};

class KeyResourceManager {
 public:
  // A key for the key data (which must not be null: KeyError).
  Key<KeyData> issueKey(tq::Reference<KeyData> data);
  // How many keys were issued (for diagnostics).
  long issued() const { return issued_; }

 private:
  long issued_ = 0;
};

// The manager of the process.
KeyResourceManager& getKeyResourceManager();

}  // namespace tqKRCache
