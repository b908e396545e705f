/*
 * Cuts a mesh into slabs along a direction, joins them by dowels and nests their cut faces as flat
 * parts on sheets. The slabs are the shared state: they are named right after slicing, changed in
 * place by the dowel and label steps, and only then read out into the result. One search tree over
 * the triangles serves both slicing and the dowel search. A step that fails ends the run with ok
 * unset, whereas finding no place for dowels is merely reported.
 */
#include "fab/geom/slice3d-technique.h"

#include <boost/make_shared.hpp>

#include "fab/base/props.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/slice-technique.h"
#include "fab/geom/sliceThreeD.h"
#include "fab/geom/zuzara-auto-dowels.h"
#include "fab/geom/zuzara-finishing.h"
#include "fab/geom/zuzara.h"
#include "vorn/format.h"
#include "vorn/vector.h"

namespace plyvex {

namespace {

using vorn::Vec2;
using vorn::Vec3;

// The slabs' parts come unnamed: "S-<slab>", or "S-<slab>-<k>" (k from 1)
// for a slab with several, so that labels and messages can name them.
void name_parts(const std::vector<sliceThreeD_p>& slabs) {
  // Slab 2 with one part gives "S-2", with three parts "S-2-1" to "S-2-3". This has to run before
  // the labels, which would otherwise find unnamed parts.
  for (const sliceThreeD_p& slab : slabs)
    for (size_t k = 0; k < slab->parts.size(); k++)
      slab->parts[k]->name = slab->parts.size() == 1 ? vorn::format_helper("S-%d", slab->index)
                                                     : vorn::format_helper("S-%d-%zu", slab->index, k + 1);
}

// The points as -dowel_points takes them: "x0,y0,x1,y1,...".
std::string point_list(const std::vector<Vec2>& points) {
  // An empty text marks the first point, which gets no leading comma: (1, 2) and (3.5, 4) become
  // "1,2,3.5,4". Six significant digits are kept, so 12.34567 prints as 12.3457 and a run fed with
  // the printed points can differ slightly.
  std::string text;
  for (const Vec2& p : points) text += vorn::format_helper(text.empty() ? "%.6g,%.6g" : ",%.6g,%.6g", p.x, p.y);
  return text;
}

// process_3Dslices reading the caller's properties, but "dowel_points" as
// `points`; the caller's table is not changed.
bool place_dowels(const prop_manager& props, const std::vector<Vec2>& points, std::vector<sliceThreeD_p>& slabs,
                  std::vector<error_p>& errors) {
  // The table holds pointers, so copying it is cheap and shares the values with the caller. For
  // that reason dowel_points is replaced by a new property object; assigning through the shared
  // one would change the caller's setting. The view's args are not filled in.
  prop_manager view;
  view.props = props.props;  // shared, only read
  view.props["dowel_points"] = boost::make_shared<prop_t<std::vector<Vec2>>>("dowel_points", points);
  return slicer::process_3Dslices(view, slabs, errors);
}

class slice3d_technique_t : public technique {
 public:
  const char* name() const override { return "slice3d"; }
  const char* summary() const override {
    return "slabs of the model along slice_normal, each with its cut face as a part, joined by dowels";
  }

  std::string help(const prop_manager&) const override {
    return "The model is cut into slabs -slice_depth thick (unless given: stock_depth) along -slice_normal;\n"
           "the cut face of each slab (its top; the bottom for the top slab) becomes a part named\n"
           "S-<slab> (S-<slab>-<k> when there are several). Dowels join the slabs at -dowel_points (x,y\n"
           "in the parts' plane), else at the points the automatic search suggests (-auto_dowels,\n"
           "printed); holes of -dowel_sides corners (4: square) for -dowel_diameter plus -kerf.\n"
           "Read besides: gap_spacing, gap_size, min_point_spacing, dowel_border_tolerance,\n"
           "dowel_area_tolerance, is_label_parts, layout_algorithm and the host properties; the slicer's\n"
           "other settings have no effect here. A model no thicker than one slab is refused (exit code 4).\n";
  }
  std::vector<output_file> files() const override {
    return {{"<model>-sheet-<n>.<format>", "the slabs' parts, nested"}};
  }
  // Shares the stacked slicer's rule: with is_waffle off and no slice_depth given, a slab is as
  // thick as the stock.
  void complete_settings(prop_manager& props, double model_scale) const override {
    complete_slicer_settings(props, model_scale);
  }

  void install(prop_manager& props) const override {
    slicer::install_properties(props);
    auto p = props.add_prop<bool>("auto_dowels", true, true);
    p->category = 1;
    p->help =
        "with no dowel_points, join the slabs by dowels at the points the automatic\n"
        "search suggests (printed, for -dowel_points); off: no dowels";
  }

