// Typed values that double as logic variables: an unbound value is a
// variable, a bound one a constant, and one value object shared by several
// facts or clauses is the same variable everywhere.
#pragma once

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

 private:
  const char* type_;
};

class IntegerValue : public Value {
 public:
  IntegerValue() : Value("integer") {}
  explicit IntegerValue(int v) : Value("integer"), value_(v), null_(false) {}
  int get() const { return value_; }

  bool lessThan(const Value& o) const override;
  bool isNull() const override { return null_; }
  void setNull() override { null_ = true; }
  void assign(const Value& o) override;
  void print(std::ostream& os) const override;

 private:
  int value_ = 0;
  bool null_ = true;
};

class StringValue : public Value {
 public:
  StringValue() : Value("string") {}
  explicit StringValue(const tqString::CString& v) : Value("string"), value_(v), null_(false) {}
  const tqString::CString& get() const { return value_; }
  const char* asChar() const { return value_.asChar(); }

  bool lessThan(const Value& o) const override;
  bool isNull() const override { return null_; }
  void setNull() override { null_ = true; }
  void assign(const Value& o) override;
  void print(std::ostream& os) const override;

 private:
  tqString::CString value_;
  bool null_ = true;
};

// Values of different classes order by type name; the same class by
// lessThan both ways (-1, 1, or 0 when neither). Null flags play no part.
int compare(const Value& a, const Value& b);

}  // namespace tqPlg
