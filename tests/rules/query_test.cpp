#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "rules/query.h"

using namespace tqPlg;

namespace {

ValueRef num(int v) { return ValueRef(new IntegerValue(v)); }
ValueRef var() { return ValueRef(new IntegerValue()); }
int get(const ValueRef& v) { return static_cast<const IntegerValue&>(*v).get(); }

using Pairs = std::vector<std::pair<int, int>>;

Interpreter graph(const Pairs& edges) {
  Interpreter in;
  for (auto [a, b] : edges) in.addFact("edge", num(a), num(b));
  return in;
}

// Every solution of q as (x, y), checking that both are bound each time.
Pairs solutions(Query q, const Interpreter& in, const ValueRef& x, const ValueRef& y) {
  Pairs out;
  while (q.solve(in)) {
    EXPECT_FALSE(x->isNull());
    EXPECT_FALSE(y->isNull());
    out.push_back({get(x), get(y)});
    if (out.size() > 100) break;  // guards a query that never ends
  }
  return out;
}

}  // namespace

TEST(Queries, MatchWalksTheFactsThenUnbinds) {
  ValueRef x = var(), y = var();
  Interpreter in = graph({{1, 2}, {1, 3}});
  EXPECT_EQ(solutions(Query(clause("edge", x, y)), in, x, y), (Pairs{{1, 2}, {1, 3}}));
  EXPECT_TRUE(x->isNull());
  EXPECT_TRUE(y->isNull());
}

TEST(Queries, ConjunctionBacktracksOverTheLeftGoal) {
  const Pairs edges = {{1, 2}, {1, 5}, {2, 3}, {2, 4}, {4, 1}, {5, 6}};
  Interpreter in = graph(edges);
  ValueRef x = var(), z = var(), y = var();
  Query q(clause("edge", x, z) && clause("edge", z, y));
  Pairs expected;  // two-step paths, by brute force in fact order
  for (auto [a, b] : edges)
    for (auto [c, d] : edges)
      if (b == c) expected.push_back({a, d});
  ASSERT_GT(expected.size(), 2u);
  EXPECT_EQ(solutions(q, in, x, y), expected);
  EXPECT_TRUE(x->isNull() && y->isNull() && z->isNull());
}

TEST(Queries, RemovingFactsUnderAWalkingQueryIsRefused) {
  Interpreter in = graph({{1, 2}, {1, 3}});
  ValueRef x = var(), y = var();
  Query q(clause("edge", x, y));
  ASSERT_TRUE(q.solve(in));
  in.addFact("edge", num(0), num(0));  // adding keeps the walk's place
  ASSERT_TRUE(q.solve(in));
  in.removeFact(Fact("edge", num(1), num(3)));  // the fact the walk stands on
  EXPECT_THROW(q.solve(in), std::logic_error);
  EXPECT_FALSE(q.solve(in));
}

TEST(Queries, AlternativesTakeTheLeftWhenItHasAnswers) {
  ValueRef x = var(), y = var();
  Interpreter in = graph({{1, 2}, {3, 4}});
  in.addFact("path", num(7), num(8));
  EXPECT_EQ(solutions(Query(clause("edge", x, y) || clause("path", x, y)), in, x, y), (Pairs{{1, 2}, {3, 4}}));
  EXPECT_EQ(solutions(Query(clause("road", x, y) || clause("path", x, y)), in, x, y), (Pairs{{7, 8}}));
}

TEST(Queries, NegationAsFailure) {
  Interpreter in = graph({{1, 2}});
  ValueRef y = var();
  Query none(!clause("edge", num(5), y));
  EXPECT_TRUE(none.solve(in));
  EXPECT_FALSE(none.solve(in));
  Query some(!clause("edge", num(1), y));
  EXPECT_FALSE(some.solve(in));
}

// Regression: restarting a negation kept the binding its goal had made on the
// previous answer, so p(2) passed "not q(2, Z)" by testing q(2, 5) instead.
TEST(Queries, NegationRestartsWithItsGoalsVariablesFree) {
  Interpreter in;
  in.addFact("p", num(1));
  in.addFact("p", num(2));
  in.addFact("q", num(1), num(5));
  in.addFact("q", num(2), num(6));
  ValueRef x = var(), z = var();
  Query q(clause("p", x) && !clause("q", x, z));
  EXPECT_FALSE(q.solve(in));
}

