// Construction and queries of the bounding-box trees: structural invariants,
// fixed shapes of small inputs, and seeded comparisons of every query with a
// linear scan over the primitives.
#include "fab/geom/abb-tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fab/geom/errors.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/run-state.h"
#include "vorn/debug.h"
#include "vorn/trimesh.h"

namespace plyvex {
namespace {

using vorn::Vec2;
using vorn::Vec3;
using rng_t = boost::random::mt19937;
// Builds abb_tree_t instances over random and hand-made primitives and holds their answers against
// independent ones worked out from the same input. Leaf ids are the link between the two sides: an
// id is the index of the primitive in the vector the tree was built from, so a test must keep that
// vector in its original order, and up to date when it moves a primitive. A shared structural
// check walks the inner nodes bottom-up and is reused for fresh builds, copies and threaded
// builds. Random tests seed their own generator, so an added draw changes the data that follows it
// in that test. Thread counts come from a run state in force for the enclosing block.
constexpr double inf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Random primitives

template <int d>
vorn::Vector<double, d> random_point(rng_t& rng, double lo = 0, double hi = 1) {
  // The distribution covers the half-open range [lo, hi) and is sampled coordinate by coordinate,
  // so hi itself is not produced.
  boost::random::uniform_real_distribution<double> u(lo, hi);
  vorn::Vector<double, d> p;
  for (int i = 0; i < d; i++) p[i] = u(rng);
  return p;
}

// The first vertex lies in the unit cube and the others within 0.1 of it along each axis, so a
// primitive is small against the whole set and may stick out of the cube by up to 0.1. The two
// random arguments of a triangle are evaluated in an order C++ leaves open, so compilers may build
// different triangles from one seed; expectations have to be computed from the generated
// primitives, not written down as constants.
template <int d, int s>
typename abb_tree_t<d, s>::simplex_t random_simplex(rng_t& rng) {
  const auto c = random_point<d>(rng);
  if constexpr (s == 0) return c;
  else if constexpr (s == 1) return segment_t<d>(c, c + random_point<d>(rng, -0.1, 0.1));
  else return triangle_t<d>(c, c + random_point<d>(rng, -0.1, 0.1), c + random_point<d>(rng, -0.1, 0.1));
}

// Position i of the result becomes id i in a tree built from it. For n = 0 the result is an empty
// vector, which the tests use to build an empty tree.
template <int d, int s>
std::vector<typename abb_tree_t<d, s>::simplex_t> random_simplices(rng_t& rng, int n) {
  std::vector<typename abb_tree_t<d, s>::simplex_t> v;
  for (int i = 0; i < n; i++) v.push_back(random_simplex<d, s>(rng));
  return v;
}

// One name for the three kinds of primitive, picked by overload, so that the typed tests can share
// one linear scan. The scan's minimum and the distance to the leaf the tree returns are both
// measured here and then compared exactly, so two primitives at the same distance are equally good
// answers.
template <int d>
double brute_distance(const vorn::Vector<double, d>& p, const vorn::Vector<double, d>& q) {
  return vorn::distance(p, q);
}
template <int d>
double brute_distance(const vorn::Vector<double, d>& p, const segment_t<d>& s) {
  return s.distance(p);
}
// A plain function instead of a template, because triangles are tested in 3D alone.
double brute_distance(const Vec3& p, const triangle_t<3>& t) { return dist_point_triangle(p, t); }

// ---------------------------------------------------------------------------
// Structure

// The coordinates of two primitives are the same.
template <int d>
bool same_primitive(const vorn::Vector<double, d>& a, const vorn::Vector<double, d>& b) {
  return a == b;
}
template <int d>
bool same_primitive(const segment_t<d>& a, const segment_t<d>& b) {
  return a.p0 == b.p0 && a.p1 == b.p1;
}
// Vertices are compared in their stored order: a triangle with its corners rotated counts as
// different, even though it covers the same area. The tree therefore has to keep the corner order
// it was given.
template <int d>
bool same_primitive(const triangle_t<d>& a, const triangle_t<d>& b) {
  return a.p0 == b.p0 && a.p1 == b.p1 && a.p2 == b.p2;
}

// Leaf index ranges and depths of every node, computed bottom-up from the
// post-order of the inner nodes.
template <int d, int s>
struct shape_t {
  // Half-open range of leaf positions below a node: leaf 4 has {4, 5}, and a parent of leaves 4
  // and 5 has {4, 6}. Leaves and inner nodes share the map, since a node_ref tells the two kinds
  // apart.
  std::map<typename abb_tree_t<d, s>::node_ref, std::pair<int, int>> range;
  // Number of edges from the root to its farthest leaf; 0 for an empty tree and for a single leaf.
  int depth = 0;
};

// Checks every invariant of a built tree over n primitives and returns its shape.
template <int d, int s>
shape_t<d, s> expect_well_formed(const abb_tree_t<d, s>& tree, const std::vector<typename abb_tree_t<d, s>::simplex_t>& prims) {
  using tree_t = abb_tree_t<d, s>;
  // A single forward pass over the inner nodes is enough because children are stored before their
  // parent, so their ranges and heights are known when the parent comes up. No recursion is
  // needed, which matters for the test tree that is over a thousand levels deep. Boxes are
  // compared for equality, so the tree passed in must be freshly built or copied; a tree whose
  // primitives were moved may hold looser boxes and would fail here.
  shape_t<d, s> shape;
  const std::size_t n = prims.size();
  EXPECT_EQ(tree.leaves.size(), n);
  // A binary tree over n leaves has n - 1 inner nodes, for example 16 over 17 leaves. Zero is
  // handled apart because n is unsigned and n - 1 would wrap round to a huge number.
  EXPECT_EQ(tree.nonleaves.size(), n ? n - 1 : 0);
  if (n == 0) {
    EXPECT_TRUE(tree.empty());
    return shape;
  }
  // Counts how often an id occurs among the leaves. With n leaves and ids in [0, n), a count of
  // one everywhere means that the leaf ids are a permutation of the input indices: nothing lost,
  // nothing stored twice.
  std::vector<int> seen(n, 0);
  std::map<typename tree_t::node_ref, int> height;
  for (std::size_t i = 0; i < n; i++) {
    const auto& leaf = tree.leaves[i];
    EXPECT_GE(leaf.id, 0);
    EXPECT_LT(std::size_t(leaf.id), n);
    seen[std::size_t(leaf.id)]++;
    const auto ref = tree_t::leaf_ref(i);
    EXPECT_TRUE(tree.node_box(ref) == simplex_box(prims[std::size_t(leaf.id)]));
    EXPECT_TRUE(same_primitive(tree.simplex(leaf), prims[std::size_t(leaf.id)]));
    // The position computed from a leaf reference must lead back to the index the leaf was read
    // from.
    EXPECT_EQ(tree.position(leaf), i);
    shape.range[ref] = {int(i), int(i) + 1};
    height[ref] = 0;
  }
  for (int c : seen) EXPECT_EQ(c, 1);
  for (std::size_t i = 0; i < tree.nonleaves.size(); i++) {
    const auto& node = tree.nonleaves[i];
    // Post-order: both children were made (or are leaves) before the parent.
    EXPECT_TRUE(shape.range.count(node.left) && shape.range.count(node.right)) << "inner node " << i;
    // These lookups have to follow the count check above: operator[] inserts an empty {0, 0} range
    // for an unknown child, after which the child would look as if it had already been visited.
    const auto l = shape.range[node.left], r = shape.range[node.right];
    // The left subtree's leaves lie directly before the right subtree's, so a subtree is one
    // unbroken run of the leaf array. For example, {0, 1} and {1, 3} join to {0, 3}; a gap or an
    // overlap would show as l.second differing from r.first.
    EXPECT_EQ(l.second, r.first) << "subtree ranges must be contiguous";
    const auto ref = typename tree_t::node_ref(i);
    shape.range[ref] = {l.first, r.second};
    height[ref] = 1 + std::max(height[node.left], height[node.right]);
    // Equality, not mere containment: after a build the parent's box is exactly the union of its
    // children's boxes, with no slack.
    EXPECT_TRUE(node.box == tree.node_box(node.left).add(tree.node_box(node.right)));
  }
  // With one primitive there is no inner node and the root refers to the leaf itself. Otherwise
  // the root is the last node in post-order: three leaves give inner nodes 0 and 1, and the root
  // is 1 = n - 2.
  if (n == 1) EXPECT_EQ(tree.root(), tree_t::leaf_ref(0));
  else EXPECT_EQ(tree.root(), typename tree_t::node_ref(n - 2));
  // Together with the contiguity checks this shows that the root reaches the complete leaf array.
  // A subtree left unattached would make the range shorter.
  EXPECT_EQ(shape.range[tree.root()], std::make_pair(0, int(n)));
  EXPECT_TRUE(tree.box() == tree.node_box(tree.root()));
  shape.depth = height[tree.root()];
  return shape;
}

// Entry i is the input index of the primitive stored at leaf position i. Two trees over the same
// input with equal lists have put their leaves in the same order.
template <int d, int s>
std::vector<int> leaf_ids(const abb_tree_t<d, s>& tree) {
  std::vector<int> ids;
  for (std::size_t i = 0; i < tree.leaves.size(); i++) ids.push_back(tree.leaves[i].id);
  return ids;
}

// Ids of the leaves below a node, in leaf order.
template <int d, int s>
std::vector<int> ids_below(const abb_tree_t<d, s>& tree, typename abb_tree_t<d, s>::node_ref node) {
  // Recurses once per level, unlike the structural check, so it suits small trees; its callers
  // here pass trees of two or three leaves. The left part is listed first, which lets a test read
  // off which primitive went to which side.
  if (tree.is_leaf(node)) return {tree.leaves[tree.leaf_position(node)].id};
  const auto& inner = tree.nonleaves[std::size_t(node)];
  auto a = ids_below(tree, inner.left), b = ids_below(tree, inner.right);
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Typed tests are parametrised by types, so the two integers are wrapped in a type and read back
// as TypeParam::d and TypeParam::s.
template <int D, int S>
struct instance {
  static constexpr int d = D, s = S;
};

template <class I>
class TreeInstance : public ::testing::Test {};
using Instances = ::testing::Types<instance<2, 0>, instance<3, 0>, instance<2, 1>, instance<3, 1>, instance<3, 2>>;
TYPED_TEST_SUITE(TreeInstance, Instances);

TYPED_TEST(TreeInstance, BuildKeepsEveryStructuralInvariant) {
  constexpr int d = TypeParam::d, s = TypeParam::s;
  rng_t rng(11);
  // The small sizes are the special cases: no root at all, a root that is a leaf, a single inner
  // node, and the first tree with two inner nodes.
  for (int n : {0, 1, 2, 3, 17, 1000}) {
    SCOPED_TRACE(n);
    const auto prims = random_simplices<d, s>(rng, n);
    abb_tree_t<d, s> tree(prims);
    const auto shape = expect_well_formed(tree, prims);
    if (n == 0) {
      EXPECT_TRUE(tree.box().empty());
    } else {
      EXPECT_TRUE(tree.box() == tree.node_box(tree.root()));
    }
    if (n >= 2) {
      // A perfectly balanced tree over 1000 leaves would have depth 10. The bound leaves room for
      // uneven spatial splits but would catch a tree that degenerates into a chain.
      EXPECT_LT(shape.depth, 40);
    }  // spread input gives a shallow tree
  }
}

TYPED_TEST(TreeInstance, EmptyTreeFindsNothing) {
  constexpr int d = TypeParam::d, s = TypeParam::s;
  abb_tree_t<d, s> tree(std::vector<typename abb_tree_t<d, s>::simplex_t>{});
  const box_t<d>& b = tree.box();
  EXPECT_TRUE(b.empty());
  using V = vorn::Vector<double, d>;
  // The empty box is inverted, with its minimum above its maximum. Taking the minimum and maximum
  // with the coordinates of a real point then gives that point, so such a box can serve as the
  // starting value of a union.
  EXPECT_EQ(b.min, V::constant(DBL_MAX));
  EXPECT_EQ(b.max, V::constant(-DBL_MAX));
  EXPECT_EQ(tree.closest(vorn::Vector<double, d>(), inf), nullptr);
  std::vector<const abb_leaf_t<d, s>*> found;
  tree.intersect_box(box_t<d>(vorn::Vector<double, d>::constant(-1e9), vorn::Vector<double, d>::constant(1e9)), found);
  EXPECT_TRUE(found.empty());
  // Inside tests and ray casts exist for some instances alone, so the calls sit in a constexpr
  // branch that is not compiled for the others.
  if constexpr (abb_has_rays<d, s>) {
    EXPECT_FALSE(tree.inside(vorn::Vector<double, d>()));
    std::vector<ray_intersection_result_t<d>> hits;
    tree.ray_intersection(vorn::Vector<double, d>::constant(-1), vorn::Vector<double, d>::constant(1), hits);
    EXPECT_TRUE(hits.empty());
  }
}

TYPED_TEST(TreeInstance, ClosestMatchesLinearScan) {
  constexpr int d = TypeParam::d, s = TypeParam::s;
  rng_t rng(5489);
  const auto prims = random_simplices<d, s>(rng, 400);
  const abb_tree_t<d, s> tree(prims);
  int found = 0;
  for (int q = 0; q < 300; q++) {
    const auto p = random_point<d>(rng, -0.5, 1.5);
    double best = inf;
    for (const auto& prim : prims) best = std::min(best, brute_distance(p, prim));
    const auto* leaf = tree.closest(p, inf);
    ASSERT_NE(leaf, nullptr);
    // Distances are compared, not ids, so a tie between primitives cannot fail the test. The
    // comparison is exact: the tree has to rank its candidates as the scan does, down to the last
    // bit.
    EXPECT_EQ(brute_distance(p, prims[std::size_t(leaf->id)]), best);
    // A finite limit finds a primitive only strictly inside it.
    const double limit = q % 2 ? best * 1.0000001 : best;
    const auto* limited = tree.closest(p, limit);
    // Even rounds pass the best distance itself as the limit and must get null; odd rounds enlarge
    // it by one part in ten million, which lets the nearest primitive through again. The even
    // rounds also fail if the tree's own distance comes out slightly below the scan's, so they
    // guard the rounding of the limit test as well.
    if (q % 2) {
      ASSERT_NE(limited, nullptr);
      EXPECT_EQ(brute_distance(p, prims[std::size_t(limited->id)]), best);
      found++;
    } else {
      EXPECT_EQ(limited, nullptr);
    }
  }
  EXPECT_GT(found, 0);
}

TYPED_TEST(TreeInstance, IntersectBoxMatchesLinearScanInLeafOrder) {
  constexpr int d = TypeParam::d, s = TypeParam::s;
  rng_t rng(77);
  const auto prims = random_simplices<d, s>(rng, 500);
  const abb_tree_t<d, s> tree(prims);
  std::vector<int> order(prims.size());
  // Inverts the leaf order: if leaf 0 holds id 7, then order[7] = 0. This lets the expected ids,
  // found in input order, be sorted into the order in which the tree reports them.
  for (std::size_t i = 0; i < tree.leaves.size(); i++) order[std::size_t(tree.leaves[i].id)] = int(i);
  std::size_t total = 0;
  for (int q = 0; q < 200; q++) {
    const auto a = random_point<d>(rng, -0.2, 1.2), b = random_point<d>(rng, -0.2, 1.2);
    // The two random corners are not ordered on any axis, so the componentwise minimum and maximum
    // are needed to make a proper box of them.
    const box_t<d> query(vorn::cwise_min(a, b), vorn::cwise_max(a, b));
    std::vector<int> expected;
    for (std::size_t i = 0; i < prims.size(); i++)
      if (simplex_box(prims[i]).intersects(query)) expected.push_back(int(i));
    // Hits are compared as sequences, so the left-to-right leaf order of the result is part of
    // what is tested. The scan tests the boxes of the primitives, not their exact shapes: a
    // diagonal segment whose box touches the query counts even when the segment itself passes it
    // by.
    std::sort(expected.begin(), expected.end(), [&](int x, int y) { return order[std::size_t(x)] < order[std::size_t(y)]; });
    std::vector<const abb_leaf_t<d, s>*> found;
    tree.intersect_box(query, found);
    std::vector<int> got;
    for (const auto* leaf : found) got.push_back(leaf->id);
    EXPECT_EQ(got, expected);
    total += got.size();
  }
  EXPECT_GT(total, 0u);
}

TYPED_TEST(TreeInstance, CopyIsAFreshBuildOfTheSameShape) {
  constexpr int d = TypeParam::d, s = TypeParam::s;
  rng_t rng(3);
  const auto prims = random_simplices<d, s>(rng, 300);
  abb_tree_t<d, s> tree(prims);
  const abb_tree_t<d, s> copied(tree);
  abb_tree_t<d, s> assigned;
  assigned = tree;
  // The same checks run for copy construction and copy assignment. Comparing the boxes of the
  // inner nodes index by index is stricter than the structural check, which would also accept a
  // different but valid tree.
  for (const abb_tree_t<d, s>* other : std::vector<const abb_tree_t<d, s>*>{&copied, &assigned}) {
    expect_well_formed(*other, prims);
    EXPECT_EQ(leaf_ids(*other), leaf_ids(tree));
    ASSERT_EQ(other->nonleaves.size(), tree.nonleaves.size());
    for (std::size_t i = 0; i < tree.nonleaves.size(); i++) EXPECT_TRUE(other->nonleaves[i].box == tree.nonleaves[i].box);
    EXPECT_NE(other->leaves.data(), tree.leaves.data());  // its own nodes
  }
  // Remembers where the nodes live before the assignments and moves below. Equal addresses
  // afterwards show that the storage was kept or handed over and not copied, so leaf pointers held
  // by a caller still point at the same leaves.
  const auto* first = tree.leaves.data();
  tree = *&tree;  // self-assignment changes nothing
  EXPECT_EQ(tree.leaves.data(), first);
  abb_tree_t<d, s> moved(std::move(tree));
  EXPECT_EQ(moved.leaves.data(), first);  // leaf pointers handed out stay valid
  expect_well_formed(moved, prims);
  // A moved-from tree is required to be empty and usable, not merely destructible: it is queried
  // here, and its box must be the empty one.
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.leaves.size(), 0u);
  EXPECT_TRUE(tree.box().empty());
  abb_tree_t<d, s> assigned_by_move;
  assigned_by_move = std::move(moved);
  EXPECT_EQ(assigned_by_move.leaves.data(), first);
  EXPECT_TRUE(moved.empty());
  // Assigns into a tree that was itself moved from. After this, tree is already empty and moved is
  // full, so the two clear calls that follow cover both situations.
  moved = std::move(assigned_by_move);
  tree.clear();
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.leaves.size() + moved.nonleaves.size(), 0u);
  EXPECT_TRUE(moved.box().empty());
}

// Every instance but the 2D segment tree can move primitives in place.
template <class I>
class AdjustableTree : public ::testing::Test {};
using AdjustableInstances = ::testing::Types<instance<2, 0>, instance<3, 0>, instance<3, 1>, instance<3, 2>>;
TYPED_TEST_SUITE(AdjustableTree, AdjustableInstances);

TYPED_TEST(AdjustableTree, AdjustedPrimitivesAreFoundWhereTheyMoved) {
  constexpr int d = TypeParam::d, s = TypeParam::s;
  {
    rng_t rng(19);
    auto prims = random_simplices<d, s>(rng, 300);
    abb_tree_t<d, s> tree(prims);
    boost::random::uniform_int_distribution<int> pick(0, int(prims.size()) - 1);
    for (int m = 0; m < 200; m++) {
      const int i = pick(rng);
      const auto moved = random_simplex<d, s>(rng);
      // The old primitive is passed in along with the new one, so prims has to be updated straight
      // after the call. The same index can be picked again, and a stale old value would then no
      // longer describe what the tree holds.
      tree.adjust_primitive(i, prims[std::size_t(i)], moved);
      prims[std::size_t(i)] = moved;
    }
    // Shape, order and ids stay; every box still holds what lies below it.
    using tree_t = abb_tree_t<d, s>;
    for (std::size_t i = 0; i < tree.leaves.size(); i++) {
      const auto& leaf = tree.leaves[i];
      // Containment, not equality: moving a primitive grows the boxes and does not shrink them, so
      // a box may still cover the place the primitive left. Queries stay correct with loose boxes,
      // which the distance scan further down confirms.
      EXPECT_TRUE(tree.node_box(tree_t::leaf_ref(i)).contains(simplex_box(prims[std::size_t(leaf.id)])));
      EXPECT_TRUE(same_primitive(tree.simplex(leaf), prims[std::size_t(leaf.id)]));
    }
    for (std::size_t i = 0; i < tree.nonleaves.size(); i++) {
      const auto& node = tree.nonleaves[i];
      EXPECT_TRUE(node.box.contains(tree.node_box(node.left)) && node.box.contains(tree.node_box(node.right)));
    }
    for (int q = 0; q < 200; q++) {
      const auto p = random_point<d>(rng, -0.5, 1.5);
      double best = inf;
      for (const auto& prim : prims) best = std::min(best, brute_distance(p, prim));
      const auto* leaf = tree.closest(p, inf);
      ASSERT_NE(leaf, nullptr);
      EXPECT_EQ(brute_distance(p, prims[std::size_t(leaf->id)]), best);
    }
    // A copy of an adjusted tree has tight boxes again.
    const abb_tree_t<d, s> fresh(tree);
    // The structural check demands exact boxes, so passing it shows that the copy was rebuilt from
    // the moved primitives and did not inherit the grown boxes.
    expect_well_formed(fresh, prims);
  }
}

// ---------------------------------------------------------------------------
// Fixed shapes

TEST(AbbTreeBuild, SmallInputsSplitAboutTheMiddleOfTheirCentres) {
  {
    SCOPED_TRACE("one primitive: the root is the leaf");
    abb_tree_t<3, 0> tree(std::vector<Vec3>{Vec3(1, 2, 3)});
    EXPECT_EQ(tree.root(), tree.leaf_ref(0));
    EXPECT_EQ(tree.nonleaves.size(), 0u);
    EXPECT_TRUE(tree.box() == box_t<3>(Vec3(1, 2, 3)));
  }
  {
    SCOPED_TRACE("two primitives: the smaller centre goes left");
    // The segments' centres lie at x = 5.5 and x = 0.5, so the middle is x = 3. The second segment
    // falls below it and goes left, which gives the id order {1, 0}.
    abb_tree_t<2, 1> tree(std::vector<segment_t<2>>{{Vec2(5, 0), Vec2(6, 1)}, {Vec2(0, 0), Vec2(1, 0)}});
    EXPECT_EQ(ids_below(tree, tree.root()), (std::vector<int>{1, 0}));
  }
  {
    SCOPED_TRACE("a centre at the mid value goes right: {0} | {1, 2}");
    // The braces in the trace message hold x values, not ids. The centres span 0 to 2 with their
    // middle at 1; only x = 0 lies below it, so id 2 goes left, while x = 1 (id 0), exactly on the
    // middle, joins x = 2 (id 1) on the right.
    abb_tree_t<2, 0> tree(std::vector<Vec2>{Vec2(1, 0), Vec2(2, 0), Vec2(0, 0)});
    const auto& root = tree.nonleaves[std::size_t(tree.root())];
    EXPECT_EQ(ids_below(tree, root.left), (std::vector<int>{2}));
    EXPECT_EQ(ids_below(tree, root.right).size(), 2u);
  }
  {
    SCOPED_TRACE("equal x and y extents split along x");
    // Both extents are 1. Split along x, the point with x = 0, id 1, goes left and gives {1, 0}; a
    // split along y would give {0, 1}, so the order reveals the axis.
    abb_tree_t<3, 0> tree(std::vector<Vec3>{Vec3(1, 0, 0), Vec3(0, 1, 0)});
    EXPECT_EQ(ids_below(tree, tree.root()), (std::vector<int>{1, 0}));
  }
  {
    SCOPED_TRACE("equal y and z extents split along y");
    // Split along y, the point with y = 0, id 0, goes left and gives {0, 1}; a split along z would
    // reverse the order.
    abb_tree_t<3, 0> tree(std::vector<Vec3>{Vec3(0, 0, 1), Vec3(0, 1, 0)});
    EXPECT_EQ(ids_below(tree, tree.root()), (std::vector<int>{0, 1}));
  }
}

// Sizes about the 2^17 records of a block of the old node storage.
TEST(AbbTreeBuild, TreesAroundTwoToTheSeventeenLeavesAreWhole) {
  const std::size_t block = std::size_t(1) << 17;
  for (std::size_t n : {block, block + 1}) {
    SCOPED_TRACE(n);
    std::vector<Vec2> points;
    // Lays the points on an integer grid 1000 wide, so they are distinct and the nearest point to
    // a query can be read off: (500.2, 70.9) is closest to (500, 71), which is point 71500 and
    // exists at both sizes.
    for (std::size_t i = 0; i < n; i++) points.push_back(Vec2(double(i % 1000), double(i / 1000)));
    abb_tree_t<2, 0> tree(points);
    ASSERT_EQ(tree.leaves.size(), n);
    EXPECT_EQ(&tree.leaves[n - 1] - &tree.leaves[0], std::ptrdiff_t(n - 1));  // one contiguous run
    EXPECT_EQ(tree.nonleaves.size(), n - 1);
    EXPECT_EQ(tree.root(), std::int32_t(n - 2));
    const auto* leaf = tree.closest(Vec2(500.2, 70.9), inf);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(tree.simplex(*leaf), Vec2(500, 71));
  }
}

TEST(AbbTreeBuild, UniquePointCountMergesPointsWithinATrillionth) {
  struct unique_case {
    const char* name;
    std::vector<Vec3> points;
    std::size_t unique;
  };
  // The second and third pairs sit a factor of ten on either side of the merging distance, so the
  // test does not depend on what happens exactly at it. In the last case six points repeat three
  // distinct ones in mixed order, so copies must be merged even when they are not neighbours in
  // the input.
  const unique_case cases[] = {
      {"none", {}, 0},
      {"one", {Vec3(1, 1, 1)}, 1},
      {"1e-13 apart count once", {Vec3(0, 0, 0), Vec3(1e-13, 0, 0)}, 1},
      {"1e-11 apart count twice", {Vec3(0, 0, 0), Vec3(1e-11, 0, 0)}, 2},
      {"repeats of three points", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 0), Vec3(0, 5, 0), Vec3(1, 0, 0), Vec3(0, 5, 0)}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const abb_tree_t<3, 0> tree(c.points);
    EXPECT_EQ(tree.GetNumberOfUniquePointLeaves(), c.unique);
  }
}

