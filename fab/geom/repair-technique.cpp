/*
 * Runs the repair of a model as a fixed chain of in-place edits on one working copy, and
 * separately writes a finished mesh to disk. The property table filled by install is read back by
 * name and type when run_stages starts. After the repair, run_further_steps applies the extras
 * that were asked for; each one that changes the surface adds a fresh count of holes and crossings
 * to the report. The first step that fails ends the run before result.mesh and result.ok are set.
 * The file writer shares no state with the run.
 */
#include "fab/geom/repair-technique.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <boost/filesystem.hpp>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/decimate.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/relax.h"
#include "fab/geom/repair.h"
#include "fab/geom/shrinkwrap.h"
#include "fab/geom/stl.h"
#include "fab/geom/symmetry.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// Help group of the repair settings (the host titles it).
constexpr int repair_category = 5;
// A remeshing target this fine against the model would make more faces
// than this (faces of edge L have area sqrt(3)/4 L^2): refused.
constexpr double max_remesh_faces = 2e6;

// Registers one setting under the repair group and hands the property back, so that a call can go
// on to limit it through bound or set_min.
template <class T>
boost::shared_ptr<prop_t<T>> add(prop_manager& props, const char* name, const T& value, const char* units,
                                 const char* help) {
  auto p = props.add_prop<T>(name, value, true);
  p->category = repair_category;
  p->units = units;
  p->help = help;
  return p;
}

// T is deduced from the property and from both limits, so the three must agree: a double setting
// needs 0.0 and 1.0, as 0 and 1 would not compile.
template <class T>
void bound(const boost::shared_ptr<prop_t<T>>& p, const T& lo, const T& hi) {
  p->set_min(lo);
  p->set_max(hi);
}

// The settings of one run, read at its start.
struct repair_settings {
  double bubble_fraction, skinny_degrees, short_fraction, offset_fraction;
  bool shrinkwrap, shrinkwrap_relax;
  double shrinkwrap_distance, shrinkwrap_min_spacing, shrinkwrap_max_spacing;  // fractions of the box diagonal
  int decimate;                                                                // target faces; 0: no decimation
  double decimate_normal_deviation;                                            // degrees
  bool remesh;
  double remesh_length;  // model units; 0: the mean edge length
  bool symmetry;

  // Names and types must match those given to add in install. The settings output and overwrite
  // are left out, since the stages do not use them.
  explicit repair_settings(const prop_manager& props)
      : bubble_fraction(props.get_value_of<double>("bubble_fraction")),
        skinny_degrees(props.get_value_of<double>("skinny_degrees")),
        short_fraction(props.get_value_of<double>("short_fraction")),
        offset_fraction(props.get_value_of<double>("offset_fraction")),
        shrinkwrap(props.get_value_of<bool>("shrinkwrap")),
        shrinkwrap_relax(props.get_value_of<bool>("shrinkwrap_relax")),
        shrinkwrap_distance(props.get_value_of<double>("shrinkwrap_distance")),
        shrinkwrap_min_spacing(props.get_value_of<double>("shrinkwrap_min_spacing")),
        shrinkwrap_max_spacing(props.get_value_of<double>("shrinkwrap_max_spacing")),
        decimate(props.get_value_of<int>("decimate")),
        decimate_normal_deviation(props.get_value_of<double>("decimate_normal_deviation")),
        remesh(props.get_value_of<bool>("remesh")),
        remesh_length(props.get_value_of<double>("remesh_length")),
        symmetry(props.get_value_of<bool>("symmetry")) {}
};

double diagonal(const vorn::TriMesh& mesh) {
  const auto box = mesh.bounding_box();
  // An empty box has no usable corners; 0 stands for a mesh without extent.
  return box.empty() ? 0.0 : (box.max - box.min).magnitude();
}

