/*
 * Stores named, typed parameters and carries each change from a write to a record of changed
 * names. Writes arrive through set_prop, set_checked, reset or set_props_auto, which find the prop
 * by name, recover its value type by dynamic_cast and call its virtual set_value. That call stores
 * the value, clamped or tested against choices where the prop has them, and then invokes the
 * callback, which for an emitting prop is prop_set_cb filling changed and is_changed. Props are
 * shared with outside holders while callbacks point back at the manager unowned, so replacing a
 * prop or destroying the manager detaches them first.
 */
#include "fab/base/props.h"

#include <cmath>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

using vorn::Vec2;
using vorn::Vec3;
using pair_list = std::vector<std::pair<std::string, double> >;

// An empty tag that carries a pack of types to detach_callback. A settable type left out of
// settable_types would keep its callback after the manager is gone, still pointing at it.
template <class... T>
struct type_list {};
using settable_types = type_list<int, bool, double, std::string, Vec2, Vec3, std::vector<std::string>,
                                 std::vector<double>, std::vector<Vec2>, std::vector<int>, pair_list>;

// The text returned by type() and printed in type errors. The primary template is null, so a new
// value type needs its own specialization before a message can show it.
template <class T> constexpr const char* type_name = nullptr;
template <> constexpr const char* type_name<int> = "int";
template <> constexpr const char* type_name<bool> = "bool";
template <> constexpr const char* type_name<double> = "double";
template <> constexpr const char* type_name<const char*> = "const char*";
template <> constexpr const char* type_name<std::string> = "string";
template <> constexpr const char* type_name<Vec2> = "Vec2";
template <> constexpr const char* type_name<Vec3> = "Vec3";
template <> constexpr const char* type_name<std::vector<std::string> > = "vector<string>";
template <> constexpr const char* type_name<std::vector<double> > = "vector<double>";
template <> constexpr const char* type_name<std::vector<Vec2> > = "vector<Vec2>";
template <> constexpr const char* type_name<std::vector<int> > = "vector<int>";
template <> constexpr const char* type_name<pair_list> = "vector<pair<string,double> >";

// The two types for which bounds count: set_value clamps them and refusal tests them. Bounds set
// on a prop of another type are stored but not consulted.
template <class T> constexpr bool is_clamped = std::is_same_v<T, int> || std::is_same_v<T, double>;

// What a message shows for a name given as a null pointer.
const char* shown(const char* name) { return name ? name : "(null)"; }

// Exact lookup; a null or unregistered name gives null and adds nothing.
base_prop* lookup(const std::map<std::string, boost::shared_ptr<base_prop> >& props, const char* name) {
  // find would build a std::string from the name, which is undefined for a null pointer.
  if (!name) return nullptr;
  auto it = props.find(name);
  return it == props.end() ? nullptr : it->second.get();
}

// The registered prop as prop_t<T>, or the errors of get_prop.
template <class T>
prop_t<T>* typed_prop(const std::map<std::string, boost::shared_ptr<base_prop> >& props, const char* name) {
  base_prop* p = lookup(props, name);
  if (!p)
    throw std::runtime_error(
        vorn::format_helper("prop_manager::get_prop: property '%s' not found", shown(name)));
  // The cast also accepts derived props, so an enum_prop_t is found when T is std::string.
  auto* typed = dynamic_cast<prop_t<T>*>(p);
  if (!typed)
    throw std::runtime_error(vorn::format_helper("prop_manager::get_prop: property '%s' has type'%s', not '%s'",
                                                 shown(name), p->type(), type_name<T>));
  return typed;
}

// The value a failed read yields: one object per value type for the library's life.
template <class T>
const T& error_value() {
  // A value-initialized const char* would be null, so this type gets an empty text that callers
  // can read like any other.
  if constexpr (std::is_same_v<T, const char*>) {
    static const char* const error_value = "";
    return error_value;
  } else {
    // Static because callers receive a reference, which must outlast the call.
    static const T error_value{};
    return error_value;
  }
}

// Run before a declaration uses the name as a map key; operation is the method name shown in the
// message.
std::string checked_name(const char* name, const char* operation) {
  if (!name) throw std::runtime_error(vorn::format_helper("prop_manager::%s: null property name", operation));
  return name;
}

