#include "fab/geom/levelset-3d.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include <boost/random/mersenne_twister.hpp>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/errors.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/parallel.h"
#include "fab/geom/prioritize.h"
#include "fab/geom/run-state.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// --- tolerances and constants ---------------------------------------------

// Default band half-width of a mesh field: 1.001 sqrt(3) h, just over the
// diagonal of a grid cube, so every corner of a cube that the surface crosses
// gets a value.
constexpr double default_band = 1.7337828583764459;
// Default band half-width of a seeded field, in grid spacings.
constexpr double default_seed_band = 2.285457050376173;
// Radius of the origin jitter in grid spacings: sqrt(3) / 1000, far below a
// cell yet enough to keep grid points off the mesh's own planes.
constexpr double origin_jitter = 0.0017320508075688772;
// A value stored for a cell exactly on the surface (never 0, so that the
// side of every stored value is defined by its sign).
constexpr double on_surface = 2.2250738585072014e-308;
// A missing neighbour in the upwind update: farther than any distance.
constexpr double far_value = 1e50;

const char* const source_unit = "fab/geom/levelset-3d";
const char* const source_file = "fab/geom/levelset-3d.cpp";

// --- small helpers --------------------------------------------------------

// Start of a progress line: the source location of the writing statement.
// A progress message led by this file's name and the line: collects what is
// streamed into it and posts it whole.
class progress_line {
 public:
  explicit progress_line(unsigned line) { text_ << source_file << ':' << line << ' '; }
  ~progress_line() { post_text(text_.str()); }
  template <class T>
  progress_line& operator<<(const T& value) {
    text_ << value;
    return *this;
  }
  progress_line& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    text_ << manipulator;
    return *this;
  }

 private:
  std::ostringstream text_;
};

progress_line progress(unsigned line) { return progress_line(line); }

struct range_text {
  std::pair<double, double> r;
};
std::ostream& operator<<(std::ostream& out, const range_text& t) {
  return out << '(' << t.r.first << ", " << t.r.second << ')';
}

const Coords axis_step[3] = {Coords(1, 0, 0), Coords(0, 1, 0), Coords(0, 0, 1)};

