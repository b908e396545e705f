// The engine: start and stop, the document's functions and events, the
// scene provider.
#include "moravi/engine_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QtGlobal>

#include "fab/base/props.h"
#include "fab/geom/driver-output.h"
#include "moravi/PropertyTable.h"
#include "moravi/scene.h"
#include "vorn/box.h"

namespace moravi {

namespace {

// Runs one engine in a static slot and ties together the document, the property objects, a worker
// thread and the named functions a host calls. start_engine fills the slot, registers the
// functions and installs the scene provider; stop_engine takes them back before it destroys the
// engine. A new model or a final property write leads to schedule_compute, which works on copies
// in the background, while current_plans makes the main thread wait for parts needed now. Plans
// are matched to the design by revision and slice mode, and onSceneChanged tells the view to fetch
// a scene from make_scene.
std::unique_ptr<engine_t>& engine_slot() {
  static std::unique_ptr<engine_t> engine;
  return engine;
}

value_t yes_no(bool b) { return value_t(b); }

// The "stage" of the assembly section: the view shows the assembly so far.
constexpr int assembly_stage = 11;

int slice_mode(const engine_t& e) { return static_cast<int>(numeric_value(e.document.props(), "sliceMode")); }

// Builds the view's data anew at each call. Outlines go in when the plans belong to the present
// design, so after an edit the view has the model without the old parts until new ones arrive.
scene_t make_scene(engine_t& e) {
  scene_t scene;
  const plyvex::prop_manager& p = e.document.props();
  if (vorn::trimesh_p mesh = e.document.mesh()) {
    // The model at its size, scaled here rather than copied first.
    float s[3] = {1, 1, 1};
    // The names are put together from the index: i = 1 takes the y and reads model_scale_y. With
    // useOriginalSize on, the factors stay 1, as in sized_mesh, so the view and the computed parts
    // agree in size.
    if (numeric_value(p, "useOriginalSize") == 0)
      for (int i = 0; i < 3; ++i) s[i] = float(numeric_value(p, std::string("model_scale_") + "xyz"[i]));
    scene.vertices.reserve(mesh->n_vertices());
    // The triangles below refer to vertices by handle index, so the vertices go in in the mesh's
    // own order with none left out.
    for (auto v : mesh->vertices()) {
      const auto& q = mesh->point(v);
      scene.vertices.push_back({float(q[0]) * s[0], float(q[1]) * s[1], float(q[2]) * s[2]});
    }
    scene.triangles.reserve(mesh->n_faces());
    for (auto f : mesh->faces()) {
      auto h = mesh->vertex_handles(f);
      scene.triangles.push_back({h[0].idx(), h[1].idx(), h[2].idx()});
    }
  }
  scene.colour = material_colour(static_cast<int>(numeric_value(p, "materialNameIndex")));
  if (e.plans_current()) {
    const plans_t& plans = *e.plans;
    if (static_cast<int>(numeric_value(p, "stage")) == assembly_stage && plans.assembly_steps > 0) {
      // The assembly so far: the steps before the slider's (or Next's) place.
      const double t = std::clamp(numeric_value(p, "assemblyTimeParam"), 0.0, 1.0);
      // With 8 steps and the slider at 0.5, shown is 4 and the parts of steps 0 to 3 are drawn. At
      // 0 none are.
      const int shown = static_cast<int>(std::lround(t * plans.assembly_steps));
      for (size_t i = 0; i < plans.outlines.size(); ++i)
        if (i < plans.outline_steps.size() && plans.outline_steps[i] < shown) scene.outlines.push_back(plans.outlines[i]);
    } else {
      scene.outlines = plans.outlines;
    }
  }
  return scene;
}

// Writes a value without unit (a count, an angle, a fraction) through its
// property object so that the panels hear it.
void write_property(engine_t& e, const std::string& name, double value) {
  // A name without a property object is passed over in silence.
  if (property_t* p = e.properties.find(name)) p->set_double(value, 2);
}

}  // namespace

std::vector<std::string>& registered_names() {
  static std::vector<std::string> names;
  return names;
}

// Functions are registered through here and not straight with dispatch, so that stop_engine knows
// which names to take back. Their lambdas refer to the engine and must be gone before it is.
void register_engine_function(const std::string& name, function_t fn) {
  dispatch::register_function(name, std::move(fn));
  registered_names().push_back(name);
}

// Null before start_engine and after stop_engine.
engine_t* current_engine() { return engine_slot().get(); }

// The callbacks hold this pointer, so the engine must stay at one address; the slot owns it
// through a unique_ptr.
engine_t::engine_t(engine_options_t opts) : options(std::move(opts)) {
  properties.model_extent = [this] { return model_extent(); };
  document.on_status_changed = [this] { raise("onDocumentStatusChanged"); };
  document.on_history_changed = [this] { raise("onUndoChanged"); };
  // Undoing a model change comes through here and then through document_changed as well. The
  // second schedule_compute finds its revision already wanted and returns.
  document.on_mesh_changed = [this] {
    properties.announce();
    raise("onSceneChanged");
    schedule_compute();
  };
}

engine_t::~engine_t() {
  // Cleared before the members go, so that nothing the document does on its way out can call into
  // a half-destroyed engine.
  document.on_history_changed = nullptr;
  document.on_status_changed = nullptr;
  document.on_mesh_changed = nullptr;
}

void engine_t::raise(const std::string& event) { dispatch::raise(event); }

// The size as imported, before the model_scale factors. A mesh without vertices has no box to
// measure and counts as 0, 0, 0.
std::vector<double> engine_t::model_extent() const {
  vorn::trimesh_p mesh = document.mesh();
  if (!mesh || mesh->n_vertices() == 0) return {0, 0, 0};
  auto box = mesh->bounding_box();
  return {box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
}

// Without scaling this hands out the document's own mesh, so callers must not change what they
// get. Otherwise a copy is scaled: scaling in place would alter the imported model and add up from
// call to call.
vorn::trimesh_p engine_t::sized_mesh() const {
  vorn::trimesh_p mesh = document.mesh();
  if (!mesh) return nullptr;
  const plyvex::prop_manager& p = document.props();
  vorn::Vec3 s(numeric_value(p, "model_scale_x"), numeric_value(p, "model_scale_y"), numeric_value(p, "model_scale_z"));
  if (numeric_value(p, "useOriginalSize") != 0 || (s[0] == 1 && s[1] == 1 && s[2] == 1)) return mesh;
  vorn::trimesh_p sized = mesh->copy();
  sized->scale(s);
  return sized;
}

// Both must match: plans made for another slice mode describe other parts even at the same
// revision.
bool engine_t::plans_current() const {
  return plans && plans->revision == document.revision() && plans->slice_mode == slice_mode(*this);
}

// Takes plans computed elsewhere if they fit the design as it is now. A late result, or a second
// one for a state that has its plans, is dropped.
void engine_t::adopt_plans(std::shared_ptr<const plans_t> fresh) {
  if (!fresh || plans_current() || fresh->revision != document.revision() || fresh->slice_mode != slice_mode(*this))
    return;
  plans = std::move(fresh);
  // The new plans may have fewer sheets: with page 4 selected and 3 sheets the selection moves to
  // 2, and without sheets it becomes -1.
  selected_page = std::min(selected_page, static_cast<int>(plans->sheets.size()) - 1);
  raise("onSceneChanged");
}

// Blocks the main thread unless the plans are current. The lambda may write to a local variable
// because run_sync waits for it. compute_plans gets no run context here, so cancel_compute has no
// hold on this run. A failed compute is stored like a good one, and callers look at ok and error.
std::shared_ptr<const plans_t> engine_t::current_plans() {
  const unsigned long revision = document.revision();
  const int mode = slice_mode(*this);
  if (plans_current()) return plans;
  std::shared_ptr<plans_t> fresh;
  // The main thread waits: the engine thread may read the document. A
  // background compute of this revision that is queued or running is taken.
  thread.run_sync([this, &fresh, revision, mode] {
    {
      std::lock_guard<std::mutex> lock(background->mutex);
      if (background->done && background->done->revision == revision && background->done->slice_mode == mode)
        fresh = background->done;
    }
    if (!fresh) fresh = compute_plans(document.props(), sized_mesh(), revision);
  });
  plans = fresh;
  selected_page = std::min(selected_page, static_cast<int>(plans->sheets.size()) - 1);
  raise("onSceneChanged");
  return plans;
}

void engine_t::schedule_compute() {
  const unsigned long revision = document.revision();
  vorn::trimesh_p mesh = sized_mesh();
  int mode = slice_mode(*this);
  // Without a model, or at slice mode 0, there is nothing to make parts from.
  if (!mesh || mode < 1 || mode > 6) return;
  // Several kinds of change lead here, some twice for one edit, so a revision that has its plans
  // or is already under way is not queued again.
  if ((plans && plans->revision == revision) || background->wanted == revision) return;
  background->wanted = revision;
  // The compute under way is of a design that is no more: it stops.
  auto context = std::make_shared<plyvex::run_context>();
  {
    std::lock_guard<std::mutex> lock(background->mutex);
    if (background->running) background->running->cancel = true;
  }
  // The engine thread gets values and a model of its own (the model's
  // handles count without locks).
  auto props = boost::shared_ptr<plyvex::prop_manager>(plyvex::copy_props(document.props()));
  // sized_mesh may have returned the document's own mesh, hence the copy. Its handle sits inside a
  // shared_ptr so that copying the closure does not touch the handle's unlocked count.
  auto model = std::make_shared<vorn::trimesh_p>(mesh->copy());
  // The job owns a share of this state, so the mutex stays valid even if the engine is destroyed
  // first. It carries the engine pointer along but uses it on the main thread, after engine_alive
  // has been checked.
  auto shared = background;
  std::weak_ptr<int> engine_alive = alive;
  thread.post([this, props, model, shared, revision, engine_alive, context] {
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // Replaced or cancelled before it started: dropped.
      if (shared->wanted != revision || context->cancel) return;
      shared->running = context;
    }
    // Moves the handle out, so that the copy is owned and released on this thread.
    vorn::trimesh_p own = std::move(*model);
    // The lock is not held during the compute: schedule_compute and cancel_compute need it to
    // raise the cancel flag while this runs.
    std::shared_ptr<plans_t> result = compute_plans(*props, std::move(own), revision, *context);
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->running == context) shared->running = nullptr;
      // A stale or cancelled compute is dropped.
      if (result->cancelled || shared->wanted != revision) return;
      shared->done = result;
      ++shared->finished;
    }
    post_to_main_thread([this, result, engine_alive] {
      if (engine_alive.expired()) return;
      // Tested again on the main thread: while this call waited in the event loop, the design may
      // have changed or current_plans may have delivered the same revision.
      if (document.revision() == result->revision && !(plans && plans->revision == result->revision)) {
        plans = result;
        selected_page = std::min(selected_page, static_cast<int>(plans->sheets.size()) - 1);
        raise("onSceneChanged");
      }
      // Raised even when the plans were not taken, so that the window asks compute_busy again.
      raise("onComputeChanged");
    });
  });
  // The view drops the parts of the design before this change, and the
  // window shows that a compute is under way.
  raise("onSceneChanged");
  raise("onComputeChanged");
}

