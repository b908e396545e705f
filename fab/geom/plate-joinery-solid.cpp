// The solid plate joineries: dovetails (through, sliding, cross-halving) and
// dowels, with the dovetail outline, sub-plates and corner blocks they share.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/plate-internal.h"
#include "fab/geom/plate-joinery-internal.h"
#include "fab/geom/plate-joinery.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/intervals.h"
#include "vorn/format.h"

namespace plyvex::plate_joinery {

using vorn::Vec2;
using vorn::Vec3;
using namespace detail;

namespace {

// Kept tails grow by this fraction of the join length, so the strip cut
// around them leaves no sliver on their flanks.
constexpr double tail_growth = 1e-6;
// Squared tolerance of unit lengths and direction matches.
constexpr double unit_tolerance = 1e-8;

using box1 = vorn::Box<double>;

// Mirrors an interval for a reversed direction. The ends trade places so that min stays below max:
// [2, 5] becomes [-5, -2].
box1 negated(const box1& b) { return box1(-b.max, -b.min); }

// The cross-halving of an x join: the notch-start plate is slotted over the
// high half of the join, the other plate over the low half.
void cross_halving(const joinery_t& joinery, const plate_join_p& join, nonflat_joinery_t::subtract_t& cutters) {
  // For a join from 0 to 10 the notch-start plate loses its strip over 5 to 10 and the other plate
  // over 0 to 5. The two slots meet at the middle, so each plate fills the slot of the other. The
  // constructors rely on this choice when they pick corner owners.
  const plate_p p0 = joinery.notch_start(join);
  const plate_p p1 = join->other(p0);
  const double mid = (join->box.min + join->box.max) / 2;
  const std::pair<plate_p, box1> halves[2] = {{p0, box1(mid, join->box.max)}, {p1, box1(join->box.min, mid)}};
  for (const auto& [p, range] : halves) {
    const Vec2 d = join_direction(*join, *p);
    cutters[p].push_back(subplate(*p, axis_rect(d, cartesian(range, join_strip(*join, p))))->mesh());
  }
}

}  // namespace

// ---------------------------------------------------------- shared functions

std::vector<Vec2> dovetail(Vec2 direction, box1 along, box1 across, double slope, double width, double min_width,
                           double depth) {
  // The outline is built in a frame with x along the join and y across it, and turned into the
  // plate's frame at the end. Its narrow side lies at across.min and its wide side toward
  // across.max.
  const double w = along.max - along.min;
  // h is negative for a width below 1 and so pulls both ends inward: along [0, 10] with width 0.6
  // gives h = -2 and a wide side from 2 to 8, centred in its slot.
  const double h = -0.5 * w * (1 - width);
  const double x0 = along.min - h, x1 = along.max + h;
  const double y0 = across.min, y1 = across.min + depth * (across.max - across.min);
  // Each flank moves in by the depth divided by the slope. With a depth of 1 and a slope of 4 the
  // wide side 2 to 8 narrows to 2.25 to 7.75.
  const double t = (y1 - y0) / slope;
  const double a = x0 + t, b = x1 - t;
  // Widens the narrow side when it falls below min_width times the slot length. In the example
  // with min_width 0.3 the floor is 3 and the side measures 5.5, so e is 0. On a short slot this
  // keeps the flanks from crossing.
  const double e = std::max(0.0, ((min_width / width) * (x1 - x0) - (b - a)) / 2);
  // Counter-clockwise in the join frame. The rotation below keeps that sense, provided that
  // direction has unit length.
  std::vector<Vec2> outline = {Vec2(a - e, y0), Vec2(b + e, y0), Vec2(x1, y1), Vec2(x0, y1)};
  for (Vec2& p : outline)
    p = Vec2(p[0] * direction[0] - p[1] * direction[1], p[0] * direction[1] + p[1] * direction[0]);
  return outline;
}

// A plate with the plane, axes and thickness of the given one but a single polygon as outline, so
// its mesh cuts right through the plate.
plate_p subplate(const plate_t& plate, const std::vector<Vec2>& polygon) {
  return plate_p(new plate_t(0, plate.plane, plate.axes, plate.height, {polygon}));
}

// The block's outline in the plate's own frame, taken from the first join of the corner that holds
// the plate: the corner's extent along that join by the join's strip across it.
std::vector<Vec2> corner_box(const plate_corner_p& corner, const plate_p& plate) {
  for (const plate_join_p& join : corner->joins) {
    if (!holds(*join, plate)) continue;
    const Vec2 d = join_direction(*join, *plate);
    return axis_rect(d, cartesian(corner->box(join->axis), join_strip(*join, plate)));
  }
  throw geometry_error("corner_box: no join found");
}

// ---------------------------------------------------------- dovetail joinery

dovetail_joinery_t::dovetail_joinery_t(plate_set_p set_) : nonflat_joinery_t(std::move(set_)) {
  // 1. X and T joins stay whole; the others are split at their corners.
  std::unordered_set<plate_join_p, vorn::Hasher> whole;
  for (const plate_join_p& j : set->joins)
    if (j->is_x() || j->is_t()) whole.insert(j);
  set->split_joins(whole);
  // An x corner gets a single start plate, so a second x join there would leave its owner
  // undecided.
  for (const plate_corner_p& c : set->corners) {
    int xs = 0;
    for (const plate_join_p& j : c->joins) xs += j->is_x();
    if (xs >= 2) throw geometry_error("dovetail_joinery_t: multiple x joins incident on a corner");
  }
  for (const plate_join_p& j : whole)
    if (j->is_x() && !j->middles.empty())
      throw geometry_error("dovetail_joinery_t: x join has an interior corner");
  // 2. Corners with an x join first, each with its start plate: the plate
  //    of the x join that is not slotted there.
  std::vector<plate_corner_p> order;
  std::unordered_map<plate_corner_t*, plate_p> start;
  // Corners with an x join go first because their choice of tee is forced by the start plate.
  // classify_joins leaves out tees already skipped, so the later corners choose among what
  // remains.
  for (int with_x = 1; with_x >= 0; with_x--)
    for (const plate_corner_p& c : set->corners) {
      plate_join_p x;
      for (const plate_join_p& j : c->joins)
        if (j->is_x()) x = j;
      if (bool(x) != bool(with_x)) continue;
      order.push_back(c);
      if (x) {
        const plate_p s = notch_start(x);
        // cross_halving slots s over the high half, so s is whole at ends[0], the low end, and the
        // other plate is whole at the far end.
        start[c.get()] = x->ends[0] == c.get() ? s : x->other(s);
      }
    }
  // 3. T joins cut as butt joints: at an x corner the tee without the start
  //    plate; elsewhere every tee but the longest.
  for (const plate_corner_p& c : order) {
    plate_join_p x;
    std::vector<plate_join_p> tees, rest;
    classify_joins(c->joins, x, tees, rest);
    if (x && tees.size() >= 2) {
      const plate_p& s = start[c.get()];
      PLATE_JOINERY_CHECK(tees.size() == 2, "tees.size() == 2");
      PLATE_JOINERY_CHECK(holds(*tees[0], s) + holds(*tees[1], s) == 1,
                          "tees[0]->plates.contains(start) + tees[1]->plates.contains(start) == 1");
      // The tee that holds the start plate stays a dovetail, since the start plate is the one with
      // material at this corner.
      skip.insert(holds(*tees[0], s) ? tees[1] : tees[0]);
    } else if (!x && !tees.empty()) {
      // The comparison is strict, so the first of equally long tees stays: lengths 4, 7 and 7 keep
      // the second and skip the others.
      size_t longest = 0;
      for (size_t i = 1; i < tees.size(); i++)
        if (tees[i]->box.max - tees[i]->box.min > tees[longest]->box.max - tees[longest]->box.min) longest = i;
      for (size_t i = 0; i < tees.size(); i++)
        if (i != longest) skip.insert(tees[i]);
    }
  }
  // 4. Owners of corners with a remaining tee (the tee: both its plates
  //    keep the block) or an x join (its start plate).
  for (const plate_corner_p& c : set->corners) {
    // The joins are classified again because skip is complete only now: a tee kept at one corner
    // may have been skipped at its other end.
    plate_join_p x;
    std::vector<plate_join_p> tees, rest;
    classify_joins(c->joins, x, tees, rest);
    if (!tees.empty()) {
      PLATE_JOINERY_CHECK(tees.size() == 1, "tees.size() == 1");
      // The owner may be a join or a plate. The corner overload of subtract tells them apart by a
      // dynamic cast.
      owners[c.get()] = tees[0];
    } else if (x) {
      owners[c.get()] = start[c.get()];
    }
  }
  // 5. Male plates of edge joins: beside an unskipped tee its through plate
  //    is female; otherwise the plate of lower priority is male.
  std::unordered_map<plate_p, int, id_hash> prio;
  // The base priority is the id, and each remaining tee adds 10000 to its through plate. Plates 3
  // and 7 make 3 the male, but if 3 is the through plate of one tee it stands at 10003 and 7
  // becomes the male.
  for (const plate_p& p : set->plates) prio[p] = p->id;
  for (const plate_join_p& j : set->joins)
    if (j->is_t() && !skip.count(j)) prio[j->other(j->t_base())] += 10000;
  for (const plate_join_p& j : set->joins) {
    if (!j->is_edge()) continue;
    const std::vector<plate_p> plates = j->unique_plates();
    PLATE_JOINERY_CHECK(plates.size() == 2, "plates.size() == 2");
    bool done = false;
    for (int k = 0; k < 2 && !done; k++) {
      if (!j->ends[k]) continue;
      // A remaining tee at an end of the edge join decides ahead of the priorities, and the first
      // match at ends[0] wins over one at ends[1].
      for (const plate_join_p& K : j->ends[k]->joins) {
        if (!K->is_t() || skip.count(K)) continue;
        const plate_p through = K->other(K->t_base());
        if (through != plates[0] && through != plates[1]) continue;
        males[j] = j->other(through);
        done = true;
        break;
      }
    }
    if (!done) males[j] = prio[plates[1]] < prio[plates[0]] ? plates[1] : plates[0];
  }
  // 6. Remaining corners go to the plate that is female most often there
  //    (the first of the corner's plates among equals).
  for (const plate_corner_p& c : set->corners) {
    if (owners.count(c.get())) continue;
    // Counts how often each plate is the female of the edge joins at this corner. It needs the
    // finished males map, so this step has to follow step 5.
    std::unordered_map<plate_p, int, id_hash> females;
    for (const plate_join_p& j : c->joins)
      if (j->is_edge() && males.count(j)) females[j->other(males[j])]++;
    PLATE_JOINERY_CHECK(!females.empty(), "females.size()");
    plate_p best;
    int best_count = -1;
    for (const plate_p& p : c->plates) {
      auto f = females.find(p);
      if (f != females.end() && f->second > best_count) best = p, best_count = f->second;
    }
    owners[c.get()] = best;
  }
}

dovetail_joinery_t::~dovetail_joinery_t() {
  skip.clear();
  males.clear();
  owners.clear();
}

// Sorts the joins into x, tees and the rest, leaving out those in skip. The results therefore
// depend on when it is called during the constructor. x keeps its old value if no x join is found,
// so callers pass an empty one.
void dovetail_joinery_t::classify_joins(const std::vector<plate_join_p>& joins, plate_join_p& x,
                                        std::vector<plate_join_p>& tees, std::vector<plate_join_p>& rest) {
  for (const plate_join_p& j : joins) {
    if (skip.count(j)) continue;
    if (j->is_x()) x = j;
    else if (j->is_t()) tees.push_back(j);
    else rest.push_back(j);
  }
}

bool dovetail_joinery_t::supports(const plate_join_p&) const { return true; }

// Gives the corner block to its owner by cutting it out of the other plates there. If a tee owns
// the corner, both of its plates keep the block, because the sliding dovetail runs through it and
// is cut by the join overload.
void dovetail_joinery_t::subtract(const plate_corner_p& corner, subtract_t& cutters) {
  auto found = owners.find(corner.get());
  PLATE_JOINERY_CHECK(found != owners.end() && found->second, "owner");
  std::vector<plate_p> keep;
  if (auto join = boost::dynamic_pointer_cast<plate_join_t>(found->second)) {
    PLATE_JOINERY_CHECK(!skip.count(join), "!skip.count(join)");
    keep = join->unique_plates();
  } else {
    keep.push_back(boost::dynamic_pointer_cast<plate_t>(found->second));
  }
  PLATE_JOINERY_CHECK(!keep.empty() && keep.back(), "keep.back()");
  for (const plate_p& p : corner->plates)
    if (std::find(keep.begin(), keep.end(), p) == keep.end())
      cutters[p].push_back(subplate(*p, corner_box(corner, p))->mesh());
}

void dovetail_joinery_t::subtract(const plate_join_p& join, subtract_t& cutters) {
  // The growth is relative to the join, so it scales with the model: a join of length 10 grows its
  // tails by 0.00001.
  const double e = (join->box.max - join->box.min) * tail_growth;
  if (join->is_edge()) {
    // Through dovetails: M keeps its tails, F gets the sockets.
    const plate_p M = males.at(join), F = join->other(M);
    Vec2 d = join_direction(*join, *M);
    box1 strip = join_strip(*join, M);
    PLATE_JOINERY_CHECK(join->middles.empty(), "!join->middles.size()");
    box1 range = usable_range(*join);
    // The tails have their wide side at the high end of the strip, which must be where M ends. If
    // M ends on the low side, the frame is turned by half a turn: the direction is reversed and
    // both intervals are mirrored, which leaves the same region of the plate.
    if (plate_ends(*M, d, cartesian(range, strip), vorn::Vector<int, 2>(0, -1))) {
      range = negated(range);
      strip = negated(strip);
      d = -d;
    }
    std::vector<std::vector<Vec2>> tails;
    // Each tail gets an equal share of the usable range: 0 to 12 with a count of 3 gives slots 0
    // to 4, 4 to 8 and 8 to 12, and dovetail() leaves the gaps between the tails.
    const double g = (range.max - range.min) / count;
    for (int k = 0; k < count; k++) {
      double a = range.min + k * g, b = range.min + (k + 1) * g;
      if (g < 0) std::swap(a, b);
      tails.push_back(dovetail(d, box1(a, b), strip, slope, width, min_width, edge_depth));
    }
    // F loses the exact tails, while M loses the whole strip except the slightly grown tails. With
    // an edge_depth below 1 the part of the strip beyond the wide sides is cut from M as well.
    cutters[F].push_back(prism(*M, tails));
    cutters[M].push_back(
        prism(*M, polygon_difference({axis_rect(d, cartesian(range, strip))}, polygon_offset(tails, e, false))));
    return;
  }
  if (join->is_t()) {
    // Sliding dovetail: the ending plate B keeps one tail along the join,
    // the through plate T gets the groove.
    const std::vector<plate_p> plates = join->unique_plates();
    bool low[2], high[2];
    Vec2 dB;
    box_t<2> boxB;
    const plate_p B = join->t_base(), T = join->other(B);
    for (int i = 0; i < 2; i++) {
      const plate_p& P = plates[i];
      const Vec2 d = join_direction(*join, *P);
      const box_t<2> box = cartesian(join->box, join_strip(*join, P));
      low[i] = plate_ends(*P, d, box, vorn::Vector<int, 2>(-1, 0));
      high[i] = plate_ends(*P, d, box, vorn::Vector<int, 2>(1, 0));
      if (P == B) dB = d, boxB = box;
    }
    // The tail has the same section all along the join and can only be slid in lengthwise. That
    // needs one end at which both plates stop; an end where just one of them stops stays blocked.
    if (!(low[0] && low[1]) && !(high[0] && high[1]))
      throw geometry_error("dovetail_joinery_t: T join doesn't reach the end of both plates in at least one "
                           "direction");
    Vec3 a = join->axis;
    const Vec3 n = B->plane.n;
    // n, a and c are perpendicular to each other: c runs across the join within B's plane, so c
    // and n span the cross-section in which the tail is drawn.
    Vec3 c = vorn::cross(n, a);
    box1 full = join->box;
    // Ranges: the usable range cut at the middle corners.
    interval_set ranges;
    const box1 usable = usable_range(*join);
    double from = usable.min;
    // Each stretch starts where the previous corner block ended, so the middles must come in
    // ascending order along the axis. A usable range of 0 to 10 with a block at 4 to 5 yields 0 to
    // 4 and 5 to 10.
    for (plate_corner_t* m : join->middles) {
      const box1 b = m->box(join->axis);
      ranges.push_back(box1(from, b.min));
      from = b.max;
    }
    ranges.push_back(box1(from, usable.max));
    // Turns the frame so that B ends toward -c. Axis, c and the intervals along the axis change
    // sign together while n stays, which keeps the frame right-handed; the check below confirms
    // it.
    if (plate_ends(*B, dB, boxB, vorn::Vector<int, 2>(0, 1))) {
      ranges = intervals_negate(ranges);
      full = negated(full);
      a = -a;
      c = -c;
    }
    const box1 Y = thickness_along(*T, c), Z = thickness_along(*B, n);
    PLATE_JOINERY_CHECK(std::abs(vorn::dot(c, vorn::cross(n, a)) - 1) < unit_tolerance,
                        "abs(dot(x, cross(y, z)) - 1) < 1e-8");
    mat_t<3, 2> axes;
    axes.set_col(0, c);
    axes.set_col(1, n);
    const plane_t plane(a * full.min, a);
    // The cross-section that B and T share: T's thickness along c by B's thickness along n.
    const std::vector<Vec2> block = axis_rect(Vec2(1, 0), cartesian(Y, Z));
    // Butt joint: B gives up the shared block and T is left alone. The ranges leave out the corner
    // blocks, since those are dealt with by the corner's owner.
    if (skip.count(join)) {
      for (const box1& r : ranges)
        cutters[B].push_back(plate_t(0, plane_t(a * r.min, a), axes, r.max - r.min, {block}).mesh());
      return;
    }
    // Direction (0, 1) maps the outline's x to n and its y to -c, hence the mirrored Y interval.
    // The narrow side then lies at Y.max, toward B's body, and the wide side toward B's end, so
    // the tail cannot be pulled out across the join.
    const std::vector<Vec2> tail = dovetail(Vec2(0, 1), Z, box1(-Y.max, -Y.min), slope, width, min_width, t_depth);
    // The kept dovetail runs the full length of the join, corner blocks included, and not just the
    // usable range, as it must be open at the end where it slides in.
    const double length = full.max - full.min;
    polymesh_p housing = plate_t(0, plane, axes, length, {tail}).mesh();
    housing->triangulate(false);
    cutters[T].push_back(housing);
    polymesh_p remainder =
        plate_t(0, plane, axes, length, polygon_difference({block}, {polygon_offset(tail, e, false)})).mesh();
    remainder->triangulate(false);
    cutters[B].push_back(remainder);
    return;
  }
  PLATE_JOINERY_CHECK(join->is_x(), "join->is_x()");
  cross_halving(*this, join, cutters);
}

// ---------------------------------------------------------------- dowels

dowel_t::dowel_t(int id, Vec3 center, Vec3 direction, double length, double radius, int resolution)
    : id(id), center(center), direction(direction), length(length), radius(radius), resolution(resolution) {}

dowel_t::~dowel_t() = default;

// The dowel as a prism: a regular polygon extruded along the direction, which must have unit
// length. The corners of the polygon lie on the radius, so its flats run slightly inside the true
// circle.
polymesh_p dowel_t::mesh() const {
  if (resolution < 3)
    throw settings_error(vorn::format_helper("dowel_t::mesh: a dowel needs 3 or more sides, got %d", resolution));
  const Vec3 a = direction;
  const Vec3 u = plane_frame(a).col(0);  // perpendicular to the axis
  // first, u and a form a right-handed frame, so the plate's extrusion runs along the dowel's
  // direction.
  const Vec3 first = vorn::cross(u, a);
  mat_t<3, 2> axes;
  axes.set_col(0, first);
  axes.set_col(1, u);
  // The outline is measured from the origin of space and not from the plane's point, so the centre
  // has to be projected onto both axes.
  const double cx = vorn::dot(center, first), cy = vorn::dot(center, u);
  std::vector<Vec2> circle;
  for (int i = 0; i < resolution; i++) {
    const double theta = i * 2 * M_PI / resolution;
    circle.push_back(Vec2(std::cos(theta) * radius + cx, std::sin(theta) * radius + cy));
  }
  // The base plane lies half a length behind the centre: a dowel of length 2 reaches from -1 to +1
  // around it.
  return plate_t(id, plane_t(center - a * (length / 2), a), axes, length, {circle}).mesh();
}

// ---------------------------------------------------------- dowel joinery

dowel_joinery_t::dowel_joinery_t(plate_set_p set_) : nonflat_joinery_t(std::move(set_)) {
  // No join is kept whole here, unlike in the dovetail constructor; subtract() relies on it when
  // it checks that a join has no middle corners.
  set->split_joins();
  for (const plate_corner_p& c : set->corners) {
    plate_join_p x;
    std::vector<plate_join_p> tees;
    for (const plate_join_p& j : c->joins) {
      if (j->is_x()) {
        if (x && x != j) throw geometry_error("dowel_joinery_t: multiple x joins incident on a corner");
        x = j;
      } else if (j->is_t()) {
        tees.push_back(j);
      }
    }
    // The plate of the x join slotted at this corner never owns it; a plate
    // ending at a tee of the corner is put 12000 behind the others; then
    // the smallest id wins.
    plate_p slotted;
    if (x) {
      const plate_p s = notch_start(x);
      // The mirror image of the dovetail constructor's choice: s is slotted at the high end, the
      // other plate at ends[0].
      slotted = x->ends[0] != c.get() ? s : x->other(s);
    }
    plate_p best;
    double best_score = -1;
    for (const plate_p& p : c->plates) {
      double score;
      if (p == slotted) {
        score = -2;
      } else {
        // With one tee based on plate 1, plate 1 scores 199999 - 10000 = 189999 and plate 5 scores
        // 199995 + 2000 = 201995, so plate 5 owns the corner. The slotted plate's -2 is below the
        // starting best of -1 and can't win.
        score = 200000 - p->id;
        for (const plate_join_p& k : tees) score += k->t_base() == p ? -10000 : 2000;
      }
      if (score > best_score) best = p, best_score = score;
    }
    owners[c.get()] = best;
  }
}

dowel_joinery_t::~dowel_joinery_t() {
  owners.clear();
  dowels.clear();
}

bool dowel_joinery_t::supports(const plate_join_p& join) const { return !join->is_split(); }

void dowel_joinery_t::subtract(const plate_corner_p& corner, subtract_t& cutters) {
  const plate_p owner = owners.at(corner.get());
  for (const plate_p& p : corner->plates)
    if (p != owner) cutters[p].push_back(subplate(*p, corner_box(corner, p))->mesh());
}

// Cuts F back to a butt joint against M and drills both plates for a row of dowels that run
// through the contact face.
void dowel_joinery_t::subtract(const plate_join_p& join, subtract_t& cutters) {
  PLATE_JOINERY_CHECK(supports(join), "supports(join)");
  if (join->is_x()) {
    cross_halving(*this, join, cutters);
    return;
  }
  const std::vector<plate_p> plates = join->unique_plates();
  PLATE_JOINERY_CHECK(plates.size() == 2, "plates.size() == 2");
  // 1. Female F ends at the join (or has the larger id at an edge), male M.
  plate_p F;
  if (join->is_t()) F = join->t_base();
  else F = plates[1]->id > plates[0]->id ? plates[1] : plates[0];
  const plate_p M = join->other(F);
  PLATE_JOINERY_CHECK(join->middles.empty(), "!join->middles.size()");
  const box1 usable = usable_range(*join);
  const double lo = usable.min, hi = usable.max;
  // 2. v points from M's outer face into F.
  const Vec3 n = M->plane.n;
  PLATE_JOINERY_CHECK(std::abs(n.sqr_magnitude() - 1) < unit_tolerance, "abs(sqr_len(direction)-1) < 1e-8");
  const Vec2 dF = join_direction(*join, *F);
  const box1 stripF = join_strip(*join, F);
  const box_t<2> boxF = cartesian(join->box, stripF);
  // M's normal seen in F's frame. It has to match one of the four sides of F's join frame, so
  // plates that do not meet at a right angle end in the exception below.
  const Vec2 nF = plate_internal::in_frame(F->axes, n);
  static const vorn::Vector<int, 2> sides[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const vorn::Vector<int, 2>* side = nullptr;
  for (const auto& s : sides)
    if (((dF * double(s[0]) + perp(dF) * double(s[1])) - nF).sqr_magnitude() <= unit_tolerance) {
      side = &s;
      break;
    }
  if (!side) throw geometry_error("plate_ends: invalid direction");
  // If F stops on the side that n points to, its body lies the other way, so v is reversed.
  const Vec3 v = plate_ends(*F, dF, boxF, *side) ? -n : n;
  // M's face on the side away from F, as a position along v; the dowel depth is measured from
  // here.
  const double outer = std::min(vorn::dot(M->plane.p, v), vorn::dot(M->upper_plane().p, v));
  const box1 thickF = thickness_along(*F, F->plane.n);
  const double midF = (thickF.min + thickF.max) / 2;
  // 3. Butt joint: F loses what overlaps M along the usable range.
  cutters[F].push_back(subplate(*F, axis_rect(dF, cartesian(box1(lo, hi), stripF)))->mesh());
  // 4. Dowels, kept clear of the ends.
  const double m1 = 0.5 * dowel_diameter + 1.05 * (dowel_length - M->height);
  // The margin is the larger of two distances. With a diameter of 0.5, a length of 1.5 and M 0.5
  // thick, m1 is 0.25 + 1.05 * 1 = 1.3 and m2 is 1.25, so the dowel centres stay 1.3 away from
  // both ends.
  const double m2 = 2.5 * dowel_diameter;
  const double margin = std::max(m1, m2);
  const double lo2 = lo + margin, hi2 = hi - margin;
  // Rounded up, so a positive remaining length gets at least one dowel at a positive density: a
  // length of 10 leaves 7.4, which at 0.5 per unit gives 3.7 and so 4 dowels. A join shorter than
  // both margins gives zero or less.
  const int count = int(std::ceil(dowel_density * (hi2 - lo2)));
  if (count < 1) {
    post("%s",
         (vorn::format_helper("warning: dowel_joinery_t: join has no room for any dowels\n") +
          vorn::format_helper("  join has length %g\n", hi - lo) +
          vorn::format_helper("  dowel centers should be at least 2.5*(dowel_diameter %g) = %g from the ends for "
                              "good measure\n",
                              dowel_diameter, m2) +
          vorn::format_helper("  dowel centers should be at least .5*(dowel_diameter %g) + 1.05*(dowel_length %g - "
                              "male_height %g) = %g away from the ends to avoid collisions\n",
                              dowel_diameter, dowel_length, M->height, m1) +
          vorn::format_helper("  length remaining for dowels = %g\n", (hi - lo) - 2 * margin))
             .c_str());
    // F's butt cut is already recorded, so the plates still fit together, just without dowels. The
    // thickness checks below do not apply to such a join.
    return;
  }
  // The dowels sit in the middle of F's thickness, so three diameters leave at least one diameter
  // of material on either side.
  if (F->height < 3 * dowel_diameter)
    throw run_error(vorn::format_helper(
        "dowel_joinery_t: plate is too thin for dowels: female height %g < %g = 3*(dowel_diameter %g)"
        " (plate %d, at its join with plate %d)",
        F->height, 3 * dowel_diameter, dowel_diameter, F->id, M->id));
  // The dowel starts dowel_depth behind M's outer face. This bound keeps at most 0.8 of its length
  // within M, so at least a fifth reaches into F.
  if (dowel_depth + 0.8 * dowel_length < M->height)
    throw run_error(vorn::format_helper(
        "dowel_joinery_t: plate is too thick for dowels: %g = dowel_depth %g + .8*(dowel_length %g) < %g"
        " (plate %d, at its join with plate %d)",
        dowel_depth + 0.8 * dowel_length, dowel_depth, dowel_length, M->height, M->id, F->id));
  polymesh_p holes(new polymesh_t());
  for (int j = 0; j < count; j++) {
    // The first and last dowels sit on the margins with the others spread evenly: 4 dowels over
    // 1.3 to 8.7 are about 2.47 apart. A single one goes to the middle, which also avoids dividing
    // by zero.
    const double t = count == 1 ? (lo2 + hi2) / 2 : lo2 + j * (hi2 - lo2) / (count - 1);
    // The axis, F's normal and v are perpendicular to each other, so each term sets one
    // coordinate: the place along the join, the middle of F's thickness and the depth from M's
    // outer face.
    const Vec3 center = join->axis * t + F->plane.n * midF + v * (outer + dowel_depth + dowel_length / 2);
    dowel_p dowel(new dowel_t(next_id++, center, v, dowel_length, dowel_diameter / 2, dowel_resolution));
    // One dowel is listed under both plates it joins, so counting over all plates would count it
    // twice.
    dowels[M].push_back(dowel);
    dowels[F].push_back(dowel);
    holes->merge(*dowel->mesh());
  }
  // Both plates are cut with the same holes, so these line up exactly when the plates are put
  // together.
  cutters[M].push_back(holes);
  cutters[F].push_back(holes);
}

}  // namespace plyvex::plate_joinery
