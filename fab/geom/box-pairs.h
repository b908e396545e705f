// Pairs of overlapping boxes among many: a flat hierarchy over the boxes of
// one kind of primitive, walked against itself or against a second one. The
// mesh sweeps use it to find, in one go, the few primitives that can be in
// contact, before they look at any of them one by one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "fab/geom/box.h"

namespace plyvex {

class box_pairs_t {
 public:
  // Boxes per leaf of the hierarchy.
  static constexpr int leaf_size = 8;

  box_pairs_t() = default;
  // Indexes the boxes (their positions are the ids the walks report).
  explicit box_pairs_t(std::vector<box_t<3>> boxes) : boxes_(std::move(boxes)) { build(); }

  std::size_t size() const { return boxes_.size(); }

  // Calls visit(i, j) once for every unordered pair i != j of overlapping
  // (touching counts) boxes, in no particular order.
  template <class Visit>
  void self_pairs(Visit&& visit) const {
    if (nodes_.empty()) return;
    std::vector<std::pair<int, int>> todo{{0, 0}};
    while (!todo.empty()) {
      const auto [a, b] = todo.back();
      todo.pop_back();
      const node_t &na = nodes_[std::size_t(a)], &nb = nodes_[std::size_t(b)];
      if (a == b) {
        if (na.count > 0) {
          for (int i = na.first; i < na.first + na.count; i++)
            for (int j = i + 1; j < na.first + na.count; j++)
              if (boxes_[std::size_t(i)].intersects(boxes_[std::size_t(j)])) visit(order_[std::size_t(i)], order_[std::size_t(j)]);
        } else {
          todo.emplace_back(na.left, na.left);
          todo.emplace_back(na.right, na.right);
          todo.emplace_back(na.left, na.right);
        }
        continue;
      }
      if (!na.box.intersects(nb.box)) continue;
      if (na.count > 0 && nb.count > 0) {
        leaf_pairs(na, *this, nb, visit);
      } else if (nb.count > 0 || (na.count == 0 && na.size >= nb.size)) {
        todo.emplace_back(na.left, b);
        todo.emplace_back(na.right, b);
      } else {
        todo.emplace_back(a, nb.left);
        todo.emplace_back(a, nb.right);
      }
    }
  }

  // Calls visit(i, j) once for every box i of this set overlapping box j of
  // `other`, in no particular order.
  template <class Visit>
  void pairs(const box_pairs_t& other, Visit&& visit) const {
    if (nodes_.empty() || other.nodes_.empty()) return;
    std::vector<std::pair<int, int>> todo{{0, 0}};
    while (!todo.empty()) {
      const auto [a, b] = todo.back();
      todo.pop_back();
      const node_t &na = nodes_[std::size_t(a)], &nb = other.nodes_[std::size_t(b)];
      if (!na.box.intersects(nb.box)) continue;
      if (na.count > 0 && nb.count > 0) {
        leaf_pairs(na, other, nb, visit);
      } else if (nb.count > 0 || (na.count == 0 && na.size >= nb.size)) {
        todo.emplace_back(na.left, b);
        todo.emplace_back(na.right, b);
      } else {
        todo.emplace_back(a, nb.left);
        todo.emplace_back(a, nb.right);
      }
    }
  }

 private:
  // A leaf holds order_[first, first + count); an inner node (count 0) its
  // two children. size: the number of boxes below.
  struct node_t {
    box_t<3> box;
    int first = 0, count = 0, size = 0, left = -1, right = -1;
  };

  template <class Visit>
  void leaf_pairs(const node_t& na, const box_pairs_t& other, const node_t& nb, Visit& visit) const {
    for (int i = na.first; i < na.first + na.count; i++) {
      const box_t<3>& bi = boxes_[std::size_t(i)];
      if (!bi.intersects(nb.box)) continue;
      for (int j = nb.first; j < nb.first + nb.count; j++)
        if (bi.intersects(other.boxes_[std::size_t(j)])) visit(order_[std::size_t(i)], other.order_[std::size_t(j)]);
    }
  }

