// The bounding-box tree as it was before its nodes were made lean: every
// leaf a record holding its box and a copy of its primitive, inner nodes
// linked by pointers, the build moving boxes about. Tests build it beside
// the library's tree over the same primitives and expect the very same
// answers to every query, leaf for leaf and in the same order.
#pragma once

#include <Imath/ImathLine.h>
#include <Imath/ImathLineAlgo.h>
#include <Imath/ImathVec.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fab/geom/abb-tree.h"
#include "fab/geom/box.h"
#include "fab/geom/errors.h"
#include "fab/geom/parallel.h"
#include "fab/geom/plane.h"
#include "fab/geom/run-state.h"
#include "fab/geom/segment.h"
#include "fab/geom/simple-deque.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"
#include "vorn/format.h"
#include "vorn/vector.h"

namespace plyvex_test::reference_tree {

using plyvex::abb_has_rays;
using plyvex::abb_simplex;
using plyvex::box_t;
using plyvex::degeneracy_error;
using plyvex::intersect_segment_triangle;
using plyvex::plane_t;
using plyvex::segment_t;
using plyvex::simplex_box;
using plyvex::split_about_middle;
using plyvex::triangle_t;
using plyvex::simple_deque;
using plyvex::parallel_for;
using plyvex::worker_threads;
using plyvex::reserve_huge;
using plyvex::dist_point_triangle;
using plyvex::is_intersect;
using plyvex::is_intersect_triangle_plane;

template <int d, int s = d - 1> struct abb_node_t;
template <int d, int s = d - 1> struct abb_leaf_t;
template <int d, int s = d - 1> struct abb_nonleaf_t;
template <int d, int s = d - 1> class abb_tree_t;
template <int d> struct build_item;  // a primitive as the build moves it (abb-tree.cpp)
template <int d, int k> struct ray_t;
template <int d> struct ray_intersection_result_t;
struct plane_helper_t;
template <int d, int s>
bool find_path_to_leaf(const abb_node_t<d, s>* node, int i, const box_t<d>& box,
                       std::vector<const abb_node_t<d, s>*>& path);

// Common part of every node. A node is a leaf exactly when id >= 0; inner
// nodes carry id -1. The node-level queries are called on the root by the
// tree and walk the subtree below this node.
template <int d, int s>
struct abb_node_t {
  using Vector = vorn::Vector<double, d>;
  using leaf_t = abb_leaf_t<d, s>;

  std::int32_t id;  // primitive index of a leaf, -1 for an inner node
  box_t<d> box;     // closed box around everything below this node

  bool is_leaf() const { return id >= 0; }

  // Branch-and-bound nearest search: improves best when a primitive lies
  // strictly closer than best_distance; true when this subtree improved it.
  bool closest(const Vector& p, const leaf_t*& best, double& best_distance) const;
  // Appends every leaf whose box overlaps `box` (closed), in leaf order.
  void intersect_box(const box_t<d>& query, std::vector<const leaf_t*>& result) const;
  // Appends the plane section of every triangle cut by the plane, in leaf order.
  void intersect_plane(const plane_helper_t& plane, std::vector<segment_t<3>>& result) const
    requires(d == 3 && s == 2);
  // Traversal for ray casts: R is ray_intersection_result_t<d> (first hit) or
  // a vector of them (all hits); k is the octant of the query segment.
  template <int k, class R>
  void ray_intersection_helper(const ray_t<d, k>& ray, R& out) const
    requires(abb_has_rays<d, s>);
};

template <int d, int s>
struct abb_leaf_t : abb_node_t<d, s> {
  typename abb_simplex<d, s>::type simplex;  // copy of the primitive
};

template <int d, int s>
struct abb_nonleaf_t : abb_node_t<d, s> {
  abb_node_t<d, s>* left;
  abb_node_t<d, s>* right;
};

// A query segment prepared for traversal: inv_dir is 1 / (p1 - p0) per axis
// (IEEE infinities for zero differences). Bit i of the octant k is set when
// inv_dir[i] < 0.
template <int d, int k>
struct ray_t {
  vorn::Vector<double, d> p0, p1, inv_dir;
};

// One hit of a query segment on a triangle. t is 0 at p0 and 1 at p1;
// point = a*w.x + b*w.y + c*w.z for the triangle's vertices a, b, c;
// grazing when |cos| between segment and triangle normal is below 1e-8;
// against_normal unless the segment runs along the normal (b-a)x(c-a).
// A null leaf means no hit was recorded. Ordered by t alone.
template <>
struct ray_intersection_result_t<3> {
  double t = DBL_MAX;
  vorn::Vec3 point;
  vorn::Vec3 barycentric;
  bool grazing = false;
  bool against_normal = false;
  const abb_leaf_t<3, 2>* leaf = nullptr;
  bool operator<(const ray_intersection_result_t& o) const { return t < o.t; }
};

// One hit of a query segment on a 2D segment: t = |point - p0| / |p1 - p0|.
// A collinear overlap is a hit whose point stays (0, 0).
template <>
struct ray_intersection_result_t<2> {
  double t = DBL_MAX;
  vorn::Vec2 point;
  const abb_leaf_t<2, 1>* leaf = nullptr;
  bool operator<(const ray_intersection_result_t& o) const { return t < o.t; }
};

// A cutting plane prepared for a plane section: its point and normal, the
// offset n.p, and per axis whether the normal's component is negative.
struct plane_helper_t {
  vorn::Vec3 p;
  vorn::Vec3 n;
  double offset = 0;
  bool negative[3] = {false, false, false};

