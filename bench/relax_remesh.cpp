// Remeshing at a target edge length: relax against CGAL's isotropic
// remeshing, with the same length and number of iterations, on one noisy
// sphere (an octahedron split `levels` times, 8 * 4^levels triangles).
// RELAX_BENCH_LEVELS=5 (comma-separated) sets the levels; default 6,7,8,
// 32k, 131k and 524k triangles, the growth of each side's time between them
// printed at the end.
//
// Before the timed runs, main remeshes each sphere once with each and prints
// the times, their ratio, and for both outputs whether it is a closed
// two-manifold, the face count, the mean edge length against the target, the
// edge-length spread (standard deviation over mean) and the smallest angle;
// a failed check exits 1 before the timed runs.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/remesh.h>
#include <CGAL/Polygon_mesh_processing/repair.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "bench/bench_util.h"
#include "fab/base/random.h"
#include "fab/geom/relax.h"
#include "tests/support/meshes.h"
#include "vorn/trimesh.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

constexpr int iterations = 3;
// Each vertex moves off the sphere by up to this fraction of the mean edge.
constexpr double noise = 0.1;
// CGAL protects no features unless told to: here no noisy edge is a feature
// (the noise bends edges by up to about 20 degrees) and flips may even out
// bends of up to 20 degrees.
constexpr double feature_angle = 45, flat_angle = 20;


struct input_t {
  vorn::TriMesh mesh;
  CMesh cmesh;
  double target = 0;
};

const input_t& input(int levels) {
  static std::map<int, input_t> cache;
  if (cache.count(levels)) return cache[levels];
  input_t& in = cache[levels];
  in = [levels] {
    input_t r;
    plyvex_test::add_sphere(r.mesh, levels, vorn::Vec3(0, 0, 0), 1.0);
    const double step = noise * r.mesh.mean_edge_length();
    plyvex::rng_t gen(5489);
    for (auto v : r.mesh.vertices()) {
      const vorn::Vec3 p = r.mesh.point(v);
      r.mesh.set_point(v, p + plyvex::random_real(gen, -step, step) * p.normalized());
    }
    r.target = r.mesh.mean_edge_length();
    std::vector<CMesh::Vertex_index> vs;
    for (auto v : r.mesh.vertices()) {
      const auto& p = r.mesh.point(v);
      vs.push_back(r.cmesh.add_vertex(K::Point_3(p[0], p[1], p[2])));
    }
    for (auto f : r.mesh.faces()) {
      const auto c = r.mesh.vertex_handles(f);
      r.cmesh.add_face(vs[size_t(c[0].idx())], vs[size_t(c[1].idx())], vs[size_t(c[2].idx())]);
    }
    return r;
  }();
  return in;
}

void ours(vorn::TriMesh& mesh, double L) {
  plyvex::relax_options_t o = plyvex::relax_shrinkwrap_options(L);
  o.converge_first = false;
  o.min_quality = 1.0;  // no early stop: every iteration runs, as CGAL's do
  o.iterations = iterations;
  o.feature_angle = feature_angle;
  o.flat_angle = flat_angle;
  plyvex::relax(mesh, o);
}

void theirs(CMesh& mesh, double L) {
  PMP::isotropic_remeshing(faces(mesh), L, mesh, CGAL::parameters::number_of_iterations(iterations));
  mesh.collect_garbage();
}

// Edge lengths and corner angles of a triangle list.
struct stats_t {
  size_t faces = 0;
  double mean = 0, spread = 0, min_angle = 180;
  bool closed_manifold = false;
};

