// Polygon Booleans, the even-odd clean-up and mitred offsets against Clipper
// 6.4 on the same generated inputs (fixed seed). Clipper works on integer
// coordinates: ours are scaled by 1e6 and rounded.
//
// Before timing, every pair is run once and the relative difference of the
// result areas is recorded; a difference beyond the tolerance is printed and
// makes the program exit 1 (the case is not timed). The tolerance is 1e-6
// relative; for the Booleans and the clean-up it is at least the operands'
// total perimeter times Clipper's grid step (1e-6), since Clipper rounds
// every crossing it makes to its integer grid, moving each result edge by up
// to that step. At the end a table lists both
// times, the ratio (ours / Clipper) and that difference, then the growth of
// each case's time between sizes (sizes grow by 4).
//
// Our offset moves each polygon on its own; Clipper's offset also merges
// the moved polygons (a union). Our offset row therefore includes that
// clean-up (polygon_union of the moved polygons), so both do the same work.
// The distance is 0.01, or half the input's shortest edge where that is
// less: beyond it our vertex-miter offset and Clipper's edge offset describe
// different regions (the fine random stars), and the areas could not agree.
//
// POLYGON_BOOLEAN_SIZES=1000,4000 sets the vertex counts (default
// 1000,4000,16000,64000); BENCH_MAX_VERTICES drops larger ones;
// BENCH_KINDS=star,grid limits the inputs (star, grid, merged grid, nested,
// spiral). Each timed loop runs for at least 0.1 s (about 200 cases).
#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon.h"
#include "bench/bench_util.h"

using namespace plyvex;
namespace cl = ClipperLib;

namespace {

constexpr double scale = 1e6;

// A star polygon around c whose radius wanders randomly between 0.7 r and r.
polygon_t random_star(rng_t& gen, Vec2 c, double r, int n) {
  polygon_t p;
  p.reserve(n);
  double rho = 0.85, step = 0.6 / std::sqrt(double(n));
  for (int i = 0; i < n; ++i) {
    rho = std::clamp(rho + random_real(gen, -step, step), 0.7, 1.0);
    double t = 2 * M_PI * i / n;
    p.push_back(Vec2(c.x + r * rho * std::cos(t), c.y + r * rho * std::sin(t)));
  }
  return p;
}

polygon_t regular(Vec2 c, double r, int m, double phase) {
  polygon_t p;
  for (int i = 0; i < m; ++i) {
    double t = phase + 2 * M_PI * i / m;
    p.push_back(Vec2(c.x + r * std::cos(t), c.y + r * std::sin(t)));
  }
  return p;
}

// A k x k grid of 16-gons that overlap their neighbours. The Booleans take
// operands whose points are covered once at most, so callers merge the grid
// first (see make_input).
polygon_set_t overlapping_grid(int vertices, Vec2 shift) {
  int k = std::max(1, int(std::sqrt(vertices / 16.0)));
  polygon_set_t s;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) s.push_back(regular(Vec2(i + shift.x, j + shift.y), 0.62, 16, 0.1));
  return s;
}

// Squares nested around one centre, alternately counter-clockwise and
// clockwise (rings), the outermost counter-clockwise.
polygon_set_t nested_squares(int vertices) {
  polygon_set_t s;
  int m = vertices / 4;
  for (int i = 1; i <= m; ++i) {
    double h = i;
    polygon_t q = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    if ((m - i) % 2 == 1) q = polygon_t(q.rbegin(), q.rend());
    s.push_back(q);
  }
  return s;
}

// A band along an Archimedean spiral, as one counter-clockwise polygon.
polygon_t spiral(int vertices) {
  int half = vertices / 2;
  double turns = std::max(2.0, std::sqrt(double(vertices)) / 4);
  polygon_t outer, inner;
  for (int i = 0; i < half; ++i) {
    double t = 2 * M_PI * turns * i / half + 2 * M_PI;
    double r = t;
    outer.push_back(Vec2((r + 1.2) * std::cos(t), (r + 1.2) * std::sin(t)));
    inner.push_back(Vec2((r - 1.2) * std::cos(t), (r - 1.2) * std::sin(t)));
  }
  polygon_t p(outer);
  p.insert(p.end(), inner.rbegin(), inner.rend());
  if (signed_poly_area(p) < 0) p = polygon_t(p.rbegin(), p.rend());
  return p;
}

struct input_t {
  polygon_set_t a, b;
  double offset = 0.01;  // the offset distance for a (see the top comment)
  double perimeter = 0;  // of a and b together
};