  plane_helper_t() = default;
  explicit plane_helper_t(const plane_t& plane);
  // Moves the plane's point by v and recomputes the offset; the sign flags stay.
  void move(const vorn::Vec3& v);
};

template <int d, int s>
class abb_tree_t {
 public:
  using simplex_t = typename abb_simplex<d, s>::type;
  using Vector = vorn::Vector<double, d>;
  using node_t = abb_node_t<d, s>;
  using leaf_t = abb_leaf_t<d, s>;
  using nonleaf_t = abb_nonleaf_t<d, s>;

  node_t* root = nullptr;              // null when empty; the only leaf for one primitive
  simple_deque<nonleaf_t> nonleaves;  // inner nodes in post-order; the root is the last
  simple_deque<leaf_t> leaves;        // leaves in build order; a subtree is a contiguous range

  abb_tree_t() = default;
  explicit abb_tree_t(const std::vector<simplex_t>& simplices);
  // Copies are fresh builds over the source's primitives (in id order).
  abb_tree_t(const abb_tree_t& source);
  abb_tree_t& operator=(const abb_tree_t& source);
  // Moves hand the node blocks over (nodes keep their addresses); the source is left empty.
  abb_tree_t(abb_tree_t&& source) noexcept;
  abb_tree_t& operator=(abb_tree_t&& source) noexcept;
  ~abb_tree_t() = default;

  // Builds the tree from scratch over the simplices, discarding what it held.
  // Large trees are built on worker_threads() threads (fab/geom/run-state.h);
  // the tree is the same whatever their number.
  void init(const std::vector<simplex_t>& simplices);
  // Trees of fewer primitives are built on the calling thread alone.
  static constexpr std::size_t parallel_build_minimum = 1 << 16;
  // Primitives per piece of work when building on several threads.
  static constexpr std::size_t build_grain = 1 << 14;
  // Makes this tree a fresh build over the source tree's primitives.
  void copy(const abb_tree_t& source);
  // Empties the tree and releases every node.
  void clear();

  // The root's box; a shared empty box for an empty tree.
  const box_t<d>& box() const;

  // Number of distinct points in leaf order (point trees): neighbours whose
  // squared distance is at most 1e-24 count once.
  std::size_t GetNumberOfUniquePointLeaves() const
    requires(s == 0);

  // The leaf nearest to p at a distance strictly below max_distance; null when none.
  const leaf_t* closest(const Vector& p, double max_distance) const;
  // Appends every leaf whose box overlaps `query` (touching counts), in leaf order.
  void intersect_box(const box_t<d>& query, std::vector<const leaf_t*>& result) const;
  // Fills the empty result with one segment per triangle cut by the plane, in
  // leaf order. A plane through a vertex is shifted along n by steps of 1e-8
  // of the largest extent of the tree; when it is still degenerate after
  // max_plane_shifts steps, throws degeneracy_error naming the plane.
  void intersect_plane(const plane_t& plane, std::vector<segment_t<3>>& result) const
    requires(d == 3 && s == 2);
  static constexpr int max_plane_shifts = 64;
  // Replaces the primitive of leaf i (currently old_simplex) by new_simplex,
  // growing the boxes on its path; no box shrinks.
  void adjust_primitive(int i, const simplex_t& old_simplex, const simplex_t& new_simplex)
    requires(!(d == 2 && s == 1));