  // is_waffle, auto_scale_spline and spline_points are listed because complete_slicer_settings
  // reads them, although the slabs themselves have no use for a curve.
  std::vector<property_use> reads() const override {
    using points = std::vector<Vec2>;
    return {
        {"slice_normal", typeid(Vec3)},           {"slice_up", typeid(Vec3)},
        {"slice_depth", typeid(double)},          {"gap_spacing", typeid(double)},
        {"gap_size", typeid(double)},             {"min_point_spacing", typeid(double)},
        {"dowel_points", typeid(points)},         {"auto_dowels", typeid(bool)},
        {"dowel_sides", typeid(int)},             {"dowel_diameter", typeid(double)},
        {"dowel_border_tolerance", typeid(double)}, {"dowel_area_tolerance", typeid(double)},
        {"kerf", typeid(double)},                 {"tool_diameter", typeid(double)},
        {"is_label_parts", typeid(bool)},         {"layout_algorithm", typeid(std::string)},
        {"part_offset", typeid(double)},          {"page_width", typeid(double)},
        {"page_height", typeid(double)},          {"stock_width", typeid(double)},
        {"stock_height", typeid(double)},         {"stock_depth", typeid(double)},
        {"unit_conversion", typeid(double)},      {"output_dir", typeid(std::string)},
        {"format", typeid(std::string)},          {"filename", typeid(std::string)},
        {"program_name", typeid(std::string)},    {"is_console", typeid(bool)},
        {"scale", typeid(double)},                {"longest_side", typeid(double)},
        {"is_waffle", typeid(bool)},              {"symmetric", typeid(bool)},
        {"auto_scale_spline", typeid(bool)},      {"spline_points", typeid(points)},
    };
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const mat_t<3> frame =
        zuzara::slice_frame(props.get_value_of<Vec3>("slice_normal"), props.get_value_of<Vec3>("slice_up"));
    context.stage("slicing");
    // Built once from the mesh at its final size and passed by reference to both users, so it must
    // stay in step with mesh.
    const abb_tree_t<3, 2> tree(triangles(mesh));
    std::vector<sliceThreeD_p> slabs;
    if (!guarded_step("3D slicing", result.errors, [&] { slabs = slicer::slice3d(tree, mesh, props, frame); }))
      return;
    name_parts(slabs);
    context.stage("dowels");
    if (!join(tree, mesh, props, frame, slabs, result)) return;
    // Read out after join, because the dowel step receives the slabs by reference and the result
    // should show them as it left them.
    result.slices = slicer::as_slices(slabs);
    for (const sliceThreeD_p& slab : slabs) result.parts.insert(result.parts.end(), slab->parts.begin(), slab->parts.end());
    context.stage("laying out");
    // Nesting gets its own copy of the list, so the order of result.parts does not depend on what
    // the layout does with it; the parts themselves are shared.
    std::vector<part_p> parts = result.parts;
    if (!slicer::layout_slices(props, result.layouts, parts, result.errors, 0)) return;
    result.sheet_sets = {{"sheet", result.layouts.empty() ? Layout_t() : result.layouts.back()}};
    result.ok = true;
  }

 private:
  // The dowel points (given, or suggested), the dowels and the labels.
  static bool join(const abb_tree_t<3, 2>& tree, const vorn::TriMesh& mesh, const prop_manager& props,
                   const mat_t<3>& frame, std::vector<sliceThreeD_p>& slabs, technique_result& result) {
    std::vector<Vec2> points = props.get_value_of<std::vector<Vec2>>("dowel_points");
    // Points the caller gave win over the search. With none given and auto_dowels off, the empty
    // list still goes on to place_dowels, and the report then tells whether the slabs were joined.
    if (points.empty() && props.get_value_of<bool>("auto_dowels")) {
      if (!guarded_step("dowel search", result.errors, [&] {
            points = slicer::computeAutoDowelPointsFor3DSlices(tree, mesh, props, frame, result.errors);
          }))
        return false;
      result.report += points.empty() ? std::string("no dowel points suggested\n")
                                      : "suggested dowel points: " + point_list(points) + "\n";
    }
    // Two answers are kept apart: guarded_step tells whether the step ran through, placed whether
    // it made any dowel. Only the first can fail the run; without dowels the parts are still
    // labelled and nested.
    bool placed = false;
    if (!guarded_step("dowels", result.errors, [&] { placed = place_dowels(props, points, slabs, result.errors); }))
      return false;
    if (!placed) result.report += "no dowel placed: the slabs are not joined\n";
    if (!props.get_value_of<bool>("is_label_parts")) return true;
    return guarded_step("labels", result.errors, [&] {
      for (const sliceThreeD_p& slab : slabs)
        for (const part_p& part : slab->parts) slicer::label(part);
    });
  }
};

}  // namespace

// A single instance made on first use; it has no members, so runs share nothing through it.
const technique& slice3d_technique() {
  static const slice3d_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
