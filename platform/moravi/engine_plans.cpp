// The plans of the current technique: compute through the technique seam
// with a run context (cancelled when the design changes under it or the
// user asks), the plan files through the plan road the host takes, the
// preview paths and the mesh exports of the parts.
#include "moravi/engine_internal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <QtGlobal>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/decimate.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/plan-set.h"
#include "fab/geom/plotter.h"
#include "fab/geom/print.h"
#include "fab/geom/repair-technique.h"
#include "fab/geom/technique.h"
#include "fab/geom/zuzara.h"
#include "moravi/PropertyTable.h"
#include "vorn-cgal/constrained-delaunay.h"

namespace moravi {

namespace {

using vorn::Vec2;
using vorn::Vec3;

// Gap kept around every drawn sheet (inches), as the command-line host keeps it.
constexpr double sheet_gap = 0.25;
// The sheets are drawn in PostScript points.
constexpr double points_per_inch = 72;
// Seconds the page-budget scale search may take.
constexpr double scale_search_seconds = 120;
// The fixed-size dowel (dowelType 1), inches.
constexpr double fixed_dowel_diameter = 0.2756;

double value_of(const plyvex::prop_manager& p, const char* name) { return numeric_value(p, name); }

// Copies the value of every property the run table shares with the document
// (same name, same type).
template <class T>
bool copy_typed(const plyvex::base_prop& from, plyvex::base_prop& to) {
  auto* f = dynamic_cast<const plyvex::prop_t<T>*>(&from);
  auto* t = dynamic_cast<plyvex::prop_t<T>*>(&to);
  if (!f || !t) return false;
  t->value = f->value;
  return true;
}

void copy_shared_values(const plyvex::prop_manager& document, plyvex::prop_manager& run) {
  for (auto& [name, prop] : run.props) {
    auto it = document.props.find(name);
    if (it == document.props.end() || it->second->get_type_info() != prop->get_type_info()) continue;
    if (auto* e = dynamic_cast<plyvex::enum_prop_t*>(prop.get())) {
      const auto& v = dynamic_cast<const plyvex::prop_t<std::string>&>(*it->second).value;
      if (e->choices.count(v)) e->value = v;
      continue;
    }
    copy_typed<int>(*it->second, *prop) || copy_typed<bool>(*it->second, *prop) ||
        copy_typed<double>(*it->second, *prop) || copy_typed<std::string>(*it->second, *prop) ||
        copy_typed<Vec2>(*it->second, *prop) || copy_typed<Vec3>(*it->second, *prop) ||
        copy_typed<std::vector<double>>(*it->second, *prop) || copy_typed<std::vector<Vec2>>(*it->second, *prop) ||
        copy_typed<std::vector<int>>(*it->second, *prop) ||
        copy_typed<std::vector<std::string>>(*it->second, *prop);
  }
}

template <class T>
void set_if(plyvex::prop_manager& p, const char* name, const T& value) {
  if (p.has_prop(name) && p.get_type_of(name) == typeid(T)) p.set_prop<T>(name, value);
}

// The technique of a "sliceMode": stacked, interlocked, curve and radial
// slices are one technique's (1 to 4), folded panels (5), 3D slices (6);
// null for none.
const plyvex::technique* technique_for_mode(int mode) {
  static const char* const names[] = {"", "slice", "slice", "slice", "slice", "panels", "slice3d"};
  return mode >= 1 && mode <= 6 ? plyvex::find_technique(names[mode]) : nullptr;
}

// The run table of a technique: its own table with the document's values,
// and the application's values turned into the libraries' terms.
boost::shared_ptr<plyvex::prop_manager> run_properties(const plyvex::prop_manager& doc, const plyvex::technique& technique,
                                                       int mode, const vorn::TriMesh& mesh) {
  auto run = boost::make_shared<plyvex::prop_manager>();
  plyvex::install_host_properties(*run);
  technique.install(*run);
  copy_shared_values(doc, *run);
  run->set_prop<std::string>("filename", "plans");

  // The slicing frame turned about x by "sliceDirectionAngle_X".
  double a = value_of(doc, "sliceDirectionAngle_X") * M_PI / 180;
  set_if(*run, "slice_normal", Vec3(0, -std::sin(a), std::cos(a)));
  set_if(*run, "slice_up", Vec3(0, std::cos(a), std::sin(a)));
  auto box = mesh.bounding_box();
  Vec3 extent = box.max - box.min, centre = (box.min + box.max) * 0.5;
  set_if(*run, "is_waffle", mode >= 2 && mode <= 4);
  set_if(*run, "radial_slices", mode == 4 ? std::max(1, int(std::lround(value_of(doc, "numDepths2")))) : 0);
  set_if(*run, "radial_center", centre);
  if (mode == 3) {
    // A gentle arc across the model in the plane of the first slices.
    set_if(*run, "spline_points",
           std::vector<Vec2>{Vec2(box.min[0], centre[1]), Vec2(centre[0], centre[1] + extent[1] / 4),
                             Vec2(box.max[0], centre[1])});
    set_if(*run, "auto_scale_spline", false);
  }
  // Slice distribution: 0 as the technique gives it, 1 counts, 2 spacings.
  int distribution = static_cast<int>(value_of(doc, "sliceDistribution"));
  double along = std::fabs(extent[2] * std::cos(a)) + std::fabs(extent[1] * std::sin(a));
  double across = std::max(extent[0], extent[1]);
  if (distribution == 1) {
    set_if(*run, "slice_depth", std::max(along / std::max(1.0, value_of(doc, "numDepths1")), 1e-3));
    set_if(*run, "waffle_depth", std::max(across / std::max(1.0, value_of(doc, "numDepths2")), 1e-3));
  } else if (distribution == 0) {
    if (mode == 1) set_if(*run, "slice_depth", value_of(doc, "stock_depth"));
    else if (mode >= 2 && mode <= 4) {
      set_if(*run, "slice_depth", std::max(along / 10, 1e-3));
      set_if(*run, "waffle_depth", std::max(across / 10, 1e-3));
    }
  }
  if (value_of(doc, "dowelType") == 1) set_if(*run, "dowel_diameter", fixed_dowel_diameter);
  if (run->has_prop("joinery"))
    run->set_prop<std::string>("joinery", joinery_for_joint_type(static_cast<int>(value_of(doc, "jointType"))));
  run->clear_changed();
  return run;
}

// The outline of a part's polygons in model space (slices).
void add_slice_outlines(const plyvex::slice_t& slice, std::vector<std::vector<std::array<float, 3>>>& out) {
  for (const auto& part : slice.parts) {
    if (!part) continue;
    for (const auto& polygon : part->polygons) {
      if (polygon.empty()) continue;
      std::vector<std::array<float, 3>> loop;
      for (size_t i = 0; i <= polygon.size(); ++i) {
        const Vec2& q = polygon[i % polygon.size()];
        Vec3 p;
        for (int r = 0; r < 3; ++r) p[r] = slice.frame(r, 0) * q[0] + slice.frame(r, 1) * q[1] + slice.frame(r, 2) * slice.depth;
        loop.push_back({float(p[0]), float(p[1]), float(p[2])});
      }
      out.push_back(std::move(loop));
    }
  }
}

// The loops a technique gives where its parts lie on the model (panels).
void add_result_outlines(const std::vector<std::vector<Vec3>>& loops,
                         std::vector<std::vector<std::array<float, 3>>>& out) {
  for (const auto& loop : loops) {
    std::vector<std::array<float, 3>> line;
    line.reserve(loop.size());
    for (const Vec3& p : loop) line.push_back({float(p[0]), float(p[1]), float(p[2])});
    out.push_back(std::move(line));
  }
}

std::string error_text(const std::vector<plyvex::error_p>& errors) {
  std::string text;
  for (const auto& e : errors)
    if (e) text += (text.empty() ? "" : "\n") + e->str();
  return text;
}

// A folder of the run's own, removed with the object: a technique that
// writes sheets of its own (through its driver) writes them there, and the
// application writes its plans itself from the layouts.
class scratch_folder_t {
 public:
  scratch_folder_t() {
    namespace fs = boost::filesystem;
    path_ = (fs::temp_directory_path() / fs::unique_path("zuzara-run-%%%%-%%%%-%%%%")).string();
    fs::create_directories(path_);
  }
  ~scratch_folder_t() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(path_, ec);
  }
  scratch_folder_t(const scratch_folder_t&) = delete;
  scratch_folder_t& operator=(const scratch_folder_t&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The simplify stage of the folded panels: at most the vertex target
// (faces about twice the vertices).
vorn::trimesh_p simplified(vorn::trimesh_p mesh, double vertex_target) {
  size_t faces = static_cast<size_t>(std::max(8.0, 2 * vertex_target));
  if (mesh->n_faces() <= faces) return mesh;
  vorn::trimesh_p copy = mesh->copy();
  plyvex::decimate_to_faces(*copy, faces, 180, std::numeric_limits<double>::infinity());
  return copy;
}

}  // namespace

std::shared_ptr<plans_t> compute_plans(const plyvex::prop_manager& doc, vorn::trimesh_p mesh, unsigned long revision,
                                       plyvex::run_context& context) {
  auto plans = std::make_shared<plans_t>();
  plans->slice_mode = static_cast<int>(value_of(doc, "sliceMode"));
  plans->revision = revision;
  if (!mesh || mesh->n_faces() == 0) {
    plans->error = "No model loaded.";
    return plans;
  }
  const plyvex::technique* technique = technique_for_mode(plans->slice_mode);
  if (!technique) {
    plans->error = "No construction technique selected.";
    return plans;
  }
  plyvex::collecting_sink sink;
  plyvex::scoped_console_sink scope(sink);
  try {
    auto run = run_properties(doc, *technique, plans->slice_mode, *mesh);
    // Sheets a technique writes through its own driver go to a folder of
    // the run, in the quickest format; the application writes the plans.
    scratch_folder_t scratch;
    run->set_prop<std::string>("output_dir", scratch.path());
    if (run->has_prop("format")) run->set_prop<std::string>("format", "eps");
    Vec2 sheet = plyvex::slicer::sheet_size(*run);
    plans->sheet = sheet;
    plans->stock = Vec2(run->get_value_of<double>("stock_width"), run->get_value_of<double>("stock_height"));
    vorn::trimesh_p sized = mesh;
    {
      // The application's own stages before the technique's honour the
      // run's cancel flag as well.
      plyvex::run_state preparing;
      preparing.cancel = &context.cancel;
      plyvex::scoped_run_state in_force(preparing);
      if (context.cancel) throw plyvex::cancelled_error();
      if (plans->slice_mode == 5) sized = simplified(mesh, value_of(doc, "numSimplifyVerticesBounded"));
    }
    // The page budget: with fit_pages a technique that can first finds the
    // largest scale at which the parts fit.
    const int pages = run->has_prop("pages") ? run->get_value_of<int>("pages") : 0;
    if (!technique->fits_pages() || pages <= 0) set_if(*run, "fit_pages", false);
    set_if(*run, "fit_seconds", scale_search_seconds);
    plans->result = technique->run(*sized, *run, context);
    if (!plans->result.sheet_sets.empty()) {
      for (const plyvex::sheet_set& set : plans->result.sheet_sets)
        plans->sheets.insert(plans->sheets.end(), set.sheets.begin(), set.sheets.end());
    } else if (!plans->result.layouts.empty()) {
      plans->sheets = plans->result.layouts.back();
    }
    // The assembly goes slice by slice (slab by slab), or panel by panel.
    for (const auto& slice : plans->result.slices) {
      if (!slice) continue;
      add_slice_outlines(*slice, plans->outlines);
      plans->outline_steps.resize(plans->outlines.size(), plans->assembly_steps++);
    }
    for (const auto& loop : plans->result.outlines) {
      add_result_outlines({loop}, plans->outlines);
      plans->outline_steps.resize(plans->outlines.size(), plans->assembly_steps++);
    }
    plans->ok = plans->result.ok && !plans->sheets.empty();
    if (!plans->ok) {
      plans->error = error_text(plans->result.errors);
      if (plans->error.empty()) plans->error = "The technique made no part to cut.";
    }
  } catch (const plyvex::cancelled_error& e) {
    plans->ok = false;
    plans->cancelled = true;
    plans->sheets.clear();
    plans->error = e.what();
  } catch (const std::exception& e) {
    plans->ok = false;
    plans->sheets.clear();
    plans->error = e.what();
  }
  return plans;
}

std::shared_ptr<plans_t> compute_plans(const plyvex::prop_manager& doc, vorn::trimesh_p mesh, unsigned long revision) {
  plyvex::run_context context;
  return compute_plans(doc, std::move(mesh), revision, context);
}

namespace {

// The DXF code of a unit of the unit table ($INSUNITS): inches 1, feet 2,
// millimetres 4, centimetres 5.
int dxf_unit_code(int unit) {
  switch (unit) {
    case 1: return 2;
    case 2: return 5;
    case 3: return 4;
    default: return 1;
  }
}

}  // namespace

void declare_dxf_units(const std::string& path, int unit) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("The sheet " + path + " could not be read back.");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string code = std::to_string(dxf_unit_code(unit));
  const size_t header = text.find("HEADER");
  const size_t end = header == std::string::npos ? std::string::npos : text.find("ENDSEC", header);
  if (end == std::string::npos) throw std::runtime_error("The sheet " + path + " has no DXF header.");
  const size_t named = text.find("$INSUNITS", header);
  if (named != std::string::npos && named < end) {
    // Declared already: the value line after the group code 70 is replaced.
    size_t code_line = text.find('\n', named);
    size_t value_line = code_line == std::string::npos ? code_line : text.find('\n', code_line + 1);
    size_t value_end = value_line == std::string::npos ? value_line : text.find('\n', value_line + 1);
    if (value_end == std::string::npos) throw std::runtime_error("The sheet " + path + " has a broken DXF header.");
    text.replace(value_line + 1, value_end - value_line - 1, code);
  } else {
    // Before the "  0" line that opens ENDSEC.
    const size_t line = text.rfind('\n', text.rfind('\n', end - 1) - 1);
    text.insert(line + 1, "  9\n$INSUNITS\n 70\n" + code + "\n");
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("The sheet " + path + " could not be written.");
}

std::vector<std::string> write_plans(const plans_t& plans, const std::string& dir, const std::string& title,
                                     const std::string& type, int unit) {
  namespace fs = boost::filesystem;
  if (!plans.ok) throw std::runtime_error(plans.error.empty() ? "There are no plans to write." : plans.error);
  if (title.empty() || title.find('/') != std::string::npos || title == "." || title == "..")
    throw std::runtime_error("The plans need a file name without folders.");
  const std::string format = type;
  if (format != "pdf" && format != "dxf" && format != "eps" && format != "ps")
    throw std::runtime_error("Plans are written as pdf, dxf, eps or ps, not as " + type + ".");
  plyvex::check_plan_output(dir, format == "ps" ? "eps" : format);
  plyvex::collecting_sink sink;
  plyvex::scoped_console_sink scope(sink);
  plyvex::staged_output staged(dir, title);
  const std::string base = (fs::path(staged.path()) / title).string();
  plyvex::print_options options;
  options.colors = plyvex::all_colors;
  options.gap = sheet_gap;
  options.format = format == "ps" ? "eps" : format;
  // The sheets are drawn in points; the DXF converter counts 72 of them to
  // the drawing unit, so a DXF drawn at 72 points per unit is at true size
  // in that unit (the host's -unit_conversion on the same road).
  options.scale = points_per_inch * (format == "dxf" ? zuzara::lengthUnit(unit).perInch : 1.0);
  plyvex::print(plans.sheets, plans.sheet, plans.sheet, base, options);
  const std::string ext = options.format;
  const size_t n = plans.sheets.size();
  auto sheet_file = [&](size_t i) { return base + "-" + std::to_string(i) + "." + ext; };
  if (format == "dxf")
    for (size_t i = 0; i < n; ++i) declare_dxf_units(sheet_file(i), unit);
  if (format == "pdf" && n > 1) {
    // One PDF holds every sheet, one page each.
    std::vector<std::string> args{"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + plyvex::gs_output_name(base + "." + ext)};
    for (size_t i = 0; i < n; ++i) args.push_back(plyvex::file_operand(sheet_file(i)));
    std::string output;
    if (plyvex::run_program("gs", args, &output) != 0)
      throw std::runtime_error("The sheets could not be joined into one PDF: " + output);
    plyvex::check_sheet_file(base + "." + ext, "pdf");
    for (size_t i = 0; i < n; ++i) fs::remove(sheet_file(i));
  } else if (n == 1) {
    fs::rename(sheet_file(0), base + "." + ext);
  }
  if (format == "ps") {
    // PostScript sheets are the EPS pages under their own extension.
    for (auto& entry : fs::directory_iterator(staged.path()))
      if (entry.path().extension() == ".eps") fs::rename(entry.path(), fs::path(entry.path()).replace_extension(".ps"));
  }
  try {
    return staged.commit(title);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

namespace {

// Collects the strokes of the sheet printer: per sheet the cut lines (every
// colour but red) and the marks and labels (red), in the printer's user
// space, which is inches at a scale of 1.
class collecting_plotter_t : public plyvex::plotter_t {
 public:
  explicit collecting_plotter_t(plan_paths_t& out) : out_(out) {}

  void start_page(int, int, const Vec2&, const Vec2&, double, double) override {
    out_.paths.emplace_back();
    out_.paths.emplace_back();
    stack_.clear();
    m_ = affine_t();
  }
  void end_page(const Vec2&, double) override {}
  void push_attrs() override { stack_.push_back({m_, color_}); }
  void pop_attrs() override {
    if (stack_.empty()) return;
    m_ = stack_.back().m;
    color_ = stack_.back().color;
    stack_.pop_back();
  }
  void line_width(int) override {}
  void color(const Vec3& rgb) override { color_ = rgb; }
  void rotate(double angle) override {
    double r = angle * M_PI / 180, c = std::cos(r), s = std::sin(r);
    m_ = m_ * affine_t{c, s, -s, c, 0, 0};
  }
  void translate(const Vec2& v) override { m_ = m_ * affine_t{1, 0, 0, 1, v[0], v[1]}; }
  void scale(const Vec2& f) override { m_ = m_ * affine_t{f[0], 0, 0, f[1], 0, 0}; }
  void start_stroke(const std::vector<Vec2>&, int) override { line_.clear(); }
  void stroke_point(const Vec2& p) override {
    line_.push_back({m_.a * p[0] + m_.c * p[1] + m_.e, m_.b * p[0] + m_.d * p[1] + m_.f});
  }
  void end_stroke() override {
    if (out_.paths.size() < 2 || line_.size() < 2) return;
    bool red = color_[0] > 0.9 && color_[1] < 0.1 && color_[2] < 0.1;
    out_.paths[out_.paths.size() - (red ? 1 : 2)].polylines.push_back(line_);
    line_.clear();
  }
  void add_raster_data(const std::vector<plyvex::rgb_byte_t>&, int, int) override {}

 private:
  struct affine_t {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    affine_t operator*(const affine_t& o) const {
      return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.e + c * o.f + e,
              b * o.e + d * o.f + f};
    }
  };
  struct saved_t {
    affine_t m;
    Vec3 color;
  };
  plan_paths_t& out_;
  affine_t m_;
  Vec3 color_{0, 0, 0};
  std::vector<saved_t> stack_;
  std::vector<std::pair<double, double>> line_;
};

}  // namespace

plan_paths_t draw_plans(const plans_t& plans, double rotation) {
  plan_paths_t out;
  out.sheet_width = plans.sheet[0];
  out.sheet_height = plans.sheet[1];
  if (!plans.ok) return out;
  plyvex::collecting_sink quiet;
  plyvex::scoped_console_sink scope(quiet);
  collecting_plotter_t plotter(out);
  plyvex::print_options options;
  options.colors = plyvex::all_colors;
  options.gap = sheet_gap;
  options.scale = 1;
  // The sheet's own edge is the page's: no frame drawn around it.
  options.frame = false;
  plyvex::print(plans.sheets, plans.sheet, plans.sheet, plotter, options);
  if (rotation != 0 && std::isfinite(rotation)) {
    // The sheet turns about its centre and comes to lie in the positive
    // quadrant again: a quarter turn makes it as wide as it was high.
    double r = rotation * M_PI / 180, c = std::cos(r), s = std::sin(r);
    // Quarter turns exactly (no 1e-17 left from cos(90 degrees)).
    if (std::fmod(rotation, 90) == 0) c = std::round(c), s = std::round(s);
    const double w = out.sheet_width, h = out.sheet_height;
    const double turned_w = std::fabs(c) * w + std::fabs(s) * h, turned_h = std::fabs(s) * w + std::fabs(c) * h;
    for (auto& path : out.paths)
      for (auto& line : path.polylines)
        for (auto& [x, y] : line) {
          double dx = x - w / 2, dy = y - h / 2;
          x = turned_w / 2 + c * dx - s * dy;
          y = turned_h / 2 + s * dx + c * dy;
        }
    out.sheet_width = turned_w;
    out.sheet_height = turned_h;
  }
  return out;
}

namespace {

bool inside_even_odd(const std::vector<std::vector<Vec2>>& polygons, const Vec2& p) {
  bool inside = false;
  for (const auto& poly : polygons)
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
      if ((poly[i][1] > p[1]) != (poly[j][1] > p[1]) &&
          p[0] < (poly[j][0] - poly[i][0]) * (p[1] - poly[i][1]) / (poly[j][1] - poly[i][1]) + poly[i][0])
        inside = !inside;
  return inside;
}

// A part as a solid board `thickness` thick: its polygons (outer borders and
// holes, even-odd) extruded from the plane z = 0 of `frame` at `depth`.
void add_board(vorn::TriMesh& mesh, const std::vector<std::vector<Vec2>>& polygons, const plyvex::mat_t<3>& frame,
               double depth, double thickness) {
  std::vector<Vec2> points;
  std::vector<vorn::Vec2i> constraints;
  std::vector<std::vector<Vec2>> loops;
  for (const auto& poly : polygons) {
    if (poly.size() < 3) continue;
    loops.push_back(poly);
    int first = static_cast<int>(points.size());
    for (size_t i = 0; i < poly.size(); ++i) {
      points.push_back(poly[i]);
      constraints.push_back(vorn::Vec2i(first + int(i), first + int((i + 1) % poly.size())));
    }
  }
  if (points.size() < 3) return;
  std::vector<Vec2> all = points;
  auto triangles = plyvex::constrained_delaunay(all, constraints, true, {});
  auto place = [&](const Vec2& q, double z) {
    Vec3 p;
    for (int r = 0; r < 3; ++r) p[r] = frame(r, 0) * q[0] + frame(r, 1) * q[1] + frame(r, 2) * (depth + z);
    return mesh.add_vertex(p);
  };
  for (const auto& t : triangles) {
    Vec2 c = (all[t[0]] + all[t[1]] + all[t[2]]) * (1.0 / 3);
    if (!inside_even_odd(loops, c)) continue;
    auto a0 = place(all[t[0]], 0), a1 = place(all[t[1]], 0), a2 = place(all[t[2]], 0);
    auto b0 = place(all[t[0]], thickness), b1 = place(all[t[1]], thickness), b2 = place(all[t[2]], thickness);
    mesh.add_face(a0, a2, a1);
    mesh.add_face(b0, b1, b2);
  }
  for (const auto& loop : loops)
    for (size_t i = 0; i < loop.size(); ++i) {
      const Vec2 &p = loop[i], &q = loop[(i + 1) % loop.size()];
      auto p0 = place(p, 0), q0 = place(q, 0), p1 = place(p, thickness), q1 = place(q, thickness);
      mesh.add_face(p0, q0, q1);
      mesh.add_face(p0, q1, p1);
    }
}

// The parts of the plans as boards in model space (slices and slabs), or
// flat on the sheets (panels, whose parts have no place in the model).
vorn::trimesh_p parts_mesh(const plans_t& plans, double thickness) {
  vorn::trimesh_p mesh = vorn::new_<vorn::TriMesh>();
  if (!plans.result.slices.empty()) {
    for (const auto& slice : plans.result.slices)
      if (slice)
        for (const auto& part : slice->parts)
          if (part) add_board(*mesh, part->polygons, slice->frame, slice->depth, thickness);
  } else {
    plyvex::mat_t<3> flat{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double offset = 0;
    for (const auto& part : plans.result.parts) {
      if (!part) continue;
      std::vector<std::vector<Vec2>> moved = part->polygons;
      for (auto& poly : moved)
        for (auto& p : poly) p[0] += offset;
      add_board(*mesh, moved, flat, 0, thickness);
      offset += (part->bbox.max[0] - part->bbox.min[0]) + 0.5;
    }
  }
  return mesh;
}

// The compute of plans that are already there: nothing to run, the
// finalizer is posted at once without waiting for the engine thread.
class computed_operation_t : public async_operation_t {
 public:
  explicit computed_operation_t(std::shared_ptr<const plans_t> plans) : plans_(std::move(plans)) {}
  bool start_with_finalizer(std::function<void()> finalizer) override {
    if (started_) return false;
    started_ = true;
    if (finalizer) post_to_main_thread(std::move(finalizer));
    return true;
  }
  bool finalize_op() override { return started_ && plans_->ok; }
  std::string error_text() const override { return plans_->ok ? std::string() : plans_->error; }

 private:
  std::shared_ptr<const plans_t> plans_;
  bool started_ = false;
};

// The text of plans that could not be made.
std::string failure_text(const plans_t& plans) {
  return plans.error.empty() ? std::string("The technique made no part to cut.") : plans.error;
}

// The operation of "fabComputeAsync": the plans of the current revision,
// computed on the engine thread on a copy of the values and the model, taken
// by the engine on the main thread.
std::string compute_operation(engine_t& e) {
  if (e.plans_current()) {
    std::string id = add_async_operation(std::make_unique<computed_operation_t>(e.plans));
    e.operations.push_back(id);
    return id;
  }
  const unsigned long revision = e.document.revision();
  const int mode = static_cast<int>(numeric_value(e.document.props(), "sliceMode"));
  auto props = boost::shared_ptr<plyvex::prop_manager>(plyvex::copy_props(e.document.props()));
  // The model's handles count without locks: the engine thread gets a copy
  // of its own, made here.
  vorn::trimesh_p sized = e.sized_mesh();
  auto model = std::make_shared<vorn::trimesh_p>(sized ? sized->copy() : vorn::trimesh_p());
  auto result = std::make_shared<std::shared_ptr<const plans_t>>();
  auto shared = e.background;
  // Cancelling the operation cancels the technique's run through its run
  // context, also inside its long loops.
  auto context = std::make_shared<plyvex::run_context>();
  return e.add_operation(
      [props, model, result, shared, revision, mode, context](std::atomic<bool>& cancel) {
        {
          // A background compute of this revision that ended is taken.
          std::lock_guard<std::mutex> lock(shared->mutex);
          if (shared->done && shared->done->revision == revision && shared->done->slice_mode == mode)
            *result = shared->done;
        }
        if (*result) return;
        if (cancel) throw plyvex::cancelled_error("compute");
        vorn::trimesh_p own = std::move(*model);
        auto plans = compute_plans(*props, std::move(own), revision, *context);
        if (cancel || plans->cancelled) throw plyvex::cancelled_error("compute");
        *result = std::move(plans);
      },
      [&e, result] {
        const std::shared_ptr<const plans_t> plans = *result;
        e.adopt_plans(plans);
        if (!plans->ok) throw std::runtime_error(failure_text(*plans));
      },
      {}, [context] { context->cancel = true; });
}

}  // namespace

void register_plan_functions(engine_t& e) {
  auto reg = register_engine_function;
  // -> operation identifier of the compute of the current plans; its
  // finalizer comes at once when they are computed and unchanged.
  reg("fabComputeAsync", [&e](const args_t&) { return value_t(compute_operation(e)); });
  // Whether the plans of the current design are computed (the plan
  // functions then answer without computing).
  reg("fabPlansComputed", [&e](const args_t&) { return value_t(e.plans_current()); });
  // Whether a compute of the plans of the current design runs in the
  // background ("onComputeChanged" tells when that changes), and its cancel.
  reg("fabComputeBusy", [&e](const args_t&) { return value_t(e.compute_busy()); });
  reg("cancelCompute", [&e](const args_t&) {
    e.cancel_compute();
    return value_t();
  });
  reg("fabPipelineNumberofPages", [&e](const args_t&) {
    auto plans = e.current_plans();
    return value_t(plans->ok ? static_cast<int>(plans->sheets.size()) : 0);
  });
  // Writes the plans where the user chooses: (type, DXF unit index).
  reg("writeOutputFile", [&e](const args_t& a) {
    std::string type = a.empty() ? "pdf" : a[0].string_value();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int unit = a.size() > 1 ? static_cast<int>(a[1].int_value()) : 0;
    // A caller that names the folder shows the failure itself; the reason
    // stays with "lastPlansError".
    const std::string given = a.size() > 2 ? a[2].string_value() : std::string();
    e.last_plans_error.clear();
    e.last_plans_files.clear();
    auto fail = [&e, &given](const std::string& reason) {
      e.last_plans_error = reason;
      if (given.empty()) e.show_error("Couldn't write the cut plans.", reason);
      return value_t(false);
    };
    auto plans = e.current_plans();
    if (!plans->ok) return fail(plans->error);
    std::string dir = given;
    if (dir.empty() && e.options.choose_folder) dir = e.options.choose_folder("Choose a folder for the cut plans");
    if (dir.empty()) return value_t(false);
    std::string title = e.document.filename().empty()
                            ? std::string("untitled")
                            : boost::filesystem::path(e.document.filename()).stem().string();
    try {
      e.thread.run_sync([&] { e.last_plans_files = write_plans(*plans, dir, title, type, unit); });
    } catch (const std::exception& ex) {
      return fail(ex.what());
    }
    return value_t(true);
  });
  reg("lastPlansError", [&e](const args_t&) { return value_t(e.last_plans_error); });
  // The files the last "writeOutputFile" wrote.
  reg("lastPlansFiles", [&e](const args_t&) {
    value_t::list_t files;
    for (const std::string& f : e.last_plans_files) files.push_back(value_t(f));
    return value_t(files);
  });
  // ("<dir>/<title>.<type>", unit) -> whether the plans were written there.
  reg("exportPlans", [&e](const args_t& a) {
    namespace fs = boost::filesystem;
    fs::path path(a.at(0).string_value());
    int unit = a.size() > 1 ? static_cast<int>(a[1].int_value()) : 0;
    std::string type = path.extension().string();
    if (!type.empty()) type = type.substr(1);
    auto plans = e.current_plans();
    if (!plans->ok || path.stem().empty()) return value_t(false);
    try {
      e.thread.run_sync([&] { write_plans(*plans, path.parent_path().string(), path.stem().string(), type, unit); });
    } catch (const std::exception& ex) {
      qWarning("moravi: plans not exported: %s", ex.what());
      return value_t(false);
    }
    return value_t(true);
  });
  // The turn of the plan's layout the user chose (degrees): the output
  // stage's sheet view and the print job draw it.
  reg("planRotation", [&e](const args_t&) { return value_t(e.plan_rotation); });
  reg("setPlanRotation", [&e](const args_t& a) {
    const double angle = a.empty() ? 0.0 : a[0].double_value();
    if (!std::isfinite(angle) || angle == e.plan_rotation) return value_t();
    e.plan_rotation = angle;
    e.raise("onSceneChanged");
    return value_t();
  });
  // (0, list of 21 numbers; element 19 the turn in degrees) -> plan paths.
  reg("drawPreview", [&e](const args_t& a) {
    double rotation = 0;
    if (a.size() > 1 && a[1].list().size() > 19) rotation = a[1].list()[19].double_value();
    auto plans = e.current_plans();
    auto paths = std::make_shared<plan_paths_t>();
    e.thread.run_sync([&] { *paths = draw_plans(*plans, rotation); });
    return value_t(std::shared_ptr<const plan_paths_t>(paths));
  });
  // Mesh exports of the parts: the user chooses the file.
  auto export_parts = [&e](int mode_low, int mode_high, const std::string& extension) {
    return [&e, mode_low, mode_high, extension](const args_t&) {
      auto plans = e.current_plans();
      if (!plans->ok || plans->slice_mode < mode_low || plans->slice_mode > mode_high) return value_t(false);
      std::string path = e.options.choose_file_to_save
                             ? e.options.choose_file_to_save("Export the parts", "parts." + extension, extension)
                             : "";
      if (path.empty()) return value_t(false);
      if (plyvex::mesh_output_format(path).empty()) path += "." + extension;
      double thickness = numeric_value(e.document.props(), "stock_depth");
      try {
        e.thread.run_sync([&] { plyvex::write_mesh_file(path, *parts_mesh(*plans, thickness)); });
      } catch (const std::exception& ex) {
        e.show_error("Couldn't export the parts.", ex.what());
        return value_t(false);
      }
      return value_t(true);
    };
  };
  reg("fabSlicesSTLExport", export_parts(1, 4, "stl"));
  reg("fabSlicesOBJExport", export_parts(1, 4, "obj"));
  reg("fabPanelsSTLExport", export_parts(5, 5, "stl"));
  reg("fabPanelsOBJExport", export_parts(5, 5, "obj"));
  reg("fabThreeDSlicesSTLExport", export_parts(6, 6, "stl"));
  reg("fabThreeDSlicesOBJExport", export_parts(6, 6, "obj"));
}

}  // namespace moravi
