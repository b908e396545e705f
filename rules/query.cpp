/*
 * Solves goals by backtracking over a tree of evaluators. The builders wrap goals in clauses; the
 * first Query::solve turns the clause tree into evaluators and starts them with first(), and later
 * calls advance them with next(). A fact pattern tries the stored facts, and when none matches it
 * runs the body of a rule as a nested query. Answers travel through shared value objects: a match
 * writes into the goal's null values, goals further right read them as given, and the match resets
 * them before looking for another answer.
 */
#include "rules/query.h"

#include <functional>
#include <memory>
#include <typeinfo>

#include "vorn/format.h"

namespace tqPlg {

// Counts the rule applications nested on the stack of one interpreter and
// refuses one past the depth limit.
class RuleDepth {
 public:
  // Throwing before the increment keeps the count balanced, since no destructor runs for an object
  // whose constructor threw. With a limit of 2, rules entered at depths 0 and 1 pass and a third
  // level throws.
  RuleDepth(const Interpreter& interpreter, const Fact& goal) : interpreter_(interpreter) {
    if (interpreter_.depth_ >= interpreter_.depth_limit_)
      throw DepthError(vorn::format_helper(
          "tqPlg::Query: rule %s/%d nests deeper than the depth limit of %d (a rule that calls itself without "
          "progress?)",
          goal.predicate().asChar(), goal.arity(), interpreter_.depth_limit_));
    ++interpreter_.depth_;
  }
  ~RuleDepth() { --interpreter_.depth_; }
  RuleDepth(const RuleDepth&) = delete;
  RuleDepth& operator=(const RuleDepth&) = delete;

 private:
  const Interpreter& interpreter_;
};

namespace {

using EvaluatorRef = tq::Reference<Evaluator>;

EvaluatorRef evaluator_of(const Expression& e, const Interpreter& interpreter) {
  return e.clause()->createEvaluator(interpreter);
}

// ---- Equality ----

class EvalEqual : public Evaluator {
 public:
  EvalEqual(const Interpreter& in, ValueRef a, ValueRef b) : Evaluator(in), a_(std::move(a)), b_(std::move(b)) {}
  // Compares the values as they are at the time of the call, so an equality to the right of a goal
  // sees what that goal has bound.
  bool valid() const override { return !done_ && compare(*a_, *b_) == 0; }
  void next() override { done_ = true; }
  void first() override { done_ = false; }
  bool allBound() override { return !a_->isNull(); }

 private:
  ValueRef a_, b_;
  bool done_ = false;
};

class ClauseEqual : public Clause {
 public:
  ClauseEqual(ValueRef a, ValueRef b) : a_(std::move(a)), b_(std::move(b)) {}
  EvaluatorRef createEvaluator(const Interpreter& in) const override { return EvaluatorRef(new EvalEqual(in, a_, b_)); }

 private:
  ValueRef a_, b_;
};

// ---- Negation ----

class EvalNot : public Evaluator {
 public:
  EvalNot(const Interpreter& in, EvaluatorRef sub) : Evaluator(in), sub_(std::move(sub)) {}
  bool valid() const override { return !done_ && !sub_->valid(); }
  void next() override { done_ = true; }
  void first() override {
    sub_->first();
    done_ = false;
  }
  bool allBound() override { return sub_->allBound(); }

 private:
  EvaluatorRef sub_;
  bool done_ = false;
};

class ClauseNot : public Clause {
 public:
  explicit ClauseNot(Expression sub) : sub_(std::move(sub)) {}
  EvaluatorRef createEvaluator(const Interpreter& in) const override {
    return EvaluatorRef(new EvalNot(in, evaluator_of(sub_, in)));
  }

