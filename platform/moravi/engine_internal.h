// The engine's parts, shared by its source files and its tests.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fab/geom/layout.h"
#include "fab/geom/technique.h"
#include "moravi/document.h"
#include "moravi/engine.h"
#include "moravi/engine_thread.h"
#include "moravi/properties.h"

namespace moravi {

// The parts and sheets of one compute of the current technique.
struct plans_t {
  int slice_mode = 0;
  unsigned long revision = 0;
  bool ok = false;
  bool cancelled = false;            // the run was cancelled (or replaced) before it ended
  std::string error;                 // why there are no plans
  plyvex::technique_result result;   // the technique's products
  plyvex::Layout_t sheets;           // every sheet, the biscuit sheets last
  vorn::Vec2 stock, sheet;           // inches
  std::vector<std::vector<std::array<float, 3>>> outlines;  // for the scene
  std::vector<int> outline_steps;  // per outline, its step of the assembly (0 first)
  int assembly_steps = 0;          // the steps: slices, slabs or panels in order
};

class engine_t {
 public:
  explicit engine_t(engine_options_t options);
  ~engine_t();

  engine_options_t options;
  document_t document;
  property_set_t properties{document};
  std::shared_ptr<const plans_t> plans;  // last compute, may be stale
  std::string last_import_error;
  std::string last_plans_error;  // why the last "writeOutputFile" failed
  std::vector<std::string> last_plans_files;  // what it wrote
  int selected_page = -1;
  int assembly_step = 0;
  double plan_rotation = 0;  // degrees the layout is turned in the sheet view and in print
  std::string preview;  // "", "hollow" or "thicken"
  // Last: the thread ends before the document goes.
  engine_thread_t thread;

  void raise(const std::string& event);
  // The model as sized by the object-size values (inches); null without one.
  vorn::trimesh_p sized_mesh() const;
  std::vector<double> model_extent() const;
  // Computes the plans of the current technique on the engine thread unless
  // the last compute is of this revision; never null.
  std::shared_ptr<const plans_t> current_plans();
  // Whether the last compute is of the current revision and technique.
  bool plans_current() const;
  // Takes the plans of a compute that ended, when they are of the current
  // revision and technique and none are yet; the scene is told.
  void adopt_plans(std::shared_ptr<const plans_t> fresh);
  // Starts a compute of the current revision on the engine thread, on a copy
  // of the values and the model; its parts reach the scene when it ends and
  // the design has not changed since. Nothing without a model or technique.
  void schedule_compute();
  // What the background compute shares with the engine thread.
  struct background_t {
    std::mutex mutex;
    std::shared_ptr<plans_t> done;          // last finished background compute
    std::atomic<unsigned long> wanted{0};   // revision of the newest request; 0 none
    std::shared_ptr<plyvex::run_context> running;  // the run under way, if any (mutex)
    std::atomic<int> finished{0};           // computes that ran to their end
  };
  // Whether a background compute of the current design is wanted and not
  // yet taken (the window shows it is busy).
  bool compute_busy() const;
  // Cancels the background compute (the run under way stops through its
  // run context); the plans stay as they were until the next change.
  void cancel_compute();
  std::shared_ptr<background_t> background = std::make_shared<background_t>();
  std::shared_ptr<int> alive = std::make_shared<int>(0);  // main-thread posts check it
  // An operation whose work runs on the engine thread; its identifier. The
  // engine forgets its operations when it stops.
  // `cancelled`, when given, is told (on the main thread) that the
  // operation was asked to stop.
  std::string add_operation(std::function<void(std::atomic<bool>&)> work, std::function<void()> apply,
                            std::function<void(const std::string&)> failed = {},
                            std::function<void()> cancelled = {});
  std::vector<std::string> operations;
  // A failure the user must see.
  void show_error(const std::string& message, const std::string& informative);
  // New model for the design: sized anew, the panels told.
  void replace_mesh(vorn::trimesh_p mesh, bool undoable);
  // The model changed by the user (hollowed, thickened, turned): one step
  // of the history that keeps the object's size. With uniform scaling the
  // longest side keeps its length (the proportions stay); otherwise each
  // side keeps its own. `turned_yz`: the model was turned a quarter about x,
  // so its y and z sides trade places (and keep their lengths).
  void modify_mesh(vorn::trimesh_p mesh, bool turned_yz = false);
  // Status events and property announcements after a document change.
  void document_changed();
};

engine_t* current_engine();

// The engine functions by area (engine.cpp, engine_mesh.cpp, engine_plans.cpp,
// engine_files.cpp).
void register_document_functions(engine_t& engine);
void register_mesh_functions(engine_t& engine);
void register_plan_functions(engine_t& engine);
void register_file_functions(engine_t& engine);
// The names each area registered, removed again by stop_engine.
std::vector<std::string>& registered_names();
void register_engine_function(const std::string& name, function_t fn);

// Compute of the plans (engine thread): the technique of "sliceMode" run
// through the technique seam on the sized model with the document's values.
// The run context's cancel flag, set from any thread, stops the run between
// its stages and inside the libraries' long loops; the plans then say
// `cancelled`.
std::shared_ptr<plans_t> compute_plans(const plyvex::prop_manager& document, vorn::trimesh_p sized_mesh,
                                       unsigned long revision, plyvex::run_context& context);
std::shared_ptr<plans_t> compute_plans(const plyvex::prop_manager& document, vorn::trimesh_p sized_mesh,
                                       unsigned long revision);
// Writes the plans as "<dir>/<title>.<type>" (a PDF always, or one sheet)
// or "<dir>/<title>-<i>.<type>", whole or not at all; the paths written.
// Throws std::runtime_error with the reason.
std::vector<std::string> write_plans(const plans_t& plans, const std::string& dir, const std::string& title,
                                     const std::string& type, int unit);
// Declares the unit of a DXF sheet in its header ($INSUNITS), the unit an
// index of the unit table (0 in, 1 ft, 2 cm, 3 mm); a declaration already
// there takes the new value. Throws std::runtime_error when the file cannot
// be read or written or has no header.
void declare_dxf_units(const std::string& path, int unit);
// The two paths of every sheet (cut lines, then labels and marks), in
// inches, the layout turned by `rotation` degrees about the sheet centre.
plan_paths_t draw_plans(const plans_t& plans, double rotation);

// Reads a mesh file (STL, OBJ, ...) as the host reads it (the file's defects
// mended on the way in), repairs a model that is still open, and turns it
// so that the up axis (0 x, 1 y, 2 z) becomes y. Throws std::runtime_error
// with a text for the user, cancelled_error when the run in force on the
// thread is cancelled; nothing else is changed.
vorn::trimesh_p read_model_file(const std::string& path, int up_axis, std::string* report);

}  // namespace moravi
