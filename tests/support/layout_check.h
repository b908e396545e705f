// An independent check of a finished layout, shared by the layout tests and
// the nesting benchmark: it re-places every part's polygons where the
// placement says (bbox minimum corner at `position`, turned by `angle`
// degrees about it) and measures, with the polygon library's Boolean
// intersection, what the layout promises: each part placed once or reported
// as unplaced, every placed part inside its sheet, no two parts on a page
// sharing area. Nothing of the packers is used, so a packer that miscounts
// its own boxes or clearances is still caught.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fab/geom/layout.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"

namespace plyvex_test {

using plyvex::LayoutInfo;
using plyvex::Layout_t;
using plyvex::part_p;
using plyvex::part_t;
using vorn::Vec2;

// The part's polygons (outer border, holes, islands) in page coordinates.
inline std::vector<std::vector<Vec2>> placed_polygons(const LayoutInfo& placed) {
  const double a = placed.angle * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const Vec2 origin = placed.part->bbox.min;
  std::vector<std::vector<Vec2>> out;
  for (const auto& poly : placed.part->polygons) {
    std::vector<Vec2> moved;
    moved.reserve(poly.size());
    for (const Vec2& p : poly) {
      const Vec2 d = p - origin;
      moved.push_back(placed.position + Vec2(c * d.x - s * d.y, s * d.x + c * d.y));
    }
    out.push_back(std::move(moved));
  }
  return out;
}

inline std::string name_of(const part_p& p) { return p->name.empty() ? std::string("(unnamed)") : p->name; }

struct layout_report {
  size_t pages = 0, placements = 0;
  double mean_coverage = 0;  // placed area over sheet area, averaged over pages
  std::vector<std::string> overlapping;  // "a & b (page n, area x)"
  std::vector<std::string> outside;      // part names, with how far out
  std::vector<std::string> lost;         // neither placed nor reported
  std::vector<std::string> repeated;     // placed twice, or placed and reported
  std::vector<std::string> check_errors; // the Boolean check itself failed
  bool sound() const {
    return overlapping.empty() && outside.empty() && lost.empty() && repeated.empty() && check_errors.empty();
  }
  std::string summary() const {
    std::string s;
    auto add = [&](const char* what, const std::vector<std::string>& list) {
      for (size_t i = 0; i < list.size() && i < 8; i++) s += std::string(what) + ": " + list[i] + "\n";
      if (list.size() > 8) s += std::string(what) + ": ... " + std::to_string(list.size() - 8) + " more\n";
    };
    add("overlap", overlapping);
    add("outside", outside);
    add("lost", lost);
    add("repeated", repeated);
    add("check failed", check_errors);
    return s;
  }
};

// area_tolerance: intersection area (square sheet units) below which two
// parts count as touching, not overlapping; length_tolerance: how far a
// vertex may lie beyond the sheet's edge.
inline layout_report check_layout(const Layout_t& layout, const std::vector<part_p>& parts,
                                  const std::vector<part_p>& reported, Vec2 sheet, double area_tolerance,
                                  double length_tolerance) {
  layout_report r;
  r.pages = layout.size();
  std::map<const part_t*, int> seen;
  for (const part_p& p : reported) seen[p.get()]++;
  double coverage = 0;
  for (size_t page = 0; page < layout.size(); page++) {
    struct placed_t {
      part_p part;
      std::vector<std::vector<Vec2>> polys;
      plyvex::box_t<2> box;
    };
    std::vector<placed_t> placed;
    double area = 0;
    for (const LayoutInfo& info : layout[page]) {
      r.placements++;
      seen[info.part.get()]++;
      placed_t p{info.part, placed_polygons(info), {}};
      for (const auto& poly : p.polys)
        for (const Vec2& q : poly) p.box = p.box.add(q);
      area += plyvex::poly_area(p.polys);
      if (!p.polys.empty()) {
        double out = 0;
        for (const Vec2& q : p.polys[0])
          out = std::max({out, -q.x, -q.y, q.x - sheet.x, q.y - sheet.y});
        if (out > length_tolerance)
          r.outside.push_back(name_of(info.part) + " (page " + std::to_string(page) + ", " + std::to_string(out) +
                              " beyond the edge)");
      }
      placed.push_back(std::move(p));
    }
    coverage += area / (sheet.x * sheet.y);
    // Pairs whose boxes meet, measured by the Boolean intersection.
    std::vector<size_t> order(placed.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return placed[a].box.min.x < placed[b].box.min.x; });
    for (size_t ii = 0; ii < order.size(); ii++) {
      const placed_t& a = placed[order[ii]];
      for (size_t jj = ii + 1; jj < order.size(); jj++) {
        const placed_t& b = placed[order[jj]];
        if (b.box.min.x > a.box.max.x) break;
        if (b.box.min.y > a.box.max.y || a.box.min.y > b.box.max.y) continue;
        if (a.part == b.part) continue;  // counted as repeated
        try {
          const double shared = plyvex::poly_area(plyvex::polygon_intersection(a.polys, b.polys));
          if (shared > area_tolerance)
            r.overlapping.push_back(name_of(a.part) + " & " + name_of(b.part) + " (page " + std::to_string(page) +
                                    ", area " + std::to_string(shared) + ")");
        } catch (const std::exception& e) {
          r.check_errors.push_back(name_of(a.part) + " & " + name_of(b.part) + ": " + e.what());
        }
      }
    }
  }
  if (!layout.empty()) r.mean_coverage = coverage / double(layout.size());
  for (const part_p& p : parts) {
    auto it = seen.find(p.get());
    const int n = it == seen.end() ? 0 : it->second;
    if (n == 0) r.lost.push_back(name_of(p));
    if (n > 1) r.repeated.push_back(name_of(p) + " x" + std::to_string(n));
  }
  // A placement of a part that was never handed in.
  std::set<const part_t*> known;
  for (const part_p& p : parts) known.insert(p.get());
  for (const auto& [part, n] : seen)
    if (!known.count(part)) r.repeated.push_back("a part that was not in the input (x" + std::to_string(n) + ")");
  return r;
}

// Per page, the placements sorted by part name: (name, x, y, angle). Two
// runs of a reproducible packer give equal signatures (page order counts,
// the order of placements within a page does not).
using layout_signature_t = std::vector<std::vector<std::tuple<std::string, double, double, double>>>;
inline layout_signature_t layout_signature(const Layout_t& layout) {
  layout_signature_t sig;
  for (const auto& page : layout) {
    sig.emplace_back();
    for (const LayoutInfo& info : page)
      sig.back().emplace_back(info.part->name, info.position.x, info.position.y, info.angle);
    std::sort(sig.back().begin(), sig.back().end());
  }
  return sig;
}

}  // namespace plyvex_test
