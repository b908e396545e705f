// The errors the libraries throw to their callers, one family. Every member
// derives from the standard type its callers catch (std::invalid_argument or
// std::runtime_error) and from fab_error, which gives the exit status a
// command-line host ends with:
//   invalid_input_error    usage   - input the caller can mend (a value, a
//                                    setting, an argument); a
//                                    std::invalid_argument;
//   property_error         usage   - a property that cannot take a value;
//                                    names the property and, for a bounded
//                                    one, its bounds;
//   settings_error         usage   - settings a step cannot work with (a
//                                    value it has no use for, settings that
//                                    contradict each other) where the step
//                                    raises a std::runtime_error;
//   model_error            model   - a model that cannot be read, holds no
//                                    triangles or is broken;
//   run_error              run     - a step of a run that failed;
//   geometry_error         run     - geometry the algorithms cannot handle
//                                    (a run_error);
//   budget_exceeded_error  budget  - a sheet budget the parts do not fit;
//   output_error           output  - a file that could not be written,
//                                    converted or put in place;
//   cancelled_error        cancelled - a run stopped at its caller's request.
// The units derive their own errors from these. Anything outside the family
// (a broken invariant's std::logic_error, std::bad_alloc, ...) is a fault of
// the program. Each header's contract names which of them it throws.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace plyvex {

// The exit statuses of a command-line host, one mapping for every technique.
enum class exit_status : int {
  done = 0,         // the run is done and the plan check found nothing
  internal = 1,     // a fault of the program
  usage = 2,        // unknown property, bad or out-of-bounds value, settings that contradict each other
  model = 3,        // the model cannot be read, holds no triangles or is broken
  run = 4,          // the run failed; nothing was written
  budget = 5,       // the parts do not fit on the sheet budget
  output = 6,       // a plan or model file could not be written, converted or put in place
  plan_errors = 7,  // the plans were written, but the run or the plan check found errors
  cancelled = 130,  // stopped by the user: 128 + SIGINT, as a shell reports a program an interrupt ends
};

// What every member of the family is besides its standard base.
class fab_error {
 public:
  // The status a host ends with when this error ends a run.
  virtual exit_status host_status() const noexcept = 0;

 protected:
  fab_error() = default;
  fab_error(const fab_error&) = default;
  fab_error& operator=(const fab_error&) = default;
  ~fab_error() = default;
};

// The exit status a command-line host gives for an error that ended a run:
// the member's status, `internal` for anything outside the family.
exit_status exit_status_of(const std::exception& e) noexcept;

class invalid_input_error : public std::invalid_argument, public fab_error {
 public:
  using std::invalid_argument::invalid_argument;
  exit_status host_status() const noexcept override { return exit_status::usage; }
};

class property_error : public invalid_input_error {
 public:
  property_error(const std::string& property, const std::string& message)
      : invalid_input_error(message), property(property) {}
  std::string property;  // the name as the caller gave it
};

class settings_error : public std::runtime_error, public fab_error {
 public:
  using std::runtime_error::runtime_error;
  exit_status host_status() const noexcept override { return exit_status::usage; }
};

class model_error : public std::runtime_error, public fab_error {
 public:
  using std::runtime_error::runtime_error;
  exit_status host_status() const noexcept override { return exit_status::model; }
};

class run_error : public std::runtime_error, public fab_error {
 public:
  using std::runtime_error::runtime_error;
  exit_status host_status() const noexcept override { return exit_status::run; }
};

class geometry_error : public run_error {
 public:
  using run_error::run_error;
};

class budget_exceeded_error : public std::runtime_error, public fab_error {
 public:
  // "the parts need <needed> sheets; the budget is <budget>", with "at least"
  // before the count when needed is a lower bound.
  budget_exceeded_error(int budget, int needed, bool at_least);
  // "the parts do not fit on the sheet budget"; budget and needed -1.
  budget_exceeded_error();
  exit_status host_status() const noexcept override { return exit_status::budget; }
  int budget;
  int needed;
};

class output_error : public std::runtime_error, public fab_error {
 public:
  using std::runtime_error::runtime_error;
  exit_status host_status() const noexcept override { return exit_status::output; }
};

class cancelled_error : public std::runtime_error, public fab_error {
 public:
  // "cancelled" or "cancelled during <stage>".
  explicit cancelled_error(const std::string& stage = std::string());
  exit_status host_status() const noexcept override { return exit_status::cancelled; }
};

}  // namespace plyvex
