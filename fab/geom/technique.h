// The seam every technique plugs into. A technique installs its properties
// on a prop_manager (after install_host_properties) and runs on a mesh with a
// run_context; the result carries the sheets, the parts, the error records
// and any text report. The host program and the desktop application drive
// every technique through this header only.
//
// To add a technique: derive from `technique`, give its name, summary, help,
// the files it writes, install and the table of properties it reads
// (`reads`), run its own entry points from `run_stages` with
// context.stage(...) between them, and list it in techniques()
// (technique.cpp). Callers ask the technique, never its name, how its
// output is written (`road`, `files`) and what it offers (`fits_pages`).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/errors.h"
#include "fab/geom/layout.h"
#include "fab/geom/part.h"
#include "fab/geom/run-state.h"
#include "fab/geom/slice.h"
#include "vorn/trimesh.h"

namespace plyvex {

class prop_manager;

// Called when a stage starts (fraction 0) and as it advances (0 to 1).
using progress_callback = std::function<void(const std::string& stage, double fraction)>;

// What one run needs besides the mesh and the properties. One run at a time
// per context; the context must outlive the run.
class run_context {
 public:
  console_sink* sink = nullptr;      // the run's messages; null: the sink in force on the calling thread
  progress_callback progress;        // may be empty
  std::atomic<bool> cancel{false};   // set from any thread (or from progress) to stop the run
  run_state state;                   // the library units' state for this run; reset when a run starts

  // Enters a stage: reports it at fraction 0, then throws cancelled_error
  // when the run has been asked to stop.
  void stage(const std::string& name);
  const std::string& current_stage() const { return stage_; }

 private:
  std::string stage_;
};

// One series of sheets a caller writes through the plan road (plan_set_t),
// as "<model>-<suffix>-<n>.<format>".
struct sheet_set {
  std::string suffix;  // "sheet", "biscuits-sheet"
  Layout_t sheets;
};

struct technique_result {
  bool ok = false;                    // every stage ran; false: the errors say why
  std::vector<Layout_t> layouts;      // the lay-out passes; back() holds the sheets
  std::vector<part_p> parts;          // every part made, nested or not
  std::vector<part_p> pieces;         // small pieces nested apart (biscuits)
  std::vector<slice_p> slices;        // the slices of a slicing technique, else empty
  std::vector<error_p> errors;        // run-wide records (parts carry their own)
  std::string report;                 // text for the user, may be empty
  vorn::trimesh_p mesh;               // the changed model of a mesh technique (repair), else null
  // Where the parts lie on the model (the panels' borders), closed loops
  // in model coordinates for a viewer; empty when the technique has none.
  std::vector<std::vector<vorn::Vec3>> outlines;
  bool refused_model = false;         // ok false because the model is broken (its defects are the errors)
  std::vector<sheet_set> sheet_sets;  // road plans, ok: every sheet to write, in file order
  double fitted_scale = 0;            // with fit_pages: the scale found, times the mesh run on; else 0
};

// How the files of a run are written.
enum class output_road {
  plans,      // the caller writes result.sheet_sets through the plan road (plan_set_t)
  own_files,  // the technique writes its files into "output_dir" itself (staged_output) and
              // lists them in result.report
  model,      // the caller writes result.mesh to the file the property "output" names (an
              // existing file only with "overwrite"); the technique installs both
};

// A file, or a series of files, a run writes: a line of the help.
struct output_file {
  std::string name;   // "<model>-sheet-<n>.<format>", in "output_dir"
  std::string about;  // "the slices' sheets"
  bool sheet = true;  // a cut-plan sheet in "format" (a converter may be needed); false: text or a mesh
};

// A property a technique reads, with its value type.
struct property_use {
  const char* name;
  const std::type_info& type;
};

class technique {
 public:
  virtual ~technique();
  virtual const char* name() const = 0;     // command word of the host: "slice"
  virtual const char* summary() const = 0;  // one line for the host's help
  // What the technique makes, how and when it fails, beyond the one line
  // and the table: lines of at most 100 columns, each ending in '\n'.
  // `table` holds the host's and the technique's properties.
  virtual std::string help(const prop_manager& table) const = 0;
  // The files a run writes, in the order the help lists them.
  virtual std::vector<output_file> files() const = 0;
  // Who writes them; the default: the caller, through the plan road.
  virtual output_road road() const;
  // Whether the technique installs "pages" (a sheet budget) and "fit_pages":
  // with fit_pages set the run itself first finds the largest scale at
  // which the parts fit that many sheets (result.fitted_scale; none fits:
  // budget_exceeded_error). The default: no.
  virtual bool fits_pages() const;
  // Settles values that depend on what the caller set (props.args names
  // what a command line gave) and on how the caller sized the model
  // (model_scale times the model file's size); called by a host after it
  // set the values and scaled the model, before run. The default: nothing.
  virtual void complete_settings(prop_manager& props, double model_scale) const;
  // Installs the technique's properties; the host properties are already
  // there (install_host_properties).
  virtual void install(prop_manager& props) const = 0;
  // Every property the technique and the units it calls read.
  virtual std::vector<property_use> reads() const = 0;

