#include "fab/geom/layout.h"

#include <algorithm>
#include <cmath>

#include "fab/base/console.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

Vec2 extent_of(const part_p& part) { return part->bbox.dims(); }

Vec2 with_clearance(const part_p& part, const Vec2& clearance) { return extent_of(part) + 2.0 * clearance; }

Vec2 along(int axis, double split) { return axis == 0 ? Vec2(split, 0) : Vec2(0, split); }

std::string name_of(const part_p& part) { return part->name.empty() ? "(unnamed)" : part->name; }

}  // namespace

std::vector<double> layout_coverage(const Layout_t& pages, Vec2 stock_size) {
  if (!(stock_size.x > 0 && stock_size.y > 0))
    throw std::invalid_argument(
        vorn::format_helper("layout_coverage: stock size %g x %g has no area", stock_size.x, stock_size.y));
  std::vector<double> coverage;
  for (const auto& page : pages) {
    double area = 0;
    for (const LayoutInfo& placed : page) area += poly_area(placed.part->polygons);
    coverage.push_back(area / (stock_size.x * stock_size.y));
  }
  return coverage;
}

kd_tree_t::kd_tree_t(int axis, double split, kd_tree_p left, kd_tree_p right)
    : axis(axis), split(split), left(std::move(left)), right(std::move(right)) {
  resize();
}

kd_tree_t::kd_tree_t(Vec2 size) : size(size), free_extent(size) {}

kd_tree_t::kd_tree_t(part_p part, Vec2 clearance)
    : clearance(clearance), size(with_clearance(part, clearance)), part(std::move(part)) {}

void kd_tree_t::resize() {
  if (part) {
    free_extent = Vec2(0, 0);
    size = with_clearance(part, clearance);
  } else if (left && right) {
    size = axis == 0 ? Vec2(left->size.x + right->size.x, left->size.y)
                     : Vec2(left->size.x, left->size.y + right->size.y);
    free_extent = left->free_extent.sqr_magnitude() > right->free_extent.sqr_magnitude() ? left->free_extent
                                                                                          : right->free_extent;
  }
}

void kd_tree_t::resize_all() {
  if (left) {
    left->resize_all();
    if (right) right->resize_all();
  }
  resize();
}

bool kd_tree_t::is_leaf() const { return !part && !left; }

kd_tree_p kd_tree_t::make_part_node(part_p p, Vec2 c) {
  VORN_ASSERT(is_leaf());
  const double U = free_extent.x, V = free_extent.y;
  const Vec2 extent = with_clearance(p, c);
  const double W = extent.x, H = extent.y;
  if (!(W <= U && H <= V))  // a NaN extent fits nowhere either
    throw part_does_not_fit_error(vorn::format_helper(
        "part %s does not fit: %g x %g with its clearance, the free space is %g x %g", name_of(p).c_str(), W, H, U, V));
  const double dU = U - W, dV = V - H;
  kd_tree_p P(new kd_tree_t(p, c));
  if (std::max(W * dV, dU * V) > std::max(H * dU, U * dV)) {
    // Vertical cut first: the part's column, then the strip to its right.
    kd_tree_p R(new kd_tree_t(Vec2(dU, V)));
    kd_tree_p A(new kd_tree_t(Vec2(W, dV)));
    kd_tree_p C(new kd_tree_t(1, H, P, A));
    return kd_tree_p(new kd_tree_t(0, W, C, R));
  }
  // Horizontal cut first: the part's row, then the strip above it.
  kd_tree_p T(new kd_tree_t(Vec2(U, dV)));
  kd_tree_p B(new kd_tree_t(Vec2(dU, H)));
  kd_tree_p C(new kd_tree_t(0, W, P, B));
  return kd_tree_p(new kd_tree_t(1, H, C, T));
}

void kd_tree_t::find_best_fit(kd_tree_p node, kd_tree_p* slot, part_p p, Vec2 c, Vec2& best_size, kd_tree_p& best,
                              kd_tree_p*& best_slot) {
  const Vec2 extent = with_clearance(p, c);
  if (node->size.x < extent.x || node->size.y < extent.y) return;
  if (node->part && !node->left) return;
  if (node->is_leaf()) {
    if (node->size.x <= best_size.x && node->size.y <= best_size.y) {
      best_size = node->size;
      best = node;
      best_slot = slot;
    }
    return;
  }
  find_best_fit(node->left, &node->left, p, c, best_size, best, best_slot);
  find_best_fit(node->right, &node->right, p, c, best_size, best, best_slot);
}

