// Hash, order and equality of the records that carry an int `id` (panels,
// plates, polygon-mesh faces and half-edges), given as raw or shared
// pointers: containers keyed by such records look at the id only.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>

namespace plyvex {

// The record's id; a null pointer hashes to -1.
struct id_hash {
  template <class T>
  std::size_t operator()(const T* x) const {
    return x ? std::size_t(x->id) : std::size_t(-1);
  }
  template <class T>
  std::size_t operator()(const boost::shared_ptr<T>& x) const {
    return (*this)(x.get());
  }
};

// Ascending id (signed comparison).
struct id_less {
  template <class T>
  bool operator()(const T* a, const T* b) const {
    return a->id < b->id;
  }
  template <class T>
  bool operator()(const boost::shared_ptr<T>& a, const boost::shared_ptr<T>& b) const {
    return a->id < b->id;
  }
};

// The same id.
struct id_equal {
  template <class T>
  bool operator()(const T* a, const T* b) const {
    return a->id == b->id;
  }
  template <class T>
  bool operator()(const boost::shared_ptr<T>& a, const boost::shared_ptr<T>& b) const {
    return a->id == b->id;
  }
};

}  // namespace plyvex
