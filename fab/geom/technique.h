// The seam every technique plugs into. A technique installs its properties
// on a prop_manager (after install_host_properties) and runs on a mesh with a
// run_context; the result carries the sheets, the parts, the error records
// and any text report. The host program and the desktop application drive
// every technique through this header only.
//
// To add a technique: derive from `technique`, give its name, summary,
// install and the table of properties it reads (`reads`), run its own entry
// points from `run_stages` with context.stage(...) between them, and list it
// in techniques() (technique.cpp).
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
  // Installs the technique's properties; the host properties are already
  // there (install_host_properties).
  virtual void install(prop_manager& props) const = 0;
  // Every property the technique and the units it calls read.
  virtual std::vector<property_use> reads() const = 0;

  // Throws property_error naming the first property of reads() that is not
  // installed or holds another type.
  void check(const prop_manager& props) const;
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

// Runs one step of a technique: a std::exception it throws, other than
// cancelled_error (which passes), becomes the error record "<context>:
// <what>" in `errors`. Whether the step ran through.
template <class F>
bool guarded_step(const char* context, std::vector<error_p>& errors, F&& step) {
  try {
    step();
    return true;
  } catch (const cancelled_error&) {
    throw;
  } catch (const std::exception& e) {
    errors.push_back(error_p(new exceptional_error_t(context, e)));
    return false;
  }
}

// Every technique, in the order the host lists them.
const std::vector<const technique*>& techniques();
// The technique of that name, or null.
const technique* find_technique(const std::string& name);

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
