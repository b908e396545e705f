/*
 * Keeps the list of techniques a host can choose from, installs the properties common to them, and
 * runs one technique on a mesh. A host installs properties first and then calls run, which checks
 * them, resets the context's state and puts that state and the message sink in force before
 * handing over to run_stages. The technique calls context.stage between its steps, where progress
 * is reported and a request to stop is noticed. The list lasts for the whole process and holds
 * plain pointers, so a listed technique must live as long.
 */
#include "fab/geom/technique.h"

#include <algorithm>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/cores-technique.h"
#include "fab/geom/edges-technique.h"
#include "fab/geom/lattice-technique.h"
#include "fab/geom/panels-technique.h"
#include "fab/geom/plates-technique.h"
#include "fab/geom/repair-technique.h"
#include "fab/geom/slice-technique.h"
#include "fab/geom/slice3d-technique.h"
#include "fab/geom/strands-technique.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// Installs a host property. Where a technique installed the name first
// (several install "page_width", "stock_width", "stock_depth" or
// "part_offset" with defaults of their own), the host's default replaces
// theirs, and so does its value unless it was set: the host's defaults hold
// whatever the order of installation.
template <class T>
boost::shared_ptr<prop_t<T>> add(prop_manager& props, const char* name, const T& value, const char* units,
                                 const char* help) {
  boost::shared_ptr<prop_t<T>> p;
  // A name held with another type is treated like a new one, so get_prop<T> is asked only for a
  // property of type T.
  if (props.has_prop(name) && props.get_type_of(name) == typeid(T)) {
    p = props.get_prop<T>(name);
    // Compared with the old default, so this must come before the default is replaced. Where a
    // technique installed stock_depth with 1.0 and nothing changed it, value and default both
    // become 0.155; a value set to 0.25 stays and only the default changes.
    if (p->value == p->default_value) p->value = value;
    p->default_value = value;
  } else {
    p = props.add_prop<T>(name, value, true);
  }
  p->units = units;
  p->help = help;
  return p;
}

}  // namespace

// The name is stored first because the forwarder made in run reads it back through current_stage.
// Progress comes before the cancel test, so a callback that sets cancel stops the stage before any
// of its work.
void run_context::stage(const std::string& name) {
  stage_ = name;
  if (progress) progress(name, 0.0);
  if (cancel.load()) throw cancelled_error(name);
}

technique::~technique() = default;

output_road technique::road() const { return output_road::plans; }
bool technique::fits_pages() const { return false; }
void technique::complete_settings(prop_manager&, double) const {}

bool technique::writes_sheets() const {
  for (const output_file& f : files())
    if (f.sheet) return true;
  return false;
}

// Goes through reads() in order and stops at the first mismatch. Presence is tested before type,
// so types are looked up for installed names only.
void technique::check(const prop_manager& props) const {
  for (const property_use& use : reads()) {
    if (!props.has_prop(use.name))
      throw property_error(use.name, vorn::format_helper("technique %s reads property '%s', which is not installed",
                                                         name(), use.name));
    if (props.get_type_of(use.name) != use.type)
      throw property_error(use.name, vorn::format_helper("technique %s reads property '%s' as another type than %s",
                                                         name(), use.name, props.props.at(use.name)->type()));
  }
}

// The context is untouched until the properties pass. Its state is then rebuilt, so a second run
// inherits no thread count or progress hook from the first. The cancel flag is not cleared: one
// set before the call stops the run at its first stage.
technique_result technique::run(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context) const {
  check(props);
  context.state = run_state();
  context.state.cancel = &context.cancel;
  if (props.has_prop("threads")) context.state.threads = props.get_value_of<int>("threads");
  // The library units report a bare fraction; the forwarder adds the stage that is current at that
  // moment.
  if (context.progress)
    context.state.progress = [&context](double fraction) { context.progress(context.current_stage(), fraction); };
  // This and the sink below must be named locals, so that they stay in force throughout
  // run_stages.
  scoped_run_state state(context.state);
  console_sink& sink = context.sink ? *context.sink : current_console_sink();
  scoped_console_sink messages(sink);
  technique_result result;
  run_stages(mesh, props, context, result);
  return result;
}

namespace {

// A static inside a function is built at the first call, so add_technique works from a static
// initialiser in whatever order those run.
std::vector<const technique*>& listed_techniques() {
  static std::vector<const technique*> all = {
      &slicing_technique(), &slice3d_technique(), &panels_technique(),  &plates_technique(), &puzzle_technique(),
      &lattice_technique(), &cores_technique(),   &strands_technique(), &edges_technique(),  &repair_technique()};
  return all;
}

}  // namespace

