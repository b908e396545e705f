// The desktop application's import road against the host's library read of
// the same file: a generated closed torus of about N triangles as binary
// STL. The application's road is what happens between the user's choice of
// the file and the model on screen: the engine's "fabImportFormByNameAsync"
// (read and repair on the engine thread, the model applied to the design on
// the main thread by the operation's finalizer), the steps that complete an
// import ("clearCurrentDocumentFilename", "eraseCurrentDocumentUndo",
// "autoCamInitHomeCamera"), the scene the 3D view reads and one frame of the
// view (1280 x 800) drawn. The peer is safe_read_mesh with the tolerances the
// host reads with, what `zuzara` does before it slices.
// Before timing, the imported model and the library's read are checked to
// agree (faces, vertices, enclosed volume); a disagreement is printed and
// makes the program exit 1.
// Rows: library/N (the peer), app/N (the whole road), and its parts
// app_read/N (the engine thread's read and repair alone), app_scene/N (the
// scene from the design), app_frame/N (one frame of the view). The ratio
// lines set the whole road against the library read of the same file.
//
// APP_IMPORT_SIZES=75000,300000 sets the triangle counts (default
// 75000,300000,1200000).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/bench_util.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/stl.h"
#include "moravi/engine.h"
#include "moravi/engine_internal.h"
#include "moravi/moravi.h"
#include "moravi/scene.h"
#include "moravi/view.h"

