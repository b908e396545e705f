// The whole slicing road on a large closed model, stage by stage: a noisy
// torus written as a binary STL, read back, sliced by compute_slices (stacked
// slices as thick as the stock, the "simple" layout), printed as EPS sheets
// and converted to PDF. Each stage's wall time, the growth of the process's
// peak resident size and the resident size after it are printed once per
// size (a later stage's own peak hides under an earlier, larger one).
//
// The sectioning inside the slicer (triangle tree, plane queries, linking)
// is then timed against CGAL's mesh slicer on the same planes, after a check
// that both find the same number of section loops (a mismatch exits 1
// before the timed runs). The table at the end gives the growth of each
// stage's time from one size to the next.
//
// SLICING_E2E_SIZES=100000 sets the sizes (comma-separated triangle counts;
// default 62500,250000,1000000, growing by 4).
//
// Last, the whole command a user runs is timed: the zuzara host built beside
// this program slicing the sample vase made finer (about N triangles) into
// PDF cut plans with the demo's stock settings (-longest_side 8 -stock_width
// 24 -stock_height 12 -stock_depth 0.25), with one thread and with every
// core, the better of two runs each, against the 3 s goal for a model of a
// million triangles. Before the timed runs the EPS sheets written with one
// thread and with every core must be the same bytes (else exit 1). Each
// host run is capped; one that overruns is reported as not finished.
// SLICING_E2E_HOST_SIZES sets those sizes (default 62500,250000,1000000;
// "0" skips the host runs), SLICING_E2E_HOST_ONLY=1 runs only them.
// Every file goes to a fresh temporary directory, removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_util.h"

#include <boost/filesystem.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <CGAL/AABB_halfedge_graph_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/colours.h"
#include "fab/geom/layout.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/plane.h"
#include "fab/geom/print.h"
#include "fab/geom/stl.h"
#include "fab/geom/zuzara.h"
#include "tools/sample-model.h"
#include "vorn/format.h"
#include "vorn/trimesh.h"

extern char** environ;

namespace {

namespace fs = boost::filesystem;
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
using Slicer = CGAL::Polygon_mesh_slicer<CMesh, K>;
using EdgeTree = Slicer::AABB_tree;
using plyvex::plane_t;
using plyvex::prop_manager;
using vorn::Vec2;
using vorn::Vec3;

using clock_type = std::chrono::steady_clock;
double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

// Peak resident size of the process so far, in MB.
double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

// Resident size now, in MB (0 when /proc is not there).
double rss_mb() {
  long pages_total = 0, pages_resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
  }
  return double(pages_resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// ---------------------------------------------------------------- the model

// A torus in inches (major radius 6, tube 2.1) of rings x segments quads, two
// outward-facing triangles each, the tube radius of every vertex jittered by
// up to a fifth of the vertex spacing around the tube. It fits the default
// 48 x 24 in stock and gives about 27 slices at the stock depth.
std::vector<plyvex::triangle_t<3>> noisy_torus(int triangles) {
  const double R = 6.0, r0 = 2.1;
  const int segments = int(std::lround(std::sqrt(triangles / 2.0 / 2.5)));
  const int rings = triangles / 2 / segments;
  boost::random::mt19937 gen(17);
  const double amplitude = 0.2 * 2 * M_PI * r0 / segments;
  boost::random::uniform_real_distribution<double> jitter(-amplitude, amplitude);
  std::vector<Vec3> pts;
  pts.reserve(size_t(rings) * segments);
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      const double u = 2 * M_PI * i / rings, v = 2 * M_PI * j / segments;
      const double r = r0 + jitter(gen), w = R + r * std::cos(v);
      pts.emplace_back(w * std::cos(u), w * std::sin(u), r * std::sin(v));
    }
  auto at = [&](int i, int j) { return pts[size_t((i % rings) * segments + (j % segments))]; };
  std::vector<plyvex::triangle_t<3>> out;
  out.reserve(size_t(rings) * segments * 2);
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      out.emplace_back(a, b, c);
      out.emplace_back(a, c, d);
    }
  return out;
}

// ---------------------------------------------------------------- settings

// The slicer's table plus the few host settings its stages read, set as the
// command-line host sets them: stacked slices as thick as the stock.
void install(prop_manager& props) {
  plyvex::slicer::install_properties(props);
  props.add_prop<double>("page_width", -1.0, true);
  props.add_prop<double>("page_height", -1.0, true);
  props.add_prop<double>("part_offset", 0.1, true);
  props.add_prop<double>("tool_diameter", 0.0, true);
  props.set_prop<double>("slice_depth", props.get_value_of<double>("stock_depth"));
}

