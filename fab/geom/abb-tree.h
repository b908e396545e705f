// Axis-aligned bounding-box trees over points, segments and triangles.
//
// abb_tree_t<d, s> indexes a vector of d-dimensional simplices of dimension s
// (0 points, 1 segments, 2 triangles; s defaults to d - 1). The tree is built
// once and then queried: nearest primitive, box overlaps, plane sections of
// triangle trees, first and all hits of a query segment, and inside tests by
// crossing parity. Provided instances: <2,0>, <3,0>, <2,1>, <3,1>, <3,2>.
//
// Nodes live in two block containers owned by the tree; leaf pointers handed
// out by the queries stay valid until the tree is rebuilt, cleared or
// destroyed. Leaf ids are indices into the vector the tree was built from.
// Building and every query work from explicit stacks, so badly clustered
// input that makes a deep tree cannot exhaust the call stack.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/plane.h"
#include "fab/geom/segment.h"
#include "fab/geom/simple-deque.h"
#include "fab/geom/triangle.h"
#include "vorn/vector.h"

namespace plyvex {

template <int d, int s = d - 1> struct abb_node_t;
template <int d, int s = d - 1> struct abb_leaf_t;
template <int d, int s = d - 1> struct abb_nonleaf_t;
template <int d, int s = d - 1> class abb_tree_t;
template <int d> struct build_item;  // a primitive as the build moves it (abb-tree.cpp)
template <int d, int k> struct ray_t;
template <int d> struct ray_intersection_result_t;
struct plane_helper_t;

// The primitive type of a tree: a point, a segment or a triangle.
template <int d, int s> struct abb_simplex;
template <int d> struct abb_simplex<d, 0> { using type = vorn::Vector<double, d>; };
template <int d> struct abb_simplex<d, 1> { using type = segment_t<d>; };
template <int d> struct abb_simplex<d, 2> { using type = triangle_t<d>; };

// Trees that answer ray casts and inside tests: 3D triangles and 2D segments.
template <int d, int s> constexpr bool abb_has_rays = (d == 3 && s == 2) || (d == 2 && s == 1);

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

// Distance from p to a leaf's primitive, the measure closest() uses.
double distance_to_point(const vorn::Vec2& p, const abb_leaf_t<2, 1>& leaf);
double distance_to_point(const vorn::Vec3& p, const abb_leaf_t<3, 1>& leaf);
double distance_to_point(const vorn::Vec3& p, const abb_leaf_t<3, 2>& leaf);

// The hit of the segment p0 -> p1 (both ends included) with a triangle, as
// the ray casts of a triangle tree compute it (hit.leaf is left as it was):
// false for a crossing outside the triangle or the segment, a segment
// parallel to the triangle's plane, a flat triangle or a zero-length segment.
bool intersect_segment_triangle(const vorn::Vec3& p0, const vorn::Vec3& p1, const triangle_t<3>& tri,
                                ray_intersection_result_t<3>& hit);

// Finds the path from node down to leaf i, following children whose box
// contains `box`; path ends at the leaf on success. For the trees that
// support adjust_primitive.
template <int d, int s>
bool find_path_to_leaf(const abb_node_t<d, s>* node, int i, const box_t<d>& box,
                       std::vector<const abb_node_t<d, s>*>& path);

// Diagnostic for triangle trees: false (with a report on standard error) when
// a leaf's triangle is nearer to p than its box is.
template <int d, int s>
bool node_sane(const abb_node_t<d, s>& node, const vorn::Vector<double, d>& p);

// The box of one primitive: per axis the smallest and largest coordinate.
template <int d>
box_t<d> simplex_box(const vorn::Vector<double, d>& p) {
  return box_t<d>(p, p);
}
template <int d>
box_t<d> simplex_box(const segment_t<d>& seg) {
  return box_t<d>(vorn::cwise_min(seg.p0, seg.p1), vorn::cwise_max(seg.p0, seg.p1));
}
template <int d>
box_t<d> simplex_box(const triangle_t<d>& tri) {
  return box_t<d>(vorn::cwise_min(vorn::cwise_min(tri.p0, tri.p1), tri.p2),
                  vorn::cwise_max(vorn::cwise_max(tri.p0, tri.p1), tri.p2));
}

// The split rule of the tree's build, over items [begin, end): about the
// middle of their centres' box along its longest axis (lower axis on ties),
// the items whose centre lies strictly below the middle first, by a
// two-ended exchange. sum(i) is min + max of item i's box, swap(i, j)
// exchanges two items. Returns the split index; when one side would be
// empty, the index middle. Whoever must know where a tree puts its leaves
// replays its build with this.
template <int d, class Sum, class Swap>
int split_about_middle(int begin, int end, Sum&& sum, Swap&& swap) {
  box_t<d> centres;
  for (int i = begin; i < end; i++) centres = centres.add(sum(i) * 0.5);
  int axis = 0;
  for (int i = 1; i < d; i++)
    if (centres.max[i] - centres.min[i] > centres.max[axis] - centres.min[axis]) axis = i;
  const double twice_middle = 2 * ((centres.min[axis] + centres.max[axis]) * 0.5);
  auto below = [&](int i) { return sum(i)[axis] < twice_middle; };
  int i = begin, j = end;
  for (;;) {
    while (i != j && below(i)) ++i;
    if (i == j) break;
    --j;
    while (i != j && !below(j)) --j;
    if (i == j) break;
    swap(i, j);
    ++i;
  }
  if (i == begin || i == end) i = (begin + end) / 2;
  return i;
}

}  // namespace plyvex
