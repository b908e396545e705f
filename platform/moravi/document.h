// The design document of the framework: the model, the property values in
// the libraries' property manager, the file name, the modified flag, the
// cloud parent and the undo history. Main thread only; the engine thread
// reads it only while the main thread waits for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/trimesh.h"

namespace plyvex {
class prop_manager;
}

namespace moravi {

class document_t {
 public:
  document_t();
  ~document_t();
  document_t(const document_t&) = delete;
  document_t& operator=(const document_t&) = delete;

  // The property values: the host properties, every technique's table and
  // the application's own properties, lengths in inches.
  plyvex::prop_manager& props() { return *props_; }
  const plyvex::prop_manager& props() const { return *props_; }

  // The model in inches, y up, as imported; null when there is none.
  vorn::trimesh_p mesh() const { return mesh_; }
  // Replaces the model; undoable (with the modified flag) unless told not.
  void set_mesh(vorn::trimesh_p mesh, bool undoable);

  const std::string& filename() const { return filename_; }
  void set_filename(const std::string& path);
  bool modified() const { return modified_; }
  void set_modified(bool modified);
  const std::string& parent_asset() const { return parent_asset_; }
  void set_parent_asset(const std::string& id) { parent_asset_ = id; }

  // Back to a new, empty design: default properties, no model, no name,
  // not modified, no history.
  void reset();
  // Replaces the property values by those of a command-line text
  // (prop_manager::get_props_as_string); names this build does not know and
  // values it refuses are skipped, numbers outside their bounds are clamped.
  // Returns the names skipped; `clamped`, when given, receives one line per
  // clamped value ("kerf: 3 is out of bounds, 0.5 is used").
  std::vector<std::string> load_properties(const std::string& text, std::vector<std::string>* clamped = nullptr);
  // The property values as command-line text.
  std::string properties_text() const;

  // A property write that the history keeps (values as the library holds
  // them, under the engine name or, for a value without a property object,
  // the library name). It joins the step under way, else it is a step of
  // its own. The modified flag goes up.
  void record_property(const std::string& name, double before, double after);
  // One design change as one step of the history: every value recorded and
  // every undoable model change between begin_step and the matching
  // end_step (they nest) is undone and redone together. A step that changed
  // nothing is not kept.
  void begin_step();
  void end_step();
  // The step under way, as a scope.
  class step_scope {
   public:
    explicit step_scope(document_t& document) : document_(document) { document_.begin_step(); }
    ~step_scope() { document_.end_step(); }
    step_scope(const step_scope&) = delete;
    step_scope& operator=(const step_scope&) = delete;

   private:
    document_t& document_;
  };
  bool can_undo() const { return undo_at_ > 0; }
  bool can_redo() const { return undo_at_ < history_.size(); }
  // Steps back or forward; false when there is nothing to do.
  bool undo();
  bool redo();
  void erase_undo();
  // True while undo or redo writes the values back: what reacts to a user's
  // change (a preset marked custom, a preset applied) must not react then.
  bool restoring() const { return restoring_; }

  // Increases with every change of the model or a property value; the
  // engine's computed parts belong to one revision.
  unsigned long revision() const { return revision_; }
  void touch() { ++revision_; }

  // Told of changes: the status (modified flag or name) and the model.
  std::function<void()> on_status_changed;
  std::function<void()> on_mesh_changed;
  // Writes a restored property value (undo, redo) through the engine's
  // property layer, which tells the panels; false when the name has no
  // property object (the value is then written into the manager as it is).
  std::function<bool(const std::string& name, double value)> restore_property;
  // Told when what can be undone or redone may have changed.
  std::function<void()> on_history_changed;

 private:
  struct value_change_t {
    std::string name;
    double before = 0, after = 0;
  };
  struct step_t {
    std::vector<value_change_t> values;  // in the order written
    bool mesh_changed = false;
    vorn::trimesh_p mesh_before, mesh_after;
    bool empty() const { return values.empty() && !mesh_changed; }
  };
  void push(step_t step);
  void apply(const step_t& step, bool forward);
  void restore_value(const std::string& name, double value);
  void history_changed();

  std::unique_ptr<plyvex::prop_manager> props_;
  vorn::trimesh_p mesh_;
  std::string filename_, parent_asset_;
  bool modified_ = false;
  std::vector<step_t> history_;
  size_t undo_at_ = 0;
  int open_steps_ = 0;  // begin_step depth
  step_t pending_;      // the step under way
  bool restoring_ = false;
  unsigned long revision_ = 1;
};

// Installs every property of a new design into an empty manager: the host
// properties, the tables of the slicer, the 3D slices and the folded panels
// (each name once), and the application's own properties.
void install_document_properties(plyvex::prop_manager& props);

// The numeric value of an int, bool or double property; 0 for a missing
// property or another type.
double numeric_value(const plyvex::prop_manager& props, const std::string& name);
// Writes a number into an int (rounded), bool (non-zero) or double property,
// clamped to its bounds; false when there is no such numeric property.
bool set_numeric_value(plyvex::prop_manager& props, const std::string& name, double value);
// The bounds of an int or double property, +-infinity where it has none.
std::pair<double, double> numeric_bounds(const plyvex::prop_manager& props, const std::string& name);

// Splits a POSIX shell command line (single and double quotes, backslash)
// into words.
std::vector<std::string> split_command_line(const std::string& text);

}  // namespace moravi
