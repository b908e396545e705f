#include "fab/geom/polygon-boolean.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <exception>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "fab/base/exceptions.h"
#include "fab/base/random.h"
#include "fab/geom/errors.h"
#include "fab/geom/huge-pages.h"
#include "fab/geom/run-state.h"

namespace plyvex {

using vorn::Vec2;
using polys_t = std::vector<std::vector<Vec2>>;

namespace {

// Each coordinate moves by less than this fraction of the set's larger
// extent: enough to pull coincident points and edges of different loops
// apart, far below any length the callers cut.
constexpr double jitter_fraction = 1e-9;
// An offset is drawn again only when rounding lands on the open end of its
// range; past this many draws the range is too small to hold one.
constexpr int max_offset_draws = 64;
// Rounding can leave the crossings of nearly coincident edges inconsistent;
// the whole set is then jittered again with the next draws, this many times
// at most.
constexpr int max_attempts = 4;
// Features narrower than this many jitter amplitudes are the slivers, steps
// and spikes that the jitter opens between coincident input edges (up to
// about 3 amplitudes, more when an operand is itself a jittered result);
// results drop them.
constexpr double sliver_widths = 10.0;
// Edges per leaf of the engine's edge tree.
constexpr int leaf_size = 8;
// Where the tree serves the pair search, the start rays go through the grid
// of cells (edge_grid_t) once a call needs more than this many: below,
// listing the cells' edges costs more than it saves.
constexpr int rays_before_grid = 64;
// The grid serves the pair search when that makes at most this many box
// tests an edge (edges spread evenly; crowded cells cost the square of
// their count).
constexpr double grid_tests_per_edge = 16;
// Edges a grid cell on average, and the most cells along a side.
constexpr double grid_edges_per_cell = 4;
constexpr int max_grid_side = 1 << 14;
// An edge spanning this many cells or more along either axis is long; with
// more long edges than max_long_edges there is no grid.
constexpr int long_cells = 8;
constexpr int max_long_edges = 64;
// Up to this many hits on one edge are sorted by insertion.
constexpr int few_hits = 16;
// The crossing search is shared among threads (run_state::threads), one
// for each this many edges at most: with less work a thread costs more to
// start and to wait for (on a busy machine) than it saves.
constexpr size_t edges_per_thread = 65536;
// Pieces of the crossing search a thread (a few, so uneven pieces even out).
constexpr size_t tasks_per_thread = 8;
// A thread's engine keeps its arrays after calls of up to this many points
// (vertices and crossings; some 300 bytes a point). After larger ones it
// keeps their addresses but hands the pages back lazily: the system takes
// them when it needs memory, and until it does, the next call writes to
// them without faulting them in again. The hand-back walks the arrays'
// whole room, so it is made once after each large call, not after every
// smaller call that follows it.
constexpr int keep_edges = 1 << 18;

enum class rule_t { winding, parity };

// The engine's arrays run to tens of megabytes for large sets, and fresh
// pages are dear to fault in: room for n elements is reserved with the
// huge-page hint before anything is written (huge-pages.h).
template <class T>
void room(std::vector<T>& v, size_t n) {
  reserve_huge(v, n);
}

// Empties v, keeping its capacity, and tells the system it may take back
// the huge pages inside its storage whenever it needs them (their contents
// are not read again before they are written). Only huge pages: small
// pages handed back so are taken at once on some systems, and then cost a
// fault each again.
template <class T>
void release_lazily(std::vector<T>& v) {
  v.clear();
#ifdef MADV_FREE
  const uintptr_t page = uintptr_t(1) << 21;
  const uintptr_t begin = (uintptr_t(v.data()) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(v.data() + v.capacity())) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
#endif
}

// push_back that grows the array the same way (out of line: it is rare,
// and the push itself stays short enough to inline).
template <class T>
[[gnu::noinline]] void grow(std::vector<T>& v) {
  reserve_huge(v, std::max<size_t>(1024, 2 * v.capacity()));
}
template <class T>
inline void push(std::vector<T>& v, const T& x) {
  if (v.size() == v.capacity()) [[unlikely]] grow(v);
  v.push_back(x);
}

// The draws of rng_t (the 32-bit Mersenne twister) from its default seed
// 5489, the very same numbers, made a block of 624 at a time: the state is
// renewed and every word tempered in plain loops the compiler runs on
// vector registers, where the general engine does one word a call.
class mt_block_t {
 public:
  mt_block_t() {
    state[0] = 5489u;
    for (uint32_t i = 1; i < n; ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
  }
  uint32_t operator()() {
    if (next == n) refill();
    return out[next++];
  }

 private:
  static constexpr uint32_t n = 624, m = 397, upper = 0x80000000u, lower = 0x7fffffffu, a = 0x9908b0dfu;
  uint32_t state[n], out[n];
  uint32_t next = n;

  static uint32_t mix(uint32_t hi, uint32_t lo, uint32_t far) {
    const uint32_t y = (hi & upper) | (lo & lower);
    return far ^ (y >> 1) ^ (-(y & 1u) & a);
  }
  void refill() {
    for (uint32_t i = 0; i < n - m; ++i) state[i] = mix(state[i], state[i + 1], state[i + m]);
    for (uint32_t i = n - m; i < n - 1; ++i) state[i] = mix(state[i], state[i + 1], state[i + m - n]);
    state[n - 1] = mix(state[n - 1], state[0], state[m - 1]);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t y = state[i];
      y ^= y >> 11;
      y ^= (y << 7) & 0x9d2c5680u;
      y ^= (y << 15) & 0xefc60000u;
      out[i] = y ^ (y >> 18);
    }
    next = 0;
  }
};

// The bits of a finite x as an unsigned integer of the same order (-0 and
// +0 alike).
inline uint64_t ordered_bits(double x) {
  const uint64_t u = std::bit_cast<uint64_t>(x + 0.0);
  return u >> 63 ? ~u : u | uint64_t(1) << 63;
}

// Sorts (key, value) pairs by key, equal keys kept in their order: a radix
// sort by bytes, skipping the bytes all keys share.
template <class T>
void sort_stable_by_key(std::vector<std::pair<uint64_t, T>>& v, std::vector<std::pair<uint64_t, T>>& tmp) {
  constexpr int bytes = 8, buckets = 256;
  int count[bytes][buckets] = {};
  for (const auto& p : v)
    for (int d = 0; d < bytes; ++d) ++count[d][(p.first >> (8 * d)) & 0xff];
  tmp.resize(v.size());
  for (int d = 0; d < bytes; ++d) {
    int* cd = count[d];
    if (v.empty() || cd[(v[0].first >> (8 * d)) & 0xff] == int(v.size())) continue;
    for (int b = 0, sum = 0; b < buckets; ++b) {
      const int c = cd[b];
      cd[b] = sum;
      sum += c;
    }
    for (const auto& p : v) tmp[cd[(p.first >> (8 * d)) & 0xff]++] = p;
    v.swap(tmp);
  }
}

// Twice the signed area of (a, b, c): positive when c lies left of a->b.
inline double orient(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}
// Side of a value: a point on a line counts as lying on its left. Every test
// of one point against one line gives the same answer, so crossings at shared
// vertices are counted exactly once.
inline bool left_of(double o) { return o >= 0; }

struct edge_t {
  double ax, ay, bx, by;
};

// Proper crossing of e with f by the side rule above: true with the
// parameters along both (in [0, 1]) and whether e's start lies left of f.
inline bool crossing(const edge_t& e, const edge_t& f, double& te, double& tf, bool& a_left) {
  double oc = orient(e.ax, e.ay, e.bx, e.by, f.ax, f.ay);
  double od = orient(e.ax, e.ay, e.bx, e.by, f.bx, f.by);
  if (left_of(oc) == left_of(od)) return false;
  double oa = orient(f.ax, f.ay, f.bx, f.by, e.ax, e.ay);
  double ob = orient(f.ax, f.ay, f.bx, f.by, e.bx, e.by);
  if (left_of(oa) == left_of(ob)) return false;
  te = std::clamp(oa / (oa - ob), 0.0, 1.0);
  tf = std::clamp(oc / (oc - od), 0.0, 1.0);
  a_left = left_of(oa);
  return true;
}

// Static bounding-box hierarchy over the edges, a few edges per leaf; every
// node covers a contiguous range of the leaf order. The leaf order follows a
// Z-order curve through the edges' midpoints (one radix sort), and every
// range splits where the highest bit in which its codes differ turns to one
// (a square cell of the curve halved), in its middle when all codes agree:
// building costs a sort and one pass.
class edge_tree_t {
 public:
  struct box_t {
    double x0, y0, x1, y1;
  };
  struct node_t {
    box_t box;
    int lo, hi;       // range in leaf order
    int left, right;  // children, -1 for a leaf
  };
  std::vector<node_t> nodes;
  std::vector<int> order;     // leaf position -> edge number
  std::vector<box_t> boxes;   // box of the edge at each leaf position
  std::vector<int> succ;      // the edge after it along its loop, at each leaf position

