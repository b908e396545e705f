// Counted arrays and array views.
//
// Buffer: one allocation, an ObjectHeader {Buffer::pytype, use count}
// followed by the elements.
// Array<T>: {size, capacity, data, owning buffer}. Copying an Array shares its
// elements (the buffer is counted, like Ref); copy() makes an independent
// one. Growth: max(n, 4·capacity/3 + 2). Shrinking never frees memory.
// Array<T, 2>: m by n elements row by row (element (i, j) at i·n + j).
// RawArray<T>: a view {size, data} of elements owned elsewhere.
// Elements must be trivially copyable and destructible (numbers, vectors).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "vorn/box.h"
#include "vorn/debug.h"
#include "vorn/ref.h"
#include "vorn/vector.h"

namespace vorn {

class Buffer {
 public:
  static const TypeRecord pytype;
  // Offset of the first element behind the header.
  static constexpr size_t data_offset = 16;
  static_assert(sizeof(ObjectHeader) <= data_offset);

  // A buffer of n value-initialised elements with use count 1.
  template <class T> static ObjectHeader* allocate(int n) {
    static_assert(alignof(T) <= data_offset, "element alignment above the buffer header");
    void* block = ::operator new(data_offset + sizeof(T) * static_cast<size_t>(n));
    ObjectHeader* header = ::new (block) ObjectHeader{&pytype, 1};
    T* data = elements<T>(header);
    for (int i = 0; i < n; i++) ::new (data + i) T();
    return header;
  }
  template <class T> static T* elements(ObjectHeader* header) {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(header) + data_offset));
  }
};

template <class T> class RawArray;
template <class T, int d = 1> class Array;

template <class T>
class Array<T, 1> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "Array elements must be trivially copyable");

 public:
  using value_type = T;

  Array() = default;
  // n elements, zero when initialize is set.
  explicit Array(int n, bool initialize = true) { resize(n, initialize, false); }
  Array(const Array& a) : size_(a.size_), capacity_(a.capacity_), data_(a.data_), owner_(a.owner_) {
    detail::count_up(owner_);
  }
  Array(Array&& a) noexcept : size_(a.size_), capacity_(a.capacity_), data_(a.data_), owner_(a.owner_) {
    a.size_ = a.capacity_ = 0;
    a.data_ = nullptr;
    a.owner_ = nullptr;
  }
  Array& operator=(const Array& a) {
    detail::count_up(a.owner_);
    detail::release(owner_);
    size_ = a.size_;
    capacity_ = a.capacity_;
    data_ = a.data_;
    owner_ = a.owner_;
    return *this;
  }
  Array& operator=(Array&& a) noexcept {
    if (this != &a) {
      detail::release(owner_);
      size_ = a.size_;
      capacity_ = a.capacity_;
      data_ = a.data_;
      owner_ = a.owner_;
      a.size_ = a.capacity_ = 0;
      a.data_ = nullptr;
      a.owner_ = nullptr;
    }
    return *this;
  }
  ~Array() { detail::release(owner_); }

  int size() const { return size_; }
  int capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() const { return data_; }
  // The owning buffer's header (null for an array that never allocated).
  const ObjectHeader* owner() const { return owner_; }

  T& operator[](int i) const {
    if (i < 0 || i >= size_) debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "unsigned(i) < unsigned(size_)", nullptr);
    return data_[i];
  }
  T& back() const { return (*this)[size_ - 1]; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }

  // Sets the size to n. When the capacity is short, a buffer of
  // max(n, 4·capacity/3 + 2) elements replaces the old one, keeping the
  // first size elements when copy is set. When initialize is set the
  // elements from the old size to n become zero.
  void resize(int n, bool initialize = true, bool copy = true) {
    if (n < 0) throw std::invalid_argument("vorn::Array::resize: negative size");
    if (capacity_ < n) {
      int64_t grown = 4 * int64_t(capacity_) / 3 + 2;
      int new_capacity = int(std::min<int64_t>(std::max<int64_t>(n, grown), INT_MAX));
      ObjectHeader* header = Buffer::allocate<T>(new_capacity);
      T* data = Buffer::elements<T>(header);
      if (copy && size_) std::memcpy(static_cast<void*>(data), data_, sizeof(T) * size_);
      detail::release(owner_);
      owner_ = header;
      data_ = data;
      capacity_ = new_capacity;
    }
    if (initialize && size_ < n) std::fill(data_ + size_, data_ + n, T());
    size_ = n;
  }
  // Room for n elements without changing the size.
  void preallocate(int n) {
    if (capacity_ < n) {
      int s = size_;
      resize(n, false, true);
      size_ = s;
    }
  }
  void append(const T& x) {
    T copy = x;  // x may live in this array
    resize(size_ + 1, false, true);
    data_[size_ - 1] = copy;
  }
  // Size 0; the memory stays.
  void clear() { size_ = 0; }
  // An array of n zero elements whose capacity is exactly n.
  static Array with_capacity(int n) {
    if (n < 0) throw std::invalid_argument("vorn::Array: negative size");
    Array r;
    r.owner_ = Buffer::allocate<T>(n);
    r.data_ = Buffer::elements<T>(r.owner_);
    r.size_ = r.capacity_ = n;
    return r;
  }
  // An independent array with the same elements.
  Array copy() const {
    Array r(size_, false);
    if (size_) std::memcpy(static_cast<void*>(r.data_), data_, sizeof(T) * size_);
    return r;
  }

  operator RawArray<T>() const { return RawArray<T>(size_, data_); }
  operator RawArray<const T>() const { return RawArray<const T>(size_, data_); }
  RawArray<T> raw() const { return RawArray<T>(size_, data_); }

 private:
  int size_ = 0;
  int capacity_ = 0;
  T* data_ = nullptr;
  ObjectHeader* owner_ = nullptr;
};