// A hundred thousand equal points have no spatial split at all: every split
// falls back to the index middle, so the tree is balanced.
TEST(AbbTreeBuild, IdenticalPointsGiveABalancedTree) {
  const std::vector<Vec3> points(100000, Vec3(0.25, -3, 7));
  abb_tree_t<3, 0> tree(points);
  const auto shape = expect_well_formed(tree, points);
  // Halving by index needs 17 levels because 2^16 = 65536 is too few for 100000 leaves and 2^17 =
  // 131072 is enough. A splitter that peeled off one point at a time would give a depth near
  // 100000.
  EXPECT_EQ(shape.depth, 17);  // ceil(log2(1e5))
  EXPECT_EQ(tree.GetNumberOfUniquePointLeaves(), 1u);
  const auto* leaf = tree.closest(Vec3(0, 0, 0), inf);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(tree.simplex(*leaf), Vec3(0.25, -3, 7));
  std::vector<const abb_leaf_t<3, 0>*> found;
  // The query box has zero size and lies on the points, so this also checks that touching counts
  // as intersecting.
  tree.intersect_box(box_t<3>(Vec3(0.25, -3, 7)), found);
  EXPECT_EQ(found.size(), points.size());
}

// Clusters nested at every scale: each split peels a single point off the
// cluster, so the tree is over a thousand levels deep. Building and every query
// walk it without recursion and agree with a linear scan.
TEST(AbbTreeBuild, NestedClustersMakeADeepTreeThatStillWorks) {
  std::vector<Vec3> points;
  for (int i = 0; i < 1000; i++) {
    // ldexp halves the scale exactly. The smallest, 2^-999, is about 1.9e-301 and still a normal
    // double, so no point collapses onto the origin. The factors 1, 1.5 and 1.25 give the three
    // axes different extents at a given scale.
    const double f = std::ldexp(1.0, -i);
    points.push_back(Vec3(f, 0, 0));
    points.push_back(Vec3(0, 1.5 * f, 0));
    points.push_back(Vec3(0, 0, 1.25 * f));
  }
  // The copies of the origin cannot be separated by position, so below the nested levels the build
  // also has to fall back to splitting by index.
  points.insert(points.end(), 5000, Vec3(0, 0, 0));
  abb_tree_t<3, 0> tree(points);
  const auto shape = expect_well_formed(tree, points);
  EXPECT_GT(shape.depth, 1000);
  rng_t rng(2);
  for (int q = 0; q < 50; q++) {
    // Queries stay close to the origin, where the clusters shrink towards one point and the tree
    // is deepest.
    const Vec3 p = random_point<3>(rng, -0.01, 0.02);
    double best = inf;
    for (const auto& x : points) best = std::min(best, vorn::distance(p, x));
    const auto* leaf = tree.closest(p, inf);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(vorn::distance(p, tree.simplex(*leaf)), best);
  }
  std::vector<const abb_leaf_t<3, 0>*> found;
  // The upper corner is so small that the search must go to the innermost scales. Besides the 5000
  // copies of the origin, the box holds the x and z points of the last three scales and the y
  // points of the last two, since 1.5 * 2^-997 is about 1.12e-300: 5008 in total.
  tree.intersect_box(box_t<3>(Vec3(-1, -1, -1), Vec3(1e-300, 1e-300, 1e-300)), found);
  std::size_t expected = 0;
  for (const auto& x : points) expected += x.x <= 1e-300 && x.y <= 1e-300 && x.z <= 1e-300;
  EXPECT_EQ(found.size(), expected);
  const abb_tree_t<3, 0> copied(tree);
  EXPECT_EQ(leaf_ids(copied), leaf_ids(tree));
}

