/*
 * Adapts two drivers, one that cuts a model into puzzle pieces and one that fills it with lattice
 * nodes, to the common technique interface. Each run first settles the file name, then computes,
 * rejects an empty result, lets the driver write into a staging folder and commits the files from
 * there. Results that cannot be used become error records and an early return, while a missing
 * name or a failed write is thrown. The ok flag is set only after the commit has returned.
 */
#include "fab/geom/lattice-technique.h"

#include <set>
#include <string>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/crystal-layers.h"
#include "fab/geom/crystal.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/tetris.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

using vorn::Vec3;

// An error record for a reason worded here or collected from console output. It holds its own copy
// of the text, so the string it was built from may go away.
class message_error_t : public error_t {
 public:
  explicit message_error_t(std::string text) : text(std::move(text)) {}
  std::string str() const override { return text; }

 private:
  std::string text;
};

// The base name of the files: "filename" without folder and extension.
std::string sheet_name(const prop_manager& props, const char* technique) {
  const std::string name = base_filename(props.get_value_of<std::string>("filename"));
  // A path that ends in a folder separator, or an unset property, can leave no base name, and the
  // sheets would then have nothing to be named after.
  if (name.empty())
    throw invalid_input_error(std::string(technique) +
                              ": \"filename\" gives no name for the sheets; set it to the model's name");
  return name;
}

// Moves what the driver wrote into the output folder and lists it.
void commit(staged_output& output, const std::string& set_name, technique_result& result) {
  // The list comes from the commit itself, so the report names files only once the commit has
  // returned.
  const std::vector<std::string> files = output.commit(set_name);
  result.report += vorn::format_helper("files written: %zu\n", files.size());
  for (const std::string& f : files) result.report += "  " + f + "\n";
}

// Runs the voxel puzzle driver. The driver object holds pieces, sheets and unfilled voxels after
// construction, so the checks happen between building it and writing.
class puzzle_technique_t : public technique {
 public:
  const char* name() const override { return "puzzle"; }
  const char* summary() const override {
    return "the model as a voxel puzzle of flat pieces up to four cubes, in assembly order, on sheets";
  }

  std::string help(const prop_manager&) const override {
    return "The model is voxelised (-count cubes along its longest side) and the voxels cut into flat\n"
           "pieces of up to four cubes, ordered so that each can be put in place from above. A finer\n"
           "grid than -max_lattice_points allows is refused before the work starts (exit code 4).\n";
  }
  std::vector<output_file> files() const override { return {{"<model>-parts-<n>.<format>", "the pieces' sheets"}}; }
  output_road road() const override { return output_road::own_files; }

  void install(prop_manager& props) const override {
    // Declared before the guard that refers to it, so it is destroyed after the guard; swapping
    // the two lines would leave the guard with a dead sink.
    forwarding_sink quiet(nullptr);  // the tables' notes on host properties are dropped
    scoped_console_sink messages(quiet);
    tetris::tetris_t::add_props(props);
    auto format = props.add_enum_prop("format", {"pdf", "eps", "dxf"}, "pdf", false);
    format->help = "file format of the parts sheets: pdf, eps or dxf";
  }

