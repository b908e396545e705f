// The design document: properties, model, name, modified flag, history.
#include "moravi/document.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>

#include "fab/base/console.h"
#include "fab/base/props.h"
#include "fab/geom/panel-manager.h"
#include "fab/geom/panels-technique.h"
#include "fab/geom/slice-technique.h"
#include "fab/geom/slice3d-technique.h"
#include "fab/geom/technique.h"

namespace moravi {

namespace {

// Keeps one design in memory: a manager of typed properties, a model handle and a list of undo
// steps. install_document_properties fills a fresh manager, and the numeric helpers treat ints,
// bools and doubles alike as doubles within bounds. Changes enter the history through set_mesh and
// record_property, which hand a step to push; push files it or joins it to the step begin_step
// opened. undo and redo move an index along that list while apply puts values and model back. A
// revision counter tells results of one state from those of another, so code that writes straight
// into the manager must call touch.
constexpr double inf = std::numeric_limits<double>::infinity();

// The application's own values, kept in the same manager under their engine
// names. Lengths in inches, angles in degrees.
struct app_int_t {
  const char* name;
  int value, min, max;
};
// Each row is name, default, minimum, maximum. The engine schedules a background compute for
// sliceMode 1 to 6 and none for 0, so a wider range here needs the mode check in schedule_compute
// widened too.
const app_int_t app_ints[] = {
    {"stage", 0, 0, 13},           {"sliceMode", 0, 0, 6},         {"rightPanelWidth", 0, 0, 4000},
    {"modelUnits", 0, 0, 3},       {"stockUnits", 0, 0, 3},        {"jointUnits", 0, 0, 3},
    {"dowelType", 0, 0, 1},        {"sliceDistribution", 0, 0, 2}, {"reliefType", 0, 0, 2},
    {"stockPreset", -1, -1, 9999}, {"joineryPreset", -1, -1, 9999}, {"optimizePanels", 0, -1, 16},
    {"jointType", 6, 0, 9},        {"materialNameIndex", 0, 0, 5},
};

struct app_bool_t {
  const char* name;
  bool value;
};
const app_bool_t app_bools[] = {
    {"uniformScaling", true},  {"useOriginalSize", false}, {"isFrameManipAxisSelected", true},
    {"canEditSlices", false}, {"canDistributeSlices", true}, {"canDeleteSlices", false},
};

struct app_double_t {
  const char* name;
  double value, min, max;
};
// The smallest scale is above zero, so a write through set_numeric_value can neither flatten nor
// mirror the model: 0 and -2 both become 1e-6. numDepths1 is a count held as a double, so that
// function does not round it.
const app_double_t app_doubles[] = {
    // Scale of the model along x, y and z (its size is the imported size times these).
    {"model_scale_x", 1, 1e-6, 1e6},
    {"model_scale_y", 1, 1e-6, 1e6},
    {"model_scale_z", 1, 1e-6, 1e6},
    {"numDepths1", 10, 1, 1000},
    {"numDepths2", 10, 1, 1000},
    {"notchWidth", 0.155, 0, 4},
    {"notchAngle", 90, 15, 165},
    {"sliceDirectionAngle_X", 0, -180, 180},
    {"horizontalMargin", 0.25, 0, 12},
    {"verticalMargin", 0.25, 0, 12},
    {"numSimplifyVerticesBounded", 200, 4, 100000},
    {"numSimplifyFaces", 0, 0, 1e9},
    {"hollowFactor", 0.25, 0, 1},
    {"thickenFactor", 0.25, 0, 1},
    {"assemblyTimeParam", 0, 0, 1},
};

// Bounds the panels show for library values (inches), tighter than the
// libraries' own where those are open.
struct bound_t {
  const char* name;
  double min, max;
};
// A row can narrow a library's range but not widen it. Names the manager lacks are passed over.
const bound_t library_bounds[] = {
    {"stock_height", 0.5, 480},   {"stock_width", 0.5, 480},      {"stock_depth", 0.01, 4},
    {"kerf", 0, 0.5},             {"tool_diameter", 0, 1},        {"slice_depth", 0.01, 100},
    {"waffle_depth", 0.01, 100},  {"dowel_diameter", 0.01, 4},    {"hole_radius", 0.005, 2},
    {"tick_radius", 0.005, 2},    {"seam_tooth_radius", 0.005, 2}, {"seam_radius", 0.005, 2},
    {"seam_outer_tooth_scale", 0.1, 10}, {"joint_spacing", 0.05, 24}, {"seam_tick_spacing", 0.05, 24},
    {"multitab_fraction", 0, 1},
};

// Finite defaults for library values whose default means "derived".
const std::pair<const char*, double> document_defaults[] = {{"waffle_depth", 1.0}, {"dowel_diameter", 0.25}};

// Narrows a range and leaves a stricter library bound in place: a library range of 0.1 to 10 with
// a row of 0.01 to 4 gives 0.1 to 4. For an int the bounds are cut toward zero, so 0.5 becomes 0.
// The property must exist and be of type T.
template <class T>
void tighten(plyvex::prop_manager& props, const char* name, double lo, double hi) {
  auto p = props.get_prop<T>(name);
  T low = static_cast<T>(lo), high = static_cast<T>(hi);
  if (!p->min || *p->min < low) p->set_min(low);
  if (!p->max || *p->max > high) p->set_max(high);
}

}  // namespace

// The order decides who wins: the slicer's table first, then the names it lacks, then defaults,
// tighter bounds and the application's own values.
void install_document_properties(plyvex::prop_manager& props) {
  // The tables disagree on a few defaults; the first table's value holds and
  // the notes about it are not the user's business.
  plyvex::collecting_sink quiet;
  plyvex::scoped_console_sink scope(quiet);
  plyvex::install_host_properties(props);
  plyvex::slicing_technique().install(props);
  // The other tables bring the names the slicer's lacks; shared names keep
  // the slicer's property.
  auto add_missing = [&props](const std::function<void(plyvex::prop_manager&)>& install) {
    // Each further table fills a manager of its own, so its defaults cannot meet the slicer's.
    plyvex::prop_manager scratch;
    plyvex::install_host_properties(scratch);
    install(scratch);
    // The entry is a shared pointer, so the property object lives on in props after scratch is
    // gone.
    for (auto& [name, prop] : scratch.props)
      if (!props.props.count(name)) props.props[name] = prop;
  };
  add_missing([](plyvex::prop_manager& p) { plyvex::slice3d_technique().install(p); });
  add_missing([](plyvex::prop_manager& p) { plyvex::panels_technique().install(p); });
  add_missing([](plyvex::prop_manager& p) { plyvex::paneler::panel_manager::install_properties(p); });
  // Written before the bounds are tightened, so they are clamped to the library's range alone. A
  // new default here must also fit the row of the same name in library_bounds.
  for (const auto& d : document_defaults) set_numeric_value(props, d.first, d.second);
  for (const auto& b : library_bounds) {
    if (!props.has_prop(b.name)) continue;
    if (props.get_type_of(b.name) == typeid(double)) tighten<double>(props, b.name, b.min, b.max);
    else if (props.get_type_of(b.name) == typeid(int)) tighten<int>(props, b.name, b.min, b.max);
  }
  for (const auto& a : app_ints) {
    auto p = props.add_prop<int>(a.name, a.value, false);
    p->set_min(a.min);
    p->set_max(a.max);
  }
  for (const auto& a : app_bools) props.add_prop<bool>(a.name, a.value, false);
  for (const auto& a : app_doubles) {
    auto p = props.add_prop<double>(a.name, a.value, false);
    p->set_min(a.min);
    p->set_max(a.max);
  }
  props.set_prop<std::string>("program_name", "zuzara");
  // The writes above are defaults and not a user's changes, so the changed marks come off last.
  props.clear_changed();
}

double numeric_value(const plyvex::prop_manager& props, const std::string& name) {
  auto it = props.props.find(name);
  if (it == props.props.end()) return 0;
  const plyvex::base_prop* p = it->second.get();
  // The numeric types are tried in turn. A string or a list falls through to 0, which a caller
  // cannot tell from a property that holds 0.
  if (auto d = dynamic_cast<const plyvex::prop_t<double>*>(p)) return d->value;
  if (auto i = dynamic_cast<const plyvex::prop_t<int>*>(p)) return i->value;
  if (auto b = dynamic_cast<const plyvex::prop_t<bool>*>(p)) return b->value ? 1 : 0;
  return 0;
}

bool set_numeric_value(plyvex::prop_manager& props, const std::string& name, double value) {
  auto it = props.props.find(name);
  // NaN is turned away before the clamp: it compares false with both bounds, would pass through
  // unchanged and has no int to be cast to.
  if (it == props.props.end() || std::isnan(value)) return false;
  plyvex::base_prop* p = it->second.get();
  auto [lo, hi] = numeric_bounds(props, name);
  if (auto d = dynamic_cast<plyvex::prop_t<double>*>(p)) {
    d->set_value(std::clamp(value, lo, hi), true);
  } else if (auto i = dynamic_cast<plyvex::prop_t<int>*>(p)) {
    // Rounded first, then held to the bounds and to plus or minus 2e9, which keeps the cast within
    // a 32-bit int even for an infinite value or an open range. With bounds 0 to 13, 13.6 rounds
    // to 14 and is stored as 13.
    double v = std::clamp(std::round(value), std::max(lo, -2e9), std::min(hi, 2e9));
    i->set_value(static_cast<int>(v), true);
  } else if (auto b = dynamic_cast<plyvex::prop_t<bool>*>(p)) {
    b->set_value(value != 0, true);
  } else {
    return false;
  }
  return true;
}

// A missing name and a type that is not numeric answer with an open range, the same as a number
// without bounds, so the result does not tell whether the property exists.
std::pair<double, double> numeric_bounds(const plyvex::prop_manager& props, const std::string& name) {
  auto it = props.props.find(name);
  if (it == props.props.end()) return {-inf, inf};
  const plyvex::base_prop* p = it->second.get();
  if (auto d = dynamic_cast<const plyvex::prop_t<double>*>(p))
    return {d->min ? *d->min : -inf, d->max ? *d->max : inf};
  if (auto i = dynamic_cast<const plyvex::prop_t<int>*>(p))
    return {i->min ? double(*i->min) : -inf, i->max ? double(*i->max) : inf};
  if (dynamic_cast<const plyvex::prop_t<bool>*>(p)) return {0, 1};
  return {-inf, inf};
}

namespace {

// A number given for an int or double property that the property did not
// keep as given: it was outside the bounds.
void note_clamped(const plyvex::prop_manager& props, const std::string& name, const std::string& given,
                  std::vector<std::string>& clamped) {
  const std::type_info& type = props.get_type_of(name.c_str());
  if (type != typeid(double) && type != typeid(int)) return;
  char* end = nullptr;
  const double value = std::strtod(given.c_str(), &end);
  // The whole text must be one finite number: an empty value, 3in or inf gives no note.
  if (end == given.c_str() || *end != '\0' || !std::isfinite(value)) return;
  const double kept = numeric_value(props, name);
  // Rounding to an int is not reported: 3.4 kept as 3 is off by 0.4 and passes, while 20 kept as
  // 13 gives a line. For a double the allowance is a billionth of the value, and at least 1e-9.
  const double tolerance = type == typeid(int) ? 0.5 : 1e-9 * std::max(1.0, std::fabs(value));
  if (std::fabs(kept - value) <= tolerance) return;
  std::ostringstream line;
  line << name << ": " << given << " is out of bounds, " << kept << " is used";
  clamped.push_back(line.str());
}

}  // namespace

// Quoted and plain pieces add to the same word until a blank outside quotes ends it, so -kerf
// '0.1'"5" gives the two words -kerf and 0.15. An unclosed quote takes the rest of the text
// instead of failing.
std::vector<std::string> split_command_line(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from the word's text because '' is a word without characters. A test for an empty
  // string would lose it and shift the pairs of name and value that load_properties reads.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      in_word = true;
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) end = text.size();
      word += text.substr(i + 1, end - i - 1);
      // Left on the closing quote, which the loop's own step then passes. Without a closing quote
      // this is the end of the text and the loop stops.
      i = end;
    } else if (c == '"') {
      in_word = true;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        word += text[i];
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      // A backslash that is the last character has nothing to escape and ends up in the plain
      // branch below, kept as it is.
      in_word = true;
      word += text[++i];
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

document_t::document_t() { reset(); }
document_t::~document_t() = default;

// The new manager is filled before it replaces the old one, so a failure while filling leaves the
// document unchanged. References taken from props() are dead afterwards. The revision goes on
// counting instead of starting again, so results computed for the former design cannot match the
// new one. The status and model callbacks are not called; that is left to the caller.
void document_t::reset() {
  auto fresh = std::make_unique<plyvex::prop_manager>();
  install_document_properties(*fresh);
  props_ = std::move(fresh);
  mesh_ = nullptr;
  filename_.clear();
  parent_asset_.clear();
  modified_ = false;
  history_.clear();
  undo_at_ = 0;
  open_steps_ = 0;
  pending_ = step_t();
  touch();
  history_changed();
}

// Each pair is parsed by itself, so a refused value costs that pair and the rest still load.
// Properties the text does not name keep what they have: call reset first to start from the
// defaults. Nothing goes into the history.
std::vector<std::string> document_t::load_properties(const std::string& text, std::vector<std::string>* clamped) {
  // Where and how files are written, and how the host runs, belong to the
  // engine: a design file (perhaps someone else's) never sets them.
  static const std::set<std::string> host_only = {"output_dir", "filename", "program_name", "format",
                                                  "is_console", "threads", "output", "overwrite"};
  std::vector<std::string> skipped;
  plyvex::collecting_sink quiet;
  plyvex::scoped_console_sink scope(quiet);
  std::vector<std::string> words = split_command_line(text);
  // Word 0 is the program's name, as on a real command line.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || word[0] != '-') continue;
    std::string name = word.substr(1);
    // The word after a name is its value even if it starts with a dash: -sliceDirectionAngle_X -45
    // is one pair, and -45 is not taken for a name.
    bool has_value = i + 1 < words.size();
    std::vector<std::string> pair{word};
    if (has_value) pair.push_back(words[i + 1]);
    if (!props_->has_prop(name.c_str()) || host_only.count(name)) {
      skipped.push_back(name);
    } else {
      std::vector<const char*> argv;
      // These pointers lead into the strings of pair, which must stay unchanged until parse_arg is
      // done.
      for (const auto& w : pair) argv.push_back(w.c_str());
      auto begin = argv.begin(), end = argv.end();
      // Values are clamped to the bounds as the panels' writes are (an
      // infinite default such as "waffle_offset" reads back as written).
      try {
        props_->parse_arg(begin, end);
        if (clamped && has_value) note_clamped(*props_, name, words[i + 1], *clamped);
      } catch (const std::exception&) {
        skipped.push_back(name);
      }
    }
    // The value is stepped over for skipped names too, else it could be read as a name in the next
    // round.
    if (has_value) ++i;
  }
  props_->clear_changed();
  touch();
  return skipped;
}

