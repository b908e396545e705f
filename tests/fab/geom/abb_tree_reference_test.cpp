// The lean bounding-box tree against the tree it replaced
// (abb_tree_reference.h): built over the same seeded random primitives and
// meshes, on one thread and on several, both must have the same shape and
// answer every query the same way, leaf for leaf and in the same order.
#include "abb_tree_reference.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/geom/abb-tree.h"
#include "fab/geom/errors.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/run-state.h"

namespace plyvex {
namespace {

namespace ref = plyvex_test::reference_tree;
using vorn::Vec2;
using vorn::Vec3;
using rng_t = boost::random::mt19937;
constexpr double inf = std::numeric_limits<double>::infinity();

template <int d>
vorn::Vector<double, d> random_point(rng_t& rng, double lo, double hi) {
  boost::random::uniform_real_distribution<double> u(lo, hi);
  vorn::Vector<double, d> p;
  for (int i = 0; i < d; i++) p[i] = u(rng);
  return p;
}

// Random primitives of a tree, with runs of copies of the first one (their
// centres coincide, so their splits fall back to the index middle) and
// coordinates on a coarse grid now and then (so that boxes touch and
// distances tie).
template <int d, int s>
std::vector<typename abb_tree_t<d, s>::simplex_t> random_primitives(rng_t& rng, int n) {
  boost::random::uniform_int_distribution<int> coin(0, 3);
  auto point = [&] {
    auto p = random_point<d>(rng, 0, 1);
    if (coin(rng) == 0)
      for (int i = 0; i < d; i++) p[i] = std::round(p[i] * 8) / 8;
    return p;
  };
  std::vector<typename abb_tree_t<d, s>::simplex_t> v;
  for (int i = 0; i < n; i++) {
    const auto c = point();
    if constexpr (s == 0) v.push_back(c);
    else if constexpr (s == 1) v.push_back(segment_t<d>(c, c + random_point<d>(rng, -0.1, 0.1)));
    else v.push_back(triangle_t<d>(c, c + random_point<d>(rng, -0.1, 0.1), c + random_point<d>(rng, -0.1, 0.1)));
  }
  for (int i = 0; i < n / 10; i++) v[std::size_t(i * 7 % n)] = v[0];
  return v;
}

template <int d>
bool same(const vorn::Vector<double, d>& a, const vorn::Vector<double, d>& b) {
  return a == b;
}
template <int d>
bool same(const segment_t<d>& a, const segment_t<d>& b) {
  return a.p0 == b.p0 && a.p1 == b.p1;
}
template <int d>
bool same(const triangle_t<d>& a, const triangle_t<d>& b) {
  return a.p0 == b.p0 && a.p1 == b.p1 && a.p2 == b.p2;
}

// Same leaves in the same order, same inner nodes (boxes and children by
// position) and the same root box.
template <int d, int s>
void expect_same_shape(const abb_tree_t<d, s>& tree, const ref::abb_tree_t<d, s>& old) {
  ASSERT_EQ(tree.leaves.size(), old.leaves.size());
  ASSERT_EQ(tree.nonleaves.size(), old.nonleaves.size());
  EXPECT_TRUE(tree.box() == old.box());
  if (old.leaves.size() == 0) {
    EXPECT_TRUE(tree.empty());
    return;
  }
  std::map<const void*, std::int32_t> ref_of;
  for (std::size_t i = 0; i < old.leaves.size(); i++) {
    ref_of[&old.leaves[i]] = tree.leaf_ref(i);
    ASSERT_EQ(tree.leaves[i].id, old.leaves[i].id) << "leaf " << i;
    EXPECT_TRUE(same(tree.simplex_at(i), old.leaves[i].simplex)) << "leaf " << i;
    EXPECT_TRUE(tree.node_box(tree.leaf_ref(i)) == old.leaves[i].box) << "leaf " << i;
  }
  for (std::size_t j = 0; j < old.nonleaves.size(); j++) ref_of[&old.nonleaves[j]] = std::int32_t(j);
  for (std::size_t j = 0; j < old.nonleaves.size(); j++) {
    EXPECT_TRUE(tree.nonleaves[j].box == old.nonleaves[j].box) << "inner node " << j;
    EXPECT_EQ(tree.nonleaves[j].left, ref_of.at(old.nonleaves[j].left)) << "inner node " << j;
    EXPECT_EQ(tree.nonleaves[j].right, ref_of.at(old.nonleaves[j].right)) << "inner node " << j;
  }
  EXPECT_EQ(tree.root(), ref_of.at(old.root));
}

// The old tree's first leaf; null when it has none.
template <int d, int s>
const ref::abb_leaf_t<d, s>* first_leaf(const ref::abb_tree_t<d, s>& old) {
  return old.leaves.size() ? &old.leaves[0] : nullptr;
}

template <class Leaf>
long position_of(const Leaf* leaf, const Leaf* first) {
  return leaf ? long(leaf - first) : -1;
}

// Nearest-primitive and box queries give the same leaves, in the same order.
// Returns the number of leaves found, so that a caller can see the queries
// were not all empty.
template <int d, int s>
std::size_t expect_same_answers(const abb_tree_t<d, s>& tree, const ref::abb_tree_t<d, s>& old, rng_t& rng, int queries) {
  std::size_t found_total = 0;
  boost::random::uniform_real_distribution<double> limit(0, 0.2);
  for (int q = 0; q < queries; q++) {
    const auto p = random_point<d>(rng, -0.3, 1.3);
    for (double max_distance : {inf, limit(rng)}) {
      const auto* got = tree.closest(p, max_distance);
      const auto* want = old.closest(p, max_distance);
      EXPECT_EQ(got != nullptr, want != nullptr) << "query " << q;
      if (want && got) {
        EXPECT_EQ(position_of(got, tree.leaves.data()), position_of(want, first_leaf(old))) << "query " << q;
        found_total++;
      }
    }
    const auto a = random_point<d>(rng, -0.2, 1.2), b = a + random_point<d>(rng, 0, 0.3);
    const box_t<d> query(a, b);
    std::vector<const abb_leaf_t<d, s>*> got;
    std::vector<const ref::abb_leaf_t<d, s>*> want;
    tree.intersect_box(query, got);
    old.intersect_box(query, want);
    EXPECT_EQ(got.size(), want.size()) << "query " << q;
    for (std::size_t k = 0; k < std::min(got.size(), want.size()); k++)
      EXPECT_EQ(position_of(got[k], tree.leaves.data()), position_of(want[k], first_leaf(old)));
    found_total += got.size();
  }
  return found_total;
}

template <int d>
void expect_same_hit(const ray_intersection_result_t<d>& got, const ref::ray_intersection_result_t<d>& want,
                     long got_leaf, long want_leaf) {
  EXPECT_EQ(got_leaf, want_leaf);
  EXPECT_EQ(got.t, want.t);
  EXPECT_EQ(got.point, want.point);
  if constexpr (d == 3) {
    EXPECT_EQ(got.barycentric, want.barycentric);
    EXPECT_EQ(got.grazing, want.grazing);
    EXPECT_EQ(got.against_normal, want.against_normal);
  }
}

// First and all hits of random segments, and inside tests, agree.
template <int d, int s>
std::size_t expect_same_rays(const abb_tree_t<d, s>& tree, const ref::abb_tree_t<d, s>& old, rng_t& rng, int queries) {
  std::size_t hits_total = 0;
  for (int q = 0; q < queries; q++) {
    const auto p0 = random_point<d>(rng, -0.3, 1.3), p1 = random_point<d>(rng, -0.3, 1.3);
    ray_intersection_result_t<d> first;
    ref::ray_intersection_result_t<d> old_first;
    tree.ray_intersection(p0, p1, first);
    old.ray_intersection(p0, p1, old_first);
    expect_same_hit(first, old_first, position_of(first.leaf, tree.leaves.data()),
                    position_of(old_first.leaf, first_leaf(old)));
    std::vector<ray_intersection_result_t<d>> all;
    std::vector<ref::ray_intersection_result_t<d>> old_all;
    tree.ray_intersection(p0, p1, all);
    old.ray_intersection(p0, p1, old_all);
    EXPECT_EQ(all.size(), old_all.size()) << "query " << q;
    for (std::size_t k = 0; k < std::min(all.size(), old_all.size()); k++)
      expect_same_hit(all[k], old_all[k], position_of(all[k].leaf, tree.leaves.data()),
                      position_of(old_all[k].leaf, first_leaf(old)));
    hits_total += all.size();
    EXPECT_EQ(tree.inside(p0), old.inside(p0)) << "query " << q;
  }
  return hits_total;
}

// Plane sections agree segment for segment, or fail alike.
std::size_t expect_same_sections(const abb_tree_t<3, 2>& tree, const ref::abb_tree_t<3, 2>& old, rng_t& rng,
                                 int planes) {
  std::size_t segments_total = 0;
  for (int q = 0; q < planes; q++) {
    Vec3 n = random_point<3>(rng, -1, 1);
    if (q % 4 == 0) n = Vec3(0, 0, 1);  // through grid coordinates: vertices on the plane
    const plane_t plane(random_point<3>(rng, 0, 1), n);
    std::vector<segment_t<3>> got, want;
    std::string got_error, want_error;
    try {
      tree.intersect_plane(plane, got);
    } catch (const degeneracy_error& e) {
      got_error = e.what();
    }
    try {
      old.intersect_plane(plane, want);
    } catch (const degeneracy_error& e) {
      want_error = e.what();
    }
    EXPECT_EQ(got_error, want_error);
    EXPECT_EQ(got.size(), want.size()) << "plane " << q;
    for (std::size_t k = 0; k < std::min(got.size(), want.size()); k++) EXPECT_TRUE(same(got[k], want[k])) << "plane " << q << " segment " << k;
    segments_total += got.size();
  }
  return segments_total;
}

// Moves primitives in both trees alike; boxes grow the same way.
template <int d, int s>
void adjust_both(abb_tree_t<d, s>& tree, ref::abb_tree_t<d, s>& old, std::vector<typename abb_tree_t<d, s>::simplex_t>& prims,
                 rng_t& rng, int moves) {
  boost::random::uniform_int_distribution<int> pick(0, int(prims.size()) - 1);
  for (int m = 0; m < moves; m++) {
    const int i = pick(rng);
    const auto moved = random_primitives<d, s>(rng, 1)[0];
    tree.adjust_primitive(i, prims[std::size_t(i)], moved);
    old.adjust_primitive(i, prims[std::size_t(i)], moved);
    prims[std::size_t(i)] = moved;
  }
}

template <class I>
class AgainstTheOldTree : public ::testing::Test {};
template <int D, int S>
struct instance {
  static constexpr int d = D, s = S;
};
using Instances = ::testing::Types<instance<2, 0>, instance<3, 0>, instance<2, 1>, instance<3, 1>, instance<3, 2>>;
TYPED_TEST_SUITE(AgainstTheOldTree, Instances);

TYPED_TEST(AgainstTheOldTree, SameShapeAndAnswersOnRandomPrimitives) {
  constexpr int d = TypeParam::d, s = TypeParam::s;
  rng_t rng(20261218 + 10 * d + s);
  std::size_t found = 0, hits = 0;
  for (int n : {0, 1, 2, 3, 5, 64, 1000}) {
    SCOPED_TRACE(n);
    auto prims = random_primitives<d, s>(rng, n);
    abb_tree_t<d, s> tree(prims);
    ref::abb_tree_t<d, s> old(prims);
    expect_same_shape(tree, old);
    found += expect_same_answers(tree, old, rng, 60);
    if constexpr (abb_has_rays<d, s>) hits += expect_same_rays(tree, old, rng, 60);
    if constexpr (d == 3 && s == 2) expect_same_sections(tree, old, rng, 20);
    // Copies are fresh builds alike.
    expect_same_shape(abb_tree_t<d, s>(tree), ref::abb_tree_t<d, s>(old));
    if constexpr (!(d == 2 && s == 1)) {
      if (n == 0) continue;
      adjust_both(tree, old, prims, rng, n / 3 + 1);
      found += expect_same_answers(tree, old, rng, 60);
      if constexpr (d == 3 && s == 2) {
        hits += expect_same_rays(tree, old, rng, 30);
        expect_same_sections(tree, old, rng, 10);
      }
      EXPECT_TRUE(tree.box() == old.box());
      for (std::size_t j = 0; j < old.nonleaves.size(); j++) EXPECT_TRUE(tree.nonleaves[j].box == old.nonleaves[j].box);
      for (std::size_t i = 0; i < old.leaves.size(); i++)
        EXPECT_TRUE(tree.node_box(tree.leaf_ref(i)) == old.leaves[i].box);
      // A copy of an adjusted tree is a fresh build, with tight boxes, alike.
      expect_same_shape(abb_tree_t<d, s>(tree), ref::abb_tree_t<d, s>(old));
    }
    if constexpr (s == 0) {
      EXPECT_EQ(tree.GetNumberOfUniquePointLeaves(), old.GetNumberOfUniquePointLeaves());
    }
  }
  EXPECT_GT(found, 0u);
  if constexpr (abb_has_rays<d, s>) {
    EXPECT_GT(hits, 0u);
  }
}

// A closed mesh with shared vertices: a torus of jittered grid points.
struct indexed_mesh {
  std::vector<Vec3> points;
  std::vector<abb_tree_t<3, 2>::corners_t> corners;
  std::vector<triangle_t<3>> triangles() const {
    std::vector<triangle_t<3>> tris;
    for (const auto& c : corners)
      tris.emplace_back(points[std::size_t(c[0])], points[std::size_t(c[1])], points[std::size_t(c[2])]);
    return tris;
  }
};

indexed_mesh torus(rng_t& rng, int rings, int segments) {
  indexed_mesh m;
  boost::random::uniform_real_distribution<double> jitter(-0.01, 0.01);
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      const double u = 2 * M_PI * i / rings, v = 2 * M_PI * j / segments, r = 0.15 + jitter(rng);
      const double w = 0.35 + r * std::cos(v);
      m.points.push_back(Vec3(0.5 + w * std::cos(u), 0.5 + w * std::sin(u), 0.5 + r * std::sin(v)));
    }
  auto id = [&](int i, int j) { return std::int32_t((i % rings) * segments + (j % segments)); };
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      m.corners.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      m.corners.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return m;
}

// The tree over shared vertices answers as the old tree over the expanded
// triangles does, and as the new tree over them.
TEST(AgainstTheOldTree, TreeOverSharedVerticesAnswersAsOverTriangles) {
  rng_t rng(4242);
  const indexed_mesh m = torus(rng, 40, 24);
  auto tris = m.triangles();
  abb_tree_t<3, 2> tree(m.points, m.corners);
  const abb_tree_t<3, 2> plain(tris);
  ref::abb_tree_t<3, 2> old(tris);
  expect_same_shape(tree, old);
  expect_same_shape(plain, old);
  EXPECT_GT(expect_same_answers(tree, old, rng, 100), 0u);
  EXPECT_GT(expect_same_rays(tree, old, rng, 100), 0u);
  EXPECT_GT(expect_same_sections(tree, old, rng, 40), 0u);
  for (const Vec3& p : {Vec3(0.5, 0.5, 0.5), Vec3(0.85, 0.5, 0.5), Vec3(0.5, 0.15, 0.52)})
    EXPECT_EQ(tree.inside(p), old.inside(p));
  expect_same_shape(abb_tree_t<3, 2>(tree), old);  // a copy keeps its own triangles
  // Moving a triangle of the shared mesh moves no other.
  adjust_both(tree, old, tris, rng, 50);
  EXPECT_GT(expect_same_answers(tree, old, rng, 60), 0u);
  expect_same_rays(tree, old, rng, 30);
  expect_same_sections(tree, old, rng, 10);
  for (std::size_t i = 0; i < old.leaves.size(); i++) EXPECT_TRUE(same(tree.simplex_at(i), old.leaves[i].simplex));
}

TEST(AgainstTheOldTree, TreeOverSharedVerticesRefusesIndicesOutsideThePoints) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  for (std::int32_t bad : {-1, 3}) {
    SCOPED_TRACE(bad);
    const std::vector<abb_tree_t<3, 2>::corners_t> corners = {{0, 1, 2}, {0, bad, 2}};
    EXPECT_THROW((abb_tree_t<3, 2>(points, corners)), std::invalid_argument);
  }
  const abb_tree_t<3, 2> empty(points, {});
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.box().empty());
}

