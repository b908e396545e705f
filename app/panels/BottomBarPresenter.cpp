/*
 * Keeps the state of the bottom bar (which view is shown, field texts, toggles, slider positions,
 * pop-up choices) and turns the user's entries into property writes and dispatch calls. Engine
 * changes come back through propertyModified, which copies the new value into state_ or a field
 * and then calls notify, so the listener redraws from finished state. Mesh changes and cut plan
 * computation run as asynchronous operations: start, offer a cancel, wait in the overlay, and let
 * the finalizer stop the overlay. Export, upload and print all pass through computePlans first and
 * give up when it returns false. Optional hooks reach the surrounding window, so each is tested
 * before it is called.
 */
#include "app/panels/BottomBarPresenter.h"

#include "app/shell/Dialogs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zuzara {

namespace {

// Kept apart from the numeric control table: fieldNames adds this name by hand, and
// axisDimensionsEntered does its own range check instead of going through typedEntry.
constexpr const char* kAxisField = "xAxisValueField";

// The fields that show a joint property, for its handler.
const std::map<std::string, std::vector<const char*>>& jointFieldsByProperty() {
  // The keys must match the strings propertyModified passes to its joint helper, because the
  // lookup uses at(), which throws on a key that is not here. One property may feed several
  // fields, since several joint views show the same value.
  static const std::map<std::string, std::vector<const char*>> fields = {
      {"tickRadius",
       {"diamondTickRadiusField", "tabTickRadiusField", "tongueTickRadiusField", "lacedTickRadiusField",
        "rivetTickRadiusField", "multitabTickRadiusField", "puzzleTickRadiusField"}},
      {"toothRadius", {"gearToothRadiusField"}},
      {"toothScale", {"gearToothScaleField"}},
      {"tickSpace", {"gearTickSpaceField", "tickedTickSpaceField"}},
      {"holeRadius", {"lacedHoleRadiusField", "rivetHoleRadiusField"}},
      {"jointSpace", {"lacedJointSpaceField", "rivetJointSpaceField", "multitabJointSpaceField"}},
      {"tabFraction", {"multitabTabFractionField"}},
      {"seamRadius", {"tickedSeamRadiusField", "seamSeamRadiusField"}},
  };
  return fields;
}

// The bar's row of a numeric field; nullptr for a field the table lacks.
const NumericControl* bottomControl(const std::string& field) {
  // The panel is compared as well as the name, so a row of the same name that belongs to another
  // panel is passed over.
  for (const auto& c : numericControls())
    if (field == c.field && std::strcmp(c.panel, "bottom") == 0) return &c;
  return nullptr;
}

// A unit enumeration as a pop-up index: one the pop-ups lack is inches.
int unitIndex(int units) { return units >= 0 && units < static_cast<int>(unitTitles().size()) ? units : 0; }

// Indexed by the numeric value of a BottomView, so the order must follow that enumeration. The
// joint views sit together at the end, in the same order as the operation names below.
const char* const kViewNames[kBottomViewCount] = {
    "",                       "materialPropertiesView", "sliceEditView",         "sliceDirectionView",
    "modifyFormView",         "optimizePanelsView",     "assemblyView",          "outputView",
    "jointTypeDiamondView",   "jointTypeGearView",      "jointTypeLacedView",    "jointTypeMultitabView",
    "jointTypePuzzleView",    "jointTypeRivetView",     "jointTypeSeamView",     "jointTypeTabView",
    "jointTypeTickedView",    "jointTypeTongueView",
};

// The position is the joint type number that showOperation hands to showJointControls:
// "showMultitabControls" is at index 3 and so opens joint type 3.
const char* const kJointShowOperations[kJointViewCount] = {
    "showDiamondControls", "showGearControls", "showLacedControls", "showMultitabControls",
    "showPuzzleControls",  "showRivetControls", "showSeamControls", "showTabControls",
    "showTickedControls",  "showTongueControls"};

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can hold for non-ASCII bytes.
std::string lowerCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The usage data of a DXF export by its unit.
const char* dxfUnitEventData(int unit) {
  // Takes the raw unit, not the result of unitIndex, so a unit the pop-ups lack gives empty data
  // rather than being counted as inches.
  switch (unit) {
    case 0: return "Format DXF with Unit Inches.";
    case 1: return "Format DXF with Unit Feet.";
    case 2: return "Format DXF with Unit Centimeters.";
    case 3: return "Format DXF with Unit Millimeters.";
    default: return "";
  }
}

// The files an export's status line names (then "and N more").
constexpr std::size_t kNamedFiles = 3;
// Points per inch: the print info is in points.
constexpr double kPointsPerInch = 72.0;
// "drawPreview" takes 21 numbers; element 19 is the layout's rotation.
constexpr int kPreviewArguments = 21;
constexpr int kPreviewRotation = 19;

}  // namespace

