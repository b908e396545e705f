#include "fab/geom/lines-to-polygons.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/box.h"
#include "fab/geom/parallel.h"
#include "fab/geom/run-state.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

const char* const source_path = "fab/geom/polygon";

// Segments this short or shorter carry no direction worth linking; their
// neighbours close the gap through the matching radius.
constexpr double min_closed_segment_length = 1e-5;
// First matching radius of the closed linker, relative to the largest extent
// of the end points; it doubles until a partner is found.
constexpr double start_radius_fraction = 1e-6;
// Squared distance of an unmatched end point.
constexpr double unmatched_sqr_distance = 1e30;
// Turn cost of a segment whose link is free (above every real cost, which lie in [-1, 3]).
constexpr double free_turn_cost = 10;

const char* const closed_failure =
    "lines_to_polygons: failed to pair up points; input mesh must be nonmanifold or have a boundary";
const char* const parity_failure =
    "lines_to_polygons_parity: failed to pair up points; input mesh must be nonmanifold or have a boundary";

void check(bool ok, const char* function, unsigned line, const char* condition) {
  if (!ok) vorn::debug::assertion_failed(function, source_path, line, condition, nullptr);
}

template <int d>
using points_t = std::vector<vorn::Vector<double, d>>;

template <int d>
box_t<d> box_around(const vorn::Vector<double, d>& p, double r) {
  const auto half = vorn::Vector<double, d>::constant(r);
  return box_t<d>(p - half, p + half);
}

template <int d>
double largest_extent(const box_t<d>& b) {
  return b.empty() ? 0.0 : b.dims().max();
}

// End point matching shared by the closed and the open linker. End point 2k
// is p0 of segment k, 2k+1 its p1; the partner on the same segment is e ^ 1.
template <int d>
class end_point_matching {
 public:
  explicit end_point_matching(const std::vector<segment_t<d>>& segments) {
    points.reserve(2 * segments.size());
    for (const segment_t<d>& s : segments) {
      points.push_back(s.p0);
      points.push_back(s.p1);
    }
    tree.init(points);
    extent = largest_extent(tree.box());
    index_subtrees();
    matches.assign(points.size(), -1);
    sqr_distances.assign(points.size(), unmatched_sqr_distance);
    for (int e = 0; e < int(points.size()); e++) pending.push_back(e);
  }

  // Pairs l with the nearest candidate inside the box of half-size r around
  // it that is nearer to both than their current partners; partners that
  // lose their match go back on the pending stack.
  void match_within(int l, double r) {
    candidates.clear();
    const box_t<d> query = box_around(points[std::size_t(l)], r);
    tree.intersect_box(query, candidates, search_root(l, query));
    for (const auto* leaf : candidates) {
      const int v = leaf->id;
      if ((v ^ l) <= 1) continue;  // l itself or the other end of its segment
      const double s = vorn::sqr_distance(points[std::size_t(v)], points[std::size_t(l)]);
      if (!(s < sqr_distances[std::size_t(v)] && s < sqr_distances[std::size_t(l)])) continue;
      release(matches[std::size_t(l)]);
      release(matches[std::size_t(v)]);
      matches[std::size_t(l)] = v;
      matches[std::size_t(v)] = l;
      sqr_distances[std::size_t(l)] = sqr_distances[std::size_t(v)] = s;
    }
  }

  bool matched(int e) const { return matches[std::size_t(e)] >= 0; }

  points_t<d> points;
  abb_tree_t<d, 0> tree;
  double extent = 0;
  std::vector<int> matches;
  std::vector<double> sqr_distances;
  std::vector<int> pending;  // end points still to process, last in first out

 private:
  void release(int e) {
    if (e < 0) return;
    matches[std::size_t(e)] = -1;
    sqr_distances[std::size_t(e)] = unmatched_sqr_distance;
    pending.push_back(e);
  }

  using tree_t = abb_tree_t<d, 0>;
  using node_ref = typename tree_t::node_ref;

  // Slot of a node in parent_ and sealed_: inner nodes first, then leaves.
  std::size_t slot(node_ref r) const {
    return tree_t::is_leaf(r) ? tree.nonleaves.size() + tree_t::leaf_position(r) : std::size_t(r);
  }