// Const for the caller, yet the list properties leave the manager while the text is made and go
// back afterwards, also when making it throws. Nothing else may read the manager meanwhile.
std::string document_t::properties_text() const {
  // Lists of names (the flipped parts) have no command-line form: they stay
  // out of the text, which reads back as their empty default.
  std::map<std::string, boost::shared_ptr<plyvex::base_prop>> set_aside;
  for (auto it = props_->props.begin(); it != props_->props.end();) {
    if (it->second->get_type_info() == typeid(std::vector<std::string>)) {
      set_aside.insert(*it);
      it = props_->props.erase(it);
    } else {
      ++it;
    }
  }
  std::string text;
  try {
    text = props_->get_props_as_string(true);
  } catch (...) {
    props_->props.insert(set_aside.begin(), set_aside.end());
    throw;
  }
  props_->props.insert(set_aside.begin(), set_aside.end());
  return text;
}

// The step takes its handles before mesh_ changes and so keeps the old model for undo. touch comes
// before the callback because the engine's listener schedules a compute for the revision it finds.
// With undoable false the history and the modified flag stay as they are.
void document_t::set_mesh(vorn::trimesh_p mesh, bool undoable) {
  if (undoable) {
    step_t step;
    step.mesh_changed = true;
    step.mesh_before = mesh_;
    step.mesh_after = mesh;
    push(std::move(step));
  }
  mesh_ = mesh;
  touch();
  if (on_mesh_changed) on_mesh_changed();
  if (undoable) set_modified(true);
}

