// Typed, named, defaulted parameters of the construction techniques.
//
// A prop (prop_t<T>) holds a value, its default, optional bounds and an
// optional change callback; a prop_manager keeps props by name, gives typed
// access to them, records which emitting props changed, and reads and writes
// them as a command line.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/exceptions.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

// The twelve value types a prop can hold.
template <class T>
concept prop_value =
    std::is_same_v<T, int> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
    std::is_same_v<T, const char*> || std::is_same_v<T, std::string> || std::is_same_v<T, vorn::Vec2> ||
    std::is_same_v<T, vorn::Vec3> || std::is_same_v<T, std::vector<std::string> > ||
    std::is_same_v<T, std::vector<double> > || std::is_same_v<T, std::vector<vorn::Vec2> > ||
    std::is_same_v<T, std::vector<int> > || std::is_same_v<T, std::vector<std::pair<std::string, double> > >;

// The value types a manager can declare, set and record: all but "const char*".
template <class T>
concept settable_prop_value = prop_value<T> && !std::is_same_v<T, const char*>;

// Abstract base through which every prop is held. The descriptive fields are
// written directly by the code that installs a prop.
class base_prop {
 public:
  explicit base_prop(const char* name);  // throws std::runtime_error on a null name
  virtual ~base_prop();
  base_prop(const base_prop&) = delete;
  base_prop& operator=(const base_prop&) = delete;

  virtual bool is_default() = 0;                              // value equals the default
  virtual const char* type() const = 0;                       // "int", "Vec2", "vector<int>", ...
  virtual const std::type_info& get_type_info() const = 0;    // typeid of the value type
  virtual void reset() = 0;                                   // back to the default, with notification

  std::string name;
  int category = 0;          // group chosen by the installer, 1 to 4
  std::string units;         // "in", "pt", "rad"
  std::string unit_power;    // exponent written after the units
  std::string help;
  double auto_factor = 0.01; // factor of the size-relative value (prop_manager::set_props_auto)
  bool is_auto = false;      // the value follows the model size
  bool advanced = false;     // for expert tuning
};

// Change callback of a prop of value type T.
template <class T>
class base_value_set_cb {
 public:
  virtual ~base_value_set_cb() = default;
  virtual void operator()(base_prop* prop, const char* name, const T& value) = 0;
};

// Callback that calls a member function of a receiving object (not owned).
template <class C, class T>
class value_set_cb : public base_value_set_cb<T> {
 public:
  using method_type = void (C::*)(base_prop*, const char*, const T&);
  value_set_cb(method_type method, C* object) : method(method), object(object) {}
  void operator()(base_prop* prop, const char* name, const T& value) override {
    (object->*method)(prop, name, value);
  }

  method_type method;
  C* object;
};

// One prop of value type T. Owns min, max and callback.
template <class T>
class prop_t : public base_prop {
 public:
  prop_t(const char* name, const T& default_value);  // no bounds, no callback
  ~prop_t() override;

  bool is_default() override;
  const char* type() const override;
  const std::type_info& get_type_info() const override;
  void reset() override;
  virtual const T& get_value() const;  // reference to `value` itself
  // Stores v; an int or double is clamped to [*min, *max]. With notify, a
  // callback is called with the requested (unclamped) v when v differs from
  // the old value.
  virtual void set_value(const T& v, bool notify);

  // Create the bound when absent, else overwrite it.
  void set_min(const T& bound);
  void set_max(const T& bound);

  T* min = nullptr;
  T* max = nullptr;
  T step{};
  int extra = 5;
  T value;
  T default_value;
  base_value_set_cb<T>* callback = nullptr;
};

// A string prop whose value must be one of a set of choices. A refused value
// is reported on standard output and the prop keeps its value.
class enum_prop_t : public prop_t<std::string> {
 public:
  // Throws std::runtime_error on a null default.
  enum_prop_t(const char* name, std::vector<std::string> choices, const char* default_value);
  ~enum_prop_t() override;
  void set_value(const std::string& v, bool notify) override;

  std::set<std::string> choices;
};

// Input error of the command-line reader.
class argument_error : public std::runtime_error, public fab_error {
 public:
  explicit argument_error(const std::string& message);
  ~argument_error() override;
  exit_status host_status() const noexcept override;
};

// The parameters of one design: props by name, the raw command-line text of
// each, and the record of reported changes. Not copyable: its props' callbacks
// point at it. On destruction it detaches the callbacks bound to it, so a prop
// that outlives its manager reports nothing.
class prop_manager {
 public:
  using word_iterator = std::vector<const char*>::iterator;

