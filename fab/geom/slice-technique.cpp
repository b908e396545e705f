/*
 * Runs the slicer as a technique: it declares the settings, fills in those that depend on others,
 * and takes a mesh through slicing, processing and nesting to named sets of sheets. Dependent
 * settings must be completed before the run, since the stages get the properties as const. With
 * fit_pages a scale search comes first and the later stages work on a scaled copy of the mesh.
 * Failures leave in two ways: recorded in the result's errors with an early return, or thrown when
 * a setting or the sheet budget is at fault.
 */
#include "fab/geom/slice-technique.h"

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/layout.h"
#include "fab/geom/zuzara-scale.h"
#include "fab/geom/zuzara.h"
#include "vorn/format.h"
#include "vorn/vector.h"

namespace plyvex {

namespace {

using vorn::Vec2;
using vorn::Vec3;

// Holds no data of its own: what a run produces goes into the technique_result passed in, and the
// scaled mesh lives on the stack of run_stages. One shared instance can therefore serve repeated
// runs.
class slicing_technique_t : public technique {
 public:
  const char* name() const override { return "slice"; }
  const char* summary() const override {
    return "stacked, interlocked, radial or curve slices of the model, nested onto sheets";
  }

  // The text is fixed and ignores the property table it is given, so a changed default, option
  // name or exit code has to be edited here by hand as well.
  std::string help(const prop_manager&) const override {
    return "Unless -slice_depth is given, stacked slices (is_waffle off) are one stock_depth apart.\n\n"
           "Slicing techniques:\n"
           "  stacked slices      the default: slices along slice_normal, joined by biscuits or dowels\n"
           "  interlocked slices  -is_waffle: a second family of slices across the first (waffle_depth\n"
           "                      apart); crossing parts get matching slots, each labelled with the\n"
           "                      number of the slice it takes\n"
           "  radial slices       -is_waffle -radial_slices N: the second family is N half-planes about\n"
           "                      the axis through radial_center along slice_normal\n"
           "  curve slices        -is_waffle -spline_points x0,y0,x1,y1,...: the second family stands\n"
           "                      across the curve through these points (two or more), waffle_depth\n"
           "                      apart along it (or at the arc lengths in depths2); the points lie in\n"
           "                      the plane of the first family (x along slice_up x slice_normal, y\n"
           "                      along slice_up), in the model file's units, and follow -scale and\n"
           "                      -longest_side while auto_scale_spline is on\n"
           "  flat dowels         -do_dowels -dowel_points x,y,... -dowel_sides 12 (cross), 13 or 14\n"
           "                      (slot): each dowel through the stacked slices is cut from the stock as\n"
           "                      strips, nested with the slices as parts named Dowel-<n>\n"
           "  round dowels        -do_dowels -dowel_points x,y,...: a hole for a dowel through the\n"
           "                      stacked slices at each point, in place of biscuits; dowel_sides 4, 6\n"
           "                      or 16 is the hole's shape. The points are inches in the plane of the\n"
           "                      slices (x along slice_up x slice_normal, y along slice_up) of the\n"
           "                      model as sized by -scale and -longest_side; without points no dowel\n"
           "                      is made (a warning says so)\n"
           "  split parts         -split_large_parts: parts larger than the sheet are cut into pieces\n"
           "                      <part>:1, <part>:2, ... joined by dovetail tabs up to\n"
           "                      max_connector_size long; pieces no tab joins are warned about\n"
           "  page budget         -pages N -fit_pages: slices at the largest scale (found by trial\n"
           "                      runs) at which the parts fit on N sheets, and prints it\n\n"
           "Nesting (-layout_algorithm):\n"
           "  simple       packs the parts' boxes on the sheets, part_offset + tool_diameter\n"
           "               around each (the default; the quickest)\n"
           "  holeFill     the same with part_offset around each, after smaller parts are\n"
           "               dropped into the holes of larger ones\n"
           "  advanced     physics nesting: each part falls onto the sheet and settles\n"
           "               against the others, so outlines interlock (slow for many parts)\n"
           "  combination  hole filling, then the physics nesting in rows, outlines widened\n"
           "               by tool_diameter and part_offset apart\n"
           "A part the nesting cannot place on a sheet, a failed step or a run that gives no part\n"
           "fails the run (exit code 4; the part or step is named); more sheets than -pages allows\n"
           "give exit code 5.\n";
  }
  // The "sheet" and "biscuits-sheet" parts of these patterns match the names run_stages gives its
  // sheet_sets; rename them together.
  std::vector<output_file> files() const override {
    return {{"<model>-sheet-<n>.<format>", "the sheets of the slices and dowel strips"},
            {"<model>-biscuits-sheet-<n>.<format>", "the biscuit pieces, nested apart"}};
  }
  bool fits_pages() const override { return true; }
  void complete_settings(prop_manager& props, double model_scale) const override {
    complete_slicer_settings(props, model_scale);
  }