// The depths slice_one_way picks for the first axis: evenly spaced over the
// model's extent along the frame normal, centred on it.
std::vector<plane_t> slicer_planes(const vorn::TriMesh& mesh, const prop_manager& props) {
  const auto frame =
      plyvex::zuzara::slice_frame(props.get_value_of<Vec3>("slice_normal"), props.get_value_of<Vec3>("slice_up"));
  const Vec3 n = frame.col(2);
  const double spacing = props.get_value_of<double>("slice_depth"), offset = props.get_value_of<double>("slice_offset");
  double lo = INFINITY, hi = -INFINITY;
  for (auto f : mesh.faces())
    for (auto v : mesh.fv_range(f)) {
      lo = std::min(lo, vorn::dot(mesh.point(v), n));
      hi = std::max(hi, vorn::dot(mesh.point(v), n));
    }
  const double slack = 0.0001;
  const double t = std::ceil((hi - lo) / spacing);
  const double start = (hi + lo) / 2 - (t + 0.5) * spacing * 0.5 + offset;
  const double first = std::ceil((lo - start) / spacing - slack), last = std::floor((hi - start) / spacing + slack);
  std::vector<plane_t> planes;
  for (double i = first; i <= last; i++) planes.emplace_back(n * (start + i * spacing), n);
  return planes;
}

// ---------------------------------------------------------------- sectioning

struct Sectioning {
  vorn::TriMesh mesh;
  CMesh cmesh;
  std::vector<plane_t> planes;
};
std::map<int, std::unique_ptr<Sectioning>> inputs;

CMesh to_cgal(const vorn::TriMesh& m) {
  CMesh out;
  std::vector<CMesh::Vertex_index> ids(m.n_vertices());
  for (auto v : m.vertices()) {
    const Vec3 p = m.point(v);
    ids[size_t(v.idx())] = out.add_vertex(K::Point_3(p.x, p.y, p.z));
  }
  for (auto f : m.faces()) {
    const auto c = m.vertex_handles(f);
    out.add_face(ids[size_t(c[0].idx())], ids[size_t(c[1].idx())], ids[size_t(c[2].idx())]);
  }
  return out;
}

size_t our_sections(const Sectioning& in) {
  std::vector<plyvex::triangle_t<3>> tris;
  tris.reserve(in.mesh.n_faces());
  for (auto f : in.mesh.faces()) {
    const auto c = in.mesh.vertex_handles(f);
    tris.emplace_back(in.mesh.point(c[0]), in.mesh.point(c[1]), in.mesh.point(c[2]));
  }
  const plyvex::abb_tree_t<3, 2> tree(tris);
  size_t loops = 0;
  std::vector<plyvex::segment_t<3>> segs;
  for (const auto& pl : in.planes) {
    segs.clear();
    tree.intersect_plane(pl, segs);
    loops += plyvex::lines_to_polygons<3>(segs).size();
  }
  return loops;
}

// The peer's time cap, checked between planes (the untimed check included).
constexpr double peer_cap_seconds = 60.0;
struct peer_overrun {};

size_t cgal_sections(const Sectioning& in) {
  const auto t0 = clock_type::now();
  EdgeTree tree(edges(in.cmesh).first, edges(in.cmesh).second, in.cmesh);
  tree.build();
  Slicer slicer(in.cmesh, tree);
  size_t loops = 0;
  std::vector<std::vector<K::Point_3>> polylines;
  for (const auto& pl : in.planes) {
    if (since(t0) > peer_cap_seconds) throw peer_overrun{};
    polylines.clear();
    slicer(K::Plane_3(K::Point_3(pl.p.x, pl.p.y, pl.p.z), K::Vector_3(pl.n.x, pl.n.y, pl.n.z)),
           std::back_inserter(polylines));
    loops += polylines.size();
  }
  return loops;
}

std::map<std::string, std::map<int, double>> seconds;

void run(benchmark::State& state, const char* step, int size, size_t (*body)(const Sectioning&)) {
  const Sectioning& in = *inputs.at(size);
  double total = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    try {
      benchmark::DoNotOptimize(body(in));
    } catch (const peer_overrun&) {
      state.SkipWithError(vorn::format_helper("did not finish in %.0f s", peer_cap_seconds).c_str());
      seconds[step][size] = NAN;
      return;
    }
    total += since(t0);
  }
  seconds[step][size] = total / double(state.iterations());
}

// ---------------------------------------------------------------- end to end

struct Stage {
  const char* name;
  double seconds, peak_mb, growth_mb;
};

