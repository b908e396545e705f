// Plate joinery: what every kind shares (join frames, strips, plate ends,
// the notch start of x joins), the flat and non-flat drivers, labelled flat
// parts and the finger joinery.
#include "fab/geom/plate-joinery.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/plate-internal.h"
#include "fab/geom/plate-joinery-internal.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon-simplify.h"
#include "fab/geom/polygon.h"
#include "fab/geom/zuzara-finishing.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

namespace plate_joinery {

namespace {

// Probes and notch extensions reach this fraction of the plate's thickness
// beyond a box side.
constexpr double probe_fraction = 1e-3;
// Cutters grow by this fraction of the plate's outline size, so that cut
// edges lying on the outline leave no slivers.
constexpr double cutter_growth = 1e-6;
// Simplification tolerance of a cut outline (model units).
constexpr double cut_simplify = 1e-4;

// Gives -1, 0 or 1; an exact zero stays 0, so scaling a vector by it wipes the vector out.
int sign_of(double x) { return (x > 0) - (x < 0); }

// Non-negative remainder.
int mod(int a, int m) { return ((a % m) + m) % m; }

// Returns plates.size() when p is absent; finger_joinery_t::subtract uses that same value to mean
// that a join end has no owner.
int index_of(const std::vector<plate_p>& plates, const plate_p& p) {
  for (size_t i = 0; i < plates.size(); i++)
    if (plates[i] == p) return int(i);
  return int(plates.size());
}

}  // namespace

// ------------------------------------------------------------ shared helpers

namespace detail {

// The join's axis in the plate's own 2D frame. Every strip, probe and cutter for this plate is
// laid out with u along this direction and v along its perpendicular.
Vec2 join_direction(const plate_join_t& join, const plate_t& plate) {
  return plate_internal::in_frame(plate.axes, join.axis);
}

// Finds the band, across the join, that the crossing plates occupy in this plate's frame. The
// plates sit in four slots around the join, so the neighbours of slot s are the crossing ones and
// s + 2 is skipped as the continuation of this plate. With both neighbour slots null the result
// stays inverted (min above max).
vorn::Box<double> join_strip(const plate_join_t& join, const plate_p& plate) {
  int s = 0;
  while (s < 4 && join.plates[s] != plate) s++;
  if (s == 4) throw geometry_error("join_strip: invalid join detected");
  const Vec2 d = join_direction(join, *plate);
  vorn::Box<double> strip(DBL_MAX, -DBL_MAX);
  for (int k : {(s + 1) % 4, (s + 3) % 4}) {
    const plate_p& q = join.plates[k];
    if (!q) continue;
    for (const Vec3& p : {q->plane.p, q->upper_plane().p}) {
      const Vec2 x = plate_internal::in_frame(plate->axes, p);
      // The coordinate perpendicular to d: with d = (1, 0) and x = (5, 2) it is 2. One point per
      // face is enough when the crossing plate stands square to this one, as the whole face then
      // shares one v.
      const double v = d[0] * x[1] - d[1] * x[0];
      strip.min = std::min(strip.min, v);
      strip.max = std::max(strip.max, v);
    }
  }
  return strip;
}

// Tells whether the plate's outline stops at one side of a box given in (u, v) join coordinates,
// by testing a single point just past the middle of that side. With u from 2 to 4, side (1, 0) and
// a thickness of 0.5, the point lies at u = 4.0005. Only that midpoint is tested, not the full
// length of the side.
bool plate_ends(const plate_t& plate, const Vec2& d, const box_t<2>& box, const vorn::Vector<int, 2>& side) {
  PLATE_JOINERY_CHECK(side[0] * side[0] + side[1] * side[1] == 1, "sqr_len(direction)==1");
  const Vec2 c((box.min[0] + box.max[0]) / 2, (box.min[1] + box.max[1]) / 2);
  double hu = (box.max[0] - box.min[0]) / 2, hv = (box.max[1] - box.min[1]) / 2;
  // An inverted box would give negative half sizes and move the probe to the wrong side of the
  // centre.
  if (box.empty()) hu = hv = 0;
  const double g = probe_fraction * plate.height;
  const double u = c[0] + side[0] * (hu + g), v = c[1] + side[1] * (hv + g);
  return !polygon_inside(plate.polygons, d * u + perp(d) * v);
}

// Empty slots are passed over first, so a null plate is never reported as held.
bool holds(const plate_join_t& join, const plate_p& plate) {
  for (int k = 0; k < 4; k++)
    if (join.plates[k] && join.plates[k] == plate) return true;
  return false;
}

// Length of join taken up by the corner block at end k (0 low, 1 high), measured along the join
// axis; an end without a corner takes nothing.
double corner_thickness(const plate_join_t& join, int k) {
  if (!join.ends[k]) return 0;
  const vorn::Box<double> b = join.ends[k]->box(join.axis);
  return b.max - b.min;
}

// A join from 0 to 10 with corner blocks 0.5 thick at both ends leaves 0.5 to 9.5 for fingers.
vorn::Box<double> usable_range(const plate_join_t& join) {
  return vorn::Box<double>(join.box.min + corner_thickness(join, 0), join.box.max - corner_thickness(join, 1));
}

// The two faces are ordered by value because dir may point against the plate's normal.
vorn::Box<double> thickness_along(const plate_t& plate, const Vec3& dir) {
  const double a = vorn::dot(plate.plane.p, dir), b = vorn::dot(plate.upper_plane().p, dir);
  return vorn::Box<double>(std::min(a, b), std::max(a, b));
}

// Builds a throwaway plate of id 0 on the same plane, frame and thickness, so the polygons are
// extruded exactly through the plate's depth.
polymesh_p prism(const plate_t& plate, const std::vector<std::vector<Vec2>>& polygons) {
  return plate_t(0, plate.plane, plate.axes, plate.height, polygons).mesh();
}

}  // namespace detail

using namespace detail;

// ------------------------------------------------------------------ joinery_t

joinery_t::joinery_t(plate_set_p set) : set(std::move(set)), tie_direction(11, 13, 17) {}

joinery_t::~joinery_t() = default;

// Probes both plates at both ends of the join. A plate that runs on past one end cannot be slotted
// from there, which settles the choice; only when neither runs on does the geometric tie-break
// decide.
plate_p joinery_t::notch_start(const plate_join_p& join) const {
  PLATE_JOINERY_CHECK(!join->is_split() && join->is_x(), "!join->is_split() && join->is_x()");
  const std::vector<plate_p> plates = join->unique_plates();
  PLATE_JOINERY_CHECK(plates.size() == 2, "plates.size() == 2");
  bool ends[2][2];
  for (int i = 0; i < 2; i++) {
    const box_t<2> box = cartesian(join->box, join_strip(*join, plates[i]));
    const Vec2 d = join_direction(*join, *plates[i]);
    ends[i][0] = plate_ends(*plates[i], d, box, vorn::Vector<int, 2>(-1, 0));
    ends[i][1] = plate_ends(*plates[i], d, box, vorn::Vector<int, 2>(1, 0));
    if (!ends[i][0] && !ends[i][1])
      throw geometry_error("joinery_t::notch_start: plate continues on both sides of notch join");
  }
  // If both run on past the same end, neither can be slotted from that end, so no halving can be
  // assembled.
  for (int e = 0; e < 2; e++)
    if (!ends[0][e] && !ends[1][e])
      throw geometry_error("joinery_t::notch_start: both plates continue on the same side of notch join");
  // A plate running on at the low end (e = 0) must keep that end itself; one running on at the
  // high end (e = 1) leaves the low end to the other. So plate 1 continuing at the high end gives
  // plates[1 ^ 1], which is plates[0].
  for (int i = 0; i < 2; i++)
    for (int e = 0; e < 2; e++)
      if (!ends[i][e]) return plates[i ^ e];
  // A free-standing cross: the choice follows the geometry only, not the
  // signs the axis and the normals happen to be stored with.
  const Vec3& t = tie_direction;
  const int s = sign_of(vorn::dot(t, join->axis));
  const Vec3 a = join->axis * double(s);
  double D[2];
  for (int i = 0; i < 2; i++) {
    const Vec3 n = plates[i]->plane.n * double(sign_of(vorn::dot(t, plates[i]->plane.n)));
    D[i] = vorn::dot(a, vorn::cross(n, t));
  }
  int index = D[1] > D[0] ? 1 : 0;
  // Reversing the stored axis leaves a and D unchanged but swaps which physical end is low, so the
  // index flips with it to keep the same physical notch. Equal D values start from index 0.
  if (s < 0) index ^= 1;
  return plates[index];
}

// ------------------------------------------------------------- flat joinery

flat_joinery_t::flat_joinery_t(plate_set_p set) : joinery_t(std::move(set)) {}

// All cutters are gathered before any outline changes, because subtract probes the outlines
// through plate_ends and an early cut would alter the answers for later joins.
void flat_joinery_t::apply() {
  subtract_t cutters;
  for (const plate_join_p& join : set->joins) subtract(join, cutters);
  for (auto& [plate, polys] : cutters) {
    const box_t<2> b = bounding_box(plate->polygons);
    // The growth scales with the longer side of the outline: 200 by 100 gives 0.0002. It has to be
    // read before the outline is replaced below.
    const double e = b.empty() ? 0.0 : std::max(b.max[0] - b.min[0], b.max[1] - b.min[1]);
    const auto grown = polygon_offset(polys, e * cutter_growth, false);
    plate->polygons = polygon_simplify(polygon_difference(plate->polygons, grown), cut_simplify);
  }
}

// Walks the removal steps backwards, since the last plate taken out is the first put in. Removals
// {3}, {1, 2}, {0} label plate 0 as 0 and plate 3 as 1; the group neither gets a label nor uses up
// a number.
std::unordered_map<int, int> flat_joinery_t::id_to_label(const assembly_steps_t& steps) {
  std::unordered_map<int, int> label;
  int n = 0;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step)
    if (step->first.size() == 1) label[step->first[0]] = n++;
  return label;
}

