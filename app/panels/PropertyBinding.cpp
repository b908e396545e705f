/*
 * Routes property changes to a panel's numbered handlers and turns typed numbers and stepper
 * clicks into property writes. Changes flow from a bound object through its target closure and a
 * filter to propertyModified. Writes run the other way: a typed value passes its guard and is
 * written directly, while a stepper click first rewrites the field's text, which is then read back
 * and written at once or when a timer runs out. Both directions share the dictionary kept by
 * connectToProperties, so before that call reads give 0 or false and writes go nowhere.
 */
#include "app/panels/PropertyBinding.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zuzara {

namespace {

using CF = CodeFilter;

// Row order does not set the order of handler calls, since binding walks the dictionary and looks
// names up here. Rows with kNoHandler are skipped there, so those objects get no target from this
// panel.
const std::vector<BindingEntry> kLeftPanelTable = {
    {"modelWidth", kObjectWidth, "objectWidthPropertyModified", CF::always, "objectSizeWidthLabel"},
    {"modelHeight", kObjectHeight, "objectHeightPropertyModified", CF::always, "objectSizeHeightLabel"},
    {"modelDepth", kObjectDepth, "objectDepthPropertyModified", CF::always, "objectSizeDepthLabel"},
    {"uniformScaling", kUniformScaling, "uniformScalingPropertyModified", CF::always, "uniformScaleButton"},
    {"useOriginalSize", kUseOriginalSize, "useOriginalSizePropertyModified", CF::always, "originalSizeButton"},
    {"sliceMode", kSliceMode, "sliceModePropertyModified", CF::always, "sliceModeMenu"},
    {"numDepths1", kSliceControlAxis1, "sliceControlAxis1PropertyModified", CF::always, "sliceDistn1AxisLabel"},
    {"numDepths2", kSliceControlAxis2, "sliceControlAxis2PropertyModified", CF::always, "sliceDistn2AxisLabel"},
    {"modelUnits", kModelUnits, "modelUnitsPropertyModified", CF::always, "objectUnitsComboBox"},
    {"stockPreset", kPreset, "presetPropertyModified", CF::always, "presetsComboBox"},
    {"joineryPreset", kJoineryPreset, "joineryPresetPropertyModified", CF::always, "jointsComboBox"},
    {"numSimplifyVerticesBounded", kNumSimplifyVertices, "numSimplifyVerticesPropertyModified", CF::always,
     "vertexfield"},
    {"numSimplifyFaces", kNumSimplifyFaces, "numSimplifyFacesPropertyModified", CF::always, "faceField"},
    {"stage", kStage, "stagePropertyModified", CF::finalOnly, ""},
    {"rightPanelWidth", kRightPanelWidth, "rightPanelWidthPropertyModified", CF::always, ""},
    {"depthDist1", kDepthDist1, "depthDist1PropertyModified", CF::always, "sliceDistn1AxisLabel"},
    {"depthDist2", kDepthDist2, "depthDist2PropertyModified", CF::always, "sliceDistn2AxisLabel"},
    {"sliceDistribution", kSliceDistribution, "sliceDistributionPropertyModified", CF::always,
     "sliceControlMethodComboBox"},
    {"notchWidth", kNotchWidth, "notchWidthPropertyModified", CF::always, "sliceDistnNotchWidthLabel"},
    {"notchAngle", kNotchAngle, "notchAnglePropertyModified", CF::always, "sliceDistnNotchAngleLabel"},
    {"stockUnits", kNoHandler, "", CF::always, ""},
    {"stockHeight", kNoHandler, "", CF::always, ""},
    {"stockWidth", kNoHandler, "", CF::always, ""},
    {"stockDepth", kNoHandler, "", CF::always, ""},
    {"kerf", kNoHandler, "", CF::always, ""},
    {"toolDiameter", kNoHandler, "", CF::always, ""},
    {"horizontalMargin", kNoHandler, "", CF::always, ""},
    {"verticalMargin", kNoHandler, "", CF::always, ""},
    {"splitPanels", kSplitPanels, "splitPanelsPropertyModified", CF::always, "splitPanelsRadioButton"},
    {"units", kNoHandler, "", CF::always, ""},
    {"jointType", kComboBoxJointType, "comboBoxJointTypePropertyModified", CF::notInteractive, ""},
    {"perforate", kPerforate, "perforatePropertyModified", CF::always, "perforateRadioButton"},
    {"holeRadius", kNoHandler, "", CF::always, ""},
    {"tickRadius", kNoHandler, "", CF::always, ""},
    {"toothRadius", kNoHandler, "", CF::always, ""},
    {"seamRadius", kNoHandler, "", CF::always, ""},
    {"toothScale", kNoHandler, "", CF::always, ""},
    {"jointSpace", kNoHandler, "", CF::always, ""},
    {"tickSpace", kNoHandler, "", CF::always, ""},
    {"tabFraction", kNoHandler, "", CF::always, ""},
    {"doDowels", kUseDoDowels, "useDoDowelsPropertyModified", CF::always, "doDowelButton"},
    {"dowelType", kDowelType, "dowelTypePropertyModified", CF::always, "dowelTypeMenu"},
    {"dowelDiameter", kDowelDiameter, "dowelDiameterPropertyModified", CF::always, "dowelDiameterLabel"},
};

// Handler ids overlap with the left panel's: kStockHeight and kObjectWidth are both 1. An id
// therefore has a meaning only together with its own table. A literal 0 binds nothing, like
// kNoHandler.
const std::vector<BindingEntry> kBottomBarTable = {
    {"stockHeight", kStockHeight, "stockHeightPropertyModified", CF::always, "stockHeightField"},
    {"stockDepth", kStockDepth, "stockDepthPropertyModified", CF::always, "stockThicknessField"},
    {"stockWidth", kStockWidth, "stockWidthPropertyModified", CF::always, "stockLengthField"},
    {"stockUnits", kStockUnits, "stockUnitsPropertyModified", CF::always, "stockUnitsBox"},
    {"kerf", kKerf, "kerfPropertyModified", CF::always, "stockKerfField"},
    {"toolDiameter", kToolDiameter, "toolDiameterPropertyModified", CF::always, "stockToolDiameterField"},
    {"horizontalMargin", 0, "", CF::always, ""},
    {"verticalMargin", 0, "", CF::always, ""},
    {"canEditSlices", kCanEditSlices, "canEditSlicesPropertyModified", CF::always, "sliceEditAddButton"},
    {"canDistributeSlices", kCanDistributeSlices, "canDistributeSlicesPropertyModified", CF::always,
     "sliceEditDistributeButton"},
    {"canDeleteSlices", kCanDeleteSlices, "canDeleteSlicesPropertyModified", CF::always, "sliceEditDeleteButton"},
    {"assemblyTimeParam", kAssemblyTimeParam, "assemblyTimeParamPropertyModified", CF::always, "assemblySlider"},
    {"materialNameIndex", kMaterialNameIndex, "materialNameIndexPropertyModified", CF::always, "materialNameBox"},
    {"hollowFactor", 0, "", CF::always, ""},
    {"thickenFactor", 0, "", CF::always, ""},
    {"name", kName, "nameProprtyModified", CF::always, ""},
    {"jointUnits", kJointUnits, "unitsPropertyModified", CF::always, ""},
    {"tickRadius", kTickRadius, "tickRadiusPropertyModified", CF::always, "diamondTickRadiusField"},
    {"toothRadius", kToothRadius, "toothRadiusPropertyModified", CF::always, "gearToothRadiusField"},
    {"toothScale", kToothScale, "toothScalePropertyModified", CF::always, "gearToothScaleField"},
    {"tickSpace", kTickSpace, "tickSpacePropertyModified", CF::always, "gearTickSpaceField"},
    {"holeRadius", kHoleRadius, "holeRadiusPropertyModified", CF::always, "lacedHoleRadiusField"},
    {"jointSpace", kJointSpace, "jointSpacePropertyModified", CF::always, "lacedJointSpaceField"},
    {"tabFraction", kTabFraction, "tabFractionPropertyModified", CF::always, "multitabTabFractionField"},
    {"seamRadius", kSeamRadius, "seamRadiusPropertyModified", CF::always, "tickedSeamRadiusField"},
    {"sliceDirectionAngle_X", kSliceDirectionX, "sliceDirection_X_PropertyModified", CF::always, "xAxisValueField"},
    {"isFrameManipAxisSelected", kIsFrameManipAxisSelected, "isFrameManipAxisSelectedPropertyModified",
     CF::always, "xAxisValueField"},
};

// The two restrictive filters differ only for codes outside 0 to 2: a code 3 passes notInteractive
// but not finalOnly.
bool acts(CodeFilter filter, int code) {
  switch (filter) {
    case CodeFilter::finalOnly: return code == 2;
    case CodeFilter::notInteractive: return code != 0 && code != 1;
    case CodeFilter::always: break;
  }
  return true;
}

}  // namespace

