/*
 * Stages a set of sheets under hidden temporary names, then swaps the set in for the one recorded
 * by an earlier run. The two check functions stand apart and throw before any work starts. A
 * plan_set_t hands out temporary base names, and both commit variants reduce their input to pairs
 * of staged path and final name for place. That method compares targets with the old manifest,
 * records the new files, renames them, deletes leftovers and writes the new manifest, in that
 * order. Until its last step sets committed_, destruction sweeps up whatever still carries a
 * staged prefix.
 */
#include "fab/geom/plan-set.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/geom/print.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

namespace fs = std::filesystem;

// First line of a manifest; a file of the manifest's name without it is
// not ours and is never replaced.
const char* const manifest_magic = "plyvex plan manifest 1";

struct recorded_t {
  uintmax_t size = 0;
  uint64_t hash = 0;
};
using manifest_t = std::map<std::string, recorded_t>;

// 64-bit FNV-1a of the file's bytes.
uint64_t file_hash(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw plan_output_error("cannot read " + path);
  // Hashes are kept in manifests between runs, so altering this computation would make earlier
  // sheets look changed and block their replacement.
  uint64_t h = 14695981039346656037ull;
  char buffer[1 << 16];
  // The last, short read fails yet still delivers bytes, hence the gcount test. A file of 70000
  // bytes comes as 65536 and then 4464, and the loop leaves after the second block.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); i++) {
      // The cast matters where char is signed: byte 0xFF would otherwise widen to all ones and
      // disturb the upper bits of h.
      h ^= static_cast<unsigned char>(buffer[i]);
      h *= 1099511628211ull;
    }
    if (!in) break;
  }
  return h;
}

recorded_t record_of(const std::string& path) {
  return {fs::file_size(path), file_hash(path)};
}

// A regular file (not a link) whose size and content are as recorded.
bool unchanged(const std::string& path, const recorded_t& r) {
  // Every failure here answers false, so a file that cannot be examined counts as changed and is
  // left alone. The cheap size comparison comes before reading the content.
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  if (fs::file_size(path, ec) != r.size || ec) return false;
  try {
    return file_hash(path) == r.hash;
  } catch (const plan_output_error&) {
    return false;
  }
}

// Looks at the link itself, so a dangling link still counts as taking the name. A status error
// other than "not found" also yields true.
bool exists_or_link(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

manifest_t read_manifest(const std::string& path) {
  manifest_t m;
  // No manifest means an empty record, with which place refuses any target name that is already
  // taken.
  if (!exists_or_link(path)) return m;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec)))
    throw plan_output_error(path + " is in the way of this program's manifest and is not replaced");
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line != manifest_magic)
    throw plan_output_error(path + " is not a manifest written by this program and is not replaced");
  while (std::getline(in, line)) {
    std::istringstream words(line);
    recorded_t r;
    std::string hash;
    // Exactly one space is consumed after the hash and getline takes the rest, so a name
    // containing spaces survives. Lines of another shape are skipped, leaving their files
    // unrecorded.
    if (!(words >> r.size >> hash) || words.get() != ' ') continue;
    std::string name;
    std::getline(words, name);
    // A name with a slash could lead outside the folder, and place deletes files by these names.
    if (name.empty() || name.find('/') != std::string::npos) continue;
    r.hash = std::stoull(hash, nullptr, 16);
    m[name] = r;
  }
  return m;
}

// Written beside the manifest, then renamed over it.
void write_manifest(const std::string& path, const std::string& temporary, const manifest_t& m) {
  {
    // The inner block closes the stream before the rename below it.
    std::ofstream out(temporary, std::ios::trunc);
    out << manifest_magic << "\n";
    for (const auto& [name, r] : m) out << r.size << " " << vorn::format_helper("%016llx", (unsigned long long)r.hash) << " " << name << "\n";
    // Pushes buffered bytes out so that the test below notices a failed write while the old
    // manifest is still in place.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(temporary, ec);
      throw plan_output_error("cannot write " + temporary);
    }
  }
  fs::rename(temporary, path);
}

