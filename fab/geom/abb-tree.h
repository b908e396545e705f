// Axis-aligned bounding-box trees over points, segments and triangles.
//
// abb_tree_t<d, s> indexes a vector of d-dimensional simplices of dimension s
// (0 points, 1 segments, 2 triangles; s defaults to d - 1). The tree is built
// once and then queried: nearest primitive, box overlaps, plane sections of
// triangle trees, first and all hits of a query segment, and inside tests by
// crossing parity. Provided instances: <2,0>, <3,0>, <2,1>, <3,1>, <3,2>.
//
// Storage is lean: a leaf is the id of its primitive (an index into the
// vector the tree was built from), the primitives are kept once in leaf
// order (a triangle tree may instead keep shared vertices and three vertex
// indices per triangle), a leaf's box is worked out from its primitive when
// a query needs it, and only the inner nodes keep boxes. Leaf pointers handed
// out by the queries point into `leaves` and stay valid until the tree is
// rebuilt, cleared or destroyed; tree.simplex(leaf) gives the primitive.
// Building and every query work from explicit stacks, so badly clustered
// input that makes a deep tree cannot exhaust the call stack.
#pragma once

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/plane.h"
#include "fab/geom/segment.h"
#include "fab/geom/triangle.h"
#include "vorn/vector.h"

namespace plyvex {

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

// A leaf: the index of its primitive in the vector the tree was built from.
template <int d, int s>
struct abb_leaf_t {
  std::int32_t id;
};

// An inner node: the closed box around every leaf below it and its two
// children, as node references (abb_tree_t::node_ref).
template <int d, int s>
struct abb_nonleaf_t {
  box_t<d> box;
  std::int32_t left, right;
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

template <int d, int s>
class abb_tree_t {
 public:
  using simplex_t = typename abb_simplex<d, s>::type;
  using Vector = vorn::Vector<double, d>;
  using leaf_t = abb_leaf_t<d, s>;
  using nonleaf_t = abb_nonleaf_t<d, s>;
  // A node: an inner node's index in `nonleaves` (0 or more), or the leaf at
  // position p of `leaves` as ~p (below 0).
  using node_ref = std::int32_t;
  // Three vertex indices of a triangle.
  using corners_t = std::array<std::int32_t, 3>;

  std::vector<nonleaf_t> nonleaves;  // inner nodes in post-order; the root is the last
  std::vector<leaf_t> leaves;        // leaves in build order; a subtree is a contiguous range

  abb_tree_t() = default;
  explicit abb_tree_t(const std::vector<simplex_t>& simplices);
  // A triangle tree over shared vertices: triangle i has the vertices
  // points[corners[i][0..2]] and becomes leaf id i. Answers every query as a
  // tree over those triangles does, keeping the vertices once.
  abb_tree_t(std::vector<Vector> points, std::vector<corners_t> corners)
    requires(d == 3 && s == 2);
  // Copies are fresh builds over the source's primitives (in id order).
  abb_tree_t(const abb_tree_t& source);
  abb_tree_t& operator=(const abb_tree_t& source);
  // Moves hand the storage over (leaves keep their addresses); the source is left empty.
  abb_tree_t(abb_tree_t&& source) noexcept;
  abb_tree_t& operator=(abb_tree_t&& source) noexcept;
  ~abb_tree_t() = default;

  // Builds the tree from scratch over the simplices, discarding what it held.
  // Large trees are built on worker_threads() threads (fab/geom/run-state.h);
  // the tree is the same whatever their number.
  void init(const std::vector<simplex_t>& simplices);
  // The same over shared vertices (see the constructor); throws
  // std::invalid_argument for a vertex index outside `points`.
  void init(std::vector<Vector> points, std::vector<corners_t> corners)
    requires(d == 3 && s == 2);
  // Trees of fewer primitives are built on the calling thread alone.
  static constexpr std::size_t parallel_build_minimum = 1 << 16;
  // Primitives per piece of work when building on several threads.
  static constexpr std::size_t build_grain = 1 << 14;
  // Makes this tree a fresh build over the source tree's primitives.
  void copy(const abb_tree_t& source);
  // Empties the tree and releases every node.
  void clear();

