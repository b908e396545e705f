/*
 * Pins down what callers rely on in the error types: the message text, the standard base class
 * that catches them, and the exit status a host ends with. The base class and the status are
 * separate promises, so a new error type needs a row in both tests.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "support/exit-statuses.h"

using namespace plyvex;

TEST(Exceptions, MessagesSayTheBudgetAndTheSheetsNeeded) {
  // The flag marks the count as a lower bound and adds "at least" to the text. The noun follows
  // the count needed: 5 sheets, but 1 sheet.
  EXPECT_STREQ(budget_exceeded_error(2, 5, false).what(), "the parts need 5 sheets; the budget is 2");
  EXPECT_STREQ(budget_exceeded_error(1, 1, true).what(), "the parts need at least 1 sheet; the budget is 1");
  const budget_exceeded_error e(3, 4, true);
  EXPECT_EQ(e.budget, 3);
  EXPECT_EQ(e.needed, 4);
  EXPECT_STREQ(cancelled_error().what(), "cancelled");
  EXPECT_STREQ(cancelled_error("laying out").what(), "cancelled during laying out");
}

// Callers that catch the standard families keep catching.
TEST(Exceptions, FamiliesDeriveFromTheStandardOnes) {
  // EXPECT_THROW accepts a type derived from the one named, so these lines check inheritance and
  // not the exact type.
  EXPECT_THROW(throw property_error("kerf", "kerf: bad"), std::invalid_argument);
  EXPECT_THROW(throw invalid_input_error("bad"), std::invalid_argument);
  EXPECT_THROW(throw geometry_error("flat"), std::runtime_error);
  EXPECT_THROW(throw geometry_error("flat"), run_error);
  EXPECT_THROW(throw settings_error("contradict"), std::runtime_error);
  EXPECT_THROW(throw model_error("unreadable"), std::runtime_error);
  EXPECT_THROW(throw run_error("failed"), std::runtime_error);
  EXPECT_THROW(throw output_error("disk full"), std::runtime_error);
  EXPECT_THROW(throw argument_error("bad"), std::runtime_error);
  EXPECT_THROW(throw budget_exceeded_error(1, 2, false), std::runtime_error);
  EXPECT_THROW(throw cancelled_error(), std::runtime_error);
}

// The status a host ends with, for each member of the family and for errors
// outside it.
TEST(Exceptions, EachMemberMapsToItsExitStatus) {
  // The plain standard errors map to internal although members of the family derive from them, so
  // the mapping must recognise the family's own types before it falls back. A geometry_error
  // shares the status of run_error, its base. A budget error made without counts must still give
  // the budget status.
  plyvex_test::expect_exit_statuses({
      {"invalid input", [] { throw invalid_input_error("bad"); }, exit_status::usage},
      {"property", [] { throw property_error("kerf", "kerf: bad"); }, exit_status::usage},
      {"settings", [] { throw settings_error("contradict"); }, exit_status::usage},
      {"command-line argument", [] { throw argument_error("int expected"); }, exit_status::usage},
      {"model", [] { throw model_error("unreadable"); }, exit_status::model},
      {"failed step", [] { throw run_error("failed"); }, exit_status::run},
      {"geometry", [] { throw geometry_error("flat"); }, exit_status::run},
      {"budget", [] { throw budget_exceeded_error(1, 2, false); }, exit_status::budget},
      {"budget, counts unknown", [] { throw budget_exceeded_error(); }, exit_status::budget},
      {"output", [] { throw output_error("disk full"); }, exit_status::output},
      {"cancelled", [] { throw cancelled_error("nesting"); }, exit_status::cancelled},
      {"plain invalid_argument", [] { throw std::invalid_argument("bad"); }, exit_status::internal},
      {"plain runtime_error", [] { throw std::runtime_error("failed"); }, exit_status::internal},
      {"broken invariant", [] { throw std::logic_error("broken"); }, exit_status::internal},
      {"out of memory", [] { throw std::bad_alloc(); }, exit_status::internal},
  });
}
