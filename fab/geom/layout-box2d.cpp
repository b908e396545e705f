#include "fab/geom/layout-box2d.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon-simplify.h"
#include "fab/geom/polygon.h"
#include "fab/geom/segment.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

// Tolerances of the convex decomposition, in world units (a sheet's longer
// side is 10).
const double cleanup_widening = 1e-5;       // closes slivers left by the self-intersection clean-up
const double piece_simplify_tolerance = 1e-4;  // straightens nearly straight piece corners
const int vertex_limit = 8;                 // most points the rigid-body engine takes per polygon
const double convexity_slack = -1e-6;       // radians a piece corner may turn the wrong way
const double uncovered_fraction = 1e-3;     // of the polygon's area the pieces may leave out...
const double uncovered_floor = 1e-5;        // ...or this absolute area, whichever is larger
const double notch_budget_fraction = 0.1;   // of the polygon's area simplification may change
const double bevel_limit = 1.0198039027185569;  // hypot(1, 0.2): detour ratio of a bevel to sharpen

// Miter clamp of the widening of the pieces by "layout_offset".
const double piece_offset_clamp = 2;

double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

[[noreturn]] void check_failed(const char* function, int line, const char* condition) {
  vorn::debug::assertion_failed(function, __FILE__, line, condition, nullptr);
}

std::string name_of(const part_p& p) { return p->name.empty() ? "(unnamed)" : p->name; }

// Cuts a convex piece of more than `limit` points into fans about point 0
// that share their cutting edges; smaller pieces stay whole.
std::vector<std::vector<Vec2>> split_convex_polygon(const std::vector<Vec2>& piece, int limit) {
  const int n = int(piece.size());
  const int count = (n + 3) / 6;
  if (count < 1) return {piece};
  const int q = (n + count - 3) / count;
  if (q + 1 >= limit) check_failed(__PRETTY_FUNCTION__, __LINE__, "size < limit");
  const int small = q * count - n + 2;
  if (!(0 <= small && small < count)) check_failed(__PRETTY_FUNCTION__, __LINE__, "0 <= small && small < count");
  std::vector<std::vector<Vec2>> out;
  int start = 1;
  for (int i = 0; i < count; i++) {
    const int size = i < small ? q + 1 : q + 2;
    std::vector<Vec2> sub{piece[0]};
    for (int j = start; j <= start + size - 2; j++) sub.push_back(piece[j]);
    out.push_back(sub);
    start += size - 2;
  }
  if (start != n - 1) check_failed(__PRETTY_FUNCTION__, __LINE__, "start == n-1");
  return out;
}

// The convex fan from vertex 0 of P: indices, in order.
std::vector<int> grow_fan(const std::vector<Vec2>& P) {
  const int n = int(P.size());
  std::vector<int> list{0, 1};
  if (n == 3) return {0, 1, 2};
  for (int m = 2; m < n; m++) {
    const Vec2 a = P[list.back()], b = P[list[list.size() - 2]], q = P[m];
    if (cross(a - b, q - a) >= 0 && cross(q - a, P[0] - q) >= 0 && cross(P[0] - q, P[1] - P[0]) >= 0 &&
        segment_inside_polygon(P, list.back(), m) && segment_inside_polygon(P, m, 0))
      list.push_back(m);
  }
  return list;
}

bool is_convex(const std::vector<Vec2>& c) {
  const size_t n = c.size();
  for (size_t i = 0; i < n; i++) {
    const Vec2 e1 = c[(i + 1) % n] - c[i], e2 = c[(i + 2) % n] - c[(i + 1) % n];
    if (std::atan2(cross(e1, e2), e1.x * e2.x + e1.y * e2.y) < convexity_slack) return false;
  }
  return true;
}

