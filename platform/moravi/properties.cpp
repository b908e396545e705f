// Property objects over the document's property manager.
#include "moravi/properties.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include "fab/base/props.h"
#include "moravi/PropertyTable.h"
#include "moravi/document.h"

namespace moravi {

namespace {

// Smallest and largest model side the size fields accept (inches).
constexpr double min_model_side = 0.1;
constexpr double max_model_side = 10000;

// Values that describe the view or the session rather than the design: their
// writes are not undone and do not mark the design modified.
const std::set<std::string> view_values = {
    "stage",         "rightPanelWidth", "modelUnits",        "stockUnits",       "jointUnits",
    "units",         "isFrameManipAxisSelected", "canEditSlices", "canDistributeSlices", "canDeleteSlices",
    "assemblyTimeParam", "materialNameIndex", "numSimplifyFaces", "name",
};

struct material_t {
  const char* name;
  float r, g, b;
};
// The stock a maker cuts most, as the view shows it.
const material_t materials[] = {
    {"Plastic Blue", 150 / 255.f, 172 / 255.f, 205 / 255.f},
    {"Birch Plywood", 222 / 255.f, 196 / 255.f, 150 / 255.f},
    {"Cardboard", 196 / 255.f, 160 / 255.f, 110 / 255.f},
    {"MDF", 170 / 255.f, 130 / 255.f, 90 / 255.f},
    {"Clear Acrylic", 200 / 255.f, 225 / 255.f, 230 / 255.f},
    {"Felt", 120 / 255.f, 120 / 255.f, 126 / 255.f},
};

// The position in the list is the "jointType" value, so 1 is "gear". Reordering it changes what a
// value means both in joinery_for_joint_type and in enum_choices.
const char* const joinery_kinds[] = {"diamond", "gear", "laced", "multitab", "puzzle",
                                     "rivet",   "seam", "tab",   "ticked",   "tongue"};

// The result indexes model_scales and the extent vector; -1 marks a property read straight from
// the manager instead of computed from the model.
int model_axis(const std::string& name) {
  if (name == "modelWidth") return 0;
  if (name == "modelHeight") return 1;
  if (name == "modelDepth") return 2;
  return -1;
}

const char* const model_scales[] = {"model_scale_x", "model_scale_y", "model_scale_z"};

}  // namespace

// The list is built on the first call and lives until the program ends, so a caller may keep the
// reference.
const std::vector<std::string>& material_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const material_t& m : materials) out.push_back(m.name);
    return out;
  }();
  return names;
}

std::array<float, 3> material_colour(int index) {
  const int count = static_cast<int>(std::size(materials));
  const material_t& m = materials[index >= 0 && index < count ? index : 0];
  return {m.r, m.g, m.b};
}

const char* joinery_for_joint_type(int joint_type) {
  return joint_type >= 0 && joint_type <= 9 ? joinery_kinds[joint_type] : "seam";
}

// Keeps no copy of the value as the truth: reads go to the property manager, and the three model
// sides are computed from extent and scale. raw(), bounds() and write_raw() work in stored units
// (inches for lengths); factor() converts at the public calls.
class engine_property_t : public property_t {
 public:
  engine_property_t(property_set_t& set, const zuzara::PropertyInfo& info)
      : set_(set), name_(info.name), unit_(info.unit), axis_(model_axis(info.name)) {
    // A table row with a library name is stored under that name, while name_ remains the key for
    // lookup, history and on_write.
    storage_ = *info.library ? info.library : info.name;
    if (name_ == "units") storage_ = "jointUnits";
    switch (info.type) {
      case zuzara::ValueType::real: type_ = type_t::real; break;
      case zuzara::ValueType::boolean: type_ = type_t::boolean; break;
      default: type_ = type_t::enumeration; break;
    }
    // One flag decides both whether a final write enters the history and whether a write touches
    // the document.
    undoable_ = !view_values.count(name_);
    // Starting from the current value keeps the first announce() from telling objects that have
    // not changed.
    shown_ = double_value();
  }

  const std::string& name() const override { return name_; }
  type_t type() const override { return type_; }
  double double_value() const override { return raw() * factor(); }
  double double_value_min() const override { return bounds().first * factor(); }
  double double_value_max() const override { return bounds().second * factor(); }
  int enum_value() const override { return static_cast<int>(std::lround(raw())); }
  bool bool_value() const override { return raw() != 0; }
  std::vector<std::string> enum_choices() const override {
    if (name_ == "modelUnits" || name_ == "stockUnits" || name_ == "jointUnits" || name_ == "units")
      return {"in", "ft", "cm", "mm"};
    if (name_ == "jointType") return {std::begin(joinery_kinds), std::end(joinery_kinds)};
    if (name_ == "materialNameIndex") return material_names();
    if (name_ == "sliceMode")
      return {"SliceUnknown", "SliceStacked", "SliceWaffle", "SliceCurve", "ZuzarAadial", "Panel", "SliceThreeD"};
    return {};
  }

