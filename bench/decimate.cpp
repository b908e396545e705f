// Decimation of a bumpy torus (1.2M triangles, or PLYVEX_DECIMATE_FACES) to
// 30k triangles (or PLYVEX_DECIMATE_TARGET): decimate_to_faces against CGAL's
// edge collapse (edge-count stop, default Lindstrom-Turk policies) and
// meshoptimizer's meshopt_simplify, on the same input, in one run.
//
// Main decimates once with each (that run is the timed one: a decimation of
// the default input takes up to a minute) and checks the outputs (face count
// within 2% of the target, closed for ours and CGAL's; a failed check exits
// 1 and nothing is reported as timed); it prints times, time ratios, face
// counts, the minimum triangle quality
// and the one-sided Hausdorff distance of each output to the input, sampled
// at 200k points spread by area plus every output vertex.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/decimate.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/triangle.h"
#include "vorn/trimesh.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
namespace SMS = CGAL::Surface_mesh_simplification;
using vorn::Vec3;

const double inf = std::numeric_limits<double>::infinity();
// Ours: the normal guard lets faces turn up to this many degrees.
const double max_normal_deviation = 90.0;
const size_t hausdorff_samples = 200000;

size_t env_size(const char* name, size_t fallback) {
  const char* s = std::getenv(name);
  return s && *s ? size_t(std::strtoull(s, nullptr, 10)) : fallback;
}

// Indexed triangles: the common input of all three.
struct soup_t {
  std::vector<Vec3> points;
  std::vector<std::array<unsigned, 3>> faces;
};

// A torus (radii 3 and 1) with bumps, on an n x m grid: 2nm triangles,
// closed, every vertex of valence 6.
soup_t bumpy_torus(size_t faces) {
  const size_t n = std::max<size_t>(8, size_t(std::sqrt(double(faces) / 2 * 3))), m = std::max<size_t>(4, faces / 2 / n);
  soup_t s;
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < m; j++) {
      const double u = 2 * M_PI * double(i) / double(n), v = 2 * M_PI * double(j) / double(m);
      const double r = 1 + 0.08 * std::sin(7 * u) * std::sin(5 * v) + 0.02 * std::sin(31 * u + 17 * v);
      s.points.emplace_back((3 + r * std::cos(v)) * std::cos(u), (3 + r * std::cos(v)) * std::sin(u), r * std::sin(v));
    }
  auto at = [&](size_t i, size_t j) { return unsigned((i % n) * m + (j % m)); };
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < m; j++) {
      s.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      s.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return s;
}

vorn::TriMesh to_trimesh(const soup_t& s) {
  vorn::TriMesh mesh;
  for (const Vec3& p : s.points) mesh.add_vertex(p);
  for (const auto& f : s.faces)
    mesh.add_face(OpenMesh::VertexHandle(int(f[0])), OpenMesh::VertexHandle(int(f[1])),
                  OpenMesh::VertexHandle(int(f[2])));
  return mesh;
}

CMesh to_cgal(const soup_t& s) {
  CMesh out;
  for (const Vec3& p : s.points) out.add_vertex(K::Point_3(p.x, p.y, p.z));
  for (const auto& f : s.faces)
    out.add_face(CMesh::Vertex_index(f[0]), CMesh::Vertex_index(f[1]), CMesh::Vertex_index(f[2]));
  return out;
}

struct input_t {
  soup_t soup;
  size_t target = 0;
  vorn::TriMesh mesh;
  CMesh cgal;
  std::vector<float> positions;
  std::vector<unsigned> indices;
  plyvex::abb_tree_t<3, 2> tree;
};

const input_t& input() {
  static input_t in = [] {
    input_t in;
    in.soup = bumpy_torus(env_size("PLYVEX_DECIMATE_FACES", 1200000));
    in.target = env_size("PLYVEX_DECIMATE_TARGET", 30000);
    in.mesh = to_trimesh(in.soup);
    in.cgal = to_cgal(in.soup);
    for (const Vec3& p : in.soup.points) in.positions.insert(in.positions.end(), {float(p.x), float(p.y), float(p.z)});
    for (const auto& f : in.soup.faces) in.indices.insert(in.indices.end(), f.begin(), f.end());
    in.tree.init(plyvex::triangles(in.mesh));
    return in;
  }();
  return in;
}

// Each result as triangles, for the measures.
using tris_t = std::vector<plyvex::triangle_t<3>>;

tris_t ours(const input_t& in, bool& closed) {
  vorn::TriMesh mesh = in.mesh;
  plyvex::decimate_to_faces(mesh, in.target, max_normal_deviation, inf);
  closed = !mesh.has_boundary();
  return plyvex::triangles(mesh);
}

