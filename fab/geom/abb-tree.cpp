#include "fab/geom/abb-tree.h"

#include <Imath/ImathLine.h>
#include <Imath/ImathLineAlgo.h>
#include <Imath/ImathVec.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/errors.h"
#include "fab/geom/huge-pages.h"
#include "fab/geom/parallel.h"
#include "fab/geom/run-state.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

const char* const source_path = "fab/geom/abb-tree";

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

void check(bool ok, const char* function, unsigned line, const char* condition) {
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

// Distance from p to one primitive.
template <int d>
double primitive_distance(const vorn::Vector<double, d>& p, const vorn::Vector<double, d>& q) {
  return vorn::distance(p, q);
}
template <int d>
double primitive_distance(const vorn::Vector<double, d>& p, const segment_t<d>& seg) {
  return seg.distance(p);
}
double primitive_distance(const vorn::Vec3& p, const triangle_t<3>& tri) { return dist_point_triangle(p, tri); }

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

}  // namespace

// What the build moves about: the sum min + max of a primitive's box (twice
// its centre) and the primitive's index.
template <int d>
struct build_item {
  vorn::Vector<double, d> sum;
  std::int32_t index;
};

namespace {

// The box of the centres (sum / 2) of items [begin, end).
template <int d>
box_t<d> centre_box(const std::vector<build_item<d>>& items, int begin, int end) {
  box_t<d> centres;
  for (int i = begin; i < end; i++) centres = centres.add(items[size_t(i)].sum * 0.5);
  return centres;
}

// Splits items [begin, end), whose centres have the box `centres`, by the
// build's rule (split_about_middle, which it must match split for split),
// and sets the boxes of the centres of the two sides. The exchange pass
// sorts every item to its side exactly once, so it gathers the sides'
// boxes on the way and the children need no pass of their own.
template <int d>
int split_items(std::vector<build_item<d>>& items, int begin, int end, const box_t<d>& centres, box_t<d>& left,
                box_t<d>& right) {
  int axis = 0;
  for (int i = 1; i < d; i++)
    if (centres.max[i] - centres.min[i] > centres.max[axis] - centres.min[axis]) axis = i;
  const double twice_middle = 2 * ((centres.min[axis] + centres.max[axis]) * 0.5);
  auto below = [&](int i) { return items[size_t(i)].sum[axis] < twice_middle; };
  auto centre = [&](int i) { return items[size_t(i)].sum * 0.5; };
  left = right = box_t<d>();
  int i = begin, j = end;
  for (;;) {
    while (i != j && below(i)) left = left.add(centre(i++));
    if (i == j) break;
    --j;  // item i is not below: it ends on the right whatever follows
    while (i != j && !below(j)) right = right.add(centre(j--));
    if (i == j) {
      right = right.add(centre(i));
      break;
    }
    std::swap(items[size_t(i)], items[size_t(j)]);
    left = left.add(centre(i++));
    right = right.add(centre(j));
  }
  if (i == begin || i == end) {
    i = (begin + end) / 2;
    left = centre_box(items, begin, i);
    right = centre_box(items, i, end);
  }
  return i;
}

}  // namespace

bool intersect_segment_triangle(const vorn::Vec3& p0, const vorn::Vec3& p1, const triangle_t<3>& tri,
                                ray_intersection_result_t<3>& hit) {
  const vorn::Vec3 dir = p1 - p0;
  const double length2 = vorn::dot(dir, dir);
  Imath::Line3<double> line;
  line.pos = Imath::V3d(p0.x, p0.y, p0.z);
  line.dir = Imath::V3d(dir.x, dir.y, dir.z).normalized();
  const Imath::V3d a(tri.p0.x, tri.p0.y, tri.p0.z), b(tri.p1.x, tri.p1.y, tri.p1.z), c(tri.p2.x, tri.p2.y, tri.p2.z);
  Imath::V3d point, barycentric;
  bool front = false;
  // False for a crossing outside the triangle, a line parallel to its plane,
  // a zero-area triangle and a zero-length segment; edges and vertices count.
  if (!Imath::intersect(line, a, b, c, point, barycentric, front)) return false;
  const vorn::Vec3 at(point.x, point.y, point.z);
  const double t = vorn::dot(at - p0, dir) / length2;
  if (!(t >= 0 && t <= 1)) return false;
  vorn::Vec3 normal = vorn::cross(tri.p1 - tri.p0, tri.p2 - tri.p0);
  if (normal.normalize() == 0) normal = vorn::Vec3(1, 0, 0);
  hit.t = t;
  hit.point = at;
  hit.barycentric = vorn::Vec3(barycentric.x, barycentric.y, barycentric.z);
  hit.grazing = std::abs(vorn::dot(dir, normal)) / std::sqrt(length2) < grazing_cosine;
  // Imath's front flag means the line runs against (c-b)x(b-a) = -(b-a)x(c-a),
  // i.e. along our normal; against_normal is its negation.
  hit.against_normal = !front;
  return true;
}

