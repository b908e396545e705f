// The mesh repair pipeline on a damaged model: two overlapping spheres (an
// octahedron split REPAIR_BENCH_LEVELS times each, 8 * 4^levels triangles;
// default 8, about 1M triangles in all; 5 for a quick run) passing through
// each other, with holes cut into the first and patches of the second cut
// loose and turned inside out.
//
// Before the timed run, main repairs the model once and prints the time, the
// face counts, whether the result is a closed two-manifold of one component
// without crossings, and its volume next to the volume of the union of the
// two undamaged spheres.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "tests/support/meshes.h"
#include "vorn/trimesh.h"

namespace {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using FH = OpenMesh::FaceHandle;

// Off every axis, so that the spheres' grids do not line up.
const Vec3 offset(0.83, 0.127, 0.061);
constexpr int holes = 20, flipped_patches = 20;
// The repair's relative parameters, as a host passes them.
constexpr double bubble_fraction = 0.01, skinny_degrees = 175, short_fraction = 1e-4, offset_fraction = 0;

int levels() {
  const char* s = std::getenv("REPAIR_BENCH_LEVELS");
  return s ? std::max(2, std::atoi(s)) : 8;
}

// A face and its edge neighbours, within the first `limit` faces.
std::set<FH> patch_at(const TriMesh& m, FH f) {
  std::set<FH> p = {f};
  for (FH g : m.ff_range(f)) p.insert(g);
  return p;
}

TriMesh damaged_model() {
  TriMesh spheres;
  plyvex_test::add_sphere(spheres, levels(), Vec3(0, 0, 0), 1.0);
  const int first_b = int(spheres.n_faces());
  plyvex_test::add_sphere(spheres, levels(), offset, 1.0);
  const int n = int(spheres.n_faces());
  plyvex::rng_t gen(5489);
  std::set<FH> cut, turned;
  for (int i = 0; i < holes; i++) {
    auto p = patch_at(spheres, FH(plyvex::random_int(gen, 0, first_b - 1)));
    cut.insert(p.begin(), p.end());
  }
  for (int i = 0; i < flipped_patches; i++) {
    auto p = patch_at(spheres, FH(plyvex::random_int(gen, first_b, n - 1)));
    for (FH f : p)
      if (!cut.count(f)) turned.insert(f);
  }
  // Rebuilt face by face: cut faces left out, turned faces added reversed
  // over their own copies of their corners.
  TriMesh m;
  for (auto v : spheres.vertices()) m.add_vertex(spheres.point(v));
  for (FH f : spheres.faces()) {
    if (cut.count(f)) continue;
    const auto c = spheres.vertex_handles(f);
    if (turned.count(f)) {
      const VH a = m.add_vertex(spheres.point(c[0])), b = m.add_vertex(spheres.point(c[1])),
               d = m.add_vertex(spheres.point(c[2]));
      m.add_face(a, d, b);
    } else {
      m.add_face(c[0], c[1], c[2]);
    }
  }
  return m;
}

const TriMesh& input() {
  static const TriMesh model = damaged_model();
  return model;
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void repair(TriMesh& m) { plyvex::repair_mesh(m, bubble_fraction, skinny_degrees, short_fraction, offset_fraction); }

void BM_repair_mesh(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TriMesh m = input();
    state.ResumeTiming();
    repair(m);
  }
}
BENCHMARK(BM_repair_mesh)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const TriMesh& in = input();
  TriMesh result = in;
  const double t = seconds_of([&] { repair(result); });
  bool manifold = result.n_faces() > 0 && !result.has_boundary();
  for (auto v : result.vertices()) manifold = manifold && result.is_manifold(v);
  const size_t components = plyvex::get_connected_components(result).size();
  const bool crossings = plyvex::has_self_intersections(result);
  // The union of the two true spheres, and the polyhedra's shortfall from
  // them (a few parts in 1e4 at the default size).
  const double d = offset.magnitude();
  const double lens = M_PI * (4 + d) * (2 - d) * (2 - d) / 12;
  const double analytic = 2 * 4.0 / 3.0 * M_PI - lens;
  std::printf("repairing %zu triangles (%d holes, %d flipped patches, two spheres through each other)\n",
              in.n_faces(), holes, flipped_patches);
  std::printf("  repair_mesh: %.3f s, %zu faces, closed two-manifold: %s, components: %zu, crossings: %s\n", t,
              result.n_faces(), manifold ? "yes" : "NO", components, crossings ? "YES" : "none");
  std::printf("  volume %.6f, union of the true spheres %.6f (%.2e relative)\n", result.volume(), analytic,
              std::abs(result.volume() - analytic) / analytic);
  const bool ok = manifold && components == 1 && !crossings;
  std::printf("  output checked: %s\n", ok ? "yes" : "NO");
  if (ok) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