// A value outside the name table gives an empty string, so the result is never null.
const char* bottomViewOutletName(BottomView view) {
  const int i = static_cast<int>(view);
  return i >= 0 && i < kBottomViewCount ? kViewNames[i] : "";
}

// Adds the joint type to the first joint view, which works only while the joint views are
// consecutive in the enumeration: 0 gives the diamond view and 3 the multitab view. Any number
// outside the range gives BottomView::none, which callers use as the test for an unknown joint.
BottomView jointView(int jointType) {
  if (jointType < 0 || jointType >= kJointViewCount) return BottomView::none;
  return static_cast<BottomView>(static_cast<int>(BottomView::jointTypeDiamond) + jointType);
}

// state_.fileType is an index into this list, while the unit rules compare the text "DXF".
// Reordering changes what a stored index means, and renaming that entry would switch off the DXF
// unit handling.
const std::vector<std::string>& outputFileTypes() {
  static const std::vector<std::string> types = {"PDF", "DXF", "EPS"};
  return types;
}

// The index is the unit number itself, so the order has to agree with dxfUnitEventData, and entry
// 0 has to stay inches because unitIndex falls back to it.
const std::vector<std::string>& unitTitles() {
  static const std::vector<std::string> titles = {"Inches", "Feet", "Centimeters", "Millimeters"};
  return titles;
}

// Seventeen significant digits let the text be read back as exactly the same double, at the price
// of a long form: 0.1 becomes 0.10000000000000001. Display formatting is done by showFieldValue
// instead.
void BottomField::setDoubleValue(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  text = buffer;
}

// Names at most kNamedFiles files and counts the rest: five files a.pdf to e.pdf give "a.pdf,
// b.pdf, c.pdf and 2 more". An empty list still reports the folder.
std::string exportStatusText(const std::vector<std::string>& files, const std::string& folder) {
  if (files.empty()) return "The cut plans were written to " + folder + ".";
  std::string names;
  for (std::size_t i = 0; i < files.size() && i < kNamedFiles; ++i)
    names += (i ? ", " : "") + lastPathComponent(files[i]);
  if (files.size() > kNamedFiles) names += " and " + std::to_string(files.size() - kNamedFiles) + " more";
  return "Cut plans written to " + folder + ": " + names + ".";
}

// Only the last extension is removed: "part.v2.dat" becomes "part.v2", while ".plan" stays whole.
// An empty path or an empty last component becomes "Untitled".
std::string planNameForDocument(const std::string& path) {
  if (path.empty()) return "Untitled";
  std::string name = lastPathComponent(path);
  const auto dot = name.rfind('.');
  // A leading dot is part of the name, not an extension.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "Untitled" : name;
}

// --- Life cycle ----------------------------------------------------------------

BottomBarPresenter::BottomBarPresenter()
    : PanelBinding(bottomBarBindingTable()), self_(std::make_shared<BottomBarPresenter*>(this)) {
  // Indexing creates an empty entry for each name. The field lookups only find and never insert,
  // so a field not created here would be reported as missing.
  for (const auto& name : fieldNames()) fields_[name];
  state_.modifySlider = kModifySliderMin;
}

// Dropping the shared handle makes the weak pointers held by unfinished operations fail to lock,
// so a finalizer that runs after this point does not call into the destroyed presenter.
BottomBarPresenter::~BottomBarPresenter() { self_.reset(); }

// Built once on first use and then shared: the table's bottom rows in table order, followed by the
// axis field.
const std::vector<std::string>& BottomBarPresenter::fieldNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& c : numericControls())
      if (std::strcmp(c.panel, "bottom") == 0) out.push_back(c.field);
    out.push_back(kAxisField);
    return out;
  }();
  return names;
}

BottomField* BottomBarPresenter::field(const std::string& name) {
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : &it->second;
}

const BottomField* BottomBarPresenter::field(const std::string& name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : &it->second;
}

void BottomBarPresenter::notify() {
  if (changed_) changed_();
}

void BottomBarPresenter::log(const std::string& line) const {
  if (hooks_.log) hooks_.log(line);
}

void BottomBarPresenter::alert(const std::string& message, const std::string& informative) {
  AlertRequest request;
  request.message = message;
  request.informativeText = informative;
  request.buttons = {"OK"};
  request.style = AlertStyle::informational;
  request.sheetParent = sheetParent_;
  dialogs().runAlert(request);
}

// --- Views ---------------------------------------------------------------------

void BottomBarPresenter::removeAllSubviews() {
  // Only the view is cleared; hostHidden keeps its value, unlike in the slice direction case,
  // which also hides the host.
  state_.shown = BottomView::none;
  notify();
}

