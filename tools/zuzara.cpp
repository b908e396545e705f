// zuzara: runs a construction technique on a triangle mesh (STL, OBJ, ...)
// and writes the nested cut plans, one file per sheet.
//
//   zuzara <technique> MODEL [-name value ...]
//   zuzara slice MODEL -pages N -fit_pages [-name value ...]
//   zuzara repair MODEL -output FILE [-name value ...]
//   zuzara --help | zuzara <technique> --help
//
// Every setting is a property of the technique's table or of the host table
// (plyvex::install_host_properties), given as "-name value" (a bool may
// stand alone as "-name"); values are checked as they are set. Progress goes
// to standard error, one line per stage (a bar on a terminal); the summary
// to standard output. Exit codes are listed in the help text (exit_code
// below).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/auxv.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/edge-joinery.h"
#include "fab/geom/edges-technique.h"
#include "fab/geom/layout.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/page.h"
#include "fab/geom/paneler.h"
#include "fab/geom/plan-set.h"
#include "fab/geom/plotter.h"
#include "fab/geom/print.h"
#include "fab/geom/repair-technique.h"
#include "fab/geom/sheet-file.h"
#include "fab/geom/slice-technique.h"
#include "fab/geom/technique.h"
#include "fab/geom/zuzara-scale.h"
#include "fab/geom/zuzara.h"
#include "vorn/format.h"