// wanted still names the revision after its plans have arrived, so the second test is what ends
// the busy state.
bool engine_t::compute_busy() const { return background->wanted == document.revision() && !plans_current(); }

void engine_t::cancel_compute() {
  // Read first, since the next line changes what compute_busy answers.
  const bool was_busy = compute_busy();
  // 0 fits no design, because the document's revision starts at 1 and counts up. A queued job
  // finds the mismatch and drops out.
  background->wanted = 0;
  {
    std::lock_guard<std::mutex> lock(background->mutex);
    if (background->running) background->running->cancel = true;
  }
  if (was_busy) raise("onComputeChanged");
}

// The optional callbacks are attached before the operation is handed over. Its id is kept so that
// stop_engine can forget the operation before the engine thread goes.
std::string engine_t::add_operation(std::function<void(std::atomic<bool>&)> work, std::function<void()> apply,
                                    std::function<void(const std::string&)> failed, std::function<void()> cancelled) {
  auto op = std::make_unique<engine_operation_t>(thread, std::move(work), std::move(apply));
  if (failed) op->on_failure(std::move(failed));
  if (cancelled) op->on_cancel(std::move(cancelled));
  std::string id = add_async_operation(std::move(op));
  operations.push_back(id);
  return id;
}

void engine_t::show_error(const std::string& message, const std::string& informative) {
  if (options.show_error) options.show_error(message, informative);
  else qWarning("moravi: %s %s", message.c_str(), informative.c_str());
}

