/*
 * Exercises typed properties on their own and then through the manager that registers them by
 * name. The first tests build a prop directly, set values and compare the stored value with the
 * calls a recording callback received. The manager tests start from declared props and check
 * lookups, sets and declarations by result, by captured standard output and by exception text. The
 * change record is shared state that both declaring and setting can touch, so tests clear it
 * before the step they measure. The last tests cover a setter that refuses bad values where the
 * plain one clamps or prints.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"

using namespace plyvex;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vorn::Vec2;
using vorn::Vec3;
using pair_list = std::vector<std::pair<std::string, double> >;

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Callback that records every value it is handed (the prop owns and deletes it).
template <class T>
struct recorder : base_value_set_cb<T> {
  explicit recorder(std::vector<T>* calls) : calls(calls) {}
  void operator()(base_prop* prop, const char* name, const T& value) override {
    EXPECT_EQ(prop->name, name);
    calls->push_back(value);
  }
  // Borrowed, not owned: the vector has to stay alive for as long as the prop can still call back.
  std::vector<T>* calls;
};

// Pairs a prop with the list of values its callback received. The recorder holds the address of
// this object's own list, so a watched has to stay where it was built; a copy or move would not
// redirect that address.
template <class T>
struct watched {
  explicit watched(const T& def) : prop("p", def) { prop.callback = new recorder<T>(&calls); }
  prop_t<T> prop;
  // Destroyed before prop, as the later member; that works because deleting the recorder does not
  // touch the vector.
  std::vector<T> calls;
};

}  // namespace

// ---- single props

TEST(Prop, IntClampsAndReportsTheUnclampedRequest) {
  watched<int> w(10);
  w.prop.set_min(0);
  w.prop.set_max(10);
  // The value is cut to the maximum 10, but the callback is handed the requested 15.
  w.prop.set_value(15, true);
  w.prop.set_value(15, true);  // old 10 against requested 15: reported again
  EXPECT_EQ(w.prop.value, 10);
  EXPECT_EQ(w.calls, (std::vector<int>{15, 15}));
  w.prop.set_value(-4, true);
  EXPECT_EQ(w.prop.value, 0);
  w.prop.set_value(7, false);  // stored, not reported
  EXPECT_EQ(w.prop.value, 7);
  EXPECT_EQ(w.calls.size(), 3u);
}

TEST(Prop, BoundSetAfterTheValueActsOnTheNextSet) {
  watched<int> w(0);
  // Setting a bound does not touch the stored value, so 0 stays below the new minimum until the
  // next set.
  w.prop.set_min(5);
  EXPECT_EQ(w.prop.value, 0);
  w.prop.set_value(0, true);  // equal to the old value: clamped but not reported
  EXPECT_EQ(w.prop.value, 5);
  EXPECT_TRUE(w.calls.empty());
  w.prop.reset();  // requested 0 differs from the old 5
  EXPECT_EQ(w.prop.value, 5);
  EXPECT_EQ(w.calls, (std::vector<int>{0}));
  w.prop.set_min(7);  // overwrites the same bound object
  // The held pointer must stay valid: the second set_min writes 8 through the same object instead
  // of allocating another.
  int* bound = w.prop.min;
  w.prop.set_min(8);
  EXPECT_EQ(w.prop.min, bound);
  EXPECT_EQ(*w.prop.min, 8);
}

TEST(Prop, DoubleBoundsCrossedAndNaN) {
  watched<double> w(0.0);
  // The minimum lies above the maximum, and the maximum wins, as if it were applied last: -5 is
  // raised to 2, then cut to 1, and 1.5 takes the same path.
  w.prop.set_min(2);
  w.prop.set_max(1);
  for (double v : {-5.0, 1.5, 9.0}) {
    w.prop.set_value(v, false);
    EXPECT_EQ(w.prop.value, 1.0) << v;
  }
  // Both bounds let NaN through, since an ordering comparison with NaN is false.
  w.prop.set_value(nan_value, true);
  w.prop.set_value(nan_value, true);  // NaN counts as a change every time
  EXPECT_TRUE(std::isnan(w.prop.value));
  EXPECT_EQ(w.calls.size(), 2u);

  // is_default compares value with default_value, and two NaNs are not equal.
  prop_t<double> both_nan("n", nan_value);
  EXPECT_FALSE(both_nan.is_default());

  watched<double> nan_bound(3.0);
  // A NaN minimum bounds nothing: no value compares below it, so -1 is stored as given.
  nan_bound.prop.set_min(nan_value);
  nan_bound.prop.set_value(-1, false);
  EXPECT_EQ(nan_bound.prop.value, -1);
}

TEST(Prop, NegativeZeroIsTheDefault) {
  watched<double> w(0.0);
  w.prop.value = -0.0;
  EXPECT_TRUE(w.prop.is_default());
  w.prop.set_value(0.0, true);
  EXPECT_TRUE(w.calls.empty());
}

// Each of these types accepts bounds, but the values set here lie outside them and are stored
// unaltered. For strings, "a" sorts below the minimum "n"; for bool, true is above the maximum
// false.
TEST(Prop, BoundsOnlyClampNumbers) {
  prop_t<std::string> s("s", "m");
  s.set_min("n");
  s.set_max("o");
  s.set_value("a", true);
  EXPECT_EQ(s.value, "a");
  prop_t<Vec3> v("v", Vec3());
  v.set_min(Vec3(0, 0, 0));
  v.set_max(Vec3(1, 1, 1));
  v.set_value(Vec3(5, -5, 5), true);
  EXPECT_EQ(v.value, Vec3(5, -5, 5));
  prop_t<std::vector<int> > l("l", {});
  l.set_max({1});
  l.set_value({9, 9}, true);
  EXPECT_EQ(l.value, (std::vector<int>{9, 9}));
  prop_t<bool> b("b", false);
  b.set_max(false);
  b.set_value(true, true);
  EXPECT_TRUE(b.value);
}

TEST(Prop, ChangeTestPerValueType) {
  watched<Vec3> v(Vec3(1, 2, 3));
  v.prop.set_value(Vec3(1, 2, 3), true);
  EXPECT_TRUE(v.calls.empty());
  v.prop.set_value(Vec3(1, 2, 4), true);
  EXPECT_EQ(v.calls.size(), 1u);

  watched<std::vector<double> > l({});
  l.prop.set_value({}, true);
  EXPECT_TRUE(l.calls.empty());
  // An extra element is a change even when it is zero: {} to {0} and {0} to {0, 0} report, and the
  // repeat does not.
  l.prop.set_value({0}, true);
  l.prop.set_value({0, 0}, true);
  l.prop.set_value({0, 0}, true);
  EXPECT_EQ(l.calls.size(), 2u);
  EXPECT_FALSE(l.prop.is_default());
  l.prop.set_value({}, false);
  EXPECT_TRUE(l.prop.is_default());

  // Either half of a pair counts: the first set is equal, the second changes the name and the
  // third the number, which gives two calls.
  watched<pair_list> p({{"a", 1}});
  p.prop.set_value({{"a", 1}}, true);
  p.prop.set_value({{"b", 1}}, true);
  p.prop.set_value({{"b", 2}}, true);
  EXPECT_EQ(p.calls.size(), 2u);

  // Pointer identity, not text equality.
  static const char first[] = "same";
  // Named arrays have addresses of their own, whereas two equal string literals may be merged into
  // one and would defeat the check.
  static const char second[] = "same";
  watched<const char*> c(first);
  c.prop.set_value(first, true);
  EXPECT_TRUE(c.calls.empty());
  c.prop.set_value(second, true);
  EXPECT_EQ(c.calls.size(), 1u);
}

TEST(Prop, SettingItsOwnValueIsHarmless) {
  watched<double> w(5.0);
  w.prop.set_max(1);
  w.prop.set_value(w.prop.value, true);  // same object as the value: equal, clamped, not reported
  EXPECT_EQ(w.prop.value, 1.0);
  EXPECT_TRUE(w.calls.empty());
}

TEST(Prop, TypeNamesAndTypeInfo) {
  struct row {
    std::function<base_prop*()> make;
    const char* name;
    const std::type_info& info;
  };
  const row rows[] = {
      {[] { return new prop_t<int>("p", 0); }, "int", typeid(int)},
      {[] { return new prop_t<bool>("p", false); }, "bool", typeid(bool)},
      {[] { return new prop_t<double>("p", 0); }, "double", typeid(double)},
      {[] { return new prop_t<const char*>("p", nullptr); }, "const char*", typeid(const char*)},
      {[] { return new prop_t<std::string>("p", ""); }, "string", typeid(std::string)},
      {[] { return new prop_t<Vec2>("p", Vec2()); }, "Vec2", typeid(Vec2)},
      {[] { return new prop_t<Vec3>("p", Vec3()); }, "Vec3", typeid(Vec3)},
      {[] { return new prop_t<std::vector<std::string> >("p", {}); }, "vector<string>",
       typeid(std::vector<std::string>)},
      {[] { return new prop_t<std::vector<double> >("p", {}); }, "vector<double>", typeid(std::vector<double>)},
      {[] { return new prop_t<std::vector<Vec2> >("p", {}); }, "vector<Vec2>", typeid(std::vector<Vec2>)},
      {[] { return new prop_t<std::vector<int> >("p", {}); }, "vector<int>", typeid(std::vector<int>)},
      {[] { return new prop_t<pair_list>("p", {}); }, "vector<pair<string,double> >", typeid(pair_list)},
      {[] { return new enum_prop_t("p", {"a"}, "a"); }, "string", typeid(std::string)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<base_prop> p(r.make());
    EXPECT_STREQ(p->type(), r.name);
    EXPECT_TRUE(p->get_type_info() == r.info);
    EXPECT_TRUE(p->is_default());
    EXPECT_EQ(p->auto_factor, 0.01);
    EXPECT_EQ(p->category, 0);
    EXPECT_FALSE(p->is_auto || p->advanced);
  }
  prop_t<int> i("i", 3);
  EXPECT_EQ(i.extra, 5);
  EXPECT_EQ(i.step, 0);
  EXPECT_EQ(i.min, nullptr);
  // get_value returns the field itself, not a copy, so a caller that keeps the reference sees
  // later sets.
  EXPECT_EQ(&i.get_value(), &i.value);
}

TEST(EnumProp, ChoicesAndRefusals) {
  std::vector<std::string> calls;
  enum_prop_t e("mode", {"b", "a", "b"}, "a");
  e.callback = new recorder<std::string>(&calls);
  // The choices are a set: the second "b" vanishes and the order becomes alphabetical.
  EXPECT_EQ(e.choices, (std::set<std::string>{"a", "b"}));
  e.set_value("a", true);  // every accepted value is reported, even an equal one
  EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
  // A refusal is a line on standard output, not an exception, so the test has to capture it.
  CaptureStdout();
  e.set_value("c", true);
  EXPECT_EQ(GetCapturedStdout(), "c is not a valid choice for mode\n");
  EXPECT_EQ(e.value, "a");
  EXPECT_EQ(calls.size(), 1u);

  // The constructor does not check the default against the choices, but reset does. A default
  // outside the choices therefore cannot be restored once it is left: reset prints a refusal and
  // the value stays at x.
  enum_prop_t outside("o", {"x", "y"}, "z");
  EXPECT_EQ(outside.value, "z");
  EXPECT_TRUE(outside.is_default());
  outside.set_value("x", false);
  CaptureStdout();
  outside.reset();
  EXPECT_EQ(GetCapturedStdout(), "z is not a valid choice for o\n");
  EXPECT_EQ(outside.value, "x");

  // With an empty set of choices even the current value is refused.
  enum_prop_t none("none", {}, "d");
  CaptureStdout();
  none.set_value("d", true);
  EXPECT_EQ(GetCapturedStdout(), "d is not a valid choice for none\n");
}

// ---- manager

namespace {

// An int, a double, a string, an enum and a list prop, the record cleared.
void fill(prop_manager& m) {
  // The last argument decides whether later sets reach the change record: n, s and e report there,
  // d and ld do not.
  m.add_prop<int>("n", 3, true);
  m.add_prop<double>("d", 1.5, false);
  m.add_prop<std::string>("s", "text", true);
  m.add_enum_prop("e", {"a", "b"}, "a", true);
  m.add_prop<std::vector<double> >("ld", {1, 2}, false);
  // Declaring with add_prop marks the manager as changed, so the flag is cleared to give the tests
  // a known start.
  m.clear_changed();
}

struct manager_fixture : testing::Test {
  void SetUp() override { fill(m); }
  prop_manager m;
};

}  // namespace

// Every text the manager writes or throws, exactly.
TEST(Manager, MessageTexts) {
  struct row {
    const char* name;
    std::function<void(prop_manager&)> action;
    const char* out;
    const char* error;  // what() of a std::runtime_error, or null
  };
  const row rows[] = {
      {"read missing int", [](prop_manager& m) { EXPECT_EQ(m.get_value_of<int>("zz"), 0); },
       "Exception caught in prop_manager::get_value_of(zz): prop_manager::get_prop: property 'zz' not found\n",
       nullptr},
      {"read double as int", [](prop_manager& m) { EXPECT_EQ(m.get_value_of<int>("d"), 0); },
       "Exception caught in prop_manager::get_value_of(d): prop_manager::get_prop: property 'd' has "
       "type'double', not 'int'\n",
       nullptr},
      {"read missing const char*", [](prop_manager& m) { EXPECT_STREQ(m.get_value_of<const char*>("zz"), ""); },
       "Exception caught in prop_manager::get_value_of<const char*>(zz): prop_manager::get_prop: property 'zz' "
       "not found\n",
       nullptr},
      {"read string as const char*", [](prop_manager& m) { EXPECT_STREQ(m.get_value_of<const char*>("s"), ""); },
       "Exception caught in prop_manager::get_value_of<const char*>(s): prop_manager::get_prop: property 's' has "
       "type'string', not 'const char*'\n",
       nullptr},
      {"read pair list from int",
       [](prop_manager& m) { EXPECT_TRUE(m.get_value_of<pair_list>("n").empty()); },
       "Exception caught in prop_manager::get_value_of(n): prop_manager::get_prop: property 'n' has type'int', "
       "not 'vector<pair<string,double> >'\n",
       nullptr},
      {"set double on int", [](prop_manager& m) { m.set_prop<double>("n", 9); },
       "Exception caught in prop_manager::set_prop(n): prop_manager::get_prop: property 'n' has type'int', not "
       "'double'\n",
       nullptr},
      {"set missing", [](prop_manager& m) { m.set_prop<int>("zz", 1); },
       "Exception caught in prop_manager::set_prop(zz): prop_manager::get_prop: property 'zz' not found\n", nullptr},
      {"set enum outside choices", [](prop_manager& m) { m.set_prop<std::string>("e", "q"); },
       "q is not a valid choice for e\n", nullptr},
      {"get_prop missing", [](prop_manager& m) { m.get_prop<int>("zz"); }, "",
       "prop_manager::get_prop: property 'zz' not found"},
      {"get_prop wrong type", [](prop_manager& m) { m.get_prop<Vec2>("ld"); }, "",
       "prop_manager::get_prop: property 'ld' has type'vector<double>', not 'Vec2'"},
      {"get_type_of missing", [](prop_manager& m) { m.get_type_of("zz"); }, "",
       "prop_manager::get_type_of: prop zz not found"},
      {"redeclare other default", [](prop_manager& m) { m.add_prop<int>("n", 4, true); },
       "while adding property n: value differs from existing value.\n", nullptr},
      {"redeclare other emit", [](prop_manager& m) { m.add_prop<int>("n", 3, false); },
       "while adding property n: changing emitting state.\n", nullptr},
      {"redeclare default and emit", [](prop_manager& m) { m.add_prop<double>("d", 2, true); },
       "while adding property d: value differs from existing value.\n"
       "while adding property d: changing emitting state.\n",
       nullptr},
      {"redeclare NaN", [](prop_manager& m) {
         // The first declaration is only setup, as fill has no NaN prop; clearing afterwards keeps
         // the record check at the end of the loop valid. The second passes the same default, but
         // NaN differs from itself.
         m.add_prop<double>("nan", nan_value, false);
         m.clear_changed();
         m.add_prop<double>("nan", nan_value, false);
       },
       "while adding property nan: value differs from existing value.\n", nullptr},
      {"redeclare as other type", [](prop_manager& m) { m.add_prop<int>("d", 1, false); },
       "while adding property d: type differs from existing type.\n",
       "prop_manager::get_prop: property 'd' has type'double', not 'int'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    prop_manager fresh;
    fill(fresh);
    CaptureStdout();
    std::string error;
    try {
      r.action(fresh);
    } catch (const std::runtime_error& e) {
      // A throw ends the action early, but the capture below is still collected, so a row can
      // expect both a printed line and an exception, as the last one does.
      error = e.what();
    }
    EXPECT_EQ(GetCapturedStdout(), r.out);
    EXPECT_EQ(error, r.error ? r.error : "");
    // None of these changes a value or the record.
    EXPECT_EQ(fresh.get_value_of<int>("n"), 3);
    EXPECT_EQ(fresh.get_value_of<double>("d"), 1.5);
    EXPECT_EQ(fresh.get_value_of<std::string>("e"), "a");
    EXPECT_FALSE(fresh.is_changed);
    EXPECT_TRUE(fresh.changed.empty());
  }
}

TEST_F(manager_fixture, FailedLookupsLeaveTheRegistryAlone) {
  CaptureStdout();
  m.get_value_of<int>("ghost");
  m.set_prop<int>("ghost", 1);
  m.reset("ghost");
  GetCapturedStdout();
  EXPECT_FALSE(m.has_prop("ghost"));
  EXPECT_EQ(m.props.size(), 5u);
  auto p = m.add_prop<int>("ghost", 2, false);  // declared as if nothing had happened
  EXPECT_EQ(p->value, 2);
  // A new name sets is_changed even when the prop does not emit.
  EXPECT_TRUE(m.is_changed);
}

TEST_F(manager_fixture, ErrorValuesAreSharedAndNullFormsAreQuiet) {
  prop_manager other;
  CaptureStdout();
  // Failed reads return a reference, so there has to be an object behind it: here one empty list,
  // shared by both managers.
  const auto& a = m.get_value_of<std::vector<double> >("x");
  const auto& b = other.get_value_of<std::vector<double> >("y");
  GetCapturedStdout();
  EXPECT_EQ(&a, &b);
  EXPECT_TRUE(a.empty());

  CaptureStdout();
  // The free functions accept a null manager or, when setting, a null name and print nothing.
  EXPECT_EQ(get_value_of<int>(static_cast<prop_manager*>(nullptr), "n"), 0);
  EXPECT_EQ(&get_value_of<std::vector<double> >(nullptr, "ld"), &a);
  EXPECT_STREQ(get_value_of<const char*>(nullptr, "s"), "");
  set_prop<int>(nullptr, "n", 5);
  set_prop<int>(&m, nullptr, 5);
  // Reading with a null name is not quiet: it is looked up as "(null)" and yields the only message
  // in this capture.
  EXPECT_EQ(get_value_of<int>(&m, nullptr), 0);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out,
            "Exception caught in prop_manager::get_value_of((null)): prop_manager::get_prop: property '(null)' not "
            "found\n");
  set_prop<int>(&m, "n", 5);
  EXPECT_EQ(get_value_of<int>(&m, "n"), 5);
}

TEST_F(manager_fixture, ValueReferencesFollowChanges) {
  const int& n = m.get_value_of<int>("n");
  const std::string& e = m.get_value_of<std::string>("e");  // an enum prop is a string prop
  m.set_prop<int>("n", 42);
  m.set_prop<std::string>("e", "b");
  EXPECT_EQ(n, 42);
  EXPECT_EQ(e, "b");
  // The name exists, so the default 0 is ignored and the address of the live value comes back.
  const int& r = m.add_prop_ref<int>("n", 0, false);
  EXPECT_EQ(&r, &n);
}

TEST_F(manager_fixture, ChangeRecord) {
  auto n = m.get_prop<int>("n");
  n->set_min(0);
  n->set_max(10);
  m.set_prop<int>("n", 15);
  EXPECT_EQ(n->value, 10);
  EXPECT_TRUE(m.is_changed);
  ASSERT_EQ(m.changed.size(), 1u);
  EXPECT_EQ(m.changed.at("n"), n.get());
  // 12 differs from the stored 10, so it is reported again, but the record holds one entry per
  // name.
  m.set_prop<int>("n", 12);
  EXPECT_EQ(m.changed.size(), 1u);

  m.clear_changed();
  m.set_prop<double>("d", 7);  // not emitting
  m.set_prop<std::vector<double> >("ld", {});
  EXPECT_EQ(m.get_value_of<double>("d"), 7);
  EXPECT_FALSE(m.is_changed);
  EXPECT_TRUE(m.changed.empty());

  m.set_prop<std::string>("s", "other");
  m.reset("s");
  EXPECT_EQ(m.get_value_of<std::string>("s"), "text");
  EXPECT_EQ(m.changed.size(), 1u);
  m.clear_changed();
  m.reset("n");  // back to 3 from 10: reported
  EXPECT_EQ(m.get_value_of<int>("n"), 3);
  EXPECT_TRUE(m.changed.count("n"));
}

TEST(Manager, SetPropsAuto) {
  prop_manager m;
  auto depth = m.add_prop<double>("slice_depth", 0.5, true);
  depth->is_auto = true;
  auto capped = m.add_prop<double>("capped", 0.5, false);
  capped->is_auto = true;
  capped->auto_factor = 0.1;
  capped->set_max(4);
  auto fixed = m.add_prop<double>("fixed", 0.5, false);
  auto count = m.add_prop<int>("count", 2, false);
  count->is_auto = true;
  m.clear_changed();
  // An auto prop of type double gets auto_factor times the argument: 0.01 * 100 gives 1, and 0.1 *
  // 100 gives 10, which the maximum cuts to 4. The int prop is skipped although its is_auto is
  // set, or count would have become 1.
  m.set_props_auto(100);
  EXPECT_EQ(depth->value, 1.0);
  EXPECT_EQ(capped->value, 4.0);
  EXPECT_EQ(fixed->value, 0.5);
  EXPECT_EQ(count->value, 2);
  EXPECT_EQ(m.changed.size(), 1u);
}

TEST(Manager, ByteOrderOfNames) {
  prop_manager m;
  // Names sort by unsigned byte: B is 66, _ is 95, a is 97 and \xb2 is 178. Compared as signed
  // chars, \xb2 would be negative and come first.
  for (const char* n : {"ab", "\xb2", "a", "B", "_"}) m.add_prop<int>(n, 0, false);
  std::vector<std::string> order;
  for (const auto& entry : m.props) order.push_back(entry.first);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "_", "a", "ab", "\xb2"}));
  EXPECT_FALSE(m.has_prop("A"));
}

// ---- declarations

TEST(Declaration, NewNames) {
  prop_manager m;
  auto r = m.add_prop_ref<int>("r", 4, true);
  m.add_enum_prop("e", {"a"}, "a", true);
  // add_prop_ref and add_enum_prop leave the flag alone, while add_prop below sets it.
  EXPECT_FALSE(m.is_changed);
  EXPECT_EQ(r, 4);
  auto p = m.add_prop<Vec2>("v", Vec2(1, 2), false);
  EXPECT_TRUE(m.is_changed);
  EXPECT_EQ(p->value, Vec2(1, 2));
  EXPECT_EQ(p->default_value, Vec2(1, 2));
  EXPECT_EQ(p->min, nullptr);
  EXPECT_EQ(p->max, nullptr);
  EXPECT_EQ(p->callback, nullptr);
  EXPECT_EQ(m.props.at("v").get(), p.get());
  // The empty string is an ordinary name, unlike a null pointer, which is refused with an
  // exception.
  auto empty_name = m.add_prop<int>("", 1, false);
  EXPECT_TRUE(m.has_prop(""));
  EXPECT_THROW(m.add_prop<int>(nullptr, 1, false), std::runtime_error);
  EXPECT_THROW(m.add_enum_prop("x", {}, nullptr, false), std::runtime_error);
}

TEST(Declaration, RedeclaringKeepsTheFirstProp) {
  prop_manager m;
  auto first = m.add_prop<int>("n", 3, false);
  m.set_prop<int>("n", 9);
  m.clear_changed();
  CaptureStdout();
  auto again = m.add_prop<int>("n", 3, false);  // compares defaults, not values
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(again.get(), first.get());
  EXPECT_FALSE(m.is_changed);

  CaptureStdout();
  // Default and emitting state both disagree; the call prints its complaints, returns the first
  // prop and alters neither.
  auto other = m.add_prop<int>("n", 5, true);
  GetCapturedStdout();
  EXPECT_EQ(other->default_value, 3);
  EXPECT_EQ(other->value, 9);
  m.set_prop<int>("n", 1);  // still not emitting
  EXPECT_FALSE(m.is_changed);

  auto emitting = m.add_prop<int>("e", 0, true);
  CaptureStdout();
  m.add_prop<int>("e", 0, false);
  EXPECT_EQ(GetCapturedStdout(), "while adding property e: changing emitting state.\n");
  m.set_prop<int>("e", 1);  // still emitting
  EXPECT_TRUE(m.changed.count("e"));

  CaptureStdout();
  // With another type add_prop_ref throws without printing, whereas add_prop first prints that the
  // types differ.
  EXPECT_THROW(m.add_prop_ref<double>("n", 0, false), std::runtime_error);
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(Declaration, StringOverEnumAndEnumReplacement) {
  prop_manager m;
  auto e = m.add_enum_prop("mode", {"a", "b"}, "a", true);
  CaptureStdout();
  // An enum prop is looked up as a string prop, so this is a matching redeclaration and returns
  // the same object.
  auto s = m.add_prop<std::string>("mode", "a", true);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(s.get(), e.get());

  // Puts the old prop into the record, so that the replacement below has an entry to redirect;
  // otherwise the record would keep a pointer to a prop the manager no longer holds.
  m.set_prop<std::string>("mode", "b");
  ASSERT_EQ(m.changed.at("mode"), e.get());
  auto e2 = m.add_enum_prop("mode", {"c"}, "c", true);
  EXPECT_EQ(e2->value, "c");
  EXPECT_EQ(m.get_prop<std::string>("mode").get(), e2.get());
  EXPECT_EQ(m.changed.at("mode"), e2.get());  // the record names the registered prop
  // The replaced prop lives on for its holder but no longer reports here.
  EXPECT_EQ(e->callback, nullptr);
  m.clear_changed();
  e->set_value("a", true);
  EXPECT_FALSE(m.is_changed);
  // e and s are the test's own handles on the replaced prop; dropping both lets it be freed while
  // the manager lives on.
  e.reset();
  s.reset();

  auto d = m.add_prop<double>("d", 1, true);
  CaptureStdout();
  // An enum declaration replaces a prop of another type in silence, where add_prop would complain
  // and throw.
  auto replaced = m.add_enum_prop("d", {}, "z", false);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(m.get_value_of<std::string>("d"), "z");
  EXPECT_EQ(d->value, 1);
}

TEST(Declaration, PropOutlivingItsManagerReportsNothing) {
  boost::shared_ptr<prop_t<int> > kept;
  {
    prop_manager m;
    // The shared pointer keeps the prop alive past the manager, whose destruction has to take its
    // callback off the prop.
    kept = m.add_prop<int>("n", 1, true);
    EXPECT_NE(kept->callback, nullptr);
  }
  EXPECT_EQ(kept->callback, nullptr);
  kept->set_value(5, true);  // would reach the destroyed manager otherwise (caught by the sanitizer)
  EXPECT_EQ(kept->value, 5);
}

TEST(Declaration, AddPropRefFollowsTheLiveValue) {
  prop_manager m;
  const double& r = m.add_prop_ref<double>("d", 2, true);
  m.set_prop<double>("d", 6);
  EXPECT_EQ(r, 6);
  EXPECT_TRUE(m.changed.count("d"));
  CaptureStdout();
  const double& again = m.add_prop_ref<double>("d", 99, false);  // no checks, no output
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(&again, &r);
  EXPECT_EQ(again, 6);
}

// The checking setter refuses instead of clamping or ignoring, names the
// property (and its bounds), and leaves the value as it was.
TEST(CheckedSetter, RefusalsNameThePropertyAndItsBounds) {
  prop_manager m;
  m.add_prop<double>("stock_depth", 0.155, true)->set_min(0.0);
  auto kerf = m.add_prop<double>("kerf", 0.002, true);
  kerf->set_min(0.0);
  kerf->set_max(0.5);
  m.add_prop<int>("pages", 0, true)->set_min(0);
  m.add_prop<Vec3>("slice_normal", Vec3(0, 0, 1), true);
  m.add_enum_prop("format", {"pdf", "dxf"}, "pdf", true);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct refused {
    const char* name;
    std::function<void()> set;
    const char* property;
    const char* message;
  };
  // A bounds message gives both limits when both are set, and "at least" when there is only a
  // minimum. Choices appear in set order, so dxf comes before pdf although it was declared second.
  const refused cases[] = {
      {"misspelt name", [&] { m.set_checked<double>("stock_dpeth", 1.0); }, "stock_dpeth",
       "unknown property 'stock_dpeth'"},
      {"below the minimum", [&] { m.set_checked<double>("kerf", -5.0); }, "kerf",
       "kerf: -5 is out of bounds (from 0 to 0.5)"},
      {"above the maximum", [&] { m.set_checked<double>("kerf", 0.75); }, "kerf",
       "kerf: 0.75 is out of bounds (from 0 to 0.5)"},
      {"int below its minimum", [&] { m.set_checked<int>("pages", -1); }, "pages",
       "pages: -1 is out of bounds (at least 0)"},
      {"not finite", [&] { m.set_checked<double>("stock_depth", nan); }, "stock_depth",
       "stock_depth: the value must be finite"},
      {"infinite component", [&] { m.set_checked<Vec3>("slice_normal", Vec3(0, INFINITY, 1)); }, "slice_normal",
       "slice_normal: the value must be finite"},
      {"wrong type", [&] { m.set_checked<int>("kerf", 1); }, "kerf", "property 'kerf' holds type double, not int"},
      {"not a choice", [&] { m.set_checked<std::string>("format", "tiff"); }, "format",
       "format: 'tiff' is not one of dxf, pdf"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.set();
      // Reached only when the setter returned normally; without it an accepted value would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const property_error& e) {
      // The name also travels in a field of its own, so a caller need not parse the message.
      EXPECT_EQ(e.property, c.property);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(m.get_value_of<double>("kerf"), 0.002);
  EXPECT_EQ(m.get_value_of<int>("pages"), 0);
  EXPECT_EQ(m.get_value_of<std::string>("format"), "pdf");
  EXPECT_FALSE(m.has_prop("stock_dpeth"));
  m.set_checked<double>("kerf", 0.5);  // a bound itself is inside
  EXPECT_EQ(m.get_value_of<double>("kerf"), 0.5);
  EXPECT_TRUE(m.changed.count("kerf"));
}

// With check_values the command line goes through the checking setter.
TEST(CheckedSetter, CommandLineRefusesWhatItWouldClamp) {
  prop_manager m;
  m.add_prop<double>("kerf", 0.002, true)->set_min(0.0);
  std::vector<const char*> words = {"-kerf", "-1"};
  auto begin = words.begin(), end = words.end();
  EXPECT_NO_THROW(m.parse_args(begin, end));  // the plain reader clamps
  EXPECT_EQ(m.get_value_of<double>("kerf"), 0.0);
  // The same -1 that was clamped to 0 above is refused from here on.
  m.check_values = true;
  // One value below the minimum, one unknown name and one NaN, which no bound would stop.
  for (std::vector<const char*> bad : {std::vector<const char*>{"-kerf", "-1"}, {"-kref", "1"}, {"-kerf", "nan"}}) {
    SCOPED_TRACE(bad[0] + std::string(" ") + bad[1]);
    auto b = bad.begin(), e = bad.end();
    EXPECT_THROW(m.parse_args(b, e), property_error);
  }
  EXPECT_EQ(m.get_value_of<double>("kerf"), 0.0);
}