// The area of the outline the pieces leave out. The pieces share their
// cutting edges, which the Booleans may find too degenerate to resolve;
// the fan pieces never overlap, so their area sum measures the cover then.
double uncovered_area(const std::vector<std::vector<Vec2>>& outline, const std::vector<std::vector<Vec2>>& pieces,
                      double area) {
  try {
    return signed_poly_area(polygon_difference(outline, pieces));
  } catch (const degeneracy_error&) {
    return area - signed_poly_area(pieces);
  }
}

}  // namespace

std::string unplaced_part_error_t::str() const { return reason + ": part " + name_of(part); }

// ---------------------------------------------------------------------------
// Convex decomposition

namespace {

// The positions of an outline ordered by a measure, smallest first and the
// first in outline order among equal ones. A position's measure may change
// or be withdrawn: the old entry stays in the heap and is skipped when it
// comes up (its stamp is out of date).
class measure_queue {
 public:
  explicit measure_queue(size_t n) : stamp_(n, 0) { heap_.reserve(2 * n); }

  void set(int i, double value) {
    withdraw(i);
    heap_.push_back({value, i, stamp_[size_t(i)]});
    std::push_heap(heap_.begin(), heap_.end(), later);
  }
  void withdraw(int i) { stamp_[size_t(i)]++; }

  // The smallest current entry, if any: (measure, position).
  bool top(double& value, int& i) {
    while (!heap_.empty() && heap_.front().stamp != stamp_[size_t(heap_.front().i)]) pop();
    if (heap_.empty()) return false;
    value = heap_.front().value;
    i = heap_.front().i;
    return true;
  }

 private:
  struct entry {
    double value;
    int i;
    unsigned stamp;
  };
  static bool later(const entry& a, const entry& b) { return a.value > b.value || (a.value == b.value && a.i > b.i); }
  void pop() {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    heap_.pop_back();
  }
  std::vector<entry> heap_;
  std::vector<unsigned> stamp_;
};

}  // namespace

// Both steps pick, again and again, the vertex with the smallest measure
// (the first in outline order among equal ones) and change the outline
// there; the measures live in a heap ordered by (measure, position) and
// only the few a change touches are computed again, so a polygon of n
// vertices takes O(n log n).
void simplify_polygon(std::vector<Vec2>& polygon) {
  const size_t n0 = polygon.size();
  if (n0 <= 3) return;
  std::vector<int> next(n0), prev(n0);
  for (size_t i = 0; i < n0; i++) next[i] = int((i + 1) % n0), prev[i] = int((i + n0 - 1) % n0);
  std::vector<char> gone(n0, 0);
  size_t n = n0;
  auto erase = [&](int i) {
    next[size_t(prev[size_t(i)])] = next[size_t(i)];
    prev[size_t(next[size_t(i)])] = prev[size_t(i)];
    gone[size_t(i)] = 1;
    n--;
  };
  // 1. Fill small notches (and drop straight vertices) within the budget.
  double budget = notch_budget_fraction * poly_area(polygon);
  auto notch = [&](int i) {
    const Vec2 p = polygon[size_t(prev[size_t(i)])], q = polygon[size_t(i)], s = polygon[size_t(next[size_t(i)])];
    return cross(s - q, q - p);
  };
  measure_queue notches(n0);
  auto enter_notch = [&](int i) {
    const double d = notch(i);
    if (d >= 0)
      notches.set(i, d);
    else
      notches.withdraw(i);
  };
  for (size_t i = 0; i < n0; i++) enter_notch(int(i));
  bool removed = false;
  double d;
  int best;
  while (n > 3 && notches.top(d, best)) {
    if (!(d < budget)) break;
    notches.withdraw(best);
    const int a = prev[size_t(best)], b = next[size_t(best)];
    erase(best);
    budget -= d;
    removed = true;
    enter_notch(a);
    enter_notch(b);
  }
  if (!removed) return;
  // 2. Sharpen small bevels: a short edge between two left turns becomes the
  //    corner where its neighbouring edges meet. The measure of position i
  //    is the detour ratio of the edge from next(i) to next(next(i)).
  std::vector<Vec2> corner(n0);
  measure_queue bevels(n0);
  auto bevel = [&](int i) {
    bevels.withdraw(i);
    const int i1 = next[size_t(i)], i2 = next[size_t(i1)], i3 = next[size_t(i2)];
    const Vec2 P0 = polygon[size_t(i)], P1 = polygon[size_t(i1)], P2 = polygon[size_t(i2)], P3 = polygon[size_t(i3)];
    if (cross(P1 - P0, P2 - P1) < 0 || cross(P2 - P1, P3 - P2) < 0) return;
    Vec2 X;
    try {
      X = line_intersection<double>(P0, P1, P2, P3);
    } catch (const degeneracy_error&) {
      return;
    }
    const double ratio = ((X - P1).magnitude() + (P2 - X).magnitude()) / (P2 - P1).magnitude();
    if (!(std::isfinite(ratio) && ratio < bevel_limit)) return;
    corner[size_t(i)] = X;
    bevels.set(i, ratio);
  };
  for (size_t i = 0; i < n0; i++)
    if (!gone[i]) bevel(int(i));
  double ratio;
  while (n >= 4 && bevels.top(ratio, best)) {
    const int i1 = next[size_t(best)], i2 = next[size_t(i1)];
    polygon[size_t(i1)] = corner[size_t(best)];
    // The windows holding i1 or i2 change: those starting three before i1
    // up to i2; i2's own goes with it.
    int touched[5];
    for (int i = prev[size_t(prev[size_t(best)])], k = 0; k < 5; k++, i = next[size_t(i)]) touched[k] = i;
    for (int i : touched) bevels.withdraw(i);
    erase(i2);
    if (n < 4) break;
    for (int i : touched)
      if (!gone[size_t(i)]) bevel(i);
  }
  std::vector<Vec2> kept;
  kept.reserve(n);
  for (size_t i = 0; i < n0; i++)
    if (!gone[i]) kept.push_back(polygon[i]);
  polygon.swap(kept);
}

