// Reading a generated closed torus of about N triangles from binary and
// ASCII STL into a clean manifold mesh: safe_read_mesh (and its stages:
// parsing, welding, the clean road, and the general road of soup, defect
// listing, repair, conversion) side by side with OpenMesh's own STL reader
// into its default triangle mesh and a general importer joining vertices.
// Before timing, our result and OpenMesh's are checked to agree (faces,
// vertices, enclosed volume).
// The defect rows read the largest file with one defect each: one facet
// wound the wrong way, one facet listed twice, and a small hole (a 2 x 2
// block of quads, eight facets, left out). Each is checked before timing
// (reversed and repeated: closed, the clean face count and volume; hole:
// eight faces and one vertex fewer, one boundary loop of eight edges) and
// its time and peak memory are set against the clean file's (gate 1.5).
// The third peer on binary files is admesh's C library doing what
// `admesh -e` does: read the file and match facet edges exactly (no
// repair beyond that); its facet count must equal ours, every facet must
// have found its three neighbours (ours found the surface closed), and the
// volumes must agree to float accuracy. Peak memory of our read and of
// admesh's is measured in fresh child processes (this program started
// again on one file), each its own high-water mark of resident memory.
// Every timed read of ours, admesh's and the defect rows runs in such a
// fresh child, so that no side inherits memory an earlier row touched; the
// time is the child's own wall clock around the read, and the ratios
// between such rows take each row's best of three reads.
// A disagreement is printed and makes the program exit 1. The importer's
// rows are dropped (not timed, no ratio) for a file where its vertex count
// differs from ours, since then it did not build the same mesh.
// Counters: MB/s of file, triangles/s; the ratio lines compare the readers
// on the same file, and the growth lines our time between sizes growing by 4.
//
// STL_READ_SIZES=65536,262144 sets the triangle counts the readers are
// compared at (default 75000,300000,1200000); STL_READ_HUGE=1 has ours also
// read a file four times the largest. STL_READ_STAGES=1200000 sets the size
// of the stage and defect runs (default: the largest compared size; it
// should be one of the compared sizes, for the ratios against the clean
// file). STL_READ_KEEP=1 leaves the generated files in /tmp (for profiling
// a read alone: bench_stl_read --run ours FILE).
#include <benchmark/benchmark.h>

#include <admesh/stl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fab/geom/mesh-io.h"
#include "fab/geom/nonmanifold-mesh.h"
#include "fab/geom/stl.h"
#include "bench/bench_util.h"