namespace {

using plyvex::prop_manager;
using vorn::Vec2;
using vorn::Vec3;

enum exit_code {
  exit_done = 0,
  exit_internal = 1,   // a fault of this program
  exit_usage = 2,      // bad command line: unknown command or property, bad or out-of-bounds value
  exit_model = 3,      // the model cannot be read, holds no triangles, or (-fit_pages) encloses no volume
  exit_run = 4,        // the run failed (its errors are listed) or gave no part
  exit_budget = 5,     // the parts do not fit on the "pages" budget
  exit_output = 6,     // a cut-plan file or the -output model could not be written, converted or put in place
};

struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct output_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Former names of host properties, still accepted on the command line.
const std::pair<const char*, const char*> renamed[] = {{"output_folder", "output_dir"}, {"output_format", "format"}};

bool is_host_property(const std::string& name) {
  const auto& names = plyvex::host_property_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// ---- Help -------------------------------------------------------------------

template <class T>
const plyvex::prop_t<T>* as(const plyvex::base_prop* p) {
  return dynamic_cast<const plyvex::prop_t<T>*>(p);
}

std::string num(double x) {
  if (std::isinf(x)) return x > 0 ? "+inf" : "-inf";
  return vorn::format_helper("%g", x);
}

// The default as it is typed on the command line, and the bounds.
void describe_value(const plyvex::base_prop* p, std::string& def, std::string& bounds) {
  bounds = plyvex::bounds_text(*p);
  if (auto q = as<bool>(p)) {
    def = q->default_value ? "true" : "false";
  } else if (auto q = as<int>(p)) {
    def = std::to_string(q->default_value);
  } else if (auto q = as<double>(p)) {
    def = num(q->default_value);
  } else if (auto q = as<Vec3>(p)) {
    def = num(q->default_value.x) + "," + num(q->default_value.y) + "," + num(q->default_value.z);
  } else if (auto q = dynamic_cast<const plyvex::enum_prop_t*>(p)) {
    def = q->default_value;
  } else if (auto q = as<std::string>(p)) {
    def = "\"" + q->default_value + "\"";
  } else if (auto q = as<std::vector<double>>(p)) {
    def = q->default_value.empty() ? "(empty)" : "...";
    bounds = "comma-separated numbers";
  } else if (auto q = as<std::vector<Vec2>>(p)) {
    def = q->default_value.empty() ? "(empty)" : "...";
    bounds = "comma-separated x,y pairs";
  } else if (auto q = as<std::vector<std::string>>(p)) {
    def = q->default_value.empty() ? "(empty)" : "...";
    bounds = "set by the desktop application only";
  }
}

const char* category_title(int category) {
  switch (category) {
    case 0: return "Slicing frame";
    case 1: return "Guide points and lists";
    case 2: return "Slicing and structure";
    case 3: return "Stock, cutter and nesting";
    case 4: return "Marks and gaps in the cut files";
    case 5: return "Mesh repair";
  }
  return "Other";
}

std::string indent_lines(const std::string& text, const std::string& pad) {
  std::string out = pad;
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

void print_property(std::ostream& out, const plyvex::base_prop* p) {
  std::string def, bounds;
  describe_value(p, def, bounds);
  out << "  -" << p->name << " <" << p->type() << ">  default " << def;
  if (!p->units.empty()) out << " " << p->units;
  if (!bounds.empty()) out << "; " << bounds;
  if (p->advanced) out << "  [advanced]";
  out << "\n";
  if (!p->help.empty()) out << indent_lines(p->help, "      ") << "\n";
}

void print_general_help(std::ostream& out) {
  out << "zuzara: turns a triangle mesh into flat parts and writes nested cut plans.\n\n"
         "Usage:\n"
         "  zuzara <technique> MODEL [-name value ...]  run a technique on MODEL (STL, OBJ, OFF, PLY)\n"
         "  zuzara slice MODEL -pages N -fit_pages      slice at the largest scale that fits N sheets\n"
         "  zuzara repair MODEL -output FILE            write the repaired model (.stl or .obj)\n"
         "  zuzara --help | zuzara <technique> --help   this text\n\n"
         "Each -name value sets one property below (a bool may be given alone as -name).\n"
         "Lists are comma separated (-depths1 0.2,0.7). Lengths are inches.\n"
         "A misspelt name, a value of the wrong kind, outside its bounds or not finite is refused.\n\n"
         "Techniques:\n";
  for (const plyvex::technique* t : plyvex::techniques())
    out << "  " << t->name() << std::string(std::max<size_t>(2, 14 - std::strlen(t->name())), ' ') << t->summary()
        << "\n";
  out << "\n"
         "Exit codes:\n"
         "  0  done: every sheet written\n"
         "  1  internal fault of this program\n"
         "  2  usage error: unknown command or property, bad or out-of-bounds value, an edge\n"
         "     joinery kind not built\n"
         "  3  the model cannot be read or holds no triangles (with -fit_pages: or encloses no volume)\n"
         "  4  the slicing run failed (the errors are listed), or the repair failed; panels: the\n"
         "     symmetric cut or the joinery failed (a joinery kind not built yet among them); edges: a\n"
         "     degenerate edge or vertex (named), or the joinery failed\n"
         "  5  the parts do not fit on the sheet budget (-pages; with -fit_pages: at no scale tried)\n"
         "  6  a cut-plan file or the -output model could not be written or converted, or a file\n"
         "     this program did not write (or that changed since) is in the way (it is left as it was)\n";
}

// What the "slice" technique offers beyond its table.
void print_slice_help(std::ostream& out) {
  out << "Unless -slice_depth is given, stacked slices (is_waffle off) are one stock_depth apart.\n\n"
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
         "                      runs) at which the parts fit on N sheets, and prints it\n"
         "The sheet files are <output_dir>/<model>-sheet-<n>.<format>, the biscuit pieces'\n"
         "<output_dir>/<model>-biscuits-sheet-<n>.<format> (<model> is -filename when given).\n"
         "They are written under temporary names, each checked, then moved into place together\n"
         "and recorded in the folder's manifest <output_dir>/.<model>.plans. Only sheet files an\n"
         "earlier run recorded there and that are unchanged since are replaced or removed; any\n"
         "other file, one of those names included, is never touched (the run then stops with exit\n"
         "code 6). A failed or interrupted run leaves the earlier plans as they were.\n"
         "-output_folder and -output_format are the former names of -output_dir and -format.\n\n"
         "Nesting (-layout_algorithm):\n"
         "  simple       packs the parts' boxes on the sheets, part_offset + tool_diameter\n"
         "               around each (the default; the quickest)\n"
         "  holeFill     the same with part_offset around each, after smaller parts are\n"
         "               dropped into the holes of larger ones\n"
         "  advanced     physics nesting: each part falls onto the sheet and settles\n"
         "               against the others, so outlines interlock (slow for many parts)\n"
         "  combination  hole filling, then the physics nesting in rows, outlines widened\n"
         "               by tool_diameter and part_offset apart\n"
         "A part the nesting cannot place on a sheet fails the run (exit code 4) and is named.\n";
}

// What the techniques whose drivers write their own files offer beyond
// their tables.
void print_driver_help(std::ostream& out, const std::string& name, const prop_manager& props) {
  if (name == "panels")
    out << "The surface is cut into panels that unfold flat without overlapping; neighbouring panels\n"
           "are joined along their edges by the -joinery kind (listed below; a kind not built yet\n"
           "fails the run with exit code 4, as does a failed -symmetric cut).\n"
           "-pages N -fit_pages: panels at the largest scale (found by trial runs) that fits N sheets.\n"
           "Sheets: <output_dir>/<model>-panels-<n>.<format> (and <model>-labels-<n> with\n"
           "-is_separate_labels; -joinery puzzle -perforate: <model>-frames-<n> and\n"
           "<model>-flexures-<n> besides); DXF sheets keep the fold lines on their own layer\n"
           "\"fold-line\".\n"
        << plyvex::panel_joinery::describe_kinds(props);
  else if (name == "plates")
    out << "The model's planar regions become plates of the stock's thickness (stock_depth), joined\n"
           "by -joinery finger (box joints cut into the flat parts), dovetail or dowel (joints cut as\n"
           "solids; the sheets hold each plate's blank, holes through it included). The assembly order\n"
           "is printed by the parts' names, one step a line. A model with no plate, a plate the stock's\n"
           "thickness cannot make, or a joinery that fails (named plate or join) gives exit code 4.\n"
           "Sheets: <output_dir>/<model>-plates-<n>.<format>.\n";
  else if (name == "puzzle")
    out << "The model is voxelised (-count cubes along its longest side) and the voxels cut into flat\n"
           "pieces of up to four cubes, ordered so that each can be put in place from above.\n"
           "Sheets: <output_dir>/<model>-parts-<n>.<format>; a finer grid than -max_lattice_points\n"
           "allows is refused before the work starts (exit code 4).\n";
  else if (name == "edges") {
    out << "Each edge of the model becomes a member (a board, a rod, a tube) and each vertex a joint,\n"
           "built by the -joinery kind:\n";
    for (const plyvex::edge_joinery::joinery_kind_t& kind : plyvex::edge_joinery::joinery_kinds())
      out << "  " << kind.name << std::string(std::max<size_t>(2, 10 - std::strlen(kind.name)), ' ') << kind.summary
          << "\n";
    if (plyvex::edge_joinery::joinery_kinds().empty()) out << "  (no kind is built yet)\n";
    std::string unbuilt;
    for (const std::string& kind : plyvex::edge_joinery::all_joinery_kind_names())
      if (!plyvex::edge_joinery::find_joinery_kind(kind)) unbuilt += (unbuilt.empty() ? "" : ", ") + kind;
    if (!unbuilt.empty()) out << "Not built yet: " << unbuilt << ".\n";
    out << "A kind not built is refused with the list of the built ones (exit code 2).\n"
           "A zero-length edge, a vertex with one edge or two vertices at one point are named and\n"
           "fail the run (exit code 4). Files: <output_dir>/<model>-incidence.txt and the kind's\n"
           "other reports and sheets (<model>-boards-<n>.<format>, <model>-spiders...).\n";
  } else if (name == "lattice")
    out << "The closed model is filled with the nodes of a crystal lattice (-lattice_type), -size +\n"
           "-spacing apart. One page per layer: <output_dir>/<model>-layer-<n>.<format>, the top layer\n"
           "first; an open model or a distance of 0 or less is refused (exit code 4).\n";
  else if (name == "cores")
    out << "Lines along -mount_plane_normal, model diagonal / -n_strings apart, are drilled through the\n"
           "closed model; each stretch inside becomes a piece of a core, mounted by -mount_type.\n"
           "Sheets: <output_dir>/<model>-grid-0.<format> (the outline and a numbered mark per core;\n"
           "<model>-grid-r<row>-c<column> tiles when larger than the stock), <model>-lengths-<n>\n"
           "(every core to scale; with -output_type cutfile the strips nested on core stock) and\n"
           "<model>-cores.txt (the pieces of each core). Settings that lay no lattice (n_strings below 1,\n"
           "a zero or parallel mount_plane_up) exit with code 2; an open model, or more cores than\n"
           "-max_lattice_points / 100, is refused before the work starts (exit code 4). The shape,\n"
           "hang_mesh, fill_spacing and node_plane settings describe the cores for the desktop\n"
           "application; these sheets do not use them.\n";
  else if (name == "strands")
    out << "One closed chain of small cubes or tetrahedra (-strand_type) through the cells of a cubic\n"
           "lattice (-lattice_spacing, -lattice_origin, -lattice_normal, -lattice_up) inside the closed\n"
           "model, each element sharing a face with the next. One text file:\n"
           "<output_dir>/<model>-strand.txt, one line per element (cell, element, mirror type, joint\n"
           "state, position, joint rotations). An open or empty model, a spacing of 0 or less, a finer\n"
           "lattice than -max_lattice_points allows or no cell inside is refused (exit code 4).\n";
  else
    return;
  out << "Only files an earlier run of the same command and model wrote, and that are unchanged\n"
         "since, are replaced (recorded in <output_dir>/.<model>-<command>.plans); any other file of\n"
         "one of those names stops the run before anything is written (exit code 6).\n";
}

// What the "repair" technique offers beyond its table.
void print_repair_help(std::ostream& out) {
  out << "The model is read (welded and zipped), repaired (holes filled, orientation fixed, small\n"
         "components, slivers and thin parts removed, self-intersections resolved) and its holes and\n"
         "intersections are counted before and after. Then, as asked and in this order:\n"
         "  -shrinkwrap    one closed wrap around the model\n"
         "  -decimate N    at most N triangles\n"
         "  -remesh        edges of about -remesh_length\n"
         "  -symmetry      the mirror plane is found and printed\n"
         "The model is written to -output (.stl: binary STL, .obj) through a temporary file renamed into\n"
         "place; the model file itself is never the output, an existing file only with -overwrite.\n";
}

// What the "slice3d" technique reads of the slicer's table.
void print_slice3d_help(std::ostream& out) {
  out << "The model is cut into slabs -slice_depth thick (unless given: stock_depth) along -slice_normal;\n"
         "the cut face of each slab (its top; the bottom for the top slab) becomes a part named\n"
         "S-<slab> (S-<slab>-<k> when there are several). Dowels join the slabs at -dowel_points (x,y\n"
         "in the parts' plane), else at the points the automatic search suggests (-auto_dowels,\n"
         "printed); holes of -dowel_sides corners (4: square) for -dowel_diameter plus -kerf.\n"
         "Read besides: gap_spacing, gap_size, min_point_spacing, dowel_border_tolerance,\n"
         "dowel_area_tolerance, is_label_parts, layout_algorithm and the host properties; the slicer's\n"
         "other settings have no effect here. A model no thicker than one slab is refused (exit code 4).\n";
}

// The technique's own text (if any) and every property, the technique's by
// category, then the host's.
void print_technique_help(std::ostream& out, const plyvex::technique& technique, const prop_manager& props) {
  out << "\nzuzara " << technique.name() << ": " << technique.summary() << "\n";
  if (std::string(technique.name()) == "slice") print_slice_help(out);
  else if (std::string(technique.name()) == "repair") print_repair_help(out);
  else if (std::string(technique.name()) == "slice3d") print_slice3d_help(out);
  else print_driver_help(out, technique.name(), props);
  std::map<int, std::vector<const plyvex::base_prop*>> groups;
  std::vector<const plyvex::base_prop*> host;
  for (const auto& [name, p] : props.props) {
    if (is_host_property(name)) host.push_back(p.get());
    else groups[p->category].push_back(p.get());
  }
  for (const auto& [category, list] : groups) {
    out << "\n" << category_title(category) << ":\n";
    for (const plyvex::base_prop* p : list) print_property(out, p);
  }
  out << "\nHost properties (every technique):\n";
  for (const plyvex::base_prop* p : host) print_property(out, p);
}

// ---- Command line -------------------------------------------------------------

// Reads the -name value words into the properties, each value checked as it
// is set (plyvex::prop_manager::set_checked).
void parse_words(prop_manager& props, const std::vector<std::string>& given) {
  std::vector<std::string> texts;
  for (const std::string& word : given) {
    std::string text = word;
    for (const auto& [old_name, name] : renamed)
      if (word == std::string("-") + old_name || word == std::string("--") + old_name) text = std::string("-") + name;
    texts.push_back(text);
  }
  std::vector<const char*> words;
  for (const std::string& t : texts) words.push_back(t.c_str());
  props.check_values = true;
  auto begin = words.begin(), end = words.end();
  while (begin != end) {
    std::string word = *begin;
    if (word.size() < 2 || word[0] != '-')
      throw usage_error("expected a property as -name value, got '" + word + "'");
    try {
      props.parse_arg(begin, end);
    } catch (const std::exception& e) {  // property_error, argument_error, or a type with no text form
      throw usage_error(e.what());
    }
  }
}

// ---- Model --------------------------------------------------------------------

void read_model(vorn::TriMesh& mesh, const std::string& path) {
  boost::system::error_code ec;
  if (boost::filesystem::is_directory(path, ec)) throw std::runtime_error(path + " is a directory");
  if (!boost::filesystem::is_regular_file(path, ec)) throw std::runtime_error("no such file: " + path);
  auto defects = plyvex::safe_read_mesh(mesh, path, 1e-7, 1e-5, true, false, OpenMesh::IO::Options());
  if (mesh.n_faces() == 0) throw std::runtime_error("no triangles could be read from " + path);
  if (!defects.empty())
    std::fprintf(stderr, "model: %zu defect%s repaired while reading (first: %s)\n", defects.size(),
                 defects.size() == 1 ? "" : "s", defects[0]->description().c_str());
}

double size_model(vorn::TriMesh& mesh, prop_manager& props) {
  double longest = props.get_value_of<double>("longest_side"), scale = props.get_value_of<double>("scale");
  if (!(scale > 0) || !std::isfinite(scale)) throw usage_error("-scale must be a finite number greater than 0");
  if (!std::isfinite(longest)) throw usage_error("-longest_side must be finite");
  auto box = mesh.bounding_box();
  Vec3 extent = box.max - box.min;
  double side = std::max(extent.x, std::max(extent.y, extent.z));
  double factor = scale;
  if (longest > 0) {
    if (!(side > 0)) throw std::runtime_error("the model has no extent to scale");
    factor *= longest / side;
  }
  if (factor != 1) {
    mesh.scale(factor);
    // The curve is drawn on the model: it follows the model's size.
    if (props.has_prop("auto_scale_spline") && props.get_value_of<bool>("auto_scale_spline")) {
      std::vector<Vec2> spline = props.get_value_of<std::vector<Vec2>>("spline_points");
      for (Vec2& p : spline) p = p * factor;
      props.set_prop<std::vector<Vec2>>("spline_points", spline);
    }
  }
  std::fprintf(stderr, "model: %zu triangles, longest side %g in\n", size_t(mesh.n_faces()), side * factor);
  return factor;
}

// ---- Run ------------------------------------------------------------------------

// The sheet lengths in use and the points per inch, checked before the run.
void check_sizes(const prop_manager& props) {
  std::vector<std::pair<std::string, double>> lengths;
  for (const char* name : {"stock_width", "stock_height"}) lengths.emplace_back(name, props.get_value_of<double>(name));
  double w = props.get_value_of<double>("page_width"), h = props.get_value_of<double>("page_height");
  if (!(w == -1 && h == -1)) lengths.insert(lengths.end(), {{"page_width", w}, {"page_height", h}});
  plyvex::check_plan_sizes(lengths, props.get_value_of<double>("unit_conversion"));
}

// Records that describe a plan that can still be cut (the parts do not all
// hold together) rather than a step that failed.
bool is_warning(const plyvex::error_p& e) {
  return dynamic_cast<const plyvex::slicer::multiple_components_error_t*>(e.get()) != nullptr;
}

void list_errors(const std::vector<plyvex::error_p>& errors, const std::vector<plyvex::slice_p>& slices) {
  for (const auto& e : errors) std::cout << (is_warning(e) ? "  warning: " : "  error: ") << e->str() << "\n";
  for (const auto& s : slices)
    for (const auto& p : s->parts)
      for (const auto& e : p->errors) std::cout << "  part " << p->name << ": " << e->str() << "\n";
}

// A failed run: what failed, then the warnings apart.
void list_failure(const std::vector<plyvex::error_p>& errors, const std::vector<plyvex::slice_p>& slices) {
  std::vector<plyvex::error_p> failures, warnings;
  for (const auto& e : errors) (is_warning(e) ? warnings : failures).push_back(e);
  std::cout << "The slicing run failed:\n";
  list_errors(failures, {});
  std::ostringstream rest;
  auto* old = std::cout.rdbuf(rest.rdbuf());
  list_errors(warnings, slices);
  std::cout.rdbuf(old);
  if (!rest.str().empty()) std::cout << "Warnings:\n" << rest.str();
}

// ---- Interrupts while plans are written ------------------------------------------

// Set by SIGINT/SIGTERM/SIGHUP while plans are written: the writing stops,
// its temporary files go and the earlier plans stay. At any other time the
// signal ends the program at once (no plan file is open then).
volatile std::sig_atomic_t interrupted = 0, writing_plans = 0;

void on_signal(int sig) {
  if (!writing_plans) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  interrupted = sig;
}

void catch_interrupts() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_signal);
}

// ---- Model output (a technique that changes the model installs "output") ------

// Refuses, before any work, an -output the model cannot go to: none given, a
// name of no mesh format, the model file itself, something other than a
// file, or an existing file without -overwrite.
void check_model_output(const prop_manager& props, const std::string& model) {
  namespace fs = boost::filesystem;
  const std::string output = props.get_value_of<std::string>("output");
  if (output.empty()) throw usage_error("-output FILE is required (.stl or .obj)");
  if (plyvex::mesh_output_format(output).empty())
    throw usage_error("-output " + output + ": the name must end in .stl or .obj");
  boost::system::error_code ignored;
  if (!fs::exists(fs::symlink_status(output, ignored))) return;
  if (fs::equivalent(model, output, ignored))
    throw usage_error("-output " + output + " is the model file itself: the model is never written over");
  if (!fs::is_regular_file(output, ignored)) throw usage_error("-output " + output + " exists and is not a file");
  if (!props.get_value_of<bool>("overwrite"))
    throw usage_error("-output " + output + " exists; give -overwrite to replace it");
}

// Lists the run's report and errors and writes the changed model.
int finish_model_run(const plyvex::technique& technique, const plyvex::technique_result& result,
                     const prop_manager& props) {
  std::cout << result.report;
  if (!result.ok || !result.mesh) {
    std::cout << "The " << technique.name() << " run failed:\n";
    list_errors(result.errors, {});
    return exit_run;
  }
  const std::string output = props.get_value_of<std::string>("output");
  try {
    plyvex::write_mesh_file(output, *result.mesh);
  } catch (const std::exception& e) {
    std::cout << "The model could not be written: " << e.what() << "\n";
    return exit_output;
  }
  std::cout << "written: " << output << " (" << result.mesh->n_faces() << " triangles)\n";
  return exit_done;
}

// PostScript sheets "<base>-<n>.ps", the one format the layout printer
// leaves to its caller. A sheet that cannot be written whole is removed and
// reported.
class ps_sheet_plotter : public plyvex::ps_plotter_t {
 public:
  ps_sheet_plotter(std::string base, std::vector<std::string>& written)
      : plyvex::ps_plotter_t(nullptr), base(std::move(base)), written(written) {}
  ~ps_sheet_plotter() override {
    if (file) {
      std::fclose(file);
      std::remove(name.c_str());
    }
  }
  void start_page(int page, int, const Vec2& size, const Vec2& margin, double scale, double line_width) override {
    name = vorn::format_helper("%s-%d.ps", base.c_str(), page);
    file = std::fopen(name.c_str(), "w");
    if (!file) throw output_error("cannot write " + name + ": " + std::strerror(errno));
    plyvex::write_ps_header(file, size, margin, scale, line_width, false);
  }
  void end_page(const Vec2&, double) override {
    plyvex::write_ps_footer(file);
    bool failed = std::ferror(file) != 0;
    failed = std::fclose(file) != 0 || failed;
    file = nullptr;
    if (failed) {
      std::remove(name.c_str());
      throw output_error("cannot write " + name + ": " + std::strerror(errno));
    }
    written.push_back(name);
  }