// Does not notify. Callers do that after they have set everything that belongs to the view, so the
// listener does not see a new view with old values.
void BottomBarPresenter::showView(BottomView view) {
  state_.hostHidden = false;
  state_.shown = view;
}

void BottomBarPresenter::showMaterialProperties() {
  showView(BottomView::materialProperties);
  notify();
}

void BottomBarPresenter::showSliceEditControls() {
  showView(BottomView::sliceEdit);
  notify();
}

void BottomBarPresenter::showOptimizePanelsControls() {
  showView(BottomView::optimizePanels);
  notify();
}

void BottomBarPresenter::showOutputControls() {
  showView(BottomView::output);
  notify();
}

void BottomBarPresenter::showSliceDirectionContronls() {
  const int m = enumValue("sliceMode");
  // Stacked slices only (no technique) and folded panels have no direction:
  // the host stays hidden and empty.
  if (m < 1 || m == 5) {
    state_.shown = BottomView::none;
    // The host stays hidden until the next showView, which clears the flag for whichever view
    // comes up.
    state_.hostHidden = true;
  } else {
    showView(BottomView::sliceDirection);
  }
  notify();
}

void BottomBarPresenter::showModifyFormControls() {
  showView(BottomView::modifyForm);
  // Resetting before notify makes the form open with no toggle on and with the slider and Go
  // disabled. The slider's position is left as it was.
  resetModifyForm();
  notify();
}

void BottomBarPresenter::showAssemblyControls() {
  // The range and value are read from the property before the view is announced, so the slider
  // appears with current limits.
  setUpAssemblySlider();
  showView(BottomView::assembly);
  notify();
}

void BottomBarPresenter::showJointControls(int jointType) {
  const BottomView view = jointView(jointType);
  // An unknown joint type leaves the present view in place, without a notification.
  if (view == BottomView::none) return;
  showView(view);
  notify();
}

// Reads the current joint type and hides the whole bar when no view exists for it. For a known
// type the view is switched before the bar is made visible.
void BottomBarPresenter::showJointTypeControls() {
  const int joint = enumValue("jointType");
  const bool known = jointView(joint) != BottomView::none;
  if (known) showJointControls(joint);
  if (hooks_.makeBottomBarHidden) hooks_.makeBottomBarHidden(!known);
}

// Looks the name up among the general operations first, then among the joint names, where the
// position supplies the joint type. Returns false for a name in neither, having changed nothing.
bool BottomBarPresenter::showOperation(const std::string& operation) {
  static const std::map<std::string, void (BottomBarPresenter::*)()> operations = {
      {"showMaterialProperties", &BottomBarPresenter::showMaterialProperties},
      {"showSliceEditControls", &BottomBarPresenter::showSliceEditControls},
      {"showSliceDirectionContronls", &BottomBarPresenter::showSliceDirectionContronls},
      {"showModifyFormControls", &BottomBarPresenter::showModifyFormControls},
      {"showOptimizePanelsControls", &BottomBarPresenter::showOptimizePanelsControls},
      {"showAssemblyControls", &BottomBarPresenter::showAssemblyControls},
      {"showOutputControls", &BottomBarPresenter::showOutputControls},
      {"showJointTypeControls", &BottomBarPresenter::showJointTypeControls},
  };
  if (auto it = operations.find(operation); it != operations.end()) {
    (this->*it->second)();
    return true;
  }
  for (int kind = 0; kind < kJointViewCount; ++kind)
    if (operation == kJointShowOperations[kind]) {
      showJointControls(kind);
      return true;
    }
  return false;
}

// --- Property handlers -----------------------------------------------------

void BottomBarPresenter::showFieldValue(const std::string& name, double value, int decimals) {
  // Changes the shown text only and does not write the property, so it can be called from a
  // property handler without starting another change. Unknown names are ignored.
  if (BottomField* f = field(name)) f->setStringValue(formatNumber(value, decimals));
}

