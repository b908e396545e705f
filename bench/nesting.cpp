// Nesting of the parts of real slicing runs onto sheets: our four layout
// algorithms ("simple", "holeFill", "advanced", "combination", each run
// through the slicer's lay-out stage) against libnest2d's no-fit-polygon
// nester, on the same parts and the same sheet, in one run.
//
// The parts: stacked slices of the sample vase (discs) and of a generated
// model (four tori of different sizes side by side, so every slice gives
// rings whose holes can take the smaller rings), sliced finely enough to
// give at least N parts, of which the first N are nested.
//
// For each layout the program prints sheets used, mean coverage, wall time
// and, checked independently with our polygon library (the Boolean
// intersection of every pair of placed parts on a page whose boxes meet),
// overlapping pairs, parts outside the sheet and parts lost (neither placed
// nor reported as unplaced); then the ratios against libnest2d.
//
// NESTING_DUMP=file appends every layout's placed parts (page, name,
// position) to the file, to compare two builds exactly.
// NESTING_SIZES=125,500 sets the part counts (default 125,500,2000: a sweep
// growing by 4, whose time growth is printed per model and layout).
// NESTING_LAYOUTS=holeFill limits our layouts (default
// simple,holeFill,advanced,combination). NESTING_PHYSICS_MAX=200 skips the
// physics layouts above that many parts (default 125: at 500 they take a
// minute or two each). NESTING_PEER_SECONDS bounds each libnest2d run
// (default 15; the parts it has not placed by then are listed as unplaced
// and the row says it did not finish). NESTING_MODELS=vase limits the
// models (vase, tori). NESTING_PEER_SHAPES=outline gives libnest2d the
// parts' outlines instead of their convex hulls (see run_peer).
//
// The hole-filling layout ("holeFill") passes over the candidates that
// provably cannot rest in a hole; with NESTING_EXHAUSTIVE_MAX=n (default
// 500) it is run again at sizes up to n cutting and dropping every
// candidate, and the two layouts must be the same to the last bit. Its
// counts (holes tried, candidates offered and given a turn, outlines
// measured, bodies cut, drops) are printed for every size: a count that
// grows faster than the part count times its logarithm shows where the
// time growth comes from. Any
// difference there, a failed run of ours or a fault the independent check
// finds in one of our layouts ends the program with status 1. The default
// run takes about two minutes; hole filling runs on one thread (its drops
// are one long sequence), the other layouts as they always do.
#include <benchmark/benchmark.h>

// libnest2d 5 predates C++20: its angle type compares only through
// conversions, which the reversed comparisons of C++20 make ambiguous. An
// exact match, declared before the nester's templates, settles it.
#include <libnest2d/common.hpp>
namespace libnest2d {
inline bool operator==(const Radians& a, const Radians& b) { return double(a) == double(b); }
inline bool operator!=(const Radians& a, const Radians& b) { return double(a) != double(b); }
}  // namespace libnest2d
#include <libnest2d/libnest2d.hpp>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/layout-box2d.h"
#include "fab/geom/layout.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/polygon.h"
#include "fab/geom/stl.h"
#include "fab/geom/zuzara.h"
#include "bench/bench_util.h"
#include "tests/support/layout_check.h"
#include "tools/sample-model.h"
#include "vorn/trimesh.h"