// The scales go back to 1 before set_mesh, because that call schedules a compute that reads them.
// The selected page and the assembly step belonged to the former parts. A null mesh is allowed and
// sets the face count to 0.
void engine_t::replace_mesh(vorn::trimesh_p mesh, bool undoable) {
  plyvex::prop_manager& p = document.props();
  for (const char* s : {"model_scale_x", "model_scale_y", "model_scale_z"}) set_numeric_value(p, s, 1);
  set_numeric_value(p, "numSimplifyFaces", mesh ? double(mesh->n_faces()) : 0);
  selected_page = -1;
  assembly_step = 0;
  document.set_mesh(std::move(mesh), undoable);
}

// Puts in a reworked model and picks new scales so that its size in use stays the same, although
// its own extents may have changed.
void engine_t::modify_mesh(vorn::trimesh_p mesh, bool turned_yz) {
  plyvex::prop_manager& p = document.props();
  const char* const scale_names[3] = {"model_scale_x", "model_scale_y", "model_scale_z"};
  std::vector<double> before_extent = model_extent();
  std::vector<double> scale(3);
  for (int i = 0; i < 3; ++i) scale[i] = numeric_value(p, scale_names[i]);
  // A turn exchanges y and z, so the old extents and scales are exchanged too; each axis is then
  // compared with the one it came from.
  if (turned_yz) {
    std::swap(before_extent[1], before_extent[2]);
    std::swap(scale[1], scale[2]);
  }
  std::vector<double> after_extent{0, 0, 0};
  if (mesh && mesh->n_vertices()) {
    auto box = mesh->bounding_box();
    for (int i = 0; i < 3; ++i) after_extent[i] = box.max[i] - box.min[i];
  }
  std::vector<double> next = scale;
  const bool uniform = scale[0] == scale[1] && scale[1] == scale[2];
  // Equal scales stay equal, else the model would be distorted, so one factor comes from the
  // longest sides. With scale 2, 10 before and 12.5 after, it becomes 2 * 10 / 12.5 = 1.6, and
  // 12.5 * 1.6 is 20 as before.
  if (uniform) {
    const double longest_before = *std::max_element(before_extent.begin(), before_extent.end());
    const double longest_after = *std::max_element(after_extent.begin(), after_extent.end());
    if (longest_before > 0 && longest_after > 0)
      for (double& s : next) s = scale[0] * longest_before / longest_after;
  } else {
    // Unequal scales are worked out axis by axis. An axis that is flat before or after keeps its
    // scale, which also avoids a division by zero.
    for (int i = 0; i < 3; ++i)
      if (before_extent[i] > 0 && after_extent[i] > 0) next[i] = scale[i] * before_extent[i] / after_extent[i];
  }
  // The model and its sizing are one step: undo brings both back.
  document_t::step_scope step(document);
  selected_page = -1;
  assembly_step = 0;
  document.set_mesh(std::move(mesh), true);
  for (int i = 0; i < 3; ++i) {
    // The value is read before and after the write because set_numeric_value may clamp it: the
    // history has to hold what the property kept.
    const double was = numeric_value(p, scale_names[i]);
    set_numeric_value(p, scale_names[i], next[i]);
    document.record_property(scale_names[i], was, numeric_value(p, scale_names[i]));
  }
  // Neither set_numeric_value nor record_property raises the revision, so the new scales are
  // counted here.
  document.touch();
  properties.announce();
}

