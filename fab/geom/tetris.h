// Voxel puzzles: a closed model voxelised on a cubic lattice, cut into flat
// pieces of up to four unit cubes (tetrominoes and smaller), ordered for
// assembly and packed onto stock sheets whose thickness is one cube.
//
// Pieces: the nine standard pieces, every orientation of them under the
// cube's symmetries, the ones lying flat, and their star-shaped enlargement
// used when packing sheets. Filling: a greedy cover of a voxel region by
// pieces, lowest fill rank first, random ties broken by a seeded generator.
// Driver: tetris_t computes everything from a model and its properties and
// writes one EPS cutting sheet per stock sheet.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/crystal.h"
#include "fab/geom/octahedral-group.h"
#include "vorn/rotation.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace tetris {

using cell_t = vorn::Vector<int, 3>;

// A set of cells of the cubic grid.
class shape_t : public node_set_t {
 public:
  shape_t() = default;
  explicit shape_t(const node_set_t& cells) : node_set_t(cells) {}
  // Repeated cells collapse.
  explicit shape_t(const std::vector<cell_t>& cells) : node_set_t(cells.begin(), cells.end()) {}
  int size() const { return int(node_set_t::size()); }
  // Smallest and largest corner of the cells; (INT_MAX, ...) and (-INT_MAX, ...) when empty.
  std::pair<cell_t, cell_t> box() const;
  // Same cell count and box extents, and the cells moved by the difference
  // of the box minima are the other shape's cells.
  bool is_translate_of(const shape_t& other) const;
};

// One piece: its cells, its standard kind (row 0 to 8 of the standard
// table), 4 minus its cell count, and the symmetry that turned the standard
// piece into it.
struct part_t {
  shape_t shape;
  int id = 0;
  int missing = 0;
  octahedral_group_t orientation{0};
};

using part_p = boost::shared_ptr<part_t>;

// The six face offsets: (-1,0,0), (1,0,0), (0,-1,0), (0,1,0), (0,0,-1), (0,0,1).
extern const std::vector<cell_t> directions;

// One standard piece per row whose distinct cell count is at least
// min_voxel_count, in id order, orientation element 0.
std::vector<part_p> standard_parts(int min_voxel_count);
// Every orientation of every part (the 24 rotations, or all 48 symmetries
// with allow_reflections), without two that are translates of each other.
std::vector<part_p> transform_parts(const std::vector<part_p>& parts, bool allow_reflections);
// New copies of the parts whose cells all have z = 0, in order.
std::vector<part_p> flat_parts(const std::vector<part_p>& parts);
// One star-shaped part per part: the union of the boxes spanned by a centre
// cell and every cell. Every input part is moved in place so that its
// centre (the first cell of smallest closure) is the origin.
std::vector<part_p> make_star_shaped(std::vector<part_p>& parts);

// One placed piece: its position in the piece list and the offset added to
// its cells.
struct instance_t {
  int part = 0;
  cell_t offset;
};

// Fill rank per cell; lower ranks are filled first.
using order_t = std::unordered_map<cell_t, int, vorn::Hasher>;

// Rank c . direction.
order_t bottom_up(const shape_t& region, const cell_t& direction);
// Face steps from the region's surface (surface cells 0).
order_t outside_in(const shape_t& region);
// outside_in negated: innermost first.
order_t inside_out(const shape_t& region);

// Covers the region greedily with the pieces (every region cell needs a
// rank; std::out_of_range otherwise). Placed cells leave the region, which
// keeps what stayed uncovered; allowance[id] is the number of pieces of
// kind id still allowed and drops with each placement. Returns the
// placements in the order they were made; equal input and seed give equal
// output.
std::vector<instance_t> fill(shape_t& region, const order_t& ranks, const std::vector<part_p>& parts,
                             std::vector<int>& allowance, int seed);
// The same with no limit on any kind.
std::vector<instance_t> fill(shape_t& region, const order_t& ranks, const std::vector<part_p>& parts, int seed);

// The placements in assembly order: taken in reverse, each piece slides out
// upwards (+z) without meeting a piece still in place. Throws
// std::runtime_error when pieces interlock so that none can be lifted.
std::vector<instance_t> reorder(const std::vector<part_p>& parts, const std::vector<instance_t>& placements,
                                int seed);

// One colour per piece: the hue-wheel colour of its id over (largest id + 1) hues.
std::vector<vorn::Vec3> part_colors(const std::vector<part_p>& parts);

// Writes the red cutting outlines of one sheet into an open EPS file: each
// placement's flat piece, outline grown by kerf / 2, cells `depth` apart, a
// cell point q printed at (q + offset.xy (depth + kerf) + page_offset) scale.
// Throws std::runtime_error for a piece whose cells are not all at one z.
void write(FILE* file, const std::vector<part_p>& pieces, const std::vector<instance_t>& placements,
           const vorn::Vec2& page_offset, double depth, double kerf, double scale);

class tetris_t {
 public:
  // Declares the puzzle's properties (order, count, surface, interior,
  // min_voxel_count, offset, plane_normal, plane_up, symmetric, stock_width,
  // stock_height, stock_depth, kerf, max_lattice_points).
  static void add_props(prop_manager& props);

  // Voxelises the model, cuts it into pieces, orders them and packs the flat
  // pieces onto sheets, printing its progress. Throws std::runtime_error for
  // an empty model, an open model when the interior is asked for, a voxel
  // size or sheet pitch that is not positive, more voxels or sheet cells
  // than max_lattice_points, and the rasterisation's own failures.
  tetris_t(const vorn::TriMesh& model, const prop_manager& props);

  // Writes "<base>-parts-<i>.eps" per sheet, converted to the property
  // "format" ("eps", "pdf" or "dxf"); nothing without pages or for format
  // "none". Throws std::runtime_error for another format (before any file)
  // or when a sheet cannot be written or converted.
  void write(const std::string& base, const prop_manager& props) const;

  std::vector<part_p> parts;
  vorn::Vec3 offset;
  vorn::Rotation<vorn::Vec3> rotation;
  cubic_crystal_t crystal{1, vorn::Vec3()};
  std::vector<instance_t> instances;
  std::vector<part_p> flat_parts;
  int sheet_columns = 0;
  int sheet_rows = 0;
  std::vector<std::vector<instance_t>> pages;
  // Cells the fill left uncovered.
  shape_t unfilled;
};

}  // namespace tetris
}  // namespace plyvex
