// Layouts: sheets (pages) of placed parts, and the guillotine kd-tree that
// packs parts' bounding boxes onto a sheet. Each sheet is a tree of two-way
// cuts whose leaves are free rectangles or rectangles holding one part (its
// box plus a clearance on every side). A tree's root has its origin at the
// sheet's lower-left corner; a right child's origin is its parent's moved by
// `split` along the parent's axis.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/part.h"
#include "fab/geom/plotter.h"
#include "vorn/vector.h"

namespace plyvex {

// One placed part: the page position of its bbox minimum corner, its turn
// about that corner in degrees, the part (shared) and polygons the layout may
// attach (none from the kd-tree).
struct LayoutInfo {
  LayoutInfo(const Vec2& position, const double& angle, part_p part, std::vector<std::vector<Vec2>> polygons)
      : position(position), angle(angle), part(std::move(part)), polygons(std::move(polygons)) {}
  Vec2 position;
  double angle;
  part_p part;
  std::vector<std::vector<Vec2>> polygons;
};

// Pages in order, each the placements in the order they were made.
using Layout_t = std::vector<std::vector<LayoutInfo>>;

// Per page: the area of its placed parts (outer borders minus holes) over
// the stock area. A stock without area throws std::invalid_argument.
std::vector<double> layout_coverage(const Layout_t& pages, Vec2 stock_size);

// A part the packing cannot place: larger than the free space it was given
// (or than the sheet), or no free leaf found for it. Nothing is placed.
class part_does_not_fit_error : public run_error {
 public:
  using run_error::run_error;
};

class kd_tree_t;
using kd_tree_p = boost::shared_ptr<kd_tree_t>;

class kd_tree_t {
 public:
  // Inner node (axis 0: cut at x = split, 1: at y = split), then resize.
  kd_tree_t(int axis, double split, kd_tree_p left, kd_tree_p right);
  // Free leaf of the given extent.
  explicit kd_tree_t(Vec2 size);
  // Part leaf: size = part box extent + 2 clearance.
  kd_tree_t(part_p part, Vec2 clearance);

  // size and free_extent from the children (or the part); a free leaf keeps them.
  void resize();
  void resize_all();
  // A free leaf: no part and no children.
  bool is_leaf() const;
  // Called on a free leaf: the subtree holding the part at the leaf's origin
  // and the two leftovers, cut so that the larger leftover is largest.
  // Throws part_does_not_fit_error when the part with its clearance is
  // larger than the leaf; another kind of node fails an internal check.
  kd_tree_p make_part_node(part_p part, Vec2 clearance);
  // Appends the placements below this node; sets each placed part's page_position.
  void layout_info(std::vector<LayoutInfo>& page, const Vec2& origin);
  // Appends the parts nested in the part's holes (recursively), in hole order.
  void layout_hole_part(std::vector<LayoutInfo>& page, const Vec2& origin, part_p part, Vec2 clearance,
                        std::vector<std::vector<Vec2>> polygons);
  // Diagnostic prints on the debug stream.
  void print(int depth, Vec2 origin);
  void walk_parts(Vec2 origin);

  // Depth-first search for the free leaf that holds the part and is no
  // larger in either dimension than the best so far (start best_size at
  // (1e8, 1e8)); updates the three result arguments.
  static void find_best_fit(kd_tree_p node, kd_tree_p* slot, part_p part, Vec2 clearance, Vec2& best_size,
                            kd_tree_p& best, kd_tree_p*& best_slot);
  // *slot := node->make_part_node(part, clearance).
  static void insert_part_at(kd_tree_p* slot, kd_tree_p node, part_p part, Vec2 clearance);
  // Descends by free extents to a free leaf and places the part there;
  // returns the node that takes this one's place. When no child's largest
  // free leaf holds the part, prints the tree and "can't find split point"
  // and throws part_does_not_fit_error with the tree unchanged.
  static kd_tree_p insert_part(kd_tree_p node, part_p part, Vec2 clearance);

  // PostScript drawing of the tree on an open file. rec_print_parts draws
  // every part leaf (labels on, nested parts not drawn) with the node's
  // origin at `origin`; do_print_parts adds one tile mark (corner marks,
  // else the frame, else the kinematic frame, else none); print_parts writes
  // a whole PostScript page of the tree with a frame.
  void rec_print_parts(FILE* file, const Vec2& origin, double scale, const std::vector<Vec3>& colors);
  void do_print_parts(FILE* file, const Vec2& origin, const Vec2& margin, double scale,
                      const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame);
  void print_parts(FILE* file, const Vec2& margin, double scale, const std::vector<Vec3>& colors);

