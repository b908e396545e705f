// The polygon Boolean engine as it was before its crossing search, hit
// sorting and start-winding rays were made faster: an edge tree split at
// medians, one box query per edge, one comparison sort of all hits. Tests run
// it beside the library's engine on the same input and expect the very same
// loops, coordinate for coordinate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/errors.h"
#include "vorn/vector.h"

namespace plyvex_test::reference_boolean {

using namespace plyvex;
using vorn::Vec2;
using polys_t = std::vector<std::vector<Vec2>>;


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
constexpr int leaf_size = 4;

enum class rule_t { winding, parity };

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
// node covers a contiguous range of the leaf order.
class edge_tree_t {
 public:
  struct node_t {
    double x0, y0, x1, y1;
    int lo, hi;       // range in leaf order
    int left, right;  // children, -1 for a leaf
  };
  std::vector<node_t> nodes;
  std::vector<int> order;  // leaf position -> edge number

  explicit edge_tree_t(const std::vector<edge_t>& edges) {
    int n = int(edges.size());
    order.resize(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    if (n == 0) return;
    nodes.reserve(4 * (n / leaf_size + 1));
    items.resize(n);
    for (int i = 0; i < n; ++i) items[i] = item_t{edges[i].ax + edges[i].bx, edges[i].ay + edges[i].by, i};
    build(edges, 0, n);
    for (int i = 0; i < n; ++i) order[i] = items[i].id;
    items = {};
  }

  // Calls f(edge number) for every edge whose box meets the closed query
  // box, skipping leaf positions below `from`.
  template <class F>
  void overlap(const std::vector<edge_t>& edges, double x0, double y0, double x1, double y1, int from, F&& f) const {
    if (nodes.empty()) return;
    std::vector<int>& stack = scratch;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
      const node_t& nd = nodes[stack.back()];
      stack.pop_back();
      if (nd.hi <= from || nd.x0 > x1 || nd.x1 < x0 || nd.y0 > y1 || nd.y1 < y0) continue;
      if (nd.left >= 0) {
        stack.push_back(nd.right);
        stack.push_back(nd.left);
        continue;
      }
      for (int p = std::max(nd.lo, from); p < nd.hi; ++p) {
        const edge_t& e = edges[order[p]];
        if (std::min(e.ax, e.bx) > x1 || std::max(e.ax, e.bx) < x0 || std::min(e.ay, e.by) > y1 ||
            std::max(e.ay, e.by) < y0)
          continue;
        f(order[p]);
      }
    }
  }

  // Calls f(edge number) for edges whose box meets the horizontal line
  // y = vy between x = lo and vx, nearest to vx first as far as the boxes
  // tell; f may raise lo (the nearest hit so far) to prune further boxes.
  template <class F>
  void leftward(const std::vector<edge_t>& edges, double vx, double vy, double& lo, F&& f) const {
    if (nodes.empty()) return;
    std::vector<int>& stack = scratch;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
      const node_t& nd = nodes[stack.back()];
      stack.pop_back();
      if (nd.x0 > vx || nd.x1 < lo || nd.y0 > vy || nd.y1 < vy) continue;
      if (nd.left >= 0) {
        bool right_first = nodes[nd.right].x1 > nodes[nd.left].x1;
        stack.push_back(right_first ? nd.left : nd.right);
        stack.push_back(right_first ? nd.right : nd.left);
        continue;
      }
      for (int p = nd.lo; p < nd.hi; ++p) {
        const edge_t& e = edges[order[p]];
        if (std::min(e.ax, e.bx) > vx || std::max(e.ax, e.bx) < lo || std::min(e.ay, e.by) > vy ||
            std::max(e.ay, e.by) < vy)
          continue;
        f(order[p]);
      }
    }
  }

 private:
  mutable std::vector<int> scratch;
  struct item_t {
    double kx, ky;  // twice the edge's midpoint
    int id;
  };
  std::vector<item_t> items;  // during the build

