/*
 * Gives a drawing driver its own copy of a property table and a temporary folder to write in, then
 * hands the finished files on as one plan set. The caller constructs the staging object, lets the
 * driver write under its path and calls commit; destroying the object deletes whatever is left
 * there, whether or not commit ran. Failures to make the folders or commit the set surface as one
 * exception type.
 */
#include "fab/geom/driver-output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/plan-set.h"
#include "fab/geom/print.h"
#include "vorn/vector.h"

namespace plyvex {

namespace fs = boost::filesystem;

namespace {

template <class T>
bool copy_as(const base_prop& from, prop_manager& to) {
  // The cast is the type test: on a mismatch nothing has been added to the target, so the caller
  // can try the next type.
  auto p = dynamic_cast<const prop_t<T>*>(&from);
  if (!p) return false;
  boost::shared_ptr<prop_t<T>> q;
  if constexpr (std::is_same_v<T, std::string>) {
    // An enumeration also passes the string cast, so it is looked for before the plain add below,
    // which would lose its choices.
    if (auto e = dynamic_cast<const enum_prop_t*>(&from))
      q = to.add_enum_prop(from.name.c_str(), std::vector<std::string>(e->choices.begin(), e->choices.end()),
                           e->default_value.c_str(), p->callback != nullptr);
  }
  if (!q) q = to.add_prop<T>(from.name.c_str(), p->default_value, p->callback != nullptr);
  q->value = p->value;
  q->category = from.category;
  q->units = from.units;
  q->unit_power = from.unit_power;
  q->help = from.help;
  q->advanced = from.advanced;
  return true;
}

}  // namespace

void forwarding_sink::write(message_kind kind, const std::string& text) {
  // Errors are recorded before the filter runs, so a dropped text is still kept here.
  if (kind == message_kind::error) errors += text;
  if (next && !(drop && drop(text))) next->write(kind, text);
}

boost::shared_ptr<prop_manager> copy_props(const prop_manager& props) {
  boost::shared_ptr<prop_manager> copy(new prop_manager);
  using vorn::Vec2;
  using vorn::Vec3;
  for (const auto& [name, p] : props.props) {
    const base_prop& b = *p;
    const bool copied = copy_as<std::string>(b, *copy) || copy_as<int>(b, *copy) || copy_as<bool>(b, *copy) ||
                        copy_as<double>(b, *copy) || copy_as<Vec2>(b, *copy) || copy_as<Vec3>(b, *copy) ||
                        copy_as<std::vector<std::string>>(b, *copy) || copy_as<std::vector<double>>(b, *copy) ||
                        copy_as<std::vector<Vec2>>(b, *copy) || copy_as<std::vector<int>>(b, *copy) ||
                        copy_as<std::vector<std::pair<std::string, double>>>(b, *copy);
    if (!copied) throw std::logic_error("copy_props: property '" + name + "' has a type that cannot be copied");
  }
  copy->clear_changed();
  return copy;
}

staged_output::staged_output(const std::string& dir, const std::string& tag) : dir_(dir.empty() ? "." : dir) {
  try {
    fs::create_directories(dir_);
  } catch (const std::exception& e) {
    throw output_not_written_error("cannot make the output folder " + dir_ + ": " + e.what());
  }
  std::string pattern = join_path(dir_, "." + tag + "-XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp rewrites the six X in place and needs a writable, null-terminated buffer.
  name.push_back('\0');
  if (!::mkdtemp(name.data()))
    throw output_not_written_error("cannot write into the output folder " + dir_ + ": " + std::strerror(errno));
  path_ = name.data();
}

staged_output::~staged_output() {
  // With an error code, a failed removal is ignored instead of throwing from a destructor.
  boost::system::error_code ignored;
  fs::remove_all(path_, ignored);  // a folder this object made, holding only the driver's files
}

std::vector<std::string> staged_output::commit(const std::string& set_name) {
  std::vector<std::string> names;
  // symlink_status does not follow links, so links are skipped, as subfolders are.
  for (fs::directory_iterator e{fs::path(path_)}, end; e != end; ++e)
    if (fs::is_regular_file(fs::symlink_status(e->path()))) names.push_back(e->path().filename().string());
  // Directory order is unspecified; sorting fixes it by characters, so "a-10.dxf" precedes
  // "a-2.dxf".
  std::sort(names.begin(), names.end());
  if (names.empty()) throw output_not_written_error("no sheet file was written");
  std::vector<std::string> staged;
  for (const std::string& n : names) staged.push_back(join_path(path_, n));
  try {
    plan_set_t plans(dir_, set_name);
    return plans.commit_files(staged);
  } catch (const plan_output_error& e) {
    throw output_not_written_error(e.what());
  } catch (const conversion_error& e) {
    throw output_not_written_error(e.what());
  }
}

}  // namespace plyvex