// Large enough to be built on several threads: every thread count gives the
// old tree's shape and answers, over triangles and over shared vertices.
TEST(AgainstTheOldTree, SameOnOneThreadAndOnSeveral) {
  rng_t rng(77);
  const int n = int(abb_tree_t<3, 2>::parallel_build_minimum) + 777;
  const auto tris = random_primitives<3, 2>(rng, n);
  const indexed_mesh m = torus(rng, 200, 170);
  ASSERT_GE(m.corners.size(), (abb_tree_t<3, 2>::parallel_build_minimum));
  ref::abb_tree_t<3, 2> old, old_mesh;
  {
    run_state one;
    one.threads = 1;
    scoped_run_state in_force(one);
    old.init(tris);
    old_mesh.init(m.triangles());
  }
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    run_state state;
    state.threads = threads;
    scoped_run_state in_force(state);
    const abb_tree_t<3, 2> tree(tris);
    expect_same_shape(tree, old);
    EXPECT_GT(expect_same_answers(tree, old, rng, 30), 0u);
    const abb_tree_t<3, 2> over_mesh(m.points, m.corners);
    expect_same_shape(over_mesh, old_mesh);
    EXPECT_GT(expect_same_sections(over_mesh, old_mesh, rng, 8), 0u);
    const abb_tree_t<3, 0> points(m.points);
    const ref::abb_tree_t<3, 0> old_points(m.points);
    expect_same_shape(points, old_points);
  }
}