  prop_manager();
  ~prop_manager();
  prop_manager(const prop_manager&) = delete;
  prop_manager& operator=(const prop_manager&) = delete;

  // Throws std::runtime_error when the name is not registered or holds
  // another value type (an enum prop is a string prop).
  template <prop_value T>
  boost::shared_ptr<prop_t<T> > get_prop(const char* name);
  // The current value; on failure a line on standard output and a zero value
  // shared by every manager. Never throws a std::exception.
  template <prop_value T>
  const T& get_value_of(const char* name) const;
  // set_value(value, true) on the prop; failures are written on standard
  // output, never thrown. A null name does nothing.
  template <settable_prop_value T>
  void set_prop(const char* name, const T& value);
  // set_prop that refuses rather than clamps or ignores: throws property_error
  // (fab/base/exceptions.h) naming the property when the name is not
  // installed, the prop holds another type, a number (or a component of a
  // vector) is not finite or lies outside the prop's bounds (the message
  // gives them), or a string is not one of an enum prop's choices. A refused
  // value leaves the prop as it was.
  template <settable_prop_value T>
  void set_checked(const char* name, const T& value);
  // Throws property_error unless the name is installed with value type T
  // (an enum prop counts as a string prop). Techniques call it for every
  // property they read.
  template <settable_prop_value T>
  void require(const char* name) const;
  void reset(const char* name);  // an unregistered name is ignored
  bool has_prop(const char* name) const;
  const std::type_info& get_type_of(const char* name) const;  // throws std::runtime_error when missing
  // Every double prop with is_auto gets auto_factor * scale.
  void set_props_auto(double scale);
  // Target of the props' change callbacks: enters the prop into `changed`.
  template <settable_prop_value T>
  void prop_set_cb(base_prop* prop, const char* name, const T& value);
  void clear_changed() {
    is_changed = false;
    changed.clear();
  }

  // Declares a prop; a registered name keeps its prop and each disagreement
  // (type, default, emitting state) is written on standard output; a type
  // clash then throws the error of get_prop. A new name sets is_changed.
  template <settable_prop_value T>
  boost::shared_ptr<prop_t<T> > add_prop(const char* name, const T& default_value, bool emit);
  // As add_prop without the checks and without setting is_changed; gives the
  // live value. Throws get_prop's error when the name holds another type.
  template <settable_prop_value T>
  const T& add_prop_ref(const char* name, const T& default_value, bool emit);
  // Always registers a new enum prop, replacing whatever the name held.
  boost::shared_ptr<enum_prop_t> add_enum_prop(const char* name, const std::vector<std::string>& choices,
                                               const char* default_value, bool emit);

  // Reads "-name value" words and bare "-flag" words for bool props; returns
  // the number of props set. Input errors throw argument_error; with
  // check_values every value goes through set_checked (property_error).
  int parse_args(word_iterator& begin, word_iterator& end);
  int parse_arg(word_iterator& begin, word_iterator& end);
  // The props (all, or those away from their defaults) as a POSIX shell
  // command line led by the quoted "program_name".
  std::string get_props_as_string(bool all) const;

  std::map<std::string, boost::shared_ptr<base_prop> > props;
  std::map<std::string, std::string> args;
  std::map<std::string, base_prop*> changed;
  bool is_changed = false;
  bool check_values = false;  // parse_arg stores through set_checked
};

// The bounds of an int or double prop as help and errors write them: "from
// 0 to 1", "at least 0", "at most 5"; for an enum prop "one of a, b, c"; else
// empty.
std::string bounds_text(const base_prop& prop);

// Forms that accept a null manager pointer: get_value_of gives the error
// value and writes nothing; set_prop does nothing.
template <prop_value T>
const T& get_value_of(const prop_manager* props, const char* name);
template <settable_prop_value T>
void set_prop(prop_manager* props, const char* name, const T& value);

// The text in single quotes for a POSIX shell; an inner ' becomes '"'"'.
std::string get_escaped(const char* text);

extern template class prop_t<int>;
extern template class prop_t<bool>;
extern template class prop_t<double>;
extern template class prop_t<const char*>;
extern template class prop_t<std::string>;
extern template class prop_t<vorn::Vec2>;
extern template class prop_t<vorn::Vec3>;
extern template class prop_t<std::vector<std::string> >;
extern template class prop_t<std::vector<double> >;
extern template class prop_t<std::vector<vorn::Vec2> >;
extern template class prop_t<std::vector<int> >;
extern template class prop_t<std::vector<std::pair<std::string, double> > >;

}  // namespace plyvex