// Removes the callback of p when it is one bound to `owner`; true when p is a prop_t<T>.
template <class T>
bool detach_typed(base_prop* p, const prop_manager* owner) {
  auto* typed = dynamic_cast<prop_t<T>*>(p);
  if (!typed) return false;
  // A callback of another class, or one bound to another manager, fails this test and stays in
  // place. A null callback gives a null cb.
  auto* cb = dynamic_cast<value_set_cb<prop_manager, T>*>(typed->callback);
  if (cb && cb->object == owner) {
    delete typed->callback;
    typed->callback = nullptr;
  }
  // True reports the type match even when nothing was removed, which lets detach_callback stop
  // searching.
  return true;
}

// The fold over || tries the types in turn and stops at the first that matches the prop.
template <class... T>
void detach_callback(base_prop* p, const prop_manager* owner, type_list<T...>) {
  (detach_typed<T>(p, owner) || ...);
}

// Overwrites the pointer without deleting an earlier callback, so it is meant for a newly built
// prop. The prop owns the new object and deletes it in its destructor.
template <class T>
void attach_callback(prop_t<T>& p, prop_manager* owner) {
  p.callback = new value_set_cb<prop_manager, T>(&prop_manager::prop_set_cb<T>, owner);
}

// Infinity gets an explicit sign; other values get six significant digits, so 0.25 gives "0.25"
// and 1234567 gives "1.23457e+06".
std::string number_text(double x) {
  if (std::isinf(x)) return x > 0 ? "+inf" : "-inf";
  return vorn::format_helper("%g", x);
}
std::string number_text(int x) { return std::to_string(x); }

