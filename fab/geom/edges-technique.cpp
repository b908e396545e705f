/*
 * Offers the edge-joinery kinds as one technique named "edges": it installs their properties,
 * describes them, and runs the chosen kind on a mesh. A run looks up the kind, refuses degenerate
 * meshes, builds and computes the joinery on its own copy of the properties, then prints into a
 * staging directory whose files are committed at the end. Problems with the settings are thrown,
 * while findings about the mesh and the build are collected in the result. The success flag is set
 * last, so an earlier exit leaves it untouched.
 */
#include "fab/geom/edges-technique.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/edge-joinery.h"
#include "fab/geom/edge-mesh.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// The built kinds' names, comma separated; "none" when there is none.
std::string built_kinds() {
  std::string list;
  for (const edge_joinery::joinery_kind_t& kind : edge_joinery::joinery_kinds())
    list += (list.empty() ? "" : ", ") + std::string(kind.name);
  return list.empty() ? "none" : list;
}

// Every property the tables install, with its type: the kinds read them by
// name.
const std::vector<property_use>& table_reads() {
  // The names are copied out because the temporary manager dies with the lambda. Both lists are
  // static, since the uses below are made from pointers into these strings and must not outlive
  // them.
  static const std::vector<std::pair<std::string, const std::type_info*>> entries = [] {
    prop_manager table;
    edge_joinery::joinery_t::add_props(table);
    add_surface_plus_internal_props(table);
    std::vector<std::pair<std::string, const std::type_info*>> list;
    for (const auto& [name, p] : table.props) list.push_back({name, &p->get_type_info()});
    return list;
  }();
  static const std::vector<property_use> uses = [] {
    std::vector<property_use> list;
    for (const auto& [name, type] : entries) list.push_back({name.c_str(), *type});
    return list;
  }();
  return uses;
}

class edges_technique_t : public technique {
 public:
  const char* name() const override { return "edges"; }
  const char* summary() const override {
    return "a wire frame along the model's edges: boards and connectors (-joinery KIND), sheets and reports";
  }

  std::string help(const prop_manager&) const override {
    std::string text =
        "Each edge of the model becomes a member (a board, a rod, a tube) and each vertex a joint,\n"
        "built by the -joinery kind:\n";
    for (const edge_joinery::joinery_kind_t& kind : edge_joinery::joinery_kinds())
      text += "  " + std::string(kind.name) + std::string(std::max<size_t>(2, 10 - std::strlen(kind.name)), ' ') +
              kind.summary + "\n";
    if (edge_joinery::joinery_kinds().empty()) text += "  (no kind is built yet)\n";
    // Lists the names that are known but have no registered kind, the same distinction
    // unbuilt_joinery_message draws.
    std::string unbuilt;
    for (const std::string& kind : edge_joinery::all_joinery_kind_names())
      if (!edge_joinery::find_joinery_kind(kind)) unbuilt += (unbuilt.empty() ? "" : ", ") + kind;
    if (!unbuilt.empty()) text += "Not built yet: " + unbuilt + ".\n";
    return text +
           "A kind not built is refused with the list of the built ones (exit code 2).\n"
           "A zero-length edge, a vertex with one edge or two vertices at one point are named and\n"
           "fail the run (exit code 4).\n";
  }
  std::vector<output_file> files() const override {
    return {{"<model>-incidence.txt", "the model's vertices and the edges at each", false},
            {"<model>-<sheet>-<n>.<format>", "the kind's sheets (boards, spiders, ...)"},
            {"<model>-<report>.txt", "the kind's other reports (edges, boards, path, ...)", false}};
  }
  output_road road() const override { return output_road::own_files; }

  void install(prop_manager& props) const override {
    forwarding_sink quiet(nullptr);  // the tables' notes on host properties are dropped
    scoped_console_sink messages(quiet);
    edge_joinery::joinery_t::add_props(props);
    add_surface_plus_internal_props(props);
    // A plain string rather than an enum, so a kind that is not built gets as far as run_stages
    // and is refused there with the list of built ones.
    auto joinery = props.add_prop<std::string>("joinery", "miter", true);
    joinery->category = 2;
    joinery->help = "the kind of edge joinery; built: " + built_kinds();
    auto format = props.add_enum_prop("format", {"pdf", "eps", "dxf"}, "pdf", false);
    format->help = "file format of the board and connector sheets: pdf, eps or dxf";
  }