// Carries engine changes to the bar: the handler number selects the state or fields to refresh
// from the property. Each call ends in notify, even for a handler with nothing to copy, such as
// kName.
void BottomBarPresenter::propertyModified(int handler, moravi::property_t& p, int) {
  auto presetBox = [this] {
    if (hooks_.updatePresetBoxData) hooks_.updatePresetBoxData();
  };
  auto joint = [&](const char* property) {
    for (const char* f : jointFieldsByProperty().at(property)) showFieldValue(f, p.double_value(), 4);
  };
  switch (handler) {
    case kStockHeight: showFieldValue("stockHeightField", p.double_value(), 3); presetBox(); break;
    case kStockDepth: showFieldValue("stockThicknessField", p.double_value(), 4); presetBox(); break;
    case kStockWidth: showFieldValue("stockLengthField", p.double_value(), 3); presetBox(); break;
    case kKerf: showFieldValue("stockKerfField", p.double_value(), 3); presetBox(); break;
    case kToolDiameter: showFieldValue("stockToolDiameterField", p.double_value(), 3); presetBox(); break;
    case kStockUnits:
      state_.stockUnits = p.enum_value();
      // The export pop-up follows the stock unit only for DXF; the other types hold it at 0, as
      // exportTypeChanged does.
      state_.exportUnit = outputFileTypes()[state_.fileType] == "DXF" ? unitIndex(p.enum_value()) : 0;
      presetBox();
      break;
    case kCanEditSlices: state_.sliceAddEnabled = p.bool_value(); break;
    case kCanDistributeSlices: state_.sliceDistributeEnabled = p.bool_value(); break;
    case kCanDeleteSlices: state_.sliceDeleteEnabled = p.bool_value(); break;
    case kAssemblyTimeParam: state_.assemblyValue = p.double_value(); break;
    case kMaterialNameIndex:
      // An empty list of choices keeps the names already shown, so the pop-up is not emptied.
      if (auto choices = p.enum_choices(); !choices.empty()) state_.materialNames = std::move(choices);
      state_.materialIndex = p.enum_value();
      state_.assemblyValue = doubleValue("assemblyTimeParam");
      break;
    case kName: break;
    // All joint views share one unit property, so every view's pop-up takes the same value.
    case kJointUnits: state_.jointUnits.fill(p.enum_value()); break;
    case kTickRadius: joint("tickRadius"); break;
    case kToothRadius: joint("toothRadius"); break;
    case kToothScale: joint("toothScale"); break;
    case kTickSpace: joint("tickSpace"); break;
    case kHoleRadius: joint("holeRadius"); break;
    case kJointSpace: joint("jointSpace"); break;
    case kTabFraction: joint("tabFraction"); break;
    case kSeamRadius: joint("seamRadius"); break;
    case kSliceDirectionX: showFieldValue(kAxisField, p.double_value(), 1); break;
    case kIsFrameManipAxisSelected: fields_[kAxisField].enabled = p.bool_value(); break;
    default: break;
  }
  notify();
}

// --- Stock and joint views ---------------------------------------------------

void BottomBarPresenter::typedEntry(const std::string& name, bool stock) {
  // Shared path of the stock and joint fields: write the typed value, show it in the row's format,
  // clear the send flag and return focus to the 3D view. The preset box is refreshed last so that
  // it reads the property after the write.
  BottomField* f = field(name);
  if (!f) return;
  // Each field edits the one property of its row.
  if (const NumericControl* control = bottomControl(name)) {
    // The clamped value itself is written; the field shows it in its format.
    if (auto written = fieldEntered(*f, *control)) showFieldValue(name, *written, control->decimals);
  }
  f->setCanSendAction(false);
  if (hooks_.focusOpenGLView) hooks_.focusOpenGLView();
  if (stock && hooks_.updatePresetBoxData) hooks_.updatePresetBoxData();
}

void BottomBarPresenter::stockDimensionsEntered(const std::string& name) { typedEntry(name, true); }

void BottomBarPresenter::dimondDimensionEntered(const std::string& name) { typedEntry(name, false); }

void BottomBarPresenter::stepperClicked(const std::string& name, const StepperButton& sender) {
  BottomField* f = field(name);
  const NumericControl* control = bottomControl(name);
  if (f && control) stepperUsed(*f, sender, *control);
}

// Only the property is set. The index in state_ changes when the property's handler runs.
void BottomBarPresenter::stockUnitsEntered(int index) { setEnum("stockUnits", index); }

void BottomBarPresenter::unitTypeChanged(int index) { setEnum("jointUnits", index); }

void BottomBarPresenter::fieldClicked(const std::string& name) {
  const NumericControl* control = bottomControl(name);
  // A row with a stage of 0 or less belongs to no stage, so a click on its field does not switch.
  if (control && control->stage > 0 && hooks_.switchToStage) hooks_.switchToStage(control->stage);
}

// --- Modify form -----------------------------------------------------------------

void BottomBarPresenter::resetModifyForm() {
  // Clears the toggles and what depends on them, but not the slider position. Callers that want
  // the slider moved back set it themselves.
  state_.hollowOn = state_.thickenOn = state_.shrinkwrapOn = false;
  state_.modifySliderEnabled = false;
  state_.goEnabled = false;
}