 private:
  std::string base, name;
  std::vector<std::string>& written;
};

// EPS sheets "<base>-<n>.eps", each handed to the run's conversions as soon
// as it is whole (for "pdf" and "dxf"; "eps" sheets stay as written). The
// files are those the layout printer writes for a base name; here the slices'
// and the biscuits' sheets share one set of conversions, so every sheet of
// the plan is converted side by side.
class converted_sheet_plotter : public plyvex::ps_plotter_t {
 public:
  converted_sheet_plotter(std::string base, std::string format, plyvex::sheet_conversions& conversions)
      : plyvex::ps_plotter_t(nullptr), base_(std::move(base)), format_(std::move(format)), conversions_(conversions) {}
  ~converted_sheet_plotter() override { file = nullptr; }  // sheet_ removes an unfinished sheet

  void start_page(int page, int, const Vec2& size, const Vec2& margin, double scale, double line_width) override {
    file = nullptr;
    sheet_.reset();
    sheet_ = std::make_unique<plyvex::sheet_file_t>(vorn::format_helper("%s-%d.eps", base_.c_str(), page));
    file = sheet_->get();
    plyvex::write_eps_header(file, size, margin, scale, line_width, false);
  }
  void end_page(const Vec2& size, double scale) override {
    if (!sheet_) throw std::logic_error("converted_sheet_plotter: end_page without a page");
    plyvex::write_eps_footer(file);
    file = nullptr;
    sheet_->close();
    const std::string name = sheet_->name();
    sheet_.reset();
    if (format_ != "eps") conversions_.add(name, format_, size, scale);
  }

