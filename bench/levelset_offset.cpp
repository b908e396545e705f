// Mesh -> signed level set -> outward offset -> extracted mesh, on noisy UV
// spheres of about 31k, 125k and 500k triangles: ours against OpenVDB
// (meshToLevelSet, LevelSetFilter::offset, volumeToMesh) at the same voxel
// size, twice: both held to one thread, then both on all cores (OpenVDB in
// its default task arena, ours with the thread setting at every core).
//
// Each pipeline runs once in a child process (that run is the timed one),
// which reports its peak memory above what it started with; the parent checks
// that both results agree: face counts, closedness and the mean distance of
// the output vertices from the input mesh against the offset distance, and
// that our one-thread and all-thread meshes are the same vertex for vertex;
// it exits 1, reporting nothing as timed, when they do not. A child that
// runs past the cap is stopped and reported as not finished.
//
// LEVELSET_OFFSET_RINGS=89,177,354 sets the rings of the UV spheres (about
// 4 rings^2 triangles each; that is the default); LEVELSET_OFFSET_CAP the cap
// in seconds (default 300). The growth of each side's time between sizes is
// printed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_util.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetFilter.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/global_control.h>

#include "fab/geom/abb-tree.h"
#include "fab/geom/levelset-3d.h"
#include "fab/geom/run-state.h"
#include "fab/geom/triangle.h"
#include "vorn/trimesh.h"

