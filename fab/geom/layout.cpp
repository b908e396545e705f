#include "fab/geom/layout.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/box2d.h"
#include "fab/geom/layout-box2d.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/colours.h"
#include "fab/geom/page.h"
#include "fab/geom/parallel.h"
#include "fab/geom/print.h"
#include "fab/geom/run-state.h"
#include "fab/geom/sheet-file.h"
#include "fab/geom/sheet-marks.h"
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
    throw invalid_input_error(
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

namespace {

// The search of find_best_fit on plain pointers, the part's extent worked
// out once: the same leaves in the same order, without touching counts.
void best_fit(kd_tree_t* node, kd_tree_p* slot, const Vec2& extent, Vec2& best_size, kd_tree_p*& best_slot) {
  if (node->size.x < extent.x || node->size.y < extent.y) return;
  if (node->part && !node->left) return;
  if (node->is_leaf()) {
    if (node->size.x <= best_size.x && node->size.y <= best_size.y) {
      best_size = node->size;
      best_slot = slot;
    }
    return;
  }
  best_fit(node->left.get(), &node->left, extent, best_size, best_slot);
  best_fit(node->right.get(), &node->right, extent, best_size, best_slot);
}

}  // namespace

void kd_tree_t::find_best_fit(kd_tree_p node, kd_tree_p* slot, part_p p, Vec2 c, Vec2& best_size, kd_tree_p& best,
                              kd_tree_p*& best_slot) {
  kd_tree_p* found = nullptr;
  best_fit(node.get(), slot, with_clearance(p, c), best_size, found);
  if (found) {
    best = *found;
    best_slot = found;
  }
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

bool compare_parts(const part_p& a, const part_p& b) {
  const Vec2 ea = extent_of(a), eb = extent_of(b);
  return ea.x * ea.y > eb.x * eb.y;
}

bool inside_poly(part_p part) {
  for (const auto& polygon : part->polygons)
    if (signed_poly_area(polygon) < 0) return true;
  return false;
}

void insert_hole_part(size_t& hole, part_p& parent, part_p& child, Vec2 offset) {
  parent->parts_in_holes[hole].emplace_back(child, offset);
}

// ---------------------------------------------------------------------------
// Hole filling

namespace {

std::vector<std::vector<part_p>> group_parts(const std::vector<part_p>& parts);

// Gravity of the trial drops into a hole.
const Vec2 hole_gravity(0, -10);
const double too_wide_margin = 0.05;

// Tolerances of the proof that a candidate cannot come to rest inside a
// hole's box, in world units (the box's longer side measures 10):
// - a body's pieces reach this close to the part's simplified outline (and
//   so to its outline, which simplification only adds to): the pieces are
//   widened by "layout_offset", and only the piece simplification (1e-4)
//   and the engine's weld (points 0.0025 apart merge) take anything off;
const double body_shrink = 0.005;
// - a falling body never ends a burst this deep inside a settled one: the
//   engine keeps polygons a skin of 0.01 each apart, lets the skins sink
//   0.005 into each other and drops continuously (nothing passes through,
//   impacts stop 0.004 short of the polygons), so the polygons themselves
//   never overlap;
const double rest_overlap = 0;
// - a body this far past the page's edge still counts as inside it;
const double page_slack = 1e-3;
// - a point counts as covered by a disc only this far inside its edge.
const double cover_margin = 1e-6;

// Hole filling runs on default tuning values and always drops about the
// middle; the thread's drop mode is restored afterwards.
struct drop_mode_scope {
  int saved = dropPosition;
  drop_mode_scope() { dropPosition = 1; }
  ~drop_mode_scope() { dropPosition = saved; }
};

bool contains(const std::vector<part_p>& list, const part_p& p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

void remove_all(std::vector<part_p>& list, const part_p& p) { list.erase(std::remove(list.begin(), list.end(), p), list.end()); }


// The box of one outline, as bounding_box gives it, without copying the
// outline into a list.
box_t<2> outline_box(const std::vector<Vec2>& outline) {
  box_t<2> box;
  for (const Vec2& p : outline) box = box.add(p);
  return box;
}

double sqr(double v) { return v * v; }

double segment_distance(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 d = b - a, w = p - a;
  const double l2 = d.x * d.x + d.y * d.y;
  const double u = l2 > 0 ? std::clamp((w.x * d.x + w.y * d.y) / l2, 0.0, 1.0) : 0.0;
  return (w - u * d).magnitude();
}

struct disc_t {
  Vec2 centre;
  double radius = 0;  // 0: none
};

// The larger of the discs about the box centre and about the centroid that
// lie inside the outline (even-odd, as the bodies' clean-up reads it).
disc_t inner_disc(const std::vector<Vec2>& outline) {
  disc_t best;
  if (outline.size() < 3) return best;
  for (const Vec2& c : {outline_box(outline).ctr(), polygon_centroid(outline)}) {
    if (!(std::isfinite(c.x) && std::isfinite(c.y)) || !polygon_inside(outline, c)) continue;
    double r = INFINITY;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++)
      r = std::min(r, segment_distance(c, outline[j], outline[i]));
    if (r > best.radius) best = {c, r};
  }
  return best;
}

// What hole filling measures of a part's outlines, once per layout.
struct outline_facts {
  box_t<2> border;
  disc_t disc;
  std::vector<box_t<2>> islands;  // the boxes of its further polygons of positive area, in order
};

// One layout's hole filling: its options and what it has measured.
struct fill_context {
  hole_fill_options options;
  std::unordered_map<const part_t*, outline_facts> measured;
  // The pool last found sorted by compare_parts, while nothing that could
  // unsort it has happened since (a part appended out of order, a box
  // changed): sorting it again is then skipped.
  const std::vector<part_p>* sorted_pool = nullptr;

  const outline_facts& facts(const part_p& p) {
    auto [it, fresh] = measured.try_emplace(p.get());
    if (fresh && !p->polygons.empty()) {
      it->second = {outline_box(p->polygons[0]), inner_disc(p->polygons[0]), {}};
      for (size_t i = 1; i < p->polygons.size(); i++)
        if (signed_poly_area(p->polygons[i]) > 0) it->second.islands.push_back(outline_box(p->polygons[i]));
    }
    return it->second;
  }

  // Sorts the pool by compare_parts, stably: a sorted pool stays as it is.
  void sort_pool(std::vector<part_p>& pool) {
    if (sorted_pool == &pool) return;
    if (!std::is_sorted(pool.begin(), pool.end(), compare_parts))
      std::stable_sort(pool.begin(), pool.end(), compare_parts);
    sorted_pool = &pool;
  }

  // Appends a part to the pool, noting whether a sorted pool stays sorted.
  void append(std::vector<part_p>& pool, const part_p& p) {
    pool.push_back(p);
    if (sorted_pool == &pool && pool.size() >= 2 && compare_parts(pool.back(), pool[pool.size() - 2]))
      sorted_pool = nullptr;
  }
};

// The candidate's outline widened by the tool allowance, and its islands.
std::vector<std::vector<Vec2>> widened_outline(const part_p& c, double t) {
  std::vector<std::vector<Vec2>> outlines{polygon_offset(c->polygons[0], t, false)};
  for (size_t i = 1; i < c->polygons.size(); i++)
    if (signed_poly_area(c->polygons[i]) > 0) outlines.push_back(c->polygons[i]);
  return outlines;
}

// The box a candidate's bbox becomes once it is cut: its unwidened border's
// box grown by t, widened by the islands.
box_t<2> candidate_box(const outline_facts& facts, double t) {
  box_t<2> box = facts.border.thicken(t);
  for (const box_t<2>& island : facts.islands) box = box.add(island);
  return box;
}

// The body of one candidate, cut without touching the candidate or the
// universe: the pieces, or why it has none.
struct candidate_body {
  bool ok = false;
  std::vector<std::vector<Vec2>> pieces;
  std::string failure;        // a std::exception's text: the part is left out
  std::exception_ptr escape;  // anything else, passed on to the caller
};

template <class Cut>
candidate_body guarded_cut(Cut cut) {
  candidate_body b;
  try {
    b.pieces = cut();
    b.ok = true;
  } catch (const std::exception& e) {
    b.failure = e.what();
  } catch (...) {
    b.escape = std::current_exception();
  }
  return b;
}

candidate_body cut_body(const universe_t& universe, const part_p& c, double t) {
  return guarded_cut([&] { return body_pieces(universe, widened_outline(c, t), c->bbox); });
}

// The first step of a cut: the candidate's simplified outlines in body
// coordinates and their box. Not `ok` when they cannot be made; the whole
// cut then runs again and tells why.
struct candidate_outlines {
  bool ok = false;
  std::vector<std::vector<Vec2>> outlines;
  box_t<2> box;
};

candidate_outlines outline_body(const universe_t& universe, const part_p& c, double t) {
  candidate_outlines o;
  try {
    o.outlines = body_outlines(universe, widened_outline(c, t), c->bbox);
  } catch (const std::exception&) {
    return o;
  }
  for (const auto& outline : o.outlines) o.box = o.box.add(outline_box(outline));
  o.ok = true;
  return o;
}

// Applies a cut body: the universe keeps its pieces; true when it has some.
bool store_body(universe_t& universe, const part_p& c, candidate_body& b) {
  if (b.escape) std::rethrow_exception(b.escape);
  if (!b.ok) {
    // Such a part is simply not nested; the packer places it.
    debug("hole filling: part %s left out: %s\n", c->name.c_str(), b.failure.c_str());
    return false;
  }
  universe.convex_pieces[c] = std::move(b.pieces);
  return true;
}

// A disc in world units.
struct circle_t {
  Vec2 c;
  double r;
};

bool strictly_inside(const Vec2& p, const circle_t& d) {
  return d.r > cover_margin && (p - d.c).sqr_magnitude() < sqr(d.r - cover_margin);
}

// Every point of the rectangle [lo, hi] lies strictly inside one of the
// discs. Where some point does not, a point that does not is found among
// the corners, the crossings of the circles with the sides and the
// crossings of two circles: each of them is tried against the discs it
// does not lie on.
bool discs_cover(const Vec2& lo, const Vec2& hi, const std::vector<circle_t>& discs) {
  struct probe {
    Vec2 p;
    size_t a, b;  // the discs it lies on (discs.size(): none)
  };
  const size_t none = discs.size();
  std::vector<probe> probes;
  for (const Vec2& corner : {lo, Vec2(hi.x, lo.y), hi, Vec2(lo.x, hi.y)}) probes.push_back({corner, none, none});
  for (size_t i = 0; i < discs.size(); i++) {
    const circle_t& d = discs[i];
    for (int axis = 0; axis < 2; axis++)
      for (double at : {lo[axis], hi[axis]}) {
        const double h2 = sqr(d.r) - sqr(at - d.c[axis]);
        if (h2 < 0) continue;
        const int other = 1 - axis;
        for (double sign : {-1.0, 1.0}) {
          const double v = d.c[other] + sign * std::sqrt(h2);
          if (v < lo[other] || v > hi[other]) continue;
          Vec2 p;
          p[axis] = at;
          p[other] = v;
          probes.push_back({p, i, none});
        }
      }
    for (size_t j = i + 1; j < discs.size(); j++) {
      const circle_t& e = discs[j];
      const Vec2 d2 = e.c - d.c;
      const double l = d2.magnitude();
      if (!(l > 0) || l > d.r + e.r || l < std::fabs(d.r - e.r)) continue;
      const double a = (sqr(d.r) - sqr(e.r) + sqr(l)) / (2 * l);
      const double h = std::sqrt(std::max(0.0, sqr(d.r) - sqr(a)));
      const Vec2 m = d.c + (a / l) * d2, n(-d2.y / l, d2.x / l);
      for (const Vec2& p : {m + h * n, m - h * n})
        if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y) probes.push_back({p, i, j});
    }
  }
  for (const probe& q : probes) {
    bool covered = false;
    for (size_t k = 0; k < discs.size() && !covered; k++)
      covered = k != q.a && k != q.b && strictly_inside(q.p, discs[k]);
    if (!covered) return false;
  }
  return true;
}

// One hole's trial fill. A candidate's body is cut when its turn comes; a
// candidate that provably cannot come to rest inside the hole's box, as the
// settled world stands, is passed over without a body: its drops would all
// fail and, with every other body settled, change nothing but the body
// itself.
//
// The proof: the candidate's box must fit the page, and its inner disc
// (inside its outline, shrunk by body_shrink) must keep clear of the inner
// discs of the settled parts by more than rest_overlap. Where the discs
// grown by the candidate's cover every place its box can take in the page,
// it cannot rest there. The box is measured ever more closely as long as
// the proof fails: the outer border's, the simplified outline's (both less
// body_shrink), then the cut body's own.
class hole_trial {
 public:
  hole_trial(universe_t& universe, fill_context& context, double t) : u_(universe), context_(context), t_(t) {}

  drop_verdict operator()(const part_p& c) {
    int& state = state_[c.get()];
    if (state == unknown_) {
      if (cannot_rest(c, border_least_box(c))) return passed_over();
      // The simplified outline measures the body nearly as the cut does
      // (simplification only adds to the outline) at a fraction of its
      // cost: a candidate just too large for the hole stops here.
      candidate_outlines o = outline_body(u_, c, t_);
      if (hole_fill_stats* stats = context_.options.stats) stats->outlines_measured++;
      if (o.ok && cannot_rest(c, shrunk(o.box))) return passed_over();
      candidate_body b = o.ok ? guarded_cut([&] { return pieces_of_outlines(u_, o.outlines); }) : cut_body(u_, c, t_);
      if (hole_fill_stats* stats = context_.options.stats) stats->bodies_cut++;
      state = store_body(u_, c, b) ? cut_ : failed_;
    }
    if (state != cut_) return drop_verdict::leave_out;
    if (cannot_rest(c, resting_box(u_, c))) return passed_over();
    if (hole_fill_stats* stats = context_.options.stats) stats->drops++;
    return drop_verdict::drop;
  }

 private:
  static constexpr int unknown_ = 0, cut_ = 1, failed_ = 2;

  drop_verdict passed_over() {
    if (hole_fill_stats* stats = context_.options.stats) stats->passed_over++;
    return drop_verdict::pass_over;
  }

  // A box (body coordinates) the body is sure to cover, from one it reaches
  // nearly: the cut's later steps take at most body_shrink off.
  static box_t<2> shrunk(const box_t<2>& box) {
    const Vec2 shrink(body_shrink, body_shrink);
    return box.empty() ? box : box_t<2>(box.min + shrink, box.max - shrink);
  }

  // The smallest box (body coordinates) the candidate's body can have, from
  // its unsimplified outer border.
  box_t<2> border_least_box(const part_p& c) {
    const box_t<2>& border = context_.facts(c).border;
    return shrunk(box_t<2>((border.min - c->bbox.min) * u_.scale, (border.max - c->bbox.min) * u_.scale));
  }

  // Where `box` is a box the candidate's body surely covers.
  bool cannot_rest(const part_p& c, const box_t<2>& box) {
    const std::vector<body_state> bodies = page_bodies(u_, 0);
    for (const body_state& b : bodies)
      if (!b.settled) return false;  // a moving body moves on while the candidate falls
    if (box.empty()) return false;
    // Where the box can lie in the page: body positions [lo, hi].
    const Vec2 lo = -box.min - Vec2(page_slack, page_slack), hi = u_.size - box.max + Vec2(page_slack, page_slack);
    if (lo.x > hi.x || lo.y > hi.y) return true;
    const disc_t& own = context_.facts(c).disc;
    const double r = own.radius * u_.scale - body_shrink;
    if (!(r > 0)) return false;
    const Vec2 o = (own.centre - c->bbox.min) * u_.scale;
    std::vector<circle_t> discs;
    for (const body_state& b : bodies) {
      const disc_t& other = context_.facts(b.part).disc;
      const double reach = other.radius * u_.scale - body_shrink + r - rest_overlap;
      if (b.angle != 0 || !(other.radius * u_.scale - body_shrink > 0) || !(reach > 0)) continue;
      discs.push_back({b.position + (other.centre - b.part->bbox.min) * u_.scale - o, reach});
    }
    return !discs.empty() && discs_cover(lo, hi, discs);
  }

  universe_t& u_;
  fill_context& context_;
  double t_;
  std::unordered_map<const part_t*, int> state_;
};

// A placement (offset of the child's bbox corner from the hole box corner)
// lies within the hole box and its outline truly inside the hole polygon.
bool fits_hole(const part_p& child, Vec2 position, const std::vector<Vec2>& hole, const box_t<2>& hole_box) {
  const Vec2 hole_size = hole_box.dims(), size = child->bbox.dims();
  if (position.x < 0 || position.y < 0 || position.x + size.x > hole_size.x || position.y + size.y > hole_size.y)
    return false;
  std::vector<Vec2> moved;
  for (const Vec2& p : child->polygons[0]) moved.push_back(p - child->bbox.min + position + hole_box.min);
  return !poly_poly_int(moved, hole) && polygon_inside(hole, moved[0]);
}

// Every candidate's body cut up front (side by side), then every one
// dropped: the exhaustive trial the passing over is held to.
std::vector<part_p> cut_every_body(universe_t& universe, const std::vector<part_p>& cut, double t,
                                   hole_fill_stats* stats) {
  if (stats) stats->bodies_cut += cut.size();
  // A thread takes at least four bodies: fewer do not pay for starting it.
  std::vector<candidate_body> bodies(cut.size());
  parallel_for(cut.size(), std::min(worker_threads(), int(cut.size() / 4)),
               [&](size_t i) { bodies[i] = cut_body(universe, cut[i], t); });
  std::vector<part_p> droppable;
  for (size_t i = 0; i < cut.size(); i++)
    if (store_body(universe, cut[i], bodies[i])) droppable.push_back(cut[i]);
  return droppable;
}

// Drops the candidates into the hole box; returns the parts that came to
// rest without overlapping, with their offsets (model units), in the order
// they were placed.
std::vector<std::pair<part_p, Vec2>> drop_into_hole(fill_context& context, const std::vector<part_p>& cut,
                                                     const box_t<2>& hole_box, double t) {
  prop_manager props;
  add_layout_props(props);
  universe_t universe(hole_box.dims(), props);
  universe.size = universe.size * universe.scale;
  // Every candidate that gets a body keeps the box it is cut in.
  for (const part_p& c : cut) {
    const box_t<2> box = candidate_box(context.facts(c), t);
    if (!(box == c->bbox)) context.sorted_pool = nullptr;  // the pool's order may change
    c->bbox = box;
  }
  const bool pass_over = context.options.pass_over_misfits;
  std::vector<part_p> droppable = pass_over ? cut : cut_every_body(universe, cut, t, context.options.stats);
  if (hole_fill_stats* stats = context.options.stats) {
    stats->holes++;
    stats->turns += droppable.size();
    if (!pass_over) stats->drops += droppable.size();
  }
  const size_t unplaced = droppable.size();
  universe.add_page(hole_gravity);
  std::vector<Layout_t> frames;
  {
    drop_mode_scope mode;
    if (pass_over)
      trial_fill(universe, 0, frames, droppable, false, hole_gravity, hole_trial(universe, context, t));
    else
      trial_fill(universe, 0, frames, droppable, false, hole_gravity);
  }
  if (hole_fill_stats* stats = context.options.stats) stats->rested += unplaced - droppable.size();
  universe.freeze_all();
  fix_overlaps(universe);
  std::vector<std::pair<part_p, Vec2>> placed;
  for (const part_p& c : universe.world_parts(0))
    placed.emplace_back(c, universe.position_of(0, c) / universe.scale);
  return placed;
}

void fill_holes_in(fill_context& context, size_t start, part_p& part,
                   std::pair<const std::string, std::vector<part_p>>& group, Vec2 clearance, double t) {
  std::vector<part_p>& pool = group.second;
  // A part without a hole only leaves the pool: its candidates are never
  // looked at.
  const bool has_hole = std::any_of(part->polygons.begin() + std::min<size_t>(1, part->polygons.size()),
                                    part->polygons.end(), [](const auto& p) { return signed_poly_area(p) < 0; });
  if (!has_hole || start >= pool.size()) {
    remove_all(pool, part);
    return;
  }
  // The first hole's candidates are the pool's parts from `start` on, as
  // they stand now: from `first` on once the part has left the pool. Each
  // further hole's are the whole pool as it stands then.
  const size_t first = start - size_t(std::count(pool.begin(), pool.begin() + std::ptrdiff_t(start), part));
  remove_all(pool, part);
  for (size_t h = 1; h < part->polygons.size(); h++) {
    const std::vector<Vec2>& hole = part->polygons[h];
    if (!(signed_poly_area(hole) < 0)) continue;
    const box_t<2> hole_box = bounding_box<2>({hole});
    part->boxes_of_holes[h] = hole_box;
    const double hole_area = hole_box.dims().x * hole_box.dims().y;
    // The hole is tried when some candidate's box (widened by t) has less
    // area than the hole's. A candidate wider than the hole across the fall
    // has no drop position: it is never placed, so it gets no body (the
    // margin covers what the body's simplification may trim).
    const int across = std::fabs(hole_gravity.x) >= std::fabs(hole_gravity.y) ? 1 : 0;
    const double room = hole_box.dims()[across] * (1 + too_wide_margin);
    bool any_smaller = false;
    size_t offered = 0;
    std::vector<part_p> cut;
    for (size_t i = h == 1 ? first : 0; i < pool.size(); i++) {
      const part_p& c = pool[i];
      if (c == part || c->polygons.empty()) continue;
      offered++;
      const box_t<2> widened = context.facts(c).border.thicken(t);
      any_smaller = any_smaller || widened.volume() < hole_area;
      if (!(widened.dims()[across] > room)) cut.push_back(c);
    }
    if (!any_smaller) continue;
    if (hole_fill_stats* stats = context.options.stats) stats->candidates += offered;
    const auto placed = drop_into_hole(context, cut, hole_box, t);
    // Placed parts leave the pool; those the hole does not really hold come back.
    for (const auto& entry : placed) remove_all(pool, entry.first);
    for (auto [child, position] : placed) {
      if (!fits_hole(child, position, hole, hole_box)) {
        if (!contains(pool, child)) context.append(pool, child);
        context.sort_pool(pool);
        continue;
      }
      context.sort_pool(pool);
      if (inside_poly(child)) fill_holes_in(context, 0, child, group, clearance, t);
      insert_hole_part(h, part, child, position);
    }
  }
}

}  // namespace

void fill_holes(size_t start, part_p& part, std::pair<const std::string, std::vector<part_p>>& group, Vec2 clearance,
                double t, const hole_fill_options& options) {
  fill_context context{options, {}, nullptr};
  fill_holes_in(context, start, part, group, clearance, t);
}

void fill_holes(size_t start, part_p& part, std::pair<const std::string, std::vector<part_p>>& group, Vec2 clearance,
                double t) {
  fill_holes(start, part, group, clearance, t, hole_fill_options());
}

std::vector<part_p> nesting_of_parts(std::vector<part_p> parts, Vec2 /*stock_size*/, double clearance, double t,
                                     const hole_fill_options& options) {
  if (!(std::isfinite(clearance) && clearance >= 0 && std::isfinite(t) && t >= 0))
    throw invalid_input_error(
        vorn::format_helper("nesting_of_parts: clearance %g and tool allowance %g must be lengths", clearance, t));
  for (const part_p& p : parts)
    if (!p) throw invalid_input_error("nesting_of_parts: null part");
  fill_context context{options, {}, nullptr};
  std::vector<part_p> result;
  for (std::vector<part_p>& members : group_parts(parts)) {
    std::pair<const std::string, std::vector<part_p>> group(members.front()->group, std::move(members));
    std::stable_sort(group.second.begin(), group.second.end(), compare_parts);
    context.sorted_pool = &group.second;
    // Every round takes its first part out of the pool.
    while (!group.second.empty()) {
      part_p p = group.second.front();
      fill_holes_in(context, 1, p, group, Vec2(clearance, clearance), t);
      result.push_back(p);
    }
  }
  return result;
}

std::vector<part_p> nesting_of_parts(std::vector<part_p> parts, Vec2 stock_size, double clearance, double t) {
  return nesting_of_parts(std::move(parts), stock_size, clearance, t, hole_fill_options());
}

namespace {

void check_layout_arguments(const std::vector<part_p>& parts, Vec2 stock, double c) {
  if (!(std::isfinite(stock.x) && std::isfinite(stock.y) && stock.x > 0 && stock.y > 0))
    throw invalid_input_error(
        vorn::format_helper("layout_parts: stock size %g x %g has no area", stock.x, stock.y));
  if (!(std::isfinite(c) && c >= 0))
    throw invalid_input_error(vorn::format_helper("layout_parts: clearance %g is not a length", c));
  for (const part_p& p : parts) {
    if (!p) throw invalid_input_error("layout_parts: null part");
    const Vec2 e = with_clearance(p, Vec2(c, c));
    if (!(e.x <= stock.x && e.y <= stock.y))
      throw part_does_not_fit_error(vorn::format_helper(
          "part %s is larger than the sheet: %g x %g with its clearance, the sheet is %g x %g", name_of(p).c_str(),
          e.x, e.y, stock.x, stock.y));
  }
}

// Groups in order of first appearance, each in input order.
std::vector<std::vector<part_p>> group_parts(const std::vector<part_p>& parts) {
  std::vector<std::vector<part_p>> groups;
  std::unordered_map<std::string, size_t> index;
  for (const part_p& p : parts) {
    auto [it, fresh] = index.emplace(p->group, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(p);
  }
  return groups;
}

// The widest and the tallest free leaf of a page: a part wider or taller
// than these finds no leaf there, so the page's search can be skipped.
struct page_room {
  Vec2 most;
  void measure(const kd_tree_t* node) {
    if (node->is_leaf()) {
      most = Vec2(std::max(most.x, node->size.x), std::max(most.y, node->size.y));
    } else if (!node->part || node->left) {
      if (node->left) measure(node->left.get());
      if (node->right) measure(node->right.get());
    }
  }
  explicit page_room(const kd_tree_p& root) : most(-INFINITY, -INFINITY) { measure(root.get()); }
  bool may_hold(const Vec2& extent) const { return !(most.x < extent.x || most.y < extent.y); }
};

// Into the smallest free leaf of the first page with room; true when placed.
bool place_on_pages(std::vector<kd_tree_p>& pages, std::vector<page_room>& rooms, const part_p& p, Vec2 c) {
  const Vec2 extent = with_clearance(p, c);
  for (size_t i = 0; i < pages.size(); i++) {
    if (!rooms[i].may_hold(extent)) continue;
    Vec2 best_size(1e8, 1e8);
    kd_tree_p* best_slot = nullptr;
    best_fit(pages[i].get(), &pages[i], extent, best_size, best_slot);
    if (best_slot) {
      kd_tree_t::insert_part_at(best_slot, *best_slot, p, c);
      rooms[i] = page_room(pages[i]);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<kd_tree_p> layout_parts(std::vector<part_p> parts, Vec2 stock, double clearance, bool fill) {
  return layout_parts(std::move(parts), stock, clearance, fill, hole_fill_options());
}

std::vector<kd_tree_p> layout_parts(std::vector<part_p> parts, Vec2 stock, double clearance, bool fill,
                                    const hole_fill_options& options) {
  check_layout_arguments(parts, stock, clearance);
  fill_context context{options, {}, nullptr};
  const Vec2 c(clearance, clearance);
  std::vector<kd_tree_p> result;
  for (std::vector<part_p>& members : group_parts(parts)) {
    std::pair<const std::string, std::vector<part_p>> group(members.front()->group, std::move(members));
    std::vector<part_p>& pool = group.second;
    std::stable_sort(pool.begin(), pool.end(), compare_parts);
    context.sorted_pool = &pool;
    std::vector<kd_tree_p> pages;
    std::vector<page_room> rooms;
    // Without hole filling each part is visited once; with it, every visit
    // takes the part (and what it nested) out of the pool.
    for (size_t i = 0; i < pool.size();) {
      part_p p = pool[i];
      if (!place_on_pages(pages, rooms, p, c)) {
        pages.push_back(kd_tree_t::insert_part(kd_tree_p(new kd_tree_t(stock)), p, c));
        rooms.emplace_back(pages.back());
      }
      if (fill) fill_holes_in(context, i + 1, p, group, c, 0);
      i = fill ? 0 : i + 1;
    }
    result.insert(result.end(), pages.begin(), pages.end());
  }
  return result;
}

Layout_t layout_parts_kdtree(std::vector<part_p> parts, Vec2 stock, double clearance, bool fill) {
  return layout_parts_kdtree(std::move(parts), stock, clearance, fill, hole_fill_options());
}

Layout_t layout_parts_kdtree(std::vector<part_p> parts, Vec2 stock, double clearance, bool fill,
                             const hole_fill_options& options) {
  Layout_t layout;
  for (const kd_tree_p& tree : layout_parts(std::move(parts), stock, clearance, fill, options)) {
    layout.emplace_back();
    tree->layout_info(layout.back(), Vec2(0, 0));
  }
  return layout;
}


// ---------------------------------------------------------------------------
// Printing of layouts and kd-tree pages as cut sheets.

namespace {

// More tiles across or up a sheet than this is a unit mistake, not a plan.
const double max_tiles_per_side = 1e6;

void draw_tile_mark(plotter_t& plotter, const Vec2& origin, const Vec2& size, const Vec2& margin, double scale,
                    bool frame, bool corners, bool kinematic_frame) {
  if (corners)
    write_corners(plotter, origin, size, margin, scale);
  else if (frame)
    write_frame(plotter, origin, size, margin, scale);
  else if (kinematic_frame)
    write_kinematic_frame(plotter, origin, size, margin, scale);
}

void check_sheet_format(const std::string& format) {
  if (format != "eps" && format != "pdf" && format != "dxf")
    throw invalid_input_error(
        vorn::format_helper("print: unknown sheet format \"%s\" (use eps, pdf, dxf or none)", format.c_str()));
}

struct tiling_t {
  int cols = 0, rows = 0, sheets = 0;
};

int tiles_across(double sheet, double stock, double gap) {
  const double n = std::floor((sheet + 2 * gap) / (stock + 2 * gap));
  if (!(n >= 0)) return 0;  // a NaN or negative sheet holds nothing
  if (n > max_tiles_per_side)
    throw invalid_input_error(
        vorn::format_helper("print: a %g sheet would hold %g stock pages of %g side by side", sheet, n, stock));
  return int(n);
}

// Enough sheets for every page: the page count over the tiles per sheet,
// rounded up.
tiling_t tile_sheets(const Vec2& stock, const Vec2& sheet, double gap, size_t pages) {
  if (!(std::isfinite(stock.x) && std::isfinite(stock.y) && stock.x > 0 && stock.y > 0))
    throw invalid_input_error(vorn::format_helper("print: stock size %g x %g has no area", stock.x, stock.y));
  if (!(std::isfinite(gap) && gap >= 0))
    throw invalid_input_error(vorn::format_helper("print: gap %g is not a length", gap));
  tiling_t t;
  t.cols = tiles_across(sheet.x, stock.x, gap);
  t.rows = tiles_across(sheet.y, stock.y, gap);
  const long long per_sheet = (long long)t.cols * t.rows;
  if (pages > 0 && per_sheet < 1)
    throw invalid_input_error(vorn::format_helper(
        "print: a %g x %g sheet cannot hold one %g x %g stock page with a gap of %g; %zu page%s would not be printed",
        sheet.x, sheet.y, stock.x, stock.y, gap, pages, pages == 1 ? "" : "s"));
  t.sheets = pages == 0 ? 0 : int((pages + per_sheet - 1) / per_sheet);
  return t;
}

void debug_tiling(size_t pages, const tiling_t& t) {
  debug("%d PAGE%s %d SHEET%s PAGES [%f,%f]\n", int(pages), pages == 1 ? "" : "S", t.sheets,
        t.sheets == 1 ? "" : "S", double(t.cols), double(t.rows));
}

// A PostScript plotter writing each sheet to its own EPS file and starting
// its conversion when the sheet ends; finish() waits for the conversions.
class generic_plotter_t : public ps_plotter_t {
 public:
  generic_plotter_t(std::string base, std::string format)
      : ps_plotter_t(nullptr), base(std::move(base)), format(std::move(format)) {}
  ~generic_plotter_t() override { file = nullptr; }  // sheet_ removes an unfinished sheet

  void start_page(int page, int, const Vec2& size, const Vec2& margin, double scale, double line_width) override {
    file = nullptr;
    sheet_.reset();
    file_name = vorn::format_helper("%s-%d.eps", base.c_str(), page);
    sheet_ = std::make_unique<sheet_file_t>(file_name);
    file = sheet_->get();
    write_eps_header(file, size, margin, scale, line_width, false);
  }

  void end_page(const Vec2& size, double scale) override {
    if (!sheet_) throw std::logic_error("generic_plotter_t: end_page without a page");
    write_eps_footer(file);
    file = nullptr;
    sheet_->close();
    sheet_.reset();
    conversions_.add(file_name, format, size, scale);
  }

  void finish() { conversions_.wait(); }

  std::string base;
  std::string format;
  std::string file_name;

 private:
  std::unique_ptr<sheet_file_t> sheet_;
  sheet_conversions conversions_;
};

}  // namespace

void kd_tree_t::rec_print_parts(FILE* file, const Vec2& origin, double scale, const std::vector<Vec3>& colors) {
  if (part) {
    ps_plotter_t plotter(file);
    part->print_at(plotter, origin + clearance, 0, scale, colors, true);
  } else if (left && right) {
    left->rec_print_parts(file, origin, scale, colors);
    right->rec_print_parts(file, origin + along(axis, split), scale, colors);
  }
}

void kd_tree_t::do_print_parts(FILE* file, const Vec2& origin, const Vec2& margin, double scale,
                               const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame) {
  rec_print_parts(file, origin, scale, colors);
  ps_plotter_t plotter(file);
  draw_tile_mark(plotter, origin, size, margin, scale, frame, corners, kinematic_frame);
}

void kd_tree_t::print_parts(FILE* file, const Vec2& margin, double scale, const std::vector<Vec3>& colors) {
  write_ps_header(file, size, margin, scale, 0, false);
  rec_print_parts(file, Vec2(0, 0), scale, colors);
  ps_plotter_t plotter(file);
  write_frame(plotter, Vec2(0, 0), size, margin, scale);
  write_ps_footer(file);
}

void print(const Layout_t& pages, const Vec2& stock, const Vec2& sheet, plotter_t& plotter,
           const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame, double gap,
           double line_width, bool labels, double scale, const tile_callback_t& callback) {
  const size_t n = pages.size();
  const tiling_t t = tile_sheets(stock, sheet, gap, n);
  debug_tiling(n, t);
  const Vec2 margin(gap, gap);
  size_t j = 0;
  for (int s = 0; s < t.sheets; s++) {
    plotter.start_page(s, t.sheets, sheet, margin, scale, line_width);
    for (int c = 0; c < t.cols; c++) {
      for (int r = 0; r < t.rows; r++, j++) {
        if (j >= n) continue;
        const Vec2 origin(c * (stock.x + 2 * gap), r * (stock.y + 2 * gap));
        if (callback) callback(plotter, origin, stock, margin, scale, int(j));
        for (const LayoutInfo& placed : pages[j])
          placed.part->print_at(plotter, origin + placed.position, placed.angle, scale, colors, labels);
        draw_tile_mark(plotter, origin, stock, margin, scale, frame, corners, kinematic_frame);
      }
    }
    plotter.end_page(Vec2(sheet.x + 2 * gap, sheet.y + 2 * gap), scale);
  }
}

void print(const Layout_t& pages, const Vec2& stock, const Vec2& sheet, const std::string& base,
           const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame, double gap,
           const std::string& format, double line_width, bool labels, double scale, const tile_callback_t& callback) {
  if (format == "none") return;
  check_sheet_format(format);
  generic_plotter_t plotter(base, format);
  print(pages, stock, sheet, plotter, colors, frame, corners, kinematic_frame, gap, line_width, labels, scale,
        callback);
  plotter.finish();
}

void print(const Layout_t& pages, const Vec2& stock, const Vec2& sheet, const std::string& directory,
           const std::string& name, const char* kind, const std::vector<Vec3>& colors, bool frame, bool corners,
           bool kinematic_frame, double gap, const std::string& format, double line_width, bool labels, double scale,
           const tile_callback_t& callback) {
  print(pages, stock, sheet, join_path(directory, name) + "-" + (kind ? kind : ""), colors, frame, corners,
        kinematic_frame, gap, format, line_width, labels, scale, callback);
}

void print_trees(const std::vector<kd_tree_p>& pages, const Vec2& stock, const Vec2& sheet, const std::string& base,
                 const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame, double gap,
                 const std::string& format, int line_width, bool use_color_set, double scale) {
  if (format == "none") return;
  check_sheet_format(format);
  const size_t n = pages.size();
  const tiling_t t = tile_sheets(stock, sheet, gap, n);
  debug_tiling(n, t);
  const Vec2 margin(gap, gap);
  const std::vector<Vec3> drawn = use_color_set ? colors : color_set_sub(all_colors, Vec3(1, 0, 0));
  size_t j = 0;
  sheet_conversions conversions;
  for (int s = 0; s < t.sheets; s++) {
    sheet_file_t out(vorn::format_helper("%s-%d.eps", base.c_str(), s));
    write_eps_header(out.get(), sheet, margin, scale, double(line_width), false);
    for (int c = 0; c < t.cols; c++) {
      for (int r = 0; r < t.rows; r++, j++) {
        if (j >= n) continue;
        const kd_tree_p& tree = pages[j];
        const Vec2 origin(c * (tree->size.x + 2 * gap), r * (tree->size.y + 2 * gap));
        tree->rec_print_parts(out.get(), origin, scale, drawn);
        ps_plotter_t plotter(out.get());
        draw_tile_mark(plotter, origin, tree->size, margin, scale, frame, corners, kinematic_frame);
      }
    }
    write_eps_footer(out.get());
    out.close();
    conversions.add(out.name(), format, Vec2(sheet.x + 2 * gap, sheet.y + 2 * gap), scale);
  }
  conversions.wait();
}

void print_trees(const std::vector<kd_tree_p>& pages, const Vec2& stock, const Vec2& sheet,
                 const std::string& directory, const std::string& name, const char* kind,
                 const std::vector<Vec3>& colors, bool frame, bool corners, bool kinematic_frame, double gap,
                 const std::string& format, int line_width, bool use_color_set, double scale) {
  print_trees(pages, stock, sheet, join_path(directory, name) + "-" + (kind ? kind : ""), colors, frame, corners,
              kinematic_frame, gap, format, line_width, use_color_set, scale);
}

}  // namespace plyvex