// Any other class name counts as a down step, so a mismatch in this string silently reverses the
// direction.
bool isUpStep(const StepperButton& sender) { return sender.cellClassName() == kStepperUpCellClass; }

const std::vector<BindingEntry>& leftPanelBindingTable() { return kLeftPanelTable; }
const std::vector<BindingEntry>& bottomBarBindingTable() { return kBottomBarTable; }

// --- Deferred commit ---------------------------------------------------------

DeferredCommit::DeferredCommit(std::function<void()> onTimeout, TimerFactory factory)
    : onTimeout_(std::move(onTimeout)), timer_(factory()) {}

// Restarting moves the deadline instead of adding a second one. With an interval of 1000 ms,
// clicks at 0, 400 and 900 ms lead to a single timeout at about 1900 ms. The closure holds this
// object's address, so the object must not move while the timer runs.
void DeferredCommit::restart(int intervalMs) {
  timer_->stop();
  timer_->start(intervalMs, [this] {
    if (onTimeout_) onTimeout_();
  });
}

bool DeferredCommit::pending() const { return timer_->isActive(); }

// --- Binding -------------------------------------------------------------------

PanelBinding::PanelBinding(std::vector<BindingEntry> table)
    : table_(std::move(table)), self_(std::make_shared<PanelBinding*>(this)) {}