  // Parents, leaf positions and sealed flags. A subtree is sealed when at
  // every node above it the two children's boxes are apart: no point outside
  // a sealed subtree then lies in a box inside the subtree's box.
  void index_subtrees() {
    const std::size_t n = tree.leaves.size();
    leaf_of.assign(n, 0);
    for (std::size_t i = 0; i < n; i++) leaf_of[std::size_t(tree.leaves[i].id)] = tree_t::leaf_ref(i);
    const std::size_t nodes = n ? 2 * n - 1 : 0;
    parent_.assign(nodes, -1);
    sealed_.assign(nodes, 0);
    if (n == 0) return;
    sealed_[slot(tree.root())] = 1;
    // Post-order: a parent comes after its children, so walking down the
    // inner nodes meets every parent before its children.
    for (std::size_t j = tree.nonleaves.size(); j-- > 0;) {
      const auto& node = tree.nonleaves[j];
      const bool apart = !tree.node_box(node.left).intersects(tree.node_box(node.right));
      for (node_ref child : {node.left, node.right}) {
        parent_[slot(child)] = node_ref(j);
        sealed_[slot(child)] = sealed_[j] && apart;
      }
    }
  }

  // The lowest sealed subtree above end point l whose box holds the query
  // box around l, else the root: the box query below it finds what the
  // whole tree would, in the same order, with a shorter way down.
  node_ref search_root(int l, const box_t<d>& query) const {
    node_ref at = leaf_of[std::size_t(l)];
    while (at != tree.root() && !(sealed_[slot(at)] && tree.node_box(at).contains(query))) at = parent_[slot(at)];
    return at;
  }

  std::vector<const abb_leaf_t<d, 0>*> candidates;
  std::vector<node_ref> leaf_of;      // end point -> its leaf
  std::vector<node_ref> parent_;      // by slot; -1 for the root
  std::vector<unsigned char> sealed_;  // by slot
};

vorn::Vec2 unit_direction(const segment_t<2>& s) {
  vorn::Vec2 u = s.p1 - s.p0;
  if (u.normalize() == 0) u = vorn::Vec2(1, 0);
  return u;
}

}  // namespace

template <int d>
std::vector<std::vector<vorn::Vector<double, d>>> lines_to_polygons(const std::vector<segment_t<d>>& segments) {
  // 1. Drop segments too short to link.
  std::vector<segment_t<d>> kept;
  for (const segment_t<d>& s : segments)
    if (vorn::distance(s.p0, s.p1) > min_closed_segment_length) kept.push_back(s);
  std::vector<std::vector<vorn::Vector<double, d>>> loops;
  if (kept.empty()) return loops;

  // 2-5. Match every end point with its nearest free partner, growing the radius until one is found.
  end_point_matching<d> m(kept);
  const double r0 = start_radius_fraction * m.extent;
  while (!m.pending.empty()) {
    const int l = m.pending.back();
    m.pending.pop_back();
    double r = r0;
    bool searching = m.extent > r;
    while (searching) {
      m.match_within(l, r);
      if (m.matched(l)) break;
      r *= 2;
      searching = m.extent > r;
    }
    if (!m.matched(l)) throw geometry_error(closed_failure);
  }

  // 6. Walk the loops: each segment is left through the end point opposite to the one it was entered by.
  const int n = int(m.points.size());
  std::vector<bool> used(std::size_t(n), false);
  for (int start = 0; start < n; start++) {
    if (used[std::size_t(start)]) continue;
    check((start & 1) == 0, __PRETTY_FUNCTION__, __LINE__, "(start&1)==0");
    check(m.matched(start), __PRETTY_FUNCTION__, __LINE__, "matches[start] >= 0");
    auto& loop = loops.emplace_back();
    used[std::size_t(start)] = true;
    loop.push_back(m.points[std::size_t(start)]);
    for (int u = start;;) {
      used[std::size_t(u ^ 1)] = true;
      const int v = m.matches[std::size_t(u ^ 1)];
      used[std::size_t(v)] = true;
      if (v == start) break;
      loop.push_back(m.points[std::size_t(v)]);
      u = v;
    }
  }
  return loops;
}