  // Rebuilds the tree over edges (next: the edge after each along its
  // loop), reusing the storage of the last build.
  void build(const std::vector<edge_t>& edges, const std::vector<int>& next) {
    int n = int(edges.size());
    nodes.clear();
    room(order, n);
    order.resize(n);
    if (n == 0) return;
    sort_by_curve(edges);
    room(boxes, n);
    boxes.resize(n);
    room(succ, n);
    succ.resize(n);
    for (int p = 0; p < n; ++p) {
      succ[p] = next[order[p]];
      const edge_t& e = edges[order[p]];
      boxes[p] = box_t{std::min(e.ax, e.bx), std::min(e.ay, e.by), std::max(e.ax, e.bx), std::max(e.ay, e.by)};
    }
    room(nodes, 2 * (n / leaf_size + 1));
    build_range(0, n);
  }

  // Closed boxes meet; all four comparisons are made, without branches.
  static bool meet(const box_t& a, const box_t& b) {
#ifdef __SSE2__
    // Both axes at once: (x0, y0) of each against (x1, y1) of the other.
    const __m128d a0 = _mm_loadu_pd(&a.x0), a1 = _mm_loadu_pd(&a.x1);
    const __m128d b0 = _mm_loadu_pd(&b.x0), b1 = _mm_loadu_pd(&b.x1);
    return _mm_movemask_pd(_mm_and_pd(_mm_cmple_pd(a0, b1), _mm_cmpge_pd(a1, b0))) == 3;
#else
    return (a.x0 <= b.x1) & (a.x1 >= b.x0) & (a.y0 <= b.y1) & (a.y1 >= b.y0);
#endif
  }

  // Calls f(edge number) for every edge whose box meets the closed query
  // box.
  template <class F>
  void overlap(const box_t& q, F&& f) const {
    if (nodes.empty()) return;
    std::vector<int>& stack = scratch;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
      const node_t& nd = nodes[stack.back()];
      stack.pop_back();
      if (!meet(nd.box, q)) continue;
      if (nd.left >= 0) {
        stack.push_back(nd.right);
        stack.push_back(nd.left);
        continue;
      }
      for (int p = nd.lo; p < nd.hi; ++p)
        if (meet(boxes[p], q)) f(order[p]);
    }
  }

  // Empties the arrays, their pages handed back lazily (release_lazily).
  void release() {
    release_lazily(nodes);
    release_lazily(order);
    release_lazily(boxes);
    release_lazily(succ);
    release_lazily(key);
    release_lazily(code);
    release_lazily(tmp);
  }

  // Calls f(e, f) once for every pair of different edges whose boxes meet,
  // but for neighbours along a loop.
  template <class F>
  void pairs(F&& f) const {
    if (!nodes.empty()) pairs_from({0, 0}, pair_stack, f);
  }

  // The node pairs whose pair searches together make the whole search, split
  // breadth-first until there are at least `want` of them or only leaves.
  void pair_tasks(size_t want, std::vector<std::pair<int, int>>& tasks) const {
    tasks.assign(1, {0, 0});
    std::vector<std::pair<int, int>> next;
    for (bool split = true; split && tasks.size() < want; tasks.swap(next)) {
      split = false;
      next.clear();
      for (auto [a, b] : tasks) {
        const node_t& A = nodes[a];
        const node_t& B = nodes[b];
        if (a == b && A.left >= 0) {
          next.insert(next.end(), {{A.left, A.left}, {A.right, A.right}, {A.left, A.right}});
          split = true;
        } else if (a == b || (A.left < 0 && B.left < 0)) {
          next.push_back({a, b});
        } else if (!meet(A.box, B.box)) {
          continue;
        } else if (B.left < 0 || (A.left >= 0 && A.hi - A.lo >= B.hi - B.lo)) {
          next.insert(next.end(), {{A.left, b}, {A.right, b}});
          split = true;
        } else {
          next.insert(next.end(), {{a, B.left}, {a, B.right}});
          split = true;
        }
      }
    }
  }

  // The pair search below one node pair, with the caller's stack.
  template <class F>
  void pairs_from(std::pair<int, int> start, std::vector<std::pair<int, int>>& stack, F&& f) const {
    // The stack grows before a step that may push three entries; the
    // entries are then written in place.
    size_t top = 0;
    if (stack.size() < 64) stack.resize(64);
    stack[top++] = start;
    while (top > 0) {
      auto [a, b] = stack[--top];
      if (top + 3 > stack.size()) stack.resize(2 * stack.size());
      const node_t& A = nodes[a];
      const node_t& B = nodes[b];
      if (a == b) {
        if (A.left < 0) {
          for (int p = A.lo; p < A.hi; ++p) leaf_pairs(p, p + 1, A.hi, f);
        } else {
          stack[top++] = {A.left, A.right};
          stack[top++] = {A.right, A.right};
          stack[top++] = {A.left, A.left};
        }
        continue;
      }
      if (!meet(A.box, B.box)) continue;
      if (A.left < 0 && B.left < 0) {
        for (int p = A.lo; p < A.hi; ++p)
          if (meet(boxes[p], B.box)) leaf_pairs(p, B.lo, B.hi, f);
      } else if (B.left < 0 || (A.left >= 0 && A.hi - A.lo >= B.hi - B.lo)) {
        stack[top++] = {A.right, b};
        stack[top++] = {A.left, b};
      } else {
        stack[top++] = {a, B.right};
        stack[top++] = {a, B.left};
      }
    }
  }

