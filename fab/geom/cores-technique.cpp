/*
 * Offers the core computation and its sheets as a technique: it declares the settings, names the
 * output files and runs the job. run_stages first refuses unusable models and settings, then lets
 * compute_cores drill, mount and, for a cut file, nest the strips. The resulting cores and layouts
 * go to write_core_sheets and write_list, which both write into a staging folder that is committed
 * only once everything succeeded. Console errors are kept in a sink along the way, because both
 * calls report some failures as false plus printed text.
 */
#include "fab/geom/cores-technique.h"

#include <fstream>
#include <string>

#include <boost/make_shared.hpp>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/core-sheets.h"
#include "fab/geom/cores.h"
#include "fab/geom/crystal.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/mesh-utilities.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

using vorn::Vec3;

// Zero itself stays within the lower bound, so code that uses these lengths has to cope with it.
template <class T>
void length_prop(prop_manager& props, const char* name, T value, int category, const char* help) {
  auto p = props.add_prop<T>(name, value, true);
  p->units = "in";
  p->category = category;
  p->help = help;
  p->set_min(T(0));
}

// Records the error and leaves result.ok alone; run_stages sets that flag only as its last step,
// so returning after this call means failure.
void fail(technique_result& result, const std::string& text) {
  result.errors.push_back(error_p(new exceptional_error_t("cores", std::runtime_error(text))));
}

// The error lines the sink kept, joined by blanks.
std::string error_text(const forwarding_sink& sink, const char* otherwise) {
  // Trailing newlines go first, or they would end up as trailing blanks: "a\nb\n" becomes "a b".
  // The fallback text is used when no error was kept.
  std::string text = sink.errors;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text.empty() ? otherwise : text;
}

class cores_technique_t : public technique {
 public:
  const char* name() const override { return "cores"; }
  const char* summary() const override {
    return "the model strung as straight cores on a mounting plane, with a grid sheet and length sheets";
  }

  // The 100 in this text is lattice_points_per_core in cores.cpp; the two have to change together.
  std::string help(const prop_manager&) const override {
    return "Lines along -mount_plane_normal, model diagonal / -n_strings apart, are drilled through the\n"
           "closed model; each stretch inside becomes a piece of a core, mounted by -mount_type.\n"
           "Settings that lay no lattice (n_strings below 1, a zero or parallel mount_plane_up) exit\n"
           "with code 2; an open model, or more cores than -max_lattice_points / 100, is refused\n"
           "before the work starts (exit code 4). The shape, hang_mesh, fill_spacing and node_plane\n"
           "settings describe the cores for the desktop application; these sheets do not use them.\n";
  }
  std::vector<output_file> files() const override {
    return {{"<model>-grid-0.<format>",
             "the outline and a numbered mark per core (<model>-grid-r<row>-c<column> tiles when larger\n"
             "than the stock)"},
            {"<model>-lengths-<n>.<format>",
             "every core to scale; with -output_type cutfile the strips nested on core stock"},
            {"<model>-cores.txt", "the pieces of each core", false}};
  }
  output_road road() const override { return output_road::own_files; }

  void install(prop_manager& props) const override {
    forwarding_sink quiet(nullptr);  // the tables' notes on host properties are dropped
    scoped_console_sink messages(quiet);
    install_one_d_properties(props);
    install_lattice_limit(props);
    // The choices leave out "none", for which write_core_sheets would write nothing and still
    // return true.
    props.add_enum_prop("format", {"pdf", "eps", "dxf"}, "pdf", true)->help =
        "file format of the grid, length and strip sheets: pdf, eps or dxf";
    auto type = props.add_enum_prop("output_type", {"lengths", "cutfile"}, "lengths", true);
    type->category = 3;
    type->help = "lengths: sheets with every core drawn to scale with its piece lengths;\n"
                 "cutfile: every inside piece as a strip part with hang holes, nested on core stock";
    length_prop<double>(props, "core_stock_width", 24.0, 3, "width of the stock the strips are cut from");
    length_prop<double>(props, "core_stock_height", 12.0, 3, "height of the stock the strips are cut from");
    length_prop<double>(props, "core_stock_depth", 0.25, 3, "width of a strip, across the core");
    auto channel = props.add_prop<bool>("make_string_channel", false, true);
    channel->category = 4;
    channel->help = "cut a channel from each strip end to its hang hole, for the string";
    length_prop<double>(props, "string_channel_width", 0.0625, 4,
                        "width of the string channel (at most core_stock_depth)");
    length_prop<double>(props, "hang_hole_diameter", 0.0625, 4, "diameter of the hang holes of the strips");
    length_prop<double>(props, "output_mark_dim", 0.25, 4, "size of the core marks on the grid sheet");
    // "none" works by matching no branch of write_mark, so the core's number still appears.
    auto mark = props.add_enum_prop("output_mark_type", {"cross", "circle", "cross+circle", "square", "none"},
                                    "cross", true);
    mark->category = 4;
    mark->help = "mark drawn where each core meets the mounting plane on the grid sheet";
    length_prop<double>(props, "secondary_output_mark_dim", 0.125, 4,
                        "size of the circle of the cross+circle marks");
    length_prop<double>(props, "page_margins", 0.5, 4, "margin around the grid sheet");
    length_prop<double>(props, "grid_outline_offset", 0.125, 4,
                        "how far the model's outline on the grid sheet lies outside the model");
  }