  std::vector<property_use> reads() const override {
    const std::type_info &d = typeid(double), &s = typeid(std::string);
    // "joinery" and "format" are named here because install adds them itself, outside the two
    // tables that table_reads collects.
    std::vector<property_use> uses = {{"joinery", s}, {"format", s}, {"output_dir", s}, {"filename", s},
                                      {"unit_conversion", d}};
    for (const property_use& use : table_reads()) uses.push_back(use);
    return uses;
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const std::string kind_name = props.get_value_of<std::string>("joinery");
    const edge_joinery::joinery_kind_t* kind = edge_joinery::find_joinery_kind(kind_name);
    if (!kind) throw invalid_input_error(unbuilt_joinery_message(kind_name));
    const std::string name = base_filename(props.get_value_of<std::string>("filename"));
    if (name.empty())
      throw invalid_input_error("edges: \"filename\" gives no name for the sheets; set it to the model's name");
    context.stage("checking the edges");
    // Degenerate input is reported through the result, not thrown, so the caller gets all the
    // findings together. refused_model is derived before the build adds errors of its own, which
    // keeps a failed build distinct from a refused mesh.
    result.errors = edge_joinery::degenerate_input(mesh);
    result.refused_model = !result.errors.empty();
    if (result.refused_model) return;
    // The kind keeps the manager: it gets a copy of its own.
    boost::shared_ptr<prop_manager> table = copy_props(props);
    context.stage("building");
    edge_joinery::joinery_p joinery;
    // The joinery is declared outside the lambda because the later stages still need it. The
    // temporary label string lives until the call returns, so its c_str() stays valid throughout.
    // A false return ends the run before anything is written.
    const bool built = guarded_step(("edges: " + kind_name).c_str(), result.errors, [&] {
      joinery = kind->make(mesh, table);
      joinery->compute();
    });
    if (!built) return;
    // The kind's own findings are shown with the result; they do not fail it.
    for (const error_p& e : joinery->warnings()) result.errors.push_back(e);
    result.report += vorn::format_helper("joinery: %s, members: %d, vertices: %d, total length: %g in\n",
                                         kind->name, joinery->edge_count(), joinery->vertex_count(),
                                         joinery->total_length());
    context.stage("writing");
    // The kind prints under the staging path with the model's name as prefix. If print throws,
    // commit is never reached.
    staged_output output(props.get_value_of<std::string>("output_dir"), "zuzara-edges");
    try {
      joinery->print(join_path(output.path(), name), props.get_value_of<std::string>("format"));
    } catch (const cancelled_error&) {
      throw;
    } catch (const std::exception& e) {
      throw output_not_written_error(e.what());
    }
    const std::vector<std::string> files = output.commit(name + "-edges");
    result.report += vorn::format_helper("files written: %zu\n", files.size());
    for (const std::string& f : files) result.report += "  " + f + "\n";
    // Reached only after the commit, so a result marked ok has its files in place. Warnings may
    // still be among its errors.
    result.ok = true;
  }
};

}  // namespace

std::string unbuilt_joinery_message(const std::string& kind) {
  // Separates a known name without an implementation from a misspelt one; both messages list the
  // kinds that can be used.
  const auto& all = edge_joinery::all_joinery_kind_names();
  if (std::find(all.begin(), all.end(), kind) != all.end())
    return "edges: joinery kind '" + kind + "' is not built yet (built: " + built_kinds() + ")";
  return "edges: unknown joinery kind '" + kind + "' (built: " + built_kinds() + ")";
}

const technique& edges_technique() {
  // Created on the first call and shared by all callers. The class has no data members, so one
  // constant instance serves every run.
  static const edges_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
