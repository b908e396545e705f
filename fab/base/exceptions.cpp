/*
 * Builds the message texts of the budget and cancellation errors and finds the exit status for a
 * caught exception.
 */
#include "fab/base/exceptions.h"

namespace plyvex {

namespace {

// For example, (2, 3, true) gives "the parts need at least 3 sheets; the budget is 2".
std::string budget_text(int budget, int needed, bool at_least) {
  return "the parts need " + std::string(at_least ? "at least " : "") + std::to_string(needed) +
         (needed == 1 ? " sheet" : " sheets") + "; the budget is " + std::to_string(budget);
}

}  // namespace

// std::exception and fab_error are unrelated bases, so only a run-time cross-cast gets from one to
// the other.
exit_status exit_status_of(const std::exception& e) noexcept {
  const auto* member = dynamic_cast<const fab_error*>(&e);
  return member ? member->host_status() : exit_status::internal;
}

budget_exceeded_error::budget_exceeded_error(int budget, int needed, bool at_least)
    : std::runtime_error(budget_text(budget, needed, at_least)), budget(budget), needed(needed) {}

budget_exceeded_error::budget_exceeded_error()
    : std::runtime_error("the parts do not fit on the sheet budget"), budget(-1), needed(-1) {}

cancelled_error::cancelled_error(const std::string& stage)
    : std::runtime_error(stage.empty() ? "cancelled" : "cancelled during " + stage) {}

}  // namespace plyvex