 private:
  std::string base_, format_;
  plyvex::sheet_conversions& conversions_;
  std::unique_ptr<plyvex::sheet_file_t> sheet_;
};

// Gap kept around every sheet drawing (inches): room for the frame.
constexpr double sheet_gap = 0.25;

// Writes the sheets of the layout as "<base>-<n>.<format>" (base: a staging
// name of the plan set, which checks and places them). Sheets to convert are
// added to `conversions`; the caller waits for them.
void write_sheets(const plyvex::Layout_t& pages, const prop_manager& props, const std::string& base,
                  plyvex::sheet_conversions& conversions) {
  std::string format = props.get_value_of<std::string>("format");
  Vec2 sheet = plyvex::slicer::sheet_size(props);
  if (pages.empty()) return;
  std::fprintf(stderr, "writing %zu sheet%s\n", pages.size(), pages.size() == 1 ? "" : "s");
  plyvex::print_options options;
  options.colors = plyvex::all_colors;
  options.gap = sheet_gap;
  options.format = format;
  options.scale = props.get_value_of<double>("unit_conversion");
  // An interrupt stops the writing between sheets (see on_signal).
  options.callback = [](plyvex::plotter_t&, Vec2, Vec2, Vec2, double, int) {
    if (interrupted) throw output_error("interrupted");
  };
  if (format == "ps") {
    std::vector<std::string> written;
    ps_sheet_plotter plotter(base, written);
    plyvex::print(pages, sheet, sheet, plotter, options);
    return;
  }
  if (format == "none") return;
  if (format != "eps" && format != "pdf" && format != "dxf")
    throw output_error("unknown sheet format \"" + format + "\" (use eps, pdf, dxf or ps)");
  converted_sheet_plotter plotter(base, format, conversions);
  plyvex::print(pages, sheet, sheet, plotter, options);
}

// The biscuit pieces nested onto sheets of their own, with the clearance
// the cutter needs between any two parts. Pieces larger than the sheet are
// refused by the packing (part_does_not_fit_error).
plyvex::Layout_t layout_biscuits(const std::vector<plyvex::part_p>& pieces, const prop_manager& props) {
  if (pieces.empty()) return {};
  double clearance = props.get_value_of<double>("part_offset") + props.get_value_of<double>("tool_diameter");
  return plyvex::layout_parts_kdtree(pieces, plyvex::slicer::sheet_size(props), clearance, false);
}

// One line per stage on standard error; on a terminal the line is a bar
// redrawn as the stage advances.
class progress_printer {
 public:
  progress_printer() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~progress_printer() { finish(); }
  void operator()(const std::string& stage, double fraction) {
    if (stage != stage_) {
      finish();
      stage_ = stage;
      if (!terminal_) std::fprintf(stderr, "stage: %s\n", stage.c_str());
    }
    if (terminal_) {
      const int filled = int(std::clamp(fraction, 0.0, 1.0) * bar_width);
      std::fprintf(stderr, "\r%-12s [%s%s] %3d%%", stage.c_str(), std::string(size_t(filled), '#').c_str(),
                   std::string(size_t(bar_width - filled), ' ').c_str(), int(fraction * 100));
      std::fflush(stderr);
      open_ = true;
    }
  }
  void finish() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
  }

