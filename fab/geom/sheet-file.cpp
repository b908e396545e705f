/*
 * Owns a stdio handle from opening to a checked close, and deletes the file on disk unless that
 * close succeeds.
 */
#include "fab/geom/sheet-file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace plyvex {

sheet_file_t::sheet_file_t(std::string name) : name_(std::move(name)) {
  file_ = std::fopen(name_.c_str(), "w");
  if (!file_) {
    // Saved before the reporting call can change errno.
    const int err = errno;
    uerror("ERROR: Failed to open \"%s\" for writing!\n", name_.c_str());
    throw output_error(
        vorn::format_helper("cannot open sheet file \"%s\" for writing: %s", name_.c_str(), std::strerror(err)));
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(buffer_bytes);
  // The stream uses this buffer until fclose, which the destructor body reaches before the members
  // are destroyed.
  std::setvbuf(file_, buffer_.get(), _IOFBF, buffer_bytes);
}

sheet_file_t::~sheet_file_t() {
  if (file_) {
    std::fclose(file_);
    std::remove(name_.c_str());
  }
}

void sheet_file_t::close() {
  const bool bad = std::ferror(file_) != 0;
  const int rc = std::fclose(file_);
  const int err = errno;
  // Cleared even on failure, so the destructor neither closes twice nor deletes a finished file.
  file_ = nullptr;
  if (bad || rc != 0) {
    std::remove(name_.c_str());
    throw output_error(vorn::format_helper("cannot write sheet file \"%s\": %s", name_.c_str(),
                                           bad ? "write error" : std::strerror(err)));
  }
}

}  // namespace plyvex