  // Calls f(edge number) for edges whose box meets the horizontal line
  // y = vy between x = lo and vx, nearest to vx first as far as the boxes
  // tell; f may raise lo (the nearest hit so far) to prune further boxes.
  template <class F>
  void leftward(double vx, double vy, double& lo, F&& f) const {
    if (nodes.empty()) return;
    std::vector<int>& stack = scratch;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
      const node_t& nd = nodes[stack.back()];
      stack.pop_back();
      if (nd.box.x0 > vx || nd.box.x1 < lo || nd.box.y0 > vy || nd.box.y1 < vy) continue;
      if (nd.left >= 0) {
        bool right_first = nodes[nd.right].box.x1 > nodes[nd.left].box.x1;
        stack.push_back(right_first ? nd.left : nd.right);
        stack.push_back(right_first ? nd.right : nd.left);
        continue;
      }
      for (int p = nd.lo; p < nd.hi; ++p) {
        const box_t& b = boxes[p];
        if (b.x0 > vx || b.x1 < lo || b.y0 > vy || b.y1 < vy) continue;
        f(order[p]);
      }
    }
  }

 private:
  // Calls f for the edge at leaf position p and each edge at positions lo to
  // hi - 1 (at most a leaf) whose box meets p's and that does not follow or
  // precede it along its loop (those two always meet at their shared end);
  // all of them are tested first, without branches, and only the matches
  // called.
  template <class F>
  void leaf_pairs(int p, int lo, int hi, F&& f) const {
    int match[leaf_size];
    int count = 0;
    const box_t bp = boxes[p];
    const int ep = order[p], sp = succ[p];
    for (int q = lo; q < hi; ++q) {
      match[count] = q;
      count += meet(bp, boxes[q]) & (order[q] != sp) & (succ[q] != ep);
    }
    for (int i = 0; i < count; ++i) f(order[p], order[match[i]]);
  }

  mutable std::vector<int> scratch;
  mutable std::vector<std::pair<int, int>> pair_stack;
  // During the build: the curve code of each edge, a radix pass's output and
  // the code at each leaf position.
  std::vector<uint64_t> key, tmp;
  std::vector<uint32_t> code;
  std::vector<int> histogram;

  // Spreads the low 16 bits of v to the even bits.
  static uint32_t spread(uint32_t v) {
    v &= 0xffff;
    v = (v | (v << 8)) & 0x00ff00ff;
    v = (v | (v << 4)) & 0x0f0f0f0f;
    v = (v | (v << 2)) & 0x33333333;
    v = (v | (v << 1)) & 0x55555555;
    return v;
  }

  // order = the edges by the Z-order code of their midpoints (16 bits a
  // coordinate), equal codes by edge number: a stable radix sort.
  void sort_by_curve(const std::vector<edge_t>& edges) {
    int n = int(edges.size());
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const edge_t& e : edges) {
      double kx = e.ax + e.bx, ky = e.ay + e.by;
      x0 = std::min(x0, kx);
      x1 = std::max(x1, kx);
      y0 = std::min(y0, ky);
      y1 = std::max(y1, ky);
    }
    double sx = x1 > x0 ? 65535.0 / (x1 - x0) : 0, sy = y1 > y0 ? 65535.0 / (y1 - y0) : 0;
    // Code and edge number in one word, sorted by the code in three passes
    // of 11 bits: a stable sort, so equal codes stay by edge number.
    room(key, n);
    room(tmp, n);
    key.resize(n);
    tmp.resize(n);
    constexpr int digit = 11, buckets = 1 << digit;
    std::vector<int>& count = histogram;
    count.assign(3 * buckets, 0);
    for (int i = 0; i < n; ++i) {
      const edge_t& e = edges[i];
      uint32_t qx = uint32_t((e.ax + e.bx - x0) * sx), qy = uint32_t((e.ay + e.by - y0) * sy);
      const uint32_t c = spread(qx) | (spread(qy) << 1);
      key[i] = uint64_t(c) << 32 | uint32_t(i);
      for (int d = 0; d < 3; ++d) ++count[d * buckets + ((c >> (d * digit)) & (buckets - 1))];
    }
    for (int d = 0; d < 3; ++d) {
      int* cd = count.data() + d * buckets;
      for (int b = 0, sum = 0; b < buckets; ++b) {
        int c = cd[b];
        cd[b] = sum;
        sum += c;
      }
      const int shift = 32 + d * digit;
      for (int i = 0; i < n; ++i) tmp[cd[(key[i] >> shift) & (buckets - 1)]++] = key[i];
      key.swap(tmp);
    }
    room(code, n);
    code.resize(n);
    for (int p = 0; p < n; ++p) {
      order[p] = int(uint32_t(key[p]));
      code[p] = uint32_t(key[p] >> 32);
    }
  }

  int build_range(int lo, int hi) {
    int ni = int(nodes.size());
    nodes.push_back(node_t{});
    node_t nd{box_t{INFINITY, INFINITY, -INFINITY, -INFINITY}, lo, hi, -1, -1};
    if (hi - lo > leaf_size) {
      int mid = lo + (hi - lo) / 2;
      uint32_t differ = code[lo] ^ code[hi - 1];
      if (differ != 0) {
        uint32_t bit = uint32_t(1) << (31 - __builtin_clz(differ));
        mid = int(std::partition_point(code.begin() + lo, code.begin() + hi, [bit](uint32_t c) { return !(c & bit); }) -
                  code.begin());
      }
      nd.left = build_range(lo, mid);
      nd.right = build_range(mid, hi);
      const box_t &l = nodes[nd.left].box, &r = nodes[nd.right].box;
      nd.box = box_t{std::min(l.x0, r.x0), std::min(l.y0, r.y0), std::max(l.x1, r.x1), std::max(l.y1, r.y1)};
    } else {
      for (int p = lo; p < hi; ++p) {
        const box_t& b = boxes[p];
        nd.box = box_t{std::min(nd.box.x0, b.x0), std::min(nd.box.y0, b.y0), std::max(nd.box.x1, b.x1),
                       std::max(nd.box.y1, b.y1)};
      }
    }
    nodes[ni] = nd;
    return ni;
  }
};

// A uniform grid of cells over the edges, each cell listing the edges whose
// boxes meet it. Where the edges spread evenly (few to a cell) it serves the
// search for crossings in place of the tree: the pairs of every cell are
// tested, each pair in the one cell holding the lower-left corner of the
// common part of its boxes. It also serves the start rays of many loops: a
// leftward ray tests the edges of the cells it passes, nearest cell first,
// and stops after the first cell that lies wholly right of the nearest hit
// so far. Edges that span many cells are kept aside in a list that every
// ray and every pair search walks; with more than a few of them there is no
// grid, and the tree serves both.
class edge_grid_t {
 public:
  using box_t = edge_tree_t::box_t;

