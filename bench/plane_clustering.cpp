// Planar clustering: cluster_planes and the polygon mesh built from it
// against CGAL's region growing on the faces of a polygon mesh (least-squares
// plane fit), on the same generated model in one run.
//
// The model is a box with a wedge on top (a pentagonal prism: 7 known
// planes), every coarse triangle split into a grid of small ones (about 200k
// triangles in all; PLANE_CLUSTERING_GRID=56 splits each into 56^2 instead of
// 112^2), every vertex moved by up to `noise` in each coordinate.
// Before the timed runs, main runs both once and prints their times, the
// ratio, the number of planes each found and how many of the 7 known planes
// each recovered (a region holding at least 90% of the plane's triangles,
// at least 90% of whose triangles lie on that plane); when ours misses one,
// the program exits 1 before the timed runs.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Shape_detection/Region_growing/Region_growing.h>
#include <CGAL/Shape_detection/Region_growing/Region_growing_on_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>

#include "bench/bench_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/polymesh.h"
#include "vorn/trimesh.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
using Neighbor_query = CGAL::Shape_detection::Polygon_mesh::One_ring_neighbor_query<CMesh>;
using Region_type = CGAL::Shape_detection::Polygon_mesh::Least_squares_plane_fit_region<K, CMesh>;
using Sorting = CGAL::Shape_detection::Polygon_mesh::Least_squares_plane_fit_sorting<K, CMesh, Neighbor_query>;
using Region_growing =
    CGAL::Shape_detection::Region_growing<CMesh::Face_range, Neighbor_query, Region_type, Sorting::Seed_map>;

using vorn::Vec3;

constexpr double width = 4, height = 2, ridge = 1, depth = 3;
constexpr int known_planes = 7;
// Each coarse triangle becomes grid^2 triangles (PLANE_CLUSTERING_GRID, default 112).
const int grid = int(bench_util::sizes_from_env("PLANE_CLUSTERING_GRID", {112})[0]);
constexpr double noise = 2e-4;       // largest move of a vertex per coordinate
constexpr double tolerance = 2e-3;   // plane distance allowed to both (absolute)
constexpr double cgal_angle = 20;    // CGAL's normal deviation limit, degrees

struct model_t {
  vorn::TriMesh mesh;
  std::vector<int> plane_of;  // known plane of every triangle
};