  // The boxes sorted along a Morton curve of their centres, then split
  // recursively where the curve's cells part; node boxes are filled
  // children first.
  void build() {
    const int n = int(boxes_.size());
    if (n == 0) return;
    box_t<3> centres;
    for (const auto& b : boxes_) centres = centres.add(b.min + b.max);
    const vorn::Vec3 extent = centres.max - centres.min;
    std::vector<std::pair<std::uint64_t, int>> keys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) {
      const vorn::Vec3 c = boxes_[std::size_t(i)].min + boxes_[std::size_t(i)].max;
      std::uint64_t key = 0;
      for (int axis = 0; axis < 3; axis++) {
        const double u = extent[axis] > 0 ? (c[axis] - centres.min[axis]) / extent[axis] : 0.0;
        const std::uint64_t q = std::uint64_t(std::clamp(u, 0.0, 1.0) * double((1 << 21) - 1));
        key |= spread(q) << axis;
      }
      keys[std::size_t(i)] = {key, i};
    }
    std::sort(keys.begin(), keys.end());
    std::vector<box_t<3>> sorted(static_cast<std::size_t>(n));
    order_.resize(std::size_t(n));
    for (int i = 0; i < n; i++) {
      order_[std::size_t(i)] = keys[std::size_t(i)].second;
      sorted[std::size_t(i)] = boxes_[std::size_t(keys[std::size_t(i)].second)];
    }
    boxes_.swap(sorted);
    nodes_.reserve(std::size_t(2 * (n / leaf_size + 1)));
    nodes_.emplace_back();
    nodes_[0].first = 0;
    nodes_[0].size = n;
    for (std::size_t k = 0; k < nodes_.size(); k++) {
      const int first = nodes_[k].first, size = nodes_[k].size;
      if (size <= leaf_size) {
        nodes_[k].count = size;
        continue;
      }
      // Split where the highest bit of the keys that varies in the range
      // turns on (equal keys: halve by count).
      int half = size / 2;
      const std::uint64_t lo = keys[std::size_t(first)].first, hi = keys[std::size_t(first + size - 1)].first;
      if (lo != hi) {
        const std::uint64_t bit = std::uint64_t(1) << (63 - __builtin_clzll(lo ^ hi));
        const auto begin = keys.begin() + first, end = begin + size;
        half = int(std::partition_point(begin, end, [&](const auto& k) { return (k.first & bit) == 0; }) - begin);
      }
      const int left = int(nodes_.size());
      nodes_[k].left = left;
      nodes_[k].right = left + 1;
      nodes_.emplace_back();
      nodes_.back().first = first;
      nodes_.back().size = half;
      nodes_.emplace_back();
      nodes_.back().first = first + half;
      nodes_.back().size = size - half;
    }
    for (std::size_t k = nodes_.size(); k-- > 0;) {
      node_t& node = nodes_[k];
      if (node.count > 0) {
        for (int i = node.first; i < node.first + node.count; i++) node.box = node.box.add(boxes_[std::size_t(i)]);
      } else {
        node.box = nodes_[std::size_t(node.left)].box.add(nodes_[std::size_t(node.right)].box);
      }
    }
  }

  // The low 21 bits of q spread to every third bit.
  static std::uint64_t spread(std::uint64_t q) {
    q &= 0x1fffff;
    q = (q | q << 32) & 0x1f00000000ffffULL;
    q = (q | q << 16) & 0x1f0000ff0000ffULL;
    q = (q | q << 8) & 0x100f00f00f00f00fULL;
    q = (q | q << 4) & 0x10c30c30c30c30c3ULL;
    q = (q | q << 2) & 0x1249249249249249ULL;
    return q;
  }

  std::vector<box_t<3>> boxes_;  // in leaf order after the build
  std::vector<int> order_;       // the id of the box at each leaf position
  std::vector<node_t> nodes_;
};

}  // namespace plyvex