tris_t cgal(const input_t& in, bool& closed) {
  CMesh mesh = in.cgal;
  // A closed triangle mesh has 3/2 edges per face.
  SMS::Count_stop_predicate<CMesh> stop(in.target * 3 / 2);
  SMS::edge_collapse(mesh, stop);
  mesh.collect_garbage();
  closed = CGAL::is_closed(mesh);
  tris_t out;
  for (auto f : mesh.faces()) {
    std::vector<Vec3> c;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      const auto& p = mesh.point(v);
      c.emplace_back(p.x(), p.y(), p.z());
    }
    out.emplace_back(c[0], c[1], c[2]);
  }
  return out;
}

tris_t meshopt(const input_t& in, bool& closed) {
  std::vector<unsigned> out(in.indices.size());
  float error = 0;
  // No error bound: stop at the target count only.
  const size_t n = meshopt_simplify(out.data(), in.indices.data(), in.indices.size(), in.positions.data(),
                                    in.soup.points.size(), 3 * sizeof(float), in.target * 3, FLT_MAX, 0, &error);
  out.resize(n);
  closed = false;  // not tracked: meshoptimizer keeps no connectivity
  tris_t tris;
  for (size_t i = 0; i + 2 < out.size(); i += 3)
    tris.emplace_back(in.soup.points[out[i]], in.soup.points[out[i + 1]], in.soup.points[out[i + 2]]);
  return tris;
}

double min_quality(const tris_t& tris) {
  double q = inf;
  for (const auto& t : tris) q = std::min(q, plyvex::triangle_quality(t.p0, t.p1, t.p2));
  return q;
}

// Largest distance from sample points of the output to the input surface.
double hausdorff_to_input(const tris_t& tris, const input_t& in) {
  std::vector<double> cumulative;
  double total = 0;
  for (const auto& t : tris) cumulative.push_back(total += t.area());
  plyvex::rng_t gen(5489);
  double worst = 0;
  auto dist = [&](const Vec3& p) {
    const auto* leaf = in.tree.closest(p, inf);
    return leaf ? plyvex::dist_point_triangle(p, in.tree.simplex(*leaf)) : inf;
  };
  for (size_t k = 0; k < hausdorff_samples; k++) {
    const double u = plyvex::random_real(gen, 0, total);
    const size_t m = std::min(tris.size() - 1, size_t(std::lower_bound(cumulative.begin(), cumulative.end(), u) -
                                                      cumulative.begin()));
    double s1 = plyvex::random_unit(gen), s2 = plyvex::random_unit(gen);
    if (s1 + s2 >= 1) s1 = 1 - s1, s2 = 1 - s2;
    const auto& t = tris[m];
    worst = std::max(worst, dist(s1 * t.p0 + s2 * t.p1 + (1 - s1 - s2) * t.p2));
  }
  for (const auto& t : tris) worst = std::max({worst, dist(t.p0), dist(t.p1), dist(t.p2)});
  return worst;
}

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const input_t& in = input();
  std::printf("decimating a bumpy torus of %zu triangles to %zu\n", in.soup.faces.size(), in.target);
  struct run_t {
    const char* name;
    tris_t (*f)(const input_t&, bool&);
    bool needs_closed;
    double seconds = 0;
  };
  run_t runs[] = {{"ours", ours, true}, {"CGAL", cgal, true}, {"meshoptimizer", meshopt, false}};
  bool good = true;
  for (run_t& r : runs) {
    tris_t out;
    bool closed = false;
    r.seconds = seconds_of([&] { out = r.f(in, closed); });
    const double off = std::fabs(double(out.size()) - double(in.target)) / double(in.target);
    const bool ok = !out.empty() && off <= 0.02 && (closed || !r.needs_closed);
    good = good && ok;
    std::printf("  %-13s %7.3f s, %zu faces (%s), %s, min quality %.4f, Hausdorff to input %.3e\n", r.name, r.seconds,
                out.size(), ok ? "checked" : "CHECK FAILED", r.needs_closed ? (closed ? "closed" : "OPEN") : "-",
                min_quality(out), hausdorff_to_input(out, in));
  }
  std::printf("  time ratio ours / CGAL: %.2f, ours / meshoptimizer: %.2f\n", runs[0].seconds / runs[1].seconds,
              runs[0].seconds / runs[2].seconds);
  std::printf("outputs checked: %s\n", good ? "yes" : "NO");
  if (!good) return 1;  // a failed check is not timed
  // Each decimation takes up to a minute on the default input: the checked
  // run is the timed one (one run each), as benchmark entries.
  for (const run_t& r : runs) {
    const double seconds = r.seconds;
    benchmark::RegisterBenchmark(r.name, [seconds](benchmark::State& s) {
      for (auto _ : s) s.SetIterationTime(seconds);
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return good ? 0 : 1;
}