  // Median split along the longer side of the box of edge midpoints, so the
  // depth stays near log2(n / leaf_size) whatever the input.
  int build(const std::vector<edge_t>& edges, int lo, int hi) {
    int ni = int(nodes.size());
    nodes.push_back(node_t{});
    node_t nd{INFINITY, INFINITY, -INFINITY, -INFINITY, lo, hi, -1, -1};
    if (hi - lo > leaf_size) {
      double cx0 = INFINITY, cy0 = INFINITY, cx1 = -INFINITY, cy1 = -INFINITY;
      for (int p = lo; p < hi; ++p) {
        cx0 = std::min(cx0, items[p].kx);
        cx1 = std::max(cx1, items[p].kx);
        cy0 = std::min(cy0, items[p].ky);
        cy1 = std::max(cy1, items[p].ky);
      }
      int mid = lo + (hi - lo) / 2;
      bool by_x = cx1 - cx0 >= cy1 - cy0;
      std::nth_element(items.begin() + lo, items.begin() + mid, items.begin() + hi,
                       [by_x](const item_t& i, const item_t& j) { return by_x ? i.kx < j.kx : i.ky < j.ky; });
      nd.left = build(edges, lo, mid);
      nd.right = build(edges, mid, hi);
      for (int c : {nd.left, nd.right}) {
        nd.x0 = std::min(nd.x0, nodes[c].x0);
        nd.y0 = std::min(nd.y0, nodes[c].y0);
        nd.x1 = std::max(nd.x1, nodes[c].x1);
        nd.y1 = std::max(nd.y1, nodes[c].y1);
      }
    } else {
      for (int p = lo; p < hi; ++p) {
        const edge_t& e = edges[items[p].id];
        nd.x0 = std::min({nd.x0, e.ax, e.bx});
        nd.x1 = std::max({nd.x1, e.ax, e.bx});
        nd.y0 = std::min({nd.y0, e.ay, e.by});
        nd.y1 = std::max({nd.y1, e.ay, e.by});
      }
    }
    nodes[ni] = nd;
    return ni;
  }
};

// One crossing as seen from one of its two edges.
struct hit_t {
  int edge;
  double t;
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

class engine_t {
 public:
  engine_t(const polys_t& polys, rule_t rule, int depth) : rule(rule), depth(depth) {
    for (const auto& p : polys)
      if (p.size() >= 2) loops.push_back(&p);
  }

  polys_t run();

 private:
  rule_t rule;
  int depth;
  // The polygons of two points or more (two-point ones only take their
  // jitter draws: they enclose nothing, and the two edges of one lie exactly
  // on each other, which no crossing order can tell apart).
  std::vector<const std::vector<Vec2>*> loops;
  Vec2 center;                // work coordinates are relative to the box centre
  double delta = 0;           // jitter amplitude
  std::vector<int> first;     // first vertex (= first edge) number of each loop, and the total
  std::vector<Vec2> points;   // jittered vertices, then crossing points
  std::vector<edge_t> edges;  // edge j of a loop runs from its point j-1 to point j
  std::vector<int> edge_loop;
  std::vector<hit_t> hits;          // sorted by edge, then t
  std::vector<int> hit_begin;       // per edge, into hits
  std::vector<int> rel_winding;     // right-side winding at each edge's start, relative to its loop's start
  std::vector<int> start_winding;   // absolute right-side winding at each loop's start
  std::vector<piece_t> pieces;

  int loop_size(int k) const { return first[k + 1] - first[k]; }
  int edge_start(int e) const {
    int k = edge_loop[e];
    return e == first[k] ? first[k + 1] - 1 : e - 1;
  }
  int next_edge(int e) const {
    int k = edge_loop[e];
    return e + 1 == first[k + 1] ? first[k] : e + 1;
  }
  bool adjacent(int e, int f) const {
    if (e == f) return true;
    int k = edge_loop[e];
    if (edge_loop[f] != k) return false;
    int n = loop_size(k), d = (f - e + n) % n;
    return d == 1 || d == n - 1;
  }