// ---------------------------------------------------------------------------
// Nearest and box queries: the edge cases

TEST(AbbTreeQueries, ClosestHonoursTheDistanceLimitStrictly) {
  // The offset (3, 4) has length exactly 5, so the limit of 5.0 tests the strict comparison
  // without rounding: a primitive at the limit is not found.
  const abb_tree_t<2, 0> tree(std::vector<Vec2>{Vec2(3, 4)});
  EXPECT_EQ(tree.closest(Vec2(0, 0), 5.0), nullptr);
  const auto* leaf = tree.closest(Vec2(0, 0), 5.0000001);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->id, 0);
  EXPECT_EQ(tree.closest(Vec2(0, 0), 4.9), nullptr);  // root box farther than the limit
}

TEST(AbbTreeQueries, ClosestTieGoesToTheRightSubtree) {
  const abb_tree_t<2, 0> tree(std::vector<Vec2>{Vec2(1, 0), Vec2(-1, 0)});
  // Fixes the precondition of the test: id 1 at x = -1 is the left child and id 0 the right one.
  // Both lie at distance 1 from the origin, so the answer depends purely on how the search treats
  // equal distances. Changing the order in which children are visited, or the strictness of the
  // comparison, would change it.
  ASSERT_EQ(ids_below(tree, tree.root()), (std::vector<int>{1, 0}));
  const auto* leaf = tree.closest(Vec2(0, 0), inf);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->id, 0);  // the right child, at (1, 0)
}