bool segment_inside_polygon(const std::vector<Vec2>& P, int k0, int k1) {
  const int n = int(P.size());
  if (std::min(k0, k1) < 0 || std::max(k0, k1) >= n)
    check_failed(__PRETTY_FUNCTION__, __LINE__, "0 <= min(k0,k1) && max(k0,k1) < n");
  if (k1 == (k0 + 1) % n || k0 == (k1 + 1) % n) return true;
  const Vec2 A = P[k0];
  const Vec2 e_in = A - P[(k0 + n - 1) % n], e_out = P[(k0 + 1) % n] - A, w = P[k1] - A;
  // 1. The diagonal leaves A into the polygon's interior angle.
  if (cross(e_in, e_out) >= 0) {
    if (!(cross(e_out, w) >= 0 && cross(e_in, w) >= 0)) return false;
  } else if (cross(e_out, w) <= 0 && cross(e_in, w) <= 0) {
    return false;
  }
  // 2. No edge away from both ends crosses it properly.
  for (int i = 0; i < n; i++) {
    const int j = (i + n - 1) % n;
    if (i == k0 || i == k1 || j == k0 || j == k1) continue;
    Vec2 hit;
    if (is_intersect(A, P[k1], P[j], P[i], &hit) == 1) return false;
  }
  return true;
}

