// Decimation of a bumpy torus to a fortieth of its triangles:
// decimate_to_faces against CGAL's edge collapse (edge-count stop, default
// Lindstrom-Turk policies) and meshoptimizer's meshopt_simplify, on the same
// input, in one run, at sizes growing by 4.
//
// PLYVEX_DECIMATE_FACES=75000,300000 sets the input sizes (comma-separated
// triangle counts; default 75000,300000,1200000). PLYVEX_DECIMATE_TARGET=30000
// decimates every size to that count instead of a fortieth.
// PLYVEX_DECIMATE_PEER_SECONDS caps each peer's run (default 120): a peer
// still running then is killed and reported as "did not finish in N s", with
// no ratio. The default run takes about 80 s on a quiet machine.
//
// Each side decimates each input once; that run is the timed one (a
// decimation of the largest input takes tens of seconds) and its output is
// the one checked. Ours runs in this process; each peer runs in a child
// process killed at the cap. Neither side spreads over threads (the
// "cores" column, processor time over wall time, shows it); ours runs with
// the run's thread setting left at one per core.
//
// Checks, each failing the run (exit 1) with the figures shown:
//  - every output has within 2% of the target's faces; ours and CGAL's are
//    closed and enclose the input's volume within 1% (meshoptimizer keeps
//    no connectivity: neither is checked for it);
//  - agreement: every output lies near the input: its one-sided Hausdorff
//    distance to the input (sampled at 200k points spread by area plus every
//    output vertex) is at most 1% of the input's bounding-box diagonal. The
//    three decimate by different rules, so their distances differ; the
//    ratio of ours to each peer's is printed beside the time ratio.
// It prints the times, the ratios ours / peer, the face counts, the minimum
// triangle quality, the distances (largest, and mean over the samples), the
// volumes and how each side's time grew between sizes.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_util.h"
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
// Default target: this fraction of the input's triangles.
const size_t default_reduction = 40;
// Every output's face count lies within this fraction of the target.
const double face_count_tolerance = 0.02;
// Every output's distance to the input is at most this fraction of the
// input's bounding-box diagonal.
const double hausdorff_tolerance = 0.01;
// A closed output encloses the input's volume within this fraction (CGAL's
// policy keeps the volume; quadric ones lose a little where they cut bumps).
const double volume_tolerance = 0.01;
// A peer's run, checking included, is killed after this many seconds.
const double default_peer_seconds = 120;

// Indexed triangles: the common input of all three.
struct soup_t {
  std::vector<Vec3> points;
  std::vector<std::array<unsigned, 3>> faces;
};

// A torus (radii 3 and 1) with bumps, on an n x m grid: 2nm triangles,
// closed, every vertex of valence 6.
soup_t bumpy_torus(size_t faces) {
  const size_t n = std::max<size_t>(8, size_t(std::sqrt(double(faces) / 2 * 3))),
               m = std::max<size_t>(4, faces / 2 / n);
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

using tris_t = std::vector<plyvex::triangle_t<3>>;

// Signed volume the triangles enclose (meaningful for a closed output).
double volume(const tris_t& tris) {
  double v = 0;
  for (const auto& t : tris) v += vorn::dot(t.p0, vorn::cross(t.p1, t.p2)) / 6;
  return v;
}

struct input_t {
  soup_t soup;
  size_t target = 0;
  vorn::TriMesh mesh;
  CMesh cgal;
  std::vector<float> positions;
  std::vector<unsigned> indices;
  plyvex::abb_tree_t<3, 2> tree;
  double volume = 0;    // enclosed by the input
  double diagonal = 0;  // of the input's bounding box
};

void make_input(input_t& in, size_t faces, size_t target) {
  in.soup = bumpy_torus(faces);
  in.target = target ? target : in.soup.faces.size() / default_reduction;
  in.mesh = to_trimesh(in.soup);
  in.cgal = to_cgal(in.soup);
  for (const Vec3& p : in.soup.points) in.positions.insert(in.positions.end(), {float(p.x), float(p.y), float(p.z)});
  for (const auto& f : in.soup.faces) in.indices.insert(in.indices.end(), f.begin(), f.end());
  Vec3 lo(inf, inf, inf), hi(-inf, -inf, -inf);
  for (const Vec3& p : in.soup.points)
    for (int k = 0; k < 3; k++) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  in.diagonal = (hi - lo).length();
  in.tree.init(plyvex::triangles(in.mesh));
  in.volume = volume(plyvex::triangles(in.mesh));
}

// One side's decimation: its time, the cores it kept busy, whether the
// output is closed (where the side tracks it) and the output's corners,
// nine coordinates a triangle.
struct result_t {
  double seconds = 0, cores = 0;
  bool closed = false;
  std::vector<double> corners;
  size_t faces() const { return corners.size() / 9; }
};

void add_corners(std::vector<double>& out, const Vec3& a, const Vec3& b, const Vec3& c) {
  for (const Vec3& p : {a, b, c}) out.insert(out.end(), {p.x, p.y, p.z});
}

result_t ours(const input_t& in) {
  vorn::TriMesh mesh = in.mesh;
  result_t r;
  const auto t = bench_util::time_call([&] { plyvex::decimate_to_faces(mesh, in.target, max_normal_deviation, inf); });
  r.seconds = t.seconds;
  r.cores = t.cores;
  r.closed = !mesh.has_boundary();
  for (const auto& tri : plyvex::triangles(mesh)) add_corners(r.corners, tri.p0, tri.p1, tri.p2);
  return r;
}

result_t cgal(const input_t& in) {
  CMesh mesh = in.cgal;
  // A closed triangle mesh has 3/2 edges per face.
  SMS::Count_stop_predicate<CMesh> stop(in.target * 3 / 2);
  result_t r;
  const auto t = bench_util::time_call([&] { SMS::edge_collapse(mesh, stop); });
  r.seconds = t.seconds;
  r.cores = t.cores;
  mesh.collect_garbage();
  r.closed = CGAL::is_closed(mesh);
  for (auto f : mesh.faces()) {
    std::vector<Vec3> c;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      const auto& p = mesh.point(v);
      c.emplace_back(p.x(), p.y(), p.z());
    }
    add_corners(r.corners, c[0], c[1], c[2]);
  }
  return r;
}

