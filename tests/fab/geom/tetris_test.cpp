/*
 * Tests the voxel puzzle from its pieces to its printed sheets: the standard pieces and their
 * turned copies, the filling of a cell region, the assembly order, and the tetris_t driver that
 * does all this for a mesh and writes EPS files. A placement is an index into a list of parts plus
 * an offset, so it has meaning only together with the list it was made from. Filling and driver
 * tests share two checkers, one for an exact cover of the region and one for an order in which the
 * pieces can be lifted out again. Fixed seeds keep the fills repeatable.
 */
#include "fab/geom/tetris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fab/base/color.h"
#include "fab/base/props.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/union-find.h"

namespace plyvex {
namespace tetris {
namespace {

using vorn::TriMesh;
using vorn::Vec3;

const vorn::OVec<unsigned char, 4> grey(128, 128, 128, 255);

// The block has its lowest corner at the origin, so cell (1, 1, 1) is the centre of a 3 x 3 x 3
// block.
shape_t block(int nx, int ny, int nz) {
  shape_t s;
  for (int x = 0; x < nx; x++)
    for (int y = 0; y < ny; y++)
      for (int z = 0; z < nz; z++) s.insert(cell_t(x, y, z));
  return s;
}

part_p make_part(std::vector<cell_t> cells, int id) {
  part_p p(new part_t);
  p->shape = shape_t(cells);
  p->id = id;
  // Counts the cells short of four: a single cell has missing = 3, a full piece 0.
  p->missing = 4 - p->shape.size();
  return p;
}

std::map<int, int> count_ids(const std::vector<part_p>& parts) {
  std::map<int, int> n;
  for (const part_p& p : parts) n[p->id]++;
  return n;
}

// Every cell of `region` in exactly one placement, each placement's cells
// face-connected.
void expect_partition(const shape_t& region, const std::vector<part_p>& parts,
                      const std::vector<instance_t>& placements) {
  // Together the checks prove an exact cover: no cell lies outside the region, none is inserted
  // twice, and the final count equals the region's, so none is left out.
  node_set_t covered;
  for (const instance_t& inst : placements) {
    const shape_t& shape = parts.at(inst.part)->shape;
    union_find_t groups;
    std::vector<cell_t> cells;
    for (const cell_t& c : shape) cells.push_back(c + inst.offset);
    for (size_t a = 0; a < cells.size(); a++) {
      EXPECT_TRUE(region.count(cells[a])) << cells[a] << " lies outside the region";
      EXPECT_TRUE(covered.insert(cells[a]).second) << cells[a] << " is covered twice";
      // A squared distance of 1 means a shared face; cells that touch along an edge have 2 and are
      // not merged.
      for (size_t b = 0; b < a; b++)
        if ((cells[a] - cells[b]).sqr_magnitude() == 1) groups.merge(long(a), long(b));
    }
    // Compares each group with that of cell 0. A piece of one cell skips the loop and counts as
    // connected.
    for (size_t a = 1; a < cells.size(); a++) EXPECT_EQ(groups.find(long(a)), groups.find(0)) << "piece not connected";
  }
  EXPECT_EQ(covered.size(), region.size());
}

// Taken in reverse assembly order, each piece moves up through cells that
// no piece still in place holds.
void expect_valid_order(const std::vector<part_p>& parts, const std::vector<instance_t>& order) {
  node_set_t occupied;
  // The highest occupied layer bounds the upward search below, as nothing can be hit above it.
  int top = INT_MIN;
  for (const instance_t& inst : order)
    for (const cell_t& c : parts[inst.part]->shape) {
      occupied.insert(c + inst.offset);
      top = std::max(top, c[2] + inst.offset[2]);
    }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const shape_t& shape = parts[it->part]->shape;
    // The piece's own cells go first, all of them, or its lower cells would collide with its upper
    // ones. They stay erased, so the next piece is tested only against those placed before it.
    for (const cell_t& c : shape) occupied.erase(c + it->offset);
    for (const cell_t& c : shape)
      for (cell_t p = c + it->offset + cell_t(0, 0, 1); p[2] <= top; p[2]++)
        EXPECT_FALSE(occupied.count(p)) << "piece at " << it->offset << " collides at " << p << " when lifted";
  }
}

// ------------------------------------------------------------------ pieces

TEST(TetrisPieces, StandardPiecesAndTheirOrientations) {
  // The argument acts as the smallest number of cells: five pieces have four cells, two have
  // three, and one each has two and one, which gives 9, 7, 5 and 0.
  EXPECT_EQ(standard_parts(1).size(), 9u);
  EXPECT_EQ(standard_parts(3).size(), 7u);
  EXPECT_EQ(standard_parts(4).size(), 5u);
  EXPECT_EQ(standard_parts(5).size(), 0u);
  const std::vector<part_p> standard = standard_parts(1);
  const int missing[9] = {0, 0, 0, 0, 0, 1, 1, 2, 3};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(standard[i]->id, i);
    EXPECT_EQ(standard[i]->missing, missing[i]);
    EXPECT_EQ(standard[i]->orientation.g, 0);
  }
  // Reflections add nothing here. The pieces are all flat, so mirroring one in its own plane
  // leaves it unchanged, and any other mirror image can also be reached by a rotation.
  for (bool reflections : {true, false}) {
    SCOPED_TRACE(reflections);
    const std::vector<part_p> all = transform_parts(standard, reflections);
    EXPECT_EQ(all.size(), 73u);
    EXPECT_EQ(count_ids(all), (std::map<int, int>{{0, 3}, {1, 24}, {2, 3}, {3, 12}, {4, 12}, {5, 3}, {6, 12}, {7, 3}, {8, 1}}));
    for (const part_p& p : all) {
      // The recorded orientation turns the standard piece into this one.
      shape_t turned;
      // Turning about the origin can move cells to negative coordinates, so the result is compared
      // up to a shift.
      for (const cell_t& c : standard[p->id]->shape) turned.insert(p->orientation * c);
      EXPECT_TRUE(turned.is_translate_of(p->shape));
      // No two entries may be the same piece shifted, since the offset of a placement already
      // covers shifts.
      for (const part_p& q : all) EXPECT_TRUE(p == q || !p->shape.is_translate_of(q->shape));
    }
  }
  // Flat pieces lie in one layer, as a sheet needs. The L keeps 8 of its 24 orientations, four
  // turns for each of its two sides, and the square keeps 1 of 3.
  const std::vector<part_p> flat = flat_parts(transform_parts(standard, true));
  EXPECT_EQ(flat.size(), 28u);
  EXPECT_EQ(count_ids(flat), (std::map<int, int>{{0, 2}, {1, 8}, {2, 1}, {3, 4}, {4, 4}, {5, 2}, {6, 4}, {7, 2}, {8, 1}}));
}

TEST(TetrisPieces, TranslatesAndStars) {
  const shape_t a(std::vector<cell_t>{cell_t(0, 0, 0), cell_t(1, 0, 0)});
  EXPECT_TRUE(a.is_translate_of(shape_t(std::vector<cell_t>{cell_t(5, 5, 5), cell_t(6, 5, 5)})));
  EXPECT_FALSE(a.is_translate_of(shape_t(std::vector<cell_t>{cell_t(5, 5, 5), cell_t(5, 6, 5)})));
  EXPECT_TRUE(shape_t().is_translate_of(shape_t()));
  // The box of an empty shape is inverted, its low corner above its high one, so a loop from low
  // to high visits nothing.
  EXPECT_FALSE(shape_t().box().first[0] <= shape_t().box().second[0]);

  std::vector<part_p> skew = {make_part({cell_t(0, 0, 0), cell_t(1, 0, 0), cell_t(1, 1, 0), cell_t(2, 1, 0)}, 3)};
  // make_star_shaped also shifts the pieces passed to it, so that one of their cells becomes the
  // origin. The checks below therefore read skew[0] after the call.
  const std::vector<part_p> star = make_star_shaped(skew);
  ASSERT_EQ(star.size(), 1u);
  EXPECT_EQ(star[0]->shape.size(), 5);
  EXPECT_TRUE(skew[0]->shape.count(cell_t(0, 0, 0)));
  // The origin may be either middle cell of the skew piece. Seen from (1, 0, 0) its ends are at
  // (-1, 0, 0) and (1, 1, 0); seen from (1, 1, 0) they are at (-1, -1, 0) and (1, 0, 0).
  const bool centre_a = skew[0]->shape.count(cell_t(-1, 0, 0)) && skew[0]->shape.count(cell_t(1, 1, 0));
  const bool centre_b = skew[0]->shape.count(cell_t(-1, -1, 0)) && skew[0]->shape.count(cell_t(1, 0, 0));
  EXPECT_TRUE(centre_a || centre_b);
  for (const cell_t& c : skew[0]->shape) EXPECT_TRUE(star[0]->shape.count(c));

  std::vector<part_p> straight = {make_part({cell_t(0, 0, 0), cell_t(1, 0, 0), cell_t(2, 0, 0), cell_t(3, 0, 0)}, 0)};
  const std::vector<part_p> line = make_star_shaped(straight);
  // A straight piece needs no extra cell, so its star is the shifted piece itself.
  EXPECT_EQ(line[0]->shape, straight[0]->shape);
  EXPECT_TRUE(line[0]->shape.count(cell_t(0, 0, 0)));
  EXPECT_TRUE(shape_t(std::vector<cell_t>{cell_t(0, 0, 0), cell_t(1, 0, 0), cell_t(2, 0, 0), cell_t(3, 0, 0)}).is_translate_of(line[0]->shape));
}

// ------------------------------------------------------------------ filling

TEST(TetrisFill, CubeSplitsIntoValidPiecesWithAValidOrder) {
  const std::vector<part_p> parts = transform_parts(standard_parts(1), true);
  const shape_t cube = block(3, 3, 3);
  struct Case {
    const char* name;
    order_t ranks;
  };
  const Case cases[] = {{"bottom up", bottom_up(cube, cell_t(0, 0, 1))},
                        {"outside in", outside_in(cube)},
                        {"inside out", inside_out(cube)}};
  for (const Case& c : cases)
    for (int seed : {17381, 5}) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      // fill removes the cells it covers from the region it is given, so it works on a copy and
      // cube stays whole for the checks.
      shape_t region = cube;
      const std::vector<instance_t> placed = fill(region, c.ranks, parts, seed);
      EXPECT_TRUE(region.empty());
      // Six pieces of at most four cells cover 24 of the 27 cells, so at least seven are needed.
      EXPECT_GE(placed.size(), 7u);
      expect_partition(cube, parts, placed);
      const std::vector<instance_t> order = reorder(parts, placed, 43145);
      ASSERT_EQ(order.size(), placed.size());
      // Reordering must neither lose nor repeat a placement, so the cover is checked again.
      expect_partition(cube, parts, order);
      expect_valid_order(parts, order);
      // The same input and seed give the same result.
      shape_t again = cube;
      const std::vector<instance_t> placed2 = fill(again, c.ranks, parts, seed);
      ASSERT_EQ(placed2.size(), placed.size());
      for (size_t i = 0; i < placed.size(); i++) {
        EXPECT_EQ(placed2[i].part, placed[i].part);
        EXPECT_EQ(placed2[i].offset, placed[i].offset);
      }
    }
}

