/*
 * Keeps the left column's controls as plain ControlState records, found by outlet name, and moves
 * values both ways between them and the design's properties. A user action updates the record,
 * writes the property or calls the engine by name, and passes stage changes to stages_, which
 * decides what the column shows; property changes come back through propertyModified. Handlers
 * open a Batch, so the view is told once, when the outermost step ends. An import runs as an
 * engine operation whose finalizer may outlive the panel, so it works from a shared ImportRun and
 * reaches the panel only through a weak pointer to self_.
 */
#include "app/panels/LeftPanel.h"

#include "app/shell/Dialogs.h"
#include "moravi/PropertyTable.h"

#include <algorithm>
#include <cstdio>

namespace zuzara {

namespace {

using moravi::dispatch;
using moravi::value_t;

// Item titles of the pop-ups whose items come from the layout.
const std::vector<std::string> kTechniqueItems = {"Select Technique", "Stacked Slices", "Interlocked Slices",
                                                  "Curve",            "Radial Slices",  "Folded Panels",
                                                  "3D Slices"};
// The item index is written unchanged as "modelUnits", so the order must not change.
const std::vector<std::string> kUnitItems = {"in", "ft", "cm", "mm"};
// Handlers test the index itself: 0 and 1 show slice counts in the axis fields, 2 shows spacings.
const std::vector<std::string> kMethodItems = {"Automatic", "Number of Slices", "Slice Spacing"};
const std::vector<std::string> kReliefItems = {"None", "Round", "Dog Bone"};
const std::vector<std::string> kDowelTypeItems = {"Custom Size", "Fixed Size (7 mm)"};
// Item i stands for "optimizePanels" i - 1; the last item writes nothing.
const std::vector<std::string> kOptimizeItems = {"Default", "Fewer Panels", "Flatter Panels", "Other..."};

// The size fields with their stepper buttons.
const char* const kSizeControls[] = {"objectSizeWidthLabel",     "objectSizeHeightLabel",
                                     "objectSizeDepthLabel",     "objectSizeWidthUpButton",
                                     "objectSizeWidthDownButton", "objectSizeHeightUpButton",
                                     "objectSizeHeightDownButton", "objectSizeDepthUpButton",
                                     "objectSizeDepthDownButton"};
// The axis fields with their stepper buttons.
const char* const kAxisControls[] = {"sliceDistn1AxisLabel", "sliceDistn2AxisLabel", "axis1StepperUp",
                                     "axis1StepperDown",     "axis2StepperUp",       "axis2StepperDown"};

// Indexed by "jointType" 0 to 9; jointViewName has the same bound written out.
const char* const kJointViews[] = {"showDiamondControls", "showGearControls",   "showLacedControls",
                                   "showMultitabControls", "showPuzzleControls", "showRivetControls",
                                   "showSeamControls",    "showTabControls",    "showTickedControls",
                                   "showTongueControls"};

constexpr const char* kImportTitle = "Import...";
constexpr const char* kImportLabel = "Importing...";
constexpr const char* kSymbolAxis1 = "SymbolAxis1";

// The axis-2 symbol of the kind `current` shows (second axis when none).
std::string axis2Symbol(const std::string& current, bool active) {
  // The current image name tells which family to keep, matched by its prefix.
  // "SymbolAxisSplineInactive.png" with active true gives "SymbolAxisSpline.png"; an empty or
  // other name gives the "SymbolAxis2" pair.
  std::string kind = "SymbolAxis2";
  for (const char* k : {"SymbolAxisSpline", "SymbolAxisRadial"})
    if (current.rfind(k, 0) == 0) kind = k;
  return kind + (active ? ".png" : "Inactive.png");
}

std::string axis1Symbol(bool active) { return std::string(kSymbolAxis1) + (active ? ".png" : "Inactive.png"); }

// Returns the first match, or -1, which a pop-up's selected index uses for no selection.
int indexOfTitle(const std::vector<std::string>& items, const std::string& title) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == title) return static_cast<int>(i);
  return -1;
}

// A failed import reaches the user through the engine's own report; an
// engine without one gets an alert, so the failure is never silent.
void reportImportError(const LeftPanelHooks& hooks, const std::string& detail) {
  // When the engine reports the failure itself, detail is not used; it appears only in the alert
  // below.
  if (dispatch::has_function("fabReportImportError")) {
    dispatch::call("fabReportImportError");
    return;
  }
  AlertRequest alert;
  alert.message = "Couldn't import the model.";
  alert.informativeText = detail.empty() ? "The file could not be read." : detail;
  alert.sheetParent = hooks.mainWindow ? hooks.mainWindow() : nullptr;
  dialogs().runAlert(alert);
}

// Completes the design after an import (runs also when the panel is gone).
void postImportSteps(const LeftPanelHooks& hooks, bool success, const std::optional<std::string>& assetId,
                     const std::string& detail) {
  // A failure is reported and nothing else changes: the document's file name, undo history, asset
  // data and camera are touched only after a success.
  if (!success) {
    reportImportError(hooks, detail);
    return;
  }
  dispatch::call("clearCurrentDocumentFilename");
  if (assetId) dispatch::call("fabSetParentAssetID", {*assetId});
  dispatch::call("eraseCurrentDocumentUndo");
  if (hooks.setAssetID) hooks.setAssetID("");
  if (hooks.setAssetLocalPath) hooks.setAssetLocalPath("");
  dispatch::call("autoCamInitHomeCamera");
}

}  // namespace