namespace {

namespace fs = boost::filesystem;
using plyvex::Layout_t;
using plyvex::LayoutInfo;
using plyvex::part_p;
using plyvex::part_t;
using plyvex::prop_manager;
using vorn::Vec2;
using vorn::Vec3;

using clock_type = std::chrono::steady_clock;
double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

// Overlap below this area (square inches) is two parts touching; a vertex
// this far past the sheet's edge is rounding.
constexpr double area_tolerance = 1e-6;
constexpr double length_tolerance = 1e-6;

// ---------------------------------------------------------------- models

// A torus about the vertical axis through (cx, 0), major radius R, tube r.
void add_torus(std::vector<plyvex::triangle_t<3>>& out, double cx, double R, double r, int nu, int nv) {
  auto at = [&](int i, int j) {
    const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv, w = R + r * std::cos(v);
    return Vec3(cx + w * std::cos(u), w * std::sin(u), r * std::sin(v));
  };
  for (int i = 0; i < nu; i++)
    for (int j = 0; j < nv; j++) {
      out.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      out.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
}

// Four tori side by side: each horizontal slice through them gives rings,
// the small ones fitting the large ones' holes.
std::vector<plyvex::triangle_t<3>> tori() {
  std::vector<plyvex::triangle_t<3>> out;
  add_torus(out, 0.0, 3.0, 1.2, 72, 24);
  add_torus(out, 6.0, 1.6, 0.6, 48, 16);
  add_torus(out, 9.5, 0.9, 0.35, 40, 12);
  add_torus(out, 11.5, 0.45, 0.2, 32, 10);
  return out;
}

struct model_t {
  std::string name;
  vorn::TriMesh mesh;
  double height = 0;  // extent along the slicing normal (z)
  double parts_per_slice = 0;  // parts a slice gives, on average
};

std::unique_ptr<model_t> load(const std::string& name, const std::vector<plyvex::triangle_t<3>>& triangles,
                              const fs::path& dir, double parts_per_slice) {
  auto m = std::make_unique<model_t>();
  m->name = name;
  const std::string path = (dir / (name + ".stl")).string();
  plyvex::write_stl(path, triangles, true);
  plyvex::safe_read_mesh(m->mesh, path, 1e-7, 1e-5, true, false, OpenMesh::IO::Options());
  double lo = INFINITY, hi = -INFINITY;
  for (auto v : m->mesh.vertices()) {
    lo = std::min(lo, m->mesh.point(v).z);
    hi = std::max(hi, m->mesh.point(v).z);
  }
  m->height = hi - lo;
  m->parts_per_slice = parts_per_slice;
  return m;
}

// ---------------------------------------------------------------- settings

// The slicer's table and the host settings its stages read: stacked slices
// along z, no labels, outlines or biscuits (they do not change what is
// nested), a 48 x 24 in sheet, 0.1 in between parts and a 1/8 in cutter.
void install(prop_manager& props, double slice_depth) {
  plyvex::slicer::install_properties(props);
  props.add_prop<double>("page_width", -1.0, true);
  props.add_prop<double>("page_height", -1.0, true);
  props.add_prop<double>("part_offset", 0.1, true);
  props.add_prop<double>("tool_diameter", 0.125, true);
  props.set_prop<double>("slice_depth", slice_depth);
  props.set_prop<bool>("is_label_parts", false);
  props.set_prop<bool>("is_outline", false);
  props.set_prop<bool>("biscuit", false);
  props.set_prop<bool>("is_check_thinness", false);
}

// The first `count` parts of a stacked slicing fine enough to give them.
std::vector<part_p> parts_of(const model_t& model, int count) {
  double depth = model.height * model.parts_per_slice / (count * 1.05);
  for (int attempt = 0; attempt < 8; attempt++, depth *= 0.8) {
    prop_manager props;
    install(props, depth);
    std::vector<plyvex::slice_p> slices;
    std::vector<part_p> parts, to_nest;
    std::vector<plyvex::error_p> errors;
    std::vector<Vec2> biscuit_points;
    if (!plyvex::slicer::prepare_slices(model.mesh, props, slices, parts, errors) ||
        !plyvex::slicer::process_slices(model.mesh, props, slices, parts, to_nest, errors, biscuit_points, 0)) {
      std::string text;
      for (const auto& e : errors) text += e->str() + "; ";
      throw std::runtime_error("slicing " + model.name + " failed: " + text);
    }
    if (int(to_nest.size()) >= count) {
      to_nest.resize(size_t(count));
      return to_nest;
    }
  }
  throw std::runtime_error("slicing " + model.name + " does not give " + std::to_string(count) + " parts");
}

// A copy each layout may change (boxes, parts nested in holes) on its own.
std::vector<part_p> fresh_copies(const std::vector<part_p>& parts) {
  std::vector<part_p> out;
  for (const part_p& p : parts) {
    part_p copy(new part_t(*p));
    copy->parts_in_holes.clear();
    copy->boxes_of_holes.clear();
    copy->bounding_box();
    out.push_back(copy);
  }
  return out;
}

// ---------------------------------------------------------------- runs

struct result_t {
  bool ran = false;
  std::string failure;  // the stage failed (its errors)
  std::string note;
  double seconds = 0;
  double cap = 0;                // the time cap it hit, 0 when it finished
  std::vector<part_p> unplaced;  // reported by the layout
  plyvex_test::layout_report report;
};

const Vec2 sheet(48, 24);

// One of ours, through the slicer's lay-out stage exactly as a run calls it.
result_t run_ours(const std::string& algorithm, const std::vector<part_p>& input) {
  result_t r;
  prop_manager props;
  install(props, 0.155);
  props.set_prop<std::string>("layout_algorithm", algorithm);
  std::vector<part_p> parts = fresh_copies(input);
  std::vector<Layout_t> layout;
  std::vector<plyvex::error_p> errors;
  const auto t0 = clock_type::now();
  const bool ok = plyvex::slicer::layout_slices(props, layout, parts, errors, 0);
  r.seconds = since(t0);
  r.ran = true;
  for (const auto& e : errors) {
    if (auto u = boost::dynamic_pointer_cast<plyvex::unplaced_part_error_t>(e)) r.unplaced.push_back(u->part);
    else r.failure += e->str() + "; ";
  }
  if (!ok && r.failure.empty() && r.unplaced.empty()) r.failure = "the lay-out stage failed without a record";
  if (const char* dump = std::getenv("NESTING_DUMP")) {
    // Every placed part's page, name and position, exactly, for comparing
    // the layouts of two builds.
    if (FILE* out = std::fopen(dump, "a")) {
      const Layout_t& last = layout.empty() ? Layout_t() : layout.back();
      for (size_t page = 0; page < last.size(); page++)
        for (const LayoutInfo& placed : last[page])
          std::fprintf(out, "%s %zu %zu %s %a %a %a\n", algorithm.c_str(), input.size(), page,
                       placed.part->name.c_str(), placed.position.x, placed.position.y, placed.angle);
      std::fclose(out);
    }
  }
  r.report = plyvex_test::check_layout(layout.empty() ? Layout_t() : layout.back(), parts, r.unplaced, sheet,
                                        area_tolerance, length_tolerance);
  return r;
}

// Our hole-filling layout called directly (as the lay-out stage calls it)
// on copies of the parts, passing over the candidates that cannot rest or
// trying every one: its placements as text, exactly.
std::string hole_fill_placements(const std::vector<part_p>& input, bool pass_over, plyvex::hole_fill_stats* stats) {
  plyvex::hole_fill_options options;
  options.pass_over_misfits = pass_over;
  options.stats = stats;
  const Layout_t layout = plyvex::layout_parts_kdtree(fresh_copies(input), sheet, 0.1, true, options);
  std::string out;
  for (size_t page = 0; page < layout.size(); page++)
    for (const LayoutInfo& placed : layout[page]) {
      char line[512];
      std::snprintf(line, sizeof line, "%zu %s %a %a %a\n", page, placed.part->name.c_str(), placed.position.x,
                    placed.position.y, placed.angle);
      out += line;
    }
  return out;
}

// The first line where two texts differ, for the report.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  for (int line = 1;; line++) {
    const bool ha = bool(std::getline(sa, la)), hb = bool(std::getline(sb, lb));
    if (!ha && !hb) return "none";
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(line) + ": \"" + (ha ? la : "(end)") + "\" against \"" + (hb ? lb : "(end)") + "\"";
  }
}

