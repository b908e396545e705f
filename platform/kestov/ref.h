// Intrusive reference counting: objects that carry their own use count, and
// the counted handles that hold them.
//
// A ReferenceCount object is deleted through its virtual destructor when the
// last Reference to it goes. Copying an object does not copy its count.
// Counting is not thread-safe, like the libraries that use it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace tq {

class ReferenceCount {
 public:
  ReferenceCount() = default;
  ReferenceCount(const ReferenceCount&) : count_(0) {}
  ReferenceCount& operator=(const ReferenceCount&) { return *this; }
  virtual ~ReferenceCount() = default;

  void addReference() const { ++count_; }
  // Drops one use; the last one deletes the object.
  void removeReference() const {
    if (--count_ == 0) delete this;
  }
  int64_t referenceCount() const { return count_; }

 private:
  mutable int64_t count_ = 0;
};

// A counted handle; may be empty. T is ReferenceCount or a class derived
// from it (const or not).
template <class T>
class Reference {
 public:
  Reference() = default;
  Reference(std::nullptr_t) {}
  // Takes a new use of p (which may be null); typically `Reference<T>(new T(...))`.
  explicit Reference(T* p) : p_(p) { up(); }
  Reference(const Reference& r) : p_(r.p_) { up(); }
  Reference(Reference&& r) noexcept : p_(r.p_) { r.p_ = nullptr; }
  template <class S>
    requires std::is_convertible_v<S*, T*>
  Reference(const Reference<S>& r) : p_(r.get()) {
    up();
  }
  Reference& operator=(Reference r) noexcept {
    std::swap(p_, r.p_);
    return *this;
  }
  ~Reference() { down(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { *this = Reference(); }

  friend bool operator==(const Reference& a, const Reference& b) { return a.p_ == b.p_; }

 private:
  void up() const {
    if (p_) p_->addReference();
  }
  void down() const {
    if (p_) p_->removeReference();
  }
  T* p_ = nullptr;
};

// Base of private implementation objects held by a public class.
class ImplBase {
 public:
  virtual ~ImplBase() = default;
};

}  // namespace tq