 private:
  Expression sub_;
};

// ---- Conjunction ----

class EvalAnd : public Evaluator {
 public:
  EvalAnd(const Interpreter& in, EvaluatorRef l, EvaluatorRef r) : Evaluator(in), l_(std::move(l)), r_(std::move(r)) {}
  bool valid() const override { return l_->valid() && r_->valid(); }
  void first() override {
    l_->first();
    // The right side is started anew for each left solution, because its search depends on the
    // values the left side has just bound.
    if (l_->valid()) r_->first();
    while (l_->valid() && !r_->valid()) {
      l_->next();
      if (l_->valid()) r_->first();
    }
  }
  void next() override {
    // If the left goal binds X to 1 and then 2, and the right one has answers a and b for 2 only,
    // first() stops at (2, a), this call gives (2, b), and the one after it exhausts both sides.
    r_->next();
    if (r_->valid()) return;
    for (;;) {
      l_->next();
      if (!l_->valid()) return;
      r_->first();
      if (r_->valid()) return;
    }
  }
  bool allBound() override { return l_->allBound() && r_->allBound(); }

 private:
  EvaluatorRef l_, r_;
};

// ---- Ordered choice ----

class EvalOr : public Evaluator {
 public:
  EvalOr(const Interpreter& in, EvaluatorRef l, EvaluatorRef r)
      : Evaluator(in), l_(std::move(l)), r_(std::move(r)), chosen_(l_.get()) {}
  bool valid() const override { return chosen_->valid(); }
  void first() override {
    l_->first();
    chosen_ = l_.get();
    // The choice is made once per search: with left answers 1 and 2 and a right answer 3, the
    // query gives 1 and 2, and running out of them does not turn to the right.
    if (l_->valid()) return;
    r_->first();
    chosen_ = r_.get();
  }
  void next() override { chosen_->next(); }
  bool allBound() override { return l_->allBound() && r_->allBound(); }

 private:
  EvaluatorRef l_, r_;
  Evaluator* chosen_;
};

// A binary clause making an evaluator E over the evaluators of its parts.
template <class E>
class ClauseBinary : public Clause {
 public:
  ClauseBinary(Expression l, Expression r) : l_(std::move(l)), r_(std::move(r)) {}
  EvaluatorRef createEvaluator(const Interpreter& in) const override {
    // Creating evaluators starts no search and expands no rule, so a rule that mentions itself
    // does not recurse here; its body is built when the goal's search reaches the rule.
    return EvaluatorRef(new E(in, evaluator_of(l_, in), evaluator_of(r_, in)));
  }

 private:
  Expression l_, r_;
};
using ClauseAnd = ClauseBinary<EvalAnd>;
using ClauseOr = ClauseBinary<EvalOr>;

// ---- Fact patterns ----

struct IdentityLess {
  // Orders by address, not contents: a value used twice in a pattern is kept once, while two
  // separate variables stay apart although both are null.
  bool operator()(const ValueRef& a, const ValueRef& b) const { return std::less<Value*>()(a.get(), b.get()); }
};

// What the fact and rule alternatives of a goal share: the pattern and the
// variables it had when its search started.
class MatchEvaluatorBase : public Evaluator {
 public:
  MatchEvaluatorBase(const Interpreter& in, const Fact& pattern) : Evaluator(in), pattern_(pattern) {}
  bool allBound() override { return pattern_.allValuesBound(); }
  // Unbinds every variable of the pattern.
  void unbind() {
    for (const ValueRef& v : variables_) v->setNull();
  }

 protected:
  void collectVariables() {
    // The set is fixed when a search starts, as a bound variable can no longer be told from a
    // given value. Callers must unbind() first, or leftovers of the previous run would count as
    // given.
    variables_.clear();
    for (const ValueRef& v : pattern_.values())
      if (v->isNull()) variables_.insert(v);
  }
  Fact pattern_;