 private:
  static constexpr int bar_width = 30;
  bool terminal_;
  bool open_ = false;
  std::string stage_;
};

// The techniques whose drivers write their own sheet files.
bool writes_own_files(const plyvex::technique& technique) {
  const std::string name = technique.name();
  return name == "panels" || name == "plates" || name == "puzzle" || name == "lattice" || name == "cores" ||
         name == "strands" || name == "edges";
}

// A technique whose driver writes its own sheet files (panels, plates,
// puzzle, lattice, cores, strands, edges): its report lists them.
int run_driver(const plyvex::technique& technique, const vorn::TriMesh& mesh, prop_manager& props,
               const std::string& model) {
  if (props.get_value_of<std::string>("filename").empty()) props.set_prop<std::string>("filename", model);
  plyvex::technique_result result;
  {
    plyvex::run_context context;
    progress_printer printer;
    context.progress = [&printer](const std::string& stage, double fraction) { printer(stage, fraction); };
    try {
      result = technique.run(mesh, props, context);
    } catch (const plyvex::budget_exceeded_error& e) {
      printer.finish();
      const int pages = props.has_prop("pages") ? props.get_value_of<int>("pages") : 0;
      std::cout << "The parts do not fit on " << pages << " sheet" << (pages == 1 ? "" : "s") << " (" << e.what()
                << ").\n";
      return exit_budget;
    } catch (const plyvex::paneler_exit_t& e) {
      printer.finish();
      std::cout << "The " << technique.name() << " run failed: " << e.what() << "\n";
      return e.status == 3 ? exit_output : exit_run;
    } catch (const plyvex::output_not_written_error& e) {
      printer.finish();
      std::cout << "The cut plans could not be written: " << e.what() << "\n";
      return exit_output;
    } catch (const std::invalid_argument& e) {
      printer.finish();
      std::cerr << "zuzara: " << e.what() << "\n";
      return exit_usage;
    } catch (const std::exception& e) {
      printer.finish();
      std::cout << "The " << technique.name() << " run failed: " << e.what() << "\n";
      return exit_run;
    }
  }
  std::cout << result.report;
  if (!result.ok) {
    std::cout << "The " << technique.name() << " run failed" << (result.errors.empty() ? "." : ":") << "\n";
    list_errors(result.errors, {});
    return exit_run;
  }
  if (!result.errors.empty()) {
    std::cout << "Warnings:\n";
    list_errors(result.errors, {});
  }
  return exit_done;
}

