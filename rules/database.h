// Facts, the ordered fact database, rules, and the interpreter that holds
// facts and rules together.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>

#include "kestov/containers.h"
#include "kestov/ref.h"
#include "kestov/text.h"
#include "rules/value.h"

namespace tqPlg {

using ValueRef = tq::Reference<Value>;
using Values = tq::vector<ValueRef>;

// A predicate applied to values, with the mode that decides how its null
// values order against bound ones.
class Fact {
 public:
  enum Compare { Plain = 0, NullHigh = 1, NullLow = 2 };

  // Throws std::invalid_argument for an empty value reference.
  Fact(const tqString::CString& predicate, const ValueRef& a);
  Fact(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b);
  Fact(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b, const ValueRef& c);
  Fact(const tqString::CString& predicate, Values values);

  const tqString::CString& predicate() const { return predicate_; }
  int arity() const { return int(values_.size()); }
  const Values& values() const { return values_; }
  // No value null (true for arity 0).
  bool allValuesBound() const;
  void setCompare(Compare mode) { mode_ = mode; }
  Compare getCompare() const { return mode_; }
  bool compareLow() const { return mode_ == NullLow; }
  bool compareHigh() const { return mode_ == NullHigh; }

 private:
  tqString::CString predicate_;
  Values values_;
  Compare mode_ = Plain;
};

// Predicate, then arity, then values position by position; a null value
// against a bound one orders by its own fact's mode (low: first, high:
// last, plain: by contents).
int compare(const Fact& a, const Fact& b);

struct FactLess {
  bool operator()(const Fact& a, const Fact& b) const { return compare(a, b) < 0; }
};
using FactSet = tq::rbtree<Fact, FactLess>;

class Database {
 public:
  // Inserts a copy of the fact (same value objects) unless an equal one is stored.
  void addFact(const Fact& fact);
  void addFact(const tqString::CString& predicate, const ValueRef& a);
  void addFact(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b);
  void addFact(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b, const ValueRef& c);
  // Removes every stored fact equal to the given one.
  void removeFact(const Fact& fact);
  const FactSet& getFacts() const { return facts_; }
  // How many removals took a fact out so far (queries walking the facts
  // refuse to go on after one).
  unsigned long getRemovalCount() const { return removals_; }

 private:
  FactSet facts_;
  unsigned long removals_ = 0;
};

// { "predicate", "value", ... }
std::ostream& operator<<(std::ostream& os, const Fact& fact);
// One fact a line between braces, ended by the line "    {{ 0 }}".
std::ostream& operator<<(std::ostream& os, const Database& db);

class Interpreter;
class Evaluator;

// A goal or a combination of goals; immutable once built.
class Clause : public tq::ReferenceCount {
 public:
  virtual tq::Reference<Evaluator> createEvaluator(const Interpreter& interpreter) const = 0;
};

// The walk over the solutions of one clause.
class Evaluator : public tq::ReferenceCount {
 public:
  explicit Evaluator(const Interpreter& interpreter) : interpreter_(interpreter) {}
  // Whether the evaluator stands on a solution.
  virtual bool valid() const = 0;
  // Moves to the next solution (only while valid).
  virtual void next() = 0;
  // (Re)starts the search and moves to the first solution.
  virtual void first() = 0;
  virtual bool allBound() = 0;

 protected:
  const Interpreter& interpreter() const { return interpreter_; }

 private:
  const Interpreter& interpreter_;
};

// A handle to a clause, copied by value.
class Expression {
 public:
  // Throws std::invalid_argument for an empty clause.
  explicit Expression(tq::Reference<const Clause> clause);
  const tq::Reference<const Clause>& clause() const { return clause_; }

 private:
  tq::Reference<const Clause> clause_;
};

// A rule: the goal predicate(arity values) holds when the expression its
// builder makes over those values has a solution.
class Rule {
 public:
  using Builder = std::function<Expression(const Values&)>;
  Rule(const tqString::CString& predicate, int arity, Builder builder);
  const tqString::CString& predicate() const { return predicate_; }
  int arity() const { return arity_; }
  // The builder's expression over the values; throws std::invalid_argument
  // when the rule has no builder.
  Expression instantiate(const Values& values) const;

 private:
  tqString::CString predicate_;
  int arity_;
  Builder builder_;
};

// Predicate first, then arity; the same predicate and arity give 1, so an
// ordered set holds one rule per predicate and arity.
int compare(const Rule& a, const Rule& b);

struct RuleLess {
  bool operator()(const Rule& a, const Rule& b) const { return compare(a, b) < 0; }
};
using RuleSet = tq::rbtree<Rule, RuleLess>;

// A rule nested in itself or others deeper than the interpreter's depth limit.
class DepthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Interpreter : public Database {
 public:
  // Default bound on the nesting of rule applications in one query.
  static constexpr int default_depth_limit = 1000;

  Database& getDB() { return *this; }
  const Database& getDB() const { return *this; }
  // Rules are inserted into the set directly.
  RuleSet& getRules() { return rules_; }
  const RuleSet& getRules() const { return rules_; }

  // How deep rule applications may nest (each nested rule goal takes a few
  // stack frames) before a query throws DepthError; at least 1.
  void setDepthLimit(int limit);
  int getDepthLimit() const { return depth_limit_; }

 private:
  friend class RuleDepth;
  RuleSet rules_;
  int depth_limit_ = default_depth_limit;
  mutable int depth_ = 0;
};

}  // namespace tqPlg