  // NaN is refused because clamping would let it through. The limits apply in stored units: with
  // 25.4 units per inch, a "modelWidth" of 1 becomes about 0.039 inches and is raised to 0.1.
  void set_double(double value, int mod = 2) override {
    if (std::isnan(value) || name_ == "name" || name_ == "numSimplifyFaces") return;
    const double f = factor();
    double target = f != 0 ? value / f : value;
    auto [lo, hi] = bounds();
    target = std::clamp(target, lo, hi);
    const double before = raw();
    // Code 0 opens an interactive run, other codes but 2 continue it, and 2 closes it. start_ is
    // taken only at the opening, so a drag from 2 through 3 and 4 to 5 is recorded once, as 2 to
    // 5. A lone final write records its own starting value.
    if (mod == 0 || !interactive_) {
      start_ = before;
      interactive_ = mod != 2;
    }
    // A final write and whatever it sets off (a preset applied, a preset
    // marked custom) are one step of the history.
    document_t::step_scope step(set_.document_);
    write_raw(target);
    if (mod == 2) {
      // The value is read back instead of using target, since write_raw leaves a model side
      // unchanged when there is no model.
      if (undoable_) set_.document_.record_property(name_, start_, raw());
      interactive_ = false;
    }
    tell(mod);
  }
  void set_enum(int value) override { set_double(value, 2); }
  void set_bool(bool value) override { set_double(value ? 1 : 0, 2); }
  void set_target(target_t target) override { target_ = std::move(target); }

  // A value restored by the history, told with code 2.
  void restore(double value) {
    // The value comes in stored units and skips clamping and recording, so an undo does not add a
    // step to the history.
    write_raw(value);
    tell(2);
  }

  // Tells the target when the shown value moved since it was last told.
  void announce_if_changed() {
    double v = double_value();
    if (v == shown_ || (std::isnan(v) && std::isnan(shown_))) return;
    // Updated before the target runs, so an announce() nested inside the target does not tell the
    // same change again.
    shown_ = v;
    if (target_) target_(*this, 2);
  }

 private:
  plyvex::prop_manager& props() const { return set_.document_.props(); }

  double extent(int axis) const {
    if (!set_.model_extent) return 0;
    std::vector<double> e = set_.model_extent();
    return axis < static_cast<int>(e.size()) ? e[axis] : 0;
  }

  double raw() const {
    // A side is extent times scale: 4 inches imported at scale 0.5 reads as 2.
    if (axis_ >= 0) return extent(axis_) * numeric_value(props(), model_scales[axis_]);
    if (name_ == "name") return 0;
    return numeric_value(props(), storage_);
  }

  std::pair<double, double> bounds() const {
    if (axis_ >= 0) return {min_model_side, max_model_side};
    return numeric_bounds(props(), storage_);
  }

  double factor() const {
    const char* units = zuzara::unitsPropertyFor(unit_);
    // An empty units name means the value has no length unit and passes through unscaled.
    if (!*units) return 1;
    return zuzara::lengthUnit(static_cast<int>(std::lround(numeric_value(props(), units)))).perInch;
  }

  void write_raw(double value) {
    if (axis_ >= 0) {
      // The size of the model: its scale along the axis (along all three
      // with uniform scaling). Without a model there is nothing to size.
      double e = extent(axis_);
      if (!(e > 0) || numeric_value(props(), "useOriginalSize") != 0) return;
      double old_scale = numeric_value(props(), model_scales[axis_]);
      double new_scale = value / e;
      // The ratio is fixed before the loop, because the loop overwrites the scale it came from.
      // With an extent of 4 and scale 1, a side of 6 gives ratio 1.5, so another axis at scale 2
      // goes to 3. An old scale of zero would make the division meaningless, so then just this
      // axis is set.
      if (numeric_value(props(), "uniformScaling") != 0 && old_scale > 0) {
        double ratio = new_scale / old_scale;
        for (const char* s : model_scales) set_numeric_value(props(), s, numeric_value(props(), s) * ratio);
      } else {
        set_numeric_value(props(), model_scales[axis_], new_scale);
      }
    } else {
      set_numeric_value(props(), storage_, value);
    }
    // View values do not change what the engine computes.
    if (undoable_) set_.document_.touch();
  }

  // The order matters: shown_ first, so the closing announce() does not repeat this change; then
  // on_write, so the engine hears of it before the target reads anything. announce() comes last to
  // reach objects that moved as a consequence, such as lengths after a unit switch.
  void tell(int code) {
    shown_ = double_value();
    if (set_.on_write) set_.on_write(name_, code);
    if (target_) target_(*this, code);
    set_.announce();
  }

  property_set_t& set_;
  std::string name_, storage_;
  zuzara::UnitKind unit_;
  int axis_;
  type_t type_;
  bool undoable_;
  bool interactive_ = false;
  // In stored units, unlike shown_, which is in display units.
  double start_ = 0;
  double shown_ = 0;
  target_t target_;
};

property_set_t::property_set_t(document_t& document) : document_(document) {
  for (const zuzara::PropertyInfo& info : zuzara::propertyTable()) {
    if (std::string(info.name) == "units") continue;  // the object of "jointUnits"
    owned_.push_back(std::make_unique<engine_property_t>(*this, info));
    by_name_[info.name] = owned_.back().get();
  }
  // An alias to the same object, so both names share one target and one interactive state. at()
  // throws if the table has no "jointUnits" row.
  by_name_["units"] = by_name_.at("jointUnits");
  // The callback captures this, which is why the destructor clears it; the document must outlive
  // the set.
  document_.restore_property = [this](const std::string& name, double value) {
    auto* p = dynamic_cast<engine_property_t*>(find(name));
    if (p) p->restore(value);
    return p != nullptr;
  };
}

property_set_t::~property_set_t() { document_.restore_property = nullptr; }

// The map is a copy, but its pointers belong to the set and die with it.
std::map<std::string, property_t*> property_set_t::objects() const { return by_name_; }

property_t* property_set_t::find(const std::string& name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

void property_set_t::announce() {
  // A target that writes another property announces again inside; the
  // outer pass then finds nothing left to tell.
  if (announcing_ > 8) return;
  ++announcing_;
  for (auto& p : owned_) p->announce_if_changed();
  --announcing_;
}

}  // namespace moravi