namespace {

using plyvex::triangle_t;
using vorn::Vec3;
using PeerMesh = OpenMesh::TriMesh_ArrayKernelT<>;

// A torus grid of u x v quads, two outward triangles each (quad (i, j)
// gives triangles 2 (i v + j) and the next); `grid` receives u and v.
std::vector<triangle_t<3>> torus(int triangles, std::pair<int, int>* grid = nullptr) {
  int v = std::max(8, int(std::sqrt(triangles / 2.0 / 4)));
  int u = std::max(8, triangles / 2 / v);
  if (grid) *grid = {u, v};
  auto p = [&](int i, int j) {
    double a = 2 * M_PI * (i % u) / u, b = 2 * M_PI * (j % v) / v;
    return Vec3((3 + std::cos(b)) * std::cos(a), (3 + std::cos(b)) * std::sin(a), std::sin(b));
  };
  std::vector<triangle_t<3>> out;
  for (int i = 0; i < u; i++)
    for (int j = 0; j < v; j++) {
      out.emplace_back(p(i, j), p(i + 1, j), p(i + 1, j + 1));
      out.emplace_back(p(i, j), p(i + 1, j + 1), p(i, j + 1));
    }
  return out;
}

// The one defect a file may carry: a facet wound the wrong way, a facet
// listed a second time, a hole of a 2 x 2 block of quads (eight facets and
// the vertex inside them gone, eight boundary edges left).
enum class defect { none, reversed, repeated, hole };
constexpr int hole_facets = 8, hole_edges = 8;

std::map<std::tuple<int, bool, int>, std::string> made;

void remove_files() {
  for (const auto& [key, path] : made) std::remove(path.c_str());
}

// The torus file of about n triangles with the defect.
std::string file_for(int n, bool binary, defect kind = defect::none) {
  auto key = std::make_tuple(n, binary, int(kind));
  if (!made.count(key)) {
    static const char* suffix[] = {"", "_reversed", "_repeated", "_hole"};
    std::string path = "/tmp/stl_read_bench_" + std::to_string(getpid()) + "_" + std::to_string(n) + (binary ? "_b" : "_a") +
                       suffix[int(kind)] + ".stl";
    std::pair<int, int> grid;
    auto tris = torus(n, &grid);
    switch (kind) {
      case defect::none: break;
      case defect::reversed: std::swap(tris[0].p1, tris[0].p2); break;
      case defect::repeated: tris.push_back(tris[tris.size() / 2]); break;
      case defect::hole: {
        // Quads (i, j), (i, j + 1), (i + 1, j), (i + 1, j + 1), the later first.
        const int i = grid.first / 2, j = grid.second / 2, v = grid.second;
        for (int q : {(i + 1) * v + j + 1, (i + 1) * v + j, i * v + j + 1, i * v + j})
          tris.erase(tris.begin() + 2 * q, tris.begin() + 2 * q + 2);
        break;
      }
    }
    plyvex::write_stl(path, tris, binary);
    made[key] = path;
  }
  return made[key];
}

double megabytes(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  return double(st.st_size) / 1e6;
}

double volume(const PeerMesh& m) {
  double v = 0;
  for (auto f : m.faces()) {
    auto it = m.cfv_iter(f);
    auto a = m.point(*it++), b = m.point(*it++), c = m.point(*it);
    v += (a | (b % c)) / 6.0;
  }
  return v;
}

// Checks, once per file, that both readers give the same mesh; false (after
// printing the difference) when they do not.
bool check_agreement(const std::string& path) {
  static std::map<std::string, bool> checked;
  if (checked.count(path)) return checked[path];
  vorn::TriMesh ours;
  plyvex::safe_read_mesh(ours, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
  PeerMesh peer;
  OpenMesh::IO::read_mesh(peer, path);
  bool same = ours.n_faces() == peer.n_faces() && ours.n_vertices() == peer.n_vertices() &&
              std::abs(ours.volume() - volume(peer)) <= 1e-6 * std::abs(volume(peer));
  std::printf("check %s: ours %zu faces %zu vertices volume %.9g; OpenMesh %zu faces %zu vertices volume %.9g: %s\n",
              path.c_str(), ours.n_faces(), ours.n_vertices(), ours.volume(), peer.n_faces(), peer.n_vertices(),
              volume(peer), same ? "agree" : "DIFFER");
  if (!same) bench_util::fail(path + ": our mesh and OpenMesh's differ");
  return checked[path] = same;
}

// The vertex count of our reading of the file, once per file.
size_t our_vertices(const std::string& path) {
  static std::map<std::string, size_t> counts;
  if (!counts.count(path)) {
    vorn::TriMesh m;
    plyvex::safe_read_mesh(m, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
    counts[path] = m.n_vertices();
  }
  return counts[path];
}

void report(benchmark::State& state, const std::string& path, int triangles) {
  state.counters["MB/s"] = benchmark::Counter(megabytes(path), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tri/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
}

// One read of `path` by `side` ("ours" or "admesh") in a fresh child
// process: its wall time and its peak memory above the child's start.
struct child_run_t {
  bool ok = false;
  double seconds = 0, peak_mb = 0;
};
child_run_t child_run(const std::string& side, const std::string& path);

// Peak memory per row ("ours_binary/N" -> MB), from the row's first child,
// and the row's best time in seconds (on a shared machine the ratios are
// taken between best times).
std::map<std::string, double> peak_mb, best_seconds;

// Times the reads of `side` in children, one per iteration.
void time_in_children(benchmark::State& state, const std::string& row, const std::string& side, const std::string& path) {
  for (auto _ : state) {
    const child_run_t r = child_run(side, path);
    if (!r.ok) {
      bench_util::fail(side + " failed reading " + path + " in its child process", &state);
      return;
    }
    state.SetIterationTime(r.seconds);
    best_seconds[row] = best_seconds.count(row) ? std::min(best_seconds[row], r.seconds) : r.seconds;
    if (!peak_mb.count(row)) {
      peak_mb[row] = r.peak_mb;
      std::printf("peak memory %s %s: %.1f MB\n", side.c_str(), path.c_str(), r.peak_mb);
    }
  }
  state.counters["peak_MB"] = peak_mb[row];
}

void ours(benchmark::State& state, bool binary) {
  int n = int(state.range(0));
  std::string path = file_for(n, binary);
  if (!check_agreement(path)) {
    state.SkipWithError("our mesh and OpenMesh's differ");
    return;
  }
  size_t faces = 0;
  if (binary) {
    time_in_children(state, "ours_binary/" + std::to_string(n), "ours", path);
    faces = our_vertices(path) ? size_t(n) : 0;
  } else {
    for (auto _ : state) {
      vorn::TriMesh m;
      plyvex::safe_read_mesh(m, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
      faces = m.n_faces();
    }
  }
  report(state, path, int(faces));
}

size_t boundary_halfedges(const vorn::TriMesh& m) {
  size_t n = 0;
  for (auto h : m.halfedges()) n += m.is_boundary(h);
  return n;
}

// The length of the boundary loop through the first boundary halfedge.
size_t first_boundary_loop(const vorn::TriMesh& m) {
  for (auto h : m.halfedges())
    if (m.is_boundary(h)) {
      size_t n = 0;
      auto g = h;
      do {
        g = m.next_halfedge_handle(g);
        n++;
      } while (g != h && n <= m.n_halfedges());
      return n;
    }
  return 0;
}

// Checks, once per file, that the read of the file with the defect gives
// what its repair must: see the notes at the top.
bool check_defect(int n, defect kind) {
  static std::map<std::pair<int, int>, bool> checked;
  const auto key = std::make_pair(n, int(kind));
  if (checked.count(key)) return checked[key];
  vorn::TriMesh clean, m;
  plyvex::safe_read_mesh(clean, file_for(n, true), 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
  const std::string path = file_for(n, true, kind);
  auto errs = plyvex::safe_read_mesh(m, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
  const size_t open = boundary_halfedges(m);
  const bool same_volume = std::abs(m.volume() - clean.volume()) <= 1e-9 * std::abs(clean.volume());
  bool right = false;
  switch (kind) {
    case defect::none: right = true; break;
    // The facet is turned back: three edges and three vertices reported.
    case defect::reversed:
      right = m.n_faces() == clean.n_faces() && m.n_vertices() == clean.n_vertices() && open == 0 && same_volume &&
              errs.size() == 6;
      break;
    case defect::repeated:
      right = m.n_faces() == clean.n_faces() && m.n_vertices() == clean.n_vertices() && open == 0 && same_volume;
      break;
    case defect::hole:
      right = m.n_faces() + hole_facets == clean.n_faces() && m.n_vertices() + 1 == clean.n_vertices() &&
              open == size_t(hole_edges) && first_boundary_loop(m) == size_t(hole_edges) && errs.empty();
      break;
  }
  std::printf("check %s: %zu faces %zu vertices %zu boundary halfedges volume %.9g, %zu reports; clean file %zu faces "
              "%zu vertices volume %.9g: %s\n",
              path.c_str(), m.n_faces(), m.n_vertices(), open, m.volume(), errs.size(), clean.n_faces(),
              clean.n_vertices(), clean.volume(), right ? "right" : "WRONG");
  if (!right) bench_util::fail(path + ": the repaired mesh is not what the defect should give");
  return checked[key] = right;
}

// The whole road for the largest file with one defect, in fresh children.
void ours_defect(benchmark::State& state, defect kind, const char* row) {
  const int n = int(state.range(0));
  if (!check_defect(n, kind)) {
    state.SkipWithError("the repaired mesh is not what the defect should give");
    return;
  }
  const std::string path = file_for(n, true, kind);
  time_in_children(state, std::string(row) + "/" + std::to_string(n), "ours", path);
  report(state, path, n);
}

void peer(benchmark::State& state, bool binary) {
  int n = int(state.range(0));
  std::string path = file_for(n, binary);
  if (!check_agreement(path)) {
    state.SkipWithError("our mesh and OpenMesh's differ");
    return;
  }
  size_t faces = 0;
  for (auto _ : state) {
    PeerMesh m;
    OpenMesh::IO::read_mesh(m, path);
    faces = m.n_faces();
  }
  report(state, path, int(faces));
}

// The second peer: a general mesh importer, joining identical vertices so
// that its result is an indexed mesh like ours.
void assimp(benchmark::State& state, bool binary) {
  int n = int(state.range(0));
  std::string path = file_for(n, binary);
  {
    // Its row counts only when it builds the same mesh: same vertex count.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_JoinIdenticalVertices | aiProcess_Triangulate);
    const size_t theirs = scene && scene->mNumMeshes ? scene->mMeshes[0]->mNumVertices : 0, ours = our_vertices(path);
    if (theirs != ours) {
      std::printf("assimp %s: %zu vertices against our %zu: row dropped\n", path.c_str(), theirs, ours);
      state.SkipWithError("dropped: not the same vertex count as ours");
      return;
    }
  }
  size_t faces = 0;
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_JoinIdenticalVertices | aiProcess_Triangulate);
    if (!scene || scene->mNumMeshes == 0) {
      state.SkipWithError("assimp could not read the file");
      return;
    }
    faces = scene->mMeshes[0]->mNumFaces;
  }
  report(state, path, int(faces));
}

// admesh's `-e`: read, then match the facets' edges exactly. Returns false
// (with `why`) when the library reports an error.
struct admesh_result {
  int facets = 0, closed_facets = 0;
  float volume = 0;
};
bool admesh_exact(const std::string& path, admesh_result& out, bool with_volume, std::string& why) {
  stl_file stl;
  std::memset(&stl, 0, sizeof stl);
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  stl_open(&stl, name.data());
  if (stl_get_error(&stl)) {
    why = "admesh could not read " + path;
    stl_close(&stl);
    return false;
  }
  stl_repair(&stl, /*fixall*/ 0, /*exact*/ 1, /*tolerance*/ 0, 0.0f, /*increment*/ 0, 0.0f, /*nearby*/ 0, /*iterations*/ 0,
             /*remove_unconnected*/ 0, /*fill_holes*/ 0, /*normal_directions*/ 0, /*normal_values*/ 0, /*reverse_all*/ 0,
             /*verbose*/ 0);
  if (with_volume) stl_calculate_volume(&stl);
  const bool failed = stl_get_error(&stl);
  out.facets = stl.stats.number_of_facets;
  out.closed_facets = stl.stats.connected_facets_3_edge;
  out.volume = stl.stats.volume;
  stl_close(&stl);
  if (failed) why = "admesh failed on " + path;
  return !failed;
}

// Checks, once per file, that admesh found what we found: the same facet
// count, every facet joined on its three edges (our read took the clean
// road), and the volume to float accuracy (admesh sums it in floats).
bool check_admesh(const std::string& path) {
  static std::map<std::string, bool> checked;
  if (checked.count(path)) return checked[path];
  admesh_result theirs;
  std::string why;
  if (!admesh_exact(path, theirs, true, why)) {
    bench_util::fail(why);
    return checked[path] = false;
  }
  vorn::TriMesh ours;
  plyvex::safe_read_mesh(ours, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
  constexpr double float_sum_accuracy = 1e-3;  // relative; admesh accumulates in float
  const bool same = size_t(theirs.facets) == ours.n_faces() && theirs.closed_facets == theirs.facets &&
                    std::abs(double(theirs.volume) - ours.volume()) <= float_sum_accuracy * std::abs(ours.volume());
  std::printf("check admesh %s: ours %zu faces volume %.9g; admesh %d facets (%d joined on three edges) volume %.7g: %s\n",
              path.c_str(), ours.n_faces(), ours.volume(), theirs.facets, theirs.closed_facets, double(theirs.volume),
              same ? "agree" : "DIFFER");
  if (!same) bench_util::fail(path + ": our mesh and admesh's reading differ");
  return checked[path] = same;
}

void admesh(benchmark::State& state, bool binary) {
  std::string path = file_for(int(state.range(0)), binary);
  if (!check_admesh(path)) {
    state.SkipWithError("our mesh and admesh's differ");
    return;
  }
  time_in_children(state, "admesh_binary/" + std::to_string(state.range(0)), "admesh", path);
  report(state, path, int(state.range(0)));
}

// --- peak memory, each side in a child process of its own ---

// The high-water mark of this process's resident memory, in kilobytes.
long resident_peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Child side: reads `path` once as `side` ("ours" or "admesh") and prints
// its wall time and the high-water mark before and after.
int run_child(const std::string& side, const std::string& path) {
  const long before = resident_peak_kb();
  const auto t0 = std::chrono::steady_clock::now();
  if (side == "ours") {
    vorn::TriMesh m;
    plyvex::safe_read_mesh(m, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
  } else {
    admesh_result r;
    std::string why;
    if (!admesh_exact(path, r, false, why)) return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.9f %ld %ld\n", seconds, before, resident_peak_kb());
  return 0;
}

child_run_t child_run(const std::string& side, const std::string& path) {
  child_run_t out;
  int fd[2];
  if (pipe(fd) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd[1], 1);
  posix_spawn_file_actions_addclose(&actions, fd[0]);
  std::string self = "/proc/self/exe", flag = "--run";
  char* argv[] = {self.data(), flag.data(), const_cast<char*>(side.c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fd[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fd[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
  long before = 0, after = 0;
  if (std::sscanf(text.c_str(), "%lf %ld %ld", &out.seconds, &before, &after) != 3) return out;
  out.peak_mb = double(after - before) / 1024.0;
  out.ok = true;
  return out;
}

// Our stages one by one, timed by hand inside one iteration: parsing,
// welding, then the clean road (the check that the welded surface has
// nothing to repair and the conversion straight into the mesh), and on the
// same input the general road the clean road saves (building the soup,
// listing its defects, repairing, converting).
void stages(benchmark::State& state, bool binary) {
  std::string path = file_for(int(state.range(0)), binary);
  // Process CPU time: on a shared machine it tells the stages apart more
  // steadily than the wall clock.
  struct clock {
    static double now() {
      timespec ts;
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
      return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
    }
  };
  double t[7] = {};
  for (auto _ : state) {
    auto t0 = clock::now();
    auto solids = plyvex::stl_parser(path, false);
    auto t1 = clock::now();
    plyvex::welded_triangles welded = plyvex::weld_triangles(solids[0]->triangles, 1e-9);
    auto t2 = clock::now();
    vorn::TriMesh clean;
    if (!plyvex::append_clean_surface(clean, welded)) state.SkipWithError("the torus was not found clean");
    auto t3 = clock::now();
    plyvex::NonManifoldMesh soup(welded, 1e-9);
    auto t4 = clock::now();
    auto errs = soup.errors();
    auto t5 = clock::now();
    soup.manifoldify(true, false);
    auto t6 = clock::now();
    vorn::TriMesh m;
    soup.add_to_trimesh(m, false, soup.reduce_memory_footprint());
    auto t7 = clock::now();
    if (m.n_faces() != clean.n_faces() || m.n_vertices() != clean.n_vertices() ||
        std::abs(m.volume() - clean.volume()) > 1e-9 * std::abs(m.volume()))
      state.SkipWithError("the clean and the general road disagree");
    auto s = [](double a, double b) { return b - a; };
    t[0] += s(t0, t1), t[1] += s(t1, t2), t[2] += s(t2, t3), t[3] += s(t3, t4), t[4] += s(t4, t5),
        t[5] += s(t5, t6), t[6] += s(t6, t7);
  }
  const char* names[7] = {"parse_cpu_s", "weld_cpu_s", "clean_road_cpu_s", "soup_cpu_s", "errors_cpu_s", "manifoldify_cpu_s",
                          "convert_cpu_s"};
  for (int i = 0; i < 7; i++) state.counters[names[i]] = t[i] / double(state.iterations());
}

void ours_binary(benchmark::State& s) { ours(s, true); }
void peer_binary(benchmark::State& s) { peer(s, true); }
void ours_ascii(benchmark::State& s) { ours(s, false); }
void peer_ascii(benchmark::State& s) { peer(s, false); }
void assimp_binary(benchmark::State& s) { assimp(s, true); }
void admesh_binary(benchmark::State& s) { admesh(s, true); }
void assimp_ascii(benchmark::State& s) { assimp(s, false); }
void stages_binary(benchmark::State& s) { stages(s, true); }
void ours_reversed_binary(benchmark::State& s) { ours_defect(s, defect::reversed, "ours_reversed_binary"); }
void ours_repeated_binary(benchmark::State& s) { ours_defect(s, defect::repeated, "ours_repeated_binary"); }
void ours_hole_binary(benchmark::State& s) { ours_defect(s, defect::hole, "ours_hole_binary"); }
void stages_ascii(benchmark::State& s) { stages(s, false); }

long large = 1 << 20, huge = 1 << 22, stage_size = 1 << 20;  // set in main

// Registers the runs: the readers side by side at each size (ours also at
// four times the largest on request), the stages and the defects at one
// size. Rows read in children are timed by the children's clocks.
void register_all() {
  const std::vector<long> sizes = bench_util::sizes_from_env("STL_READ_SIZES", {75000, 300000, 1200000});
  large = *std::max_element(sizes.begin(), sizes.end());
  huge = 4 * large;
  stage_size = bench_util::sizes_from_env("STL_READ_STAGES", {large})[0];
  auto add = [](const char* name, void (*f)(benchmark::State&), const std::vector<long>& args, int iterations) {
    auto* b = bench_util::register_sizes(name, f, args)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    static const std::set<std::string> in_children = {"ours_binary", "admesh_binary", "ours_reversed_binary",
                                                      "ours_repeated_binary", "ours_hole_binary"};
    if (in_children.count(name)) b->UseManualTime();
  };
  std::vector<long> ours_sizes(sizes);
  const char* with_huge = std::getenv("STL_READ_HUGE");
  if (with_huge && std::string(with_huge) == "1") ours_sizes.push_back(huge);
  for (bool binary : {true, false}) {
    // Rows read in children take the best of three.
    add(binary ? "ours_binary" : "ours_ascii", binary ? ours_binary : ours_ascii, ours_sizes, binary ? 3 : 2);
    add(binary ? "peer_binary" : "peer_ascii", binary ? peer_binary : peer_ascii, sizes, 2);
    add(binary ? "assimp_binary" : "assimp_ascii", binary ? assimp_binary : assimp_ascii, sizes, 2);
    if (binary) add("admesh_binary", admesh_binary, sizes, 3);
    add(binary ? "stages_binary" : "stages_ascii", binary ? stages_binary : stages_ascii, {stage_size}, 1);
    if (binary) {
      add("ours_reversed_binary", ours_reversed_binary, {stage_size}, 3);
      add("ours_repeated_binary", ours_repeated_binary, {stage_size}, 3);
      add("ours_hole_binary", ours_hole_binary, {stage_size}, 3);
    }
  }
}

// Prints the ours / OpenMesh time ratio per file after the run.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;  // dropped or failed: no time to compare
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/iterations:"));
      times_[name] = r.GetAdjustedRealTime();
      cpu_[name] = r.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* form : {"ours_binary", "ours_ascii"}) {
      std::string a = std::string(form) + "/" + std::to_string(large), b = std::string(form) + "/" + std::to_string(huge);
      if (times_.count(a) && times_.count(b))
        std::printf("ratio %s / %s = %.2f, CPU time %.2f (4 when linear)\n", b.c_str(), a.c_str(), times_[b] / times_[a],
                    cpu_[b] / cpu_[a]);
    }
    // Each defect against the clean file of the same size (both read in
    // children: wall time only).
    for (const char* kind : {"reversed", "repeated", "hole"}) {
      const std::string a = "ours_binary/" + std::to_string(stage_size);
      std::string b = "ours_";
      b.append(kind).append("_binary/").append(std::to_string(stage_size));
      if (!best_seconds.count(a) || !best_seconds.count(b)) continue;
      std::printf("ratio %s / %s = %.2f (best times %.0f ms / %.0f ms; gate 1.5)", b.c_str(), a.c_str(),
                  best_seconds[b] / best_seconds[a], 1e3 * best_seconds[b], 1e3 * best_seconds[a]);
      if (peak_mb.count(a) && peak_mb.count(b) && peak_mb[a] > 0)
        std::printf(", peak memory %.2f (%.1f MB / %.1f MB)", peak_mb[b] / peak_mb[a], peak_mb[b], peak_mb[a]);
      std::printf("\n");
    }
    std::map<std::string, std::map<long, double>> series;
    for (const auto& [name, t] : times_) {
      const auto slash = name.rfind('/');
      if (name.rfind("ours_", 0) == 0 && slash != std::string::npos)
        series[name.substr(0, slash)][std::stol(name.substr(slash + 1))] = t;
    }
    for (const auto& [name, times] : series) bench_util::print_growth(name, times);
    for (const auto& [name, t] : times_) {
      if (name.rfind("ours_", 0) != 0) continue;
      for (const char* peer : {"peer_", "assimp_", "admesh_"}) {
        std::string other = peer + name.substr(5);
        if (!times_.count(other)) continue;
        if (best_seconds.count(name) && best_seconds.count(other))  // both read in children: wall time only
          std::printf("ratio %s / %s = %.2f (best times %.0f ms / %.0f ms, each read in a fresh process)\n", name.c_str(),
                      other.c_str(), best_seconds[name] / best_seconds[other], 1e3 * best_seconds[name],
                      1e3 * best_seconds[other]);
        else if (best_seconds.count(name))  // ours read in children, the peer here: wall time only
          std::printf("ratio %s / %s = %.2f\n", name.c_str(), other.c_str(), t / times_[other]);
        else
          std::printf("ratio %s / %s = %.2f, CPU time %.2f\n", name.c_str(), other.c_str(), t / times_[other],
                      cpu_[name] / cpu_[other]);
      }
      const std::string other = "admesh_" + name.substr(5);
      if (peak_mb.count(name) && peak_mb.count(other) && peak_mb[name] > 0 && peak_mb[other] > 0)
        std::printf("ratio peak memory %s / %s = %.2f (%.1f MB / %.1f MB; gate 2)\n", name.c_str(), other.c_str(),
                    peak_mb[name] / peak_mb[other], peak_mb[name], peak_mb[other]);
    }
  }

 private:
  std::map<std::string, double> times_, cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--run") return run_child(argv[2], argv[3]);
  register_all();
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const char* keep = std::getenv("STL_READ_KEEP");
  if (!keep || std::string(keep) != "1") remove_files();
  return bench_util::exit_status();
}
