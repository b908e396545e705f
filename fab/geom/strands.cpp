#include "fab/geom/strands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/prioritize.h"
#include "fab/geom/run-state.h"
#include "vorn/debug.h"
#include "vorn/format.h"
#include "vorn/hash.h"

namespace vorn {

std::ostream& operator<<(std::ostream& out, const std::vector<Vector<int, 4>>& nodes) {
  out << '[';
  for (size_t i = 0; i < nodes.size(); i++) {
    if (i) out << ", ";
    out << nodes[i];
  }
  return out << ']';
}

}  // namespace vorn

namespace plyvex {

using vorn::Vec3;
using Vec3i = vorn::Vector<int, 3>;
using Rotation3 = vorn::Rotation<Vec3>;

namespace {

const double pi = 3.14159265358979323846;
// Two directions of the cubic chain count as the same when their cosine is
// above this (steps are axis-aligned, so the cosine is 1, 0 or -1).
constexpr double same_direction = 0.5;
// A normal and up whose cross product is shorter than this fraction of
// |normal| |up| span no frame.
constexpr double parallel_tolerance = 1e-9;

// The cell faces of the tetrahedra, in ring order: element w has its face
// diagonals on faces tet_faces[w] and tet_faces[(w + 1) % 6].
const int tet_faces[6] = {4, 2, 1, 5, 3, 0};

// The centre of face tet_faces[w], where element w meets element w - 1.
const Vec3 tet_offsets[6] = {Vec3(0, 0, -0.5), Vec3(0, -0.5, 0), Vec3(0.5, 0, 0),
                             Vec3(0, 0, 0.5),  Vec3(0, 0.5, 0),  Vec3(-0.5, 0, 0)};

Vec3 unit(const Vec3& v) { return v.magnitude() == 0 ? Vec3(1, 0, 0) : v / v.magnitude(); }

Vec3i cell_of(const strand_node_t& n) { return Vec3i(n[0], n[1], n[2]); }

// The cell across face f (f outside 0 to 5: the same cell).
strand_node_t across(const strand_node_t& n, int f) {
  strand_node_t m = n;
  if (f >= 0 && f < 6) m[f / 2] += (f % 2 == 1) ? 1 : -1;
  return m;
}

// The face from cell a towards cell b: along the axis of d = b - a's largest
// component (ties to the lower axis), upwards when that component is >= 0.
int face_between(const Vec3i& a, const Vec3i& b) {
  const Vec3i d(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  const long ax = std::labs(d[0]), ay = std::labs(d[1]), az = std::labs(d[2]);
  int k;
  if (ax < az) k = ay < az ? 2 : 1;
  else k = ax < ay ? 1 : 0;
  return 2 * k + (d[k] >= 0 ? 1 : 0);
}

double clamped_acos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

// Component signs (x, y, z) applied to a vector.
Vec3 signed_as(const Vec3& v, const int (&s)[3]) { return Vec3(s[0] * v.x, s[1] * v.y, s[2] * v.z); }

// The two joint rotations of the tetrahedral kinds, from the element's own
// corners and the node types of the joint's two ends.
Rotation3 tet_joint_rotation(const strand_t& strand, int i, bool fixed) {
  const std::vector<Vec3> g = strand.geometry();
  const int n = int(strand.nodes.size());
  // 1. Entry edge, exit edge and the direction between their midpoints.
  const Vec3 h0 = unit(g[2] - g[0]), h1 = unit(g[3] - g[1]);
  const Vec3 m = unit((g[1] + g[3]) * 0.5 - (g[0] + g[2]) * 0.5);
  const int t = strand.node_type(i) & 1, t2 = strand.node_type((i + 1) % n) & 1;
  const bool s = t != t2;
  // 2. Sign changes by (t, t'): for h1 of the variable rotation, for h0 and
  // for h1 of the fixed one.
  static const int variable_h1[2][2][3] = {{{-1, -1, -1}, {1, 1, 1}}, {{-1, -1, 1}, {1, 1, -1}}};
  static const int fixed_h0[2][2][3] = {{{1, 1, 1}, {1, 1, 1}}, {{1, 1, -1}, {1, 1, -1}}};
  static const int fixed_h1[2][2][3] = {{{-1, -1, -1}, {1, 1, 1}}, {{1, 1, -1}, {-1, -1, 1}}};
  if (!fixed) {
    // 3. A turn about the exit edge.
    const Vec3 h1s = signed_as(h1, variable_h1[t][t2]);
    const double alpha = clamped_acos(dot(unit(cross(h0, h1s)), unit(cross(m, h1s))));
    return Rotation3::from_angle_axis(s ? pi - alpha : alpha, h1s);
  }
  // 4. Entry edge onto exit edge, then a twist about the exit edge.
  const Vec3 h0s = signed_as(h0, fixed_h0[t][t2]), h1s = signed_as(h1, fixed_h1[t][t2]);
  const Rotation3 q1 = Rotation3::from_rotated_vector(h0s, h1s);
  const double alpha = clamped_acos(dot(unit(cross(h0s, h1s)), unit(cross(m, h1s))));
  const double tau = !s ? 0.0 : (t != 1 ? 2 * (alpha - pi / 2) : -2 * (alpha - pi / 2));
  return Rotation3::from_angle_axis(tau, h1s) * q1;
}

}  // namespace

// ------------------------------------------------------------------ base

strand_t::~strand_t() = default;

void strand_t::check_index(int i) const {
  if (i < 0 || size_t(i) >= nodes.size())
    vorn::debug::assertion_failed("plyvex::strand_t::check_index(int) const", __FILE__, __LINE__,
                                  "0 <= i && i < nodes.size()", nullptr);
}

std::vector<int> strand_t::states() const {
  std::vector<int> out;
  for (int i = 0; i < int(nodes.size()); i++) out.push_back(state(i));
  return out;
}

std::vector<int> strand_t::types() const {
  std::vector<int> out;
  for (int i = 0; i < int(nodes.size()); i++) out.push_back(node_type(i));
  return out;
}

double strand_t::quality() const {
  if (nodes.empty()) return -1;
  Vec3i lo = cell_of(nodes[0]), hi = lo;
  for (const strand_node_t& n : nodes)
    for (int a = 0; a < 3; a++) {
      lo[a] = std::min(lo[a], n[a]);
      hi[a] = std::max(hi[a], n[a]);
    }
  double extent = 0;
  for (int a = 0; a < 3; a++) extent = std::max(extent, double(hi[a]) - double(lo[a]));
  return extent == 0 ? std::numeric_limits<double>::infinity() : double(nodes.size()) / extent;
}

template <class S>
S strand_t::merge_with(const S& b, const Vec3i& cell_a, const Vec3i& cell_b) const {
  const int f = face_between(cell_a, cell_b);
  const std::vector<strand_node_t>& a = nodes;
  const size_t n = a.size(), m = b.nodes.size();
  for (size_t i = 0; i < n; i++) {
    const size_t i2 = (i + 1) % n;
    if (cell_of(a[i]) != cell_a || cell_of(a[i2]) != cell_a || !on_face(a[i][3], f) || !on_face(a[i2][3], f))
      continue;
    const strand_node_t e1 = neighbor_node(a[i], f), e2 = neighbor_node(a[i2], f);
    for (size_t j = 0; j < m; j++) {
      const size_t j2 = (j + 1) % m;
      const bool forward = b.nodes[j] == e2 && b.nodes[j2] == e1;
      if (!(b.nodes[j] == e1 && b.nodes[j2] == e2) && !forward) continue;
      // a[0..i], then b from e1 round to e2, then a[i'..n-1].
      S out;
      out.nodes.reserve(n + m);
      out.nodes.insert(out.nodes.end(), a.begin(), a.begin() + long(i) + 1);
      for (size_t k = 0; k < m; k++) out.nodes.push_back(forward ? b.nodes[(j2 + k) % m] : b.nodes[(j + m - k) % m]);
      if (i2 != 0) out.nodes.insert(out.nodes.end(), a.begin() + long(i2), a.end());
      return out;
    }
    std::ostringstream note;
    note << "nodes " << e1 << " and " << e2 << " not found in " << b.nodes << "\n";
    debug_text(note.str());
  }
  std::ostringstream note;
  note << "could not merge strands " << a << " and " << b.nodes << "\n";
  debug_text(note.str());
  return S();
}

template cubic_strand_t strand_t::merge_with(const cubic_strand_t&, const Vec3i&, const Vec3i&) const;
template tet_strand_t strand_t::merge_with(const tet_strand_t&, const Vec3i&, const Vec3i&) const;
template bcc_tet_strand_t strand_t::merge_with(const bcc_tet_strand_t&, const Vec3i&, const Vec3i&) const;

// ------------------------------------------------------------------ tetrahedra

tet_strand_t::tet_strand_t(const Vec3i& cell) {
  for (int w = 0; w < 6; w++) nodes.emplace_back(cell[0], cell[1], cell[2], w);
}

bool tet_strand_t::on_face(int w, int f) const {
  if (w < 0 || w > 5) return false;
  return f == tet_faces[w] || f == tet_faces[(w + 1) % 6];
}

strand_node_t tet_strand_t::neighbor_node(const strand_node_t& node, int f) const {
  // Element w across its first face (tet_faces[w]), then across any other.
  static const int across_first[6] = {2, 3, 4, 5, 0, 1}, across_other[6] = {4, 5, 0, 1, 2, 3};
  strand_node_t out = across(node, f);
  const int w = node[3];
  out[3] = (w < 0 || w > 5) ? -1 : (f == tet_faces[w] ? across_first[w] : across_other[w]);
  return out;
}

int tet_strand_t::state(int i) const {
  check_index(i);
  return nodes[size_t(i)][3] == nodes[(size_t(i) + 1) % nodes.size()][3] ? 1 : 0;
}

int tet_strand_t::node_type(int i) const {
  check_index(i);
  return nodes[size_t(i)][3] % 2;
}

int tet_strand_t::type() const { return 1; }

Vec3 tet_strand_t::unit_pos(const strand_node_t& node) const {
  const int w = node[3];
  if (w < 0 || w > 5) return Vec3(0, 0, 0);
  return Vec3(node[0], node[1], node[2]) + tet_offsets[w];
}

double tet_strand_t::node_distance() const { return 0.7071067811865476; }

std::vector<Vec3> tet_strand_t::geometry() const {
  static const std::vector<Vec3> corners = [] {
    const Rotation3 r = align_frame(Vec3(0, -0.5, 0.5), Vec3(1, 1, 0));
    std::vector<Vec3> v;
    for (const Vec3& p : {Vec3(-0.5, -0.5, 0), Vec3(0.5, -0.5, 0), Vec3(0.5, 0.5, 0), Vec3(-0.5, -0.5, 1)})
      v.push_back(r * p);
    return v;
  }();
  return corners;
}

Rotation3 tet_strand_t::variable_rotation(int i) const {
  check_index(i);
  return tet_joint_rotation(*this, i, false);
}

Rotation3 tet_strand_t::fixed_rotation(int i) const {
  check_index(i);
  return tet_joint_rotation(*this, i, true);
}

// ------------------------------------------------------------------ body-centred tetrahedra

const mat_t<3>& bcc_tet_matrix() {
  static const mat_t<3> l{{1, -0.3333333333333333, 0.3333333333333333},
                          {0, 0.9428090415820635, 0.47140452079103173},
                          {0, 0, 0.8164965809277259}};
  return l;
}

int bcc_tet_strand_t::type() const { return 2; }

Vec3 bcc_tet_strand_t::unit_pos(const strand_node_t& node) const {
  const int w = node[3];
  if (w < 0 || w > 5) return Vec3(0, 0, 0);
  return bcc_tet_matrix() * tet_strand_t::unit_pos(node);
}

double bcc_tet_strand_t::node_distance() const { return 0.5773502691896257; }

std::vector<Vec3> bcc_tet_strand_t::geometry() const {
  const double a = node_distance();
  return {Vec3(0, -a, 0), Vec3(a, 0, -a), Vec3(0, a, 0), Vec3(a, 0, a)};
}

// ------------------------------------------------------------------ cubes

cubic_strand_t::cubic_strand_t(const Vec3i& cell) {
  static const int even[8] = {0, 1, 5, 4, 6, 7, 3, 2}, odd[8] = {0, 1, 3, 2, 6, 7, 5, 4};
  const int* order = ((cell[0] ^ cell[1] ^ cell[2]) & 1) == 0 ? even : odd;
  for (int k = 0; k < 8; k++) nodes.emplace_back(cell[0], cell[1], cell[2], order[k]);
}

// Faces beyond 5 name higher bits of w; a negative face is on no element.
bool cubic_strand_t::on_face(int w, int f) const {
  if (f < 0 || f / 2 > 30) return false;
  return ((w >> (f / 2)) & 1) == f % 2;
}

strand_node_t cubic_strand_t::neighbor_node(const strand_node_t& node, int f) const {
  strand_node_t out = across(node, f);
  if (f >= 0 && f / 2 <= 30) out[3] = node[3] ^ (1 << (f / 2));
  return out;
}

int cubic_strand_t::state(int i) const {
  check_index(i);
  const int n = int(nodes.size());
  auto P = [&](int k) { return unit_pos(nodes[size_t(((k % n) + n) % n)]); };
  auto step_into = [&](int k) { return unit(P(k) - P(k - 1)); };
  // 1-2. Straight on?
  const Vec3 d = step_into(i);
  const Vec3 v = step_into(i + 1);
  if (dot(v, d) > same_direction) return 0;
  // 3. Back to the first node of the straight run ending at i.
  int a = i;
  for (int walked = 0; walked < n && dot(step_into(a), d) > same_direction; walked++) a--;
  const Vec3 u = step_into(a);
  // 4. How the chain leaves the run.
  const double uv = dot(u, v);
  if (uv > same_direction) return 2;
  if (uv < -same_direction) return 4;
  return dot(cross(u, d), v) > 0 ? 1 : 3;
}

int cubic_strand_t::node_type(int i) const {
  check_index(i);
  return 0;
}

int cubic_strand_t::type() const { return 0; }

Vec3 cubic_strand_t::unit_pos(const strand_node_t& node) const {
  const int w = (node[3] >= 1 && node[3] <= 7) ? node[3] : 0;
  return Vec3(node[0] - 0.5 + 0.5 * (w & 1), node[1] - 0.5 + 0.5 * ((w >> 1) & 1),
              node[2] - 0.5 + 0.5 * ((w >> 2) & 1));
}

double cubic_strand_t::node_distance() const { return 0.5; }

std::vector<Vec3> cubic_strand_t::geometry() const {
  std::vector<Vec3> corners;
  for (int k = 0; k < 8; k++) corners.emplace_back(k & 1, (k >> 1) & 1, (k >> 2) & 1);
  return corners;
}

Rotation3 cubic_strand_t::variable_rotation(int i) const {
  if (state(i) == 0) return Rotation3();
  return Rotation3::from_components(0.7071067811865476, 0, 0, 0.7071067811865475);
}

Rotation3 cubic_strand_t::fixed_rotation(int i) const {
  switch (state(i)) {
    case 1:
      return Rotation3::from_components(0.7071067811865476, 0.7071067811865475, 0, 0);
    case 2:
      return Rotation3::from_components(6.123233995736766e-17, -1, -0.0, -0.0);
    case 3:
      return Rotation3::from_components(0.7071067811865476, -0.7071067811865475, -0.0, -0.0);
    default:
      return Rotation3();
  }
}

// ------------------------------------------------------------------ frames

Rotation3 align_frame(const Vec3& a, const Vec3& b) {
  // 1. a onto +x.
  const Rotation3 q1 = Rotation3::from_rotated_vector(unit(a), Vec3(1, 0, 0));
  // 2. b along a: nothing more to turn.
  const Vec3 bt = q1 * b;
  const Vec3 b1 = bt.magnitude() == 0 ? Vec3(0, 1, 0) : bt / bt.magnitude();
  if (std::abs(b1.x) > 0.999999) return q1;
  // 3. The part of b across x onto +y.
  const Rotation3 q2 = Rotation3::from_rotated_vector(unit(Vec3(0, b1.y, b1.z)), Vec3(0, 1, 0));
  return q2 * q1;
}

// ------------------------------------------------------------------ building

namespace {

// Sequences of the ids 0 to n - 1 (each id in one sequence) as treaps
// ordered by position, with split, join and reversal in logarithmic time.
// The heap priority of an id is a fixed mix of it, so equal input builds
// equal trees.
class sequence_forest {
 public:
  explicit sequence_forest(size_t n) : items(n) {
    for (size_t x = 0; x < n; x++) {
      uint64_t z = uint64_t(x) + 0x9e3779b97f4a7c15ull;  // splitmix64
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      items[x].priority = uint32_t(z ^ (z >> 31));
    }
  }