// "<label>: 1 hole, 0 intersections, 12 triangles".
std::string error_line(const char* label, vorn::TriMesh& mesh) {
  size_t holes = 0, crossings = 0;
  for (const mesh_error_p& e : find_mesh_errors(mesh)) {
    // The errors come as one mixed list, so the kind is found by the dynamic type; an error of
    // neither kind is not counted.
    if (dynamic_cast<const hole_error_t*>(e.get())) holes++;
    if (dynamic_cast<const intersection_error_t*>(e.get())) crossings++;
  }
  return vorn::format_helper("%s: %zu hole%s, %zu intersection%s, %zu triangles\n", label, holes,
                             holes == 1 ? "" : "s", crossings, crossings == 1 ? "" : "s", size_t(mesh.n_faces()));
}

void remesh(vorn::TriMesh& mesh, double length) {
  // Zero means the mean edge length of the mesh as it stands now, after any wrap and decimation,
  // not of the model as read.
  const double target = length > 0 ? length : mesh.mean_edge_length();
  const double area = mesh.area();
  // Estimates the face count as the area over that of one equilateral triangle. For area 6 and
  // target 0.01 this is 6 / 0.0000433, about 139,000 faces, and passes; target 0.001 gives about
  // 13.9 million and is refused. Written as !(target > 0), the test also stops a NaN, and it comes
  // first so that a zero target is never divided by.
  if (!(target > 0) || area / (std::sqrt(3.0) / 4 * target * target) > max_remesh_faces)
    throw invalid_input_error(vorn::format_helper(
        "remesh_length %g is too short for a model of area %g: more than %g faces", target, area, max_remesh_faces));
  relax(mesh, relax_shrinkwrap_options(target));
}

class repair_technique_t : public technique {
 public:
  const char* name() const override { return "repair"; }
  const char* summary() const override {
    return "repairs the model (holes, bad faces, self-intersections) and writes it as STL or OBJ";
  }

  std::string help(const prop_manager&) const override {
    return "The model is read (welded and zipped), repaired (holes filled, orientation fixed, small\n"
           "components, slivers and thin parts removed, self-intersections resolved) and its holes and\n"
           "intersections are counted before and after. Then, as asked and in this order:\n"
           "  -shrinkwrap    one closed wrap around the model\n"
           "  -decimate N    at most N triangles\n"
           "  -remesh        edges of about -remesh_length\n"
           "  -symmetry      the mirror plane is found and printed\n"
           "The model is written to -output (.stl: binary STL, .obj) through a temporary file renamed into\n"
           "place; the model file itself is never the output, an existing file only with -overwrite.\n"
           "A step that fails fails the run (exit code 4); nothing is written then.\n";
  }
  std::vector<output_file> files() const override {
    return {{"-output FILE", "the repaired model (.stl or .obj), not in -output_dir", false}};
  }
  output_road road() const override { return output_road::model; }

  void install(prop_manager& props) const override {
    add<std::string>(props, "output", std::string(), "",
                     "file the repaired model is written to (required); its extension chooses the format:\n"
                     ".stl (binary STL) or .obj; never the model itself");
    add<bool>(props, "overwrite", false, "", "replace the output file when it exists already");
    bound(add<double>(props, "bubble_fraction", 0.01, "",
                      "loose components enclosing less than this fraction of the model's volume are removed"),
          0.0, 1.0);
    // A triangle has at most one corner wider than 90 degrees, so with this lower limit no face
    // can offer two edges for flipping.
    bound(add<double>(props, "skinny_degrees", 175.0, "deg",
                      "edges opposite a corner wider than this are flipped away"),
          90.0, 180.0);
    bound(add<double>(props, "short_fraction", 1e-4, "",
                      "edges up to this fraction of the model's box diagonal are collapsed"),
          0.0, 0.1);
    bound(add<double>(props, "offset_fraction", 0.0, "",
                      "the surface is moved out by this fraction of the box diagonal while it is\n"
                      "resolved, and back in afterwards (0: not moved)"),
          0.0, 0.1);
    add<bool>(props, "shrinkwrap", false, "",
              "after the repair, replace the model by one closed wrap around it (bridges gaps)");
    bound(add<double>(props, "shrinkwrap_distance", 0.02, "",
                      "gaps narrower than about twice this fraction of the box diagonal are bridged"),
          0.0, 1.0);
    // With the defaults the spacing is 0.02 / 2 = 0.01, just on the finest limit. A distance of
    // 0.1 would give 0.05, cut to the coarsest 0.02; a distance of 0.01 would give 0.005, raised
    // to 0.01. The lower limit of 1e-4 keeps the spacing above zero.
    bound(add<double>(props, "shrinkwrap_min_spacing", 0.01, "",
                      "finest grid spacing of the wrap, a fraction of the box diagonal; the spacing is\n"
                      "shrinkwrap_distance / 2 kept within the finest and the coarsest"),
          1e-4, 1.0);
    bound(add<double>(props, "shrinkwrap_max_spacing", 0.02, "",
                      "coarsest grid spacing of the wrap, a fraction of the box diagonal"),
          1e-4, 1.0);
    add<bool>(props, "shrinkwrap_relax", true, "", "remesh the wrap at its grid spacing");
    add<int>(props, "decimate", 0, "",
             "after the repair (and wrap), collapse edges until the model has at most this\n"
             "many triangles, or no collapse is allowed (0: no decimation)")
        ->set_min(0);
    bound(add<double>(props, "decimate_normal_deviation", 45.0, "deg",
                      "a collapse may turn no face's normal by more than this"),
          0.0, 180.0);
    add<bool>(props, "remesh", false, "",
              "then remesh towards edges of remesh_length, keeping sharp edges and corners");
    add<double>(props, "remesh_length", 0.0, "in",
                "target edge length of -remesh, in the model's units after -scale and\n"
                "-longest_side (0: the mean edge length of the repaired model)")
        ->set_min(0.0);
    add<bool>(props, "symmetry", false, "", "finally find the model's mirror plane and print it (the model is kept)");
  }