void kd_tree_t::insert_part_at(kd_tree_p* slot, kd_tree_p node, part_p p, Vec2 c) {
  *slot = node->make_part_node(p, c);
}

kd_tree_p kd_tree_t::insert_part(kd_tree_p node, part_p p, Vec2 c) {
  if (node->is_leaf()) return node->make_part_node(p, c);
  const Vec2 extent = with_clearance(p, c);
  const auto holds = [&](const kd_tree_p& child) {
    return child && child->free_extent.x >= extent.x && child->free_extent.y >= extent.y;
  };
  const bool fits_left = holds(node->left), fits_right = holds(node->right);
  if (fits_left && fits_right) {
    if (node->right->free_extent.sqr_magnitude() >= node->left->free_extent.sqr_magnitude())
      node->left = insert_part(node->left, p, c);
    else
      node->right = insert_part(node->right, p, c);
  } else if (fits_left) {
    node->left = insert_part(node->left, p, c);
  } else if (fits_right) {
    node->right = insert_part(node->right, p, c);
  } else {
    const Vec2 box = extent_of(p);
    debug("BAD [%f,%f] [%f,%f] L %d G %d\n", box.x, box.y, extent.x, extent.y, 0, 0);
    node->print(0, Vec2(0, 0));
    uerror("can't find split point\n");
    node->resize();
    throw part_does_not_fit_error(vorn::format_helper(
        "can't find split point for part %s (%g x %g with its clearance)", name_of(p).c_str(), extent.x, extent.y));
  }
  node->resize();
  return node;
}

void kd_tree_t::layout_info(std::vector<LayoutInfo>& page, const Vec2& origin) {
  if (part) {
    const Vec2 position = origin + clearance;
    page.emplace_back(position, 0.0, part, std::vector<std::vector<Vec2>>());
    part->page_position = position;
    if (!part->parts_in_holes.empty()) layout_hole_part(page, origin, part, clearance, {});
  } else if (left && right) {
    left->layout_info(page, origin);
    right->layout_info(page, origin + along(axis, split));
  }
}

void kd_tree_t::layout_hole_part(std::vector<LayoutInfo>& page, const Vec2& origin, part_p outer, Vec2 c,
                                 std::vector<std::vector<Vec2>> polygons) {
  // Holes in index order, so a layout never depends on hashing.
  std::vector<size_t> holes;
  for (const auto& entry : outer->parts_in_holes) holes.push_back(entry.first);
  std::sort(holes.begin(), holes.end());
  for (size_t h : holes) {
    auto box = outer->boxes_of_holes.find(h);
    if (box == outer->boxes_of_holes.end())
      throw std::runtime_error(vorn::format_helper("layout: part %s has parts nested in hole %zu but no box for it",
                                                   name_of(outer).c_str(), h));
    for (const auto& [child, offset] : outer->parts_in_holes.at(h)) {
      child->page_position = box->second.min + outer->page_position - outer->bbox.min + offset;
      page.emplace_back(child->page_position, 0.0, child, polygons);
      if (!child->parts_in_holes.empty()) layout_hole_part(page, origin, child, c, polygons);
    }
  }
}

void kd_tree_t::print(int depth, Vec2 origin) {
  indent(depth);
  if (part) {
    const Vec2 box = extent_of(part);
    const Vec2 at = origin + clearance;
    debug("PART %s [%f,%f] AT [%f,%f]\n", part->name.c_str(), box.x, box.y, at.x, at.y);
    return;
  }
  debug("[%f,%f] [%f,%f]", size.x, size.y, free_extent.x, free_extent.y);
  if (left && right) debug(" %f ON %s", split, axis != 0 ? "Y" : "X");
  debug(" AT [%f,%f]\n", origin.x, origin.y);
  if (left && right) {
    left->print(depth + 1, origin);
    right->print(depth + 1, origin + along(axis, split));
  }
}

void kd_tree_t::walk_parts(Vec2 origin) {
  if (part) {
    debug("WALK PART %s AT [%f,%f]\n", part->name.c_str(), origin.x, origin.y);
  } else if (left && right) {
    left->walk_parts(origin);
    right->walk_parts(origin + along(axis, split));
  }
}

void indent(int depth) {
  for (int i = 0; i < depth; i++) debug("  ");
}

}  // namespace plyvex