TEST(AbbTreeQueries, IntersectBoxCountsTouchingBoxesAndAppends) {
  const abb_tree_t<2, 1> tree(std::vector<segment_t<2>>{{Vec2(0, 0), Vec2(1, 1)}, {Vec2(5, 5), Vec2(6, 6)}});
  std::vector<const abb_leaf_t<2, 1>*> found;
  tree.intersect_box(box_t<2>(Vec2(1, 0.5), Vec2(2, 3)), found);  // touches the first box's face x = 1
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->id, 0);
  found.clear();
  tree.intersect_box(box_t<2>(Vec2(1 + 1e-12, 0.5), Vec2(2, 3)), found);
  EXPECT_TRUE(found.empty());
  // The result vector is not cleared between these two calls. Each of them finds both segments and
  // appends, hence four entries; a caller that reuses a vector has to clear it.
  tree.intersect_box(box_t<2>(Vec2(-1, -1), Vec2(10, 10)), found);
  tree.intersect_box(box_t<2>(Vec2(-1, -1), Vec2(10, 10)), found);
  EXPECT_EQ(found.size(), 4u);
}

TEST(AbbTreeQueries, AdjustPrimitiveGrowsThePathAndChecksItsInput) {
  std::vector<Vec3> points;
  for (int i = 0; i < 64; i++) points.push_back(Vec3(i % 4, (i / 4) % 4, i / 16));
  abb_tree_t<3, 0> tree(points);
  // Point 21 of the 4 x 4 x 4 grid is (1, 1, 1), because 21 % 4 = 1, (21 / 4) % 4 = 1 and 21 / 16
  // = 1. It moves to (1.6, 1, 1.8), away from the other grid points.
  const Vec3 old_point = points[21], new_point = old_point + Vec3(0.6, 0, 0.8);  // one unit away
  tree.adjust_primitive(21, old_point, new_point);
  std::vector<abb_tree_t<3, 0>::node_ref> path;
  // The path runs from the root down to the leaf and is found with the new position, which works
  // once the boxes along it have grown. They must also still contain the old point, since growing
  // does not shrink anything.
  ASSERT_TRUE(tree.find_path_to_leaf(21, box_t<3>(new_point), path));
  ASSERT_TRUE(tree.is_leaf(path.back()));
  ASSERT_EQ(tree.leaves[tree.leaf_position(path.back())].id, 21);
  EXPECT_EQ(path.front(), tree.root());
  for (const auto node : path) {
    EXPECT_TRUE(tree.node_box(node).contains(old_point));
    EXPECT_TRUE(tree.node_box(node).contains(new_point));
  }
  EXPECT_EQ(tree.simplex_at(tree.leaf_position(path.back())), new_point);
  const auto* leaf = tree.closest(new_point, 1e-9);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->id, 21);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Four inputs have to be refused: a coordinate that is not a number, an old primitive that is
  // not where the tree keeps that id, an id one past the last of 64, and a tree with nothing in
  // it. The second case uses (-50, 0, 0), far outside the tree's box.
  EXPECT_THROW(tree.adjust_primitive(3, points[3], Vec3(0, nan, 0)), vorn::assertion_error);
  EXPECT_THROW(tree.adjust_primitive(3, Vec3(-50, 0, 0), Vec3(0, 0, 0)), vorn::assertion_error);  // not its primitive
  EXPECT_THROW(tree.adjust_primitive(64, Vec3(0, 0, 0), Vec3(0, 0, 0)), vorn::assertion_error);   // no such leaf
  abb_tree_t<3, 0> empty;
  EXPECT_THROW(empty.adjust_primitive(0, Vec3(), Vec3()), vorn::assertion_error);
}

TEST(AbbTreeQueries, NodeSanityReportsALeafBoxThatMissesItsTriangle) {
  rng_t rng(8);
  abb_tree_t<3, 2> tree(random_simplices<3, 2>(rng, 50));
  for (std::size_t i = 0; i < tree.leaves.size(); i++) EXPECT_TRUE(node_sane(tree, tree.leaf_ref(i), Vec3(2, 2, 2)));
  EXPECT_TRUE(node_sane(tree, tree.root(), Vec3(2, 2, 2)));
  const triangle_t<3> tri = tree.simplex_at(0);
  // The box has shrunk to one point, offset by 10 on each axis. Seen from tri.p0 the triangle is
  // at distance 0 but its box at about 17.3, whereas a box that encloses its triangle cannot be
  // farther away than the triangle. That is why the report shows a negative difference.
  const box_t<3> far_box(tri.p0 + Vec3(10, 10, 10));  // a box far from its own triangle
  // Capturing has to start before the call, because the report is written to stderr while
  // node_sane runs.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(node_sane(far_box, tri, tri.p0));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_THAT(report, testing::StartsWith("inconsistent distances for leaf node \n  triangle tri<"));
  EXPECT_THAT(report, testing::HasSubstr("\n  bbox: BOX "));
  EXPECT_THAT(report, testing::HasSubstr("\n  difference: -"));
}

// ---------------------------------------------------------------------------
// Plane sections

// A closed, outward-oriented UV sphere.
std::vector<triangle_t<3>> uv_sphere(double r, int slices, int stacks, const Vec3& centre = Vec3()) {
  // Angle th runs from the +z pole at j = 0 to the -z pole at j = stacks. At the first stack a and
  // e coincide in the pole, and at the last one b and c do, so the triangle that would have no
  // area is left out there; 24 slices and 12 stacks give 24 * 22 = 528 triangles. The seam at i =
  // slices is computed from the angle 2 pi and matches i = 0 only up to rounding, so the mesh is
  // closed within a tolerance, not bit for bit.
  auto at = [&](int i, int j) {
    const double th = M_PI * j / stacks, ph = 2 * M_PI * i / slices;
    return centre + Vec3(r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), r * std::cos(th));
  };
  std::vector<triangle_t<3>> tris;
  for (int i = 0; i < slices; i++)
    for (int j = 0; j < stacks; j++) {
      const Vec3 a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), e = at(i + 1, j);
      if (j > 0) tris.push_back(triangle_t<3>(a, b, e));
      if (j + 1 < stacks) tris.push_back(triangle_t<3>(b, c, e));
    }
  return tris;
}

// The twelve outward-oriented faces of the box [lo, hi].
std::vector<triangle_t<3>> cube(const Vec3& lo, const Vec3& hi) {
  // The bits of the corner number choose between lo and hi: bit 0 for x, bit 1 for y, bit 2 for z,
  // so corner 5 is (hi.x, lo.y, hi.z).
  auto v = [&](int i) { return Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
  // Corners run counterclockwise seen from outside. For {0, 2, 3, 1}, the face at lo.z, the cross
  // product of the edges from corner 0 to 2 and from 0 to 3 points to -z. Reordering a row would
  // turn its two triangles inwards and upset the tests that check hit directions.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<triangle_t<3>> tris;
  for (const auto& q : quads) {
    tris.push_back(triangle_t<3>(v(q[0]), v(q[1]), v(q[2])));
    tris.push_back(triangle_t<3>(v(q[0]), v(q[2]), v(q[3])));
  }
  return tris;
}

TEST(AbbTreePlaneSection, MatchesTheSectionOfEveryTriangleInLeafOrder) {
  rng_t rng(23);
  const auto tris = random_simplices<3, 2>(rng, 2000);
  const abb_tree_t<3, 2> tree(tris);
  std::size_t total = 0;
  for (int q = 0; q < 40; q++) {
    const plane_t plane(random_point<3>(rng), random_point<3>(rng, -1, 1));
    std::vector<segment_t<3>> expected;
    // Walks the leaves and not the input, because the tree reports its segments in leaf order and
    // the two lists are compared entry by entry. The comparison is exact, so the tree has to cut a
    // triangle just as the single-triangle function does.
    for (std::size_t i = 0; i < tree.leaves.size(); i++) {
      segment_t<3> seg{};
      if (is_intersect_triangle_plane(tree.simplex_at(i), plane, seg)) expected.push_back(seg);
    }
    std::vector<segment_t<3>> got;
    tree.intersect_plane(plane, got);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].p0, expected[i].p0);
      EXPECT_EQ(got[i].p1, expected[i].p1);
    }
    total += got.size();
  }
  EXPECT_GT(total, 0u);
}