// libnest2d's no-fit-polygon placer, first-fit selection, no rotation (as
// the slicer nests), the same gap between parts as the "simple" layout and
// one thread (ours run on one). Integer coordinates of 1e-5 in.
//
// What it is given: on its Clipper backend the placer computes every no-fit
// polygon with the convex-only algorithm (the backend's highest level is
// the convex one, whatever the shapes), so the supported input is a convex
// outline: by default each item is the convex hull of the part's outer
// border (holes and concavities are not used, as with its usual callers).
// NESTING_PEER_SHAPES=outline hands it the outer border and holes instead,
// which it places wrongly: concave outlines overlap, and a shape with holes
// keeps its old holes next to the shrunk ones when it is widened by the
// gap, so a thin ring's area turns negative and the ring is dropped as
// unpackable. The first overlapping pair is then printed with its measure in
// the peer's own geometry (Clipper), so the fault can be checked.
constexpr double peer_units = 1e5;

// The loop in peer units, clockwise (true) or counter-clockwise, closed.
ClipperLib::Path to_peer(const std::vector<Vec2>& loop, bool clockwise) {
  ClipperLib::Path path;
  for (const Vec2& p : loop) path.emplace_back(ClipperLib::cInt(std::llround(p.x * peer_units)),
                                              ClipperLib::cInt(std::llround(p.y * peer_units)));
  const bool is_clockwise = plyvex::signed_poly_area(loop) < 0;
  if (is_clockwise != clockwise) std::reverse(path.begin(), path.end());
  if (!path.empty()) path.push_back(path.front());
  return path;
}