result_t meshopt(const input_t& in) {
  std::vector<unsigned> out(in.indices.size());
  float error = 0;
  size_t n = 0;
  result_t r;
  // No error bound: stop at the target count only.
  const auto t = bench_util::time_call([&] {
    n = meshopt_simplify(out.data(), in.indices.data(), in.indices.size(), in.positions.data(), in.soup.points.size(),
                         3 * sizeof(float), in.target * 3, FLT_MAX, 0, &error);
  });
  r.seconds = t.seconds;
  r.cores = t.cores;
  out.resize(n);
  r.closed = false;  // not tracked: meshoptimizer keeps no connectivity
  for (size_t i = 0; i + 2 < out.size(); i += 3)
    add_corners(r.corners, in.soup.points[out[i]], in.soup.points[out[i + 1]], in.soup.points[out[i + 2]]);
  return r;
}

std::string pack(const result_t& r) {
  return bench_util::packer().put(r.seconds).put(r.cores).put(r.closed).put_vector(r.corners).take();
}

result_t unpack(const std::string& bytes) {
  bench_util::unpacker u(bytes);
  result_t r;
  r.seconds = u.get<double>();
  r.cores = u.get<double>();
  r.closed = u.get<bool>();
  r.corners = u.get_vector<double>();
  return r;
}

tris_t triangles_of(const result_t& r) {
  tris_t out;
  const auto& c = r.corners;
  for (size_t i = 0; i + 8 < c.size(); i += 9)
    out.emplace_back(Vec3(c[i], c[i + 1], c[i + 2]), Vec3(c[i + 3], c[i + 4], c[i + 5]),
                     Vec3(c[i + 6], c[i + 7], c[i + 8]));
  return out;
}

double min_quality(const tris_t& tris) {
  double q = inf;
  for (const auto& t : tris) q = std::min(q, plyvex::triangle_quality(t.p0, t.p1, t.p2));
  return q;
}

// Largest distance from sample points of the output to the input surface;
// mean gets the mean over the area-spread samples.
double hausdorff_to_input(const tris_t& tris, const input_t& in, double& mean) {
  mean = inf;
  if (tris.empty()) return inf;
  std::vector<double> cumulative;
  double total = 0;
  for (const auto& t : tris) cumulative.push_back(total += t.area());
  plyvex::rng_t gen(5489);
  double worst = 0, sum = 0;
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
    const double d = dist(s1 * t.p0 + s2 * t.p1 + (1 - s1 - s2) * t.p2);
    worst = std::max(worst, d);
    sum += d;
  }
  mean = sum / double(hausdorff_samples);
  for (const auto& t : tris) worst = std::max({worst, dist(t.p0), dist(t.p1), dist(t.p2)});
  return worst;
}

struct side_t {
  const char* name;
  result_t (*run)(const input_t&);
  bool in_child;      // a peer: run in a child process under the cap
  bool needs_closed;  // its output must be closed
  std::map<long, double> times;
};

