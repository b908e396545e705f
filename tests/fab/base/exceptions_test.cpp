#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fab/base/exceptions.h"

using namespace plyvex;

TEST(Exceptions, MessagesSayTheBudgetAndTheSheetsNeeded) {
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
  EXPECT_THROW(throw property_error("kerf", "kerf: bad"), std::invalid_argument);
  EXPECT_THROW(throw invalid_input_error("bad"), std::invalid_argument);
  EXPECT_THROW(throw geometry_error("flat"), std::runtime_error);
  EXPECT_THROW(throw budget_exceeded_error(1, 2, false), std::runtime_error);
  EXPECT_THROW(throw cancelled_error(), std::runtime_error);
}
