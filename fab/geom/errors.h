// Error records collected in the caller's error lists, and the exception
// raised for geometry that a caller can retry around.
#pragma once

#include <boost/shared_ptr.hpp>
#include <exception>
#include <stdexcept>
#include <string>

#include "fab/base/exceptions.h"

namespace plyvex {

// Base of every error record: a text for the user. Records are immutable and
// destroyed through base pointers.
class error_t {
 public:
  virtual ~error_t();
  virtual std::string str() const = 0;
};

using error_p = boost::shared_ptr<error_t>;

// A caught exception turned into a record: "<context>: <what()>".
class exceptional_error_t : public error_t {
 public:
  exceptional_error_t(const std::string& context, const std::exception& e);
  std::string str() const override;

 private:
  std::string message;
};

// Degenerate geometry (parallel lines, a vertex on a cutting plane...).
class degeneracy_error : public geometry_error {
 public:
  explicit degeneracy_error(const std::string& what);
};

}  // namespace plyvex