template <int d>
std::vector<std::vector<vorn::Vector<double, d>>> lines_to_open_polygons(const std::vector<segment_t<d>>& segments,
                                                                         double tolerance) {
  // 8. One query per end point with a fixed radius; unmatched end points end chains.
  end_point_matching<d> m(segments);
  const double r = tolerance * m.extent;
  while (!m.pending.empty()) {
    const int l = m.pending.back();
    m.pending.pop_back();
    m.match_within(l, r);
  }

  std::vector<std::vector<vorn::Vector<double, d>>> chains;
  const int n = int(m.points.size());
  std::vector<bool> used(std::size_t(n), false);
  auto point = [&](int e) { return m.points[std::size_t(e)]; };
  for (int k = 0; k < n; k++) {
    if (used[std::size_t(k)]) continue;
    // 9. Walk forwards from k, appending the far end of every segment.
    auto& chain = chains.emplace_back();
    used[std::size_t(k)] = true;
    chain.push_back(point(k));
    bool open_end = false;
    for (int b = k;;) {
      used[std::size_t(b ^ 1)] = true;
      chain.push_back(point(b ^ 1));
      const int next = m.matches[std::size_t(b ^ 1)];
      if (next < 0) {
        open_end = true;
        break;
      }
      used[std::size_t(next)] = true;
      if (next == k) break;
      b = next;
    }
    if (!open_end) continue;
    // 10. An open chain: turn it round and extend it backwards from k's partner.
    std::reverse(chain.begin(), chain.end());
    for (int h = m.matches[std::size_t(k)]; h >= 0; h = m.matches[std::size_t(h ^ 1)]) {
      used[std::size_t(h)] = used[std::size_t(h ^ 1)] = true;
      chain.push_back(point(h ^ 1));
    }
  }
  return chains;
}