// The house-shaped prism, finely split and jittered.
const model_t& model() {
  static const model_t m = [] {
    model_t out;
    const double xz[5][2] = {{0, 0}, {width, 0}, {width, height}, {width / 2, height + ridge}, {0, height}};
    std::vector<Vec3> corners;
    for (double y : {0.0, depth})
      for (const auto& p : xz) corners.push_back(Vec3(p[0], y, p[1]));
    // Coarse triangles (outward), with their plane: the two ends, then the five sides.
    std::vector<std::pair<vorn::Vec3i, int>> coarse = {
        {{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{0, 3, 4}, 0}, {{5, 7, 6}, 1}, {{5, 8, 7}, 1}, {{5, 9, 8}, 1}};
    for (int i = 0; i < 5; i++) {
      const int a = i, b = (i + 1) % 5;
      coarse.push_back({{a, b + 5, b}, 2 + i});
      coarse.push_back({{a, a + 5, b + 5}, 2 + i});
    }
    // Grid points keyed by their exact barycentric recipe, so neighbours share them.
    std::map<std::vector<std::pair<int, int>>, OpenMesh::VertexHandle> at;
    plyvex::rng_t gen(5);
    auto vertex = [&](const vorn::Vec3i& t, int i, int j) {
      std::vector<std::pair<int, int>> key;
      const int w[3] = {grid - i - j, i, j};
      for (int c = 0; c < 3; c++)
        if (w[c]) key.push_back({t[c], w[c]});
      std::sort(key.begin(), key.end());
      auto it = at.find(key);
      if (it != at.end()) return it->second;
      Vec3 p;
      for (const auto& [v, wt] : key) p += corners[v] * (double(wt) / grid);
      for (int c = 0; c < 3; c++) p[c] += plyvex::random_real(gen, -noise, noise);
      return at[key] = out.mesh.add_vertex(p);
    };
    for (const auto& [t, plane] : coarse)
      for (int i = 0; i < grid; i++)
        for (int j = 0; i + j < grid; j++) {
          out.mesh.add_face(vertex(t, i, j), vertex(t, i + 1, j), vertex(t, i, j + 1));
          out.plane_of.push_back(plane);
          if (i + j + 2 <= grid) {
            out.mesh.add_face(vertex(t, i + 1, j), vertex(t, i + 1, j + 1), vertex(t, i, j + 1));
            out.plane_of.push_back(plane);
          }
        }
    return out;
  }();
  return m;
}

CMesh to_cgal(const vorn::TriMesh& mesh) {
  CMesh out;
  std::vector<CMesh::Vertex_index> vs;
  for (auto v : mesh.vertices()) {
    const Vec3& p = mesh.point(v);
    vs.push_back(out.add_vertex(K::Point_3(p[0], p[1], p[2])));
  }
  for (auto f : mesh.faces()) {
    const auto c = mesh.vertex_handles(f);
    out.add_face(vs[c[0].idx()], vs[c[1].idx()], vs[c[2].idx()]);
  }
  return out;
}

// Regions as lists of triangle indices.
using regions_t = std::vector<std::vector<std::size_t>>;

regions_t cgal_regions(const CMesh& mesh) {
  Neighbor_query neighbors(mesh);
  const auto points = get(CGAL::vertex_point, mesh);
  Region_type region(mesh, tolerance, cgal_angle, 1, points);
  Sorting sorting(mesh, neighbors, points);
  sorting.sort();
  const auto range = faces(mesh);
  Region_growing growing(range, neighbors, region, sorting.seed_map());
  regions_t out;
  growing.detect(std::back_inserter(out));
  return out;
}

regions_t our_clusters(const vorn::TriMesh& mesh) {
  const plyvex::clusters_t clusters = plyvex::cluster_planes(mesh, tolerance, true);
  std::unordered_map<const plyvex::cluster_t*, std::size_t> index;
  regions_t out;
  for (const auto& [f, c] : clusters) {
    auto it = index.emplace(c.get(), out.size()).first;
    if (it->second == out.size()) out.emplace_back();
    out[it->second].push_back(std::size_t(f.idx()));
  }
  return out;
}

int recovered(const regions_t& regions, const std::vector<int>& plane_of) {
  std::vector<int> size(known_planes, 0);
  for (int p : plane_of) size[p]++;
  std::vector<bool> found(known_planes, false);
  for (const auto& r : regions) {
    std::vector<int> count(known_planes, 0);
    for (std::size_t f : r) count[plane_of[f]]++;
    for (int p = 0; p < known_planes; p++)
      if (count[p] >= 0.9 * size[p] && count[p] >= 0.9 * double(r.size())) found[p] = true;
  }
  return int(std::count(found.begin(), found.end(), true));
}

template <class F>
double seconds_of(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ours(benchmark::State& state) {
  const model_t& m = model();
  for (auto _ : state) {
    plyvex::polymesh_t pm(m.mesh, tolerance, true);
    benchmark::DoNotOptimize(pm.faces.size());
  }
}

void BM_cgal(benchmark::State& state) {
  const CMesh mesh = to_cgal(model().mesh);
  for (auto _ : state) {
    regions_t r = cgal_regions(mesh);
    benchmark::DoNotOptimize(r.size());
  }
}

BENCHMARK(BM_ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_cgal)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const model_t& m = model();
  const CMesh cmesh = to_cgal(m.mesh);
  regions_t ours, theirs;
  std::size_t faces = 0;
  const double t_cluster = seconds_of([&] { ours = our_clusters(m.mesh); });
  const double t_ours = seconds_of([&] { faces = plyvex::polymesh_t(m.mesh, tolerance, true).faces.size(); });
  const double t_cgal = seconds_of([&] { theirs = cgal_regions(cmesh); });
  std::printf("planar regions of a box-and-wedge model of %zu triangles (%d known planes, noise %g, tolerance %g)\n",
              m.mesh.n_faces(), known_planes, noise, tolerance);
  std::printf("  ours: cluster_planes %.3f s, %zu clusters; polymesh_t (clustering included) %.3f s, %zu faces; "
              "known planes recovered %d\n",
              t_cluster, ours.size(), t_ours, faces, recovered(ours, m.plane_of));
  std::printf("  CGAL region growing: %.3f s, %zu regions; known planes recovered %d\n", t_cgal, theirs.size(),
              recovered(theirs, m.plane_of));
  std::printf("  time ratio ours (polymesh_t) / CGAL: %.2f\n", t_ours / t_cgal);
  const bool agree = recovered(ours, m.plane_of) == known_planes && faces == std::size_t(known_planes);
  std::printf("every known plane found by ours: %s\n", agree ? "yes" : "NO");
  if (!agree) return 1;  // a wrong result is not timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