 private:
  tq::rbtree<ValueRef, IdentityLess> variables_;
};

class FactEvaluator : public MatchEvaluatorBase {
 public:
  using MatchEvaluatorBase::MatchEvaluatorBase;
  bool valid() const override { return current_ != end_; }
  void first() override {
    unbind();
    collectVariables();
    const FactSet& facts = interpreter().getFacts();
    removals_ = interpreter().getRemovalCount();
    // Low mode puts the pattern before the facts it could match and high mode puts it after them.
    // Among p(1, 5), p(2, 3), p(2, 7) and p(4, 1), the pattern p(2, null) gets exactly the two
    // middle facts, while p(null, 3) gets all four and leaves the filtering to seek(). Both bounds
    // must be taken before seek() binds anything, since bound values would move the pattern.
    pattern_.setCompare(Fact::NullLow);
    current_ = facts.lower_bound(pattern_);
    pattern_.setCompare(Fact::NullHigh);
    end_ = facts.upper_bound(pattern_);
    pattern_.setCompare(Fact::Plain);
    seek();
  }
  void next() override {
    // A removed fact may be the one the walk stands on.
    if (interpreter().getRemovalCount() != removals_)
      throw std::logic_error("tqPlg::Query: facts were removed from the database while a query walked them");
    // matches() takes a non-null value as given, so without this the next fact would be compared
    // with the previous answer.
    unbind();
    ++current_;
    seek();
    if (!valid()) unbind();
  }

 private:
  bool matches(const Fact& fact) const {
    for (int i = 0; i < pattern_.arity(); i++) {
      const Value &p = *pattern_.values()[i], &f = *fact.values()[i];
      // A given value needs equal contents; an unbound one needs a fact value of its own class, so
      // an unbound integer skips a string. The walked range holds one predicate and arity, which
      // keeps the index valid for both facts.
      if (!p.isNull() ? compare(p, f) != 0 : typeid(p) != typeid(f)) return false;
    }
    return true;
  }
  void seek() {
    for (; current_ != end_; ++current_)
      if (matches(*current_)) {
        for (int i = 0; i < pattern_.arity(); i++)
          if (pattern_.values()[i]->isNull()) pattern_.values()[i]->assign(*current_->values()[i]);
        return;
      }
  }
  FactSet::const_iterator current_, end_;
  unsigned long removals_ = 0;
};

class RuleEvaluator : public MatchEvaluatorBase {
 public:
  using MatchEvaluatorBase::MatchEvaluatorBase;
  bool valid() const override { return query_ != nullptr; }
  void first() override {
    unbind();
    collectVariables();
    query_.reset();
    const RuleSet& rules = interpreter().getRules();
    auto rule = rules.find(Rule(pattern_.predicate(), pattern_.arity(), nullptr));
    if (rule == rules.end()) return;
    // The body is built over the goal's own values, so its solutions bind the goal's variables
    // directly.
    query_ = std::make_unique<Query>(rule->instantiate(pattern_.values()));
    step();
  }
  void next() override { step(); }

 private:
  void step() {
    bool found;
    {
      // The scope ends right after solve(), so the depth counts rules being solved inside one
      // another, not goals standing on a solution side by side.
      RuleDepth depth(interpreter(), pattern_);
      found = query_->solve(interpreter());
    }
    if (!found) {
      // A null query_ makes this evaluator invalid, and unbind() clears what the body may have
      // left bound, for example through a negation.
      query_.reset();
      unbind();
    }
  }
  std::unique_ptr<Query> query_;
};

class MatchEvaluator : public Evaluator {
 public:
  MatchEvaluator(const Interpreter& in, const Fact& pattern) : Evaluator(in), pattern_(pattern) {}
  bool valid() const override { return !alternatives_.empty(); }
  void first() override {
    // An earlier run is abandoned: its bindings go with it, so the new
    // search starts from the goal's own variables.
    for (const auto& a : alternatives_) a->unbind();
    alternatives_.clear();
    // Facts come first: with p(1) and p(2) stored, a goal p(X) answers 1 and 2 and never reaches a
    // rule for p/1.
    alternatives_.emplace_back(new FactEvaluator(interpreter(), pattern_));
    alternatives_.emplace_back(new RuleEvaluator(interpreter(), pattern_));
    alternatives_.front()->first();
    settle();
  }
  void next() override {
    alternatives_.front()->next();
    settle();
  }
  bool allBound() override { return !valid() || alternatives_.front()->allBound(); }