  // The slicer's own table goes in first, then the three settings of the page budget. The minimum
  // of 0 for pages allows "no budget", which is valid alone but not together with fit_pages; that
  // combination is refused later, in fit_scale, because it involves two properties.
  void install(prop_manager& props) const override {
    slicer::install_properties(props);
    auto pages = props.add_prop<int>("pages", 0, true);
    pages->help = "sheet budget: 0 for none, else the run fails (exit code 5) when more sheets are needed";
    pages->set_min(0);
    auto fit = props.add_prop<bool>("fit_pages", false, true);
    fit->help =
        "with -pages N: first find by trial runs the largest scale (on top of -scale and\n"
        "-longest_side) at which the parts fit on N sheets, then slice the model at it;\n"
        "spline_points keep their place during the search";
    auto seconds = props.add_prop<double>("fit_seconds", slicer::default_scale_search_seconds, true);
    seconds->units = "s";
    seconds->help =
        "with -fit_pages: no further trial run starts after this many seconds; the largest\n"
        "scale that fitted so far is taken";
    seconds->set_min(0.0);
  }

  // The type beside a name must be the one its get_value_of call asks for, as with pages (int) and
  // fit_seconds (double). A setting newly read by a stage belongs in this list too.
  std::vector<property_use> reads() const override {
    using strings = std::vector<std::string>;
    using numbers = std::vector<double>;
    using points = std::vector<Vec2>;
    return {
        {"radial_center", typeid(Vec3)},        {"slice_normal", typeid(Vec3)},
        {"slice_up", typeid(Vec3)},             {"biscuit", typeid(bool)},
        {"do_dowels", typeid(bool)},            {"is_check_thinness", typeid(bool)},
        {"is_label_parts", typeid(bool)},       {"is_outline", typeid(bool)},
        {"is_waffle", typeid(bool)},            {"split_large_parts", typeid(bool)},
        {"symmetric", typeid(bool)},            {"auto_scale_spline", typeid(bool)},
        {"fit_pages", typeid(bool)},            {"fit_seconds", typeid(double)},
        {"biscuit_diameter", typeid(double)},
        {"biscuit_gap_size", typeid(double)},   {"dogbone_angle", typeid(double)},
        {"dogbone_length", typeid(double)},     {"dowel_diameter", typeid(double)},
        {"filter_area", typeid(double)},        {"gap_size", typeid(double)},
        {"gap_spacing", typeid(double)},        {"kerf", typeid(double)},
        {"max_connector_size", typeid(double)}, {"max_label_size", typeid(double)},
        {"min_point_spacing", typeid(double)},  {"notch_smooth_angle", typeid(double)},
        {"notch_smooth_factor", typeid(double)}, {"page_height", typeid(double)},
        {"page_width", typeid(double)},         {"part_offset", typeid(double)},
        {"radial_offset", typeid(double)},      {"scale_search_tolerance", typeid(double)},
        {"slice_depth", typeid(double)},        {"slice_offset", typeid(double)},
        {"stock_depth", typeid(double)},        {"stock_height", typeid(double)},
        {"stock_width", typeid(double)},        {"tool_diameter", typeid(double)},
        {"unit_conversion", typeid(double)},    {"waffle_depth", typeid(double)},
        {"waffle_offset", typeid(double)},      {"scale", typeid(double)},
        {"longest_side", typeid(double)},       {"dowel_sides", typeid(int)},
        {"radial_slices", typeid(int)},         {"scale_search_iterations", typeid(int)},
        {"pages", typeid(int)},                 {"layout_algorithm", typeid(std::string)},
        {"output_dir", typeid(std::string)},    {"format", typeid(std::string)},
        {"filename", typeid(std::string)},      {"program_name", typeid(std::string)},
        {"is_console", typeid(bool)},           {"dowel_points", typeid(points)},
        {"spline_points", typeid(points)},      {"depths1", typeid(numbers)},
        {"depths2", typeid(numbers)},           {"flipped_parts", typeid(strings)},
        {"dowel_area_tolerance", typeid(double)}, {"dowel_border_tolerance", typeid(double)},
        {"threads", typeid(int)},
    };
  }

