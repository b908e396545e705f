/*
 * Checks the text and the ownership of error records: how exceptional_error_t joins a context and
 * an exception's message, that degeneracy_error reaches a handler for std::exception with its text
 * intact, and that a list of error_p pointers deletes derived records through their shared base.
 */
#include "fab/geom/errors.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <vector>

namespace plyvex {
namespace {

TEST(ErrorRecords, ExceptionalErrorIsContextColonBlankText) {
  std::runtime_error e("mesh has no faces");
  EXPECT_EQ(exceptional_error_t("unfold", e).str(), "unfold: mesh has no faces");
  EXPECT_EQ(exceptional_error_t("", e).str(), ": mesh has no faces");
  EXPECT_EQ(exceptional_error_t("step", std::runtime_error("")).str(), "step: ");
}

TEST(ErrorRecords, DegeneracyErrorCarriesItsTextAsStdException) {
  try {
    throw degeneracy_error("lines are parallel");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "lines are parallel");
    return;
  }
  FAIL() << "not caught as std::exception";
}

// A record kind of the sort later code derives; counts its destructions.
struct counted_error_t : error_t {
  int* destroyed;
  explicit counted_error_t(int* d) : destroyed(d) {}
  ~counted_error_t() override { ++*destroyed; }
  std::string str() const override { return "counted"; }
};

TEST(ErrorRecords, ListReleasesDerivedRecordsThroughBasePointer) {
  // Outlives the inner scope, so the count can still be read once the last pointer is gone.
  int destroyed = 0;
  {
    std::vector<error_p> errors;
    errors.push_back(error_p(new counted_error_t(&destroyed)));
    errors.push_back(boost::make_shared<exceptional_error_t>("ctx", std::logic_error("bad")));
    EXPECT_EQ(errors[0]->str(), "counted");
    EXPECT_EQ(errors[1]->str(), "ctx: bad");
    error_p kept = errors[0];
    errors.clear();
    EXPECT_EQ(destroyed, 0);  // still shared by `kept`
  }
  // Exactly one: the list, clear and the copy in kept must together neither leak the record nor
  // delete it twice.
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace plyvex
