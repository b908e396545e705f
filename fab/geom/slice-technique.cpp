#include "fab/geom/slice-technique.h"

#include "fab/base/props.h"
#include "fab/geom/zuzara-scale.h"
#include "fab/geom/zuzara.h"
#include "vorn/vector.h"

namespace plyvex {

namespace {

using vorn::Vec2;
using vorn::Vec3;

class slicing_technique_t : public technique {
 public:
  const char* name() const override { return "slice"; }
  const char* summary() const override {
    return "stacked, interlocked, radial or curve slices of the model, nested onto sheets";
  }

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
  // The stages of slicer::compute_slices, one by one. Like
  // slicer::compute_final_slices, the run makes the whole plan (every
  // finishing step) and only then holds its sheets against the budget.
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const int pages = props.get_value_of<int>("pages");
    context.stage("slicing");
    if (!slicer::prepare_slices(mesh, props, result.slices, result.pieces, result.errors)) return;
    context.stage("processing");
    std::vector<part_p> parts_to_nest;
    std::vector<Vec2> biscuit_points;
    if (!slicer::process_slices(mesh, props, result.slices, result.pieces, parts_to_nest, result.errors,
                                biscuit_points, 0))
      return;
    for (const slice_p& s : result.slices) result.parts.insert(result.parts.end(), s->parts.begin(), s->parts.end());
    context.stage("laying out");
    result.ok = slicer::layout_slices(props, result.layouts, parts_to_nest, result.errors, 0);
    if (result.ok && pages > 0 && !result.layouts.empty() && result.layouts.back().size() > size_t(pages))
      throw slicer::too_many_pages_t(pages, int(result.layouts.back().size()), false);
  }
};

}  // namespace

const technique& slicing_technique() {
  static const slicing_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