// Keeps the three toggles exclusive: turning one on clears the other two, and turning any one off
// leaves all three off. The slider and Go are therefore enabled exactly while one toggle is on.
void BottomBarPresenter::modifyToggle(ModifyOp op, bool nowOn) {
  state_.hollowOn = op == ModifyOp::hollow && nowOn;
  state_.thickenOn = op == ModifyOp::thicken && nowOn;
  state_.shrinkwrapOn = op == ModifyOp::shrinkwrap && nowOn;
  state_.modifySliderEnabled = nowOn;
  state_.goEnabled = nowOn;
  // Shrinkwrap shows no preview, so turning it on also removes one left by hollow or thicken, and
  // the slider starts at its minimum because no stored factor is read for it.
  if (!nowOn || op == ModifyOp::shrinkwrap) {
    if (nowOn) state_.modifySlider = kModifySliderMin;
    moravi::dispatch::call("clearModifyPreview");
    return;
  }
  const bool hollow = op == ModifyOp::hollow;
  const double percent = doubleValue(hollow ? "hollowFactor" : "thickenFactor") * 100.0;
  // The slider works in percent, so a factor of 0.25 stands at 25 if the limits allow it. The
  // finite test is needed because clamp would pass a NaN through.
  state_.modifySlider =
      std::isfinite(percent) ? std::clamp(percent, kModifySliderMin, kModifySliderMax) : kModifySliderMin;
  moravi::dispatch::call(hollow ? "showHollowPreview" : "showThickenPreview");
}

void BottomBarPresenter::modifyFormHollowPress(bool nowOn) { modifyToggle(ModifyOp::hollow, nowOn); }
void BottomBarPresenter::modifyFormThickenPress(bool nowOn) { modifyToggle(ModifyOp::thicken, nowOn); }
void BottomBarPresenter::modifyFormShrinkwrapPress(bool nowOn) { modifyToggle(ModifyOp::shrinkwrap, nowOn); }

const char* BottomBarPresenter::modifyFactorProperty() const {
  return state_.hollowOn ? "hollowFactor" : "thickenFactor";
}

// The mod argument marks the phase of an interactive change: 0 starts it, 1 is a step during the
// drag, and 2 ends it.
void BottomBarPresenter::writeModifyFactor(double value, int mod) {
  if (auto* p = property(modifyFactorProperty())) p->set_double(value, mod);
}

// The first movement opens the interactive change with the old factor. Dragging from 0.2 through
// 30 to 40 writes 0.2 with mod 0, then 0.3 and 0.4 with mod 1; onModifySliderStopped closes with
// 0.4 and mod 2.
void BottomBarPresenter::modifySliderAction(double value) {
  state_.modifySlider = value;
  if (!sliderMoving_) {
    sliderMoving_ = true;
    // The start of the interactive change carries the value it starts from.
    writeModifyFactor(doubleValue(modifyFactorProperty()), 0);
  }
  writeModifyFactor(value * 0.01, 1);
}

void BottomBarPresenter::onModifySliderStopped() {
  // Without a drag in progress there is no open change to end, so a stray stop writes nothing.
  if (!sliderMoving_) return;
  sliderMoving_ = false;
  writeModifyFactor(state_.modifySlider * 0.01, 2);
}

void BottomBarPresenter::modifyFormGoPressed() {
  moravi::dispatch::call("clearModifyPreview");
  const double s = state_.modifySlider * 0.01;
  std::string word, function, label;
  double argument = s;
  if (state_.hollowOn) {
    // Hollow takes the complement of the slider: at 25, s is 0.25 and the call receives 0.75,
    // while thicken and shrinkwrap receive 0.25 itself.
    word = "Hollow", function = "fabModifyHollowMeshAsync", label = "Hollowing...", argument = 1 - s;
  } else if (state_.thickenOn) {
    word = "Thicken", function = "fabModifyThickenMeshAsync", label = "Thickening...";
  } else if (state_.shrinkwrapOn) {
    word = "Shrinkwrap", function = "fabModifyShrinkwrapMeshAsync", label = "Shrinkwrapping...";
  } else {
    return;  // Go is enabled only while a toggle is on
  }
  std::string id;
  moravi::async_operation_t* op = nullptr;
  {
    // This context covers only the call that creates the operation and the lookup. It closes
    // before the start below, and finishModify opens its own for the finalizing.
    moravi::context_t context(moravi::context_t::modify_start);
    id = moravi::dispatch::call(function, {argument}).string_value();
    if (state_.hollowOn) recordUsage("app.command", "modifyFromGoPressed", "Hollow Applied.", false);
    op = moravi::get_async_operation(id);
  }
  // The finalizer ends the overlay's modal run; it may also come before the
  // run starts, and then there is no run to open.
  auto finished = std::make_shared<bool>(false);
  std::weak_ptr<BottomBarPresenter*> self = self_;
  // The flag is shared because the finalizer may run before or after the lines below. It is set
  // before the presenter is looked up, so it holds even when the presenter is gone.
  const bool started = op && op->start_with_finalizer([self, op, word, finished] {
    *finished = true;
    if (auto alive = self.lock()) (*alive)->finishModify(op, word);
  });
  if (!started) {
    // Nothing runs: no overlay to wait on, the failure is shown at once.
    resetModifyForm();
    state_.modifySlider = 0;
    log("Modify Mesh Operation failed");
    alert("", "Mesh " + word + " Failed!");
    if (!id.empty()) moravi::forget_async_operation(id);
    notify();
    return;
  }
  if (!*finished) {
    // The cancel action must be in place before the overlay runs, since the overlay's modal run
    // holds this method until stopOverlay.
    if (hooks_.offerCancel) hooks_.offerCancel([op] { op->cancel(); });
    if (hooks_.runOverlay) hooks_.runOverlay(label);
  }
  // The operation is released only after its finalizer has run; until then the finalizer still
  // uses op.
  if (*finished) moravi::forget_async_operation(id);
}

