/*
 * Builds, orders and prints facts and rules, and keeps the facts in an ordered set. A fact's null
 * mode decides where an unbound value falls in that order, which lets a query look up a range of
 * candidates instead of scanning the whole set. The values of a stored fact must not change while
 * it is in the set, because its place depends on them.
 */
#include "rules/database.h"

#include "vorn/format.h"

namespace tqPlg {

namespace {

void check_values(const Values& values) {
  for (const ValueRef& v : values)
    if (!v) throw std::invalid_argument("tqPlg::Fact: empty value reference");
}

// -1, 1, or 0 to go on to the value comparison, for x of a against y of b.
int null_order(const Value& x, const Value& y, Fact::Compare a_mode, Fact::Compare b_mode) {
  if (x.isNull() && !y.isNull()) return a_mode == Fact::NullLow ? -1 : a_mode == Fact::NullHigh ? 1 : 0;
  if (!x.isNull() && y.isNull()) return b_mode == Fact::NullLow ? 1 : b_mode == Fact::NullHigh ? -1 : 0;
  return 0;
}

}  // namespace

Fact::Fact(const tqString::CString& predicate, const ValueRef& a) : Fact(predicate, Values{a}) {}
Fact::Fact(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b)
    : Fact(predicate, Values{a, b}) {}
Fact::Fact(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b, const ValueRef& c)
    : Fact(predicate, Values{a, b, c}) {}
Fact::Fact(const tqString::CString& predicate, Values values) : predicate_(predicate), values_(std::move(values)) {
  // Checks the member, since the parameter has already been moved from.
  check_values(values_);
}

bool Fact::allValuesBound() const {
  for (const ValueRef& v : values_)
    if (v->isNull()) return false;
  return true;
}

int compare(const Fact& a, const Fact& b) {
  if (int c = a.predicate().compare(b.predicate())) return c;
  if (a.arity() != b.arity()) return a.arity() - b.arity();
  for (int i = 0; i < a.arity(); i++) {
    const Value &x = *a.values()[i], &y = *b.values()[i];
    // The first position that differs decides: p(null, 3) in low mode sorts before both p(1, 2)
    // and p(9, 0), and its 3 is not looked at.
    if (int n = null_order(x, y, a.getCompare(), b.getCompare())) return n;
    if (int c = compare(x, y)) return c;
  }
  return 0;
}

void Database::addFact(const Fact& fact) { facts_.insert(fact); }
void Database::addFact(const tqString::CString& predicate, const ValueRef& a) { addFact(Fact(predicate, a)); }
void Database::addFact(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b) {
  addFact(Fact(predicate, a, b));
}
void Database::addFact(const tqString::CString& predicate, const ValueRef& a, const ValueRef& b,
                       const ValueRef& c) {
  addFact(Fact(predicate, a, b, c));
}

void Database::removeFact(const Fact& fact) {
  // A call that finds nothing leaves the count alone, so walks in progress may go on.
  if (facts_.erase(fact) > 0) ++removals_;
}

std::ostream& operator<<(std::ostream& os, const Fact& fact) {
  os << "{ \"" << fact.predicate().asChar() << '"';
  for (const ValueRef& v : fact.values()) {
    os << ", \"";
    v->print(os);
    os << '"';
  }
  return os << " }";
}

std::ostream& operator<<(std::ostream& os, const Database& db) {
  os << "{\n";
  for (const Fact& f : db.getFacts()) os << "    {" << f << "},\n";
  return os << "    {{ 0 }}\n" << "}\n";
}

Expression::Expression(tq::Reference<const Clause> clause) : clause_(std::move(clause)) {
  // Refusing it here lets evaluator_of dereference the clause unchecked.
  if (!clause_) throw std::invalid_argument("tqPlg::Expression: empty clause");
}

// An empty builder is accepted because such a rule serves as a lookup key.
Rule::Rule(const tqString::CString& predicate, int arity, Builder builder)
    : predicate_(predicate), arity_(arity), builder_(std::move(builder)) {}

Expression Rule::instantiate(const Values& values) const {
  if (!builder_)
    throw std::invalid_argument(
        vorn::format_helper("tqPlg::Rule: %s/%d has no builder", predicate_.asChar(), arity_));
  return builder_(values);
}

int compare(const Rule& a, const Rule& b) {
  if (int c = a.predicate().compare(b.predicate())) return c;
  if (a.arity() != b.arity()) return a.arity() - b.arity();
  // RuleLess tests for a negative result, so 1 in both directions makes the two rules equivalent
  // to the set.
  return 1;
}

void Interpreter::setDepthLimit(int limit) {
  // RuleDepth throws once the depth has reached the limit, so 0 would refuse even an outermost
  // rule. A refused limit leaves the old one in place.
  if (limit < 1) throw std::invalid_argument(vorn::format_helper("tqPlg::Interpreter: depth limit %d", limit));
  depth_limit_ = limit;
}

}  // namespace tqPlg