  // First hit of the segment p0 -> p1 (both ends included) with t below hit.t
  // on entry; hit is left unchanged when there is none.
  void ray_intersection(const Vector& p0, const Vector& p1, ray_intersection_result_t<d>& hit) const
    requires(abb_has_rays<d, s>);
  // Appends every hit of the segment p0 -> p1, in leaf order (not sorted by t).
  void ray_intersection(const Vector& p0, const Vector& p1, std::vector<ray_intersection_result_t<d>>& hits) const
    requires(abb_has_rays<d, s>);
  // Crossing parity of the segment from p to box().max + (1, ..., 1). When
  // that segment meets a shared edge or vertex or runs along a primitive,
  // the count is retaken towards other points beyond the box (up to eight).
  bool inside(const Vector& p) const
    requires(abb_has_rays<d, s>);

 private:
  node_t* build(std::vector<build_item<d>>& items, int begin, int end, std::size_t first_nonleaf);
};



inline const char* const source_path = "fab/geom/abb-tree";

// A hit is grazing when |cos| of the angle between the query segment and the
// triangle's normal is below this (the segment runs almost in the triangle's plane).
constexpr double grazing_cosine = 1e-8;
// A plane section that meets a vertex is retried with the plane shifted along
// its normal by this fraction of the tree's largest extent per step.
constexpr double plane_shift_fraction = 1e-8;
// Neighbouring leaf points at most this squared distance apart (1e-12 apart)
// count as one point.
constexpr double same_point_sqr_distance = 1e-24;
// A crossing this close to a primitive's boundary (in barycentric weight, or
// relative to a segment's length) may be counted by none or by several of the
// primitives that share it, so an inside test does not trust its parity.
constexpr double boundary_weight = 1e-9;
// Segments whose direction sines fall below this are treated as parallel.
constexpr double parallel_sine = 1e-12;
// End points an inside test tries before it settles for the first count.
constexpr int inside_attempts = 8;

// Entries a traversal keeps on the call stack before spilling to the heap:
// enough for balanced trees of any size that fits in memory.
constexpr std::size_t local_stack_entries = 96;

inline void check(bool ok, const char* function, unsigned line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

// LIFO for the traversals: a fixed array on the call stack, spilling into a
// heap vector only for trees deeper than a balanced tree gets.
template <class T>
class traversal_stack {
 public:
  bool empty() const { return size_ == 0; }
  void push(const T& x) {
    if (size_ < local_.size()) local_[size_] = x;
    else spill_.push_back(x);
    ++size_;
  }
  T pop() {
    --size_;
    if (size_ < local_.size()) return local_[size_];
    T x = spill_.back();
    spill_.pop_back();
    return x;
  }

 private:
  std::array<T, local_stack_entries> local_;
  std::vector<T> spill_;
  std::size_t size_ = 0;
};

template <int d, int s>
const abb_leaf_t<d, s>& as_leaf(const abb_node_t<d, s>& node) {
  return static_cast<const abb_leaf_t<d, s>&>(node);
}
template <int d, int s>
const abb_nonleaf_t<d, s>& as_nonleaf(const abb_node_t<d, s>& node) {
  return static_cast<const abb_nonleaf_t<d, s>&>(node);
}

// Distance from p to one primitive.
template <int d>
double primitive_distance(const vorn::Vector<double, d>& p, const vorn::Vector<double, d>& q) {
  return vorn::distance(p, q);
}
template <int d>
double primitive_distance(const vorn::Vector<double, d>& p, const segment_t<d>& seg) {
  return seg.distance(p);
}
inline double primitive_distance(const vorn::Vec3& p, const triangle_t<3>& tri) { return dist_point_triangle(p, tri); }

// Calls f on every coordinate of a primitive, vertex by vertex.
template <int d, class F>
void for_each_coordinate(const vorn::Vector<double, d>& p, F f) {
  for (int i = 0; i < d; i++) f(p[i]);
}
template <int d, class F>
void for_each_coordinate(const segment_t<d>& seg, F f) {
  for_each_coordinate(seg.p0, f);
  for_each_coordinate(seg.p1, f);
}
template <int d, class F>
void for_each_coordinate(const triangle_t<d>& tri, F f) {
  for_each_coordinate(tri.p0, f);
  for_each_coordinate(tri.p1, f);
  for_each_coordinate(tri.p2, f);
}


// What the build moves about: a primitive's box and index, a fraction of
// a leaf's size (the leaves are filled in their final order afterwards).
template <int d>
struct build_item {
  box_t<d> box;
  std::int32_t index;
};


// Splits items [begin, end) by the build's rule (split_about_middle) and
// sets `bounds` to the union of their boxes.
template <int d>
int split_items(std::vector<build_item<d>>& items, int begin, int end, box_t<d>& bounds) {
  bounds = box_t<d>();
  for (int i = begin; i < end; i++) bounds = bounds.add(items[size_t(i)].box);
  return split_about_middle<d>(
      begin, end, [&](int i) { return items[size_t(i)].box.min + items[size_t(i)].box.max; },
      [&](int i, int j) { std::swap(items[size_t(i)], items[size_t(j)]); });
}



// 3D hit of the segment p0 -> p1 with a leaf's triangle (both ends included).
inline bool intersect(const vorn::Vec3& p0, const vorn::Vec3& p1, const abb_leaf_t<3, 2>& leaf,
               ray_intersection_result_t<3>& hit) {
  plyvex::ray_intersection_result_t<3> h;
  if (!intersect_segment_triangle(p0, p1, leaf.simplex, h)) return false;
  hit.t = h.t;
  hit.point = h.point;
  hit.barycentric = h.barycentric;
  hit.grazing = h.grazing;
  hit.against_normal = h.against_normal;
  hit.leaf = &leaf;
  return true;
}

// 2D hit of the segment p0 -> p1 with a leaf's segment; a collinear overlap
// counts, its point staying (0, 0).
inline bool intersect(const vorn::Vec2& p0, const vorn::Vec2& p1, const abb_leaf_t<2, 1>& leaf,
               ray_intersection_result_t<2>& hit) {
  vorn::Vec2 point(0, 0);
  if (is_intersect(p0, p1, leaf.simplex.p0, leaf.simplex.p1, &point) == 0) return false;
  hit.t = vorn::distance(point, p0) / vorn::distance(p1, p0);
  hit.point = point;
  hit.leaf = &leaf;
  return true;
}

// True when a crossing lies on (or next to) a shared edge or vertex, or the
// query runs almost along the primitive, so that its count is unreliable.
inline bool ambiguous(const ray_intersection_result_t<3>& hit, const vorn::Vec3&, const vorn::Vec3&) {
  return hit.grazing || hit.barycentric.min() < boundary_weight;
}
inline bool ambiguous(const ray_intersection_result_t<2>& hit, const vorn::Vec2& p0, const vorn::Vec2& p1) {
  const segment_t<2>& seg = hit.leaf->simplex;
  const vorn::Vec2 d = p1 - p0, e = seg.p1 - seg.p0;
  const double length = e.magnitude();
  if (std::abs(vorn::cross(d, e)) <= parallel_sine * d.magnitude() * length) return true;
  return std::min(vorn::distance(hit.point, seg.p0), vorn::distance(hit.point, seg.p1)) <= boundary_weight * length;
}

template <int d>
void record(ray_intersection_result_t<d>& best, const ray_intersection_result_t<d>& hit) {
  if (best.t > hit.t) best = hit;
}
template <int d>
void record(std::vector<ray_intersection_result_t<d>>& hits, const ray_intersection_result_t<d>& hit) {
  hits.push_back(hit);
}

// Runs the traversal compiled for the octant k of the query segment.
template <int d, int s, class R, int... K>
void cast_in_octant(const abb_node_t<d, s>& root, const vorn::Vector<double, d>& p0,
                    const vorn::Vector<double, d>& p1, R& out, std::integer_sequence<int, K...>) {
  vorn::Vector<double, d> inv_dir;
  int octant = 0;
  for (int i = 0; i < d; i++) {
    inv_dir[i] = 1.0 / (p1[i] - p0[i]);
    if (inv_dir[i] < 0) octant |= 1 << i;
  }
  auto run = [&]<int k>() { root.template ray_intersection_helper<k>(ray_t<d, k>{p0, p1, inv_dir}, out); };
  ((octant == K ? (run.template operator()<K>(), 0) : 0), ...);
}


// ---------------------------------------------------------------------------
// Node-level traversals

template <int d, int s>
bool abb_node_t<d, s>::closest(const Vector& p, const leaf_t*& best, double& best_distance) const {
  struct entry {
    const abb_node_t* node;
    double box_distance;
  };
  bool improved = false;
  traversal_stack<entry> todo;
  todo.push({this, -std::numeric_limits<double>::infinity()});
  while (!todo.empty()) {
    const entry e = todo.pop();
    // Checked when the node's turn comes, after its nearer sibling was searched.
    if (!(e.box_distance <= best_distance)) continue;
    if (e.node->is_leaf()) {
      const leaf_t& leaf = as_leaf(*e.node);
      const double dist = primitive_distance(p, leaf.simplex);
      if (dist < best_distance) {
        best_distance = dist;
        best = &leaf;
        improved = true;
      }
      continue;
    }
    const auto& inner = as_nonleaf(*e.node);
    const double a = inner.left->box.distance_to_point(p), b = inner.right->box.distance_to_point(p);
    // The nearer child goes first; the right one when both are equally near.
    if (a < b) {
      todo.push({inner.right, b});
      todo.push({inner.left, a});
    } else {
      todo.push({inner.left, a});
      todo.push({inner.right, b});
    }
  }
  return improved;
}

template <int d, int s>
void abb_node_t<d, s>::intersect_box(const box_t<d>& query, std::vector<const leaf_t*>& result) const {
  traversal_stack<const abb_node_t*> todo;
  todo.push(this);
  while (!todo.empty()) {
    const abb_node_t* node = todo.pop();
    bool overlaps = true;
    for (int i = 0; i < d; i++)
      if (node->box.min[i] > query.max[i] || query.min[i] > node->box.max[i]) overlaps = false;
    if (!overlaps) continue;
    if (node->is_leaf()) {
      result.push_back(&as_leaf(*node));
    } else {
      todo.push(as_nonleaf(*node).right);
      todo.push(as_nonleaf(*node).left);
    }
  }
}

template <int d, int s>
void abb_node_t<d, s>::intersect_plane(const plane_helper_t& plane, std::vector<segment_t<3>>& result) const
  requires(d == 3 && s == 2)
{
  const plane_t cut{plane.p, plane.n};
  traversal_stack<const abb_node_t*> todo;
  todo.push(this);
  while (!todo.empty()) {
    const abb_node_t* node = todo.pop();
    const vorn::Vec3 &c0 = node->box.min, &c1 = node->box.max;
    double lowest = 0, highest = 0;
    for (int i = 0; i < 3; i++) {
      lowest += plane.n[i] * (plane.negative[i] ? c1[i] : c0[i]);
      highest += plane.n[i] * (plane.negative[i] ? c0[i] : c1[i]);
    }
    if (lowest > plane.offset || highest < plane.offset) continue;
    if (node->is_leaf()) {
      segment_t<3> section{};
      if (is_intersect_triangle_plane(as_leaf(*node).simplex, cut, section)) result.push_back(section);
    } else {
      const auto& inner = as_nonleaf(*node);
      if (inner.right) todo.push(inner.right);
      if (inner.left) todo.push(inner.left);
    }
  }
}

template <int d, int s>
template <int k, class R>
void abb_node_t<d, s>::ray_intersection_helper(const ray_t<d, k>& ray, R& out) const
  requires(abb_has_rays<d, s>)
{
  traversal_stack<const abb_node_t*> todo;
  todo.push(this);
  while (!todo.empty()) {
    const abb_node_t* node = todo.pop();
    // Slab test; the octant fixes which corner is the entry on every axis.
    double t_in = -std::numeric_limits<double>::infinity(), t_out = std::numeric_limits<double>::infinity();
    for (int i = 0; i < d; i++) {
      const bool towards_lower = (k >> i) & 1;
      const double entry = towards_lower ? node->box.max[i] : node->box.min[i];
      const double exit = towards_lower ? node->box.min[i] : node->box.max[i];
      // A segment parallel to this axis that starts exactly in a face plane
      // gives 0 * inf = NaN: it lies on the closed slab, so the axis imposes
      // no limit (fmax/fmin pass over the NaN).
      t_in = std::fmax(t_in, (entry - ray.p0[i]) * ray.inv_dir[i]);
      t_out = std::fmin(t_out, (exit - ray.p0[i]) * ray.inv_dir[i]);
    }
    if (t_out < t_in || t_out < 0 || t_in > 1) continue;
    if (node->is_leaf()) {
      ray_intersection_result_t<d> hit;
      if (intersect(ray.p0, ray.p1, as_leaf(*node), hit)) record(out, hit);
    } else {
      todo.push(as_nonleaf(*node).right);
      todo.push(as_nonleaf(*node).left);
    }
  }
}

// ---------------------------------------------------------------------------
// Plane helper

inline plane_helper_t::plane_helper_t(const plane_t& plane) : p(plane.p), n(plane.n), offset(vorn::dot(plane.n, plane.p)) {
  for (int i = 0; i < 3; i++) negative[i] = n[i] < 0;
}

inline void plane_helper_t::move(const vorn::Vec3& v) {
  p += v;
  offset = vorn::dot(n, p);
}

// ---------------------------------------------------------------------------
// Storage and construction

template <int d, int s>
abb_tree_t<d, s>::abb_tree_t(const std::vector<simplex_t>& simplices) {
  init(simplices);
}

template <int d, int s>
abb_tree_t<d, s>::abb_tree_t(const abb_tree_t& source) {
  copy(source);
}

template <int d, int s>
abb_tree_t<d, s>& abb_tree_t<d, s>::operator=(const abb_tree_t& source) {
  if (this != &source) copy(source);
  return *this;
}

template <int d, int s>
abb_tree_t<d, s>::abb_tree_t(abb_tree_t&& source) noexcept
    : root(std::exchange(source.root, nullptr)),
      nonleaves(std::move(source.nonleaves)),
      leaves(std::move(source.leaves)) {}

template <int d, int s>
abb_tree_t<d, s>& abb_tree_t<d, s>::operator=(abb_tree_t&& source) noexcept {
  if (this != &source) {
    root = std::exchange(source.root, nullptr);
    nonleaves = std::move(source.nonleaves);
    leaves = std::move(source.leaves);
  }
  return *this;
}

template <int d, int s>
void abb_tree_t<d, s>::init(const std::vector<simplex_t>& simplices) {
  root = nullptr;
  leaves.clear();
  nonleaves.clear();
  const std::size_t n = simplices.size();
  if (n > std::size_t(INT_MAX))
    throw std::length_error(vorn::format_helper("abb_tree_t: %zu primitives are more than a tree can hold (%d)", n, INT_MAX));
  const int threads = n >= parallel_build_minimum ? worker_threads() : 1;
  const std::size_t chunks = (n + build_grain - 1) / build_grain;
  auto chunk_range = [&](std::size_t chunk) {
    return std::make_pair(chunk * build_grain, std::min(n, (chunk + 1) * build_grain));
  };
  std::vector<build_item<d>> items;
  reserve_huge(items, n);
  items.resize(n);
  parallel_for(chunks, threads, [&](std::size_t chunk) {
    for (auto [i, e] = chunk_range(chunk); i < e; i++) items[i] = {simplex_box(simplices[i]), std::int32_t(i)};
  });
  // The leaves are filled once the items have their final order.
  leaves.resize(n);
  auto fill_leaves = [&] {
    parallel_for(chunks, threads, [&](std::size_t chunk) {
      for (auto [i, e] = chunk_range(chunk); i < e; i++) {
        leaf_t& leaf = leaves[i];
        leaf.id = items[i].index;
        leaf.box = items[i].box;
        leaf.simplex = simplices[std::size_t(items[i].index)];
      }
    });
  };
  if (n == 0) return;
  nonleaves.resize(n - 1);
  // Each subtree over leaves [b, e) fills the nonleaves [first, first + e - b - 1)
  // in post-order, its root last; so the ranges of the subtrees are known
  // before they are built, and they can be built side by side. The top
  // levels are split here, each split node made at once; the subtrees
  // below a grain are built by the workers.
  struct range {
    int begin, end;
    std::size_t first;
  };
  auto subtree_root = [&](const range& r) -> node_t* {
    return r.end - r.begin == 1 ? static_cast<node_t*>(&leaves[std::size_t(r.begin)])
                                : &nonleaves[r.first + std::size_t(r.end - r.begin) - 2];
  };
  const int grain = threads > 1 ? std::max(int(build_grain), int(n / (8 * std::size_t(threads)))) : int(n);
  std::vector<range> todo = {{0, int(n), 0}}, subtrees;
  while (!todo.empty()) {
    const range r = todo.back();
    todo.pop_back();
    if (r.end - r.begin <= grain) {
      subtrees.push_back(r);
      continue;
    }
    nonleaf_t& node = nonleaves[r.first + std::size_t(r.end - r.begin) - 2];
    const int middle = split_items(items, r.begin, r.end, node.box);
    const range left{r.begin, middle, r.first}, right{middle, r.end, r.first + std::size_t(middle - r.begin) - 1};
    node.id = -1;
    node.left = subtree_root(left);
    node.right = subtree_root(right);
    todo.push_back(right);
    todo.push_back(left);
  }
  parallel_for(subtrees.size(), threads,
               [&](std::size_t i) { build(items, subtrees[i].begin, subtrees[i].end, subtrees[i].first); });
  fill_leaves();
  root = subtree_root({0, int(n), 0});
}

// Builds the subtree over leaves [begin, end) into the nonleaves from
// `first` on (post-order) and returns its root. The split order is that of
// a recursion (left subtree, right subtree, then the parent), run from an
// explicit stack so that clustered input, which can make the tree as deep
// as it has primitives, cannot exhaust the call stack.
template <int d, int s>
typename abb_tree_t<d, s>::node_t* abb_tree_t<d, s>::build(std::vector<build_item<d>>& items, int begin, int end,
                                                            std::size_t first) {
  enum stage { split, left_done, right_done };
  struct frame {
    int begin, end, middle;
    stage next;
    box_t<d> bounds;
    node_t* left;
  };
  std::vector<frame> stack;
  stack.push_back({begin, end, 0, split, box_t<d>(), nullptr});
  node_t* made = nullptr;  // root of the subtree finished last
  std::size_t next_nonleaf = first;
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.end - f.begin == 1) {
      made = &leaves[std::size_t(f.begin)];
      stack.pop_back();
    } else if (f.next == split) {
      f.middle = split_items(items, f.begin, f.end, f.bounds);
      f.next = left_done;
      const int b = f.begin, m = f.middle;
      stack.push_back({b, m, 0, split, box_t<d>(), nullptr});
    } else if (f.next == left_done) {
      f.left = made;
      f.next = right_done;
      const int m = f.middle, e = f.end;
      stack.push_back({m, e, 0, split, box_t<d>(), nullptr});
    } else {
      nonleaf_t& node = nonleaves[next_nonleaf++];
      node.id = -1;
      node.box = f.bounds;
      node.left = f.left;
      node.right = made;
      made = &node;
      stack.pop_back();
    }
  }
  return made;
}

