/*
 * Prints and orders values, and raises the error for a value of the wrong class.
 */
#include "rules/value.h"

#include <cstring>
#include <stdexcept>

#include "vorn/format.h"

namespace tqPlg {

void Value::throw_other_class(const Value& o, const char* what) const {
  throw std::invalid_argument(vorn::format_helper("tqPlg::%s: %s value given a %s value", what, getType(), o.getType()));
}

void IntegerValue::print(std::ostream& os) const {
  if (isNull()) os << "(null)";
  else os << get();
}

void StringValue::print(std::ostream& os) const {
  if (isNull()) {
    os << "(null)";
    return;
  }
  const char* s = asChar();
  if (!s) os.setstate(std::ios::failbit);
  else os << s;
}

// Different types order by type name, so lessThan() is only reached for operands with the same
// type name; if neither is less, they count as equal.
int compare(const Value& a, const Value& b) {
  int t = std::strcmp(a.getType(), b.getType());
  if (t != 0) return t;
  if (a.lessThan(b)) return -1;
  if (b.lessThan(a)) return 1;
  return 0;
}

}  // namespace tqPlg
