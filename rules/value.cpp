#include "rules/value.h"

#include <cstring>
#include <stdexcept>

#include "vorn/format.h"

namespace tqPlg {

namespace {

template <class T> const T& same_class(const T& self, const Value& o, const char* what) {
  const T* t = dynamic_cast<const T*>(&o);
  if (!t)
    throw std::invalid_argument(
        vorn::format_helper("tqPlg::%s: %s value given a %s value", what, self.getType(), o.getType()));
  return *t;
}

}  // namespace

bool IntegerValue::lessThan(const Value& o) const { return value_ < same_class(*this, o, "lessThan").value_; }

void IntegerValue::assign(const Value& o) {
  const IntegerValue& v = same_class(*this, o, "assign");
  value_ = v.value_;
  null_ = v.null_;
}

void IntegerValue::print(std::ostream& os) const {
  if (null_) os << "(null)";
  else os << value_;
}

bool StringValue::lessThan(const Value& o) const {
  return tqString::less()(value_, same_class(*this, o, "lessThan").value_);
}

void StringValue::assign(const Value& o) {
  const StringValue& v = same_class(*this, o, "assign");
  value_ = v.value_;
  null_ = v.null_;
}

void StringValue::print(std::ostream& os) const {
  if (null_) {
    os << "(null)";
    return;
  }
  const char* s = value_.asChar();
  if (!s) os.setstate(std::ios::failbit);
  else os << s;
}

int compare(const Value& a, const Value& b) {
  int t = std::strcmp(a.getType(), b.getType());
  if (t != 0) return t;
  if (a.lessThan(b)) return -1;
  if (b.lessThan(a)) return 1;
  return 0;
}

}  // namespace tqPlg