int run(int argc, char** argv) {
  prop_manager props;
  plyvex::install_host_properties(props);
  props.set_prop<bool>("is_console", true);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto is_help = [](const std::string& a) { return a == "--help" || a == "-h" || a == "help"; };
  if (args.empty()) {
    std::cerr << "usage: zuzara <technique> MODEL [-name value ...]   (zuzara --help lists the techniques and "
                 "properties)\n";
    return exit_usage;
  }
  if (is_help(args[0])) {
    print_general_help(std::cout);
    for (const plyvex::technique* t : plyvex::techniques()) {
      prop_manager table;
      plyvex::install_host_properties(table);
      t->install(table);
      print_technique_help(std::cout, *t, table);
    }
    return exit_done;
  }
  const plyvex::technique* technique = plyvex::find_technique(args[0]);
  if (!technique) {
    std::cerr << "zuzara: unknown command '" << args[0] << "' (zuzara --help lists the commands)\n";
    return exit_usage;
  }
  technique->install(props);
  if (args.size() >= 2 && is_help(args[1])) {
    print_general_help(std::cout);
    print_technique_help(std::cout, *technique, props);
    return exit_done;
  }
  if (args.size() < 2 || args[1].empty() || args[1][0] == '-') {
    std::cerr << "zuzara: the model file must follow '" << technique->name() << "'\n";
    return exit_usage;
  }
  std::string model = args[1];
  try {
    parse_words(props, std::vector<std::string>(args.begin() + 2, args.end()));
    if (props.has_prop("output")) check_model_output(props, model);
  } catch (const usage_error& e) {
    std::cerr << "zuzara: " << e.what() << "\n";
    return exit_usage;
  }
  // Stacked slices are as thick as the stock unless a spacing is given.
  if (props.has_prop("is_waffle") && !props.get_value_of<bool>("is_waffle") && !props.args.count("slice_depth"))
    props.set_prop<double>("slice_depth", props.get_value_of<double>("stock_depth"));

  // Before any work: sheet sizes, the output folder and the converter.
  try {
    check_sizes(props);
  } catch (const std::invalid_argument& e) {
    std::cerr << "zuzara: " << e.what() << "\n";
    return exit_usage;
  }
  try {
    // A technique that writes a model (-output) writes no plan; the strand
    // file is text and needs no converter.
    if (!props.has_prop("output"))
      plyvex::check_plan_output(props.get_value_of<std::string>("output_dir"),
                                std::string(technique->name()) == "strands" ? std::string("eps")
                                                                             : props.get_value_of<std::string>("format"));
  } catch (const plyvex::plan_output_error& e) {
    std::cerr << "zuzara: " << e.what() << "\n";
    return exit_output;
  }
  catch_interrupts();
  plyvex::set_conversion_jobs(props.get_value_of<int>("threads"));

  vorn::TriMesh mesh;
  try {
    read_model(mesh, model);
  } catch (const std::exception& e) {
    std::cerr << "zuzara: cannot read the model: " << e.what() << "\n";
    return exit_model;
  }
  double factor = 1;
  try {
    factor = size_model(mesh, props);
  } catch (const usage_error& e) {
    std::cerr << "zuzara: " << e.what() << "\n";
    return exit_usage;
  }
  int pages = props.has_prop("pages") ? props.get_value_of<int>("pages") : 0;
  if (props.has_prop("fit_pages") && props.get_value_of<bool>("fit_pages")) {
    if (pages < 1) {
      std::cerr << "zuzara: -fit_pages needs a sheet budget: -pages 1 or more\n";
      return exit_usage;
    }
    // The search starts from the model's volume: it must be a solid.
    double volume = plyvex::measure_volume(mesh);
    if (!(volume > 0) || !std::isfinite(volume)) {
      std::cerr << "zuzara: -fit_pages needs a closed model with outward faces; this one encloses a volume of "
                << volume << "\n";
      return exit_model;
    }
  }
  if (writes_own_files(*technique)) return run_driver(*technique, mesh, props, model);
  if (technique == &plyvex::slicing_technique() && props.get_value_of<bool>("fit_pages")) {
    double fitted = 0;
    try {
      fitted = plyvex::slicer::largest_scale_fitting_on_pages(mesh, props, pages,
                                                              props.get_value_of<double>("fit_seconds"));
    } catch (const plyvex::slicer::scale_search_error_t& e) {
      std::cout << "The slicing run failed at scale " << e.scale * factor << ":\n";
      list_errors(e.errors, {});
      return exit_run;
    } catch (const std::exception& e) {
      std::cout << "The scale search failed: " << e.what() << "\n";
      return exit_run;
    }
    if (fitted == 0) {
      std::cout << "The parts fit on " << pages << " sheet" << (pages == 1 ? "" : "s") << " at no scale tried.\n";
      return exit_budget;
    }
    mesh.scale(fitted);
    // The factor from the model file, as -scale would take it.
    std::cout << "fitted scale: " << vorn::format_helper("%.12g", fitted * factor) << "\n";
  }

  plyvex::technique_result result;
  {
    plyvex::run_context context;
    progress_printer printer;
    context.progress = [&printer](const std::string& stage, double fraction) { printer(stage, fraction); };
    try {
      result = technique->run(mesh, props, context);
    } catch (const plyvex::budget_exceeded_error& e) {
      printer.finish();
      std::cout << "The parts do not fit on " << pages << " sheet" << (pages == 1 ? "" : "s") << " (" << e.what()
                << ").\n";
      return exit_budget;
    } catch (const std::exception& e) {
      result.ok = false;
      result.errors.push_back(plyvex::error_p(new plyvex::exceptional_error_t("run stopped", e)));
    }
  }
  if (props.has_prop("output")) return finish_model_run(*technique, result, props);
  std::cout << result.report;
  const std::vector<plyvex::slice_p>& slices = result.slices;
  const std::vector<plyvex::error_p>& errors = result.errors;
  size_t part_count = 0;
  for (const auto& s : slices) part_count += s->parts.size();
  std::cout << "slices: " << slices.size() << ", parts: " << part_count << "\n";
  if (!result.ok) {
    list_failure(errors, slices);
    return exit_run;
  }
  if (part_count == 0) {
    // Nothing to cut is not a plan: say so rather than write no sheet and
    // report success (a symmetric cut through a plane that misses the model
    // removes all of it, for one).
    std::cout << "The slicing run gave no part: no slice of the model holds an outline"
              << (props.get_value_of<bool>("symmetric") ? " (the symmetric cut may have removed the whole model)" : "")
              << ".\n";
    list_errors(errors, slices);
    return exit_run;
  }
  const plyvex::Layout_t& sheets = result.layouts.back();
  const std::vector<plyvex::part_p>& parts = result.pieces;
  plyvex::Layout_t biscuit_sheets;
  try {
    biscuit_sheets = layout_biscuits(parts, props);
  } catch (const std::exception& e) {
    std::cout << "The biscuit pieces could not be laid out: " << e.what() << "\n";
    return exit_run;
  }
  std::cout << "sheets: " << sheets.size() << "\n";
  std::cout << "biscuit pieces: " << parts.size() << ", biscuit sheets: " << biscuit_sheets.size() << "\n";
  std::vector<std::string> files;
  try {
    std::string name = props.get_value_of<std::string>("filename");
    if (name.empty()) name = plyvex::base_filename(model);
    const std::string format = props.get_value_of<std::string>("format");
    plyvex::plan_set_t plans(props.get_value_of<std::string>("output_dir"), name);
    writing_plans = 1;
    {
      // Declared after the plan set: its conversions end before the set
      // removes what it staged on a failure.
      plyvex::sheet_conversions conversions;
      write_sheets(sheets, props, plans.staging_base(name + "-sheet"), conversions);
      write_sheets(biscuit_sheets, props, plans.staging_base(name + "-biscuits-sheet"), conversions);
      conversions.wait();
    }
    if (interrupted) throw output_error("interrupted");
    files = plans.commit(
        {{name + "-sheet", format, sheets.size()}, {name + "-biscuits-sheet", format, biscuit_sheets.size()}});
  } catch (const std::exception& e) {
    if (interrupted) {
      std::cout << "Interrupted: no plan was written; earlier plans are as they were.\n";
      return 128 + interrupted;
    }
    std::cout << "The cut plans could not be written: " << e.what() << "\n";
    list_errors(errors, slices);
    return exit_output;
  }
  writing_plans = 0;
  std::cout << "files written: " << files.size() << "\n";
  for (const std::string& f : files) std::cout << "  " << f << "\n";
  if (!errors.empty() || std::any_of(slices.begin(), slices.end(), [](const plyvex::slice_p& s) {
        return std::any_of(s->parts.begin(), s->parts.end(), [](const plyvex::part_p& p) { return !p->errors.empty(); });
      })) {
    std::cout << "Warnings:\n";
    list_errors(errors, slices);
  }
  return exit_done;
}

