/*
 * Builds a mesh out of small cell pieces and lays them out for cutting. The constructor turns the
 * mesh into lattice cells, fills them greedily, sorts the placements so that each piece can be
 * lowered in from above, and packs flat forms of the placed kinds onto sheets with the same fill;
 * write then draws one file per sheet. Placements name pieces by index: `instances` into `parts`,
 * `pages` into `flat_parts`. A piece's id names its kind and is shared by its orientations, which
 * lets counts carry over from model to sheets.
 */
#include "fab/geom/tetris.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "fab/base/color.h"
#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/base/random.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/page.h"
#include "fab/geom/plotter.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/print.h"
#include "fab/geom/sheet-marks.h"
#include "vorn/debug.h"

namespace plyvex {
namespace tetris {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// Seeds of the puzzle's two random choices: ties among equally ranked
// placements (space and sheets), and the order among pieces freed together.
constexpr int fill_seed = 17381;
constexpr int reorder_seed = 43145;
// Added to a placement's key when it leaves a lower-ranked neighbour uncovered.
constexpr int uncovered_penalty = 10000;
// Margin of a sheet around its cell grid, in stock units.
constexpr double sheet_margin = 0.5;

// The standard pieces: four planar cells per row; a repeated cell makes a
// smaller piece.
const int shapes[9][4][2] = {
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
    {{0, 0}, {1, 0}, {1, 1}, {2, 1}}, {{0, 0}, {1, 0}, {2, 0}, {1, 1}}, {{0, 0}, {1, 0}, {2, 0}, {0, 0}},
    {{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {{0, 0}, {0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
};

shape_t moved(const shape_t& shape, const cell_t& by) {
  shape_t out;
  for (const cell_t& c : shape) out.insert(c + by);
  return out;
}

// The one test of a valid placement. fill repeats it because the region shrinks after a candidate
// was listed.
bool covers(const shape_t& region, const shape_t& piece, const cell_t& offset) {
  for (const cell_t& p : piece)
    if (!region.count(p + offset)) return false;
  return true;
}

// The union of the boxes spanned between c and each cell. The L of (0,0), (1,0), (2,0), (0,1)
// stays at 4 cells about (0,0) but grows to 6 about (2,0), where the box to (0,1) takes in the
// whole 3 by 2 block.
shape_t star_closure(const shape_t& cells, const cell_t& c) {
  shape_t out;
  for (const cell_t& q : cells) {
    const cell_t lo = vorn::cwise_min(q, c), hi = vorn::cwise_max(q, c);
    for (int x = lo[0]; x <= hi[0]; x++)
      for (int y = lo[1]; y <= hi[1]; y++)
        for (int z = lo[2]; z <= hi[2]; z++) out.insert(cell_t(x, y, z));
  }
  return out;
}

// Region cells none of whose region neighbours has a strictly lower rank.
node_set_t interesting(const shape_t& region, const order_t& ranks) {
  // A neighbour of equal rank does not disqualify a cell, so under bottom_up the whole lowest
  // layer qualifies. ranks must hold every region cell, or at() throws.
  node_set_t out;
  for (const cell_t& c : region) {
    bool start = true;
    for (const cell_t& d : directions)
      if (region.count(c + d) && ranks.at(c + d) < ranks.at(c)) start = false;
    if (start) out.insert(c);
  }
  return out;
}

using table_t = std::map<std::pair<int, int>, std::vector<instance_t>>;

// Adds to the table every valid placement of an allowed piece that covers
// one of the cells.
void possibilities(const shape_t& region, const order_t& ranks, const node_set_t& cells,
                   const std::vector<part_p>& parts, const std::vector<int>& allowance, table_t& table) {
  for (int pi = 0; pi < int(parts.size()); pi++) {
    const part_t& piece = *parts[pi];
    if (allowance.at(piece.id) == 0) continue;
    node_set_t tried;
    for (const cell_t& c : cells)
      for (const cell_t& p : piece.shape) {
        // This offset puts the piece's cell p onto c. Several pairs can give the same offset, so
        // `tried` keeps it to one entry per piece and call.
        const cell_t o = c - p;
        if (!tried.insert(o).second || !covers(region, piece.shape, o)) continue;
        int lowest = INT_MAX;
        for (const cell_t& q : piece.shape) lowest = std::min(lowest, ranks.at(q + o));
        // Starts from the number of cells the piece lacks of four, so larger pieces come first
        // among those reaching the same lowest rank. The penalty is added at most once: a single
        // cell scores 3, a full piece that leaves a lower neighbour open 10000, so the single cell
        // goes first.
        int second = piece.missing;
        bool penalised = false;
        for (const cell_t& q : piece.shape) {
          for (const cell_t& d : directions) {
            const cell_t y = q + o + d;
            // Counts a neighbour that is still unfilled, not part of this piece and ranked below
            // the piece's cell beside it; under bottom_up, an empty cell below the piece.
            if (region.count(y) && !piece.shape.count(q + d) && ranks.at(y) < ranks.at(q + o)) {
              second += uncovered_penalty;
              penalised = true;
              break;
            }
          }
          if (penalised) break;
        }
        table[{lowest, second}].push_back(instance_t{pi, o});
      }
  }
}

std::string text_of(double x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

}  // namespace

const std::vector<cell_t> directions = cubic_crystal_t(1, Vec3(0, 0, 0)).neighbors();

// ------------------------------------------------------------------ shapes

std::pair<cell_t, cell_t> shape_t::box() const {
  // Both corners are inclusive. An empty shape leaves lo above hi at the int limits, so test for
  // empty before subtracting them: the difference would overflow.
  cell_t lo(INT_MAX, INT_MAX, INT_MAX), hi(-INT_MAX, -INT_MAX, -INT_MAX);
  for (const cell_t& c : *this) {
    lo = vorn::cwise_min(lo, c);
    hi = vorn::cwise_max(hi, c);
  }
  return {lo, hi};
}

bool shape_t::is_translate_of(const shape_t& other) const {
  if (size() != other.size()) return false;
  const auto a = box(), b = other.box();
  const cell_t ea = empty() ? cell_t(0, 0, 0) : a.second - a.first;
  const cell_t eb = other.empty() ? cell_t(0, 0, 0) : b.second - b.first;
  if (ea != eb) return false;
  // Lining up the low corners leaves one possible shift. As the sizes are equal, finding each
  // shifted cell in `other` proves the sets equal.
  const cell_t by = b.first - a.first;
  for (const cell_t& c : *this)
    if (!other.count(c + by)) return false;
  return true;
}

// A shape is a set, so a row's repeated cells collapse: row 5 yields three cells and missing 1,
// row 8 one cell and missing 3. The id stays the row number even when other rows are skipped;
// allowances are indexed by it.
std::vector<part_p> standard_parts(int min_voxel_count) {
  std::vector<part_p> out;
  for (int row = 0; row < 9; row++) {
    std::vector<cell_t> cells;
    for (const auto& xy : shapes[row]) cells.emplace_back(xy[0], xy[1], 0);
    shape_t shape(cells);
    if (shape.size() < min_voxel_count) continue;
    part_p p(new part_t);
    p->shape = shape;
    p->id = row;
    p->missing = 4 - shape.size();
    out.push_back(p);
  }
  return out;
}

// Puts each part through the octahedral group and keeps a turned shape unless it is a shift of one
// already kept. The straight piece of four ends up with 3 forms, one per axis. The comparison runs
// across kinds, so of two congruent kinds the first keeps its id.
std::vector<part_p> transform_parts(const std::vector<part_p>& parts, bool allow_reflections) {
  std::vector<part_p> out;
  for (const part_p& part : parts)
    for (int g = 0; g < octahedral_group_t::count; g++) {
      const octahedral_group_t e(g);
      if (e.is_reflection() && !allow_reflections) continue;
      shape_t turned;
      for (const cell_t& c : part->shape) turned.insert(e * c);
      bool seen = false;
      for (const part_p& q : out) seen = seen || turned.is_translate_of(q->shape);
      if (seen) continue;
      part_p p(new part_t);
      p->shape = turned;
      p->id = part->id;
      p->missing = part->missing;
      p->orientation = e * part->orientation;
      out.push_back(p);
    }
  return out;
}

// Returns copies, so make_star_shaped can shift their cells without disturbing the parts that
// placements in the model refer to. The test is for z = 0 rather than equal z, which suits the
// standard pieces: they start in that plane and are turned about the origin, one of their cells.
std::vector<part_p> flat_parts(const std::vector<part_p>& parts) {
  std::vector<part_p> out;
  for (const part_p& part : parts) {
    bool flat = true;
    for (const cell_t& c : part->shape) flat = flat && c[2] == 0;
    if (flat) out.push_back(part_p(new part_t(*part)));
  }
  return out;
}

// Moves each part so that the cell with the smallest star closure becomes the origin, and returns
// the closures in the same order. The argument is changed in place, so one index and one offset
// fit both lists. On a tie the first cell in set order wins.
std::vector<part_p> make_star_shaped(std::vector<part_p>& parts) {
  std::vector<part_p> out;
  for (const part_p& part : parts) {
    cell_t centre(0, 0, 0);
    int best = INT_MAX;
    for (const cell_t& c : part->shape) {
      // The piece (0,0), (1,0), (1,1), (2,1) closes to 6 cells about (0,0) but to 5 about (1,0),
      // so it takes up one sheet cell more than it has.
      const int n = star_closure(part->shape, c).size();
      if (n < best) {
        best = n;
        centre = c;
      }
    }
    part->shape = moved(part->shape, -centre);
    part_p star(new part_t(*part));
    star->shape = star_closure(part->shape, cell_t(0, 0, 0));
    out.push_back(star);
  }
  return out;
}

// ------------------------------------------------------------------ filling

order_t bottom_up(const shape_t& region, const cell_t& direction) {
  // Direction (0, 0, 1) ranks by height, (0, 1, 0) by sheet row. Ranks may be negative, since they
  // are only compared with each other.
  order_t ranks;
  for (const cell_t& c : region) ranks[c] = dot(c, direction);
  return ranks;
}

// A breadth-first walk inwards from the cells with a neighbour outside the region; a cell keeps
// the layer that reaches it first. In a solid 5 by 5 by 5 block the centre gets rank 2.
order_t outside_in(const shape_t& region) {
  order_t ranks;
  std::vector<cell_t> front;
  for (const cell_t& c : region)
    for (const cell_t& d : directions)
      if (!region.count(c + d)) {
        ranks[c] = 0;
        front.push_back(c);
        break;
      }
  for (int layer = 1; !front.empty(); layer++) {
    std::vector<cell_t> next;
    for (const cell_t& c : front)
      for (const cell_t& d : directions) {
        const cell_t y = c + d;
        if (region.count(y) && !ranks.count(y)) {
          ranks[y] = layer;
          next.push_back(y);
        }
      }
    front.swap(next);
  }
  return ranks;
}

// Negation keeps the layers but reverses them, so the deepest cells rank lowest and are filled
// first.
order_t inside_out(const shape_t& region) {
  order_t ranks = outside_in(region);
  for (auto& r : ranks) r.second = -r.second;
  return ranks;
}

// Takes the lowest key in the table first, ties at random. On return `region` holds the cells left
// unfilled and `allowance` what remains of each kind. New candidates are sought beside the piece
// just placed, which saves scanning the whole region again.
std::vector<instance_t> fill(shape_t& region, const order_t& ranks, const std::vector<part_p>& parts,
                             std::vector<int>& allowance, int seed) {
  rng_t gen(seed);
  std::vector<instance_t> placed;
  table_t table;
  possibilities(region, ranks, interesting(region, ranks), parts, allowance, table);
  while (!table.empty()) {
    auto entry = table.begin();
    std::vector<instance_t>& candidates = entry->second;
    if (candidates.empty()) {
      table.erase(entry);
      continue;
    }
    const size_t pick = random_int<size_t>(gen, 0, candidates.size() - 1);
    const instance_t inst = candidates[pick];
    // Order within the list has no meaning, so the last entry overwrites the picked one; inst has
    // to be a copy for that reason.
    candidates[pick] = candidates.back();
    candidates.pop_back();
    const part_t& piece = *parts[inst.part];
    // Candidates go stale when another piece takes their cells or uses up their kind. They are
    // dropped here, when picked, instead of being searched out after each placement.
    if (allowance[piece.id] == 0 || !covers(region, piece.shape, inst.offset)) continue;
    allowance[piece.id]--;
    placed.push_back(inst);
    for (const cell_t& p : piece.shape) region.erase(p + inst.offset);
    node_set_t next;
    for (const cell_t& p : piece.shape)
      for (const cell_t& d : directions) {
        const cell_t x = p + inst.offset, y = x + d;
        // x has left the region but keeps its rank, as ranks is never reduced. Neighbours ranked
        // above it are the cells this placement has just opened up.
        if (region.count(y) && ranks.at(y) > ranks.at(x)) next.insert(y);
      }
    possibilities(region, ranks, next, parts, allowance, table);
  }
  table_t nexts;
  possibilities(region, ranks, interesting(region, ranks), parts, allowance, nexts);
  if (nexts.size())
    vorn::debug::assertion_failed(
        "vector<plyvex::tetris::instance_t> plyvex::tetris::fill(plyvex::tetris::shape_t &, const order_t &, const "
        "vector<part_p> &, vector<int> &, int)",
        __FILE__, __LINE__, "!nexts.size()", nullptr);
  return placed;
}

// INT_MAX serves as no limit, since each placement takes off one. Without parts, largest stays -1
// and the list is empty.
std::vector<instance_t> fill(shape_t& region, const order_t& ranks, const std::vector<part_p>& parts, int seed) {
  int largest = -1;
  for (const part_p& p : parts) largest = std::max(largest, p->id);
  std::vector<int> allowance(size_t(largest + 1), INT_MAX);
  return fill(region, ranks, parts, allowance, seed);
}

// ------------------------------------------------------------------ assembly order

std::vector<instance_t> reorder(const std::vector<part_p>& parts, const std::vector<instance_t>& placements,
                                int seed) {
  // Works backwards: starts from the finished model, lifts out free pieces and reverses the list
  // at the end. Pieces are grouped by the height of their top cell; once a group has yielded a
  // piece, the search begins again at the highest group.
  rng_t gen(seed);
  node_set_t occupied;
  std::map<int, std::vector<instance_t>> groups;
  for (const instance_t& inst : placements) {
    const shape_t& shape = parts.at(inst.part)->shape;
    for (const cell_t& c : shape) occupied.insert(c + inst.offset);
    groups[inst.offset[2] + shape.box().second[2]].push_back(inst);
  }
  std::vector<instance_t> out;
  while (!groups.empty()) {
    bool found = false;
    for (auto group = groups.rbegin(); group != groups.rend() && !found; ++group) {
      std::vector<instance_t>& members = group->second;
      if (members.empty()) {
        // The base of a reverse iterator lies one element further on, hence the next. The erase
        // makes `group` unusable, so the loop is left at once, with found set to count this as
        // progress.
        groups.erase(std::next(group).base());
        found = true;
        break;
      }
      // A piece is free when nothing occupied lies above any of its cells,
      // up to the highest top of the pieces still in place.
      const int top = groups.rbegin()->first;
      std::vector<instance_t> free;
      // Counting down makes the swap with the last entry harmless: whatever moves into slot m has
      // been tested already.
      for (int m = int(members.size()) - 1; m >= 0; m--) {
        const instance_t inst = members[m];
        const shape_t& shape = parts[inst.part]->shape;
        const int bottom = inst.offset[2] + shape.box().first[2];
        bool blocked = false;
        for (const cell_t& c : shape)
          for (int j = 1; j <= top - bottom && !blocked; j++) {
            // The piece's own cells are no obstacle, as they rise with it. With top 5 and bottom
            // 2, j runs from 1 to 3 and takes the bottom cells up to level 5.
            const cell_t above = c + cell_t(0, 0, j);
            blocked = !shape.count(above) && occupied.count(above + inst.offset);
          }
        if (blocked) continue;
        free.push_back(inst);
        members[m] = members.back();
        members.pop_back();
      }
      while (!free.empty()) {
        // These pieces were tested with one another still in place, so they can leave in any
        // order.
        const size_t pick = random_int<size_t>(gen, 0, free.size() - 1);
        const instance_t inst = free[pick];
        free[pick] = free.back();
        free.pop_back();
        for (const cell_t& c : parts[inst.part]->shape) occupied.erase(c + inst.offset);
        out.push_back(inst);
        found = true;
      }
    }
    // A pass that frees no piece and erases no group would repeat forever.
    if (!found) throw geometry_error("tetris::reorder: the pieces interlock, none can be lifted out upwards");
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<Vec3> part_colors(const std::vector<part_p>& parts) {
  int largest = 0;
  for (const part_p& p : parts) largest = std::max(largest, p->id);
  std::vector<Vec3> out;
  for (const part_p& p : parts) out.push_back(wheel_color(p->id, largest + 1));
  return out;
}

// ------------------------------------------------------------------ sheets

void write(FILE* file, const std::vector<part_p>& pieces, const std::vector<instance_t>& placements,
           const Vec2& page_offset, double depth, double kerf, double scale) {
  // Each piece is outlined once and stamped at its placements, so `pieces` must have the order
  // that inst.part refers to.
  std::vector<std::vector<std::vector<Vec2>>> outlines;
  for (const part_p& piece : pieces) {
    const auto box = piece->shape.box();
    // The test for empty comes first because an empty shape's box has unequal corners and would be
    // taken for a tall piece.
    if (!piece->shape.empty() && box.first[2] != box.second[2])
      throw std::runtime_error("tetris::write: all parts must be flat if we're to write them to an eps file");
    std::vector<segment_t<2>> edges;
    for (const cell_t& c : piece->shape)
      for (const Vec2 d : {Vec2(1, 0), Vec2(-1, 0), Vec2(0, 1), Vec2(0, -1)}) {
        if (piece->shape.count(c + cell_t(int(d.x), int(d.y), 0))) continue;
        const double x = c[0], y = c[1];
        // Cells are centred on whole coordinates. For cell (0,0) and d = (1,0) the edge runs from
        // (0.5, -0.5) to (0.5, 0.5) times depth, so the sides go round anticlockwise.
        edges.emplace_back(Vec2((x + d.x / 2 + d.y / 2) * depth, (y + d.y / 2 - d.x / 2) * depth),
                           Vec2((x + d.x / 2 - d.y / 2) * depth, (y + d.y / 2 + d.x / 2) * depth));
      }
    std::vector<std::vector<Vec2>> loops = polygon_offset(lines_to_polygons(edges), kerf / 2, false);
    for (auto& loop : loops)
      if (!loop.empty()) loop.push_back(loop.front());
    outlines.push_back(loops);
  }
  write_color(file, Vec3(1, 0, 0));
  // Grid cells lie depth + kerf apart, cells within a piece only depth: with 1 and 0.002 a piece
  // of four is 4 long in 4.008 of grid, which leaves room for the cut.
  const double pitch = depth + kerf;
  for (const instance_t& inst : placements) {
    const Vec2 shift = Vec2(inst.offset[0], inst.offset[1]) * pitch + page_offset;
    for (const auto& loop : outlines.at(inst.part)) write_poly(file, loop, scale, -shift);
  }
}

// Installs what the constructor and write read, except "format" and "unit_conversion", which the
// host must supply.
void tetris_t::add_props(prop_manager& props) {
  auto order = props.add_enum_prop("order", {"bottom_up", "outside_in"}, "bottom_up", true);
  order->category = 2;
  order->help = "which order to fill in during the greedy Tetris algorithm";
  auto describe = [](auto p, int category, const char* units, bool advanced, const char* help) {
    p->category = category;
    p->units = units;
    p->advanced = advanced;
    p->help = help;
    return p;
  };
  describe(props.add_prop<int>("count", 50, true), 2, "", false,
           "desired number of lattice squares along the largest bounding box dimension (if 0, lattice scale is "
           "equal to stock-depth")
      ->set_min(0);
  describe(props.add_prop<bool>("surface", true, true), 2, "", false,
           "whether to include all voxels intersecting the surface of the mesh when rasterizing (true guarantees a "
           "connected set of voxels)");
  describe(props.add_prop<bool>("interior", true, true), 2, "", false,
           "whether to include voxels in the interior of the mesh when rasterizing");
  describe(props.add_prop<int>("min_voxel_count", 1, true), 2, "", false,
           "only use pieces with at least the given number of voxels (4 for only tetrominos, 3 for tetrominos and "
           "triominos, etc.)");
  describe(props.add_prop<Vec3>("offset", Vec3(0, 0, 0), true), 2, "in", false, "offset of the crystal lattice");
  describe(props.add_prop<Vec3>("plane_normal", Vec3(0, 0, 1), true), 2, "", true,
           "orientation of the crystal lattice: normal");
  describe(props.add_prop<Vec3>("plane_up", Vec3(0, 1, 0), true), 2, "", true,
           "orientation of the crystal lattice: up vector");
  describe(props.add_prop<bool>("symmetric", false, true), 2, "", false,
           "ensure the mesh is symmetric about the lattice plane");
  describe(props.add_prop<double>("stock_width", 48.0, true), 3, "in", false,
           "width of each piece of stock out of which pieces will be cut")
      ->set_min(0);
  describe(props.add_prop<double>("stock_height", 24.0, true), 3, "in", false,
           "height of each piece of stock out of which pieces will be cut")
      ->set_min(0);
  describe(props.add_prop<double>("stock_depth", 1.0, true), 3, "in", false,
           "depth (thickness) of each piece of stock (also determines lattice scale if count is zero)")
      ->set_min(0);
  describe(props.add_prop<double>("kerf", 0.002, true), 3, "in", false, "full width of the cutting tool")->set_min(0);
  install_lattice_limit(props);
}

namespace {

// The lattice frame's rotation: axes u x n, u and n from the normal and up
// vector, each made usable when degenerate.
vorn::Rotation<Vec3> lattice_frame(Vec3 n, Vec3 u) {
  // The default normal (0, 0, 1) and up (0, 1, 0) give the identity. Up loses its part along the
  // normal, so the three axes stand at right angles.
  n = n.magnitude() == 0 ? Vec3(1, 0, 0) : n / n.magnitude();
  u = u - dot(u, n) * n;
  // Up was zero or parallel to the normal. The substitute swaps the normal's two larger
  // components, changes one sign and drops the smallest, so it is perpendicular and not zero: (0,
  // 0, 1) gives (-1, 0, 0).
  if (u.magnitude() == 0) {
    const double ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
    if (ay > ax) u = az > ax ? Vec3(0, n.z, -n.y) : Vec3(n.y, -n.x, 0);
    else u = az > ay ? Vec3(-n.z, 0, n.x) : Vec3(n.y, -n.x, 0);
  }
  u = u.magnitude() == 0 ? Vec3(1, 0, 0) : u / u.magnitude();
  return vorn::Rotation<Vec3>(vorn::Matrix3::from_columns(cross(u, n), u, n));
}

}  // namespace

tetris_t::tetris_t(const vorn::TriMesh& model, const prop_manager& props) {
  const long limit = lattice_point_limit(props);
  const bool surface = props.get_value_of<bool>("surface"), interior = props.get_value_of<bool>("interior");
  std::vector<triangle_t<3>> tris = triangles(model);
  if (tris.empty()) throw model_error("tetris: the model is empty");
  // Surface cells need no inside, so an open model is accepted when interior is off.
  if (interior && model.has_boundary())
    throw model_error("tetris: the model is open (it has boundary edges); its interior cannot be filled");
  // 1. Frame.
  rotation = lattice_frame(props.get_value_of<Vec3>("plane_normal"), props.get_value_of<Vec3>("plane_up"));
  offset = props.get_value_of<Vec3>("offset");
  // 2. Voxel size.
  const int count = props.get_value_of<int>("count");
  const double depth = props.get_value_of<double>("stock_depth");
  // With count 50 and a longest side of 100 a voxel is 2. The box is measured before the frame is
  // applied, so in a turned lattice the cells along an axis can differ from count. Sheets use
  // stock_depth per cell whatever the voxel.
  const double voxel = count != 0 ? bounding_box(model).sizes().max() / count : depth;
  // The negated form also catches NaN.
  if (!(voxel > 0) || !std::isfinite(voxel))
    throw settings_error("tetris: the voxel size must be positive, got " + text_of(voxel));
  crystal = cubic_crystal_t(voxel, Vec3(0, 0, 0));
  // 3. Voxels of the model in the lattice frame.
  const vorn::Rotation<Vec3> inverse = rotation.inverse();
  for (triangle_t<3>& t : tris)
    t = triangle_t<3>(inverse * (t.p0 - offset), inverse * (t.p1 - offset), inverse * (t.p2 - offset));
  shape_t region;
  if (interior)
    for (const cell_t& c : crystal.rasterize(tris, limit)) region.insert(c);
  if (surface)
    for (const cell_t& c : crystal.rasterize_surface(tris, limit)) region.insert(c);
  post("\nregion size = %d\n", region.size());
  // 4. Pieces in every orientation.
  parts = standard_parts(props.get_value_of<int>("min_voxel_count"));
  post("original parts = %d\n", int(parts.size()));
  parts = transform_parts(parts, true);
  post("transformed parts = %d\n", int(parts.size()));
  // 5-6. Fill and assembly order.
  const order_t ranks = props.get_value_of<std::string>("order") == "bottom_up" ? bottom_up(region, cell_t(0, 0, 1))
                                                                               : outside_in(region);
  // fill removes cells from the set it is given, so it works on this copy, which ends up holding
  // the leftovers. ranks still covers the full region.
  unfilled = region;
  instances = fill(unfilled, ranks, parts, fill_seed);
  post("part count = %d\n", int(instances.size()));
  instances = reorder(parts, instances, reorder_seed);
  post("unfilled = %d\n", unfilled.size());
  // 7. Flat pieces about their star centres.
  flat_parts = tetris::flat_parts(parts);
  // Also recentres flat_parts, which write relies on: pages holds offsets found for the stars,
  // while the outlines come from flat_parts at the same index.
  const std::vector<part_p> stars = make_star_shaped(flat_parts);
  // 8. Sheet grid.
  const double pitch = depth + props.get_value_of<double>("kerf");
  const double width = props.get_value_of<double>("stock_width"), height = props.get_value_of<double>("stock_height");
  if (!(pitch > 0) || !std::isfinite(pitch)) throw settings_error("tetris: stock_depth + kerf must be positive");
  // Stock of 48 by 24 with depth 1 and kerf 0.002 has a pitch of 1.002 and a grid of 47 by 23. The
  // cell count is held against the limit as doubles, before the casts to int.
  const double columns = std::floor(width / pitch), rows = std::floor(height / pitch);
  if (!(columns * rows <= double(limit)))
    throw run_error("tetris: the sheet grid of " + text_of(columns) + " x " + text_of(rows) +
                    " cells exceeds the limit of " + std::to_string(limit) + " (max_lattice_points)");
  sheet_columns = int(columns);
  sheet_rows = int(rows);
  int ex = 0, ey = 0;
  for (const part_p& p : flat_parts) {
    const auto box = p->shape.box();
    ex = std::max(ex, box.second[0] - box.first[0] + 1);
    ey = std::max(ey, box.second[1] - box.first[1] + 1);
  }
  // The longest piece must fit the shorter side, so it fits in either direction. Kinds that were
  // never placed count too. On failure instances stays filled but pages is empty, and write then
  // produces nothing.
  if (std::max(ex, ey) > std::min(sheet_columns, sheet_rows)) {
    std::ostringstream out;
    out << "error: part size [" << ex * pitch << "," << ey * pitch << "] doesn't fit within stock size ["
        << sheet_columns * pitch << "," << sheet_rows * pitch << "]\n";
    post("%s", out.str().c_str());
    return;
  }
  // 9. Packing onto sheets, kind by kind as many as were placed.
  int largest = 0;
  for (const part_p& p : parts) largest = std::max(largest, p->id);
  // Counts the placed pieces of each kind. Packing may take any flat orientation of a kind, since
  // fill counts down by id.
  std::vector<int> allowance(size_t(largest + 1), 0);
  for (const instance_t& inst : instances) allowance[parts[inst.part]->id]++;
  shape_t sheet;
  for (int x = 0; x < sheet_columns; x++)
    for (int y = 0; y < sheet_rows; y++) sheet.insert(cell_t(x, y, 0));
  const order_t sheet_ranks = bottom_up(sheet, cell_t(0, 1, 0));
  int total = 0;
  while (std::any_of(allowance.begin(), allowance.end(), [](int a) { return a > 0; })) {
    // Each sheet starts from a fresh grid while allowance carries over. A sheet that takes nothing
    // would leave the counts unchanged and the loop endless, hence the throw.
    shape_t page = sheet;
    pages.push_back(fill(page, sheet_ranks, stars, allowance, fill_seed));
    if (pages.back().empty()) throw run_error("tetris: a sheet took no piece; packing cannot go on");
    total += int(pages.back().size());
  }
  if (!(int(instances.size()) == total))
    vorn::debug::assertion_failed(
        "plyvex::tetris::tetris_t::tetris_t(const vorn::TriMesh &, const plyvex::prop_manager &)", __FILE__,
        __LINE__, "(int)instances.size() == total", nullptr);
  post("pages = %d\n", int(pages.size()));
}

void tetris_t::write(const std::string& base, const prop_manager& props) const {
  const std::string format = props.get_value_of<std::string>("format");
  if (pages.empty() || format == "none") return;
  if (format != "eps" && format != "pdf" && format != "dxf")
    throw settings_error("tetris: unknown sheet format \"" + format + "\" (use eps, pdf, dxf or none)");
  const double scale = props.get_value_of<double>("unit_conversion");
  const double width = props.get_value_of<double>("stock_width"), height = props.get_value_of<double>("stock_height");
  const double depth = props.get_value_of<double>("stock_depth"), kerf = props.get_value_of<double>("kerf");
  const double pitch = depth + kerf;
  // The centre of cell (0,0), chosen so that the grid sits in the middle of the stock. With 47
  // columns at 1.002 on a width of 48 it is (48 - 46.092) / 2 = 0.954.
  const Vec2 page_offset((width - (sheet_columns - 1) * pitch) / 2, (height - (sheet_rows - 1) * pitch) / 2);
  const Vec2 size(width, height), margins(sheet_margin, sheet_margin);
  for (size_t i = 0; i < pages.size(); i++) {
    const std::string name = base + "-parts-" + std::to_string(i) + ".eps";
    FILE* file = std::fopen(name.c_str(), "w");
    if (!file) throw output_error("can't open '" + name + "' for writing: " + std::strerror(errno));
    try {
      write_eps_header(file, size, margins, scale, 0, false);
      ps_plotter_t plotter(file);
      write_frame(plotter, Vec2(0, 0), size, margins, scale);
      tetris::write(file, flat_parts, pages[i], page_offset, depth, kerf, scale);
      write_eps_footer(file);
    } catch (...) {
      // The file is closed before it is removed, then the exception passes on. Sheets finished
      // earlier stay on disk.
      std::fclose(file);
      std::remove(name.c_str());
      throw;
    }
    // The error flag has to be read while the stream is open. fclose stands first in the condition
    // below so that it runs in either case, and it can itself fail when the last buffered bytes
    // are written.
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) {
      std::remove(name.c_str());
      throw output_error("can't write '" + name + "'");
    }
    // The added 1 is sheet_margin on both sides, 2 * 0.5.
    convert_eps(name, format, Vec2(width + 1, height + 1), scale, true);
  }
}

}  // namespace tetris
}  // namespace plyvex