  void jitter(rng_t& gen);
  void make_edges();
  void find_crossings(const edge_tree_t& tree);
  void add_crossing(int e, int f, std::vector<Vec2>& found);
  void number_crossings(const std::vector<Vec2>& found);
  bool walk_relative();
  void find_start_windings(const edge_tree_t& tree);
  int right_winding_at(int f, double t) const;
  bool emit();
  bool link(polys_t& out) const;
  void clean(polys_t& out) const;
};

inline void engine_t::jitter(rng_t& gen) {
  first.assign(1, 0);
  points.clear();
  for (const std::vector<Vec2>* p : loops) {
    for (const Vec2& v : *p) {
      double off[2];
      for (double& o : off) {
        int draws = 0;
        do {
          if (++draws > max_offset_draws) throw degeneracy_error("split_polygons: jitter range too small");
          o = double(gen()) / 4294967296.0 * (2 * delta) + -delta;
        } while (!(o < delta));
      }
      if (p->size() > 2) points.push_back(Vec2(v.x - center.x + off[0], v.y - center.y + off[1]));
    }
    if (p->size() > 2) first.push_back(int(points.size()));
  }
}

inline void engine_t::make_edges() {
  int nv = int(points.size());
  edges.resize(nv);
  edge_loop.resize(nv);
  for (int k = 0; k + 1 < int(first.size()); ++k)
    for (int e = first[k]; e < first[k + 1]; ++e) edge_loop[e] = k;
  for (int e = 0; e < nv; ++e) {
    const Vec2 a = points[edge_start(e)], b = points[e];
    edges[e] = edge_t{a.x, a.y, b.x, b.y};
  }
}

inline void engine_t::find_crossings(const edge_tree_t& tree) {
  hits.clear();
  std::vector<Vec2> found;  // crossing points in the order found
  int ne = int(edges.size());
  for (int p = 0; p < ne; ++p) {
    int q = tree.order[p];
    const edge_t Q = edges[q];
    // Each pair once: only edges at later leaf positions.
    tree.overlap(edges, std::min(Q.ax, Q.bx), std::min(Q.ay, Q.by), std::max(Q.ax, Q.bx), std::max(Q.ay, Q.by), p + 1,
                 [&](int r) {
                   if (adjacent(q, r)) return;
                   add_crossing(std::min(q, r), std::max(q, r), found);
                 });
  }
  number_crossings(found);
}

// The crossing of edges e < f, if any, as two hits whose node is for now
// the index of its point in found. The point is worked out along e, the
// lower-numbered edge, whatever order the pairs come in.
inline void engine_t::add_crossing(int e, int f, std::vector<Vec2>& found) {
  const edge_t& E = edges[e];
  double te, tf;
  bool a_left;
  if (!crossing(E, edges[f], te, tf, a_left)) return;
  int node = int(found.size());
  found.push_back(Vec2(E.ax + te * (E.bx - E.ax), E.ay + te * (E.by - E.ay)));
  // Walking e from the left of f to its right lowers the winding on e's
  // right side by one; f sees the mirror image.
  int se = a_left ? -1 : 1;
  int sf = -se;
  if (rule == rule_t::parity) se = sf = 1;
  hits.push_back(hit_t{e, te, node, se, f});
  hits.push_back(hit_t{f, tf, node, sf, e});
}

// Sorts the hits along every edge and numbers the crossing points in that
// order, after the vertices.
inline void engine_t::number_crossings(const std::vector<Vec2>& found) {
  int ne = int(edges.size());
  std::sort(hits.begin(), hits.end(), hit_before);
  std::vector<int> number(found.size(), -1);
  for (hit_t& h : hits) {
    if (number[h.node] < 0) {
      number[h.node] = int(points.size());
      points.push_back(found[h.node]);
    }
    h.node = number[h.node];
  }
  hit_begin.assign(ne + 1, 0);
  for (const hit_t& h : hits) ++hit_begin[h.edge + 1];
  for (int e = 0; e < ne; ++e) hit_begin[e + 1] += hit_begin[e];
}

// Right-side winding (or crossing count) along every loop relative to its
// start; false when a loop does not come back to its start value.
inline bool engine_t::walk_relative() {
  rel_winding.assign(edges.size(), 0);
  for (int k = 0; k + 1 < int(first.size()); ++k) {
    int w = 0;
    for (int e = first[k]; e < first[k + 1]; ++e) {
      rel_winding[e] = w;
      for (int h = hit_begin[e]; h < hit_begin[e + 1]; ++h) w += hits[h].sign;
    }
    if (rule == rule_t::winding ? w != 0 : (w & 1) != 0) return false;
  }
  return true;
}

// Absolute winding on the right of edge f at parameter t (its loop resolved).
inline int engine_t::right_winding_at(int f, double t) const {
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
inline void engine_t::find_start_windings(const edge_tree_t& tree) {
  int nl = int(first.size()) - 1;
  std::vector<int> leftmost(nl);
  for (int k = 0; k < nl; ++k) {
    int best = first[k];
    for (int v = first[k] + 1; v < first[k + 1]; ++v)
      if (points[v].x < points[best].x || (points[v].x == points[best].x && points[v].y < points[best].y)) best = v;
    leftmost[k] = best;
  }
  std::vector<int> by_x(nl);
  for (int k = 0; k < nl; ++k) by_x[k] = k;
  std::sort(by_x.begin(), by_x.end(), [&](int a, int b) {
    double xa = points[leftmost[a]].x, xb = points[leftmost[b]].x;
    return xa < xb || (xa == xb && a < b);
  });
  start_winding.assign(nl, 0);
  std::vector<char> resolved(nl, 0);
  double far_x = 0;
  for (const edge_t& e : edges) far_x = std::max({far_x, std::abs(e.ax), std::abs(e.bx)});
  for (int k : by_x) {
    int v = leftmost[k];
    int e_in = v;               // the edge ending at v
    int e_out = next_edge(v);   // the edge starting at v
    const Vec2 V = points[v];
    const edge_t ray{V.x, V.y, -2 * far_x - 1, V.y};
    int best = -1;
    double best_t = INFINITY, best_tf = 0, lo = ray.bx;
    tree.leftward(edges, V.x, V.y, lo, [&](int f) {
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
    });
    int wq = 0;  // winding just left of V
    if (best >= 0 && resolved[edge_loop[best]]) {
      const edge_t& F = edges[best];
      wq = right_winding_at(best, best_tf) + (left_of(orient(F.ax, F.ay, F.bx, F.by, V.x, V.y)) ? 1 : 0);
    } else if (best >= 0) {
      tree.overlap(edges, ray.bx, V.y, V.x, V.y, 0, [&](int f) {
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
  }
}

// Walks every edge with its absolute winding and keeps the pieces of the
// rule. False when some point does not get as many pieces in as out.
inline bool engine_t::emit() {
  pieces.clear();
  for (int k = 0; k + 1 < int(first.size()); ++k) {
    for (int e = first[k]; e < first[k + 1]; ++e) {
      int w = start_winding[k] + rel_winding[e];
      int cur = edge_start(e);
      auto keep = [&](int to) {
        if (rule == rule_t::winding) {
          if (w == depth) pieces.push_back(piece_t{cur, to, e, false});
        } else if ((w & 1) == 0) {
          pieces.push_back(piece_t{cur, to, e, false});
        } else {
          pieces.push_back(piece_t{to, cur, e, true});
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
  std::vector<int> balance(points.size(), 0);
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
inline bool engine_t::link(polys_t& out) const {
  int np = int(pieces.size());
  std::vector<int> out_begin(points.size() + 1, 0);
  for (const piece_t& p : pieces) ++out_begin[p.from + 1];
  for (size_t i = 0; i + 1 < out_begin.size(); ++i) out_begin[i + 1] += out_begin[i];
  std::vector<int> out_list(np);
  {
    std::vector<int> fill(out_begin.begin(), out_begin.end() - 1);
    for (int i = 0; i < np; ++i) out_list[fill[pieces[i].from]++] = i;
  }
  auto direction = [&](int i) {
    const edge_t& e = edges[pieces[i].edge];
    Vec2 d(e.bx - e.ax, e.by - e.ay);
    double l = std::hypot(d.x, d.y);
    if (l > 0) d = Vec2(d.x / l, d.y / l);
    return pieces[i].reversed ? Vec2(-d.x, -d.y) : d;
  };
  std::vector<char> used(np, 0);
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

inline double twice_area(const std::vector<Vec2>& p) {
  double a = 0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += p[j].x * p[i].y - p[i].x * p[j].y;
  return a;
}

// Drops what the jitter opened between coincident edges: points within tol
// of their predecessor, spikes (a point whose neighbours nearly meet, or
// where the outline turns straight back within tol), then loops thinner than
// tol. Each removal changes the area by at most tol times a length.
inline void engine_t::clean(polys_t& out) const {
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

inline polys_t engine_t::run() {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool encloses = false;
  for (const std::vector<Vec2>* p : loops) {
    encloses = encloses || p->size() > 2;
    for (const Vec2& v : *p) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y))
        throw std::runtime_error("split_polygons: polygon coordinates must be finite");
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
  rng_t gen;  // default seed 5489
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    jitter(gen);
    make_edges();
    edge_tree_t tree(edges);
    find_crossings(tree);
    if (!walk_relative()) continue;
    find_start_windings(tree);
    if (!emit()) continue;
    polys_t out;
    if (!link(out)) continue;
    clean(out);
    return out;
  }
  throw degeneracy_error("split_polygons: crossings stay inconsistent after " + std::to_string(max_attempts) +
                         " jitters");
}


// split_polygons (winding rule) or split_polygons_parity of the old engine.
inline polys_t split(const polys_t& polys, bool parity, int depth) {
  return engine_t(polys, parity ? rule_t::parity : rule_t::winding, depth).run();
}

}  // namespace plyvex_test::reference_boolean