template <class T>
class Array<T, 2> {
 public:
  using value_type = T;

  Array() = default;
  Array(int m, int n, bool initialize = true) { resize(m, n, initialize, false); }

  int m() const { return m_; }
  int n() const { return n_; }
  Vector<int, 2> sizes() const { return Vector<int, 2>(m_, n_); }
  int total_size() const { return flat_.size(); }
  bool empty() const { return flat_.empty(); }
  const Array<T, 1>& flat() const { return flat_; }

  T& operator()(int i, int j) const {
    if (i < 0 || i >= m_ || j < 0 || j >= n_)
      debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "valid(i, j)", nullptr);
    return flat_.data()[i * n_ + j];
  }
  T& operator()(const Vector<int, 2>& ij) const { return (*this)(ij.x, ij.y); }
  bool valid(int i, int j) const { return 0 <= i && i < m_ && 0 <= j && j < n_; }
  // Row i as a view.
  RawArray<T> operator[](int i) const {
    if (i < 0 || i >= m_) debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "unsigned(i) < unsigned(m_)", nullptr);
    return RawArray<T>(n_, flat_.data() + i * n_);
  }

  // New sizes m by n. Changing n with copy set moves every kept element
  // (i, j) to its new row-major position; otherwise the flat array is
  // resized as it stands.
  void resize(int m, int n, bool initialize = true, bool copy = true) {
    if (m < 0 || n < 0) throw std::invalid_argument("vorn::Array::resize: negative size");
    if (m == m_ && n == n_) return;
    if (n != n_ && !flat_.empty() && int64_t(m) * n != 0 && copy) {
      Array<T, 1> fresh = Array<T, 1>::with_capacity(checked_product(m, n));  // zero-filled
      for (int i = 0; i < std::min(m, m_); i++)
        for (int j = 0; j < std::min(n, n_); j++) fresh.data()[i * n + j] = flat_.data()[i * n_ + j];
      flat_ = std::move(fresh);
    } else {
      flat_.resize(checked_product(m, n), initialize, copy);
    }
    m_ = m;
    n_ = n;
  }
  Array copy() const {
    Array r;
    r.flat_ = flat_.copy();
    r.m_ = m_;
    r.n_ = n_;
    return r;
  }

 private:
  static int checked_product(int m, int n) {
    int64_t p = int64_t(m) * n;
    if (p > INT_MAX) throw std::length_error("vorn::Array::resize: too many elements");
    return int(p);
  }
  Array<T, 1> flat_;
  int m_ = 0, n_ = 0;
};

template <class T>
class RawArray {
 public:
  using value_type = T;

  RawArray() = default;
  RawArray(int size, T* data) : size_(size), data_(data) {}
  template <class S>
    requires std::is_same_v<std::remove_const_t<T>, S>
  RawArray(std::vector<S>& v) : size_(int(v.size())), data_(v.data()) {}
  template <class S>
    requires(std::is_same_v<T, const S>)
  RawArray(const std::vector<S>& v) : size_(int(v.size())), data_(v.data()) {}
  template <class S>
    requires(std::is_same_v<T, const S>)
  RawArray(const RawArray<S>& v) : size_(v.size()), data_(v.data()) {}

  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() const { return data_; }
  T& operator[](int i) const {
    if (i < 0 || i >= size_) debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "unsigned(i) < unsigned(size_)", nullptr);
    return data_[i];
  }
  T& front() const { return (*this)[0]; }
  T& back() const { return (*this)[size_ - 1]; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  RawArray slice(int lo, int hi) const {
    if (lo < 0 || lo > hi || hi > size_) debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "0 <= lo && lo <= hi && hi <= size_", nullptr);
    return RawArray(hi - lo, data_ + lo);
  }

 private:
  int size_ = 0;
  T* data_ = nullptr;
};

// Writes `open`, the points each as "[x,y]" in the stream's number format
// with `separator` between them, then `close`.
template <class It>
std::ostream& print(std::ostream& out, It begin, It end, char open, char close, const char* separator) {
  out << open;
  for (It i = begin; i != end; ++i) {
    if (i != begin) out << separator;
    out << *i;
  }
  return out << close;
}

// The smallest box holding the points (the empty box for none).
template <class TV> Box<TV> bounding_box(RawArray<const TV> points) {
  Box<TV> b;
  for (const TV& p : points) b.enlarge(p);
  return b;
}
inline Box<Vec2> bounding_box(RawArray<const Vec2> points) { return bounding_box<Vec2>(points); }
inline Box<Vec3> bounding_box(RawArray<const Vec3> points) { return bounding_box<Vec3>(points); }

}  // namespace vorn