std::vector<part_p> flat_joinery_t::parts(const std::vector<plate_p>& plates, double kerf,
                                          const assembly_steps_t& steps) {
  std::unordered_map<int, int> labels = id_to_label(steps);
  // Plates no single step frees (taken out in a group, or locked) are
  // numbered after the labelled ones, so that no two parts share a name.
  int next = 0;
  for (const auto& entry : labels) next = std::max(next, entry.second + 1);
  for (const plate_p& plate : plates)
    if (!labels.count(plate->id)) labels[plate->id] = next++;
  std::vector<part_p> result;
  for (const plate_p& plate : plates) {
    // Growing by half the kerf makes up for the material the cut removes on the part's side of the
    // line.
    const auto outline = polygon_offset(plate->polygons, kerf * 0.5, false);
    std::vector<part_p> candidates = make_parts(outline, 0, 0, 0);
    if (candidates.empty()) throw geometry_error("flat_joinery_t::parts: make_parts returned nothing");
    part_p part = candidates[0];
    // Callers get exactly one part per plate, so further components are moved into the first, each
    // polygon together with its colour and gap entry.
    if (candidates.size() > 1) {
      post("flat_joinery_t::parts: polygons are split into multiple components; concatenating\n");
      for (size_t c = 1; c < candidates.size(); c++)
        for (size_t k = 0; k < candidates[c]->polygons.size(); k++)
          part->install_polygon(candidates[c]->polygons[k], candidates[c]->colors[k], candidates[c]->gaps[k]);
    }
    part->name = vorn::format_helper("%d", labels[plate->id]);
    slicer::label(part);
    result.push_back(part);
  }
  return result;
}

