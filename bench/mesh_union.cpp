// Boolean union of two overlapping spheres: csg_union against CGAL's
// corefinement union, on the same two generated spheres (by default 32k,
// 131k and 524k triangles each, growing by 4), in one run.
//
// Cold: for each size, the first union in a fresh process. Each side runs
// once in a forked child of its own (ours on all cores and on one thread,
// CGAL's), which times the union and then checks its result: a closed
// two-manifold, its volume and face count. The three volumes must agree to
// 1e-6 relative, and ours on one thread and on all cores must be equal; a
// row that fails is printed with its difference and the program exits 1
// before the warm runs. CGAL's child is stopped after MESH_UNION_CAP seconds
// (default 120), its run then reported as "did not finish in N s" and left
// out of the warm runs.
//
// Warm: repeated runs in this process (Google Benchmark, three iterations).
// At the end, a table of cold and warm times with the ratios ours / CGAL,
// and the growth of each series between sizes.
//
// MESH_UNION_LEVELS=5,6 sets the subdivision levels of the spheres (default
// 6,7,8: 32768, 131072 and 524288 triangles each).
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/repair.h>
#include <CGAL/Surface_mesh.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_util.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/run-state.h"
#include "tests/support/meshes.h"
#include "vorn/trimesh.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

constexpr double radius = 1.0;
// The second sphere's centre: far enough for a wide intersection circle, off
// every axis so that no vertex of one sphere lies on the other's grid lines.
const vorn::Vec3 offset(0.83, 0.127, 0.061);
// Relative volume difference the two unions may show.
constexpr double volume_tolerance = 1e-6;

const double peer_cap = [] {
  const std::vector<long> v = bench_util::sizes_from_env("MESH_UNION_CAP", {120});
  return double(v.front());
}();

long triangles_of(long levels) { return 8L << (2 * levels); }

// A sphere from an octahedron whose faces are split `levels` times into four
// (8 * 4^levels triangles), vertices pushed onto the sphere.
vorn::TriMesh sphere(int levels, const vorn::Vec3& centre) {
  vorn::TriMesh mesh;
  plyvex_test::add_sphere(mesh, levels, centre, radius);
  return mesh;
}

CMesh to_cgal(const vorn::TriMesh& mesh) {
  CMesh out;
  std::vector<CMesh::Vertex_index> vs;
  for (auto v : mesh.all_vertices()) {
    const auto& p = mesh.point(v);
    vs.push_back(out.add_vertex(K::Point_3(p[0], p[1], p[2])));
  }
  for (auto f : mesh.faces()) {
    auto c = mesh.vertex_handles(f);
    out.add_face(vs[c[0].idx()], vs[c[1].idx()], vs[c[2].idx()]);
  }
  return out;
}

struct pair_t {
  vorn::TriMesh a, b;
  CMesh ca, cb;
};

const pair_t& input(int levels) {
  static std::map<int, pair_t> cache;
  auto it = cache.find(levels);
  if (it == cache.end()) {
    pair_t p;
    p.a = sphere(levels, vorn::Vec3(0, 0, 0));
    p.b = sphere(levels, offset);
    p.ca = to_cgal(p.a);
    p.cb = to_cgal(p.b);
    it = cache.emplace(levels, std::move(p)).first;
  }
  return it->second;
}

using bench_util::with_threads;
const int all_threads = bench_util::all_threads();

vorn::Ref<vorn::TriMesh> ours(const pair_t& in, int threads) {
  return with_threads(threads, [&] { return plyvex::csg_union(in.a, in.b, 0); });
}

CMesh theirs(const pair_t& in) {
  CMesh a = in.ca, b = in.cb, out;  // corefinement changes its inputs
  if (!PMP::corefine_and_compute_union(a, b, out)) std::fprintf(stderr, "CGAL: the union failed\n");
  return out;
}

bool closed_manifold(const vorn::TriMesh& m) {
  if (m.has_boundary() || m.n_faces() == 0) return false;
  for (auto v : m.vertices())
    if (!m.is_manifold(v)) return false;
  return true;
}