// Fallback for types without an overload below, such as int, bool and strings. An int prefers this
// exact match to a conversion to double.
template <class T>
bool is_finite_value(const T&) {
  return true;
}
bool is_finite_value(double x) { return std::isfinite(x); }
bool is_finite_value(const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool is_finite_value(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// Picks the overload by element type, so a list of Vec2 has both coordinates of each point tested.
// An empty list passes.
template <class T>
bool is_finite_value(const std::vector<T>& list) {
  for (const T& x : list)
    if (!is_finite_value(x)) return false;
  return true;
}

// Both bounds give "from 0 to 1", one gives "at least 0" or "at most 5", and none gives an empty
// string.
template <class T>
std::string range_text(const prop_t<T>& p) {
  if (p.min && p.max) return "from " + number_text(*p.min) + " to " + number_text(*p.max);
  if (p.min) return "at least " + number_text(*p.min);
  if (p.max) return "at most " + number_text(*p.max);
  return std::string();
}

// The refusal of set_checked for value of prop p, or empty when it may be stored.
template <class T>
std::string refusal(const std::string& name, const prop_t<T>& p, const T& value) {
  // Must precede the bounds test: comparisons with NaN are false, so NaN would pass as lying
  // within any bounds.
  if (!is_finite_value(value)) return name + ": the value must be finite";
  if constexpr (is_clamped<T>) {
    // The bounds themselves are allowed: with 0 and 1, both 0 and 1 pass and 1.5 is refused.
    if ((p.min && value < *p.min) || (p.max && value > *p.max))
      return name + ": " + number_text(value) + " is out of bounds (" + range_text(p) + ")";
  }
  if constexpr (std::is_same_v<T, std::string>) {
    // A plain string prop fails the cast and takes any text. For an enum prop this turns into an
    // error what its set_value would only print.
    if (auto* e = dynamic_cast<const enum_prop_t*>(&p); e && !e->choices.count(value))
      return name + ": '" + value + "' is not " + bounds_text(*e);
  }
  return std::string();
}

void write_declaration_line(const char* name, const char* ending) {
  post_text(stream_text("while adding property ", name, ending));
}

}  // namespace

// ---- props

base_prop::base_prop(const char* name) : name(name ? name : throw std::runtime_error("base_prop: null name")) {}

base_prop::~base_prop() = default;

// Value and default start as separate copies. For const char* only the pointer is copied, so the
// text must outlive the prop, and later equality tests compare addresses, not characters.
template <class T>
prop_t<T>::prop_t(const char* name, const T& default_value)
    : base_prop(name), value(default_value), default_value(default_value) {}

template <class T>
prop_t<T>::~prop_t() {
  delete callback;
  delete max;
  delete min;
}

template <class T>
bool prop_t<T>::is_default() {
  return value == default_value;
}

template <class T>
const char* prop_t<T>::type() const {
  return type_name<T>;
}

template <class T>
const std::type_info& prop_t<T>::get_type_info() const {
  return typeid(T);
}

// Goes through the virtual set_value, so the default is clamped or checked like any other request.
// With default 5 and minimum 6 the value becomes 6 and is_default stays false.
template <class T>
void prop_t<T>::reset() {
  set_value(default_value, true);
}

template <class T>
const T& prop_t<T>::get_value() const {
  return value;
}

template <class T>
void prop_t<T>::set_value(const T& v, bool notify) {
  // Example: the value is 12, the maximum is now 10 and the caller passes get_value(). The copy
  // keeps the request at 12, so 10 is stored and, 12 being equal to the old value, no callback
  // runs. Without the copy v itself would turn into 10 and count as a change.
  if (&v == &value) {  // the request must survive the clamping below
    const T request = v;
    prop_t<T>::set_value(request, notify);
    return;
  }
  const T old = value;
  value = v;
  if constexpr (is_clamped<T>) {
    if (min && *min > v) value = *min;
    // Tests the stored value, not v, so the maximum wins when the bounds cross: minimum 8, maximum
    // 5 and request 3 give 8, then 5.
    if (max && *max < value) value = *max;
  }
  // Runs after the store, so the callback can already read the new value from the prop. The
  // request is what is compared: with maximum 10 and old value 10, a request of 15 leaves 10
  // stored yet notifies with 15.
  if (notify && callback && !(v == old)) (*callback)(this, name.c_str(), v);
}

// Copies the bound into storage the prop owns. The current value is not clamped again; the new
// bound acts from the next set_value on.
template <class T>
void prop_t<T>::set_min(const T& bound) {
  if (min)
    *min = bound;
  else
    min = new T(bound);
}

template <class T>
void prop_t<T>::set_max(const T& bound) {
  if (max)
    *max = bound;
  else
    max = new T(bound);
}

// The member definitions are visible only here, and the header declares these instantiations
// extern. A new value type needs a line in both places.
template class prop_t<int>;
template class prop_t<bool>;
template class prop_t<double>;
template class prop_t<const char*>;
template class prop_t<std::string>;
template class prop_t<Vec2>;
template class prop_t<Vec3>;
template class prop_t<std::vector<std::string> >;
template class prop_t<std::vector<double> >;
template class prop_t<std::vector<Vec2> >;
template class prop_t<std::vector<int> >;
template class prop_t<pair_list>;

enum_prop_t::enum_prop_t(const char* name, std::vector<std::string> choices, const char* default_value)
    : prop_t<std::string>(name, std::string(default_value ? default_value
                                                          : throw std::runtime_error("enum_prop_t: null default"))) {
  // The set drops duplicate choices and keeps them sorted, which is also the order bounds_text
  // lists them in.
  for (const std::string& c : choices) this->choices.insert(c);
}

enum_prop_t::~enum_prop_t() = default;

// Unlike the base version, an accepted choice notifies even when it equals the current value.
void enum_prop_t::set_value(const std::string& v, bool notify) {
  if (!choices.count(v)) {
    post_text(stream_text(v, " is not a valid choice for ", name, "\n"));
    return;
  }
  value = v;
  if (notify && callback) (*callback)(this, name.c_str(), v);
}

// ---- manager: lookup, typed access, change record

prop_manager::prop_manager() = default;

// The body runs while the map still holds its props, so each can be reached before the manager's
// share in it is released.
prop_manager::~prop_manager() {
  for (auto& entry : props) detach_callback(entry.second.get(), this, settable_types{});
}

template <prop_value T>
boost::shared_ptr<prop_t<T> > prop_manager::get_prop(const char* name) {
  prop_t<T>* typed = typed_prop<T>(props, name);
  // The aliasing constructor shares ownership with the map's pointer while pointing at the typed
  // prop, so the result keeps the prop alive after the manager drops it.
  return boost::shared_ptr<prop_t<T> >(props.find(name)->second, typed);
}

// On success the reference is to the live value inside the prop: it follows later changes and is
// valid only while that prop exists.
template <prop_value T>
const T& prop_manager::get_value_of(const char* name) const {
  try {
    return typed_prop<T>(props, name)->get_value();
  } catch (const std::exception& e) {
    post_text(stream_text((std::is_same_v<T, const char*> ? "Exception caught in prop_manager::get_value_of<const char*>(" : "Exception caught in prop_manager::get_value_of("), shown(name), "): ", e.what(), "\n"));
    return error_value<T>();
  }
}

template <settable_prop_value T>
void prop_manager::set_prop(const char* name, const T& value) {
  if (!name) return;
  // Also catches a std::exception thrown by a callback, by which time the new value is already
  // stored.
  try {
    typed_prop<T>(props, name)->set_value(value, true);
  } catch (const std::exception& e) {
    post_text(stream_text("Exception caught in prop_manager::set_prop(", name, "): ", e.what(), "\n"));
  }
}

template <settable_prop_value T>
void prop_manager::set_checked(const char* name, const T& value) {
  // Comes first so that a missing name or wrong type is reported as property_error rather than the
  // runtime_error of typed_prop, and so that a null name never reaches the std::string parameter
  // of refusal.
  require<T>(name);
  prop_t<T>* p = typed_prop<T>(props, name);
  std::string refused = refusal<T>(name, *p, value);
  if (!refused.empty()) throw property_error(name, refused);
  p->set_value(value, true);
}

template <settable_prop_value T>
void prop_manager::require(const char* name) const {
  base_prop* p = lookup(props, name);
  if (!p) throw property_error(shown(name), vorn::format_helper("unknown property '%s'", shown(name)));
  if (!dynamic_cast<prop_t<T>*>(p))
    throw property_error(name, vorn::format_helper("property '%s' holds type %s, not %s", name, p->type(),
                                                   type_name<T>));
}

// Shared by help and refusals. Choices "b" and "a" give "one of a, b"; an int or double prop
// without bounds gives an empty string.
std::string bounds_text(const base_prop& prop) {
  if (auto* e = dynamic_cast<const enum_prop_t*>(&prop)) {
    std::string choices;
    for (const std::string& c : e->choices) choices += (choices.empty() ? "" : ", ") + c;
    return "one of " + choices;
  }
  if (auto* i = dynamic_cast<const prop_t<int>*>(&prop)) return range_text(*i);
  if (auto* d = dynamic_cast<const prop_t<double>*>(&prop)) return range_text(*d);
  return std::string();
}

void prop_manager::reset(const char* name) {
  if (base_prop* p = lookup(props, name)) p->reset();
}

bool prop_manager::has_prop(const char* name) const { return lookup(props, name) != nullptr; }

const std::type_info& prop_manager::get_type_of(const char* name) const {
  base_prop* p = lookup(props, name);
  if (!p) throw std::runtime_error(vorn::format_helper("prop_manager::get_type_of: prop %s not found", shown(name)));
  return p->get_type_info();
}

void prop_manager::set_props_auto(double scale) {
  for (auto& [name, p] : props) {
    auto* d = dynamic_cast<prop_t<double>*>(p.get());
    // A factor of 0.01 and a scale of 200 request 2, which the prop's bounds may still clamp.
    // is_auto stays set, so a later call with another scale computes the value anew.
    if (d && d->is_auto) set_prop<double>(name.c_str(), d->auto_factor * scale);
  }
}

// Keeps one entry per name however often the prop changes, and the entry stays if the value later
// returns to its default. The stored pointer does not own the prop.
template <settable_prop_value T>
void prop_manager::prop_set_cb(base_prop* prop, const char* name, const T&) {
  changed[name] = prop;
  is_changed = true;
}

template <prop_value T>
const T& get_value_of(const prop_manager* props, const char* name) {
  return props ? props->get_value_of<T>(name) : error_value<T>();
}

template <settable_prop_value T>
void set_prop(prop_manager* props, const char* name, const T& value) {
  if (props) props->set_prop<T>(name, value);
}

// ---- declarations

template <settable_prop_value T>
boost::shared_ptr<prop_t<T> > prop_manager::add_prop(const char* name, const T& default_value, bool emit) {
  std::string key = checked_name(name, "add_prop");
  auto it = props.find(key);
  if (it == props.end()) {
    is_changed = true;
    boost::shared_ptr<prop_t<T> > p(new prop_t<T>(name, default_value));
    props[key] = p;
    if (emit) attach_callback(*p, this);
    return p;
  }
  // A clash is written here first; the get_prop call below then throws. An enum prop reports
  // std::string and so agrees with a string declaration.
  if (get_type_of(name) != typeid(T)) write_declaration_line(name, ": type differs from existing type.\n");
  boost::shared_ptr<prop_t<T> > p = get_prop<T>(name);
  if (!(default_value == p->default_value)) write_declaration_line(name, ": value differs from existing value.\n");
  // As with the default above, the difference is only written out; the existing callback, or its
  // absence, is left alone.
  if (emit != (p->callback != nullptr)) write_declaration_line(name, ": changing emitting state.\n");
  return p;
}

template <settable_prop_value T>
const T& prop_manager::add_prop_ref(const char* name, const T& default_value, bool emit) {
  std::string key = checked_name(name, "add_prop_ref");
  // The new default is ignored for a registered name. The reference ends with the prop, which can
  // happen when add_enum_prop replaces it.
  if (props.find(key) != props.end()) return typed_prop<T>(props, name)->value;
  boost::shared_ptr<prop_t<T> > p(new prop_t<T>(name, default_value));
  props[key] = p;
  if (emit) attach_callback(*p, this);
  return p->value;
}

boost::shared_ptr<enum_prop_t> prop_manager::add_enum_prop(const char* name, const std::vector<std::string>& choices,
                                                           const char* default_value, bool emit) {
  std::string key = checked_name(name, "add_enum_prop");
  if (!default_value)
    throw std::runtime_error(vorn::format_helper("prop_manager::add_enum_prop: null default for '%s'", name));
  boost::shared_ptr<enum_prop_t> p(new enum_prop_t(name, choices, default_value));
  if (emit) attach_callback<std::string>(*p, this);
  // Indexing creates a null entry for a new name, so a null slot below means there is nothing to
  // replace.
  boost::shared_ptr<base_prop>& slot = props[key];
  if (slot) {
    // The replaced prop may live on with other holders: it no longer reports
    // here, and the change record names the prop now registered.
    detach_callback(slot.get(), this, settable_types{});
    // changed holds plain pointers, so the entry must move to the new prop before the old one can
    // be freed.
    auto recorded = changed.find(key);
    if (recorded != changed.end()) recorded->second = p.get();
  }
  // Drops the map's share in the old prop and destroys it if that was the last one, hence after
  // the detaching above.
  slot = p;
  return p;
}

// The template bodies are in this source file, so other files can link only against the
// instantiations listed here.
#define PLYVEX_PROP_MANAGER_SETTABLE(T)                                                              \
  template boost::shared_ptr<prop_t<T> > prop_manager::get_prop<T>(const char*);                   \
  template const T& prop_manager::get_value_of<T>(const char*) const;                              \
  template void prop_manager::set_prop<T>(const char*, const T&);                                  \
  template void prop_manager::set_checked<T>(const char*, const T&);                               \
  template void prop_manager::require<T>(const char*) const;                                       \
  template void prop_manager::prop_set_cb<T>(base_prop*, const char*, const T&);                   \
  template boost::shared_ptr<prop_t<T> > prop_manager::add_prop<T>(const char*, const T&, bool);   \
  template const T& prop_manager::add_prop_ref<T>(const char*, const T&, bool);                    \
  template const T& get_value_of<T>(const prop_manager*, const char*);                             \
  template void set_prop<T>(prop_manager*, const char*, const T&);

// pair_list is passed by its alias because the comma inside std::pair<std::string, double> would
// split the macro argument in two.
PLYVEX_PROP_MANAGER_SETTABLE(int)
PLYVEX_PROP_MANAGER_SETTABLE(bool)
PLYVEX_PROP_MANAGER_SETTABLE(double)
PLYVEX_PROP_MANAGER_SETTABLE(std::string)
PLYVEX_PROP_MANAGER_SETTABLE(Vec2)
PLYVEX_PROP_MANAGER_SETTABLE(Vec3)
PLYVEX_PROP_MANAGER_SETTABLE(std::vector<std::string>)
PLYVEX_PROP_MANAGER_SETTABLE(std::vector<double>)
PLYVEX_PROP_MANAGER_SETTABLE(std::vector<Vec2>)
PLYVEX_PROP_MANAGER_SETTABLE(std::vector<int>)
PLYVEX_PROP_MANAGER_SETTABLE(pair_list)
#undef PLYVEX_PROP_MANAGER_SETTABLE

template boost::shared_ptr<prop_t<const char*> > prop_manager::get_prop<const char*>(const char*);
// const char* gets only the reading functions, since the setting and declaring ones are
// constrained to settable_prop_value. With T a pointer, const T& is written const char* const&.
template const char* const& prop_manager::get_value_of<const char*>(const char*) const;
template const char* const& get_value_of<const char*>(const prop_manager*, const char*);

}  // namespace plyvex
