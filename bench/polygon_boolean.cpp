// Polygon Booleans, the even-odd clean-up and mitred offsets against Clipper
// 6.4 on the same generated inputs (fixed seed). Clipper works on integer
// coordinates: ours are scaled by 1e6 and rounded.
//
// Sizes are numbers of polygons (both operands together): grids of 16-gons
// (overlapping, or merged into one outline with a hole between every four),
// and nested squares crossed by one square. Stars and spirals are one polygon
// an operand; there the size stands for as many vertices as four times that
// many polygons would have (the squares' vertex count). The table shows the
// vertex count of every input.
//
// Before timing, every pair is run once and the relative difference of the
// result areas is recorded; a difference beyond the tolerance is printed and
// makes the program exit 1 (the case is not timed). The tolerance is 1e-6
// relative; for the Booleans and the clean-up it is at least the operands'
// total perimeter times Clipper's grid step (1e-6), since Clipper rounds
// every crossing it makes to its integer grid, moving each result edge by up
// to that step. Our one-thread and all-thread runs must give identical
// areas.
//
// Clipper's checking run is made in a child process, stopped after
// POLYGON_BOOLEAN_PEER_SECONDS (default 4): a case it does not finish is
// reported as such, without a ratio, and our result is then not compared;
// its larger sizes are then not given to Clipper (reported likewise).
// A checking run of over a second (ours or Clipper's) is the timing
// (marked *); shorter ones are timed in loops of at least 0.1 s. At the end a table
// lists the times (ours on one thread and on all), the ratios ours / Clipper
// and the area difference, then the growth of each case's time between sizes.
//
// Our offset moves each polygon on its own; Clipper's offset also merges
// the moved polygons (a union). Our offset row therefore includes that
// clean-up (polygon_union of the moved polygons), so both do the same work.
// The distance is 0.01, or half the input's shortest edge where that is
// less: beyond it our vertex-miter offset and Clipper's edge offset describe
// different regions (the fine random stars), and the areas could not agree.
//
// POLYGON_BOOLEAN_SIZES=6250,25000 sets the sizes (default
// 6250,25000,100000); BENCH_MAX_POLYGONS drops larger ones;
// BENCH_KINDS=star,grid limits the inputs (star, grid, merged grid, nested,
// spiral); BENCH_TRACE=1 names each case on standard error as it is checked.
#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon-offset.h"
#include "fab/geom/polygon.h"
#include "fab/geom/run-state.h"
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

// A k x k grid of about `polygons` 16-gons that overlap their neighbours.
// The Booleans take operands whose points are covered once at most, so
// callers merge the grid first (see make_input).
polygon_set_t overlapping_grid(int polygons, Vec2 shift) {
  int k = std::max(1, int(std::lround(std::sqrt(double(polygons)))));
  polygon_set_t s;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) s.push_back(regular(Vec2(i + shift.x, j + shift.y), 0.62, 16, 0.1));
  return s;
}

// m squares nested around one centre, alternately counter-clockwise and
// clockwise (rings), the outermost counter-clockwise.
polygon_set_t nested_squares(int m) {
  polygon_set_t s;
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
  size_t polygons = 0, vertices = 0;
};

// 0.01, or half the shortest edge of the set where that is less.
double offset_for(const polygon_set_t& s) {
  double shortest = INFINITY;
  for (const auto& p : s)
    for (size_t k = 0; k < p.size(); k++) shortest = std::min(shortest, (p[(k + 1) % p.size()] - p[k]).magnitude());
  return std::min(0.01, shortest / 2);
}

// The operands of a kind for a size (see the top comment).
input_t make_input_sets(const std::string& kind, int size) {
  rng_t gen(12345);
  // Stars of radius 100: at a radius of 1 the edges of the largest ones
  // would be a few of Clipper's grid steps long, and Clipper's offset
  // skips the mitre of a corner turning less than one grid step over the
  // offset distance, which alone moves its area by more than 1e-6.
  if (kind == "star")
    return {{random_star(gen, Vec2(0, 0), 100, 2 * size)}, {random_star(gen, Vec2(30, 20), 100, 2 * size)}};
  if (kind == "grid") return {overlapping_grid(size / 2, Vec2(0, 0)), overlapping_grid(size / 2, Vec2(0.5, 0.5))};
  // k x k 16-gons merge into one outline around (k - 1)^2 holes.
  if (kind == "merged grid")
    return {polygon_union(overlapping_grid(size / 2, Vec2(0, 0))),
            polygon_union(overlapping_grid(size / 2, Vec2(0.5, 0.5)))};
  if (kind == "nested") {
    const int m = std::max(1, size - 1);
    const double k = m / 2 + 0.5;  // a square across half of the rings
    return {nested_squares(m), {{{0.5, 0.5}, {k, 0.5}, {k, k}, {0.5, k}}}};
  }
  polygon_t s = spiral(2 * size), t;
  for (const Vec2& v : s) t.push_back(Vec2(v.x + 0.7, v.y + 0.3));
  return {{s}, {t}};
}