 protected:
  // With fit_pages, the scale search first; then the stages of
  // slicer::compute_slices, one by one. Like slicer::compute_final_slices,
  // the run makes the whole plan (every finishing step) and only then holds
  // its sheets against the budget; the biscuit pieces get sheets of their
  // own, outside the budget.
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const int pages = props.get_value_of<int>("pages");
    // Declared outside the if because model points into it: the scaled copy has to outlive all the
    // stages below.
    vorn::trimesh_p fitted;
    const vorn::TriMesh* model = &mesh;
    if (props.get_value_of<bool>("fit_pages")) {
      if (!fit_scale(mesh, props, pages, context, result)) return;
      // The caller's mesh is const and stays at its size; the copy is scaled by the factor found,
      // so 0.5 halves the model relative to the mesh passed in. The properties are not rescaled
      // along with it, which is why spline_points keep their place.
      fitted = mesh.copy();
      fitted->scale(result.fitted_scale);
      model = &*fitted;
    }
    context.stage("slicing");
    // A false return means the reason is already in result.errors. As ok is set on the last line
    // alone, an early return cannot be taken for a finished run.
    if (!slicer::prepare_slices(*model, props, result.slices, result.pieces, result.errors)) return;
    context.stage("processing");
    std::vector<part_p> parts_to_nest;
    std::vector<Vec2> biscuit_points;
    if (!slicer::process_slices(*model, props, result.slices, result.pieces, parts_to_nest, result.errors,
                                biscuit_points, 0))
      return;
    // Gathered after process_slices, which may still change the slices. This list holds the
    // slices' own parts, whereas parts_to_nest is what goes onto the sheets and can hold more,
    // such as dowel strips.
    for (const slice_p& s : result.slices) result.parts.insert(result.parts.end(), s->parts.begin(), s->parts.end());
    context.stage("laying out");
    if (!slicer::layout_slices(props, result.layouts, parts_to_nest, result.errors, 0)) return;
    // The last layout is the one that counts, here and in sheet_sets. With pages 3, three sheets
    // pass and four throw; with pages 0 the test is skipped. It stands before the biscuit nesting
    // so that biscuit sheets are not counted.
    if (pages > 0 && !result.layouts.empty() && result.layouts.back().size() > size_t(pages))
      throw slicer::too_many_pages_t(pages, int(result.layouts.back().size()), false);
    Layout_t biscuit_sheets;
    if (!guarded_step("laying out the biscuit pieces", result.errors,
                      [&] { biscuit_sheets = layout_pieces(result.pieces, props); }))
      return;
    result.report +=
        vorn::format_helper("biscuit pieces: %zu, biscuit sheets: %zu\n", result.pieces.size(), biscuit_sheets.size());
    // Both sets are listed even when empty, so the result has the same two entries with or without
    // biscuits.
    result.sheet_sets = {{"sheet", result.layouts.empty() ? Layout_t() : result.layouts.back()},
                         {"biscuits-sheet", biscuit_sheets}};
    result.ok = true;
  }

 private:
  // The largest scale at which the parts fit the budget, in
  // result.fitted_scale; a trial run that fails is the run's failure.
  static bool fit_scale(const vorn::TriMesh& mesh, const prop_manager& props, int pages, run_context& context,
                        technique_result& result) {
    // Without this test the search would be asked for a scale that fits on no sheets at all, since
    // 0 stands for "no budget" elsewhere.
    if (pages < 1) throw property_error("pages", "fit_pages needs a sheet budget: pages 1 or more");
    context.stage("fitting the scale");
    try {
      result.fitted_scale =
          slicer::largest_scale_fitting_on_pages(mesh, props, pages, props.get_value_of<double>("fit_seconds"));
    } catch (const slicer::scale_search_error_t& e) {
      // The message naming the scale goes in first and the trial's own errors follow, so a reader
      // learns that they belong to a trial size and not to the model as given. At 1.5, for
      // example, the text speaks of "1.5 times the model's size".
      result.errors.push_back(error_p(new exceptional_error_t(
          "fitting the scale",
          std::runtime_error(vorn::format_helper("the trial run at %g times the model's size failed", e.scale)))));
      result.errors.insert(result.errors.end(), e.errors.begin(), e.errors.end());
      return false;
    }
    // A scale of 0 is the search's way of saying that nothing fitted. It must be caught here, as
    // scaling the mesh by 0 would collapse it to a point.
    if (result.fitted_scale == 0) throw budget_exceeded_error();
    return true;
  }
};

}  // namespace

// No pieces give an empty layout without touching the nesting. Otherwise the two distances are
// added, so a part_offset of 0.1 and a tool_diameter of 0.25 keep pieces 0.35 apart.
Layout_t layout_pieces(const std::vector<part_p>& pieces, const prop_manager& props) {
  if (pieces.empty()) return {};
  const double clearance = props.get_value_of<double>("part_offset") + props.get_value_of<double>("tool_diameter");
  return layout_parts_kdtree(pieces, slicer::sheet_size(props), clearance, false);
}

// props.args tells a depth the caller gave from a mere default. With stock_depth 0.125 and no
// slice_depth given, the spacing becomes 0.125; a given 0.25 stays, and with is_waffle on
// slice_depth is left as it is.
void complete_slicer_settings(prop_manager& props, double model_scale) {
  // Stacked slices are as thick as the stock unless a spacing is given.
  if (!props.get_value_of<bool>("is_waffle") && !props.args.count("slice_depth"))
    props.set_prop<double>("slice_depth", props.get_value_of<double>("stock_depth"));
  // The curve is drawn on the model: it follows the model's size.
  if (model_scale != 1 && props.get_value_of<bool>("auto_scale_spline")) {
    // Works on a copy and writes it back, which makes this step cumulative: at model_scale 2 the
    // point (1, 3) becomes (2, 6), and a second call on the same table would make it (4, 12). Call
    // it once per table.
    std::vector<Vec2> spline = props.get_value_of<std::vector<Vec2>>("spline_points");
    for (Vec2& p : spline) p = p * model_scale;
    props.set_prop<std::vector<Vec2>>("spline_points", spline);
  }
}

// Built on the first call and kept until the program ends, so callers may hold the reference; the
// language makes this first construction happen once even with several threads.
const technique& slicing_technique() {
  static const slicing_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
