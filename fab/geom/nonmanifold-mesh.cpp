#include "fab/geom/nonmanifold-mesh.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/huge-pages.h"

namespace plyvex {

namespace {

// Slack on the projection parameter of a slit vertex: a vertex may lie this
// fraction of the edge's length beyond either end and still close the slit.
constexpr double slit_parameter_slack = 0.0001;
// Faces the slit closing may add, per edge of the soup before it started:
// each T-junction or slit vertex needs at most a couple; more means the
// pass is chasing its own slivers.
constexpr size_t slit_faces_per_edge = 2;
constexpr size_t slit_faces_extra = 16;

// Bob Jenkins' lookup2 mix of three words.
void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

// Thomas Wang's 64-to-32-bit integer hash.
uint32_t wang_hash(uint64_t key) {
  key = (~key) + (key << 18);
  key = key ^ (key >> 31);
  key = key * 21;
  key = key ^ (key >> 11);
  key = key + (key << 6);
  key = key ^ (key >> 22);
  return uint32_t(key);
}

bool finite(const vorn::Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Box queries over the finite points of a list (a point tree over them),
// answering with indices into the list.
class point_index {
 public:
  explicit point_index(const std::vector<vorn::Vec3>& pts) {
    std::vector<vorn::Vec3> kept;
    for (size_t i = 0; i < pts.size(); i++)
      if (finite(pts[i])) {
        kept.push_back(pts[i]);
        index_.push_back(int(i));
      }
    tree_.init(kept);
  }
  void query(const box_t<3>& box, std::vector<int>& out) {
    found_.clear();
    tree_.intersect_box(box, found_);
    for (auto* leaf : found_) out.push_back(index_[size_t(leaf->id)]);
  }

 private:
  abb_tree_t<3, 0> tree_;
  std::vector<int> index_;
  std::vector<const abb_leaf_t<3, 0>*> found_;
};

bool same_point(const vorn::Vec3& a, const vorn::Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// splitmix64's finaliser.
uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// Bits of a coordinate with -0 folded onto +0 (equal values hash alike).
uint64_t coordinate_bits(double v) {
  v += 0.0;
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

uint64_t point_hash(const vorn::Vec3& p) {
  return mix64(coordinate_bits(p.x) ^ mix64(coordinate_bits(p.y) ^ mix64(coordinate_bits(p.z) + 0x9e3779b97f4a7c15ULL)));
}

// Open addressing at most half full; each slot holds an entry number and
// the upper half of its hash (so most mismatches are told apart without
// looking at the keys). The caller hashes and compares the keys the
// entries stand for.
struct slot_table {
  static constexpr uint64_t empty = ~uint64_t(0);
  std::vector<uint64_t> slots;
  size_t mask = 0;
  size_t used = 0;
  explicit slot_table(size_t n) { reset(n); }
  void reset(size_t n) {
    size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    slots = huge_filled(cap, empty);
    mask = cap - 1;
    used = 0;
  }
  static int entry(uint64_t slot) { return int(uint32_t(slot)); }
  // The slot holding the entry `same` accepts, else the empty slot where it belongs.
  template <class Same>
  size_t find(uint64_t h, Same same) const {
    const uint64_t tag = h >> 32;
    size_t i = size_t(h) & mask;
    for (;; i = (i + 1) & mask) {
      uint64_t e = slots[i];
      if (e == empty || ((e >> 32) == tag && same(entry(e)))) return i;
    }
  }
  bool holds(size_t s) const { return slots[s] != empty; }
  int at(size_t s) const { return entry(slots[s]); }
  // Fills the empty slot s; false when the table must grow before the next
  // insertion.
  bool put(size_t s, uint64_t h, int e) {
    slots[s] = (h >> 32) << 32 | uint32_t(e);
    return 2 * ++used < slots.size();
  }
  // Doubles the capacity and re-enters every entry by its hash.
  template <class Hash>
  void grow(Hash hash) {
    std::vector<uint64_t> old;
    old.swap(slots);
    size_t n = used;
    reset(old.size());
    for (uint64_t e : old)
      if (e != empty) {
        uint64_t h = hash(entry(e));
        slots[find(h, [](int) { return false; })] = e;
      }
    used = n;
  }
};

// Recently seen positions, looked at before the table: meshes mostly list
// a position again soon after its first use, and this stays in the cache.
constexpr size_t recent_positions = 1 << 14;

// Numbers distinct positions in order of first appearance; coincident
// points (-0 and +0 alike) share their number.
class position_numbers {
 public:
  // Most meshes repeat each position about six times.
  explicit position_numbers(size_t expected_points) : table_(expected_points / 6), recent_(recent_positions, -1) {}
  // The number of p's position in `upos`, which receives p when it is new.
  int number(const vorn::Vec3& p, std::vector<vorn::Vec3>& upos) { return number(p, point_hash(p), upos); }
  // The same with p's point_hash.
  int number(const vorn::Vec3& p, uint64_t h, std::vector<vorn::Vec3>& upos) {
    int& seen = recent_[size_t(h >> 40) & (recent_positions - 1)];
    if (seen >= 0 && same_point(upos[size_t(seen)], p)) return seen;
    const size_t s = table_.find(h, [&](int u) { return same_point(upos[size_t(u)], p); });
    if (table_.holds(s)) return seen = table_.at(s);
    seen = int(upos.size());
    upos.push_back(p);
    if (!table_.put(s, h, seen)) table_.grow([&](int u) { return point_hash(upos[size_t(u)]); });
    return seen;
  }
  // Says that p (hash h) is numbered soon: unless the recent positions hold
  // it, its place in the table is fetched into the cache meanwhile (a hint
  // only; nothing changes).
  void prepare(const vorn::Vec3& p, uint64_t h, const std::vector<vorn::Vec3>& upos) const {
    const int seen = recent_[size_t(h >> 40) & (recent_positions - 1)];
    if (seen >= 0 && same_point(upos[size_t(seen)], p)) return;
    __builtin_prefetch(table_.slots.data() + (size_t(h) & table_.mask));
  }

 private:
  slot_table table_;
  std::vector<int> recent_;
};

// Welding cells are this many radii wide: a query cube (two radii wide)
// then meets at most two cells per axis, and often only its own.
constexpr double cell_radii = 16;
// Cells are at least this fraction of the points' extent, so that cell
// numbers stay far inside 64 bits whatever the radius.
constexpr double min_cell_fraction = 0x1p-50;

// Positions bucketed in cubic cells by their place relative to the lowest
// corner of their box.
class weld_grid {
 public:
  void build(const std::vector<vorn::Vec3>& pts, double radius) {
    box_t<3> box;
    for (const auto& p : pts) box = box.add(p);
    origin_ = box.min;
    vorn::Vec3 ext = box.max - box.min;
    double extent = std::max({ext.x, ext.y, ext.z});
    cell_ = std::max(cell_radii * radius, extent * min_cell_fraction);
    if (!(cell_ > 0) || !std::isfinite(cell_)) cell_ = 1;
    next_ = huge_filled(pts.size(), -1);
    cell_of_ = huge_filled(pts.size(), -1);
    reserve_huge(keys_, pts.size());
    reserve_huge(heads_, pts.size());
    table_.reset(pts.size());
    for (size_t u = 0; u < pts.size(); u++) {
      const vorn::Vec3& p = pts[u];
      key k{index(p.x, 0), index(p.y, 1), index(p.z, 2)};
      uint64_t h = hash(k);
      size_t s = find(h, k);
      if (!table_.holds(s)) {
        table_.put(s, h, int(keys_.size()));
        keys_.push_back(k);
        heads_.push_back(-1);
      }
      int c = table_.at(s);
      cell_of_[u] = c;
      next_[u] = heads_[size_t(c)];
      heads_[size_t(c)] = int(u);
    }
  }
  // Calls f with every position whose cell meets the box (a superset of the
  // positions inside it); `own` is a position inside the box, whose cell
  // needs no search.
  template <class F>
  void visit(const box_t<3>& box, int own, F f) const {
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; a++) lo[a] = index(box.min[a], a), hi[a] = index(box.max[a], a);
    const int own_cell = cell_of_[size_t(own)];
    const key& mine = keys_[size_t(own_cell)];
    for (int64_t x = lo[0]; x <= hi[0]; x++)
      for (int64_t y = lo[1]; y <= hi[1]; y++)
        for (int64_t z = lo[2]; z <= hi[2]; z++) {
          key k{x, y, z};
          int c = own_cell;
          if (!(k == mine)) {
            size_t s = find(hash(k), k);
            if (!table_.holds(s)) continue;
            c = table_.at(s);
          }
          for (int u = heads_[size_t(c)]; u >= 0; u = next_[size_t(u)]) f(u);
        }
  }

 private:
  struct key {
    int64_t x, y, z;
    bool operator==(const key& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  // Rounding is monotone, so a point inside a box gets a cell number
  // between those of the box's corners.
  int64_t index(double v, int axis) const { return int64_t(std::floor((v - origin_[axis]) / cell_)); }
  static uint64_t hash(const key& k) { return mix64(uint64_t(k.x) ^ mix64(uint64_t(k.y) ^ mix64(uint64_t(k.z)))); }
  size_t find(uint64_t h, const key& k) const {
    return table_.find(h, [&](int c) { return keys_[size_t(c)] == k; });
  }

  vorn::Vec3 origin_;
  double cell_ = 1;
  slot_table table_{0};
  std::vector<key> keys_;
  std::vector<int> heads_, next_, cell_of_;
};

// Positions alone by their number format: when every coordinate is a
// float (as binary STL gives them), two distinct floats lie at least half
// an ulp of either apart, so a position none of whose coordinates is 0 and
// whose smallest half ulp exceeds twice the radius has no other position
// within its welding cube, nor lies in another's (the factor 2 covers the
// rounding of the cube's corners). Per position, -1 when it is alone and 0
// otherwise; an empty list when some coordinate is not a float or none is
// alone.
std::vector<int> lone_float_positions(const std::vector<vorn::Vec3>& pts, double radius) {
  // A float with biased exponent E lies in [2^(E-127), 2^(E-126)); its
  // neighbours are at least 2^(E-151) away. E >= lowest gives more than 2 r.
  const int lowest = std::max(1, 152 + std::ilogb(2 * radius));
  if (lowest >= 255) return {};
  std::vector<int> out(pts.size(), 0);
  bool any = false;
  for (size_t u = 0; u < pts.size(); u++) {
    bool alone = true;
    for (int a = 0; a < 3; a++) {
      const double v = pts[u][a];
      const float f = float(v);
      if (double(f) != v) return {};
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      const int e = int(bits >> 23 & 0xff);
      alone = alone && e >= lowest && e != 255;
    }
    if (alone) out[u] = -1, any = true;
  }
  if (!any) return {};
  return out;
}

double checked_diagonal(const box_t<3>& box) {
  double d = box.empty() ? 0.0 : (box.max - box.min).magnitude();
  if (!std::isfinite(d)) throw model_error("NonManifoldMesh: the extent of the model is not finite");
  return d;
}

void check_fraction(double f, const char* name) {
  if (!(f >= 0) || !std::isfinite(f))
    throw invalid_input_error(std::string("NonManifoldMesh: ") + name + " must be a finite number >= 0");
}

box_t<3> cube_around(const vorn::Vec3& p, double r) {
  return box_t<3>(p - vorn::Vec3::constant(r), p + vorn::Vec3::constant(r));
}

}  // namespace

// --- keys ---

bool NMFace::operator==(const NMFace& o) const {
  for (int r = 0; r < 3; r++)
    if (vertices[0] == o.vertices[r] && vertices[1] == o.vertices[(r + 1) % 3] && vertices[2] == o.vertices[(r + 2) % 3])
      return true;
  return false;
}

size_t hash(const NMFace& f) {
  int k = 0;
  if (f.vertices[1] < f.vertices[k]) k = 1;
  if (f.vertices[2] < f.vertices[k]) k = 2;
  uint32_t a = uint32_t(f.vertices[k]), b = uint32_t(f.vertices[(k + 1) % 3]), c = uint32_t(f.vertices[(k + 2) % 3]);
  mix(a, b, c);
  return c;
}

size_t NMFace::hash() const { return plyvex::hash(*this); }

bool NMEdge::operator==(const NMEdge& o) const {
  return (from == o.from && to == o.to) || (from == o.to && to == o.from);
}

size_t NMEdge::hash() const {
  uint64_t lo = uint32_t(std::min(from, to)), hi = uint32_t(std::max(from, to));
  return wang_hash(hi << 32 | lo);
}

// --- construction ---

NonManifoldMesh::NonManifoldMesh() = default;

// --- welding ---

std::vector<int> weld_points(const std::vector<vorn::Vec3>& pts, const std::vector<char>& may_weld, double radius,
                             std::vector<int>& makers) {
  const size_t n = pts.size();
  std::vector<int> vertex_of(n, -1);
  makers.clear();
  // Coincident weldable points always share their vertex (they take and
  // are taken alike), so the walk runs over distinct positions.
  std::vector<vorn::Vec3> upos;  // distinct positions in order of appearance
  std::vector<int> uid(n, -1);
  {
    position_numbers numbers(n);
    for (size_t i = 0; i < n; i++)
      if (may_weld[i] && finite(pts[i])) uid[i] = numbers.number(pts[i], upos);
  }
  std::vector<int> owner(upos.size(), -1);
  weld_grid grid;
  const bool search = radius > 0 && upos.size() > 1;
  if (search) grid.build(upos, radius);
  for (size_t i = 0; i < n; i++) {
    if (!finite(pts[i])) continue;
    if (!may_weld[i]) {
      vertex_of[i] = int(makers.size());
      makers.push_back(int(i));
      continue;
    }
    int u = uid[i];
    if (owner[size_t(u)] >= 0) continue;
    int g = int(makers.size());
    makers.push_back(int(i));
    if (!search) {
      owner[size_t(u)] = g;
      continue;
    }
    const vorn::Vec3& p = pts[i];
    box_t<3> box = cube_around(p, radius);
    grid.visit(box, u, [&](int w) {
      const vorn::Vec3& q = upos[size_t(w)];
      if (!box.contains(q)) return;
      int c = owner[size_t(w)];
      if (c < 0 || vorn::sqr_distance(p, q) <= vorn::sqr_distance(pts[size_t(makers[size_t(c)])], q)) owner[size_t(w)] = g;
    });
  }
  for (size_t i = 0; i < n; i++)
    if (uid[i] >= 0) vertex_of[i] = owner[size_t(uid[i])];
  return vertex_of;
}

welded_triangles weld_triangles(const std::vector<triangle_t<3>>& triangles, double weld_fraction) {
  check_fraction(weld_fraction, "the weld fraction");
  welded_triangles w;
  // A triangle with a non-finite corner is left out whole: its other
  // corners would only be stray vertices.
  std::vector<vorn::Vec3> pts;
  pts.reserve(3 * triangles.size());
  box_t<3> box;
  for (const auto& t : triangles) {
    if (!finite(t.p0) || !finite(t.p1) || !finite(t.p2)) {
      w.nonfinite++;
      continue;
    }
    for (const vorn::Vec3* p : {&t.p0, &t.p1, &t.p2}) {
      pts.push_back(*p);
      box = box.add(*p);
    }
  }
  w.diagonal = checked_diagonal(box);
  std::vector<int> makers;
  w.corners = weld_points(pts, std::vector<char>(pts.size(), 1), weld_fraction * w.diagonal, makers);
  w.points.reserve(makers.size());
  for (int m : makers) w.points.push_back(pts[size_t(m)]);
  return w;
}

// --- welding triangles as they come ---

// Corners are numbered in batches of this many: their places in the
// position table are fetched together first, so that the cache misses of
// new positions overlap instead of coming one after the other.
constexpr size_t welded_batch = 3 * 16;

struct triangle_welder::tables {
  explicit tables(size_t triangles) : numbers(3 * triangles) {
    reserve_huge(corners, 3 * triangles);
    reserve_huge(upos, triangles);  // a closed surface has about half as many vertices as faces
  }
  // Numbers the corners held back, in order.
  void flush() {
    uint64_t h[welded_batch];
    for (size_t i = 0; i < held; i++) {
      h[i] = point_hash(batch[i]);
      numbers.prepare(batch[i], h[i], upos);
    }
    for (size_t i = 0; i < held; i++) corners.push_back(numbers.number(batch[i], h[i], upos));
    held = 0;
  }
  position_numbers numbers;
  std::vector<vorn::Vec3> upos;  // distinct positions in order of appearance
  std::vector<int> corners;      // per kept corner, its position's number
  vorn::Vec3 batch[welded_batch];  // kept corners not numbered yet
  size_t held = 0;
  box_t<3> box;
  size_t nonfinite = 0;
};

triangle_welder::triangle_welder(size_t expected_triangles) : t_(std::make_unique<tables>(expected_triangles)) {}

triangle_welder::~triangle_welder() = default;

void triangle_welder::add(const vorn::Vec3& a, const vorn::Vec3& b, const vorn::Vec3& c) {
  if (!finite(a) || !finite(b) || !finite(c)) {
    t_->nonfinite++;
    return;
  }
  for (const vorn::Vec3* p : {&a, &b, &c}) {
    t_->box = t_->box.add(*p);
    t_->batch[t_->held++] = *p;
  }
  if (t_->held == welded_batch) t_->flush();
}

welded_triangles triangle_welder::finish(double weld_fraction) {
  check_fraction(weld_fraction, "the weld fraction");
  t_->flush();
  std::unique_ptr<tables> t = std::move(t_);
  t_ = std::make_unique<tables>(0);
  welded_triangles w;
  w.nonfinite = t->nonfinite;
  w.diagonal = checked_diagonal(t->box);
  t->numbers = position_numbers(0);
  // As weld_points walks the points: the first corner at each position is
  // that position's first appearance, so walking the distinct positions in
  // order makes the same vertices and takes the same positions.
  const std::vector<vorn::Vec3>& upos = t->upos;
  const double radius = weld_fraction * w.diagonal;
  std::vector<int> owner = huge_filled(upos.size(), -1), maker;  // maker: the position that made each vertex
  reserve_huge(maker, upos.size());
  {
    const bool search = radius > 0 && upos.size() > 1;
    // Only the positions that may have another within the radius go into
    // the grid (all of them unless every coordinate is a float).
    std::vector<int> crowd_of, crowd;
    std::vector<vorn::Vec3> crowd_points;
    if (search) crowd_of = lone_float_positions(upos, radius);
    for (size_t u = 0; u < crowd_of.size(); u++)
      if (crowd_of[u] >= 0) {
        crowd_of[u] = int(crowd.size());
        crowd.push_back(int(u));
        crowd_points.push_back(upos[u]);
      }
    const std::vector<vorn::Vec3>& gridded = crowd_of.empty() ? upos : crowd_points;
    auto position = [&](int k) { return crowd_of.empty() ? k : crowd[size_t(k)]; };
    weld_grid grid;
    if (search && gridded.size() > 1) grid.build(gridded, radius);
    for (size_t u = 0; u < upos.size(); u++) {
      if (owner[u] >= 0) continue;
      const int g = int(maker.size());
      maker.push_back(int(u));
      const int k = crowd_of.empty() ? int(u) : crowd_of[u];
      if (!search || gridded.size() <= 1 || k < 0) {
        owner[u] = g;
        continue;
      }
      const vorn::Vec3& p = upos[u];
      const box_t<3> box = cube_around(p, radius);
      grid.visit(box, k, [&](int j) {
        const size_t v = size_t(position(j));
        const vorn::Vec3& q = upos[v];
        if (!box.contains(q)) return;
        const int c = owner[v];
        if (c < 0 || vorn::sqr_distance(p, q) <= vorn::sqr_distance(upos[size_t(maker[size_t(c)])], q)) owner[v] = g;
      });
    }
  }
  w.corners = std::move(t->corners);
  if (maker.size() == upos.size()) {
    // Every position made its own vertex, in order: the positions are the
    // points and the corners' numbers their vertices. (Their room beyond
    // the positions was reserved, never touched.)
    w.points = std::move(t->upos);
    return w;
  }
  reserve_huge(w.points, maker.size());
  for (int u : maker) w.points.push_back(upos[size_t(u)]);
  for (int& c : w.corners) c = owner[size_t(c)];
  return w;
}

void NonManifoldMesh::add_welded(const std::vector<vorn::Vec3>& pts, const std::vector<char>& may_weld, double radius,
                                 std::vector<int>& soup_of) {
  std::vector<int> makers;
  soup_of = weld_points(pts, may_weld, radius, makers);
  points.reserve(makers.size());
  vertex_faces.reserve(makers.size());
  vertex_edges.reserve(makers.size());
  vertex_origin.reserve(makers.size());
  for (int m : makers) add_vertex(pts[size_t(m)]);
}

NonManifoldMesh::NonManifoldMesh(const vorn::TriMesh& mesh, double weld_fraction, double zip_fraction) {
  check_fraction(weld_fraction, "the weld fraction");
  check_fraction(zip_fraction, "the zip fraction");
  bool has_status = mesh.has_vertex_status();
  box_t<3> box;
  for (auto v : mesh.all_vertices()) {
    const vorn::Vec3& p = mesh.point(v);
    bool live = !has_status || !(mesh.status(v).deleted() || mesh.status(v).hidden());
    if (live && finite(p)) box = box.add(p);
  }
  double d = checked_diagonal(box);
  std::vector<vorn::Vec3> pts(mesh.n_vertices());
  std::vector<char> may_weld(mesh.n_vertices());
  for (auto v : mesh.all_vertices()) {
    pts[size_t(v.idx())] = mesh.point(v);
    may_weld[size_t(v.idx())] = mesh.is_boundary(v);
  }
  std::vector<int> soup_of;
  add_welded(pts, may_weld, weld_fraction * d, soup_of);
  reserve_tables(mesh.n_faces());
  bool face_status = mesh.has_face_status();
  for (auto f : mesh.all_faces()) {
    if (face_status && (mesh.status(f).deleted() || mesh.status(f).hidden())) continue;
    auto vs = mesh.vertex_handles(f);
    int a = soup_of[size_t(vs[0].idx())], b = soup_of[size_t(vs[1].idx())], c = soup_of[size_t(vs[2].idx())];
    if (a < 0 || b < 0 || c < 0) {
      nonfinite_faces++;
      continue;
    }
    add_face(a, b, c);
  }
  weld_boundary_edges(zip_fraction * d);
}

NonManifoldMesh::NonManifoldMesh(const std::vector<triangle_t<3>>& triangles, double weld_fraction,
                                 double zip_fraction)
    : NonManifoldMesh((check_fraction(weld_fraction, "the weld fraction"), check_fraction(zip_fraction, "the zip fraction"),
                       weld_triangles(triangles, weld_fraction)),
                      zip_fraction) {}

NonManifoldMesh::NonManifoldMesh(const welded_triangles& w, double zip_fraction) {
  check_fraction(zip_fraction, "the zip fraction");
  nonfinite_faces = w.nonfinite;
  points.reserve(w.points.size());
  vertex_faces.reserve(w.points.size());
  vertex_edges.reserve(w.points.size());
  vertex_origin.reserve(w.points.size());
  for (const auto& p : w.points) add_vertex(p);
  size_t n = w.corners.size() / 3;
  faces.reserve(n);
  reserve_tables(n);
  for (size_t i = 0; i < n; i++) add_face(w.corners[3 * i], w.corners[3 * i + 1], w.corners[3 * i + 2]);
  weld_boundary_edges(zip_fraction * w.diagonal);
}

void NonManifoldMesh::reserve_tables(size_t n_faces) {
  // A closed surface has 3/2 edges per face; open or torn ones a few more.
  face_ids.reserve(n_faces);
  edge_ids.reserve(n_faces * 3 / 2 + 16);
  edges.reserve(n_faces * 3 / 2 + 16);
}

// --- elements ---

int NonManifoldMesh::add_vertex(const vorn::OVec<double, 3>& p) {
  int i = n_vertices();
  vertex_origin.push_back(i);
  vertex_edges.push_back({});
  vertex_faces.push_back({});
  points.push_back(p);
  return i;
}

int NonManifoldMesh::copy_vertex(int v) {
  int i = n_vertices();
  vertex_origin.push_back(vertex_origin[size_t(v)]);
  vertex_edges.push_back({});
  vertex_faces.push_back({});
  points.push_back(vorn::Vec3(points[size_t(v)]));
  return i;
}

int NonManifoldMesh::add_face(int a, int b, int c) {
  int nv = n_vertices();
  for (int x : {a, b, c})
    if (x < 0 || x >= nv) return -1;
  if (a == b || b == c || a == c) return -1;
  NMFace rec;
  rec.vertices[0] = a, rec.vertices[1] = b, rec.vertices[2] = c;
  NMFace reversed = rec;
  std::swap(reversed.vertices[1], reversed.vertices[2]);
  if (face_ids.count(reversed)) return -1;
  int f = n_faces();
  if (!face_ids.emplace(rec, f).second) return -1;
  faces.push_back(rec);
  for (int k = 0; k < 3; k++) {
    int u = rec.vertices[k], w = rec.vertices[(k + 1) % 3];
    auto [slot, fresh] = edge_ids.try_emplace(NMEdge{u, w}, n_edges());
    int e = slot->second;
    if (fresh) {
      NMEdgeInfo info;
      info.from = u, info.to = w;
      info.faces.reserve(2);  // most edges get two faces
      edges.push_back(std::move(info));
      vertex_edges[size_t(u)].insert(e);
      vertex_edges[size_t(w)].insert(e);
    }
    auto& ef = edges[size_t(e)].faces;
    if (std::find(ef.begin(), ef.end(), f) == ef.end()) ef.push_back(f);
    faces[size_t(f)].edges[k] = e;
    vertex_faces[size_t(u)].insert(f);
  }
  return f;
}

int NonManifoldMesh::add_face(const vorn::Vector<OpenMesh::VertexHandle, 3>& v) {
  return add_face(v[0].idx(), v[1].idx(), v[2].idx());
}

void NonManifoldMesh::flip_face(int f) {
  NMFace& r = faces[size_t(f)];
  face_ids.erase(r);
  std::swap(r.vertices[1], r.vertices[2]);
  std::swap(r.edges[0], r.edges[2]);
  face_ids.emplace(r, f);
}

void NonManifoldMesh::replace_face(int f, const NMFace& record) {
  face_ids.erase(faces[size_t(f)]);
  faces[size_t(f)] = record;
  face_ids.emplace(record, f);
}

void NonManifoldMesh::weld_boundary_edges(double tolerance) {
  // The tree is built at the first boundary edge: a closed soup needs none.
  std::vector<vorn::Vec3> pts;
  std::unique_ptr<point_index> tree;
  std::vector<int> work(static_cast<size_t>(n_edges()));
  std::iota(work.begin(), work.end(), 0);
  const size_t max_new_faces = slit_faces_per_edge * work.size() + slit_faces_extra;
  size_t new_faces = 0;
  std::vector<int> found;
  for (size_t i = 0; i < work.size(); i++) {
    int e = work[i];
    if (edges[size_t(e)].faces.size() != 1) continue;
    if (!tree) {
      pts.resize(points.size());
      for (size_t k = 0; k < pts.size(); k++) pts[k] = points[k];
      tree = std::make_unique<point_index>(pts);
    }
    int from = edges[size_t(e)].from, to = edges[size_t(e)].to;
    const NMFace& owner = faces[size_t(edges[size_t(e)].faces[0])];
    segment_t<3> seg(points[size_t(from)], points[size_t(to)]);
    box_t<3> box = box_t<3>(seg.p0).add(seg.p1).thicken(tolerance);
    found.clear();
    tree->query(box, found);
    int best = -1;
    double best_d = tolerance;
    for (int w : found) {
      if (w == owner.vertices[0] || w == owner.vertices[1] || w == owner.vertices[2]) continue;
      double dist = seg.distance(pts[size_t(w)]);
      if (dist > best_d) continue;
      double t = seg.t(pts[size_t(w)]);
      if (t < -slit_parameter_slack || t > 1 + slit_parameter_slack) continue;
      best = w, best_d = dist;
    }
    if (best < 0) continue;
    int f = add_face(from, to, best);
    if (f < 0) continue;
    if (++new_faces > max_new_faces)
      throw geometry_error("NonManifoldMesh: closing boundary slits does not come to an end; lower the zip fraction");
    for (int k = 0; k < 3; k++) {
      int ek = faces[size_t(f)].edges[k];
      if (edges[size_t(ek)].faces.size() == 1) work.push_back(ek);
    }
  }
}

// --- queries ---

int NonManifoldMesh::edge_slot(int f, int e) const {
  for (int k = 0; k < 3; k++)
    if (faces[size_t(f)].edges[k] == e) return k;
  return -1;
}

// The vertex at which face f starts running edge e.
int NonManifoldMesh::edge_from_in(int f, int e) const {
  int k = edge_slot(f, e);
  return k < 0 ? -1 : faces[size_t(f)].vertices[k];
}

bool NonManifoldMesh::boundary_vertex(int v) const {
  for (int e : vertex_edges[size_t(v)])
    if (edges[size_t(e)].faces.size() == 1) return true;
  return false;
}

int NonManifoldMesh::connecting_face(int e, int v) const {
  for (int f : edges[size_t(e)].faces) {
    const auto& vs = faces[size_t(f)].vertices;
    if (vs[0] == v || vs[1] == v || vs[2] == v) return f;
  }
  return -1;
}

int NonManifoldMesh::manifold_face_neighbor(int f, int k) const {
  const auto& ef = edges[size_t(faces[size_t(f)].edges[k])].faces;
  if (ef.size() != 2) return -1;
  return ef[0] == f ? ef[1] : ef[0];
}

bool NonManifoldMesh::edge_aligned(int e) const {
  const auto& ef = edges[size_t(e)].faces;
  if (ef.size() > 2) return false;
  if (ef.size() < 2) return true;
  return edge_from_in(ef[0], e) != edge_from_in(ef[1], e);
}

bool NonManifoldMesh::faces_oriented(int f, int g) const {
  for (int e : faces[size_t(f)].edges) {
    if (edge_slot(g, e) < 0) continue;
    if (edge_from_in(f, e) != edge_from_in(g, e)) return true;
  }
  return false;
}

vorn::Vec3 NonManifoldMesh::face_normal(int f) const {
  const auto& v = faces[size_t(f)].vertices;
  vorn::Vec3 n = vorn::cross(points[size_t(v[1])] - points[size_t(v[0])], points[size_t(v[2])] - points[size_t(v[0])]);
  double l = n.magnitude();
  return l != 0 ? n / l : vorn::Vec3(1, 0, 0);
}

double NonManifoldMesh::edge_length(int e) const {
  return vorn::distance(points[size_t(edges[size_t(e)].from)], points[size_t(edges[size_t(e)].to)]);
}

segment_t<3> NonManifoldMesh::get_segment_t(int e) const {
  return segment_t<3>(points[size_t(edges[size_t(e)].from)], points[size_t(edges[size_t(e)].to)]);
}

int NonManifoldMesh::count_incident_non_manifold_edges(int v) const {
  int n = 0;
  for (int e : vertex_edges[size_t(v)]) n += edges[size_t(e)].faces.size() >= 3;
  return n;
}

bool NonManifoldMesh::rotate_halfedge(int& e, int& f, int v, bool use_zips) const {
  const NMFace& face = faces[size_t(f)];
  int next = -1;
  for (int k = 0; k < 3; k++) {
    int ek = face.edges[k];
    const NMEdgeInfo& info = edges[size_t(ek)];
    if (ek != e && (info.from == v || info.to == v)) next = ek;
  }
  if (next < 0) return false;
  e = next;
  const NMEdgeInfo& info = edges[size_t(e)];
  if (info.faces.size() == 2) {
    int g = info.faces[0] == f ? info.faces[1] : info.faces[0];
    if (!faces_oriented(f, g)) return false;
    f = g;
    return true;
  }
  if (!use_zips) return false;
  for (const auto& z : info.zips) {
    if (z.first != f && z.second != f) continue;
    int partner = z.first == f ? z.second : z.first;
    if (partner == -1) return false;
    f = partner;
    return true;
  }
  return false;
}

double NonManifoldMesh::walk_plane(int e, int f, const vorn::Vec3& start, const vorn::Vec3& target, int target_vertex,
                                   const plane_t& plane, double limit) const {
  double length = 0;
  vorn::Vec3 current = start;
  // Each face is entered at most once per edge: a longer walk goes round in circles.
  for (size_t steps = 0; steps <= 3 * faces.size(); steps++) {
    const NMFace& face = faces[size_t(f)];
    if (face.vertices[0] == target_vertex || face.vertices[1] == target_vertex || face.vertices[2] == target_vertex)
      return length + vorn::distance(target, current);
    int exit = -1;
    for (int k = 0; k < 3; k++) {
      int ek = face.edges[k];
      if (ek == e) continue;
      double a = signed_dist_point_to_plane(points[size_t(edges[size_t(ek)].from)], plane);
      double b = signed_dist_point_to_plane(points[size_t(edges[size_t(ek)].to)], plane);
      if ((a > 0) != (b > 0)) exit = ek;
    }
    // The plane passes through a corner only: the section stops here.
    if (exit < 0) return limit;
    vorn::Vec3 p = line_plane_intersection(plane, get_segment_t(exit));
    length += vorn::distance(p, current);
    if (length > limit) return length;
    const auto& ef = edges[size_t(exit)].faces;
    if (ef.size() != 2) return limit;
    f = ef[0] == f ? ef[1] : ef[0];
    e = exit;
    current = p;
  }
  return limit;
}

double NonManifoldMesh::approximate_local_geodesic_distance(int, int, double d) const { return d; }

size_t NonManifoldMesh::reduce_memory_footprint() {
  size_t n = edges.size();
  vertex_faces = {};
  vertex_edges = {};
  vertex_origin = {};
  edges = {};
  edge_ids = {};
  face_ids = {};
  patches = {};
  return n;
}

}  // namespace plyvex
