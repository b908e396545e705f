// Typed values that double as logic variables: an unbound value is a
// variable, a bound one a constant, and one value object shared by several
// facts or clauses is the same variable everywhere.
#pragma once

#include <functional>
#include <ostream>

#include "kestov/ref.h"
#include "kestov/text.h"

namespace tqPlg {

class Value : public tq::ReferenceCount {
 public:
  explicit Value(const char* type) : type_(type) {}
  // The class's type name ("integer", "string").
  const char* getType() const { return type_; }

  // Order of the stored contents of two values of the same class (null
  // flags not consulted); std::invalid_argument for another class.
  virtual bool lessThan(const Value& o) const = 0;
  virtual bool isNull() const = 0;
  // Unbinds; the stored contents stay.
  virtual void setNull() = 0;
  // Copies contents and bound state from a value of the same class;
  // std::invalid_argument for another class.
  virtual void assign(const Value& o) = 0;
  // "(null)" while unbound, else the contents.
  virtual void print(std::ostream& os) const = 0;

 protected:
  // Throws std::invalid_argument: what was given a value of another class.
  [[noreturn]] void throw_other_class(const Value& o, const char* what) const;

 private:
  const char* type_;
};

// A value holding contents of type T (ordered by Less), bound or not.
template <class T, class Less>
class ValueOf : public Value {
 public:
  const T& get() const { return value_; }

  bool lessThan(const Value& o) const override { return Less()(value_, same(o, "lessThan").value_); }
  bool isNull() const override { return null_; }
  void setNull() override { null_ = true; }
  void assign(const Value& o) override {
    const ValueOf& v = same(o, "assign");
    value_ = v.value_;
    null_ = v.null_;
  }

 protected:
  explicit ValueOf(const char* type) : Value(type) {}
  ValueOf(const char* type, const T& v) : Value(type), value_(v), null_(false) {}

 private:
  const ValueOf& same(const Value& o, const char* what) const {
    const ValueOf* v = dynamic_cast<const ValueOf*>(&o);
    if (!v) throw_other_class(o, what);
    return *v;
  }
  T value_{};
  bool null_ = true;
};

class IntegerValue : public ValueOf<int, std::less<int>> {
 public:
  IntegerValue() : ValueOf("integer") {}
  explicit IntegerValue(int v) : ValueOf("integer", v) {}
  void print(std::ostream& os) const override;
};

class StringValue : public ValueOf<tqString::CString, tqString::less> {
 public:
  StringValue() : ValueOf("string") {}
  explicit StringValue(const tqString::CString& v) : ValueOf("string", v) {}
  const char* asChar() const { return get().asChar(); }
  void print(std::ostream& os) const override;
};

// Values of different classes order by type name; the same class by
// lessThan both ways (-1, 1, or 0 when neither). Null flags play no part.
int compare(const Value& a, const Value& b);

}  // namespace tqPlg