// ---------------------------------------------------------------------------
// Linking section segments into loops

// Closed loops linked as they were before the end point queries started
// low in the point tree: every query walks the old tree from its root.
template <int d>
std::vector<std::vector<vorn::Vector<double, d>>> old_lines_to_polygons(const std::vector<segment_t<d>>& segments) {
  std::vector<vorn::Vector<double, d>> points;
  for (const segment_t<d>& s : segments)
    if (vorn::distance(s.p0, s.p1) > 1e-5) {
      points.push_back(s.p0);
      points.push_back(s.p1);
    }
  std::vector<std::vector<vorn::Vector<double, d>>> loops;
  if (points.empty()) return loops;
  const ref::abb_tree_t<d, 0> tree(points);
  const double extent = tree.box().empty() ? 0.0 : tree.box().dims().max();
  std::vector<int> matches(points.size(), -1), pending;
  std::vector<double> sqr(points.size(), 1e30);
  for (int e = 0; e < int(points.size()); e++) pending.push_back(e);
  auto release = [&](int e) {
    if (e < 0) return;
    matches[std::size_t(e)] = -1;
    sqr[std::size_t(e)] = 1e30;
    pending.push_back(e);
  };
  std::vector<const ref::abb_leaf_t<d, 0>*> candidates;
  while (!pending.empty()) {
    const int l = pending.back();
    pending.pop_back();
    // Every end point asks at least once, even one matched meanwhile.
    for (double r = 1e-6 * extent; extent > r; r *= 2) {
      const auto half = vorn::Vector<double, d>::constant(r);
      candidates.clear();
      tree.intersect_box(box_t<d>(points[std::size_t(l)] - half, points[std::size_t(l)] + half), candidates);
      for (const auto* leaf : candidates) {
        const int v = leaf->id;
        if ((v ^ l) <= 1) continue;
        const double sd = vorn::sqr_distance(points[std::size_t(v)], points[std::size_t(l)]);
        if (!(sd < sqr[std::size_t(v)] && sd < sqr[std::size_t(l)])) continue;
        release(matches[std::size_t(l)]);
        release(matches[std::size_t(v)]);
        matches[std::size_t(l)] = v;
        matches[std::size_t(v)] = l;
        sqr[std::size_t(l)] = sqr[std::size_t(v)] = sd;
      }
      if (matches[std::size_t(l)] >= 0) break;
    }
    if (matches[std::size_t(l)] < 0) throw std::runtime_error("unmatched");
  }
  std::vector<bool> used(points.size(), false);
  for (int start = 0; start < int(points.size()); start++) {
    if (used[std::size_t(start)]) continue;
    auto& loop = loops.emplace_back();
    used[std::size_t(start)] = true;
    loop.push_back(points[std::size_t(start)]);
    for (int u = start;;) {
      used[std::size_t(u ^ 1)] = true;
      const int v = matches[std::size_t(u ^ 1)];
      used[std::size_t(v)] = true;
      if (v == start) break;
      loop.push_back(points[std::size_t(v)]);
      u = v;
    }
  }
  return loops;
}