  int size(int t) const { return t < 0 ? 0 : items[size_t(t)].size; }
  // The concatenation of the sequences with roots l and r (-1: empty).
  int join(int l, int r) { return detach(join_into(l, r)); }
  // The first k ids of t into l, the rest into r.
  void split(int t, int k, int& l, int& r) {
    split_into(t, k, l, r);
    detach(l);
    detach(r);
  }
  void reverse(int t) {
    if (t >= 0) items[size_t(t)].reversed = !items[size_t(t)].reversed;
  }
  int root_of(int x) const {
    while (items[size_t(x)].parent >= 0) x = items[size_t(x)].parent;
    return x;
  }
  // The position of x in its sequence.
  int index_of(int x) {
    std::vector<int> path;
    for (int y = x; y >= 0; y = items[size_t(y)].parent) path.push_back(y);
    for (auto y = path.rbegin(); y != path.rend(); ++y) push(*y);
    int index = size(items[size_t(x)].left);
    for (size_t k = 1; k < path.size(); k++)
      if (items[size_t(path[k])].right == path[k - 1]) index += size(items[size_t(path[k])].left) + 1;
    return index;
  }
  // The id at position k of the sequence with root t.
  int at(int t, int k) {
    for (;;) {
      push(t);
      const int left = size(items[size_t(t)].left);
      if (k == left) return t;
      if (k < left) {
        t = items[size_t(t)].left;
      } else {
        k -= left + 1;
        t = items[size_t(t)].right;
      }
    }
  }
  // The ids of the sequence with root t in order.
  void append_to(int t, std::vector<int>& out) {
    std::vector<int> stack;
    while (t >= 0 || !stack.empty()) {
      for (; t >= 0; t = items[size_t(t)].left) {
        push(t);
        stack.push_back(t);
      }
      t = stack.back();
      stack.pop_back();
      out.push_back(t);
      t = items[size_t(t)].right;
    }
  }