TEST(AbbTreePlaneSection, ClosedMeshGivesClosedLoops) {
  const abb_tree_t<3, 2> tree(uv_sphere(2, 24, 12, Vec3(1, -1, 0.5)));
  const plane_t planes[] = {plane_t(Vec3(1, -1, 0.7), Vec3(0, 0, 1)), plane_t(Vec3(1.3, -1, 0.5), Vec3(1, 0.2, 0.1)),
                            plane_t(Vec3(0, 0, 0), Vec3(-0.3, 1, 0.5))};
  for (const auto& plane : planes) {
    std::vector<segment_t<3>> section;
    tree.intersect_plane(plane, section);
    ASSERT_GT(section.size(), 3u);
    for (const auto& seg : section) {
      EXPECT_NEAR(signed_dist_point_to_plane(seg.p0, plane), 0, 1e-9);
      EXPECT_NEAR(signed_dist_point_to_plane(seg.p1, plane), 0, 1e-9);
    }
    const auto loops = lines_to_polygons<3>(section);
    ASSERT_EQ(loops.size(), 1u);
    // A closed loop has as many corners as segments, so equal sizes mean that the single loop used
    // up the whole section.
    EXPECT_EQ(loops[0].size(), section.size());
  }
  std::vector<segment_t<3>> miss;
  tree.intersect_plane(plane_t(Vec3(0, 0, 10), Vec3(0, 0, 1)), miss);
  EXPECT_TRUE(miss.empty());
  // The section is not appended to what the vector already holds: a non-empty output vector is
  // refused, unlike in a box query.
  std::vector<segment_t<3>> not_empty(1);
  EXPECT_THROW(tree.intersect_plane(planes[0], not_empty), vorn::assertion_error);
}

TEST(AbbTreePlaneSection, APlaneThroughVerticesIsShiftedAlongItsNormal) {
  // An octahedron: the plane x = 0 passes through four of its six vertices.
  const Vec3 px(1, 0, 0), nx(-1, 0, 0), py(0, 1, 0), ny(0, -1, 0), pz(0, 0, 1), nz(0, 0, -1);
  const std::vector<triangle_t<3>> tris = {{px, py, pz}, {py, nx, pz}, {nx, ny, pz}, {ny, px, pz},
                                           {py, px, nz}, {nx, py, nz}, {ny, nx, nz}, {px, ny, nz}};
  const abb_tree_t<3, 2> tree(tris);
  std::vector<segment_t<3>> section;
  // The normal has length 1, so the distance the plane is shifted can be read directly from the x
  // coordinates of the section. The tolerance of 1e-15 is far below the shift itself and would
  // show a second shift.
  tree.intersect_plane(plane_t(Vec3(0, 0, 0), Vec3(1, 0, 0)), section);
  ASSERT_EQ(section.size(), 4u);  // one per triangle on the +x side, after one shift of 2e-8
  for (const auto& seg : section) {
    EXPECT_NEAR(seg.p0.x, 2e-8, 1e-15);
    EXPECT_NEAR(seg.p1.x, 2e-8, 1e-15);
  }
  EXPECT_EQ(lines_to_polygons<3>(section).size(), 1u);
}