TEST(Queries, EqualityTestsContents) {
  Interpreter in = graph({{1, 2}, {1, 3}, {2, 3}});
  ValueRef x = var(), y = var();
  EXPECT_EQ(solutions(Query(clause("edge", x, y) && (Argument(y) == Argument(num(3)))), in, x, y),
            (Pairs{{1, 3}, {2, 3}}));
  EXPECT_EQ(solutions(Query(clause("edge", x, y) && (Argument(x) != Argument(num(1)))), in, x, y),
            (Pairs{{2, 3}}));
  Query same(equal(num(4), num(4)));
  EXPECT_TRUE(same.solve(in));
  EXPECT_FALSE(same.solve(in));
  EXPECT_FALSE(same.solve(in));  // stays false
  Query differ(equal(num(4), ValueRef(new StringValue("4"))));
  EXPECT_FALSE(differ.solve(in));
}

TEST(Queries, RulesAnswerOnlyWhenNoFactMatches) {
  Interpreter in = graph({{1, 2}, {2, 3}});
  // hop(A, B) :- edge(A, M), edge(M, B), with a fresh M per use.
  in.getRules().insert(Rule("hop", 2, [](const Values& v) {
    ValueRef m = var();
    return clause("edge", v[0], m) && clause("edge", m, v[1]);
  }));
  ValueRef x = var(), y = var();
  EXPECT_EQ(solutions(Query(clause("hop", x, y)), in, x, y), (Pairs{{1, 3}}));
  in.addFact("hop", num(8), num(9));
  EXPECT_EQ(solutions(Query(clause("hop", x, y)), in, x, y), (Pairs{{8, 9}}));
  // A rule whose body fails leaves the goal's variables unbound.
  in.getRules().insert(Rule("never", 2, [](const Values& v) { return clause("edge", v[0], num(99)) && equal(v[1], v[1]); }));
  Query q(clause("never", x, y));
  EXPECT_FALSE(q.solve(in));
  EXPECT_TRUE(x->isNull() && y->isNull());
}

namespace {

// reach(A, B) :- edge(A, M), (M = B or reach(M, B)): recursion with progress.
Rule reach_rule() {
  return Rule("reach", 2, [](const Values& v) {
    ValueRef m = var();
    return clause("edge", v[0], m) && (equal(m, v[1]) || clause("reach", m, v[1]));
  });
}

}  // namespace

TEST(Queries, RecursionWithProgressRunsBelowTheDepthBound) {
  const int n = 200;
  Interpreter in;
  for (int i = 0; i < n; i++) in.addFact("edge", num(i), num(i + 1));
  in.getRules().insert(reach_rule());
  Query q(clause("reach", num(0), num(n)));
  EXPECT_TRUE(q.solve(in));
  in.setDepthLimit(n / 2);
  Query deep(clause("reach", num(0), num(n)));
  EXPECT_THROW(deep.solve(in), DepthError);
}

TEST(Queries, ARuleCallingItselfWithoutProgressStopsAtTheDepthBound) {
  Interpreter in = graph({{1, 2}});
  in.getRules().insert(Rule("loop", 1, [](const Values& v) { return clause("loop", v[0]); }));
  ValueRef x = var();
  Query q(clause("loop", x));
  try {
    q.solve(in);
    FAIL() << "no error";
  } catch (const DepthError& e) {
    EXPECT_NE(std::string(e.what()).find("loop/1"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("depth limit of 1000"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(q.solve(in));  // finished
  // The interpreter is whole afterwards: the count of nested rules is back to zero.
  in.setDepthLimit(1);
  ValueRef y = var();
  in.getRules().insert(Rule("hop", 2, [](const Values& v) { return clause("edge", v[0], v[1]); }));
  EXPECT_EQ(solutions(Query(clause("hop", x, y)), in, x, y), (Pairs{{1, 2}}));
}