// Holds SIGINT, SIGTERM and SIGHUP back while it lives.
class signals_held {
 public:
  // The mask belongs to the calling thread, so the object must be destroyed on the thread that
  // made it. A signal arriving meanwhile stays pending until the old mask returns.
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

std::string random_token() {
  std::random_device rd;
  // Process id plus eight hex digits, such as 4711-0000beef, keeps runs sharing a folder apart.
  return vorn::format_helper("%d-%08x", int(getpid()), unsigned(rd()));
}

// The nearest existing path at or above `folder`.
fs::path existing_ancestor(fs::path p) {
  std::error_code ec;
  while (fs::symlink_status(p, ec).type() == fs::file_type::not_found) {
    fs::path parent = p.parent_path();
    // A relative path runs out of parents: with neither "a/b" nor "a" present, the folder to test
    // is the current one.
    if (parent.empty()) return fs::path(".");
    // The root is its own parent; without this the loop could not end there.
    if (parent == p) break;
    p = parent;
  }
  return p;
}

}  // namespace

void check_plan_output(const std::string& folder, const std::string& format) {
  std::string converter = converter_for(format);
  // An empty converter name means the format needs no outside program.
  if (!converter.empty() && !program_on_path(converter)) {
    if (format == "pdf")
      throw plan_output_error("PDF output needs Ghostscript (gs); install it or choose -format eps");
    throw plan_output_error("DXF output needs pstoedit; install it or choose -format eps");
  }
  if (folder.empty()) throw plan_output_error("the output folder is not named");
  fs::path where = existing_ancestor(fs::path(folder));
  std::error_code ec;
  bool is_dir = fs::is_directory(where, ec);  // follows a link to a folder
  if (!is_dir)
    throw plan_output_error(vorn::format_helper("the cut plans could not be written to %s: %s is not a folder",
                                                folder.c_str(), where.c_str()));
  // Creating entries in a folder takes both write and search permission.
  if (access(where.c_str(), W_OK | X_OK) != 0)
    throw plan_output_error(vorn::format_helper("the cut plans could not be written to %s: %s is not writable", folder.c_str(),
                                                where.c_str()));
}

void check_plan_sizes(const std::vector<std::pair<std::string, double>>& lengths, double unit_conversion) {
  for (const auto& [name, value] : lengths)
    if (!(std::isfinite(value) && value > 0 && value <= max_sheet_side))
      throw invalid_input_error(vorn::format_helper(
          "-%s must be a finite length greater than 0 and at most %g in (it is %g)", name.c_str(), max_sheet_side,
          value));
  if (!(std::isfinite(unit_conversion) && unit_conversion > 0 && unit_conversion <= max_unit_conversion))
    throw invalid_input_error(vorn::format_helper(
        "-unit_conversion must be a finite number of points per inch greater than 0 and at most %g (it is %g)",
        max_unit_conversion, unit_conversion));
}

plan_set_t::plan_set_t(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), token_(random_token()) {
  if (name_.empty() || name_.find('/') != std::string::npos || name_.find('\n') != std::string::npos)
    throw invalid_input_error("plan_set_t: a plan set needs a plain file name, not '" + name_ + "'");
  fs::create_directories(folder_);
}

plan_set_t::~plan_set_t() {
  if (committed_) return;
  std::error_code ec;
  for (fs::directory_iterator e(folder_, ec), end; !ec && e != end; e.increment(ec)) {
    std::string entry = e->path().filename().string();
    // The prefix match also catches intermediate files a converter left beside the sheets. Errors
    // are ignored because a destructor must not throw.
    for (const std::string& prefix : staged_prefixes_)
      if (entry.rfind(prefix, 0) == 0) {
        std::error_code ignored;
        fs::remove(e->path(), ignored);
      }
  }
}

std::string plan_set_t::manifest_path() const { return join_path(folder_, "." + name_ + ".plans"); }