TEST(TetrisFill, SmallRegionsAndAllowances) {
  const std::vector<part_p> parts = transform_parts(standard_parts(1), true);
  {
    SCOPED_TRACE("column");
    shape_t column = block(1, 1, 4);
    const std::vector<instance_t> placed = fill(column, bottom_up(column, cell_t(0, 0, 1)), parts, 1);
    // One straight piece fills the column, which shows that larger pieces are preferred to several
    // small ones here.
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(parts[placed[0].part]->id, 0);
    EXPECT_TRUE(column.empty());
  }
  {
    SCOPED_TRACE("monominoes only");
    shape_t square = block(2, 2, 1);
    // The allowance is indexed by piece id, not by oriented part, and fill counts it down in
    // place: four single cells leave 100 - 4 = 96.
    std::vector<int> allowance = {0, 0, 0, 0, 0, 0, 0, 0, 100};
    const std::vector<instance_t> placed = fill(square, bottom_up(square, cell_t(0, 0, 1)), parts, allowance, 3);
    EXPECT_EQ(placed.size(), 4u);
    EXPECT_EQ(allowance[8], 96);
    EXPECT_TRUE(square.empty());
  }
  {
    SCOPED_TRACE("nothing allowed");
    shape_t square = block(2, 2, 1);
    std::vector<int> allowance(9, 0);
    // With no piece allowed, fill returns no placements and leaves the region untouched instead of
    // failing.
    EXPECT_TRUE(fill(square, bottom_up(square, cell_t(0, 0, 1)), parts, allowance, 3).empty());
    EXPECT_EQ(square.size(), 4);
  }
  {
    SCOPED_TRACE("empty region");
    shape_t none;
    EXPECT_TRUE(fill(none, order_t(), parts, 3).empty());
  }
  const order_t ranks = outside_in(block(3, 3, 3));
  // The rank is the depth below the surface. Only the centre cell has neighbours on all six sides
  // and gets 1; inside_out turns the sign round.
  for (const auto& r : ranks) EXPECT_EQ(r.second, r.first == cell_t(1, 1, 1) ? 1 : 0);
  EXPECT_EQ(inside_out(block(3, 3, 3)).at(cell_t(1, 1, 1)), -1);
}

