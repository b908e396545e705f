// The plate set: joins between perpendicular plates, corners where three of
// them meet, the cutting of joins at their corners and the deep copy.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "fab/geom/plate-internal.h"
#include "fab/geom/plate.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"

namespace plyvex {

using plate_internal::perpendicular_dot;
using vorn::Vec2;
using vorn::Vec3;

namespace {

// Common stretches shorter than this fraction of the thicker plate's height
// make no join.
constexpr double join_length_fraction = 1e-4;
// Corners along a join may overlap by this fraction of the join's length.
constexpr double corner_overlap_fraction = 1e-4;

Vec2 in_frame(const plate_t& p, const Vec3& x) { return plate_internal::in_frame(p.axes, x); }

// [smallest, largest] of s = x . (-dir.y, dir.x) in `frame`'s 2D coordinates
// over the lower and upper plane points of `other`.
vorn::Box<double> band(const plate_t& frame, Vec2 dir, const plate_t& other) {
  // With dir the line shared by two perpendicular plates, perp runs along `other`'s normal, so one
  // point on each face spans the whole thickness. The normal may point either way, hence the min
  // and max.
  const Vec2 perp(-dir[1], dir[0]);
  const double a = vorn::dot(in_frame(frame, other.plane.p), perp);
  const double b = vorn::dot(in_frame(frame, other.plane.p + other.plane.n * other.height), perp);
  return vorn::Box<double>(std::min(a, b), std::max(a, b));
}

// Appends the joins of the perpendicular plates a and b (a.id < b.id).
void find_plate_joins(std::vector<plate_join_p>& joins, const plate_p& a, const plate_p& b) {
  // d lies in both planes, so a position along it reads the same in space and in either plate's
  // frame. That is what lets the intervals of the two outlines be intersected directly.
  const Vec3 d = vorn::cross(a->plane.n, b->plane.n);
  const Vec2 da = in_frame(*a, d), db = in_frame(*b, d);
  const Vec3 mid_a = a->mid_plane().p, mid_b = b->mid_plane().p;
  // In a's frame, b's mid-plane is seen edge-on as a line through mid_b along da; the result is
  // where that line runs inside a's outline. line_b is the same with the roles swapped.
  const interval_set line_a = polygon_line_intersection(a->polygons, in_frame(*a, mid_b), da);
  const interval_set line_b = polygon_line_intersection(b->polygons, in_frame(*b, mid_a), db);
  const interval_set common = intervals_intersection(line_a, line_b);
  const double eps = join_length_fraction * std::max(a->height, b->height);
  const vorn::Box<double> band_b = band(*a, da, *b), band_a = band(*b, db, *a);
  for (const vorn::Box<double>& span : common) {
    if (span.max - span.min < eps) continue;
    // x runs along the join and y across it, where the other plate's slab lies, as plate_continues
    // expects.
    const box_t<2> box_a(Vec2(span.min, band_b.min), Vec2(span.max, band_b.max));
    const box_t<2> box_b(Vec2(span.min, band_a.min), Vec2(span.max, band_a.max));
    // The left perpendicular of d is -n_B in a's frame but +n_A in b's. Side -1 probes beyond the
    // upper y end, so it answers for slot 0 (-n_B) with a and for slot 1 (+n_A) with b; side +1
    // answers for slots 2 and 3.
    const bool a_minus = plate_continues(a, da, box_a, -1), a_plus = plate_continues(a, da, box_a, 1);
    const bool b_minus = plate_continues(b, db, box_b, -1), b_plus = plate_continues(b, db, box_b, 1);
    const bool count0 = a_minus || a_plus, count1 = b_minus || b_plus;
    plate_internal::check(count0 && count1, __PRETTY_FUNCTION__, __LINE__, "count0 && count1");
    plate_join_p join(new plate_join_t);
    join->axis = d;
    join->box = span;
    join->plates[0] = a_minus ? a : plate_p();
    join->plates[1] = b_minus ? b : plate_p();
    join->plates[2] = a_plus ? a : plate_p();
    join->plates[3] = b_plus ? b : plate_p();
    joins.push_back(join);
  }
}

// Touching ends count as overlap: [0,1] and [1,2] give true.
bool overlaps(const vorn::Box<double>& a, const vorn::Box<double>& b) { return !(a.max < b.min || b.max < a.min); }

// The corner of three mutually joined plates, kept when each join's stretch
// meets the third plate's slab along the join.
void add_corner(std::vector<plate_corner_p>& corners, const plate_p& p, const plate_p& q, const plate_p& r,
                const plate_join_p& j1, const plate_join_p& j2, const plate_join_p& j3) {
  // The plates must be set before the loop, because box() searches them for the one whose normal
  // is parallel to the join's axis. For the join of p and q that is r.
  plate_corner_p corner(new plate_corner_t);
  corner->plates = vorn::Vector<plate_p, 3>(p, q, r);
  corner->joins = {j1, j2, j3};
  for (const plate_join_p& j : corner->joins)
    if (!overlaps(j->box, corner->box(j->axis))) return;
  corners.push_back(corner);
}

}  // namespace

// The id comparison takes each pair once, smaller id first, which fixes the sign of the axis and
// the slot layout. Two plates with equal ids are never joined.
plate_set_t::plate_set_t(const std::vector<plate_p>& plates) : plates(plates) {
  for (const plate_p& a : plates)
    for (const plate_p& b : plates)
      if (a->id < b->id && std::abs(vorn::dot(a->plane.n, b->plane.n)) <= perpendicular_dot)
        find_plate_joins(joins, a, b);
  // Corners from the joins as a graph on plates: P < Q < R, P joined to Q
  // and R, Q joined to R. Plates keyed by pointer in first-seen order so the
  // corner list does not depend on hashing.
  std::vector<plate_p> order;
  std::unordered_map<plate_p, std::vector<plate_join_p>, id_hash> joins_of;
  for (const plate_join_p& j : joins)
    for (const plate_p& p : j->unique_plates()) {
      // This test has to come before the operator[] below, which would create the entry and hide a
      // first sighting.
      if (!joins_of.count(p)) order.push_back(p);
      joins_of[p].push_back(j);
    }
  // The increasing ids let a triple be reached from its smallest plate alone: plates 1, 2, 3 match
  // as p=1, q=2, r=3 and in no other order. Two plates may share several joins, so each
  // combination goes to add_corner, which drops those whose stretches miss the third slab.
  for (const plate_p& p : order)
    for (const plate_join_p& j1 : joins_of[p]) {
      const plate_p q = j1->other(p);
      if (!(p->id < q->id)) continue;
      for (const plate_join_p& j2 : joins_of[p]) {
        const plate_p r = j2->other(p);
        if (!(q->id < r->id)) continue;
        for (const plate_join_p& j3 : joins_of[q])
          if (j3->other(q) == r) add_corner(corners, p, q, r, j1, j2, j3);
      }
    }
}

// Corners own their joins through shared pointers while joins point back with raw ones, so no
// ownership cycle keeps the records alive.
plate_set_t::~plate_set_t() {
  corners.clear();
  joins.clear();
  plates.clear();
}

void plate_set_t::split_joins() { split_joins({}); }

// Relies on the corner lists still naming the uncut joins, as the constructor leaves them. Joins
// that stay whole are updated in place and keep their identity; the others are replaced by copies.
void plate_set_t::split_joins(const std::unordered_set<plate_join_p, vorn::Hasher>& keep) {
  std::unordered_map<plate_join_p, std::vector<plate_corner_p>, vorn::Hasher> corners_of;
  for (const plate_corner_p& c : corners)
    for (const plate_join_p& j : c->joins) corners_of[j].push_back(c);
  std::vector<plate_join_p> result;
  for (const plate_join_p& join : joins) {
    auto found = corners_of.find(join);
    if (found == corners_of.end() || found->second.empty()) {
      result.push_back(join);
      continue;
    }
    std::vector<plate_corner_p> cs = found->second;
    std::sort(cs.begin(), cs.end(), corner_order(join->axis));
    const double small = corner_overlap_fraction * (join->box.max - join->box.min);
    // `last` is the end of the previous corner. For a join [0,100], small is 0.01, and corners
    // [0,3] and [97,100] pass: 0 < 0.01, 3 < 97.01 and finally 100 < 100.01.
    double last = join->box.min;
    for (const plate_corner_p& c : cs) {
      const vorn::Box<double> box = c->box(join->axis);
      plate_internal::check(last < box.min + small, __PRETTY_FUNCTION__, __LINE__, "last < box.min + small");
      last = box.max;
    }
    plate_internal::check(last < join->box.max + small, __PRETTY_FUNCTION__, __LINE__, "last < join->box.max + small");
    // A null corner stands for an open end, added where the outermost corner stops short of the
    // join's end. A join [0,100] with one corner c at [40,43] becomes null, c, null.
    if (cs.front()->box(join->axis).min > join->box.min + small) cs.insert(cs.begin(), plate_corner_p());
    if (cs.back() && cs.back()->box(join->axis).max < join->box.max - small) cs.push_back(plate_corner_p());
    plate_internal::check(cs.size() >= 1, __PRETTY_FUNCTION__, __LINE__, "cs.size() >= 1");
    // One corner spans the whole join, so it closes both ends and is_trivial() holds.
    if (cs.size() == 1) cs.push_back(cs.front());
    if (keep.count(join) || cs.size() == 2) {
      join->ends[0] = cs.front().get();
      for (std::size_t k = 1; k + 1 < cs.size(); ++k) join->middles.push_back(cs[k].get());
      join->ends[1] = cs.back().get();
      plate_internal::check(cs.size() == 2 + join->middles.size(), __PRETTY_FUNCTION__, __LINE__,
                            "cs.size() == 2 + join->middles.size()");
      result.push_back(join);
      continue;
    }
    // Neighbouring pieces both include the stretch of the corner between them: null, c, null on
    // [0,100] with c at [40,43] gives [0,43] and [40,100]. At a null corner the copied bound of
    // the join stays.
    for (std::size_t k = 0; k + 1 < cs.size(); ++k) {
      plate_join_p piece(new plate_join_t(*join));
      piece->ends = {cs[k].get(), cs[k + 1].get()};
      if (cs[k]) piece->box.min = cs[k]->box(join->axis).min;
      if (cs[k + 1]) piece->box.max = cs[k + 1]->box(join->axis).max;
      result.push_back(piece);
    }
  }
  // The lists still hold the uncut joins, so they are emptied and refilled from the final joins.
  for (const plate_corner_p& c : corners) c->joins.clear();
  for (const plate_join_p& j : result) {
    for (plate_corner_t* m : j->middles) m->joins.push_back(j);
    for (plate_corner_t* e : j->ends)
      if (e) e->joins.push_back(j);
  }
  joins = result;
}

plate_set_p plate_set_t::copy() const {
  // An empty plate list keeps the constructor from searching for joins; the lists are filled by
  // hand below.
  plate_set_p result(new plate_set_t(std::vector<plate_p>()));
  std::unordered_map<plate_p, plate_p, vorn::Hasher> plate_map{{plate_p(), plate_p()}};
  for (const plate_p& p : plates) {
    plate_p c(new plate_t(p->id, p->plane, p->axes, p->height, p->polygons));
    plate_map[p] = c;
    result->plates.push_back(c);
  }
  std::unordered_map<plate_join_p, plate_join_p, vorn::Hasher> join_map;
  for (const plate_join_p& j : joins) {
    // The copy still points at the old set's corners until the last loop redirects it. Corner
    // copies need the join copies first, so the links are made in two passes.
    plate_join_p c(new plate_join_t(*j));
    for (plate_p& slot : c->plates) slot = plate_map.at(slot);
    join_map[j] = c;
    result->joins.push_back(c);
  }
  // The null entry lets open ends pass through at(), which throws for a corner outside this set's
  // list. plate_map has one for empty slots.
  std::unordered_map<const plate_corner_t*, plate_corner_t*> corner_map{{nullptr, nullptr}};
  for (const plate_corner_p& k : corners) {
    plate_corner_p c(new plate_corner_t);
    for (int i = 0; i < 3; ++i) c->plates[i] = plate_map.at(k->plates[i]);
    for (const plate_join_p& j : k->joins) c->joins.push_back(join_map.at(j));
    corner_map[k.get()] = c.get();
    result->corners.push_back(c);
  }
  for (const plate_join_p& j : result->joins) {
    for (plate_corner_t*& e : j->ends) e = corner_map.at(e);
    for (plate_corner_t*& m : j->middles) m = corner_map.at(m);
  }
  return result;
}

}  // namespace plyvex
