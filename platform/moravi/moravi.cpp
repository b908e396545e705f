// Tagged values, the function and event registries, property and operation
// registries and context scopes of the application framework.
#include "moravi/moravi.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <set>

#include <QtGlobal>

namespace moravi {

// Implements a tagged value and the process-wide tables behind the framework's static and free
// functions. A value_t fills its bool, integer and double views at construction, so the scalar
// getters just return fields, while strings, lists, maps and plans sit behind shared pointers to
// const that copies share. Functions, callbacks, properties, operations and open contexts live in
// one registry created on first use, without locking; the scene provider has its own static. Names
// must be registered before dispatch::call can reach them, otherwise it answers null.
value_t::value_t(bool v) : kind_(kind_t::boolean), b_(v), i_(v), d_(v) {}
value_t::value_t(int v) : kind_(kind_t::integer), b_(v != 0), i_(v), d_(v) {}
value_t::value_t(std::int64_t v) : kind_(kind_t::integer), b_(v != 0), i_(v), d_(static_cast<double>(v)) {}
// The integer view of 2.9 is 2 and of -2.9 is -2. NaN reads as true, because it compares unequal
// to 0, although its integer view is 0.
value_t::value_t(double v) : kind_(kind_t::real), b_(v != 0), d_(v) {
  // NSNumber's integer view of a double truncates toward zero; NaN and
  // out-of-range values give 0 rather than undefined behaviour.
  i_ = std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<std::int64_t>(v) : 0;
}
// Without this overload a string literal would convert to bool. A null pointer gives an empty
// string, not a null value.
value_t::value_t(const char* v) : value_t(std::string(v ? v : "")) {}
value_t::value_t(std::string v) : kind_(kind_t::string), s_(std::make_shared<const std::string>(std::move(v))) {}
value_t::value_t(list_t v) : kind_(kind_t::list), l_(std::make_shared<const list_t>(std::move(v))) {}
value_t::value_t(map_t v) : kind_(kind_t::map), m_(std::make_shared<const map_t>(std::move(v))) {}
// kind_ is declared before p_ and so is initialised first, while v still holds its pointer.
value_t::value_t(std::shared_ptr<const plan_paths_t> v) : kind_(v ? kind_t::plans : kind_t::null), p_(std::move(v)) {}

bool value_t::bool_value() const { return b_; }
std::int64_t value_t::int_value() const { return i_; }
double value_t::double_value() const { return d_; }

const std::string& value_t::string_value() const {
  static const std::string empty;
  return s_ ? *s_ : empty;
}
const value_t::list_t& value_t::list() const {
  static const list_t empty;
  return l_ ? *l_ : empty;
}
const value_t::map_t& value_t::map() const {
  static const map_t empty;
  return m_ ? *m_ : empty;
}
// Missing members answer a static null, so lookups can be chained: v["a"]["b"] is null when "a" is
// absent. A found member's reference lasts only as long as the shared map.
const value_t& value_t::operator[](const std::string& key) const {
  static const value_t null;
  if (!m_) return null;
  auto it = m_->find(key);
  return it == m_->end() ? null : it->second;
}
std::shared_ptr<const plan_paths_t> value_t::plans() const { return p_; }

// Kinds must match, so integer 1 differs from real 1.0 although their getters agree. Plans are
// equal only when they are the same object.
bool value_t::operator==(const value_t& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case kind_t::null: return true;
    case kind_t::boolean: return b_ == other.b_;
    case kind_t::integer: return i_ == other.i_;
    case kind_t::real: return d_ == other.d_;
    case kind_t::string: return string_value() == other.string_value();
    case kind_t::list: return list() == other.list();
    case kind_t::map: return map() == other.map();
    case kind_t::plans: return p_ == other.p_;
  }
  return false;
}