  bool empty() const { return leaves.empty(); }
  std::size_t size() const { return leaves.size(); }
  // The root of a non-empty tree: its only leaf for one primitive, else the last inner node.
  node_ref root() const { return leaves.size() == 1 ? leaf_ref(0) : node_ref(nonleaves.size() - 1); }
  static bool is_leaf(node_ref r) { return r < 0; }
  static std::size_t leaf_position(node_ref r) { return std::size_t(~r); }
  static node_ref leaf_ref(std::size_t position) { return ~node_ref(position); }
  // Position in `leaves` of a leaf of this tree.
  std::size_t position(const leaf_t& leaf) const { return std::size_t(&leaf - leaves.data()); }

  // The primitive of a leaf of this tree, or of the leaf at a position.
  simplex_t simplex(const leaf_t& leaf) const { return simplex_at(position(leaf)); }
  simplex_t simplex_at(std::size_t position) const {
    if constexpr (s == 2) {
      if (!corners_.empty()) {
        const corners_t& c = corners_[position];
        return simplex_t(points_[std::size_t(c[0])], points_[std::size_t(c[1])], points_[std::size_t(c[2])]);
      }
    }
    return prims_[position];
  }
  // The box of a node: an inner node's own, a leaf's that of its primitive
  // (grown by adjust_primitive where it moved).
  box_t<d> node_box(node_ref r) const {
    if (!is_leaf(r)) return nonleaves[std::size_t(r)].box;
    const std::size_t p = leaf_position(r);
    return grown_boxes_.empty() ? simplex_box(simplex_at(p)) : grown_boxes_[p];
  }

  // The root's box; the empty box for an empty tree.
  const box_t<d>& box() const { return bounds_; }

  // Number of distinct points in leaf order (point trees): neighbours whose
  // squared distance is at most 1e-24 count once.
  std::size_t GetNumberOfUniquePointLeaves() const
    requires(s == 0);

  // The leaf nearest to p at a distance strictly below max_distance; null when none.
  const leaf_t* closest(const Vector& p, double max_distance) const;
  // Appends every leaf whose box overlaps `query` (touching counts), in leaf order.
  void intersect_box(const box_t<d>& query, std::vector<const leaf_t*>& result) const;
  // The same below the node `start` only: every leaf below it whose box
  // overlaps `query`, in leaf order. Gives what the whole tree gives when no
  // leaf outside that subtree can overlap the query.
  void intersect_box(const box_t<d>& query, std::vector<const leaf_t*>& result, node_ref start) const;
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
  // The path from the root down to leaf i, following children whose box
  // contains `box`; true (the path ending at the leaf) when found.
  bool find_path_to_leaf(int i, const box_t<d>& box, std::vector<node_ref>& path) const;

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
  // The shape a build fixes before the inner nodes are made: each inner
  // node's children, the slot ranges of the subtrees the workers split, and
  // the nodes split above them.
  struct links_t {
    node_ref left, right;
  };
  struct plan_t {
    std::vector<links_t> links;
    std::vector<std::pair<std::size_t, std::size_t>> slots;
    std::vector<std::size_t> top;
  };
  template <class Sum>
  plan_t arrange(std::size_t n, int threads, Sum&& sum);
  void finish(plan_t& plan, int threads);
  template <int k, class R>
  void cast(const ray_t<d, k>& ray, R& out) const
    requires(abb_has_rays<d, s>);
  void cut(const plane_helper_t& plane, std::vector<segment_t<3>>& result) const
    requires(d == 3 && s == 2);

  std::vector<simplex_t> prims_;        // the primitives in leaf order (empty when indexed)
  std::vector<Vector> points_;          // shared vertices of an indexed triangle tree
  std::vector<corners_t> corners_;      // its triangles' vertex indices in leaf order
  std::vector<box_t<d>> grown_boxes_;   // leaf boxes in leaf order, once adjust_primitive has run
  box_t<d> bounds_;                     // the root's box
};

// The hit of the segment p0 -> p1 (both ends included) with a triangle, as
// the ray casts of a triangle tree compute it (hit.leaf is left as it was):
// false for a crossing outside the triangle or the segment, a segment
// parallel to the triangle's plane, a flat triangle or a zero-length segment.
bool intersect_segment_triangle(const vorn::Vec3& p0, const vorn::Vec3& p1, const triangle_t<3>& tri,
                                ray_intersection_result_t<3>& hit);

// Diagnostic for triangle trees: false (with a report on standard error)
// when a box is nearer to p than the triangle it should enclose.
bool node_sane(const box_t<3>& box, const triangle_t<3>& tri, const vorn::Vec3& p);
// The same for a node of a tree: inner nodes are sane.
bool node_sane(const abb_tree_t<3, 2>& tree, abb_tree_t<3, 2>::node_ref node, const vorn::Vec3& p);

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