 private:
  struct item {
    int left = -1, right = -1, parent = -1, size = 1;
    uint32_t priority = 0;
    bool reversed = false;  // the subtree's order is to be turned round
  };

  int detach(int t) {
    if (t >= 0) items[size_t(t)].parent = -1;
    return t;
  }
  void push(int t) {
    item& x = items[size_t(t)];
    if (!x.reversed) return;
    std::swap(x.left, x.right);
    reverse(x.left);
    reverse(x.right);
    x.reversed = false;
  }
  void update(int t) {
    item& x = items[size_t(t)];
    x.size = 1 + size(x.left) + size(x.right);
    if (x.left >= 0) items[size_t(x.left)].parent = t;
    if (x.right >= 0) items[size_t(x.right)].parent = t;
  }
  int join_into(int l, int r) {
    if (l < 0) return r;
    if (r < 0) return l;
    if (items[size_t(l)].priority > items[size_t(r)].priority) {
      push(l);
      items[size_t(l)].right = join_into(items[size_t(l)].right, r);
      update(l);
      return l;
    }
    push(r);
    items[size_t(r)].left = join_into(l, items[size_t(r)].left);
    update(r);
    return r;
  }
  void split_into(int t, int k, int& l, int& r) {
    if (t < 0) {
      l = r = -1;
      return;
    }
    push(t);
    const int left = size(items[size_t(t)].left);
    if (k <= left) {
      split_into(items[size_t(t)].left, k, l, items[size_t(t)].left);
      r = t;
    } else {
      split_into(items[size_t(t)].right, k - left - 1, items[size_t(t)].right, r);
      l = t;
    }
    update(t);
  }

