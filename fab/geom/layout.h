// Layouts: sheets (pages) of placed parts, and the guillotine kd-tree that
// packs parts' bounding boxes onto a sheet. Each sheet is a tree of two-way
// cuts whose leaves are free rectangles or rectangles holding one part (its
// box plus a clearance on every side). A tree's root has its origin at the
// sheet's lower-left corner; a right child's origin is its parent's moved by
// `split` along the parent's axis.
#pragma once

#include <boost/shared_ptr.hpp>
#include <stdexcept>
#include <vector>

#include "fab/geom/part.h"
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
class part_does_not_fit_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

}  // namespace plyvex