// Runs every stage once on a model of `triangles`; false when a stage fails.
bool end_to_end(int triangles, const fs::path& dir, std::vector<Stage>& stages) {
  auto stage = [&](const char* name, const std::function<void()>& fn) {
    const double before = peak_rss_mb();
    const auto t0 = clock_type::now();
    fn();
    const double t = since(t0), after = peak_rss_mb();
    stages.push_back({name, t, after, after - before});
    std::printf("  %-22s %9.1f ms   peak RSS %8.1f MB (+%.1f), RSS after %8.1f MB\n", name, t * 1e3, after,
                after - before, rss_mb());
    std::fflush(stdout);
  };
  const std::string stl = (dir / ("torus-" + std::to_string(triangles) + ".stl")).string();
  std::printf("== %d triangles\n", triangles);
  stage("generate + write", [&] { plyvex::write_stl(stl, noisy_torus(triangles), true); });

  auto in = std::make_unique<Sectioning>();
  stage("read", [&] {
    plyvex::safe_read_mesh(in->mesh, stl, 1e-7, 1e-5, true, false, OpenMesh::IO::Options());
  });
  if (in->mesh.n_faces() == 0) {
    std::printf("  no triangles read\n");
    return false;
  }

  prop_manager props;
  install(props);
  std::vector<plyvex::slice_p> slices;
  std::vector<plyvex::Layout_t> layout;
  std::vector<plyvex::part_p> parts;
  std::vector<plyvex::error_p> errors;
  bool ok = false;
  stage("compute_slices", [&] {
    ok = plyvex::slicer::compute_slices(in->mesh, props, slices, layout, parts, errors, 0);
  });
  size_t part_count = 0;
  for (const auto& s : slices) part_count += s->parts.size();
  std::printf("  layout \"%s\": %zu slices, %zu parts, %zu sheets, %zu errors\n",
              props.get_value_of<std::string>("layout_algorithm").c_str(), slices.size(), part_count,
              layout.empty() ? size_t(0) : layout.back().size(), errors.size());
  if (!ok || layout.empty()) {
    for (const auto& e : errors) std::printf("  error: %s\n", e->str().c_str());
    return false;
  }

  const Vec2 sheet = plyvex::slicer::sheet_size(props);
  const double gap = 0.25, scale = 72.0;
  const std::string base = (dir / ("torus-" + std::to_string(triangles) + "-sheet")).string();
  const plyvex::Layout_t& pages = layout.back();
  stage("print EPS", [&] {
    plyvex::print(pages, sheet, sheet, base, plyvex::all_colors, true, false, false, gap, "eps", 0, true, scale, {});
  });
  size_t pdf_bytes = 0;
  stage("convert PDF, 1 process", [&] {
    for (size_t i = 0; i < pages.size(); i++) {
      const std::string eps = base + "-" + std::to_string(i) + ".eps";
      plyvex::convert_eps(eps, "pdf", Vec2(sheet.x + 2 * gap, sheet.y + 2 * gap), scale, false);
    }
  });
  // What the host does: the sheets side by side, one process per core.
  stage("convert PDF, parallel", [&] {
    plyvex::sheet_conversions conversions;
    for (size_t i = 0; i < pages.size(); i++)
      conversions.add(base + "-" + std::to_string(i) + ".eps", "pdf", Vec2(sheet.x + 2 * gap, sheet.y + 2 * gap),
                      scale);
    conversions.wait();
  });
  for (size_t i = 0; i < pages.size(); i++) pdf_bytes += fs::file_size(base + "-" + std::to_string(i) + ".pdf");
  std::printf("  %zu PDF sheets, %zu bytes\n", pages.size(), pdf_bytes);

  in->planes = slicer_planes(in->mesh, props);
  in->cmesh = to_cgal(in->mesh);
  const size_t ours = our_sections(*in);
  size_t theirs = 0;
  try {
    theirs = cgal_sections(*in);
  } catch (const peer_overrun&) {
    std::printf("  sectioning check over %zu planes: CGAL did not finish in %.0f s\n", in->planes.size(),
                peer_cap_seconds);
    return true;  // nothing to compare with, and no peer time
  }
  std::printf("  sectioning check over %zu planes: %zu loops vs CGAL %zu %s\n", in->planes.size(), ours, theirs,
              ours == theirs ? "ok" : "MISMATCH");
  inputs[triangles] = std::move(in);
  return ours == theirs;
}

// ---------------------------------------------------------------- the host

// The goal for the whole command on a model of a million triangles.
constexpr double host_goal_seconds = 3.0;
constexpr long host_goal_triangles = 1000000;
// A host run longer than this is stopped and reported as not finished.
constexpr double host_cap_seconds = 120.0;