// 0.01, or half the shortest edge of the set where that is less.
double offset_for(const polygon_set_t& s) {
  double shortest = INFINITY;
  for (const auto& p : s)
    for (size_t k = 0; k < p.size(); k++) shortest = std::min(shortest, (p[(k + 1) % p.size()] - p[k]).magnitude());
  return std::min(0.01, shortest / 2);
}

input_t make_input_sets(const std::string& kind, int n) {
  rng_t gen(12345);
  if (kind == "star") return {{random_star(gen, Vec2(0, 0), 1, n / 2)}, {random_star(gen, Vec2(0.3, 0.2), 1, n / 2)}};
  if (kind == "grid") return {overlapping_grid(n / 2, Vec2(0, 0)), overlapping_grid(n / 2, Vec2(0.5, 0.5))};
  if (kind == "merged grid")
    return {polygon_union(overlapping_grid(n, Vec2(0, 0))), polygon_union(overlapping_grid(n, Vec2(0.5, 0.5)))};
  if (kind == "nested") {
    double k = n / 16 + 0.5;  // a square across half of the rings
    return {nested_squares(n / 2), {{{0.5, 0.5}, {k, 0.5}, {k, k}, {0.5, k}}}};
  }
  polygon_t s = spiral(n / 2), t;
  for (const Vec2& v : s) t.push_back(Vec2(v.x + 0.7, v.y + 0.3));
  return {{s}, {t}};
}

input_t make_input(const std::string& kind, int n) {
  input_t in = make_input_sets(kind, n);
  in.offset = offset_for(in.a);
  for (const polygon_set_t* set : {&in.a, &in.b})
    for (const auto& p : *set)
      for (size_t k = 0; k < p.size(); k++) in.perimeter += (p[(k + 1) % p.size()] - p[k]).magnitude();
  return in;
}

cl::Paths to_clipper(const polygon_set_t& s) {
  cl::Paths r;
  for (const auto& p : s) {
    cl::Path q;
    q.reserve(p.size());
    for (const Vec2& v : p) q.push_back(cl::IntPoint(cl::cInt(std::llround(v.x * scale)), cl::cInt(std::llround(v.y * scale))));
    r.push_back(std::move(q));
  }
  return r;
}

double area(const cl::Paths& s) {
  double a = 0;
  for (const auto& p : s) a += cl::Area(p);
  return a / (scale * scale);
}

cl::Paths clipper_bool(cl::ClipType op, const cl::Paths& a, const cl::Paths& b) {
  cl::Clipper c;
  c.AddPaths(a, cl::ptSubject, true);
  c.AddPaths(b, cl::ptClip, true);
  cl::Paths out;
  c.Execute(op, out, cl::pftNonZero, cl::pftNonZero);
  return out;
}

struct op_t {
  std::string name;
  std::function<double(const input_t&)> ours;                           // returns the result area
  // Likewise; the third argument is the offset distance.
  std::function<double(const cl::Paths&, const cl::Paths&, double)> clipper;
};

std::vector<op_t> operations() {
  return {
      {"union", [](const input_t& in) { return signed_poly_area(polygon_union(in.a, in.b)); },
       [](const cl::Paths& a, const cl::Paths& b, double) { return area(clipper_bool(cl::ctUnion, a, b)); }},
      {"intersection", [](const input_t& in) { return signed_poly_area(polygon_intersection(in.a, in.b)); },
       [](const cl::Paths& a, const cl::Paths& b, double) { return area(clipper_bool(cl::ctIntersection, a, b)); }},
      {"difference", [](const input_t& in) { return signed_poly_area(polygon_difference(in.a, in.b)); },
       [](const cl::Paths& a, const cl::Paths& b, double) { return area(clipper_bool(cl::ctDifference, a, b)); }},
      {"self_intersections",
       [](const input_t& in) {
         polygon_set_t all(in.a);
         all.insert(all.end(), in.b.begin(), in.b.end());
         return signed_poly_area(remove_self_intersections(all));
       },
       [](const cl::Paths& a, const cl::Paths& b, double) {
         cl::Paths all(a), out;
         all.insert(all.end(), b.begin(), b.end());
         cl::SimplifyPolygons(all, out, cl::pftEvenOdd);
         return area(out);
       }},
      {"offset",
       [](const input_t& in) { return signed_poly_area(polygon_union(polygon_offset(in.a, in.offset, false))); },
       [](const cl::Paths& a, const cl::Paths&, double distance) {
         cl::ClipperOffset co(1000.0);
         co.AddPaths(a, cl::jtMiter, cl::etClosedPolygon);
         cl::Paths out;
         co.Execute(out, distance * scale);
         return area(out);
       }},
  };
}

constexpr double max_peer_ms = 3000;

