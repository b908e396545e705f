/*
 * Checks a fact store that behaves as an ordered set: facts compare by predicate, arity and value
 * contents rather than object identity, which decides duplicates, removal and printed order. A
 * fact holding an unbound value can act as a pattern, its compare mode placing it below or above
 * the facts it matches. Rules are keyed by predicate and arity alone.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "rules/database.h"

using namespace tqPlg;

namespace {

ValueRef num(int v) { return ValueRef(new IntegerValue(v)); }
ValueRef var() { return ValueRef(new IntegerValue()); }
ValueRef str(const char* s) { return ValueRef(new StringValue(s)); }

std::string printed(const Database& db) {
  std::ostringstream os;
  os << db;
  return os.str();
}

}  // namespace

TEST(Facts, AStoredFactIsKeptOnceAndRemovingAnAbsentOneChangesNothing) {
  Database db;
  db.addFact("edge", num(1), num(2));
  db.addFact("edge", num(1), num(2));  // equal contents, other objects
  db.addFact("edge", num(1), num(3));
  EXPECT_EQ(db.getFacts().size(), 2u);
  db.removeFact(Fact("edge", num(7), num(7)));
  EXPECT_EQ(db.getFacts().size(), 2u);
  db.removeFact(Fact("edge", num(1), num(2)));
  ASSERT_EQ(db.getFacts().size(), 1u);
  EXPECT_EQ(static_cast<const IntegerValue&>(*db.getFacts().begin()->values()[1]).get(), 3);
}

TEST(Facts, PrintedForm) {
  Database db;
  EXPECT_EQ(printed(db), "{\n    {{ 0 }}\n}\n");
  db.addFact("name", num(7), str("oak"));
  db.addFact("edge", num(1), var());
  // The edge fact comes first although it was added last, since printing follows fact order; the
  // unbound value shows as (null), and the 0 entry closes the list even when it is empty.
  EXPECT_EQ(printed(db),
            "{\n"
            "    {{ \"edge\", \"1\", \"(null)\" }},\n"
            "    {{ \"name\", \"7\", \"oak\" }},\n"
            "    {{ 0 }}\n"
            "}\n");
}

TEST(Facts, ValueOrder) {
  EXPECT_EQ(compare(IntegerValue(), IntegerValue(0)), 0);  // contents only
  EXPECT_LT(compare(IntegerValue(-4), IntegerValue(3)), 0);
  EXPECT_GT(compare(StringValue("b"), StringValue("a")), 0);
  EXPECT_LT(compare(IntegerValue(99), StringValue("a")), 0);  // "integer" before "string"
  IntegerValue x;
  EXPECT_THROW(x.assign(StringValue("a")), std::invalid_argument);
}

TEST(Facts, PatternsEncloseTheirMatchesByCompareMode) {
  ValueRef x = var();
  Fact low("edge", num(1), x), high("edge", num(1), x);
  low.setCompare(Fact::NullLow);
  high.setCompare(Fact::NullHigh);
  // The second values straddle 0, which an unbound integer equals by contents. Compared that way,
  // edge(1, -5) would fall below low and edge(1, 9) above high, so the compare mode has to
  // override the contents.
  const int stored[][2] = {{1, -5}, {1, 0}, {1, 9}};
  for (const auto& s : stored) {
    Fact f("edge", num(s[0]), num(s[1]));
    SCOPED_TRACE(s[1]);
    EXPECT_LT(compare(low, f), 0);
    EXPECT_GT(compare(f, low), 0);
    EXPECT_GT(compare(high, f), 0);
    EXPECT_LT(compare(f, high), 0);
  }
  Fact two("edge", num(2), num(-100));
  EXPECT_LT(compare(low, two), 0);
  // The bound first value still decides: 1 < 2 keeps even high below edge(2, -100), so that fact
  // lies outside the span from low to high.
  EXPECT_LT(compare(high, two), 0);
  // Same predicate, other arity: by arity.
  EXPECT_LT(compare(Fact("edge", num(9)), Fact("edge", num(0), num(0))), 0);
  EXPECT_FALSE(Fact("edge", num(1), x).allValuesBound());
  EXPECT_TRUE(Fact("edge", Values{}).allValuesBound());
}

TEST(Facts, RulesOrderByPredicateAndArityOnly) {
  Interpreter in;
  in.getRules().insert(Rule("path", 2, nullptr));
  in.getRules().insert(Rule("path", 2, nullptr));
  in.getRules().insert(Rule("path", 3, nullptr));
  EXPECT_EQ(in.getRules().size(), 2u);
  EXPECT_THROW(in.getRules().begin()->instantiate({num(1), num(2)}), std::invalid_argument);
  EXPECT_THROW(Fact("edge", ValueRef()), std::invalid_argument);
}