// Runs from the finalizer. The overlay is stopped and the form reset before any alert, so the
// message does not appear while the overlay is still waiting.
void BottomBarPresenter::finishModify(moravi::async_operation_t* op, const std::string& word) {
  moravi::context_t context(moravi::context_t::modify_finalize);
  char line[64];
  std::snprintf(line, sizeof line, "in block %p", static_cast<void*>(op));
  log(line);
  const bool ok = op->finalize_op();
  resetModifyForm();
  state_.modifySlider = 0;
  if (hooks_.stopOverlay) hooks_.stopOverlay();
  notify();
  // A cancelled operation also fails to finalize, but the user asked for that, so it raises no
  // alert.
  if (!ok && !op->was_cancelled()) {
    log("Modify Mesh Operation failed");
    alert("", "Mesh " + word + " Failed!");
  }
  if (hooks_.activateMainWindow) hooks_.activateMainWindow();
}

// --- Slice edit, slice direction, optimize panels ------------------------------

void BottomBarPresenter::sliceEditAddAction() { moravi::dispatch::call("duplicateSlice"); }

void BottomBarPresenter::sliceEditDeleteAction() {
  // Asks the property itself rather than the copy in state_, so the decision rests on the engine's
  // present value.
  if (boolValue("canDeleteSlices")) moravi::dispatch::call("deleteSlice");
}

void BottomBarPresenter::sliceEditDistributeAction() {
  moravi::dispatch::call(boolValue("canEditSlices") ? "setUniformDepthsFromSelection" : "setUniformDepths");
}

void BottomBarPresenter::axisDimensionsEntered() {
  BottomField& f = fields_[kAxisField];
  if (f.canSendAction()) {
    // The typed text as a whole number: 12.7 is 12.
    double v = std::trunc(f.doubleValue());
    const double max = getMax("sliceDirectionAngle_X"), min = getMin("sliceDirectionAngle_X");
    // The limits come from the property at the time of entry. With a maximum of 90, a typed 100.6
    // is cut to 100, then limited to 90 and shown as "90.0".
    if (v > max)
      v = max;
    else if (v < min)
      v = min;
    f.setStringValue(formatNumber(v, 1));
    setDouble("sliceDirectionAngle_X", v);
  }
  f.setCanSendAction(false);
}

void BottomBarPresenter::sliceDirectionResetPressed() {
  // The field is set to zero directly, so it shows the reset without waiting for a property
  // change.
  fields_[kAxisField].setStringValue(formatNumber(0.0, 1));
  moravi::dispatch::call("resetFramePty");
}

void BottomBarPresenter::optimizePanelsDone() { moravi::dispatch::call("finishAddingSeam"); }
void BottomBarPresenter::optimizePanelsReset() { moravi::dispatch::call("resetSeams"); }

// --- Assembly and material ---------------------------------------------------

void BottomBarPresenter::setUpAssemblySlider() {
  // The limits are read each time the view opens, not kept from an earlier showing.
  state_.assemblyMax = getMax("assemblyTimeParam");
  state_.assemblyMin = getMin("assemblyTimeParam");
  state_.assemblyValue = doubleValue("assemblyTimeParam");
  state_.assemblyContinuous = true;
}

void BottomBarPresenter::assemblySliderUsed(double value) {
  state_.assemblyValue = value;
  setDouble("assemblyTimeParam", value);
}

void BottomBarPresenter::onSliderStoppedMoving() { log("slider stopped moving"); }

void BottomBarPresenter::assemblyNextPressed() { moravi::dispatch::call("assemblyNextStep"); }
void BottomBarPresenter::assemblyPreviousPressed() { moravi::dispatch::call("assemblyPrevStep"); }