struct row_t {
  double ours = 0, clipper = 0, area_ours = 0, area_clipper = 0;
  bool clipper_once = false;
};
std::map<std::string, row_t> rows;

class table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/min_time:"));
      bool ours = name.rfind("ours/", 0) == 0;
      std::string key = name.substr(name.find('/') + 1);
      double t = r.GetAdjustedRealTime();
      (ours ? rows[key].ours : rows[key].clipper) = t;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n* the peer took over %.0f ms: time of one run\n", max_peer_ms);
    std::printf("\n%-40s %12s %12s  %8s %12s\n", "case (times in ms)", "ours", "clipper", "ratio", "area diff");
    std::map<std::string, std::map<long, double>> ours_by_case, ratio_by_case;
    for (const auto& [key, r] : rows) {
      if (r.ours > 0) {
        const auto slash = key.rfind('/');
        ours_by_case[key.substr(0, slash)][std::stol(key.substr(slash + 1))] = r.ours;
      }
      double diff = std::abs(r.area_ours - r.area_clipper) / std::max(std::abs(r.area_clipper), 1e-300);
      if (r.ours == 0) continue;
      std::printf("%-40s %12.3f %12.3f%s %8.3f %12.2e\n", key.c_str(), r.ours, r.clipper, r.clipper_once ? "*" : " ",
                  r.ours / r.clipper, diff);
    }
    std::printf("\n");
    for (const auto& [name, times] : ours_by_case) bench_util::print_growth("ours " + name, times);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes = bench_util::sizes_from_env("POLYGON_BOOLEAN_SIZES", {1000, 4000, 16000, 64000});
  if (const char* m = std::getenv("BENCH_MAX_VERTICES")) std::erase_if(sizes, [&](long n) { return n > std::atoi(m); });
  // BENCH_KINDS (a comma-separated list) and BENCH_MAX_VERTICES narrow the run.
  const char* kinds = std::getenv("BENCH_KINDS");
  for (const std::string kind : {"star", "grid", "merged grid", "nested", "spiral"}) {
    if (kinds && ("," + std::string(kinds) + ",").find("," + kind + ",") == std::string::npos) continue;
    for (long size : sizes) {
      const int n = int(size);
      auto in = std::make_shared<input_t>(make_input(kind, n));
      auto ca = std::make_shared<cl::Paths>(to_clipper(in->a)), cb = std::make_shared<cl::Paths>(to_clipper(in->b));
      for (const op_t& op : operations()) {
        if (kind == "grid" && (op.name == "intersection" || op.name == "difference")) continue;
        std::string key = op.name + "/" + kind + "/" + std::to_string(n);
        if (std::getenv("BENCH_TRACE")) std::fprintf(stderr, "checking %s\n", key.c_str());
        rows[key].area_ours = op.ours(*in);
        if (std::getenv("BENCH_TRACE")) std::fprintf(stderr, "  ours done\n");
        auto t0 = std::chrono::steady_clock::now();
        rows[key].area_clipper = op.clipper(*ca, *cb, in->offset);
        double once = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const double a_ours = rows[key].area_ours, a_clip = rows[key].area_clipper;
        const double tolerance = std::max(1e-6 * std::abs(a_clip), op.name == "offset" ? 0.0 : in->perimeter / scale);
        if (!(std::abs(a_ours - a_clip) <= tolerance)) {
          char text[240];
          std::snprintf(text, sizeof text, "%s: area ours %.12g, Clipper %.12g (difference %.3g > tolerance %.3g)",
                        key.c_str(), a_ours, a_clip, std::abs(a_ours - a_clip), tolerance);
          bench_util::fail(text);
          rows.erase(key);
          continue;
        }
        auto f_ours = op.ours;
        auto f_clip = op.clipper;
        benchmark::RegisterBenchmark(("ours/" + key).c_str(), [in, f_ours](benchmark::State& st) {
          for (auto _ : st) benchmark::DoNotOptimize(f_ours(*in));
        })->Unit(benchmark::kMillisecond)->MinTime(0.1);
        // Cases where the peer takes longer than max_peer_ms keep the time of
        // the single checking run instead of a timed loop.
        if (once > max_peer_ms) {
          rows[key].clipper = once;
          rows[key].clipper_once = true;
          continue;
        }
        benchmark::RegisterBenchmark(("clipper/" + key).c_str(), [in, ca, cb, f_clip](benchmark::State& st) {
          for (auto _ : st) benchmark::DoNotOptimize(f_clip(*ca, *cb, in->offset));
        })->Unit(benchmark::kMillisecond)->MinTime(0.1);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return bench_util::exit_status();
}