void convex_decomp_experimental(const std::vector<Vec2>& polygon, std::vector<std::vector<Vec2>>& pieces) {
  // 1. Clean the outline.
  const std::vector<std::vector<Vec2>> cleaned =
      polygon_offset(remove_self_intersections({polygon}), cleanup_widening, true);
  // 2.-3. Cut convex fans off the polygons of the stack.
  std::vector<std::vector<Vec2>> stack = cleaned;
  while (!stack.empty()) {
    std::vector<Vec2> P = std::move(stack.back());
    stack.pop_back();
    const int n = int(P.size());
    if (n <= 2) check_failed(__PRETTY_FUNCTION__, __LINE__, "n > 2");
    if (signed_poly_area(P) <= 0) {
      post_text("poly area negative\n");
      continue;
    }
    // A fan from a reflex first vertex may close too early: start the fan
    // from the next vertex then.
    std::vector<int> fan = grow_fan(P);
    for (int r = 1; r < n && fan.size() < 3; r++) {
      std::rotate(P.begin(), P.begin() + 1, P.end());
      fan = grow_fan(P);
    }
    if (fan.size() < 3) check_failed(__PRETTY_FUNCTION__, __LINE__, "cur_list.size() >= 3");
    std::vector<Vec2> piece;
    for (int i : fan) piece.push_back(P[i]);
    pieces.push_back(piece);
    std::vector<std::pair<int, int>> pairs{{fan.back(), fan.front()}};
    for (size_t j = 0; j + 1 < fan.size(); j++) pairs.emplace_back(fan[j], fan[j + 1]);
    for (const auto& [first, second] : pairs) {
      const int g = ((second - first) % n + n) % n;
      if (g < 2) continue;
      std::vector<Vec2> pocket;
      for (int k = 0; k <= g; k++) pocket.push_back(P[(first + k) % n]);
      stack.push_back(pocket);
    }
  }
  // 4. At most eight points per piece.
  std::vector<std::vector<Vec2>> split;
  for (const auto& piece : pieces)
    for (auto& sub : split_convex_polygon(piece, vertex_limit)) split.push_back(std::move(sub));
  // 5. Straighten nearly straight corners. A fan over collinear points of a
  //    pocket covers nothing and is left out.
  pieces.clear();
  for (const auto& piece : split) {
    std::vector<Vec2> simple = polygon_simplify(vorn::RawArray<const Vec2>(piece), piece_simplify_tolerance);
    if (simple.size() >= 3 && signed_poly_area(simple) > 0) pieces.push_back(std::move(simple));
  }
  // 6. Every piece convex, together covering the cleaned outline.
  for (const auto& c : pieces)
    if (!is_convex(c)) check_failed(__PRETTY_FUNCTION__, __LINE__, "is_convex(c)");
  const double area = signed_poly_area(cleaned);
  const double uncovered = uncovered_area(cleaned, pieces, area);
  if (uncovered > uncovered_fraction * area && uncovered > uncovered_floor)
    check_failed(__PRETTY_FUNCTION__, __LINE__, "uncovered <= 1e-3*area");
}

void append_convex_parts_for_polygon(const std::vector<Vec2>& polygon, std::vector<std::vector<Vec2>>& pieces) {
  if (signed_poly_area(polygon) <= 0) return;
  std::vector<Vec2> copy = polygon;
  simplify_polygon(copy);
  convex_decomp_experimental(copy, pieces);
}

// ---------------------------------------------------------------------------
// Drivers

std::vector<std::vector<Vec2>> body_outlines(const universe_t& u, const std::vector<std::vector<Vec2>>& polygons,
                                             const box_t<2>& box) {
  std::vector<std::vector<Vec2>> outlines;
  for (std::vector<Vec2> polygon : polygons) {
    for (Vec2& p : polygon) p = (p - box.min) * u.scale;
    simplify_polygon(polygon);
    outlines.push_back(std::move(polygon));
  }
  return outlines;
}

std::vector<std::vector<Vec2>> pieces_of_outlines(const universe_t& u, const std::vector<std::vector<Vec2>>& outlines) {
  std::vector<std::vector<Vec2>> pieces;
  for (const std::vector<Vec2>& polygon : outlines) {
    std::vector<std::vector<Vec2>> own;
    convex_decomp_experimental(polygon, own);
    pieces.insert(pieces.end(), own.begin(), own.end());
  }
  // Widened, then made fit for the engine (tiny pieces dropped, fans split).
  pieces = rigid_body_pieces(clamped_polygon_offset(pieces, u.offset * u.scale, piece_offset_clamp));
  if (pieces.empty()) check_failed(__PRETTY_FUNCTION__, __LINE__, "final_convex_decomp.size()");
  return pieces;
}

