// Axis-aligned box {min, max} over a vorn::Vector type, or a 1D interval
// {min, max} over a plain number (Box<double>). The default box is empty
// (min above max on every axis), so enlarging it by a point gives the point.
#pragma once

#include <algorithm>
#include <limits>
#include <ostream>
#include <type_traits>

#include "vorn/vector.h"

namespace vorn {

template <class TV>
struct Box {
  using T = typename TV::value_type;
  static constexpr int d = TV::m;
  TV min, max;

  Box() : min(TV::constant(std::numeric_limits<T>::max())), max(TV::constant(std::numeric_limits<T>::lowest())) {}
  explicit Box(const TV& p) : min(p), max(p) {}
  Box(const TV& lo, const TV& hi) : min(lo), max(hi) {}

  bool empty() const {
    for (int i = 0; i < d; i++)
      if (min[i] > max[i]) return true;
    return false;
  }
  TV sizes() const { return max - min; }
  TV center() const { return (min + max) * T(0.5); }
  void enlarge(const TV& p) {
    min = cwise_min(min, p);
    max = cwise_max(max, p);
  }
  void enlarge(const Box& b) {
    min = cwise_min(min, b.min);
    max = cwise_max(max, b.max);
  }
  bool contains(const TV& p) const {
    for (int i = 0; i < d; i++)
      if (p[i] < min[i] || p[i] > max[i]) return false;
    return true;
  }
  friend bool operator==(const Box& a, const Box& b) { return a.min == b.min && a.max == b.max; }
  friend std::ostream& operator<<(std::ostream& out, const Box& b) { return out << '[' << b.min << ',' << b.max << ']'; }
};

// A closed interval [min, max] of numbers.
template <class T>
  requires std::is_arithmetic_v<T>
struct Box<T> {
  T min, max;

  Box() : min(std::numeric_limits<T>::max()), max(std::numeric_limits<T>::lowest()) {}
  explicit Box(T p) : min(p), max(p) {}
  Box(T lo, T hi) : min(lo), max(hi) {}

  bool empty() const { return min > max; }
  T size() const { return max - min; }
  T sizes() const { return max - min; }
  T center() const { return (min + max) / T(2); }
  void enlarge(T p) {
    min = std::min(min, p);
    max = std::max(max, p);
  }
  void enlarge(const Box& b) {
    min = std::min(min, b.min);
    max = std::max(max, b.max);
  }
  bool contains(T p) const { return min <= p && p <= max; }
  friend bool operator==(const Box& a, const Box& b) { return a.min == b.min && a.max == b.max; }
  friend std::ostream& operator<<(std::ostream& out, const Box& b) { return out << '[' << b.min << ',' << b.max << ']'; }
};

}  // namespace vorn
