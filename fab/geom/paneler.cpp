/*
 * Turns a triangle mesh into flat panels, lays them out on pages and exports the sheets, and can
 * search for the largest scale that keeps a model within a page count. One pass takes the mesh,
 * cuts it to a half if it is symmetric, merges tours under a cost that calls back into the object,
 * mirrors the result, then makes parts and a layout. The tour set and the layouts outlive the
 * pass, so export can follow as a separate call until a newly loaded mesh drops the tour set. An
 * exceeded page budget leaves the pass as too_many_pages_t, which the scale search reads as "does
 * not fit".
 */
#include "fab/geom/paneler.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/dxf-plotter.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/panel-stages.h"
#include "fab/geom/six-subdivide.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"

namespace plyvex {

namespace {

const char* const source_path = "fab/geom/paneler";

// Work meshes above this many faces get a warning.
const size_t many_faces = 2400;
// Triangles with a smallest altitude below this fraction of the mean edge
// length get a warning.
const double degenerate_fraction = 0.01;

// These two colours decide which sheet a line lands on: red lines go to the labels sheet or are
// dropped when parts are unlabelled, and green lines go to the flexures sheet of a perforated
// puzzle joint.
const Vec3 red(1, 0, 0), green(0, 1, 0);

// Runs inside the constructor's initialiser list, so a null or incomplete table is reported before
// any setting is read from it.
boost::shared_ptr<prop_manager> checked(boost::shared_ptr<prop_manager> props) {
  if (!props) throw invalid_input_error("paneler: no property table");
  require_panel_props(*props, "paneler");
  // Where this file reads a listed property, the type given here matches its get_value_of call,
  // for instance line_width as int; change the two together.
  const std::type_info &b = typeid(bool), &d = typeid(double), &i = typeid(int), &s = typeid(std::string);
  require_props(*props, "paneler",
                {{"output_dir", &s}, {"format", &s}, {"is_separate_labels", &b}, {"is_frame", &b},
                 {"is_label_parts", &b}, {"page_offset", &d}, {"line_width", &i}, {"perforate", &b},
                 {"scale_search_tolerance", &d}, {"scale_search_iterations", &i}, {"filename", &s},
                 {"program_name", &s}, {"is_console", &b}, {"unit_conversion", &d}, {"kerf", &d},
                 {"stock_depth", &d}});
  return props;
}

}  // namespace

// The last list gives starting values to four of the names. "seam" is wrapped in std::string
// because the value is read back as that type, while a bare literal is a char pointer. The
// constructor also reads names that are not listed here, such as filename and is_console, so they
// must reach the table another way.
void paneler::install_properties(prop_manager& props) {
  install_panel_props(props,
                      {"output_dir",          "format",
                       "joinery",             "seed",
                       "limit_size",          "is_convexity_cost",
                       "is_compactness_cost", "is_separate_labels",
                       "is_frame",            "is_part_rotating",
                       "is_label_parts",      "allow_touch_self",
                       "allow_darts",         "allow_self_intersections",
                       "target_num_tours",    "page_offset",
                       "max_area",            "merge_length_weight",
                       "symmetric",           "symmetry_plane_point",
                       "symmetry_plane_normal", "symmetry_plane_up",
                       "symmetry_epsilon",    "max_dihedral_angle",
                       "stock_width",         "stock_height",
                       "page_width",          "page_height",
                       "line_width",          "part_offset",
                       "avoid_edges",         "edge_grow_threshold",
                       "one_strip",           "layout_algorithm",
                       "@layout",             "scale_search_tolerance",
                       "scale_search_iterations"},
                      {{"joinery", std::string("seam")},
                       {"seed", -1},
                       {"limit_size", true},
                       {"allow_touch_self", false}});
}

// The argument is moved from, so the other initialisers read through m_props. Members are
// initialised in declaration order, which means m_props has to be declared before the fields that
// use it.
paneler::paneler(boost::shared_ptr<prop_manager> props)
    : m_props(checked(std::move(props))),
      m_joinery_name(m_props->get_value_of<std::string>("joinery")),
      m_max_area(m_props->get_value_of<double>("max_area")),
      m_allow_touch_self(m_props->get_value_of<bool>("allow_touch_self")),
      m_allow_darts(m_props->get_value_of<bool>("allow_darts")),
      m_allow_self_intersections(m_props->get_value_of<bool>("allow_self_intersections")),
      m_merge_length_weight(m_props->get_value_of<double>("merge_length_weight")),
      m_is_convexity_cost(m_props->get_value_of<bool>("is_convexity_cost")),
      m_is_compactness_cost(m_props->get_value_of<bool>("is_compactness_cost")),
      m_is_part_rotating(m_props->get_value_of<bool>("is_part_rotating")),
      m_page_width(m_props->get_value_of<double>("page_width")),
      m_page_height(m_props->get_value_of<double>("page_height")),
      m_stock_width(m_props->get_value_of<double>("stock_width")),
      m_stock_height(m_props->get_value_of<double>("stock_height")),
      m_part_offset(m_props->get_value_of<double>("part_offset")),
      m_page_offset(m_props->get_value_of<double>("page_offset")),
      m_line_width(m_props->get_value_of<int>("line_width")),
      m_is_label_parts(m_props->get_value_of<bool>("is_label_parts")),
      m_output_dir(m_props->get_value_of<std::string>("output_dir")),
      m_is_frame(m_props->get_value_of<bool>("is_frame")),
      m_perforate(m_props->get_value_of<bool>("perforate")),
      m_is_separate_labels(m_props->get_value_of<bool>("is_separate_labels")),
      m_program_name(m_props->get_value_of<std::string>("program_name")),
      m_target_num_tours(m_props->get_value_of<int>("target_num_tours")),
      m_filename(m_props->get_value_of<std::string>("filename")),
      m_format(m_props->get_value_of<std::string>("format")),
      m_symmetric(m_props->get_value_of<bool>("symmetric")),
      m_symmetry_epsilon(m_props->get_value_of<double>("symmetry_epsilon")),
      m_max_dihedral_angle(m_props->get_value_of<double>("max_dihedral_angle")) {
  m_cost_settings.reset(new panel_cost_settings_t(*m_props));
  // Built without a mesh and not tested for null; merge_tours replaces it with one bound to the
  // tour set's mesh before merging starts.
  m_joinery = new_joinery(trimesh_cp());
  post("In paneler::paneler()\n");
}

paneler::~paneler() = default;

// Read from the table at each call, unlike settings such as m_format that the constructor copies
// into fields.
bool paneler::is_console() const { return m_props->get_value_of<bool>("is_console"); }

// The stock stands in for the page only when both page sides are -1: with stock 24 x 18, a page of
// -1 x -1 gives 24 x 18.
Vec2 paneler::page_size() const {
  return m_page_width == -1 && m_page_height == -1 ? Vec2(m_stock_width, m_stock_height)
                                                   : Vec2(m_page_width, m_page_height);
}

boost::shared_ptr<panel_joinery::joinery_t> paneler::new_joinery(trimesh_cp mesh) {
  return panel_joinery::new_joinery(m_joinery_name, mesh, m_props);
}

double paneler::panel_cost(panel_p candidate) {
  if (!m_tour_set) throw std::logic_error("paneler::panel_cost: no tour set is being merged");
  // The plyvex:: prefix is needed because the member of the same name hides the free function.
  return plyvex::panel_cost(*m_cost_settings, *m_tour_set, m_joinery.get(), candidate);
}

// Returns normally outside console mode, so callers must handle the failure themselves:
// required_joinery throws after it, and print_tours goes on to the next tour.
void paneler::joinery_failed(const std::string& text) const {
  post("joinery error: %s\n", text.c_str());
  if (is_console()) throw paneler_exit_t(2, "joinery error: " + text);
}

boost::shared_ptr<panel_joinery::joinery_t> paneler::required_joinery(trimesh_cp mesh) {
  auto j = new_joinery(mesh);
  if (j) return j;
  const std::string text = "the joinery \"" + m_joinery_name + "\" is not available";
  joinery_failed(text);
  throw invalid_input_error("paneler: " + text);
}

void paneler::merge_tours() {
  // Has to precede the first merge step, since panel_cost hands m_joinery to the cost function.
  m_joinery = required_joinery(m_tour_set->mesh);
  m_joinery->init(m_tour_set, true);
  // Stops at the target or as soon as no step succeeds, so more panels than asked for can remain.
  // The cast keeps the comparison signed: with a target of -1 merging runs until a step fails,
  // whereas an unsigned comparison would turn -1 into a huge number and merge nothing.
  while (int(m_tour_set->tours.size()) > m_target_num_tours && m_tour_set->step_merge_tours()) {
  }
  const int n = int(m_tour_set->tours.size());
  post("Merged down to %d %s\n", n, n == 1 ? "panel" : "panels");
}

void paneler::panel(bool print, int pages, vorn::Ptr<vorn::TriMesh> mesh) {
  // 1-2. A run needs the input's name: it names the sheets.
  m_layouts.clear();
  // Dropped before the filename check, so a run rejected there leaves nothing for print to export.
  m_tour_set.reset();
  if (m_filename.empty())
    throw invalid_input_error("paneler: \"filename\" is empty; it names the model and its output sheets");
  // 3-4. The starting mesh.
  if (!m_mesh || m_filename != m_last_filename) uerror("ERROR: Mesh required!\n");
  // A mesh passed in takes precedence but does not replace m_mesh; the scale search relies on this
  // to try scaled copies.
  vorn::Ptr<vorn::TriMesh> start = mesh ? mesh : m_mesh;
  if (!start) throw invalid_input_error("paneler: no mesh to panel");
  m_work_mesh = start;
  // 5. The half on the normal's side.
  const plane_t plane = symmetry_plane(*m_props);
  if (m_symmetric) m_work_mesh = cut(*start, plane, false, m_symmetry_epsilon);
  // 6-7. Warnings on the work mesh.
  const vorn::TriMesh& W = *m_work_mesh;
  if (W.n_faces() > many_faces) post("TOO MANY TRIANGLES %d\n", int(W.n_faces()));
  // Relative to the mean edge of the uncut mesh, so the test follows the model's size: a mean edge
  // of 5 flags altitudes below 0.05. Flagged triangles are still panelled.
  const double threshold = start->mean_edge_length() * degenerate_fraction;
  for (size_t i = 0; i < W.n_faces(); i++) {
    auto vs = W.vertex_handles(OpenMesh::FaceHandle(int(i)));
    double altitude = triangle_t<3>(W.point(vs[0]), W.point(vs[1]), W.point(vs[2])).min_altitude();
    if (altitude < threshold)
      post("Triangle %d is degenerate (min altitude %g < %g); paneling may be problematic\n", int(i), altitude,
           threshold);
  }
  // 8. Tours, merged.
  panel_cost_t cost = [this](panel_p p) { return panel_cost(p); };
  const int seed = m_props->get_value_of<int>("seed");
  // m_tour_set stays null until the new set is fully constructed, so a cost call made from within
  // that constructor would end in panel_cost's logic_error.
  m_tour_set.reset(new panel_set_t(m_work_mesh, cost, seed, false, {}));
  merge_tours();
  m_tour_set->clear_edge_info();
  // 9. Both halves.
  if (m_symmetric) {
    std::string failure;
    try {
      // The assignment happens only once the mirrored set exists. If mirroring throws, m_tour_set
      // still points to the half's panels, and outside console mode the run continues with them.
      m_tour_set = mirror_panel_set(*m_tour_set, plane);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) {
      post("symmetry error: %s\n", failure.c_str());
      if (is_console()) throw paneler_exit_t(1, "symmetry error: " + failure);
    }
  }
  // 10. One strip around the first tour.
  if (m_props->get_value_of<bool>("one_strip")) m_tour_set = one_strip_panel_set(*m_tour_set, cost, seed, &m_six_mesh);
  // 11. The page budget on the flat area.
  if (pages != 0) {
    Vec2 page = page_size();
    const double area = flat_area(*m_tour_set);
    // Even a gapless packing cannot beat the total area, so this rejects hopeless cases before the
    // costlier layout. With 2 pages of 10 x 20 and a flat area of 450, 400 < 450 throws and
    // reports ceil(2.25) = 3 pages. The final true marks an area estimate; print_tours passes
    // false with a real page count.
    if (pages * page.x * page.y < area)
      throw plyvex::too_many_pages_t(pages, int(std::ceil(area / (page.x * page.y))), true);
  }
  // 12. Parts, layout, sheets.
  print_tours(pages);
  if (print) close_printing();
  // 13.
  m_has_run = true;
  // A run that threw does not get here, so the name kept is that of the last completed run.
  m_last_filename = m_filename;
  m_props->clear_changed();
}

void paneler::print_tours(int pages) {
  if (!m_tour_set) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_path, __LINE__, "m_tour_set", nullptr);
  m_layouts.clear();
  std::vector<part_p> parts;
  // 2. Numbered tours, a joinery of their own.
  m_tour_set->norm_tour_ids();
  // Local to this call and initialised with false, where merge_tours passes true; the m_joinery
  // used for costs is left alone.
  auto joinery = required_joinery(m_tour_set->mesh);
  joinery->init(m_tour_set, false);
  // 3. One part per tour.
  for (const panel_p& tour : std::vector<panel_p>(m_tour_set->tours.begin(), m_tour_set->tours.end())) {
    // Each tour fails on its own: outside console mode the error is posted and the remaining tours
    // still get their parts.
    std::string failure;
    try {
      make_tour_part(*joinery, m_tour_set, tour, m_is_part_rotating, parts);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) joinery_failed(failure);
  }
  // 4-7. Layout, coverage; a failure is recorded.
  const Vec2 page = page_size();
  // The page budget is tested after this try block, not in it, so that the handler below cannot
  // swallow too_many_pages_t before the scale search sees it.
  try {
    layout_panel_parts(*m_props, parts, page, m_layouts);
    if (m_props->get_value_of<std::string>("layout_algorithm") == "advanced") post("\n");
    // The last entry of m_layouts is the one that counts, here as in the budget test and the
    // export. Runs with a page budget skip this report.
    if (pages == 0 && !m_layouts.empty()) {
      std::ostringstream line;
      line << "layout coverage fractions = [";
      std::vector<double> fractions = layout_coverage(m_layouts.back(), page);
      for (size_t i = 0; i < fractions.size(); i++) line << (i ? ", " : "") << fractions[i];
      line << "]\n";
      post("%s", line.str().c_str());
    }
  } catch (const std::exception& e) {
    m_errors.push_back(error_p(new exceptional_error_t("part layout", e)));
  }
  // 8. The page budget on the layout.
  if (pages != 0 && !m_layouts.empty() && int(m_layouts.back().size()) > pages)
    throw plyvex::too_many_pages_t(pages, int(m_layouts.back().size()), false);
}

