/*
 * Exercises the value type, the table of functions called by name, named events, the scoped mode
 * and the registry of async operations, with no engine started. The dispatch tests go through
 * static calls, so what one test registers is reachable beyond its own scope, and handlers that
 * capture locals have to be unregistered before the test returns. The registry test uses a stub
 * operation, since only the link between identifier and object matters there.
 */
#include "moravi/moravi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using moravi::value_t;

TEST(Value, NumbersConvertLikeNumberObjects) {
  struct row_t {
    // Each row holds a value and its expected reading as bool, integer and double. Integers
    // truncate toward zero, so -2.75 reads as -2, and the text "3" is not parsed but reads as 0.
    value_t v;
    bool b;
    std::int64_t i;
    double d;
  } rows[] = {
      {value_t(true), true, 1, 1.0},   {value_t(0), false, 0, 0.0},      {value_t(7), true, 7, 7.0},
      {value_t(-2.75), true, -2, -2.75}, {value_t(0.0), false, 0, 0.0}, {value_t("3"), false, 0, 0.0},
      {value_t(), false, 0, 0.0},
  };
  for (auto& r : rows) {
    EXPECT_EQ(r.v.bool_value(), r.b);
    EXPECT_EQ(r.v.int_value(), r.i);
    EXPECT_DOUBLE_EQ(r.v.double_value(), r.d);
  }
  // Casting NaN to an integer is undefined in C++, so a plain cast would not be enough to
  // guarantee this 0.
  EXPECT_EQ(value_t(std::nan("")).int_value(), 0);
}

TEST(Value, MapsAndListsAreReadSafely) {
  value_t record(value_t::map_t{{"name", "Plywood"}, {"thickness", 0.25}});
  EXPECT_EQ(record["name"].string_value(), "Plywood");
  EXPECT_TRUE(record["missing"].is_null());
  // Looking up a name in a number gives null and its list is empty, so lookups can be chained
  // without checking the kind first.
  EXPECT_TRUE(value_t(3)["name"].is_null());
  EXPECT_TRUE(value_t(3).list().empty());
  value_t list(value_t::list_t{record, 2});
  EXPECT_EQ(list.list().size(), 2u);
  // Equality goes by contents: this list is built anew, nested record included, and still matches.
  EXPECT_EQ(list, value_t(value_t::list_t{record, 2}));
  EXPECT_FALSE(list == value_t(value_t::list_t{record, 3}));
}

TEST(Dispatch, CallsByNameAndAnswersNullForUnknownOrFailing) {
  moravi::dispatch::register_function("twice", [](const moravi::args_t& a) { return value_t(2 * a.at(0).double_value()); });
  moravi::dispatch::register_function("throws", [](const moravi::args_t&) -> value_t { throw std::runtime_error("bad"); });
  EXPECT_DOUBLE_EQ(moravi::dispatch::call("twice", {1.5}).double_value(), 3.0);
  EXPECT_TRUE(moravi::dispatch::call("nothing-by-this-name").is_null());
  EXPECT_TRUE(moravi::dispatch::call("throws").is_null());
  // A missing argument is an exception inside the function, not a crash.
  EXPECT_TRUE(moravi::dispatch::call("twice").is_null());
}

TEST(Dispatch, EventsReachHandlersInOrderUntilRemoved) {
  std::string heard;
  int a = moravi::dispatch::register_callback("onNewDocument", [&] { heard += "a"; });
  int b = moravi::dispatch::register_callback("onNewDocument", [&] { heard += "b"; });
  int t = moravi::dispatch::register_callback("onToolChanged", [&] { heard += "t"; });
  moravi::dispatch::raise("onNewDocument");
  // The first raise appends "ab" and the second, with a gone, only "b", which makes "abb"; t stays
  // silent because its event is not raised.
  moravi::dispatch::unregister_callback(a);
  moravi::dispatch::raise("onNewDocument");
  EXPECT_EQ(heard, "abb");
  // The handlers hold this test's locals: none may outlive it.
  moravi::dispatch::unregister_callback(b);
  moravi::dispatch::unregister_callback(t);
}

TEST(Context, ScopesNest) {
  EXPECT_EQ(moravi::context_t::current_mode(), -1);
  {
    moravi::context_t outer(moravi::context_t::modify_start);
    {
      moravi::context_t inner(moravi::context_t::modify_finalize);
      EXPECT_EQ(moravi::context_t::current_mode(), 2);
    }
    // Leaving the inner scope brings back the outer mode, not -1, which is the answer when no
    // scope is open.
    EXPECT_EQ(moravi::context_t::current_mode(), 0);
  }
  EXPECT_EQ(moravi::context_t::current_mode(), -1);
}

TEST(AsyncRegistry, IdentifiersFindTheirOperations) {
  struct op_t : moravi::async_operation_t {
    bool start_with_finalizer(std::function<void()>) override { return true; }
    bool finalize_op() override { return true; }
    std::string error_text() const override { return {}; }
  };
  EXPECT_EQ(moravi::get_async_operation(""), nullptr);
  EXPECT_EQ(moravi::get_async_operation("op-unknown"), nullptr);
  std::string id = moravi::add_async_operation(std::make_unique<op_t>());
  ASSERT_FALSE(id.empty());
  ASSERT_NE(moravi::get_async_operation(id), nullptr);
  EXPECT_NE(moravi::add_async_operation(std::make_unique<op_t>()), id);
  moravi::forget_async_operation(id);
  EXPECT_EQ(moravi::get_async_operation(id), nullptr);
}
