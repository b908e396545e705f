// One cut-plan sheet file being written, as every sheet writer opens it: a
// failure to open or to write throws std::runtime_error naming the file, and
// a file not closed cleanly (a run stopped half way) is removed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace plyvex {

class sheet_file_t {
 public:
  // Opens the file for writing; on failure also reports it on the error channel.
  explicit sheet_file_t(std::string name);
  sheet_file_t(const sheet_file_t&) = delete;
  sheet_file_t& operator=(const sheet_file_t&) = delete;
  // Removes the file unless close succeeded.
  ~sheet_file_t();

  FILE* get() const { return file_; }
  const std::string& name() const { return name_; }
  // Closes the file; a write error or a failed close removes it and throws.
  void close();

 private:
  // Sheets run to megabytes of short lines: written in large blocks.
  static constexpr std::size_t buffer_bytes = std::size_t(1) << 20;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  FILE* file_ = nullptr;
};

}  // namespace plyvex
