/*
 * Turns a triangle mesh into flat cutting sheets and a text report. Control runs through
 * run_stages: find_model_plates gives the plates, run_plate_joinery joins them, blank replaces
 * solid-cut plates by flat outlines, the parts are laid out on sheets, and write_sheets draws them
 * into a staging folder that is committed last. Each stage uses the previous one's result, so
 * their order is fixed. Failures either throw or are added to the result's errors through fail,
 * and the result is marked ok only after the commit.
 */
#include "fab/geom/plates-technique.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/plate-joinery-internal.h"
#include "fab/geom/plate-joinery.h"
#include "fab/geom/plate.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/zuzara.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

using vorn::Vec2;
using vorn::Vec3;

// A plate counts as the stock's thickness within this fraction of it.
constexpr double thickness_tolerance = 1e-3;
// A face of a joined solid lies on its plate's face within this fraction of
// the plate's thickness (the solids are rebuilt by a Boolean that moves
// planes by about 1e-6 of the model's size).
constexpr double face_tolerance = 1e-3;
// A face is parallel to its plate above this cosine.
constexpr double parallel_cos = 0.9;
// Gap kept around every sheet drawing (inches): room for the frame.
constexpr double sheet_gap = 0.25;

// Carries a finished message as an error_t, so a failure can be recorded among the result's errors
// without being thrown.
class message_error_t : public error_t {
 public:
  explicit message_error_t(std::string text) : text(std::move(text)) {}
  std::string str() const override { return text; }

 private:
  std::string text;
};

// Recording an error neither stops the run nor touches result.ok. A caller that must stop returns
// straight after it, while one that only warns carries on.
void fail(technique_result& result, const std::string& text) {
  result.errors.push_back(error_p(new message_error_t(text)));
}

// Categories of the host's help: structure, stock and cutter, mesh clean-up.
constexpr int structure_category = 2, stock_category = 3, cleanup_category = 5;

using plate_joinery::detail::add;

// The plates the stock cannot make, each named with its thickness: those
// differing from the stock's depth by more than `tolerance` of it.
std::string thickness_misfits(const std::vector<plate_p>& plates, double depth, double tolerance) {
  // An empty string means that every plate fits, and callers test it that way. An empty plate list
  // also gives an empty string.
  std::string text;
  // The test is written as "not within" so that a NaN thickness counts as a misfit. With a depth
  // of 0.5 and a tolerance of 0.001 the allowance is 0.0005, so 0.5004 passes and 0.501 is named.
  for (const plate_p& p : plates)
    if (!(std::abs(p->height - depth) <= tolerance * depth))
      text += vorn::format_helper("%splate %d is %g in thick", text.empty() ? "" : ", ", p->id, p->height);
  return text;
}

// The plates of the mesh. With snap_to_stock, plates within snap_tolerance
// of the stock's depth are made exactly that thick (the model's faces move);
// a plate the stock cannot make is refused by name.
std::vector<plate_p> find_model_plates(const vorn::TriMesh& mesh, const prop_manager& props) {
  polymesh_p pm(new polymesh_t(mesh, props.get_value_of<double>("plane_tolerance"), false));
  // Both extractions below read this prepared mesh, and snapping moves its faces, so it has to
  // outlive the first plate list.
  polymesh_p prepared = prepare_pmesh(pm, props.get_value_of<double>("collapse_length"),
                                      props.get_value_of<double>("right_angle_tolerance"), 1e-6,
                                      props.get_value_of<double>("coplanar_tolerance"));
  const double depth = props.get_value_of<double>("stock_depth");
  const double covered = props.get_value_of<double>("covered_fraction");
  const bool snap = props.get_value_of<bool>("snap_to_stock");
  std::vector<plate_p> plates = extract_plates(*prepared, 0, false, depth, covered);
  // With snapping on, the first check only asks whether a plate is near enough to be moved. At the
  // default 0.25 and a depth of 0.5 the allowance is 0.125, so a 0.4 plate goes on to be snapped
  // and a 0.35 plate is refused.
  const double tolerance = snap ? props.get_value_of<double>("snap_tolerance") : thickness_tolerance;
  std::string misfits = thickness_misfits(plates, depth, tolerance);
  // Nothing is moved while any plate is out of reach. After the move the plates are extracted
  // again, because the first list was measured on the old faces, and the second check uses the
  // tight tolerance to confirm that snapping reached the stock's depth.
  if (misfits.empty() && snap && !plates.empty()) {
    snap_mesh_to_constant_height(*prepared, plates, depth);
    plates = extract_plates(*prepared, 0, false, depth, covered);
    misfits = thickness_misfits(plates, depth, thickness_tolerance);
  }
  // A model without plates has no misfits, so it passes here and returns an empty list, which
  // run_stages reports itself.
  if (!misfits.empty())
    throw invalid_input_error(vorn::format_helper(
        "the stock is %g in thick (stock_depth) but %s; plates must be as thick as the stock (%s)", depth,
        misfits.c_str(),
        snap ? vorn::format_helper("snap_to_stock makes plates within %g of it so", tolerance).c_str()
             : "snap_to_stock makes plates near it so"));
  return plates;
}

