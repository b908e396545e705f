// File helpers shared by the tests: a scratch directory removed with its
// contents, whole-file reads, and capturing what a function writes to a
// FILE*.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace plyvex_test {

// A fresh directory under /tmp, removed with everything in it at the end.
struct scratch_dir {
  std::filesystem::path path;
  std::filesystem::path origin;  // the working directory when made
  scratch_dir() {
    char tmpl[] = "/tmp/plyvex-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a scratch directory");
    path = tmpl;
    std::error_code ec;
    origin = std::filesystem::current_path(ec);
  }
  ~scratch_dir() {
    std::error_code ec;
    // A test that moved into the directory leaves it first: later tests of
    // the process must not run in a removed directory.
    const std::string here = std::filesystem::current_path(ec).string();
    if (!ec && !origin.empty() && here.rfind(path.string(), 0) == 0) std::filesystem::current_path(origin, ec);
    std::filesystem::remove_all(path, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  // The path of a name inside the directory.
  std::string at(const std::string& name) const { return (path / name).string(); }
  // Writes bytes to a file of the directory and returns its path.
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string p = at(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

// A test fixture owning a scratch directory: file() writes into it, path()
// names a file in it, dir is its path as text.
template <class Base> struct with_scratch_dir : Base {
  scratch_dir scratch;
  std::string dir = scratch.path.string();
  std::string file(const std::string& name, const std::string& bytes) { return scratch.file(name, bytes); }
  std::string path(const std::string& name) { return scratch.at(name); }
};

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs f on a temporary FILE* and returns what it wrote.
template <class F> std::string capture_file(F f) {
  FILE* file = std::tmpfile();
  if (!file) throw std::runtime_error("cannot open a temporary file");
  f(file);
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
  std::fclose(file);
  return out;
}

}  // namespace plyvex_test
