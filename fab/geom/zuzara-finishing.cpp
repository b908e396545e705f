/*
 * Marks finished slices for assembly: outlines of the parts above, names, biscuit or dowel holes,
 * and errors for thin or unconnected parts. biscuit drives the joining. With dowels on it runs
 * manual_dowel and then cut_dowel_holes; otherwise it calls find_biscuit for the parts of one
 * slice against the next. Both ways merge part ids in one union-find, which
 * complain_about_multiple_components reads last, so the holes must be placed before it runs. Parts
 * are shared pointers changed in place, and their biscuit_points carry the centres on to later
 * steps.
 */
#include "fab/geom/zuzara-finishing.h"

#include <boost/random/mersenne_twister.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/props.h"
#include "fab/geom/fits-map.h"
#include "fab/geom/parallel.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon-simplify.h"
#include "fab/geom/polygon.h"
#include "fab/geom/run-state.h"
#include "fab/geom/zuzara-fitting.h"
#include "fab/geom/zuzara.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace slicer {
namespace {

const Vec3 outline_color(1, 1, 0);
const Vec3 tick_color(0.6, 0.2, 1.0);
const Vec3 hole_color(0, 1, 0);
const Vec3 cut_color(0, 0, 1);

// Assembly outlines: the jitter that keeps outline points off R's edges is
// this fraction of the drawn part's larger side.
const double outline_jitter = 1e-6;
// Letter spacing of part labels, in glyph units.
const double label_spacing = 0.3;
// Tick directions of the eight bits of a mark code, degrees.
const double bit_to_angle[8] = {0, 90, 180, 270, 45, 135, 225, 315};
// Codes are drawn with eight bits.
const int max_mark_code = 256;
// Diameter of the hexagonal dowel stock, inches.
const double hex_dowel_diameter = 0.2756;
// Below this a length counts as none (tool radius, dowel diameter).
const double no_length = 1e-6;
// More sides than this is no dowel a tool can cut.
const int max_dowel_sides = 1024;

// The part's address serves as its id, so a part listed twice counts once, and the id holds only
// while the part is alive.
long id_of(const part_p& part) { return long(reinterpret_cast<std::intptr_t>(part.get())); }

// u * 2a - a with u from the generator's next output; a draw of a or more
// is drawn again.
double jitter(boost::random::mt19937& gen, double a) {
  // Output 0 gives -a and 2^31 gives 0, so results lie in [-a, a). a must be above 0: with a = 0
  // each draw is 0, which is not below a, and the loop would not end.
  for (;;) {
    const double v = double(gen()) * (1.0 / 4294967296.0) * 2 * a - a;
    if (v < a) return v;
  }
}

// The stretches of the closed loop lying inside the region of the tree.
std::vector<std::vector<Vec2>> inside_stretches(const std::vector<Vec2>& loop, const abb_tree_t<2>& region) {
  std::vector<std::vector<Vec2>> out;
  if (loop.empty()) return out;
  // Starting from the last corner makes the closing edge the first one walked. If that corner is
  // inside and the loop crosses the border, the first stretch begins there and the last ends
  // there; the two are not joined.
  Vec2 prev = loop.back();
  const bool start_inside = region.inside(prev);
  bool inside = start_inside;
  if (inside) out.push_back({prev});
  for (const Vec2& p : loop) {
    std::vector<ray_intersection_result_t<2>> hits;
    region.ray_intersection(prev, p, hits);
    // The crossings must come in order along the edge, because each one flips between inside and
    // outside. A crossing point belongs to the stretch it opens or closes.
    std::sort(hits.begin(), hits.end());
    for (const auto& hit : hits) {
      if (!inside) out.emplace_back();
      out.back().push_back(hit.point);
      inside = !inside;
    }
    if (inside) out.back().push_back(p);
    prev = p;
  }
  const bool last_inside = start_inside;
  VORN_ASSERT(inside == last_inside);
  return out;
}

// The region of P that outlines may cover: P shrunk by the inset, clean.
std::vector<std::vector<Vec2>> outline_region(const part_p& p, double inset) {
  auto shrunk = split_polygons(clamped_polygon_offset(p->polygons, -inset, 2), 0);
  return polygon_intersection(shrunk, p->polygons);
}

}  // namespace