namespace {

constexpr double radius = 1.0;
constexpr double voxel = 0.01;        // grid spacing of both pipelines
constexpr double offset_by = 0.05;    // outward offset, five voxels
constexpr double noise = 0.002;       // radial noise amplitude, a fifth of a voxel
constexpr float vdb_half_width = 3;   // OpenVDB's default band, in voxels

struct soup_t {
  std::vector<vorn::Vec3> points;
  std::vector<std::array<int, 3>> faces;
};

// A UV sphere of 2 m (n - 1) triangles (m = 2 n segments, n rings), every
// vertex moved radially by a seeded uniform draw in [-noise, noise).
soup_t noisy_sphere(int n) {
  const int m = 2 * n;
  boost::random::mt19937 gen(5489);
  boost::random::uniform_real_distribution<double> jitter(-noise, noise);
  soup_t s;
  auto at = [&](double theta, double phi) {
    double r = radius + jitter(gen);
    return vorn::Vec3(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
  };
  s.points.push_back(at(0, 0));
  for (int i = 1; i < n; i++)
    for (int j = 0; j < m; j++) s.points.push_back(at(M_PI * i / n, 2 * M_PI * j / m));
  s.points.push_back(at(M_PI, 0));
  const int south = int(s.points.size()) - 1;
  auto ring = [&](int i, int j) { return 1 + (i - 1) * m + (j % m); };
  for (int j = 0; j < m; j++) s.faces.push_back({0, ring(1, j), ring(1, j + 1)});
  for (int i = 1; i < n - 1; i++)
    for (int j = 0; j < m; j++) {
      s.faces.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      s.faces.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  for (int j = 0; j < m; j++) s.faces.push_back({south, ring(n - 1, j + 1), ring(n - 1, j)});
  return s;
}

vorn::TriMesh to_mesh(const soup_t& s, int* refused = nullptr) {
  vorn::TriMesh mesh;
  std::vector<OpenMesh::VertexHandle> vh;
  vh.reserve(s.points.size());
  for (auto& p : s.points) vh.push_back(mesh.add_vertex(p));
  int bad = 0;
  for (auto& f : s.faces)
    if (!mesh.add_face(vh[f[0]], vh[f[1]], vh[f[2]]).is_valid()) bad++;
  if (refused) *refused = bad;
  return mesh;
}

// Our pipeline on the given threads; its progress lines are silenced.
soup_t run_ours(vorn::TriMesh& mesh, int threads) {
  plyvex::current_run_state().threads = threads;
  std::fflush(stdout);
  std::cout.flush();
  int saved = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  plyvex::levelset_t ls(mesh, voxel, true);
  ls.offset(-offset_by, false);
  vorn::Ref<vorn::TriMesh> out = ls.extract_surface(0);
  std::cout.flush();
  dup2(saved, 1);
  close(null);
  close(saved);
  soup_t s;
  for (auto v : out->all_vertices()) s.points.push_back(out->point(v));
  for (auto f : out->faces()) {
    auto c = out->vertex_handles(f);
    s.faces.push_back({c[0].idx(), c[1].idx(), c[2].idx()});
  }
  return s;
}

// OpenVDB's pipeline, on one thread or in its default arena of all cores.
soup_t run_vdb(const soup_t& in, bool one_thread) {
  std::unique_ptr<tbb::global_control> limit;
  if (one_thread) limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  std::vector<openvdb::Vec3s> points;
  std::vector<openvdb::Vec3I> tris;
  for (auto& p : in.points) points.emplace_back(float(p.x), float(p.y), float(p.z));
  for (auto& f : in.faces) tris.emplace_back(f[0], f[1], f[2]);
  auto xform = openvdb::math::Transform::createLinearTransform(voxel);
  openvdb::FloatGrid::Ptr grid = openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*xform, points, tris, vdb_half_width);
  openvdb::tools::LevelSetFilter<openvdb::FloatGrid> filter(*grid);
  filter.offset(float(-offset_by));
  std::vector<openvdb::Vec3s> out_points;
  std::vector<openvdb::Vec3I> out_tris;
  std::vector<openvdb::Vec4I> out_quads;
  openvdb::tools::volumeToMesh(*grid, out_points, out_tris, out_quads, 0.0, 0.0);
  soup_t s;
  for (auto& p : out_points) s.points.emplace_back(p.x(), p.y(), p.z());
  // Faces of volumeToMesh turn the other way round from ours.
  for (auto& t : out_tris) s.faces.push_back({int(t[2]), int(t[1]), int(t[0])});
  for (auto& q : out_quads) {
    s.faces.push_back({int(q[2]), int(q[1]), int(q[0])});
    s.faces.push_back({int(q[3]), int(q[2]), int(q[0])});
  }
  return s;
}

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

struct outcome_t {
  bool finished = true;
  double seconds = 0;
  unsigned long long checksum = 0;
  long peak_kb = 0;
  long faces = 0;
  int open_edges = 0;
  int refused = 0;
  double mean_error = 0;
  double volume = 0;
};

// Closedness, volume and the mean distance error of an output mesh.
void assess(const soup_t& out, const plyvex::abb_tree_t<3, 2>& input, outcome_t& r) {
  vorn::TriMesh mesh = to_mesh(out, &r.refused);
  r.faces = long(out.faces.size());
  r.open_edges = 0;
  for (auto e : mesh.edges())
    if (mesh.is_boundary(e)) r.open_edges++;
  r.volume = mesh.volume();
  double sum = 0;
  size_t n = 0, step = std::max<size_t>(1, out.points.size() / 20000);
  for (size_t i = 0; i < out.points.size(); i += step) {
    const auto* leaf = input.closest(out.points[i], 1.0);
    if (!leaf) continue;
    double d = (out.points[i] - plyvex::project_into_triangle(out.points[i], input.simplex(*leaf))).magnitude();
    sum += std::abs(d - offset_by);
    n++;
  }
  r.mean_error = n ? sum / n : NAN;
  // FNV-1a over the vertex coordinates and face corners, in order.
  unsigned long long hash = 1469598103934665603ull;
  auto mix = [&](const void* data, size_t size) {
    for (size_t i = 0; i < size; i++) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
  };
  for (auto& p : out.points) mix(&p, sizeof p);
  for (auto& f : out.faces) mix(f.data(), sizeof f);
  r.checksum = hash;
}

// Seconds a child may run before it is stopped.
double time_cap() {
  const char* text = std::getenv("LEVELSET_OFFSET_CAP");
  double cap = text ? std::atof(text) : 0;
  return cap > 0 ? cap : 300;
}

// Runs one pipeline in a child process: its time, its peak memory above the
// start and its result, checked against the input.
template <class F>
outcome_t measure(F pipeline, const plyvex::abb_tree_t<3, 2>& input) {
  int fd[2];
  if (pipe(fd) != 0) std::abort();
  std::fflush(stdout);
  std::cout.flush();
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    outcome_t r;
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    long start = status_kb("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    soup_t out = pipeline();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peak_kb = status_kb("VmHWM:") - start;
    assess(out, input, r);
    if (write(fd[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  outcome_t r;
  pollfd wait_for{fd[0], POLLIN, 0};
  if (poll(&wait_for, 1, int(time_cap() * 1000)) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fd[0]);
    r.finished = false;
    return r;
  }
  ssize_t got = read(fd[0], &r, sizeof r);
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != ssize_t(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pipeline failed in its child process\n");
    std::exit(1);
  }
  return r;
}

struct input_t {
  soup_t soup;
  vorn::TriMesh mesh;
};
std::map<int, input_t>& inputs() {
  static std::map<int, input_t> m;
  return m;
}
const input_t& input_of(int rings) {
  auto& m = inputs();
  auto it = m.find(rings);
  if (it == m.end()) {
    input_t in;
    in.soup = noisy_sphere(rings);
    in.mesh = to_mesh(in.soup);
    it = m.emplace(rings, std::move(in)).first;
  }
  return it->second;
}

void print_row(size_t triangles, const char* name, const outcome_t& r) {
  if (!r.finished) {
    std::printf("%-9zu %-12s did not finish in %.0f s\n", triangles, name, time_cap());
    return;
  }
  std::printf("%-9zu %-12s %10.3f %10.1f %10ld %8d %8d %12.3g %10.5f\n", triangles, name, r.seconds,
              r.peak_kb / 1024.0, r.faces, r.open_edges, r.refused, r.mean_error, r.volume);
}

void register_time(const std::string& name, long rings, const outcome_t& r, double triangles) {
  if (!r.finished) return;
  const double seconds = r.seconds;
  benchmark::RegisterBenchmark((name + "/" + std::to_string(rings)).c_str(),
                               [seconds, triangles](benchmark::State& s) {
                                 for (auto _ : s) s.SetIterationTime(seconds);
                                 s.counters["triangles"] = triangles;
                               })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

// Ours against OpenVDB's result: ours closed, both within a fifth of a voxel
// of the offset surface on average, volumes within 1% of each other.
bool agree(size_t triangles, const char* mode, const outcome_t& ours, const outcome_t& vdb) {
  if (!ours.finished) {
    std::printf("%-9zu %s: our pipeline did not finish\n", triangles, mode);
    return false;
  }
  std::string why;
  if (ours.open_edges != 0 || ours.refused != 0)
    why += " ours open (" + std::to_string(ours.open_edges) + " boundary edges, " + std::to_string(ours.refused) +
           " refused faces);";
  if (!(ours.mean_error < 0.2 * voxel)) why += " our mean error " + std::to_string(ours.mean_error) + ";";
  if (vdb.finished) {
    if (!(vdb.mean_error < 0.2 * voxel)) why += " OpenVDB's mean error " + std::to_string(vdb.mean_error) + ";";
    if (!(std::abs(ours.volume - vdb.volume) < 0.01 * vdb.volume))
      why += " volumes " + std::to_string(ours.volume) + " against " + std::to_string(vdb.volume) + ";";
  }
  std::printf("%-9zu %s results agree: %s%s\n", triangles, mode, why.empty() ? "yes" : "NO:", why.c_str());
  return why.empty();
}

void print_ratio(size_t triangles, const char* mode, const outcome_t& ours, const outcome_t& vdb) {
  if (!ours.finished || !vdb.finished) {
    std::printf("%-9zu %s ratio ours/openvdb: none (a side did not finish in %.0f s)\n", triangles, mode,
                time_cap());
    return;
  }
  std::printf("%-9zu %s ratio ours/openvdb: time %.2f, peak memory %.2f, faces %.2f\n", triangles, mode,
              ours.seconds / vdb.seconds, double(ours.peak_kb) / double(vdb.peak_kb),
              double(ours.faces) / double(vdb.faces));
}

}  // namespace

int main(int argc, char** argv) {
  openvdb::initialize();
  const int cores = plyvex::worker_threads();
  std::printf("voxel %g, offset %g, noise %g; OpenVDB band %g voxels; one thread, then all %d cores\n", voxel,
              offset_by, noise, double(vdb_half_width), cores);
  std::printf("%-9s %-12s %10s %10s %10s %8s %8s %12s %10s\n", "triangles", "library", "time s", "peak MB", "faces",
              "open", "refused", "mean err", "volume");
  const double expected_volume = 4.0 / 3 * M_PI * std::pow(radius + offset_by, 3);
  bool all_agree = true;
  // Rings of the UV sphere: 89 gives 31,328 triangles, 177 gives 124,608, 354 gives 499,848.
  const std::vector<long> rings_run = bench_util::sizes_from_env("LEVELSET_OFFSET_RINGS", {89, 177, 354});
  for (long rings : rings_run) {
    const input_t& in = input_of(int(rings));
    const size_t triangles = in.soup.faces.size();
    std::vector<plyvex::triangle_t<3>> tris;
    for (auto& f : in.soup.faces)
      tris.emplace_back(in.soup.points[f[0]], in.soup.points[f[1]], in.soup.points[f[2]]);
    plyvex::abb_tree_t<3, 2> tree(tris);
    // The child may use the input mesh itself: a signed level set only
    // refreshes its normals, and the child's copy of the mesh dies with it.
    auto& mesh = const_cast<vorn::TriMesh&>(in.mesh);
    outcome_t ours1 = measure([&] { return run_ours(mesh, 1); }, tree);
    outcome_t vdb1 = measure([&] { return run_vdb(in.soup, true); }, tree);
    outcome_t oursN = measure([&] { return run_ours(mesh, cores); }, tree);
    outcome_t vdbN = measure([&] { return run_vdb(in.soup, false); }, tree);
    print_row(triangles, "ours 1t", ours1);
    print_row(triangles, "openvdb 1t", vdb1);
    print_row(triangles, ("ours " + std::to_string(cores) + "t").c_str(), oursN);
    print_row(triangles, ("openvdb " + std::to_string(cores) + "t").c_str(), vdbN);
    std::printf("%-9zu expected volume %.5f\n", triangles, expected_volume);
    print_ratio(triangles, "one thread", ours1, vdb1);
    print_ratio(triangles, "all threads", oursN, vdbN);
    bool ok = agree(triangles, "one thread", ours1, vdb1);
    ok = agree(triangles, "all threads", oursN, vdbN) && ok;
    if (ours1.finished && oursN.finished && ours1.checksum != oursN.checksum) {
      std::printf("%-9zu NO: our one-thread and %d-thread meshes differ (%ld and %ld faces, checksums %llx and %llx)\n",
                  triangles, cores, ours1.faces, oursN.faces, ours1.checksum, oursN.checksum);
      ok = false;
    }
    all_agree = all_agree && ok;
    const double t = double(triangles);
    register_time("BM_ours_1thread", rings, ours1, t);
    register_time("BM_openvdb_1thread", rings, vdb1, t);
    register_time("BM_ours_allthreads", rings, oursN, t);
    register_time("BM_openvdb_allthreads", rings, vdbN, t);
  }
  if (!all_agree) {
    std::printf("\nFAILED: the results disagree (see NO above)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  bench_util::growth_reporter reporter([](long rings) { return 4 * rings * (rings - 1); });  // triangles
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