PanelBinding::~PanelBinding() {
  // Pending commits die with the panel; targets left on the objects find
  // the panel gone.
  commits_.clear();
  // This is the one lasting owner, so once it is released lock() fails in the closures left on
  // property objects.
  self_.reset();
}

void PanelBinding::connectToProperties(const PropertyDictionary& dictionary) {
  // Runs before the dictionary is replaced, so an override that reads a property here still sees
  // the previous binding.
  willConnect();
  // The table as a name-to-entry map for this binding only.
  std::map<std::string, const BindingEntry*> lookup;
  // emplace keeps the first row when a name occurs twice. The pointers stay valid because table_
  // is not changed after construction.
  for (const auto& e : table_) lookup.emplace(e.property, &e);
  dictionary_ = dictionary;
  std::weak_ptr<PanelBinding*> self = self_;
  // Over a copy: a handler may bind the panel anew.
  const PropertyDictionary bound = dictionary_;
  // Handlers run in name order, so depthDist1 comes before modelWidth whatever the table says. A
  // handler can already read every property of the new dictionary, but an object gets its new
  // target only when its own turn comes.
  for (const auto& [name, object] : bound) {
    auto it = lookup.find(name);
    if (it == lookup.end() || it->second->handler == 0 || object == nullptr) continue;
    const int handler = it->second->handler;
    const CodeFilter filter = it->second->acts;
    // Handler and filter are captured by value because the lookup map is gone once this function
    // returns.
    object->set_target([self, handler, filter](moravi::property_t& p, int code) {
      if (auto alive = self.lock()) (*alive)->dispatchChange(handler, filter, p, code);
    });
    // Plays one whole change so that the panel takes over the current values. A CF::always handler
    // is called three times, a finalOnly or notInteractive one just once, with code 2.
    for (int code = 0; code <= 2; ++code) dispatchChange(handler, filter, *object, code);
  }
}

// Initial calls and later changes both pass here, so a handler sees the same filtering in either
// case.
void PanelBinding::dispatchChange(int handler, CodeFilter filter, moravi::property_t& property, int code) {
  if (acts(filter, code)) propertyModified(handler, property, code);
}