  // Sizes the grid over edges (within the box x0..x1, y0..y1) and counts
  // the edges of every cell; false (no grid) where long edges abound.
  bool count(const std::vector<edge_t>& edges, double bx0, double by0, double bx1, double by1) {
    const int n = int(edges.size());
    cell_begin.clear();
    items.clear();
    long_items.clear();
    filled = false;
    if (n == 0) return false;
    const double wx = std::max(bx1 - bx0, 1e-300), wy = std::max(by1 - by0, 1e-300);
    // About grid_edges_per_cell edges a cell, cells square where the box
    // allows.
    const double cells = std::max(1.0, double(n) / grid_edges_per_cell);
    const double side = std::sqrt(wx * wy / cells);
    nx = std::clamp(int(wx / side), 1, max_grid_side);
    ny = std::clamp(int(wy / side), 1, max_grid_side);
    x0 = bx0;
    y0 = by0;
    sx = nx / wx;
    sy = ny / wy;
    room(cell_begin, size_t(nx) * ny + 1);
    cell_begin.assign(size_t(nx) * ny + 1, 0);
    long_edges = 0;
    long_cells_walked = 0;
    for (int e = 0; e < n; ++e) {
      const span_t sp = span(box_of(edges[e]));
      if (is_long(sp)) {
        if (++long_edges > max_long_edges) return false;
        long_cells_walked += double(sp.c1 - sp.c0 + 1) * (sp.r1 - sp.r0 + 1);
        continue;
      }
      for (int r = sp.r0; r <= sp.r1; ++r)
        for (int c = sp.c0; c <= sp.c1; ++c) ++cell_begin[size_t(r) * nx + c + 1];
    }
    return true;
  }

  // The box tests a pair search through the grid makes, about (after count).
  double pair_tests() const {
    double tests = 0, listed = 0;
    for (size_t i = 1; i < cell_begin.size(); ++i) {
      const double k = cell_begin[i];
      tests += k * (k - 1) / 2;
      listed += k;
    }
    return tests + long_cells_walked * listed / double(nx) / double(ny) +
           double(long_edges) * double(long_edges) / 2;
  }

  // Lists the edges of every cell, with what the searches read of them
  // (after count; next: the edge after each along its loop).
  void fill(const std::vector<edge_t>& edges, const std::vector<int>& next) {
    for (size_t i = 1; i < cell_begin.size(); ++i) cell_begin[i] += cell_begin[i - 1];
    room(items, size_t(cell_begin.back()));
    items.resize(size_t(cell_begin.back()));
    room(cursor, size_t(nx) * ny);
    cursor.assign(cell_begin.begin(), cell_begin.end() - 1);
    for (int e = 0; e < int(edges.size()); ++e) {
      item_t it;
      it.box = box_of(edges[e]);
      const span_t sp = span(it.box);
      it.edge = e;
      it.succ = next[e];
      it.c0 = sp.c0;
      it.r0 = sp.r0;
      if (is_long(sp)) {
        long_items.push_back(it);
        continue;
      }
      for (int r = sp.r0; r <= sp.r1; ++r)
        for (int c = sp.c0; c <= sp.c1; ++c) items[cursor[size_t(r) * nx + c]++] = it;
    }
    filled = true;
  }

  bool ready() const { return filled; }
  int rows() const { return ny; }

  // As edge_tree_t::leftward: calls f(edge number) for (at least) every
  // edge whose box meets the horizontal line y = vy between x = lo and vx,
  // where f may raise lo; an edge may be offered more than once.
  template <class F>
  void leftward(double vx, double vy, double& lo, F&& f) const {
    auto offer = [&](const item_t& it) {
      const box_t& b = it.box;
      if (b.x0 > vx || b.x1 < lo || b.y0 > vy || b.y1 < vy) return;
      f(it.edge);
    };
    for (const item_t& it : long_items) offer(it);
    const int r = row(vy);
    // An edge listed only in columns left of col(lo) ends left of lo.
    for (int c = col(vx); c >= 0 && c >= col(lo); --c) {
      const size_t cell = size_t(r) * nx + c;
      for (int i = cell_begin[cell]; i < cell_begin[cell + 1]; ++i) offer(items[i]);
    }
  }

  // Calls f(e, f) once for every pair of different edges listed in the
  // rows r_lo to r_hi - 1 whose boxes meet, but for neighbours along a
  // loop, in the cell of the lower-left corner of the boxes' common part.
  // The column and row of that corner are the larger of the two edges'
  // first columns and rows (col and row are monotone), so the pair is found
  // there and nowhere else.
  template <class F>
  void pairs_in_rows(int r_lo, int r_hi, F&& f) const {
    for (int r = r_lo; r < r_hi; ++r)
      for (int c = 0; c < nx; ++c) {
        const size_t at = size_t(r) * nx + c;
        const item_t* cell = items.data() + cell_begin[at];
        const int k = cell_begin[at + 1] - cell_begin[at];
        for (int i = 0; i + 1 < k; ++i) {
          const item_t& a = cell[i];
          const bool a_col = a.c0 == c, a_row = a.r0 == r;
          for (int j = i + 1; j < k; ++j) {
            const item_t& b = cell[j];
            // The corner's cell is this one when each axis starts here for
            // one edge at least (neither starts later: both are listed).
            if ((a_col | (b.c0 == c)) & (a_row | (b.r0 == r)) & (b.edge != a.succ) & (b.succ != a.edge) &
                edge_tree_t::meet(a.box, b.box))
              f(a.edge, b.edge);
          }
        }
      }
  }

  // Calls f(e, f) once for every pair of a long edge and another edge whose
  // boxes meet, but for neighbours along a loop.
  template <class F>
  void long_pairs(F&& f) const {
    for (size_t li = 0; li < long_items.size(); ++li) {
      const item_t& a = long_items[li];
      for (size_t lj = li + 1; lj < long_items.size(); ++lj) {
        const item_t& b = long_items[lj];
        if (b.edge != a.succ && b.succ != a.edge && edge_tree_t::meet(a.box, b.box)) f(a.edge, b.edge);
      }
      const span_t sa = span(a.box);
      for (int r = sa.r0; r <= sa.r1; ++r)
        for (int c = sa.c0; c <= sa.c1; ++c) {
          const size_t at = size_t(r) * nx + c;
          for (int i = cell_begin[at]; i < cell_begin[at + 1]; ++i) {
            const item_t& b = items[i];
            if (std::max(sa.c0, b.c0) == c && std::max(sa.r0, b.r0) == r && b.edge != a.succ && b.succ != a.edge &&
                edge_tree_t::meet(a.box, b.box))
              f(a.edge, b.edge);
          }
        }
    }
  }

  void release() {
    release_lazily(cell_begin);
    release_lazily(items);
    release_lazily(cursor);
    filled = false;
  }

 private:
  // An edge as a cell lists it.
  struct item_t {
    box_t box;
    int edge, succ;
    int c0, r0;  // first column and row of its box
    // Left unset: the list is written whole after it is sized.
    item_t() {}
  };
  // First and last column and row of a box.
  struct span_t {
    int c0, r0, c1, r1;
  };
  double x0 = 0, y0 = 0, sx = 0, sy = 0;
  int nx = 1, ny = 1;
  bool filled = false;
  int long_edges = 0;            // edges spanning long_cells or more
  double long_cells_walked = 0;  // cells of all long edges' spans
  std::vector<int> cell_begin, cursor;
  std::vector<item_t> items, long_items;

  static box_t box_of(const edge_t& e) {
    return box_t{std::min(e.ax, e.bx), std::min(e.ay, e.by), std::max(e.ax, e.bx), std::max(e.ay, e.by)};
  }
  // Column and row of a coordinate: monotone, clamped to the grid.
  int col(double x) const { return int(std::clamp((x - x0) * sx, 0.0, double(nx - 1))); }
  int row(double y) const { return int(std::clamp((y - y0) * sy, 0.0, double(ny - 1))); }
  span_t span(const box_t& b) const { return span_t{col(b.x0), row(b.y0), col(b.x1), row(b.y1)}; }
  static bool is_long(const span_t& sp) { return sp.c1 - sp.c0 >= long_cells || sp.r1 - sp.r0 >= long_cells; }
};

