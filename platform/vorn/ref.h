// Counted handles to shared objects.
//
// A shared object lives in one allocation: an ObjectHeader {type record, use
// count} followed by the object. Ref<T> (never null) and Ptr<T> (may be null)
// hold {object, header}; copying one counts up, the last release calls the
// type record's deallocator, which destroys the object and frees the block.
// new_<T>(args...) makes such an object and returns the first Ref to it.
// Handles are not thread-safe, like the libraries that use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vorn {

struct ObjectHeader;

// What the last release of a shared object calls.
struct TypeRecord {
  const char* name;
  void (*deallocate)(ObjectHeader* header);
};

struct ObjectHeader {
  const TypeRecord* type;
  int64_t count;
};

namespace detail {

// Offset of the object behind its header, respecting the object's alignment.
template <class T> constexpr size_t object_offset() {
  constexpr size_t a = alignof(T) > alignof(ObjectHeader) ? alignof(T) : alignof(ObjectHeader);
  return (sizeof(ObjectHeader) + a - 1) / a * a;
}
template <class T> T* object_in_block(ObjectHeader* header) {
  return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(header) + object_offset<T>()));
}
template <class T> void destroy_block(ObjectHeader* header) {
  object_in_block<T>(header)->~T();
  ::operator delete(static_cast<void*>(header), std::align_val_t(alignof(T) > alignof(ObjectHeader) ? alignof(T) : alignof(ObjectHeader)));
}
// The record of types that do not name their own (a static member pytype).
template <class T> const TypeRecord* default_type_record() {
  static const TypeRecord record{"object", &destroy_block<T>};
  return &record;
}
template <class T> const TypeRecord* type_record() {
  if constexpr (requires { T::pytype; }) return &T::pytype;
  else return default_type_record<T>();
}
inline void count_up(ObjectHeader* h) {
  if (h) ++h->count;
}
inline void release(ObjectHeader* h) {
  if (h && --h->count == 0) h->type->deallocate(h);
}
struct adopt_t {};

}  // namespace detail

template <class T> class Ptr;

template <class T>
class Ref {
 public:
  Ref(const Ref& r) : self_(r.self_), owner_(r.owner_) { detail::count_up(owner_); }
  template <class S>
    requires std::is_convertible_v<S*, T*>
  Ref(const Ref<S>& r) : self_(r.self_), owner_(r.owner_) {
    detail::count_up(owner_);
  }
  // From a Ptr; throws std::invalid_argument when it is null.
  template <class S>
    requires std::is_convertible_v<S*, T*>
  explicit Ref(const Ptr<S>& p) : self_(p.self_), owner_(p.owner_) {
    if (!self_) throw std::invalid_argument("vorn::Ref: null pointer");
    detail::count_up(owner_);
  }
  Ref& operator=(const Ref& r) {
    detail::count_up(r.owner_);
    detail::release(owner_);
    self_ = r.self_;
    owner_ = r.owner_;
    return *this;
  }
  ~Ref() { detail::release(owner_); }

  T* operator->() const { return self_; }
  T& operator*() const { return *self_; }
  T* get() const { return self_; }
  // The use count of the shared object (for tests and diagnostics).
  int64_t use_count() const { return owner_->count; }

  friend bool operator==(const Ref& a, const Ref& b) { return a.self_ == b.self_; }

  // Takes over a block whose count already includes this handle.
  Ref(T* self, ObjectHeader* owner, detail::adopt_t) : self_(self), owner_(owner) {}

 private:
  template <class> friend class Ref;
  template <class> friend class Ptr;
  T* self_;
  ObjectHeader* owner_;
};

template <class T>
class Ptr {
 public:
  Ptr() : self_(nullptr), owner_(nullptr) {}
  Ptr(std::nullptr_t) : Ptr() {}
  Ptr(const Ptr& p) : self_(p.self_), owner_(p.owner_) { detail::count_up(owner_); }
  Ptr(Ptr&& p) noexcept : self_(p.self_), owner_(p.owner_) {
    p.self_ = nullptr;
    p.owner_ = nullptr;
  }
  template <class S>
    requires std::is_convertible_v<S*, T*>
  Ptr(const Ptr<S>& p) : self_(p.self_), owner_(p.owner_) {
    detail::count_up(owner_);
  }
  template <class S>
    requires std::is_convertible_v<S*, T*>
  Ptr(const Ref<S>& r) : self_(r.self_), owner_(r.owner_) {
    detail::count_up(owner_);
  }
  Ptr& operator=(const Ptr& p) {
    detail::count_up(p.owner_);
    detail::release(owner_);
    self_ = p.self_;
    owner_ = p.owner_;
    return *this;
  }
  Ptr& operator=(Ptr&& p) noexcept {
    if (this != &p) {
      detail::release(owner_);
      self_ = p.self_;
      owner_ = p.owner_;
      p.self_ = nullptr;
      p.owner_ = nullptr;
    }
    return *this;
  }
  ~Ptr() { detail::release(owner_); }

  void reset() { *this = Ptr(); }
  T* operator->() const { return self_; }
  T& operator*() const { return *self_; }
  T* get() const { return self_; }
  explicit operator bool() const { return self_ != nullptr; }
  int64_t use_count() const { return owner_ ? owner_->count : 0; }

  friend bool operator==(const Ptr& a, const Ptr& b) { return a.self_ == b.self_; }
  friend bool operator==(const Ptr& a, std::nullptr_t) { return a.self_ == nullptr; }

 private:
  template <class> friend class Ref;
  template <class> friend class Ptr;
  T* self_;
  ObjectHeader* owner_;
};

// A new shared T built from the arguments: one allocation for the header and
// the object; std::bad_alloc when memory runs out; when T's constructor
// throws, the block is freed and the exception passed on.
template <class T, class... Args> Ref<T> new_(Args&&... args) {
  constexpr size_t align = alignof(T) > alignof(ObjectHeader) ? alignof(T) : alignof(ObjectHeader);
  void* block = ::operator new(detail::object_offset<T>() + sizeof(T), std::align_val_t(align));
  ObjectHeader* header = ::new (block) ObjectHeader{detail::type_record<T>(), 1};
  T* self;
  try {
    self = ::new (static_cast<char*>(block) + detail::object_offset<T>()) T(std::forward<Args>(args)...);
  } catch (...) {
    ::operator delete(block, std::align_val_t(align));
    throw;
  }
  return Ref<T>(self, header, detail::adopt_t{});
}

}  // namespace vorn

template <class T> struct std::hash<vorn::Ref<T>> {
  size_t operator()(const vorn::Ref<T>& r) const { return std::hash<const void*>()(r.get()); }
};
template <class T> struct std::hash<vorn::Ptr<T>> {
  size_t operator()(const vorn::Ptr<T>& p) const { return std::hash<const void*>()(p.get()); }
};