void outline(std::vector<slice_p>& slices, double inset) {
  if (slices.size() < 2) return;
  // 1. In the order of the draws, every lower part with the jittered
  // outlines of the upper parts whose boxes meet its own: the jitter is one
  // sequence over all of them.
  struct drawing_t {
    part_p part;
    std::vector<std::vector<Vec2>> moved;  // upper outlines to draw on the part, in order
    std::vector<std::vector<Vec2>> stretches;
    collecting_sink messages;
  };
  std::vector<std::unique_ptr<drawing_t>> drawings;
  // A fixed seed and serial draws give the same jitter on each run, whatever the number of worker
  // threads.
  boost::random::mt19937 gen(5489);
  for (size_t i = 1; i < slices.size(); i++) {
    const slice_p& lower = slices[i - 1];
    const slice_p& upper = slices[i];
    for (const part_p& p : lower->parts) {
      std::unique_ptr<drawing_t> d;
      for (const part_p& q : upper->parts) {
        if (!p->bbox.intersects(q->bbox)) continue;
        if (!d) {
          d = std::make_unique<drawing_t>();
          d->part = p;
        }
        const Vec2 extent = q->bbox.dims();
        // For an upper part 10 by 4 the jitter is at most 1e-5. A box without extent gives a = 0,
        // for which jitter would never return, hence the test below.
        const double a = outline_jitter * std::max(extent.x, extent.y);
        for (const auto& polygon : q->polygons) {
          std::vector<Vec2> moved = polygon;
          if (a > 0)
            for (Vec2& pt : moved) {
              pt.x += jitter(gen, a);
              pt.y += jitter(gen, a);
            }
          d->moved.push_back(std::move(moved));
        }
      }
      if (d) drawings.push_back(std::move(d));
    }
  }
  // 2. Each part's region and the stretches inside it, parts side by side
  // (each has its own messages, given on in order below).
  parallel_for(drawings.size(), worker_threads(), [&](size_t k) {
    // Each worker writes to its own drawing and only reads the parts; the labels wait for the
    // serial step 3.
    drawing_t& d = *drawings[k];
    scoped_console_sink keep(d.messages);
    const auto r = outline_region(d.part, inset);
    if (r.empty()) return;  // nothing of the part is left to draw on
    const boost::shared_ptr<abb_tree_t<2, 1>> region = polygon_tree(r);
    for (const auto& moved : d.moved)
      for (auto& stretch : inside_stretches(moved, *region)) d.stretches.push_back(std::move(stretch));
  });
  // 3. The outlines onto the parts, in order.
  for (const auto& d : drawings) {
    for (const auto& [kind, text] : d->messages.messages()) current_console_sink().write(kind, text);
    for (const auto& stretch : d->stretches) d->part->add_raw_label(stretch, outline_color);
  }
}

// ---- Labels, thinness and connectivity ------------------------------------

void label(part_p part) {
  if (part->name.empty()) return;
  const double w = get_width_of(part->name, label_spacing);
  const Vec2 box = part->bbox.dims();
  const double W = box.x, H = box.y;
  if (!(std::max(W, H) > 0)) return;  // nothing to write on
  Vec2 centre = part->bbox.ctr();
  // Fallback if no grid finds a spot: the text fills the box's height or width, whichever binds
  // first. With W = 10, H = 4 and w = 5 that is min(4, 2) = 2. The 0.8 floor also keeps a zero
  // width from being a divisor.
  double height = std::min(H, W / std::max(0.8, w));
  // Begins with a coarse grid and halves the cell size only while no place is found, so slender
  // parts get the finer grids. The first success wins, even if a finer grid would allow larger
  // text.
  for (int n = 32; n <= 1024; n *= 2) {
    const double spacing = std::max(W, H) * 1.0001 / n;
    const fits_map_t map(spacing, part->bbox, part->polygons);
    const double e = spacing / 10;
    Vec2 at;
    double s = 0;
    map.place(Vec2(w * e, e), at, s);
    if (s != 0) {
      // The box handed to place has half-height e and s is its scale, so the full height is 2 * e
      // * s: e = 0.1 and s = 20 give 4.
      height = 2 * e * s;
      centre = at;
      break;
    }
  }
  part->do_label_at(part->name, centre, 0.9 * height, Vec2(1, 0));
}

