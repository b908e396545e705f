// vorn::Hasher: the hash functor of the unordered containers. It hashes
// numbers, pointers (by address), vorn vectors, mesh handles (by index),
// counted handles (by object address), pairs and tuples, types with a member
// hash() or a hash_value found by argument-dependent lookup (Boost style,
// e.g. boost::shared_ptr by address), and anything std::hash knows.
#pragma once

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vorn {

namespace detail {
inline size_t hash_combine(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}
template <class T> struct is_pair : std::false_type {};
template <class A, class B> struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T> struct is_tuple : std::false_type {};
template <class... A> struct is_tuple<std::tuple<A...>> : std::true_type {};
}  // namespace detail

struct Hasher {
  template <class T> size_t operator()(const T& x) const {
    if constexpr (detail::is_pair<T>::value) {
      return detail::hash_combine((*this)(x.first), (*this)(x.second));
    } else if constexpr (detail::is_tuple<T>::value) {
      size_t h = 0x345678;
      std::apply([&](const auto&... e) { ((h = detail::hash_combine(h, (*this)(e))), ...); }, x);
      return h;
    } else if constexpr (requires { { x.hash() } -> std::convertible_to<size_t>; }) {
      return x.hash();
    } else if constexpr (requires { { x.idx() } -> std::convertible_to<int>; }) {
      return std::hash<int>()(x.idx());  // mesh handles
    } else if constexpr (requires { std::hash<T>()(x); }) {
      return std::hash<T>()(x);
    } else {
      return hash_value(x);
    }
  }
};

}  // namespace vorn