// One side's row at one size: runs it, checks its own output, prints the
// row; false when it did not finish (nothing to compare then).
bool run_side(side_t& side, const input_t& in, double cap, long size, result_t& r, double& distance) {
  if (side.in_child) {
    const bench_util::child_outcome o = bench_util::run_in_child(cap, [&] { return pack(side.run(in)); });
    if (!o.finished) {
      std::printf("  %-13s %s (PLYVEX_DECIMATE_PEER_SECONDS): no ratio\n", side.name, o.failure.c_str());
      return false;
    }
    r = unpack(o.bytes);
  } else {
    r = side.run(in);
  }
  side.times[size] = r.seconds;
  bench_util::register_measured(std::string(side.name) + "/" + std::to_string(size), r.seconds);
  const tris_t tris = triangles_of(r);
  double mean = 0;
  distance = hausdorff_to_input(tris, in, mean);
  const double off = std::fabs(double(r.faces()) - double(in.target)) / double(in.target);
  std::printf(
      "  %-13s %8.3f s (cores %.2f), %zu faces, %s, min quality %.4f, Hausdorff to input %.3e (mean %.2e), volume "
      "%+.3f%%\n",
      side.name, r.seconds, r.cores, r.faces(), side.needs_closed ? (r.closed ? "closed" : "OPEN") : "-",
      min_quality(tris), distance, mean, 100 * (volume(tris) / in.volume - 1));
  char text[200];
  if (r.faces() == 0 || off > face_count_tolerance) {
    std::snprintf(text, sizeof text, "%s at %ld triangles: %zu faces, target %zu (tolerance %.0f%%)", side.name, size,
                  r.faces(), in.target, face_count_tolerance * 100);
    bench_util::fail(text);
  }
  if (side.needs_closed && !r.closed) {
    std::snprintf(text, sizeof text, "%s at %ld triangles: output not closed", side.name, size);
    bench_util::fail(text);
  }
  if (!(distance <= hausdorff_tolerance * in.diagonal)) {
    std::snprintf(text, sizeof text, "%s at %ld triangles is %.3e from the input, more than %.0f%% of its diagonal %.3f",
                  side.name, size, distance, hausdorff_tolerance * 100, in.diagonal);
    bench_util::fail(text);
  }
  const double v = volume(tris);
  if (side.needs_closed && !(std::fabs(v - in.volume) <= volume_tolerance * in.volume)) {
    std::snprintf(text, sizeof text, "%s at %ld triangles encloses %.6f, the input %.6f (%+.3f%%, allowed %.1f%%)",
                  side.name, size, v, in.volume, 100 * (v / in.volume - 1), volume_tolerance * 100);
    bench_util::fail(text);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<long> sizes = bench_util::sizes_from_env("PLYVEX_DECIMATE_FACES", {75000, 300000, 1200000});
  const size_t fixed_target = size_t(bench_util::sizes_from_env("PLYVEX_DECIMATE_TARGET", {0})[0]);
  const double cap = bench_util::seconds_from_env("PLYVEX_DECIMATE_PEER_SECONDS", default_peer_seconds);
  side_t sides[] = {{"ours", ours, false, true, {}},
                    {"CGAL", cgal, true, true, {}},
                    {"meshoptimizer", meshopt, true, false, {}}};
  std::printf("peers capped at %g s each; agreement: faces within %.0f%% of the target, every Hausdorff "
              "distance within %.0f%% of the input's diagonal, closed outputs' volume within %.1f%% of the input's\n",
              cap, face_count_tolerance * 100, hausdorff_tolerance * 100, volume_tolerance * 100);
  for (long size : sizes) {
    input_t in;
    make_input(in, size_t(size), fixed_target);
    const long faces = long(in.soup.faces.size());
    std::printf("decimating a bumpy torus of %ld triangles to %zu\n", faces, in.target);
    result_t results[3];
    double distances[3] = {inf, inf, inf};
    bool finished[3];
    for (int k = 0; k < 3; k++) finished[k] = run_side(sides[k], in, cap, faces, results[k], distances[k]);
    for (int k = 1; k < 3; k++) {
      if (!finished[k]) continue;
      std::printf("  ratio ours / %s: time %.2f, distance to the input %.2f\n", sides[k].name,
                  results[0].seconds / results[k].seconds, distances[0] / distances[k]);
    }
    std::fflush(stdout);
  }
  for (const side_t& side : sides) bench_util::print_growth(side.name, side.times);
  if (bench_util::failed()) return bench_util::exit_status();  // a failed check is not reported as timed
  // Each decimation of the largest input takes tens of seconds: the checked
  // run is the timed one (one run each), as benchmark entries.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench_util::exit_status();
}