void label(slice_p slice) {
  for (const part_p& part : slice->parts) label(part);
}

void check_thinness(part_p part, double width) {
  const auto simple = polygon_simplify(part->polygons, 1e-4);
  const auto shrunk = polygon_offset(simple, -width, true);
  std::vector<std::vector<Vec2>> thin;
  for (auto loop : split_polygons(shrunk, -1)) {
    const double area = signed_poly_area(loop);
    // Loops of up to width^2 / 10 are dropped; for width 0.2 that is 0.004. Loops with negative
    // area are turned round so that they count as filled in the intersection below.
    if (!(std::abs(area) > width * width / 10)) continue;
    if (area < 0) std::reverse(loop.begin(), loop.end());
    thin.push_back(std::move(loop));
  }
  const auto found = polygon_intersection(thin, part->polygons);
  if (!found.empty()) part->errors.push_back(error_p(new thin_part_error_t(found)));
}

void complain_about_multiple_components(const std::vector<slice_p>& slices, union_find_t& joined,
                                        std::vector<error_p>& errors) {
  for (const slice_p& slice : slices) {
    const auto& parts = slice->parts;
    for (size_t i = 0; i < parts.size(); i++)
      for (size_t j = i + 1; j < parts.size(); j++) {
        if (parts[i] == parts[j]) continue;
        const std::string &a = parts[i]->name, &b = parts[j]->name;
        // Parts of one slice whose names agree up to the colon count as tied together: "A:1" and
        // "A:2" share "A". Names without a colon are not merged here. The merge goes into the
        // caller's joined.
        const size_t ca = a.find(':'), cb = b.find(':');
        if (ca != std::string::npos && ca == cb && a.compare(0, ca, b, 0, cb) == 0)
          joined.merge(id_of(parts[i]), id_of(parts[j]));
      }
  }
  // Slivers the area filter marked are not cut: they split nothing.
  auto filtered = [](const part_p& part) {
    for (const error_p& e : part->errors)
      if (dynamic_cast<const part_too_small_error_t*>(e.get())) return true;
    return false;
  };
  std::unordered_map<long, size_t> number;
  // Components are numbered from 0 in the order their first part appears, since size() is read
  // before the entry goes in. The numbering therefore does not depend on the addresses used as
  // ids.
  for (const slice_p& slice : slices)
    for (const part_p& part : slice->parts)
      if (!filtered(part)) number.emplace(joined.find(id_of(part)), number.size());
  if (number.size() <= 1) return;
  std::vector<std::vector<part_p>> components(number.size());
  for (const slice_p& slice : slices)
    for (const part_p& part : slice->parts) {
      if (filtered(part)) continue;
      auto it = number.find(joined.find(id_of(part)));
      if (it == number.end()) it = number.emplace(joined.find(id_of(part)), components.size()).first;
      if (it->second >= components.size()) components.resize(it->second + 1);
      components[it->second].push_back(part);
    }
  error_p error(new multiple_components_error_t(components));
  post("warning: %s\n", error->str().c_str());
  errors.push_back(error);
}

// ---- Biscuits --------------------------------------------------------------

