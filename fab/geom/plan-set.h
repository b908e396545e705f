// Writing a set of cut-plan sheets whole or not at all, and the checks made
// before a run that will write one.
//
// New sheets are written under temporary names in the output folder, each
// checked, and only then renamed into place. A small manifest in the folder
// (".<name>.plans") records the files a run wrote with their size and a
// content hash; a later run replaces or removes only those of them that are
// still unchanged, and never any other file.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fab/base/exceptions.h"

namespace plyvex {

// The plans cannot be written where and how they were asked for.
class plan_output_error : public output_error {
 public:
  using output_error::output_error;
};

// Before any work: throws plan_output_error when `folder` exists but is not
// a writable folder, or cannot be created (its nearest existing ancestor is
// not a writable folder), or when the converter `format` needs is not on
// the path ("PDF output needs Ghostscript (gs); install it or choose -format
// eps"). Creates nothing.
void check_plan_output(const std::string& folder, const std::string& format);

// Throws std::invalid_argument ("-name must be ...") unless every named
// sheet length is finite, greater than 0 and at most max_sheet_side inches,
// and unit_conversion (points per inch) is finite, greater than 0 and at
// most max_unit_conversion.
void check_plan_sizes(const std::vector<std::pair<std::string, double>>& lengths, double unit_conversion);
constexpr double max_sheet_side = 10000;      // inches; larger than any cutting bed by far
constexpr double max_unit_conversion = 1000;  // points (units) per inch

// One set of plans in a folder, written as groups of sheets
// "<prefix>-<n>.<format>".
class plan_set_t {
 public:
  // `name` names the set's manifest; the folder is created when missing.
  plan_set_t(std::string folder, std::string name);
  // Removes every file staged by this object unless commit succeeded.
  ~plan_set_t();
  plan_set_t(const plan_set_t&) = delete;
  plan_set_t& operator=(const plan_set_t&) = delete;

  // The base name under which the sheets of group `prefix` are to be
  // written ("<base>-<n>.<format>", intermediate files beside them): a
  // temporary name in the folder, unique to this object.
  std::string staging_base(const std::string& prefix);

  struct group_t {
    std::string prefix;  // final names "<prefix>-<n>.<format>"
    std::string format;  // "pdf", "dxf", "eps" or "ps"
    size_t sheets;       // written as "<staging base>-0" ... "-<sheets - 1>"
  };
  // Checks every staged sheet (check_sheet_file), then refuses (throws
  // plan_output_error, nothing changed) when a final name is taken by a
  // file the manifest does not record or that changed since; else renames
  // the sheets into place, removes the files of the earlier set that the
  // new one does not replace (only those recorded and unchanged) and writes
  // the manifest. SIGINT, SIGTERM and SIGHUP wait while files are renamed.
  // Returns the final paths in group order.
  std::vector<std::string> commit(const std::vector<group_t>& groups);

  // The same for files a driver wrote elsewhere on the folder's disk (a
  // staging folder inside it): each goes to "<folder>/<its file
  // name>"; sheets (pdf, dxf, eps, ps) are checked first, other files are
  // taken as they are.
  std::vector<std::string> commit_files(const std::vector<std::string>& staged);
  // The manifest's path.
  std::string manifest_path() const;

 private:
  std::vector<std::string> place(const std::vector<std::pair<std::string, std::string>>& moves);
  std::string folder_, name_, token_;
  std::vector<std::string> staged_prefixes_;
  bool committed_ = false;
};

}  // namespace plyvex