// A solid's outline at its plate's two faces, united: the blank the plate is
// cut from before its joints are machined.
std::vector<std::vector<Vec2>> blank(const plate_t& plate, const polymesh_t& solid) {
  std::vector<std::vector<Vec2>> loops;
  // Positions are compared as distances along the plate's normal, which turns the question of
  // which face a polygon lies on into a comparison of single numbers.
  const Vec3& n = plate.plane.n;
  const double lower = vorn::dot(plate.plane.p, n), upper = vorn::dot(plate.upper_plane().p, n);
  // The allowance scales with the plate: a plate 0.5 thick accepts faces within 0.0005 of its own.
  const double tol = face_tolerance * plate.height;
  for (pm_face_t* f : solid.faces) {
    const double c = vorn::dot(f->plane.n, n), at = vorn::dot(f->plane.p, n);
    // Direction and position must both match. With the lower face at 0 and the upper at 0.5, an
    // upward face at 0.5 is taken, while the upward floor of a recess at 0.25 is skipped. The
    // lower face looks against the plate's normal, hence the negative cosine.
    const bool on_lower = c < -parallel_cos && std::abs(at - lower) <= tol;
    const bool on_upper = c > parallel_cos && std::abs(at - upper) <= tol;
    if (!on_lower && !on_upper) continue;
    // Loops from both sides are expressed in the plate's own axes, so they share one 2D frame and
    // can be united. The flag tells walk_face when the face looks the opposite way.
    for (auto& loop : solid.walk_face(f, plate.axes, on_lower)) loops.push_back(loop);
  }
  // Material present at either face stays in the blank. A recess open at one face only is filled
  // by the other face's outline, while a hole open at both faces remains.
  return polygon_union(loops);
}

// The report's assembly order: the steps read backwards, by part names.
std::string assembly_order(const assembly_steps_t& steps, const std::vector<plate_p>& plates,
                           const std::vector<part_p>& parts) {
  // Plates and parts are matched by position, not by id, so both lists must be in the same order.
  // The loop stops at the shorter list, and a plate beyond it gets an empty name.
  std::unordered_map<int, std::string> names;
  for (size_t i = 0; i < plates.size() && i < parts.size(); i++) names[plates[i]->id] = parts[i]->name;
  std::string text = "assembly order (one step a line):\n";
  std::unordered_map<int, bool> placed;
  int k = 1;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step, ++k) {
    std::string line;
    for (int id : step->first) {
      line += (line.empty() ? "" : ", ") + names[id];
      placed[id] = true;
    }
    text += vorn::format_helper("  %d: %s%s\n", k, line.c_str(), step->first.size() > 1 ? " (together)" : "");
  }
  // A plate that occurs in no step could not be ordered, so it is listed separately instead of
  // silently missing from the report.
  std::string locked;
  for (const plate_p& p : plates)
    if (!placed.count(p->id)) locked += (locked.empty() ? "" : ", ") + names[p->id];
  if (!locked.empty()) text += "  no order found for: " + locked + " (they lock each other)\n";
  return text;
}

void write_sheets(const Layout_t& pages, const prop_manager& props, const std::string& base) {
  print_options options;
  options.colors = all_colors;
  options.gap = sheet_gap;
  options.format = props.get_value_of<std::string>("format");
  options.scale = props.get_value_of<double>("unit_conversion");
  // Two sizes go to print: the stock the parts were laid out on, and the page given by sheet_size.
  // They come from different properties and need not be equal.
  const Vec2 stock(props.get_value_of<double>("stock_width"), props.get_value_of<double>("stock_height"));
  print(pages, stock, slicer::sheet_size(props), base, options);
}