namespace {

bool bit_set(const std::vector<bool>& bits, size_t b) { return b < bits.size() && bits[b]; }

void set_bit(std::vector<bool>& bits, size_t b) {
  if (bits.size() <= b) bits.resize(b + 1, false);
  bits[b] = true;
}

// The smallest code free around prev and cur, taken for cur and next.
int take_code(mark_bits_t& bits, const slice_p& prev, const slice_p& cur, const slice_p& next) {
  const std::vector<bool> below = bits[prev.get()], here = bits[cur.get()];
  // Bits used on prev or cur are passed over: with bit 0 set below and bits 0 and 1 here, b is 2
  // and the mark is 3. Marks start at 1 because code 0 would draw no ticks. next needs no test
  // when slices are taken in order, as a bit it holds was set on cur as well.
  size_t b = 0;
  while (bit_set(below, b) || bit_set(here, b)) b++;
  set_bit(bits[cur.get()], b);
  set_bit(bits[next.get()], b);
  const int mark = int(b) + 1;
  VORN_ASSERT(mark < max_mark_code);
  return mark;
}

// One polyline per set bit, each holding the ticks of the bits so far.
std::vector<std::vector<Vec2>> make_mark(int code, Vec2 x, double length) {
  std::vector<std::vector<Vec2>> mark;
  std::vector<Vec2> ticks;
  for (int j = 0; j < 8; j++) {
    // Code 5 has bits 0 and 2, so it yields two polylines: one tick up, then that tick again
    // followed by one down. Sine goes with x and cosine with y, so 0 degrees points along +y and
    // 90 along +x.
    if (!(code & (1 << j))) continue;
    const double theta = bit_to_angle[j] * M_PI / 180;
    ticks.push_back(x);
    ticks.push_back(x + 1.25 * length * Vec2(std::sin(theta), std::cos(theta)));
    mark.push_back(ticks);
  }
  return mark;
}

// Where an S-sized square fits in the overlap near T.
bool find_mark_spot(const std::vector<std::vector<Vec2>>& overlap, Vec2 target, Vec2 search, Vec2& x) {
  const bool inside = polygon_inside(overlap, target);
  if (inside && polygon_inside(overlap, box_t<2>(target - search, target + search))) {
    x = target;
    return true;
  }
  const Vec2 near = inside ? target : polygon_closest_point(overlap, target);
  const double m = std::min(search.x, search.y);
  // The cells stay m / 3 wide and only the window doubles, from about 5.3 to 85 times m each way,
  // so nearby spots are looked for on a small map first.
  for (int step = 16; step <= 256; step *= 2) {
    const double reach = step * 0.9999 * m / 3;
    const fits_map_t map(m / 3, box_t<2>(near - Vec2(reach, reach), near + Vec2(reach, reach)), overlap);
    if (map.place_near(search, target, x)) return true;
  }
  return false;
}

part_p biscuit_piece(Vec2 x, double length, double gap_spacing, double min_point_spacing, double gap_size) {
  const double h = length / 2;
  part_p piece(new part_t(gap_spacing, min_point_spacing));
  piece->install_polygon({Vec2(x.x - h, x.y - h), Vec2(x.x + h, x.y - h), Vec2(x.x + h, x.y + 2 * h / 3),
                          Vec2(x.x + 2 * h / 3, x.y + h), Vec2(x.x - 2 * h / 3, x.y + h),
                          Vec2(x.x - h, x.y + 2 * h / 3)},
                         cut_color, gap_size);
  return piece;
}

}  // namespace

bool find_biscuit(mark_bits_t& bits, Vec2 size, Vec2 direction, slice_p prev, slice_p cur, int part_index,
                  slice_p next, std::vector<part_p>& pieces, union_find_t& joined, double gap_spacing,
                  double min_point_spacing, double gap_size) {
  const part_p p = cur->parts.at(part_index);
  // The overlap must reach the smaller of two limits. A 10 by 10 part with size (0.5, 1) has 0.5 *
  // 1 * 40 = 20 and 0.05 * 100 = 5, so 5 applies. Being worked out before the loop, it does not
  // shift as holes are cut.
  const double min_overlap = std::min(0.5 * std::max(size.x, size.y) * polygon_length(p->polygons),
                                      0.05 * poly_area(p->polygons));
  const Vec2 extent = p->bbox.dims();
  if (next->parts.empty()) return false;
  // Four tenths of the box from its centre: on a part 10 wide, direction (1, 0) aims 4 to the
  // right, 1 short of the edge.
  const Vec2 target = p->bbox.ctr() + 0.4 * Vec2(extent.x * direction.x, extent.y * direction.y);
  const Vec2 search = 2.5 * size;
  const double side = std::min(size.x, size.y), length = std::max(size.x, size.y);
  bool marked = false;
  for (size_t qi = 0; qi < next->parts.size(); qi++) {
    const part_p& q = next->parts[qi];
    if (!p->bbox.intersects(q->bbox)) continue;
    const auto overlap = polygon_intersection(p->polygons, q->polygons);
    if (overlap.empty() || poly_area(overlap) < min_overlap) continue;
    Vec2 x;
    if (!find_mark_spot(overlap, target, search, x)) continue;
    joined.merge(id_of(p), id_of(q));
    // Clockwise, as every hole of a part.
    std::vector<Vec2> hole = make_rect(x, Vec2(side / 2, side / 2));
    std::reverse(hole.begin(), hole.end());
    // Both parts get the same outline at the same plane coordinates, so the holes line up when the
    // slices are stacked.
    p->install_polygon(hole, hole_color, 0);
    q->install_polygon(hole, hole_color, 0);
    const int code = take_code(bits, prev, cur, next);
    for (const auto& tick : make_mark(code, x, length)) {
      p->add_raw_label(tick, tick_color);
      q->add_raw_label(tick, tick_color);
    }
    part_p piece = biscuit_piece(x, length, gap_spacing, min_point_spacing, gap_size);
    piece->name = vorn::format_helper("L%dP%d-L%dP%d", cur->index, part_index, next->index, int(qi));
    pieces.push_back(piece);
    p->biscuit_points.push_back(x);
    q->biscuit_points.push_back(x);
    marked = true;
  }
  return marked;
}

