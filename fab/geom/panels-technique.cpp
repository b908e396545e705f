/*
 * Runs the panel driver as a technique: it declares the properties, lists those a run looks up,
 * and turns one driver run into a technique_result. A run works on copies of the mesh and the
 * property table, so neither the fitted scale nor the staging folder reaches what the caller
 * passed in. The driver first lays the panels out without writing, the result takes its layouts,
 * errors, borders and parts, and then the sheets are written and committed.
 */
#include "fab/geom/panels-technique.h"

#include <string>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/box2d.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/panel-joinery.h"
#include "fab/geom/paneler.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

using vorn::Vec3;

// The border of every panel on the model: the mesh points of its border
// walk, closed by repeating the first.
std::vector<std::vector<Vec3>> panel_borders(const panel_set_t& set) {
  std::vector<std::vector<Vec3>> loops;
  for (const auto& tour : set.tours) {
    // Tours without a mesh or a border add nothing, so a loop's index in the result is not a tour
    // index.
    if (!tour || !tour->mesh || tour->border.empty()) continue;
    std::vector<Vec3> loop;
    loop.reserve(tour->border.size() + 1);
    // The index runs one past the end and wraps: a border walk of 4 steps gives points 0, 1, 2, 3,
    // 0, which is 5 points.
    for (size_t i = 0; i <= tour->border.size(); ++i) {
      auto v = tour->border[i % tour->border.size()].vertex;
      // One vertex that is invalid or past the end of the mesh discards the whole loop; the
      // emptied loop then fails the size test below, so no partial outline gets through.
      if (!v.is_valid() || v.idx() >= static_cast<int>(tour->mesh->n_vertices())) {
        loop.clear();
        break;
      }
      loop.push_back(tour->mesh->point(v));
    }
    // The repeated first point counts here: a walk of one step gives 2 points and is dropped, a
    // walk of two gives 3 and is kept.
    if (loop.size() > 2) loops.push_back(std::move(loop));
  }
  return loops;
}

// Holds no data and has const methods, so one shared instance can serve several callers; the state
// of a run lives in the locals of run_stages and in the context and result handed in.
class panels_technique_t : public technique {
 public:
  const char* name() const override { return "panels"; }
  const char* summary() const override {
    return "the surface unfolded into flat panels joined along their edges, nested onto sheets";
  }

  std::string help(const prop_manager& table) const override {
    return "The surface is cut into panels that unfold flat without overlapping; neighbouring panels\n"
           "are joined along their edges by the -joinery kind (listed below; a kind not built yet\n"
           "fails the run with exit code 4, as does a failed -symmetric cut).\n"
           "-pages N -fit_pages: panels at the largest scale (found by trial runs) that fits N sheets.\n"
           "DXF sheets keep the fold lines on their own layer \"fold-line\".\n" +
           panel_joinery::describe_kinds(table);
  }
  std::vector<output_file> files() const override {
    return {{"<model>-panels-<n>.<format>", "the panels' sheets"},
            {"<model>-labels-<n>.<format>", "with -is_separate_labels: the labels on sheets of their own"},
            {"<model>-frames-<n>.<format>", "-joinery puzzle -perforate: the frames"},
            {"<model>-flexures-<n>.<format>", "-joinery puzzle -perforate: the flexures"}};
  }
  output_road road() const override { return output_road::own_files; }
  bool fits_pages() const override { return true; }