// --------------------------------------------------------- non-flat joinery

nonflat_joinery_t::nonflat_joinery_t(plate_set_p set) : joinery_t(std::move(set)) {}

// Cuts are made from each plate's full solid in one difference, after all corners and nontrivial
// joins have added their cutters. Plates without cutters still pass through, so the result keeps
// the order of set->plates.
std::vector<polymesh_p> nonflat_joinery_t::apply() {
  subtract_t cutters;
  for (const plate_corner_p& corner : set->corners) subtract(corner, cutters);
  for (const plate_join_p& join : set->joins)
    if (!join->is_trivial()) subtract(join, cutters);
  std::vector<polymesh_p> result;
  for (const plate_p& plate : set->plates) {
    auto found = cutters.find(plate);
    const std::vector<polymesh_p> none;
    result.push_back(mesh_difference(plate->mesh(), found == cutters.end() ? none : found->second));
  }
  return result;
}

// ----------------------------------------------------------- finger joinery

finger_joinery_t::finger_joinery_t(plate_set_p set) : flat_joinery_t(std::move(set)) {
  // The parameter named set was moved into the base and hides the member, so the member must be
  // reached through this. Splitting comes first because the corner loops below read the joins that
  // result.
  this->set->split_joins();
  for (const plate_corner_p& corner : this->set->corners) {
    plate_join_p x;
    for (const plate_join_p& join : corner->joins) {
      if (!join->is_x()) continue;
      if (x && x != join) throw geometry_error("finger_joinery_t: multiple x joins incident on a corner");
      x = join;
    }
    if (!x) continue;
    const plate_p s = notch_start(x);
    // notch_start names the plate that keeps the low end. A corner at the low end, ends[0], gets
    // that plate and one at the high end gets the other, so the corner owners agree with the
    // cross-halving. The keys are raw pointers, which the corners held by set keep valid.
    starts[corner.get()] = x->ends[0] == corner.get() ? s : x->other(s);
  }
  for (const plate_corner_p& corner : this->set->corners)
    if (!starts.count(corner.get())) starts[corner.get()] = corner->plates[0];
}