  std::vector<property_use> reads() const override {
    // Bound by reference because std::type_info cannot be copied; the objects live until the
    // program ends.
    const std::type_info &b = typeid(bool), &d = typeid(double), &i = typeid(int), &s = typeid(std::string),
                         &v3 = typeid(Vec3);
    return {{"order", s},          {"count", i},          {"surface", b},      {"interior", b},
            {"min_voxel_count", i}, {"offset", v3},        {"plane_normal", v3}, {"plane_up", v3},
            {"stock_width", d},    {"stock_height", d},   {"stock_depth", d},  {"kerf", d},
            {"max_lattice_points", i}, {"format", s},     {"unit_conversion", d}, {"output_dir", s},
            {"filename", s}};
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    // Fetched first so that a missing name stops the run before the voxels are computed.
    const std::string name = sheet_name(props, "puzzle");
    context.stage("filling");
    std::unique_ptr<tetris::tetris_t> puzzle;
    // The constructor does the whole computation. Only std::runtime_error and types derived from
    // it become a record here; others, such as std::logic_error, pass on to the caller.
    try {
      puzzle.reset(new tetris::tetris_t(mesh, props));
    } catch (const std::runtime_error& e) {
      result.errors.push_back(error_p(new exceptional_error_t("puzzle", e)));
      return;
    }
    // Without pages there is nothing to write. The instances tell the two causes apart: none means
    // no voxel was filled, some means that pieces exist but got no sheet.
    if (puzzle->pages.empty()) {
      result.errors.push_back(error_p(new message_error_t(
          puzzle->instances.empty() ? "puzzle: no voxel of the model was filled"
                                    : "puzzle: a piece does not fit the stock (stock_width, stock_height)")));
      return;
    }
    // Unfilled voxels are only reported; they do not make the run fail.
    result.report += vorn::format_helper("pieces: %zu, sheets: %zu, voxels left unfilled: %d\n",
                                         puzzle->instances.size(), puzzle->pages.size(), puzzle->unfilled.size());
    context.stage("writing sheets");
    // Created only when there are sheets to write, so the failures above return without touching
    // the output folder.
    staged_output output(props.get_value_of<std::string>("output_dir"), "zuzara-puzzle");
    try {
      puzzle->write(join_path(output.path(), name), props);
    } catch (const std::exception& e) {
      // Rewrapped so that the caller can tell a failed write from bad input. The commit stays
      // outside the try, so its exceptions keep their own type.
      throw output_not_written_error(e.what());
    }
    commit(output, name + "-puzzle", result);
    result.ok = true;
  }
};

// Runs the crystal driver in two steps, computing the nodes and then drawing them. Both steps
// share one private property table, because the second needs what the first writes into it.
class lattice_technique_t : public technique {
 public:
  const char* name() const override { return "lattice"; }
  const char* summary() const override {
    return "the model filled with the nodes of a crystal lattice, one page per layer";
  }

  std::string help(const prop_manager&) const override {
    return "The closed model is filled with the nodes of a crystal lattice (-lattice_type), -size +\n"
           "-spacing apart, drawn one page per layer, the top layer first. An open model or a distance\n"
           "of 0 or less is refused (exit code 4).\n";
  }
  std::vector<output_file> files() const override {
    return {{"<model>-layer-<n>.<format>", "one page per layer of nodes, the top layer first"}};
  }
  output_road road() const override { return output_road::own_files; }

  void install(prop_manager& props) const override {
    forwarding_sink quiet(nullptr);  // the tables' notes on host properties are dropped
    scoped_console_sink messages(quiet);
    install_crystal_properties(props);
    // Must follow install_crystal_properties, which creates this property; here only its help text
    // is replaced.
    props.get_prop<std::string>("node_mesh")->help =
        "mesh file of one node (its shape on the layer pages); empty: a cube";
    auto units = props.add_prop<std::string>("units", "in", true);
    units->help = "unit written after the lengths on the layer pages";
    auto margins = props.add_prop<double>("page_margins", 1.0, true);
    margins->units = "in";
    margins->help = "margin around each layer page, holding the node diagram";
    margins->set_min(0.0);
  }

