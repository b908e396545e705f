// A table of errors, each raised by a case, and the exit status a host must
// give for it (plyvex::exit_status_of).
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <vector>

#include "fab/base/exceptions.h"

namespace plyvex_test {

struct status_case {
  const char* name;
  std::function<void()> raise;  // throws the error
  plyvex::exit_status status;
};

inline void expect_exit_statuses(const std::vector<status_case>& cases) {
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
      EXPECT_EQ(plyvex::exit_status_of(e), c.status);
    }
  }
}

}  // namespace plyvex_test