struct host_outcome {
  bool finished = false;
  int status = -1;
  double seconds = 0, peak_mb = 0;
};

// A program built beside this one.
std::string sibling(const char* name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ((ec ? std::filesystem::path(".") : self.parent_path()) / name).string();
}

// Runs the host with an argument vector (no shell), its output to files in
// dir; stopped (SIGKILL) past the cap.
host_outcome run_host(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> all = {sibling("zuzara")};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "host-out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "host-err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  host_outcome o;
  pid_t pid = 0;
  const auto t0 = clock_type::now();
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return o;
  // The child's own peak: its high-water mark read while it runs (the
  // rusage of a spawned child counts this process's size before the exec).
  const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
  int status = 0;
  for (;;) {
    if (std::ifstream in(status_file); in)
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) o.peak_mb = std::max(o.peak_mb, std::atof(line.c_str() + 6) / 1024.0);
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return o;
    if (since(t0) > host_cap_seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return o;
    }
    usleep(2000);
  }
  o.seconds = since(t0);
  o.finished = true;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// Every file of a folder but the manifest (it names the folder), with its bytes.
std::map<std::string, std::string> plan_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::ifstream in(e.path().string(), std::ios::binary);
    out[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

std::string host_failure(const host_outcome& o, const fs::path& dir) {
  if (!o.finished) return vorn::format_helper("did not finish in %.0f s", host_cap_seconds);
  std::ifstream out((dir / "host-out.txt").string()), err((dir / "host-err.txt").string());
  std::stringstream text;
  text << "exit status " << o.status << "\n" << out.rdbuf() << err.rdbuf();
  return text.str();
}

// The host sweep; false when a run failed or the thread counts disagree.
bool host_sweep(const fs::path& dir, const std::vector<long>& sizes) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\n== zuzara slice MODEL -format pdf (the sample vase, demo stock settings), load average %.2f %.2f "
              "%.2f\n",
              load[0], load[1], load[2]);
  const std::vector<std::string> stock = {"-longest_side", "8",  "-stock_width", "24",
                                          "-stock_height", "12", "-stock_depth", "0.25"};
  std::map<std::string, std::map<long, double>> times;
  bool ok = true;
  for (long size : sizes) {
    const fs::path model = dir / ("vase-" + std::to_string(size) + ".stl");
    const auto tris = plyvex::sample::vase_of_size(size);
    plyvex::write_stl(model.string(), tris, true);
    auto args = [&](const char* threads, const char* format, const fs::path& out) {
      std::vector<std::string> a = {"slice", model.string()};
      a.insert(a.end(), stock.begin(), stock.end());
      a.insert(a.end(), {"-threads", threads, "-format", format, "-output_dir", out.string()});
      return a;
    };
    // 1. The same sheets with one thread and with every core.
    std::map<std::string, std::string> eps[2];
    const char* const thread_settings[2] = {"1", "0"};
    for (int k = 0; k < 2; k++) {
      const fs::path out = dir / vorn::format_helper("eps-%ld-%s", size, thread_settings[k]);
      const host_outcome o = run_host(args(thread_settings[k], "eps", out), dir);
      if (!o.finished || o.status != 0) {
        std::printf("  %zu triangles, -threads %s, EPS: %s\n", tris.size(), thread_settings[k],
                    host_failure(o, dir).c_str());
        return false;
      }
      eps[k] = plan_files(out);
      fs::remove_all(out);
    }
    if (eps[0] != eps[1] || eps[0].empty()) {
      std::printf("DISAGREEMENT: %zu triangles: the EPS sheets of -threads 1 and of every core differ:", tris.size());
      for (const auto& [name, bytes] : eps[0])
        if (!eps[1].count(name) || eps[1][name] != bytes) std::printf(" %s", name.c_str());
      std::printf(" (%zu and %zu files)\n", eps[0].size(), eps[1].size());
      ok = false;
      continue;
    }
    // 2. The timed runs, the better of two each.
    for (int k = 0; k < 2; k++) {
      host_outcome best;
      for (int round = 0; round < 2; round++) {
        const fs::path out = dir / vorn::format_helper("pdf-%ld-%s", size, thread_settings[k]);
        const host_outcome o = run_host(args(thread_settings[k], "pdf", out), dir);
        fs::remove_all(out);
        if (!o.finished || o.status != 0) {
          std::printf("  %zu triangles, -threads %s: %s\n", tris.size(), thread_settings[k],
                      host_failure(o, dir).c_str());
          return false;
        }
        if (round == 0 || o.seconds < best.seconds) best = o;
      }
      const std::string series = k == 0 ? "zuzara, 1 thread" : "zuzara, all threads";
      times[series][long(tris.size())] = best.seconds;
      std::printf("  %8zu triangles, %-19s %7.3f s (better of 2), peak RSS %7.1f MB (sampled), %zu sheets", tris.size(),
                  (series.substr(8) + ":").c_str(), best.seconds, best.peak_mb, eps[0].size());
      if (size == host_goal_triangles)
        std::printf(", time / %.0f s goal: %.2f (%s)", host_goal_seconds, best.seconds / host_goal_seconds,
                    best.seconds <= host_goal_seconds ? "met" : "NOT met");
      std::printf("\n");
      std::fflush(stdout);
    }
    if (times["zuzara, all threads"].count(long(tris.size())))
      std::printf("  %8zu triangles, all threads / 1 thread: %.3f\n", tris.size(),
                  times["zuzara, all threads"][long(tris.size())] / times["zuzara, 1 thread"][long(tris.size())]);
    fs::remove(model);
  }
  for (const auto& [series, t] : times) bench_util::print_growth(series, t);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<int> sizes;
  for (long v : bench_util::sizes_from_env("SLICING_E2E_SIZES", {62500, 250000, 1000000})) sizes.push_back(int(v));
  const char* host_only_text = std::getenv("SLICING_E2E_HOST_ONLY");
  const bool host_only = host_only_text && std::string(host_only_text) == "1";
  const char* host_sizes_text = std::getenv("SLICING_E2E_HOST_SIZES");
  const bool no_host = host_sizes_text && std::string(host_sizes_text) == "0";
  const std::vector<long> host_sizes =
      bench_util::sizes_from_env("SLICING_E2E_HOST_SIZES", {62500, 250000, host_goal_triangles});
  if (host_only) sizes.clear();
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("slicing-e2e-%%%%-%%%%");
  fs::create_directories(dir);
  bool ok = true;
  std::map<int, std::vector<Stage>> stages;
  try {
    for (int size : sizes) ok = end_to_end(size, dir, stages[size]) && ok;
    if (!no_host) ok = host_sweep(dir, host_sizes) && ok;
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    ok = false;
  }
  boost::system::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) {
    std::printf("FAILED: a stage or host run failed, the section loops differ from CGAL's or the sheets differ "
                "between thread counts; nothing more timed\n");
    return 1;
  }
  if (host_only) return 0;

  for (const auto& [size, in] : inputs) {
    benchmark::RegisterBenchmark(("ours_sections/" + std::to_string(size)).c_str(),
                                 [size = size](benchmark::State& s) { run(s, "ours", size, our_sections); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
    benchmark::RegisterBenchmark(("cgal_sections/" + std::to_string(size)).c_str(),
                                 [size = size](benchmark::State& s) { run(s, "cgal", size, cgal_sections); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-18s", "stage (ms)");
  for (const auto& [size, list] : stages) std::printf(" %12d", size);
  std::printf("\n");
  if (!stages.empty())
    for (size_t k = 0; k < stages.begin()->second.size(); k++) {
      std::printf("%-18s", stages.begin()->second[k].name);
      for (const auto& [size, list] : stages) std::printf(" %12.1f", k < list.size() ? list[k].seconds * 1e3 : NAN);
      std::printf("\n");
    }
  std::printf("%-18s", "sections (ours)");
  for (const auto& [size, t] : seconds["ours"]) std::printf(" %12.1f", t * 1e3);
  std::printf("\n%-18s", "sections (CGAL)");
  for (const auto& [size, t] : seconds["cgal"]) std::printf(" %12.1f", t * 1e3);
  std::printf("\n\n");
  if (!stages.empty())
    for (size_t k = 0; k < stages.begin()->second.size(); k++) {
      std::map<long, double> times;
      for (const auto& [size, list] : stages)
        if (k < list.size()) times[size] = list[k].seconds;
      bench_util::print_growth(stages.begin()->second[k].name, times);
    }
  for (const char* side : {"ours", "cgal"}) {
    std::map<long, double> times(seconds[side].begin(), seconds[side].end());
    bench_util::print_growth(std::string(side) + " sections", times);
  }
  for (const auto& [size, t] : seconds["ours"])
    if (seconds["cgal"].count(size)) {
      if (std::isnan(seconds["cgal"][size]))
        std::printf("sections at %d triangles: CGAL did not finish in %.0f s\n", size, peer_cap_seconds);
      else
        std::printf("sections ratio ours / CGAL at %d triangles: %.3f\n", size, t / seconds["cgal"][size]);
    }
  return ok ? 0 : 1;
}