template <int d, int s>
void abb_tree_t<d, s>::copy(const abb_tree_t& source) {
  std::vector<simplex_t> simplices(source.leaves.size());
  for (std::size_t i = 0; i < source.leaves.size(); i++) {
    const leaf_t& leaf = source.leaves[i];
    simplices[std::size_t(leaf.id)] = leaf.simplex;
  }
  init(simplices);
}

template <int d, int s>
void abb_tree_t<d, s>::clear() {
  root = nullptr;
  leaves.clear();
  nonleaves.clear();
}

template <int d, int s>
const box_t<d>& abb_tree_t<d, s>::box() const {
  static const box_t<d> empty_box;
  return root ? root->box : empty_box;
}

template <int d, int s>
std::size_t abb_tree_t<d, s>::GetNumberOfUniquePointLeaves() const
  requires(s == 0)
{
  const std::size_t n = leaves.size();
  if (n < 2) return n;
  std::size_t unique = 1;
  for (std::size_t i = 1; i < n; i++)
    if (vorn::sqr_distance(leaves[i].simplex, leaves[i - 1].simplex) > same_point_sqr_distance) ++unique;
  return unique;
}

// ---------------------------------------------------------------------------
// Queries

template <int d, int s>
const typename abb_tree_t<d, s>::leaf_t* abb_tree_t<d, s>::closest(const Vector& p, double max_distance) const {
  if (!root) return nullptr;
  if (root->box.distance_to_point(p) > max_distance) return nullptr;
  const leaf_t* best = nullptr;
  double best_distance = max_distance;
  root->closest(p, best, best_distance);
  return best;
}

