// Strings: the 8-bit string of keys and predicates, and the name string.
#pragma once

#include <string>

namespace tqString {

// An 8-bit string compared byte by byte.
class CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}
  CString(std::string s) : s_(std::move(s)) {}

  // Negative, 0 or positive as this string orders before, with or after o.
  int compare(const CString& o) const { return s_.compare(o.s_); }
  // The characters, ended by a zero byte; never null.
  const char* asChar() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  bool empty() const { return s_.empty(); }

 private:
  std::string s_;
};

// The strict order of CStrings.
struct less {
  bool operator()(const CString& a, const CString& b) const { return a.compare(b) < 0; }
};

// A name, kept as UTF-8.
class IString {
 public:
  IString() = default;
  IString(std::string utf8) : s_(std::move(utf8)) {}
  const std::string& asUTF8() const { return s_; }
  bool empty() const { return s_.empty(); }
  friend bool operator==(const IString&, const IString&) = default;

 private:
  std::string s_;
};

}  // namespace tqString
