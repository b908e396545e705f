// The folded-panels road end to end on a large generated model: a bumpy
// torus (200k faces, or five times the largest size asked for), decimated
// (OpenMesh's quadric decimater, not timed) to each size, then run through
// the staged panel driver: panel set (merging), parts (trivial joinery),
// layout ("simple"), and the sheets drawn as PostScript into memory. Per
// size it prints each stage's wall time, the total, the cores the run kept
// busy (processor time over wall time: the panel road spreads over no
// threads at these sizes, so one run per size tells both figures), the
// panels and sheets made, and how the time grew from the previous size (the
// ratio of times over the ratio of face counts).
//
// No peer library does this job, so there is no ratio and no peer to cap;
// each run is checked instead: every face lies in exactly one panel, the
// panels' flat area equals the model's area, every panel became a placed
// part and no stage reported an error; a run that does not check out is
// printed and makes the program exit 1.
//
// PANELS_E2E_SIZES=2000,10000 sets the sizes (comma-separated face counts;
// default 2500,10000,40000, growing by 4). Panel models are far smaller than
// the meshes other jobs take: a 160k-face run (PANELS_E2E_SIZES=160000)
// alone takes minutes, so the default stops at 40k. The default run takes
// about 45 s on a quiet machine.
#include <benchmark/benchmark.h>

#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/layout.h"
#include "fab/geom/panel-manager.h"
#include "fab/geom/plotter.h"
#include "vorn/trimesh.h"

