// Remeshing at a target edge length: relax against CGAL's isotropic
// remeshing, with the same length and number of iterations, on noisy spheres
// (an icosahedron split `levels` times, 20 * 4^levels triangles) growing by
// 4. RELAX_BENCH_LEVELS=4,5 (comma-separated) sets the levels; default
// 5,6,7,8: 20k, 82k, 328k and 1.3M triangles. RELAX_BENCH_PEER_SECONDS caps CGAL's
// run at each size (default 120): CGAL runs in a child process killed at the
// cap and is then reported as "did not finish in N s", with no ratio. The
// default run takes about 70 s on a quiet machine.
//
// Our remeshing builds its search tree over threads on large meshes
// (run_state::threads), so ours runs twice per size: on one thread and on
// one per core; CGAL's runs on one. Each run is both the timed and the
// checked one. Checks, each failing the run (exit 1) with the figures shown:
//  - both outputs are closed two-manifolds, ours' mean edge within
//    [0.8 L, 4/3 L] of the target L;
//  - ours on every core gives exactly the mesh of ours on one thread;
//  - agreement: ours' face count and mean edge length within 2% of CGAL's,
//    ours' edge-length spread (standard deviation over mean) within 0.02 of
//    CGAL's.
// It prints the times, the ratios ours / CGAL (one thread and every core),
// for each output the face count, the mean edge length against the target,
// the edge-length spread and the smallest angle, and how each side's time
// grew between sizes.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/remesh.h>
#include <CGAL/Polygon_mesh_processing/repair.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "fab/base/random.h"
#include "fab/geom/relax.h"
#include "fab/geom/run-state.h"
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
// Agreement with CGAL: face count and mean edge length within this fraction
// of CGAL's, edge-length spread within this much of CGAL's.
constexpr double count_tolerance = 0.02, length_tolerance = 0.02, spread_tolerance = 0.02;
// Ours' mean edge length lies within these multiples of the target.
constexpr double mean_low = 0.8, mean_high = 4.0 / 3.0;
constexpr double default_peer_seconds = 120;

struct input_t {
  vorn::TriMesh mesh;
  CMesh cmesh;
  double target = 0;
};

// A unit sphere about the origin: an icosahedron whose faces are split in
// four `levels` times, the new vertices pushed out to the sphere; faces
// outward.
vorn::TriMesh icosphere(int levels) {
  const double g = (1 + std::sqrt(5.0)) / 2;
  std::vector<vorn::Vec3> points;
  for (double a : {-1.0, 1.0})
    for (double b : {-g, g}) {
      points.push_back(vorn::Vec3(0, a, b).normalized());
      points.push_back(vorn::Vec3(a, b, 0).normalized());
      points.push_back(vorn::Vec3(b, 0, a).normalized());
    }
  // The faces: every three corners pairwise at the edge length, turned
  // outward.
  std::vector<std::array<int, 3>> faces;
  double edge = 4;  // the shortest distance between corners
  for (size_t a = 0; a < 12; a++)
    for (size_t b = a + 1; b < 12; b++) edge = std::min(edge, (points[a] - points[b]).magnitude());
  auto adjacent = [&](int a, int b) {
    return std::fabs((points[size_t(a)] - points[size_t(b)]).magnitude() - edge) < 1e-9;
  };
  for (int a = 0; a < 12; a++)
    for (int b = a + 1; b < 12; b++)
      for (int c = b + 1; c < 12; c++)
        if (adjacent(a, b) && adjacent(b, c) && adjacent(a, c)) {
          const vorn::Vec3 &pa = points[size_t(a)], &pb = points[size_t(b)], &pc = points[size_t(c)];
          if (vorn::dot(vorn::cross(pb - pa, pc - pa), pa + pb + pc) > 0)
            faces.push_back({a, b, c});
          else
            faces.push_back({a, c, b});
        }
  plyvex_test::split_on_unit_sphere(points, faces, levels);
  vorn::TriMesh mesh;
  for (const vorn::Vec3& p : points) mesh.add_vertex(p);
  for (const auto& f : faces)
    mesh.add_face(OpenMesh::VertexHandle(f[0]), OpenMesh::VertexHandle(f[1]), OpenMesh::VertexHandle(f[2]));
  return mesh;
}

