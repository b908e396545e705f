// Boolean union of two overlapping spheres: csg_union against CGAL's
// corefinement union, on the same two generated spheres (by default 8k, 32k and 131k
// triangles each), in one run.
//
// Before the timed runs, main unites each pair once with both, and prints the
// times, their ratio, whether each result is a closed two-manifold and the
// two volumes with their relative difference (the target is 1e-6), next to
// the analytic volume of the union of the two true spheres. A volume
// difference above 1e-6 or a result that is not a closed two-manifold is
// printed and makes the program exit 1 before the timed runs.
//
// MESH_UNION_LEVELS=5,6 sets the subdivision levels of the spheres (default
// 5,6,7: 8192, 32768 and 131072 triangles each, growing by 4); the growth of
// each side's time between levels is printed at the end.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/repair.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "bench/bench_util.h"
#include "fab/geom/mesh-intersections.h"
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

vorn::Ref<vorn::TriMesh> ours(const pair_t& in) { return plyvex::csg_union(in.a, in.b, 0); }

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

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ours(benchmark::State& state) {
  const pair_t& in = input(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ours(in));
}
void BM_cgal(benchmark::State& state) {
  const pair_t& in = input(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(theirs(in));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> levels_run = bench_util::sizes_from_env("MESH_UNION_LEVELS", {5, 6, 7});
  bench_util::register_sizes("BM_ours", BM_ours, levels_run)->Unit(benchmark::kMillisecond)->Iterations(3);
  bench_util::register_sizes("BM_cgal", BM_cgal, levels_run)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  const double d = offset.magnitude();
  const double lens = M_PI * (4 * radius + d) * (2 * radius - d) * (2 * radius - d) / 12;
  const double analytic = 2 * 4.0 / 3.0 * M_PI * radius * radius * radius - lens;
  bool agree = true;
  for (long levels : levels_run) {
    const pair_t& in = input(int(levels));
    vorn::Ref<vorn::TriMesh> our_result = vorn::new_<vorn::TriMesh>();
    CMesh cgal_result;
    const double t_ours = seconds_of([&] { our_result = ours(in); });
    const double t_cgal = seconds_of([&] { cgal_result = theirs(in); });
    const double v_ours = our_result->volume();
    const double v_cgal = PMP::volume(cgal_result);
    const double rel = std::fabs(v_ours - v_cgal) / std::fabs(v_cgal);
    std::printf("union of two spheres of %zu triangles each\n", in.a.n_faces());
    std::printf("  ours: %.3f s, %zu faces, closed two-manifold: %s, volume %.12f\n", t_ours, our_result->n_faces(),
                closed_manifold(*our_result) ? "yes" : "NO", v_ours);
    std::printf("  CGAL: %.3f s, %zu faces, closed two-manifold: %s, volume %.12f\n", t_cgal,
                std::size_t(cgal_result.number_of_faces()), closed_manifold(cgal_result) ? "yes" : "NO", v_cgal);
    std::printf("  time ratio ours / CGAL: %.2f; volumes differ by %.2e relative (%s 1e-6); true spheres: %.6f\n",
                t_ours / t_cgal, rel, rel <= 1e-6 ? "within" : "NOT within", analytic);
    agree = agree && rel <= 1e-6 && closed_manifold(*our_result) && closed_manifold(cgal_result);
  }
  std::printf("results agree: %s\n", agree ? "yes" : "NO");
  if (!agree) {
    bench_util::fail("the union volumes differ by more than 1e-6 or a result is not a closed two-manifold");
    return bench_util::exit_status();
  }
  bench_util::growth_reporter reporter([](long levels) { return 8L << (2 * levels); });  // triangles
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return bench_util::exit_status();
}