// A normal so short that the shifts cannot move the plane off the vertex: the
// section gives up after a bounded number of shifts and names the plane.
TEST(AbbTreePlaneSection, EndlessDegeneracyEndsWithAnErrorNamingThePlane) {
  const abb_tree_t<3, 2> tree(cube(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  std::vector<segment_t<3>> section;
  try {
    tree.intersect_plane(plane_t(Vec3(0, 0, 0), Vec3(1e-300, 0, 0)), section);
    FAIL() << "expected a degeneracy_error";
  } catch (const degeneracy_error& e) {
    // The number is matched in two pieces, its leading 1 here and its exponent on the next line,
    // so the test does not depend on how many digits are printed between them.
    EXPECT_THAT(e.what(), testing::HasSubstr("intersect_plane: the plane through (0, 0, 0) with normal (1"));
    EXPECT_THAT(e.what(), testing::HasSubstr("e-300, 0, 0)"));
    EXPECT_THAT(e.what(), testing::HasSubstr("after 64 shifts"));
  }
  EXPECT_TRUE(section.empty());
}

// The build and the sections spread over threads give what one thread
// gives: the same leaves in the same order, the same inner nodes (boxes and
// children by position) and the same loops, on random triangles with
// clusters of identical ones (whose splits fall back to the middle).
struct tree_layout {
  std::vector<int> ids;
  std::vector<box_t<3>> boxes;                    // leaves, then inner nodes
  std::vector<std::pair<long, long>> children;    // per inner node: leaf i as i, inner node j as -1 - j
  long root = 0;
};
tree_layout layout_of(const abb_tree_t<3, 2>& tree) {
  // Turns references into plain numbers that can be compared between trees. Leaves map to 0 and
  // up, inner nodes to -1 and down, so leaf 0 and inner node 0 (-1) cannot be confused; inner node
  // 3 becomes -4.
  auto position = [&](abb_tree_t<3, 2>::node_ref r) { return tree.is_leaf(r) ? long(tree.leaf_position(r)) : -1 - long(r); };
  tree_layout out;
  for (std::size_t i = 0; i < tree.leaves.size(); i++) {
    out.ids.push_back(tree.leaves[i].id);
    out.boxes.push_back(tree.node_box(tree.leaf_ref(i)));
  }
  for (std::size_t j = 0; j < tree.nonleaves.size(); j++) {
    const auto& node = tree.nonleaves[j];
    out.boxes.push_back(node.box);
    out.children.emplace_back(position(node.left), position(node.right));
  }
  out.root = position(tree.root());
  return out;
}

std::vector<triangle_t<3>> clustered_triangles(rng_t& rng, int n) {
  auto tris = random_simplices<3, 2>(rng, n);
  // Overwrites every fifth triangle with the first one, n / 8 times: for n = 80 the positions are
  // 0, 5, ..., 45. Copies are spread through the input instead of standing together, so the build
  // itself has to bring them into one cluster.
  for (int i = 0; i < n / 8; i++) tris[std::size_t(i) * 5 % tris.size()] = tris[0];
  return tris;
}

TEST(AbbTreeThreads, BuildsTheTreeOfOneThread) {
  rng_t rng(20261218);
  // Lies above the size from which the tree is built in parallel; a smaller input would not
  // exercise the threaded path.
  const int n = int(abb_tree_t<3, 2>::parallel_build_minimum) + 4321;
  const auto tris = clustered_triangles(rng, n);
  run_state one;
  one.threads = 1;
  tree_layout want;
  {
    // The block ends the single-thread state before the loop puts its own state in force. The tree
    // is a temporary, and its layout is copied out before it is destroyed.
    scoped_run_state in_force(one);
    want = layout_of(abb_tree_t<3, 2>(tris));
  }
  for (int threads : {2, 5}) {
    SCOPED_TRACE(threads);
    run_state many;
    many.threads = threads;
    scoped_run_state in_force(many);
    const abb_tree_t<3, 2> tree(tris);
    const tree_layout got = layout_of(tree);
    EXPECT_EQ(got.ids, want.ids);
    EXPECT_TRUE(got.boxes == want.boxes);
    EXPECT_EQ(got.children, want.children);
    EXPECT_EQ(got.root, want.root);
    // One structural check is enough, because the comparisons above already require the same
    // layout at the other thread count.
    if (threads == 2) expect_well_formed(tree, tris);
  }
}

// Each plane's loops are those of its own section linked, in plane order,
// whatever the thread count.
TEST(AbbTreeThreads, SectionLoopsMatchEachPlaneCutAlone) {
  // The spheres, of radius 2 and 1, lie more than 5 apart and do not touch, so a plane can miss
  // both, cut one, or cut both and give two loops. The order of loops within a plane is therefore
  // compared too.
  auto tris = uv_sphere(2, 40, 20, Vec3(1, -1, 0.5));
  const auto second = uv_sphere(1, 30, 15, Vec3(6, 0, 0));
  tris.insert(tris.end(), second.begin(), second.end());
  const abb_tree_t<3, 2> tree(tris);
  rng_t rng(77);
  std::vector<plane_t> planes;
  for (int i = 0; i < 40; i++) planes.emplace_back(random_point<3>(rng, -1, 7), random_point<3>(rng, -1, 1));
  std::vector<std::vector<std::vector<Vec3>>> want;
  size_t loops = 0;
  for (const auto& plane : planes) {
    std::vector<segment_t<3>> section;
    tree.intersect_plane(plane, section);
    want.push_back(lines_to_polygons<3>(section));
    loops += want.back().size();
  }
  EXPECT_GT(loops, 10u);
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    run_state state;
    state.threads = threads;
    scoped_run_state in_force(state);
    // Exact equality over planes, loops and points: neither the order in which threads finish nor
    // the point at which a loop starts may show in the result.
    EXPECT_TRUE(section_loops(tree, planes) == want);
  }
}

// A plane the sections cannot get off a vertex fails the call with the
// error of the first such plane, as one thread would meet it.
TEST(AbbTreeThreads, SectionLoopsFailWithTheFirstFailingPlane) {
  const abb_tree_t<3, 2> tree(cube(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  std::vector<plane_t> planes;
  for (int i = 0; i < 12; i++) planes.emplace_back(Vec3(0.05 + 0.07 * i, 0.5, 0.5), Vec3(1, 0.1, 0.2));
  // Two planes fail, and the one at index 3 has to be reported. On several threads the one at
  // index 9 may be reached first, so the call cannot simply pass on whichever error occurs
  // earliest in time. The message tells them apart by the point they pass through, (0, 0, 0) or
  // (1, 1, 1).
  planes[3] = plane_t(Vec3(0, 0, 0), Vec3(1e-300, 0, 0));
  planes[9] = plane_t(Vec3(1, 1, 1), Vec3(0, 1e-300, 0));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    run_state state;
    state.threads = threads;
    scoped_run_state in_force(state);
    try {
      section_loops(tree, planes);
      ADD_FAILURE() << "no error";
    } catch (const degeneracy_error& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr("the plane through (0, 0, 0)"));
    }
  }
}

// ---------------------------------------------------------------------------
// Ray casts

// Moeller-Trumbore with a margin: 1 a clear hit, 0 a clear miss, -1 too close to call.
int reference_hit(const Vec3& p0, const Vec3& p1, const triangle_t<3>& tri, double& t) {
  // Solves p0 + t * dir = tri.p0 + u * e1 + v * e2 and judges t and the three barycentric weights
  // against a small band. For the triangle (0,0,0), (1,0,0), (0,1,0) and a segment from (0.2, 0.3,
  // 1) to (0.2, 0.3, -1) it finds u = 0.2, v = 0.3, w = 0.5, t = 0.5 and returns 1. Results within
  // 1e-9 of an edge or an end, and nearly parallel segments, return -1, so callers must not expect
  // either outcome there; t is not set in the parallel case.
  const double margin = 1e-9;
  const Vec3 e1 = tri.p1 - tri.p0, e2 = tri.p2 - tri.p0, dir = p1 - p0;
  const Vec3 pv = vorn::cross(dir, e2);
  const double det = vorn::dot(e1, pv);
  if (std::abs(det) < 1e-12) return -1;
  const Vec3 tv = p0 - tri.p0;
  const double u = vorn::dot(tv, pv) / det;
  const Vec3 qv = vorn::cross(tv, e1);
  const double v = vorn::dot(dir, qv) / det;
  t = vorn::dot(e2, qv) / det;
  const double w = 1 - u - v;
  if (u < -margin || v < -margin || w < -margin || t < -margin || t > 1 + margin) return 0;
  if (u > margin && v > margin && w > margin && t > margin && t < 1 - margin) return 1;
  return -1;
}

TEST(AbbTreeRays, HitsMatchALinearScanInEveryOctant) {
  rng_t rng(31);
  const auto tris = random_simplices<3, 2>(rng, 1500);
  const abb_tree_t<3, 2> tree(tris);
  std::set<int> octants;
  std::size_t total = 0;
  for (int q = 0; q < 400; q++) {
    const Vec3 p0 = random_point<3>(rng, -0.2, 1.2), p1 = random_point<3>(rng, -0.2, 1.2);
    // Encodes the signs of the direction as a number from 0 to 7; a shift binds tighter than |, so
    // falling x and z give 1 | 4 = 5. The check after the loop then proves that the random
    // segments covered the eight sign combinations.
    octants.insert((p1.x < p0.x) | (p1.y < p0.y) << 1 | (p1.z < p0.z) << 2);
    std::vector<ray_intersection_result_t<3>> hits;
    tree.ray_intersection(p0, p1, hits);
    std::map<int, double> got;
    for (const auto& h : hits) {
      EXPECT_FALSE(got.count(h.leaf->id)) << "one record per leaf";
      got[h.leaf->id] = h.t;
      EXPECT_NEAR(vorn::distance(h.point, p0 + (p1 - p0) * h.t), 0, 1e-9);
      const triangle_t<3> tri = tree.simplex(*h.leaf);
      EXPECT_NEAR(vorn::distance(h.point, tri.p0 * h.barycentric.x + tri.p1 * h.barycentric.y + tri.p2 * h.barycentric.z), 0, 1e-9);
      const double dn = vorn::dot(p1 - p0, vorn::cross(tri.p1 - tri.p0, tri.p2 - tri.p0));
      // The flag is the negation of "strictly along the normal", so a product of zero counts as
      // against it.
      EXPECT_EQ(h.against_normal, !(dn > 0));
    }
    double nearest = DBL_MAX;
    for (std::size_t i = 0; i < tris.size(); i++) {
      double t = 0;
      const int ref = reference_hit(p0, p1, tris[i], t);
      // Clear hits must be reported and clear misses must not. The undecided result matches
      // neither branch, so rounding at an edge cannot make the test fail.
      if (ref == 1) {
        ASSERT_TRUE(got.count(int(i))) << "missed triangle " << i;
        EXPECT_NEAR(got[int(i)], t, 1e-9);
        nearest = std::min(nearest, got[int(i)]);
      } else if (ref == 0) {
        EXPECT_FALSE(got.count(int(i))) << "false hit on triangle " << i;
      }
    }
    ray_intersection_result_t<3> first;
    tree.ray_intersection(p0, p1, first);
    if (hits.empty()) {
      // A miss leaves the record as it was constructed: no leaf, and t at the largest double.
      EXPECT_EQ(first.leaf, nullptr);
      EXPECT_EQ(first.t, DBL_MAX);
    } else {
      EXPECT_EQ(first.t, std::min_element(hits.begin(), hits.end())->t);
      if (nearest < DBL_MAX) {
        EXPECT_LE(first.t, nearest);
      }
    }
    total += hits.size();
  }
  EXPECT_EQ(octants.size(), 8u);
  EXPECT_GT(total, 100u);
}

TEST(AbbTreeRays, EveryOctantHitsTheSameTriangle) {
  rng_t rng(4);
  auto tris = random_simplices<3, 2>(rng, 200);
  for (auto& t : tris) t = triangle_t<3>(t.p0 + Vec3(5, 5, 5), t.p1 + Vec3(5, 5, 5), t.p2 + Vec3(5, 5, 5));
  tris.push_back(triangle_t<3>(Vec3(-1, -1, 0), Vec3(2, -1, 0), Vec3(-1, 2, 0)));  // id 200, around the origin
  const abb_tree_t<3, 2> tree(tris);
  for (int k = 0; k < 8; k++) {
    SCOPED_TRACE(k);
    // Mirrors one segment through the origin into the eight octants. The crossing stays at the
    // origin, strictly inside triangle 200, and at t = 0.5, so the answers may differ in the
    // direction flag alone. The other triangles were moved by 5 along each axis and are out of
    // reach.
    const Vec3 sign(k & 1 ? -1 : 1, k & 2 ? -1 : 1, k & 4 ? -1 : 1);
    const Vec3 p0 = Vec3(-0.2, -0.3, -1) * sign, p1 = Vec3(0.2, 0.3, 1) * sign;
    ray_intersection_result_t<3> hit;
    tree.ray_intersection(p0, p1, hit);
    ASSERT_NE(hit.leaf, nullptr);
    EXPECT_EQ(hit.leaf->id, 200);
    EXPECT_NEAR(hit.t, 0.5, 1e-12);
    EXPECT_EQ(hit.against_normal, sign.z < 0);  // the triangle's normal points to +z
  }
}

TEST(AbbTreeRays, SegmentEndsAndStartsCount) {
  const abb_tree_t<3, 2> tree(std::vector<triangle_t<3>>{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}});
  struct end_case {
    const char* name;
    Vec3 p0, p1;
    bool hit;
    double t;
  };
  // Both ends of the segment belong to it, so t = 0 and t = 1 count as hits. A segment of zero
  // length and one lying in the triangle's plane have no single crossing and report nothing, even
  // though they touch the triangle.
  const end_case cases[] = {
      {"ends on the triangle", Vec3(0.2, 0.2, 1), Vec3(0.2, 0.2, 0), true, 1},
      {"starts on the triangle", Vec3(0.2, 0.2, 0), Vec3(0.2, 0.2, -1), true, 0},
      {"stops short", Vec3(0.2, 0.2, 1), Vec3(0.2, 0.2, 0.01), false, 0},
      {"zero length on the triangle", Vec3(0.2, 0.2, 0), Vec3(0.2, 0.2, 0), false, 0},
      {"parallel in the plane", Vec3(-1, 0.2, 0), Vec3(2, 0.2, 0), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ray_intersection_result_t<3>> hits;
    tree.ray_intersection(c.p0, c.p1, hits);
    ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
    if (c.hit) {
      EXPECT_EQ(hits[0].t, c.t);
    }
  }
}

TEST(AbbTreeRays, FirstHitKeepsTheEarliestOfEqualHitsAndRespectsThePresetT) {
  // Two coincident triangles and one behind them.
  const triangle_t<3> a(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  const triangle_t<3> far(Vec3(0, 0, -0.5), Vec3(1, 0, -0.5), Vec3(0, 1, -0.5));
  const abb_tree_t<3, 2> tree(std::vector<triangle_t<3>>{a, far, a});
  // The segment runs from z = 0.5 down to z = -1.5, a length of 2, so it meets the coincident
  // triangles at t = 0.25 and the far one at t = 0.5.
  const Vec3 p0(0.25, 0.25, 0.5), p1(0.25, 0.25, -1.5);
  ray_intersection_result_t<3> hit;
  tree.ray_intersection(p0, p1, hit);
  ASSERT_NE(hit.leaf, nullptr);
  EXPECT_DOUBLE_EQ(hit.t, 0.25);
  const auto ids = leaf_ids(tree);
  // Ids 0 and 2 are the coincident triangles and id 1 the far one, so the first leaf whose id is
  // not 1 is the expected winner. A later hit with an equal t must not replace it.
  const auto first_a = std::find_if(ids.begin(), ids.end(), [](int id) { return id != 1; });
  EXPECT_EQ(hit.leaf->id, *first_a);
  ray_intersection_result_t<3> preset;
  // The t already in the record acts as an upper limit: the search accepts hits below it alone. A
  // reused record therefore has to be reset first, or it will hide hits beyond its old t.
  preset.t = 0.2;
  tree.ray_intersection(p0, p1, preset);
  EXPECT_EQ(preset.leaf, nullptr);  // every hit lies at t >= 0.2
  EXPECT_EQ(preset.t, 0.2);
  ray_intersection_result_t<3> beyond;
  beyond.t = 0.5;
  tree.ray_intersection(p0, p1, beyond);
  ASSERT_NE(beyond.leaf, nullptr);
  EXPECT_DOUBLE_EQ(beyond.t, 0.25);
}

TEST(AbbTreeRays, SharedEdgesAreHitOncePerTriangle) {
  const abb_tree_t<3, 2> tree(std::vector<triangle_t<3>>{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)},
                                                           {Vec3(1, 0, 0), Vec3(0, 0, 0), Vec3(0, -1, 0)}});
  std::vector<ray_intersection_result_t<3>> hits;
  // The segment passes through the middle of the edge the two triangles share. A crossing there is
  // reported by both, so a caller that counts crossings to tell inside from outside would count it
  // twice.
  tree.ray_intersection(Vec3(0.5, 0, 1), Vec3(0.5, 0, -1), hits);
  EXPECT_EQ(hits.size(), 2u);

}