const std::vector<const technique*>& techniques() { return listed_techniques(); }

void add_technique(const technique& t) {
  if (find_technique(t.name()))
    throw std::invalid_argument(vorn::format_helper("a technique named '%s' is listed already", t.name()));
  listed_techniques().push_back(&t);
}

const technique* find_technique(const std::string& name) {
  for (const technique* t : techniques())
    if (name == t->name()) return t;
  return nullptr;
}

// The first test that fails gives the reason; an empty name passes them all. Bytes are compared as
// unsigned, so UTF-8 bytes from 0x80 up pass instead of counting as negative numbers below 0x20.
void check_plan_name(const std::string& name) {
  std::string why;
  if (name.find('/') != std::string::npos)
    why = "a name without folders ('/')";
  else if (std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    why = "a name without control characters";
  else if (name.size() > max_plan_name_length)
    why = vorn::format_helper("at most %zu bytes long (it is %zu)", max_plan_name_length, name.size());
  if (why.empty()) return;
  // A long or odd name is not echoed whole.
  const std::string shown = name.size() > 40 ? name.substr(0, 40) + "..." : name;
  // Control characters are shown as '?'. A 250-byte name appears as its first 40 bytes and three
  // dots.
  std::string printable;
  for (char c : shown) printable += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  throw property_error("filename", vorn::format_helper("-filename \"%s\" cannot name the plan files: it must be %s",
                                                       printable.c_str(), why.c_str()));
}

// Must list the same names as install_host_properties; nothing in the code ties the two together,
// so change both.
const std::vector<std::string>& host_property_names() {
  static const std::vector<std::string> names = {
      "output_dir",  "format",       "filename",     "program_name",  "unit_conversion",
      "is_console",  "page_width",   "page_height",  "stock_width",   "stock_height",
      "stock_depth", "part_offset",  "tool_diameter", "scale",        "longest_side", "threads"};
  return names;
}

// Limits are set on the property each call returns, so they also reach one that a technique
// installed first. page_width and page_height have no minimum because -1 has a meaning there.
void install_host_properties(prop_manager& props) {
  add<std::string>(props, "output_dir", std::string("zuzara-plans"), "",
                   "folder for the cut plans (created when missing); only sheet files of the same\n"
                   "model that an earlier run recorded there, unchanged since, are replaced");
  auto f = props.add_enum_prop("format", {"pdf", "eps", "dxf", "ps"}, "pdf", true);
  f->help = "file format of the cut plans: pdf, eps, dxf or ps";
  add<std::string>(props, "filename", std::string(), "",
                   "base name of the cut-plan files; empty: the model file's name");
  add<std::string>(props, "program_name", std::string("zuzara"), "", "name written before the settings");
  add<double>(props, "unit_conversion", 72.0, "pt", "points per inch in the written cut plans")->set_min(0.0);
  add<bool>(props, "is_console", false, "", "the run is driven from a command line (progress on standard error)");
  add<double>(props, "page_width", -1.0, "in",
              "width of a printed sheet; -1 together with page_height -1 means the sheet is the stock");
  add<double>(props, "page_height", -1.0, "in", "height of a printed sheet; see page_width");
  add<double>(props, "stock_width", 48.0, "in", "width of each piece of stock out of which the parts will be cut")
      ->set_min(0.0);
  add<double>(props, "stock_height", 24.0, "in", "height of each piece of stock out of which the parts will be cut")
      ->set_min(0.0);
  add<double>(props, "stock_depth", 0.155, "in", "depth of each piece of stock out of which the parts will be cut")
      ->set_min(0.0);
  add<double>(props, "part_offset", 0.1, "in", "space kept between nested parts")->set_min(0.0);
  add<double>(props, "tool_diameter", 0.0, "in",
              "diameter of the cutting tool, added to the space between nested parts;\n"
              "with dogbone_length above 0 slots get reliefs of this diameter in their corners")
      ->set_min(0.0);
  add<double>(props, "scale", 1.0, "", "factor applied to the model (after longest_side)");
  add<int>(props, "threads", 0, "",
           "how many threads a run may use: sheet conversions side by side, tree builds and\n"
           "plane sections; 0: one per processor core")
      ->set_min(0);
  add<double>(props, "longest_side", 0.0, "in",
              "when greater than 0, the model is first scaled so that its longest side has this length")
      ->set_min(0.0);
}

}  // namespace plyvex
