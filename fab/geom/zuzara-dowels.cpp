#include "fab/geom/zuzara-dowels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/zuzara-fitting.h"
#include "vorn/format.h"

namespace plyvex {
namespace slicer {
namespace {

// Below this a diameter or tool radius counts as none.
constexpr double no_length = 1e-6;
// Centres closer than this in both coordinates are one dowel.
constexpr double same_centre = 1e-8;
// Dowel kinds: a cross of two strips, a slot strip across or along.
constexpr int cross_dowel = 12, slot_dowel = 13, slot_dowel_along = 14;

// The ends of every strip are cut at 45 degrees by this fraction of D.
double chamfer(double D) { return D / 16; }

// A strip D wide from -h to h, centred on x, its corners chamfered.
std::vector<Vec2> slot_piece(double x, double h, double D) {
  const double c = chamfer(D), s = D / 2 - c;
  return {Vec2(x + D / 2, -(h - c)), Vec2(x + D / 2, h - c), Vec2(x + s, h),          Vec2(x - s, h),
          Vec2(x - D / 2, h - c),    Vec2(x - D / 2, -(h - c)), Vec2(x - s, -h),     Vec2(x + s, -h)};
}

// The lower half of a cross dowel, centred on x: the chamfered strip with a
// slot sd wide from its lower end to its middle, narrowed to sd / 2 between
// D and 2D above the lower end when `narrowed`.
std::vector<Vec2> cross_piece_lower(double x, double h, double D, double sd, bool narrowed) {
  const double c = chamfer(D), s = D / 2 - c;
  std::vector<Vec2> p = {Vec2(x + s, -h),          Vec2(x + D / 2, -(h - c)), Vec2(x + D / 2, h - c),
                         Vec2(x + s, h),           Vec2(x - s, h),            Vec2(x - D / 2, h - c),
                         Vec2(x - D / 2, -(h - c)), Vec2(x - s, -h),           Vec2(x - sd / 2, -h)};
  if (narrowed)
    p.insert(p.end(), {Vec2(x - sd / 2, -(h - D)), Vec2(x - sd / 4, -(h - D)), Vec2(x - sd / 4, -(h - 2 * D)),
                       Vec2(x - sd / 2, -(h - 2 * D))});
  p.insert(p.end(), {Vec2(x - sd / 2, 0), Vec2(x + sd / 2, 0)});
  if (narrowed)
    p.insert(p.end(), {Vec2(x + sd / 2, -(h - 2 * D)), Vec2(x + sd / 4, -(h - 2 * D)), Vec2(x + sd / 4, -(h - D)),
                       Vec2(x + sd / 2, -(h - D))});
  p.push_back(Vec2(x + sd / 2, -h));
  return p;
}

// The upper half, the lower one mirrored about the x axis: its slot runs
// from the upper end to the middle.
std::vector<Vec2> cross_piece_upper(double x, double h, double D, double sd, bool narrowed) {
  const double c = chamfer(D), s = D / 2 - c;
  std::vector<Vec2> p = {Vec2(x + s, -h), Vec2(x + D / 2, -(h - c)), Vec2(x + D / 2, h - c), Vec2(x + s, h),
                         Vec2(x + sd / 2, h)};
  if (narrowed)
    p.insert(p.end(), {Vec2(x + sd / 2, h - D), Vec2(x + sd / 4, h - D), Vec2(x + sd / 4, h - 2 * D),
                       Vec2(x + sd / 2, h - 2 * D)});
  p.insert(p.end(), {Vec2(x + sd / 2, 0), Vec2(x - sd / 2, 0)});
  if (narrowed)
    p.insert(p.end(), {Vec2(x - sd / 2, h - 2 * D), Vec2(x - sd / 4, h - 2 * D), Vec2(x - sd / 4, h - D),
                       Vec2(x - sd / 2, h - D)});
  p.insert(p.end(), {Vec2(x - sd / 2, h), Vec2(x - s, h), Vec2(x - D / 2, h - c), Vec2(x - D / 2, -(h - c)),
                     Vec2(x - s, -h)});
  return p;
}

// The corners as an outline, with dogbones of radius r at its inner corners
// unless r is none.
std::vector<Vec2> with_bones(const std::vector<Vec2>& corners, double r) {
  if (std::abs(r) < no_length) return corners;
  std::vector<Vec2> out;
  AddBonesToPath(corners, out, r);
  return out;
}

}  // namespace

bool wants_flat_dowels(const prop_manager& props) {
  const int sides = props.get_value_of<int>("dowel_sides");
  return props.get_value_of<bool>("do_dowels") && std::abs(props.get_value_of<double>("dowel_diameter")) >= no_length &&
         (sides == cross_dowel || sides == slot_dowel || sides == slot_dowel_along);
}

std::vector<DowelInfo> gather_dowels(const std::vector<slice_p>& slices, double& right_edge) {
  right_edge = std::numeric_limits<double>::lowest();
  std::vector<DowelInfo> infos;
  for (size_t i = 0; i < slices.size(); i++)
    for (const part_p& part : slices[i]->parts) {
      for (const Vec2& c : part->biscuit_points) {
        auto known = std::find_if(infos.begin(), infos.end(), [&](const DowelInfo& d) {
          return std::abs(d.position.x - c.x) < same_centre && std::abs(d.position.y - c.y) < same_centre;
        });
        if (known == infos.end()) {
          infos.push_back(DowelInfo{c, i, i});
        } else {
          known->first_slice = std::min<uint64_t>(known->first_slice, i);
          known->last_slice = std::max<uint64_t>(known->last_slice, i);
        }
      }
      right_edge = std::max(right_edge, part->bbox.max.x);
    }
  return infos;
}

void flat_dowels(std::vector<slice_p>& slices, const prop_manager& props) {
  // 1. The gate and the sizes.
  if (!wants_flat_dowels(props)) return;
  double D = props.get_value_of<double>("dowel_diameter");
  const double sd = props.get_value_of<double>("stock_depth");
  const double r = props.get_value_of<double>("tool_diameter") / 2;
  const double slice_depth = props.get_value_of<double>("slice_depth");
  int kind = props.get_value_of<int>("dowel_sides");
  // 2. A strip is never narrower than the stock is thick.
  if (D <= sd) {
    post("dowel diameter is too small - modifying\n");
    D = sd;
  }
  // 3. Two slots of the stock's thickness need a strip twice as wide.
  if (kind == cross_dowel && D < 2 * sd) {
    post("can't fabricate a cross dowel this small - changing to slot\n");
    kind = slot_dowel;
  }
  // 4. The dowels, from the centres the parts recorded.
  double x = 0;
  const std::vector<DowelInfo> infos = gather_dowels(slices, x);
  // 5. One slice of pieces per dowel, right of every part.
  for (const DowelInfo& info : infos) {
    const double L = slices.at(info.last_slice)->depth - slices.at(info.first_slice)->depth;
    const double h = L / 2;
    if (!(h > chamfer(D)))
      throw invalid_input_error(vorn::format_helper(
          "the flat dowel at (%g, %g) runs %g from slice %d to slice %d, too short for the chamfered ends of a "
          "strip %g wide",
          info.position.x, info.position.y, L, slices.at(info.first_slice)->index,
          slices.at(info.last_slice)->index, D));
    x += 1.5 * D;
    std::vector<std::vector<Vec2>> outlines;
    if (kind != cross_dowel) {
      outlines.push_back(slot_piece(x, h, D));
    } else {
      const bool narrowed = std::sqrt(2.0) * r < sd / 4 && h >= 2.5 * D;
      outlines.push_back(with_bones(cross_piece_lower(x, h, D, sd, narrowed), r));
      if (narrowed) {
        outlines.emplace_back();
        push_back_slot(Vec2(x, h - 1.5 * D), sd, D, r, outlines.back());
      }
      x += 1.5 * D;
      outlines.push_back(with_bones(cross_piece_upper(x, h, D, sd, narrowed), r));
      if (narrowed) {
        outlines.emplace_back();
        push_back_slot(Vec2(x, -(h - 1.5 * D)), sd, D, r, outlines.back());
      }
    }
    slices.push_back(make_slice("Dowel", mat_t<3>::id(), int(slices.size()), slice_depth, outlines, props));
  }
}

}  // namespace slicer
}  // namespace plyvex