void BottomBarPresenter::materialTypeSelected(int index) {
  state_.materialIndex = index;
  setEnum("materialNameIndex", index);
}

// --- Output ----------------------------------------------------------------------

std::string BottomBarPresenter::outputType() const { return lowerCased(outputFileTypes()[state_.fileType]); }

// Either function may be empty: the folder dialog then opens without a starting folder, or the
// choice is not remembered.
void BottomBarPresenter::setExportFolderStore(std::function<std::string()> load,
                                              std::function<void(const std::string&)> save) {
  loadExportFolder_ = std::move(load);
  saveExportFolder_ = std::move(save);
}

void BottomBarPresenter::exportTypeChanged(int index) {
  // Rejecting a bad index here keeps state_.fileType valid for the unchecked indexing elsewhere.
  if (index < 0 || index >= static_cast<int>(outputFileTypes().size())) return;
  state_.fileType = index;
  if (outputFileTypes()[index] != "DXF") {
    state_.exportUnitEnabled = false;
    state_.exportUnit = 0;
    return;
  }
  const int u = enumValue("stockUnits");
  state_.exportUnitEnabled = true;
  // A unit the pop-up lacks would leave it without a selection: inches.
  state_.exportUnit = unitIndex(u);
  recordUsage("app.command", "exportTypeChanged", dxfUnitEventData(u), false);
}

void BottomBarPresenter::exportUnitSelected(int index) { state_.exportUnit = unitIndex(index); }

// Makes sure cut plans exist and returns true only then. Plans already computed return at once;
// otherwise the method waits in the overlay until the operation ends. Failures are reported here,
// so callers simply return on false.
bool BottomBarPresenter::computePlans() {
  if (moravi::dispatch::call("fabPlansComputed").bool_value()) return true;
  const std::string id = moravi::dispatch::call("fabComputeAsync").string_value();
  moravi::async_operation_t* op = moravi::get_async_operation(id);
  // What the finalizer found; it ends the overlay's modal run, and may come
  // before the run starts, and then there is no run to open.
  struct Outcome {
    bool finished = false;
    bool ok = false;
    bool cancelled = false;
    std::string error;
  };
  // Shared ownership lets the finalizer write its result even if it runs after this method has
  // returned.
  auto outcome = std::make_shared<Outcome>();
  std::weak_ptr<BottomBarPresenter*> self = self_;
  const bool started = op && op->start_with_finalizer([self, op, outcome] {
    outcome->finished = true;
    // The result is stored before the presenter is looked up, so it is complete whether or not the
    // presenter still exists.
    outcome->ok = op->finalize_op();
    // Cancellation counts only when finalizing failed: a cancel that arrives after the work
    // succeeded still yields usable plans.
    outcome->cancelled = !outcome->ok && op->was_cancelled();
    if (!outcome->ok) outcome->error = op->error_text();
    auto alive = self.lock();
    if (!alive) return;
    BottomBarHooks& hooks = (*alive)->hooks_;
    if (hooks.stopOverlay) hooks.stopOverlay();
    if (hooks.activateMainWindow) hooks.activateMainWindow();
  });
  if (!started) {
    if (!id.empty()) moravi::forget_async_operation(id);
    log("Cut plan compute could not start");
    alert("The cut plans could not be computed.", "The computation could not be started.");
    return false;
  }
  if (!outcome->finished) {
    if (hooks_.offerCancel) hooks_.offerCancel([op] { op->cancel(); });
    if (hooks_.runOverlay) hooks_.runOverlay("Computing cut plans...");
  }
  // A run that ended without the finalizer leaves the operation to it.
  if (!outcome->finished) return false;
  // The operation can go now because the outcome already holds copies of the result and the error
  // text.
  moravi::forget_async_operation(id);
  if (outcome->cancelled) return false;
  if (!outcome->ok) {
    log("Cut plan compute failed");
    alert("The cut plans could not be computed.",
          outcome->error.empty() ? "The design gave no parts to cut." : outcome->error);
    return false;
  }
  return true;
}