  std::vector<item> items;
};

// The strands of make_strands while they merge. Element w of the cell with
// index c (the order in which the cell set yields the cells) has the id
// c * E + w, E the elements of a cell; each strand is a sequence of ids, so
// a merge candidate's splice and the quality of its result are found, and a
// merge is made, without copying the strands.
template <class S>
class merge_engine {
 public:
  explicit merge_engine(const node_set_t& cells)
      : cell_list(checked(cells)), elements(cells.empty() ? 0 : int(S(*cells.begin()).nodes.size())),
        forest(cell_list.size() * size_t(elements)) {
    for (size_t c = 0; c < cell_list.size(); c++) {
      cell_index[cell_list[c]] = int(c);
      int root = -1;
      for (const strand_node_t& n : S(cell_list[c]).nodes) root = forest.join(root, int(c) * elements + n[3]);
      roots.push_back(root);
      box.push_back({cell_list[c], cell_list[c]});
    }
  }

  size_t count() const { return roots.size(); }
  // The cell index of a cell (-1 outside the set).
  int index_of(const Vec3i& cell) const {
    const auto it = cell_index.find(cell);
    return it == cell_index.end() ? -1 : it->second;
  }
  const Vec3i& cell(int c) const { return cell_list[size_t(c)]; }
  std::vector<strand_node_t> nodes_of(int s) {
    std::vector<int> ids;
    forest.append_to(roots[size_t(s)], ids);
    std::vector<strand_node_t> out;
    for (int id : ids) out.push_back(node(id));
    return out;
  }