template <int d, int s>
void abb_tree_t<d, s>::intersect_box(const box_t<d>& query, std::vector<const leaf_t*>& result) const {
  if (root) root->intersect_box(query, result);
}

template <int d, int s>
void abb_tree_t<d, s>::intersect_plane(const plane_t& plane, std::vector<segment_t<3>>& result) const
  requires(d == 3 && s == 2)
{
  check(result.empty(), __PRETTY_FUNCTION__, __LINE__, "!result.size()");
  if (!root) return;
  plane_helper_t helper(plane);
  const double step = root->box.empty() ? 0.0 : plane_shift_fraction * root->box.dims().max();
  for (int shifts = 0;; ++shifts) {
    result.clear();
    try {
      root->intersect_plane(helper, result);
      return;
    } catch (const degeneracy_error&) {
      if (shifts == max_plane_shifts) {
        result.clear();
        throw degeneracy_error(vorn::format_helper(
            "intersect_plane: the plane through (%.17g, %.17g, %.17g) with normal (%.17g, %.17g, %.17g) "
            "still meets a vertex after %d shifts of %g along its normal",
            plane.p.x, plane.p.y, plane.p.z, plane.n.x, plane.n.y, plane.n.z, max_plane_shifts, step));
      }
      helper.move(plane.n * step);
    }
  }
}