// The round of notices after many values were replaced at once. The document's own callbacks cover
// the model, the status and the history, but not the panels' values.
void engine_t::document_changed() {
  properties.announce();
  raise("onDocumentStatusChanged");
  raise("onSceneChanged");
  schedule_compute();
}

void register_document_functions(engine_t& e) {
  auto reg = register_engine_function;
  reg("getCurrentTool", [](const args_t&) { return value_t("Fab"); });
  reg("haveCurrentDocument", [&e](const args_t&) {
    // One of the three is enough: changed settings without a model or a name count as a document.
    return yes_no(e.document.mesh() || !e.document.filename().empty() || e.document.modified());
  });
  reg("hasCurrentDocumentBeenModified", [&e](const args_t&) { return yes_no(e.document.modified()); });
  reg("getCurrentDocumentFilename", [&e](const args_t&) { return value_t(e.document.filename()); });
  reg("clearCurrentDocumentFilename", [&e](const args_t&) {
    e.document.set_filename("");
    e.raise("onDocumentRenamed");
    return value_t();
  });
  reg("fabSetParentAssetID", [&e](const args_t& a) {
    e.document.set_parent_asset(a.at(0).string_value());
    return value_t();
  });
  reg("fabGetParentAssetID", [&e](const args_t&) { return value_t(e.document.parent_asset()); });
  reg("eraseCurrentDocumentUndo", [&e](const args_t&) {
    e.document.erase_undo();
    return value_t();
  });
  // Undo and redo put back every value of a step (and its model); the
  // panels, the title and the view follow.
  reg("undoCurrentDocument", [&e](const args_t&) {
    // A step without a model change does not call on_mesh_changed, so the notices and the new
    // compute are started from here. With nothing to undo no event is raised.
    if (!e.document.undo()) return yes_no(false);
    e.document_changed();
    return yes_no(true);
  });
  reg("redoCurrentDocument", [&e](const args_t&) {
    if (!e.document.redo()) return yes_no(false);
    e.document_changed();
    return yes_no(true);
  });
  reg("canUndoCurrentDocument", [&e](const args_t&) { return yes_no(e.document.can_undo()); });
  reg("canRedoCurrentDocument", [&e](const args_t&) { return yes_no(e.document.can_redo()); });
  // reset knows nothing of the plans, the page, the assembly step and the preview, which are
  // cleared here. They go before the events, so that listeners find the new state.
  auto new_document = [&e] {
    e.document.reset();
    e.plans = nullptr;
    e.selected_page = -1;
    e.assembly_step = 0;
    e.preview.clear();
    e.raise("onNewDocument");
    e.document_changed();
  };
  reg("newDocumentSkipConfirm", [new_document](const args_t&) {
    new_document();
    return value_t(true);
  });
  reg("newDocument", [&e, new_document](const args_t&) {
    // The question is put when there are changes to lose and the host gave a confirm function.
    // Otherwise the new design starts at once.
    if (e.document.modified() && e.options.confirm &&
        !e.options.confirm("You have a modified document open.", "Do you want to discard your changes?"))
      return value_t(false);
    new_document();
    return value_t(true);
  });
  reg("fabPipelineModelExists", [&e](const args_t&) { return yes_no(bool(e.document.mesh())); });
  reg("fabPipelineExists", [&e](const args_t&) { return yes_no(bool(e.document.mesh())); });
  reg("fabPipelineSlicingEnabled", [&e](const args_t&) {
    // Modes 1 to 4 count as slicing, 5 as paneling and 6 as 3D slicing, so at mode 0 the three
    // answer no.
    int m = slice_mode(e);
    return yes_no(e.document.mesh() && m >= 1 && m <= 4);
  });
  reg("fabPipelinePanelingEnabled", [&e](const args_t&) { return yes_no(e.document.mesh() && slice_mode(e) == 5); });
  reg("fabPipelineThreeDSlicingEnabled",
      [&e](const args_t&) { return yes_no(e.document.mesh() && slice_mode(e) == 6); });
  // Measures the scaled mesh, unlike model_extent, and gives 0, 0, 0 without a model.
  reg("getModelSize", [&e](const args_t&) {
    value_t::list_t size;
    vorn::trimesh_p mesh = e.sized_mesh();
    std::vector<double> extent{0, 0, 0};
    if (mesh && mesh->n_vertices()) {
      auto box = mesh->bounding_box();
      extent = {box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
    }
    for (double x : extent) size.push_back(value_t(x));
    return value_t(size);
  });
  // A host that gives no session check counts as having a valid session.
  reg("IsSessionValid", [&e](const args_t&) { return yes_no(!e.options.session_valid || e.options.session_valid()); });
  reg("autoCamInitHomeCamera", [&e](const args_t&) {
    if (e.options.home_camera) e.options.home_camera();
    e.raise("onHomeCamera");
    return value_t();
  });
  reg("currentSelectedPage", [&e](const args_t&) { return value_t(e.selected_page); });
  reg("setCurrentSelectedPage", [&e](const args_t& a) {
    // -1 means that no page is selected, and lower numbers become -1.
    e.selected_page = std::max(-1, static_cast<int>(a.at(0).int_value()));
    return value_t();
  });
  reg("internalStockUnitConversion", [&e](const args_t&) {
    int units = static_cast<int>(numeric_value(e.document.props(), "stockUnits"));
    // perInch is the number of units in an inch, so this is the length of one unit in inches: 25.4
    // to the inch gives about 0.0394.
    return value_t(1.0 / zuzara::lengthUnit(units).perInch);
  });
  reg("unitConversion", [](const args_t& a) {
    return value_t(zuzara::unitFactor(static_cast<int>(a.at(0).int_value()), static_cast<int>(a.at(1).int_value())));
  });
  // Assembly: the sequence is the parts in the order they were made.
  auto step_assembly = [&e](int by) {
    // The number of steps comes from the plans, so a press may wait for a compute.
    auto plans = e.current_plans();
    const int steps = plans->assembly_steps;
    // From where the slider stands: Next after a drag goes on from there.
    const double t = std::clamp(numeric_value(e.document.props(), "assemblyTimeParam"), 0.0, 1.0);
    // With 8 steps and the slider at 0.5, Next gives 4 + 1 = 5 and writes 0.625, which make_scene
    // rounds back to 5. The clamp holds the place at both ends. Without steps the range is 0 to 0
    // and the slider goes to 0.
    e.assembly_step = std::clamp(static_cast<int>(std::lround(t * steps)) + by, 0, std::max(steps, 0));
    write_property(e, "assemblyTimeParam", steps > 0 ? double(e.assembly_step) / steps : 0.0);
    return value_t(e.assembly_step);
  };
  reg("assemblyNextStep", [step_assembly](const args_t&) { return step_assembly(1); });
  reg("assemblyPrevStep", [step_assembly](const args_t&) { return step_assembly(-1); });
  // Slice editing by counts: add one slice, take one away, spread evenly.
  reg("duplicateSlice", [&e](const args_t&) {
    // The count goes up by one, and the distribution value 1 asks for an even spread, as in
    // setUniformDepths.
    write_property(e, "numDepths1", numeric_value(e.document.props(), "numDepths1") + 1);
    write_property(e, "sliceDistribution", 1);
    return value_t();
  });
  reg("deleteSlice", [&e](const args_t&) {
    write_property(e, "numDepths1", numeric_value(e.document.props(), "numDepths1") - 1);
    write_property(e, "sliceDistribution", 1);
    return value_t();
  });
  auto uniform = [&e](const args_t&) {
    write_property(e, "sliceDistribution", 1);
    return value_t();
  };
  reg("setUniformDepths", uniform);
  reg("setUniformDepthsFromSelection", uniform);
  reg("resetFramePty", [&e](const args_t&) {
    write_property(e, "sliceDirectionAngle_X", 0);
    return value_t();
  });
  reg("resetSeams", [&e](const args_t&) {
    // Written straight into the manager, past the property objects, so touch has to mark the
    // present plans as outdated.
    e.document.props().set_prop<std::vector<int>>("avoid_edges", {});
    e.document.touch();
    e.raise("onSceneChanged");
    return value_t();
  });
  reg("finishAddingSeam", [&e](const args_t&) {
    // The result is not used: the call has the plans made now, and onSceneChanged follows if they
    // are new.
    e.current_plans();
    return value_t();
  });
  auto show_preview = [&e](const std::string& kind) {
    // An empty kind ends the preview. The revision stays, so the plans remain current.
    e.preview = kind;
    e.raise("onSceneChanged");
    return value_t();
  };
  reg("showHollowPreview", [show_preview](const args_t&) { return show_preview("hollow"); });
  reg("showThickenPreview", [show_preview](const args_t&) { return show_preview("thicken"); });
  reg("clearModifyPreview", [show_preview](const args_t&) { return show_preview(""); });
  reg("isDowelPointPresent", [&e](const args_t&) {
    return yes_no(!e.document.props().get_value_of<std::vector<vorn::Vec2>>("dowel_points").empty());
  });
  // Two dowels through the stacked slices, a quarter of the model's width
  // either side of its middle, in the plane of the slices.
  reg("importDowelPoints", [&e](const args_t&) {
    vorn::trimesh_p mesh = e.sized_mesh();
    if (!mesh || !mesh->n_vertices()) return value_t(false);
    auto box = mesh->bounding_box();
    // For a box from 0 to 8 in x and 0 to 6 in y the middle is (4, 3) and a quarter of the width
    // is 2, which gives the points (2, 3) and (6, 3).
    double cx = (box.min[0] + box.max[0]) / 2, cy = (box.min[1] + box.max[1]) / 2;
    double w = box.max[0] - box.min[0];
    e.document.props().set_prop<std::vector<vorn::Vec2>>("dowel_points",
                                                          {vorn::Vec2(cx - w / 4, cy), vorn::Vec2(cx + w / 4, cy)});
    e.document.touch();
    e.document.set_modified(true);
    return value_t(true);
  });
  reg("fabCompute", [&e](const args_t&) {
    // Waits for the result. After a failure fabComputeError finds the same plans still current and
    // reads their message without a second compute.
    auto plans = e.current_plans();
    return yes_no(plans->ok);
  });
  reg("fabComputeError", [&e](const args_t&) { return value_t(e.current_plans()->error); });
}

void start_engine(const engine_options_t& options) {
  // A second start while an engine runs does nothing, and its options are ignored.
  if (engine_slot()) return;
  engine_slot() = std::make_unique<engine_t>(options);
  engine_t& e = *engine_slot();
  register_document_functions(e);
  register_mesh_functions(e);
  register_plan_functions(e);
  register_file_functions(e);
  set_scene_provider([&e] { return make_scene(e); });
  // A final change of a design value computes the parts anew in the
  // background, for the scene.
  auto preset_hook = e.properties.on_write;
  // Wraps the hook already in place instead of replacing it. That hook runs first, so values it
  // writes are there when the compute is scheduled.
  e.properties.on_write = [&e, preset_hook](const std::string& name, int code) {
    if (preset_hook) preset_hook(name, code);
    // Undo and redo compute once, when every value of the step is back.
    if (code == 2 && !e.document.restoring()) e.schedule_compute();
    // The assembly's place and the material show in the view at once.
    if (name == "assemblyTimeParam" || name == "materialNameIndex" || (name == "stage" && code == 2))
      e.raise("onSceneChanged");
    // The view shows the sheets at the output stage and the model elsewhere.
    if (name == "stage" && code == 2) e.raise("onStageChanged");
  };
  set_current_properties(e.properties.objects());
  // Told from the event loop, so that a delegate that registers for the
  // event after the start (but before the loop runs) hears it.
  std::weak_ptr<int> this_engine = e.alive;
  post_to_main_thread([this_engine] {
    // Only this engine's start: an engine stopped before the loop ran (and
    // one started after it) tells nothing here.
    if (!this_engine.expired()) dispatch::raise("onToolChanged");
  });
}

void stop_engine() {
  if (!engine_slot()) return;
  for (const std::string& name : registered_names()) dispatch::unregister_function(name);
  // Emptied so that the next start builds its own list.
  registered_names().clear();
  set_scene_provider(nullptr);
  set_current_properties({});
  // Operations hold the engine thread: none may outlive it.
  for (const std::string& id : engine_slot()->operations) forget_async_operation(id);
  // The engine goes last: the functions and the scene provider hold references to it, and a call
  // through one of them would otherwise reach a destroyed object.
  engine_slot().reset();
}

bool engine_running() { return engine_slot() != nullptr; }

}  // namespace moravi