// The part as the peer's placer expects it: outer border clockwise, holes
// counter-clockwise, every loop closed (its area formula counts clockwise
// positive).
ClipperLib::Polygon peer_outline(const part_t& p) {
  ClipperLib::Polygon shape;
  shape.Contour = to_peer(p.polygons[0], true);
  for (size_t i = 1; i < p.polygons.size(); i++)
    if (plyvex::signed_poly_area(p.polygons[i]) < 0) shape.Holes.push_back(to_peer(p.polygons[i], false));
  return shape;
}

ClipperLib::Polygon peer_hull(const part_t& p) {
  ClipperLib::Polygon hull = libnest2d::shapelike::convexHull(ClipperLib::Polygon(to_peer(p.polygons[0], true)));
  // (Its hull of a triangle is empty: a triangle is its own hull.)
  return hull.Contour.empty() ? ClipperLib::Polygon(to_peer(p.polygons[0], true)) : hull;
}

// Shared area (square inches) of two parts' outlines with holes, placed as
// the peer placed them, measured with the peer's own Clipper.
double peer_shared_area(const part_t& a, const libnest2d::Item& ia, const part_t& b, const libnest2d::Item& ib) {
  auto placed = [](const part_t& p, const libnest2d::Item& item) {
    ClipperLib::Polygon shape = peer_outline(p);
    libnest2d::shapelike::rotate(shape, item.rotation());
    libnest2d::shapelike::translate(shape, item.translation());
    ClipperLib::Paths paths{shape.Contour};
    paths.insert(paths.end(), shape.Holes.begin(), shape.Holes.end());
    return paths;
  };
  ClipperLib::Clipper clipper;
  clipper.AddPaths(placed(a, ia), ClipperLib::ptSubject, true);
  clipper.AddPaths(placed(b, ib), ClipperLib::ptClip, true);
  ClipperLib::Paths shared;
  clipper.Execute(ClipperLib::ctIntersection, shared, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  double area = 0;
  for (const auto& path : shared) area += ClipperLib::Area(path);
  return std::abs(area) / (peer_units * peer_units);
}

result_t run_peer(const std::vector<part_p>& input, double seconds_allowed, bool outlines) {
  result_t r;
  std::vector<part_p> parts = fresh_copies(input);
  std::vector<libnest2d::Item> items;
  for (const part_p& p : parts) items.emplace_back(outlines ? peer_outline(*p) : peer_hull(*p));
  libnest2d::NestConfig<libnest2d::NfpPlacer, libnest2d::FirstFitSelection> config;
  config.placer_config.rotations = {0.0};
  config.placer_config.parallel = false;
  const double gap = 2 * (0.1 + 0.125);
  // (Its two-number box constructor centres the box on the origin.)
  const libnest2d::Box bin(libnest2d::Point(0, 0), libnest2d::Point(libnest2d::Coord(sheet.x * peer_units),
                                                                    libnest2d::Coord(sheet.y * peer_units)));
  const auto t0 = clock_type::now();
  bool stopped = false;
  libnest2d::NestControl control([&] { return stopped = stopped || since(t0) > seconds_allowed; });
  libnest2d::nest(items, bin, libnest2d::Coord(gap * peer_units), config, control);
  r.seconds = since(t0);
  r.ran = true;
  // Back to placements: the peer turns each shape about its own origin and
  // moves it; ours record where the box corner lands and the turn about it.
  // An item without a sheet (bin -1) is the peer's report of a part it did
  // not place: left over when the time ran out, else dropped as unpackable.
  Layout_t layout;
  size_t dropped = 0;
  for (size_t i = 0; i < items.size(); i++) {
    const int bin_id = items[i].binId();
    if (bin_id < 0) {
      r.unplaced.push_back(parts[i]);
      if (!stopped) dropped++;
      continue;
    }
    if (size_t(bin_id) >= layout.size()) layout.resize(size_t(bin_id) + 1);
    const double angle = double(items[i].rotation());
    const auto t = items[i].translation();
    const Vec2 move(double(libnest2d::getX(t)) / peer_units, double(libnest2d::getY(t)) / peer_units);
    const Vec2 b = parts[i]->bbox.min;
    const Vec2 corner(std::cos(angle) * b.x - std::sin(angle) * b.y, std::sin(angle) * b.x + std::cos(angle) * b.y);
    layout[size_t(bin_id)].emplace_back(corner + move, angle * 180 / M_PI, parts[i],
                                        std::vector<std::vector<Vec2>>());
  }
  r.report = plyvex_test::check_layout(layout, parts, r.unplaced, sheet, area_tolerance, length_tolerance);
  if (stopped) {
    r.cap = seconds_allowed;
    r.note = "did not finish in " + std::to_string(int(seconds_allowed)) + " s (NESTING_PEER_SECONDS)";
  }
  if (dropped) r.note += (r.note.empty() ? "" : "; ") + std::to_string(dropped) + " dropped as unpackable";
  // The mapping back must agree with the peer's own placed shapes (within
  // its integer grid), else a fault found above could be ours. Every vertex
  // of the peer's shape (the hull's are outline vertices) lies on ours.
  double worst = 0;
  for (size_t page = 0; page < layout.size(); page++)
    for (const LayoutInfo& info : layout[page]) {
      size_t i = 0;
      while (parts[i] != info.part) i++;
      const auto& contour = items[i].transformedShape().Contour;
      const std::vector<Vec2> mine = plyvex_test::placed_polygons(info)[0];
      double d = 0;
      for (const auto& q : contour) {
        double best = INFINITY;
        for (const Vec2& m : mine)
          best = std::min(best, (m - Vec2(double(q.X) / peer_units, double(q.Y) / peer_units)).magnitude());
        d = std::max(d, best);
      }
      worst = std::max(worst, d);
    }
  std::printf("libnest2d (%s) placements read back within %g in of its own placed outlines\n",
              outlines ? "outlines" : "convex hulls", worst);
  if (worst > 1e-4) r.failure = "placements read back wrongly";
  // One overlapping pair (the first in part order), measured again in the
  // peer's own geometry, with what makes the pair special.
  if (!r.report.overlapping.empty()) {
    bool shown = false;
    for (size_t i = 0; i < items.size() && !shown; i++)
      for (size_t j = i + 1; j < items.size() && !shown; j++) {
        if (items[i].binId() < 0 || items[i].binId() != items[j].binId()) continue;
        const double shared = peer_shared_area(*parts[i], items[i], *parts[j], items[j]);
        if (shared <= area_tolerance) continue;
        shown = true;
        std::printf("libnest2d overlap, sheet %d: parts %s and %s share %g sq in (Clipper, as placed by the peer)\n",
                    items[i].binId(), plyvex_test::name_of(parts[i]).c_str(),
                    plyvex_test::name_of(parts[j]).c_str(), shared);
        for (size_t k : {i, j}) {
          const ClipperLib::Polygon shape = peer_outline(*parts[k]);
          const double hull = libnest2d::shapelike::area(peer_hull(*parts[k])) / (peer_units * peer_units);
          std::printf("  %s: area %g sq in, outer border of %zu points filling %.2f%% of its convex hull, %zu holes; "
                      "item given: %zu points, %zu holes\n",
                      plyvex_test::name_of(parts[k]).c_str(), plyvex::poly_area(parts[k]->polygons),
                      shape.Contour.size() - 1, 100 * plyvex::poly_area(parts[k]->polygons[0]) / hull,
                      shape.Holes.size(), items[k].rawShape().Contour.size() - 1, items[k].rawShape().Holes.size());
        }
      }
    if (!shown) std::printf("libnest2d: the overlaps found are not seen in its own geometry\n");
  }
  return r;
}

// ---------------------------------------------------------------- driver

std::vector<int> int_list(const char* env, std::vector<int> fallback) {
  const char* text = std::getenv(env);
  if (!text) return fallback;
  std::vector<int> out;
  for (const char* p = text; *p;) {
    char* end;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    out.push_back(int(v));
    p = *end ? end + 1 : end;
  }
  return out;
}

double env_number(const char* name, double fallback) {
  const char* text = std::getenv(name);
  return text ? std::atof(text) : fallback;
}

struct row_t {
  std::string model;
  int count;
  std::string layout;
  result_t result;
};
std::vector<row_t> rows;

void print_row(const row_t& row) {
  const result_t& r = row.result;
  if (!r.ran) {
    std::printf("%-6s %4d %-12s %s\n", row.model.c_str(), row.count, row.layout.c_str(), "skipped");
    return;
  }
  if (r.cap > 0) {
    std::printf("%-6s %4d %-12s did not finish in %.0f s (%zu parts left unplaced)\n", row.model.c_str(), row.count,
                row.layout.c_str(), r.cap, r.unplaced.size());
    std::fflush(stdout);
    return;
  }
  std::printf("%-6s %4d %-12s %6zu %8.3f %9.2f %8zu %8zu %6zu %9zu%s%s\n", row.model.c_str(), row.count,
              row.layout.c_str(), r.report.pages, r.report.mean_coverage, r.seconds, r.report.overlapping.size(),
              r.report.outside.size(), r.report.lost.size(), r.unplaced.size(),
              r.report.repeated.empty() && r.report.check_errors.empty() ? "" : "  REPEATED/CHECK FAILED",
              r.failure.empty() ? (r.note.empty() ? "" : ("  " + r.note).c_str())
                                : ("  FAILED: " + r.failure.substr(0, 160)).c_str());
  std::fflush(stdout);
}

void print_header() {
  std::printf("%-6s %4s %-12s %6s %8s %9s %8s %8s %6s %9s\n", "model", "N", "layout", "sheets", "coverage", "time (s)",
              "overlaps", "outside", "lost", "unplaced");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static bench_util::errors_only_sink quiet;  // the layouts' progress notes would bury the table
  plyvex::set_console_sink(&quiet);
  const std::vector<int> sizes = int_list("NESTING_SIZES", {125, 500, 2000});
  const int physics_max = int(env_number("NESTING_PHYSICS_MAX", 125));
  const int exhaustive_max = int(env_number("NESTING_EXHAUSTIVE_MAX", 500));
  const double peer_seconds = env_number("NESTING_PEER_SECONDS", 15);
  const std::string layouts_wanted =
      std::getenv("NESTING_LAYOUTS") ? std::getenv("NESTING_LAYOUTS") : "simple,holeFill,advanced,combination";
  const std::string models_wanted = std::getenv("NESTING_MODELS") ? std::getenv("NESTING_MODELS") : "vase,tori";
  const char* peer_shapes = std::getenv("NESTING_PEER_SHAPES");
  const bool peer_outlines = peer_shapes && std::string(peer_shapes) == "outline";
  if (peer_shapes && !peer_outlines && std::string(peer_shapes) != "hull") {
    std::printf("NESTING_PEER_SHAPES must be hull or outline\n");
    return 1;
  }

  const fs::path dir = fs::temp_directory_path() / fs::unique_path("nesting-%%%%-%%%%");
  fs::create_directories(dir);
  std::vector<std::unique_ptr<model_t>> models;
  bool ok = true;
  try {
    // Parts per slice: the vase gives one disc; a slice through the tori
    // one ring per torus it meets (2.4, 1.2, 0.7 and 0.4 in tall: 4.7
    // ring-inches over 2.4 in).
    if (models_wanted.find("vase") != std::string::npos)
      models.push_back(load("vase", plyvex::sample::vase(), dir, 1.0));
    if (models_wanted.find("tori") != std::string::npos) models.push_back(load("tori", tori(), dir, 4.7 / 2.4));
  } catch (const std::exception& e) {
    std::printf("cannot make the models: %s\n", e.what());
    ok = false;
  }
  boost::system::error_code ec;
  fs::remove_all(dir, ec);

  const char* const ours[] = {"simple", "holeFill", "advanced", "combination"};
  print_header();
  for (const auto& model : models)
    for (int n : sizes) {
      std::vector<part_p> parts;
      try {
        parts = parts_of(*model, n);
      } catch (const std::exception& e) {
        std::printf("%s %d: %s\n", model->name.c_str(), n, e.what());
        ok = false;
        continue;
      }
      for (const char* algorithm : ours) {
        if (layouts_wanted.find(algorithm) == std::string::npos) continue;
        row_t row{model->name, n, algorithm, {}};
        const bool physics = std::string(algorithm) == "advanced" || std::string(algorithm) == "combination";
        if (!physics || n <= physics_max) {
          try {
            row.result = run_ours(algorithm, parts);
          } catch (const std::exception& e) {
            row.result.ran = true;
            row.result.failure = e.what();
          }
        }
        print_row(row);
        rows.push_back(row);
        if (std::string(algorithm) == "holeFill") {
          // What the hole filling did, counted: which count grows with the
          // part count shows where its time goes.
          plyvex::hole_fill_stats counts;
          hole_fill_placements(parts, true, &counts);
          std::printf("       holeFill counts: %zu holes tried, %zu candidates offered, %zu turns, %zu passed over, "
                      "%zu outlines measured, %zu bodies cut, %zu drops, %zu came to rest\n",
                      counts.holes, counts.candidates, counts.turns, counts.passed_over, counts.outlines_measured,
                      counts.bodies_cut,
                      counts.drops, counts.rested);
        }
        if (std::string(algorithm) == "holeFill" && n <= exhaustive_max) {
          // The passing over must not change the layout: the exhaustive
          // trial gives the same placements.
          plyvex::hole_fill_stats every, spared;
          const auto t0 = clock_type::now();
          const std::string exhaustive = hole_fill_placements(parts, false, &every);
          const double exhaustive_seconds = since(t0);
          const auto t1 = clock_type::now();
          const std::string fast = hole_fill_placements(parts, true, &spared);
          const double fast_seconds = since(t1);
          std::printf("       holeFill against the exhaustive trial: %s; %zu bodies cut instead of %zu, %zu turns "
                      "passed over; %.2f s against %.2f s (x%.2f)\n",
                      exhaustive == fast ? "same placements" : "PLACEMENTS DIFFER", spared.bodies_cut,
                      every.bodies_cut, spared.passed_over, fast_seconds, exhaustive_seconds,
                      fast_seconds / std::max(exhaustive_seconds, 1e-9));
          if (exhaustive != fast)
            bench_util::fail(model->name + " " + std::to_string(n) + ": hole filling with passing over differs from "
                             "the exhaustive trial at " + first_difference(fast, exhaustive));
        }
      }
      row_t peer{model->name, n, "libnest2d", {}};
      try {
        peer.result = run_peer(parts, peer_seconds, peer_outlines);
      } catch (const std::exception& e) {
        peer.result.ran = true;
        peer.result.failure = e.what();
      }
      print_row(peer);
      rows.push_back(peer);
    }

  // Wall times as benchmark entries (one run each: a layout is not repeated).
  for (const row_t& row : rows) {
    if (!row.result.ran || row.result.cap > 0) continue;  // a stopped run has no time of its own
    const double seconds = row.result.seconds;
    benchmark::RegisterBenchmark((row.layout + "/" + row.model + "/" + std::to_string(row.count)).c_str(),
                                 [seconds](benchmark::State& s) {
                                   for (auto _ : s) s.SetIterationTime(seconds);
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf(
      "\nSide by side (overlaps, outside, lost: faults the independent check found; unplaced: parts the layout "
      "reported)\n");
  print_header();
  for (const row_t& row : rows) print_row(row);
  std::printf("\nAgainst libnest2d (sheets ratio, time ratio; < 1 is better for ours)\n");
  std::map<std::pair<std::string, int>, const row_t*> peer;
  for (const row_t& row : rows)
    if (row.layout == "libnest2d") peer[{row.model, row.count}] = &row;
  for (const row_t& row : rows) {
    if (row.layout == "libnest2d" || !row.result.ran || !row.result.failure.empty()) continue;
    const row_t* p = peer[{row.model, row.count}];
    if (!p || !p->result.ran || p->result.report.pages == 0) continue;
    if (p->result.cap > 0) {
      std::printf("%-6s %4d %-12s libnest2d did not finish in %.0f s: no ratio\n", row.model.c_str(), row.count,
                  row.layout.c_str(), p->result.cap);
      continue;
    }
    std::printf("%-6s %4d %-12s sheets %5.2f  time %9.2f  %s\n", row.model.c_str(), row.count, row.layout.c_str(),
                double(row.result.report.pages) / double(p->result.report.pages),
                row.result.seconds / std::max(p->result.seconds, 1e-9),
                row.result.report.sound() && p->result.report.sound() ? "both sound" : "NOT BOTH SOUND");
  }
  // Growth of each layout's time over the sweep (complete runs only).
  std::map<std::string, std::map<long, double>> series;
  for (const row_t& row : rows)
    if (row.result.ran && row.result.cap == 0 && row.result.failure.empty())
      series[row.layout + "/" + row.model][row.count] = row.result.seconds;
  std::printf("\n");
  for (const auto& [name, times] : series) bench_util::print_growth(name, times);
  // The fault summary is printed for complete layouts only: a stopped run's
  // unplaced parts are not a fault of the layout. A fault in one of ours
  // fails the run.
  for (const row_t& row : rows)
    if (row.result.ran && row.result.cap == 0 && (!row.result.report.sound() || !row.result.failure.empty())) {
      std::printf("\n%s %s %d:\n%s%s\n", row.layout.c_str(), row.model.c_str(), row.count,
                  row.result.report.summary().c_str(), row.result.failure.c_str());
      if (row.layout != "libnest2d")
        bench_util::fail(row.layout + " " + row.model + " " + std::to_string(row.count) + " is not a sound layout");
    }
  return ok ? bench_util::exit_status() : 1;
}