namespace {

using plyvex::Vec2;
using plyvex::Vec3;
using clock_type = std::chrono::steady_clock;

// The source model: 500 x 200 quads, two triangles each, or finer (the
// same 5:2 grid) when a size asks for more than a fifth of that.
const int ring_steps_least = 500, tube_steps_least = 200;
const double source_per_size = 5;
int ring_steps = ring_steps_least, tube_steps = tube_steps_least;
const double major_radius = 6.0, minor_radius = 2.0, bump = 0.15;

vorn::TriMesh bumpy_torus() {
  vorn::TriMesh m;
  std::vector<vorn::TriMesh::VertexHandle> v;
  for (int i = 0; i < ring_steps; i++)
    for (int j = 0; j < tube_steps; j++) {
      double u = 2 * M_PI * i / ring_steps, w = 2 * M_PI * j / tube_steps;
      double r = minor_radius + bump * std::sin(7 * u) * std::cos(5 * w);
      v.push_back(m.add_vertex(Vec3((major_radius + r * std::cos(w)) * std::cos(u),
                                    (major_radius + r * std::cos(w)) * std::sin(u), r * std::sin(w))));
    }
  auto at = [&](int i, int j) { return v[size_t((i % ring_steps) * tube_steps + j % tube_steps)]; };
  for (int i = 0; i < ring_steps; i++)
    for (int j = 0; j < tube_steps; j++) {
      m.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      m.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return m;
}

const vorn::TriMesh& source() {
  static const vorn::TriMesh m = bumpy_torus();
  return m;
}

vorn::Ref<vorn::TriMesh> decimated(size_t faces) {
  vorn::Ref<vorn::TriMesh> m = source().copy();
  m->request_vertex_status();
  m->request_edge_status();
  m->request_face_status();
  m->request_face_normals();
  m->update_face_normals();
  OpenMesh::Decimater::DecimaterT<vorn::TriMesh> decimater(*m);
  OpenMesh::Decimater::ModQuadricT<vorn::TriMesh>::Handle quadric;
  decimater.add(quadric);
  decimater.initialize();
  decimater.decimate_to_faces(0, faces);
  m->garbage_collection();
  return m;
}

boost::shared_ptr<plyvex::prop_manager> panel_props() {
  boost::shared_ptr<plyvex::prop_manager> props(new plyvex::prop_manager);
  plyvex::panel_joinery::install_properties(*props);
  plyvex::paneler::panel_manager::install_properties(*props);
  for (auto [name, value] : {std::pair<const char*, double>{"stock_width", 48}, {"stock_height", 24},
                             {"page_width", -1}, {"page_height", -1}, {"kerf", 0.01}, {"stock_depth", 0.02}})
    props->add_prop<double>(name, value, true);
  props->set_prop<std::string>("joinery", "trivial");
  props->set_prop<bool>("limit_size", true);
  props->set_prop<int>("seed", 1);
  return props;
}

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

double previous_faces = 0, previous_total = 0;
std::map<long, double> totals;

void BM_PanelsEndToEnd(benchmark::State& state) {
  vorn::Ref<vorn::TriMesh> mesh = decimated(size_t(state.range(0)));
  const double faces = double(mesh->n_faces());
  double model_area = 0;
  for (auto f : mesh->faces()) model_area += mesh->area(f);
  double t_panel = 0, t_parts = 0, t_layout = 0, t_sheets = 0;
  size_t panels = 0, sheets = 0;
  double cores = 0;
  for (auto _ : state) {
    const double cpu0 = bench_util::process_cpu_seconds();
    const auto t0 = clock_type::now();
    auto props = panel_props();
    plyvex::paneler::panel_manager manager(props, mesh);
    std::vector<plyvex::error_p> errors;
    plyvex::panel_set_p set;
    auto t = clock_type::now();
    manager.compute_panel(mesh, set, errors, 0);
    t_panel = seconds_since(t);
    std::vector<plyvex::part_p> parts;
    t = clock_type::now();
    manager.compute_parts(set, parts, errors);
    t_parts = seconds_since(t);
    std::vector<plyvex::Layout_t> layouts;
    t = clock_type::now();
    manager.compute_layouts(parts, layouts, errors);
    t_layout = seconds_since(t);
    t = clock_type::now();
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (!layouts.empty()) {
      plyvex::ps_plotter_t plotter(memory);
      plyvex::print(layouts.back(), Vec2(48, 24), Vec2(48, 24), plotter, plyvex::all_colors, true, false, false,
                    0.5, 0, true, 72, plyvex::tile_callback_t());
    }
    std::fclose(memory);
    std::free(buffer);
    t_sheets = seconds_since(t);
    cores = (bench_util::process_cpu_seconds() - cpu0) / std::max(seconds_since(t0), 1e-9);

    // The run's own checks.
    size_t covered = 0;
    double flat = 0;
    for (const auto& tour : set->tours) {
      covered += tour->tris.size();
      flat += tour->area();
    }
    size_t placed = 0;
    if (!layouts.empty())
      for (const auto& page : layouts.back()) placed += page.size();
    if (covered != mesh->n_faces() || std::abs(flat - model_area) > 1e-6 * model_area || placed != parts.size() ||
        parts.size() != set->tours.size() || !errors.empty()) {
      char text[240];
      std::snprintf(text, sizeof text,
                    "%zu faces: %zu of %zu faces in panels, flat area %.9g vs model %.9g, %zu of %zu parts placed, "
                    "%zu panels, %zu errors",
                    size_t(faces), covered, size_t(mesh->n_faces()), flat, model_area, placed, parts.size(),
                    set->tours.size(), errors.size());
      bench_util::fail(text, &state);
      return;
    }
    panels = set->tours.size();
    sheets = layouts.empty() ? 0 : layouts.back().size();
  }
  const double total = t_panel + t_parts + t_layout + t_sheets;
  std::printf("faces %6.0f: panel set %8.3f s, parts %7.3f s, layout %7.3f s, sheets %7.3f s, total %8.3f s "
              "(cores %.2f); %zu panels on %zu sheets",
              faces, t_panel, t_parts, t_layout, t_sheets, total, cores, panels, sheets);
  if (previous_faces > 0)
    std::printf("; time x%.2f for faces x%.2f (exponent %.2f)", total / previous_total, faces / previous_faces,
                std::log(total / previous_total) / std::log(faces / previous_faces));
  std::printf("\n");
  previous_faces = faces;
  previous_total = total;
  totals[long(faces)] = total;
  state.counters["faces"] = faces;
  state.counters["panels"] = double(panels);
  state.counters["sheets"] = double(sheets);
  state.counters["panel_s"] = t_panel;
  state.counters["parts_s"] = t_parts;
  state.counters["layout_s"] = t_layout;
  state.counters["sheets_s"] = t_sheets;
  state.counters["cores"] = cores;
}


}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench_util::sizes_from_env("PANELS_E2E_SIZES", {2500, 10000, 40000});
  const long largest = *std::max_element(sizes.begin(), sizes.end());
  const double scale = std::sqrt(std::max(1.0, source_per_size * double(largest) / (2.0 * ring_steps * tube_steps)));
  ring_steps = int(std::ceil(ring_steps_least * scale));
  tube_steps = int(std::ceil(tube_steps_least * scale));
  std::printf("source model: %d faces; no peer library does this job: no ratio\n", 2 * ring_steps * tube_steps);
  auto* b = benchmark::RegisterBenchmark("PanelsEndToEnd", BM_PanelsEndToEnd);
  for (long n : sizes) b->Arg(n);
  b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_util::print_growth("total", totals);
  return bench_util::exit_status();
}