finger_joinery_t::~finger_joinery_t() { starts.clear(); }

// The generator advances with each join cut, so results depend on join order, and repeating them
// needs another call with the same value.
void finger_joinery_t::seed(int value) {
  seeded = value != 0;
  if (seeded) rng.seed(uint32_t(value));
}

bool finger_joinery_t::supports(const plate_join_p& join) const { return !join->is_split(); }

// Divides the join into n segments owned in rotation, plate (start + i) % P holding segment i, and
// cuts each segment out of every other plate. The steps before the loop adjust start and n until
// the first and last segments fall to the corner owners.
void finger_joinery_t::subtract(const plate_join_p& join, subtract_t& cutters) const {
  PLATE_JOINERY_CHECK(supports(join), "supports(join)");
  PLATE_JOINERY_CHECK(join->middles.empty(), "!join->middles.size()");
  // 1. The finger range: the join less the corner blocks at its ends.
  const vorn::Box<double> range = usable_range(*join);
  const double lo = range.min, hi = range.max;
  const std::vector<plate_p> plates = join->unique_plates();
  PLATE_JOINERY_CHECK(plates.size() > 1, "plates.size() > 1");
  const int P = int(plates.size());
  // 2. The number of segments.
  int n;
  if (join->is_trivial()) {
    n = 1;
  } else if (join->is_x()) {
    n = 2;
  } else {
    int count = finger_count;
    if (count == 0) {
      if (finger_width == 0)
        throw settings_error("finger_joinery: one of finger_count and finger_width must be nonzero");
      // A range of 10 with a width of 3 rounds to 3 segments, so the actual length only
      // approximates finger_width.
      count = int(std::round((hi - lo) / finger_width));
    }
    // With at least P + 1 segments every plate holds one and the first owner holds two; two plates
    // get at least 3.
    n = std::max(count, P + 1);
  }
  // 3. Corner owners, then the first owner.
  int owner[2];
  for (int k = 0; k < 2; k++) {
    owner[k] = P;
    if (!join->ends[k]) continue;
    auto found = starts.find(join->ends[k]);
    if (found != starts.end()) owner[k] = index_of(plates, found->second);
  }
  // Drawn even when an x join or a corner owner overrides it below, so each join uses one draw.
  int start = seeded ? random_int(rng, 0, 1) : 0;
  int forced_start = 0;
  if (join->is_x()) {
    PLATE_JOINERY_CHECK(plates.size() == 2, "plates.size() == 2");
    forced_start = notch_start(join) == plates[0] ? 0 : 1;
    start = forced_start;
  }
  if (owner[0] < P) {
    start = owner[0];
    PLATE_JOINERY_CHECK(start % P == owner[0], "start % plates.size() == owner[0]");
    // Adds the fewest segments, at most P - 1, that bring the rotation round to the far owner.
    // With P = 2, n = 3, start = 0 and owner[1] = 1, mod(-1, 2) adds 1, and segment 4 goes to
    // plate (0 + 3) % 2 = 1.
    if (owner[1] < P) n += mod(1 - n - start + owner[1], P);
  } else if (owner[1] < P) {
    // With only the far end owned, n stays and the start shifts: P = 2, n = 3 and owner[1] = 1
    // give start 1, and the last segment goes to (1 + 2) % 2 = 1.
    start = mod(1 - n + owner[1], P);
  }
  if (owner[1] < P) PLATE_JOINERY_CHECK((start + n - 1) % P == owner[1], "(start + n-1) % plates.size() == owner[1]");
  // An x join has exactly two halves, so corner owners that would add a segment or change the
  // start contradict the notch and stop here.
  if (join->is_x()) {
    PLATE_JOINERY_CHECK(n == 2, "n == 2");
    PLATE_JOINERY_CHECK(start == forced_start, "start == forced_start");
  }
  if (join->is_trivial()) PLATE_JOINERY_CHECK(n == 1, "n == 1");
  // 4. Segments and their cutters: every plate but the owner loses the
  //    owner's band, a little past its outline where the notch reaches it.
  const double len = (hi - lo) / n;
  static const vorn::Vector<int, 2> sides[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (int i = 0; i < n; i++) {
    // The end segments stretch over the corner blocks, handing each block to its corner's owner.
    // For a join from 0 to 10 with 0.5 blocks and n = 3, the segments are 0 to 3.5, 3.5 to 6.5 and
    // 6.5 to 10.
    const vorn::Box<double> segment(i == 0 ? join->box.min : lo + i * len,
                                    i == n - 1 ? join->box.max : lo + (i + 1) * len);
    const plate_p& holder = plates[(start + i) % P];
    for (const plate_p& p : plates) {
      if (p == holder) continue;
      const Vec2 d = join_direction(*join, *p);
      const box_t<2> B = cartesian(segment, join_strip(*join, p));
      box_t<2> R = B;
      const double g = probe_fraction * p->height;
      for (const auto& side : sides) {
        // Probes use the unextended B, so growing one side does not shift the test of the next.
        // Sides where the plate continues keep their exact position, because that edge meets the
        // neighbouring finger.
        if (!plate_ends(*p, d, B, side)) continue;
        const int axis = side[0] != 0 ? 0 : 1;
        if (side[axis] < 0) R.min[axis] -= g;
        else R.max[axis] += g;
      }
      cutters[p].push_back(axis_rect(d, R));
    }
  }
}

}  // namespace plate_joinery
}  // namespace plyvex