// One crossing as seen from one of its two edges.
struct hit_t {
  double t;
  int edge;
  int node;     // point number of the crossing
  int sign;     // change of the winding on the edge's right side
  int partner;  // the other edge
};

// Hits by edge, then along it; equal parameters by the other edge, so the
// order does not depend on the order the crossings were found in.
inline bool hit_before(const hit_t& a, const hit_t& b) {
  return a.edge != b.edge ? a.edge < b.edge : (a.t != b.t ? a.t < b.t : a.partner < b.partner);
}

// A kept piece of an edge, directed with the kept region on its left.
struct piece_t {
  int from, to;  // point numbers
  int edge;
  bool reversed;
};

// An input polygon, read backwards when reversed (the subtracted operand).
struct loop_ref_t {
  const std::vector<Vec2>* points;
  bool reversed;
  size_t size() const { return points->size(); }
  const Vec2& operator[](size_t i) const { return (*points)[reversed ? points->size() - 1 - i : i]; }
};

// The engine keeps its arrays from call to call (one engine a thread), so a
// run of similar calls does not ask the system for fresh memory each time.
class engine_t {
 public:
  // The polygons of each set in order, those of the sets flagged reversed
  // read backwards.
  void set_input(std::initializer_list<std::pair<const polys_t*, bool>> sets, rule_t rule_, int depth_) {
    rule = rule_;
    depth = depth_;
    loops.clear();
    for (const auto& [set, reversed] : sets)
      for (const auto& p : *set)
        if (p.size() >= 2) loops.push_back(loop_ref_t{&p, reversed});
  }

  polys_t run();
  // Lets go of the arrays after a call far larger than the usual ones.
  void trim();

 private:
  rule_t rule = rule_t::winding;
  int depth = 0;
  // The polygons of two points or more (two-point ones only take their
  // jitter draws: they enclose nothing, and the two edges of one lie exactly
  // on each other, which no crossing order can tell apart).
  std::vector<loop_ref_t> loops;
  Vec2 center;                // work coordinates are relative to the box centre
  double delta = 0;           // jitter amplitude
  std::vector<int> first;     // first vertex (= first edge) number of each loop, and the total
  std::vector<Vec2> points;   // jittered vertices, then crossing points
  std::vector<edge_t> edges;  // edge j of a loop runs from its point j-1 to point j
  std::vector<int> edge_loop;
  std::vector<int> next_of;  // the edge after each along its loop
  std::vector<hit_t> hits;          // sorted by edge, then t
  std::vector<int> hit_begin;       // per edge, into hits
  std::vector<int> hit_twin;        // per hit, the hit of the same crossing on the other edge
  std::vector<int> hit_rel;         // per hit, the right-side winding just before it, relative to its loop's start
  std::vector<int> rel_winding;     // right-side winding at each edge's start, relative to its loop's start
  std::vector<int> start_winding;   // absolute right-side winding at each loop's start
  std::vector<piece_t> pieces;
  // The pair search and the start rays go through the grid where it serves
  // (edge_grid_t), else through the tree; the tree is built only when used.
  edge_tree_t tree;
  edge_grid_t grid;
  bool grid_counted = false;  // the grid is sized and counted (no long-edge excess)
  bool grid_pairs = false;    // the pair search goes through the grid
  bool have_tree = false;
  double ex0 = 0, ey0 = 0, ex1 = 0, ey1 = 0;  // box of the edges
  // Scratch of single steps.
  std::vector<Vec2> found;      // crossing points in the order found
  // Per thread of the crossing search: its hits (crossings numbered within
  // the thread), crossing points and stack.
  struct search_part_t {
    std::vector<hit_t> hits;
    std::vector<Vec2> found;
    std::vector<std::pair<int, int>> stack;
  };
  std::vector<search_part_t> parts;
  std::vector<std::pair<int, int>> tasks;
  std::vector<hit_t> sorted;    // hits grouped by edge
  std::vector<int> seen, fill;  // per crossing, per edge or per point
  std::vector<int> leftmost, queue;
  std::vector<std::pair<uint64_t, int>> by_x, by_x_tmp;
  std::vector<char> resolved;
  std::vector<int> balance, out_begin, out_list;
  std::vector<char> used;

  int loop_size(int k) const { return first[k + 1] - first[k]; }
  int edge_start(int e) const {
    int k = edge_loop[e];
    return e == first[k] ? first[k + 1] - 1 : e - 1;
  }
  int next_edge(int e) const {
    int k = edge_loop[e];
    return e + 1 == first[k + 1] ? first[k] : e + 1;
  }

  void jitter(mt_block_t& gen);
  void make_edges();
  void index_edges();
  void ensure_tree();
  void find_crossings();
  void add_crossing(int e, int f, std::vector<hit_t>& to_hits, std::vector<Vec2>& to_found) const;
  void find_crossings_in_parallel(int threads);
  void number_crossings();
  bool walk_relative();
  void find_start_windings();
  int right_winding_at(int f, double t) const;
  bool emit();
  bool link(polys_t& out);
  void clean(polys_t& out) const;
};

void engine_t::jitter(mt_block_t& gen) {
  first.assign(1, 0);
  points.clear();
  size_t nv = 0;
  for (const loop_ref_t& p : loops) nv += p.size();
  room(points, nv);
  for (const loop_ref_t& p : loops) {
    for (size_t i = 0; i < p.size(); ++i) {
      const Vec2& v = p[i];
      double off[2];
      for (double& o : off) {
        int draws = 0;
        do {
          if (++draws > max_offset_draws) throw degeneracy_error("split_polygons: jitter range too small");
          o = double(gen()) / 4294967296.0 * (2 * delta) + -delta;
        } while (!(o < delta));
      }
      if (p.size() > 2) points.push_back(Vec2(v.x - center.x + off[0], v.y - center.y + off[1]));
    }
    if (p.size() > 2) first.push_back(int(points.size()));
  }
}

void engine_t::make_edges() {
  int nv = int(points.size());
  room(edges, nv);
  room(edge_loop, nv);
  room(next_of, nv);
  edges.resize(nv);
  edge_loop.resize(nv);
  next_of.resize(nv);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int k = 0; k + 1 < int(first.size()); ++k) {
    const int lo = first[k], hi = first[k + 1];
    for (int e = lo; e < hi; ++e) {
      edge_loop[e] = k;
      next_of[e] = e + 1 == hi ? lo : e + 1;
      const Vec2 a = points[e == lo ? hi - 1 : e - 1], b = points[e];
      edges[e] = edge_t{a.x, a.y, b.x, b.y};
      x0 = std::min(x0, b.x);
      y0 = std::min(y0, b.y);
      x1 = std::max(x1, b.x);
      y1 = std::max(y1, b.y);
    }
  }
  ex0 = x0;
  ey0 = y0;
  ex1 = x1;
  ey1 = y1;
}