void BottomBarPresenter::outputViewExportPressed() {
  // Computing comes before the folder dialog, so the user is not asked for a folder when there is
  // nothing to write.
  if (!computePlans()) return;
  const std::string type = outputType();
  // A disabled unit pop-up means a type without a unit choice, and 0 is passed for it.
  const int unit = state_.exportUnitEnabled ? state_.exportUnit : 0;
  FileRequest request;
  request.title = "Export Cut Plans";
  request.directory = loadExportFolder_ ? loadExportFolder_() : std::string();
  request.parent = sheetParent_;
  const std::string folder = dialogs().chooseFolder(request);
  if (folder.empty()) return;  // cancelled: nothing is written
  // Saved before writing, so the folder is remembered even if the export fails.
  if (saveExportFolder_) saveExportFolder_(folder);
  const moravi::value_t written = moravi::dispatch::call("writeOutputFile", {type, unit, folder});
  recordUsage("app.command", "outputViewExportPressed", type, false);
  if (!written.bool_value()) {
    const std::string reason = moravi::dispatch::call("lastPlansError").string_value();
    alert("The cut plans could not be written.",
          reason.empty() ? "Please check that the folder " + folder + " can be written to and try again." : reason);
    return;
  }
  std::vector<std::string> files;
  const moravi::value_t written_files = moravi::dispatch::call("lastPlansFiles");
  for (const auto& f : written_files.list()) files.push_back(f.string_value());
  if (hooks_.showStatus) hooks_.showStatus(exportStatusText(files, folder));
}

void BottomBarPresenter::outputViewExportToCorvanaPressed() {
  // The checks run from cheapest to most costly: connection, sign-in, hubs, dialog, then
  // computing. A signed-out user is only sent to sign in, and the export does not resume by itself
  // afterwards.
  if (!hooks_.isConnectionActive || !hooks_.isConnectionActive()) return;
  if (!hooks_.isSignedInUser || !hooks_.isSignedInUser()) {
    if (hooks_.signIn) hooks_.signIn();
    return;
  }
  if (hooks_.checkAndShowHubsError && hooks_.checkAndShowHubsError()) return;
  if (!hooks_.runExportPlansDialog) return;
  const std::optional<ExportPlansChoice> choice = hooks_.runExportPlansDialog();
  // Leaving the dialog ends the export before any plans are computed.
  if (!choice) return;
  if (!computePlans()) return;
  const std::string type = outputType();
  const std::string planName =
      planNameForDocument(moravi::dispatch::call("getCurrentDocumentFilename").string_value());
  const int unit = state_.exportUnitEnabled ? state_.exportUnit : 0;
  // The uploader is reset before new plans are generated, and the chained test uploads only when
  // generating them succeeded.
  if (hooks_.resetUploader) hooks_.resetUploader();
  if (hooks_.generatePlans && hooks_.generatePlans(type, planName, unit) && hooks_.uploadPlans)
    hooks_.uploadPlans(choice->folderID, choice->projectID, choice->title);
}

void BottomBarPresenter::outputViewPrintPressed() {
  if (!computePlans()) return;
  const int pages = static_cast<int>(moravi::dispatch::call("fabPipelineNumberofPages").int_value());
  // Counts from zero, with -1 for no selection, while the print job counts from one. With four
  // pages, selected 2 gives selection 3 and -1 gives 0, which prints every sheet; a single page
  // always gives 1.
  const int selected = static_cast<int>(moravi::dispatch::call("currentSelectedPage").int_value());
  moravi::value_t::list_t numbers(kPreviewArguments, moravi::value_t(0.0));
  // The job starts with the layout turned as the sheet view shows it.
  numbers[kPreviewRotation] = moravi::dispatch::call("planRotation").double_value();
  PlanPrintRequest job;
  job.paths = moravi::dispatch::call("drawPreview", {0, numbers}).plans();
  // The paths pointer may be null, so it is tested before the sheets are counted.
  if (!job.paths || job.paths->sheet_count() < 1) {
    // Nothing drawn: a blank page would only waste a sheet of paper.
    alert("Printing", "There is no cut plan to print.");
    return;
  }
  // With several sheets and none picked in the view, every sheet prints
  // (selection 0), one page each.
  job.selection = pages == 1 ? 1 : selected + 1;
  // The factor turns stock units into inches, and kPointsPerInch turns those into points. With a
  // factor of 1, a 24 wide sheet is 1728 points; with 1/25.4, a 254 wide sheet is 10 inches or 720
  // points.
  const double f = moravi::dispatch::call("internalStockUnitConversion").double_value();
  job.paperWidth = doubleValue("stockWidth") * f * kPointsPerInch;
  job.paperHeight = doubleValue("stockHeight") * f * kPointsPerInch;
  job.horizontalMargin = static_cast<float>(doubleValue("horizontalMargin") * f * kPointsPerInch);
  job.verticalMargin = static_cast<float>(doubleValue("verticalMargin") * f * kPointsPerInch);
  // "untitled" stands for a design without a file name and is used as the job title unchanged;
  // otherwise the title is the last path component, extension included.
  const std::string filename = hooks_.getFilename ? hooks_.getFilename() : std::string("untitled");
  job.jobTitle = filename == "untitled" ? filename : lastPathComponent(filename);
  if (hooks_.printPlans) hooks_.printPlans(job);
}

}  // namespace zuzara