// Has no fields of its own: everything a run needs arrives through the arguments of run_stages, so
// one shared const instance can serve every call.
class plates_technique_t : public technique {
 public:
  const char* name() const override { return "plates"; }
  const char* summary() const override {
    return "the model built from thick plates joined by fingers, dovetails or dowels, with an assembly order";
  }

  std::string help(const prop_manager&) const override {
    return "The model's planar regions become plates of the stock's thickness (stock_depth), joined\n"
           "by -joinery finger (box joints cut into the flat parts), dovetail or dowel (joints cut as\n"
           "solids; the sheets hold each plate's blank, holes through it included). The assembly order\n"
           "is printed by the parts' names, one step a line. A model with no plate, a plate the stock's\n"
           "thickness cannot make, or a joinery that fails (named plate or join) gives exit code 4.\n";
  }
  std::vector<output_file> files() const override { return {{"<model>-plates-<n>.<format>", "the plates' sheets"}}; }
  // run_stages puts the sheets on disk itself, through staged_output.
  output_road road() const override { return output_road::own_files; }

  void install(prop_manager& props) const override {
    // The sink must be declared before the scoped object that refers to it, so that it is
    // destroyed after it. Both last until the end of install, which covers the properties added
    // below as well.
    forwarding_sink quiet(nullptr);  // the notes on properties another table installed are dropped
    scoped_console_sink messages(quiet);
    install_plate_joinery_properties(props);
    auto joinery = props.add_enum_prop("joinery", {"finger", "dovetail", "dowel"}, "finger", true);
    joinery->category = structure_category;
    joinery->help =
        "joints between plates: finger (box joints cut in the flat parts), dovetail or dowel (cut as solids;\n"
        "the sheets hold the blanks)";
    // The knife path has width, so each edge is moved outwards by half: a kerf of 0.01 shifts it
    // by 0.005.
    add<double>(props, "kerf", 0.0, stock_category, "in", "width of the cut; outlines grow by half of it")
        ->set_min(0.0);
    add<double>(props, "plane_tolerance", 1e-3, cleanup_category, "",
                "how far from one plane (a fraction of the model's size) triangles may lie to form one face")
        ->set_min(0.0);
    add<double>(props, "collapse_length", 0.0, cleanup_category, "in", "edges shorter than this are collapsed first")
        ->set_min(0.0);
    add<double>(props, "right_angle_tolerance", 0.05, cleanup_category, "",
                "faces meeting with |cos| below this are turned to meet at right angles")
        ->set_min(0.0);
    add<double>(props, "coplanar_tolerance", 1e-3, cleanup_category, "",
                "parallel faces this close (a fraction of the model's size) are put into one plane")
        ->set_min(0.0);
    add<double>(props, "covered_fraction", 0.5, structure_category, "",
                "a plate lying more than this fraction inside the plates across it is dropped")
        ->set_min(0.0);
    add<bool>(props, "snap_to_stock", true, stock_category, "",
              "make every plate the stock's thickness (stock_depth) by moving the model's faces");
    // Read only when snap_to_stock is on; otherwise find_model_plates uses the fixed
    // thickness_tolerance.
    add<double>(props, "snap_tolerance", 0.25, stock_category, "",
                "with snap_to_stock, plates may differ from the stock's thickness by this fraction of it")
        ->set_min(0.0);
    auto format = props.add_enum_prop("format", {"pdf", "eps", "dxf"}, "pdf", false);
    format->help = "file format of the plate sheets: pdf, eps or dxf";
  }