  int axis = -1;
  double split = 0;
  Vec2 clearance;
  Vec2 size;
  kd_tree_p left, right;
  part_p part;
  Vec2 free_extent;  // extent of the largest free leaf below (by diagonal)
};

// Two spaces per level on the debug stream.
void indent(int depth);

// Larger bounding-box area first (extent product, 0 for an empty box).
bool compare_parts(const part_p& a, const part_p& b);
// Some polygon of the part runs clockwise: the part has a hole.
bool inside_poly(part_p part);
// Records child at offset in the parent's parts_in_holes under the hole index.
void insert_hole_part(size_t& hole, part_p& parent, part_p& child, Vec2 offset);

// How hole filling tries its candidates in a hole. By default it passes
// over, without cutting a body for it, every candidate that provably cannot
// come to rest inside the hole's box as the parts settled there lie (the
// drops it spares would all fail and move nothing else); the layout is the
// same as when every candidate is cut and dropped, which the exhaustive
// setting does (for comparison).
struct hole_fill_stats {
  size_t bodies_cut = 0;   // candidate bodies cut (one per candidate and hole)
  size_t outlines_measured = 0;  // candidates whose simplified outline was measured before a cut
  size_t passed_over = 0;  // turns of candidates passed over without a drop
  size_t holes = 0;        // holes that got a trial fill
  size_t candidates = 0;   // pool parts offered to those holes
  size_t turns = 0;        // candidates given a turn (not too wide for the hole)
  size_t drops = 0;        // candidates dropped
  size_t rested = 0;       // drops that came to rest in the hole's box
};
struct hole_fill_options {
  bool pass_over_misfits = true;     // false: cut and drop every candidate
  hole_fill_stats* stats = nullptr;  // when set, counts what the filling did
};

// Nests parts of the group into the part's holes by dropping them into each
// hole with the physics nesting (default tuning properties, no rotation),
// keeping only placements truly inside the hole; takes the nested parts and
// the part itself out of group.second and recurses into the holes of the
// nested parts. Candidates are the group's parts from index `start` on.
// The tool allowance widens each candidate's outer border (and its bbox,
// which it keeps). Parts that fit no hole stay in the group. `clearance` is
// only handed on.
void fill_holes(size_t start, part_p& part, std::pair<const std::string, std::vector<part_p>>& group,
                Vec2 clearance, double tool_allowance);
void fill_holes(size_t start, part_p& part, std::pair<const std::string, std::vector<part_p>>& group,
                Vec2 clearance, double tool_allowance, const hole_fill_options& options);
// The top-level parts, each group's largest first, after filling every
// part's holes with the smaller parts of its group; every input part is
// either in the result or nested (at any depth) in a result part.
// stock_size is not used.
std::vector<part_p> nesting_of_parts(std::vector<part_p> parts, Vec2 stock_size, double clearance,
                                     double tool_allowance);
std::vector<part_p> nesting_of_parts(std::vector<part_p> parts, Vec2 stock_size, double clearance,
                                     double tool_allowance, const hole_fill_options& options);

// Packs each group of parts (equal `group` keys) onto its own kd-tree
// pages, largest box first, each part into the smallest free leaf of the
// first page that has room; one tree per page, groups in order of first
// appearance. Every part is placed exactly once, on the sheet.
// Throws std::invalid_argument for a stock size without area or a negative
// or non-finite clearance, part_does_not_fit_error (before anything is
// placed) for a part whose box with its clearance is larger than the stock.
// With fill_holes set, each part as it is placed first has its holes filled
// (fill_holes) with smaller parts of its group, which are then not placed on
// their own but reach the page nested in it.
std::vector<kd_tree_p> layout_parts(std::vector<part_p> parts, Vec2 stock_size, double clearance, bool fill_holes);
std::vector<kd_tree_p> layout_parts(std::vector<part_p> parts, Vec2 stock_size, double clearance, bool fill_holes,
                                    const hole_fill_options& options);
// layout_parts, each tree turned into one page of placements from (0, 0).
Layout_t layout_parts_kdtree(std::vector<part_p> parts, Vec2 stock_size, double clearance, bool fill_holes);
Layout_t layout_parts_kdtree(std::vector<part_p> parts, Vec2 stock_size, double clearance, bool fill_holes,
                             const hole_fill_options& options);

// Called before the parts of each used tile are drawn: (plotter, tile
// origin, stock size, margin, scale, layout page index).
using tile_callback_t = std::function<void(plotter_t&, Vec2, Vec2, Vec2, double, int)>;

// Printing layouts as cut sheets. Each layout page (stock size A) is a tile;
// a sheet of size B holds cols = floor((B.x + 2 gap) / (A.x + 2 gap)) by
// rows = floor((B.y + 2 gap) / (A.y + 2 gap)) tiles, filled column by column
// from the bottom; as many sheets as needed for every page (rounded up). The
// tile at (c, r) has its origin at (c (A.x + 2 gap), r (A.y + 2 gap)). Each
// tile gets corner marks when corners is set, else a frame when frame is
// set, else a kinematic frame when that is set. The debug stream gets
// "%d PAGE%s %d SHEET%s PAGES [%f,%f]".
//
// Throws std::invalid_argument for a stock size without area, a negative or
// non-finite gap, or a sheet that cannot hold one tile while there are pages.

// Drives any plotter: start_page / end_page once per sheet.
void print(const Layout_t& pages, const Vec2& stock_size, const Vec2& sheet_size, plotter_t& plotter,
           const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame, double gap,
           double line_width, bool labels, double scale, const tile_callback_t& callback);
// One EPS file per sheet, "<base>-<sheet>.eps" numbered from 0, converted to
// format "eps" (kept), "pdf" or "dxf" (the EPS removed once converted);
// "none" writes nothing. Another format throws std::invalid_argument before
// any file is written; a sheet file that cannot be opened or written throws
// std::runtime_error naming it (a partly written file is removed); a failed
// conversion throws conversion_error (print.h).
void print(const Layout_t& pages, const Vec2& stock_size, const Vec2& sheet_size, const std::string& base,
           const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame, double gap,
           const std::string& format, double line_width, bool labels, double scale, const tile_callback_t& callback);
// The same with base = join_path(directory, name) + "-" + kind.
void print(const Layout_t& pages, const Vec2& stock_size, const Vec2& sheet_size, const std::string& directory,
           const std::string& name, const char* kind, const std::vector<Vec3>& colors, bool frame, bool corners,
           bool kinematic_frame, double gap, const std::string& format, double line_width, bool labels, double scale,
           const tile_callback_t& callback);
// The options of print as one struct, for callers that name what they set.
struct print_options {
  std::vector<Vec3> colors;         // stroke colours by kind (all_colors for every kind)
  bool frame = true;                // a frame around each tile
  bool corners = false;             // corner marks instead of the frame
  bool kinematic_frame = false;     // a kinematic frame when neither frame nor corners
  double gap = 0.25;                // space around each tile, inches
  std::string format = "pdf";       // file format of the sheet files: eps, pdf, dxf or none
  double line_width = 0;            // stroke width in points; 0 the thinnest
  bool labels = true;               // draw the parts' labels
  double scale = 72;                // points per inch
  tile_callback_t callback;         // called for each tile, may be empty
};
inline void print(const Layout_t& pages, const Vec2& stock_size, const Vec2& sheet_size, plotter_t& plotter,
                  const print_options& o) {
  print(pages, stock_size, sheet_size, plotter, o.colors, o.frame, o.corners, o.kinematic_frame, o.gap,
        o.line_width, o.labels, o.scale, o.callback);
}
inline void print(const Layout_t& pages, const Vec2& stock_size, const Vec2& sheet_size, const std::string& base,
                  const print_options& o) {
  print(pages, stock_size, sheet_size, base, o.colors, o.frame, o.corners, o.kinematic_frame, o.gap, o.format,
        o.line_width, o.labels, o.scale, o.callback);
}

// Kd-tree pages printed the same way (tiles spaced by each tree's size).
// With use_color_set false every standard colour but red is drawn.
void print_trees(const std::vector<kd_tree_p>& pages, const Vec2& stock_size, const Vec2& sheet_size,
                 const std::string& base, const std::vector<Vec3>& colors, bool frame, bool corners,
                 bool kinematic_frame, double gap, const std::string& format, int line_width, bool use_color_set,
                 double scale);
void print_trees(const std::vector<kd_tree_p>& pages, const Vec2& stock_size, const Vec2& sheet_size,
                 const std::string& directory, const std::string& name, const char* kind,
                 const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame, double gap,
                 const std::string& format, int line_width, bool use_color_set, double scale);

}  // namespace plyvex