TEST(AbbTreeRays, GrazingAndDirectionFlags) {
  const abb_tree_t<3, 2> tree(cube(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  ray_intersection_result_t<3> entering, leaving;
  tree.ray_intersection(Vec3(0.3, 0.4, 2), Vec3(0.3, 0.4, 0.5), entering);
  tree.ray_intersection(Vec3(0.3, 0.4, 0.5), Vec3(0.3, 0.4, 2), leaving);
  ASSERT_TRUE(entering.leaf && leaving.leaf);
  EXPECT_TRUE(entering.against_normal);
  EXPECT_FALSE(leaving.against_normal);
  EXPECT_FALSE(entering.grazing);
  const abb_tree_t<3, 2> flat(std::vector<triangle_t<3>>{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}});
  ray_intersection_result_t<3> graze;
  // Falls by 2e-9 in z while moving 0.4 in x, so it is almost parallel to the triangle. It is
  // still a hit, at t = 0.5, and the flag marks it as one whose position is poorly determined.
  flat.ray_intersection(Vec3(0.1, 0.2, 1e-9), Vec3(0.5, 0.2, -1e-9), graze);
  ASSERT_NE(graze.leaf, nullptr);
  EXPECT_TRUE(graze.grazing);
  EXPECT_NEAR(graze.t, 0.5, 1e-12);
}

// An axis-parallel query that runs exactly in the plane of a box face gives
// an undefined 0 * inf in the slab test; the triangles it meets on their
// boundary are still found, whichever axis the product falls on.
TEST(AbbTreeRays, AxisParallelQueriesInFacePlanesKeepTheirHits) {
  rng_t rng(6);
  struct face_case {
    const char* name;
    triangle_t<3> tri;  // its first edge holds the crossing
    Vec3 p0, p1;
    double t;
  };
  // In the first case the query runs along z at x = 0, which is also the face of the triangle's
  // box: the distance to that face is 0 and the inverse of the direction's x is infinite. The
  // product is not a number, and comparisons with it are false, so a slab test written the wrong
  // way round would drop the box and lose the hit. The other cases place the same product on y and
  // z.
  const face_case cases[] = {
      {"product on x", {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 1)}, Vec3(0, 0.5, -1), Vec3(0, 0.5, 1), 0.5},
      {"product on y", {Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(1, 1, 0)}, Vec3(0, 0, 0.5), Vec3(4, 0, 0.5), 0.25},
      {"product on z", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 1)}, Vec3(0.5, -1, 0), Vec3(0.5, 1, 0), 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tris = random_simplices<3, 2>(rng, 30);
    // Moves the random triangles out of the way, which leaves the added one, id 30, as the
    // expected single hit, while the tree still has inner boxes to pass through.
    for (auto& t : tris) t = triangle_t<3>(t.p0 + Vec3(3, 3, 3), t.p1 + Vec3(3, 3, 3), t.p2 + Vec3(3, 3, 3));
    tris.push_back(c.tri);
    const abb_tree_t<3, 2> tree(tris);
    std::vector<ray_intersection_result_t<3>> hits;
    tree.ray_intersection(c.p0, c.p1, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].leaf->id, 30);
    EXPECT_DOUBLE_EQ(hits[0].t, c.t);
  }
}

// Reference crossing of two 2D segments with a margin: 1 clear, 0 clear miss, -1 too close.
int reference_hit_2d(const Vec2& p0, const Vec2& p1, const segment_t<2>& s, double& t) {
  // Solves p0 + t * r = s.p0 + u * q with cross products. For a query from (0, 0) to (2, 0) and a
  // segment from (1, -1) to (1, 1), den is 4 and both t and u are 0.5, a clear hit. Nearly
  // parallel pairs and crossings within 1e-9 of an end are left undecided, and t is not set for
  // the parallel ones.
  const double margin = 1e-9;
  const Vec2 r = p1 - p0, q = s.p1 - s.p0;
  const double den = vorn::cross(r, q);
  if (std::abs(den) < 1e-12) return -1;
  t = vorn::cross(s.p0 - p0, q) / den;
  const double u = vorn::cross(s.p0 - p0, r) / den;
  if (t < -margin || t > 1 + margin || u < -margin || u > 1 + margin) return 0;
  if (t > margin && t < 1 - margin && u > margin && u < 1 - margin) return 1;
  return -1;
}

TEST(AbbTreeRays, PlanarHitsMatchALinearScanInEveryQuadrant) {
  rng_t rng(37);
  const auto segs = random_simplices<2, 1>(rng, 1500);
  const abb_tree_t<2, 1> tree(segs);
  std::set<int> quadrants;
  std::size_t total = 0;
  for (int q = 0; q < 400; q++) {
    const Vec2 p0 = random_point<2>(rng, -0.2, 1.2), p1 = random_point<2>(rng, -0.2, 1.2);
    quadrants.insert((p1.x < p0.x) | (p1.y < p0.y) << 1);
    std::vector<ray_intersection_result_t<2>> hits;
    tree.ray_intersection(p0, p1, hits);
    std::map<int, double> got;
    for (const auto& h : hits) got[h.leaf->id] = h.t;
    // The map merges repeated ids, so equal sizes mean that no leaf was reported twice.
    EXPECT_EQ(got.size(), hits.size());
    for (std::size_t i = 0; i < segs.size(); i++) {
      double t = 0;
      const int ref = reference_hit_2d(p0, p1, segs[i], t);
      if (ref == 1) {
        ASSERT_TRUE(got.count(int(i)));
        EXPECT_NEAR(got[int(i)], t, 1e-9);
      } else if (ref == 0) {
        EXPECT_FALSE(got.count(int(i)));
      }
    }
    ray_intersection_result_t<2> first;
    tree.ray_intersection(p0, p1, first);
    if (!hits.empty()) {
      EXPECT_EQ(first.t, std::min_element(hits.begin(), hits.end())->t);
    }
    total += hits.size();
  }
  EXPECT_EQ(quadrants.size(), 4u);
  EXPECT_GT(total, 100u);
}

TEST(AbbTreeRays, CollinearOverlapIsOneHit) {
  const abb_tree_t<2, 1> tree(std::vector<segment_t<2>>{{Vec2(0, 0), Vec2(2, 0)}, {Vec2(5, 5), Vec2(6, 5)}});
  std::vector<ray_intersection_result_t<2>> hits;
  // The query and the first segment share the whole stretch from x = 1 to x = 2, so no single
  // crossing point exists. The tree settles for one record; its t is deliberately left unchecked.
  tree.ray_intersection(Vec2(1, 0), Vec2(3, 0), hits);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].leaf->id, 0);
}

// ---------------------------------------------------------------------------
// Inside tests

// p inside the box [lo, hi]^3 shrunk by m on every side.
bool box_test(const Vec3& p, double lo, double hi, double m) {
  // A negative m grows the box instead. Being inside at m = -1e-6 but not at m = 1e-6 therefore
  // selects a thin shell around the surface, which the inside test uses to skip points too close
  // to call.
  return p.x > lo + m && p.x < hi - m && p.y > lo + m && p.y < hi - m && p.z > lo + m && p.z < hi - m;
}

// Rotation taking the unit axes onto three orthonormal columns.
struct rotation_t {
  // The columns are the images of the x, y and z axes: applied to (1, 0, 0) the operator returns
  // c0.
  Vec3 c0, c1, c2;
  Vec3 operator()(const Vec3& p) const { return c0 * p.x + c1 * p.y + c2 * p.z; }
};

// Takes the part of b along a away before normalising it, so the two are perpendicular, and
// completes them with a cross product. That makes the frame right-handed, a rotation without
// mirroring, so rotated triangles keep their outward orientation.
rotation_t random_rotation(rng_t& rng) {
  Vec3 a = random_point<3>(rng, -1, 1), b = random_point<3>(rng, -1, 1);
  a.normalize();
  b = (b - a * vorn::dot(a, b)).normalized();
  return {a, b, vorn::cross(a, b)};
}