bool closed_manifold(const CMesh& m) {
  if (!CGAL::is_closed(m) || m.number_of_faces() == 0) return false;
  std::vector<CMesh::Halfedge_index> pinched;
  PMP::non_manifold_vertices(m, std::back_inserter(pinched));
  return pinched.empty();
}

using clock_type = std::chrono::steady_clock;
double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

// What a cold run's child reports.
struct outcome_t {
  double seconds = 0, volume = 0;
  long faces = 0;
  bool closed = false;
};

// Runs `run` (the timed union, then the checks of its result) in a forked
// child; false when the child did not report within `cap` seconds (it is
// stopped then) or failed.
bool cold(const std::function<outcome_t()>& run, double cap, outcome_t& out) {
  int fd[2];
  if (pipe(fd) != 0) std::abort();
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(fd[0]);
    const outcome_t r = run();
    _exit(write(fd[1], &r, sizeof r) == ssize_t(sizeof r) ? 0 : 1);
  }
  close(fd[1]);
  pollfd p{fd[0], POLLIN, 0};
  const int ready = poll(&p, 1, int(cap * 1000));
  bool ok = false;
  if (ready > 0) ok = read(fd[0], &out, sizeof out) == ssize_t(sizeof out);
  if (!ok) kill(pid, SIGKILL);
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

outcome_t our_cold(const pair_t& in, int threads) {
  const auto t0 = clock_type::now();
  const vorn::Ref<vorn::TriMesh> r = ours(in, threads);
  outcome_t o;
  o.seconds = since(t0);
  o.volume = r->volume();
  o.faces = long(r->n_faces());
  o.closed = closed_manifold(*r);
  return o;
}

outcome_t cgal_cold(const pair_t& in) {
  const auto t0 = clock_type::now();
  const CMesh r = theirs(in);
  outcome_t o;
  o.seconds = since(t0);
  o.volume = PMP::volume(r);
  o.faces = long(r.number_of_faces());
  o.closed = closed_manifold(r);
  return o;
}

// Seconds per run of each series, by subdivision level.
std::map<std::string, std::map<long, double>> seconds;
std::map<long, bool> peer_finished;
const std::string ours_all = "ours (" + std::to_string(all_threads) + " threads)", ours_one = "ours (1 thread)",
                  cgal_name = "CGAL";

double relative(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)); }

// The cold runs of one size and their checks; false on a disagreement.
bool check_cold(long levels) {
  const pair_t& in = input(int(levels));
  std::printf("== union of two spheres of %zu triangles each\n", in.a.n_faces());
  outcome_t o_all, o_one, o_cgal;
  const bool ran_all = cold([&] { return our_cold(in, 0); }, 1e9, o_all);
  const bool ran_one = cold([&] { return our_cold(in, 1); }, 1e9, o_one);
  const bool ran_cgal = cold([&] { return cgal_cold(in); }, peer_cap, o_cgal);
  peer_finished[levels] = ran_cgal;
  if (!ran_all || !ran_one) {
    bench_util::fail("our union failed in its child process");
    return false;
  }
  auto row = [](const std::string& name, const outcome_t& o) {
    std::printf("  %-20s cold %8.3f s, %ld faces, closed two-manifold: %s, volume %.12f\n", name.c_str(), o.seconds,
                o.faces, o.closed ? "yes" : "NO", o.volume);
  };
  row(ours_all, o_all);
  row(ours_one, o_one);
  seconds["cold " + ours_all][levels] = o_all.seconds;
  seconds["cold " + ours_one][levels] = o_one.seconds;
  bool ok = o_all.closed && o_one.closed;
  if (o_all.volume != o_one.volume || o_all.faces != o_one.faces) {
    std::printf("  our unions on one thread and on %d differ: volumes %.17g and %.17g, faces %ld and %ld\n",
                all_threads, o_one.volume, o_all.volume, o_one.faces, o_all.faces);
    ok = false;
  }
  if (ran_cgal) {
    row(cgal_name, o_cgal);
    seconds["cold " + cgal_name][levels] = o_cgal.seconds;
    const double rel = relative(o_all.volume, o_cgal.volume);
    std::printf("  cold ratio ours / CGAL: %.2f (%d threads), %.2f (1 thread); volumes differ by %.2e relative (%s %g)\n",
                o_all.seconds / o_cgal.seconds, all_threads, o_one.seconds / o_cgal.seconds, rel,
                rel <= volume_tolerance ? "within" : "NOT within", volume_tolerance);
    ok = ok && o_cgal.closed && rel <= volume_tolerance;
  } else {
    std::printf("  %-20s did not finish in %g s\n", cgal_name.c_str(), peer_cap);
  }
  if (!ok) bench_util::fail("union of two spheres of " + std::to_string(in.a.n_faces()) + " triangles each: see above");
  std::fflush(stdout);
  return ok;
}