// ---- Memory for large models ------------------------------------------------------

// Most of the time a run on a large model spends is page faults as its
// arrays are first written. Where the system grants transparent huge pages
// only on request, the C library's allocator asks for them when its tunable
// glibc.malloc.hugetlb=1 is set as the program starts (it is read then
// only): a run on a large model is started again, once, with it set. The
// results are the same; the marker carries the caller's own setting, which
// the second start puts back for the programs it runs.
constexpr std::uintmax_t huge_page_model_bytes = std::uintmax_t(16) << 20;  // about 330,000 triangles of binary STL
const char* const huge_page_tunable = "glibc.malloc.hugetlb=1";
const char* const restart_marker = "ZUZARA_HUGE_PAGE_RESTART";  // "=" + the caller's GLIBC_TUNABLES

bool huge_pages_on_request() {
  std::ifstream modes("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(modes, text);
  return text.find("[madvise]") != std::string::npos;
}

// In the second start: the caller's environment back; true.
bool restarted_with_huge_pages() {
  const char* marker = std::getenv(restart_marker);
  if (!marker || marker[0] != '=') return false;
  const std::string caller_tunables = marker + 1;
  if (caller_tunables.empty()) unsetenv("GLIBC_TUNABLES");
  else setenv("GLIBC_TUNABLES", caller_tunables.c_str(), 1);
  unsetenv(restart_marker);
  return true;
}

// Starts the program again with the tunable set when MODEL (argv[2]) is
// large and the tunable is not set; returns when there is no need or the
// start fails (the run then goes on as it is).
void restart_with_huge_pages(int argc, char** argv) {
  if (argc < 3 || getauxval(AT_SECURE) != 0) return;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(argv[2], ec) || std::filesystem::file_size(argv[2], ec) < huge_page_model_bytes ||
      ec)
    return;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string caller_tunables = tunables ? tunables : "";
  if (caller_tunables.find("glibc.malloc.hugetlb") != std::string::npos || !huge_pages_on_request()) return;
  const std::string wanted = caller_tunables.empty() ? huge_page_tunable : caller_tunables + ":" + huge_page_tunable;
  if (setenv(restart_marker, ("=" + caller_tunables).c_str(), 1) != 0) return;
  if (setenv("GLIBC_TUNABLES", wanted.c_str(), 1) == 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    execv("/proc/self/exe", argv);
  }
  restarted_with_huge_pages();  // not started again: the environment back as it was
}

}  // namespace

int main(int argc, char** argv) {
  if (restarted_with_huge_pages()) std::fprintf(stderr, "model: large; the allocator asks for huge pages\n");
  else restart_with_huge_pages(argc, argv);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "zuzara: internal fault: " << e.what() << "\n";
    return exit_internal;
  }
}