std::vector<std::vector<Vec2>> body_pieces(const universe_t& u, const std::vector<std::vector<Vec2>>& polygons,
                                           const box_t<2>& box) {
  return pieces_of_outlines(u, body_outlines(u, polygons, box));
}

void make_body_pieces(universe_t& u, const part_p& part, const std::vector<std::vector<Vec2>>& polygons,
                      const box_t<2>& box) {
  part->bbox = box;
  u.convex_pieces[part] = body_pieces(u, polygons, box);
}

namespace {

// The drop mode is the thread's: a run that ends, even by an exception,
// leaves it at 1.
struct drop_mode_reset {
  ~drop_mode_reset() { dropPosition = 1; }
};

std::vector<std::vector<Vec2>> positive_islands(const part_p& part) {
  std::vector<std::vector<Vec2>> out;
  for (size_t i = 1; i < part->polygons.size(); i++)
    if (signed_poly_area(part->polygons[i]) > 0) out.push_back(part->polygons[i]);
  return out;
}

// Parts the run could not place, with their reasons, in the order met.
struct unplaced_t {
  std::vector<std::pair<part_p, std::string>> parts;
  void add(const part_p& p, const std::string& reason) { parts.emplace_back(p, reason); }
};

const char* const giving_up = "failed to place part, giving up";
const char* const too_large = "part is larger than the sheet";

// Cuts each part into pieces; a part that cannot be cut is reported when
// the caller gave an error list, else the failure propagates.
template <class Make>
std::vector<part_p> prepared(const std::vector<part_p>& parts, std::vector<error_p>* errors, unplaced_t& unplaced,
                             Make make) {
  std::vector<part_p> ok;
  for (const part_p& p : parts) {
    if (!p) throw invalid_input_error("physics layout: null part");
    if (p->polygons.empty() || p->polygons[0].size() < 3)
      throw invalid_input_error("physics layout: part " + name_of(p) + " has no outer border");
    try {
      make(p);
      ok.push_back(p);
    } catch (const std::exception& e) {
      if (!errors) throw;
      unplaced.add(p, std::string("could not cut the part into convex pieces (") + e.what() + ")");
    }
  }
  return ok;
}

void new_page_message(size_t n) {
  post_text(stream_text("\nnew page: ", n, (n == 1 ? " part" : " parts"), " remaining\n"));
}

// Hands the unplaced parts to the caller: error records, or an exception
// when there is no list to put them in.
void report_unplaced(universe_t& u, unplaced_t& unplaced, const std::vector<part_p>& remaining,
                     std::vector<error_p>* errors) {
  for (const part_p& p : u.oversized) unplaced.add(p, too_large);
  for (const part_p& p : remaining) unplaced.add(p, giving_up);
  if (unplaced.parts.empty()) return;
  if (errors) {
    for (const auto& [p, reason] : unplaced.parts) errors->push_back(error_p(new unplaced_part_error_t(p, reason)));
    return;
  }
  std::string text = vorn::format_helper("physics layout: %zu part%s not placed:", unplaced.parts.size(),
                                         unplaced.parts.size() == 1 ? "" : "s");
  for (const auto& [p, reason] : unplaced.parts) {
    text += ' ';
    text += name_of(p);
    text += " (";
    text += reason;
    text += ");";
  }
  throw layout_incomplete_error(text);
}

void check_run(const boost::shared_ptr<universe_t>& u) {
  if (!u) throw invalid_input_error("physics layout: no universe");
  if (u->page_count() != 0) throw invalid_input_error("physics layout: the universe has served a run already");
}

// Every run ends in a page set without overlaps; parts taken off by the
// last check are given back to the caller's list.
void clean_up(universe_t& u, std::vector<part_p>& remaining) {
  u.freeze_all();
  for (const part_p& p : fix_overlaps(u)) remaining.push_back(p);
}

// Page loop of the single-body drivers; `every_page` adds the trial fill of
// every page after the new one, `set_modes` sets the drop mode per pass.
void drop_pages(universe_t& u, std::vector<Layout_t>& frames, std::vector<part_p>& remaining, bool allow_rotation,
                Vec2 gravity, bool every_page, bool set_modes) {
  // Each pass either shrinks the list or gives up; overlap repair can give
  // parts back, so the page count is bounded too.
  const size_t max_pages = 2 * remaining.size() + 2;
  for (size_t pass = 0; !remaining.empty(); pass++) {
    const size_t start = remaining.size();
    new_page_message(start);
    const int page = u.add_page(gravity);
    if (set_modes) dropPosition = 0;
    fill_empty_page(u, frames, remaining, allow_rotation, gravity);
    if (set_modes) dropPosition = 2;
    trial_fill(u, page, frames, remaining, allow_rotation, gravity);
    if (every_page) {
      if (set_modes) dropPosition = 1;
      for (int p = 0; p < u.page_count(); p++) trial_fill(u, p, frames, remaining, allow_rotation, gravity);
    }
    if (remaining.empty()) {
      u.freeze_all();
      remaining = fix_overlaps(u);
      if (!remaining.empty()) {
        post_text(stream_text("\nfound ", remaining.size(), " overlapped part", (remaining.size() == 1 ? "" : "s"), "\n"));
        for (int p = 0; p < u.page_count(); p++) trial_fill(u, p, frames, remaining, allow_rotation, gravity);
        if (remaining.empty()) {
          remaining = fix_overlaps(u);
          if (!remaining.empty())
            post_text(stream_text("\n", remaining.size(), (remaining.size() == 1 ? " part is still overlapping" : " parts are still overlapping"), "\n"));
        }
      }
    }
    // A page that took nothing (its parts were all larger than the sheet)
    // is not part of the layout.
    if (page == u.page_count() - 1 && u.world_parts(page).empty()) u.drop_last_page();
    if (remaining.size() == start || pass + 1 >= max_pages) {
      post_text(stream_text(giving_up, "\n"));
      clean_up(u, remaining);
      break;
    }
  }
}

std::vector<Layout_t> finish(universe_t& u, std::vector<Layout_t>& frames, unplaced_t& unplaced,
                             const std::vector<part_p>& remaining, std::vector<error_p>* errors) {
  write_layout(frames, u, true);
  post_text("wrote layout\n");
  report_unplaced(u, unplaced, remaining, errors);
  return frames;
}

}  // namespace