namespace {

using moravi::dispatch;
using plyvex::triangle_t;
using vorn::Vec3;

// The size of the frame drawn after the import, pixels.
constexpr int frame_width = 1280, frame_height = 800;
// The host's read tolerances (tools/zuzara.cpp), fractions of the diagonal.
constexpr double host_weld = 1e-9, host_zip = 1e-9;

// A closed torus of about n outward triangles.
std::vector<triangle_t<3>> torus(long n) {
  const int v = std::max(8, int(std::sqrt(n / 2.0 / 4))), u = std::max(8, int(n / 2 / v));
  auto p = [&](int i, int j) {
    const double a = 2 * M_PI * (i % u) / u, b = 2 * M_PI * (j % v) / v;
    return Vec3((3 + std::cos(b)) * std::cos(a), (3 + std::cos(b)) * std::sin(a), std::sin(b));
  };
  std::vector<triangle_t<3>> out;
  out.reserve(size_t(2) * u * v);
  for (int i = 0; i < u; i++)
    for (int j = 0; j < v; j++) {
      out.emplace_back(p(i, j), p(i + 1, j), p(i + 1, j + 1));
      out.emplace_back(p(i, j), p(i + 1, j + 1), p(i, j + 1));
    }
  return out;
}

std::map<long, std::string> files;

const std::string& file_for(long n) {
  auto it = files.find(n);
  if (it != files.end()) return it->second;
  const std::string path = "/tmp/app_import_bench_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".stl";
  plyvex::write_stl(path, torus(n), true);
  return files[n] = path;
}

// The application's road once; false (with the reason printed) when the
// import failed.
bool import_as_the_app(const std::string& path) {
  std::string id;
  {
    moravi::context_t scope(moravi::context_t::import_start);
    id = dispatch::call("fabImportFormByNameAsync", {path, false, 1}).string_value();
  }
  moravi::async_operation_t* op = moravi::get_async_operation(id);
  if (!op) return false;
  QEventLoop loop;
  bool ok = false;
  op->start_with_finalizer([&] {
    ok = op->finalize_op();
    loop.quit();
  });
  loop.exec();
  if (!ok) {
    std::printf("import failed: %s\n", op->error_text().c_str());
    return false;
  }
  dispatch::call("clearCurrentDocumentFilename");
  dispatch::call("eraseCurrentDocumentUndo");
  dispatch::call("autoCamInitHomeCamera");
  const moravi::scene_t scene = moravi::current_scene();
  const QImage frame = moravi::render_scene(scene, frame_width, frame_height);
  benchmark::DoNotOptimize(frame.constBits());
  return true;
}

// A new, empty design between rounds (not timed).
void new_design() { dispatch::call("newDocumentSkipConfirm"); }

struct times_t {
  std::map<long, double> library, app;
};
times_t& times() {
  static times_t t;
  return t;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void check_agreement(long n, benchmark::State& state) {
  const std::string& path = file_for(n);
  vorn::TriMesh peer;
  plyvex::safe_read_mesh(peer, path, host_weld, host_zip, true, false, OpenMesh::IO::Options());
  new_design();
  if (!import_as_the_app(path)) return bench_util::fail("the application could not import " + path, &state);
  vorn::trimesh_p ours = moravi::current_engine()->document.mesh();
  const double v_peer = plyvex::measure_volume(peer, nullptr), v_ours = plyvex::measure_volume(*ours, nullptr);
  if (ours->n_faces() != peer.n_faces() || ours->n_vertices() != peer.n_vertices() ||
      std::fabs(v_ours - v_peer) > 1e-6 * std::fabs(v_peer)) {
    char text[256];
    std::snprintf(text, sizeof text, "n %ld: app %zu faces %zu vertices volume %.9g, library %zu faces %zu vertices volume %.9g",
                  n, size_t(ours->n_faces()), size_t(ours->n_vertices()), v_ours, size_t(peer.n_faces()),
                  size_t(peer.n_vertices()), v_peer);
    bench_util::fail(text, &state);
  }
}

void bm_library(benchmark::State& state) {
  const std::string& path = file_for(state.range(0));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vorn::TriMesh mesh;
    plyvex::safe_read_mesh(mesh, path, host_weld, host_zip, true, false, OpenMesh::IO::Options());
    benchmark::DoNotOptimize(mesh.n_faces());
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["triangles/s"] = benchmark::Counter(double(state.range(0)) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void bm_app(benchmark::State& state) {
  const long n = state.range(0);
  check_agreement(n, state);
  for (auto _ : state) {
    new_design();
    const auto start = std::chrono::steady_clock::now();
    if (!import_as_the_app(file_for(n))) return bench_util::fail("the application could not import", &state);
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["triangles/s"] = benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
}

void bm_app_read(benchmark::State& state) {
  const std::string& path = file_for(state.range(0));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vorn::trimesh_p mesh = moravi::read_model_file(path, 1, nullptr);
    benchmark::DoNotOptimize(mesh->n_faces());
    state.SetIterationTime(seconds_since(start));
  }
}

void bm_app_scene(benchmark::State& state) {
  new_design();
  if (!import_as_the_app(file_for(state.range(0)))) return bench_util::fail("the application could not import", &state);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    moravi::scene_t scene = moravi::current_scene();
    benchmark::DoNotOptimize(scene.triangles.data());
    state.SetIterationTime(seconds_since(start));
  }
}

void bm_app_frame(benchmark::State& state) {
  new_design();
  if (!import_as_the_app(file_for(state.range(0)))) return bench_util::fail("the application could not import", &state);
  const moravi::scene_t scene = moravi::current_scene();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QImage frame = moravi::render_scene(scene, frame_width, frame_height);
    benchmark::DoNotOptimize(frame.constBits());
    state.SetIterationTime(seconds_since(start));
  }
}

// The whole road's time over the library's, per size.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const long n = std::strtol(name.c_str() + name.find('/') + 1, nullptr, 10);
      if (name.rfind("library/", 0) == 0) times().library[n] = r.GetAdjustedRealTime();
      if (name.rfind("app/", 0) == 0) times().app[n] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [n, app] : times().app) {
      auto lib = times().library.find(n);
      if (lib == times().library.end()) continue;
      std::printf("ratio app / library at %ld triangles: x%.2f (%.3f s / %.3f s)\n", n, app / lib->second, app / 1e3,
                  lib->second / 1e3);
    }
    bench_util::print_growth("app", times().app);
    bench_util::print_growth("library", times().library);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The engine posts finalizers to the main thread's event loop; the view's
  // drawing needs a GUI application (without a display).
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  plyvex::collecting_sink quiet;
  plyvex::scoped_console_sink scope(quiet);
  moravi::start_engine(moravi::engine_options_t{});
  QCoreApplication::processEvents();

  const std::vector<long> sizes = bench_util::sizes_from_env("APP_IMPORT_SIZES", {75000, 300000, 1200000});
  for (auto [name, fn] : {std::pair{"library", &bm_library}, std::pair{"app", &bm_app},
                          std::pair{"app_read", &bm_app_read}, std::pair{"app_scene", &bm_app_scene},
                          std::pair{"app_frame", &bm_app_frame}})
    bench_util::register_sizes(name, fn, sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  moravi::stop_engine();
  for (const auto& [n, path] : files) std::remove(path.c_str());
  return bench_util::exit_status();
}