  void install(prop_manager& props) const override {
    // The tables' notes on properties the host installed first are dropped.
    forwarding_sink quiet(nullptr);
    scoped_console_sink messages(quiet);
    paneler::install_properties(props);
    panel_joinery::install_properties(props);
    auto kerf = props.add_prop<double>("kerf", 0.002, true);
    kerf->units = "in";
    kerf->category = 3;
    kerf->help = "full width of the cutting tool; slots and joints are widened by it";
    kerf->set_min(0.0);
    auto format = props.add_enum_prop("format", {"pdf", "eps", "dxf"}, "pdf", false);
    format->help = "file format of the panel sheets: pdf, eps or dxf";
    // Fetched rather than added: the tables installed above declare it, so this has to follow
    // them. The help text is replaced and the rest of the property stays.
    auto joinery = props.get_prop<std::string>("joinery");
    joinery->help =
        "how panels are joined along their edges; built so far: seam (the default: a seam\n"
        "allowance with ticks), trivial (the bare outline), sampled (a seam allowance with the\n"
        "neighbour's number repeated along it), ticked (sampled, with a tick every seam_tick_spacing),\n"
        "gear (interlocking teeth and notches), laced (rows of lace holes), diamond, puzzle, tab,\n"
        "multitab, tongue and rivet (a feature on one side of each shared edge, the matching one on\n"
        "the other); another kind fails the run (exit code 4)";
    auto pages = props.add_prop<int>("pages", 0, true);
    pages->help = "sheet budget: 0 for none, else the run fails (exit code 5) when more sheets are needed";
    pages->set_min(0);
    auto fit = props.add_prop<bool>("fit_pages", false, true);
    fit->help =
        "with -pages N: first find by trial runs the largest scale (on top of -scale and\n"
        "-longest_side) at which the panels fit on N sheets, then panel the model at it";
  }

  // Each entry pairs a property name with the type it is read as. A property newly read by the
  // driver or the joinery belongs here too, with the type of its declaration.
  std::vector<property_use> reads() const override {
    const std::type_info &b = typeid(bool), &d = typeid(double), &i = typeid(int), &s = typeid(std::string),
                         &v3 = typeid(Vec3), &vi = typeid(std::vector<int>);
    return {
        // the driver and its cost, symmetry and layout steps
        {"output_dir", s}, {"format", s}, {"joinery", s}, {"seed", i}, {"limit_size", b},
        {"is_convexity_cost", b}, {"is_compactness_cost", b}, {"is_separate_labels", b}, {"is_frame", b},
        {"is_part_rotating", b}, {"is_label_parts", b}, {"allow_touch_self", b}, {"allow_darts", b},
        {"allow_self_intersections", b}, {"target_num_tours", i}, {"page_offset", d}, {"max_area", d},
        {"merge_length_weight", d}, {"symmetric", b}, {"symmetry_plane_point", v3}, {"symmetry_plane_normal", v3},
        {"symmetry_epsilon", d}, {"max_dihedral_angle", d}, {"stock_width", d}, {"stock_height", d},
        {"page_width", d}, {"page_height", d}, {"line_width", i}, {"part_offset", d}, {"avoid_edges", vi},
        {"one_strip", b}, {"layout_algorithm", s}, {"scale_search_tolerance", d}, {"scale_search_iterations", i},
        {"layout_slow_threshold", d}, {"layout_slow_angular_threshold", d}, {"layout_slow_count", i},
        {"layout_offset", d}, {"layout_steps_per_frame", i}, {"overlap_threshold", d},
        // the joinery
        {"is_use_tick_radius", b}, {"perforate", b}, {"full_perforate", b}, {"is_bw", b}, {"is_label_angles", b},
        {"is_check_thinness", b}, {"seam_tick_spacing", d}, {"seam_tick_min_offset", d}, {"seam_label_spacing", d},
        {"seam_radius", d}, {"seam_tooth_radius", d}, {"seam_outer_tooth_scale", d}, {"joint_spacing", d},
        {"perforation_spacing", d}, {"perforation_fraction", d}, {"multitab_fraction", d}, {"kerf", d},
        {"stock_depth", d}, {"tick_radius", d}, {"hole_radius", d}, {"max_gap_fac", d}, {"min_tick_height", d},
        {"min_tick_rad", d}, {"min_gap_pad", d}, {"label_scale", d}, {"angle_label_scale", d}, {"gap_size", d},
        {"gap_spacing", d}, {"min_point_spacing", d}, {"min_perforate_angle", d},
        // the host and this technique
        {"filename", s}, {"program_name", s}, {"is_console", b}, {"unit_conversion", d}, {"pages", i},
        {"fit_pages", b},
    };
  }

