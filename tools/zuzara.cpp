// zuzara: runs a construction technique on a triangle mesh (STL, OBJ, ...)
// and writes the nested cut plans, one file per sheet.
//
//   zuzara <technique> MODEL [-name value ...]
//   zuzara --help | zuzara <technique> --help
//
// The host knows no technique by name: it asks each (fab/geom/technique.h)
// for its help, its files, who writes them (the plan road here, its own
// driver, or a model file) and whether it fits a sheet budget.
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
#include <sys/stat.h>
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
#include "fab/geom/layout.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/page.h"
#include "fab/geom/plan-set.h"
#include "fab/geom/plotter.h"
#include "fab/geom/print.h"
#include "fab/geom/repair-technique.h"
#include "fab/geom/sheet-file.h"
#include "fab/geom/technique.h"
#include "fab/geom/zuzara.h"
#include "vorn/format.h"

namespace {

using plyvex::prop_manager;
using vorn::Vec2;
using vorn::Vec3;

// The statuses the host ends with (plyvex::exit_status, listed in the help).
enum exit_code {
  exit_done = int(plyvex::exit_status::done),
  exit_internal = int(plyvex::exit_status::internal),
  exit_usage = int(plyvex::exit_status::usage),
  exit_model = int(plyvex::exit_status::model),
  exit_run = int(plyvex::exit_status::run),
  exit_output = int(plyvex::exit_status::output),
};

// A command line the host cannot use.
struct usage_error : plyvex::invalid_input_error {
  using plyvex::invalid_input_error::invalid_input_error;
};
using plyvex::output_error;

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

// The words of the text in lines of at most `width` columns, the first
// starting at column `indent` (already written), the others indented to it.
std::string wrapped(const std::string& text, size_t indent, size_t width) {
  std::istringstream words(text);
  std::string out, word;
  size_t column = indent;
  while (words >> word) {
    if (column > indent && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    }
    if (column > indent) {
      out += ' ';
      column++;
    }
    out += word;
    column += word.size();
  }
  return out + "\n";
}

// The help's first clause (up to ';', ':' or the end of its first line).
std::string first_clause(const std::string& help) { return help.substr(0, help.find_first_of(";:\n")); }

void print_exit_codes(std::ostream& out) {
  out << "Exit codes:\n"
         "  0  done: every file written\n"
         "  1  internal fault of this program\n"
         "  2  usage error: unknown technique or setting, a bad or out-of-bounds value, settings\n"
         "     that contradict each other, a -filename that cannot name files\n"
         "  3  the model cannot be read, is no regular file, holds no triangles or is broken (where\n"
         "     zuzara repair MODEL -output FIXED.stl mends it, that is said); with -fit_pages: it\n"
         "     encloses no volume\n"
         "  4  the run failed (its errors are listed, the part or step named); nothing was written\n"
         "  5  the parts do not fit on the sheet budget (-pages; with -fit_pages: at no scale tried)\n"
         "  6  a file could not be written, converted or put in place, or a file this program did\n"
         "     not write (or that changed since) is in the way (it is left as it was)\n"
         "  7  the plans were written, but the run or the plan check found errors (listed by kind,\n"
         "     with counts and the first few names)\n";
}

// One page: the usage, the techniques, the host settings and the exit codes.
void print_general_help(std::ostream& out, const std::vector<const plyvex::technique*>& techniques) {
  out << "zuzara: turns a triangle mesh into flat parts and writes nested cut plans.\n\n"
         "Usage:\n"
         "  zuzara <technique> MODEL [-name value ...]  run a technique on MODEL (STL, OBJ, OFF, PLY)\n"
         "  zuzara <technique> --help                   the technique's help: what it makes, its files,\n"
         "                                              every setting\n"
         "  zuzara --help                               this page\n\n"
         "Each -name value sets one setting (a bool may be given alone as -name); lists are comma\n"
         "separated (-depths1 0.2,0.7); lengths are inches. A misspelt name, a value of the wrong\n"
         "kind, outside its bounds or not finite is refused.\n\n"
         "Techniques:\n";
  std::string fitting;
  for (const plyvex::technique* t : techniques) {
    out << "  " << t->name() << std::string(std::max<size_t>(2, 10 - std::strlen(t->name())), ' ')
        << wrapped(t->summary(), 12, 100);
    if (t->fits_pages()) fitting += (fitting.empty() ? "" : ", ") + std::string(t->name());
  }
  if (!fitting.empty())
    out << "With -pages N -fit_pages (" << fitting << "): the largest scale at which the parts fit on N sheets.\n";
  out << "\nHost settings (every technique; zuzara <technique> --help describes them whole):\n";
  prop_manager host;
  plyvex::install_host_properties(host);
  for (const auto& [name, p] : host.props) {
    std::string def, bounds;
    describe_value(p.get(), def, bounds);
    const std::string head = "  -" + name + " <" + p->type() + ">";
    out << head << std::string(std::max<size_t>(2, 30 - head.size()), ' ')
        << wrapped(first_clause(p->help) + " (default " + def + (p->units.empty() ? "" : " " + p->units) + ")", 30,
                   100);
  }
  out << "\n";
  print_exit_codes(out);
}

// How the files of the road are put in place.
const char* road_text(plyvex::output_road road) {
  switch (road) {
    case plyvex::output_road::plans:
      return "They are written under temporary names, each checked, then moved into place together\n"
             "and recorded in the folder's manifest <output_dir>/.<model>.plans. Only sheet files an\n"
             "earlier run recorded there and that are unchanged since are replaced or removed; any\n"
             "other file, one of those names included, is never touched (the run then stops with exit\n"
             "code 6). A failed or interrupted run leaves the earlier plans as they were.\n";
    case plyvex::output_road::own_files:
      return "Only files an earlier run of the same command and model wrote, and that are unchanged\n"
             "since, are replaced (recorded in <output_dir>/.<model>-<command>.plans); any other file of\n"
             "one of those names stops the run before anything is written (exit code 6).\n";
    case plyvex::output_road::model: return "";
  }
  return "";
}

// The technique's help whole: usage, its own text, its files, its table by
// category, the host's settings and the exit codes.
void print_technique_help(std::ostream& out, const plyvex::technique& technique, const prop_manager& props) {
  const std::string name = technique.name();
  out << "zuzara " << name << ": " << technique.summary() << "\n\n"
      << "Usage: zuzara " << name << " MODEL [-name value ...]\n";
  if (technique.fits_pages()) out << "       zuzara " << name << " MODEL -pages N -fit_pages [-name value ...]\n";
  out << "\n" << technique.help(props);
  const std::vector<plyvex::output_file> files = technique.files();
  if (!files.empty()) {
    out << "\nFiles written"
        << (technique.road() == plyvex::output_road::model ? ""
                                                           : " in -output_dir (<model>: -filename, else the model "
                                                             "file's name)")
        << ":\n";
    for (const plyvex::output_file& f : files) out << "  " << f.name << "\n" << indent_lines(f.about, "      ") << "\n";
    out << road_text(technique.road());
  }
  out << "-output_folder and -output_format are the former names of -output_dir and -format.\n";
  std::map<int, std::vector<const plyvex::base_prop*>> groups;
  std::vector<const plyvex::base_prop*> host;
  for (const auto& [prop_name, p] : props.props) {
    if (is_host_property(prop_name))
      host.push_back(p.get());
    else groups[p->category].push_back(p.get());
  }
  for (const auto& [category, list] : groups) {
    out << "\n" << category_title(category) << ":\n";
    for (const plyvex::base_prop* p : list) print_property(out, p);
  }
  out << "\nHost properties (every technique):\n";
  for (const plyvex::base_prop* p : host) print_property(out, p);
  out << "\n";
  print_exit_codes(out);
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

// What stands at `path` when it is no regular file: "no such file",
// "a directory", "a named pipe (FIFO)", ...; empty for a regular file. Never
// opens it, so a pipe or a device cannot block or feed the read without end.
std::string not_a_model_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? "no such file"
                                               : std::string("cannot be looked at: ") + std::strerror(errno);
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

void read_model(vorn::TriMesh& mesh, const std::string& path) {
  const std::string kind = not_a_model_file(path);
  if (kind == "no such file") throw plyvex::model_error("no such file: " + path);
  if (!kind.empty()) throw plyvex::model_error(path + " is " + kind + ", not a model file");
  std::vector<boost::shared_ptr<plyvex::mesh_error_t>> defects;
  try {
    defects = plyvex::safe_read_mesh(mesh, path, 1e-7, 1e-5, true, false, OpenMesh::IO::Options());
  } catch (const plyvex::fab_error&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw plyvex::model_error(e.what());  // a file the readers cannot parse
  }
  if (mesh.n_faces() == 0) throw plyvex::model_error("no triangles could be read from " + path);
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
    if (!(side > 0)) throw plyvex::model_error("the model has no extent to scale");
    factor *= longest / side;
  }
  if (factor != 1) mesh.scale(factor);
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
void list_failure(const plyvex::technique& technique, const std::vector<plyvex::error_p>& errors,
                  const std::vector<plyvex::slice_p>& slices) {
  std::vector<plyvex::error_p> failures, warnings;
  for (const auto& e : errors) (is_warning(e) ? warnings : failures).push_back(e);
  std::cout << "The " << technique.name() << " run failed:\n";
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

// For a model a technique refuses as broken: the repair that mends it.
void suggest_repair(const plyvex::technique& technique, const std::string& model) {
  std::cerr << "zuzara repair " << model << " -output FIXED.stl closes holes, turns faces outward, welds\n"
            << "coincident vertices and mends non-manifold edges and self-intersections; then run\n"
            << "zuzara " << technique.name() << " on FIXED.stl.\n";
}

// Says what ended the run and returns its exit code.
int end_run(const plyvex::technique& technique, const std::exception& e, const prop_manager& props,
            const std::string& model) {
  const plyvex::exit_status status = plyvex::exit_status_of(e);
  switch (status) {
    case plyvex::exit_status::usage: std::cerr << "zuzara: " << e.what() << "\n"; break;
    case plyvex::exit_status::model:
      std::cerr << "zuzara: " << technique.name() << " refuses the model: " << e.what() << "\n";
      suggest_repair(technique, model);
      break;
    case plyvex::exit_status::budget: {
      const int pages = props.has_prop("pages") ? props.get_value_of<int>("pages") : 0;
      std::cout << "The parts do not fit on " << pages << " sheet" << (pages == 1 ? "" : "s") << " (" << e.what()
                << ").\n";
      break;
    }
    case plyvex::exit_status::output: std::cout << "The cut plans could not be written: " << e.what() << "\n"; break;
    case plyvex::exit_status::cancelled:
      std::cout << "The " << technique.name() << " run was stopped (" << e.what() << "); nothing was written.\n";
      break;
    case plyvex::exit_status::internal:
      std::cout << "The " << technique.name() << " run failed (a fault of this program): " << e.what() << "\n";
      break;
    default: std::cout << "The " << technique.name() << " run failed: " << e.what() << "\n";
  }
  return static_cast<int>(status);
}

// A run's result, or the exit code of the exception that ended it (after
// its message).
struct run_outcome {
  plyvex::technique_result result;
  int code = -1;
};

// Runs the technique with its progress on standard error.
run_outcome run_technique(const plyvex::technique& technique, const vorn::TriMesh& mesh, const prop_manager& props,
                          const std::string& model) {
  run_outcome o;
  plyvex::run_context context;
  progress_printer printer;
  context.progress = [&printer](const std::string& stage, double fraction) { printer(stage, fraction); };
  try {
    o.result = technique.run(mesh, props, context);
  } catch (const std::exception& e) {
    printer.finish();
    o.code = end_run(technique, e, props, model);
  }
  return o;
}

// Every part of the result: of the slices when there are any.
size_t count_parts(const plyvex::technique_result& result) {
  if (result.slices.empty()) return result.parts.size();
  size_t count = 0;
  for (const auto& s : result.slices) count += s->parts.size();
  return count;
}

bool any_part_error(const std::vector<plyvex::slice_p>& slices) {
  return std::any_of(slices.begin(), slices.end(), [](const plyvex::slice_p& s) {
    return std::any_of(s->parts.begin(), s->parts.end(), [](const plyvex::part_p& p) { return !p->errors.empty(); });
  });
}

// A technique whose driver wrote its files: its report lists them.
int finish_own_files_run(const plyvex::technique& technique, const plyvex::technique_result& result,
                         const std::string& model) {
  std::cout << result.report;
  if (!result.ok) {
    std::cout << "The " << technique.name() << " run failed" << (result.errors.empty() ? "." : ":") << "\n";
    list_errors(result.errors, {});
    if (!result.refused_model) return exit_run;
    suggest_repair(technique, model);
    return exit_model;
  }
  if (!result.errors.empty()) {
    std::cout << "Warnings:\n";
    list_errors(result.errors, {});
  }
  return exit_done;
}

// Writes the result's sheet sets through the plan road, whole or not at all.
int finish_plans_run(const plyvex::technique& technique, const plyvex::technique_result& result,
                     const prop_manager& props, const std::string& model) {
  const std::vector<plyvex::slice_p>& slices = result.slices;
  const std::vector<plyvex::error_p>& errors = result.errors;
  const size_t part_count = count_parts(result);
  if (!slices.empty()) std::cout << "slices: " << slices.size() << ", ";
  std::cout << "parts: " << part_count << "\n";
  if (result.ok && !result.sheet_sets.empty()) std::cout << "sheets: " << result.sheet_sets[0].sheets.size() << "\n";
  std::cout << result.report;
  if (!result.ok) {
    list_failure(technique, errors, slices);
    if (!result.refused_model) return exit_run;
    suggest_repair(technique, model);
    return exit_model;
  }
  if (part_count == 0) {
    // Nothing to cut is not a plan: say so rather than write no sheet and
    // report success (a symmetric cut through a plane that misses the model
    // removes all of it, for one).
    const bool symmetric = props.has_prop("symmetric") && props.get_value_of<bool>("symmetric");
    std::cout << "The " << technique.name() << " run gave no part"
              << (slices.empty() ? "" : ": no slice of the model holds an outline")
              << (symmetric ? " (the symmetric cut may have removed the whole model)" : "") << ".\n";
    list_errors(errors, slices);
    return exit_run;
  }
  std::vector<std::string> files;
  try {
    std::string name = props.get_value_of<std::string>("filename");
    if (name.empty()) name = plyvex::base_filename(model);
    const std::string format = props.get_value_of<std::string>("format");
    plyvex::plan_set_t plans(props.get_value_of<std::string>("output_dir"), name);
    std::vector<plyvex::plan_set_t::group_t> groups;
    writing_plans = 1;
    {
      // Declared after the plan set: its conversions end before the set
      // removes what it staged on a failure.
      plyvex::sheet_conversions conversions;
      for (const plyvex::sheet_set& set : result.sheet_sets) {
        write_sheets(set.sheets, props, plans.staging_base(name + "-" + set.suffix), conversions);
        groups.push_back({name + "-" + set.suffix, format, set.sheets.size()});
      }
      conversions.wait();
    }
    if (interrupted) throw output_error("interrupted");
    files = plans.commit(groups);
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
  if (!errors.empty() || any_part_error(slices)) {
    std::cout << "Warnings:\n";
    list_errors(errors, slices);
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
    std::cerr << "usage: zuzara <technique> MODEL [-name value ...]   (zuzara --help lists the techniques)\n";
    return exit_usage;
  }
  if (is_help(args[0])) {
    print_general_help(std::cout, plyvex::techniques());
    return exit_done;
  }
  const plyvex::technique* technique = plyvex::find_technique(args[0]);
  if (!technique) {
    std::cerr << "zuzara: unknown command '" << args[0] << "' (zuzara --help lists the commands)\n";
    return exit_usage;
  }
  technique->install(props);
  if (args.size() >= 2 && is_help(args[1])) {
    print_technique_help(std::cout, *technique, props);
    return exit_done;
  }
  if (args.size() < 2 || args[1].empty() || args[1][0] == '-') {
    std::cerr << "zuzara: the model file must follow '" << technique->name() << "'\n";
    return exit_usage;
  }
  std::string model = args[1];
  const plyvex::output_road road = technique->road();
  // Before any work: the settings, the output names, sheet sizes, the
  // output folder and the converter (a text file or a model needs none).
  try {
    parse_words(props, std::vector<std::string>(args.begin() + 2, args.end()));
    if (road == plyvex::output_road::model) check_model_output(props, model);
    technique->check(props);
    plyvex::check_plan_name(props.get_value_of<std::string>("filename"));
    check_sizes(props);
    if (road != plyvex::output_road::model)
      plyvex::check_plan_output(props.get_value_of<std::string>("output_dir"),
                                technique->writes_sheets() ? props.get_value_of<std::string>("format") : "");
  } catch (const std::exception& e) {
    std::cerr << "zuzara: " << e.what() << "\n";
    return int(plyvex::exit_status_of(e));
  }
  catch_interrupts();
  plyvex::set_conversion_jobs(props.get_value_of<int>("threads"));

  vorn::TriMesh mesh;
  double factor = 1;
  try {
    read_model(mesh, model);
    factor = size_model(mesh, props);
  } catch (const std::exception& e) {
    const plyvex::exit_status status = plyvex::exit_status_of(e);
    std::cerr << "zuzara: " << (status == plyvex::exit_status::model ? "cannot read the model: " : "") << e.what()
              << "\n";
    return int(status);
  }
  technique->complete_settings(props, factor);
  if (technique->fits_pages() && props.get_value_of<bool>("fit_pages")) {
    if (props.get_value_of<int>("pages") < 1) {
      std::cerr << "zuzara: -fit_pages needs a sheet budget: -pages 1 or more\n";
      return exit_usage;
    }
    // The search starts from the model's volume: it must be a solid.
    double volume = plyvex::measure_volume(mesh);
    if (!(volume > 0) || !std::isfinite(volume)) {
      std::cerr << "zuzara: -fit_pages needs a closed model with outward faces; this one encloses a volume of "
                << volume << "\n";
      suggest_repair(*technique, model);
      return exit_model;
    }
  }
  // A driver names its files after the model.
  if (road == plyvex::output_road::own_files && props.get_value_of<std::string>("filename").empty())
    props.set_prop<std::string>("filename", model);

  run_outcome outcome = run_technique(*technique, mesh, props, model);
  if (outcome.code >= 0) return outcome.code;
  const plyvex::technique_result& result = outcome.result;
  // The factor from the model file, as -scale would take it.
  if (result.fitted_scale > 0)
    std::cout << "fitted scale: " << vorn::format_helper("%.12g", result.fitted_scale * factor) << "\n";
  switch (road) {
    case plyvex::output_road::model: return finish_model_run(*technique, result, props);
    case plyvex::output_road::own_files: return finish_own_files_run(*technique, result, model);
    case plyvex::output_road::plans: break;
  }
  return finish_plans_run(*technique, result, props, model);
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