// Requests the normals of a signed initialisation and computes them, on a
// thread of its own when the run may use more than one (once the last read
// of the mesh is done: the band is built from a copy of its triangles, and
// adding the normal properties may move the mesh's property tables); waits
// for them and releases the requests however the initialisation ends.
class normal_request {
 public:
  explicit normal_request(vorn::TriMesh* m) : mesh_(m) {}
  void update(bool in_parallel) {
    if (!mesh_) return;
    if (!in_parallel) return compute();
    try {
      worker_ = std::thread([this] {
        try {
          compute();
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      compute();  // no thread to be had: computed here
    }
  }
  // Waits for the normals; rethrows what computing them threw.
  void finish() {
    if (worker_.joinable()) worker_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }
  ~normal_request() {
    if (worker_.joinable()) worker_.join();
    if (vertex_requested_) mesh_->release_vertex_normals();
    if (face_requested_) mesh_->release_face_normals();
  }
  normal_request(const normal_request&) = delete;
  normal_request& operator=(const normal_request&) = delete;

 private:
  vorn::TriMesh* mesh_ = nullptr;
  bool face_requested_ = false, vertex_requested_ = false;
  std::thread worker_;
  std::exception_ptr failure_;

  void compute() {
    mesh_->request_face_normals();
    face_requested_ = true;
    mesh_->request_vertex_normals();
    vertex_requested_ = true;
    mesh_->update_normals();
  }
};

// --- cube polygonisation tables --------------------------------------------

// Corner k of a grid cube: offset (k mod 2, k/2 mod 2, k/4 mod 2) from its lowest cell.
const Coords cell_parts[8] = {Coords(0, 0, 0), Coords(1, 0, 0), Coords(0, 1, 0), Coords(1, 1, 0),
                              Coords(0, 0, 1), Coords(1, 0, 1), Coords(0, 1, 1), Coords(1, 1, 1)};
// The twelve cube edges, from a lower corner to an upper one, and their axes.
const int edge_points[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
const int edge_axis[12] = {0, 1, 2, 1, 2, 0, 2, 2, 0, 1, 1, 0};
// The six cube faces: corners counter-clockwise seen from outside, and the
// cube edge between local corners k and k + 1.
const int face_points[6][4] = {{2, 0, 4, 6}, {3, 7, 5, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {1, 0, 2, 3}, {6, 4, 5, 7}};
const int face_edges[6][4] = {{1, 2, 9, 6}, {7, 10, 4, 3}, {0, 4, 8, 2}, {5, 6, 11, 7}, {0, 1, 5, 3}, {9, 8, 10, 11}};
// Marching squares: bit k of a face's code is set when local corner k lies
// above the iso value. Each segment runs from one local edge to another with
// the values above iso on its left seen from outside; on the two ambiguous
// codes each corner above is cut off by a segment of its own.
const int ms_edgecount[16] = {0, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 0};
const int ms_table[16][4] = {
    {-1, -1, -1, -1}, {0, 3, -1, -1}, {1, 0, -1, -1}, {1, 3, -1, -1}, {2, 1, -1, -1}, {2, 1, 0, 3},
    {2, 0, -1, -1},   {2, 3, -1, -1}, {3, 2, -1, -1}, {0, 2, -1, -1}, {1, 0, 3, 2},  {1, 2, -1, -1},
    {3, 1, -1, -1},   {0, 1, -1, -1}, {3, 0, -1, -1}, {-1, -1, -1, -1}};

// --- the working field ----------------------------------------------------------

// The heavy operations copy the grid into this field, work on it and copy
// the result back. Cells are grouped in blocks of 8 x 8 x 8 with flat value
// arrays and bit masks, found by an open-addressing table of block
// coordinates; a neighbour lookup is a table probe and an array read
// instead of a walk through a hash map's nodes. Blocks are kept sorted by
// their coordinates wherever the order shows (the seeds of a march, the
// copy back, the extracted mesh), so results depend only on the cells and
// their values, never on the grid's hash order or the number of threads.

constexpr int block_shift = 3;
constexpr int block_width = 1 << block_shift;
constexpr int block_cells = block_width * block_width * block_width;
constexpr int mask_words = block_cells / 64;
// Blocks per piece of work when a pass is spread over threads.
constexpr size_t blocks_per_task = 16;
// The smallest grid worth copying into a field on several threads, in cells.
constexpr size_t parallel_copy_minimum = 1 << 15;
// Triangles per piece of work when the mesh's triangles are listed on threads.
constexpr size_t triangles_per_task = 1 << 14;

using mask_t = std::array<uint64_t, mask_words>;

struct block_t {
  Coords key;           // block coordinates: cell >> block_shift on each axis
  int slot = 0;         // position in field_t::blocks
  mask_t present{};     // cells holding a value
  mask_t mark{};        // per operation: seeds, cells to remove, cells tried
  std::array<double, block_cells> value{};

  bool has(int i) const { return present[i >> 6] >> (i & 63) & 1; }
  bool marked(int i) const { return mark[i >> 6] >> (i & 63) & 1; }
  void set_mark(int i) { mark[i >> 6] |= uint64_t(1) << (i & 63); }
};

Coords block_key(const Coords& c) { return Coords(c.x >> block_shift, c.y >> block_shift, c.z >> block_shift); }
int cell_index(const Coords& c) {
  return (c.x & (block_width - 1)) | (c.y & (block_width - 1)) << block_shift |
         (c.z & (block_width - 1)) << (2 * block_shift);
}
Coords cell_at(const Coords& key, int i) {
  return Coords(key.x * block_width + (i & (block_width - 1)), key.y * block_width + (i >> block_shift & (block_width - 1)),
                key.z * block_width + (i >> (2 * block_shift)));
}

// Calls f(i) for every set bit i of the mask, in increasing order.
template <class F>
void for_each_bit(const mask_t& m, F&& f) {
  for (int w = 0; w < mask_words; w++)
    for (uint64_t bits = m[w]; bits; bits &= bits - 1) f(w * 64 + std::countr_zero(bits));
}

size_t count_bits(const mask_t& m) {
  size_t n = 0;
  for (uint64_t w : m) n += size_t(std::popcount(w));
  return n;
}

class field_t {
 public:
  std::vector<block_t*> blocks;  // in order; sorted by sort_blocks

  // Moves keep the blocks where they are; a copy would point into its source.
  field_t() = default;
  field_t(field_t&&) = default;
  field_t& operator=(field_t&&) = default;
  field_t(const field_t&) = delete;
  field_t& operator=(const field_t&) = delete;

  // The block of the given block coordinates, or null.
  block_t* find_block(const Coords& key) const {
    if (table_.empty()) return nullptr;
    for (size_t s = hash(key) & (table_.size() - 1);; s = (s + 1) & (table_.size() - 1)) {
      const int32_t b = table_[s];
      if (b < 0) return nullptr;
      if (blocks[size_t(b)]->key == key) return blocks[size_t(b)];
    }
  }
  block_t& block(const Coords& key) {
    if (block_t* b = find_block(key)) return *b;
    store_.emplace_back();
    block_t& b = store_.back();
    b.key = key;
    b.slot = int(blocks.size());
    blocks.push_back(&b);
    if (2 * blocks.size() > table_.size()) rehash(std::max<size_t>(64, 4 * blocks.size()));
    else place(b);
    return b;
  }
  const double* find(const Coords& c) const {
    const block_t* b = find_block(block_key(c));
    const int i = cell_index(c);
    return b && b->has(i) ? &b->value[size_t(i)] : nullptr;
  }
  void set(const Coords& c, double v) {
    block_t& b = block(block_key(c));
    const int i = cell_index(c);
    b.present[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
    b.value[size_t(i)] = v;
  }
  size_t size() const {
    size_t n = 0;
    for (const block_t* b : blocks) n += count_bits(b->present);
    return n;
  }
  void clear_marks() {
    for (block_t* b : blocks) b->mark = mask_t{};
  }
  // Puts the blocks in the order of their coordinates (z, then y, then x).
  void sort_blocks() {
    std::sort(blocks.begin(), blocks.end(), [](const block_t* a, const block_t* b) {
      return std::tie(a->key.z, a->key.y, a->key.x) < std::tie(b->key.z, b->key.y, b->key.x);
    });
    rehash(table_.size());
  }

 private:
  std::deque<block_t> store_;   // the blocks themselves; they never move
  std::vector<int32_t> table_;  // slots of `blocks`, -1 when free; a power of two long

  static size_t hash(const Coords& k) {
    uint64_t h = uint64_t(uint32_t(k.x)) * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(k.y)) * 0xC2B2AE3D27D4EB4Full ^
                 uint64_t(uint32_t(k.z)) * 0x165667B19E3779F9ull;
    return size_t(h ^ (h >> 29));
  }
  void place(const block_t& b) {
    size_t s = hash(b.key) & (table_.size() - 1);
    while (table_[s] >= 0) s = (s + 1) & (table_.size() - 1);
    table_[s] = b.slot;
  }
  void rehash(size_t n) {
    table_.assign(std::bit_ceil(std::max<size_t>(n, 64)), -1);
    for (size_t i = 0; i < blocks.size(); i++) {
      blocks[i]->slot = int(i);
      place(*blocks[i]);
    }
  }
};

// Reads cells of a field, remembering the last block it looked in.
class field_reader {
 public:
  explicit field_reader(const field_t& f) : field_(f) {}
  const double* find(const Coords& c) {
    const Coords key = block_key(c);
    // A block found stays valid; a missing one may be made later, so it is
    // looked for again.
    if (!block_ || !(key == key_)) {
      key_ = key;
      block_ = field_.find_block(key);
    }
    const int i = cell_index(c);
    return block_ && block_->has(i) ? &block_->value[size_t(i)] : nullptr;
  }

 private:
  const field_t& field_;
  Coords key_;
  const block_t* block_ = nullptr;
};

// The grid's cells as a field, its blocks in order. On several threads the
// grid's buckets are split into ranges: each range lists the blocks its
// cells fall in, the field makes them all, then each range writes its cells
// into them (a cell's presence bit with an atomic or, as cells of one block
// come from every range). The field is the one a cell-by-cell copy makes.
field_t field_of(const levelset_t::grid_t& grid, int threads = 1) {
  field_t f;
  const size_t buckets = grid.bucket_count();
  if (threads <= 1 || grid.size() < parallel_copy_minimum) {
    for (const auto& [c, v] : grid) f.set(c, v);
    f.sort_blocks();
    return f;
  }
  const size_t ranges = std::min(buckets, size_t(threads));
  auto for_each_cell = [&](size_t r, auto&& body) {
    for (size_t k = r * buckets / ranges; k < (r + 1) * buckets / ranges; k++)
      for (auto it = grid.begin(k); it != grid.end(k); ++it) body(it->first, it->second);
  };
  auto key_order = [](const Coords& a, const Coords& b) { return std::tie(a.z, a.y, a.x) < std::tie(b.z, b.y, b.x); };
  std::vector<std::vector<Coords>> keys(ranges);
  parallel_for(ranges, threads, [&](size_t r) {
    std::vector<Coords>& mine = keys[r];
    for_each_cell(r, [&](const Coords& c, double) {
      const Coords key = block_key(c);
      if (mine.empty() || !(mine.back() == key)) mine.push_back(key);
    });
    std::sort(mine.begin(), mine.end(), key_order);
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
  });
  for (const std::vector<Coords>& mine : keys)
    for (const Coords& key : mine) f.block(key);
  f.sort_blocks();
  parallel_for(ranges, threads, [&](size_t r) {
    for_each_cell(r, [&](const Coords& c, double v) {
      block_t& b = *f.find_block(block_key(c));
      const int i = cell_index(c);
      b.value[size_t(i)] = v;
      std::atomic_ref<uint64_t>(b.present[size_t(i >> 6)]).fetch_or(uint64_t(1) << (i & 63), std::memory_order_relaxed);
    });
  });
  return f;
}

// Replaces the grid's content by the field's cells, in the field's order.
void store_field(field_t& f, levelset_t::grid_t& grid) {
  f.sort_blocks();
  grid.clear();
  grid.reserve(f.size());
  for (const block_t* b : f.blocks)
    for_each_bit(b->present, [&](int i) { grid.emplace(cell_at(b->key, i), b->value[size_t(i)]); });
}

// Calls body(block) for every block of the field, on up to `threads` threads.
template <class F>
void for_each_block(const field_t& f, int threads, F&& body) {
  const size_t n = f.blocks.size(), tasks = (n + blocks_per_task - 1) / blocks_per_task;
  parallel_for(tasks, threads, [&](size_t t) {
    for (size_t i = t * blocks_per_task; i < std::min(n, (t + 1) * blocks_per_task); i++) body(*f.blocks[i]);
  });
}

std::pair<double, double> field_range(const field_t& f) {
  std::pair<double, double> r(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity());
  for (const block_t* b : f.blocks)
    for_each_bit(b->present, [&](int i) {
      r.first = std::min(r.first, b->value[size_t(i)]);
      r.second = std::max(r.second, b->value[size_t(i)]);
    });
  return r;
}

size_t field_zeros(const field_t& f) {
  size_t n = 0;
  for (const block_t* b : f.blocks)
    for_each_bit(b->present, [&](int i) { n += b->value[size_t(i)] == 0; });
  return n;
}

// First-order upwind solution at a cell whose smallest (sign 1) or largest
// (sign -1) neighbour value along each axis is s[axis], at cell size h.
template <int sign>
double upwind_value(double s[3], double h) {
  // s1 nearest to the front, s3 farthest.
  if constexpr (sign == 1) std::sort(s, s + 3);
  else std::sort(s, s + 3, [](double a, double b) { return a > b; });
  const double s1 = s[0], s2 = s[1], s3 = s[2];
  if ((s3 - s1) * (s3 - s1) + (s3 - s2) * (s3 - s2) > h * h) {
    if (h <= std::abs(s1 - s2)) return s1 + sign * h;
    return (s1 + s2 + sign * std::sqrt(2 * h * h - (s1 - s2) * (s1 - s2))) / 2;
  }
  double C = (s1 - s2) * (s1 - s2) + (s2 - s3) * (s2 - s3) + (s3 - s1) * (s3 - s1);
  return (s1 + s2 + s3 + sign * std::sqrt(3 * h * h - C)) / 3;
}

// The blocks beside the field's blocks, each looked up once: six per block
// (by slot), a missing one looked for again later, as it may be made
// meanwhile.
class block_links {
 public:
  explicit block_links(const field_t& f) : field_(f) {}
  // The block beside b on the given side (2 axis + 1 toward +, 2 axis
  // toward -), or null.
  block_t* beside(const block_t& b, int side) {
    if (size_t(b.slot) >= links_.size()) links_.resize(field_.blocks.size());
    block_t*& link = links_[size_t(b.slot)][size_t(side)];
    if (!link) {
      Coords key = b.key;
      key[side >> 1] += side & 1 ? 1 : -1;
      link = field_.find_block(key);
    }
    return link;
  }
  // The block and index of the cell one step from cell i of block b along
  // the axis, dir -1 or 1; a null block when that block does not exist.
  std::pair<block_t*, int> step(block_t* b, int i, int axis, int dir) {
    const int shift = axis * block_shift;
    const int next = (i >> shift & (block_width - 1)) + dir;
    if (next >= 0 && next < block_width) return {b, i + dir * (1 << shift)};
    return {beside(*b, 2 * axis + (dir > 0)), i - dir * (block_width - 1) * (1 << shift)};
  }

 private:
  const field_t& field_;
  std::vector<std::array<block_t*, 6>> links_;
};

// First-order upwind value at cell i of block b from its neighbours in the
// field (the formula of levelset_t::stepped_value).
template <int sign>
double field_stepped_value(block_links& links, block_t* b, int i, double h) {
  double s[3];
  for (int a = 0; a < 3; a++) {
    const auto [lb, li] = links.step(b, i, a, -1);
    const auto [hb, hi] = links.step(b, i, a, 1);
    double vl = lb && lb->has(li) ? lb->value[size_t(li)] : sign * far_value;
    double vh = hb && hb->has(hi) ? hb->value[size_t(hi)] : sign * far_value;
    s[a] = sign == 1 ? std::min(vl, vh) : std::max(vl, vh);
  }
  return upwind_value<sign>(s, h);
}

// A cell of the field: its block and its index there.
struct cell_ref {
  block_t* block = nullptr;
  int index = 0;
};

// The neighbour one step along the axis, its block made when missing.
cell_ref neighbour_made(field_t& f, block_links& links, const cell_ref& c, int axis, int dir) {
  auto [b, i] = links.step(c.block, c.index, axis, dir);
  if (b) return {b, i};
  const Coords n = cell_at(c.block->key, c.index) + dir * axis_step[axis];
  return {&f.block(block_key(n)), cell_index(n)};
}

// A cell on the marching front: its block's slot and its index there.
struct front_cell {
  int32_t slot = 0;
  int32_t index = 0;
};

void store_value(block_t& b, int i, double v) {
  b.present[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
  b.value[size_t(i)] = v;
}

// Marks the seeds in the field; false when one has no value or lies on the
// other side of the marching direction.
template <int sign>
bool mark_seeds(field_t& f, const cell_set_t& seeds) {
  f.clear_marks();
  bool sound = true;
  for (const Coords& s : seeds) {
    block_t* b = f.find_block(block_key(s));
    const int i = cell_index(s);
    if (!b || !b->has(i)) {
      sound = false;
      continue;
    }
    if (!same_sign<sign>(b->value[size_t(i)])) sound = false;
    b->set_mark(i);
  }
  return sound;
}

// Fast marching on the field from its marked cells (the seeds); the steps of
// levelset_t::march, with the seeds taken in block order. `sound` tells
// whether every seed holds a value on the marching side.
template <int sign>
void march_field(field_t& f, double h, double bound, size_t seed_count, bool sound, const char* function) {
  auto within = [bound](double v) { return sign == 1 ? v < bound : v > bound; };
  auto better = [](double v, double w) { return sign == 1 ? v < w : v > w; };

  // 1. Forget this side, except the seeds.
  for (block_t* b : f.blocks)
    for_each_bit(b->present, [&](int i) {
      if (same_sign<sign>(b->value[size_t(i)]) && !b->marked(i))
        b->present[size_t(i >> 6)] &= ~(uint64_t(1) << (i & 63));
    });
  progress(__LINE__) << "marching<" << sign << ">, grid size " << f.size() << ", seed size " << seed_count
                     << " up to max distance " << bound << " initial range " << range_text{field_range(f)}
                     << std::endl;
  if (!sound)
    vorn::debug::assertion_failed(function, source_unit, __LINE__, "git!=grid.end() && same_sign<sign>(git->second)",
                                  nullptr);

  // 2. The first front: the free neighbours of the seeds.
  block_links links(f);
  std::vector<Prioritize<front_cell, double>> front;
  size_t updates = 0;
  const size_t seeded_blocks = f.blocks.size();
  for (size_t k = 0; k < seeded_blocks; k++) {
    block_t* b = f.blocks[k];
    for_each_bit(b->mark, [&](int i) {
      for (int a = 0; a < 3; a++) {
        for (int dir = -1; dir <= 1; dir += 2) {
          const cell_ref n = neighbour_made(f, links, {b, i}, a, dir);
          if (n.block->has(n.index)) continue;
          double v = field_stepped_value<sign>(links, n.block, n.index, h);
          store_value(*n.block, n.index, v);
          updates++;
          if (within(v)) front.push_back({{n.block->slot, n.index}, -sign * v});
        }
      }
    });
  }
  std::make_heap(front.begin(), front.end());
  progress(__LINE__) << "initial front size: " << front.size() << std::endl;

  // 3. Advance the front, nearest cell first; an improved cell is pushed again.
  while (!front.empty()) {
    std::pop_heap(front.begin(), front.end());
    const cell_ref c{f.blocks[size_t(front.back().value.slot)], front.back().value.index};
    front.pop_back();
    const double cur = c.block->value[size_t(c.index)];
    for (int a = 0; a < 3; a++) {
      for (int dir = -1; dir <= 1; dir += 2) {
        const cell_ref n = neighbour_made(f, links, c, a, dir);
        block_t& nb = *n.block;
        const int ni = n.index;
        double v;
        if (nb.has(ni)) {
          double w = nb.value[size_t(ni)];
          if (!better(cur, w) || nb.marked(ni)) continue;
          v = field_stepped_value<sign>(links, &nb, ni, h);
          if (!better(v, w)) continue;
          nb.value[size_t(ni)] = v;
        } else {
          v = field_stepped_value<sign>(links, &nb, ni, h);
          store_value(nb, ni, v);
        }
        updates++;
        if (within(v)) {
          front.push_back({{nb.slot, ni}, -sign * v});
          std::push_heap(front.begin(), front.end());
        }
      }
    }
  }
  progress(__LINE__) << "marched up to " << bound << " in " << updates << " updates, now " << f.size()
                     << " distance values, range " << range_text{field_range(f)} << std::endl;
}

// Removes the cells farther than max_distance from iso without a
// 26-neighbour across iso; every block decides on its own cells from the
// unchanged field, then all marked cells go.
void narrowband_field(field_t& f, double iso, double max_distance, int threads) {
  f.clear_marks();
  for_each_block(f, threads, [&](block_t& b) {
    field_reader r(f);
    for_each_bit(b.present, [&](int i) {
      const double v = b.value[size_t(i)];
      if (!(std::abs(v - iso) > max_distance)) return;
      const Coords c = cell_at(b.key, i);
      for (int x = -1; x <= 1; x++)
        for (int y = -1; y <= 1; y++)
          for (int z = -1; z <= 1; z++) {
            const double* w = r.find(c + Coords(x, y, z));
            if (w && (*w - iso > 0) != (v - iso > 0)) return;
          }
      b.set_mark(i);
    });
  });
  size_t removed = 0;
  for (block_t* b : f.blocks) {
    removed += count_bits(b->mark);
    for (int w = 0; w < mask_words; w++) b->present[size_t(w)] &= ~b->mark[size_t(w)];
  }
  progress(__LINE__) << "discarded far field around " << iso << ", distance " << max_distance << ": removed "
                     << removed << ", keeping " << f.size() << std::endl;
}

void add_constant_field(field_t& f, double x, int threads) {
  for_each_block(f, threads, [&](block_t& b) {
    for (double& v : b.value) v += x;
  });
  progress(__LINE__) << "added " << x << " to distance field." << std::endl;
}

// What extraction finds in one block: the cubes that make faces, the
// vertices on the crossed edges whose lower cell lies in the block, and the
// loops of the block's cubes.
struct block_surface_t {
  mask_t active{};                  // cubes (by lowest cell) that produce faces
  std::vector<int32_t> edge_vertex; // 3 per cell (by axis): number among the block's edge vertices, -1 none
  std::vector<vorn::Vec3> points;   // the block's edge vertices
  size_t first_point = 0;           // global number of the first of them
  std::vector<uint32_t> rings;      // global numbers of the loops' vertices, loop after loop
  std::vector<uint32_t> ring_end;   // end of each loop in `rings`
  std::vector<vorn::Vec3> centres;  // the loops' centroids
  size_t first_centre = 0;          // global number of the first centroid
};

// Corner values of the cube whose lowest corner is c, relative to iso;
// false when a corner has no value or a value that is not finite.
bool cube_values(field_reader& r, const Coords& c, double iso, double d[8]) {
  for (int k = 0; k < 8; k++) {
    const double* v = r.find(c + cell_parts[k]);
    if (!v) return false;
    d[k] = *v - iso;
    if (!std::isfinite(d[k])) return false;
  }
  return true;
}

// 1. The cubes that produce faces: every corner valued, and the iso level
// between the corners.
void find_active_cubes(const field_t& f, const block_t& b, double iso, block_surface_t& out) {
  field_reader r(f);
  for_each_bit(b.present, [&](int i) {
    double d[8];
    if (!cube_values(r, cell_at(b.key, i), iso, d)) return;
    int above = 0;
    for (double x : d) above += x > 0;
    if (above != 0 && above != 8) out.active[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
  });
}

// 2. One vertex per crossed grid edge that an active cube uses, numbered in
// the block by cell and axis.
void find_edge_vertices(const field_t& f, const std::vector<block_surface_t>& surfaces, const levelset_t& ls,
                        const block_t& b, double iso, block_surface_t& out) {
  field_reader r(f);
  auto active = [&](const Coords& c) {
    const block_t* cb = f.find_block(block_key(c));
    if (!cb) return false;
    const int i = cell_index(c);
    return bool(surfaces[size_t(cb->slot)].active[size_t(i >> 6)] >> (i & 63) & 1);
  };
  for_each_bit(b.present, [&](int i) {
    const Coords c = cell_at(b.key, i);
    const double da = b.value[size_t(i)] - iso;
    for (int axis = 0; axis < 3; axis++) {
      const double* w = r.find(c + axis_step[axis]);
      if (!w) continue;
      const double db = *w - iso;
      if ((da > 0) == (db > 0)) continue;
      const Coords& u = axis_step[(axis + 1) % 3];
      const Coords& v = axis_step[(axis + 2) % 3];
      if (!active(c) && !active(c - u) && !active(c - v) && !active(c - u - v)) continue;
      if (out.edge_vertex.empty()) out.edge_vertex.assign(3 * block_cells, -1);
      out.edge_vertex[size_t(3 * i + axis)] = int32_t(out.points.size());
      double t = -da / (db - da);
      vorn::Vec3 xa = ls.origin + ls.grid_spacing * vorn::Vec3(c);
      vorn::Vec3 xb = ls.origin + ls.grid_spacing * vorn::Vec3(c + axis_step[axis]);
      out.points.push_back((1 - t) * xa + t * xb);
    }
  });
}

// 3. The loops of every active cube of the block, by marching squares on
// its faces, and their centroids.
void find_loops(const field_t& f, const std::vector<block_surface_t>& surfaces, const block_t& b, double iso,
                block_surface_t& out) {
  field_reader r(f);
  auto edge_point = [&](const Coords& c, int axis) {
    const block_t* cb = f.find_block(block_key(c));
    const block_surface_t& s = surfaces[size_t(cb->slot)];
    const int32_t k = s.edge_vertex[size_t(3 * cell_index(c) + axis)];
    return std::pair<uint32_t, const vorn::Vec3*>(uint32_t(s.first_point + size_t(k)), &s.points[size_t(k)]);
  };
  std::vector<std::vector<uint32_t>> segments;
  for_each_bit(out.active, [&](int i) {
    const Coords c = cell_at(b.key, i);
    double d[8];
    cube_values(r, c, iso, d);
    uint32_t ev[12] = {};
    const vorn::Vec3* at[12] = {};
    for (int j = 0; j < 12; j++) {
      int a = edge_points[j][0], e = edge_points[j][1];
      if ((d[a] > 0) == (d[e] > 0)) continue;
      std::tie(ev[j], at[j]) = edge_point(c + cell_parts[a], edge_axis[j]);
    }
    auto position = [&](uint32_t id) {
      int j = 0;
      while (!(at[j] && ev[j] == id)) j++;
      return *at[j];
    };
    segments.clear();
    for (int face = 0; face < 6; face++) {
      int code = 0;
      for (int k = 0; k < 4; k++)
        if (d[face_points[face][k]] > 0) code |= 1 << k;
      for (int s = 0; s < ms_edgecount[code]; s++) {
        int from = face_edges[face][ms_table[code][2 * s]], to = face_edges[face][ms_table[code][2 * s + 1]];
        segments.push_back({ev[from], ev[to]});
      }
    }
    for (auto& chain : join_segments(segments, false, equal())) {
      chain.pop_back();
      vorn::Vec3 centre;
      for (uint32_t v : chain) centre += position(v);
      centre /= double(chain.size());
      out.rings.insert(out.rings.end(), chain.begin(), chain.end());
      out.ring_end.push_back(uint32_t(out.rings.size()));
      out.centres.push_back(centre);
    }
  });
}

// The iso surface of the field as a new mesh: the edge vertices block after
// block, then the loop centroids block after block, then the fans.
vorn::Ref<vorn::TriMesh> extract_field(const field_t& f, const levelset_t& ls, double iso, int threads) {
  std::vector<block_surface_t> surfaces(f.blocks.size());
  for_each_block(f, threads, [&](const block_t& b) { find_active_cubes(f, b, iso, surfaces[size_t(b.slot)]); });
  for_each_block(f, threads,
                 [&](const block_t& b) { find_edge_vertices(f, surfaces, ls, b, iso, surfaces[size_t(b.slot)]); });
  size_t points = 0;
  for (const block_t* b : f.blocks) {
    surfaces[size_t(b->slot)].first_point = points;
    points += surfaces[size_t(b->slot)].points.size();
  }
  for_each_block(f, threads, [&](const block_t& b) { find_loops(f, surfaces, b, iso, surfaces[size_t(b.slot)]); });
  size_t centres = 0, faces = 0;
  for (const block_t* b : f.blocks) {
    block_surface_t& s = surfaces[size_t(b->slot)];
    s.first_centre = points + centres;
    centres += s.centres.size();
    faces += s.rings.size();
  }

  // 4. The mesh, on the calling thread.
  vorn::Ref<vorn::TriMesh> mesh = vorn::new_<vorn::TriMesh>();
  mesh->reserve(points + centres, 3 * faces / 2, faces);
  const bool colours = mesh->has_vertex_colors();
  for (const block_t* b : f.blocks)
    for (const vorn::Vec3& p : surfaces[size_t(b->slot)].points) {
      OpenMesh::VertexHandle v = mesh->add_vertex(p);
      if (colours) mesh->set_color(v, vorn::OVec<unsigned char, 4>(100, 100, 100, 255));
    }
  for (const block_t* b : f.blocks)
    for (const vorn::Vec3& p : surfaces[size_t(b->slot)].centres) mesh->add_vertex(p);
  std::vector<OpenMesh::VertexHandle> ring;
  for (const block_t* b : f.blocks) {
    const block_surface_t& s = surfaces[size_t(b->slot)];
    for (size_t k = 0, begin = 0; k < s.ring_end.size(); begin = s.ring_end[k++]) {
      ring.clear();
      for (size_t j = begin; j < s.ring_end[k]; j++) ring.emplace_back(int(s.rings[j]));
      make_triangle_fan(*mesh, ring, OpenMesh::VertexHandle(int(s.first_centre + k)), true);
    }
  }
  return mesh;
}

// Step 8 of the initialisation, the flood fill, block by block: a block
// floods the cells it was asked to try as far as its own cells reach,
// measuring each cell, and asks the neighbours that lie in other blocks of
// those blocks. Worker threads take the blocks that have cells to try as
// they become free, one worker per block at a time. A cell is tried once;
// it is stored when it lies within the band and then spreads, so the band
// reached is the one a cell-by-cell fill reaches in any order, and every
// value is the same function of its cell: the field is the same for any
// number of threads. Cells already in the field keep their values and are
// not spread from. Whether a cell lies inside takes no part in how far the
// fill spreads, so a signed field gets its signs afterwards (`sign`).
class band_fill {
 public:
  band_fill(field_t& f, const abb_tree_t<3, 2>& tree, const vorn::Vec3& origin, double h, double max_distance)
      : field_(f), tree_(tree), origin_(origin), h_(h), max_distance_(max_distance) {}

  void run(const std::vector<Coords>& seeds, int threads) {
    field_.clear_marks();
    for (const Coords& s : seeds) ask(s);
    const size_t workers = size_t(std::max(threads, 1));
    parallel_for(workers, int(workers), [&](size_t) { work(); });
  }

  // Negates the cells of this fill that lie inside the mesh, block by block.
  void sign(int threads) {
    parallel_for(states_.size(), threads, [&](size_t k) {
      block_t& b = *states_[k].block;
      for_each_bit(states_[k].stored, [&](int i) {
        if (tree_.inside(origin_ + h_ * vorn::Vec3(cell_at(b.key, i)))) b.value[size_t(i)] = -b.value[size_t(i)];
      });
    });
  }

 private:
  struct block_state {
    block_t* block = nullptr;
    mask_t asked{};   // cells to try when the block is next flooded
    mask_t stored{};  // cells this fill stored
    bool queued = false, busy = false;
  };

  field_t& field_;
  const abb_tree_t<3, 2>& tree_;
  const vorn::Vec3 origin_;
  const double h_, max_distance_;
  std::deque<block_state> states_;  // by block slot; elements never move
  std::deque<block_state*> ready_;  // blocks with cells to try, none of them busy
  size_t busy_ = 0;                 // blocks being flooded
  bool failed_ = false;             // a worker threw: the others stop
  std::mutex mutex_;                // guards all of the above and the field's block table
  std::condition_variable wake_;

  // Asks the cell of its block (made when missing), which gets ready unless
  // it is waiting or being flooded already. Called under the lock.
  void ask(const Coords& c) {
    const block_t& b = field_.block(block_key(c));
    while (states_.size() < field_.blocks.size()) states_.push_back({field_.blocks[states_.size()]});
    block_state& s = states_[size_t(b.slot)];
    const int i = cell_index(c);
    s.asked[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
    if (s.queued || s.busy) return;
    s.queued = true;
    ready_.push_back(&s);
  }

  void work() {
    std::vector<Coords> handed;
    std::unique_lock<std::mutex> lock(mutex_);
    try {
      for (;;) {
        wake_.wait(lock, [&] { return !ready_.empty() || busy_ == 0 || failed_; });
        if (failed_ || ready_.empty()) break;  // nothing to try and nobody who could ask: done
        block_state& s = *ready_.front();
        ready_.pop_front();
        s.queued = false;
        s.busy = true;
        busy_++;
        const mask_t todo = std::exchange(s.asked, mask_t{});
        lock.unlock();
        handed.clear();
        flood(*s.block, todo, s.stored, handed);
        lock.lock();
        s.busy = false;
        busy_--;
        for (const Coords& c : handed) ask(c);
        if (s.asked != mask_t{} && !s.queued) {
          s.queued = true;
          ready_.push_back(&s);
        }
        wake_.notify_all();
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      failed_ = true;
      wake_.notify_all();
      throw;
    }
    wake_.notify_all();
  }

  // Floods block b from the cells in `todo`, on the calling worker alone;
  // the cells it reaches in other blocks go to `handed`.
  void flood(block_t& b, const mask_t& todo, mask_t& stored, std::vector<Coords>& handed) const {
    static const Coords neighbours[6] = {Coords(0, 0, 1), Coords(0, 0, -1), Coords(0, 1, 0),
                                         Coords(0, -1, 0), Coords(1, 0, 0),  Coords(-1, 0, 0)};
    static const int neighbour_axis[6] = {2, 2, 1, 1, 0, 0}, neighbour_dir[6] = {1, -1, 1, -1, 1, -1};
    std::vector<int> stack;
    for_each_bit(todo, [&](int i) {
      if (b.marked(i)) return;
      b.set_mark(i);
      if (!b.has(i)) stack.push_back(i);
    });
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const Coords c = cell_at(b.key, i);
      const vorn::Vec3 x = origin_ + h_ * vorn::Vec3(c);
      const abb_leaf_t<3, 2>* leaf = tree_.closest(x, max_distance_);
      if (!leaf) continue;
      double d = (x - project_into_triangle(x, tree_.simplex(*leaf))).magnitude();
      if (d == 0) d = on_surface;
      store_value(b, i, d);
      stored[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
      for (int e = 0; e < 6; e++) {
        const int shift = neighbour_axis[e] * block_shift;
        const int next = (i >> shift & (block_width - 1)) + neighbour_dir[e];
        if (next < 0 || next >= block_width) {
          handed.push_back(c + neighbours[e]);
          continue;
        }
        const int n = i + neighbour_dir[e] * (1 << shift);
        if (b.marked(n)) continue;
        b.set_mark(n);
        if (!b.has(n)) stack.push_back(n);
      }
    }
  }
};

}  // namespace

// --- construction -----------------------------------------------------------

levelset_t::levelset_t(vorn::TriMesh& mesh, const double& h, bool is_signed, double max_dist)
    : origin(0, 0, 0), grid_spacing(h), inv_grid_spacing(1 / h) {
  initialize(mesh, is_signed, max_dist);
}

levelset_t::levelset_t(const double& h) : origin(0, 0, 0), grid_spacing(h), inv_grid_spacing(1 / h) {}

void levelset_t::initialize(vorn::TriMesh& mesh, bool is_signed, double max_dist) {
  const double h = grid_spacing;
  // 1-3. The band.
  if (max_dist < 0) max_dist = default_band * h;
  max_distance = max_dist;
  progress(__LINE__) << "initializing (" << (is_signed ? "signed" : "unsigned") << ") level set with mesh with "
                     << mesh.n_faces() << " faces, max_distance = " << max_distance << std::endl;
  if (!(max_distance > std::sqrt(3.0) * grid_spacing))
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_unit, __LINE__, "max_distance > sqrt(3)*grid_spacing",
                                  nullptr);

  // 4. A signed field refreshes the mesh's normals (computed below).
  normal_request normals(is_signed ? &mesh : nullptr);

  // 5. Jitter the origin under the generator's lock.
  {
    origin = jitter_position(origin, origin_jitter * h, current_run_state().levelset_random);
  }

  // 6. The triangles, and 7. one seed cell per connected component: the
  // cell nearest to the first corner of its first face. These are the last
  // reads of the mesh; its normals are computed from here on, beside the
  // tree and the band when the run has threads to spare.
  const int threads = worker_threads();
  std::vector<OpenMesh::FaceHandle> face_list;
  face_list.reserve(mesh.n_faces());
  for (auto f : mesh.faces()) face_list.push_back(f);
  const size_t n_tris = face_list.size();
  std::vector<vorn::Vec3> points(mesh.points(), mesh.points() + mesh.n_vertices());
  std::vector<abb_tree_t<3, 2>::corners_t> corners(n_tris);
  parallel_for((n_tris + triangles_per_task - 1) / triangles_per_task, threads, [&](size_t t) {
    for (size_t k = t * triangles_per_task; k < std::min(n_tris, (t + 1) * triangles_per_task); k++) {
      auto v = mesh.vertex_handles(face_list[k]);
      corners[k] = {v[0].idx(), v[1].idx(), v[2].idx()};
    }
  });
  std::vector<Coords> stack;
  auto components = get_connected_components(mesh);
  for (const face_list_t& faces : components) {
    vorn::Vec3 p = mesh.point(mesh.vertex_handles(faces.front())[0]);
    Coords c;
    for (int i = 0; i < 3; i++) {
      double t = (p[i] - origin[i]) * inv_grid_spacing + 0.5;
      int k = int(t);
      if (t < 0) k -= 1;
      c[i] = k;
    }
    stack.push_back(c);
  }
  normals.update(threads > 1);
  abb_tree_t<3, 2> tree(std::move(points), std::move(corners));
  progress(__LINE__) << "found " << components.size() << " connected components" << std::endl;

  // 8. Flood fill through the cells whose closest point lies within the band.
  field_t f = field_of(grid, worker_threads());
  band_fill fill(f, tree, origin, h, max_distance);
  fill.run(stack, threads);
  if (is_signed) fill.sign(threads);
  store_field(f, grid);
  normals.finish();
  progress(__LINE__) << "initialized level set, range " << range_text{grid_range()}
                     << ", cell diagonal: " << max_distance << std::endl;
}

void levelset_t::initialize_seed(const cell_set_t& seeds, double bound, double max_dist) {
  if (max_dist < 0) max_dist = default_seed_band * grid_spacing;
  max_distance = max_dist;
  {
    origin = jitter_position(origin, origin_jitter * grid_spacing, current_run_state().levelset_random);
  }
  for (const Coords& s : seeds) grid[s] = on_surface;
  march<1>(seeds, bound);
}

// --- fast marching -----------------------------------------------------------

template <int sign>
double levelset_t::stepped_value(const Coords& n) const {
  const double h = grid_spacing;
  double s[3];
  for (int a = 0; a < 3; a++) {
    auto lo = grid.find(n - axis_step[a]);
    auto hi = grid.find(n + axis_step[a]);
    double vl = lo == grid.end() ? sign * far_value : lo->second;
    double vh = hi == grid.end() ? sign * far_value : hi->second;
    s[a] = sign == 1 ? std::min(vl, vh) : std::max(vl, vh);
  }
  return upwind_value<sign>(s, h);
}

template <int sign>
void levelset_t::march(const cell_set_t& seeds, double bound) {
  field_t f = field_of(grid, worker_threads());
  const bool sound = mark_seeds<sign>(f, seeds);
  march_field<sign>(f, grid_spacing, bound, seeds.size(), sound, __PRETTY_FUNCTION__);
  store_field(f, grid);
}

template void levelset_t::march<1>(const cell_set_t&, double);
template void levelset_t::march<-1>(const cell_set_t&, double);
template double levelset_t::stepped_value<1>(const Coords&) const;
template double levelset_t::stepped_value<-1>(const Coords&) const;

// --- interfaces ---------------------------------------------------------------

void levelset_t::find_interface(double iso, cell_set_t& inside, cell_set_t& outside) const {
  for (const auto& [c, v] : grid) {
    if (v > iso) outside.insert(c);
    else inside.insert(c);
  }
  progress(__LINE__) << "found interface for iso " << iso << ", " << inside.size() << " inside, " << outside.size()
                     << " outside, grid range: " << range_text{grid_range()} << ", zeros: " << grid_nzero()
                     << std::endl;
}

void levelset_t::reinit_interface(double iso, cell_set_t& inside, cell_set_t& outside, bool rescale) {
  // 1. The pairs of neighbours that straddle iso.
  for (const auto& [c, v] : grid) {
    for (int a = 0; a < 3; a++) {
      Coords n = c + axis_step[a];
      auto it = grid.find(n);
      if (it == grid.end() || (v - iso > 0) == (it->second - iso > 0)) continue;
      if (v - iso > 0) {
        outside.insert(c);
        inside.insert(n);
      } else {
        outside.insert(n);
        inside.insert(c);
      }
    }
  }
  // 2. Divide each value next to the crossing by its discrete gradient.
  if (rescale) {
    const grid_t copy = grid;
    auto rescale_cell = [&](const Coords& c, bool is_outside) {
      double v = copy.at(c);
      if (v == 0) return;
      double g2 = 0;
      for (int a = 0; a < 3; a++) {
        double g = 0;
        for (int dir = -1; dir <= 1; dir += 2) {
          auto it = copy.find(c + dir * axis_step[a]);
          if (it == copy.end()) continue;
          g = std::max(g, is_outside ? v - it->second : it->second - v);
        }
        g2 += g * g;
      }
      grid[c] = v * grid_spacing / std::sqrt(g2);
    };
    for (const Coords& c : outside) rescale_cell(c, true);
    for (const Coords& c : inside) rescale_cell(c, false);
  }
  progress(__LINE__) << "reinitialized interface, " << inside.size() << " inside, " << outside.size()
                     << " outside, grid range: " << range_text{grid_range()} << ", zeros: " << grid_nzero()
                     << std::endl;
}

// --- queries and operations -----------------------------------------------------

std::pair<double, double> levelset_t::grid_range() const {
  std::pair<double, double> r(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity());
  for (const auto& [c, v] : grid) {
    r.first = std::min(r.first, v);
    r.second = std::max(r.second, v);
  }
  return r;
}

size_t levelset_t::grid_nzero() const {
  size_t n = 0;
  for (const auto& [c, v] : grid)
    if (v == 0) n++;
  return n;
}

void levelset_t::narrowband(double iso) {
  field_t f = field_of(grid, worker_threads());
  narrowband_field(f, iso, max_distance, worker_threads());
  store_field(f, grid);
}

void levelset_t::add_constant(double x) {
  for (auto& [c, v] : grid) v += x;
  progress(__LINE__) << "added " << x << " to distance field." << std::endl;
}

void levelset_t::offset(double d, bool reinit) {
  if (d == 0) return;
  // 2. The cells on either side of the zero level (with reinit: only those
  // next to the crossing); the side the level moves toward seeds the march.
  field_t f = field_of(grid, worker_threads());
  f.clear_marks();
  const bool outward = d < 0;
  size_t inside = 0, outside = 0;
  field_reader r(f);
  for (block_t* b : f.blocks)
    for_each_bit(b->present, [&](int i) {
      const bool above = b->value[size_t(i)] > 0;
      if (reinit) {
        const Coords c = cell_at(b->key, i);
        bool crossing = false;
        for (int a = 0; a < 3 && !crossing; a++)
          for (int dir = -1; dir <= 1 && !crossing; dir += 2) {
            const double* w = r.find(c + dir * axis_step[a]);
            crossing = w && (*w > 0) != above;
          }
        if (!crossing) return;
      }
      (above ? outside : inside)++;
      if (above == outward) b->set_mark(i);
    });
  if (reinit)
    progress(__LINE__) << "reinitialized interface, " << inside << " inside, " << outside
                       << " outside, grid range: " << range_text{field_range(f)} << ", zeros: " << field_zeros(f)
                       << std::endl;
  else
    progress(__LINE__) << "found interface for iso " << 0 << ", " << inside << " inside, " << outside
                       << " outside, grid range: " << range_text{field_range(f)} << ", zeros: " << field_zeros(f)
                       << std::endl;
  // 3-5. March toward the new level, trim the band around it, shift it to 0.
  if (outward) march_field<1>(f, grid_spacing, max_distance - d, outside, true, __PRETTY_FUNCTION__);
  else march_field<-1>(f, grid_spacing, -d - max_distance, inside, true, __PRETTY_FUNCTION__);
  narrowband_field(f, -d, max_distance, worker_threads());
  add_constant_field(f, d, worker_threads());
  store_field(f, grid);
}

void levelset_t::redistance(double bound, bool rescale) {
  cell_set_t inside, outside;
  reinit_interface(0, inside, outside, rescale);
  march<1>(outside, bound);
  march<-1>(inside, -bound);
}

void levelset_t::gradient_zeroes(double threshold, cell_set_t& out) const {
  const double t2 = threshold * threshold;
  if (!(t2 > 0)) return;
  for (const auto& [c, v] : grid) {
    double S = 0;
    for (int a = 2; a >= 0 && S < t2; a--) {
      auto hi = grid.find(c + axis_step[a]);
      auto lo = grid.find(c - axis_step[a]);
      if (hi == grid.end() || lo == grid.end()) {
        S = 1;
        continue;
      }
      double g = 0.5 * inv_grid_spacing * (hi->second - lo->second);
      S += g * g;
    }
    if (S < t2 && v < 0) out.insert(c);
  }
}

void levelset_t::smooth(double weight, int iterations) {
  static const Coords order[6] = {Coords(-1, 0, 0), Coords(1, 0, 0),  Coords(0, -1, 0),
                                  Coords(0, 1, 0),  Coords(0, 0, -1), Coords(0, 0, 1)};
  for (int i = 0; i < iterations; i++) {
    post_text(stream_text("Smoothing iteration ", i, "\n"));
    for (auto& [c, v] : grid) {
      double sum = 0;
      int n = 0;
      for (const Coords& e : order) {
        auto it = grid.find(c + e);
        if (it == grid.end()) continue;
        sum += it->second;
        n++;
      }
      if (n > 0) v = v * (1 - weight) + weight * (sum / n);
    }
  }
}

void levelset_t::color_mesh(vorn::TriMesh& mesh) const {
  if (!mesh.has_vertex_colors()) throw invalid_input_error("color_mesh: the mesh carries no vertex colours");
  for (auto v : mesh.vertices()) {
    mesh.set_color(v, v.idx() % 20 == 0 ? vorn::OVec<unsigned char, 4>(255, 0, 0, 255)
                                        : vorn::OVec<unsigned char, 4>(0, 255, 0, 255));
  }
}

vorn::Ref<vorn::TriMesh> levelset_t::extract_surface(double iso) const {
  progress(__LINE__) << "extracting " << iso << "-isosurface" << std::endl;
  const field_t f = field_of(grid, worker_threads());
  vorn::Ref<vorn::TriMesh> mesh = extract_field(f, *this, iso, worker_threads());

  // A hole means a crossed cube was left out: the result would not enclose
  // anything, so it is refused rather than handed on as a surface.
  size_t open = 0;
  int first_open = -1;
  for (auto e : mesh->edges()) {
    if (!mesh->is_boundary(e)) continue;
    if (open++ == 0) first_open = e.idx();
  }
  if (open > 0)
    throw degeneracy_error(vorn::format_helper(
        "extract_surface: the %.17g-isosurface is open: %zu boundary edges, the first is edge %d (a crossed cube "
        "reaches outside the band or a face was refused)",
        iso, open, first_open));
  progress(__LINE__) << "extracted mesh with " << mesh->n_faces() << " faces." << std::endl;
  return mesh;
}

}  // namespace plyvex
