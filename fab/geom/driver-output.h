// What the techniques whose drivers write their own sheet files share: a
// copy of the caller's property table the driver may change, and a staging
// folder inside the output folder from which the finished files are moved
// into it without replacing any file already there.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/exceptions.h"
#include "fab/base/console.h"

namespace plyvex {

class prop_manager;

// A sheet file could not be written, converted or moved into the output
// folder; nothing already in the folder was replaced.
class output_not_written_error : public output_error {
 public:
  using output_error::output_error;
};

// Passes messages on to next (null: drops every one), less the texts drop
// accepts, and keeps the error texts it is given.
class forwarding_sink : public console_sink {
 public:
  explicit forwarding_sink(console_sink* next, std::function<bool(const std::string&)> drop = {})
      : next(next), drop(std::move(drop)) {}
  void write(message_kind kind, const std::string& text) override;
  std::string errors;

 private:
  console_sink* next;
  std::function<bool(const std::string&)> drop;
};

// A new manager holding a prop of the same name, type, choices, default,
// value and description for every prop of props (no bounds, no callbacks).
boost::shared_ptr<prop_manager> copy_props(const prop_manager& props);

// A fresh, empty folder ".<tag>-XXXXXX" inside dir (dir and its parents are
// created when missing). The driver writes there; commit moves each file
// into dir. The folder and whatever is still in it go when the object does.
class staged_output {
 public:
  // Throws output_not_written_error when dir or the folder cannot be made.
  staged_output(const std::string& dir, const std::string& tag);
  ~staged_output();
  staged_output(const staged_output&) = delete;
  staged_output& operator=(const staged_output&) = delete;

  const std::string& path() const { return path_; }
  // Moves the staged files (sorted by name) into dir as one plan set named
  // set_name (manifest "<dir>/.<set_name>.plans"): a file an earlier run of
  // the same set wrote, unchanged since, is replaced, and that run's files
  // the new one does not replace are removed; any other entry of a staged
  // file's name stops the commit before anything is moved (it is left as it
  // was). Returns the new paths. Throws output_not_written_error, also when
  // the driver wrote no file or a sheet is incomplete.
  std::vector<std::string> commit(const std::string& set_name);

 private:
  std::string dir_, path_;
};

}  // namespace plyvex
