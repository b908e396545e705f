// Lattice points inside a closed model: our BCC rasterisation (one jittered
// ray per lattice column through our triangle tree) against CGAL's
// Side_of_triangle_mesh over its AABB tree, asked about every candidate BCC
// point of the model's bounding box.
//
// The model is a noisy torus of LATTICE_INSIDE_TRIANGLES triangles (default
// 1000000); the lattice is sized so the box holds about LATTICE_INSIDE_POINTS
// candidate points (default 1000000). Before timing, main checks that both
// sides agree on every point (inside or outside), and exits 1 before the
// timed runs on any disagreement; after the timed runs it prints both times
// and their ratio (ours / CGAL).
#include <benchmark/benchmark.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fab/geom/crystal.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
using Side = CGAL::Side_of_triangle_mesh<CMesh, K>;
using vorn::Vec3;
using Vec3i = vorn::Vector<int, 3>;

long env_size(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && std::atol(v) > 0 ? std::atol(v) : fallback;
}

struct Input {
  std::vector<plyvex::triangle_t<3>> tris;
  CMesh cmesh;
  double a = 0;          // BCC cell edge
  Vec3 origin;           // lattice origin
  std::vector<Vec3i> candidates;  // every BCC node of the bounding box
};

// A torus (radii 1 and 0.35) whose tube radius is jittered per vertex by up
// to a fifth of the vertex spacing around the tube.
Input make_input(long triangles, long points) {
  Input in;
  const int segments = int(std::lround(std::sqrt(triangles / 2.0 / 2.5)));
  const int rings = int(triangles / 2 / segments);
  boost::random::mt19937 gen(29);
  const double amplitude = 0.2 * 2 * M_PI * 0.35 / segments;
  boost::random::uniform_real_distribution<double> jitter(-amplitude, amplitude);
  std::vector<Vec3> p;
  std::vector<CMesh::Vertex_index> cv;
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      const double u = 2 * M_PI * i / rings, v = 2 * M_PI * j / segments;
      const double r = 0.35 + jitter(gen), w = 1 + r * std::cos(v);
      p.emplace_back(w * std::cos(u), w * std::sin(u), r * std::sin(v));
      cv.push_back(in.cmesh.add_vertex(K::Point_3(p.back().x, p.back().y, p.back().z)));
    }
  auto id = [&](int i, int j) { return (i % rings) * segments + (j % segments); };
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      in.tris.emplace_back(p[a], p[b], p[c]);
      in.tris.emplace_back(p[a], p[c], p[d]);
      in.cmesh.add_face(cv[a], cv[b], cv[c]);
      in.cmesh.add_face(cv[a], cv[c], cv[d]);
    }
  Vec3 lo = p[0], hi = p[0];
  for (const Vec3& q : p) lo = vorn::cwise_min(lo, q), hi = vorn::cwise_max(hi, q);
  const Vec3 e = hi - lo;
  in.a = std::cbrt(2 * e.x * e.y * e.z / double(points));  // two BCC points per cubic cell
  in.origin = Vec3(0.00123, 0.00231, 0.00071) * in.a;
  const double g = in.a / 2;
  Vec3i nlo, nhi;
  for (int k = 0; k < 3; k++) {
    nlo[k] = int(std::ceil((lo[k] - in.origin[k]) / g));
    nhi[k] = int(std::floor((hi[k] - in.origin[k]) / g));
  }
  for (int i = nlo[0]; i <= nhi[0]; i++)
    for (int j = nlo[1]; j <= nhi[1]; j++)
      for (int k = nlo[2]; k <= nhi[2]; k++)
        if ((i & 1) == (j & 1) && (j & 1) == (k & 1)) in.candidates.emplace_back(i, j, k);
  return in;
}

Input& input() {
  static Input in = make_input(env_size("LATTICE_INSIDE_TRIANGLES", 1000000), env_size("LATTICE_INSIDE_POINTS", 1000000));
  return in;
}

plyvex::node_set_t ours(const Input& in) {
  return plyvex::bcc_crystal_t(in.a, in.origin).rasterize(in.tris, 2000000000L);
}

std::vector<char> cgal(const Input& in) {
  const Side side(in.cmesh);
  const plyvex::bcc_crystal_t lattice(in.a, in.origin);
  std::vector<char> inside(in.candidates.size());
  for (size_t n = 0; n < in.candidates.size(); n++) {
    const Vec3 q = lattice.pos(in.candidates[n]);
    inside[n] = side(K::Point_3(q.x, q.y, q.z)) != CGAL::ON_UNBOUNDED_SIDE;
  }
  return inside;
}

double ours_seconds = 0, cgal_seconds = 0;

void BM_ours(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ours(input()));
    ours_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}

void BM_cgal(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(cgal(input()));
    cgal_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}

BENCHMARK(BM_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_cgal)->Unit(benchmark::kMillisecond)->Iterations(3);

bool check() {
  const Input& in = input();
  const plyvex::node_set_t mine = ours(in);
  const std::vector<char> theirs = cgal(in);
  size_t inside = 0, disagree = 0;
  for (size_t n = 0; n < in.candidates.size(); n++) {
    const bool a = mine.count(in.candidates[n]) != 0, b = theirs[n] != 0;
    inside += b;
    if (a != b && disagree++ < 10) std::printf("disagree at %d %d %d: ours %d, CGAL %d\n", in.candidates[n][0],
                                               in.candidates[n][1], in.candidates[n][2], int(a), int(b));
  }
  std::printf("== %zu triangles, %zu candidate BCC points, %zu inside (CGAL), %zu inside (ours); agreement %s "
              "(%zu disagreements)\n",
              in.tris.size(), in.candidates.size(), inside, mine.size(), disagree ? "FAILED" : "100 %", disagree);
  std::fflush(stdout);
  return disagree == 0 && mine.size() == inside && inside > 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const bool ok = check();
  if (!ok) return 1;  // a disagreement is not timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nours %.1f ms, CGAL %.1f ms, ratio ours / CGAL %.3f\n", ours_seconds * 1e3, cgal_seconds * 1e3,
              ours_seconds / cgal_seconds);
  return ok ? 0 : 1;
}