namespace {

// Hit of the segment p0 -> p1 with a 2D segment; a collinear overlap
// counts, its point staying (0, 0).
bool intersect(const vorn::Vec2& p0, const vorn::Vec2& p1, const segment_t<2>& seg, ray_intersection_result_t<2>& hit) {
  vorn::Vec2 point(0, 0);
  if (is_intersect(p0, p1, seg.p0, seg.p1, &point) == 0) return false;
  hit.t = vorn::distance(point, p0) / vorn::distance(p1, p0);
  hit.point = point;
  return true;
}
bool intersect(const vorn::Vec3& p0, const vorn::Vec3& p1, const triangle_t<3>& tri, ray_intersection_result_t<3>& hit) {
  return intersect_segment_triangle(p0, p1, tri, hit);
}

// True when a crossing lies on (or next to) a shared edge or vertex, or the
// query runs almost along the primitive, so that its count is unreliable.
bool ambiguous(const ray_intersection_result_t<3>& hit, const triangle_t<3>&, const vorn::Vec3&, const vorn::Vec3&) {
  return hit.grazing || hit.barycentric.min() < boundary_weight;
}
bool ambiguous(const ray_intersection_result_t<2>& hit, const segment_t<2>& seg, const vorn::Vec2& p0,
               const vorn::Vec2& p1) {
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

// Prepares the query segment p0 -> p1 and calls run with the ray of its
// octant, so that the traversal is compiled for that octant alone.
template <int d, class Run, int... K>
void in_octant(const vorn::Vector<double, d>& p0, const vorn::Vector<double, d>& p1, Run&& run,
               std::integer_sequence<int, K...>) {
  vorn::Vector<double, d> inv_dir;
  int octant = 0;
  for (int i = 0; i < d; i++) {
    inv_dir[i] = 1.0 / (p1[i] - p0[i]);
    if (inv_dir[i] < 0) octant |= 1 << i;
  }
  ((octant == K ? (run(ray_t<d, K>{p0, p1, inv_dir}), 0) : 0), ...);
}

// Slab test of a box against the query segment; the octant fixes which
// corner is the entry on every axis. A box touched at a face, or at the
// parameters 0 or 1, passes.
template <int d, int k>
bool slab_passes(const box_t<d>& box, const ray_t<d, k>& ray) {
  double t_in = -std::numeric_limits<double>::infinity(), t_out = std::numeric_limits<double>::infinity();
  for (int i = 0; i < d; i++) {
    const bool towards_lower = (k >> i) & 1;
    const double entry = towards_lower ? box.max[i] : box.min[i];
    const double exit = towards_lower ? box.min[i] : box.max[i];
    // A segment parallel to this axis that starts exactly in a face plane
    // gives 0 * inf = NaN: it lies on the closed slab, so the axis imposes
    // no limit (fmax/fmin pass over the NaN).
    t_in = std::fmax(t_in, (entry - ray.p0[i]) * ray.inv_dir[i]);
    t_out = std::fmin(t_out, (exit - ray.p0[i]) * ray.inv_dir[i]);
  }
  return !(t_out < t_in || t_out < 0 || t_in > 1);
}

// The plane meets the closed box: the lowest and highest n . x over the box,
// from the corners the normal's signs pick, bracket the plane's offset.
[[gnu::always_inline]] inline bool plane_meets(const box_t<3>& box, const plane_helper_t& plane) {
  const vorn::Vec3 &c0 = box.min, &c1 = box.max;
  double lowest = 0, highest = 0;
  for (int i = 0; i < 3; i++) {
    lowest += plane.n[i] * (plane.negative[i] ? c1[i] : c0[i]);
    highest += plane.n[i] * (plane.negative[i] ? c0[i] : c1[i]);
  }
  return !(lowest > plane.offset || highest < plane.offset);
}

// The closed boxes overlap (touching counts).
template <int d>
bool overlaps(const box_t<d>& a, const box_t<d>& query) {
  for (int i = 0; i < d; i++)
    if (a.min[i] > query.max[i] || query.min[i] > a.max[i]) return false;
  return true;
}

// Twice the centre of a primitive's box: min + max.
template <class Simplex>
auto box_sum(const Simplex& prim) {
  const auto b = simplex_box(prim);
  return decltype(b.min)(b.min + b.max);
}

}  // namespace

// ---------------------------------------------------------------------------
// Plane helper

plane_helper_t::plane_helper_t(const plane_t& plane) : p(plane.p), n(plane.n), offset(vorn::dot(plane.n, plane.p)) {
  for (int i = 0; i < 3; i++) negative[i] = n[i] < 0;
}

void plane_helper_t::move(const vorn::Vec3& v) {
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
abb_tree_t<d, s>::abb_tree_t(std::vector<Vector> points, std::vector<corners_t> corners)
  requires(d == 3 && s == 2)
{
  init(std::move(points), std::move(corners));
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
    : nonleaves(std::move(source.nonleaves)),
      leaves(std::move(source.leaves)),
      prims_(std::move(source.prims_)),
      points_(std::move(source.points_)),
      corners_(std::move(source.corners_)),
      grown_boxes_(std::move(source.grown_boxes_)),
      bounds_(std::exchange(source.bounds_, box_t<d>())) {
  source.clear();
}

template <int d, int s>
abb_tree_t<d, s>& abb_tree_t<d, s>::operator=(abb_tree_t&& source) noexcept {
  if (this != &source) {
    nonleaves = std::move(source.nonleaves);
    leaves = std::move(source.leaves);
    prims_ = std::move(source.prims_);
    points_ = std::move(source.points_);
    corners_ = std::move(source.corners_);
    grown_boxes_ = std::move(source.grown_boxes_);
    bounds_ = std::exchange(source.bounds_, box_t<d>());
    source.clear();
  }
  return *this;
}

namespace {

template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

void check_count(std::size_t n) {
  if (n > std::size_t(INT_MAX))
    throw std::length_error(vorn::format_helper("abb_tree_t: %zu primitives are more than a tree can hold (%d)", n, INT_MAX));
}

// Calls body(i) for i in [0, n), in pieces of `grain` spread over the threads.
template <class Body>
void for_each_index(std::size_t n, std::size_t grain, int threads, Body&& body) {
  parallel_for((n + grain - 1) / grain, threads, [&](std::size_t chunk) {
    for (std::size_t i = chunk * grain, e = std::min(n, (chunk + 1) * grain); i < e; i++) body(i);
  });
}

}  // namespace

template <int d, int s>
void abb_tree_t<d, s>::init(const std::vector<simplex_t>& simplices) {
  clear();
  const std::size_t n = simplices.size();
  check_count(n);
  if (n == 0) return;
  const int threads = n >= parallel_build_minimum ? worker_threads() : 1;
  plan_t plan = arrange(n, threads, [&](std::size_t i) { return box_sum(simplices[i]); });
  reserve_huge(prims_, n);
  prims_.resize(n);
  for_each_index(n, build_grain, threads, [&](std::size_t i) { prims_[i] = simplices[std::size_t(leaves[i].id)]; });
  finish(plan, threads);
}

template <int d, int s>
void abb_tree_t<d, s>::init(std::vector<Vector> points, std::vector<corners_t> corners)
  requires(d == 3 && s == 2)
{
  clear();
  const std::size_t n = corners.size();
  check_count(n);
  for (std::size_t i = 0; i < n; i++)
    for (std::int32_t v : corners[i])
      if (v < 0 || std::size_t(v) >= points.size())
        throw invalid_input_error(vorn::format_helper(
            "abb_tree_t: triangle %zu has the vertex index %d, outside the %zu vertices", i, int(v), points.size()));
  if (n == 0) return;
  points_ = std::move(points);
  const int threads = n >= parallel_build_minimum ? worker_threads() : 1;
  auto triangle = [&](const corners_t& c) {
    return triangle_t<3>(points_[std::size_t(c[0])], points_[std::size_t(c[1])], points_[std::size_t(c[2])]);
  };
  plan_t plan = arrange(n, threads, [&](std::size_t i) { return box_sum(triangle(corners[i])); });
  reserve_huge(corners_, n);
  corners_.resize(n);
  for_each_index(n, build_grain, threads, [&](std::size_t i) { corners_[i] = corners[std::size_t(leaves[i].id)]; });
  release(corners);
  finish(plan, threads);
}

// Fixes the tree's shape and leaf order: splits the primitives, whose box
// sums sum(i) gives, by the build's rule, fills `leaves` and records each
// inner node's children. Each subtree over leaves [b, e) fills the inner
// nodes [first, first + e - b - 1) in post-order, its root last; so every
// node's slot is known before it is split, and the splits of disjoint
// ranges may run side by side. The top levels are split here; the subtrees
// below a grain are split by the workers.
template <int d, int s>
template <class Sum>
typename abb_tree_t<d, s>::plan_t abb_tree_t<d, s>::arrange(std::size_t n, int threads, Sum&& sum) {
  std::vector<build_item<d>> items;
  reserve_huge(items, n);
  items.resize(n);
  for_each_index(n, build_grain, threads, [&](std::size_t i) { items[i] = {sum(i), std::int32_t(i)}; });
  plan_t plan;
  reserve_huge(plan.links, n - 1);
  plan.links.resize(n - 1);
  struct range {
    int begin, end;
    std::size_t first;
    box_t<d> centres;
  };
  auto ref_of = [](const range& r) {
    return r.end - r.begin == 1 ? leaf_ref(std::size_t(r.begin)) : node_ref(r.first + std::size_t(r.end - r.begin) - 2);
  };
  auto split = [&](const range& r, std::vector<range>& more) {
    box_t<d> left_centres, right_centres;
    const int middle = split_items(items, r.begin, r.end, r.centres, left_centres, right_centres);
    const range left{r.begin, middle, r.first, left_centres},
        right{middle, r.end, r.first + std::size_t(middle - r.begin) - 1, right_centres};
    plan.links[r.first + std::size_t(r.end - r.begin) - 2] = {ref_of(left), ref_of(right)};
    more.push_back(right);
    more.push_back(left);
  };
  const int grain = threads > 1 ? std::max(int(build_grain), int(n / (8 * std::size_t(threads)))) : int(n);
  std::vector<range> todo = {{0, int(n), 0, centre_box(items, 0, int(n))}}, subtrees;
  while (!todo.empty()) {
    const range r = todo.back();
    todo.pop_back();
    if (r.end - r.begin < 2) continue;
    if (r.end - r.begin <= grain) {
      subtrees.push_back(r);
      plan.slots.emplace_back(r.first, r.first + std::size_t(r.end - r.begin) - 1);
      continue;
    }
    plan.top.push_back(r.first + std::size_t(r.end - r.begin) - 2);
    split(r, todo);
  }
  parallel_for(subtrees.size(), threads, [&](std::size_t i) {
    std::vector<range> stack = {subtrees[i]};
    while (!stack.empty()) {
      const range r = stack.back();
      stack.pop_back();
      if (r.end - r.begin >= 2) split(r, stack);
    }
  });
  reserve_huge(leaves, n);
  leaves.resize(n);
  for_each_index(n, build_grain, threads, [&](std::size_t i) { leaves[i].id = items[i].index; });
  return plan;
}

// Makes the inner nodes from the plan once the primitives are stored in leaf
// order: each node's box is the union of its children's, worked out
// bottom-up (post-order puts the children first).
template <int d, int s>
void abb_tree_t<d, s>::finish(plan_t& plan, int threads) {
  const std::size_t inner = plan.links.size();
  reserve_huge(nonleaves, inner);
  nonleaves.resize(inner);
  auto make = [&](std::size_t j) {
    const links_t& l = plan.links[j];
    nonleaf_t& node = nonleaves[j];
    node.left = l.left;
    node.right = l.right;
    node.box = node_box(l.left).add(node_box(l.right));
  };
  parallel_for(plan.slots.size(), threads, [&](std::size_t i) {
    for (std::size_t j = plan.slots[i].first; j < plan.slots[i].second; j++) make(j);
  });
  std::sort(plan.top.begin(), plan.top.end());
  for (std::size_t j : plan.top) make(j);
  release(plan.links);
  bounds_ = node_box(root());
}

template <int d, int s>
void abb_tree_t<d, s>::copy(const abb_tree_t& source) {
  std::vector<simplex_t> simplices(source.size());
  for (std::size_t i = 0; i < source.size(); i++) simplices[std::size_t(source.leaves[i].id)] = source.simplex_at(i);
  init(simplices);
}

template <int d, int s>
void abb_tree_t<d, s>::clear() {
  release(nonleaves);
  release(leaves);
  release(prims_);
  release(points_);
  release(corners_);
  release(grown_boxes_);
  bounds_ = box_t<d>();
}

template <int d, int s>
std::size_t abb_tree_t<d, s>::GetNumberOfUniquePointLeaves() const
  requires(s == 0)
{
  const std::size_t n = prims_.size();
  if (n < 2) return n;
  std::size_t unique = 1;
  for (std::size_t i = 1; i < n; i++)
    if (vorn::sqr_distance(prims_[i], prims_[i - 1]) > same_point_sqr_distance) ++unique;
  return unique;
}

// ---------------------------------------------------------------------------
// Queries

template <int d, int s>
const typename abb_tree_t<d, s>::leaf_t* abb_tree_t<d, s>::closest(const Vector& p, double max_distance) const {
  if (empty()) return nullptr;
  if (bounds_.distance_to_point(p) > max_distance) return nullptr;
  struct entry {
    node_ref node;
    double box_distance;
  };
  const leaf_t* best = nullptr;
  double best_distance = max_distance;
  traversal_stack<entry> todo;
  todo.push({root(), -std::numeric_limits<double>::infinity()});
  while (!todo.empty()) {
    const entry e = todo.pop();
    // Checked when the node's turn comes, after its nearer sibling was searched.
    if (!(e.box_distance <= best_distance)) continue;
    if (is_leaf(e.node)) {
      const std::size_t pos = leaf_position(e.node);
      const double dist = primitive_distance(p, simplex_at(pos));
      if (dist < best_distance) {
        best_distance = dist;
        best = &leaves[pos];
      }
      continue;
    }
    const nonleaf_t& inner = nonleaves[std::size_t(e.node)];
    const double a = node_box(inner.left).distance_to_point(p), b = node_box(inner.right).distance_to_point(p);
    // The nearer child goes first; the right one when both are equally near.
    if (a < b) {
      todo.push({inner.right, b});
      todo.push({inner.left, a});
    } else {
      todo.push({inner.left, a});
      todo.push({inner.right, b});
    }
  }
  return best;
}

template <int d, int s>
void abb_tree_t<d, s>::intersect_box(const box_t<d>& query, std::vector<const leaf_t*>& result) const {
  if (!empty()) intersect_box(query, result, root());
}

template <int d, int s>
void abb_tree_t<d, s>::intersect_box(const box_t<d>& query, std::vector<const leaf_t*>& result, node_ref start) const {
  traversal_stack<node_ref> todo;
  todo.push(start);
  while (!todo.empty()) {
    const node_ref r = todo.pop();
    if (is_leaf(r)) {
      const std::size_t pos = leaf_position(r);
      if (overlaps(node_box(r), query)) result.push_back(&leaves[pos]);
      continue;
    }
    const nonleaf_t& node = nonleaves[std::size_t(r)];
    if (!overlaps(node.box, query)) continue;
    todo.push(node.right);
    todo.push(node.left);
  }
}

template <int d, int s>
void abb_tree_t<d, s>::cut(const plane_helper_t& plane, std::vector<segment_t<3>>& result) const
  requires(d == 3 && s == 2)
{
  const plane_t cutting{plane.p, plane.n};
  // simplex_at, kept in line on the hot path.
  const bool indexed = !corners_.empty();
  auto triangle_at = [&](std::size_t pos) {
    if (!indexed) return prims_[pos];
    const corners_t& c = corners_[pos];
    return triangle_t<3>(points_[std::size_t(c[0])], points_[std::size_t(c[1])], points_[std::size_t(c[2])]);
  };
  traversal_stack<node_ref> todo;
  todo.push(root());
  while (!todo.empty()) {
    const node_ref r = todo.pop();
    if (is_leaf(r)) {
      const std::size_t pos = leaf_position(r);
      const triangle_t<3> tri = triangle_at(pos);
      if (!plane_meets(grown_boxes_.empty() ? simplex_box(tri) : grown_boxes_[pos], plane)) continue;
      segment_t<3> section{};
      if (is_intersect_triangle_plane(tri, cutting, section)) result.push_back(section);
      continue;
    }
    const nonleaf_t& node = nonleaves[std::size_t(r)];
    if (!plane_meets(node.box, plane)) continue;
    todo.push(node.right);
    todo.push(node.left);
  }
}

template <int d, int s>
void abb_tree_t<d, s>::intersect_plane(const plane_t& plane, std::vector<segment_t<3>>& result) const
  requires(d == 3 && s == 2)
{
  check(result.empty(), __PRETTY_FUNCTION__, __LINE__, "!result.size()");
  if (empty()) return;
  plane_helper_t helper(plane);
  const double step = bounds_.empty() ? 0.0 : plane_shift_fraction * bounds_.dims().max();
  for (int shifts = 0;; ++shifts) {
    result.clear();
    try {
      cut(helper, result);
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
  std::vector<node_ref> path;
  const bool found = find_path_to_leaf(i, simplex_box(old_simplex), path);
  check(found && is_leaf(path.back()) && leaves[leaf_position(path.back())].id == i, __PRETTY_FUNCTION__, __LINE__,
        "found && path.back()->id == i");
  // A moved primitive keeps its own copy and its leaf a box of its own.
  if constexpr (s == 2) {
    if (!corners_.empty()) {
      std::vector<simplex_t> prims(size());
      for (std::size_t p = 0; p < size(); p++) prims[p] = simplex_at(p);
      prims_ = std::move(prims);
      release(corners_);
      release(points_);
    }
  }
  if (grown_boxes_.empty()) {
    grown_boxes_.resize(size());
    for (std::size_t p = 0; p < size(); p++) grown_boxes_[p] = simplex_box(prims_[p]);
  }
  const box_t<d> grown = simplex_box(new_simplex);
  for (node_ref r : path) {
    box_t<d>& b = is_leaf(r) ? grown_boxes_[leaf_position(r)] : nonleaves[std::size_t(r)].box;
    b = b.add(grown);
  }
  prims_[leaf_position(path.back())] = new_simplex;
  bounds_ = node_box(root());
}

template <int d, int s>
bool abb_tree_t<d, s>::find_path_to_leaf(int i, const box_t<d>& box, std::vector<node_ref>& path) const {
  if (empty()) return false;
  // Depth-first search with the path itself as the stack; `tried` counts the
  // children already tried at each level of the path. The root's own box is
  // not tested.
  const std::size_t base = path.size();
  std::vector<int> tried;
  path.push_back(root());
  tried.push_back(0);
  while (path.size() > base) {
    const node_ref at = path.back();
    if (is_leaf(at)) {
      if (leaves[leaf_position(at)].id == i) return true;
    } else if (tried.back() < 2) {
      const nonleaf_t& inner = nonleaves[std::size_t(at)];
      const node_ref child = tried.back() == 0 ? inner.left : inner.right;
      ++tried.back();
      if (node_box(child).contains(box)) {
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

template <int d, int s>
template <int k, class R>
void abb_tree_t<d, s>::cast(const ray_t<d, k>& ray, R& out) const
  requires(abb_has_rays<d, s>)
{
  traversal_stack<node_ref> todo;
  todo.push(root());
  while (!todo.empty()) {
    const node_ref r = todo.pop();
    if (is_leaf(r)) {
      const std::size_t pos = leaf_position(r);
      const simplex_t prim = simplex_at(pos);
      if (!slab_passes(grown_boxes_.empty() ? simplex_box(prim) : grown_boxes_[pos], ray)) continue;
      ray_intersection_result_t<d> hit;
      if (intersect(ray.p0, ray.p1, prim, hit)) {
        hit.leaf = &leaves[pos];
        record(out, hit);
      }
      continue;
    }
    const nonleaf_t& node = nonleaves[std::size_t(r)];
    if (!slab_passes(node.box, ray)) continue;
    todo.push(node.right);
    todo.push(node.left);
  }
}

template <int d, int s>
void abb_tree_t<d, s>::ray_intersection(const Vector& p0, const Vector& p1, ray_intersection_result_t<d>& hit) const
  requires(abb_has_rays<d, s>)
{
  if (!empty()) in_octant(p0, p1, [&](const auto& ray) { cast(ray, hit); }, std::make_integer_sequence<int, 1 << d>());
}

template <int d, int s>
void abb_tree_t<d, s>::ray_intersection(const Vector& p0, const Vector& p1,
                                        std::vector<ray_intersection_result_t<d>>& hits) const
  requires(abb_has_rays<d, s>)
{
  if (!empty()) in_octant(p0, p1, [&](const auto& ray) { cast(ray, hits); }, std::make_integer_sequence<int, 1 << d>());
}

template <int d, int s>
bool abb_tree_t<d, s>::inside(const Vector& p) const
  requires(abb_has_rays<d, s>)
{
  if (empty()) return false;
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
    auto unsure = [&](const ray_intersection_result_t<d>& h) { return ambiguous(h, simplex(*h.leaf), p, beyond); };
    if (std::none_of(hits.begin(), hits.end(), unsure)) return parity;
  }
  return first_parity;
}

// ---------------------------------------------------------------------------
// Free functions

bool node_sane(const box_t<3>& box, const triangle_t<3>& tri, const vorn::Vec3& p) {
  const double b = box.distance_to_point(p);
  const double t = dist_point_triangle(p, tri);
  if (!(t < b)) return true;
  debug_text("inconsistent distances for leaf node \n");
  debug_text(stream_text("  triangle ", tri, ", area ", tri.area(), "\n"));
  debug_text(stream_text("  bbox: ", box, "\n"));
  debug_text(stream_text("  recomputed: ", simplex_box(tri), "\n"));
  debug_text(stream_text("  triangle distance to ", p, ": ", t, "\n"));
  debug_text(stream_text("  box distance to ", p, ": ", b, "\n"));
  debug_text(stream_text("  difference: ", t - b, "\n"));
  return false;
}

bool node_sane(const abb_tree_t<3, 2>& tree, abb_tree_t<3, 2>::node_ref node, const vorn::Vec3& p) {
  if (!abb_tree_t<3, 2>::is_leaf(node)) return true;
  return node_sane(tree.node_box(node), tree.simplex_at(abb_tree_t<3, 2>::leaf_position(node)), p);
}

// ---------------------------------------------------------------------------
// The instances the library provides

template class abb_tree_t<2, 0>;
template class abb_tree_t<3, 0>;
template class abb_tree_t<2, 1>;
template class abb_tree_t<3, 1>;
template class abb_tree_t<3, 2>;

}  // namespace plyvex
