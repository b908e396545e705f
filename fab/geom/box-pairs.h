// Pairs of overlapping boxes among many: a flat hierarchy over the boxes of
// one kind of primitive, walked against itself or against a second one. The
// mesh sweeps use it to find, in one go, the few primitives that can be in
// contact, before they look at any of them one by one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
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
    walk_self(visit, order_.data());
  }

  // The box id at each leaf position: boxes near each other along this
  // order are near in space, so that data laid out in it is read with few
  // cache misses by the walk below.
  const std::vector<int>& leaf_order() const { return order_; }
  // The box at a leaf position.
  const box_t<3>& leaf_box(int position) const { return boxes_[std::size_t(position)]; }
  // As self_pairs, but visit(p, q) receives the leaf positions of the boxes.
  template <class Visit>
  void self_pairs_by_position(Visit&& visit) const {
    walk_self(visit, static_cast<const int*>(nullptr));
  }

 private:
  template <class Visit>
  void walk_self(Visit& visit, const int* ids) const {
    if (nodes_.empty()) return;
    auto id = [ids](int i) { return ids ? ids[i] : i; };
    std::vector<std::pair<int, int>> todo{{0, 0}};
    while (!todo.empty()) {
      const auto [a, b] = todo.back();
      todo.pop_back();
      const node_t &na = nodes_[std::size_t(a)], &nb = nodes_[std::size_t(b)];
      if (a == b) {
        if (na.count > 0) {
          for (int i = na.first; i < na.first + na.count; i++)
            for (int j = i + 1; j < na.first + na.count; j++)
              if (overlap(boxes_[std::size_t(i)], boxes_[std::size_t(j)])) visit(id(i), id(j));
        } else {
          todo.emplace_back(na.left, na.left);
          todo.emplace_back(na.right, na.right);
          todo.emplace_back(na.left, na.right);
        }
        continue;
      }
      if (!overlap(na.box, nb.box)) continue;
      if (na.count > 0 && nb.count > 0) {
        for (int i = na.first; i < na.first + na.count; i++) {
          const box_t<3>& bi = boxes_[std::size_t(i)];
          if (!overlap(bi, nb.box)) continue;
          for (int j = nb.first; j < nb.first + nb.count; j++)
            if (overlap(bi, boxes_[std::size_t(j)])) visit(id(i), id(j));
        }
      } else if (nb.count > 0 || (na.count == 0 && na.size >= nb.size)) {
        todo.emplace_back(na.left, b);
        todo.emplace_back(na.right, b);
      } else {
        todo.emplace_back(a, nb.left);
        todo.emplace_back(a, nb.right);
      }
    }
  }

 public:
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
      if (!overlap(na.box, nb.box)) continue;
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
      if (!overlap(bi, nb.box)) continue;
      for (int j = nb.first; j < nb.first + nb.count; j++)
        if (overlap(bi, other.boxes_[std::size_t(j)])) visit(order_[std::size_t(i)], other.order_[std::size_t(j)]);
    }
  }

  // The boxes sorted along a Morton curve of their centres (ten bits per
  // axis, radix sorted), then split recursively where the curve's cells
  // part; a range of equal keys is split at the median of its centres along
  // its longest axis. Node boxes are filled children first.
  void build() {
    const int n = int(boxes_.size());
    if (n == 0) return;
    box_t<3> centres;
    for (const auto& b : boxes_) grow(centres, b.min + b.max, b.min + b.max);
    const vorn::Vec3 extent = centres.max - centres.min;
    std::vector<std::uint32_t> key_of(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) {
      const vorn::Vec3 c = boxes_[std::size_t(i)].min + boxes_[std::size_t(i)].max;
      std::uint32_t key = 0;
      for (int axis = 0; axis < 3; axis++) {
        const double u = extent[axis] > 0 ? (c[axis] - centres.min[axis]) / extent[axis] : 0.0;
        // A NaN (a box with a NaN corner, or an infinite extent) counts as 0:
        // converting it to an integer is undefined.
        const std::uint32_t q = u > 0 ? std::uint32_t(std::min(u, 1.0) * 1023.0) : 0;
        key |= spread(q) << axis;
      }
      key_of[std::size_t(i)] = key;
    }
    // Two passes of sixteen bits.
    std::vector<int> ids(static_cast<std::size_t>(n)), scratch(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) ids[std::size_t(i)] = i;
    for (int shift = 0; shift < 32; shift += 16) {
      std::vector<int> count((1 << 16) + 1, 0);
      for (int id : ids) count[((key_of[std::size_t(id)] >> shift) & 0xffff) + 1]++;
      for (std::size_t b = 1; b < count.size(); b++) count[b] += count[b - 1];
      for (int id : ids) scratch[std::size_t(count[(key_of[std::size_t(id)] >> shift) & 0xffff]++)] = id;
      ids.swap(scratch);
    }
    auto key = [&](int position) { return key_of[std::size_t(ids[std::size_t(position)])]; };
    // NaN centres sort last, so the median split sees a strict weak order.
    auto centre = [&](int id, int axis) {
      const double c = boxes_[std::size_t(id)].min[axis] + boxes_[std::size_t(id)].max[axis];
      return c == c ? c : std::numeric_limits<double>::infinity();
    };
    nodes_.reserve(std::size_t(n / 2 + 1));
    nodes_.emplace_back();
    nodes_[0].first = 0;
    nodes_[0].size = n;
    for (std::size_t k = 0; k < nodes_.size(); k++) {
      const int first = nodes_[k].first, size = nodes_[k].size;
      if (size <= leaf_size) {
        nodes_[k].count = size;
        continue;
      }
      int half = size / 2;
      const std::uint32_t lo = key(first), hi = key(first + size - 1);
      const auto begin = ids.begin() + first, end = begin + size;
      if (lo != hi) {
        const std::uint32_t bit = std::uint32_t(1) << (31 - __builtin_clz(lo ^ hi));
        half = int(std::partition_point(begin, end, [&](int id) { return (key_of[std::size_t(id)] & bit) == 0; }) -
                   begin);
      } else {
        box_t<3> c;
        for (auto it = begin; it != end; ++it) {
          const vorn::Vec3 m = boxes_[std::size_t(*it)].min + boxes_[std::size_t(*it)].max;
          grow(c, m, m);
        }
        int axis = 0;
        for (int i = 1; i < 3; i++)
          if (c.max[i] - c.min[i] > c.max[axis] - c.min[axis]) axis = i;
        std::nth_element(begin, begin + half, end, [&](int x, int y) { return centre(x, axis) < centre(y, axis); });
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
    std::vector<box_t<3>> sorted(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) sorted[std::size_t(i)] = boxes_[std::size_t(ids[std::size_t(i)])];
    boxes_.swap(sorted);
    order_.swap(ids);
    for (std::size_t k = nodes_.size(); k-- > 0;) {
      node_t& node = nodes_[k];
      if (node.count > 0) {
        for (int i = node.first; i < node.first + node.count; i++) grow(node.box, boxes_[std::size_t(i)].min, boxes_[std::size_t(i)].max);
      } else {
        const box_t<3>&l = nodes_[std::size_t(node.left)].box, &r = nodes_[std::size_t(node.right)].box;
        node.box = l;
        grow(node.box, r.min, r.max);
      }
    }
  }

  // The closed boxes overlap (touching counts), as box_t::intersects says.
  static bool overlap(const box_t<3>& a, const box_t<3>& b) {
    return !((a.min[0] > b.max[0]) | (b.min[0] > a.max[0]) | (a.min[1] > b.max[1]) | (b.min[1] > a.max[1]) |
             (a.min[2] > b.max[2]) | (b.min[2] > a.max[2]));
  }

  // Widens b to take in the box [lo, hi].
  static void grow(box_t<3>& b, const vorn::Vec3& lo, const vorn::Vec3& hi) {
    for (int i = 0; i < 3; i++) {
      b.min[i] = std::min(b.min[i], lo[i]);
      b.max[i] = std::max(b.max[i], hi[i]);
    }
  }

  // The low ten bits of q spread to every third bit.
  static std::uint32_t spread(std::uint32_t q) {
    q &= 0x3ff;
    q = (q | q << 16) & 0x030000ff;
    q = (q | q << 8) & 0x0300f00f;
    q = (q | q << 4) & 0x030c30c3;
    q = (q | q << 2) & 0x09249249;
    return q;
  }

  std::vector<box_t<3>> boxes_;  // in leaf order after the build
  std::vector<int> order_;       // the id of the box at each leaf position
  std::vector<node_t> nodes_;
};

}  // namespace plyvex