std::vector<part_p> biscuit(std::vector<slice_p>& slices, std::vector<error_p>& errors, const prop_manager& props,
                            std::vector<Vec2>& points_out) {
  std::vector<part_p> pieces;
  if (slices.empty()) return pieces;
  const double d = props.get_value_of<double>("biscuit_diameter");
  union_find_t joined;
  mark_bits_t bits;
  const int sides = props.get_value_of<int>("dowel_sides");
  const double dowel_d = sides == 6 ? hex_dowel_diameter : props.get_value_of<double>("dowel_diameter");
  // Dowels replace biscuits altogether: this branch returns on its own, with no pieces and
  // points_out untouched, even when no dowel was made.
  if (props.get_value_of<bool>("do_dowels") && std::abs(dowel_d) >= no_length) {
    if (!props.get_value_of<std::vector<Vec2>>("dowel_points").empty()) {
      const dowel_size_t size = dowel_size(props);
      dowel_candidates_t candidates;
      for (size_t i = 0; i < slices.size(); i++)
        for (size_t k = 0; k < slices[i]->parts.size(); k++) candidates[int(i)].insert(int(k));
      std::vector<dowel> dowels;
      manual_dowel(slices, props, candidates, Vec2(size.hole / 2, size.hole / 2), dowels);
      cut_dowel_holes(slices, dowels, size, joined);
    } else {
      post("warning: do_dowels is set but dowel_points is empty: no dowel was made\n");
    }
    complain_about_multiple_components(slices, joined, errors);
    return pieces;
  }
  const double gap_spacing = props.get_value_of<double>("gap_spacing");
  const double min_point_spacing = props.get_value_of<double>("min_point_spacing");
  const double gap_size = props.get_value_of<double>("biscuit_gap_size");
  for (size_t i = 0; i + 1 < slices.size(); i++) {
    // The first slice has none before it and stands in as its own prev, which leaves take_code's
    // result unchanged.
    const slice_p& prev = slices[i == 0 ? 0 : i - 1];
    const slice_p& cur = slices[i];
    const slice_p& next = slices[i + 1];
    // Side and orientation alternate with the slice, so the holes a part shares with the slice
    // below and those with the slice above are aimed at different places. With d = 1 the sizes are
    // 0.5 by 1, then 1 by 0.5.
    const Vec2 direction = i % 2 == 0 ? Vec2(1, 0) : Vec2(0, 1);
    const Vec2 size = i % 2 == 0 ? Vec2(0.5 * d, d) : Vec2(d, 0.5 * d);
    for (size_t k = 0; k < cur->parts.size(); k++) {
      const auto& marks = cur->parts[k]->biscuit_points;
      // cur's parts may already hold centres recorded while the slice before was matched, so just
      // those added from here on are passed out. marks is a reference and sees them arrive.
      const size_t before = marks.size();
      // The opposite side is tried only after a first success.
      if (find_biscuit(bits, size, direction, prev, cur, int(k), next, pieces, joined, gap_spacing,
                       min_point_spacing, gap_size))
        find_biscuit(bits, size, -direction, prev, cur, int(k), next, pieces, joined, gap_spacing, min_point_spacing,
                     gap_size);
      points_out.insert(points_out.end(), marks.begin() + before, marks.end());
    }
  }
  complain_about_multiple_components(slices, joined, errors);
  return pieces;
}