  // Each type repeats the one given to add in install for the same name. The list goes beyond that
  // table: scale, longest_side and is_console are declared here but not added there.
  std::vector<property_use> reads() const override {
    return {
        {"output", typeid(std::string)},          {"overwrite", typeid(bool)},
        {"bubble_fraction", typeid(double)},      {"skinny_degrees", typeid(double)},
        {"short_fraction", typeid(double)},       {"offset_fraction", typeid(double)},
        {"shrinkwrap", typeid(bool)},             {"shrinkwrap_distance", typeid(double)},
        {"shrinkwrap_min_spacing", typeid(double)}, {"shrinkwrap_max_spacing", typeid(double)},
        {"shrinkwrap_relax", typeid(bool)},       {"decimate", typeid(int)},
        {"decimate_normal_deviation", typeid(double)}, {"remesh", typeid(bool)},
        {"remesh_length", typeid(double)},        {"symmetry", typeid(bool)},
        {"scale", typeid(double)},                {"longest_side", typeid(double)},
        {"is_console", typeid(bool)},
    };
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const repair_settings s(props);
    // The input is const and the steps edit in place, so they all work on this one copy and the
    // caller's mesh stays unchanged.
    vorn::Ref<vorn::TriMesh> work = mesh.copy();
    context.stage("checking the model");
    result.report += error_line("as read", *work);
    context.stage("repairing");
    // A failed repair ends the run here: the report keeps its line for the model as read, and no
    // further step sees the damaged copy.
    if (!guarded_step("repair", result.errors, [&] {
          repair_mesh(*work, s.bubble_fraction, s.skinny_degrees, s.short_fraction, s.offset_fraction);
        }))
      return;
    context.stage("checking the repair");
    result.report += error_line("repaired", *work);
    if (!run_further_steps(s, *work, context, result)) return;
    // Reached only when the repair and each requested step succeeded, so a half-processed mesh is
    // never handed on.
    result.mesh = work;
    result.ok = true;
  }

