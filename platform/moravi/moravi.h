// The application framework the desktop application talks to: engine
// functions called by name with tagged values, the property objects of the
// current tool, asynchronous engine operations, context scopes and framework
// events. Toolkit-free: presenters include this header without Qt.
//
// Everything here is called on the main thread. Engine work that takes long
// runs on the one engine thread (the fabrication libraries take one call at a
// time) and its finalizer comes back on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace moravi {

// One cut-plan path of the preview: polylines in sheet units (inches), each
// a list of x, y points, with no styling (the printer styles them).
struct plan_path_t {
  std::vector<std::vector<std::pair<double, double>>> polylines;
};
// The plan paths of the current layout: two per sheet (sheet i owns paths
// 2i and 2i+1), with the sheet size in inches.
struct plan_paths_t {
  std::vector<plan_path_t> paths;
  double sheet_width = 0, sheet_height = 0;
  int sheet_count() const { return static_cast<int>(paths.size() / 2); }
};

// A tagged value: what engine functions take and return.
class value_t {
 public:
  enum class kind_t { null, boolean, integer, real, string, list, map, plans };
  using list_t = std::vector<value_t>;
  using map_t = std::map<std::string, value_t>;

  value_t() = default;  // null
  value_t(bool v);
  value_t(int v);
  value_t(std::int64_t v);
  value_t(double v);
  value_t(const char* v);
  value_t(std::string v);
  value_t(list_t v);
  value_t(map_t v);
  value_t(std::shared_ptr<const plan_paths_t> v);

  kind_t kind() const { return kind_; }
  bool is_null() const { return kind_ == kind_t::null; }
  // Numbers convert among bool, int and double like NSNumber does; a
  // string, list, map or null answers false / 0 / 0.0.
  bool bool_value() const;
  std::int64_t int_value() const;
  double double_value() const;
  // The string; empty for any other kind.
  const std::string& string_value() const;
  // The list or map; empty for any other kind.
  const list_t& list() const;
  const map_t& map() const;
  // The member of a map, null when absent or not a map.
  const value_t& operator[](const std::string& key) const;
  // The plan paths; null for any other kind.
  std::shared_ptr<const plan_paths_t> plans() const;

  bool operator==(const value_t& other) const;

 private:
  kind_t kind_ = kind_t::null;
  bool b_ = false;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::shared_ptr<const std::string> s_;
  std::shared_ptr<const list_t> l_;
  std::shared_ptr<const map_t> m_;
  std::shared_ptr<const plan_paths_t> p_;
};

using args_t = std::vector<value_t>;
using function_t = std::function<value_t(const args_t&)>;

// Engine functions by name.
class dispatch {
 public:
  // Calls the function registered under the name; an unknown name answers
  // null (and is logged once). Functions never throw to the caller: an
  // exception inside one is logged and answers null.
  static value_t call(const std::string& name, const args_t& args = {});
  // Registers or replaces a function. The engine registers its functions
  // at start-up; tests may register their own.
  static void register_function(const std::string& name, function_t fn);
  static void unregister_function(const std::string& name);
  static bool has_function(const std::string& name);

  // Framework events ("onToolChanged", "onNewDocument", "onDocumentRenamed",
  // "onDocumentStatusChanged", "onSceneChanged", "onStageChanged", "onUndoChanged",
  // "onComputeChanged"): each registered handler runs, in the order
  // registered, when the framework raises the event. The returned id removes
  // the handler again.
  static int register_callback(const std::string& event, std::function<void()> handler);
  static void unregister_callback(int id);
  static void raise(const std::string& event);
};

// A property object of the current tool: a view of one library property in
// the document's current units, with bounds. The engine reacts to every
// write. One target: set_target replaces the previous one.
class property_t {
 public:
  enum class type_t { real, integer, enumeration, boolean };
  virtual ~property_t() = default;

  virtual const std::string& name() const = 0;
  virtual type_t type() const = 0;
  virtual double double_value() const = 0;
  virtual double double_value_min() const = 0;
  virtual double double_value_max() const = 0;
  virtual int enum_value() const = 0;
  virtual bool bool_value() const = 0;
  // The choices of an enumeration (empty for other types).
  virtual std::vector<std::string> enum_choices() const = 0;

  // mod: 0 at the start of an interactive change, 1 during it, 2 at its end
  // (a plain write is final). Values outside the bounds are clamped.
  virtual void set_double(double value, int mod = 2) = 0;
  virtual void set_enum(int value) = 0;
  virtual void set_bool(bool value) = 0;

  // The target hears every change of the value (whoever made it) with the
  // change code of the write (0, 1 or 2; 2 is final).
  using target_t = std::function<void(property_t& property, int code)>;
  virtual void set_target(target_t target) = 0;
};

// The property objects of the current tool by name. The objects live as
// long as the tool (the framework's one "Fab" tool lives for the process).
std::map<std::string, property_t*> current_properties();
// Installs the current tool's property objects (the engine does this when
// its tool starts; tests install fakes). The caller keeps them alive.
void set_current_properties(std::map<std::string, property_t*> properties);

// An asynchronous engine operation, found by the identifier an "...Async"
// function returned.
class async_operation_t {
 public:
  virtual ~async_operation_t() = default;
  // Starts the work on the engine thread and returns at once; the finalizer
  // runs on the main thread when the work has ended (the caller usually runs
  // a modal loop that the finalizer ends). False when it cannot start.
  virtual bool start_with_finalizer(std::function<void()> finalizer) = 0;
  // Completes the operation on the main thread (applies its result to the
  // document) and answers its success. Call it once, inside the finalizer.
  virtual bool finalize_op() = 0;
  // The error text of a failed operation, empty otherwise.
  virtual std::string error_text() const = 0;
  // Asks the work to stop (from the main thread, at any time); the
  // finalizer still comes, and finalize_op then answers false. An operation
  // that cannot stop ignores it.
  virtual void cancel() {}
  // Whether the operation was asked to stop.
  virtual bool was_cancelled() const { return false; }
};

// The operation for an identifier; null for an empty or unknown identifier.
async_operation_t* get_async_operation(const std::string& id);
// Keeps an operation and answers its new identifier (what an "...Async"
// function returns). The operation lives until forget_async_operation.
std::string add_async_operation(std::unique_ptr<async_operation_t> operation);
void forget_async_operation(const std::string& id);

// Brackets engine calls until the scope ends. Modes: 0 the start of a modify
// operation, 2 the inside of a modify finalizer, 4 the start of an
// asynchronous mesh import. Scopes nest.
class context_t {
 public:
  enum mode_t { modify_start = 0, modify_finalize = 2, import_start = 4 };
  explicit context_t(int mode);
  ~context_t();
  context_t(const context_t&) = delete;
  context_t& operator=(const context_t&) = delete;
  // The innermost open mode, -1 outside every scope.
  static int current_mode();
};

}  // namespace moravi