// ---- Dowels ----------------------------------------------------------------

void sweep(int start, int step, std::map<int, int>& result, const std::vector<slice_p>& slices, box_t<2> square) {
  const int n = int(slices.size());
  int i = start;
  for (;;) {
    i += step;
    if (i < 0 || i >= n) return;
    const auto& parts = slices[i]->parts;
    int found = -1;
    for (size_t k = 0; k < parts.size() && found < 0; k++)
      if (polygon_inside(parts[k]->polygons, square)) found = int(k);
    // The first slice with no part around the square ends the sweep, so the slices in result
    // follow on without a gap. The start slice itself is not entered for a step of 1 or -1.
    if (found < 0) return;
    result.emplace(i, found);
    // A step of 0 tests the start slice alone; without this return it would be tested forever.
    if (step == 0) return;
  }
}

void manual_dowel(std::vector<slice_p>& slices, const prop_manager& props, dowel_candidates_t candidates,
                  Vec2 half_size, std::vector<dowel>& out) {
  const auto points = props.get_value_of<std::vector<Vec2>>("dowel_points");
  const double diameter = 2 * std::max(half_size.x, half_size.y);
  for (const Vec2& p : points) {
    // Also checked against dowels already in out on entry. The limit is the full side of the
    // square, since half_size is half a hole.
    auto close =
        std::find_if(out.begin(), out.end(), [&](const dowel& d) { return (d.position - p).magnitude() < diameter; });
    if (close != out.end()) {
      post("dowel point (%g, %g) is within a hole's diameter (%g) of the dowel at (%g, %g): merged into it\n", p.x, p.y,
           diameter, close->position.x, close->position.y);
      continue;
    }
    const box_t<2> square(p - half_size, p + half_size);
    int home = -1;
    part_p home_part;
    // The first candidate slice with a part around the whole square becomes the home; indices
    // outside the lists are skipped. A point that no candidate holds makes no dowel and no
    // message.
    for (const auto& [k, part_indices] : candidates) {
      if (k < 0 || k >= int(slices.size())) continue;
      for (int index : part_indices) {
        if (index < 0 || index >= int(slices[k]->parts.size())) continue;
        if (polygon_inside(slices[k]->parts[index]->polygons, square)) {
          home_part = slices[k]->parts[index];
          break;
        }
      }
      if (home_part) {
        home = k;
        break;
      }
    }
    if (!home_part) continue;
    std::map<int, int> neighbours;
    sweep(home, -1, neighbours, slices, square);
    sweep(home, +1, neighbours, slices, square);
    if (neighbours.empty()) continue;
    dowel d;
    d.position = p;
    // The map is ordered by slice, so its ends are the extremes: home 2 with neighbours 1, 3 and 4
    // gives 1 and 4. This must come before the move below. The home is left out of slice_parts, so
    // cut_dowel_holes adds it itself.
    d.first_slice = std::min(home, neighbours.begin()->first);
    d.last_slice = std::max(home, neighbours.rbegin()->first);
    d.slice_parts = std::move(neighbours);
    d.home_part = home_part;
    out.push_back(std::move(d));
  }
}

dowel_size_t dowel_size(const prop_manager& props) {
  dowel_size_t s;
  s.sides = props.get_value_of<int>("dowel_sides");
  if (s.sides > max_dowel_sides)
    throw invalid_input_error(
        vorn::format_helper("dowel_sides %d: a dowel hole has at most %d sides", s.sides, max_dowel_sides));
  s.stock_depth = props.get_value_of<double>("stock_depth");
  s.kerf = props.get_value_of<double>("kerf");
  s.diameter = s.sides == 6 ? hex_dowel_diameter : props.get_value_of<double>("dowel_diameter");
  const bool flat = s.sides == 12 || s.sides == 13 || s.sides == 14;
  // The same steps as flat_dowels takes for the pieces, so hole and piece agree. With stock 0.25,
  // a cross of diameter 0.2 is raised to 0.25 and then, as 0.5 exceeds that, becomes a slot (13).
  if (flat && s.stock_depth >= s.diameter) s.diameter = s.stock_depth;
  if (s.sides == 12 && 2 * s.stock_depth > s.diameter) s.sides = 13;
  s.hole = s.diameter + s.kerf;
  s.tool_radius = props.get_value_of<double>("tool_diameter") / 2;
  // Tables without the setting (a caller's own) warn about no wall.
  if (props.has_prop("dowel_border_tolerance"))
    s.border_tolerance = props.get_value_of<double>("dowel_border_tolerance");
  return s;
}