// Sets up the search structure for the crossings: the grid where its pair
// search makes few box tests, else the tree.
void engine_t::index_edges() {
  const double n = double(edges.size());
  grid_counted = grid.count(edges, ex0, ey0, ex1, ey1);
  grid_pairs = grid_counted && grid.pair_tests() <= grid_tests_per_edge * n;
  have_tree = false;
  if (grid_pairs) {
    grid.fill(edges, next_of);
  } else {
    ensure_tree();
  }
}

void engine_t::ensure_tree() {
  if (have_tree) return;
  tree.build(edges, next_of);
  have_tree = true;
}

void engine_t::find_crossings() {
  hits.clear();
  found.clear();
  // Room for a crossing an edge: more is rare outside tangled input, and
  // the arrays grow past it.
  room(hits, 2 * edges.size());
  room(found, edges.size());
  int threads = int(std::min(size_t(worker_threads()), edges.size() / edges_per_thread));
  if (threads > 1) {
    find_crossings_in_parallel(threads);
  } else {
    auto add = [&](int e, int f) { add_crossing(std::min(e, f), std::max(e, f), hits, found); };
    if (grid_pairs) {
      grid.pairs_in_rows(0, grid.rows(), add);
      grid.long_pairs(add);
    } else {
      tree.pairs(add);
    }
  }
  number_crossings();
}

// The same search, its node pairs dealt out to threads; the parts are joined
// in thread order. Crossings are numbered afterwards in hit order, so the
// result does not depend on how the search was shared.
void engine_t::find_crossings_in_parallel(int threads) {
  // Through the grid, a task is a band of rows, and the pairs with long
  // edges one more task.
  const int bands = std::min(grid.rows(), threads * int(tasks_per_thread));
  if (grid_pairs) {
    tasks.clear();
    for (int b = 0; b <= bands; ++b) tasks.push_back({b, 0});
  } else {
    tree.pair_tasks(size_t(threads) * tasks_per_thread, tasks);
  }
  parts.resize(threads);
  std::vector<std::exception_ptr> failed(threads);
  auto work = [&](int w) {
    search_part_t& part = parts[w];
    part.hits.clear();
    part.found.clear();
    room(part.hits, 2 * edges.size() / threads);
    room(part.found, edges.size() / threads);
    try {
      auto add = [&](int e, int f) { add_crossing(std::min(e, f), std::max(e, f), part.hits, part.found); };
      for (size_t i = w; i < tasks.size(); i += threads) {
        if (!grid_pairs) {
          tree.pairs_from(tasks[i], part.stack, add);
        } else if (tasks[i].first == bands) {
          grid.long_pairs(add);
        } else {
          const int b = tasks[i].first;
          grid.pairs_in_rows(int(int64_t(grid.rows()) * b / bands), int(int64_t(grid.rows()) * (b + 1) / bands), add);
        }
      }
    } catch (...) {
      failed[w] = std::current_exception();
    }
  };
  {
    std::vector<std::thread> pool;
    for (int w = 1; w < threads; ++w) pool.emplace_back(work, w);
    work(0);
    for (std::thread& t : pool) t.join();
  }
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
  for (const search_part_t& part : parts) {
    int base = int(found.size());
    for (hit_t h : part.hits) {
      h.node += base;
      push(hits, h);
    }
    found.insert(found.end(), part.found.begin(), part.found.end());
  }
}

// The crossing of edges e < f, if any, as two hits whose node is for now
// the index of its point in to_found. The point is worked out along e, the
// lower-numbered edge, whatever order the pairs come in.
void engine_t::add_crossing(int e, int f, std::vector<hit_t>& to_hits, std::vector<Vec2>& to_found) const {
  const edge_t& E = edges[e];
  double te, tf;
  bool a_left;
  if (!crossing(E, edges[f], te, tf, a_left)) return;
  int node = int(to_found.size());
  push(to_found, Vec2(E.ax + te * (E.bx - E.ax), E.ay + te * (E.by - E.ay)));
  // Walking e from the left of f to its right lowers the winding on e's
  // right side by one; f sees the mirror image.
  int se = a_left ? -1 : 1;
  int sf = -se;
  if (rule == rule_t::parity) se = sf = 1;
  push(to_hits, hit_t{te, e, node, se, f});
  push(to_hits, hit_t{tf, f, node, sf, e});
}