 private:
  // The steps after the repair, each as asked, in the documented order.
  static bool run_further_steps(const repair_settings& s, vorn::TriMesh& work, run_context& context,
                                technique_result& result) {
    const double inf = std::numeric_limits<double>::infinity();
    if (s.shrinkwrap) {
      context.stage("shrinkwrapping");
      // Measured on the repaired mesh, as the repair may have removed parts and shrunk the box.
      // With a diagonal of 10 the default distance 0.02 becomes 0.2 in model units, and the
      // spacing limits become 0.1 and 0.2.
      const double d = diagonal(work);
      if (!guarded_step("shrinkwrap", result.errors, [&] {
            shrinkwrap(work, s.shrinkwrap_distance * d, s.shrinkwrap_min_spacing * d, s.shrinkwrap_max_spacing * d,
                       s.shrinkwrap_relax);
          }))
        return false;
      result.report += error_line("wrapped", work);
    }
    // Only a positive target gets in, so the cast to size_t below cannot wrap.
    if (s.decimate > 0) {
      context.stage("decimating");
      if (!guarded_step("decimation", result.errors,
                [&] { decimate_to_faces(work, size_t(s.decimate), s.decimate_normal_deviation, inf); }))
        return false;
      result.report += error_line("decimated", work);
    }
    if (s.remesh) {
      context.stage("remeshing");
      // The length check of remesh throws inside the guarded step, so a length that is too short
      // ends as an error record like other failures, before any edge is changed.
      if (!guarded_step("remeshing", result.errors, [&] { remesh(work, s.remesh_length); })) return false;
      result.report += error_line("remeshed", work);
    }
    if (s.symmetry) {
      context.stage("finding the symmetry plane");
      // Declared outside the lambda, which fills it by reference, because the report line below
      // still needs it.
      plane_t plane;
      if (!guarded_step("symmetry", result.errors, [&] {
            // Two passes: the search supplies only the normal, and the snapping starts from that
            // direction and returns the plane that is printed.
            plane = snap_global_symmetry_plane(work, find_global_symmetry_plane(work).n);
          }))
        return false;
      result.report += vorn::format_helper("symmetry plane: point (%.9g, %.9g, %.9g), normal (%.9g, %.9g, %.9g)\n",
                                           plane.p.x, plane.p.y, plane.p.z, plane.n.x, plane.n.y, plane.n.z);
    }
    return true;
  }
};

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

const technique& repair_technique() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const repair_technique_t the_technique;
  return the_technique;
}

std::string mesh_output_format(const std::string& path) {
  const std::string ext = lower(extension(path));
  // The comparison is with the bare lower-case extension, without a dot: "Part.STL" gives "stl",
  // while "part.ply" or a name without extension gives an empty string, which callers take as a
  // refusal.
  return ext == "stl" || ext == "obj" ? ext : std::string();
}

void write_mesh_file(const std::string& path, const vorn::TriMesh& mesh) {
  namespace fs = boost::filesystem;
  const std::string format = mesh_output_format(path);
  // Refused before anything is created on disk, and outside the try block, so the caller gets
  // invalid_input_error and not the runtime_error made below.
  if (format.empty())
    throw invalid_input_error("cannot write '" + path + "': the name must end in .stl or .obj");
  // Same folder, so the rename replaces the file in one step; the writers
  // choose their format by the extension, which the name keeps.
  const fs::path target(path);
  fs::path temporary;
  // The empty path lets the first round in; later rounds run only while the name just drawn is
  // taken, 16 draws at most. unique_path turns each % into a random hex digit, so "out/part.stl"
  // may become "out/.part-3f9a01c7.part.stl". A bare file name has an empty parent path and stays
  // in the current folder.
  for (int attempt = 0; attempt < 16 && (temporary.empty() || fs::exists(temporary)); attempt++)
    temporary = target.parent_path() / fs::unique_path("." + target.stem().string() + "-%%%%%%%%.part." + format);
  // The loop can also end with its last draw taken, and writing then would overwrite a file that
  // belongs to something else.
  if (fs::exists(temporary)) throw std::runtime_error("cannot write '" + path + "': no free temporary name");
  try {
    if (format == "stl") write_stl(temporary.string(), triangles(mesh), true);
    else write_mesh(temporary.string(), mesh);
    // Comes last, after the writer has returned, so an error while writing leaves an existing file
    // at the target untouched.
    fs::rename(temporary, target);
  } catch (const std::exception& e) {
    boost::system::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot hide the error
    // that led here. When the writer never created the file, there is simply nothing to remove.
    fs::remove(temporary, ignored);
    // Writer and rename errors of different types leave as one type, with the requested path in
    // front and the original text kept.
    throw std::runtime_error("cannot write '" + path + "': " + e.what());
  }
}

}  // namespace plyvex
