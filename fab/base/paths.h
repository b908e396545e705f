// File paths and output directories. A path is a string with '/' as its only
// separator; nothing here normalises a path ('.', '..', doubled '/' stay).
// File-system failures reach the caller as boost::filesystem::filesystem_error
// (a std::exception with a readable text).
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace plyvex {

// The parts joined from the left: an empty part changes nothing; a part
// beginning with '/' is appended as it is; any other part is appended after
// one '/', added only when the result so far is non-empty and does not end
// with '/'. So ("out", "model") and ("out/", "model") give "out/model", and
// ("", "model") gives "model".
std::string join_path(const std::string& a, const std::string& b);
std::string join_path(const std::string& a, const std::string& b, const std::string& c);
std::string join_path(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
std::string join_path(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                      const std::string& e);
std::string join_path(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                      const std::string& e, const std::string& f);

// Creates dir with its missing parents, then removes the pages and reports
// an earlier run wrote there for base name prefix: the regular files (never
// links, directories or anything else) directly in dir whose name is the
// prefix followed by '-' or '.' and ending in ".pdf", ".eps", ".ps", ".dxf"
// or ".txt" (case-sensitive). Every other entry stays. Throws
// std::invalid_argument for an empty prefix, and the file-system error for
// a directory that cannot be created, listed or cleaned.
void prepare_directory(const std::string& dir, const std::string& prefix);

// The file name (after the last '/') without its last extension and the '.'
// before it: "dir/model.stl" gives "model", "model.tar.gz" gives "model.tar",
// "dir/.stl" gives "".
std::string base_filename(const std::string& path);

// The text after the last '.' of the file name; empty when the name holds no
// '.' or only a leading one: "dir/model.stl" gives "stl", ".stl" gives "".
std::string extension(const std::string& path);

// Searches start and, depth-first, its sub-directories down to depth levels
// (0: start's own entries only; negative: no limit) for an entry named name
// that is no directory (links followed). On a match, found becomes start
// joined with the sub-directory names and name, and the result is true. A
// missing start gives false, found untouched. A directory reached again
// through a symbolic link (a link cycle) is not searched again. Other
// failures throw the file-system error, found untouched.
bool find_file(const boost::filesystem::path& start, const std::string& name, boost::filesystem::path& found,
               int depth);

// The text of a path, or a copy of a string.
std::string ensure_string(const boost::filesystem::path& path);
std::string ensure_string(const std::string& path);

}  // namespace plyvex