// Both linkers give the same loops, point for point, or both fail.
template <int d>
std::size_t expect_same_loops(const std::vector<segment_t<d>>& segments) {
  std::vector<std::vector<vorn::Vector<double, d>>> got, want;
  bool got_failed = false, want_failed = false;
  try {
    got = lines_to_polygons<d>(segments);
  } catch (const std::runtime_error&) {
    got_failed = true;
  }
  try {
    want = old_lines_to_polygons<d>(segments);
  } catch (const std::runtime_error&) {
    want_failed = true;
  }
  EXPECT_EQ(got_failed, want_failed);
  EXPECT_TRUE(got == want);
  return got.size();
}

// Closed polygons cut into segments, shuffled, some reversed, their shared
// ends moved apart by tiny amounts or not at all, with clusters of many
// polygons through one point (where the nearest partner is contested).
template <int d>
std::vector<segment_t<d>> scrambled_loops(rng_t& rng, int polygons) {
  boost::random::uniform_real_distribution<double> tiny(-1e-9, 1e-9);
  boost::random::uniform_int_distribution<int> sides(3, 9), coin(0, 2);
  std::vector<segment_t<d>> segs;
  const auto hub = random_point<d>(rng, 0, 1);
  for (int k = 0; k < polygons; k++) {
    const auto centre = random_point<d>(rng, 0, 1);
    std::vector<vorn::Vector<double, d>> corners;
    const int n = sides(rng);
    for (int i = 0; i < n; i++) corners.push_back(i == 0 && k % 3 == 0 ? hub : centre + random_point<d>(rng, -0.05, 0.05));
    for (int i = 0; i < n; i++) {
      auto a = corners[std::size_t(i)], b = corners[std::size_t((i + 1) % n)];
      if (coin(rng) == 0)
        for (int j = 0; j < d; j++) a[j] += tiny(rng);
      segs.push_back(coin(rng) == 0 ? segment_t<d>(b, a) : segment_t<d>(a, b));
    }
  }
  boost::random::uniform_int_distribution<std::size_t> any(0, segs.size() - 1);
  for (std::size_t i = 0; i < segs.size(); i++) std::swap(segs[i], segs[any(rng)]);
  return segs;
}

