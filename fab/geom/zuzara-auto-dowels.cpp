// Automatic dowel points for stacked and 3D slices.
#include "fab/geom/zuzara-auto-dowels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon.h"
#include "fab/geom/sliceThreeD.h"
#include "fab/geom/triangle.h"
#include "fab/geom/zuzara-finishing.h"
#include "fab/geom/zuzara-split.h"
#include "fab/geom/zuzara.h"
#include "vorn-cgal/constrained-delaunay.h"
#include "vorn/format.h"

namespace plyvex {
namespace slicer {
namespace {

// The generator's seed: the same model and settings give the same points.
const unsigned dowel_seed = 1023;
// Candidates tried per part: the centroid, then random points.
const int attempts_per_part = 32;
// The fixed diameter of a 6-sided dowel.
const double hex_dowel_diameter = 0.2756;
// Corner jitter of the triangulation and seed offset, relative to the set's
// extent and to the longer edge at the seed corner.
const double jitter_fraction = 1e-6;
const double seed_fraction = 1e-6;

// The dowel radius R: half of "kerf" plus the diameter, which is 0.2756 for
// 6 sides and otherwise "dowel_diameter", raised to "stock_depth" for the
// flat dowels (12, 13, 14 sides).
double dowel_radius(const prop_manager& props) {
  const int sides = props.get_value_of<int>("dowel_sides");
  double d = sides == 6 ? hex_dowel_diameter : props.get_value_of<double>("dowel_diameter");
  const double stock_depth = props.get_value_of<double>("stock_depth");
  if ((sides == 12 || sides == 13 || sides == 14) && stock_depth >= d) d = stock_depth;
  return (props.get_value_of<double>("kerf") + d) / 2;
}

// The area centroid of all loops together.
Vec2 area_centroid(const std::vector<std::vector<Vec2>>& polygons) {
  double sx = 0, sy = 0, sc = 0;
  for (const auto& loop : polygons)
    for (size_t m = 0; m < loop.size(); m++) {
      const Vec2 &a = loop[m], &b = loop[(m + 1) % loop.size()];
      const double cross = a.x * b.y - b.x * a.y;
      sx += (a.x + b.x) * cross;
      sy += (a.y + b.y) * cross;
      sc += cross;
    }
  return Vec2(sx, sy) / (3 * sc);
}

// A point drawn uniformly from the triangulated region: a triangle by area
// (cumulative areas, the last one +infinity), then a point in it.
Vec2 random_point(const std::vector<Vec2>& points, const std::vector<vorn::Vec3i>& triangles,
                  const std::vector<double>& cumulative, double total, rng_t& gen) {
  const double u = random_real(gen, 0, total);
  const size_t m = size_t(std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin());
  const vorn::Vec3i& t = triangles[m];
  double s1 = random_unit(gen), s2 = random_unit(gen);
  if (s1 + s2 >= 1) {
    s1 = 1 - s1;
    s2 = 1 - s2;
  }
  return s1 * points[t[0]] + s2 * points[t[1]] + (1 - s1 - s2) * points[t[2]];
}

// The search shared by both forms, over plain slices.
std::vector<Vec2> search(const std::vector<slice_p>& slices, const prop_manager& props) {
  // 1. Every part of every slice still needs a dowel.
  std::map<int, std::set<int>> work;
  for (size_t i = 0; i < slices.size(); i++)
    for (size_t j = 0; j < slices[i]->parts.size(); j++) work[int(i)].insert(int(j));
  std::vector<Vec2> found_points;
  if (work.empty()) return found_points;
  // 2. Generator, radius, inset.
  rng_t gen(dowel_seed);
  const double R = dowel_radius(props);
  const double inset_distance = R + props.get_value_of<double>("dowel_border_tolerance");
  const double min_inset_area = props.get_value_of<double>("dowel_area_tolerance") * M_PI * R * R;
  // 3. Lowest slice first.
  while (!work.empty()) {
    const int k = work.begin()->first;
    const std::set<int> S = work.begin()->second;
    work.erase(work.begin());
    for (int j : S) {
      const part_p part = slices[k]->parts[j];
      // 3.1-3.2 Where a dowel keeps its distance from every edge.
      const auto inset = polygon_offset(part->polygons, -inset_distance, true);
      if (signed_poly_area(inset) < min_inset_area) {
        post("part %stoo small; skipping\n", part->name.c_str());
        continue;
      }
      // 3.3 The inset triangulated, with cumulative areas.
      const auto [points, triangles] = triangulate(inset, gen);
      std::vector<double> cumulative;
      double total = 0;
      for (const vorn::Vec3i& t : triangles) {
        total += triangle_t<2>(points[t[0]], points[t[1]], points[t[2]]).area();
        cumulative.push_back(total);
      }
      if (std::isnan(total) || total == 0) continue;
      cumulative.back() = std::numeric_limits<double>::infinity();
      // 3.4 Candidates: the centroid, then random points of the inset.
      std::map<int, int> best;
      Vec2 best_position;
      for (int a = 1; a <= attempts_per_part; a++) {
        Vec2 c;
        if (a == 1) {
          c = area_centroid(part->polygons);
          if (!polygon_inside(part->polygons, box_t<2>(c, c))) continue;
        } else {
          c = random_point(points, triangles, cumulative, total, gen);
        }
        const box_t<2> square(c - Vec2(R, R), c + Vec2(R, R));
        std::map<int, int> found;
        sweep(k, -1, found, slices, square);
        sweep(k, +1, found, slices, square);
        if (found.size() > best.size()) {
          best = found;
          best_position = c;
        }
        if (best.size() == slices.size() - 1) break;
      }
      // 3.5-3.6 Record the dowel; the parts it passes through are done.
      if (best.empty()) {
        post("missed %s\n", part->name.c_str());
        continue;
      }
      found_points.push_back(best_position);
      for (const auto& [s, p] : best) {
        auto it = work.find(s);
        if (it == work.end()) continue;
        it->second.erase(p);
        if (it->second.empty()) work.erase(it);
      }
    }
  }
  return found_points;
}

}  // namespace

std::pair<std::vector<Vec2>, std::vector<vorn::Vec3i>> triangulate(const std::vector<std::vector<Vec2>>& polygons,
                                                                   rng_t& gen) {
  // 1. Corners and the constraint edges of each loop.
  std::vector<Vec2> points;
  std::vector<vorn::Vec2i> edges;
  box_t<2> box;
  for (const auto& loop : polygons) {
    if (loop.size() < 3)
      throw invalid_input_error(
          vorn::format_helper("triangulate: a polygon has %d corners, fewer than 3", int(loop.size())));
    const int f = int(points.size()), l = f + int(loop.size()) - 1;
    for (const Vec2& p : loop) {
      points.push_back(p);
      box = box.add(p);
    }
    for (int i = f; i < l; i++) edges.emplace_back(i, i + 1);
    edges.emplace_back(l, f);
  }
  // 2. Jitter, two draws per corner.
  const Vec2 size = box.empty() ? Vec2(0, 0) : box.max - box.min;
  const double e = jitter_fraction * std::max(size.x, size.y);
  if (!(e > 0) || !std::isfinite(e)) throw invalid_input_error("triangulate: the polygons have no extent");
  for (Vec2& p : points) {
    p.x += random_real(gen, -e, e);
    p.y += random_real(gen, -e, e);
  }
  // 3. One seed per loop, just right of the way along it at its second
  // corner: outside an outer border, inside a hole.
  std::vector<Vec2> seeds;
  size_t first = 0;
  for (const auto& loop : polygons) {
    const Vec2 &p0 = points[first], &p1 = points[first + 1], &p2 = points[first + 2];
    auto unit = [](Vec2 v) { return v.magnitude() == 0 ? Vec2(1, 0) : v / v.magnitude(); };
    const Vec2 s = unit(p1 - p0) + unit(p2 - p1);
    const Vec2 right = s.magnitude() == 0 ? Vec2(1, 0) : Vec2(s.y, -s.x) / s.magnitude();
    seeds.push_back(p1 + seed_fraction * std::max((p1 - p0).magnitude(), (p2 - p1).magnitude()) * right);
    first += loop.size();
  }
  // 4. The triangles; crossing points the triangulation adds are kept, so
  // every index is valid.
  std::vector<vorn::Vec3i> triangles = constrained_delaunay(points, edges, true, seeds);
  return {points, triangles};
}

std::vector<Vec2> computeAutoDowelPoints(const abb_tree_t<3, 2>& tree, const prop_manager& props, mat_t<3> frame,
                                         std::vector<error_p>& errors) {
  // 1. Slice.
  std::vector<slice_p> slices;
  try {
    slices = zuzara::slice(tree, props, frame);
  } catch (const std::exception& e) {
    errors.push_back(error_p(new exceptional_error_t("slicing error", e)));
    return {};
  }
  // 2.-3. Split to the sheet.
  if (props.get_value_of<bool>("split_large_parts")) {
    const Vec2 sheet = sheet_size(props);
    const double connector = props.get_value_of<double>("max_connector_size");
    const double kerf = props.get_value_of<double>("kerf");
    try {
      for (const slice_p& s : slices) split_large_parts(s, sheet, connector, kerf);
    } catch (const std::exception& e) {
      errors.push_back(error_p(new exceptional_error_t("slicing error", e)));
      return {};
    }
  }
  return search(slices, props);
}

std::vector<Vec2> computeAutoDowelPointsFor3DSlices(const abb_tree_t<3, 2>& tree, const vorn::TriMesh& mesh,
                                                    const prop_manager& props, mat_t<3> frame,
                                                    std::vector<error_p>& errors) {
  std::vector<sliceThreeD_p> slices;
  try {
    slices = slice3d(tree, mesh, props, frame);
  } catch (const std::exception& e) {
    errors.push_back(error_p(new exceptional_error_t("3D slicing error", e)));
    return {};
  }
  return search(as_slices(slices), props);
}

}  // namespace slicer
}  // namespace plyvex