void document_t::set_filename(const std::string& path) {
  if (path == filename_) return;
  filename_ = path;
  if (on_status_changed) on_status_changed();
}

void document_t::set_modified(bool modified) {
  // Listeners hear a change of the flag and not a repeated write, so callers may set it freely.
  if (modified == modified_) return;
  modified_ = modified;
  if (on_status_changed) on_status_changed();
}

// Logs a write without making it or raising the revision; both are up to the caller. While undo or
// redo writes values back the call does nothing, else restored values would become new steps.
void document_t::record_property(const std::string& name, double before, double after) {
  if (before == after || restoring_) return;
  step_t step;
  step.values.push_back({name, before, after});
  push(std::move(step));
  set_modified(true);
}

void document_t::begin_step() { ++open_steps_; }

void document_t::end_step() {
  // An inner end_step lowers the depth and the outermost one files the step. One without a
  // begin_step is ignored.
  if (open_steps_ == 0 || --open_steps_ > 0) return;
  // The depth is 0 by now, so push files the step instead of joining it to pending_, which is
  // emptied for the next one.
  step_t step = std::move(pending_);
  pending_ = step_t();
  if (step.empty()) return;
  open_steps_ = 0;
  push(std::move(step));
}

void document_t::push(step_t step) {
  // Writes of 1 to 2 and then 2 to 5 under one name become a single change from 1 to 5.
  if (open_steps_ > 0) {
    // Joins the step under way: a value written twice keeps its first
    // "before"; the model keeps the one it had when the step began.
    for (auto& v : step.values) {
      auto same = std::find_if(pending_.values.begin(), pending_.values.end(),
                               [&v](const value_change_t& w) { return w.name == v.name; });
      if (same == pending_.values.end())
        pending_.values.push_back(std::move(v));
      else
        same->after = v.after;
    }
    if (step.mesh_changed) {
      if (!pending_.mesh_changed) pending_.mesh_before = step.mesh_before;
      pending_.mesh_changed = true;
      pending_.mesh_after = step.mesh_after;
    }
    return;
  }
  // A new step drops what could be redone: with five steps and two undone the index is 3, so the
  // list is cut to 3 and the new step makes it 4.
  history_.resize(undo_at_);
  history_.push_back(std::move(step));
  undo_at_ = history_.size();
  history_changed();
}