void timed(benchmark::State& state, const std::string& series, const std::function<void()>& run) {
  const long levels = state.range(0);
  const auto t0 = clock_type::now();
  long n = 0;
  for (auto _ : state) {
    run();
    n++;
  }
  if (n > 0) seconds[series][levels] = since(t0) / double(n);
}

void BM_ours(benchmark::State& state) {
  const pair_t& in = input(int(state.range(0)));
  timed(state, ours_all, [&] { benchmark::DoNotOptimize(ours(in, 0)); });
}
void BM_ours_one_thread(benchmark::State& state) {
  const pair_t& in = input(int(state.range(0)));
  timed(state, ours_one, [&] { benchmark::DoNotOptimize(ours(in, 1)); });
}
void BM_cgal(benchmark::State& state) {
  if (!peer_finished[state.range(0)]) {
    state.SkipWithError("CGAL did not finish its cold run within the cap");
    return;
  }
  const pair_t& in = input(int(state.range(0)));
  timed(state, cgal_name, [&] { benchmark::DoNotOptimize(theirs(in)); });
}

void print_table(const std::vector<long>& levels) {
  std::printf("\n%-28s %10s %10s %10s %8s\n", "series", "triangles", "ours s", "CGAL s", "ratio");
  for (const char* kind : {"cold ", ""})
    for (const std::string& name : {ours_all, ours_one})
      for (long l : levels) {
        const auto& o = seconds[kind + name];
        const auto& c = seconds[kind + cgal_name];
        if (!o.count(l)) continue;
        const std::string label = std::string(*kind ? "cold " : "warm ") + name;
        if (c.count(l))
          std::printf("%-28s %10ld %10.3f %10.3f %8.2f\n", label.c_str(), triangles_of(l), o.at(l), c.at(l),
                      o.at(l) / c.at(l));
        else
          std::printf("%-28s %10ld %10.3f %10s %8s  (CGAL did not finish in %g s)\n", label.c_str(), triangles_of(l),
                      o.at(l), "-", "-", peer_cap);
      }
  std::printf("\n");
  for (const auto& [series, by_level] : seconds) {
    std::map<long, double> by_size;
    for (const auto& [l, t] : by_level) by_size[triangles_of(l)] = t;
    bench_util::print_growth(series.empty() ? "?" : (series.rfind("cold ", 0) == 0 ? series : "warm " + series),
                             by_size);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> levels_run = bench_util::sizes_from_env("MESH_UNION_LEVELS", {6, 7, 8});
  using bm_t = void (*)(benchmark::State&);
  const std::pair<const char*, bm_t> runs[] = {
      {"BM_ours", BM_ours}, {"BM_ours_one_thread", BM_ours_one_thread}, {"BM_cgal", BM_cgal}};
  for (const auto& [name, f] : runs)
    bench_util::register_sizes(name, f, levels_run)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  std::printf("%d threads on all cores; CGAL runs on one\n", all_threads);
  const double d = offset.magnitude();
  const double lens = M_PI * (4 * radius + d) * (2 * radius - d) * (2 * radius - d) / 12;
  std::printf("volume of the union of the two true spheres: %.6f\n",
              2 * 4.0 / 3.0 * M_PI * radius * radius * radius - lens);
  bool agree = true;
  for (long levels : levels_run) agree = check_cold(levels) && agree;
  std::printf("results agree: %s\n", agree ? "yes" : "NO");
  if (!agree) return bench_util::exit_status();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table(levels_run);
  return bench_util::exit_status();
}
