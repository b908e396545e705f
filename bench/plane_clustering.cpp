// Planar clustering: cluster_planes against CGAL's region growing on the
// faces of a polygon mesh (least-squares plane fit), on the same generated
// model in one run, at sizes growing by 4; the polygon mesh built from our
// clustering (polymesh_t) is timed and checked beside it up to a size.
//
// The model is a box with a wedge on top (a pentagonal prism: 7 known
// planes), every coarse triangle split into a grid of small ones, every
// vertex moved by up to `noise` in each coordinate.
// PLANE_CLUSTERING_GRID=56,112 sets the grids (comma-separated; each coarse
// triangle becomes grid^2 triangles, 16 grid^2 in all; default 56,112,224:
// 50k, 200k and 800k triangles). PLANE_CLUSTERING_POLYMESH_MAX sets the
// largest model (in triangles) on which polymesh_t is built too (default
// 250000: at 800k it takes a minute). PLANE_CLUSTERING_PEER_SECONDS caps
// CGAL's run at each size (default 120): CGAL runs in a child process killed
// at the cap and is then reported as "did not finish in N s", with no ratio.
// The default run takes about 110 s on a quiet machine (the 800k model alone
// about 90 s: one run of each side).
//
// Each side runs once per size; that run is both the timed and the checked
// one. Neither side spreads over threads (the "cores" figure, processor time
// over wall time, shows it). Checks, each failing the run (exit 1) with the
// figures shown:
//  - each side recovers all 7 known planes: a region holding at least 90% of
//    the plane's triangles, at least 90% of whose triangles lie on it;
//  - agreement: labelling every region by the known plane most of its
//    triangles lie on, ours and CGAL's give the same label to at least 99%
//    of the triangles;
//  - polymesh_t, where built, has exactly 7 faces.
// It prints the times, the ratios ours / CGAL (cluster_planes, and
// polymesh_t where built), the region counts and how each side's time grew
// between sizes.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Shape_detection/Region_growing/Region_growing.h>
#include <CGAL/Shape_detection/Region_growing/Region_growing_on_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>

#include "bench/bench_util.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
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
constexpr double noise = 2e-4;       // largest move of a vertex per coordinate
constexpr double tolerance = 2e-3;   // plane distance allowed to both (absolute)
constexpr double cgal_angle = 20;    // CGAL's normal deviation limit, degrees
constexpr double recovery_share = 0.9;     // a region recovers a plane: this share both ways
constexpr double agreement_share = 0.99;   // triangles both sides label alike, at least
constexpr double default_peer_seconds = 120;
constexpr long default_polymesh_max = 250000;

struct model_t {
  vorn::TriMesh mesh;
  std::vector<int> plane_of;  // known plane of every triangle
};