std::vector<Layout_t> layout_parts_box2d(std::vector<part_p> parts, boost::shared_ptr<universe_t> universe,
                                         bool allow_rotation, Vec2 gravity, std::vector<error_p>* errors) {
  check_run(universe);
  drop_mode_reset reset_mode;
  universe_t& u = *universe;
  u.size = u.size * u.scale;
  std::vector<Layout_t> frames;
  unplaced_t unplaced;
  std::vector<part_p> remaining = prepared(parts, errors, unplaced, [&](const part_p& p) {
    std::vector<std::vector<Vec2>> polygons{p->polygons[0]};
    for (auto& island : positive_islands(p)) polygons.push_back(island);
    make_body_pieces(u, p, polygons, bounding_box<2>(polygons));
  });
  drop_pages(u, frames, remaining, allow_rotation, gravity, true, true);
  dropPosition = 1;
  return finish(u, frames, unplaced, remaining, errors);
}

std::vector<Layout_t> layout_parts_box2d_custom(std::vector<part_p> parts, boost::shared_ptr<universe_t> universe,
                                                double part_gap, double tool_widening, bool allow_rotation,
                                                Vec2 gravity, std::vector<error_p>* errors) {
  check_run(universe);
  drop_mode_reset reset_mode;
  if (!(std::isfinite(part_gap) && part_gap >= 0 && std::isfinite(tool_widening) && tool_widening >= 0))
    throw invalid_input_error(vorn::format_helper(
        "physics layout: part gap %g and tool widening %g must be lengths", part_gap, tool_widening));
  universe_t& u = *universe;
  u.size = u.size * u.scale;
  std::vector<Layout_t> frames;
  unplaced_t unplaced;
  std::vector<part_p> remaining = prepared(parts, errors, unplaced, [&](const part_p& p) {
    std::vector<std::vector<Vec2>> polygons{polygon_offset(p->polygons[0], tool_widening, false)};
    box_t<2> box = bounding_box<2>({p->polygons[0]}).thicken(tool_widening);
    for (auto& island : positive_islands(p)) {
      box = box.add(bounding_box<2>({island}));
      polygons.push_back(island);
    }
    make_body_pieces(u, p, polygons, box);
  });
  std::vector<part_p> big;
  const size_t max_pages = 2 * remaining.size() + 2;
  for (size_t pass = 0; !remaining.empty(); pass++) {
    if (pass >= max_pages) {
      post_text(stream_text(giving_up, "\n"));
      break;
    }
    new_page_message(remaining.size());
    const int page = u.add_page(gravity);
    for (int mode : {0, 2, 1}) {
      dropPosition = mode;
      try_to_fit_parts_into_page(u, page, frames, remaining, big, allow_rotation, part_gap, gravity);
    }
    if (remaining.empty()) {
      u.freeze_all();
      remaining = fix_overlaps(u);
      for (int p = 0; p < u.page_count() && !remaining.empty(); p++)
        for (int mode : {0, 1, 2}) {
          dropPosition = mode;
          const size_t before = remaining.size();
          try_to_fit_parts_into_page(u, p, frames, remaining, big, allow_rotation, part_gap, gravity);
          if (remaining.size() != before)
            for (const part_p& q : fix_overlaps(u)) remaining.push_back(q);
        }
    }
    if (u.world_parts(page).empty()) {
      u.drop_last_page();
      // Parts placed since the last overlap check are checked now; any
      // taken off get another page.
      const size_t before = remaining.size();
      clean_up(u, remaining);
      if (remaining.size() == before) break;
    }
  }
  clean_up(u, remaining);
  place_big_parts(u, big, gravity, true);
  dropPosition = 1;
  return finish(u, frames, unplaced, remaining, errors);
}