template <int d, int s>
void abb_tree_t<d, s>::adjust_primitive(int i, const simplex_t& old_simplex, const simplex_t& new_simplex)
  requires(!(d == 2 && s == 1))
{
  const char* function = __PRETTY_FUNCTION__;
  for_each_coordinate(new_simplex, [function](double geo) { check(!std::isnan(geo), function, __LINE__, "!isnan(geo)"); });
  std::vector<const node_t*> path;
  const bool found = root && find_path_to_leaf(root, i, simplex_box(old_simplex), path);
  check(found && path.back()->id == i, __PRETTY_FUNCTION__, __LINE__, "found && path.back()->id == i");
  const box_t<d> grown = simplex_box(new_simplex);
  // The tree owns its nodes; the path holds read-only views of them.
  for (const node_t* node : path) const_cast<node_t*>(node)->box = node->box.add(grown);
  static_cast<leaf_t*>(const_cast<node_t*>(path.back()))->simplex = new_simplex;
}

template <int d, int s>
void abb_tree_t<d, s>::ray_intersection(const Vector& p0, const Vector& p1, ray_intersection_result_t<d>& hit) const
  requires(abb_has_rays<d, s>)
{
  if (root) cast_in_octant(*root, p0, p1, hit, std::make_integer_sequence<int, 1 << d>());
}