  // Where strand b splices into strand a across the face from cell_a to
  // cell_b, as merge_with finds it: the first pair (a[i], a[i + 1]) in
  // cell_a on the face whose elements across are neighbours in b.
  struct splice_t {
    bool found = false;
    int i = 0, j = 0;      // a[i] is followed by b[j], which is e1
    bool forward = false;  // b walked forwards from e1 (else backwards)
  };
  splice_t find_splice(int a, int b, const Vec3i& cell_a, const Vec3i& cell_b) {
    splice_t out;
    const int f = face_between(cell_a, cell_b), c = index_of(cell_a);
    const int ra = roots[size_t(a)], rb = roots[size_t(b)], n = forest.size(ra), m = forest.size(rb);
    if (c < 0 || n == 0 || m == 0) return out;
    std::vector<std::array<int, 3>> pairs;  // i, a[i], a[i + 1]
    for (int w = 0; w < elements; w++) {
      const int id = c * elements + w;
      if (!proto.on_face(w, f) || forest.root_of(id) != ra) continue;
      const int i = forest.index_of(id), next = forest.at(ra, (i + 1) % n);
      if (next / elements == c && proto.on_face(next % elements, f)) pairs.push_back({i, id, next});
    }
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [i, x, y] : pairs) {
      const int e1 = id_of(proto.neighbor_node(node(x), f)), e2 = id_of(proto.neighbor_node(node(y), f));
      if (e1 < 0 || e2 < 0 || forest.root_of(e1) != rb || forest.root_of(e2) != rb) continue;
      const int j1 = forest.index_of(e1);
      if (forest.at(rb, (j1 + 1) % m) == e2) return {true, i, j1, false};
      if (forest.at(rb, (forest.index_of(e2) + 1) % m) == e1) return {true, i, j1, true};
    }
    return out;
  }