  // Throws property_error naming the first property of reads() that is not
  // installed or holds another type.
  void check(const prop_manager& props) const;
  // Whether any file of files() is a sheet in "format".
  bool writes_sheets() const;
  // Checks the properties, then runs with the context's sink, state and
  // cancel flag in force on the calling thread; the mesh is not changed.
  // A failed step is an error record with ok false. What ends a run is a
  // member of the error family (fab/base/exceptions.h; exit_status_of gives
  // a host's exit status for it): cancelled_error (between stages and inside
  // the long loops), budget_exceeded_error, property_error,
  // invalid_input_error or settings_error (settings the run cannot use),
  // model_error (a model it cannot work on), run_error (a step that failed
  // outside a guarded one) and output_error (files not written). Anything
  // else is a fault of the program.
  technique_result run(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context) const;

 protected:
  virtual void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                          technique_result& result) const = 0;
};

// Runs one step of a technique: a std::exception it throws becomes the error
// record "<context>: <what>" in `errors`, unless it is a member of the error
// family that ends a run with another status than a failed step
// (cancelled_error, model_error, property_error, budget_exceeded_error, ...):
// that passes. Whether the step ran through.
template <class F>
bool guarded_step(const char* context, std::vector<error_p>& errors, F&& step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    if (auto* member = dynamic_cast<const fab_error*>(&e); member && member->host_status() != exit_status::run) throw;
    errors.push_back(error_p(new exceptional_error_t(context, e)));
    return false;
  }
}

// Every technique, in the order the host lists them.
const std::vector<const technique*>& techniques();
// The technique of that name, or null.
const technique* find_technique(const std::string& name);
// Lists one more technique after the built ones, for the rest of the
// process: a test build of a host adds techniques of its own this way, from
// a static initialiser. Not for use once runs have started. Throws
// std::invalid_argument for a name already listed.
void add_technique(const technique& t);

// Throws property_error ("filename") unless `name`, given for "filename",
// can be the base of plan file names inside the output folder: empty (the
// model's name is taken) or a name without '/' and control characters, of
// at most max_plan_name_length bytes. Hosts check what a user gave before
// any work.
void check_plan_name(const std::string& name);
constexpr size_t max_plan_name_length = 200;  // leaves room for "-biscuits-sheet-<n>.<format>" in a 255-byte name

// Installs the properties every technique and the plan writers read, with
// fixed defaults: "output_dir", "format", "filename", "program_name",
// "unit_conversion", "is_console", "page_width", "page_height",
// "stock_width", "stock_height", "stock_depth", "part_offset",
// "tool_diameter", "scale", "longest_side". Install them first; a name a
// technique installed before still gets the host's default (and value,
// unless it was set), so the host's defaults hold in either order.
void install_host_properties(prop_manager& props);
// The names install_host_properties installs.
const std::vector<std::string>& host_property_names();

}  // namespace plyvex