TEST(AgainstTheOldTree, LinkingGivesTheOldLoops) {
  rng_t rng(1312);
  std::size_t loops = 0;
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    loops += expect_same_loops(scrambled_loops<2>(rng, 5 + 40 * round));
    loops += expect_same_loops(scrambled_loops<3>(rng, 5 + 40 * round));
  }
  // Sections of a closed mesh, and of the same mesh with a hole cut in it
  // (an open section, which both refuse).
  const indexed_mesh m = torus(rng, 60, 30);
  const abb_tree_t<3, 2> tree(m.points, m.corners);
  auto holed = m.corners;
  holed.erase(holed.begin() + 100);
  const abb_tree_t<3, 2> open_tree(m.points, holed);
  for (int k = 0; k < 30; k++) {
    const plane_t plane(random_point<3>(rng, 0.2, 0.8), random_point<3>(rng, -1, 1));
    std::vector<segment_t<3>> section, open_section;
    tree.intersect_plane(plane, section);
    loops += expect_same_loops(section);
    open_tree.intersect_plane(plane, open_section);
    expect_same_loops(open_section);
  }
  EXPECT_GT(loops, 0u);
  for (const auto& chain : {std::vector<segment_t<2>>{{Vec2(0, 0), Vec2(0, 1)}, {Vec2(0, 1), Vec2(1, 1)}},
                            std::vector<segment_t<2>>{{Vec2(0, 0), Vec2(1, 0)}}, std::vector<segment_t<2>>{}})
    expect_same_loops(chain);
}

}  // namespace
}  // namespace plyvex