TEST(AbbTreeInside, ClosedMeshesAgreeWithTheirShapes) {
  rng_t rng(41);
  struct mesh_case {
    const char* name;
    std::vector<triangle_t<3>> tris;
    bool (*inside)(const Vec3&);
    // Points for which the exact shape and its mesh may disagree. For the sphere the band is wide,
    // 0.95 to 1.01, because the flat faces lie slightly inside the true surface.
    bool (*unsure)(const Vec3&);
  };
  std::vector<triangle_t<3>> two_cubes = cube(Vec3(0, 0, 0), Vec3(1, 1, 1));
  for (const auto& t : cube(Vec3(2, 0, 0), Vec3(3, 1, 1))) two_cubes.push_back(t);
  const mesh_case cases[] = {
      {"unit cube", cube(Vec3(0, 0, 0), Vec3(1, 1, 1)), [](const Vec3& p) { return box_test(p, 0, 1, 0); },
       [](const Vec3& p) { return box_test(p, 0, 1, -1e-6) && !box_test(p, 0, 1, 1e-6); }},
      {"two cubes in a row", two_cubes,
       [](const Vec3& p) { return box_test(p, 0, 1, 0) || box_test(p - Vec3(2, 0, 0), 0, 1, 0); },
       [](const Vec3& p) {
         return (box_test(p, 0, 1, -1e-6) && !box_test(p, 0, 1, 1e-6)) ||
                (box_test(p - Vec3(2, 0, 0), 0, 1, -1e-6) && !box_test(p - Vec3(2, 0, 0), 0, 1, 1e-6));
       }},
      {"sphere", uv_sphere(1, 32, 16), [](const Vec3& p) { return p.magnitude() < 1; },
       [](const Vec3& p) { return p.magnitude() > 0.95 && p.magnitude() < 1.01; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rotated copies must answer alike: the query segment then runs in other octants.
    for (int turn = 0; turn < 4; turn++) {
      const rotation_t rot = turn == 0 ? rotation_t{Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)} : random_rotation(rng);
      std::vector<triangle_t<3>> tris;
      for (const auto& t : c.tris) tris.push_back(triangle_t<3>(rot(t.p0), rot(t.p1), rot(t.p2)));
      const abb_tree_t<3, 2> tree(tris);
      int inside = 0, outside = 0;
      for (int q = 0; q < 300; q++) {
        const Vec3 p = random_point<3>(rng, -1.5, 3.5);
        if (c.unsure(p)) continue;
        const bool expected = c.inside(p);
        // The expected answer is computed for the unrotated point, and the tree, built from
        // rotated triangles, is asked about the rotated one, so one reference serves all four
        // turns.
        EXPECT_EQ(tree.inside(rot(p)), expected) << p;
        (expected ? inside : outside)++;
      }
      // Guards against a vacuous pass: both answers have to occur among the points that were not
      // skipped.
      EXPECT_GT(inside, 0);
      EXPECT_GT(outside, 0);
    }
  }
}

// The first test segment runs to the tree's box corner + (1, 1, 1): from the
// centre of a cube or square it passes exactly through a corner shared by
// several faces, whose crossings cannot be counted reliably.
TEST(AbbTreeInside, TestSegmentsThroughSharedCornersAreRetaken) {
  const abb_tree_t<3, 2> unit(cube(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  std::vector<ray_intersection_result_t<3>> through_corner;
  // The tree's box ends at (1, 1, 1), so the end point (2, 2, 2) is that corner plus (1, 1, 1),
  // and this is the diagonal through the corner.
  unit.ray_intersection(Vec3(0.5, 0.5, 0.5), Vec3(2, 2, 2), through_corner);
  EXPECT_GE(through_corner.size(), 2u);  // the faces at the corner report it more than once
  EXPECT_TRUE(unit.inside(Vec3(0.5, 0.5, 0.5)));
  EXPECT_TRUE(unit.inside(Vec3(0.25, 0.25, 0.25)));
  EXPECT_FALSE(unit.inside(Vec3(-0.5, -0.5, -0.5)));
  EXPECT_FALSE(unit.inside(Vec3(5, -3, 0.5)));
  const abb_tree_t<2, 1> square(std::vector<segment_t<2>>{
      {Vec2(0, 0), Vec2(1, 0)}, {Vec2(1, 0), Vec2(1, 1)}, {Vec2(1, 1), Vec2(0, 1)}, {Vec2(0, 1), Vec2(0, 0)}});
  // The planar counterpart: from the centre, the segment to (2, 2) leaves through the corner (1,
  // 1) that two edges share.
  EXPECT_TRUE(square.inside(Vec2(0.5, 0.5)));
  EXPECT_FALSE(square.inside(Vec2(-1, -1)));
}

// A tree built over the faces of a mesh: leaf ids are face indices, and
// queries answer for the solid the mesh bounds.
TEST(AbbTreeInside, TreeOverAClosedMeshAnswersForItsSolid) {
  vorn::TriMesh mesh;
  std::vector<vorn::TriMesh::VertexHandle> v;
  for (int i = 0; i < 8; i++) v.push_back(mesh.add_vertex(Vec3(i & 1 ? 2 : 0, i & 2 ? 1 : 0, i & 4 ? 1 : 0)));
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    mesh.add_face(v[q[0]], v[q[1]], v[q[2]]);
    mesh.add_face(v[q[0]], v[q[2]], v[q[3]]);
  }
  ASSERT_NEAR(mesh.volume(), 2, 1e-12);
  std::vector<triangle_t<3>> tris;
  // Triangles are collected in the mesh's face order. The lookup of the hit face further down
  // turns a leaf id straight into a face handle, so skipping or reordering faces here would break
  // it.
  for (auto f : mesh.faces()) {
    const auto t = mesh.triangle(f);
    tris.push_back(triangle_t<3>(t.x0, t.x1, t.x2));
  }
  const abb_tree_t<3, 2> tree(tris);
  EXPECT_TRUE(tree.box() == box_t<3>(Vec3(0, 0, 0), Vec3(2, 1, 1)));
  rng_t rng(47);
  for (int q = 0; q < 200; q++) {
    const Vec3 p = random_point<3>(rng, -0.5, 2.5);
    const bool expected = p.x > 0 && p.x < 2 && p.y > 0 && p.y < 1 && p.z > 0 && p.z < 1;
    EXPECT_EQ(tree.inside(p), expected) << p;
  }
  // Entering through the top face: that face's id and its outward normal.
  ray_intersection_result_t<3> hit;
  tree.ray_intersection(Vec3(1.5, 0.5, 3), Vec3(1.5, 0.5, 0.5), hit);
  ASSERT_NE(hit.leaf, nullptr);
  EXPECT_GT(mesh.normal_of(vorn::TriMesh::FaceHandle(hit.leaf->id)).z, 0.99);
  EXPECT_TRUE(hit.against_normal);
  std::vector<segment_t<3>> section;
  // The plane is x + y + z = 1.4. At the corners of the box that sum is a whole number from 0 to
  // 4, so the plane passes through no vertex and cuts the convex box in a single loop.
  tree.intersect_plane(plane_t(Vec3(0.7, 0.3, 0.4), Vec3(1, 1, 1)), section);
  const auto loops = lines_to_polygons<3>(section);
  ASSERT_EQ(loops.size(), 1u);
}

// Even-odd crossing count of the horizontal ray to the right of p.
bool reference_inside_2d(const std::vector<Vec2>& poly, const Vec2& p) {
  // j trails i by one and starts at the last vertex, so the closing edge is included. The test y >
  // p.y on both ends counts a vertex at exactly the height of p for one side only, and it skips
  // horizontal edges, which keeps the division from having a zero divisor.
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  return in;
}

TEST(AbbTreeInside, PolygonSetsAgreeWithEvenOddCounting) {
  rng_t rng(43);
  boost::random::uniform_real_distribution<double> radius(0.3, 1.0);
  for (int round = 0; round < 5; round++) {
    // A star-shaped outline with a square hole.
    std::vector<Vec2> star;
    for (int i = 0; i < 40; i++) {
      const double a = 2 * M_PI * i / 40, r = radius(rng);
      star.push_back(Vec2(r * std::cos(a), r * std::sin(a)));
    }
    // The corners of the hole lie about 0.14 from the origin, while the outline's radius is at
    // least 0.3 with 9 degrees between vertices, so the hole lies strictly inside whatever radii
    // are drawn.
    const std::vector<Vec2> hole = {Vec2(-0.1, -0.1), Vec2(-0.1, 0.1), Vec2(0.1, 0.1), Vec2(0.1, -0.1)};
    std::vector<segment_t<2>> edges;
    for (const std::vector<Vec2>* poly : std::vector<const std::vector<Vec2>*>{&star, &hole})
      for (std::size_t i = 0; i < poly->size(); i++) edges.push_back(segment_t<2>((*poly)[i], (*poly)[(i + 1) % poly->size()]));
    const abb_tree_t<2, 1> tree(edges);
    int inside = 0;
    for (int q = 0; q < 300; q++) {
      const Vec2 p = random_point<2>(rng, -1.2, 1.2);
      double nearest = inf;
      for (const auto& e : edges) nearest = std::min(nearest, e.distance(p));
      // Close to an edge the reference and the tree may round to different sides, so such points
      // are skipped.
      if (nearest < 1e-6) continue;
      // A point belongs to the region if it is inside exactly one of the two polygons. As the hole
      // lies within the star, that means inside the star and outside the hole, which is what
      // counting crossings over both sets of edges together gives.
      const bool expected = reference_inside_2d(star, p) != reference_inside_2d(hole, p);
      EXPECT_EQ(tree.inside(p), expected) << p;
      inside += expected;
    }
    EXPECT_GT(inside, 0);
  }
  const abb_tree_t<2, 1> square(std::vector<segment_t<2>>{
      {Vec2(0, 0), Vec2(1, 0)}, {Vec2(1, 0), Vec2(1, 1)}, {Vec2(1, 1), Vec2(0, 1)}, {Vec2(0, 1), Vec2(0, 0)}});
  EXPECT_TRUE(square.inside(Vec2(0.3, 0.6)));
  EXPECT_FALSE(square.inside(Vec2(1.3, 0.6)));
}

}  // namespace
}  // namespace plyvex