std::vector<Layout_t> layout_multiparts_box2d(const std::vector<std::vector<part_p>>& groups,
                                              boost::shared_ptr<universe_t> universe, bool allow_rotation,
                                              Vec2 gravity, std::vector<error_p>* errors) {
  check_run(universe);
  universe_t& u = *universe;
  u.size = u.size * u.scale;
  std::vector<Layout_t> frames;
  unplaced_t unplaced;
  std::vector<part_p> firsts;
  for (const auto& group : groups) {
    if (group.empty()) throw invalid_input_error("physics layout: empty group of parts");
    for (const part_p& p : group)
      if (!p || p->polygons.empty()) throw invalid_input_error("physics layout: group member without outline");
    firsts.push_back(group[0]);
  }
  size_t next = 0;
  std::vector<part_p> remaining = prepared(firsts, errors, unplaced, [&](const part_p&) {
    const auto& group = groups[next++];
    std::vector<std::vector<Vec2>> polygons;
    for (const part_p& member : group) polygons.push_back(member->polygons[0]);
    make_body_pieces(u, group[0], polygons, bounding_box<2>(polygons));
  });
  drop_pages(u, frames, remaining, allow_rotation, gravity, false, false);
  return finish(u, frames, unplaced, remaining, errors);
}

}  // namespace plyvex