  std::vector<property_use> reads() const override {
    const std::type_info &b = typeid(bool), &d = typeid(double), &i = typeid(int), &s = typeid(std::string),
                         &v3 = typeid(Vec3);
    return {{"lattice_type", s},      {"auto_size", b},          {"size", d},
            {"node_mesh", s},         {"spacing", d},            {"lattice_scale", v3},
            {"final_lattice_scale", v3}, {"node_shape_proxy", s}, {"base_plane_point", v3},
            {"base_plane_normal", v3}, {"base_plane_up", v3},     {"node_plane_normal", v3},
            {"node_plane_up", v3},    {"symmetric", b},          {"max_lattice_points", i},
            {"format", s},            {"units", s},              {"page_width", d},
            {"page_height", d},       {"page_margins", d},       {"stock_width", d},
            {"stock_height", d},      {"unit_conversion", d},    {"output_dir", s},
            {"filename", s}};
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const std::string name = sheet_name(props, "lattice");
    // The driver writes the lattice scales back: it gets a copy. Pages of
    // -1 by -1 are the stock.
    boost::shared_ptr<prop_manager> table = copy_props(props);
    // Both sizes must be -1 for the stock to take over; a page of 8 by -1 is passed on as it
    // stands. The values go into the copy, so the caller's table keeps its -1.
    if (props.get_value_of<double>("page_width") == -1 && props.get_value_of<double>("page_height") == -1) {
      table->set_prop<double>("page_width", props.get_value_of<double>("stock_width"));
      table->set_prop<double>("page_height", props.get_value_of<double>("stock_height"));
    }
    // The node shape is settled before the filling stage, so an unreadable file ends the run
    // early, as bad input. Without a file the node is an opaque grey cube of side 1 from the
    // origin.
    vorn::TriMesh node;
    const std::string node_file = props.get_value_of<std::string>("node_mesh");
    if (node_file.empty()) {
      make_cube(node, Vec3(0, 0, 0), Vec3(1, 1, 1), vorn::OVec<unsigned char, 4>(128, 128, 128, 255));
    } else {
      try {
        safe_read_mesh(node, node_file, 1e-7, 1e-5, true, false, OpenMesh::IO::Options());
      } catch (const std::exception& e) {
        throw invalid_input_error("lattice: cannot read the node mesh " + node_file + ": " + e.what());
      }
    }
    context.stage("filling");
    node_set_t nodes;
    boost::shared_ptr<crystal_t> crystal;
    // Takes the address of the current sink before the guard below replaces it; taken afterwards,
    // it would forward messages to itself.
    forwarding_sink messages_to(&current_console_sink());
    bool filled = false;
    {
      // The inner block ends the redirection as soon as the driver returns, also when it throws.
      scoped_console_sink messages(messages_to);
      filled = compute_crystal(mesh, table, nodes, result.errors, crystal, node);
    }
    if (!filled) {
      // The driver signals failure by returning false, so the reason is taken from the error text
      // that the sink collected. Trailing newlines go: "bad size\n\n" becomes "bad size". If
      // nothing was printed, a general message fills in.
      std::string reason = messages_to.errors;
      while (!reason.empty() && reason.back() == '\n') reason.pop_back();
      result.errors.push_back(
          error_p(new message_error_t(reason.empty() ? "lattice: the lattice could not be computed" : reason)));
      return;
    }
    // The computation can succeed and still yield no node, for instance when the spacing is too
    // coarse for the model; empty pages are not written for that.
    if (nodes.empty()) {
      result.errors.push_back(error_p(new message_error_t(
          "lattice: no lattice node lies inside the model (make size + spacing smaller)")));
      return;
    }
    std::set<int> layers;
    // The third index of a node is its layer, and the set counts each once: (0,0,0), (1,0,0) and
    // (0,0,2) are three nodes in two layers.
    for (const auto& n : nodes) layers.insert(n[2]);
    result.report += vorn::format_helper("nodes: %zu, layers: %zu\n", nodes.size(), layers.size());
    context.stage("writing layers");
    staged_output output(props.get_value_of<std::string>("output_dir"), "zuzara-lattice");
    try {
      // Uses the copied table, not props, because the computed lattice scales were written there.
      // The model is const here, so the driver gets a copy.
      crystal_export_layers(table, mesh.copy(), node, nodes, crystal, output.path(), name + "-layer");
    } catch (const std::exception& e) {
      throw output_not_written_error(e.what());
    }
    commit(output, name + "-lattice", result);
    result.ok = true;
  }
};

}  // namespace

const technique& puzzle_technique() {
  // Built on the first call and kept until the program ends, so the reference stays valid and does
  // not depend on the order in which other statics are initialised. The object has no data
  // members, so all callers can share it.
  static const puzzle_technique_t the_technique;
  return the_technique;
}

const technique& lattice_technique() {
  static const lattice_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