namespace {

// Operations are owned here, but properties are borrowed pointers that the installer must keep
// alive.
struct registry_t {
  std::map<std::string, function_t> functions;
  std::set<std::string> reported_unknown;
  struct callback_t {
    int id;
    std::string event;
    std::function<void()> handler;
  };
  std::vector<callback_t> callbacks;
  int next_callback = 1;
  std::map<std::string, property_t*> properties;
  std::map<std::string, std::unique_ptr<async_operation_t>> operations;
  std::uint64_t next_operation = 1;
  std::vector<int> contexts;
};

registry_t& registry() {
  static registry_t r;
  return r;
}

// The framework's log: one line on standard error, as the platform's own
// frameworks report a misuse.
void log_line(const std::string& text) { qWarning("moravi: %s", text.c_str()); }

}  // namespace

value_t dispatch::call(const std::string& name, const args_t& args) {
  auto& r = registry();
  auto it = r.functions.find(name);
  if (it == r.functions.end()) {
    // insert reports true only for a name not seen before, which limits the log to one line per
    // name.
    if (r.reported_unknown.insert(name).second) log_line("no engine function \"" + name + "\"");
    return {};
  }
  // Copy: the function may replace itself.
  function_t fn = it->second;
  try {
    return fn(args);
  } catch (const std::exception& e) {
    log_line("engine function \"" + name + "\" failed: " + e.what());
  } catch (...) {
    log_line("engine function \"" + name + "\" failed");
  }
  return {};
}

void dispatch::register_function(const std::string& name, function_t fn) {
  registry().functions[name] = std::move(fn);
}
void dispatch::unregister_function(const std::string& name) { registry().functions.erase(name); }
bool dispatch::has_function(const std::string& name) { return registry().functions.count(name) > 0; }

int dispatch::register_callback(const std::string& event, std::function<void()> handler) {
  auto& r = registry();
  // Ids count up from 1 and are not reused after removal, so a stale id does not remove someone
  // else's handler.
  int id = r.next_callback++;
  r.callbacks.push_back({id, event, std::move(handler)});
  return id;
}
void dispatch::unregister_callback(int id) {
  auto& cbs = registry().callbacks;
  for (auto it = cbs.begin(); it != cbs.end(); ++it)
    if (it->id == id) {
      cbs.erase(it);
      return;
    }
}
// A handler removed during the raise still runs from the snapshot, so what it captured must
// outlive the raise; one added during it waits for the next. Unlike call, exceptions are not
// caught here.
void dispatch::raise(const std::string& event) {
  // Handlers may register or remove handlers: run over a snapshot.
  auto snapshot = registry().callbacks;
  for (auto& cb : snapshot)
    if (cb.event == event && cb.handler) cb.handler();
}

std::map<std::string, property_t*> current_properties() { return registry().properties; }
void set_current_properties(std::map<std::string, property_t*> properties) {
  registry().properties = std::move(properties);
}

// The pointer is borrowed and becomes invalid once forget_async_operation destroys the operation.
async_operation_t* get_async_operation(const std::string& id) {
  if (id.empty()) return nullptr;
  auto& ops = registry().operations;
  auto it = ops.find(id);
  return it == ops.end() ? nullptr : it->second.get();
}
std::string add_async_operation(std::unique_ptr<async_operation_t> operation) {
  if (!operation) return {};
  auto& r = registry();
  std::string id = "op-" + std::to_string(r.next_operation++);
  r.operations[id] = std::move(operation);
  return id;
}
void forget_async_operation(const std::string& id) { registry().operations.erase(id); }

context_t::context_t(int mode) { registry().contexts.push_back(mode); }
// Pops the newest mode without checking whose it is, so scopes must close in reverse order. With 4
// and then 2 open the mode is 2, then 4, then -1.
context_t::~context_t() {
  auto& c = registry().contexts;
  if (!c.empty()) c.pop_back();
}
int context_t::current_mode() {
  auto& c = registry().contexts;
  return c.empty() ? -1 : c.back();
}

}  // namespace moravi

#include "moravi/scene.h"

namespace moravi {
namespace {
scene_provider_t& scene_provider() {
  static scene_provider_t provider;
  return provider;
}
}  // namespace
void set_scene_provider(scene_provider_t provider) { scene_provider() = std::move(provider); }
scene_t current_scene() { return scene_provider() ? scene_provider()() : scene_t{}; }
}  // namespace moravi