input_t make_input(const std::string& kind, int size) {
  input_t in = make_input_sets(kind, size);
  in.offset = offset_for(in.a);
  for (const polygon_set_t* set : {&in.a, &in.b}) {
    in.polygons += set->size();
    for (const auto& p : *set) {
      in.vertices += p.size();
      for (size_t k = 0; k < p.size(); k++) in.perimeter += (p[(k + 1) % p.size()] - p[k]).magnitude();
    }
  }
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

using bench_util::with_threads;
const int all_threads = bench_util::all_threads();

// A peer's checking run, in a child process stopped after the cap.
struct peer_once_t {
  bool finished = false;
  double ms = 0, area = 0;
};

template <class F>
peer_once_t peer_once(F run, double cap_seconds) {
  int fd[2];
  if (pipe(fd) != 0) std::abort();
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(fd[0]);
    double r[2];
    auto t0 = std::chrono::steady_clock::now();
    r[1] = run();
    r[0] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (write(fd[1], r, sizeof r) != ssize_t(sizeof r)) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  peer_once_t out;
  pollfd p{fd[0], POLLIN, 0};
  const int ready = poll(&p, 1, int(cap_seconds * 1000));
  double r[2];
  if (ready == 1 && read(fd[0], r, sizeof r) == ssize_t(sizeof r)) {
    out.finished = true;
    out.ms = r[0];
    out.area = r[1];
  } else {
    kill(pid, SIGKILL);
  }
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

// A single peer run longer than this is its timing; shorter ones are timed
// in a loop.
constexpr double single_run_ms = 1000;

struct row_t {
  double ours1 = 0, ours = 0, clipper = 0, area_ours = 0, area_clipper = 0;
  size_t polygons = 0, vertices = 0;
  bool ours1_once = false, ours_once = false, clipper_once = false, clipper_dnf = false, clipper_skipped = false;
};
std::map<std::string, row_t> rows;
std::set<std::string> unfinished;  // operation/kind series Clipper did not finish at some size
double peer_cap_seconds = 4;

class table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/min_time:"));
      const std::string who = name.substr(0, name.find('/'));
      const std::string key = name.substr(name.find('/') + 1);
      const double t = r.GetAdjustedRealTime();
      (who == "ours1" ? rows[key].ours1 : who == "ours" ? rows[key].ours : rows[key].clipper) = t;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n* a single checking run (over %.0f ms)\n", single_run_ms);
    std::printf("ours 1: one thread; ours %d: %d threads; ratio = ours / Clipper\n", all_threads, all_threads);
    const std::string ours_all = "ours " + std::to_string(all_threads);
    std::printf("\n%-36s %8s %12s %12s %12s  %8s %8s %10s\n", "case (size in polygons; times in ms)", "vertices",
                "ours 1", ours_all.c_str(), "clipper", "ratio 1", "ratio", "area diff");
    std::map<std::string, std::map<long, double>> ours_by_case, clipper_by_case;
    std::vector<std::pair<std::string, const row_t*>> sorted;
    for (const auto& [key, r] : rows) sorted.push_back({key, &r});
    // By case, then by size.
    auto size_of = [](const std::string& key) { return std::stol(key.substr(key.rfind('/') + 1)); };
    auto case_of = [](const std::string& key) { return key.substr(0, key.rfind('/')); };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& x, const auto& y) {
      return case_of(x.first) != case_of(y.first) ? case_of(x.first) < case_of(y.first)
                                                   : size_of(x.first) < size_of(y.first);
    });
    for (const auto& [key, r] : sorted) {
      if (r->ours == 0) continue;
      ours_by_case[case_of(key)][size_of(key)] = r->ours;
      if (r->clipper_dnf) {
        std::printf("%-36s %8zu %12.3f%s%12.3f%s   Clipper did not finish in %.0f s%s: no ratio, areas not compared\n",
                    key.c_str(), r->vertices, r->ours1, r->ours1_once ? "*" : " ", r->ours, r->ours_once ? "*" : " ",
                    peer_cap_seconds,
                    r->clipper_skipped ? " at a smaller size (not run)" : "");
        continue;
      }
      if (r->clipper > 0) clipper_by_case[case_of(key)][size_of(key)] = r->clipper;
      const double diff = std::abs(r->area_ours - r->area_clipper) / std::max(std::abs(r->area_clipper), 1e-300);
      std::printf("%-36s %8zu %12.3f%s%12.3f%s%12.3f%s %8.3f %8.3f %10.2e\n", key.c_str(), r->vertices, r->ours1,
                  r->ours1_once ? "*" : " ", r->ours, r->ours_once ? "*" : " ", r->clipper, r->clipper_once ? "*" : " ",
                  r->ours1 / r->clipper, r->ours / r->clipper, diff);
    }
    std::printf("\n");
    for (const auto& [name, times] : ours_by_case) bench_util::print_growth("ours " + name, times);
    for (const auto& [name, times] : clipper_by_case) bench_util::print_growth("clipper " + name, times);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes = bench_util::sizes_from_env("POLYGON_BOOLEAN_SIZES", {6250, 25000, 100000});
  if (const char* m = std::getenv("BENCH_MAX_POLYGONS")) std::erase_if(sizes, [&](long n) { return n > std::atol(m); });
  if (const char* c = std::getenv("POLYGON_BOOLEAN_PEER_SECONDS")) peer_cap_seconds = std::max(1.0, std::atof(c));
  const bool trace = std::getenv("BENCH_TRACE") != nullptr;
  // BENCH_KINDS (a comma-separated list) and BENCH_MAX_POLYGONS narrow the run.
  const char* kinds = std::getenv("BENCH_KINDS");
  for (const std::string kind : {"star", "grid", "merged grid", "nested", "spiral"}) {
    if (kinds && ("," + std::string(kinds) + ",").find("," + kind + ",") == std::string::npos) continue;
    for (long size : sizes) {
      const int n = int(size);
      auto in = std::make_shared<input_t>(make_input(kind, n));
      auto ca = std::make_shared<cl::Paths>(to_clipper(in->a)), cb = std::make_shared<cl::Paths>(to_clipper(in->b));
      for (const op_t& op : operations()) {
        if (kind == "grid" && (op.name == "intersection" || op.name == "difference")) continue;
        const std::string key = op.name + "/" + kind + "/" + std::to_string(n);
        if (trace) std::fprintf(stderr, "checking %s (%zu polygons, %zu vertices)\n", key.c_str(), in->polygons,
                                in->vertices);
        row_t& row = rows[key];
        row.polygons = in->polygons;
        row.vertices = in->vertices;
        auto timed = [&](int threads, double& ms) {
          const auto t0 = std::chrono::steady_clock::now();
          const double a = with_threads(threads, [&] { return op.ours(*in); });
          ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          return a;
        };
        double ms_all = 0, ms_one = 0;
        row.area_ours = timed(0, ms_all);
        const double area_one = timed(1, ms_one);
        // The first call of a size paid for fresh memory, which later calls
        // reuse; a long one is timed again (the one-thread run came second).
        if (ms_all > single_run_ms) timed(0, ms_all);
        if (area_one != row.area_ours) {
          char text[240];
          std::snprintf(text, sizeof text, "%s: area on one thread %.17g, on %d threads %.17g", key.c_str(), area_one,
                        all_threads, row.area_ours);
          bench_util::fail(text);
          rows.erase(key);
          continue;
        }
        if (trace) std::fprintf(stderr, "  ours done\n");
        // Past a size Clipper did not finish, larger ones are not tried.
        const std::string series = op.name + "/" + kind;
        const bool skip = unfinished.count(series) > 0;
        const peer_once_t peer =
            skip ? peer_once_t{} : peer_once([&] { return op.clipper(*ca, *cb, in->offset); }, peer_cap_seconds);
        row.clipper_dnf = !peer.finished;
        row.clipper_skipped = skip;
        if (!peer.finished) unfinished.insert(series);
        if (peer.finished) {
          row.area_clipper = peer.area;
          const double a_ours = row.area_ours, a_clip = row.area_clipper;
          const double tolerance =
              std::max(1e-6 * std::abs(a_clip), op.name == "offset" ? 0.0 : in->perimeter / scale);
          if (!(std::abs(a_ours - a_clip) <= tolerance)) {
            char text[240];
            std::snprintf(text, sizeof text, "%s: area ours %.12g, Clipper %.12g (difference %.3g > tolerance %.3g)",
                          key.c_str(), a_ours, a_clip, std::abs(a_ours - a_clip), tolerance);
            bench_util::fail(text);
            rows.erase(key);
            continue;
          }
        }
        auto f_ours = op.ours;
        auto f_clip = op.clipper;
        for (int threads : {1, 0}) {
          // A checking run of over a second is the timing (marked *).
          const double once = threads == 1 ? ms_one : ms_all;
          if (once > single_run_ms) {
            (threads == 1 ? row.ours1 : row.ours) = once;
            (threads == 1 ? row.ours1_once : row.ours_once) = true;
            continue;
          }
          benchmark::RegisterBenchmark(((threads == 1 ? "ours1/" : "ours/") + key).c_str(),
                                       [in, f_ours, threads](benchmark::State& st) {
                                         with_threads(threads, [&] {
                                           for (auto _ : st) benchmark::DoNotOptimize(f_ours(*in));
                                           return 0;
                                         });
                                       })
              ->Unit(benchmark::kMillisecond)
              ->MinTime(0.1);
        }
        if (!peer.finished) continue;
        if (peer.ms > single_run_ms) {
          row.clipper = peer.ms;
          row.clipper_once = true;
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