  // Includes the settings read inside compute_cores and write_core_sheets, each with the type its
  // get_value_of call asks for.
  std::vector<property_use> reads() const override {
    const std::type_info &b = typeid(bool), &d = typeid(double), &i = typeid(int), &s = typeid(std::string),
                         &v3 = typeid(Vec3);
    return {{"lattice_type", s},        {"n_strings", i},           {"invert", b},
            {"one_sided", b},           {"mount_type", s},          {"mount_plane_normal", v3},
            {"mount_plane_up", v3},     {"mount_plane_point", v3},  {"kerf", d},
            {"max_lattice_points", i},  {"output_type", s},         {"core_stock_width", d},
            {"core_stock_height", d},   {"core_stock_depth", d},    {"make_string_channel", b},
            {"string_channel_width", d}, {"hang_hole_diameter", d}, {"output_mark_dim", d},
            {"output_mark_type", s},    {"secondary_output_mark_dim", d}, {"page_margins", d},
            {"grid_outline_offset", d}, {"format", s},              {"unit_conversion", d},
            {"stock_width", d},         {"stock_height", d},        {"output_dir", s},
            {"filename", s}};
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const std::string name = base_filename(props.get_value_of<std::string>("filename"));
    if (name.empty())
      throw invalid_input_error("cores: \"filename\" gives no name for the sheets; set it to the model's name");
    // Before any work: a closed model whose faces point outward, and a lattice.
    const std::vector<triangle_t<3>> tris = triangles(mesh);
    if (tris.empty()) throw model_error("the model is empty");
    if (mesh.has_boundary()) throw model_error("the model is open (it has boundary edges); cores need a closed model");
    // The negated test refuses NaN as well as zero and negative volumes.
    if (!(measure_volume(mesh) > 0))
      throw model_error("the model encloses no volume (are its faces turned inward?); cores need a closed solid");
    // The lattice vectors computed next are thrown away; the call is there for its exceptions.
    // compute_cores computes them again, but inside a try block that turns a property_error into
    // console text and false, so the faulty setting would no longer reach the caller as such.
    boost::shared_ptr<const abb_tree_t<3, 2>> tree = boost::make_shared<const abb_tree_t<3, 2>>(tris);
    (void)core_lattice_vectors(props, tree->box());  // property_error for settings that span no lattice
    context.stage("drilling");
    // props is const here, while compute_cores and write_core_sheets take a shared pointer to a
    // mutable table.
    boost::shared_ptr<prop_manager> table = copy_props(props);
    std::vector<Core_t> cores;
    std::vector<Layout_t> layouts;
    // Declared outside the block because it is read after the scoped sink has ended and is used
    // again while the sheets are written.
    forwarding_sink messages_to(&current_console_sink());
    bool computed = false;
    {
      scoped_console_sink messages(messages_to);
      // compute_cores catches its own drilling and mounting errors and returns false, so an
      // exception that gets out of it comes from the strip part; hence the step's name.
      const bool ran = guarded_step("strips", result.errors, [&] {
        computed = compute_cores(tree, table, cores, result.errors, layouts);
      });
      if (!ran) return;
    }
    if (!computed) return fail(result, error_text(messages_to, "the cores could not be computed"));
    if (cores.empty()) return fail(result, "no core passes through the inside of the model");
    // The mounting plane may split a stretch, and both parts count: a stretch 3 long cut at 1
    // gives inside pieces of 1 and 2. The count can therefore exceed the number of drilled
    // stretches.
    size_t inside = 0;
    for (const Core_t& c : cores)
      for (const auto& piece : c.pieces) inside += piece.first ? 1 : 0;
    result.report += vorn::format_helper("cores: %zu, inside pieces: %zu\n", cores.size(), inside);
    if (!layouts.empty()) {
      result.layouts = layouts;
      result.report += vorn::format_helper("strip sheets: %zu\n", layouts.back().size());
    }
    context.stage("writing sheets");
    // Nothing takes its final place in output_dir before commit below, so an early return or
    // exception delivers no partial set.
    staged_output output(props.get_value_of<std::string>("output_dir"), "zuzara-cores");
    bool drawn = false;
    try {
      write_list(join_path(output.path(), name + "-cores.txt"), cores);
      scoped_console_sink messages(messages_to);
      drawn = write_core_sheets(table, mesh.copy(), cores, layouts, output.path(), name);
    } catch (const std::invalid_argument&) {
      // This handler has to precede the std::exception one, which would otherwise turn an invalid
      // argument into an output error.
      throw;
    } catch (const std::exception& e) {
      throw output_not_written_error(e.what());
    }
    if (!drawn) return fail(result, error_text(messages_to, "projected outline output failed."));
    const std::vector<std::string> files = output.commit(name + "-cores");
    result.report += vorn::format_helper("files written: %zu\n", files.size());
    for (const std::string& f : files) result.report += "  " + f + "\n";
    result.ok = true;
  }

 private:
  // One line per core: its number and its pieces in order along it.
  static void write_list(const std::string& path, const std::vector<Core_t>& cores) {
    std::ofstream out(path);
    out << "# cores in order; per piece: i inside, o outside (string or gap), its length; mount: the mounting "
           "plane\n";
    // The index matches the numbers on the sheets. A core 2 long hung 1 beyond the plane reads "0:
    // mount; o: 1in; i: 2in; ".
    for (size_t i = 0; i < cores.size(); i++) out << i << ": " << cores[i].text_output("in") << "\n";
    // Closing flushes the buffer, so the test after it also sees a write that fails only at the
    // end, besides a file that did not open.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
  }
};

}  // namespace

const technique& cores_technique() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the class has no fields, so callers share no state through it.
  static const cores_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