stats_t measure(const std::vector<std::array<vorn::Vec3, 3>>& tris, bool closed_manifold) {
  stats_t s;
  s.faces = tris.size();
  s.closed_manifold = closed_manifold;
  double sum = 0, sq = 0;
  size_t n = 0;
  for (const auto& t : tris)
    for (int i = 0; i < 3; i++) {
      const vorn::Vec3 a = t[size_t((i + 1) % 3)] - t[size_t(i)], b = t[size_t((i + 2) % 3)] - t[size_t(i)];
      const double l = a.magnitude();
      sum += l;
      sq += l * l;
      n++;
      const double c = vorn::dot(a, b) / (a.magnitude() * b.magnitude());
      s.min_angle = std::min(s.min_angle, std::acos(std::clamp(c, -1.0, 1.0)) * 180 / M_PI);
    }
  s.mean = sum / double(n);
  s.spread = std::sqrt(std::max(0.0, sq / double(n) - s.mean * s.mean)) / s.mean;
  return s;
}

stats_t measure(const vorn::TriMesh& m) {
  std::vector<std::array<vorn::Vec3, 3>> tris;
  for (auto f : m.faces()) {
    const auto c = m.vertex_handles(f);
    tris.push_back({m.point(c[0]), m.point(c[1]), m.point(c[2])});
  }
  bool ok = m.n_faces() > 0 && !m.has_boundary();
  for (auto v : m.vertices()) ok = ok && m.is_manifold(v);
  return measure(tris, ok);
}

stats_t measure(const CMesh& m) {
  std::vector<std::array<vorn::Vec3, 3>> tris;
  for (auto f : m.faces()) {
    std::vector<vorn::Vec3> c;
    for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
      const auto& p = m.point(v);
      c.emplace_back(p.x(), p.y(), p.z());
    }
    tris.push_back({c[0], c[1], c[2]});
  }
  std::vector<CMesh::Halfedge_index> pinched;
  PMP::non_manifold_vertices(m, std::back_inserter(pinched));
  return measure(tris, CGAL::is_closed(m) && m.number_of_faces() > 0 && pinched.empty());
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void print(const char* who, double t, const stats_t& s, double L) {
  std::printf("  %s: %.3f s, %zu faces, closed two-manifold: %s, mean edge %.4g (%.3f L), spread %.3f, "
              "smallest angle %.2f deg\n",
              who, t, s.faces, s.closed_manifold ? "yes" : "NO", s.mean, s.mean / L, s.spread, s.min_angle);
}

void BM_ours(benchmark::State& state) {
  const input_t& in = input(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    vorn::TriMesh m = in.mesh;
    state.ResumeTiming();
    ours(m, in.target);
  }
}
void BM_cgal(benchmark::State& state) {
  const input_t& in = input(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    CMesh m = in.cmesh;
    state.ResumeTiming();
    theirs(m, in.target);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> levels_run = bench_util::sizes_from_env("RELAX_BENCH_LEVELS", {6, 7, 8});
  bench_util::register_sizes("BM_ours", BM_ours, levels_run)->Unit(benchmark::kMillisecond)->Iterations(1);
  bench_util::register_sizes("BM_cgal", BM_cgal, levels_run)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  bool all_ok = true;
  for (long levels : levels_run) {
    const input_t& in = input(int(levels));
    const double L = in.target;
    vorn::TriMesh our_result = in.mesh;
    CMesh cgal_result = in.cmesh;
    const double t_ours = seconds_of([&] { ours(our_result, L); });
    const double t_cgal = seconds_of([&] { theirs(cgal_result, L); });
    const stats_t so = measure(our_result), sc = measure(cgal_result), si = measure(in.mesh);
    std::printf("remeshing a noisy sphere of %zu triangles at L = %.4g, %d iterations\n", in.mesh.n_faces(), L,
                iterations);
    print("input", 0, si, L);
    print("ours ", t_ours, so, L);
    print("CGAL ", t_cgal, sc, L);
    const bool ok = so.closed_manifold && so.mean > 0.8 * L && so.mean < 4.0 / 3.0 * L && sc.closed_manifold;
    std::printf("  time ratio ours / CGAL: %.2f (target <= 1); outputs checked: %s\n", t_ours / t_cgal,
                ok ? "yes" : "NO");
    all_ok = all_ok && ok;
  }
  if (!all_ok) return 1;  // a failed check is not timed
  bench_util::growth_reporter reporter([](long levels) { return 8L << (2 * levels); });  // triangles
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