template <int d, int s>
void abb_tree_t<d, s>::ray_intersection(const Vector& p0, const Vector& p1,
                                        std::vector<ray_intersection_result_t<d>>& hits) const
  requires(abb_has_rays<d, s>)
{
  if (root) cast_in_octant(*root, p0, p1, hits, std::make_integer_sequence<int, 1 << d>());
}

template <int d, int s>
bool abb_tree_t<d, s>::inside(const Vector& p) const
  requires(abb_has_rays<d, s>)
{
  if (!root) return false;
  // The first test segment runs to box().max + (1, ..., 1). When it passes
  // through a shared edge or vertex, the crossings there may be counted any
  // number of times (the centre of a cube looks straight at a corner), so
  // the count is retaken towards other points beyond the box.
  const double reach = std::max(1.0, box().dims().max());
  bool first_parity = false;
  std::vector<ray_intersection_result_t<d>> hits;
  for (int attempt = 0; attempt < inside_attempts; attempt++) {
    Vector beyond = box().max + Vector::constant(1.0);
    for (int i = 0; i < d; i++) beyond[i] += attempt * reach * (0.1371 + 0.2939 * i);
    hits.clear();
    ray_intersection(p, beyond, hits);
    const bool parity = hits.size() % 2 == 1;
    if (attempt == 0) first_parity = parity;
    if (std::none_of(hits.begin(), hits.end(), [&](const auto& h) { return ambiguous(h, p, beyond); })) return parity;
  }
  return first_parity;
}

template <int d, int s>
bool find_path_to_leaf(const abb_node_t<d, s>* node, int i, const box_t<d>& box,
                       std::vector<const abb_node_t<d, s>*>& path) {
  if (!node) return false;
  // Depth-first search with the path itself as the stack; `tried` counts the
  // children already tried at each level of the path.
  const std::size_t base = path.size();
  std::vector<int> tried;
  path.push_back(node);
  tried.push_back(0);
  while (path.size() > base) {
    const abb_node_t<d, s>* at = path.back();
    if (at->is_leaf()) {
      if (at->id == i) return true;
    } else if (tried.back() < 2) {
      const auto& inner = as_nonleaf(*at);
      const abb_node_t<d, s>* child = tried.back() == 0 ? inner.left : inner.right;
      ++tried.back();
      if (child->box.contains(box)) {
        path.push_back(child);
        tried.push_back(0);
      }
      continue;
    }
    path.pop_back();
    tried.pop_back();
  }
  return false;
}


}  // namespace plyvex_test::reference_tree
