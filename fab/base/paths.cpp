#include "fab/base/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <utility>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace fs = boost::filesystem;

namespace plyvex {

namespace {

// Extensions of the pages and reports this system writes into an output
// directory; only files with one of them are ever cleaned up.
const char* const own_extensions[] = {".pdf", ".eps", ".ps", ".dxf", ".txt"};

bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// A page or report of an earlier run for this base name: the base name, then
// '-' or '.', and one of our own extensions.
bool is_own_output_name(const std::string& name, const std::string& base) {
  if (!starts_with(name, base + "-") && !starts_with(name, base + ".")) return false;
  std::string ext = fs::path(name).extension().string();
  for (const char* own : own_extensions)
    if (ext == own) return true;
  return false;
}

// Identity of a directory (links followed), so one reached again through a
// symbolic link is recognised.
using dir_id = std::pair<dev_t, ino_t>;

dir_id identity_of(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0)
    throw fs::filesystem_error("find_file: cannot query directory", dir,
                               boost::system::error_code(errno, boost::system::system_category()));
  return {st.st_dev, st.st_ino};
}

// Whether a search with depth `had` left covers one with depth `now`
// (a negative depth is unlimited).
bool depth_covers(int had, int now) {
  if (had < 0) return true;
  if (now < 0) return false;
  return had >= now;
}

// Each directory is searched again only when reached with more depth left
// than before, so link cycles end and every directory is searched a bounded
// number of times; what was skipped was searched already without a match.
bool find_in(const fs::path& start, const std::string& name, fs::path& found, int depth,
             std::map<dir_id, int>& searched) {
  dir_id id = identity_of(start);
  auto it = searched.find(id);
  if (it != searched.end() && depth_covers(it->second, depth)) return false;
  searched[id] = depth;
  for (fs::directory_iterator e(start), end; e != end; ++e) {
    std::string entry_name = e->path().filename().string();
    fs::path full(join_path(start.string(), entry_name));
    if (fs::is_directory(fs::status(full))) {
      if (depth != 0 && find_in(full, name, found, depth - 1, searched)) return true;
    } else if (entry_name == name) {
      found = full;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string join_path(const std::string& a, const std::string& b) {
  if (b.empty()) return a;
  if (b[0] == '/' || a.empty() || a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string join_path(const std::string& a, const std::string& b, const std::string& c) {
  return join_path(join_path(a, b), c);
}

std::string join_path(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
  return join_path(join_path(a, b, c), d);
}

std::string join_path(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                      const std::string& e) {
  return join_path(join_path(a, b, c, d), e);
}

std::string join_path(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                      const std::string& e, const std::string& f) {
  return join_path(join_path(a, b, c, d, e), f);
}

void prepare_directory(const std::string& dir, const std::string& prefix) {
  if (prefix.empty())
    throw invalid_input_error(vorn::format_helper(
        "prepare_directory: empty base name, refusing to clean directory '%s'", dir.c_str()));
  fs::create_directories(dir);
  for (fs::directory_iterator e{fs::path(dir)}, end; e != end; ++e) {
    std::string name = e->path().filename().string();
    if (!is_own_output_name(name, prefix)) continue;
    fs::path full(join_path(dir, name));
    // Links are never followed: only a regular file of that name goes.
    if (!fs::is_regular_file(fs::symlink_status(full))) continue;
    fs::remove(full);
  }
}

std::string base_filename(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t begin = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  size_t end = dot != std::string::npos && dot >= begin ? dot : path.size();
  return path.substr(begin, end - begin);
}

std::string extension(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

bool find_file(const fs::path& start, const std::string& name, fs::path& found, int depth) {
  if (!fs::exists(start)) return false;
  std::map<dir_id, int> searched;
  return find_in(start, name, found, depth, searched);
}

std::string ensure_string(const fs::path& path) { return path.string(); }

std::string ensure_string(const std::string& path) { return path; }

}  // namespace plyvex