void paneler::close_printing() {
  // Nothing was laid out, so no directory is prepared and the changed marks in the table stay as
  // they are.
  if (m_layouts.empty()) return;
  // 2-3. Sizes and names.
  const double scale = m_props->get_value_of<double>("unit_conversion");
  const Vec2 stock(m_stock_width, m_stock_height), page = page_size();
  const std::string name = base_filename(m_filename);
  // Without an output directory the sheets go into one named after the model.
  const std::string dir = m_output_dir.empty() ? name : m_output_dir;
  std::string failure;
  try {
    // 4-5. The sheets of each kind.
    prepare_directory(dir, name);
    const Layout_t& final_layout = m_layouts.back();
    // Fold lines go with the outlines, never with the labels alone.
    auto sheets = [&](const char* kind, std::vector<Vec3> colors, bool frame, bool kinematic) {
      if (std::string(kind) == "panels") colors.push_back(fold_line_color);
      // DXF sheets are drawn by the DXF writer itself, so the fold lines
      // keep their own layer; the other formats go through PostScript.
      if (m_format == "dxf") {
        // The sheet kind is appended to the path: directory "out", model "box" and kind "panels"
        // give a base name of box-panels inside out.
        dxf_sheets_plotter_t plotter(join_path(dir, name) + "-" + kind);
        plyvex::print(final_layout, page, stock, plotter, colors, frame, false, kinematic, m_page_offset,
                      double(m_line_width), m_is_label_parts, scale, tile_callback_t());
        return;
      }
      plyvex::print(final_layout, page, stock, dir, name, kind, colors, frame, false, kinematic, m_page_offset,
                    m_format, double(m_line_width), m_is_label_parts, scale, tile_callback_t());
    };
    // Separate labels take precedence: with them on, a perforated puzzle joint also gets just the
    // labels and panels sheets.
    if (m_is_separate_labels) {
      sheets("labels", color_set_vec(red), m_is_frame, false);
      sheets("panels", color_set_sub(all_colors, red), m_is_frame, false);
    } else if (m_joinery_name == "puzzle" && m_perforate) {
      // The only sheet drawn with the kinematic flag set; it is given no colours of its own.
      sheets("frames", no_colors, false, true);
      sheets("panels", color_set_sub(all_colors, green), false, false);
      sheets("flexures", color_set_vec(green), false, false);
    } else {
      sheets("panels", m_is_label_parts ? all_colors : color_set_sub(all_colors, red), m_is_frame, false);
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // 6. A failure is reported.
  if (!failure.empty()) {
    post("export error: %s\n", failure.c_str());
    // Exit codes tell the stages apart: 1 for symmetry, 2 for joinery, 3 for export.
    if (is_console()) throw paneler_exit_t(3, "export error: " + failure);
  }
  // 7.
  m_props->clear_changed();
}

void paneler::print() {
  // Loading a mesh clears the tour set but not m_layouts, so this test keeps the previous model's
  // layout from being exported.
  if (m_tour_set) close_printing();
}

void paneler::handle_mesh_load(vorn::Ptr<vorn::TriMesh> mesh) {
  m_mesh = std::move(mesh);
  // Must come before the reset below, which would make the condition false. When no tour set
  // exists, as on a first load, avoid_edges keeps its value.
  if (m_tour_set) m_props->reset("avoid_edges");
  m_tour_set.reset();
}

// Tries scales by running the whole pass without export. props supplies the search settings and
// the page for the first guess; the runs use this object's own fields. Afterwards m_tour_set and
// m_layouts belong to the last scale tried, which need not be the one returned.
double paneler::largest_scale_fitting_on_pages(trimesh_cp mesh, const prop_manager& props, int pages) {
  // Zero means "no budget" to panel, so no scale would ever be turned down.
  if (!(pages > 0)) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_path, __LINE__, "pages > 0", nullptr);
  if (m_filename.empty())
    throw invalid_input_error(
        "paneler: \"filename\" is empty; the scale search would count every scale as fitting");
  if (!mesh) throw invalid_input_error("paneler: no mesh to search a scale for");
  // 2. Settings, page, volume.
  const int iterations = props.get_value_of<int>("scale_search_iterations");
  const double tolerance = props.get_value_of<double>("scale_search_tolerance");
  const Vec2 page = slicer::sheet_size(props);
  const double volume = measure_volume(*mesh);
  // 3-4. The first guess: the model's volume as one page area cubed.
  post("\nsearching for the largest scale fitting within %d pages\n", pages);
  // Scaling by s multiplies volume by s cubed, so s0 makes the volume numerically equal to the
  // page area: a 20 x 10 page and volume 25 give the cube root of 8, which is 2.
  const double s0 = std::pow(page.x * page.y / volume, 0.3333333333333333);
  // Zero volume gives infinity and a negative one NaN; writing the test as !(s0 > 0) catches NaN
  // too.
  if (!(s0 > 0) || !std::isfinite(s0))
    throw invalid_input_error("paneler: the model's enclosed volume gives no first scale to try");
  // 5. lo fits, hi does not.
  double lo = 0, hi = std::numeric_limits<double>::infinity();
  for (int i = 0; i < iterations; i++) {
    // Cannot be met until both bounds are known, as lo = 0 or an infinite hi keeps the gap too
    // wide. With tolerance 0.1, lo = 3.75 and hi = 4 stop the search, since 0.375 >= 0.25.
    if (tolerance * lo >= hi - lo) break;
    // Doubles while everything fits, halves while nothing does, then bisects. From s0 = 2, a fit
    // leads to 4; if 4 fails, 3 comes next. If 2 itself fails, 1 is tried, then 0.5.
    const double s = lo == 0 ? (std::isinf(hi) ? s0 : hi * 0.5) : (std::isinf(hi) ? lo + lo : (hi + lo) * 0.5);
    // A fresh copy each round keeps the factors from compounding: trying 2 and then 4 scales the
    // model by 4, not 8.
    vorn::Ref<vorn::TriMesh> copy = mesh->copy();
    copy->scale(s, Vec3(0, 0, 0));
    try {
      panel(false, pages, copy);
      std::ostringstream line;
      line << "tested scale " << s << ": fits on " << (m_layouts.empty() ? 0 : m_layouts.back().size()) << " pages\n";
      post("%s", line.str().c_str());
      lo = s;
    } catch (const plyvex::too_many_pages_t&) {
      std::ostringstream line;
      line << "tested scale " << s << ": doesn't fit on " << pages << " pages\n";
      post("%s", line.str().c_str());
      hi = s;
    }
  }
  // Still 0 when no tried scale fitted, so callers must check before scaling by it.
  return lo;
}

}  // namespace plyvex