  std::vector<property_use> reads() const override {
    // References to type_info are fine to keep, since these objects live as long as the program.
    // Each type listed has to agree with the one used in the matching get_value_of call, and a
    // property newly read by a stage belongs in this list too.
    const std::type_info &b = typeid(bool), &d = typeid(double), &i = typeid(int), &s = typeid(std::string);
    return {{"joinery", s},         {"kerf", d},           {"fit_overlap", d},        {"free_face_offset", d},
            {"finger_count", i},    {"finger_width", d},   {"finger_seed", i},        {"dowel_diameter", d},
            {"dowel_length", d},    {"dowel_density", d},  {"dowel_resolution", i},   {"auto_dowel", b},
            {"plane_tolerance", d}, {"collapse_length", d}, {"right_angle_tolerance", d},
            {"coplanar_tolerance", d}, {"covered_fraction", d}, {"snap_to_stock", b}, {"snap_tolerance", d},
            {"stock_depth", d},
            {"stock_width", d},     {"stock_height", d},   {"part_offset", d},        {"page_width", d},
            {"page_height", d},     {"format", s},         {"unit_conversion", d},    {"output_dir", s},
            {"filename", s}};
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    // Checked before any work starts, because both the sheet files and the committed set are named
    // after it.
    const std::string name = base_filename(props.get_value_of<std::string>("filename"));
    if (name.empty())
      throw invalid_input_error("plates: \"filename\" gives no name for the sheets; set it to the model's name");
    context.stage("finding plates");
    std::vector<plate_p> plates;
    if (!guarded_step("plates: finding plates", result.errors, [&] { plates = find_model_plates(mesh, props); }))
      return;
    if (plates.empty()) return fail(result, "plates: the model holds no plate");
    result.report += vorn::format_helper("plates: %zu\n", plates.size());

    context.stage("joining");
    // The solid flag of this result decides the rest of the run: without it the parts and layouts
    // are ready to use, with it they are rebuilt from blanks below.
    const plate_joinery_result_t joined = run_plate_joinery(plates, props);
    if (!joined.error.empty()) return fail(result, joined.error);
    if (!joined.offset_error.empty()) fail(result, joined.offset_error + " (the parts are not offset)");
    // A lone plate has no neighbour to meet, so it is not reported. Unjoined plates in a larger
    // model are recorded as errors, but the run continues and still writes their sheets.
    if (plates.size() > 1)
      for (int id : joined.unjoined)
        fail(result, vorn::format_helper("plates: plate %d meets no other plate: nothing holds it in the model", id));
    std::vector<plate_p> cut = joined.plates;
    if (joined.solid) {
      cut.clear();
      // meshes[i] must be the solid of plates[i]. The new plate keeps the id, plane, axes and
      // height, so the ids in the assembly steps still find it, and only its outline changes.
      for (size_t i = 0; i < plates.size(); i++) {
        const plate_p& p = plates[i];
        cut.push_back(plate_p(new plate_t(p->id, p->plane, p->axes, p->height, blank(*p, *joined.meshes[i]))));
      }
    }

    context.stage("nesting");
    Layout_t layouts = joined.layouts;
    // Solid joints leave no usable flat parts, so these are made from the blanks and then laid out
    // on the stock. The lambda assigns result.parts and layouts by reference, and a false return
    // ends the run before anything is drawn.
    if (!guarded_step("plates: nesting", result.errors, [&] {
          result.parts = joined.solid ? plate_joinery::flat_joinery_t::parts(cut, props.get_value_of<double>("kerf"),
                                                                            joined.steps)
                                      : joined.parts;
          if (joined.solid)
            layouts = layout_parts_kdtree(
                result.parts,
                Vec2(props.get_value_of<double>("stock_width"), props.get_value_of<double>("stock_height")),
                props.get_value_of<double>("part_offset"), false);
        }))
      return;
    result.layouts.push_back(layouts);
    result.report += vorn::format_helper("sheets: %zu\n", layouts.size());
    // Has to follow nesting, because the names come from result.parts, which is listed in the
    // order of cut.
    result.report += assembly_order(joined.steps, cut, result.parts);

    context.stage("writing sheets");
    staged_output output(props.get_value_of<std::string>("output_dir"), "zuzara-plates");
    // Only drawing is wrapped, so any standard exception from it is reported as output not
    // written. Errors from the commit below keep their own type.
    try {
      write_sheets(layouts, props, join_path(output.path(), name + "-plates"));
    } catch (const std::exception& e) {
      throw output_not_written_error(e.what());
    }
    // Uses the same stem as the sheets drawn above. Until this call they exist only in the staging
    // folder.
    const std::vector<std::string> files = output.commit(name + "-plates");
    result.report += vorn::format_helper("files written: %zu\n", files.size());
    for (const std::string& f : files) result.report += "  " + f + "\n";
    // Every earlier return or throw skips this line, so ok stays unset by them, and a result can
    // be ok while still holding recorded errors.
    result.ok = true;  // an offset failure stays a warning: the parts are made un-offset
  }
};

}  // namespace

const technique& plates_technique() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const plates_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
