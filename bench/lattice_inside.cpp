// Lattice points inside a closed model: our BCC rasterisation (one jittered
// ray per lattice column through our triangle tree) against CGAL's
// Side_of_triangle_mesh over its AABB tree, asked about every candidate BCC
// point of the model's bounding box, at sizes growing by 4.
//
// The model is a noisy torus of N triangles; the lattice is sized so the box
// holds about as many candidate points. LATTICE_INSIDE_TRIANGLES=62500,250000
// sets the sizes (comma-separated; default 62500,250000,1000000);
// LATTICE_INSIDE_POINTS=1000000 sets the candidate points instead (one value
// for every size, or one per size). LATTICE_INSIDE_PEER_SECONDS caps CGAL's
// runs at each size, its checking run included (default 60): CGAL runs in a
// child process killed at the cap and is then reported as "did not finish in
// N s", with no ratio. The default run takes about 15 s.
//
// Per size each side first runs once for the check: both must agree on every
// point (inside or outside; no tolerance: the classification is exact away
// from the surface and no candidate lies on it), else the run fails (exit 1)
// with the first disagreeing points shown. Then each side runs three more
// times; the mean is its time. Neither side spreads over threads (the
// "cores" figure, processor time over wall time of ours, shows it). It prints
// both times, the ratio ours / CGAL and how each side's time grew between
// sizes.
#include <benchmark/benchmark.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "fab/geom/crystal.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
using Side = CGAL::Side_of_triangle_mesh<CMesh, K>;
using vorn::Vec3;
using Vec3i = vorn::Vector<int, 3>;

constexpr int timed_runs = 3;
constexpr double default_peer_seconds = 60;

struct Input {
  std::vector<plyvex::triangle_t<3>> tris;
  CMesh cmesh;
  double a = 0;          // BCC cell edge
  Vec3 origin;           // lattice origin
  std::vector<Vec3i> candidates;  // every BCC node of the bounding box
};

// A torus (radii 1 and 0.35) whose tube radius is jittered per vertex by up
// to a fifth of the vertex spacing around the tube.
void make_input(Input& in, long triangles, long points) {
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

// CGAL's side, in its child process: the checking run's answers, then the
// mean time of the timed runs.
std::string cgal_in_child(const Input& in) {
  bench_util::packer out;
  out.put_vector(cgal(in));
  double total = 0;
  for (int k = 0; k < timed_runs; k++)
    total += bench_util::time_call([&] { benchmark::DoNotOptimize(cgal(in)); }).seconds;
  return out.put(total / timed_runs).take();
}

// Both sides' answers agree on every candidate; prints the first few
// disagreements and the tally.
bool agree(const Input& in, const plyvex::node_set_t& mine, const std::vector<char>& theirs) {
  size_t inside = 0, disagree = 0;
  std::string first;
  for (size_t n = 0; n < in.candidates.size(); n++) {
    const bool a = mine.count(in.candidates[n]) != 0, b = theirs[n] != 0;
    inside += b;
    if (a != b && disagree++ < 10) {
      char text[120];
      std::snprintf(text, sizeof text, "  disagree at %d %d %d: ours %d, CGAL %d\n", in.candidates[n][0],
                    in.candidates[n][1], in.candidates[n][2], int(a), int(b));
      first += text;
    }
  }
  std::printf("%s  %zu inside (CGAL), %zu inside (ours); agreement %s (%zu disagreements)\n", first.c_str(), inside,
              mine.size(), disagree ? "FAILED" : "100 %", disagree);
  return disagree == 0 && mine.size() == inside && inside > 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<long> sizes = bench_util::sizes_from_env("LATTICE_INSIDE_TRIANGLES", {62500, 250000, 1000000});
  const std::vector<long> points = bench_util::sizes_from_env("LATTICE_INSIDE_POINTS", sizes);
  const double cap = bench_util::seconds_from_env("LATTICE_INSIDE_PEER_SECONDS", default_peer_seconds);
  std::map<long, double> ours_times, cgal_times;
  for (size_t s = 0; s < sizes.size(); s++) {
    Input in;
    make_input(in, sizes[s], points[std::min(s, points.size() - 1)]);
    const long triangles = long(in.tris.size());
    std::printf("== %ld triangles, %zu candidate BCC points\n", triangles, in.candidates.size());
    const plyvex::node_set_t mine = ours(in);
    double total = 0, cores = 0;
    for (int k = 0; k < timed_runs; k++) {
      const auto t = bench_util::time_call([&] { benchmark::DoNotOptimize(ours(in)); });
      total += t.seconds;
      cores += t.cores;
    }
    const double t_ours = total / timed_runs;
    ours_times[triangles] = t_ours;
    bench_util::register_measured("ours/" + std::to_string(triangles), t_ours);
    const bench_util::child_outcome o = bench_util::run_in_child(cap, [&] { return cgal_in_child(in); });
    if (!o.finished) {
      std::printf("  ours %.1f ms (cores %.2f); CGAL %s (LATTICE_INSIDE_PEER_SECONDS): no ratio, no check\n",
                  t_ours * 1e3, cores / timed_runs, o.failure.c_str());
      continue;
    }
    bench_util::unpacker u(o.bytes);
    const std::vector<char> theirs = u.get_vector<char>();
    const double t_cgal = u.get<double>();
    if (!agree(in, mine, theirs)) {
      bench_util::fail("ours and CGAL classify points differently at " + std::to_string(triangles) + " triangles");
      continue;
    }
    cgal_times[triangles] = t_cgal;
    bench_util::register_measured("CGAL/" + std::to_string(triangles), t_cgal);
    std::printf("  ours %.1f ms (cores %.2f), CGAL %.1f ms, ratio ours / CGAL %.3f\n", t_ours * 1e3,
                cores / timed_runs, t_cgal * 1e3, t_ours / t_cgal);
    std::fflush(stdout);
  }
  bench_util::print_growth("ours", ours_times);
  bench_util::print_growth("CGAL", cgal_times);
  if (bench_util::failed()) return bench_util::exit_status();  // a disagreement is not reported as timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench_util::exit_status();
}
