// Plane sections and plane cuts of a large closed mesh: our triangle tree,
// section linking and cut against CGAL's AABB tree, mesh slicer and plane
// clip, on the same generated noisy torus and the same 200 parallel planes.
//
// Our tree build and sections run on one thread and on all cores (the
// planes cut side by side); both are timed and set against CGAL's.
//
// Before timing, main checks that both sides find the same number of section
// loops and the same total section area (1e-6 relative), that our one-thread
// and all-thread sections are identical, and that both cuts keep the same
// surface area, and measures the peak heap growth of each step; a mismatch
// exits 1 before the timed runs. After the timed runs it
// prints each step's time, its ratio to CGAL and its growth between sizes.
//
// PLANE_SECTIONS_SIZES=100000 sets the triangle counts (comma-separated) of
// the checks and the timed runs (default 62500,250000,1000000, growing by 4).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include "bench/bench_util.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <CGAL/AABB_halfedge_graph_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fab/geom/abb-tree.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/plane.h"
#include "fab/geom/run-state.h"
#include "vorn/trimesh.h"

// ---------------------------------------------------------------- heap meter
// Every allocation of the process passes here, so the growth of the live heap
// over a step (its peak minus the level at its start) is that step's memory.
namespace {
std::atomic<long long> heap_live{0}, heap_peak{0};
void note_alloc(void* p) {
  if (!p) return;
  long long now = heap_live += (long long)malloc_usable_size(p);
  long long peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {}
}
void note_free(void* p) {
  if (p) heap_live -= (long long)malloc_usable_size(p);
}
void* checked_alloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* checked_aligned_alloc(std::size_t n, std::align_val_t a) {
  void* p = nullptr;
  if (posix_memalign(&p, std::max(sizeof(void*), std::size_t(a)), n ? n : 1)) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return checked_alloc(n); }
void* operator new[](std::size_t n) { return checked_alloc(n); }
void* operator new(std::size_t n, std::align_val_t a) { return checked_aligned_alloc(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return checked_aligned_alloc(n, a); }
void operator delete(void* p) noexcept { note_free(p), std::free(p); }
void operator delete[](void* p) noexcept { note_free(p), std::free(p); }
void operator delete(void* p, std::size_t) noexcept { note_free(p), std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { note_free(p), std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { note_free(p), std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { note_free(p), std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { note_free(p), std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { note_free(p), std::free(p); }

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
using Slicer = CGAL::Polygon_mesh_slicer<CMesh, K>;
using EdgeTree = Slicer::AABB_tree;  // the edge tree the slicer queries
using plyvex::plane_t;
using vorn::Vec3;

constexpr int plane_count = 200;
constexpr double agree_rel = 1e-6;  // relative agreement of the summed measures

// ---------------------------------------------------------------- the input

// A torus (major radius 1, minor 0.35) of rings x segments quads, two
// triangles each, with the tube radius of every vertex jittered by up to a
// fifth of the spacing of the vertices around the tube.
struct Input {
  vorn::TriMesh mesh;
  CMesh cmesh;
  std::vector<plane_t> planes;
  plane_t cut_plane;
};

Input make_input(int triangles) {
  Input in;
  const int segments = int(std::lround(std::sqrt(triangles / 2.0 / 2.5)));
  const int rings = triangles / 2 / segments;
  boost::random::mt19937 gen(17);
  const double amplitude = 0.2 * 2 * M_PI * 0.35 / segments;
  boost::random::uniform_real_distribution<double> jitter(-amplitude, amplitude);
  std::vector<vorn::TriMesh::VertexHandle> vh;
  std::vector<CMesh::Vertex_index> cv;
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      const double u = 2 * M_PI * i / rings, v = 2 * M_PI * j / segments;
      const double r = 0.35 + jitter(gen), w = 1 + r * std::cos(v);
      const Vec3 p(w * std::cos(u), w * std::sin(u), r * std::sin(v));
      vh.push_back(in.mesh.add_vertex(p));
      cv.push_back(in.cmesh.add_vertex(K::Point_3(p.x, p.y, p.z)));
    }
  auto id = [&](int i, int j) { return ((i % rings) * segments + (j % segments)); };
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      in.mesh.add_face(vh[a], vh[b], vh[c]), in.mesh.add_face(vh[a], vh[c], vh[d]);
      in.cmesh.add_face(cv[a], cv[b], cv[c]), in.cmesh.add_face(cv[a], cv[c], cv[d]);
    }
  // Parallel planes across the torus, slightly tilted from the x axis.
  const Vec3 n = Vec3(1, 0.2, 0.1) / Vec3(1, 0.2, 0.1).magnitude();
  for (int k = 0; k < plane_count; k++) in.planes.emplace_back(n * (-1.3 + 2.6 * (k + 0.5) / plane_count), n);
  in.cut_plane = plane_t(Vec3(0.0123, 0, 0), n);
  return in;
}

Input& input(int triangles) {
  static std::map<int, std::unique_ptr<Input>> cache;
  auto& slot = cache[triangles];
  if (!slot) slot = std::make_unique<Input>(make_input(triangles));
  return *slot;
}

K::Plane_3 cgal_plane(const plane_t& pl) {
  return K::Plane_3(K::Point_3(pl.p.x, pl.p.y, pl.p.z), K::Vector_3(pl.n.x, pl.n.y, pl.n.z));
}

// Area enclosed by a closed 3D loop, measured in the plane with unit normal n.
double loop_area(const std::vector<Vec3>& loop, const Vec3& n) {
  Vec3 s(0, 0, 0);
  for (size_t i = 0; i < loop.size(); i++) s = s + vorn::cross(loop[i], loop[(i + 1) % loop.size()]);
  return std::abs(vorn::dot(s, n)) / 2;
}

struct Sections {
  size_t loops = 0;
  double area = 0;
};

// ---------------------------------------------------------------- the steps

// The tree over the mesh's own vertices and faces: the vertices are kept
// once, each triangle as three vertex indices.
plyvex::abb_tree_t<3, 2> our_tree(const vorn::TriMesh& m) {
  std::vector<Vec3> points(m.n_vertices());
  for (auto v : m.vertices()) points[size_t(v.idx())] = m.point(v);
  std::vector<plyvex::abb_tree_t<3, 2>::corners_t> corners;
  corners.reserve(m.n_faces());
  for (auto f : m.faces()) {
    const auto c = m.vertex_handles(f);
    corners.push_back({c[0].idx(), c[1].idx(), c[2].idx()});
  }
  return plyvex::abb_tree_t<3, 2>(std::move(points), std::move(corners));
}

// The tree over a vector of triangles, as callers holding triangles build it.
plyvex::abb_tree_t<3, 2> our_tree_of_triangles(const vorn::TriMesh& m) {
  std::vector<plyvex::triangle_t<3>> tris;
  tris.reserve(m.n_faces());
  for (auto f : m.faces()) {
    const auto c = m.vertex_handles(f);
    tris.emplace_back(m.point(c[0]), m.point(c[1]), m.point(c[2]));
  }
  return plyvex::abb_tree_t<3, 2>(tris);
}

using Loops = std::vector<std::vector<std::vector<Vec3>>>;

Sections our_sections(const Input& in, Loops* loops = nullptr) {
  Sections out;
  const auto tree = our_tree(in.mesh);
  Loops found = plyvex::section_loops(tree, in.planes);
  for (size_t i = 0; i < found.size(); i++)
    for (const auto& loop : found[i]) {
      out.loops++;
      out.area += loop_area(loop, in.planes[i].n);
    }
  if (loops) *loops = std::move(found);
  return out;
}

using bench_util::with_threads;
const int all_threads = bench_util::all_threads();

std::unique_ptr<EdgeTree> cgal_tree(const CMesh& m) {
  auto tree = std::make_unique<EdgeTree>(edges(m).first, edges(m).second, m);
  tree->build();
  return tree;
}

Sections cgal_sections(const Input& in) {
  Sections out;
  const auto tree = cgal_tree(in.cmesh);
  Slicer slicer(in.cmesh, *tree);
  std::vector<std::vector<K::Point_3>> polylines;
  for (const auto& pl : in.planes) {
    polylines.clear();
    slicer(cgal_plane(pl), std::back_inserter(polylines));
    for (const auto& line : polylines) {
      std::vector<Vec3> loop;
      for (const auto& p : line) loop.emplace_back(p.x(), p.y(), p.z());
      if (loop.size() > 1 && loop.front() == loop.back()) loop.pop_back();
      out.loops++;
      out.area += loop_area(loop, pl.n);
    }
  }
  return out;
}

// Our cut with no snapping band, so that both cuts make the same surface.
vorn::Ref<vorn::TriMesh> our_cut(const Input& in) { return plyvex::cut(in.mesh, in.cut_plane, false, 0.0); }

// CGAL keeps the side opposite the plane's normal, as ours does.
void cgal_clip(CMesh& m, const plane_t& pl) {
  CGAL::Polygon_mesh_processing::clip(m, cgal_plane(pl), CGAL::parameters::clip_volume(false));
}

double cgal_area(const CMesh& m) {
  double a = 0;
  for (auto f : m.faces()) {
    auto h = m.halfedge(f);
    const auto p = m.point(m.source(h)), q = m.point(m.target(h)), r = m.point(m.target(m.next(h)));
    a += std::sqrt(CGAL::squared_area(p, q, r));
  }
  return a;
}

// ---------------------------------------------------------------- timing

// Mean seconds per run of each step and size, filled by the benchmarks.
std::map<std::string, std::map<int, double>> seconds;

using clock_type = std::chrono::steady_clock;
double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

void run(benchmark::State& state, const std::string& step, const std::function<void(const Input&)>& body,
         int threads = 1) {
  const int size = int(state.range(0));
  const Input& in = input(size);
  double total = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    with_threads(threads, [&] { body(in); });
    total += since(t0);
  }
  seconds[step][size] = total / double(state.iterations());
}

const std::string threads_label = " (" + std::to_string(all_threads) + " threads)";

void BM_ours_tree_build(benchmark::State& s) {
  run(s, "ours tree build", [](const Input& in) { benchmark::DoNotOptimize(our_tree(in.mesh)); });
}
void BM_ours_tree_build_all_threads(benchmark::State& s) {
  run(s, "ours tree build" + threads_label, [](const Input& in) { benchmark::DoNotOptimize(our_tree(in.mesh)); }, 0);
}
void BM_cgal_tree_build(benchmark::State& s) {
  run(s, "cgal tree build", [](const Input& in) { benchmark::DoNotOptimize(cgal_tree(in.cmesh)); });
}
void BM_ours_tree_and_sections(benchmark::State& s) {
  run(s, "ours tree + sections", [](const Input& in) { benchmark::DoNotOptimize(our_sections(in)); });
}
void BM_ours_tree_and_sections_all_threads(benchmark::State& s) {
  run(s, "ours tree + sections" + threads_label, [](const Input& in) { benchmark::DoNotOptimize(our_sections(in)); },
      0);
}
void BM_cgal_tree_and_sections(benchmark::State& s) {
  run(s, "cgal tree + sections", [](const Input& in) { benchmark::DoNotOptimize(cgal_sections(in)); });
}
void BM_ours_cut(benchmark::State& s) {
  run(s, "ours cut", [](const Input& in) { benchmark::DoNotOptimize(our_cut(in)); });
}
// The copy CGAL's in-place clip needs is left out of its time; ours copies
// inside the cut and pays for it.
void BM_cgal_clip(benchmark::State& state) {
  const int size = int(state.range(0));
  const Input& in = input(size);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CMesh m = in.cmesh;
    state.ResumeTiming();
    const auto t0 = clock_type::now();
    cgal_clip(m, in.cut_plane);
    total += since(t0);
  }
  seconds["cgal clip"][size] = total / double(state.iterations());
}

const std::vector<long> run_sizes = bench_util::sizes_from_env("PLANE_SECTIONS_SIZES", {62500, 250000, 1000000});

void register_all() {
  using fn_t = void (*)(benchmark::State&);
  const std::pair<const char*, fn_t> runs[] = {
      {"BM_ours_tree_build", BM_ours_tree_build},
      {"BM_ours_tree_build_all_threads", BM_ours_tree_build_all_threads},
      {"BM_cgal_tree_build", BM_cgal_tree_build},
      {"BM_ours_tree_and_sections", BM_ours_tree_and_sections},
      {"BM_ours_tree_and_sections_all_threads", BM_ours_tree_and_sections_all_threads},
      {"BM_cgal_tree_and_sections", BM_cgal_tree_and_sections},
      {"BM_ours_cut", BM_ours_cut},
      {"BM_cgal_clip", BM_cgal_clip}};
  for (const auto& [name, f] : runs)
    bench_util::register_sizes(name, f, run_sizes)->Unit(benchmark::kMillisecond)->MinTime(0.2);
}

// Peak heap growth over one run of fn, in MB.
double peak_mb(const std::function<void()>& fn) {
  const long long base = heap_live.load();
  heap_peak = base;
  fn();
  return double(heap_peak.load() - base) / (1024.0 * 1024.0);
}

// Where our sections spend their time: tree build, plane queries, linking.
void print_breakdown(const Input& in) {
  plyvex::run_state one_thread;
  one_thread.threads = 1;
  plyvex::scoped_run_state scope(one_thread);
  auto t0 = clock_type::now();
  const auto tree = our_tree(in.mesh);
  const double build = since(t0);
  double query = 0, link = 0;
  size_t segments = 0;
  std::vector<plyvex::segment_t<3>> segs;
  for (const auto& pl : in.planes) {
    segs.clear();
    t0 = clock_type::now();
    tree.intersect_plane(pl, segs);
    query += since(t0);
    segments += segs.size();
    t0 = clock_type::now();
    benchmark::DoNotOptimize(plyvex::lines_to_polygons<3>(segs));
    link += since(t0);
  }
  std::printf("our time on one thread: tree build %.1f ms, plane queries %.1f ms, linking %.1f ms (%zu segments)\n", build * 1e3,
              query * 1e3, link * 1e3, segments);
}

bool agree(double a, double b) { return std::abs(a - b) <= agree_rel * std::max(std::abs(a), std::abs(b)); }

// Checks that both sides agree and prints each step's peak memory; false on a mismatch.
bool check_and_measure(int size) {
  const Input& in = input(size);
  std::printf("== %d triangles (%zu in our mesh, %zu in CGAL's)\n", size, in.mesh.n_faces(),
              size_t(in.cmesh.number_of_faces()));
  Sections ours, theirs;
  double ours_area = 0, theirs_area = 0;
  const double m_ot = peak_mb([&] { with_threads(1, [&] { benchmark::DoNotOptimize(our_tree(in.mesh)); }); });
  const double m_ov = peak_mb([&] { with_threads(1, [&] { benchmark::DoNotOptimize(our_tree_of_triangles(in.mesh)); }); });
  const double m_ct = peak_mb([&] { benchmark::DoNotOptimize(cgal_tree(in.cmesh)); });
  Loops one_thread, all;
  const double m_os = peak_mb([&] { ours = with_threads(1, [&] { return our_sections(in, &one_thread); }); });
  with_threads(0, [&] { our_sections(in, &all); });
  const bool ok_threads = one_thread == all;
  std::printf("check: our sections on one thread and on %d threads are %s\n", all_threads,
              ok_threads ? "identical" : "DIFFERENT");
  const bool ok_storage = plyvex::section_loops(our_tree_of_triangles(in.mesh), in.planes) == one_thread;
  std::printf("check: our sections of the tree over shared vertices and of the tree over a triangle vector are %s\n",
              ok_storage ? "identical" : "DIFFERENT");
  const double m_cs = peak_mb([&] { theirs = cgal_sections(in); });
  const double m_oc = peak_mb([&] { ours_area = our_cut(in)->area(); });
  const double m_cc = peak_mb([&] {
    CMesh m = in.cmesh;
    cgal_clip(m, in.cut_plane);
    theirs_area = cgal_area(m);
  });
  std::printf("peak heap growth (MB): tree %.1f vs CGAL %.1f (ratio %.3f; our tree over a triangle vector, the "
              "vector included: %.1f); tree + sections %.1f vs %.1f; cut %.1f vs clip %.1f "
              "(CGAL's clip includes its input copy)\n",
              m_ot, m_ct, m_ot / m_ct, m_ov, m_os, m_cs, m_oc, m_cc);
  const bool ok_loops = ours.loops == theirs.loops, ok_area = agree(ours.area, theirs.area),
             ok_cut = agree(ours_area, theirs_area);
  std::printf("check: loops %zu vs %zu %s; section area %.12g vs %.12g %s; cut surface area %.12g vs %.12g %s\n",
              ours.loops, theirs.loops, ok_loops ? "ok" : "MISMATCH", ours.area, theirs.area,
              ok_area ? "ok" : "MISMATCH", ours_area, theirs_area, ok_cut ? "ok" : "MISMATCH");
  print_breakdown(in);
  std::fflush(stdout);
  return ok_loops && ok_area && ok_cut && ok_threads && ok_storage;
}

void print_ratios() {
  const std::pair<std::string, std::string> rows[] = {{"ours tree build", "cgal tree build"},
                                                      {"ours tree build" + threads_label, "cgal tree build"},
                                                      {"ours tree + sections", "cgal tree + sections"},
                                                      {"ours tree + sections" + threads_label, "cgal tree + sections"},
                                                      {"ours cut", "cgal clip"}};
  std::printf("\n%-34s %10s %10s %12s %8s\n", "step", "triangles", "ours ms", "CGAL ms", "ratio");
  for (const auto& [o, c] : rows)
    for (const auto& [size, t] : seconds[o]) {
      if (!seconds[c].count(size)) continue;
      const double tc = seconds[c][size];
      std::printf("%-34s %10d %10.1f %12.1f %8.3f\n", o.c_str(), size, t * 1e3, tc * 1e3, t / tc);
    }
  std::printf("\n");
  for (const auto& [step, times] : seconds) {
    std::map<long, double> by_size(times.begin(), times.end());
    bench_util::print_growth(step, by_size);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  bool ok = true;
  for (long size : run_sizes) ok = check_and_measure(int(size)) && ok;
  if (!ok) return 1;  // a mismatch is not timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  return ok ? 0 : 1;
}