void make_input(input_t& in, int levels) {
  in = [levels] {
    input_t r;
    r.mesh = icosphere(levels);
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

void print(const char* who, double t, double cores, const stats_t& s, double L) {
  std::printf("  %-14s %8.3f s (cores %.2f), %zu faces, closed two-manifold: %s, mean edge %.4g (%.3f L), spread %.3f, "
              "smallest angle %.2f deg\n",
              who, t, cores, s.faces, s.closed_manifold ? "yes" : "NO", s.mean, s.mean / L, s.spread, s.min_angle);
}

// Ours under a thread setting: the remeshed copy and the call's time.
bench_util::timed_call run_ours(const input_t& in, int threads, vorn::TriMesh& out) {
  plyvex::run_state state;
  state.threads = threads;
  plyvex::scoped_run_state scope(state);
  out = in.mesh;
  return bench_util::time_call([&] { ours(out, in.target); });
}

// CGAL's side, in its child process: its time and its output's measures.
std::string cgal_in_child(const input_t& in) {
  CMesh m = in.cmesh;
  const auto t = bench_util::time_call([&] { theirs(m, in.target); });
  return bench_util::packer().put(t).put(measure(m)).take();
}

// The same vertices at the same places and the same faces.
bool same_mesh(const vorn::TriMesh& a, const vorn::TriMesh& b) {
  if (a.n_vertices() != b.n_vertices() || a.n_faces() != b.n_faces()) return false;
  for (auto v : a.vertices())
    if (!(a.point(v) == b.point(OpenMesh::VertexHandle(v.idx())))) return false;
  for (auto f : a.faces()) {
    const auto x = a.vertex_handles(f), y = b.vertex_handles(OpenMesh::FaceHandle(f.idx()));
    for (int k = 0; k < 3; k++)
      if (x[k].idx() != y[k].idx()) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<long> levels_run = bench_util::sizes_from_env("RELAX_BENCH_LEVELS", {5, 6, 7, 8});
  const double cap = bench_util::seconds_from_env("RELAX_BENCH_PEER_SECONDS", default_peer_seconds);
  const int cores = [] {
    plyvex::run_state state;
    plyvex::scoped_run_state scope(state);
    return plyvex::worker_threads();
  }();
  std::printf("%d iterations; ours on 1 and on %d threads, CGAL on 1 (capped at %g s); agreement: faces and mean edge "
              "within %.0f%% of CGAL's, spread within %.2f\n",
              iterations, cores, cap, count_tolerance * 100, spread_tolerance);
  std::map<long, double> one_times, all_times, cgal_times;
  for (long levels : levels_run) {
    input_t in;
    make_input(in, int(levels));
    const double L = in.target;
    const long n = long(in.mesh.n_faces());
    std::printf("remeshing a noisy sphere of %ld triangles at L = %.4g\n", n, L);
    vorn::TriMesh one, all;
    const auto t_one = run_ours(in, 1, one);
    const auto t_all = run_ours(in, 0, all);
    const stats_t so = measure(one), si = measure(in.mesh);
    print("input", 0, 0, si, L);
    print("ours 1 thread", t_one.seconds, t_one.cores, so, L);
    const std::string all_name = "ours " + std::to_string(cores) + " threads";
    std::printf("  %-14s %8.3f s (cores %.2f), the same mesh as on one thread: %s\n", all_name.c_str(), t_all.seconds,
                t_all.cores, same_mesh(one, all) ? "yes" : "NO");
    one_times[n] = t_one.seconds;
    all_times[n] = t_all.seconds;
    bench_util::register_measured("ours_1_thread/" + std::to_string(n), t_one.seconds);
    bench_util::register_measured("ours_all_threads/" + std::to_string(n), t_all.seconds);
    char text[240];
    if (!so.closed_manifold || !(so.mean > mean_low * L && so.mean < mean_high * L)) {
      std::snprintf(text, sizeof text, "ours at %ld triangles: closed two-manifold %s, mean edge %.3f L", n,
                    so.closed_manifold ? "yes" : "no", so.mean / L);
      bench_util::fail(text);
    }
    if (!same_mesh(one, all))
      bench_util::fail("ours on every core differs from ours on one thread at " + std::to_string(n) + " triangles");
    const bench_util::child_outcome o = bench_util::run_in_child(cap, [&] { return cgal_in_child(in); });
    if (!o.finished) {
      std::printf("  CGAL           %s (RELAX_BENCH_PEER_SECONDS): no ratio, no comparison\n", o.failure.c_str());
      continue;
    }
    bench_util::unpacker u(o.bytes);
    const auto t_cgal = u.get<bench_util::timed_call>();
    const stats_t sc = u.get<stats_t>();
    print("CGAL", t_cgal.seconds, t_cgal.cores, sc, L);
    cgal_times[n] = t_cgal.seconds;
    bench_util::register_measured("CGAL/" + std::to_string(n), t_cgal.seconds);
    std::printf("  time ratio ours / CGAL: %.2f on one thread, %.2f on %d\n", t_one.seconds / t_cgal.seconds,
                t_all.seconds / t_cgal.seconds, cores);
    if (!sc.closed_manifold)
      bench_util::fail("CGAL's output at " + std::to_string(n) + " triangles is not a closed two-manifold");
    const double dfaces = std::fabs(double(so.faces) / double(sc.faces) - 1), dmean = std::fabs(so.mean / sc.mean - 1);
    if (!(dfaces <= count_tolerance && dmean <= length_tolerance &&
          std::fabs(so.spread - sc.spread) <= spread_tolerance)) {
      std::snprintf(text, sizeof text,
                    "at %ld triangles ours has %zu faces, mean edge %.5g, spread %.3f; CGAL %zu, %.5g, %.3f "
                    "(allowed %.0f%%, %.0f%%, %.2f)",
                    n, so.faces, so.mean, so.spread, sc.faces, sc.mean, sc.spread, count_tolerance * 100,
                    length_tolerance * 100, spread_tolerance);
      bench_util::fail(text);
    }
    std::fflush(stdout);
  }
  bench_util::print_growth("ours 1 thread", one_times);
  bench_util::print_growth("ours all threads", all_times);
  bench_util::print_growth("CGAL", cgal_times);
  if (bench_util::failed()) return bench_util::exit_status();  // a failed check is not reported as timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench_util::exit_status();
}