 private:
  // Drops exhausted fronts, starting the next, and then every alternative
  // after a valid front.
  void settle() {
    while (!alternatives_.empty() && !alternatives_.front()->valid()) {
      alternatives_.pop_front();
      if (!alternatives_.empty()) alternatives_.front()->first();
    }
    if (!alternatives_.empty()) alternatives_.resize(1);
  }
  Fact pattern_;
  tq::list<tq::Reference<MatchEvaluatorBase>> alternatives_;
};

class MatchClause : public Clause {
 public:
  explicit MatchClause(const Fact& pattern) : pattern_(pattern) {}
  EvaluatorRef createEvaluator(const Interpreter& in) const override {
    return EvaluatorRef(new MatchEvaluator(in, pattern_));
  }

 private:
  Fact pattern_;
};

template <class C, class... Args> Expression make(Args&&... args) {
  return Expression(tq::Reference<const Clause>(new C(std::forward<Args>(args)...)));
}

}  // namespace

Argument::Argument(const ValueRef& value) : value_(value) {
  if (!value_) throw std::invalid_argument("tqPlg::Argument: empty value reference");
}

Expression invokeAnd(const Expression& l, const Expression& r) { return make<ClauseAnd>(l, r); }
Expression operator&&(const Expression& l, const Expression& r) { return invokeAnd(l, r); }
Expression invokeOr(const Expression& l, const Expression& r) { return make<ClauseOr>(l, r); }
Expression operator||(const Expression& l, const Expression& r) { return invokeOr(l, r); }
Expression invokeNot(const Expression& goal) { return make<ClauseNot>(goal); }
Expression operator!(const Expression& goal) { return invokeNot(goal); }
Expression invokeEqual(const Argument& a, const Argument& b) { return make<ClauseEqual>(a.value(), b.value()); }
Expression operator==(const Argument& a, const Argument& b) { return invokeEqual(a, b); }
Expression operator!=(const Argument& a, const Argument& b) { return invokeNot(invokeEqual(a, b)); }
Expression equal(const Argument& a, const Argument& b) { return invokeEqual(a, b); }
Expression equal(const ValueRef& a, const ValueRef& b) { return invokeEqual(Argument(a), Argument(b)); }
Expression invokeMatch(const Fact& pattern) { return make<MatchClause>(pattern); }

Expression clause(const tqString::CString& p, const ValueRef& a) { return invokeMatch(Fact(p, Values{a})); }
Expression clause(const tqString::CString& p, const ValueRef& a, const ValueRef& b) {
  return invokeMatch(Fact(p, Values{a, b}));
}
Expression clause(const tqString::CString& p, const ValueRef& a, const ValueRef& b, const ValueRef& c) {
  return invokeMatch(Fact(p, Values{a, b, c}));
}
Expression clause(const tqString::CString& p, const ValueRef& a, const ValueRef& b, const ValueRef& c,
                  const ValueRef& d) {
  return invokeMatch(Fact(p, Values{a, b, c, d}));
}
Expression clause(const tqString::CString& p, const ValueRef& a, const ValueRef& b, const ValueRef& c,
                  const ValueRef& d, const ValueRef& e) {
  return invokeMatch(Fact(p, Values{a, b, c, d, e}));
}
Expression clause(const tqString::CString& p, const ValueRef& a, const ValueRef& b, const ValueRef& c,
                  const ValueRef& d, const ValueRef& e, const ValueRef& f) {
  return invokeMatch(Fact(p, Values{a, b, c, d, e, f}));
}

// With two solutions the calls return true, true, and false from then on. Destroying a query that
// stands on a solution leaves its values bound, as only a continued search undoes them.
bool Query::solve(const Interpreter& interpreter) {
  if (finished_) return false;
  try {
    // The evaluators keep a reference to the interpreter of the first call, so it must outlive the
    // search; later calls do not use their argument.
    if (!evaluator_) {
      evaluator_ = evaluator_of(expression_, interpreter);
      evaluator_->first();
    } else {
      evaluator_->next();
    }
  } catch (...) {
    evaluator_.reset();
    finished_ = true;
    throw;
  }
  if (!evaluator_->valid()) finished_ = true;
  return !finished_;
}

}  // namespace tqPlg