// "Z", an empty string and lower-case letters all give 2, so the result is always a valid axis
// index.
int upAxisFromLetter(const std::string& letter) {
  if (letter == "X") return 0;
  if (letter == "Y") return 1;
  return 2;
}

// The order is height, width, depth. With the unit abbreviation "in", 24, 12 and 0.25 give "Custom
// (24.00in x 12.00in x 0.25in)". Very large numbers are cut off at the buffer's end by snprintf.
std::string customStockItem(double height, double width, double depth, int units) {
  const char* u = lengthUnit(units).abbreviation;
  char text[160];
  std::snprintf(text, sizeof text, "Custom (%.2f%s x %.2f%s x %.2f%s)", height, u, width, u, depth, u);
  return text;
}

const char* jointViewName(int jointType) { return jointType >= 0 && jointType <= 9 ? kJointViews[jointType] : ""; }

// A field of the panel as the binding rules see it: the control's state.
class LeftPanel::ModelField : public TextField {
 public:
  // Holds a reference, so the entry in controls_ must keep its address for as long as the field
  // exists.
  explicit ModelField(ControlState& s) : s_(s) {}
  double doubleValue() const override { return numberFromText(s_.text); }
  void setDoubleValue(double value) override {
    char text[40];
    // Seventeen significant digits let the number survive the trip through text unchanged, since
    // the text is the only place the value is stored. showField writes rounded text instead.
    std::snprintf(text, sizeof text, "%.17g", value);
    s_.text = text;
  }
  void setStringValue(const std::string& text) override { s_.text = text; }
  bool canSendAction() const override { return s_.typed; }
  void setCanSendAction(bool can) override { s_.typed = can; }

 private:
  ControlState& s_;
};

