// Queries: expressions built from goals (fact patterns, equality of values)
// combined by and, or and not, solved one solution at a time by
// backtracking. Each solution leaves the query's unbound values bound to one
// answer; asking for the next undoes those bindings first.
#pragma once

#include "rules/database.h"

namespace tqPlg {

// A handle to one value, for the equality builders.
class Argument {
 public:
  // Throws std::invalid_argument for an empty reference.
  Argument(const ValueRef& value);
  const ValueRef& value() const { return value_; }

 private:
  ValueRef value_;
};

// Both goals, with backtracking over the left one.
Expression invokeAnd(const Expression& left, const Expression& right);
Expression operator&&(const Expression& left, const Expression& right);
// The left goal's solutions when it has any, else the right goal's.
Expression invokeOr(const Expression& left, const Expression& right);
Expression operator||(const Expression& left, const Expression& right);
// Negation as failure: one solution when the goal has none. Bindings made
// by a goal that succeeded stay until the negation is started again.
Expression invokeNot(const Expression& goal);
Expression operator!(const Expression& goal);
// A test of equal contents (it binds nothing; an unbound value compares by
// its stored contents).
Expression invokeEqual(const Argument& a, const Argument& b);
Expression operator==(const Argument& a, const Argument& b);
Expression operator!=(const Argument& a, const Argument& b);
Expression equal(const Argument& a, const Argument& b);
Expression equal(const ValueRef& a, const ValueRef& b);
// The fact pattern: answered from the stored facts when any matches, else
// from the rule of its predicate and arity.
Expression invokeMatch(const Fact& pattern);
Expression clause(const tqString::CString& predicate, const ValueRef& a);
Expression clause(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b);
Expression clause(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b, const ValueRef& c);
Expression clause(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b, const ValueRef& c,
                  const ValueRef& d);
Expression clause(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b, const ValueRef& c,
                  const ValueRef& d, const ValueRef& e);
Expression clause(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b, const ValueRef& c,
                  const ValueRef& d, const ValueRef& e, const ValueRef& f);

class Query {
 public:
  explicit Query(const Expression& expression) : expression_(expression) {}

  // The first solution on the first call, the next one on later calls;
  // false when there is none left, and false again on every later call.
  // Throws DepthError when rule applications nest past the interpreter's
  // depth limit, std::logic_error when facts were removed from the
  // interpreter since the query started walking them; the query is then
  // finished, and values it had bound may stay bound.
  bool solve(const Interpreter& interpreter);

 private:
  Expression expression_;
  tq::Reference<Evaluator> evaluator_;
  bool finished_ = false;
};

}  // namespace tqPlg