std::vector<std::vector<vorn::Vec2>> lines_to_polygons_parity(const std::vector<segment_t<2>>& segments,
                                                              double tolerance) {
  std::vector<std::vector<vorn::Vec2>> loops;
  // 12. Start points, their tree and the linking radius.
  const int n = int(segments.size());
  if (n == 0) return loops;
  std::vector<vorn::Vec2> starts;
  starts.reserve(segments.size());
  double shortest_half = DBL_MAX;
  for (const segment_t<2>& s : segments) {
    starts.push_back(s.p0);
    shortest_half = std::min(shortest_half, 0.5 * vorn::distance(s.p0, s.p1));
  }
  abb_tree_t<2, 0> tree(starts);
  const box_t<2> bounds = tree.box();
  const double width = bounds.max.x - bounds.min.x, height = bounds.max.y - bounds.min.y;
  const double size = std::max(width, height);
  const double eps = std::min(size * tolerance, shortest_half);

  // 13. Drop segments too short for the radius (their start moves far away).
  std::vector<int> successor(std::size_t(n), -1), predecessor(std::size_t(n), -1);
  std::vector<double> cost(std::size_t(n), free_turn_cost);
  std::vector<bool> used(std::size_t(n), false);
  std::vector<int> pending;
  const vorn::Vec2 far_away(bounds.max.x + size, bounds.max.y + size);
  double max_dim = DBL_MAX;
  for (int k = 0; k < n; k++) {
    const double length = vorn::distance(segments[std::size_t(k)].p0, segments[std::size_t(k)].p1);
    if (std::sqrt(3.0) * eps > length) {
      starts[std::size_t(k)] = far_away;
      used[std::size_t(k)] = true;
    } else {
      pending.push_back(k);
      max_dim = std::min(max_dim, length / std::sqrt(3.0));
    }
  }
  tree.init(starts);

  // 14. Link each segment to the candidate starting near its end with the sharpest right turn.
  std::vector<const abb_leaf_t<2, 0>*> candidates;
  while (!pending.empty()) {
    const int k = pending.back();
    pending.pop_back();
    const segment_t<2>& seg = segments[std::size_t(k)];
    const vorn::Vec2 d0 = unit_direction(seg);
    if (eps != 2 * eps && eps <= max_dim) {
      // The radius stays finite: with segments of overflowing length max_dim
      // is infinite, and a radius doubled to infinity would search forever.
      for (double radius = eps; max_dim >= radius && std::isfinite(radius); radius *= 2) {
        candidates.clear();
        tree.intersect_box(box_around(seg.p1, radius), candidates);
        int chosen = -1;
        double best = free_turn_cost;
        for (const auto* leaf : candidates) {
          const int c = leaf->id;
          if (c == k) continue;
          const vorn::Vec2 d1 = unit_direction(segments[std::size_t(c)]);
          // P runs from -1 (straight back) through 1 (straight on) to 3 over the turning angle.
          double p = vorn::dot(d0, d1);
          if (vorn::cross(d0, d1) > 0) p = 2 - p;
          const int pred = predecessor[std::size_t(c)];
          const double q = pred < 0 ? free_turn_cost : cost[std::size_t(pred)];
          if (p < std::min(q, best)) {
            chosen = c;
            best = p;
          }
        }
        if (chosen < 0) continue;
        if (const int old = successor[std::size_t(k)]; old >= 0) predecessor[std::size_t(old)] = -1;
        if (const int old = predecessor[std::size_t(chosen)]; old >= 0) {
          successor[std::size_t(old)] = -1;
          cost[std::size_t(old)] = free_turn_cost;
          pending.push_back(old);
        }
        successor[std::size_t(k)] = chosen;
        predecessor[std::size_t(chosen)] = k;
        cost[std::size_t(k)] = best;
        break;
      }
    }
    // 15. No successor: report the input and give up.
    if (successor[std::size_t(k)] < 0) {
      debug_text(stream_text("failed to find match for segment ", seg, "\n"));
      debug_text("problem in lines_to_polygons_parity, segments: [");
      for (int i = 0; i < n; i++) debug_text(stream_text((i ? ", " : ""), segments[std::size_t(i)]));
      debug_text("]\n");
      debug_text(stream_text("eps ", eps, " max_dim ", max_dim, "\n"));
      throw geometry_error(parity_failure);
    }
  }

  // 16. Walk the loops along the successors.
  for (int k = 0; k < n; k++) {
    if (used[std::size_t(k)]) continue;
    check(successor[std::size_t(k)] >= 0, __PRETTY_FUNCTION__, __LINE__, "matches[start] >= 0");
    auto& loop = loops.emplace_back();
    used[std::size_t(k)] = true;
    loop.push_back(starts[std::size_t(k)]);
    for (int j = successor[std::size_t(k)]; j != k; j = successor[std::size_t(j)]) {
      // Every linked segment has a successor, and no two share one; a walk
      // meeting an unlinked or already walked segment means a broken link.
      check(j >= 0 && !used[std::size_t(j)], __PRETTY_FUNCTION__, __LINE__, "matches[start] >= 0");
      used[std::size_t(j)] = true;
      loop.push_back(starts[std::size_t(j)]);
    }
  }
  return loops;
}

template std::vector<std::vector<vorn::Vec2>> lines_to_polygons<2>(const std::vector<segment_t<2>>&);
template std::vector<std::vector<vorn::Vec3>> lines_to_polygons<3>(const std::vector<segment_t<3>>&);

std::vector<std::vector<std::vector<vorn::Vec3>>> section_loops(const abb_tree_t<3, 2>& tree,
                                                                const std::vector<plane_t>& planes) {
  std::vector<std::vector<std::vector<vorn::Vec3>>> out(planes.size());
  parallel_for(planes.size(), worker_threads(), [&](size_t i) {
    std::vector<segment_t<3>> segments;
    tree.intersect_plane(planes[i], segments);
    out[i] = lines_to_polygons<3>(segments);
  });
  return out;
}
template std::vector<std::vector<vorn::Vec2>> lines_to_open_polygons<2>(const std::vector<segment_t<2>>&, double);
template std::vector<std::vector<vorn::Vec3>> lines_to_open_polygons<3>(const std::vector<segment_t<3>>&, double);

}  // namespace plyvex