// One user action or framework change: the view is told once, at the end
// of the outermost step.
class LeftPanel::Batch {
 public:
  // The depth counts nested steps: a handler makes it 1, a switchToStage inside makes it 2, and
  // only the return to 0 tells the view. Early returns are covered because the destructor does the
  // telling.
  explicit Batch(LeftPanel& panel) : panel_(panel) { ++panel_.batchDepth_; }
  ~Batch() {
    if (--panel_.batchDepth_ == 0 && panel_.changed_) panel_.changed_();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  LeftPanel& panel_;
};

// One import under the progress overlay, shared by the caller and the
// operation's finalizer.
struct LeftPanel::ImportRun {
  // A copy, because the finalizer may need the hooks after the panel is gone.
  LeftPanelHooks hooks;
  std::string operationId;
  std::optional<std::string> assetId;
  std::string title;  // the import button's title after a success
  std::string previousName;  // the design's name before, for a cancelled import
  // Set first thing in the finalizer; asyncImport reads it to learn whether the operation ended
  // before the overlay was started.
  bool finished = false;
  bool success = false;
  bool cancelled = false;  // the user stopped it: no failure to report
  // True only from just before the overlay starts until the finalizer stops it, so an overlay that
  // was never started is never stopped.
  bool overlayRunning = false;
};

// The stage callbacks capture this and read the panel's controls and hooks when they are called.
// That works because the DesignStages constructor calls none of them.
LeftPanel::LeftPanel(const std::array<SectionFrame, kSectionCount>& layout, double scrollViewHeight)
    : PanelBinding(leftPanelBindingTable()),
      stages_(StageInputs{[this] { return enumValue("stage"); }, [this] { return enumValue("sliceMode"); },
                          [this](int s) { setEnum("stage", s); },
                          [this] { return control("sliceDistn2AxisLabel").enabled; },
                          [this] { return methodPosition(); }, [this] { resetImportButton(); },
                          [this](const std::string& line) {
                            if (hooks_.log) hooks_.log(line);
                          }},
              layout, scrollViewHeight),
      self_(std::make_shared<LeftPanel*>(this)) {
  // hooks_ is looked up at each call, so hooks set after construction take effect and unset ones
  // are skipped.
  stages_.setBottomBarHooks(
      [this](bool hide) {
        if (hooks_.makeBottomBarHidden) hooks_.makeBottomBarHidden(hide);
      },
      [this](const std::string& view) {
        if (hooks_.showBottomView) hooks_.showBottomView(view);
      });
  state("sliceModeMenu").items = kTechniqueItems;
  state("objectUnitsComboBox").items = kUnitItems;
  state("sliceControlMethodComboBox").items = kMethodItems;
  state("sliceDistnReliefTypeComboBox").items = kReliefItems;
  state("dowelTypeMenu").items = kDowelTypeItems;
  state("optimizeTypeBox").items = kOptimizeItems;
  state("presetsComboBox").items = {"Select..."};
  state("jointsComboBox").items = {"Custom"};
  // itemHidden must stay as long as items; the methods that rebuild a pop-up's items assign it
  // again.
  for (auto& [name, s] : controls_) s.itemHidden.assign(s.items.size(), false);
  // Pop-ups that no property refreshes start at their first item.
  state("sliceDistnReliefTypeComboBox").selected = 0;
  state("optimizeTypeBox").selected = 0;
  state("symbolAxis1").image = axis1Symbol(true);
  // Runs last because it calls back into the import button's record and the bottom bar hooks set
  // up above.
  stages_.resetLeftPanel();
}

// Dropping the only lasting owner makes every weak copy fail to lock, so a late save answer or
// import finalizer skips the panel.
LeftPanel::~LeftPanel() { self_.reset(); }

// Creates the record on first use, so a misspelt outlet gives a new, empty control instead of an
// error.
ControlState& LeftPanel::state(const std::string& outlet) { return controls_[outlet]; }

// Reading never creates a record: an unknown outlet gives one shared default.
const ControlState& LeftPanel::control(const std::string& outlet) const {
  static const ControlState none;
  auto it = controls_.find(outlet);
  return it == controls_.end() ? none : it->second;
}

// Wraps the outlet's record once and returns the same object from then on, so the binding rules
// and the view's state share one text and one typed flag.
TextField& LeftPanel::field(const std::string& outlet) {
  auto& f = fields_[outlet];
  if (!f) f = std::make_unique<ModelField>(state(outlet));
  return *f;
}

void LeftPanel::changed() {
  if (batchDepth_ == 0 && changed_) changed_();
}

// Records the text and marks it as typed, which is what canSendAction reports. No property is
// written until an entry or stepper handler runs.
void LeftPanel::fieldTyped(const std::string& outlet, const std::string& text) {
  ControlState& s = state(outlet);
  s.text = text;
  s.typed = true;
}

bool LeftPanel::radialSlices() const { return control("sliceModeMenu").selected == 4; }
int LeftPanel::methodPosition() const { return control("sliceControlMethodComboBox").selected; }

// An index outside the current items becomes -1. With the four unit items, 3 selects "mm" and 4
// selects nothing. Items therefore have to be filled before selecting.
void LeftPanel::select(const std::string& popUp, int index) {
  ControlState& s = state(popUp);
  s.selected = index >= 0 && index < static_cast<int>(s.items.size()) ? index : -1;
}

void LeftPanel::showField(const std::string& outlet, double value, int decimals) {
  state(outlet).text = formatNumber(value, decimals);
}

// The pair of field and property picks the rule, since one axis field serves both a count and a
// spacing. A pair with no rule does nothing.
void LeftPanel::stepAt(const char* fieldName, const char* property, const StepperButton& sender) {
  if (const NumericControl* c = findControl(fieldName, property)) stepperUsed(field(fieldName), sender, *c);
}

void LeftPanel::enterAt(const char* fieldName, const char* property) {
  if (const NumericControl* c = findControl(fieldName, property)) fieldEntered(field(fieldName), *c);
}

void LeftPanel::recordCommand(const std::string& command, const std::string& data) {
  // With no isAnalyticsOn hook nothing is recorded.
  if (hooks_.isAnalyticsOn && hooks_.isAnalyticsOn()) recordUsage("app.command", command, data, false);
}

// --- Binding ---------------------------------------------------------------------

void LeftPanel::connectToProperties(const PropertyDictionary& dictionary) {
  // Refreshes made while the properties are being bound lead to a single notice to the view.
  Batch batch(*this);
  PanelBinding::connectToProperties(dictionary);
}

void LeftPanel::willConnect() { resetImportButton(); }

void LeftPanel::propertyModified(int handler, moravi::property_t& p, int code) {
  Batch batch(*this);
  // Counts and spacings share the axis fields. Without this test, a count of 12 could overwrite a
  // spacing of 0.500 that is on display.
  const bool methodCounts = methodPosition() == 0 || methodPosition() == 1;
  switch (handler) {
    case kObjectWidth: showField("objectSizeWidthLabel", p.double_value(), 3); break;
    case kObjectHeight: showField("objectSizeHeightLabel", p.double_value(), 3); break;
    case kObjectDepth: showField("objectSizeDepthLabel", p.double_value(), 3); break;
    case kUniformScaling: state("uniformScaleButton").on = p.bool_value(); break;
    case kUseOriginalSize:
      state("originalSizeButton").on = p.bool_value();
      // The size fields and steppers accept input only while the original size is not in use.
      enableModelSizeControls(!p.bool_value());
      break;
    case kSliceMode:
      // The menu is set first because radialSlices reads the menu's selection, not the property.
      select("sliceModeMenu", p.enum_value());
      stages_.sliceModePropertyModified();
      break;
    case kSliceControlAxis1:
      if (methodCounts) showField("sliceDistn1AxisLabel", p.double_value(), 0);
      break;
    case kSliceControlAxis2:
      if (methodCounts) showField("sliceDistn2AxisLabel", p.double_value(), 0);
      break;
    case kModelUnits: select("objectUnitsComboBox", p.enum_value()); break;
    case kPreset: updatePresetBoxData(); break;
    case kJoineryPreset: updateJointTypeBoxData(); break;
    case kNumSimplifyVertices: showField("vertexfield", p.double_value(), -1); break;
    case kNumSimplifyFaces: showField("faceField", p.double_value(), -1); break;
    case kStage: stages_.stagePropertyModified(code); break;
    case kRightPanelWidth:
      if (hooks_.adjustToWidth) hooks_.adjustToWidth(p.enum_value());
      break;
    case kDepthDist1:
      if (methodPosition() == 2) showField("sliceDistn1AxisLabel", p.double_value(), 3);
      break;
    case kDepthDist2:
      // With radial slices the second axis is a count under this method too, so a spacing must not
      // be written into its field.
      if (methodPosition() == 2 && !radialSlices()) showField("sliceDistn2AxisLabel", p.double_value(), 3);
      break;
    case kSliceDistribution: sliceDistributionModified(p.enum_value()); break;
    case kNotchWidth: showField("sliceDistnNotchWidthLabel", p.double_value(), 3); break;
    case kNotchAngle: showField("sliceDistnNotchAngleLabel", p.double_value(), 3); break;
    case kSplitPanels: state("splitPanelsRadioButton").on = p.bool_value(); break;
    case kComboBoxJointType: jointTypeModified(); break;
    case kPerforate: state("perforateRadioButton").on = p.bool_value(); break;
    case kUseDoDowels: state("doDowelButton").on = p.bool_value(); break;
    case kDowelType: {
      select("dowelTypeMenu", p.enum_value());
      // Type 1 has a fixed diameter, so the field and both steppers are disabled;
      // dowelTypeComboBox applies the same rule to the user's choice.
      const bool free = p.enum_value() != 1;
      for (const char* c : {"dowelDiameterLabel", "dowelDiameterUpButton", "dowelDiameterDownButton"})
        state(c).enabled = free;
      break;
    }
    case kDowelDiameter: showField("dowelDiameterLabel", p.double_value(), 3); break;
    default: break;
  }
}

void LeftPanel::didCommitDeferred(const NumericControl& control) {
  Batch batch(*this);
  // The stage comes from the control's own rule, so one method serves every numeric field.
  switchToStage(control.stage);
}

// --- Stages and the column ---------------------------------------------------

void LeftPanel::switchToStage(int stage) {
  Batch batch(*this);
  stages_.switchToStage(stage);
}

void LeftPanel::showLeftControlsOnCurrentStage() {
  Batch batch(*this);
  stages_.showLeftControlsOnCurrentStage();
}

void LeftPanel::resetLeftPanel() {
  Batch batch(*this);
  stages_.resetLeftPanel();
}

void LeftPanel::resizeScrollContent() {
  Batch batch(*this);
  stages_.resizeScrollContent();
}

void LeftPanel::setScrollViewHeight(double height) {
  Batch batch(*this);
  stages_.setScrollViewHeight(height);
  // The setter only stores the height; the content height has to be worked out again to meet the
  // new lower bound.
  stages_.resizeScrollContent();
}

void LeftPanel::showBottomControl(SectionButton sender, bool onAfterClick) {
  Batch batch(*this);
  stages_.showBottomControl(sender, onAfterClick);
}

// --- Model import and rotation -----------------------------------------------

void LeftPanel::importButtonPressed() {
  Batch batch(*this);
  std::weak_ptr<LeftPanel*> self = self_;
  // The save check answers at most once; a second answer is dropped.
  auto answered = std::make_shared<bool>(false);
  // Holds the panel weakly, because the answer may arrive after the panel has been destroyed; it
  // is then ignored.
  auto answer = [self, answered](int outcome) {
    if (*answered) return;
    *answered = true;
    if (auto alive = self.lock()) (*alive)->onImportModel(outcome);
  };
  if (hooks_.saveFirst)
    hooks_.saveFirst(answer);
  else
    answer(0);
  // The click toggled the button on; it stands for an action, not a state, so it is turned off.
  stages_.setButtonOn(SectionButton::import, false);
}

// Outcome 2 reports a failed save, 0 and 3 go on, and any other value stops without a message. The
// stage has already moved to 1 when the file dialog opens, so closing the dialog leaves it there.
void LeftPanel::onImportModel(int outcome) {
  Batch batch(*this);
  if (outcome == 2) {
    showSaveError();
    return;
  }
  if (outcome != 0 && outcome != 3) return;
  switchToStage(1);
  const value_t chosen = dispatch::call("fabGetFormOpenFilename", {1});
  // A choice is a pair of path and up-axis letter; a list of any other length counts as no choice.
  if (chosen.list().size() != 2) return;
  const std::string path = chosen.list()[0].string_value();
  const int axis = upAxisFromLetter(chosen.list()[1].string_value());
  // Read before the new name is set, because a cancelled import puts this name back.
  nameBeforeImport_ = hooks_.importName ? hooks_.importName() : std::string();
  if (hooks_.setImportName) hooks_.setImportName(path);
  if (path.empty()) return;
  startImport(path, axis);
}

// Imports a path that is already known, with neither the save check nor the file dialog.
void LeftPanel::importModel(const std::string& path, int upAxis) {
  Batch batch(*this);
  nameBeforeImport_ = hooks_.importName ? hooks_.importName() : std::string();
  if (hooks_.setImportName) hooks_.setImportName(path);
  startImport(path, upAxis);
}

void LeftPanel::startImport(const std::string& path, int upAxis) {
  std::string id;
  moravi::async_operation_t* operation = nullptr;
  {
    // The import_start context covers only the start and the lookup; it ends with this block,
    // before the overlay runs.
    moravi::context_t scope(moravi::context_t::import_start);
    id = dispatch::call("fabImportFormByNameAsync", {path, false, upAxis}).string_value();
    if (!id.empty()) operation = moravi::get_async_operation(id);
  }
  // An empty id and an id with no operation behind it are reported the same way.
  if (!operation) {
    reportImportError(hooks_, "");
    return;
  }
  asyncImport(id, std::nullopt, lastPathComponent(path));
}

// Starts the operation, then shows the overlay until the finalizer stops it. The finalizer may run
// inside start_with_finalizer, before any overlay exists, so the code after the start checks
// run->finished first. Everything the finalizer needs is in the shared run; the panel itself is
// optional by then.
void LeftPanel::asyncImport(const std::string& operationId, const std::optional<std::string>& assetId,
                            const std::string& title) {
  auto run = std::make_shared<ImportRun>();
  run->title = title;
  run->previousName = nameBeforeImport_;
  run->hooks = hooks_;
  run->operationId = operationId;
  run->assetId = assetId;
  std::weak_ptr<LeftPanel*> self = self_;
  moravi::async_operation_t* operation = moravi::get_async_operation(operationId);
  if (!operation) {
    reportImportError(hooks_, "");
    return;
  }
  const bool started = operation->start_with_finalizer([run, self] {
    if (run->finished) return;  // the operation ends once
    run->finished = true;
    std::string detail;
    if (auto* op = moravi::get_async_operation(run->operationId)) {
      run->success = op->finalize_op();
      // A cancel request that came too late to stop a successful import does not count as a
      // cancellation.
      run->cancelled = !run->success && op->was_cancelled();
      if (!run->success) detail = op->error_text();
    }
    // The overlay is stopped before the follow-up steps, so an error alert opens after it is gone.
    if (run->overlayRunning) {
      run->overlayRunning = false;
      if (run->hooks.stopOverlay) run->hooks.stopOverlay();
    }
    if (!run->cancelled)
      postImportSteps(run->hooks, run->success, run->assetId, detail);
    else if (run->hooks.setImportName)
      run->hooks.setImportName(run->previousName);  // the design stays, and so does its name
    if (auto alive = self.lock()) {
      LeftPanel& panel = **alive;
      // Only a success renames the button; after a failure or a cancellation it keeps its old
      // title.
      if (run->success) panel.state("importButton").text = run->title;
      // Inside the caller's Batch this is silent and the Batch tells the view when it ends; if the
      // finalizer runs later, on its own, this call tells the view.
      panel.changed();
    }
  });
  if (!started) {
    // The error text is read before the operation is forgotten.
    reportImportError(hooks_, operation->error_text());
    moravi::forget_async_operation(operationId);
    return;
  }
  // A finalizer that ran before the loop started leaves no loop to end.
  if (!run->finished) {
    // Set before runOverlay, so a finalizer that runs while the overlay is up knows it has to stop
    // it.
    run->overlayRunning = true;
    if (hooks_.offerCancel)
      hooks_.offerCancel([operationId] {
        // Looks the operation up by id on every request, so a cancel with no operation left to
        // find does nothing.
        if (auto* op = moravi::get_async_operation(operationId)) op->cancel();
      });
    if (hooks_.runOverlay) hooks_.runOverlay(kImportLabel);
  }
  // Forgotten only once the finalizer has run, because the finalizer finds the operation by its
  // id.
  if (run->finished) moravi::forget_async_operation(operationId);
}

void LeftPanel::showSaveError() {
  AlertRequest alert;
  alert.message = "Couldn't save project.";
  alert.informativeText = "Please try again later.";
  alert.style = AlertStyle::informational;
  alert.sheetParent = hooks_.mainWindow ? hooks_.mainWindow() : nullptr;
  dialogs().runAlert(alert);
}

void LeftPanel::rotateButtonPressed() {
  Batch batch(*this);
  dispatch::call("fabRotateMesh");
  // The button triggers an action and does not stay pressed.
  state("rotateButton").on = false;
  switchToStage(1);
}

void LeftPanel::browseExampleShape(int index) {
  Batch batch(*this);
  switchToStage(1);
  if (hooks_.openExampleShape) hooks_.openExampleShape(index);
}

void LeftPanel::resetImportButton() { state("importButton").text = kImportTitle; }

// --- Technique, presets, folded panels ---------------------------------------

void LeftPanel::sliceModeComboBox(int index) {
  Batch batch(*this);
  select("sliceModeMenu", index);
  switchToStage(2);
  recordCommand("onSliceTypeChanged", sliceModeName(index));
  // Read before the write below, since it decides whether this is the first choice.
  const int current = enumValue("sliceMode");
  if (current == 0 && index == 0) return;
  setEnum("sliceMode", index);
  // Called directly so that the column and the new mode agree when the handler returns.
  stages_.showSliceModeBasedControls();
  if (current == 0) {
    ControlState& menu = state("sliceModeMenu");
    if (!menu.itemHidden.empty()) menu.itemHidden[0] = true;
    dispatch::call("eraseCurrentDocumentUndo");
  }
}

void LeftPanel::presetsBoxUsed(int index) {
  Batch batch(*this);
  select("presetsComboBox", index);
  switchToStage(3);
  // The last item describes custom stock and names no preset, so nothing is written. With three
  // presets there are five items: 0 writes -1, 1 to 3 write presets 0 to 2, and 4 returns here.
  if (index == static_cast<int>(control("presetsComboBox").items.size()) - 1) return;
  setEnum("stockPreset", index - 1);
}

// Rebuilds the list as "Select...", the engine's presets and one custom item made from the current
// stock size. With three presets, preset 2 selects item 3, while -1 or 3 selects the custom item.
// The custom text is a snapshot and changes only when the list is rebuilt.
void LeftPanel::updatePresetBoxData() {
  Batch batch(*this);
  ControlState& box = state("presetsComboBox");
  box.items = {"Select..."};
  const value_t presets = dispatch::call("getMfgPresets");
  for (const value_t& p : presets.list()) box.items.push_back(p["name"].string_value());
  const std::string custom = customStockItem(doubleValue("stockHeight"), doubleValue("stockWidth"),
                                             doubleValue("stockDepth"), enumValue("stockUnits"));
  box.items.push_back(custom);
  box.itemHidden.assign(box.items.size(), false);
  const int preset = enumValue("stockPreset");
  const int count = static_cast<int>(presets.list().size());
  // A value that names no preset shows the custom item, as -1 does.
  box.selected = preset >= 0 && preset < count ? preset + 1 : indexOfTitle(box.items, custom);
  stages_.setButtonOn(SectionButton::presetsEdit, false);
}

// This list has no "Select..." entry, so item and preset numbers are equal. With two presets, 1
// selects item 1, and -1 or 2 selects "Custom" at item 2.
void LeftPanel::updateJointTypeBoxData() {
  Batch batch(*this);
  ControlState& box = state("jointsComboBox");
  box.items.clear();
  const value_t presets = dispatch::call("getJoineryPresets");
  for (const value_t& p : presets.list()) box.items.push_back(p["name"].string_value());
  box.items.push_back("Custom");
  box.itemHidden.assign(box.items.size(), false);
  const int preset = enumValue("joineryPreset");
  const int count = static_cast<int>(presets.list().size());
  box.selected = preset >= 0 && preset < count ? preset : indexOfTitle(box.items, "Custom");
  stages_.setButtonOn(SectionButton::jointEdit, false);
}

// Only the two edit buttons open an editor, and the stage changes before it opens. Any other
// sender returns early, without a change of stage.
void LeftPanel::customizePresetsPressed(SectionButton sender) {
  Batch batch(*this);
  PresetEditorKind kind;
  if (sender == SectionButton::presetsEdit) {
    switchToStage(3);
    kind = PresetEditorKind::stock;
  } else if (sender == SectionButton::jointEdit) {
    switchToStage(10);
    kind = PresetEditorKind::joinery;
  } else {
    return;
  }
  if (openEditor_) openEditor_(kind);
}

void LeftPanel::simplifyFromVertexCountEntered() {
  Batch batch(*this);
  enterAt("vertexfield", "numSimplifyVerticesBounded");
}

// Steps from the number shown in the field, not from the stored property. Upwards the result stops
// at the property's maximum. Downwards a result that is not above zero becomes the rule's floor:
// with a step of 100, a value of 80 would reach -20 and so becomes the floor.
void LeftPanel::simplifyFromVertexCountButton(const StepperButton& sender) {
  Batch batch(*this);
  switchToStage(8);
  const NumericControl* c = findControl("vertexfield", "numSimplifyVerticesBounded");
  if (!c) return;
  TextField& f = field("vertexfield");
  double v = f.doubleValue();
  if (isUpStep(sender)) {
    v = std::min(v + c->step, getMax(c->property));
  } else {
    v -= c->step;
    // Written as a negated test so that a value that is not a number also ends at the floor.
    if (!(v > 0)) v = c->floor;
  }
  f.setStringValue(formatNumber(v, -1));
  // The target itself, not its whole part as shown.
  setDouble(c->property, v);
}

void LeftPanel::splitPanelsPressed(bool on) {
  Batch batch(*this);
  state("splitPanelsRadioButton").on = on;
  setBool("splitPanels", on);
  switchToStage(8);
}

void LeftPanel::optimizeTypeBoxUsed(int index) {
  Batch batch(*this);
  select("optimizeTypeBox", index);
  switchToStage(9);
  // The stage has already changed to 9, but "Other..." leaves the property as it is.
  if (index == static_cast<int>(control("optimizeTypeBox").items.size()) - 1) return;
  setEnum("optimizePanels", index - 1);
}

void LeftPanel::jointTypeBoxUsed(int index) {
  Batch batch(*this);
  select("jointsComboBox", index);
  switchToStage(10);
  // "Custom" is the last item and writes nothing; any other index is the preset number itself.
  if (index == static_cast<int>(control("jointsComboBox").items.size()) - 1) return;
  setEnum("joineryPreset", index);
}

void LeftPanel::perforateClicked(bool on) {
  Batch batch(*this);
  state("perforateRadioButton").on = on;
  setBool("perforate", on);
  switchToStage(10);
}

// Acts only while paneling is enabled and the joint stage, 10, is current, so a joint change at
// another stage leaves the bottom bar alone. Types 0 to 9 show their own view and other values
// hide the bar. The requests go straight to the hooks, so the column state does not record them.
void LeftPanel::jointTypeModified() {
  const bool paneling = dispatch::call("fabPipelinePanelingEnabled").bool_value();
  if (!paneling || enumValue("stage") != 10) return;
  const int joint = enumValue("jointType");
  if (joint >= 0 && joint <= 9) {
    if (hooks_.showBottomView) hooks_.showBottomView(jointViewName(joint));
    if (hooks_.makeBottomBarHidden) hooks_.makeBottomBarHidden(false);
  } else if (hooks_.makeBottomBarHidden) {
    hooks_.makeBottomBarHidden(true);
  }
}

// --- Object size and dowels ----------------------------------------------------

void LeftPanel::objectSizeWidthButtons(const StepperButton& sender) {
  Batch batch(*this);
  stepAt("objectSizeWidthLabel", "modelWidth", sender);
}
void LeftPanel::objectSizeHeightButtons(const StepperButton& sender) {
  Batch batch(*this);
  stepAt("objectSizeHeightLabel", "modelHeight", sender);
}
void LeftPanel::objectSizeDepthButtons(const StepperButton& sender) {
  Batch batch(*this);
  stepAt("objectSizeDepthLabel", "modelDepth", sender);
}
void LeftPanel::objectSizeWidthEntered() {
  Batch batch(*this);
  enterAt("objectSizeWidthLabel", "modelWidth");
}
void LeftPanel::objectSizeHeightEntered() {
  Batch batch(*this);
  enterAt("objectSizeHeightLabel", "modelHeight");
}
void LeftPanel::objectSizeDepthEntered() {
  Batch batch(*this);
  enterAt("objectSizeDepthLabel", "modelDepth");
}

void LeftPanel::objectSizeUnitsComboBox(int index) {
  Batch batch(*this);
  select("objectUnitsComboBox", index);
  switchToStage(4);
  // The item index is the property's value, in the order of kUnitItems.
  setEnum("modelUnits", index);
}

void LeftPanel::uniformScaleButtons(bool on) {
  Batch batch(*this);
  state("uniformScaleButton").on = on;
  setBool("uniformScaling", on);
  switchToStage(4);
}

void LeftPanel::originalSizeButtonPressed(bool on) {
  Batch batch(*this);
  state("originalSizeButton").on = on;
  setBool("useOriginalSize", on);
  switchToStage(4);
  // Also done when the property reports a change; repeating it here keeps the controls right
  // without waiting for that report.
  enableModelSizeControls(!on);
}

void LeftPanel::enableModelSizeControls(bool enable) {
  Batch batch(*this);
  for (const char* c : kSizeControls) state(c).enabled = enable;
}

// Sets the property, moves to the dowel stage and imports points when they are missing. The
// highlight is set here as well because switchToStage does nothing when stage 13 is already
// current.
void LeftPanel::doDowelButtonPressed(bool on) {
  Batch batch(*this);
  state("doDowelButton").on = on;
  setBool("doDowels", on);
  stages_.highlightSection(Section::dowel, true);
  stages_.setButtonOn(SectionButton::doDowelActive, false);
  switchToStage(13);
  recordCommand("doDowelButtonPressed", "Dowel Used.");
  const bool present = dispatch::call("isDowelPointPresent").bool_value();
  // Points that are already present are kept; refreshDowelsButtonPresed imports them regardless.
  if (on && !present) dispatch::call("importDowelPoints");
}

void LeftPanel::doDowelActiveButtonPressed() {
  Batch batch(*this);
  stages_.setButtonOn(SectionButton::doDowelActive, false);
  switchToStage(13);
}

// Type 1 writes a fixed diameter and disables the field and its steppers; another choice enables
// them and keeps the diameter as it is.
void LeftPanel::dowelTypeComboBox(int index) {
  Batch batch(*this);
  select("dowelTypeMenu", index);
  switchToStage(13);
  const bool fixed = index == 1;
  state("dowelDiameterUpButton").enabled = !fixed;
  state("dowelDiameterDownButton").enabled = !fixed;
  if (fixed) {
    // The units as the pop-up shows them; with no selection, the design's.
    int units = control("objectUnitsComboBox").selected;
    if (units < 0) units = enumValue("modelUnits");
    // The constant is in inches, so it is converted to the chosen unit before it is shown and
    // stored; the field shows three decimals and the property gets the full value.
    const double d = kFixedDowelDiameterInches * lengthUnit(units).perInch;
    showField("dowelDiameterLabel", d, 3);
    setDouble("dowelDiameter", d);
  }
  state("dowelDiameterLabel").enabled = !fixed;
  setEnum("dowelType", index);
}

void LeftPanel::dowelDiameterButtons(const StepperButton& sender) {
  Batch batch(*this);
  stepAt("dowelDiameterLabel", "dowelDiameter", sender);
}

void LeftPanel::dowelDiameterEntered() {
  Batch batch(*this);
  enterAt("dowelDiameterLabel", "dowelDiameter");
}

void LeftPanel::refreshDowelsButtonPresed() {
  Batch batch(*this);
  switchToStage(13);
  dispatch::call("importDowelPoints");
  state("refreshDowelsButton").on = false;
}

// --- Slice distribution and notches --------------------------------------------

void LeftPanel::setAxisControlsEnabled(bool enable) {
  for (const char* c : kAxisControls) state(c).enabled = enable;
}

// Brings the axis fields in line with the slice method: 1 shows both counts, 2 shows spacings, and
// 0 disables the fields but leaves their last text. Another value clears the selection and changes
// nothing else.
void LeftPanel::sliceDistributionModified(int v) {
  select("sliceControlMethodComboBox", v);
  const std::string& symbol2 = column().axis2Symbol;
  switch (v) {
    case 2:
      setAxisControlsEnabled(true);
      showField("sliceDistn1AxisLabel", doubleValue("depthDist1"), 3);
      // Radial slices have no second spacing, so their second axis keeps showing a whole count
      // even when the first shows a spacing.
      if (radialSlices())
        showField("sliceDistn2AxisLabel", doubleValue("numDepths2"), 0);
      else
        showField("sliceDistn2AxisLabel", doubleValue("depthDist2"), 3);
      // Pop-ups that no property refreshes start at their first item.
  state("sliceDistnReliefTypeComboBox").selected = 0;
  state("optimizeTypeBox").selected = 0;
  state("symbolAxis1").image = axis1Symbol(true);
      stages_.setAxis2Symbol(axis2Symbol(symbol2, true));
      break;
    case 1:
      setAxisControlsEnabled(true);
      showField("sliceDistn1AxisLabel", doubleValue("numDepths1"), 0);
      showField("sliceDistn2AxisLabel", doubleValue("numDepths2"), 0);
      // Pop-ups that no property refreshes start at their first item.
  state("sliceDistnReliefTypeComboBox").selected = 0;
  state("optimizeTypeBox").selected = 0;
  state("symbolAxis1").image = axis1Symbol(true);
      stages_.setAxis2Symbol(axis2Symbol(symbol2, true));
      break;
    case 0:
      setAxisControlsEnabled(false);
      state("symbolAxis1").image = axis1Symbol(false);
      // The axis-2 image keeps its kind, spline or radial for instance, and only switches to its
      // inactive form.
      stages_.setAxis2Symbol(axis2Symbol(symbol2, false));
      break;
    default:
      break;
  }
}

// The pop-up is updated before the stage changes because a redraw reads the method from it. When
// stage 5 is already current no redraw happens, so the count title is set here too: hidden first,
// then shown only for radial slices with method 2.
void LeftPanel::sliceDistributionMethodSelected(int index) {
  Batch batch(*this);
  select("sliceControlMethodComboBox", index);
  switchToStage(5);
  stages_.setCountTitleHidden(true);
  setEnum("sliceDistribution", index);
  if (radialSlices()) {
    if (index == 0 || index == 1) stages_.setAxis2Title("Radial");
    if (index == 2) stages_.setCountTitleHidden(false);
  }
}

void LeftPanel::sliceDistn1AxisButtons(const StepperButton& sender) {
  Batch batch(*this);
  switchToStage(5);
  // Under method 0 neither branch applies: the stage changes but no value is stepped.
  const int m = methodPosition();
  if (m == 1)
    stepAt("sliceDistn1AxisLabel", "numDepths1", sender);
  else if (m == 2)
    stepAt("sliceDistn1AxisLabel", "depthDist1", sender);
}

void LeftPanel::sliceDistn2AxisButtons(const StepperButton& sender) {
  Batch batch(*this);
  switchToStage(5);
  const int m = methodPosition();
  // The second field holds a count under method 1, and under method 2 when the slices are radial;
  // otherwise method 2 steps the spacing.
  if (m == 1 || (m == 2 && radialSlices()))
    stepAt("sliceDistn2AxisLabel", "numDepths2", sender);
  else if (m == 2)
    stepAt("sliceDistn2AxisLabel", "depthDist2", sender);
}

void LeftPanel::sliceDistribution1AxisEntered() {
  Batch batch(*this);
  enterAt("sliceDistn1AxisLabel", methodPosition() == 1 ? "numDepths1" : "depthDist1");
}

void LeftPanel::sliceDistribution2AxisEntered() {
  Batch batch(*this);
  // The condition groups as (method is 1, or slices are radial), then chooses the property,
  // matching what the field displays.
  enterAt("sliceDistn2AxisLabel", methodPosition() == 1 || radialSlices() ? "numDepths2" : "depthDist2");
}

void LeftPanel::sliceNotchWidthButtons(const StepperButton& sender) {
  Batch batch(*this);
  stepAt("sliceDistnNotchWidthLabel", "notchWidth", sender);
}

void LeftPanel::sliceNotchAngleButtons(const StepperButton& sender) {
  Batch batch(*this);
  stepAt("sliceDistnNotchAngleLabel", "notchAngle", sender);
}

void LeftPanel::objectNotchWidthEntered() {
  Batch batch(*this);
  const NumericControl* c = findControl("sliceDistnNotchWidthLabel", "notchWidth");
  if (!c) return;
  // An accepted entry is shown again with three decimals; when fieldEntered returns no value the
  // text is not rewritten here.
  if (auto v = fieldEntered(field(c->field), *c)) showField(c->field, *v, 3);
}

void LeftPanel::objectNotchAngleEntered() {
  Batch batch(*this);
  const NumericControl* c = findControl("sliceDistnNotchAngleLabel", "notchAngle");
  if (!c) return;
  if (auto v = fieldEntered(field(c->field), *c)) showField(c->field, *v, 3);
}

void LeftPanel::zuzarAeliefTypeComboBox(int index) {
  Batch batch(*this);
  select("sliceDistnReliefTypeComboBox", index);
  switchToStage(5);
  // The index is stored as it is, so 0 stands for "None", 1 for "Round" and 2 for "Dog Bone".
  setEnum("reliefType", index);
}

}  // namespace zuzara