void document_t::restore_value(const std::string& name, double value) {
  if (restore_property && restore_property(name, value)) return;
  set_numeric_value(*props_, name, value);
  touch();
}

void document_t::apply(const step_t& step, bool forward) {
  // The step is a reference into history_. With this flag up record_property returns at once, so a
  // callback that records its write cannot resize the list under the loops below.
  restoring_ = true;
  // Forward in the order written with the model first; backward in the
  // reverse order with the model last.
  if (forward && step.mesh_changed) {
    mesh_ = step.mesh_after;
    touch();
  }
  if (forward) {
    for (const auto& v : step.values) restore_value(v.name, v.after);
  } else {
    for (auto it = step.values.rbegin(); it != step.values.rend(); ++it) restore_value(it->name, it->before);
  }
  if (!forward && step.mesh_changed) {
    mesh_ = step.mesh_before;
    touch();
  }
  restoring_ = false;
  if (step.mesh_changed && on_mesh_changed) on_mesh_changed();
  // A saved design differs from its file after an undo too, so the flag goes up in both
  // directions.
  set_modified(true);
}

bool document_t::undo() {
  if (!can_undo()) return false;
  // The index counts the steps in force, so the one to take back lies just before it and the one
  // to redo lies at it. With three in force, undo applies entry 2 backward and a redo applies
  // entry 2 forward.
  --undo_at_;
  apply(history_[undo_at_], false);
  history_changed();
  return true;
}

bool document_t::redo() {
  if (!can_redo()) return false;
  apply(history_[undo_at_], true);
  ++undo_at_;
  history_changed();
  return true;
}

void document_t::erase_undo() {
  history_.clear();
  undo_at_ = 0;
  history_changed();
}

void document_t::history_changed() {
  if (on_history_changed) on_history_changed();
}

}  // namespace moravi
