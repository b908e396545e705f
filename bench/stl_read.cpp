// Reading a generated closed torus of about N triangles from binary and
// ASCII STL into a clean manifold mesh: safe_read_mesh (and its stages:
// parsing, welding, the clean road, and the general road of soup, defect
// listing, repair, conversion) side by side with OpenMesh's own STL reader
// into its default triangle mesh and a general importer joining vertices.
// Before timing, our result and OpenMesh's are checked to agree (faces,
// vertices, enclosed volume). The same torus with one triangle wound the
// wrong way times the whole road through the repair.
// Counters: MB/s of file, triangles/s; the ratio lines compare the readers
// on the same file, and our time on a four times larger file with a 1M one.
#include <benchmark/benchmark.h>

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fab/geom/mesh-io.h"
#include "fab/geom/nonmanifold-mesh.h"
#include "fab/geom/stl.h"

namespace {

using plyvex::triangle_t;
using vorn::Vec3;
using PeerMesh = OpenMesh::TriMesh_ArrayKernelT<>;

// A torus grid of u x v quads, two outward triangles each.
std::vector<triangle_t<3>> torus(int triangles) {
  int v = std::max(8, int(std::sqrt(triangles / 2.0 / 4)));
  int u = std::max(8, triangles / 2 / v);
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

std::map<std::tuple<int, bool, bool>, std::string> made;

void remove_files() {
  for (const auto& [key, path] : made) std::remove(path.c_str());
}

// The torus file of about n triangles; `flipped`: its first triangle wound
// the wrong way, so that the file needs repair.
std::string file_for(int n, bool binary, bool flipped = false) {
  auto key = std::make_tuple(n, binary, flipped);
  if (!made.count(key)) {
    std::string path = "/tmp/stl_read_bench_" + std::to_string(getpid()) + "_" + std::to_string(n) + (binary ? "_b" : "_a") +
                       (flipped ? "_f" : "") + ".stl";
    auto tris = torus(n);
    if (flipped) std::swap(tris[0].p1, tris[0].p2);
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

// Checks, once per file, that both readers give the same mesh.
void check_agreement(const std::string& path) {
  static std::map<std::string, bool> checked;
  if (checked[path]) return;
  checked[path] = true;
  vorn::TriMesh ours;
  plyvex::safe_read_mesh(ours, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
  PeerMesh peer;
  OpenMesh::IO::read_mesh(peer, path);
  bool same = ours.n_faces() == peer.n_faces() && ours.n_vertices() == peer.n_vertices() &&
              std::abs(ours.volume() - volume(peer)) <= 1e-6 * std::abs(volume(peer));
  std::printf("check %s: ours %zu faces %zu vertices volume %.9g; OpenMesh %zu faces %zu vertices volume %.9g: %s\n",
              path.c_str(), ours.n_faces(), ours.n_vertices(), ours.volume(), peer.n_faces(), peer.n_vertices(),
              volume(peer), same ? "agree" : "DIFFER");
  if (!same) std::abort();
}

void report(benchmark::State& state, const std::string& path, int triangles) {
  state.counters["MB/s"] = benchmark::Counter(megabytes(path), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tri/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
}

void ours(benchmark::State& state, bool binary) {
  int n = int(state.range(0));
  std::string path = file_for(n, binary);
  check_agreement(path);
  size_t faces = 0;
  for (auto _ : state) {
    vorn::TriMesh m;
    plyvex::safe_read_mesh(m, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
    faces = m.n_faces();
  }
  report(state, path, int(faces));
}

// The whole road for a file with one defect: the soup, its repair and the
// conversion run (the defect list holds six reports).
void ours_repair(benchmark::State& state, bool binary) {
  std::string path = file_for(int(state.range(0)), binary, true);
  size_t faces = 0;
  for (auto _ : state) {
    vorn::TriMesh m;
    auto errs = plyvex::safe_read_mesh(m, path, 1e-9, 1e-9, true, false, OpenMesh::IO::Options());
    if (errs.size() != 6) state.SkipWithError("the flipped triangle was not reported");
    faces = m.n_faces();
  }
  report(state, path, int(faces));
}

void peer(benchmark::State& state, bool binary) {
  int n = int(state.range(0));
  std::string path = file_for(n, binary);
  check_agreement(path);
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
void assimp_ascii(benchmark::State& s) { assimp(s, false); }
void stages_binary(benchmark::State& s) { stages(s, true); }
void ours_repair_binary(benchmark::State& s) { ours_repair(s, true); }
void stages_ascii(benchmark::State& s) { stages(s, false); }

constexpr int64_t small = 1 << 14, large = 1 << 20, huge = 1 << 22;
// The four-times-larger file shows whether our time grows linearly.
BENCHMARK(ours_binary)->RangeMultiplier(8)->Range(small, large)->Arg(huge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(peer_binary)->RangeMultiplier(8)->Range(small, large)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(assimp_binary)->RangeMultiplier(8)->Range(small, large)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(stages_binary)->Arg(large)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ours_repair_binary)->Arg(large)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ours_ascii)->RangeMultiplier(8)->Range(small, large)->Arg(huge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(peer_ascii)->RangeMultiplier(8)->Range(small, large)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(assimp_ascii)->RangeMultiplier(8)->Range(small, large)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(stages_ascii)->Arg(large)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints the ours / OpenMesh time ratio per file after the run.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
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
    {
      // One wrongly wound facet against the clean file of the same size.
      std::string a = "ours_binary/" + std::to_string(large), b = "ours_repair_binary/" + std::to_string(large);
      if (times_.count(a) && times_.count(b))
        std::printf("ratio %s / %s = %.2f, CPU time %.2f (gate 1.5)\n", b.c_str(), a.c_str(), times_[b] / times_[a],
                    cpu_[b] / cpu_[a]);
    }
    for (const auto& [name, t] : times_) {
      if (name.rfind("ours_", 0) != 0) continue;
      for (const char* peer : {"peer_", "assimp_"}) {
        std::string other = peer + name.substr(5);
        if (times_.count(other))
          std::printf("ratio %s / %s = %.2f, CPU time %.2f\n", name.c_str(), other.c_str(), t / times_[other],
                      cpu_[name] / cpu_[other]);
      }
    }
  }

 private:
  std::map<std::string, double> times_, cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  remove_files();
  return 0;
}