std::string plan_set_t::staging_base(const std::string& prefix) {
  // The prefix becomes part of a manifest entry, which is one line holding a bare file name.
  if (prefix.empty() || prefix.find('/') != std::string::npos || prefix.find('\n') != std::string::npos)
    throw invalid_input_error("plan_set_t: a sheet prefix must be a plain file name, not '" + prefix + "'");
  std::string staged = "." + prefix + ".partial-" + token_;
  staged_prefixes_.push_back(staged + "-");
  return join_path(folder_, staged);
}

std::vector<std::string> plan_set_t::commit(const std::vector<group_t>& groups) {
  // 1. Every new sheet is whole.
  std::vector<std::pair<std::string, std::string>> moves;  // staged, final name
  for (const group_t& g : groups) {
    // Must build the same name as staging_base. With prefix "side" and format "pdf", the first
    // sheet moves from ".side.partial-<token>-0.pdf" to "side-0.pdf".
    std::string base = join_path(folder_, "." + g.prefix + ".partial-" + token_);
    for (size_t i = 0; i < g.sheets; i++) {
      std::string staged = vorn::format_helper("%s-%zu.%s", base.c_str(), i, g.format.c_str());
      check_sheet_file(staged, g.format);
      moves.emplace_back(staged, vorn::format_helper("%s-%zu.%s", g.prefix.c_str(), i, g.format.c_str()));
    }
  }
  return place(moves);
}

std::vector<std::string> plan_set_t::commit_files(const std::vector<std::string>& staged) {
  // 1. Every new sheet is whole; other files (reports) are taken as they are.
  std::vector<std::pair<std::string, std::string>> moves;  // staged, final name
  for (const std::string& path : staged) {
    const fs::path p(path);
    std::string format = p.extension().string();
    // Drops the leading dot, turning ".pdf" into "pdf".
    if (!format.empty()) format.erase(0, 1);
    if (format == "pdf" || format == "dxf" || format == "eps" || format == "ps") check_sheet_file(path, format);
    moves.emplace_back(path, p.filename().string());
  }
  return place(moves);
}

std::vector<std::string> plan_set_t::place(const std::vector<std::pair<std::string, std::string>>& moves) {
  // 2. Nothing but our own unchanged files is in the way.
  const std::string manifest = manifest_path();
  manifest_t old = read_manifest(manifest);
  // All targets are examined before the first rename, so a refusal leaves the earlier set
  // untouched.
  for (const auto& [staged, name] : moves) {
    std::string target = join_path(folder_, name);
    if (!exists_or_link(target)) continue;
    auto r = old.find(name);
    if (r == old.end() || !unchanged(target, r->second))
      throw plan_output_error(target + " exists and is not a sheet this program wrote (or it was changed since): "
                              "it is not replaced; move it away or choose another output_dir");
  }
  manifest_t next;
  // Hashing happens under the staged names, before signals are held, so an unreadable file throws
  // before anything has moved.
  for (const auto& [staged, name] : moves) next[name] = record_of(staged);
  // 3. Into place, then the earlier set's leftovers, then the record.
  signals_held held;
  std::vector<std::string> written;
  for (const auto& [staged, name] : moves) {
    std::string target = join_path(folder_, name);
    fs::rename(staged, target);
    written.push_back(target);
  }
  // If the old set had sheets 0 to 4 and the new one has 0 to 2, sheets 3 and 4 go. One edited by
  // hand stays but drops out of the record, so later runs treat it as foreign.
  for (const auto& [name, r] : old) {
    if (next.count(name)) continue;
    std::string path = join_path(folder_, name);
    if (unchanged(path, r)) {
      std::error_code ec;
      fs::remove(path, ec);
    }
  }
  // An empty set keeps no manifest at all.
  if (next.empty()) {
    std::error_code ec;
    if (exists_or_link(manifest)) fs::remove(manifest, ec);
  } else {
    write_manifest(manifest, join_path(folder_, "." + name_ + ".plans.partial-" + token_), next);
  }
  // Set last, so an exception in any earlier step still lets the destructor clear the remaining
  // staged sheets.
  committed_ = true;
  return written;
}

}  // namespace plyvex