TEST(TetrisFill, AssemblyStartsFromTheBottom) {
  const std::vector<part_p> mono = {make_part({cell_t(0, 0, 0)}, 8)};
  // The upper piece is listed first on purpose, so returning the input order would fail.
  const std::vector<instance_t> stacked = {{0, cell_t(0, 0, 1)}, {0, cell_t(0, 0, 0)}};
  const std::vector<instance_t> order = reorder(mono, stacked, 1);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].offset, cell_t(0, 0, 0));
  // An L whose foot lies under a piece with a lower top: it must not leave
  // first (it would scrape the piece above its foot).
  const std::vector<part_p> parts = {
      make_part({cell_t(0, 0, 0), cell_t(1, 0, 0), cell_t(1, 0, 1), cell_t(1, 0, 2)}, 1), mono[0]};
  // The first single cell rests on the foot at (0, 0, 0) with its top layer at 1, while the L
  // reaches layer 2. Sorting by top layer alone would put the L last. The piece at x = 5 blocks
  // nothing.
  const std::vector<instance_t> hooked = {{0, cell_t(0, 0, 0)}, {1, cell_t(0, 0, 1)}, {1, cell_t(5, 0, 0)}};
  const std::vector<instance_t> fixed = reorder(parts, hooked, 2);
  ASSERT_EQ(fixed.size(), 3u);
  expect_valid_order(parts, fixed);
}