// Sorts the hits along every edge (grouped by edge with a counting pass,
// then each edge's few hits by parameter) and numbers the crossing points in
// that order, after the vertices.
void engine_t::number_crossings() {
  int ne = int(edges.size());
  room(hit_begin, ne + 1);
  hit_begin.assign(ne + 1, 0);
  for (const hit_t& h : hits) ++hit_begin[h.edge + 1];
  for (int e = 0; e < ne; ++e) hit_begin[e + 1] += hit_begin[e];
  room(sorted, hits.size());
  sorted.resize(hits.size());
  room(fill, ne);
  fill.assign(hit_begin.begin(), hit_begin.end() - 1);
  for (const hit_t& h : hits) sorted[fill[h.edge]++] = h;
  for (int e = 0; e < ne; ++e) {
    hit_t* b = sorted.data() + hit_begin[e];
    hit_t* end = sorted.data() + hit_begin[e + 1];
    if (end - b > few_hits) {
      std::sort(b, end, hit_before);
      continue;
    }
    for (hit_t* i = b + 1; i < end; ++i)
      for (hit_t* j = i; j > b && hit_before(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
  }
  hits.swap(sorted);
  // Pairs the two hits of every crossing, then numbers the crossings by
  // their first hit.
  room(seen, found.size());
  seen.assign(found.size(), -1);
  room(hit_twin, hits.size());
  hit_twin.resize(hits.size());
  for (int i = 0; i < int(hits.size()); ++i) {
    int& f = seen[hits[i].node];
    if (f < 0) {
      f = i;
      continue;
    }
    hit_twin[i] = f;
    hit_twin[f] = i;
  }
  room(points, points.size() + found.size());
  for (int i = 0; i < int(hits.size()); ++i) {
    int j = hit_twin[i];
    if (j < i) continue;
    int f = hits[i].node;
    hits[i].node = hits[j].node = int(points.size());
    push(points, found[f]);
  }
}

// Right-side winding (or crossing count) along every loop relative to its
// start; false when a loop does not come back to its start value.
bool engine_t::walk_relative() {
  room(rel_winding, edges.size());
  rel_winding.assign(edges.size(), 0);
  room(hit_rel, hits.size());
  hit_rel.resize(hits.size());
  for (int k = 0; k + 1 < int(first.size()); ++k) {
    int w = 0;
    for (int e = first[k]; e < first[k + 1]; ++e) {
      rel_winding[e] = w;
      for (int h = hit_begin[e]; h < hit_begin[e + 1]; ++h) {
        hit_rel[h] = w;
        w += hits[h].sign;
      }
    }
    if (rule == rule_t::winding ? w != 0 : (w & 1) != 0) return false;
  }
  return true;
}

// Absolute winding on the right of edge f at parameter t (its loop resolved).
int engine_t::right_winding_at(int f, double t) const {
  int w = start_winding[edge_loop[f]] + rel_winding[f];
  for (int h = hit_begin[f]; h < hit_begin[f + 1] && hits[h].t < t; ++h) w += hits[h].sign;
  return w;
}

// The start winding of each loop comes from a ray cast left from its
// leftmost vertex V. Whatever the ray meets first belongs to a loop reaching
// further left; with loops taken by increasing leftmost x that loop is
// already resolved, and the winding next to V is read off the piece it hits.
// Nested loops so cost one short ray each instead of a ray through all the
// others. A first hit on an unresolved loop (ties) counts every crossing.
// Loops that cross a resolved loop take their start winding from the
// crossing instead, so a set of loops that all cross one another costs one
// ray.
void engine_t::find_start_windings() {
  int nl = int(first.size()) - 1;
  leftmost.resize(nl);
  for (int k = 0; k < nl; ++k) {
    int best = first[k];
    for (int v = first[k] + 1; v < first[k + 1]; ++v)
      if (points[v].x < points[best].x || (points[v].x == points[best].x && points[v].y < points[best].y)) best = v;
    leftmost[k] = best;
  }
  // The loops by the x of their leftmost vertex, equal ones by number.
  by_x.resize(nl);
  for (int k = 0; k < nl; ++k) by_x[k] = {ordered_bits(points[leftmost[k]].x), k};
  sort_stable_by_key(by_x, by_x_tmp);
  start_winding.assign(nl, 0);
  resolved.assign(nl, 0);
  const double far_x = edges.empty() ? 0 : std::max(std::abs(ex0), std::abs(ex1));
  int rays = 0;
  bool use_grid = grid.ready();
  for (const auto& [key, k] : by_x) {
    if (resolved[k]) continue;
    int v = leftmost[k];
    int e_in = v;               // the edge ending at v
    int e_out = next_edge(v);   // the edge starting at v
    const Vec2 V = points[v];
    const edge_t ray{V.x, V.y, -2 * far_x - 1, V.y};
    int best = -1;
    double best_t = INFINITY, best_tf = 0, lo = ray.bx;
    // The first hit: by parameter, equal ones by edge number, so the edges
    // may be offered in any order and more than once.
    auto offer = [&](int f) {
      if (f == e_in || f == e_out) return;
      double t, tf;
      bool a_left;
      if (crossing(ray, edges[f], t, tf, a_left) && (t < best_t || (t == best_t && f < best))) {
        best = f;
        best_t = t;
        best_tf = tf;
        // Nothing wholly left of this hit can come first.
        lo = std::max(lo, std::min(edges[f].ax, edges[f].bx));
      }
    };
    if (++rays == rays_before_grid && !use_grid && grid_counted) {
      grid.fill(edges, next_of);
      use_grid = true;
    }
    if (use_grid) {
      grid.leftward(V.x, V.y, lo, offer);
    } else {
      tree.leftward(V.x, V.y, lo, offer);
    }
    int wq = 0;  // winding just left of V
    if (best >= 0 && resolved[edge_loop[best]]) {
      const edge_t& F = edges[best];
      wq = right_winding_at(best, best_tf) + (left_of(orient(F.ax, F.ay, F.bx, F.by, V.x, V.y)) ? 1 : 0);
    } else if (best >= 0) {
      ensure_tree();
      tree.overlap({ray.bx, V.y, V.x, V.y}, [&](int f) {
        if (f == e_in || f == e_out) return;
        double t, tf;
        bool a_left;
        if (!crossing(ray, edges[f], t, tf, a_left)) return;
        const edge_t& F = edges[f];
        wq += rule == rule_t::parity ? 1 : (left_of(orient(F.ax, F.ay, F.bx, F.by, V.x, V.y)) ? 1 : -1);
      });
    }
    // The loop itself adds nothing left of its leftmost vertex; that point
    // lies in the wedge right of the loop at V exactly when the loop turns
    // left there.
    const Vec2 U = points[edge_start(e_in)];
    const Vec2 W = points[e_out];
    bool left_turn = left_of(orient(U.x, U.y, V.x, V.y, W.x, W.y));
    int right_at_v = left_turn ? wq : wq - 1;
    start_winding[k] = right_at_v - rel_winding[e_out];
    resolved[k] = 1;
    // Every loop crossing a resolved one is resolved at the crossing: just
    // before it, the winding right of the other edge is the one right of
    // this edge plus this edge's step there.
    queue.assign(1, k);
    for (size_t i = 0; i < queue.size(); ++i) {
      int r = queue[i];
      for (int h = hit_begin[first[r]]; h < hit_begin[first[r + 1]]; ++h) {
        int g = hit_twin[h];
        int l = edge_loop[hits[g].edge];
        if (resolved[l]) continue;
        start_winding[l] = start_winding[r] + hit_rel[h] + hits[h].sign - hit_rel[g];
        resolved[l] = 1;
        queue.push_back(l);
      }
    }
  }
}

// Walks every edge with its absolute winding and keeps the pieces of the
// rule. False when some point does not get as many pieces in as out.
bool engine_t::emit() {
  pieces.clear();
  for (int k = 0; k + 1 < int(first.size()); ++k) {
    for (int e = first[k]; e < first[k + 1]; ++e) {
      int w = start_winding[k] + rel_winding[e];
      int cur = edge_start(e);
      auto keep = [&](int to) {
        if (rule == rule_t::winding) {
          if (w == depth) push(pieces, piece_t{cur, to, e, false});
        } else if ((w & 1) == 0) {
          push(pieces, piece_t{cur, to, e, false});
        } else {
          push(pieces, piece_t{to, cur, e, true});
        }
      };
      for (int h = hit_begin[e]; h < hit_begin[e + 1]; ++h) {
        keep(hits[h].node);
        cur = hits[h].node;
        w += hits[h].sign;
      }
      keep(e);
    }
  }
  room(balance, points.size());
  balance.assign(points.size(), 0);
  for (const piece_t& p : pieces) {
    ++balance[p.from];
    --balance[p.to];
  }
  for (int b : balance)
    if (b != 0) return false;
  return true;
}

// Links the pieces at their shared points; where several pieces leave a
// point the sharpest right turn is taken, so an outline meets itself at a
// crossing instead of passing through it.
bool engine_t::link(polys_t& out) {
  int np = int(pieces.size());
  room(out_begin, points.size() + 1);
  out_begin.assign(points.size() + 1, 0);
  for (const piece_t& p : pieces) ++out_begin[p.from + 1];
  for (size_t i = 0; i + 1 < out_begin.size(); ++i) out_begin[i + 1] += out_begin[i];
  room(out_list, np);
  out_list.resize(np);
  room(fill, points.size());
  fill.assign(out_begin.begin(), out_begin.end() - 1);
  for (int i = 0; i < np; ++i) out_list[fill[pieces[i].from]++] = i;
  auto direction = [&](int i) {
    const edge_t& e = edges[pieces[i].edge];
    Vec2 d(e.bx - e.ax, e.by - e.ay);
    double l = std::hypot(d.x, d.y);
    if (l > 0) d = Vec2(d.x / l, d.y / l);
    return pieces[i].reversed ? Vec2(-d.x, -d.y) : d;
  };
  room(used, np);
  used.assign(np, 0);
  for (int s = 0; s < np; ++s) {
    if (used[s]) continue;
    std::vector<Vec2> loop;
    int cur = s;
    used[s] = 1;
    for (int steps = 0;; ++steps) {
      if (steps > np) return false;
      loop.push_back(points[pieces[cur].from]);
      int node = pieces[cur].to;
      int next = -1;
      if (out_begin[node + 1] - out_begin[node] == 1) {
        next = out_list[out_begin[node]];
        if (used[next] && next != s) next = -1;
      } else {
        double best = INFINITY;
        Vec2 d0 = direction(cur);
        for (int o = out_begin[node]; o < out_begin[node + 1]; ++o) {
          int c = out_list[o];
          if (used[c] && c != s) continue;
          Vec2 d1 = direction(c);
          double P = d0.x * d1.x + d0.y * d1.y;
          if (d0.x * d1.y - d0.y * d1.x > 0) P = 2 - P;
          if (P < best) {
            best = P;
            next = c;
          }
        }
      }
      if (next < 0) return false;
      if (next == s) break;
      used[next] = 1;
      cur = next;
    }
    out.push_back(std::move(loop));
  }
  return true;
}

double twice_area(const std::vector<Vec2>& p) {
  double a = 0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += p[j].x * p[i].y - p[i].x * p[j].y;
  return a;
}

// Drops what the jitter opened between coincident edges: points within tol
// of their predecessor, spikes (a point whose neighbours nearly meet, or
// where the outline turns straight back within tol), then loops thinner than
// tol. Each removal changes the area by at most tol times a length.
void engine_t::clean(polys_t& out) const {
  const double tol = sliver_widths * delta;
  const double tol2 = tol * tol;
  auto dist2 = [](Vec2 a, Vec2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
  auto spike = [&](Vec2 a, Vec2 b, Vec2 c) {
    if (dist2(a, c) <= tol2) return true;
    Vec2 u(b.x - a.x, b.y - a.y), v(c.x - b.x, c.y - b.y);
    if (u.x * v.x + u.y * v.y >= 0) return false;
    return std::abs(u.x * v.y - u.y * v.x) <= tol * std::sqrt(std::max(dist2(a, b), dist2(b, c)));
  };
  polys_t kept;
  for (auto& loop : out) {
    std::vector<Vec2> r;
    r.reserve(loop.size());
    auto push = [&](Vec2 p) {
      for (;;) {
        if (!r.empty() && dist2(r.back(), p) <= tol2) return;
        if (r.size() >= 2 && spike(r[r.size() - 2], r.back(), p)) {
          r.pop_back();
          continue;
        }
        r.push_back(p);
        return;
      }
    };
    for (const Vec2& p : loop) push(p);
    // The seam: the last points against the first ones.
    for (int guard = 0; r.size() >= 3 && guard < int(loop.size()) + 3; ++guard) {
      size_t n = r.size();
      if (dist2(r[n - 1], r[0]) <= tol2 || spike(r[n - 2], r[n - 1], r[0])) {
        r.pop_back();
      } else if (spike(r[n - 1], r[0], r[1])) {
        r.erase(r.begin());
      } else {
        break;
      }
    }
    if (r.size() < 3) continue;
    double len = 0;
    for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) len += std::sqrt(dist2(r[i], r[j]));
    if (std::abs(twice_area(r)) <= tol * len) continue;
    for (Vec2& p : r) p = Vec2(p.x + center.x, p.y + center.y);
    kept.push_back(std::move(r));
  }
  out = std::move(kept);
}

polys_t engine_t::run() {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool encloses = false;
  for (const loop_ref_t& p : loops) {
    encloses = encloses || p.size() > 2;
    for (const Vec2& v : *p.points) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y))
        throw geometry_error("split_polygons: polygon coordinates must be finite");
      x0 = std::min(x0, v.x);
      y0 = std::min(y0, v.y);
      x1 = std::max(x1, v.x);
      y1 = std::max(y1, v.y);
    }
  }
  if (!encloses) return {};
  delta = jitter_fraction * std::max(x1 - x0, y1 - y0);
  // All points coincide (or the extent underflows): no loop encloses anything.
  if (!(delta > 0) || !std::isfinite(delta)) return {};
  center = Vec2(0.5 * x0 + 0.5 * x1, 0.5 * y0 + 0.5 * y1);
  mt_block_t gen;  // rng_t's draws from its default seed
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    jitter(gen);
    make_edges();
    index_edges();
    find_crossings();
    if (!walk_relative()) continue;
    find_start_windings();
    if (!emit()) continue;
    polys_t out;
    if (!link(out)) continue;
    clean(out);
    return out;
  }
  throw degeneracy_error("split_polygons: crossings stay inconsistent after " + std::to_string(max_attempts) +
                         " jitters");
}