  // The quality of the strand the splice would give (-1 without a splice).
  double quality_after(int a, int b, const Vec3i& cell_a, const Vec3i& cell_b) {
    if (!find_splice(a, b, cell_a, cell_b).found) return -1;
    const double n = double(forest.size(roots[size_t(a)])) + double(forest.size(roots[size_t(b)]));
    double extent = 0;
    for (int k = 0; k < 3; k++)
      extent = std::max(extent, double(std::max(box[size_t(a)].second[k], box[size_t(b)].second[k])) -
                                    double(std::min(box[size_t(a)].first[k], box[size_t(b)].first[k])));
    return extent == 0 ? std::numeric_limits<double>::infinity() : n / extent;
  }

  // Splices b into a (a[0..i], b from e1 round to e2, a[i'..n-1]); false,
  // nothing changed, without a splice.
  bool merge(int a, int b, const Vec3i& cell_a, const Vec3i& cell_b) {
    const splice_t sp = find_splice(a, b, cell_a, cell_b);
    if (!sp.found) return false;
    int a1, a2, b1, b2;
    forest.split(roots[size_t(a)], sp.i + 1, a1, a2);
    // Forwards: b[j..m-1], b[0..j-1]. Backwards: b[j+1..m-1], b[0..j] turned round.
    forest.split(roots[size_t(b)], sp.forward ? sp.j : sp.j + 1, b1, b2);
    const int run = forest.join(b2, b1);
    if (!sp.forward) forest.reverse(run);
    roots[size_t(a)] = forest.join(forest.join(a1, run), a2);
    roots[size_t(b)] = -1;
    for (int k = 0; k < 3; k++) {
      box[size_t(a)].first[k] = std::min(box[size_t(a)].first[k], box[size_t(b)].first[k]);
      box[size_t(a)].second[k] = std::max(box[size_t(a)].second[k], box[size_t(b)].second[k]);
    }
    return true;
  }