// ------------------------------------------------------------------ driver

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp replaces the X characters in place, so the name has to be a writable array.
    char name[] = "/tmp/tetris-test-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Gives each caller a new set, with format and unit_conversion added to what tetris_t::add_props
// installs, so settings changed in one test do not reach another.
boost::shared_ptr<prop_manager> puzzle_props() {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  tetris_t::add_props(*props);
  props->add_prop<std::string>("format", "eps", true);
  props->add_prop<double>("unit_conversion", 72.0, true);
  return props;
}

TriMesh cube_mesh(const Vec3& lo, const Vec3& hi) {
  TriMesh m;
  // make_cube takes a centre and a size, so the corners are converted: (0.1, 0.2, 0.3) and (3.1,
  // 4.2, 3.3) give size (3, 4, 3).
  make_cube(m, (lo + hi) * 0.5, hi - lo, grey);
  return m;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int occurrences(const std::string& text, const std::string& word) {
  int n = 0;
  // The search resumes one character after each match, so two neighbouring newpath lines that
  // share a line break both count.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
  return n;
}

TEST(TetrisDriver, SmallModelGivesPiecesAndSheets) {
  auto props = puzzle_props();
  props->set_prop<int>("count", 4);
  props->set_prop<double>("stock_width", 6.0);
  props->set_prop<double>("stock_height", 6.0);
  const TriMesh model = cube_mesh(Vec3(0.1, 0.2, 0.3), Vec3(3.1, 4.2, 3.3));
  testing::internal::CaptureStdout();
  const tetris_t puzzle(model, *props);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\nregion size = "), std::string::npos) << out;
  EXPECT_NE(out.find("transformed parts = 73\n"), std::string::npos) << out;
  // The longest side of the model is 4 and count is 4, which makes the spacing 1.
  EXPECT_DOUBLE_EQ(puzzle.crystal.spacing, 1.0);
  // A cell takes 1.002 on the sheet, as the sizes in the message of the oversized-piece test show.
  // Six cells would need 6.012, so five fit into 6.
  EXPECT_EQ(puzzle.sheet_columns, 5);
  EXPECT_EQ(puzzle.sheet_rows, 5);
  // The region again, from the same lattice and frame.
  std::vector<triangle_t<3>> tris = triangles(model);
  // The expected region is the inside cells joined with the surface cells. It must come from the
  // puzzle's own lattice, or its cells could not be compared with the placements.
  shape_t region(puzzle.crystal.rasterize(tris));
  for (const cell_t& c : puzzle.crystal.rasterize_surface(tris)) region.insert(c);
  ASSERT_GT(region.size(), 27);
  EXPECT_TRUE(puzzle.unfilled.empty());
  expect_partition(region, puzzle.parts, puzzle.instances);
  expect_valid_order(puzzle.parts, puzzle.instances);
  // Sheets: every placement once, each piece inside the sheet grid.
  ASSERT_FALSE(puzzle.pages.empty());
  size_t placed = 0;
  for (const auto& page : puzzle.pages) {
    placed += page.size();
    // Placements on a page index flat_parts, whereas those in instances index parts; mixing the
    // two lists would pick the wrong shapes.
    for (const instance_t& inst : page)
      for (const cell_t& c : puzzle.flat_parts[inst.part]->shape) {
        const cell_t p = c + inst.offset;
        EXPECT_TRUE(p[0] >= 0 && p[1] >= 0 && p[0] < 5 && p[1] < 5 && p[2] == 0) << p;
      }
  }
  EXPECT_EQ(placed, puzzle.instances.size());

  TempDir dir;
  const std::string base = (dir.path / "cube").string();
  puzzle.write(base, *props);
  for (size_t i = 0; i < puzzle.pages.size(); i++) {
    SCOPED_TRACE(i);
    const std::string text = read_file(base + "-parts-" + std::to_string(i) + ".eps");
    // rfind from position 0 tests the start of the text.
    ASSERT_EQ(text.rfind("%!PS-Adobe", 0), 0u);
    EXPECT_NE(text.find("1.000000 0.000000 0.000000 setrgbcolor"), std::string::npos);
    // The frame plus one closed outline per placed piece.
    EXPECT_EQ(occurrences(text, "\nnewpath\n"), 1 + int(puzzle.pages[i].size()));
    EXPECT_NE(text.find("showpage"), std::string::npos);
  }
  // Page numbers start at 0, so a file numbered pages.size() would be one too many.
  EXPECT_FALSE(std::filesystem::exists(base + "-parts-" + std::to_string(puzzle.pages.size()) + ".eps"));

  // "none" writes nothing; an unknown format is refused before any file.
  TempDir other;
  for (const char* format : {"none", "svg"}) {
    SCOPED_TRACE(format);
    props->set_prop<std::string>("format", format);
    if (std::string(format) == "none") {
      puzzle.write((other.path / "cube").string(), *props);
    } else {
      EXPECT_THROW(puzzle.write((other.path / "cube").string(), *props), std::runtime_error);
    }
    EXPECT_TRUE(std::filesystem::is_empty(other.path));
  }
}

TEST(TetrisDriver, BadInputIsRefusedBeforeTheWork) {
  const TriMesh cube = cube_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2));
  TriMesh open;
  const std::vector<triangle_t<3>> faces = triangles(cube);
  // Leaves out the last triangle, so the box has a hole and counts as open.
  for (size_t f = 0; f + 1 < faces.size(); f++)
    open.add_face(open.add_vertex(faces[f].p0), open.add_vertex(faces[f].p1), open.add_vertex(faces[f].p2));
  struct Case {
    const char* name;
    const TriMesh* model;
    std::function<void(prop_manager&)> set;
    std::string text;
  };
  const TriMesh empty;
  // The last case has a coarse lattice of two cells, but a sheet cell of 1e-6 without kerf divides
  // the stock into millions of rows, so the limit has to hold for the sheet grid too.
  const Case cases[] = {
      {"empty model", &empty, [](prop_manager&) {}, "the model is empty"},
      {"open model", &open, [](prop_manager&) {}, "the model is open"},
      {"zero voxel", &cube, [](prop_manager& p) { p.set_prop<int>("count", 0); p.set_prop<double>("stock_depth", 0.0); },
       "the voxel size must be positive"},
      {"too many voxels", &cube, [](prop_manager& p) { p.set_prop<int>("count", 100000); }, "grid resolution is too fine"},
      {"limit lowered", &cube, [](prop_manager& p) { p.set_prop<int>("max_lattice_points", 100); },
       "grid resolution is too fine"},
      {"huge sheet grid", &cube, [](prop_manager& p) { p.set_prop<int>("count", 2); p.set_prop<double>("stock_depth", 1e-6); p.set_prop<double>("kerf", 0.0); },
       "max_lattice_points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New properties for each case keep the settings of one from causing the error of the next.
    auto props = puzzle_props();
    c.set(*props);
    testing::internal::CaptureStdout();
    try {
      tetris_t puzzle(*c.model, *props);
      // Unlike FAIL, this does not return from the test, so the capture below is still ended.
      // Google Test allows one stdout capture at a time.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& x) {
      EXPECT_NE(std::string(x.what()).find(c.text), std::string::npos) << x.what();
    }
    testing::internal::GetCapturedStdout();
  }
  // Only the surface of an open model is fine.
  auto props = puzzle_props();
  // Without the interior there is no need to tell inside from outside, so the mesh need not be
  // closed.
  props->set_prop<bool>("interior", false);
  props->set_prop<int>("count", 2);
  testing::internal::CaptureStdout();
  const tetris_t shell(open, *props);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(shell.instances.empty());
}