void engine_t::trim() {
  loops.clear();
  if (std::max(points.size(), edges.size()) <= size_t(keep_edges)) return;
  for (auto* v : {&first, &edge_loop, &next_of, &hit_begin, &hit_twin, &hit_rel, &rel_winding, &start_winding, &seen, &fill,
                  &leftmost, &queue, &balance, &out_begin, &out_list})
    release_lazily(*v);
  release_lazily(points);
  release_lazily(edges);
  release_lazily(hits);
  release_lazily(sorted);
  release_lazily(pieces);
  release_lazily(found);
  release_lazily(resolved);
  release_lazily(by_x);
  release_lazily(by_x_tmp);
  release_lazily(used);
  tree.release();
  grid.release();
  for (search_part_t& part : parts) {
    release_lazily(part.hits);
    release_lazily(part.found);
  }
}

// Runs the engine of the calling thread on the given sets. The engine lives
// on the heap: reached through a pointer, its members are not addressed as
// thread-local storage on every access.
polys_t run_engine(std::initializer_list<std::pair<const polys_t*, bool>> sets, rule_t rule, int depth) {
  thread_local std::unique_ptr<engine_t> held;
  if (!held) held = std::make_unique<engine_t>();
  engine_t& engine = *held;
  struct trim_t {
    engine_t& engine;
    ~trim_t() { engine.trim(); }
  } trim_after{engine};
  engine.set_input(sets, rule, depth);
  return engine.run();
}

}  // namespace

boost::shared_ptr<abb_tree_t<2, 1>> polygon_tree(const polys_t& polys) {
  std::vector<segment_t<2>> segs;
  for (const auto& p : polys) {
    size_t n = p.size();
    if (n < 2) continue;
    for (size_t j = 0; j < n; ++j) segs.emplace_back(p[(j + n - 1) % n], p[j]);
  }
  return boost::shared_ptr<abb_tree_t<2, 1>>(new abb_tree_t<2, 1>(segs));
}

polys_t split_polygons(polys_t polys, int depth) { return run_engine({{&polys, false}}, rule_t::winding, depth); }

polys_t split_polygons_parity(polys_t polys, int depth) {
  return run_engine({{&polys, false}}, rule_t::parity, depth);
}

polys_t polygon_union(const polys_t& polys) { return run_engine({{&polys, false}}, rule_t::winding, 0); }

polys_t polygon_union(const polys_t& a, const polys_t& b) {
  return run_engine({{&a, false}, {&b, false}}, rule_t::winding, 0);
}

polys_t polygon_intersection(const polys_t& a, const polys_t& b) {
  if (a.empty() || b.empty()) return {};
  return run_engine({{&a, false}, {&b, false}}, rule_t::winding, 1);
}

polys_t polygon_difference(const polys_t& a, const polys_t& b) {
  return run_engine({{&a, false}, {&b, true}}, rule_t::winding, 0);
}

polys_t remove_self_intersections(const polys_t& polys) { return run_engine({{&polys, false}}, rule_t::parity, 0); }

}  // namespace plyvex