 private:
  // The cells in set order; element ids must stay in the int range.
  static std::vector<Vec3i> checked(const node_set_t& cells) {
    if (cells.size() > size_t(std::numeric_limits<int>::max() / 8))
      throw run_error("too many lattice cells for one strand");
    return std::vector<Vec3i>(cells.begin(), cells.end());
  }
  strand_node_t node(int id) const {
    const Vec3i& c = cell_list[size_t(id / elements)];
    return strand_node_t(c[0], c[1], c[2], id % elements);
  }
  int id_of(const strand_node_t& n) const {
    if (n[3] < 0 || n[3] >= elements) return -1;
    const int c = index_of(Vec3i(n[0], n[1], n[2]));
    return c < 0 ? -1 : c * elements + n[3];
  }

  S proto;  // answers on_face and neighbor_node
  std::vector<Vec3i> cell_list;
  std::unordered_map<Vec3i, int, vorn::Hasher> cell_index;
  int elements;
  sequence_forest forest;
  std::vector<int> roots;                    // each strand's sequence (-1: emptied)
  std::vector<std::pair<Vec3i, Vec3i>> box;  // each strand's cell box
};

}  // namespace

template <class S>
std::vector<S> make_strands(const node_set_t& cells) {
  // 1. One ring per cell; strand k is the ring of cell k.
  merge_engine<S> strands(cells);
  post("created %zu initial strands. \n", strands.count());
  // The candidates: kept in `pool`; the heap holds their indices. A
  // candidate that a merge rewrites or drops is marked dead and left in the
  // heap; of_strand lists the candidates naming each strand.
  std::vector<Prioritize<merge_spec_t, double>> pool;
  std::vector<char> live;
  std::vector<std::vector<size_t>> of_strand(strands.count());
  std::vector<Prioritize<size_t, double>> heap;
  // Highest priority first; among equal ones the older candidate.
  auto lower = [](const Prioritize<size_t, double>& x, const Prioritize<size_t, double>& y) {
    return x.priority < y.priority || (x.priority == y.priority && x.value > y.value);
  };
  auto add = [&](const merge_spec_t& join) {
    const double q = strands.quality_after(join.strand_a, join.strand_b, join.cell_a, join.cell_b);
    pool.push_back({join, q});
    live.push_back(1);
    of_strand[size_t(join.strand_a)].push_back(pool.size() - 1);
    of_strand[size_t(join.strand_b)].push_back(pool.size() - 1);
    heap.push_back({pool.size() - 1, q});
  };
  // 2. One candidate per pair of neighbouring cells.
  for (size_t i = 0; i < strands.count(); i++) {
    const Vec3i& cell = strands.cell(int(i));
    for (int f = 0; f < 6; f++) {
      Vec3i next = cell;
      next[f / 2] += f % 2 == 1 ? 1 : -1;
      const int m = strands.index_of(next);
      if (m < 0 || size_t(m) <= i) continue;
      add(merge_spec_t{int(i), m, cell, next});
    }
  }
  // 3-4. Greedy merges while two or more candidates remain.
  std::make_heap(heap.begin(), heap.end(), lower);
  size_t remaining = pool.size();
  const size_t initial = remaining;
  while (remaining >= 2) {
    check_cancelled();
    std::pop_heap(heap.begin(), heap.end(), lower);
    const size_t taken = heap.back().value;
    heap.pop_back();
    if (!live[taken]) continue;
    live[taken] = 0;
    remaining--;
    const merge_spec_t join = pool[taken].value;
    const int a = join.strand_a, b = join.strand_b;
    // A candidate whose splice an earlier merge used up is dropped; taking
    // it would lose both strands.
    if (!strands.merge(a, b, join.cell_a, join.cell_b)) continue;
    // Candidates naming b now name a, with a fresh priority; those between
    // a and b go.
    std::vector<size_t> of_b;
    of_b.swap(of_strand[size_t(b)]);
    for (size_t c : of_b) {
      if (!live[c]) continue;
      live[c] = 0;
      remaining--;
      const merge_spec_t s = pool[c].value;
      const int other = s.strand_a == b ? s.strand_b : s.strand_a;
      if (other == a || other == b) continue;
      if (s.strand_a == b) add(merge_spec_t{a, other, s.cell_a, s.cell_b});
      else add(merge_spec_t{a, other, s.cell_b, s.cell_a});
      std::push_heap(heap.begin(), heap.end(), lower);
      remaining++;
    }
    report_progress(initial == 0 ? 1.0 : 1.0 - double(remaining) / double(initial));
  }
  // 5. The strands left.
  std::vector<S> out;
  for (size_t s = 0; s < strands.count(); s++) {
    std::vector<strand_node_t> nodes = strands.nodes_of(int(s));
    if (nodes.empty()) continue;
    out.emplace_back();
    out.back().nodes = std::move(nodes);
  }
  return out;
}

template <class S>
void make_strand(const node_set_t& cells, strand_result_t& result) {
  const std::vector<S> strands = make_strands<S>(cells);
  const S* kept = nullptr;
  for (const S& s : strands)
    if (!kept || s.nodes.size() > kept->nodes.size()) kept = &s;
  if (!kept || kept->nodes.empty()) return;
  post("selected strand of length %zu from %zu candidates.\n", kept->nodes.size(), strands.size());
  result.strand.reset(new S(*kept));
}

template std::vector<cubic_strand_t> make_strands<cubic_strand_t>(const node_set_t&);
template std::vector<tet_strand_t> make_strands<tet_strand_t>(const node_set_t&);
template std::vector<bcc_tet_strand_t> make_strands<bcc_tet_strand_t>(const node_set_t&);
template void make_strand<cubic_strand_t>(const node_set_t&, strand_result_t&);
template void make_strand<tet_strand_t>(const node_set_t&, strand_result_t&);
template void make_strand<bcc_tet_strand_t>(const node_set_t&, strand_result_t&);

strand_result_t compute_strand(const vorn::TriMesh& mesh, const std::string& type, const Vec3& origin,
                               const Vec3& normal, const Vec3& up, double scale, long max_nodes) {
  // Checks before any work.
  if (!(scale > 0) || !std::isfinite(scale))
    throw invalid_input_error(vorn::format_helper("the lattice spacing must be positive, got %g", scale));
  for (int a = 0; a < 3; a++)
    if (!std::isfinite(origin[a]) || !std::isfinite(normal[a]) || !std::isfinite(up[a]))
      throw invalid_input_error("the lattice origin, normal and up must be finite");
  if (!(cross(normal, up).magnitude() > parallel_tolerance * normal.magnitude() * up.magnitude()))
    throw invalid_input_error("the lattice normal and up must be non-zero and not parallel");
  std::vector<triangle_t<3>> tris = triangles(mesh);
  if (tris.empty()) throw model_error("the model is empty");
  if (mesh.has_boundary())
    throw model_error("the model is open (it has boundary edges); the strand needs a closed model");
  strand_result_t result;
  // 1-2. The lattice.
  result.crystal.reset(new cubic_crystal_t(scale, origin));
  // 3-4. The triangles in the lattice's frame.
  const Rotation3 r_inv = plane_frame(normal, up).inverse();
  const mat_t<3> b = type == "tetrahedral_BCC" ? bcc_tet_matrix().inv() : mat_t<3>::id();
  for (triangle_t<3>& t : tris) t = triangle_t<3>(b * (r_inv * t.p0), b * (r_inv * t.p1), b * (r_inv * t.p2));
  // 5. The cells inside.
  const node_set_t cells = result.crystal->rasterize(tris, max_nodes);
  post("base crystal has %zu nodes.\n", cells.size());
  // 6. The strand.
  if (type == "cubic") make_strand<cubic_strand_t>(cells, result);
  else if (type == "tetrahedral") make_strand<tet_strand_t>(cells, result);
  else if (type == "tetrahedral_BCC") make_strand<bcc_tet_strand_t>(cells, result);
  else throw settings_error("unknown strand type.");
  // 7.
  if (result.strand) post("strand has %zu elements \n", result.strand->nodes.size());
  else post("strand is empty.\n");
  return result;
}

}  // namespace plyvex