TEST(TetrisDriver, PieceLargerThanTheSheetMakesNoPages) {
  auto props = puzzle_props();
  props->set_prop<int>("count", 4);
  props->set_prop<double>("stock_width", 3.0);
  testing::internal::CaptureStdout();
  const tetris_t puzzle(cube_mesh(Vec3(0, 0, 0), Vec3(4, 4, 4)), *props);
  const std::string out = testing::internal::GetCapturedStdout();
  // At 1.002 per cell, a piece four cells long needs 4.008, while a width of 3 holds two whole
  // cells, 2.004. The driver reports this on stdout and does not throw, so the puzzle is still
  // built, without pages.
  EXPECT_NE(out.find("error: part size [4.008,4.008] doesn't fit within stock size [2.004,23.046]\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(puzzle.pages.empty());
  TempDir dir;
  puzzle.write((dir.path / "none").string(), *props);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(TetrisDriver, ColoursAndFlatSheetsOnly) {
  const std::vector<part_p> two = {make_part({cell_t(0, 0, 0)}, 0), make_part({cell_t(0, 0, 0)}, 4)};
  const std::vector<Vec3> colours = part_colors(two);
  ASSERT_EQ(colours.size(), 2u);
  // The colour follows the piece id, not the position in the list. With ids up to 4 the wheel has
  // five places, although there are just two parts.
  EXPECT_EQ(colours[0], wheel_color(0, 5));
  EXPECT_EQ(colours[1], wheel_color(4, 5));
  // This piece stands two layers high, so it has no outline on a flat sheet and write must refuse
  // it. The test opened the file and closes it itself after the throw.
  const std::vector<part_p> upright = {make_part({cell_t(0, 0, 0), cell_t(0, 0, 1)}, 7)};
  TempDir dir;
  FILE* file = std::fopen((dir.path / "x.eps").c_str(), "w");
  ASSERT_TRUE(file);
  EXPECT_THROW(write(file, upright, {{0, cell_t(0, 0, 0)}}, vorn::Vec2(0, 0), 1, 0, 1), std::runtime_error);
  std::fclose(file);
}

}  // namespace
}  // namespace tetris
}  // namespace plyvex