// A null entry under the name itself counts as absent, and the search goes on with the equivalent
// name. Just one such step is taken: the equivalent's own sameAs is not followed.
moravi::property_t* findInDictionary(const PropertyDictionary& dictionary, const std::string& name) {
  auto it = dictionary.find(name);
  if (it != dictionary.end() && it->second) return it->second;
  if (const PropertyInfo* info = findProperty(name); info && *info->sameAs) {
    it = dictionary.find(info->sameAs);
    if (it != dictionary.end()) return it->second;
  }
  return nullptr;
}

// The dictionary holds plain pointers and owns nothing, so the objects must outlive the panel's
// use of them.
moravi::property_t* PanelBinding::property(const std::string& name) const {
  return findInDictionary(dictionary_, name);
}

// A missing property has 0 for both limits, so a clamp against it turns a typed 5 into 0.
double PanelBinding::getMax(const std::string& name) const {
  auto* p = property(name);
  return p ? p->double_value_max() : 0.0;
}
double PanelBinding::getMin(const std::string& name) const {
  auto* p = property(name);
  return p ? p->double_value_min() : 0.0;
}
double PanelBinding::doubleValue(const std::string& name) const {
  auto* p = property(name);
  return p ? p->double_value() : 0.0;
}
int PanelBinding::enumValue(const std::string& name) const {
  auto* p = property(name);
  return p ? p->enum_value() : 0;
}
bool PanelBinding::boolValue(const std::string& name) const {
  auto* p = property(name);
  return p ? p->bool_value() : false;
}
void PanelBinding::setDouble(const std::string& name, double value) {
  if (auto* p = property(name)) p->set_double(value);
}
void PanelBinding::setEnum(const std::string& name, int value) {
  if (auto* p = property(name)) p->set_enum(value);
}
void PanelBinding::setBool(const std::string& name, bool value) {
  if (auto* p = property(name)) p->set_bool(value);
}

// The typed flag makes this safe to call twice for one entry, for example on Return and again on
// leaving the field: the second call finds the flag cleared and writes nothing. The field's text
// is not rewritten here, even when the guard changes the value.
std::optional<double> PanelBinding::fieldEntered(TextField& field, const NumericControl& control) {
  std::optional<double> written;
  if (field.canSendAction()) {
    double v = field.doubleValue();
    switch (control.typedGuard) {
      // The limits are read from the property on each entry, so they follow changes of its range.
      // With a range of 1 to 10, 12 becomes 10 and 0.5 becomes 1.
      case Guard::clamp: {
        const double max = getMax(control.property), min = getMin(control.property);
        if (v > max)
          v = max;
        else if (v < min)
          v = min;
        break;
      }
      case Guard::positive:
        // Written as a negated test so that NaN is caught as well. With a step of 0.5, a typed 0
        // or -3 is written as 0.5.
        if (!(v > 0)) v = control.step;
        break;
      // This guard refuses rather than corrects, so its test comes below where the write can be
      // skipped. maxOrFloor bounds stepper clicks only; typed values pass unchanged.
      case Guard::positiveOnly:
      case Guard::maxOrFloor:
      case Guard::none:
        break;
    }
    if (control.typedGuard != Guard::positiveOnly || v > 0) {
      setDouble(control.property, v);
      written = v;
    }
  }
  // Cleared after a refused value too, so the same text is not tried again until the user types.
  field.setCanSendAction(false);
  return written;
}

