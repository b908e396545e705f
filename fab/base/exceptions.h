// The errors the libraries throw to their callers, one family:
//   invalid_input_error    - input the caller can mend (a value, a file, a
//                            mesh); a std::invalid_argument;
//   property_error         - a property that cannot take a value; names the
//                            property and, for a bounded one, its bounds;
//   geometry_error         - geometry the algorithms cannot handle;
//   budget_exceeded_error  - a sheet budget the parts do not fit;
//   cancelled_error        - a run stopped at its caller's request.
// Each header's contract names which of them it throws.
#pragma once

#include <stdexcept>
#include <string>

namespace plyvex {

class invalid_input_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class property_error : public invalid_input_error {
 public:
  property_error(const std::string& property, const std::string& message)
      : invalid_input_error(message), property(property) {}
  std::string property;  // the name as the caller gave it
};

class geometry_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class budget_exceeded_error : public std::runtime_error {
 public:
  // "the parts need <needed> sheets; the budget is <budget>", with "at least"
  // before the count when needed is a lower bound.
  budget_exceeded_error(int budget, int needed, bool at_least);
  // "the parts do not fit on the sheet budget"; budget and needed -1.
  budget_exceeded_error();
  int budget;
  int needed;
};

class cancelled_error : public std::runtime_error {
 public:
  // "cancelled" or "cancelled during <stage>".
  explicit cancelled_error(const std::string& stage = std::string());
};

}  // namespace plyvex