// The house-shaped prism, each coarse triangle split into grid^2 and
// jittered.
model_t make_model(int grid) {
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

// The known plane most triangles of each region lie on, per triangle.
std::vector<int> labels(const regions_t& regions, const std::vector<int>& plane_of) {
  std::vector<int> out(plane_of.size(), -1);
  for (const auto& r : regions) {
    std::vector<int> count(known_planes, 0);
    for (std::size_t f : r) count[plane_of[f]]++;
    const int label = int(std::max_element(count.begin(), count.end()) - count.begin());
    for (std::size_t f : r) out[f] = label;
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
      if (count[p] >= recovery_share * size[p] && count[p] >= recovery_share * double(r.size())) found[p] = true;
  }
  return int(std::count(found.begin(), found.end(), true));
}

// CGAL's side, in its child process: its time and the region of every
// triangle (-1: none).
std::string cgal_in_child(const CMesh& mesh) {
  regions_t regions;
  const auto t = bench_util::time_call([&] { regions = cgal_regions(mesh); });
  std::vector<int> region_of(mesh.number_of_faces(), -1);
  for (std::size_t r = 0; r < regions.size(); r++)
    for (std::size_t f : regions[r]) region_of[f] = int(r);
  return bench_util::packer().put(t.seconds).put(t.cores).put_vector(region_of).take();
}

regions_t regions_of(const std::vector<int>& region_of) {
  regions_t out;
  for (std::size_t f = 0; f < region_of.size(); f++) {
    if (region_of[f] < 0) continue;
    if (std::size_t(region_of[f]) >= out.size()) out.resize(std::size_t(region_of[f]) + 1);
    out[std::size_t(region_of[f])].push_back(f);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<long> grids = bench_util::sizes_from_env("PLANE_CLUSTERING_GRID", {56, 112, 224});
  const long polymesh_max = bench_util::sizes_from_env("PLANE_CLUSTERING_POLYMESH_MAX", {default_polymesh_max})[0];
  const double cap = bench_util::seconds_from_env("PLANE_CLUSTERING_PEER_SECONDS", default_peer_seconds);
  std::map<long, double> ours_times, polymesh_times, cgal_times;
  std::printf(
      "%d known planes, noise %g, tolerance %g; agreement: every known plane recovered by each, at least %.0f%% "
      "of the triangles labelled alike; CGAL capped at %g s\n",
      known_planes, noise, tolerance, agreement_share * 100, cap);
  for (long grid : grids) {
    const model_t m = make_model(int(grid));
    const long n = long(m.mesh.n_faces());
    const CMesh cmesh = to_cgal(m.mesh);
    std::printf("planar regions of a box-and-wedge model of %ld triangles\n", n);
    regions_t ours;
    const auto t_ours = bench_util::time_call([&] { ours = our_clusters(m.mesh); });
    ours_times[n] = t_ours.seconds;
    bench_util::register_measured("cluster_planes/" + std::to_string(n), t_ours.seconds);
    const int ours_found = recovered(ours, m.plane_of);
    std::printf("  ours: cluster_planes %.3f s (cores %.2f), %zu clusters, known planes recovered %d\n", t_ours.seconds,
                t_ours.cores, ours.size(), ours_found);
    char text[240];
    if (ours_found != known_planes) {
      std::snprintf(text, sizeof text, "ours recovers %d of the %d known planes at %ld triangles", ours_found,
                    known_planes, n);
      bench_util::fail(text);
    }
    double t_polymesh = 0;
    if (n <= polymesh_max) {
      std::size_t faces = 0;
      const auto t = bench_util::time_call([&] { faces = plyvex::polymesh_t(m.mesh, tolerance, true).faces.size(); });
      t_polymesh = t.seconds;
      polymesh_times[n] = t_polymesh;
      bench_util::register_measured("polymesh_t/" + std::to_string(n), t_polymesh);
      std::printf("  ours: polymesh_t (clustering included) %.3f s (cores %.2f), %zu faces\n", t.seconds, t.cores,
                  faces);
      if (faces != std::size_t(known_planes)) {
        std::snprintf(text, sizeof text, "polymesh_t has %zu faces at %ld triangles, the model %d planes", faces, n,
                      known_planes);
        bench_util::fail(text);
      }
    }
    const bench_util::child_outcome o = bench_util::run_in_child(cap, [&] { return cgal_in_child(cmesh); });
    if (!o.finished) {
      std::printf("  CGAL region growing: %s (PLANE_CLUSTERING_PEER_SECONDS): no ratio, no comparison\n",
                  o.failure.c_str());
      continue;
    }
    bench_util::unpacker u(o.bytes);
    const double t_cgal = u.get<double>(), cgal_cores = u.get<double>();
    const std::vector<int> region_of = u.get_vector<int>();
    const regions_t theirs = regions_of(region_of);
    const int cgal_found = recovered(theirs, m.plane_of);
    cgal_times[n] = t_cgal;
    bench_util::register_measured("CGAL/" + std::to_string(n), t_cgal);
    const std::vector<int> a = labels(ours, m.plane_of), b = labels(theirs, m.plane_of);
    std::size_t alike = 0;
    for (std::size_t f = 0; f < a.size(); f++) alike += a[f] == b[f] && a[f] >= 0;
    const double share = double(alike) / double(a.size());
    std::printf("  CGAL region growing: %.3f s (cores %.2f), %zu regions, known planes recovered %d\n", t_cgal,
                cgal_cores, theirs.size(), cgal_found);
    std::printf("  triangles labelled alike: %.4f%%; time ratio ours / CGAL: cluster_planes %.2f", share * 100,
                t_ours.seconds / t_cgal);
    if (t_polymesh > 0) std::printf(", polymesh_t %.2f", t_polymesh / t_cgal);
    std::printf("\n");
    if (cgal_found != known_planes) {
      std::snprintf(text, sizeof text, "CGAL recovers %d of the %d known planes at %ld triangles", cgal_found,
                    known_planes, n);
      bench_util::fail(text);
    }
    if (!(share >= agreement_share)) {
      std::snprintf(text, sizeof text, "ours and CGAL label %.4f%% of the %ld triangles alike (at least %.0f%% wanted)",
                    share * 100, n, agreement_share * 100);
      bench_util::fail(text);
    }
    std::fflush(stdout);
  }
  bench_util::print_growth("cluster_planes", ours_times);
  bench_util::print_growth("polymesh_t", polymesh_times);
  bench_util::print_growth("CGAL", cgal_times);
  if (bench_util::failed()) return bench_util::exit_status();  // a wrong result is not reported as timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench_util::exit_status();
}