 protected:
  // Failures leave as exceptions. A run that yields no pages returns early instead, with layouts
  // and errors filled in but ok not set; ok is set once the sheets are committed.
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const std::string filename = props.get_value_of<std::string>("filename");
    if (base_filename(filename).empty())
      throw invalid_input_error("panels: \"filename\" gives no name for the sheets; set it to the model's name");
    const int pages = props.get_value_of<int>("pages");
    const bool fit = props.get_value_of<bool>("fit_pages");
    // The default budget of 0 means no limit, which gives the scale search nothing to fit to.
    if (fit && pages < 1) throw invalid_input_error("panels: fit_pages needs a sheet budget: pages 1 or more");
    // The first run of a driver always warns of a missing mesh, though the
    // technique loaded one: that warning is dropped.
    forwarding_sink messages_to(&current_console_sink(),
                                [](const std::string& text) { return text == "ERROR: Mesh required!\n"; });
    scoped_console_sink messages(messages_to);
    // The driver's own table: its failures come back as statuses, and its
    // sheets go to a staging folder.
    boost::shared_ptr<prop_manager> table = copy_props(props);
    table->set_prop<bool>("is_console", true);
    // The destination comes from props, which stays untouched; the copy's "output_dir" is
    // redirected to the staging path before the driver is built on it.
    staged_output output(props.get_value_of<std::string>("output_dir"), "zuzara-panels");
    table->set_prop<std::string>("output_dir", output.path());
    vorn::Ref<vorn::TriMesh> model = mesh.copy();
    paneler driver(table);
    driver.handle_mesh_load(model);
    if (fit) {
      context.stage("fitting the scale");
      // The trials run on scaled copies, so model keeps its size until the scale call below. A
      // result of 0 means no scale fitted and is reported as a broken budget.
      const double scale = driver.largest_scale_fitting_on_pages(model, *table, pages);
      if (scale == 0) throw budget_exceeded_error();
      model->scale(scale, Vec3(0, 0, 0));
      // Loaded again because the mesh was changed in place: this drops a tour set made at another
      // size. With a scale of 0.5 the final run sees a model half as large in each direction.
      driver.handle_mesh_load(model);
      result.fitted_scale = scale;
    }
    context.stage("paneling");
    // Passing false holds back the sheet files, so layouts and errors reach the result before
    // anything is written. The budget applies here too, even after a fit: needing more than pages
    // sheets throws.
    driver.panel(false, pages, model);
    result.layouts = driver.m_layouts;
    result.errors = driver.m_errors;
    if (driver.m_tour_set) result.outlines = panel_borders(*driver.m_tour_set);
    // The last layout is the final one; without one, or without pages in it, there is nothing to
    // write.
    if (result.layouts.empty() || result.layouts.back().empty()) return;
    for (const auto& page : result.layouts.back())
      for (const LayoutInfo& info : page) result.parts.push_back(info.part);
    if (driver.m_tour_set)
      result.report += vorn::format_helper("panels: %zu, sheets: %zu\n", driver.m_tour_set->tours.size(),
                                           result.layouts.back().size());
    context.stage("writing sheets");
    // Fills the staging folder from the run just made, so it has to come before commit, which
    // returns the files named in the report.
    driver.print();
    const std::vector<std::string> files = output.commit(base_filename(filename) + "-panels");
    result.report += vorn::format_helper("files written: %zu\n", files.size());
    for (const std::string& f : files) result.report += "  " + f + "\n";
    result.ok = true;
  }
};

}  // namespace

const technique& panels_technique() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static const panels_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