std::optional<double> PanelBinding::stepperUsed(TextField& field, const StepperButton& sender,
                                                const NumericControl& control) {
  const bool up = isUpStep(sender);
  // Steps start from the shown number, not from the property, which may lag behind while a commit
  // waits. From 2.0 with a step of 0.5, three quick up clicks show 3.5 although the property still
  // holds 2.0.
  double v = field.doubleValue() + (up ? control.step : -control.step);
  switch (control.stepGuard) {
    // Only the limit in the direction of the step is tested.
    case Guard::clamp:
      if (up)
        v = std::min(v, getMax(control.property));
      else
        v = std::max(v, getMin(control.property));
      break;
    case Guard::positive:
      // Unlike the typed rule, a refused click substitutes nothing. Returning here leaves the
      // shown text and any waiting commit as they were.
      if (!(v > 0)) return std::nullopt;
      break;
    // Going down, a result of 0 or less lands on the control's floor: from 1 with a step of 1 and
    // a floor of 0.25, the field shows 0.25.
    case Guard::maxOrFloor:
      if (up)
        v = std::min(v, getMax(control.property));
      else if (!(v > 0))
        v = control.floor;
      break;
    case Guard::positiveOnly:
    case Guard::none:
      break;
  }
  // Must come before the commit, which reads the field back. The property thus receives the
  // displayed number: 1.23456 at two decimals is written as 1.23, while this function answers the
  // unrounded value.
  field.setStringValue(formatNumber(v, control.decimals));
  if (control.commit == Commit::atOnce) {
    commitField(field, control);
    return v;
  }
  // One slot per field name, so steppers of different fields wait independently. A slot stays
  // after its timer fires and is reused, which means a new timer factory affects only fields
  // without a slot yet.
  auto& pending = commits_[control.field];
  if (!pending) {
    pending = std::make_unique<PendingCommit>();
    PendingCommit* slot = pending.get();
    // The closure reads field and control through the slot at timeout, so it uses the text shown
    // then. It is owned by the slot it points to. The hook follows the write so that it finds the
    // new value in place.
    slot->commit = std::make_unique<DeferredCommit>(
        [this, slot] {
          commitField(*slot->field, *slot->control);
          didCommitDeferred(*slot->control);
        },
        timerFactory_);
  }
  // The field and row of the latest click are the ones committed.
  pending->field = &field;
  // Addresses are kept, not copies: the field and the control row must both live until the commit
  // has run or the panel is destroyed.
  pending->control = &control;
  auto& commit = pending->commit;
  commit->restart(commitIntervalMs_);
  return v;
}

// Applies no guard of its own; bounding the value is up to the caller.
void PanelBinding::commitField(const TextField& field, const NumericControl& control) {
  setDouble(control.property, field.doubleValue());
}

bool PanelBinding::commitPending(const std::string& field) const {
  auto it = commits_.find(field);
  // An entry alone proves nothing, as slots outlast their commits, so the timer is asked as well.
  return it != commits_.end() && it->second->commit->pending();
}

void PanelBinding::recordUsage(const std::string& type, const std::string& command, const std::string& data,
                               bool post) const {
  if (usage_) usage_(type, command, data, post);
}

// --- Numbers as fields show them -------------------------------------------

double numberFromText(const std::string& text) {
  // The sign is taken by hand because from_chars accepts no leading plus. " -12.5 mm" gives -12.5:
  // blanks and sign are skipped, and parsing stops at the unit. A blank after the sign gives 0.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  double sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  // Only digits, a point and an exponent: "nan" and "inf" are not numbers.
  if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) return 0.0;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large to hold: the largest number, which every clamp then bounds.
    return sign * std::numeric_limits<double>::max();
  }
  // A lone point passes the character test above but holds no digits, and ends here as 0.
  if (ec != std::errc() || end == text.data() + i) return 0.0;
  return sign * v;
}

std::string formatNumber(double value, int decimals) {
  char text[64];
  if (decimals < 0) {
    // NaN and infinities are replaced by 0 before the integer conversion, which is undefined for
    // them. 7.9 gives "7", -3 gives "0".
    const double whole = std::isfinite(value) && value > 0 ? std::floor(value) : 0.0;
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(std::min(whole, 1.8e19)));
  } else {
    // At most 17 decimals are printed, whatever is asked for. 2.5 at two decimals gives "2.50".
    std::snprintf(text, sizeof text, "%1.*f", std::min(decimals, 17), value);
  }
  return text;
}

// Gives the number a commit would read from the field, useful for comparing against it: 1.23456 at
// two decimals becomes 1.23, and -4.2 at -1 becomes 0.
double shownValue(double value, int decimals) { return numberFromText(formatNumber(value, decimals)); }

}  // namespace zuzara