std::vector<Vec2> dowel_hole(const dowel_size_t& s, Vec2 c) {
  std::vector<Vec2> hole;
  const double r = std::abs(s.tool_radius) < no_length ? 0 : s.tool_radius;
  const double thick = s.stock_depth + s.kerf;
  switch (s.sides) {
    case 4:
      push_back_slot(c, s.hole, s.hole, r, hole);
      break;
    case 12: {
      // a is half an arm's thickness and b half its reach; the corners run clockwise, as a hole's
      // do. Hole 1 and thickness 0.25 give a = 0.125 and b = 0.5.
      const double a = thick / 2, b = s.hole / 2;
      const std::vector<Vec2> cross = {
          Vec2(c.x + a, c.y - a), Vec2(c.x + a, c.y - b), Vec2(c.x - a, c.y - b), Vec2(c.x - a, c.y - a),
          Vec2(c.x - b, c.y - a), Vec2(c.x - b, c.y + a), Vec2(c.x - a, c.y + a), Vec2(c.x - a, c.y + b),
          Vec2(c.x + a, c.y + b), Vec2(c.x + a, c.y + a), Vec2(c.x + b, c.y + a), Vec2(c.x + b, c.y - a)};
      if (r == 0)
        hole = cross;
      else
        AddBonesToPath(cross, hole, r);
      break;
    }
    case 13:
      push_back_slot(c, s.hole, thick, r, hole);
      break;
    case 14:
      push_back_slot(c, thick, s.hole, r, hole);
      break;
    default:
      // The negative full turn makes the outline clockwise. Its last point repeats the first, so
      // it is dropped.
      push_back_arc(c, Vec2(s.hole / 2, 0), s.sides, -2 * M_PI, hole);
      hole.pop_back();
      break;
  }
  return hole;
}

namespace {

// Warns about and records a hole that would leave less than tolerance of
// material between itself and the part's outline or holes.
void warn_thin_wall(part_t& part, const std::vector<Vec2>& hole, Vec2 position, double tolerance) {
  if (hole.size() < 3 || part.polygons.empty()) return;
  double wall = std::numeric_limits<double>::infinity();
  // The signed distance is negative inside the part, so a corner 0.3 within it counts as a wall of
  // 0.3. A corner outside gives a negative wall, which falls below any tolerance of 0 or more.
  for (const Vec2& corner : hole) wall = std::min(wall, -polygon_signed_distance(part.polygons, corner));
  if (!(wall < tolerance)) return;
  error_p error(new dowel_wall_error_t(position, wall, tolerance));
  post("warning: part %s: %s\n", part.name.c_str(), error->str().c_str());
  part.errors.push_back(error);
}

}  // namespace

void cut_dowel_holes(std::vector<slice_p>& slices, const std::vector<dowel>& dowels, const dowel_size_t& size,
                     union_find_t& joined) {
  for (const dowel& d : dowels)
    for (const auto& [slice, part] : d.slice_parts)
      joined.merge(id_of(slices.at(slice)->parts.at(part)), id_of(d.home_part));
  for (const dowel& d : dowels) {
    const std::vector<Vec2> hole = dowel_hole(size, d.position);
    std::vector<part_p> parts;
    for (const auto& [slice, part] : d.slice_parts) parts.push_back(slices.at(slice)->parts.at(part));
    parts.push_back(d.home_part);
    for (const part_p& part : parts) {
      // Must come before the hole is installed, or its corners would be measured against the hole
      // itself.
      warn_thin_wall(*part, hole, d.position, size.border_tolerance);
      part->install_polygon(hole, hole_color, 0);
      part->biscuit_points.push_back(d.position);
    }
  }
}

}  // namespace slicer
}  // namespace plyvex
